#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A document (already through media preparation) as the description of a Cubase/Nuendo
// project, with the notes of the conversion: what the target cannot keep or had to
// change (`warnings`), media availability (`mediaWarnings`) and information (`infos`),
// each in the order it arose. Whatever the projection does not carry into the
// description is named in a warning; nothing is left out silently.
namespace QRBToSteinbergAdapter {

struct Outcome {
    CPRSessionSpec spec{};
    std::vector<std::string> warnings{};
    std::vector<std::string> mediaWarnings{};
    std::vector<std::string> infos{};
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Request {
    std::optional<std::filesystem::path> sourceAudioDirectory{};
    std::string target = "cpr";  // "cpr" or "npr", lower case
    bool planning = false;       // planning: no offline note (media may still be prepared)
    // A session of this many audio clips or more has its audio tracks' clips projected on
    // up to four threads before the tracks are walked; a smaller one on the calling thread.
    std::size_t clipsOnThreadsFrom = 2000;
};

// Throws QRBMediaIdentityError when one media name stands for two files, and
// QRBToSteinbergMIDIAdapter::QrbToCprMIDIError when a MIDI position leaves the integer range.
Outcome projectSteinbergSession(const QRBSession& session, const Request& request);
// The same outcome, of a session the caller gives up: it is let go of as it is projected
// (each audio track's clips once the track is projected), and left in no state to read.
Outcome projectSteinbergSession(QRBSession&& session, const Request& request);

// The counted tracks (audio and MIDI) and their clips (a track with Track Versions
// counts the clips of all its versions).
struct Counts {
    std::int64_t trackCount = 0;
    std::int64_t clipCount = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};
Counts countTracksAndClips(const CPRSessionSpec& spec);

}  // namespace QRBToSteinbergAdapter
