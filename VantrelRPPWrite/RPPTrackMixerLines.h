#pragma once

#include "VantrelRPPWrite/RPPElement.h"

#include "VantrelCore/Model/QRBTrackPanLaw.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The mixer lines of a track whose signal the surround panner plug-in pans
// instead of REAPER's own track panner: the track pan is centred and carries
// the pan-law gain, the track gets the channels the panner's output needs, and
// REAPER's own pan envelopes and pan-mode lines go.
namespace RPPTrackMixerLines {

// The REAPER track channel count that holds a format (even, "mono" 1); 2 for names outside the table.
std::int64_t rppChannelCountForFormat(std::string_view format);

// The channel count a track needs when the surround panner feeds that layout; 2 for
// layouts the panner does not feed ("mono", "stereo", "7.0", height layouts but "7.1.2").
std::int64_t surroundPannerChannelCount(std::string_view format);

// The pan-law gain of the track's VOLPAN line: 1 without a pan law, -1 for one
// that follows the project, 10^(depth/20) for a depth (1 when it is not finite).
double panLawGain(const std::optional<QRBTrackPanLaw>& panLaw);

struct MixerAdjustment {
    bool keepPanModeLines = false;    // keep "PANMODE" and "PANLAWFLAGS"
    std::int64_t channelCount = 2;    // what the panner's destination needs
    double panLawGain = 1.0;          // linear; -1 follows the project's pan law
    bool adjustChannelCounts = true;  // raise "NCHAN", set "MAINSEND_NCH"
};

// Rewrites the mixer lines of a built TRACK element in place. Returns one note
// per pan envelope it removes (the surround panner pans the track now).
std::vector<std::string> emitTrackMixerLines(RPPElement& track, const MixerAdjustment& adjustment);

}  // namespace RPPTrackMixerLines
