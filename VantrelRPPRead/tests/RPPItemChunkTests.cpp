#include "VantrelCore/Platform/Base64.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>

namespace {

RPPItem parseItem(const std::string& body) {
    const auto project = parseRPPProject("<REAPER_PROJECT 0.1 v\n<TRACK {T}\n<ITEM\n" + body + "\n>\n>\n>\n");
    EXPECT_EQ(project.tracks.size(), 1u);
    if (project.tracks.empty() || project.tracks[0].items.empty()) return {};
    return project.tracks[0].items[0];
}

std::string base64(std::initializer_list<unsigned char> bytes) {
    std::vector<std::byte> data;
    for (auto b : bytes) data.push_back(static_cast<std::byte>(b));
    return Base64::encode(data);
}

TEST(RPPItemChunk, PlacementFadesAndLanes) {
    const auto item = parseItem(R"rpp(POSITION 1.5
LENGTH 2
SNAPOFFS 0.1
BEAT 1
LOOP 0
MUTE 1
COLOR 16777471
IGUID {I}
FADEIN 1 0.01 0.25 0 0 0 0.3
FADEOUT 2 0.01 0 1 0 -0.5 9
YPOS 0.5 0.25)rpp");
    EXPECT_EQ(item.position, 1.5);
    EXPECT_EQ(item.length, 2.0);
    EXPECT_EQ(item.snapOffs, 0.1);
    EXPECT_EQ(item.beat, 1);
    EXPECT_FALSE(item.loop);
    EXPECT_TRUE(item.mute);
    EXPECT_EQ(item.color, 16777471);
    EXPECT_EQ(item.iguid, "{I}");
    // The shape is token 6 of the line (the last "0" before 0.3 here).
    EXPECT_EQ(item.fadeIn, (RPPFade{.shape = 0.0, .curveType = 1, .time = 0.25}));
    EXPECT_EQ(item.fadeOut, (RPPFade{.shape = -0.5, .curveType = 2, .time = 0.01}));
    EXPECT_EQ(item.ypos, 0.5);
    EXPECT_EQ(item.laneIndex, 2);
    EXPECT_EQ(parseItem("YPOS 0.5 0.25\nYPOS 0.75 0").laneIndex, 2);
    EXPECT_EQ(parseItem("YPOS 0.375 0.25").laneIndex, 2);  // 1.5 rounds away from zero
    EXPECT_EQ(parseItem("YPOS 1e300 1e-3").laneIndex, 0);
    EXPECT_EQ(parseItem("FADEIN 1 x 0.5").fadeIn.time, 0.0);
}

TEST(RPPItemChunk, PlayingTake) {
    const std::string threeTakes = R"rpp(NAME first
<SOURCE WAVE
  FILE a.wav
>
TAKE %1
NAME second
VOLPAN 0.5 -0.25
<SOURCE WAVE
  FILE b.wav
>
TAKE %2
NAME third
<SOURCE _OFFLINE_WAVE
  FILE c.wav
>)rpp";
    const auto withSel = [&](const char* first, const char* second) {
        std::string text = threeTakes;
        text.replace(text.find("%1"), 2, first);
        text.replace(text.find("%2"), 2, second);
        return parseItem(text);
    };
    const auto secondPlays = withSel("SEL", "");
    EXPECT_EQ(secondPlays.takeCount, 3);
    ASSERT_EQ(secondPlays.takes.size(), 3u);
    EXPECT_EQ(secondPlays.activeTakeIndex, 1);
    EXPECT_EQ(secondPlays.name, "second");
    EXPECT_EQ(secondPlays.sourceFile, "b.wav");
    EXPECT_EQ(secondPlays.volume, 0.5);
    EXPECT_EQ(secondPlays.pan, -0.25);
    EXPECT_EQ(secondPlays.mediaAvailability, QRBMediaAvailability::online);
    EXPECT_EQ(secondPlays.takes[2].mediaAvailability, QRBMediaAvailability::offline);

    const auto thirdPlays = withSel("", "SEL");
    EXPECT_EQ(thirdPlays.activeTakeIndex, 2);
    EXPECT_EQ(thirdPlays.name, "third");
    EXPECT_EQ(thirdPlays.sourceFile, "c.wav");
    EXPECT_EQ(thirdPlays.mediaAvailability, QRBMediaAvailability::offline);

    const auto firstPlays = parseItem(R"rpp(NAME one
PLAYRATE 1.5 1 -3
TAKE
NAME two
PLAYRATE 2 0 5
<VOLENV
  PT 0 1
>
<TAKEFX
  <VST x
  >
>)rpp");
    EXPECT_EQ(firstPlays.takeCount, 2);
    EXPECT_EQ(firstPlays.activeTakeIndex, 0);
    EXPECT_EQ(firstPlays.name, "one");
    EXPECT_EQ(firstPlays.playRate, 1.5);
    EXPECT_EQ(firstPlays.preservePitch, 1);
    EXPECT_EQ(firstPlays.pitchOffset, -3.0);
    EXPECT_TRUE(firstPlays.hasInactiveTakeData);
    EXPECT_FALSE(firstPlays.hasTakeFX);
    EXPECT_TRUE(firstPlays.volumeEnvelope.empty());
    EXPECT_EQ(parseItem("COMP 0 4").activeTakeIndex, 4);
}

