/*
 * Turns a session description into the two tables a session's media pool needs: audio files with
 * their headers and folder runs, and video files with the regions cut from them. The audio path
 * measures how far clips reach into each source, groups files by folder, probes or estimates each
 * header, then derives lengths and folder counts from the finished list. The video path settles a
 * frame count per file first, because the regions refer to files by their position in that list.
 * Disk access goes through the callers' callbacks, and the results are built locally and returned.
 */
#include "VantrelPTXWrite/Session/PTXPoolPreparation.h"

#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <algorithm>

namespace {

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares whole path components, so /a/b holds /a/b/c.wav but not /a/bc/c.wav. A path equal to
// the folder itself is not inside it, since no component is left over. The comparison is purely
// lexical and resolves no symbolic links.
bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto f = file.lexically_normal();
    const auto d = folder.lexically_normal();
    auto fi = f.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
        if (di->empty()) continue;  // a trailing separator
        if (fi == f.end() || *fi != *di) return false;
    }
    return fi != f.end();
}

void recordClipExtents(const std::vector<PTXClipSpec>& clips, PTXSessionBuilder::LargestPerBaseName& extents) {
    // The extent is the source sample where the clip stops reading: a source-in of 100 with a
    // timeline span of 1000 to 1500 gives 600.
    for (const auto& clip : clips)
        PTXSessionBuilder::recordLargestPerBaseName(extents, lastComponent(clip.sourceFile), clip.sourceIn + (clip.end - clip.start));
}

}  // namespace

