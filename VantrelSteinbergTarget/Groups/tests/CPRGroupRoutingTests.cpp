/*
 * Checks how resolveGroupRouting turns track specs and bus tables into Bus UIDs, outputs and
 * refusals, with no project file involved. The helpers build a spec, a set of tables with two
 * buses, and the text of a thrown CPRError. The cases pin the numbers handed out, the ways an
 * output can resolve, the wording of the refusals and which refusal wins when a list has two
 * faults. Apart from the one for the number range, messages are compared whole, so a change of
 * wording in the resolver has to be made here too.
 */
#include "VantrelSteinbergTarget/Groups/CPRGroupRouting.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using CPRGroupRoutings::resolveGroupRouting;

// The designated initializers have to follow the member order of CPRGroupTrackSpec, which is why
// kind comes last here although it is the second parameter.
CPRGroupTrackSpec track(std::string name, std::string kind = "group", std::string format = "stereo",
                        std::optional<std::string> output = std::nullopt, bool unrouted = false) {
    return CPRGroupTrackSpec{.name = std::move(name),
                             .format = std::move(format),
                             .output = std::move(output),
                             .unrouted = unrouted,
                             .kind = std::move(kind)};
}

// Both maps carry the same names, because an output that resolves to a bus yields its UID from one
// and its format from the other. Each call builds fresh tables, so a result can be compared with a
// second call's.
CPRRoutingTables stereoOut(std::int64_t base = 8192) {
    return CPRRoutingTables{.busUIDByName = {{"Stereo Out", 6}, {"Surround", 40}},
                            .busFormatByName = {{"Stereo Out", "stereo"}, {"Surround", ""}},
                            .nextBusUIDBase = base};
}

