#include "VantrelSteinbergTarget/Projection/CPRAudioClipProjection.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelMediaProcessing/WAVMerger.h"
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <system_error>

namespace QRBToSteinbergAudioAdapter {
namespace {

namespace fs = std::filesystem;

constexpr double kTicksPerProjectTick = 2000.0;

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error);
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string clipLabel(const QRBNestedClip& clip, const std::string& fallback) {
    return clip.name && !clip.name->empty() ? *clip.name : fallback;
}

struct Sequence {
    std::string name;
    std::vector<const QRBNestedClip*> clips;
};

// The track's sequences by playlist name: the names of `playlistOrder` first, then the
// others in order of first use. Clips without a playlist name play in the active one.
struct SequencePlan {
    std::vector<Sequence> sequences;
    std::size_t active = 0;
};

// The track's clips with the playlist each belongs to: the flat form (each clip names its
// playlist, none: the active one); the complete playlist records when the track has no
// clips of its own, or when its own clips name no playlist and `playlistOrder` lists the
// playlists (the clips are then the active playlist's, as alternatives turned into
// playlists leave a track; playlists beside clips without an order are the takes of
// those clips, which the clips' own notes name).
SequencePlan planSequences(const QRBTrack& track) {
    SequencePlan plan;
    std::vector<std::pair<const QRBNestedClip*, std::optional<std::string>>> all;
    for (const QRBNestedClip& clip : track.clips)
        all.push_back({&clip, clip.playlistName});
    const bool flatNamesPlaylists = std::any_of(track.clips.begin(), track.clips.end(),
                                                [](const QRBNestedClip& clip) { return clip.playlistName.has_value(); });
    const bool ordered = track.playlistOrder && track.playlistOrder->size() >= 2;
    if (track.clips.empty() || (!flatNamesPlaylists && ordered))
        for (const QRBPlaylist& playlist : track.playlists)
            for (const QRBNestedClip& clip : playlist.clips)
                all.push_back({&clip, clip.playlistName ? clip.playlistName : std::optional<std::string>(playlist.name)});
    std::vector<std::string> names;
    if (track.playlistOrder)
        names = *track.playlistOrder;
    for (const auto& [clip, name] : all)
        if (name && std::find(names.begin(), names.end(), *name) == names.end())
            names.push_back(*name);
    if (names.size() <= 1) {
        plan.sequences.push_back({.name = names.empty() ? std::string() : names.front()});
        for (const auto& entry : all)
            plan.sequences.front().clips.push_back(entry.first);
        return plan;
    }
    const std::size_t active =
        track.activePlaylistIndex && *track.activePlaylistIndex >= 0 &&
                static_cast<std::size_t>(*track.activePlaylistIndex) < names.size()
            ? static_cast<std::size_t>(*track.activePlaylistIndex)
            : 0;
    for (const std::string& name : names)
        plan.sequences.push_back({.name = name});
    for (const auto& [clip, name] : all) {
        const auto at = name ? std::find(names.begin(), names.end(), *name) : names.end();
        plan.sequences[at == names.end() ? active : static_cast<std::size_t>(at - names.begin())].clips.push_back(clip);
    }
    plan.active = active;
    return plan;
}

std::string envelopeKey(const std::string& mediaPath, const std::vector<QRBBreakpoint>& points) {
    std::string key = PortableFilePath::normalize(mediaPath);
    key += '\x1f';
    key += "vClV:";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            key += ',';
        key += std::to_string(points[i].position);
        key += ':';
        key += std::to_string(std::bit_cast<std::uint64_t>(points[i].value));
        key += ':';
        key += std::to_string(points[i].extra);
    }
    return key;
}

std::optional<std::int64_t> colourOf(const QRBNestedClip& clip, const QRBSession* session, ColourRegistry& colours) {
    if (clip.color)
        return colours.colourIndex(clip.color->red, clip.color->green, clip.color->blue);
    if (clip.colorIntent && session && session->clipDefaultColorMode == QRBClipDefaultColorMode::none)
        return colours.colourIndex(130, 130, 130);
    return std::nullopt;
}

// The pool files of the session whose `id` is the clip's, in pool order.
std::vector<const QRBPoolFile*> poolFilesOf(const QRBNestedClip& clip, const Context& context) {
    if (!clip.sourcePoolID || !context.session)
        return {};
    if (context.pool) {
        const auto hit = context.pool->find(*clip.sourcePoolID);
        return hit == context.pool->end() ? std::vector<const QRBPoolFile*>{} : hit->second;
    }
    std::vector<const QRBPoolFile*> files;
    for (const QRBPoolFile& pool : context.session->poolFiles)
        if (pool.id == clip.sourcePoolID)
            files.push_back(&pool);
    return files;
}

}  // namespace

