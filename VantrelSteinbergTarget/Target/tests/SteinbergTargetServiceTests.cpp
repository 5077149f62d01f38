// A known false positive of GCC 12: comparing two byte vectors in a std::set inlines a memcmp whose bound it
// cannot prove smaller than the largest object (-Wstringop-overread, GCC bug 106757).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

#include "VantrelSteinbergTarget/Target/SteinbergTargetService.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/Media/CPRMediaPreparation.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const kBase = "NutstoneOrg-PS.Git-Testing__test.cpr";  // a Cubase 13 project
const char* const kVox44 = "lordB8r-reaper__Vox - 001-01.wav";      // mono, 44.1 kHz

// A pack made at test time from a saved project, never kept.
TemplatePack packWithBase() {
    TemplatePack pack;
    pack.target = "cpr";
    pack.name = "test pack";
    pack.templates.push_back({.id = "_ONE_BASE", .bytes = CPRTestProjects::readRealProject(kBase),
                              .origin = {.session = kBase, .offset = 0}});
    return pack;
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// A session whose one clip plays a 44.1 kHz file in a 48 kHz session: a write would resample it.
QRBSession sessionWithOffRateClip(const fs::path& file, const std::string& format = "mono") {
    QRBSession session;
    session.sampleRate = 48000;
    QRBTrack track;
    track.name = "Vox";
    track.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    track.format = format;
    track.clips = {QRBNestedClip{.name = "Vox", .sourceFile = file.string(), .start = 0, .end = 48000}};
    session.tracks = {track};
    session.poolFiles = {QRBPoolFile{.id = "p1", .path = file.string(), .mediaKind = QRBMediaKind::audio}};
    return session;
}

class SteinbergTargetServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        VANTREL_REQUIRE_SHARED_FIXTURES();
        ::unsetenv("LX_STEINBERG_TEMPLATE_PACK");
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        fs::create_directories(folder / "Src");
        fs::copy_file(SharedFixtures::corpusFile("wav", kVox44), folder / "Src" / "Vox.wav");
        fs::create_directories(folder / "Out");
    }
    SteinbergPlanningRequest request(QRBSession session, const std::string& name) const {
        return {.session = std::move(session),
                .outputURL = folder / "Out" / name,
                .mediaFolder = folder / "Out" / "Audio",
                .audioCopyDestination = folder / "Out" / "Audio",
                .videoCopyDestination = folder / "Out" / "Video"};
    }
    WaveTestFiles::TemporaryFolder folder;
};

// A description with MIDI tracks needs the MIDI track template; instrument tracks do not
// ask for it (they are written from the instrument track template when the pack holds
// it, else as MIDI tracks).
TEST(SteinbergTargetTemplates, MidiTracksNeedTheMidiTrackTemplate) {
    const TemplatePack pack{.target = "cpr", .name = "test pack"};
    CPRSessionSpec spec;
    const auto base = std::string("template '_ONE_BASE' is not in the test pack");
    EXPECT_EQ(SteinbergTargetService::missingTemplates(pack, spec), std::vector<std::string>{base});
    spec.midiTracks = {{.name = "Synth", .kind = "instr"}};
    EXPECT_EQ(SteinbergTargetService::missingTemplates(pack, spec), std::vector<std::string>{base});
    spec.midiTracks.push_back({.name = "Keys"});
    EXPECT_EQ(SteinbergTargetService::missingTemplates(pack, spec),
              (std::vector<std::string>{base, "template '_MIDI_TRACK' is not in the test pack"}));
}

TEST_F(SteinbergTargetServiceTest, TheOutputsExtensionChoosesTheTarget) {
    struct Case {
        const char* name;
        const char* target;  // empty: refused
    };
    for (const Case& c : std::vector<Case>{{"A.cpr", "cpr"}, {"A.CPR", "cpr"}, {"A.Npr", "npr"}, {"A.rpp", ""},
                                           {"A", ""}, {"A.cpr.bak", ""}}) {
        if (*c.target) {
            EXPECT_EQ(SteinbergTargetService::targetName(c.name), c.target);
        } else {
            EXPECT_EQ(errorOf([&] { SteinbergTargetService::targetName(c.name); }),
                      "Steinberg target must be .cpr or .npr")
                << c.name;
        }
    }
}

TEST_F(SteinbergTargetServiceTest, APlanWritesNothingAndNamesWhatAWriteWouldLack) {
    const auto before = listing(folder / "Out");
    const auto plan = SteinbergTargetService::planSteinbergTarget(
        request(sessionWithOffRateClip(folder / "Src" / "Vox.wav"), "Song.cpr"));
    EXPECT_EQ(listing(folder / "Out"), before) << "no folder, no copy, no project";
    EXPECT_EQ(plan.media.transcodedCount, 1);
    EXPECT_EQ(plan.media.preparedCount, 1);
    EXPECT_EQ(plan.convertedFilesFolder, folder / "Out" / "Audio" / "Vantrel Converted Files");
    ASSERT_EQ(plan.copyPlans.size(), 2u);
    EXPECT_EQ(plan.copyPlans[0].kind, SteinbergCopyPlanKind::audio);
    EXPECT_EQ(plan.copyPlans[1].kind, SteinbergCopyPlanKind::video);
    EXPECT_THAT(plan.refusals, ::testing::Contains(HasSubstr("template '_ONE_BASE' is not in the embedded default pack")));
    EXPECT_THAT(plan.refusals, ::testing::Contains(HasSubstr("template '_TRACK_MONO' is not in the embedded default pack")));
    const auto surround = SteinbergTargetService::planSteinbergTarget(
        request(sessionWithOffRateClip(folder / "Src" / "Vox.wav", "5.1"), "Song.cpr"));
    EXPECT_THAT(surround.refusals,
                ::testing::Contains(HasSubstr("template '_TRACK_5.1' is not in the embedded default pack")));
    // The media-preparation notes belong to a write, never to a plan.
    QRBSession unusable = sessionWithOffRateClip(folder / "Src" / "Room.caf");
    WaveTestFiles::writeFile(folder / "Src" / "Room.caf", WaveTestFiles::ascii("caf"));
    const auto other = SteinbergTargetService::planSteinbergTarget(request(unusable, "Song.npr"));
    EXPECT_THAT(other.warnings, ::testing::Not(::testing::Contains(HasSubstr("has no Cubase clip binding"))));
}

