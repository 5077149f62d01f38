// Every real session converts; two are pinned clip by clip.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

namespace {

using PTXTestSessions::realSession;

// Finds the first track of that name, or null when there is none. The pointer goes into the
// session's own track list, so it holds only while that session lives and its tracks are not
// changed.
const QRBTrack* trackNamed(const QRBSession& session, std::string_view name) {
    const auto found = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const QRBTrack& t) { return t.name == name; });
    return found == session.tracks.end() ? nullptr : &*found;
}

TEST(PTXToQRBRealSessions, EverySessionConvertsAndReportsWhatItSkips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Counted so that the test cannot pass on an empty file list, where the loop body would never
    // run.
    int sessions = 0;
    for (const auto& path : SharedFixtures::corpusFiles("ptx", ".ptx")) {
        SCOPED_TRACE(path.filename().string());
        ++sessions;
        std::vector<std::string> progress;
        PTXToQRBAdapter::Conversion conversion;
        // The result is declared outside the macro and assigned within it, so that the checks
        // below can use it. A throw ends the whole test at that session, and the trace above gives
        // the file's name.
        ASSERT_NO_THROW(conversion = PTXToQRBAdapter::convert(
                            {.sessionURL = path, .progress = [&](std::string_view text) { progress.emplace_back(text); }}));
        EXPECT_TRUE(conversion.session.originIsProTools);
        EXPECT_EQ(conversion.session.sourceContainer, "PTX");
        // The first and last texts frame the conversion: loading is announced before anything
        // else, and building comes last. The text after the bracket varies, so just its start is
        // compared.
        EXPECT_EQ(progress.front(), "Loading PTX file...");
        EXPECT_THAT(progress.back(), testing::StartsWith("Building RPP ("));
        // A finding without text would leave the user with a report entry that explains nothing;
        // what is skipped may differ per session, so the findings themselves are not pinned.
        for (const auto& finding : conversion.report) EXPECT_FALSE(finding.message.empty());
    }
    EXPECT_GE(sessions, 19) << "both corpus folders are read";
}

// The part of a clip that the pinned tests compare. The lane is the channel of the track the clip
// plays on, 0 for the .L clips and 1 for the .R clips of a stereo track.
struct Clip {
    std::string name;
    std::int64_t start, end;
    std::optional<std::int64_t> lane;
    friend bool operator==(const Clip&, const Clip&) = default;
};

// What a session holds that another save of it holds too: its tracks with their kind and
// format, the clips on them, its markers, tempo map, pool and MIDI notes.
struct SessionContent {
    std::vector<std::tuple<std::string, std::string, std::string>> tracks;  // name, kind, format
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>> clips;  // track, clip, start, end, in
    std::vector<std::pair<std::string, std::int64_t>> markers;
    std::vector<QRBTempoPoint> tempo;
    std::size_t poolFiles = 0;
    std::vector<std::size_t> midiNotes;  // per source
    friend bool operator==(const SessionContent&, const SessionContent&) = default;
};

// Reduces a session to values that can be compared with ==. The lists keep the session's order, so
// a track or clip that moves counts as a difference. The app, the mixer and the report are left
// out, since two saves may differ there.
SessionContent contentOf(const QRBSession& session) {
    SessionContent content{.tempo = session.tempoMap, .poolFiles = session.poolFiles.size()};
    for (const auto& track : session.tracks) {
        content.tracks.emplace_back(track.name, track.kindRawValue(), track.format);
        // A clip without a name is compared as an empty one, so a missing name and an empty name
        // count as equal here.
        for (const auto& clip : track.clips) content.clips.emplace_back(track.name, clip.name.value_or(""), clip.start, clip.end, clip.sourceIn);
    }
    for (const auto& marker : session.markers) content.markers.emplace_back(marker.name, marker.position);
    // Notes are compared by their number per source, not by pitch or time.
    for (const auto& source : session.midiSources) content.midiNotes.push_back(source.notes.size());
    return content;
}

