/*
 * Turns a send and its surround panner into the writer's automation lanes. projectPTXSendSpec
 * handles a send: its volume goes through projectDecibelLane, its integer pan lanes through
 * copyLane or splitBalanceLane, and its panner through projectPTXSurroundPanSpec. That method
 * walks kLaneRules and lets projectSurroundLane choose, lane by lane, between the document's
 * values and the raw source values. Nothing is kept between calls; the rule table is constant, and
 * the results are new vectors that share no storage with the input.
 */
#include "VantrelPTXTargetProjection/PTXSendProjection.h"

#include "VantrelPTXTargetProjection/detail/PTXProjectionNumbers.h"

#include <algorithm>

namespace {

using Side = QRBSurroundSourceOwner::Side;

// Ties a source lane to its target field through pointers to members, so one loop can serve the
// whole table. side and ownerIndex locate the raw lane in the panner's source state; low is the
// lower bound used when a raw value is compared with the document's.
struct LaneRule {
    QRBSurroundPan::IntegerLane QRBSurroundPan::* lane;
    PTXAutomationLane PTXSurroundPanSpec::* field;
    Side side;
    std::int64_t ownerIndex;
    std::int64_t low;
};

// The percentage lanes: owner side and lane index of the source panner, and the
// low end of the range (the high end is always 100).
const LaneRule kLaneRules[] = {
    {&QRBSurroundPan::frontPan, &PTXSurroundPanSpec::frontPan, Side::left, 0, -100},
    {&QRBSurroundPan::rearPan, &PTXSurroundPanSpec::rearPan, Side::left, 1, -100},
    {&QRBSurroundPan::frontRear, &PTXSurroundPanSpec::frontRear, Side::left, 2, -100},
    {&QRBSurroundPan::divergenceFront, &PTXSurroundPanSpec::divergenceFront, Side::left, 3, 0},
    {&QRBSurroundPan::divergenceRear, &PTXSurroundPanSpec::divergenceRear, Side::left, 4, 0},
    {&QRBSurroundPan::divergenceFR, &PTXSurroundPanSpec::divergenceFR, Side::left, 5, 0},
    {&QRBSurroundPan::centerPercent, &PTXSurroundPanSpec::centerPercent, Side::left, 6, 0},
    {&QRBSurroundPan::frontPanR, &PTXSurroundPanSpec::frontPanR, Side::right, 0, -100},
    {&QRBSurroundPan::rearPanR, &PTXSurroundPanSpec::rearPanR, Side::right, 1, -100},
    {&QRBSurroundPan::frontRearR, &PTXSurroundPanSpec::frontRearR, Side::right, 2, -100},
    {&QRBSurroundPan::divergenceFrontR, &PTXSurroundPanSpec::divergenceFrontR, Side::right, 3, 0},
    {&QRBSurroundPan::divergenceRearR, &PTXSurroundPanSpec::divergenceRearR, Side::right, 4, 0},
    {&QRBSurroundPan::divergenceFRR, &PTXSurroundPanSpec::divergenceFRR, Side::right, 5, 0},
    {&QRBSurroundPan::centerPercentR, &PTXSurroundPanSpec::centerPercentR, Side::right, 6, 0},
    {&QRBSurroundPan::sidePercent, &PTXSurroundPanSpec::sidePercent, Side::left, 7, 0},
    {&QRBSurroundPan::sidePercentR, &PTXSurroundPanSpec::sidePercentR, Side::right, 7, 0},
    {&QRBSurroundPan::size, &PTXSurroundPanSpec::size, Side::left, 9, 0},
    {&QRBSurroundPan::sizeR, &PTXSurroundPanSpec::sizeR, Side::right, 9, 0},
    {&QRBSurroundPan::heightL, &PTXSurroundPanSpec::heightL, Side::left, 8, 0},
    {&QRBSurroundPan::heightR, &PTXSurroundPanSpec::heightR, Side::right, 8, 0},
};

// The source panner's raw lane for the rule, when restoration applies.
const QRBSurroundSourceLane* ownerLane(const QRBSurroundPan& panner, const std::optional<std::string>& targetFormat,
                                       const LaneRule& rule) {
    // Raw values count only for the format they were panned into. Without a target format, as for
    // sends, the result is null and the caller falls back to the document's lane.
    if (!panner.sourceState || !targetFormat || panner.sourceState->destinationFormat != *targetFormat)
        return nullptr;
    const auto& owners = panner.sourceState->owners;
    const auto owner = std::find_if(owners.begin(), owners.end(),
                                    [&](const QRBSurroundSourceOwner& o) { return o.side == rule.side; });
    if (owner == owners.end())
        return nullptr;
    const auto lane = std::find_if(owner->lanes.begin(), owner->lanes.end(),
                                   [&](const QRBSurroundSourceLane& l) { return l.index == rule.ownerIndex; });
    return lane == owner->lanes.end() ? nullptr : &*lane;
}

PTXAutomationLane projectSurroundLane(const QRBSurroundPan& panner, const std::optional<std::string>& targetFormat,
                                      const LaneRule& rule) {
    const auto& lane = panner.*(rule.lane);
    const QRBSurroundSourceLane* owner = lane ? ownerLane(panner, targetFormat, rule) : nullptr;
    // A different number of points means the document's lane no longer mirrors the raw one, so the
    // document wins. The check also keeps the index into owner->points within bounds below.
    if (!owner || owner->points.size() != lane->size())
        return copyLane(lane);
    // The raw lane is used only if clamping it reproduces the document's lane point by point. With
    // low = -100, a raw 130 clamps to 100: a document value of 100 at the same position passes,
    // and 130 is written. A document value of 90 there makes the whole lane a plain copy, never a
    // mix of both sources.
    for (std::size_t i = 0; i < lane->size(); ++i) {
        const auto& raw = owner->points[i];
        if ((*lane)[i].position != raw.position || (*lane)[i].value != std::clamp<std::int64_t>(raw.value, rule.low, 100))
            return copyLane(lane);
    }
    // Restored points take auxiliary 0, while copyLane carries the document point's extra along.
    std::vector<PTXAutomationPoint> restored;
    for (const auto& raw : owner->points)
        restored.push_back({.position = raw.position, .value = raw.value, .auxiliary = 0});
    return restored;
}

}  // namespace

