#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackWriter.h"
#include "VantrelSteinbergTarget/MIDI/testsupport/CPRMidiTestSupport.h"

#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRMidiTrackRouting.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// The Cubase 13 project the empty base comes from: its MIDI track ("Drum Midi") is the
// template, harvested here and never kept.
CPRMidiTrackTemplate harvested() { return CPRMidiTestSupport::cubase13MidiTrack(); }
using CPRMidiTestSupport::packWithMidiTrack;

using CPRMidiTestSupport::note;

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(CPRMidiTrackTemplates, HarvestFindsTheLandmarksAndSurvivesThePack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto midiTrack = harvested();
    EXPECT_EQ(midiTrack.savedName, "Drum Midi");
    const auto& brick = midiTrack.brick;
    EXPECT_EQ(readUInt32BE(brick.bytes, brick.tracked.at("partCount")), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(brick.bytes.data()) + brick.tracked.at("recordCount") + 4, 4), "Dcer");
    EXPECT_EQ(readUInt32BE(brick.bytes, brick.tracked.at("trackPrefix")), 0u);
    EXPECT_GT(brick.tracked.at("automationPrefix"), brick.tracked.at("recordCount"));
    // The part-list node is named by a reference; its class is declared outside the track.
    EXPECT_EQ(brick.references.at(brick.tracked.at("partOwner") - 4), "MListNode");
    EXPECT_TRUE(midiTrack.outsideDeclarations.contains("MListNode"));
    // "flags" after eight FF bytes is an attribute, not a declaration.
    for (const auto at : brick.declarations) EXPECT_NE(CPRMidiBrickEdits::declarationAt(brick.bytes, at)->className, "flags");
    EXPECT_EQ(CPRMidiTrackTemplates::fromPackEntry(CPRMidiTrackTemplates::toPackEntry(midiTrack, "test")), midiTrack);
}

struct WrittenProject {
    std::vector<std::byte> bytes;
    CPRProjectModel model;
    CPRBuildReport report;
};

WrittenProject write(const std::vector<CPRMidiTrackSpec>& tracks) {
    const auto pack = packWithMidiTrack();
    WrittenProject out;
    const auto base = TemplatePacks::find(pack, "_ONE_BASE")->bytes;
    out.bytes = CPRMidiTracks::appendMidiTracks(base, pack, tracks, out.report);
    EXPECT_EQ(CPRStructuralValidator::validateProject(out.bytes), std::vector<CPRValidationIssue>{});
    out.model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(out.bytes));
    EXPECT_TRUE(out.model.diagnostics.empty()) << out.model.diagnostics.front().message;
    return out;
}

std::vector<const CPRTrackModel*> midiTracksOf(const CPRProjectModel& model) {
    std::vector<const CPRTrackModel*> out;
    for (const auto& track : model.tracks)
        if (track.kind == "MIDI") out.push_back(&track);
    return out;
}

