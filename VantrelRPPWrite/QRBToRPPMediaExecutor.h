#pragma once

#include "VantrelRPPWrite/QRBToRPPMediaPreparation.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs the merges and channel extractions of a REAPER target in parallel. A
// failed task never stops the run: it prints one line and yields no output.
// A file already at a task's output counts as the task's result only when it
// holds what the task would write (same channel count, rate, sample format and
// length as the inputs give); any other file keeps its name and the task
// writes beside it under "name (2).wav", "name (3).wav", ...
namespace QRBToRPPMediaExecutor {

// Receives one progress line per call, from any worker thread.
using ProgressReporter = std::function<void(std::string_view)>;

struct RunResult {
    // Per task, the name of the file that holds its result, or none when it failed.
    std::vector<std::optional<std::string>> outputNames;
    std::int64_t succeededCount = 0;
    // The files this run wrote, in task order (a file that already held a
    // task's result is not among them).
    std::vector<std::filesystem::path> writtenFiles;
};

// Merges every task's split-mono inputs into one file.
RunResult runMerges(const std::vector<QRBToRPPMediaPreparation::MergeTask>& tasks,
                    const ProgressReporter& progress = {});

// Writes every task's channels of its source into a stereo file.
RunResult runExtractions(const std::vector<QRBToRPPMediaPreparation::PolyExtractionTask>& tasks,
                         const ProgressReporter& progress = {});

// "1.4 GB" from one gigabyte on, else whole megabytes ("0 MB", "1024 MB").
std::string formatByteSize(std::int64_t bytes);

// Runs body(i) for every index on a few worker threads and returns when all have run.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace QRBToRPPMediaExecutor
