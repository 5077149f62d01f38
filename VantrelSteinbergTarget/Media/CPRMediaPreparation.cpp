#include "VantrelSteinbergTarget/Media/CPRMediaPreparation.h"

#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Media/CPRMediaNameTable.h"

#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Rules/QRBChannelCopyMerge.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaProcessing/AudioTranscode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace QrbCprMediaPrep {
namespace {

namespace fs = std::filesystem;
using FileResult = std::pair<std::string, fs::path>;  // the file name a clip names, and the file

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string standardised(const fs::path& path) { return standardisedPath(path.native()); }

// The recorded path without the extension of its last component, given the
// component and its stem (as PortableFilePath::lastComponentAndStem gives them), as the
// part of the path's own text it is.
std::string_view withoutExtensionOf(const std::string& path, const PortableFilePath::NameParts& parts) {
    if (parts.name.size() == parts.stem.size() || !endsWith(path, parts.name))
        return path;
    return std::string_view(path).substr(0, path.size() - (parts.name.size() - parts.stem.size()));
}

// The same, as the part of the path's own text it is (the recorded path is cut short).
std::string_view withoutExtensionView(const std::string& path) {
    std::string madeName;
    std::string madeStem;
    const PortableFilePath::NameParts parts = PortableFilePath::lastComponentAndStem(path, madeName, madeStem);
    return withoutExtensionOf(path, parts);
}

// Whether `part` is a piece of the text of `text` (not of a copy made from it).
bool liesWithin(std::string_view part, const std::string& text) {
    const std::less_equal<const char*> notAfter;
    return notAfter(text.data(), part.data()) && notAfter(part.data() + part.size(), text.data() + text.size());
}

bool endsWithWav(std::string_view name) {
    constexpr std::string_view kWav = ".wav";
    return name.size() >= kWav.size() &&
           std::equal(kWav.begin(), kWav.end(), name.end() - static_cast<std::ptrdiff_t>(kWav.size()),
                      [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

// Asked once a job for a file that is there (the projection looked at it already),
// and once between two writes of the preparation for one that is not.
bool isFile(const std::string& path) {
    return MediaHeaderMemo::isRegularFile(path);
}

std::string messageOf(const std::exception& error) { return error.what(); }

std::string joined(const std::vector<std::int64_t>& values, std::string_view separator, std::int64_t add = 0) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += separator;
        text += std::to_string(values[i] + add);
    }
    return text;
}

bool readsInOrder(const std::vector<std::int64_t>& values, std::int64_t count) {
    if (static_cast<std::int64_t>(values.size()) != count)
        return false;
    for (std::int64_t i = 0; i < count; ++i)
        if (values[static_cast<std::size_t>(i)] != i)
            return false;
    return true;
}

enum class OutputKind { channelSplit, merge, transcode };

struct ChannelPick {
    fs::path file;
    std::int64_t channel = 0;
};

// Ends a run that is to find no media file at its first find, before anything is changed
// or written: every change of the session and every write follows a find. Not an error,
// and no std::exception, so that no step's own catch takes it.
struct MediaFound {};

// Ends a run that is to make no file at the first step that makes one (its folder first),
// before anything is written: the session is as it was then, since what the run gives
// the pool and the overrides goes in once it is over, and every change of a clip follows
// such a step. As MediaFound, no std::exception.
struct MediaMade {};

// Where a run ends early: never, at its first find, or at its first file made.
enum class EndAt { never, find, make };

bool isWavFamily(std::string_view extension) {
    return extension == "wav" || extension == "w64" || extension == "rf64";
}

// A clip's source with the pool id it names (none: null), texts of the session's clips.
struct CollectedClip {
    const std::string* source = nullptr;
    const std::string* poolID = nullptr;
};

// What the whole-file pass finds of a source before it changes anything: where the
// file is, and for a file outside the converted-media folder its extension, why a WAV
// of it cannot be linked and its header, each where the pass asks for it.
struct SourceLook {
    bool looked = false;      // false: the pass looks for itself
    bool atRecorded = false;  // the file is at the recorded path
    std::optional<std::string> located{};  // the file, found elsewhere
    std::string extension{};
    std::optional<std::string> unlinkable{};
    std::optional<WAVMerger::WAVInfo> header{};
};

// What the pool loop finds of a pool file before the tables it finds by change: whether
// the file is at the recorded path, an absolute one, which no table changes.
struct PoolLook {
    bool looked = false;      // false: the loop looks for itself
    bool atRecorded = false;  // the recorded path is absolute and a file is there
};

// Looks at a large session's items (its pool files, its sources) made ahead of the pass
// that takes them, on threads of their own. The items are cut into chunks of
// `chunkItems`; a chunk holds the looks of the items in it that the pass takes (those
// `wanted`), in their order. The threads take the chunks in order, never more than
// `lookahead` beyond the one the pass is in, and the pass takes each look in its turn, a
// chunk no thread has begun looked at by the pass itself. A look asks only what the
// pass does not change until it stops the threads (and then looks for itself).
template <typename Look>
class LooksAhead {
public:
    using Wanted = std::function<bool(std::size_t item)>;
    using Make = std::function<void(std::size_t item, Look& look)>;

    LooksAhead(std::size_t items, Wanted wanted, Make make, std::size_t threads, std::size_t chunkItems,
               std::size_t lookahead)
        : wanted(std::move(wanted)), make(std::move(make)), items(items),
          chunkItems(std::max<std::size_t>(chunkItems, 1)), lookahead(std::max<std::size_t>(lookahead, 1)),
          chunks((items + this->chunkItems - 1) / this->chunkItems) {
        try {
            for (std::size_t i = 0; i < threads; ++i)
                workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for (none: the pass looks for itself).
        }
    }
    ~LooksAhead() { stop(); }
    LooksAhead(const LooksAhead&) = delete;
    LooksAhead& operator=(const LooksAhead&) = delete;

    // The look of the item, the items wanted taken in their order; null where the pass
    // is to look for itself.
    const Look* take(std::size_t item) {
        if (stopped.load(std::memory_order_relaxed) || workers.empty())
            return nullptr;
        const std::size_t at = item / chunkItems;
        if (at != current)
            passTo(at);
        Chunk& chunk = chunks[at];
        {
            std::unique_lock lock(mutex);
            if (chunk.state == Chunk::open) {
                // No thread has begun it: looked at here, and the chunks passed over are
                // not looked at at all.
                chunk.state = Chunk::taken;
                nextChunk = std::max(nextChunk, at + 1);
                lock.unlock();
                std::vector<Look> made = lookAt(at);
                lock.lock();
                chunk.looks = std::move(made);
                chunk.state = Chunk::ready;
            }
            changed.wait(lock, [&] { return chunk.state == Chunk::ready; });
        }
        const std::size_t index = position++;
        if (index >= chunk.looks.size() || !chunk.looks[index].looked)
            return nullptr;
        return &chunk.looks[index];
    }

    // Ends the threads (the looks they are making are let go): from now on the pass
    // looks for itself. The looks taken stay until this goes.
    void stop() {
        stopped.store(true, std::memory_order_relaxed);
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers)
            if (worker.joinable())
                worker.join();
    }

private:
    struct Chunk {
        enum State { open, taken, ready };
        State state = open;
        std::vector<Look> looks;
    };

    // The looks of a chunk's items; one that fails (its file's header unreadable in a
    // way the pass would meet too, or memory) is left to the pass.
    std::vector<Look> lookAt(std::size_t at) {
        std::vector<Look> looks;
        const std::size_t end = std::min(items, (at + 1) * chunkItems);
        try {
            for (std::size_t item = at * chunkItems; item < end; ++item) {
                if (!wanted(item))
                    continue;
                Look& made = looks.emplace_back();
                if (stopped.load(std::memory_order_relaxed))
                    continue;
                try {
                    make(item, made);
                } catch (...) {
                    made = Look{};
                }
            }
        } catch (...) {
            // The looks not made are the pass's.
        }
        return looks;
    }

    // The pass is in the chunk `at` from now on: the looks of the chunks before it go.
    void passTo(std::size_t at) {
        std::vector<std::vector<Look>> passed;
        {
            const std::lock_guard lock(mutex);
            for (std::size_t index = current; index < at; ++index)
                if (chunks[index].state == Chunk::ready)
                    passed.push_back(std::move(chunks[index].looks));
            current = at;
            position = 0;
        }
        changed.notify_all();
    }

    void work() {
        for (;;) {
            std::size_t at = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stopping || nextChunk >= chunks.size() || nextChunk < current + lookahead;
                });
                if (stopping || nextChunk >= chunks.size())
                    return;
                at = nextChunk++;
                chunks[at].state = Chunk::taken;
            }
            std::vector<Look> made = lookAt(at);
            {
                const std::lock_guard lock(mutex);
                chunks[at].looks = std::move(made);
                chunks[at].state = Chunk::ready;
            }
            changed.notify_all();
        }
    }

    const Wanted wanted;
    const Make make;
    const std::size_t items;
    const std::size_t chunkItems;
    const std::size_t lookahead;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Chunk> chunks;   // states and looks under the lock
    std::size_t nextChunk = 0;   // the next chunk a thread may take (under the lock)
    std::size_t current = 0;     // the chunk the pass is in (written by the pass under the lock)
    std::size_t position = 0;    // the pass's next look in it (the pass's own)
    bool stopping = false;       // under the lock
    std::atomic<bool> stopped = false;
    std::vector<std::thread> workers;
};

