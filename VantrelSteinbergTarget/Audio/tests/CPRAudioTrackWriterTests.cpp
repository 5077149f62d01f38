// Clips placed on the empty stereo audio track of a project Cubase 13 saved (no clip in
// the project yet), with clip blocks cut at test time from clip events of other saved
// projects: the track put back validates, and our reader finds the clips with their
// times (to the sample), media, gain and fades.
#include "VantrelSteinbergTarget/Audio/CPRAudioTrackWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRFinishedProjectCheck.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using namespace CPRAudioTrackWriter;

constexpr const char* kEmptyTrackProject = "NutstoneOrg-PS.Git-Testing__test.cpr";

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

// The declaration block of Cubase 11's Zip-A-Dee-Doo-Dah and the first form-2 event of
// Cubase 12's rausche-dirsch, cut out at test time.
const CPRClipTemplates& savedTemplates() {
    static const CPRClipTemplates templates = [] {
        CPRClipTemplates result;
        const Bytes declaring = CPRTestProjects::readRealProject(
            "takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr");
        const auto first = savedEvents(declaring).front();
        result.declaration = CPRClipBlocks::harvestClipBlock(
            declaring, first.start, first.end,
            CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(declaring)).geometry.archiveBase);
        const Bytes newer = CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr");
        const auto events = savedEvents(newer);
        const auto donor = *std::find_if(events.begin(), events.end(),
                                         [](const SavedEvent& e) { return !e.declares && e.end - e.start > 300; });
        result.form2 = CPRClipBlocks::harvestClipBlock(
            newer, donor.start, donor.end,
            CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(newer)).geometry.archiveBase);
        return result;
    }();
    return templates;
}

std::string wav(const char* name) { return SharedFixtures::corpusFile("wav", name).string(); }

// The saved project's first audio track object ("MAudioTrackEvent"), the event list's
// owner: where it starts and ends.
std::pair<std::int64_t, std::int64_t> firstAudioTrack(const Bytes& project) {
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(project)) {
        if (declaration.name != "MAudioTrackEvent") continue;
        const std::int64_t sizeField = declaration.position + 8 + 17 + 2;
        return {declaration.position, sizeField + 4 + readUInt32BE(project, sizeField)};
    }
    return {-1, -1};
}

struct Placed {
    Bytes project;
    CPRBuildReport report;
    CPRPoolState pool;
    CPRPoolClips poolClips;
};

// With `brickOnFailure`, a failure of the placement leaves there the brick as it is then;
// with `identities`, the blocks take their media identities from that table.
Placed placeOnSavedTrack(const std::vector<CPRClipSpec>& clips, Bytes* brickOnFailure = nullptr,
                         CPRMediaIdentities* identities = nullptr) {
    Placed placed;
    const Bytes project = CPRTestProjects::readRealProject(kEmptyTrackProject);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto [start, end] = firstAudioTrack(project);
    EXPECT_GT(start, 0);
    // The writer counts references from 232; the saved project from its archive base.
    const std::int64_t shift = kCPRWriterArchiveBase - parsed.geometry.archiveBase;
    CPRClasses classes;
    std::set<std::int64_t> declarations;
    for (const auto& [offset, declaration] : parsed.classesByOffset) {
        declarations.insert(offset + shift);
        if (offset < start) classes.declaredBefore.emplace(declaration.className, offset + shift);
    }
    CPRTrackClipContext context{.classes = classes,
                                .declarationPositions = declarations,
                                .pool = placed.pool,
                                .poolClips = placed.poolClips,
                                .report = placed.report,
                                .templates = savedTemplates(),
                                .wavMeta = [](const std::string& path) { return CPRMediaFacts::readWavMeta(path); },
                                .tempoBpm = 120.0,
                                .mediaIdentities = identities};
    Bytes brick(project.begin() + start, project.begin() + end);
    try {
        placeTrackClips(brick, start + shift, "Audio 01", "", clips, context);
    } catch (...) {
        if (brickOnFailure) *brickOnFailure = brick;
        throw;
    }
    placed.project = CPRSplice::spliceWithFixups(project, start, end - start, brick,
                                                 CPRSplice::containerSizeFieldsAround(project, start));
    return placed;
}

