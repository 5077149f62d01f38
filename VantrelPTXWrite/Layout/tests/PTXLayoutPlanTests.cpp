/*
 * Runs the planning helpers on small hand-made inputs, then the final fixup that records the
 * registry's offset in the session header. Most tests pass a table of inputs through one helper
 * and compare the result with the expected value beside each input. Tests that need bytes build a
 * small session whose first block starts at offset 31, which is why 31 appears as an address in
 * registry rows. Failures are checked by their code or text. The test on real sessions is skipped
 * when the fixtures are absent.
 */
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include "VantrelPTXWrite/Spec/PTXTimelineSpecs.h"
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using P = PTXLayoutPlan::Point;
using PTXTestSessions::block;
using PTXTestSessions::bytes;
using PTXTestSessions::session;

TEST(PTXLayoutPlan, FaultMessages) {
    using F = PTXLayoutPlan::Fault;
    // Lanes count from 0, so with three lanes the last valid index is 2 and index 3 already fails.
    // The texts are compared in full, so changing a single word breaks this table.
    const std::pair<BuildFailure, const char*> cases[] = {
        {F::missingTrackRow(-1), "Layout plan has no row for track index -1."},
        {F::unexpectedLayout("<routing catalog>", "missing or invalid declared bus catalog"),
         "Lane container of track '<routing catalog>' has an unexpected layout (missing or invalid declared bus "
         "catalog) \u2014 the embedded template changed without updating its plan metadata."},
        {F::laneIndexOutOfRange("Keys", 3, 3),
         "Track 'Keys' selects lane index 3, but only 3 lanes exist \u2014 refusing to bind a different playlist "
         "silently."},
        {F::rangeMarkerWithoutEnd("Chorus"), "Range marker 'Chorus' has no valid end coordinate."},
        {F::laneContainerOutOfRange("<marker family>", 0, 0),
         "Track '<marker family>' expects lane container #0 but the session built only 0."},
    };
    for (const auto& [fault, text] : cases) EXPECT_STREQ(fault.what(), text);
}

TEST(PTXLayoutPlan, ObjectIDs) {
    EXPECT_EQ(PTXLayoutPlans::makeObjectID(1), bytes({0xAF, 0xC0, 0x60, 0xE6, 1, 0, 0, 0}));
    // The derived ID keeps the first four bytes and adds one to the little-endian number in the
    // next four. FF FF FF FF wraps to 0 without a carry into the prefix, a missing number counts
    // as 0 and becomes 1, and bytes after the eighth are dropped.
    const std::pair<Bytes, Bytes> derived[] = {
        {bytes({0xAF, 0xC0, 0x60, 0xE6, 0xFF, 0xFF, 0xFF, 0xFF}), bytes({0xAF, 0xC0, 0x60, 0xE6, 0, 0, 0, 0})},
        {bytes({0xAF, 0xC0, 0x60, 0xE6}), bytes({0xAF, 0xC0, 0x60, 0xE6, 1, 0, 0, 0})},
        {bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), bytes({1, 2, 3, 4, 6, 6, 7, 8})},
    };
    for (const auto& [in, want] : derived) EXPECT_EQ(PTXLayoutPlans::deriveSecondaryObjectID(in), want);
    EXPECT_EQ(PTXLayoutPlans::sendSlotNumber("a"), 1);
    EXPECT_EQ(PTXLayoutPlans::sendSlotNumber("J"), 10);
    // J is the last slot, so K would be the eleventh and gives no number, like the empty name.
    // makeSendRow returns no row for these two names.
    EXPECT_EQ(PTXLayoutPlans::sendSlotNumber("K"), std::nullopt);
    EXPECT_EQ(PTXLayoutPlans::sendSlotNumber(""), std::nullopt);
}

