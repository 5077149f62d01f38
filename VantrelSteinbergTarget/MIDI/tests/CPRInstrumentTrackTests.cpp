#include "VantrelSteinbergTarget/MIDI/CPRInstrumentRack.h"
#include "VantrelSteinbergTarget/MIDI/testsupport/CPRMidiTestSupport.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackWriter.h"

#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <set>

namespace {

using ::testing::HasSubstr;

// Instrument track templates of the Cubase 13 projects: the first instrument track of
// each, its rack slot and instrument.
TEST(CPRInstrumentTrackTemplates, HarvestFindsTheRackSlotAndTheInstrument) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        std::string project, name, channelId, instrument;
    };
    for (const auto& c : std::vector<Case>{
             {"NutstoneOrg-PS.Git-Testing__test.cpr", "Keys", "Synth 2", "Padshop"},
             {std::string(CPREmptyProject::kCubase13Project), "Drim Agent", "Synth", "Groove Agent"},
         }) {
        SCOPED_TRACE(c.project);
        const auto instrument = CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(c.project));
        EXPECT_EQ(instrument.savedName, c.name);
        EXPECT_EQ(instrument.trackClass, "MInstrumentTrackEvent");
        EXPECT_EQ(instrument.channelId, c.channelId);
        EXPECT_THAT(instrument.instrument, HasSubstr(c.instrument));
        const auto& brick = instrument.brick;
        EXPECT_EQ(readUInt32BE(brick.bytes, brick.tracked.at("partCount")), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(brick.bytes.data()) + brick.tracked.at("recordCount") + 4, 4), "Dcer");
        EXPECT_EQ(brick.references.at(brick.tracked.at("partOwner") - 4), "MListNode");
        const auto entry = CPRMidiTrackTemplates::toPackEntry(instrument, c.project);
        EXPECT_EQ(entry.id, CPRMidiTrackTemplates::kInstrumentTrackTemplateId);
        EXPECT_EQ(CPRMidiTrackTemplates::fromPackEntry(entry), instrument);
    }
}

TEST(CPRInstrumentTrackTemplates, AProjectWithoutAnInstrumentTrackIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    try {
        (void)CPRMidiTrackTemplates::harvestInstrumentTrack(CPREmptyProject::emptyCubase13Base());
        FAIL() << "harvested an instrument track from an empty project";
    } catch (const CPRError& error) {
        EXPECT_THAT(error.what(), HasSubstr("no instrument track"));
        EXPECT_THAT(error.what(), HasSubstr("MInstrumentTrackEvent"));
    }
    // Cubase 8.5 keeps the project's tempo and signature tracks in the part list of its first
    // track: the part count lies behind them (barbie's instrument track holds no part), and
    // such a track is refused for what it holds.
    try {
        (void)CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject("GeneralGrifon-Cubase__barbie.cpr"));
        ADD_FAILURE() << "harvested an instrument track that holds the tempo and signature tracks";
    } catch (const CPRError& error) {
        EXPECT_THAT(error.what(), HasSubstr("holds the project's tempo and signature tracks in its part list"));
    }
    // An instrument entry without its rack slot is refused, not written with none.
    auto entry = CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr")),
        "test.cpr");
    entry.patterns.erase("channelId");
    EXPECT_THROW((void)CPRMidiTrackTemplates::fromPackEntry(entry), CPRError);
}

}  // namespace

namespace {

const char* const kInstrumentDonor = "NutstoneOrg-PS.Git-Testing__test.cpr";  // "Keys", playing Padshop

TemplatePack packWith(bool instrumentTemplate) {
    auto pack = CPRMidiTestSupport::packWithMidiTrack();
    if (instrumentTemplate)
        pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
            CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(kInstrumentDonor)), kInstrumentDonor));
    return pack;
}

using CPRMidiTestSupport::note;

struct Written {
    std::vector<std::byte> bytes;
    CPRProjectModel model;
    CPRBuildReport report;
};

