/*
 * Checks the bytes written for fade objects, the preset point tables and the conversion of clip
 * volume envelopes. parseFade reads a written object back into class declarations and curve
 * points, which the tests compare with expected values. Class headers depend on what was declared
 * earlier: a DeclarationState passed from one write to the next records it, so the order of writes
 * into one block matters. The envelope tests work on plain point lists and need no such state.
 */
#include "VantrelSteinbergTarget/Audio/CPRFadeCurves.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using CPRFadeCurves::CurvePoint;
using Bytes = std::vector<std::byte>;

// The interpolator of a fade object written alone at block offset 0 with no class known
// before: [fade class declaration][u32 size][interpolator class reference][u32 size][body][0.5].
struct ParsedFade {
    std::vector<std::string> declarations;  // in order, "parent:" marks a parent declaration
    std::vector<CurvePoint> points;
    // Upper end of the stored x range, expected to equal the fade length. The trail is the double
    // that closes the fade body, after the interpolator.
    double xMax = 0;
    double trail = 0;
};

// Offset and count are in bytes, and the range must lie inside the buffer. Callers leave out the
// terminating zero that stored names carry.
std::string textAt(const Bytes& bytes, std::int64_t at, std::int64_t count) {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, static_cast<std::size_t>(count));
}

// Walks the object front to back with one moving position, so each read relies on the sizes read
// before it. Only a fade that has an interpolator can be parsed; the zero-length stub is checked
// by hand in its own test.
ParsedFade parseFade(const Bytes& bytes, std::int64_t at) {
    ParsedFade fade;
    auto position = at;
    const auto header = [&]() {
        // A tag of 0xFFFFFFFF declares a class and 0xFFFFFFFE declares a parent; any lower value
        // is a back reference of four bytes. A declaration takes 8 bytes for tag and name length,
        // then the name with its zero, then a two-byte word, so "MFadeIn" takes 8 + 8 + 2 = 18.
        while (readUInt32BE(bytes, position) >= 0xFFFFFFFE) {
            const bool parent = readUInt32BE(bytes, position) == 0xFFFFFFFE;
            const auto nameLength = readUInt32BE(bytes, position + 4);
            fade.declarations.push_back((parent ? "parent:" : "") + textAt(bytes, position + 8, nameLength - 1));
            position += 8 + nameLength + 2;
            // Parents come before the class they belong to, so the loop goes on after a parent and
            // the class itself ends the header.
            if (!parent) return;
        }
        fade.declarations.push_back("ref");
        position += 4;
    };
    header();
    // The size counts the bytes after the size word, hence the extra 4. The end is kept to check
    // later that the trailing double finishes exactly there.
    const auto fadeBodyEnd = position + 4 + readUInt32BE(bytes, position);
    position += 4;
    header();
    const auto size = readUInt32BE(bytes, position);
    const auto count = readUInt32BE(bytes, position + 4);
    // The interpolator body is a four-byte count, 16 bytes for each point and four range doubles:
    // 4 + 16 * count + 32. Two points give 68.
    EXPECT_EQ(size, 16 * count + 36);
    for (std::uint32_t i = 0; i < count; ++i)
        fade.points.emplace_back(readFloat64BE(bytes, position + 8 + 16 * i), readFloat64BE(bytes, position + 16 + 16 * i));
    const auto range = position + 8 + 16 * count;
    EXPECT_EQ(readFloat64BE(bytes, range), 0.0);
    fade.xMax = readFloat64BE(bytes, range + 8);
    EXPECT_EQ(readFloat64BE(bytes, range + 16), 0.0);
    EXPECT_EQ(readFloat64BE(bytes, range + 24), 1.0);
    fade.trail = readFloat64BE(bytes, range + 32);
    EXPECT_EQ(range + 40, fadeBodyEnd);
    return fade;
}

struct FadeCase {
    const char* name;
    CPRFadeCurves::FadeRequest request;
    std::vector<std::string> declarations;
    std::vector<CurvePoint> points;
};

