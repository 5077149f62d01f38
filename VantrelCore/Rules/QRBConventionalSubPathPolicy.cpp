/*
 * Lists, for each multichannel format, which of its channels make up the narrower layouts inside
 * it, and turns those lists into sub-paths. The definitions count channels from 1;
 * conventionalSubPaths checks them against the format's channel count and shifts them to start at
 * 0. The order in which definitions are added is the order of the result. A format needs both a
 * channel count of at least three and an entry in the table here, otherwise it gets no sub-paths.
 */
#include "VantrelCore/Rules/QRBConventionalSubPathPolicy.h"

#include "VantrelCore/Model/QRBChannelFormats.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace QRBConventionalSubPathPolicy {
namespace {

// Only the multichannel formats are divided; mono and stereo have no sub-paths.
std::optional<std::int64_t> channelCount(std::string_view format) {
    const auto count = QRBChannelFormats::channelCount(format);
    if (!count || *count < 3) {
        return std::nullopt;
    }
    return count;
}

bool isOneOf(std::string_view format, std::initializer_list<std::string_view> formats) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Leaving out the last argument gives a definition without height channels.
QRBSubPathDefinition def(std::string name, std::string format, std::vector<std::int64_t> channels,
                         std::vector<std::int64_t> heightChannels = {}) {
    return {std::move(name), std::move(format), std::move(channels), std::move(heightChannels)};
}

// The layouts shared by every bed of a family: Mono is the centre (or the
// left of a quad), Stereo the outer front pair, Quad the fronts plus the
// surrounds, which move back by two channels in each wider bed.
std::vector<QRBSubPathDefinition> frontDefinitions(std::int64_t monoChannel) {
    // Only the value 1 selects the quad form; any other value gives the form with Mono on channel
    // 2 and Stereo on 1 and 3.
    if (monoChannel == 1) {
        return {def("Mono", "mono", {1}), def("Stereo", "stereo", {1, 2})};
    }
    return {def("Mono", "mono", {2}), def("Stereo", "stereo", {1, 3})};
}

}  // namespace

std::optional<std::vector<std::int64_t>> channelNumbers(std::string_view format) {
    // The count alone decides, so a format with three or more channels gets its numbers even when
    // it has no sub-path definitions.
    const auto count = channelCount(format);
    if (!count) {
        return std::nullopt;
    }
    std::vector<std::int64_t> numbers;
    for (std::int64_t n = 1; n <= *count; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

std::vector<QRBSubPathDefinition> subPathDefinitions(std::string_view format) {
    if (format == "3.0") {
        return frontDefinitions(2);
    }
    if (format == "4.0") {
        return frontDefinitions(1);
    }
    // This format leaves before the shared front layouts are added, so its one sub-path covers the
    // first eight channels and it has no Mono, Stereo or LCR.
    if (format == "7.1.2") {
        return {def("CR.7.1", "7.1", {1, 2, 3, 4, 5, 6, 7, 8})};
    }

    // All formats handled below start with Mono, Stereo and LCR, in this order.
    auto defs = frontDefinitions(2);
    defs.push_back(def("LCR", "3.0", {1, 2, 3}));
    if (isOneOf(format, {"5.0", "5.0.2", "5.0.4"})) {
        defs.push_back(def("Quad", "4.0", {1, 3, 4, 5}));
        return defs;
    }
    if (isOneOf(format, {"5.1", "5.1.2", "5.1.4"})) {
        defs.push_back(def("Quad", "4.0", {1, 3, 4, 5}));
        defs.push_back(def("5.0", "5.0", {1, 2, 3, 4, 5}));
        return defs;
    }
    if (isOneOf(format, {"7.0", "7.0.2", "7.0.4", "7.0.6"})) {
        // The surround pair sits at 6 and 7 here, against 4 and 5 in the 5.x formats and 8 and 9
        // in the 9.x formats.
        defs.push_back(def("Quad", "4.0", {1, 3, 6, 7}));
        defs.push_back(def("5.0", "5.0", {1, 2, 3, 6, 7}));
        return defs;
    }
    if (isOneOf(format, {"7.1", "7.1.4", "7.1.6"})) {
        defs.push_back(def("Quad", "4.0", {1, 3, 6, 7}));
        defs.push_back(def("5.0", "5.0", {1, 2, 3, 6, 7}));
        defs.push_back(def("5.1", "5.1", {1, 2, 3, 6, 7, 8}));
        // A 7.1 bus is its own 7.1 sub-path, so only the height beds list it.
        if (format != "7.1") {
            defs.push_back(def("7.1", "7.1", {1, 2, 3, 4, 5, 6, 7, 8}));
        }
        return defs;
    }
    if (isOneOf(format, {"9.0.4", "9.0.6"})) {
        defs.push_back(def("Quad", "4.0", {1, 3, 8, 9}));
        defs.push_back(def("5.0", "5.0", {1, 2, 3, 8, 9}));
        // A 7.0 inside this wider bed skips channels 4 and 5, so its numbers are not a plain 1 to
        // 7.
        defs.push_back(def("7.0", "7.0", {1, 2, 3, 6, 7, 8, 9}));
        return defs;
    }
    if (isOneOf(format, {"9.1.4", "9.1.6"})) {
        defs.push_back(def("Quad", "4.0", {1, 3, 8, 9}));
        defs.push_back(def("5.0", "5.0", {1, 2, 3, 8, 9}));
        defs.push_back(def("5.1", "5.1", {1, 2, 3, 8, 9, 10}));
        defs.push_back(def("7.1", "7.1", {1, 2, 3, 6, 7, 8, 9, 10}));
        // The height pair is kept apart from the bed channels. The bed ends at channel 10, so 13
        // and 14 are the third and fourth channels after it.
        defs.push_back(def("7.1.2", "7.1.2", {1, 2, 3, 6, 7, 8, 9, 10}, {13, 14}));
        return defs;
    }
    // A format missing from the table ends here, and the front layouts gathered above are thrown
    // away.
    return {};
}

std::vector<QRBSubPath> conventionalSubPaths(std::string_view format) {
    const auto count = channelCount(format);
    if (!count) {
        return {};
    }
    // Turns {1, 3} into {0, 2}. One number outside 1 to the format's count voids the whole list,
    // so no sub-path comes out with a channel missing.
    const auto toPositions = [&](const std::vector<std::int64_t>& numbers)
        -> std::optional<std::vector<std::int64_t>> {
        std::vector<std::int64_t> positions;
        for (const auto number : numbers) {
            if (number < 1 || number > *count) {
                return std::nullopt;
            }
            positions.push_back(number - 1);
        }
        return positions;
    };

    std::vector<QRBSubPath> subPaths;
    for (const auto& definition : subPathDefinitions(format)) {
        auto channels = toPositions(definition.channelNumbers);
        auto heightChannels = toPositions(definition.heightChannelNumbers);
        // Either list failing drops this definition only; the others still come through. An empty
        // height list converts to an empty list and is no failure.
        if (!channels || !heightChannels) {
            continue;
        }
        subPaths.push_back({.name = definition.name,
                            .format = definition.format,
                            .channels = std::move(*channels),
                            .heightChannels = std::move(*heightChannels),
                            .isRouted = false});
    }
    return subPaths;
}

}  // namespace QRBConventionalSubPathPolicy
