#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <filesystem>
#include <vector>

// The first step of a conversion load: every linked source file must open for reading.
namespace ProductionSourceReadability {

// The files that could not be opened, in the order first met. The message names
// at most five of them by file name and tells the user what to do.
struct UnreadableSources : VantrelError {
    explicit UnreadableSources(std::vector<std::filesystem::path> files);
    std::vector<std::filesystem::path> files;
};

// Returns when every file opens for reading; throws UnreadableSources otherwise.
// A path listed twice is checked once.
void requireReadable(const std::vector<std::filesystem::path>& files);

}  // namespace ProductionSourceReadability
