#pragma once

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Small fixed tables and value readers of the project model, shared with the writer.

struct CPRPanLaw {
    double decibels = -3.0;
    bool equalPower = false;
    friend bool operator==(const CPRPanLaw&, const CPRPanLaw&) = default;
};

struct CPRObjectHeader {
    std::int64_t bodyStart = 0;
    std::int64_t size = 0;
};

namespace CPRModelTables {

// The pan law of a stored code (1, 2, 4, 5, 6); none for any other code.
std::optional<CPRPanLaw> panLawFromCode(std::int64_t code);

// 1.001 for the NTSC-family frame-rate codes 4, 12, 13 and 15; 1.0 otherwise.
double frameRatePullFactor(std::int64_t code);

// A pan position from -50..50 widened to -100..100.
double widenPanValue(double x);

// FF FE A4 C8: the word after the channel type of a mixer channel record.
constexpr std::uint32_t channelDeviceTag() { return 0xFFFEA4C8u; }

// The header of the object at `at`: a class reference, or one or more inline class
// declarations, then the size. None when it is malformed or reaches past `limit`.
std::optional<CPRObjectHeader> readObjectHeader(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                std::int64_t at, std::int64_t limit);

// The colour value ("braF") of the track object [from, to), or none.
std::optional<std::int64_t> readColorIndex(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                           std::int64_t from, std::int64_t to);

// The surround panner's parameters by key ("x", "y", "lfe_level" ...); empty for a
// malformed block.
std::map<std::string, double> readPannerParameterBlock(std::span<const std::byte> blob);

// The format name of an exact list of speaker codes ("mono", "stereo", "5.1" ...), or "".
std::string speakerLayoutName(const std::vector<std::int64_t>& speakers);
// The same, falling back on the speaker count (1..6) for a list the table lacks.
std::string layoutName(const std::vector<std::int64_t>& speakers);

}  // namespace CPRModelTables