Written write(const std::vector<CPRMidiTrackSpec>& tracks, bool instrumentTemplate = true) {
    const auto pack = packWith(instrumentTemplate);
    Written out;
    out.bytes = CPRMidiTracks::appendMidiTracks(TemplatePacks::find(pack, "_ONE_BASE")->bytes, pack, tracks, out.report);
    EXPECT_EQ(CPRStructuralValidator::validateProject(out.bytes), std::vector<CPRValidationIssue>{});
    out.model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(out.bytes));
    EXPECT_TRUE(out.model.diagnostics.empty()) << out.model.diagnostics.front().message;
    return out;
}

std::vector<const CPRTrackModel*> noteTracksOf(const CPRProjectModel& model) {
    std::vector<const CPRTrackModel*> out;
    for (const auto& track : model.tracks)
        if (track.kind == "MIDI" || track.kind == "Instrument") out.push_back(&track);
    return out;
}

// What a written track's own bytes hold: the rack slot ids of its channel and its bus
// identities.
std::set<std::string> rackSlotsOf(const Written& written, const CPRTrackModel& track) {
    const std::span<const std::byte> range(written.bytes.data() + track.objectStart,
                                           static_cast<std::size_t>(track.objectEnd - track.objectStart));
    std::set<std::string> out;
    for (const auto& attribute : CPRMidiBrickEdits::textAttributes(range, "IDString"))
        if (attribute.text.starts_with("Synth")) out.insert(attribute.text);
    return out;
}
std::set<std::int64_t> busUIDsOf(const Written& written, const CPRTrackModel& track) {
    const std::span<const std::byte> range(written.bytes.data() + track.objectStart,
                                           static_cast<std::size_t>(track.objectEnd - track.objectStart));
    std::set<std::int64_t> out;
    for (const auto& attribute : CPRMidiBrickEdits::integerAttributes(range, "Bus UID")) out.insert(attribute.integer);
    return out;
}

