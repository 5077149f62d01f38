// Audio reaching a Cubase project through the engine program: real sessions with audio
// clips converted to .cpr with a template pack harvested here (never stored), the written
// project read back through our Cubase reader and import, and every clip the source
// plays played again on its track at the same place (±1 sample), with its fades and gain.
//
// The pack: harvested from the three Cubase 13 projects of NutstoneOrg as they are (the
// harvest makes the empty base from one of them; test.cpr's one audio track, mono and
// without events, gives the mono track brick, from which the stereo one is derived).
// None of them holds an audio clip, and clip blocks of another version carry other class
// revisions: until a Cubase 13 project with an audio clip is at hand, the tests that
// write clips wait for it (they skip, saying so).
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/MediaToolLocator.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Target/SteinbergTargetService.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;
using ::testing::HasSubstr;

fs::path harvestAudioPack(const fs::path& folder) {
    std::vector<fs::path> projects;
    for (const char* name : {"NutstoneOrg-PS.Git-Testing__Flow.cpr", "NutstoneOrg-PS.Git-Testing__test.cpr",
                             "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr"})
        projects.push_back(SharedFixtures::corpusFile("cpr", name));
    const fs::path file = folder / "pack.json";
    TemplatePackCodec::writeFile(CPRTemplateHarvest::harvest(projects, "2026-12-18T00:00:00Z"), file);
    return file;
}

// Why a test that writes audio clips cannot run on the pack: no project it was
// harvested from holds the clip blocks; nothing when it holds them.
std::optional<std::string> clipDonorMissing(const fs::path& pack) {
    if (TemplatePacks::findAvailable(TemplatePackCodec::readFile(pack), "_CLIP_DECL")) return std::nullopt;
    return "no Cubase 13 project of the corpus holds an audio clip, so the harvested pack has no clip blocks "
           "('_CLIP_DECL'); this conversion waits for such a project";
}

#define VANTREL_REQUIRE_CLIP_DONOR(pack) \
    if (const auto why = clipDonorMissing(pack)) GTEST_SKIP() << *why

// Converts `source` to `target` through the engine program: the result's status, and its
// events and the program's standard error (to explain a failure, and the answer's notes).
std::pair<std::string, std::string> convertToCubase(const fs::path& source, const fs::path& target, const fs::path& pack,
                                                    const fs::path& home, const std::string& options = "{}") {
    fs::create_directories(target.parent_path());
    EngineProcess engine({"--internal-protocol-v1"}, home, {"LX_STEINBERG_TEMPLATE_PACK=" + pack.string()});
    engine.sendLine(requestLine("r1", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":)" + options + "}"));
    const auto events = engine.readUntilResult("r1");
    engine.closeInput();
    (void)engine.waitForExit();
    std::string explanation = engine.standardError();
    for (const auto& event : events) explanation += VantrelEngineProtocol::encodeLine(event) + "\n";
    return {statusOf(events.back()), explanation};
}

// One clip as it plays: where on the track, from where in its file, and its gain and fades.
struct PlayedClip {
    std::string file;  // the file name
    double start = 0;
    double end = 0;
    double sourceIn = 0;
    double gainDB = 0;
    double fadeIn = 0;  // lengths in samples
    double fadeOut = 0;
};

// The clips each audio track plays (a clip of a playlist that does not play is not
// heard), in track order, by start.
std::vector<std::vector<PlayedClip>> playedClips(const QRBSession& session) {
    std::vector<std::vector<PlayedClip>> tracks;
    for (const auto& track : session.tracks) {
        if (track.kind != QRBTrackKind::audio) continue;
        auto& clips = tracks.emplace_back();
        std::optional<std::string> playing;
        if (track.playlistOrder && !track.playlistOrder->empty())
            playing = (*track.playlistOrder)[static_cast<std::size_t>(std::clamp<std::int64_t>(
                track.activePlaylistIndex.value_or(0), 0, static_cast<std::int64_t>(track.playlistOrder->size()) - 1))];
        for (const auto& clip : track.clips) {
            if (playing && clip.playlistName && clip.playlistName != playing) continue;
            PlayedClip played{.file = clip.sourceFile ? PortableFilePath::lastComponent(*clip.sourceFile) : "",
                              .start = static_cast<double>(clip.start),
                              .end = static_cast<double>(clip.end),
                              .sourceIn = static_cast<double>(clip.sourceIn),
                              .gainDB = clip.gainDB.value_or(0.0)};
            for (const auto& fade : clip.fades) {
                if (fade.direction == "fade_in") played.fadeIn = static_cast<double>(fade.duration);
                if (fade.direction == "fade_out") played.fadeOut = static_cast<double>(fade.duration);
            }
            clips.push_back(played);
        }
        std::sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    }
    return tracks;
}

