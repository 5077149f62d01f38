// Clip groups: the group table, and group clips expanded into the member clips
// they show. The real sessions' clip-group owners are empty, so the groups are
// built in code from the real owner layout.
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelPTXRead/PTXClipGroupReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXTimelineTestBlocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using namespace PTXTestSessions;
using namespace PTXTimelineTestBlocks;
using ::testing::HasSubstr;
using Placement = PTXReader::ClipGroupPlacement;

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

std::vector<std::string> diagnosticsOf(const PTXReader& reader, std::string_view family) {
    std::vector<std::string> messages;
    for (const auto& d : reader.diagnostics())
        if (d.family == family) messages.push_back(d.message);
    return messages;
}

// Region 0 is the group clip's region; regions 1-4 are member regions of
// lengths 100, 200, 300, 400 whose sources start at 0, 10, 20, 30.
std::vector<PTXRegion> regions() {
    std::vector<PTXRegion> list{{.name = "Group 1", .index = 0, .length = 50000}};
    for (std::int64_t i = 1; i <= 4; ++i) {
        const auto digit = std::to_string(i);
        list.push_back({.name = std::string("M").append(digit), .index = i, .length = 100 * i, .sourceOffset = 10 * (i - 1),
                        .label = std::string("label ").append(digit), .recordOffset = 1000 * i, .sourceFile = "m.wav"});
    }
    return list;
}

struct Clip {
    std::string track;
    std::string region;
    std::int64_t start;
    std::int64_t length;
    std::int64_t channel;
    double gain;
    bool muted;
    friend bool operator==(const Clip&, const Clip&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Clip& c) {
        return out << c.track << " " << c.region << " @" << c.start << " len " << c.length << " ch" << c.channel << " "
                   << c.gain << " dB" << (c.muted ? " muted" : "");
    }
};

std::vector<Clip> clipsOf(const std::vector<PTXClipPlacement>& placements) {
    std::vector<Clip> clips;
    for (const auto& p : placements)
        clips.push_back({p.trackName, p.regionName, p.start, p.length, p.channelIndex, p.gain, p.isMuted});
    return clips;
}

const std::map<std::string, PTXTrack> kTracks{{"Gtr", {.name = "Gtr"}}, {"St", {.name = "St", .format = "stereo"}}};

TEST(PTXReaderClipGroups, TheGroupTable) {
    auto reader = loaded({
        clipGainTable({clipGainRow({{0, -3}}, -3), clipGainRow({{0, 1}}, 1)}),
        clipGroupOwner({
            clipGroup("Group 1",
                      {{.position = 96000, .end = 106000, .memberRow = 0, .innerStart = 48000},
                       {.position = 96000, .end = 99000, .memberRow = 5, .innerStart = 7},       // same position: ignored
                       {.position = 200, .end = 200, .memberRow = 1},                             // empty: not added
                       {.position = 300, .end = 800, .memberRow = 2, .innerStart = 1'000'000'000'500}},  // biased
                      0, 1),
            clipGroup("Group 2", {}, 1),
            clipGroup("Group 3", {{.position = 10, .end = 20}}, 2, 5),  // row 5 of 2
        }),
    });
    const auto groups = PTXClipGroupReader::readClipGroups(reader);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].members, (std::map<std::int64_t, Placement>{{96000, {48000, 10000, 0}}, {300, {500, 500, 2}}}));
    ASSERT_TRUE(groups[0].clipGain);
    EXPECT_EQ(groups[0].clipGain->gain, 1.0);
    EXPECT_TRUE(groups[1].members.empty());
    EXPECT_FALSE(groups[1].clipGain);
    EXPECT_FALSE(groups[2].clipGain);
    EXPECT_THAT(diagnosticsOf(reader, "clip group"), ::testing::ElementsAre(HasSubstr("names clip-gain row 5 of 2")));

    auto withoutGroups = loaded({timelineOwner({})});
    EXPECT_TRUE(PTXClipGroupReader::readClipGroups(withoutGroups).empty());
}

// A session whose first owner holds `trackRows` and whose second owner holds the member rows.
PTXReader groupSession(const std::vector<Bytes>& trackRows, const std::vector<Bytes>& memberRows,
                              const std::vector<Bytes>& groups, const std::vector<Bytes>& gainRows = {}) {
    std::vector<Bytes> blocks;
    if (!gainRows.empty()) blocks.push_back(clipGainTable(gainRows));
    blocks.push_back(clipGroupOwner(groups));
    blocks.push_back(timelineOwner(trackRows));
    blocks.push_back(wrappedTimelineOwner(memberRows));
    return loaded(blocks);
}

