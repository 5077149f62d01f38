/*
 * Fixes the destination of every requested media file up front and copies the files later, one
 * entry at a time. planSessionMedia collects requests from a session and hands them to make, which
 * keeps one entry per identity and resolves name clashes, first with parent folders and then with
 * numbers. Clashes are judged on lower-cased paths, so names that differ only in letter case count
 * as equal. materializeEntry copies through a partial file under the lock of the plan's state and
 * records what it has copied. Since make settles all paths, entries can be copied in any order.
 */
#include "VantrelMediaProcessing/ProcessedMediaPlan.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

// Reached through a pointer, which lets the const materializeEntry change it. The lock is held for
// a whole copy, not just while the set is touched.
struct ProcessedMediaPlan::MaterializationState {
    std::mutex lock;
    // Gains an identity only after its file is in place, so a failed or cancelled copy can be
    // tried again.
    std::set<std::string> copiedIdentities;
};

namespace {

using Failure = ProcessedMediaPlan::Failure;

Failure failure(Failure::Code code, std::string message) {
    return Failure(code, std::move(message));
}

std::string resolveDestinationName(const std::string& destinationName, const std::string& sourcePath) {
    auto name = PortableFilePath::lastComponent(destinationName);
    if (name.empty()) {
        name = PortableFilePath::lastComponent(sourcePath);
    }
    // A name made only of separators comes back whole; it must not become a path.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
        throw failure(Failure::Code::invalidDestinationName,
                      "Media destination name '" + destinationName + "' is not a file name.");
    }
    const auto sourceExtension = std::filesystem::path(PortableFilePath::lastComponent(sourcePath)).extension().string();
    // Gives a bare name the source's extension: "Take 1" for /a/x.wav becomes "Take 1.wav". The
    // size test leaves out a source name ending in a dot, whose extension is only ".".
    if (std::filesystem::path(name).extension().empty() && sourceExtension.size() > 1) {
        name += sourceExtension;
    }
    return name;
}

struct Pending {
    // Points into the vector given to make, so a Pending must not outlive that call.
    const ProcessedMediaPlan::Request* request = nullptr;
    std::string normalisedSource;
    std::string fileName;
    // Folders from the outside in, then the file name, which is always last.
    std::vector<std::string> relativePath;
};