// The Pro Tools 2018.7 (macOS) save of SinkDown converts to what its 2019.6 (Windows)
// re-save converts to: the same tracks, clips, markers, tempo, pool and notes.
TEST(PTXToQRBRealSessions, The2018SaveOfASessionConvertsAsIts2019ReSave) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto older = PTXToQRBAdapter::convert({.sessionURL = realSession("nahsra58-Musc156__Student copy of SinkDown.Midi Assn 1.bak.001.ptx")});
    const auto later = PTXToQRBAdapter::convert({.sessionURL = realSession("Musc156__Student copy of SinkDown.Midi Assn 1.ptx")});
    // Pins that the first file really is the older save; without it, two copies of the same save
    // would pass the comparison below.
    EXPECT_EQ(older.session.sourceApp, "Pro Tools 2018.7.0");
    const auto content = contentOf(older.session);
    EXPECT_EQ(content, contentOf(later.session));
    // Equality alone would also hold for two empty results, so the sizes are pinned too.
    EXPECT_EQ(content.tracks.size(), 10u);
    EXPECT_EQ(content.clips.size(), 8u);
    EXPECT_EQ(content.poolFiles, 4u);
    // Its mixer is read too: every track has the colour of the re-save.
    std::map<std::string, std::optional<QRBColor>> colours;
    // Keyed by name, which is enough because the track lists were compared above.
    for (const auto& track : later.session.tracks) colours[track.name] = track.color;
    for (const auto& track : older.session.tracks) {
        // Checked apart from the comparison, since two absent colours are equal and would hide a
        // mixer that was not read. A name the later save lacks also yields an absent colour, as
        // operator[] adds an empty entry.
        EXPECT_TRUE(track.color.has_value()) << track.name;
        EXPECT_EQ(track.color, colours[track.name]) << track.name;
    }
}

