#pragma once

#include "VantrelRPPWrite/RPPElement.h"

#include "VantrelCore/Model/QRBOutputEdge.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The values of REAPER's routing lines: hardware outputs of a track ("HWOUT")
// and of the master ("MASTERHWOUT"), and receives ("AUXRECV"). REAPER codes a
// channel range in one integer: 1024 + channel for one channel, the first
// channel alone for a pair, and width × 512 + first channel for wider ranges.
namespace QRBToRPPRoutingProjection {

using RPPLineValues = std::vector<RPPValue>;

// The HWOUT line of one output edge of a track.
RPPLineValues hardwareOutLine(const QRBOutputEdge& edge);

// HWOUT lines that drive 1-based hardware channels: one line for a single
// channel or a consecutive run, one line per channel otherwise; none for no channel.
std::vector<RPPLineValues> hardwareOutLines(std::span<const std::int64_t> channels, double gain, std::int64_t mode,
                                            std::int64_t muted);

// The MASTERHWOUT line for the master's 1-based hardware channels, none for no channel.
std::optional<RPPLineValues> masterHWOutLine(std::span<const std::int64_t> channels);

// The MASTERHWOUT lines for the master's hardware channels: the one line of
// masterHWOutLine when the channels run consecutively, else one line per channel,
// so that a scattered channel list (1, 2, 5, 6, 3, 4) keeps every channel on its output.
std::vector<RPPLineValues> masterHWOutLines(std::span<const std::int64_t> channels);

// The channel count REAPER routing gives a multichannel format; 0 for names it
// does not know ("mono" and "stereo" among them: callers handle those).
std::int64_t formatChannelCount(std::string_view format);

// The source-width code of a receive for a format: "mono" 1024, "5.0" and "5.1"
// 3072, "7.1" 4096, "7.1.2" 5120, anything else 0 (a pair).
std::int64_t auxReceiveChannelWidthCode(std::string_view format);

struct AuxReceive {
    std::int64_t sourceTrackIndex = 0;
    std::int64_t mode = 0;  // 0 post-fader, 1 pre-FX, 3 pre-fader
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t mute = 0;
    std::string sourceFormat{};
    std::int64_t destinationChannelCount = 2;
    bool keepSourceWidth = false;
    std::optional<std::string> destinationFormat{};  // the source format when none
    std::int64_t destinationChannelOffset = 0;
};

// The AUXRECV line of a receive: a source wider than the destination is
// narrowed to the destination's even channel count unless `keepSourceWidth`.
RPPLineValues auxReceiveLine(const AuxReceive& receive);

}  // namespace QRBToRPPRoutingProjection
