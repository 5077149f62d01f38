// Fade-settings records of every duration mode, their faults, and the fades the
// timeline's fade records place, built in code from the real layouts; and the
// fades of the real sessions.
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXFadeReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXTimelineTestBlocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace {

using namespace PTXTestSessions;
using namespace PTXTimelineTestBlocks;
using Entry = PTXReader::FadeSettingsEntry;
using ::testing::HasSubstr;

// The path is just a name here: the content comes from loadBytes, which takes the session image
// built from the blocks. The real-session tests below call load() instead.
PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

// The first fade row's block offset: file header, owner header, row count.
constexpr std::int64_t kFirstRow = 31 + 9 + 4;

// Splits a value into width bytes, lowest first, as the wider fields of a settings row are laid
// out. le(1001, 3) gives 233, 3, 0, since 1001 is 3 * 256 + 233. Bits above the width are dropped,
// so the value has to fit: 70000 needs three bytes.
std::vector<int> le(std::uint32_t value, int width) {
    std::vector<int> out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<int>((value >> (8 * i)) & 0xFF));
    return out;
}

// Each case is a session with a single settings row. The second number of a row is its count of
// field bytes, and each pair is a field offset with the bytes written there. Direction codes are
// shared by the modes (1 crossfade, 2 fade-out, 3 fade-in), but their offset is 8 plus the width
// of the lead-in and length before them: 9 in mode 16, 14 in mode 51, where both take three bytes.
// The curve code is the next byte.
TEST(PTXReaderFades, SettingsOfEveryDurationMode) {
    struct Case {
        const char* name;
        Bytes row;
        // Initialised below as mode, direction, curve, curve shape, length, lead-in and slope. A
        // lead-in of nullopt means the mode has none, which is not the same as a stored lead-in of
        // 0.
        Entry want;
    };
    // Slopes are read in two ways. Crossfades of modes 32 and 51 divide the stored value by 16384
    // and snap a result close to an integer: 16382 gives 0.9999 and becomes 1, while 16500 gives
    // 1.007 and is kept. Mode 48 and the fade-out of mode 51 take the stored value unscaled,
    // negated where the case name says so.
    const Case cases[] = {
        {"16: byte length, no lead-in", fadeSettingsRow(16, 16, {{8, {200}}, {9, {3}}, {10, {1}}}),
         {16, "fade_in", "equal_power", "standard", 200, std::nullopt, 0}},
        {"16 in the shifted field layout", fadeSettingsRow(16, 16, {{8, {200}}, {9, {2}}, {10, {0}}}, true),
         {16, "fade_out", "standard", "standard", 200, std::nullopt, 0}},
        {"17: byte lead-in, then the byte length", fadeSettingsRow(17, 16, {{8, {100}}, {9, {100}}, {10, {2}}, {11, {2}}}),
         {17, "fade_out", "equal_gain", "standard", 100, 100, 0}},
        // A crossfade of 32 samples, 16 of them before its item, as Pro Tools 2018.7 saves it.
        {"17: a crossfade's lead-in is the byte before its length", fadeSettingsRow(17, 32, {{8, {16}}, {9, {32}}, {10, {1}}, {11, {2}}}),
         {17, "crossfade", "equal_gain", "standard", 32, 16, 0}},
        {"32: lead-in is the length, s-curve, slope snapped",
         fadeSettingsRow(32, 25, {{8, le(1000, 2)}, {10, {1}}, {11, {0}}, {16, {1}}, {19, {1}}, {23, le(16382, 2)}}),
         {32, "crossfade", "standard", "s_curve", 1000, 1000, 1.0}},
        {"32: slope field -2 is no slope", fadeSettingsRow(32, 25, {{8, le(1000, 2)}, {10, {1}}, {23, le(0xFFFE, 2)}}),
         {32, "crossfade", "standard", "standard", 1000, 1000, 0.0}},
        {"32: a record of 20 field bytes still holds the s-curve bytes",
         fadeSettingsRow(32, 20, {{8, le(10, 2)}, {10, {3}}, {16, {1}}, {19, {1}}}),
         {32, "fade_in", "standard", "s_curve", 10, 10, 0}},
        {"32: with 19 field bytes the s-curve bytes are outside", fadeSettingsRow(32, 19, {{8, le(10, 2)}, {10, {3}}, {16, {1}}}),
         {32, "fade_in", "standard", "standard", 10, 10, 0}},
        {"33: byte lead-in, u16 length", fadeSettingsRow(33, 16, {{8, {10}}, {9, le(500, 2)}, {11, {1}}, {12, {3}}}),
         {33, "crossfade", "custom", "standard", 500, 10, 0}},
        {"34: u16 lead-in and length, s-curve at 18",
         fadeSettingsRow(34, 22, {{8, le(300, 2)}, {10, le(600, 2)}, {12, {2}}, {18, {1}}, {21, {1}}}),
         {34, "fade_out", "standard", "s_curve", 600, 300, 0}},
        {"48: u24 length, half of it as lead-in, fade-in slope at 18",
         fadeSettingsRow(48, 23, {{8, le(1001, 3)}, {11, {3}}, {12, {0}}, {18, le(5, 2)}}),
         {48, "fade_in", "standard", "standard", 1001, 500, 5}},
        {"48: crossfade slope is the negated value at 24", fadeSettingsRow(48, 26, {{8, le(1001, 3)}, {11, {1}}, {24, le(7, 2)}}),
         {48, "crossfade", "standard", "standard", 1001, 500, -7}},
        {"49", fadeSettingsRow(49, 16, {{8, {20}}, {9, le(70000, 3)}, {12, {2}}, {13, {1}}}),
         {49, "fade_out", "equal_power", "standard", 70000, 20, 0}},
        {"50: a lead-in shorter than the length makes a crossfade",
         fadeSettingsRow(50, 16, {{8, le(100, 2)}, {10, le(200, 3)}, {13, {3}}}),
         {50, "crossfade", "standard", "standard", 200, 100, 0}},
        {"50: no lead-in keeps the direction", fadeSettingsRow(50, 16, {{8, le(0, 2)}, {10, le(200, 3)}, {13, {3}}}),
         {50, "fade_in", "standard", "standard", 200, 0, 0}},
        {"51: flag byte s-curve, crossfade slope snapped",
         fadeSettingsRow(51, 29, {{8, le(300, 3)}, {11, le(900, 3)}, {14, {1}}, {15, {2}}, {26, {1}}, {27, le(16390, 2)}}),
         {51, "crossfade", "equal_gain", "s_curve", 900, 300, 1.0}},
        {"51: a slope far from an integer stays", fadeSettingsRow(51, 29, {{11, le(900, 3)}, {14, {1}}, {27, le(16500, 2)}}),
         {51, "crossfade", "standard", "standard", 900, 0, 16500 / 16384.0}},
        {"51: fade-out slope is the negated value", fadeSettingsRow(51, 29, {{11, le(900, 3)}, {14, {2}}, {27, le(100, 2)}}),
         {51, "fade_out", "standard", "standard", 900, 0, -100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded({fadeOwner({c.row})});
        const auto entries = PTXFadeReader::readFadeSettings(reader);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], c.want);
        // Under == a double of -0.0 equals 0.0, so comparing entries cannot be relied on to tell
        // them apart. Negating a stored 0 could produce it, hence the separate look at the sign
        // bit.
        EXPECT_FALSE(std::signbit(entries[0].curveSlope) && entries[0].curveSlope == 0) << "negative zero";
    }
}

