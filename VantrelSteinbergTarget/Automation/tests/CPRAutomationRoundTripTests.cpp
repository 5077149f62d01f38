// Automation of audio tracks written into a project on the empty Cubase 13 base with the
// pack the harvest makes from it and test.cpr (its one audio track gives the mono brick,
// the stereo brick is derived from it): the project validates, and our reader and the
// import read every lane back with its points (time within a sample, same values).
#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/CPRAutomation.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path folder = fs::temp_directory_path() / ("vantrel-cpr-automation-" + std::to_string(::getpid()));
    Scratch() {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~Scratch() { fs::remove_all(folder); }
};

const TemplatePack& harvestedPack() {
    static const TemplatePack pack = [] {
        Scratch scratch;
        const fs::path base = scratch.folder / "Empty.cpr";
        const auto bytes = CPREmptyProject::emptyCubase13Base();
        PlatformFileIO::writeDurably(std::span<const std::byte>(bytes), base);
        const std::vector<fs::path> projects{base, SharedFixtures::corpusFile("cpr", "NutstoneOrg-PS.Git-Testing__test.cpr")};
        return CPRTemplateHarvest::harvest(projects, "2026-12-18T00:00:00Z");
    }();
    return pack;
}

const CPRTrackModel& trackNamed(const CPRProjectModel& model, const std::string& name) {
    const auto found = std::find_if(model.tracks.begin(), model.tracks.end(), [&](const CPRTrackModel& t) { return t.name == name; });
    if (found == model.tracks.end()) throw std::runtime_error("no track " + name);
    return *found;
}

const QRBTrack& trackNamed(const QRBSession& session, const std::string& name) {
    const auto found = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const QRBTrack& t) { return t.name == name; });
    if (found == session.tracks.end()) throw std::runtime_error("no imported track " + name);
    return *found;
}

constexpr double kRate = 44100.0;
const double kSilence = -std::numeric_limits<double>::infinity();

struct Case {
    const char* label;
    std::string format;
    std::string timebase;
    double tempo;
    CPRAutomationLanes lanes;
};

std::vector<Case> cases() {
    return {
        {"mono, linear: volume, pan and mute",
         "mono",
         "linear",
         120.0,
         {{"volume", {{0.0, 0.0}, {1.25, -20.0}, {2.5, -60.0}, {3.0, 6.0}, {4.0, -100.0}}},
          {"pan", {{0.0, -1.0}, {0.75, 0.0}, {2.0, 0.5}, {2.000023, 1.0}}},
          {"mute", {{0.5, 1.0}, {1.5, 0.0}}}}},
        {"mono, musical at 97 BPM: points between ticks",
         "mono",
         "musical",
         97.0,
         {{"volume", {{0.1234567, -3.0}, {7.654321, -12.5}}}, {"pan", {{0.333333, -0.4}}}, {"mute", {{9.87654, 1.0}}}}},
        {"mono: volume alone stays in lane0", "mono", "linear", 120.0, {{"volume", {{0.0, -6.0}, {1.0, 0.0}}}}},
        {"mono: mute alone names lane0's automation track", "mono", "linear", 120.0, {{"mute", {{0.0, 1.0}, {2.0, 0.0}}}}},
        {"mono: points given out of order", "mono", "linear", 120.0, {{"pan", {{3.0, 0.2}, {1.0, -0.2}}}}},
        {"stereo, linear: left and right pan lanes",
         "stereo",
         "linear",
         120.0,
         {{"volume", {{0.5, -10.0}}}, {"pan", {{0.0, -1.0}, {1.0, -0.4}}}, {"pan2", {{0.0, 1.0}, {1.0, 0.4}}}}},
    };
}

void expectLane(const std::vector<CPRAutomationPoint>& given, const CPRAutomationLane& read, const std::string& name) {
    auto want = given;
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    ASSERT_EQ(read.size(), want.size()) << name;
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(read[k].seconds, want[k].seconds, 1.0 / kRate) << name << " point " << k;
        if (name == "volume") {
            EXPECT_NEAR(read[k].value, want[k].value, 1e-4) << name << " point " << k;
        } else {
            EXPECT_NEAR(read[k].value, want[k].value, 1e-6) << name << " point " << k;
        }
    }
}