TEST_F(SteinbergTargetServiceTest, AWriteIsRefusedBeforeAnyMediaWorkWhenThePackOrTheBuilderFallsShort) {
    struct Case {
        const char* label;
        std::optional<TemplatePack> pack;
        const char* output;
        std::string error;
        std::string format = "mono";
    };
    const std::vector<Case> cases = {
        {"wrong extension", packWithBase(), "Song.rpp", "Steinberg target must be .cpr or .npr"},
        {"no pack", std::nullopt, "Song.cpr", "template '_ONE_BASE' is not in the embedded default pack"},
        {"a 5.1 track without its track brick", packWithBase(), "Song.npr", "template '_TRACK_5.1' is not in the test pack",
         "5.1"},
        {"a mono track without its track brick", packWithBase(), "Song.cpr", "template '_TRACK_MONO' is not in the test pack"},
        {"a base that still holds the tracks of its project", packWithBase(), "Song.cpr",
         "template '_ONE_BASE' of the test pack still holds"},
    };
    WaveTestFiles::writeFile(folder / "Out" / "Song.cpr", WaveTestFiles::ascii("an earlier project"));
    const auto before = listing(folder / "Out");
    // With the clip's file on disk the media steps would resample it, or at the session's
    // rate link it as it is; with it missing they find nothing and the refusal is the same,
    // whether the session is handed to the write or a document the caller hands over, with
    // copies asked for or not.
    for (const bool fromDocument : {false, true}) {
        for (const bool copies : {true, false}) {
            for (const char* file : {"Vox.wav", "Gone.wav"}) {
                for (const bool atSessionRate : {false, true}) {
                    for (const Case& c : cases) {
                        SCOPED_TRACE(std::string(c.label) + ", " + file + (atSessionRate ? ", at the session's rate" : "") +
                                     (fromDocument ? ", from a document handed over" : "") + (copies ? "" : ", no copies"));
                        QRBSession session = sessionWithOffRateClip(folder / "Src" / file, c.format);
                        if (atSessionRate) session.sampleRate = 44100;
                        QRBSession document = session;
                        auto write = request(fromDocument ? QRBSession{} : std::move(session), c.output);
                        if (fromDocument) {
                            write.document = &document;
                            write.takeDocument = [&] { return std::exchange(document, QRBSession{}); };
                        }
                        write.pack = c.pack;
                        if (!copies) {
                            write.audioCopyDestination.reset();
                            write.videoCopyDestination.reset();
                        }
                        EXPECT_THAT(errorOf([&] { SteinbergTargetService::materializeSteinbergTarget(write); }),
                                    HasSubstr(c.error));
                        EXPECT_EQ(listing(folder / "Out"), before) << "no media processed, nothing written";
                    }
                }
            }
        }
    }
    EXPECT_EQ(WaveTestFiles::readFile(folder / "Out" / "Song.cpr"), WaveTestFiles::ascii("an earlier project"));
}

// A base cut from a saved project keeps that project's tracks and pool; writing a session
// over it would hand the user someone else's tracks. Until a base is an empty project the
// session is refused, and the plan says why; what the projection finds is still reported.
TEST_F(SteinbergTargetServiceTest, ASessionIsNeverWrittenOverABaseThatStillHoldsTracks) {
    QRBSession session;
    session.tempoMap = {{.tick = 0, .bpm = 97}};
    session.meterMap = {{.bar = 1, .num = 4, .denom = 4}, {.bar = 5, .num = 0, .denom = 4}, {.bar = 6, .num = 7, .denom = 8}};
    auto write = request(session, "Song.cpr");
    write.pack = packWithBase();
    const auto content = CPRProjectBuilder::baseContent(write.pack->templates.front().bytes);
    EXPECT_GT(content.trackCount, 0u);

    const auto plan = SteinbergTargetService::planSteinbergTarget(write);
    EXPECT_THAT(plan.refusals, ::testing::Contains(HasSubstr("still holds " + std::to_string(content.trackCount) + " track(s)")));
    EXPECT_THAT(plan.warnings, ::testing::Contains("Time signature 0/4 at bar 5 is not a valid signature — dropped"));

    EXPECT_THAT(errorOf([&] { SteinbergTargetService::materializeSteinbergTarget(write); }),
                HasSubstr("harvest the base from an empty project"));
    EXPECT_FALSE(fs::exists(folder / "Out" / "Song.cpr"));
}

