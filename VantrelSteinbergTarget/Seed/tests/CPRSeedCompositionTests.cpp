/*
 * Checks the seed edits in two ways. The calculating functions run on small tables whose results
 * can be worked out by hand, and the identity manifest on bytes built in the test. The edits of
 * whole projects run on real files: the edited bytes go back through CPRProjectParse, and the
 * model is compared with what was asked for. Refusals pass through errorOf, which turns a thrown
 * CPRError into its text, so a table row names only the part of the message it expects. The edits
 * return new vectors, so one unchanged base serves case after case.
 */
#include "VantrelSteinbergTarget/Seed/CPRSeedComposition.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Returns the empty string when nothing was thrown. Searching that for a non-empty message part
// gives npos, so a refusal that fails to happen fails the test as well. An exception of another
// type is not caught here and ends the test as a failure.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRSeedComposition, SignatureTicksAndMetersThatNeverReachTheDivision) {
    // One table holds accepted and refused meters. An empty tick list marks a refused row, which
    // works because an accepted list has at least the tick 0 of its first signature.
    struct Case {
        const char* name;
        std::vector<CPRSignatureInput> signatures;
        std::vector<std::int64_t> ticks;  // empty: refused
        const char* error;
    };
    // A bar lasts numerator * 1920 / denominator ticks. Two bars of 4/4 give 2 * 1920 = 3840. A
    // bar of 6/8 is 1440, so bar 3 starts at 2880, and one bar of 7/8 adds 1680 to reach 4560. The
    // last signature's own length enters no tick, which is why the single 5/4 gives just 0.
    const std::vector<Case> cases{
        {"4/4 at bar 1 and 3/4 at bar 3", {{1, 4, 4}, {3, 3, 4}}, {0, 3840}, ""},
        {"given out of order", {{3, 3, 4}, {1, 4, 4}}, {0, 3840}, ""},
        {"6/8 for two bars, then 7/8", {{1, 6, 8}, {3, 7, 8}, {4, 4, 4}}, {0, 2880, 4560}, ""},
        {"one signature", {{1, 5, 4}}, {0}, ""},
        {"a denominator of 0", {{1, 4, 0}, {2, 4, 4}}, {}, "signature 4/0 at bar 1: numerator and denominator must be at least 1"},
        {"a numerator of 0", {{1, 0, 4}}, {}, "signature 0/4 at bar 1"},
        {"a negative denominator", {{1, 3, -4}}, {}, "signature 3/-4 at bar 1"},
        {"bar 0", {{0, 4, 4}}, {}, "bars count from 1"},
        {"two signatures at one bar", {{1, 4, 4}, {1, 3, 4}}, {}, "two signatures at one bar"},
    };
    for (const auto& c : cases) {
        if (c.ticks.empty()) {
            const auto message = errorOf([&] { (void)CPRSeedComposition::signatureTicks(c.signatures); });
            EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
        } else {
            EXPECT_EQ(CPRSeedComposition::signatureTicks(c.signatures), c.ticks) << c.name;
        }
    }
}

