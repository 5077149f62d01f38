// The Cubase 11, 12 and 13 projects of the shared corpus, read end to end, and the
// Cubase 5.1 project, which belongs to a generation this reader refuses by name.
#include "VantrelSteinbergRead/Container/CPRArrangementTail.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr const char* kTest = "NutstoneOrg-PS.Git-Testing__test.cpr";
constexpr const char* kFlow = "NutstoneOrg-PS.Git-Testing__Flow.cpr";
constexpr const char* kTest10 = "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr";
// A near-empty Cubase LE 12 project and its next save, which adds audio tracks and an FX channel.
constexpr const char* kEmptyLE12 = "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr";
constexpr const char* kEmptyLE12Next = "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr";
// A Cubase LE 11 project whose tempo changes once.
constexpr const char* kTempoChange = "takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr";

std::vector<std::string> kindsAndNames(const CPRProjectModel& model) {
    std::vector<std::string> tracks;
    for (const auto& track : model.tracks) tracks.push_back(track.kind + " " + track.name);
    return tracks;
}

const CPRTrackModel& trackNamed(const CPRProjectModel& model, std::string_view name) {
    const auto found = std::find_if(model.tracks.begin(), model.tracks.end(), [&](const auto& t) { return t.name == name; });
    if (found == model.tracks.end()) throw std::runtime_error("no track " + std::string(name));
    return *found;
}

// Cubase 13 saves its Arrangement set-up in revision 8 under an Arrangement of
// revision 3 (Cubase 15 pairs revision 8 with Arrangement revision 4); the set-up
// body reads as in Cubase 15: 48 kHz, 24 bits, 25 fps.
TEST(CPRCubase11To13Projects, EachProjectParsesWithItsSetup) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        const char* version;
        std::int64_t setupRevision;
        double sampleRate;
        std::int64_t bitDepth;
        double tempo;
    };
    const Case kCases[] = {
        {kTest, "13.0.10", 8, 48000, 24, 120},
        {kFlow, "13.0.10", 8, 48000, 24, 120},
        {kTest10, "13.0.10", 8, 48000, 24, 120},
        {"takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", "11.0.40", 7, 44100, 16, 124},
        {"takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia.cpr", "12.0.40", 7, 44100, 16, 112},
        {"takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia@ce740af.cpr", "12.0.40", 7, 44100, 16, 120},
        {"takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr", "12.0.70", 7, 44100, 16, 120},
        {kEmptyLE12, "12.0.70", 7, 44100, 16, 120},
        {kEmptyLE12Next, "12.0.70", 7, 44100, 16, 120},
        {kTempoChange, "11.0.40", 7, 44100, 16, 108},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", "12.0.50", 7, 44100, 16, 96},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch-03.bak.cpr", "12.0.50", 7, 44100, 16, 120},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto bytes = CPRTestProjects::readRealProject(c.file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        const auto setup = parsed.indexedOwner("PArrangeSetup");
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->revision, c.setupRevision);
        const auto model = CPRProjectParse::parseProjectModel(bytes);
        EXPECT_EQ(model.creatorVersion, c.version);
        EXPECT_EQ(model.sampleRate, c.sampleRate);
        EXPECT_EQ(model.bitDepth, c.bitDepth);
        EXPECT_EQ(model.frameRateCode, 5);
        EXPECT_NEAR(model.tempoBPM, c.tempo, 1e-3);
        ASSERT_EQ(model.outputBuses.size(), 1u);
        EXPECT_EQ(model.outputBuses[0].name, "Stereo Out");
        EXPECT_EQ(model.outputBuses[0].format, "stereo");
        EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
    }
}

