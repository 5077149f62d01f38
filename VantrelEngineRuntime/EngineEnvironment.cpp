#include "VantrelEngineRuntime/EngineEnvironment.h"

#include <cstdlib>
#include <pwd.h>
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

}  // namespace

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
