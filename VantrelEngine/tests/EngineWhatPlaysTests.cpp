// What a listener hears after converting the real Pro Tools and Cubase sessions
// to REAPER through the engine: the written project, read by the REAPER reader,
// plays the clips the source plays, keeps the mix values of the sessions that
// showed losses, and the answer names what could not be carried.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using VantrelEngineProtocol::Envelope;

fs::path realFile(const std::string& kind, const std::string& name) { return SharedFixtures::corpusFile(kind, name); }

// The messages of the answer's diagnostics.
std::vector<std::string> messagesOf(const std::vector<Envelope>& events) {
    std::vector<std::string> messages;
    for (const auto& event : events) {
        if (event.type != "diagnostic") continue;
        const auto* details = VantrelEngineProtocol::member(event.payload, "details");
        const auto* message = details && details->asObject() ? VantrelEngineProtocol::member(*details->asObject(), "message")
                                                             : nullptr;
        if (message && message->asString()) messages.push_back(*message->asString());
    }
    return messages;
}

struct Converted {
    RPPProject project;
    std::string text;
    std::vector<std::string> messages;
};

// One engine for the whole test program's conversions, each into a folder of its own.
class Conversions {
public:
    Conversions() : engine({"--internal-protocol-v1"}, home.path) { std::signal(SIGPIPE, SIG_IGN); }

    Converted convert(const fs::path& source) {
        const auto id = "c" + std::to_string(++requests);
        const auto target = targets.path / id / (source.stem().string() + ".rpp");
        fs::create_directories(target.parent_path());
        engine.sendLine(requestLine(id, "convert",
                                    R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                        R"(","optionsVersion":1,"options":{}})"));
        const auto events = engine.readUntilResult(id);
        Converted result;
        if (events.empty() || statusOf(events.back()) != "succeeded") {
            ADD_FAILURE() << "conversion failed: " << source;
            return result;
        }
        result.project = loadRPPProject(target);
        std::ifstream in(target);
        result.text.assign(std::istreambuf_iterator<char>(in), {});
        result.messages = messagesOf(events);
        return result;
    }

private:
    TemporaryFolder home;
    TemporaryFolder targets;
    EngineProcess engine;
    int requests = 0;
};

Conversions& conversions() {
    static Conversions shared;
    return shared;
}

const RPPTrack& trackNamed(const RPPProject& project, const std::string& name) {
    const auto found = std::find_if(project.tracks.begin(), project.tracks.end(),
                                    [&](const RPPTrack& track) { return track.name == name; });
    if (found == project.tracks.end()) throw std::runtime_error("no track " + name);
    return *found;
}

double decibels(double gain) { return 20.0 * std::log10(gain); }

// ---- What plays in the written project

bool lanePlays(const RPPTrack& track, const RPPItem& item) {
    if (!track.itemLanes || *track.itemLanes < 2) return true;
    return item.laneIndex >= 0 && item.laneIndex < 32 && (track.laneSolo >> item.laneIndex) & 1U;
}

// The audio clips the written project plays: the unmuted audio items on lanes
// that play. On a track with lanes, the pieces of one source clip (a comp cut at
// lane boundaries) share their name, file and where the file's start lies on the
// timeline; on a track without, each item is a clip of its own (two clips cut from
// one recording and left in place share those too).
std::int64_t audibleItems(const RPPProject& project) {
    std::set<std::tuple<std::size_t, std::string, std::string, std::int64_t, std::int64_t>> clips;
    for (std::size_t t = 0; t < project.tracks.size(); ++t) {
        const auto& track = project.tracks[t];
        const bool lanes = track.itemLanes && *track.itemLanes >= 2;
        for (const auto& item : track.items) {
            if (item.isMIDI || item.isVideo || item.mute || !lanePlays(track, item)) continue;
            const auto anchor = std::llround((item.position - item.soffs) * 1000.0);
            clips.insert({t, item.name, item.sourceFile, anchor, lanes ? 0 : std::llround(item.position * 1000.0)});
        }
    }
    return static_cast<std::int64_t>(clips.size());
}

// ---- What plays in the source, read independently