PoolIndex indexPool(const QRBSession& session) {
    PoolIndex index;
    for (const QRBPoolFile& pool : session.poolFiles)
        if (pool.id)
            index[*pool.id].push_back(&pool);
    return index;
}

PoolIndex indexRecordedPoolFiles(const QRBSession& session) {
    PoolIndex index;
    for (const QRBPoolFile& pool : session.poolFiles)
        if (!pool.regions.empty() || (pool.originSeconds && *pool.originSeconds != 0.0))
            index[PortableFilePath::lastComponent(pool.path)].push_back(&pool);
    return index;
}

std::optional<SourceRegions> regionsForSource(const QRBNestedClip& clip, const std::string& sourceFile,
                                              const Context& context) {
    const QRBPoolFile* withRegions = nullptr;
    const QRBPoolFile* withOrigin = nullptr;
    const auto hasOrigin = [](const QRBPoolFile* file) { return file->originSeconds && *file->originSeconds != 0.0; };
    for (const QRBPoolFile* file : poolFilesOf(clip, context)) {
        if (!file->regions.empty())
            withRegions = file;
        if (hasOrigin(file))
            withOrigin = file;
    }
    if ((!withRegions || !withOrigin) && context.session) {
        const std::string fileName = PortableFilePath::lastComponent(sourceFile);
        std::vector<const QRBPoolFile*> named;
        if (context.recordedByFileName) {
            if (const auto hit = context.recordedByFileName->find(fileName); hit != context.recordedByFileName->end())
                named = hit->second;
        } else {
            for (const QRBPoolFile& pool : context.session->poolFiles)
                if (PortableFilePath::lastComponent(pool.path) == fileName)
                    named.push_back(&pool);
        }
        for (const QRBPoolFile* file : named) {
            if (!withRegions && !file->regions.empty())
                withRegions = file;
            if (!withOrigin && hasOrigin(file))
                withOrigin = file;
        }
    }
    if (!withRegions && !withOrigin)
        return std::nullopt;
    SourceRegions result;
    if (withOrigin)
        result.recordingTime = *withOrigin->originSeconds;
    if (withRegions) {
        result.regionFile = withRegions;
        // Region values count the file's own samples; the file plays at the session's
        // rate once prepared, so sample values are carried only when the rates agree.
        double fileRate = context.sampleRate;
        if (withRegions->sampleRateHint && *withRegions->sampleRateHint > 0)
            fileRate = static_cast<double>(*withRegions->sampleRateHint);
        else if (withRegions->audioInfo && withRegions->audioInfo->sampleRate > 0)
            fileRate = static_cast<double>(withRegions->audioInfo->sampleRate);
        const bool sameRate = fileRate == context.sampleRate;
        const auto exact = [&](double samples) -> std::optional<std::int64_t> {
            if (!sameRate || !std::isfinite(samples) || samples != std::round(samples) || std::fabs(samples) > 9.0e15)
                return std::nullopt;
            return static_cast<std::int64_t>(samples);
        };
        for (const QRBPoolFileRegion& region : withRegions->regions)
            result.regions.push_back({.name = region.name,
                                      .regionStart = region.startSamples / fileRate,
                                      .regionLength = region.lengthSamples / fileRate,
                                      .anchor = region.originSeconds,
                                      .regionExtraA = exact(region.startSamples),
                                      .regionExtraB = exact(region.lengthSamples)});
    }
    return result;
}

void applyClipFades(const QRBNestedClip& clip, double sampleRate, bool inVersion, CPRClipAttrs& attributes) {
    for (const QRBFade& fade : clip.fades) {
        const bool in = fade.direction == "fade_in";
        if (!in && fade.direction != "fade_out")
            continue;
        const double length = fade.exactDurationSamples.value_or(static_cast<double>(fade.duration)) / sampleRate;
        const std::string shape = fade.presetType.value_or("spline");
        const std::string curve = !inVersion && fade.curveSlope == "equal_power" ? "equal_power" : "linear";
        std::optional<std::int64_t> preset;
        if (!inVersion && curve == "equal_power") {
            preset.reset();
        } else if (fade.crossfadeForm) {
            preset = *fade.crossfadeForm;
        } else if (fade.curveSlope == "s_curve") {
            preset = 5;
        } else if (!std::isnan(fade.shape) && std::fabs(fade.shape) < 0.15) {
            preset.reset();
        } else if (fade.shape >= 1.5) {
            preset = 8;
        } else if (fade.shape >= 0.75) {
            preset = 7;
        } else if (fade.shape > 0) {
            preset = 6;
        } else if (fade.shape <= -1.5) {
            preset = 1;
        } else if (fade.shape <= -0.75) {
            preset = 2;
        } else {
            preset = 3;
        }
        if (in) {
            attributes.fadeInLength = length;
            attributes.fadeInShapeType = shape;
            attributes.fadeInCurve = curve;
            attributes.fadeInShape = preset;
        } else {
            attributes.fadeOutLength = length;
            attributes.fadeOutShapeType = shape;
            attributes.fadeOutCurve = curve;
            attributes.fadeOutShape = preset;
        }
    }
}