// On an empty base the write goes through: the session's markers reach the project, and
// what the build reports (here: a musical marker written onto the one marker track at
// its time position) reaches the answer's notes.
TEST_F(SteinbergTargetServiceTest, AWriteOnAnEmptyBaseCarriesTheMarkersAndTheBuildsNotes) {
    QRBSession session;
    session.sampleRate = 48000;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    session.markers = {{.name = "Verse", .position = 96000}, {.name = "Bar 3", .position = 192000, .tickPosition = 3840 * 2000}};
    auto write = request(session, "Song.cpr");
    write.pack = CPREmptyProject::emptyCubase13Pack();
    const auto result = SteinbergTargetService::materializeSteinbergTarget(write);
    EXPECT_THAT(result.infos, ::testing::Contains(HasSubstr("were written onto the marker track 'Markers' at their time positions")));
    const auto written = WaveTestFiles::readFile(folder / "Out" / "Song.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    ASSERT_EQ(model.markerLanes.size(), 1u);
    ASSERT_EQ(model.markerLanes[0].markers.size(), 2u);
    EXPECT_EQ(model.markerLanes[0].markers[0].name, "Verse");
    EXPECT_NEAR(model.markerLanes[0].markers[0].position, 2.0, 1e-9);
    EXPECT_EQ(model.markerLanes[0].markers[1].name, "Bar 3");
    EXPECT_NEAR(model.markerLanes[0].markers[1].position, 4.0, 1e-9);
    // The base's buses reach no device port: the answer says which, under its own code.
    ASSERT_EQ(result.codedWarnings.size(), 1u);
    EXPECT_EQ(result.codedWarnings[0].code, "unconnected-buses");
    EXPECT_THAT(result.codedWarnings[0].message, HasSubstr("output bus(es) 'Stereo Out'"));
    EXPECT_THAT(result.codedWarnings[0].message, HasSubstr("Cubase plays and records nothing through them"));
}

// The warning names the input and output buses without a port, for the product of the
// target; a project whose buses all have ports gets none.
TEST(SteinbergTargetUnconnectedBuses, TheWarningNamesEveryBusWithoutAPort) {
    struct Case {
        const char* what;
        CPROutputBuses::CPRUnconnectedBuses buses;
        std::string target;
        std::optional<std::string> message;
    };
    const std::string tail = " plays and records nothing through them until their ports are assigned in Studio > "
                             "Audio Connections when the project is open.";
    const std::vector<Case> cases = {
        {"every bus has a port", {}, "cpr", std::nullopt},
        {"inputs only", {.inputs = {"Stereo In", "Mono In"}}, "cpr",
         "The project's buses are connected to no device port (input bus(es) 'Stereo In', 'Mono In'): Cubase" + tail},
        {"outputs only, Nuendo", {.outputs = {"Stereo Out"}}, "npr",
         "The project's buses are connected to no device port (output bus(es) 'Stereo Out'): Nuendo" + tail},
        {"both", {.inputs = {"Stereo In"}, .outputs = {"Stereo Out", "Main"}}, "cpr",
         "The project's buses are connected to no device port (input bus(es) 'Stereo In'; output bus(es) 'Stereo "
         "Out', 'Main'): Cubase" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto warning = SteinbergTargetService::unconnectedBusesWarning(c.buses, c.target);
        ASSERT_EQ(warning.has_value(), c.message.has_value());
        if (!warning) continue;
        EXPECT_EQ(warning->code, "unconnected-buses");
        EXPECT_EQ(warning->message, *c.message);
    }
}

// A clip block cut from a project Cubase saved, as the harvest takes it: the first event
// declaring the clip classes, or the first holding its clip by reference.
TemplatePackEntry clipBlockEntry(const char* file, bool declaring) {
    const auto project = CPRTestProjects::readRealProject(file);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size()))) {
        if (owner.declaredInline != declaring || owner.bodySize < 300) continue;
        const auto start = owner.bodyStart - (declaring ? 26 : 8);
        return CPRProjectBuilder::clipTemplateEntry(
            declaring ? CPRProjectBuilder::kClipDeclarationTemplate : CPRProjectBuilder::kClipForm2Template,
            CPRClipBlocks::harvestClipBlock(project, start, owner.bodyStart + owner.bodySize, parsed.geometry.archiveBase),
            {.session = file, .offset = start});
    }
    throw std::runtime_error(std::string("no clip event in ") + file);
}