// The written clip plays the source's file, or the WAV the media preparation decoded it
// to (named after it), at the same gain.
void expectSameClips(const QRBSession& expected, const QRBSession& written) {
    const auto want = playedClips(expected);
    const auto got = playedClips(written);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t t = 0; t < want.size(); ++t) {
        SCOPED_TRACE("audio track " + std::to_string(t));
        ASSERT_EQ(got[t].size(), want[t].size());
        for (std::size_t k = 0; k < want[t].size(); ++k) {
            SCOPED_TRACE(k);
            const auto& back = got[t][k];
            const auto& clip = want[t][k];
            EXPECT_THAT(back.file, ::testing::StartsWith(fs::path(clip.file).stem().string()));
            EXPECT_NEAR(back.start, clip.start, 1.0);
            EXPECT_NEAR(back.end, clip.end, 1.0);
            EXPECT_NEAR(back.sourceIn, clip.sourceIn, 1.0);
            EXPECT_NEAR(back.gainDB, clip.gainDB, 0.01);
            EXPECT_NEAR(back.fadeIn, clip.fadeIn, 1.0);
            EXPECT_NEAR(back.fadeOut, clip.fadeOut, 1.0);
        }
    }
}

std::size_t clipCount(const QRBSession& session) {
    std::size_t n = 0;
    for (const auto& clips : playedClips(session)) n += clips.size();
    return n;
}

TEST(EngineSteinbergAudio, EveryClipOfAProToolsSessionPlaysAgainInTheCubaseProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    // Fourteen mono audio tracks, one clip each (the session's media are not at hand).
    const fs::path source = SharedFixtures::corpusFile("ptx", "abplayzGH-music__Stayin' Alive.ptx");
    const auto expected = PTXToQRBAdapter::convert({.sessionURL = source}).session;
    ASSERT_EQ(clipCount(expected), 14u);

    const fs::path target = work.path / "Target" / "Stayin.cpr";
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const auto [status, answer] = convertToCubase(source, target, packFile, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    EXPECT_EQ(written.sampleRate, expected.sampleRate);
    // The gains too (+1.7, +2.6, -0.9 dB among them): every clip of this session carries a
    // colour, whose record stands in front of the trailer holding the gain.
    expectSameClips(expected, written);
}

// A real REAPER project (four tracks, ten items with fades, one fade-out of 0.92 s) whose
// media were recorded beside it and are not at hand: they are made here with ffmpeg as
// mono files as long as the items play them (eight WAV files, one MP3 that two tracks
// share), so that the import makes every track mono. The MP3 is decoded to a WAV for the
// project; the WAV files are linked where they are and stay as they were.
TEST(EngineSteinbergAudio, EveryClipOfARealReaperProjectPlaysAgainInTheCubaseProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    auto ffmpeg = MediaToolLocator::locate(MediaToolLocator::Tool::ffmpeg);
    if (!ffmpeg && fs::exists("/usr/bin/ffmpeg")) ffmpeg = "/usr/bin/ffmpeg";
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path project = work.path / "Song" / "sweetstarlightOG.rpp";
    fs::create_directories(project.parent_path() / "Audio Files");
    fs::copy_file(SharedFixtures::corpusFile("rpp", "shreyasgune-reaper_projects__sweetstarlightOG.rpp"), project);
    const std::vector<std::pair<std::string, int>> media{
        {"- 09.wav", 51},        {"verse - 11.wav", 48},  {"verse - 15.wav", 54},  {"verse - 27.wav", 24},
        {"chorus - 10.wav", 33}, {"chorus - 12.wav", 26}, {"chorus - 20.wav", 29}, {"chorus - 28.wav", 16},
        {"sweetstarlightVOX2023.mp3", 221}};
    std::map<fs::path, std::vector<std::byte>> before;
    for (const auto& [name, seconds] : media) {
        const fs::path file = project.parent_path() / "Audio Files" / name;
        MediaProcessRunner::run({.executable = *ffmpeg,
                                 .arguments = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                               "sine=frequency=220:duration=" + std::to_string(seconds) +
                                                   ":sample_rate=48000",
                                               "-ac", "1", file.string()},
                                 .timeoutSeconds = 120});
        if (file.extension() == ".wav") before[file] = PlatformFileIO::readFile(file);
    }
    RPPPreflightReport report;
    const auto expected = convertRPPToQRB(loadRPPProject(project), project.parent_path().string(), TrackDataOptions{},
                                          SessionFormat::cpr, report);
    ASSERT_EQ(clipCount(expected), 10u);
    for (const auto& track : expected.tracks)
        if (track.kind == QRBTrackKind::audio) {
            EXPECT_EQ(track.format, "mono") << track.name;
        }

    const fs::path target = work.path / "Target" / "sweetstarlight.cpr";
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const auto [status, answer] = convertToCubase(project, target, packFile, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    EXPECT_EQ(written.sampleRate, expected.sampleRate);
    expectSameClips(expected, written);
    for (const auto& [file, bytes] : before) EXPECT_EQ(PlatformFileIO::readFile(file), bytes) << file;
    // What the project does not carry is in the answer. The master's input and output
    // buses are the project's main output: nothing routed there is named as lost.
    EXPECT_THAT(answer, HasSubstr("Track 'verse': 1 insert(s) not written"));
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("bus(es) of the session not written")));
    // The volume envelope of 'leads.1' is one point at 0 dB at the start: the fader's own
    // state, no lane, nothing dropped.
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("automation lane")));
}

// A real REAPER project and the clips it plays.
struct ReaperCase {
    const char* project;
    std::size_t clips;
};

