#pragma once

#include "VantrelMediaCore/MediaFileStamp.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The first bytes of media files, read once for a whole conversion. The steps of
// one conversion each read the header of every media file of the session (the
// projection, the media plan, the writer's clip records), and a session names
// tens of thousands of files: each step opening each file again costs more than
// the rest of the conversion. While a Scope is open, the first read of a file
// keeps its head (the bytes up to its audio data) and its stamp; a later read of
// the same path asks the system only for the file's stamp, and reads the file
// again when it has changed (a file this conversion wrote over meanwhile).
// Outside a Scope every read opens the file, and nothing is kept.
//
// A job goes further (JobScope): a media folder of a large session holds
// hundreds of thousands of files, where each lookup of a path costs the kernel
// more than the header read it guards, and the steps would look each file up
// about ten times. A job never writes over a media file it did not make (the
// media steps give each output a free name) nor removes one it found, so what
// the system said of a file that is there holds for the rest of the job: its
// head, its stamp and whether it is a regular file are asked once a job. A path
// that is not there is asked about again each time, as the job may write it,
// except within a stretch whose every write is known (AnnouncedWrites).
namespace MediaHeaderMemo {

// The head of one file as it was read.
struct Snapshot {
    // Bytes read behind the head (the chunks after the audio data that a header
    // walk looks at), kept for the next walk of the same file.
    struct Extent {
        std::uint64_t offset = 0;
        std::vector<std::byte> bytes;
    };
    MediaFileStamp stamp;
    bool regular = false;          // a regular file; anything else holds no bytes here
    std::vector<std::byte> head;   // the file's first bytes: all of it, or at least up to its audio data
    mutable std::vector<Extent> extents;  // only through keptRange and keepRange
};

// The bytes [offset, offset + count) of the file when a range read before holds
// them; nothing otherwise.
std::optional<std::vector<std::byte>> keptRange(const Snapshot& snapshot, std::uint64_t offset, std::size_t count);
// Keeps bytes read at the offset behind the head, when they are few (a chunk
// header or a small body) and the file has not many such ranges yet.
void keepRange(const Snapshot& snapshot, std::uint64_t offset, std::span<const std::byte> bytes);

// Keeps the heads read while it is open; the last one to close forgets them.
// Scopes may nest, and may be opened on several threads.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// A Scope for one job (a convert or a preflight), which also trusts what was
// seen of a file that is there for as long as it is open: a kept head whose
// stamp the system gave in this job is returned without asking again. What was
// seen in an earlier job is asked again once. Job scopes may nest.
class JobScope {
public:
    JobScope();
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    Scope heads_;
};

// A stretch of a job whose every write of a file is made inside a FileWrite.
// While one is open (within a scope), a path the system found nothing at (no
// such file, or a part of the path no folder) is not asked about again until
// the next write begins, as nothing can have put a file there meanwhile: with a
// session's media missing, each step (the projection, the media preparation,
// the writer's media identities) would ask the system about each missing file
// again. A folder found missing answers so for every path below it, as a
// moved session's media folder is often gone as a whole. What was found
// missing is forgotten when the last stretch closes (its memory too).
// Stretches may nest.
class AnnouncedWrites {
public:
    AnnouncedWrites();
    ~AnnouncedWrites();
    AnnouncedWrites(const AnnouncedWrites&) = delete;
    AnnouncedWrites& operator=(const AnnouncedWrites&) = delete;
};

// Open while a step writes files (or may: a write that fails can leave a file
// behind): a path found missing before it is asked about again after it, and
// while it runs nothing found missing is taken for true or kept.
class FileWrite {
public:
    FileWrite();
    ~FileWrite();
    FileWrite(const FileWrite&) = delete;
    FileWrite& operator=(const FileWrite&) = delete;
};

// Returns the head of the file: the one kept, when a scope is open and the file's
// stamp is still the one it was read under (within a job scope: when it was seen
// in this job, without asking again); else the file is read now (and kept when a
// scope is open). Nothing when the file does not open or has no status, or when
// the open stretch of announced writes found nothing at the path (or its
// folder) since its last write.
std::shared_ptr<const Snapshot> snapshotOf(const std::filesystem::path& file);
// The same for a path given as text, without a std::filesystem::path made for
// it (a path object splits its text into components, which costs a session of
// tens of thousands of files more than the memo's answer).
std::shared_ptr<const Snapshot> snapshotOf(const std::string& file);
// Whether snapshotOf would answer nothing for the path without asking the
// system: the open stretch of announced writes found nothing at it (or at its
// folder) since its last write. A reader asks first, so that a missing file of
// a large session costs it neither a path object nor a reader.
bool knownMissing(const std::string& file);

// Whether the path names a regular file (links followed), as
// std::filesystem::is_regular_file answers. Within a job scope a path found in
// this job (by this, by a head read, or by a probe's offer) is answered without
// a lookup; one found missing or failing is looked up again each time, but
// for one found missing (or below a folder found missing) within a stretch of
// announced writes since its last write.
bool isRegularFile(const std::filesystem::path& file);
// The same for a path given as text (no std::filesystem::path is built for it):
// the same answer, lookups and entry as isRegularFile(std::filesystem::path(file)).
bool isRegularFile(const std::string& file);
// Whether something is at the path (links followed), as
// PlatformFileSystem::fileExists answers; asked as isRegularFile is.
bool exists(const std::filesystem::path& file);
// The stamp the system gave for the path in the open job, asking nothing of
// it; nothing outside a job or when the path was not seen in it.
std::optional<MediaFileStamp> stampSeenInJob(std::string_view file);

// Keeps the first bytes of a file that another reader has just read from the
// file open at the path (its status as fstat gave it), so that the file is not
// opened again for its head; only while a scope is open, only for a regular
// file whose bytes reach its audio data (or hold all of it), and only when no
// head of the path is kept yet.
void offer(std::string_view file, const struct stat& status, std::span<const std::byte> head);
// Whether an offer made now may be kept (a scope is open): a reader that would
// ask the system for the file's status only to offer its head asks first.
bool keepsOffers();

// An offer made ready by a reader of many files, without the memo's lock: the
// readers of a request read tens of thousands of heads at once, and each offer
// taking the lock on its own kept them waiting on one another. The offers of
// one round of reads are then kept in one pass (keepOffers).
struct PreparedOffer {
    std::string file;
    MediaFileStamp stamp;
    // The head as offer would keep it; none when offer would keep none (it
    // still tells that a head kept already is the file's).
    std::shared_ptr<const Snapshot> snapshot;
};
// What offer(file, status, head) would keep, made now; nothing when offer
// would do nothing at all (no regular file, no path).
std::optional<PreparedOffer> prepareOffer(std::string_view file, const struct stat& status,
                                          std::span<const std::byte> head);
// Keeps the prepared offers, in their order, as offer would have kept each
// when it was prepared, under one lock; their heads are moved into the memo.
void keepOffers(std::span<PreparedOffer> offers);

// How many times a media file was opened for its head or for bytes behind it
// (for tests); a reader that opens its file says so with noteFileOpened.
std::size_t fileReads();
void noteFileOpened();
// How many times the status of a media file was asked of the system by its path
// (for tests); the status of a file opened for its head is not counted.
std::size_t statusLookups();

// How many bytes of a file's start are read at first; a file whose audio data
// starts beyond them is read further, up to kLongestHead.
inline constexpr std::size_t kFirstRead = 4096;
inline constexpr std::size_t kLongestHead = 65'536;
// The most bytes and ranges kept behind the head of one file.
inline constexpr std::size_t kLongestRange = 4096;
inline constexpr std::size_t kMostRanges = 32;

}  // namespace MediaHeaderMemo
