#include "VantrelSteinbergTarget/MIDI/CPRMidiProjectSetup.h"

#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/MIDI/testsupport/CPRMidiTestSupport.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Bytes = std::vector<std::byte>;

const char* const kCubase13 = "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr";
const char* const kCubase85 = "GeneralGrifon-Cubase__barbie.cpr";

std::vector<std::string> tagsOf(const CPRMidiSetupData& data) {
    std::vector<std::string> tags;
    for (const auto& record : data.records) tags.push_back(record.tag);
    return tags;
}

// A saved project without some of its set-up records, as a project saved before they
// existed holds it: the records taken out, the count lowered; when the note-expression
// colour set goes, the event colour set after it declares the colour set class again
// (with the header the removed record declared it with).
Bytes withoutRecords(Bytes bytes, const std::set<std::string>& classesOrTags) {
    const auto find = [&](const CPRArrangeRecords& list, const std::string& key) {
        return std::find_if(list.records.begin(), list.records.end(), [&](const CPRArrangeRecord& r) {
            return r.kind == "decl" && (r.tag == key || r.className == key) && r.tag != "oCvE";
        });
    };
    for (const auto& key : classesOrTags) {
        const auto list = CPRMidiProjectSetup::readArrangeRecords(bytes);
        const auto record = find(list, key);
        if (record == list.records.end()) throw std::runtime_error("no record " + key);
        Bytes replacement;
        auto length = record->end - record->start;
        if (record->tag == "oCEN") {
            const auto next = record + 1;
            EXPECT_EQ(next->tag, "oCvE");
            EXPECT_EQ(next->kind, "bref");
            const auto header = 8 + static_cast<std::int64_t>(readUInt32BE(bytes, record->start + 10)) + 2;
            replacement.assign(bytes.begin() + next->start, bytes.begin() + next->start + 6);
            replacement.insert(replacement.end(), bytes.begin() + record->start + 6, bytes.begin() + record->start + 6 + header);
            length = next->start + 10 - record->start;
        }
        bytes = CPRSplice::spliceWithFixups(bytes, record->start, length, replacement,
                                            CPRSplice::containerSizeFieldsAround(bytes, record->start));
        writeUInt32BE(bytes, list.countPosition, static_cast<std::uint32_t>(list.count - 1));
    }
    return bytes;
}

// A saved project without the mixer's unit settings and the lower zone of its layouts,
// with what was taken out.
struct Stripped {
    Bytes bytes;
    Bytes mixerUnits;
    Bytes lowerZone;  // of the first layout chunk
    std::size_t layouts = 0;
};

std::int64_t find(const Bytes& bytes, std::int64_t from, std::string_view text) {
    const auto at = std::search(bytes.begin() + from, bytes.end(), reinterpret_cast<const std::byte*>(text.data()),
                                reinterpret_cast<const std::byte*>(text.data()) + text.size());
    if (at == bytes.end()) throw std::runtime_error("no " + std::string(text));
    return at - bytes.begin();
}