// test.cpr: an audio track without events, a MIDI track with six parts, instrument
// tracks (one with its own part), a second MIDI track, empty automation tracks, the
// input/output folder and a marker track that holds no marker. Flow.cpr is a near copy;
// the backup test-10 has the same kinds of track but no part yet.
TEST(CPRCubase11To13Projects, Cubase13TracksPartsAndMarkers) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<std::string> kProjectTracks = {"Folder Input/Output Channels", "OutputBus Stereo Out", "Tempo ",
                                                     "Signature ", "Automation "};
    auto withProjectTracks = [&](std::vector<std::string> tracks) {
        tracks.insert(tracks.begin(), kProjectTracks.begin(), kProjectTracks.end());
        return tracks;
    };
    const auto full = withProjectTracks({"Audio Audio 01", "Automation ", "MIDI Drum Midi", "Instrument Keys", "Automation ",
                                         "MIDI Keys Midi", "Instrument Keys 2", "Automation ", "Instrument Drim Agent",
                                         "Automation ", "Marker Markers"});
    for (const char* file : {kTest, kFlow}) {
        SCOPED_TRACE(file);
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(file));
        EXPECT_EQ(model.creator, "Cubase");
        EXPECT_THAT(kindsAndNames(model), ElementsAreArray(full));
        EXPECT_EQ(trackNamed(model, "Audio 01").channelFormat, "mono");
        EXPECT_TRUE(trackNamed(model, "Audio 01").audioEvents.empty());
        EXPECT_EQ(trackNamed(model, "Keys").channelFormat, "stereo");

        std::vector<std::tuple<double, double, std::size_t>> drums;
        for (const auto& part : trackNamed(model, "Drum Midi").midiParts) {
            EXPECT_EQ(part.name, "Drum Midi");
            drums.emplace_back(part.start, part.length, part.events.size());
        }
        EXPECT_THAT(drums, ElementsAre(std::tuple{0.0, 17280.0, 54u}, std::tuple{17280.0, 1440.0, 5u},
                                       std::tuple{18720.0, 29280.0, 103u}, std::tuple{48000.0, 480.0, 4u},
                                       std::tuple{48480.0, 92160.0, 474u}, std::tuple{140640.0, 9120.0, 6u}));
        const auto& keysMidi = trackNamed(model, "Keys Midi").midiParts;
        ASSERT_EQ(keysMidi.size(), 1u);
        EXPECT_EQ(keysMidi[0].length, 168960.0);
        EXPECT_EQ(keysMidi[0].events.size(), 121u);
        const auto& keys2 = trackNamed(model, "Keys 2").midiParts;
        ASSERT_EQ(keys2.size(), 1u);
        EXPECT_EQ(keys2[0].length, 172800.0);
        EXPECT_EQ(keys2[0].events.size(), 62u);
        EXPECT_TRUE(trackNamed(model, "Keys").midiParts.empty());

        for (const auto& track : model.tracks) EXPECT_TRUE(track.automationLanes.empty()) << track.name;
        EXPECT_TRUE(model.markerLanes.empty() || model.markerLanes.front().markers.empty());
        EXPECT_TRUE(model.tempoAnchors.empty());
        EXPECT_TRUE(model.signatures.empty());
    }

    const auto backup = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(kTest10));
    EXPECT_THAT(kindsAndNames(backup),
                ElementsAreArray(withProjectTracks({"Audio Audio 01", "Automation ", "MIDI Drum Midi", "Instrument Drim Agent",
                                                    "Automation ", "Marker Markers"})));
    for (const auto& track : backup.tracks) EXPECT_TRUE(track.midiParts.empty() && track.audioEvents.empty()) << track.name;
}

// The Cubase 11 and 12 projects: recorded audio events on their tracks, and the MIDI
// and instrument parts of rausche-dirsch.
TEST(CPRCubase11To13Projects, Cubase11And12EventsAndParts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        std::size_t tracks;
        std::size_t audioEvents;
        std::size_t midiParts;
        std::size_t poolFiles;
    };
    const Case kCases[] = {
        {"takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", 14, 4, 0, 4},
        {"takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia.cpr", 11, 3, 0, 7},
        {"takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia@ce740af.cpr", 5, 0, 0, 0},
        {"takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr", 16, 7, 0, 7},
        {kEmptyLE12, 5, 0, 0, 0},
        {kEmptyLE12Next, 12, 0, 0, 0},
        {kTempoChange, 15, 5, 0, 5},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", 22, 44, 69, 10},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch-03.bak.cpr", 6, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(c.file));
        std::size_t audio = 0;
        std::size_t parts = 0;
        for (const auto& track : model.tracks) {
            audio += track.audioEvents.size();
            parts += track.midiParts.size();
        }
        EXPECT_EQ(model.tracks.size(), c.tracks);
        EXPECT_EQ(audio, c.audioEvents);
        EXPECT_EQ(parts, c.midiParts);
        EXPECT_EQ(model.audioPool.size(), c.poolFiles);
    }
    const auto rausche = CPRProjectParse::parseProjectModel(
        CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"));
    EXPECT_EQ(trackNamed(rausche, "Kontakt 7 01").kind, "Instrument");
    EXPECT_EQ(trackNamed(rausche, "Kontakt 7 01").midiParts.size(), 12u);
    EXPECT_EQ(trackNamed(rausche, "Battery 4 01").midiParts.size(), 20u);
    EXPECT_EQ(trackNamed(rausche, "Battery 4 01").midiParts[0].events.size(), 44u);
    EXPECT_EQ(trackNamed(rausche, "Bassdrum").kind, "Device");

    // "Audio 01" holds four audio parts of two bars (15,360 ticks) from tick 23,040 on,
    // one every 15,360 ticks, each with three events stored from the part's start: they
    // play at the part's start plus their own, wholly inside it.
    const auto& audio01 = trackNamed(rausche, "Audio 01");
    std::vector<std::pair<double, double>> inParts;  // (start, end of the part)
    for (const auto& event : audio01.audioEvents)
        if (event.part) inParts.emplace_back(event.start, event.part->end);
    std::vector<std::pair<double, double>> expected;
    for (const double part : {23040.0, 38400.0, 53760.0, 69120.0})
        for (const double stored : {0.0, 3840.0, 11520.0}) expected.emplace_back(part + stored, part + 15360.0);
    EXPECT_EQ(inParts, expected);
    EXPECT_EQ(audio01.audioEvents.size(), 24u);
    for (const auto& event : audio01.audioEvents) EXPECT_FALSE(event.muted);
    for (const auto& diagnostic : rausche.diagnostics) EXPECT_EQ(diagnostic.message.find("audio part"), std::string::npos);
}

