// A stereo audio track with clips appended to an empty project made at test time from a
// project Cubase 13 saved: the track brick is cut from another project of the same
// Cubase 13 lineage, the clip blocks from Cubase 11 and 12 projects. The written project
// validates and reads back with the track, its clips, fades and pan.
#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRFinishedProjectCheck.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using namespace CPRAudioTracks;

struct SavedEvent {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool declares = false;
};

std::vector<SavedEvent> savedEvents(const Bytes& project) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    std::vector<SavedEvent> events;
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size())))
        events.push_back({owner.bodyStart - (owner.declaredInline ? 26 : 8), owner.bodyStart + owner.bodySize,
                          owner.declaredInline});
    return events;
}

CPRClipBlocks::CPRClipBlockTemplate cut(const char* file, bool declaring) {
    const Bytes project = CPRTestProjects::readRealProject(file);
    const auto events = savedEvents(project);
    const auto event = *std::find_if(events.begin(), events.end(), [&](const SavedEvent& e) {
        return declaring ? e.declares : (!e.declares && e.end - e.start > 300);
    });
    return CPRClipBlocks::harvestClipBlock(
        project, event.start, event.end,
        CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project)).geometry.archiveBase);
}

const CPRAudioTrackWriter::CPRClipTemplates& clipTemplates() {
    static const CPRAudioTrackWriter::CPRClipTemplates templates{
        cut("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", true),
        cut("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", false)};
    return templates;
}

// The first audio track of the Cubase 13 project test.cpr (mono, without events), its
// channel rewritten as the harvest rewrites it (to stereo, or kept mono) and its insert
// plug-ins taken out.
CPRTrackBrickTemplate testProjectTrack(bool toStereo) {
    const Bytes project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(project)) {
        if (declaration.name != "MAudioTrackEvent") continue;
        const std::int64_t sizeField = declaration.position + 8 + 17 + 2;
        const std::int64_t end = sizeField + 4 + readUInt32BE(project, sizeField);
        const auto rewritten =
            CPRTrackChannels::rewriteTrackChannel(project, declaration.position, end, {.toStereo = toStereo});
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(rewritten.project));
        const std::int64_t grownEnd = sizeField + 4 + readUInt32BE(rewritten.project, sizeField);
        return harvestAudioTrackBrick(rewritten.project, declaration.position, grownEnd, parsed.geometry.archiveBase);
    }
    throw std::runtime_error("no audio track");
}

// That track made stereo, as the harvest makes the stereo brick.
const CPRTrackBrickTemplate& stereoTrack() {
    static const CPRTrackBrickTemplate brick = testProjectTrack(true);
    return brick;
}

std::string wav(const char* name) { return SharedFixtures::corpusFile("wav", name).string(); }

CPRClipSpec clip(const std::string& path, double start, double seconds, double offset) {
    CPRClipSpec spec;
    spec.mediaPath = path;
    spec.startSeconds = start;
    spec.durationSeconds = seconds;
    spec.sourceInSeconds = offset;
    return spec;
}

struct Appended {
    Bytes project;
    CPRBuildReport report;
    CPRPoolState pool;
    CPRAudioTrackWriter::CPRPoolClips poolClips;
};

// A build of the test project's stereo track with the clip templates, reading each
// file's format, into `result`'s pool, pool clips and report, for a track that goes
// into the project `parsed`.
CPRAudioTrackBuild buildInto(Appended& result, const CPRParsedFile& parsed) {
    return CPRAudioTrackBuild{.stereoTrack = stereoTrack(),
                              .clipTemplates = clipTemplates(),
                              .pool = result.pool,
                              .poolClips = result.poolClips,
                              .report = result.report,
                              .wavMeta = [](const std::string& path) { return CPRMediaFacts::readWavMeta(path); },
                              .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed)};
}

Appended append(const CPRAudioTrackSpec& track,
               const std::map<std::string, std::vector<CPRTakeRegionSpec>>* takeRegions = nullptr,
               const std::map<std::string, double>* recordingTimes = nullptr) {
    Appended result;
    const Bytes base = CPREmptyProject::emptyCubase13Base();
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base));
    CPRAudioTrackBuild build = buildInto(result, parsed);
    build.takeRegions = takeRegions;
    build.recordingTimes = recordingTimes;
    result.project = appendAudioTrack(base, track, build);
    return result;
}

TEST(CPRAudioTracks, AStereoTrackWithClipsOnAnEmptyProjectReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    CPRAudioTrackSpec track;
    track.name = "Lead Vocal";
    track.pan = -40.0;
    track.panRight = 60.0;
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    track.clips.push_back(clip(bwf, 1.0, 0.5, 0.1));
    track.clips.back().gainDb = -4.5;
    track.clips.back().attributes = CPRClipAttrs{.fadeInLength = 0.05, .fadeOutLength = 0.1, .fadeOutCurve = "equal_power"};
    track.clips.push_back(clip(zoom, 2.0, 1.0, 0.25));
    track.clips.back().attributes = CPRClipAttrs{.fadeOutLength = 0.2, .fadeOutShape = 7, .fadeOutShapeType = "damped_spline"};
    track.clips.push_back(clip(bwf, 4.0, 0.3, 0.6));
    const auto appended = append(track);
    EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(appended.project), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(appended.report.warnings.empty());
    EXPECT_EQ(appended.pool.entryList.size(), 2u);

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(appended.project));
    const auto found = std::find_if(model.tracks.begin(), model.tracks.end(),
                                    [](const CPRTrackModel& t) { return t.name == "Lead Vocal"; });
    ASSERT_NE(found, model.tracks.end());
    EXPECT_EQ(found->kind, "Audio");
    EXPECT_EQ(found->channelFormat, "stereo");
    EXPECT_EQ(found->timebase, "linear");
    EXPECT_EQ(found->pannerType, 1);
    ASSERT_TRUE(found->pannerX && found->pannerY);
    EXPECT_FLOAT_EQ(*found->pannerX, 0.3f);
    EXPECT_FLOAT_EQ(*found->pannerY, 0.8f);
    ASSERT_EQ(found->audioEvents.size(), track.clips.size());
    for (std::size_t k = 0; k < track.clips.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& event = found->audioEvents[k];
        const auto& spec = track.clips[k];
        const auto meta = CPRMediaFacts::readWavMeta(spec.mediaPath);
        EXPECT_EQ(event.path, PortableFilePath::normalize(spec.mediaPath));
        EXPECT_DOUBLE_EQ(event.start, spec.startSeconds);
        EXPECT_NEAR(event.length, spec.durationSeconds * meta.sampleRate, 1.0);
        EXPECT_NEAR(event.offset, spec.sourceInSeconds * meta.sampleRate, 1.0);
        EXPECT_NEAR(event.gainDB, spec.gainDb, 1e-4);
    }
    ASSERT_TRUE(found->audioEvents[0].fadeIn && found->audioEvents[0].fadeOut);
    EXPECT_EQ(found->audioEvents[0].fadeOut->shape, CPRFadeShape::equalPower);
    ASSERT_TRUE(found->audioEvents[1].fadeOut);
    EXPECT_EQ(found->audioEvents[1].fadeOut->shape, CPRFadeShape::dampedSpline);
    EXPECT_EQ(found->audioEvents[1].fadeOut->presetIndex, 7);
    EXPECT_EQ(found->audioEvents[2].clipRef, found->audioEvents[0].clipRef);
}

// Both layouts list one more track, under keys that stay intact: the identifier array
// lies in front of the entry array, so an entry count written after the identifiers grew
// would land 8 bytes early, inside the key "TrackListEntry".
TEST(CPRAudioTracks, TheLayoutsKeepTheirKeysAndCountOneMoreTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes base = CPREmptyProject::emptyCubase13Base();
    CPRAudioTrackSpec track;
    track.name = "Keys";
    const Bytes written = append(track).project;
    for (const char* root : {"WindowLayouts", "ProjectLayouts"}) {
        SCOPED_TRACE(root);
        const auto count = [&](const Bytes& bytes, const char* key) {
            const auto [start, end] = CPRTrackTree::topLevelChunkRange(bytes, root);
            return readUInt32BE(bytes, CPRTrackTree::keyedArrayHead(bytes, start, end, key) + 4);
        };
        EXPECT_EQ(count(written, "TrackListEntry"), count(base, "TrackListEntry") + 1);
        EXPECT_EQ(count(written, "UID"), count(base, "UID") + 1);
    }
}