TEST(PTXReaderClipGroups, AGroupClipShowsTheMembersInsideItsSpan) {
    auto reader = groupSession(
        {timelineRow("Gtr", {clipItem({.regionIndex = 0, .position = 96000, .colourLow = 3, .colourHigh = 0, .grouped = true}),
                             clipItem({.regionIndex = 4, .position = 500000})})},
        {timelineRow("inner", {clipItem({.regionIndex = 1, .position = 40000}), clipItem({.regionIndex = 2, .position = 48000}),
                               clipItem({.regionIndex = 3, .position = 57999, .muted = true}),
                               clipItem({.regionIndex = 4, .position = 58000})})},
        {clipGroup("Group 1", {{.position = 96000, .end = 106000, .memberRow = 0, .innerStart = 48000}}, 0, 0)},
        {clipGainRow({{0, -3}}, -3), clipGainRow({{0, 1.5}}, 1.5)});
    // Region 2 (record offset 2000) has clip-gain row 1.
    const auto placements = PTXTimelineReader::readClipPlacements(reader, kTracks, regions(), std::map<std::int64_t, std::int64_t>{{2000, 1}});
    const std::vector<Clip> want = {
        {"Gtr", "M2", 96000, 200, 0, -1.5, false},  // group -3 dB + member 1.5 dB
        {"Gtr", "M3", 105999, 300, 0, -3, true},
        {"Gtr", "M4", 500000, 400, 0, 0, false},  // the plain clip after the group
    };
    EXPECT_EQ(clipsOf(placements), want);
    ASSERT_EQ(placements.size(), 3u);
    EXPECT_EQ(placements[0].colour, QRBColorMap::rgbForPTXPaletteIndex(3, 0));
    EXPECT_TRUE(placements[0].hasColourBytes);
    EXPECT_EQ(placements[0].regionLabel, "label 2");
    EXPECT_EQ(placements[0].sourceFile, "m.wav");
    EXPECT_FALSE(placements[0].regionStartOffset);
    EXPECT_FALSE(placements[0].extraPoints);
    EXPECT_EQ(placements[1].ordinal, 1);
    EXPECT_EQ(placements[2].ordinal, 2);
    EXPECT_TRUE(diagnosticsOf(reader, "clip group").empty());
}

TEST(PTXReaderClipGroups, GroupClipsWithoutASpanOrAGroup) {
    const std::vector<Bytes> memberRows = {
        timelineRow("inner 0", {clipItem({.regionIndex = 1, .position = 0})}),
        timelineRow("inner 1", {clipItem({.regionIndex = 2, .position = 10})}),
        timelineRow("inner 2", {clipItem({.regionIndex = 3, .position = 20})}),
        timelineRow("inner 3", {clipItem({.regionIndex = 4, .position = 30})}),
    };
    const auto group1 = clipGroup("Group 1", {{.position = 96000, .end = 106000}}, 0);

    // Group 0 has no span at 5000: nothing is placed, and the diagnostic says so.
    auto noSpan = groupSession({timelineRow("Gtr", {clipItem({.regionIndex = 0, .position = 5000, .grouped = true})})},
                               memberRows, {group1});
    EXPECT_TRUE(PTXTimelineReader::readClipPlacements(noSpan, kTracks, regions()).empty());
    EXPECT_THAT(diagnosticsOf(noSpan, "clip group"), ::testing::ElementsAre(HasSubstr("has no span at position 5000")));

    // Region indexes past the group table: the member row follows from the
    // count of grouped records on the channel (rows 1 and 3 on channel 1 of
    // two), and the whole row is shown from the group clip's position.
    auto counted = groupSession(
        {timelineRow("St", {}),
         timelineRow("St", {clipItem({.regionIndex = 2, .position = 1000, .grouped = true}),
                            clipItem({.regionIndex = 3, .position = 2000, .grouped = true}),
                            clipItem({.regionIndex = 4, .position = 3000, .grouped = true})})},
        memberRows, {group1});
    const std::vector<Clip> want = {
        {"St", "M2", 1010, 200, 1, 0, false},
        {"St", "M4", 2030, 400, 1, 0, false},
        {"St", "M4", 3000, 400, 1, 0, false},  // member row 5 does not exist: the group clip itself
    };
    EXPECT_EQ(clipsOf(PTXTimelineReader::readClipPlacements(counted, kTracks, regions())), want);
}

