/*
 * Pins down how a QRB document becomes the PTX records that the session writer reads, and which
 * losses come back as findings. Most tests fill a QRBSession by hand, pass it through
 * projectPTXSessionSpec or projectPTXSession, and compare the resulting spec. projectPTXSession
 * also returns findings and takes a switch that lets plug-in inserts through. Some steps are
 * called directly as well: the folding of path buses, single tracks, sends and mute lanes, and the
 * cutting to the timeline limit. Finding ids, their order and parts of their message texts are
 * checked literally, so rewording or reordering a finding breaks tests here.
 */
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"

#include "VantrelPTXTargetProjection/PTXSendProjection.h"
#include "VantrelPTXTargetProjection/PTXTimelineLimit.h"
#include "VantrelPTXTargetProjection/PTXTrackProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each clip names the same source file, so tests tell clips apart by start and end, in samples.
// The length is end minus start: clip(20, 20) has none and clip(5, 4) a negative one, and both are
// used on purpose below.
QRBNestedClip clip(std::int64_t start, std::int64_t end) {
    return QRBNestedClip{.sourceFile = "f", .start = start, .end = end};
}

// Keeps the order of the spec, so a comparison with ElementsAre also fixes where generated tracks,
// such as overlap lanes, are put among the others.
std::vector<std::string> trackNames(const PTXSessionSpec& spec) {
    std::vector<std::string> out;
    for (const auto& t : spec.tracks) out.push_back(t.name);
    return out;
}

// Keeps the order in which the findings were made and leaves repeats in, so a list comparison also
// catches a finding reported twice.
std::vector<std::string> ids(const std::vector<QRBTargetDiagnostic>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.id);
    return out;
}

TEST(PTXSessionProjectionTest, AnEmptyDocumentGivesTheSpecDefaults) {
    const PTXSessionSpec spec = projectPTXSessionSpec(QRBSession{});
    EXPECT_EQ(spec.frameRate, "24");
    EXPECT_EQ(spec.sessionLength, "24:00:00:00");
    EXPECT_EQ(spec.panDepth, -3.0);
    EXPECT_EQ(spec.bitDepth, 24);
    // An empty document still yields one default tempo point, and the same goes for the meter
    // below: the maps are expected to hold one entry, not to be empty.
    EXPECT_EQ(spec.tempoMap, std::vector<PTXTempoPointSpec>{PTXTempoPointSpec{}});
    EXPECT_EQ(spec.meterMap, std::vector<PTXMeterPointSpec>{PTXMeterPointSpec{}});
    EXPECT_TRUE(spec.showComments);
    EXPECT_TRUE(spec.tracks.empty());

    const PTXTrackSpec track = projectPTXTrackSpec(QRBTrack{.name = "A"}, std::nullopt);
    EXPECT_EQ(track.type, "audio");
    EXPECT_EQ(track.format, "mono");
    EXPECT_EQ(track.output, "CR") << "an audio track without an output plays to the Control Room";
    EXPECT_TRUE(track.active);
    EXPECT_TRUE(track.folderOpen);
    EXPECT_FALSE(track.volumeAutomation);
    EXPECT_EQ(track.notes, "");
    // A send given nothing but its bus must equal a default writer send on that bus, so the
    // defaults of QRBSend and PTXSendSpec have to stay in step.
    EXPECT_EQ(PTXSendSpec{.bus = "B"}, projectPTXSendSpec(QRBSend{.bus = "B"}));
}

