#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"
#include "VantrelTemplatePackTool/CPREmptyBase.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Groups/CPRGroupTrackTemplates.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiProjectSetup.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelTemplatePackTool/TemplatePackCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

fs::path corpus(const char* name) { return SharedFixtures::corpusFile("cpr", name); }

fs::path scratchDir() { return fs::temp_directory_path() / ("vantrel-cpr-harvest-" + std::to_string(::getpid())); }

// Two saved Cubase 13 projects with tracks, in either order: the base is the first
// of them (by the files' SHA-256) with its tracks taken out, an empty project the
// writer builds from.
TEST(CPRTemplateHarvest, ACubase13ProjectGivesABaseTheWriterBuildsFrom) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> projects{corpus("NutstoneOrg-PS.Git-Testing__test.cpr"),
                                         corpus("NutstoneOrg-PS.Git-Testing__Flow.cpr")};
    const auto pack = CPRTemplateHarvest::harvest(projects, "2026-12-17T00:00:00Z");
    EXPECT_EQ(CPRTemplateHarvest::harvest(std::vector{projects[1], projects[0]}, "2026-12-17T00:00:00Z"), pack);
    EXPECT_EQ(pack.target, "cpr");
    EXPECT_EQ(pack.profile.product, "Cubase");
    EXPECT_EQ(pack.profile.version, "13.0.10");
    ASSERT_EQ(pack.provenance.sources.size(), 2u);
    EXPECT_EQ(pack.provenance.sources[0].name, "NutstoneOrg-PS.Git-Testing__Flow.cpr");
    const auto* base = TemplatePacks::find(pack, "_ONE_BASE");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->origin.session, "NutstoneOrg-PS.Git-Testing__Flow.cpr");
    EXPECT_EQ(base->origin.note,
              "the project with its 6 track(s) and 0 pool entries taken out; of the computer and session it was saved on, "
              "the computer's identity, 3 Quick Controls focus path(s), 3 instrument rack slot(s), 10 device port(s), 6 bus connection list(s), "
              "5 input bus name(s) given after a device, 4 insert plug-in(s) of its buses and 6 plug-in or device window(s) went "
              "too");
    EXPECT_EQ(base->bytes, CPREmptyBase::stripToEmptyProject(CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__Flow.cpr")));
    EXPECT_EQ(CPRProjectBuilder::nonEmptyBaseReason(pack), std::nullopt);
    // Every identity site is the value of a RuntimeID key, given once, ascending.
    const auto& sites = base->sites.at(std::string(CPRTemplateHarvest::kIdentitySites));
    ASSERT_FALSE(sites.empty());
    EXPECT_TRUE(std::is_sorted(sites.begin(), sites.end()));
    for (const auto p : sites) {
        ASSERT_GE(p, 12);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(base->bytes.data() + p - 12), 9), "RuntimeID");
    }

    // The pack file written and read back serves the builder through the variable.
    fs::create_directories(scratchDir());
    const auto file = scratchDir() / "cubase13.json";
    TemplatePackCodec::writeFile(pack, file);
    ::setenv("LX_STEINBERG_TEMPLATE_PACK", file.c_str(), 1);
    const auto selected = CPRProjectBuilder::selectPack();
    ::unsetenv("LX_STEINBERG_TEMPLATE_PACK");
    EXPECT_EQ(TemplatePacks::find(selected, "_ONE_BASE")->bytes, base->bytes);
    const auto built = CPRProjectBuilder::buildProject(selected, scratchDir() / "Out" / "Out.cpr");
    EXPECT_EQ(CPRProjectParse::parseProjectModel(std::span<const std::byte>(built)).tracks.size(),
              CPRProjectParse::parseProjectModel(std::span<const std::byte>(base->bytes)).tracks.size());
    fs::remove_all(scratchDir());
}

// The clip blocks of a project's clip events, written into a pack file and read back:
// each is the block cut from that event, with its class reference words and stretch
// preset class. A project without clip events gives none.
TEST(CPRTemplateHarvest, ClipEventsGiveClipBlocksThatSurviveThePackFile) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> projects{corpus("NutstoneOrg-PS.Git-Testing__test.cpr"),
                                         corpus("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr")};
    std::vector<std::vector<std::byte>> contents;
    for (const auto& path : projects) contents.push_back(CPRTestProjects::readRealProject(path.filename().string()));
    EXPECT_TRUE(CPRTemplateHarvest::clipTemplateEntries(std::span(projects).first(1), {contents.front()}).empty());

    TemplatePack pack;
    pack.target = "cpr";
    pack.name = "clip pack";
    pack.templates = CPRTemplateHarvest::clipTemplateEntries(projects, contents);
    ASSERT_EQ(pack.templates.size(), 2u);
    EXPECT_EQ(pack.templates[0].id, CPRProjectBuilder::kClipDeclarationTemplate);
    EXPECT_EQ(pack.templates[1].id, CPRProjectBuilder::kClipForm2Template);
    const auto decoded = TemplatePackCodec::decode(TemplatePackCodec::encode(pack), "clip pack");

    const auto& project = contents.back();
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    for (const auto& entry : pack.templates) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(entry.origin.session, projects.back().filename().string());
        ASSERT_TRUE(entry.origin.offset);
        std::optional<CPRClipBlocks::CPRClipBlockTemplate> cut;
        for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size())))
            if (owner.bodyStart - (owner.declaredInline ? 26 : 8) == *entry.origin.offset)
                cut = CPRClipBlocks::harvestClipBlock(project, *entry.origin.offset, owner.bodyStart + owner.bodySize,
                                                      parsed.geometry.archiveBase);
        ASSERT_TRUE(cut);
        auto read = CPRProjectBuilder::clipTemplateOf(decoded, entry.id);
        // Slots come back in position order; the cut lists them as its walk finds them.
        auto expected = *cut;
        std::sort(expected.classReferences.begin(), expected.classReferences.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
        EXPECT_EQ(read, expected);
        EXPECT_FALSE(read.classReferences.empty());
        EXPECT_NO_THROW((void)CPRClipBlocks::describeClipBlock(read.bytes, read.classReferences));
    }
    EXPECT_EQ(CPRProjectBuilder::clipTemplateOf(decoded, CPRProjectBuilder::kClipForm2Template).stretchPresetClass,
              "SmtgAlgoDescription");
}

