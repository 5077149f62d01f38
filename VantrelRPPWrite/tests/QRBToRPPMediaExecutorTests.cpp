/*
 * Runs channel extractions and merges on small wave files in a temporary folder and checks names,
 * samples and what is left on disk. Results line up with the task list by index, and a failed task
 * leaves its name empty while the others carry on. Output names are settled during the run, so
 * they can differ from the ones the tasks asked for.
 */
#include "VantrelRPPWrite/QRBToRPPMediaExecutor.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelMediaProcessing/WAVMerger.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace QRBToRPPMediaPreparation;
using WaveTestFiles::TemporaryFolder;

// Below 1073741824 bytes the size is shown in whole megabytes, so one byte less rounds to "1024
// MB" and not "1.0 GB". From there on it has one decimal.
TEST(QRBToRPPMediaExecutor, FormatsByteSizes) {
    EXPECT_EQ(QRBToRPPMediaExecutor::formatByteSize(0), "0 MB");
    EXPECT_EQ(QRBToRPPMediaExecutor::formatByteSize(1073741823), "1024 MB");
    EXPECT_EQ(QRBToRPPMediaExecutor::formatByteSize(1073741824), "1.0 GB");
    EXPECT_EQ(QRBToRPPMediaExecutor::formatByteSize(1503238554), "1.4 GB");
}

TEST(QRBToRPPMediaExecutor, TwoPairsOfOneSourceNeverWriteOneFile) {
    TemporaryFolder folder;
    std::vector<std::int32_t> samples;
    for (int frame = 0; frame < 50; ++frame) {
        // Samples are interleaved and encode their origin: frame 49, channel 3 is 49 * 10 + 3 =
        // 493.
        for (int channel = 1; channel <= 4; ++channel) samples.push_back(frame * 10 + channel);
    }
    WaveTestFiles::writeFile(folder / "Rec.wav", WaveTestFiles::pcmWave(4, 48000, 16, samples));
    const std::vector<PolyExtractionTask> tasks{
        {.sourceFilePath = folder / "Rec.wav", .channels = {1, 2}, .outputName = "Rec_stereo.wav", .outputPath = folder / "Rec_stereo.wav"},
        {.sourceFilePath = folder / "Rec.wav", .channels = {3, 4}, .outputName = "Rec_stereo.wav", .outputPath = folder / "Rec_stereo.wav"}};
    std::vector<std::string> progress;
    std::mutex lock;
    const auto run = QRBToRPPMediaExecutor::runExtractions(tasks, [&](std::string_view line) {
        // The lock allows the callback to run on several threads at once; unguarded, the vector
        // could be corrupted.
        const std::lock_guard guard(lock);
        progress.emplace_back(line);
    });
    ASSERT_EQ(run.succeededCount, 2);
    EXPECT_EQ(run.outputNames[0], "Rec_stereo.wav");
    EXPECT_EQ(run.outputNames[1], "Rec_stereo (2).wav");
    // The extracted file has two channels, so the second-to-last sample is the first channel of
    // the last frame.
    const auto second = WaveTestFiles::samplesOf(WaveTestFiles::readFile(folder / "Rec_stereo (2).wav"), 16);
    EXPECT_EQ(second[second.size() - 2], 493);  // channels 3 and 4 of the last frame
    EXPECT_EQ(progress.size(), 2u);

    // A rerun finds both files holding what it would write and writes nothing.
    const auto written = std::filesystem::last_write_time(folder / "Rec_stereo.wav");
    const auto again = QRBToRPPMediaExecutor::runExtractions(tasks);
    // The second task must settle on "(2)" again; moving on to "(3)" would pile up copies with
    // each run.
    EXPECT_EQ(again.outputNames, run.outputNames);
    EXPECT_EQ(std::filesystem::last_write_time(folder / "Rec_stereo.wav"), written);
}

// The inputs of A differ in sample rate, 48000 against 44100, so that merge fails. B must still be
// written, and no A.wav may remain.
TEST(QRBToRPPMediaExecutor, AFailedMergeYieldsNoOutputAndTheOthersFinish) {
    TemporaryFolder folder;
    WaveTestFiles::writeFile(folder / "A.L.wav", WaveTestFiles::pcmWave(1, 48000, 16, {1, 2}));
    WaveTestFiles::writeFile(folder / "A.R.wav", WaveTestFiles::pcmWave(1, 44100, 16, {1, 2}));
    WaveTestFiles::writeFile(folder / "B.L.wav", WaveTestFiles::pcmWave(1, 48000, 16, {1, 2}));
    WaveTestFiles::writeFile(folder / "B.R.wav", WaveTestFiles::pcmWave(1, 48000, 16, {3, 4}));
    const std::vector<MergeTask> tasks{
        {.inputs = {{0, folder / "A.L.wav"}, {1, folder / "A.R.wav"}}, .fileName = "A.wav", .outputPath = folder / "A.wav"},
        {.inputs = {{0, folder / "B.L.wav"}, {1, folder / "B.R.wav"}}, .fileName = "B.wav", .outputPath = folder / "B.wav"}};
    const auto run = QRBToRPPMediaExecutor::runMerges(tasks);
    EXPECT_EQ(run.succeededCount, 1);
    EXPECT_FALSE(run.outputNames[0].has_value());
    EXPECT_EQ(run.outputNames[1], "B.wav");
    EXPECT_FALSE(std::filesystem::exists(folder / "A.wav"));
    EXPECT_EQ(WAVMerger::readWAVInfo(folder / "B.wav").channels, 2);
}

}  // namespace