// Real REAPER projects whose tracks import as stereo (their media are not at hand): each
// converts on `pack`, every track reads back stereo as the import made it, and every clip
// plays again at its place.
void expectStereoReaperProjectsConvertWithEveryClip(const std::vector<ReaperCase>& cases, const fs::path& pack,
                                                    const fs::path& home, const fs::path& work) {
    for (const auto& [file, clips] : cases) {
        SCOPED_TRACE(file);
        const fs::path source = SharedFixtures::corpusFile("rpp", file);
        RPPPreflightReport report;
        const auto expected = convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                              SessionFormat::cpr, report);
        ASSERT_EQ(clipCount(expected), clips);
        const fs::path target = work / fs::path(file).stem() / "Stereo.cpr";
        const auto [status, answer] = convertToCubase(source, target, pack, home);
        ASSERT_EQ(status, "succeeded") << answer;
        const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
        // The job's own read-back maps the file it has just written: the same session.
        EXPECT_TRUE(SteinbergQRBSourceRouter::routeSteinbergSource(target.string(), nullptr, {},
                                                                   SteinbergFileRead::mappedOwnWrite)
                        .session == written);
        std::vector<std::string> want, got;
        for (const auto& track : expected.tracks)
            if (track.kind == QRBTrackKind::audio) want.push_back(track.name + " " + track.format);
        for (const auto& track : written.tracks)
            if (track.kind == QRBTrackKind::audio) got.push_back(track.name + " " + track.format);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](const std::string& t) { return t.ends_with(" stereo"); }));
        expectSameClips(expected, written);
    }
}

// Which were refused for want of a stereo track brick on the Cubase 13 pack.
TEST(EngineSteinbergAudio, RealReaperProjectsWithStereoTracksConvertWithEveryClip) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const auto pack = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(pack);
    expectStereoReaperProjectsConvertWithEveryClip(
        {{"201205_1424__test.rpp", 4}, {"shreyasgune-reaper_projects__soothesayer.rpp", 38}}, pack, home.path, work.path);
}

// The pack of the Cubase LE 11 medley alone: every audio track of it holds events, so its
// track bricks are such tracks with their events taken out, and it gives the clip blocks.
// The projects written on it (which the writer's structural check passes before they are
// written) read back with every clip.
TEST(EngineSteinbergAudio, RealReaperProjectsConvertWithEveryClipOnTheCubaseLE11Pack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = work.path / "le11.json";
    TemplatePackCodec::writeFile(
        CPRTemplateHarvest::harvest(std::vector{SharedFixtures::corpusFile(
                                        "cpr", "takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr")},
                                    "2026-12-29T00:00:00Z"),
        pack);
    for (const char* id : {"_TRACK_MONO", "_TRACK_STEREO", "_CLIP_DECL"})
        ASSERT_TRUE(TemplatePacks::findAvailable(TemplatePackCodec::readFile(pack), id)) << id;
    // (soothesayer's MIDI tracks need a MIDI track template, which the medley cannot give.)
    expectStereoReaperProjectsConvertWithEveryClip({{"201205_1424__test.rpp", 4}}, pack, home.path, work.path);

    // Markers on an LE base refer to the "FAttributes" the project declares first, in
    // a part of the file the archive's walk passes over, as the medley's own objects
    // do: the reader resolves that declaration, so every marker reads back.
    const fs::path source = SharedFixtures::corpusFile("rpp", "tears_dont_fall__project.rpp");
    RPPPreflightReport report;
    const auto expected = convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                          SessionFormat::cpr, report);
    ASSERT_GE(expected.markers.size(), 10u);
    const fs::path target = work.path / "Markers" / "Markers.cpr";
    const auto [status, answer] = convertToCubase(source, target, pack, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    EXPECT_EQ(answer.find("is not in the written session, read back"), std::string::npos) << answer;
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    std::vector<std::string> want, got;
    for (const auto& marker : expected.markers) want.push_back(marker.name);
    for (const auto& marker : written.markers) got.push_back(marker.name);
    EXPECT_EQ(got, want);
}

