#include "VantrelPTXTargetProjection/PTXMasterBusProjection.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

QRBTrack track(const std::string& name, std::optional<std::string> output) {
    return QRBTrack{.name = name, .format = "stereo", .output = std::move(output)};
}

// The routing folder a REAPER project's master becomes: fed by "MASTER Bus", holding the top-level tracks.
QRBTrack masterFolder(std::optional<std::string> output, std::vector<std::string> children) {
    QRBTrack folder{.name = "MASTER", .format = "stereo", .output = std::move(output), .input = std::string("MASTER Bus")};
    folder.kind = QRBTrackKind{QRBTrackKind::routing_folder};
    folder.children = std::move(children);
    return folder;
}

// A project whose master is `masterFormat` with the monitor bus "MASTER Out" of `monitorFormat`
// (none: no monitor bus, the folder has no output); "Gtr" plays to the master, "Keys" to its
// stereo sub-path, "Drums" to a bus of its own that plays to the master.
QRBSession reaperSession(const std::string& masterFormat, std::optional<std::string> monitorFormat) {
    QRBSession session;
    if (monitorFormat)
        session.buses.push_back({.name = "MASTER Out", .format = *monitorFormat, .isDefaultMonitor = true});
    QRBBus master{.name = "MASTER Bus", .format = masterFormat};
    if (masterFormat != "stereo")
        master.subPaths = {{.name = "MASTER Bus.stereo", .format = "stereo", .channels = {0, 2}}};
    session.buses.push_back(master);
    session.buses.push_back({.name = "Drum Bus", .format = "stereo"});
    QRBTrack drums = track("Drums", "MASTER Bus");
    drums.kind = QRBTrackKind{QRBTrackKind::aux};
    drums.input = "Drum Bus";
    session.tracks = {masterFolder(monitorFormat ? std::optional<std::string>("MASTER Out") : std::nullopt,
                                   {"Gtr", "Keys", "Drums", "Kick"}),
                      track("Gtr", "MASTER Bus"),
                      track("Keys", masterFormat == "stereo" ? "MASTER Bus" : "MASTER Bus.stereo"),
                      drums,
                      track("Kick", "Drum Bus")};
    return session;
}

std::vector<std::string> names(const PTXSessionSpec& spec) {
    std::vector<std::string> out;
    for (const PTXTrackSpec& t : spec.tracks) out.push_back(t.name);
    return out;
}

std::vector<std::optional<std::string>> outputs(const PTXSessionSpec& spec) {
    std::vector<std::optional<std::string>> out;
    for (const PTXTrackSpec& t : spec.tracks) out.push_back(t.output);
    return out;
}

std::vector<std::string> busNames(const PTXSessionSpec& spec) {
    std::vector<std::string> out;
    for (const PTXBusSpec& b : spec.buses) out.push_back(b.name);
    return out;
}

