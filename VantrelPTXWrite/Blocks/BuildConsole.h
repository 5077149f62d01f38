#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The writer's progress lines. The writer prints nothing itself: a line goes to
// the sink a caller binds for the duration of a build (the binding belongs to
// the thread that makes it), and while none is bound a line's text is never
// built. What the user must know goes into the build's notes, never only here.
namespace BuildConsole {

// Takes one line, without its line feed.
using Sink = std::function<void(std::string_view line)>;

// True while a sink is bound on this thread.
bool verbose();

// Binds the sink for this thread until the scope ends (also on a throw); an
// empty sink turns the lines off.
class VerboseScope {
public:
    explicit VerboseScope(Sink sink);
    ~VerboseScope();
    VerboseScope(const VerboseScope&) = delete;
    VerboseScope& operator=(const VerboseScope&) = delete;

private:
    Sink previous_;
};

// Hands the message, produced on demand, to the bound sink.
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
