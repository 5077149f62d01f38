/*
 * Runs the audio and video steps of RPPAudioPipeline on small pools of media files and checks both
 * the disk and the pool afterwards. One StandaloneMedia value carries the state through a job: the
 * steps rewrite its pool paths in place and add findings, clip rebindings and a record of the
 * files they created, which createdByThisJob() and removeCreatedMedia() later rely on. In most
 * tests the inputs lie in a temporary Source folder and the job writes to Target beside it, so the
 * user's files and the job's own stay apart. The last tests cover lookups and envelope gain, which
 * need no files on disk.
 */
#include "VantrelMediaProcessing/StandaloneMediaPipeline.h"

#include "VantrelMediaProcessing/WAVMerger.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/MediaToolLocator.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace WaveTestFiles;
using RPPAudioPipeline::ClipRebinding;
using RPPAudioPipeline::Finding;
using RPPAudioPipeline::StandaloneMedia;
using RPPAudioPipeline::StandaloneMediaRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The first two recordings agree in rate, depth and channel count, so they can be merged as a
// pair. The 48 kHz one breaks a pair by its rate, and the last one has to be resampled in a 48 kHz
// session.
const char* const kGuitar = "tears_dont_fall__03-Guitar1-240929_1600.wav";  // mono, 44.1 kHz, 24-bit
const char* const kJasper = "tears_dont_fall__06-Jasper-240929_1408.wav";   // mono, 44.1 kHz, 24-bit
const char* const kMono48 = "wavinfo__wavinfo Test Project - Audio - Mono.wav";  // mono, 48 kHz, 24-bit
const char* const kVox44 = "lordB8r-reaper__Vox - 001-01.wav";                   // mono, 44.1 kHz, 24-bit

// The pool name is left unset, so a test that depends on one sets it itself.
QRBPoolFile audioFile(const std::filesystem::path& path, std::optional<std::string> id = std::nullopt) {
    return QRBPoolFile{.id = std::move(id), .path = path.string(), .mediaKind = QRBMediaKind::audio};
}

QRBPoolFile videoFile(const std::filesystem::path& path) {
    return QRBPoolFile{.path = path.string(), .mediaKind = QRBMediaKind::video};
}

// copy_file without options throws if the target exists, so a test cannot put two fixtures under
// one name unnoticed.
std::filesystem::path copyFixture(const char* name, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", name), to);
    return to;
}

// The samples of a file's data, one int per sample, interleaved.
std::vector<std::int32_t> samplesIn(const std::filesystem::path& file) {
    // Only the bytes of the audio data are taken, so two files with different headers or metadata
    // chunks still compare equal when their samples do.
    const auto info = WAVMerger::readWAVInfo(file);
    const auto bytes = readFile(file);
    const auto start = bytes.begin() + info.dataOffset;
    return samplesOf(Bytes(start, start + info.dataSize), info.bitsPerSample);
}

// Keeps the order in which the findings were reported, which the callers compare as well.
std::vector<std::string> messagesOf(const StandaloneMedia& media, std::string_view category) {
    std::vector<std::string> messages;
    for (const Finding& finding : media.findings)
        if (finding.category == category)
            messages.push_back(finding.message);
    return messages;
}

// Runs ffmpeg (through the engine's runner) to make a test input.
void runFFmpeg(const std::vector<std::string>& arguments) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the empty
    // result from being dereferenced below.
    const auto ffmpeg = MediaToolLocator::locate(MediaToolLocator::Tool::ffmpeg);
    ASSERT_TRUE(ffmpeg) << "ffmpeg is needed";
    // -nostdin and -y keep ffmpeg from waiting for an answer, for instance on whether to overwrite
    // a file, which would stall the test until the timeout.
    std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    MediaProcessRunner::run({.executable = *ffmpeg, .arguments = all, .timeoutSeconds = 60});
}

// The installed Debian tools, found through their variables.
class StandaloneMediaPipelineTest : public ::testing::Test {
protected:
    // The final 1 replaces a value already in the environment, so the tests use these tools
    // whatever the shell had set.
    void SetUp() override {
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        ::setenv("LX_WVUNPACK", "/usr/bin/wvunpack", 1);
    }
};