MediaLocation locateMedia(const QRBNestedClip& clip, const std::string& sourceFile, const Context& context) {
    std::vector<std::string> candidates;
    const QRBSession* session = context.session;
    const std::string fileName = PortableFilePath::lastComponent(sourceFile);
    const std::string stem = PortableFilePath::fileStem(sourceFile);
    if (session) {
        for (const std::string& key : {sourceFile, fileName, stem})
            if (const auto hit = session->pathOverrides.find(key); hit != session->pathOverrides.end())
                candidates.push_back(hit->second);
        for (const QRBPoolFile* pool : poolFilesOf(clip, context))
            candidates.push_back(pool->path);
        for (const std::string& key : {sourceFile, fileName, stem})
            if (const auto hit = session->audioAbsPaths.find(key); hit != session->audioAbsPaths.end())
                candidates.push_back(hit->second);
    }
    if (context.audioFolder)
        candidates.push_back((*context.audioFolder / fileName).string());
    candidates.push_back(sourceFile);
    for (const std::string& candidate : candidates) {
        if (PortableFilePath::isAbsolute(candidate)) {
            if (isFile(candidate))
                return {.path = candidate, .found = true};
        } else if (context.audioFolder) {
            const std::string inFolder = (*context.audioFolder / PortableFilePath::normalize(candidate)).string();
            if (isFile(inFolder))
                return {.path = inFolder, .found = true};
        }
    }
    return {.path = candidates.front(), .found = false};
}

