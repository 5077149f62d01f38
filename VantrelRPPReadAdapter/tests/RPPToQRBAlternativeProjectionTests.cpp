/*
 * Checks the stages that choose which Reaper lane or take plays and turn the others into playlists
 * and lane alternatives. The lane count is worked out and bounded first, makePlan then settles on
 * fixed lanes or takes, and applyAlternatives attaches clips grouped by lane to the finished
 * tracks. Each stage is called directly on small structs, without reading media. Lanes count from
 * 0, and bit n of laneSolo stands for lane n; for takes, lane 0 holds the playing take and take n
 * otherwise goes on lane n.
 */
#include "VantrelRPPReadAdapter/RPPToQRBAlternativeProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using ::testing::ElementsAre;

// Leaves itemLanes unset, so the lane count has to come from the names unless a test sets it. The
// guid is the prefix of the lane ids checked further down.
RPPTrack laneTrack(std::vector<std::string> laneNames, std::uint32_t laneSolo) {
    RPPTrack track{.name = "T", .freeMode = 2, .laneNames = std::move(laneNames), .laneSolo = laneSolo, .guid = "{G}"};
    return track;
}

std::vector<std::string> playlistNames(const QRBTrack& track) {
    std::vector<std::string> names;
    for (const auto& playlist : track.playlists) names.push_back(playlist.name);
    return names;
}

TEST(RPPToQRBAlternativeProjectionTests, LaneCountFollowsRepeatedLaneNames) {
    // After the first name, a repeated group counts once: "A", "B", "A", "B" adds two lanes to
    // "M", giving 3. The last case shows the limit: a single name repeated three times is not
    // folded, so 4 remain.
    EXPECT_EQ(RPPToQRBAlternativeProjection::resolvedLaneCount(laneTrack({"M", "A", "B", "A", "B"}, 1)), 3);
    EXPECT_EQ(RPPToQRBAlternativeProjection::resolvedLaneCount(laneTrack({"M", "A", "B", "C", "D"}, 1)), 5);
    EXPECT_EQ(RPPToQRBAlternativeProjection::resolvedLaneCount(laneTrack({"M", "A", "A", "A"}, 1)), 4);
}

