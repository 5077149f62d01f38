#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the external media tools (ffmpeg, ffprobe, wvunpack) are looked for: the
// program's own folder and its resource folder, each first in its "MediaTools"
// subfolder, and only then the file named by the tool's environment variable
// (LX_FFMPEG, LX_FFPROBE, LX_WVUNPACK; an absolute path). The first candidate
// that is a usable file wins. Nothing here starts a tool.
namespace MediaToolLocator {

enum class Tool { ffmpeg, ffprobe, wvunpack };

// The naming rules of the operating system: a tool's file name is its raw value
// on posix and the raw value followed by ".exe" on windows.
enum class Platform { posix, windows };

// Returns "ffmpeg", "ffprobe" or "wvunpack".
std::string_view rawValue(Tool tool);

// Returns the tool whose raw value equals the text exactly, or nothing.
std::optional<Tool> toolFromRawValue(std::string_view text);

// All tools, in declaration order.
const std::vector<Tool>& allTools();

// Returns the name of the environment variable that may name the tool's file.
std::string_view environmentVariable(Tool tool);

// Everything the search reads.
struct Context {
    std::optional<std::filesystem::path> executableDirectory;
    std::optional<std::filesystem::path> resourceDirectory;
    std::map<std::string, std::string> environment;
    Platform platform = Platform::posix;
};

// Returns the context of the running process: the folder of its executable, no
// resource folder (Linux has none), the current environment and the posix rules.
Context currentContext();

// Returns the ordered candidate files for the tool, without duplicates. Touches no file.
std::vector<std::filesystem::path> candidates(Tool tool, const Context& context);

// Answers whether a candidate is a usable tool file.
using FileTest = std::function<bool(const std::filesystem::path&)>;

// The test this host applies: on windows the path exists and is not a folder; on
// posix it is a regular file that may be executed.
FileTest hostFileTest(Platform platform);

// Returns the first candidate that passes the test, or nothing.
std::optional<std::filesystem::path> locate(Tool tool, const Context& context, const FileTest& isUsable);

// Returns the first usable candidate of the running process, or nothing.
std::optional<std::filesystem::path> locate(Tool tool);

// Returns the value as a path when it is absolute for the platform, else nothing.
std::optional<std::filesystem::path> absoluteFileURL(std::string_view value, Platform platform);

}  // namespace MediaToolLocator
