/*
 * Checks how channel clips are gathered into groups (groupClips), how a comp and the clips beside
 * it are rebuilt into pieces (reconstructGroups) and how a group is cut around intervals
 * (cutGroup). Small builders make clips, takes and groups from a few sample positions, and summary
 * turns a group into a short text, so one comparison covers the bounds, takes, active take and
 * order of a whole result. The tests share no state: each builds its own input. Positions are in
 * samples, and a range leaves out its end.
 */
#include "VantrelRPPWrite/QRBToRPPClipGroupingPolicy.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QRBToRPPClipGroupingPolicy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

QRBNestedClip clip(std::int64_t start, std::int64_t end, std::string source, std::int64_t sourceIn = 0) {
    QRBNestedClip c;
    // Built before the next line moves source away; the other way round the name would come from a
    // moved-from string. A clip of "poly.wav" at 480 is named "poly.wav@480".
    c.name = source + "@" + std::to_string(start);
    c.sourceFile = std::move(source);
    c.start = start;
    c.end = end;
    c.sourceIn = sourceIn;
    return c;
}

// A group as it stands before any comp is rebuilt: no takes, and a lane only if one is given. The
// expected texts below, such as "1200-1500 L1.wav@1200", show the name made here.
Group plain(std::int64_t start, std::int64_t end, std::string source, std::int64_t sourceIn,
            std::optional<std::int64_t> lane, bool muted = false) {
    Group g;
    g.start = start;
    g.end = end;
    // Kept equal to end - start by hand, as the length is a field of its own beside the two
    // bounds.
    g.length = end - start;
    g.name = source + "@" + std::to_string(start);
    g.sourceFile = std::move(source);
    g.sourceIn = sourceIn;
    g.sourceLane = lane;
    g.muted = muted;
    return g;
}

// The take's clip spans the same [1000, 2000) as the comp below, so sourceIn is the source sample
// the take plays at 1000. The id doubles as the name and is what summary prints.
QRBTake take(std::string id, std::optional<std::int64_t> lane, std::int64_t sourceIn) {
    QRBTake t;
    t.id = id;
    t.name = id;
    t.sourceLane = lane;
    t.clip = clip(1000, 2000, "take-" + id + ".wav", sourceIn);
    return t;
}

// A comp over [1000, 2000) with source offset 100.
Group comp(std::vector<QRBTake> takes, std::int64_t active) {
    // The source offset 100 and the sync offset 300 both belong to sample 1000. A piece that
    // starts elsewhere has to shift them, which the test of the rebuilt pieces works out.
    Group g = plain(1000, 2000, "comp.wav", 100, std::nullopt);
    g.name = "comp";
    g.syncOffsetSamples = 300;
    // The active index is stored as given, even outside the list, so tests can pass 7 for two
    // takes or 3 for none.
    g.alternatives = QRBClipAlternatives{.takes = std::move(takes), .activeTakeIndex = active};
    return g;
}

// "start-end[take,take*]" for a comp piece (* marks the active take), "start-end name" for a plain item.
std::string summary(const Group& g) {
    std::string text = std::to_string(g.start) + "-" + std::to_string(g.end);
    // A group without takes shows its name instead, so a comp that ended up as a plain item reads
    // "1000-2000 comp".
    if (!g.alternatives) return text + " " + g.name;
    text += "[";
    for (std::size_t i = 0; i < g.alternatives->takes.size(); ++i) {
        if (i > 0) text += ",";
        text += g.alternatives->takes[i].id;
        // An index outside the list marks no take at all, and the text then has no star.
        if (static_cast<std::int64_t>(i) == g.alternatives->activeTakeIndex) text += "*";
    }
    return text + "]";
}

std::vector<std::string> summaries(const std::vector<Group>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(summary(g));
    return out;
}