Stripped withoutLayouts(Bytes bytes) {
    Stripped out;
    const auto remove = [&](std::int64_t from, std::int64_t to, std::int64_t countAt, std::int64_t removed) {
        Bytes cut(bytes.begin() + from, bytes.begin() + to);
        bytes = CPRSplice::spliceWithFixups(bytes, from, to - from, {}, CPRSplice::containerSizeFieldsAround(bytes, from));
        writeUInt32BE(bytes, countAt, readUInt32BE(bytes, countAt) - static_cast<std::uint32_t>(removed));
        return cut;
    };
    // Devices: "Mixer" (u32 6, the name, 00 02 00 06), its count, "Version", "UnitsVersion", "unitAttr".
    const auto mixer = find(bytes, find(bytes, 0, "Devices"), std::string_view("Mixer\0\0\x02\0\x06", 10)) + 10;
    const auto version = FAttributes::readFAAttribute(bytes, mixer + 4);
    EXPECT_EQ(version.value.name, "Version");
    const auto units = FAttributes::readFAAttributes(bytes, version.next, 2);
    EXPECT_EQ(units.value[0].name, "UnitsVersion");
    EXPECT_EQ(units.value[1].name, "unitAttr");
    out.mixerUnits = remove(version.next, units.next, mixer, 2);
    // Each layout chunk: the content's zones, the lower zone item taken out.
    for (const char* chunk : {"WindowLayouts", "ProjectLayouts"}) {
        std::int64_t start = 0;
        try {
            start = find(bytes, 0, chunk);
        } catch (const std::runtime_error&) {
            continue;
        }
        const auto zones = find(bytes, start, std::string_view("item:content\0\0\0\0\x06Zones\0\0\x02\0\x05", 27)) + 27;
        auto at = zones + 4;
        for (std::uint32_t i = 0; i < readUInt32BE(bytes, zones); ++i) {
            const auto item = FAttributes::readFAAttributes(bytes, at + 4, readUInt32BE(bytes, at));
            const auto identifier = FAttributes::lookupFAAttributeValue(item.value, "Zone-identifier");
            if (std::get<FAString>(identifier->value).text == "item:lowerzone") {
                auto cut = remove(at, item.next, zones, 1);
                if (out.lowerZone.empty()) out.lowerZone = std::move(cut);
                ++out.layouts;
                break;
            }
            at = item.next;
        }
    }
    out.bytes = std::move(bytes);
    return out;
}

// The set-up records of full Cubase projects, 8.5 and 13: the instrument pool, both
// set-ups (3,657 bytes together, three words naming the document class), the track
// visibility configurations and the note-expression colour set; the pack entry gives
// them back as they were.
TEST(CPRMidiProjectSetup, HarvestFindsTheSetupRecordsOfFullCubaseProjects) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        std::vector<std::string> tags;
    };
    for (const auto& c : std::vector<Case>{{kCubase13, {"IMpl", "SACM", "SANS", "ccVT", "oCEN"}},
                                           {kCubase85, {"IMpl", "SACM", "SANS", "ctVT", "oCEN"}}}) {
        SCOPED_TRACE(c.project);
        const auto data = CPRMidiProjectSetup::harvestMidiSetup(CPRTestProjects::readRealProject(c.project));
        EXPECT_EQ(tagsOf(data), c.tags);
        EXPECT_EQ(data.records[0].bytes.size(), 81u);
        EXPECT_EQ(data.records[1].bytes.size() + data.records[2].bytes.size(), 3657u);
        EXPECT_EQ(data.records[1].documentReferences.size() + data.records[2].documentReferences.size(), 3u);
        EXPECT_EQ(data.records[3].bytes.size(), 100u);
        const auto entry = CPRMidiProjectSetup::toPackEntry(data, c.project);
        EXPECT_EQ(entry.id, "_midi_data");
        EXPECT_EQ(entry.sites.at("MIDI_PROJECT_SETUP_BLOCK")[1], 3657);
        EXPECT_EQ(entry.sites.at("OCEN_UCOLORSET_DECL_REL"), std::vector<std::int64_t>{6});
        EXPECT_EQ(CPRMidiProjectSetup::fromPackEntry(entry), data);
    }
}