// The MIDI track template comes from the first project whose MIDI track holds no parts:
// test.cpr's holds six, test-10.bak.cpr's none.
TEST(CPRTemplateHarvest, TheMidiTrackTemplateComesFromAMidiTrackWithoutParts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto withParts = corpus("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto withoutParts = corpus("NutstoneOrg-PS.Git-Testing__test-10.bak.cpr");
    EXPECT_EQ(TemplatePacks::find(CPRTemplateHarvest::harvest(std::vector{withParts}, "2026-12-17T00:00:00Z"), "_MIDI_TRACK"),
              nullptr);
    const auto pack = CPRTemplateHarvest::harvest(std::vector{withParts, withoutParts}, "2026-12-17T00:00:00Z");
    const auto* midi = TemplatePacks::find(pack, "_MIDI_TRACK");
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(*midi, CPRMidiTrackTemplates::toPackEntry(
                         CPRMidiTrackTemplates::harvestMidiTrack(CPRTestProjects::readRealProject(withoutParts.filename().string())),
                         withoutParts.filename().string()));
    // It survives the pack file.
    fs::create_directories(scratchDir());
    const auto file = scratchDir() / "midi.json";
    TemplatePackCodec::writeFile(pack, file);
    const auto read = TemplatePackCodec::readFile(file);
    const auto* back = TemplatePacks::find(read, "_MIDI_TRACK");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->bytes, midi->bytes);
    EXPECT_EQ(back->sites, midi->sites);
    EXPECT_EQ(back->patterns, midi->patterns);
    EXPECT_EQ(back->origin, midi->origin);
    EXPECT_EQ(CPRMidiTrackTemplates::fromPackEntry(*back), CPRMidiTrackTemplates::fromPackEntry(*midi));
    fs::remove_all(scratchDir());
}

// The instrument track template comes from the first project with an instrument track
// by the files' SHA-256 (test-10.bak.cpr's "Drim Agent", before test.cpr's "Keys"),
// whatever the order they are given in; it survives the pack file.
TEST(CPRTemplateHarvest, TheInstrumentTrackTemplateComesFromTheFirstProjectWithOne) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto test10 = corpus("NutstoneOrg-PS.Git-Testing__test-10.bak.cpr");
    const auto test = corpus("NutstoneOrg-PS.Git-Testing__test.cpr");
    for (const auto& [projects, donor] : {std::pair{std::vector{test10, test}, test10}, std::pair{std::vector{test, test10}, test10}}) {
        SCOPED_TRACE(donor.filename().string());
        const auto pack = CPRTemplateHarvest::harvest(projects, "2026-12-18T00:00:00Z");
        const auto* instrument = TemplatePacks::find(pack, "_INSTR_TRACK");
        ASSERT_NE(instrument, nullptr);
        const auto harvested = CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(donor.filename().string()));
        EXPECT_EQ(*instrument, CPRMidiTrackTemplates::toPackEntry(harvested, donor.filename().string()));
        fs::create_directories(scratchDir());
        const auto file = scratchDir() / "instrument.json";
        TemplatePackCodec::writeFile(pack, file);
        const auto read = TemplatePackCodec::readFile(file);
        const auto* back = TemplatePacks::find(read, "_INSTR_TRACK");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(CPRMidiTrackTemplates::fromPackEntry(*back), harvested);
        fs::remove_all(scratchDir());
    }
}

// Group and FX track bricks come from the projects that hold them: here a Cubase 13
// project given FX tracks by our writer (the one saved FX channel of the corpus is in a
// Cubase 12 project, which the writer cannot build from, so no pack of it exists). The
// first FX track of the format becomes the pack's brick, and survives the pack file;
// projects without a group or FX track add none.
TEST(CPRTemplateHarvest, GroupAndFXTrackBricksComeFromTheProjectsThatHoldThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const char* const choir = "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr";
    const auto choirBytes = CPRTestProjects::readRealProject(choir);
    const auto choirModel = CPRProjectParse::parseProjectModel(std::span<const std::byte>(choirBytes));
    const auto channel = std::find_if(choirModel.tracks.begin(), choirModel.tracks.end(), [](const auto& t) { return t.kind == "FXChannel"; });
    ASSERT_NE(channel, choirModel.tracks.end());
    const auto saved = CPRGroupTracks::harvestGroupTrackBrick(choirBytes, channel->objectStart - 8, channel->objectEnd);

    const char* const base = "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr";
    const auto baseBytes = CPRTestProjects::readRealProject(base);
    CPRRoutingTables tables{.nextBusUIDBase = 8192};
    std::int64_t mainOutput = 0;
    for (const auto& bus : CPRProjectParse::parseProjectModel(std::span<const std::byte>(baseBytes)).outputBuses)
        if (bus.isDefault) mainOutput = bus.busUID;
    const auto routing = CPRGroupRoutings::resolveGroupRouting(
        {CPRGroupTrackSpec{.name = "Verb", .format = "mono", .kind = "fx"},
         CPRGroupTrackSpec{.name = "Delay", .format = "mono", .kind = "fx"}},
        tables);
    CPRGroupTracks::CPRGroupTrackBuild build{.templates = {{{"fx", "mono"}, saved}}, .defaultOutputBusUID = mainOutput};
    build.musicalPrefix = saved.musicalPrefix;
    const auto withFX = CPRGroupTracks::appendGroupTracks(baseBytes, routing.resolved, build);
    fs::create_directories(scratchDir());
    const auto project = scratchDir() / "with-fx.cpr";
    PlatformFileIO::writeDurably(std::span<const std::byte>(withFX), project);

    const auto pack = CPRTemplateHarvest::harvest(std::vector{project}, "2026-12-18T00:00:00Z");
    const auto* fx = TemplatePacks::find(pack, "_FX_TRACK_mono");
    ASSERT_NE(fx, nullptr);
    const auto harvested = CPRGroupTrackTemplates::fromPackEntry(*fx);
    EXPECT_EQ(harvested.kind, "fx");
    EXPECT_EQ(harvested.format, "mono");
    EXPECT_EQ(CPRProjectBytes::locateTrackNameWire(harvested.bytes).name, "Verb") << "the first FX track";
    EXPECT_EQ(fx->origin.session, "with-fx.cpr");
    const auto file = scratchDir() / "groups.json";
    TemplatePackCodec::writeFile(pack, file);
    const auto read = TemplatePackCodec::readFile(file);
    const auto* back = TemplatePacks::find(read, "_FX_TRACK_mono");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CPRGroupTrackTemplates::fromPackEntry(*back), harvested);
    fs::remove_all(scratchDir());

    const auto none = CPRTemplateHarvest::harvest(std::vector{corpus(base)}, "2026-12-18T00:00:00Z");
    EXPECT_FALSE(std::any_of(none.templates.begin(), none.templates.end(), [](const TemplatePackEntry& entry) {
        return entry.id.starts_with("_FX_TRACK_") || entry.id.starts_with("_GROUP_TRACK_");
    }));
}