// Two instrument tracks beside a MIDI track on the empty Cubase 13 base: the first
// declares the instrument track class, the second refers to it. Parts of every event
// kind, a shared copy by index and one by source across tracks, Track Versions, colour
// and hidden state: the project validates, and our reader reads every track with its
// kind, name, parts and events (tick-exact). Each instrument track's channel stands for
// its own rack slot with its own bus identities, and the rack holds one slot per
// instrument track.
TEST(CPRInstrumentTracks, InstrumentTracksBesideAMidiTrackReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<CPRMidiEventModel> riff = {
        note(0, 0, 60, 100, 240), note(240, 0, 64, 90, 240.5), {480, 0, CPRMidiControlChange{1, 64}},
        {720, 0, CPRMidiPitchBend{9000}}, {960, 0, CPRMidiProgramChange{12}}, {1000, 0, CPRMidiChannelPressure{30}},
        {1100, 0, CPRMidiPolyPressure{60, 20}}, {1200, 0, CPRMidiSysex{{std::byte{0x43}, std::byte{0x10}, std::byte{0x4C}}}}};
    const CPRMidiTrackSpec lead{.name = "Lead", .kind = "instr", .colour = 3, .clips = {
        {.sourceID = "riff", .name = "Riff", .start = 0, .length = 1920, .events = riff},
        {.name = "Riff again", .start = 3840, .length = 1920, .shares = 0}}};
    const CPRMidiTrackSpec drums{.name = "Drums", .clips = {
        {.sourceID = "beat", .name = "Beat", .start = 0, .length = 1920, .events = {note(0, 9, 36, 110, 60)}}}};
    const CPRMidiTrackSpec pad{.name = "Pad \xE2\x80\x93 warm", .kind = "instr", .hidden = true, .versions = {
        {.name = "Take 1", .clips = {{.sourceID = "old", .name = "Old", .start = 0, .length = 1920,
                                      .events = {note(480, 1, 48, 70, 960)}}}},
        {.name = "Take 2", .isActive = true, .clips = {
            {.sourceID = "chords", .name = "Chords", .start = 1920, .length = 3840,
             .events = {note(1920, 1, 55, 80, 1920), note(1920, 1, 59, 80, 1920)}},
            {.sourceID = "riff", .name = "Riff on pad", .start = 7680, .length = 1920}}}}};
    const auto written = write({lead, drums, pad});
    const auto tracks = noteTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->kind, "Instrument");
    EXPECT_EQ(tracks[0]->name, "Lead");
    EXPECT_EQ(tracks[1]->kind, "MIDI");
    EXPECT_EQ(tracks[2]->kind, "Instrument");
    EXPECT_EQ(tracks[2]->name, pad.name);
    EXPECT_EQ(tracks[0]->colorIndex, 3);
    EXPECT_TRUE(tracks[2]->hidden);

    const auto shifted = [](std::vector<CPRMidiEventModel> events, double by) {
        for (auto& e : events) e.position += by;
        return events;
    };
    struct Part {
        std::string name;
        double start;
        std::vector<CPRMidiEventModel> events;
    };
    const std::vector<std::vector<Part>> want = {
        {{"Riff", 0, riff}, {"Riff", 3840, shifted(riff, 3840)}},
        {{"Beat", 0, {note(0, 9, 36, 110, 60)}}},
        {{"Chords", 1920, {note(1920, 1, 55, 80, 1920), note(1920, 1, 59, 80, 1920)}}, {"Riff", 7680, shifted(riff, 7680)}},
    };
    for (std::size_t t = 0; t < want.size(); ++t) {
        SCOPED_TRACE(tracks[t]->name);
        ASSERT_EQ(tracks[t]->midiParts.size(), want[t].size());
        for (std::size_t i = 0; i < want[t].size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tracks[t]->midiParts[i].name, want[t][i].name);
            EXPECT_EQ(tracks[t]->midiParts[i].start, want[t][i].start);
            EXPECT_EQ(tracks[t]->midiParts[i].events, want[t][i].events);
        }
    }
    EXPECT_EQ(tracks[2]->midiParts[1].contentOffset, tracks[0]->midiParts[0].contentOffset);
    ASSERT_EQ(tracks[2]->trackVersions.size(), 2u);
    EXPECT_EQ(tracks[2]->trackVersions[0].name, "Take 1");
    ASSERT_EQ(tracks[2]->trackVersions[0].midiParts.size(), 1u);
    EXPECT_EQ(tracks[2]->trackVersions[0].midiParts[0].events, (std::vector<CPRMidiEventModel>{note(480, 1, 48, 70, 960)}));

    // Own rack slots and bus identities, above every identity of the base.
    EXPECT_EQ(rackSlotsOf(written, *tracks[0]), (std::set<std::string>{"Synth"}));
    EXPECT_EQ(rackSlotsOf(written, *tracks[2]), (std::set<std::string>{"Synth 2"}));
    const auto base = packWith(false);
    std::int64_t baseMaximum = 0;
    for (const auto& a : CPRMidiBrickEdits::integerAttributes(TemplatePacks::find(base, "_ONE_BASE")->bytes, "Bus UID"))
        baseMaximum = std::max(baseMaximum, a.integer);
    const auto leadBuses = busUIDsOf(written, *tracks[0]), padBuses = busUIDsOf(written, *tracks[2]);
    EXPECT_EQ(leadBuses.size(), 2u);
    EXPECT_EQ(padBuses.size(), 2u);
    EXPECT_GT(*leadBuses.begin(), baseMaximum);
    EXPECT_GT(*padBuses.begin(), *leadBuses.rbegin());
    const auto rack = CPRInstrumentRack::readInstrumentRack(written.bytes);
    ASSERT_TRUE(rack.has_value());
    EXPECT_EQ(rack->countSlots, 2);
    EXPECT_EQ(rack->idPaths, (std::vector<std::string>{"VST Mixer\\Channels\\Synth\\Slot", "VST Mixer\\Channels\\Synth 2\\Slot"}));
    EXPECT_EQ(rack->slotNames, rack->idPaths);
    // What an instrument track does not carry is said, track by track.
    EXPECT_THAT(written.report.notes,
                ::testing::ElementsAre(HasSubstr("instrument track 'Lead': its own instrument is not written; it plays 'Padshop'"),
                                       HasSubstr("instrument track '" + pad.name + "': its own instrument is not written")));
}