// The rate of the document decides both the name of the frame rate and the count of frames in the
// session start, while length and pan depth are brought to values the spec can hold.
TEST(PTXSessionProjectionTest, SessionSettingsFollowTheFrameRate) {
    QRBSession session;
    session.frameRate = QRBFrameRate{.num = 30000, .den = 1001, .drop = true};
    session.startTcSeconds = 3600;
    // 90'000 seconds are 25 hours, one more than the 24 hours expected below, so this shows the
    // length being capped and not wrapped round to one hour.
    session.lengthSeconds = 90'000;
    session.panLaw = QRBSessionPanLaw::depthOf(-4.4);
    const PTXSessionSpec spec = projectPTXSessionSpec(session);
    EXPECT_EQ(spec.frameRate, "29.97drop");
    // 3600 s times 30 is 108'000: the start is counted at the nominal 30 frames per second. At the
    // true 30000/1001 the hour would give about 107'892.
    EXPECT_EQ(spec.sessionStart, 108'000);
    EXPECT_EQ(spec.sessionLength, "24:00:00:00");
    // The depth of -4.4 asked for above arrives as -4.5, so the value is snapped to a step and not
    // passed on as it stands.
    EXPECT_EQ(spec.panDepth, -4.5);
}

// Each case gives a list of buses and expects which of them stay ordinary buses, which format the
// Control Room takes, and whether it is removed. The Control Room's own bus leaves the list,
// because the spec carries it through crFormat.
TEST(PTXSessionProjectionTest, TheControlRoomIsChosenFromTheMonitorBus) {
    struct Case {
        const char* name;
        std::vector<QRBBus> buses;
        std::vector<std::string> wantBuses;
        std::optional<std::string> wantCR;
        bool wantRemove;
    };
    // With exactly one default monitor, a bus named CR in any of the spellings used here gives the
    // format. If the monitor itself is "cr", it wins over a second bus "CR", which then stays an
    // ordinary stereo bus. If the monitor is "Main" beside "Cr", the 7.1 of "Cr" is taken and
    // "Main" stays. If there is no such bus, the Control Room is to be removed.
    const Case kCases[] = {
        {"two monitors decide nothing",
         {{.name = "A", .format = "stereo", .isDefaultMonitor = true}, {.name = "B", .format = "5.1", .isDefaultMonitor = true}},
         {"A", "B"}, std::nullopt, false},
        {"a monitor named cr", {{.name = "cr", .format = "5.1", .isDefaultMonitor = true}, {.name = "CR", .format = "stereo"}},
         {"CR"}, "5.1", false},
        {"a monitor beside a Cr bus",
         {{.name = "Main", .format = "stereo", .isDefaultMonitor = true}, {.name = "Cr", .format = "7.1"}},
         {"Main"}, "7.1", false},
        {"a monitor without a CR bus", {{.name = "Main", .format = "stereo", .isDefaultMonitor = true}}, {"Main"},
         std::nullopt, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.buses = c.buses;
        // The hint is set in every case so that the test can see when it survives: it does where
        // two monitors leave the choice open, and is replaced or cleared once a single monitor
        // decides.
        session.ptHints.crFormat = "hint";
        const PTXSessionSpec spec = projectPTXSessionSpec(session);
        std::vector<std::string> buses;
        for (const auto& b : spec.buses) buses.push_back(b.name);
        EXPECT_EQ(buses, c.wantBuses);
        // The first case expects the hint, although its wantCR is empty. The name is wrapped in
        // std::string so that the text is compared and not two pointers.
        EXPECT_EQ(spec.crFormat, c.name == std::string("two monitors decide nothing") ? std::optional<std::string>("hint") : c.wantCR);
        EXPECT_EQ(spec.removeControlRoom, c.wantRemove);
    }
}

// Covers three ways in which the tracks of the spec differ from those of the document: an overlap
// adds a track, a VCA adds none, and a sampler changes its type.
TEST(PTXSessionProjectionTest, TracksAreProjectedWithLanesWithoutVCAs) {
    QRBSession session;
    QRBTrack vca{.name = "VCA"};
    vca.kind = QRBTrackKind{QRBTrackKind::vca};
    QRBTrack sampler{.name = "Keys"};
    sampler.kind = QRBTrackKind{QRBTrackKind::Sampler};
    // The clips 0 to 100 and 50 to 150 overlap, so they cannot share one row. The second goes to a
    // generated track, "Gtr_Lane02", which must follow directly after "Gtr" and before "Keys".
    session.tracks = {QRBTrack{.name = "Gtr", .clips = {clip(0, 100), clip(50, 150)}}, vca, sampler};
    const PTXSessionProjection projection = projectPTXSession(session, false);
    EXPECT_THAT(trackNames(projection.spec), ElementsAre("Gtr", "Gtr_Lane02", "Keys"));
    EXPECT_EQ(projection.spec.tracks[2].type, "Instrument");
    // One expansion is recorded for the one track that was split. Its laneCount of 2 includes the
    // original track, not just the added lane.
    ASSERT_EQ(projection.spec.trackExpansions.size(), 1U);
    EXPECT_EQ(projection.spec.trackExpansions[0].laneCount, 2);
}

TEST(PTXSessionProjectionTest, InsertsFollowTheirOwnTrackWhenNamesCollide) {
    // The tag makes the slot bodies differ, so a body shows which track it came from. The maker
    // record is the same for both inserts, so that the test can also see it being shared.
    const auto insert = [](std::uint8_t tag) {
        return QRBInsert{.slot = 0, .ptSlotBody = std::vector<std::byte>{std::byte{tag}},
                         .ptMakerRecord = std::vector<std::byte>{std::byte{0xAA}}};
    };
    QRBSession session;
    session.tracks = {QRBTrack{.name = "Gtr", .inserts = {insert(1)}}, QRBTrack{.name = "Gtr", .inserts = {insert(2)}}};
    const PTXSessionSpec spec = projectPTXSession(session, true).spec;
    ASSERT_EQ(spec.tracks.size(), 2U);
    // insertsByTrack is keyed by the name of the written track, so the two tracks called "Gtr"
    // must have been given different names before their inserts are filed. With one shared key,
    // one track would lose its insert or get the other's.
    ASSERT_NE(spec.tracks[0].name, spec.tracks[1].name);
    ASSERT_TRUE(spec.insertsByTrack.contains(spec.tracks[0].name));
    ASSERT_TRUE(spec.insertsByTrack.contains(spec.tracks[1].name));
    EXPECT_EQ(spec.insertsByTrack.at(spec.tracks[0].name).front().body, std::vector<std::byte>{std::byte{1}});
    EXPECT_EQ(spec.insertsByTrack.at(spec.tracks[1].name).front().body, std::vector<std::byte>{std::byte{2}});
    EXPECT_EQ(spec.pluginMakerRecords.size(), 1U) << "one maker record, declared once";
    // The same session with the switch off yields no inserts at all, so it is the second argument
    // and not the data that lets them through.
    EXPECT_TRUE(projectPTXSession(session, false).spec.insertsByTrack.empty());
}

// A session read back lists the paths of a bus (its left and right, a stereo pair
// of a surround bus) as buses under it, holding some of its channels: they become
// the bus's sub-paths at those channels. Paths whose parent or channels are not
// known stay buses of their own.
TEST(PTXSessionProjectionTest, ThePathsOfABusBecomeItsSubPaths) {
    // The slots are the device channels a bus holds. A path is matched to its parent by
    // parentBusId and its slots are then looked up in the parent's list.
    const auto bus = [](std::string name, std::string format, std::optional<std::int64_t> id,
                        std::optional<std::int64_t> parent, std::vector<std::int64_t> slots) {
        return QRBBus{.name = std::move(name), .format = std::move(format), .id = id, .parentBusId = parent,
                      .deviceSlots = std::move(slots)};
    };
    struct Case {
        const char* name;
        std::vector<QRBBus> buses;
        std::vector<std::string> kept;                                     // bus names left, in order
        std::vector<std::pair<std::string, std::vector<std::int64_t>>> subPaths;  // of the first bus
    };
    // A sub-path's channels are positions in the parent's slots, not device channels: slot 11 in
    // {10, 11} is channel 1, and slots 20 and 22 in {20, 21, 22, 23, 24, 25} are channels 0 and 2.
    // One slot the parent lacks, such as 30 in {10, 11}, keeps the path as a bus. Folding goes one
    // level deep: "Deep" hangs under "Mix.L", which is itself folded away, so "Deep" stays in the
    // list.
    const Case kCases[] = {
        {"left and right of a stereo bus",
         {bus("Mix", "stereo", 1, {}, {10, 11}), bus("Mix.L", "mono", 2, 1, {10}), bus("Mix.R", "mono", 3, 1, {11}),
          bus("Verb", "stereo", 4, {}, {12, 13})},
         {"Mix", "Verb"},
         {{"Mix.L", {0}}, {"Mix.R", {1}}}},
        {"a stereo pair of a 5.1 bus, listed before it",
         {bus("Room", "5.1", 7, {}, {20, 21, 22, 23, 24, 25}), bus("Room LR", "stereo", 9, 7, {20, 22})},
         {"Room"},
         {{"Room LR", {0, 2}}}},
        {"a path holding a channel its parent does not",
         {bus("Mix", "stereo", 1, {}, {10, 11}), bus("Odd", "mono", 2, 1, {30})},
         {"Mix", "Odd"},
         {}},
        {"a path without channels", {bus("Mix", "stereo", 1, {}, {10, 11}), bus("Grp", "mono", 2, 1, {})}, {"Mix", "Grp"}, {}},
        {"a path whose parent is not listed", {bus("Mix.L", "mono", 2, 1, {10})}, {"Mix.L"}, {}},
        {"a path of a path",
         {bus("Mix", "stereo", 1, {}, {10, 11}), bus("Mix.L", "mono", 2, 1, {10}), bus("Deep", "mono", 3, 2, {10})},
         {"Mix", "Deep"},
         {{"Mix.L", {0}}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto folded = foldPathBuses(c.buses);
        std::vector<std::string> kept;
        for (const auto& b : folded) kept.push_back(b.name);
        EXPECT_EQ(kept, c.kept);
        std::vector<std::pair<std::string, std::vector<std::int64_t>>> subPaths;
        // Only the first bus left is looked at, so a new case has to put the bus with the expected
        // sub-paths first. It must also leave at least one bus, since front() needs one.
        for (const auto& p : folded.front().subPaths) subPaths.emplace_back(p.name, p.channels);
        EXPECT_EQ(subPaths, c.subPaths);
    }
    // Through the projection: the sub-paths ride on the bus the writer makes.
    QRBSession session;
    // The first case is used again: four buses go in, "Mix" takes its left and right as sub-paths,
    // and "Mix" and "Verb" are left as the two buses of the spec.
    session.buses = kCases[0].buses;
    const PTXSessionSpec spec = projectPTXSessionSpec(session);
    ASSERT_EQ(spec.buses.size(), 2U);
    ASSERT_EQ(spec.buses[0].subPaths.size(), 2U);
    EXPECT_EQ(spec.buses[0].subPaths[1].name, "Mix.R");
}

// A written session has no master fader: the master volume is named, rounded to
// the tenth of a decibel a fader shows, and no track takes it (the folder that
// stands in for the master is the main output, not a track).
TEST(PTXSessionProjectionTest, TheMasterVolumeIsNamedAsNotWritten) {
    // An empty shown means that the volume rounds to zero, for which no finding is expected.
    struct Case {
        double volume;
        std::optional<std::string> shown;
    };
    // Covers the bounds and the rounding: -200 is held at -144.0, -6.04 goes to -6.0, and -6.25
    // goes to -6.3, so a half is rounded away from zero. 0.04 rounds to 0.0 and counts as no
    // master volume. The sign is written for positive values too.
    const Case kCases[] = {{12.0, "+12.0 dB"}, {-200, "-144.0 dB"}, {-6.04, "-6.0 dB"}, {-6.25, "-6.3 dB"}, {0.04, std::nullopt}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.volume);
        QRBSession session;
        session.masterVolumeDb = c.volume;
        QRBTrack folder{.name = "Master", .input = std::string("MASTER Bus")};
        folder.kind = QRBTrackKind{QRBTrackKind::routing_folder};
        session.tracks = {folder, QRBTrack{.name = "Gtr", .output = std::string("MASTER Bus")}};
        const PTXSessionProjection projection = projectPTXSession(session, false);
        EXPECT_THAT(trackNames(projection.spec), ElementsAre("Gtr"));
        // Guards against the master volume being moved onto the one remaining track, where it
        // would look like automation of that track.
        EXPECT_FALSE(projection.spec.tracks[0].volumeAutomation);
        if (!c.shown) {
            // Checks more than the volume: the folder that was left out must not raise a finding
            // of its own either.
            EXPECT_TRUE(projection.findings.empty());
            continue;
        }
        ASSERT_EQ(projection.findings.size(), 1U);
        EXPECT_EQ(projection.findings[0].category, "Master");
        EXPECT_THAT(projection.findings[0].message, HasSubstr("The master volume (" + *c.shown + ") is not written"));
    }
}

// Video clips stand in a list of their own in the document and name their track and playlist. The
// projection has to sort them onto tracks and playlists and turn a start and a duration into a
// start and an end.
TEST(PTXSessionProjectionTest, VideoClipsBuildTheirVideoTracks) {
    QRBSession session;
    QRBTrack video{.name = "Pic", .playlistOrder = std::vector<std::string>{"A", "B"}};
    video.kind = QRBTrackKind{QRBTrackKind::video};
    // The index lies past the two playlists and is held to the last one, "B". So b.mov belongs to
    // the track itself, and a.mov on "A" moves to a further playlist.
    video.activePlaylistIndex = 7;
    session.tracks = {video};
    session.videoClips = {
        {.trackName = "Pic", .sourceFile = "a.mov", .timelineStartSamples = 0, .durationSamples = 10, .playlistName = "A"},
        {.trackName = "Pic", .sourceFile = "b.mov", .timelineStartSamples = 48000, .durationSamples = 96000, .playlistName = "B"},
        {.trackName = "Pic", .sourceFile = "c.mov", .timelineStartSamples = 5, .durationSamples = 1},
        {.trackName = "", .sourceFile = "d.mov", .durationSamples = 4},
    };
    const PTXSessionSpec spec = projectPTXSessionSpec(session);
    EXPECT_THAT(trackNames(spec), ElementsAre("Pic", "Video"));
    ASSERT_EQ(spec.tracks[0].clips.size(), 2U);
    // Clips of the active playlist and clips without a playlist name share the track, in document
    // order: b.mov at 48'000 stays ahead of c.mov at 5, so nothing sorts them by time.
    EXPECT_EQ(spec.tracks[0].clips[0].sourceFile, "b.mov");
    // The start of 48'000 plus the duration of 96'000 gives the end of 144'000.
    EXPECT_EQ(spec.tracks[0].clips[0].end, 144'000);
    EXPECT_EQ(spec.tracks[0].clips[1].sourceFile, "c.mov");
    ASSERT_EQ(spec.tracks[0].playlists.size(), 1U);
    EXPECT_EQ(spec.tracks[0].playlists[0].name, "A");
    // The one clip not placed on "Pic" gets a track made for it, "Video", which comes after the
    // tracks of the document.
    EXPECT_EQ(spec.tracks[1].clips.size(), 1U);
}

TEST(PTXSessionProjectionTest, TheTimelineEndsWhereThirtyTwoBitPositionsEnd) {
    struct Case {
        std::int64_t rate;
        std::int64_t want;
    };
    // The limit is the smaller of 24 hours and the largest unsigned 32-bit number. At 48 kHz, 24
    // hours are 4'147'200'000 samples and still fit. At 96 kHz they would be 8'294'400'000, so
    // 4'294'967'295 applies. A rate of 0 is treated like a rate of 1 and gives 86'400, so the
    // limit does not fall to zero.
    const Case kCases[] = {{48'000, 86'400LL * 48'000}, {96'000, 4'294'967'295LL}, {0, 86'400}, {1, 86'400}};
    for (const Case& c : kCases)
        EXPECT_EQ(PTXTimelineLimit::sampleLimit(c.rate), c.want) << c.rate;

    const std::int64_t limit = PTXTimelineLimit::sampleLimit(48'000);
    std::int64_t dropped = 0;
    // The clip runs past the limit by 800'000 samples, so it is shortened to the 200'000 that lie
    // before it.
    PTXClipSpec cut{.start = limit - 200'000, .end = limit + 800'000};
    // Of the three fades only the first is expected to stay. The second, at 300'000, is longer
    // than the 200'000 samples that are left, and the fade-out belonged to the end that was cut
    // away.
    cut.fades = {{.type = {PTXFadeType::in}, .length = 100'000}, {.type = {PTXFadeType::in}, .length = 300'000},
                 {.type = {PTXFadeType::out}, .length = 10}};
    // Three clips go and are counted in dropped: one starting exactly at the limit, one without
    // length and one starting at -1. The clip ending exactly at the limit stays, so an end may
    // equal the limit but a start may not. The shortened clip is not counted as dropped.
    const auto kept = PTXTimelineLimit::limitClipsToTimeline(
        {PTXClipSpec{.start = limit - 1, .end = limit}, PTXClipSpec{.start = limit, .end = limit + 1},
         PTXClipSpec{.start = 5, .end = 5}, PTXClipSpec{.start = -1, .end = 5}, cut},
        limit, dropped);
    EXPECT_EQ(dropped, 3);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[1].end, limit);
    ASSERT_EQ(kept[1].fades.size(), 1U);
    EXPECT_EQ(kept[1].fades[0].length, 100'000);

    // Unlike the start of a clip, an automation point may sit exactly on the limit; only the one a
    // sample later goes. A lane that was absent stays absent and does not become an empty one.
    const PTXAutomationLane lane = std::vector<PTXAutomationPoint>{{.position = limit}, {.position = limit + 1}};
    EXPECT_EQ(PTXTimelineLimit::limitAutomationToTimeline(lane, limit)->size(), 1U);
    EXPECT_FALSE(PTXTimelineLimit::limitAutomationToTimeline(std::nullopt, limit));
}

// A MIDI clip by ticks that starts before tick 0 (Pro Tools 3 saved one at -20
// ticks, 0 in samples) was left out whole as lying beyond the timeline, with every
// note on it; it keeps its part from tick 0 on.
TEST(PTXSessionProjectionTest, AMIDIClipStartingBeforeTheTimelineKeepsWhatLiesOnIt) {
    // An empty kept means that the whole clip goes and is counted once. Otherwise the result must
    // equal kept in every compared field and nothing may be counted.
    struct Case {
        const char* name;
        PTXMIDIClipSpec clip;
        bool tickBased;
        std::optional<PTXMIDIClipSpec> kept;
    };
    // Cutting 20 ticks moves three values together: the position goes from -20 to 0, the length
    // from 26'880'000 to 26'879'980, and the offset into the source from 5 to 25. Without the last
    // step the notes would sound 20 ticks late. The sample values stay as they are, since the clip
    // already starts at sample 0.
    const PTXMIDIClipSpec early{.sourceID = "s", .positionTick = -20, .lengthTick = 26'880'000, .sourceOffsetTick = 5,
                            .positionSamples = 0, .lengthSamples = 671'999};
    PTXMIDIClipSpec earlyCut = early;
    earlyCut.positionTick = 0;
    earlyCut.lengthTick = 26'879'980;
    earlyCut.sourceOffsetTick = 25;
    // Without sample values the ticks are all there is to go by, so this clip is cut by ticks
    // although its case says it is not tick-based.
    PTXMIDIClipSpec noSamples = early;
    noSamples.positionSamples.reset();
    noSamples.lengthSamples.reset();
    PTXMIDIClipSpec noSamplesCut = earlyCut;
    noSamplesCut.positionSamples.reset();
    noSamplesCut.lengthSamples.reset();
    // Here the clip starts before zero in both units, so both sets are cut, each by its own
    // amount: 960'000 ticks and 24'000 samples. The sample length goes from 48'000 to 24'000 and
    // the sample offset from 100 to 24'100.
    PTXMIDIClipSpec earlyInSamples = early;
    earlyInSamples.positionTick = -960'000;
    earlyInSamples.positionSamples = -24'000;
    earlyInSamples.lengthSamples = 48'000;
    earlyInSamples.sourceOffsetSamples = 100;
    PTXMIDIClipSpec earlyInSamplesCut = earlyInSamples;
    earlyInSamplesCut.positionTick = 0;
    earlyInSamplesCut.lengthTick = 26'880'000 - 960'000;
    earlyInSamplesCut.sourceOffsetTick = 960'005;
    earlyInSamplesCut.positionSamples = 0;
    earlyInSamplesCut.lengthSamples = 24'000;
    earlyInSamplesCut.sourceOffsetSamples = 24'100;
    // From -20 with a length of 20 the clip ends at tick 0, so cutting would leave no length. It
    // is dropped and not kept as an empty clip.
    PTXMIDIClipSpec wholeBefore = early;
    wholeBefore.lengthTick = 20;
    // The same clip as the one cut above, but sample-based: its start of -24'000 samples then
    // decides, and it is dropped whole. Only tickBased differs between the two cases.
    PTXMIDIClipSpec sampleBasedBefore = earlyInSamples;
    const Case cases[] = {
        {"tick-based, 20 ticks before", early, true, earlyCut},
        {"no sample values, 20 ticks before", noSamples, false, noSamplesCut},
        {"tick-based, a quarter note before", earlyInSamples, true, earlyInSamplesCut},
        {"tick-based, ending at tick 0", wholeBefore, true, std::nullopt},
        {"sample-based, before the start in samples", sampleBasedBefore, false, std::nullopt},
    };
    const std::int64_t limit = PTXTimelineLimit::sampleLimit(48'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t dropped = 0;
        // The third argument is the limit in ticks and the last one in samples. The factor of 40
        // matches the clips above, where 960'000 ticks stand beside 24'000 samples. dropped is
        // counted up by the call, so it starts at 0 in each round.
        const auto kept = PTXTimelineLimit::limitMIDIClipsToTimeline({c.clip}, c.tickBased, limit * 40, dropped, limit);
        if (!c.kept) {
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(dropped, 1);
            continue;
        }
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_EQ(kept.front(), *c.kept);
        EXPECT_EQ(dropped, 0);
    }
}

TEST(PTXSessionProjectionTest, WhatLiesBeyondTheLimitIsReportedNotOnlyPrinted) {
    // Eighteen hours at 96 kHz lie inside 24 hours but beyond the last 32-bit position.
    QRBSession session;
    session.sampleRate = 96'000;
    // This is 6'220'800'000 samples, below the 8'294'400'000 of 24 hours at this rate but above
    // 4'294'967'295. A check against 24 hours alone would let it pass.
    const std::int64_t eighteenHours = 18LL * 3600 * 96'000;
    session.tracks = {QRBTrack{.name = "Late", .clips = {clip(eighteenHours, eighteenHours + 10)}}};
    session.markers = {QRBMarker{.name = "End", .position = eighteenHours}, QRBMarker{.name = "Start", .position = 0}};
    const PTXSessionProjection projection = projectPTXSession(session, false);
    // The track itself stays, without its clip. Of the markers, the one at 0 stays and the one at
    // eighteen hours goes, and clips and markers each get a finding of their own.
    EXPECT_TRUE(projection.spec.tracks[0].clips.empty());
    EXPECT_EQ(projection.spec.markers.size(), 1U);
    EXPECT_THAT(ids(projection.findings), ElementsAre("ptx.timeline-limit", "ptx.markers-beyond-limit"));
    EXPECT_THAT(projection.findings[0].message, HasSubstr("1 clip(s)"));
    // The text gives the limit in hours for the session's own rate: 4'294'967'295 divided by
    // 96'000 and by 3600 is about 12.4.
    EXPECT_THAT(projection.findings[0].message, HasSubstr("12.4-hour"));
}

TEST(PTXSessionProjectionTest, TickPositionsAreFilledOnTickBasedTracksOnly) {
    QRBSession session;
    session.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 120}};
    QRBTrack ticks{.name = "Beat", .isTickBased = true, .clips = {clip(24'000, 48'000)}};
    QRBTrack time{.name = "Time", .clips = {clip(0, 10)}};
    // A tick position left on a time-based clip must be cleared and not passed on, so a value is
    // planted here that would show up below.
    time.clips[0].tickPosition = 5;
    session.tracks = {ticks, time};
    const PTXSessionSpec spec = projectPTXSessionSpec(session);
    // The 24'000 samples are half a second only at 48'000 samples per second. The test sets no
    // rate, so it relies on that being the session's default.
    EXPECT_EQ(spec.tracks[0].clips[0].tickPosition, 960'000) << "half a second at 120 BPM is a quarter note";
    EXPECT_EQ(spec.tracks[1].clips[0].tickPosition, std::nullopt);
}

TEST(PTXSessionProjectionTest, SendsAndPannersTheTrackCannotCarryAreReported) {
    QRBSession session;
    QRBTrack track{.name = "Vox"};
    // Slots 0 to 9 become the letters A to J. Slot 10 has no letter, and the send given without a
    // slot has no place either. "A" and "A2" both ask for slot 0; the later one takes it and the
    // earlier one is dropped.
    track.sends = {QRBSend{.slot = 0, .bus = "A"}, QRBSend{.slot = 9, .bus = "J"}, QRBSend{.slot = 10, .bus = "K"},
                   QRBSend{.bus = "None"}, QRBSend{.slot = 0, .bus = "A2"}};
    track.surroundPan = {QRBSurroundPan{}, QRBSurroundPan{}};
    session.tracks = {track};
    const PTXSessionProjection projection = projectPTXSession(session, false);
    std::vector<std::string> letters;
    for (const auto& [letter, send] : projection.spec.tracks[0].sends) letters.push_back(letter + send.bus);
    EXPECT_THAT(letters, ElementsAre("AA2", "JJ"));
    // The three sends that were lost, to "K", "None" and "A", each get a finding, while the panner
    // finding comes once and ahead of them. Five sends went in, so two written and three reported
    // account for them all.
    EXPECT_THAT(ids(projection.findings), ElementsAre("ptx.surround-panner-dropped.0", "ptx.send-dropped.0",
                                                      "ptx.send-dropped.1", "ptx.send-dropped.2"));
}

TEST(PTXSessionProjectionTest, TrackLanesBecomeWriterLanes) {
    QRBTrack track{.name = "Mix", .format = "stereo"};
    // Volumes become whole tenths of a decibel between -1440 and 120: -200 and 20 are held at the
    // ends. Minus infinity and a value that is not a number both become the lowest level. 0.05 and
    // -0.05 give 1 and -1, so a half is rounded away from zero here as well.
    track.volume = std::vector<QRBBreakpoint>{{.value = -200}, {.value = 20}, {.value = -std::numeric_limits<double>::infinity()},
                                              {.value = std::nan("")}, {.value = 0.05}, {.value = -0.05}};
    // As a balance, a pan value moves one side and leaves the other at its outer end. 0 gives left
    // -100 and right 100; 50 brings the left to 0 and leaves the right at 100; -50 leaves the left
    // and brings the right to 0.
    track.panBalance = true;
    track.pan = std::vector<QRBIntegerPoint>{{.value = 0}, {.value = 50}, {.value = -50}};
    track.mute = std::vector<QRBSwitchPoint>{{.on = true}, {.on = false}};
    const PTXTrackSpec spec = projectPTXTrackSpec(track, std::nullopt);
    std::vector<std::int64_t> volume, left, right, mute;
    for (const auto& p : *spec.volumeAutomation) volume.push_back(p.value);
    for (const auto& p : *spec.panAutomation) left.push_back(p.value);
    for (const auto& p : *spec.panRAutomation) right.push_back(p.value);
    for (const auto& p : *spec.muteAutomation) mute.push_back(p.value);
    EXPECT_THAT(volume, ElementsAre(-1440, 120, -1440, -1440, 1, -1));
    EXPECT_THAT(left, ElementsAre(-100, 0, -100));
    EXPECT_THAT(right, ElementsAre(100, 100, 0));
    EXPECT_THAT(mute, ElementsAre(0, 1));

    // A lane that never mutes yields no lane. The values depend on the case: on the stereo track
    // above, on and off give 0 and 1, while a lone on point for the default kind gives 1, as does
    // the on point that opens a MIDI lane. The three expectations have to be kept apart when this
    // mapping is changed.
    EXPECT_FALSE(projectPTXMuteAutomation({{.on = false}}, QRBTrackKind{}));
    EXPECT_EQ(projectPTXMuteAutomation({{.on = true}}, QRBTrackKind{})->front().value, 1);
    EXPECT_EQ(projectPTXMuteAutomation({{.on = true}, {.on = false}}, QRBTrackKind{QRBTrackKind::MIDI})->front().value, 1);
}

// An audio track's further playlists keep their clips (the session writer places
// them on the playlists' own rows); a MIDI track's audio takes have no audio
// playlist to go to and are left out by name; sync points before a clip's start
// (Cubase takes) are left out and counted, on every playlist.
TEST(PTXSessionProjectionTest, FurtherPlaylistsKeepTheirClipsAndWhatCannotBeWrittenIsLeftOutByName) {
    // The first name is the active playlist, so only the clip without a playlist name belongs to
    // the track. The others go by name: one to "Take 2", two to "Take 3" and none to "Empty",
    // which is still expected in the spec.
    QRBTrack vox{.name = "Vox", .playlistOrder = std::vector<std::string>{"Vox", "Take 2", "Take 3", "Empty"}};
    vox.activePlaylistIndex = 0;
    vox.clips = {clip(0, 10), clip(20, 30), clip(40, 50), clip(60, 70)};
    vox.clips[0].syncOffsetSamples = -5;
    vox.clips[1].playlistName = "Take 2";
    vox.clips[2].playlistName = "Take 3";
    vox.clips[3].playlistName = "Take 3";
    // This second negative sync point lies on a further playlist. Together with the -5 on the
    // active one it makes the count of 2 in the single finding for "Vox".
    vox.clips[3].syncOffsetSamples = -2;
    QRBTrack bass{.name = "Bass", .clips = {clip(0, 10), clip(20, 30)}};
    // The offset of 4 lies after the clip's start and has to arrive unchanged. The -0.6 below lies
    // before the start by less than a sample and is still left out and counted.
    bass.clips[0].syncOffsetSamples = 4;
    bass.clips[1].exactSyncOffsetSamples = -0.6;
    QRBTrack keys{.name = "Keys"};
    keys.kind = QRBTrackKind{QRBTrackKind::MIDI};
    keys.playlists = {QRBPlaylist{.name = "Keys audio", .clips = {clip(0, 10), clip(20, 30)}}, QRBPlaylist{.name = "Keys empty"}};
    QRBSession session;
    session.tracks = {vox, bass, keys};
    const PTXSessionProjection projection = projectPTXSession(session, false);

    ASSERT_EQ(projection.spec.tracks.size(), 3U);
    const auto& written = projection.spec.tracks[0];
    ASSERT_EQ(written.clips.size(), 1U);
    EXPECT_FALSE(written.clips[0].syncOffset);
    std::vector<std::pair<std::string, std::size_t>> playlists;
    for (const auto& playlist : written.playlists) playlists.emplace_back(playlist.name, playlist.clips.size());
    EXPECT_THAT(playlists, ElementsAre(std::pair<std::string, std::size_t>{"Take 2", 1}, std::pair<std::string, std::size_t>{"Take 3", 2},
                                       std::pair<std::string, std::size_t>{"Empty", 0}));
    EXPECT_EQ(written.playlists[1].clips[0].start, 40);
    EXPECT_FALSE(written.playlists[1].clips[1].syncOffset) << "a further playlist's clip loses its sync point too";
    // The MIDI track keeps its empty playlist; the one with audio clips is named.
    const auto& midi = projection.spec.tracks[2];
    ASSERT_EQ(midi.playlists.size(), 1U);
    EXPECT_EQ(midi.playlists[0].name, "Keys empty");
    EXPECT_EQ(projection.spec.tracks[1].clips[0].syncOffset, 4);
    EXPECT_FALSE(projection.spec.tracks[1].clips[1].syncOffset);
    std::vector<std::string> mine;
    // Other findings may be present too, so only these two kinds are compared. Each kind numbers
    // its own from 0, and the playlists are reported ahead of the sync points.
    for (const auto& f : projection.findings)
        if (f.id.starts_with("ptx.playlist-clips-not-written.") || f.id.starts_with("ptx.sync-point-before-clip."))
            mine.push_back(f.id);
    EXPECT_THAT(mine, ElementsAre("ptx.playlist-clips-not-written.0", "ptx.sync-point-before-clip.0", "ptx.sync-point-before-clip.1"));
    // Looks a finding up by its id and returns a copy. The id has to exist, because the result of
    // the search is dereferenced without a test for the end.
    const auto finding = [&](const std::string& id) {
        return *std::find_if(projection.findings.begin(), projection.findings.end(), [&](const auto& f) { return f.id == id; });
    };
    EXPECT_THAT(finding("ptx.playlist-clips-not-written.0").message, HasSubstr("'Keys audio' (2 clips) are not written"));
    EXPECT_EQ(finding("ptx.playlist-clips-not-written.0").trackName, "Keys");
    EXPECT_THAT(finding("ptx.sync-point-before-clip.0").message, HasSubstr("Track 'Vox': 2 clip(s) have their sync point before"));
    EXPECT_THAT(finding("ptx.sync-point-before-clip.1").message, HasSubstr("Track 'Bass': 1 clip(s) have their sync point before"));
    // A track whose further playlists hold no clip keeps them as they are, names and all.
    QRBTrack lanes{.name = "Lanes", .playlistOrder = std::vector<std::string>{"Lanes", "Lanes.1", "Lanes.2"}};
    lanes.activePlaylistIndex = 0;
    QRBSession empty;
    empty.tracks = {lanes};
    const PTXSessionProjection kept = projectPTXSession(empty, false);
    std::vector<std::string> names;
    for (const auto& playlist : kept.spec.tracks[0].playlists) names.push_back(playlist.name);
    EXPECT_THAT(names, ElementsAre("Lanes.1", "Lanes.2"));
}

// A clip without length in samples (a REAPER item of ten microseconds at 44.1 kHz)
// has no region to be and is left out; each track's, on any playlist, are counted
// by item: the takes of one item (at one place on the track and its playlists) as
// one clip, two items of one playlist within a sample of each other as two.
TEST(PTXSessionProjectionTest, ClipsWithoutLengthAreNamedPerTrack) {
    QRBTrack vox{.name = "Vox", .playlistOrder = std::vector<std::string>{"Vox", "Take 2"}};
    vox.activePlaylistIndex = 0;
    // The clips at 20 and 30 have no length and stand at different places, so they count as two
    // items although one is on "Take 2". No item has a second take here, so the message has no
    // part about takes.
    vox.clips = {clip(0, 10), clip(20, 20), clip(30, 30), clip(40, 50)};
    vox.clips[2].playlistName = "Take 2";
    vox.clips[3].playlistName = "Take 2";
    QRBTrack bass{.name = "Bass", .clips = {clip(0, 10)}};
    // The end lies before the start, and such a clip is handled like one of zero length. "Bass"
    // above has no such clip and must not appear in the findings.
    QRBTrack keys{.name = "Keys", .clips = {clip(5, 4)}};
    // Two items of two takes each: the second take of each on the playlist "Take 1".
    QRBTrack gtr{.name = "Gtr", .clips = {clip(70, 70), clip(90, 90)}};
    gtr.playlists = {QRBPlaylist{.name = "Take 1", .clips = {clip(70, 70), clip(90, 90)}}};
    // Two items at one place, three takes beside them on two playlists.
    QRBTrack jasper{.name = "Jasper", .clips = {clip(80, 80), clip(80, 80)}};
    jasper.playlists = {QRBPlaylist{.name = "Take 1", .clips = {clip(80, 80)}},
                        QRBPlaylist{.name = "Take 2", .clips = {clip(80, 80), clip(80, 80)}}};
    QRBSession session;
    session.tracks = {vox, bass, keys, gtr, jasper};
    const PTXSessionProjection projection = projectPTXSession(session, false);
    std::vector<std::pair<std::string, std::string>> named;
    // The findings come in the order of the tracks, one for each track concerned, and carry the
    // track's name as well as the text.
    for (const auto& f : projection.findings)
        if (f.id.starts_with("ptx.clip-without-length.")) named.emplace_back(f.trackName.value_or(""), f.message);
    EXPECT_THAT(named, ElementsAre(std::pair<std::string, std::string>{"Vox", "Track 'Vox': 2 clip(s) shorter than one sample at the "
                                                                                 "session's rate are not written."},
                                   std::pair<std::string, std::string>{"Keys", "Track 'Keys': 1 clip(s) shorter than one sample at "
                                                                                  "the session's rate are not written."},
                                   std::pair<std::string, std::string>{"Gtr", "Track 'Gtr': 2 clip(s) shorter than one sample at "
                                                                                 "the session's rate are not written (with 2 take(s) "
                                                                                 "of them on further playlists)."},
                                   std::pair<std::string, std::string>{"Jasper", "Track 'Jasper': 2 clip(s) shorter than one sample "
                                                                                    "at the session's rate are not written (with 3 "
                                                                                    "take(s) of them on further playlists)."}));
    ASSERT_EQ(projection.spec.tracks[0].clips.size(), 1U);
    ASSERT_EQ(projection.spec.tracks[0].playlists.size(), 1U);
    EXPECT_EQ(projection.spec.tracks[0].playlists[0].clips.size(), 1U);
    EXPECT_TRUE(projection.spec.tracks[2].clips.empty());
}

TEST(PTXSessionProjectionTest, TheActivePlaylistIsClampedAndItsClipsStayOnTheTrack) {
    QRBTrack track{.name = "Vox", .playlistOrder = std::vector<std::string>{"Vox", "Vox.1", "Vox.2"}};
    // The index 7 is held to 2, the last of the three playlists, and -3 further down to 0. Name
    // and index in the spec must agree after this, since the clips are sorted by the active name.
    track.activePlaylistIndex = 7;
    track.clips = {clip(0, 10), clip(20, 30), clip(40, 50)};
    track.clips[1].playlistName = "Vox.2";
    track.clips[2].playlistName = "Vox.1";
    const PTXTrackSpec spec = projectPTXTrackSpec(track, std::nullopt);
    EXPECT_EQ(spec.activePlaylistName, "Vox.2");
    EXPECT_EQ(spec.activePlaylistIndex, 2);
    // The clip without a playlist name and the one on "Vox.2" make up the two, in document order.
    // The one on "Vox.1" is not among them.
    ASSERT_EQ(spec.clips.size(), 2U) << "the clips of the active playlist are the track's";
    EXPECT_EQ(spec.clips[1].start, 20);
    track.activePlaylistIndex = -3;
    EXPECT_EQ(projectPTXTrackSpec(track, std::nullopt).activePlaylistName, "Vox");
}

}  // namespace

// Every insert is named in a finding when it is not written: all of them without
// the switch, those without a Pro Tools slot with it; each slot names its records.
TEST(PTXSessionProjectionTest, InsertsNotWrittenAreReported) {
    const std::vector<std::byte> maker{std::byte{0xAA}};
    const std::vector<std::byte> settings{std::byte{0xBB}};
    QRBSession session;
    // "EQ" carries a slot body and "ReaComp" does not, which is what decides between them once the
    // switch is on. Slots count from 0 in the document and from 1 in the messages, so slot 2 is
    // reported as slot 3.
    session.tracks = {QRBTrack{.name = "Gtr",
                               .inserts = {QRBInsert{.slot = 0, .name = "EQ", .ptSlotBody = std::vector<std::byte>{std::byte{1}},
                                                     .ptMakerRecord = maker, .ptSettingsEntry = settings},
                                           QRBInsert{.slot = 2, .name = "ReaComp"}}}};
    session.masterInserts = {QRBInsert{.slot = 1, .name = "Limiter", .ptSlotBody = std::vector<std::byte>{std::byte{2}},
                                       .ptMakerRecord = maker}};
    const auto off = projectPTXSession(session, false);
    EXPECT_TRUE(off.spec.insertsByTrack.empty());
    std::vector<std::string> messages;
    for (const auto& f : off.findings)
        if (f.id.starts_with("ptx.insert-not-written.")) messages.push_back(f.message);
    EXPECT_THAT(messages,
                ElementsAre("The insert 'EQ' in slot 1 of track 'Gtr' is not written: plug-in inserts are written only "
                            "with LX_ENABLE_PLUGIN_INSERTS=1.",
                            "The insert 'ReaComp' in slot 3 of track 'Gtr' is not written: plug-in inserts are written "
                            "only with LX_ENABLE_PLUGIN_INSERTS=1.",
                            "The insert 'Limiter' in slot 2 of the master is not written: plug-in inserts are written "
                            "only with LX_ENABLE_PLUGIN_INSERTS=1."));

    const auto on = projectPTXSession(session, true);
    messages.clear();
    for (const auto& f : on.findings)
        if (f.id.starts_with("ptx.insert-not-written.")) messages.push_back(f.message);
    // "Limiter" gets no finding here, because it has a slot body and is handed on under the key
    // "MASTER".
    EXPECT_THAT(messages, ElementsAre("The insert 'ReaComp' in slot 3 of track 'Gtr' is not written: only inserts read "
                                      "from a Pro Tools session carry a Pro Tools slot."));
    const auto& gtr = on.spec.insertsByTrack.at("Gtr");
    ASSERT_EQ(gtr.size(), 1U);
    // makerRecord and settingsEntry are indices into lists held by the spec, so 0 means the first
    // entry and not that there is none. An insert without settings leaves settingsEntry empty, as
    // the master's shows below.
    EXPECT_EQ(gtr[0].makerRecord, 0);
    EXPECT_EQ(gtr[0].settingsEntry, 0);
    EXPECT_EQ(on.spec.insertsByTrack.at("MASTER")[0].makerRecord, 0) << "the same record, declared once";
    EXPECT_FALSE(on.spec.insertsByTrack.at("MASTER")[0].settingsEntry);
}

// The master's inserts go under "MASTER", where the writer names them as not
// written; a track of that name keeps its own inserts there, and the master's,
// which would land on it, are named as not written here.
TEST(PTXSessionProjectionTest, ATrackNamedMasterKeepsItsOwnInserts) {
    const auto slotBody = [](std::uint8_t tag) { return std::vector<std::byte>{std::byte{tag}}; };
    QRBSession session;
    session.tracks = {QRBTrack{.name = "MASTER", .inserts = {QRBInsert{.slot = 0, .name = "EQ", .ptSlotBody = slotBody(1)}}}};
    session.masterInserts = {QRBInsert{.slot = 1, .name = "Limiter", .ptSlotBody = slotBody(2)}};
    const auto on = projectPTXSession(session, true);
    // One key is left, and it holds the track's own insert. Had the master's been filed there too,
    // its body would have ended up on a track of the document.
    ASSERT_EQ(on.spec.insertsByTrack.size(), 1U);
    const auto& kept = on.spec.insertsByTrack.at("MASTER");
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].body, slotBody(1));
    std::vector<std::string> messages;
    for (const auto& f : on.findings)
        if (f.id.starts_with("ptx.insert-not-written.")) messages.push_back(f.message);
    EXPECT_THAT(messages, ElementsAre("The insert in slot 2 of the master is not written: a session written here has no "
                                      "master fader to hold it, and a track of the session is named 'MASTER'."));

    // With the track renamed nothing claims the key any more, so the same master insert is now
    // filed under "MASTER" and the track's under "Gtr".
    session.tracks[0].name = "Gtr";
    const auto apart = projectPTXSession(session, true);
    ASSERT_TRUE(apart.spec.insertsByTrack.contains("MASTER"));
    EXPECT_EQ(apart.spec.insertsByTrack.at("MASTER")[0].body, slotBody(2));
    EXPECT_EQ(apart.spec.insertsByTrack.at("Gtr")[0].body, slotBody(1));
}

// The writer sees the document's timeline only through its own records: every
// field it reads of a tempo point, a meter point, a marker and a ruler arrives.
TEST(PTXSessionProjectionTest, TheTimelineReachesTheWriterFieldForField) {
    QRBSession session;
    session.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 90, .linear = true}, QRBTempoPoint{.tick = 3'840'000, .bpm = 140}};
    // The second meter point leaves num and denom unset, as the expected one does below, so the
    // defaults of both records have to agree.
    session.meterMap = {QRBMeterPoint{.tick = 0, .bar = 1, .num = 6, .denom = 8}, QRBMeterPoint{.tick = 5'760'000, .bar = 3}};
    // The fields hold values that mostly differ from one another, so two fields swapped in the
    // projection would show in the comparison.
    const QRBMarker range{.name = "Chorus",
                          .comments = "loud",
                          .position = 48'000,
                          .color = QRBColor{.red = 200, .green = 10, .blue = 30},
                          .number = 7,
                          .tickPosition = 1'920'000,
                          .endTickPosition = 3'840'000,
                          .kind = "range",
                          .end = 96'000};
    session.markers = {range};
    // The lane is marked linear, but the expected writer lane carries only its name and its
    // markers: this mark ends with the document.
    session.markerLanes = {QRBMarkerLane{.name = "Scenes", .linear = true, .markers = {QRBMarker{.name = "S1", .position = 10}}}};
    const PTXSessionSpec spec = projectPTXSessionSpec(session);

    EXPECT_EQ(spec.tempoMap, (std::vector<PTXTempoPointSpec>{{.tick = 0, .bpm = 90, .linear = true}, {.tick = 3'840'000, .bpm = 140}}));
    EXPECT_EQ(spec.meterMap,
              (std::vector<PTXMeterPointSpec>{{.tick = 0, .bar = 1, .num = 6, .denom = 8}, {.tick = 5'760'000, .bar = 3}}));
    const PTXMarkerSpec want{.name = "Chorus",
                             .comments = "loud",
                             .position = 48'000,
                             .color = PTXRGBColor{.red = 200, .green = 10, .blue = 30},
                             .number = 7,
                             .tickPosition = 1'920'000,
                             .endTickPosition = 3'840'000,
                             .kind = "range",
                             .end = 96'000};
    EXPECT_EQ(spec.markers, std::vector<PTXMarkerSpec>{want});
    EXPECT_EQ(spec.markerLanes,
              (std::vector<PTXMarkerLaneSpec>{{.name = "Scenes", .markers = {PTXMarkerSpec{.name = "S1", .position = 10}}}}));
}

// Sub-paths of buses and of the Control Room, and hardware buses, reach the
// writer with every field it reads (height channels and routed marks included).
TEST(PTXSessionProjectionTest, TheRoutingReachesTheWriterFieldForField) {
    const QRBSubPath height{.name = "Bed", .format = "7.1.2", .channels = {0, 1}, .heightChannels = {8, 9}, .isRouted = true};
    QRBSession session;
    session.buses = {QRBBus{.name = "Stem", .format = "7.1.2", .subPaths = {height}}};
    session.hardwareBuses = {QRBHardwareBus{.name = "Out", .format = "7.1.2", .channels = {1, 2, 3}, .outputName = "A 1-3"}};
    // The sub-paths of the Control Room come from the Pro Tools hints of the session and not from
    // a bus, so they travel beside the buses and do not add to their count.
    session.ptHints.crSubPaths = {QRBSubPath{.name = "CR L", .format = "mono", .channels = {0}}};
    const PTXSessionSpec spec = projectPTXSessionSpec(session);

    const PTXSubPathSpec want{.name = "Bed", .format = "7.1.2", .channels = {0, 1}, .heightChannels = {8, 9}, .isRouted = true};
    ASSERT_EQ(spec.buses.size(), 1U);
    EXPECT_EQ(spec.buses[0].subPaths, std::vector<PTXSubPathSpec>{want});
    EXPECT_EQ(spec.hardwareBuses, (std::vector<PTXHardwareBusSpec>{
                                      {.name = "Out", .format = "7.1.2", .channels = {1, 2, 3}, .outputName = "A 1-3"}}));
    EXPECT_EQ(spec.crSubPaths, (std::vector<PTXSubPathSpec>{{.name = "CR L", .format = "mono", .channels = {0}}}));
}

// MIDI reaches the writer with every field it reads: the notes' channels (which
// it reports), the controllers, the SysEx positions, the importer's offset of an
// unplaced window, and the clips' sample values and loop flag.
TEST(PTXSessionProjectionTest, MIDIReachesTheWriterFieldForField) {
    QRBSession session;
    QRBMIDISource source{.id = "s", .name = "Riff", .lengthTick = 3'840'000, .lengthSamples = 96'000};
    // The note's positionSamples has no part in the expected writer note, which is placed by ticks
    // alone.
    source.notes = {QRBMIDINote{.tick = 10, .pitch = 64, .lengthTick = 20, .velocity = 90, .channel = 4, .positionSamples = 1}};
    source.controllers = {QRBMIDIController{.ctrlType = 1, .ctrlNum = 0, .channel = 2, .breakpoints = {{.tick = 5, .value = -8000}}}};
    // Only the tick of 30 is expected to arrive; the bytes stay behind in the document.
    source.sysex = {normalizeSysExBytes(30, std::vector<std::uint8_t>{0x7E})};
    // One entry is picked out by its key and handed on as text, "-960", without being turned into
    // a number. The other entry must not reach the spec.
    source.provenance = {{"ptx.sourceOffsetTick", "-960"}, {"other", "kept by the document only"}};
    // The second source has only an id and no clip uses it, yet it is expected in the spec:
    // sources are not filtered by use.
    session.midiSources = {source, QRBMIDISource{.id = "plain"}};
    // The tick and sample values agree with each other at 40 ticks a sample: 960'000 with 24'000,
    // 1'920'000 with 48'000 and 480'000 with 12'000. Keep them in step when changing one.
    const QRBMIDIClip clip{.sourceID = "s",
                           .name = "Riff",
                           .positionTick = 960'000,
                           .lengthTick = 1'920'000,
                           .sourceOffsetTick = 480'000,
                           .sourceOffsetSamples = 12'000,
                           .positionSamples = 24'000,
                           .lengthSamples = 48'000,
                           .muted = true,
                           .loop = true};
    session.tracks = {QRBTrack{.name = "Keys", .kind = QRBTrackKind::parse("MIDI"), .midiClips = {clip}}};
    const PTXSessionSpec spec = projectPTXSessionSpec(session);

    const PTXMIDISourceSpec want{.id = "s",
                                 .name = "Riff",
                                 .lengthTick = 3'840'000,
                                 .lengthSamples = 96'000,
                                 .notes = {{.tick = 10, .pitch = 64, .lengthTick = 20, .velocity = 90, .channel = 4}},
                                 .controllers = {{.ctrlType = 1, .ctrlNum = 0, .channel = 2, .breakpoints = {{.tick = 5, .value = -8000}}}},
                                 .sysex = {{.tick = 30}},
                                 .unplacedOffsetTick = "-960"};
    EXPECT_EQ(spec.midiSources, (std::vector<PTXMIDISourceSpec>{want, {.id = "plain"}}));
    ASSERT_EQ(spec.tracks.size(), 1U);
    const PTXMIDIClipSpec wantClip{.sourceID = "s",
                                   .name = "Riff",
                                   .positionTick = 960'000,
                                   .lengthTick = 1'920'000,
                                   .sourceOffsetTick = 480'000,
                                   .sourceOffsetSamples = 12'000,
                                   .positionSamples = 24'000,
                                   .lengthSamples = 48'000,
                                   .muted = true,
                                   .loop = true};
    EXPECT_EQ(spec.tracks[0].midiClips, std::vector<PTXMIDIClipSpec>{wantClip});
}