// Projects the harvest finds no base in are refused, each with its reason: a backup that
// records no location.
TEST(CPRTemplateHarvest, AProjectTheWriterCannotBuildFromIsRefusedWithItsReason) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case { const char* project; const char* wantInMessage; };
    const Case kCases[] = {
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch-03.bak.cpr", "missing structural location authority"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.project);
        try {
            (void)CPRTemplateHarvest::harvest(std::vector{corpus(c.project)}, "2026-12-18T00:00:00Z");
            FAIL() << "a pack was harvested from a project the writer cannot build from";
        } catch (const CPRHarvestError& error) {
            EXPECT_THAT(error.what(), HasSubstr("no project the writer can build from as the base"));
            EXPECT_THAT(error.what(), HasSubstr(c.wantInMessage));
        }
    }
}

// Projects Cubase LE and Elements saved (six roots, no project layouts, the system folder
// named in Japanese or German) give packs of their own version: the base of their form,
// and the templates their projects hold (the clip blocks of the tracks with audio, the
// tempo event's block of the project whose tempo changes, the audio track bricks of the
// tracks without events). The pack builds, and a pack of two versions is refused.
TEST(CPRTemplateHarvest, CubaseLEProjectsGivePacksOfTheirOwnFormAndVersion) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        std::vector<const char*> projects;
        const char* version;
        std::vector<std::string> wanted;  // templates the pack must hold besides the base
    };
    const Case kCases[] = {
        {"Cubase LE 11", {"takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr"}, "11.0.40",
         {std::string(CPRProjectBuilder::kTempoTemplate), std::string(CPRProjectBuilder::kClipDeclarationTemplate)}},
        // Its index rows number the tracks 1, 4 and 12 to 15 (tracks were deleted before it was saved).
        {"Cubase LE 11 with tracks deleted", {"takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr"},
         "11.0.40",
         {std::string(CPRProjectBuilder::kMonoTrackTemplate), std::string(CPRProjectBuilder::kStereoTrackTemplate),
          std::string(CPRProjectBuilder::kClipDeclarationTemplate), std::string(CPRProjectBuilder::kClipForm2Template)}},
        {"Cubase LE 12",
         {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr",
          "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr",
          "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr"},
         "12.0.70",
         {std::string(CPRProjectBuilder::kStereoTrackTemplate), std::string(CPRProjectBuilder::kClipDeclarationTemplate),
          std::string(CPRProjectBuilder::kClipForm2Template)}},
        {"Cubase LE 12 of another release", {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"}, "12.0.50",
         {std::string(CPRProjectBuilder::kClipDeclarationTemplate)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> files;
        for (const auto* project : c.projects) files.push_back(corpus(project));
        const auto pack = CPRTemplateHarvest::harvest(files, "2026-12-29T00:00:00Z");
        EXPECT_EQ(pack.profile.version, c.version);
        EXPECT_THAT(pack.profile.product, HasSubstr("Elements"));
        for (const auto& id : c.wanted) EXPECT_NE(TemplatePacks::find(pack, id), nullptr) << id;
        const auto base = CPRProjectBuilder::baseProject(pack);
        EXPECT_TRUE(CPRProjectBuilder::baseContent(base).empty());
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base));
        EXPECT_TRUE(std::none_of(parsed.roots.begin(), parsed.roots.end(),
                                 [](const CPRRootChunk& r) { return r.name == "ProjectLayouts"; }))
            << "the base keeps the form it was saved in";
        EXPECT_NO_THROW((void)CPRProjectBuilder::buildProject(pack, "/harvest check/Check.cpr"));
    }
    try {
        (void)CPRTemplateHarvest::harvest(
            std::vector{corpus("takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr"),
                        corpus("takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr")},
            "2026-12-29T00:00:00Z");
        ADD_FAILURE() << "a pack of two versions";
    } catch (const CPRHarvestError& error) {
        EXPECT_THAT(error.what(), HasSubstr("one pack holds the templates of one version"));
    }
}

