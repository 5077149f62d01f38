#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// One channel format of the document (`QRBTrack.format`, `QRBBus.format`,
// `QRBSubPath.format`) and the number of channels it has.
struct QRBChannelFormat {
    std::string_view name;  // "mono", "stereo", "5.1", "7.1.2", ...
    std::int64_t channelCount = 0;
};

// The one table of channel formats that readers, writers and the shared rules
// count channels by. Names match exactly: "Stereo" is not "stereo". A format
// "a.b.c" has a bed channels, b LFE channels and c height channels.
namespace QRBChannelFormats {

// The 22 formats every target can carry, in the writers' order: the classic
// beds, then the immersive layouts.
inline constexpr std::array<QRBChannelFormat, 22> kAll{{
    {"mono", 1},   {"stereo", 2},  {"3.0", 3},    {"4.0", 4},    {"5.0", 5},    {"5.1", 6},
    {"7.0", 7},    {"7.1", 8},     {"5.0.2", 7},  {"5.1.2", 8},  {"5.0.4", 9},  {"5.1.4", 10},
    {"7.0.2", 9},  {"7.1.2", 10},  {"7.0.4", 11}, {"7.1.4", 12}, {"7.0.6", 13}, {"7.1.6", 14},
    {"9.0.4", 13}, {"9.1.4", 14},  {"9.0.6", 15}, {"9.1.6", 16},
}};

// Returns the channel count of the format, or nothing for a text not in the table.
constexpr std::optional<std::int64_t> channelCount(std::string_view format) {
    for (const QRBChannelFormat& entry : kAll) {
        if (entry.name == format) return entry.channelCount;
    }
    return std::nullopt;
}

// Returns the channel count of the format; a text not in the table (the empty
// text included) counts as one channel, as the writers count a track they
// cannot place.
constexpr std::int64_t channelCountOrOne(std::string_view format) {
    return channelCount(format).value_or(1);
}

// True when the format is in the table.
constexpr bool isKnown(std::string_view format) {
    return channelCount(format).has_value();
}

// Returns the first of `candidates` (names from the table) that has at least
// `count` channels, or nothing when none is that wide.
constexpr std::optional<std::string_view> narrowestHolding(std::int64_t count,
                                                           std::span<const std::string_view> candidates) {
    for (const std::string_view candidate : candidates) {
        if (channelCountOrOne(candidate) >= count) return candidate;
    }
    return std::nullopt;
}

// Returns the first of `candidates` (names from the table) that has exactly
// `count` channels, or nothing.
constexpr std::optional<std::string_view> withChannelCount(std::int64_t count,
                                                           std::span<const std::string_view> candidates) {
    for (const std::string_view candidate : candidates) {
        if (channelCount(candidate) == count) return candidate;
    }
    return std::nullopt;
}

}  // namespace QRBChannelFormats