// Default equal-power midpoints fall at half the length, 96000 giving 48000. A midpoint of 5000 in
// a fade of 1000 is held to 999, while for 1.5 samples the lower limit of 1 wins over 1.5 - 1 =
// 0.5. Preset points are fractions scaled by the length, so 0.105 of 1000 is 105.
TEST(CPRFadeObjects, EachCurveAndPresetDrawsItsPointsWithItsClass) {
    // The square root of one half, the equal-power gain at the midpoint.
    const double g = 0.7071067811865476;
    const std::vector<FadeCase> cases = {
        {"linear fade-in", {.length = 4800},
         {"MFadeIn", "parent:MInterpolator", "MLinearInterpolator"}, {{0, 0}, {4800, 1}}},
        {"linear fade-out", {.isFadeOut = true, .length = 4800},
         {"MFadeOut", "parent:MInterpolator", "MLinearInterpolator"}, {{0, 1}, {4800, 0}}},
        {"equal-power fade-in without midpoint", {.length = 96000, .curve = "equal_power"},
         {"MFadeIn", "parent:MPowerInterpolator", "parent:MInterpolator", "MEqualPowerInterpolator"},
         {{0, 0}, {48000, g}, {96000, 1}}},
        {"equal-power fade-out of 1.5 samples: midpoint 1", {.isFadeOut = true, .length = 1.5, .curve = "equal_power"},
         {"MFadeOut", "parent:MPowerInterpolator", "parent:MInterpolator", "MEqualPowerInterpolator"},
         {{0, 1}, {1, g}, {1.5, 0}}},
        {"equal-power midpoint beyond the length: L - 1",
         {.length = 1000, .curve = "equal_power", .midpoint = 5000.0},
         {"MFadeIn", "parent:MPowerInterpolator", "parent:MInterpolator", "MEqualPowerInterpolator"},
         {{0, 0}, {999, g}, {1000, 1}}},
        {"preset 4 drawn linear on a fade-out", {.isFadeOut = true, .length = 1000, .preset = 4, .shapeType = "linear"},
         {"MFadeOut", "parent:MInterpolator", "MLinearInterpolator"}, {{0, 1}, {500, 0.5}, {1000, 0}}},
        {"preset 2 drawn as spline", {.length = 1000, .preset = 2},
         {"MFadeIn", "parent:MSpline", "parent:MInterpolator", "MFramedSpline"},
         {{0, 0}, {105, 0.33}, {305, 0.66}, {675, 0.9}, {1000, 1}}},
        {"preset 2 damped, crossfade table", {.length = 1000, .preset = 2, .shapeType = "damped_spline", .crossfadeShapes = true},
         {"MFadeIn", "parent:MSpline", "parent:MInterpolator", "MConstrainedSpline"},
         {{0, 0}, {125, 0.36}, {315, 0.68}, {635, 0.9}, {1000, 1}}},
        {"a fade-out ignores the crossfade table", {.isFadeOut = true, .length = 1000, .preset = 2, .crossfadeShapes = true},
         {"MFadeOut", "parent:MSpline", "parent:MInterpolator", "MFramedSpline"},
         {{0, 1}, {125, 0.64}, {315, 0.32}, {635, 0.1}, {1000, 0}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // State and block start empty for each case, so every class is declared in full and the
        // object begins at offset 0, where parseFade is told to look.
        CPRFadeCurves::DeclarationState state;
        Bytes block;
        CPRFadeCurves::writeFadeObject(test.request, {}, state, 10000, 0, block);
        const auto fade = parseFade(block, 0);
        EXPECT_EQ(fade.declarations, test.declarations);
        ASSERT_EQ(fade.points.size(), test.points.size());
        for (std::size_t i = 0; i < fade.points.size(); ++i) {
            EXPECT_NEAR(fade.points[i].first, test.points[i].first, 1e-9) << i;
            EXPECT_NEAR(fade.points[i].second, test.points[i].second, 1e-12) << i;
        }
        EXPECT_EQ(fade.xMax, test.request.length);
        EXPECT_EQ(fade.trail, 0.5);
    }
}

TEST(CPRFadeObjects, ClassesDeclaredOnceInABlockAreBackReferencedAfterwards) {
    CPRFadeCurves::DeclarationState state;
    Bytes block;
    const std::int64_t blockBase = 50000, blockStart = 100;
    CPRFadeCurves::writeFadeObject({.length = 1000, .preset = 3}, {}, state, blockBase, blockStart, block);
    const auto firstLength = static_cast<std::int64_t>(block.size());
    // The same blockStart is passed again: positions are counted from it plus the bytes already in
    // the block, so the second object is appended after the first.
    CPRFadeCurves::writeFadeObject({.isFadeOut = true, .length = 1000, .preset = 3}, {}, state, blockBase, blockStart, block);
    // MFadeIn at the object's start; the spline after MFadeIn's 18 bytes, the size word
    // and the two parent declarations (18 + 24 bytes).
    EXPECT_EQ(state.local.at("MFadeIn"), blockStart);
    // That is 100 + 18 + 4 + 18 + 24 = 164, an offset within the block space that does not yet
    // include blockBase.
    EXPECT_EQ(state.local.at("MFramedSpline"), blockStart + 18 + 4 + 18 + 24);
    EXPECT_EQ(state.parents, (std::set<std::string, std::less<>>{"MInterpolator", "MSpline"}));
    const auto second = parseFade(block, firstLength);
    EXPECT_EQ(second.declarations, (std::vector<std::string>{"MFadeOut", "ref"}));
    // "MFadeOut" is a class of its own and is declared in full, taking 8 + 9 + 2 = 19 bytes. The
    // size word adds 4, and the interpolator's reference follows.
    const auto referenceAt = firstLength + 19 + 4;
    EXPECT_EQ(readUInt32BE(block, referenceAt), 0x80000000U | static_cast<std::uint32_t>(blockBase + blockStart + 18 + 4 + 18 + 24 - 232));

    // Classes the project declared before the block are back-referenced, no parents written.
    CPRFadeCurves::DeclarationState fresh;
    Bytes known;
    // With both classes known, the fade reference sits at 0, the size word at 4 and the
    // interpolator reference at 8. Nothing is recorded in the state, because nothing was declared.
    CPRFadeCurves::writeFadeObject({.length = 10}, {.fadeIn = 3000, .linear = 4000}, fresh, blockBase, 0, known);
    EXPECT_EQ(readUInt32BE(known, 0), 0x80000000U | (3000 - 232));
    EXPECT_EQ(readUInt32BE(known, 8), 0x80000000U | (4000 - 232));
    EXPECT_TRUE(fresh.local.empty());
}

// Length 0 leaves an 18-byte declaration, a size word, a zero word and the 0.5 double: 18 + 4 + 4
// + 8 = 34. The size of 12 covers the last two.
TEST(CPRFadeObjects, FadeInStubHasNoInterpolator) {
    CPRFadeCurves::DeclarationState state;
    Bytes block;
    CPRFadeCurves::writeFadeObject({.length = 0}, {}, state, 0, 0, block);
    ASSERT_EQ(block.size(), 34U);
    EXPECT_EQ(textAt(block, 8, 7), "MFadeIn");
    EXPECT_EQ(readUInt32BE(block, 18), 12U);
    EXPECT_EQ(readUInt32BE(block, 22), 0U);
    EXPECT_EQ(readFloat64BE(block, 26), 0.5);
}

TEST(CPRFadeObjects, DeclarationBytesAndBackReferences) {
    const Bytes declaration = CPRFadeCurves::classDeclarationBytes("MFadeIn");
    ASSERT_EQ(declaration.size(), 18U);
    EXPECT_EQ(readUInt32BE(declaration, 0), 0xFFFFFFFFU);
    EXPECT_EQ(readUInt32BE(declaration, 4), 8U);
    EXPECT_EQ(readUInt16BE(declaration, 16), 0);
    const Bytes header = CPRFadeCurves::fadeBlockHeader();
    ASSERT_EQ(header.size(), 16U);
    EXPECT_EQ(readUInt32BE(header, 0), 0xFFFFFFFEU);
    EXPECT_EQ(textAt(header, 8, 5), "MFade");
    EXPECT_EQ(readUInt16BE(header, 14), 3);
    // A declaration inside the block wins over the project's earlier one at 1000: block base 500
    // plus local offset 8 gives 508. Without a local entry the 1000 is used as it stands, with no
    // base added.
    EXPECT_EQ(readUInt32BE(CPRFadeCurves::classBackReference("MSpline", 1000, {{"MSpline", 8}}, 500), 0),
              0x80000000U | (508 - 232));
    EXPECT_EQ(readUInt32BE(CPRFadeCurves::classBackReference("MSpline", 1000, {}, 500), 0), 0x80000000U | (1000 - 232));
    try {
        // With neither a project position nor a local one there is nothing to refer to, so the
        // call must throw; reaching the next line fails the test.
        CPRFadeCurves::classBackReference("MSpline", std::nullopt, {}, 500);
        ADD_FAILURE();
    } catch (const CPRError& error) {
        EXPECT_STREQ(error.what(), "missing prior declaration for MSpline");
    }
}

// Rows are normalised to 0 through 1 on both axes; the fade-out table runs from 1 down to 0.
// Presets count from 1, so both 0 and 9 must throw.
TEST(CPRFadePresets, TablesHoldEightRowsFromEndToEnd) {
    for (const char* table : {"SPLINE_POINTS_IN", "SPLINE_POINTS_IN_XF", "SPLINE_POINTS_OUT"}) {
        const bool out = std::string(table) == "SPLINE_POINTS_OUT";
        for (int preset = 1; preset <= 8; ++preset) {
            SCOPED_TRACE(std::string(table) + " " + std::to_string(preset));
            const auto points = CPRFadeCurves::fadePresetPoints(table, preset);
            EXPECT_EQ(points.front(), (CurvePoint{0, out ? 1 : 0}));
            EXPECT_EQ(points.back(), (CurvePoint{1, out ? 0 : 1}));
            // Positions must rise strictly, so no two points of a row share an x.
            for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].first, points[i].first);
        }
    }
    EXPECT_THROW(CPRFadeCurves::fadePresetPoints("SPLINE_POINTS_IN", 9), CPRError);
    EXPECT_THROW(CPRFadeCurves::fadePresetPoints("SPLINE_POINTS_IN", 0), CPRError);
}