TEST(CPRAudioTracks, WhatTheTrackCarriesBeyondTheBrickIsReportedOrRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    CPRAudioTrackSpec track;
    track.name = "Bus feed";
    track.sends.push_back({});
    track.notes = "take 3 was best";
    track.automationLanes["volume"] = {};
    const auto appended = append(track);
    EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(appended.project), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(appended.report.warnings,
              (std::vector<std::string>{
                  "Track 'Bus feed': 1 send(s) not written (this build of the writer has no brick for it)"}))
        << "a lane without points has nothing to write";

    struct Case {
        const char* name;
        CPRAudioTrackSpec track;
        const char* message;
    };
    CPRAudioTrackSpec surround;
    surround.name = "Surround";
    surround.format = "5.1";
    CPRAudioTrackSpec twoActive;
    twoActive.name = "Takes";
    twoActive.versions = {{.name = "v1", .isActive = true}, {.name = "v2", .isActive = true}};
    CPRAudioTrackSpec clipsAndVersions;
    clipsAndVersions.name = "Both";
    clipsAndVersions.clips.push_back(clip(wav("wavinfo__umid.wav"), 0.0, 0.1, 0.0));
    clipsAndVersions.versions = {{.name = "v1", .isActive = true}};
    for (const auto& test : std::vector<Case>{{"5.1", surround, "needs a track brick of that format"},
                                              {"two active versions", twoActive, "exactly one track version must be active (2 are)"},
                                              {"clips beside versions", clipsAndVersions, "takes its clips from the active one"}}) {
        SCOPED_TRACE(test.name);
        try {
            append(test.track);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
    }
}

// Tracks appended one after another share the pool and the class table: the later
// tracks refer to the classes the first one declared (each class is declared once in
// the Arrangement), a clip on media an earlier track placed is a reuse record, and every
// track reads back with its own clips.
// A track's state and notes go into the written track: each reads back through our
// reader, the project stays sound, and the track's clip keeps its place.
TEST(CPRAudioTracks, TrackStateAndNotesReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* what;
        std::optional<CPRTrackState> state;
        std::optional<std::string> notes;
    };
    const Case kCases[] = {
        {"hidden", CPRTrackState{.hidden = true}, std::nullopt},
        {"colour", CPRTrackState{.colorIndex = 6}, std::nullopt},
        {"solo", CPRTrackState{.solo = true}, std::nullopt},
        {"inactive", CPRTrackState{.inactive = true}, std::nullopt},
        {"notes", std::nullopt, "take 3 was best"},
        {"everything", CPRTrackState{.solo = true, .hidden = true, .inactive = true, .colorIndex = 2}, "ünïcode notes"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        CPRAudioTrackSpec track{.name = "Keys"};
        track.trackState = c.state;
        track.notes = c.notes;
        track.clips.push_back(clip(wav("wavinfo__umid.wav"), 0.5, 0.1, 0.0));
        const auto appended = append(track);
        EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(appended.project), std::vector<CPRValidationIssue>{});
        EXPECT_TRUE(appended.report.warnings.empty());
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(appended.project));
        const auto keys = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.name == "Keys"; });
        ASSERT_NE(keys, model.tracks.end());
        const auto state = c.state.value_or(CPRTrackState{});
        EXPECT_EQ(keys->hidden, state.hidden);
        EXPECT_EQ(keys->colorIndex, state.colorIndex.value_or(-1));
        EXPECT_EQ(keys->solo, state.solo);
        EXPECT_EQ(keys->flagTion, state.inactive);
        EXPECT_EQ(keys->notes, c.notes.value_or(""));
        ASSERT_EQ(keys->audioEvents.size(), 1u);
        EXPECT_NEAR(keys->audioEvents[0].start, 0.5, 1e-9);
    }
}

TEST(CPRAudioTracks, SeveralTracksFromOneBrickReferToTheClassesTheFirstDeclared) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    std::vector<CPRAudioTrackSpec> tracks(3);
    tracks[0].name = "Kick";
    tracks[0].clips = {clip(bwf, 0.0, 0.5, 0.0), clip(bwf, 1.0, 0.25, 0.3)};
    tracks[1].name = "Snare and a longer name than the brick's";
    tracks[1].trackTimebase = "musical";
    tracks[1].pan = 10.0;
    tracks[1].clips = {clip(zoom, 0.5, 1.0, 0.25), clip(bwf, 2.0, 0.2, 0.1)};
    tracks[1].clips[0].attributes = CPRClipAttrs{.fadeInLength = 0.02, .fadeInCurve = "equal_power"};
    tracks[2].name = "Room";  // no clips

    Appended result;
    Bytes project = CPREmptyProject::emptyCubase13Base();
    for (const auto& track : tracks) {
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        CPRAudioTrackBuild build{.stereoTrack = stereoTrack(),
                                 .clipTemplates = clipTemplates(),
                                 .pool = result.pool,
                                 .poolClips = result.poolClips,
                                 .report = result.report,
                                 .wavMeta = [](const std::string& path) { return CPRMediaFacts::readWavMeta(path); },
                                 .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed)};
        project = appendAudioTrack(project, track, build);
        EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(project), std::vector<CPRValidationIssue>{}) << track.name;
    }
    EXPECT_TRUE(result.report.warnings.empty());
    EXPECT_EQ(result.pool.entryList.size(), 2u);  // two files, each registered once

    // The classes the brick declares are declared once, by the first track.
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    std::map<std::string, std::set<std::int64_t>> declared;
    for (const auto& declaration : parsed.classDeclarations)
        declared[declaration.className].insert(declaration.declarationOffset);
    for (const auto at : stereoTrack().declarations) {
        const auto length = readUInt32BE(stereoTrack().bytes, at + 4);
        const std::string name(reinterpret_cast<const char*>(stereoTrack().bytes.data()) + at + 8, length - 1);
        EXPECT_EQ(declared[name].size(), 1u) << name;
    }
    EXPECT_EQ(stereoTrack().declarations.size(), 3u);  // MAudioTrackEvent, PChordTrackParam, MAudioTrack

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    std::vector<const CPRTrackModel*> audio;
    for (const auto& track : model.tracks)
        if (track.kind == "Audio") audio.push_back(&track);
    ASSERT_EQ(audio.size(), tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        SCOPED_TRACE(tracks[t].name);
        EXPECT_EQ(audio[t]->name, tracks[t].name);
        EXPECT_EQ(audio[t]->timebase, tracks[t].trackTimebase);
        ASSERT_EQ(audio[t]->audioEvents.size(), tracks[t].clips.size());
        for (std::size_t k = 0; k < tracks[t].clips.size(); ++k) {
            SCOPED_TRACE(k);
            const auto& event = audio[t]->audioEvents[k];
            const auto& spec = tracks[t].clips[k];
            const auto meta = CPRMediaFacts::readWavMeta(spec.mediaPath);
            EXPECT_EQ(event.path, PortableFilePath::normalize(spec.mediaPath));
            EXPECT_NEAR(event.length, spec.durationSeconds * meta.sampleRate, 1.0);
            EXPECT_NEAR(event.offset, spec.sourceInSeconds * meta.sampleRate, 1.0);
        }
    }
    EXPECT_DOUBLE_EQ(audio[0]->audioEvents[1].start, 1.0);
    ASSERT_TRUE(audio[1]->audioEvents[0].fadeIn);
    EXPECT_EQ(audio[1]->audioEvents[0].fadeIn->shape, CPRFadeShape::equalPower);
    // The second track's clip on the first track's file plays the same clip object.
    EXPECT_EQ(audio[1]->audioEvents[1].clipRef, audio[0]->audioEvents[0].clipRef);
    ASSERT_TRUE(audio[1]->pannerX);
    EXPECT_FLOAT_EQ(*audio[1]->pannerX, 0.55f);
}