// Lists the folders of a path, outermost first, in a form usable as folder names:
// C:\Audio\Day1\a.wav gives "C_", "Audio", "Day1".
std::vector<std::string> parentFolders(const std::string& sourcePath) {
    std::string text = sourcePath;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('/', start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (!pieces.empty()) {
        // Removed before the filter below, which could otherwise drop a last piece such as ".."
        // and let a folder be taken for the file name.
        pieces.pop_back();  // the file name
    }
    std::vector<std::string> folders;
    for (auto piece : pieces) {
        std::replace(piece.begin(), piece.end(), ':', '_');
        // A ".." kept here would let the joined destination climb out of the destination folder.
        if (!piece.empty() && piece != "." && piece != "..") {
            folders.push_back(std::move(piece));
        }
    }
    return folders;
}

// For comparison only: {"Day1", "A.wav"} gives "day1/a.wav", while the path on disk keeps its
// letter case.
std::string joinedKey(const std::vector<std::string>& components) {
    std::string key;
    for (const auto& component : components) {
        key += (key.empty() ? "" : "/") + component;
    }
    return UnicodeText::lowercased(key);
}

// Files of equal names (letter case ignored) go into subfolders named after as
// many of their nearest parent folders as it takes to tell them apart.
void separateByParentFolders(std::vector<Pending*>& group) {
    std::vector<std::vector<std::string>> parents;
    // Starts at 1 so that the loop runs even when no source has a parent folder.
    std::size_t maximumDepth = 1;
    for (const auto* item : group) {
        parents.push_back(parentFolders(item->request->sourcePath));
        maximumDepth = std::max(maximumDepth, parents.back().size());
    }
    // Tries the fewest folders first. /x/day1/take/a.wav and /x/day2/take/a.wav are both
    // take/a.wav at depth 1 and come apart at depth 2 as day1/take/a.wav and day2/take/a.wav.
    for (std::size_t depth = 1; depth <= maximumDepth; ++depth) {
        std::vector<std::vector<std::string>> candidates;
        std::set<std::string> keys;
        for (std::size_t i = 0; i < group.size(); ++i) {
            const auto& folders = parents[i];
            // A source with fewer folders than the depth contributes all it has.
            const auto take = std::min(depth, folders.size());
            std::vector<std::string> candidate(folders.end() - static_cast<std::ptrdiff_t>(take), folders.end());
            candidate.push_back(group[i]->fileName);
            keys.insert(joinedKey(candidate));
            candidates.push_back(std::move(candidate));
        }
        // The whole group must be distinct before any path is assigned. If no depth achieves that,
        // the members keep their bare file names and makeDestinationsUnique numbers them.
        if (keys.size() == group.size()) {
            for (std::size_t i = 0; i < group.size(); ++i) {
                group[i]->relativePath = std::move(candidates[i]);
            }
            return;
        }
    }
}

// Puts the number before the last extension: "a.wav" with 2 gives "a (2).wav".
std::string numberedName(const std::string& fileName, int number) {
    const std::filesystem::path name(fileName);
    const auto extension = name.extension().string();
    const auto stem = fileName.substr(0, fileName.size() - extension.size());
    return stem + " (" + std::to_string(number) + ")" + extension;
}

// Two sources must never share a destination, or the later copy would replace
// the earlier one: a path that is still taken gets a number.
void makeDestinationsUnique(std::vector<Pending>& pending) {
    // Filled with all paths before any is changed, so a number cannot take a name that a later
    // item already has. With a.wav, a.wav and "a (2).wav", the second item becomes "a (3).wav".
    std::set<std::string> taken;
    for (const auto& item : pending) {
        taken.insert(joinedKey(item.relativePath));
    }
    std::set<std::string> used;
    for (auto& item : pending) {
        // The first item with a path keeps it; only later ones are numbered.
        if (used.insert(joinedKey(item.relativePath)).second) {
            continue;
        }
        auto candidate = item.relativePath;
        for (int number = 2;; ++number) {
            // Built from the unnumbered name each time, so a second try gives "a (3).wav" and not
            // "a (2) (3).wav".
            candidate.back() = numberedName(item.relativePath.back(), number);
            const auto key = joinedKey(candidate);
            if (!taken.contains(key) && !used.contains(key)) {
                used.insert(key);
                taken.insert(key);
                item.relativePath = candidate;
                break;
            }
        }
    }
}

void assignRelativePaths(std::vector<Pending>& pending) {
    // The groups hold pointers into pending, which must not grow or be reordered while they are in
    // use.
    std::map<std::string, std::vector<Pending*>> groups;
    for (auto& item : pending) {
        item.relativePath = {item.fileName};
        groups[UnicodeText::lowercased(item.fileName)].push_back(&item);
    }
    for (auto& [name, group] : groups) {
        if (group.size() > 1) {
            separateByParentFolders(group);
        }
    }
    // Runs over all items after the folders are set, since it compares the final paths.
    makeDestinationsUnique(pending);
}

std::string destinationNameOf(const QRBPoolFile& poolFile) {
    auto name = PortableFilePath::lastComponent(poolFile.path);
    if (!name.empty()) {
        return name;
    }
    if (poolFile.name) {
        return *poolFile.name;
    }
    return std::filesystem::path(poolFile.path).filename().string();
}

// Works on the text of the path alone, so a symbolic link and its target remain different.
std::filesystem::path absoluteNormal(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::absolute(path, error).lexically_normal();
}

// The hidden partial file of a copy, gone when the copy ends, whatever happened.
struct PartialCopy {
    explicit PartialCopy(const std::filesystem::path& destination)
        : path(PlatformFileIO::temporarySiblingPath(destination)) {}
    // After a successful replace the partial file has already moved away and there is nothing to
    // delete.
    ~PartialCopy() { PlatformFileSystem::deleteFileIfPresent(path); }
    PartialCopy(const PartialCopy&) = delete;
    PartialCopy& operator=(const PartialCopy&) = delete;
    std::filesystem::path path;
};

// Reports cancellation as this plan's own Failure, so callers can tell it from copyFailed by its
// code.
void throwIfCancelled(const ConversionCancellationToken* cancellation) {
    if (cancellation != nullptr && cancellation->isCancelled()) {
        throw failure(Failure::Code::cancelled, "Media copy was cancelled.");
    }
}

}  // namespace

