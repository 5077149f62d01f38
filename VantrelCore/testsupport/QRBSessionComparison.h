#pragma once

#include "VantrelCore/QRBNestedClip.h"
#include "VantrelCore/QRBSession.h"
#include "VantrelCore/QRBTrack.h"

#include <optional>
#include <string>

// Field-by-field comparison of document values for tests and benchmarks.
// Doubles compare numerically, and two NaNs count as equal. The result names the
// first differing field by its path and shows both values, for example
// "session.tracks[2].clips[0].fades[1].shape: 0.25 != 0.5"; nothing when equal.
namespace QRBSessionComparison {

std::optional<std::string> firstDifference(const QRBSession& expected, const QRBSession& actual);
std::optional<std::string> firstDifference(const QRBTrack& expected, const QRBTrack& actual);
std::optional<std::string> firstDifference(const QRBNestedClip& expected, const QRBNestedClip& actual);

}  // namespace QRBSessionComparison
