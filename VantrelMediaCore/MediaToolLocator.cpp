/*
 * Lists the places where a tool's file may lie, in order of preference, and returns the first one
 * that a file test accepts. The context is read once, candidates turns it into paths without
 * touching the disk, and locate applies the test it is given, so a search can run on a made-up
 * context and test. File names, path rules and the host test all follow the platform in the
 * context.
 */
#include "VantrelMediaCore/MediaToolLocator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <system_error>

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace MediaToolLocator {

namespace {

constexpr std::string_view kToolFolderName = "MediaTools";

std::string fileName(Tool tool, Platform platform) {
    std::string name(rawValue(tool));
    if (platform == Platform::windows) {
        name += ".exe";
    }
    return name;
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string_view rawValue(Tool tool) {
    switch (tool) {
        case Tool::ffmpeg: return "ffmpeg";
        case Tool::ffprobe: return "ffprobe";
        case Tool::wvunpack: return "wvunpack";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<Tool> toolFromRawValue(std::string_view text) {
    for (const auto tool : allTools()) {
        if (rawValue(tool) == text) {
            return tool;
        }
    }
    return std::nullopt;
}

const std::vector<Tool>& allTools() {
    static const std::vector<Tool> tools = {Tool::ffmpeg, Tool::ffprobe, Tool::wvunpack};
    return tools;
}

std::string_view environmentVariable(Tool tool) {
    switch (tool) {
        case Tool::ffmpeg: return "LX_FFMPEG";
        case Tool::ffprobe: return "LX_FFPROBE";
        case Tool::wvunpack: return "LX_WVUNPACK";
    }
    return {};
}

Context currentContext() {
    Context context;
    std::error_code error;
    // The link names the running executable itself, whatever path or link it was started by. If it
    // cannot be read, the folder stays unset and candidates leaves out its two paths.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path()) {
        context.executableDirectory = executable.parent_path();
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The first equals sign splits the entry, so "A=b=c" gives the name A and the value b=c;
        // emplace keeps the first entry of a repeated name.
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            context.environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    context.platform = Platform::posix;
    return context;
}

std::optional<std::filesystem::path> absoluteFileURL(std::string_view value, Platform platform) {
    if (value.empty()) {
        return std::nullopt;
    }
    bool absolute = false;
    if (platform == Platform::windows) {
        // "C:\tools" passes but "C:tools" does not, because a drive letter without a slash is
        // relative to that drive's current folder.
        const bool drive = value.size() >= 3 && isAsciiLetter(value[0]) && value[1] == ':' &&
                           (value[2] == '\\' || value[2] == '/');
        absolute = drive || value.starts_with("\\\\") || value.starts_with("//");
    } else {
        absolute = value.front() == '/';
    }
    if (!absolute) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::vector<std::filesystem::path> candidates(Tool tool, const Context& context) {
    const auto name = fileName(tool, context.platform);
    std::vector<std::filesystem::path> listed;
    for (const auto& folder : {context.executableDirectory, context.resourceDirectory}) {
        if (folder) {
            listed.push_back(*folder / kToolFolderName / name);
            listed.push_back(*folder / name);
        }
    }
    const auto variable = context.environment.find(std::string(environmentVariable(tool)));
    if (variable != context.environment.end()) {
        if (auto fromEnvironment = absoluteFileURL(variable->second, context.platform)) {
            listed.push_back(std::move(*fromEnvironment));
        }
    }
    std::vector<std::filesystem::path> kept;
    std::set<std::string> seen;
    for (auto& candidate : listed) {
        // Only the text is compared: /a/./b and /a/b count as one, while a link and its target
        // stay two. The first spelling is kept, so the order of preference holds.
        if (seen.insert(candidate.lexically_normal().string()).second) {
            kept.push_back(std::move(candidate));
        }
    }
    return kept;
}

FileTest hostFileTest(Platform platform) {
    if (platform == Platform::windows) {
        return [](const std::filesystem::path& path) {
            std::error_code error;
            const auto status = std::filesystem::status(path, error);
            return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
        };
    }
    return [](const std::filesystem::path& path) {
        struct stat info {};
        // The regular-file check is needed beside access, which also grants X_OK for a folder that
        // may be searched.
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
}

std::optional<std::filesystem::path> locate(Tool tool, const Context& context, const FileTest& isUsable) {
    for (const auto& candidate : candidates(tool, context)) {
        if (isUsable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> locate(Tool tool) {
    const auto context = currentContext();
    return locate(tool, context, hostFileTest(context.platform));
}

}  // namespace MediaToolLocator