ProcessedMediaPlan::Failure::Failure(Code failureCode, std::string message)
    : VantrelError(std::move(message)), code(failureCode) {}

ProcessedMediaPlan ProcessedMediaPlan::make(const std::vector<Request>& requests,
                                            const std::filesystem::path& destinationFolder) {
    ProcessedMediaPlan plan;
    plan.destinationFolder = destinationFolder;
    plan.state = std::make_shared<MaterializationState>();

    std::vector<Pending> pending;
    std::unordered_map<std::string, std::string> sourceOfIdentity;
    for (const auto& request : requests) {
        auto normalised = PortableFilePath::normalize(request.sourcePath);
        // A repeated identity with the same normalised source is dropped, along with its
        // destination name; with another source it is an error, because a lookup by identity could
        // not tell which file is meant.
        const auto [known, inserted] = sourceOfIdentity.emplace(request.identity, normalised);
        if (!inserted) {
            if (known->second == normalised) {
                continue;
            }
            throw failure(Failure::Code::ambiguousIdentity,
                          "Media identity '" + request.identity + "' refers to more than one source.");
        }
        auto fileName = resolveDestinationName(request.destinationName, request.sourcePath);
        pending.push_back(Pending{&request, std::move(normalised), std::move(fileName), {}});
    }
    assignRelativePaths(pending);

    for (const auto& item : pending) {
        auto destination = destinationFolder;
        for (const auto& component : item.relativePath) {
            destination /= component;
        }
        // The entry keeps the source path as it was requested, while the lookup by source uses the
        // normalised form.
        Entry entry{item.request->identity, item.request->sourcePath, std::move(destination)};
        plan.entries.push_back(entry);
        plan.entriesByIdentity.emplace(entry.identity, entry);
        plan.entriesBySourcePath.emplace(item.normalisedSource, entry);
    }
    return plan;
}

ProcessedMediaPlan ProcessedMediaPlan::planSessionMedia(const QRBSession& session, bool video,
                                                        const std::filesystem::path& destinationFolder,
                                                        bool includeTimelineVideo,
                                                        const std::function<bool(const QRBPoolFile&)>& filter) {
    std::vector<Request> requests;
    for (const auto& poolFile : session.poolFiles) {
        if (poolFile.isVideo() != video || (filter && !filter(poolFile))) {
            continue;
        }
        // A pool file without an id is identified by its normalised path, so two spellings of one
        // path become one entry in make.
        const auto identity = poolFile.id ? *poolFile.id : "path:" + PortableFilePath::normalize(poolFile.path);
        if (identity.empty()) {
            continue;
        }
        requests.push_back({identity, poolFile.path, destinationNameOf(poolFile)});
    }
    if (video && includeTimelineVideo) {
        // Holds all video pool files, including those the filter rejected; otherwise a rejected
        // file could return through a timeline clip.
        std::set<std::string> covered;
        for (const auto& poolFile : session.poolFiles) {
            if (poolFile.isVideo()) {
                covered.insert(PortableFilePath::normalize(poolFile.path));
            }
        }
        for (const auto& clip : session.videoClips) {
            if (!clip.absolutePath || clip.absolutePath->empty()) {
                continue;
            }
            auto normalised = PortableFilePath::normalize(*clip.absolutePath);
            // The insert also makes several clips of one source ask for it once.
            if (covered.insert(normalised).second) {
                requests.push_back({"path:" + normalised, *clip.absolutePath, clip.sourceFile});
            }
        }
    }
    return make(requests, destinationFolder);
}

