/*
 * Feeds small REAPER track texts to parseRPPProject and checks the RPPTrack that comes back.
 * parseTrack wraps a body in one track of one project, so a test writes just the lines it is
 * about; the item list test builds its own project, since it needs several tracks in a row. The
 * bodies mix well-formed lines with short, unreadable, repeated and nested ones, and the expected
 * values show which of them count. A body must close its own chunks, because the wrapper closes
 * only the track and the project.
 */
#include "VantrelRPPRead/RPPProjectReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

RPPTrack parseTrack(const std::string& body) {
    const auto project = parseRPPProject("<REAPER_PROJECT 0.1 v\n<TRACK {T}\n" + body + "\n>\n>\n");
    // A wrong count is reported without ending the test, so the next line returns an empty track
    // rather than index an empty list.
    EXPECT_EQ(project.tracks.size(), 1u);
    return project.tracks.empty() ? RPPTrack{} : project.tracks[0];
}

std::string itemLines(int count, int track) {
    std::string lines;
    // The names carry both numbers: track 3's first item is "t3i0", so an item read into the wrong
    // track or place shows in its name.
    for (int i = 0; i < count; ++i)
        lines += "<ITEM\nPOSITION " + std::to_string(i) + "\nNAME t" + std::to_string(track) + "i" + std::to_string(i) +
                 "\n<SOURCE WAVE\nFILE \"t" + std::to_string(track) + ".wav\"\n>\n>\n";
    return lines;
}

// A track's item list is given room for as many items as the track before it
// held: more, fewer or none must read the same items and keep no spare room.
TEST(RPPTrackChunk, ItemsReadTheSameWhateverTheTrackBeforeHeld) {
    // Neighbouring counts cover growth (3 to 5), no change (5 to 5), shrinking (5 to 1), none
    // after some (1 to 0) and some after none (0 to 4).
    const int counts[] = {3, 5, 5, 1, 0, 4, 0, 0, 2, 17, 16};
    std::string text = "<REAPER_PROJECT 0.1 v\n";
    for (std::size_t t = 0; t < std::size(counts); ++t)
        text += "<TRACK {T" + std::to_string(t) + "}\n" + itemLines(counts[t], static_cast<int>(t)) + ">\n";
    const auto project = parseRPPProject(text + ">\n");
    ASSERT_EQ(project.tracks.size(), std::size(counts));
    for (std::size_t t = 0; t < std::size(counts); ++t) {
        SCOPED_TRACE(t);
        const auto& items = project.tracks[t].items;
        // Parsed alone, the same track has no track before it, which makes that read the
        // reference.
        EXPECT_EQ(items, parseTrack(itemLines(counts[t], static_cast<int>(t))).items);
        ASSERT_EQ(items.size(), static_cast<std::size_t>(counts[t]));
        // Room left over from the track before, such as five places for track 3's single item,
        // would fail here.
        EXPECT_EQ(items.capacity(), items.size());
        for (int i = 0; i < counts[t]; ++i) EXPECT_EQ(items[i].name, "t" + std::to_string(t) + "i" + std::to_string(i));
    }
}

