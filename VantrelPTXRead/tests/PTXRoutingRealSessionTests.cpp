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

namespace {

using PTXTestSessions::realSession;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kVocalComping = "Musc156__Vocal Comping Session.Edited.ptx";
constexpr const char* kSinkDown = "Musc156__Student copy of SinkDown.Midi Assn 1.ptx";
constexpr const char* kProTools3 = "Musc156__Pro Tools 3 (Student Version).ptx";

const std::vector<std::string>& allSessions() {
    static const std::vector<std::string> files = {
        "Musc156__Pro Tools 3 (Student Version).ptx", "Musc156__Project one.bak.000.ptx", "Musc156__Project one.ptx",
        "Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Musc156__Untitled.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
        "escuela__Antonio Mexia.ptx", "escuela__Untitled.ptx", "escuela__asas.ptx", "escuela__hvgh.ptx"};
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
                                                      "insert declaration reference"};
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
        EXPECT_THAT(loaded.routing.soloByTrack, IsEmpty());  // nothing is soloed in the corpus
        for (const auto& [name, list] : loaded.routing.insertsByTrack) inserts += list.size();
    }
    EXPECT_EQ(inserts, 26u);
}

// Every Instrument track stores an empty send table followed by the owner's
// trailer (01 01 0A 00), not ten sends: it reads as no sends, not as a fault.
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
            ASSERT_NE(inserts, loaded.routing.insertsByTrack.end()) << name;
            EXPECT_EQ(inserts->second.front().slot, 0);
            EXPECT_EQ(inserts->second.front().declaredOutputChannels, 2);
        }
        EXPECT_THAT(mixerDiagnostics(loaded.reader), IsEmpty());
    }
    EXPECT_EQ(instruments, 11u);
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
// 1 ... n elsewhere): no track is put at the top of a hierarchy, none hidden.
TEST(PTXRoutingRealSessions, RegistryOrdinalsMakeNoRootTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& file : allSessions()) {
        SCOPED_TRACE(file);
        EXPECT_THAT(load(file).routing.rootTracks, IsEmpty());
    }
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

// Every track of the corpus states its colour: a palette colour or "none of
// its own". Master Faders of Pro Tools 2019 keep it under a 0x200C block and
// Instrument tracks of both generations directly under 0x200A.
TEST(PTXRoutingRealSessions, EveryTrackStatesItsColour) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& file : allSessions()) {
        SCOPED_TRACE(file);
        const auto loaded = load(file);
        for (const auto& [name, track] : loaded.tracks)
            EXPECT_TRUE(loaded.routing.trackColors.contains(name) != loaded.routing.uncoloredTracks.contains(name)) << name;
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
