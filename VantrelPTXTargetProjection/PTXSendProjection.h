#pragma once

#include "VantrelCore/Model/QRBSend.h"
#include "VantrelCore/Model/QRBSurroundPan.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include <optional>
#include <string>
#include <vector>

// Sends and surround panners as the writer's records: gains in tenths of a
// decibel within -144.0 ... +12.0 dB, mutes 0 or 1, a balance send's one pan
// lane split into a left and a right lane. An absent lane stays absent and an
// empty one empty.

// Each point's gain as tenths of a decibel (+inf 120, -inf and not-a-number -1440).
PTXAutomationLane projectDecibelLane(const std::optional<std::vector<QRBBreakpoint>>& lane);

// Copies an integer lane point by point.
PTXAutomationLane copyLane(const std::optional<std::vector<QRBIntegerPoint>>& lane);

// The panner's lanes; the raw source values are restored where the document
// clamped them, when the source panned into the target format.
PTXSurroundPanSpec projectPTXSurroundPanSpec(const QRBSurroundPan& panner, const std::optional<std::string>& targetFormat);

// The send, its panner projected without a target format.
PTXSendSpec projectPTXSendSpec(const QRBSend& send);

// The left and right lanes of a balance pan lane: 2v - 100 and 100 on the right
// half, -100 and 2v + 100 on the left half.
std::pair<std::vector<PTXAutomationPoint>, std::vector<PTXAutomationPoint>> splitBalanceLane(
    const std::vector<QRBIntegerPoint>& pan);