// Cubase LE 12 saves its clip events its own way: the clip that declares FNPath names it
// again by reference in its "OrigPath" attribute, the later clips hold no "GridDef", and
// their stretch presets refer to a preset object of an earlier event that is itself
// headed by a class reference word. Every clip event of the choir project gives a block;
// the pack of the LE 12 projects writes a track of clips (the first from the declaring
// block, the others from the form-2 one) that validates and reads back as written, the
// written clip's "OrigPath" naming its own file.
TEST(CPRTemplateHarvest, TheClipEventsOfCubaseLE12ProjectsGiveBlocksThatWriteClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const char* const choir = "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr";
    const auto bytes = CPRTestProjects::readRealProject(choir);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    std::set<std::string> presetClasses;
    std::size_t events = 0;
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(bytes.size()))) {
        const auto start = owner.bodyStart - (owner.declaredInline ? 26 : 8);
        SCOPED_TRACE(start);
        ++events;
        CPRClipBlocks::CPRClipBlockTemplate block;
        ASSERT_NO_THROW(block = CPRClipBlocks::harvestClipBlock(bytes, start, owner.bodyStart + owner.bodySize,
                                                                parsed.geometry.archiveBase));
        presetClasses.insert(block.stretchPresetClass);
        const auto paths = std::count_if(block.classReferences.begin(), block.classReferences.end(),
                                         [](const auto& slot) { return slot.className == "FNPath"; });
        // The declaring event names FNPath once by reference (its "OrigPath"); the others
        // name it for the clip's own path, or not at all where the clip has no "OrigPath".
        if (owner.declaredInline) {
            EXPECT_EQ(paths, 1);
        }
        EXPECT_TRUE(std::none_of(block.classReferences.begin(), block.classReferences.end(),
                                 [](const auto& slot) { return slot.className == "PGridDefinition"; }));
    }
    EXPECT_GE(events, 2u) << "the choir project holds clip events of both forms";
    EXPECT_EQ(presetClasses.size(), 1u) << "every event names the one preset class the project declares";
    EXPECT_FALSE(presetClasses.begin()->empty());

    const auto pack = CPRTemplateHarvest::harvest(
        std::vector{corpus("takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr"),
                    corpus("takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr"),
                    corpus(choir)},
        "2026-12-29T00:00:00Z");
    const auto media = SharedFixtures::corpusFile("wav", "lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    CPRAudioTrackSpec room{.name = "Room", .format = "stereo"};
    struct Clip { double start, seconds, offset, gainDb; };
    const Clip kClips[] = {{0.5, 1.0, 0.25, 0.0}, {2.0, 0.5, 1.0, -6.0}, {3.0, 0.25, 0.0, 2.5}};
    for (const auto& c : kClips) {
        CPRClipSpec spec;
        spec.mediaPath = media.string();
        spec.startSeconds = c.start;
        spec.durationSeconds = c.seconds;
        spec.sourceInSeconds = c.offset;
        spec.gainDb = c.gainDb;
        room.clips.push_back(spec);
    }
    session.audioTracks = {room};
    const fs::path output = "/harvest check/Clips.cpr";
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    const auto track = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.name == "Room"; });
    ASSERT_NE(track, model.tracks.end());
    ASSERT_EQ(track->audioEvents.size(), std::size(kClips));
    for (std::size_t k = 0; k < std::size(kClips); ++k) {
        SCOPED_TRACE(k);
        const auto& event = track->audioEvents[k];
        EXPECT_NEAR(event.length, kClips[k].seconds * 44100.0, 1.0);
        EXPECT_NEAR(event.offset, kClips[k].offset * 44100.0, 1.0);
        EXPECT_NEAR(event.gainDB, kClips[k].gainDb, 1e-4);
        EXPECT_EQ(fs::path(event.path).filename(), media.filename());
    }
    // The declaring clip's "OrigPath" names the FNPath class by reference to the clip's
    // own declaration, which lies before it in the written project.
    const std::string text(reinterpret_cast<const char*>(built.bytes.data()), built.bytes.size());
    const auto origPath = text.find(std::string("\0\0\0\x09OrigPath\0\0\x22", 15));
    ASSERT_NE(origPath, std::string::npos);
    const auto word = readUInt32BE(built.bytes, static_cast<std::int64_t>(origPath) + 15);
    ASSERT_NE(word & 0x80000000u, 0u) << "a class reference word";
    const auto writtenGeometry = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(built.bytes)).geometry;
    const auto target = static_cast<std::size_t>((word & 0x7FFFFFFFu) + writtenGeometry.archiveBase);
    ASSERT_LT(target, origPath);
    EXPECT_EQ(text.substr(target, 14), std::string("\xFF\xFF\xFF\xFF\0\0\0\x07" "FNPath", 14));
}

// Cubase LE and Elements have no track versions: a track with versions written on a pack
// of their projects plays its active version's clips, and each other version is named as
// not written. A Cubase 13 pack's bricks hold the collection, and the versions stay. Both
// projects validate and read back with what was written.
TEST(CPRTemplateHarvest, TrackVersionsAreWrittenWhereTheBricksHoldThemAndElseTheActiveOneIs) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto media = SharedFixtures::corpusFile("wav", "lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    const auto clipAt = [&](double start) {
        CPRClipSpec clip;
        clip.mediaPath = media.string();
        clip.startSeconds = start;
        clip.durationSeconds = 0.5;
        return clip;
    };
    CPRAudioTrackSpec vox{.name = "Vox", .format = "stereo"};
    vox.versions = {{.name = "Take 1", .isActive = false, .clips = {clipAt(0.5)}},
                    {.name = "Take 2", .isActive = true, .clips = {clipAt(1.0), clipAt(2.0)}},
                    {.name = "Take 3", .isActive = false, .clips = {}}};
    struct Case {
        const char* name;
        std::vector<const char*> projects;
        std::size_t linesLeftOut;       // one per inactive version
        std::size_t versionsRead;       // of the written track
        std::size_t ownEventsRead;      // the track's own events
    };
    const Case kCases[] = {
        {"Cubase LE 12",
         {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr",
          "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr",
          "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr"},
         2, 0, 2},
        {"Cubase 13", {"NutstoneOrg-PS.Git-Testing__test.cpr"}, 0, 3, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> files;
        for (const auto* project : c.projects) files.push_back(corpus(project));
        auto pack = CPRTemplateHarvest::harvest(files, "2026-12-29T00:00:00Z");
        // No Cubase 13 project at hand holds a clip: the clip blocks come from the others.
        if (!TemplatePacks::find(pack, CPRProjectBuilder::kClipDeclarationTemplate))
            pack = CPREmptyProject::withCorpusClipBlocks(std::move(pack));
        CPRSessionSpec session;
        session.sampleRate = 44100.0;
        session.audioTracks = {vox};
        const auto lines = CPRProjectBuilder::keepActiveVersionsWhereBricksHoldNone(pack, session);
        ASSERT_EQ(lines.size(), c.linesLeftOut);
        if (c.linesLeftOut > 0) {
            EXPECT_THAT(lines[0], HasSubstr("Track 'Vox': track version 'Take 1' (1 clip(s)) not written"));
            EXPECT_THAT(lines[1], HasSubstr("Track 'Vox': track version 'Take 3' (0 clip(s)) not written"));
            EXPECT_THAT(lines[0], HasSubstr("the active version 'Take 2' is written as the track's clips"));
            EXPECT_TRUE(session.audioTracks[0].versions.empty());
            EXPECT_EQ(session.audioTracks[0].clips, vox.versions[1].clips);
        } else {
            EXPECT_EQ(session.audioTracks[0], vox);
        }
        const fs::path output = "/harvest check/Versions.cpr";
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        const auto track = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.name == "Vox"; });
        ASSERT_NE(track, model.tracks.end());
        EXPECT_EQ(track->trackVersions.size(), c.versionsRead);
        EXPECT_EQ(track->audioEvents.size(), c.ownEventsRead) << "the active version's clips";
    }
}

