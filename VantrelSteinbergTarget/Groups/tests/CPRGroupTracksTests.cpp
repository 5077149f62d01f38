/*
 * Tests cutting a group or FX track out of a saved project as a reusable brick, and writing such
 * bricks into other projects. The fixture harvests one mono FX brick and derives a mono group
 * brick from it; build() puts both into the settings a writer call takes. Specs are resolved
 * against the target project's bus tables, the resolved tracks go to the brick builder or the
 * writer, and results are checked by the structural validator and by reading them back. The
 * default output must name a bus of the target project before tracks without an output of their
 * own are written.
 */
#include "VantrelSteinbergTarget/Groups/CPRGroupTracks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Groups/CPRChannelNodes.h"
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Groups/testsupport/CPRGroupTestBricks.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

// Catches CPRError alone, so an exception of another type fails the running test instead of being
// compared as a message.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// Searches the raw bytes for the text as it stands, with no regard to object borders. A negative
// result of findBytes means no match, and offset 0 counts as one.
bool contains(const Bytes& bytes, std::string_view text) {
    const std::span<const std::byte> pattern(reinterpret_cast<const std::byte*>(text.data()), text.size());
    return findBytes(bytes, pattern, 0, static_cast<std::int64_t>(bytes.size())) >= 0;
}

// The format is fixed to mono because the fixture's build holds mono bricks only; a track of
// another format would be refused for want of a brick.
CPRGroupTrackSpec spec(std::string name, std::string kind, std::optional<std::string> output = std::nullopt,
                       std::optional<std::string> timebase = std::nullopt, bool unrouted = false) {
    return CPRGroupTrackSpec{.name = std::move(name),
                             .format = "mono",
                             .output = std::move(output),
                             .unrouted = unrouted,
                             .kind = std::move(kind),
                             .timebase = std::move(timebase)};
}

// The routing tables of a project as its reader sees them: its output buses.
CPRRoutingTables tablesOf(const Bytes& project) {
    // The base is the same for every project read. A test that writes into a project twice has to
    // raise it for the second run, or the new tracks get the numbers of the first.
    CPRRoutingTables tables{.nextBusUIDBase = 8192};
    for (const auto& bus : CPRProjectParse::parseProjectModel(std::span<const std::byte>(project)).outputBuses) {
        tables.busUIDByName[bus.name] = bus.busUID;
        tables.busFormatByName[bus.name] = bus.format;
    }
    return tables;
}

// Harvests the saved FX brick afresh for each test and offers a build made from it. Tests that
// need a damaged or altered brick change the copy inside their build and leave fx_ as the
// reference to compare with.
class CPRGroupTracksTest : public ::testing::Test {
protected:
    void SetUp() override {
        VANTREL_REQUIRE_SHARED_FIXTURES();
        fx_ = CPRGroupTestBricks::savedFXBrick();
    }
    // Returns a new build by value. Tests keep it in a named variable because the writer reports
    // what it left out in the build's notes, which are read after the call.
    CPRGroupTracks::CPRGroupTrackBuild build() const {
        CPRGroupTracks::CPRGroupTrackBuild build;
        build.templates[{"fx", "mono"}] = fx_;
        // No saved group track is needed: the group brick is made out of the FX brick, so both
        // kinds share the same channel contents.
        build.templates[{"group", "mono"}] = CPRGroupTestBricks::groupBrickFromFXBrick(fx_);
        // The length and the tempo belong together: a track on the linear timebase takes the 600
        // seconds as they are, one on the musical timebase takes them converted to ticks at 100
        // bpm.
        build.sessionLengthSeconds = 600.0;
        build.defaultOutputBusUID = 6;  // a bus of the project the tracks go into, set by each test
        build.tempoBpm = 100.0;
        return build;
    }
    CPRGroupTrackTemplate fx_;
};

