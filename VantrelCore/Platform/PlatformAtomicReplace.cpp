#include "VantrelCore/Platform/PlatformAtomicReplace.h"

#include "VantrelCore/Platform/PlatformErrorText.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace PlatformAtomicReplace {
namespace {

// The temporary is an internal name: the message names the file the user asked for.
std::string failureMessage(const std::string& destination, std::int32_t code) {
    return "Could not write " + destination + ": " + PlatformErrorText::reasonInWords(code) + ".";
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// Syncs a folder so that a rename inside it survives a crash; returns 0 or errno.
// File systems that cannot sync folders (EINVAL) give no stronger guarantee to ask for.
int syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        result = errno;
    ::close(fd);
    return result;
}

}  // namespace

Failure::Failure(std::string sourcePath, std::string destinationPath, std::int32_t code)
    : VantrelError(failureMessage(destinationPath, code)),
      sourcePath(std::move(sourcePath)),
      destinationPath(std::move(destinationPath)),
      code(code) {}

void replaceItem(const std::filesystem::path& source, const std::filesystem::path& destination) {
    if (::rename(source.c_str(), destination.c_str()) != 0)
        throw Failure(source.string(), destination.string(), errno);
    const auto destinationFolder = folderOf(destination);
    int code = syncFolder(destinationFolder);
    const auto sourceFolder = folderOf(source);
    if (code == 0 && sourceFolder != destinationFolder)
        code = syncFolder(sourceFolder);
    if (code != 0)
        throw Failure(source.string(), destination.string(), code);
}

}  // namespace PlatformAtomicReplace