CPRClipSpec clip(const std::string& path, double ticks, double seconds, double offset) {
    CPRClipSpec spec;
    spec.mediaPath = path;
    spec.startTicks = ticks;
    spec.durationSeconds = seconds;
    spec.sourceInSeconds = offset;
    return spec;
}

TEST(CPRAudioTrackWriter, ClipsOnASavedStereoTrackReadBackWithTheirMediaTimesAndFades) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const std::string zoom = wav("lordB8r-reaper__Zoom (monitor) - 003-01.wav");
    std::vector<CPRClipSpec> clips;
    clips.push_back(clip(bwf, 960, 0.5, 0.1));
    clips.back().gainDb = -3.0;
    clips.back().attributes = CPRClipAttrs{.fadeInLength = 0.05, .fadeOutLength = 0.1, .fadeOutCurve = "equal_power"};
    clips.push_back(clip(zoom, 3840, 1.0, 0.25));
    clips.back().documentClipName = "Zoom take";
    clips.back().attributes = CPRClipAttrs{.fadeInLength = 0.02, .fadeInShape = 3};
    clips.push_back(clip(bwf, 7680, 0.3, 0.4));
    clips.back().attributes = CPRClipAttrs{.muted = true};
    const Placed placed = placeOnSavedTrack(clips);
    EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(placed.project), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(placed.report.warnings.empty());

    // Two media entered the pool (the third clip reuses the first's).
    ASSERT_EQ(placed.poolClips.size(), 2u);
    ASSERT_EQ(placed.pool.entryList.size(), 2u);
    EXPECT_EQ(placed.pool.entryList[0].name, "wavinfo__umid");
    EXPECT_EQ(placed.pool.entryList[0].poolID, 4);
    EXPECT_EQ(placed.pool.entryList[1].poolID, 5);

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(placed.project));
    const auto track = std::find_if(model.tracks.begin(), model.tracks.end(),
                                    [](const CPRTrackModel& t) { return t.name == "Audio 01"; });
    ASSERT_NE(track, model.tracks.end());
    ASSERT_EQ(track->audioEvents.size(), clips.size());
    for (std::size_t k = 0; k < clips.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& event = track->audioEvents[k];
        const auto meta = CPRMediaFacts::readWavMeta(clips[k].mediaPath);
        EXPECT_EQ(event.path, PortableFilePath::normalize(clips[k].mediaPath));
        EXPECT_DOUBLE_EQ(event.start, *clips[k].startTicks);
        EXPECT_NEAR(event.length, clips[k].durationSeconds * meta.sampleRate, 1.0);
        EXPECT_NEAR(event.offset, clips[k].sourceInSeconds * meta.sampleRate, 1.0);
        EXPECT_NEAR(event.gainDB, clips[k].gainDb, 1e-4);
    }
    const auto& first = track->audioEvents[0];
    ASSERT_TRUE(first.fadeIn && first.fadeOut);
    EXPECT_NEAR(first.fadeIn->length, 0.05 * 44100, 1.0);
    EXPECT_EQ(first.fadeIn->shape, CPRFadeShape::linear);
    EXPECT_NEAR(first.fadeOut->length, 0.1 * 44100, 1.0);
    EXPECT_EQ(first.fadeOut->shape, CPRFadeShape::equalPower);
    const auto& second = track->audioEvents[1];
    EXPECT_EQ(second.name, "Zoom take");
    ASSERT_TRUE(second.fadeIn);
    EXPECT_EQ(second.fadeIn->shape, CPRFadeShape::spline);
    EXPECT_EQ(second.fadeIn->presetIndex, 3);
    EXPECT_TRUE(track->audioEvents[2].muted);
    EXPECT_FALSE(first.muted);
    // The reuse record names the first clip's media object.
    EXPECT_EQ(track->audioEvents[2].clipRef, first.clipRef);
}

