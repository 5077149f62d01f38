/*
 * Checks the conversions between decibels, fader values and normalized levels, then the code
 * tables, the model defaults and the settings helpers. The tests share no mutable state, so they
 * can run in any order. Exact comparisons pin table points and limits, while near comparisons
 * cover results that go through floating-point arithmetic.
 */
#include "VantrelSteinbergRead/CPRModelTables.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"
#include "VantrelSteinbergRead/CPRProjectSettings.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CPRVolumeScale, FaderValuesAndDecibels) {
    using namespace CPRVolumeScale;
    // The scale is clamped at the top, so 12.04 and 50 dB give the same value. At the bottom it
    // jumps: -120 dB gives exactly 0, while -119.5 dB still gives about 2.59.
    EXPECT_DOUBLE_EQ(steinbergVolumeFromDecibels(0.0), 6.748199);
    EXPECT_DOUBLE_EQ(steinbergVolumeFromDecibels(12.04), 6.999969);
    EXPECT_DOUBLE_EQ(steinbergVolumeFromDecibels(50.0), 6.999969);
    EXPECT_EQ(steinbergVolumeFromDecibels(-120.0), 0.0);
    EXPECT_EQ(steinbergVolumeFromDecibels(-500.0), 0.0);
    EXPECT_EQ(steinbergVolumeFromDecibels(-kInf), 0.0);
    EXPECT_DOUBLE_EQ(steinbergVolumeFromDecibels(-119.0), 2.6136837005615234);
    // Between whole-decibel points the value is interpolated linearly: half a decibel below -119
    // takes off 0.5 / 9 of 0.39257, about 0.0218.
    EXPECT_DOUBLE_EQ(steinbergVolumeFromDecibels(-119.5), 2.6136837005615234 - 0.5 / 9 * 0.3925662040710449);
    EXPECT_DOUBLE_EQ(steinbergVolumeFromDecibels(-4.0), 6.664547);

    // The flag selects the scale, so the same stored value is 0 dB with true and lies between
    // -2.47 and 0 dB with false. Tiny values and NaN become minus infinity instead of spreading
    // through later arithmetic.
    EXPECT_EQ(decibelsFromSteinbergVolume(6.748199462890625, true), 0.0);
    EXPECT_NEAR(decibelsFromSteinbergVolume(6.748199, true), 0.0, 1e-12);
    EXPECT_LT(decibelsFromSteinbergVolume(6.748199462890625, false), 0.0);
    EXPECT_GT(decibelsFromSteinbergVolume(6.748199462890625, false), -2.47);
    EXPECT_EQ(decibelsFromSteinbergVolume(0.0000005, true), -kInf);
    EXPECT_EQ(decibelsFromSteinbergVolume(0.0000005, false), -kInf);
    EXPECT_GT(decibelsFromSteinbergVolume(7.2, false), 6.02);
    EXPECT_EQ(decibelsFromSteinbergVolume(std::nan(""), true), -kInf);
}

TEST(CPRVolumeScale, NormalizedLevels) {
    using namespace CPRVolumeScale;
    EXPECT_EQ(normalizedLevelFromDecibels(-20.0), 0.32999664545059204);
    EXPECT_DOUBLE_EQ(normalizedLevelFromDecibels(0.0), 0.7482102513313293);
    EXPECT_EQ(normalizedLevelFromDecibels(40.0), 1.0);
    EXPECT_EQ(normalizedLevelFromDecibels(-kInf), 0.0);
    EXPECT_EQ(decibelsFromNormalizedLevel(0.0), -kInf);
    EXPECT_NEAR(decibelsFromNormalizedLevel(1.0), 12.04, 0.01);
    // -150 dB must survive here although the fader scale above already gives 0 at -120 dB.
    for (const double decibels : {-150.0, -90.0, -60.0, -20.0, -3.0, 6.0}) {
        SCOPED_TRACE(decibels);
        EXPECT_NEAR(decibelsFromNormalizedLevel(normalizedLevelFromDecibels(decibels)), decibels, 1e-9);
    }
}