TEST_F(CPRGroupTracksTest, TheSavedFXChannelIsHarvestedWithoutItsEffect) {
    EXPECT_EQ(fx_.kind, "fx");
    EXPECT_EQ(fx_.format, "mono");
    ASSERT_FALSE(fx_.classWords.empty());
    EXPECT_EQ(fx_.classWords.front(), (std::pair<std::int64_t, std::string>{0, "MDeviceTrackEvent"}));
    // The brick starts with a four-byte class word, and the length behind it, at offset 4, counts
    // the bytes that follow it. Its size is therefore that length plus 8; both sides here are the
    // size less 4.
    EXPECT_EQ(fx_.bytes.size() - 4, readUInt32BE(fx_.bytes, 4) + 4) << "the track event spans the brick";
    // Each class the brick names must bring its declaration along, since a project that receives
    // the brick may not declare that class.
    for (const auto& [offset, name] : fx_.classWords) EXPECT_TRUE(fx_.declarations.contains(name)) << name;
    // The RoomWorks reverb in its first insert slot is not carried; the channel strip's EQ is.
    const auto project = CPRTestProjects::readRealProject(CPRGroupTestBricks::kFXChannelProject);
    const auto [start, end] = CPRGroupTestBricks::groupTrackRange(project);
    // The source range is checked for the effect first. Without this the check that the brick
    // lacks it would also pass on a project that never had one.
    EXPECT_TRUE(contains(Bytes(project.begin() + start, project.begin() + end), "VstCtrlInternalEffect"));
    EXPECT_FALSE(contains(fx_.bytes, "VstCtrlInternalEffect"));
    EXPECT_FALSE(contains(fx_.bytes, "56535452655641726F6F6D776F726B73")) << "the reverb's plug-in identifier";
    EXPECT_TRUE(contains(fx_.bytes, "VstCtrlEQ"));
    // The channel's slots are looked up from 8 bytes behind the MTrack position, past that
    // object's own class word and length.
    const auto slots = CPRChannelNodes::locateGroupChannelSlots(fx_.bytes, fx_.mtrack + 8);
    // The stored length counts the closing zero byte: the nine letters of "FxChannel" make 10.
    EXPECT_EQ(readUInt32BE(fx_.bytes, slots.idString), 10u);
}

