/*
 * Checks how a routing model is folded into a list of already assembled tracks. The tests build a
 * PTXRoutingData by hand or from a seeded generator, run fold over QRBTrack values in place and
 * compare the resulting fields. Most tracks come from assembled, whose stale values make a missed
 * reset visible. Panner conversion is checked directly through convertSurroundPan, and the last
 * test takes foldByWalk as the reference that fold has to equal on generated models.
 */
#include "VantrelReadAdaptersCommon/LegacyReadRoutingFold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using LegacyReadRoutingFold::fold;

// Apart from the name, the fields set here hold values that an empty model must clear, except
// output, which must survive it. A new field the fold resets is only covered once it gets a stale
// value here.
QRBTrack assembled(std::string name) {
    QRBTrack track{.name = std::move(name), .color = QRBColor{.red = 1}, .hidden = true, .solo = true, .notes = "old"};
    track.folderOpen = true;
    track.sends.push_back(QRBSend{.bus = "old"});
    track.extraOutputs = {"old"};
    track.output = "Out 1-2";
    return track;
}

TEST(LegacyReadRoutingFold, AbsentModelChangesNothingAndAnEmptyOneResets) {
    std::vector<QRBTrack> tracks{assembled("A")};
    const auto before = tracks;
    // An absent model means there is no routing to apply, so even stale values stay; the empty
    // model below does apply and clears them.
    fold(std::nullopt, tracks);
    EXPECT_EQ(tracks, before);

    fold(PTXRoutingData{}, tracks);
    const QRBTrack& track = tracks[0];
    EXPECT_EQ(track.notes, "");
    EXPECT_TRUE(track.sends.empty());
    EXPECT_TRUE(track.extraOutputs.empty());
    EXPECT_TRUE(track.inserts.empty());
    EXPECT_TRUE(track.surroundPan.empty());
    EXPECT_FALSE(track.color);
    EXPECT_FALSE(track.folderOpen);
    EXPECT_FALSE(track.solo);
    EXPECT_FALSE(track.hidden);
    EXPECT_TRUE(track.active);
    EXPECT_FALSE(track.isRoutingFolder);
    EXPECT_EQ(track.output, "Out 1-2") << "no route and not disconnected: the output stays";
}