// Runs task(0) ... task(count - 1), all but the first on threads of their own, and
// returns when each has run; a task whose thread does not start runs here.
template <typename Task>
void runOnThreads(std::size_t count, const Task& task) {
    std::vector<std::thread> threads;
    try {
        threads.reserve(count);
    } catch (const std::bad_alloc&) {
        // Each task runs here.
    }
    for (std::size_t i = 1; i < count; ++i) {
        try {
            if (threads.capacity() > threads.size()) {
                threads.emplace_back([&task, i] { task(i); });
                continue;
            }
        } catch (...) {
            // Run here.
        }
        task(i);
    }
    if (count > 0)
        task(0);
    for (std::thread& thread : threads)
        thread.join();
}

// Sorts the clips by their sources' texts: in parts of which `threads` are sorted on
// threads beside the calling one, merged two by two. The clips of one source end
// together; among them the order is not kept (nothing that follows depends on it).
void sortBySource(std::span<CollectedClip> clips, std::size_t threads) {
    const auto bySource = [](const CollectedClip& a, const CollectedClip& b) { return *a.source < *b.source; };
    const std::size_t parts = std::min<std::size_t>(threads + 1, std::max<std::size_t>(clips.size(), 1));
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t part = 0; part <= parts; ++part)
        bounds[part] = clips.size() * part / parts;
    const auto at = [&](std::size_t part) { return clips.begin() + static_cast<std::ptrdiff_t>(bounds[part]); };
    runOnThreads(parts, [&](std::size_t part) { std::sort(at(part), at(part + 1), bySource); });
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t merges = (parts - width + 2 * width - 1) / (2 * width);
        runOnThreads(merges, [&](std::size_t merge) {
            const std::size_t first = merge * 2 * width;
            std::inplace_merge(at(first), at(first + width), at(std::min(first + 2 * width, parts)), bySource);
        });
    }
}

// Chunks of at most 512 items, some for each thread in a smaller session, and at most 12
// of them ahead of the pass.
std::size_t chunkItemsFor(std::size_t items, std::size_t threads) {
    return std::clamp<std::size_t>(items / (8 * threads), 16, 512);
}
constexpr std::size_t kChunksAhead = 12;

// The threads the items of a session (its pool files, its clips' sources) are looked at
// ahead on.
std::size_t sourcesAheadThreads(std::size_t items, const Request& request) {
    if (items < request.sourcesAheadThreshold)
        return 0;
    constexpr std::size_t kMostThreads = 3;
    if (request.sourcesAheadThreads > 0)
        return std::min(request.sourcesAheadThreads, kMostThreads);
    const std::size_t machine = std::thread::hardware_concurrency();
    return std::min<std::size_t>(kMostThreads, machine > 1 ? machine - 1 : 0);
}

class MediaPrepState {
public:
    MediaPrepState(QRBSession& session, const Request& request, EndAt endAt)
        : session(session), request(request), endAtFind(endAt == EndAt::find), endAtMake(endAt == EndAt::make) {}

    QRBSession& session;
    const Request& request;
    const bool endAtFind;
    const bool endAtMake;
    // Only looked up by name (each search asks them for three keys), never walked.
    // A located file is found by its name and by its stem, both leading to one text of
    // its path: the pool's own text of the path where the file was found at the path a
    // pool file records (every file that is there, at 100,000 files a copy of the path
    // for each name was some 25 MB), else one kept in `locatedTexts`. A pool file's names
    // lead to its recorded path, the pool's own text, which the run leaves as it is
    // until it is over (the paths it gives the pool go in then). Their keys are views:
    // into the text they lead to, the pool file's name or a name the session's
    // overrides hold where they are pieces of it, else into a text kept in `keyTexts`
    // (owned keys and a copy of every recorded path, at 100,000 files some 40 MB, were
    // held beside the session with the overrides the run gives it). A text once led to
    // or viewed stays in place and unchanged until the tables go.
    CPRMediaNameTable locatedURLs;
    CPRMediaNameTable poolPathsByName;
    std::deque<std::string> locatedTexts;
    std::deque<std::string> keyTexts;
    const std::string* keptText(std::string path) { return &locatedTexts.emplace_back(std::move(path)); }
    // `part` as a key: a view into `text` where it is a piece of it, else a kept copy.
    std::string_view keyOf(std::string_view part, const std::string& text) {
        if (part.empty())
            return {};
        if (liesWithin(part, text))
            return part;
        return keyTexts.emplace_back(part);
    }
    std::string_view keptKey(std::string key) { return keyTexts.emplace_back(std::move(key)); }
    // The paths given to pool files (by index; empty: as recorded), put in place when
    // the run is over.
    std::vector<std::string> givenPoolPaths;
    const std::string& poolPathOf(std::size_t index) const {
        if (index < givenPoolPaths.size() && !givenPoolPaths[index].empty())
            return givenPoolPaths[index];
        return session.poolFiles[index].path;
    }
    void givePoolPath(std::size_t index, std::string path) {
        if (path == poolPathOf(index))
            return;
        givenPoolPaths.resize(session.poolFiles.size());
        givenPoolPaths[index] = std::move(path);
    }
    // The session's path overrides, written in the order the run gives them once its
    // tables have gone: beside the tables, the overrides of every found file (two
    // copies of its path, at 100,000 files some 40 MB) set the run's high mark. A found
    // pool file's are its path under its file name (replaced) and under its stem (where
    // no other took it); any other maps a name to a file (replaced).
    struct OverrideWrite {
        const std::string* foundOrName = nullptr;
        const std::string* file = nullptr;  // null: a found pool file's, at `foundOrName`
    };
    std::vector<OverrideWrite> overrideWrites;
    // Only looked up by the standardised path, never walked.
    std::unordered_map<std::string, WAVMerger::WAVInfo> wavInfoCache;
    std::map<std::string, FileResult> preparedResults;
    std::map<std::string, FileResult> channelSplitResults;
    std::map<std::string, std::string> outputOwners;
    std::set<std::string> reportedPicks;
    std::set<std::string> channelSplitOutputs, mergedOutputs, transcodedOutputs;
    // Each clip's source with the pool id it names, texts of the session's clips, which
    // stay in place until the whole-file pass is over. Sorted by source, the clips of one
    // source lie together, and with them the ids a converted source's pool entries are
    // found by: a table of copies of every source and id, at 100,000 clips some 30 MB, was
    // made for the few sources that are converted.
    std::vector<CollectedClip> collectedClips;
    std::map<std::string, fs::path> adoptedNames;        // recorded name -> the output it maps to
    std::map<std::string, std::string> adoptedSources;   // recorded source -> output file name
    Outcome outcome;