// One bad row fails the whole read with an exception instead of being skipped, and readFades fails
// just as readFadeSettings does. The message gives the bad row's byte offset from the start of the
// session.
TEST(PTXReaderFades, MalformedSettingsEndEveryFadeRead) {
    struct Case {
        const char* name;
        std::vector<Bytes> rows;
        std::string message;
    };
    const auto good = fadeSettingsRow(16, 16, {{8, {1}}, {9, {3}}});
    // Rows follow each other without a gap, so the second starts at 44 plus the full size of the
    // first.
    const std::int64_t second = kFirstRow + static_cast<std::int64_t>(good.size());
    // The row of 15 field bytes fails although the mode 16 rows above fill nothing past field 10:
    // 16 are required. A 16-byte payload in the shifted layout is too short as well. In mode 50 a
    // lead-in of 100 and a length of 200 would make a crossfade whatever the fade direction, but
    // direction 9 is still refused.
    const Case cases[] = {
        {"header cut short", {fadeSettingsRowPayload(Bytes(5, std::byte{0}))},
         "Invalid fade settings at byte 44: truncated header."},
        {"field layout 8", {fadeSettingsRowPayload(bytes({0, 0, 0, 0, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))},
         "Invalid fade settings at byte 44: unsupported field layout."},
        {"fields cut short", {fadeSettingsRow(16, 15, {{9, {3}}})}, "Invalid fade settings at byte 44: truncated fields."},
        {"shifted fields cut short", {fadeSettingsRowPayload(bytes({0, 0, 0, 0, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))},
         "Invalid fade settings at byte 44: truncated fields."},
        {"mode 18", {fadeSettingsRow(18, 16, {{9, {3}}})}, "Invalid fade settings at byte 44: unsupported duration mode."},
        {"mode 50, direction 9", {fadeSettingsRow(50, 16, {{8, le(100, 2)}, {10, le(200, 3)}, {13, {9}}})},
         "Invalid fade settings at byte 44: unknown direction."},
        {"mode 16, direction 9", {fadeSettingsRow(16, 16, {{9, {9}}})},
         "Invalid fade settings at byte 44: unknown direction or curve."},
        {"mode 16, curve 4", {fadeSettingsRow(16, 16, {{9, {3}}, {10, {4}}})},
         "Invalid fade settings at byte 44: unknown direction or curve."},
        {"second row bad", {good, fadeSettingsRow(18, 16, {})},
         "Invalid fade settings at byte " + std::to_string(second) + ": unsupported duration mode."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The timeline's fade uses settings row 0. In the last case that row is good and row 1 is
        // bad, yet the read must fail: the table is checked as a whole, not just the rows in use.
        auto reader = loaded({fadeOwner(c.rows), timelineOwner({timelineRow("Gtr", {fadeItem(0, 100)})})});
        const std::map<std::string, PTXTrack> tracks{{"Gtr", {.name = "Gtr"}}};
        // Both calls share one reader, so the error has to come again after a first failed read.
        for (int call = 0; call < 2; ++call) {
            try {
                if (call == 0) PTXFadeReader::readFadeSettings(reader);
                else PTXFadeReader::readFades(reader, tracks);
                // FAIL leaves the whole test function, so a case that raises no error also stops
                // the cases after it.
                FAIL() << "no error";
            } catch (const PTXReader::FadeSettingsError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
    // Domain and code belong to the type, so the message is what tells one fault from another.
    EXPECT_EQ(PTXReader::FadeSettingsError::domain, "Vantrel.Source");
    EXPECT_EQ(PTXReader::FadeSettingsError::code, 1);
}

TEST(PTXReaderFades, FadeRecordsJoinTheirSettings) {
    const auto fadeIn = fadeSettingsRow(16, 16, {{8, {240}}, {9, {3}}, {10, {1}}});
    // In mode 32 the lead-in equals the length, 4800, but a fade-out still starts at its own
    // position: 90000, not 85200.
    const auto fadeOut = fadeSettingsRow(32, 16, {{8, le(4800, 2)}, {10, {2}}});
    const auto cross33 = fadeSettingsRow(33, 16, {{8, {10}}, {9, le(500, 2)}, {11, {1}}});
    // The lead-in of mode 48 is worked out as half the length, 500 of 1001, and is not taken off
    // the position, unlike the stored lead-in of 10 in mode 33.
    const auto cross48 = fadeSettingsRow(48, 16, {{8, le(1001, 3)}, {11, {1}}});
    // fadeItem takes a settings index and a position. The clip item shares position 48000 with the
    // first fade and must yield no fade of its own. The trailing true makes the Keys row a tick
    // row, so its 960000 is converted to samples.
    auto reader = loaded({
        fadeOwner({fadeIn, fadeOut, cross33, cross48}),
        timelineOwner({
            timelineRow("Gtr", {clipItem({.regionIndex = 0, .position = 48000}), fadeItem(0, 48000), fadeItem(1, 90000),
                                fadeItem(2, 5000), fadeItem(3, 7000)}),
            timelineRow("Gtr", {fadeItem(7, 1234)}),
            timelineRow("Nobody", {fadeItem(0, 10)}),
            timelineRow("Keys", {fadeItem(0, 960000)}, true),
        }),
        wrappedTimelineOwner({timelineRow("Gtr", {fadeItem(1, 200)})}),
    });
    // Nobody has no entry, so its fade is dropped with a diagnostic.
    const std::map<std::string, PTXTrack> tracks{{"Gtr", {.name = "Gtr"}}, {"Keys", {.name = "Keys"}}};
    const auto fades = PTXFadeReader::readFades(reader, tracks);
    // Fades come in the stored order of owners, rows and items, not sorted by time: 5000 follows
    // 90000. Both the item's position and the start are kept; in this list they differ just for
    // the mode 33 crossfade, 5000 against 4990.
    const std::vector<PTXFade> want = {
        {"Gtr", "", 48000, "fade_in", "equal_power", "standard", 240, 48000, 0},
        {"Gtr", "", 90000, "fade_out", "standard", "standard", 4800, 90000, 0},
        {"Gtr", "", 5000, "crossfade", "standard", "standard", 500, 4990, 0},  // less the lead-in
        {"Gtr", "", 7000, "crossfade", "standard", "standard", 1001, 7000, 0},  // mode 48: from the anchor
        {"Gtr", "", 1234, "fade_in", "standard", "standard", 0, 1234, 0},      // settings 7 of 4: defaults
        {"Keys", "", 24000, "fade_in", "equal_power", "standard", 240, 24000, 0},  // a quarter at 120 bpm
        {"Gtr", "", 200, "fade_out", "standard", "standard", 4800, 200, 0},   // the second owner's rows
    };
    EXPECT_EQ(fades, want);

    // A fade-out ends at start + length: where its clip ends.
    EXPECT_EQ(fadeEndSamples(fades[1]), 94800);
    // INT64_MAX + 1 does not fit in a signed 64-bit value, so there is no end to give.
    EXPECT_EQ(fadeEndSamples(PTXFade{.settingsLength = 1, .start = INT64_MAX}), std::nullopt);

    // The findings are gathered after readFades has run, and ElementsAre also checks their order:
    // the row with settings index 7 comes before the row named Nobody.
    std::vector<std::string> messages;
    for (const auto& d : reader.diagnostics())
        if (d.family == "fade") messages.push_back(d.message);
    EXPECT_THAT(messages, ::testing::ElementsAre(HasSubstr("names fade settings 7 of 4"), HasSubstr("which names no track")));
}

TEST(PTXReaderFades, WithoutAFadeOwnerEveryFadeTakesTheDefaults) {
    // Index 0 into a table without rows is past its end, so the fade takes the same defaults as an
    // index too high: a standard fade-in of length 0.
    auto reader = loaded({timelineOwner({timelineRow("Gtr", {fadeItem(0, 300)})})});
    EXPECT_TRUE(PTXFadeReader::readFadeSettings(reader).empty());
    const auto fades = PTXFadeReader::readFades(reader, {{"Gtr", {.name = "Gtr"}}});
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0], (PTXFade{"Gtr", "", 300, "fade_in", "standard", "standard", 0, 300, 0}));
    EXPECT_TRUE(PTXFadeReader::readFades(loaded({fadeOwner({})}), {{"Gtr", {}}}).empty());
}

// Every session's fades name a track of its registry, last at least a sample and are
// read without a fault.
TEST(PTXRealTimeline, EveryFadeOfEverySessionNamesItsTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("ptx", ".ptx")) {
        SCOPED_TRACE(path.filename().string());
        PTXReader reader(path);
        reader.load();
        // The map has to come from the same session, because readFades drops a fade whose row
        // names no track in it.
        const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
        for (const auto& fade : PTXFadeReader::readFades(reader, tracks)) {
            EXPECT_TRUE(tracks.contains(fade.trackName)) << fade.trackName;
            // A fade with a missing settings row falls back to length 0, so this also catches a
            // bad settings index.
            EXPECT_GT(fade.settingsLength, 0) << fade.trackName << " at " << fade.start;
        }
        // Dropped fades and missing settings are reported as diagnostics, not thrown, so this
        // check has to follow readFades.
        for (const auto& d : reader.diagnostics()) EXPECT_NE(d.family, "fade") << d.message;
    }
}

// The fades each session holds: the Pro Tools 2019 sessions none (their fade owners
// are empty); the film session and the game-audio session many, with crossfades.
TEST(PTXRealTimeline, EachSessionHoldsItsFades) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        std::size_t settings, fadeIns, fadeOuts, crossfades;
    };
    // Settings rows and fades are counted apart because several fades can share a row: 7 rows
    // serve 1 + 3 + 49 = 53 fades in one session, 432 serve 459 in another.
    const Case kCases[] = {
        {"Musc156__Pro Tools 3 (Student Version).ptx", 0, 0, 0, 0},
        {"escuela__Antonio Mexia.ptx", 0, 0, 0, 0},
        {"abplayzGH-music__Stayin' Alive.ptx", 0, 0, 0, 0},
        {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", 0, 0, 0, 0},
        {"reip-project-Microphone-Array__Reip Test.ptx", 0, 0, 0, 0},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", 432, 207, 218, 34},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", 432, 207, 218, 34},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 7, 1, 3, 49},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.bak.042.ptx", 7, 1, 3, 49},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        PTXReader reader(realSession(c.file));
        reader.load();
        EXPECT_EQ(PTXFadeReader::readFadeSettings(reader).size(), c.settings);
        // operator[] starts a missing kind at 0, so a session without fades gives 0 in each check
        // below.
        std::map<std::string, std::size_t> kinds;
        for (const auto& fade : PTXFadeReader::readFades(reader, PTXGenerationReader::readCountedRegistryTracks(reader))) ++kinds[fade.kind];
        EXPECT_EQ(kinds["fade_in"], c.fadeIns);
        EXPECT_EQ(kinds["fade_out"], c.fadeOuts);
        EXPECT_EQ(kinds["crossfade"], c.crossfades);
    }
    // Totals would not notice a wrong track or position, so the first fade of one session is
    // checked in detail: it runs from sample 300992 to 304896.
    PTXReader game(realSession("Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx"));
    game.load();
    const auto fades = PTXFadeReader::readFades(game, PTXGenerationReader::readCountedRegistryTracks(game));
    ASSERT_FALSE(fades.empty());
    EXPECT_EQ(fades[0].trackName, "RiverFlowing");
    EXPECT_EQ(fades[0].kind, "crossfade");
    EXPECT_EQ(fades[0].curve, "equal_power");
    EXPECT_EQ(fades[0].start, 300992);
    EXPECT_EQ(fades[0].settingsLength, 3904);
}

}  // namespace