// --- Split-mono merge -----------------------------------------------------------------

TEST_F(StandaloneMediaPipelineTest, SplitMonoPairIsMergedSampleExactAndClipsFollowTheKeeper) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto left = copyFixture(kGuitar, folder / "Source/Gtr.L.wav");
    const auto right = copyFixture(kJasper, folder / "Source/Gtr.R.wav");
    // The right member comes first and an unrelated file lies between the two, so the pair has to
    // be found by name and not by position. The session rate equals that of the recordings, which
    // keeps resampling out of this test.
    StandaloneMedia media{.sampleRate = 44'100,
                          .poolFiles = {audioFile(right, "pool-r"), audioFile(folder / "Source/Other.wav"),
                                        audioFile(left, "pool-l")}};

    RPPAudioPipeline::prepareStandaloneMedia(media, {.outputFolder = folder / "Target"});

    const auto merged = folder / "Target/Audio Files/Gtr.wav";
    ASSERT_TRUE(std::filesystem::exists(merged));
    EXPECT_THAT(messagesOf(media, "Audio merge"),
                ElementsAre("Merged 2 split-mono files 'Gtr.{L,R}' \u2192 'Audio Files/Gtr.wav'"));
    const auto l = samplesIn(left);
    const auto r = samplesIn(right);
    const auto both = samplesIn(merged);
    // The merged file ends with the shorter member; what the longer one has beyond that is
    // dropped.
    const std::size_t frames = std::min(l.size(), r.size());
    ASSERT_EQ(both.size(), 2 * frames);
    // Frame i of the merged file holds the left sample at 2i and the right one at 2i + 1, so frame
    // 3 is found at 6 and 7. ASSERT stops at the first difference instead of reporting each later
    // frame.
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(both[2 * i], l[i]) << "frame " << i;
        ASSERT_EQ(both[2 * i + 1], r[i]) << "frame " << i;
    }
    // The left member stands for the merged file; the right one left the pool.
    ASSERT_EQ(media.poolFiles.size(), 2U);
    // Removing the right member from index 0 moves Other.wav to 0 and the left member from 2 to 1.
    EXPECT_EQ(media.poolFiles[1].path, merged.string());
    EXPECT_EQ(media.poolFiles[1].name, "Gtr");
    // The keeper retains its identity, so clips that refer to the left member by identity need
    // only the new name.
    EXPECT_EQ(media.poolFiles[1].id, "pool-l");
    EXPECT_EQ(media.poolFiles[1].channelsHint, 2);
    // Only the merged file counts as the job's own. The members are the user's recordings, and a
    // cleanup must not remove them.
    EXPECT_TRUE(media.createdByThisJob(merged));
    EXPECT_FALSE(media.createdByThisJob(left));

    // A clip of the removed member is rebound by identity and by name.
    ASSERT_EQ(media.rebindings.size(), 1U);
    struct Clip {
        const char* name;
        std::string mediaName;
        std::optional<std::string> poolID;
        std::string wantName;
        std::optional<std::string> wantPoolID;
    };
    // An identity, where a clip has one, decides: pool-x blocks the change although the name Gtr.R
    // matches. Without an identity the name decides, and the clip does not gain an identity from
    // it.
    const Clip kClips[] = {
        {"right member by identity", "Gtr.R", "pool-r", "Gtr", "pool-l"},
        {"left member by identity", "Gtr.L", "pool-l", "Gtr", "pool-l"},
        {"right member by name only", "Gtr.R", std::nullopt, "Gtr", std::nullopt},
        {"same name, another identity", "Gtr.R", "pool-x", "Gtr.R", "pool-x"},
        {"another file", "Other", std::nullopt, "Other", std::nullopt},
    };
    // Each case is taken by value because rebind() changes the name and identity it is given in
    // place.
    for (Clip c : kClips) {
        SCOPED_TRACE(c.name);
        RPPAudioPipeline::rebind(media.rebindings.front(), c.mediaName, c.poolID);
        EXPECT_EQ(c.mediaName, c.wantName);
        EXPECT_EQ(c.poolID, c.wantPoolID);
    }
}

