#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A span of a video file placed on the timeline. Every position and length is
// carried twice, in video frames and in samples; nothing checks that they agree.
struct QRBVideoClip {
    std::string trackName;
    std::string sourceFile;  // as the source project names it
    std::optional<std::string> sourcePoolID;  // id of the pool file, when linked to one
    std::int64_t timelineStartFrames = 0;
    std::int64_t timelineStartSamples = 0;
    std::int64_t sourceInFrames = 0;
    std::int64_t sourceInSamples = 0;
    std::int64_t durationFrames = 0;
    std::int64_t durationSamples = 0;
    std::optional<std::string> playlistName;  // the playlist or alternative, when the source has several
    std::optional<std::string> absolutePath;  // set by the media path overrides
    friend bool operator==(const QRBVideoClip&, const QRBVideoClip&) = default;
};