TEST(CPRSeedComposition, TempoEntriesRefuseTemposThatAreNoPositiveNumber) {
    // 0.5 and 1.0 have exact binary32 forms, so plain equality is enough here.
    EXPECT_EQ(CPRSeedComposition::secondsPerBeat(120.0), 0.5f);
    EXPECT_EQ(CPRSeedComposition::secondsPerBeat(60.0), 1.0f);
    // NaN compares false with everything and infinity is above 0, so neither a lone "below or
    // equal 0" test nor a lone "above 0" test would refuse the whole list.
    for (const double bad : {0.0, -0.0, -120.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const auto message = errorOf([&] { (void)CPRSeedComposition::secondsPerBeat(bad); });
        EXPECT_NE(message.find("a tempo must be a finite number above 0"), std::string::npos) << bad << ": " << message;
    }
}

// The entries of a tempo track event: sorted by time, the first at 0 s and tick 0 without
// a ramp, later ticks as given or from the times at the tempos before them.
TEST(CPRSeedComposition, TempoEntriesTakeTheirTicksFromTheDocumentOrFromTheirTimes) {
    struct Case {
        const char* name;
        std::vector<CPRTempoPointInput> points;
        std::vector<CPRTempoEntry> entries;
    };
    // Ticks come from the time spent at the tempo before the point. 2 s at 120 are 4 quarters, 4 *
    // 480 = 1920. With a first point at 1 s and 60, that tempo counts from 0 s, so the point at 3
    // s lies 3 quarters in, at 1440. Given ticks are used only when all points have one: in the
    // last row the second point has none, so the given 0 is set aside as well.
    const std::vector<Case> cases{
        {"120, then 90 at 2 s: four quarters", {{0, 120, false}, {2, 90, false}},
         {{0.5f, 0, 0, false}, {60.0f / 90.0f, 2, 1920, false}}},
        {"given out of order", {{2, 90, false}, {0, 120, false}}, {{0.5f, 0, 0, false}, {60.0f / 90.0f, 2, 1920, false}}},
        {"the first point's ramp flag is dropped", {{0, 120, true}}, {{0.5f, 0, 0, false}}},
        {"a first point at 1 s holds from the start", {{1, 60, false}, {3, 120, false}},
         {{1.0f, 0, 0, false}, {0.5f, 3, 1440, false}}},
        {"ticks of the document, a ramp kept", {{0, 120, false, 0.0}, {1.5, 60, true, 1000.0}},
         {{0.5f, 0, 0, false}, {1.0f, 1.5, 1000, true}}},
        {"one point without a tick: ticks from the times for all", {{0, 120, false, 0.0}, {2, 90, false}},
         {{0.5f, 0, 0, false}, {60.0f / 90.0f, 2, 1920, false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CPRSeedComposition::tempoEntries(c.points), c.entries) << c.name;
    // Two blocks for one point, a third once there are several, a fourth when one of them ramps.
    EXPECT_EQ(CPRSeedComposition::tempoEventKind(1, false), 2);
    EXPECT_EQ(CPRSeedComposition::tempoEventKind(3, false), 3);
    EXPECT_EQ(CPRSeedComposition::tempoEventKind(3, true), 4);
}

TEST(CPRSeedComposition, IdentityManifestsAreReadOrRefused) {
    // Two RuntimeID fields, values 7 and 9; the value positions are 16 and 40.
    Bytes bytes;
    // Appends one 24-byte field: the 16-byte key, then a big-endian 64-bit value of which only the
    // last byte is set. The first field's value therefore starts at 16 and the second's at 24 + 16
    // = 40.
    const auto field = [&](std::uint8_t value) {
        // The length is passed explicitly because the text starts with a zero byte; without it the
        // string would be empty. The count 10 in the key covers the nine letters and the zero
        // after them.
        const std::string key("\0\0\0\x0ARuntimeID\0\0\1", 16);
        for (const char c : key) bytes.push_back(static_cast<std::byte>(c));
        for (int k = 0; k < 7; ++k) bytes.push_back(std::byte{0});
        bytes.push_back(static_cast<std::byte>(value));
    };
    field(7);
    field(9);
    EXPECT_EQ(CPRSeedComposition::readIdentityManifest(bytes, {16, 40}), (std::vector<std::int64_t>{7, 9}));
    EXPECT_EQ(CPRSeedComposition::maxIdentityManifestValue(bytes, {16, 40}), 9);
    auto duplicate = bytes;
    // Byte 47 is the last of the second value (40 to 47), so the 9 becomes a 7 and equals the
    // first value while the framing stays intact.
    duplicate[47] = std::byte{7};
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::int64_t> positions;
        const char* error;
    };
    // Positions must rise strictly, so both a swapped and a repeated pair are refused before
    // values matter. Position 17 has the key one byte off. Cutting the bytes at 44 leaves the key
    // before 40 whole but only four of the value's eight bytes.
    const std::vector<Case> cases{
        {"no positions", bytes, {}, "identity manifest is empty or ambiguous"},
        {"descending positions", bytes, {40, 16}, "identity manifest is empty or ambiguous"},
        {"a repeated position", bytes, {16, 16}, "identity manifest is empty or ambiguous"},
        {"a position off its key", bytes, {17}, "identity manifest field framing mismatch"},
        {"a value cut off", Bytes(bytes.begin(), bytes.begin() + 44), {40}, "identity manifest field framing mismatch"},
        {"equal values", duplicate, {16, 40}, "identity manifest contains duplicate values"},
    };
    for (const auto& c : cases) {
        const auto message = errorOf([&] { (void)CPRSeedComposition::readIdentityManifest(c.bytes, c.positions); });
        EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
    }
    // With no positions the maximum has a message of its own, different from the one
    // readIdentityManifest gives for the same empty list.
    EXPECT_NE(errorOf([&] { (void)CPRSeedComposition::maxIdentityManifestValue(bytes, {}); }).find("identity manifest has no values"),
              std::string::npos);
}

// On the Cubase 13 project: the creator record and the colour set read back as written.
TEST(CPRSeedComposition, CreatorAndColoursReadBackFromACubase13Project) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(base));
    // "Cubase", "Version 13.0.10", "Oct 10 2023": 47 bytes of wires.
    const CPRCreatorIdentity identity{"Vantrel", "Version 1.2.345", "Dec 17 202"};
    // Only the sum of the three lengths has to match, not each length: the base has 6 + 15 + 11 =
    // 32 characters and the identity 7 + 15 + 10 = 32. The name is one longer, so the date is one
    // shorter.
    const auto stamped = CPRSeedComposition::stampCreator(base, identity);
    ASSERT_EQ(stamped.size(), base.size());
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(stamped));
    EXPECT_EQ(model.creator, "Vantrel");
    EXPECT_EQ(model.creatorVersion, "1.2.345");  // the reader drops the word "Version"
    EXPECT_EQ(model.creatorDate, "Dec 17 202");

    struct Refused {
        const char* name;
        CPRCreatorIdentity identity;
        const char* error;
    };
    // In UTF-8 the accented name takes 8 bytes and its version is one character shorter, so 8 + 14
    // + 10 is still 32 and only the character check can refuse that row. The last row has 7 + 16 +
    // 10 = 33 characters and fails on length alone.
    const std::vector<Refused> refused{
        {"a non-ASCII name", {"Vantrél", "Version 1.2.34", "Dec 17 202"}, "creator metadata must be printable ASCII"},
        {"an empty date", {"Vantrel", "Version 1.2.345", ""}, "creator metadata must be printable ASCII"},
        {"wires one byte longer", {"Vantrel", "Version 1.2.3456", "Dec 17 202"}, "requires a matching genuine base"},
    };
    for (const auto& c : refused) {
        const auto message = errorOf([&] { (void)CPRSeedComposition::stampCreator(base, c.identity); });
        EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
    }

    // A project of the target's product: the base's version and date under the
    // product's name, the date's leading blanks taking up the difference.
    const auto elements = CPRTestProjects::readRealProject(
        "takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr");
    struct Product {
        const char* name;
        std::vector<std::byte> base;
        const char* product;
        const char* creator;  // as our reader reads it back
    };
    // "Nuendo" is as long as "Cubase", so on the first base the date needs no blanks. The LE name
    // is longer, and as Nuendo the freed bytes become blanks before the date. As Cubase it keeps
    // its full name, since that already belongs to the product.
    const std::vector<Product> products{
        {"Cubase 13 as Nuendo", base, "Nuendo", "Nuendo"},
        {"Cubase 13 as Cubase", base, "Cubase", "Cubase"},
        {"Cubase LE AI Elements as Nuendo", elements, "Nuendo", "Nuendo"},
        {"Cubase LE AI Elements as Cubase", elements, "Cubase", "Cubase LE AI Elements"},
    };
    for (const auto& c : products) {
        SCOPED_TRACE(c.name);
        const auto was = CPRProjectParse::parseProjectModel(std::span<const std::byte>(c.base));
        const auto made = CPRSeedComposition::stampCreator(c.base, CPRSeedComposition::productIdentity(c.base, c.product));
        ASSERT_EQ(made.size(), c.base.size());
        const auto now = CPRProjectParse::parseProjectModel(std::span<const std::byte>(made));
        EXPECT_EQ(now.creator, c.creator);
        EXPECT_EQ(now.creatorVersion, was.creatorVersion);
        // This also relies on the reader passing over the blanks that productIdentity puts before
        // the date.
        EXPECT_EQ(now.creatorDate, was.creatorDate);
    }
    // A name so short that the product's does not fit beside the date.
    const auto cramped = CPRSeedComposition::stampCreator(base, {"Cu", "Version 13.0.10", "Oct 10 2023abcd"});
    EXPECT_NE(errorOf([&] { (void)CPRSeedComposition::productIdentity(cramped, "Nuendo"); }).find("requires a matching genuine base"),
              std::string::npos);

    // The second red is above 255 and shows that only the low byte is stored: 0x112 becomes 0x12.
    const std::vector<CPREventColor> added{{255, 0, 0}, {0x112, 0x34, 0x56}};
    const auto coloured = CPRSeedComposition::appendEventColors(base, added);
    const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(coloured));
    ASSERT_EQ(after.eventColors.size(), before.eventColors.size() + 2);
    EXPECT_EQ(after.eventColors[before.eventColors.size()], (CPRPaletteColor{255, 0, 0}));
    EXPECT_EQ(after.eventColors[before.eventColors.size() + 1], (CPRPaletteColor{0x12, 0x34, 0x56}));
    // Appending colours moves the bytes behind the set. A size or reference left unrepaired there
    // could cost tracks or add diagnostics, so both counts are compared with the untouched base.
    EXPECT_EQ(after.tracks.size(), before.tracks.size());
    EXPECT_EQ(after.diagnostics.size(), before.diagnostics.size());
    // Numbering goes on from the existing count: after 16 colours the first new one would be
    // "Color 17". The colours above are compared by channel only, so the name is searched for in
    // the raw bytes.
    const auto nameAt = std::string("Color ") + std::to_string(before.eventColors.size() + 1);
    const std::span<const std::byte> name(reinterpret_cast<const std::byte*>(nameAt.data()), nameAt.size());
    EXPECT_GE(findBytes(coloured, name, 0, static_cast<std::int64_t>(coloured.size())), 0);
    EXPECT_EQ(CPRSeedComposition::appendEventColors(base, {}), base);
}

}  // namespace

