#pragma once

#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <optional>
#include <string>
#include <vector>

// Field-by-field comparison of document values for tests and benchmarks.
// Doubles compare numerically, and two NaNs count as equal. The result names the
// first differing field by its path and shows both values, for example
// "session.tracks[2].clips[0].fades[1].shape: 0.25 != 0.5"; nothing when equal.
namespace QRBSessionComparison {

std::optional<std::string> firstDifference(const QRBSession& expected, const QRBSession& actual);
std::optional<std::string> firstDifference(const QRBTrack& expected, const QRBTrack& actual);
std::optional<std::string> firstDifference(const QRBNestedClip& expected, const QRBNestedClip& actual);

// The fields, by path without indices ("session.tracks[].clips[].fades[].shape"),
// that hold their default value everywhere in `session`: an absent optional, an
// empty list or map, or a value equal to the default of its record. Lists are
// entered element by element, so a field counts as set when any element sets it.
std::vector<std::string> fieldsNeverSet(const QRBSession& session);

}  // namespace QRBSessionComparison