// The sessions added beside their other saves: what each converts to.
TEST(PTXToQRBRealSessions, BackupsAndOlderSavesConvertWithTheirTracksAndClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // One file with the outcome expected of it. The clips are summed over all tracks, while the
    // tracks themselves are compared one by one, in order.
    struct Case {
        const char* file;
        const char* app;
        std::vector<std::pair<std::string, std::string>> tracks;  // name, kind
        std::size_t clips, poolFiles, markers, midiSources;
    };
    const auto audio = [](std::initializer_list<const char*> names) {
        std::vector<std::pair<std::string, std::string>> tracks;
        for (const char* name : names) tracks.emplace_back(name, "audio");
        return tracks;
    };
    // The comping session's 25 tracks in session order: 5 audio, 3 aux, 1 master, 4 aux and 12
    // audio. The list is put together in pieces because the kinds alternate and the comparison
    // depends on the order.
    auto comping = audio({"Drums", "Ac Bass", "Ac Pno", "E Pno (Aux Keys)", "Megan Solo"});
    for (const char* aux : {"Solo Dly", "Solo Verb", "Mix Bus"}) comping.emplace_back(aux, "aux");
    comping.emplace_back("Master 1", "master");
    for (const char* aux : {"BG Verb", "BG Echo", "Meg Bus", "KK BG Bus"}) comping.emplace_back(aux, "aux");
    for (const auto& track : audio({"Meg Solo Fill", "Meg Hi 1", "Meg Hi 2", "Meg Mid 1", "Meg Mid 2", "Meg Lo 1", "Meg Lo 2",
                                    "Meg 7", "Meg 8", "KK 1", "KK 2", "KK 3"}))
        comping.push_back(track);
    // The rows with no clips and no pool files still matter: they show that a nearly empty session
    // converts, down to the one without any track.
    const Case kCases[] = {
        {"AzaliaPe-escuela__Untitled.bak.000.ptx", "Pro Tools Studio 2022.12.0", {{"Inst 1", "Instrument"}}, 0, 0, 0, 0},
        {"AzaliaPe-escuela__asas.bak.000.ptx", "Pro Tools Studio 2022.12.0", {{"bateria", "Instrument"}, {"Inst 1", "Instrument"}},
         0, 0, 0, 0},
        {"AzaliaPe-escuela__sss.ptx", "Pro Tools Studio 2022.12.0", {}, 0, 0, 0, 0},
        {"nahsra58-Musc156__Project one.bak.001.ptx", "Pro Tools 2019.6.0", {{"Inst 1", "Instrument"}}, 0, 0, 0, 0},
        // An earlier state of the comping session than its 2019.6 re-save: 34 regions, not 45,
        // and 11 clips on Megan Solo, not 18.
        {"nahsra58-Musc156__Vocal Comping Session.Edited@45cc057.ptx", "Pro Tools 12.8.3", comping, 32, 27, 9, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto conversion = PTXToQRBAdapter::convert({.sessionURL = realSession(c.file)});
        // A reference into the conversion, which therefore has to stay alive until the last check
        // of this round.
        const auto& session = conversion.session;
        EXPECT_EQ(session.sourceApp, c.app);
        std::vector<std::pair<std::string, std::string>> tracks;
        std::size_t clips = 0;
        for (const auto& track : session.tracks) {
            // The raw kind is compared as text, and its spelling counts: "audio", "aux" and
            // "master" are lower case, "Instrument" is not.
            tracks.emplace_back(track.name, track.kindRawValue());
            clips += track.clips.size();
        }
        EXPECT_EQ(tracks, c.tracks);
        EXPECT_EQ(clips, c.clips);
        EXPECT_EQ(session.poolFiles.size(), c.poolFiles);
        EXPECT_EQ(session.markers.size(), c.markers);
        EXPECT_EQ(session.midiSources.size(), c.midiSources);
    }
}

TEST(PTXToQRBRealSessions, ProTools3StudentVersion) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = realSession("Musc156__Pro Tools 3 (Student Version).ptx")});
    const QRBSession& session = conversion.session;
    EXPECT_EQ(session.sampleRate, 48000);
    EXPECT_EQ(session.sourceApp, "Pro Tools 2019.6.0");
    // ASSERT, because front() below needs at least one track.
    ASSERT_EQ(session.tracks.size(), 12u);
    EXPECT_EQ(session.tracks.front().name, "Click") << "tracks keep their session order";

    // A track that is missing gives an empty list, so the comparison fails with a readable
    // difference instead of going through a null pointer.
    const auto clipsOf = [&](std::string_view name) {
        std::vector<Clip> clips;
        if (const QRBTrack* track = trackNamed(session, name))
            for (const auto& c : track->clips) clips.push_back({c.name.value_or(""), c.start, c.end, c.chanTargetLane});
        return clips;
    };
    // Clips come lane by lane: both clips of the left channel, then both of the right. On each
    // lane the second clip starts at 864000, just where the first ends, so the edit leaves no gap
    // and no overlap.
    EXPECT_EQ(clipsOf("Drums"), (std::vector<Clip>{{"Drums_01.L", 0, 864000, 0}, {"Drums_01-02.L", 864000, 1248000, 0},
                                                   {"Drums_01.R", 0, 864000, 1}, {"Drums_01-02.R", 864000, 1248000, 1}}));
    EXPECT_EQ(clipsOf("E Bass"), (std::vector<Clip>{{"E Bass_01-01.L", 0, 864000, 0}, {"E Bass_01-02.L", 864000, 1248000, 0},
                                                    {"E Bass_01-01.R", 0, 864000, 1}, {"E Bass_01-02.R", 864000, 1248000, 1}}));
    EXPECT_EQ(trackNamed(session, "Drums")->format, "stereo");
    // The second E Bass clip does not start at the head of its file. It plays 1248000 - 864000 =
    // 384000 samples from 96000, so it ends at 480000, well within the file's 876000.
    EXPECT_EQ(trackNamed(session, "E Bass")->clips[1].sourceIn, 96000);
    // The pool files carry the length and format their descriptors record, which
    // is what a file that is not on disk is known by.
    std::vector<std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>, std::optional<std::int64_t>,
                           std::optional<std::int64_t>>>
        pool;
    // Only audio files are listed, so other media in the pool would not upset the comparison.
    for (const auto& f : session.poolFiles)
        if (f.mediaKind == QRBMediaKind::audio)
            pool.emplace_back(f.name.value_or(""), f.durationSamples, f.channelsHint, f.sampleRateHint, f.bitDepthHint);
    // Lengths count samples per channel: the two-channel Drums file has 864000, the same as the
    // first Drums clip on one lane.
    EXPECT_EQ(pool, (decltype(pool){{"Drums_01.wav", 864000, 2, 48000, 24}, {"E Bass_01.wav", 876000, 2, 48000, 24}}));

    std::size_t midiClips = 0;
    for (const auto& track : session.tracks) {
        // MIDI clips may sit on Instrument tracks alone in this session. The kind is checked just
        // where there are clips, so an Instrument track without any is allowed.
        if (!track.midiClips.empty()) {
            EXPECT_EQ(track.kind, QRBTrackKind::Instrument) << track.name;
        }
        midiClips += track.midiClips.size();
    }
    EXPECT_EQ(midiClips, 20u);
    // One source per placement, then the three regions only the pool holds.
    ASSERT_EQ(session.midiSources.size(), 23u);
    // Ids count from one while the list counts from zero, so the last placement, at index 19, ends
    // in 20.
    EXPECT_EQ(session.midiSources[19].id, "ptx-placement-000020");
    EXPECT_EQ(session.midiSources[20].provenance.at("ptx.poolOnly"), "true");

    // Three markers, at bars 2, 6 and 10 of 4/4 at 120 BPM.
    ASSERT_EQ(session.markers.size(), 3u);
    // The number is the count of whole bars before the marker, one less than its bar number: bar 2
    // is 1, bar 6 is 5 and bar 10 is 9.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{"Verse 1", 1}, {"Verse 2", 5}, {"Verse 3 (Copied)", 9}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(session.markers[i].name, expected[i].first);
        // A bar of four beats at 120 BPM lasts 2 seconds, which is 96000 samples at 48000 Hz. Bar
        // 6 is thus at 5 * 96000 = 480000.
        EXPECT_EQ(session.markers[i].position, expected[i].second * 96000);
    }
    // A constant tempo gives a single point at tick 0, not one per bar or marker.
    ASSERT_EQ(session.tempoMap.size(), 1u);
    EXPECT_EQ(session.tempoMap[0], (QRBTempoPoint{.tick = 0, .bpm = 120}));
}

