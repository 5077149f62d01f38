// Fade-settings blocks read back by the session reader.
#include "VantrelPTXWrite/Clips/PTXFadeWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXFadeReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

using Kind = PTXFadeWriter::Kind;
using Curve = PTXFadeWriter::Curve;

TEST(PTXFadeWriter, SettingsBlocksOfEachFormReadBack) {
    // A mode's high four bits follow the width of the length, the low four that of the lead-in:
    // 480 samples need two bytes, so a fade-in gives 0x20 (32), and a fade-out of 2000 gives 0x22
    // (34). The pairs 255 and 65,535, 65,536 sit on the edges where the width grows.
    struct Case {
        PTXFadeWriter::Settings settings;
        std::uint8_t wantMode;
        const char* wantDirection;
        const char* wantCurve;
        const char* wantShape;
        // For a fade-in or fade-out this is the fourth setting held to the range -2 to 2, so -5
        // reads back as -2. For a crossfade it is the fifth setting, as in the rows with 0.5 and
        // 1.0.
        double wantSlope;
    };
    // The length takes one, two or three bytes as it needs; a fade-out and a
    // crossfade give it twice (the part before the item is all of it).
    const Case kCases[] = {
        {{Kind::fadeIn, 200, Curve::standard}, 16, "fade_in", "standard", "standard", 0},
        {{Kind::fadeIn, 255, Curve::sCurve}, 16, "fade_in", "equal_power", "s_curve", 0},
        {{Kind::fadeIn, 480, Curve::standard, 1}, 32, "fade_in", "standard", "standard", 1},
        {{Kind::fadeIn, 65'535, Curve::sCurve}, 32, "fade_in", "equal_power", "s_curve", 0},
        {{Kind::fadeIn, 65'536, Curve::sCurve}, 48, "fade_in", "equal_power", "s_curve", 0},
        {{Kind::fadeIn, 1000, Curve::equalGain}, 32, "fade_in", "equal_gain", "standard", 0},
        {{Kind::fadeIn, 70'000, Curve::standard, -5}, 48, "fade_in", "standard", "standard", -2},
        {{Kind::fadeOut, 100, Curve::equalPower, 1}, 17, "fade_out", "equal_power", "standard", 1},
        {{Kind::fadeOut, 2000, Curve::standard, 5}, 34, "fade_out", "standard", "standard", 2},  // the shape, clamped to 2
        {{Kind::fadeOut, 2000, Curve::sCurve}, 34, "fade_out", "equal_power", "s_curve", 0},
        {{Kind::fadeOut, 100'000, Curve::sCurve}, 51, "fade_out", "equal_power", "s_curve", 0},
        {{Kind::crossfade, 32, Curve::equalGain, 0, 0.5}, 17, "crossfade", "equal_gain", "standard", 0.5},
        {{Kind::crossfade, 960, Curve::equalGain, 0, 0.5}, 34, "crossfade", "equal_gain", "standard", 0.5},
        {{Kind::crossfade, 960, Curve::equalPower, 0, 0}, 34, "crossfade", "equal_power", "standard", 0},
        {{Kind::crossfade, 70'000, Curve::equalGain, 0, 1.0}, 51, "crossfade", "equal_gain", "standard", 1.0},
        // A crossfade of each curve, short and long: the curve and the s-curve marker read back.
        {{Kind::crossfade, 200, Curve::sCurve}, 17, "crossfade", "equal_power", "s_curve", 0},
        {{Kind::crossfade, 960, Curve::standard}, 34, "crossfade", "standard", "standard", 0},
        {{Kind::crossfade, 960, Curve::sCurve}, 34, "crossfade", "equal_power", "s_curve", 0},
        {{Kind::crossfade, 70'000, Curve::standard}, 51, "crossfade", "standard", "standard", 0},
        {{Kind::crossfade, 70'000, Curve::equalPower}, 51, "crossfade", "equal_power", "standard", 0},
        {{Kind::crossfade, 70'000, Curve::sCurve}, 51, "crossfade", "equal_power", "s_curve", 0},
    };
    // All the cases go into one owner block in table order, so entry i read back belongs to case
    // i.
    std::vector<std::vector<std::byte>> blocks;
    for (const auto& c : kCases) blocks.push_back(PTXFadeWriter::makeFadeSettingsBlock(c.settings));
    PTXReader reader("written.ptx");
    reader.loadBytes(PTXTestSessions::session({PTXFadeWriter::makeFadeOwner(blocks)}));
    const auto entries = PTXFadeReader::readFadeSettings(reader);
    // This has to stop the test on a mismatch, because the loop runs over the entries and indexes
    // the table with the same i; a surplus entry would read past the table.
    ASSERT_EQ(entries.size(), std::size(kCases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].durationMode, c.wantMode);
        EXPECT_EQ(entries[i].durationSamples, c.settings.length);
        // A fade-in's mode has zero in its low four bits, so no lead-in is expected and none is
        // compared.
        if (c.settings.kind != Kind::fadeIn) {
            EXPECT_EQ(entries[i].leadInSamples, c.settings.length) << "all of it before the item";
        }
        EXPECT_EQ(entries[i].direction, c.wantDirection);
        // The s-curve comes back in two fields, as equal_power here and as s_curve in the shape,
        // so the curve alone cannot tell it from an equal-power fade.
        EXPECT_EQ(entries[i].curve, c.wantCurve);
        EXPECT_EQ(entries[i].shape, c.wantShape);
        EXPECT_DOUBLE_EQ(entries[i].curveSlope, c.wantSlope);
    }
}

// The fade-settings blocks of the real sessions that hold fades, by the
// version that saved them: each kind takes the width its length needs (a
// fade-in 16, 32 or 48; a fade-out 17, 34 or 51, its lead-in all of it), and a
// crossfade's lead-in is the part before its cut. For every fade-in and
// fade-out the block our writer makes for the same kind and length has the
// real block's mode and size; for every crossfade, its length field's width.
TEST(PTXFadeWriter, SettingsBlocksTakeTheFormsOfTheRealSessions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    using Modes = std::set<std::pair<std::string, int>>;
    const struct {
        const char* file;
        const char* version;
        // The full set of direction and mode pairs in the session. The crossfade mode 33 is 0x21,
        // a two-byte length with a one-byte lead-in, which the cases of the first test never give.
        Modes modes;
    } kSessions[] = {
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", "2018.7",
         {{"fade_in", 16}, {"fade_in", 32}, {"fade_in", 48}, {"fade_out", 17}, {"fade_out", 34}, {"fade_out", 51},
          {"crossfade", 17}, {"crossfade", 33}, {"crossfade", 34}}},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "2021.6", {{"fade_in", 32}, {"fade_out", 34}, {"crossfade", 34}}},
    };
    for (const auto& session : kSessions) {
        SCOPED_TRACE(session.file);
        PTXReader reader(PTXTestSessions::realSession(session.file));
        reader.load();
        ASSERT_TRUE(reader.creatorVersion() && reader.creatorVersion()->starts_with(session.version));
        const auto entries = PTXFadeReader::readFadeSettings(reader);
        const auto rows = PTXBlockLocator::readFadeRows(reader);
        ASSERT_TRUE(rows);
        // The rows supply the sizes and the entries the decoded values; they are paired by index
        // below, so unequal counts must end the test here.
        ASSERT_EQ(rows->size(), entries.size());
        Modes modes;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            modes.insert({entry.direction, entry.durationMode});
            const Kind kind = entry.direction == "fade_in" ? Kind::fadeIn : entry.direction == "fade_out" ? Kind::fadeOut : Kind::crossfade;
            // The curve is standard whatever the entry's own is, since the mode follows kind and
            // length: the 960-sample crossfades of the first test give 34 for all four curves.
            const auto ours = PTXFadeWriter::makeFadeSettingsBlock({kind, entry.durationSamples, Curve::standard});
            const auto mode = std::to_integer<int>(ours[9 + 5]);
            if (kind == Kind::crossfade) {
                // Only the high four bits are compared. Our crossfade repeats its length as the
                // lead-in, so where a real one has 33 ours has 34, and both shift down to 2.
                EXPECT_EQ(mode >> 4, entry.durationMode >> 4) << "crossfade " << i << " of " << entry.durationSamples;
                // Strictly less, as a real crossfade keeps some of its length after the cut; a
                // lead-in equal to the length is the form of a fade-out.
                EXPECT_LT(*entry.leadInSamples, entry.durationSamples);
            } else {
                EXPECT_EQ(mode, entry.durationMode) << entry.direction << " " << i << " of " << entry.durationSamples;
                // The size in the row leaves out the first seven bytes of the block, so they come
                // off the length of ours before the two are compared.
                EXPECT_EQ(static_cast<std::int64_t>(ours.size()) - 7, (*rows)[i].size) << entry.direction << " " << i;
            }
        }
        // Equality of the sets works both ways: a listed pair that no fade shows fails, and so
        // does a pair found but not listed.
        EXPECT_EQ(modes, session.modes);
    }
}

TEST(PTXFadeWriter, ItemsAndRefusals) {
    const auto withTicks = PTXFadeWriter::makeFadeItem(2, 123, 0);
    // The reads below go as far as byte 32 (18 + 14), so a wrong size has to stop the test before
    // them.
    ASSERT_EQ(withTicks.size(), 49u);
    EXPECT_EQ(withTicks[18 + 2], std::byte{2});
    // A last argument of 0 still counts as a value: byte 11 is then 0xE8 and byte 14 is 0x40,
    // where the item made with nullopt has zero in both.
    EXPECT_EQ(withTicks[18 + 7], std::byte{0x00});
    EXPECT_EQ(withTicks[18 + 8], std::byte{0x10});
    EXPECT_EQ(withTicks[18 + 11], std::byte{0xE8});
    EXPECT_EQ(withTicks[18 + 14], std::byte{0x40});
    const auto negative = PTXFadeWriter::makeFadeItem(0, -5, std::nullopt);
    // Covers all five bytes from 7 to 11, so nothing of the -5 may show in them.
    for (int i = 7; i < 12; ++i) EXPECT_EQ(negative[18 + static_cast<std::size_t>(i)], std::byte{0});
    EXPECT_EQ(negative[18 + 14], std::byte{0});
    EXPECT_THAT(
        [&] {
            // 1 << 24 is 16,777,216, one more than three bytes can hold, so no width is left for
            // it.
            PTXFadeWriter::makeFadeSettingsBlock({Kind::fadeIn, 1 << 24});
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    EXPECT_THAT(
        [&] {
            // A negative length must be refused outright and not wrapped into a large unsigned
            // one.
            PTXFadeWriter::makeFadeSettingsBlock({Kind::fadeOut, -1});
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
}

}  // namespace
