#include "VantrelSteinbergTarget/Media/CPRMediaPreparation.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/MediaToolLocator.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelMediaProcessing/WAVMerger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace WaveTestFiles;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const kGuitar = "tears_dont_fall__03-Guitar1-240929_1600.wav";  // mono, 44.1 kHz, 24-bit
const char* const kJasper = "tears_dont_fall__06-Jasper-240929_1408.wav";   // mono, 44.1 kHz, 24-bit
const char* const kMono48 = "wavinfo__wavinfo Test Project - Audio - Mono.wav";  // mono, 48 kHz, 24-bit
const char* const kSurround = "wavinfo__wavinfo Test Project - Audio - 5.1.wav";  // six channels, 48 kHz
const char* const kAiff = "Cat5TV-audiotest__test.aiff";

std::vector<std::int32_t> samplesIn(const fs::path& file) {
    const auto info = WAVMerger::readWAVInfo(file);
    const auto bytes = readFile(file);
    const auto start = bytes.begin() + info.dataOffset;
    return samplesOf(Bytes(start, start + info.dataSize), info.bitsPerSample);
}

// Channel `channel` of an interleaved sample list.
std::vector<std::int32_t> channelOf(const std::vector<std::int32_t>& samples, std::int64_t channels, std::int64_t channel) {
    std::vector<std::int32_t> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size(); i += static_cast<std::size_t>(channels))
        out.push_back(samples[i]);
    return out;
}

std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

QRBNestedClip clipOn(std::string source, std::int64_t start = 0, std::int64_t end = 48000) {
    return QRBNestedClip{.name = source, .sourceFile = std::move(source), .start = start, .end = end};
}

QRBTrack audioTrack(std::vector<QRBNestedClip> clips) {
    QRBTrack track;
    track.name = "Audio";
    track.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    track.clips = std::move(clips);
    return track;
}

// Sessions each of whose steps would change them, with the files those steps find when
// they are on disk (fixture, where it lies).
struct ChangingCase {
    const char* name;
    std::vector<std::pair<const char*, fs::path>> files;
    QRBSession session;
};

class CPRMediaPreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        VANTREL_REQUIRE_SHARED_FIXTURES();
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        root = fs::temp_directory_path() /
               ("cpr-media-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root / "media");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path copyFixture(const char* name, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(SharedFixtures::corpusFile("wav", name), to);
        return to;
    }

    void runFFmpeg(const std::vector<std::string>& arguments) {
        const auto ffmpeg = MediaToolLocator::locate(MediaToolLocator::Tool::ffmpeg);
        ASSERT_TRUE(ffmpeg) << "ffmpeg is needed";
        std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        MediaProcessRunner::run({.executable = *ffmpeg, .arguments = all, .timeoutSeconds = 60});
    }

    // Each step that would change a session, with its files below the test's folder.
    std::vector<ChangingCase> changingCases() const {
        const fs::path src = root / "src";
        const auto session = [](std::vector<QRBNestedClip> clips, std::vector<QRBPoolFile> pool = {}) {
            QRBSession made;
            made.sampleRate = 48000;
            made.poolFiles = std::move(pool);
            made.tracks = {audioTrack(std::move(clips))};
            return made;
        };
        const auto lane = [](const fs::path& file, std::int64_t laneIndex, std::int64_t channel) {
            QRBNestedClip clip = clipOn(file.string());
            clip.chanTargetLane = laneIndex;
            clip.chanSourceStart = channel;
            return clip;
        };
        QRBNestedClip pick = clipOn((src / "Kit.wav").string());
        pick.chanSourceStart = 2;
        pick.chanSourceCount = 2;
        QRBNestedClip pooled = clipOn("Audio/Take.wav");
        pooled.sourcePoolID = "p1";
        QRBNestedClip withTake = clipOn((src / "Kit.wav").string());
        withTake.alternatives = QRBClipAlternatives{.takes = {QRBTake{.clip = pick}}};
        return {
            {"a file at another rate", {{kGuitar, src / "Gtr.wav"}}, session({clipOn((src / "Gtr.wav").string())})},
            {"a pool file at another rate",
             {{kGuitar, src / "Gtr.wav"}},
             session({clipOn("Gtr.wav")}, {QRBPoolFile{.id = "p1", .path = (src / "Gtr.wav").string()}})},
            {"a relative path in the document's folder",
             {{kGuitar, root / "doc" / "Audio" / "Take.wav"}},
             session({pooled}, {QRBPoolFile{.id = "p1", .path = "Audio/Take.wav", .mediaKind = QRBMediaKind::audio}})},
            {"a split-mono pair",
             {{kMono48, src / "Gtr.L.wav"}, {kMono48, src / "Gtr.R.wav"}},
             session({lane(src / "Gtr.L.wav", 0, 0), lane(src / "Gtr.R.wav", 1, 0)})},
            {"lanes reading channels out of order", {{kSurround, src / "Kit.wav"}},
             session({lane(src / "Kit.wav", 0, 1), lane(src / "Kit.wav", 1, 0)})},
            {"lanes reading two files", {{kSurround, src / "Kit.wav"}, {kSurround, src / "Pad.wav"}},
             session({lane(src / "Kit.wav", 0, 3), lane(src / "Pad.wav", 1, 2)})},
            {"a channel selection", {{kSurround, src / "Kit.wav"}}, session({pick})},
            {"a channel selection of a take", {{kSurround, src / "Kit.wav"}}, session({withTake})},
        };
    }

    QrbCprMediaPrep::Request request(bool write) const {
        return {.mediaFolder = root / "media", .writeFiles = write};
    }
    fs::path converted() const { return root / "media" / "Vantrel Converted Files"; }

    // What the preparation alone does with a case: its source and document folders made
    // afresh (the case's files copied in where they are to be on disk), the session as
    // the preparation leaves it, its outcome and the files it wrote. The media folder is
    // left empty for the run the test sets beside it.
    struct AloneRun {
        QrbCprMediaPrep::Request asked;
        QRBSession session;
        QrbCprMediaPrep::Outcome outcome;
        std::vector<std::string> files;
    };
    AloneRun runAlone(const ChangingCase& c, bool onDisk, bool write) {
        std::error_code ignored;
        fs::remove_all(root / "src", ignored);
        fs::remove_all(root / "doc", ignored);
        if (onDisk)
            for (const auto& [fixture, at] : c.files) copyFixture(fixture, at);
        AloneRun run{.asked = request(write), .session = c.session};
        run.asked.documentFolder = root / "doc";
        emptyMediaFolder();
        run.outcome = QrbCprMediaPrep::prepareSteinbergMedia(run.session, run.asked);
        run.files = filesBelow(root / "media");
        emptyMediaFolder();
        return run;
    }
    void emptyMediaFolder() const {
        std::error_code ignored;
        fs::remove_all(root / "media", ignored);
        fs::create_directories(root / "media");
    }

    fs::path root;
};

TEST_F(CPRMediaPreparationTest, SplitMonoPairBecomesOneInterleavedFileSampleExact) {
    const fs::path left = copyFixture(kGuitar, root / "src" / "Gtr.L.wav");
    const fs::path right = copyFixture(kJasper, root / "src" / "Gtr.R.wav");
    QRBSession session;
    session.sampleRate = 44100;
    QRBNestedClip l = clipOn(left.string(), 4800);
    l.chanTargetLane = 0;
    QRBNestedClip r = clipOn(right.string(), 4800);
    r.chanTargetLane = 1;
    session.tracks = {audioTrack({l, r})};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));

    EXPECT_THAT(outcome.notes, IsEmpty());
    EXPECT_EQ(outcome.mergedCount, 1);
    EXPECT_EQ(outcome.preparedCount, 1);
    ASSERT_EQ(session.tracks[0].clips.size(), 1u);
    EXPECT_EQ(session.tracks[0].clips[0].sourceFile, "Gtr.wav");
    EXPECT_FALSE(session.tracks[0].clips[0].chanTargetLane);
    const fs::path merged = converted() / "Merged Files" / "Gtr.wav";
    EXPECT_EQ(session.pathOverrides.at("Gtr.wav"), merged.string());

    const auto info = WAVMerger::readWAVInfo(merged);
    ASSERT_EQ(info.channels, 2);
    const auto samples = samplesIn(merged);
    auto leftSamples = samplesIn(left);
    auto rightSamples = samplesIn(right);
    const std::size_t frames = std::min(leftSamples.size(), rightSamples.size());
    leftSamples.resize(frames);
    rightSamples.resize(frames);
    EXPECT_EQ(channelOf(samples, 2, 0), leftSamples);
    EXPECT_EQ(channelOf(samples, 2, 1), rightSamples);
}

