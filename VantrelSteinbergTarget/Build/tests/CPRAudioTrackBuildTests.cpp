// An audio track of a session built on the empty Cubase 13 base, with the pack's mono
// track brick (cut from another Cubase 13 project, whose one audio track is mono) and clip blocks (cut from Cubase 11
// and 12 projects: no Cubase 13 project at hand holds a clip) put into the pack as the
// harvest would: the written project validates and reads back through our reader and
// the import with the track, its clips and fades.
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

CPRClipBlocks::CPRClipBlockTemplate clipBlockOf(const char* file, bool declaring) {
    const auto project = CPRTestProjects::readRealProject(file);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size()))) {
        if (owner.declaredInline != declaring || owner.bodySize < 300) continue;
        return CPRClipBlocks::harvestClipBlock(project, owner.bodyStart - (declaring ? 26 : 8),
                                               owner.bodyStart + owner.bodySize, parsed.geometry.archiveBase);
    }
    throw std::runtime_error(std::string("no clip event in ") + file);
}

CPRAudioTracks::CPRTrackBrickTemplate audioTrackOf(const char* file) {
    const auto project = CPRTestProjects::readRealProject(file);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(project)) {
        if (declaration.name != "MAudioTrackEvent") continue;
        const std::int64_t sizeField = declaration.position + 8 + 17 + 2;
        return CPRAudioTracks::harvestAudioTrackBrick(project, declaration.position,
                                                      sizeField + 4 + readUInt32BE(project, sizeField),
                                                      parsed.geometry.archiveBase);
    }
    throw std::runtime_error(std::string("no audio track in ") + file);
}

TemplatePack audioPack() {
    auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto origin = TemplatePackOrigin{.session = "test"};
    pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(
        CPRProjectBuilder::kMonoTrackTemplate, audioTrackOf("NutstoneOrg-PS.Git-Testing__test.cpr"), origin));
    pack.templates.push_back(CPRProjectBuilder::clipTemplateEntry(
        CPRProjectBuilder::kClipDeclarationTemplate,
        clipBlockOf("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", true), origin));
    pack.templates.push_back(CPRProjectBuilder::clipTemplateEntry(
        CPRProjectBuilder::kClipForm2Template, clipBlockOf("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", false),
        origin));
    // The pack as a file holds: the entries survive the round trip.
    return TemplatePackCodec::decode(TemplatePackCodec::encode(pack), "audio pack");
}

CPRClipSpec clip(const char* file, double start, double seconds, double offset) {
    CPRClipSpec spec;
    spec.mediaPath = SharedFixtures::corpusFile("wav", file).string();
    spec.startSeconds = start;
    spec.durationSeconds = seconds;
    spec.sourceInSeconds = offset;
    return spec;
}

