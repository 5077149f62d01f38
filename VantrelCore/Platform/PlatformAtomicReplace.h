#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Publishing a finished file under its final name. Writers that stream into a
// temporary sibling of their own (PlatformFileIO::temporarySiblingPath) call
// this once the temporary is complete and flushed.
namespace PlatformAtomicReplace {

// A failed publish. `code` is the system's error number (errno).
struct Failure : VantrelError {
    Failure(std::string sourcePath, std::string destinationPath, std::int32_t code);
    std::string sourcePath;
    std::string destinationPath;
    std::int32_t code;
};

// Moves `source` onto `destination` in one step, replacing an existing file, and
// returns only once the move is on disk (the folders are synced). Both must be on
// one file system. Throws Failure; on failure the destination is unchanged unless
// the move itself succeeded and only the folder sync failed.
void replaceItem(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace PlatformAtomicReplace