TEST(RPPTrackChunk, DefaultsAndKeywordLines) {
    RPPTrack defaults;
    // This is the GUID parseTrack writes in the header. Comparing whole tracks then shows that a
    // NAME line changes no other compared field.
    defaults.guid = "{T}";
    defaults.name = "Gtr";
    EXPECT_EQ(parseTrack("NAME Gtr"), defaults);

    // Values on a line are read one by one: in "VOLPAN x 0.3" the unreadable volume stays at 1.0
    // while pan still becomes 0.3.
    const auto track = parseTrack(R"rpp(NAME "Lead Vox"
BEAT -1
PEAKCOL 16576
VOLPAN x 0.3
WIDTH 0.5
SHOWINMIX 0 0.6 0.5
MUTESOLO 1
MUTESOLO x 2 1
ISBUS 1 1
BUSCOMP 0 0 0
NCHAN 16
PANMODE 6
MAINSEND 0 4
HWOUT 1 0 0.5 0 0 0 -1
HWOUT 1 0 0.5
FREEMODE 2
LANENAME "Lane A" B `C`
ITEMLANES 3
LANESOLO 4294967295
LANESOLO -1)rpp");
    EXPECT_EQ(track.name, "Lead Vox");
    EXPECT_EQ(track.beat, -1);
    EXPECT_EQ(track.peakColor, 16576);
    EXPECT_EQ(track.volume, 1.0);
    EXPECT_EQ(track.pan, 0.3);
    EXPECT_EQ(track.width, 0.5);
    EXPECT_FALSE(track.showInMixer);
    EXPECT_TRUE(track.showInTrackPanel);  // token 4 missing
    // The mute of 1 comes from the first MUTESOLO line, because the x in the second leaves it
    // alone; the other two values come from the second line.
    EXPECT_EQ(track.muteSolo, (RPPTrack::MuteSolo{.mute = 1, .solo = 2, .soloDefeat = 1}));
    EXPECT_EQ(track.isBus, 1);
    EXPECT_EQ(track.busDepth, 1);
    EXPECT_EQ(track.busComp, 0);
    EXPECT_EQ(track.nchan, 16);
    EXPECT_EQ(track.panMode, 6);
    EXPECT_EQ(track.mainSend, (RPPTrack::MainSend{.enabled = 0, .parentChannel = 4}));
    EXPECT_EQ(track.hwOuts.size(), 1u);
    EXPECT_EQ(track.freeMode, 2);
    EXPECT_EQ(track.laneNames, (std::vector<std::string>{"Lane A", "B", "C"}));
    EXPECT_EQ(track.itemLanes, 3);
    // This is the largest value 32 unsigned bits can hold, so a signed 32-bit field could not
    // carry it.
    EXPECT_EQ(track.laneSolo, 4294967295u);
    // A LANENAME line replaces the whole list, so one without names empties it.
    EXPECT_TRUE(parseTrack("LANENAME a\nLANENAME").laneNames.empty());
}

