#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The writer's progress and warning lines. They go to standard error, always:
// standard output carries the engine's protocol lines only. A line is printed
// only while the verbose flag is on; it is off unless a caller binds it for the
// duration of a build (the binding belongs to the thread that makes it), and a
// line's text is never built while the flag is off.
namespace BuildConsole {

bool verbose();

// Binds the verbose flag for this thread until the scope ends (also on a throw).
class VerboseScope {
public:
    explicit VerboseScope(bool value);
    ~VerboseScope();
    VerboseScope(const VerboseScope&) = delete;
    VerboseScope& operator=(const VerboseScope&) = delete;

private:
    bool previous_;
};

// Prints the message produced on demand, with a line feed, and flushes.
void log(const std::function<std::string()>& message);

void logPlaylistNameCollision(std::string_view name);
void logUnrecognisedTrackFormat(std::string_view trackName, std::string_view format);
void logAddTracks(std::size_t trackCount, std::size_t templateBytes);
void logDebugLink(std::string_view displayName, std::string_view path, bool mayModify);
void logAddingPoolFiles(std::size_t fileCount);
void logPoolDone();
void logPoolFolders(std::size_t folderCount);
void logExpandingMultichannel(std::size_t fileCount);
void logUnifiedClips(std::size_t clips, std::size_t fades, std::size_t gains);

}  // namespace BuildConsole
