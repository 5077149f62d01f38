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

fs::path scratchFolder(const std::string& name) {
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-video-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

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
        PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
        EXPECT_TRUE(built.report.notes.empty());

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
        EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
        const auto video = std::find_if(model.tracks.begin(), model.tracks.end(),
                                        [](const auto& t) { return t.kind == "Video"; });
        ASSERT_NE(video, model.tracks.end());
        EXPECT_EQ(video->name, c.track.name.empty() ? "Video" : c.track.name);
        ASSERT_EQ(video->videoEvents.size(), c.track.clips.size());
        for (std::size_t i = 0; i < c.track.clips.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& clip = c.track.clips[i];
            EXPECT_EQ(video->videoEvents[i].path, clip.path);
            EXPECT_DOUBLE_EQ(video->videoEvents[i].start, clip.startSeconds);
            EXPECT_DOUBLE_EQ(video->videoEvents[i].length, clip.durationSeconds);
            EXPECT_DOUBLE_EQ(video->videoEvents[i].offset, clip.sourceInSeconds);
        }

        const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
        ASSERT_EQ(imported.videoClips.size(), c.track.clips.size());
        for (std::size_t i = 0; i < c.track.clips.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& clip = c.track.clips[i];
            EXPECT_EQ(imported.videoClips[i].absolutePath, clip.path);
            EXPECT_EQ(imported.videoClips[i].timelineStartSamples, static_cast<std::int64_t>(clip.startSeconds * 48000));
            EXPECT_EQ(imported.videoClips[i].durationSamples, static_cast<std::int64_t>(clip.durationSeconds * 48000));
            EXPECT_EQ(imported.videoClips[i].sourceInSamples, static_cast<std::int64_t>(clip.sourceInSeconds * 48000));
        }
        const auto track = std::find_if(imported.tracks.begin(), imported.tracks.end(),
                                        [](const auto& t) { return t.kind == QRBTrackKind::video; });
        ASSERT_NE(track, imported.tracks.end());
        EXPECT_EQ(track->notes, c.track.notes);
        EXPECT_EQ(track->color.has_value(), c.track.colorIndex.has_value());
        fs::remove(output);
    }
    fs::remove_all(folder);
}

// What the video writer cannot write is refused by name before anything is written.
TEST(CPRVideoTrackBuild, VideoThatCannotBeWrittenIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto harvested = CPREmptyProject::emptyCubase13Pack();
    const auto synthetic = CPRSyntheticBricks::withVideoBricks(harvested);
    const CPRVideoTrackSpec one{.name = "V1", .clips = {{.path = "/a.mov", .durationSeconds = 1}}};
    struct Case {
        const char* name;
        const TemplatePack* pack;
        std::vector<CPRVideoTrackSpec> tracks;
        const char* output;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"a harvested pack", &harvested, {one}, "V.cpr", "template '_EMPTY_VIDEO_TRACK' is not in the"},
        {"two tracks in a Cubase project", &synthetic, {one, one}, "V.cpr", "video track(s) after the first"},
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
        const auto message = errorOf([&] { CPRProjectBuilder::writeSession(*c.pack, output, session); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(output));
    }
    fs::remove_all(folder);
}

}  // namespace
