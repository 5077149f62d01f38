// An audio track of a session built on the empty Cubase 13 base, with the pack's mono
// track brick (cut from another Cubase 13 project, whose one audio track is mono) and clip blocks (cut from Cubase 11
// and 12 projects: no Cubase 13 project at hand holds a clip) put into the pack as the
// harvest would: the written project validates and reads back through our reader and
// the import with the track, its clips and fades.
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Folders/CPRFolderTracks.h"
#include "VantrelSteinbergTarget/MIDI/CPRInstrumentRack.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiBrick.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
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

// The track bricks as the harvest cuts them from test.cpr's one audio track (mono,
// without events): its insert plug-ins taken out, and for the stereo brick its channel
// made stereo.
CPRAudioTracks::CPRTrackBrickTemplate test13TrackBrick(bool stereo) {
    const auto project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto& mono = *std::find_if(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) {
        return t.kind == "Audio" && t.channelFormat == "mono";
    });
    const auto rewritten =
        CPRTrackChannels::rewriteTrackChannel(project, mono.headerStart, mono.objectEnd, {.toStereo = stereo});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(rewritten.project));
    for (const auto& child : parsed.arrangementChildren)
        if (child.childStart == mono.headerStart)
            return CPRAudioTracks::harvestAudioTrackBrick(rewritten.project, child.childStart, child.payloadEnd,
                                                          parsed.geometry.archiveBase);
    throw std::runtime_error("the rewritten track is gone");
}

TemplatePack audioPack() {
    auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto origin = TemplatePackOrigin{.session = "test"};
    pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(
        CPRProjectBuilder::kMonoTrackTemplate, test13TrackBrick(false), origin));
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
    EXPECT_EQ(found->audioEvents[0].fadeOut->shape, CPRFadeShape::equalPower);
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