TEST_F(CPRMediaPreparationTest, ChannelSelectionOfMultichannelFileIsExtractedSampleExact) {
    const fs::path kit = copyFixture(kSurround, root / "src" / "Kit.wav");
    QRBSession session;
    session.sampleRate = 48000;
    QRBNestedClip pick = clipOn(kit.string());
    pick.chanSourceStart = 2;
    pick.chanSourceCount = 2;
    QRBNestedClip again = clipOn(kit.string(), 96000, 144000);  // the same selection: the same file
    again.chanSourceStart = 2;
    again.chanSourceCount = 2;
    session.tracks = {audioTrack({pick, again})};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));

    EXPECT_THAT(outcome.notes, IsEmpty());
    EXPECT_EQ(outcome.channelSplitCount, 1);
    EXPECT_EQ(outcome.preparedCount, 1);
    for (const QRBNestedClip& clip : session.tracks[0].clips) {
        EXPECT_EQ(clip.sourceFile, "Kit_ch3-4.wav");
        EXPECT_FALSE(clip.chanSourceStart);
        EXPECT_FALSE(clip.chanSourceCount);
    }
    const fs::path split = converted() / "Channel Splits" / "Kit_ch3-4.wav";
    const auto source = samplesIn(kit);
    const auto out = samplesIn(split);
    EXPECT_EQ(channelOf(out, 2, 0), channelOf(source, 6, 2));
    EXPECT_EQ(channelOf(out, 2, 1), channelOf(source, 6, 3));
}

TEST_F(CPRMediaPreparationTest, LaneClipsOfTwoFilesMergeIntoOneFileAndLaneClipsInOrderStayApart) {
    const fs::path kit = copyFixture(kSurround, root / "src" / "Kit.wav");
    QRBSession session;
    session.sampleRate = 48000;
    // Lanes 0 and 1 reading channels 2 and 1 of one file: one clip on a split in that order.
    QRBNestedClip a = clipOn(kit.string());
    a.name = "Kit.wav";
    a.chanTargetLane = 0;
    a.chanSourceStart = 1;
    QRBNestedClip b = a;
    b.chanTargetLane = 1;
    b.chanSourceStart = 0;
    session.tracks = {audioTrack({a, b})};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));
    ASSERT_EQ(session.tracks[0].clips.size(), 1u);
    EXPECT_EQ(session.tracks[0].clips[0].sourceFile, "Kit_ch2-1.wav");
    EXPECT_EQ(session.tracks[0].clips[0].name, "Kit");  // the short extension of the name goes
    const auto source = samplesIn(kit);
    const auto out = samplesIn(converted() / "Channel Splits" / "Kit_ch2-1.wav");
    EXPECT_EQ(channelOf(out, 2, 0), channelOf(source, 6, 1));
    EXPECT_EQ(channelOf(out, 2, 1), channelOf(source, 6, 0));
    EXPECT_EQ(outcome.channelSplitCount, 1);
}

TEST_F(CPRMediaPreparationTest, TwoSourcesOfOneNameInDifferentFoldersGiveTwoFilesEachWithItsOwnAudio) {
    // The channel split of each "Vox.wav" and the resampled copy of each "Take.wav".
    const fs::path voxA = root / "A" / "Vox.wav";
    const fs::path voxB = root / "B" / "Vox.wav";
    runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kGuitar).string(), "-i",
               SharedFixtures::corpusFile("wav", kJasper).string(), "-filter_complex", "[0:a][1:a]amerge=inputs=2",
               "-ar", "48000", "-c:a", "pcm_s24le", (fs::create_directories(voxA.parent_path()), voxA.string())});
    runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kJasper).string(), "-i",
               SharedFixtures::corpusFile("wav", kGuitar).string(), "-filter_complex", "[0:a][1:a]amerge=inputs=2",
               "-ar", "48000", "-c:a", "pcm_s24le", (fs::create_directories(voxB.parent_path()), voxB.string())});
    const fs::path takeA = copyFixture(kGuitar, root / "A" / "Take.wav");
    const fs::path takeB = copyFixture(kJasper, root / "B" / "Take.wav");
    QRBSession session;
    session.sampleRate = 48000;
    QRBNestedClip fromA = clipOn(voxA.string());
    fromA.chanSourceStart = 1;
    QRBNestedClip fromB = clipOn(voxB.string(), 48000, 96000);
    fromB.chanSourceStart = 1;
    session.tracks = {audioTrack({fromA, fromB}), audioTrack({clipOn(takeA.string()), clipOn(takeB.string(), 48000)})};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));
    EXPECT_THAT(outcome.notes, IsEmpty());

    const auto& splits = session.tracks[0].clips;
    EXPECT_EQ(splits[0].sourceFile, "Vox_ch2.wav");
    EXPECT_EQ(splits[1].sourceFile, "Vox_ch2_2.wav");
    EXPECT_EQ(samplesIn(converted() / "Channel Splits" / "Vox_ch2.wav"), channelOf(samplesIn(voxA), 2, 1));
    EXPECT_EQ(samplesIn(converted() / "Channel Splits" / "Vox_ch2_2.wav"), channelOf(samplesIn(voxB), 2, 1));
    EXPECT_NE(samplesIn(converted() / "Channel Splits" / "Vox_ch2.wav"),
              samplesIn(converted() / "Channel Splits" / "Vox_ch2_2.wav"));

    // Both "Take.wav" are resampled, each to its own file, and each clip names its own.
    const fs::path first = converted() / "Transcoded Files" / "Take_sr48.wav";
    const fs::path second = converted() / "Transcoded Files" / "Take_sr48_2.wav";
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));
    EXPECT_NE(samplesIn(first), samplesIn(second));
    EXPECT_EQ(outcome.transcodedCount, 2);
    EXPECT_EQ(session.tracks[1].clips[0].sourceFile, "Take_sr48.wav");
    EXPECT_EQ(session.tracks[1].clips[1].sourceFile, "Take_sr48_2.wav");
    EXPECT_EQ(session.pathOverrides.at("Take_sr48.wav"), first.string());
    EXPECT_EQ(session.pathOverrides.at("Take_sr48_2.wav"), second.string());
    EXPECT_EQ(session.pathOverrides.at("Take.wav"), first.string());  // the first source keeps the recorded name
}

