// Fade-settings blocks read back by the session reader.
#include "VantrelPTXWrite/Clips/PTXFadeWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXFadeReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Kind = PTXFadeWriter::Kind;
using Curve = PTXFadeWriter::Curve;

TEST(PTXFadeWriter, SettingsBlocksOfEachFormReadBack) {
    struct Case {
        PTXFadeWriter::Settings settings;
        std::uint8_t wantMode;
        const char* wantDirection;
        const char* wantCurve;
        const char* wantShape;
        double wantSlope;
    };
    const Case kCases[] = {
        {{Kind::fadeIn, 480, Curve::standard}, 48, "fade_in", "standard", "standard", 0},
        {{Kind::fadeIn, 65'535, Curve::sCurve}, 32, "fade_in", "equal_power", "s_curve", 0},
        {{Kind::fadeIn, 65'536, Curve::sCurve}, 48, "fade_in", "equal_power", "s_curve", 0},
        {{Kind::fadeIn, 1000, Curve::equalGain}, 48, "fade_in", "equal_gain", "standard", 0},
        {{Kind::fadeOut, 2000, Curve::standard, 5}, 51, "fade_out", "standard", "standard", 2},  // the shape, clamped to 2
        {{Kind::fadeOut, 2000, Curve::sCurve}, 51, "fade_out", "equal_power", "s_curve", 0},
        {{Kind::crossfade, 960, Curve::equalGain, 0, 0.5}, 32, "crossfade", "equal_gain", "standard", 0.5},
        {{Kind::crossfade, 960, Curve::equalPower, 0, 0}, 32, "crossfade", "equal_power", "standard", 0},
        {{Kind::crossfade, 70'000, Curve::equalGain, 0, 1.0}, 51, "crossfade", "equal_gain", "standard", 1.0},
        // A crossfade of each curve, short and long: the curve and the s-curve marker read back.
        {{Kind::crossfade, 960, Curve::standard}, 32, "crossfade", "standard", "standard", 0},
        {{Kind::crossfade, 960, Curve::sCurve}, 32, "crossfade", "equal_power", "s_curve", 0},
        {{Kind::crossfade, 70'000, Curve::standard}, 51, "crossfade", "standard", "standard", 0},
        {{Kind::crossfade, 70'000, Curve::equalPower}, 51, "crossfade", "equal_power", "standard", 0},
        {{Kind::crossfade, 70'000, Curve::sCurve}, 51, "crossfade", "equal_power", "s_curve", 0},
    };
    std::vector<std::vector<std::byte>> blocks;
    for (const auto& c : kCases) blocks.push_back(PTXFadeWriter::makeFadeSettingsBlock(c.settings));
    PTXReader reader("written.ptx");
    reader.loadBytes(PTXTestSessions::session({PTXFadeWriter::makeFadeOwner(blocks)}));
    const auto entries = PTXFadeReader::readFadeSettings(reader);
    ASSERT_EQ(entries.size(), std::size(kCases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].durationMode, c.wantMode);
        EXPECT_EQ(entries[i].durationSamples, c.settings.length);
        EXPECT_EQ(entries[i].direction, c.wantDirection);
        EXPECT_EQ(entries[i].curve, c.wantCurve);
        EXPECT_EQ(entries[i].shape, c.wantShape);
        EXPECT_DOUBLE_EQ(entries[i].curveSlope, c.wantSlope);
    }
}

TEST(PTXFadeWriter, ItemsAndRefusals) {
    const auto withTicks = PTXFadeWriter::makeFadeItem(2, 123, 0);
    ASSERT_EQ(withTicks.size(), 49u);
    EXPECT_EQ(withTicks[18 + 2], std::byte{2});
    EXPECT_EQ(withTicks[18 + 7], std::byte{0x00});
    EXPECT_EQ(withTicks[18 + 8], std::byte{0x10});
    EXPECT_EQ(withTicks[18 + 11], std::byte{0xE8});
    EXPECT_EQ(withTicks[18 + 14], std::byte{0x40});
    const auto negative = PTXFadeWriter::makeFadeItem(0, -5, std::nullopt);
    for (int i = 7; i < 12; ++i) EXPECT_EQ(negative[18 + static_cast<std::size_t>(i)], std::byte{0});
    EXPECT_EQ(negative[18 + 14], std::byte{0});
    EXPECT_THAT(
        [&] {
            PTXFadeWriter::makeFadeSettingsBlock({Kind::fadeIn, 1 << 24});
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    EXPECT_THAT(
        [&] {
            PTXFadeWriter::makeFadeSettingsBlock({Kind::fadeOut, -1});
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
}

}  // namespace
