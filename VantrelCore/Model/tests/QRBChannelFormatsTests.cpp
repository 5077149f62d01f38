/*
 * Pins the table of channel formats and the lookups built on it: from a name to its channel count,
 * and from a count to a name among candidates. The table is compared as a whole, and names outside
 * it are checked for both the strict and the defaulting lookup.
 */
#include "VantrelCore/Model/QRBChannelFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The channel counts the target file formats need; pinned here so a change to
// the one table shows up as a change to every reader and writer at once.
TEST(QRBChannelFormatsTests, EachFormatHasTheChannelCountItsLayoutNeeds) {
    // Each count is the sum of the numbers in the name, so 7.1.4 needs 7 + 1 + 4 = 12. Order
    // matters as well, since the lists are compared element by element.
    const std::vector<std::pair<std::string, std::int64_t>> want{
        {"mono", 1},   {"stereo", 2},  {"3.0", 3},    {"4.0", 4},    {"5.0", 5},    {"5.1", 6},
        {"7.0", 7},    {"7.1", 8},     {"5.0.2", 7},  {"5.1.2", 8},  {"5.0.4", 9},  {"5.1.4", 10},
        {"7.0.2", 9},  {"7.1.2", 10},  {"7.0.4", 11}, {"7.1.4", 12}, {"7.0.6", 13}, {"7.1.6", 14},
        {"9.0.4", 13}, {"9.1.4", 14},  {"9.0.6", 15}, {"9.1.6", 16}};
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const QRBChannelFormat& format : QRBChannelFormats::kAll) got.emplace_back(format.name, format.channelCount);
    EXPECT_EQ(got, want);
    for (const auto& [name, count] : want) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QRBChannelFormats::channelCount(name), count);
        EXPECT_EQ(QRBChannelFormats::channelCountOrOne(name), count);
    }
}

TEST(QRBChannelFormatsTests, TextsOutsideTheTableHaveNoCountAndCountAsOneChannel) {
    // "6.0" is well formed but has no row, so counts come from the table and not from adding up
    // the digits. "5.1 " fails on its trailing blank.
    for (const char* text : {"Stereo", "", "6.0", "5.1 ", "LCR", "9.1.6.0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(QRBChannelFormats::channelCount(text), std::nullopt);
        EXPECT_FALSE(QRBChannelFormats::isKnown(text));
        // One channel is the fallback, so a caller that must tell an unknown format from mono
        // needs channelCount or isKnown.
        EXPECT_EQ(QRBChannelFormats::channelCountOrOne(text), 1);
    }
}

TEST(QRBChannelFormatsTests, CandidatesArePickedByTheirChannelCounts) {
    // The candidates hold 1, 2, 6, 8, 12 and 16 channels, listed from narrow to wide.
    static constexpr std::string_view kLadder[] = {"mono", "stereo", "5.1", "7.1", "7.1.4", "9.1.6"};
    struct Case {
        std::int64_t count;
        std::optional<std::string_view> holding;
        std::optional<std::string_view> exact;
    };
    const Case cases[] = {
        {1, "mono", "mono"}, {3, "5.1", std::nullopt}, {7, "7.1", std::nullopt}, {8, "7.1", "7.1"},
        {13, "9.1.6", std::nullopt}, {16, "9.1.6", "9.1.6"}, {17, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Takes the smallest candidate with room for the count: 13 passes over 7.1.4 with its 12
        // channels and gives 9.1.6, while 17 fits none.
        EXPECT_EQ(QRBChannelFormats::narrowestHolding(c.count, kLadder), c.holding);
        // Needs an equal count, so 3 gives nothing here although 5.1 could hold it.
        EXPECT_EQ(QRBChannelFormats::withChannelCount(c.count, kLadder), c.exact);
    }
}

}  // namespace