TEST_F(CPRGroupTracksTest, RangesThatHoldNoGroupOrFXTrackAreRefused) {
    // Ranges handed to the harvester begin 8 bytes in front of objectStart, because the parser's
    // objectStart lies behind the object's class word and length while a brick includes both.
    const auto project = CPRTestProjects::readRealProject(CPRGroupTestBricks::kFXChannelProject);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto audio = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "Audio"; });
    const auto output = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "OutputBus"; });
    ASSERT_NE(audio, model.tracks.end());
    ASSERT_NE(output, model.tracks.end());
    const auto [start, end] = CPRGroupTestBricks::groupTrackRange(project);
    struct Case {
        std::string label;
        std::int64_t start;
        std::int64_t end;
        std::string message;
    };
    // The harvester wants one device track object that fills the range exactly. Cutting 10 bytes
    // off the end leaves the object longer than its range, and an end one byte past the project is
    // refused before its contents are looked at. The remaining cases are whole objects of the
    // wrong sort.
    const std::vector<Case> cases{
        {"an audio track", audio->objectStart - 8, audio->objectEnd,
         "no device track object spans the group track range at byte " + std::to_string(audio->objectStart - 8)},
        {"the output device track, which declares its class", output->objectStart - 8, output->objectEnd,
         "no device track object spans the group track range"},
        {"a range cut short", start, end - 10, "no device track object spans the group track range"},
        {"a range past the project", start, static_cast<std::int64_t>(project.size()) + 1, "group track range lies outside the project"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto message = failureOf([&] { (void)CPRGroupTracks::harvestGroupTrackBrick(project, c.start, c.end); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // A device track of an instrument's output channel (Cubase 7): no group or FX channel.
    const auto other = CPRTestProjects::readRealProject("shreyasgune-reaper_projects__supernova_final.cpr");
    const auto model7 = CPRProjectParse::parseProjectModel(std::span<const std::byte>(other));
    const auto device = std::find_if(model7.tracks.begin(), model7.tracks.end(), [](const auto& t) { return t.name == "HSSE Main"; });
    ASSERT_NE(device, model7.tracks.end());
    // This object passes as a device track and is refused one step later, at its channel node. The
    // message gives a position in the project, not in the range: the range's start plus 314.
    const auto message = failureOf([&] { (void)CPRGroupTracks::harvestGroupTrackBrick(other, device->objectStart - 8, device->objectEnd); });
    EXPECT_EQ(message, "group channel node is not inline at byte " + std::to_string(device->objectStart - 8 + 314));
}

TEST_F(CPRGroupTracksTest, TracksOfKindsAndFormatsWithoutABrickAreNamed) {
    // The build holds mono bricks alone, so each case below misses. The refusal names the format
    // the track asked for, 7.1.2 included, and not the 7.1 id under which a pack stores the brick
    // for such a group.
    auto b = build();
    struct Case {
        std::string kind;
        std::string format;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{{"fx", "stereo", "no fx template for format 'stereo'"},
                                           {"fx", "7.1", "no fx template for format '7.1'"},
                                           {"group", "quadro", "no group template for format 'quadro'"},
                                           {"group", "7.1.2", "no group template for format '7.1.2'"}}) {
        SCOPED_TRACE(c.kind + " " + c.format);
        const CPRGroupResolved track{.name = "Bus", .format = c.format, .kind = c.kind};
        EXPECT_EQ(failureOf([&] { (void)CPRGroupTracks::buildGroupTrackBrick(track, 0, b); }), c.message);
    }
}

TEST_F(CPRGroupTracksTest, ABrickTakesItsNameIdentitiesTimebaseAndLength) {
    // One build serves all cases, so the differences between the bricks come from the track and
    // its index alone. The index counts from 0 within a kind, and the number is left out for the
    // first: 0 gives "FxChannel", 1 gives "FxChannel 2", 2 gives "GroupChannel 3".
    auto b = build();
    struct Case {
        std::string kind;
        std::int64_t index;
        std::optional<std::string> timebase;
        std::string identifier;
        double length;
    };
    // 600 s at 100 bpm: 1000 quarter notes of 480 ticks.
    for (const auto& c : std::vector<Case>{{"fx", 0, "linear", "FxChannel", 600.0},
                                           {"fx", 1, std::nullopt, "FxChannel 2", 480000.0},
                                           {"group", 0, "musical", "GroupChannel", 480000.0},
                                           {"group", 2, "linear", "GroupChannel 3", 600.0}}) {
        SCOPED_TRACE(c.identifier);
        // The name has a letter outside ASCII, so its byte count differs from its letter count,
        // and it differs in length from the name in the brick. Both have to be right for the
        // lengths checked below to agree.
        const CPRGroupResolved track{.name = "Räume und Hall", .format = "mono", .kind = c.kind, .timebase = c.timebase,
                                     .outputBusUID = 17, .ownInputBusUID = 8193, .recorderBusUID = 5'008'192};
        const auto brick = CPRGroupTracks::buildGroupTrackBrick(track, c.index, b);
        EXPECT_EQ(CPRProjectBytes::locateTrackNameWire(brick.bytes).name, "Räume und Hall");
        EXPECT_FALSE(contains(brick.bytes, "FX 01-RoomWorks"));
        // The length at offset 4 has to be rewritten when the new name makes the brick longer or
        // shorter; a stale one would make a reader end the track at the wrong byte.
        EXPECT_EQ(readUInt32BE(brick.bytes, 4) + 8, brick.bytes.size());
        // The length is a double in the unit of the timebase: 600.0 for seconds on a linear track,
        // 480000.0 for ticks on a musical one. A track without a timebase is written as musical.
        EXPECT_EQ(std::bit_cast<double>(readUInt64BE(brick.bytes, 18)), c.length);
        // The slots are looked up in the finished brick, because offsets taken from the template
        // no longer hold once the name has changed the lengths.
        const auto slots = CPRChannelNodes::locateGroupChannelSlots(brick.bytes, brick.mtrack + 8);
        EXPECT_EQ(static_cast<std::int64_t>(readUInt64BE(brick.bytes, slots.ownInputBusUID)), 8193);
        EXPECT_EQ(static_cast<std::int64_t>(readUInt64BE(brick.bytes, slots.outputBusValue)), 17);
        // The resolver gives a recorder Bus UID to FX tracks as well, but only a group's channel
        // has a slot to hold it.
        EXPECT_EQ(slots.recorderBusUID.has_value(), c.kind == "group");
        const auto id = FAttributes::readLenstr(brick.bytes, slots.idString).value.text;
        EXPECT_EQ(id, c.identifier);
        // Comparing an unset optional with a value gives false, so the case without a timebase
        // counts as not linear and expects no match.
        const bool linear = c.timebase == "linear";
        std::int64_t linearPrefixes = 0;
        const Bytes one{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{1}, std::byte{0x3F}, std::byte{0xF0},
                        std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}};
        // The search resumes one byte behind each match, so overlapping matches would be counted
        // too. A linear track must show exactly three, a musical one none.
        for (auto at = findBytes(brick.bytes, one, 0, static_cast<std::int64_t>(brick.bytes.size())); at >= 0;
             at = findBytes(brick.bytes, one, at + 1, static_cast<std::int64_t>(brick.bytes.size())))
            ++linearPrefixes;
        EXPECT_EQ(linearPrefixes, linear ? 3 : 0);
    }
}

TEST_F(CPRGroupTracksTest, ATrackOnTheDefaultOutputNeedsTheProjectsMainOutput) {
    auto b = build();
    // The track has no output UID of its own, so the builder turns to the default output and finds
    // none. Falling back on the UID inside the brick would connect the track to whatever bus has
    // that number in the target project. The message starts with "Group" for an FX track as well.
    b.defaultOutputBusUID.reset();
    const CPRGroupResolved track{.name = "Verb", .format = "mono", .kind = "fx"};
    EXPECT_EQ(failureOf([&] { (void)CPRGroupTracks::buildGroupTrackBrick(track, 0, b); }),
              "Group 'Verb': the project's main output is not known, and the brick's own output names a bus of the "
              "project it was saved in");
}

TEST_F(CPRGroupTracksTest, AGroupRoutedToAWiderBusNeedsAPannerThatIsNotWritten) {
    // The output format alone makes the difference: the fixture's mono bricks are written to mono
    // and stereo outputs elsewhere in these tests, and are refused here because the output is 5.1.
    const CPRGroupResolved track{.name = "Wide", .format = "mono", .kind = "group", .outputBusUID = 40, .outputFormat = "5.1"};
    auto b = build();
    EXPECT_EQ(failureOf([&] { (void)CPRGroupTracks::buildGroupTrackBrick(track, 0, b); }),
              "Group 'Wide' (mono) routed to a 5.1 output needs a panner for that output, which this build of the writer "
              "does not write");
}

// Groups and FX tracks written into the empty Cubase 13 project: groups routed into each
// other and to the stereo output, FX tracks on both timebases, one connected to nothing.
TEST_F(CPRGroupTracksTest, GroupsAndFXTracksAreWrittenInTheirFoldersAndReadBackWithTheirRouting) {
    const auto base = CPREmptyProject::emptyCubase13Base();
    const auto tables = tablesOf(base);
    ASSERT_TRUE(tables.busUIDByName.contains("Stereo Out"));
    // The groups are numbered first: Drums gets 8193 and Band 8195, then Reverb 8197, Delay 8199
    // and Plate 8201. Drums, which is listed in front of Band, therefore carries 8195 as its
    // output.
    const auto routing = CPRGroupRoutings::resolveGroupRouting(
        {spec("Drums", "group", "Band"), spec("Reverb", "fx", "Stereo Out", "linear"), spec("Band", "group", "Stereo Out"),
         spec("Delay", "fx", std::nullopt, "musical", true), spec("Plate", "fx")},
        tables);
    auto b = build();
    // Plate names no output and is sent here, so the UID has to be read from the project being
    // written into and not taken from the fixture's preset.
    b.defaultOutputBusUID = tables.busUIDByName.at("Stereo Out");
    b.musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base)));
    const auto project = CPRGroupTracks::appendGroupTracks(base, routing.resolved, b);
    // Comparing with an empty list instead of asking whether the result is empty lets a failure
    // print the issues found.
    EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(b.notes.empty());

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    // The pointers lead into model.tracks, so the model has to stay alive and unchanged while the
    // map is in use. Of two tracks with one name, the later would replace the earlier.
    std::map<std::string, const CPRTrackModel*> byName;
    for (const auto& track : model.tracks) byName[track.name] = &track;
    for (const char* folder : {"Group Tracks", "FX Channels"}) {
        // The presence check has to come first: operator[] on a missing name would insert a null
        // pointer, which the next line would follow.
        ASSERT_TRUE(byName.contains(folder)) << folder;
        EXPECT_EQ(byName[folder]->kind, "Folder");
    }
    struct Expected {
        std::string name;
        std::string kind;
        std::string folder;
        std::int64_t output;
        std::string timebase;
    };
    const auto uid = [&](const std::string& name) { return routing.tables.busUIDByName.at(name); };
    // Delay is expected at output 0 because it is unrouted, and Plate at the stereo output because
    // it gave none. Tracks that set no timebase come back as musical.
    const std::vector<Expected> expected{{"Drums", "Group", "Group Tracks", uid("Band"), "musical"},
                                         {"Band", "Group", "Group Tracks", uid("Stereo Out"), "musical"},
                                         {"Reverb", "FXChannel", "FX Channels", uid("Stereo Out"), "linear"},
                                         {"Delay", "FXChannel", "FX Channels", 0, "musical"},
                                         {"Plate", "FXChannel", "FX Channels", uid("Stereo Out"), "musical"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(byName.contains(e.name));
        const auto& track = *byName[e.name];
        EXPECT_EQ(track.kind, e.kind);
        EXPECT_EQ(track.channelFormat, "mono");
        EXPECT_EQ(track.busUID, uid(e.name));
        EXPECT_EQ(track.outputBusID, e.output);
        EXPECT_EQ(track.timebase, e.timebase);
        const auto& folder = *byName[e.folder];
        // Being in a folder means lying inside the folder's byte range, so this also fails if the
        // folder's length was not enlarged for the tracks put into it.
        EXPECT_TRUE(folder.objectStart < track.objectStart && track.objectEnd <= folder.objectEnd) << "inside " << e.folder;
    }
    EXPECT_LT(byName["Drums"]->objectStart, byName["Band"]->objectStart) << "tracks keep their order within a folder";
    // Every class a track names is declared in front of it (base classes too), so a written
    // track declares none itself and serves as a brick again (one on the musical timebase).
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        if (e.timebase != "musical") continue;
        const auto& track = *byName[e.name];
        const auto again = CPRGroupTracks::harvestGroupTrackBrick(project, track.objectStart - 8, track.objectEnd);
        EXPECT_EQ(again.kind, e.kind == "Group" ? "group" : "fx");
        EXPECT_EQ(CPRProjectBytes::locateTrackNameWire(again.bytes).name, e.name);
    }

    // The process id keeps test runs going on at the same time from writing and deleting each
    // other's file.
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-groups-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto output = folder / "groups.cpr";
    PlatformFileIO::writeDurably(std::span<const std::byte>(project), output);
    // The import yields a session that the checks below use on its own, so the file can be removed
    // before they run and is not left behind when one of them fails.
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    fs::remove_all(folder);
    std::map<std::string, const QRBTrack*> importedByName;
    for (const auto& track : imported.tracks) importedByName[track.name] = &track;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(importedByName.contains(e.name));
        EXPECT_EQ(importedByName[e.name]->typeRaw, e.kind);
    }
    // The importer gives an output by name, so this shows that the UID written into Drums leads
    // back to Band.
    EXPECT_EQ(importedByName["Drums"]->output, "Band");
}

