/*
 * Turns small sessions built in memory into REAPER project text through QRBToRPPAdapter and checks
 * that text and the notes the adapter collects. A test fills a QRBSession, builds an adapter on it
 * with its options, sets a track selection if it needs one, and then calls renderRPPProject. That
 * call returns the text and fills the notes, so the notes are read after it. Exact comparisons go
 * through a helper that masks identities, which differ from one render to the next. Clip, marker
 * and automation positions are samples at 48000 a second and come out as seconds, so 24000 is
 * written as 0.5.
 */
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The project text with every invented identity replaced by {GUID}.
std::string render(const QRBSession& session, ConversionOptions options = {}) {
    // Switched on whatever options come in, so a test about muted clips being left out has to
    // build its own adapter. So does a test that reads notes, as this adapter is gone on return.
    options.includeMutedClips = true;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    const auto text = adapter.renderRPPProject();
    // An identity in another form, such as one in lower case, is not masked and makes an exact
    // comparison fail.
    static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    return std::regex_replace(text, guid, "{GUID}");
}

QRBSession smallSession() {
    QRBSession session;
    session.sampleRate = 48000;
    session.frameRate = QRBFrameRate{.num = 25, .den = 1};
    // A quarter note is 960000 ticks, so tick 3840000 is four quarters on: the start of bar 2 in
    // 4/4, and 2 seconds at 120 BPM.
    session.tempoMap = {{.tick = 0, .bpm = 120}, {.tick = 3840000, .bpm = 90, .linear = true}};
    session.meterMap = {{.tick = 0, .num = 4, .denom = 4}, {.tick = 3840000, .bar = 2, .num = 7, .denom = 8}};
    session.markers = {QRBMarker{.name = "#1 Verse", .comments = "take two", .position = 48000, .number = 1},
                       QRBMarker{.name = "Chorus", .position = 96000, .number = 2, .kind = "range", .end = 144000}};
    QRBTrack vox{.name = "Lead Vox", .format = "mono"};
    // A single point at position 0 comes out as the track's fixed VOLPAN and not as an envelope:
    // -6 dB is 10^(-6/20) = 0.5012, and the pan of -50 becomes -0.5.
    vox.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6}};
    vox.pan = std::vector<QRBIntegerPoint>{{.position = 0, .value = -50}};
    vox.clips.push_back(QRBNestedClip{.name = "Vox 1",
                                      .sourceFile = "Media/vox.wav",
                                      .start = 48000,
                                      .end = 96000,
                                      .sourceIn = 24000,
                                      .gainDB = -6,
                                      .fades = {QRBFade{.direction = "fade_in", .start = 48000, .duration = 4800,
                                                        .curveSlope = "equal_power"}}});
    session.tracks.push_back(vox);
    session.tracks.push_back(QRBTrack{.name = "Ideas", .kind = QRBTrackKind{QRBTrackKind::folder}});
    return session;
}