// The tempo event's block harvested from the Cubase LE 11 project whose tempo changes
// (108 to 126 BPM) writes a tempo map of several points on the base of that version: the
// written project validates and reads back with the points given.
TEST(CPRTemplateHarvest, TheTempoBlockOfACubaseLEProjectWritesTempoChangesInItsVersion) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRTemplateHarvest::harvest(
        std::vector{corpus("takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr")},
        "2026-12-29T00:00:00Z");
    const std::vector<CPRTempoPointInput> points = {{.seconds = 0, .bpm = 80}, {.seconds = 13.5, .bpm = 60},
                                                    {.seconds = 20.25, .bpm = 79}, {.seconds = 40, .bpm = 80}};
    const auto written = CPRProjectBuilder::buildProject(pack, "/harvest check/Tempo.cpr",
                                                         {.tempoPoints = points, .signatures = {{1, 4, 4}, {3, 3, 4}}});
    EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    ASSERT_EQ(model.tempoAnchors.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(model.tempoAnchors[i].bpm, points[i].bpm, 1e-3);
        EXPECT_NEAR(model.tempoAnchors[i].seconds, points[i].seconds, 1e-6);
        EXPECT_FALSE(model.tempoAnchors[i].ramp);
    }
    ASSERT_EQ(model.signatures.size(), 2u);
    // A ramp needs the event's ramp block, which no project of that version holds: refused.
    auto ramped = points;
    ramped[2].ramp = true;
    EXPECT_THROW((void)CPRProjectBuilder::buildProject(pack, "/harvest check/Tempo.cpr", {.tempoPoints = ramped}), CPRError);
}

// The MIDI set-up records come from a project that holds them (Cubase 13's test-10);
// the entry survives the pack file.
TEST(CPRTemplateHarvest, TheMidiSetupComesFromAProjectThatHoldsIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const char* const project = "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr";
    const auto pack = CPRTemplateHarvest::harvest(std::vector{corpus(project)}, "2026-12-18T00:00:00Z");
    const auto* setup = TemplatePacks::find(pack, "_midi_data");
    ASSERT_NE(setup, nullptr);
    const auto harvested = CPRMidiProjectSetup::harvestMidiSetup(CPRTestProjects::readRealProject(project));
    EXPECT_EQ(*setup, CPRMidiProjectSetup::toPackEntry(harvested, project));
    fs::create_directories(scratchDir());
    const auto file = scratchDir() / "setup.json";
    TemplatePackCodec::writeFile(pack, file);
    const auto read = TemplatePackCodec::readFile(file);
    const auto* back = TemplatePacks::find(read, "_midi_data");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CPRMidiProjectSetup::fromPackEntry(*back), harvested);
    fs::remove_all(scratchDir());
}

// The track brick of a channel format is the first audio track our reader reads in that
// format with no events on the musical timebase. The brick cut itself takes any
// Arrangement child with an empty event list, so a MIDI or instrument track without
// events (test.cpr's instrument tracks, rausche-dirsch-03's MIDI track) must never give
// one; and test.cpr's one audio track is mono, so it never stands for a stereo track as
// it is saved. The brick is the track without the saved project's insert plug-ins.
TEST(CPRTemplateHarvest, AudioTrackBricksComeFromAudioTracksOfTheirChannelFormat) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        const char* format;
        std::optional<std::int64_t> origin;  // where the track starts; none: no brick
    };
    const Case cases[] = {
        {"NutstoneOrg-PS.Git-Testing__test.cpr", "mono", 2139},
        {"NutstoneOrg-PS.Git-Testing__test.cpr", "stereo", std::nullopt},  // instrument tracks without events
        {"NutstoneOrg-PS.Git-Testing__test.cpr", "5.1", std::nullopt},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch-03.bak.cpr", "mono", std::nullopt},  // a MIDI track only
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", "mono", std::nullopt},  // every audio track holds events
        {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", "stereo", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " " + c.format);
        const auto bytes = CPRTestProjects::readRealProject(c.project);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
        const auto entry = CPRTemplateHarvest::audioTrackEntry(bytes, model, c.format, c.project);
        ASSERT_EQ(entry.has_value(), c.origin.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->id, *CPRProjectBuilder::audioTrackTemplateFor(c.format));
        EXPECT_EQ(entry->origin.offset, c.origin);
        const auto track = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [&](const auto& t) { return t.headerStart == *c.origin; });
        ASSERT_NE(track, model.tracks.end());
        EXPECT_EQ(track->kind, "Audio");
        EXPECT_EQ(track->channelFormat, c.format);
    }
    // The harvest puts the brick into the pack under its format's name, and the builder
    // reads it back from the pack file as it was cut: test.cpr's track without its two
    // insert plug-ins. No project holds a stereo track that serves, so the stereo brick is
    // derived from the mono one, and its provenance says so.
    const auto pack = CPRTemplateHarvest::harvest(std::vector{corpus("NutstoneOrg-PS.Git-Testing__test.cpr")},
                                                  "2026-12-18T00:00:00Z");
    const auto decoded = TemplatePackCodec::decode(TemplatePackCodec::encode(pack), "harvested pack");
    const auto bytes = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
    const auto& mono = *std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.headerStart == 2139; });
    struct Brick {
        std::string_view id;
        CPRTrackChannels::CPRChannelRewrite rewrite;
        const char* note;
    };
    for (const auto& [id, rewrite, note] :
         {Brick{CPRProjectBuilder::kMonoTrackTemplate, {.toStereo = false}, "insert plug-ins removed ('Focusrite Red 3 Compressor', 'LX480 Essentials')"},
          Brick{CPRProjectBuilder::kStereoTrackTemplate, {.toStereo = true}, "derived from the mono track 'Audio 01'"}}) {
        SCOPED_TRACE(std::string(id));
        const auto* entry = TemplatePacks::find(decoded, id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->origin.session, "NutstoneOrg-PS.Git-Testing__test.cpr");
        EXPECT_EQ(entry->origin.offset, 2139);
        EXPECT_THAT(entry->origin.note, ::testing::HasSubstr(note));
        const auto rewritten = CPRTrackChannels::rewriteTrackChannel(bytes, mono.headerStart, mono.objectEnd, rewrite);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(rewritten.project));
        const auto child = std::find_if(parsed.arrangementChildren.begin(), parsed.arrangementChildren.end(),
                                        [](const auto& span) { return span.childStart == 2139; });
        ASSERT_NE(child, parsed.arrangementChildren.end());
        EXPECT_EQ(CPRProjectBuilder::audioTrackTemplateOf(decoded, id),
                  CPRAudioTracks::harvestAudioTrackBrick(rewritten.project, child->childStart, child->payloadEnd,
                                                         parsed.geometry.archiveBase));
    }
}