    fs::path convertedFolder() const { return convertedFilesFolder(request.mediaFolder); }

    // Within a job, a path found to be a file is answered by the job's memo from then on,
    // without a look on disk; a path not found is asked again, and looked up again once
    // this run has written a file (every write below is made inside a
    // MediaHeaderMemo::FileWrite). No set of found paths is kept here beside the memo: a
    // copy of every path found (at 100,000 files some 13 MB) would be built among the
    // tables below and pin their pages once they go, through the projection after.
    bool isFileOnDisk(const std::string& path) const { return isFile(path); }

    // --- Locating -------------------------------------------------------------------

    // A candidate path as a file on disk: absolute as it stands; relative against the
    // document's folder, then the audio folder; never against the working directory.
    std::optional<std::string> existing(const std::string& candidate) const {
        if (candidate.empty())
            return std::nullopt;
        if (PortableFilePath::isAbsolute(candidate))
            return isFileOnDisk(candidate) ? std::optional<std::string>(candidate) : std::nullopt;
        std::string made;
        const std::string_view relative = PortableFilePath::normalize(candidate, made);
        for (const std::optional<fs::path>* folder : {&request.documentFolder, &request.audioFolder}) {
            if (!*folder)
                continue;
            std::string path = appendedPath(**folder, relative);
            if (isFileOnDisk(path))
                return path;
        }
        return std::nullopt;
    }