// Tracks written together into one list are the bytes of the same tracks appended one
// after another: the state, notes and automation written into each track apart from the
// project, a later track's notes referring to the text class an earlier one declared, a
// clip playing a clip object of an earlier track, a musical track, a track with Track
// Versions and a state (its versions' clip words move with the state's entries) between
// the others, and both layouts and the index rows grown once for all of them.
TEST(CPRAudioTracks, TracksWrittenTogetherAreTheBytesOfTracksAppendedInTurn) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    std::vector<CPRAudioTrackSpec> tracks(6);
    tracks[0] = {.name = "Kick", .clips = {clip(bwf, 0.0, 0.5, 0.0), clip(bwf, 1.0, 0.25, 0.3)}};
    tracks[1] = {.name = "Snare, with notes", .clips = {clip(bwf, 0.5, 0.5, 0.25)}, .notes = "tight"};
    tracks[1].automationLanes = {{"volume", {{0.0, -6.0}, {1.0, 0.0}}}, {"pan", {{0.5, 0.2}}}};
    tracks[2] = {.name = "Room", .trackTimebase = "musical", .trackState = CPRTrackState{.hidden = true, .colorIndex = 3}};
    tracks[2].clips = {clip(bwf, 2.0, 0.2, 0.1)};
    // The first track to play the second file, in a version that is not active: its
    // second clip names the first one's clip object, which the state's entries move.
    tracks[3] = {.name = "Vox", .trackState = CPRTrackState{.colorIndex = 5}};
    tracks[3].automationLanes = {{"volume", {{0.0, -3.0}, {1.0, 0.0}}}};
    tracks[3].versions = {{.name = "Take 1", .clips = {clip(zoom, 0.5, 1.0, 0.2), clip(zoom, 2.0, 0.5, 0.0)}},
                          {.name = "Take 2", .isActive = true, .clips = {clip(bwf, 0.0, 0.5, 0.0)}}};
    tracks[4] = {.name = "Keys", .trackState = CPRTrackState{.solo = true}, .notes = "second notes"};
    tracks[4].automationLanes = {{"mute", {{0.0, 1.0}, {2.0, 0.0}}}};
    tracks[4].clips = {clip(zoom, 3.0, 0.5, 0.0)};
    tracks[5] = {.name = "Empty"};

    const Bytes base = CPREmptyProject::emptyCubase13Base();
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base));
    const auto build = [&](Appended& result) { return buildInto(result, parsed); };
    Appended inTurn;
    inTurn.project = base;
    for (const auto& track : tracks) {
        auto context = build(inTurn);
        inTurn.project = appendAudioTrack(inTurn.project, track, context);
    }
    Appended together;
    std::vector<const CPRAudioTrackSpec*> all;
    for (const auto& track : tracks) all.push_back(&track);
    auto context = build(together);
    together.project = appendAudioTracks(base, all, context);

    // The later track's clip on the file the inactive version played first names that
    // clip object where the state's entries moved it.
    EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(inTurn.project), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(together.project), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(together.report, inTurn.report);
    EXPECT_EQ(together.pool, inTurn.pool);
    EXPECT_EQ(together.poolClips, inTurn.poolClips);
    ASSERT_EQ(together.project.size(), inTurn.project.size());
    const auto differs = std::mismatch(together.project.begin(), together.project.end(), inTurn.project.begin());
    EXPECT_EQ(differs.first, together.project.end())
        << "first difference at byte " << (differs.first - together.project.begin());
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(together.project));
    std::vector<std::string> names;
    for (const auto& track : model.tracks)
        if (track.kind == "Audio") names.push_back(track.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Kick", "Snare, with notes", "Room", "Vox", "Keys", "Empty"}));

    // A track of a format the bricks given by format lack is refused by name.
    const std::map<std::string, CPRTrackBrickTemplate> stereoOnly{{"stereo", stereoTrack()}};
    Appended refused;
    auto byFormat = build(refused);
    byFormat.bricksByFormat = &stereoOnly;
    const CPRAudioTrackSpec mono{.name = "Mono", .format = "mono"};
    try {
        (void)appendAudioTracks(base, {&tracks[0], &mono}, byFormat);
        ADD_FAILURE() << "no error";
    } catch (const CPRError& error) {
        EXPECT_NE(std::string(error.what()).find("Track 'Mono': no track brick is given for a mono audio track"),
                  std::string::npos)
            << error.what();
    }
}

// A run goes into the project in the buffer that holds the joined bytes with the room asked
// for behind them: the project's own where it has room for the run and that room, else the
// run's where that holds them; a buffer holding the run but not the room, and a run's
// buffer it filled, are left for one of the joined size. The bytes are the same whichever.
TEST(CPRAudioTracks, ARunGoesIntoTheBufferHoldingTheProjectWithTheRoomAskedFor) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRArrangementSetup::appendTrackRows(CPREmptyProject::emptyCubase13Base(), 2);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto list = CPRTrackTree::trackListEnd(parsed, std::nullopt);
    const std::vector<CPRAudioTrackSpec> tracks{{.name = "One"}, {.name = "Two", .notes = "notes"}};
    Appended written;
    CPRAudioTrackBuild build{.stereoTrack = stereoTrack(),
                             .clipTemplates = clipTemplates(),
                             .pool = written.pool,
                             .poolClips = written.poolClips,
                             .report = written.report,
                             .wavMeta = [](const std::string& path) { return CPRMediaFacts::readWavMeta(path); },
                             .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed)};
    auto run = beginAudioTrackRun(parsed, list.payloadEnd);
    for (const auto& track : tracks) appendToAudioTrackRun(run, track, build);
    const auto runSize = run.bytes.size();
    constexpr std::size_t kRoom = 4096;
    const auto joined = project.size() + runSize + kRoom;
    enum class Buffer { project, run, fresh };
    struct Case {
        const char* name;
        std::size_t projectCapacity;
        std::size_t runCapacity;
        Buffer kept;
    };
    const Case kCases[] = {
        {"the run's buffer holding the project and the room", project.size(), joined, Buffer::run},
        {"the run's buffer holding more", project.size(), 2 * joined, Buffer::run},
        {"the run's buffer filled by the run", project.size(), runSize, Buffer::fresh},
        {"the run's buffer a byte short of the room", project.size(), joined - 1, Buffer::fresh},
        {"the project's buffer holding the run and the room", joined, runSize, Buffer::project},
        {"the project's buffer holding the run but not the room", project.size() + runSize, joined, Buffer::fresh},
    };
    std::optional<Bytes> first;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes owned;
        owned.reserve(c.projectCapacity);
        owned.assign(project.begin(), project.end());
        auto taken = run;
        taken.bytes.clear();
        taken.bytes.shrink_to_fit();
        taken.bytes.reserve(c.runCapacity);
        taken.bytes.assign(run.bytes.begin(), run.bytes.end());
        const auto* projectBuffer = owned.data();
        const auto* runBuffer = taken.bytes.data();
        const auto spliced = spliceAudioTrackRun(std::move(owned), std::move(taken), list.ownerSizeOffset, kRoom);
        const auto kept = spliced.data() == projectBuffer ? Buffer::project
                          : spliced.data() == runBuffer   ? Buffer::run
                                                          : Buffer::fresh;
        EXPECT_EQ(static_cast<int>(kept), static_cast<int>(c.kept));
        EXPECT_GE(spliced.capacity() - spliced.size(), kRoom);
        ASSERT_EQ(spliced.size(), project.size() + runSize);
        if (!first) first = spliced;
        EXPECT_TRUE(spliced == *first) << "the bytes differ from those of the first case";
    }
    // With its list's count raised and its rows set, they are the bytes of the tracks
    // appended together.
    auto bytes = *first;
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + 2));
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    Appended together;
    CPRAudioTrackBuild fresh{.stereoTrack = stereoTrack(),
                             .clipTemplates = clipTemplates(),
                             .pool = together.pool,
                             .poolClips = together.poolClips,
                             .report = together.report,
                             .wavMeta = build.wavMeta,
                             .musicalPrefix = build.musicalPrefix};
    const auto appended = appendAudioTracks(CPREmptyProject::emptyCubase13Base(), {&tracks[0], &tracks[1]}, fresh);
    EXPECT_TRUE(bytes == appended)
        << "the run put in differs from the tracks appended together";
}