// The playing take's FX chain is kept beside the item; an item without one,
// or whose chain belongs to a take that does not play, has no such record.
TEST(RPPItemChunk, TakeFXChainOfThePlayingTake) {
    const auto playing = parseItem(R"rpp(NAME one
<TAKEFX
  BYPASS 1 0 0
  <VST "VST: ReaEQ (Cockos)" reaeq.so 0 "" 0<56535472> ""
    AAAA
  >
  FXID {1}
  BYPASS 0 1 0
  <JS utility/volume ""
    0 -
  >
>)rpp");
    EXPECT_TRUE(playing.hasTakeFX);
    EXPECT_EQ(playing.takeFX.get().names, (std::vector<std::string>{"VST: ReaEQ (Cockos)", "utility/volume"}));
    EXPECT_EQ(playing.takeFX.get().bypass,
              (std::vector<RPPFXBypass>{{.bypassed = true, .offline = false}, {.bypassed = false, .offline = true}}));
    EXPECT_EQ(playing.takeFX.get().serializedStates.size(), 2u);

    struct Case { const char* what; const char* lines; };
    const Case none[] = {
        {"no chain", "NAME one"},
        {"a chain of a take that does not play", "NAME one\nTAKE\nNAME two\n<TAKEFX\n  <JS x \"\"\n  >\n>"},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.what);
        const auto item = parseItem(c.lines);
        EXPECT_FALSE(item.hasTakeFX);
        EXPECT_FALSE(item.takeFX.held());
        EXPECT_EQ(item.takeFX, RPPSideRecord<RPPItemTakeFX>{});
    }
    // An item read without its chain differs from the one read with it.
    EXPECT_NE(parseItem("NAME one"), playing);
}

TEST(RPPItemChunk, VolumePanAndPolarity) {
    struct Case { const char* lines; double volume; double pan; bool inverted; };
    const Case cases[] = {
        {"VOLPAN 0.5 -0.25 -1", 0.5, -0.25, true},
        {"VOLPAN 0.5 -0.25 1", 0.5, -0.25, false},
        {"VOLPAN 2", 2.0, 0.0, false},
        {"VOLPAN 2 0 1\nTAKEVOLPAN 0.1 0.5", 1.0, 0.1, false},
        {"VOLPAN -1 0 1\nVOLPAN 1 0 1", 1.0, 0.0, true},  // a later positive product never clears it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto item = parseItem(c.lines);
        EXPECT_EQ(item.volume, c.volume);
        EXPECT_EQ(item.takes[0].volume, c.volume);
        EXPECT_EQ(item.pan, c.pan);
        EXPECT_EQ(item.polarityInverted, c.inverted);
    }
}

