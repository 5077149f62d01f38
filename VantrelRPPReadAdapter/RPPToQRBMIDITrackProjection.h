#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPReadAdapter/RPPToQRBMIDI.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelCore/Model/QRBTrack.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A REAPER track holding MIDI items as one QRB MIDI track.
namespace RPPToQRBMIDITrackProjection {

struct Diagnostic {
    std::string category;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct Result {
    QRBTrack track;
    std::vector<Diagnostic> diagnostics;
};

struct Input {
    const RPPTrack* track = nullptr;
    std::string name;                    // the track's unique name
    std::vector<const RPPItem*> items;   // the MIDI items
    std::optional<std::string> notes;
    const RPPTickConverter* ticks = nullptr;
    std::int64_t sampleRate = 48000;
    std::int64_t defaultTimebase = 0;
    bool lanesCarried = true;
    const RPPMIDISourceIDs* sourceIDs = nullptr;  // the source identifier of each item; none: empty identifiers
};

Result project(const Input& input);

// One MIDI clip per item, in order, each naming the item's source in `sourceIDs`.
std::vector<QRBMIDIClip> midiClips(const std::vector<const RPPItem*>& items, const RPPTickConverter& ticks,
                                   std::int64_t sampleRate, const RPPMIDISourceIDs* sourceIDs);

// The items grouped by lane index, file order kept.
std::map<std::int64_t, std::vector<const RPPItem*>> itemsByLane(const std::vector<const RPPItem*>& items);

}  // namespace RPPToQRBMIDITrackProjection