// A Cubase track's audible events, from the project model: on a track with one
// lane every unmuted event; on a track with several, in every stretch of time
// the covering event of the highest comp priority plays (the later of equal
// ones, the one in front), and an event plays when it wins some stretch and is
// not muted.
std::int64_t audibleEvents(const CPRProjectModel& model, const CPRTrackModel& track) {
    const auto& events = track.audioEvents;
    std::set<std::int64_t> lanes;
    for (const auto& event : events) lanes.insert(event.laneIndex);
    if (lanes.size() < 2) {
        return std::count_if(events.begin(), events.end(), [](const CPRAudioEventModel& e) { return !e.muted; });
    }
    std::vector<std::pair<double, double>> spans;
    for (const auto& event : events) {
        const double start = track.timebase == "musical"
                                 ? CPRTempoMap::secondsAtTick(event.start, model.tempoAnchors, model.tempoBPM)
                                 : event.start;
        spans.emplace_back(start, start + event.length / model.sampleRate);
    }
    std::vector<double> edges;
    for (const auto& [start, end] : spans) edges.insert(edges.end(), {start, end});
    std::sort(edges.begin(), edges.end());
    std::set<std::size_t> winners;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        if (edges[i + 1] - edges[i] < 1e-6) continue;
        const double middle = (edges[i] + edges[i + 1]) / 2.0;
        std::optional<std::size_t> winner;
        for (std::size_t k = 0; k < events.size(); ++k) {
            if (!(spans[k].first <= middle && middle < spans[k].second)) continue;
            if (!winner || static_cast<std::uint32_t>(events[k].compPriority) >=
                               static_cast<std::uint32_t>(events[*winner].compPriority)) {
                winner = k;
            }
        }
        if (winner && !events[*winner].muted) winners.insert(*winner);
    }
    return static_cast<std::int64_t>(winners.size());
}

std::int64_t audibleInCubaseProject(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(raw.size());
    std::transform(raw.begin(), raw.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    const auto model = CPRProjectParse::parseProjectModel(std::move(bytes));
    std::int64_t audible = 0;
    for (const auto& track : model.tracks) audible += audibleEvents(model, track);
    return audible;
}

// A Pro Tools session's audible clips: the unmuted clips of each track's
// playing playlist (the clips that name no other playlist), the channels of one
// clip counted once.
std::int64_t audibleInProToolsSession(const fs::path& file) {
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = file});
    std::set<std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>> clips;
    for (const auto& track : conversion.session.tracks) {
        for (const auto& clip : track.clips) {
            if (!clip.muted && !clip.playlistName) clips.insert({track.name, clip.start, clip.end, clip.sourceIn});
        }
    }
    return static_cast<std::int64_t>(clips.size());
}

// The corpus sessions of one kind, without the Cubase 5.1 project the reader refuses
// by its generation.
std::vector<fs::path> realSessions(const std::string& kind) {
    auto files = SharedFixtures::corpusFiles(kind, "." + kind);
    std::erase_if(files, [](const fs::path& file) { return file.filename() == "widwids-rgs-github__this is it test.cpr"; });
    return files;
}

// Sessions whose REAPER project does not yet play exactly the clips of the source, by
// the count it plays: the game-audio session's stereo clips play split files (".L"
// and ".R") that are not merged without the audio at hand, so each channel is an item.
const std::map<std::string, std::int64_t> kOpenDepartures = {
    {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.bak.042.ptx", 306},
    {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 330},
};

TEST(EngineWhatPlays, EveryRealSessionPlaysTheClipsItsSourcePlays) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t sessions = 0;
    for (const auto& kind : {std::string("ptx"), std::string("cpr")}) {
        for (const auto& file : realSessions(kind)) {
            SCOPED_TRACE(file.filename().string());
            const auto source = kind == "ptx" ? audibleInProToolsSession(file) : audibleInCubaseProject(file);
            const auto departure = kOpenDepartures.find(file.filename().string());
            EXPECT_EQ(audibleItems(conversions().convert(file).project), departure == kOpenDepartures.end() ? source : departure->second);
            ++sessions;
        }
    }
    EXPECT_GE(sessions, 18u + 17u) << "both corpus folders are read";
}

TEST(EngineWhatPlays, CubaseLanesPlayAsTheyDoInTheSource) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Nebula-02: the acoustic guitar's six lanes each play a stretch; supernova:
    // the second lane's event overlaps nothing and plays alone.
    const auto nebula = conversions().convert(realFile("cpr", "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr"));
    const auto& acoustic = trackNamed(nebula.project, "Foundation Akustic");
    double playing = 0.0;
    for (const auto& item : acoustic.items) {
        if (lanePlays(acoustic, item) && !item.mute) playing += item.length;
    }
    EXPECT_NEAR(playing, 169.046, 0.01);  // from 0 s to the end of the fifth lane's event
    const auto supernova = conversions().convert(realFile("cpr", "shreyasgune-reaper_projects__supernova_final.cpr"));
    const auto& lead = trackNamed(supernova.project, "Effects lead");
    EXPECT_TRUE(std::any_of(lead.items.begin(), lead.items.end(), [&](const RPPItem& item) {
        return lanePlays(lead, item) && std::fabs(item.position - 21.0) < 0.01;
    }));
}

