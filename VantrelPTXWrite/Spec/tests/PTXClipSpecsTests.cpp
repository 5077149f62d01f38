/*
 * Pins the raw texts of fade types and curves and the defaults of a clip. Each text is tried
 * against both enumerations, so a word that belongs to one must be rejected by the other.
 */
#include "VantrelPTXWrite/Spec/PTXClipSpecs.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Matching is exact: a different case, a space for the underscore, a "fade_" prefix or an empty
// text gives no value.
TEST(PTXClipSpecs, FadeTypeAndCurveMatchTheirRawTextsExactly) {
    struct Case {
        const char* text;
        std::optional<PTXFadeCurve::Case> curve;
        std::optional<PTXFadeType::Case> type;
    };
    const Case cases[] = {
        {"equal_power", PTXFadeCurve::equalPower, std::nullopt},
        {"s_curve", PTXFadeCurve::sCurve, std::nullopt},
        {"Equal_Power", std::nullopt, std::nullopt},
        {"equal power", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"in", std::nullopt, PTXFadeType::in},
        {"crossfade", std::nullopt, PTXFadeType::crossfade},
        {"fade_in", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto curve = PTXFadeCurve::fromRaw(c.text);
        // Must stop on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(curve.has_value(), c.curve.has_value());
        if (curve) {
            EXPECT_EQ(*curve, *c.curve);
            EXPECT_EQ(curve->rawValue(), c.text);
        }
        const auto type = PTXFadeType::fromRaw(c.text);
        ASSERT_EQ(type.has_value(), c.type.has_value());
        if (type) {
            EXPECT_EQ(type->rawValue(), c.text);
        }
    }
    // Equal values must also hash alike: `standard` entered twice counts once, so three entries
    // leave two.
    const std::unordered_set<PTXFadeCurve> curves{PTXFadeCurve{PTXFadeCurve::standard},
                                                  PTXFadeCurve{PTXFadeCurve::standard},
                                                  PTXFadeCurve{PTXFadeCurve::equalGain}};
    EXPECT_EQ(curves.size(), 2u);
}

TEST(PTXClipSpecs, AClipWithItsRequiredFieldsOnly) {
    const PTXClipSpec clip{.sourceFile = "a.wav", .sourcePoolID = std::nullopt, .start = 100, .end = 580, .sourceIn = 7};
    // The length is end minus start, 580 - 100; the source offset 7 plays no part.
    EXPECT_EQ(length(clip), 480);
    EXPECT_TRUE(clip.fades.empty());
    EXPECT_FALSE(clip.clipGain || clip.color || clip.name || clip.tickPosition || clip.syncOffset);
    EXPECT_FALSE(clip.muted || clip.loop);
    EXPECT_EQ(clip.chanSourceStart, 0);
    EXPECT_EQ(clip.chanSourceCount, 0);
    // An envelope without points is still a gain value, unlike the absent gain checked above.
    const PTXClipGain emptyEnvelope = PTXClipGainEnvelope{};
    EXPECT_TRUE(std::get<PTXClipGainEnvelope>(emptyEnvelope).points.empty());
}

}  // namespace
