#include "VantrelMediaCore/MediaHeaderMemo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace MediaHeaderMemo {
namespace {

// What is kept of one path: its head, or only its status when no head of it
// was read (a lookup asked whether it is a file).
struct Kept {
    std::shared_ptr<const Snapshot> snapshot;
    std::uint32_t seenIn = 0;  // the job whose lookups gave the snapshot's stamp; 0: none
    bool headKept = true;      // false: the snapshot holds the status only, no bytes
};

struct Memo {
    std::mutex mutex;
    int openScopes = 0;
    int openJobs = 0;
    std::uint32_t job = 0;  // the number of the open job, or of the last one
    std::unordered_map<std::string, Kept> kept;
    std::size_t reads = 0;
    std::size_t statusLookups = 0;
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

// The status of the file by its path (not counted when the file is opened).
bool lookUp(const std::filesystem::path& file, struct stat& status) {
    {
        const std::lock_guard lock(memo().mutex);
        ++memo().statusLookups;
    }
    return ::stat(file.c_str(), &status) == 0;
}

std::string_view fourCC(const std::vector<std::byte>& bytes, std::size_t at) {
    return {reinterpret_cast<const char*>(bytes.data()) + at, 4};
}

std::uint32_t u32(const std::vector<std::byte>& bytes, std::size_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = std::to_integer<std::uint32_t>(bytes[at + (bigEndian ? i : 3 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// Where the audio data of a RIFF/RF64/BW64 or AIFF file begins (past the sound
// chunk's own fields, which the parsers read), when the head reaches it.
std::optional<std::size_t> audioStart(const std::vector<std::byte>& head) {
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

std::shared_ptr<Snapshot> readSnapshot(const std::filesystem::path& file) {
    // Not blocking: a named pipe at a media path must not hold the conversion.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return nullptr;
    noteFileOpened();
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

Scope::~Scope() {
    std::unordered_map<std::string, Kept> forgotten;
    {
        const std::lock_guard lock(memo().mutex);
        if (--memo().openScopes == 0) forgotten.swap(memo().kept);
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

std::shared_ptr<const Snapshot> snapshotOf(const std::filesystem::path& file) {
    std::shared_ptr<const Snapshot> known;
    bool scoped = false;
    {
        const std::lock_guard lock(memo().mutex);
        scoped = memo().openScopes > 0;
        if (const auto found = memo().kept.find(file.native()); scoped && found != memo().kept.end()) {
            if (found->second.headKept && seenInOpenJob(memo(), found->second)) return found->second.snapshot;
            if (found->second.headKept) known = found->second.snapshot;
        }
    }
    if (!scoped) return readSnapshot(file);
    if (known) {
        struct stat status {};
        if (lookUp(file, status) && mediaFileStampOf(status) == known->stamp) {
            const std::lock_guard lock(memo().mutex);
            if (const auto found = memo().kept.find(file.native());
                found != memo().kept.end() && found->second.snapshot == known)
                found->second.seenIn = openJob(memo());
            return known;
        }
    }
    std::shared_ptr<Snapshot> read = readSnapshot(file);
    if (read) trimToHeader(*read);
    const std::lock_guard lock(memo().mutex);
    if (memo().openScopes == 0) return read;
    if (read)
        memo().kept.insert_or_assign(file.native(), Kept{.snapshot = read, .seenIn = openJob(memo())});
    else
        memo().kept.erase(file.native());
    return read;
}

namespace {

// Whether the path names a regular file when something is there; nothing when
// the system finds nothing (or fails), which is never kept.
std::optional<bool> kindOf(const std::filesystem::path& file) {
    {
        const std::lock_guard lock(memo().mutex);
        if (const auto found = memo().kept.find(file.native());
            found != memo().kept.end() && seenInOpenJob(memo(), found->second))
            return found->second.snapshot->regular;
    }
    struct stat status {};
    if (!lookUp(file, status)) return std::nullopt;
    const bool regular = S_ISREG(status.st_mode);
    const MediaFileStamp stamp = mediaFileStampOf(status);
    const std::lock_guard lock(memo().mutex);
    if (memo().openJobs == 0) return regular;
    // A kept head of this stamp is the file's; any other is of a file gone since.
    if (const auto found = memo().kept.find(file.native()); found != memo().kept.end() &&
                                                              found->second.snapshot->stamp == stamp &&
                                                              found->second.snapshot->regular == regular) {
        found->second.seenIn = memo().job;
        return regular;
    }
    auto seen = std::make_shared<Snapshot>();
    seen->stamp = stamp;
    seen->regular = regular;
    memo().kept.insert_or_assign(file.native(), Kept{.snapshot = std::move(seen), .seenIn = memo().job, .headKept = false});
    return regular;
}

}  // namespace

bool isRegularFile(const std::filesystem::path& file) {
    return kindOf(file).value_or(false);
}

bool exists(const std::filesystem::path& file) {
    return kindOf(file).has_value();
}

std::optional<MediaFileStamp> stampSeenInJob(std::string_view file) {
    const std::lock_guard lock(memo().mutex);
    if (memo().openJobs == 0) return std::nullopt;
    const auto found = memo().kept.find(std::string(file));
    if (found == memo().kept.end() || !seenInOpenJob(memo(), found->second)) return std::nullopt;
    return found->second.snapshot->stamp;
}

void offer(std::string_view file, const struct stat& status, std::span<const std::byte> head) {
    if (!S_ISREG(status.st_mode) || status.st_size < 0 || file.empty()) return;
    std::string key;
    const MediaFileStamp stamp = mediaFileStampOf(status);
    {
        const std::lock_guard lock(memo().mutex);
        if (memo().openScopes == 0) return;
        key = file;
        // A head kept already stays; the offer tells that it is still the file's.
        if (const auto found = memo().kept.find(key); found != memo().kept.end() && found->second.headKept) {
            if (found->second.snapshot->stamp == stamp) found->second.seenIn = openJob(memo());
            return;
        }
    }
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->stamp = stamp;
    snapshot->regular = true;
    if (head.size() > snapshot->stamp.size) return;  // not the file the status tells of
    snapshot->head.assign(head.begin(), head.end());
    if (head.size() < snapshot->stamp.size && !audioStart(snapshot->head)) return;
    trimToHeader(*snapshot);
    const std::lock_guard lock(memo().mutex);
    if (memo().openScopes == 0) return;
    const auto [found, added] = memo().kept.try_emplace(std::move(key));
    if (added || !found->second.headKept)
        found->second = Kept{.snapshot = std::move(snapshot), .seenIn = openJob(memo())};
}

std::optional<std::vector<std::byte>> keptRange(const Snapshot& snapshot, std::uint64_t offset, std::size_t count) {
    const std::lock_guard lock(memo().mutex);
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
    const std::lock_guard lock(memo().mutex);
    ++memo().reads;
}

std::size_t fileReads() {
    const std::lock_guard lock(memo().mutex);
    return memo().reads;
}

std::size_t statusLookups() {
    const std::lock_guard lock(memo().mutex);
    return memo().statusLookups;
}

}  // namespace MediaHeaderMemo
