#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The few file-system operations the engine needs, and the text rules for the
// Windows paths that sessions made on Windows carry.
//
// Operating-system calls take a std::filesystem::path of this host. The Windows
// forms (UNC paths, the "\\?\" extended-length prefix) are pure text functions:
// they describe paths found in or written into session files and are never
// handed to this host's file system.
namespace PlatformFileSystem {

// A file location as the session formats name it: an optional host (a UNC
// server) and a path. A drive path keeps its drive first ("C:/dir/file"); the
// path of a location with a host is its share path ("/share/dir/file").
struct FileLocation {
    std::string host;             // empty: no host
    std::string path;
    bool isDirectory = false;
    friend bool operator==(const FileLocation&, const FileLocation&) = default;
};

// A failed file-system call. `function` names the operation ("CreateDirectoryW",
// "CopyFileW", "DeleteFileW"), `code` is the system's error number (errno).
struct Failure : VantrelError {
    Failure(std::string function, std::string path, std::uint32_t code);
    std::string function;
    std::string path;
    std::uint32_t code;
};

// --- Windows path text ---------------------------------------------------

// Returns the Windows path of a location: "\\host\share\..." for a location with
// a non-empty host, otherwise the location's path unchanged.
std::string filePath(const FileLocation& location);

// Returns the location of a path text: a UNC text ("\\srv\share\...", either
// separator) gives host "srv" and path "/share/..." ("/" appended for a folder);
// any other text is kept as the path.
FileLocation fileURL(std::string_view path, bool isDirectory);

// Returns the extended-length form of a Windows path: "/" becomes "\", a UNC
// path gets "\\?\UNC\", a drive path gets "\\?\", a prefixed text stays as it is,
// and anything else (relative, rooted without a drive) is returned unchanged.
std::string extendedLengthPath(std::string_view path);

// Returns the extended-length form of the location's Windows path.
std::string extendedLengthPath(const FileLocation& location);

// Returns the location of the extended-length path, keeping its folder flag.
FileLocation extendedLengthLocation(const FileLocation& location);

// --- Operations on this host ---------------------------------------------

// True when something (a file or a folder) exists at the path; never fails.
bool fileExists(const std::filesystem::path& path);

// Same test for a path given as text; never fails.
bool fileExistsAtPath(std::string_view path);

// True when the path is a file that can be opened for reading (a folder is not); never fails.
bool isReadableAtPath(std::string_view path);

// Copies a file; never overwrites an existing destination. A destination left
// half-written by a failed copy is removed. Throws Failure ("CopyFileW", the destination path).
void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Deletes a file (not a folder). Throws Failure ("DeleteFileW", the path) when it
// is missing or cannot be removed.
void deleteFile(const std::filesystem::path& path);

// Deletes a file when it is there; used to clean up temporary files. Never fails.
void deleteFileIfPresent(const std::filesystem::path& path) noexcept;

// Creates the folder and its missing ancestors; existing ones are fine. Throws
// Failure ("CreateDirectoryW", the requested path) when a level cannot be made or
// the path names something that is not a folder.
void createDirectories(const std::filesystem::path& folder);

// --- Links that lead out of a folder ------------------------------------

// True when `path` is `folder` or lies below it, compared component by component
// (no resolving: both are taken as given, so pass resolved paths).
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when the link (or anything) at `path`, with every link resolved, lies
// inside `folder`, with its links resolved; false when either cannot be resolved.
bool resolvesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Returns the first folder on the way from `folder` down to `below` (the levels
// under `folder`, `below` itself included) that is a link whose target, resolved,
// lies outside `folder`; nothing when no such level exists (levels not there yet
// are no links). `below` must lie under `folder`, as a path joined onto it.
std::optional<std::filesystem::path> linkLeadingOut(const std::filesystem::path& folder,
                                                    const std::filesystem::path& below);

}  // namespace PlatformFileSystem