    // The paths are asked about as text, and a candidate met before in the same
    // search is not asked about again: nothing is written during a search, so it
    // would give the same answer (a session's names, pool and audio paths often
    // all lead to the recorded path itself).
    std::optional<std::string> locate(const std::string& recorded) const {
        if (recorded.empty())
            return std::nullopt;
        const bool absolute = PortableFilePath::isAbsolute(recorded);
        if (absolute && isFileOnDisk(recorded))
            return recorded;
        // At most one candidate from each of three tables for each of three keys,
        // two in the audio folder and the recorded path.
        std::array<const std::string*, 12> candidates{};
        std::size_t count = 0;
        std::string madeName;
        std::string madeStem;
        const PortableFilePath::NameParts parts = PortableFilePath::lastComponentAndStem(recorded, madeName, madeStem);
        // Views of the recorded text (or of the name made for it): no key is copied but
        // for the table of absolute paths, which is looked in only when it holds any.
        const std::string_view fileName = parts.name;
        const std::string_view stem = withoutExtensionOf(recorded, parts);
        // A key equal to an earlier one would find the same candidates again: a bare
        // name without an extension is its own file name and stem.
        std::array<std::string_view, 3> keys{fileName, stem, recorded};
        std::size_t keyCount = 0;
        for (const std::string_view key : {fileName, stem, std::string_view(recorded)})
            if (std::none_of(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keyCount),
                             [&](std::string_view earlier) { return earlier == key; }))
                keys[keyCount++] = key;
        const bool absolutes = !session.audioAbsPaths.empty();
        for (std::size_t k = 0; k < keyCount; ++k) {
            const std::string_view key = keys[k];
            if (const std::string* found = locatedURLs.find(key))
                candidates[count++] = found;
            if (const std::string* found = poolPathsByName.find(key))
                candidates[count++] = found;
            if (!absolutes)
                continue;
            if (const auto found = session.audioAbsPaths.find(std::string(key)); found != session.audioAbsPaths.end())
                candidates[count++] = &found->second;
        }
        std::string inAudioFolder;
        std::string wavInAudioFolder;
        if (request.audioFolder) {
            inAudioFolder = appendedPath(*request.audioFolder, fileName);
            candidates[count++] = &inAudioFolder;
            if (!endsWithWav(fileName)) {
                // The name appended with ".wav" is the folder's path of the name, and ".wav".
                wavInAudioFolder.reserve(inAudioFolder.size() + 4);
                wavInAudioFolder = inAudioFolder;
                wavInAudioFolder += ".wav";
                candidates[count++] = &wavInAudioFolder;
            }
        }
        candidates[count++] = &recorded;
        const auto askedBefore = [&](std::size_t at) {
            const std::string& candidate = *candidates[at];
            if (absolute && candidate == recorded)
                return true;
            return std::any_of(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(at),
                               [&](const std::string* earlier) { return *earlier == candidate; });
        };
        for (std::size_t at = 0; at < count; ++at) {
            if (askedBefore(at))
                continue;
            if (auto file = existing(*candidates[at]))
                return file;
        }
        return std::nullopt;
    }

    // The file a recorded path leads to, the find counted in the outcome: every step
    // that changes the session locates its files through here.
    std::optional<std::string> resolveMediaPath(const std::string& recorded) {
        std::optional<std::string> found = locate(recorded);
        noteLocated(found.has_value());
        return found;
    }

    // A find or not, as resolveMediaPath counts it.
    void noteLocated(bool found) {
        if (found && endAtFind)
            throw MediaFound{};
        outcome.locatedMedia = outcome.locatedMedia || found;
    }

    std::optional<fs::path> resolveMediaURL(const std::string& recorded) {
        std::optional<std::string> found = resolveMediaPath(recorded);
        if (!found)
            return std::nullopt;
        return fs::path(std::move(*found));
    }

    // The header of a file by its path's text; a path object is made only for a file
    // not read before.
    std::optional<WAVMerger::WAVInfo> cachedWAVInfoAt(std::string_view file) {
        return cachedWAVInfoAt(file, standardisedPath(file));
    }

    // The same for a caller that has the standardised path (`key`) at hand.
    std::optional<WAVMerger::WAVInfo> cachedWAVInfoAt(std::string_view file, std::string key) {
        if (const auto hit = wavInfoCache.find(key); hit != wavInfoCache.end())
            return hit->second;
        try {
            const WAVMerger::WAVInfo info = WAVMerger::readWAVInfo(std::string(file));
            wavInfoCache.emplace(std::move(key), info);
            return info;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::optional<WAVMerger::WAVInfo> cachedWAVInfo(const fs::path& file) { return cachedWAVInfoAt(file.native()); }

    // The header as cachedWAVInfoAt gives it, not kept for a later ask.
    std::optional<WAVMerger::WAVInfo> wavInfoOnce(std::string_view file, const std::string& key) const {
        if (const auto hit = wavInfoCache.find(key); hit != wavInfoCache.end())
            return hit->second;
        try {
            return WAVMerger::readWAVInfo(std::string(file));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // --- Outputs --------------------------------------------------------------------

    void registerOutput(OutputKind kind, const fs::path& output) {
        const std::string key = standardised(output);
        switch (kind) {
        case OutputKind::channelSplit:
            if (channelSplitOutputs.insert(key).second)
                ++outcome.channelSplitCount;
            break;
        case OutputKind::merge:
            if (mergedOutputs.insert(key).second)
                ++outcome.mergedCount;
            break;
        case OutputKind::transcode:
            if (transcodedOutputs.insert(key).second)
                ++outcome.transcodedCount;
            break;
        }
    }

    // The output exists only when this run wrote it (names are never given to a file
    // this run did not make); in plan mode it is taken as written.
    bool madeByThisRun(const fs::path& output) const {
        return std::find(outcome.createdFiles.begin(), outcome.createdFiles.end(), fs::path(standardised(output))) !=
               outcome.createdFiles.end();
    }

    void recordCreated(const fs::path& output) { outcome.createdFiles.emplace_back(standardised(output)); }

    // The sub-folder of the converted-media folder; created in materialize mode. False
    // when it cannot be created and does not exist.
    bool prepareFolder(const fs::path& folder) const {
        // Every file made goes into a folder asked for here first.
        if (endAtMake)
            throw MediaMade{};
        if (!request.writeFiles)
            return true;
        std::error_code error;
        {
            const MediaHeaderMemo::FileWrite writing;
            fs::create_directories(folder, error);
        }
        return fs::is_directory(folder, error);
    }

    void mapOverride(const std::string& name, const fs::path& file) {
        overrideWrites.push_back({.foundOrName = keptText(name), .file = keptText(file.string())});
    }

    void writeOverrides() {
        if (const std::size_t threads = sourcesAheadThreads(overrideWrites.size(), request); threads > 0)
            return writeOverridesOnThreads(threads);
        for (const OverrideWrite& write : overrideWrites) {
            if (write.file) {
                session.pathOverrides[*write.foundOrName] = *write.file;
                continue;
            }
            const std::string& found = *write.foundOrName;
            const std::string last(fileNameOf(found));
            session.pathOverrides[last] = found;
            session.pathOverrides.emplace(PortableFilePath::fileStem(last), found);
        }
    }

    // The same overrides, their entries made on threads: each makes those of a range of
    // names, taking the writes in their order (a name replaced takes the last text given
    // it, a stem the first unless the session's overrides hold it already), and the
    // ranges' entries go into the overrides in the order of their names, each where the
    // one before it went, where every entry was made and looked for among all of them on
    // the job thread.
    void writeOverridesOnThreads(std::size_t threads) {
        if (overrideWrites.empty())
            return;
        using Overrides = std::remove_cvref_t<decltype(session.pathOverrides)>;
        const Overrides& given = session.pathOverrides;
        const std::size_t parts = threads + 1;
        // The ranges' bounds, from names drawn evenly from the writes.
        std::vector<std::string_view> drawn;
        const std::size_t step = std::max<std::size_t>(1, overrideWrites.size() / 1024);
        for (std::size_t at = 0; at < overrideWrites.size(); at += step) {
            const OverrideWrite& write = overrideWrites[at];
            drawn.push_back(write.file ? std::string_view(*write.foundOrName) : fileNameOf(*write.foundOrName));
        }
        std::sort(drawn.begin(), drawn.end());
        std::vector<std::string_view> bounds;  // part p takes [bounds[p - 1], bounds[p])
        for (std::size_t part = 1; part < parts; ++part)
            bounds.push_back(drawn[drawn.size() * part / parts]);
        std::vector<Overrides> made(parts);
        std::vector<std::exception_ptr> failures(parts);
        runOnThreads(parts, [&](std::size_t part) {
            try {
                Overrides& mine = made[part];
                const auto ours = [&](std::string_view name) {
                    return (part == 0 || name >= bounds[part - 1]) && (part + 1 == parts || name < bounds[part]);
                };
                for (const OverrideWrite& write : overrideWrites) {
                    if (write.file) {
                        if (ours(*write.foundOrName))
                            mine.insert_or_assign(*write.foundOrName, *write.file);
                        continue;
                    }
                    const std::string& found = *write.foundOrName;
                    const std::string_view last = fileNameOf(found);
                    if (ours(last))
                        mine.insert_or_assign(std::string(last), found);
                    std::string madeStem;
                    const std::string_view stem = PortableFilePath::fileStem(last, madeStem);
                    if (!ours(stem))
                        continue;
                    std::string name(stem);
                    if (!given.contains(name))
                        mine.try_emplace(std::move(name), found);
                }
            } catch (...) {
                failures[part] = std::current_exception();
            }
        });
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        Overrides& overrides = session.pathOverrides;
        std::size_t part = 0;
        if (overrides.empty())
            overrides = std::move(made[part++]);
        for (; part < parts; ++part) {
            // Each name of a range follows the one before it, and the ranges follow
            // one another: the place after the last entry is the place of the next
            // (where the session held names between, the entry finds its own place).
            Overrides& mine = made[part];
            auto next = overrides.end();
            if (!mine.empty())
                next = overrides.lower_bound(mine.begin()->first);
            while (!mine.empty()) {
                auto entry = mine.extract(mine.begin());
                const auto at = overrides.insert(next, std::move(entry));
                if (!entry.empty())
                    at->second = std::move(entry.mapped());
                next = std::next(at);
            }
        }
    }

    // The run's tables go, the texts the overrides and the pool's paths are written
    // from kept.
    void letGoOfTables() {
        locatedURLs = {};
        poolPathsByName = {};
        keyTexts = {};
        wavInfoCache = {};
        preparedResults = {};
        channelSplitResults = {};
        outputOwners = {};
        reportedPicks = {};
        channelSplitOutputs = {};
        mergedOutputs = {};
        transcodedOutputs = {};
        collectedClips = {};
        adoptedNames = {};
    }

    void givePoolPaths() {
        for (std::size_t index = 0; index < givenPoolPaths.size(); ++index)
            if (!givenPoolPaths[index].empty())
                session.poolFiles[index].path = std::move(givenPoolPaths[index]);
        givenPoolPaths = {};
    }

    // --- Resampling of a prepared file ----------------------------------------------

    FileResult resampleStep(const FileResult& prepared, const WAVMerger::WAVInfo& header) {
        const std::int64_t rate = session.sampleRate;
        if (static_cast<std::int64_t>(header.sampleRate) == rate)
            return prepared;
        const fs::path folder = convertedFolder() / kTranscodedFolderName;
        if (!prepareFolder(folder))
            return prepared;
        const std::string base = PortableFilePath::fileStem(prepared.first) + "_sr" + std::to_string(rate / 1000);
        const std::string name =
            uniqueOutputName(base, "resample|" + standardised(prepared.second), outputOwners, folder);
        const fs::path output = folder / name;
        registerOutput(OutputKind::transcode, output);
        if (!request.writeFiles || madeByThisRun(output))
            return {name, output};
        try {
            const MediaHeaderMemo::FileWrite writing;
            AudioTranscode::convertToPCM(prepared.second, output,
                                         AudioTranscode::sampleFormatSpec(header.bitsPerSample, header.isFloat, rate));
            recordCreated(output);
            return {name, output};
        } catch (const std::exception&) {
            outcome.notes.push_back("'" + prepared.first + "': resample " + std::to_string(header.sampleRate) + " → " +
                                    std::to_string(rate) + " Hz failed — linked as-is (plays transposed in Cubase)");
            return prepared;
        }
    }

    // --- Channel extraction and merge -----------------------------------------------

    std::optional<FileResult> extractChannelFile(const fs::path& source, const std::vector<std::int64_t>& selection) {
        const std::string key = standardised(source) + "|" + joined(selection, ",");
        if (const auto hit = preparedResults.find(key); hit != preparedResults.end())
            return hit->second;
        const auto header = cachedWAVInfo(source);
        if (!header)
            return std::nullopt;
        FileResult split;
        if (const auto hit = channelSplitResults.find(key); hit != channelSplitResults.end()) {
            split = hit->second;
        } else {
            for (const std::int64_t channel : selection)
                if (channel < 0 || channel >= header->channels)
                    return std::nullopt;
            const fs::path folder = convertedFolder() / kChannelSplitsFolderName;
            if (!prepareFolder(folder))
                return std::nullopt;
            const std::string name = uniqueOutputName(
                PortableFilePath::fileStem(source.string()) + "_ch" + joined(selection, "-", 1), key, outputOwners, folder);
            const fs::path output = folder / name;
            registerOutput(OutputKind::channelSplit, output);
            if (request.writeFiles && !madeByThisRun(output)) {
                std::vector<int> channels;
                for (const std::int64_t channel : selection)
                    channels.push_back(static_cast<int>(channel + 1));
                try {
                    const MediaHeaderMemo::FileWrite writing;
                    WAVMerger::extractChannels(source, channels, output);
                } catch (const std::exception& error) {
                    outcome.notes.push_back("Channel extraction failed for '" + name + "': " + messageOf(error));
                    return std::nullopt;
                }
                recordCreated(output);
                ++outcome.preparedCount;
            }
            split = {name, output};
            channelSplitResults[key] = split;
        }
        const FileResult result = resampleStep(split, *header);
        preparedResults[key] = result;
        return result;
    }

    std::optional<FileResult> mergeChannelFile(const std::vector<ChannelPick>& picks) {
        std::string key;
        for (std::size_t i = 0; i < picks.size(); ++i) {
            if (i > 0)
                key += '|';
            key += standardised(picks[i].file);
            key += '#';
            key += std::to_string(picks[i].channel);
        }
        if (const auto hit = preparedResults.find(key); hit != preparedResults.end())
            return hit->second;
        std::vector<WAVMerger::MergeInput> inputs;
        for (std::size_t i = 0; i < picks.size(); ++i) {
            const ChannelPick& pick = picks[i];
            const auto header = cachedWAVInfo(pick.file);
            if (!header)
                return std::nullopt;
            if (pick.channel == 0 && header->channels == 1) {
                inputs.push_back({static_cast<std::int64_t>(i), pick.file});
                continue;
            }
            const std::string splitKey = standardised(pick.file) + "|" + std::to_string(pick.channel);
            if (const auto hit = channelSplitResults.find(splitKey); hit != channelSplitResults.end()) {
                inputs.push_back({static_cast<std::int64_t>(i), hit->second.second});
                continue;
            }
            if (pick.channel < 0 || pick.channel >= header->channels)
                return std::nullopt;
            const fs::path folder = convertedFolder() / kChannelSplitsFolderName;
            if (!prepareFolder(folder))
                return std::nullopt;
            const std::string name =
                uniqueOutputName(PortableFilePath::fileStem(pick.file.string()) + "_ch" + std::to_string(pick.channel + 1),
                                 splitKey, outputOwners, folder);
            const fs::path output = folder / name;
            registerOutput(OutputKind::channelSplit, output);
            if (request.writeFiles && !madeByThisRun(output)) {
                try {
                    const MediaHeaderMemo::FileWrite writing;
                    WAVMerger::extractChannels(pick.file, {static_cast<int>(pick.channel + 1)}, output);
                } catch (const std::exception& error) {
                    outcome.notes.push_back("Channel extraction failed for '" + name + "': " + messageOf(error));
                    return std::nullopt;
                }
                recordCreated(output);
                ++outcome.preparedCount;
            }
            channelSplitResults[splitKey] = {name, output};
            inputs.push_back({static_cast<std::int64_t>(i), output});
        }
        const auto firstHeader = cachedWAVInfo(picks.front().file);
        if (!firstHeader)
            return std::nullopt;
        const fs::path folder = convertedFolder() / kMergedFolderName;
        if (!prepareFolder(folder))
            return std::nullopt;
        const std::string name =
            uniqueOutputName(PortableFilePath::fileStem(picks.front().file.string()) + "_mix" + std::to_string(picks.size()),
                             key, outputOwners, folder);
        const fs::path output = folder / name;
        registerOutput(OutputKind::merge, output);
        if (request.writeFiles && !madeByThisRun(output)) {
            try {
                const MediaHeaderMemo::FileWrite writing;
                WAVMerger::mergeSplitMono(inputs, output, std::nullopt);
            } catch (const std::exception& error) {
                outcome.notes.push_back("Channel merge failed for '" + name + "': " + messageOf(error));
                return std::nullopt;
            }
            recordCreated(output);
            ++outcome.preparedCount;
        }
        const FileResult result = resampleStep({name, output}, *firstHeader);
        preparedResults[key] = result;
        return result;
    }

    void repointClip(QRBNestedClip& clip, const FileResult& result) {
        clip.sourceFile = result.first;
        clip.sourcePoolID.reset();
        clip.chanTargetLane.reset();
        clip.chanSourceStart.reset();
        clip.chanSourceCount.reset();
        mapOverride(result.first, result.second);
        const std::string* output = keptText(result.second.native());
        locatedURLs.set(keptKey(result.first), output);
        locatedURLs.add(keptKey(PortableFilePath::fileStem(result.first)), output);
    }

    static std::string clipLabel(const QRBNestedClip& clip) {
        return clip.name ? *clip.name : clip.sourceFile.value_or("");
    }

    void noteOfflineChannelPick(const QRBNestedClip& clip, const std::vector<std::int64_t>& selection) {
        if (std::none_of(selection.begin(), selection.end(), [](std::int64_t index) { return index > 0; }))
            return;
        const std::string source = clip.sourceFile.value_or("");
        if (!reportedPicks.insert(source + "|" + joined(selection, ",")).second)
            return;
        outcome.notes.push_back("Clip '" + clipLabel(clip) + "' uses channel " + joined(selection, ",", 1) +
                                " of multichannel file '" + source +
                                "' which is offline — relink media and reconvert; the whole file is linked meanwhile");
    }

    void noteCompressedChannelPick(const QRBNestedClip& clip, const std::vector<std::int64_t>& selection) {
        const std::string source = clip.sourceFile.value_or("");
        if (!reportedPicks.insert(source + "|compressed|" + joined(selection, ",")).second)
            return;
        outcome.notes.push_back("Clip '" + clipLabel(clip) + "' selects channel " + joined(selection, ",", 1) +
                                " from compressed file '" + source +
                                "' — partial-channel extraction is unavailable for this container, so the whole "
                                "decoded file is linked meanwhile");
    }

    // --- The split-mono pass ----------------------------------------------------------

    void mergeSplitMonoClips(std::vector<QRBNestedClip>& clips) {
        std::map<std::int64_t, std::vector<std::size_t>> byStart;
        for (std::size_t i = 0; i < clips.size(); ++i)
            byStart[clips[i].start].push_back(i);
        std::set<std::size_t> removed;
        for (const auto& [start, group] : byStart) {
            if (group.size() < 2)
                continue;
            std::map<std::int64_t, std::size_t> laneClip;
            for (const std::size_t index : group) {
                const QRBNestedClip& clip = clips[index];
                if (clip.sourceFile && !clip.sourceFile->empty())
                    laneClip.emplace(clip.chanTargetLane.value_or(0), index);
            }
            if (laneClip.size() < 2 || !laneClip.contains(0))
                continue;
            std::vector<std::string> files;
            for (const auto& [lane, index] : laneClip)
                files.push_back(*clips[index].sourceFile);
            if (std::set<std::string>(files.begin(), files.end()).size() != files.size())
                continue;
            std::string stem = files.front();
            const std::string lower = lowered(stem);
            for (const std::string_view extension : {".wav", ".aif", ".aiff", ".w64"}) {
                if (endsWith(lower, extension)) {
                    stem.resize(stem.size() - extension.size());
                    break;
                }
            }
            if (!(endsWith(stem, ".L") || endsWith(stem, "_L") || endsWith(stem, ".l")))
                continue;
            std::vector<WAVMerger::MergeInput> inputs;
            std::string owner = "split-mono";
            for (std::size_t position = 0; position < files.size(); ++position) {
                const auto located = resolveMediaURL(files[position]);
                if (!located)
                    break;
                inputs.push_back({static_cast<std::int64_t>(position), *located});
                owner += '|';
                owner += standardised(*located);
            }
            if (inputs.size() != files.size())
                continue;
            const fs::path folder = convertedFolder() / kMergedFolderName;
            if (!prepareFolder(folder))
                break;
            std::string outputStem = stem.substr(0, stem.size() - 2);
            if (outputStem.empty())
                outputStem = stem;
            outputStem = PortableFilePath::lastComponent(outputStem);
            const std::string name = uniqueOutputName(outputStem, owner, outputOwners, folder);
            const fs::path output = folder / name;
            registerOutput(OutputKind::merge, output);
            if (request.writeFiles && !madeByThisRun(output)) {
                try {
                    const MediaHeaderMemo::FileWrite writing;
                    WAVMerger::mergeSplitMono(inputs, output, std::nullopt);
                } catch (const std::exception& error) {
                    outcome.notes.push_back("Split-mono merge failed for '" + PortableFilePath::fileStem(name) +
                                            "': " + messageOf(error));
                    continue;
                }
                recordCreated(output);
                ++outcome.preparedCount;
            }
            // A merge of files at another rate is resampled like any prepared file; left at
            // its rate it would play transposed.
            FileResult result{name, output};
            if (const auto header = cachedWAVInfo(inputs.front().file))
                result = resampleStep(result, *header);
            QRBNestedClip& keeper = clips[laneClip.at(0)];
            keeper.sourceFile = result.first;
            keeper.chanTargetLane.reset();
            mapOverride(name, output);
            mapOverride(result.first, result.second);
            for (const auto& [lane, index] : laneClip)
                if (lane != 0)
                    removed.insert(index);
        }
        removeClips(clips, removed);
    }

    static void removeClips(std::vector<QRBNestedClip>& clips, const std::set<std::size_t>& removed) {
        if (removed.empty())
            return;
        std::vector<QRBNestedClip> kept;
        kept.reserve(clips.size() - removed.size());
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (!removed.contains(i))
                kept.push_back(std::move(clips[i]));
        clips = std::move(kept);
    }

    // --- The channel pass -------------------------------------------------------------

    static std::string laneGroupKey(const QRBNestedClip& clip) {
        std::string gain;
        if (clip.gainBreakpoints)
            for (const QRBBreakpoint& point : *clip.gainBreakpoints)
                gain += std::to_string(point.position) + ":" + std::to_string(point.value);
        return std::to_string(clip.start) + "|" + std::to_string(clip.end) + "|" + std::to_string(clip.sourceIn) + "|" +
               (clip.muted ? "true" : "false") + "|" + std::to_string(clip.tickPosition.value_or(-1)) + "|" +
               clip.playlistName.value_or("") + "|" + QRBChannelCopyMerge::fadeListKey(clip.fades) + "|" +
               (clip.gainDB ? std::to_string(*clip.gainDB) : std::string()) + "|" + gain;
    }

    static std::vector<std::int64_t> selectionOf(const QRBNestedClip& clip) {
        const std::int64_t first = clip.chanSourceStart.value_or(0);
        if (clip.chanTargetLane)
            return {first};
        if (clip.chanSourceCount && *clip.chanSourceCount >= 1) {
            std::vector<std::int64_t> selection;
            for (std::int64_t channel = first; channel < first + *clip.chanSourceCount; ++channel)
                selection.push_back(channel);
            return selection;
        }
        if (first >= 1)
            return {first};
        return {};
    }

    void prepareSingleClip(QRBNestedClip& clip) {
        if (!clip.sourceFile || clip.sourceFile->empty())
            return;
        const std::vector<std::int64_t> selection = selectionOf(clip);
        if (selection.empty())
            return;
        const auto located = resolveMediaURL(*clip.sourceFile);
        if (!located) {
            noteOfflineChannelPick(clip, selection);
            return;
        }
        if (const auto header = cachedWAVInfo(*located)) {
            if (readsInOrder(selection, header->channels))
                return;
            if (std::any_of(selection.begin(), selection.end(),
                            [&](std::int64_t channel) { return channel < 0 || channel >= header->channels; }))
                return;
            if (const auto result = extractChannelFile(*located, selection))
                repointClip(clip, *result);
            return;
        }
        const auto count = AudioTranscode::channelCount(*located);
        if (count && readsInOrder(selection, *count))
            return;
        noteCompressedChannelPick(clip, selection);
    }

    void prepareClipChannels(std::vector<QRBNestedClip>& clips) {
        std::set<std::size_t> removed, kept;
        std::map<std::string, std::vector<std::size_t>> groups;
        std::vector<std::string> groupOrder;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const QRBNestedClip& clip = clips[i];
            if (!clip.chanTargetLane || !clip.sourceFile || clip.sourceFile->empty())
                continue;
            const std::string key = laneGroupKey(clip);
            auto& group = groups[key];
            if (group.empty())
                groupOrder.push_back(key);
            group.push_back(i);
        }
        // Groups in the order of their first clip, so notes and name suffixes are stable.
        for (const std::string& key : groupOrder) {
            std::vector<std::size_t> group = groups[key];
            if (group.size() < 2)
                continue;
            std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
                return clips[a].chanTargetLane.value_or(0) < clips[b].chanTargetLane.value_or(0);
            });
            bool lanesInOrder = true;
            for (std::size_t lane = 0; lane < group.size(); ++lane)
                lanesInOrder = lanesInOrder &&
                               clips[group[lane]].chanTargetLane.value_or(0) == static_cast<std::int64_t>(lane);
            if (!lanesInOrder)
                continue;
            std::vector<std::string> sources;
            std::vector<std::int64_t> channels;
            for (const std::size_t index : group) {
                sources.push_back(*clips[index].sourceFile);
                channels.push_back(clips[index].chanSourceStart.value_or(0));
            }
            std::optional<FileResult> result;
            if (std::any_of(sources.begin(), sources.end(), [&](const std::string& s) { return s != sources.front(); })) {
                std::vector<ChannelPick> picks;
                for (std::size_t lane = 0; lane < sources.size(); ++lane) {
                    const auto located = resolveMediaURL(sources[lane]);
                    if (!located)
                        break;
                    picks.push_back({*located, channels[lane]});
                }
                if (picks.size() != sources.size())
                    continue;
                result = mergeChannelFile(picks);
            } else {
                const auto located = resolveMediaURL(sources.front());
                if (!located)
                    continue;
                if (const auto header = cachedWAVInfo(*located); header && readsInOrder(channels, header->channels)) {
                    kept.insert(group.begin(), group.end());
                    continue;
                }
                result = extractChannelFile(*located, channels);
            }
            if (!result)
                continue;
            QRBNestedClip& first = clips[group.front()];
            repointClip(first, *result);
            if (const auto stripped = QRBChannelCopyMerge::stripShortExtension(first.name); stripped && !stripped->empty())
                first.name = *stripped;
            removed.insert(group.begin() + 1, group.end());
        }
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (!removed.contains(i) && !kept.contains(i))
                prepareSingleClip(clips[i]);
        for (QRBNestedClip& clip : clips)
            if (clip.alternatives)
                for (QRBTake& take : clip.alternatives->takes)
                    prepareSingleClip(take.clip);
        removeClips(clips, removed);
    }

    // --- The whole-file pass ----------------------------------------------------------

    void collectClip(const QRBNestedClip& clip) {
        if (!clip.sourceFile || clip.sourceFile->empty())
            return;
        const bool named = clip.sourcePoolID && !clip.sourcePoolID->empty();
        collectedClips.push_back({.source = &*clip.sourceFile, .poolID = named ? &*clip.sourcePoolID : nullptr});
    }

    // Clips of a converted source are pointed at the output by its own (unique) name; the
    // recorded name is mapped too unless another source of that name took it first, so two
    // sources of one name never play one file.
    void adoptConvertedSource(const fs::path& output, const std::string& recordedName, const std::string& recorded,
                              const std::string& locatedPath, std::span<const CollectedClip> clipsOfSource) {
        const std::string outputName = output.filename().string();
        mapOverride(outputName, output);
        for (const std::string& name : {recordedName, PortableFilePath::fileStem(recordedName)}) {
            const auto taken = adoptedNames.find(name);
            if (taken == adoptedNames.end() || taken->second == output) {
                adoptedNames[name] = output;
                mapOverride(name, output);
            }
        }
        adoptedSources[recorded] = outputName;
        // The pool entries the clips name by identity, and those located at the source
        // (clips that reach their file by name).
        std::set<std::string_view> ids;
        for (const CollectedClip& clip : clipsOfSource)
            if (clip.poolID)
                ids.insert(*clip.poolID);
        {
            for (std::size_t index = 0; index < session.poolFiles.size(); ++index) {
                QRBPoolFile& pool = session.poolFiles[index];
                const bool byIdentity = pool.id && ids.contains(*pool.id);
                if (!byIdentity && (pool.isVideo() || poolPathOf(index) != locatedPath))
                    continue;
                givePoolPath(index, output.string());
                // The converted file's facts are not the source's.
                pool.audioInfo.reset();
                pool.sampleRateHint.reset();
                pool.bitDepthHint.reset();
            }
        }
        ++outcome.preparedCount;
    }

    // What the whole-file pass finds of a source before it writes anything, as it finds
    // it: the located file, and for one outside the converted-media folder (`converted`,
    // and below it) its extension, why a WAV of it cannot be linked and its header. Reads
    // the tables and the session only, never changing them, and may be asked on any thread.
    void lookAtSource(const std::string& recorded, const std::string& converted, const std::string& convertedBelow,
                      SourceLook& look) const {
        std::optional<std::string> found = locate(recorded);
        if (found) {
            const std::string path = standardisedPath(*found);
            look.atRecorded = *found == recorded;
            if (!look.atRecorded)
                look.located = std::move(found);
            const std::string& text = look.atRecorded ? recorded : *look.located;
            if (path != converted && !path.starts_with(convertedBelow)) {
                look.extension = lowerExtensionOf(text);
                if (isWavFamily(look.extension)) {
                    look.unlinkable = CPRMediaFacts::wavTranscodeReason(text);
                    if (!look.unlinkable)
                        look.header = wavInfoOnce(text, path);
                }
            }
        }
        look.looked = true;
    }

    void wholeFilePass() {
        std::unordered_set<std::string> handled;
        const std::string converted = standardised(convertedFolder());
        const std::string convertedBelow = converted + "/";
        const std::int64_t rate = session.sampleRate;
        // A source many clips play is collected once per clip: sorted, the same texts lie
        // together, and each source is taken once with its clips.
        const std::size_t threads = sourcesAheadThreads(collectedClips.size(), request);
        sortBySource(collectedClips, threads);
        handled.reserve(collectedClips.size());
        // A large session's sources are looked at ahead on threads, until the pass writes
        // its first file.
        std::optional<LooksAhead<SourceLook>> ahead;
        if (threads > 0)
            ahead.emplace(
                collectedClips.size(),
                [this](std::size_t clip) {
                    return clip == 0 || *collectedClips[clip].source != *collectedClips[clip - 1].source;
                },
                [this, &converted, &convertedBelow](std::size_t clip, SourceLook& look) {
                    lookAtSource(*collectedClips[clip].source, converted, convertedBelow, look);
                },
                threads, chunkItemsFor(collectedClips.size(), threads), kChunksAhead);
        for (auto next = collectedClips.begin(); next != collectedClips.end();) {
            const auto first = next;
            next = std::find_if(next + 1, collectedClips.end(),
                                [&](const CollectedClip& clip) { return *clip.source != *first->source; });
            const std::span<const CollectedClip> clipsOfSource(first, next);
            const std::string& recorded = *first->source;
            const SourceLook* look =
                ahead ? ahead->take(static_cast<std::size_t>(first - collectedClips.begin())) : nullptr;
            // The path's text serves the checks below; a path object is made only for a
            // file that is converted (most are linked as they are).
            std::optional<std::string> locatedHere;
            const std::string* locatedText = nullptr;
            if (look) {
                noteLocated(look->atRecorded || look->located);
                locatedText = look->atRecorded ? &recorded : look->located ? &*look->located : nullptr;
            } else {
                locatedHere = resolveMediaPath(recorded);
                locatedText = locatedHere ? &*locatedHere : nullptr;
            }
            if (!locatedText)
                continue;
            // Kept in the set, which holds each text in place: no copy of it is made here.
            const auto [kept, added] = handled.insert(standardisedPath(*locatedText));
            if (!added)
                continue;
            const std::string& path = *kept;
            if (path == converted || path.starts_with(convertedBelow))
                continue;
            const std::string ext = look ? look->extension : lowerExtensionOf(*locatedText);
            // Made only for a file that is converted or named in a note: most are linked as they are.
            const auto base = [&] { return PortableFilePath::fileStem(fileNameOf(*locatedText)); };
            const auto nameOfRecorded = [&] { return PortableFilePath::lastComponent(recorded); };
            std::optional<WAVMerger::WAVInfo> header;
            std::string outputBase;
            const bool wavFamily = isWavFamily(ext);
            const bool aiff = ext == "aif" || ext == "aiff";
            // A WAV whose samples a project cannot link (companded, ADPCM, odd frame layouts)
            // is decoded like a compressed file, at any rate.
            const auto unlinkable = look         ? look->unlinkable
                                    : wavFamily ? CPRMediaFacts::wavTranscodeReason(*locatedText)
                                                : std::nullopt;
            if (wavFamily && !unlinkable) {
                // Each file is looked at once here, and nothing reads the headers after:
                // one read before is taken, and this one is not kept.
                header = look ? look->header : wavInfoOnce(*locatedText, path);
                if (!header || static_cast<std::int64_t>(header->sampleRate) == rate)
                    continue;
                outputBase = base() + "_sr" + std::to_string(rate / 1000);
            } else if (unlinkable || aiff || AudioTranscode::transcodeExtensions().contains(ext)) {
                outputBase = base() + "_pt";
            } else {
                outcome.notes.push_back("'" + nameOfRecorded() + "': format ." + ext +
                                        " has no Cubase clip binding — clip(s) on it are dropped");
                continue;
            }
            const std::string recordedName = nameOfRecorded();
            const fs::path folder = convertedFolder() / kTranscodedFolderName;
            // A file written from here on may be found by a later look: the pass looks
            // for itself.
            if (ahead && request.writeFiles)
                ahead->stop();
            if (!prepareFolder(folder))
                return;
            const std::string name = uniqueOutputName(outputBase, "whole|" + path, outputOwners, folder);
            const fs::path output = folder / name;
            const fs::path located(*locatedText);
            registerOutput(OutputKind::transcode, output);
            if (!request.writeFiles || madeByThisRun(output)) {
                adoptConvertedSource(output, recordedName, recorded, path, clipsOfSource);
                continue;
            }
            if (wavFamily && !unlinkable) {
                try {
                    const MediaHeaderMemo::FileWrite writing;
                    AudioTranscode::convertToPCM(
                        located, output,
                        AudioTranscode::sampleFormatSpec(header->bitsPerSample, header->bitsPerSample == 32, rate));
                } catch (const std::exception&) {
                    outcome.notes.push_back("'" + recordedName + "': resample " + std::to_string(header->sampleRate) +
                                            " → " + std::to_string(rate) +
                                            " Hz failed — linked as-is (plays transposed in Cubase)");
                    continue;
                }
            } else {
                try {
                    const MediaHeaderMemo::FileWrite writing;
                    if (aiff) {
                        const auto format = AudioTranscode::probeSampleFormat(located);
                        AudioTranscode::convertToPCM(
                            located, output,
                            AudioTranscode::sampleFormatSpec(format ? format->bitDepth : 24, format && format->isFloat,
                                                             rate));
                    } else {
                        AudioTranscode::transcode(located, output, rate);
                    }
                } catch (const std::exception& error) {
                    outcome.notes.push_back("'" + recordedName + "': decode to WAV failed — clip(s) dropped (" +
                                            messageOf(error) + ")");
                    continue;
                }
            }
            recordCreated(output);
            if (unlinkable)
                outcome.notes.push_back("'" + recordedName + "': decoded to PCM WAV for the project (" + *unlinkable + ")");
            adoptConvertedSource(output, recordedName, recorded, path, clipsOfSource);
        }
    }
};