// Without the instrument track template an instrument track keeps its notes on a MIDI
// track, and the report says so; the rack is left as the base has it.
TEST(CPRInstrumentTracks, WithoutTheInstrumentTemplateTheNotesGoToAMidiTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto written = write({{.name = "Lead", .kind = "instr", .clips = {
                                     {.name = "Riff", .length = 1920, .events = {note(0, 0, 60, 100, 240)}}}}},
                               false);
    const auto tracks = noteTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->kind, "MIDI");
    ASSERT_EQ(tracks[0]->midiParts.size(), 1u);
    EXPECT_EQ(tracks[0]->midiParts[0].events, (std::vector<CPRMidiEventModel>{note(0, 0, 60, 100, 240)}));
    ASSERT_EQ(written.report.notes.size(), 1u);
    EXPECT_THAT(written.report.notes[0], HasSubstr("instrument track 'Lead': written as a MIDI track"));
    EXPECT_THAT(written.report.notes[0], HasSubstr("'_INSTR_TRACK'"));
    const auto base = packWith(false);
    EXPECT_EQ(CPRInstrumentRack::readInstrumentRack(written.bytes),
              CPRInstrumentRack::readInstrumentRack(TemplatePacks::find(base, "_ONE_BASE")->bytes));
}

// The rack is replaced whole: three slots give countSlots 3, three paths and three slot
// attributes; a base's old slots are not kept.
TEST(CPRInstrumentRack, ReplacedWholeWithOneSlotPerInstrument) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = CPRTestProjects::readRealProject(kInstrumentDonor);  // three slots, Synth 2 first
    const auto before = CPRInstrumentRack::readInstrumentRack(project);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->countSlots, 3);
    for (const std::int64_t slots : {1, 3}) {
        SCOPED_TRACE(slots);
        const auto written = CPRInstrumentRack::writeInstrumentRack(project, slots);
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
        const auto rack = CPRInstrumentRack::readInstrumentRack(written);
        ASSERT_TRUE(rack.has_value());
        EXPECT_EQ(rack->countSlots, slots);
        std::vector<std::string> paths;
        for (std::int64_t k = 0; k < slots; ++k) paths.push_back(CPRInstrumentRack::slotPath(k));
        EXPECT_EQ(rack->idPaths, paths);
        EXPECT_EQ(rack->slotNames, paths);
    }
    EXPECT_EQ(CPRInstrumentRack::slotPath(2), "VST Mixer\\Channels\\Synth 3\\Slot");
    EXPECT_THROW((void)CPRInstrumentRack::writeInstrumentRack(project, 0), CPRError);
}

}  // namespace

