/*
 * Converts between location values and Windows path text, and runs file calls on the host through
 * POSIX, with no state kept between calls. The text functions build on one another: filePath turns
 * a location into text, extendedLengthPath prefixes that text, and extendedLengthLocation wraps
 * the result as a location again. The throwing operations carry errno into a Failure, so they take
 * the number before a later call can change it, while the yes-or-no tests answer false instead.
 * The link checks are layered too: linkLeadingOut walks the levels, resolvesInside resolves each
 * link and liesInside compares components.
 */
#include "VantrelCore/Platform/PlatformFileSystem.h"

#include "VantrelCore/Platform/PlatformErrorText.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformFileSystem {
namespace {

std::string withBackslashes(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

// The pieces are views into `text`, so its storage must outlive them. Doubled and trailing
// separators add no empty piece: "srv//share/" split at '/' gives "srv" and "share".
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // After the last piece `end` is text.size(), so `start` goes one past it and the loop
        // ends.
        start = end + 1;
    }
    return pieces;
}

std::uint32_t lastError() { return static_cast<std::uint32_t>(errno); }

// Retries when a signal interrupts the open. `mode` counts only together with O_CREAT.
int openCloseOnExec(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all bytes, resuming after short writes and interrupted calls; false with errno set on failure.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies the remaining bytes of `in` to `out`; false with errno set on failure.
// Copies the `size` bytes the source had when it was opened; a source cut
// short meanwhile fails (EIO) rather than giving a short copy.
bool copyContents(int in, int out, std::uint64_t size) {
    std::vector<char> buffer(std::size_t{1} << 20);
    while (size > 0) {
        // The request never exceeds what is still owed, so bytes added to the source after it was
        // opened are left out. With 2.5 MiB owed, full reads take 1 MiB, 1 MiB and 0.5 MiB; a
        // shorter read only leaves more for the next round.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        const ssize_t count = ::read(in, buffer.data(), wanted);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0) {
            errno = EIO;
            return false;
        }
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(count)))
            return false;
        size -= static_cast<std::uint64_t>(count);
    }
    return true;
}

// The function name only selects the sentence and does not appear in it; an unknown name falls
// through to the general "Could not change".
std::string failureMessage(const std::string& function, const std::string& path, std::uint32_t code) {
    const std::string reason = PlatformErrorText::reasonInWords(static_cast<int>(code));
    if (function == "CreateDirectoryW")
        return "Could not create the folder " + path + ": " + reason + ".";
    if (function == "CopyFileW")
        return "Could not copy a file to " + path + ": " + reason + ".";
    if (function == "DeleteFileW")
        return "Could not delete " + path + ": " + reason + ".";
    return "Could not change " + path + ": " + reason + ".";
}

}  // namespace


// The base class is built before the members, so the message reads `function` and `path` while
// they are still whole; only then are they moved.
Failure::Failure(std::string function, std::string path, std::uint32_t code)
    : VantrelError(failureMessage(function, path, code)),
      function(std::move(function)),
      path(std::move(path)),
      code(code) {}

std::string filePath(const FileLocation& location) {
    if (location.host.empty())
        return location.path;
    return "\\\\" + location.host + withBackslashes(location.path);
}

FileLocation fileURL(std::string_view path, bool isDirectory) {
    const std::string backslashed = withBackslashes(path);
    if (backslashed.starts_with("\\\\")) {
        const auto pieces = nonEmptyPieces(std::string_view(backslashed).substr(2), '\\');
        // A host needs at least one piece after it to count as UNC: "//srv/share/a" gives host
        // "srv" and path "/share/a", while "//srv" alone is kept as a plain path, in its original
        // spelling.
        if (pieces.size() >= 2) {
            FileLocation location{.host = std::string(pieces[0]), .path = "", .isDirectory = isDirectory};
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                location.path += '/';
                location.path += pieces[i];
            }
            if (isDirectory)
                location.path += '/';
            return location;
        }
    }
    return FileLocation{.host = "", .path = std::string(path), .isDirectory = isDirectory};
}

std::string extendedLengthPath(std::string_view path) {
    std::string text = withBackslashes(path);
    // This test comes before the UNC one because a prefixed text also starts with two backslashes
    // and would otherwise be prefixed twice. For UNC text those two are cut off first:
    // "//srv/share" becomes "\\?\UNC\srv\share".
    if (text.starts_with("\\\\?\\"))
        return text;
    if (text.starts_with("\\\\"))
        return "\\\\?\\UNC\\" + text.substr(2);
    // The drive test counts user-perceived characters: "C" with a combining mark
    // followed by ":" is still one letter and a colon.
    const auto characters = UnicodeText::graphemeClusters(text);
    // A bare "C:" has two characters and gets no prefix, while "C:/a" becomes "\\?\C:\a". Text
    // that gets no prefix still comes back with its slashes turned: "a/b" gives "a\b".
    if (characters.size() < 3)
        return text;
    if (characters[1] == ":")
        return "\\\\?\\" + text;
    return text;
}

std::string extendedLengthPath(const FileLocation& location) { return extendedLengthPath(filePath(location)); }

