#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelCore/Model/QRBSurroundPan.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ReaSurroundPan instances of REAPER tracks as QRB surround panners, plug-in
// state blocks, and the master FX chain as master inserts.
namespace RPPToQRBSurround {

// Parameter envelopes of one plug-in, by parameter number.
using ParameterEnvelopes = std::map<std::int64_t, RPPEnvelope>;

struct ReaSurroundPanStaticState {
    struct InputParams {
        double firstValue = 0.0;
        double lfe = 0.0;         // linear send, 1 = 0 dB
        double x = 0.0;           // left/right, -1...1
        double y = 0.0;           // front/rear, -1...1
        double z = 0.0;           // height, -1...1
        double divergence = 0.0;  // 0...1; the source size on a 7.1.2 output
    };
    double centerLevel = 1.0;
    double sideLevel = 1.0;
    std::optional<double> panDepthDB;
    std::vector<InputParams> inputs;  // one or two, input 1 first
};

struct MasterInserts {
    std::vector<QRBInsert> inserts;
    std::optional<double> masterVolumeDB;
};

// True for a plug-in name holding "ReaSurroundPan", or "reasurround" in any letter case.
bool isReaSurroundPan(std::string_view pluginName);

// The base64 blocks of a plug-in state text, decoded; blocks that do not decode are dropped.
std::vector<std::vector<std::byte>> decodeStateBlocks(std::string_view stateText);

// The input channel count of the track's first ReaSurroundPan with a state, when 1 to 16.
std::optional<std::int64_t> pannerInputChannelCount(const RPPTrack& track);

// The speaker layout of the track's first ReaSurroundPan whose state names speakers.
std::optional<std::string> outputLayoutFormat(const RPPTrack& track);

// The fallback output format for a track channel count.
std::string formatForPannerChannelCount(std::int64_t nchan);

// The static settings held in a state, or nothing when the state is too short or has no "channel 1".
std::optional<ReaSurroundPanStaticState> parseStaticState(std::string_view stateText);

// Adds constant envelopes for static values that differ from neutral where the map has none.
void mergeStaticValues(ParameterEnvelopes& envelopes, const ReaSurroundPanStaticState& state, bool isStereo,
                       std::string_view outputFormat);

// The panner made from the envelopes, or nothing when none of its parameters has one.
std::optional<QRBSurroundPan> makeSurroundPan(const ParameterEnvelopes& envelopes, std::int64_t sampleRate,
                                              bool isStereo, std::string_view outputFormat);

// Turns divergence lanes into size lanes and back to match each panner's output bus format.
void harmonizeSurroundWithOutputs(std::vector<QRBTrack>& tracks, const std::vector<QRBBus>& buses);

// The master FX chain without ReaSurroundPan, and the master volume in dB unless unity.
MasterInserts projectMasterInserts(const RPPProject& project);

}  // namespace RPPToQRBSurround