// A run told of the audio tracks it is to write sizes its buffer, once outgrown, for all
// of them written as those so far: a long run of tracks alike is moved once, by its first
// track, with room for the project around it, and never copied beside itself again; later
// tracks that take more than the first ones for what they weigh move it again, to twice
// its size at least. A run told of none, or of fewer tracks than it writes, grows fourfold
// past them. Bytes another writer put into the run first (MIDI tracks, say) are held, not
// taken for what the audio tracks after them will take. The bytes are the same whichever,
// and those of the tracks appended together.
TEST(CPRAudioTracks, ARunToldOfItsTracksSizesItsBufferForAllOfThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    struct Case {
        const char* name;
        std::size_t tracks;
        std::size_t manyClipsBefore;  // the tracks before it have 12 clips, the others 2
        std::size_t told;             // how many of the tracks the run is told of
        std::optional<std::size_t> moves;  // how often its buffer moves, the first time included
        std::size_t growth;           // what each move after the first multiplies it by at least
        std::size_t writtenApart = 0;  // tracks of it another run writes, put in first as one brick
    };
    const Case kCases[] = {
        {"tracks alike, all told", 40, 0, 40, 1, 2},
        {"the first tracks of many clips, all told", 40, 4, 40, std::nullopt, 2},
        {"told of none", 40, 0, 0, std::nullopt, 4},
        {"told of the first half", 40, 0, 20, std::nullopt, 4},
        {"the first half put in by another writer, the rest told", 40, 0, 20, 1, 2, 20},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<CPRAudioTrackSpec> tracks;
        for (std::size_t k = 0; k < c.tracks; ++k) {
            CPRAudioTrackSpec track{.name = "Track " + std::to_string(k)};
            for (std::size_t n = 0; n < (k < c.manyClipsBefore ? 12u : 2u); ++n)
                track.clips.push_back(clip(bwf, static_cast<double>(n), 0.5, 0.0));
            tracks.push_back(std::move(track));
        }
        std::vector<const CPRAudioTrackSpec*> pointers;
        for (const auto& track : tracks) pointers.push_back(&track);
        const Bytes project =
            CPRArrangementSetup::appendTrackRows(CPREmptyProject::emptyCubase13Base(), static_cast<std::int64_t>(c.tracks));
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        const auto list = CPRTrackTree::trackListEnd(parsed, std::nullopt);
        Appended written;
        auto build = buildInto(written, parsed);
        auto run = beginAudioTrackRun(parsed, list.payloadEnd);
        if (c.writtenApart > 0) {
            auto apart = beginAudioTrackRun(parsed, list.payloadEnd);
            for (std::size_t k = 0; k < c.writtenApart; ++k) appendToAudioTrackRun(apart, tracks[k], build);
            appendBrickToAudioTrackRun(run, apart.bytes);
        }
        expectAudioTracks(run, std::span(pointers).subspan(c.writtenApart, c.told));
        std::vector<std::size_t> capacities;  // one for each buffer the run moved to
        const std::byte* buffer = run.bytes.data();
        for (std::size_t k = c.writtenApart; k < c.tracks; ++k) {
            appendToAudioTrackRun(run, tracks[k], build);
            if (run.bytes.data() == buffer) continue;
            buffer = run.bytes.data();
            capacities.push_back(run.bytes.capacity());
        }
        if (c.moves) {
            EXPECT_EQ(capacities.size(), *c.moves);
            EXPECT_GE(run.bytes.capacity(), run.bytes.size() + project.size());
            // Sized for the tracks, not for a multiple of what the run held before them.
            EXPECT_LE(run.bytes.capacity(), 2 * run.bytes.size());
        } else {
            EXPECT_GT(capacities.size(), 1u);
        }
        for (std::size_t k = 1; k < capacities.size(); ++k) EXPECT_GE(capacities[k], c.growth * capacities[k - 1]);
        auto bytes = spliceAudioTrackRun(Bytes(project), std::move(run), list.ownerSizeOffset);
        writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + c.tracks));
        CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
        Appended together;
        const Bytes base = CPREmptyProject::emptyCubase13Base();
        auto fresh = buildInto(together, CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base)));
        EXPECT_TRUE(bytes == appendAudioTracks(base, pointers, fresh))
            << "the run put in differs from the tracks appended together";
        EXPECT_EQ(written.pool, together.pool);
    }
}

// A pack whose brick names a declaration that is none (a corrupt or hand-made pack) is
// refused by name instead of cutting bytes out of the brick.
TEST(CPRAudioTracks, ABrickWhoseRecordedDeclarationsAreNoneIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    CPRAudioTrackSpec first;
    first.name = "One";
    const Bytes once = append(first).project;
    struct Case {
        const char* name;
        std::int64_t declaration;
        const char* message;
    };
    const auto size = static_cast<std::int64_t>(stereoTrack().bytes.size());
    for (const auto& test : std::vector<Case>{{"not a declaration", 4, "no class declaration at its recorded declaration"},
                                              {"past the end", size - 2, "no class declaration at its recorded declaration"}}) {
        SCOPED_TRACE(test.name);
        auto brick = stereoTrack();
        brick.declarations.push_back(test.declaration);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(once));
        CPRBuildReport report;
        CPRPoolState pool;
        CPRAudioTrackWriter::CPRPoolClips clips;
        CPRAudioTrackBuild build{.stereoTrack = brick,
                                 .clipTemplates = clipTemplates(),
                                 .pool = pool,
                                 .poolClips = clips,
                                 .report = report,
                                 .wavMeta = [](const std::string& path) { return CPRMediaFacts::readWavMeta(path); },
                                 .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed)};
        CPRAudioTrackSpec second;
        second.name = "Two";
        try {
            appendAudioTrack(once, second, build);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
    }
}

// The same track of test.cpr kept mono.
const CPRTrackBrickTemplate& monoTrack() {
    static const CPRTrackBrickTemplate brick = testProjectTrack(false);
    return brick;
}

// Seeded tracks of a run: names of any length (the brick's own among them, and letters
// of more than one byte), either timebase, state, notes, pan, clips and lanes or none.
std::vector<CPRAudioTrackSpec> seededTracks(std::uint32_t seed, const std::vector<std::string>& formats, int count) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
    const std::vector<std::string> letters{"a", "Z", "7", " ", "-", "\xC3\xA9", "\xE2\x99\xAA", "\xF0\x9F\x8E\xB8"};
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string brickName = CPRProjectBytes::locateTrackNameWire(stereoTrack().bytes).name;
    std::vector<CPRAudioTrackSpec> tracks;
    for (int k = 0; k < count; ++k) {
        CPRAudioTrackSpec track;
        track.format = formats[static_cast<std::size_t>(pick(static_cast<int>(formats.size())))];
        if (pick(6) == 0) {
            track.name = brickName;
        } else {
            for (int n = 1 + pick(40); n > 0; --n) track.name += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
        }
        track.trackTimebase = pick(2) == 0 ? "musical" : "linear";
        if (pick(3) == 0) track.trackState = CPRTrackState{.solo = pick(2) == 0, .hidden = pick(2) == 0, .colorIndex = pick(2) == 0 ? std::optional<std::int64_t>(pick(16)) : std::nullopt};
        if (pick(4) == 0) track.notes = "notes " + std::to_string(k);
        if (pick(2) == 0) track.pan = -100.0 + pick(201);
        if (track.format == "stereo" && track.pan && pick(2) == 0) track.panRight = -100.0 + pick(201);
        for (int n = pick(4); n > 0; --n) track.clips.push_back(clip(bwf, 0.5 * n + pick(4), 0.25, 0.05 * pick(4)));
        if (pick(3) == 0) track.automationLanes = {{"volume", {{0.0, -6.0}, {1.0, 0.0}}}};
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// The bricks a build binds to the classes the project declares are kept for the tracks
// after: every track of a run is the bytes, the report and the pool of the same track
// written with its brick bound anew, for each brick alone and bricks of several formats
// mixed in one run, at every track of the run (the first of each brick binds it, later
// ones find it bound).
TEST(CPRAudioTracks, BricksKeptBoundWriteTheBytesOfBricksBoundForEachTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::map<std::string, CPRTrackBrickTemplate> bricks{{"stereo", stereoTrack()}, {"mono", monoTrack()}};
    struct Case {
        const char* name;
        std::vector<std::string> formats;
        std::uint32_t seed;
    };
    const Case kCases[] = {
        {"stereo alone", {"stereo"}, 1},
        {"mono alone", {"mono"}, 2},
        {"stereo and mono mixed", {"stereo", "mono"}, 3},
        {"stereo and mono mixed, another seed", {"stereo", "mono"}, 4},
    };
    const Bytes project = CPRArrangementSetup::appendTrackRows(CPREmptyProject::emptyCubase13Base(), 12);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto list = CPRTrackTree::trackListEnd(parsed, std::nullopt);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto tracks = seededTracks(c.seed, c.formats, 12);
        Appended kept;
        Appended anew;
        const auto build = [&](Appended& result) {
            CPRAudioTrackBuild made = buildInto(result, parsed);
            made.bricksByFormat = &bricks;
            return made;
        };
        auto keptBuild = build(kept);
        auto anewBuild = build(anew);
        auto keptRun = beginAudioTrackRun(parsed, list.payloadEnd);
        auto anewRun = beginAudioTrackRun(parsed, list.payloadEnd);
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            SCOPED_TRACE("track " + std::to_string(k) + " '" + tracks[k].name + "' (" + tracks[k].format + ")");
            appendToAudioTrackRun(keptRun, tracks[k], keptBuild);
            anewBuild.boundBricks = {};
            appendToAudioTrackRun(anewRun, tracks[k], anewBuild);
            ASSERT_EQ(keptRun.bytes.size(), anewRun.bytes.size());
            const auto differs = std::mismatch(keptRun.bytes.begin(), keptRun.bytes.end(), anewRun.bytes.begin());
            ASSERT_EQ(differs.first, keptRun.bytes.end()) << "first difference at byte " << (differs.first - keptRun.bytes.begin());
            EXPECT_EQ(keptRun.behindWords, anewRun.behindWords);
            EXPECT_EQ(kept.report, anew.report);
            EXPECT_EQ(kept.pool, anew.pool);
            EXPECT_EQ(kept.poolClips, anew.poolClips);
        }
        // One binding for each brick and each set of its classes found declared: the
        // first track of a brick finds none of them (or those of the other brick), the
        // tracks after it all of them.
        EXPECT_EQ(keptBuild.boundBricks.entries.size(), std::set<std::string>(c.formats.begin(), c.formats.end()).size());
        for (const auto& entry : keptBuild.boundBricks.entries) EXPECT_LE(entry.bound.size(), 3u);
        // The run goes in and validates.
        auto bytes = spliceAudioTrackRun(Bytes(project), std::move(keptRun), list.ownerSizeOffset);
        writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + 12));
        CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
        for (const auto& issue : CPRFinishedProjectCheck::validateFinished(bytes)) ADD_FAILURE() << issue.offset << ": " << issue.message;
    }
}