// A surround track's brick comes from a track saved in that format, never from a wider
// or narrower one. No project at hand holds a surround audio track: the real projects
// give no "_TRACK_<format>" beyond mono and stereo, and test.cpr with its mono track
// widened to 5.1 in the test (the stand-in for a project that holds one) gives
// "_TRACK_5.1" from that track, with its channel as saved, and nothing for 7.1.
TEST(CPRTemplateHarvest, ASurroundTrackBrickComesFromATrackOfThatFormat) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::vector<fs::path> real;
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr"))
        if (path.filename().string().starts_with("NutstoneOrg-PS.Git-Testing__")) real.push_back(path);
    ASSERT_FALSE(real.empty());
    const auto corpusPack = CPRTemplateHarvest::harvest(real, "2026-12-18T00:00:00Z");
    for (const auto format : CPRProjectBuilder::audioTrackFormats()) {
        if (format == "mono" || format == "stereo") continue;
        EXPECT_EQ(TemplatePacks::find(corpusPack, *CPRProjectBuilder::audioTrackTemplateFor(format)), nullptr) << format;
    }

    const auto bytes = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
    const auto& mono = *std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.headerStart == 2139; });
    const auto widened = CPRTrackChannels::rewriteTrackChannel(bytes, mono.headerStart, mono.objectEnd,
                                                               {.toSpeakers = {1, 2, 3, 4, 5, 6}});
    fs::create_directories(scratchDir());
    const auto surround = scratchDir() / "Surround.cpr";
    PlatformFileIO::writeDurably(std::span<const std::byte>(widened.project), surround);
    const auto pack = CPRTemplateHarvest::harvest(std::vector{surround}, "2026-12-18T00:00:00Z");
    const auto* entry = TemplatePacks::find(pack, "_TRACK_5.1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->origin.session, "Surround.cpr");
    EXPECT_EQ(entry->origin.offset, 2139);
    EXPECT_EQ(TemplatePacks::find(pack, "_TRACK_7.1"), nullptr);
    EXPECT_EQ(TemplatePacks::find(pack, "_TRACK_MONO"), nullptr) << "its one audio track is 5.1 now";
    const auto brick = CPRProjectBuilder::audioTrackTemplateOf(pack, "_TRACK_5.1");
    const auto reparsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(widened.project));
    const auto child = std::find_if(reparsed.arrangementChildren.begin(), reparsed.arrangementChildren.end(),
                                    [](const auto& span) { return span.childStart == 2139; });
    ASSERT_NE(child, reparsed.arrangementChildren.end());
    // Cut as saved, with the insert plug-ins taken out as from every track brick.
    const auto plain = CPRTrackChannels::rewriteTrackChannel(widened.project, child->childStart, child->payloadEnd, {});
    const auto plainParsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(plain.project));
    const auto plainChild = std::find_if(plainParsed.arrangementChildren.begin(), plainParsed.arrangementChildren.end(),
                                         [](const auto& span) { return span.childStart == 2139; });
    ASSERT_NE(plainChild, plainParsed.arrangementChildren.end());
    EXPECT_EQ(brick, CPRAudioTracks::harvestAudioTrackBrick(plain.project, plainChild->childStart, plainChild->payloadEnd,
                                                            plainParsed.geometry.archiveBase));
    fs::remove_all(scratchDir());
}

