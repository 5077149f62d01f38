/*
 * Pins how a frame rate held as a fraction with a drop flag becomes text, is read back from
 * compact and display labels, and is rounded to a nominal whole rate. The label tests work in both
 * directions: fixed texts show what is refused, and a walk over the rate table shows that what is
 * written can be read again.
 */
#include "VantrelCore/Model/QRBFrameRate.h"

#include <gtest/gtest.h>

namespace {

TEST(QRBFrameRate, RateTextNamesThe1001RatesAndTruncatesTheRest) {
    struct Case {
        std::int64_t num;
        std::int64_t den;
        const char* want;
    };
    // Rates over 1001 keep their decimals; others are cut to whole numbers, so 2997/100 gives "29"
    // and 25/2 gives "12". A zero denominator must give "0" instead of dividing.
    const Case cases[] = {
        {24000, 1001, "23.976"}, {30000, 1001, "29.97"}, {60000, 1001, "59.94"}, {120000, 1001, "119.88"},
        {25000, 1001, "24.975"}, {50000, 1001, "49.950"}, {96000, 1001, "95.904"},
        {24, 1, "24"},           {30000, 1000, "30"},    {2997, 100, "29"},      {25, 2, "12"},
        // Outside what a document holds: still a text, never a trap.
        {30, 0, "0"},            {-30, 1, "-30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        EXPECT_EQ(QRBFrameRate::rateText(c.num, c.den), c.want);
    }
}

TEST(QRBFrameRate, LabelsParseOnlyExactTableTexts) {
    struct Case {
        const char* text;
        std::optional<QRBFrameRate> wantCompact;
        std::optional<QRBFrameRate> wantDisplay;
    };
    // Wraps the rate in an optional so that table rows can hold either a rate or std::nullopt.
    const auto rate = [](std::int64_t num, std::int64_t den, bool drop) {
        return std::optional(QRBFrameRate{.num = num, .den = den, .drop = drop});
    };
    // The two label forms exclude each other: compact has no unit and joins "drop" directly,
    // display needs " fps" before " drop". "49.950 fps" is refused although rateText can produce
    // that number, because the rate is not in the table.
    const Case cases[] = {
        {"29.97drop", rate(30000, 1001, true), std::nullopt},
        {"29.97", rate(30000, 1001, false), std::nullopt},
        {"29.97 drop", std::nullopt, std::nullopt},
        {"24.975", rate(25000, 1001, false), std::nullopt},
        {"30.00", std::nullopt, std::nullopt},
        {"30Drop", std::nullopt, std::nullopt},
        {"29.97 fps drop", std::nullopt, rate(30000, 1001, true)},
        {"25 fps", std::nullopt, rate(25, 1, false)},
        {"25", rate(25, 1, false), std::nullopt},
        {"29.97 drop fps", std::nullopt, std::nullopt},
        {" 25 fps", std::nullopt, std::nullopt},
        {"49.950 fps", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(QRBFrameRate::parseCompactLabel(c.text), c.wantCompact);
        EXPECT_EQ(QRBFrameRate::parseDisplayLabel(c.text), c.wantDisplay);
    }
}

TEST(QRBFrameRate, EveryTableRateSurvivesBothLabels) {
    for (const auto& [text, entry] : QRBFrameRate::rateTable()) {
        // Both flags are tried on each rate, so labels also carry drop for rates such as 25.
        for (const bool drop : {false, true}) {
            const QRBFrameRate rate{.num = entry.num, .den = entry.den, .drop = drop};
            SCOPED_TRACE(rate.displayLabel());
            // The table key must equal the computed text, or a label written for this rate would
            // not be found again.
            EXPECT_EQ(QRBFrameRate::rateText(entry.num, entry.den), text);
            EXPECT_EQ(QRBFrameRate::parseCompactLabel(rate.compactLabel()), rate);
            EXPECT_EQ(QRBFrameRate::parseDisplayLabel(rate.displayLabel()), rate);
        }
    }
    EXPECT_EQ((QRBFrameRate{.num = 30000, .den = 1001, .drop = true}.compactLabel()), "29.97drop");
    EXPECT_EQ((QRBFrameRate{.num = 30000, .den = 1001, .drop = true}.displayLabel()), "29.97 fps drop");
    // Equality compares the stored numbers, not the quotient: 30000/1001 and 60000/2002 are the
    // same speed but unequal values.
    EXPECT_NE((QRBFrameRate{.num = 30000, .den = 1001, .drop = false}), (QRBFrameRate{.num = 60000, .den = 2002, .drop = false}));
}

TEST(QRBFrameRate, NominalRateRoundsHalfAwayFromZeroAndIsAtLeastOne) {
    struct Case {
        std::int64_t num;
        std::int64_t den;
        double want;
    };
    // 5/2 is 2.5 and rounds up to 3, and 1/2 rounds to 1. Zero, negative and undefined rates are
    // raised to 1, so a caller can divide by the result.
    const Case cases[] = {
        {30000, 1001, 30.0}, {24000, 1001, 24.0}, {60000, 1001, 60.0}, {120000, 1001, 120.0},
        {5, 2, 3.0},         {1, 2, 1.0},         {0, 1, 1.0},         {-50, 1, 1.0},
        {25, 0, 1.0},        {0, 0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        EXPECT_EQ(QRBFrameRate::nominalFPS(c.num, c.den), c.want);
    }
    // fps() keeps the exact quotient, about 29.97 here, where the nominal rate is 30.
    EXPECT_DOUBLE_EQ((QRBFrameRate{.num = 30000, .den = 1001, .drop = false}.fps()), 30000.0 / 1001.0);
}

}  // namespace