TEST(PTXLayoutPlan, MuteSteps) {
    struct Case {
        std::vector<P> in;
        std::vector<P> want;
    };
    // The result is sorted by position, its third field is 0, and a step repeating the state
    // before it goes. Of two steps at one position the last wins: 0 then 1 at position 0 leaves 1.
    // When such a pair comes first, at 500, its earlier value moves to position 0 as the starting
    // state. At 100 the pair 0, 1 leaves a 1 that stays although position 0 already holds 1, while
    // the 1 at 200 is dropped.
    const Case cases[] = {
        {{}, {}},
        {{{500, 1, 7}}, {{500, 1, 0}}},
        {{{500, 0, 0}, {500, 1, 0}}, {{0, 0, 0}, {500, 1, 0}}},
        {{{-10, 1, 0}, {40, 1, 0}}, {{-10, 1, 0}}},
        {{{0, 0, 0}, {0, 1, 0}}, {{0, 1, 0}}},
        {{{0, 1, 0}, {100, 0, 0}, {100, 1, 0}, {200, 1, 0}, {300, 0, 0}}, {{0, 1, 0}, {100, 1, 0}, {300, 0, 0}}},
        {{{300, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {300, 0, 0}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PTXLayoutPlans::normaliseMuteSteps(cases[i].in), cases[i].want);
    }
}

TEST(PTXLayoutPlan, HiddenUnderAClosedFolderAndRangeMarkers) {
    // A and B are each other's parent, so the walk up from t never reaches a top folder. It must
    // still end, and it answers hidden although neither folder is marked closed. The track w has
    // no parent, so nothing can hide it.
    const std::map<std::string, std::string> parents = {{"t", "A"}, {"A", "B"}, {"B", "A"}, {"u", "C"}, {"v", "D"}, {"D", "E"}};
    const std::map<std::string, bool> open = {{"D", true}, {"E", false}};
    EXPECT_TRUE(PTXLayoutPlans::isHiddenByClosedFolder("t", parents, open)) << "a looping chain";
    EXPECT_FALSE(PTXLayoutPlans::isHiddenByClosedFolder("u", parents, open)) << "a folder missing from the map is open";
    EXPECT_TRUE(PTXLayoutPlans::isHiddenByClosedFolder("v", parents, open)) << "two levels under a closed folder";
    EXPECT_FALSE(PTXLayoutPlans::isHiddenByClosedFolder("w", parents, open));
    // One sign of a range is enough: an end, an end in ticks or the kind "range". An end outweighs
    // the kind "marker", and the kind "range" counts even without an end.
    EXPECT_TRUE(PTXLayoutPlans::isRangeMarker(PTXMarkerSpec{.kind = "marker", .end = 10}));
    EXPECT_TRUE(PTXLayoutPlans::isRangeMarker(PTXMarkerSpec{.kind = "range"}));
    EXPECT_TRUE(PTXLayoutPlans::isRangeMarker(PTXMarkerSpec{.endTickPosition = 5}));
    EXPECT_FALSE(PTXLayoutPlans::isRangeMarker(PTXMarkerSpec{}));
}

TEST(PTXLayoutPlan, RowLookupsAndLaneIdentities) {
    PTXLayoutPlan plan;
    plan.trackRows.push_back({.trackIndex = 0, .name = "A"});
    plan.videoRows.push_back({.trackIndex = 0});
    EXPECT_EQ(PTXLayoutPlans::trackRow(plan, 0).name, "A");
    EXPECT_THAT([&] { PTXLayoutPlans::trackRow(plan, -1); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::layout)));
    // Index 1 is one past the only row. trackRow throws a layout failure for it as for -1, while
    // videoRowIfPresent returns an empty optional for the same two indexes.
    EXPECT_THAT([&] { PTXLayoutPlans::trackRow(plan, 1); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::layout)));
    EXPECT_TRUE(PTXLayoutPlans::videoRowIfPresent(plan, 0).has_value());
    EXPECT_FALSE(PTXLayoutPlans::videoRowIfPresent(plan, -1).has_value());
    EXPECT_FALSE(PTXLayoutPlans::videoRowIfPresent(plan, 1).has_value());

    // One MIDI track without further lanes, one with two.
    plan.laneRows = {{.trackIndex = 0, .ordinal = 0},
                     {.trackIndex = 1, .ordinal = 1, .nextOrdinal = 2, .laneOrdinal = 1},
                     {.trackIndex = 1, .laneIndex = 0, .ordinal = 2, .nextOrdinal = 3, .laneOrdinal = 2},
                     {.trackIndex = 1, .laneIndex = 1, .ordinal = 3, .nextOrdinal = 4, .laneOrdinal = 3}};
    // The row of track 0 sets neither nextOrdinal nor laneOrdinal and yields no identity, so four
    // rows give three. The number in each checked ID equals the row's nextOrdinal: 2 for the first
    // identity, 4 for the last.
    const auto ids = PTXLayoutPlans::ordinalIdentities(plan);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], (PTXLayoutPlan::LaneIdentity{1, 1, PTXLayoutPlans::makeObjectID(2)}));
    EXPECT_EQ(ids[2], (PTXLayoutPlan::LaneIdentity{3, 3, PTXLayoutPlans::makeObjectID(4)}));
}