// The lane count comes from one number in the project: a huge one must not
// decide how many lanes are built.
TEST(RPPToQRBAlternativeProjectionTests, ADeclaredLaneCountIsBoundedByTheLanesInUse) {
    using RPPToQRBAlternativeProjection::boundedLaneCount;
    using RPPToQRBAlternativeProjection::kMaxFixedLanes;
    // Items carry nothing but a lane index, because the bound depends only on the lanes and names
    // in use.
    const auto onLanes = [](std::vector<std::int64_t> lanes, std::vector<std::string> names = {}) {
        auto track = laneTrack(std::move(names), 1);
        for (const auto lane : lanes) track.items.push_back(RPPItem{.laneIndex = lane});
        return track;
    };
    struct Case {
        const char* name;
        RPPTrack track;
        std::int64_t declared;
        std::int64_t count;
        std::optional<std::int64_t> reducedFrom;
        std::int64_t pastLimit;
    };
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // An excessive count falls back to the lanes in use: the highest item lane plus one or the
    // number of names, but at least 2. An item on lane 99 thus gives 100. Lane 5000 lies past the
    // limit, so it doesn't raise the count and is tallied separately. Small and negative
    // declarations pass through unchanged.
    const Case cases[] = {
        {"small count kept with its empty lanes", onLanes({0}), 5, 5, std::nullopt, 0},
        {"a million lanes, items on two", onLanes({0, 1}), 1'000'000, 2, 1'000'000, 0},
        {"the largest count, one item", onLanes({0}), largest, 2, largest, 0},
        {"names count as lanes in use", onLanes({0}, std::vector<std::string>(40, "L")), 1'000'000, 40, 1'000'000, 0},
        {"an item on a high lane", onLanes({0, 99}), 1'000'000, 100, 1'000'000, 0},
        {"an item past the limit is counted apart", onLanes({0, 5000}), 1'000'000, 2, 1'000'000, 1},
        {"in use above the limit", onLanes({0, kMaxFixedLanes - 1}), largest, kMaxFixedLanes, largest, 0},
        {"declared fewer than used", onLanes({0, 30}), 20, 20, std::nullopt, 0},
        {"negative count", onLanes({0}), -5, -5, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lanes = boundedLaneCount(c.track, c.declared);
        EXPECT_EQ(lanes.count, c.count);
        EXPECT_EQ(lanes.declaredWhenReduced, c.reducedFrom);
        EXPECT_EQ(lanes.itemsPastLimit, c.pastLimit);
    }
    // makePlan must apply the same bound; otherwise the declared number would decide how many
    // lanes it builds.
    auto huge = onLanes({0, 1});
    huge.itemLanes = largest;
    const auto plan = RPPToQRBAlternativeProjection::makePlan(huge, true, true, false);
    EXPECT_TRUE(plan.usesFixedLanes);
    EXPECT_EQ(plan.laneCount, 2);
}

TEST(RPPToQRBAlternativeProjectionTests, FixedLanesPickTheSoloedLaneAndPrefixOtherNames) {
    // The mask marks lanes 1 and 2, and the lower one becomes active. Its name "V" stays bare, "T"
    // becomes "T.T", and "T.W" already has the track's prefix.
    auto track = laneTrack({"T", "V", "T.W"}, 0b0110);
    track.itemLanes = 3;
    const auto plan = RPPToQRBAlternativeProjection::makePlan(track, true, true, false);
    EXPECT_TRUE(plan.usesFixedLanes);
    EXPECT_EQ(plan.activeLaneIndex, 1);
    EXPECT_THAT(plan.laneNames, ElementsAre("T.T", "V", "T.W"));

    // With no lane soloed, the lane named like the track is chosen, here index 1.
    auto named = laneTrack({"X", "T"}, 0);
    EXPECT_EQ(RPPToQRBAlternativeProjection::makePlan(named, true, true, false).activeLaneIndex, 1);
    // A single lane leaves nothing to choose between, so the plan turns to the takes although the
    // track is in lane mode.
    auto single = laneTrack({"T"}, 1);
    single.items = {RPPItem{.takes = {RPPTake{}, RPPTake{}}}};
    const auto takesPlan = RPPToQRBAlternativeProjection::makePlan(single, true, true, false);
    EXPECT_FALSE(takesPlan.usesFixedLanes);
    EXPECT_TRUE(takesPlan.usesTakes);
}

TEST(RPPToQRBAlternativeProjectionTests, TakesSplitIntoOneItemPerTakeOnTheirLanes) {
    // Index 7 is beyond the three takes, so the last one plays and gets lane 0, while the others
    // get lanes 1 and 2.
    RPPItem item{.name = "item", .activeTakeIndex = 7};
    item.takes = {RPPTake{.sourceFile = "a.wav", .name = "A"}, RPPTake{.sourceFile = "b.wav"},
                  RPPTake{.sourceFile = "c.wav", .name = "C", .soffs = 2.0}};
    item.takeCount = 3;
    const auto copies = RPPToQRBAlternativeProjection::expandTakes(item);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].laneIndex, 1);
    EXPECT_EQ(copies[1].laneIndex, 2);
    EXPECT_EQ(copies[2].laneIndex, 0);
    // A take without a name inherits the item's name.
    EXPECT_EQ(copies[1].name, "item");
    EXPECT_EQ(copies[2].soffs, 2.0);
    // Each copy stands for one take, so its count is reset.
    EXPECT_EQ(copies[2].takeCount, 0);
    // MIDI items are not split.
    EXPECT_EQ(RPPToQRBAlternativeProjection::expandTakes(RPPItem{.takes = item.takes, .isMIDI = true}).size(), 1u);

    RPPTrack track{.name = "Vox"};
    track.items = {item, RPPItem{.takes = {RPPTake{}, RPPTake{}}}};
    const auto plan = RPPToQRBAlternativeProjection::makePlan(track, true, true, false);
    // The item with the most takes sets the number of lanes. The items add up to 3 + 2 = 5.
    EXPECT_THAT(plan.laneNames, ElementsAre("Vox", "Take 1", "Take 2", "Take 3"));
    EXPECT_EQ(plan.items.size(), 5u);
}