// A file of the pool that no clip plays: without the pack's clip blocks the plan names
// them and the write is refused before any media work; with them (cut from the Cubase
// 11 and 12 projects at hand: no Cubase 13 project holds a clip) the file reaches the
// written project's pool and reads back as a pool file no clip plays.
TEST_F(SteinbergTargetServiceTest, APoolFileNoClipPlaysReachesThePool) {
    QRBSession session;
    session.sampleRate = 44100;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    const auto source = folder / "Src" / "Vox.wav";
    session.poolFiles = {QRBPoolFile{.id = "p1", .path = source.string(), .name = "Vox", .mediaKind = QRBMediaKind::audio}};

    auto refused = request(session, "Song.cpr");
    refused.pack = CPREmptyProject::emptyCubase13Pack();
    const auto plan = SteinbergTargetService::planSteinbergTarget(refused);
    EXPECT_THAT(plan.refusals, ::testing::Contains(HasSubstr("template '_CLIP_DECL' is not in the")));
    EXPECT_THAT(errorOf([&] { SteinbergTargetService::materializeSteinbergTarget(refused); }),
                HasSubstr("template '_CLIP_DECL' is not in the"));
    EXPECT_FALSE(fs::exists(folder / "Out" / "Song.cpr"));
    EXPECT_FALSE(fs::exists(folder / "Out" / "Audio"));

    auto write = request(session, "Song.cpr");
    write.pack = CPREmptyProject::emptyCubase13Pack();
    write.pack->templates.push_back(
        clipBlockEntry("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", true));
    EXPECT_THAT(SteinbergTargetService::planSteinbergTarget(write).warnings,
                ::testing::Not(::testing::Contains(HasSubstr("_CLIP_DECL"))));
    (void)SteinbergTargetService::materializeSteinbergTarget(write);
    const auto written = WaveTestFiles::readFile(folder / "Out" / "Song.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    EXPECT_TRUE(std::none_of(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "Audio"; }));
    ASSERT_TRUE(model.videoPoolRoot);
    std::vector<std::string> poolPaths;
    for (const auto& root : model.videoPoolRoot->folders)
        for (const auto& file : root.files)
            if (!file.audioFiles.empty() && file.audioFiles.front().audioFile)
                poolPaths.push_back(PortableFilePath::normalize(file.path));
    // The request asks for Copy Media: the project links the copy, the source stays.
    EXPECT_THAT(poolPaths, ::testing::ElementsAre(PortableFilePath::normalize((folder / "Out" / "Audio" / "Vox.wav").string())));
    EXPECT_EQ(WaveTestFiles::readFile(folder / "Out" / "Audio" / "Vox.wav"), WaveTestFiles::readFile(source));
}

// Copy Media copies each file the project links into the audio folder once and links the
// copy. Two files of one name from two folders get two copies, each with its own audio.
// A file of a planned name that the folder already holds (not made by this conversion)
// is never replaced: the conversion is refused before any media work, with nothing
// written. The sources are only read.
TEST_F(SteinbergTargetServiceTest, CopyMediaCopiesEachLinkedFileOnceAndNeverReplacesAUsersFile) {
    const fs::path a = folder / "Src" / "A" / "Take.wav";
    const fs::path b = folder / "Src" / "B" / "Take.wav";
    fs::create_directories(a.parent_path());
    fs::create_directories(b.parent_path());
    fs::copy_file(SharedFixtures::corpusFile("wav", kVox44), a);
    fs::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__umid.wav"), b);
    const auto sourceA = WaveTestFiles::readFile(a);
    const auto sourceB = WaveTestFiles::readFile(b);
    QRBSession session;
    session.sampleRate = 44100;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    session.poolFiles = {QRBPoolFile{.id = "p1", .path = a.string(), .name = "Take A", .mediaKind = QRBMediaKind::audio},
                         QRBPoolFile{.id = "p2", .path = b.string(), .name = "Take B", .mediaKind = QRBMediaKind::audio}};
    auto pack = CPREmptyProject::emptyCubase13Pack();
    pack.templates.push_back(clipBlockEntry("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", true));
    pack.templates.push_back(clipBlockEntry("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", false));

    // A file the user keeps where a copy would go.
    const fs::path kept = folder / "Out" / "Audio" / "A" / "Take.wav";
    fs::create_directories(kept.parent_path());
    WaveTestFiles::writeFile(kept, WaveTestFiles::ascii("the user's own take"));
    auto refused = request(session, "Song.cpr");
    refused.pack = pack;
    const auto before = listing(folder / "Out");
    EXPECT_THAT(errorOf([&] { SteinbergTargetService::materializeSteinbergTarget(refused); }),
                HasSubstr("Copy Media would replace '" + kept.string() + "'"));
    EXPECT_EQ(listing(folder / "Out"), before) << "no media processed, nothing written";
    EXPECT_EQ(WaveTestFiles::readFile(kept), WaveTestFiles::ascii("the user's own take"));
    fs::remove_all(folder / "Out" / "Audio");

    auto write = request(session, "Song.cpr");
    write.pack = pack;
    const auto result = SteinbergTargetService::materializeSteinbergTarget(write);
    const auto written = WaveTestFiles::readFile(folder / "Out" / "Song.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    ASSERT_TRUE(model.videoPoolRoot);
    std::vector<std::string> linked;
    for (const auto& root : model.videoPoolRoot->folders)
        for (const auto& file : root.files)
            if (!file.audioFiles.empty() && file.audioFiles.front().audioFile) linked.push_back(file.path);
    ASSERT_EQ(linked.size(), 2u);
    // The written files the receipt lists: the two copies the project links.
    std::set<std::string> copies, listed;
    for (const auto& path : linked) copies.insert(PortableFilePath::normalize(path));
    for (const auto& path : result.writtenMedia) listed.insert(PortableFilePath::normalize(path.string()));
    EXPECT_EQ(listed, copies);
    EXPECT_EQ(result.writtenMedia.size(), 2u);
    std::set<std::vector<std::byte>> contents;
    for (const auto& path : linked) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(PortableFilePath::normalize(path).starts_with(PortableFilePath::normalize((folder / "Out" / "Audio").string())));
        EXPECT_EQ(fs::path(path).filename(), "Take.wav");
        contents.insert(WaveTestFiles::readFile(path));
    }
    EXPECT_EQ(contents, (std::set<std::vector<std::byte>>{sourceA, sourceB})) << "each copy holds its own source's audio";
    EXPECT_EQ(WaveTestFiles::readFile(a), sourceA);
    EXPECT_EQ(WaveTestFiles::readFile(b), sourceB);
}

// The folder converted media go to, below the media folder, reached through a link
// that leads out of the target's folder: refused by name before any media work, and
// the folder the link leads to is left as it was (whether this session would convert
// anything or not: the refusal comes before the media are looked at).
TEST_F(SteinbergTargetServiceTest, AConvertedMediaFolderLinkedOutOfTheTargetsFolderIsRefusedByName) {
    const fs::path outside = folder / "Elsewhere";
    fs::create_directories(outside);
    fs::create_directories(folder / "Out" / "Audio");
    const fs::path converted = QrbCprMediaPrep::convertedFilesFolder(folder / "Out" / "Audio");
    fs::create_directory_symlink(outside, converted);
    QRBSession session;
    session.sampleRate = 48000;
    auto write = request(session, "Song.cpr");
    write.pack = CPREmptyProject::emptyCubase13Pack();
    EXPECT_EQ(errorOf([&] { SteinbergTargetService::materializeSteinbergTarget(write); }),
              "The media folder " + converted.string() + " is a link that leads out of the target's folder " +
                  (folder / "Out").string() + ": nothing is written outside it.");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(folder / "Out" / "Song.cpr"));
}

// Copy Media with a clip whose file is not on disk: the file that is there is copied and
// linked, the missing one keeps its recorded path in the project and the answer says it
// was not copied (a copy cannot be made of what is not there).
TEST_F(SteinbergTargetServiceTest, CopyMediaSaysWhichFilesItCouldNotCopy) {
    const fs::path gone = folder / "Src" / "Gone.wav";
    QRBSession session = sessionWithOffRateClip(folder / "Src" / "Vox.wav");
    session.sampleRate = 44100;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    session.tracks[0].clips.push_back(
        QRBNestedClip{.name = "Gone", .sourceFile = gone.string(), .start = 88200, .end = 132300});
    session.poolFiles.push_back(QRBPoolFile{.id = "p2", .path = gone.string(), .mediaKind = QRBMediaKind::audio});
    auto write = request(session, "Song.cpr");
    write.pack = CPREmptyProject::emptyCubase13Pack();
    {
        const auto project = CPRTestProjects::readRealProject(kBase);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        const auto track = std::find_if(parsed.arrangementChildren.begin(), parsed.arrangementChildren.end(),
                                        [](const auto& child) { return child.childStart == 2139; });  // "Audio 01", mono
        ASSERT_NE(track, parsed.arrangementChildren.end());
        write.pack->templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(
            CPRProjectBuilder::kMonoTrackTemplate,
            CPRAudioTracks::harvestAudioTrackBrick(project, track->childStart, track->payloadEnd, parsed.geometry.archiveBase),
            {.session = kBase, .offset = track->childStart}));
    }
    write.pack->templates.push_back(clipBlockEntry("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", true));
    write.pack->templates.push_back(clipBlockEntry("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", false));
    const auto result = SteinbergTargetService::materializeSteinbergTarget(write);
    EXPECT_THAT(result.warnings, ::testing::Contains("Copy Media: 'Gone.wav' was not copied into " +
                                                     (folder / "Out" / "Audio").string() + ": it is not at '" +
                                                     gone.string() + "'; the project refers to it there"));
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource((folder / "Out" / "Song.cpr").string()).session;
    std::set<std::string> pooled;
    for (const auto& file : imported.poolFiles) pooled.insert(PortableFilePath::normalize(file.path));
    EXPECT_EQ(pooled, (std::set<std::string>{PortableFilePath::normalize((folder / "Out" / "Audio" / "Vox.wav").string()),
                                             PortableFilePath::normalize(gone.string())}));
    EXPECT_TRUE(fs::is_regular_file(folder / "Out" / "Audio" / "Vox.wav"));
    EXPECT_FALSE(fs::exists(folder / "Out" / "Audio" / "Gone.wav"));
}

}  // namespace