// Crossfaded clips become chains: the head's event holds the next clip's event in its
// last record, and so on. Each case gives a track, what the reader must find (events in
// the order the reader lists them, nested members behind their carrier) and the
// warnings. Lengths in seconds at the media's rate; fades compared in samples.
struct ExpectedEvent {
    double start = 0.0;
    double seconds = 0.0;
    bool nested = false;   // a carrier or a member of a chain
    double fadeIn = 0.0;   // seconds, 0: none
    double fadeOut = 0.0;
    std::string fadeInShape;
    std::string fadeOutShape;
};

CPRClipSpec crossfaded(CPRClipSpec spec, const char* curve, std::optional<std::int64_t> form = std::nullopt) {
    CPRClipAttrs attrs = spec.attributes.value_or(CPRClipAttrs{});
    attrs.crossfadeCurve = curve;
    attrs.crossfadeForm = form;
    spec.attributes = attrs;
    return spec;
}

TEST(CPRAudioTracks, CrossfadedClipsAreNestedInTheClipBeforeThemAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    const std::string overlap = "Track 'X': crossfade clips do not overlap \xE2\x80\x94 kept plain overlapping clips";
    const std::string unpaired = "Track 'X': a crossfade could not be paired with an earlier clip \xE2\x80\x94 kept the "
                                 "clip's plain fades, dropped the crossfade";
    const std::string form = "Track 'X': crossfade_form must be 1...8";
    struct Case {
        const char* name;
        std::vector<CPRClipSpec> clips;
        std::vector<ExpectedEvent> events;
        std::vector<std::string> warnings;
        std::size_t listed;  // entries of the track's event list
    };
    CPRClipSpec withOwnFades = clip(zoom, 1.0, 0.6, 0.2);
    withOwnFades.attributes = CPRClipAttrs{.fadeOutLength = 0.1};
    const std::vector<Case> cases{
        {"two clips, equal power",
         {clip(bwf, 0.0, 0.5, 0.0), crossfaded(clip(zoom, 0.4, 0.5, 0.1), "equal_power")},
         {{0.0, 0.5, true, 0.0, 0.1, "", "equal_power"}, {0.4, 0.5, true, 0.1, 0.0, "equal_power", ""}},
         {},
         2},
        {"three clips on new, same and known media, equal gain",
         {clip(bwf, 0.0, 0.5, 0.0), crossfaded(clip(zoom, 0.3, 0.5, 0.1), "linear"),
          crossfaded(clip(zoom, 0.7, 0.4, 0.7), "equal_power"), crossfaded(withOwnFades, "linear")},
         {{0.0, 0.5, true, 0.0, 0.2, "", "linear"},
          {0.3, 0.5, true, 0.2, 0.1, "linear", "equal_power"},
          {0.7, 0.4, true, 0.1, 0.1, "equal_power", "linear"},
          {1.0, 0.6, true, 0.1, 0.1, "linear", "linear"}},
         {},
         4},
        {"a gap between the clips",
         {clip(bwf, 0.0, 0.5, 0.0), crossfaded(clip(zoom, 0.6, 0.5, 0.1), "equal_power")},
         {{0.0, 0.5}, {0.6, 0.5}},
         {overlap, unpaired},
         2},
        {"a form outside 1...8",
         {clip(bwf, 0.0, 0.5, 0.0), crossfaded(clip(zoom, 0.4, 0.5, 0.1), "linear", 9)},
         {{0.0, 0.5}, {0.4, 0.5}},
         {form, unpaired},
         2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CPRAudioTrackSpec track;
        track.name = "X";
        track.clips = test.clips;
        const auto appended = append(track);
        EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(appended.project), std::vector<CPRValidationIssue>{});
        EXPECT_EQ(appended.report.warnings, test.warnings);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(appended.project));
        const auto found = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const CPRTrackModel& t) { return t.name == "X"; });
        ASSERT_NE(found, model.tracks.end());
        ASSERT_EQ(found->audioEvents.size(), test.events.size());
        for (std::size_t k = 0; k < test.events.size(); ++k) {
            SCOPED_TRACE(k);
            const auto& event = found->audioEvents[k];
            const auto& expected = test.events[k];
            const double rate = CPRMediaFacts::readWavMeta(test.clips[k].mediaPath).sampleRate;
            EXPECT_DOUBLE_EQ(event.start, expected.start);
            EXPECT_NEAR(event.length, expected.seconds * rate, 1.0);
            EXPECT_NEAR(event.offset, test.clips[k].sourceInSeconds * rate, 1.0);
            EXPECT_EQ(event.path, PortableFilePath::normalize(test.clips[k].mediaPath));
            EXPECT_EQ(event.isNested, expected.nested);
            const double headRate = CPRMediaFacts::readWavMeta(test.clips[0].mediaPath).sampleRate;
            const auto fade = [&](const std::optional<CPRFadeModel>& model, double seconds, const std::string& shape,
                                  double scale) {
                if (seconds == 0.0) {
                    EXPECT_FALSE(model && model->length > 0);
                    return;
                }
                ASSERT_TRUE(model);
                EXPECT_NEAR(model->length, seconds * scale, 1.0);
                EXPECT_EQ(cprFadeShapeName(model->shape), shape);
            };
            // Crossfades are counted at the head's rate, a last member's own fade-out at its own.
            fade(event.fadeIn, expected.fadeIn, expected.fadeInShape, headRate);
            const bool ownFadeOut = k + 1 == test.events.size() && k > 0 && expected.nested;
            fade(event.fadeOut, expected.fadeOut, expected.fadeOutShape, ownFadeOut ? rate : headRate);
        }
        // The track's event list counts the head and one reference per nested member.
        const auto nameWire = CPRProjectBytes::encodeNameWire("X");
        const auto wireAt = findBytes(appended.project, nameWire, 0, static_cast<std::int64_t>(appended.project.size()));
        ASSERT_GE(wireAt, 0);
        EXPECT_EQ(readUInt32BE(appended.project, wireAt + static_cast<std::int64_t>(nameWire.size()) + 12), test.listed);
    }
}

// A run of crossfaded clips of any length reads back whole: every member in run order
// with its position, length, source offset and both crossfades (counted at the head's
// rate), and no diagnostic. Runs past 64 members once lost their later members, and a
// long run's later fades named fade classes behind the track and read back as none.
// Every third clip is on other media, so members are made from the event template, from
// a known clip and as new clip blocks.
TEST(CPRAudioTracks, CrossfadeRunsOfAnyLengthReadBackWhole) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    constexpr double kStep = 0.25;
    constexpr double kSeconds = 0.3;
    constexpr double kOffset = 0.1;
    const auto curveOf = [](std::size_t k) { return k % 2 == 1 ? "equal_power" : "linear"; };
    for (const std::size_t members : {1u, 2u, 64u, 65u, 200u}) {
        SCOPED_TRACE(std::to_string(members) + " members");
        CPRAudioTrackSpec track;
        track.name = "X";
        for (std::size_t k = 0; k <= members; ++k) {
            auto spec = clip(k % 3 == 0 ? bwf : zoom, static_cast<double>(k) * kStep, kSeconds, kOffset);
            track.clips.push_back(k == 0 ? spec : crossfaded(spec, curveOf(k)));
        }
        const auto appended = append(track);
        EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(appended.project), std::vector<CPRValidationIssue>{});
        EXPECT_EQ(appended.report.warnings, std::vector<std::string>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(appended.project));
        EXPECT_EQ(model.diagnostics, std::vector<CPRReadDiagnostic>{});
        const auto found = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const CPRTrackModel& t) { return t.name == "X"; });
        ASSERT_NE(found, model.tracks.end());
        ASSERT_EQ(found->audioEvents.size(), members + 1);
        const double headRate = CPRMediaFacts::readWavMeta(bwf).sampleRate;
        const double crossfade = (kSeconds - kStep) * headRate;
        for (std::size_t k = 0; k <= members; ++k) {
            SCOPED_TRACE(k);
            const auto& event = found->audioEvents[k];
            const double rate = CPRMediaFacts::readWavMeta(track.clips[k].mediaPath).sampleRate;
            EXPECT_DOUBLE_EQ(event.start, static_cast<double>(k) * kStep);
            EXPECT_NEAR(event.length, kSeconds * rate, 1.0);
            EXPECT_NEAR(event.offset, kOffset * rate, 1.0);
            EXPECT_TRUE(event.isNested);
            if (k == 0) {
                EXPECT_FALSE(event.fadeIn);
            } else {
                ASSERT_TRUE(event.fadeIn);
                EXPECT_NEAR(event.fadeIn->length, crossfade, 1.0);
                EXPECT_EQ(cprFadeShapeName(event.fadeIn->shape), curveOf(k));
            }
            if (k == members) {
                EXPECT_FALSE(event.fadeOut);
            } else {
                ASSERT_TRUE(event.fadeOut);
                EXPECT_NEAR(event.fadeOut->length, crossfade, 1.0);
                EXPECT_EQ(cprFadeShapeName(event.fadeOut->shape), curveOf(k + 1));
            }
        }
    }
}

