/*
 * Tries each distinct path and gathers all that will not open, then throws them in one error whose
 * message is shortened while its list stays whole.
 */
#include "VantrelConversionOrchestration/ProductionSourceReadability.h"

#include "VantrelCore/Platform/PlatformFileIO.h"

#include <set>
#include <string>

namespace ProductionSourceReadability {
namespace {

constexpr std::size_t kNamedFiles = 5;

std::string messageFor(const std::vector<std::filesystem::path>& files) {
    std::string names;
    for (std::size_t i = 0; i < files.size() && i < kNamedFiles; ++i) {
        if (i > 0)
            names += "\n";
        names += files[i].filename().string();
    }
    // Seven files give five names and a line for 2 more; exactly five give no such line. The
    // literal is split because the "a" of "and" would otherwise extend the hex escape.
    if (files.size() > kNamedFiles)
        names += "\n\xE2\x80\xA6" "and " + std::to_string(files.size() - kNamedFiles) + " more";
    return "Some source files that preflight reported as linked cannot be opened:\n\n" + names +
           "\n\nChoose the project/media folder again or use Relink, then retry.";
}

}  // namespace

// The base is initialised first, so the message is built before the move empties the parameter.
UnreadableSources::UnreadableSources(std::vector<std::filesystem::path> files)
    : VantrelError(messageFor(files)), files(std::move(files)) {}

void requireReadable(const std::vector<std::filesystem::path>& files) {
    std::set<std::string> seen;
    std::vector<std::filesystem::path> unreadable;
    for (const std::filesystem::path& file : files) {
        if (!seen.insert(file.string()).second)
            continue;
        if (!PlatformFileIO::isReadable(file))
            unreadable.push_back(file);
    }
    if (!unreadable.empty())
        throw UnreadableSources(std::move(unreadable));
}

}  // namespace ProductionSourceReadability
