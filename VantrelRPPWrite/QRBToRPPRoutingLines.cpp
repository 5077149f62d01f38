#include "VantrelRPPWrite/QRBToRPPRoutingLines.h"

#include "VantrelCore/Model/QRBChannelFormats.h"

#include <algorithm>
#include <array>
#include <utility>

namespace QRBToRPPRoutingProjection {
namespace {

constexpr std::int64_t kSingleChannel = 1024;  // added to a channel number: that channel alone
constexpr std::int64_t kWidthUnit = 512;       // width × 512: a range of that many channels

bool consecutive(std::span<const std::int64_t> channels) {
    for (std::size_t i = 1; i < channels.size(); ++i) {
        if (channels[i] != channels[i - 1] + 1) return false;
    }
    return true;
}

RPPLineValues hardwareOut(std::int64_t outputCode, std::int64_t mode, double gain, std::int64_t muted,
                          std::int64_t sourceCode) {
    return {"HWOUT", outputCode, mode, gain, 0.0, muted, 0, sourceCode, "-1:U", -1};
}

}  // namespace

RPPLineValues hardwareOutLine(const QRBOutputEdge& edge) {
    const std::int64_t outputCode = edge.destinationStart + (edge.destinationWidth == 2 ? 0 : kSingleChannel);
    const std::int64_t mode = edge.preFX ? 1 : (edge.preFader ? 3 : 0);
    std::int64_t sourceCode = 0;
    if (edge.sourceWidth == 0) {
        sourceCode = -1;
    } else if (edge.sourceWidth == 1) {
        sourceCode = kSingleChannel + edge.sourceStart;
    } else if (edge.sourceWidth == 2) {
        sourceCode = edge.sourceStart;
    } else {
        sourceCode = edge.sourceWidth * kWidthUnit + edge.sourceStart;
    }
    return {"HWOUT", outputCode, mode, edge.gain, edge.pan, edge.muted ? 1 : 0, edge.polarityInverted ? 1 : 0,
            sourceCode, "-1:U", -1};
}

std::vector<RPPLineValues> hardwareOutLines(std::span<const std::int64_t> channels, double gain, std::int64_t mode,
                                            std::int64_t muted) {
    const auto n = static_cast<std::int64_t>(channels.size());
    if (n == 0) return {};
    if (n == 1) return {hardwareOut(channels[0] - 1 + kSingleChannel, mode, gain, muted, kSingleChannel)};
    if (consecutive(channels)) {
        if (n == 2) return {hardwareOut(channels[0] - 1, mode, gain, muted, 0)};
        return {hardwareOut(channels[0] - 1 + kSingleChannel, mode, gain, muted, n * kWidthUnit)};
    }
    std::vector<RPPLineValues> lines;
    for (std::int64_t i = 0; i < n; ++i) {
        lines.push_back(hardwareOut(channels[static_cast<std::size_t>(i)] - 1 + kSingleChannel, mode, gain, muted,
                                    kSingleChannel + i));
    }
    return lines;
}

std::optional<RPPLineValues> masterHWOutLine(std::span<const std::int64_t> channels) {
    if (channels.empty()) return std::nullopt;
    const auto n = static_cast<std::int64_t>(channels.size());
    const std::int64_t first = channels.front();
    const std::int64_t outputCode = n == 1 ? first - 1 + kSingleChannel : first - 1;
    const std::int64_t widthCode = n == 1 ? kSingleChannel : (n == 2 ? 0 : n * kWidthUnit);
    // REAPER writes the master's hardware output without the pan-law token its
    // track outputs carry: eight values after the keyword.
    return RPPLineValues{"MASTERHWOUT", outputCode, 0, 1.0, 0.0, 0, 0, widthCode, -1};
}

std::vector<RPPLineValues> masterHWOutLines(std::span<const std::int64_t> channels) {
    if (consecutive(channels)) {
        if (auto line = masterHWOutLine(channels)) return {std::move(*line)};
        return {};
    }
    std::vector<RPPLineValues> lines;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        lines.push_back({"MASTERHWOUT", channels[i] - 1 + kSingleChannel, 0, 1.0, 0.0, 0, 0,
                         kSingleChannel + static_cast<std::int64_t>(i), -1});
    }
    return lines;
}

std::int64_t formatChannelCount(std::string_view format) {
    // Mono and stereo need no width here, and REAPER's routing keeps "3.0" and
    // "5.0" on the even widths of their LFE siblings; every other format has
    // its own channel count.
    if (format == "mono" || format == "stereo") return 0;
    if (format == "3.0") return 4;
    if (format == "5.0") return 6;
    return QRBChannelFormats::channelCount(format).value_or(0);
}

std::int64_t auxReceiveChannelWidthCode(std::string_view format) {
    if (format == "mono") return kSingleChannel;
    if (format == "5.0" || format == "5.1") return 6 * kWidthUnit;
    if (format == "7.1") return 8 * kWidthUnit;
    if (format == "7.1.2") return 10 * kWidthUnit;
    return 0;
}

RPPLineValues auxReceiveLine(const AuxReceive& receive) {
    std::int64_t sourceCode = auxReceiveChannelWidthCode(receive.sourceFormat);
    if (!receive.keepSourceWidth && sourceCode > kSingleChannel) {
        if (receive.destinationChannelCount < 2) {
            sourceCode = 0;
        } else {
            const std::int64_t sourceWidth = (sourceCode / kWidthUnit) / 2 * 2;
            const std::int64_t destinationWidth = receive.destinationChannelCount / 2 * 2;
            const std::int64_t width = std::min(sourceWidth, destinationWidth);
            sourceCode = width == 2 ? 0 : width * kWidthUnit;
        }
    }
    const std::string& destinationFormat = receive.destinationFormat.value_or(receive.sourceFormat);
    const std::int64_t destinationCode =
        receive.destinationChannelOffset + (destinationFormat == "mono" ? kSingleChannel : 0);
    // REAPER's own layout: pan law "-1:U" (the project's), no MIDI, automation
    // mode -1 and an empty name.
    return {"AUXRECV", receive.sourceTrackIndex, receive.mode, receive.volume, receive.pan, receive.mute, 0, 0,
            sourceCode, destinationCode, "-1:U", 0, -1, ""};
}

}  // namespace QRBToRPPRoutingProjection