std::string failureOf(const std::vector<CPRGroupTrackSpec>& tracks, const CPRRoutingTables& tables) {
    try {
        (void)resolveGroupRouting(tracks, tables);
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRGroupRoutingTest, NoTracksLeaveTheTablesAsTheyWere) {
    const auto routing = resolveGroupRouting({}, stereoOut());
    EXPECT_TRUE(routing.resolved.empty());
    // The whole tables are compared, so an empty list may neither add a name nor move the base.
    EXPECT_EQ(routing.tables, stereoOut());
}

TEST(CPRGroupRoutingTest, GroupsTakeTheirBusUIDsBeforeFXTracksAndKeepTheirOrder) {
    auto fx = track("F", "fx", "5.1");
    fx.volumeDb = -6.0;
    fx.orderIndex = 3;
    fx.timebase = "linear";
    const auto routing = resolveGroupRouting({track("A"), fx, track("B")}, stereoOut());
    ASSERT_EQ(routing.resolved.size(), 3u);
    struct Expected {
        std::string name;
        std::int64_t own;
        std::int64_t recorder;
    };
    // The track numbered n takes base + 2n, raised by 5,000,000, for its recorder and base + 2n +
    // 1 for its own input bus. With base 8192, A is number 0 (8193 and 5008192), B is 1 (8195 and
    // 5008194), and F, listed second but numbered behind the groups, is 2 (8197 and 5008196).
    const std::vector<Expected> expected{{"A", 8193, 5'008'192}, {"F", 8197, 5'008'196}, {"B", 8195, 5'008'194}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(routing.resolved[i].name, expected[i].name);
        EXPECT_EQ(routing.resolved[i].ownInputBusUID, expected[i].own);
        EXPECT_EQ(routing.resolved[i].recorderBusUID, expected[i].recorder);
        EXPECT_EQ(routing.tables.busUIDByName.at(expected[i].name), expected[i].own);
    }
    EXPECT_EQ(routing.tables.busFormatByName.at("F"), "5.1");
    // An FX track of any width keeps the template's output; its other fields pass through.
    EXPECT_FALSE(routing.resolved[1].outputBusUID);
    EXPECT_EQ(routing.resolved[1].volumeDb, -6.0);
    EXPECT_EQ(routing.resolved[1].orderIndex, 3);
    EXPECT_EQ(routing.resolved[1].timebase, "linear");
    // The base comes back unchanged although 8192 to 8197 are used up. A caller resolving a
    // further list would start at the same numbers unless it raises the base first.
    EXPECT_EQ(routing.tables.nextBusUIDBase, 8192);
}

TEST(CPRGroupRoutingTest, OutputsResolveToBusesGroupsOrNothing) {
    // Drums names Sub, which stands behind it, so every track's bus has to be known before the
    // first output is looked up.
    const auto routing = resolveGroupRouting({track("Drums", "group", "5.1", "Sub"),
                                              track("Sub", "group", "5.1", "Surround"),
                                              track("Vox", "group", "stereo", "Stereo Out"),
                                              track("Cue", "group", "5.1", std::nullopt, true),
                                              track("Keys")},
                                             stereoOut());
    const auto& r = routing.resolved;
    // Into another group: its own input bus and its format.
    EXPECT_EQ(r[0].outputBusUID, r[1].ownInputBusUID);
    EXPECT_EQ(r[0].outputFormat, "5.1");
    // Into a bus whose format the tables hold as empty: present but empty.
    EXPECT_EQ(r[1].outputBusUID, 40);
    EXPECT_EQ(r[1].outputFormat, "");
    EXPECT_EQ(r[2].outputBusUID, 6);
    EXPECT_EQ(r[2].outputFormat, "stereo");
    // Unrouted: connected to nothing, whatever its width.
    EXPECT_EQ(r[3].outputBusUID, 0);
    EXPECT_FALSE(r[3].outputFormat);
    // A stereo group without output keeps the template's stereo output.
    EXPECT_FALSE(r[4].outputBusUID);
}

TEST(CPRGroupRoutingTest, RoutingFaultsAreRefusedWithTheirNames) {
    struct Case {
        std::string label;
        std::vector<CPRGroupTrackSpec> tracks;
        std::string message;
    };
    // In the chain case the walk goes In, X, Y and back to X; In is reported although it is not
    // part of the loop itself. In the last case A is routed to itself, yet the name check covers
    // the later track Surround before any walk begins.
    const std::vector<Case> cases{
        {"named like an output bus", {track("Stereo Out")}, "group track name 'Stereo Out' collides"},
        {"two tracks of one name", {track("A"), track("A", "fx")}, "group track name 'A' collides"},
        {"two groups routed to each other", {track("A", "group", "stereo", "B"), track("B", "group", "stereo", "A")},
         "group routing cycle through 'A'"},
        {"a group routed to itself", {track("Loop", "group", "stereo", "Loop")}, "group routing cycle through 'Loop'"},
        {"a chain leading into a cycle names where the walk started",
         {track("In", "group", "stereo", "X"), track("X", "group", "stereo", "Y"), track("Y", "group", "stereo", "X")},
         "group routing cycle through 'In'"},
        {"a wide group on the template's stereo output", {track("Wide", "group", "5.1")},
         "group 'Wide' (5.1): an explicit 'output' is required (the factory default is the stereo Stereo Out)"},
        {"an unknown output", {track("A", "group", "stereo", "Nowhere")}, "group 'A': output 'Nowhere' is not a known group"},
        {"a collision is found before a cycle", {track("A", "group", "stereo", "A"), track("Surround")},
         "group track name 'Surround' collides"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(failureOf(c.tracks, stereoOut()), c.message);
    }
}

TEST(CPRGroupRoutingTest, WideChannelsWithoutOutputPassAsFXTracksOrOtherKinds) {
    // The same width without an output is refused for the kind "group", so the check goes by that
    // kind alone.
    for (const std::string kind : {"fx", "vca"}) {
        SCOPED_TRACE(kind);
        const auto routing = resolveGroupRouting({track("Wide", kind, "5.1")}, stereoOut());
        EXPECT_FALSE(routing.resolved.front().outputBusUID);
    }
    // A kind other than "fx" takes its Bus UIDs with the groups.
    const auto routing = resolveGroupRouting({track("F", "fx"), track("V", "vca")}, stereoOut(100));
    EXPECT_EQ(routing.resolved[1].ownInputBusUID, 101);
    EXPECT_EQ(routing.resolved[0].ownInputBusUID, 103);
}

TEST(CPRGroupRoutingTest, BusUIDsThatLeaveTheRangeAreRefused) {
    // The own input buses would still fit, B's being the maximum less 7. The recorder numbers,
    // 5,000,000 above the base, are what pass the end.
    const auto message = failureOf({track("A"), track("B")}, stereoOut(std::numeric_limits<std::int64_t>::max() - 10));
    EXPECT_NE(message.find("leaves the 64-bit range"), std::string::npos) << message;
}

}  // namespace
