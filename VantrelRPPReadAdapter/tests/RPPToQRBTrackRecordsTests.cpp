/*
 * Pins the numbers and records that come out when REAPER project data is turned into QRB tracks:
 * ticks, meter points, frame rate labels, base tracks and their instances. Most tests feed small
 * hand-built structs to one static function and compare the result with a literal. In the order a
 * track passes through, makeBaseTrack builds the common record, makeTrackInstances copies it per
 * format and for video, and removeHiddenTracks then prunes the finished list. No test here reads a
 * file or shares state with another.
 */
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

namespace {

using ::testing::ElementsAre;

TEST(RPPToQRBTrackRecordsTests, SecondsBecomeTicksThroughTheTempoList) {
    // With no tempo points the last argument is the tempo: 120 bpm gives 2 quarter notes in one
    // second, at 960000 ticks each.
    EXPECT_EQ(RPPToQRBTrackRecords::ticksAtSeconds(1.0, {}, 120.0), 1920000);
    // 120 bpm ramping linearly to 60 bpm over two seconds covers 2 / ln 2 quarter notes.
    const std::vector<RPPTempoListPoint> ramp{{0.0, 120.0, true}, {2.0, 60.0, false}};
    // 2 / ln 2 is about 2.88539 quarter notes, or 2769974.48 ticks, of which the whole ticks are
    // expected.
    EXPECT_EQ(RPPToQRBTrackRecords::ticksAtSeconds(2.0, ramp, 120.0), 2769974);
    // The later point comes first on purpose, so the result must not depend on list order. Two
    // seconds at 120 bpm give 4 quarter notes and the third second at 60 bpm gives 1.
    const std::vector<RPPTempoListPoint> steps{{2.0, 60.0, false}, {0.0, 120.0, false}};
    EXPECT_EQ(RPPToQRBTrackRecords::ticksAtSeconds(3.0, steps, 120.0), 4 * 960000 + 960000);
}

TEST(RPPToQRBTrackRecordsTests, MeterMapCountsBarsBetweenTimeSignatureChanges) {
    struct Case {
        const char* name;
        std::vector<RPPTempoPoint> points;
        std::vector<QRBMeterPoint> want;
    };
    // A wanted point holds tick, bar, numerator and denominator. At 120 bpm, 2.5 seconds are 5
    // quarter notes, so tick 4800000; that is 1.25 bars of 4/4, which counts as 2, so the next
    // point opens bar 3. A repeated meter on a whole bar adds no point, and a 0/0 point brings no
    // meter of its own.
    const Case cases[] = {
        {"same meter a whole bar later", {{0.0, 120.0, 4, 4}, {2.0, 120.0, 4, 4}}, {{0, 1, 4, 4}}},
        {"new meter", {{0.0, 120.0, 4, 4}, {2.0, 120.0, 3, 4}}, {{0, 1, 4, 4}, {3840000, 2, 3, 4}}},
        {"partial bar counts as one", {{0.0, 120.0, 4, 4}, {2.5, 120.0, 4, 4}}, {{0, 1, 4, 4}, {4800000, 3, 4, 4}}},
        {"first point later gets the project meter in front", {{1.0, 90.0, 0, 0}}, {{0, 1, 6, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto projection = RPPToQRBTrackRecords::projectTempoMap(c.points, 120.0, 6, 8, std::nullopt, std::nullopt, true);
        EXPECT_EQ(projection.meterMap, c.want);
    }
    // A transport scale of -1 gives no scale of its own but sets the flag for following the ruler.
    const auto off = RPPToQRBTrackRecords::projectTempoMap({}, 120.0, 4, 4, 4, -1, false);
    EXPECT_TRUE(off.tempoMap.empty());
    EXPECT_EQ(off.mainTimeScale, 4);
    EXPECT_EQ(off.transportTimeScale, std::nullopt);
    EXPECT_TRUE(off.transportFollowsRuler);
}

TEST(RPPToQRBTrackRecordsTests, FrameRateLabels) {
    struct Case {
        std::int64_t preset;
        std::optional<std::int64_t> literal;
        std::optional<std::int64_t> mode;
        const char* want;
    };
    // Modes 1 and 2 scale the literal rate by 1000/1001, so 48 becomes 47.952, and mode 1 adds
    // "drop". Without a literal the preset decides, and the unknown preset 9 ends at 24.
    const Case cases[] = {{5, 60, 1, "59.94drop"}, {5, 60, 2, "59.94"}, {5, 60, std::nullopt, "60"},
                          {5, 48, 2, "47.952"},    {5, 50, 0, "50"},    {2, 25, 0, "25"},
                          {3, std::nullopt, std::nullopt, "29.97drop"}, {9, std::nullopt, std::nullopt, "24"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RPPToQRBTrackRecords::frameRateLabel(c.preset, c.literal, c.mode), c.want) << c.want;
    }
}

TEST(RPPToQRBTrackRecordsTests, BaseTrackDropsMarkerLinesFromTheNotes) {
    constexpr std::array<std::string_view, 1> markers{"@VANTREL_TRACK_KIND=AUX"};
    // A colour of the user's own carries REAPER's custom-colour flag.
    RPPTrack track{.peakColor = 0x10000FF, .isBus = 1, .busComp = 0};
    track.showInMixer = false;
    track.showInTrackPanel = false;
    track.panLawDefault = false;
    track.panLawGain = 0.5;
    auto base = RPPToQRBTrackRecords::makeBaseTrack(track, "Bus", "routing_folder", "stereo",
                                                    std::string("@VANTREL_TRACK_KIND=AUX\nkeep me"), markers);
    EXPECT_EQ(base.notes, "keep me");
    EXPECT_EQ(base.color, (QRBColor{255, 0, 0}));
    EXPECT_EQ(base.folderOpen, true);
    EXPECT_TRUE(base.hidden);
    ASSERT_TRUE(base.panLaw && base.panLaw->depthDB);
    // A gain of 0.5 is 20 * log10(0.5), about -6.0206 dB.
    EXPECT_NEAR(*base.panLaw->depthDB, -6.0206, 1e-4);
    base = RPPToQRBTrackRecords::makeBaseTrack(track, "Bus", "audio", "stereo", std::string("@VANTREL_TRACK_KIND=AUX"),
                                               markers);
    EXPECT_EQ(base.notes, "");
}

TEST(RPPToQRBTrackRecordsTests, OnlyAColourOfTheUsersOwnIsATrackColour) {
    struct Case {
        const char* name;
        std::int64_t peakColor;
        std::optional<QRBColor> want;
    };
    // 16576 is 0x40C0, which lacks the 0x1000000 flag, so it counts as no colour. In 0x204080 the
    // bytes read from the low end are red 0x80, green 0x40 and blue 0x20.
    const Case cases[] = {
        {"REAPER's default, as most projects save it", 16576, std::nullopt},
        {"no colour", 0, std::nullopt},
        {"a custom colour", 0x1000000 + 0x204080, QRBColor{0x80, 0x40, 0x20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RPPTrack track{.peakColor = c.peakColor};
        EXPECT_EQ(RPPToQRBTrackRecords::makeBaseTrack(track, "T", "audio", "stereo", std::nullopt, {}).color, c.want);
    }
}

TEST(RPPToQRBTrackRecordsTests, InstancesCarryTheTimebaseAndAVideoTrackWithoutMixerState) {
    RPPTrack track{.beat = 1};
    // Only the first item counts as an override: 1 equals the track's own mode, while -1 and the
    // default are not counted.
    track.items = {RPPItem{.beat = 0}, RPPItem{.beat = 1}, RPPItem{.beat = -1}, RPPItem{}};
    // Output, volume and sends are filled so that their absence on the video track means they were
    // removed.
    QRBTrack base;
    base.output = "CR";
    base.volume = std::vector<QRBBreakpoint>{{0, -6.0, 0}};
    base.sends = {QRBSend{.bus = "FX"}};
    RPPPreflightReport report;
    const auto instances = RPPToQRBTrackRecords::makeTrackInstances(
        {.baseTrack = &base, .track = &track, .uniqueName = "Mix", .projectTimebaseCode = 0,
         .audioNames = {"Mix_mono", "Mix_stereo"}, .formats = {"mono", "stereo"}, .videoName = "Mix_Video",
         .videoFormat = "stereo", .separateVideo = true},
        report);
    ASSERT_EQ(instances.tracks.size(), 3u);
    EXPECT_EQ(instances.formatIndex, (std::map<std::string, std::int64_t>{{"mono", 0}, {"stereo", 1}}));
    EXPECT_EQ(instances.videoIndex, 2);
    // The track's beat of 1 wins over the project's timebase code of 0.
    EXPECT_EQ(instances.effectiveTimebaseCode, 1);
    EXPECT_TRUE(instances.tracks[0].isTickBased);
    EXPECT_EQ(instances.tracks[0].timebaseMode, QRBTimebaseMode{QRBTimebaseMode::beatsPositionLengthRate});
    EXPECT_EQ(instances.tracks[1].output, "CR");
    const QRBTrack& video = instances.tracks[2];
    EXPECT_EQ(video.kindRawValue(), "video");
    EXPECT_FALSE(video.output || video.volume);
    EXPECT_TRUE(video.sends.empty());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].description(),
              "[Mixed item timebase] track 'Mix': 1 item(s) override the track timebase. QRB/RPP retain the exact "
              "item mode; PTX/CPR/NPR normalize it to the effective track mode.");
}

TEST(RPPToQRBTrackRecordsTests, HiddenTracksLeaveButRoutingFoldersStay) {
    std::vector<QRBTrack> tracks(3);
    tracks[0].name = "Folder";
    tracks[0].setKindRawValue("routing_folder");
    tracks[0].hidden = true;
    tracks[0].children = {"Vox", "Gtr"};
    tracks[1].name = "Vox";
    tracks[1].hidden = true;
    tracks[2].name = "Gtr";
    // "Vox" stands both here and among the folder's children, since a removed name has to leave
    // both lists.
    std::vector<std::string> top{"Folder", "Vox"};
    EXPECT_THAT(RPPToQRBTrackRecords::removeHiddenTracks(tracks, top), ElementsAre("Vox"));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_THAT(tracks[0].children, ElementsAre("Gtr"));
    EXPECT_THAT(top, ElementsAre("Folder"));
}

}  // namespace