// A chain whose second member's size field is wrong: the reader leaves that member out
// and names the byte, never reading past the event that holds a member; the head, the
// first member and the third (whose own frame is whole, inside the first) still read.
TEST(CPRAudioTracks, AChainMemberOfAWrongSizeIsLeftOutWithTheByteNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    CPRAudioTrackSpec track;
    track.name = "X";
    track.clips.push_back(clip(zoom, 0.0, 0.3, 0.1));
    for (int k = 1; k <= 3; ++k) track.clips.push_back(crossfaded(clip(zoom, 0.25 * k, 0.3, 0.1), "linear"));
    const Bytes written = append(track).project;
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written));
    const auto heads = parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(written.size()));
    ASSERT_EQ(heads.size(), 1u);
    const auto inside = [&](const CPROwnerOfClass& holder) {
        const auto found = parsed.ownersOfClass("MAudioEvent", holder.bodyStart, holder.bodyStart + holder.bodySize);
        EXPECT_EQ(found.size(), 1u);
        return found.at(0);
    };
    const auto first = inside(heads[0]);
    const auto second = inside(first);
    const std::int64_t sizeField = second.bodyStart - 4;
    const std::int64_t room = first.bodyStart + first.bodySize - second.bodyStart;
    const auto named = [](std::int64_t at) { return "at byte " + std::to_string(at); };
    struct Case {
        const char* name;
        std::uint32_t size;
        std::string want;
    };
    const Case kCases[] = {
        {"one byte past the first member", static_cast<std::uint32_t>(room + 1),
         "past the end of the event holding it " + named(first.bodyStart + first.bodySize)},
        {"past the file", 0xFFFFFFF0u, "size field " + named(sizeField)},
        {"empty", 0u, "size field " + named(sizeField) + " claims 0 bytes) is no audio event object"},
        {"too short for an event", 10u, "nested " + named(second.bodyStart) + " has 10 bytes, too few for an event"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes project = written;
        writeUInt32BE(project, sizeField, c.size);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
        const auto found = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const CPRTrackModel& t) { return t.name == "X"; });
        ASSERT_NE(found, model.tracks.end());
        std::vector<double> starts;
        for (const auto& event : found->audioEvents) starts.push_back(event.start);
        EXPECT_EQ(starts, (std::vector<double>{0.0, 0.25, 0.75}));
        ASSERT_EQ(model.diagnostics.size(), 1u);
        EXPECT_NE(model.diagnostics[0].message.find(c.want), std::string::npos) << model.diagnostics[0].message;
    }
}

// Track versions: the active one's clips are the track's, the others keep their own
// event lists in the version collection (their media new to the project or reused); the
// reader finds every version with its name and clips. A track state (colour, hidden)
// puts entries in front of the version collection: the versions' cluster segments and
// reuse events still name their own objects (they named bytes 58 too early before).
TEST(CPRAudioTracks, TrackVersionsReadBackWithTheActiveOneOnTheTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    struct Case {
        const char* timebase;
        std::optional<CPRTrackState> state;
    };
    for (const auto& [timebase, state] : {Case{"linear", std::nullopt}, Case{"musical", std::nullopt},
                                          Case{"linear", CPRTrackState{.hidden = true, .colorIndex = 5}},
                                          Case{"musical", CPRTrackState{.colorIndex = 2}}}) {
        SCOPED_TRACE(std::string(timebase) + (state ? " with a state" : ""));
        CPRAudioTrackSpec track;
        track.name = "Vox";
        track.trackTimebase = timebase;
        track.trackState = state;
        track.versions = {{.name = "Take 1", .clips = {clip(zoom, 0.5, 1.0, 0.2), clip(bwf, 2.0, 0.3, 0.1)}},
                          {.name = "Take 2", .isActive = true, .clips = {clip(bwf, 0.0, 0.5, 0.0)}},
                          {.name = "Empty"}};
        const auto appended = append(track);
        EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(appended.project), std::vector<CPRValidationIssue>{});
        EXPECT_EQ(appended.report.warnings, std::vector<std::string>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(appended.project));
        const auto found = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const CPRTrackModel& t) { return t.name == "Vox"; });
        ASSERT_NE(found, model.tracks.end());
        EXPECT_EQ(found->colorIndex, state && state->colorIndex ? *state->colorIndex : -1);
        EXPECT_EQ(found->hidden, state && state->hidden);
        ASSERT_EQ(found->audioEvents.size(), 1u);
        EXPECT_NEAR(found->audioEvents[0].length, 0.5 * 44100, 1.0);
        ASSERT_EQ(found->trackVersions.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v) {
            SCOPED_TRACE(v);
            const auto& version = found->trackVersions[v];
            EXPECT_EQ(version.name, track.versions[v].name);
            EXPECT_EQ(version.versionID, static_cast<std::int64_t>(v + 1));
            if (track.versions[v].isActive) {
                EXPECT_TRUE(version.isEmpty);
                continue;
            }
            ASSERT_EQ(version.audioEvents.size(), track.versions[v].clips.size());
            for (std::size_t k = 0; k < version.audioEvents.size(); ++k) {
                const auto& spec = track.versions[v].clips[k];
                const double rate = CPRMediaFacts::readWavMeta(spec.mediaPath).sampleRate;
                EXPECT_EQ(version.audioEvents[k].path, PortableFilePath::normalize(spec.mediaPath));
                EXPECT_NEAR(version.audioEvents[k].length, spec.durationSeconds * rate, 1.0);
                EXPECT_NEAR(version.audioEvents[k].offset, spec.sourceInSeconds * rate, 1.0);
                if (std::string(timebase) == "linear") {
                    EXPECT_DOUBLE_EQ(version.audioEvents[k].start, spec.startSeconds);
                }
            }
        }
        EXPECT_EQ(appended.pool.entryList.size(), 2u);
    }
}

// A recorded file keeps its takes wherever its first clip is written: as the project's
// first clip (the declaration block) on the track, or as a new file in the event list
// of a version that does not play; its pool entry is marked as recorded.
TEST(CPRAudioTracks, RecordedMediaKeepTheirTakesOnTheTrackAndInAVersion) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    const std::map<std::string, std::vector<CPRTakeRegionSpec>> regions{
        {PortableFilePath::normalize(zoom),
         {{.name = "Take 1", .regionStart = 0.0, .regionLength = 0.25, .anchor = 42.0},
          {.name = "Take 2", .regionStart = 0.25, .regionLength = 0.25, .anchor = 42.0}}}};
    const std::map<std::string, double> times{{PortableFilePath::normalize(zoom), 42.0}};
    CPRAudioTrackSpec onTrack;
    onTrack.name = "Vox";
    onTrack.clips = {clip(zoom, 0.5, 0.4, 0.1), clip(bwf, 2.0, 0.3, 0.0)};
    CPRAudioTrackSpec inVersion;
    inVersion.name = "Vox";
    inVersion.versions = {{.name = "Take A", .isActive = true, .clips = {clip(bwf, 0.0, 0.5, 0.0)}},
                          {.name = "Take B", .clips = {clip(zoom, 1.0, 0.4, 0.1)}}};
    for (const auto* track : {&onTrack, &inVersion}) {
        SCOPED_TRACE(track->versions.empty() ? "on the track" : "in a version");
        const auto appended = append(*track, &regions, &times);
        EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(appended.project), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(appended.project));
        std::vector<const CPRAudioEventModel*> events;
        for (const auto& t : model.tracks) {
            for (const auto& event : t.audioEvents) events.push_back(&event);
            for (const auto& version : t.trackVersions)
                for (const auto& event : version.audioEvents) events.push_back(&event);
        }
        std::size_t recorded = 0;
        for (const auto* event : events) {
            if (event->path != PortableFilePath::normalize(zoom)) {
                EXPECT_TRUE(event->regionMarkers.empty());
                continue;
            }
            ++recorded;
            ASSERT_EQ(event->regionMarkers.size(), 2u);
            EXPECT_EQ(event->regionMarkers[1].name, "Take 2");
            EXPECT_DOUBLE_EQ(std::bit_cast<double>(event->regionMarkers[1].first), 0.25 * 44100);
            EXPECT_DOUBLE_EQ(event->regionValue, 42.0);
        }
        EXPECT_EQ(recorded, 1u);
        std::vector<bool> flags;
        for (const auto& entry : appended.pool.entryList) flags.push_back(entry.flag);
        EXPECT_EQ(flags, (track->versions.empty() ? std::vector<bool>{true, false} : std::vector<bool>{false, true}));
    }
}

