/*
 * Checks the lookups and conversions that turn session values into project values: ticks into
 * seconds on a tempo map, decibels into gain, samples into seconds, and names of fades, frame
 * rates and files into codes. The functions are called directly, without a session or an adapter.
 * Many cases pin down what happens to input outside a table, where the result is a default and not
 * an error.
 */
#include "VantrelRPPWrite/RPPWriterValueTables.h"

#include "VantrelCore/Model/QRBFrameRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace RPPWriterValueTables;

// The ticks of one quarter note: at 120 bpm this many must last 0.5 s, as the first test checks.
constexpr std::int64_t kQuarter = 960'000;

TEST(RPPWriterValueTablesTests, TicksBecomeSecondsOnTheSessionTempoMap) {
    // Without a tempo there is no way to time a tick, so the result is 0 and not a guess at some
    // default tempo.
    EXPECT_EQ(secondsAtQRBTick(kQuarter, std::vector<QRBTempoPoint>{}), 0.0);
    EXPECT_DOUBLE_EQ(secondsAtQRBTick(kQuarter, std::vector{QRBTempoPoint{.tick = 0, .bpm = 120}}), 0.5);

    // A point's linear flag ramps the segment that leaves it: 120 to 240 over
    // four quarters lasts 2·ln 2 seconds; a flag on the later point ramps nothing.
    const std::vector rampFromFirst{QRBTempoPoint{.tick = 0, .bpm = 120, .linear = true},
                                    QRBTempoPoint{.tick = 4 * kQuarter, .bpm = 240}};
    const std::vector rampFlagOnSecond{QRBTempoPoint{.tick = 0, .bpm = 120},
                                       QRBTempoPoint{.tick = 4 * kQuarter, .bpm = 240, .linear = true}};
    // The tempo rises linearly over the ticks, so the time is the integral of 60 / (120 + 30q)
    // over four quarters, which is 2·ln(240/120), about 1.386 s.
    EXPECT_NEAR(secondsAtQRBTick(4 * kQuarter, rampFromFirst), 2.0 * std::log(2.0), 1e-9);
    EXPECT_DOUBLE_EQ(secondsAtQRBTick(4 * kQuarter, rampFlagOnSecond), 2.0);

    // Points in any order; after the last point its tempo holds.
    const std::vector unsorted{QRBTempoPoint{.tick = 4 * kQuarter, .bpm = 60}, QRBTempoPoint{.tick = 0, .bpm = 120}};
    // Four quarters at 120 bpm take 2 s and the fifth at 60 bpm takes 1 s, 3 s together. Reading
    // the points in the given order would give another result.
    EXPECT_DOUBLE_EQ(secondsAtQRBTick(5 * kQuarter, unsorted), 3.0);
}

TEST(RPPWriterValueTablesTests, UnitConversions) {
    EXPECT_NEAR(linearGainFromDecibels(-6.0), 0.501187, 1e-6);
    EXPECT_EQ(linearGainFromDecibels(0.0), 1.0);
    // Minus infinity is silence and must give exactly 0, while NaN passes through as NaN.
    EXPECT_EQ(linearGainFromDecibels(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(linearGainFromDecibels(std::nan(""))));
    EXPECT_EQ(secondsFromSamples(72'000, 48'000), 1.5);
}

TEST(RPPWriterValueTablesTests, FadeShapesFallBackToTheStandardCode) {
    EXPECT_EQ(rppFadeShapeCode(std::nullopt), 0);
    EXPECT_EQ(rppFadeShapeCode("equal_power"), 5);
    EXPECT_EQ(rppFadeShapeCode("s_curve"), 3);
    // An unknown shape name gets the same code 0 as a missing one.
    EXPECT_EQ(rppFadeShapeCode("logarithmic"), 0);
}

TEST(RPPWriterValueTablesTests, FrameRatesOutsideTheTableHaveNoTimeMode) {
    const auto& table = rppFrameRateTable();
    EXPECT_EQ(table.size(), 13u);
    // Rates without an entry are simply absent, so a caller has to test for the key before using
    // it.
    EXPECT_FALSE(table.contains("23.976 fps drop"));
    EXPECT_FALSE(table.contains("24.975 fps"));
    // The labels are the document's own display labels.
    EXPECT_TRUE(table.contains(QRBFrameRate{.num = 30000, .den = 1001, .drop = true}.displayLabel()));
    EXPECT_TRUE(table.contains(QRBFrameRate{.num = 24000, .den = 1001}.displayLabel()));
}

// The SOURCE type comes from the last component's extension alone, in any
// letter case; anything else reads as WAVE.
TEST(RPPWriterValueTablesTests, SourceTypeByTheFileNamesExtension) {
    // These cases fix where the extension begins: after the last dot of the last component, with
    // both slash and backslash as separators. So "take.wav.mp3" is MP3, while
    // "/media/folder.mp3/take" has no extension. Near misses such as "mp" and "mp33" must not
    // match, and neither may a name with non-ASCII bytes between the dot and "mp3".
    const std::pair<const char*, const char*> cases[] = {
        {"/media/take.mp3", "MP3"},
        {"/media/take.MP3", "MP3"},
        {"C:\\media\\take.Flac", "FLAC"},
        {"take.ogg", "VORBIS"},
        {"take.oga", "VORBIS"},
        {"take.opus", "OPUS"},
        {"take.wv", "WAVPACK"},
        {"clip.mov", "VIDEO"},
        {"clip.MPEG", "VIDEO"},
        {"clip.mpg", "VIDEO"},
        {"clip.mxf", "VIDEO"},
        {"song.m4a", "VIDEO"},
        {"take.wav", "WAVE"},
        {"take.aif", "WAVE"},
        {"take", "WAVE"},
        {"take.", "WAVE"},
        {"", "WAVE"},
        {"/media/folder.mp3/take", "WAVE"},
        {"C:\\folder.flac\\take", "WAVE"},
        {"take.mp", "WAVE"},
        {"take.mp33", "WAVE"},
        {"take.mpe", "WAVE"},
        {"take.mp3.wav", "WAVE"},
        {"take.wav.mp3", "MP3"},
        {"take.\xc3\xa9mp3", "WAVE"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(RPPWriterValueTables::rppSourceType(path), type) << path;
    }
}

}  // namespace