// The folder leaves the tracks; what fed "MASTER Bus" plays to the folder's own
// output, a sub-path to the main output's sub-path of the same name when the two
// have one format (it is added to the main output), else to the main output itself;
// "MASTER Bus" leaves the buses. Without a monitor bus the main output is the
// Control Room ("CR"), where a track without output plays.
TEST(PTXMasterBusProjectionTest, WhatFedTheMasterPlaysToTheMainOutput) {
    struct Case {
        const char* name;
        std::string masterFormat;
        std::optional<std::string> monitorFormat;
        std::string keys;                        // where the track on the master's sub-path plays
        std::vector<std::string> mainSubPaths;   // the sub-paths the main output bus ends with
    };
    const Case kCases[] = {
        {"stereo master", "stereo", "stereo", "MASTER Out", {}},
        {"5.1 master, 5.1 output", "5.1", "5.1", "MASTER Out.stereo", {"MASTER Out.stereo"}},
        {"5.1 master, stereo output", "5.1", "stereo", "MASTER Out", {}},
        {"no monitor bus", "5.1", std::nullopt, "CR", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PTXSessionProjection projection = projectPTXSession(reaperSession(c.masterFormat, c.monitorFormat), false);
        const PTXSessionSpec& spec = projection.spec;
        const std::string main = c.monitorFormat ? "MASTER Out" : "CR";
        EXPECT_THAT(names(spec), ElementsAre("Gtr", "Keys", "Drums", "Kick"));
        EXPECT_THAT(outputs(spec), ElementsAre(main, c.keys, main, "Drum Bus"));
        EXPECT_THAT(projection.findings, IsEmpty());
        for (const PTXTrackSpec& t : spec.tracks) EXPECT_NE(t.type, "routing_folder") << t.name;
        const std::vector<std::string> buses =
            c.monitorFormat ? std::vector<std::string>{"MASTER Out", "Drum Bus"} : std::vector<std::string>{"Drum Bus"};
        EXPECT_EQ(busNames(spec), buses);
        if (c.monitorFormat) {
            std::vector<std::string> subPaths;
            for (const PTXSubPathSpec& s : spec.buses[0].subPaths) subPaths.push_back(s.name);
            EXPECT_EQ(subPaths, c.mainSubPaths);
            if (!subPaths.empty()) {
                EXPECT_EQ(spec.buses[0].subPaths[0].channels, (std::vector<std::int64_t>{0, 2}));
            }
        }
    }
}

// Further outputs and sends to the master follow it; a track that takes the
// master bus as its input keeps it, and the bus stays for it. A master whose
// output is disconnected leaves its tracks without an output.
TEST(PTXMasterBusProjectionTest, SendsFurtherOutputsAndInputsOfTheMasterBus) {
    QRBSession session = reaperSession("stereo", "stereo");
    session.tracks[1].extraOutputs = {"MASTER Bus", "Drum Bus"};
    session.tracks[2].sends = {QRBSend{.slot = 0, .bus = "MASTER Bus"}};
    PTXSessionSpec spec = projectPTXSession(session, false).spec;
    EXPECT_THAT(spec.tracks[0].extraOutputs, ElementsAre("Drum Bus")) << "the main output is its output already";
    EXPECT_EQ(spec.tracks[1].sends.at("A").bus, "MASTER Out");
    EXPECT_THAT(busNames(spec), ElementsAre("MASTER Out", "Drum Bus"));

    QRBTrack printer = track("Print", std::nullopt);
    printer.input = "MASTER Bus";
    session.tracks.push_back(printer);
    spec = projectPTXSession(session, false).spec;
    EXPECT_EQ(spec.tracks.back().input, "MASTER Bus");
    EXPECT_THAT(busNames(spec), ElementsAre("MASTER Out", "MASTER Bus", "Drum Bus"));

    session = reaperSession("stereo", "stereo");
    session.tracks[0].mainOutputDisconnected = true;
    spec = projectPTXSession(session, false).spec;
    EXPECT_THAT(outputs(spec), ElementsAre(std::nullopt, std::nullopt, std::nullopt, "Drum Bus"));
}

// Only one folder fed by the master bus, playing to nothing or to the main output, is the master.
TEST(PTXMasterBusProjectionTest, OnlyTheOneFolderOfTheMasterIsTheMaster) {
    struct Case {
        const char* name;
        std::vector<QRBTrack> folders;
        std::optional<std::size_t> master;
    };
    QRBTrack elsewhere = masterFolder("Drum Bus", {});
    QRBTrack plainFolder = masterFolder(std::nullopt, {});
    plainFolder.kind = QRBTrackKind{QRBTrackKind::folder};
    QRBTrack otherInput = masterFolder(std::nullopt, {});
    otherInput.input = "Drum Bus";
    const Case kCases[] = {
        {"to the main output", {track("A", std::nullopt), masterFolder("MASTER Out", {})}, 1},
        {"to no output", {masterFolder(std::nullopt, {})}, 0},
        {"two of them", {masterFolder(std::nullopt, {}), masterFolder("MASTER Out", {})}, std::nullopt},
        {"to another bus", {elsewhere}, std::nullopt},
        {"a folder that is no bus", {plainFolder}, std::nullopt},
        {"fed by another bus", {otherInput}, std::nullopt},
    };
    PTXSessionSpec spec;
    spec.monitorBusName = "MASTER Out";
    for (const Case& c : kCases)
        EXPECT_EQ(PTXMasterBusProjection::standInFolder(c.folders, spec), c.master) << c.name;
}

// What the master's folder carries that the written session has no place for is
// named, one finding per element; neutral values are nothing to name.
TEST(PTXMasterBusProjectionTest, WhatTheMasterCarriesIsNamedByElement) {
    struct Case {
        const char* name;
        void (*change)(QRBTrack&);
        std::vector<std::string> named;
    };
    const Case kCases[] = {
        {"nothing", [](QRBTrack&) {}, {}},
        {"unity volume, centred and spread pans",
         [](QRBTrack& f) {
             f.volume = std::vector<QRBBreakpoint>{{0, 0.02, 0}};
             f.pan = std::vector<QRBIntegerPoint>{{0, -100, 0}};
             f.panR = std::vector<QRBIntegerPoint>{{0, 100, 0}};
             f.mute = std::vector<QRBSwitchPoint>{{0, false}};
         },
         {}},
        {"a level", [](QRBTrack& f) { f.volume = std::vector<QRBBreakpoint>{{0, -3.0, 0}}; }, {"volume (-3.0 dB)"}},
        {"volume automation",
         [](QRBTrack& f) { f.volume = std::vector<QRBBreakpoint>{{0, 0, 0}, {480, -6, 0}}; },
         {"volume automation (2 points)"}},
        {"muted", [](QRBTrack& f) { f.mute = std::vector<QRBSwitchPoint>{{0, true}}; }, {"mute"}},
        {"panned", [](QRBTrack& f) { f.panStaticL = 30; }, {"pan"}},
        {"pan automation",
         [](QRBTrack& f) { f.pan = std::vector<QRBIntegerPoint>{{0, 0, 0}, {10, 50, 0}, {20, 0, 0}}; },
         {"pan automation (3 points)"}},
        {"send, further output, clip, inactive",
         [](QRBTrack& f) {
             f.sends = {QRBSend{.slot = 0, .bus = "Verb"}};
             f.extraOutputs = {"Phones"};
             f.clips = {QRBNestedClip{.sourceFile = "a.wav", .start = 0, .end = 10}};
             f.active = false;
         },
         {"send to 'Verb'", "further output to 'Phones'", "1 clip", "inactive state"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session = reaperSession("stereo", "stereo");
        c.change(session.tracks[0]);
        const auto findings = projectPTXSession(session, false).findings;
        ASSERT_EQ(findings.size(), c.named.size());
        for (std::size_t i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(findings[i].category, "Master");
            EXPECT_THAT(findings[i].message, HasSubstr("The master's " + c.named[i] + " is not written"));
            EXPECT_THAT(findings[i].message, HasSubstr("'MASTER Out'"));
        }
    }
}

// The folder's inserts are the master's: named as such, never under a track that is not written.
TEST(PTXMasterBusProjectionTest, TheFoldersInsertsAreTheMasters) {
    QRBSession session = reaperSession("stereo", "stereo");
    session.tracks[0].inserts = {QRBInsert{.slot = 0, .name = "Limiter"}};
    const auto findings = projectPTXSession(session, false).findings;
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_THAT(findings[0].message, HasSubstr("'Limiter' in slot 1 of the master"));
    EXPECT_FALSE(findings[0].trackName);
}

}  // namespace