namespace {

// The pack of an empty Cubase 13 project with the bricks a mono audio track with a clip and
// a MIDI track need, cut at test time from projects Cubase saved.
TemplatePack packWithTrackBricks() {
    auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto project = CPRTestProjects::readRealProject(kBase);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto declaration = parsed.classesByName.at("MAudioTrackEvent").declarationOffset;
    const std::int64_t sizeField = declaration + 8 + 17 + 2;
    pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(
        CPRProjectBuilder::kMonoTrackTemplate,
        CPRAudioTracks::harvestAudioTrackBrick(project, declaration, sizeField + 4 + readUInt32BE(project, sizeField),
                                               parsed.geometry.archiveBase),
        {.session = kBase}));
    pack.templates.push_back(
        clipBlockEntry("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", true));
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestMidiTrack(CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project)),
        CPREmptyProject::kCubase13Project));
    return pack;
}

}  // namespace

// The document's track order and folder tree reach the project: a MIDI track before the
// audio tracks, a folder holding an audio track and a MIDI track where the document has
// it, an audio track after it. The import of the written project lists the tracks in that
// order and the folder with its two children.
TEST_F(SteinbergTargetServiceTest, TheDocumentsTrackOrderAndFolderTreeReachTheProject) {
    const auto vox = (folder / "Src" / "Vox.wav").string();
    const auto track = [](const std::string& name, QRBTrackKind::Case kind) {
        QRBTrack t;
        t.name = name;
        t.kind = QRBTrackKind{.value = kind};
        return t;
    };
    const auto audio = [&](const std::string& name) {
        auto t = track(name, QRBTrackKind::audio);
        t.format = "mono";
        t.clips = {QRBNestedClip{.name = name, .sourceFile = vox, .start = 0, .end = 22050}};
        return t;
    };
    QRBSession session;
    session.sampleRate = 44100;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    auto band = track("Band", QRBTrackKind::folder);
    band.children = {"Gtr", "Keys"};
    session.tracks = {track("Lead", QRBTrackKind::MIDI), band, audio("Gtr"), track("Keys", QRBTrackKind::MIDI), audio("Vox")};
    session.poolFiles = {QRBPoolFile{.id = "p1", .path = vox, .mediaKind = QRBMediaKind::audio}};
    auto write = request(session, "Song.cpr");
    write.pack = packWithTrackBricks();
    (void)SteinbergTargetService::materializeSteinbergTarget(write);

    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource((folder / "Out" / "Song.cpr").string()).session;
    std::vector<std::string> names;
    std::vector<std::string> children;
    for (const auto& t : imported.tracks) {
        names.push_back(t.name);
        if (t.kind == QRBTrackKind::folder) children = t.children;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Lead", "Band", "Gtr", "Keys", "Vox"}));
    EXPECT_EQ(children, (std::vector<std::string>{"Gtr", "Keys"}));
}

// A write from a document the caller keeps (its media steps change a copy, and the write
// takes the refusal check's projection when they change nothing) writes the bytes and
// answers what a write of the session handed over does, with the media steps changing
// nothing, resampling a file, or locating one; the caller's document stays as it was, or
// is let go of once the write has read it.
TEST_F(SteinbergTargetServiceTest, AWriteFromAKeptDocumentIsTheWriteOfTheSessionHandedOver) {
    const auto offline = [&] {
        QRBSession session = sessionWithOffRateClip(folder / "Src" / "Gone.wav");
        session.tracks[0].clips.push_back(
            QRBNestedClip{.name = "Later", .sourceFile = (folder / "Src" / "Gone.wav").string(), .start = 96000, .end = 144000});
        return session;
    }();
    const auto atSessionRate = [&] {
        QRBSession session = sessionWithOffRateClip(folder / "Src" / "Vox.wav");
        session.sampleRate = 44100;
        return session;
    }();
    struct Case {
        const char* name;
        QRBSession session;
        std::vector<std::string> wantWarnings;  // among the answer's warnings
    };
    const Case kCases[] = {
        {"media missing: the media steps change nothing", offline, {"1 audio file(s) offline — they stay linked by their recorded absolute paths; relink before converting or locate them in the target DAW"}},
        {"a file at another rate is resampled", sessionWithOffRateClip(folder / "Src" / "Vox.wav"), {}},
        {"a file at the session's rate is located", atSessionRate, {}},
    };
    // With copies asked for or not: without them, a document handed over with its files on
    // disk is taken before the check, and the media steps that make no file run first.
    for (const bool copies : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (copies ? "" : ", no copies"));
            const auto write = [&](SteinbergPlanningRequest request) {
                fs::remove_all(folder / "Out");
                fs::create_directories(folder / "Out");
                request.pack = packWithTrackBricks();
                if (!copies) {
                    request.audioCopyDestination.reset();
                    request.videoCopyDestination.reset();
                }
                auto result = SteinbergTargetService::materializeSteinbergTarget(std::move(request));
                return std::make_pair(std::move(result), WaveTestFiles::readFile(folder / "Out" / "Song.cpr"));
            };
            const auto handedOver = write(request(c.session, "Song.cpr"));
            // The caller keeps the document through the call, lets go of it (empties it here)
            // once the write says it has read it, or hands it over to the write, which then
            // neither copies it nor says it has read it: the write reads it no more after that.
            enum class Caller { keeps, letsGo, handsOver };
            for (const Caller caller : {Caller::keeps, Caller::letsGo, Caller::handsOver}) {
                SCOPED_TRACE(caller == Caller::keeps ? "kept through the call"
                             : caller == Caller::letsGo ? "let go of once read" : "handed over");
                QRBSession document = c.session;
                int reads = 0;
                int takes = 0;
                bool goneBeforeMediaWork = false;
                auto kept = request({}, "Song.cpr");
                kept.document = &document;
                // The document is let go of before the media steps, so that they never hold it
                // beside the copy they change: nothing is in the media folder yet.
                if (caller != Caller::keeps)
                    kept.documentRead = [&] {
                        ++reads, document = QRBSession{};
                        goneBeforeMediaWork = !fs::exists(folder / "Out" / "Audio");
                    };
                if (caller == Caller::handsOver)
                    kept.takeDocument = [&] {
                        ++takes;
                        goneBeforeMediaWork = !fs::exists(folder / "Out" / "Audio");
                        return std::exchange(document, QRBSession{});
                    };
                const auto fromDocument = write(std::move(kept));
                EXPECT_EQ(reads, caller == Caller::letsGo ? 1 : 0);
                EXPECT_EQ(takes, caller == Caller::handsOver ? 1 : 0);
                EXPECT_EQ(goneBeforeMediaWork, caller != Caller::keeps);
                if (caller == Caller::keeps) {
                    EXPECT_EQ(document, c.session);
                }
                EXPECT_EQ(fromDocument.first, handedOver.first);
                EXPECT_TRUE(fromDocument.second == handedOver.second) << "the written projects differ";
                for (const std::string& line : c.wantWarnings)
                    EXPECT_THAT(fromDocument.first.warnings, ::testing::Contains(line));
            }
        }
    }
}

