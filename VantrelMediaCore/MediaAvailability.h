#pragma once

#include "VantrelMediaCore/MediaHeaderMemo.h"

#include "VantrelCore/Model/AudioFileInfo.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class ConversionCancellationToken;

// Whether the media files of one request are there, each path asked about once.
// A large session names tens of thousands of files, and one request asks about
// each of them several times (origin times, the missing list, the unavailable
// count). Such files usually lie in a few folders: when a folder is missing, one
// look at it answers for every file in it, and a folder asked about for many
// files is listed once, so that the files missing from it are not opened one by
// one, and the files in it are then opened relative to the folder, by their own
// names. What is known is kept per folder, by name. The answers are those of the
// moment each path (or its folder) was first asked about. The header facts of an
// audio file are read once a request too (audioInfo), by the one open that also
// answers whether the file is there; the request is their one holder (they are
// not kept in the probe's process-wide cache), so that they go when the request
// ends. A request that names many files reads their headers ahead on a few
// threads (readAudioInfoAhead), with the answers it would have had one by one.
class MediaAvailability {
public:
    struct State {
        bool exists = false;    // the path names something, as PlatformFileSystem::fileExistsAtPath says
        bool readable = false;  // it opens for reading and is not a folder, as PlatformFileSystem::isReadableAtPath says
    };

    // Returns the state of the path; an empty path neither exists nor is readable.
    State of(std::string_view path);
    bool exists(std::string_view path) { return of(path).exists; }
    bool isReadable(std::string_view path) { return of(path).readable; }

    // The header facts of the audio file at the path, as AudioFileProbe::probe
    // reads them, read once; nothing when the path is not readable or the probe
    // cannot read the file. A file that is probed is not opened a second time to
    // learn that it is there.
    std::optional<AudioFileInfo> audioInfo(std::string_view path);
    // The facts of an audio file that tell where its samples sit in time.
    struct AudioFormat {
        std::int64_t sampleRate = 0;
        std::int64_t channels = 0;
        std::optional<std::int64_t> timeReference;  // bext time reference, in samples
        friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
    };
    // The sample rate, channel count and time reference of audioInfo's answer,
    // read (and kept) as audioInfo reads them: the same answer, looks and
    // reads, without the file's name and its other facts made for each call.
    std::optional<AudioFormat> audioFormat(std::string_view path);
    // Reads the header facts of the paths as audioInfo would, one after the
    // other, but opens and reads the files on a few threads (one where the
    // machine has one core): afterwards audioInfo answers each of them without
    // a look, and every state, fact and answer is the one the calls in turn
    // would have given. Checks the token between files; when it is cancelled,
    // what was read of the paths before the first one not read is kept, the
    // rest is not, and the cancellation error is thrown.
    void readAudioInfoAhead(std::span<const std::string_view> paths,
                            const ConversionCancellationToken* cancellation = nullptr);
    // readAudioInfoAhead, which also returns what audioFormat then answers for
    // each path, in the order of the paths: a caller that asks about every file
    // read ahead does not look each one up again. Throws as readAudioInfoAhead.
    std::vector<std::optional<AudioFormat>> readAudioFormatsAhead(
        std::span<const std::string_view> paths, const ConversionCancellationToken* cancellation = nullptr);
    // Lets go of the header facts read so far; the states of the paths stay known.
    void forgetAudioInfo();

    // How many times the system was asked about a path or a folder (for tests).
    std::size_t systemLookups() const { return lookups; }
    // How many paths readAudioInfoAhead settles, reads and keeps at a time (for
    // tests, which read a few hundred files in several rounds); at least one.
    static constexpr std::size_t kReadsPerRound = 4096;
    void setReadsPerRound(std::size_t count) { readsPerRound = std::max<std::size_t>(count, 1); }

private:
    // The names of one folder: those asked about, each with the number of its
    // entry, and those of the folder's listing, in one text and one
    // open-addressed table over it. A folder of a large session holds tens of
    // thousands of names, which as strings and nodes of their own would each be
    // an allocation, and the names asked about are mostly those listed.
    class NameTable {
    public:
        static constexpr std::uint32_t none = UINT32_MAX;
        // The hash a name is kept under (of its ASCII letters lower-cased):
        // taken once for each question and handed to the calls below.
        static std::uint32_t hashOf(std::string_view name);
        // The number given to the name; none when it has none.
        std::uint32_t find(std::string_view name, std::uint32_t hash) const;
        // Gives the name its number, adding the name when it is not there yet.
        void set(std::string_view name, std::uint32_t hash, std::uint32_t value);
        // Adds a name of the folder's listing.
        void addListed(std::string_view name);
        // Whether the listing holds the name, with ASCII letters compared
        // without their case.
        bool listsIgnoringCase(std::string_view name, std::uint32_t hash) const;
        // Forgets the listing; the names with a number stay.
        void dropListing();
        // Gives each name of the other table that has a number the same number here.
        void numberAsIn(const NameTable& other);