TEST(PTXLayoutPlan, VideoRegistryOwner) {
    using namespace PTXRegistryRows;
    // 0x1055 at 31; the owner row is a list row (kind 1) whose first address is it.
    const auto video = block(1, 0x1055, bytes({0, 0}));
    const auto owner = listRow({31});
    const auto one = session({video, block(2, 0x0002, payload({owner}))});
    EXPECT_EQ(PTXLayoutPlans::locateVideoRegistryOwner(one), 0);
    struct Case {
        const char* name;
        Bytes session;
        const char* detail;
    };
    // The owner must be unique on both sides: one video registry and one row that leads to it. The
    // three-byte buffer ends before offset 31, so it holds no first block at all.
    const Case cases[] = {
        {"two owner rows", session({video, block(2, 0x0002, payload({owner, owner}))}), "expected one lane owner, found 2"},
        {"two video registries", session({video, video, block(2, 0x0002, payload({owner}))}), "template owners are not unique"},
        {"no chain", bytes({1, 2, 3}), "template root structure is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PTXLayoutPlans::locateVideoRegistryOwner(c.session);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            // A failure with another code is thrown on and fails the test as an unexpected
            // exception, so kind is compared for layout failures only.
            if (e.code != BuildFailure::Code::layout) throw;
            EXPECT_EQ(e.kind, BuildFailure::Kind::unexpectedLayout);
            EXPECT_THAT(e.what(), ::testing::HasSubstr("'<video registry>'"));
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.detail));
        }
    }
    PTXLayoutPlan plan;
    // The leftover 5 shows that binding clears an old owner when the plan has no video rows,
    // rather than leaving it in place.
    plan.videoRegistryOwner = 5;
    PTXLayoutPlans::bindVideoRegistry(plan, {});
    EXPECT_EQ(plan.videoRegistryOwner, std::nullopt) << "no video rows: the buffer is not read";
}

TEST(PTXLayoutPlan, TheEmptySessionsOf2022HaveOneVideoRegistryOwner) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    for (const auto& path : PTXWriteFixtures::emptySessions2022())
        EXPECT_NO_THROW(PTXLayoutPlans::locateVideoRegistryOwner(PTXWriteFixtures::descrambled(path))) << path;
}

TEST(PTXFinalFixup, HeaderAndFailures) {
    using namespace PTXRegistryRows;
    auto atStart = session({block(2, 0x0002, payload({listRow({31})}))});
    PTXFinalFixup::apply(atStart);
    // Bytes 27 to 30 of the header hold the registry's offset, low byte first. The registry is the
    // only block here, so the value is 31, or 0x1F.
    EXPECT_EQ(Bytes(atStart.begin() + 27, atStart.begin() + 31), bytes({0x1F, 0, 0, 0}));

    const auto registry = block(2, 0x0002, payload({listRow({31})}));
    struct Case {
        const char* name;
        Bytes session;
        const char* want;
    };
    // In the last case the first block takes 9 header bytes and 2 payload bytes, so it spans 31 to
    // 42. Address 33 falls inside it and not on the start of a block, which the audit reports.
    const Case cases[] = {
        {"two registries", session({registry, registry}), "project registry is not unique"},
        {"a header cut short", bytes({0x5A, 1, 0}), "project root structure is invalid"},
        {"a stale address", session({block(1, 0x0f3d, bytes({1, 2})), block(2, 0x0002, payload({listRow({33})}))}),
         "<final fixup>: the session registry does not audit clean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixup works in place, so it gets a copy, and the case's own session stays available
        // for the comparison after the failure.
        auto s = c.session;
        try {
            PTXFinalFixup::apply(s);
            ADD_FAILURE() << "no error";
        } catch (const VantrelError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.want));
        }
        EXPECT_EQ(s, c.session) << "the header is not written";
    }

    // Only the exact text "1" turns the flag on. A null pointer is accepted too and means off.
    const std::pair<const char*, bool> flags[] = {{"1", true}, {"true", false}, {"01", false}, {" 1", false}, {"", false}};
    for (const auto& [value, on] : flags) EXPECT_EQ(PTXFeatureFlags::pluginInsertsEnabled(value), on) << value;
    EXPECT_FALSE(PTXFeatureFlags::pluginInsertsEnabled(nullptr));
}

}  // namespace

