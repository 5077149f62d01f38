#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;

// Reads the parameters of a VST3 plug-in, with their normalised values in a
// stored state, from the external helper "vst3host": the helper gets the
// bundle's path, the path of a file holding the state, "0" and an optional extra
// argument (an argument vector, standard input from /dev/null) and prints
// {"params": [{"id": integer, "name": text, "norm": number, "steps": integer?}, ...]}.
// Every failure (no helper, no bundle, no state file, a helper that cannot start,
// runs past the time-out, exits other than 0 or prints something else) gives
// nothing; the state file is removed on every path.
namespace PluginHostBridge {

struct HostParam {
    std::int64_t id = 0;
    std::string name;
    std::int64_t steps = 0;  // 0 when the helper gives none
    double norm = 0;
    friend bool operator==(const HostParam&, const HostParam&) = default;
};

// Where the helper and bundles are looked for.
struct Environment {
    std::optional<std::string> helperVariable;  // PTX_VST3HOST
    std::filesystem::path programPath;          // the running program, links resolved
    std::filesystem::path workingFolder;
    std::filesystem::path homeFolder;
    std::filesystem::path systemBundleFolder = "/Library/Audio/Plug-Ins/VST3";
};

// One run of the helper: the state file lies in the job's own scratch folder
// under a name no other run shares, and the helper is ended at the time-out.
struct Run {
    std::filesystem::path scratchFolder;
    double timeoutSeconds = 60;
    const ConversionCancellationToken* cancellation = nullptr;
};

// This process's environment (PTX_VST3HOST, /proc/self/exe, the working and home folders).
Environment currentEnvironment();

// The first executable file of: PTX_VST3HOST, "vst3host" beside the program,
// the working folder's "Tools/vst3host".
std::optional<std::filesystem::path> helperPath(const Environment& environment);

// The bundle in the system VST3 folder, else in the home folder's
// "Library/Audio/Plug-Ins/VST3"; nothing when neither exists.
std::optional<std::filesystem::path> bundlePath(std::string_view bundleFileName, const Environment& environment);

std::optional<std::vector<HostParam>> params(std::string_view bundleFileName, std::span<const std::byte> state,
                                             const std::optional<std::string>& extraArgument, const Run& run,
                                             const Environment& environment);
// Each parameter's norm under the decimal text of its id and under its name (later ones win); nothing when empty.
std::optional<std::map<std::string, double>> normalizedValues(std::string_view bundleFileName,
                                                              std::span<const std::byte> state,
                                                              const std::optional<std::string>& extraArgument,
                                                              const Run& run, const Environment& environment);

// The two readings of a helper's output; nothing for text that is not an object
// whose "params" is an array of objects. Elements without an integer "id", a
// text "name" or a numeric "norm" are passed by.
std::optional<std::vector<HostParam>> parseParams(std::string_view output);
std::optional<std::map<std::string, double>> parseNormalizedValues(std::string_view output);

}  // namespace PluginHostBridge