TEST(CPRAutomationRoundTrip, VolumePanAndMuteLanesOfAudioTracksReadBackThroughReaderAndImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    Scratch scratch;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.label);
        CPRSessionSpec session;
        session.sampleRate = kRate;
        session.tempoBpm = c.tempo;
        CPRAudioTrackSpec track{.name = "Lead", .format = c.format, .trackTimebase = c.timebase, .automationLanes = c.lanes};
        session.audioTracks.push_back(track);
        const auto output = scratch.folder / "Automation.cpr";
        const auto built = CPRProjectBuilder::buildSessionWithReport(harvestedPack(), output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        for (const auto& warning : built.report.warnings) EXPECT_EQ(warning.find("automation"), std::string::npos) << warning;

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        const auto& read = trackNamed(model, "Lead");
        EXPECT_EQ(read.automationLanes.size(), c.lanes.size());
        for (const auto& [name, points] : c.lanes) {
            const auto found = read.automationLanes.find(name);
            ASSERT_NE(found, read.automationLanes.end()) << name;
            expectLane(points, found->second, name);
        }

        PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
        const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
        const auto& lead = trackNamed(imported, "Lead");
        if (c.lanes.contains("volume")) {
            auto want = c.lanes.at("volume");
            std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
            ASSERT_TRUE(lead.volume);
            ASSERT_EQ(lead.volume->size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_NEAR(static_cast<double>((*lead.volume)[k].position), want[k].seconds * kRate, 1.0);
                EXPECT_NEAR((*lead.volume)[k].value, want[k].value, 1e-4);
            }
        }
        if (c.lanes.contains("pan")) {
            auto want = c.lanes.at("pan");
            std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
            ASSERT_TRUE(lead.pan);
            ASSERT_EQ(lead.pan->size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_NEAR(static_cast<double>((*lead.pan)[k].position), want[k].seconds * kRate, 1.0);
                EXPECT_EQ((*lead.pan)[k].value, std::llround(want[k].value * 100.0));
            }
        }
        if (c.lanes.contains("mute")) {
            const auto& want = c.lanes.at("mute");
            ASSERT_TRUE(lead.mute);
            ASSERT_EQ(lead.mute->size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_NEAR(static_cast<double>((*lead.mute)[k].position), want[k].seconds * kRate, 1.0);
                EXPECT_EQ((*lead.mute)[k].on, want[k].value != 0.0);
            }
        }
    }
}

// Two tracks with automation: the second track's records refer to the "MParamEvent"
// the first declared, and the first track's plain references to its lanes' automation
// tracks stay right while the second track, the pool and the location records go in
// behind and in front of them.
TEST(CPRAutomationRoundTrip, TheSecondTracksLanesReferToTheFirstTracksDeclarations) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    Scratch scratch;
    CPRSessionSpec session;
    session.sampleRate = kRate;
    const CPRAutomationLanes lanes = {{"volume", {{0.0, -3.0}}}, {"pan", {{0.0, 0.5}, {1.0, -0.5}}}, {"pan2", {{0.0, 1.0}}},
                                      {"mute", {{1.0, 1.0}}}};
    session.audioTracks.push_back({.name = "One", .format = "mono", .automationLanes = lanes});
    session.audioTracks.push_back({.name = "Two", .format = "mono", .automationLanes = lanes});
    const auto output = scratch.folder / "Two tracks.cpr";
    const auto built = CPRProjectBuilder::buildSessionWithReport(harvestedPack(), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(built.bytes));
    EXPECT_EQ(parsed.ownersOfClass("MParamEvent", 0, static_cast<std::int64_t>(built.bytes.size())).size(), 10u);
    std::size_t declarations = 0;
    for (const auto& declaration : parsed.classDeclarations) declarations += declaration.className == "MParamEvent";
    EXPECT_EQ(declarations, 1u) << "declared once in the project";
    // Each track: mute names lane0's automation track, pan2 the pan lane's.
    const auto objects = CPRSplice::listObjects(built.bytes, parsed.geometry.archiveBase);
    EXPECT_EQ(CPRSplice::collectAutomationTrackReferences(objects, built.bytes, parsed.geometry.archiveBase).size(), 4u);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    for (const char* name : {"One", "Two"}) {
        const auto& read = trackNamed(model, name);
        for (const auto& [parameter, points] : lanes) {
            const auto found = read.automationLanes.find(parameter);
            ASSERT_NE(found, read.automationLanes.end()) << name << " " << parameter;
            expectLane(points, found->second, parameter);
        }
    }

    // A later edit in front of the lanes (the first track renamed) moves the references
    // with the objects they name.
    const auto oldWire = CPRProjectBytes::encodeNameWire("One");
    const auto at = findBytes(built.bytes, oldWire, 0, static_cast<std::int64_t>(built.bytes.size()));
    ASSERT_GE(at, 0);
    const auto newWire = CPRProjectBytes::encodeNameWire("One, renamed");
    const auto renamed = CPRSplice::spliceWithFixups(built.bytes, at, static_cast<std::int64_t>(oldWire.size()), newWire,
                                                     CPRSplice::containerSizeFieldsAround(built.bytes, at));
    EXPECT_EQ(CPRStructuralValidator::validateProject(renamed, output), std::vector<CPRValidationIssue>{});
    const auto again = CPRProjectParse::parseProjectModel(std::span<const std::byte>(renamed));
    EXPECT_EQ(trackNamed(again, "One, renamed").automationLanes.size(), lanes.size());

    // A reference moved off its object is named by the structural check.
    auto damaged = renamed;
    const auto reparsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(damaged));
    const auto references = CPRSplice::collectAutomationTrackReferences(
        CPRSplice::listObjects(damaged, reparsed.geometry.archiveBase), damaged, reparsed.geometry.archiveBase);
    ASSERT_EQ(references.size(), 4u);
    writeUInt32BE(damaged, references.front().word, readUInt32BE(damaged, references.front().word) + 4);
    const auto issues = CPRStructuralValidator::validateProject(damaged, output);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].offset, references.front().word);
    EXPECT_NE(issues[0].message.find("which is no MAutomationTrack object before it"), std::string::npos) << issues[0].message;
}