TEST(RPPProjectRenderer, WritesTheHeaderMarkersTempoAndATrackAsGoldenText) {
    // Compared as a whole, so the order of lines and their indentation count too. Names with a
    // space are quoted, while Ideas and Chorus stand bare. The range takes two MARKER lines of
    // number 2, one at its start and one at its end. The last number of a tempo point is its
    // meter, as denominator * 65536 + numerator: 7/8 gives 8 * 65536 + 7 = 524295. The folder
    // track is written as a plain track, and its kind is kept in a track note under EXTENSIONS.
    EXPECT_EQ(render(smallSession()),
              "<REAPER_PROJECT 0.1 7.0 1372525904\n"
              "  SAMPLERATE 48000 0 0\n"
              "  TEMPO 120 4 4\n"
              "  TIMEMODE 5 2 5 25 0 -1 0 0\n"
              "  AUTOXFADE 1\n"
              "  ENVATTACH 1\n"
              "  PANLAW 0.7079457843841379\n"
              "  RULERHEIGHT 76 97\n"
              "  RULERLANE 1 12 \"\" 0 0\n"
              "  MARKER 1 1 \"#1 Verse \xE2\x80\x94 take two\" 0 0 1 B {GUID} 0 1\n"
              "  MARKER 2 2 Chorus 1 0 1 B {GUID} 0 1\n"
              "  MARKER 2 3 \"\" 1\n"
              "  <TEMPOENVEX\n"
              "    ACT 1 -1\n"
              "    VIS 1 0 1\n"
              "    LANEHEIGHT 0 0\n"
              "    ARM 1\n"
              "    DEFSHAPE 1 -1 -1\n"
              "    PT 0 120 1 262148\n"
              "    PT 2 90 0 524295\n"
              "  >\n"
              "  <TRACK {GUID}\n"
              "    NAME \"Lead Vox\"\n"
              "    BEAT 0\n"
              "    PANMODE 3\n"
              "    PANLAWFLAGS 3\n"
              "    VOLPAN 0.5011872336272722 -0.5 -1 -1 1\n"
              "    MUTESOLO 0 0 0\n"
              "    NCHAN 2\n"
              "    TRACKID {GUID}\n"
              "    AUTOMODE 1\n"
              "    <ITEM\n"
              "      POSITION 1\n"
              "      LENGTH 1\n"
              "      SOFFS 0.5\n"
              "      LOOP 0\n"
              "      NAME \"Vox 1\"\n"
              "      VOLPAN 0.5011872336272722 0 1 -1 1\n"
              "      FADEIN 5 0.1 0 1 0 0 1\n"
              "      <SOURCE WAVE\n"
              "        FILE Media/vox.wav\n"
              "      >\n"
              "    >\n"
              "  >\n"
              "  <TRACK {GUID}\n"
              "    NAME Ideas\n"
              "    BEAT 0\n"
              "    PANMODE 3\n"
              "    PANLAWFLAGS 3\n"
              "    VOLPAN 1 0 -1 -1 1\n"
              "    MUTESOLO 0 0 0\n"
              "    NCHAN 2\n"
              "    TRACKID {GUID}\n"
              "    AUTOMODE 1\n"
              "  >\n"
              "  <EXTENSIONS\n"
              "    <S&M_TRACKNOTES {GUID}\n"
              "      |@VANTREL_TRACK_KIND=FOLDER\n"
              "    >\n"
              "  >\n"
              ">\n");
}

