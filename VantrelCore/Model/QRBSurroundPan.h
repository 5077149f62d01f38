#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One raw point of a source panner lane; not clamped.
struct QRBSurroundSourcePoint {
    std::int64_t position = 0;
    std::int64_t value = 0;
    friend bool operator==(const QRBSurroundSourcePoint&, const QRBSurroundSourcePoint&) = default;
};

// One raw parameter lane of a source panner (a Pro Tools panner has 14, indices 0...13).
struct QRBSurroundSourceLane {
    std::int64_t index = 0;
    std::vector<QRBSurroundSourcePoint> points;
    friend bool operator==(const QRBSurroundSourceLane&, const QRBSurroundSourceLane&) = default;
};

// The raw lanes of one panned channel side.
struct QRBSurroundSourceOwner {
    enum class Side { left, right };
    Side side = Side::left;
    std::vector<QRBSurroundSourceLane> lanes;
    friend bool operator==(const QRBSurroundSourceOwner&, const QRBSurroundSourceOwner&) = default;
};

// Returns "left" or "right".
std::string_view rawText(QRBSurroundSourceOwner::Side side);

// Returns the side whose raw text equals the text exactly (case-sensitive), or nothing.
std::optional<QRBSurroundSourceOwner::Side> surroundSideFromRawText(std::string_view text);

// The raw lanes of a source panner, kept where the document's ranges cannot
// hold them so that a writer of the same application can restore them.
struct QRBSurroundSourceState {
    std::string destinationFormat;  // "5.1", "7.1.2", ...
    std::vector<QRBSurroundSourceOwner> owners;
    friend bool operator==(const QRBSurroundSourceState&, const QRBSurroundSourceState&) = default;
};

// A surround panner. Every lane is optional: none means the source has no such
// lane, an empty list is a lane without points. Pan lanes (frontPan, rearPan,
// frontRear and their R forms) run -100...100; the other integer lanes are
// percentages 0...100; lfe lanes are decibels. With isStereo the R lanes hold
// the right channel and the others the left.
struct QRBSurroundPan {
    using IntegerLane = std::optional<std::vector<QRBIntegerPoint>>;
    using GainLane = std::optional<std::vector<QRBBreakpoint>>;

    std::optional<std::int64_t> sourceFXSlot;  // slot of the panner plug-in in a REAPER FX chain
    std::optional<QRBSurroundSourceState> sourceState;
    bool isStereo = false;
    std::optional<double> panDepthDB;
    IntegerLane frontPan;
    IntegerLane rearPan;
    IntegerLane frontRear;
    IntegerLane divergenceFront;
    IntegerLane divergenceRear;
    IntegerLane divergenceFR;
    IntegerLane centerPercent;
    GainLane lfe;
    IntegerLane frontPanR;
    IntegerLane rearPanR;
    IntegerLane frontRearR;
    IntegerLane divergenceFrontR;
    IntegerLane divergenceRearR;
    IntegerLane divergenceFRR;
    IntegerLane centerPercentR;
    GainLane lfeR;
    IntegerLane sidePercent;
    IntegerLane sidePercentR;
    IntegerLane size;
    IntegerLane sizeR;
    IntegerLane heightL;
    IntegerLane heightR;
    friend bool operator==(const QRBSurroundPan&, const QRBSurroundPan&) = default;
};