namespace PTXPoolPreparation {

bool mediaLinkDebugOn() {
    const char* value = std::getenv("LORNIVAX_DEBUG_LINK");
    return value != nullptr && std::string_view(value) == "1";
}

bool mayModify(const PTXPoolFileSpec& file, const std::set<std::filesystem::path>& createdFiles,
               const std::vector<std::filesystem::path>& targetFolders) {
    const auto path = std::filesystem::path(file.path).lexically_normal();
    // The set lookup is exact, so `createdFiles` must hold paths in the same normalized form; a
    // file spelled otherwise counts as not modifiable.
    if (!createdFiles.contains(path)) return false;
    return std::any_of(targetFolders.begin(), targetFolders.end(), [&](const auto& folder) { return isInside(path, folder); });
}

AudioPool prepareAudio(const PTXSessionSpec& spec, const Media& media,
                       const std::set<std::filesystem::path>& createdFiles,
                       const std::vector<std::filesystem::path>& targetFolders) {
    AudioPool pool;
    std::vector<const PTXPoolFileSpec*> files;
    for (const auto& f : spec.poolFiles)
        if (!f.isVideo) files.push_back(&f);
    if (files.empty()) return pool;
    // The extents must be complete before the file loop below, because placeholder headers are
    // worked out from them.
    for (const auto& track : spec.tracks) {
        recordClipExtents(track.clips, pool.clipExtents);
        for (const auto& playlist : track.playlists) recordClipExtents(playlist.clips, pool.clipExtents);
    }
    // Files of one folder are kept together, folders in order of first appearance.
    std::vector<std::string> folderOrder;
    for (const auto* f : files) {
        const auto folder = PTXSessionBuilder::poolFolderPath(*f);
        if (std::find(folderOrder.begin(), folderOrder.end(), folder) == folderOrder.end()) folderOrder.push_back(folder);
    }
    // The stable sort keeps the description's order within a folder: A/1, B/1, A/2 becomes A/1,
    // A/2, B/1. The folder runs counted at the end rely on each folder being contiguous.
    if (folderOrder.size() >= 2)
        std::stable_sort(files.begin(), files.end(), [&](const auto* a, const auto* b) {
            const auto rank = [&](const PTXPoolFileSpec* f) {
                return std::find(folderOrder.begin(), folderOrder.end(), PTXSessionBuilder::poolFolderPath(*f)) -
                       folderOrder.begin();
            };
            return rank(a) < rank(b);
        });
    // Runs parallel to `pool.descriptors`: both grow together, so a file that is left out shifts
    // neither.
    std::vector<std::string> folderOfDescriptor;
    for (const auto* f : files) {
        const bool modifiable = mayModify(*f, createdFiles, targetFolders);
        std::optional<AudioFileInfo> info;
        if (media.exists(f->path)) {
            // A header already in the description spares a probe, but only for a file that will
            // not be modified and whose recorded name still matches the path. A modifiable file is
            // probed from disk.
            if (!modifiable && f->audioInfo && f->audioInfo->fileName == lastComponent(f->path))
                info = f->audioInfo;
            else
                info = media.probe(f->path);
            if (info && !modifiable) {
                // A referenced file's own identifiers stay with the file.
                info->bextData.reset();
                info->umid.reset();
            }
            if (!info && (f->durationSamples || media.isAudio(f->path)))
                info = PTXSessionBuilder::placeholderAudioInfo(*f, pool.clipExtents, spec);
            if (!info) {
                pool.notes.push_back("The pool file " + f->path +
                                     " is neither readable audio nor of a known length; it is left out of the session's pool.");
                continue;
            }
        } else {
            info = PTXSessionBuilder::placeholderAudioInfo(*f, pool.clipExtents, spec);
        }
        // Taken before the push, so it is the new descriptor's own position. With a repeated id,
        // `emplace` keeps the first file's index.
        const auto index = static_cast<std::int64_t>(pool.descriptors.size());
        pool.descriptors.push_back({.info = *info, .displayName = f->displayName, .mayModify = modifiable});
        if (f->id) pool.poolIndexByID.emplace(*f->id, index);
        folderOfDescriptor.push_back(PTXSessionBuilder::poolFolderPath(*f));
    }
    for (std::size_t i = 0; i < pool.descriptors.size(); ++i) {
        const auto& d = pool.descriptors[i];
        // Unlike the id map, a repeated base name keeps the last file's length.
        pool.poolDurationByBaseName[PTXSessionBuilder::baseName(d.displayName)] = d.info.frameCount;
        if (d.info.channels >= 2)
            pool.expansions.push_back({static_cast<std::int64_t>(i), d.displayName, d.info.channels});
        // A new run starts where the folder changes, so folders X, X, Y give counts 2 and 1. The
        // test for index 0 also guarantees that `folders.back()` exists below.
        if (i == 0 || folderOfDescriptor[i] != folderOfDescriptor[i - 1]) {
            const std::filesystem::path folder(folderOfDescriptor[i]);
            pool.folders.push_back({folder.filename().string(), folder.parent_path().generic_string(), 0});
        }
        ++pool.folders.back().count;
    }
    return pool;
}

namespace {

// Bounds file lengths, clip durations and source-ins; timeline starts have the larger limit below.
constexpr std::int64_t kFrameLimit = 16'777'215;
constexpr std::int64_t kStartLimit = 4'294'967'295;

// Cuts at the first dot, not the last: "reel.v2.mov" gives "reel".
std::string stem(const std::string& name) {
    const auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The pointers refer to the caller's vector and hold only while it is unchanged.
std::vector<const PTXClipSpec*> videoClips(const std::vector<PTXClipSpec>& clips) {
    std::vector<const PTXClipSpec*> out;
    for (const auto& c : clips) out.push_back(&c);
    return out;
}

// Frames of a sample count at the session's rate, half a frame up, truncated;
// nothing when the result is not finite, negative or above the limit.
std::optional<std::int64_t> frames(double fps, std::int64_t samples, std::int64_t rate, std::int64_t limit) {
    // At 25 fps and 48000 Hz, 2880 samples are 1.5 frames, which becomes 2. A negative count of up
    // to half a frame still gives 0.
    const double value = 0.5 + fps * static_cast<double>(samples) / static_cast<double>(rate);
    // The range is checked before the cast because converting a double that does not fit the
    // integer type is undefined. The extra 1 lets fractions just above the limit through to the
    // exact test below.
    if (!std::isfinite(value) || value < 0 || value > static_cast<double>(limit) + 1) return std::nullopt;
    const auto truncated = static_cast<std::int64_t>(value);
    if (truncated > limit) return std::nullopt;
    return truncated;
}

}  // namespace

VideoPool prepareVideo(const PTXSessionSpec& spec, const std::function<std::int64_t(const std::string&)>& movieFrames) {
    VideoPool pool;
    const double fps = PTXSessionBuilder::videoFramesPerSecond(spec.frameRate);
    // Keeps the divisions below from dividing by zero.
    const std::int64_t rate = spec.sampleRate > 0 ? spec.sampleRate : 1;
    std::map<std::string, std::int64_t> clipFrames;
    for (const auto& track : spec.tracks) {
        if (track.type != "video") continue;
        auto all = videoClips(track.clips);
        for (const auto& p : track.playlists)
            for (const auto* c : videoClips(p.clips)) all.push_back(c);
        for (const auto* c : all) {
            const auto end = std::max<std::int64_t>(0, c->sourceIn + c->end - c->start);
            // Rounds up so that a partly used frame counts: at 25 fps and 48000 Hz, an end at
            // sample 48001 needs 26 frames.
            const auto f = static_cast<std::int64_t>(std::ceil(fps * static_cast<double>(end) / static_cast<double>(rate)));
            auto& slot = clipFrames[PTXSessionBuilder::baseName(lastComponent(c->sourceFile))];
            slot = std::max(slot, f);
        }
    }
    for (const auto& file : spec.poolFiles) {
        if (!file.isVideo) continue;
        const auto name = file.displayName;
        // The description's non-zero count wins, then the movie header, then the furthest frame
        // any clip reaches. A file with none of these is left out, and clips that match no
        // recorded file get no region.
        std::int64_t count = file.durationFrames && *file.durationFrames != 0 ? *file.durationFrames : movieFrames(file.path);
        if (count == 0) {
            const auto it = clipFrames.find(PTXSessionBuilder::baseName(name));
            if (it == clipFrames.end()) continue;
            count = it->second;
        }
        if (count < 1) continue;
        if (count > kFrameLimit)
            throw PTXSessionBuilderFailure::frameLimit("Video Pool", "source duration", count, kFrameLimit);
        pool.framesByName.emplace_back(name, count);
    }
    for (const auto& track : spec.tracks) {
        if (track.type != "video") continue;
        const auto walk = [&](const std::vector<PTXClipSpec>& clips, const std::string& playlistKey) {
            for (std::size_t i = 0; i < clips.size(); ++i) {
                const auto& c = clips[i];
                const auto fileName = lastComponent(c.sourceFile);
                const auto clipStem = stem(fileName);
                std::optional<std::size_t> match;
                for (std::size_t k = 0; k < pool.framesByName.size() && !match; ++k)
                    if (stem(pool.framesByName[k].first) == clipStem || pool.framesByName[k].first == fileName) match = k;
                if (!match) continue;
                std::int64_t duration = 0;
                // The difference has no valid value after an overflow, so the error reports the
                // clip's end instead.
                if (__builtin_sub_overflow(c.end, c.start, &duration))
                    throw PTXSessionBuilderFailure::frameLimit(track.name, "clip duration", c.end, kFrameLimit);
                const auto length = frames(fps, duration, rate, kFrameLimit);
                if (!length)
                    throw PTXSessionBuilderFailure::frameLimit(track.name, "clip duration", duration, kFrameLimit);
                const auto sourceIn = frames(fps, c.sourceIn, rate, kFrameLimit);
                if (!sourceIn)
                    throw PTXSessionBuilderFailure::frameLimit(track.name, "source-in", c.sourceIn, kFrameLimit);
                // Only the range matters here; the region stores no timeline start. These checks
                // also run for clips that end up without a region.
                if (!frames(fps, c.start, rate, kStartLimit))
                    throw PTXSessionBuilderFailure::frameLimit(track.name, "timeline start", c.start, kStartLimit);
                std::string name;
                // A named clip gets a region even when it covers the whole file.
                if (c.name) {
                    name = *c.name;
                } else if (*sourceIn == 0 && *length == pool.framesByName[*match].second) {
                    continue;  // the whole file: no region
                } else {
                    char number[24];
                    // The number counts regions across all tracks, named ones included: with two
                    // already stored, a clip of "scene.mov" becomes "scene-03".
                    std::snprintf(number, sizeof number, "%02zu", pool.regions.size() + 1);
                    name = clipStem + "-" + number;
                }
                // The last part is the clip's position in its own list, counting skipped clips, so
                // the first clip of track V1 has the key "V1|-|0".
                pool.regionIndexByKey[track.name + "|" + playlistKey + "|" + std::to_string(i)] =
                    static_cast<std::int64_t>(pool.regions.size());
                pool.regions.push_back({name, *length, *sourceIn, true, static_cast<std::int64_t>(*match)});
            }
        };
        walk(track.clips, "-");
        for (std::size_t p = 0; p < track.playlists.size(); ++p) walk(track.playlists[p].clips, std::to_string(p));
    }
    return pool;
}

}  // namespace PTXPoolPreparation