// A lane the project has no place for is named, the others are written.
TEST(CPRAutomationRoundTrip, ALaneWithoutAPlaceIsNamedInTheReport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    Scratch scratch;
    CPRSessionSpec session;
    session.sampleRate = kRate;
    session.audioTracks.push_back({.name = "Keys", .format = "mono",
                                   .automationLanes = {{"width", {{0.0, 0.3}}}, {"volume", {{0.0, -1.0}}}}});
    const auto built = CPRProjectBuilder::buildSessionWithReport(harvestedPack(), scratch.folder / "Keys.cpr", session);
    EXPECT_EQ(built.report.warnings,
              std::vector<std::string>{"Track 'Keys': automation lane 'width' not written (the project has no lane for that parameter)"});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    EXPECT_EQ(trackNamed(model, "Keys").automationLanes.size(), 1u);
}

// The send slots' lanes of a channel: each slot's first lane names the slot's parameter
// path, the reader finds the level and the on switch of each slot.
TEST(CPRAutomationRoundTrip, SendSlotLanesReadBackAsTheSlotsLevelAndSwitch) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    Scratch scratch;
    CPRSessionSpec session;
    session.sampleRate = kRate;
    session.audioTracks.push_back({.name = "Vox", .format = "mono"});
    const auto output = scratch.folder / "Sends.cpr";
    const auto built = CPRProjectBuilder::buildSessionWithReport(harvestedPack(), output, session);
    CPRBuildReport report;
    CPRTrackAutomation::CPRTrackAutomationContext context{.trackName = "Vox"};
    context.sendSlots = {
        {.slotPath = "Sends\\Slot",
         .lanes = {{.tag = 4097, .kind = 4, .points = {{0.0, CPRVolumeScale::normalizedLevelFromDecibels(-6.0)},
                                                        {1.5, CPRVolumeScale::normalizedLevelFromDecibels(0.0)}}},
                   {.tag = 4096, .kind = 5, .points = {{2.0, 0.0}}}}},
        {.slotPath = "Sends\\Slot 3", .lanes = {{.tag = 4097, .kind = 4, .points = {{0.5, 0.5}}}}}};
    const auto written = CPRTrackAutomation::writeTrackAutomation(built.bytes, 0, "MAudioTrackEvent", {}, context, report);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written));
    const auto sends = CPRAutomation::readSendAutomation(parsed, 0, static_cast<std::int64_t>(written.size()), 120.0, {});
    ASSERT_EQ(sends.lanesBySlot.size(), 2u);
    const auto& first = sends.lanesBySlot.at(0);
    ASSERT_EQ(first[0].size(), 2u);
    EXPECT_NEAR(first[0][0].value, -6.0, 1e-4);
    EXPECT_NEAR(first[0][1].seconds, 1.5, 1e-6);
    EXPECT_NEAR(first[0][1].value, 0.0, 1e-4);
    ASSERT_EQ(first[1].size(), 1u);
    EXPECT_EQ(first[1][0].value, 1.0) << "stored 0: the send is switched off";
    ASSERT_TRUE(sends.lanesBySlot.contains(2));
    EXPECT_EQ(sends.lanesBySlot.at(2)[0].size(), 1u);
}

// Every audio track of the saved projects holds an automation node; a track object
// without one (here the marker track of a saved project) has its lanes named, and the
// project is left as it was.
TEST(CPRAutomationRoundTrip, ATrackWithoutAnAutomationNodeNamesItsLanes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    CPRBuildReport report;
    const auto written = CPRTrackAutomation::writeTrackAutomation(
        project, 0, "MMarkerTrackEvent", {{"volume", {{0.0, -3.0}}}, {"mute", {{1.0, 1.0}}}, {"pan", {}}},
        {.trackName = "Markers"}, report);
    EXPECT_EQ(written, project);
    EXPECT_EQ(report.warnings, std::vector<std::string>{"Track 'Markers': 2 automation lane(s) not written (the track's "
                                                        "template holds no automation node)"});
}

