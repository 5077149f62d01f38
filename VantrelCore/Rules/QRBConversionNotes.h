#pragma once

#include "VantrelCore/Model/QRBAlternativeIdentity.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBSession.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Notes that tell the user what a target drops or changes: lane sets that do not
// play exactly one lane, media that nothing on the timeline uses, and clip takes
// a target has no carrier for. Every function only reads the session and never fails.
namespace QRBConversionNotes {

// A note about one track.
struct QRBTrackNote {
    std::string track;
    std::string message;
    friend bool operator==(const QRBTrackNote&, const QRBTrackNote&) = default;
};

// The notes on tracks whose lane set does not name exactly one lane.
struct QRBLaneActivityNotes {
    std::vector<QRBTrackNote> severalPlaying;  // the target keeps one of the playing lanes
    std::vector<QRBTrackNote> silent;          // the target makes one lane audible
};

// The identity's name, or "Lane <position + 1>" when the name is empty.
std::string identityDisplayName(std::span<const QRBAlternativeIdentity> identities, std::size_t position);

// Notes on tracks whose alternatives play as a lane set of none or of several
// lanes; `target` ("Pro Tools", "Cubase", "Nuendo") is quoted as given.
QRBLaneActivityNotes laneActivityNotes(const QRBSession& session, std::string_view target);

// One note per MIDI source that no MIDI clip of a track or MIDI playlist plays, by id order.
std::vector<std::string> poolOnlyMIDISourceNotes(const QRBSession& session, std::string_view target);

// One note per video pool file that no video clip uses (by pool id or by name), by display-name order.
std::vector<std::string> poolOnlyVideoSourceNotes(const QRBSession& session, std::string_view target);

// The audio pool files that no track or playlist clip plays, by display-name
// order. A clip reaches a file by its sourcePoolID, or by its sourceFile naming
// the file's display name or last path component; a clip whose sourcePoolID
// names a pool file reaches only that file.
std::vector<QRBPoolFile> poolOnlyAudioFiles(const QRBSession& session);

// One note per file of poolOnlyAudioFiles, in that order.
std::vector<std::string> poolOnlyAudioSourceNotes(const QRBSession& session, std::string_view target);

// One note per track whose own clips carry two or more takes: the target keeps the
// active take and drops the others. `target` is quoted as given.
std::vector<std::string> clipTakeDropNotes(const QRBSession& session, std::string_view target);

}  // namespace QRBConversionNotes