// One envelope point per position of either map: a meter change between tempo
// points keeps the tempo before it, the first of two tempo points at one
// position is the one written, and the maps need not be in order.
TEST(RPPProjectRenderer, TheTempoEnvelopeHasAPointAtEveryTempoAndMeterPosition) {
    constexpr std::int64_t kQuarter = 960'000;
    struct Case {
        const char* name;
        std::vector<QRBTempoPoint> tempo;
        std::vector<QRBMeterPoint> meter;
        const char* points;
    };
    // The third number of a point is 0 where the tempo ramps to the next point and 1 where it
    // holds; a meter number follows where a meter point stands. The ramp falls from 120 to 60
    // evenly over 2 quarters, so the time is the integral of 60 / (120 - 30q) for q from 0 to 2,
    // which is 2 ln 2 = 1.386 seconds; a held 120 would take 1. Without tempo points 120 BPM is
    // taken, and 4 quarters last 2 seconds.
    const Case cases[] = {
        {"meter change between tempo points",
         {{.tick = 0, .bpm = 120}, {.tick = 4 * kQuarter, .bpm = 60}},
         {{.tick = 0, .num = 4, .denom = 4}, {.tick = 2 * kQuarter, .num = 3, .denom = 4}},
         "    PT 0 120 1 262148\n    PT 1 120 1 262147\n    PT 2 60 1\n"},
        {"two tempo points at one position",
         {{.tick = 0, .bpm = 120}, {.tick = 2 * kQuarter, .bpm = 60}, {.tick = 2 * kQuarter, .bpm = 90}},
         {},
         "    PT 0 120 1\n    PT 1 60 1\n"},
        {"maps out of order, a ramp",
         {{.tick = 2 * kQuarter, .bpm = 60}, {.tick = 0, .bpm = 120, .linear = true}},
         {{.tick = 2 * kQuarter, .num = 6, .denom = 8}, {.tick = 0, .num = 4, .denom = 4}},
         "    PT 0 120 0 262148\n    PT 1.3862943611198906 60 1 524294\n"},
        {"meter points only",
         {},
         {{.tick = 0, .num = 4, .denom = 4}, {.tick = 4 * kQuarter, .num = 3, .denom = 4}},
         "    PT 0 120 1 262148\n    PT 2 120 1 262147\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.sampleRate = 48000;
        session.tempoMap = c.tempo;
        session.meterMap = c.meter;
        const auto text = render(session);
        // The points are the lines between DEFSHAPE and the closing bracket. The session has no
        // tracks, so this cannot be the DEFSHAPE of a track's envelope. The check for npos has to
        // come before the addition, which would wrap round to a small offset.
        const auto begin = text.find("    DEFSHAPE 1 -1 -1\n");
        ASSERT_NE(begin, std::string::npos);
        const auto first = begin + std::string_view("    DEFSHAPE 1 -1 -1\n").size();
        EXPECT_EQ(text.substr(first, text.find("  >\n", first) - first), c.points);
    }
}

TEST(RPPProjectRenderer, OptionsOffWriteTheFixedTempoAndNoMarkers) {
    ConversionOptions options;
    options.trackData.tempoMapAndTimeSignature = false;
    options.trackData.trackMarkers = false;
    const auto text = render(smallSession(), options);
    // The two lines are matched as one piece, so nothing may stand between them.
    EXPECT_THAT(text, HasSubstr("  TEMPO 120 4 4\n  AUTOXFADE 1\n"));
    EXPECT_THAT(text, Not(HasSubstr("TIMEMODE")));
    EXPECT_THAT(text, Not(HasSubstr("TEMPOENVEX")));
    EXPECT_THAT(text, Not(HasSubstr("MARKER")));
}

TEST(RPPProjectRenderer, ATrackLeftOutIsNamedInTheNotes) {
    ConversionOptions options;
    // Decides over the aux track below. The vca track does not depend on it: the test of the
    // notes' order sees it skipped under default options too.
    options.trackData.mainRoutingAssignments = false;
    auto session = smallSession();
    session.tracks.push_back(QRBTrack{.name = "FX Return", .kind = QRBTrackKind{QRBTrackKind::aux}});
    session.tracks.push_back(QRBTrack{.name = "Group 1", .kind = QRBTrackKind{QRBTrackKind::vca}});
    options.includeMutedClips = true;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    const auto text = adapter.renderRPPProject();
    EXPECT_THAT(text, Not(HasSubstr("FX Return")));
    EXPECT_THAT(adapter.notes, ::testing::Contains(HasSubstr("Track 'FX Return' (aux) was left out")));
    EXPECT_THAT(adapter.notes,
                ::testing::Contains("Track 'Group 1' (vca) skipped \xE2\x80\x94 Reaper mapping for this track type is pending"));
}

TEST(RPPProjectRenderer, MutedClipsLeftOutAreNamedInTheNotes) {
    auto session = smallSession();
    // This is the session's one clip, so the text may hold no item at all. The default options
    // used here leave muted clips out.
    session.tracks[0].clips[0].muted = true;
    ConversionOptions options;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    const auto text = adapter.renderRPPProject();
    EXPECT_THAT(text, Not(HasSubstr("<ITEM")));
    EXPECT_THAT(adapter.notes, ::testing::Contains(HasSubstr("muted clip 'Vox 1' was left out")));
}

// The text of each <TRACK chunk of a project, in order.
std::vector<std::string> trackChunks(const std::string& text) {
    std::vector<std::string> chunks;
    // The pattern asks for a line start, two spaces and the bracket, which keeps TRACKID and
    // S&M_TRACKNOTES out. The search goes on from at + 1 to get past the chunk just found. The
    // last chunk runs to the end of the text, with whatever follows the tracks; a text without
    // tracks gives an empty list.
    for (std::size_t at = text.find("\n  <TRACK"); at != std::string::npos;) {
        const std::size_t next = text.find("\n  <TRACK", at + 1);
        chunks.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return chunks;
}

std::size_t countOf(const std::string& text, const std::string& pattern) {
    // The pattern is a regular expression, so the caller has to escape a dot that is meant as one.
    // Matches are counted without overlap.
    const std::regex expression(pattern);
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), expression),
                                                  std::sregex_iterator()));
}