TEST(RPPItemChunk, MediaSources) {
    struct Case { const char* name; std::string body; std::string file; double soffs; bool reversed; bool video;
                  QRBMediaAvailability availability; };
    const Case cases[] = {
        {"wave", "<SOURCE WAVE\nFILE \"C:\\My Audio\\a.wav\" 1\n>", "C:\\My Audio\\a.wav", 0.0, false, false,
         QRBMediaAvailability::online},
        {"wrapped, STARTPOS before", "SOFFS 1\n<SOURCE SECTION\nSTARTPOS 2.5\nMODE 2\n<SOURCE WAVE\nFILE in.wav\n"
         "STARTPOS 0.5\n>\n>", "in.wav", 4.0, true, false, QRBMediaAvailability::online},
        {"wrapped, STARTPOS after", "<SOURCE SECTION\n<SOURCE WAVE\nSTARTPOS 0.5\nFILE in.wav\n>\nSTARTPOS 2.5\n"
         "MODE 1\n>", "in.wav", 2.5, false, false, QRBMediaAvailability::online},
        {"wrapper keeps its own file", "<SOURCE SECTION\nFILE own.wav\nMODE 3\n<SOURCE _OFFLINE_WAVE\nFILE in.wav\n>\n>",
         "own.wav", 0.0, true, false, QRBMediaAvailability::offline},
        {"unknown kind", "<SOURCE FLAC\nFILE a.flac\n>", "a.flac", 0.0, false, false, QRBMediaAvailability::unknown},
        {"video", "<SOURCE VIDEO\nFILE clip.mp4\n>", "clip.mp4", 0.0, false, true, QRBMediaAvailability::unknown},
        {"nested video", "<SOURCE SECTION\n<SOURCE VIDEO\nFILE clip.MOV\n>\n>", "clip.MOV", 0.0, false, true,
         QRBMediaAvailability::unknown},
        // REAPER opens some audio files through its video source; they are audio.
        {"video source of an audio file", "<SOURCE VIDEO\nFILE C:\\bgm\\song.m4a\n>", "C:\\bgm\\song.m4a", 0.0, false,
         false, QRBMediaAvailability::unknown},
        {"nested video source of an audio file", "<SOURCE SECTION\n<SOURCE VIDEO\nFILE song.M4A\n>\n>", "song.M4A", 0.0,
         false, false, QRBMediaAvailability::unknown},
        {"MIDI inside a wrapper is no MIDI", "<SOURCE SECTION\n<SOURCE MIDI\nHASDATA 1 960 QN\nE 0 90 3c 64\n>\n>", "",
         0.0, false, false, QRBMediaAvailability::unknown},
        {"FILE without a value", "<SOURCE WAVE\nFILE\nSTARTPOS\nMODE\n>", "", 0.0, false, false,
         QRBMediaAvailability::online},
        {"the last FILE line", "<SOURCE WAVE\nFILE a.wav\nFILE \"b c.wav\"\n>", "b c.wav", 0.0, false, false,
         QRBMediaAvailability::online},
        {"file name beyond ASCII", "<SOURCE WAVE\nFILE \"Pri\xC3\xA8re \xE2\x80\x94 1.wav\" 1\n>",
         "Pri\xC3\xA8re \xE2\x80\x94 1.wav", 0.0, false, false, QRBMediaAvailability::online},
        {"tab before the value", "<SOURCE WAVE\nFILE\ta.wav\nSTARTPOS\t1.5\n>", "a.wav", 1.5, false, false,
         QRBMediaAvailability::online},
        {"quoted keyword", "<SOURCE WAVE\n\"FILE\" a.wav\nMODE2 2\n>", "", 0.0, false, false,
         QRBMediaAvailability::online},
        {"values that are no numbers", "<SOURCE WAVE\nFILE a.wav\nSTARTPOS 2\nSTARTPOS x\nMODE 2.0\n>", "a.wav", 2.0,
         false, false, QRBMediaAvailability::online},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = parseItem(c.body);
        EXPECT_EQ(item.sourceFile, c.file);
        EXPECT_EQ(item.soffs, c.soffs);
        EXPECT_EQ(item.takes[0].soffs, c.soffs);
        EXPECT_EQ(item.reversed, c.reversed);
        EXPECT_EQ(item.isVideo, c.video);
        EXPECT_EQ(item.mediaAvailability, c.availability);
        EXPECT_FALSE(item.isMIDI);
    }
}

TEST(RPPItemChunk, MIDIEvents) {
    const auto item = parseItem(R"rpp(SOFFS 0 2
<SOURCE MIDIPOOL
  HASDATA 1 480 QN
  POOLEDEVTS {P1}
  E 0 90 3c 64
  e 480 80 3c 00
  E 0 b0 7b 00
  E 0 b1 07 64
  E 10 e0 00 40
  E 0 e0 7f 7f
  E 0 c2 05 00
  E 0 d3 22 00
  E 0 a4 3c 11
  E 5 90 3e 50
  E 0 90 3e 00
  E 0 91 40 50
  E 0 91 40 51
  E 5 81 40 00
  E 5 80 41 00
  E 7 f0 00 00
  E 9 90 3c
  E x 90 3c 64
  E 0 90 3c 64
>)rpp");
    EXPECT_TRUE(item.isMIDI);
    EXPECT_TRUE(item.midi.get().pooled);
    EXPECT_EQ(item.midi.get().ticksPerQN, 480);
    EXPECT_EQ(item.midi.get().poolGUID, "{P1}");
    EXPECT_EQ(item.midiSoffsQN, 2.0);
    const std::vector<RPPMIDINote> notes = {
        {.start = 0, .length = 480, .pitch = 60, .velocity = 100, .channel = 0},
        {.start = 495, .length = 1, .pitch = 62, .velocity = 80, .channel = 0},
        {.start = 495, .length = 5, .pitch = 64, .velocity = 81, .channel = 1},  // two note-ons in one instant: one note
        {.start = 512, .length = 1, .pitch = 60, .velocity = 100, .channel = 0},  // no note-off: ends with the source
    };
    EXPECT_EQ(item.midi.get().notes, notes);
    const std::vector<RPPMIDICC> controllers = {
        {.tick = 480, .kind = 2, .number = 7, .value = 100, .channel = 1},
        {.tick = 490, .kind = 1, .number = 0, .value = 0, .channel = 0},
        {.tick = 490, .kind = 1, .number = 0, .value = 8191, .channel = 0},
        {.tick = 490, .kind = 3, .number = 0, .value = 5, .channel = 2},
        {.tick = 490, .kind = 4, .number = 0, .value = 0x22, .channel = 3},
        {.tick = 490, .kind = 5, .number = 60, .value = 0x11, .channel = 4},
    };
    EXPECT_EQ(item.midi.get().ccs, controllers);
    // Unreadable lines do not move the clock.
    EXPECT_EQ(item.midi.get().endTick, 512);
    EXPECT_EQ(item.midi.get().retriggeredNoteCount, 0);
    EXPECT_EQ(item.midi.get().doubledNoteCount, 1);
    EXPECT_EQ(item.midi.get().unendedNoteCount, 1);
    EXPECT_EQ(parseItem("<SOURCE MIDI\n>").midi.get().ticksPerQN, 960);
    EXPECT_FALSE(parseItem("<SOURCE MIDI\n>").midi.get().pooled);
}