namespace {

// Signatures and the tempo of the Cubase 13 project, read back through our reader.
TEST(CPRSeedComposition, SignaturesAndTheTempoReadBackFromACubase13Project) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    struct Case {
        const char* name;
        std::vector<CPRSignatureInput> signatures;
    };
    const std::vector<Case> cases{
        {"3/4 from the start", {{1, 3, 4}}},
        {"4/4, then 3/4 at bar 3", {{1, 4, 4}, {3, 3, 4}}},
        {"6/8, 7/8 at bar 5, 5/4 at bar 9, given out of order", {{9, 5, 4}, {1, 6, 8}, {5, 7, 8}}},
    };
    for (const auto& c : cases) {
        const auto written = CPRSeedComposition::replaceSignatures(base, c.signatures);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        auto expected = c.signatures;
        // The writer stores signatures by bar, so the expected list is sorted the same way before
        // it is compared index by index.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.bar < b.bar; });
        ASSERT_EQ(model.signatures.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(model.signatures[i], (CPRSignatureModel{expected[i].bar, expected[i].numerator, expected[i].denominator}))
                << c.name << " signature " << i;
        }
        // front() is evaluated only when the expectation fails, which means there is a first
        // diagnostic; on an empty list it would be undefined.
        EXPECT_TRUE(model.diagnostics.empty()) << c.name << ": " << model.diagnostics.front().message;
    }
    const auto refused = errorOf([&] { (void)CPRSeedComposition::replaceSignatures(base, {{1, 4, 0}}); });
    EXPECT_NE(refused.find("numerator and denominator must be at least 1"), std::string::npos) << refused;

    // The project stores 60 / tempo as binary32, so 96.5 does not come back exactly. The rounding
    // error is around 0.00001 BPM, well inside the tolerance of 0.0001.
    for (const double bpm : {96.5, 140.0, 60.0}) {
        const auto model = CPRProjectParse::parseProjectModel(
            std::span<const std::byte>(CPRSeedComposition::setSingleTempo(base, bpm)));
        EXPECT_NEAR(model.tempoBPM, bpm, 1e-4) << bpm;
    }
    EXPECT_NE(errorOf([&] { (void)CPRSeedComposition::setSingleTempo(base, 0.0); }).find("finite number above 0"),
              std::string::npos);
}

}  // namespace
