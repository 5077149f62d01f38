/*
 * Checks how buses and tracks are turned into a routing plan: sub-buses are folded into their
 * parents, buses that are fed but not received get tracks of their own, and physical outputs get
 * hardware channels from which a monitor is picked. Small builders make the input, and most tests
 * loop over a table of named cases, with SCOPED_TRACE putting the case name into a failure. Buses
 * refer to their parents by id, while tracks and the resulting maps refer to buses by name. The
 * monitor test feeds in a handwritten channel map of the type that busIndex is compared with.
 */
#include "VantrelRPPWrite/QRBToRPPLogicalBusPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace QRBToRPPRoutingProjection;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Channels = std::vector<std::int64_t>;

// The parent is given by id, so a sub-bus finds it only if some bus in the same list carries that
// id. Slots count from 1, while the channel offsets in the plan count from 0.
QRBBus bus(std::string name, std::string format, std::optional<std::int64_t> id = std::nullopt,
           std::optional<std::int64_t> parent = std::nullopt, Channels slots = {}) {
    return QRBBus{.name = std::move(name), .format = std::move(format), .id = id, .parentBusId = parent,
                  .deviceSlots = std::move(slots)};
}

// Works on its own copy and returns it, so it can wrap a bus() call directly inside a list.
QRBBus physical(QRBBus b, bool monitor = false) {
    b.isPhysicalOutput = true;
    b.isDefaultMonitor = monitor;
    return b;
}

// The output names the bus the track feeds, the input the bus it receives. Leaving out the input
// makes a track that receives nothing.
QRBTrack track(std::string name, std::optional<std::string> output = std::nullopt,
               std::optional<std::string> input = std::nullopt) {
    QRBTrack t;
    t.name = std::move(name);
    t.output = std::move(output);
    t.input = std::move(input);
    return t;
}

// Channel widths handed to busIndex, which needs them to widen a bound bus that lists fewer slots
// than its format has channels.
const ChannelCountByFormat kCounts{{"mono", 1}, {"stereo", 2}, {"5.1", 6}, {"7.1", 8}, {"7.1.2", 10}};

