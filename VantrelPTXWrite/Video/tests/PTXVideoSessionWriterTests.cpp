/*
 * Builds a small film session in memory, has the video session writer put it into session bytes,
 * and checks the result. The helpers turn frame counts into the sample positions of the spec and
 * stand in for the probing of real movies. One test looks at the clip records alone, while the
 * others run the stages in order: plan, lanes, pool, then (in the read-back test) clips, which
 * take the pool's result. State passes from stage to stage in one PTXSessionBuildState, together
 * with one seeded random source. The tests that need fixture sessions are skipped where those are
 * absent.
 */
#include "VantrelPTXWrite/Video/PTXVideoSessionWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// 48,000 / 25 = 1,920 samples, an exact division, so frame positions at 25 fps convert to samples
// without a remainder.
constexpr std::int64_t kSamplesPerFrame = 48'000 / 25;
const std::string kFolder = "/Volumes/Film/Project/Video Files/";

// Without `frames` the spec gives no length and the file depends on the probe: Picture.mov gets
// 1500 that way, while Lost.mov gets nothing.
PTXPoolFileSpec movie(const std::string& name, std::optional<std::int64_t> frames = std::nullopt) {
    return {.path = kFolder + name, .displayName = name, .isVideo = true, .durationFrames = frames};
}

// Takes frames at 25 fps and stores samples, with `end` as start plus length. For
// clip("Insert.mp4", 1600, 100, 50) that is start 3,072,000, end 3,264,000 and sourceIn 96,000.
PTXClipSpec clip(const std::string& file, std::int64_t startFrame, std::int64_t frames, std::int64_t sourceInFrame) {
    return {.sourceFile = kFolder + file,
            .start = startFrame * kSamplesPerFrame,
            .end = (startFrame + frames) * kSamplesPerFrame,
            .sourceIn = sourceInFrame * kSamplesPerFrame};
}

PTXTrackSpec videoTrack(const std::string& name, std::vector<PTXClipSpec> clips, std::vector<PTXPlaylistSpec> playlists = {}) {
    PTXTrackSpec track;
    track.name = name;
    track.type = "video";
    track.clips = std::move(clips);
    track.playlists = std::move(playlists);
    return track;
}

// The pool covers three ways to a length: Picture.mov is measured by the probe, Insert.mp4 brings
// its own 250 frames, and Lost.mov has neither. The order matters, since Picture.mov becomes file
// 0 and Insert.mp4 file 1 in the records expected below.
PTXSessionSpec filmSpec() {
    PTXSessionSpec spec;
    spec.sampleRate = 48'000;
    spec.frameRate = "25";
    spec.poolFiles = {movie("Picture.mov"), movie("Insert.mp4", 250), movie("Lost.mov")};
    auto picture = clip("Picture.mov", 0, 1500, 0);
    picture.color = std::pair{std::uint8_t{7}, std::uint8_t{1}};
    // The first clip plays all 1500 frames of Picture.mov and so can use the whole-file region.
    // The Insert.mp4 clip and the playlist's clip play parts of their files, so they need regions
    // of their own.
    spec.tracks = {videoTrack("Picture", {picture, clip("Insert.mp4", 1600, 100, 50)},
                              {PTXPlaylistSpec{.name = "Picture.1", .clips = {clip("Picture.mov", 10, 100, 20)}}})};
    return spec;
}

// The probe ignores the frame rate it is handed and answers for Picture.mov alone; the empty
// answer for Insert.mp4 does no harm because the spec carries its length.
PTXVideoSessionWriter::MovieFrames movies() {
    return [](const std::string& path, const std::string&) -> std::optional<std::int64_t> {
        if (path == kFolder + "Picture.mov") return 1500;
        return std::nullopt;
    };
}

