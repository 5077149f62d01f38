#pragma once

#include <filesystem>
#include <optional>

// Where the engine keeps its own files on this host.
namespace EngineEnvironment {

// Returns $TMPDIR when it names an absolute path, else /tmp.
std::filesystem::path temporaryDirectory();

// Returns the user's data folder: $XDG_DATA_HOME when absolute, else
// ~/.local/share of $HOME (or of the password database); nothing when neither is known.
std::optional<std::filesystem::path> userDataDirectory();

}  // namespace EngineEnvironment
