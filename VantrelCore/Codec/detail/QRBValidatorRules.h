#pragma once

// Rules shared by the two passes of the semantic validator. Each throws the
// first violation as a QRBError (ruleViolation) with the path it is given.

#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Codec/QRBJSONPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QRBInsert;
struct QRBSurroundPan;
struct QRBTrack;

namespace QRBSemanticValidator::detail {

[[noreturn]] void fail(const QRBJSONPath& path, std::string_view message);

// Each point's value must be finite or negative infinity; fails at path[k][1].
void validatePointsFiniteOrSilence(const std::optional<std::vector<QRBBreakpoint>>& points,
                                   const QRBJSONPath& path);
// Each point's value must lie in lower...upper; fails at path.name[k][1].
void validatePointsInRange(const std::optional<std::vector<QRBIntegerPoint>>& points, std::string_view name,
                           std::int64_t lower, std::int64_t upper, const QRBJSONPath& path);
// validatePointsInRange with -100...100.
void validatePanPoints(const std::optional<std::vector<QRBIntegerPoint>>& points, std::string_view name,
                       const QRBJSONPath& path);

// Exactly one declared channel count fails at the insert itself; then each
// present count must lie in 0...255.
void validateDeclaredChannels(const QRBInsert& insert, const QRBJSONPath& path);

// A surround panner's source FX slot must not be taken by an insert of the
// track or by an earlier panner.
void validateFXSlotOwnership(const QRBTrack& track, const QRBJSONPath& path);
// At most one main connection; each connection's bus, gain, pan, channel
// ranges and tap points must be valid.
void validateOutputEdges(const QRBTrack& track, const QRBJSONPath& path);
// The source state of a panner (owners for its sides, lanes, raw points); a
// panner without one passes.
void validateSurroundSourceState(const QRBSurroundPan& panner, const QRBJSONPath& path);
// Source slot, source state (owners, lanes, raw points), pan depth and curves
// of one panner. An absent panner passes.
void validateSurroundPan(const std::optional<QRBSurroundPan>& panner, const QRBJSONPath& path);
void validateSurroundPan(const QRBSurroundPan& panner, const QRBJSONPath& path);

}  // namespace QRBSemanticValidator::detail
