/*
 * Holds a table of channel positions per surround or immersive format and derives a bus's
 * sub-paths from it. defaultSubPaths looks the format up through channelLayout, then offers folds
 * from mono upwards to makeSubPath, which refuses one that reaches past the channel count.
 * conventionalSubPaths bypasses the table and takes its list from the shared policy. The table is
 * built once, on first use, and then only read.
 */
#include "VantrelCore/Rules/QRBConventionalSubPathPolicy.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include <array>

namespace {

struct LayoutRow {
    std::string_view format;
    PTXChannelLayout layout;
};

constexpr std::optional<std::int64_t> kNone = std::nullopt;

// Any other text falls through to the 7.1 layout, so a new bed family needs its own branch. In the
// 7.x beds the sides take 3 and 4 and push the surrounds to 5 and 6, while the LFE stays last.
PTXChannelLayout bedOf(std::string_view family) {
    if (family == "5.0") return {.bed = 5, .left = 0, .center = 1, .right = 2, .surroundLeft = 3, .surroundRight = 4};
    if (family == "5.1")
        return {.bed = 6, .left = 0, .center = 1, .right = 2, .surroundLeft = 3, .surroundRight = 4, .lfe = 5};
    if (family == "7.0")
        return {.bed = 7, .left = 0, .center = 1, .right = 2, .sideLeft = 3, .sideRight = 4, .surroundLeft = 5,
                .surroundRight = 6};
    return {.bed = 8, .left = 0, .center = 1, .right = 2, .sideLeft = 3, .sideRight = 4, .surroundLeft = 5,
            .surroundRight = 6, .lfe = 7};
}

PTXChannelLayout withGroups(std::string_view family, std::int64_t group2, std::int64_t group3) {
    auto layout = bedOf(family);
    layout.group2 = group2;
    layout.group3 = group3;
    return layout;
}

const std::vector<LayoutRow>& layoutTable() {
    static const std::vector<LayoutRow> table = {
        {"3.0", {.bed = 3, .left = 0, .center = 1, .right = 2}},
        {"4.0", {.bed = 4, .left = 0, .center = kNone, .right = 1, .surroundLeft = 2, .surroundRight = 3}},
        {"5.0", bedOf("5.0")},
        {"5.1", bedOf("5.1")},
        {"7.0", bedOf("7.0")},
        {"7.1", bedOf("7.1")},
        {"5.0.2", withGroups("5.0", 0, 2)},
        {"5.1.2", withGroups("5.1", 0, 2)},
        {"5.0.4", withGroups("5.0", 4, 0)},
        {"5.1.4", withGroups("5.1", 4, 0)},
        {"7.0.2", withGroups("7.0", 2, 0)},
        {"7.1.2", withGroups("7.1", 2, 0)},
        {"7.0.4", withGroups("7.0", 2, 2)},
        {"7.1.4", withGroups("7.1", 2, 2)},
        {"7.0.6", withGroups("7.0", 2, 4)},
        {"7.1.6", withGroups("7.1", 2, 4)},
        {"9.0.4", withGroups("7.0", 2, 4)},
        {"9.1.4", withGroups("7.1", 2, 4)},
        {"9.0.6", withGroups("7.0", 2, 6)},
        {"9.1.6", withGroups("7.1", 2, 6)},
    };
    return table;
}

}  // namespace

namespace PTXBusSubPathPresets {

std::optional<PTXChannelLayout> channelLayout(std::string_view format) {
    for (const auto& row : layoutTable())
        if (row.format == format) return row.layout;
    return std::nullopt;
}

std::optional<PTXSubPathSpec> makeSubPath(std::string name, std::string format, std::vector<std::int64_t> channels,
                                      std::int64_t channelCount) {
    for (const auto c : channels)
        if (c >= channelCount) return std::nullopt;
    return PTXSubPathSpec{.name = std::move(name), .format = std::move(format), .channels = std::move(channels)};
}

std::vector<PTXSubPathSpec> defaultSubPaths(std::string_view format) {
    const auto layout = channelLayout(format);
    if (!layout) return {};
    const auto& l = *layout;
    const std::int64_t n = l.bed + l.group2 + l.group3;
    std::vector<PTXSubPathSpec> result;
    int k = 1;
    // The number goes up only when a path is accepted, so a refused fold leaves no gap in the bus
    // names.
    const auto add = [&](std::string f, std::vector<std::int64_t> channels) {
        if (auto path = makeSubPath("Bus " + std::to_string(k), std::move(f), std::move(channels), n)) {
            result.push_back(std::move(*path));
            ++k;
        }
    };
    // Without a centre, as in 4.0, mono falls back to the left channel: {0} there, {1} in 5.1.
    add("mono", {l.center ? *l.center : l.left});
    if (l.right && l.bed >= 2) add("stereo", {l.left, *l.right});
    if (!l.right) return result;
    if (l.center) add("3.0", {l.left, *l.center, *l.right});
    if (l.surroundLeft && l.surroundRight) {
        // In 7.x the surrounds are channels 5 and 6, not the sides, so 7.1 gives {0, 2, 5, 6}.
        add("4.0", {l.left, *l.right, *l.surroundLeft, *l.surroundRight});
        // The format 4.0 ends here: the larger folds dereference the centre, which must be
        // present.
        if (!l.center || !l.right) return result;
        add("5.0", {l.left, *l.center, *l.right, *l.surroundLeft, *l.surroundRight});
        if (l.lfe) add("5.1", {l.left, *l.center, *l.right, *l.surroundLeft, *l.surroundRight, *l.lfe});
    } else if (!l.center || !l.right) {
        return result;
    }
    if (l.surroundLeft && l.surroundRight && l.sideLeft && l.sideRight) {
        add("7.0", {l.left, *l.center, *l.right, *l.sideLeft, *l.sideRight, *l.surroundLeft, *l.surroundRight});
        if (l.lfe)
            add("7.1",
                {l.left, *l.center, *l.right, *l.sideLeft, *l.sideRight, *l.surroundLeft, *l.surroundRight, *l.lfe});
    }
    return result;
}

std::vector<PTXSubPathSpec> conventionalSubPaths(std::string_view format) {
    std::vector<PTXSubPathSpec> result;
    // Names, height channels and the routed flag come from the policy; no channel is checked
    // against a count here.
    for (auto& sub : QRBConventionalSubPathPolicy::conventionalSubPaths(format))
        result.push_back({.name = std::move(sub.name),
                          .format = std::move(sub.format),
                          .channels = std::move(sub.channels),
                          .heightChannels = std::move(sub.heightChannels),
                          .isRouted = sub.isRouted});
    return result;
}

}  // namespace PTXBusSubPathPresets
