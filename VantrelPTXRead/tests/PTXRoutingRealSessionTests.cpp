// The mixer and routing of the real sessions, pinned fact by fact.
#include "VantrelPTXRead/PTXRoutingReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXInsertReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

namespace {

using PTXTestSessions::realSession;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kVocalComping = "Musc156__Vocal Comping Session.Edited.ptx";
constexpr const char* kSinkDown = "Musc156__Student copy of SinkDown.Midi Assn 1.ptx";
constexpr const char* kProTools3 = "Musc156__Pro Tools 3 (Student Version).ptx";
constexpr const char* kSonorizzazione = "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx";
constexpr const char* kSonorizzazione2018 = "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx";
constexpr const char* kVocalComping12 = "nahsra58-Musc156__Vocal Comping Session.Edited@45cc057.ptx";
constexpr const char* kSinkDown2018 = "nahsra58-Musc156__Student copy of SinkDown.Midi Assn 1.bak.001.ptx";

// Every real session of the corpus, by file name.
const std::vector<std::string>& allSessions() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> names;
        for (const auto& path : SharedFixtures::corpusFiles("ptx", ".ptx")) names.push_back(path.filename().string());
        return names;
    }();
    return files;
}

struct Loaded {
    PTXReader reader;
    PTXMixerReader::TrackTable tracks;
    PTXRoutingData routing;
};

Loaded load(const std::string& file) {
    Loaded loaded{PTXReader(realSession(file)), {}, {}};
    loaded.reader.load();
    loaded.tracks = PTXGenerationReader::readCountedRegistryTracks(loaded.reader);
    loaded.routing = PTXRoutingReader::readRouting(loaded.reader, loaded.tracks);
    return loaded;
}

// Diagnostics of the mixer and routing families (the other readers leave their own).
std::vector<std::string> mixerDiagnostics(const PTXReader& reader) {
    static const std::vector<std::string> families = {"mixer state", "pan owner",   "send table",  "automation lane",
                                                      "pan lane",    "output route", "send route", "send state",
                                                      "bus catalog", "folder nesting", "insert declaration catalog",
                                                      "insert declaration reference", "track colour"};
    std::vector<std::string> found;
    for (const auto& d : reader.diagnostics())
        if (std::find(families.begin(), families.end(), d.family) != families.end()) found.push_back(d.message);
    return found;
}

TEST(PTXRoutingRealSessions, EverySessionReadsItsMixerWithoutAFaultOrADiagnostic) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t inserts = 0;
    for (const auto& file : allSessions()) {
        SCOPED_TRACE(file);
        auto loaded = load(file);
        PTXMixerReader::readVolumeAutomation(loaded.reader, loaded.tracks);
        PTXMixerReader::readMuteAutomation(loaded.reader, loaded.tracks);
        PTXMixerReader::readPanAutomation(loaded.reader, loaded.tracks);
        EXPECT_THAT(mixerDiagnostics(loaded.reader), IsEmpty());
        EXPECT_FALSE(loaded.reader.firstFault().has_value());
        for (const auto& [name, list] : loaded.routing.insertsByTrack) inserts += list.size();
    }
    EXPECT_GE(inserts, 126u);
}

// A Pro Tools 2021 session saved with one track soloed says so.
TEST(PTXRoutingRealSessions, TheSoloedTrackOfA2021SessionIsRead) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    EXPECT_THAT(load(kSonorizzazione).routing.soloByTrack,
                ElementsAre(std::pair<const std::string, bool>{"17-13416_TMI.S1_AudioMST", true}));
    EXPECT_THAT(load(kVocalComping).routing.soloByTrack, IsEmpty());
}

