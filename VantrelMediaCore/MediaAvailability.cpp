#include "VantrelMediaCore/MediaAvailability.h"

#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaNameFolding.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NONBLOCK: asking about a named pipe must not wait for a writer.
constexpr int kOpenForReading = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// The name relative to the folder's descriptor (AT_FDCWD for a whole path).
int openForReadingAt(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A header read takes the file's first page or few, and a chunk or two further on:
// the system's read-ahead would read a few pages more around each, for every file
// of the session (at 90,000 files most of the time the readers spent in the
// kernel). Only a hint: where it is refused, the file reads as before.
void noReadAhead(int fd) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

// Closes a descriptor when it goes out of scope.
struct OpenedFile {
    int fd;
    ~OpenedFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The lookup of a path failed at one of its components: nothing is there, and
// nothing below it either.
bool nameIsAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Files looked up one by one in a folder before it is listed: a project that
// takes a few files from a large library folder does not list the library.
constexpr int kFilesBeforeListing = 8;
// Listed folders held open for the files in them; the files of any other are
// opened by their whole path.
constexpr std::size_t kMostOpenFolders = 64;

}  // namespace

// --- Names of a folder ----------------------------------------------------------

std::size_t MediaAvailability::NameTable::slotOf(std::string_view name, std::uint32_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (!slot.used || (slot.hash == hash && slot.length == name.size() &&
                           std::memcmp(text.data() + slot.offset, name.data(), name.size()) == 0))
            return at;
    }
}

std::uint32_t MediaAvailability::NameTable::hashOf(std::string_view name) {
    return MediaNameFolding::foldedHash(name);
}

std::uint32_t MediaAvailability::NameTable::find(std::string_view name, std::uint32_t hash) const {
    if (slots.empty())
        return none;
    return slots[slotOf(name, hash)].value;
}

bool MediaAvailability::NameTable::listsIgnoringCase(std::string_view name, std::uint32_t hash) const {
    if (slots.empty())
        return false;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask; slots[at].used; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.listed && slot.hash == hash &&
            MediaNameFolding::equalIgnoringCase(std::string_view(text).substr(slot.offset, slot.length), name))
            return true;
    }
    return false;
}

MediaAvailability::NameTable::Slot& MediaAvailability::NameTable::place(std::string_view name, std::uint32_t hash) {
    if ((count + 1) * 4 > slots.size() * 3) {
        std::vector<Slot> grown(std::max<std::size_t>(16, slots.size() * 2));
        std::swap(slots, grown);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : grown) {
            if (!slot.used)
                continue;
            std::size_t at = slot.hash & mask;
            while (slots[at].used)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
    }
    Slot& slot = slots[slotOf(name, hash)];
    if (!slot.used) {
        slot.offset = static_cast<std::uint32_t>(text.size());
        slot.length = static_cast<std::uint32_t>(name.size());
        slot.used = 1;
        slot.hash = hash;
        text.append(name);
        ++count;
    }
    return slot;
}

void MediaAvailability::NameTable::set(std::string_view name, std::uint32_t hash, std::uint32_t value) {
    place(name, hash).value = value;
}

void MediaAvailability::NameTable::addListed(std::string_view name) {
    place(name, MediaNameFolding::foldedHash(name)).listed = 1;
}

void MediaAvailability::NameTable::dropListing() {
    NameTable numbered;
    for (const Slot& slot : slots) {
        if (slot.used && slot.value != none)
            numbered.set(std::string_view(text).substr(slot.offset, slot.length), slot.hash, slot.value);
    }
    *this = std::move(numbered);
}

void MediaAvailability::NameTable::numberAsIn(const NameTable& other) {
    for (const Slot& slot : other.slots) {
        if (slot.used && slot.value != none)
            set(std::string_view(other.text).substr(slot.offset, slot.length), slot.hash, slot.value);
    }
}

MediaAvailability::FolderDescriptor::FolderDescriptor(const FolderDescriptor& other)
    : fd(other.fd >= 0 ? ::fcntl(other.fd, F_DUPFD_CLOEXEC, 0) : -1) {}

MediaAvailability::FolderDescriptor::~FolderDescriptor() {
    if (fd >= 0)
        ::close(fd);
}

// --- Paths ------------------------------------------------------------------------

MediaAvailability::State MediaAvailability::of(std::string_view path) {
    if (path.empty())
        return {};
    // Files of a missing folder are answered by the folder's entry alone, so
    // that tens of thousands of them are not kept; so are files missing from a
    // folder's listing.
    const Place place = placeOf(path);
    if (place.folder->absent)
        return {};
    if (const Entry* known = entryOf(place))
        return known->state;
    if (isUnlisted(place))
        return {};
    const State state = look(place, path);
    addEntry(place, state);
    return state;
}