// Two MIDI tracks on the empty Cubase 13 base: the first declares the MIDI classes, the
// second refers to them. Parts of notes, controllers, pitch bend, program changes,
// pressure and SysEx, a shared copy by source and one by index, a linear track: the
// project validates and every part, event (tick-exact) and SysEx byte reads back.
TEST(CPRMidiTracks, TracksWithPartsReadBackThroughOurReader) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<CPRMidiEventModel> groove = {
        note(0, 9, 36, 100, 120), note(480, 9, 38, 90, 120.5), {480, 9, CPRMidiControlChange{7, 100}},
        {960, 0, CPRMidiPitchBend{8192}}, {1200, 0, CPRMidiProgramChange{5}}, {1300, 2, CPRMidiChannelPressure{64}},
        {1400, 3, CPRMidiPolyPressure{61, 20}}, {1500, 0, CPRMidiSysex{bytesOf({0x7E, 0x7F, 0x09, 0x01})}}};
    CPRMidiTrackSpec drums{.name = "Drums \xE2\x80\x93 kit", .clips = {
        {.sourceID = "groove", .name = "Groove", .start = 0, .length = 1920, .events = groove},
        {.sourceID = "fill", .name = "Fill", .start = 1920, .length = 1920, .muted = true,
         .events = {note(1920, 9, 49, 127, 240)}},
        {.sourceID = "groove", .name = "Groove again", .start = 3840, .length = 1920, .sourceOffset = 0},
    }};
    CPRMidiTrackSpec bass{.name = "Bass", .clips = {
        {.sourceID = "", .name = "Line", .start = 7680, .length = 3840, .sourceOffset = 480,
         .events = {note(7680, 1, 40, 80, 960), {8000, 1, CPRMidiControlChange{64, 127}}}},
        {.sourceID = "", .name = "Line copy", .start = 11520, .length = 3840, .sourceOffset = 480, .shares = 0},
        {.sourceID = "groove", .name = "Groove on bass", .start = 15360, .length = 1920},
    }};
    CPRMidiTrackSpec pads{.name = "Pads", .timebase = "linear", .clips = {
        {.name = "Chord", .start = 2.5, .length = 2.0, .events = {note(2.75, 0, 60, 70, 1.5), note(2.75, 0, 64, 70, 1.5)}}}};
    const auto written = write({drums, bass, pads});
    const auto tracks = midiTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->name, drums.name);
    EXPECT_EQ(tracks[1]->name, "Bass");
    EXPECT_EQ(tracks[2]->name, "Pads");

    struct Part {
        std::string name;
        double start, length, offset;
        bool muted;
        std::vector<CPRMidiEventModel> events;
    };
    const auto shifted = [](std::vector<CPRMidiEventModel> events, double by) {
        for (auto& e : events) e.position += by;
        return events;
    };
    const std::vector<std::vector<Part>> want = {
        {{"Groove", 0, 1920, 0, false, groove},
         {"Fill", 1920, 1920, 0, true, {note(1920, 9, 49, 127, 240)}},
         {"Groove", 3840, 1920, 0, false, shifted(groove, 3840)}},
        {{"Line", 7680, 3840, 480, false, {note(7680, 1, 40, 80, 960), {8000, 1, CPRMidiControlChange{64, 127}}}},
         {"Line", 11520, 3840, 480, false, {note(11520, 1, 40, 80, 960), {11840, 1, CPRMidiControlChange{64, 127}}}},
         {"Groove", 15360, 1920, 0, false, shifted(groove, 15360)}},
        {{"Chord", 2.5, 2.0, 0, false, {note(2.75, 0, 60, 70, 1.5), note(2.75, 0, 64, 70, 1.5)}}},
    };
    for (std::size_t t = 0; t < want.size(); ++t) {
        SCOPED_TRACE(tracks[t]->name);
        ASSERT_EQ(tracks[t]->midiParts.size(), want[t].size());
        for (std::size_t i = 0; i < want[t].size(); ++i) {
            SCOPED_TRACE(i);
            const auto& part = tracks[t]->midiParts[i];
            // A shared copy shows its owner's name: the name lives in the shared content.
            EXPECT_EQ(part.name, want[t][i].name);
            EXPECT_EQ(part.start, want[t][i].start);
            EXPECT_EQ(part.length, want[t][i].length);
            EXPECT_EQ(part.offset, want[t][i].offset);
            EXPECT_EQ(part.muted, want[t][i].muted);
            EXPECT_EQ(part.events, want[t][i].events);
            EXPECT_EQ(part.coordinateUnit, t == 2 ? CPRMidiCoordinateUnit::seconds : CPRMidiCoordinateUnit::ticks);
        }
    }
    // The copies play their owner's content.
    EXPECT_EQ(tracks[0]->midiParts[2].contentOffset, tracks[0]->midiParts[0].contentOffset);
    EXPECT_EQ(tracks[1]->midiParts[1].contentOffset, tracks[1]->midiParts[0].contentOffset);
    EXPECT_EQ(tracks[1]->midiParts[2].contentOffset, tracks[0]->midiParts[0].contentOffset);
    EXPECT_TRUE(written.report.notes.empty());
}

