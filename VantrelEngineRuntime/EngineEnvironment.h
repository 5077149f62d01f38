#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the engine keeps its own files on this host.
namespace EngineEnvironment {

// Returns $TMPDIR when it names an absolute path, else /tmp.
std::filesystem::path temporaryDirectory();

// True when LORNIVAX_SKIP_SURROUND_PAN is "1": REAPER imports route surround
// panners to their buses but do not convert them (a switch for diagnosing a
// panner conversion). Read once, when the engine builds its services.
bool skipSurroundPanners();

// Returns the user's data folder: $XDG_DATA_HOME when absolute, else
// ~/.local/share of $HOME (or of the password database); nothing when neither is known.
std::optional<std::filesystem::path> userDataDirectory();

// The file-name stem of this process's scratch files in the temporary folder:
// "Vantrel.Engine.Read." + the process ID. Every scratch file of a read-only job
// is named after a scratch target that begins with it (the interchange file
// and its temporary add leading dots), so the owner of a file left behind by a
// killed process can be told from its name.
std::string scratchStem();

// Deletes the scratch files that engines no longer running left in `folder`:
// the regular files whose name, past up to two leading dots, begins with
// "Vantrel.Engine.Read.", a process ID and ".", where no process of that ID
// exists. Files of running processes and every other file are kept. Returns the
// names deleted; failures only keep a file.
std::vector<std::string> removeStaleScratchFiles(const std::filesystem::path& folder);

// How old a file of ours beside a target must be before a later job may take
// it for the leftover of a killed one.
constexpr std::chrono::minutes kStaleJobFileAge{15};

// Deletes what a killed conversion left beside `target`, and only that: regular
// files in the target's folder named as a job names its own, "." + the target's
// stem + "." + UUID + ".vantrel.qrb" (the interchange file), that name's
// temporary ("." + it + "." + UUID + ".partial"), and "." + the target's file
// name + "." + UUID + ".partial", each last changed at least `minimumAge` ago
// and open in no process this user can see. Returns the names deleted; failures
// only keep a file.
std::vector<std::string> removeStaleJobFilesBeside(const std::filesystem::path& target,
                                                   std::chrono::seconds minimumAge = kStaleJobFileAge);

// Deletes what a killed copy left in a media folder of a target, and only that:
// regular files in `folder` named as the durable write names its temporaries,
// "." + a file name + "." + UUID + ".partial", by the same age and open-file rules
// as removeStaleJobFilesBeside, so that the files of a job still running stay.
// Returns the names deleted; a missing folder or a failure only keeps files.
std::vector<std::string> removeStalePartialFilesIn(const std::filesystem::path& folder,
                                                   std::chrono::seconds minimumAge = kStaleJobFileAge);

}  // namespace EngineEnvironment
