/*
 * Turns a session's video tracks and clips into track specs with times in seconds. Tracks and
 * clips are joined by track name: the names are collected and counted against the target's limit,
 * clips are grouped under them, and each name then gives one spec. Playlists become Track Versions
 * where the target can hold them; elsewhere only the active one is converted and a warning counts
 * the rest. Too many tracks, negative clip geometry or an invalid active version index throw
 * QrbToCprVideoError, so no partial result is returned.
 */
#include "VantrelSteinbergTarget/Projection/CPRVideoProjection.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace QRBToSteinbergTrackAdapter {
namespace {

// The file a clip plays: the path the media overrides set, else the name the document gives.
std::string resolveVideoPath(const std::string& sourceFile, const std::optional<std::string>& absolutePath) {
    return absolutePath && !absolutePath->empty() ? *absolutePath : sourceFile;
}

// A duration of zero passes, and the timeline start is not tested for its sign. sampleRate arrives
// here as `rate`, a divisor that has to be above 0.
CPRVideoClipSpec convert(const QRBVideoClip& clip, double rate) {
    if (clip.durationSamples < 0 || clip.sourceInSamples < 0)
        throw QrbToCprVideoError("video clip '" + clip.sourceFile + "' has invalid negative geometry");
    return {.path = resolveVideoPath(clip.sourceFile, clip.absolutePath),
            .startSeconds = static_cast<double>(clip.timelineStartSamples) / rate,
            .durationSeconds = static_cast<double>(clip.durationSamples) / rate,
            .sourceInSeconds = static_cast<double>(clip.sourceInSamples) / rate};
}

}  // namespace

// Clips keep their document order within each group. The clips are copied, so the groups do not
// depend on the session afterwards.
std::map<std::string, std::vector<QRBVideoClip>> groupVideoClipsByTrack(const std::vector<QRBVideoClip>& clips) {
    std::map<std::string, std::vector<QRBVideoClip>> groups;
    for (const auto& clip : clips) groups[clip.trackName].push_back(clip);
    return groups;
}

