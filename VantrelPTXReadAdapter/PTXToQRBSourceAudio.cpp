// Where the source audio of a Pro Tools session is, and which channel format
// each track has.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelMediaCore/PTXSourceAudioProbe.h"
#include "VantrelPTXReadAdapter/detail/PTXAdapterLockedContainers.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace PTXToQRBAdapter {
namespace {

// Also the point where cancellation takes effect: throwIfCancelled runs after the progress text,
// even when no progress callback is set. It is called between the parallel passes, not from inside
// them.
void report(const Request& request, const std::string& text) {
    if (request.progress) request.progress(text);
    if (request.cancellation) request.cancellation->throwIfCancelled();
}

// Runs body(i) for every index on a few worker threads and returns when all are done.
void parallelForIndices(std::size_t count, const std::function<void(std::size_t)>& body) {
    // At most four workers and never more than there are indices. hardware_concurrency may return
    // 0, which counts as one. A count of 0 starts no thread, and the call to work() below returns
    // at once.
    const std::size_t workers = std::min<std::size_t>(count, std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    // Each worker takes the next free index from this counter, so every index is handed out once,
    // though in no fixed finishing order. Because body runs on several threads at once, results it
    // shares need a lock.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) body(i);
    };
    // Declared after next and work, so it is destroyed first: the jthread destructors join the
    // workers while what they refer to still exists. The calling thread does its share as one of
    // the workers.
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
}

// A pool path counts only while its file exists. The fallback in the audio folder is not checked,
// so callers must test it themselves.
std::filesystem::path resolveName(const std::string& name, const std::map<std::string, std::string>& resolvedPoolPaths,
                                  const std::filesystem::path& audioFolder) {
    if (const auto found = resolvedPoolPaths.find(name);
        found != resolvedPoolPaths.end() && PlatformFileSystem::fileExists(found->second))
        return found->second;
    return audioFolder / name;
}

}  // namespace

std::filesystem::path audioFilesFolder(const std::filesystem::path& sessionURL,
                                       const std::optional<std::filesystem::path>& given) {
    if (given) return *given;
    return sessionURL.parent_path() / "Audio Files";
}

std::string channelFormatForCount(std::int64_t count, bool marked) {
    switch (count) {
        case 2: return "stereo";
        case 3: return "3.0";
        case 4: return "4.0";
        case 5: return "5.0";
        case 6: return "5.1";
        case 7: return "7.0";
        case 8: return marked ? "7.1.2" : "7.1";
        // Nine channels fit both 7.0.2 and 5.0.4, and ten fit both 7.1.2 and 5.1.4; the mark
        // decides between them.
        case 9: return marked ? "7.0.2" : "5.0.4";
        case 10: return marked ? "7.1.2" : "5.1.4";
        case 11: return "7.0.4";
        case 12: return "7.1.4";
        case 13: return "9.0.4";
        case 14: return "9.1.4";
        case 15: return "9.0.6";
        case 16: return "9.1.6";
        // Covers 1 as well as 0, negative counts and anything above 16.
        default: return "mono";
    }
}

void applyChannelFormats(std::map<std::string, PTXTrack>& tracks, const std::map<std::string, std::int64_t>& counts,
                         const std::set<std::string>& markedNames) {
    // Names without a matching track are passed over; no track is created for them.
    for (const auto& [name, count] : counts)
        if (const auto track = tracks.find(name); track != tracks.end())
            track->second.format = channelFormatForCount(count, markedNames.contains(name));
    for (const std::string& name : markedNames)
        if (const auto track = tracks.find(name); track != tracks.end() && track->second.format == "7.1")
            track->second.format = "7.1.2";
}

// Built once on first use and shared afterwards. std::less<> allows a lookup by string_view or
// literal without building a std::string.
const std::map<std::string, std::int64_t, std::less<>>& channelSuffixTable() {
    static const std::map<std::string, std::int64_t, std::less<>> table = {
        {".L", 1}, {".R", 2}, {".C", 3}, {".Ls", 4}, {".Rs", 5}, {".LFE", 6}, {".Lss", 7}, {".Rss", 8}};
    return table;
}

// Lists each file once, in order of first appearance. A file is added to seen only when it
// qualifies, so a placement whose region name does not match leaves it open for a later placement
// that does.
std::vector<std::string> polyFileNames(std::span<const PTXClipPlacement> placements) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const PTXClipPlacement& placement : placements) {
        const std::string& file = placement.sourceFile;
        if (file.empty() || seen.contains(file)) continue;
        if (lastANumber(placement.regionName) && file.find(".A") == std::string::npos) {
            seen.insert(file);
            names.push_back(file);
        }
    }
    return names;
}

// Works in two passes, first finding the files that exist and then probing only those, so the
// second progress text can state how many were found.
PolyFileMetadata readPolyFileMetadata(const std::vector<std::string>& names,
                                      const std::map<std::string, std::string>& resolvedPoolPaths,
                                      const std::filesystem::path& audioFolder, const Request& request) {
    if (names.empty()) return {};
    report(request, "Reading poly file metadata (" + std::to_string(names.size()) + " files)...");
    detail::PTXAdapterLockedSet<std::size_t> existing;
    parallelForIndices(names.size(), [&](std::size_t i) {
        if (PlatformFileSystem::fileExists(resolveName(names[i], resolvedPoolPaths, audioFolder))) existing.insert(i);
    });
    // The workers finish in any order, so kept is rebuilt by walking names from the start and
    // preserves their order.
    std::vector<std::string> kept;
    const auto found = existing.snapshot();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (found.contains(i)) kept.push_back(names[i]);
    report(request, "Reading poly file metadata (" + std::to_string(kept.size()) + "/" + std::to_string(names.size()) +
                        " found)...");
    detail::PTXAdapterLockedDictionary<std::string, std::map<std::int64_t, std::int64_t>> metadata;
    parallelForIndices(kept.size(), [&](std::size_t i) {
        // A file whose probe returns nothing gets no entry in the result.
        if (auto channels = PTXSourceAudioProbe::probeRIFFChannelIndex(resolveName(kept[i], resolvedPoolPaths, audioFolder)))
            metadata.store(kept[i], std::move(*channels));
    });
    return metadata.snapshot();
}

}  // namespace PTXToQRBAdapter
