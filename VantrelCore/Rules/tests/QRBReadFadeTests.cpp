/*
 * Checks the end and duration a read fade reports from whichever of the two fields it has, and the
 * number an automation value yields when held as text or as a double. Without either field, a fade
 * ends at its start and lasts 0.
 */
#include "VantrelCore/Rules/QRBReadFade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(QRBReadFade, ResolvedViewsPreferTheirOwnField) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> end;
        std::optional<std::int64_t> duration;
        std::int64_t wantEnd;
        std::int64_t wantDuration;
    };
    // In the last row the end 1'200 would imply a duration of 200, yet the stored 500 is returned.
    const Case cases[] = {
        {"duration only", std::nullopt, 500, 1'500, 500},
        {"end only", 1'800, std::nullopt, 1'800, 800},
        {"neither", std::nullopt, std::nullopt, 1'000, 0},
        {"both disagree: each view keeps its field", 1'200, 500, 1'200, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRBReadFade fade{.track = "Gtr", .start = 1'000, .end = c.end, .duration = c.duration, .direction = "fade_in"};
        EXPECT_EQ(fade.resolvedEnd(), c.wantEnd);
        EXPECT_EQ(fade.resolvedDuration(), c.wantDuration);
    }
}

TEST(QRBReadFade, ResolvedEndStopsAtTheRangeInsteadOfWrapping) {
    // The plain sum would lie 9 past the largest 64-bit value, and signed overflow is undefined,
    // so the end is held at the maximum.
    const QRBReadFade fade{.start = std::numeric_limits<std::int64_t>::max() - 1, .duration = 10};
    EXPECT_EQ(fade.resolvedEnd(), std::numeric_limits<std::int64_t>::max());
}

TEST(QRBReadAutomationPoint, DoubleValueOfTextsAndNumbers) {
    using AutoValue = QRBReadAutomationPoint::AutoValue;
    const double minusInf = -std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        AutoValue value;
        std::optional<double> want;
    };
    // Text counts only if all of it is a number: "2.5 dB" does not yield 2.5 and a leading blank
    // is not skipped, while a plus sign and an exponent are accepted.
    const Case cases[] = {
        {"silence text", {std::string("-inf")}, minusInf},
        {"decimal text", {std::string("2.5")}, 2.5},
        {"signed text", {std::string("+1e3")}, 1000.0},
        {"empty text", {std::string("")}, std::nullopt},
        {"text with a unit", {std::string("2.5 dB")}, std::nullopt},
        {"leading blank", {std::string(" 2.5")}, std::nullopt},
        {"number", {-6.0}, -6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.doubleValue(), c.want);
    }
}

}  // namespace