TEST_F(CPRGroupTracksTest, ASecondBuildOnTheWrittenProjectStaysSound) {
    // RuntimeIDs and identities are made the project's own each time: two runs, eight tracks.
    auto project = CPREmptyProject::emptyCubase13Base();
    // The second run reads its tables from the project the first one wrote, so the buses and the
    // folders of run A are already there when run B adds to them.
    for (const std::string suffix : {"A", "B"}) {
        SCOPED_TRACE(suffix);
        auto tables = tablesOf(project);
        // Run A takes its numbers from 8192 up, with 8193 and 8195 as the input buses. Starting
        // run B at 8292 keeps its numbers clear of those, since the resolver does not skip used
        // ones by itself.
        tables.nextBusUIDBase = 8192 + (suffix == "B" ? 100 : 0);
        const auto routing = CPRGroupRoutings::resolveGroupRouting(
            {spec("Bus " + suffix, "group", "Stereo Out"), spec("Verb " + suffix, "fx")}, tables);
        auto b = build();
        b.defaultOutputBusUID = tables.busUIDByName.at("Stereo Out");
        project = CPRGroupTracks::appendGroupTracks(project, routing.resolved, b);
        EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
    }
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    // Two of each kind means that the second run added its tracks and kept those of the first.
    EXPECT_EQ(std::count_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "FXChannel"; }), 2);
    EXPECT_EQ(std::count_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "Group"; }), 2);
}

