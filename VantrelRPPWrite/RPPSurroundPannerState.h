#pragma once

#include "VantrelRPPWrite/RPPAutomationEnvelopes.h"
#include "VantrelRPPWrite/RPPElement.h"

#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBSurroundPan.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// REAPER's surround panner plug-in (ReaSurroundPan) as the writer carries a
// document's surround panning: a ready plug-in state for the destination layout
// and one parameter envelope per automated panner value.
namespace RPPSurroundPannerState {

// The stored plug-in state for a destination layout, as base64 lines of at
// most 128 characters joined by line feeds: "7.1" and "7.1.2" have their own
// speaker sets, every other layout takes the six-speaker one; `monoSource`
// picks the one-input state. Generated once from the plug-in's state layout.
const std::string& surroundPannerStateTemplate(std::string_view layout, bool monoSource);

// True for the layouts with side speakers ("7.0", "7.1", "7.0.2", "7.1.2", ...).
bool isSideChannelLayout(std::string_view layout);

// Which of an input's two divergence lanes drives the panner's divergence:
// "7.1.2" prefers the size lane, every other layout the divergence lane, unless
// the preferred lane has at most one point and the other at least two.
struct DivergenceSource {
    std::span<const QRBIntegerPoint> points;
    bool isSize = false;
};
DivergenceSource pickDivergenceSource(std::string_view layout, std::span<const QRBIntegerPoint> size,
                                      std::span<const QRBIntegerPoint> divergence);

// The pan law the panner works with: its own depth, else the session's (-3 dB
// for equal power), else -3 dB.
double pannerPanLawDB(const QRBSurroundPan& pan, const std::optional<QRBSessionPanLaw>& sessionPanLaw);

struct PannerEnvelopeInput {
    const QRBSurroundPan& pan;
    std::int64_t sampleRate = 48000;
    bool monoSource = false;  // one input: the one-input state and no second-input envelopes
    std::string layout = "5.1";
    std::span<const RPPAutomationEnvelopes::Window> windows{};  // the track's item windows; may be empty
    double panLawDB = -3.0;
    std::int64_t positionOffset = 0;  // added to every point position
    std::string fxID{};               // a fresh identity in braces
    std::string trackName{};          // names the track in notes
};

struct PannerFXChain {
    RPPElementRef fxChain{};
    // Panner lanes and points the chain does not carry, and why.
    std::vector<std::string> notes{};
};

// The FXCHAIN with the panner plug-in for the layout, its pan law, and one
// PARMENV per automated panner value (front pan, front/rear, divergence,
// centre, side, height and LFE of each input), points clipped to the windows.
PannerFXChain emitSurroundPannerEnvelopes(const PannerEnvelopeInput& input);

// The panner's LFE parameter (0...1) for a level in decibels: 0 dB is 0.25,
// silence and levels of -144 dB or less are 0, at most 1.
double lfeParameterValue(double decibels);

}  // namespace RPPSurroundPannerState
