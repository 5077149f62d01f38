#pragma once

#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The description of every audio clip, channel by channel, that the clip
// pipeline places: clip operations grouped by source file and source channel.
namespace PTXClipOperations {

struct ClipOperation {
    std::string name;
    std::int64_t sourceIn = 0;
    std::optional<std::int64_t> syncOffset;
    std::int64_t duration = 0;     // end - start
    std::int64_t timelinePos = 0;  // start + sync offset
    std::int64_t poolDuration = 0;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> color;
    bool muted = false;
    std::optional<std::int64_t> tickPos;
    bool forceWrapper = false;
    std::optional<PTXClipGain> clipGain;  // only with forceWrapper
    friend bool operator==(const ClipOperation&, const ClipOperation&) = default;
};

struct ClipGroupOperation {
    std::string originalClipName;
    std::string trackName;  // the playlist the clips belong to
    std::int64_t channelIndex = 0;
    std::vector<ClipOperation> derivatives;
    std::int64_t sourceChannelIndex = 0;
    std::optional<std::int64_t> sourceFileIndex;  // the pool index, when the group names a pool file
    friend bool operator==(const ClipGroupOperation&, const ClipGroupOperation&) = default;
};

// The name of a clip's region before its channel suffix: a name the track repeats
// takes its running number there ("Take-02", counted in `running`), a clip without
// a name takes its file's ("Kick-01").
std::string derivativeBaseName(const PTXClipSpec& clip, bool repeated, std::map<std::string, std::int64_t>& running);

// Returns the group operations of every audio track's main clips and alternate
// playlists. `poolDurations` (lengths by media base name) is raised by every
// clip's source end; `channelCounts` holds the sources' channel counts by name.
// Throws PTXExpandError "audio clip source pool identity" (main clips) or
// "playlist clip source pool identity" when a pool id has no pool index.
std::vector<ClipGroupOperation> collect(const PTXSessionSpec& spec, const std::map<std::string, std::int64_t>& channelCounts,
                                        const std::map<std::string, std::int64_t>& poolIndexByID,
                                        std::map<std::string, std::int64_t>& poolDurations);

}  // namespace PTXClipOperations
