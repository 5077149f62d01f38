// A document with a video track playing a movie converted to a Pro Tools
// session by the target (projection, media placement, the session builder with
// its track, pool, clips and video steps) on a pack harvested at test time: the
// empty session Pro Tools 2022.12 (or 2019.6) saved and the video templates of
// the film session Pro Tools 2021.3 saved. The written file read back through our Pro
// Tools reader holds the same movie, regions, clips and playlists.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/PTXTargetService.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXWrite/Pool/PTXClipSessionWriter.h"
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"
#include "VantrelPTXWrite/Video/PTXVideoSessionWriter.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXVideoHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

// A known false positive of GCC 12: the custom-kind text of a track built field by field "may be used
// uninitialized" when the track is copied (-O3 inlining of the string's copy).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kFilmSession = "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx";

// An empty session (Pro Tools 2022.12 unless named) with the film session's video
// track container, its view state and its movie's descriptor.
TemplatePack filmPack(const char* emptySession = "escuela__Untitled.ptx") {
    const std::vector<fs::path> empty{SharedFixtures::corpusFile("ptx", emptySession)};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    const auto film = SharedFixtures::corpusFile("ptx", kFilmSession);
    PTXReader reader(film);
    reader.loadBytes(PlatformFileIO::readFile(film));
    PTXTrackHarvest::Collected video;
    PTXVideoHarvest::collect(reader, film.filename().string(), video);
    for (auto& t : video.templates) pack.templates.push_back(std::move(t));
    PTXTemplatePack::applyShapeChecks(pack);
    return pack;
}

fs::path movie(const fs::path& folder, int frames) {
    const auto path = folder / "Picture.mov";
    MediaProcessRunner::run({.executable = "/usr/bin/ffmpeg",
                             .arguments = {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x54:rate=25", "-frames:v",
                                           std::to_string(frames), "-c:v", "mjpeg", "-f", "mov", "-y", path.string()},
                             .timeoutSeconds = 60});
    return path;
}

constexpr std::int64_t kSamplesPerFrame = 48'000 / 25;

QRBVideoClip videoClip(const fs::path& file, const std::string& playlist, std::int64_t startFrame, std::int64_t sourceInFrame,
                       std::int64_t frames) {
    return {.trackName = "Picture",
            .sourceFile = file.string(),
            .sourcePoolID = "movie",
            .timelineStartFrames = startFrame,
            .timelineStartSamples = startFrame * kSamplesPerFrame,
            .sourceInFrames = sourceInFrame,
            .sourceInSamples = sourceInFrame * kSamplesPerFrame,
            .durationFrames = frames,
            .durationSamples = frames * kSamplesPerFrame,
            .playlistName = playlist};
}

// One video track at 25 fps with two playlists, the second active: the cut
// plays the whole movie from the start and a part of it that starts two
// seconds into the movie; the alternative plays one part of it.
QRBSession document(const fs::path& file) {
    QRBSession session;
    session.sampleRate = 48'000;
    session.frameRate = QRBFrameRate{.num = 25, .den = 1};
    session.poolFiles = {QRBPoolFile{.id = "movie", .path = file.string(), .name = "Picture.mov", .mediaKind = QRBMediaKind::video}};
    QRBTrack track{.name = "Picture"};
    track.kind = QRBTrackKind{QRBTrackKind::video};
    track.playlistOrder = std::vector<std::string>{"Alternative", "Cut"};
    track.activePlaylistIndex = 1;
    session.tracks = {track};
    session.videoClips = {videoClip(file, "Cut", 0, 0, 150), videoClip(file, "Cut", 200, 50, 40),
                          videoClip(file, "Alternative", 20, 10, 100)};
    return session;
}

struct Clip {
    std::string file;
    std::optional<std::string> playlist;
    std::int64_t start = 0, sourceIn = 0, frames = 0;
    bool operator==(const Clip&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Clip& c) {
        return out << c.file << " on " << c.playlist.value_or("(active)") << " at " << c.start << " from " << c.sourceIn
                   << " for " << c.frames;
    }
};