std::optional<AudioFileInfo> MediaAvailability::audioInfo(std::string_view path) {
    const KeptFacts* facts = factsOf(path);
    return facts != nullptr ? std::optional(facts->info(path)) : std::nullopt;
}

std::optional<MediaAvailability::AudioFormat> MediaAvailability::audioFormat(std::string_view path) {
    const KeptFacts* facts = factsOf(path);
    return facts != nullptr ? std::optional(facts->format()) : std::nullopt;
}

const MediaAvailability::KeptFacts* MediaAvailability::factsOf(std::string_view path) {
    if (path.empty())
        return nullptr;
    const Place place = placeOf(path);
    Entry* known = nullptr;
    if (!needsHeaderRead(place, known))
        return known != nullptr ? keptFacts(*known) : nullptr;
    std::atomic<bool> ask{askNoAccessTime};
    HeaderRead read = readHeader(openingOf(place, path), ask);
    askNoAccessTime = ask.load();
    lookups += read.lookups;
    Entry& entry = known != nullptr ? *known : addEntry(place, read.state);
    keep(entry, std::move(read));
    return keptFacts(entry);
}

// What the folder or an earlier look tells settles a file that is not there
// without opening it.
bool MediaAvailability::needsHeaderRead(const Place& place, Entry*& known, ListingAhead* ahead,
                                        bool* provisional) {
    known = nullptr;
    if (place.folder->absent)
        return false;
    known = entryOf(place);
    if (known != nullptr)
        return !known->probed && known->state.readable;
    return !isUnlisted(place, ahead, provisional);
}

const MediaAvailability::KeptFacts* MediaAvailability::keptFacts(const Entry& entry) const {
    if (entry.facts == NameTable::none)
        return nullptr;
    return &kept[entry.facts / kFactsPerBlock][entry.facts % kFactsPerBlock];
}

// A file the probe reads is there and readable; for any other the open file
// (or the failed open) answers as `look` does. An entry that was known to be
// readable keeps its state.
void MediaAvailability::keep(Entry& entry, HeaderRead&& read) {
    entry.probed = true;
    if (!entry.state.readable || !read.facts)
        return;
    if (keptCount % kFactsPerBlock == 0)
        kept.emplace_back().reserve(kFactsPerBlock);
    kept.back().push_back(std::move(*read.facts));
    entry.facts = keptCount++;
}

// One open answers whether the file is there and reads its header.
MediaAvailability::HeaderRead MediaAvailability::readHeader(const FileOpening& file, std::atomic<bool>& askNoAccessTime,
                                                            bool prepareOffer) {
    HeaderRead read;
    ++read.lookups;
    const OpenedFile opened{openFile(file, askNoAccessTime, read.lookups)};
    if (opened.fd < 0) {
        read.state = lookAfterFailedOpen(errno, file.path, read.lookups);
        return read;
    }
    noReadAhead(opened.fd);
    std::optional<AudioFileInfo> info;
    try {
        // Read without a name: the kept facts take it from the path when asked,
        // instead of the read copying it out for every file.
        info = prepareOffer ? AudioFileProbe::readHeaderOfOpenFile(opened.fd, std::string_view(), file.path, read.offer)
                            : AudioFileProbe::readHeaderOfOpenFile(opened.fd, std::string_view(), file.path);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Not a file the probe reads.
    }
    struct stat status;
    read.state = info ? State{.exists = true, .readable = true}
                      : State{.exists = true, .readable = ::fstat(opened.fd, &status) == 0 && !S_ISDIR(status.st_mode)};
    if (info)
        read.facts = KeptFacts::of(std::move(*info));
    return read;
}

// The header reads of one round of readAudioInfoAhead: the files to open, in
// the order of the paths, each with the entry its answer goes to.
struct MediaAvailability::PendingRead {
    FileOpening file;
    Place place;
    std::uint32_t entry = NameTable::none;
    bool added = false;  // the entry was made for this read (else it was known to be readable)
    bool provisional = false;  // asked while its folder's listing was read ahead: taken as listed
    bool done = false;
    HeaderRead read;
    std::exception_ptr failure;
};

struct MediaAvailability::Round {
    std::vector<PendingRead> pending;
    // The entry that answers for each path of the round (none: nothing does), as
    // audioFormat would find it once the round's reads are kept; a path named
    // twice is read for the first and answered by that read for both.
    std::vector<std::uint32_t> answering;
    bool prepareOffers = false;  // the heads read are made ready for the memo of media heads
};