// Cubase LE/AI/Elements save MIDI and instrument tracks without the set-up: there is
// nothing to harvest, and the project says which record it lacks.
TEST(CPRMidiProjectSetup, AProjectWithoutTheSetupIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    try {
        (void)CPRMidiProjectSetup::harvestMidiSetup(
            CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"));
        FAIL() << "harvested a set-up from a Cubase LE project";
    } catch (const CPRError& error) {
        EXPECT_THAT(error.what(), HasSubstr("no 'IMpl' record declaring PInstrumentPool"));
    }
}

TEST(CPRMidiProjectSetup, PackEntriesThatCannotServeAreRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto entry = CPRMidiProjectSetup::toPackEntry(
        CPRMidiProjectSetup::harvestMidiSetup(CPRTestProjects::readRealProject(kCubase13)), kCubase13);
    struct Case {
        const char* what;
        std::function<void(TemplatePackEntry&)> edit;
        const char* message;
    };
    for (const auto& c : std::vector<Case>{
             {"block missing", [](TemplatePackEntry& e) { e.sites.erase("T_VIS"); }, "lacks its site T_VIS"},
             {"block outside", [](TemplatePackEntry& e) { e.sites["UCOLORSET_NE_BLOCK"][0] = static_cast<std::int64_t>(e.bytes.size()); }, "lies outside"},
             {"block runs on", [](TemplatePackEntry& e) { e.sites["UCOLORSET_NE_BLOCK"][1] += 1; }, "unknown record"},
             {"lower zone outside", [](TemplatePackEntry& e) { e.sites["T_ZONE"][1] += 1; }, "T_ZONE lies outside"},
             {"record cut", [](TemplatePackEntry& e) { e.sites["PINSTRUMENTPOOL_BLOCK"][1] -= 1; }, "PINSTRUMENTPOOL_BLOCK"},
             {"other record", [](TemplatePackEntry& e) { e.bytes[static_cast<std::size_t>(e.sites["MIDI_PROJECT_SETUP_BLOCK"][0])] = std::byte{'X'}; },
              "unknown record at byte 0"},
             {"document word outside", [](TemplatePackEntry& e) { e.sites["MIDI_PROJECT_SETUP_GDOC_OFFSETS"].push_back(1 << 20); },
              "MIDI_PROJECT_SETUP_GDOC_OFFSETS"},
             {"declaration offset", [](TemplatePackEntry& e) { e.sites["OCEN_UCOLORSET_DECL_REL"] = {7}; }, "OCEN_UCOLORSET_DECL_REL"},
         }) {
        SCOPED_TRACE(c.what);
        auto broken = entry;
        c.edit(broken);
        try {
            (void)CPRMidiProjectSetup::fromPackEntry(broken);
            ADD_FAILURE() << "accepted";
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), HasSubstr("template '_midi_data'"));
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

// Saved projects without (some of) their set-up records get them back where Cubase
// saved them: the result is the saved project, byte for byte (records in tag order,
// the count, every enclosing size, the event colour set referring to the declaration
// added in front of it). Without the three an empty Cubase 15 project lacks; without all
// five; a Cubase 8.5 project from its own records.
TEST(CPRMidiProjectSetup, RecordsABaseLacksAreWrittenAsCubaseSavesThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        std::set<std::string> removed;
        std::vector<std::string> added;
    };
    for (const auto& c : std::vector<Case>{
             {kCubase13, {"SACM", "SANS", "oCEN"}, {"SACM", "SANS", "oCEN"}},
             {kCubase13, {"IMpl", "SACM", "SANS", "VisibilityConfigurations", "oCEN"}, {"IMpl", "SACM", "SANS", "ccVT", "oCEN"}},
             {"NutstoneOrg-PS.Git-Testing__test.cpr", {"IMpl", "oCEN"}, {"IMpl", "oCEN"}},
             {kCubase85, {"IMpl", "SACM", "SANS", "VisibilityConfigurations", "oCEN"}, {"IMpl", "SACM", "SANS", "ctVT", "oCEN"}},
         }) {
        SCOPED_TRACE(c.project);
        const auto saved = CPRTestProjects::readRealProject(c.project);
        const auto data = CPRMidiProjectSetup::harvestMidiSetup(saved);
        const auto base = withoutRecords(saved, c.removed);
        ASSERT_EQ(CPRMidiProjectSetup::readArrangeRecords(base).count + static_cast<std::int64_t>(c.removed.size()),
                  CPRMidiProjectSetup::readArrangeRecords(saved).count);
        const auto written = CPRMidiProjectSetup::writeMidiProjectSetup(base, data);
        EXPECT_EQ(written.added, c.added);
        EXPECT_TRUE(written.bytes == saved) << "the written project differs from the saved one";
    }
}

// Bases that need nothing: the empty Cubase 13 base holds every record and layout
// already; a Cubase LE project (no "Wcxe" record: its edition saves no MIDI set-up) gets
// no records; a Cubase 7 project neither, and its layouts have no place for the mixer's
// unit settings or a lower zone.
TEST(CPRMidiProjectSetup, BasesThatNeedNothingAreLeftAsTheyAre) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto data = CPRMidiProjectSetup::harvestMidiSetup(CPRTestProjects::readRealProject(kCubase13));
    for (const auto& base : {CPREmptyProject::emptyCubase13Base(),
                             CPRTestProjects::readRealProject("takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia@ce740af.cpr"),
                             CPRTestProjects::readRealProject("shreyasgune-reaper_projects__nebulaDrums.bak.cpr")}) {
        const auto written = CPRMidiProjectSetup::writeMidiProjectSetup(base, data);
        EXPECT_THAT(written.added, ElementsAre());
        EXPECT_TRUE(written.bytes == base);
        const auto layouts = CPRMidiProjectSetup::writeMidiWindowLayouts(base, data);
        EXPECT_THAT(layouts.added, ElementsAre());
        EXPECT_THAT(layouts.notWritten, ElementsAre());
        EXPECT_TRUE(layouts.bytes == base);
    }
}

