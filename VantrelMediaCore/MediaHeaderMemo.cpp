#include "VantrelMediaCore/MediaHeaderMemo.h"

#include "VantrelMediaCore/MediaNameFolding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace MediaHeaderMemo {
namespace {

// The names of a folder's listing, compared as a file system that ignores case
// compares them (MediaNameFolding, as the media availability's listings are).
struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return MediaNameFolding::foldedHash(name); }
};
struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return MediaNameFolding::equalIgnoringCase(a, b); }
};
using ListedNames = std::unordered_set<std::string, FoldedHash, FoldedEqual>;

// What is kept of one path: its head, only its status when no head of it was
// read (a lookup asked whether it is a file), or that the system found nothing
// there (no snapshot).
struct Kept {
    std::shared_ptr<const Snapshot> snapshot;
    std::uint32_t seenIn = 0;  // the job whose lookups gave the snapshot's stamp; 0: none
    bool headKept = true;      // false: the snapshot holds the status only, no bytes
    std::uint64_t missingUnder = 0;  // without a snapshot: the count of writes when found missing
};

// The kept entries by path: an array of slots, each the hash of a path and its
// entry, found from the hash and the slots after it, and each entry with the
// text of its path right behind it. A lookup reads a slot and an entry: a
// session's files are asked about some ten times each, from several steps and
// threads, and a table of a node for each path, its path's text apart and a
// list from each bucket, read four places far apart for each answer (and
// allocated two blocks a path). Never walked in an order anything sees.
class KeptTable {
public:
    KeptTable() = default;
    KeptTable(const KeptTable&) = delete;
    KeptTable& operator=(const KeptTable&) = delete;
    ~KeptTable() { clear(); }

    void swap(KeptTable& other) noexcept {
        slots.swap(other.slots);
        std::swap(count, other.count);
    }

    const Kept* find(std::string_view path) const {
        if (count == 0) return nullptr;
        const Slot& slot = slots[slotOf(path, hashOf(path))];
        return slot.entry ? &slot.entry->kept : nullptr;
    }
    Kept* find(std::string_view path) {
        return const_cast<Kept*>(std::as_const(*this).find(path));
    }

    // The path's entry, made empty where it had none; whether it was made.
    std::pair<Kept*, bool> emplace(std::string_view path) {
        if (slots.size() < slotsFor(count + 1)) moveTo(std::max(slotsFor(count + 1), slots.size() * 2));
        const std::size_t hash = hashOf(path);
        Slot& slot = slots[slotOf(path, hash)];
        if (slot.entry) return {&slot.entry->kept, false};
        slot.entry = Entry::make(path);
        slot.hash = hash;
        ++count;
        return {&slot.entry->kept, true};
    }

    void assign(std::string_view path, Kept kept) { *emplace(path).first = std::move(kept); }

    std::size_t size() const { return count; }

    void erase(std::string_view path) {
        if (count == 0) return;
        const std::size_t at = slotOf(path, hashOf(path));
        if (slots[at].entry) eraseAt(at);
    }

    // Nothing is allocated here: a stretch's end lets go of the entries in a
    // destructor.
    template <typename Goes>
    void eraseIf(Goes goes) {
        if (count == 0) return;
        // From a free slot round to it: an entry moved up into a slot by an
        // erasure comes from a slot not met yet, and the slot is looked at again.
        const std::size_t mask = slots.size() - 1;
        std::size_t start = 0;
        while (slots[start].entry) ++start;
        for (std::size_t step = 1; step < slots.size();) {
            const std::size_t at = (start + step) & mask;
            if (slots[at].entry && goes(slots[at].entry->kept))
                eraseAt(at);
            else
                ++step;
        }
    }

private:
    struct Entry {
        Kept kept;
        std::size_t length = 0;
        std::string_view path() const { return {reinterpret_cast<const char*>(this + 1), length}; }
        static Entry* make(std::string_view path) {
            void* block = ::operator new(sizeof(Entry) + path.size());
            Entry* entry = ::new (block) Entry{.kept = {}, .length = path.size()};
            if (!path.empty()) std::memcpy(reinterpret_cast<char*>(entry + 1), path.data(), path.size());
            return entry;
        }
        static void free(Entry* entry) {
            entry->~Entry();
            ::operator delete(static_cast<void*>(entry));
        }
    };
    struct Slot {
        std::size_t hash = 0;
        Entry* entry = nullptr;  // null: a free slot
    };