namespace {

// A readAhead of fewer paths lists its folders on the caller, as audioInfo does.
constexpr std::size_t kListingAheadFrom = 256;

// Header reads of a few files cost less than handing them to a thread.
constexpr std::size_t kReadsPerReader = 64;
constexpr unsigned kMostReaders = 8;

std::size_t readerCount(std::size_t files) {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(files / kReadsPerReader, 1, std::min(kMostReaders, cores));
}

}  // namespace

// The threads that read the files of one readAhead's rounds beside the caller,
// each taking the next file not taken. They are started once, at the first
// round with files enough, and wait between rounds, so that the caller keeps
// one round and settles the next while they read: threads started for every
// round of a large session, with the caller settling alone before and after
// the reads, left them idle for a third of the time.
class MediaAvailability::Readers {
public:
    Readers(std::atomic<bool>& askNoAccessTime, const ConversionCancellationToken* cancellation)
        : ask(askNoAccessTime), cancellation(cancellation) {
        threads.reserve(kMostReaders - 1);
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    // Stops the round being read, if any, and ends the threads.
    ~Readers() {
        abandon();
        {
            const std::lock_guard lock(mutex);
            ending = true;
        }
        handed.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }

    // Hands the round's files to the threads as many as they are worth (none
    // for a few), starting those not started yet; the machine may give fewer.
    void begin(Round& round) {
        files = round.pending;
        prepareOffers = round.prepareOffers;
        next = 0;
        stop = false;
        const std::size_t helpers = readerCount(files.size()) - 1;
        try {
            while (threads.size() < helpers)
                threads.emplace_back([this, index = threads.size()] { serve(index); });
        } catch (const std::system_error&) {
            // The system gives no more threads: the ones started and the caller read the files.
        }
        {
            const std::lock_guard lock(mutex);
            taking = std::min(helpers, threads.size());
            inRound = taking;
            ++handedRounds;
        }
        handed.notify_all();
    }
    // Reads the files of the round the threads have not taken, and returns once
    // the threads are done with it: its reads can then be looked at.
    void finish() {
        readFiles();
        std::unique_lock lock(mutex);
        left.wait(lock, [&] { return inRound == 0; });
    }
    // Stops the round: no file is taken any more, and the threads are done with it on return.
    void abandon() {
        stop = true;
        std::unique_lock lock(mutex);
        left.wait(lock, [&] { return inRound == 0; });
    }

private:
    void readFiles() {
        for (std::size_t i = next++; i < files.size() && !stop.load(std::memory_order_relaxed); i = next++) {
            PendingRead& file = files[i];
            if (cancellation != nullptr && cancellation->isCancelled()) {
                stop = true;
                break;
            }
            try {
                file.read = readHeader(file.file, ask, prepareOffers);
            } catch (...) {
                file.failure = std::current_exception();
                stop = true;
            }
            file.done = true;
        }
    }
    void serve(std::size_t index) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                handed.wait(lock, [&] { return ending || handedRounds != seen; });
                if (ending)
                    return;
                seen = handedRounds;
                if (index >= taking)
                    continue;  // a round of fewer files
            }
            readFiles();
            const std::lock_guard lock(mutex);
            if (--inRound == 0)
                left.notify_all();
        }
    }

    std::atomic<bool>& ask;
    const ConversionCancellationToken* cancellation;
    // The round being read: set before it is handed, under the lock, and read by the threads once handed.
    std::span<PendingRead> files;
    bool prepareOffers = false;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable handed;  // a round was handed, or the threads end
    std::condition_variable left;    // the threads are done with the round
    std::uint64_t handedRounds = 0;
    std::size_t taking = 0;   // the threads that take part in the round
    std::size_t inRound = 0;  // those of them not done with it yet
    bool ending = false;
    std::vector<std::thread> threads;
};

// The listing of one folder read on a thread of its own while the rounds go on.
// A large session's media folder holds a hundred thousand names or more, whose
// listing (which only tells which files are missing) took the job thread a
// tenth of a second or more, with no file read meanwhile. While it is read,
// the files of the folder asked about are taken as listed, and read as any
// other (relative to the folder, held open already); once it is merged, the
// few it does not list are left as if never asked for, as the listing would
// have answered them without a look.
class MediaAvailability::ListingAhead {
public:
    ListingAhead() = default;
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;
    // Waits for the listing; a folder whose listing is not merged is listed again when next asked about.
    ~ListingAhead() {
        if (thread.joinable())
            thread.join();
        if (folder != nullptr && !merged)
            folder->listing = Folder::Listing::notYet;
        if (fd >= 0)
            ::close(fd);
    }