// Two video tracks with a further playlist each: the registry rows follow the
// plan's ordinals (both tracks, then both playlists), and a clip region plays
// the region after the whole-file regions.
TEST(PTXVideoSessionWriter, ClipRecordsFollowThePlansOrdinals) {
    auto spec = filmSpec();
    // Brings in a clip that plays the whole of Insert.mp4, a clip whose file is not in the pool,
    // and a playlist clip that names "Insert" without its extension.
    spec.tracks.push_back(videoTrack("B Cam", {clip("Insert.mp4", 0, 250, 0), clip("Elsewhere.mov", 5, 5, 0)},
                                     {PTXPlaylistSpec{.name = "B Cam.1", .clips = {clip("Insert", 30, 10, 0)}}}));
    auto random = PTXRandomSource::seeded(1);
    const auto plan = PTXLayoutPlans::init(spec, "", 0, random);
    // Lost.mov measures 0 here and takes no whole-file region: Picture.mov has region 0,
    // Insert.mp4 region 1, and the clip regions start at 2.
    const auto pool = PTXPoolPreparation::prepareVideo(spec, [](const std::string& path) {
        return path == kFolder + "Picture.mov" ? 1500 : 0;
    });
    std::vector<std::string> notes;
    const auto entries = PTXVideoSessionWriter::clipRecords(spec, plan, pool, notes);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Picture", "B Cam", "Picture.1", "B Cam.1"}));
    using Ref = PTXVideoWriter::VideoClipRef;
    // Positions are in frames, although the spec holds samples: 3,072,000 / 1,920 = 1600. The
    // colour travels with the placed clip, not with the region.
    EXPECT_EQ(entries[0].second, (std::vector<Ref>{{.regionIndex = 0, .position = 0, .color = std::pair{std::uint8_t{7}, std::uint8_t{1}}},
                                                   {.regionIndex = 2, .position = 1600}}));
    // The 250-frame clip covers its file, so it reuses region 1 and uses up no clip region; the
    // clip of Elsewhere.mov is dropped with a note.
    EXPECT_EQ(entries[1].second, (std::vector<Ref>{{.regionIndex = 1, .position = 0}}));
    EXPECT_EQ(entries[2].second, (std::vector<Ref>{{.regionIndex = 3, .position = 10}}));
    // The name without an extension still finds Insert.mp4. Its 10 frames become region 4, after
    // region 3 of the first playlist, and no note is made.
    EXPECT_EQ(entries[3].second, (std::vector<Ref>{{.regionIndex = 4, .position = 30}}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], testing::HasSubstr("Elsewhere.mov"));
}

