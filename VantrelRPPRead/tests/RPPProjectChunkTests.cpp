/*
 * Feeds short hand-written project texts to parseRPPProject and compares the fields it fills, from
 * single keyword lines to nested chunks. Tests of the content pass a body to parseBody, which adds
 * the header and the closing line; tests of the header or of missing closing lines spell out the
 * whole text. The rule behind many of the cases is that an unreadable value or line is passed over
 * and parsing goes on, without an exception.
 */
#include "VantrelRPPRead/RPPProjectReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The body needs no final newline, but its own chunks must be closed: an open one would take the
// last ">" for itself and leave the project unterminated.
RPPProject parseBody(const std::string& body) {
    return parseRPPProject("<REAPER_PROJECT 0.1 \"7.18/win64\" 1700000000\n" + body + "\n>\n");
}

TEST(RPPProjectChunk, HeaderAndDefaults) {
    EXPECT_EQ(parseRPPProject(""), RPPProject{});
    EXPECT_EQ(parseRPPProject("NAME x\n<TRACK\n>\n"), RPPProject{});  // no header: no project

    // Text ahead of the header and the header's indentation do not matter. The version is the
    // second value after the keyword and keeps its quotes.
    const auto project = parseRPPProject("junk before\n   <REAPER_PROJECT 0.1 \"6.69/win64\"\n>\n");
    EXPECT_EQ(project.version, "\"6.69/win64\"");
    EXPECT_FALSE(project.truncated);
    EXPECT_EQ(parseRPPProject("<REAPER_PROJECT 0.1\n>").version, "");

    // A second project in the same text is not read.
    const auto first = parseRPPProject("<REAPER_PROJECT a b\nTEMPO 90\n>\n<REAPER_PROJECT a c\nTEMPO 60\n>\n");
    EXPECT_EQ(first.tempo, 90.0);
    EXPECT_EQ(first.version, "b");
}

TEST(RPPProjectChunk, KeywordLines) {
    const auto project = parseBody(R"(SAMPLERATE 44100.0
TEMPO x 3 8
PANLAW 0.5
PROJOFFS 12.5 -1.5
MASTER_NCH 16
MASTER_VOLUME nope
TIMEMODE 1 5 -1 30 0
TIMEMODE 2
TIMELOCKMODE 1
MASTERHWOUT 0 0 1 0 0 0
MASTERHWOUT 2 0 loud 0.25 0 1 3
SAMPLERATE)");
    EXPECT_EQ(project.sampleRate, 48000);  // 44100.0 is no integer
    // The unreadable tempo leaves the default, yet the 3 and 8 on the same line are still taken.
    EXPECT_EQ(project.tempo, 120.0);
    EXPECT_EQ(project.timeSignature, std::make_pair(std::int64_t{3}, std::int64_t{8}));
    EXPECT_EQ(project.panLaw, 0.5);
    EXPECT_EQ(project.projOffs, 12.5);
    EXPECT_EQ(project.projOffsMeasure, -1);
    EXPECT_EQ(project.masterChannelCount, 16);
    EXPECT_FALSE(project.masterVolume.has_value());
    // The later TIMEMODE line replaces the first value only; the values it lacks stay as the
    // earlier line set them.
    EXPECT_EQ(project.timeMode, 2);
    EXPECT_EQ(project.frameRatePreset, 5);
    EXPECT_EQ(project.timeModeThirdValue, -1);
    EXPECT_EQ(project.frameRateLiteralFPS, 30);
    EXPECT_EQ(project.frameRateModeFlag, 0);
    EXPECT_EQ(project.timeLockMode, 1);
    ASSERT_EQ(project.masterHWOuts.size(), 1u);  // seven tokens add nothing
    EXPECT_EQ(project.masterHWOuts[0], (RPPHWOut{.destination = 2, .sendMode = 0, .volume = 1.0, .pan = 0.25,
                                                 .mute = 0, .phase = 1, .sourceChannels = 3}));
}

TEST(RPPProjectChunk, RulerLanesKeepTheirPlace) {
    const auto project = parseBody(R"(RULERLANE 2 4 "A" 0 -1
RULERLANE 3 0 B 0 1
RULERLANE 2 8 "C D" x 5
RULERLANE 4 0 E 0 x)");
    ASSERT_EQ(project.rulerLanes.size(), 2u);
    // Lane 2's second line replaces its first one in place, ahead of lane 3. An unreadable fourth
    // value becomes 0, but an unreadable timebase drops the whole line, so lane 4 is missing.
    EXPECT_EQ(project.rulerLanes[0], (RPPRulerLane{.index = 2, .flags = 8, .name = "C D", .fourthValue = 0, .timebase = 5}));
    EXPECT_EQ(project.rulerLanes[1].index, 3);
    EXPECT_EQ(project.rulerLaneTimebases, (std::map<std::int64_t, std::int64_t>{{2, 5}, {3, 1}}));
}