VideoProjection projectVideoTracks(const QRBSession& session, std::string_view target, double sampleRate,
                                   ColourRegistry& colours) {
    VideoProjection out;
    std::string kind(target);
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool nuendo = kind == "npr";

    std::vector<const QRBTrack*> videoTracks;
    for (const auto& track : session.tracks)
        if (track.kind == QRBTrackKind::video) videoTracks.push_back(&track);
    std::vector<std::string> names;
    // Track names come first, in session order, followed by names that only clips mention. This
    // order decides which entry is the second track, the one that can carry versions below.
    for (const auto* track : videoTracks) names.push_back(track->name);
    for (const auto& clip : session.videoClips)
        if (std::find(names.begin(), names.end(), clip.trackName) == names.end()) names.push_back(clip.trackName);
    const std::size_t limit = nuendo ? 2 : 1;
    // Tested before anything is converted. Names known only from clips count too: one video track
    // plus clips on an unknown track make two, which passes for "npr" and throws for any other
    // target.
    if (names.size() > limit)
        throw QrbToCprVideoError(std::string(nuendo ? "Nuendo 15" : "Cubase 10") + " supports at most " +
                                 std::to_string(limit) + " video track(s); source has " + std::to_string(names.size()) +
                                 ", refusing silent loss");

    auto groups = groupVideoClipsByTrack(session.videoClips);
    for (const auto* track : videoTracks) {
        // Clips listed in the session take precedence; a track's own clips are used only when the
        // session lists none under its name.
        if (groups.contains(track->name)) continue;
        auto& group = groups[track->name];
        for (const auto& clip : track->clips) {
            // Without a source file there is nothing to play, so the clip is left out.
            if (!clip.sourceFile || clip.sourceFile->empty()) continue;
            // The duration is derived from start and end. A clip that ends before it starts gets a
            // negative one, which convert rejects.
            group.push_back({.trackName = track->name,
                             .sourceFile = *clip.sourceFile,
                             .sourcePoolID = clip.sourcePoolID,
                             .timelineStartSamples = clip.start,
                             .sourceInSamples = clip.sourceIn,
                             .durationSamples = clip.end - clip.start,
                             .playlistName = clip.playlistName});
        }
    }

    for (std::size_t j = 0; j < names.size(); ++j) {
        const auto& name = names[j];
        const auto found = std::find_if(videoTracks.begin(), videoTracks.end(), [&](const QRBTrack* t) { return t->name == name; });
        // Null when only clips mention the name; notes, colour, playlist order and active index
        // are then missing, hence the tests of `track` below.
        const QRBTrack* track = found == videoTracks.end() ? nullptr : *found;
        const std::string display = name.empty() ? "Video" : name;
        CPRVideoTrackSpec spec{.name = display};
        if (track && !track->notes.empty()) spec.notes = track->notes;
        if (track && track->color) spec.colorIndex = colours.colourIndex(track->color->red, track->color->green, track->color->blue);
        const auto& clips = groups[name];

        // The track's own playlist order comes first, then further names in the order the clips
        // first use them. Order [A, B] with clips on B and C gives A, B, C, and
        // activePlaylistIndex counts in this list.
        std::vector<std::string> versionNames;
        if (track && track->playlistOrder) versionNames = *track->playlistOrder;
        for (const auto& clip : clips)
            if (clip.playlistName && !clip.playlistName->empty() &&
                std::find(versionNames.begin(), versionNames.end(), *clip.playlistName) == versionNames.end())
                versionNames.push_back(*clip.playlistName);
        std::set<std::string> clipPlaylists;
        for (const auto& clip : clips)
            if (clip.playlistName) clipPlaylists.insert(*clip.playlistName);
        enum class Mode { versions, plain, activeOnly };
        // Versions are written only on the second track of an "npr" target, even for a single
        // name. Elsewhere, at most one name is plain and two or more leave the active one: names A
        // and B on a first track give activeOnly.
        const Mode mode = !versionNames.empty() && nuendo && j == 1 ? Mode::versions
                          : versionNames.size() <= 1 && clipPlaylists.size() <= 1 ? Mode::plain
                                                                                 : Mode::activeOnly;
        std::string active;
        if (mode != Mode::plain) {
            // Without a stored index the first version is active. The list cannot be empty here,
            // because a track without version names is always plain. With two versions, only 0 and
            // 1 pass the range test.
            const auto index = track && track->activePlaylistIndex ? *track->activePlaylistIndex : 0;
            if (index < 0 || index >= static_cast<std::int64_t>(versionNames.size()))
                throw QrbToCprVideoError("video track '" + display + "' has an invalid active Track Version index");
            active = versionNames[static_cast<std::size_t>(index)];
        }
        // A clip without a playlist name counts as part of the active version, so it is not lost
        // when the others are filtered by name.
        const auto versionOf = [&](const QRBVideoClip& clip) { return clip.playlistName ? *clip.playlistName : active; };
        if (mode == Mode::versions) {
            for (const auto& version : versionNames) {
                CPRVideoVersionSpec v{.name = version, .active = version == active};
                for (const auto& clip : clips)
                    if (versionOf(clip) == version) v.clips.push_back(convert(clip, sampleRate));
                spec.versions.push_back(std::move(v));
            }
        } else if (mode == Mode::plain) {
            for (const auto& clip : clips) spec.clips.push_back(convert(clip, sampleRate));
        } else {
            std::size_t converted = 0;
            for (const auto& clip : clips)
                if (versionOf(clip) == active) spec.clips.push_back(convert(clip, sampleRate)), ++converted;
            // Five clips with three on the active version give two omitted. The comparison keeps
            // the unsigned subtraction from wrapping below zero.
            const auto omitted = clips.size() > converted ? clips.size() - converted : 0;
            out.warnings.push_back("Video track '" + display + "': this target cannot represent its " +
                                   std::to_string(versionNames.size()) + " Track Versions here; active version '" + active +
                                   "' was converted and " + std::to_string(omitted) + " alternate clip(s) were omitted");
        }
        // Outside versions mode the spec has no place for a version name, so a single one is
        // reported as information and its clips go straight into spec.clips.
        if (mode != Mode::versions && versionNames.size() == 1)
            out.infos.push_back("Video track '" + display + "': single Track Version name '" + versionNames.front() +
                                "' normalized to the target's default version");
        out.tracks.push_back(std::move(spec));
    }

    // Lists each video file of the pool, whether or not a converted clip plays it.
    for (const auto& file : session.poolFiles)
        if (file.isVideo()) out.videoPoolPaths.push_back(file.path);
    return out;
}

}  // namespace QRBToSteinbergTrackAdapter
