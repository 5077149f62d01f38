/*
 * Matches media files missing from a session against the files found under a set of search
 * folders. The folders are first walked to collect distinct media paths, which a small pool of
 * threads then probes for kind, identity and length. Each missing item is compared with that one
 * shared list, filtered by the options and ranked by score. The cancellation token is polled
 * during the walk, between probes and between items. The text conversions for the match key and
 * the path ordering at the end also serve callers outside this matching run.
 */
#include "VantrelRelink/RelinkCandidateMatcher.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Model/QRBMediaKind.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaContentKindProbe.h"
#include "VantrelMediaCore/PTXSourceAudioProbe.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>
#include <thread>

// Ranges from 0 to 100. A name match with the right extension and an unknown length gives 20 + 10
// + 0 = 30, since an absent durationMatch earns no more than a failed one.
int RelinkCandidate::score() const {
    int score = fileIDMatches && nameMatches ? 70 : fileIDMatches ? 50 : nameMatches ? 20 : 0;
    score += extensionMatches ? 10 : 0;
    score += durationMatch.value_or(false) ? 10 : 0;
    return score;
}

namespace RelinkCandidateMatcher {
namespace {

namespace fs = std::filesystem;

// What probing learned about one file on disk. fileID and lengthSamples are filled in for audio
// only, and may be absent even there.
struct DiskFile {
    fs::path filePath;
    std::string fileName;
    std::optional<std::string> fileID;
    std::string fileExtension;
    RelinkMissingMedia::Kind kind = RelinkMissingMedia::Kind::audio;
    std::optional<std::int64_t> lengthSamples;
};

// Collects results from the probing threads. The lock makes concurrent appends possible, and the
// order of entries depends on thread timing.
class LockedEntries {
public:
    void append(DiskFile file) {
        std::lock_guard guard(lock_);
        entries_.push_back(std::move(file));
    }
    // Moves the list out, so it is meant to be called once, after the last append.
    std::vector<DiskFile> take() {
        std::lock_guard guard(lock_);
        return std::move(entries_);
    }

private:
    std::mutex lock_;
    std::vector<DiskFile> entries_;
};

// A null token means the caller does not want cancellation, so nothing is checked.
void throwIfCancelled(const ConversionCancellationToken* token) {
    if (token != nullptr) {
        token->throwIfCancelled();
    }
}

// Keeps the dot, so "Take.WAV" gives ".wav", the same form as RelinkMissingMedia::fileExtension. A
// name without an extension gives an empty string.
std::string lowercasedExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast to unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Media files under the folders, once each, in natural order. A link is kept
// only when what it leads to lies inside one of the search folders; it is then
// the file it leads to that is listed, so a file reached twice is listed once.
// Paths are compared as the file system compares them (case-sensitively here).
std::vector<fs::path> scan(const std::vector<fs::path>& searchFolders, const ConversionCancellationToken* token) {
    std::vector<fs::path> roots;
    for (const fs::path& folder : searchFolders) {
        std::error_code error;
        // Resolving the roots lets link targets, which are resolved too, be compared with them. A
        // folder that cannot be resolved is dropped.
        const fs::path root = fs::canonical(folder, error);
        if (!error) {
            roots.push_back(root);
        }
    }
    const auto insideARoot = [&roots](const fs::path& path) {
        return std::any_of(roots.begin(), roots.end(),
                           [&path](const fs::path& root) { return PlatformFileSystem::liesInside(path, root); });
    };

    // Shared by all roots, so overlapping search folders do not list a file twice. Directory links
    // are not followed by the iterator, so ordinary entries already carry resolved paths and
    // compare equal to a link's resolved target.
    std::set<fs::path> seen;
    std::vector<fs::path> kept;
    std::size_t visited = 0;
    for (const fs::path& root : roots) {
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // The count runs on across roots, so the token is looked at on entries 256, 512 and so
            // on, which keeps the check cheap.
            if (++visited % 256 == 0) {
                throwIfCancelled(token);
            }
            const fs::directory_entry& entry = *it;
            if (isHidden(entry.path())) {
                if (entry.is_directory(error)) {
                    // Without this the walk would still descend into the hidden folder, whose
                    // contents may have visible names. The search roots themselves are not tested,
                    // so a root with a dot name is searched.
                    it.disable_recursion_pending();
                }
                error.clear();
                continue;
            }
            std::error_code statError;
            fs::path file = entry.path();
            const bool link = entry.is_symlink(statError);
            if (link) {
                const fs::path target = fs::canonical(file, statError);
                // A broken link fails to resolve and is skipped here as well.
                if (statError || !insideARoot(target)) {
                    continue;
                }
                file = target;
            }
            // The name first, and the kind the listing gave for an entry that is no
            // link: a folder of a large session holds many thousands of entries,
            // and a lookup of each by its path costs more than the listing did.
            if (!QRBMediaClassifier::hasMediaExtension(file.string()) ||
                !(link ? fs::is_regular_file(file, statError) : entry.is_regular_file(statError))) {
                continue;
            }
            if (seen.insert(file.lexically_normal()).second) {
                kept.push_back(file.lexically_normal());
            }
        }
    }
    std::sort(kept.begin(), kept.end(),
              [](const fs::path& a, const fs::path& b) { return naturalLess(a.string(), b.string()); });
    return kept;
}

// Returns nothing when the probe cannot tell the kind, so a media extension alone does not make a
// file a candidate.
std::optional<DiskFile> probeDiskFile(const fs::path& path) {
    const QRBMediaKind kind = MediaContentKindProbe::probe(path);
    if (kind == QRBMediaKind::unknown) {
        return std::nullopt;
    }
    DiskFile file{.filePath = path,
                  .fileName = path.filename().string(),
                  .fileExtension = lowercasedExtension(path),
                  .kind = kind == QRBMediaKind::video ? RelinkMissingMedia::Kind::video : RelinkMissingMedia::Kind::audio};
    if (file.kind == RelinkMissingMedia::Kind::audio) {
        file.fileID = PTXSourceAudioProbe::readMediaKey(path);
        try {
            file.lengthSamples = AudioFileProbe::probe(path).frameCount;
        } catch (const AudioFileProbe::ProbeError&) {
            // No length: the file can still match by name or identity.
        }
    }
    return file;
}

// Probes the paths on several threads, with the calling thread as one of them. The result is
// unordered; candidatesFor sorts what it picks from it.
std::vector<DiskFile> probeAll(const std::vector<fs::path>& paths, const ConversionCancellationToken* token) {
    LockedEntries entries;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancelled{false};
    const auto work = [&] {
        // The atomic increment hands each index to exactly one worker, so no path is probed twice.
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            // Workers return on cancellation instead of throwing, because an exception leaving a
            // thread's function ends the program. The flag makes the others stop at their next
            // path.
            if (cancelled || (token != nullptr && token->isCancelled())) {
                cancelled = true;
                return;
            }
            if (auto file = probeDiskFile(paths[i])) {
                entries.append(std::move(*file));
            }
        }
    };
    // hardware_concurrency may report 0, which is raised to 1. With 3 paths and 16 cores this
    // gives min(3, 8) = 3 workers: two new threads and the caller.
    const std::size_t workers =
        std::min<std::size_t>(paths.size(), std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    // Destroying the jthreads joins them. This has to come before take(), as the workers still
    // write to entries until then.
    threads.clear();
    // Cancellation is raised here, on the calling thread, before a partly filled list could be
    // returned.
    throwIfCancelled(token);
    return entries.take();
}

// An item without a fileID is judged by name under every key, since there is no identity to
// compare.
bool keyPasses(const RelinkMissingMedia& item, const RelinkCandidate& candidate, RelinkMatchOptions::Key key) {
    switch (key) {
    case RelinkMatchOptions::Key::name: return candidate.nameMatches;
    case RelinkMatchOptions::Key::fileID: return item.fileID ? candidate.fileIDMatches : candidate.nameMatches;
    case RelinkMatchOptions::Key::nameAndID:
        return item.fileID ? candidate.nameMatches && candidate.fileIDMatches : candidate.nameMatches;
    }
    return false;
}

// Rates every file of the item's kind and returns those that pass the key, format and duration
// tests, best first.
std::vector<RelinkCandidate> candidatesFor(const RelinkMissingMedia& item, const std::vector<DiskFile>& files,
                                           const RelinkMatchOptions& options) {
    std::vector<RelinkCandidate> candidates;
    for (const DiskFile& file : files) {
        if (file.kind != item.kind) {
            continue;
        }
        // Names are compared exactly, extensions in lower case: "Kick.WAV" against "Kick.wav"
        // fails on name but passes on extension. An item with an empty extension accepts any.
        RelinkCandidate candidate{
            .filePath = file.filePath,
            .fileIDMatches = item.fileID && file.fileID && *item.fileID == *file.fileID,
            .nameMatches = file.fileName == item.fileName,
            .extensionMatches = item.fileExtension.empty() || file.fileExtension == item.fileExtension,
        };
        if (item.lengthSamples) {
            // A file whose length could not be read counts as a mismatch, not as unknown, when the
            // item has a length.
            candidate.durationMatch = file.lengthSamples && *file.lengthSamples == *item.lengthSamples;
        }
        const bool formatOK = candidate.extensionMatches || !options.matchFormat;
        // The lengthSamples test must stay first: durationMatch is set only when the item has a
        // length, and dereferencing it empty is undefined.
        const bool durationOK = !item.lengthSamples || !options.matchDuration || *candidate.durationMatch;
        if (keyPasses(item, candidate, options.key) && formatOK && durationOK) {
            candidates.push_back(std::move(candidate));
        }
    }
    // Equal scores fall back to the path, which is unique in the list, so the result does not vary
    // with the order in which threads finished.
    std::sort(candidates.begin(), candidates.end(), [](const RelinkCandidate& a, const RelinkCandidate& b) {
        if (a.score() != b.score()) return a.score() > b.score();
        return a.filePath.string() < b.filePath.string();
    });
    return candidates;
}

}  // namespace