TEST(RPPProjectChunk, MarkerLines) {
    struct Case { const char* line; RPPMarker want; };
    // The low bit of the value after the name makes a region: 1, 3 and 5 do, 0 and 2 do not.
    // Fields left out of an expected marker hold the type's defaults.
    const Case cases[] = {
        {R"(MARKER 1 2.5 "Intro")", {.number = 1, .position = 2.5, .name = "Intro"}},
        {R"(MARKER 1 2.5 "" 1)", {.number = 1, .position = 2.5, .name = "", .isRegion = true}},
        {"MARKER 3 1 a 3 255", {.number = 3, .position = 1, .name = "a", .color = 255, .isRegion = true}},
        {"MARKER 3 1 a 2 x", {.number = 3, .position = 1, .name = "a", .color = 0}},
        // Before REAPER 7.16 the line ends with the GUID, or with "R"/"B" on a region's end: no lane.
        {"MARKER 2 0 Pickup 1 0 1 R {4280D332-50E9-42B8-9AB1-FF1A9F6394B6}",
         {.number = 2, .position = 0, .name = "Pickup", .isRegion = true, .lane = 1}},
        {R"(MARKER 1 5.5 "" 5 0 1 B)", {.number = 1, .position = 5.5, .name = "", .isRegion = true, .lane = 1}},
        {"MARKER 7 0 5", {.number = 7, .position = 0, .name = "5", .lane = 1}},
        // Later versions write the lane after the GUID.
        {"MARKER 0 1.5 Riff 1 33488896 1 R {B8AFCBE2-1585-4B55-9ADA-4709CB88A91F} 0",
         {.number = 0, .position = 1.5, .name = "Riff", .color = 33488896, .isRegion = true, .lane = 0}},
        {"MARKER 0 1.5 Riff 0 0 1 R {B8AFCBE2} 3", {.number = 0, .position = 1.5, .name = "Riff", .lane = 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto project = parseBody(c.line);
        ASSERT_EQ(project.markers.size(), 1u);
        EXPECT_EQ(project.markers[0], c.want);
    }
    // A line without a name gives no marker, nor does one with an unreadable number.
    EXPECT_TRUE(parseBody("MARKER 1 2.5").markers.empty());
    EXPECT_TRUE(parseBody("MARKER x 2.5 a").markers.empty());
}

TEST(RPPProjectChunk, TempoEnvelopeKeepsTheLastChunk) {
    const auto project = parseBody(R"(<TEMPOENVEX
  PT 0 100
>
<TEMPOENVEX
  ACT 1 -1
  PT 0 120 1 262148
  PT 4 90 0
  PT 8 x 0
  <NESTED
    PT 9 9
  >
  PT 10 60 0 0
>)");
    // 262148 is 4 * 65536 + 4, both sides of a 4/4 signature in one number. The point with the
    // unreadable tempo is dropped, and the nested chunk's PT is not taken for the envelope's own,
    // though the PT after that chunk is.
    const std::vector<RPPTempoPoint> want = {
        {.position = 0, .bpm = 120, .numerator = 4, .denominator = 4, .linear = false},
        {.position = 4, .bpm = 90, .linear = true},
        {.position = 10, .bpm = 60, .linear = true},
    };
    EXPECT_EQ(project.tempoEnvelope, want);
}

TEST(RPPProjectChunk, TrackNotes) {
    const auto project = parseBody(R"(<EXTENSIONS
  <OTHER
    |ignored
  >
  <S&M_TRACKNOTES {AAA}
    |first
    |  second
    not a note
  >
  <S&M_TRACKNOTES no braces
    |dropped
  >
  <S&M_TRACKNOTES {BBB}
  >
>
<TRACK {AAA}
>
<TRACK{CCC}
>)");
    // Only text after a "|" counts, with its leading spaces, and no newline follows the last line.
    // Notes are kept by GUID even where no such track exists, as {BBB} shows.
    EXPECT_EQ(project.trackNotes, (std::map<std::string, std::string, std::less<>>{{"{AAA}", "first\n  second"},
                                                                                    {"{BBB}", ""}}));
    // A header without a space before the GUID has another chunk name: no track.
    ASSERT_EQ(project.tracks.size(), 1u);
    EXPECT_EQ(project.tracks[0].guid, "{AAA}");
}

TEST(RPPProjectChunk, MasterFXAndPooledEnvelopes) {
    const auto project = parseBody(R"(<MASTERFXLIST
  BYPASS 0 1
  <JS utility/volume ""
    0 -
  >
  <JS_SER
    AAAA
    BBBB
  >
  PRESETNAME "Loud"
  FXID {X}
>
<POOLEDENV
  ID 1
>
<POOLEDENV
  ID 2
>)");
    EXPECT_EQ(project.masterFXNames, std::vector<std::string>{"utility/volume"});
    EXPECT_EQ(project.masterFXStates, std::vector<std::string>{"0 -"});
    EXPECT_EQ(project.masterFXBypass, (std::vector<RPPFXBypass>{{.bypassed = false, .offline = true}}));
    // Serialized lines are joined with nothing between them, so the data reads as one run.
    EXPECT_EQ(project.masterFXSerializedStates, std::vector<std::string>{"AAAABBBB"});
    EXPECT_EQ(project.masterFXPresetNames, std::vector<std::string>{"Loud"});
    EXPECT_EQ(project.masterFXIDs, std::vector<std::string>{"{X}"});
    EXPECT_EQ(project.pooledEnvelopeCount, 2);
}

TEST(RPPProjectChunk, UnterminatedChunksEndWithTheTextAndMarkTheProject) {
    const auto project = parseRPPProject("<REAPER_PROJECT 0.1 v\nTEMPO 90\n<TRACK {A}\nNAME kept\n<ITEM\nPOSITION 2\n");
    EXPECT_TRUE(project.truncated);
    ASSERT_EQ(project.tracks.size(), 1u);
    EXPECT_EQ(project.tracks[0].name, "kept");
    // A chunk still open at the end of the text is finished as it stands, so the item reaches its
    // track and the track the project.
    ASSERT_EQ(project.tracks[0].items.size(), 1u);
    EXPECT_EQ(project.tracks[0].items[0].position, 2.0);
    EXPECT_TRUE(project.tracks[0].items[0].takes.empty());  // the take being read is not kept
    EXPECT_EQ(project.tempo, 90.0);
}

}  // namespace