TEST(RPPToQRBAlternativeProjectionTests, FixedLanesBecomePlaylistsAndLaneAlternatives) {
    auto track = laneTrack({"T", "B", "C", "D"}, 0b0001);
    track.itemLanes = 4;
    const auto plan = RPPToQRBAlternativeProjection::makePlan(track, true, true, false);
    const QRBNestedClip active{.start = 0, .end = 10};
    const QRBNestedClip onLane2{.start = 5, .end = 20};
    // The outer key is the index of the track instance, the inner key the lane. The first map
    // holds only lanes that don't play; the second also includes the playing lane.
    RPPToQRBAlternativeProjection::LaneClips alternate{{0, {{2, {onLane2}}}}};
    RPPToQRBAlternativeProjection::LaneClips lanes{{0, {{0, {active}}, {2, {onLane2}}}}};
    std::vector<QRBTrack> instances(1);
    instances[0].clips = {active};
    // The solo mask passed here, lanes 0 and 2, differs from the one behind the plan. It decides
    // the playback selection checked below, while the plan supplies the playlists. The plan is
    // passed by pointer and must outlive the call.
    const auto result = RPPToQRBAlternativeProjection::applyAlternatives(
        instances, alternate, lanes,
        {.plan = &plan, .playlistsFromLanes = true, .rawLaneNames = track.laneNames, .laneSolo = 0b0101,
         .trackGUID = "{G}", .videoIndex = std::nullopt, .audioCount = 1});
    const QRBTrack& out = result[0];
    EXPECT_THAT(playlistNames(out), ElementsAre("T.C", "T.B", "T.D"));
    EXPECT_EQ(out.playlists[0].clips.size(), 1u);
    EXPECT_TRUE(out.playlists[1].clips.empty());
    EXPECT_EQ(out.activePlaylistIndex, 0);
    ASSERT_TRUE(out.alternatives);
    // Identities are indexed by lane and include the playing one. They keep the raw name, "B"
    // rather than "T.B".
    ASSERT_EQ(out.alternatives->identities.size(), 4u);
    EXPECT_EQ(out.alternatives->identities[3].id, "{G}/lane3");
    EXPECT_EQ(out.alternatives->identities[1].name, "B");
    EXPECT_THAT(std::get<QRBPlaybackLaneSet>(out.alternatives->playback.selection).ids,
                ElementsAre("{G}/lane0", "{G}/lane2"));
    EXPECT_EQ(out.alternatives->audio[2].clips.size(), 1u);
    // An empty lane keeps its place, so the index still equals the lane.
    EXPECT_TRUE(out.alternatives->audio[1].clips.empty());
}

TEST(RPPToQRBAlternativeProjectionTests, AnInstanceWithoutActiveClipsTakesTheLowestAlternateLane) {
    RPPTrack track{.name = "Vox"};
    track.items = {RPPItem{.takes = {RPPTake{}, RPPTake{}, RPPTake{}}}};
    const auto plan = RPPToQRBAlternativeProjection::makePlan(track, true, true, false);
    const QRBNestedClip one{.start = 0, .end = 10};
    const QRBNestedClip two{.start = 20, .end = 30};
    // Nothing plays on this instance, so lane 1, the lowest with clips, moves onto the track and
    // lane 3 remains as "Take 3". Lane 2 has no clips and gets no playlist, unlike an empty fixed
    // lane.
    RPPToQRBAlternativeProjection::LaneClips alternate{{0, {{1, {one}}, {3, {two}}}}};
    const auto result = RPPToQRBAlternativeProjection::applyAlternatives(
        std::vector<QRBTrack>(1), alternate, {}, {.plan = &plan, .audioCount = 1});
    EXPECT_EQ(result[0].clips.size(), 1u);
    EXPECT_EQ(result[0].clips[0].start, 0);
    EXPECT_THAT(playlistNames(result[0]), ElementsAre("Take 3"));
}

}  // namespace