// Sources that share a file name are given their outputs in the order of their recorded
// paths, each once however many clips (and takes) play it, whatever the order the clips
// come in: the names a plan gives do not move when the clips are reordered.
TEST_F(CPRMediaPreparationTest, SourcesAreNamedInTheOrderOfTheirPathsEachOnceWhateverTheOrderOfTheClips) {
    const std::vector<std::string> sources = {copyFixture(kGuitar, root / "A" / "Take.wav").string(),
                                              copyFixture(kJasper, root / "B" / "Take.wav").string(),
                                              copyFixture(kGuitar, root / "C" / "Take.wav").string()};
    const char* const wanted[] = {"Take_sr48.wav", "Take_sr48_2.wav", "Take_sr48_3.wav"};
    std::vector<std::size_t> order = {0, 1, 2};
    do {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        QRBSession session;
        session.sampleRate = 48000;
        // The first source again on a second track, and the last as a take of the first clip.
        QRBNestedClip first = clipOn(sources[order[0]]);
        first.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "t", .clip = clipOn(sources[order[2]])}}};
        session.tracks = {audioTrack({first, clipOn(sources[order[1]], 48000), clipOn(sources[order[2]], 96000)}),
                          audioTrack({clipOn(sources[order[0]])})};
        const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(false));
        EXPECT_THAT(outcome.notes, IsEmpty());
        EXPECT_EQ(outcome.transcodedCount, 3);
        const auto& clips = session.tracks[0].clips;
        ASSERT_EQ(clips.size(), 3u);
        EXPECT_EQ(clips[0].sourceFile, wanted[order[0]]);
        EXPECT_EQ(clips[1].sourceFile, wanted[order[1]]);
        EXPECT_EQ(clips[2].sourceFile, wanted[order[2]]);
        ASSERT_TRUE(clips[0].alternatives);
        EXPECT_EQ(clips[0].alternatives->takes[0].clip.sourceFile, wanted[order[2]]);
        EXPECT_EQ(session.tracks[1].clips[0].sourceFile, wanted[order[0]]);
        EXPECT_EQ(session.pathOverrides.at("Take.wav"), (converted() / "Transcoded Files" / wanted[0]).string());
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(CPRMediaPreparationTest, SameNamedFileAlreadyInTheFolderIsKeptUntouched) {
    const fs::path kit = copyFixture(kSurround, root / "src" / "Kit.wav");
    const fs::path take = copyFixture(kGuitar, root / "src" / "Take.wav");
    const fs::path splits = converted() / "Channel Splits";
    const fs::path transcoded = converted() / "Transcoded Files";
    fs::create_directories(splits);
    fs::create_directories(transcoded);
    for (const fs::path& foreign : {splits / "Kit_ch3-4.wav", transcoded / "Take_sr48.wav"})
        std::ofstream(foreign) << "someone else's file";
    QRBSession session;
    session.sampleRate = 48000;
    QRBNestedClip pick = clipOn(kit.string());
    pick.chanSourceStart = 2;
    pick.chanSourceCount = 2;
    session.tracks = {audioTrack({pick, clipOn(take.string(), 48000)})};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));

    EXPECT_THAT(outcome.notes, IsEmpty());
    for (const fs::path& foreign : {splits / "Kit_ch3-4.wav", transcoded / "Take_sr48.wav"}) {
        std::ifstream in(foreign);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "someone else's file") << foreign;
    }
    EXPECT_EQ(session.tracks[0].clips[0].sourceFile, "Kit_ch3-4_2.wav");
    EXPECT_EQ(session.pathOverrides.at("Take.wav"), (transcoded / "Take_sr48_2.wav").string());
    EXPECT_EQ(WAVMerger::readWAVInfo(transcoded / "Take_sr48_2.wav").sampleRate, 48000u);
    EXPECT_EQ(filesBelow(converted()),
              (std::vector<std::string>{"Channel Splits/Kit_ch3-4.wav", "Channel Splits/Kit_ch3-4_2.wav",
                                        "Transcoded Files/Take_sr48.wav", "Transcoded Files/Take_sr48_2.wav"}));
    // Sources are only read.
    EXPECT_EQ(readFile(kit), readFile(SharedFixtures::corpusFile("wav", kSurround)));
}

// A converted source takes over the pool entries its own clips name, whatever their
// path, and those at its path; an entry that a clip of another source names, or that no
// clip names, stays as it was, with the clips of the sources lying apart in the session.
TEST_F(CPRMediaPreparationTest, AConvertedSourceTakesThePoolEntriesItsClipsNameAndThoseAtItsPath) {
    const fs::path gtr = copyFixture(kGuitar, root / "src" / "Gtr.wav");
    const fs::path jasper = copyFixture(kJasper, root / "src" / "Jasper.wav");
    QRBSession session;
    session.sampleRate = 48000;
    const auto pool = [](const char* id, std::string path) {
        return QRBPoolFile{.id = id, .path = std::move(path), .mediaKind = QRBMediaKind::audio};
    };
    session.poolFiles = {pool("g1", "elsewhere/Gtr-old.wav"), pool("j1", "/nowhere/Jasper-old.wav"),
                         pool("g2", "/nowhere/Gtr-copy.wav"), pool("x", "/nowhere/Other.wav"),
                         pool("at", gtr.string())};
    const auto naming = [](const fs::path& file, const char* id) {
        QRBNestedClip clip = clipOn(file.string());
        if (*id) clip.sourcePoolID = id;
        return clip;
    };
    session.tracks = {audioTrack({naming(gtr, "g1"), naming(jasper, "j1"), naming(gtr, "")}),
                      audioTrack({naming(gtr, "g2"), naming(jasper, "")})};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));

    EXPECT_EQ(outcome.transcodedCount, 2);
    const fs::path transcoded = converted() / "Transcoded Files";
    std::vector<std::string> paths;
    for (const QRBPoolFile& file : session.poolFiles) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{(transcoded / "Gtr_sr48.wav").string(), (transcoded / "Jasper_sr48.wav").string(),
                                               (transcoded / "Gtr_sr48.wav").string(), "/nowhere/Other.wav",
                                               (transcoded / "Gtr_sr48.wav").string()}));
}

TEST_F(CPRMediaPreparationTest, RelativeSourcePathResolvesAgainstTheDocumentFolderWhateverTheWorkingDirectory) {
    copyFixture(kGuitar, root / "doc" / "Audio" / "Take.wav");
    // A decoy of the same relative path in the working directory must not be read.
    copyFixture(kMono48, root / "cwd" / "Audio" / "Take.wav");
    const fs::path before = fs::current_path();
    fs::current_path(root / "cwd");
    QRBSession session;
    session.sampleRate = 48000;
    session.poolFiles = {QRBPoolFile{.id = "p1", .path = "Audio/Take.wav", .mediaKind = QRBMediaKind::audio}};
    QRBNestedClip clip = clipOn("Audio/Take.wav");
    clip.sourcePoolID = "p1";
    session.tracks = {audioTrack({clip})};
    auto withDocument = request(true);
    withDocument.documentFolder = root / "doc";
    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, withDocument);

    QRBSession alone;
    alone.sampleRate = 48000;
    alone.tracks = {audioTrack({clipOn("Audio/Take.wav")})};
    const auto unresolved = QrbCprMediaPrep::prepareSteinbergMedia(alone, request(true));
    fs::current_path(before);

    // Found in the document's folder (44.1 kHz, so it is resampled), not the decoy (48 kHz).
    EXPECT_EQ(outcome.transcodedCount, 1);
    EXPECT_EQ(session.poolFiles[0].path, (converted() / "Transcoded Files" / "Take_sr48.wav").string());
    EXPECT_EQ(session.tracks[0].clips[0].sourceFile, "Take_sr48.wav");
    EXPECT_EQ(session.pathOverrides.at("Take.wav"), (converted() / "Transcoded Files" / "Take_sr48.wav").string());
    // Without a document folder the relative path is not taken from the working directory.
    EXPECT_EQ(unresolved.transcodedCount, 0);
    EXPECT_FALSE(alone.pathOverrides.contains("Take.wav"));
}