TEST(QRBToRPPClipGroupingPolicyTests, ChannelClipsOfOneItemBecomeOneGroupBuiltFromTheLowestLane) {
    auto lane2 = clip(0, 480, "poly.wav", 10);
    lane2.sourcePoolID = "pool-1";
    lane2.chanTargetLane = 2;
    lane2.chanSourceStart = 2;
    lane2.name = "lane two";
    // Copied after the pool, bounds and source are set, so the clips differ just in lane, source
    // channel and name, and the pool and range still match.
    auto lane0 = lane2;
    lane0.chanTargetLane = 0;
    lane0.chanSourceStart = 0;
    lane0.name = "lane zero";
    auto noLane = lane2;
    noLane.chanTargetLane.reset();
    noLane.name = "no lane";
    auto other = clip(480, 960, "poly.wav");
    other.sourcePoolID = "pool-1";

    // The lane-2 clip is handed over first, so the name "lane zero" shows that the lane decides
    // which clip leads, not the input order.
    const auto twoChannels = groupClips(std::vector{lane2, lane0}, {}, {}, {});
    ASSERT_EQ(twoChannels.groups.size(), 1u);
    EXPECT_EQ(twoChannels.groups[0].name, "lane zero");
    EXPECT_EQ(twoChannels.groups[0].channelClipCount, 2);
    // The leading clip's chanSourceStart of 0 comes out as channel 1: the group counts source
    // channels from one.
    EXPECT_EQ(twoChannels.groups[0].sourceChannel, 1);
    EXPECT_EQ(twoChannels.groups[0].length, 480);

    // A clip without a lane sorts as lane 0 but after the lane-0 clip, which stays first.
    const auto three = groupClips(std::vector{lane2, lane0, noLane, other}, {}, {}, {});
    // The clip at 480 has the same pool and length as the others but another start, so it forms a
    // group of its own.
    EXPECT_THAT(summaries(three.groups), ElementsAre("0-480 lane zero", "480-960 poly.wav@480"));
    EXPECT_EQ(three.groups[0].channelClipCount, 3);
    EXPECT_THAT(three.warnings, IsEmpty());
}

// A pool id outranks the file name when both are there. Two clips with neither still group if the
// rest of their key is equal.
TEST(QRBToRPPClipGroupingPolicyTests, GroupingKeyUsesPoolIdentityThenFileThenNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> poolA, fileA, poolB, fileB;
        std::size_t groups;
    };
    const Case cases[] = {
        {"same pool id, different file names", "p1", "a.wav", "p1", "b.wav", 1},
        {"different pool ids, same file", "p1", "a.wav", "p2", "a.wav", 2},
        {"no pool id, same file", std::nullopt, "a.wav", std::nullopt, "a.wav", 1},
        {"no pool id, different files", std::nullopt, "a.wav", std::nullopt, "b.wav", 2},
        {"neither pool id nor file", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBNestedClip a = clip(0, 100, "x"), b = clip(0, 100, "x");
        // The table's pool and file replace what clip() set, and the clips sit on lanes 0 and 1
        // like two channels of one item. What is left to tell them apart is the source identity.
        a.sourcePoolID = c.poolA, a.sourceFile = c.fileA, a.chanTargetLane = 0;
        b.sourcePoolID = c.poolB, b.sourceFile = c.fileB, b.chanTargetLane = 1;
        EXPECT_EQ(groupClips(std::vector{a, b}, {}, {}, {}).groups.size(), c.groups);
    }
    // A different playlist or length separates otherwise equal clips.
    QRBNestedClip a = clip(0, 100, "a.wav"), b = clip(0, 100, "a.wav"), c = clip(0, 101, "a.wav");
    b.playlistName = "alt";
    // The second clip differs by its playlist and the third by its end, 101 instead of 100, so
    // none of the three joins another.
    EXPECT_EQ(groupClips(std::vector{a, b, c}, {}, {}, {}).groups.size(), 3u);
    // Playlist and source are told apart as two texts, not as one joined text:
    // "Take_1" playing "x.wav" is not "Take" playing "1_x.wav".
    QRBNestedClip joinedA = clip(0, 100, "x.wav"), joinedB = clip(0, 100, "1_x.wav");
    joinedA.playlistName = "Take_1";
    joinedB.playlistName = "Take";
    // Joined with an underscore, both pairs would read "Take_1_x.wav" and fall into one group.
    EXPECT_EQ(groupClips(std::vector{joinedA, joinedB}, {}, {}, {}).groups.size(), 2u);
}