// The empty Cubase 13 base stripped of the set-up takes the records back and still
// validates; its event colours read as before.
TEST(CPRMidiProjectSetup, AStrippedEmptyBaseValidatesWithTheRecordsAdded) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto data = CPRMidiProjectSetup::harvestMidiSetup(CPRTestProjects::readRealProject(kCubase13));
    const auto full = CPREmptyProject::emptyCubase13Base();
    const auto base = withoutRecords(full, {"SACM", "SANS", "oCEN"});
    EXPECT_EQ(CPRStructuralValidator::validateProject(base), std::vector<CPRValidationIssue>{});
    const auto written = CPRMidiProjectSetup::writeMidiProjectSetup(base, data);
    EXPECT_EQ(CPRStructuralValidator::validateProject(written.bytes), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(written.bytes == full);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written.bytes));
    ASSERT_TRUE(parsed.palette.has_value());
    EXPECT_EQ(parsed.palette->activeColors,
              CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(full)).palette->activeColors);
}

// A session with a MIDI track built on a base saved without the set-up an empty Cubase
// 15 project lacks, and without the mixer's unit settings and lower zones: with the
// pack's "_midi_data" the project holds them all and validates, and the track's notes
// read back; without it the report names what the base lacks, and the project is
// written as the base has it.
TEST(CPRMidiProjectSetup, TheBuilderWritesTheSetupABaseLacks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject(kCubase13);
    const auto base = withoutLayouts(withoutRecords(CPREmptyProject::emptyCubase13Base(), {"SACM", "SANS", "oCEN"})).bytes;
    CPRSessionSpec session;
    session.midiTracks = {{.name = "Lead", .clips = {{.sourceID = "riff", .name = "Riff", .start = 1920, .length = 3840,
                                                      .events = {CPRMidiTestSupport::note(1920, 0, 72, 100, 240),
                                                                 CPRMidiTestSupport::note(2400, 0, 74, 90, 240)}}}}};
    for (const bool withData : {true, false}) {
        SCOPED_TRACE(withData ? "with _midi_data" : "without _midi_data");
        auto pack = CPREmptyProject::packWithBase(base, "stripped base");
        pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(CPRMidiTestSupport::cubase13MidiTrack(), kCubase13));
        if (withData)
            pack.templates.push_back(CPRMidiProjectSetup::toPackEntry(CPRMidiProjectSetup::harvestMidiSetup(saved), kCubase13));
        const auto result = CPRProjectBuilder::buildSessionWithReport(pack, "/scratch/Midi.cpr", session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(result.bytes, "/scratch/Midi.cpr"), std::vector<CPRValidationIssue>{});
        const bool named = std::any_of(result.report.notes.begin(), result.report.notes.end(), [](const std::string& note) {
            return note.find("The MIDI set-up the base project lacks (PControllerAutomationSetup, PSnaMidiSetup, UColorSet)") !=
                   std::string::npos;
        });
        EXPECT_EQ(named, !withData);
        const auto layoutNotes = std::count_if(result.report.notes.begin(), result.report.notes.end(), [](const std::string& note) {
            return note.starts_with("The MIDI window layouts lack ");
        });
        EXPECT_EQ(layoutNotes, withData ? 0 : 3);
        EXPECT_EQ(CPRMidiProjectSetup::writeMidiWindowLayouts(result.bytes, {}).notWritten.empty(), withData);
        EXPECT_EQ(CPRMidiProjectSetup::missingSetup(result.bytes).empty(), withData);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(result.bytes));
        std::vector<std::int64_t> pitches;
        for (const auto& track : model.tracks)
            for (const auto& part : track.midiParts)
                for (const auto& event : part.events)
                    if (const auto* n = std::get_if<CPRMidiNote>(&event.kind)) pitches.push_back(n->pitch);
        EXPECT_THAT(pitches, ElementsAre(72, 74));
    }
}