// A REAPER project whose mono track has volume, pan and mute envelopes (no project of the
// corpus has one of more than a point): the Cubase project carries them as automation
// lanes, and its import gives the track the source's points (±1 sample, same values).
TEST(EngineSteinbergAudio, VolumePanAndMuteEnvelopesOfAReaperTrackReachTheCubaseProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = work.path / "Song" / "Envelopes.rpp";
    fs::create_directories(source.parent_path());
    fs::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__umid.wav"), source.parent_path() / "umid.wav");
    std::ofstream(source) << "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
                             "  SAMPLERATE 44100 0 0\n"
                             "  TEMPO 120 4 4\n"
                             "  <TRACK\n"
                             "    NAME Lead\n"
                             "    VOLPAN 1 0 -1 -1 1\n"
                             "    <VOLENV2\n"
                             "      ACT 1 -1\n"
                             "      PT 0 1 0\n"
                             "      PT 1.5 0.5 0\n"
                             "      PT 2.000011 0.25 0\n"
                             "      PT 3.25 1.4 0\n"
                             "    >\n"
                             "    <PANENV2\n"
                             "      ACT 1 -1\n"
                             "      PT 0 0 0\n"
                             "      PT 1 0.5 0\n"
                             "      PT 2.5 -1 0\n"
                             "    >\n"
                             "    <MUTEENV\n"
                             "      ACT 1 -1\n"
                             "      PT 0.5 1 1\n"
                             "      PT 2.75 0 1\n"
                             "    >\n"
                             "    <ITEM\n"
                             "      POSITION 0.25\n"
                             "      LENGTH 1\n"
                             "      <SOURCE WAVE\n"
                             "        FILE \"umid.wav\"\n"
                             "      >\n"
                             "    >\n"
                             "  >\n"
                             ">\n";
    RPPPreflightReport report;
    const auto expected = convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                          SessionFormat::cpr, report);
    const auto lead = [](const QRBSession& session) {
        const auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [](const QRBTrack& track) { return track.name == "Lead"; });
        if (found == session.tracks.end()) throw std::runtime_error("no track 'Lead'");
        return *found;
    };
    const auto want = lead(expected);
    ASSERT_TRUE(want.volume && want.volume->size() == 4u);
    ASSERT_TRUE(want.pan && want.pan->size() == 3u);
    ASSERT_TRUE(want.mute && want.mute->size() == 2u);

    const fs::path target = work.path / "Target" / "Envelopes.cpr";
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const auto [status, answer] = convertToCubase(source, target, packFile, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    for (const char* dropped : {"automation lane", "automation not written", "pan automation dropped"})
        EXPECT_THAT(answer, ::testing::Not(HasSubstr(dropped))) << "nothing of the envelopes is dropped";
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    const auto got = lead(written);
    EXPECT_EQ(got.format, "mono");
    ASSERT_TRUE(got.volume && got.volume->size() == want.volume->size());
    for (std::size_t k = 0; k < want.volume->size(); ++k) {
        SCOPED_TRACE("volume point " + std::to_string(k));
        EXPECT_NEAR(static_cast<double>((*got.volume)[k].position), static_cast<double>((*want.volume)[k].position), 1.0);
        EXPECT_NEAR((*got.volume)[k].value, (*want.volume)[k].value, 1e-3);
    }
    ASSERT_TRUE(got.pan && got.pan->size() == want.pan->size());
    for (std::size_t k = 0; k < want.pan->size(); ++k) {
        SCOPED_TRACE("pan point " + std::to_string(k));
        EXPECT_NEAR(static_cast<double>((*got.pan)[k].position), static_cast<double>((*want.pan)[k].position), 1.0);
        EXPECT_EQ((*got.pan)[k].value, (*want.pan)[k].value);
    }
    ASSERT_TRUE(got.mute && got.mute->size() == want.mute->size());
    for (std::size_t k = 0; k < want.mute->size(); ++k) {
        SCOPED_TRACE("mute point " + std::to_string(k));
        EXPECT_NEAR(static_cast<double>((*got.mute)[k].position), static_cast<double>((*want.mute)[k].position), 1.0);
        EXPECT_EQ((*got.mute)[k].on, (*want.mute)[k].on);
    }
    expectSameClips(expected, written);
}

// Runs one request (`operation` "preflight" or "convert") through the engine program:
// the result's status and all its answers as text.
std::pair<std::string, std::string> askEngine(const std::string& operation, const fs::path& source, const fs::path& target,
                                              const fs::path& pack, const fs::path& home) {
    EngineProcess engine({"--internal-protocol-v1"}, home, {"LX_STEINBERG_TEMPLATE_PACK=" + pack.string()});
    engine.sendLine(requestLine("q1", operation,
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})"));
    const auto events = engine.readUntilResult("q1");
    engine.closeInput();
    (void)engine.waitForExit();
    std::string answers;
    for (const auto& event : events) answers += VantrelEngineProtocol::encodeLine(event) + "\n";
    return {statusOf(events.back()), answers + engine.standardError()};
}

