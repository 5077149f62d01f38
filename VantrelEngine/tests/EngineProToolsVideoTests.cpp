// A REAPER project with a video track converted by the engine to a Pro Tools
// session on a pack harvested at test time (the empty session Pro Tools 2022.12
// saved and the video templates of the film session Pro Tools 2021.3 saved),
// then the written session inspected through the engine and read back through
// our Pro Tools reader: the same movie, regions and clips.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXVideoHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

// Integer member of the event's "details" object. The result is -1 when the event has no details
// object, lacks the key or holds something other than an integer there, so an absent count never
// passes for a real one.
std::int64_t count(const Envelope& event, std::string_view key) {
    const auto* details = VantrelEngineProtocol::member(event.payload, "details");
    if (!details || !details->asObject()) return -1;
    const auto* value = VantrelEngineProtocol::member(*details->asObject(), key);
    return value && value->asInteger() ? *value->asInteger() : -1;
}

// Encoded lines of the events, joined in order. The assertions stream this only when they fail, to
// show the whole exchange with the engine.
std::string events(const std::vector<Envelope>& all) {
    std::string text;
    for (const auto& e : all) text += VantrelEngineProtocol::encodeEventLine(e);
    return text;
}

// At 25 fps and 48 kHz: a video track playing the movie from its start for six
// seconds, and again from two seconds into it, for 1.6 seconds at 8 seconds.
std::string filmProject(const fs::path& movie) {
    // Positions and lengths are in seconds; the expected frames follow at 25 per second. The first
    // item is 6 * 25 = 150 frames from frame 0. The second starts at 8 * 25 = 200, is 1.6 * 25 =
    // 40 frames long and enters the movie at 2 * 25 = 50.
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TIMEMODE 1 2 -1 25 0 0 -1\n"
           "  TEMPO 120 4 4\n"
           "  <TRACK {V1}\n    NAME Picture\n"
           "    <ITEM\n      POSITION 0\n      LENGTH 6\n      <SOURCE VIDEO\n        FILE \"" + movie.string() + "\"\n      >\n    >\n"
           "    <ITEM\n      POSITION 8\n      LENGTH 1.6\n      SOFFS 2\n      <SOURCE VIDEO\n        FILE \"" + movie.string() + "\"\n      >\n    >\n"
           "  >\n"
           ">\n";
}

TEST(EngineProToolsVideo, AREAPERVideoTrackConvertsToAPackOfRealSessionsAndReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The engine is written to through its input; with the signal ignored, a write after it has
    // exited returns an error instead of killing the test program.
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const std::vector<fs::path> empty{SharedFixtures::corpusFile("ptx", "escuela__Untitled.ptx")};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    const auto film = SharedFixtures::corpusFile("ptx", "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx");
    PTXReader filmReader(film);
    // The reader gets its bytes here, before the harvest below walks the session.
    filmReader.loadBytes(PlatformFileIO::readFile(film));
    PTXTrackHarvest::Collected video;
    PTXVideoHarvest::collect(filmReader, film.filename().string(), video);
    // The video templates join the pack of the empty session, so one file serves the engine for
    // both. They are moved, so the collected list is not used again.
    for (auto& t : video.templates) pack.templates.push_back(std::move(t));
    const fs::path packFile = work.path / "pack.json";
    // The pack has to be on disk before the engine starts, which learns only its path, from the
    // environment.
    TemplatePackCodec::writeFile(pack, packFile);

    const fs::path movie = work.path / "Footage" / "Picture.mov";
    fs::create_directories(movie.parent_path());
    // 150 frames at 25 per second make a movie of 6 seconds, just what the first item plays.
    MediaProcessRunner::run({.executable = "/usr/bin/ffmpeg",
                             .arguments = {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x54:rate=25", "-frames:v", "150",
                                           "-c:v", "mjpeg", "-f", "mov", "-y", movie.string()},
                             .timeoutSeconds = 60});
    ASSERT_TRUE(fs::is_regular_file(movie));
    const fs::path source = work.path / "Film.rpp";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // engine finds the whole project.
    std::ofstream(source) << filmProject(movie);

    EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_PTX_TEMPLATE_PACK=" + packFile.string()});
    const fs::path target = work.path / "Target" / "Film.ptx";
    fs::create_directories(target.parent_path());
    // Each request is read to its result before the next is sent, since the engine refuses a job
    // while another one runs and the third request reads what the second wrote.
    engine.sendLine(requestLine("r1", "inspect", R"({"sourcePath":")" + source.string() + R"("})"));
    const auto inspected = engine.readUntilResult("r1");
    engine.sendLine(requestLine("r2", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})"));
    const auto converted = engine.readUntilResult("r2");
    engine.sendLine(requestLine("r3", "inspect", R"({"sourcePath":")" + target.string() + R"("})"));
    const auto reread = engine.readUntilResult("r3");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    // The three statuses stop the test when they differ: the counts and the readers below need a
    // written session.
    ASSERT_EQ(statusOf(inspected.back()), "succeeded") << events(inspected);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << events(converted);
    ASSERT_EQ(statusOf(reread.back()), "succeeded") << events(reread);
    // The count is pinned to 2 before the two inspections are compared; two absent counts would
    // both be -1 and equal.
    EXPECT_EQ(count(inspected.back(), "videoClipCount"), 2);
    EXPECT_EQ(count(reread.back(), "videoClipCount"), count(inspected.back(), "videoClipCount"));

    PTXReader reader(target);
    reader.loadBytes(PlatformFileIO::readFile(target));
    const auto files = PTXVideoReader::readVideoFiles(reader);
    // Two clips play the movie, yet it is listed as one file.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "Picture.mov");
    EXPECT_EQ(files[0].frameCount, 150);
    std::vector<std::tuple<std::int64_t, std::int64_t>> regions;  // from, frames
    for (const auto& r : PTXVideoReader::readVideoRegionRecords(reader)) regions.emplace_back(r.sourceInFrames, r.durationFrames);
    // The order of the region records is left open; only the pairs matter: the whole movie, and 40
    // frames from frame 50.
    EXPECT_THAT(regions, testing::UnorderedElementsAre(std::tuple(0, 150), std::tuple(50, 40)));
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>> clips;
    for (const auto& c : PTXToQRBAdapter::convert({.sessionURL = target}).session.videoClips)
        clips.emplace_back(c.trackName, c.sourceFile, c.timelineStartFrames, c.sourceInFrames, c.durationFrames);
    // Here the order counts too: the clips come back in timeline order, under the track's own name
    // and with the movie's bare file name instead of its path.
    EXPECT_EQ(clips, (std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>>{
                         {"Picture", "Picture.mov", 0, 0, 150}, {"Picture", "Picture.mov", 200, 50, 40}}));
}

}  // namespace
