#pragma once

#include "VantrelCore/Model/QRBBus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One conventional sub-path of a multichannel format. Channel numbers count
// from 1 in the parent format's own channel order.
struct QRBSubPathDefinition {
    std::string name;
    std::string format;
    std::vector<std::int64_t> channelNumbers;
    std::vector<std::int64_t> heightChannelNumbers;
    friend bool operator==(const QRBSubPathDefinition&, const QRBSubPathDefinition&) = default;
};

// The conventional division of multichannel buses and Control Room paths into
// sub-paths ("Mono", "Stereo", "LCR", "Quad", ...). Format texts match exactly:
// "mono", "stereo" and anything not in the table are unknown.
namespace QRBConventionalSubPathPolicy {

// Returns the sub-paths of the format with 0-based channel positions and
// isRouted false; an unknown format gives none.
std::vector<QRBSubPath> conventionalSubPaths(std::string_view format);

// Returns the channel numbers 1...count of a known format, or nothing.
std::optional<std::vector<std::int64_t>> channelNumbers(std::string_view format);

// Returns the sub-path definitions of the format in their conventional order;
// empty for a format without any.
std::vector<QRBSubPathDefinition> subPathDefinitions(std::string_view format);

}  // namespace QRBConventionalSubPathPolicy
