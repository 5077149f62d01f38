// Region markers of recorded clips: the records, their class word and where the count
// of a clip's list lies.
#include "VantrelSteinbergTarget/Audio/CPRRecordedClips.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using CPRRecordedClips::CPRRegionMarkerValues;

// The bytes are taken by the view's length, not up to a NUL, so a literal with embedded zeros must
// be passed as a string_view with its explicit length.
Bytes text(std::string_view s) {
    Bytes out;
    for (const char c : s) out.push_back(static_cast<std::byte>(c));
    return out;
}

TEST(CPRRecordedClips, TheFirstMarkerDeclaresTheClassOnlyWhenTheProjectDoesNot) {
    const std::vector<CPRRegionMarkerValues> regions = {{"A", 0.0, 48000.0, 3.5}, {"Bb", 10.0, 20.0, 0.0}, {"C", 1, 2, 3}};
    // The records are built as if their first byte lay at archive position 10000. Class words
    // count from 232, so a declaration there is named by 0x80000000 | 9768, which is 0x80002628.
    const std::int64_t base = 10000;
    // Undeclared: a 24-byte declaration, then words naming it.
    const auto own = CPRRecordedClips::buildRegionMarkerRecords(std::nullopt, base, regions);
    ASSERT_GE(own.bytes.size(), 24u);
    // Marker word, then name length 14, which is the 13 letters of MRegionMarker and their NUL.
    // The 16 bytes appended below are that name and a two-byte 2, which makes 4 + 4 + 16 = 24.
    Bytes declaration = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF},
                         std::byte{0},    std::byte{0},    std::byte{0},    std::byte{14}};
    const Bytes name = text(std::string_view("MRegionMarker\0\0\x02", 16));
    declaration.insert(declaration.end(), name.begin(), name.end());
    EXPECT_EQ(Bytes(own.bytes.begin(), own.bytes.begin() + 24), declaration);
    // Three markers give two words, because the first record carries the declaration itself
    // instead of a word.
    ASSERT_EQ(own.referenceWords.size(), 2u);
    for (const auto at : own.referenceWords) EXPECT_EQ(readUInt32BE(own.bytes, at), 0x80000000u | (base - 232));
    // Each body: name wire, three doubles, 12 zero bytes.
    const auto firstBody = 28;
    // The size field sits right behind the 24-byte declaration and counts the name wire plus 36:
    // three doubles of 8 bytes and the 12 zero bytes. The body therefore starts at 28.
    EXPECT_EQ(readUInt32BE(own.bytes, 24), CPRClipEvents::makeNameWire("A").size() + 36);
    const auto values = firstBody + static_cast<std::int64_t>(CPRClipEvents::makeNameWire("A").size());
    // Offset 8 skips the start, so this is the length, and the recording time follows at 16.
    EXPECT_EQ(readUInt64BE(own.bytes, values + 8), std::bit_cast<std::uint64_t>(48000.0));
    EXPECT_EQ(readUInt64BE(own.bytes, values + 16), std::bit_cast<std::uint64_t>(3.5));
    for (int k = 24; k < 36; ++k) EXPECT_EQ(own.bytes[static_cast<std::size_t>(values + k)], std::byte{0});
    // Declared in front: every marker names that declaration.
    const auto named = CPRRecordedClips::buildRegionMarkerRecords(5000, base, regions);
    ASSERT_EQ(named.referenceWords.size(), 3u);
    EXPECT_EQ(named.referenceWords.front(), 0);
    for (const auto at : named.referenceWords) EXPECT_EQ(readUInt32BE(named.bytes, at), 0x80000000u | (5000 - 232));
    // With the class declared in front, a four-byte word stands where the 24-byte declaration was,
    // hence 20 bytes fewer and nothing else different in length.
    EXPECT_EQ(named.bytes.size() + 20, own.bytes.size());
    EXPECT_TRUE(CPRRecordedClips::buildRegionMarkerRecords(std::nullopt, base, {}).bytes.empty());
    // Position 100 lies before 232, where the count of class words begins, so no word can express
    // it.
    EXPECT_THROW(CPRRecordedClips::buildRegionMarkerRecords(100, base, regions), CPRError);
}

TEST(CPRRecordedClips, RegionsInSamplesAndValuesNoMarkerCanHold) {
    const auto scaled = CPRRecordedClips::scaledTakeRegions(
        {{.name = "s", .regionStart = 1.5, .regionLength = 0.25, .anchor = 7.0},
         {.name = "exact", .regionStart = 1.5, .regionLength = 0.25, .anchor = -1.0, .regionExtraA = 3, .regionExtraB = 4}},
        48000.0);
    // The first region is scaled by the rate: 1.5 s * 48000 = 72000 and 0.25 s * 48000 = 12000.
    // The second gives its own sample counts, 3 and 4, which win over the seconds and are not
    // scaled. The recording time stays in seconds in both.
    EXPECT_EQ(scaled, (std::vector<CPRRegionMarkerValues>{{"s", 72000.0, 12000.0, 7.0}, {"exact", 3.0, 4.0, -1.0}}));
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        CPRTakeRegionSpec region;
        double rate;
        const char* message;
    };
    // Each case spoils one value and leaves the rest at their defaults, so the message found can
    // only come from that value.
    const std::vector<Case> cases = {
        {{.name = "r", .regionStart = -0.5}, 48000.0, "take region 0 ('r'): its start must be"},
        {{.name = "r", .regionLength = std::nan("")}, 48000.0, "its length must be a finite"},
        {{.name = "r", .regionExtraB = -1}, 48000.0, "its length must be a finite, non-negative sample count (got -1"},
        {{.name = "r", .anchor = inf}, 48000.0, "its recording time must be a finite number of seconds (got inf)"},
        {{.name = "r"}, 0.0, "take regions need a file sample rate above 0"},
        {{.name = "r"}, std::nan(""), "take regions need a file sample rate above 0 (got NaN)"},
    };
    for (const auto& test : cases) {
        try {
            CPRRecordedClips::scaledTakeRegions({test.region}, test.rate);
            ADD_FAILURE() << test.message;
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
    }
}

TEST(CPRRecordedClips, TheRegionCountLiesBehindTheClipsNameAndMustBeEmpty) {
    Bytes clip = CPRClipEvents::makeNameWire("Take");
    const auto ten = bytesUInt32BE(10);
    clip.insert(clip.end(), ten.begin(), ten.end());
    clip.insert(clip.end(), 12, std::byte{0});
    // Behind the name wire lie the word 10 and 12 zero bytes. The count is the last four of these,
    // so the word 10 starts at countAt - 12.
    const auto countAt = static_cast<std::int64_t>(clip.size()) - 4;
    EXPECT_EQ(CPRRecordedClips::poolClipRegionCountOffset(clip, 0), countAt);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"count not 0", [&](Bytes& b) { writeUInt32BE(b, countAt, 2); }, "pool clip region count is not pristine"},
        {"no 10 behind the name", [&](Bytes& b) { writeUInt32BE(b, countAt - 12, 11); },
         "pool clip header lacks the region-count law"},
        {"cut short", [](Bytes& b) { b.resize(b.size() - 1); }, "pool clip header lacks the region-count law"},
        {"name wire past the end", [](Bytes& b) { writeUInt32BE(b, 0, 1000); }, "pool clip header lacks the region-count law"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case damages its own copy, so one case cannot hide or cause the error of the next.
        Bytes damaged = clip;
        test.damage(damaged);
        try {
            CPRRecordedClips::poolClipRegionCountOffset(damaged, 0);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_STREQ(error.what(), test.message);
        }
    }
}

}  // namespace