// The declarations in front of the tracks, kept and extended track by track, are those the
// plain choice makes of the kept ones with the track's behind them, and the kept table is
// the one made of them: for a track's declarations behind the kept ones in order (the
// table followed), and for those at the last kept offset, in front of it, out of order or
// at one offset twice, and a table made for other declarations (each taken the plain way).
// The project's declarations lie in front of the Arrangement and in it, now and then two
// at one offset.
TEST(CPRAudioTracks, DeclarationsInFrontExtendedTrackByTrackAreThePlainChoice) {
    const std::vector<std::string> names = {"MAudioEvent", "MListNode", "PAudioClip", "MFade", "MTrackVariation", "FNPath"};
    constexpr std::int64_t kArrangement = 1000;
    std::mt19937 random(20261230);
    const auto declaration = [&](std::int64_t offset) {
        return CPRClassDecl{.declarationOffset = offset,
                            .className = names[random() % names.size()],
                            .isFull = random() % 2 == 0,
                            .reference = offset - 64};
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<CPRClassDecl> project;
        std::int64_t offset = static_cast<std::int64_t>(random() % 40) * 50;
        for (auto k = random() % 30; k-- > 0;) {
            offset += random() % 4 == 0 ? 0 : 1 + static_cast<std::int64_t>(random() % 90);
            project.push_back(declaration(offset));
        }
        auto kept = declarationsInFront(project, kArrangement);
        auto classes = frontClassesOf(kept, kArrangement);
        if (round % 10 == 0 && !kept.empty()) classes = {};
        for (int track = 0; track < 12; ++track) {
            SCOPED_TRACE(track);
            const auto form = random() % 10;
            std::int64_t at = kept.empty() ? 0 : kept.back().declarationOffset + 1 + static_cast<std::int64_t>(random() % 60);
            if (form == 6 && !kept.empty()) at = kept.back().declarationOffset;
            if (form == 7) at -= 1 + static_cast<std::int64_t>(random() % 300);
            std::vector<CPRClassDecl> added;
            for (auto k = random() % 12; k-- > 0;) {
                added.push_back(declaration(at));
                at += 1 + static_cast<std::int64_t>(random() % 60);
            }
            if (form == 8 && added.size() > 1) std::swap(added.front(), added.back());
            if (form == 9 && added.size() > 1) added[1].declarationOffset = added[0].declarationOffset;
            auto plain = kept;
            plain.insert(plain.end(), added.begin(), added.end());
            plain = declarationsInFront(plain, kArrangement);
            extendDeclarationsInFront(kept, classes, added, kArrangement);
            ASSERT_EQ(kept, plain);
            ASSERT_EQ(classes, frontClassesOf(plain, kArrangement));
        }
    }
}

// A large run's clip facts (media keys, header facts, pool clip names, media identities)
// made on a second thread ahead of the walk: each case's run is the bytes, report, pool
// and pool clips of the same run walked without them, or refused with the same error,
// and a walk whose facts were all made ahead asks for no header facts itself. The run is
// large enough for the thread (the threshold lowered): its clips play files of their own
// (new media blocks), some the file of a clip of an earlier track (reuse), every third one
// crossfades into the clip before it, a track plays an active version beside an inactive
// one, another is musical, and one clip's header facts may fail.
TEST(CPRAudioTracks, ClipFactsMadeAheadWriteTheBytesOfTheWalkAlone) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    enum class Failing { none, everywhere, besideOnly };
    struct Case {
        const char* name;
        Failing failing = Failing::none;
        bool identityTable = false;
        std::size_t clipsAhead = 512;
        std::size_t leastClips = 0;
        bool threaded = true;  // whether the facts are made on a second thread
    };
    const Case kCases[] = {
        {"every fact made ahead"},
        {"one clip's header facts fail on any thread", Failing::everywhere},
        {"the header facts fail on the second thread only", Failing::besideOnly},
        {"a build keeping a table of media identities", Failing::none, true},
        {"fewer clips kept ahead than a track holds", Failing::none, false, 1},
        {"a run below the threshold", Failing::none, false, 512, 100000, false},
    };
    std::vector<CPRAudioTrackSpec> tracks(6);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        auto& track = tracks[t];
        track.name = "Track " + std::to_string(t);
        if (t == 3) track.trackTimebase = "musical";
        std::vector<CPRClipSpec> clips;
        for (int k = 0; k < 40; ++k) {
            const bool reused = t > 0 && k % 7 == 3;
            auto played = clip("/nowhere/takes/t" + std::to_string(reused ? 0 : t) + "-" + std::to_string(k) + ".wav", 0.5 * k,
                               0.6, 0.01 * (k % 5));
            if (k % 3 == 1) played = crossfaded(played, k % 2 == 0 ? "equal_power" : "linear");
            if (k % 11 == 5) played.clipName = "named " + std::to_string(k);
            clips.push_back(std::move(played));
        }
        if (t == 2) {
            track.versions = {{.name = "Take 1", .clips = {clips[0], clips[5], clips[9]}},
                              {.name = "Take 2", .isActive = true, .clips = std::move(clips)}};
        } else {
            track.clips = std::move(clips);
        }
    }
    const std::string broken = tracks[4].clips[17].mediaPath;
    std::vector<const CPRAudioTrackSpec*> run;
    for (const auto& track : tracks) run.push_back(&track);

    const Bytes base = CPREmptyProject::emptyCubase13Base();
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base));
    const auto caller = std::this_thread::get_id();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> askedHere{0};
        const auto wavMeta = [&](const std::string& path) {
            const bool here = std::this_thread::get_id() == caller;
            if (here) ++askedHere;
            if (path == broken && (c.failing == Failing::everywhere || (c.failing == Failing::besideOnly && !here)))
                throw CPRError(CPRError::Kind::malformed, "cannot read WAV " + path);
            return CPRWavMeta{.channels = 2, .sampleRate = 48000.0, .bitDepth = 24, .sampleCount = 48000 * 60};
        };
        struct Walked {
            Appended appended;
            std::string error;
            int askedHere = 0;
        };
        const auto walk = [&](bool ahead) {
            Walked walked;
            CPRAudioTrackWriter::CPRMediaIdentities identities;
            CPRAudioTrackBuild build = buildInto(walked.appended, parsed);
            build.wavMeta = wavMeta;
            if (c.identityTable) build.mediaIdentities = &identities;
            askedHere = 0;
            {
                std::optional<CPRAudioTrackWriter::CPRClipFactsAhead> facts;
                if (ahead) {
                    facts.emplace(run, build.wavMeta,
                                  CPRAudioTrackWriter::CPRClipFactsAheadOptions{
                                      .leastClips = c.leastClips, .clipsAhead = c.clipsAhead, .identities = !c.identityTable});
                    EXPECT_EQ(facts->running(), c.threaded && std::thread::hardware_concurrency() > 1);
                    build.factsAhead = &*facts;
                }
                try {
                    walked.appended.project = appendAudioTracks(base, run, build);
                } catch (const CPRError& error) {
                    walked.error = error.what();
                }
            }
            walked.askedHere = askedHere;
            return walked;
        };
        const auto alone = walk(false);
        const auto ahead = walk(true);
        EXPECT_EQ(ahead.error, alone.error);
        EXPECT_EQ(alone.error.empty(), c.failing != Failing::everywhere) << alone.error;
        EXPECT_EQ(ahead.appended.report, alone.appended.report);
        EXPECT_EQ(ahead.appended.pool, alone.appended.pool);
        EXPECT_EQ(ahead.appended.poolClips, alone.appended.poolClips);
        ASSERT_EQ(ahead.appended.project.size(), alone.appended.project.size());
        const auto differs = std::mismatch(ahead.appended.project.begin(), ahead.appended.project.end(),
                                           alone.appended.project.begin());
        EXPECT_EQ(differs.first, ahead.appended.project.end())
            << "first difference at byte " << (differs.first - ahead.appended.project.begin());
        if (c.failing == Failing::none && c.threaded && std::thread::hardware_concurrency() > 1) {
            // The inactive version's clips are no track's own: the walk asks for theirs.
            EXPECT_EQ(ahead.askedHere, 3);
            EXPECT_GT(alone.askedHere, 200);
        }
        if (c.failing == Failing::none) {
            EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(ahead.appended.project), std::vector<CPRValidationIssue>{});
        }
    }
}