// A class the project does not declare in front of the tracks is declared by the first
// track naming it, and the tracks after it refer to that declaration.
TEST_F(CPRGroupTracksTest, AClassTheProjectLacksIsDeclaredOnceByTheFirstTrack) {
    auto b = build();
    // A reference into the build, so that the edits below reach the brick the writer uses; fx_
    // stays as harvested.
    auto& fx = b.templates.at({"fx", "mono"});
    const auto icon = std::find_if(fx.classWords.begin(), fx.classWords.end(), [](const auto& w) { return w.second == "PTrackIconData"; });
    ASSERT_NE(icon, fx.classWords.end());
    // Renaming the entry in the class word list is enough, with the brick's bytes left alone: the
    // writer goes by this list to settle which class each word refers to. The new name is one the
    // empty project does not declare.
    icon->second = "MGroupIconTest";
    // The 15 is the length of the name with its closing zero byte, 14 letters and one more. That
    // zero is the first of the three bytes appended after the letters. A new test name of another
    // length needs another number here.
    Bytes declaration{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{15}};
    for (const char c : std::string("MGroupIconTest")) declaration.push_back(static_cast<std::byte>(c));
    declaration.insert(declaration.end(), {std::byte{0}, std::byte{0}, std::byte{2}});
    // Stored under the same name as in the class word list, which is how the writer finds the
    // declaration for a class the project lacks.
    fx.declarations["MGroupIconTest"] = declaration;
    const auto base = CPREmptyProject::emptyCubase13Base();
    const auto tables = tablesOf(base);
    b.defaultOutputBusUID = tables.busUIDByName.at("Stereo Out");
    const auto routing = CPRGroupRoutings::resolveGroupRouting({spec("One", "fx"), spec("Two", "fx")}, tables);
    const auto project = CPRGroupTracks::appendGroupTracks(base, routing.resolved, b);
    EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto declared = std::count_if(parsed.classDeclarations.begin(), parsed.classDeclarations.end(),
                                        [](const auto& d) { return d.className == "MGroupIconTest"; });
    // Zero would mean that both tracks refer to a class nobody declared, two that the second track
    // declared it again.
    EXPECT_EQ(declared, 1);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    EXPECT_EQ(std::count_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "FXChannel"; }), 2);
}

