#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"

#include <cstdint>
#include <optional>
#include <string>

// One media file of the session's pool as the writer reads it, once the media
// are in place (copied, merged, converted, probed): clips name it by `id` in
// their sourcePoolID, or by its path.
struct PTXPoolFileSpec {
    std::optional<std::string> id;
    std::string path;
    // The name given to the file, when one was: a missing file's stand-in header
    // takes its lengths by it.
    std::optional<std::string> name;
    std::string displayName;  // the given name (even empty), else the last component of the path
    bool isVideo = false;
    std::optional<std::int64_t> durationFrames;  // video frames
    std::optional<std::int64_t> durationSamples;
    std::optional<std::int64_t> channelsHint;
    // The header the media pipeline probed, if it did; read again where the file
    // is one this job created or the header names another file.
    std::optional<AudioFileInfo> audioInfo;
    friend bool operator==(const PTXPoolFileSpec&, const PTXPoolFileSpec&) = default;
};