// A warning needs two modes that are both set and differ. A channel without a mode conflicts with
// nothing.
TEST(QRBToRPPClipGroupingPolicyTests, MixedTimebaseModesWarnOnceAndKeepTheFirstChannelsMode) {
    struct Case {
        const char* name;
        std::optional<QRBTimebaseMode> first, second;
        bool warns;
    };
    const Case cases[] = {
        {"time and beats position only", QRBTimebaseMode{QRBTimebaseMode::time},
         QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly}, true},
        {"only one channel has a mode", std::nullopt, QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly}, false},
        {"equal modes", QRBTimebaseMode{QRBTimebaseMode::time}, QRBTimebaseMode{QRBTimebaseMode::time}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = clip(0, 100, "a.wav"), b = clip(0, 100, "a.wav");
        // Just the lane-0 clip is renamed, so 'Vox' in the warning shows that the group goes by
        // its leading channel's name.
        a.name = "Vox";
        a.chanTargetLane = 0, a.timebaseMode = c.first;
        b.chanTargetLane = 1, b.timebaseMode = c.second;
        const auto result = groupClips(std::vector{a, b}, {}, {}, {});
        ASSERT_EQ(result.groups.size(), 1u);
        // Holds for a missing mode too: when the first channel has none, the group has none and
        // does not borrow the second channel's.
        EXPECT_EQ(result.groups[0].timebaseMode, c.first);
        if (c.warns) {
            EXPECT_THAT(result.warnings,
                        ElementsAre("⚠ Mixed channel timebase: clip group 'Vox' contains conflicting item modes; "
                                    "using the first channel"));
        } else {
            EXPECT_THAT(result.warnings, IsEmpty());
        }
    }
}

TEST(QRBToRPPClipGroupingPolicyTests, MergedMediaReplacesTheSourceAndFadesFollowTheFirstChannel) {
    auto right = clip(0, 100, "Vox.R.wav");
    right.sourcePoolID = "p";
    right.chanTargetLane = 1;
    auto left = right;
    left.sourceFile = "Vox.L.wav";
    left.chanTargetLane = 0;
    QRBReadFade fadeIn{.track = "T", .start = 0, .duration = 10, .direction = "fade_in"};
    QRBReadFade wrongFade{.track = "T", .start = 0, .duration = 99, .direction = "fade_in"};
    // The keys are positions in the clip list passed in, not lanes. The right channel is listed
    // first as 0 and the left as 1, so picking the fade by lane number would give the duration 99.
    // The groups point at these fades, which therefore have to outlive the result.
    const std::map<std::int64_t, const QRBReadFade*> fadeIns{{1, &fadeIn}, {0, &wrongFade}};

    // The merge table is looked up by the leading clip's file, "Vox.L.wav". On a hit the pool id
    // is dropped along with the old file, so the group names the merged file as its one source.
    const auto merged = groupClips(std::vector{right, left}, fadeIns, {}, {{"Vox.L.wav", "Merged/Vox.wav"}});
    ASSERT_EQ(merged.groups.size(), 1u);
    EXPECT_EQ(merged.groups[0].sourceFile, "Merged/Vox.wav");
    EXPECT_FALSE(merged.groups[0].sourcePoolID.has_value());
    EXPECT_TRUE(merged.groups[0].usesMergedSource);
    ASSERT_NE(merged.groups[0].fadeIn, nullptr);
    EXPECT_EQ(merged.groups[0].fadeIn->duration, 10);  // clip index 1 is the lane-0 clip
    EXPECT_EQ(merged.groups[0].fadeOut, nullptr);

    // A table that does not list the leading clip's file changes nothing: the group keeps its file
    // and its pool id.
    const auto unmerged = groupClips(std::vector{right, left}, {}, {}, {{"Other.wav", "Merged/Other.wav"}});
    EXPECT_EQ(unmerged.groups[0].sourceFile, "Vox.L.wav");
    EXPECT_EQ(unmerged.groups[0].sourcePoolID, "p");
    EXPECT_FALSE(unmerged.groups[0].usesMergedSource);
}