// A track placed in the top-level list stands in front of the child it is given, unless a
// class it names is declared only by that child or one behind it: declared twice, the
// class would be read as two, so the track stands behind the child that declares it.
TEST_F(CPRGroupTracksTest, ATrackStandsInFrontOfItsChildUnlessAClassItNamesIsDeclaredBehind) {
    auto b = build();
    auto& fx = b.templates.at({"fx", "mono"});
    const auto icon = std::find_if(fx.classWords.begin(), fx.classWords.end(), [](const auto& w) { return w.second == "PTrackIconData"; });
    ASSERT_NE(icon, fx.classWords.end());
    icon->second = "MGroupIconTest";
    Bytes declaration{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{15}};
    for (const char c : std::string("MGroupIconTest")) declaration.push_back(static_cast<std::byte>(c));
    declaration.insert(declaration.end(), {std::byte{0}, std::byte{0}, std::byte{2}});
    fx.declarations["MGroupIconTest"] = declaration;
    const auto base = CPREmptyProject::emptyCubase13Base();
    const auto tables = tablesOf(base);
    b.defaultOutputBusUID = tables.busUIDByName.at("Stereo Out");
    // The first track, in its folder at the list's end, declares the class.
    const auto first = CPRGroupRoutings::resolveGroupRouting({spec("One", "fx")}, tables);
    // This call puts One into the folder "FX Channels", the last child of the top-level list, and
    // with it the declaration of the test class. That makes the last child the one that matters
    // for the placement below.
    const auto withOne = CPRGroupTracks::appendGroupTracks(base, first.resolved, b);
    const auto children = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(withOne)).arrangementChildren.size();
    // With at least two children the last index is not also the first, so standing in front of the
    // folder differs from standing at the start of the list.
    ASSERT_GE(children, 2u);
    struct Case {
        const char* what;
        bool namesTheClass;
        bool behindTheFolder;
    };
    for (const auto& c : {Case{"a class declared behind", true, true}, Case{"classes declared in front", false, false}}) {
        SCOPED_TRACE(c.what);
        // Each case works on a copy, so that swapping the brick and any notes of the writer do not
        // carry over to the next.
        auto placed = b;
        // The untouched brick names only classes declared further ahead, so nothing keeps the
        // track from standing in front of the folder.
        if (!c.namesTheClass) placed.templates.at({"fx", "mono"}) = fx_;
        const auto second = CPRGroupRoutings::resolveGroupRouting({spec("Two", "fx")}, tables);
        // The position is an index into the top-level children, here the last one, the folder
        // holding One. The track is asked to stand in front of that child, and the writer moves it
        // behind only when the declaration lies there.
        const auto project = CPRGroupTracks::insertGroupTracks(withOne, second.resolved, {children - 1}, placed);
        EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        // One declaration is right in both cases: in the first Two refers to the one in the
        // folder, in the second it does not name the class at all.
        EXPECT_EQ(std::count_if(parsed.classDeclarations.begin(), parsed.classDeclarations.end(),
                                [](const auto& d) { return d.className == "MGroupIconTest"; }),
                  1);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
        const auto named = [&](const std::string& name) {
            return *std::find_if(model.tracks.begin(), model.tracks.end(), [&](const auto& t) { return t.name == name; });
        };
        // The two comparisons are strict and face opposite ways, so a track that ended up inside
        // the folder would fail one of them in either case.
        EXPECT_EQ(named("Two").objectStart > named("FX Channels").objectEnd, c.behindTheFolder);
        EXPECT_EQ(named("Two").objectEnd < named("FX Channels").objectStart, !c.behindTheFolder);
        // This call writes a single FX track, which would be number 1 if the count began anew. The
        // one already in the project is counted too.
        EXPECT_TRUE(contains(project, "FxChannel 2")) << "the second FX channel of the build, whichever call wrote the first";
    }
}