// The comping session's mixer: sends to its reverb and delay auxes, a monitor bus.
TEST(PTXToQRBRealSessions, VocalCompingMixerAndPlaylists) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = realSession("Musc156__Vocal Comping Session.Edited.ptx")});
    const QRBSession& session = conversion.session;
    EXPECT_TRUE(session.hasRoutingData);
    EXPECT_FALSE(session.buses.empty());
    // Exactly one bus may be the default monitor; none or two would leave the choice of output
    // open.
    EXPECT_EQ(std::count_if(session.buses.begin(), session.buses.end(), [](const QRBBus& b) { return b.isDefaultMonitor; }), 1);
    std::size_t sends = 0;
    for (const auto& track : session.tracks) sends += track.sends.size();
    // The sends are summed over all tracks, as the test asks just that the mixer's sends arrive,
    // not where each one goes.
    EXPECT_GT(sends, 0u);
    const QRBTrack* megan = trackNamed(session, "Megan Solo");
    ASSERT_NE(megan, nullptr);
    // ASSERT, because the lines below look into the alternatives, which a track need not have.
    ASSERT_TRUE(megan->alternatives);
    EXPECT_EQ(megan->alternatives->identities.size(), 11u);
    EXPECT_EQ(megan->alternatives->identities[0].id, "Megan Solo/pl0");
    // The index counts from zero, so 10 is the last of the 11 playlists, not the first. std::get
    // throws if the selection is of another sort than a single playlist, which fails the test as
    // well.
    EXPECT_EQ(std::get<QRBPlaybackSingle>(megan->alternatives->playback.selection).index, 10) << "the playlist named like the track";
    // Other findings are allowed; a damaged block would mean that part of the session was not
    // understood.
    for (const auto& finding : conversion.report) EXPECT_NE(finding.category, "damaged block") << finding.message;
}