TEST(CPRTemplateHarvest, ProjectsTheWriterCannotUseAreRefusedWithTheReason) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        std::vector<fs::path> projects;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"a RIF2 project", {corpus("grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr")},
         "RIF2 project (native Nuendo) has another schema; the writer writes RIFF projects only"},
        {"a Cubase 7 project without location records", {corpus("shreyasgune-reaper_projects__Nebula-07.bak.cpr")},
         "no project the writer can build from as the base, with or without its tracks: shreyasgune-reaper_projects__Nebula-07.bak.cpr ("},
        {"a project our reader refuses", {corpus("widwids-rgs-github__this is it test.cpr")}, "our reader refuses it"},
        {"two versions", {corpus("NutstoneOrg-PS.Git-Testing__test.cpr"), corpus("shreyasgune-reaper_projects__Nebula-07.bak.cpr")},
         "saved by Cubase Elements 7.0.80, the base (NutstoneOrg-PS.Git-Testing__test.cpr) by Cubase 13.0.10; one pack "
         "holds the templates of one version (their class revisions differ)"},
        {"a missing file", {scratchDir() / "absent.cpr"}, "absent.cpr: cannot be read"},
        {"no project", {}, "no project to harvest from"},
    };
    for (const auto& c : cases) {
        try {
            (void)CPRTemplateHarvest::harvest(c.projects, "2026-12-17T00:00:00Z");
            ADD_FAILURE() << c.name << " was harvested";
        } catch (const CPRHarvestError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.expected)) << c.name;
        }
    }
}

TEST(CPRTemplateHarvest, TheCommandWritesTheCubasePackOrNothing) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    fs::create_directories(scratchDir());
    const auto out = scratchDir() / "pack.json";
    std::ostringstream err;
    ASSERT_EQ(TemplatePackCommand::run({"harvest", "--format", "cpr", "--out", out.string(),
                                        corpus("NutstoneOrg-PS.Git-Testing__test.cpr").string()},
                                       err),
              0)
        << err.str();
    EXPECT_THAT(err.str(), HasSubstr("templates of Cubase 13.0.10"));
    EXPECT_NE(TemplatePacks::find(TemplatePackCodec::readFile(out), "_ONE_BASE"), nullptr);

    const auto refused = scratchDir() / "refused.json";
    std::ostringstream err2;
    EXPECT_EQ(TemplatePackCommand::run({"harvest", "--format", "cpr", "--out", refused.string(),
                                        corpus("grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr").string()},
                                       err2),
              TemplatePackCommand::kRefused);
    EXPECT_THAT(err2.str(), HasSubstr("RIF2"));
    EXPECT_FALSE(fs::exists(refused));
    fs::remove_all(scratchDir());
}

// A project whose tempo track has several points and a ramp gives the tempo track's
// "shtE" and "ENTT" blocks, cut where they stand; one with a single tempo gives neither.
// (No saved project at hand has a tempo map: the project here is one our writer built
// with blocks made in test support, so the harvest is shown to take them back.)
TEST(CPRTemplateHarvest, TheTempoTrackBlocksComeFromAProjectWithATempoMap) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRSyntheticBricks::withTempoBricks(CPREmptyProject::emptyCubase13Pack());
    fs::create_directories(scratchDir());
    struct Case {
        const char* name;
        std::vector<CPRTempoPointInput> points;
        bool trailer;
        bool ramp;
    };
    const std::vector<Case> cases{
        {"one tempo", {{0, 120, false}}, false, false},
        {"two tempos", {{0, 120, false}, {2, 90, false}}, true, false},
        {"a ramp", {{0, 120, false}, {2, 90, true}, {5, 100, false}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = scratchDir() / "Tempo.cpr";
        CPRProjectBuilder::writeProject(pack, project, CPRBuildInput{.tempoPoints = c.points});
        const auto harvested = CPRTemplateHarvest::harvest(std::vector<fs::path>{project}, "2026-12-18T00:00:00Z");
        const auto* trailer = TemplatePacks::find(harvested, CPRProjectBuilder::kTempoTemplate);
        const auto* ramp = TemplatePacks::find(harvested, CPRProjectBuilder::kTempoRampTemplate);
        ASSERT_EQ(trailer != nullptr, c.trailer);
        ASSERT_EQ(ramp != nullptr, c.ramp);
        if (trailer) {
            EXPECT_EQ(trailer->bytes, CPRSyntheticBricks::tempoTrailerBlock());
            EXPECT_EQ(trailer->origin.session, "Tempo.cpr");
            const auto bytes = PlatformFileIO::readFile(project);
            ASSERT_TRUE(trailer->origin.offset.has_value());
            EXPECT_EQ(std::vector<std::byte>(bytes.begin() + *trailer->origin.offset, bytes.begin() + *trailer->origin.offset + 14),
                      trailer->bytes);
        }
        if (ramp) {
            EXPECT_EQ(ramp->bytes, CPRSyntheticBricks::tempoRampBlock());
        }
        fs::remove(project);
    }
    fs::remove_all(scratchDir());
}

}  // namespace

namespace {

// The classes of the objects of the Arrangement child starting at `start`, in file order,
// once its channel's insert plug-ins are taken out as from every brick.
std::vector<std::string> trackLayout(std::span<const std::byte> project, std::int64_t start) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto child = std::find_if(parsed.arrangementChildren.begin(), parsed.arrangementChildren.end(),
                                    [&](const auto& span) { return span.childStart == start; });
    if (child == parsed.arrangementChildren.end()) return {};
    const auto plain = CPRTrackChannels::rewriteTrackChannel(project, child->childStart, child->payloadEnd, {});
    const auto again = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(plain.project));
    const auto same = std::find_if(again.arrangementChildren.begin(), again.arrangementChildren.end(),
                                   [&](const auto& span) { return span.childStart == start; });
    std::vector<std::string> classes;
    for (const auto& object : CPRSplice::listObjects(again))
        if (object.header >= same->childStart && object.header < same->payloadEnd) classes.push_back(object.className);
    return classes;
}

}  // namespace