// Comp reconstruction: the comp [1000, 2000) beside lane clips and plain clips.
TEST(QRBToRPPClipGroupingPolicyTests, CompReconstructionCases) {
    // T0 sits on lane 0 and T1 on lane 1, both with source offsets far from those of the lane
    // clips, so a piece that read the wrong source would stand out by its numbers.
    const auto t0 = take("T0", 0, 5000);
    const auto t1 = take("T1", 1, 6000);
    // want gives the expected groups in output order: the comp's pieces come before the items that
    // stay beside them, even where the input listed such an item first. notes is the number of
    // reports, not their text.
    struct Case {
        const char* name;
        std::vector<Group> groups;
        std::vector<std::string> want;
        std::size_t notes;
    };
    // Lane clips form one take when start minus source offset agrees within 8 samples: 1200 - 700
    // = 500 and 1500 - 1008 = 492 pass, while 1500 - 1009 = 491 is 9 off and fails. The pieces are
    // then bounded by the clips, and the synthetic take, named after its lane, is active where an
    // unmuted clip covers the piece. Takes come out in lane order and the active mark follows the
    // take: {T1, T0} with index 0 gives "T0,T1*". A clip that starts at 2000 does not touch the
    // comp.
    const Case cases[] = {
        {"lane clips 8 samples apart in the source become one synthetic take",
         {comp({t0}, 0), plain(1200, 1500, "L1.wav", 700, 1), plain(1500, 1800, "L1.wav", 1008, 1)},
         {"1000-1200[T0*,recon/l1]", "1200-1500[T0,recon/l1*]", "1500-1800[T0,recon/l1*]", "1800-2000[T0*,recon/l1]"},
         0},
        {"9 samples apart: the lane is skipped and the comp is cut around its clips",
         {comp({t0}, 0), plain(1200, 1500, "L1.wav", 700, 1), plain(1500, 1800, "L1.wav", 1009, 1)},
         {"1000-1200[T0*]", "1800-2000[T0*]", "1200-1500 L1.wav@1200", "1500-1800 L1.wav@1500"},
         0},
        {"lane clips of different files are no take",
         {comp({t0}, 0), plain(1200, 1500, "L1.wav", 700, 1), plain(1500, 1800, "L1b.wav", 1000, 1)},
         {"1000-1200[T0*]", "1800-2000[T0*]", "1200-1500 L1.wav@1200", "1500-1800 L1b.wav@1500"},
         0},
        {"a take without a lane: cut around the unmuted clips, which stay items",
         {comp({t0, take("free", std::nullopt, 0)}, 0), plain(1200, 1500, "L1.wav", 700, 1),
          plain(1600, 1700, "L1.wav", 700, 1, true)},
         {"1000-1200[T0*,free]", "1500-2000[T0*,free]", "1200-1500 L1.wav@1200", "1600-1700 L1.wav@1600"},
         0},
        {"a muted lane clip is consumed without coverage, and reported",
         {comp({t0}, 0), plain(1200, 1500, "L1.wav", 700, 1), plain(1500, 1800, "L1.wav", 1000, 1, true)},
         {"1000-1200[T0*,recon/l1]", "1200-1500[T0,recon/l1*]", "1500-2000[T0*,recon/l1]"},
         1},
        {"a lane clip that starts before the comp makes a piece before it",
         {comp({t0}, 0), plain(800, 1300, "L1.wav", 300, 1)},
         {"800-1000[T0,recon/l1*]", "1000-1300[T0,recon/l1*]", "1300-2000[T0*,recon/l1]"},
         0},
        {"uncovered pieces play the take on the active take's lane",
         {comp({t0, t1}, 1), plain(1200, 1500, "L2.wav", 700, 2)},
         {"1000-1200[T0,T1*,recon/l2]", "1200-1500[T0,T1,recon/l2*]", "1500-2000[T0,T1*,recon/l2]"},
         0},
        {"a comp take precedes the synthetic take of its own lane",
         {comp({t1, t0}, 0), plain(1200, 1500, "L1.wav", 700, 1)},
         {"1000-1200[T0,T1*,recon/l1]", "1200-1500[T0,T1,recon/l1*]", "1500-2000[T0,T1*,recon/l1]"},
         0},
        {"a plain clip over a whole piece removes it and stays an item after the comp",
         {plain(1500, 1800, "top.wav", 0, std::nullopt), comp({t0}, 0), plain(1200, 1500, "L1.wav", 700, 1)},
         {"1000-1200[T0*,recon/l1]", "1200-1500[T0,recon/l1*]", "1800-2000[T0*,recon/l1]", "1500-1800 top.wav@1500"},
         0},
        {"clips on another playlist or outside the comp are left alone",
         {comp({t0}, 0), plain(2000, 2500, "L1.wav", 700, 1)},
         {"1000-2000[T0*]", "2000-2500 L1.wav@2000"},
         0},
        {"a comp covered whole by a clip on top is left out, and reported",
         {comp({t0, take("free", std::nullopt, 0)}, 0), plain(900, 2100, "top.wav", 0, std::nullopt)},
         {"900-2100 top.wav@900"},
         1},
        {"an empty take list with a synthetic take keeps the comp's own clip as a plain item",
         {comp({}, 0), plain(1200, 1500, "L1.wav", 700, 1)},
         {"1000-2000 comp", "1200-1500 L1.wav@1200"},
         0},
        {"an empty take list without lane clips is a plain item",
         {comp({}, 3)},
         {"1000-2000 comp"},
         0},
        {"without comps the list comes back unchanged",
         {plain(0, 10, "b.wav", 0, 1), plain(0, 10, "a.wav", 0, std::nullopt, true)},
         {"0-10 b.wav@0", "0-10 a.wav@0"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c.groups is const here, so this call has to leave it intact; the list for the second
        // call is copied from it afterwards.
        const auto result = reconstructGroups(c.groups);
        EXPECT_EQ(summaries(result.groups), c.want);
        EXPECT_EQ(result.notes.size(), c.notes);
        // The same from a list handed over to be moved from.
        const auto moved = reconstructGroups(std::vector<Group>(c.groups));
        EXPECT_EQ(summaries(moved.groups), c.want);
        EXPECT_EQ(moved.notes.size(), c.notes);
    }
}

// Follows the offsets when a piece starts before the comp: the lane clip covers [800, 1300) and
// the comp begins at 1000, so the result is cut at 1000 and 1300.
TEST(QRBToRPPClipGroupingPolicyTests, RebuiltPiecesReadTheSourceTheLaneClipsRead) {
    const auto result = reconstructGroups(std::vector{comp({take("T0", 0, 5000)}, 0), plain(800, 1300, "L1.wav", 300, 1)});
    ASSERT_EQ(result.groups.size(), 3u);

    const Group& before = result.groups[0];  // [800, 1000): before the comp
    // Starting 200 samples earlier moves the source offset to -100, which is kept negative and not
    // raised to 0.
    EXPECT_EQ(before.sourceIn, 100 - 200);
    // The sync offset moves the other way, to 500, so its sum with the source offset stays 400, as
    // in the whole comp (100 + 300).
    EXPECT_EQ(before.syncOffsetSamples, 300 + 200);
    EXPECT_EQ(before.fadeIn, nullptr);
    // Index 1, because T0 on lane 0 sorts before the synthetic take of lane 1.
    const QRBTake& synthetic = before.alternatives->takes[1];
    EXPECT_EQ(synthetic.id, "recon/l1");
    EXPECT_EQ(synthetic.origin, QRBIdentityOrigin::synthesized);
    EXPECT_EQ(synthetic.sourceLane, 1);
    EXPECT_EQ(synthetic.clip.sourceFile, "L1.wav");
    EXPECT_FALSE(synthetic.clip.sourcePoolID.has_value());
    EXPECT_EQ(synthetic.clip.start, 800);
    EXPECT_EQ(synthetic.clip.end, 1000);
    EXPECT_EQ(synthetic.clip.sourceIn, 300);  // what the lane clip itself plays at 800
    // T0 plays source sample 5000 at 1000, so 200 samples earlier it plays 4800.
    EXPECT_EQ(before.alternatives->takes[0].clip.sourceIn, 5000 - 200);

    const Group& inside = result.groups[1];  // [1000, 1300)
    // The lane clip plays 300 at 800 and is 200 samples further on at 1000, which gives 500.
    // Keeping 300 here would repeat sound already played in the piece before.
    EXPECT_EQ(inside.alternatives->takes[1].clip.sourceIn, 500);
    // This piece starts where the comp starts, so the comp's own offset needs no shift.
    EXPECT_EQ(inside.sourceIn, 100);
}

// A report has to let a user find the clip in the session, so the checks look for its name and its
// start sample, beside what became of it.
TEST(QRBToRPPClipGroupingPolicyTests, ReportsNameWhatWasLeftOut) {
    auto covered = reconstructGroups(std::vector{comp({take("free", std::nullopt, 0)}, 0),
                                                 plain(900, 2100, "top.wav", 0, std::nullopt)});
    ASSERT_EQ(covered.notes.size(), 1u);
    EXPECT_THAT(covered.notes[0], HasSubstr("Comp 'comp' at sample 1000"));
    EXPECT_THAT(covered.notes[0], HasSubstr("left out"));

    // The muted clip is the one clip on its lane, and the report still names the take of that
    // lane.
    auto muted = reconstructGroups(std::vector{comp({take("T0", 0, 0)}, 0), plain(1200, 1500, "L1.wav", 700, 1, true)});
    ASSERT_EQ(muted.notes.size(), 1u);
    EXPECT_THAT(muted.notes[0], HasSubstr("Muted lane clip 'L1.wav@1200' at sample 1200 was left out"));
    EXPECT_THAT(muted.notes[0], HasSubstr("recon/l1"));
}

TEST(QRBToRPPClipGroupingPolicyTests, CutMergesTouchingIntervalsAndClampsTheActiveTake) {
    // Index 7 is past the two takes, so the pieces are expected to clamp it to the last one, B.
    const Group g = comp({take("A", 0, 0), take("B", 1, 0)}, 7);
    // Out of order on purpose of the test: sorted and merged they leave two holes. 1100-1200 and
    // 1200-1300 touch and become 1100-1300, while 1500-1600 and 1550-1700 overlap and become
    // 1500-1700. Without the merge an empty piece could appear at 1200.
    const std::vector<Interval> intervals{{1500, 1600}, {1100, 1200}, {1200, 1300}, {1550, 1700}};
    EXPECT_THAT(summaries(cutGroup(g, intervals)),
                ElementsAre("1000-1100[A,B*]", "1300-1500[A,B*]", "1700-2000[A,B*]"));
    // With nothing to cut, the group comes back as it was, index 7 included, so no take carries a
    // star.
    EXPECT_THAT(summaries(cutGroup(g, {})), ElementsAre("1000-2000[A,B]"));
    EXPECT_THAT(summaries(cutGroup(plain(0, 10, "a.wav", 0, 1), intervals)), ElementsAre("0-10 a.wav@0"));
}

}  // namespace
