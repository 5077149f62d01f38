#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"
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

}  // namespace RPPSurroundPannerState