// Every audio track of the Cubase LE 11 medley holds events: its brick is such a track,
// its fader at unity, with them taken out, and it has the layout of a track Cubase LE 12 saved without events
// (the same objects of the same classes in the same order, no event or clip among them).
// A track without events is still preferred wherever it lies among the files: of two
// LE 12.0.70 projects the one with events sorts first, yet the mono brick comes from the
// other one's empty track, whatever the order the files are given in; its stereo track
// (with events) gives the stereo brick before a stereo channel is derived from mono.
TEST(CPRTemplateHarvest, ATrackThatHoldsEventsGivesTheBrickWhenNoTrackWithoutEventsIsOffered) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const char* medley = "takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr";
    const auto le11 = CPRTemplateHarvest::harvest(std::vector{corpus(medley)}, "2026-12-29T00:00:00Z");
    const auto* mono = TemplatePacks::find(le11, CPRProjectBuilder::kMonoTrackTemplate);
    ASSERT_NE(mono, nullptr);
    // Its first audio track ('1-01', mono) has its fader at +2 dB: a brick of it would make
    // every written track 2 dB louder, so the first one at unity ('solo') serves.
    EXPECT_EQ(mono->origin.offset, 108950);
    EXPECT_THAT(mono->origin.note, HasSubstr("its 1 event(s) taken out"));
    ASSERT_NE(TemplatePacks::find(le11, CPRProjectBuilder::kStereoTrackTemplate), nullptr);
    EXPECT_NO_THROW((void)CPRProjectBuilder::buildProject(le11, "/harvest check/Check.cpr"));

    const auto medleyBytes = CPRTestProjects::readRealProject(medley);
    const auto medleyParsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(medleyBytes));
    const auto track = std::find_if(medleyParsed.arrangementChildren.begin(), medleyParsed.arrangementChildren.end(),
                                    [](const auto& span) { return span.childStart == 108950; });
    ASSERT_NE(track, medleyParsed.arrangementChildren.end());
    CPREmptyBase::CPRStripSummary summary;
    const auto stripped = CPREmptyBase::stripTrackEvents(medleyBytes, track->childStart, track->payloadEnd, &summary);
    EXPECT_EQ(summary.eventsRemoved, 1u);
    // What the brick is cut from is what the harvest put into the pack.
    const auto strippedParsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(stripped));
    const auto cut = std::find_if(strippedParsed.arrangementChildren.begin(), strippedParsed.arrangementChildren.end(),
                                  [](const auto& span) { return span.childStart == 108950; });
    ASSERT_NE(cut, strippedParsed.arrangementChildren.end());
    const auto plain = CPRTrackChannels::rewriteTrackChannel(stripped, cut->childStart, cut->payloadEnd, {});
    const auto plainParsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(plain.project));
    const auto plainCut = std::find_if(plainParsed.arrangementChildren.begin(), plainParsed.arrangementChildren.end(),
                                       [](const auto& span) { return span.childStart == 108950; });
    ASSERT_NE(plainCut, plainParsed.arrangementChildren.end());
    EXPECT_EQ(CPRProjectBuilder::audioTrackTemplateOf(le11, CPRProjectBuilder::kMonoTrackTemplate),
              CPRAudioTracks::harvestAudioTrackBrick(plain.project, plainCut->childStart, plainCut->payloadEnd,
                                                     plainParsed.geometry.archiveBase));

    const auto withEvents = trackLayout(medleyBytes, 108950);
    const auto layout = trackLayout(stripped, 108950);
    EXPECT_NE(std::find(withEvents.begin(), withEvents.end(), "MAudioEvent"), withEvents.end());
    for (const char* eventClass : {"MAudioEvent", "PAudioClip", "MAudioPart"})
        EXPECT_EQ(std::find(layout.begin(), layout.end(), eventClass), layout.end()) << eventClass;
    const auto empty = CPRTestProjects::readRealProject("takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr");
    EXPECT_EQ(layout, trackLayout(empty, 1469)) << "the LE 12 project's mono track, saved without events";

    const std::vector<fs::path> le12{corpus("takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr"),
                                     corpus("takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr")};
    const auto forward = CPRTemplateHarvest::harvest(le12, "2026-12-29T00:00:00Z");
    const auto backward = CPRTemplateHarvest::harvest(std::vector{le12[1], le12[0]}, "2026-12-29T00:00:00Z");
    EXPECT_EQ(TemplatePackCodec::encode(forward), TemplatePackCodec::encode(backward));
    const auto* emptyMono = TemplatePacks::find(forward, CPRProjectBuilder::kMonoTrackTemplate);
    ASSERT_NE(emptyMono, nullptr);
    EXPECT_EQ(emptyMono->origin.session, le12[1].filename().string());
    EXPECT_THAT(emptyMono->origin.note, Not(HasSubstr("taken out")));
    const auto* stereo = TemplatePacks::find(forward, CPRProjectBuilder::kStereoTrackTemplate);
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->origin.session, le12[0].filename().string());
    EXPECT_THAT(stereo->origin.note, HasSubstr("event(s) taken out"));
    EXPECT_THAT(stereo->origin.note, Not(HasSubstr("derived")));
}

// Taking the events out of a track stops, naming the byte, where the events do not follow
// one another as the count says (it would cut into what follows the track), and for a
// range outside the project.
TEST(CPRTemplateHarvest, TakingEventsOutRefusesATrackWhoseEventsAreNotAsCounted) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = CPRTestProjects::readRealProject("takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto track = std::find_if(parsed.arrangementChildren.begin(), parsed.arrangementChildren.end(),
                                    [](const auto& span) { return span.childStart == 108950; });
    ASSERT_NE(track, parsed.arrangementChildren.end());
    const std::span<const std::byte> trackBytes(bytes.data() + track->childStart,
                                                static_cast<std::size_t>(track->payloadEnd - track->childStart));
    const auto wire = CPRProjectBytes::locateTrackNameWire(trackBytes);
    const auto countField = track->childStart + wire.position + 4 + static_cast<std::int64_t>(wire.name.size()) + 16;
    ASSERT_EQ(readUInt32BE(bytes, countField), 1u);
    writeUInt32BE(bytes, countField, 2);
    struct Case {
        std::int64_t start;
        std::int64_t end;
        const char* message;
    };
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (const auto& c : {Case{track->childStart, track->payloadEnd, "event 2 of 2 does not start where the one before ends"},
                          Case{track->childStart, size + 1, "the track lies outside the project"}}) {
        SCOPED_TRACE(c.message);
        try {
            (void)CPREmptyBase::stripTrackEvents(bytes, c.start, c.end);
            ADD_FAILURE() << "taken out";
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}