    static std::size_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }
    // The fewest slots (a power of two) that hold `entries` with a lookup reading
    // a slot or two.
    static std::size_t slotsFor(std::size_t entries) {
        return std::bit_ceil(std::max<std::size_t>(16, entries * 10 / 7 + 1));
    }
    // The slot that holds the path, or the free slot where it would go.
    std::size_t slotOf(std::string_view path, std::size_t hash) const {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            if (!slot.entry || (slot.hash == hash && slot.entry->path() == path)) return at;
        }
    }
    std::size_t freeSlotOf(std::size_t hash) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = hash & mask;
        while (slots[at].entry) at = (at + 1) & mask;
        return at;
    }
    // Lets go of the entry at the slot; the entries after it that are found
    // through its slot move up (no slot is marked as emptied: a lookup stops at
    // the first free one).
    void eraseAt(std::size_t at) {
        Entry::free(slots[at].entry);
        --count;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t next = (at + 1) & mask; slots[next].entry; next = (next + 1) & mask) {
            const std::size_t home = slots[next].hash & mask;
            if (((next - home) & mask) >= ((next - at) & mask)) {
                slots[at] = slots[next];
                at = next;
            }
        }
        slots[at] = Slot{};
    }
    void moveTo(std::size_t slotCount) {
        std::vector<Slot> old(slotCount);
        old.swap(slots);
        for (const Slot& slot : old)
            if (slot.entry) slots[freeSlotOf(slot.hash)] = slot;
    }
    void clear() {
        for (Slot& slot : slots)
            if (slot.entry) Entry::free(slot.entry);
        slots = {};
        count = 0;
    }

    std::vector<Slot> slots;
    std::size_t count = 0;
};

// The lookups of what is kept (the answers that ask the system nothing) only
// read the memo, and share its lock: the steps that ask about every file of a
// session ask from several threads at once, and waited on one another for a
// lock of their own. Everything that changes the memo takes it alone. The
// counts of reads and lookups are counted without it.
struct Memo {
    // The entries the last scope to close forgot, let go of on a thread of their own
    // (joined before the next one starts, and as the program ends).
    std::mutex lettingGoMutex;
    std::thread lettingGo;
    ~Memo() {
        const std::lock_guard lock(lettingGoMutex);
        if (lettingGo.joinable()) lettingGo.join();
    }

    std::shared_mutex mutex;
    int openScopes = 0;
    int openJobs = 0;
    std::uint32_t job = 0;  // the number of the open job, or of the last one
    KeptTable kept;
    std::atomic<std::size_t> reads = 0;
    std::atomic<std::size_t> statusLookups = 0;
    int openStretches = 0;  // of announced writes
    int writesRunning = 0;
    // Moved on by each write that ends and each outermost stretch that begins or
    // ends: a path found missing holds while it stays as it was then.
    std::uint64_t writes = 0;
    // The folders of paths found missing, as the system found them under a count
    // of writes: a folder that is not there answers for every path below it, so
    // that a session whose media folder is gone keeps one entry, not one a file.
    // A folder that is there, below which many paths were found missing, is listed
    // once: a name it does not hold answers for itself (a session that names its
    // 100,000 files by bare names beside the project costs 100,000 lookups else).
    struct Folder {
        std::uint64_t writes = 0;
        bool absent = false;
        std::uint32_t misses = 0;  // paths below it found missing under `writes`
        bool listed = false;       // a listing was tried (it may have failed)
        // The names of its entries, as listed under `writes`.
        std::shared_ptr<const ListedNames> names;
    };
    std::unordered_map<std::string, Folder> folders;
    // The folder found missing last, and under which writes: the paths asked about
    // in a row mostly lie in one folder, found without making a key of it.
    std::string lastAbsent;
    std::uint64_t lastAbsentWrites = 0;
};