// Every clip list of an audio track: its clips, each playlist's, each audio alternative's.
template <typename Visit>
void forEachClipList(QRBSession& session, Visit&& visit) {
    for (QRBTrack& track : session.tracks) {
        if (!(track.kind == QRBTrackKind::audio))
            continue;
        visit(track.clips);
        for (QRBPlaylist& playlist : track.playlists)
            visit(playlist.clips);
        if (track.alternatives)
            for (auto& payload : track.alternatives->audio)
                visit(payload.clips);
    }
}

}  // namespace

fs::path convertedFilesFolder(const fs::path& mediaFolder) { return mediaFolder / kConvertedFolderName; }

namespace {

// The path texts below are read as this system's paths are made: "/" is their one
// separator, and their generic form is the text itself.
static_assert(fs::path::preferred_separator == '/', "paths are read with \"/\" as their separator");

// Whether the text is its own lexically normal form: no component is empty (a
// repeated or trailing separator), "." or "..".
bool isLexicallyNormal(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t begin = text.front() == '/' ? 1 : 0;
    for (;;) {
        const std::size_t end = std::min(text.find('/', begin), text.size());
        const std::string_view component = text.substr(begin, end - begin);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == text.size())
            return true;
        begin = end + 1;
    }
}

}  // namespace

std::string standardisedPath(std::string_view path) {
    if (isLexicallyNormal(path))
        return std::string(path);
    return fs::path(path).lexically_normal().generic_string();
}