TEST_F(CPRMediaPreparationTest, WavFilesAProjectCannotLinkAreDecodedToPCMEvenAtTheSessionRate) {
    const fs::path src = root / "src";
    fs::create_directories(src);
    struct Case {
        const char* codec;
        const char* recorded;
        const char* output;
    };
    const std::vector<Case> cases = {{"pcm_mulaw", "Phone.wav", "Phone_pt.wav"},
                                     {"pcm_alaw", "Radio.wav", "Radio_pt.wav"},
                                     {"adpcm_ima_wav", "Game.wav", "Game_pt.wav"}};
    QRBSession session;
    session.sampleRate = 48000;
    QRBTrack track = audioTrack({});
    for (const Case& c : cases) {
        runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kMono48).string(), "-c:a", c.codec, (src / c.recorded).string()});
        track.clips.push_back(clipOn((src / c.recorded).string()));
    }
    session.tracks = {track};
    const auto sourceBytes = readFile(src / "Phone.wav");

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));

    EXPECT_EQ(outcome.transcodedCount, 3);
    ASSERT_EQ(outcome.notes.size(), 3U);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const fs::path out = converted() / "Transcoded Files" / c.output;
        ASSERT_TRUE(fs::exists(out));
        const CPRWavMeta meta = CPRMediaFacts::readWavMeta(out.string());
        EXPECT_EQ(meta.sampleRate, 48000);
        EXPECT_EQ(meta.channels, 1);
        EXPECT_EQ(session.tracks[0].clips[static_cast<std::size_t>(&c - cases.data())].sourceFile, c.output);
        const std::string opening = std::string("'") + c.recorded + "': decoded to PCM WAV for the project (";
        const auto note = std::find_if(outcome.notes.begin(), outcome.notes.end(),
                                       [&](const std::string& text) { return text.starts_with(opening); });
        ASSERT_NE(note, outcome.notes.end());
        EXPECT_THAT(*note, HasSubstr("must be transcoded to PCM"));
    }
    EXPECT_EQ(readFile(src / "Phone.wav"), sourceBytes);
}

TEST_F(CPRMediaPreparationTest, DecodingAndResamplingGiveTheNamedFilesAtTheSessionRate) {
    struct Case {
        const char* label;
        std::string recorded;  // file name in the source folder
        std::string output;    // in "Transcoded Files"
        std::uint32_t rate;
        std::uint16_t bits;
    };
    const fs::path src = root / "src";
    copyFixture(kGuitar, src / "Take1.wav");
    copyFixture(kAiff, src / "Loop.aiff");
    runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kMono48).string(), "-c:a", "libmp3lame",
               (src / "Song.mp3").string()});
    runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kGuitar).string(), "-c:a", "pcm_f32le",
               (src / "Float.wav").string()});
    const std::vector<Case> cases = {
        {"44.1 kHz WAV resampled, 24-bit kept", "Take1.wav", "Take1_sr48.wav", 48000, 24},
        {"32-bit float WAV resampled as float", "Float.wav", "Float_sr48.wav", 48000, 32},
        {"AIFF decoded even at any rate", "Loop.aiff", "Loop_pt.wav", 48000, 0},
        {"MP3 decoded at the session rate", "Song.mp3", "Song_pt.wav", 48000, 0},
    };
    QRBSession session;
    session.sampleRate = 48000;
    QRBTrack track = audioTrack({});
    for (const Case& c : cases)
        track.clips.push_back(clipOn((src / c.recorded).string()));
    copyFixture(kMono48, src / "Ready.wav");  // at the session rate: left alone
    track.clips.push_back(clipOn((src / "Ready.wav").string()));
    session.tracks = {track};
    // A pool entry its clip reaches by name (no identity) follows the conversion too.
    session.poolFiles = {QRBPoolFile{.path = (src / "Take1.wav").string(), .mediaKind = QRBMediaKind::audio}};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));

    EXPECT_THAT(outcome.notes, IsEmpty());
    EXPECT_EQ(outcome.transcodedCount, 4);
    EXPECT_EQ(outcome.preparedCount, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path out = converted() / "Transcoded Files" / c.output;
        ASSERT_TRUE(fs::exists(out));
        const auto info = WAVMerger::readWAVInfo(out);
        EXPECT_EQ(info.sampleRate, c.rate);
        if (c.bits != 0) {
            EXPECT_EQ(info.bitsPerSample, c.bits);
        }
        EXPECT_EQ(session.pathOverrides.at(c.recorded), out.string());
        EXPECT_EQ(session.pathOverrides.at(fs::path(c.recorded).stem().string()), out.string());
        EXPECT_EQ(session.tracks[0].clips[static_cast<std::size_t>(&c - cases.data())].sourceFile, c.output);
    }
    EXPECT_FALSE(session.pathOverrides.contains("Ready.wav"));
    EXPECT_EQ(session.poolFiles[0].path, (converted() / "Transcoded Files" / "Take1_sr48.wav").string());
}

// Clips that name their files by a bare name or stem reach them through the paths the
// pool's files and the session's overrides were located at, each file its own: enough
// files that the tables of names and of the texts they lead to grow many times over, so
// that a name leading to a text moved or let go of as they grow gives another file, or
// none.
TEST_F(CPRMediaPreparationTest, ClipsNamingTheirFilesByNameOrStemReachEachLocatedFile) {
    const fs::path src = root / "src";
    const fs::path original = copyFixture(kGuitar, src / "original.wav");  // 44.1 kHz: each file is resampled
    constexpr int kFiles = 150;
    QRBSession session;
    session.sampleRate = 48000;
    QRBTrack track = audioTrack({});
    for (int k = 0; k < kFiles; ++k) {
        const std::string stem = "Gtr" + std::to_string(k);
        const fs::path file = src / ("d" + std::to_string(k)) / (stem + ".wav");
        fs::create_directories(file.parent_path());
        fs::create_hard_link(original, file);
        // Every third file is known by the session's overrides only, the others by the pool.
        if (k % 3 == 0)
            session.pathOverrides[stem + ".wav"] = file.string();
        else
            session.poolFiles.push_back(QRBPoolFile{.path = file.string(), .mediaKind = QRBMediaKind::audio});
        track.clips.push_back(clipOn(k % 2 == 0 ? stem + ".wav" : stem, 48000 * k, 48000 * k + 48000));
    }
    session.tracks = {track};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(false));

    EXPECT_THAT(outcome.notes, IsEmpty());
    EXPECT_EQ(outcome.transcodedCount, kFiles);
    ASSERT_EQ(session.tracks[0].clips.size(), static_cast<std::size_t>(kFiles));
    const fs::path transcoded = converted() / "Transcoded Files";
    for (int k = 0; k < kFiles; ++k) {
        SCOPED_TRACE(k);
        const std::string output = "Gtr" + std::to_string(k) + "_sr48.wav";
        EXPECT_EQ(session.tracks[0].clips[static_cast<std::size_t>(k)].sourceFile, output);
        EXPECT_EQ(session.pathOverrides.at(output), (transcoded / output).string());
    }
    for (const QRBPoolFile& pool : session.poolFiles)
        EXPECT_EQ(fs::path(pool.path).parent_path(), transcoded) << pool.path;
}