std::optional<ProcessedMediaPlan::Entry> ProcessedMediaPlan::entryForIdentity(
    const std::optional<std::string>& identity) const {
    if (!identity) {
        return std::nullopt;
    }
    const auto found = entriesByIdentity.find(*identity);
    return found == entriesByIdentity.end() ? std::nullopt : std::optional(found->second);
}

std::optional<ProcessedMediaPlan::Entry> ProcessedMediaPlan::entryForSourcePath(std::string_view path) const {
    const auto found = entriesBySourcePath.find(PortableFilePath::normalize(path));
    return found == entriesBySourcePath.end() ? std::nullopt : std::optional(found->second);
}

bool ProcessedMediaPlan::pathIsInsideFolder(std::string_view path) const {
    const auto file = UnicodeText::lowercased(PortableFilePath::normalize(path));
    auto folder = UnicodeText::lowercased(PortableFilePath::normalize(destinationFolder.string()));
    if (file == folder) {
        return true;
    }
    // The closing slash keeps siblings apart: without it /out/media2/a.wav would count as inside
    // /out/media.
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    return file.starts_with(folder);
}

std::filesystem::path ProcessedMediaPlan::materializeEntry(const Entry& entry,
                                                           const std::optional<std::filesystem::path>& sourceOverride,
                                                           const ConversionCancellationToken* cancellation) const {
    const std::filesystem::path source = sourceOverride ? *sourceOverride : std::filesystem::path(entry.sourcePath);
    const auto& destination = entry.destination;
    throwIfCancelled(cancellation);
    // Source and destination are already one file, so there is nothing to copy; this exit needs no
    // lock and records nothing.
    if (absoluteNormal(source) == absoluteNormal(destination)) {
        return destination;
    }
    // Held until the copy ends, so copies of one plan run one after another, and a second caller
    // for the same identity waits and then finds it done.
    std::lock_guard guard(state->lock);
    // Waiting for the lock can take as long as another copy, so the token is asked again.
    throwIfCancelled(cancellation);
    if (state->copiedIdentities.contains(entry.identity)) {
        return destination;
    }
    if (!PlatformFileSystem::fileExists(source)) {
        throw failure(Failure::Code::sourceUnavailable, "Media source is unavailable: " + source.string());
    }
    const auto copyFailed = [&](const std::string& reason) {
        return failure(Failure::Code::copyFailed,
                       "Could not copy '" + source.string() + "' to '" + destination.string() + "': " + reason);
    };
    // Replacing this destination would destroy a file that another entry still has to be copied
    // from.
    if (const auto owner = entryForSourcePath(destination.string()); owner && owner->identity != entry.identity) {
        throw copyFailed("the destination is the source of media '" + owner->identity + "'");
    }
    // Declared outside the try block, so the partial file is removed after success, failure and
    // cancellation alike.
    const PartialCopy partial(destination);
    try {
        PlatformFileSystem::createDirectories(destination.parent_path());
        PlatformFileSystem::copyFile(source, partial.path);
        // The last chance to cancel: past this point the destination is replaced.
        throwIfCancelled(cancellation);
        PlatformAtomicReplace::replaceItem(partial.path, destination);
    } catch (const Failure&) {
        // Failure is itself a VantrelError, so without this handler a cancellation would be
        // reported as copyFailed by the next one.
        throw;
    } catch (const VantrelError& error) {
        throw copyFailed(error.what());
    }
    state->copiedIdentities.insert(entry.identity);
    return destination;
}

ProcessedMediaPlan::Summary ProcessedMediaPlan::summary() const {
    // Counts planned entries, whether or not they have been copied; repeated requests that make
    // dropped are not included.
    return Summary{destinationFolder, static_cast<std::int64_t>(entries.size())};
}