// Every Instrument track stores an empty send table followed by the owner's
// trailer (01 01 0A 00), not ten sends: it reads as no sends, not as a fault.
// Where it has inserts, its virtual instrument is the first of them; a track
// saved before an instrument was chosen has none.
TEST(PTXRoutingRealSessions, InstrumentTracksKeepAnEmptySendTableAndTheirVirtualInstrument) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t instruments = 0;
    for (const auto& file : allSessions()) {
        SCOPED_TRACE(file);
        auto loaded = load(file);
        for (const auto& track : PTXMixerReader::instrumentTrackRefs(loaded.reader)) {
            ++instruments;
            const auto sends = PTXMixerReader::readSendTable(loaded.reader, track);
            ASSERT_TRUE(sends.has_value());
            EXPECT_THAT(*sends, IsEmpty());
        }
        for (const auto& [name, track] : loaded.tracks) {
            if (track.kind != "Instrument") continue;
            const auto inserts = loaded.routing.insertsByTrack.find(name);
            if (inserts == loaded.routing.insertsByTrack.end()) continue;
            EXPECT_EQ(inserts->second.front().slot, 0) << name;
            EXPECT_EQ(inserts->second.front().declaredOutputChannels, 2) << name;
        }
        EXPECT_THAT(mixerDiagnostics(loaded.reader), IsEmpty());
    }
    EXPECT_GE(instruments, 11u);
}

// The 2022 backup whose Instrument track holds no plug-in yet: the track is
// read, with no insert and no send.
TEST(PTXRoutingRealSessions, AnInstrumentTrackWithoutAnInstrumentHasNoInsert) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto loaded = load("AzaliaPe-escuela__Untitled.bak.000.ptx");
    ASSERT_EQ(loaded.tracks.at("Inst 1").kind, "Instrument");
    EXPECT_THAT(loaded.routing.insertsByTrack, IsEmpty());
    EXPECT_THAT(loaded.routing.sends, IsEmpty());
    EXPECT_EQ(loaded.routing.activeByTrack.at("Inst 1"), true);
}

TEST(PTXRoutingRealSessions, VocalCompingPansItsHarmonyPairsHardLeftAndRight) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto loaded = load(kVocalComping);
    const auto pans = PTXMixerReader::readPanAutomation(loaded.reader, loaded.tracks);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"Meg Hi 1", -100}, {"Meg Hi 2", 100}, {"Meg Mid 1", -99}, {"Meg Mid 2", 100}, {"Meg Lo 1", -100}, {"Meg Lo 2", 100}};
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pans.first.contains(name));
        EXPECT_THAT(pans.first.at(name), ElementsAre(QRBReadPanPoint{0, value}));
        EXPECT_FALSE(pans.second.contains(name));  // mono tracks have one panner
    }
    // A stereo aux: left and right sides hard out.
    EXPECT_THAT(pans.first.at("Meg Bus"), ElementsAre(QRBReadPanPoint{0, -100}));
    EXPECT_THAT(pans.second.at("Meg Bus"), ElementsAre(QRBReadPanPoint{0, 100}));
}

TEST(PTXRoutingRealSessions, VocalCompingRoutesTheMegTracksToTheirBusAndTheMixBusToMain) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto loaded = load(kVocalComping);
    std::map<std::string, std::string> outputs;
    for (const auto& route : loaded.routing.outputRoutes) {
        EXPECT_FALSE(route.isAdditional);
        outputs[route.trackName] = route.destinationName;
    }
    for (const auto* name : {"Meg Hi 1", "Meg Hi 2", "Meg Mid 1", "Meg Mid 2", "Meg Lo 1", "Meg Lo 2", "Meg 7", "Meg 8"})
        EXPECT_EQ(outputs[name], "Meg BG Bus") << name;
    EXPECT_EQ(outputs["Mix Bus"], "Main");
    EXPECT_EQ(outputs["Master 1"], "Main");
    EXPECT_EQ(outputs.size(), 25u);
    const auto main = std::find_if(loaded.routing.outputRoutes.begin(), loaded.routing.outputRoutes.end(),
                                   [](const auto& r) { return r.trackName == "Mix Bus"; });
    EXPECT_EQ(loaded.routing.buses.at(static_cast<std::size_t>(main->busIndex - 1)).name, "Main");
    // The input of an aux is the bus that feeds it.
    const auto input = std::find_if(loaded.routing.inputRoutes.begin(), loaded.routing.inputRoutes.end(),
                                    [](const auto& r) { return r.trackName == "Meg Bus"; });
    ASSERT_NE(input, loaded.routing.inputRoutes.end());
    EXPECT_EQ(input->inputName, "Meg BG Bus");
}

struct Send {
    std::string source;
    std::int64_t slot;
    std::string destination;
    std::int64_t busNumber;
    bool hasRightPan;
    friend bool operator==(const Send&, const Send&) = default;
};