// Notes the events leave open: a key that begins again while it sounds (a key
// sounds once on a channel: the earlier note ends there, or, begun in the same
// instant, is one note with it), and notes with no note-off before the source's
// last event (they end there). Before, the earlier note and the unended ones
// were lost without a word.
TEST(RPPItemChunk, NotesTheEventsLeaveOpenAreEndedAndCounted) {
    struct Case {
        const char* name;
        const char* events;
        std::vector<RPPMIDINote> notes;
        std::int64_t retriggered;
        std::int64_t unended;
        std::int64_t doubled = 0;
    };
    const Case cases[] = {
        {"a key begins again while it sounds", "E 0 90 3c 64\nE 240 90 3c 50\nE 240 80 3c 00\n",
         {{.start = 0, .length = 240, .pitch = 60, .velocity = 100}, {.start = 240, .length = 240, .pitch = 60, .velocity = 80}},
         1, 0},
        // REAPER writes a note that ends where the next of its key begins as on, on, off in one instant.
        {"the earlier note's note-off in the same instant", "E 0 90 3c 64\nE 240 90 3c 50\nE 0 80 3c 00\nE 240 80 3c 00\n",
         {{.start = 0, .length = 240, .pitch = 60, .velocity = 100}, {.start = 240, .length = 240, .pitch = 60, .velocity = 80}},
         1, 0},
        // REAPER writes notes of a key that start together as one, at the louder velocity.
        {"a note-on twice in one instant", "E 0 90 3c 50\nE 0 90 3c 64\nE 720 80 3c 00\nE 20 80 3c 00\n",
         {{.start = 0, .length = 720, .pitch = 60, .velocity = 100}}, 0, 0, 1},
        {"no note-off before the source ends", "E 0 91 3c 64\nE 100 90 40 64\nE 380 b0 7b 00\n",
         {{.start = 0, .length = 480, .pitch = 60, .velocity = 100, .channel = 1},
          {.start = 100, .length = 380, .pitch = 64, .velocity = 100}},
         0, 2},
        {"nothing left open", "E 0 90 3c 64\nE 240 80 3c 00\nE 0 80 3c 00\n",
         {{.start = 0, .length = 240, .pitch = 60, .velocity = 100}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = parseItem(std::string("<SOURCE MIDI\nHASDATA 1 960 QN\n") + c.events + ">");
        EXPECT_EQ(item.midi.get().notes, c.notes);
        EXPECT_EQ(item.midi.get().retriggeredNoteCount, c.retriggered);
        EXPECT_EQ(item.midi.get().doubledNoteCount, c.doubled);
        EXPECT_EQ(item.midi.get().unendedNoteCount, c.unended);
    }
}

// An event line is cut into tokens as any line is: blanks of either kind and
// extra tokens change nothing, a quote joins what it spans, and a blank that
// carries a combining mark is no blank.
TEST(RPPItemChunk, EventLinesAreCutIntoTokensAsAnyLine) {
    struct Case {
        const char* name;
        const char* noteOn;
        std::vector<RPPMIDINote> notes;
    };
    const RPPMIDINote note{.start = 10, .length = 240, .pitch = 60, .velocity = 100};
    const Case cases[] = {
        {"as REAPER writes it", "E 10 90 3c 64", {note}},
        {"a selected event", "e 10 90 3c 64", {note}},
        {"tabs and runs of blanks", "E\t10  90\t \t3c 64", {note}},
        {"tokens after the data bytes", "E 10 90 3c 64 0 \"x y\" \xC3\xA9", {note}},
        {"a signed delta", "E +10 90 3c 64", {note}},
        {"a quote in a data byte", "E 10 90 \"3c 64\"", {}},
        {"a quote opening in the status", "E 10 9\"0 3c\" 64", {}},
        {"a letter beyond ASCII in a data byte", "E 10 90 3c 64\xC3\xA9", {}},
        {"a blank with a combining mark after the data bytes", "E 10 90 3c 64 \xCC\x81", {}},
        {"a blank with a combining mark between data bytes", "E 10 90 3c \xCC\x81" "64", {}},
        {"too few tokens", "E 10 90 3c", {}},
        {"an upper-case hex byte", "E 10 90 3C 64", {note}},
        {"a signed data byte", "E 10 90 3c +64", {note}},
        {"a data byte of one digit", "E 10 90 3c 7", {{.start = 10, .length = 240, .pitch = 60, .velocity = 7}}},
        {"a data byte of three digits", "E 10 90 03c 64", {note}},
        {"two characters that are no hex byte", "E 10 90 3g 64", {}},
        {"no blank after the keyword", "E10 90 3c 64 00", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = parseItem(std::string("<SOURCE MIDI\nHASDATA 1 960 QN\n") + c.noteOn +
                                    "\nE 240 80 3c 00\n>");
        EXPECT_EQ(item.midi.get().notes, c.notes);
    }
}

// The one-pass reading of an event line against its tokens: for lines made of
// the spellings an event may take, whenever the one pass reads a line, the
// line's tokens read as the same event (and the lines REAPER writes are read so).
TEST(RPPItemChunk, PlainEventLinesReadAsTheirTokens) {
    const std::vector<std::string> keywords = {"E", "e", "X", "E1", ""};
    const std::vector<std::string> blanks = {" ", "\t", "  ", " \t ", ""};
    const std::vector<std::string> deltas = {"0", "10", "240", "+10", "-5", "007", "999999999999999999",
                                             "9999999999999999999", "1a", "1.5", "", "\"3"};
    const std::vector<std::string> bytes = {"90", "3c", "3C", "ff", "0", "100", "7fffffffffffffff", "g0",
                                            "\"3c", "x", "FF", "0x1", "\xC3\xA9"};
    const std::vector<std::string> tails = {"", " 0", " 0 \"x y\"", " \xC3\xA9", "\xC3\xA9", " \xCC\x81",
                                            "\"", "z", "\x01"};
    std::mt19937 random(4051);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    int read = 0;
    std::vector<std::string_view> tokens;
    for (int n = 0; n < 400'000; ++n) {
        std::string line = pick(keywords) + pick(blanks) + pick(deltas);
        for (int b = 0; b < 3; ++b) line += pick(blanks) + pick(bytes);
        line += pick(tails);
        RPPReader::detail::PlainEventValues values;
        if (!RPPReader::detail::readPlainEventLine(line, values)) continue;
        SCOPED_TRACE(line);
        ++read;
        RPPReader::tokenizeRPPLine(line, tokens);
        ASSERT_GE(tokens.size(), 5u);
        EXPECT_TRUE(tokens[0] == "E" || tokens[0] == "e");
        EXPECT_EQ(RPPReader::rppInteger(tokens[1]), values.delta);
        EXPECT_EQ(RPPReader::rppHexInteger(tokens[2]), values.status);
        EXPECT_EQ(RPPReader::rppHexInteger(tokens[3]), values.data1);
        EXPECT_EQ(RPPReader::rppHexInteger(tokens[4]), values.data2);
    }
    EXPECT_GT(read, 300);
    // Every delta and byte spelling with one space between, as REAPER writes
    // its lines; those of plain digits and two hexadecimal digits each are read.
    const auto isPlain = [](const std::string& token, bool hex) {
        return !token.empty() && token.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos &&
               (hex ? token.size() == 2 : token.size() <= 18);
    };
    for (const auto& delta : deltas) {
        for (const auto& status : bytes) {
            for (const auto& data1 : bytes) {
                for (const auto& data2 : bytes) {
                    const std::string line = "E " + delta + " " + status + " " + data1 + " " + data2;
                    SCOPED_TRACE(line);
                    RPPReader::detail::PlainEventValues values;
                    const bool plain = isPlain(delta, false) && isPlain(status, true) && isPlain(data1, true) &&
                                       isPlain(data2, true);
                    ASSERT_EQ(RPPReader::detail::readPlainEventLine(line, values), plain);
                    if (!plain) continue;
                    RPPReader::tokenizeRPPLine(line, tokens);
                    ASSERT_EQ(tokens.size(), 5u);
                    EXPECT_EQ(RPPReader::rppInteger(tokens[1]), values.delta);
                    EXPECT_EQ(RPPReader::rppHexInteger(tokens[2]), values.status);
                    EXPECT_EQ(RPPReader::rppHexInteger(tokens[3]), values.data1);
                    EXPECT_EQ(RPPReader::rppHexInteger(tokens[4]), values.data2);
                }
            }
        }
    }
    for (const char* line : {"E 0 90 3c 64", "e 240 80 3C 00", "E 960 b0 07 7f 0", "E\t10  90\t \t3c 64"}) {
        RPPReader::detail::PlainEventValues values;
        EXPECT_TRUE(RPPReader::detail::readPlainEventLine(line, values)) << line;
    }
}

// Notes of many keys sound at once and end in any order; a seeded run against a
// plain model of the rule: a note-on starts its key's note (ending the key's
// sounding note there; in the instant that note began it is that note, at the
// louder velocity), a note-off or zero-velocity note-on ends it (unless it comes
// at the tick where that note-on ended another: then it was the other's), the
// note is listed when it ends, and the notes sounding at the last event end
// there, in the order they began.
TEST(RPPItemChunk, ManyNotesSoundingAtOnceArePairedByKey) {
    std::mt19937 random(1217);
    std::string body = "<SOURCE MIDI\nHASDATA 1 960 QN\n";
    std::vector<RPPMIDINote> want;
    struct Sounding {
        std::int64_t tick = 0;
        std::int64_t velocity = 0;
        bool endedAnother = false;
    };
    std::map<std::pair<int, int>, Sounding> sounding;  // by (channel, pitch)
    std::int64_t tick = 0;
    std::int64_t retriggered = 0;
    std::int64_t offsOfEndedNotes = 0;
    std::int64_t doubled = 0;
    char line[64];
    for (int event = 0; event < 6000; ++event) {
        // Events of half the run on few keys, so that keys often begin again and meet a note-off in one instant.
        const bool fewKeys = event % 2 == 1;
        const int delta = static_cast<int>(random() % 3);
        const int channel = static_cast<int>(random() % (fewKeys ? 2 : 16));
        const int pitch = static_cast<int>(random() % (fewKeys ? 4 : 128));
        const int kind = static_cast<int>(random() % 3);  // note-on, note-off, note-on of velocity 0
        const int velocity = kind == 0 ? 1 + static_cast<int>(random() % 127) : 0;
        tick += delta;
        std::snprintf(line, sizeof line, "E %d %x %02x %02x\n", delta, (kind == 1 ? 0x80 : 0x90) | channel, pitch, velocity);
        body += line;
        const auto key = std::make_pair(channel, pitch);
        const auto found = sounding.find(key);
        const bool wasSounding = found != sounding.end();
        if (kind != 0 && wasSounding && found->second.endedAnother && found->second.tick == tick) {
            found->second.endedAnother = false;
            ++offsOfEndedNotes;
            continue;
        }
        if (kind == 0 && wasSounding && found->second.tick == tick) {
            found->second.velocity = std::max<std::int64_t>(found->second.velocity, velocity);
            ++doubled;
            continue;
        }
        if (wasSounding) {
            want.push_back({.start = found->second.tick, .length = std::max<std::int64_t>(1, tick - found->second.tick),
                            .pitch = pitch, .velocity = found->second.velocity, .channel = channel});
            sounding.erase(found);
        }
        if (kind == 0) {
            retriggered += wasSounding ? 1 : 0;
            sounding[key] = {.tick = tick, .velocity = velocity, .endedAnother = wasSounding};
        }
    }
    std::vector<RPPMIDINote> unended;
    for (const auto& [key, on] : sounding) {
        unended.push_back({.start = on.tick, .length = std::max<std::int64_t>(1, tick - on.tick), .pitch = key.second,
                           .velocity = on.velocity, .channel = key.first});
    }
    std::sort(unended.begin(), unended.end(), [](const RPPMIDINote& a, const RPPMIDINote& b) {
        return std::tie(a.start, a.channel, a.pitch) < std::tie(b.start, b.channel, b.pitch);
    });
    want.insert(want.end(), unended.begin(), unended.end());
    const auto item = parseItem(body + ">");
    // The run holds every case the rule tells apart.
    EXPECT_GT(retriggered, 0);
    EXPECT_GT(offsOfEndedNotes, 0);
    EXPECT_GT(doubled, 0);
    EXPECT_FALSE(unended.empty());
    EXPECT_EQ(item.midi.get().notes, want);
    EXPECT_EQ(item.midi.get().endTick, tick);
    EXPECT_EQ(item.midi.get().retriggeredNoteCount, retriggered);
    EXPECT_EQ(item.midi.get().doubledNoteCount, doubled);
    EXPECT_EQ(item.midi.get().unendedNoteCount, static_cast<std::int64_t>(unended.size()));
}

TEST(RPPItemChunk, SysExAndMetaBlocks) {
    const std::string sysex = base64({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    const std::string trackName = base64({0xFF, 0x03, 'H', 'a', 't', 's'});
    const std::string notSysEx = base64({0x90, 0x3C, 0x64});
    const auto item = parseItem("<SOURCE MIDI\n"
                                "<X 10 0\n" + sysex.substr(0, 4) + "\n" + sysex.substr(4) + "\n>\n"
                                "<X 5 1\n" + sysex + "\n>\n"          // flags set: dropped
                                "<x 5 0\n" + notSysEx + "\n>\n"       // neither SysEx nor meta: dropped
                                "<X 5 0\n!!!!\n>\n"                   // not base64: dropped
                                "<X 5 0\n" + sysex + "\n<N\n>\n>\n"   // nested chunk: dropped
                                "<X -1 0\n" + sysex + "\n>\n"         // negative delta: dropped, no clock
                                "<X\n" + sysex + "\n>\n"              // no delta: dropped, no clock
                                "<X 0 0 0 0 3 \"Hats\"\n" + trackName + "\n>\n"
                                "<X -1 0\n" + trackName + "\n>\n"       // damaged meta block: kept, never dropped
                                "<X 2 0\n" + trackName + "\n<N\n>\n>\n"
                                "E 1 90 3c 64\n>");
    ASSERT_EQ(item.midi.get().sysEx.size(), 1u);
    EXPECT_EQ(item.midi.get().sysEx[0].tick, 10);
    EXPECT_EQ(item.midi.get().sysEx[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(item.midi.get().droppedSysExCount, 6);
    ASSERT_EQ(item.midi.get().metaEvents.size(), 3u);
    EXPECT_EQ(item.midi.get().metaEvents[0].tick, 30);
    EXPECT_EQ(item.midi.get().metaEvents[0].bytes, (std::vector<std::uint8_t>{0xFF, 0x03, 'H', 'a', 't', 's'}));
    EXPECT_EQ(item.midi.get().metaEvents[1].tick, 30);
    EXPECT_EQ(item.midi.get().metaEvents[2].tick, 32);
    EXPECT_EQ(item.midi.get().endTick, 33);
}

TEST(RPPItemChunk, HostileMIDIValuesNeverOverflow) {
    const auto item = parseItem(R"rpp(<SOURCE MIDI
  E 9223372036854775807 90 3c 64
  E 1 80 3c 00
  <X 1 0
    8H8A9w==
  >
  E -9223372036854775807 80 3c 00
  E 0 e0 7fffffffffffffff 7fffffffffffffff
>)rpp");
    // Deltas that would leave the 64-bit range are unreadable and do not move the clock.
    EXPECT_EQ(item.midi.get().endTick, 0);
    EXPECT_EQ(item.midi.get().droppedSysExCount, 1);
    EXPECT_EQ(item.midi.get().notes, (std::vector<RPPMIDINote>{
                                  {.start = INT64_MAX, .length = 1, .pitch = 60, .velocity = 100, .channel = 0}}));
    EXPECT_TRUE(item.midi.get().ccs.empty());
}

// Reads every ITEM chunk of a text by the reader's way and by the plain way
// from the same place: the items, the place after them and the values noted
// as unsupported must be the same. Returns how many items were read.
std::size_t expectItemsReadAlikeBothWays(std::string_view text) {
    using RPPReader::detail::ItemLineReading;
    RPPReader::detail::LineCursor cursor{.text = text, .lineFeedsOnly = RPPReader::detail::textShape(text).lineFeedsOnly};
    std::size_t items = 0;
    std::string_view line;
    while (cursor.next(line)) {
        if (!line.starts_with('<') || RPPReader::rppChunkName(line) != "ITEM") continue;
        const std::size_t at = cursor.position;
        auto plain = cursor;
        RPPItem inPlace;
        RPPItem byTokens;
        RPPReader::detail::parseRPPItemChunk(cursor, inPlace, ItemLineReading::inPlace);
        RPPReader::detail::parseRPPItemChunk(plain, byTokens, ItemLineReading::byTokens);
        EXPECT_TRUE(inPlace == byTokens) << "item after line " << at;
        EXPECT_EQ(cursor.offset, plain.offset) << "item after line " << at;
        EXPECT_EQ(cursor.unsupportedValue.has_value(), plain.unsupportedValue.has_value()) << "item after line " << at;
        if (inPlace != byTokens) return items;
        ++items;
    }
    return items;
}

// Generated projects: the lines of REAPER's own items, in both shapes the
// benchmarks use, with MIDI, fades, sources and envelopes.
TEST(RPPItemChunk, GeneratedItemsReadAlikeBothWays) {
    EXPECT_GT(expectItemsReadAlikeBothWays(RPPLargeProject::generate(std::size_t{1} << 20)), 100u);
    RPPLargeProject::SessionShape shape{.audioTracks = 6, .midiTracks = 2, .itemsPerTrack = 12, .midiEventsPerItem = 4,
                                        .markers = 2, .tempoPoints = 2, .volumePointsPerTrack = 3, .takesPerTrack = 3};
    EXPECT_EQ(expectItemsReadAlikeBothWays(RPPLargeProject::generateSession(shape)), 96u);
}

// Seeded item lines of every keyword the reader reads (and a few it does not)
// with values of every kind: numbers, quoted and unquoted text, quotes inside
// tokens, letters beyond ASCII, combining marks after blanks and quotes, tabs,
// missing and extra values, and TAKE lines that switch the playing take.
TEST(RPPItemChunk, SeededItemLinesReadAlikeBothWays) {
    std::mt19937 random(20261230);
    const std::vector<std::string> keywords = {
        "POSITION", "LENGTH", "SNAPOFFS", "BEAT", "LOOP", "MUTE", "COLOR", "IGUID", "FADEIN", "FADEOUT", "YPOS",
        "COMP", "TAKE", "NAME", "GUID", "SOFFS", "VOLPAN", "TAKEVOLPAN", "PLAYRATE", "CHANMODE", "SM", "SEL", "IID",
        "ALLTAKES", "NAME\"x\"", "POSITION\xCC\x81", "P\xC3\xA9", "TAKE SEL",
        // Keywords cut short, run on or spelt in small letters, and a line that is one letter.
        "POSITIONS", "POS", "SOFF", "SMX", "S", "TAKEVOL", "TAKEVOLPANS", "FADE", "FADEINOUT", "position", "Length",
        "SEL LENGTH", "IID'GUID'"};
    const std::vector<std::string> values = {
        "1", "0", "-1", "2.5", "-0.25", "1e3", "0x10", "x", "{G-1}", "\"a b\"", "'q'", "`b`", "\"open", "a\"b c\"d",
        "\xC3\xA9", "\xCC\x81", "\"\xC3\xA9\"", "\"\"\xCC\x81", "SEL", "", "7"};
    const std::vector<std::string> blanks = {" ", " ", " ", "  ", "\t", " \xCC\x81", "\xC2\xA0"};
    for (int round = 0; round < 300; ++round) {
        std::string body;
        const int lines = 1 + static_cast<int>(random() % 24);
        for (int l = 0; l < lines; ++l) {
            if (random() % 12 == 0) {
                body += "<SOURCE WAVE\nFILE \"f" + std::to_string(l) + ".wav\"\n>\n";
                continue;
            }
            std::string line = keywords[random() % keywords.size()];
            const int count = static_cast<int>(random() % 10);
            for (int v = 0; v < count; ++v) line += blanks[random() % blanks.size()] + values[random() % values.size()];
            body += "  " + line + "\n";
        }
        const std::string text = "<ITEM\n" + body + ">\n";
        SCOPED_TRACE(text);
        ASSERT_EQ(expectItemsReadAlikeBothWays(text), 1u);
    }
}

// Seeded media sources, wrapped up to three deep, of the lines their reader
// reads (and a few it does not) with values of every kind: the file, start
// offset and mode the item takes from them must be the same both ways.
TEST(RPPItemChunk, SeededSourceLinesReadAlikeBothWays) {
    std::mt19937 random(20261231);
    const std::vector<std::string> headers = {"<SOURCE WAVE", "<SOURCE SECTION", "<SOURCE VIDEO", "<SOURCE _OFFLINE_WAVE",
                                              "<SOURCE FLAC"};
    const std::vector<std::string> keywords = {"FILE", "STARTPOS", "MODE", "LENGTH", "OVERLAP", "FILE\"x\"",
                                               "FIL\xC3\xA9", "FILE\xCC\x81", "\"FILE\""};
    const std::vector<std::string> values = {
        "a.wav", "\"a b.wav\"", "'c.wav'", "`d.wav`", "\"open.wav", "x\"y z\"w", "\"\xC3\xA9.wav\"", "\xCC\x81",
        "\"\"\xCC\x81", "1", "2", "3", "-2", "0.5", "1e1", "x", ""};
    const std::vector<std::string> blanks = {" ", " ", "  ", "\t", " \xCC\x81", "\xC2\xA0"};
    for (int round = 0; round < 300; ++round) {
        std::string body;
        int open = 0;
        const int lines = 1 + static_cast<int>(random() % 16);
        for (int l = 0; l < lines; ++l) {
            const auto pick = random() % 8;
            if (pick == 0 && open < 3) {
                body += headers[random() % headers.size()] + "\n";
                ++open;
                continue;
            }
            if (pick == 1 && open > 0) {
                body += ">\n";
                --open;
                continue;
            }
            std::string line = keywords[random() % keywords.size()];
            const int count = static_cast<int>(random() % 4);
            for (int v = 0; v < count; ++v) line += blanks[random() % blanks.size()] + values[random() % values.size()];
            body += (open > 0 ? "  " : "") + line + "\n";
        }
        for (; open > 0; --open) body += ">\n";
        const std::string text = "<ITEM\n<SOURCE WAVE\n" + body + ">\n>\n";
        SCOPED_TRACE(text);
        ASSERT_EQ(expectItemsReadAlikeBothWays(text), 1u);
    }
}

// Every item of every real project reads the same both ways.
TEST(RPPItemChunk, RealProjectItemsReadAlikeBothWays) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t items = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = PlatformFileIO::readFile(path);
        items += expectItemsReadAlikeBothWays(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    EXPECT_GT(items, 100u);
}

}  // namespace