// A REAPER track of six channels playing a 5.1 file becomes a 5.1 audio track of the
// Nuendo project. No project at hand holds a surround audio track, so a harvested pack
// holds no 5.1 track brick: the preflight names the brick the conversion would need, and
// the conversion is refused by name without writing the project. With the brick test
// harvested from a 5.1 track (none of the corpus yet), the project is written and reads
// back with the track in 5.1 and its clips where the source plays them.
TEST(EngineSteinbergAudio, ASixChannelReaperTrackNeedsTheSurroundTrackBrickAndReadsBackIn51) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = work.path / "Song" / "Surround.rpp";
    fs::create_directories(source.parent_path());
    fs::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__wavinfo Test Project - Audio - 5.1.wav"),
                  source.parent_path() / "Ambience 51.wav");
    std::ofstream(source) << "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
                             "  SAMPLERATE 48000 0 0\n"
                             "  TEMPO 120 4 4\n"
                             "  <TRACK\n"
                             "    NAME Ambience\n"
                             "    NCHAN 6\n"
                             "    <ITEM\n"
                             "      POSITION 0.5\n"
                             "      LENGTH 0.5\n"
                             "      SOFFS 0.25\n"
                             "      FADEIN 1 0.05 0 1 0 0 0\n"
                             "      <SOURCE WAVE\n"
                             "        FILE \"Ambience 51.wav\"\n"
                             "      >\n"
                             "    >\n"
                             "    <ITEM\n"
                             "      POSITION 2\n"
                             "      LENGTH 0.75\n"
                             "      <SOURCE WAVE\n"
                             "        FILE \"Ambience 51.wav\"\n"
                             "      >\n"
                             "    >\n"
                             "  >\n"
                             ">\n";
    RPPPreflightReport report;
    const auto expected = convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                          SessionFormat::npr, report);
    const auto ambience = [](const QRBSession& session) {
        const auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [](const QRBTrack& track) { return track.name == "Ambience"; });
        if (found == session.tracks.end()) throw std::runtime_error("no track 'Ambience'");
        return *found;
    };
    ASSERT_EQ(ambience(expected).format, "5.1");

    const auto harvested = harvestAudioPack(work.path);
    const fs::path refused = work.path / "Refused" / "Surround.npr";
    fs::create_directories(refused.parent_path());
    const auto [planned, plan] = askEngine("preflight", source, refused, harvested, home.path);
    EXPECT_EQ(planned, "succeeded") << plan;
    EXPECT_THAT(plan, HasSubstr("template '_TRACK_5.1' is not in the"));
    const auto [status, answer] = askEngine("convert", source, refused, harvested, home.path);
    EXPECT_EQ(status, "failed") << answer;
    EXPECT_THAT(answer, HasSubstr("template '_TRACK_5.1' is not in the"));
    EXPECT_FALSE(fs::exists(refused));

    // The written 5.1 track needs a brick harvested from a 5.1 track Cubase or Nuendo
    // saved, of the base's version: it waits for such a project.
    VANTREL_REQUIRE_CLIP_DONOR(harvested);
    const auto pack = TemplatePackCodec::readFile(harvested);
    if (!TemplatePacks::findAvailable(pack, "_TRACK_5.1"))
        GTEST_SKIP() << "no project of the corpus holds a 5.1 audio track of the base's version to give '_TRACK_5.1'";
    const fs::path surroundPack = harvested;
    const fs::path target = work.path / "Target" / "Surround.npr";
    fs::create_directories(target.parent_path());
    const auto [converted, answers] = askEngine("convert", source, target, surroundPack, home.path);
    ASSERT_EQ(converted, "succeeded") << answers;
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    EXPECT_EQ(ambience(written).format, "5.1");
    expectSameClips(expected, written);
}

}  // namespace

namespace {

// The take regions of the session's pool files, by file name: name, start, length and
// recording time of each.
std::map<std::string, std::vector<QRBPoolFileRegion>> regionsByFile(const QRBSession& session) {
    std::map<std::string, std::vector<QRBPoolFileRegion>> regions;
    for (const auto& file : session.poolFiles)
        if (!file.regions.empty()) regions.emplace(PortableFilePath::lastComponent(file.path), file.regions);
    return regions;
}

// A Cubase project whose clips were recorded in cycle (supernova_final: its takes tile
// their file) converted to Nuendo (the engine converts between formats only): the written clips are recorded clips again, and the
// import of the written project finds the same take regions on the same files.
TEST(EngineSteinbergAudio, TheTakesOfARecordedCubaseClipReachTheWrittenProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = SharedFixtures::corpusFile("cpr", "shreyasgune-reaper_projects__supernova_final.cpr");
    const auto expected = SteinbergQRBSourceRouter::routeSteinbergSource(source.string()).session;
    const auto want = regionsByFile(expected);
    ASSERT_FALSE(want.empty());
    const fs::path target = work.path / "Recorded" / "supernova.npr";
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const auto [status, answer] = convertToCubase(source, target, packFile, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("region(s) of the media pool not written")));
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    EXPECT_EQ(regionsByFile(written), want);
}

}  // namespace