// A project written while the build checks it (every project, with the size lowered to
// none) is the project written after the check, with the same answer and the same files
// beside it, no temporary among them; media found missing, resampled or located as they
// are, with copies asked for or not, as a convert runs it (the job's memo kept).
TEST_F(SteinbergTargetServiceTest, AProjectWrittenWhileItIsCheckedIsTheProjectWrittenAfter) {
    const auto atSessionRate = [&] {
        QRBSession session = sessionWithOffRateClip(folder / "Src" / "Vox.wav");
        session.sampleRate = 44100;
        return session;
    }();
    struct Case {
        const char* name;
        QRBSession session;
    };
    const Case kCases[] = {
        {"media missing", sessionWithOffRateClip(folder / "Src" / "Gone.wav")},
        {"a file at another rate is resampled", sessionWithOffRateClip(folder / "Src" / "Vox.wav")},
        {"a file at the session's rate is located", atSessionRate},
    };
    for (const bool copies : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (copies ? "" : ", no copies"));
            const auto write = [&](std::optional<std::size_t> besideFrom) {
                fs::remove_all(folder / "Out");
                fs::create_directories(folder / "Out");
                auto request = this->request(c.session, "Song.cpr");
                request.pack = packWithTrackBricks();
                request.writeBesideCheckFromBytes = besideFrom;
                if (!copies) {
                    request.audioCopyDestination.reset();
                    request.videoCopyDestination.reset();
                }
                const MediaHeaderMemo::JobScope job;
                auto result = SteinbergTargetService::materializeSteinbergTarget(std::move(request));
                return std::make_tuple(std::move(result), WaveTestFiles::readFile(folder / "Out" / "Song.cpr"),
                                       listing(folder / "Out"));
            };
            const auto after = write(std::nullopt);
            const auto beside = write(0);
            EXPECT_EQ(std::get<0>(beside), std::get<0>(after));
            EXPECT_TRUE(std::get<1>(beside) == std::get<1>(after)) << "the written projects differ";
            EXPECT_EQ(std::get<2>(beside), std::get<2>(after));
            EXPECT_THAT(std::get<2>(beside), ::testing::Contains("Song.cpr"));
        }
    }
}

// A file the write makes where a clip's file was missing when the check's
// projection looked (the resampled file of another clip, a copy the clip names by
// its place) is found by the steps after it: the clip is not offline, and the
// project carries what the file's header says (its UMID).
TEST_F(SteinbergTargetServiceTest, AFileTheWriteMakesWhereAClipsFileWasMissingIsFound) {
    using namespace WaveTestFiles;
    const fs::path audio = folder / "Out" / "Audio";
    const fs::path resampled =
        QrbCprMediaPrep::convertedFilesFolder(audio) / QrbCprMediaPrep::kTranscodedFolderName / "Vox_sr48.wav";
    Bytes material;
    for (int i = 0; i < 16; ++i) material.push_back(static_cast<std::byte>(0xA0 + i));
    // The basic UMID as the project names the file by it: its label, then the material.
    const std::string umid = "060A2B340101010501010F1013000007A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
    writeFile(folder / "Src" / "Take.wav",
              pcmWave(1, 48000, 16, std::vector<std::int32_t>(480, 7), {chunk("bext", bextBody(0, basicUMID(material)))}));
    // The session's clip, and a later one that plays `file`; without a pool, the later
    // clip's file is not found by its name elsewhere.
    const auto withSecondClip = [](QRBSession session, const fs::path& file, bool pooled) {
        session.tracks[0].clips.push_back(
            QRBNestedClip{.name = "Later", .sourceFile = file.string(), .start = 96000, .end = 144000});
        if (!pooled) session.poolFiles.clear();
        return session;
    };
    struct Case {
        const char* name;
        QRBSession session;
        bool offlineAtFirst;  // the check's projection, before any write, finds the second clip's file missing
        std::optional<std::string> wantInProject;
    };
    const Case kCases[] = {
        {"a resampled file another clip's file becomes",
         withSecondClip(sessionWithOffRateClip(folder / "Src" / "Vox.wav"), resampled, true), false, std::nullopt},
        {"a copy of another clip's file",
         withSecondClip(sessionWithOffRateClip(folder / "Src" / "Take.wav"), audio / "Take.wav", false), true, umid},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "Out");
        fs::create_directories(folder / "Out");
        auto write = request(c.session, "Song.cpr");
        write.pack = packWithTrackBricks();
        write.pack->templates.push_back(clipBlockEntry("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", false));
        // As a convert runs it: what the steps learn of the media is kept for the job.
        const MediaHeaderMemo::JobScope job;
        const auto result = SteinbergTargetService::materializeSteinbergTarget(std::move(write));
        const bool offline = std::any_of(result.warnings.begin(), result.warnings.end(), [](const std::string& line) {
            return line.find("offline") != std::string::npos;
        });
        EXPECT_EQ(offline, c.offlineAtFirst);
        EXPECT_TRUE(fs::is_regular_file(c.session.tracks[0].clips[1].sourceFile.value()));
        if (c.wantInProject) {
            const Bytes project = readFile(folder / "Out" / "Song.cpr");
            const std::string text(reinterpret_cast<const char*>(project.data()), project.size());
            EXPECT_NE(text.find(*c.wantInProject), std::string::npos) << "the project carries the file's UMID";
        }
    }
}

