/*
 * Flattens the clips of video tracks into one list, giving each clip's position in both samples
 * and frames plus a file path where the pool has one. projectVideoClips first indexes the pool's
 * video files by name, then passes that index, the sample rate and the frame rate to
 * videoClipsOfList for a track's own clips and again for each of its playlists. The result follows
 * track order, with a track's own clips ahead of its playlists' clips.
 */
#include "VantrelRPPReadAdapter/RPPToQRBVideoClips.h"

#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>
#include <filesystem>

namespace RPPToQRBVideoClips {

std::vector<QRBVideoClip> videoClipsOfList(std::span<const QRBNestedClip> clips, const QRBTrack& track,
                                           const std::optional<std::string>& playlistName, const ListContext& context) {
    std::vector<QRBVideoClip> result;
    auto frames = [&](std::int64_t samples) -> std::int64_t {
        // A sample rate below 1 gives frame 0 instead of a division by zero. At 48000 Hz and 24
        // fps, 72000 samples become frame 36.
        if (context.sampleRate < 1) return 0;
        return RPPAdapterDetail::roundHalfAway(static_cast<double>(samples) * context.fps /
                                               static_cast<double>(context.sampleRate));
    };
    for (const auto& clip : clips) {
        // Clips without a source file are left out, so the result can be shorter than the input.
        if (!clip.sourceFile || clip.sourceFile->empty()) continue;
        // A clip that ends before it starts is kept with length 0, never a negative one.
        const std::int64_t duration = std::max<std::int64_t>(clip.end - clip.start, 0);
        std::optional<std::string> absolutePath;
        const auto& index = *context.videoPathIndex;
        if (const auto found = index.find(*clip.sourceFile); found != index.end()) {
            absolutePath = found->second;
        } else if (const auto byName = index.find(PortableFilePath::lastComponent(*clip.sourceFile)); byName != index.end()) {
            // The full source string is tried first, then its last path component. If neither is a
            // key, the clip is still listed, without a path.
            absolutePath = byName->second;
        }
        result.push_back(QRBVideoClip{.trackName = track.name,
                                      .sourceFile = *clip.sourceFile,
                                      .sourcePoolID = clip.sourcePoolID,
                                      .timelineStartFrames = frames(clip.start),
                                      .timelineStartSamples = clip.start,
                                      .sourceInFrames = frames(clip.sourceIn),
                                      .sourceInSamples = clip.sourceIn,
                                      .durationFrames = frames(duration),
                                      .durationSamples = duration,
                                      .playlistName = playlistName,
                                      .absolutePath = absolutePath});
    }
    return result;
}

std::vector<QRBVideoClip> projectVideoClips(std::span<const QRBTrack> tracks, std::span<const QRBPoolFile> poolFiles,
                                            std::int64_t sampleRate, const std::optional<QRBFrameRate>& frameRate) {
    std::map<std::string, std::string> videoPathIndex;
    for (const auto& file : poolFiles) {
        if (!file.isVideo()) continue;
        // Both separators count for the first key as well: REAPER projects from Windows name files with "\".
        videoPathIndex.emplace(file.name ? *file.name : PortableFilePath::lastComponent(file.path), file.path);
        // emplace keeps an existing entry, so when two pool files share a key, the earlier file's
        // path stays.
        videoPathIndex.emplace(PortableFilePath::lastComponent(file.path), file.path);
    }
    // Holds a pointer to the local index, so the context must not outlive this call.
    const ListContext context{
        .videoPathIndex = &videoPathIndex,
        .sampleRate = sampleRate,
        .fps = frameRate ? static_cast<double>(frameRate->num) / static_cast<double>(frameRate->den) : 24.0};
    std::vector<QRBVideoClip> result;
    auto append = [&](std::vector<QRBVideoClip> clips) {
        result.insert(result.end(), std::make_move_iterator(clips.begin()), std::make_move_iterator(clips.end()));
    };
    for (const auto& track : tracks) {
        if (track.kindRawValue() != "video") continue;
        std::optional<std::string> playlistName;
        if (track.playlistOrder && track.playlistOrder->size() >= 2) {
            const auto last = static_cast<std::int64_t>(track.playlistOrder->size()) - 1;
            // An absent index counts as 0 and one out of range is clamped: with three playlists,
            // index 7 picks the last, entry 2. With fewer than two playlists the track's own clips
            // carry no playlist name.
            const auto index = std::clamp<std::int64_t>(track.activePlaylistIndex.value_or(0), 0, last);
            playlistName = (*track.playlistOrder)[static_cast<std::size_t>(index)];
        }
        append(videoClipsOfList(track.clips, track, playlistName, context));
        for (const auto& playlist : track.playlists) {
            append(videoClipsOfList(playlist.clips, track, playlist.name, context));
        }
    }
    return result;
}

}  // namespace RPPToQRBVideoClips