// The clips and fades gathered for the tracks of one name are let go once the
// last track of that name is written: every track of the name, wherever it
// stands among the others, writes its items with their fades.
TEST(RPPProjectRenderer, EveryTrackOfANameWritesItsItemsAndFades) {
    // Three clips of 1 second that start 2 seconds apart. The last ends 240000 samples after the
    // first starts, and the tracks are set 480000 apart, so no clips overlap, even on tracks of
    // one name. The fades last 4800 / 48000 = 0.1 and 2400 / 48000 = 0.05 seconds, the lengths
    // looked for below.
    const auto trackWithFadedClips = [](const std::string& name, std::int64_t at) {
        QRBTrack track{.name = name, .format = "mono"};
        for (std::int64_t i = 0; i < 3; ++i) {
            const std::int64_t start = at + i * 96000;
            track.clips.push_back(QRBNestedClip{
                .name = name + " " + std::to_string(i), .sourceFile = "Media/" + name + ".wav", .start = start,
                .end = start + 48000,
                .fades = {QRBFade{.direction = "fade_in", .start = start, .duration = 4800},
                          QRBFade{.direction = "fade_out", .start = start + 48000, .duration = 2400}}});
        }
        return track;
    };
    struct Case {
        std::vector<std::string> names;  // the session's tracks, in order
    };
    // The name is shared by neighbours, by tracks with another between them, by three tracks of
    // which two are neighbours, and by none. Clips let go after the first Vox would leave the
    // later ones without items.
    const std::vector<Case> cases = {{{"Vox", "Vox"}},
                                     {{"Vox", "Gtr", "Vox"}},
                                     {{"Gtr", "Vox", "Bass", "Vox", "Vox"}},
                                     {{"Vox", "Gtr", "Bass"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        QRBSession session = smallSession();
        session.tracks.clear();
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            session.tracks.push_back(trackWithFadedClips(c.names[i], static_cast<std::int64_t>(i) * 480000));
        }
        const auto chunks = trackChunks(render(session));
        ASSERT_EQ(chunks.size(), c.names.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            SCOPED_TRACE(i);
            // The line end closes the name, and clip names such as "Vox 0" are quoted, so this
            // matches the track's own NAME line.
            EXPECT_THAT(chunks[i], HasSubstr("NAME " + c.names[i] + "\n"));
            EXPECT_EQ(countOf(chunks[i], "<ITEM\n"), 3u);
            EXPECT_EQ(countOf(chunks[i], "FADEIN [0-9]+ 0\\.1 "), 3u);
            EXPECT_EQ(countOf(chunks[i], "FADEOUT [0-9]+ 0\\.05 "), 3u);
        }
    }
}

// A track's items are made as the project is written, after the passes that
// follow the walk; what making them notes still stands where the walk came to
// them: the report reads track by track, then what the later passes noted.
TEST(RPPProjectRenderer, NotesOfMakingItemsKeepTheirPlaceAmongTheTracks) {
    QRBSession session;
    session.sampleRate = 48000;
    const auto midiTrack = [](const std::string& name, const std::string& source) {
        QRBTrack track{.name = name, .kind = QRBTrackKind{QRBTrackKind::MIDI}};
        // No MIDI source is ever added to the session, so the clip's id leads nowhere and the clip
        // is left out with a note.
        track.midiClips.push_back(QRBMIDIClip{.sourceID = source, .name = name + " clip", .lengthTick = 960});
        return track;
    };
    auto first = midiTrack("Keys", "gone 1");
    first.inserts = {QRBInsert{.slot = 0, .name = "Far Synth"}};
    session.tracks.push_back(first);
    session.tracks.push_back(QRBTrack{.name = "Group 1", .kind = QRBTrackKind{QRBTrackKind::vca}});
    QRBTrack drums{.name = "Drums", .format = "mono"};
    drums.clips.push_back(QRBNestedClip{.name = "kick", .sourceFile = "kick.wav", .end = 48000, .muted = true});
    session.tracks.push_back(drums);
    session.tracks.push_back(midiTrack("Bass", "gone 2"));

    QRBToRPPAdapter adapter(session, ConversionOptions{}, MediaFileServices::platform());
    (void)adapter.renderRPPProject();
    // The muted clip's note leads although Drums is the third track. The other three follow the
    // session's order, with the vca track's note between those of the two MIDI tracks.
    const std::vector<std::string> want = {
        "Track 'Drums': muted clip 'kick' was left out (muted clips are not included).",
        "Track 'Keys': MIDI clip 'Keys clip' was left out: its MIDI source 'gone 1' is missing.",
        "Track 'Group 1' (vca) skipped \xE2\x80\x94 Reaper mapping for this track type is pending",
        "Track 'Bass': MIDI clip 'Bass clip' was left out: its MIDI source 'gone 2' is missing.",
    };
    // Ensures the five notes that the next lines reach for; more may follow. The insert's note
    // comes fifth, behind Bass, although its track is the first.
    ASSERT_GE(adapter.notes.size(), want.size() + 1);
    EXPECT_EQ(std::vector<std::string>(adapter.notes.begin(), adapter.notes.begin() + 4), want);
    EXPECT_THAT(adapter.notes[4], HasSubstr("Track 'Keys': Far Synth cannot be hosted by REAPER"));
}

// A MIDI track's output channel (a Cubase or Pro Tools track plays every event on it)
// has no place on a REAPER track: it is named, track by track; a track without one is not.
TEST(RPPProjectRenderer, AMidiTracksOutputChannelIsNamed) {
    QRBSession session;
    session.sampleRate = 48000;
    session.tracks.push_back(QRBTrack{.name = "Keys", .kind = QRBTrackKind{QRBTrackKind::MIDI}, .midiChannel = 3});
    session.tracks.push_back(QRBTrack{.name = "Pad", .kind = QRBTrackKind{QRBTrackKind::MIDI}});
    session.tracks.push_back(QRBTrack{.name = "Lead", .kind = QRBTrackKind{QRBTrackKind::Instrument}, .midiChannel = 16});
    QRBToRPPAdapter adapter(session, ConversionOptions{}, MediaFileServices::platform());
    (void)adapter.renderRPPProject();
    // Other notes are filtered out, and the rest is compared as a whole, so a note about Pad,
    // which has no channel, would fail.
    std::vector<std::string> named;
    for (const auto& note : adapter.notes)
        if (note.find("MIDI output channel") != std::string::npos) named.push_back(note);
    EXPECT_EQ(named, (std::vector<std::string>{
                         "Track 'Keys': its MIDI output channel 3 is not written; its events play on their own channels.",
                         "Track 'Lead': its MIDI output channel 16 is not written; its events play on their own channels."}));
}

// Under a track selection a track's automation keeps to the span of its
// written clips; without one it is written whole.
TEST(RPPProjectRenderer, UnderATrackSelectionAutomationKeepsToTheClipsSpan) {
    struct Case {
        const char* name;
        bool selected;
        std::vector<std::string> want;  // the volume envelope's points
    };
    const std::vector<Case> cases = {
        {"selected: the clips' span", true, {"PT 1 ", "PT 2.5 "}},
        {"whole session: every point", false, {"PT 0 ", "PT 4 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.sampleRate = 48000;
        QRBTrack vox{.name = "Vox", .format = "mono"};
        // These points stand at 0 and 4 seconds, both outside the clips. Under the selection,
        // points have to be made at the edges of the span; merely dropping what lies outside would
        // leave none.
        vox.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -12}, {.position = 192000, .value = 0}};
        vox.clips.push_back(QRBNestedClip{.name = "a", .sourceFile = "a.wav", .start = 48000, .end = 96000});
        // Starts before clip a ends, so the span runs from a's start to b's end: 48000 to 120000,
        // or 1 to 2.5 seconds.
        vox.clips.push_back(QRBNestedClip{.name = "b", .sourceFile = "b.wav", .start = 72000, .end = 120000});
        session.tracks.push_back(vox);
        session.tracks.push_back(QRBTrack{.name = "Gtr", .format = "mono"});
        QRBToRPPAdapter adapter(session, ConversionOptions{}, MediaFileServices::platform());
        // Has to be set before the render. An adapter whose selection is left alone writes the
        // whole session.
        if (c.selected) adapter.trackSelection = {"Vox"};
        const auto text = adapter.renderRPPProject();
        // Without a volume envelope find gives npos and substr throws, so the test stops here.
        const auto envelope = text.substr(text.find("<VOLENV2"));
        std::vector<std::string> points;
        const auto end = envelope.find('>');
        // Takes the text from PT up to and including the space after the position, which leaves
        // the value out. The first closing bracket ends the volume envelope, so points of later
        // chunks do not count.
        for (auto at = envelope.find("PT "); at < end; at = envelope.find("PT ", at + 1)) {
            points.push_back(envelope.substr(at, envelope.find(' ', at + 3) + 1 - at));
        }
        EXPECT_EQ(points, c.want);
        EXPECT_EQ(countOf(text, "<ITEM\n"), 2u);
    }
}

// Every invented identity is a random (version 4, variant 1) UUID, no two tracks share one, and a second
// render of the same session shares none with the first.
TEST(RPPProjectRenderer, InventedIdentitiesAreRandomUUIDsUniqueWithinAndAcrossProjects) {
    QRBSession session = smallSession();
    for (int index = 0; index < 200; ++index) {
        const auto number = std::to_string(index);
        QRBTrack track{.name = std::string("T").append(number), .format = "mono"};
        track.clips.push_back(QRBNestedClip{.name = std::string("C").append(number), .sourceFile = "Media/vox.wav",
                                            .start = 0, .end = 48000});
        session.tracks.push_back(track);
    }
    // Each call builds a new adapter on the same session, so equal identities in two calls could
    // only come from how they are made.
    const auto identities = [&] {
        ConversionOptions options;
        QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
        const auto text = adapter.renderRPPProject();
        // Looser than the UUID pattern below: it also finds a braced identity of about the right
        // length but the wrong form, which then fails the strict match. Searching with the strict
        // pattern alone would pass over it unseen.
        static const std::regex braced("\\{[^{}\\s]{30,40}\\}");
        static const std::regex uuid4("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), braced); it != std::sregex_iterator(); ++it) {
            EXPECT_TRUE(std::regex_match(it->str(), uuid4)) << it->str();
            found.push_back(it->str());
        }
        return found;
    };
    const auto first = identities();
    const auto second = identities();
    // A track names its identity twice (TRACK and TRACKID); no two tracks share one.
    std::set<std::string> seen(first.begin(), first.end());
    // The set folds a track's two mentions into one. At least as many must remain as there are
    // tracks, 200 and the two of smallSession; markers have identities too, so there may be more.
    EXPECT_GE(seen.size(), session.tracks.size());
    for (const auto& identity : second) EXPECT_FALSE(seen.contains(identity)) << identity;
}

}  // namespace
