/*
 * Pins the sub-paths that the bus presets derive from a format name, and the defaults of sends and
 * buses. The expected lists are written out by hand and compared through a reduced record of
 * format and channels, while the helper that builds this record checks the remaining fields
 * itself. The conventional sub-paths are instead compared with the shared rule, so a change there
 * has to show up in both places.
 */
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include "VantrelCore/Rules/QRBConventionalSubPathPolicy.h"

#include <gtest/gtest.h>

namespace {

// The part of a sub-path that differs from case to case.
struct Expected {
    std::string format;
    std::vector<std::int64_t> channels;
};

// Also checks what is the same for each default sub-path: names count from "Bus 1" in list order,
// nothing is routed and no height channels are set.
std::vector<Expected> shapeOf(const std::vector<PTXSubPathSpec>& paths) {
    std::vector<Expected> result;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i].name, "Bus " + std::to_string(i + 1));
        EXPECT_FALSE(paths[i].isRouted);
        EXPECT_TRUE(paths[i].heightChannels.empty());
        result.push_back({paths[i].format, paths[i].channels});
    }
    return result;
}

// Lives in the namespace of Expected so that the vector comparison in EXPECT_EQ finds it by
// argument-dependent lookup.
bool operator==(const Expected& a, const Expected& b) { return a.format == b.format && a.channels == b.channels; }

// GoogleTest finds this by the same lookup and prints a readable record instead of raw bytes when
// a case fails.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.format << " [";
    for (auto c : e.channels) *os << c << ' ';
    *os << ']';
}

TEST(PTXBusSubPathPresets, DefaultSubPathsByFormat) {
    // Channels are indexes from 0. Stereo takes 0 and 2 and leaves out 1, which is the mono path.
    const std::vector<Expected> fiveZero = {
        {"mono", {1}}, {"stereo", {0, 2}}, {"3.0", {0, 1, 2}}, {"4.0", {0, 2, 3, 4}}, {"5.0", {0, 1, 2, 3, 4}}};
    auto fiveOne = fiveZero;
    fiveOne.push_back({"5.1", {0, 1, 2, 3, 4, 5}});
    // From seven channels on, 4.0 and 5.0 take channels 5 and 6 where the five-channel formats use
    // 3 and 4.
    const std::vector<Expected> sevenZero = {{"mono", {1}},          {"stereo", {0, 2}},
                                             {"3.0", {0, 1, 2}},     {"4.0", {0, 2, 5, 6}},
                                             {"5.0", {0, 1, 2, 5, 6}}, {"7.0", {0, 1, 2, 3, 4, 5, 6}}};
    // 5.1 takes 7, the last channel, as its sixth, where plain 5.1 has 5.
    const std::vector<Expected> sevenOne = {{"mono", {1}},
                                            {"stereo", {0, 2}},
                                            {"3.0", {0, 1, 2}},
                                            {"4.0", {0, 2, 5, 6}},
                                            {"5.0", {0, 1, 2, 5, 6}},
                                            {"5.1", {0, 1, 2, 5, 6, 7}},
                                            {"7.0", {0, 1, 2, 3, 4, 5, 6}},
                                            {"7.1", {0, 1, 2, 3, 4, 5, 6, 7}}};
    struct Case {
        const char* format;
        std::vector<Expected> expected;
    };
    // Names must match exactly: "7.1 " with a trailing space gives no sub-paths. Height channels
    // do not change the list (5.0.4 equals 5.0), and the nine-channel beds get the seven-channel
    // lists. 4.0 has no 3.0 path, and its mono path is channel 0.
    const Case cases[] = {
        {"mono", {}},
        {"stereo", {}},
        {"7.1 ", {}},
        {"3.0", {{"mono", {1}}, {"stereo", {0, 2}}, {"3.0", {0, 1, 2}}}},
        {"4.0", {{"mono", {0}}, {"stereo", {0, 1}}, {"4.0", {0, 1, 2, 3}}}},
        {"5.0", fiveZero},
        {"5.0.4", fiveZero},
        {"5.1", fiveOne},
        {"5.1.2", fiveOne},
        {"7.0", sevenZero},
        {"9.0.6", sevenZero},
        {"7.1", sevenOne},
        {"7.1.4", sevenOne},
        {"9.1.6", sevenOne},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(shapeOf(PTXBusSubPathPresets::defaultSubPaths(c.format)), c.expected);
    }
}

TEST(PTXBusSubPathPresets, ChannelLayoutAndMakeSubPath) {
    const auto layout = PTXBusSubPathPresets::channelLayout("9.1.6");
    ASSERT_TRUE(layout);
    // The three groups add up to the digits of the name: 9 + 1 + 6 = 16.
    EXPECT_EQ(layout->bed + layout->group2 + layout->group3, 16);
    EXPECT_FALSE(PTXBusSubPathPresets::channelLayout("stereo"));
    // Channel 2 is refused and channel 1 accepted when the last argument is 2, so indexes end one
    // below it.
    EXPECT_FALSE(PTXBusSubPathPresets::makeSubPath("x", "stereo", {0, 2}, 2));
    EXPECT_TRUE(PTXBusSubPathPresets::makeSubPath("x", "stereo", {0, 1}, 2));
}

// The Control Room's conventional sub-paths are the shared rule's, in the
// writer's records: same names, formats and channels, in order.
TEST(PTXBusSubPathPresets, ConventionalSubPathsAreTheSharedRulesFieldForField) {
    for (const std::string format : {"5.1", "7.1.2", "7.1.4", "9.1.6", "stereo", "no such format"}) {
        SCOPED_TRACE(format);
        const auto shared = QRBConventionalSubPathPolicy::conventionalSubPaths(format);
        const auto own = PTXBusSubPathPresets::conventionalSubPaths(format);
        // Stops here on a size mismatch, because the loop indexes both lists.
        ASSERT_EQ(own.size(), shared.size());
        for (std::size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(own[i].name, shared[i].name);
            EXPECT_EQ(own[i].format, shared[i].format);
            EXPECT_EQ(own[i].channels, shared[i].channels);
            EXPECT_EQ(own[i].heightChannels, shared[i].heightChannels);
            EXPECT_EQ(own[i].isRouted, shared[i].isRouted);
        }
    }
    // Without this the loop above would also pass if both sides returned nothing.
    EXPECT_FALSE(PTXBusSubPathPresets::conventionalSubPaths("7.1.4").empty());
}

TEST(PTXRoutingSpecs, DefaultsOfASendAndABus) {
    const PTXSendSpec send{.bus = "Verb"};
    EXPECT_TRUE(send.active);
    EXPECT_FALSE(send.preFader || send.muted || send.volumeAutomation || send.muteAutomation || send.surroundPan);
    const PTXBusSpec bus{.name = "Main", .format = "stereo"};
    EXPECT_EQ(bus.color, (std::pair<std::uint8_t, std::uint8_t>{0xFF, 0xFF}));
    EXPECT_TRUE(bus.subPaths.empty());
}

}  // namespace