TEST(PTXRoutingRealSessions, VocalCompingHasEightSends) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto loaded = load(kVocalComping);
    std::vector<Send> sends;
    for (const auto& s : loaded.routing.sends) {
        EXPECT_FALSE(s.isPreFader);
        EXPECT_FALSE(s.isMuted);
        EXPECT_TRUE(s.isActive);
        EXPECT_EQ(s.volumePoints.size(), 1u);
        sends.push_back({s.sourceName, s.slot, s.destinationName, s.busNumber, !s.panRightPoints.empty()});
    }
    EXPECT_THAT(sends, ElementsAre(Send{"Megan Solo", 0, "Solo Dly", 49, false}, Send{"Megan Solo", 1, "Solo Verb", 52, false},
                                   Send{"Meg Bus", 0, "BG Verb", 67, true}, Send{"Meg Bus", 1, "BG Echo", 70, true},
                                   Send{"KK BG Bus", 0, "BG Verb", 67, true}, Send{"KK BG Bus", 1, "BG Echo", 70, true},
                                   Send{"Meg Solo Fill", 0, "BG Echo.R", 72, false},
                                   Send{"Meg Solo Fill", 1, "BG Verb", 67, false}));
    // "BG Echo.R" is a mono bus: a send to it has no panner.
    EXPECT_THAT(loaded.routing.sends[6].panPoints, IsEmpty());
}

TEST(PTXRoutingRealSessions, EmptySessionsHoldThirtyNineBusesAndTheirDefaultMonitorOutput) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<std::pair<std::string, std::string>> sessions = {
        {"Musc156__Project one.bak.000.ptx", "SPDIF 1-2"},
        {"Musc156__Untitled.ptx", "SPDIF 1-2"},
        {"escuela__Antonio Mexia.ptx", "Mac mini (bocinas) 1-2"},
        {"escuela__Untitled.ptx", "Mac mini (bocinas) 1-2"},
        {"escuela__hvgh.ptx", "Mac mini (bocinas) 1-2"}};
    for (const auto& [file, monitor] : sessions) {
        SCOPED_TRACE(file);
        const auto loaded = load(file);
        const auto& routing = loaded.routing;
        ASSERT_EQ(routing.buses.size(), 39u);
        ASSERT_EQ(routing.defaultOutputBuses.size(), 16u);
        ASSERT_TRUE(routing.defaultOutputBuses[0].has_value());
        const auto bus = std::find_if(routing.buses.begin(), routing.buses.end(),
                                      [&](const PTXBus& b) { return b.identity == routing.defaultOutputBuses[0]; });
        ASSERT_NE(bus, routing.buses.end());
        EXPECT_EQ(bus->name, monitor);
        EXPECT_EQ(bus->format, "stereo");
        EXPECT_TRUE(bus->isPhysicalOutput);
        ASSERT_EQ(routing.hardwarePaths.size(), 1u);
        EXPECT_EQ(bus->hardwarePathIdentity, routing.hardwarePaths[0].identity);
        EXPECT_THAT(routing.outputRoutes, IsEmpty());
        EXPECT_THAT(routing.sends, IsEmpty());
    }
}

// The counted registry's values are the tracks' ordinals (0 ... 9 in SinkDown,
// 1 ... n elsewhere), not hierarchy levels: a session without a folder track
// has no hierarchy, so no track is put at its top, none hidden.
TEST(PTXRoutingRealSessions, RegistryOrdinalsMakeNoRootTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& file : allSessions()) {
        SCOPED_TRACE(file);
        const auto loaded = load(file);
        const bool folders = std::any_of(loaded.tracks.begin(), loaded.tracks.end(),
                                         [](const auto& entry) { return entry.second.kind == "Folder"; });
        if (!folders) {
            EXPECT_THAT(loaded.routing.rootTracks, IsEmpty());
        }
    }
    // Pro Tools 2018 numbers the tracks 0 ... 50 but gives "Audio 2" and "CARTE"
    // the value 0 out of turn; the 2021 re-save numbers all 54 in turn.
    const auto loaded = load(kSonorizzazione2018);
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(loaded.reader);
    ASSERT_TRUE(registry);
    std::vector<std::string> zeros;
    for (const auto& [name, value] : registry->names)
        if (value == 0) zeros.push_back(name);
    EXPECT_THAT(zeros, ElementsAre("TMI-S1_Video", "Audio 2", "CARTE"));
    EXPECT_THAT(loaded.routing.rootTracks, IsEmpty());
}