TEST(CPRModelTables, PanLawsPullFactorsAndPanWidening) {
    using namespace CPRModelTables;
    EXPECT_EQ(panLawFromCode(6), (CPRPanLaw{0.0, true}));
    EXPECT_EQ(panLawFromCode(4), (CPRPanLaw{0.0, false}));
    // An unknown pan law code gives an empty result, whereas an unknown frame rate code falls back
    // to the neutral factor 1.0.
    EXPECT_FALSE(panLawFromCode(3));
    EXPECT_FALSE(panLawFromCode(0));
    EXPECT_EQ(frameRatePullFactor(6), 1.0);
    EXPECT_EQ(frameRatePullFactor(4), 1.001);
    EXPECT_EQ(frameRatePullFactor(99), 1.0);
    // The expected values fit v * (1 + |v| / 50): 25 gives 25 * 1.5 = 37.5, and -49.9 gives -49.9
    // * 1.998 = -99.7002.
    EXPECT_EQ(widenPanValue(25), 37.5);
    EXPECT_EQ(widenPanValue(-25), -37.5);
    EXPECT_EQ(widenPanValue(50), 100);
    EXPECT_NEAR(widenPanValue(-49.9), -99.7002, 1e-9);
    EXPECT_EQ(speakerLayoutName({1, 2, 3, 4, 5, 6}), "5.1");
    EXPECT_EQ(layoutName({1, 2, 3, 4, 5, 6}), "5.1");
    // Speakers 5 and 6 have no speaker layout name, yet layoutName still calls the pair stereo.
    EXPECT_EQ(speakerLayoutName({5, 6}), "");
    EXPECT_EQ(layoutName({5, 6}), "stereo");
    EXPECT_EQ(layoutName({1, 2, 3, 4, 5, 6, 7}), "");
    EXPECT_EQ(speakerLayoutName({1, 2, 3, 9}), "4.0");
}

TEST(CPRProjectModel, ADefaultModelHoldsTheDocumentedDefaults) {
    CPRProjectModel model;
    EXPECT_EQ(model.container, "RIFF");
    EXPECT_EQ(model.sampleRate, 48000.0);
    EXPECT_EQ(model.bitDepth, 24);
    EXPECT_EQ(model.frameRateCode, 2);
    EXPECT_EQ(model.tempoBPM, 120.0);
    EXPECT_EQ(model.lengthSeconds, 86400.0);
    EXPECT_EQ(model.stereoPanLawCode, 2);
    EXPECT_TRUE(model.plus12Scale);
    // Must be an ASSERT, because front() on an empty palette would be undefined.
    ASSERT_EQ(model.eventColors.size(), 16u);
    EXPECT_EQ(model.eventColors.front(), (CPRPaletteColor{229, 54, 54}));
    // Copying a model copies its track list, so adding to the copy must leave the original empty.
    auto copy = model;
    copy.tracks.push_back(CPRTrackModel{.name = "copy"});
    EXPECT_TRUE(model.tracks.empty());
    const CPRTrackModel track;
    EXPECT_EQ(track.timebase, "musical");
    EXPECT_EQ(track.objectStart, -1);
    EXPECT_EQ(track.colorIndex, -1);
    EXPECT_EQ(track.notesID, -1);
    const CPRAudioEventModel event;
    EXPECT_EQ(event.gainRecordOffset, -1);
    EXPECT_TRUE(event.audible);
}

TEST(CPRProjectSettings, TimeScalesAndSignatureBars) {
    using CPRProjectSettings::mainTimeScaleFromDisplayFormat;
    EXPECT_EQ(mainTimeScaleFromDisplayFormat(0, 2), 0);
    EXPECT_EQ(mainTimeScaleFromDisplayFormat(9, 2), 3);
    // The second argument matters: format 5 has a time scale with 5 but none with 3.
    EXPECT_EQ(mainTimeScaleFromDisplayFormat(5, 5), 2);
    EXPECT_EQ(mainTimeScaleFromDisplayFormat(5, 3), std::nullopt);
    EXPECT_EQ(mainTimeScaleFromDisplayFormat(8, 8), std::nullopt);

    struct Case {
        std::vector<CPRProjectSettings::CPRSignatureEvent> events;
        std::vector<std::int64_t> bars;
    };
    // A quarter note is 480 ticks. In 6/8 a bar is 6 * 480 * 4 / 8 = 1440 ticks, so position 2880
    // starts bar 3. In 3/4, 2000 / 1440 is 1.39, and only the one whole bar counts, which gives
    // bar 2.
    const Case kCases[] = {
        {{{0, 4, 4}, {7680, 3, 4}}, {1, 5}},
        {{{0, 6, 8}, {2880, 4, 4}}, {1, 3}},
        {{{0, 3, 4}, {2000, 4, 4}}, {1, 2}},
        {{{0, 0, 4}, {2000, 4, 4}}, {1, 1}},  // no bar length
        {{{0, 3, 0}, {2000, 4, 4}}, {1, 1}},  // a denominator of 0 has no bar length either
    };
    for (const auto& c : kCases) EXPECT_EQ(CPRProjectSettings::signatureBars(c.events), c.bars);
}

}  // namespace
