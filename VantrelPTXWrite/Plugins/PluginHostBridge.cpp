/*
 * Runs an external helper on a plug-in bundle and a stored state, and turns the JSON it prints
 * into a parameter list or a map of normalised values. Both readings go through runHelper, which
 * finds the helper and the bundle, writes the state to a scratch file and returns the process's
 * standard output for a parser to read. Lookups use the Environment passed in, not the process's
 * own variables. An empty optional from one step ends the chain.
 */
#include "VantrelPTXWrite/Plugins/PluginHostBridge.h"

#include "VantrelCore/Platform/PlatformRandom.h"
#include "VantrelCore/Platform/PlatformScratchFiles.h"
#include "VantrelMediaCore/MediaProcessRunner.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace PluginHostBridge {
namespace {

using Json = nlohmann::json;

// The regular-file test is needed beside access, since a searchable directory also passes X_OK.
bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Returns a copy of the array, so the result outlives the local root. One element that is not an
// object rejects the whole output, whereas objects with missing fields are left for the parsers to
// skip.
std::optional<Json> paramsArray(std::string_view output) {
    Json root;
    try {
        root = Json::parse(output);
    } catch (const Json::parse_error&) {
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    const auto found = root.find("params");
    if (found == root.end() || !found->is_array()) return std::nullopt;
    for (const auto& element : *found)
        if (!element.is_object()) return std::nullopt;
    return *found;
}

// A file of its own in the scratch folder, holding the state; removed when it goes.
class StateFile {
public:
    StateFile(const std::filesystem::path& folder, std::span<const std::byte> state) {
        // path_ stays empty until a file has been opened, so it ends the loop after the first
        // success and tells the destructor whether there is anything to remove.
        for (int attempt = 0; attempt < 8 && path_.empty(); ++attempt) {
            std::string name = "ptx_state_";
            for (auto b : PlatformRandom::randomData(8)) {
                constexpr char kHex[] = "0123456789abcdef";
                name += kHex[std::to_integer<unsigned>(b) >> 4];
                name += kHex[std::to_integer<unsigned>(b) & 15];
            }
            const auto candidate = folder / (name + ".bin");
            // Registered before the file is created, so the file never exists without its
            // registration.
            registration_.emplace(candidate);
            // O_EXCL makes the open fail on a name already taken, so another run's file is never
            // overwritten; mode 0600 gives access to the owner only.
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                registration_.reset();
                if (errno == EEXIST) continue;
                return;
            }
            // Set before writing starts, so a file left half written by an error is removed too.
            path_ = candidate;
            std::size_t written = 0;
            // write may take fewer bytes than asked: if it takes 6 of 10, the next pass offers the
            // remaining 4. An empty state skips the loop and still counts as written.
            while (written < state.size()) {
                const auto n = ::write(fd, state.data() + written, state.size() - written);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                written += static_cast<std::size_t>(n);
            }
            // Some write errors are reported only by close, so its result counts towards ok_.
            const bool closed = ::close(fd) == 0;
            ok_ = written == state.size() && closed;
        }
    }
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;
    ~StateFile() {
        if (!path_.empty()) {
            std::error_code ignored;
            // This runs before the members are destroyed, so the registration is still held while
            // the file is deleted.
            std::filesystem::remove(path_, ignored);
        }
    }
    bool ok() const { return ok_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<PlatformScratchFiles::Registration> registration_;
    std::filesystem::path path_;
    bool ok_ = false;
};

std::optional<std::string> runHelper(std::string_view bundleFileName, std::span<const std::byte> state,
                                     const std::optional<std::string>& extraArgument, const Run& run,
                                     const Environment& environment) {
    const auto helper = helperPath(environment);
    const auto bundle = bundlePath(bundleFileName, environment);
    if (!helper || !bundle) return std::nullopt;
    std::error_code error;
    if (run.scratchFolder.empty() || !std::filesystem::is_directory(run.scratchFolder, error)) return std::nullopt;
    // Lives until the function returns, so the file is there for the helper's whole run and is
    // removed on the failure paths as well.
    const StateFile file(run.scratchFolder, state);
    if (!file.ok()) return std::nullopt;
    MediaProcessRunner::Request request{.executable = *helper,
                                        .arguments = {bundle->string(), file.path().string(), "0"},
                                        .timeoutSeconds = run.timeoutSeconds,
                                        .cancellation = run.cancellation,
                                        .logBound = 64 * 1024 * 1024};
    if (extraArgument) request.arguments.push_back(*extraArgument);
    try {
        return MediaProcessRunner::run(request).standardOutputText();
    } catch (const MediaProcessRunner::Failure&) {
        return std::nullopt;
    }
}

}  // namespace

Environment currentEnvironment() {
    Environment e;
    if (const char* v = std::getenv("PTX_VST3HOST")) e.helperVariable = v;
    std::error_code error;
    e.programPath = std::filesystem::read_symlink("/proc/self/exe", error);
    e.workingFolder = std::filesystem::current_path(error);
    if (const char* home = std::getenv("HOME")) e.homeFolder = home;
    return e;
}

std::optional<std::filesystem::path> helperPath(const Environment& environment) {
    std::vector<std::filesystem::path> candidates;
    if (environment.helperVariable) candidates.emplace_back(*environment.helperVariable);
    if (!environment.programPath.empty()) candidates.push_back(environment.programPath.parent_path() / "vst3host");
    if (!environment.workingFolder.empty()) {
        candidates.push_back(environment.workingFolder / "Tools" / "vst3host");
    }
    // A variable that names no executable file does not end the search; the next candidate is
    // tried.
    for (const auto& c : candidates)
        if (isExecutableFile(c)) return c;
    return std::nullopt;
}

std::optional<std::filesystem::path> bundlePath(std::string_view bundleFileName, const Environment& environment) {
    // Joined with an empty name, the folder itself could exist and be returned as the bundle.
    if (bundleFileName.empty()) return std::nullopt;
    std::vector<std::filesystem::path> candidates{environment.systemBundleFolder / std::string(bundleFileName)};
    if (!environment.homeFolder.empty())
        candidates.push_back(environment.homeFolder / "Library" / "Audio" / "Plug-Ins" / "VST3" / std::string(bundleFileName));
    std::error_code error;
    for (const auto& c : candidates)
        if (std::filesystem::exists(c, error)) return c;
    return std::nullopt;
}

// Keeps the helper's order and any duplicates. An empty array gives an empty list, not nothing,
// and a non-integer "steps" becomes 0 without dropping the element.
std::optional<std::vector<HostParam>> parseParams(std::string_view output) {
    const auto list = paramsArray(output);
    if (!list) return std::nullopt;
    std::vector<HostParam> out;
    for (const auto& e : *list) {
        const auto id = e.find("id");
        const auto name = e.find("name");
        const auto norm = e.find("norm");
        if (id == e.end() || !id->is_number_integer() || name == e.end() || !name->is_string() || norm == e.end() ||
            !norm->is_number())
            continue;
        const auto steps = e.find("steps");
        out.push_back({.id = id->get<std::int64_t>(),
                       .name = name->get<std::string>(),
                       .steps = steps != e.end() && steps->is_number_integer() ? steps->get<std::int64_t>() : 0,
                       .norm = norm->get<double>()});
    }
    return out;
}

// An element needs a numeric norm and at least one usable key, so one with a name but no integer
// id still counts. Id 12, name "Gain" and norm 0.5 give the keys "12" and "Gain", both 0.5. A
// parameter named "12" shares the key of id 12, and the later write wins.
std::optional<std::map<std::string, double>> parseNormalizedValues(std::string_view output) {
    const auto list = paramsArray(output);
    if (!list) return std::nullopt;
    std::map<std::string, double> out;
    for (const auto& e : *list) {
        const auto norm = e.find("norm");
        if (norm == e.end() || !norm->is_number()) continue;
        if (const auto id = e.find("id"); id != e.end() && id->is_number_integer())
            out[std::to_string(id->get<std::int64_t>())] = norm->get<double>();
        if (const auto name = e.find("name"); name != e.end() && name->is_string())
            out[name->get<std::string>()] = norm->get<double>();
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::vector<HostParam>> params(std::string_view bundleFileName, std::span<const std::byte> state,
                                             const std::optional<std::string>& extraArgument, const Run& run,
                                             const Environment& environment) {
    const auto output = runHelper(bundleFileName, state, extraArgument, run, environment);
    if (!output) return std::nullopt;
    return parseParams(*output);
}

std::optional<std::map<std::string, double>> normalizedValues(std::string_view bundleFileName,
                                                              std::span<const std::byte> state,
                                                              const std::optional<std::string>& extraArgument,
                                                              const Run& run, const Environment& environment) {
    const auto output = runHelper(bundleFileName, state, extraArgument, run, environment);
    if (!output) return std::nullopt;
    return parseNormalizedValues(*output);
}

}  // namespace PluginHostBridge