TEST(PTXToQRBRealSessions, AsasIsOneInstrumentTrackWithItsNotes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = realSession("escuela__asas.ptx")});
    const QRBSession& session = conversion.session;
    EXPECT_EQ(session.sampleRate, 44100);
    EXPECT_EQ(session.sourceApp, "Pro Tools Studio 2022.12.0");
    ASSERT_EQ(session.tracks.size(), 1u);
    EXPECT_EQ(session.tracks[0].name, "bateria");
    EXPECT_EQ(session.tracks[0].kind, QRBTrackKind::Instrument);
    ASSERT_EQ(session.tracks[0].midiClips.size(), 1u);
    const auto& clip = session.tracks[0].midiClips[0];
    // A clip holds no notes itself; it names its source by id, and the notes are looked up in the
    // session's list.
    const auto source = std::find_if(session.midiSources.begin(), session.midiSources.end(),
                                     [&](const QRBMIDISource& s) { return s.id == clip.sourceID; });
    // Stops the test before the iterator is used when no source has the clip's id.
    ASSERT_NE(source, session.midiSources.end());
    EXPECT_FALSE(source->notes.empty());
    EXPECT_EQ(source->provenance.at("ptx.copyOnWrite"), "placement-independent");
}

// Pro Tools 2024.10 ends its regions with the clip-gain row and two zero bytes; read as
// the last four bytes, the row came out as 65535 (or 0) and every clip lost its gain
// with a warning. Each of the five rows is bound to one region.
TEST(PTXToQRBRealSessions, StayinAliveIsAProTools2024SessionWithItsClipGains) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = realSession("abplayzGH-music__Stayin' Alive.ptx")});
    const QRBSession& session = conversion.session;
    EXPECT_EQ(session.sourceApp, "Pro Tools Ultimate 2024.10.0");
    EXPECT_EQ(session.sampleRate, 48000);
    ASSERT_TRUE(session.frameRate);
    EXPECT_EQ(session.frameRate->num, 30);
    EXPECT_EQ(session.frameRate->den, 1);
    ASSERT_EQ(session.tempoMap.size(), 1u);
    EXPECT_EQ(session.tempoMap[0].bpm, 120.0);
    ASSERT_EQ(session.tracks.size(), 15u);
    std::map<std::string, double> gains;
    for (const auto& track : session.tracks) {
        // The master has no clip to compare, so it is taken out first; the other 14 tracks are
        // each a mono audio track with one clip.
        if (track.name == "Master 1") {
            EXPECT_EQ(track.kind, QRBTrackKind::master);
            continue;
        }
        EXPECT_EQ(track.kind, QRBTrackKind::audio) << track.name;
        EXPECT_EQ(track.format, "mono") << track.name;
        ASSERT_EQ(track.clips.size(), 1u) << track.name;
        EXPECT_EQ(track.clips[0].end, 9345619) << track.name;
        // A clip without a gain counts as 0 and is left out. The map below therefore also fails
        // when a track that should have no gain gets one.
        if (track.clips[0].gainDB.value_or(0) != 0) gains[track.name] = *track.clips[0].gainDB;
    }
    EXPECT_EQ(gains, (std::map<std::string, double>{{"Bass", 2.6}, {"HI TOM", 1.7}, {"KICK", -0.9},
                                                    {"Kinley VOX", 1.7}, {"Sam Guitar", 2.6}}));
    // The gains could be right while a warning is still reported, so the report is searched too.
    for (const auto& finding : conversion.report) EXPECT_THAT(finding.message, testing::Not(testing::HasSubstr("clip-gain row")));
}