namespace {

// A document's video track: refused by name with a pack harvested from saved projects
// (none holds a video track), written from the empty video track made in test support,
// and read back with its clip.
TEST_F(SteinbergTargetServiceTest, AVideoTrackIsWrittenFromThePacksVideoTrackAndRefusedByNameWithoutIt) {
    QRBSession session;
    session.sampleRate = 48000;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    QRBTrack picture;
    picture.name = "Picture";
    picture.kind = QRBTrackKind{.value = QRBTrackKind::video};
    picture.clips = {QRBNestedClip{.name = "reel", .sourceFile = "/film/reel 1.mov", .start = 48000, .end = 144000,
                                   .sourceIn = 24000}};
    session.tracks = {picture};

    auto refused = request(session, "Film.cpr");
    refused.pack = CPREmptyProject::emptyCubase13Pack();
    const auto message = errorOf([&] { (void)SteinbergTargetService::materializeSteinbergTarget(refused); });
    EXPECT_THAT(message, HasSubstr("template '_EMPTY_VIDEO_TRACK' is not in the"));
    EXPECT_THAT(listing(folder / "Out"), IsEmpty());

    auto write = request(session, "Film.cpr");
    write.pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());
    const auto result = SteinbergTargetService::materializeSteinbergTarget(write);
    // Copy Media was asked for, but the video is not on disk: it stays linked where it
    // was, and the answer says so.
    EXPECT_THAT(result.warnings, ::testing::Contains(HasSubstr("Copy Media: 'reel 1.mov' was not copied into " +
                                                               (folder / "Out" / "Video").string())));
    EXPECT_FALSE(fs::exists(folder / "Out" / "Video"));
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource((folder / "Out" / "Film.cpr").string()).session;
    ASSERT_EQ(imported.videoClips.size(), 1u);
    EXPECT_EQ(imported.videoClips.front().trackName, "Picture");
    EXPECT_EQ(imported.videoClips.front().absolutePath, "/film/reel 1.mov");
    EXPECT_EQ(imported.videoClips.front().timelineStartSamples, 48000);
    EXPECT_EQ(imported.videoClips.front().durationSamples, 96000);
    EXPECT_EQ(imported.videoClips.front().sourceInSamples, 24000);
}

// Copy Media with video: the file a video track plays and a pool video file no clip plays
// are copied into the video folder once each, the project links the copies, the answer
// lists them, the sources stay as they were; a user's file where a copy would go refuses
// the write before anything is written.
TEST_F(SteinbergTargetServiceTest, CopyMediaCopiesTheVideoFilesIntoTheVideoFolder) {
    const fs::path reel = folder / "Src" / "Film" / "reel 1.mov";
    const fs::path spare = folder / "Src" / "Film" / "spare take.mov";
    fs::create_directories(reel.parent_path());
    WaveTestFiles::writeFile(reel, WaveTestFiles::ascii("the picture"));
    WaveTestFiles::writeFile(spare, WaveTestFiles::ascii("a take no clip plays"));
    QRBSession session;
    session.sampleRate = 48000;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    QRBTrack picture;
    picture.name = "Picture";
    picture.kind = QRBTrackKind{.value = QRBTrackKind::video};
    picture.clips = {QRBNestedClip{.name = "reel", .sourceFile = reel.string(), .start = 0, .end = 96000},
                     QRBNestedClip{.name = "reel", .sourceFile = reel.string(), .start = 96000, .end = 144000, .sourceIn = 48000}};
    session.tracks = {picture};
    session.poolFiles = {QRBPoolFile{.id = "v1", .path = reel.string(), .mediaKind = QRBMediaKind::video},
                         QRBPoolFile{.id = "v2", .path = spare.string(), .mediaKind = QRBMediaKind::video}};
    const auto pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());

    const fs::path kept = folder / "Out" / "Video" / "spare take.mov";
    fs::create_directories(kept.parent_path());
    WaveTestFiles::writeFile(kept, WaveTestFiles::ascii("the user's own take"));
    auto refused = request(session, "Film.cpr");
    refused.pack = pack;
    EXPECT_THAT(errorOf([&] { (void)SteinbergTargetService::materializeSteinbergTarget(refused); }),
                HasSubstr("Copy Media would replace '" + kept.string() + "'"));
    EXPECT_FALSE(fs::exists(folder / "Out" / "Film.cpr"));
    EXPECT_EQ(WaveTestFiles::readFile(kept), WaveTestFiles::ascii("the user's own take"));
    fs::remove_all(folder / "Out" / "Video");

    auto write = request(session, "Film.cpr");
    write.pack = pack;
    const auto result = SteinbergTargetService::materializeSteinbergTarget(write);
    const std::vector<fs::path> copies{folder / "Out" / "Video" / "reel 1.mov", folder / "Out" / "Video" / "spare take.mov"};
    EXPECT_EQ(std::set<fs::path>(result.writtenMedia.begin(), result.writtenMedia.end()),
              std::set<fs::path>(copies.begin(), copies.end()));
    EXPECT_EQ(WaveTestFiles::readFile(copies[0]), WaveTestFiles::ascii("the picture"));
    EXPECT_EQ(WaveTestFiles::readFile(copies[1]), WaveTestFiles::ascii("a take no clip plays"));
    EXPECT_EQ(WaveTestFiles::readFile(reel), WaveTestFiles::ascii("the picture"));
    EXPECT_EQ(WaveTestFiles::readFile(spare), WaveTestFiles::ascii("a take no clip plays"));
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource((folder / "Out" / "Film.cpr").string()).session;
    ASSERT_EQ(imported.videoClips.size(), 2u);
    for (const auto& clip : imported.videoClips) EXPECT_EQ(clip.absolutePath, copies[0].string());
    std::set<std::string> pooled;
    for (const auto& file : imported.poolFiles)
        if (file.isVideo()) pooled.insert(file.path);
    EXPECT_EQ(pooled, (std::set<std::string>{copies[0].string(), copies[1].string()}));
}