TEST(CPRAudioTrackBuild, AMonoTrackWithClipsAndFadesReadsBackThroughReaderAndImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-audio-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Audio.cpr";
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    CPRAudioTrackSpec track;
    track.name = "Guitar DI";
    track.format = "mono";
    track.pan = -20.0;
    track.clips = {clip("wavinfo__umid.wav", 0.5, 0.4, 0.2), clip("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 1.5, 1.0, 0.5),
                   clip("wavinfo__umid.wav", 4.0, 0.25, 0.0)};
    track.clips[0].attributes = CPRClipAttrs{.fadeInLength = 0.01, .fadeOutLength = 0.05, .fadeOutCurve = "equal_power"};
    track.clips[1].gainDb = -6.0;
    track.clips[1].documentClipName = "Amp take";
    session.audioTracks.push_back(track);
    session.folders.push_back({.name = "Empty folder"});
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    EXPECT_EQ(CPRProjectBuilder::neededTemplates(session),
              (std::vector<std::string>{"_ONE_BASE", "_TRACK_MONO", "_CLIP_DECL", "_CLIP_FORM2"}));
    const auto built = CPRProjectBuilder::buildSessionWithReport(audioPack(), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(built.report.warnings.empty());

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    const auto found = std::find_if(model.tracks.begin(), model.tracks.end(),
                                    [](const CPRTrackModel& t) { return t.name == "Guitar DI"; });
    ASSERT_NE(found, model.tracks.end());
    ASSERT_EQ(found->audioEvents.size(), 3u);
    EXPECT_EQ(found->channelFormat, "mono") << "a track has its brick's channel format";
    EXPECT_TRUE(std::any_of(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) {
        return t.name == "Empty folder" && t.kind == "Folder";
    }));
    EXPECT_EQ(found->audioEvents[1].name, "Amp take");
    EXPECT_NEAR(found->audioEvents[1].gainDB, -6.0, 1e-4);
    ASSERT_TRUE(found->audioEvents[0].fadeOut);
    EXPECT_EQ(found->audioEvents[0].fadeOut->shape, "equal_power");
    // The pool lists both files once.
    std::set<std::string> pooled;
    for (const auto& entry : model.audioPool) pooled.insert(entry.path);
    EXPECT_EQ(pooled.size(), 2u);

    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    const auto guitar = std::find_if(imported.tracks.begin(), imported.tracks.end(),
                                     [](const auto& t) { return t.name == "Guitar DI"; });
    ASSERT_NE(guitar, imported.tracks.end());
    EXPECT_EQ(imported.tracks.size(), 1u);  // the empty folder holds no track
    const auto& clips = guitar->clips;
    ASSERT_EQ(clips.size(), 3u);
    const double rate = imported.sampleRate;
    for (std::size_t k = 0; k < clips.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(static_cast<double>(clips[k].start), track.clips[k].startSeconds * rate, 1.0);
        EXPECT_NEAR(static_cast<double>(clips[k].end - clips[k].start), track.clips[k].durationSeconds * rate, 1.0);
    }
    fs::remove_all(folder);
}

// The attribute records (colour, pitch, volume curve) and the fade objects stand between
// a clip's member and the trailer holding its name, gain and lane. Each attribute set on
// the named, attenuated clip reads back beside that name and gain (a colour made the
// reader take the name's place inside the records: no name, 0 dB), and the clip after
// it keeps its own.
TEST(CPRAudioTrackBuild, ClipAttributesLeaveTheClipsNameGainAndLane) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* what;
        CPRClipAttrs attributes;
    };
    const Case kCases[] = {
        {"colour", {.colorIndex = 3}},
        {"pitch", {.pitchSemitones = 2}},
        {"colour and pitch", {.pitchSemitones = -1, .pitchCents = 25, .colorIndex = 7}},
        {"colour and a fade-in", {.fadeInLength = 0.02, .colorIndex = 1}},
        {"both fades", {.fadeInLength = 0.02, .fadeOutLength = 0.1}},
        {"a fade-out", {.fadeOutLength = 0.1, .fadeOutCurve = "equal_power"}},
        {"colour and a volume curve", {.volumeEnvelope = std::vector<CPRAutomationPoint>{{0.0, -3.0}, {0.5, 0.0}},
                                       .colorIndex = 2}},
        {"mute and colour", {.muted = true, .colorIndex = 4}},
    };
    const auto pack = audioPack();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        CPRSessionSpec session;
        session.sampleRate = 44100.0;
        CPRAudioTrackSpec track{.name = "Guitar DI", .format = "mono"};
        track.clips = {clip("wavinfo__umid.wav", 0.5, 0.4, 0.2), clip("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 1.5, 1.0, 0.5),
                       clip("wavinfo__umid.wav", 4.0, 0.25, 0.0)};
        track.clips[1].gainDb = -6.0;
        track.clips[1].documentClipName = "Amp take";
        track.clips[1].attributes = c.attributes;
        track.clips[2].gainDb = 3.0;
        track.clips[2].documentClipName = "Last";
        session.audioTracks.push_back(track);
        const auto output = fs::temp_directory_path() / ("vantrel-cpr-attrs-" + std::to_string(::getpid()) + ".cpr");
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        const auto found = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const CPRTrackModel& t) { return t.name == "Guitar DI"; });
        ASSERT_NE(found, model.tracks.end());
        ASSERT_EQ(found->audioEvents.size(), 3u);
        const auto& event = found->audioEvents[1];
        EXPECT_EQ(event.name, "Amp take");
        EXPECT_NEAR(event.gainDB, -6.0, 1e-4);
        EXPECT_EQ(event.laneIndex, 0);
        EXPECT_EQ(event.colorIndex, c.attributes.colorIndex);
        EXPECT_EQ(event.muted, c.attributes.muted);
        EXPECT_EQ(event.pitchSemitones, c.attributes.pitchSemitones);
        EXPECT_EQ(event.pitchCents, c.attributes.pitchCents);
        EXPECT_EQ(event.fadeIn.has_value(), c.attributes.fadeInLength > 0.0);
        EXPECT_EQ(event.fadeOut.has_value(), c.attributes.fadeOutLength > 0.0);
        EXPECT_EQ(event.volumeCurve.empty(), !c.attributes.volumeEnvelope);
        EXPECT_EQ(found->audioEvents[2].name, "Last");
        EXPECT_NEAR(found->audioEvents[2].gainDB, 3.0, 1e-4);
    }
}

