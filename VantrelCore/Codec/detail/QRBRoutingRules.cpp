/*
 * Checks decoded tracks, inserts and surround panners against rules on value ranges and on how
 * fields relate to each other. The checks read the model without changing it, and the first breach
 * leaves through fail as a rule violation carrying the JSON path of the offending value. Paths are
 * extended with the same keys and indices the document uses, so a fault found in the model still
 * points into the JSON text.
 */
#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelCore/Model/QRBSurroundPan.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Codec/detail/QRBValidatorRules.h"

#include "VantrelCore/Codec/detail/QRBSurroundPanDescription.h"

#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

namespace QRBSemanticValidator::detail {

// Always throws. Callers rely on this and put no return after a call, so a version that returned
// would let checks run on past a fault.
void fail(const QRBJSONPath& path, std::string_view message) {
    throw QRBSerialization::QRBError::ruleViolation(path.text(), message);
}

// An absent list and an empty one both pass. The path must already name the list, unlike in
// validatePointsInRange, which appends the name itself.
void validatePointsFiniteOrSilence(const std::optional<std::vector<QRBBreakpoint>>& points, const QRBJSONPath& path) {
    if (!points) {
        return;
    }
    for (std::size_t k = 0; k < points->size(); ++k) {
        const double value = (*points)[k].value;
        // Negative infinity is the silence value; NaN and positive infinity are not.
        if (std::isnan(value) || value == std::numeric_limits<double>::infinity()) {
            const QRBJSONPath pointPath = path / k;
            // Element 1 is the value's place in a point's JSON row, so a NaN in the third point is
            // reported under index 2, then 1.
            fail(pointPath / 1, "must be finite or the -inf silence sentinel");
        }
    }
}

void validatePointsInRange(const std::optional<std::vector<QRBIntegerPoint>>& points, std::string_view name,
                           std::int64_t lower, std::int64_t upper, const QRBJSONPath& path) {
    if (!points) {
        return;
    }
    for (std::size_t k = 0; k < points->size(); ++k) {
        const std::int64_t value = (*points)[k].value;
        // Both bounds are inclusive: with -100 and 100, a value of 100 passes and 101 fails.
        if (value < lower || value > upper) {
            // The path is built only once a point has failed, so lists that pass cost no path
            // work.
            const QRBJSONPath lanePath = path / name;
            const QRBJSONPath pointPath = lanePath / k;
            fail(pointPath / 1, "must be in " + std::to_string(lower) + "..." + std::to_string(upper));
        }
    }
}

void validatePanPoints(const std::optional<std::vector<QRBIntegerPoint>>& points, std::string_view name,
                       const QRBJSONPath& path) {
    validatePointsInRange(points, name, -100, 100, path);
}

void validateDeclaredChannels(const QRBInsert& insert, const QRBJSONPath& path) {
    // Compares presence, not numbers: both counts or neither. The fault is placed on the insert
    // itself because either member could be the odd one out.
    if (insert.declaredInputChannels.has_value() != insert.declaredOutputChannels.has_value()) {
        fail(path, "declared input and output channel counts must occur together");
    }
    if (insert.declaredInputChannels && (*insert.declaredInputChannels < 0 || *insert.declaredInputChannels > 255)) {
        fail(path / "declaredInputChannels", "must be in 0...255");
    }
    if (insert.declaredOutputChannels &&
        (*insert.declaredOutputChannels < 0 || *insert.declaredOutputChannels > 255)) {
        fail(path / "declaredOutputChannels", "must be in 0...255");
    }
}

// Each FX slot may have one owner. Insert slots are claimed first, then panners in list order, so
// a clash is reported on the panner. With inserts in slots 0 and 1 and two panners both naming
// slot 2, the second panner fails.
void validateFXSlotOwnership(const QRBTrack& track, const QRBJSONPath& path) {
    std::unordered_set<std::int64_t> owned;
    for (const QRBInsert& insert : track.inserts) {
        owned.insert(insert.slot);
    }
    const QRBJSONPath pannersPath = path / "surroundPan";
    for (std::size_t k = 0; k < track.surroundPan.size(); ++k) {
        const auto& slot = track.surroundPan[k].sourceFXSlot;
        // insert(...).second is false when the slot was already in the set. A panner without a
        // source slot claims nothing and cannot clash.
        if (slot && !owned.insert(*slot).second) {
            const QRBJSONPath pannerPath = pannersPath / k;
            fail(pannerPath / "sourceFXSlot",
                 "FX slot " + std::to_string(*slot) + " is already owned by another insert or panner");
        }
    }
}

namespace {

// 1 (mono) or an even channel count up to 2046.
bool isValidWidth(std::int64_t width) {
    // The lower bound of 2 matters because 0 and negative even numbers would also pass the
    // remainder test.
    return width == 1 || (width >= 2 && width <= 2046 && width % 2 == 0);
}

// Answers only yes or no; validateOutputEdges gives the same message whichever condition failed.
bool isValidOutputEdge(const QRBOutputEdge& edge) {
    if (edge.bus.empty()) {
        return false;
    }
    // The finite test is needed beside the comparison, since NaN < 0.0 is false and NaN would
    // otherwise be accepted. The pan test below has the same need.
    if (!std::isfinite(edge.gain) || edge.gain < 0.0) {
        return false;
    }
    if (!std::isfinite(edge.pan) || std::fabs(edge.pan) > 1.0) {
        return false;
    }
    if (edge.sourceStart < 0 || edge.sourceStart > 1023 || edge.destinationStart < 0 || edge.destinationStart > 1023) {
        return false;
    }
    if (!isValidWidth(edge.destinationWidth)) {
        return false;
    }
    // A source width of 0 from channel 0 takes the whole source.
    if (!isValidWidth(edge.sourceWidth) && !(edge.sourceWidth == 0 && edge.sourceStart == 0)) {
        return false;
    }
    // A tap before the inserts is necessarily before the fader too.
    return !(edge.preFX && !edge.preFader);
}

}  // namespace

// No main connection is acceptable, two are not. The count is settled before the edges are looked
// at singly, so a second main is reported on the list even when an edge is invalid too.
void validateOutputEdges(const QRBTrack& track, const QRBJSONPath& path) {
    const QRBJSONPath edgesPath = path / "outputEdges";
    std::size_t mains = 0;
    for (const QRBOutputEdge& edge : track.outputEdges) {
        mains += edge.isMain ? 1 : 0;
    }
    if (mains > 1) {
        fail(edgesPath, "at most one output connection may be main");
    }
    for (std::size_t k = 0; k < track.outputEdges.size(); ++k) {
        if (!isValidOutputEdge(track.outputEdges[k])) {
            fail(edgesPath / k, "invalid output connection state or channel range");
        }
    }
}

namespace {

// Requires panner.sourceState to hold a value, because it is dereferenced at once;
// validateSurroundSourceState makes sure of that.
void validateSourceState(const QRBSurroundPan& panner, const QRBJSONPath& path) {
    const QRBSurroundSourceState& state = *panner.sourceState;
    const QRBJSONPath statePath = path / "sourceState";
    if (state.destinationFormat.empty()) {
        fail(statePath / "destinationFormat", "must not be empty");
    }
    using Side = QRBSurroundSourceOwner::Side;
    const std::set<Side> applicable =
        panner.isStereo ? std::set<Side>{Side::left, Side::right} : std::set<Side>{Side::left};
    std::set<Side> sides;
    for (const auto& owner : state.owners) {
        sides.insert(owner.side);
    }
    const QRBJSONPath ownersPath = statePath / "owners";
    // Both comparisons are needed. Owners left, left, right reduce to the expected stereo set, and
    // only the count of 3 against 2 shows the duplicate.
    if (sides != applicable || state.owners.size() != applicable.size()) {
        fail(ownersPath, "must contain each applicable owner side exactly once");
    }
    for (std::size_t o = 0; o < state.owners.size(); ++o) {
        const auto& lanes = state.owners[o].lanes;
        const QRBJSONPath ownerPath = ownersPath / o;
        const QRBJSONPath lanesPath = ownerPath / "lanes";
        // Starts as the count test and stays true only while each lane's index equals its place;
        // the loop ends at the first mismatch.
        bool ordered = lanes.size() == 14;
        for (std::size_t l = 0; ordered && l < lanes.size(); ++l) {
            ordered = lanes[l].index == static_cast<std::int64_t>(l);
        }
        if (!ordered) {
            fail(lanesPath, "must contain ordered lane indices 0...13");
        }
        // From here a lane's place in the array is also its index, so l in the path identifies the
        // lane either way.
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            for (std::size_t p = 0; p < lanes[l].points.size(); ++p) {
                const auto& point = lanes[l].points[p];
                const bool positionFits = point.position >= 0 && point.position <= 4294967295LL;
                const bool valueFits = point.value >= -32768 && point.value <= 32767;
                if (!positionFits || !valueFits) {
                    const QRBJSONPath lanePath = lanesPath / l;
                    const QRBJSONPath pointsPath = lanePath / "points";
                    const QRBJSONPath pointPath = pointsPath / p;
                    // When both halves are out of range the position is reported, since fail
                    // throws before the value's message is reached.
                    if (!positionFits) {
                        fail(pointPath / 0, "must fit unsigned 32-bit sample position");
                    }
                    fail(pointPath / 1, "must fit signed 16-bit source value");
                }
            }
        }
    }
}

}  // namespace

void validateSurroundPan(const std::optional<QRBSurroundPan>& panner, const QRBJSONPath& path) {
    if (panner) {
        validateSurroundPan(*panner, path);
    }
}

// The rules themselves belong to the record's description; validateRecord applies them to this
// panner.
void validateSurroundPan(const QRBSurroundPan& panner, const QRBJSONPath& path) {
    QRBSerialization::detail::validateRecord(panner, path);
}

void validateSurroundSourceState(const QRBSurroundPan& panner, const QRBJSONPath& path) {
    if (panner.sourceState) {
        validateSourceState(panner, path);
    }
}

}  // namespace QRBSemanticValidator::detail
