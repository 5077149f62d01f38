#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/SessionFormat.h"
#include "VantrelCore/Rules/QRBSessionComparison.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a written Pro Tools, Cubase/Nuendo or REAPER session holds once read back
// through this engine's own reader, set against the document it was written
// from, by the shared comparison rules (QRBSessionComparison): tracks and their
// mixer (kind, channel format, volume, pan, mute, solo, the output their audio
// reaches, sends, plug-ins), the clips of the active playlists (each by its
// place on the timeline, on any track: a target may split or merge tracks) with
// their length, offset, file, fades and clip gain, the media files the clips
// play, markers and ranges, the tempo and meter maps, MIDI notes, buses, the
// master and the pan law. A difference that an entry of the conversion's own
// report already tells is that entry's; every other one becomes a line of the
// answer, so no loss goes unsaid and none is said twice.
namespace WrittenSessionCheck {

struct Findings {
    std::vector<std::string> warnings{};  // at most five of each kind named one by one, the rest of the kind counted
    std::size_t reported = 0;             // differences that an entry of `reported` tells
};

// The differences of `written` (read back from a session of the expectation's
// target) from what the source must still hold (QRBSessionComparison::expect, made
// while the document was at hand) that none of the `reported` texts (the
// conversion's warnings, with the track and clip they name) explains.
Findings check(const QRBSessionComparison::Expectation& expected, const QRBSession& written,
               std::span<const std::string> reported);

// The same of the source itself, read back from a session of the format `target`.
Findings check(const QRBSession& source, const QRBSession& written, std::optional<SessionFormat> target,
               std::span<const std::string> reported);

// Every difference, none taken as reported, with the format the written session names.
std::vector<std::string> differences(const QRBSession& source, const QRBSession& written);

// The line that counts the differences of a kind past the five named: "3 more
// volume differences (8 in all)."; the answer's readers find a kind's count by it.
std::string moreLine(std::string_view elementName, std::size_t more, std::size_t all);

}  // namespace WrittenSessionCheck