namespace {

// The Cubase 7 projects of the corpus (Cubase 7.0.80) as the source of their own pack:
// the harvest refuses them, for the reason it names. (A Cubase
// project converts to the other Steinberg format only: the engine refuses a conversion
// within one format.) What comes nearest is each of them written through the writer with
// a Cubase 13 base: tracks, clips (±1 sample), fades, gains, tempo and markers read back
// as the source has them.
TEST(EngineSteinbergAudio, Cubase7ProjectsNeedACubase13BaseAndConvertThroughIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> names{"shreyasgune-reaper_projects__Nebula-02(2).bak.cpr",
                                         "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
                                         "shreyasgune-reaper_projects__nebulaDrums.bak.cpr",
                                         "shreyasgune-reaper_projects__supernova_final.cpr"};
    std::vector<fs::path> projects;
    for (const auto& name : names) projects.push_back(SharedFixtures::corpusFile("cpr", name));
    TemporaryFolder home;
    TemporaryFolder work;
    // None of them gives a base: their form has no project layouts, whose track lists the
    // writer writes. The harvest refuses them, naming each.
    try {
        (void)CPRTemplateHarvest::harvest(projects, "2026-12-18T00:00:00Z");
        ADD_FAILURE() << "a pack was harvested from the Cubase 7 projects";
    } catch (const CPRHarvestError& error) {
        EXPECT_THAT(error.what(), HasSubstr("no project the writer can build from as the base"));
        for (const auto& name : names) EXPECT_THAT(error.what(), HasSubstr(name + " (empty project: a project of 5 ROOT entries without ProjectLayouts"));
    }
    const auto pack = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(pack);
    for (const auto& source : projects) {
        SCOPED_TRACE(source.filename().string());
        const auto expected = SteinbergQRBSourceRouter::routeSteinbergSource(source.string()).session;
        const fs::path target = work.path / source.stem() / "Through13.npr";
        const auto [status, answer] = convertToCubase(source, target, pack, home.path);
        ASSERT_EQ(status, "succeeded") << answer;
        const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
        std::vector<std::string> want, got;
        for (const auto& track : expected.tracks) want.push_back(track.name + " " + track.kindRawValue());
        for (const auto& track : written.tracks) got.push_back(track.name + " " + track.kindRawValue());
        EXPECT_EQ(got, want);
        expectSameClips(expected, written);
        ASSERT_EQ(written.tempoMap.size(), expected.tempoMap.size());
        for (std::size_t k = 0; k < expected.tempoMap.size(); ++k) {
            EXPECT_EQ(written.tempoMap[k].tick, expected.tempoMap[k].tick);
            EXPECT_NEAR(written.tempoMap[k].bpm, expected.tempoMap[k].bpm, 1e-6);
        }
        ASSERT_EQ(written.markers.size(), expected.markers.size());
        for (std::size_t k = 0; k < expected.markers.size(); ++k) {
            EXPECT_EQ(written.markers[k].name, expected.markers[k].name);
            EXPECT_NEAR(static_cast<double>(written.markers[k].position), static_cast<double>(expected.markers[k].position), 1.0);
        }
    }
}

}  // namespace

namespace {

// The crossfades of a session's audio tracks as (start, length) in samples, each once
// (a crossfade sits in both clips it joins), by track.
std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> crossfadesOf(const QRBSession& session) {
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> tracks;
    for (const auto& track : session.tracks) {
        if (track.kind != QRBTrackKind::audio) continue;
        std::set<std::pair<std::int64_t, std::int64_t>> found;
        for (const auto& clip : track.clips)
            for (const auto& fade : clip.fades)
                if (fade.direction == "crossfade") found.insert({fade.start, fade.duration});
        tracks.emplace_back(found.begin(), found.end());
    }
    return tracks;
}

// A REAPER track of three clips joined by two crossfades (REAPER plays an overlap whose
// fades each span it as a crossfade; the second pair starts half a second into its file):
// the Cubase project nests each later clip in the earlier one's event, and its import
// gives the same clips (±1 sample) joined by the same crossfades, none of them named as
// lost in the answer.
TEST(EngineSteinbergAudio, CrossfadesOfAReaperTrackReachTheCubaseProjectAsCrossfades) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = work.path / "Song" / "Crossfades.rpp";
    fs::create_directories(source.parent_path());
    for (int k = 0; k < 3; ++k) {
        std::vector<std::int32_t> samples(3 * 44100);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>((i * (k + 1)) % 2000) - 1000;
        WaveTestFiles::writeFile(source.parent_path() / (std::string(1, static_cast<char>('A' + k)) + ".wav"),
                                 WaveTestFiles::pcmWave(1, 44100, 16, samples));
    }
    const auto item = [](const char* position, const char* offset, const char* fades, const char* file) {
        return std::string("    <ITEM\n      POSITION ") + position + "\n      LENGTH 1\n      SOFFS " + offset + "\n" +
               fades + "      <SOURCE WAVE\n        FILE \"" + file + "\"\n      >\n    >\n";
    };
    std::ofstream(source) << "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n  SAMPLERATE 44100 0 0\n"
                             "  TEMPO 120 4 4\n  <TRACK\n    NAME Lead\n"
                          << item("0", "0", "      FADEOUT 1 0.1 0 1 0 0 0\n", "A.wav")
                          << item("0.9", "0.5", "      FADEIN 1 0.1 0 1 0 0 0\n      FADEOUT 1 0.05 0 1 0 0 0\n", "B.wav")
                          << item("1.85", "0.25", "      FADEIN 1 0.05 0 1 0 0 0\n", "C.wav") << "  >\n>\n";
    RPPPreflightReport report;
    const auto expected = convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                          SessionFormat::cpr, report);
    const auto want = crossfadesOf(expected);
    ASSERT_EQ(want, (std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>{{{39690, 4410}, {81585, 2205}}}));

    const fs::path target = work.path / "Target" / "Crossfades.cpr";
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const auto [status, answer] = convertToCubase(source, target, packFile, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    for (const char* lost : {"written as an overlap", "kept plain overlapping clips", "could not be paired"})
        EXPECT_THAT(answer, ::testing::Not(HasSubstr(lost)));
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    expectSameClips(expected, written);
    const auto got = crossfadesOf(written);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t t = 0; t < want.size(); ++t) {
        ASSERT_EQ(got[t].size(), want[t].size()) << "track " << t;
        for (std::size_t k = 0; k < want[t].size(); ++k) {
            SCOPED_TRACE("crossfade " + std::to_string(k));
            EXPECT_NEAR(static_cast<double>(got[t][k].first), static_cast<double>(want[t][k].first), 1.0);
            EXPECT_NEAR(static_cast<double>(got[t][k].second), static_cast<double>(want[t][k].second), 1.0);
        }
    }
}