// Track Versions: the active version's parts are the track's; an inactive version keeps
// its own part list (an owner part and a shared copy of the active version's source).
// Every version reads back with its name and its parts' events.
TEST(CPRMidiTracks, TrackVersionsReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const CPRMidiTrackSpec track{
        .name = "Takes",
        .versions = {{.name = "Take 1", .clips = {{.sourceID = "old", .name = "Old idea", .start = 0, .length = 1920,
                                                   .events = {note(240, 0, 50, 60, 120)}},
                                                  {.sourceID = "new", .name = "Copy", .start = 1920, .length = 1920}}},
                     {.name = "Take 2", .isActive = true,
                      .clips = {{.sourceID = "new", .name = "New idea", .start = 0, .length = 1920,
                                 .events = {note(0, 0, 60, 100, 480), {960, 0, CPRMidiControlChange{11, 90}}}}}}}};
    const auto written = write({track});
    const auto tracks = midiTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_EQ(tracks[0]->midiParts.size(), 1u);
    EXPECT_EQ(tracks[0]->midiParts[0].events,
              (std::vector<CPRMidiEventModel>{note(0, 0, 60, 100, 480), {960, 0, CPRMidiControlChange{11, 90}}}));
    const auto& versions = tracks[0]->trackVersions;
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].name, "Take 1");
    EXPECT_EQ(versions[1].name, "Take 2");
    EXPECT_TRUE(versions[1].isEmpty);
    ASSERT_EQ(versions[0].midiParts.size(), 2u);
    EXPECT_EQ(versions[0].midiParts[0].events, (std::vector<CPRMidiEventModel>{note(240, 0, 50, 60, 120)}));
    EXPECT_EQ(versions[0].midiParts[1].start, 1920);
    EXPECT_EQ(versions[0].midiParts[1].events,
              (std::vector<CPRMidiEventModel>{note(1920, 0, 60, 100, 480), {2880, 0, CPRMidiControlChange{11, 90}}}));
    EXPECT_EQ(versions[0].midiParts[1].contentOffset, tracks[0]->midiParts[0].contentOffset);
}

// A template without a version collection (as Cubase LE and Elements save, which have no
// track versions) writes a versioned track with its active version's parts as its own and
// names every other version; the Cubase 13 template holds one, and the versions stay.
TEST(CPRMidiTracks, VersionsOnATemplateWithoutTheirCollectionKeepTheActiveOne) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto withoutCollection = harvested();
    ASSERT_TRUE(CPRMidiTracks::holdsTrackVersionCollection(withoutCollection));
    for (auto& [at, className] : withoutCollection.brick.references)
        if (className == "MTrackVariationCollection") className = "MListNode";
    EXPECT_FALSE(CPRMidiTracks::holdsTrackVersionCollection(withoutCollection));
    auto lePack = packWithMidiTrack();
    for (auto& entry : lePack.templates)
        if (entry.id == CPRMidiTrackTemplates::kMidiTrackTemplateId) entry = CPRMidiTrackTemplates::toPackEntry(withoutCollection, "le");

    const CPRMidiClipSpec old{.sourceID = "old", .name = "Old idea", .start = 0, .length = 1920};
    const CPRMidiClipSpec fresh{.sourceID = "new", .name = "New idea", .start = 0, .length = 1920};
    const CPRMidiTrackSpec takes{.name = "Takes",
                                 .versions = {{.name = "Take 1", .clips = {old, old}}, {.name = "Take 2", .isActive = true, .clips = {fresh}}}};
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "a template with the collection" : "a template without it");
        CPRSessionSpec session;
        session.midiTracks = {takes};
        const auto lines = CPRProjectBuilder::keepActiveVersionsWhereBricksHoldNone(holds ? packWithMidiTrack() : lePack, session);
        if (holds) {
            EXPECT_THAT(lines, ::testing::IsEmpty());
            EXPECT_EQ(session.midiTracks[0], takes);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr("MIDI track 'Takes': track version 'Take 1' (2 clip(s)) not written"));
        EXPECT_TRUE(session.midiTracks[0].versions.empty());
        EXPECT_EQ(session.midiTracks[0].clips, std::vector<CPRMidiClipSpec>{fresh});
    }
}

// A part an inactive version owns, shared by a later track, on a track with a colour
// and hidden state (their records go in front of the versions): the copy plays the
// version's part.
TEST(CPRMidiTracks, AVersionsPartSharedByALaterTrackOfAColouredTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<CPRMidiEventModel> old = {note(240, 0, 50, 60, 120), {480, 0, CPRMidiControlChange{7, 90}}};
    const CPRMidiTrackSpec takes{
        .name = "Takes", .colour = 5, .hidden = true,
        .versions = {{.name = "Take 1", .clips = {{.sourceID = "old", .name = "Old idea", .start = 0, .length = 1920, .events = old}}},
                     {.name = "Take 2", .isActive = true,
                      .clips = {{.sourceID = "new", .name = "New idea", .length = 1920, .events = {note(0, 0, 60, 100, 480)}}}}}};
    const CPRMidiTrackSpec later{.name = "Later", .clips = {{.sourceID = "old", .name = "Old again", .start = 3840, .length = 1920}}};
    const auto written = write({takes, later});
    const auto tracks = midiTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->colorIndex, 5);
    ASSERT_EQ(tracks[0]->trackVersions.size(), 2u);
    ASSERT_EQ(tracks[0]->trackVersions[0].midiParts.size(), 1u);
    EXPECT_EQ(tracks[0]->trackVersions[0].midiParts[0].events, old);
    ASSERT_EQ(tracks[1]->midiParts.size(), 1u);
    EXPECT_EQ(tracks[1]->midiParts[0].contentOffset, tracks[0]->trackVersions[0].midiParts[0].contentOffset);
    EXPECT_EQ(tracks[1]->midiParts[0].events,
              (std::vector<CPRMidiEventModel>{note(4080, 0, 50, 60, 120), {4320, 0, CPRMidiControlChange{7, 90}}}));
}