TEST(PTXRoutingRealSessions, SinkDownStatesCommentsAndInserts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto loaded = load(kSinkDown);
    const auto& routing = loaded.routing;
    EXPECT_EQ(routing.activeByTrack.at("Kick Loop"), false);
    EXPECT_EQ(routing.activeByTrack.at("LVox"), true);
    EXPECT_EQ(routing.activeByTrack.at("Inst 1"), true);
    EXPECT_EQ(routing.trackNotes.at("Kick Loop"),
              "Make this work with the E. Bass.  Think Complimentary EQ without buildup at certain freq's.");
    EXPECT_THAT(routing.soloSafeByTrack, ElementsAre(std::pair<const std::string, bool>{"Click", true}));
    const auto& echo = routing.insertsByTrack.at("Echo");
    ASSERT_EQ(echo.size(), 2u);
    EXPECT_EQ(echo[0].makerCode, "Avid");
    EXPECT_EQ(echo[1].slot, 1);
    EXPECT_EQ(routing.insertsByTrack.at("Inst 1").front().productCode, "Boom");
    const auto& input = routing.inputRoutes.front();
    EXPECT_EQ(input.trackName, "Kick Loop");
    EXPECT_EQ(input.inputName, "Motu 5-6");
}

TEST(PTXRoutingRealSessions, ProTools3RoutesItsInstrumentsThroughBuses) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto loaded = load(kProTools3);
    std::map<std::string, std::string> outputs;
    for (const auto& route : loaded.routing.outputRoutes) outputs[route.trackName] = route.destinationName;
    EXPECT_EQ(outputs["Inst 1"], "Bus 1-2");
    EXPECT_EQ(outputs["Inst 6"], "Bus 3-4");
    EXPECT_EQ(outputs["Inst 7"], "Analog 1-2");
    EXPECT_EQ(outputs.size(), 12u);
    const auto volume = PTXMixerReader::readVolumeAutomation(loaded.reader, loaded.tracks);
    EXPECT_EQ(volume.at("Inst 7").front().gain, 7.9);
    EXPECT_EQ(volume.at("Master 1").front().gain, 2.1);
    const auto mute = PTXMixerReader::readMuteAutomation(loaded.reader, loaded.tracks);
    EXPECT_THAT(mute.at("Inst 1"), ElementsAre(QRBReadMutePoint{0, true}));
    EXPECT_THAT(mute.at("Inst 5"), ElementsAre(QRBReadMutePoint{0, false}));
}

}  // namespace

namespace {

// Pro Tools 2019 ends the 0x102D block six bytes after the 0x2619 block; the
// solo byte right after it is read there (the session is soloed in memory).
TEST(PTXRoutingRealSessions, TheSoloByteOfA2019TrackIsRead) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto stored = PTXTestSessions::readFile(realSession(kVocalComping));
    auto data = PTXReader::descramble(stored);
    data[19] = std::byte{0};  // stored unscrambled from here on
    PTXReader probe(realSession(kVocalComping));
    probe.loadBytes(data);
    const auto contexts = PTXRoutingReader::buildRoutingContexts(probe);
    ASSERT_TRUE(contexts);
    std::int64_t soloByte = 0;
    for (const auto& track : contexts->plain.trackRefs) {
        const auto name = PTXMixerReader::trackNameAt(probe, contexts->plain.trackNamesByIdentity, track.start, track.end);
        if (name != "Meg Hi 2") continue;
        const auto owner = probe.blockHeader(track.start);
        const auto holder = probe.blockHeader(owner->payloadStart);
        const auto state = probe.blockHeader(holder->payloadStart);
        ASSERT_EQ(holder->end - state->end, 6);
        soloByte = state->end;
    }
    ASSERT_NE(soloByte, 0);
    data[static_cast<std::size_t>(soloByte)] = std::byte{1};
    PTXReader soloed(realSession(kVocalComping));
    soloed.loadBytes(data);
    EXPECT_THAT(PTXRoutingReader::readSoloStates(soloed, contexts->plain),
                ElementsAre(std::pair<const std::string, bool>{"Meg Hi 2", true}));
}

}  // namespace