// The near-empty Cubase LE 12 project holds only the project's own tracks (the
// input/output folder, the output bus, the tempo, signature and marker tracks), no file
// in its pool and a length of 600 s; its next save adds two mono audio tracks and an FX
// channel in its folder, still without a recording.
TEST(CPRCubase11To13Projects, ANearEmptyCubase12ProjectAndItsNextSave) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string folder = "Folder \u5165\u51fa\u529b\u30c1\u30e3\u30f3\u30cd\u30eb";
    const std::string markers = "Marker \u30de\u30fc\u30ab\u30fc";
    const std::vector<std::string> kProjectTracks = {folder, "OutputBus Stereo Out", "Tempo ", "Signature "};
    struct Case {
        const char* file;
        std::vector<std::string> added;  // between the signature and the marker track
    };
    const Case kCases[] = {
        {kEmptyLE12, {}},
        {kEmptyLE12Next,
         {"Audio Audio 01", "Automation ", "Audio Audio 02", "Automation ", "Folder FX \u30c1\u30e3\u30f3\u30cd\u30eb",
          "FXChannel FX 01-RoomWorks", "Automation "}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto bytes = CPRTestProjects::readRealProject(c.file);
        const auto model = CPRProjectParse::parseProjectModel(bytes);
        auto tracks = kProjectTracks;
        tracks.insert(tracks.end(), c.added.begin(), c.added.end());
        tracks.push_back(markers);
        EXPECT_THAT(kindsAndNames(model), ElementsAreArray(tracks));
        for (const auto& track : model.tracks) {
            EXPECT_TRUE(track.audioEvents.empty() && track.midiParts.empty()) << track.name;
            if (track.kind == "Audio") {
                EXPECT_EQ(track.channelFormat, "mono") << track.name;
            }
        }
        EXPECT_EQ(model.lengthSeconds, 600.0);
        EXPECT_TRUE(model.audioPool.empty());
        EXPECT_TRUE(model.poolClips.empty());
        EXPECT_TRUE(model.tempoAnchors.empty()) << "one tempo, 120 bpm";
        EXPECT_TRUE(model.signatures.empty()) << "a lone 4/4";
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        ASSERT_TRUE(parsed.pool);
        for (const auto& poolFolder : parsed.pool->folders) EXPECT_TRUE(poolFolder.childRanges.empty()) << poolFolder.name;
    }
}

// The medley's tempo track holds two events: 108 bpm from the start and 126 bpm from
// tick 49,920 (the 105th quarter note at 480 ticks each, 57.78 s in at 108 bpm), a step.
TEST(CPRCubase11To13Projects, ATempoChangeOfCubase11IsTwoSteps) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(kTempoChange));
    struct Want {
        double seconds, bpm, tick;
    };
    const Want kWant[] = {{0, 108, 0}, {104 * 60.0 / 108, 126, 49920}};
    ASSERT_EQ(model.tempoAnchors.size(), std::size(kWant));
    for (std::size_t i = 0; i < std::size(kWant); ++i) {
        SCOPED_TRACE(i);
        const auto& anchor = model.tempoAnchors[i];
        // The tempo is stored as a factor of a float's precision: 108 reads as 107.99999.
        EXPECT_NEAR(anchor.bpm, kWant[i].bpm, 1e-4);
        EXPECT_EQ(anchor.tick, kWant[i].tick);
        EXPECT_NEAR(anchor.seconds, kWant[i].seconds, 1e-4);
        EXPECT_FALSE(anchor.ramp);
    }
    EXPECT_TRUE(model.signatures.empty()) << "a lone 4/4";
}