// Colour and hidden state read back, also on a track after the one that declares the
// classes (its record list then refers to them), and with them the output channel.
TEST(CPRMidiTracks, ColourHiddenAndWhatIsNotWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto written = write({{.name = "Keys", .channel = 3, .colour = 4, .hidden = true},
                                {.name = "Plain", .clips = {{.name = "P", .length = 1920, .events = {note(0, 0, 60, 1, 1)}}}},
                                {.name = "Late", .colour = 7, .hidden = true}});
    const auto tracks = midiTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->colorIndex, 4);
    EXPECT_TRUE(tracks[0]->hidden);
    EXPECT_FALSE(tracks[1]->hidden);
    EXPECT_EQ(tracks[1]->midiParts.size(), 1u);
    EXPECT_EQ(tracks[2]->colorIndex, 7);
    EXPECT_TRUE(tracks[2]->hidden);
    EXPECT_EQ(tracks[0]->midiChannel, 3);
    EXPECT_EQ(written.report.notes, std::vector<std::string>{});
    EXPECT_EQ(written.report.warnings, std::vector<std::string>{});
}

// The output channel is the last field of the routing the track's channel object opens
// with. A track that names none plays on "Any" (each event on its own channel, as the
// document's events are), not on the template's channel 1; a channel outside 1...16 plays
// on "Any" too, and is named. Every track reads back with the channel written, also the
// later ones that refer to the classes the first declares.
TEST(CPRMidiTracks, OutputChannelsAreWrittenAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        CPRMidiTrackSpec track;
        std::uint32_t stored;
        std::optional<std::int64_t> readBack;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> kCases = {
        {{.name = "One", .channel = 1}, 0, 1, {}},
        {{.name = "Drums", .channel = 10, .clips = {{.name = "Beat", .length = 1920, .events = {note(0, 9, 36, 100, 240)}}}}, 9, 10, {}},
        {{.name = "Sixteen", .channel = 16}, 15, 16, {}},
        {{.name = "Unnamed"}, 0xFFFF'FFFFu, std::nullopt, {}},
        {{.name = "Seventeen", .channel = 17}, 0xFFFF'FFFFu, std::nullopt,
         {"MIDI track 'Seventeen': its output channel 17 is outside 1...16; it plays on Any (each event on its own channel)"}},
        {{.name = "Zero", .channel = 0}, 0xFFFF'FFFFu, std::nullopt,
         {"MIDI track 'Zero': its output channel 0 is outside 1...16; it plays on Any (each event on its own channel)"}},
    };
    std::vector<CPRMidiTrackSpec> specs;
    for (const auto& c : kCases) specs.push_back(c.track);
    const auto written = write(specs);
    const auto tracks = midiTracksOf(written.model);
    ASSERT_EQ(tracks.size(), kCases.size());
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.track.name);
        EXPECT_EQ(tracks[i]->name, c.track.name);
        EXPECT_EQ(tracks[i]->midiChannel, c.readBack);
        // The stored word itself, found as the reader finds it: "Any" is -1, not a channel.
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written.bytes));
        const auto owners = parsed.ownersOfClass("MMidiTrack", tracks[i]->objectStart, tracks[i]->objectEnd);
        ASSERT_EQ(owners.size(), 1u);
        const auto routing = CPRMidiTrackRoutings::read(written.bytes, owners[0].bodyStart, owners[0].bodyStart + owners[0].bodySize);
        ASSERT_TRUE(routing);
        EXPECT_EQ(static_cast<std::uint32_t>(routing->channel), c.stored);
        EXPECT_EQ(routing->inputDevice, "TD-1");  // the template's input stays
        warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
    }
    EXPECT_EQ(written.report.warnings, warnings);
}