// A sub-bus is placed only if its slots, mapped through the parent's format, give consecutive
// rising channels. In 5.1 the slot order differs from the channel order: slots 2 and 3 land on
// channels 2 and 1, which falls and is refused, while slots 4 and 5 stay on 4 and 5 and give
// offset 4. Mono and 7.0 parents place nothing here, even for slots that would otherwise be in
// order.
TEST(QRBToRPPLogicalBusPlanTests, SubBusesArePlacedOnOneAscendingRunOfTheirParentsChannels) {
    struct Case {
        const char* name;
        std::string parentFormat;
        Channels slots;
        std::optional<std::int64_t> offset;  // none: placed at channel 0
        bool placed;
    };
    const Case cases[] = {
        {"stereo right slot", "stereo", {2}, 1, true},
        {"stereo both slots", "stereo", {1, 2}, std::nullopt, true},
        {"stereo swapped slots", "stereo", {2, 1}, std::nullopt, false},
        {"5.1 slots 2,3 land on channels 2,1", "5.1", {2, 3}, std::nullopt, false},
        {"5.1 slots 4,5 land on channels 4,5", "5.1", {4, 5}, 4, true},
        {"5.1 slot 1 alone lands on channel 0", "5.1", {1}, std::nullopt, true},
        {"5.1 slot 6 is the LFE on channel 3", "5.1", {6}, 3, true},
        {"7.1.2 height pair", "7.1.2", {9, 10}, 8, true},
        {"7.1 rear pair", "7.1", {6, 7}, 6, true},
        {"a slot the parent lacks", "5.1", {4, 99}, std::nullopt, false},
        {"no slots", "5.1", {}, std::nullopt, false},
        {"mono parent", "mono", {1}, std::nullopt, false},
        {"7.0 parent", "7.0", {1, 2}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent lists the same ten slots in each case, so only its format and the sub-bus's
        // slots vary.
        const std::vector buses{bus("Main", c.parentFormat, 1, std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
                                bus("Sub", "stereo", 2, 1, c.slots)};
        const auto plan = logicalBusPlan(buses, {});
        // A missing offset is ambiguous by itself: it fits both a sub-bus at channel 0 and one
        // that could not be placed. Code that reads the plan has to look at unplacedSubBuses to
        // tell them apart.
        EXPECT_EQ(plan.unplacedSubBuses.contains("Sub"), !c.placed);
        if (c.offset) {
            EXPECT_EQ(plan.channelOffsetBySubBus.at("Sub"), *c.offset);
        } else {
            EXPECT_FALSE(plan.channelOffsetBySubBus.contains("Sub"));
        }
        // The parent is recorded even when placing fails, so the sub-bus can still be replaced by
        // it.
        EXPECT_EQ(plan.parentBusBySubBus.at("Sub"), "Main");
    }
    // A sub-bus whose parent is unknown is unplaced and not aliased.
    const auto orphan = logicalBusPlan(std::vector{bus("Sub", "stereo", 2, 7, {1})}, {});
    EXPECT_TRUE(orphan.unplacedSubBuses.contains("Sub"));
    EXPECT_THAT(orphan.parentBusBySubBus, IsEmpty());
}

// Receivers are shared in both directions between a bus and its sub-bus. Tracks listening to Verb
// also count for Verb.L, and a track listening to Dly.L counts for Dly. Several receivers of one
// bus keep the order of the track list.
TEST(QRBToRPPLogicalBusPlanTests, ReceiversOutputsAndChildren) {
    const std::vector buses{bus("Verb", "stereo", 1), bus("Verb.L", "mono", 2, 1, {1}), physical(bus("Out 1-2", "stereo", 3)),
                            bus("Dly", "stereo", 4), bus("Dly.L", "mono", 5, 4, {1})};
    auto folder = track("Folder");
    folder.children = {"A", "B"};
    const std::vector tracks{track("A", "Verb.L"), track("Verb Return", std::nullopt, "Verb"),
                             track("Dly Return", std::nullopt, "Dly.L"), track("Monitor", std::nullopt, "Out 1-2"),
                             track("Verb Return 2", std::nullopt, "Verb"), folder};
    const auto plan = logicalBusPlan(buses, tracks);
    EXPECT_EQ(plan.outputByTrack.at("A"), "Verb");  // sub-bus replaced by its parent
    EXPECT_THAT(plan.receiversByBus.at("Verb"), ElementsAre("Verb Return", "Verb Return 2"));
    EXPECT_THAT(plan.receiversByBus.at("Verb.L"), ElementsAre("Verb Return", "Verb Return 2"));  // inherited
    EXPECT_THAT(plan.receiversByBus.at("Dly"), ElementsAre("Dly Return"));  // the input named the sub-bus
    EXPECT_FALSE(plan.receiversByBus.contains("Out 1-2"));  // a physical output never has receivers
    EXPECT_THAT(plan.physicalOutputBuses, ElementsAre("Out 1-2"));
    EXPECT_THAT(plan.childrenByTrack.at("Folder"), ElementsAre("A", "B"));
    // Sub-buses and physical outputs are indexed by id as well, not just the plain top buses.
    EXPECT_EQ(plan.busesByID.size(), 5u);
}

// A bus gets a track if a track that is not skipped feeds it and no track has it as input. "Taken"
// is fed by nothing and "Unknown" is no bus at all, so neither appears in a result. The second
// Verb adds no second track.
TEST(QRBToRPPLogicalBusPlanTests, BusTracksStandForBusesThatNothingReceives) {
    auto sender = track("Vox", "Verb");
    sender.extraOutputs = {"Dly"};
    sender.sends = {QRBSend{.bus = "Crowd"}, QRBSend{.bus = "Unknown"}};
    const std::vector buses{bus("Verb", "stereo"), bus("Dly", "5.1"), bus("Crowd", "stereo"), bus("Verb", "mono"),
                            bus("Taken", "stereo")};
    struct Case {
        const char* name;
        std::vector<QRBTrack> tracks;
        // Main routing covers a track's output and its extra outputs; send routing covers its
        // sends. Each switch drops its own group without touching the other.
        bool mainRouting, sendRouting;
        // Holds the names of tracks, not of buses.
        std::set<std::string> skipped;
        std::vector<std::string> want;
    };
    // Numbering of a taken name starts at 2 and goes up until a name is free: with "Verb" and
    // "Verb (bus 2)" both used by tracks, the new one becomes "Verb (bus 3)".
    const Case cases[] = {
        {"outputs, extra outputs and sends", {sender}, true, true, {}, {"Verb", "Dly", "Crowd"}},
        {"main routing only", {sender}, true, false, {}, {"Verb", "Dly"}},
        {"send routing only", {sender}, false, true, {}, {"Crowd"}},
        {"neither", {sender}, false, false, {}, {}},
        {"a skipped sender feeds nothing", {sender}, true, true, {"Vox"}, {}},
        {"a bus with a receiving track needs none", {sender, track("Verb In", std::nullopt, "Verb")}, true, true, {},
         {"Dly", "Crowd"}},
        {"a taken name gets a number", {sender, track("Verb"), track("Verb (bus 2)")}, true, false, {},
         {"Verb (bus 3)", "Dly"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto added = addBusTracks(buses, c.tracks, c.mainRouting, c.sendRouting, c.skipped);
        std::vector<std::string> names;
        for (const auto& t : added) names.push_back(t.name);
        EXPECT_EQ(names, c.want);
    }

    const auto added = addBusTracks(buses, std::vector{sender, track("Verb")}, true, true, {});
    // Stops the test on a wrong count, since the indexing below would otherwise read past the end.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].name, "Verb (bus 2)");
    EXPECT_EQ(added[0].input, "Verb");  // still the bus itself
    EXPECT_EQ(added[0].kind, QRBTrackKind::aux);
    EXPECT_EQ(added[0].format, "stereo");  // the first bus of that name
    // The new track has no output name and is also marked as disconnected, so it is not left
    // merely unrouted.
    EXPECT_TRUE(added[0].mainOutputDisconnected);
    EXPECT_FALSE(added[0].output.has_value());
    EXPECT_FALSE(added[0].fromOrderedTracks);
}

// Feeding a sub-bus makes a track for the bus at the top of its parent chain, not for the sub-bus.
// If the chain meets a physical or bound bus, an unknown id or a loop, no track is made at all.
// The loop case has bus 1 and bus 2 naming each other as parent, so the walk must notice a repeat
// or it would never end.
TEST(QRBToRPPLogicalBusPlanTests, BusTracksWalkUpToAPlainTopBus) {
    struct Case {
        const char* name;
        std::vector<QRBBus> buses;
        std::vector<std::string> want;
    };
    // Has both a parent and a hardware binding; the binding is what ends the walk before it
    // reaches Top.
    auto bound = bus("Mid", "stereo", 2, 1);
    bound.hwBindingName = "Out 3-4";
    const Case cases[] = {
        {"a sub-bus feeds its plain top bus", {bus("Top", "5.1", 1), bus("Sub", "stereo", 2, 1)}, {"Top"}},
        {"a physical top bus takes no bus track", {physical(bus("Top", "5.1", 1)), bus("Sub", "stereo", 2, 1)}, {}},
        {"a bound bus on the way stops the walk", {bus("Top", "5.1", 1), bound, bus("Sub", "mono", 3, 2)}, {}},
        {"a parent cycle stops the walk", {bus("A", "stereo", 1, 2), bus("Sub", "stereo", 2, 1)}, {}},
        {"an unknown parent stops the walk", {bus("Sub", "stereo", 2, 9)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto added = addBusTracks(c.buses, std::vector{track("Vox", "Sub")}, true, true, {});
        std::vector<std::string> names;
        for (const auto& t : added) names.push_back(t.name);
        EXPECT_EQ(names, c.want);
    }

    // Only ordered tracks count once one track is flagged, and the bus track is flagged too.
    auto ordered = track("Ordered", "Top");
    ordered.fromOrderedTracks = true;
    // Loose is not flagged, so the bus it feeds, Other, gets no track.
    const auto restricted = addBusTracks(std::vector{bus("Top", "stereo"), bus("Other", "stereo")},
                                         std::vector{ordered, track("Loose", "Other")}, true, true, {});
    ASSERT_EQ(restricted.size(), 1u);
    EXPECT_EQ(restricted[0].name, "Top");
    EXPECT_TRUE(restricted[0].fromOrderedTracks);
}

// Channels come from a hardware path if any bus has one, otherwise from bindings. A sub-bus
// without either borrows them from its parent, provided the parent is a physical output.
TEST(QRBToRPPLogicalBusPlanTests, HardwareChannelsComeFromPathsBindingsOrThePhysicalParent) {
    const std::vector<QRBHardwarePath> paths{{"A 1-2", {1, 2}}, {"A 3-8", {3, 4, 5, 6, 7, 8}}};
    // The index counts from 0 into the paths above. With two paths, index 2 is out of range and
    // its bus gets no entry.
    auto withPath = [](QRBBus b, std::int64_t index) {
        b.hwPathIndex = index;
        return b;
    };
    auto withBinding = [](QRBBus b) {
        b.hwBindingName = "Out";
        return b;
    };
    struct Case {
        const char* name;
        std::vector<QRBBus> buses;
        HardwareChannelsByBus want;
    };
    // Surround's slots 1 to 6 stand for channels 3 to 8, so Rears at slots 5 and 6 gets 7 and 8.
    // Missing asks for slots 5 and 9; the parent has no slot 9, so the whole bus is left out
    // instead of getting half its channels. The bound 5.1 bus lists just 9 and 10 and is filled up
    // to six channels, 9 to 14.
    const Case cases[] = {
        {"hardware paths", {withPath(bus("Main", "stereo"), 0), withPath(bus("Surround", "5.1"), 1),
                            withPath(bus("Outside", "stereo"), 2)},
         {{"Main", {1, 2}}, {"Surround", {3, 4, 5, 6, 7, 8}}}},
        {"bound slots run on to the format's width", {withBinding(bus("Surround", "5.1", std::nullopt, std::nullopt, {9, 10}))},
         {{"Surround", {9, 10, 11, 12, 13, 14}}}},
        {"bindings count only when no bus has a path",
         {withBinding(bus("Bound", "stereo", std::nullopt, std::nullopt, {5, 6})), withPath(bus("Main", "stereo"), 0)},
         {{"Main", {1, 2}}}},
        {"a sub-bus takes its parent's channels at its slots",
         {physical(withPath(bus("Surround", "5.1", 1, std::nullopt, {1, 2, 3, 4, 5, 6}), 1)),
          bus("Rears", "stereo", 2, 1, {5, 6}), bus("Missing", "stereo", 3, 1, {5, 9})},
         {{"Surround", {3, 4, 5, 6, 7, 8}}, {"Rears", {7, 8}}}},
        {"a parent that is no physical output gives nothing",
         {withPath(bus("Surround", "5.1", 1, std::nullopt, {1, 2, 3, 4, 5, 6}), 1), bus("Rears", "stereo", 2, 1, {5, 6})},
         {{"Surround", {3, 4, 5, 6, 7, 8}}}},
        {"a parent cycle gives nothing",
         {physical(bus("A", "stereo", 1, 2, {1, 2})), physical(bus("B", "stereo", 2, 1, {1, 2}))}, {}},
        {"the first bus of a name wins", {withPath(bus("Main", "stereo"), 0), withPath(bus("Main", "stereo"), 1)},
         {{"Main", {1, 2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole maps also catches a bus that should have no entry.
        EXPECT_EQ(busIndex(c.buses, paths, kCounts), c.want);
    }
}

// Only outputs found in the hardware map count. A single bound output needs no plan, while a
// single unbound one is planned and becomes the monitor. A default monitor that is in use wins;
// one that is unused leaves the monitor empty, and no other output takes its place.
TEST(QRBToRPPLogicalBusPlanTests, MonitorSelection) {
    auto out = [](std::string name, std::optional<std::int64_t> id, std::int64_t channels, bool bound = false,
                  bool monitor = false) {
        auto b = physical(bus(std::move(name), "stereo", id), monitor);
        // The tie-break on width reads this field, not the hardware map: A with 6 loses to B with
        // 2 although the map gives both two channels.
        b.channels = channels;
        if (bound) b.hwBindingName = "Device";
        return b;
    };
    const HardwareChannelsByBus hw{{"A", {1, 2}}, {"B", {3, 4}}, {"C", {5, 6}}};
    struct Case {
        const char* name;
        std::vector<QRBBus> buses;
        std::vector<QRBTrack> tracks;
        bool allUnbound, plans;
        // Empty does not mean that nothing is planned: with an unused default monitor, outputs are
        // planned without a monitor.
        std::optional<std::string> monitor;
    };
    // Bound outputs are ranked by use, then by width, then by id, and a bus without an id comes
    // after those that have one. Unbound outputs go by id alone: C is the only one in use, yet B
    // wins with id 2 against 3 and 5.
    const Case cases[] = {
        {"one bound output plans nothing", {out("A", 1, 2, true)}, {track("T", "A")}, false, false, std::nullopt},
        {"one unbound output is the monitor", {out("A", 1, 2)}, {}, true, true, "A"},
        {"a used default monitor wins", {out("A", 1, 2, true), out("B", 2, 2, true, true)}, {track("T", "B")}, false,
         true, "B"},
        {"an unused default monitor blocks the pick", {out("A", 1, 2), out("B", 2, 2, false, true)}, {}, true, true,
         std::nullopt},
        {"bound outputs: most used wins", {out("A", 1, 2, true), out("B", 2, 2, true)},
         {track("T", "B"), track("U", "B"), track("V", "A")}, false, true, "B"},
        {"bound outputs: then fewer channels", {out("A", 1, 6, true), out("B", 2, 2, true)}, {}, false, true, "B"},
        {"bound outputs: then the lower id", {out("A", 5, 2, true), out("B", 2, 2, true), out("C", std::nullopt, 2, true)},
         {}, false, true, "B"},
        {"unbound outputs: the lowest id, usage aside", {out("A", 5, 2), out("B", 2, 2), out("C", 3, 2)},
         {track("T", "C")}, true, true, "B"},
        {"outputs without hardware channels do not count", {out("Z", 1, 2)}, {}, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto selection = selectBuses(c.buses, c.tracks, {}, hw);
        EXPECT_EQ(selection.allUnbound, c.allUnbound);
        EXPECT_EQ(selection.plansHardwareOutputs, c.plans);
        EXPECT_EQ(selection.monitorBusName, c.monitor);
        if (c.monitor) { EXPECT_EQ(selection.monitorHardwareChannels, hw.at(*c.monitor)); }
    }
}

}  // namespace