// A track's colour and hidden state go into its brick's state list (the saved FX
// channel's own colour entry takes the value), its solo and solo-safe state into its
// channel and its volume lane into its automation node, on either kind; the project
// validates and reads back with them. What the channel does not take is named: lanes
// other than the volume, sends without a send writer, and the inactive state, for which
// a brick anchored as the saved FX channel's is has no entry.
TEST_F(CPRGroupTracksTest, ColourHeaderFlagsAndTheVolumeLaneAreWrittenTheRestNamed) {
    for (const std::string kind : {"fx", "group"}) {
        SCOPED_TRACE(kind);
        const auto base = CPREmptyProject::emptyCubase13Base();
        auto track = spec("Verb", kind, "Stereo Out", "linear");
        // The resolver passes sends, lanes and state through untouched; it is the writer that
        // decides what its channel can take.
        track.sends.push_back(CPRSendWriteSpec{.destination = "Other"});
        track.automation["volume"] = {{.seconds = 1.0, .value = -6.0}, {.seconds = 3.0, .value = -12.0}};
        track.automation["pan"] = {{.seconds = 1.0, .value = 0.5}};
        track.trackState = {.solo = true, .soloSafe = true, .hidden = true, .inactive = true, .colorIndex = 3};
        const auto routing = CPRGroupRoutings::resolveGroupRouting({track}, tablesOf(base));
        auto b = build();
        // The volume points are given in decibels and stored on the project's fader scale, so the
        // build must use the scale the reader will apply; with the other one the values would read
        // back as different levels.
        b.plus12Scale = CPRProjectParse::parseProjectModel(std::span<const std::byte>(base)).plus12Scale;
        const auto project = CPRGroupTracks::appendGroupTracks(base, routing.resolved, b);
        EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
        const std::string named = std::string(kind == "fx" ? "FX track 'Verb'" : "Group 'Verb'");
        // The list is compared whole and in order, so it also proves that the colour, the flags
        // and the volume lane raise no note. The tracks' kind decides how each note begins.
        EXPECT_EQ(b.notes, (std::vector<std::string>{
                               named + ": 1 send(s) not written (this build of the writer has no send writer)",
                               named + ": its inactive state not written (its brick's state list has no place for it)",
                               named + ": its pan automation not written (a group or FX track takes its volume lane only)"}));
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
        const auto read = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.name == "Verb"; });
        ASSERT_NE(read, model.tracks.end());
        EXPECT_EQ(read->colorIndex, 3);
        EXPECT_TRUE(read->hidden);
        EXPECT_TRUE(read->solo);
        // What the spec calls soloSafe comes back from the reader as soloDefeat.
        EXPECT_TRUE(read->soloDefeat);
        ASSERT_TRUE(read->automationLanes.contains("volume"));
        const auto& lane = read->automationLanes.at("volume");
        ASSERT_EQ(lane.size(), 2u);
        // The points are converted on the way in and out, so they are compared within a tolerance
        // and not bit for bit.
        EXPECT_NEAR(lane[0].seconds, 1.0, 1e-6);
        EXPECT_NEAR(lane[0].value, -6.0, 1e-3);
        EXPECT_NEAR(lane[1].seconds, 3.0, 1e-6);
        EXPECT_NEAR(lane[1].value, -12.0, 1e-3);
        // A lane that was named as not written must really be absent, so the notes and the project
        // have to agree.
        EXPECT_FALSE(read->automationLanes.contains("pan"));
    }
}

// A brick whose state list does not read keeps its own colour and flags, by name: the
// rest of the track is written and the project validates.
TEST_F(CPRGroupTracksTest, ABrickWithoutAStateListAnchorKeepsItsStateByName) {
    auto b = build();
    auto& fx = b.templates.at({"fx", "mono"});
    // Only the first letter of each tag is overwritten, so the brick keeps its length and every
    // offset into it still holds. An altered tag no longer matches, which leaves none for the
    // state list to be found by.
    for (const std::string tag : {"mdit", "iCVT"})
        for (auto at = findBytes(fx.bytes, std::as_bytes(std::span(tag.data(), 4)), 0, static_cast<std::int64_t>(fx.bytes.size()));
             at >= 0; at = findBytes(fx.bytes, std::as_bytes(std::span(tag.data(), 4)), at + 1, static_cast<std::int64_t>(fx.bytes.size())))
            fx.bytes[static_cast<std::size_t>(at)] = std::byte{'x'};
    const auto base = CPREmptyProject::emptyCubase13Base();
    const auto tables = tablesOf(base);
    b.defaultOutputBusUID = tables.busUIDByName.at("Stereo Out");
    auto track = spec("Verb", "fx");
    // The colour alone is set, yet the note speaks of colour and header flags together, because
    // both live in the same list and are given up as one.
    track.trackState.colorIndex = 3;
    const auto routing = CPRGroupRoutings::resolveGroupRouting({track}, tables);
    const auto project = CPRGroupTracks::appendGroupTracks(base, routing.resolved, b);
    EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(b.notes, std::vector<std::string>{"FX track 'Verb': its colour and header flags not written (track template "
                                                "lacks the iCVT/mdit attribute anchor)"});
}

// The "Value" and "AnchorValue" bits of the channel's Volume.
std::pair<std::uint64_t, std::uint64_t> volumeBits(const CPRGroupTrackTemplate& brick) {
    // The device name string starts 10 bytes behind the MTrack position. Counted from the end of
    // that string, the attribute list begins at 12, and the number at 8 tells the reader how far
    // the list goes.
    const auto device = FAttributes::readLenstr(brick.bytes, brick.mtrack + 10).next;
    const auto node = FAttributes::readFAAttributes(brick.bytes, device + 12, readUInt32BE(brick.bytes, device + 8)).value;
    const auto volume = std::find_if(node.begin(), node.end(), [](const FAAttr& a) { return a.name == "Volume"; });
    // A missing Volume gives two zeros, as does a missing member further down. A caller must
    // therefore rule out zero before it takes the result for a level.
    if (volume == node.end()) return {};
    const auto& members = std::get<std::vector<FAAttr>>(volume->value.value);
    const auto member = [&](std::string_view name) {
        const auto found = std::find_if(members.begin(), members.end(), [&](const FAAttr& a) { return a.name == name; });
        // A member of another type than float makes std::get throw, so a changed attribute layout
        // fails the test loudly instead of passing as zero.
        return found == members.end() ? std::uint64_t{0} : std::get<FAFloat>(found->value.value).bits;
    };
    return {member("Value"), member("AnchorValue")};
}