std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string lowerExtensionOf(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    if (name == "." || name == "..")
        return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return lowered(std::string(name.substr(dot + 1)));
}

std::string appendedPath(const fs::path& folder, std::string_view name) {
    if (name.empty() || name.front() == '/' || folder.empty())
        return (folder / name).native();
    std::string text;
    text.reserve(folder.native().size() + 1 + name.size());
    text += folder.native();
    if (folder.has_filename())
        text += '/';
    text += name;
    return text;
}

std::string uniqueOutputName(const std::string& base, const std::string& owner, std::map<std::string, std::string>& owners,
                             const fs::path& folder) {
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? base + ".wav" : base + "_" + std::to_string(n) + ".wav";
        const auto held = owners.find(candidate);
        if (held != owners.end()) {
            if (held->second == owner)
                return candidate;
            continue;
        }
        std::error_code error;
        if (fs::exists(folder / candidate, error) || error)
            continue;  // a file this run did not make stays untouched
        owners.emplace(candidate, owner);
        return candidate;
    }
}

namespace {

Outcome prepare(QRBSession& session, const Request& request, EndAt endAt) {
    // The passes below ask about each source path several times (each clip list,
    // the whole-file pass, each candidate folder); a missing one is asked of the
    // system once until the preparation writes a file.
    const MediaHeaderMemo::AnnouncedWrites writesAnnounced;
    MediaPrepState state(session, request, endAt);
    // The overrides' names are the session's keys, which stay in place: the run adds to
    // the overrides once it is over.
    for (const auto& [name, file] : session.pathOverrides) {
        const std::string* text = state.keptText(file);
        state.locatedURLs.set(name, text);
        state.locatedURLs.add(withoutExtensionView(name), text);
    }
    // Each pool file's recorded path where the table of pool paths leads to it (none where
    // another file took both its names first).
    std::vector<const std::string*> recordedTexts;
    recordedTexts.reserve(session.poolFiles.size());
    // Each pool file gives it a name or two.
    state.poolPathsByName.reserve(session.poolFiles.size());
    for (const QRBPoolFile& pool : session.poolFiles) {
        std::string made;
        const std::string_view base = state.keyOf(PortableFilePath::fileStem(pool.path, made), pool.path);
        const bool named = state.poolPathsByName.add(pool.name ? std::string_view(*pool.name) : base, &pool.path);
        const bool based = state.poolPathsByName.add(base, &pool.path);
        recordedTexts.push_back(named || based ? &pool.path : nullptr);
    }
    // Where most of the files looked for so far were found (and some were), the others
    // mostly are too: the table of located names is then made room for the two names of
    // each file left at once, where growing it name by name moved its entries into a
    // larger array again and again and held the two last arrays together. A session whose
    // media are missing, or mostly, grows it as it finds them.
    constexpr std::size_t kFindsBeforeRoom = 64;
    std::size_t lookedFor = 0;
    std::size_t finds = 0;
    bool roomMade = false;
    // A large pool's files are looked for at their recorded paths ahead on threads: most
    // are found there, which no table changes, and nothing is written meanwhile.
    std::optional<LooksAhead<PoolLook>> ahead;
    constexpr std::size_t kLooksBeforeAlone = 64;
    std::size_t foundAhead = 0;
    if (const std::size_t threads = sourcesAheadThreads(session.poolFiles.size(), request); threads > 0)
        ahead.emplace(
            session.poolFiles.size(), [&](std::size_t index) { return !session.poolFiles[index].isVideo(); },
            [&](std::size_t index, PoolLook& look) {
                const std::string& path = session.poolFiles[index].path;
                look.atRecorded = PortableFilePath::isAbsolute(path) && state.isFileOnDisk(path);
                look.looked = true;
            },
            threads, chunkItemsFor(session.poolFiles.size(), threads), kChunksAhead);
    for (std::size_t index = 0; index < session.poolFiles.size(); ++index) {
        QRBPoolFile& pool = session.poolFiles[index];
        if (pool.isVideo())
            continue;
        ++lookedFor;
        // Where most files are not at their recorded paths (a session whose media are
        // missing, or moved), the loop searches for each itself all the same, and the
        // threads only hold up its questions to the memo: it goes on alone.
        if (ahead && lookedFor == kLooksBeforeAlone && foundAhead * 2 < lookedFor)
            ahead.reset();
        std::optional<std::string> found;
        if (const PoolLook* look = ahead ? ahead->take(index) : nullptr; look && look->atRecorded) {
            // Where a search would find it first.
            ++foundAhead;
            state.noteLocated(true);
            found = pool.path;
        } else {
            found = state.resolveMediaPath(pool.path);
        }
        if (!found)
            continue;
        if (!roomMade && ++finds >= kFindsBeforeRoom && finds * 2 >= lookedFor) {
            state.locatedURLs.reserve(state.locatedURLs.size() + 2 * (session.poolFiles.size() - index));
            roomMade = true;
        }
        // Most files are found where the pool records them, in a path that is its own
        // standard form: the pool keeps that path, and no standardised copy is made of it.
        if (!isLexicallyNormal(*found) || *found != state.poolPathOf(index))
            state.givePoolPath(index, standardisedPath(*found));
        const std::string* recorded = recordedTexts[index];
        const std::string* text = recorded && *recorded == *found ? recorded : state.keptText(std::move(*found));
        state.overrideWrites.push_back({.foundOrName = text});
        const std::string_view last = fileNameOf(*text);
        std::string made;
        const std::string_view stem = state.keyOf(PortableFilePath::fileStem(last, made), *text);
        state.locatedURLs.set(last, text);
        state.locatedURLs.add(stem, text);
    }
    ahead.reset();
    try {
        forEachClipList(session, [&](std::vector<QRBNestedClip>& clips) { state.mergeSplitMonoClips(clips); });
        forEachClipList(session, [&](std::vector<QRBNestedClip>& clips) { state.prepareClipChannels(clips); });
        forEachClipList(session, [&](std::vector<QRBNestedClip>& clips) {
            for (const QRBNestedClip& clip : clips) {
                state.collectClip(clip);
                if (clip.alternatives)
                    for (const QRBTake& take : clip.alternatives->takes)
                        state.collectClip(take.clip);
            }
        });
        state.wholeFilePass();
        const auto repoint = [&](QRBNestedClip& clip) {
            if (!clip.sourceFile)
                return;
            if (const auto adopted = state.adoptedSources.find(*clip.sourceFile); adopted != state.adoptedSources.end())
                clip.sourceFile = adopted->second;
        };
        forEachClipList(session, [&](std::vector<QRBNestedClip>& clips) {
            for (QRBNestedClip& clip : clips) {
                repoint(clip);
                if (clip.alternatives)
                    for (QRBTake& take : clip.alternatives->takes)
                        repoint(take.clip);
            }
        });
    } catch (const std::exception& error) {
        // Preparation never fails the conversion; what stopped it is said.
        state.outcome.notes.push_back("Media preparation stopped: " + messageOf(error));
    }
    // The tables' pages go back before the overrides are made, which would not reuse them.
    state.letGoOfTables();
    PlatformMemory::returnFreedHeapPages();
    state.writeOverrides();
    state.givePoolPaths();
    return state.outcome;
}

}  // namespace

Outcome prepareSteinbergMedia(QRBSession& session, const Request& request) {
    return prepare(session, request, EndAt::never);
}

std::optional<Outcome> prepareFindingNothing(QRBSession& session, const Request& request) {
    try {
        return prepare(session, request, EndAt::find);
    } catch (const MediaFound&) {
        return std::nullopt;
    }
}

std::optional<Outcome> prepareMakingNothing(QRBSession& session, const Request& request) {
    try {
        return prepare(session, request, EndAt::make);
    } catch (const MediaMade&) {
        return std::nullopt;
    }
}

}  // namespace QrbCprMediaPrep
