#include "VantrelEngineRuntime/EngineEnvironment.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <set>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace EngineEnvironment {
namespace {

// A relative or empty value is ignored, as the base-directory convention asks.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> homeDirectory() {
    if (auto home = absoluteVariable("HOME"))
        return home;
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16'384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

constexpr std::string_view kScratchPrefix = "Vantrel.Engine.Read.";

// The process ID in a scratch file's name, or nothing for any other name.
std::optional<pid_t> scratchOwner(std::string_view name) {
    for (int dots = 0; dots < 2 && name.starts_with('.'); ++dots)
        name.remove_prefix(1);
    if (!name.starts_with(kScratchPrefix))
        return std::nullopt;
    name.remove_prefix(kScratchPrefix.size());
    pid_t owner = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), owner);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '.' || owner <= 0)
        return std::nullopt;
    return owner;
}

// ESRCH is the only answer that proves the process gone: a process of another
// user answers EPERM and keeps its files.
bool processIsGone(pid_t process) {
    return ::kill(process, 0) != 0 && errno == ESRCH;
}

// "." + UUID in upper case, as UUIDText::generate writes it, at the start of `text`.
bool startsWithDotUUID(std::string_view text) {
    constexpr std::size_t kUUIDLength = 36;
    if (text.size() < 1 + kUUIDLength || text[0] != '.')
        return false;
    for (std::size_t i = 0; i < kUUIDLength; ++i) {
        const char c = text[1 + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// `name` is `prefix` + "." + UUID + `suffix`, exactly.
bool isNamedWithUUID(std::string_view name, std::string_view prefix, std::string_view suffix) {
    constexpr std::size_t kDotUUID = 37;
    if (name.size() != prefix.size() + kDotUUID + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    return startsWithDotUUID(name.substr(prefix.size()));
}

bool isJobFileOfTarget(std::string_view name, const std::string& stem, const std::string& fileName) {
    const std::string hopPrefix = "." + stem;
    if (isNamedWithUUID(name, hopPrefix, ".vantrel.qrb") || isNamedWithUUID(name, "." + fileName, ".partial"))
        return true;
    // The interchange file's own temporary: "." + hop name + "." + UUID + ".partial".
    constexpr std::size_t kHopSuffix = 37 + 12 + 37 + 8;  // ".UUID" ".vantrel.qrb" ".UUID" ".partial"
    if (name.size() != 1 + hopPrefix.size() + kHopSuffix || !name.starts_with("." + hopPrefix))
        return false;
    const std::string_view hopName = name.substr(1, hopPrefix.size() + 37 + 12);
    return isNamedWithUUID(hopName, hopPrefix, ".vantrel.qrb") &&
           isNamedWithUUID(name.substr(1), std::string(hopName), ".partial");
}

// The files that some process of this user holds open, by device and inode.
// Folders of processes this user may not look into are skipped: their files stay
// unknown, and a stale file must also be old, so the gap only keeps files.
std::set<std::pair<dev_t, ino_t>> openFiles() {
    std::set<std::pair<dev_t, ino_t>> held;
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdError;
        for (std::filesystem::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            struct stat status;
            if (::stat(fd->path().c_str(), &status) == 0)
                held.emplace(status.st_dev, status.st_ino);
        }
    }
    return held;
}

}  // namespace

namespace {

// The regular files of `folder` whose names `isOurs` accepts, last changed at least
// `minimumAge` ago and open in no process this user can see, deleted.
template <typename IsOurs>
std::vector<std::string> removeStaleFiles(const std::filesystem::path& folder, std::chrono::seconds minimumAge,
                                          const IsOurs& isOurs) {
    std::vector<std::filesystem::path> candidates;
    const auto now = std::chrono::system_clock::now();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with('.') || !isOurs(name))
            continue;
        struct stat status;
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const auto changed = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
        if (now - changed >= minimumAge)
            candidates.push_back(it->path());
    }
    std::vector<std::string> removed;
    if (candidates.empty())
        return removed;
    const auto held = openFiles();
    for (const auto& path : candidates) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || held.contains({status.st_dev, status.st_ino}))
            continue;
        if (::unlink(path.c_str()) == 0)
            removed.push_back(path.filename().string());
    }
    return removed;
}

// "." + a non-empty file name + "." + UUID + ".partial": the temporary of a durable write.
bool isPartialFile(std::string_view name) {
    constexpr std::string_view kSuffix = ".partial";
    constexpr std::size_t kDotUUID = 37;
    if (name.size() < 1 + 1 + kDotUUID + kSuffix.size() || !name.starts_with('.') || !name.ends_with(kSuffix))
        return false;
    return startsWithDotUUID(name.substr(name.size() - kSuffix.size() - kDotUUID));
}

}  // namespace

std::vector<std::string> removeStaleJobFilesBeside(const std::filesystem::path& target,
                                                   std::chrono::seconds minimumAge) {
    const std::string fileName = target.filename().string();
    const std::string stem = target.stem().string();
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    return removeStaleFiles(folder, minimumAge,
                            [&](std::string_view name) { return isJobFileOfTarget(name, stem, fileName); });
}

std::vector<std::string> removeStalePartialFilesIn(const std::filesystem::path& folder,
                                                   std::chrono::seconds minimumAge) {
    return removeStaleFiles(folder, minimumAge, isPartialFile);
}

std::string scratchStem() {
    return std::string(kScratchPrefix) + std::to_string(::getpid());
}

std::vector<std::string> removeStaleScratchFiles(const std::filesystem::path& folder) {
    std::vector<std::string> removed;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::optional<pid_t> owner = scratchOwner(name);
        if (!owner || *owner == ::getpid() || !processIsGone(*owner))
            continue;
        struct stat status;
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (::unlink(it->path().c_str()) == 0)
            removed.push_back(name);
    }
    return removed;
}

bool skipSurroundPanners() {
    const char* value = std::getenv("LORNIVAX_SKIP_SURROUND_PAN");
    return value != nullptr && std::string_view(value) == "1";
}

std::filesystem::path temporaryDirectory() {
    return absoluteVariable("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

std::optional<std::filesystem::path> userDataDirectory() {
    if (auto dataHome = absoluteVariable("XDG_DATA_HOME"))
        return dataHome;
    if (auto home = homeDirectory())
        return *home / ".local" / "share";
    return std::nullopt;
}

}  // namespace EngineEnvironment