    // Begins reading the listing of the folder, held open as `held`, on a
    // thread (or at once, when the system gives none).
    void begin(Folder& listed, int held, std::unique_ptr<DIR, int (*)(DIR*)> listing) {
        folder = &listed;
        fd = held;
        listed.listing = Folder::Listing::ahead;
        DIR* const directory = listing.release();
        const auto read = [this, directory] {
            const std::unique_ptr<DIR, int (*)(DIR*)> closing(directory, &::closedir);
            try {
                for (;;) {
                    errno = 0;
                    const dirent* entry = ::readdir(directory);
                    if (entry == nullptr) {
                        whole = errno == 0;
                        break;
                    }
                    names.addListed(entry->d_name);
                }
            } catch (...) {
                failure = std::current_exception();  // memory ran out: thrown when merged
            }
            ready.store(true, std::memory_order_release);
        };
        try {
            thread = std::thread(read);
        } catch (const std::system_error&) {
            read();
        } catch (...) {
            ::closedir(directory);  // not read: the folder is listed again when next asked about
            throw;
        }
    }
    bool isReady() const { return ready.load(std::memory_order_acquire); }
    void wait() {
        if (thread.joinable())
            thread.join();
    }

    // A name of the folder kept before the listing was merged, with what its read asked of the system.
    struct Kept {
        std::string_view name;
        std::uint32_t hash = 0;
        std::size_t lookups = 0;
    };

    Folder* folder = nullptr;  // the folder listed, if any
    int fd = -1;               // the folder held open: the reads meanwhile are made relative to it
    bool merged = false;
    std::vector<Kept> keptMeanwhile;
    // Made on the thread until ready.
    NameTable names;
    bool whole = false;  // a listing cut short by an error cannot tell what is missing
    std::exception_ptr failure;

private:
    std::atomic<bool> ready{false};
    std::thread thread;
};

void MediaAvailability::readAudioInfoAhead(std::span<const std::string_view> paths,
                                           const ConversionCancellationToken* cancellation) {
    readAhead(paths, cancellation, nullptr);
}

std::vector<std::optional<MediaAvailability::AudioFormat>> MediaAvailability::readAudioFormatsAhead(
    std::span<const std::string_view> paths, const ConversionCancellationToken* cancellation) {
    std::vector<std::optional<AudioFormat>> formats;
    formats.reserve(paths.size());
    readAhead(paths, cancellation, &formats);
    return formats;
}

// The rounds overlap: while the readers read one, this thread keeps the one
// before and settles the one after, then reads with them. What one round
// settles does not hang on what the round before read (a path of both is read
// for the first and answered by that entry in the second), and a round's reads
// begin once the round before is read, so that the files are opened in the
// order of the rounds as before. When a round is not read in full (a reader
// failed, or the request was cancelled), the round settled after it is left
// as if never asked for, and the error is thrown as the rounds in turn would
// throw it.
void MediaAvailability::readAhead(std::span<const std::string_view> paths,
                                  const ConversionCancellationToken* cancellation,
                                  std::vector<std::optional<AudioFormat>>* formats) {
    if (paths.empty())
        return;
    if (cancellation != nullptr)
        cancellation->throwIfCancelled();
    const auto roundAt = [&](std::size_t from) { return paths.subspan(from, std::min(readsPerRound, paths.size() - from)); };
    const bool answers = formats != nullptr;
    std::atomic<bool> ask{askNoAccessTime};
    // Taken back once the readers are gone, however the reading ends.
    struct AskKept {
        bool& kept;
        const std::atomic<bool>& asked;
        ~AskKept() { kept = asked.load(); }
    } askKept{askNoAccessTime, ask};
    Round rounds[2];
    for (Round& round : rounds) {
        // Room for a whole round at once: a path is marked as read only where its read can be listed.
        round.pending.reserve(std::min(readsPerRound, paths.size()));
        if (answers)
            round.answering.reserve(std::min(readsPerRound, paths.size()));
    }
    // Declared before the readers, so that the folder stays open until they are gone.
    ListingAhead listing;
    ListingAhead* const ahead = paths.size() >= kListingAheadFrom ? &listing : nullptr;
    Readers readers(ask, cancellation);
    settleRound(roundAt(0), rounds[0], answers, ahead);
    readers.begin(rounds[0]);
    for (std::size_t from = 0, turn = 0;; from += readsPerRound, turn ^= 1) {
        Round& round = rounds[turn];
        Round& following = rounds[turn ^ 1];
        const std::size_t nextFrom = from + readsPerRound;
        const bool more = nextFrom < paths.size();
        // The check the rounds in turn make before settling each round.
        bool cancelledBetween = false;
        bool settled = false;
        std::exception_ptr settleFailure;
        if (more) {
            if (cancellation != nullptr && cancellation->isCancelled()) {
                cancelledBetween = true;
            } else {
                try {
                    settleRound(roundAt(nextFrom), following, answers, ahead);
                    settled = true;
                } catch (...) {
                    settleFailure = std::current_exception();
                }
            }
        }
        readers.finish();
        const bool whole = std::all_of(round.pending.begin(), round.pending.end(),
                                       [](const PendingRead& read) { return read.done && !read.failure; });
        if (whole && settled)
            readers.begin(following);
        std::exception_ptr failure;
        bool kept = false;
        try {
            kept = keepRound(round, failure, ahead);
        } catch (...) {
            readers.abandon();
            if (settled || settleFailure)
                forgetReads(following, 0);
            throw;
        }
        if (!kept) {
            // Nothing of the following round was read: it was not handed to the readers.
            if (settled || settleFailure)
                forgetReads(following, 0);
            if (failure)
                std::rethrow_exception(failure);
            assert(cancellation != nullptr);
            cancellation->throwIfCancelled();
        }
        if (answers) {
            for (const std::uint32_t entry : round.answering) {
                const KeptFacts* facts = entry != NameTable::none ? keptFacts(entries[entry]) : nullptr;
                formats->push_back(facts != nullptr ? std::optional(facts->format()) : std::nullopt);
            }
        }
        if (settleFailure)
            std::rethrow_exception(settleFailure);
        if (cancelledBetween)
            cancellation->throwIfCancelled();
        if (!more)
            break;
    }
    if (listing.folder != nullptr && !listing.merged)
        mergeListing(listing);
}