TEST(EngineWhatPlays, InstrumentTracksAndTheMasterKeepTheirMix) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pt3 = conversions().convert(realFile("ptx", "Musc156__Pro Tools 3 (Student Version).ptx"));
    EXPECT_NEAR(decibels(trackNamed(pt3.project, "Inst 7").volume), 7.9, 1e-6);
    for (const char* muted : {"Inst 1", "Inst 2", "Inst 3", "Inst 4", "Inst 6"}) {
        EXPECT_EQ(trackNamed(pt3.project, muted).muteSolo.mute, 1) << muted;
    }
    EXPECT_EQ(trackNamed(pt3.project, "Inst 5").muteSolo.mute, 0);
    // Its instruments stay in place by name; the answer says the MIDI is silent until they are replaced.
    EXPECT_EQ(trackNamed(pt3.project, "Inst 7").fxNames, std::vector<std::string>{"VST: DB-33 (not available in REAPER)"});
    EXPECT_THAT(pt3.messages, Contains("Track 'Inst 7': DB-33 cannot be hosted by REAPER; each was kept as an offline "
                                       "placeholder with its name, for the user to replace; until then the track's MIDI "
                                       "plays no sound."));
    ASSERT_TRUE(pt3.project.masterVolume);
    EXPECT_NEAR(decibels(*pt3.project.masterVolume), 2.1, 1e-6);
    // The master's comment goes into the project's notes: nothing of it is lost.
    EXPECT_THAT(pt3.text, HasSubstr("|Notes of the master track 'Master 1':\n    |*1\n"));
    EXPECT_THAT(pt3.messages, Not(Contains(HasSubstr("Track 'Master 1' (master)"))));

    const auto barbie = conversions().convert(realFile("cpr", "GeneralGrifon-Cubase__barbie.cpr"));
    EXPECT_NEAR(decibels(trackNamed(barbie.project, "Superior Drummer 3 01").volume), -3.2884, 1e-3);
    EXPECT_EQ(trackNamed(barbie.project, "Kontakt 01").muteSolo.mute, 1);
    // Cubase keeps its instruments where the reader does not reach: each is named as missing.
    for (const char* track : {"Superior Drummer 3 01", "Kontakt 01"}) {
        EXPECT_THAT(barbie.messages, Contains(HasSubstr("Track '" + std::string(track) +
                                                        "' (Instrument): its instrument plug-in could not be read")));
    }
}

TEST(EngineWhatPlays, PlugInsREAPERCannotHostAreKeptByNameAndReported) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // SinkDown's master limiter sits in the project's master chain.
    const auto sinkDown = conversions().convert(realFile("ptx", "Musc156__Student copy of SinkDown.Midi Assn 1.ptx"));
    ASSERT_EQ(sinkDown.project.masterFXNames.size(), 1u);
    EXPECT_EQ(sinkDown.project.masterFXNames[0], "VST: Maxim (not available in REAPER)");
    EXPECT_TRUE(sinkDown.project.masterFXBypass[0].offline);
    // Vocal Comping's reverb and delay returns keep their plug-ins in place.
    const auto comping = conversions().convert(realFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx"));
    const std::pair<const char*, const char*> kPlugIns[] = {
        {"Solo Verb", "D-Verb"}, {"Solo Dly", "Mod Delay III"}, {"Mix Bus", "Maxim"}};
    // The returns would play the lead dry: they are muted until their plug-ins are replaced.
    EXPECT_EQ(trackNamed(comping.project, "Solo Verb").muteSolo.mute, 1);
    EXPECT_EQ(trackNamed(comping.project, "Solo Dly").muteSolo.mute, 1);
    EXPECT_EQ(trackNamed(comping.project, "Mix Bus").muteSolo.mute, 0);
    for (const auto& [name, plugIn] : kPlugIns) {
        SCOPED_TRACE(name);
        const auto& track = trackNamed(comping.project, name);
        ASSERT_EQ(track.fxNames.size(), 1u);
        EXPECT_EQ(track.fxNames[0], "VST: " + std::string(plugIn) + " (not available in REAPER)");
        EXPECT_TRUE(track.fxBypass[0].offline);
        EXPECT_THAT(comping.messages, Contains("Track '" + std::string(name) + "': " + plugIn +
                                               " cannot be hosted by REAPER; each was kept as an offline placeholder "
                                               "with its name, for the user to replace; until then the track's "
                                               "signal passes it unprocessed."));
    }
}

TEST(EngineWhatPlays, ACubaseTempoKeepsTheValueEntered) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto greezy = conversions().convert(realFile("cpr", "grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr"));
    EXPECT_EQ(greezy.project.tempo, 108.0);
}

TEST(EngineWhatPlays, NotesOfTheWriteReachTheAnswer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Pool files that no event places are named in the answer, not only on standard error.
    const auto nebula = conversions().convert(realFile("cpr", "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr"));
    const auto poolOnly = std::count_if(nebula.messages.begin(), nebula.messages.end(), [](const std::string& message) {
        return message.starts_with("Pool-only Audio source");
    });
    EXPECT_GT(poolOnly, 0);
}

}  // namespace