// The structural check finds a written project's objects by the walk's fast paths; the check
// by the plain walk, which probes every byte, must find the same. A project written with a
// track of clips, a folder and the pool, damaged at seeded places by the words a fault leaves
// (an object's size a few bytes off, its class word naming an earlier or a later position, a
// marker, zeros, any word, anywhere in the bytes or at an object's header): each damaged
// project gets the same findings, at the same bytes, from both, and one that still parses
// the same objects. (Most damage is found by no rule: a word whose object no longer fits is
// data, and data is anything.)
TEST(CPRAudioTrackBuild, DamageToAWrittenProjectIsFoundAlikeByTheWalkAndThePlainWalk) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-damage-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Damaged.cpr";
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    CPRAudioTrackSpec track;
    track.name = "Guitar DI";
    track.format = "mono";
    track.clips = {clip("wavinfo__umid.wav", 0.5, 0.4, 0.2), clip("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 1.5, 1.0, 0.5),
                   clip("wavinfo__umid.wav", 4.0, 0.25, 0.0)};
    track.clips[0].attributes = CPRClipAttrs{.fadeInLength = 0.01, .fadeOutLength = 0.05};
    session.audioTracks.push_back(track);
    session.folders.push_back({.name = "Empty folder"});
    const auto written = CPRProjectBuilder::buildSessionWithReport(audioPack(), output, session).bytes;
    fs::remove_all(folder);
    ASSERT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{});
    ASSERT_EQ(CPRStructuralValidator::validateProjectPlain(written, output), std::vector<CPRValidationIssue>{});

    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written));
    const auto objects = CPRObjectIndex::index(parsed).objects;
    ASSERT_GT(objects.size(), 100u);
    const auto size = static_cast<std::int64_t>(written.size());
    std::mt19937 random(19);
    const auto below = [&](std::int64_t count) { return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(count)); };
    struct Damage {
        const char* name;
        std::function<std::pair<std::int64_t, std::uint32_t>()> make;  // where, and the word put there
    };
    const Damage damages[] = {
        {"a size a few bytes off",
         [&] {
             const auto& object = objects[static_cast<std::size_t>(below(static_cast<std::int64_t>(objects.size())))];
             const auto delta = static_cast<std::uint32_t>(below(7)) - 3u;
             return std::make_pair(object.sizeField, readUInt32BE(written, object.sizeField) + delta);
         }},
        {"a class word naming another position",
         [&] {
             const auto& object = objects[static_cast<std::size_t>(below(static_cast<std::int64_t>(objects.size())))];
             const auto target = below(size) - parsed.geometry.archiveBase;
             return std::make_pair(object.header, 0x8000'0000u | static_cast<std::uint32_t>(std::max<std::int64_t>(target, 0)));
         }},
        {"a class word anywhere",
         [&] { return std::make_pair(below(size - 4), 0x8000'0000u | static_cast<std::uint32_t>(below(size))); }},
        {"a marker anywhere", [&] { return std::make_pair(below(size - 4), 0xFFFF'FFFFu); }},
        {"zeros anywhere", [&] { return std::make_pair(below(size - 4), 0u); }},
        {"any word anywhere", [&] { return std::make_pair(below(size - 4), static_cast<std::uint32_t>(random())); }},
    };
    int found = 0;
    int parsing = 0;
    for (int round = 0; round < 100; ++round) {
        for (const auto& damage : damages) {
            const auto [at, word] = damage.make();
            SCOPED_TRACE(std::string(damage.name) + " at byte " + std::to_string(at) + ": " + std::to_string(word));
            auto damaged = written;
            writeUInt32BE(damaged, at, word);
            const auto issues = CPRStructuralValidator::validateProject(damaged, output);
            ASSERT_EQ(issues, CPRStructuralValidator::validateProjectPlain(damaged, output));
            found += !issues.empty();
            try {
                const auto reparsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(damaged));
                const auto placed = CPRFalseHeaders::placedObjects(reparsed);
                const CPRObjectIndex::Surroundings around{.origin = reparsed.geometry.archiveBase, .placed = placed};
                ASSERT_EQ(CPRObjectIndex::compactIndex(reparsed),
                          CPRObjectIndex::compacted(CPRObjectIndex::indexPlain(reparsed.data, around)));
                ++parsing;
            } catch (const CPRError&) {
                // Named by both checks alike, above.
            }
        }
    }
    EXPECT_GT(found, 30);
    EXPECT_GT(parsing, 300);
}

// The markers go into the project before the tracks, the folder and the pool's entries,
// which all land in front of the marker track: the events' class references and a
// musical lane's references to the tempo and signature tracks must follow them there.
// Each lane reads back with its markers beside the track's clips and the pool's files.
TEST(CPRAudioTrackBuild, MarkersWrittenBeforeTheTracksAndThePoolReadBackBesideThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-markers-" + std::to_string(::getpid())) / "Markers.cpr";
    const auto pack = audioPack();
    struct Case {
        const char* name;
        CPRMarkerLaneSpec lane;
        std::vector<CPRMarkerModel> expected;
    };
    const Case cases[] = {
        {"a linear lane with a range, a comment and a colour",
         {.name = "Song parts", .linearTimebase = true,
          .markers = {{.name = "Solo", .positionSeconds = 3.0, .endSeconds = 4.5},
                      {.name = "Intro", .comment = "count in", .positionSeconds = 0.25, .colorIndex = 2}}},
         {{.position = 0.25, .name = "Intro", .comment = "count in", .colourIndex = 2},
          {.position = 3.0, .end = 4.5, .name = "Solo"}}},
        {"a musical lane (480 ticks a quarter at 120 bpm)",
         {.name = "Bars", .linearTimebase = false,
          .markers = {{.name = "Chorus", .positionSeconds = 2.0, .endSeconds = 3.0}, {.name = "Bar 2", .positionTicks = 960.0}}},
         {{.position = 960.0, .name = "Bar 2"}, {.position = 1920.0, .end = 2880.0, .name = "Chorus"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        session.sampleRate = 44100.0;
        session.tempoBpm = 120.0;
        CPRAudioTrackSpec track{.name = "Guitar DI", .format = "mono"};
        track.clips = {clip("wavinfo__umid.wav", 0.5, 0.4, 0.2), clip("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 1.5, 1.0, 0.5)};
        session.audioTracks.push_back(track);
        session.folders.push_back({.name = "Empty folder"});
        const auto poolOnly = SharedFixtures::corpusFile("wav", "lordB8r-reaper__Vox - 001-01.wav").string();
        session.poolOnlyAudio.push_back({.filePath = poolOnly, .name = "Spare take",
                                         .wavMeta = CPRMediaFacts::readWavMeta(poolOnly)});
        session.markerLanes = {c.lane};
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
        ASSERT_EQ(model.markerLanes.size(), 1u);
        EXPECT_EQ(model.markerLanes[0].name, c.lane.name);
        EXPECT_EQ(model.markerLanes[0].isLinear, c.lane.linearTimebase);
        ASSERT_EQ(model.markerLanes[0].markers.size(), c.expected.size());
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            SCOPED_TRACE(k);
            const auto& marker = model.markerLanes[0].markers[k];
            EXPECT_EQ(marker.name, c.expected[k].name);
            EXPECT_NEAR(marker.position, c.expected[k].position, 1e-6);
            ASSERT_EQ(marker.end.has_value(), c.expected[k].end.has_value());
            if (marker.end) {
                EXPECT_NEAR(*marker.end, *c.expected[k].end, 1e-6);
            }
            EXPECT_EQ(marker.comment, c.expected[k].comment);
            EXPECT_EQ(marker.colourIndex, c.expected[k].colourIndex);
        }
        const auto guitar = std::find_if(model.tracks.begin(), model.tracks.end(),
                                         [](const CPRTrackModel& t) { return t.name == "Guitar DI"; });
        ASSERT_NE(guitar, model.tracks.end());
        EXPECT_EQ(guitar->audioEvents.size(), 2u);
        std::set<std::string> pooled;
        for (const auto& entry : model.audioPool) pooled.insert(entry.path);
        EXPECT_EQ(pooled.size(), 3u) << "the clips' two files and the file no clip plays";
    }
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
        {"5.1", {"_ONE_BASE", "_TRACK_5.1"}, {}},
        {"7.0.2", {"_ONE_BASE", "_TRACK_7.0.2"}, {}},
        {"6.0", {"_ONE_BASE"}, {"1 audio track(s) of a channel format an audio track cannot carry"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        CPRSessionSpec session;
        session.audioTracks.push_back({.name = "Track", .format = c.format});
        EXPECT_EQ(CPRProjectBuilder::neededTemplates(session), c.needed);
        EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), c.unwritable);
    }
    // Neither a stereo nor a 5.1 track is written from the mono brick: the build names the
    // brick the pack lacks and writes nothing.
    const auto pack = audioPack();
    for (const auto* format : {"stereo", "5.1"}) {
        SCOPED_TRACE(format);
        CPRSessionSpec session;
        session.audioTracks.push_back({.name = "Track", .format = format});
        const auto output = fs::temp_directory_path() / ("vantrel-cpr-format-" + std::to_string(::getpid()) + ".cpr");
        try {
            CPRProjectBuilder::writeSession(pack, output, session);
            ADD_FAILURE() << "a " << format << " track was written from the mono brick";
        } catch (const CPRError& error) {
            EXPECT_THAT(std::string(error.what()),
                        ::testing::HasSubstr("template '" + std::string(*CPRProjectBuilder::audioTrackTemplateFor(format)) +
                                             "' is not in the"));
        }
        EXPECT_FALSE(fs::exists(output));
    }
}

// A stereo track from the derived stereo brick beside a mono track from the mono brick:
// the stereo track reads back stereo with its stereo panner's two positions, the mono
// one mono with its panner as the brick has it, both with their clips, and neither
// carries the insert plug-ins of the project the bricks were cut from.
TEST(CPRAudioTrackBuild, AStereoTrackFromTheDerivedBrickReadsBackStereoBesideAMonoTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-stereo-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto output = folder / "Stereo.cpr";
    auto pack = audioPack();
    pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(
        CPRProjectBuilder::kStereoTrackTemplate, test13TrackBrick(true), TemplatePackOrigin{.session = "test"}));
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    CPRAudioTrackSpec room{.name = "Room", .format = "stereo"};
    room.pan = -40.0;
    room.panRight = 100.0;
    room.clips = {clip("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 0.5, 1.0, 0.25),
                  clip("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 2.0, 0.5, 1.0)};
    CPRAudioTrackSpec vox{.name = "Vox", .format = "mono"};
    vox.clips = {clip("wavinfo__umid.wav", 1.0, 0.25, 0.0)};
    session.audioTracks = {room, vox};
    EXPECT_EQ(CPRProjectBuilder::neededTemplates(session),
              (std::vector<std::string>{"_ONE_BASE", "_TRACK_MONO", "_TRACK_STEREO", "_CLIP_DECL", "_CLIP_FORM2"}));
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(built.report.warnings.empty());

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    struct Expected {
        const char* name;
        const char* format;
        std::int64_t pannerType;
        double left;   // the panner state's first position, 0...1
        double right;  // its second
        std::size_t clips;
    };
    for (const auto& [name, format, pannerType, left, right, clips] :
         {Expected{"Room", "stereo", 1, 0.3, 1.0, 2}, Expected{"Vox", "mono", 4, 0.5, 0.5, 1}}) {
        SCOPED_TRACE(name);
        const auto track = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [&, &name = name](const CPRTrackModel& t) { return t.name == name; });
        ASSERT_NE(track, model.tracks.end());
        EXPECT_EQ(track->channelFormat, format);
        EXPECT_EQ(track->pannerType, pannerType);
        ASSERT_TRUE(track->pannerX && track->pannerY);
        EXPECT_NEAR(*track->pannerX, left, 1e-6);
        EXPECT_NEAR(*track->pannerY, right, 1e-6);
        EXPECT_EQ(track->audioEvents.size(), clips);
    }
    const std::string text(reinterpret_cast<const char*>(built.bytes.data()), built.bytes.size());
    EXPECT_EQ(text.find("Focusrite Red 3 Compressor"), std::string::npos);
    EXPECT_EQ(text.find("LX480 Essentials"), std::string::npos);

    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    ASSERT_EQ(imported.tracks.size(), 2u);
    EXPECT_EQ(imported.tracks[0].name, "Room");
    EXPECT_EQ(imported.tracks[0].format, "stereo");
    EXPECT_EQ(imported.tracks[1].format, "mono");
    const double rate = imported.sampleRate;
    ASSERT_EQ(imported.tracks[0].clips.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto& back = imported.tracks[0].clips[k];
        EXPECT_NEAR(static_cast<double>(back.start), room.clips[k].startSeconds * rate, 1.0);
        EXPECT_NEAR(static_cast<double>(back.end - back.start), room.clips[k].durationSeconds * rate, 1.0);
        EXPECT_NEAR(static_cast<double>(back.sourceIn), room.clips[k].sourceInSeconds * rate, 1.0);
    }
    fs::remove_all(folder);
}

// A plain PCM wave file of `channels` channels (16-bit, silent) of `frames` frames.
void writeSilentWave(const fs::path& file, int channels, int rate, int frames) {
    std::vector<std::byte> bytes;
    const auto text = [&](const char* t) {
        for (; *t; ++t) bytes.push_back(static_cast<std::byte>(*t));
    };
    const auto le = [&](std::uint32_t v, int n) {
        for (int k = 0; k < n; ++k) bytes.push_back(static_cast<std::byte>((v >> (8 * k)) & 0xFF));
    };
    const auto data = static_cast<std::uint32_t>(frames * channels * 2);
    text("RIFF"), le(36 + data, 4), text("WAVEfmt "), le(16, 4), le(1, 2), le(static_cast<std::uint32_t>(channels), 2);
    le(static_cast<std::uint32_t>(rate), 4), le(static_cast<std::uint32_t>(rate * channels * 2), 4);
    le(static_cast<std::uint32_t>(channels * 2), 2), le(16, 2), text("data"), le(data, 4);
    bytes.resize(bytes.size() + data);
    PlatformFileIO::writeDurably(std::span<const std::byte>(bytes), file);
}

// A surround track from the brick test support widens from the mono one (no project at
// hand holds a surround audio track): its clips on files of its width, with offsets
// into them and fades, validate and read back through our reader and the import in the
// track's channel format, beside a mono track from the mono brick.
TEST(CPRAudioTrackBuild, ASurroundTrackWithClipsOfItsWidthReadsBackInItsFormat) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-surround-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeSilentWave(folder / "Eight.wav", 8, 48000, 24000);
    const auto monoProject = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto pack = CPRSyntheticBricks::withSurroundTrackBricks(audioPack(), monoProject, {"5.1", "7.1"});
    struct Case {
        const char* format;
        std::string file;
        std::size_t channels;
    };
    const Case cases[] = {
        {"5.1", SharedFixtures::corpusFile("wav", "wavinfo__wavinfo Test Project - Audio - 5.1.wav").string(), 6},
        {"7.1", (folder / "Eight.wav").string(), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto output = folder / (std::string(c.format) + ".npr");
        CPRSessionSpec session;
        session.sampleRate = 48000.0;
        CPRAudioTrackSpec surround{.name = "Ambience", .format = c.format};
        surround.clips = {clip("wavinfo__umid.wav", 0.0, 0.1, 0.0), clip("wavinfo__umid.wav", 1.0, 0.2, 0.1)};
        for (auto& spec : surround.clips) spec.mediaPath = c.file;
        surround.clips[0].attributes = CPRClipAttrs{.fadeInLength = 0.02, .fadeOutLength = 0.03, .fadeOutCurve = "equal_power"};
        CPRAudioTrackSpec vox{.name = "Vox", .format = "mono"};
        vox.clips = {clip("wavinfo__umid.wav", 0.5, 0.25, 0.0)};
        session.audioTracks = {surround, vox};
        EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
        EXPECT_EQ(CPRProjectBuilder::neededTemplates(session),
                  (std::vector<std::string>{"_ONE_BASE", "_TRACK_MONO", "_TRACK_" + std::string(c.format), "_CLIP_DECL",
                                            "_CLIP_FORM2"}));
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        EXPECT_TRUE(built.report.warnings.empty()) << ::testing::PrintToString(built.report.warnings);

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        const auto track = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const CPRTrackModel& t) { return t.name == "Ambience"; });
        ASSERT_NE(track, model.tracks.end());
        EXPECT_EQ(track->channelFormat, c.format);
        ASSERT_EQ(track->audioEvents.size(), 2u);
        ASSERT_TRUE(track->audioEvents[0].fadeOut);
        EXPECT_EQ(track->audioEvents[0].fadeOut->shape, CPRFadeShape::equalPower);

        PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
        const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
        ASSERT_EQ(imported.tracks.size(), 2u);
        EXPECT_EQ(imported.tracks[0].name, "Ambience");
        EXPECT_EQ(imported.tracks[0].format, c.format);
        EXPECT_EQ(imported.tracks[1].format, "mono");
        const double rate = imported.sampleRate;
        const auto& clips = imported.tracks[0].clips;
        ASSERT_EQ(clips.size(), 2u);
        for (std::size_t k = 0; k < clips.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(static_cast<double>(clips[k].start), surround.clips[k].startSeconds * rate, 1.0);
            EXPECT_NEAR(static_cast<double>(clips[k].end - clips[k].start), surround.clips[k].durationSeconds * rate, 1.0);
            EXPECT_NEAR(static_cast<double>(clips[k].sourceIn), surround.clips[k].sourceInSeconds * rate, 1.0);
        }
        std::map<std::string, std::int64_t> fades;
        for (const auto& fade : clips[0].fades) fades[fade.direction] = fade.duration;
        EXPECT_NEAR(static_cast<double>(fades["fade_in"]), 0.02 * rate, 1.0);
        EXPECT_NEAR(static_cast<double>(fades["fade_out"]), 0.03 * rate, 1.0);
        // The clip's media record holds the file's channels.
        for (const auto& event : track->audioEvents) {
            ASSERT_TRUE(event.audioFile);
            EXPECT_EQ(event.audioFile->descriptorWord12, static_cast<std::int64_t>(c.channels));
        }
    }
    fs::remove_all(folder);
}

// Every track written from a brick owns its bus and its channel strip's plug-in
// instance: fourteen tracks from two bricks (the same template identities in each) get
// bus identities and EQ instance numbers of their own, none the base already uses; past
// the single digits the numbers grow a digit, as Cubase counts on ("...-10").
TEST(CPRAudioTrackBuild, EachWrittenTrackOwnsItsBusAndPluginInstances) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = audioPack();
    pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(
        CPRProjectBuilder::kStereoTrackTemplate, test13TrackBrick(true), TemplatePackOrigin{.session = "test"}));
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    for (int k = 0; k < 14; ++k)
        session.audioTracks.push_back({.name = "Track " + std::to_string(k + 1), .format = k % 3 == 1 ? "stereo" : "mono"});
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, "/tmp/Identities.cpr", session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(built.report.notes.empty());

    const auto base = CPREmptyProject::emptyCubase13Base();
    std::set<std::int64_t> buses;
    for (const auto& attribute : CPRChannelIdentities::integerAttributes(base, "Bus UID")) buses.insert(attribute.value);
    auto instances = CPRChannelIdentities::pluginInstanceIds(base);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::size_t tracks = 0;
    bool wide = false;
    for (const auto& track : model.tracks) {
        if (track.kind != "Audio") continue;
        SCOPED_TRACE(track.name);
        ++tracks;
        const auto own = std::span<const std::byte>(built.bytes).subspan(
            static_cast<std::size_t>(track.headerStart), static_cast<std::size_t>(track.objectEnd - track.headerStart));
        const auto busIDs = CPRChannelIdentities::integerAttributes(own, "Bus UID");
        ASSERT_EQ(busIDs.size(), 1u);
        EXPECT_TRUE(buses.insert(busIDs.front().value).second) << "bus identity " << busIDs.front().value << " twice";
        const auto plugins = CPRChannelIdentities::pluginInstanceIds(own);
        ASSERT_FALSE(plugins.empty());
        for (const auto& [classId, numbers] : plugins)
            for (const auto number : numbers) {
                EXPECT_TRUE(instances[classId].insert(number).second) << classId << "-" << number << " twice";
                wide = wide || number >= 10;
            }
    }
    EXPECT_EQ(tracks, 14u);
    EXPECT_TRUE(wide) << "no instance number past the single digits";
}

TEST(CPRAudioTrackBuild, WhatOneStereoBrickCannotCarryIsNamedBeforeTheBuild) {
    CPRSessionSpec session;
    CPRAudioTrackSpec mono;
    mono.name = "Surround";
    mono.format = "6.0";
    CPRAudioTrackSpec versions;
    versions.name = "Takes";
    versions.versions.push_back({.name = "v1", .isActive = true});
    session.audioTracks = {mono, versions};
    session.folders.push_back({.name = "Drums"});
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session),
              (std::vector<std::string>{"1 audio track(s) of a channel format an audio track cannot carry"}));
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

namespace {

std::string orderText(const std::vector<CPRTrackPlace>& order) {
    std::string text;
    for (const auto& place : order) {
        if (!text.empty()) text += ' ';
        text += place.kind == CPRTrackPlace::Kind::audioTrack ? 'A' : place.kind == CPRTrackPlace::Kind::midiTrack ? 'M' : 'F';
        text += std::to_string(place.index);
    }
    return text;
}

CPRFolderChild heldAudio(std::int64_t index) { return {.kind = CPRFolderChild::Kind::audioTrack, .index = index}; }
CPRFolderChild heldMidi(std::int64_t index) { return {.kind = CPRFolderChild::Kind::midiTrack, .index = index}; }

}  // namespace

// The order the build writes the top level in, and the orders it refuses by the item that
// names no track or places one twice (a track written twice, or once inside a folder and
// once beside it, would be two tracks of one).
TEST(CPRTrackOrder, TopLevelOrderFollowsTheSessionAndRefusesWhatItCannotPlace) {
    using Kind = CPRTrackPlace::Kind;
    const auto session = [](std::size_t audio, std::size_t midi, std::vector<CPRFolderPlan> folders,
                            std::vector<CPRTrackPlace> order) {
        CPRSessionSpec s;
        for (std::size_t i = 0; i < audio; ++i) s.audioTracks.push_back({.name = "A" + std::to_string(i)});
        for (std::size_t i = 0; i < midi; ++i) s.midiTracks.push_back({.name = "M" + std::to_string(i)});
        s.folders = std::move(folders);
        s.trackOrder = std::move(order);
        return s;
    };
    struct Case {
        const char* what;
        CPRSessionSpec session;
        const char* order;  // or the error's text
    };
    const Case kCases[] = {
        {"default: folders without a key lead, MIDI tracks last", session(2, 2, {{.name = "F"}}, {}), "F0 A0 A1 M0 M1"},
        {"default: a keyed folder after the first floor(k) audio tracks",
         session(3, 1, {{.name = "F", .orderKey = 1.5}, {.name = "G", .orderKey = 9.0}}, {}), "A0 F0 A1 A2 F1 M0"},
        {"default: held tracks are written inside their folder",
         session(2, 2, {{.name = "F", .children = {heldAudio(1), heldMidi(0)}}}, {}), "F0 A0 M1"},
        {"the document's order, MIDI before audio",
         session(2, 1, {{.name = "F"}}, {{Kind::midiTrack, 0}, {Kind::audioTrack, 1}, {Kind::folder, 0}, {Kind::audioTrack, 0}}),
         "M0 A1 F0 A0"},
        {"what the order leaves out follows it", session(2, 2, {{.name = "F"}}, {{Kind::midiTrack, 1}}), "M1 F0 A0 A1 M0"},
        {"a held track is not left out", session(2, 0, {{.name = "F", .children = {heldAudio(0)}}}, {{Kind::folder, 0}}),
         "F0 A1"},
        {"an index beyond the list", session(1, 0, {}, {{Kind::audioTrack, 0}, {Kind::midiTrack, 0}}),
         "trackOrder[1]: names MIDI track 0 of 0"},
        {"a negative index", session(1, 0, {}, {{Kind::audioTrack, -1}}), "trackOrder[0]: names audio track -1 of 1"},
        {"a track listed twice", session(2, 0, {}, {{Kind::audioTrack, 1}, {Kind::audioTrack, 1}}),
         "trackOrder[1]: audio track 1 is placed twice"},
        {"a held track also listed", session(1, 0, {{.name = "F", .children = {heldAudio(0)}}}, {{Kind::audioTrack, 0}}),
         "trackOrder[0]: audio track 0 is placed twice"},
        {"a track in two folders",
         session(1, 0, {{.name = "F", .children = {heldAudio(0)}},
                        {.name = "G", .children = {{.kind = CPRFolderChild::Kind::folder,
                                                    .folder = {{.name = "H", .children = {heldAudio(0)}}}}}}},
                 {}),
         "folders[1].children[0].folder.children[0]: audio track 0 is placed twice"},
        {"a folder's child beyond the list", session(0, 1, {{.name = "F", .children = {heldMidi(3)}}}, {}),
         "folders[0].children[0]: names MIDI track 3 of 1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        try {
            EXPECT_EQ(orderText(CPRProjectBuilder::topLevelOrder(c.session)), c.order);
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.order));
        }
    }
}

// Tracks go into the project in the document's order, whatever their kind, and a folder
// holds the audio and MIDI tracks and folders placed in it (a clip on a held track
// included): the project validates, our reader lists every track in that order with each
// held one inside its folder's bytes, and the import rebuilds the folder tree.
TEST(CPRTrackOrder, TracksInTheDocumentsOrderAndFoldersHoldingTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = audioPack();
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestMidiTrack(CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project)),
        CPREmptyProject::kCubase13Project));
    using Kind = CPRTrackPlace::Kind;
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    session.audioTracks = {{.name = "Intro", .format = "mono"}, {.name = "Gtr", .format = "mono"},
                           {.name = "Kick", .format = "mono"}, {.name = "Outro", .format = "mono"}};
    session.audioTracks[1].clips = {clip("wavinfo__umid.wav", 0.5, 0.4, 0.2)};
    const CPRMidiEventModel note{0.0, 0, CPRMidiNote{40, 100, 480.0}};
    session.midiTracks = {{.name = "Lead"}, {.name = "Bass", .clips = {{.sourceID = "b", .name = "B", .length = 960, .events = {note}}}}};
    session.folders = {
        {.name = "Band",
         .children = {heldAudio(1), heldMidi(1),
                      {.kind = CPRFolderChild::Kind::folder, .folder = {{.name = "Drums", .children = {heldAudio(2)}}}}}},
        {.name = "Empty"}};
    session.trackOrder = {{Kind::midiTrack, 0}, {Kind::audioTrack, 0}, {Kind::folder, 0}, {Kind::audioTrack, 3}, {Kind::folder, 1}};
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-order-" + std::to_string(::getpid()) + ".cpr");
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
    std::vector<std::string> tracks;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> extents;
    for (const auto& track : model.tracks) {
        if (track.kind != "Folder" && track.kind != "Audio" && track.kind != "MIDI") continue;
        if (track.name == "Input/Output Channels") continue;  // the base's system outputs folder
        tracks.push_back(track.kind + " " + track.name);
        extents[track.name] = {track.objectStart, track.objectEnd};
    }
    EXPECT_EQ(tracks, (std::vector<std::string>{"MIDI Lead", "Audio Intro", "Folder Band", "Audio Gtr", "MIDI Bass",
                                                "Folder Drums", "Audio Kick", "Audio Outro", "Folder Empty"}));
    const auto inside = [&](const std::string& track, const std::string& folder) {
        return extents[folder].first < extents[track].first && extents[track].second <= extents[folder].second;
    };
    for (const char* held : {"Gtr", "Bass", "Drums", "Kick"}) EXPECT_TRUE(inside(held, "Band")) << held;
    EXPECT_TRUE(inside("Kick", "Drums"));
    for (const char* free : {"Lead", "Intro", "Outro"}) EXPECT_FALSE(inside(free, "Band")) << free;
    const auto gtr = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.name == "Gtr"; });
    ASSERT_NE(gtr, model.tracks.end());
    ASSERT_EQ(gtr->audioEvents.size(), 1u);
    EXPECT_NEAR(gtr->audioEvents[0].start, 0.5, 1e-6);  // seconds on a linear track

    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::string>> children;
    for (const auto& track : imported.tracks) {
        names.push_back(track.name);
        if (track.kind == QRBTrackKind::folder) children[track.name] = track.children;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Lead", "Intro", "Band", "Gtr", "Bass", "Drums", "Kick", "Outro"}));
    EXPECT_EQ(children["Band"], (std::vector<std::string>{"Gtr", "Bass", "Drums"}));
    EXPECT_EQ(children["Drums"], (std::vector<std::string>{"Kick"}));
    fs::remove(output);
}