// What audioInfo would settle without a look is settled here, in the order of
// the paths, so that folders are looked at and listed as the calls in turn
// would; the files left are marked as read at once, so that a path met twice
// is read once.
void MediaAvailability::settleRound(std::span<const std::string_view> paths, Round& round, bool answers,
                                    ListingAhead* ahead) {
    round.pending.clear();
    round.answering.clear();
    round.prepareOffers = MediaHeaderMemo::keepsOffers();
    for (const std::string_view path : paths) {
        const auto answeredBy = [&](const Entry* entry) {
            if (answers)
                round.answering.push_back(entry != nullptr ? static_cast<std::uint32_t>(entry - entries.data())
                                                           : NameTable::none);
        };
        if (path.empty()) {
            answeredBy(nullptr);
            continue;
        }
        const Place place = placeOf(path);
        Entry* known = nullptr;
        bool provisional = false;
        if (!needsHeaderRead(place, known, ahead, &provisional)) {
            answeredBy(known);
            continue;
        }
        const bool added = known == nullptr;
        Entry& entry = added ? addEntry(place, State{}) : *known;
        entry.probed = true;
        answeredBy(&entry);
        round.pending.push_back(PendingRead{.file = openingOf(place, path, provisional ? ahead->fd : -1),
                                            .place = place,
                                            .entry = static_cast<std::uint32_t>(&entry - entries.data()),
                                            .added = added,
                                            .provisional = provisional});
    }
}

// The answers are kept in the order of the paths, and so are the heads they
// offer to the memo of media heads, at once.
bool MediaAvailability::keepRound(Round& round, std::exception_ptr& failure, ListingAhead* ahead) {
    std::span<PendingRead> pending = round.pending;
    // A file taken as listed that the listing merged since does not list was
    // not to be opened: nothing of its read is kept or offered.
    const auto unlisted = [&](const PendingRead& read) {
        return read.provisional && ahead->merged && read.place.folder->listing == Folder::Listing::listed &&
               !read.place.folder->names.listsIgnoringCase(read.place.name, read.place.hash);
    };
    // Every head read is offered, as each read would have offered it, those of
    // reads after one that failed or was cancelled too.
    if (round.prepareOffers) {
        std::vector<MediaHeaderMemo::PreparedOffer> offers;
        offers.reserve(pending.size());
        for (PendingRead& read : pending) {
            if (read.read.offer && !unlisted(read))
                offers.push_back(std::move(*read.read.offer));
            read.read.offer.reset();
        }
        MediaHeaderMemo::keepOffers(offers);
    }
    std::size_t settled = 0;
    for (; settled < pending.size() && pending[settled].done && !pending[settled].failure; ++settled) {
        PendingRead& read = pending[settled];
        if (read.provisional) {
            if (unlisted(read)) {
                read.place.folder->names.set(read.place.name, read.place.hash, NameTable::none);
                continue;
            }
            if (!ahead->merged)
                ahead->keptMeanwhile.push_back(
                    {.name = read.place.name, .hash = read.place.hash, .lookups = read.read.lookups});
        }
        lookups += read.read.lookups;
        Entry& entry = entries[read.entry];
        if (read.added)
            entry.state = read.read.state;
        keep(entry, std::move(read.read));
    }
    if (settled == pending.size())
        return true;
    // A reader's failure (memory ran out) is thrown once the others are done.
    for (std::size_t i = settled; i < pending.size() && !failure; ++i)
        failure = pending[i].failure;
    forgetReads(round, settled);
    return false;
}

