/*
 * Checks how tracks that feed a receiver are nested beneath it as folder children, and in what
 * order the tracks are then written. Bus receivers, routing folder children and master group
 * members all supply the links between source and receiver. The plan returns reordered entries,
 * with folder codes keyed by the entries' original indices. A bus with several receivers can't be
 * shown as one folder and gets a separate plan, while cycles and ambiguous names end up as notes.
 */
#include "VantrelRPPWrite/QRBToRPPReceivePlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace QRBToRPPRoutingProjection;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Receivers = std::map<std::string, std::vector<std::string>>;
using Codes = std::map<std::int64_t, FolderCode>;

QRBTrack track(std::string name, std::optional<std::string> output = std::nullopt) {
    QRBTrack t;
    t.name = std::move(name);
    t.output = std::move(output);
    return t;
}

QRBBus bus(std::string name) { return QRBBus{.name = std::move(name), .format = "stereo"}; }

// Walk entries in the given order with indices 0, 1, ...; names ending in "Aux" are aux tracks.
std::vector<TrackEntry> walk(std::initializer_list<const char*> names) {
    std::vector<TrackEntry> entries;
    for (const char* name : names) {
        const std::string text = name;
        const bool aux = text.ends_with("Aux");
        // The size before insertion serves as the index, which gives 0 for the first name. These
        // numbers stay with the entries when the plan reorders them, and the expected maps refer
        // to them.
        entries.push_back({static_cast<std::int64_t>(entries.size()), text, {aux ? "Aux" : "Audio", "stereo"}});
    }
    return entries;
}

// Gathers the inputs of one plan. Links are given by name, while entries carry the index, so a
// name borne by two entries can't be resolved to one track.
struct Routing {
    std::vector<QRBTrack> tracks;
    std::vector<TrackEntry> entries;
    std::vector<QRBBus> buses;
    Receivers receiversByBus;
    // Takes effect for a track that is flagged as a routing folder, and lists its children by name
    // in no required order.
    Receivers childrenByTrack{};
    Receivers masterGroupMembers{};
    std::optional<std::string> monitorFolderTrack{};

    ReceivePlan run() const {
        return plan({tracks, entries, buses, receiversByBus, childrenByTrack, masterGroupMembers, monitorFolderTrack});
    }
};

// Reduces the plan to names, which is enough to check the order but can't tell two tracks of the
// same name apart.
std::vector<std::string> order(const ReceivePlan& p) {
    std::vector<std::string> names;
    for (const auto& entry : p.orderedEntries) names.push_back(entry.name);
    return names;
}

TEST(QRBToRPPReceivePlanTests, ReceiversOfABusAreNestedAsFolders) {
    // R receives S1 and S2 through bus B1; S2Aux receives S3 through B2.
    const Routing routing{
        .tracks = {track("RAux"), track("S1", "B1"), track("S2Aux", "B1"), track("S3", "B2")},
        .entries = walk({"S3", "S1", "RAux", "S2Aux"}),
        .buses = {bus("B1"), bus("B2")},
        .receiversByBus = {{"B1", {"RAux"}}, {"B2", {"S2Aux"}}},
    };
    const auto p = routing.run();
    EXPECT_THAT(order(p), ElementsAre("RAux", "S1", "S2Aux", "S3"));
    // Keys are walk indices, not positions in the new order. {1, 1} opens a folder and {2, -n}
    // closes n of them: S3, index 0, is the last child of S2Aux, which is itself the last child of
    // RAux, so it closes 2.
    EXPECT_EQ(p.folderCodes, (Codes{{2, {1, 1}}, {3, {1, 1}}, {0, {2, -2}}}));
    // Read as source to receiver: S1 (1) and S2Aux (3) go into RAux (2), and S3 (0) goes into
    // S2Aux (3).
    EXPECT_EQ(p.receiverBySource, (std::map<std::int64_t, std::int64_t>{{1, 2}, {3, 2}, {0, 3}}));
    EXPECT_EQ(p.receivesByReceiver, (Receivers{{"RAux", {"S1", "S2Aux"}}, {"S2Aux", {"S3"}}}));
    EXPECT_THAT(p.multiReceiverPlans, IsEmpty());
    EXPECT_THAT(p.notes, IsEmpty());
}

TEST(QRBToRPPReceivePlanTests, ABusWithSeveralReceiversBecomesAMultiReceiverPlan) {
    const Routing routing{
        .tracks = {track("A", "FX"), track("B", "FX"), track("C", "Solo")},
        .entries = walk({"A", "B", "C", "Verb Aux", "Delay Aux", "Solo Aux", "Plain"}),
        .buses = {bus("FX"), bus("Solo")},
        // "Plain" is no candidate receiver: neither aux nor fed from a bus.
        .receiversByBus = {{"FX", {"Verb Aux", "Plain", "Delay Aux"}}, {"Solo", {"Plain", "Solo Aux"}}},
    };
    const auto p = routing.run();
    // Candidates are filtered before they are counted. FX keeps two receivers after Plain is
    // dropped and becomes a plan, while Solo keeps one and stays an ordinary folder.
    ASSERT_EQ(p.multiReceiverPlans.size(), 1u);
    EXPECT_EQ(p.multiReceiverPlans[0], (MultiReceiverPlan{"FX", {"A", "B"}, {"Verb Aux", "Delay Aux"}}));
    EXPECT_THAT(p.multiReceiverSources, ElementsAre("A", "B"));
    EXPECT_EQ(p.receivesByReceiver, (Receivers{{"Solo Aux", {"C"}}}));
    // Roots holding a multi-receiver come before the first root holding one of its sources.
    EXPECT_THAT(order(p), ElementsAre("Verb Aux", "Delay Aux", "A", "B", "Solo Aux", "C", "Plain"));
    // The FX tracks stay at the top level, so the codes cover just Solo Aux (5) and its only child
    // C (2).
    EXPECT_EQ(p.folderCodes, (Codes{{5, {1, 1}}, {2, {2, -1}}}));
}