// What the template's channel is written without (sends, an output, a switched-off
// output) is said track by track; a track that asks nothing of it gets no note.
TEST(CPRMidiTracks, ChannelSettingsNotWrittenAreNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        CPRMidiTrackSpec track;
        std::vector<std::string> notes;
    };
    const std::vector<Case> kCases = {
        {{.name = "Plain"}, {}},
        {{.name = "Sends", .sends = {{.slot = 0, .destination = "Verb"}, {.slot = 1, .destination = "Delay"}}},
         {"MIDI track 'Sends': 2 send(s) not written"}},
        {{.name = "Routed", .output = "Synth Bus"},
         {"MIDI track 'Routed': its output to 'Synth Bus' is not written; it plays to the template's output"}},
        {{.name = "Off", .output = "Synth Bus", .outputOff = true},
         {"MIDI track 'Off': its switched-off output is not written; it plays to the template's output"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.track.name);
        EXPECT_EQ(write({c.track}).report.notes, c.notes);
    }
}

// The MIDI tracks of real Cubase 12 and 13 projects, written with the channel each one's
// routing holds (none for "Any") and its mute switch (the Cubase 12 project's "TAUR" and
// "micro" are muted): every track reads back with the channel and the mute it had, and
// holds the switches the source's track holds after its channel.
TEST(CPRMidiTracks, ChannelsAndMuteOfRealProjectsReadBackAsTheyWere) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    using State = std::tuple<std::string, std::optional<std::int64_t>, bool>;
    const std::pair<const char*, std::vector<State>> kProjects[] = {
        {"NutstoneOrg-PS.Git-Testing__test.cpr", {{"Drum Midi", 1, false}, {"Keys Midi", std::nullopt, false}}},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr",
         {{"TAUR", 3, true}, {"Microwave", 1, false}, {"MIDI 01", 2, false}, {"micro", 3, true}}},
    };
    for (const auto& [file, want] : kProjects) {
        SCOPED_TRACE(file);
        const auto source = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(file));
        std::vector<CPRMidiTrackSpec> specs;
        std::vector<State> read;
        for (const auto& track : source.tracks)
            if (track.kind == "MIDI") {
                specs.push_back({.name = track.name, .channel = track.midiChannel, .muted = track.muted});
                read.emplace_back(track.name, track.midiChannel, track.muted);
            }
        EXPECT_EQ(read, want);
        const auto written = write(specs);
        std::vector<State> readBack;
        for (const auto* track : midiTracksOf(written.model))
            readBack.emplace_back(track->name, track->midiChannel, track->muted);
        EXPECT_EQ(readBack, want);
        const auto switches = [](std::span<const std::byte> bytes, const CPRProjectModel& model) {
            const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
            std::vector<std::uint32_t> out;
            for (const auto& track : model.tracks)
                if (track.kind == "MIDI")
                    for (const auto& owner : parsed.ownersOfClass("MMidiTrack", track.objectStart, track.objectEnd))
                        if (const auto routing = CPRMidiTrackRoutings::read(bytes, owner.bodyStart, owner.bodyStart + owner.bodySize))
                            out.push_back(routing->switches);
            return out;
        };
        const auto original = CPRTestProjects::readRealProject(file);
        EXPECT_EQ(switches(written.bytes, written.model), switches(original, source));
    }
}

// A muted MIDI track has its channel's mute switch on; the switch of every other track,
// the one before it and the ones after it that refer to its classes, stays off.
TEST(CPRMidiTracks, MuteIsWrittenTrackByTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto written = write({{.name = "Open"},
                                {.name = "Silent", .muted = true,
                                 .clips = {{.name = "P", .length = 1920, .events = {note(0, 0, 60, 100, 240)}}}},
                                {.name = "Also open", .channel = 2},
                                {.name = "Silent too", .channel = 5, .muted = true}});
    std::vector<std::pair<std::string, bool>> muted;
    for (const auto* track : midiTracksOf(written.model)) muted.emplace_back(track->name, track->muted);
    EXPECT_EQ(muted, (std::vector<std::pair<std::string, bool>>{
                         {"Open", false}, {"Silent", true}, {"Also open", false}, {"Silent too", true}}));
    EXPECT_EQ(written.report.warnings, std::vector<std::string>{});
}

