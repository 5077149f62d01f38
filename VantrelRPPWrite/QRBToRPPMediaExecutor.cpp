/*
 * Carries out the planned merges and channel extractions in two phases. First, on the calling
 * thread and in task order, every task gets an output path, or an existing file that already
 * matches is taken as its result. Then parallelFor spreads the tasks over threads that share one
 * RunState, whose counters and names change only under its lock. A failed task is logged and
 * leaves its name empty while the others go on, and finished turns the state into the result once
 * all threads are done.
 */
#include "VantrelRPPWrite/QRBToRPPMediaExecutor.h"

#include "VantrelMediaProcessing/WAVMerger.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

using QRBToRPPMediaPreparation::MergeTask;
using QRBToRPPMediaPreparation::PolyExtractionTask;

namespace QRBToRPPMediaExecutor {
namespace {

// What a task's output must hold for an existing file to stand for it.
struct ExpectedMedia {
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    bool isFloat = false;
    std::int64_t channels = 0;
    std::int64_t frameCount = 0;
};

// Turns a read failure into an empty result, so a missing or damaged file cannot stop the planning
// phase.
std::optional<WAVMerger::WAVInfo> headerOf(const std::filesystem::path& file) {
    try {
        return WAVMerger::readWAVInfo(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Rate, bit depth and sample type come from the first input, the length from the shortest. Two
// inputs of 48000 and 47990 frames give 2 channels and 47990 frames. One unreadable input, or no
// inputs, gives no expectation, and then no existing file is reused.
std::optional<ExpectedMedia> expectedMerge(const MergeTask& task) {
    std::optional<ExpectedMedia> expected;
    for (const auto& [lane, input] : task.inputs) {
        const auto info = headerOf(input);
        if (!info) return std::nullopt;
        if (!expected) {
            expected = ExpectedMedia{info->sampleRate, info->bitsPerSample, info->isFloat, 0, info->frameCount};
        }
        expected->frameCount = std::min(expected->frameCount, info->frameCount);
    }
    if (expected) expected->channels = static_cast<std::int64_t>(task.inputs.size());
    return expected;
}

// The channel count is the number of channels to extract, not that of the source; the rest is
// carried over from the source header.
std::optional<ExpectedMedia> expectedExtraction(const PolyExtractionTask& task) {
    const auto info = headerOf(task.sourceFilePath);
    if (!info) return std::nullopt;
    return ExpectedMedia{info->sampleRate, info->bitsPerSample, info->isFloat,
                         static_cast<std::int64_t>(task.channels.size()), info->frameCount};
}

// Without an expectation, or with an unreadable file, the answer is no. The caller then leaves
// that file alone and moves on to another name.
bool holdsExpected(const std::filesystem::path& file, const std::optional<ExpectedMedia>& expected) {
    if (!expected) return false;
    const auto info = headerOf(file);
    return info && info->sampleRate == expected->sampleRate && info->bitsPerSample == expected->bitsPerSample &&
           info->isFloat == expected->isFloat && info->channels == expected->channels &&
           info->frameCount == expected->frameCount;
}

// The number goes before the last dot: "take.1.wav" with 2 becomes "take.1 (2).wav". A name
// without a dot gets it at the end.
std::string numberedName(const std::string& name, int number) {
    if (number == 1) return name;
    const auto dot = name.rfind('.');
    const auto stem = dot == std::string::npos ? name : name.substr(0, dot);
    const auto extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(number) + ")" + extension;
}

// Where one task's result goes, decided before the parallel run so that no two
// tasks of a run ever write one file.
struct ResolvedOutput {
    std::filesystem::path path;
    std::string name;
    bool reuse = false;  // an existing file already holds the result
};

// Tries the wanted name, then " (2)", " (3)" and so on, until one is free or holds a matching
// file. An existing file that does not match is never chosen, so it is not overwritten.
ResolvedOutput resolveOutput(const std::filesystem::path& wanted, const std::optional<ExpectedMedia>& expected,
                             std::set<std::filesystem::path>& reserved) {
    const auto folder = wanted.parent_path();
    const auto name = wanted.filename().string();
    for (int number = 1;; ++number) {
        const auto candidateName = numberedName(name, number);
        const auto candidate = folder / candidateName;
        // Checked before the disk, because files of earlier tasks in this run do not exist yet.
        // Two tasks that want the same path thus get different names.
        if (reserved.contains(candidate)) continue;
        std::error_code error;
        // The link itself is examined, not its target, so a dangling link also counts as taking
        // the name.
        const bool exists = std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
        if (exists && !holdsExpected(candidate, expected)) continue;
        reserved.insert(candidate);
        // A name that exists gets this far only if its content matched, so `exists` serves as the
        // reuse flag.
        return {candidate, candidateName, exists};
    }
}

// completedCount includes failed tasks, succeededCount includes reused files. An entry in
// outputNames stays empty unless its task succeeded, and its index is the task's index.
struct RunState {
    std::mutex lock;
    std::int64_t completedCount = 0;
    std::int64_t succeededCount = 0;
    std::int64_t bytesDone = 0;
    std::vector<std::optional<std::string>> outputNames;
};

// Moves the names out of the state, so it may run only once, after parallelFor has returned; no
// lock is needed by then. Reused and failed outputs are left out of writtenFiles, which lists only
// what this run produced.
RunResult finished(RunState& state, const std::vector<ResolvedOutput>& outputs) {
    RunResult result{std::move(state.outputNames), state.succeededCount, {}};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (result.outputNames[i] && !outputs[i].reuse) result.writtenFiles.push_back(outputs[i].path);
    }
    return result;
}

// Gives for example "Merging audio files (2/5, 120 MB/1.5 GB)...".
std::string mergeProgressLine(std::int64_t completed, std::size_t taskCount, std::int64_t bytesDone,
                              std::int64_t totalBytes) {
    return "Merging audio files (" + std::to_string(completed) + "/" + std::to_string(taskCount) + ", " +
           formatByteSize(bytesDone) + "/" + formatByteSize(totalBytes) + ")...";
}

}  // namespace

// Calls body once for each index below count, in no fixed order, and returns when all calls are
// done. An exception must not leave body, since one escaping a thread's function ends the program.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    // hardware_concurrency may report 0, hence the lower bound of 1. The calling thread is one of
    // the workers: 3 tasks on 8 cores start two extra threads.
    const auto workers = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter hands each index to exactly one worker, so a long task does not hold
        // up the remaining ones.
        for (auto index = next++; index < count; index = next++) body(index);
    };
    // Declared after the counter and the lambda, so its threads are joined before the things they
    // refer to are destroyed.
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
}

RunResult runMerges(const std::vector<MergeTask>& tasks, const ProgressReporter& progress) {
    std::int64_t totalBytes = 0;
    for (const auto& task : tasks) totalBytes += task.totalBytes;
    std::set<std::filesystem::path> reserved;
    std::vector<ResolvedOutput> outputs;
    // Has to finish before any thread starts, because `reserved` has no lock and the numbering
    // depends on task order.
    for (const auto& task : tasks) outputs.push_back(resolveOutput(task.outputPath, expectedMerge(task), reserved));

    RunState state;
    state.outputNames.resize(tasks.size());
    parallelFor(tasks.size(), [&](std::size_t index) {
        const auto& task = tasks[index];
        const auto& output = outputs[index];
        if (!output.reuse) {
            std::vector<WAVMerger::MergeInput> inputs;
            for (const auto& [lane, file] : task.inputs) inputs.push_back({.channelIndex = lane, .file = file});
            // Runs on the worker's thread. The figures are copied under the lock and the callback
            // is called outside it, so a slow callback does not block other tasks. It can
            // therefore be entered by several threads at once, and lines may arrive out of order.
            const auto reportBytes = [&](std::int64_t bytes) {
                std::int64_t completed = 0, done = 0;
                {
                    const std::lock_guard guard(state.lock);
                    state.bytesDone += bytes;
                    completed = state.completedCount;
                    done = state.bytesDone;
                }
                if (progress) progress(mergeProgressLine(completed, tasks.size(), done, totalBytes));
            };
            try {
                WAVMerger::mergeSplitMono(inputs, output.path,
                                          WAVMerger::channelLayout(static_cast<std::int64_t>(inputs.size())),
                                          reportBytes);
            } catch (const std::exception& error) {
                {
                    // A failure still counts as completed, so the progress count reaches the
                    // number of tasks.
                    const std::lock_guard guard(state.lock);
                    ++state.completedCount;
                }
                RPPWriterDetail::printLine("Merge failed for " + output.name + ": " + error.what());
                return;
            }
        }
        std::int64_t completed = 0, done = 0;
        {
            const std::lock_guard guard(state.lock);
            // Reused outputs come through here too, and so count as succeeded without any merge.
            state.outputNames[index] = output.name;
            ++state.succeededCount;
            completed = ++state.completedCount;
            done = state.bytesDone;
        }
        if (progress) progress(mergeProgressLine(completed, tasks.size(), done, totalBytes));
    });
    return finished(state, outputs);
}

RunResult runExtractions(const std::vector<PolyExtractionTask>& tasks, const ProgressReporter& progress) {
    std::set<std::filesystem::path> reserved;
    std::vector<ResolvedOutput> outputs;
    for (const auto& task : tasks) outputs.push_back(resolveOutput(task.outputPath, expectedExtraction(task), reserved));

    RunState state;
    state.outputNames.resize(tasks.size());
    parallelFor(tasks.size(), [&](std::size_t index) {
        const auto& task = tasks[index];
        const auto& output = outputs[index];
        if (!output.reuse) {
            try {
                // Failures are handled as in runMerges: logged, counted as completed, and left
                // without a name.
                WAVMerger::extractChannels(task.sourceFilePath, task.channels, output.path);
            } catch (const std::exception& error) {
                {
                    const std::lock_guard guard(state.lock);
                    ++state.completedCount;
                }
                RPPWriterDetail::printLine("Extract failed for " + output.name + ": " + error.what());
                return;
            }
        }
        std::int64_t completed = 0;
        {
            const std::lock_guard guard(state.lock);
            state.outputNames[index] = output.name;
            ++state.succeededCount;
            completed = ++state.completedCount;
        }
        if (progress) {
            progress("Extracting poly channels (" + std::to_string(completed) + "/" + std::to_string(tasks.size()) +
                     ")...");
        }
    });
    return finished(state, outputs);
}

// Units are powers of 1024. 1610612736 bytes give "1.5 GB"; anything below one gigabyte is rounded
// to whole megabytes, so 300000 bytes show as "0 MB".
std::string formatByteSize(std::int64_t bytes) {
    const double value = static_cast<double>(bytes);
    const double gigabytes = value / 1073741824.0;
    char text[64];
    if (gigabytes >= 1.0) {
        std::snprintf(text, sizeof text, "%.1f GB", gigabytes);
    } else {
        std::snprintf(text, sizeof text, "%.0f MB", value / 1048576.0);
    }
    return text;
}

}  // namespace QRBToRPPMediaExecutor