namespace {

// Every track states its colour, a palette colour or "none of its own", or
// the reader's diagnostics name it as a colour it could not read. Master
// Faders of Pro Tools 2019 keep it under a 0x200C block and Instrument tracks
// of both generations directly under 0x200A.
TEST(PTXRoutingRealSessions, EveryTrackStatesItsColour) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& file : allSessions()) {
        SCOPED_TRACE(file);
        const auto loaded = load(file);
        for (const auto& [name, track] : loaded.tracks) {
            const bool coloured = loaded.routing.trackColors.contains(name);
            const bool uncoloured = loaded.routing.uncoloredTracks.contains(name);
            EXPECT_FALSE(coloured && uncoloured) << name;
            if (coloured || uncoloured) continue;
            const auto& found = loaded.reader.diagnostics();
            const std::string quoted = "\"" + name + "\"";
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&quoted](const auto& d) {
                return d.family == "track colour" && d.message.find(quoted) != std::string::npos;
            })) << name;
        }
    }
    const auto sinkDown = load(kSinkDown);
    EXPECT_EQ(sinkDown.routing.trackColors.at("Master 1"), (QRBColor{187, 0, 13}));
    EXPECT_EQ(sinkDown.routing.trackColors.at("Inst 1"), (QRBColor{0, 191, 248}));
    EXPECT_EQ(load("escuela__asas.ptx").routing.trackColors.at("bateria"), (QRBColor{34, 114, 32}));
    const auto vocal = load(kVocalComping);
    EXPECT_EQ(vocal.routing.trackColors.size(), 19u);
    EXPECT_EQ(vocal.routing.uncoloredTracks,
              (std::set<std::string>{"Ac Bass", "Ac Pno", "Drums", "E Pno (Aux Keys)", "Master 1", "Meg Solo Fill"}));
}

// Pro Tools 12.8 and 2018 sessions end their counted registry rows 53 bytes
// after the name; read with the tail of the later rows they named no track,
// and the whole mixer of the session was lost. Each older save states the
// colour of every track as its re-save by a later Pro Tools does.
TEST(PTXRoutingRealSessions, OlderSavesStateTheColoursOfTheirReSaves) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::pair<const char*, const char*> saves[] = {
        {kVocalComping12, kVocalComping}, {kSinkDown2018, kSinkDown}, {kSonorizzazione2018, kSonorizzazione}};
    for (const auto& [older, later] : saves) {
        SCOPED_TRACE(older);
        const auto before = load(older);
        const auto after = load(later);
        ASSERT_FALSE(before.tracks.empty());
        EXPECT_EQ(before.routing.trackColors.size() + before.routing.uncoloredTracks.size(), before.tracks.size());
        for (const auto& [name, colour] : before.routing.trackColors) {
            ASSERT_TRUE(after.routing.trackColors.contains(name)) << name;
            EXPECT_EQ(after.routing.trackColors.at(name), colour) << name;
        }
        for (const auto& name : before.routing.uncoloredTracks) EXPECT_TRUE(after.routing.uncoloredTracks.contains(name)) << name;
    }
}

// The layouts that hold the colour of the Video tracks of Pro Tools 2018 and
// 2021 (a 0x200E block whose record has a 0x2105 block in front of the state
// field, state byte 0) and of the Master Fader of Pro Tools 2024 (its mixer
// owner of block type 13).
TEST(PTXRoutingRealSessions, VideoAndMasterFaderColoursOfTheLaterVersions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        const char* track;
        std::optional<QRBColor> colour;  // none: the track has no colour of its own
    };
    const Case cases[] = {
        {kSonorizzazione2018, "TMI-S1_Video", QRBColor{0, 132, 245}},
        {kSonorizzazione, "TMI-S1_Video", QRBColor{0, 132, 245}},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Half_Life_2_MP4_Convert", std::nullopt},
        {"abplayzGH-music__Stayin' Alive.ptx", "Master 1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.track);
        const auto loaded = load(c.file);
        if (c.colour) {
            ASSERT_TRUE(loaded.routing.trackColors.contains(c.track));
            EXPECT_EQ(loaded.routing.trackColors.at(c.track), *c.colour);
        } else {
            EXPECT_TRUE(loaded.routing.uncoloredTracks.contains(c.track));
            EXPECT_FALSE(loaded.routing.trackColors.contains(c.track));
        }
    }
}

