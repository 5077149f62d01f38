/*
 * Carries the video part of a session specification into the session bytes, in steps that install
 * hangs into the session writers. The lane step writes the playlist ordinals of the plan and then
 * binds the plan to the video registry; the pool step writes the file and region descriptors; the
 * clip step turns clips into registry rows. The clip step needs the pool that the pool step leaves
 * behind, because its region numbers follow the order of files and regions in that pool. Files and
 * clips that cannot be placed are left out with a note and do not stop the build.
 */
#include "VantrelPTXWrite/Video/PTXVideoSessionWriter.h"

#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXSessionSettings.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace {

// Accepts both kinds of slash, so a path written on another platform is split as well.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the first dot, not the last: "reel.v2.mov" becomes "reel". A name without a dot is
// returned whole.
std::string beforeFirstDot(const std::string& name) { return name.substr(0, name.find('.')); }

// The frames per second the video is measured in; a frame rate outside the
// table counts as the film rate, and the answer says so.
double framesPerSecond(const PTXSessionSpec& spec, std::vector<std::string>& notes) {
    if (const auto fps = PTXSessionBuilder::framesPerSecond(spec.frameRate)) return *fps;
    notes.push_back("The session frame rate \"" + spec.frameRate +
                    "\" is not one Pro Tools sessions take: the video files and clips are measured at 24 frames per second.");
    return PTXVideoWriter::kDefaultFramesPerSecond;
}

// The folder holding the first recorded video file and that folder's parent;
// the session folder and "Video Files" for a file without a path.
std::pair<std::string, std::string> videoFolder(const PTXSessionSpec& spec, const PTXPoolPreparation::VideoPool& pool,
                                                const std::string& sessionFolder) {
    for (const auto& file : spec.poolFiles) {
        if (!file.isVideo) continue;
        // A file that did not make it into the pool must not decide the folder.
        if (std::none_of(pool.framesByName.begin(), pool.framesByName.end(),
                         [&](const auto& f) { return f.first == file.displayName; }))
            continue;
        // The search ends at the first recorded file even when it has no path; later files are not
        // asked.
        if (file.path.empty()) break;
        const auto folder = std::filesystem::path(file.path).parent_path();
        const auto name = folder.filename().string();
        // The name is empty when the file has no folder of its own, as with "/a.mov" or a bare
        // "a.mov". For "/Show/Reels/a.mov" it is "Reels".
        return {PTXSessionBuilder::videoRootFolder(file, sessionFolder), name.empty() ? "Video Files" : name};
    }
    return {sessionFolder, "Video Files"};
}

}  // namespace