void MediaAvailability::forgetReads(Round& round, std::size_t first) {
    for (std::size_t i = first; i < round.pending.size(); ++i) {
        const PendingRead& read = round.pending[i];
        lookups += read.read.lookups;
        if (read.added)
            read.place.folder->names.set(read.place.name, read.place.hash, NameTable::none);
        else
            entries[read.entry].probed = false;
    }
}

void MediaAvailability::forgetAudioInfo() {
    for (Entry& entry : entries) {
        entry.probed = false;
        entry.facts = NameTable::none;
    }
    std::vector<std::vector<KeptFacts>>().swap(kept);
    keptCount = 0;
}

MediaAvailability::KeptFacts::KeptFacts(const KeptFacts& other)
    : frameCount(other.frameCount), sampleRate(other.sampleRate), channels(other.channels), bitDepth(other.bitDepth),
      formatTag(other.formatTag), hasFormatTag(other.hasFormatTag),
      rare(other.rare ? std::make_unique<Rare>(*other.rare) : nullptr) {}

namespace {

template <class Field>
bool fits(std::int64_t value) {
    return value >= 0 && static_cast<std::uint64_t>(value) <= std::numeric_limits<Field>::max();
}

}  // namespace

MediaAvailability::KeptFacts MediaAvailability::KeptFacts::of(AudioFileInfo&& info) {
    KeptFacts kept;
    kept.frameCount = info.frameCount;
    kept.hasFormatTag = info.formatTag.has_value();
    const std::int64_t tag = info.formatTag.value_or(0);
    const bool narrow = fits<std::uint32_t>(info.sampleRate) && fits<std::uint16_t>(info.channels) &&
                        fits<std::uint16_t>(info.bitDepth) && fits<std::uint16_t>(tag);
    if (narrow) {
        kept.sampleRate = static_cast<std::uint32_t>(info.sampleRate);
        kept.channels = static_cast<std::uint16_t>(info.channels);
        kept.bitDepth = static_cast<std::uint16_t>(info.bitDepth);
        kept.formatTag = static_cast<std::uint16_t>(tag);
    }
    if (info.bextData || info.umid || info.extraMetadata || info.bextExtraData || info.timeReference ||
        info.channelMask || !narrow) {
        kept.rare = std::make_unique<Rare>(Rare{
            .bextData = std::move(info.bextData),
            .umid = std::move(info.umid),
            .extraMetadata = std::move(info.extraMetadata),
            .bextExtraData = std::move(info.bextExtraData),
            .timeReference = info.timeReference,
            .channelMask = info.channelMask,
            .wide = narrow ? std::nullopt
                           : std::optional(Rare::Format{.sampleRate = info.sampleRate,
                                                        .channels = info.channels,
                                                        .bitDepth = info.bitDepth,
                                                        .formatTag = tag})});
    }
    return kept;
}

AudioFileInfo MediaAvailability::KeptFacts::info(std::string_view path) const {
    AudioFileInfo info;
    info.fileName = lastComponent(path);
    info.frameCount = frameCount;
    const Rare::Format format = widths();
    info.sampleRate = format.sampleRate;
    info.channels = format.channels;
    info.bitDepth = format.bitDepth;
    if (hasFormatTag)
        info.formatTag = format.formatTag;
    if (rare) {
        info.bextData = rare->bextData;
        info.umid = rare->umid;
        info.extraMetadata = rare->extraMetadata;
        info.bextExtraData = rare->bextExtraData;
        info.channelMask = rare->channelMask;
        info.timeReference = rare->timeReference;
    }
    return info;
}

MediaAvailability::AudioFormat MediaAvailability::KeptFacts::format() const {
    const Rare::Format format = widths();
    return AudioFormat{.sampleRate = format.sampleRate,
                       .channels = format.channels,
                       .timeReference = rare ? rare->timeReference : std::nullopt};
}

MediaAvailability::KeptFacts::Rare::Format MediaAvailability::KeptFacts::widths() const {
    return rare && rare->wide ? *rare->wide
                              : Rare::Format{.sampleRate = sampleRate,
                                             .channels = channels,
                                             .bitDepth = bitDepth,
                                             .formatTag = formatTag};
}

