#pragma once

#include "VantrelSteinbergTarget/MIDI/CPRMidiBrick.h"

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A MIDI track brick as a saved project holds it, ready to be placed: the track object
// with its headers and landmarks, the name it was saved with, and the declarations of
// the classes it refers to outside itself (copied into a project that lacks them).
struct CPRMidiTrackTemplate {
    CPRMidiBrick brick;  // tracked: trackPrefix, partCount, partOwner, recordCount, automationPrefix
    std::string savedName;
    std::map<std::string, std::vector<std::byte>> outsideDeclarations;  // class -> base and class declarations
    std::string trackClass = "MMidiTrackEvent";  // or "MInstrumentTrackEvent"
    // An instrument track's mixer channel: its rack slot id ("Synth", "Synth 2", ...) and
    // the name of the instrument it plays (its own input bus's name, "Padshop").
    std::string channelId;
    std::string instrument;
    friend bool operator==(const CPRMidiTrackTemplate&, const CPRMidiTrackTemplate&) = default;
};

// The MIDI track template of a pack: harvested from a saved RIFF project, stored as a
// pack entry whose sites name the brick's headers and landmarks ("declarations",
// "ref:<class>", "trackPrefix", ...) and whose patterns hold the saved name ("name") and
// the outside declarations ("decl:<class>").
namespace CPRMidiTrackTemplates {

inline constexpr std::string_view kMidiTrackTemplateId = "_MIDI_TRACK";
inline constexpr std::string_view kInstrumentTrackTemplateId = "_INSTR_TRACK";

// The first MIDI track of the project's track list. Throws CPRError naming what the
// project lacks: no MIDI track, a track that already holds parts, a landmark missing,
// a class reference whose declaration the project does not hold.
CPRMidiTrackTemplate harvestMidiTrack(std::span<const std::byte> project);
// The first instrument track of the project's track list, with its channel's rack slot
// id and instrument name. Throws CPRError as harvestMidiTrack, and when the channel
// names no single rack slot.
CPRMidiTrackTemplate harvestInstrumentTrack(std::span<const std::byte> project);
// The index (from 0) of an instrument channel's rack slot id: "Synth" 0, "Synth <n>" n - 1;
// none for any other text.
std::optional<std::int64_t> rackSlotIndex(std::string_view id);
// The entry is "_MIDI_TRACK" or "_INSTR_TRACK" by the template's track class.
TemplatePackEntry toPackEntry(const CPRMidiTrackTemplate& midiTrack, std::string_view sourceName);
// Throws CPRError naming the entry and the site or pattern it lacks.
CPRMidiTrackTemplate fromPackEntry(const TemplatePackEntry& entry);

}  // namespace CPRMidiTrackTemplates