// A saved instrument track whose channel's automation node holds no lanes (Cubase keeps
// lane0 on some instrument channels only; the one of nebulaDrums.bak.cpr, Cubase 7, has
// none): mute points alone get an empty volume lane, which carries the automation track
// the mute lane names. The project validates and our reader reads the mute lane back, and
// no volume lane.
TEST(CPRAutomationRoundTrip, MuteAloneOnASavedInstrumentTrackWithoutLanes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("shreyasgune-reaper_projects__nebulaDrums.bak.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto tracks = parsed.ownersOfClass("MInstrumentTrackEvent", 0, static_cast<std::int64_t>(project.size()));
    ASSERT_EQ(tracks.size(), 1u);
    const auto nodes = parsed.ownersOfClass("MAutomationNode", tracks[0].bodyStart, tracks[0].bodyStart + tracks[0].bodySize);
    ASSERT_FALSE(nodes.empty());
    // The node opens with the name wire "Automation" (18 bytes), the prefix, 00 00 and the lane count.
    ASSERT_EQ(readUInt32BE(project, nodes.front().bodyStart + 32), 0u) << "the saved channel holds no lane";

    CPRBuildReport report;
    const auto written = CPRTrackAutomation::writeTrackAutomation(
        project, 0, "MInstrumentTrackEvent", {{"mute", {{1.0, 1.0}, {2.5, 0.0}}}},
        {.trackName = "Drums", .trackKind = "instrument", .timebase = "linear"}, report);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
    const auto reparsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written));
    const auto node = reparsed.ownersOfClass("MAutomationNode", tracks[0].bodyStart, static_cast<std::int64_t>(written.size()));
    ASSERT_FALSE(node.empty());
    EXPECT_EQ(readUInt32BE(written, node.front().bodyStart + 32), 2u) << "the empty volume lane and the mute lane";
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    std::size_t automated = 0;
    for (const auto& track : model.tracks) {
        if (track.automationLanes.empty()) continue;
        ++automated;
        EXPECT_EQ(track.kind, "Instrument");
        ASSERT_EQ(track.automationLanes.size(), 1u) << "the empty volume lane reads as none";
        const auto& mute = track.automationLanes.at("mute");
        ASSERT_EQ(mute.size(), 2u);
        EXPECT_NEAR(mute[0].seconds, 1.0, 1e-9);
        EXPECT_EQ(mute[0].value, 1.0);
        EXPECT_NEAR(mute[1].seconds, 2.5, 1e-9);
        EXPECT_EQ(mute[1].value, 0.0);
    }
    EXPECT_EQ(automated, 1u);
}

// The volume lane of a saved FX channel (a device track of Tabidatinotoki.cpr, Cubase 12:
// its lane0 carries the device volume kind 8) written on the group volume scale (the
// fader value - 6, lane0's tail words kept): the project validates and our reader reads
// the lane back in decibels. Group and FX tracks the builder writes can take their volume
// lanes this way. The project's fader scale is the +6 dB one: written on the +12 dB scale
// -20 dB read back as -15.9 dB.
TEST(CPRAutomationRoundTrip, TheVolumeLaneOfASavedFXChannelReadsBackInDecibels) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject("takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr");
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto fx = std::find_if(before.tracks.begin(), before.tracks.end(), [](const CPRTrackModel& t) { return t.kind == "FXChannel"; });
    ASSERT_NE(fx, before.tracks.end());
    EXPECT_TRUE(fx->automationLanes.empty());
    EXPECT_FALSE(before.plus12Scale);
    const std::vector<CPRAutomationPoint> volume = {{0.0, -6.0}, {1.5, 0.0}, {3.0, -20.0}, {4.0, 6.0}};
    CPRBuildReport report;
    const auto written = CPRTrackAutomation::writeTrackAutomation(
        project, fx->headerStart, "MDeviceTrackEvent", {{"volume", volume}},
        {.trackName = fx->name, .trackKind = "fx", .timebase = "linear", .groupVolume = true, .plus12Scale = before.plus12Scale},
        report);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    const auto read = std::find_if(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) { return t.kind == "FXChannel"; });
    ASSERT_NE(read, model.tracks.end());
    ASSERT_EQ(read->automationLanes.size(), 1u);
    const auto& lane = read->automationLanes.at("volume");
    ASSERT_EQ(lane.size(), volume.size());
    for (std::size_t k = 0; k < volume.size(); ++k) {
        EXPECT_NEAR(lane[k].seconds, volume[k].seconds, 1e-9) << k;
        EXPECT_NEAR(lane[k].value, volume[k].value, 1e-3) << k;
    }
}

}  // namespace