    private:
        struct Slot {
            std::uint32_t offset = 0;
            std::uint32_t length : 30 = 0;
            std::uint32_t listed : 1 = 0;
            std::uint32_t used : 1 = 0;
            std::uint32_t value = none;
            std::uint32_t hash = 0;  // of the name with ASCII letters lower-cased
        };
        // The slot holding the name itself, or the free slot where it would go.
        std::size_t slotOf(std::string_view name, std::uint32_t hash) const;
        Slot& place(std::string_view name, std::uint32_t hash);
        std::string text;
        std::vector<Slot> slots;
        std::size_t count = 0;
    };

    // An open folder, whose files are opened relative to it once it is listed:
    // the system then looks up only the file's own name. A copy opens its own.
    class FolderDescriptor {
    public:
        FolderDescriptor() = default;
        explicit FolderDescriptor(int fd) : fd(fd) {}
        FolderDescriptor(const FolderDescriptor& other);
        FolderDescriptor(FolderDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
        FolderDescriptor& operator=(FolderDescriptor other) noexcept {
            std::swap(fd, other.fd);
            return *this;
        }
        ~FolderDescriptor();
        int get() const { return fd; }

    private:
        int fd = -1;
    };

    // What is known of one folder and of the files asked about in it. Paths
    // without a folder part (or right below the root) are kept whole in a folder
    // of their own, which is never looked at or listed.
    struct Folder {
        std::string path;
        bool absent = false;       // nothing can lie below it
        int filesLookedUp = 0;     // files opened one by one before it is listed
        // listed: `names` holds its entries; ahead: being read on a thread of its own (see ListingAhead)
        enum class Listing { notYet, ahead, listed, refused } listing = Listing::notYet;
        NameTable names;           // the names asked about, each with its entry, and the listing's
        FolderDescriptor descriptor;  // once listed, while few folders are held open
    };

    // The header facts of a probed file as kept: AudioFileInfo without the file
    // name, which is the last component of the path they are kept under (the
    // probe reads the file without one), with the format in the widths its
    // header fields have, and with what a plain file lacks apart. A session
    // names tens of thousands of files.
    struct KeptFacts {
        std::int64_t frameCount = 0;
        std::uint32_t sampleRate = 0;
        std::uint16_t channels = 0;
        std::uint16_t bitDepth = 0;
        std::uint16_t formatTag = 0;
        bool hasFormatTag = false;
        // What a plain file lacks: the UMID parts, the time reference, the channel
        // mask, and the format's values when one of them does not fit its field above.
        struct Rare {
            std::optional<std::vector<std::byte>> bextData;
            std::optional<std::vector<std::byte>> umid;
            std::optional<std::vector<std::byte>> extraMetadata;
            std::optional<std::vector<std::byte>> bextExtraData;
            std::optional<std::int64_t> timeReference;
            std::optional<std::uint32_t> channelMask;
            struct Format {
                std::int64_t sampleRate = 0;
                std::int64_t channels = 0;
                std::int64_t bitDepth = 0;
                std::int64_t formatTag = 0;
            };
            std::optional<Format> wide;
        };
        std::unique_ptr<Rare> rare;

        KeptFacts() = default;
        KeptFacts(KeptFacts&&) = default;
        KeptFacts& operator=(KeptFacts&&) = default;
        KeptFacts(const KeptFacts& other);
        KeptFacts& operator=(const KeptFacts& other) { return *this = KeptFacts(other); }

        // The facts of the info, whose file name is left out.
        static KeptFacts of(AudioFileInfo&& info);
        AudioFileInfo info(std::string_view path) const;
        AudioFormat format() const;
        // The format's values, wherever they are kept.
        Rare::Format widths() const;
    };
    // What is known of one path.
    struct Entry {
        State state;
        bool probed = false;                    // the probe was asked about it (facts: what it read, or none)
        std::uint32_t facts = NameTable::none;  // index into `kept`: most paths of a request are never probed
    };
    // Where a path lies: its folder and its name there, with the name's hash.
    struct Place {
        Folder* folder = nullptr;
        std::string_view name;
        std::uint32_t hash = 0;
    };