namespace {

TEST(CPRInstrumentTrackTemplates, RackSlotIndexes) {
    struct Case {
        const char* id;
        std::optional<std::int64_t> index;
    };
    for (const auto& c : std::vector<Case>{{"Synth", 0}, {"Synth 2", 1}, {"Synth 12", 11}, {"Synth 0", std::nullopt},
                                           {"Synth ", std::nullopt}, {"Synth2", std::nullopt}, {"Synth 2a", std::nullopt},
                                           {"synth", std::nullopt}, {"Synth 99999999", std::nullopt}, {"", std::nullopt}})
        EXPECT_EQ(CPRMidiTrackTemplates::rackSlotIndex(c.id), c.index) << c.id;
}

// Instrument tracks appended in two steps (tracks of a folder are appended apart from the
// others): the later track takes the next rack slot, and the rack holds both.
TEST(CPRInstrumentTracks, TracksAppendedLaterTakeTheNextRackSlot) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWith(true);
    CPRBuildReport report;
    const CPRMidiClipSpec part{.name = "P", .length = 1920, .events = {note(0, 0, 60, 100, 240)}};
    auto bytes = CPRMidiTracks::appendMidiTracks(TemplatePacks::find(pack, "_ONE_BASE")->bytes, pack,
                                                 {{.name = "First", .kind = "instr", .clips = {part}}}, report);
    bytes = CPRMidiTracks::appendMidiTracks(bytes, pack, {{.name = "Second", .kind = "instr", .clips = {part}}}, report);
    EXPECT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{});
    Written written{.bytes = bytes, .model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes))};
    const auto tracks = noteTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(rackSlotsOf(written, *tracks[0]), (std::set<std::string>{"Synth"}));
    EXPECT_EQ(rackSlotsOf(written, *tracks[1]), (std::set<std::string>{"Synth 2"}));
    EXPECT_TRUE(busUIDsOf(written, *tracks[0]) < busUIDsOf(written, *tracks[1]));
    const auto rack = CPRInstrumentRack::readInstrumentRack(bytes);
    ASSERT_TRUE(rack.has_value());
    EXPECT_EQ(rack->countSlots, 2);
}

}  // namespace

namespace {

// Plug-in instances are one per project: two instrument tracks from one template name
// instances of their own (the base's instances kept), and within a track every place
// naming an instance (its id, quick-control paths) names the same one.
TEST(CPRInstrumentTracks, PluginInstancesAreTheTracksOwn) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const CPRMidiClipSpec part{.name = "P", .length = 1920, .events = {note(0, 0, 60, 100, 240)}};
    const auto written = write({{.name = "One", .kind = "instr", .clips = {part}}, {.name = "Two", .kind = "instr", .clips = {part}}});
    const auto tracks = noteTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 2u);
    const auto instancesOf = [&](const CPRTrackModel& track) {
        return CPRMidiTracks::pluginInstanceIds(std::span<const std::byte>(written.bytes).subspan(
            static_cast<std::size_t>(track.objectStart), static_cast<std::size_t>(track.objectEnd - track.objectStart)));
    };
    const auto one = instancesOf(*tracks[0]), two = instancesOf(*tracks[1]);
    const auto base = packWith(false);
    const auto baseInstances = CPRMidiTracks::pluginInstanceIds(TemplatePacks::find(base, "_ONE_BASE")->bytes);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.size(), two.size());
    for (const auto& [classId, numbers] : one) {
        SCOPED_TRACE(classId);
        ASSERT_EQ(numbers.size(), 1u) << "one instance per class in a track";
        ASSERT_TRUE(two.contains(classId));
        ASSERT_EQ(two.at(classId).size(), 1u);
        EXPECT_NE(*numbers.begin(), *two.at(classId).begin());
        if (const auto used = baseInstances.find(classId); used != baseInstances.end()) {
            EXPECT_FALSE(used->second.contains(*numbers.begin()));
            EXPECT_FALSE(used->second.contains(*two.at(classId).begin()));
        }
    }
}