// On a saved musical track a crossfaded clip is nested in the clip before it: the
// members keep their tick positions (the overlap is measured in seconds), nothing is
// reported, and the reader finds both events as a chain.
TEST(CPRAudioTrackWriter, ACrossfadeOnAMusicalTrackIsNestedWithItsTickPositions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::vector<CPRClipSpec> clips = {clip(wav("wavinfo__umid.wav"), 0, 0.5, 0.0)};
    clips.push_back(clip(wav("wavinfo__umid.wav"), 480, 0.4, 0.5));
    clips.back().startSeconds = 0.25;
    clips.back().attributes = CPRClipAttrs{.crossfadeCurve = "equal_power"};
    const Placed placed = placeOnSavedTrack(clips);
    EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(placed.project), std::vector<CPRValidationIssue>{});
    EXPECT_EQ(placed.report.warnings, std::vector<std::string>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(placed.project));
    std::vector<CPRAudioEventModel> events;
    for (const auto& track : model.tracks) events.insert(events.end(), track.audioEvents.begin(), track.audioEvents.end());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].start, 0.0);
    EXPECT_DOUBLE_EQ(events[1].start, 480.0);
    EXPECT_TRUE(events[0].isNested && events[1].isNested);
    ASSERT_TRUE(events[0].fadeOut && events[1].fadeIn);
    EXPECT_NEAR(events[0].fadeOut->length, 0.25 * 44100, 1.0);
    EXPECT_NEAR(events[1].fadeIn->length, 0.25 * 44100, 1.0);
}

// The build's table of media identities gives every block of a file the identity the
// block finds itself: a file brought in under several pool keys, by a plain clip and by a
// crossfade chain's member, is written as it is without the table, and the table keeps
// the file's identity for the blocks after them.
TEST(CPRAudioTrackWriter, BlocksTakingTheirMediaIdentityFromTheBuildsTableAreTheBlocksWithout) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::string bwf = wav("wavinfo__umid.wav");
    const auto keyed = [&](const char* key, double ticks, double at, double seconds, double offset) {
        auto spec = clip(bwf, ticks, seconds, offset);
        spec.poolKey = key;
        spec.startSeconds = at;
        return spec;
    };
    std::vector<CPRClipSpec> clips = {keyed("a", 0, 0.0, 0.5, 0.0), keyed("b", 480, 0.25, 0.4, 0.5),
                                      keyed("c", 3840, 2.0, 0.3, 0.1), keyed("d", 7680, 4.0, 0.2, 0.3),
                                      keyed("a", 9600, 5.0, 0.2, 0.0)};
    clips[1].attributes = CPRClipAttrs{.crossfadeCurve = "equal_power"};
    CPRMediaIdentities identities;
    const Placed table = placeOnSavedTrack(clips, nullptr, &identities);
    const Placed own = placeOnSavedTrack(clips);
    EXPECT_EQ(table.report.warnings, std::vector<std::string>{});
    EXPECT_EQ(table.pool.entryList.size(), 4u);  // one block for each key
    EXPECT_EQ(table.project, own.project);
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_EQ(identities.begin()->second, CPRClipBlocks::mediaIdentity(bwf));
}

TEST(CPRAudioTrackWriter, AClipItsMediaCannotPlayIsRefusedNamingTheFile) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        CPRClipSpec spec;
        const char* message;
    };
    const std::string bwf = wav("wavinfo__umid.wav");  // one second at 44.1 kHz
    const std::vector<Case> cases = {
        {"runs past the file", clip(bwf, 0, 0.8, 0.5), "wavinfo__umid.wav"},
        {"negative offset", clip(bwf, 0, 0.5, -0.1), "wavinfo__umid.wav"},
        {"length not a number", clip(bwf, 0, std::nan(""), 0.0), "no sample count a project can hold"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            placeOnSavedTrack({test.spec});
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
    }
    // A clip refused after others were made leaves the track's brick as it was handed in:
    // the events go in together, once every clip is made.
    const Bytes project = CPRTestProjects::readRealProject(kEmptyTrackProject);
    const auto [start, end] = firstAudioTrack(project);
    Bytes left;
    EXPECT_THROW(placeOnSavedTrack({clip(bwf, 0, 0.5, 0.1), clip(bwf, 960, 0.8, 0.5)}, &left), CPRError);
    EXPECT_EQ(left, Bytes(project.begin() + start, project.begin() + end));
}

TEST(CPRAudioTrackWriter, ClipFormFollowsWhatThePoolAlreadyHolds) {
    CPRPoolClips pool;
    EXPECT_EQ(clipForm(pool, "/a.wav"), "decl");
    pool["/a.wav"] = {100, "a"};
    EXPECT_EQ(clipForm(pool, "/a.wav"), "reuse");
    EXPECT_EQ(clipForm(pool, "/b.wav"), "form2");
}

}  // namespace