// Folders holding audio tracks and such folders only go into the project with the audio
// tracks around them, a folder's head, content and tail one after another: the project
// validates, every track lies inside the folders that hold it, a held track keeps its
// clip, each folder keeps its flags and colour, and the import rebuilds the folder tree.
TEST(CPRTrackOrder, FoldersOfAudioTracksGoInWithTheTracksAroundThemAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    using Kind = CPRTrackPlace::Kind;
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    for (const char* name : {"Click", "Violin", "Viola", "Cello", "Bass", "Room"})
        session.audioTracks.push_back({.name = name, .format = "mono"});
    session.audioTracks[3].clips = {clip("wavinfo__umid.wav", 1.0, 0.4, 0.1)};
    const auto nested = [](CPRFolderPlan folder) {
        return CPRFolderChild{.kind = CPRFolderChild::Kind::folder, .folder = {std::move(folder)}};
    };
    session.folders = {
        {.name = "Strings",
         .isOpen = true,
         .colour = 5,
         .children = {heldAudio(1), heldAudio(2),
                      nested({.name = "Low", .solo = true, .children = {heldAudio(3), nested({.name = "Lowest", .muted = true,
                                                                                              .children = {heldAudio(4)}})}}),
                      nested({.name = "Spare"})}},
        {.name = "Empty"}};
    session.trackOrder = {{Kind::audioTrack, 0}, {Kind::folder, 0}, {Kind::folder, 1}, {Kind::audioTrack, 5}};
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-folders-" + std::to_string(::getpid()) + ".cpr");
    const auto built = CPRProjectBuilder::buildSessionWithReport(audioPack(), output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    std::vector<std::string> tracks;
    std::map<std::string, const CPRTrackModel*> byName;
    for (const auto& track : model.tracks) {
        if ((track.kind != "Folder" && track.kind != "Audio") || track.name == "Input/Output Channels") continue;
        tracks.push_back(track.kind + " " + track.name);
        byName[track.name] = &track;
    }
    EXPECT_EQ(tracks, (std::vector<std::string>{"Audio Click", "Folder Strings", "Audio Violin", "Audio Viola", "Folder Low",
                                                "Audio Cello", "Folder Lowest", "Audio Bass", "Folder Spare", "Folder Empty",
                                                "Audio Room"}));
    ASSERT_EQ(byName.size(), tracks.size());
    const auto inside = [&](const std::string& track, const std::string& folder) {
        return byName[folder]->objectStart < byName[track]->objectStart && byName[track]->objectEnd <= byName[folder]->objectEnd;
    };
    for (const char* held : {"Violin", "Viola", "Low", "Cello", "Lowest", "Bass", "Spare"}) EXPECT_TRUE(inside(held, "Strings")) << held;
    for (const char* held : {"Cello", "Lowest", "Bass"}) EXPECT_TRUE(inside(held, "Low")) << held;
    EXPECT_TRUE(inside("Bass", "Lowest"));
    for (const char* free : {"Click", "Empty", "Room"}) EXPECT_FALSE(inside(free, "Strings")) << free;
    EXPECT_EQ(byName["Strings"]->expdFlag, true);
    EXPECT_EQ(byName["Strings"]->colorIndex, 5);
    EXPECT_EQ(byName["Low"]->soloTagBit0, true);
    EXPECT_EQ(byName["Lowest"]->soloTagBit2, true);
    EXPECT_EQ(byName["Empty"]->expdFlag, false);
    ASSERT_EQ(byName["Cello"]->audioEvents.size(), 1u);
    EXPECT_NEAR(byName["Cello"]->audioEvents[0].start, 1.0, 1e-6);

    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    std::map<std::string, std::vector<std::string>> children;
    for (const auto& track : imported.tracks)
        if (track.kind == QRBTrackKind::folder) children[track.name] = track.children;
    EXPECT_EQ(children["Strings"], (std::vector<std::string>{"Violin", "Viola", "Low", "Spare"}));
    EXPECT_EQ(children["Low"], (std::vector<std::string>{"Cello", "Lowest"}));
    EXPECT_EQ(children["Lowest"], (std::vector<std::string>{"Bass"}));
    fs::remove(output);
}

// MIDI and instrument tracks go into the run of the list they stand in, with the audio
// tracks and folders around them: in folders, nested ones too, and in turn with audio
// tracks at the top level. The project validates, our reader lists every track in the
// order given and inside the folders that hold it, with its parts (a part of one source
// shared from a track outside a folder to one inside), its automation lane and a rack
// slot of its own; the rack holds one slot per instrument track, and the import rebuilds
// the folder tree.
TEST(CPRTrackOrder, FoldersHoldingMidiTracksAndMidiBetweenAudioTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = audioPack();
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestMidiTrack(CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project)),
        CPREmptyProject::kCubase13Project));
    const char* const instrumentDonor = "NutstoneOrg-PS.Git-Testing__test.cpr";  // "Keys", playing Padshop
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(instrumentDonor)), instrumentDonor));
    using Kind = CPRTrackPlace::Kind;
    CPRSessionSpec session;
    session.sampleRate = 44100.0;
    for (const char* name : {"Click", "Room", "Gtr", "Kick", "Outro"}) session.audioTracks.push_back({.name = name, .format = "mono"});
    session.audioTracks[3].clips = {clip("wavinfo__umid.wav", 1.0, 0.4, 0.1)};
    const CPRMidiEventModel riff{0.0, 0, CPRMidiNote{60, 100, 480.0}};
    const CPRMidiEventModel beat{0.0, 9, CPRMidiNote{36, 110, 120.0}};
    const std::vector<CPRAutomationPoint> volume = {{0.0, -6.0}, {1.0, 0.0}};
    const auto part = [](const char* source, const CPRMidiEventModel& event) {
        return CPRMidiClipSpec{.sourceID = source, .name = source, .length = 1920.0, .events = {event}, .shares = std::nullopt};
    };
    session.midiTracks = {{.name = "Lead", .kind = "instr", .clips = {part("riff", riff)}, .automationLanes = {{"volume", volume}}},
                          {.name = "Bass", .clips = {part("bass", beat)}},
                          {.name = "Keys", .kind = "instr", .clips = {part("riff", riff)}, .automationLanes = {{"volume", volume}}},
                          {.name = "Drums", .clips = {part("drums", beat)}},
                          {.name = "Pad", .kind = "instr"},
                          {.name = "Strings"}};
    // Their channels' panners: a balance and a dual panner, inside the folder too.
    session.midiTracks[2].pan = 20.0;
    session.midiTracks[4].pan = -60.0;
    session.midiTracks[4].panRight = 40.0;
    const auto nested = [](CPRFolderPlan folder) {
        return CPRFolderChild{.kind = CPRFolderChild::Kind::folder, .folder = {std::move(folder)}};
    };
    session.folders = {{.name = "Band",
                        .children = {heldAudio(2), heldMidi(2), nested({.name = "Rhythm", .children = {heldMidi(3), heldAudio(3)}}),
                                     heldMidi(4)}}};
    session.trackOrder = {{Kind::midiTrack, 0}, {Kind::audioTrack, 0}, {Kind::midiTrack, 1}, {Kind::audioTrack, 1},
                          {Kind::folder, 0},    {Kind::audioTrack, 4}, {Kind::midiTrack, 5}};
    const auto output = fs::temp_directory_path() / ("vantrel-cpr-midi-folders-" + std::to_string(::getpid()) + ".cpr");
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
    std::vector<std::string> tracks;
    std::map<std::string, const CPRTrackModel*> byName;
    for (const auto& track : model.tracks) {
        if (track.kind != "Folder" && track.kind != "Audio" && track.kind != "MIDI" && track.kind != "Instrument") continue;
        if (track.name == "Input/Output Channels") continue;  // the base's system outputs folder
        tracks.push_back(track.kind + " " + track.name);
        byName[track.name] = &track;
    }
    EXPECT_EQ(tracks, (std::vector<std::string>{"Instrument Lead", "Audio Click", "MIDI Bass", "Audio Room", "Folder Band",
                                                "Audio Gtr", "Instrument Keys", "Folder Rhythm", "MIDI Drums", "Audio Kick",
                                                "Instrument Pad", "Audio Outro", "MIDI Strings"}));
    ASSERT_EQ(byName.size(), tracks.size());
    const auto inside = [&](const std::string& track, const std::string& folder) {
        return byName[folder]->objectStart < byName[track]->objectStart && byName[track]->objectEnd <= byName[folder]->objectEnd;
    };
    for (const char* held : {"Gtr", "Keys", "Rhythm", "Drums", "Kick", "Pad"}) EXPECT_TRUE(inside(held, "Band")) << held;
    for (const char* held : {"Drums", "Kick"}) EXPECT_TRUE(inside(held, "Rhythm")) << held;
    for (const char* free : {"Lead", "Click", "Bass", "Room", "Outro", "Strings"}) EXPECT_FALSE(inside(free, "Band")) << free;
    EXPECT_FALSE(inside("Pad", "Rhythm"));

    // Parts: each with its note, the riff written once and shared into the folder.
    for (const auto& [name, event] : std::vector<std::pair<std::string, CPRMidiEventModel>>{
             {"Lead", riff}, {"Bass", beat}, {"Keys", riff}, {"Drums", beat}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(byName[name]->midiParts.size(), 1u);
        EXPECT_EQ(byName[name]->midiParts[0].events, std::vector<CPRMidiEventModel>{event});
    }
    EXPECT_EQ(byName["Keys"]->midiParts[0].contentOffset, byName["Lead"]->midiParts[0].contentOffset);
    ASSERT_EQ(byName["Kick"]->audioEvents.size(), 1u);
    EXPECT_NEAR(byName["Kick"]->audioEvents[0].start, 1.0, 1e-6);
    // Each instrument track's automation, and its own rack slot; the rack one slot each.
    for (const char* name : {"Lead", "Keys"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(byName[name]->automationLanes.contains("volume"));
        const auto& lane = byName[name]->automationLanes.at("volume");
        ASSERT_EQ(lane.size(), volume.size());
        for (std::size_t k = 0; k < volume.size(); ++k) EXPECT_NEAR(lane[k].value, volume[k].value, 1e-3) << k;
    }
    const auto rackSlotsOf = [&](const std::string& name) {
        const auto* track = byName[name];
        const std::span<const std::byte> range(built.bytes.data() + track->objectStart,
                                               static_cast<std::size_t>(track->objectEnd - track->objectStart));
        std::set<std::string> slots;
        for (const auto& attribute : CPRMidiBrickEdits::textAttributes(range, "IDString"))
            if (attribute.text.starts_with("Synth")) slots.insert(attribute.text);
        return slots;
    };
    // Each instrument channel plays through the main output, in a folder or not, with its
    // panner: the template's centred balance, the balance or the dual panner written.
    ASSERT_FALSE(model.outputBuses.empty());
    const auto main = std::find_if(model.outputBuses.begin(), model.outputBuses.end(), [](const auto& bus) { return bus.isDefault; });
    ASSERT_NE(main, model.outputBuses.end());
    struct Panner {
        const char* name;
        std::int64_t type;
        float x;
        std::optional<float> y;
    };
    for (const auto& p : {Panner{"Lead", 2, 0.5f, std::nullopt}, Panner{"Keys", 2, 0.6f, std::nullopt}, Panner{"Pad", 1, 0.2f, 0.7f}}) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(byName[p.name]->outputBusID, main->busUID);
        EXPECT_EQ(byName[p.name]->pannerType, p.type);
        ASSERT_TRUE(byName[p.name]->pannerX && byName[p.name]->pannerY);
        EXPECT_FLOAT_EQ(*byName[p.name]->pannerX, p.x);
        if (p.y) {
            EXPECT_FLOAT_EQ(*byName[p.name]->pannerY, *p.y);
        }
    }
    EXPECT_EQ(rackSlotsOf("Lead"), std::set<std::string>{"Synth"});
    EXPECT_EQ(rackSlotsOf("Keys"), std::set<std::string>{"Synth 2"});
    EXPECT_EQ(rackSlotsOf("Pad"), std::set<std::string>{"Synth 3"});
    const auto rack = CPRInstrumentRack::readInstrumentRack(built.bytes);
    ASSERT_TRUE(rack.has_value());
    EXPECT_EQ(rack->countSlots, 3);

    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::string>> children;
    for (const auto& track : imported.tracks) {
        names.push_back(track.name);
        if (track.kind == QRBTrackKind::folder) children[track.name] = track.children;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Lead", "Click", "Bass", "Room", "Band", "Gtr", "Keys", "Rhythm", "Drums", "Kick",
                                               "Pad", "Outro", "Strings"}));
    EXPECT_EQ(children["Band"], (std::vector<std::string>{"Gtr", "Keys", "Rhythm", "Pad"}));
    EXPECT_EQ(children["Rhythm"], (std::vector<std::string>{"Drums", "Kick"}));
    const auto importedTrack = [&](const std::string& name) {
        return *std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const QRBTrack& t) { return t.name == name; });
    };
    using Pans = std::vector<QRBIntegerPoint>;
    EXPECT_EQ(importedTrack("Keys").pan, (Pans{{.position = 0, .value = 20}}));
    EXPECT_TRUE(importedTrack("Keys").panBalance);
    EXPECT_EQ(importedTrack("Pad").pan, (Pans{{.position = 0, .value = -60}}));
    EXPECT_EQ(importedTrack("Pad").panR, (Pans{{.position = 0, .value = 40}}));
    EXPECT_FALSE(importedTrack("Pad").panBalance);
    // In the folder or not, an instrument channel's output is the main output.
    for (const char* name : {"Lead", "Keys", "Pad"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(importedTrack(name).output, importedTrack("Click").output);
        EXPECT_FALSE(importedTrack(name).mainOutputDisconnected);
    }
    fs::remove(output);
}

