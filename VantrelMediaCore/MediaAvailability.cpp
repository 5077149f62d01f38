#include "VantrelMediaCore/MediaAvailability.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openForReading(const char* path) {
    int fd;
    do {
        // O_NONBLOCK: asking about a named pipe must not wait for a writer.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The lookup of a path failed at one of its components: nothing is there, and
// nothing below it either.
bool nameIsAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

MediaAvailability::State MediaAvailability::of(std::string_view path) {
    if (path.empty())
        return {};
    // Files of a missing folder are answered by the folder's entry alone, so
    // that tens of thousands of them are not copied into the table.
    if (folderIsAbsent(path))
        return {};
    if (const auto known = byPath.find(path); known != byPath.end())
        return known->second;
    std::string key(path);
    const State state = look(key);
    byPath.emplace(std::move(key), state);
    return state;
}

// One open answers both questions for a file that is there or plainly absent;
// only a refused open (permissions, a socket) needs a second look to tell
// whether something is there.
MediaAvailability::State MediaAvailability::look(const std::string& path) {
    ++lookups;
    const int fd = openForReading(path.c_str());
    if (fd >= 0) {
        struct stat status;
        const bool statusRead = ::fstat(fd, &status) == 0;
        ::close(fd);
        return {.exists = true, .readable = statusRead && !S_ISDIR(status.st_mode)};
    }
    if (nameIsAbsent(errno))
        return {};
    struct stat status;
    ++lookups;
    return {.exists = ::stat(path.c_str(), &status) == 0, .readable = false};
}

// The folder part is everything before the last separator; a file right below
// the root or without a folder part is asked about on its own.
bool MediaAvailability::folderIsAbsent(std::string_view path) {
    const std::size_t separator = path.rfind('/');
    if (separator == std::string_view::npos || separator == 0)
        return false;
    const std::string_view folder = path.substr(0, separator);
    if (const auto known = absentFolders.find(folder); known != absentFolders.end())
        return known->second;
    std::string key(folder);
    struct stat status;
    ++lookups;
    bool absent;
    if (::stat(key.c_str(), &status) == 0)
        absent = !S_ISDIR(status.st_mode);  // a file in place of the folder: nothing can lie below it
    else
        absent = nameIsAbsent(errno);  // any other failure leaves the files to be asked about one by one
    absentFolders.emplace(std::move(key), absent);
    return absent;
}