// The form-2 clip template bound once is kept for the run's later tracks: every track of
// a run is the bytes, the report, the pool and the pool clips of the same track written
// with the template bound anew for it, for tracks of one brick and of two mixed, either
// timebase, crossfaded clips (whose members are form-2 blocks too) and a recorded clip
// (whose block is edited after it is joined), at every track of the run.
TEST(CPRAudioTracks, AFormTwoBindingKeptForLaterTracksWritesTheBytesOfOneBoundForEachTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::map<std::string, CPRTrackBrickTemplate> bricks{{"stereo", stereoTrack()}, {"mono", monoTrack()}};
    struct Case {
        const char* name;
        std::vector<std::string> formats;  // by track, in turn
        bool recorded = false;
    };
    const Case kCases[] = {
        {"stereo tracks", {"stereo"}},
        {"stereo and mono tracks in turn", {"stereo", "mono", "mono"}},
        {"a recorded clip among them", {"stereo", "mono"}, true},
    };
    const auto wavMeta = [](const std::string&) {
        return CPRWavMeta{.channels = 2, .sampleRate = 44100.0, .bitDepth = 16, .sampleCount = 44100 * 30};
    };
    const std::string recordedPath = "/nowhere/bound/t2-3.wav";
    const std::map<std::string, std::vector<CPRTakeRegionSpec>> takeRegions{
        {PortableFilePath::normalize(recordedPath), {{.name = "Take 1", .regionStart = 0.0, .regionLength = 0.25, .anchor = 42.0}}}};
    const Bytes project = CPRArrangementSetup::appendTrackRows(CPREmptyProject::emptyCubase13Base(), 6);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto list = CPRTrackTree::trackListEnd(parsed, std::nullopt);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<CPRAudioTrackSpec> tracks(6);
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            tracks[t].name = "Bound " + std::to_string(t);
            tracks[t].format = c.formats[t % c.formats.size()];
            tracks[t].trackTimebase = t % 2 == 0 ? "linear" : "musical";
            for (int k = 0; k < 6; ++k) {
                auto played = clip("/nowhere/bound/t" + std::to_string(t) + "-" + std::to_string(k) + ".wav", 0.5 * k, 0.6, 0.0);
                tracks[t].clips.push_back(k % 3 == 2 ? crossfaded(played, "linear") : played);
            }
        }
        Appended kept;
        Appended anew;
        const auto build = [&](Appended& result) {
            CPRAudioTrackBuild made = buildInto(result, parsed);
            made.bricksByFormat = &bricks;
            made.wavMeta = wavMeta;
            if (c.recorded) made.takeRegions = &takeRegions;
            return made;
        };
        auto keptBuild = build(kept);
        auto anewBuild = build(anew);
        auto keptRun = beginAudioTrackRun(parsed, list.payloadEnd);
        auto anewRun = beginAudioTrackRun(parsed, list.payloadEnd);
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            SCOPED_TRACE("track " + std::to_string(k));
            appendToAudioTrackRun(keptRun, tracks[k], keptBuild);
            ASSERT_TRUE(keptBuild.boundForm2.has_value());
            anewBuild.boundForm2.reset();
            appendToAudioTrackRun(anewRun, tracks[k], anewBuild);
            ASSERT_EQ(keptRun.bytes.size(), anewRun.bytes.size());
            const auto differs = std::mismatch(keptRun.bytes.begin(), keptRun.bytes.end(), anewRun.bytes.begin());
            ASSERT_EQ(differs.first, keptRun.bytes.end()) << "first difference at byte " << (differs.first - keptRun.bytes.begin());
            EXPECT_EQ(kept.report, anew.report);
            EXPECT_EQ(kept.pool, anew.pool);
            EXPECT_EQ(kept.poolClips, anew.poolClips);
        }
        auto bytes = spliceAudioTrackRun(Bytes(project), std::move(keptRun), list.ownerSizeOffset);
        writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + 6));
        CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
        for (const auto& issue : CPRFinishedProjectCheck::validateFinished(bytes)) ADD_FAILURE() << issue.offset << ": " << issue.message;
    }
}

// A file played twice is found wherever its second clip lies: on the same track, on a
// later one, in a version of either, or none when every path differs (by a letter's
// case, a trailing character, an empty path once). Then drawn runs of thousands of
// clips, each path once or one of them again at a drawn place, against a plain set.
TEST(CPRAudioTracks, AFilePlayedTwiceIsFoundWhereverItsSecondClipLies) {
    const auto clipsOf = [](std::initializer_list<const char*> paths) {
        std::vector<CPRClipSpec> clips;
        for (const auto* path : paths) clips.push_back({.mediaPath = path});
        return clips;
    };
    const auto trackOf = [&](std::initializer_list<const char*> paths,
                             std::initializer_list<std::initializer_list<const char*>> versions = {}) {
        CPRAudioTrackSpec track{.clips = clipsOf(paths)};
        for (const auto& version : versions) track.versions.push_back({.clips = clipsOf(version)});
        return track;
    };
    struct Case {
        const char* what;
        std::vector<CPRAudioTrackSpec> tracks;
        bool twice;
    };
    const std::vector<Case> cases = {
        {"no track", {}, false},
        {"tracks without clips", {trackOf({}), trackOf({})}, false},
        {"every path once", {trackOf({"/a.wav", "/b.wav"}), trackOf({"/c.wav"}, {{"/d.wav"}, {"/e.wav", ""}})}, false},
        {"paths told apart by case and a last character", {trackOf({"/A.wav", "/a.wav", "/a.wav "}), trackOf({"/a.wa"})}, false},
        {"twice on one track", {trackOf({"/a.wav", "/b.wav", "/a.wav"})}, true},
        {"on a later track", {trackOf({"/a.wav"}), trackOf({"/b.wav"}), trackOf({"/c.wav", "/a.wav"})}, true},
        {"in a version of the same track", {trackOf({"/a.wav"}, {{"/b.wav"}, {"/a.wav"}})}, true},
        {"in two versions of two tracks", {trackOf({}, {{"/a.wav"}}), trackOf({"/b.wav"}, {{"/c.wav", "/a.wav"}})}, true},
        {"an empty path twice", {trackOf({""}), trackOf({""})}, true},
    };
    for (const auto& c : cases) {
        std::vector<const CPRAudioTrackSpec*> tracks;
        for (const auto& track : c.tracks) tracks.push_back(&track);
        EXPECT_EQ(mediaPlayedTwice(tracks), c.twice) << c.what;
    }

    std::mt19937 random(20261231);
    for (int draw = 0; draw < 20; ++draw) {
        std::vector<CPRAudioTrackSpec> drawn(1 + random() % 40);
        std::vector<CPRClipSpec*> all;
        for (auto& track : drawn) {
            track.clips.resize(random() % 200);
            for (auto& clip : track.clips) all.push_back(&clip);
            if (random() % 4 == 0) {
                track.versions.resize(1 + random() % 3);
                for (auto& version : track.versions) {
                    version.clips.resize(random() % 50);
                    for (auto& clip : version.clips) all.push_back(&clip);
                }
            }
        }
        for (std::size_t k = 0; k < all.size(); ++k) all[k]->mediaPath = "/session/Audio/take " + std::to_string(k) + ".wav";
        if (all.size() > 1 && draw % 2 == 1) all[random() % all.size()]->mediaPath = all[random() % all.size()]->mediaPath;
        std::set<std::string> plain;
        bool twice = false;
        for (const auto* clip : all) twice = !plain.insert(clip->mediaPath).second || twice;
        std::vector<const CPRAudioTrackSpec*> tracks;
        for (const auto& track : drawn) tracks.push_back(&track);
        EXPECT_EQ(mediaPlayedTwice(tracks), twice) << "draw " << draw << ", " << all.size() << " clips";
    }
}

}  // namespace