// The folder part is everything before the last separator; a file right below
// the root or without a folder part is kept whole in the folder of such paths,
// which is never looked at.
MediaAvailability::Place MediaAvailability::placeOf(std::string_view path) {
    // Nothing is asked of the names of a missing folder.
    const auto placed = [](Folder& folder, std::string_view name) {
        return Place{.folder = &folder, .name = name, .hash = folder.absent ? 0 : NameTable::hashOf(name)};
    };
    // A request asks about the files of one folder in a row: a path that is the
    // folder asked about last, a separator and a name without one lies there,
    // which two forward searches tell without looking for the last separator
    // from the end of the name. (The loose folder has no path and is left to
    // the search below.)
    if (lastFolder != NameTable::none) {
        Folder& last = folders[lastFolder];
        const std::size_t length = last.path.size();
        if (length > 0 && path.size() > length && path[length] == '/' && path.starts_with(last.path) &&
            std::memchr(path.data() + length + 1, '/', path.size() - length - 1) == nullptr)
            return placed(last, path.substr(length + 1));
    }
    const std::size_t separator = path.rfind('/');
    const bool loose = separator == std::string_view::npos || separator == 0;
    const std::string_view folderPath = loose ? std::string_view() : path.substr(0, separator);
    const std::string_view name = loose ? path : path.substr(separator + 1);
    if (lastFolder != NameTable::none && folders[lastFolder].path == folderPath)
        return placed(folders[lastFolder], name);
    if (const auto known = folderIndex.find(folderPath); known != folderIndex.end()) {
        lastFolder = known->second;
        return placed(folders[lastFolder], name);
    }
    Folder folder{.path = std::string(folderPath)};
    if (loose) {
        folder.listing = Folder::Listing::refused;  // its names are whole paths
    } else {
        struct stat status;
        ++lookups;
        if (::stat(folder.path.c_str(), &status) == 0)
            folder.absent = !S_ISDIR(status.st_mode);  // a file in place of the folder: nothing can lie below it
        else
            folder.absent = nameIsAbsent(errno);  // any other failure leaves the files to be asked about one by one
    }
    lastFolder = static_cast<std::uint32_t>(folders.size());
    folderIndex.emplace(folder.path, lastFolder);
    folders.push_back(std::move(folder));
    return placed(folders[lastFolder], name);
}

MediaAvailability::Entry* MediaAvailability::entryOf(const Place& place) {
    const std::uint32_t index = place.folder->names.find(place.name, place.hash);
    return index == NameTable::none ? nullptr : &entries[index];
}

MediaAvailability::Entry& MediaAvailability::addEntry(const Place& place, State state) {
    place.folder->names.set(place.name, place.hash, static_cast<std::uint32_t>(entries.size()));
    return entries.emplace_back(Entry{.state = state});
}

// The file relative to its folder when the folder is held open and the name is
// one of its entries' (not "." or ".."), else by the whole path.
MediaAvailability::FileOpening MediaAvailability::openingOf(const Place& place, std::string_view path,
                                                          int held) const {
    const int heldFolder = held >= 0 ? held : place.folder->descriptor.get();
    const std::string_view name = place.name;
    const bool byName = heldFolder >= 0 && !name.empty() && name.size() <= NAME_MAX && name != "." && name != "..";
    return {.folder = byName ? heldFolder : -1, .name = name, .path = path};
}

// Returns the descriptor, or -1 with errno set.
int MediaAvailability::openFile(const FileOpening& file, std::atomic<bool>& askNoAccessTime, std::size_t& lookups) {
    char text[NAME_MAX + 1];
    std::string wholePath;
    int folder = AT_FDCWD;
    const char* opened = nullptr;
    if (file.folder >= 0) {
        std::memcpy(text, file.name.data(), file.name.size());
        text[file.name.size()] = '\0';
        folder = file.folder;
        opened = text;
    } else {
        wholePath = std::string(file.path);
        opened = wholePath.c_str();
    }
    // Reading a header is not meant to touch the file: without O_NOATIME the
    // first look after a file was written stores its access time, one inode
    // write for each file of a freshly recorded session. The system grants it
    // only for files of the process's owner, so a refusal opens the file as
    // before, and the files after it are opened as before without asking.
    if (askNoAccessTime.load(std::memory_order_relaxed)) {
        const int fd = openForReadingAt(folder, opened, kOpenForReading | O_NOATIME);
        if (fd >= 0 || errno != EPERM)
            return fd;
        askNoAccessTime.store(false, std::memory_order_relaxed);
        ++lookups;
    }
    return openForReadingAt(folder, opened, kOpenForReading);
}