namespace {

using Lanes = std::vector<std::pair<std::uint8_t, std::vector<PTXAutomationPoint>>>;

TEST(PTXLayoutPlan, SendRows) {
    // The points are out of order, and two share position 10. The initial pan is the first of the
    // earliest, 3, yet the pan lane keeps the points in the order given here.
    const std::vector<PTXAutomationPoint> pan = {{50, 7, 0}, {10, 3, 0}, {10, 4, 0}};
    const std::vector<PTXAutomationPoint> right = {{0, 9, 0}};
    const std::vector<PTXAutomationPoint> front = {{0, 11, 0}};
    struct Case {
        const char* name;
        PTXSendSpec send;
        const char* format;
        Lanes lanes;
        std::optional<std::int64_t> initialPan, initialRightPan;
    };
    // The first number of a lane is its code: pan uses 4 on a stereo track and 2 on a mono one,
    // right pan uses 3. Pan alone on a stereo track sets both starting values. On the mono track
    // the right pan gets a lane but no starting value. A front pan replaces both others, so a
    // single lane with code 4 is left.
    const Case cases[] = {
        {"pan only, stereo track", {.bus = "B", .panAutomation = pan}, "stereo", {{4, pan}}, 3, 3},
        {"pan and right pan, mono track", {.bus = "B", .panAutomation = pan, .panRAutomation = right}, "mono",
         {{2, pan}, {3, right}}, 3, std::nullopt},
        {"right pan only, stereo track", {.bus = "B", .panRAutomation = right}, "stereo", {{3, right}}, std::nullopt, 9},
        {"a surround front pan wins over pan and right pan",
         {.bus = "B", .panAutomation = pan, .panRAutomation = right, .surroundPan = PTXSurroundPanSpec{.frontPan = front}},
         "stereo", {{4, front}}, 11, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = PTXLayoutPlans::makeSendRow("b", c.send, c.format);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->slot, 2);
        EXPECT_EQ(row->lanes, c.lanes);
        EXPECT_EQ(row->initialPan, c.initialPan);
        EXPECT_EQ(row->initialRightPan, c.initialRightPan);
        EXPECT_TRUE(row->muteIsStatic);
    }
    EXPECT_FALSE(PTXLayoutPlans::makeSendRow("K", {.bus = "B"}, "mono").has_value());
    EXPECT_FALSE(PTXLayoutPlans::makeSendRow("", {.bus = "B"}, "mono").has_value());

    const auto levels = PTXLayoutPlans::makeSendRow(
        "A", {.bus = "B", .muted = true, .volumeAutomation = std::vector<PTXAutomationPoint>{{200, -30, 0}, {100, -60, 0}}},
        "mono");
    ASSERT_TRUE(levels.has_value());
    // Volume points are sorted, unlike pan points, and the starting volume is the value at the
    // earliest position: -60 at 100.
    EXPECT_EQ(levels->lanes, (Lanes{{0, {{100, -60, 0}, {200, -30, 0}}}}));
    EXPECT_EQ(levels->initialVolume, -60);
    EXPECT_TRUE(levels->initiallyMuted) << "no mute steps: the static mute";

    const auto muted = PTXLayoutPlans::makeSendRow(
        "J", {.bus = "B", .muted = true, .muteAutomation = std::vector<PTXAutomationPoint>{{0, 0, 0}, {100, 1, 0}},
              .surroundPan = PTXSurroundPanSpec{.centerPercent = front, .lfe = front}},
        "stereo");
    ASSERT_TRUE(muted.has_value());
    EXPECT_EQ(muted->slot, 10);
    // The step at position 0 says unmuted and overrides the static mute set on the send.
    EXPECT_FALSE(muted->initiallyMuted);
    EXPECT_FALSE(muted->muteIsStatic);
    EXPECT_TRUE(muted->hasLFEAutomation);
    EXPECT_TRUE(muted->needsFullPanner);
    EXPECT_EQ(muted->lanes.size(), 3u) << "mute steps, LFE, centre";
    // This 11 is the code of the LFE lane. It only happens to equal the value of the point in
    // front.
    EXPECT_EQ(muted->lanes[1].first, 11);
}

}  // namespace

namespace {

TEST(PTXLayoutPlan, InstrumentAutomationInTicks) {
    const std::vector<PTXAutomationPoint> points = {{48000, 5, 1}, {96000, 6, 2}};
    const std::vector<PTXTempoPointSpec> tempo = {{.tick = 0, .bpm = 60}};
    // At 60 bpm one beat lasts a second, and a beat has 960000 ticks. Sample 48000 at 48 kHz is 1
    // s; less the start offset of 0.5 s that gives 480000. Sample 96000 gives 1.5 s and 1440000.
    // The other two fields pass through.
    EXPECT_EQ(PTXLayoutPlans::ticksForInstrument(points, "Instrument", true, 48000, tempo, 0.5),
              (std::vector<PTXAutomationPoint>{{480000, 5, 1}, {1440000, 6, 2}}));
    // Conversion needs both the type "Instrument" and the flag. Otherwise the points come back
    // unchanged, still in samples.
    EXPECT_EQ(PTXLayoutPlans::ticksForInstrument(points, "Instrument", false, 48000, tempo, 0.5), points);
    EXPECT_EQ(PTXLayoutPlans::ticksForInstrument(points, "MIDI", true, 48000, tempo, 0.5), points);
    // A sample rate of 0 cannot turn samples into seconds, so it is reported as a time failure.
    EXPECT_THAT([&] { PTXLayoutPlans::ticksForInstrument(points, "Instrument", true, 0, tempo, 0); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::time)));
}

}  // namespace