TEST(PTXReaderClipGroups, MemberAndGroupEnvelopesCombine) {
    const auto member = timelineRow("inner", {clipItem({.regionIndex = 1, .position = 0})});
    const auto groupClip = timelineRow("Gtr", {clipItem({.regionIndex = 0, .position = 48000, .grouped = true})});
    // Read as points (0, -6) and (100, 0): each point holds the next one's stored gain.
    const auto memberEnvelope = clipGainRow({{0, 0}, {100, -6}}, 0);

    // A member envelope and no group gain: the member's own points, in its source.
    auto alone = groupSession({groupClip}, {member}, {clipGroup("Group 1", {{.position = 48000, .end = 48100}}, 0)},
                              {memberEnvelope});
    auto placements = PTXTimelineReader::readClipPlacements(alone, kTracks, regions(), std::map<std::int64_t, std::int64_t>{{1000, 0}});
    ASSERT_EQ(placements.size(), 1u);
    ASSERT_TRUE(placements[0].extraPoints);
    EXPECT_EQ(*placements[0].extraPoints, (std::vector<std::pair<std::int64_t, double>>{{0, -6}, {100, 0}}));
    EXPECT_EQ(placements[0].gain, 0);

    // A group envelope over a flat member: the group's points inside the member
    // move into the member's source, and the member's level is added.
    auto both = groupSession({groupClip}, {member}, {clipGroup("Group 1", {{.position = 48000, .end = 48100}}, 0, 1)},
                             {clipGainRow({{0, 2}}, 2), clipGainRow({{0, 0}, {50, -10}, {200, -20}}, -30)});
    placements = PTXTimelineReader::readClipPlacements(both, kTracks, regions(), std::map<std::int64_t, std::int64_t>{{1000, 0}});
    ASSERT_EQ(placements.size(), 1u);
    ASSERT_TRUE(placements[0].extraPoints);
    // Group points (0, -10), (50, -20), (200, -30): at member positions 0, 50
    // and 100 the group gives -10, -20 and -23.33...; the member adds 2.
    const auto& points = *placements[0].extraPoints;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (std::pair<std::int64_t, double>{0, -8}));
    EXPECT_EQ(points[1], (std::pair<std::int64_t, double>{50, -18}));
    EXPECT_EQ(points[2].first, 100);
    EXPECT_DOUBLE_EQ(points[2].second, -20 - 10.0 * 50 / 150 + 2);
    EXPECT_DOUBLE_EQ(placements[0].gain, points[2].second);
}

TEST(PTXReaderClipGroups, GroupsOnTickRows) {
    // At 120 bpm and 48 kHz a quarter note (960,000 ticks) is 24,000 samples.
    auto reader = groupSession(
        {timelineRow("Gtr", {clipItem({.regionIndex = 0, .position = 960000, .grouped = true})}, true)},
        {timelineRow("inner", {clipItem({.regionIndex = 1, .position = 100}), clipItem({.regionIndex = 2, .position = 400})})},
        {clipGroup("Group 1", {{.position = 24000, .end = 24300, .innerStart = 100}}, 0)});
    const auto placements = PTXTimelineReader::readClipPlacements(reader, kTracks, regions());
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].regionName, "M1");
    EXPECT_EQ(placements[0].start, 24000);
    EXPECT_EQ(placements[0].startTicks, 960000);
}

// Every session's clip groups read without a finding; the sessions known to hold none
// (every one of the corpus today) give none: nothing else of a session is taken for one.
TEST(PTXRealTimeline, ClipGroupsReadWithoutAFindingAndNoneWhereASessionHoldsNone) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::set<std::string> kWithoutClipGroups = {
        "Musc156__Pro Tools 3 (Student Version).ptx", "Musc156__Project one.bak.000.ptx", "Musc156__Project one.ptx",
        "Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Musc156__Untitled.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
        "escuela__Antonio Mexia.ptx", "escuela__Untitled.ptx", "escuela__asas.ptx", "escuela__hvgh.ptx",
        "AzaliaPe-escuela__Untitled.bak.000.ptx", "AzaliaPe-escuela__asas.bak.000.ptx", "AzaliaPe-escuela__sss.ptx",
        "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx",
        "Prisoner6278-Audio-edit-1__GAM 250 Final Project.bak.042.ptx", "Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx",
        "abplayzGH-music__Stayin' Alive.bak.000.ptx", "abplayzGH-music__Stayin' Alive.ptx",
        "evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", "nahsra58-Musc156__Project one.bak.001.ptx",
        "nahsra58-Musc156__Student copy of SinkDown.Midi Assn 1.bak.001.ptx",
        "nahsra58-Musc156__Vocal Comping Session.Edited@45cc057.ptx", "reip-project-Microphone-Array__Reip Test.bak.000.ptx",
        "reip-project-Microphone-Array__Reip Test.ptx"};
    for (const auto& path : SharedFixtures::corpusFiles("ptx", ".ptx")) {
        SCOPED_TRACE(path.filename().string());
        PTXReader reader(path);
        reader.load();
        const auto groups = PTXClipGroupReader::readClipGroups(reader);
        if (kWithoutClipGroups.contains(path.filename().string())) {
            EXPECT_TRUE(groups.empty());
        }
        (void)PTXTimelineReader::readClipPlacements(reader, PTXGenerationReader::readCountedRegistryTracks(reader), PTXRegionReader::readPlaylistRegionLists(reader));
        EXPECT_TRUE(diagnosticsOf(reader, "clip group").empty());
    }
}

}  // namespace
