#pragma once

#include "VantrelCore/Model/QRBSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The project-wide settings of a Cubase/Nuendo project derived from a document: frame
// rate, time display, pan law, bit depth, start and length, with the session-level
// notes that go with them.
namespace QRBToSteinbergSessionAdapter {

struct Plan {
    std::optional<std::int64_t> bitDepth{};
    std::string timebase = "linear";
    std::int64_t frameRateCode = 2;
    std::int64_t timeDisplayCode = 2;
    std::optional<std::int64_t> mainTimeScale{};
    std::int64_t barDisplayOffset = 0;
    std::optional<std::int64_t> panLawCode{};  // none: the document sets no pan law
    double startSeconds = 0.0;
    std::optional<double> lengthSeconds{};  // none: the document gives no length
    std::vector<std::string> warnings{};
    std::vector<std::string> mediaWarnings{};
    std::vector<std::string> infos{};
    friend bool operator==(const Plan&, const Plan&) = default;
};

// The project frame-rate code of a document frame rate (2 without one or without a match).
std::int64_t frameRateCode(const std::optional<QRBFrameRate>& rate);

// The factor by which a project of the frame-rate code runs slow against wall clock
// time (1.001 for the pulled-down rates).
double frameRatePullFactor(std::int64_t code);

// `target` is "cpr" or "npr". Never fails.
Plan planSteinbergSession(const QRBSession& session, std::string_view target);

}  // namespace QRBToSteinbergSessionAdapter