TEST(QRBToRPPReceivePlanTests, FolderParentsTakeTheirChildrenOnceInWalkOrder) {
    // "Drums Aux" is a routing folder holding Kick and Snare and also receives
    // Kick through DrumBus; "Other Aux" takes Kick and Free as a master group.
    auto folder = track("Drums Aux");
    folder.isRoutingFolder = true;
    const Routing routing{
        .tracks = {folder, track("Kick", "DrumBus"), track("Snare"), track("Other Aux"), track("Free")},
        .entries = walk({"Drums Aux", "Snare", "Kick", "Other Aux", "Free"}),
        .buses = {bus("DrumBus")},
        .receiversByBus = {{"DrumBus", {"Drums Aux"}}},
        .childrenByTrack = {{"Drums Aux", {"Kick", "Snare"}}},
        .masterGroupMembers = {{"Other Aux", {"Kick", "Free"}}},
    };
    const auto p = routing.run();
    // The children were listed as Kick, Snare but follow the walk. Kick reaches Drums Aux by two
    // ways and appears once, and the folder's claim also takes it away from the master group of
    // Other Aux.
    EXPECT_EQ(p.receivesByReceiver, (Receivers{{"Drums Aux", {"Snare", "Kick"}}, {"Other Aux", {"Free"}}}));
    EXPECT_THAT(order(p), ElementsAre("Drums Aux", "Snare", "Kick", "Other Aux", "Free"));
    EXPECT_EQ(p.folderCodes, (Codes{{0, {1, 1}}, {2, {2, -1}}, {3, {1, 1}}, {4, {2, -1}}}));

    // A plain folder track without children is no folder parent.
    auto childless = routing;
    childless.childrenByTrack = {};
    // Kick now arrives through DrumBus alone. Such a bus link doesn't take it out of the master
    // group, so both receivers list it.
    EXPECT_EQ(childless.run().receivesByReceiver, (Receivers{{"Drums Aux", {"Kick"}}, {"Other Aux", {"Kick", "Free"}}}));
}

TEST(QRBToRPPReceivePlanTests, MasterGroupsAndTheMonitorFolder) {
    const Routing routing{
        .tracks = {track("A", "Out"), track("Mon", "Main"), track("Z", "Main")},
        .entries = walk({"Cue Master", "Z", "Mon", "A"}),
        .buses = {bus("Out"), bus("Main")},
        .receiversByBus = {{"Main", {"Mon"}}},
        .masterGroupMembers = {{"Cue Master", {"A", "Ghost", "Z"}}, {"Empty", {}}},
        .monitorFolderTrack = "Mon",
    };
    const auto p = routing.run();
    // Members follow the walk, with Ghost last because it has no entry there. The group without
    // members leaves no key, and Mon receives nothing although Z outputs to the bus that names it.
    EXPECT_EQ(p.receivesByReceiver, (Receivers{{"Cue Master", {"Z", "A", "Ghost"}}}));
    EXPECT_THAT(order(p), ElementsAre("Cue Master", "Z", "A", "Mon"));
}

TEST(QRBToRPPReceivePlanTests, AmbiguousNamesAndCyclesAreReportedAndNothingIsLost) {
    auto a = track("A Aux", "ToB");
    // Together with the outputs and receivers below this closes a loop: A Aux feeds B Aux through
    // ToB, and B Aux feeds A Aux through ToA.
    a.input = "ToA";
    auto b = track("B Aux", "ToA");
    const Routing routing{
        .tracks = {a, b, track("Dup", "ToA")},
        .entries = walk({"Dup", "A Aux", "B Aux", "Dup", "Free"}),
        .buses = {bus("ToA"), bus("ToB")},
        .receiversByBus = {{"ToA", {"A Aux"}}, {"ToB", {"B Aux"}}},
    };
    const auto p = routing.run();
    // The cycle has no root to start from, so its tracks are appended after the ones that can be
    // placed. All five entries survive, including both named Dup.
    EXPECT_THAT(order(p), ElementsAre("Dup", "Dup", "Free", "A Aux", "B Aux"));
    // No folder may be opened around a cycle or an ambiguous source, since there is no valid place
    // to close it.
    EXPECT_THAT(p.folderCodes, IsEmpty());
    ASSERT_EQ(p.notes.size(), 3u);
    EXPECT_THAT(p.notes[0], HasSubstr("Track 'A Aux' receives from 'Dup', but several tracks bear"));
    EXPECT_THAT(p.notes[1], HasSubstr("Track 'A Aux' is part of a receive cycle"));
    EXPECT_THAT(p.notes[2], HasSubstr("Track 'B Aux' is part of a receive cycle"));
}

}  // namespace