namespace PTXVideoSessionWriter {

// Nothing is read until the returned function is called. Passing another function to install
// replaces the disk access.
MovieFrames diskMovies() {
    return [](const std::string& path, const std::string& frameRate) {
        return PTXVideoWriter::probeMovieDuration(path, frameRate);
    };
}

MovieFrameSize diskFrameSizes() {
    return [](const std::string& path) { return PTXVideoWriter::probeMovieFrameSize(path); };
}

PTXPoolPreparation::VideoPool writePool(const PTXVideoPoolStep& state, const TemplatePack& pack, const MovieFrames& movies,
                                        PTXRandomSource& random, const MovieFrameSize& frameSize) {
    const auto& spec = state.spec;
    // Without a video file in the specification the session stays untouched, and an unknown frame
    // rate is not noted either.
    if (std::none_of(spec.poolFiles.begin(), spec.poolFiles.end(), [](const auto& f) { return f.isVideo; })) return {};
    const auto fps = framesPerSecond(spec, state.notes);
    auto pool = PTXPoolPreparation::prepareVideo(spec, [&](const std::string& path) {
        // A movie whose length cannot be read counts as 0 frames.
        return movies(path, spec.frameRate).value_or(0);
    });
    for (const auto& file : spec.poolFiles) {
        if (!file.isVideo) continue;
        const auto name = file.displayName;
        if (std::none_of(pool.framesByName.begin(), pool.framesByName.end(), [&](const auto& f) { return f.first == name; }))
            state.notes.push_back("The video file '" + name +
                                  "' is left out of the session: its length is not given, its movie header does not "
                                  "give it and no video clip plays it.");
    }
    // The notes about left-out files have been added by now, but no descriptors are written for an
    // empty pool.
    if (pool.framesByName.empty()) return pool;
    std::vector<PTXVideoWriter::VideoFile> files;
    // The order of the pool is kept, because the regions below name their file by its position in
    // this list.
    for (const auto& [name, frames] : pool.framesByName) {
        PTXVideoWriter::VideoFile file{.name = name, .frames = frames};
        for (const auto& poolFile : spec.poolFiles)
            if (frameSize && poolFile.isVideo && poolFile.displayName == name && !poolFile.path.empty()) {
                file.frameSize = frameSize(poolFile.path);
                break;
            }
        files.push_back(std::move(file));
    }
    std::vector<PTXVideoWriter::VideoRegionSpec> regions;
    for (const auto& r : pool.regions)
        regions.push_back({.name = r.name, .lengthFrames = r.lengthFrames, .offsetFrames = r.sourceInFrames,
                           .isClipRegion = true, .fileIndex = r.fileIndex});
    const auto [parent, folder] = videoFolder(spec, pool, state.sessionFolder);
    for (auto& note : PTXVideoWriter::writeVideoFileDescriptors(state.session, files, parent, folder, regions,
                                                                PTXVideoWriter::videoTemplates(pack), fps,
                                                                PTXVideoWriter::RegionLayout::compact, random))
        state.notes.push_back(std::move(note));
    return pool;
}

std::vector<PTXVideoWriter::VideoRegistryEntry> clipRecords(const PTXSessionSpec& spec, const PTXLayoutPlan& plan,
                                                            const PTXPoolPreparation::VideoPool& pool,
                                                            std::vector<std::string>& notes) {
    // Adds no note about an unknown frame rate, since writePool has already reported it for a
    // session with video files.
    const auto fps = PTXVideoWriter::framesPerSecondOrDefault(spec.frameRate);
    // Avoids a division by zero when the sample rate is not set.
    const double rate = spec.sampleRate > 0 ? static_cast<double>(spec.sampleRate) : 1.0;
    std::map<std::string, std::int64_t> fileIndex;
    for (std::size_t i = 0; i < pool.framesByName.size(); ++i) {
        const auto& name = pool.framesByName[i].first;
        fileIndex.emplace(name, static_cast<std::int64_t>(i));
        // The name without its endings serves as a second key, and emplace keeps the first entry.
        // With "a.mov" and "a.mp4" in the pool, "a" stands for file 0, while the full name "a.mp4"
        // still finds file 1.
        if (name.find('.') != std::string::npos) fileIndex.emplace(beforeFirstDot(name), static_cast<std::int64_t>(i));
    }
    // The whole-file regions come first in the region owner, one per file.
    const auto wholeFileRegions = static_cast<std::int64_t>(pool.framesByName.size());
    // Sorted by ordinal, because the result carries no ordinals: an entry's place in the list
    // becomes its row in the registry. The ordinals must therefore run from 0 without gaps to
    // match those that writeLanes stores.
    std::map<std::int64_t, PTXVideoWriter::VideoRegistryEntry> byOrdinal;
    for (const auto& row : plan.videoRows) {
        const auto& track = spec.tracks.at(static_cast<std::size_t>(row.trackIndex));
        // Builds the clip references of one playlist. The key is "-" for the main playlist and the
        // zero-based number for a further one, so clip 2 on the main playlist of track "V" is
        // looked up as "V|-|2".
        const auto records = [&](const std::vector<PTXClipSpec>& clips, const std::string& playlistKey) {
            std::vector<PTXVideoWriter::VideoClipRef> out;
            for (std::size_t i = 0; i < clips.size(); ++i) {
                const auto& clip = clips[i];
                std::optional<std::int64_t> region;
                // A region made for this very clip wins over the whole file. It is numbered behind
                // the whole-file regions: with 2 files, clip region 0 becomes region 2. Failing
                // that, the clip plays the whole-file region found by full file name, then by the
                // name before the first dot.
                if (const auto key = pool.regionIndexByKey.find(track.name + "|" + playlistKey + "|" + std::to_string(i));
                    key != pool.regionIndexByKey.end())
                    region = wholeFileRegions + key->second;
                else if (const auto file = fileIndex.find(lastComponent(clip.sourceFile)); file != fileIndex.end())
                    region = file->second;
                else if (const auto stem = fileIndex.find(beforeFirstDot(lastComponent(clip.sourceFile))); stem != fileIndex.end())
                    region = stem->second;
                if (!region) {
                    notes.push_back("The video clip at sample " + std::to_string(clip.start) + " on '" + track.name +
                                    "' is left out: its file '" + clip.sourceFile + "' is not in the session's video pool.");
                    // The index still advances past a left-out clip, so the keys of the clips
                    // after it stay right.
                    continue;
                }
                // Adding 0.5 before the cast rounds to the nearest frame. At 48,000 samples and 24
                // frames per second, sample 73,000 is frame 36.5 and becomes 37.
                const auto position = static_cast<std::int64_t>(static_cast<double>(clip.start) * fps / rate + 0.5);
                out.push_back({.regionIndex = *region, .position = position, .color = clip.color});
            }
            return out;
        };
        byOrdinal[row.mainPlaylistOrdinal] = {track.name, records(track.clips, "-")};
        // Stops at the shorter list, so a playlist without a planned ordinal gets no row.
        for (std::size_t p = 0; p < track.playlists.size() && p < row.extraPlaylistOrdinals.size(); ++p)
            byOrdinal[row.extraPlaylistOrdinals[p]] = {track.playlists[p].name, records(track.playlists[p].clips, std::to_string(p))};
    }
    std::vector<PTXVideoWriter::VideoRegistryEntry> entries;
    for (auto& [ordinal, entry] : byOrdinal) entries.push_back(std::move(entry));
    return entries;
}

void writeLanes(const PTXVideoLaneStep& state, PTXRandomSource& random) {
    std::vector<PTXVideoWriter::VideoPlaylistJob> jobs;
    for (const auto& row : state.plan.videoRows) {
        PTXVideoWriter::VideoPlaylistJob job{.videoIndex = row.videoIndex, .ordinal = row.mainPlaylistOrdinal};
        // Names and ordinals are paired by position; whatever one list has beyond the other is
        // ignored.
        for (std::size_t i = 0; i < row.playlistNames.size() && i < row.extraPlaylistOrdinals.size(); ++i)
            job.lanes.emplace_back(row.playlistNames[i], row.extraPlaylistOrdinals[i]);
        jobs.push_back(std::move(job));
    }
    PTXVideoWriter::writeVideoPlaylists(state.session, jobs, random);
    // Has to follow the lane list, whose change in size can move the blocks behind it.
    PTXLayoutPlans::bindVideoRegistry(state.plan, state.session);
}

void writeClips(const PTXClipsOfPlanStep& state, const PTXPoolPreparation::VideoPool& pool) {
    // A plan without video rows leaves the registry in the session as it is.
    if (state.plan.videoRows.empty()) return;
    const auto entries = clipRecords(state.spec, state.plan, pool, state.notes);
    PTXVideoWriter::writeVideoRegistry(state.session, entries, state.plan.videoRegistryOwner);
}

void install(PTXSessionWriters& writers, const TemplatePack& pack, MovieFrames movies, MovieFrameSize frameSize) {
    // Shared by the pool and clip steps, and kept alive by both. The pool step has to run first;
    // until then the pool is empty and clips find no region.
    auto pool = std::make_shared<PTXPoolPreparation::VideoPool>();
    writers.videoLanes = [](const PTXVideoLaneStep& state, PTXRandomSource& random) { writeLanes(state, random); };
    // The template pack is captured by reference, so it must outlive the installed writers. The
    // two probing functions are moved in and belong to the step.
    writers.videoPool = [pool, &pack, movies = std::move(movies), frameSize = std::move(frameSize)](
                            const PTXVideoPoolStep& state, PTXRandomSource& random) {
        *pool = writePool(state, pack, movies, random, frameSize);
    };
    writers.videoClips = [pool](const PTXClipsOfPlanStep& state, PTXRandomSource&) { writeClips(state, *pool); };
}

}  // namespace PTXVideoSessionWriter