PTXAutomationLane projectDecibelLane(const std::optional<std::vector<QRBBreakpoint>>& lane) {
    if (!lane)
        return std::nullopt;
    std::vector<PTXAutomationPoint> points;
    for (const QRBBreakpoint& point : *lane)
        points.push_back({.position = point.position,
                          .value = PTXProjectionNumbers::gainTenths(point.value),
                          .auxiliary = point.extra});
    return points;
}

PTXAutomationLane copyLane(const std::optional<std::vector<QRBIntegerPoint>>& lane) {
    if (!lane)
        return std::nullopt;
    std::vector<PTXAutomationPoint> points;
    for (const QRBIntegerPoint& point : *lane)
        points.push_back({.position = point.position, .value = point.value, .auxiliary = point.extra});
    return points;
}

std::pair<std::vector<PTXAutomationPoint>, std::vector<PTXAutomationPoint>> splitBalanceLane(
    const std::vector<QRBIntegerPoint>& pan) {
    std::vector<PTXAutomationPoint> left;
    std::vector<PTXAutomationPoint> right;
    for (const QRBIntegerPoint& point : pan) {
        // Worked values: v = 0 gives left -100 and right 100, the full spread; v = 50 gives 0 and
        // 100; v = -50 gives -100 and 0; v = 100 puts both lanes at 100. Input within -100 ... 100
        // stays in that range, as nothing is clamped here. Both lanes get a point at each source
        // position, so they stay equal in length.
        const std::int64_t v = point.value;
        left.push_back({.position = point.position, .value = v >= 0 ? 2 * v - 100 : -100, .auxiliary = point.extra});
        right.push_back({.position = point.position, .value = v > 0 ? 100 : 2 * v + 100, .auxiliary = point.extra});
    }
    return {std::move(left), std::move(right)};
}

PTXSurroundPanSpec projectPTXSurroundPanSpec(const QRBSurroundPan& panner,
                                             const std::optional<std::string>& targetFormat) {
    PTXSurroundPanSpec spec;
    for (const LaneRule& rule : kLaneRules)
        spec.*(rule.field) = projectSurroundLane(panner, targetFormat, rule);
    // The LFE lanes hold gains, not percentages, so they bypass the rule table and its restoration
    // of raw values.
    spec.lfe = projectDecibelLane(panner.lfe);
    spec.lfeR = projectDecibelLane(panner.lfeR);
    return spec;
}

PTXSendSpec projectPTXSendSpec(const QRBSend& send) {
    PTXSendSpec spec{.bus = send.bus, .preFader = send.preFader, .active = send.active, .muted = send.muted};
    // A mute lane takes precedence over the static flag, even when it is empty. With the flag
    // alone, a single point of value 1 at position 0 keeps the send muted from the start; with
    // neither, the lane stays absent.
    if (send.mute) {
        std::vector<PTXAutomationPoint> points;
        for (const QRBSwitchPoint& point : *send.mute)
            points.push_back({.position = point.position, .value = point.on ? 1 : 0, .auxiliary = 0});
        spec.muteAutomation = std::move(points);
    } else if (send.muted) {
        spec.muteAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = 1, .auxiliary = 0}};
    }
    spec.volumeAutomation = projectDecibelLane(send.volume);
    // Splitting applies only when the balance is held in the one pan lane. If a right lane exists
    // as well, the two are already separate and are copied as they stand; splitting would
    // overwrite panRAutomation.
    if (send.panBalance && !send.panR && send.pan) {
        auto [left, right] = splitBalanceLane(*send.pan);
        spec.panAutomation = std::move(left);
        spec.panRAutomation = std::move(right);
    } else {
        spec.panAutomation = copyLane(send.pan);
        spec.panRAutomation = copyLane(send.panR);
    }
    // No target format is passed, so ownerLane finds nothing and the panner's lanes are written
    // with the document's values.
    if (send.surround)
        spec.surroundPan = projectPTXSurroundPanSpec(*send.surround, std::nullopt);
    return spec;
}