// The names every found file is known by, and the paths its pool entries are given: a
// name of one byte or of a few, one whose stem is not a piece of its path's bytes, one
// that two files share (its name goes to the last, its stem to the first), a relative
// path found in the document's folder, which the clips after it still reach by its
// recorded text, a file converted after it was found under its own names, which then
// lead to what it was converted to, and an override the session held before.
TEST_F(CPRMediaPreparationTest, EveryFoundFileIsKnownByItsNamesAndItsPoolEntriesByThePathsGiven) {
    const fs::path src = root / "src";
    const fs::path cafeA = copyFixture(kMono48, src / "a" / "Caf\xC3\xA9.wav");
    const fs::path cafeB = copyFixture(kMono48, src / "b" / "Caf\xC3\xA9.wav");
    const fs::path b = copyFixture(kMono48, root / "doc" / "Audio" / "B.wav");
    const fs::path gtr = copyFixture(kGuitar, src / "Gtr.wav");  // 44.1 kHz: resampled
    const fs::path output = converted() / "Transcoded Files" / "Gtr_sr48.wav";
    QRBSession session;
    session.sampleRate = 48000;
    session.pathOverrides["Kept.wav"] = "/nowhere/Kept.wav";
    const auto pool = [](const char* id, std::string path) {
        return QRBPoolFile{.id = id, .path = std::move(path), .mediaKind = QRBMediaKind::audio};
    };
    session.poolFiles = {pool("c1", cafeA.string()), pool("c2", cafeB.string()), pool("b", "Audio/./B.wav"),
                         pool("g", gtr.string())};
    QRBNestedClip byRecorded = clipOn("Audio/./B.wav", 48000, 96000);
    byRecorded.sourcePoolID = "b";
    session.tracks = {audioTrack({clipOn("Caf\xC3\xA9"), byRecorded}),
                      audioTrack({clipOn("B"), clipOn("Gtr.wav", 48000, 96000), clipOn("Kept")})};
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "written" : "planned");
        std::error_code ignored;
        fs::remove_all(root / "media", ignored);
        QRBSession prepared = session;
        auto asked = request(write);
        asked.documentFolder = root / "doc";

        const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(prepared, asked);

        EXPECT_THAT(outcome.notes, IsEmpty());
        EXPECT_EQ(outcome.transcodedCount, 1);
        const std::map<std::string, std::string> expected = {
            {"B", b.string()},
            {"B.wav", b.string()},
            {"Caf\xC3\xA9", cafeA.string()},
            {"Caf\xC3\xA9.wav", cafeB.string()},
            {"Gtr", output.string()},
            {"Gtr.wav", output.string()},
            {"Gtr_sr48.wav", output.string()},
            {"Kept.wav", "/nowhere/Kept.wav"},
        };
        EXPECT_EQ(prepared.pathOverrides, expected);
        std::vector<std::string> paths;
        for (const QRBPoolFile& file : prepared.poolFiles) paths.push_back(file.path);
        EXPECT_EQ(paths, (std::vector<std::string>{cafeA.string(), cafeB.string(), b.string(), output.string()}));
        std::vector<std::optional<std::string>> sources;
        for (const QRBTrack& track : prepared.tracks)
            for (const QRBNestedClip& clip : track.clips) sources.push_back(clip.sourceFile);
        EXPECT_EQ(sources, (std::vector<std::optional<std::string>>{"Caf\xC3\xA9", "Audio/./B.wav", "B", "Gtr_sr48.wav",
                                                                    "Kept"}));
        EXPECT_EQ(fs::exists(output), write);
    }
}

TEST_F(CPRMediaPreparationTest, PlanNamesAndCountsWhatMaterializeWritesWithoutTouchingTheDisk) {
    const fs::path left = copyFixture(kGuitar, root / "src" / "Gtr.L.wav");
    const fs::path right = copyFixture(kJasper, root / "src" / "Gtr.R.wav");
    const fs::path kit = copyFixture(kSurround, root / "src" / "Kit.wav");
    QRBSession session;
    session.sampleRate = 48000;
    QRBNestedClip l = clipOn(left.string());
    l.chanTargetLane = 0;
    QRBNestedClip r = clipOn(right.string());
    r.chanTargetLane = 1;
    QRBNestedClip pick = clipOn(kit.string(), 96000);
    pick.chanSourceStart = 4;
    session.tracks = {audioTrack({l, r, pick})};
    QRBSession planned = session;
    QRBSession written = session;

    const auto plan = QrbCprMediaPrep::prepareSteinbergMedia(planned, request(false));
    EXPECT_FALSE(fs::exists(converted()));
    const auto write = QrbCprMediaPrep::prepareSteinbergMedia(written, request(true));

    EXPECT_EQ(plan.mergedCount, 1);
    EXPECT_EQ(plan.channelSplitCount, 1);
    EXPECT_EQ(plan.transcodedCount, 1);  // the merge of two 44.1 kHz files is resampled
    EXPECT_EQ(std::tie(plan.mergedCount, plan.channelSplitCount, plan.transcodedCount),
              std::tie(write.mergedCount, write.channelSplitCount, write.transcodedCount));
    EXPECT_EQ(plan.preparedCount, 0);
    EXPECT_EQ(write.preparedCount, 2);
    EXPECT_EQ(planned.tracks[0].clips[0].sourceFile, "Gtr_sr48.wav");
    EXPECT_EQ(WAVMerger::readWAVInfo(converted() / "Transcoded Files" / "Gtr_sr48.wav").channels, 2);
    EXPECT_EQ(planned.tracks, written.tracks);
    EXPECT_EQ(planned.pathOverrides, written.pathOverrides);
    EXPECT_THAT(plan.createdFiles, IsEmpty());
    EXPECT_EQ(write.createdFiles.size(), 3u);
}

TEST_F(CPRMediaPreparationTest, NotesForWhatCannotBePrepared) {
    const fs::path src = root / "src";
    fs::create_directories(src);
    std::ofstream(src / "Room.caf") << "caf";
    std::ofstream(src / "Broken.mp3") << "not audio";
    runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kSurround).string(), "-c:a", "libmp3lame", "-ac", "2",
               (src / "Wide.mp3").string()});
    QRBSession session;
    session.sampleRate = 48000;
    QRBNestedClip offline = clipOn("/gone/Drums.wav");
    offline.chanSourceStart = 1;
    QRBNestedClip offlineFirst = clipOn("/gone/Bass.wav");
    offlineFirst.chanSourceStart = 0;
    offlineFirst.chanSourceCount = 1;
    QRBNestedClip compressed = clipOn((src / "Wide.mp3").string());
    compressed.chanSourceStart = 1;
    QRBNestedClip compressedAgain = compressed;
    session.tracks = {audioTrack({offline, offlineFirst, compressed, compressedAgain, clipOn((src / "Room.caf").string()),
                                  clipOn((src / "Broken.mp3").string())})};

    const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(session, request(true));

    const std::string wide = (src / "Wide.mp3").string();
    EXPECT_THAT(outcome.notes,
                ElementsAre("Clip '/gone/Drums.wav' uses channel 2 of multichannel file '/gone/Drums.wav' which is "
                            "offline — relink media and reconvert; the whole file is linked meanwhile",
                            "Clip '" + wide + "' selects channel 2 from compressed file '" + wide +
                                "' — partial-channel extraction is unavailable for this container, so the whole "
                                "decoded file is linked meanwhile",
                            HasSubstr("'Broken.mp3': decode to WAV failed — clip(s) dropped ("),
                            "'Room.caf': format .caf has no Cubase clip binding — clip(s) on it are dropped"));
    // The decode that failed left nothing behind.
    EXPECT_EQ(filesBelow(converted()), std::vector<std::string>{"Transcoded Files/Wide_pt.wav"});
}

