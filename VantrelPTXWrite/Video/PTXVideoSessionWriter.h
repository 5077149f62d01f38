#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Session/PTXPoolPreparation.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The session builder's video steps: the video pool (files with their lengths,
// the regions clips cut from them) and the clips of the video playlists.
namespace PTXVideoSessionWriter {

// A movie's length in frames at the session's frame rate, or nothing when its
// header does not give it.
using MovieFrames = std::function<std::optional<std::int64_t>(const std::string& path, const std::string& frameRate)>;

// The movie duration probe on the disk.
MovieFrames diskMovies();

// A movie's frame width and height, or nothing when its header does not give them.
using MovieFrameSize = std::function<std::optional<std::pair<std::int64_t, std::int64_t>>(const std::string& path)>;

// The movie frame size probe on the disk.
MovieFrameSize diskFrameSizes();

// Writes the video files of the build's session description and their regions
// into the session, and returns what the clip step needs (frame counts, regions
// and their keys). A file whose length is neither given, nor in its header, nor
// implied by a clip is left out with a note. Throws BuildFailure (sessionBuilder)
// (frameLimit) for lengths and positions outside the frame range, BuildFailure (video)
// as the video writer does.
// Each file's frame size comes from `frameSize` when it gives one.
PTXPoolPreparation::VideoPool writePool(const PTXVideoPoolStep& state, const TemplatePack& pack, const MovieFrames& movies,
                                        PTXRandomSource& random, const MovieFrameSize& frameSize = {});

// The clips of every video track and further playlist, one entry per video
// registry row in the order of the plan's ordinals (the tracks, then their
// further playlists). A clip whose file is not in the video pool is left out
// with a note.
std::vector<PTXVideoWriter::VideoRegistryEntry> clipRecords(const PTXSessionSpec& spec, const PTXLayoutPlan& plan,
                                                            const PTXPoolPreparation::VideoPool& pool,
                                                            std::vector<std::string>& notes);

// Writes the lane list for the plan's video rows (when any track has a further
// playlist) and binds the plan to the session's video registry.
void writeLanes(const PTXVideoLaneStep& state, PTXRandomSource& random);

// Writes the video registry: the clips of every video playlist.
void writeClips(const PTXClipsOfPlanStep& state, const PTXPoolPreparation::VideoPool& pool);

// Installs the three video steps in the build's writers: writeLanes, writePool
// (with the pack's video templates and the given probes) and writeClips, which
// plays the regions writePool made.
void install(PTXSessionWriters& writers, const TemplatePack& pack, MovieFrames movies, MovieFrameSize frameSize = {});

}  // namespace PTXVideoSessionWriter