// Every file under a folder with its bytes.
std::map<fs::path, std::vector<std::byte>> folderBytes(const fs::path& folder) {
    std::map<fs::path, std::vector<std::byte>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path()] = PlatformFileIO::readFile(entry.path());
    return files;
}

// Copy Media of a real REAPER project (dukh-central: two WAV items, whose files were
// recorded beside it and are not at hand, so they are made here): the Cubase project's
// clips play copies in the audio folder beside it, each byte for byte its source; the
// receipt lists the project and each copy; the source's folder keeps every byte.
TEST(EngineSteinbergAudio, CopyMediaCopiesAReaperProjectsAudioBesideTheCubaseProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path project = work.path / "Song" / "dukh-central.rpp";
    fs::create_directories(project.parent_path());
    fs::copy_file(SharedFixtures::corpusFile("rpp", "shreyasgune-reaper_projects__dukh-central.rpp"), project);
    const std::vector<std::pair<std::string, int>> media{{"01-210811_2010.wav", 68}, {"02-210811_2013.wav", 48}};
    for (std::size_t k = 0; k < media.size(); ++k) {
        std::vector<std::int32_t> samples(static_cast<std::size_t>(media[k].second) * 44100);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>((i * (k + 3)) % 4000) - 2000;
        WaveTestFiles::writeFile(project.parent_path() / media[k].first, WaveTestFiles::pcmWave(1, 44100, 16, samples));
    }
    const auto before = folderBytes(project.parent_path());
    RPPPreflightReport report;
    const auto expected = convertRPPToQRB(loadRPPProject(project), project.parent_path().string(), TrackDataOptions{},
                                          SessionFormat::cpr, report);
    ASSERT_EQ(clipCount(expected), 2u);

    const fs::path target = work.path / "Target" / "dukh-central.cpr";
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const auto [status, answer] = convertToCubase(project, target, packFile, home.path, R"({"copyMedia":true})");
    ASSERT_EQ(status, "succeeded") << answer;
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("missing-media")));
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("was not copied")));
    EXPECT_EQ(folderBytes(project.parent_path()), before) << "the source's folder changed";

    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    expectSameClips(expected, written);
    std::set<fs::path> linked;
    for (const auto& file : written.poolFiles)
        if (!file.isVideo()) linked.insert(fs::path(file.path).lexically_normal());
    std::set<fs::path> copies;
    for (const auto& [name, seconds] : media) copies.insert((target.parent_path() / "Audio" / name).lexically_normal());
    EXPECT_EQ(linked, copies) << "the project links the copies only";
    for (const auto& [name, seconds] : media) {
        SCOPED_TRACE(name);
        const fs::path copy = target.parent_path() / "Audio" / name;
        ASSERT_TRUE(fs::is_regular_file(copy));
        EXPECT_EQ(PlatformFileIO::readFile(copy), before.at(project.parent_path() / name));
    }

    // The receipt in the engine's home names the project and both copies by digest.
    std::string receipts;
    for (const auto& entry : fs::recursive_directory_iterator(home.path))
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "Receipts") {
            const auto bytes = PlatformFileIO::readFile(entry.path());
            receipts.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    ASSERT_FALSE(receipts.empty()) << "no receipt";
    for (const fs::path& file : {target, target.parent_path() / "Audio" / media[0].first,
                                 target.parent_path() / "Audio" / media[1].first})
        EXPECT_THAT(receipts, HasSubstr(ConversionReceiptPublisher::fileDigest(file).second)) << file;
}

}  // namespace

