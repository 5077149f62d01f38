#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

const std::string kClass = "297BA567D83144E1AE921DEF07B41156";

Bytes text(const std::string& value) {
    Bytes out;
    for (const char c : value) out.push_back(static_cast<std::byte>(c));
    return out;
}

// A length-prefixed text as a channel stores its IDString: u32 length counting the 00, the
// text, 00.
Bytes wire(const std::string& value) {
    const auto length = bytesUInt32BE(static_cast<std::uint32_t>(value.size() + 1));
    Bytes out(length.begin(), length.end());
    const auto body = text(value);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(std::byte{0});
    return out;
}

Bytes channelHolding(const Bytes& held) {
    Bytes channel;
    channel.reserve(held.size() + 9);
    for (int i = 0; i < 6; ++i) channel.push_back(std::byte{0x11});
    for (const auto b : held) channel.push_back(b);
    for (int i = 0; i < 3; ++i) channel.push_back(std::byte{0x22});
    return channel;
}

// A channel's plug-in instance takes the smallest free number of its width; when every
// number of that width is in use it keeps its own, and the widening gives it the smallest
// free number of any width where it is held as a whole text, and only there.
TEST(CPRChannelIdentities, InstancesTakeAFreeNumberOfTheirWidthElseAreWidenedWhereHeldWhole) {
    std::map<std::string, std::set<std::int64_t>> someUsed{{kClass, {0, 6}}};
    auto channel = channelHolding(wire(kClass + "-6"));
    EXPECT_EQ(CPRChannelIdentities::renumberPluginInstances(channel, someUsed), std::vector<std::string>{});
    EXPECT_EQ(channel, channelHolding(wire(kClass + "-1")));
    EXPECT_TRUE(someUsed.at(kClass).contains(1));

    struct Case {
        std::string label;
        Bytes held;
        std::vector<std::int64_t> places;
        std::string widened;
    };
    for (const auto& c : std::vector<Case>{{"held whole", wire(kClass + "-6"), {6}, kClass + "-10"},
                                           {"inside a longer text", text("/" + kClass + "-6/Gain"), {}, ""}}) {
        SCOPED_TRACE(c.label);
        std::map<std::string, std::set<std::int64_t>> allUsed{{kClass, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
        auto full = channelHolding(c.held);
        const auto kept = CPRChannelIdentities::renumberPluginInstances(full, allUsed);
        EXPECT_EQ(kept, std::vector<std::string>{kClass + "-6"});
        EXPECT_EQ(full, channelHolding(c.held)) << "no number of its width is free";
        const auto widened = CPRChannelIdentities::widenPluginInstance(full, kClass + "-6", allUsed);
        EXPECT_EQ(widened.places, c.places);
        EXPECT_EQ(allUsed.at(kClass).contains(10), !c.places.empty());
        if (c.places.empty()) continue;
        EXPECT_EQ(widened.oldLength, static_cast<std::int64_t>(wire(kClass + "-6").size()) - 1);
        auto expected = wire(c.widened);
        expected.pop_back();  // the closing 00 stays in place
        EXPECT_EQ(widened.text, expected);
    }
}

// The number a track takes is the plain smallest free one: numbers tried in turn from 0,
// over sets with runs, gaps, negatives and numbers held far on.
TEST(CPRChannelIdentities, LowestFreeInstanceIsTheFirstNumberFromZeroNotHeld) {
    const auto plain = [](const std::set<std::int64_t>& used) {
        std::int64_t fresh = 0;
        while (used.contains(fresh)) ++fresh;
        return fresh;
    };
    const std::vector<std::set<std::int64_t>> fixed = {{}, {0}, {1}, {-3, -1}, {-1, 0, 1, 2}, {0, 1, 2, 4}, {5, 6, 7}, {0, 1000000}};
    for (const auto& used : fixed) EXPECT_EQ(CPRChannelIdentities::lowestFreeInstance(used), plain(used));
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::set<std::int64_t> used;
        const int count = static_cast<int>(random() % 40);
        const int span = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) used.insert(static_cast<std::int64_t>(random() % span) - 5);
        EXPECT_EQ(CPRChannelIdentities::lowestFreeInstance(used), plain(used)) << "round " << round;
    }
}

// The widening takes the smallest number not in use, whatever numbers are in use: none,
// every number from 0 up (the common case, answered without trying each), such a run
// missing one number at each of its positions, a run with a larger number behind it, and
// runs that do not start at 0. The number is checked against trying every number from 0.
TEST(CPRChannelIdentities, AWideningTakesTheSmallestNumberNotInUseWhateverIsInUse) {
    std::vector<std::set<std::int64_t>> cases = {{}, {5}, {1, 2, 3}, {0, 2}, {0, 1, 2, 40}};
    for (std::int64_t count = 1; count <= 24; ++count) {
        std::set<std::int64_t> run;
        for (std::int64_t n = 0; n < count; ++n) run.insert(n);
        cases.push_back(run);
        auto shifted = run;
        shifted.erase(0);
        shifted.insert(count);
        cases.push_back(shifted);
        auto longer = run;
        longer.insert(count + 7);
        cases.push_back(longer);
        for (std::int64_t gap = 0; gap < count; ++gap) {
            auto missing = run;
            missing.erase(gap);
            missing.insert(count);
            cases.push_back(missing);
        }
    }
    const auto channel = channelHolding(wire(kClass + "-6"));
    for (const auto& used : cases) {
        std::string label;
        for (const auto n : used) label += std::to_string(n) + " ";
        SCOPED_TRACE("in use: " + label);
        std::int64_t smallest = 0;
        while (used.contains(smallest)) ++smallest;
        std::map<std::string, std::set<std::int64_t>> inUse{{kClass, used}};
        const auto widened = CPRChannelIdentities::widenPluginInstance(channel, kClass + "-6", inUse);
        auto expected = wire(kClass + "-" + std::to_string(smallest));
        expected.pop_back();  // the closing 00 stays in place
        EXPECT_EQ(widened.text, expected);
        auto after = used;
        after.insert(smallest);
        EXPECT_EQ(inUse.at(kClass), after);
    }
}

}  // namespace