// Folder tracks grow both layouts' entry and identifier arrays; the key "TrackListEntry"
// in front of the entry count stays intact (the count was written 8 bytes early, into
// the key, once the identifiers in front of it had grown).
TEST(CPRAudioTrackBuild, FolderTracksLeaveTheLayoutKeysIntact) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto base = CPRProjectBuilder::baseProject(pack);
    CPRSessionSpec session;
    session.folders.push_back({.name = "Drums"});
    session.folders.push_back({.name = "Keys"});
    const auto built = CPRProjectBuilder::buildSession(pack, "/tmp/Folders.cpr", session);
    for (const char* root : {"WindowLayouts", "ProjectLayouts"}) {
        SCOPED_TRACE(root);
        const auto count = [&](const std::vector<std::byte>& bytes, const char* key) {
            const auto [start, end] = CPRTrackTree::topLevelChunkRange(bytes, root);
            return readUInt32BE(bytes, CPRTrackTree::keyedArrayHead(bytes, start, end, key) + 4);
        };
        EXPECT_EQ(count(built, "TrackListEntry"), count(base, "TrackListEntry") + 2);
        EXPECT_EQ(count(built, "UID"), count(base, "UID") + 2);
    }
}

// A track is written from the brick of its channel format: a stereo track from the mono
// brick would be a mono track in the project (the brick's channel format array, speaker
// code 0, is what Cubase and our reader read), so the build names the stereo brick it
// lacks instead of writing the wrong format.
TEST(CPRAudioTrackBuild, EachChannelFormatNeedsItsOwnTrackBrick) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* format;
        std::vector<std::string> needed;
        std::vector<std::string> unwritable;
    };
    const Case cases[] = {
        {"mono", {"_ONE_BASE", "_TRACK_MONO"}, {}},
        {"stereo", {"_ONE_BASE", "_TRACK_STEREO"}, {}},
        {"5.1", {"_ONE_BASE"}, {"1 audio track(s) other than mono or stereo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        CPRSessionSpec session;
        session.audioTracks.push_back({.name = "Track", .format = c.format});
        EXPECT_EQ(CPRProjectBuilder::neededTemplates(session), c.needed);
        EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), c.unwritable);
    }
    CPRSessionSpec stereo;
    stereo.audioTracks.push_back({.name = "Track", .format = "stereo"});
    try {
        (void)CPRProjectBuilder::buildSession(audioPack(), "/tmp/Stereo.cpr", stereo);
        ADD_FAILURE() << "a stereo track was written from the mono brick";
    } catch (const CPRError& error) {
        EXPECT_THAT(std::string(error.what()), ::testing::HasSubstr("template '_TRACK_STEREO' is not in the"));
    }
}

TEST(CPRAudioTrackBuild, WhatOneStereoBrickCannotCarryIsNamedBeforeTheBuild) {
    CPRSessionSpec session;
    CPRAudioTrackSpec mono;
    mono.name = "Surround";
    mono.format = "5.1";
    CPRAudioTrackSpec versions;
    versions.name = "Takes";
    versions.versions.push_back({.name = "v1", .isActive = true});
    session.audioTracks = {mono, versions};
    session.folders.push_back({.name = "Drums"});
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session),
              (std::vector<std::string>{"1 audio track(s) other than mono or stereo"}));
}