// Each recorded path reaches its file by the first place of the search that holds
// one: the path itself, the media name's absolute path, the name in the audio
// folder (with ".wav" added to a name without it), a relative path below the
// document's folder and then the audio folder. The places tried before it are
// missing or hold a folder, and a place tried after it holds another copy; the
// pool entry takes the path found. ("@" stands for the test's folder.)
TEST_F(CPRMediaPreparationTest, ARecordedPathIsFoundAtTheFirstPlaceThatHoldsAFile) {
    struct Case {
        const char* name;
        std::string recorded;
        std::vector<std::string> files;    // below the test's folder
        std::vector<std::string> folders;  // below the test's folder
        std::map<std::string, std::string> audioAbsPaths;
        bool documentFolder = false;       // "@/doc"
        std::string found;                 // the pool path afterwards
        std::map<std::string, std::string> overrides{};
        std::optional<QRBPoolFile> otherPool{};  // a pool file beside the recorded one (its path below the folder)
    };
    const Case cases[] = {
        {"absolute path that is there", "@/media/A.wav", {"media/A.wav", "audio/A.wav"}, {}, {}, false, "@/media/A.wav"},
        {"absolute path gone, its name in the audio folder", "@/old/A.wav", {"audio/A.wav"}, {}, {}, false,
         "@/audio/A.wav"},
        {"absolute path a folder, its name in the audio folder", "@/media/A.wav", {"audio/A.wav"}, {"media/A.wav"}, {},
         false, "@/audio/A.wav"},
        {"name without an extension, found with one", "@/old/A", {"audio/A.wav"}, {}, {}, false, "@/audio/A.wav"},
        {"name without an extension, found as it is first", "@/old/A", {"audio/A", "audio/A.wav"}, {}, {}, false,
         "@/audio/A"},
        {"the media name's absolute path before the audio folder", "@/old/A.wav", {"elsewhere/A.wav", "audio/A.wav"}, {},
         {{"A.wav", "@/elsewhere/A.wav"}}, false, "@/elsewhere/A.wav"},
        {"the media name's absolute path gone", "@/old/A.wav", {"audio/A.wav"}, {}, {{"A.wav", "@/gone/A.wav"}}, false,
         "@/audio/A.wav"},
        {"the media name's path is the recorded one", "@/old/A.wav", {"audio/A.wav"}, {}, {{"A.wav", "@/old/A.wav"}},
         false, "@/audio/A.wav"},
        {"relative path below the document folder first", "Audio/A.wav", {"doc/Audio/A.wav", "audio/Audio/A.wav"}, {},
         {}, true, "@/doc/Audio/A.wav"},
        {"relative path below the audio folder", "Audio/A.wav", {"audio/Audio/A.wav"}, {}, {}, true,
         "@/audio/Audio/A.wav"},
        {"relative path with dots", "./Audio/../Audio/A.wav", {"audio/Audio/A.wav"}, {}, {}, false,
         "@/audio/Audio/A.wav"},
        {"missing everywhere", "@/old/A.wav", {"audio/B.wav"}, {"audio/A.wav/"}, {}, true, "@/old/A.wav"},
        // Names that hold a folder, beside names that do not.
        {"an override of the recorded relative path", "old/A.wav", {"elsewhere/A.wav"}, {}, {}, false,
         "@/elsewhere/A.wav", {{"old/A.wav", "@/elsewhere/A.wav"}}},
        {"an override of the relative path without its extension", "old/A", {"elsewhere/A.wav"}, {}, {}, false,
         "@/elsewhere/A.wav", {{"old/A.wav", "@/elsewhere/A.wav"}}},
        {"an override of a path written with backslashes", "old\\A.wav", {"elsewhere/A.wav"}, {}, {}, false,
         "@/elsewhere/A.wav", {{"B.wav", "@/gone/B.wav"}, {"old\\A.wav", "@/elsewhere/A.wav"}}},
        {"an override of the file name of a path with a folder", "old/A.wav", {"elsewhere/A.wav"}, {}, {}, false,
         "@/elsewhere/A.wav", {{"A.wav", "@/elsewhere/A.wav"}}},
        {"an override of another folder's path", "old/A.wav", {"elsewhere/A.wav"}, {}, {}, false, "old/A.wav",
         {{"new/A", "@/elsewhere/A.wav"}}},
        {"the media name's absolute path under the recorded relative path", "old/A.wav", {"elsewhere/A.wav"}, {},
         {{"old/A.wav", "@/elsewhere/A.wav"}}, false, "@/elsewhere/A.wav"},
        {"a pool file named by the recorded relative path", "old/A.wav", {"elsewhere/A.wav"}, {}, {}, false,
         "@/elsewhere/A.wav", {}, QRBPoolFile{.id = "p2", .path = "@/elsewhere/A.wav", .name = "old/A.wav"}},
        {"a pool file named by a bare name", "old/A.wav", {"elsewhere/A.wav"}, {}, {}, false, "old/A.wav", {},
         QRBPoolFile{.id = "p2", .path = "@/elsewhere/A.wav", .name = "B.wav"}},
    };
    const auto below = [&](const std::string& text) {
        return text.starts_with("@/") ? (root / text.substr(2)).string() : text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root / "media");
        fs::create_directories(root / "audio");
        for (const std::string& file : c.files)
            copyFixture(kMono48, root / file);
        for (const std::string& folder : c.folders)
            fs::create_directories(root / folder);
        QRBSession session;
        session.sampleRate = 48000;
        session.poolFiles = {QRBPoolFile{.id = "p1", .path = below(c.recorded), .mediaKind = QRBMediaKind::audio}};
        for (const auto& [name, path] : c.audioAbsPaths)
            session.audioAbsPaths[name] = below(path);
        for (const auto& [name, path] : c.overrides)
            session.pathOverrides[name] = below(path);
        if (c.otherPool) {
            session.poolFiles.push_back(*c.otherPool);
            session.poolFiles.back().path = below(c.otherPool->path);
            session.poolFiles.back().mediaKind = QRBMediaKind::audio;
        }
        auto planned = request(false);
        planned.audioFolder = root / "audio";
        if (c.documentFolder)
            planned.documentFolder = root / "doc";
        QrbCprMediaPrep::prepareSteinbergMedia(session, planned);
        EXPECT_EQ(session.poolFiles[0].path, below(c.found));
    }
}

// The text of a folder with a name appended is the one std::filesystem::path
// makes, for every kind of folder and name.
// A caller that does not keep the session it hands over learns from the outcome alone
// whether the session was changed: each step that would change it, with its files
// missing and then on disk. Missing, the steps find no file and leave the session as it
// was (a step changing it without a find would have the caller use a stale projection);
// on disk, each find is reported and the step changes the session.
TEST_F(CPRMediaPreparationTest, TheSessionIsChangedOnlyWhereAFileIsFound) {
    const fs::path src = root / "src";
    const std::vector<ChangingCase> kCases = changingCases();
    for (const ChangingCase& c : kCases) {
        for (const bool onDisk : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (onDisk ? ", on disk" : ", missing"));
            std::error_code ignored;
            fs::remove_all(root / "media", ignored);
            fs::remove_all(src, ignored);
            fs::remove_all(root / "doc", ignored);
            if (onDisk)
                for (const auto& [fixture, at] : c.files) copyFixture(fixture, at);
            for (const bool write : {false, true}) {
                SCOPED_TRACE(write ? "written" : "planned");
                QRBSession prepared = c.session;
                auto asked = request(write);
                asked.documentFolder = root / "doc";
                const auto outcome = QrbCprMediaPrep::prepareSteinbergMedia(prepared, asked);
                EXPECT_EQ(outcome.locatedMedia, onDisk);
                if (onDisk)
                    EXPECT_NE(prepared, c.session);
                else
                    EXPECT_EQ(prepared, c.session);
            }
        }
    }
}

// A run that is to find nothing gives, where every file is missing, the outcome of the
// preparation (its notes of offline files included) and leaves the session as it was;
// where a step would find a file, it gives nothing, with the session as it was and no
// file or folder written, and the preparation after it does all it does alone.
TEST_F(CPRMediaPreparationTest, ARunThatIsToFindNothingEndsAtTheFirstFindWithNothingChanged) {
    for (const ChangingCase& c : changingCases()) {
        for (const bool onDisk : {false, true}) {
            for (const bool write : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (onDisk ? ", on disk" : ", missing") + (write ? ", written" : ", planned"));
                const auto [asked, alone, aloneOutcome, aloneFiles] = runAlone(c, onDisk, write);
                QRBSession first = c.session;
                const auto found = QrbCprMediaPrep::prepareFindingNothing(first, asked);
                EXPECT_EQ(first, c.session);
                EXPECT_TRUE(fs::is_empty(root / "media"));
                if (!onDisk) {
                    ASSERT_TRUE(found);
                    EXPECT_EQ(*found, aloneOutcome);
                    continue;
                }
                EXPECT_FALSE(found);
                const auto after = QrbCprMediaPrep::prepareSteinbergMedia(first, asked);
                EXPECT_EQ(after, aloneOutcome);
                EXPECT_EQ(first, alone);
                EXPECT_EQ(filesBelow(root / "media"), aloneFiles);
            }
        }
    }
}