TEST(CPRMidiTracks, RefusedTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWithMidiTrack();
    const auto base = TemplatePacks::find(pack, "_ONE_BASE")->bytes;
    const CPRMidiClipSpec part{.name = "P", .length = 1920, .events = {note(0, 0, 60, 100, 10)}};
    struct Case {
        const char* name;
        CPRMidiTrackSpec track;
        std::string message;
    };
    const Case kCases[] = {
        {"one version", {.name = "T", .versions = {{.name = "v1", .isActive = true, .clips = {part}}}},
         "MIDI track 'T': 'versions' needs at least 2 versions"},
        {"versions and clips",
         {.name = "T", .clips = {part}, .versions = {{.name = "a", .isActive = true, .clips = {part}}, {.name = "b"}}},
         "MIDI track 'T': specify clips OR versions, not both"},
        {"two active versions",
         {.name = "T", .versions = {{.name = "a", .isActive = true, .clips = {part}}, {.name = "b", .isActive = true}}},
         "MIDI track 'T': exactly ONE version must be active"},
        {"empty active version", {.name = "T", .versions = {{.name = "a", .isActive = true}, {.name = "b", .clips = {part}}}},
         "MIDI track 'T': the active version must be non-empty"},
        {"shares itself", {.name = "T", .clips = {{.name = "Self", .length = 10, .shares = 0}}},
         "MIDI clip 'Self': 'shares' must reference an earlier clip"},
        {"shares a later part", {.name = "T", .clips = {part, {.name = "Early", .length = 10, .shares = 2}, part}},
         "MIDI clip 'Early': 'shares' must reference an earlier clip"},
        {"shares an alias", {.name = "T", .clips = {part, {.name = "A", .length = 10, .shares = 0}, {.name = "B", .length = 10, .shares = 1}}},
         "MIDI clip 'B': 'shares' must reference an earlier clip"},
        {"an event a record cannot hold", {.name = "T", .clips = {{.name = "Loud", .length = 10, .events = {note(0, 0, 60, 300, 1)}}}},
         "MIDI part 'Loud': MIDI note velocity 300 lies outside 0...127"},
        {"a version's part shares itself",
         {.name = "T", .versions = {{.name = "a", .isActive = true, .clips = {part}},
                                    {.name = "b", .clips = {{.name = "V", .length = 10, .shares = 0}}}}},
         "MIDI version clip 'V': 'shares' must reference an EARLIER clip in the same version"},
        {"negative colour", {.name = "T", .colour = -1}, "MIDI track 'T': colour index -1 is negative"},
        {"instrument track with one version",
         {.name = "Synth", .kind = "instr", .versions = {{.name = "v1", .isActive = true, .clips = {part}}}},
         "instrument track 'Synth': 'versions' needs at least 2 versions"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRBuildReport report;
        try {
            (void)CPRMidiTracks::appendMidiTracks(base, pack, {c.track}, report);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
    CPRBuildReport report;
    try {
        (void)CPRMidiTracks::appendMidiTracks(base, CPREmptyProject::emptyCubase13Pack(), {{.name = "T"}}, report);
        ADD_FAILURE() << "no error";
    } catch (const CPRError& error) {
        EXPECT_THAT(error.what(), HasSubstr("holds no template '_MIDI_TRACK' for MIDI tracks"));
    }
}

}  // namespace

// An edit must lie inside the brick: a position past its end (where an unsigned
// "size - position" would wrap) or a range running over it is refused by name.
TEST(CPRMidiBrickEdits, EditsOutsideTheBrickAreRefused) {
    CPRMidiBrick brick;
    brick.bytes.assign(16, std::byte{0});
    const std::vector<std::byte> one{std::byte{1}};
    struct Case {
        std::int64_t position;
        std::int64_t oldLength;
    };
    for (const auto& c : {Case{17, 0}, Case{40, 1}, Case{10, 7}, Case{-1, 0}, Case{0, -1}}) {
        auto edited = brick;
        try {
            CPRMidiBrickEdits::replace(edited, c.position, c.oldLength, one);
            ADD_FAILURE() << "edit at " << c.position << " of " << c.oldLength << " bytes was accepted";
        } catch (const CPRError& e) {
            EXPECT_THAT(e.what(), HasSubstr("lies outside the 16-byte brick")) << c.position;
        }
        EXPECT_EQ(edited, brick) << c.position;
    }
    auto edited = brick;
    CPRMidiBrickEdits::replace(edited, 16, 0, one);  // appending at the very end is an edit inside
    EXPECT_EQ(edited.bytes.size(), 17u);
}