TEST(RPPTrackChunk, PanLawFromTheThirdVolPanValue) {
    struct Case { const char* lines; std::optional<double> gain; std::optional<bool> followsProject; };
    // A positive finite third value sets the gain. A negative one, -inf included, clears it and
    // follows the project, while 0 or inf keeps what an earlier line set. "VOLPAN 2" has no third
    // value, so both fields stay unset.
    const Case cases[] = {
        {"VOLPAN 0.5 -0.25 -1 -1 1", std::nullopt, true},
        {"VOLPAN 1 0 0.5", 0.5, false},
        {"VOLPAN 1 0 0.5\nVOLPAN 1 0 0", 0.5, false},
        {"VOLPAN 1 0 0.5\nVOLPAN 1 0 inf", 0.5, false},
        {"VOLPAN 1 0 0.5\nVOLPAN 1 0 -1", std::nullopt, true},
        {"VOLPAN 1 0 0.5\nVOLPAN 1 0 -inf", std::nullopt, true},
        {"VOLPAN 2", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto track = parseTrack(c.lines);
        EXPECT_EQ(track.panLawGain, c.gain);
        EXPECT_EQ(track.panLawDefault, c.followsProject);
    }
}

TEST(RPPTrackChunk, ReceivesAndTheirEnvelopes) {
    const auto track = parseTrack(R"rpp(<AUXVOLENV
  PT 0 1
>
AUXRECV 3 0 1 0 1 0 0 2 4 -1
<AUXRECV 3 0 1 0
  IGNORED 1
>
AUXRECV 3 0 1
AUXRECV 3 0 x 0
<AUXVOLENV
  PT 1 0.5
  PT 2 0.25 1
>
<AUXMUTEENV
  ACT 0
  PT 1 1
>)rpp");
    // Four openings name AUXRECV but two receives result. The size must hold before the list is
    // indexed below.
    ASSERT_EQ(track.auxRecvs.size(), 2u);
    const auto& first = track.auxRecvs[0];
    EXPECT_EQ(first.sourceTrackIndex, 3);
    EXPECT_TRUE(first.muted);
    EXPECT_EQ(first.sourceChannel, 2);
    EXPECT_EQ(first.destChannel, 4);
    EXPECT_TRUE(first.volEnvelope.empty());  // the envelope before any receive was dropped
    const auto& second = track.auxRecvs[1];
    EXPECT_FALSE(second.muted);
    EXPECT_EQ(second.destChannel, 0);
    // An envelope chunk goes to the last receive read before it. "PT 1 0.5" names no shape and
    // gets 0.
    EXPECT_EQ(second.volEnvelope, (RPPEnvelope{{1, 0.5, 0}, {2, 0.25, 1}}));
    // ACT 0 empties the envelope although it holds a point.
    EXPECT_TRUE(second.muteEnvelope.empty());
}

TEST(RPPTrackChunk, Envelopes) {
    const auto track = parseTrack(R"rpp(PANMODE 6
<VOLENV2
  ACT 1 -1
  PT 0 1
  PT 1.5 0.5 2
  PT 3 0.25 x
  PT 4
  PT 5 nope
  <NESTED
    PT 9 9
  >
>
<PANENV2
  PT 0 0.5
>
<DUALPANENVL2
  PT 0 -1
  ACT 0.0
>
<MUTEENV
  PT 0 1
  ACT 0
>
<WIDTHENV2
  ACT 0
  PT 0 1
>
<VOLENV2
  PT 7 1
  PT 7 1
  POOLEDENVINST 1 29.7 0.04 0 1 0 0.5 1 1 0 0 1 0 0 0.012 0
>)rpp");
    EXPECT_EQ(track.volumeEnvelope, (RPPEnvelope{{7, 1, 0}, {7, 1, 0}}));  // a later chunk replaces
    EXPECT_EQ(track.automationItemCount, 1);
    EXPECT_EQ(track.panEnvBalance, (RPPEnvelope{{0, 0.5, 0}}));
    EXPECT_EQ(track.panEnvDualL, (RPPEnvelope{{0, -1, 0}}));  // "0.0" is not "0"
    EXPECT_TRUE(track.muteEnvelope.empty());  // ACT 0 after the points still switches it off
    EXPECT_FALSE(track.hasWidthEnvelope);
    // Comparing addresses shows that the function picks one of the track's own envelopes and
    // returns a reference to it, not a copy.
    EXPECT_EQ(&effectivePanEnvelope(track), &track.panEnvDualL);  // mode 6 ignores the balance envelope

    // A missing or unreadable shape becomes 0 and the point is kept.
    const auto first = parseTrack("<VOLENV2\nPT 0 1\nPT 1.5 0.5 2\nPT 3 0.25 x\n>");
    EXPECT_EQ(first.volumeEnvelope, (RPPEnvelope{{0, 1, 0}, {1.5, 0.5, 2}, {3, 0.25, 0}}));
    const auto rightOnly = parseTrack("<DUALPANENV2\nPT 0 0.2\n>");
    // With neither a balance nor a left envelope, the right one is chosen.
    EXPECT_EQ(&effectivePanEnvelope(rightOnly), &rightOnly.panEnvelopeR);
}

TEST(RPPTrackChunk, FXChains) {
    const auto track = parseTrack(R"rpp(<FXCHAIN
  WET 0.5
  BYPASS 1 0
  <VST "VST: ReaEQ (Cockos)" reaeq.dll 0 "" 1919247729
    bG9yZW0=
    aXBzdW0=
    <NESTED
      c2tpcA==
    >
    ZG9sb3I=
  >
  PRESETNAME "Bright"
  FXID {F1}
  <PARMENV 4 0 1 0.5 "Band 1 / Gain"
    ACT 0
    PT 0 0.5
    PT 1 0.7
    POOLEDENVINST 1 0 1
  >
  <PARMENV 2:Freq
    PT 0 1
  >
  <PARMENV x
    PT 0 1
  >
  <VSTX not a plugin
  >
  FXID {F1b}
  BYPASS
  <JS utility/volume
    0 -
  >
  <JS_SER
    AAAA
  >
  WET 0.25
  <AU
  >
>
<FXCHAINX
  <VST x
  >
>
<FXCHAIN
  <DX second
  >
>)rpp");
    // The names of both chains form one list, and the other fx lists use the same positions. VSTX
    // and FXCHAINX only begin like known keywords and add nothing.
    EXPECT_EQ(track.fxNames, (std::vector<std::string>{"VST: ReaEQ (Cockos)", "utility/volume", "<unknown>", "second"}));
    // The state lines are joined without breaks, and the line inside NESTED is left out.
    EXPECT_EQ(track.fxStates[0], "bG9yZW0=aXBzdW0=ZG9sb3I=");
    EXPECT_EQ(track.fxHeaders[1], "JS utility/volume");
    // BYPASS comes before its plug-in, so the first line belongs to the VST and the one without
    // values to the JS.
    EXPECT_EQ(track.fxBypass[0], (RPPFXBypass{.bypassed = true, .offline = false}));
    EXPECT_EQ(track.fxBypass[1], RPPFXBypass{});
    // FXID follows its plug-in, and the later one wins. VSTX between them is no plug-in, so {F1b}
    // still belongs to the VST.
    EXPECT_EQ(track.fxIDs, (std::vector<std::string>{"{F1b}", "", "", ""}));
    EXPECT_EQ(track.fxPresetNames[0], "Bright");
    // WET 0.5 stands before any plug-in and is dropped, while WET 0.25 follows the JS at position
    // 1.
    EXPECT_EQ(track.fxWets, (std::vector<std::optional<double>>{std::nullopt, 0.25, std::nullopt, std::nullopt}));
    EXPECT_EQ(track.fxSerializedStates, (std::vector<std::string>{"", "AAAA", "", ""}));
    EXPECT_EQ(track.automationItemCount, 1);
    // The second chain's plug-in takes key 0 of the parameter dictionaries, replacing the first chain's.
    EXPECT_EQ(track.fxParmEnvs.size(), 3u);
    EXPECT_TRUE(track.fxParmEnvs.at(0).empty());
    EXPECT_EQ(track.fxParmNames.at(0), (std::map<std::int64_t, std::string>{}));

    const auto single = parseTrack(R"rpp(<FXCHAIN
  <VST eq
  >
  <PARMENV 4 0 1 0.5 "Band 1 / Gain"
    ACT 0
    PT 0 0.5
  >
  <PARMENV 2:Freq
    PT 0 1
  >
  <PARMENV :5 0 1
    PT 3 1
  >
  <PARMENV 4 0 1
    PT 9 9
  >
>)rpp");
    const auto& envelopes = single.fxParmEnvs.at(0);
    // The later chunk for parameter 4 replaces the one that ACT 0 had switched off.
    EXPECT_EQ(envelopes.at(4), (RPPEnvelope{{9, 9, 0}}));
    EXPECT_EQ(envelopes.at(2), (RPPEnvelope{{0, 1, 0}}));
    EXPECT_EQ(envelopes.at(5), (RPPEnvelope{{3, 1, 0}}));
    // Parameter 4 keeps the name from its first chunk, since the second gives none. ":5" has no
    // number before the colon, so 5 serves as both key and name.
    EXPECT_EQ(single.fxParmNames.at(0),
              (std::map<std::int64_t, std::string>{{4, "Band 1 / Gain"}, {2, "Freq"}, {5, "5"}}));
}

TEST(RPPTrackChunk, FrozenTracksAreCounted) {
    const auto track = parseTrack(R"rpp(<FREEZE 0
  <ITEM {A}
    POSITION 1
  >
  <ITEM {B}
    <SOURCE WAVE
      FILE a.wav
    >
  >
  <FXCHAIN
  >
>
<ITEM
  POSITION 3
>)rpp");
    EXPECT_EQ(track.freezeChunkCount, 1);
    // Items inside FREEZE are counted but stay out of the track's item list, which holds just the
    // item at 3.
    EXPECT_EQ(track.frozenItemCount, 2);
    ASSERT_EQ(track.items.size(), 1u);
    EXPECT_EQ(track.items[0].position, 3.0);
}

}  // namespace
