/*
 * Pins the table that maps a surround format name to its conventional sub-paths. The main test
 * walks a list of formats and asks the policy two things about each: the ordered sub-paths with
 * 0-based channel positions, and the channel numbers, which count from 1. A second test checks the
 * definitions form, which carries the same layout shifted to 1-based numbers. The last one checks
 * that a name outside the table yields empty results from the three calls.
 */
#include "VantrelCore/Rules/QRBConventionalSubPathPolicy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Channels = std::vector<std::int64_t>;

// Builds one expected sub-path. It sets isRouted to false, so the expectations describe unrouted
// paths, and the height list stays empty unless a caller passes one, as the 7.1.2 entry does.
QRBSubPath sub(std::string name, std::string format, Channels channels, Channels heights = {}) {
    return {.name = std::move(name),
            .format = std::move(format),
            .channels = std::move(channels),
            .heightChannels = std::move(heights),
            .isRouted = false};
}

// The whole expected layout of every known format, with 0-based channel positions.
TEST(QRBConventionalSubPathPolicy, GivesTheConventionalLayoutOfEveryKnownFormat) {
    const auto mono2 = sub("Mono", "mono", {1});
    const auto stereo = sub("Stereo", "stereo", {0, 2});
    const auto lcr = sub("LCR", "3.0", {0, 1, 2});
    // Quad skips position 1, which Mono takes, and ends on the last two main channels of the bus.
    // Those are 3 and 4 of five, 5 and 6 of seven, or 7 and 8 of nine, so three variants share one
    // name and format.
    const auto quad5 = sub("Quad", "4.0", {0, 2, 3, 4});
    const auto five0 = sub("5.0", "5.0", {0, 1, 2, 3, 4});
    const auto quad7 = sub("Quad", "4.0", {0, 2, 5, 6});
    const auto five0of7 = sub("5.0", "5.0", {0, 1, 2, 5, 6});
    const auto five1of7 = sub("5.1", "5.1", {0, 1, 2, 5, 6, 7});
    const auto seven1 = sub("7.1", "7.1", {0, 1, 2, 3, 4, 5, 6, 7});
    const auto quad9 = sub("Quad", "4.0", {0, 2, 7, 8});
    const auto five0of9 = sub("5.0", "5.0", {0, 1, 2, 7, 8});

    const std::vector<QRBSubPath> kFive0 = {mono2, stereo, lcr, quad5};
    const std::vector<QRBSubPath> kFive1 = {mono2, stereo, lcr, quad5, five0};
    const std::vector<QRBSubPath> kSeven0 = {mono2, stereo, lcr, quad7, five0of7};
    const std::vector<QRBSubPath> kSeven1Bed = {mono2, stereo, lcr, quad7, five0of7, five1of7, seven1};
    const std::vector<QRBSubPath> kNine0 = {mono2, stereo, lcr, quad9, five0of9,
                                            sub("7.0", "7.0", {0, 1, 2, 5, 6, 7, 8})};
    // The ten bed channels fill positions 0 to 9. The 7.1 entries skip 3 and 4, and the height
    // pair is 12 and 13, not the first height positions 10 and 11. The same pair is expected for
    // both 9.1.4 and 9.1.6.
    const std::vector<QRBSubPath> kNine1 = {mono2,
                                            stereo,
                                            lcr,
                                            quad9,
                                            five0of9,
                                            sub("5.1", "5.1", {0, 1, 2, 7, 8, 9}),
                                            sub("7.1", "7.1", {0, 1, 2, 5, 6, 7, 8, 9}),
                                            sub("7.1.2", "7.1.2", {0, 1, 2, 5, 6, 7, 8, 9}, {12, 13})};

    struct Case {
        const char* format;
        std::int64_t channelCount;
        std::vector<QRBSubPath> want;
    };
    // The channel count is the sum of the digits in the name, so 9.1.6 gives 16. Formats that
    // differ only in their heights share one expectation, except that 7.1.4 and 7.1.6 add a 7.1
    // entry which plain 7.1 lacks, and 7.1.2 has a single entry of its own.
    const Case kCases[] = {
        {"3.0", 3, {mono2, stereo}},
        {"4.0", 4, {sub("Mono", "mono", {0}), sub("Stereo", "stereo", {0, 1})}},
        {"5.0", 5, kFive0},
        {"5.0.2", 7, kFive0},
        {"5.0.4", 9, kFive0},
        {"5.1", 6, kFive1},
        {"5.1.2", 8, kFive1},
        {"5.1.4", 10, kFive1},
        {"7.0", 7, kSeven0},
        {"7.0.2", 9, kSeven0},
        {"7.0.4", 11, kSeven0},
        {"7.0.6", 13, kSeven0},
        // A plain 7.1 bus does not list itself as a 7.1 sub-path.
        {"7.1", 8, {mono2, stereo, lcr, quad7, five0of7, five1of7}},
        {"7.1.4", 12, kSeven1Bed},
        {"7.1.6", 14, kSeven1Bed},
        {"7.1.2", 10, {sub("CR.7.1", "7.1", {0, 1, 2, 3, 4, 5, 6, 7})}},
        {"9.0.4", 13, kNine0},
        {"9.0.6", 15, kNine0},
        {"9.1.4", 14, kNine1},
        {"9.1.6", 16, kNine1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(QRBConventionalSubPathPolicy::conventionalSubPaths(c.format), c.want);
        const auto numbers = QRBConventionalSubPathPolicy::channelNumbers(c.format);
        // These are assertions because the lines below dereference the optional and read both ends
        // of the vector. A failure here also ends the test, so later formats are not tried.
        ASSERT_TRUE(numbers.has_value());
        ASSERT_EQ(numbers->size(), static_cast<std::size_t>(c.channelCount));
        EXPECT_EQ(numbers->front(), 1);
        EXPECT_EQ(numbers->back(), c.channelCount);
    }
}

TEST(QRBConventionalSubPathPolicy, DefinitionsCountChannelsFromOne) {
    const auto definitions = QRBConventionalSubPathPolicy::subPathDefinitions("9.1.6");
    ASSERT_EQ(definitions.size(), 8u);
    // The last definition is the last kNine1 entry with one added to each position: 0, 1, 2, 5
    // become 1, 2, 3, 6, and the heights 12 and 13 become 13 and 14.
    EXPECT_EQ(definitions.back(), (QRBSubPathDefinition{.name = "7.1.2",
                                                        .format = "7.1.2",
                                                        .channelNumbers = {1, 2, 3, 6, 7, 8, 9, 10},
                                                        .heightChannelNumbers = {13, 14}}));
}

TEST(QRBConventionalSubPathPolicy, UnknownFormatsHaveNoLayout) {
    // Names are matched exactly: a space on either side, an added ".0" or a further part makes a
    // format unknown. "mono", "stereo" and "LCR" occur as sub-path formats or names but have no
    // layout themselves.
    for (const char* format : {"mono", "stereo", "6.0", "5.1 ", " 5.1", "5.1.0", "7.1.2.1", "", "LCR"}) {
        SCOPED_TRACE(format);
        EXPECT_THAT(QRBConventionalSubPathPolicy::conventionalSubPaths(format), testing::IsEmpty());
        EXPECT_EQ(QRBConventionalSubPathPolicy::channelNumbers(format), std::nullopt);
        EXPECT_THAT(QRBConventionalSubPathPolicy::subPathDefinitions(format), testing::IsEmpty());
    }
}

}  // namespace
