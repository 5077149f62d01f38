#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPReadAdapter/RPPMediaFacts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The channel format of the QRB tracks made from one REAPER track, whether the
// track must be split by clip format, and the channel counts of its items.
namespace RPPToQRBTrackFormatProjection {

struct Diagnostic {
    bool isWarning = false;
    std::string category;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct TrackFormatResult {
    std::optional<std::int64_t> pannerChannelCount;
    std::string format;
    std::vector<std::string> formats;  // one per QRB track to make
    bool isSplit = false;
    std::vector<Diagnostic> diagnostics;
};

// Decides the track's format from its surround panner, its media, its receives
// or its NCHAN and pan mode, and splits a non-folder track with clips of several formats.
TrackFormatResult project(const RPPTrack& track, std::string_view uniqueName, RPPMediaFacts& media);

// The same, looking at the media files afresh.
TrackFormatResult project(const RPPTrack& track, std::string_view uniqueName,
                          const std::optional<std::string>& projectFolder);

// "mono", "stereo", "3.0" ... "9.1.6" for a channel count (0 or less: "stereo").
std::string formatNameForChannelCount(std::int64_t count);

// The format of a track's NCHAN and PANMODE.
std::string formatForTrackChannels(std::int64_t nchan, std::int64_t panMode);

// The clip width of an item: its file's channel count lowered to its channel-mode limit.
std::optional<std::int64_t> itemChannelCount(const RPPItem& item, RPPMediaFacts& media);
// The same for the item's file as the facts found it (`file` is the item's source file).
std::optional<std::int64_t> itemChannelCount(const RPPItem& item, RPPMediaFacts::File file, RPPMediaFacts& media);

// The channel count of the item's media file, when it exists and can be read.
std::optional<std::int64_t> mediaFileChannelCount(const RPPItem& item, RPPMediaFacts& media);
// The same for the item's file as the facts found it.
std::optional<std::int64_t> mediaFileChannelCount(RPPMediaFacts::File file, RPPMediaFacts& media);

// The highest source channel a channel mode reads, 0 for modes that read the whole source.
std::int64_t channelsNeededByChanMode(std::int64_t chanMode);

// The width a channel mode limits a clip to (one channel or one pair), if any.
std::optional<std::int64_t> chanModeChannelLimit(std::int64_t chanMode);

}  // namespace RPPToQRBTrackFormatProjection