// A run that is to make nothing gives, where no file is to be made (its files missing,
// or found and linked as they are), the outcome of the preparation and the session as it
// leaves it, nothing written; where a step would make a file (or its folder), it gives
// nothing, with the session as it was and no file or folder written, and the
// preparation after it does all it does alone.
TEST_F(CPRMediaPreparationTest, ARunThatIsToMakeNothingEndsAtTheFirstFileMadeWithNothingChanged) {
    const fs::path src = root / "src";
    std::vector<ChangingCase> cases = changingCases();
    QRBNestedClip pooled = clipOn("Audio/Take.wav");
    pooled.sourcePoolID = "p1";
    QRBSession relative;
    relative.sampleRate = 48000;
    relative.poolFiles = {QRBPoolFile{.id = "p1", .path = "Audio/./Take.wav", .mediaKind = QRBMediaKind::audio}};
    relative.tracks = {audioTrack({pooled})};
    cases.push_back({"a relative path at the session's rate", {{kMono48, root / "doc" / "Audio" / "Take.wav"}}, relative});
    QRBSession byName;
    byName.sampleRate = 48000;
    byName.poolFiles = {QRBPoolFile{.path = (src / "Mono.wav").string(), .mediaKind = QRBMediaKind::audio}};
    QRBNestedClip allChannels = clipOn("Kit");
    allChannels.chanSourceCount = 6;
    byName.tracks = {audioTrack({clipOn("Mono.wav"), clipOn("Mono", 48000, 96000)}), audioTrack({allChannels})};
    byName.pathOverrides["Kit.wav"] = (src / "Kit.wav").string();
    cases.push_back({"files named at the session's rate, every channel in order",
                     {{kMono48, src / "Mono.wav"}, {kSurround, src / "Kit.wav"}},
                     byName});
    int linkedAsTheyAre = 0;
    for (const ChangingCase& c : cases) {
        for (const bool onDisk : {false, true}) {
            for (const bool write : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (onDisk ? ", on disk" : ", missing") + (write ? ", written" : ", planned"));
                const auto [asked, alone, aloneOutcome, aloneFiles] = runAlone(c, onDisk, write);
                const bool makes = aloneOutcome.channelSplitCount + aloneOutcome.mergedCount +
                                       aloneOutcome.transcodedCount > 0;
                QRBSession first = c.session;
                const auto made = QrbCprMediaPrep::prepareMakingNothing(first, asked);
                EXPECT_TRUE(fs::is_empty(root / "media"));
                if (!makes) {
                    ASSERT_TRUE(made);
                    EXPECT_EQ(*made, aloneOutcome);
                    EXPECT_EQ(first, alone);
                    // Files found are linked anew: the session is changed where one is on disk.
                    EXPECT_EQ(first == c.session, !onDisk);
                    linkedAsTheyAre += onDisk ? 1 : 0;
                    continue;
                }
                EXPECT_FALSE(made);
                EXPECT_EQ(first, c.session);
                const auto after = QrbCprMediaPrep::prepareSteinbergMedia(first, asked);
                EXPECT_EQ(after, aloneOutcome);
                EXPECT_EQ(first, alone);
                EXPECT_EQ(filesBelow(root / "media"), aloneFiles);
            }
        }
    }
    // The two sessions whose files are linked as they are, planned and written.
    EXPECT_EQ(linkedAsTheyAre, 4);
}