// Saved projects without the mixer's unit settings and the lower zone of their layouts
// get them back where Cubase saved them, byte for byte (after the mixer's "Version", after
// the first zone, the counts and every enclosing size): Cubase 13 with both layout chunks
// from its own harvested data, Cubase LE 12 with one layout chunk (no "ProjectLayouts")
// from its own bytes.
TEST(CPRMidiProjectSetup, WindowLayoutsABaseLacksAreWrittenAsCubaseSavesThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        bool harvested;
        std::vector<std::string> added;
    };
    for (const auto& c : std::vector<Case>{
             {kCubase13, true, {"Devices: UnitsVersion, unitAttr", "WindowLayouts: item:lowerzone", "ProjectLayouts: item:lowerzone"}},
             {"takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia@ce740af.cpr", false,
              {"Devices: UnitsVersion, unitAttr", "WindowLayouts: item:lowerzone"}},
         }) {
        SCOPED_TRACE(c.project);
        const auto saved = CPRTestProjects::readRealProject(c.project);
        const auto base = withoutLayouts(saved);
        ASSERT_EQ(base.layouts, c.added.size() - 1);
        CPRMidiSetupData data{.mixerUnits = base.mixerUnits, .lowerZone = base.lowerZone};
        if (c.harvested) {
            const auto harvested = CPRMidiProjectSetup::harvestMidiSetup(saved);
            EXPECT_TRUE(harvested.mixerUnits == base.mixerUnits);
            EXPECT_TRUE(harvested.lowerZone == base.lowerZone);
            data = harvested;
        }
        const auto written = CPRMidiProjectSetup::writeMidiWindowLayouts(base.bytes, data);
        EXPECT_EQ(written.added, c.added);
        EXPECT_THAT(written.notWritten, ElementsAre());
        EXPECT_TRUE(written.bytes == saved) << "the written project differs from the saved one";
        // A base that holds them gets nothing.
        const auto again = CPRMidiProjectSetup::writeMidiWindowLayouts(saved, data);
        EXPECT_THAT(again.added, ElementsAre());
        EXPECT_TRUE(again.bytes == saved);
        // Without the bytes nothing is written, and each lack is named.
        const auto without = CPRMidiProjectSetup::writeMidiWindowLayouts(base.bytes, {});
        EXPECT_TRUE(without.bytes == base.bytes);
        EXPECT_EQ(without.notWritten.size(), c.added.size());
        for (const auto& what : without.notWritten) EXPECT_THAT(what, HasSubstr("the pack's '_midi_data' holds none"));
    }
}

}  // namespace