    // How a file is opened: relative to its folder's descriptor, or by its whole path.
    struct FileOpening {
        int folder = -1;        // the folder held open when the file was asked about, or -1: by its whole path
        std::string_view name;  // the file's name in that folder
        std::string_view path;
    };
    // What one open of a file told: its state, and the header facts when the
    // probe read them. Made without touching the availability, so that several
    // are made at once on the readers of readAudioInfoAhead.
    struct HeaderRead {
        State state;
        std::optional<KeptFacts> facts;
        // The head for the memo of media heads, made ready where the read was
        // asked to (on the readers), to be kept with the others of its round.
        std::optional<MediaHeaderMemo::PreparedOffer> offer;
        std::size_t lookups = 0;
    };
    struct PendingRead;
    struct Round;
    class Readers;
    class ListingAhead;

    Place placeOf(std::string_view path);
    Entry* entryOf(const Place& place);
    Entry& addEntry(const Place& place, State state);
    // `held`: the folder's descriptor when the folder holds none yet (-1: its own).
    FileOpening openingOf(const Place& place, std::string_view path, int held = -1) const;
    // Whether audioInfo must open the file: not when the folder, an earlier
    // answer (`known`, when there is one) or the folder's listing settles it.
    // With `ahead` (readAhead), a folder's listing may be read on a thread of
    // its own meanwhile: a name of it is then taken as listed (`provisional`)
    // until the listing is merged.
    bool needsHeaderRead(const Place& place, Entry*& known, ListingAhead* ahead = nullptr,
                         bool* provisional = nullptr);
    // The kept facts of the path, read first when audioInfo would read them;
    // nothing when it answers nothing.
    const KeptFacts* factsOf(std::string_view path);
    const KeptFacts* keptFacts(const Entry& entry) const;
    void keep(Entry& entry, HeaderRead&& read);
    static HeaderRead readHeader(const FileOpening& file, std::atomic<bool>& askNoAccessTime,
                                 bool prepareOffer = false);
    static int openFile(const FileOpening& file, std::atomic<bool>& askNoAccessTime, std::size_t& lookups);
    State look(const Place& place, std::string_view path);
    static State lookAfterFailedOpen(int error, std::string_view path, std::size_t& lookups);
    bool isUnlisted(const Place& place, ListingAhead* ahead = nullptr, bool* provisional = nullptr);
    // Takes the listing read ahead into its folder, and forgets the entries of
    // the names kept meanwhile that it does not list. Throws what its reading met.
    void mergeListing(ListingAhead& ahead);
    // readAudioInfoAhead; with `formats`, audioFormat's answer for each path is added to them.
    void readAhead(std::span<const std::string_view> paths, const ConversionCancellationToken* cancellation,
                   std::vector<std::optional<AudioFormat>>* formats);
    // Settles the paths of one round as audioInfo would in turn, and lists the
    // files left to read; with `answers`, also the entry answering for each path.
    void settleRound(std::span<const std::string_view> paths, Round& round, bool answers, ListingAhead* ahead);
    // Keeps the answers of the round's reads in the order of its paths, up to
    // the first one not done, and offers every head read to the memo of media
    // heads; the reads from that one on are left as if never asked for. Returns
    // whether every read was done; else the failure met first, if any.
    bool keepRound(Round& round, std::exception_ptr& failure, ListingAhead* ahead);
    // Leaves the round's reads from the first one on as if never asked for.
    void forgetReads(Round& round, std::size_t first);

    // Looked up by the caller's text without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::deque<Folder> folders;
    // Folders by path; the one asked about last is tried first.
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> folderIndex;
    std::uint32_t lastFolder = NameTable::none;
    std::vector<Entry> entries;
    // The facts read, in blocks of a fixed count that never grow: a list that
    // doubled would hold up to half again as much room as facts.
    static constexpr std::size_t kFactsPerBlock = 4096;
    std::vector<std::vector<KeptFacts>> kept;
    std::uint32_t keptCount = 0;
    std::size_t openFolders = 0;
    std::size_t lookups = 0;
    std::size_t readsPerRound = kReadsPerRound;
    bool askNoAccessTime = true;  // until the system refuses it for a file not ours (see openFile)
};