// A Cubase in Japanese or German names the project's type in its language: the project
// still records where it lives (before, such a project read as one without a location,
// and no writer could build from it).
TEST(CPRCubase11To13Projects, ProjectsOfALocalisedCubaseRecordTheirLocation) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::pair<const char*, std::string> kCases[] = {  // the project directory
        {kTempoChange, "C:\\My Documents\\S205_Midi\u4f5c\u696d\\20220307A_\u3055\u3093\u307d\uff5e\u3068\u306a\u308a\u306e\u30c8\u30c8\u30ed\u30e1\u30c9\u30ec\u30fc\\"},
        {kEmptyLE12, "Q:\\\u4f5c\u696dMIDI\\20240928A_\u661f\u304b\u3052\u3055\u3084\u304b\u306b\\"},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", "C:\\Users\\micha\\audio\\arrangements\\"},
    };
    for (const auto& [file, directory] : kCases) {
        SCOPED_TRACE(file);
        const auto bytes = CPRTestProjects::readRealProject(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        ASSERT_TRUE(parsed.location) << parsed.locationIssue.value_or("");
        const auto [start, end] = parsed.location->projectDirectoryWire;
        EXPECT_EQ(CPRArrangementTail::readLabelledWire(bytes, start, end, "project directory", nullptr), directory);
    }
}

// A Cubase in Japanese or German names the system outputs folder in its language
// ("入出力チャンネル", "Eingangs-/Ausgangskanäle"): it is still known by its list, and the
// tempo and signature tracks on its output are found there, as in Cubase 13 (before, such
// a project read as one without them, and the tail's marker track went unread). Cubase LE
// and Elements write the tempo event without the track-variation core; it reads with its
// points all the same.
TEST(CPRCubase11To13Projects, TheSystemOutputsFolderOfALocalisedCubaseHoldsTheTempoAndSignatureTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        std::size_t tempoPoints;  // 0: a single tempo, read as the project's tempo
    };
    const Case kCases[] = {
        {kTest10, 0}, {kEmptyLE12, 0}, {kEmptyLE12Next, 0}, {kTempoChange, 2},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", 0},
        {"takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia.cpr", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto bytes = CPRTestProjects::readRealProject(c.file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
        const auto signature = parsed.indexedOwner("MSignatureTrackEvent");
        ASSERT_TRUE(tempo);
        ASSERT_TRUE(signature);
        ASSERT_FALSE(parsed.arrangementChildren.empty());
        const auto& folder = parsed.arrangementChildren.front();
        for (const auto at : {tempo->ownerStart, signature->ownerStart}) {
            EXPECT_GT(at, folder.childStart);
            EXPECT_LT(at, folder.payloadEnd);
        }
        EXPECT_EQ(parsed.markerOwners.size(), 1u) << "the marker track of the Arrangement's tail";
        const auto model = CPRProjectParse::parseProjectModel(bytes);
        EXPECT_EQ(model.tempoAnchors.size(), c.tempoPoints);
        EXPECT_GT(model.tempoBPM, 0.0);
    }
}

// Cubase 5.1 lays out its Arrangement root in an older form (revision 5); the refusal
// names the application that saved the project and what is supported.
TEST(CPRCubase11To13Projects, ACubase5ProjectIsRefusedByItsGeneration) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto bytes = CPRTestProjects::readRealProject("widwids-rgs-github__this is it test.cpr");
    try {
        (void)CPRParsedArchive::parseCPRArchive(bytes);
        FAIL() << "no error";
    } catch (const CPRError& error) {
        EXPECT_EQ(error.kind, CPRError::Kind::malformed);
        EXPECT_EQ(error.offset, 372);
        EXPECT_STREQ(error.what(),
                     "CPR/NPR: project saved by Cubase 5.1.0 is of an older generation (Arrangement root revision 5 at "
                     "byte 372); projects saved by Cubase or Nuendo 7 and later are supported");
    }
}

// A coloured event of rausche-dirsch stores its colour record between the attribute
// count and the record stamp; the name, gain and lane come after it as on the events
// without one. (Read at fixed places behind the count, the colour's tag stood for the
// stamp and its value for an empty name.)
TEST(CPRCubase11To13Projects, ColouredEventsKeepTheirNameStampAndGain) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto model = CPRProjectParse::parseProjectModel(
        CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"));
    struct Case {
        double start;
        std::optional<std::int64_t> colour;
        std::int32_t stamp;
    };
    const Case kCases[] = {{23040, 1, 22}, {34560, 0, 28}, {107520, 1, 37}, {236160, 0, 32}, {126720, std::nullopt, 10}};
    const auto& events = trackNamed(model, "Audio 01").audioEvents;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.start);
        const auto event = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.start == c.start; });
        ASSERT_NE(event, events.end());
        EXPECT_EQ(event->colorIndex, c.colour);
        EXPECT_EQ(event->name, "Audio 01_06");
        EXPECT_EQ(event->recordStamp, c.stamp);
        EXPECT_EQ(event->gainDB, 0.0);
        EXPECT_EQ(event->laneIndex, 0);
    }
}

}  // namespace