struct EnvelopeCase {
    const char* name;
    std::vector<CurvePoint> points;  // seconds, dB
    double windowStart, windowLength;
    std::vector<CurvePoint> expected;  // samples, dB (converted below)
};

// Most windows run from 1000 to 3000 in media of 10000 samples. The line from 0 dB at 0 to -40 dB
// at 4000 is cut to -10 and -30 dB there, and those values are then held out to the media's ends.
TEST(CPRClipEnvelope, PointsAreCutToTheWindowAndPaddedToTheMedia) {
    const std::int64_t media = 10000;
    const std::vector<EnvelopeCase> cases = {
        {"single point at the window start", {{1000, -6}}, 1000, 2000, {{0, -6}, {1000, -6}, {10000, -6}}},
        {"all inside, unsorted", {{2500, 0}, {1500, -12}}, 1000, 2000, {{0, -12}, {1500, -12}, {2500, 0}, {10000, 0}}},
        {"one point far outside", {{9000, -3}}, 1000, 2000, {{0, -3}, {1000, -3}, {3000, -3}, {10000, -3}}},
        {"cut interpolates in dB", {{0, 0}, {4000, -40}}, 1000, 2000,
         {{0, -10}, {1000, -10}, {3000, -30}, {10000, -30}}},
        {"window of length 0", {{0, 0}, {4000, -40}}, 2000, 0, {{0, -20}, {2000, -20}, {2000, -20}, {10000, -20}}},
        {"points at the media's ends need no padding", {{0, -1}, {10000, -2}}, 0, 10000, {{0, -1}, {10000, -2}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A rate of 1.0 makes seconds and samples the same number, so the table can be read
        // without conversion.
        const auto result = CPRFadeCurves::clipVolumeEnvelopePoints(test.points, 1.0, test.windowStart,
                                                                    test.windowLength, media);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), test.expected.size());
        for (std::size_t i = 0; i < result->size(); ++i) {
            EXPECT_DOUBLE_EQ((*result)[i].first, test.expected[i].first) << i;
            // Output values are linear gain, so -20 dB becomes 0.1. Interpolation happens in dB
            // before this conversion; doing it on gains would give other values at the cuts.
            EXPECT_NEAR((*result)[i].second, std::pow(10.0, test.expected[i].second / 20.0), 1e-12) << i;
        }
    }
    EXPECT_FALSE(CPRFadeCurves::clipVolumeEnvelopePoints(std::nullopt, 1, 0, 1, media));
    EXPECT_FALSE(CPRFadeCurves::clipVolumeEnvelopePoints(std::vector<CurvePoint>{}, 1, 0, 1, media));
    // Seconds are scaled by the media's rate.
    const auto scaled = CPRFadeCurves::clipVolumeEnvelopePoints(std::vector<CurvePoint>{{0.5, 0}}, 48000, 24000, 100, 96000);
    // Index 0 is the padding point at sample 0, so the scaled point, 0.5 * 48000, comes second.
    EXPECT_EQ((*scaled)[1].first, 24000.0);
}

// Values are held flat outside the range. At the doubled x of 10 the first entry, 1, is returned,
// while 15 interpolates from the second: halfway between 5 and 7 is 6.
TEST(CPRClipEnvelope, ValueBetweenPoints) {
    const std::vector<double> xs = {0, 10, 10, 20}, ys = {0, 1, 5, 7};
    EXPECT_EQ(CPRFadeCurves::envelopeValueAt(-1, xs, ys), 0);
    EXPECT_EQ(CPRFadeCurves::envelopeValueAt(5, xs, ys), 0.5);
    EXPECT_EQ(CPRFadeCurves::envelopeValueAt(10, xs, ys), 1);
    EXPECT_EQ(CPRFadeCurves::envelopeValueAt(15, xs, ys), 6);
    EXPECT_EQ(CPRFadeCurves::envelopeValueAt(25, xs, ys), 7);
}

}  // namespace