// A merge needs exactly one left and one right mono file of equal rate, named with an upper-case
// .L and .R. Each case breaks one of these conditions and must leave pool and disk as they were.
TEST_F(StandaloneMediaPipelineTest, FamiliesUnfitForMergingAreLeftAlone) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> members;  // fixture, file name
    };
    // In the last case the two files share a name but lie in different folders, so the family has
    // two members and still no right channel.
    const Case kCases[] = {
        {"three members", {{kGuitar, "Amb.L.wav"}, {kJasper, "Amb.C.wav"}, {kVox44, "Amb.R.wav"}}},
        {"mixed sample rates", {{kGuitar, "Pad.L.wav"}, {kMono48, "Pad.R.wav"}}},
        {"a stereo member", {{kGuitar, "Mix.L.wav"}, {"wavinfo__A101_3.WAV", "Mix.R.wav"}}},
        {"lower-case suffix", {{kGuitar, "Kick.l.wav"}, {kJasper, "Kick.r.wav"}}},
        {"another separator", {{kGuitar, "Kick_L.wav"}, {kJasper, "Kick_R.wav"}}},
        {"one channel twice", {{kGuitar, "A/Dup.L.wav"}, {kJasper, "B/Dup.L.wav"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        StandaloneMedia media{.sampleRate = 44'100};
        for (const auto& [fixture, name] : c.members)
            media.poolFiles.push_back(audioFile(copyFixture(fixture, folder / "Source" / name)));
        const auto before = media.poolFiles;
        bool created = false;
        // Calls the merge step alone, because the whole preparation would go on to resample the 48
        // kHz member for the 44.1 kHz session and so change the pool for another reason.
        RPPAudioPipeline::mergeSplitMonoFiles(media, folder / "Target/Audio Files", created);
        EXPECT_FALSE(created);
        // The audio folder may be created only once there is something to merge.
        EXPECT_FALSE(std::filesystem::exists(folder / "Target"));
        EXPECT_EQ(media.poolFiles, before);
        EXPECT_TRUE(media.findings.empty());
        EXPECT_TRUE(media.rebindings.empty());
    }
}

// --- Names that are taken ------------------------------------------------------------------

TEST_F(StandaloneMediaPipelineTest, AFileAlreadyAtTheWantedNameIsNeverWrittenOver) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        const char* existing;  // in the audio folder before the job
        const char* wantFile;
        const char* wantNewName;  // the pool file's name afterwards
    };
    // Several existing files are separated by a bar. The number goes up until a name is free: with
    // Gtr.wav and Gtr (2).wav taken, the merged file becomes Gtr (3).wav, and the pool name
    // follows the file.
    const Case kCases[] = {
        {"merged file", "Gtr.wav", "Gtr (2).wav", "Gtr (2)"},
        {"merged file, two taken", "Gtr.wav|Gtr (2).wav", "Gtr (3).wav", "Gtr (3)"},
        {"resampled file", "Vox_sr48.wav", "Vox_sr48 (2).wav", "Vox_sr48 (2)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        const auto audio = folder / "Target/Audio Files";
        std::filesystem::create_directories(audio);
        std::vector<std::filesystem::path> userFiles;
        // For "Gtr.wav|Gtr (2).wav" the bar is at 7, so the first name is characters 0 to 6 and
        // the rest starts at 8. Without a bar, find gives npos and substr takes the whole rest.
        // That case must then empty the rest explicitly: npos + 1 wraps to 0, and the same name
        // would come round forever.
        for (std::string_view rest = c.existing; !rest.empty();) {
            const auto bar = rest.find('|');
            userFiles.push_back(audio / std::string(rest.substr(0, bar)));
            writeFile(userFiles.back(), ascii("the user's own file"));
            rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
        }
        StandaloneMedia media{.sampleRate = 48'000};
        // The case name selects the input, so a merge case has to keep its "merged" prefix.
        // Merging runs at 44.1 kHz, where the pair needs no resampling; the other case leaves a
        // 44.1 kHz file in a 48 kHz session to force it.
        if (std::string_view(c.name).starts_with("merged")) {
            media.sampleRate = 44'100;
            media.poolFiles = {audioFile(copyFixture(kGuitar, folder / "Source/Gtr.L.wav")),
                               audioFile(copyFixture(kJasper, folder / "Source/Gtr.R.wav"))};
        } else {
            media.poolFiles = {audioFile(copyFixture(kVox44, folder / "Source/Vox.wav"))};
        }

        RPPAudioPipeline::prepareStandaloneMedia(media, {.outputFolder = folder / "Target"});

        for (const auto& file : userFiles)
            EXPECT_EQ(readFile(file), ascii("the user's own file")) << file;
        ASSERT_TRUE(std::filesystem::exists(audio / c.wantFile));
        EXPECT_EQ(media.poolFiles.front().path, (audio / c.wantFile).string());
        EXPECT_EQ(media.poolFiles.front().name, c.wantNewName);
        EXPECT_TRUE(media.createdByThisJob(audio / c.wantFile));
        // A user's file counted as created would be deleted by removeCreatedMedia().
        for (const auto& file : userFiles)
            EXPECT_FALSE(media.createdByThisJob(file));
    }
}

// --- Conversion -----------------------------------------------------------------------------

TEST_F(StandaloneMediaPipelineTest, ResampledAndTranscodedFilesGetTheirSuffixesAndClipsFollow) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto vox = copyFixture(kVox44, folder / "Source/Vox.wav");
    const auto native = copyFixture(kMono48, folder / "Source/Native.wav");
    // The FLAC is made from the same recording as Native.wav. FLAC is lossless, so the samples of
    // the converted file can be compared with Native.wav one by one.
    runFFmpeg({"-i", SharedFixtures::corpusFile("wav", kMono48).string(), "-c:a", "flac",
               (folder / "Source/Take.flac").string()});
    StandaloneMedia media{.sampleRate = 48'000,
                          .poolFiles = {audioFile(vox), audioFile(native), audioFile(folder / "Source/Take.flac")}};
    // Only this file gets a pool name. The rebinding expected for Take.flac shows that the file
    // name without its extension stands in when the pool name is empty.
    media.poolFiles[0].name = "Vox";

    RPPAudioPipeline::prepareStandaloneMedia(media, {.outputFolder = folder / "Target"});

    const auto audio = folder / "Target/Audio Files";
    // The suffix tells what was done: _sr48 for a new sample rate, _pt for a change of format
    // alone.
    EXPECT_EQ(media.poolFiles[0].path, (audio / "Vox_sr48.wav").string());
    EXPECT_EQ(media.poolFiles[1].path, native.string()) << "a WAV at the session rate stays where it is";
    EXPECT_EQ(media.poolFiles[2].path, (audio / "Take_pt.wav").string());
    EXPECT_EQ(AudioFileProbe::readHeader(audio / "Vox_sr48.wav").sampleRate, 48'000);
    EXPECT_EQ(AudioFileProbe::readHeader(audio / "Take_pt.wav").sampleRate, 48'000);
    EXPECT_EQ(samplesIn(audio / "Take_pt.wav"), samplesIn(native)) << "the FLAC decodes to the very samples";
    EXPECT_THAT(messagesOf(media, "Audio convert"),
                ElementsAre("'Vox.wav' \u2192 'Audio Files/Vox_sr48.wav' (resampled \u219248000 Hz + transcoded "
                            "wav \u2192 wav (24-bit))",
                            "'Take.flac' \u2192 'Audio Files/Take_pt.wav' (transcoded flac \u2192 wav (24-bit, "
                            "native SR/depth kept))"));
    // Native.wav kept its path, so its clips need no rebinding and it has no entry here.
    EXPECT_THAT(media.rebindings, ElementsAre(ClipRebinding{.fromNames = {"Vox"}, .toName = "Vox_sr48"},
                                              ClipRebinding{.fromNames = {"Take"}, .toName = "Take_pt"}));
    // No temporary file is left in the audio folder.
    const std::vector<std::string> kWant = {"Take_pt.wav", "Vox_sr48.wav"};
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(audio))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no specified order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kWant);
}

TEST_F(StandaloneMediaPipelineTest, AFailedTranscodeIsReportedAndLeavesNothingBehind) {
    const TemporaryFolder folder;
    std::filesystem::create_directories(folder / "Source");
    writeFile(folder / "Source/Broken.mp3", ascii("not an mp3 at all"));
    StandaloneMedia media{.poolFiles = {audioFile(folder / "Source/Broken.mp3")}};

    RPPAudioPipeline::prepareStandaloneMedia(media, {.outputFolder = folder / "Target"});

    // After a failure the pool still points at the source, not at an output that was never
    // finished.
    EXPECT_EQ(media.poolFiles.front().path, (folder / "Source/Broken.mp3").string());
    ASSERT_EQ(media.findings.size(), 1U) << "an unreadable MP3 is not reported as a probe failure";
    EXPECT_EQ(media.findings.front().severity, DiagnosticSeverity::error);
    EXPECT_THAT(media.findings.front().message, HasSubstr("transcode failed on 'Broken.mp3'"));
    // The folder was made before the transcode ran; being empty, it shows that no partial output
    // stayed in it.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Target/Audio Files"));
    // No file was created, yet the cleanup still has the folders of this job to remove.
    EXPECT_TRUE(RPPAudioPipeline::removeCreatedMedia(media).empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "Target")) << "the folders this job made are gone again";
}

// --- Copies ---------------------------------------------------------------------------------

TEST_F(StandaloneMediaPipelineTest, CopiesKeepTheUsersFilesAndReuseIdenticalOnes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto audio = folder / "Target/Audio Files";
    // All three sources hold the same bytes, so only their names and what already lies in the
    // target set them apart. B still gets its own B (2).wav: an equal file under another name,
    // such as C.wav, is not reused for it.
    const auto a = copyFixture(kMono48, folder / "Source/A.wav");
    const auto b = copyFixture(kMono48, folder / "Source/B.wav");
    const auto c = copyFixture(kMono48, folder / "Source/C.wav");
    std::filesystem::create_directories(audio);
    writeFile(audio / "B.wav", ascii("the user's own B"));
    std::filesystem::copy_file(a, audio / "C.wav");  // an earlier copy of C (same bytes)
    StandaloneMedia media{.poolFiles = {audioFile(a, "a"), audioFile(b, "b"), audioFile(c, "c"),
                                        audioFile(folder / "Source/Missing.wav", "m")}};

    // Without copyMedia, WAV files that need no conversion would stay at their source paths.
    RPPAudioPipeline::prepareStandaloneMedia(media, {.outputFolder = folder / "Target", .copyMedia = true});

    EXPECT_EQ(media.poolFiles[0].path, (audio / "A.wav").string());
    EXPECT_EQ(media.poolFiles[1].path, (audio / "B (2).wav").string());
    EXPECT_EQ(media.poolFiles[2].path, (audio / "C.wav").string());
    // A source that is not on disk keeps its path and is reported as offline, and the other files
    // are still copied.
    EXPECT_EQ(media.poolFiles[3].path, (folder / "Source/Missing.wav").string());
    EXPECT_EQ(readFile(audio / "B.wav"), ascii("the user's own B"));
    EXPECT_EQ(readFile(audio / "B (2).wav"), readFile(b));
    EXPECT_TRUE(media.createdByThisJob(audio / "A.wav"));
    EXPECT_TRUE(media.createdByThisJob(audio / "B (2).wav"));
    EXPECT_FALSE(media.createdByThisJob(audio / "C.wav")) << "found, not created: a later step may not modify it";
    EXPECT_THAT(messagesOf(media, "Offline audio"), ElementsAre(HasSubstr("1 file(s) are not on disk")));

    // Removing what the job created leaves the user's files and the reused copy.
    EXPECT_TRUE(RPPAudioPipeline::removeCreatedMedia(media).empty());
    // A.wav and B (2).wav were made by the job and go. C.wav was there before and stays, although
    // the pool refers to it.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(audio))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("B.wav", "C.wav"));
}

TEST_F(StandaloneMediaPipelineTest, OfflineFilesAreListedThreeByName) {
    struct Case {
        const char* name;
        int count;
        std::vector<std::optional<std::int64_t>> hints;
        std::string wantOffline;
        std::optional<std::string> wantDerived;
    };
    // Of the hints 2, 0 and none only the 2 counts as a known channel count, so the second message
    // speaks of one file and shows F0.wav (2ch).
    const Case kCases[] = {
        {"five missing", 5, {}, "5 file(s) are not on disk", std::nullopt},
        {"three missing", 3, {2, 0, std::nullopt}, "3 file(s)", std::string("1 offline file(s)")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StandaloneMedia media;
        for (int i = 0; i < c.count; ++i) {
            media.poolFiles.push_back(audioFile("/nowhere/F" + std::to_string(i) + ".wav"));
            // The list of hints may be shorter than the number of files; files beyond its end keep
            // an unset hint.
            if (static_cast<std::size_t>(i) < c.hints.size())
                media.poolFiles.back().channelsHint = c.hints[static_cast<std::size_t>(i)];
        }
        const TemporaryFolder folder;
        RPPAudioPipeline::prepareStandaloneMedia(media, {.outputFolder = folder / "Target", .copyMedia = true});
        const auto offline = messagesOf(media, "Offline audio");
        ASSERT_EQ(offline.size(), 1U);
        EXPECT_THAT(offline.front(), HasSubstr(c.wantOffline));
        EXPECT_THAT(offline.front(), HasSubstr("F0.wav, F1.wav, F2.wav"));
        // Comparing two truths checks both directions: five files must end with the remainder of
        // two, and three files must not mention one.
        EXPECT_EQ(offline.front().ends_with(" (and 2 more)"), c.count == 5);
        const auto derived = messagesOf(media, "Derived channel count");
        if (c.wantDerived) {
            ASSERT_EQ(derived.size(), 1U);
            EXPECT_THAT(derived.front(), HasSubstr(*c.wantDerived));
            EXPECT_TRUE(derived.front().ends_with(": F0.wav (2ch)"));
        } else {
            EXPECT_TRUE(derived.empty());
        }
        // With no source to read, even a job that copies media makes no target folder.
        EXPECT_FALSE(std::filesystem::exists(folder / "Target"));
    }
}

// --- Video ----------------------------------------------------------------------------------

TEST_F(StandaloneMediaPipelineTest, SameNamedVideosArePlacedSideBySideAndAPlacementRunsOnce) {
    const TemporaryFolder folder;
    std::filesystem::create_directories(folder / "A");
    std::filesystem::create_directories(folder / "B");
    // The two clips differ in picture size so that their bytes differ. Identical files would be
    // taken for one and the same copy, and the second would not get a name of its own.
    runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=24:duration=1", "-c:v", "mpeg4",
               (folder / "A/Picture.mov").string()});
    runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=24:duration=1", "-c:v", "mpeg4",
               (folder / "B/Picture.mov").string()});
    const auto videos = folder / "Target/Video Files";
    std::filesystem::create_directories(videos);
    writeFile(videos / "Picture.mov", ascii("the user's own picture"));
    StandaloneMedia media{.poolFiles = {videoFile(folder / "A/Picture.mov"), videoFile(folder / "B/Picture.mov"),
                                        videoFile(folder / "Gone.mov")}};

    // The user's file holds Picture.mov, so the clip from A becomes Picture (2).mov and the one
    // from B Picture (3).mov.
    RPPAudioPipeline::placeVideoMedia(media, folder / "Target", "Video Files");

    EXPECT_EQ(readFile(videos / "Picture.mov"), ascii("the user's own picture"));
    EXPECT_EQ(media.poolFiles[0].path, (videos / "Picture (2).mov").string());
    EXPECT_EQ(media.poolFiles[1].path, (videos / "Picture (3).mov").string());
    EXPECT_EQ(readFile(videos / "Picture (2).mov"), readFile(folder / "A/Picture.mov"));
    EXPECT_EQ(readFile(videos / "Picture (3).mov"), readFile(folder / "B/Picture.mov"));
    EXPECT_THAT(messagesOf(media, "Video copy"),
                ElementsAre("'Picture.mov' \u2192 'Video Files/Picture (2).mov'",
                            "'Picture.mov' \u2192 'Video Files/Picture (3).mov'",
                            "Source not found at '" + (folder / "Gone.mov").string() + "'. Skipped."));

    // A second run over the placed pool copies nothing.
    const auto placed = media.poolFiles;
    // Cleared so that the count below covers the second run alone.
    media.findings.clear();
    RPPAudioPipeline::placeVideoMedia(media, folder / "Target", "Video Files");
    EXPECT_EQ(media.poolFiles, placed);
    EXPECT_EQ(media.findings.size(), 1U);  // the missing one again
    // A fresh job over the sources finds its earlier copies by their bytes.
    StandaloneMedia again{.poolFiles = {videoFile(folder / "A/Picture.mov")}};
    RPPAudioPipeline::placeVideoMedia(again, folder / "Target", "Video Files");
    // Picture.mov is passed over because its bytes differ, and Picture (2).mov matches the source.
    EXPECT_EQ(again.poolFiles[0].path, (videos / "Picture (2).mov").string());
    // A reused file is not recorded as created, so undoing this job would leave the earlier copy
    // in place.
    EXPECT_TRUE(again.createdFiles.empty());
}

