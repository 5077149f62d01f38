// A video track written into the empty Cubase 13 base from an empty video track made in
// test support (no project at hand holds one): it validates and reads back through our
// reader and import with its clips, media paths, name, colour and notes.
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"
#include "VantrelSteinbergTarget/Video/CPRVideoTrackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes that run at the same time apart, and `name`
// keeps the tests of one process apart: "track" gives "vantrel-cpr-video-track-" and then the id.
fs::path scratchFolder(const std::string& name) {
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-video-" + name + "-" + std::to_string(::getpid()));
    // A run that stopped early may have left a folder under a process id now in use again.
    // Removing a folder that does not exist is no error, so the first run passes here too.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Turns a refusal into text that can be searched. Only a CPRError is caught; another exception
// leaves this function and fails the test. An empty result means that nothing was thrown, so a
// search for an expected message in it fails as well.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRVideoTrackBuild, AVideoTrackReadsBackThroughReaderAndImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());
    const auto folder = scratchFolder("track");
    struct Case {
        const char* name;
        CPRVideoTrackSpec track;
    };
    // The times are exact in binary and fall on whole samples at 48000 Hz, so the seconds and the
    // sample counts can both be compared without a tolerance: 12.5 s is 600000 samples, 4.25 s is
    // 204000 and 1.5 s is 72000.
    const std::vector<Case> cases{
        {"three clips, two of one file, colour and notes",
         {.name = "Picture",
          .clips = {{.path = "/Media/Film/reel 1.mov", .startSeconds = 0, .durationSeconds = 10, .sourceInSeconds = 0},
                    {.path = "/Media/Film/reel 2.mp4", .startSeconds = 12.5, .durationSeconds = 4.25, .sourceInSeconds = 1.5},
                    {.path = "/Media/Film/reel 1.mov", .startSeconds = 20, .durationSeconds = 2, .sourceInSeconds = 30}},
          .notes = "Locked cut v3",
          .colorIndex = 7}},
        {"no clips, no colour, no notes", {.name = "Picture"}},
        {"a file name without extension in no folder",
         {.name = "", .clips = {{.path = "clip", .startSeconds = 1, .durationSeconds = 3, .sourceInSeconds = 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        session.sampleRate = 48000.0;
        session.videoTracks = {c.track};
        const auto output = folder / "Video.cpr";
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        // The parser below works on the bytes in memory, but the import takes a path, so the
        // project has to be on disk before the router is called.
        PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        EXPECT_TRUE(built.report.notes.empty());

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        // The streamed message is evaluated only when the expectation fails, and then the list has
        // a first entry, so front() is not called on an empty list.
        EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
        const auto video = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const auto& t) { return t.kind == "Video"; });
        // An ASSERT, as the lines below dereference the iterator; the same goes for the size check
        // before the events are indexed.
        ASSERT_NE(video, model.tracks.end());
        // A track written without a name reads back as "Video", which the third case covers; a
        // given name comes back unchanged.
        EXPECT_EQ(video->name, c.track.name.empty() ? "Video" : c.track.name);
        ASSERT_EQ(video->videoEvents.size(), c.track.clips.size());
        for (std::size_t i = 0; i < c.track.clips.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& clip = c.track.clips[i];
            EXPECT_EQ(video->videoEvents[i].path, clip.path);
            EXPECT_DOUBLE_EQ(video->videoEvents[i].start, clip.startSeconds);
            EXPECT_DOUBLE_EQ(video->videoEvents[i].length, clip.durationSeconds);
            // The offset is where playing begins inside the media file, apart from the place on
            // the timeline: the third clip sits at 20 s and plays its file from 30 s.
            EXPECT_DOUBLE_EQ(video->videoEvents[i].offset, clip.sourceInSeconds);
        }

        // The second way back: the same file through the import, which gives positions in samples
        // where the parsed model gives seconds.
        const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
        ASSERT_EQ(imported.videoClips.size(), c.track.clips.size());
        for (std::size_t i = 0; i < c.track.clips.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& clip = c.track.clips[i];
            EXPECT_EQ(imported.videoClips[i].absolutePath, clip.path);
            // The expected value uses the session's rate of 48000 set above, so the two have to
            // change together. The second clip is expected at 600000, 204000 samples long and
            // 72000 into its file.
            EXPECT_EQ(imported.videoClips[i].timelineStartSamples, static_cast<std::int64_t>(clip.startSeconds * 48000));
            EXPECT_EQ(imported.videoClips[i].durationSamples, static_cast<std::int64_t>(clip.durationSeconds * 48000));
            EXPECT_EQ(imported.videoClips[i].sourceInSamples, static_cast<std::int64_t>(clip.sourceInSeconds * 48000));
        }
        const auto track = std::find_if(imported.tracks.begin(), imported.tracks.end(),
                                        [](const auto& t) { return t.kind == QRBTrackKind::video; });
        ASSERT_NE(track, imported.tracks.end());
        EXPECT_EQ(track->notes, c.track.notes);
        // Only the presence of a colour is compared: the first case, with index 7, has to give
        // one, and the two cases without an index have to give none.
        EXPECT_EQ(track->color.has_value(), c.track.colorIndex.has_value());
        // Each case writes to the same path, so the file goes before the next case begins.
        fs::remove(output);
    }
    fs::remove_all(folder);
}

// A video file of the pool that no clip plays is described in full in its Video pool
// entry: the project validates, and our reader and import give it back as a video pool
// file beside the files the clips play (a file both in the pool and on a clip stands once).
TEST(CPRVideoTrackBuild, PoolOnlyVideoFilesReadBackAsPoolFiles) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());
    const auto folder = scratchFolder("pool");
    // Two clips play the same file, so the pool is expected to hold one entry for two events.
    const CPRVideoTrackSpec picture{
        .name = "Picture",
        .clips = {{.path = "/Media/Film/reel 1.mov", .startSeconds = 0, .durationSeconds = 10, .sourceInSeconds = 0},
                  {.path = "/Media/Film/reel 1.mov", .startSeconds = 12, .durationSeconds = 2, .sourceInSeconds = 3}}};
    struct Case {
        const char* name;
        std::vector<CPRVideoTrackSpec> tracks;
        std::vector<std::string> poolOnly;
        std::vector<std::string> poolPaths;  // the Video pool as read back, in pool order
    };
    // The expected order is first the files that clips play, then the pool-only files in the order
    // given. In the third case "reel 1.mov" comes from the track and "alt take.mp4" follows it. In
    // the fourth, "reel 1.mov" is asked for both ways and is listed once. The names "b" and
    // ".hidden" cover a path without a folder and a file name that begins with a dot.
    const std::vector<Case> cases{
        {"one file, no video track", {}, {"/Media/Film/unused.mov"}, {"/Media/Film/unused.mov"}},
        {"two files, no video track", {}, {"/Media/Film/a.mov", "b"}, {"/Media/Film/a.mov", "b"}},
        {"beside a video track", {picture}, {"/Media/Film/alt take.mp4"}, {"/Media/Film/reel 1.mov", "/Media/Film/alt take.mp4"}},
        {"a pool file a clip also plays", {picture}, {"/Media/Film/reel 1.mov", "/Media/Other/.hidden"},
         {"/Media/Film/reel 1.mov", "/Media/Other/.hidden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        session.sampleRate = 48000.0;
        session.videoTracks = c.tracks;
        session.poolOnlyVideoPaths = c.poolOnly;
        const auto output = folder / "Pool.cpr";
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        std::vector<std::string> poolPaths;
        for (const auto& entry : model.videoPoolEntries) poolPaths.push_back(entry.path);
        EXPECT_EQ(poolPaths, c.poolPaths);
        // Events are counted over all tracks, not just video tracks, so an event made for a
        // pool-only file would show up wherever it landed. The count has to be 0 without a video
        // track and 2 with `picture`.
        std::size_t events = 0;
        for (const auto& track : model.tracks) events += track.videoEvents.size();
        EXPECT_EQ(events, c.tracks.empty() ? 0u : c.tracks.front().clips.size());

        const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
        std::vector<std::string> videoFiles;
        // The import's pool list is filtered to video files and keeps its order, so it can be
        // compared with the same list as the parsed pool.
        for (const auto& file : imported.poolFiles)
            if (file.isVideo()) videoFiles.push_back(file.path);
        EXPECT_EQ(videoFiles, c.poolPaths);
        // Pool-only files must not turn into clips: the import has to hold as many video clips as
        // the parsed project has events.
        EXPECT_EQ(imported.videoClips.size(), events);
        fs::remove(output);
    }
    fs::remove_all(folder);
}

// A Nuendo project holds two video tracks: the second is written from its own template,
// refers to the classes and media records of the first, and may carry Track Versions.
// The project validates and reads back with both tracks, their clips, versions and pool.
TEST(CPRVideoTrackBuild, ANuendoProjectsTwoVideoTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());
    const auto folder = scratchFolder("nuendo");
    const CPRVideoClipSpec reel{.path = "/Media/Film/reel 1.mov", .startSeconds = 0, .durationSeconds = 10, .sourceInSeconds = 0};
    // Plays the same file as `reel`, so the second track has to use a media record that the first
    // track already brought in, while `titles` brings a new one.
    const CPRVideoClipSpec reelLater{.path = "/Media/Film/reel 1.mov", .startSeconds = 30, .durationSeconds = 5, .sourceInSeconds = 2};
    const CPRVideoClipSpec titles{.path = "/Media/Film/titles.mp4", .startSeconds = 11, .durationSeconds = 4, .sourceInSeconds = 0.5};
    const CPRVideoTrackSpec first{.name = "Picture", .clips = {reel}};
    struct Case {
        const char* name;
        CPRVideoTrackSpec second;
        std::vector<CPRVideoClipSpec> played;      // the second track's events as read back
        std::vector<std::vector<CPRVideoClipSpec>> otherVersions;  // the events of its versions that keep their own
        std::vector<std::string> imported;  // the import's clips of the track: file @ alternative ("-": the playing one)
    };
    // In the last case "Cut B" is active, so its two clips are the track's own events, and "Cut A"
    // is the one version left with events of its own. The import lists the playing clips first,
    // then those of "Cut A" under the alternative name "Alts Cut A", which is the track name, a
    // space and the version name.
    const std::vector<Case> cases{
        {"a shared and a new file, colour and notes",
         {.name = "Burn-in", .clips = {reelLater, titles}, .notes = "Timecode burn-in", .colorIndex = 3},
         {reelLater, titles}, {}, {"/Media/Film/reel 1.mov @-", "/Media/Film/titles.mp4 @-"}},
        {"no clips", {.name = "Empty"}, {}, {}, {}},
        {"Track Versions, the second one playing",
         {.name = "Alts",
          .versions = {{.name = "Cut A", .clips = {reelLater}}, {.name = "Cut B", .clips = {titles, reelLater}, .active = true}}},
         {titles, reelLater}, {{reelLater}},
         {"/Media/Film/titles.mp4 @-", "/Media/Film/reel 1.mov @-", "/Media/Film/reel 1.mov @Alts Cut A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        session.sampleRate = 48000.0;
        session.videoTracks = {first, c.second};
        session.poolOnlyVideoPaths = {"/Media/Film/unused.mov"};
        // The extension matters: with ".cpr" the builder refuses a second video track, as the last
        // test of this file shows.
        const auto output = folder / "Two.npr";
        const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        // These pointers point into model.tracks, so the model has to stay alive and unchanged
        // while they are used.
        std::vector<const CPRTrackModel*> video;
        for (const auto& track : model.tracks)
            if (track.kind == "Video") video.push_back(&track);
        ASSERT_EQ(video.size(), 2u);
        EXPECT_EQ(video[0]->name, "Picture");
        EXPECT_EQ(video[1]->name, c.second.name);
        // A failed ASSERT in here leaves only the lambda, not the test, so the checks after the
        // call still run. It does keep the loop from indexing past the shorter list.
        const auto expectEvents = [](const std::vector<CPRVideoEventModel>& events, const std::vector<CPRVideoClipSpec>& clips) {
            ASSERT_EQ(events.size(), clips.size());
            for (std::size_t i = 0; i < clips.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(events[i].path, clips[i].path);
                EXPECT_DOUBLE_EQ(events[i].start, clips[i].startSeconds);
                EXPECT_DOUBLE_EQ(events[i].length, clips[i].durationSeconds);
                EXPECT_DOUBLE_EQ(events[i].offset, clips[i].sourceInSeconds);
            }
        };
        expectEvents(video[0]->videoEvents, {reel});
        expectEvents(video[1]->videoEvents, c.played);
        // Versions without events are left out. The playing version's clips are expected in the
        // track's own videoEvents, so they must not appear a second time here: the Track Versions
        // case has to leave one entry, that of "Cut A".
        std::vector<std::vector<CPRVideoEventModel>> versions;
        for (const auto& version : video[1]->trackVersions)
            if (!version.videoEvents.empty()) versions.push_back(version.videoEvents);
        ASSERT_EQ(versions.size(), c.otherVersions.size());
        for (std::size_t v = 0; v < versions.size(); ++v) expectEvents(versions[v], c.otherVersions[v]);
        std::vector<std::string> poolPaths;
        for (const auto& entry : model.videoPoolEntries) poolPaths.push_back(entry.path);
        // Builds the expected pool order: the first track's file, then each file the second track
        // plays that is not listed yet, then the pool-only file. For "Alts" this gives "reel
        // 1.mov", "titles.mp4", "unused.mov", as `reelLater` adds nothing new. The clips of
        // inactive versions need no step of their own, because the writer refuses one whose file
        // no active clip plays.
        std::vector<std::string> expectedPool{reel.path};
        for (const auto& clip : c.played)
            if (std::find(expectedPool.begin(), expectedPool.end(), clip.path) == expectedPool.end()) expectedPool.push_back(clip.path);
        expectedPool.push_back("/Media/Film/unused.mov");
        EXPECT_EQ(poolPaths, expectedPool);

        const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
        std::vector<std::string> videoTracks;
        for (const auto& track : imported.tracks)
            if (track.kind == QRBTrackKind::video) videoTracks.push_back(track.name);
        EXPECT_EQ(videoTracks, (std::vector<std::string>{"Picture", c.second.name}));
        std::vector<std::string> onSecond;
        // Joins the path and the alternative into one string, so a single comparison covers the
        // files, their order and the version each clip belongs to. A clip without a playlist name
        // is a playing one and gets "-".
        for (const auto& clip : imported.videoClips)
            if (clip.trackName == c.second.name) onSecond.push_back(clip.absolutePath.value_or("") + " @" + clip.playlistName.value_or("-"));
        EXPECT_EQ(onSecond, c.imported);
        // Looking the track up by name is enough here, as none of the second tracks is called
        // "Picture".
        const auto second = std::find_if(imported.tracks.begin(), imported.tracks.end(),
                                         [&](const auto& t) { return t.name == c.second.name; });
        ASSERT_NE(second, imported.tracks.end());
        EXPECT_EQ(second->notes, c.second.notes);
        EXPECT_EQ(second->color.has_value(), c.second.colorIndex.has_value());
        fs::remove(output);
    }
    fs::remove_all(folder);
}

// The structural check finds a video reference moved by four bytes: the project still
// parses, but the pool entry would lose its file or the file its path.
TEST(CPRVideoTrackBuild, AMovedVideoReferenceIsFoundByTheStructuralCheck) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRSyntheticBricks::withVideoBricks(CPREmptyProject::emptyCubase13Pack());
    // One played file and one pool-only file give the check both kinds of place to damage: a pool
    // entry that names a clip, and links from video files to their paths.
    CPRSessionSpec session;
    session.sampleRate = 48000.0;
    session.videoTracks = {{.name = "Picture", .clips = {{.path = "/Media/Film/reel 1.mov", .durationSeconds = 10}}}};
    session.poolOnlyVideoPaths = {"/Media/Film/unused.mov"};
    const auto built = CPRProjectBuilder::buildSession(pack, "/Out/Video.cpr", session);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(built));
    ASSERT_TRUE(parsed.pool);
    // Offsets start at 0, so -1 can stand for "not found", and the ASSERT after the loop stops the
    // test before it is used as a position.
    std::int64_t compact = -1;
    for (const auto& folder : parsed.pool->folders)
        if (folder.kind == CPRPoolFolderKind::video && !folder.compactEntries.empty()) compact = folder.compactEntries.front().payloadStart;
    ASSERT_GE(compact, 0);
    // The length has to be passed, because a string built from the literal alone would end at its
    // first zero byte. The 20 bytes are 4 of 0xFF, 4 ending in 0x0A, the 9 letters of "VideoFile"
    // and 3 zeros. The hex escape stops before the "V", which is not a hex digit.
    const std::string declaration("\xFF\xFF\xFF\xFF\0\0\0\x0AVideoFile\0\0\0", 20);  // then u32 20 and the link
    const std::string text(reinterpret_cast<const char*>(built.data()), built.size());
    std::vector<std::int64_t> links;
    // The link lies behind the 20 bytes of the declaration and the 4 bytes of the u32, so a
    // declaration found at 1000 has its link at 1024. The search runs forward, which leaves the
    // links in file order.
    for (auto at = text.find(declaration); at != std::string::npos; at = text.find(declaration, at + 1))
        links.push_back(static_cast<std::int64_t>(at + declaration.size() + 4));
    ASSERT_FALSE(links.empty());
    struct Case {
        const char* name;
        // Offset of the four-byte reference to damage, and also the offset at which the issue has
        // to be reported.
        std::int64_t word;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"the pool entry of the played file", compact, "Video pool entry names no PVideoClip object"},
        {"the link of the first file to its path", links.front(), "VideoFile link names no FNPath object"},
        {"the link of the pool-only file to its path", links.back(), "VideoFile link names no FNPath object"},
    };
    // The undamaged project has to pass first; otherwise an issue found below could not be put
    // down to the moved reference.
    EXPECT_EQ(CPRStructuralValidator::validateProject(built, "/Out/Video.cpr"), std::vector<CPRValidationIssue>{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that a single reference is wrong at a time.
        auto damaged = built;
        const auto word = static_cast<std::size_t>(c.word);
        // The four bytes are read with the highest first, and 4 is added to the whole number so
        // that a carry reaches the higher bytes: 00 00 01 FE becomes 00 00 02 02. The outer
        // parentheses are needed, as + binds tighter than <<and |.
        const auto value = (std::to_integer<std::uint32_t>(damaged[word]) << 24 | std::to_integer<std::uint32_t>(damaged[word + 1]) << 16 |
                            std::to_integer<std::uint32_t>(damaged[word + 2]) << 8 | std::to_integer<std::uint32_t>(damaged[word + 3])) + 4;
        // Writes the number back in the same byte order, with shifts of 24, 16, 8 and 0; the cast
        // keeps the lowest eight bits of each shifted value.
        for (int k = 0; k < 4; ++k) damaged[word + static_cast<std::size_t>(k)] = static_cast<std::byte>(value >> (24 - 8 * k));
        const auto issues = CPRStructuralValidator::validateProject(damaged, "/Out/Video.cpr");
        // One moved reference may lead to further issues, so it is enough that one of them has
        // both the exact offset and the exact message.
        EXPECT_TRUE(std::any_of(issues.begin(), issues.end(), [&](const CPRValidationIssue& i) {
            return i.offset == c.word && i.message == c.expected;
        })) << (issues.empty() ? std::string("no issue") : issues.front().message);
    }
}

// What the video writer cannot write is refused by name before anything is written.
TEST(CPRVideoTrackBuild, VideoThatCannotBeWrittenIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto harvested = CPREmptyProject::emptyCubase13Pack();
    const auto synthetic = CPRSyntheticBricks::withVideoBricks(harvested);
    // The erase below works on a copy, as `synthetic` has to keep both video templates for the
    // other cases.
    auto firstOnly = synthetic;
    std::erase_if(firstOnly.templates, [](const TemplatePackEntry& e) { return e.id == CPRVideoTrackWriter::kSecondVideoTrackTemplate; });
    const CPRVideoTrackSpec one{.name = "V1", .clips = {{.path = "/a.mov", .durationSeconds = 1}}};
    struct Case {
        const char* name;
        // Points to one of the three packs above, which have to outlive the list of cases.
        const TemplatePack* pack;
        std::vector<CPRVideoTrackSpec> tracks;
        const char* output;
        const char* expected;
    };
    // Each case breaks one rule and meets the others, so that the expected refusal is the one
    // reached. Two tracks in "V.cpr" fail on the track limit, while the same two in "V.npr" get
    // past it and fail on the missing template.
    const std::vector<Case> cases{
        {"a harvested pack", &harvested, {one}, "V.cpr", "template '_EMPTY_VIDEO_TRACK' is not in the"},
        {"two tracks in a Cubase project", &synthetic, {one, one}, "V.cpr",
         "Cubase 10 supports at most 1 video track(s); refusing silent loss"},
        {"a second Nuendo track without its template", &firstOnly, {one, one}, "V.npr",
         "template '_SECOND_VIDEO_TRACK' is not in the"},
        {"an inactive version playing a file no active clip plays", &synthetic,
         {one, {.name = "W", .versions = {{.name = "A", .clips = one.clips, .active = true},
                                          {.name = "B", .clips = {{.path = "/b.mov", .durationSeconds = 1}}}}}},
         "V.npr", "inactive video version 'B' references '/b.mov' before an active placement"},
        {"Track Versions on a Cubase project's track", &synthetic,
         {{.name = "V", .versions = {{.name = "A", .clips = one.clips, .active = true}}}}, "V.cpr",
         "video Track Versions are proven only on Nuendo 15's second video track"},
        {"a clip of negative length", &synthetic, {{.name = "V", .clips = {{.path = "/a.mov", .durationSeconds = -1}}}},
         "V.cpr", "video clip '/a.mov' has invalid negative geometry"},
    };
    const auto folder = scratchFolder("refused");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        session.videoTracks = c.tracks;
        const auto output = folder / c.output;
        // writeSession writes the file itself, unlike the build calls above that return bytes, so
        // the check for a missing output below tells whether the refusal came first.
        const auto message = errorOf([&] { CPRProjectBuilder::writeSession(*c.pack, output, session); });
        // The expected text is only a part of the message, as some entries stop in the middle of a
        // sentence. If nothing was thrown the message is empty and the search fails.
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(output));
    }
    fs::remove_all(folder);
}

}  // namespace