std::optional<RelinkMatchOptions::Key> keyFromRawText(std::string_view text) {
    if (text == "name") return RelinkMatchOptions::Key::name;
    if (text == "fileID") return RelinkMatchOptions::Key::fileID;
    if (text == "nameAndID") return RelinkMatchOptions::Key::nameAndID;
    return std::nullopt;
}

// The strings must stay in step with keyFromRawText so that a key survives the round trip.
std::string_view rawText(RelinkMatchOptions::Key key) {
    switch (key) {
    case RelinkMatchOptions::Key::name: return "name";
    case RelinkMatchOptions::Key::fileID: return "fileID";
    case RelinkMatchOptions::Key::nameAndID: return "nameAndID";
    }
    return "nameAndID";
}

// Walks both strings together, comparing digit runs as numbers and other characters without case.
// "Take 2" sorts before "Take 10" because the run "2" is shorter than "10".
bool naturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string_view da = a.substr(i, ei - i);
            std::string_view db = b.substr(j, ej - j);
            // Leading zeros carry no value. For a run of zeros only, find_first_not_of returns
            // npos, and the min turns that into removing the whole run.
            da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
            db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare digit by digit. Nothing is converted to an integer, so long runs cannot
            // overflow.
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            i = ei;
            j = ej;
            continue;
        }
        const int la = std::tolower(ca);
        const int lb = std::tolower(cb);
        if (la != lb) return la < lb;
        ++i;
        ++j;
    }
    // At least one string is used up here, so the one with nothing left comes first. The
    // remainders are compared, not the full sizes, because skipped zeros can make those differ:
    // "Take 02" and "Take 2" both have 0 left and go on to the plain comparison.
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;  // equal but for case or leading zeros: any fixed order
}

std::map<std::int64_t, std::vector<RelinkCandidate>> matchRelinkCandidates(
    const std::vector<RelinkMissingMedia>& missing, const std::vector<fs::path>& searchFolders,
    const RelinkMatchOptions& options, const ConversionCancellationToken* cancellation) {
    std::map<std::int64_t, std::vector<RelinkCandidate>> result;
    // Returns before any folder is read when there is nothing to match or nowhere to look.
    if (missing.empty() || searchFolders.empty()) {
        return result;
    }
    // The disk is walked and probed once for all items, so further missing items cost only
    // comparisons in memory.
    const std::vector<DiskFile> files = probeAll(scan(searchFolders, cancellation), cancellation);
    for (const RelinkMissingMedia& item : missing) {
        throwIfCancelled(cancellation);
        auto candidates = candidatesFor(item, files, options);
        if (!candidates.empty()) {
            // If two items share an identifier, the later one that has candidates replaces the
            // earlier result.
            result.insert_or_assign(item.identifier, std::move(candidates));
        }
    }
    return result;
}

}  // namespace RelinkCandidateMatcher