TEST(PTXVideoSessionWriter, AFilmSessionWrittenIntoRealSessionsReadsBack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto sessions = PTXWriteFixtures::emptySessions2022();
    sessions.push_back(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
    for (const auto& path : sessions) {
        SCOPED_TRACE(path.filename().string());
        PTXSessionBuildState state;
        state.session = PTXWriteFixtures::descrambled(path);
        state.spec = filmSpec();
        state.sessionFolder = "/Volumes/Film/Project";
        // The plan, the lanes and the pool draw from this one generator in turn, so a fixed seed
        // repeats the same session on every run, as long as the order of the calls stays.
        auto random = PTXRandomSource::seeded(2);
        state.plan = PTXLayoutPlans::init(state.spec, "", 0, random);
        PTXVideoSessionWriter::writeLanes(state, random);
        // Answers with width, then height. The empty answer for Insert.mp4 leaves the template's
        // 1920 by 1080 in its descriptor.
        const auto frameSizes = [](const std::string& path) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
            if (path == kFolder + "Picture.mov") return std::pair{std::int64_t{1280}, std::int64_t{720}};
            return std::nullopt;
        };
        const auto documented = PTXTemplatePack::documentedTemplates();
        const auto pool = PTXVideoSessionWriter::writePool(state, documented, movies(), random, frameSizes);
        PTXVideoSessionWriter::writeClips(state, pool);
        EXPECT_NO_THROW(PTXRegistryAudit::requireClean(state.session, "film session"));
        // The first descriptor carries the movie's frame size (height, then width), the second the template's.
        const auto owner = *PTXBlocks::findFirstBlock(state.session, 0x1006);
        const std::array<std::byte, 9> head{std::byte{0x5A}, std::byte{9}, std::byte{0}, std::byte{0xE4}, std::byte{0},
                                            std::byte{0}, std::byte{0}, std::byte{0x05}, std::byte{0x10}};
        // Searches inside the owner block only, so that the same nine bytes elsewhere in the
        // session cannot match.
        const auto found = std::search(state.session.begin() + owner.offset, state.session.begin() + owner.offset + owner.size,
                                       head.begin(), head.end());
        const std::int64_t first = found - state.session.begin();
        // Relies on the two descriptors lying next to each other: the second starts 235 bytes
        // after the first.
        const auto second = first + 228 + 7;
        // Reads two bytes with the low one first: 0xD0, 0x02 gives 0xD0 | 0x02 << 8 = 720.
        const auto u16 = [&](std::int64_t at) {
            return std::to_integer<int>(state.session[static_cast<std::size_t>(at)]) |
                   std::to_integer<int>(state.session[static_cast<std::size_t>(at + 1)]) << 8;
        };
        EXPECT_EQ(std::pair(u16(first + 207), u16(first + 209)), std::pair(720, 1280));
        EXPECT_EQ(std::pair(u16(second + 207), u16(second + 209)), std::pair(1080, 1920));
        EXPECT_THAT(state.notes, testing::Contains(testing::HasSubstr("'Lost.mov' is left out")));

        PTXReader reader("built.ptx");
        // The state holds descrambled bytes, so they are encrypted again, with byte 19 of the
        // session itself, before the reader loads them.
        reader.loadBytes(PTXCrypto::encrypt(state.session, std::to_integer<std::uint8_t>(state.session[19])));
        const auto files = PTXVideoReader::readVideoFiles(reader);
        EXPECT_EQ(files, (std::vector<PTXVideoFile>{{"Picture.mov", 1500, "/Volumes/Film/Project/Video Files/Picture.mov"},
                                                    {"Insert.mp4", 250, "/Volumes/Film/Project/Video Files/Insert.mp4"}}));
        // Whole-file regions come first, then the clip regions, marked true, with length, source
        // start and file index. The name suffix counts on across files: Insert-01 is followed by
        // Picture-02.
        EXPECT_EQ(PTXVideoReader::readVideoRegionRecords(reader),
                  (std::vector<PTXVideoRegion>{{"Picture", false, 1500, 0, 0},
                                               {"Insert", false, 250, 0, 1},
                                               {"Insert-01", true, 100, 50, 1},
                                               {"Picture-02", true, 100, 20, 0}}));
        const auto clips = PTXVideoReader::readVideoRegions(reader, files, {});
        ASSERT_EQ(clips.size(), 3u);
        const auto placed = [](const QRBVideoClip& c) {
            return std::tuple{c.sourceFile, c.timelineStartFrames, c.sourceInFrames, c.durationFrames};
        };
        // The clips come back by timeline start, not by track: the playlist's clip at frame 10
        // stands before the main track's clip at 1600.
        EXPECT_EQ(placed(clips[0]), std::tuple("Picture.mov", 0, 0, 1500));
        EXPECT_EQ(placed(clips[1]), std::tuple("Picture.mov", 10, 20, 100));
        EXPECT_EQ(placed(clips[2]), std::tuple("Insert.mp4", 1600, 50, 100));
    }
}

// A session frame rate outside the table measures the video at 24 frames per
// second, and the answer says so.
TEST(PTXVideoSessionWriter, AnUnknownFrameRateIsMeasuredAtTheFilmRateWithANote) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    PTXSessionBuildState state;
    state.session = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    state.spec = filmSpec();
    // Only the rate's text changes. The clips keep the sample positions worked out at 25 fps, so
    // the start at 3,072,000 samples is frame 1536 at 24 fps (2,000 samples a frame).
    state.spec.frameRate = "49";
    state.sessionFolder = "/Volumes/Film/Project";
    auto random = PTXRandomSource::seeded(2);
    state.plan = PTXLayoutPlans::init(state.spec, "", 0, random);
    PTXVideoSessionWriter::writeLanes(state, random);
    std::vector<std::string> ratesAsked;
    // Wraps the usual probe to note the rate it is asked with: the writer hands on the session's
    // own text, "49", not the 24 it falls back to.
    const PTXVideoSessionWriter::MovieFrames recorded = [&](const std::string& path, const std::string& rate) {
        ratesAsked.push_back(rate);
        return movies()(path, rate);
    };
    const auto documented = PTXTemplatePack::documentedTemplates();
    const auto pool = PTXVideoSessionWriter::writePool(state, documented, recorded, random, {});
    EXPECT_THAT(state.notes, testing::Contains("The session frame rate \"49\" is not one Pro Tools sessions take: the "
                                               "video files and clips are measured at 24 frames per second."));
    // Picture.mov counts through the probe and Insert.mp4 through its own length; Lost.mov has no
    // length and is missing here.
    EXPECT_EQ(pool.framesByName.size(), 2u) << "both measurable files are written";
    EXPECT_THAT(ratesAsked, testing::Each(std::string("49"))) << "the probe itself falls back";
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(state.session, "film session at an unknown rate"));
}

}  // namespace