// A track's level goes on its fader (on either fader scale) and its anchor; a track
// without one keeps the brick's; a level that is no number is refused.
TEST_F(CPRGroupTracksTest, ATrackTakesItsLevelOnTheFadersScale) {
    // Guards the comparison for the track without a level: if the brick had no fader, both sides
    // would be zero and agree without proving anything.
    ASSERT_NE(volumeBits(fx_).first, 0u) << "the saved FX channel has a fader";
    struct Case {
        std::string kind;
        std::optional<double> level;
        bool plus12Scale;
    };
    for (const auto& c : std::vector<Case>{{"fx", -6.0, true}, {"group", 3.5, true}, {"group", -20.0, false}, {"fx", std::nullopt, true}}) {
        SCOPED_TRACE(c.kind + " " + (c.level ? std::to_string(*c.level) : "none") + (c.plus12Scale ? " +12" : " +6"));
        auto track = spec("Level", c.kind, "Stereo Out");
        track.volumeDb = c.level;
        const auto routing = CPRGroupRoutings::resolveGroupRouting({track}, tablesOf(CPREmptyProject::emptyCubase13Base()));
        // The label marks which fader scale a case uses, since the same level gives a different
        // stored value on each.
        auto b = build();
        b.plus12Scale = c.plus12Scale;
        const auto brick = CPRGroupTracks::buildGroupTrackBrick(routing.resolved.front(), 0, b);
        const auto [value, anchor] = volumeBits(brick);
        if (!c.level) {
            // The group and FX bricks share this channel, and without a level the fader's bits
            // have to come through exactly.
            EXPECT_EQ(value, volumeBits(fx_).first);
            continue;
        }
        // The fader is stored as a float32 in the upper half of the eight bytes. A value of 1.0,
        // for example, would stand there as 3F800000 with eight zero digits behind it, so the
        // shift by 32 brings the float down.
        const float fader = std::bit_cast<float>(static_cast<std::uint32_t>(value >> 32));
        EXPECT_NEAR(CPRVolumeScale::decibelsFromSteinbergVolume(fader, c.plus12Scale), *c.level, 1e-3);
        EXPECT_EQ(value & 0xFFFFFFFFu, 0u) << "a float32 and four zero bytes";
        // The anchor keeps the level itself as a double in decibels, without the fader scale, and
        // can be compared exactly: -6.0 goes in and -6.0 comes out.
        EXPECT_EQ(std::bit_cast<double>(anchor), *c.level);
    }
    auto track = spec("Level", "fx");
    // The resolver runs outside failureOf and must let the value pass; the refusal is the
    // builder's. The tables need no buses, because the track names no output to look up.
    track.volumeDb = std::numeric_limits<double>::quiet_NaN();
    const auto routing = CPRGroupRoutings::resolveGroupRouting({track}, CPRRoutingTables{.nextBusUIDBase = 100});
    auto b = build();
    EXPECT_EQ(failureOf([&] { (void)CPRGroupTracks::buildGroupTrackBrick(routing.resolved.front(), 0, b); }),
              "Group 'Level': its level is not a number");
}

// The FX channel Cubase 12 saved: our reader reads its mono panner as it reads an audio
// channel's, and the import carries it as the aux track's pan.
TEST_F(CPRGroupTracksTest, TheSavedFXChannelsPannerIsReadAndImported) {
    const auto path = SharedFixtures::corpusFile("cpr", std::string(CPRGroupTestBricks::kFXChannelProject));
    // The same project is read twice, here from its bytes by the project parser and below from its
    // path through the importer, so the two results can be held against each other.
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(CPRTestProjects::readRealProject(
        CPRGroupTestBricks::kFXChannelProject)));
    const auto fx = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "FXChannel"; });
    ASSERT_NE(fx, model.tracks.end());
    EXPECT_EQ(fx->pannerType, 4) << "a mono channel into the stereo output";
    ASSERT_TRUE(fx->pannerX);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(path.string()).session;
    const auto aux = std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const auto& t) { return t.name == fx->name; });
    ASSERT_NE(aux, imported.tracks.end());
    // A mono channel has one pan value. The size is checked as part of the assertion because
    // front() on an empty list is undefined.
    ASSERT_TRUE(aux->pan && aux->pan->size() == 1u);
    // The panner position runs from 0 to 1 and the imported pan from -100 to 100, rounded to a
    // whole number: 0.25 gives -50, 0.5 gives 0 and 1 gives 100.
    EXPECT_EQ(aux->pan->front().value, std::lround(200.0 * *fx->pannerX - 100.0));
}

}  // namespace