// Several (mono) tracks from the one brick, with folders placed between them by their
// order keys (a folder without one leads the list): the project validates, lists the
// tracks and folders in that order, and every track reads back with its own clips
// through the reader and the import.
TEST(CPRAudioTrackBuild, SeveralTracksFromOneBrickWithFoldersBetweenThemReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-tracks-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Tracks.cpr";
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    const char* umid = "wavinfo__umid.wav";
    const char* zoom = "lordB8r-reaper__Zoom (monitor) - 003-01.wav";
    for (const char* name : {"Kick", "Snare", "Overheads"}) {
        CPRAudioTrackSpec track;
        track.name = name;
        track.format = "mono";  // the brick's format
        session.audioTracks.push_back(track);
    }
    session.audioTracks[0].clips = {clip(umid, 0.0, 0.5, 0.0), clip(zoom, 1.0, 0.5, 0.5)};
    session.audioTracks[1].clips = {clip(zoom, 0.25, 1.0, 0.5)};
    session.audioTracks[1].clips[0].attributes = CPRClipAttrs{.fadeInLength = 0.1, .fadeOutLength = 0.2};
    session.audioTracks[2].clips = {clip(umid, 3.0, 0.1, 0.2), clip(umid, 3.5, 0.1, 0.4), clip(zoom, 4.0, 0.3, 0.0)};
    session.folders = {{.name = "Drums", .orderKey = 1.0 + 1.0 / 4096}, {.name = "Leading"},
                       {.name = "Top", .orderKey = 1.0 / 4096}, {.name = "Tail", .orderKey = 3.0 + 2.0 / 4096},
                       {.name = "Between", .orderKey = 1.0 + 2.0 / 4096}};
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    const auto built = CPRProjectBuilder::buildSessionWithReport(audioPack(), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(built.report.warnings.empty());

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    const std::vector<std::string> written{"Leading", "Top", "Kick", "Drums", "Between", "Snare", "Overheads", "Tail"};
    std::vector<std::string> order;  // the base's own tracks left out
    for (const auto& track : model.tracks)
        if (std::find(written.begin(), written.end(), track.name) != written.end()) order.push_back(track.name);
    EXPECT_EQ(order, written);
    std::set<std::string> pooled;
    for (const auto& entry : model.audioPool) pooled.insert(entry.path);
    EXPECT_EQ(pooled.size(), 2u);

    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    ASSERT_EQ(imported.tracks.size(), session.audioTracks.size());
    const double rate = imported.sampleRate;
    for (std::size_t t = 0; t < session.audioTracks.size(); ++t) {
        const auto& spec = session.audioTracks[t];
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(imported.tracks[t].name, spec.name);
        const auto& clips = imported.tracks[t].clips;
        ASSERT_EQ(clips.size(), spec.clips.size());
        for (std::size_t k = 0; k < clips.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(static_cast<double>(clips[k].start), spec.clips[k].startSeconds * rate, 1.0);
            EXPECT_NEAR(static_cast<double>(clips[k].end - clips[k].start), spec.clips[k].durationSeconds * rate, 1.0);
        }
    }
    fs::remove_all(folder);
}

// Two crossfaded clips of a session: the later one is nested in the earlier one's event,
// and the import finds one crossfade as long as their overlap, in both clips.
TEST(CPRAudioTrackBuild, ACrossfadeOfTheSessionIsImportedAsACrossfade) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-crossfade-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Crossfade.cpr";
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    CPRAudioTrackSpec track;
    track.name = "Comp";
    track.format = "mono";  // the brick's format
    track.clips = {clip("wavinfo__umid.wav", 1.0, 0.5, 0.0), clip("wavinfo__umid.wav", 1.3, 0.5, 0.4)};
    track.clips[1].attributes = CPRClipAttrs{.crossfadeCurve = "equal_power"};
    session.audioTracks.push_back(track);
    const auto built = CPRProjectBuilder::buildSessionWithReport(audioPack(), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(built.report.warnings, std::vector<std::string>{});
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    ASSERT_EQ(imported.tracks.size(), 1u);
    const auto& clips = imported.tracks[0].clips;
    ASSERT_EQ(clips.size(), 2u);
    const double rate = imported.sampleRate;
    EXPECT_NEAR(static_cast<double>(clips[1].start), 1.3 * rate, 1.0);
    for (const auto& clip : clips) {
        const auto crossfade = std::find_if(clip.fades.begin(), clip.fades.end(),
                                            [](const QRBFade& fade) { return fade.direction == "crossfade"; });
        ASSERT_NE(crossfade, clip.fades.end());
        EXPECT_NEAR(static_cast<double>(crossfade->duration), 0.2 * rate, 1.0);
        EXPECT_NEAR(static_cast<double>(crossfade->start), 1.3 * rate, 1.0);
    }
    fs::remove_all(folder);
}

}  // namespace