// One open answers both questions for a file that is there or plainly absent;
// only a refused open (permissions, a socket) needs a second look to tell
// whether something is there.
MediaAvailability::State MediaAvailability::look(const Place& place, std::string_view path) {
    ++lookups;
    std::atomic<bool> ask{askNoAccessTime};
    const OpenedFile file{openFile(openingOf(place, path), ask, lookups)};
    const int error = errno;
    askNoAccessTime = ask.load();
    if (file.fd >= 0) {
        struct stat status;
        const bool statusRead = ::fstat(file.fd, &status) == 0;
        return {.exists = true, .readable = statusRead && !S_ISDIR(status.st_mode)};
    }
    return lookAfterFailedOpen(error, path, lookups);
}

MediaAvailability::State MediaAvailability::lookAfterFailedOpen(int error, std::string_view path,
                                                                std::size_t& lookups) {
    if (nameIsAbsent(error))
        return {};
    struct stat status;
    ++lookups;
    return {.exists = ::stat(std::string(path).c_str(), &status) == 0, .readable = false};
}

// True when the folder's listing shows that nothing of the name is in it.
// The listing is compared with ASCII letters folded, so that a folder on a file
// system that ignores case still opens the file; a name with other characters
// (which such a file system may fold or normalize) is always opened. The
// folder stays open for the files in it once listed.
bool MediaAvailability::isUnlisted(const Place& place, ListingAhead* ahead, bool* provisional) {
    Folder& folder = *place.folder;
    const std::string_view name = place.name;
    const bool plainName = !name.empty() && name != "." && name != ".." && MediaNameFolding::isASCII(name);
    if (!plainName || folder.listing == Folder::Listing::refused)
        return false;
    if (folder.listing == Folder::Listing::ahead) {
        assert(ahead != nullptr && ahead->folder == &folder);
        if (!ahead->isReady()) {
            *provisional = true;
            return false;
        }
        mergeListing(*ahead);
        if (folder.listing != Folder::Listing::listed)
            return false;
    }
    if (folder.listing == Folder::Listing::notYet) {
        if (++folder.filesLookedUp <= kFilesBeforeListing)
            return false;
        ++lookups;
        folder.listing = Folder::Listing::refused;  // unless listed whole below: the files are opened one by one
        OpenedFile opened{::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        const int listed = opened.fd >= 0 ? ::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0) : -1;
        // Closed however the listing ends, also when keeping a name runs out of memory.
        std::unique_ptr<DIR, int (*)(DIR*)> listing(listed >= 0 ? ::fdopendir(listed) : nullptr, &::closedir);
        if (listing == nullptr) {
            if (listed >= 0)
                ::close(listed);
            return false;
        }
        // One folder a readAhead is listed ahead: the first, as a session's media lie mostly in one.
        if (ahead != nullptr && ahead->folder == nullptr) {
            ahead->begin(folder, std::exchange(opened.fd, -1), std::move(listing));
            return isUnlisted(place, ahead, provisional);
        }
        bool whole = true;  // a listing cut short by an error cannot tell what is missing
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (entry == nullptr) {
                whole = errno == 0;
                break;
            }
            folder.names.addListed(entry->d_name);
        }
        if (!whole) {
            folder.names.dropListing();
            return false;
        }
        folder.listing = Folder::Listing::listed;
        if (openFolders < kMostOpenFolders) {
            ++openFolders;
            folder.descriptor = FolderDescriptor(std::exchange(opened.fd, -1));
        }
    }
    return !folder.names.listsIgnoringCase(name, place.hash);
}

void MediaAvailability::mergeListing(ListingAhead& ahead) {
    ahead.wait();
    Folder& folder = *ahead.folder;
    ahead.merged = true;
    folder.listing = Folder::Listing::refused;  // unless listed whole: the files are opened one by one
    if (ahead.failure)
        std::rethrow_exception(ahead.failure);
    if (!ahead.whole)
        return;
    // The listing's table takes the names asked about meanwhile, which are few beside it.
    ahead.names.numberAsIn(folder.names);
    folder.names = std::move(ahead.names);
    folder.listing = Folder::Listing::listed;
    if (openFolders < kMostOpenFolders) {
        ++openFolders;
        folder.descriptor = FolderDescriptor(std::exchange(ahead.fd, -1));
    }
    for (const ListingAhead::Kept& kept : ahead.keptMeanwhile) {
        if (!folder.names.listsIgnoringCase(kept.name, kept.hash)) {
            folder.names.set(kept.name, kept.hash, NameTable::none);
            lookups -= kept.lookups;
        }
    }
    std::vector<ListingAhead::Kept>().swap(ahead.keptMeanwhile);
}