// A folder written into the project gives the list its tracks go into: its end, its size
// field and its child count, which rise when a folder is appended into it; a position
// that holds no folder head the writer wrote is refused with its byte.
TEST(CPRTrackOrder, AWrittenFolderGivesTheListItsTracksGoInto) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto project = CPRProjectBuilder::baseProject(CPREmptyProject::emptyCubase13Pack());
    const auto arrangement = CPRTrackTree::trackListEnd(CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project)),
                                                        std::nullopt);
    const auto outer = arrangement.payloadEnd;
    project = CPRFolderTracks::appendFolderTracks(project, {{.name = "Outer"}});
    auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto empty = CPRTrackTree::trackListEnd(parsed, outer);
    EXPECT_EQ(empty.childCount, 0);
    EXPECT_EQ(empty.ownerSizeOffset, outer + 38);
    EXPECT_EQ(empty.countOffset, outer + 46 + 9 + 14);  // the name wire "Outer", 00 EF BB BF: 9 bytes
    EXPECT_EQ(empty.payloadEnd, outer + 42 + static_cast<std::int64_t>(readUInt32BE(project, outer + 38)));
    EXPECT_EQ(CPRTrackTree::trackListEnd(parsed, std::nullopt).childCount, arrangement.childCount + 1);

    project = CPRFolderTracks::appendFolderTracks(project, {{.name = "Inner"}}, outer);
    for (const auto& issue : CPRStructuralValidator::validateProject(project)) ADD_FAILURE() << issue.offset << ": " << issue.message;
    parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto holding = CPRTrackTree::trackListEnd(parsed, outer);
    EXPECT_EQ(holding.childCount, 1);
    EXPECT_GT(holding.payloadEnd, empty.payloadEnd);
    EXPECT_EQ(CPRTrackTree::trackListEnd(parsed, empty.payloadEnd).childCount, 0) << "the inner folder's head";
    EXPECT_EQ(CPRTrackTree::trackListEnd(parsed, std::nullopt).childCount, arrangement.childCount + 1);

    struct Case {
        std::int64_t at;
        const char* message;
    };
    const Case kCases[] = {{outer + 1, "the head does not name the folder track class"},
                           {outer + 8, "the head does not name the folder track class"},
                           {holding.payloadEnd + 200000000, "no folder head inside the track list"},
                           {0, "no folder head inside the track list"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.at);
        try {
            (void)CPRTrackTree::trackListEnd(parsed, c.at);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
            EXPECT_THAT(error.what(), ::testing::HasSubstr("folder track at byte " + std::to_string(c.at)));
        }
    }
}