// Large sessions drawn at random, their sources of every kind: linked as they are at
// their path, missing (a pool file each, where all are), reached through the document
// folder, a pool file's name (its path absolute or relative, videos among the pool's
// files, files of one name in two folders, names the session's overrides hold) or the
// session's absolute paths, played by many clips or reached by two texts, in the
// converted-media folder, of a format no clip binds, and converted (another rate, a WAV
// no project links, an AIFF). Among them a relative source found in the document folder
// until the run writes the file its name has in the audio folder, which is then found
// first. Each is prepared with its pool files and sources looked at ahead, and its
// overrides made, on one to three threads, and gives what the preparation gives on one:
// the same session, outcome and files, planned, written, and ended at the first find or
// the first file made.
TEST_F(CPRMediaPreparationTest, SourcesLookedAtAheadGiveWhatTheyGiveLookedAtInTurn) {
    const fs::path src = root / "src";
    const fs::path doc = root / "doc";
    const fs::path transcoded = converted() / "Transcoded Files";
    fs::create_directories(src / "sub");
    fs::create_directories(doc / "Audio");
    const auto wave = [](std::uint32_t rate) {
        std::vector<std::int32_t> samples(480);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>(i * 37 % 2000) - 1000;
        return pcmWave(1, rate, 16, samples);
    };
    writeFile(src / "z-Hz44.wav", wave(44100));
    writeFile(doc / "z-Hz44_sr48.wav", wave(44100));
    runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kMono48).string(), "-c:a", "pcm_mulaw", (src / "z-Phone.wav").string()});
    copyFixture(kAiff, src / "z-Tone.aiff");
    writeFile(src / "Notes.xyz", ascii("not audio"));
    writeFile(src / "Dup.wav", wave(48000));

    enum class Kind { everyKind, noneConverted, allMissing };
    // A session of the kind: `count` plain sources, a third of them missing (all, for
    // allMissing), and the others of the kind.
    const auto draw = [&](Kind kind, std::uint32_t seed, int count) {
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
        QRBSession session;
        session.sampleRate = 48000;
        std::vector<QRBNestedClip> clips;
        for (int i = 0; i < count; ++i) {
            const std::string name = "a" + std::to_string(1000 + i) + ".wav";
            const bool there = kind != Kind::allMissing && pick(3) != 0;
            if (there && !fs::exists(src / name)) writeFile(src / name, wave(48000));
            if (!there) fs::remove(src / name);
            const int reach = pick(6);
            QRBNestedClip clip = clipOn((src / name).string(), i * 100);
            if ((reach == 0 && kind == Kind::everyKind) || kind == Kind::allMissing) {
                // Named by a pool file's name, and by its id; the pool file's path
                // relative to the document's folder now and then, and a video beside.
                const bool relative = there && pick(3) == 0;
                if (relative) fs::copy_file(src / name, doc / "Audio" / name, fs::copy_options::overwrite_existing);
                session.poolFiles.push_back({.id = "p" + std::to_string(i),
                                             .path = relative ? "Audio/" + name : (src / name).string()});
                if (pick(4) == 0)
                    session.poolFiles.push_back({.path = (src / ("v" + std::to_string(i) + ".mov")).string(),
                                                 .mediaKind = QRBMediaKind::video});
                if (there && pick(4) == 0) {
                    // A file of the same name in another folder, found after it.
                    fs::copy_file(src / name, src / "sub" / name, fs::copy_options::overwrite_existing);
                    session.poolFiles.push_back({.path = (src / "sub" / name).string()});
                }
                if (pick(8) == 0) {
                    // The session's own overrides of the file's name or stem.
                    session.pathOverrides[pick(2) == 0 ? name : name.substr(0, name.size() - 4)] =
                        (src / "sub" / ("o" + name)).string();
                }
                clip.sourceFile = name;
                clip.sourcePoolID = "p" + std::to_string(i);
            } else if (reach == 1) {
                session.audioAbsPaths[name] = (src / name).string();
                clip.sourceFile = name;
            } else if (reach == 2 && there) {
                fs::copy_file(src / name, doc / "Audio" / name, fs::copy_options::overwrite_existing);
                clip.sourceFile = "Audio/" + name;
            }
            clips.push_back(clip);
        }
        if (kind != Kind::allMissing) {
            // One source played by more clips than a chunk of the look ahead holds, and
            // one file reached by two texts.
            for (int i = 0; i < 40; ++i) clips.push_back(clipOn((src / "Dup.wav").string(), 500000 + i * 100));
            clips.push_back(clipOn((src / "sub" / ".." / "Dup.wav").string(), 600000));
            clips.push_back(clipOn((src / "Notes.xyz").string(), 600100));
            clips.push_back(clipOn((transcoded / "Old_sr48.wav").string(), 600200));
        }
        if (kind == Kind::everyKind)
            for (const char* name : {"z-Hz44.wav", "z-Phone.wav", "z-Tone.aiff"})
                clips.push_back(clipOn((src / name).string(), 700000));
        if (kind == Kind::everyKind) clips.push_back(clipOn("z-Hz44_sr48.wav", 800000));
        std::shuffle(clips.begin(), clips.end(), random);
        for (std::size_t at = 0; at < clips.size();) {
            const std::size_t take = std::min<std::size_t>(clips.size() - at, 1 + static_cast<std::size_t>(pick(120)));
            session.tracks.push_back(audioTrack({clips.begin() + static_cast<std::ptrdiff_t>(at),
                                                 clips.begin() + static_cast<std::ptrdiff_t>(at + take)}));
            at += take;
        }
        return session;
    };

    enum class Mode { plan, write, findNothing, makeNothing };
    struct Run {
        QRBSession session;
        std::optional<QrbCprMediaPrep::Outcome> outcome;
        std::vector<std::string> files;
    };
    const auto run = [&](const QRBSession& drawn, Mode mode, std::size_t threshold, std::size_t threads) {
        emptyMediaFolder();
        fs::create_directories(transcoded);
        writeFile(transcoded / "Old_sr48.wav", wave(48000));
        QrbCprMediaPrep::Request asked = request(mode != Mode::plan);
        asked.documentFolder = doc;
        asked.audioFolder = transcoded;
        asked.sourcesAheadThreshold = threshold;
        asked.sourcesAheadThreads = threads;
        Run made{.session = drawn};
        {
            const MediaHeaderMemo::JobScope job;
            switch (mode) {
            case Mode::plan:
            case Mode::write: made.outcome = QrbCprMediaPrep::prepareSteinbergMedia(made.session, asked); break;
            case Mode::findNothing: made.outcome = QrbCprMediaPrep::prepareFindingNothing(made.session, asked); break;
            case Mode::makeNothing: made.outcome = QrbCprMediaPrep::prepareMakingNothing(made.session, asked); break;
            }
        }
        made.files = filesBelow(root / "media");
        return made;
    };

    struct Case {
        const char* name;
        Kind kind;
        Mode mode;
        bool ends;  // the run ends early (gives no outcome)
    };
    const std::vector<Case> cases = {
        {"every kind, planned", Kind::everyKind, Mode::plan, false},
        {"every kind, written", Kind::everyKind, Mode::write, false},
        {"every kind, to make nothing", Kind::everyKind, Mode::makeNothing, true},
        {"every kind, to find nothing", Kind::everyKind, Mode::findNothing, true},
        {"none converted, written", Kind::noneConverted, Mode::write, false},
        {"none converted, to make nothing", Kind::noneConverted, Mode::makeNothing, false},
        {"none converted, to find nothing", Kind::noneConverted, Mode::findNothing, true},
        {"all missing, to find nothing", Kind::allMissing, Mode::findNothing, false},
    };
    constexpr std::size_t kInTurn = std::numeric_limits<std::size_t>::max();
    for (const Case& c : cases) {
        for (const std::uint32_t seed : {1U, 2U}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const QRBSession drawn = draw(c.kind, seed, 240);
            const Run inTurn = run(drawn, c.mode, kInTurn, 0);
            ASSERT_EQ(inTurn.outcome.has_value(), !c.ends);
            if (c.kind == Kind::everyKind && inTurn.outcome) {
                // The relative source is converted where it is found in the document
                // folder (planned), and left where the file written is found first.
                EXPECT_EQ(inTurn.outcome->transcodedCount, c.mode == Mode::plan ? 4 : 3);
                EXPECT_THAT(inTurn.outcome->notes,
                            ::testing::Contains(HasSubstr("'Notes.xyz': format .xyz has no Cubase clip binding")));
            }
            for (const std::size_t threads : {1U, 2U, 3U}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const Run ahead = run(drawn, c.mode, 16, threads);
                EXPECT_EQ(ahead.outcome, inTurn.outcome);
                EXPECT_TRUE(ahead.session == inTurn.session);
                EXPECT_EQ(ahead.files, inTurn.files);
            }
        }
    }
}

TEST(CPRMediaAppendedPath, EveryFolderAndNameAsThePathAppendsThem) {
    const char* const folders[] = {"", "/", "//", "/a", "/a/", "a", "a/", ".", "..", "/a/..", "a//b", "/a/b/.", "/a b/c"};
    const char* const names[] = {"", "x", "x.wav", "/abs", "//abs", "./x", "../x", "a/b", ".", "..", "x/", "\\y", " "};
    for (const char* folder : folders)
        for (const char* name : names)
            EXPECT_EQ(QrbCprMediaPrep::appendedPath(folder, name), (fs::path(folder) / name).native())
                << "'" << folder << "' and '" << name << "'";
}

// The text functions that stand in for a path object give what the path object
// gives, on every text of up to seven characters made of a letter, ".", "/", a
// space and "\\" (every place where a separator, a dot component or an extension
// can start or end), and on long paths that are or nearly are normal.
TEST(CPRMediaPathText, EveryShortTextAsThePathObjectGivesIt) {
    const auto check = [](const std::string& text) {
        const fs::path path(text);
        ASSERT_EQ(QrbCprMediaPrep::standardisedPath(text), path.lexically_normal().generic_string()) << "'" << text << "'";
        ASSERT_EQ(QrbCprMediaPrep::fileNameOf(text), path.filename().native()) << "'" << text << "'";
        std::string extension = path.extension().native();
        if (!extension.empty())
            extension.erase(0, 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        ASSERT_EQ(QrbCprMediaPrep::lowerExtensionOf(text), extension) << "'" << text << "'";
    };
    constexpr std::string_view kAlphabet = "a./ \\";
    std::vector<std::string> level{""};
    check("");
    for (int length = 1; length <= 7; ++length) {
        std::vector<std::string> next;
        next.reserve(level.size() * kAlphabet.size());
        for (const std::string& text : level)
            for (const char c : kAlphabet) {
                next.push_back(text + c);
                check(next.back());
            }
        level = std::move(next);
    }
    const std::string folder = "/work/media/100000 audio/Audio";
    for (const char* tail : {"/track 9 take 48.WAV", "/track 9 take 48", "//x.wav", "/./x.wav", "/../x.wav",
                             "/x.wav/", "/x.wav/.", "/.x", "/x..wav", "/x.tar.gz", "/..wav", "/x."})
        check(folder + tail);
}

TEST(CPRMediaOutputNames, OwnedNamesNeverMix) {
    const fs::path folder = fs::temp_directory_path() / ("cpr-names-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "Vox.wav") << "x";
    std::map<std::string, std::string> owners;
    EXPECT_EQ(QrbCprMediaPrep::uniqueOutputName("Vox", "a", owners, folder), "Vox_2.wav");  // on disk, not ours
    EXPECT_EQ(QrbCprMediaPrep::uniqueOutputName("Vox", "b", owners, folder), "Vox_3.wav");
    EXPECT_EQ(QrbCprMediaPrep::uniqueOutputName("Vox", "a", owners, folder), "Vox_2.wav");  // same owner, same name
    EXPECT_EQ(QrbCprMediaPrep::uniqueOutputName("Kick", "a", owners, folder), "Kick.wav");
    fs::remove_all(folder);
}

}  // namespace