Memo& memo() {
    static Memo instance;
    return instance;
}

// Under the lock: the open job's number, or 0 (which no entry was seen in as
// a job) when none is open.
std::uint32_t openJob(const Memo& state) {
    return state.openJobs > 0 ? state.job : 0;
}

bool seenInOpenJob(const Memo& state, const Kept& kept) {
    return state.openJobs > 0 && kept.seenIn == state.job;
}

// Under the lock: the count of writes a path found missing now is kept under,
// or nothing when none may be kept (outside a stretch of announced writes, or
// while a write runs).
std::optional<std::uint64_t> missingKeptUnder(const Memo& state) {
    if (state.openStretches == 0 || state.writesRunning > 0) return std::nullopt;
    return state.writes;
}

// The folder part of a path (up to its last separator), when it has one below the root.
std::optional<std::string_view> folderOf(std::string_view file) {
    const auto slash = file.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return file.substr(0, slash);
}

// How many paths below a folder that is there are looked up one by one before
// the folder is listed, and the most entries a listing keeps (a larger folder is
// not listed: its paths are looked up).
constexpr std::uint32_t kMissesBeforeListing = 16;
constexpr std::size_t kMostListed = 1'000'000;

// Whether a listing of the folder shows that nothing is at `name` below it. A name
// it cannot settle is left to the system: "." and ".." (no entries of a listing), a
// name with a byte outside ASCII (which a file system may fold or store in another
// normal form), and one that matches an entry in any case.
bool listedAbsent(const ListedNames& names, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !MediaNameFolding::isASCII(name)) return false;
    return !names.contains(name);
}

// The names of a folder's entries; none when it cannot be listed or holds more
// than kMostListed.
std::shared_ptr<const ListedNames> listFolder(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return nullptr;
    auto names = std::make_shared<ListedNames>();
    bool complete = true;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (names->size() == kMostListed) {
            complete = false;
            break;
        }
        names->emplace(name);
        errno = 0;
    }
    if (errno != 0) complete = false;
    ::closedir(directory);
    return complete ? std::move(names) : nullptr;
}

// Under the lock: whether the path (its entry, when it has one) was found
// missing, or below a folder found missing, and no write has run since.
bool knownMissing(const Memo& state, const std::string& file, const Kept* kept) {
    const auto now = missingKeptUnder(state);
    if (!now) return false;
    if (kept && !kept->snapshot && kept->missingUnder == *now) return true;
    if (state.folders.empty()) return false;
    const auto folder = folderOf(file);
    if (!folder) return false;
    if (state.lastAbsentWrites == *now && *folder == state.lastAbsent) return true;
    const auto found = state.folders.find(std::string(*folder));
    if (found == state.folders.end() || found->second.writes != *now) return false;
    if (found->second.absent) return true;
    return found->second.names && listedAbsent(*found->second.names, std::string_view(file).substr(folder->size() + 1));
}

// Under the lock: keeps that the system found nothing at the path, when it was
// asked under `writes` (read before asking: a write that began since makes it
// hold no more) and a scope is open; false when it is not kept.
bool keepMissing(Memo& state, const std::string& file, std::optional<std::uint64_t> writes) {
    if (!writes || missingKeptUnder(state) != writes || state.openScopes == 0) return false;
    state.kept.assign(file, Kept{.headKept = false, .missingUnder = *writes});
    return true;
}