FileLocation extendedLengthLocation(const FileLocation& location) {
    // The host is left empty because the server name is now part of the path text; keeping it
    // would make filePath put it in front a second time.
    return FileLocation{.host = "", .path = extendedLengthPath(location), .isDirectory = location.isDirectory};
}

bool fileExists(const std::filesystem::path& path) {
    struct stat status;
    // stat follows links, so a link whose target is gone counts as not existing.
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

bool fileExistsAtPath(std::string_view path) { return fileExists(std::filesystem::path(path)); }

bool isReadableAtPath(std::string_view path) {
    if (path.empty())
        return false;
    // O_NONBLOCK: probing a FIFO must not wait for a writer.
    const int fd = openCloseOnExec(std::filesystem::path(path), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status;
    // The test asks the open descriptor, not the path, so it concerns the very object that was
    // opened. Opening a folder read-only succeeds, which is why folders are ruled out here.
    const bool readable = ::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    ::close(fd);
    return readable;
}

void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    auto fail = [&](std::uint32_t code) { throw Failure("CopyFileW", destination.string(), code); };
    // O_NONBLOCK: a named pipe must not hold the copy waiting for a writer; only
    // regular files are copied (a device would never end).
    const int in = openCloseOnExec(source, O_RDONLY | O_NONBLOCK);
    if (in < 0)
        fail(lastError());
    struct stat status;
    if (::fstat(in, &status) != 0) {
        // The number is saved first because close may overwrite errno.
        const std::uint32_t code = lastError();
        ::close(in);
        fail(code);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(in);
        fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    // O_NONBLOCK was only needed for the open; it is cleared so that the copy reads with ordinary
    // blocking calls.
    if (const int flags = ::fcntl(in, F_GETFL); flags < 0 || ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const std::uint32_t code = lastError();
        ::close(in);
        fail(code);
    }
    // O_EXCL: an existing destination is never overwritten, and a destination we
    // created is ours to remove when the copy fails.
    const int out = openCloseOnExec(destination, O_WRONLY | O_CREAT | O_EXCL, status.st_mode & 0777);
    if (out < 0) {
        const std::uint32_t code = lastError();
        ::close(in);
        fail(code);
    }
    // The sync is part of success: a write error that the system reports only when the data
    // reaches the device still fails the copy.
    bool copied = copyContents(in, out, static_cast<std::uint64_t>(status.st_size)) && ::fsync(out) == 0;
    std::uint32_t code = copied ? 0 : lastError();
    // A failing close also fails the copy, but only when nothing failed before, so that the first
    // error is the one reported.
    if (::close(out) != 0 && copied) {
        copied = false;
        code = lastError();
    }
    ::close(in);
    if (!copied) {
        ::unlink(destination.c_str());
        fail(code);
    }
}

void deleteFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0)
        throw Failure("DeleteFileW", path.string(), lastError());
}

void deleteFileIfPresent(const std::filesystem::path& path) noexcept {
    if (!path.empty())
        ::unlink(path.c_str());
}

void createDirectories(const std::filesystem::path& folder) {
    if (folder.empty())
        return;  // the current folder
    auto fail = [&](std::uint32_t code) { throw Failure("CreateDirectoryW", folder.string(), code); };
    // Every prefix is attempted, existing ones included: another thread may be
    // creating the same folders, and "already exists" is success.
    std::filesystem::path current;
    for (const auto& component : folder) {
        // For "/a/b/" the prefixes made are "/a" and "/a/b": the root is skipped, and so is the
        // empty component that the trailing slash yields.
        current /= component;
        if (component == current.root_path() || component.empty())
            continue;
        if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST)
            fail(lastError());
    }
    // An existing file of that name passes mkdir's "already exists"; the caller asked for a folder.
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0)
        fail(lastError());
    if (!S_ISDIR(status.st_mode))
        fail(ENOTDIR);
}

bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // mismatch stops at the end of the shorter path, so reaching the folder's end means that all
    // its components matched. "/a/bc" is not inside "/a/b", since "bc" and "b" differ as whole
    // components.
    const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end();
}

bool resolvesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    // canonical needs an existing path, so a missing folder or a dangling link ends in false. The
    // folder is resolved as well, since its own path may run through links.
    const std::filesystem::path resolvedFolder = std::filesystem::canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return !error && liesInside(resolved, resolvedFolder);
}

std::optional<std::filesystem::path> linkLeadingOut(const std::filesystem::path& folder,
                                                    const std::filesystem::path& below) {
    // This is worked out on the text alone, without touching the disk. For "/p" and "/p/media/x"
    // it gives "media/x", so the levels tested are "/p/media" and "/p/media/x"; when both paths
    // are equal it gives ".", which the loop skips.
    const std::filesystem::path relative = below.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..")
        return below;  // not below the folder at all
    std::filesystem::path level = folder;
    for (const auto& component : relative) {
        if (component.empty() || component == ".")
            continue;
        level /= component;
        std::error_code error;
        // symlink_status looks at the link itself, and a missing level is simply no link. A
        // dangling link cannot be resolved, so it is returned like one that leads out.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(level, error)) &&
            !resolvesInside(level, folder))
            return level;
    }
    return std::nullopt;
}

}  // namespace PlatformFileSystem
