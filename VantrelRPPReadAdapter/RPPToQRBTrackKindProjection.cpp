/*
 * Chooses the kind of track to make by counting video and audio items, reading the marker lines in
 * the notes and testing the folder flag. The branches run from strongest to weakest and the first
 * that fits wins, so their order is the rule: video content outranks folder status, which outranks
 * receives. Mixed content sets hasSeparateVideo, and the kind is then that of the remaining audio
 * track.
 */
#include "VantrelRPPReadAdapter/RPPToQRBTrackKindProjection.h"

#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include <algorithm>

namespace RPPToQRBTrackKindProjection {

bool hasMarkerLine(const std::optional<std::string>& notes, std::string_view marker) {
    if (!notes) return false;
    std::size_t start = 0;
    // Running up to and including the size lets an empty last line be compared. Without a further
    // line feed, end is the size, so start passes it and the loop stops.
    while (start <= notes->size()) {
        const auto end = std::min(notes->find('\n', start), notes->size());
        if (std::string_view(notes->data() + start, end - start) == marker) return true;
        start = end + 1;
    }
    return false;
}

TrackKindResult project(const RPPTrack& track, const std::optional<std::string>& notes) {
    const auto total = static_cast<std::int64_t>(track.items.size());
    const auto video = std::count_if(track.items.begin(), track.items.end(), [](const RPPItem& item) {
        return RPPAdapterDetail::isVideoMedia(item.isVideo, item.sourceFile);
    });
    const std::int64_t audio = total - video;
    const bool videoMarked = hasMarkerLine(notes, videoMarker);
    const bool folderMarked = hasMarkerLine(notes, folderMarker);
    const bool auxMarked = hasMarkerLine(notes, auxMarker);
    const bool isFolder = track.isBus == 1;

    TrackKindResult result;
    if (video >= 1 && audio >= 1) {
        result.hasSeparateVideo = true;
        result.kind = isFolder ? "routing_folder" : folderMarked ? "folder" : "audio";
        result.diagnostics.push_back({"Mixed audio + video",
                                      "Track has " + std::to_string(video) + " video item(s) and " +
                                          std::to_string(audio) +
                                          " audio item(s) \u2014 split into separate Audio and Video tracks for "
                                          "targets that require one media kind per track."});
    } else if (video >= 1 || videoMarked) {
        result.kind = "video";
        result.isVideoOnly = true;
    } else if (total == 0 && auxMarked) {
        // The aux marker counts only on a track without items, and a folder marker beside it wins
        // unless REAPER already has the track as a folder.
        result.kind = folderMarked && !isFolder ? "folder" : "aux";
    } else if (isFolder) {
        result.kind = "routing_folder";
    } else if (folderMarked) {
        result.kind = "folder";
    } else if (total == 0 && !track.auxRecvs.empty()) {
        result.kind = "aux";
    } else {
        result.kind = "audio";
    }
    return result;
}

}  // namespace RPPToQRBTrackKindProjection