// A build handed its description lets go of each audio track's clips once the track is
// written, and of what the tracks read of their media once the last is: it writes what a
// build of a kept description writes, for tracks between folders, tracks held in nested
// folders beside MIDI tracks, a file several tracks play, tracks without clips, and a
// missing file's header facts and a recorded file's takes that the description gives,
// played in a folder and by a track after it, and leaves the description empty; a build
// of a kept description leaves it as it was.
TEST(CPRAudioTrackBuild, ABuildHandedItsDescriptionWritesWhatABuildOfAKeptOneWrites) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = audioPack();
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestMidiTrack(CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project)),
        CPREmptyProject::kCubase13Project));
    const char* umid = "wavinfo__umid.wav";
    const char* zoom = "lordB8r-reaper__Zoom (monitor) - 003-01.wav";
    CPRSessionSpec betweenFolders;
    betweenFolders.sampleRate = 44100.0;
    betweenFolders.audioTracks = {{.name = "Kick", .format = "mono"}, {.name = "Snare", .format = "mono"},
                                  {.name = "Empty", .format = "mono"}, {.name = "Overheads", .format = "mono"}};
    betweenFolders.audioTracks[0].clips = {clip(umid, 0.0, 0.5, 0.0), clip(zoom, 1.0, 0.5, 0.5)};
    betweenFolders.audioTracks[1].clips = {clip(zoom, 0.25, 1.0, 0.5)};
    betweenFolders.audioTracks[1].clips[0].attributes = CPRClipAttrs{.fadeInLength = 0.1, .fadeOutLength = 0.2};
    betweenFolders.audioTracks[3].clips = {clip(umid, 3.0, 0.1, 0.2), clip(umid, 3.5, 0.1, 0.4), clip(zoom, 4.0, 0.3, 0.0)};
    betweenFolders.folders = {{.name = "Drums", .orderKey = 1.0 + 1.0 / 4096}, {.name = "Leading"},
                              {.name = "Tail", .orderKey = 3.0 + 2.0 / 4096}};
    using Kind = CPRTrackPlace::Kind;
    CPRSessionSpec held;
    held.sampleRate = 44100.0;
    held.audioTracks = {{.name = "Intro", .format = "mono"}, {.name = "Gtr", .format = "mono"},
                        {.name = "Kick", .format = "mono"}, {.name = "Outro", .format = "mono"}};
    held.audioTracks[0].clips = {clip(zoom, 0.0, 0.3, 0.0)};
    held.audioTracks[1].clips = {clip(umid, 0.5, 0.4, 0.2), clip(zoom, 1.0, 0.2, 0.1)};
    held.audioTracks[2].clips = {clip(umid, 2.0, 0.1, 0.0)};
    held.audioTracks[3].clips = {clip(zoom, 3.0, 0.2, 0.3)};
    const CPRMidiEventModel note{0.0, 0, CPRMidiNote{40, 100, 480.0}};
    held.midiTracks = {{.name = "Lead"}, {.name = "Bass", .clips = {{.sourceID = "b", .name = "B", .length = 960, .events = {note}}}}};
    held.folders = {
        {.name = "Band",
         .children = {heldAudio(1), heldMidi(1),
                      {.kind = CPRFolderChild::Kind::folder, .folder = {{.name = "Drums", .children = {heldAudio(2)}}}}}}};
    held.trackOrder = {{Kind::midiTrack, 0}, {Kind::audioTrack, 0}, {Kind::folder, 0}, {Kind::audioTrack, 3}};
    // No file lies at the missing clip's path: its header facts are the description's.
    CPRClipSpec gone{.mediaPath = "/vantrel-no-such-folder/Gone.wav", .startSeconds = 0.5, .durationSeconds = 1.0};
    const std::string recorded = PortableFilePath::normalize(clip(zoom, 0.0, 0.0, 0.0).mediaPath);
    CPRSessionSpec known;
    known.sampleRate = 44100.0;
    known.audioTracks = {{.name = "Vox", .format = "mono"}, {.name = "Gone", .format = "mono"},
                         {.name = "Vox again", .format = "mono"}};
    known.audioTracks[0].clips = {clip(zoom, 0.0, 0.4, 0.1)};
    known.audioTracks[1].clips = {gone};
    gone.startSeconds = 3.0;
    known.audioTracks[2].clips = {clip(zoom, 2.0, 0.4, 0.1), gone};
    known.wavMetaByPath[PortableFilePath::normalize(gone.mediaPath)] = {.channels = 1, .sampleRate = 44100.0,
                                                                        .bitDepth = 24, .sampleCount = 441000};
    known.takeRegionsByMediaKey[recorded] = {{.name = "Take 1", .regionStart = 0.0, .regionLength = 0.25, .anchor = 42.0},
                                             {.name = "Take 2", .regionStart = 0.25, .regionLength = 0.25, .anchor = 42.0}};
    known.poolMediaValues[recorded] = 42.0;
    known.folders = {{.name = "Takes", .children = {heldAudio(0), heldAudio(1)}}};
    known.trackOrder = {{Kind::folder, 0}, {Kind::audioTrack, 2}};
    struct Case {
        const char* name;
        CPRSessionSpec session;
    };
    const Case cases[] = {{"tracks between folders", betweenFolders},
                          {"tracks held in nested folders", held},
                          {"media the description knows, in a folder and after it", known}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = fs::temp_directory_path() / ("vantrel-cpr-handed-" + std::to_string(::getpid()) + ".cpr");
        auto kept = c.session;
        const auto fromKept = CPRProjectBuilder::buildSessionWithReport(pack, output, kept);
        EXPECT_EQ(kept, c.session);
        auto handed = c.session;
        const auto fromHanded = CPRProjectBuilder::buildSessionWithReport(pack, output, std::move(handed));
        EXPECT_TRUE(fromHanded.bytes == fromKept.bytes);
        EXPECT_EQ(fromHanded.report, fromKept.report);
        EXPECT_EQ(handed, CPRSessionSpec{});
        EXPECT_EQ(CPRStructuralValidator::validateProject(fromHanded.bytes, output), std::vector<CPRValidationIssue>{});
    }
}