namespace {

// A clip of three takes (the second plays), from a document no reader at hand gives (the
// Cubase reader gives such a clip for takes stacked on lanes; no project of the corpus
// holds them), written through the Cubase target with the harvested pack: each take is an
// event of the clip's span on a lane of its own, only the second sounds, and the import of
// the written project gives one clip of three takes again, the second playing, each take
// with its own file and offset (±1 sample) and its lane.
TEST(EngineSteinbergAudio, TheTakesOfAClipLieOnLanesAndReadBackAsTakes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    TemporaryFolder work;
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const TemplatePack pack = TemplatePackCodec::readFile(packFile);
    QRBSession session;
    session.sampleRate = 44100;
    session.tempoMap = {{.tick = 0, .bpm = 120}};
    QRBNestedClip clip;
    clip.name = "A";
    clip.start = 44100;
    clip.end = 88200;
    QRBClipAlternatives takes;
    takes.activeTakeIndex = 1;
    for (int k = 0; k < 3; ++k) {
        const std::string name(1, static_cast<char>('A' + k));
        const fs::path file = work.path / "Src" / (name + ".wav");
        fs::create_directories(file.parent_path());
        std::vector<std::int32_t> samples(3 * 44100);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>((i * (k + 2)) % 3000) - 1500;
        WaveTestFiles::writeFile(file, WaveTestFiles::pcmWave(1, 44100, 16, samples));
        QRBPoolFile pooled;
        pooled.id = "p" + name;
        pooled.path = file.string();
        pooled.mediaKind = QRBMediaKind::audio;
        session.poolFiles.push_back(pooled);
        QRBNestedClip take = clip;
        take.name = name;
        take.sourceFile = file.string();
        take.sourceIn = 1000 * k;
        take.sourcePoolID = "p" + name;
        takes.takes.push_back(QRBTake{.id = "t" + name, .name = name, .clip = take});
    }
    clip.sourceFile = takes.takes[0].clip.sourceFile;
    clip.sourcePoolID = takes.takes[0].clip.sourcePoolID;
    clip.alternatives = takes;
    QRBTrack track;
    track.name = "Vox";
    track.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    track.format = "mono";
    track.clips = {clip};
    session.tracks = {track};

    const fs::path target = work.path / "Out" / "Takes.cpr";
    fs::create_directories(target.parent_path());
    const auto result = SteinbergTargetService::materializeSteinbergTarget(
        {.session = session, .outputURL = target, .mediaFolder = target.parent_path() / "Audio", .pack = pack});
    for (const auto& warning : result.warnings) EXPECT_THAT(warning, ::testing::Not(HasSubstr("take"))) << warning;

    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    const auto vox = std::find_if(written.tracks.begin(), written.tracks.end(), [](const QRBTrack& t) { return t.name == "Vox"; });
    ASSERT_NE(vox, written.tracks.end());
    ASSERT_EQ(vox->clips.size(), 1u);
    const auto& back = vox->clips[0];
    EXPECT_NEAR(static_cast<double>(back.start), 44100.0, 1.0);
    EXPECT_NEAR(static_cast<double>(back.end), 88200.0, 1.0);
    ASSERT_TRUE(back.alternatives);
    ASSERT_EQ(back.alternatives->takes.size(), 3u);
    EXPECT_EQ(back.alternatives->activeTakeIndex, 1);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto& take = back.alternatives->takes[k];
        EXPECT_EQ(take.sourceLane, static_cast<std::int64_t>(k));
        ASSERT_TRUE(take.clip.sourceFile);
        EXPECT_EQ(PortableFilePath::lastComponent(*take.clip.sourceFile), std::string(1, static_cast<char>('A' + k)) + ".wav");
        EXPECT_NEAR(static_cast<double>(take.clip.sourceIn), 1000.0 * static_cast<double>(k), 1.0);
    }
}

}  // namespace

namespace {

// A real REAPER project whose items hold up to four takes (201205_1424: the reader gives
// the other takes as playlists beside the clips that play; its media are not at hand):
// in the Cubase project each item's other takes lie on lanes below it, and the import of
// the written project gives each such item as one clip whose takes are the item's, the one
// that played still playing.
TEST(EngineSteinbergAudio, TheTakesOfRealReaperItemsReadBackAsTheClipsTakes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = SharedFixtures::corpusFile("rpp", "201205_1424__test.rpp");
    RPPPreflightReport report;
    const auto expected = convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                          SessionFormat::cpr, report);
    // Per clip start of the track with takes: the file names of the item's takes (without
    // extension: the REAPER source names some without one).
    const auto stem = [](const std::optional<std::string>& file) { return fs::path(*file).stem().string(); };
    std::map<std::int64_t, std::multiset<std::string>> want;
    const auto withTakes = std::find_if(expected.tracks.begin(), expected.tracks.end(),
                                        [](const QRBTrack& t) { return !t.playlists.empty(); });
    ASSERT_NE(withTakes, expected.tracks.end());
    const auto& first = *withTakes;
    for (const auto& clip : first.clips) want[clip.start].insert(stem(clip.sourceFile));
    for (const auto& playlist : first.playlists)
        for (const auto& clip : playlist.clips) want[clip.start].insert(stem(clip.sourceFile));
    ASSERT_EQ(want.at(0).size(), 4u) << "the first item holds four takes";

    const fs::path target = work.path / "Takes" / "test.cpr";
    const auto packFile = harvestAudioPack(work.path);
    VANTREL_REQUIRE_CLIP_DONOR(packFile);
    const auto [status, answer] = convertToCubase(source, target, packFile, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("beside the clips that play are not written")));
    const auto written = SteinbergQRBSourceRouter::routeSteinbergSource(target.string()).session;
    const auto track = std::find_if(written.tracks.begin(), written.tracks.end(),
                                    [&](const QRBTrack& t) { return t.name == first.name; });
    ASSERT_NE(track, written.tracks.end());
    std::map<std::int64_t, std::multiset<std::string>> got;
    for (const auto& clip : track->clips) {
        auto& files = got[clip.start];
        if (!clip.alternatives) {
            files.insert(stem(clip.sourceFile));
            continue;
        }
        const auto& playing = clip.alternatives->takes.at(static_cast<std::size_t>(clip.alternatives->activeTakeIndex));
        EXPECT_EQ(PortableFilePath::lastComponent(*playing.clip.sourceFile), PortableFilePath::lastComponent(*clip.sourceFile))
            << "the clip plays its playing take";
        for (const auto& take : clip.alternatives->takes) files.insert(stem(take.clip.sourceFile));
    }
    EXPECT_EQ(got, want);
}

}  // namespace
