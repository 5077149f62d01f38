// Throughput of split-mono merging against a plain copy of the same bytes: a
// 6-channel family of 10-minute 48 kHz 24-bit files (518 MB), merged into one
// file, and copied by cp (with and without syncing the copies to disk, as the
// merge does).

#include "VantrelMediaProcessing/WAVMerger.h"

#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 48'000;
// Ten minutes at 48,000 frames a second make 28,800,000 frames. At 3 bytes a frame that is
// 86,400,000 data bytes per file, or 518.4 MB for the six files.
constexpr std::uint64_t kFrames = 10ULL * 60 * kRate;
constexpr int kChannels = 6;

struct Family {
    WaveTestFiles::TemporaryFolder folder;
    std::vector<std::filesystem::path> inputs;
    std::uint64_t bytes = 0;

    Family() {
        // The fixed seed gives the same sample bytes on every run, so results can be compared
        // between runs.
        std::mt19937 random(7);
        std::vector<unsigned char> block(3 * 65'536);
        for (int channel = 0; channel < kChannels; ++channel) {
            const auto file = folder / ("take." + std::to_string(channel + 1) + ".wav");
            const auto dataBytes = static_cast<std::uint32_t>(kFrames * 3);
            using namespace WaveTestFiles;
            const auto header = concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 1, kRate, 24))}), ascii("data"),
                                        le32(dataBytes)});
            std::FILE* out = std::fopen(file.c_str(), "wb");
            std::fwrite(header.data(), 1, header.size(), out);
            // The data size is not a multiple of the 196,608-byte block: 439 full blocks cover
            // 86,310,912 bytes, and the minimum trims the 440th write to the remaining 89,088.
            for (std::uint64_t written = 0; written < dataBytes; written += block.size()) {
                for (auto& b : block) {
                    b = static_cast<unsigned char>(random());
                }
                std::fwrite(block.data(), 1, std::min<std::uint64_t>(block.size(), dataBytes - written), out);
            }
            std::fclose(out);
            inputs.push_back(file);
            // The size is read after the close, once buffered bytes have reached the file; before
            // it, the total could come out short.
            bytes += std::filesystem::file_size(file);
        }
    }
};

Family& family() {
    // Built on the first call and shared by the three benchmarks. Each of them asks for it ahead
    // of its timed loop, so generating the files is not measured.
    static Family instance;
    return instance;
}

void BM_MergeSixChannels(benchmark::State& state) {
    auto& f = family();
    std::vector<WAVMerger::MergeInput> inputs;
    for (std::size_t i = 0; i < f.inputs.size(); ++i) {
        inputs.push_back({static_cast<std::int64_t>(i), f.inputs[i]});
    }
    const auto output = f.folder / "merged.wav";
    for (auto _ : state) {
        WAVMerger::mergeSplitMono(inputs, output, WAVMerger::ChannelLayout::fivePointOne);
    }
    // Counts input bytes, headers included, once per iteration. The cp benchmarks use the same
    // figure, which makes the rates directly comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    std::filesystem::remove(output);
}

void copyWithCp(benchmark::State& state, bool sync) {
    auto& f = family();
    const auto copies = f.folder / "copies";
    std::filesystem::create_directories(copies);
    std::vector<std::string> copyArguments;
    std::vector<std::string> syncArguments;
    for (const auto& input : f.inputs) {
        copyArguments.push_back(input.string());
        syncArguments.push_back((copies / input.filename()).string());
    }
    // The folder must come last: cp then copies the files into it under their own names, which are
    // the paths that syncArguments lists.
    copyArguments.push_back(copies.string());
    for (auto _ : state) {
        MediaProcessRunner::run({.executable = "/bin/cp", .arguments = copyArguments, .timeoutSeconds = 600});
        if (sync) {
            // Runs inside the timed loop, so the cost of getting the copies to disk is part of the
            // result.
            MediaProcessRunner::run({.executable = "/bin/sync", .arguments = syncArguments, .timeoutSeconds = 600});
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    std::filesystem::remove_all(copies);
}

void BM_CopyWithCp(benchmark::State& state) {
    copyWithCp(state, false);
}

void BM_CopyWithCpAndSync(benchmark::State& state) {
    copyWithCp(state, true);
}

// Wall-clock time is needed because cp and sync work in child processes, whose CPU time the
// benchmark's own thread does not show. The fixed count limits each benchmark to three timed
// passes over the 518 MB.
BENCHMARK(BM_MergeSixChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyWithCpAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
