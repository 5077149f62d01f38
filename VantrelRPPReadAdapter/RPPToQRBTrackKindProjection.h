#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kind of the QRB tracks made from one REAPER track, from what the track
// holds and from the kind marker lines this system writes into track notes.
namespace RPPToQRBTrackKindProjection {

inline constexpr std::string_view videoMarker = "@VANTREL_TRACK_KIND=VIDEO";
inline constexpr std::string_view folderMarker = "@VANTREL_TRACK_KIND=FOLDER";
inline constexpr std::string_view auxMarker = "@VANTREL_TRACK_KIND=AUX";

struct Diagnostic {
    std::string category;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct TrackKindResult {
    bool hasSeparateVideo = false;  // video items go to a video track beside the others
    bool isVideoOnly = false;       // no audio track is made
    std::string kind;               // raw text of the QRBTrackKind of the non-video tracks
    std::vector<Diagnostic> diagnostics;
};

TrackKindResult project(const RPPTrack& track, const std::optional<std::string>& notes);

// True when one line of the notes (cut at line feeds, nothing trimmed) is exactly the marker.
bool hasMarkerLine(const std::optional<std::string>& notes, std::string_view marker);

}  // namespace RPPToQRBTrackKindProjection