TEST(PTXVideoConversion, AMovieOnAVideoTrackWithTwoPlaylistsReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
  // On the empty sessions of Pro Tools 2022.12 and 2019.6, each with the 2021.3 film session's video templates.
  for (const auto* emptySession : {"escuela__Untitled.ptx", "Musc156__Untitled.ptx"}) {
    SCOPED_TRACE(emptySession);
    WaveTestFiles::TemporaryFolder folder;
    fs::create_directories(folder / "Source");
    const auto source = movie(folder / "Source", 150);
    PTXTargetPreparationRequest preparation;
    preparation.session = document(source);
    const auto prepared = PTXTargetPreparationService::prepare(preparation);
    const auto pack = filmPack(emptySession);
    const PTXSessionBuilderAssembler assembler(&pack);
    const auto written = folder / "Target/Film.ptx";
    PTXTargetMaterializationRequest write;
    write.spec = prepared.spec;
    write.poolFiles = prepared.poolFiles;
    write.outputURL = written;
    write.copyMedia = true;
    write.copyVideo = true;
    write.findings = prepared.findings;
    write.assembler = &assembler;
    write.templates = &pack;
    const auto result = PTXTargetService::materialize(write);
    std::vector<std::string> report;
    for (const auto& f : result.report) report.push_back(f.message);
    EXPECT_THAT(report, testing::Not(testing::Contains(testing::HasSubstr("video file(s)"))));
    ASSERT_TRUE(fs::exists(written));
    const auto bytes = PlatformFileIO::readFile(written);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(PTXReader::descramble(bytes), "written session"));

    PTXReader reader(written);
    reader.loadBytes(bytes);
    const auto files = PTXVideoReader::readVideoFiles(reader);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "Picture.mov");
    EXPECT_EQ(files[0].frameCount, 150);
    EXPECT_EQ(files[0].path, (folder / "Target/Video Files/Picture.mov").string());
    // The whole-file region, then one per clip that plays a part of the movie.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> regions;  // file, from, frames
    for (const auto& r : PTXVideoReader::readVideoRegionRecords(reader)) regions.emplace_back(r.fileIndex, r.sourceInFrames, r.durationFrames);
    EXPECT_THAT(regions, testing::UnorderedElementsAre(std::tuple(0, 0, 150), std::tuple(0, 50, 40), std::tuple(0, 10, 100)));

    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = written});
    std::vector<std::string> tracks;
    for (const auto& t : conversion.session.tracks) tracks.push_back(t.name + " " + t.kindRawValue());
    EXPECT_EQ(tracks, std::vector<std::string>{"Picture video"});
    std::vector<Clip> clips;
    for (const auto& c : conversion.session.videoClips)
        clips.push_back({c.sourceFile, c.playlistName, c.timelineStartFrames, c.sourceInFrames, c.durationFrames});
    EXPECT_THAT(clips, testing::UnorderedElementsAre(Clip{"Picture.mov", std::nullopt, 0, 0, 150},
                                                     Clip{"Picture.mov", std::nullopt, 200, 50, 40},
                                                     Clip{"Picture.mov", "Alternative", 20, 10, 100}));
  }
}

// Without the video steps the pool writer names the video files it leaves out
// and the clips writer refuses video clips by name; with them both leave video
// to the video steps and the session is written.
TEST(PTXVideoConversion, WithoutTheVideoStepsVideoIsNamedWithThemItIsWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = filmPack();
    PTXSessionSpec spec;
    spec.sampleRate = 48'000;
    spec.frameRate = "25";
    const std::string path = "/Volumes/Film/Video Files/Picture.mov";
    spec.poolFiles = {
        PTXPoolFileSpec{.id = "movie", .path = path, .name = "Picture.mov", .displayName = "Picture.mov", .isVideo = true}};
    spec.tracks = {PTXTrackSpec{.name = "Picture", .type = "video"}};
    auto withClip = spec;
    withClip.tracks.front().clips = {PTXClipSpec{.sourceFile = path, .sourcePoolID = "movie", .start = 0, .end = 96'000}};
    const auto movies = [](const std::string&, const std::string&) -> std::optional<std::int64_t> { return 150; };
    const auto build = [&](const PTXSessionSpec& s, bool videoSteps) {
        auto random = PTXRandomSource::seeded(3);
        PTXSessionWriters writers;
        writers.tracks = [&](const PTXTrackStep& state, PTXRandomSource& r) { PTXTrackPhase::write(state, r, pack); };
        writers.pool = [&](const PTXPoolStep& state, PTXRandomSource& r) {
            PTXPoolSessionWriter::write(state, pack, {}, PTXPoolSessionWriter::diskMedia(), r);
        };
        writers.clips = [&](const PTXClipStep& state, PTXRandomSource& r) {
            PTXClipSessionWriter::write(state, r, pack, {}, PTXPoolSessionWriter::diskMedia());
        };
        if (videoSteps) PTXVideoSessionWriter::install(writers, pack, movies);
        return PTXSessionBuilder::build(s, pack, {.sessionFolder = "/Volumes/Film"}, random, writers);
    };
    struct Case {
        const char* what;
        const PTXSessionSpec* spec;
        bool videoSteps;
        std::optional<std::string> refusal;
        bool fileNoted;
    };
    const Case cases[] = {
        {"a video file, no steps", &spec, false, std::nullopt, true},
        {"a video clip, no steps", &withClip, false,
         "PTX write refused: clips of video tracks (track 'Picture') cannot be written yet by this build.", false},
        {"a video file with the steps", &spec, true, std::nullopt, false},
        {"a video clip with the steps", &withClip, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const auto built = build(*c.spec, c.videoSteps);
            EXPECT_FALSE(c.refusal) << "written";
            EXPECT_EQ(std::count(built.notes.begin(), built.notes.end(),
                                 "1 video file(s) of the pool are not written into the session's pool."),
                      c.fileNoted ? 1 : 0);
            EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.session, c.what));
            PTXReader reader("built.ptx");
            reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
            EXPECT_EQ(PTXVideoReader::readVideoFiles(reader).size(), c.videoSteps ? 1u : 0u);
        } catch (const std::exception& e) {
            EXPECT_EQ(std::optional<std::string>(e.what()), c.refusal);
        }
    }
}

}  // namespace