// Whether a failed lookup or open says that nothing is at the path, rather than
// that it could not be asked (a folder on the way that may not be searched, a
// loop of links): only that answer holds until something is written. Nothing at
// a folder's path means nothing at any path below it either.
bool nothingThere(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The status of the file by its path (not counted when the file is opened): 0,
// or the error the system gave.
int lookUp(const char* file, struct stat& status) {
    memo().statusLookups.fetch_add(1, std::memory_order_relaxed);
    return ::stat(file, &status) == 0 ? 0 : errno;
}

// Keeps that the system found nothing at the path when asked under `writes`:
// for its folder when nothing is there either (the folder is looked up once
// under those writes), else for the path itself; a folder that is there is listed
// once kMissesBeforeListing paths below it were found missing. A stale entry of
// the path goes.
void noteMissing(const std::string& file, std::uint64_t writes) {
    const auto folder = folderOf(file);
    std::optional<bool> folderAbsent;
    if (folder) {
        const std::string folderPath(*folder);
        bool list = false;
        {
            const std::lock_guard lock(memo().mutex);
            if (const auto found = memo().folders.find(folderPath);
                found != memo().folders.end() && found->second.writes == writes) {
                folderAbsent = found->second.absent;
                if (!found->second.absent && !found->second.listed && ++found->second.misses >= kMissesBeforeListing)
                    list = found->second.listed = true;
            }
        }
        if (list) {
            auto names = listFolder(folderPath);
            const std::lock_guard lock(memo().mutex);
            if (const auto found = memo().folders.find(folderPath); found != memo().folders.end() &&
                                                                    found->second.writes == writes &&
                                                                    missingKeptUnder(memo()) == writes)
                found->second.names = std::move(names);
        }
        if (!folderAbsent) {
            struct stat status {};
            const int error = lookUp(folderPath.c_str(), status);
            folderAbsent = error != 0 && nothingThere(error);
            const std::lock_guard lock(memo().mutex);
            if (missingKeptUnder(memo()) == writes && memo().openScopes > 0) {
                memo().folders.insert_or_assign(folderPath, Memo::Folder{.writes = writes, .absent = *folderAbsent});
                if (*folderAbsent) {
                    memo().lastAbsent = folderPath;
                    memo().lastAbsentWrites = writes;
                }
            }
        }
    }
    const std::lock_guard lock(memo().mutex);
    if (folderAbsent.value_or(false) || !keepMissing(memo(), file, writes)) memo().kept.erase(file);
}

std::string_view fourCC(std::span<const std::byte> bytes, std::size_t at) {
    return {reinterpret_cast<const char*>(bytes.data()) + at, 4};
}

std::uint32_t u32(std::span<const std::byte> bytes, std::size_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = std::to_integer<std::uint32_t>(bytes[at + (bigEndian ? i : 3 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// Where the audio data of a RIFF/RF64/BW64 or AIFF file begins (past the sound
// chunk's own fields, which the parsers read), when the head reaches it.
std::optional<std::size_t> audioStart(std::span<const std::byte> head) {
    if (head.size() < 12) return std::nullopt;
    const std::string_view magic = fourCC(head, 0);
    const bool riff = magic == "RIFF" || magic == "RF64" || magic == "BW64";
    if (!riff && magic != "FORM") return std::nullopt;
    const std::string_view sound = riff ? "data" : "SSND";
    const std::uint64_t fields = riff ? 8 : 16;
    std::uint64_t offset = 12;
    while (head.size() >= 8 && offset <= head.size() - 8) {
        const std::uint64_t size = u32(head, static_cast<std::size_t>(offset) + 4, !riff);
        if (fourCC(head, static_cast<std::size_t>(offset)) == sound)
            return static_cast<std::size_t>(std::min<std::uint64_t>(offset + fields, head.size()));
        offset += 8 + size + (size & 1U);
    }
    return std::nullopt;
}

// Reads [from, to) of the open file into `head`, which is cut to what was read.
void readInto(int descriptor, std::vector<std::byte>& head, std::size_t from, std::size_t to) {
    head.resize(to);
    std::size_t done = from;
    while (done < to) {
        const ssize_t got = ::pread(descriptor, head.data() + done, to - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    head.resize(done);
}

// The file's head, or nothing when it does not open (`absent` then tells whether
// the system found nothing at the path) or has no status.
std::shared_ptr<Snapshot> readSnapshot(const std::string& file, bool& absent) {
    // Not blocking: a named pipe at a media path must not hold the conversion.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    absent = descriptor < 0 && nothingThere(errno);
    if (descriptor < 0) return nullptr;
    noteFileOpened();
    // Only the head is read: no read-ahead of the pages after it.
    (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->stamp = mediaFileStampOf(status);
    snapshot->regular = S_ISREG(status.st_mode);
    if (snapshot->regular) {
        const std::uint64_t size = snapshot->stamp.size;
        readInto(descriptor, snapshot->head, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kFirstRead)));
        if (!audioStart(snapshot->head) && snapshot->head.size() == kFirstRead && size > kFirstRead)
            readInto(descriptor, snapshot->head, kFirstRead,
                     static_cast<std::size_t>(std::min<std::uint64_t>(size, kLongestHead)));
    }
    ::close(descriptor);
    return snapshot;
}

// What is kept of a head: the bytes up to the audio data, which are all that the
// header parsers read there; the samples are not worth holding for every file.
void trimToHeader(Snapshot& snapshot) {
    if (const auto start = audioStart(snapshot.head); start && *start < snapshot.head.size()) {
        snapshot.head.resize(*start);
        snapshot.head.shrink_to_fit();
    }
}

}  // namespace

Scope::Scope() {
    const std::lock_guard lock(memo().mutex);
    ++memo().openScopes;
}

// A scope that forgets this many entries or more lets go of them on a thread: at
// 300,000 files their frees (a path's entry and its head each, cold by then) were
// a tenth of a second of the job thread, between the write and the read-back.
constexpr std::size_t kForgottenOnAThreadFrom = 4096;

Scope::~Scope() {
    auto forgotten = std::make_unique<KeptTable>();
    {
        const std::lock_guard lock(memo().mutex);
        if (--memo().openScopes == 0) forgotten->swap(memo().kept);
    }
    if (forgotten->size() < kForgottenOnAThreadFrom) return;
    const std::lock_guard lock(memo().lettingGoMutex);
    if (memo().lettingGo.joinable()) memo().lettingGo.join();
    try {
        memo().lettingGo = std::thread([table = std::move(forgotten)]() mutable { table.reset(); });
    } catch (const std::system_error&) {
        // No thread: the entries go here, with what was to take them there.
    }
}

JobScope::JobScope() {
    const std::lock_guard lock(memo().mutex);
    if (memo().openJobs++ == 0 && ++memo().job == 0) ++memo().job;  // 0 names no job
}

JobScope::~JobScope() {
    const std::lock_guard lock(memo().mutex);
    --memo().openJobs;
}

AnnouncedWrites::AnnouncedWrites() {
    const std::lock_guard lock(memo().mutex);
    if (memo().openStretches++ == 0) ++memo().writes;
}

AnnouncedWrites::~AnnouncedWrites() {
    const std::lock_guard lock(memo().mutex);
    if (--memo().openStretches > 0) return;
    ++memo().writes;
    // What was found missing holds no more: it goes, so that a job whose media
    // are missing does not hold an entry for each of them in its later steps.
    memo().kept.eraseIf([](const Kept& kept) { return !kept.snapshot; });
    memo().folders.clear();
    memo().lastAbsent.clear();
}

FileWrite::FileWrite() {
    const std::lock_guard lock(memo().mutex);
    ++memo().writesRunning;
}

FileWrite::~FileWrite() {
    const std::lock_guard lock(memo().mutex);
    --memo().writesRunning;
    ++memo().writes;
}

namespace {

// Under the lock: what snapshotOf answers without asking the system, when it
// does: the head seen in the open job, or nothing for a path known missing.
// `kept` is then the scope's entry of the path, when it has one.
std::optional<std::shared_ptr<const Snapshot>> answerWithoutAsking(const Memo& state, const std::string& file,
                                                                   const Kept*& kept) {
    kept = nullptr;
    if (state.openScopes == 0) return std::nullopt;
    kept = state.kept.find(file);
    if (kept && kept->headKept && seenInOpenJob(state, *kept)) return kept->snapshot;
    if (knownMissing(state, file, kept)) return nullptr;
    return std::nullopt;
}

}  // namespace

bool knownMissing(const std::string& file) {
    const std::shared_lock lock(memo().mutex);
    const Kept* kept = nullptr;
    const auto answer = answerWithoutAsking(memo(), file, kept);
    return answer && *answer == nullptr;
}

std::shared_ptr<const Snapshot> snapshotOf(const std::filesystem::path& file) {
    return snapshotOf(file.native());
}

std::shared_ptr<const Snapshot> snapshotOf(const std::string& file) {
    std::shared_ptr<const Snapshot> known;
    bool scoped = false;
    std::optional<std::uint64_t> writes;
    {
        const std::shared_lock lock(memo().mutex);
        scoped = memo().openScopes > 0;
        const Kept* kept = nullptr;
        if (auto answer = answerWithoutAsking(memo(), file, kept)) return std::move(*answer);
        if (kept && kept->headKept) known = kept->snapshot;
        writes = missingKeptUnder(memo());
    }
    bool absent = false;
    if (!scoped) return readSnapshot(file, absent);
    if (known) {
        struct stat status {};
        if (lookUp(file.c_str(), status) == 0 && mediaFileStampOf(status) == known->stamp) {
            const std::lock_guard lock(memo().mutex);
            if (Kept* found = memo().kept.find(file); found && found->snapshot == known)
                found->seenIn = openJob(memo());
            return known;
        }
    }
    std::shared_ptr<Snapshot> read = readSnapshot(file, absent);
    if (!read && absent && writes) {
        noteMissing(file, *writes);
        return nullptr;
    }
    if (read) trimToHeader(*read);
    const std::lock_guard lock(memo().mutex);
    if (memo().openScopes == 0) return read;
    if (read)
        memo().kept.assign(file, Kept{.snapshot = read, .seenIn = openJob(memo())});
    else
        memo().kept.erase(file);
    return read;
}

namespace {

// Whether the path names a regular file when something is there; nothing when
// the system finds nothing (or fails), which is kept only within a stretch of
// announced writes, until the next write.
std::optional<bool> kindOf(const std::string& file) {
    std::optional<std::uint64_t> writes;
    {
        const std::shared_lock lock(memo().mutex);
        const Kept* kept = std::as_const(memo().kept).find(file);
        if (kept && seenInOpenJob(memo(), *kept)) return kept->snapshot->regular;
        if (knownMissing(memo(), file, kept)) return std::nullopt;
        writes = missingKeptUnder(memo());
    }
    struct stat status {};
    if (const int error = lookUp(file.c_str(), status); error != 0) {
        if (writes && nothingThere(error)) noteMissing(file, *writes);
        return std::nullopt;
    }
    const bool regular = S_ISREG(status.st_mode);
    const MediaFileStamp stamp = mediaFileStampOf(status);
    const std::lock_guard lock(memo().mutex);
    if (memo().openJobs == 0) return regular;
    // A kept head of this stamp is the file's; any other is of a file gone since.
    if (Kept* found = memo().kept.find(file);
        found && found->snapshot && found->snapshot->stamp == stamp && found->snapshot->regular == regular) {
        found->seenIn = memo().job;
        return regular;
    }
    auto seen = std::make_shared<Snapshot>();
    seen->stamp = stamp;
    seen->regular = regular;
    memo().kept.assign(file, Kept{.snapshot = std::move(seen), .seenIn = memo().job, .headKept = false});
    return regular;
}

}  // namespace

bool isRegularFile(const std::filesystem::path& file) {
    return kindOf(file.native()).value_or(false);
}

bool isRegularFile(const std::string& file) {
    return kindOf(file).value_or(false);
}

bool exists(const std::filesystem::path& file) {
    return kindOf(file.native()).has_value();
}

std::optional<MediaFileStamp> stampSeenInJob(std::string_view file) {
    const std::shared_lock lock(memo().mutex);
    if (memo().openJobs == 0) return std::nullopt;
    const Kept* found = std::as_const(memo().kept).find(file);
    if (!found || !seenInOpenJob(memo(), *found)) return std::nullopt;
    return found->snapshot->stamp;
}

namespace {

// The head an offer keeps of a file of the stamp: the bytes up to its audio data
// (as trimToHeader leaves a head read here), copied once; none when the bytes
// are not the file's head the status tells of, or do not reach its audio data
// (nor hold all of it).
std::shared_ptr<const Snapshot> offeredSnapshot(const MediaFileStamp& stamp, std::span<const std::byte> head) {
    if (head.size() > stamp.size) return nullptr;  // not the file the status tells of
    const auto start = audioStart(head);
    if (head.size() < stamp.size && !start) return nullptr;
    const std::size_t kept = start ? std::min(*start, head.size()) : head.size();
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->stamp = stamp;
    snapshot->regular = true;
    snapshot->head.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(kept));
    return snapshot;
}

// Under the lock, within a scope: whether a head of the path is kept already,
// which then stays; the offer of a head of the same stamp tells that it is still
// the file's.
bool keepsHeadOffered(Memo& state, std::string_view key, const MediaFileStamp& stamp) {
    Kept* found = state.kept.find(key);
    if (!found || !found->headKept) return false;
    if (found->snapshot->stamp == stamp) found->seenIn = openJob(state);
    return true;
}

// Under the lock, within a scope: keeps an offered head where no head of the
// path is kept.
void keepOffered(Memo& state, std::string_view key, std::shared_ptr<const Snapshot>&& snapshot) {
    const auto [found, added] = state.kept.emplace(key);
    if (added || !found->headKept) *found = Kept{.snapshot = std::move(snapshot), .seenIn = openJob(state)};
}

}  // namespace

void offer(std::string_view file, const struct stat& status, std::span<const std::byte> head) {
    if (!S_ISREG(status.st_mode) || status.st_size < 0 || file.empty()) return;
    const MediaFileStamp stamp = mediaFileStampOf(status);
    {
        const std::lock_guard lock(memo().mutex);
        if (memo().openScopes == 0 || keepsHeadOffered(memo(), file, stamp)) return;
    }
    auto snapshot = offeredSnapshot(stamp, head);
    if (!snapshot) return;
    const std::lock_guard lock(memo().mutex);
    if (memo().openScopes == 0) return;
    keepOffered(memo(), file, std::move(snapshot));
}

std::optional<PreparedOffer> prepareOffer(std::string_view file, const struct stat& status,
                                          std::span<const std::byte> head) {
    if (!S_ISREG(status.st_mode) || status.st_size < 0 || file.empty()) return std::nullopt;
    const MediaFileStamp stamp = mediaFileStampOf(status);
    return PreparedOffer{.file = std::string(file), .stamp = stamp, .snapshot = offeredSnapshot(stamp, head)};
}

void keepOffers(std::span<PreparedOffer> offers) {
    const std::lock_guard lock(memo().mutex);
    if (memo().openScopes == 0) return;
    for (PreparedOffer& offered : offers) {
        if (keepsHeadOffered(memo(), offered.file, offered.stamp) || !offered.snapshot) continue;
        keepOffered(memo(), offered.file, std::move(offered.snapshot));
    }
}

bool keepsOffers() {
    const std::shared_lock lock(memo().mutex);
    return memo().openScopes > 0;
}

std::optional<std::vector<std::byte>> keptRange(const Snapshot& snapshot, std::uint64_t offset, std::size_t count) {
    const std::shared_lock lock(memo().mutex);
    for (const Snapshot::Extent& extent : snapshot.extents) {
        if (offset < extent.offset || offset - extent.offset > extent.bytes.size()) continue;
        const std::uint64_t from = offset - extent.offset;
        if (extent.bytes.size() - from < count) continue;
        const auto start = extent.bytes.begin() + static_cast<std::ptrdiff_t>(from);
        return std::vector<std::byte>(start, start + static_cast<std::ptrdiff_t>(count));
    }
    return std::nullopt;
}

void keepRange(const Snapshot& snapshot, std::uint64_t offset, std::span<const std::byte> bytes) {
    if (bytes.empty() || bytes.size() > kLongestRange) return;
    const std::lock_guard lock(memo().mutex);
    if (snapshot.extents.size() >= kMostRanges) return;
    snapshot.extents.push_back(Snapshot::Extent{.offset = offset, .bytes = {bytes.begin(), bytes.end()}});
}

void noteFileOpened() {
    memo().reads.fetch_add(1, std::memory_order_relaxed);
}

std::size_t fileReads() {
    return memo().reads.load(std::memory_order_relaxed);
}

std::size_t statusLookups() {
    return memo().statusLookups.load(std::memory_order_relaxed);
}

}  // namespace MediaHeaderMemo