// Pro Tools saves a fade-out's record at its clip's end (every one of the 218
// fade-outs of this session's timeline does): each reaches its clip, with its
// length, as the fade-ins reach theirs at their clip's start.
TEST(PTXToQRBRealSessions, FadeOutsOfARealSessionReachTheirClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto conversion =
        PTXToQRBAdapter::convert({.sessionURL = realSession("LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx")});
    // Counts fades by direction. A fade of another direction is counted and needs a length, but
    // its place and number are not pinned.
    std::map<std::string, std::int64_t> attached;
    for (const auto& track : conversion.session.tracks)
        for (const auto& clip : track.clips)
            for (const auto& fade : clip.fades) {
                ++attached[fade.direction];
                if (fade.direction == "fade_out") {
                    // A fade-out's start is the clip's end and not the end less the fade's length,
                    // so code that draws or writes it must reckon backwards from there.
                    EXPECT_EQ(fade.start, clip.end) << track.name;
                }
                if (fade.direction == "fade_in") {
                    EXPECT_EQ(fade.start, clip.start) << track.name;
                }
                EXPECT_GT(fade.duration, 0) << track.name;
            }
    // The totals catch fades that were dropped for lack of a clip, which the loop above cannot see
    // as it visits attached fades only.
    EXPECT_EQ(attached["fade_in"], 207);
    EXPECT_EQ(attached["fade_out"], 218);
}

// Pro Tools 2020.9.1 on macOS at 48 kHz and 25 fps: audio tracks beside instrument
// tracks with one MIDI clip each; the meter goes to 3/4 for bar 46 and back to 4/4.
TEST(PTXToQRBRealSessions, FoolMeHoldsInstrumentTracksAndAMeterChange) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto conversion = PTXToQRBAdapter::convert(
        {.sessionURL = realSession("evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx")});
    const QRBSession& session = conversion.session;
    EXPECT_EQ(session.sourceApp, "Pro Tools 2020.9.1");
    EXPECT_EQ(session.sampleRate, 48000);
    ASSERT_TRUE(session.frameRate);
    EXPECT_EQ(session.frameRate->num, 25);
    std::size_t audio = 0;
    std::size_t instruments = 0;
    for (const auto& track : session.tracks) {
        if (track.kind == QRBTrackKind::audio) ++audio;
        // Audio tracks are counted above and leave here; tracks of other kinds add to neither
        // count.
        if (track.kind != QRBTrackKind::Instrument) continue;
        ++instruments;
        EXPECT_EQ(track.midiClips.size(), 1u) << track.name;
    }
    EXPECT_EQ(audio, 12u);
    EXPECT_EQ(instruments, 14u);
    ASSERT_FALSE(session.tempoMap.empty());
    // Compared with a tolerance, since a fractional tempo such as 141.3 has no exact binary form.
    EXPECT_NEAR(session.tempoMap[0].bpm, 141.3, 1e-3);
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> meters;
    for (const auto& meter : session.meterMap) meters.emplace_back(meter.bar, meter.num, meter.denom);
    // The first entry is at bar 2, not bar 1. The 3/4 lasts one bar because the next entry, at 47,
    // sets 4/4 again; an entry holds until the one after it.
    EXPECT_THAT(meters, testing::ElementsAre(std::tuple{2, 4, 4}, std::tuple{46, 3, 4}, std::tuple{47, 4, 4}));
}

TEST(PTXToQRBRealSessions, CancelledTokenStopsBeforeLoading) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ConversionCancellationToken token;
    // Cancelled before the call, so the outcome does not depend on timing between threads.
    token.cancel();
    std::vector<std::string> progress;
    EXPECT_THROW(PTXToQRBAdapter::convert({.sessionURL = realSession("escuela__asas.ptx"),
                                           .cancellation = &token,
                                           .progress = [&](std::string_view text) { progress.emplace_back(text); }}),
                 ConversionCancellationError);
    // Not even the loading text was sent, which shows that the token is looked at before the first
    // progress report.
    EXPECT_TRUE(progress.empty());
}

}  // namespace
