#include "VantrelRPPWrite/RPPMIDISource.h"

#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using RPPMIDISource::midiPoolGUID;
using RPPMIDISource::writeMIDISource;

std::string chunk(const QRBMIDISource& source, bool events = true, std::int64_t windowEnd = 0,
                  std::optional<std::string> pool = std::nullopt) {
    // Written at the top level, as a whole project's text ends: with its last line feed.
    RPPChunkText text(2, 0);
    writeMIDISource(text, source, pool, events, windowEnd);
    return text.take() + "\n";
}

QRBMIDINote note(std::int64_t tick, std::int64_t length, std::int64_t pitch = 60, std::int64_t velocity = 100,
                 std::int64_t channel = 0) {
    return {.tick = tick, .pitch = pitch, .lengthTick = length, .velocity = velocity, .channel = channel};
}

QRBMIDIController controller(std::int64_t type, std::int64_t number, std::int64_t value) {
    return {.ctrlType = type, .ctrlNum = number, .breakpoints = {{.tick = 0, .value = value}}};
}

TEST(RPPMIDISource, WritesEventsInTicksOf960PerQuarter) {
    struct Case {
        const char* name;
        QRBMIDISource source;
        std::int64_t windowEnd;
        std::string want;
    };
    const Case kCases[] = {
        {"no events, window end one quarter", {.id = "a"}, 960000,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 960 b0 7b 00\n>\n"},
        {"touching notes: the first note's off before the second's on", {.id = "a", .notes = {note(0, 240000), note(240000, 240000, 62)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 90 3c 64\n  E 240 80 3c 00\n  E 0 90 3e 64\n  E 240 80 3e 00\n"
         "  E 0 b0 7b 00\n>\n"},
        // Its note-off on the note-on's tick would come first and leave the note sounding.
        {"zero-length note: one tick long", {.id = "a", .notes = {note(960000, 0)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 960 90 3c 64\n  E 1 80 3c 00\n  E 0 b0 7b 00\n>\n"},
        // A velocity is brought into range; a pitch or channel outside MIDI's (200 was
        // written as 127, channel 20 as 15) is not written.
        {"velocity brought into range, keys outside MIDI's not written",
         {.id = "a", .notes = {note(0, 1000, 60, 0), note(0, 1000, 200), note(0, 1000, 61, 100, 20), note(0, 1000, -1)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 90 3c 01\n  E 1 80 3c 00\n  E 0 b0 7b 00\n>\n"},
        // Before the source's start an event is written at its start; the events after it
        // keep their ticks (a negative delta made 0 would move every later event).
        {"ticks truncate toward zero; before the start they are the start", {.id = "a", .notes = {note(1999, 0, 62), note(-1500, 0)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 90 3c 64\n  E 1 80 3c 00\n  E 0 90 3e 64\n  E 1 80 3e 00\n"
         "  E 0 b0 7b 00\n>\n"},
        {"a controller before the start", {.id = "a", .notes = {note(2000, 1000)},
                                           .controllers = {{.ctrlType = 2, .ctrlNum = 7, .breakpoints = {{.tick = -5000, .value = 9}}}}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 b0 07 09\n  E 2 90 3c 64\n  E 1 80 3c 00\n  E 0 b0 7b 00\n>\n"},
        // REAPER sounds one note per key at a time (a second note-on of a sounding key
        // replaces its note when read): notes of one key and channel that start together
        // are one note (the longer, the louder), and a note still sounding when the next
        // of its key starts ends there. Another channel is another key.
        {"stacked notes of one key", {.id = "a", .notes = {note(0, 240000, 60, 90), note(0, 480000, 60, 100), note(0, 240000, 60, 100, 9)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 90 3c 64\n  E 0 99 3c 64\n  E 240 89 3c 00\n  E 240 80 3c 00\n"
         "  E 0 b0 7b 00\n>\n"},
        {"overlapping notes of one key", {.id = "a", .notes = {note(0, 480000, 60, 90), note(240000, 480000, 60, 100), note(240000, 480000, 61)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 90 3c 5a\n  E 240 80 3c 00\n  E 0 90 3c 64\n  E 0 90 3d 64\n"
         "  E 480 80 3c 00\n  E 0 80 3d 00\n  E 0 b0 7b 00\n>\n"},
        // Values are brought into range; a controller number or key outside 0...127 (130
        // was written as controller 2 and key 127) and an unknown kind are not written.
        {"controllers", {.id = "a", .controllers = {controller(2, 7, 300), controller(5, 60, 5), controller(1, 0, 8191),
                                                     controller(1, 0, -8192), controller(1, 0, 0), controller(3, 0, 9),
                                                     controller(4, 0, 200), controller(9, 0, 1), controller(2, 130, 5),
                                                     controller(5, 130, 5), controller(2, -1, 5)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 b0 07 7f\n  E 0 a0 3c 05\n  E 0 e0 7f 7f\n  E 0 e0 00 00\n"
         "  E 0 e0 00 40\n  E 0 c0 09 00\n  E 0 d0 7f 00\n  E 0 b0 7b 00\n>\n"},
        {"sysex", {.id = "a", .sysex = {{.tick = 0, .data = {0xF0, 0x7E, 0xF7}}}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  <X 0 0\n    8H73\n  >\n  E 0 b0 7b 00\n>\n"},
        // At one tick note-offs come first, then the events as listed: the notes' ons, the
        // controllers' points, the SysEx messages.
        {"every kind of event at one tick",
         {.id = "a", .notes = {note(0, 240000), note(240000, 240000, 62)},
          .controllers = {{.ctrlType = 2, .ctrlNum = 7, .breakpoints = {{.tick = 240000, .value = 9}}}},
          .sysex = {{.tick = 240000, .data = {0xF0, 0x7E, 0xF7}}}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 90 3c 64\n  E 240 80 3c 00\n  E 0 90 3e 64\n  E 0 b0 07 09\n"
         "  <X 0 0\n    8H73\n  >\n  E 240 80 3e 00\n  E 0 b0 7b 00\n>\n"},
        {"a controller's points listed back to front",
         {.id = "a", .notes = {note(480000, 240000)},
          .controllers = {{.ctrlType = 2, .ctrlNum = 7, .breakpoints = {{.tick = 960000, .value = 2}, {.tick = 0, .value = 1}}}}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 b0 07 01\n  E 480 90 3c 64\n  E 240 80 3c 00\n  E 240 b0 07 02\n"
         "  E 0 b0 7b 00\n>\n"},
        {"source length beyond the last event", {.id = "a", .lengthTick = 1920000, .notes = {note(0, 240000)}}, 0,
         "<SOURCE MIDI\n  HASDATA 1 960 QN\n  E 0 90 3c 64\n  E 240 80 3c 00\n  E 1680 b0 7b 00\n>\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunk(c.source, true, c.windowEnd), c.want);
    }
}

// What the writer changes of a source so that it reads back, counted for the conversion's
// report.
TEST(RPPMIDISource, WhatTheWriterChangesIsCounted) {
    struct Case {
        const char* name;
        std::vector<QRBMIDINote> notes;
        RPPMIDIFit fit;
    };
    const Case kCases[] = {
        {"apart", {note(0, 240000), note(240000, 240000), note(0, 480000, 61)}, {}},
        {"stacked twice", {note(0, 240000), note(0, 240000), note(0, 100000), note(960000, 10)}, {.stacked = 2}},
        {"overlapping in a chain", {note(0, 960000), note(240000, 960000), note(480000, 100)}, {.shortened = 2}},
        {"stacked after an overlap", {note(0, 480000), note(240000, 480000), note(240000, 240000)}, {.stacked = 1, .shortened = 1}},
        {"within one REAPER tick", {note(100, 0), note(900, 0)}, {.stacked = 1}},
        {"pitch and channel outside MIDI's", {note(0, 1000, 128), note(0, 1000, 60, 100, 16), note(0, 1000, 60, 100, -1)},
         {.notesDropped = 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RPPMIDISource::sourceFit({.id = "a", .notes = c.notes}), c.fit);
    }
    // A large source, its keys interleaved and one key listed back to front: 300 overlapping notes of key 60 in a
    // chain, 150 starts of key 62 played twice each, on two channels.
    std::vector<QRBMIDINote> many;
    for (int i = 0; i < 150; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            many.push_back(note(i * 960000, 1920000, 60, 100, channel));
            many.push_back(note((149 - i) * 960000, 480000, 62, 100, channel));
            many.push_back(note((149 - i) * 960000, 480000, 62, 100, channel));
        }
    }
    EXPECT_EQ(RPPMIDISource::sourceFit({.id = "a", .notes = many}), (RPPMIDIFit{.stacked = 300, .shortened = 298}));
    // Controller points without a MIDI message: every point of such a lane.
    QRBMIDIController wide = controller(2, 200, 1);
    wide.breakpoints.push_back({.tick = 960000, .value = 2});
    QRBMIDIController channel16 = controller(2, 7, 1);
    channel16.channel = 16;
    EXPECT_EQ(RPPMIDISource::sourceFit({.id = "a", .controllers = {wide, controller(5, -3, 1), controller(0, 0, 1), controller(2, 127, 1), channel16}}),
              (RPPMIDIFit{.pointsDropped = 5}));
}

TEST(RPPMIDISource, PooledSourcesCarryTheirIdentityAndLaterItemsOnlyTheReference) {
    const QRBMIDISource source{.id = "m1", .notes = {note(0, 960000)}};
    const auto guid = midiPoolGUID(source);
    EXPECT_THAT(guid, ::testing::MatchesRegex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"));
    EXPECT_EQ(midiPoolGUID(source), guid) << "the identity is derived, the same in every render";
    EXPECT_EQ(chunk(source, false, 0, guid), "<SOURCE MIDIPOOL\n  HASDATA 1 960 QN\n  POOLEDEVTS " + guid + "\n>\n");
    EXPECT_THAT(chunk(source, true, 0, guid), ::testing::HasSubstr("E 960 80 3c 00"));

    auto kept = source;
    kept.provenance["rppPoolGUID"] = "{ABC}";
    EXPECT_EQ(midiPoolGUID(kept), "{ABC}");
    kept.provenance["rppPoolGUID"] = "";
    EXPECT_EQ(midiPoolGUID(kept), guid);
}

TEST(RPPMIDISource, ANoteEndBeyondTheIntegerRangeEndsTheChunk) {
    const QRBMIDISource source{.id = "m9", .notes = {note(INT64_MAX - 1, 5)}};
    try {
        chunk(source);
        FAIL() << "no error";
    } catch (const RPPMIDIWindowError& error) {
        EXPECT_STREQ(error.what(),
                     "MIDI source 'm9' cannot be written to Reaper: note end exceeds the supported integer range.");
    }
}

// The conversion's report names what the writer changed of a source for every clip that
// plays it (a shared source on two tracks: both clips), and nothing for a source it wrote
// as it was.
TEST(RPPMIDISource, WhatTheWriterChangesIsNamedForEveryClipPlayingTheSource) {
    QRBSession session;
    session.midiSources = {
        {.id = "drums", .notes = {note(0, 240000, 36), note(0, 240000, 36), note(480000, 960000, 38), note(960000, 240000, 38)},
         .controllers = {controller(2, 300, 5)}},
        {.id = "clean", .notes = {note(0, 240000, 36), note(240000, 240000, 36)}},
    };
    for (const auto& [name, source] : {std::pair{"Kit", "drums"}, std::pair{"Copy", "drums"}, std::pair{"Keys", "clean"}}) {
        QRBTrack track{.name = name, .kind = QRBTrackKind{QRBTrackKind::MIDI}};
        track.midiClips.push_back(QRBMIDIClip{.sourceID = source, .name = std::string(name) + " clip", .lengthTick = 1920000});
        session.tracks.push_back(track);
    }
    QRBToRPPAdapter adapter(session, ConversionOptions{}, MediaFileServices::platform());
    (void)adapter.renderRPPProject();
    std::vector<std::string> named;
    for (const auto& line : adapter.notes)
        if (line.find("MIDI clip") != std::string::npos) named.push_back(line);
    const std::string changed =
        "1 note(s) starting with another of the same pitch and channel are written as one with it; 1 note(s) still "
        "sounding when the next of the same pitch and channel starts end there (REAPER sounds one note per pitch and "
        "channel at a time); 1 controller point(s) are not written: their controller number, channel or kind has no MIDI "
        "message.";
    EXPECT_THAT(named, ::testing::ElementsAre("Track 'Kit': MIDI clip 'Kit clip': " + changed,
                                              "Track 'Copy': MIDI clip 'Copy clip': " + changed));
}

}  // namespace