TEST(LegacyReadRoutingFold, OutputsInputsFoldersAndFlags) {
    PTXRoutingData routing;
    // A has two main routes, of which the first wins, so its output is "Bus 1" and "Bus 2" goes
    // nowhere. Both additional routes are kept, in list order.
    routing.outputRoutes = {{.trackName = "A", .destinationName = "Bus 1"}, {.trackName = "A", .destinationName = "Bus 2"},
                            {.trackName = "A", .destinationName = "X1", .isAdditional = true},
                            {.trackName = "A", .destinationName = "X2", .isAdditional = true}};
    // A is listed here although it has a main route, and the route takes precedence. B has no
    // route, so it loses the "Out 1-2" it was assembled with and is marked disconnected.
    routing.disconnectedMainOutputs = {"A", "B"};
    routing.inputRoutes = {{"B", "In 1"}};
    routing.folderNesting = {{"F", {"A", "B"}}};
    routing.routingFolderNames = {"F"};
    routing.folderOpenByTrack = {{"F", false}};
    routing.trackColors = {{"B", QRBColor{.red = 10, .green = 20, .blue = 30}}};
    routing.soloSafeByTrack = {{"B", true}};
    routing.activeByTrack = {{"B", false}};
    // The second A shows that routing found by name is not used up by the first track that takes
    // it.
    std::vector<QRBTrack> tracks{assembled("A"), assembled("B"), assembled("F"), assembled("A")};
    fold(routing, tracks);
    EXPECT_EQ(tracks[0].output, "Bus 1");
    EXPECT_FALSE(tracks[0].mainOutputDisconnected);
    EXPECT_EQ(tracks[0].extraOutputs, (std::vector<std::string>{"X1", "X2"}));
    EXPECT_FALSE(tracks[1].output);
    EXPECT_TRUE(tracks[1].mainOutputDisconnected);
    EXPECT_EQ(tracks[1].input, "In 1");
    EXPECT_EQ(tracks[1].color, (QRBColor{.red = 10, .green = 20, .blue = 30}));
    EXPECT_TRUE(tracks[1].soloSafe);
    EXPECT_FALSE(tracks[1].active);
    EXPECT_TRUE(tracks[2].isRoutingFolder);
    EXPECT_EQ(tracks[2].children, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(tracks[2].folderOpen, false);
    EXPECT_EQ(tracks[3], tracks[0]) << "two tracks of one name get the same routing";
}

TEST(LegacyReadRoutingFold, SendsAlwaysCarryTheirFourLanes) {
    PTXRoutingData routing;
    // Only the volume lane has points. The mute and pan lanes must still be present, as empty
    // lanes, whereas an empty surround lane becomes no lane at all.
    routing.sends = {{.sourceName = "A", .slot = 2, .destinationName = "Verb", .isPreFader = true,
                      .volumePoints = {{.position = 0, .gain = -6}}}};
    std::vector<QRBTrack> tracks{assembled("A")};
    fold(routing, tracks);
    ASSERT_EQ(tracks[0].sends.size(), 1u);
    const QRBSend& send = tracks[0].sends[0];
    EXPECT_EQ(send.slot, 2);
    EXPECT_EQ(send.bus, "Verb");
    EXPECT_TRUE(send.preFader);
    ASSERT_TRUE(send.volume && send.mute && send.pan && send.panR);
    EXPECT_EQ(send.volume->front().value, -6);
    EXPECT_TRUE(send.mute->empty());
}

TEST(LegacyReadRoutingFold, SurroundLanesAreClampedAndRawOwnersKeptOnlyWhenNeeded) {
    PTXSurroundPan pan{.trackName = "A"};
    // Each value lies outside its lane's range: pan stops at -100, so -130 becomes -100;
    // divergence stops at 0, so -5 becomes 0; the centre percentage stops at 100, so 140 becomes
    // 100.
    pan.frontPan = {{0, -130}};
    pan.divergenceFront = {{0, -5}};
    pan.centerPercent = {{0, 140}};
    const auto plain = LegacyReadRoutingFold::convertSurroundPan(pan);
    EXPECT_EQ(plain.frontPan->front().value, -100);
    EXPECT_EQ(plain.divergenceFront->front().value, 0);
    EXPECT_EQ(plain.centerPercent->front().value, 100);
    EXPECT_FALSE(plain.rearPan) << "an empty lane is no lane";
    EXPECT_FALSE(plain.sourceState) << "point lanes never decide";

    PTXSurroundPan mono = pan;
    mono.destinationFormat = "5.1";
    mono.leftOwnerLanes.assign(14, {});
    // The value 101 in slot 4 is enough to keep the raw lanes, and it comes through as 101, not
    // clamped like the point lanes. A mono panner yields one owner.
    mono.leftOwnerLanes[4] = {{0, 101}};
    const auto kept = LegacyReadRoutingFold::convertSurroundPan(mono);
    ASSERT_TRUE(kept.sourceState);
    EXPECT_EQ(kept.sourceState->destinationFormat, "5.1");
    ASSERT_EQ(kept.sourceState->owners.size(), 1u);
    EXPECT_EQ(kept.sourceState->owners[0].lanes[4].points.front().value, 101);

    // The left lanes copied from mono would still qualify, so the right side's count, one short of
    // 14, is what rules out the source state.
    PTXSurroundPan stereo = mono;
    stereo.isStereo = true;
    stereo.rightOwnerLanes.assign(13, {});
    EXPECT_FALSE(LegacyReadRoutingFold::convertSurroundPan(stereo).sourceState) << "13 right lanes";
    PTXSurroundPan lateLane = pan;
    lateLane.leftOwnerLanes.assign(14, {});
    lateLane.leftOwnerLanes[10] = {{0, 500}};
    EXPECT_FALSE(LegacyReadRoutingFold::convertSurroundPan(lateLane).sourceState) << "lanes from 10 on are not judged";
}

// Models whose lists name tracks in every way the fold must tell apart: a name
// with several main routes, inputs or folder entries (the first counts), with
// additional routes, panners and sends in list order, names of no track, and
// tracks sharing a name. The indexed fold must give what the walk per track gives.
PTXRoutingData generatedModel(std::mt19937& random, int names) {
    // Names run from T0 to T(names + 2), so the pool is never empty: with names at 0 there are
    // still three, and the modulo never divides by zero.
    const auto name = [&] { return "T" + std::to_string(random() % static_cast<unsigned>(names + 3)); };
    const auto count = [&](int most) { return static_cast<int>(random() % static_cast<unsigned>(most + 1)); };
    PTXRoutingData routing;
    // The countdown gives each route its own destination, so picking the wrong one among several
    // routes of a track shows in the comparison.
    for (int i = count(3 * names); i > 0; --i)
        routing.outputRoutes.push_back({.trackName = name(), .destinationName = "D" + std::to_string(i),
                                        .isAdditional = random() % 2 == 0});
    for (int i = count(2 * names); i > 0; --i) routing.inputRoutes.push_back({name(), "In " + std::to_string(i)});
    for (int i = count(names); i > 0; --i) routing.folderNesting.push_back({name(), {name(), name()}});
    for (int i = count(2 * names); i > 0; --i) {
        PTXSurroundPan pan{.trackName = name(), .destinationFormat = std::to_string(i)};
        // Values run from -150 to 149, past the pan limits on both sides, so clamping is exercised
        // too.
        pan.frontPan = {{i, static_cast<std::int64_t>(random() % 300) - 150}};
        routing.surroundPans.push_back(std::move(pan));
    }
    for (int i = count(3 * names); i > 0; --i)
        routing.sends.push_back({.sourceName = name(), .slot = i % 10, .destinationName = "Bus " + std::to_string(i),
                                 .volumePoints = {{.position = i, .gain = -1.0 * i}}});
    // Each line draws its own name, so a track can appear in one table and be missing from
    // another. A repeated name overwrites the earlier map entry.
    for (int i = count(names); i > 0; --i) {
        routing.disconnectedMainOutputs.insert(name());
        routing.routingFolderNames.insert(name());
        // The cast wraps above 255: an i of 300 gives red 44.
        routing.trackColors[name()] = QRBColor{.red = static_cast<std::uint8_t>(i)};
        routing.trackNotes[name()] = "note " + std::to_string(i);
        routing.soloByTrack[name()] = true;
        // False entries occur here as well, so the fold has to handle a name that is present with
        // the value false.
        routing.soloSafeByTrack[name()] = i % 3 == 0;
        routing.insertsByTrack[name()] = {QRBInsert{.name = "Insert " + std::to_string(i)}};
        routing.activeByTrack[name()] = false;
        routing.folderOpenByTrack[name()] = i % 2 == 0;
        routing.panBalanceTracks.insert(name());
    }
    return routing;
}

TEST(LegacyReadRoutingFold, IndexedFoldMatchesTheWalkPerTrack) {
    // One engine with a fixed seed feeds all rounds, so a failure repeats on the next run. Adding
    // or removing a draw changes every model after it.
    std::mt19937 random(7);
    for (const int names : {0, 1, 2, 5, 40, 300}) {
        for (int round = 0; round < 20; ++round) {
            const PTXRoutingData routing = generatedModel(random, names);
            std::vector<QRBTrack> tracks;
            // Draws up to names + 3 tracks from the same name pool as the model, so some tracks
            // share a name and some model names match no track.
            for (int i = static_cast<int>(random() % static_cast<unsigned>(names + 4)); i > 0; --i)
                tracks.push_back(assembled("T" + std::to_string(random() % static_cast<unsigned>(names + 3))));
            // Copied before fold changes tracks, so that both folds start from the same state.
            std::vector<QRBTrack> walked = tracks;
            fold(routing, tracks);
            LegacyReadRoutingFold::foldByWalk(routing, walked);
            ASSERT_EQ(tracks, walked) << names << " names, round " << round;
        }
    }
}

}  // namespace