// The instances in use are carried from track to track of a run, across the MIDI tracks
// between instrument tracks: no two instrument tracks of a longer run share an instance
// number of a class, and none takes one the project holds.
TEST(CPRInstrumentTracks, EveryInstrumentTrackOfARunWithMidiTracksBetweenHasItsOwnInstances) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const CPRMidiClipSpec part{.name = "P", .length = 1920, .events = {note(0, 0, 60, 100, 240)}};
    std::vector<CPRMidiTrackSpec> specs;
    for (const char* kind : {"instr", "midi", "instr", "instr", "midi", "midi", "instr", "instr", "midi", "instr"})
        specs.push_back({.name = std::string(kind) + " " + std::to_string(specs.size()), .kind = kind, .clips = {part}});
    const auto written = write(specs);
    const auto base = packWith(false);
    auto seen = CPRMidiTracks::pluginInstanceIds(TemplatePacks::find(base, "_ONE_BASE")->bytes);
    std::size_t instruments = 0;
    for (const auto* track : noteTracksOf(written.model)) {
        if (track->kind != "Instrument") continue;
        SCOPED_TRACE(track->name);
        ++instruments;
        const auto own = CPRMidiTracks::pluginInstanceIds(std::span<const std::byte>(written.bytes).subspan(
            static_cast<std::size_t>(track->objectStart), static_cast<std::size_t>(track->objectEnd - track->objectStart)));
        ASSERT_FALSE(own.empty());
        for (const auto& [classId, numbers] : own)
            for (const auto number : numbers) EXPECT_TRUE(seen[classId].insert(number).second) << classId << "-" << number;
    }
    EXPECT_EQ(instruments, 6u);
}

// A channel's settings hold integer attributes of value -1 whose last four bytes, with the
// name of the attribute after them, read like a class declaration ("SummingMode"). The
// second instrument track refers to the classes the first declares, but such a place is
// no class: its channel keeps every attribute the first one has, with the same values.
TEST(CPRInstrumentTracks, ALaterInstrumentTrackKeepsItsChannelSettingsWhole) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto written = write({{.name = "One", .kind = "instr"}, {.name = "Two", .kind = "instr"}});
    const auto tracks = noteTracksOf(written.model);
    ASSERT_EQ(tracks.size(), 2u);
    const auto settingsOf = [&](const CPRTrackModel& track, std::string_view name) {
        const std::span<const std::byte> range(written.bytes.data() + track.objectStart,
                                               static_cast<std::size_t>(track.objectEnd - track.objectStart));
        std::vector<std::int64_t> values;
        for (const auto& attribute : CPRMidiBrickEdits::integerAttributes(range, name)) values.push_back(attribute.integer);
        return values;
    };
    for (const std::string_view name : {"SummingMode", "flags", "Bus UID"}) {
        SCOPED_TRACE(std::string(name));
        const auto one = settingsOf(*tracks[0], name);
        EXPECT_EQ(settingsOf(*tracks[1], name).size(), one.size());
    }
    ASSERT_FALSE(settingsOf(*tracks[0], "SummingMode").empty());
    EXPECT_EQ(settingsOf(*tracks[1], "SummingMode"), settingsOf(*tracks[0], "SummingMode"));
}

}  // namespace

namespace {

// Parts of earlier runs are shared by position: an owner that lies after the place the
// tracks go now (bytes were put before it) is refused with both positions, not named wrongly,
// whether it was registered there or moved there by bytes put in before it.
TEST(CPRMidiTracksAcrossRuns, AnOwnerAfterTheInsertionPointIsRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWith(false);
    const auto base = TemplatePacks::find(pack, "_ONE_BASE")->bytes;
    const auto past = static_cast<std::int64_t>(base.size()) + 100;
    struct Case {
        const char* name;
        std::function<void(CPRMidiOwnerRegistry&)> place;
    };
    const Case kCases[] = {
        {"registered after it", [&](auto& owners) { CPRMidiOwners::registerMidiOwner("riff", past, owners); }},
        {"moved after it",
         [&](auto& owners) {
             CPRMidiOwners::registerMidiOwner("pad", 8, owners);
             CPRMidiOwners::registerMidiOwner("riff", 16, owners);
             CPRMidiOwners::shiftOwnerRegistry(12, past, owners);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRMidiOwnerRegistry owners;
        c.place(owners);
        CPRBuildReport report;
        try {
            (void)CPRMidiTracks::appendMidiTracks(base, pack, {{.name = "T"}}, report, std::nullopt, &owners);
            ADD_FAILURE() << "an owner after the insertion point was accepted";
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), HasSubstr("MIDI source 'riff': its part written earlier lies at byte"));
        }
    }
}

}  // namespace