// Video the project keeps in its pool only: a pool video file no clip plays is written
// (no video track template needed) and comes back as a video pool file; a session of
// two video tracks is refused for a Cubase project, which holds one, and nothing is written.
TEST_F(SteinbergTargetServiceTest, VideoNoTrackOfTheProjectPlaysStaysInItsPool) {
    QRBSession session;
    session.sampleRate = 48000;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    session.poolFiles = {QRBPoolFile{.id = "v1", .path = "/film/unused take.mov", .mediaKind = QRBMediaKind::video},
                         QRBPoolFile{.id = "v2", .path = "D:/Film\\Cuts/alt take.mov", .mediaKind = QRBMediaKind::video}};
    const auto videoFiles = [](const QRBSession& imported) {
        std::vector<std::string> paths;
        for (const auto& file : imported.poolFiles)
            if (file.isVideo()) paths.push_back(file.path);
        return paths;
    };

    auto poolOnly = request(session, "Pool.cpr");
    poolOnly.pack = CPREmptyProject::emptyCubase13Pack();
    (void)SteinbergTargetService::materializeSteinbergTarget(poolOnly);
    const auto fromPool = SteinbergQRBSourceRouter::routeSteinbergSource((folder / "Out" / "Pool.cpr").string()).session;
    // The base was saved on Windows: a drive path is written with its separators, a
    // path of another machine as it is.
    EXPECT_EQ(videoFiles(fromPool), (std::vector<std::string>{"/film/unused take.mov", "D:\\Film\\Cuts\\alt take.mov"}));
    EXPECT_TRUE(fromPool.videoClips.empty());

    for (const char* name : {"Picture", "Burn-in"}) {
        QRBTrack track;
        track.name = name;
        track.kind = QRBTrackKind{.value = QRBTrackKind::video};
        track.clips = {QRBNestedClip{.name = name, .sourceFile = std::string("/film/") + name + ".mov", .start = 0, .end = 48000}};
        session.tracks.push_back(track);
    }
    auto twoTracks = request(session, "Two.cpr");
    twoTracks.pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());
    try {
        (void)SteinbergTargetService::materializeSteinbergTarget(twoTracks);
        ADD_FAILURE() << "a Cubase project of two video tracks was written";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("Cubase 10 supports at most 1 video track(s); source has 2, "
                                                       "refusing silent loss"));
    }
    EXPECT_FALSE(fs::exists(folder / "Out" / "Two.cpr"));
}

// A Nuendo project's video written by us, imported and written again: the second
// project holds the same video tracks, clips, Track Versions and video pool files.
TEST_F(SteinbergTargetServiceTest, NuendoVideoSurvivesImportAndAnotherWrite) {
    const auto pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());
    const CPRVideoClipSpec reel{.path = "/film/reel 1.mov", .startSeconds = 1, .durationSeconds = 10, .sourceInSeconds = 0.5};
    const CPRVideoClipSpec titles{.path = "/film/titles.mp4", .startSeconds = 12, .durationSeconds = 4, .sourceInSeconds = 0};
    CPRSessionSpec spec;
    spec.sampleRate = 48000.0;
    spec.videoTracks = {{.name = "Picture", .clips = {reel}, .notes = "locked cut"},
                        {.name = "Alts",
                         .colorIndex = 4,
                         .versions = {{.name = "Cut A", .clips = {reel}}, {.name = "Cut B", .clips = {titles, reel}, .active = true}}}};
    spec.poolOnlyVideoPaths = {"/film/unused.mov"};
    CPRProjectBuilder::writeSession(pack, folder / "Out" / "First.npr", spec);
    const auto first = SteinbergQRBSourceRouter::routeSteinbergSource((folder / "Out" / "First.npr").string()).session;

    auto again = request(first, "Again.npr");
    again.pack = pack;
    (void)SteinbergTargetService::materializeSteinbergTarget(again);
    const auto second = SteinbergQRBSourceRouter::routeSteinbergSource((folder / "Out" / "Again.npr").string()).session;

    const auto video = [](const QRBSession& session) {
        std::vector<std::string> lines;
        for (const auto& track : session.tracks)
            if (track.kind == QRBTrackKind::video) lines.push_back("track " + track.name + " notes '" + track.notes + "'");
        for (const auto& clip : session.videoClips)
            lines.push_back(clip.trackName + " " + clip.absolutePath.value_or("") + " @" + clip.playlistName.value_or("-") + " " +
                            std::to_string(clip.timelineStartSamples) + "+" + std::to_string(clip.durationSamples) + " from " +
                            std::to_string(clip.sourceInSamples));
        for (const auto& file : session.poolFiles)
            if (file.isVideo()) lines.push_back("pool " + file.path);
        return lines;
    };
    EXPECT_EQ(video(second), video(first));
    EXPECT_EQ(video(first).size(), 2u + 4u + 3u);
}

}  // namespace