Result projectAudioClips(const QRBTrack& track, const std::string& trackName, const std::string& format,
                         const Context& context, ColourRegistry& colours) {
    Result result;
    const double rate = context.sampleRate;
    const std::string shownTrack = track.name.empty() ? "Track" : track.name;
    const SequencePlan plan = planSequences(track);
    std::vector<std::vector<CPRClipSpec>> placed(plan.sequences.size());

    for (std::size_t s = 0; s < plan.sequences.size(); ++s) {
        const bool active = s == plan.active;
        std::optional<std::string> carried;  // the source of the nearest earlier clip, in the active sequence
        for (const QRBNestedClip* clipPointer : plan.sequences[s].clips) {
            const QRBNestedClip& clip = *clipPointer;
            const double start = clip.exactStartSamples.value_or(static_cast<double>(clip.start));
            const double end = clip.exactEndSamples.value_or(static_cast<double>(clip.end));
            double offset = clip.exactSourceInSamples.value_or(static_cast<double>(clip.sourceIn));
            double length = end - start;
            const std::string fileFallback =
                clip.sourceFile ? PortableFilePath::lastComponent(*clip.sourceFile) : std::string("?");

            if (clip.sourceFile && length >= 0 && std::round(length) < 1) {
                result.notes.push_back("Clip '" + clipLabel(clip, fileFallback) + "' on '" + shownTrack + "' spans " +
                                       formatted("%.2f", length) + " samples at " + formatted("%.0f", rate) +
                                       " Hz — less than one sample, so it carries no audio and cannot be placed; skipped");
                continue;
            }
            std::string sourceFile;
            if (clip.sourceFile && !clip.sourceFile->empty()) {
                sourceFile = *clip.sourceFile;
                if (active)
                    carried = sourceFile;
            } else if (active && carried) {
                sourceFile = *carried;
            } else {
                result.notes.push_back("Clip '" + clip.name.value_or("?") + "' on '" + trackName +
                                       "' has no source file — skipped");
                continue;
            }
            const MediaLocation media = locateMedia(clip, sourceFile, context);
            const std::string fileName = PortableFilePath::lastComponent(sourceFile);
            const std::string label = clipLabel(clip, fileName);

            if (media.found && active) {
                try {
                    const WAVMerger::WAVInfo header = WAVMerger::readWAVInfo(fs::path(media.path));
                    const double ratio = static_cast<double>(header.sampleRate) / rate;
                    const double available = static_cast<double>(header.frameCount) - offset * ratio;
                    if (available <= -0.5) {
                        result.notes.push_back("Clip '" + label + "' on '" + trackName +
                                               "': source window starts past the end of " + fileName + " — skipped");
                        continue;
                    }
                    if (length * ratio - available > 0.5) {
                        length = std::max(available, 0.0) / ratio;
                        result.notes.push_back("Clip '" + label + "' on '" + trackName + "' overruns " + fileName +
                                               " — trimmed to the available source length");
                    }
                } catch (const std::exception&) {
                    // Not a WAV-family file: no window to check.
                }
            }
            if (!media.found) {
                const std::int64_t needed = clip.end - clip.start + clip.sourceIn;
                result.missingMedia.push_back(
                    {.path = media.path,
                     .placeholder = {.channels = QRBToSteinbergTrackAdapter::channelCountForFormat(format),
                                     .sampleRate = rate,
                                     .bitDepth = context.session && context.session->bitDepth ? *context.session->bitDepth : 24,
                                     .sampleCount = needed},
                     .activeSequence = active});
            }

            if (const auto recorded = regionsForSource(clip, sourceFile, context)) {
                const std::string key = PortableFilePath::normalize(media.path);
                for (const CPRTakeRegionSpec& region : recorded->regions)
                    CPRSessionSpecs::registerTakeRegion(result.takeRegions, key, region);
                if (recorded->regionFile)
                    result.recordedFiles.insert(recorded->regionFile);
                if (recorded->recordingTime)
                    result.recordingTimes.try_emplace(key, *recorded->recordingTime);
            }

            CPRClipSpec spec;
            spec.mediaPath = media.path;
            spec.clipName = [&] {
                for (const QRBPoolFile* pool : poolFilesOf(clip, context))
                    if (pool->name && !pool->name->empty())
                        return PortableFilePath::fileStem(*pool->name);
                return PortableFilePath::fileStem(fileName);
            }();
            spec.startSeconds = start / rate;
            spec.durationSeconds = length / rate;
            spec.sourceInSeconds = offset / rate;
            if (clip.exactSyncOffsetSamples)
                spec.syncOffsetSeconds = *clip.exactSyncOffsetSamples / rate;
            else if (clip.syncOffsetSamples)
                spec.syncOffsetSeconds = static_cast<double>(*clip.syncOffsetSamples) / rate;
            spec.gainDb = clip.gainDB.value_or(0.0);
            if (clip.name && !clip.name->empty())
                spec.documentClipName = *clip.name;
            if (track.isTickBased) {
                if (clip.tickPosition)
                    spec.startTicks = static_cast<double>(*clip.tickPosition) / kTicksPerProjectTick;
                else if (context.timeline)
                    spec.startTicks = CPRTempoMap::tickAtSeconds(start / rate, context.timeline->tempoAnchors,
                                                                 context.timeline->initialTempo);
            }

            CPRClipAttrs attributes;
            attributes.muted = clip.muted;
            attributes.colorIndex = colourOf(clip, context.session, colours);
            if (clip.name && !clip.name->empty())
                attributes.name = clip.name;
            applyClipFades(clip, rate, !active, attributes);
            if (clip.gainBreakpoints && !clip.gainBreakpoints->empty()) {
                std::vector<CPRAutomationPoint> envelope;
                for (const QRBBreakpoint& point : *clip.gainBreakpoints)
                    envelope.push_back({.seconds = static_cast<double>(point.position) / rate, .value = point.value});
                attributes.volumeEnvelope = std::move(envelope);
                spec.poolKey = envelopeKey(media.path, *clip.gainBreakpoints);
            }
            if (std::any_of(clip.fades.begin(), clip.fades.end(),
                            [](const QRBFade& fade) { return fade.direction == "crossfade"; }))
                result.notes.push_back("Clip '" + label + "' on '" + trackName +
                                       "': its crossfade is written as an overlap without the crossfade's curve");
            if (clip.alternatives && clip.alternatives->takes.size() > 1)
                result.notes.push_back("Clip '" + label + "' on '" + trackName + "': " +
                                       std::to_string(clip.alternatives->takes.size() - 1) +
                                       " take(s) besides the one that plays are not written (comp lanes are not "
                                       "written yet)");
            if (!CPRSessionSpecs::isDefault(attributes) || attributes.name)
                spec.attributes = std::move(attributes);
            placed[s].push_back(std::move(spec));
        }
    }

    if (plan.sequences.size() <= 1) {
        result.clips = placed.empty() ? std::vector<CPRClipSpec>{} : std::move(placed.front());
        return result;
    }
    for (std::size_t s = 0; s < plan.sequences.size(); ++s)
        result.versions.push_back(
            {.name = plan.sequences[s].name, .isActive = s == plan.active, .clips = std::move(placed[s])});
    return result;
}

}  // namespace QRBToSteinbergAudioAdapter