// With its tracks named, the Pro Tools 12.8 save routes and sends as its 2019
// re-save does (only the bus numbers differ).
TEST(PTXRoutingRealSessions, AProTools12SessionRoutesAsItsReSave) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto older = load(kVocalComping12);
    const auto later = load(kVocalComping);
    const auto outputs = [](const Loaded& loaded) {
        std::map<std::string, std::string> table;
        for (const auto& route : loaded.routing.outputRoutes) table[route.trackName] = route.destinationName;
        return table;
    };
    EXPECT_EQ(outputs(older), outputs(later));
    EXPECT_EQ(outputs(older).at("Meg Hi 1"), "Meg BG Bus");
    const auto sends = [](const Loaded& loaded) {
        std::vector<std::tuple<std::string, std::int64_t, std::string>> list;
        for (const auto& send : loaded.routing.sends) list.emplace_back(send.sourceName, send.slot, send.destinationName);
        return list;
    };
    EXPECT_EQ(sends(older).size(), 8u);
    EXPECT_EQ(sends(older), sends(later));
}

// A track whose colour record cannot be found is in neither colour result, and
// the reader says so, naming the track and its row: a conversion reports it
// instead of dropping the colour silently. The other tracks keep theirs.
TEST(PTXRoutingRealSessions, AColourThatCannotBeReadIsNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto data = PTXReader::descramble(PTXTestSessions::readFile(realSession(kVocalComping)));
    data[19] = std::byte{0};  // stored unscrambled from here on
    PTXReader probe(realSession(kVocalComping));
    probe.loadBytes(data);
    const auto contexts = PTXRoutingReader::buildRoutingContexts(probe);
    ASSERT_TRUE(contexts);
    std::int64_t row = 0;
    for (const auto& track : contexts->plain.trackRefs) {
        if (PTXMixerReader::trackNameAt(probe, contexts->plain.trackNamesByIdentity, track.start, track.end) != "Megan Solo")
            continue;
        row = track.start - 9;
        const auto records = probe.childBlocks(PTXContentType::trackDisplayTimebase, std::pair{track.start, track.end});
        ASSERT_FALSE(records.empty());
        data[static_cast<std::size_t>(records.front().offset + 7)] = std::byte{0x7F};  // no longer a 0x2015 record
    }
    ASSERT_NE(row, 0);
    PTXReader damaged(realSession(kVocalComping));
    damaged.loadBytes(data);
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(damaged);
    const auto routing = PTXRoutingReader::readRouting(damaged, tracks);
    EXPECT_FALSE(routing.trackColors.contains("Megan Solo"));
    EXPECT_FALSE(routing.uncoloredTracks.contains("Megan Solo"));
    EXPECT_EQ(routing.trackColors.size() + routing.uncoloredTracks.size(), tracks.size() - 1);
    std::vector<PTXReader::Diagnostic> colours;
    for (const auto& d : damaged.diagnostics())
        if (d.family == "track colour") colours.push_back(d);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].offset, row);
    EXPECT_THAT(colours[0].message, ::testing::HasSubstr("the Audio track \"Megan Solo\" could not be read"));
    EXPECT_THAT(colours[0].message, ::testing::HasSubstr("converted without its colour"));
}

// Comments of Instrument and Master Fader tracks are read where Pro Tools 2019 keeps them,
// whatever height the track has in the edit window ("Inst 6" of Pro Tools 3 is 19 pixels
// high, the others 36; its comments were not read).
TEST(PTXRoutingRealSessions, InstrumentAndMasterCommentsAreRead) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto proTools3 = load(kProTools3);
    EXPECT_EQ(proTools3.routing.trackNotes.at("Inst 1"), "Drum Loop");
    EXPECT_EQ(proTools3.routing.trackNotes.at("Inst 3"), "Drum Fills");
    EXPECT_EQ(proTools3.routing.trackNotes.at("Master 1"), "*1");
    EXPECT_EQ(proTools3.routing.trackNotes.at("Inst 6"),
              "Bass - Pick a sound, quantize to 16th note. Print this to an audio track. ");
    const auto sinkDown = load(kSinkDown);
    EXPECT_EQ(sinkDown.routing.trackNotes.at("Inst 2"),
              "This is the NEW bass track. You will have to insert an instrument and choose a bass sound to use.");
    EXPECT_EQ(sinkDown.routing.trackNotes.at("Master 1"), "Cmmd+click changes view on volume indicator.");
}

}  // namespace

