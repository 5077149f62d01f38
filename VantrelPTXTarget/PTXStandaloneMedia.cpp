/*
 * Brings the clips of a session description into line with its media: clips follow files that were
 * renamed or merged, then clips that run past the end of their media are cut or tiled. The two
 * steps meet in a clip's sourceFile, which is the key into the lengths learned from the pool, so
 * rebinding has to come before loop expansion. Session description, pool files and findings are
 * changed in place, and loop expansion also leaves the audio headers it read in the pool files.
 */
#include "VantrelPTXTarget/PTXStandaloneMedia.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelPTXTarget/PTXTargetService.h"

#include <algorithm>
#include <variant>

namespace RPPAudioPipeline {
namespace {

// Bounds the tiles of a single clip, and so the loop in expandLoopedClip; kMaxSessionLoopTiles
// bounds the sum over the session.
constexpr std::size_t kTileLimit = 4096;

// Drop-frame names share the rate of their plain form, because dropping changes the timecode
// numbering and not the speed of the frames. A name outside the table counts as 24.
double framesPerSecond(const std::string& frameRate) {
    static const std::map<std::string, double, std::less<>> kRates = {
        {"23.976", 23.976}, {"24", 24.0},        {"25", 25.0},   {"29.97", 29.97},
        {"29.97drop", 29.97}, {"30", 30.0}, {"30drop", 30.0}};
    const auto found = kRates.find(frameRate);
    return found == kRates.end() ? 24.0 : found->second;
}

// Gives the key under which a length is stored. expandLoopedClip looks it up by the clip's
// sourceFile, so both must be spelled alike.
std::string mediaNameOf(const QRBPoolFile& file) {
    return file.name ? *file.name : PortableFilePath::lastComponent(file.path);
}

MediaLengths learnLengths(const PTXSessionSpec& spec, std::vector<QRBPoolFile>& poolFiles) {
    MediaLengths lengths;
    for (QRBPoolFile& file : poolFiles) {
        const std::string name = mediaNameOf(file);
        if (file.isVideo()) {
            // A movie's length comes from its frame count; without one the clip stays as it is.
            if (!file.durationFrames || *file.durationFrames < 1)
                continue;
            // 240 frames at "24" and 48,000 Hz give 240 / 24 * 48,000 = 480,000 samples. The cast
            // drops any fraction, and a result below one sample is not stored.
            const auto samples = static_cast<std::int64_t>(static_cast<double>(*file.durationFrames) /
                                                           framesPerSecond(spec.frameRate) *
                                                           static_cast<double>(spec.sampleRate));
            if (samples >= 1) {
                lengths.samples[name] = samples;
                lengths.videoNames.insert(name);
            }
            continue;
        }
        // Looked up once a job: the media pipeline asked about each file already.
        if (file.path.empty() || !MediaHeaderMemo::exists(file.path))
            continue;
        // The length is stored only after the probe has succeeded, so a throw adds no entry, and a
        // clip whose name has no entry comes back from expandLoopedClip unchanged.
        try {
            file.audioInfo = AudioFileProbe::probe(file.path);
            lengths.samples[name] = file.audioInfo->frameCount;
        } catch (const std::exception&) {
            // An unreadable header gives no length; the clips keep theirs.
        }
    }
    return lengths;
}

std::vector<std::pair<std::int64_t, double>> pointsOf(const PTXClipGainEnvelope& envelope) {
    std::vector<std::pair<std::int64_t, double>> points;
    for (const PTXClipGainPoint& point : envelope.points)
        points.emplace_back(point.position, point.gainDb);
    return points;
}

// The channel a member file becomes in the merged file: the members are listed in channel order.
std::optional<std::int64_t> memberChannel(const ClipRebinding& rebinding, const PTXClipSpec& clip) {
    const auto at = [](const std::vector<std::string>& list, const std::string& text) -> std::optional<std::int64_t> {
        const auto found = std::find(list.begin(), list.end(), text);
        if (found == list.end())
            return std::nullopt;
        return static_cast<std::int64_t>(found - list.begin());
    };
    // An index into the pool IDs is a channel only while both lists run in parallel, hence the
    // size test; otherwise, or when the ID is not listed, the name decides. With fromNames
    // "L.wav", "R.wav", a clip on "R.wav" gets channel 1.
    if (clip.sourcePoolID && rebinding.fromPoolIDs.size() == rebinding.fromNames.size())
        if (const auto channel = at(rebinding.fromPoolIDs, *clip.sourcePoolID))
            return channel;
    return at(rebinding.fromNames, clip.sourceFile);
}

std::vector<PTXClipSpec>& rebound(std::vector<PTXClipSpec>& clips, const ClipRebinding& rebinding) {
    for (PTXClipSpec& clip : clips) {
        // Looked up before rebind is called, since the search needs the member's old name and pool
        // ID. In the condition below rebind stands first so that it runs for every clip, whether
        // or not the clip has a target lane.
        const auto channel = memberChannel(rebinding, clip);
        // A clip of one row that played a member file plays that member's channel of the merged file.
        if (rebind(rebinding, clip.sourceFile, clip.sourcePoolID) && clip.targetLane && channel) {
            clip.chanSourceStart = *channel;
            clip.chanSourceCount = 1;
        }
    }
    return clips;
}

}  // namespace

void applyRebindings(PTXSessionSpec& spec, const std::vector<ClipRebinding>& rebindings) {
    // Rebindings are applied in list order, each over all tracks, so a later one sees the names an
    // earlier one left.
    for (const ClipRebinding& rebinding : rebindings)
        for (PTXTrackSpec& track : spec.tracks) {
            rebound(track.clips, rebinding);
            for (PTXPlaylistSpec& playlist : track.playlists)
                rebound(playlist.clips, rebinding);
        }
}

StandaloneMedia prepareStandaloneMedia(PTXSessionSpec& spec, std::vector<QRBPoolFile>& poolFiles,
                                       const StandaloneMediaRequest& request) {
    // The pipeline works on a copy of the pool files that replaces the caller's list only after it
    // has returned. If it throws, poolFiles and spec are as they were.
    StandaloneMedia media{.sampleRate = spec.sampleRate, .poolFiles = poolFiles};
    prepareStandaloneMedia(media, request);
    poolFiles = media.poolFiles;
    applyRebindings(spec, media.rebindings);
    return media;
}

std::vector<PTXClipSpec> expandLoopedClip(const PTXClipSpec& clip, const std::string& trackName,
                                          const MediaLengths& lengths, std::int64_t tolerance,
                                          std::vector<Finding>& findings) {
    const auto found = lengths.samples.find(clip.sourceFile);
    const std::int64_t clipLength = clip.end - clip.start;
    // Unknown media, a start at or past the media's end and a clip that fits are left alone.
    // Beyond this test rest is above zero and clipLength is greater than rest, so the loop below
    // always advances and yields at least one tile.
    if (found == lengths.samples.end() || clip.sourceIn >= found->second || found->second - clip.sourceIn >= clipLength)
        return {clip};
    const std::int64_t mediaLength = found->second;
    const std::int64_t rest = mediaLength - clip.sourceIn;
    // With a tolerance of 48, a clip that overruns its media by 40 samples is cut even when it
    // loops, which avoids a sliver of a tile. Video is cut however long the overrun.
    if (clipLength - rest <= tolerance || !clip.loop || lengths.videoNames.contains(clip.sourceFile)) {
        PTXClipSpec cut = clip;
        cut.end = clip.start + rest;
        return {cut};
    }
    // Only the first fade of each of the two types reaches the tiles; they start with their fades
    // cleared, so that no fade repeats at the joins.
    const auto fadeOf = [&](PTXFadeType::Case type) -> std::optional<PTXFadeSpec> {
        for (const PTXFadeSpec& fade : clip.fades)
            if (fade.type == type)
                return fade;
        return std::nullopt;
    };
    const auto fadeIn = fadeOf(PTXFadeType::in);
    const auto fadeOut = fadeOf(PTXFadeType::out);
    const auto* envelope = clip.clipGain ? std::get_if<PTXClipGainEnvelope>(&*clip.clipGain) : nullptr;
    const auto points = envelope ? pointsOf(*envelope) : std::vector<std::pair<std::int64_t, double>>{};

    std::vector<PTXClipSpec> tiles;
    std::int64_t remaining = clipLength;
    std::int64_t elapsed = 0;
    std::int64_t source = clip.sourceIn;
    std::int64_t position = clip.start;
    // Media of 1,000 samples, sourceIn 200 and a clip from 5,000 to 7,500 give three tiles: 800
    // samples at 5,000 from source 200, 1,000 at 5,800 and 700 at 6,800, both from source 0.
    while (remaining > 0 && tiles.size() < kTileLimit) {
        const std::int64_t length = std::min(mediaLength - source, remaining);
        PTXClipSpec tile = clip;
        tile.start = position;
        tile.end = position + length;
        tile.sourceIn = source;
        tile.fades.clear();
        // Envelope positions count in the source file, so each tile needs its own points. Both
        // ends get the gain computed at that moment of the loop, which makes neighbours agree at
        // the join; the strict comparisons keep a point on a join from being written twice. In the
        // example above, a point at 1,500 lies 1,300 into the clip and lands at 500 in the second
        // tile.
        if (envelope) {
            PTXClipGainEnvelope gain;
            gain.points.push_back({source, envelopeGainAt(points, clip.sourceIn, elapsed)});
            for (const PTXClipGainPoint& point : envelope->points) {
                const std::int64_t relative = point.position - clip.sourceIn;
                if (relative > elapsed && relative < elapsed + length)
                    gain.points.push_back({relative - elapsed + source, point.gainDb});
            }
            gain.points.push_back({source + length, envelopeGainAt(points, clip.sourceIn, elapsed + length)});
            tile.clipGain = gain;
        }
        tiles.push_back(std::move(tile));
        remaining -= length;
        elapsed += length;
        position += length;
        source = 0;
    }
    if (fadeIn)
        tiles.front().fades.push_back(*fadeIn);
    if (fadeOut)
        tiles.back().fades.push_back(*fadeOut);
    findings.push_back(Finding{.severity = DiagnosticSeverity::info,
                               .category = "Loop expanded",
                               .trackName = trackName,
                               .clipName = clip.name ? *clip.name : clip.sourceFile,
                               .message = "Reaper loop reproduced as " + std::to_string(tiles.size()) +
                                          " tiled clips (audio + fades + clip gain preserved)."});
    // Samples remain only when kTileLimit ended the loop. The division rounds up: 2,500 samples
    // left of a 1,000-sample file take (2,500 + 999) / 1,000 = 3 more tiles, 4,099 in all.
    if (remaining > 0) {
        // Not reproduced without a word: the user learns how much of the loop is missing.
        const std::int64_t needed = static_cast<std::int64_t>(tiles.size()) + (remaining + mediaLength - 1) / mediaLength;
        findings.push_back(Finding{.severity = DiagnosticSeverity::warning,
                                   .category = "Loop expanded",
                                   .trackName = trackName,
                                   .clipName = clip.name ? *clip.name : clip.sourceFile,
                                   .message = "Reaper loop needs " + std::to_string(needed) +
                                              " tiled clips; only the first " + std::to_string(kTileLimit) +
                                              " are written, so its last " + std::to_string(remaining) +
                                              " samples are not reproduced."});
    }
    return tiles;
}

void expandLoopedClips(PTXSessionSpec& spec, std::vector<QRBPoolFile>& poolFiles, std::vector<Finding>& findings) {
    const MediaLengths lengths = learnLengths(spec, poolFiles);
    if (lengths.samples.empty())
        return;
    // One millisecond in samples, but at least 4: 48,000 Hz gives 48, 44,100 Hz gives 44 and 2,000
    // Hz gives 4.
    const std::int64_t tolerance = spec.sampleRate < 4000 ? 4 : spec.sampleRate / 1000;
    std::int64_t added = 0;  // tiles beyond each clip's first, over the session
    const auto expandAll = [&](std::vector<PTXClipSpec>& clips, const std::string& trackName) {
        std::vector<PTXClipSpec> expanded;
        for (const PTXClipSpec& clip : clips) {
            auto replacement = expandLoopedClip(clip, trackName, lengths, tolerance, findings);
            // A clip that is kept or cut adds 0, one that becomes three tiles adds 2. The sum is
            // tested after each clip, before its tiles join the list.
            added += static_cast<std::int64_t>(replacement.size()) - 1;
            if (added > kMaxSessionLoopTiles)
                throw BuildFailure::of(BuildFailure::Code::target,
                                       "Looped clip '" + (clip.name ? *clip.name : clip.sourceFile) + "' on track '" +
                                           trackName +
                                           "' cannot be written to Pro Tools: with its tiles, looped clips add " +
                                           std::to_string(added) + " tiled clips to the session; at most " +
                                           std::to_string(kMaxSessionLoopTiles) + " are allowed.");
            expanded.insert(expanded.end(), replacement.begin(), replacement.end());
        }
        // Replaced only once the whole list is expanded, as inserting into it during the walk
        // would invalidate the iteration. On a throw this list keeps its clips, while lists
        // handled earlier stay expanded.
        clips = std::move(expanded);
    };
    for (PTXTrackSpec& track : spec.tracks) {
        expandAll(track.clips, track.name);
        for (PTXPlaylistSpec& playlist : track.playlists)
            expandAll(playlist.clips, track.name);
    }
}

}  // namespace RPPAudioPipeline