// --- Pool lookups ---------------------------------------------------------------------------

TEST_F(StandaloneMediaPipelineTest, PoolFilesInTheAudioFolderAreFoundDirectlyThere) {
    // None of these files exist; the paths are compared as text. A file in a subfolder, a video
    // and a folder spelled in another case are left out, while "x/.." is resolved before the
    // comparison. A pool name, where set, is given instead of the file name.
    const std::vector<QRBPoolFile> pool = {
        audioFile("/T/Audio Files/a.wav"),      audioFile("/T/Audio Files/sub/b.wav"),
        videoFile("/T/Audio Files/c.mov"),      audioFile("/T/x/../Audio Files/d.wav"),
        audioFile("/T/audio files/e.wav"),      QRBPoolFile{.path = "/T/Audio Files/f.wav", .name = "Named"},
    };
    EXPECT_THAT(RPPAudioPipeline::findPoolFilesInFolder(pool, "/T", "Audio Files"),
                ElementsAre("a.wav", "d.wav", "Named"));
}

TEST_F(StandaloneMediaPipelineTest, PoolPathsAreReboundByExactFileName) {
    std::vector<QRBPoolFile> pool = {audioFile("/a/Kick.wav"), audioFile("/b/Kick.wav"), audioFile("/c/kick.wav"),
                                     videoFile("/d/Kick.wav")};
    // An empty map leaves the pool as it is.
    RPPAudioPipeline::rebindPoolPathsByFileName(pool, {});
    EXPECT_EQ(pool[0].path, "/a/Kick.wav");
    // Only the file name is looked up, not the folder or the kind of media. Both audio files
    // called Kick.wav and the video of that name therefore move to the same new path, while
    // kick.wav differs in case and stays.
    RPPAudioPipeline::rebindPoolPathsByFileName(pool, {{"Kick.wav", "/new/Kick.wav"}});
    EXPECT_EQ(pool[0].path, "/new/Kick.wav");
    EXPECT_EQ(pool[1].path, "/new/Kick.wav");
    EXPECT_EQ(pool[2].path, "/c/kick.wav");
    EXPECT_EQ(pool[3].path, "/new/Kick.wav");
}

TEST_F(StandaloneMediaPipelineTest, EnvelopeGainIsHeldOutsideThePointsAndLinearBetween) {
    const std::vector<std::pair<std::int64_t, double>> points = {{100, -6.0}, {200, 0.0}, {200, 3.0}, {300, 3.0}};
    struct Case {
        std::int64_t base;
        std::int64_t offset;
        double want;
    };
    // The position is base plus offset. At 150, halfway from -6 at 100 to 0 at 200, the gain is
    // -3. At 200 two points meet and the first one's 0 applies, while 250 already lies in the next
    // segment and gives 3. Positions 50 and 999 take the value of the nearest end point.
    const Case kCases[] = {{0, 50, -6.0}, {100, 0, -6.0}, {100, 50, -3.0}, {150, 50, 0.0}, {0, 250, 3.0}, {0, 999, 3.0}};
    for (const Case& c : kCases)
        EXPECT_DOUBLE_EQ(RPPAudioPipeline::envelopeGainAt(points, c.base, c.offset), c.want) << c.base + c.offset;
    // With no points at all the gain is 0.
    EXPECT_EQ(RPPAudioPipeline::envelopeGainAt({}, 0, 0), 0.0);
}

}  // namespace
