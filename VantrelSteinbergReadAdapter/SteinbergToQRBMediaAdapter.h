#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Model/QRBPoolFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Media identities and the media pool of one Steinberg import: every audio and video
// source gets a stable identity text ("steinberg:path:...", "steinberg:video:path:...",
// "steinberg:video:runtime:<16 hex digits>"), and what the project knows of each source
// (length, format hints, offline placeholders) lands in its pool entry.
class SteinbergToQRBMediaAdapter {
public:
    struct TrackSourceContext {
        std::optional<std::string> fallbackPath;
        std::optional<std::string> fallbackIdentity;
    };
    struct ResolvedSource {
        std::string path;  // empty when unresolved
        std::optional<std::string> identity;
    };

    // Builds the tables from the model and registers every file of the audio pool. Never fails.
    static SteinbergToQRBMediaAdapter init(const CPRProjectModel& model);
    // Where init learns what the events tell of their files on more than one thread: a
    // project of `fromEvents` audio events or more, on `threads` in all (the calling one
    // among them; 0: as many as the machine runs at once), four at most. Each identity's
    // facts are learnt on one thread, which meets its events in their order, and the
    // durations by path on another, in the events' order. A smaller project's are learnt
    // on the calling thread. The adapter is the one of one thread.
    struct FactsThreads {
        std::size_t fromEvents = 10'000;
        unsigned threads = 0;
    };
    // The same, learning the events' facts on threads where `threads` puts them.
    static SteinbergToQRBMediaAdapter init(const CPRProjectModel& model, const FactsThreads& threads);

    // Moved, never copied: the tables point into the pool's entries.
    SteinbergToQRBMediaAdapter(SteinbergToQRBMediaAdapter&&) = default;
    SteinbergToQRBMediaAdapter& operator=(SteinbergToQRBMediaAdapter&&) = default;
    SteinbergToQRBMediaAdapter(const SteinbergToQRBMediaAdapter&) = delete;
    SteinbergToQRBMediaAdapter& operator=(const SteinbergToQRBMediaAdapter&) = delete;

    TrackSourceContext trackSourceContext(const CPRTrackModel& track) const;
    // The same of a track whose own events are `events` and whose versions are `versions`.
    TrackSourceContext trackSourceContext(const std::vector<CPRAudioEventModel>& events,
                                          const std::vector<CPRTrackVersionModel>& versions) const;
    ResolvedSource resolveEventSource(const CPRAudioEventModel& event, const TrackSourceContext& context) const;
    static std::optional<std::string> audioIdentity(const std::string& path, std::optional<std::string> identity);
    void registerAudioSource(const std::string& path, const std::optional<std::string>& identity);

    static std::optional<std::string> videoIdentity(const std::string& path, std::optional<std::int64_t> runtimeID,
                                                    bool keyedByPath);
    std::optional<std::string> registerVideoSource(const std::string& path, std::optional<std::int64_t> runtimeID,
                                                   bool keyedByPath);

    // Lets go of what only the registration of audio sources reads: no audio source
    // registers after. The pool is finished as it would have been without.
    void endAudioRegistration();
    // The pool: audio entries by identity, then local files no entry names, then video entries.
    // The audio entries are handed over, not copied: the adapter holds none after, and
    // registers no audio source after.
    std::vector<QRBPoolFile> finishPool(const std::vector<CPRVideoPoolEntryModel>& videoPoolEntries);
    // File name -> absolute local path of the registered sources (the session's path overrides).
    const std::map<std::string, std::string>& localFiles() const { return localFiles_; }
    // What the pool could not carry, for the import's warnings.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    // The words of a file's descriptor that its entry's format hints are made of.
    struct FormatWords {
        std::int64_t bitsPerSample = 0;  // descriptorWord8
        std::int64_t channels = 0;       // descriptorWord12
        double sampleRate = 0.0;
    };
    // What the project tells of one identity's file, each fact from the first event or
    // record that has it, until a source registers the identity: its entry is then made
    // of them, and nothing reads them after.
    struct IdentityFacts {
        std::optional<std::int64_t> duration;
        std::optional<FormatWords> format;                      // of the descriptor of an event's file
        std::optional<std::vector<QRBPoolFileRegion>> regions;  // of the first event that has markers
        std::optional<double> origin;                           // recording time of the file's start, seconds
    };

    static FormatWords formatWords(const CPRAudioFileModel& file);
    static void fillFormatHints(QRBPoolFile& entry, const FormatWords& words);
    // `facts` are those of the identity the duration is known by, if any.
    void recordDuration(IdentityFacts* facts, const std::string& path, std::int64_t length);
    void forgetUnfiledDurations();
    // The duration known by the file at `path`, else by its name where one length holds it.
    std::optional<std::int64_t> durationByPathOrName(const std::string& path);
    void recordLocalFile(const std::string& path);
    // registerAudioSource of a path and identity that are there; returns the identity's entry.
    QRBPoolFile* registerAudioEntry(const std::string& path, const std::string& identity);
    // The entry of `identity`, whose hash is `hash`, if a source registered it.
    QRBPoolFile* entryOf(const std::string& identity, std::size_t hash);
    // Files the entry last made at `hash` in the slots, laying them out anew when half are used.
    void fileLastEntry(std::size_t hash);
    void recordEventFacts(const CPRAudioEventModel& event, double rate);
    // The length of the file an event plays in the project's samples, where its descriptor
    // tells it for the file the event names.
    static std::optional<std::int64_t> eventFileLength(const CPRAudioEventModel& event, double rate);
    // What the event tells of its identity's file beside its length (`length`, above):
    // the facts still unknown. The notes of regions left out go to `notes`.
    static void recordIdentityFacts(IdentityFacts& facts, const CPRAudioEventModel& event, std::optional<std::int64_t> length,
                                    std::vector<std::string>& notes);
    // recordEventFacts of every event of the `lists`, `eventCount` in all, in their order, on
    // `threads` threads (two or more); the tables have room for `moreIdentities` beside the
    // events'.
    void recordEventFactsOnThreads(const std::vector<std::span<const CPRAudioEventModel>>& lists, std::size_t eventCount,
                                   double rate, unsigned threads, std::size_t moreIdentities);
    // The facts of the event's identity (audioIdentity's), made when new; none without one.
    IdentityFacts* factsOf(const CPRAudioEventModel& event);
    static std::vector<QRBPoolFileRegion> poolRegions(const CPRAudioEventModel& event, std::vector<std::string>& notes);

    SteinbergToQRBMediaAdapter() = default;

    // An identity with its hash: a registration hashes its identity once, and finds by the
    // hash both its entry and the facts the entry is made of.
    struct HashedIdentity {
        std::string_view text;
        std::size_t hash = 0;
    };
    // Not noexcept, so that the table keeps each identity's hash beside it.
    struct IdentityHash {
        using is_transparent = void;
        std::size_t operator()(const std::string& identity) const { return std::hash<std::string>{}(identity); }
        std::size_t operator()(const HashedIdentity& identity) const { return identity.hash; }
    };
    struct IdentityEqual {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const { return a == b; }
        bool operator()(const HashedIdentity& a, const std::string& b) const { return a.text == b; }
        bool operator()(const std::string& a, const HashedIdentity& b) const { return a == b.text; }
    };

    std::map<std::string, std::string> nameToPath_;
    // Looked up by identity, path or name only, never walked: hashed, as the paths of a large
    // project share long folders that every comparison of an ordered map reads through.
    // The facts of the identities no source has registered yet: a registration makes its
    // identity's entry of them and lets them go, and the identity (the entry's id) moves
    // from the table into the entry. Kept for every identity until the pool was handed
    // over, they held the read of a written 300,000-item project 130 MB more resident
    // while its tracks were projected.
    //
    // The identities lie in tables of their own by their hash (factsTableOf), one for
    // each thread that learnt them: a large project's are learnt on several at once.
    using FactsTable = std::unordered_map<std::string, IdentityFacts, IdentityHash, IdentityEqual>;
    std::vector<FactsTable> factsByIdentity_ = std::vector<FactsTable>(1);
    // The table of the identity whose hash is `hash`.
    static std::size_t factsTableIndex(std::size_t hash, std::size_t tables) { return (hash >> 40) % tables; }
    FactsTable& factsTableOf(std::size_t hash) { return factsByIdentity_[factsTableIndex(hash, factsByIdentity_.size())]; }
    const FactsTable& factsTableOf(std::size_t hash) const {
        return factsByIdentity_[factsTableIndex(hash, factsByIdentity_.size())];
    }
    // The facts of `identity`, made when new.
    IdentityFacts& factsAt(const std::string& identity);
    std::size_t identitiesKnown() const;
    // The entries by the hash of their identity, which is only in the entry: a source that
    // registers again (every event of a file does) finds its entry by the hash and then
    // compares identities. Open addressing in one block, at most half used, each used slot
    // the entry's position plus one (low half) and the hash's low half (high half): a
    // table of a node for each entry left the nodes' blocks among the session's, and
    // their pages partly used, after it went.
    std::vector<std::uint64_t> entrySlots_;
    // The durations learnt by a file's path, in the order learnt: the tables by path and by
    // name are made of them when a duration is first asked for by path, as an import whose
    // events all know their file's duration by its identity never asks. The paths lie one
    // after another in one text, each duration with where its path ends there: a copy of
    // each path in a block of its own, and a list with room to grow, were 45 MB of the read
    // of a written 300,000-item project while its tracks were projected.
    struct LearntDuration {
        std::uint64_t pathEnd = 0;  // in unfiledPaths_, where the path after it starts
        std::int64_t length = 0;
    };
    std::string unfiledPaths_;
    std::vector<LearntDuration> unfiledDurations_;
    std::unordered_map<std::string, std::int64_t> durationByPath_;
    std::unordered_map<std::string, std::int64_t> durationByName_;
    std::unordered_set<std::string> ambiguousNames_;
    std::map<std::string, std::string> localFiles_;
    std::vector<std::string> notes_;
    // The audio entries in the order their identities were first registered, each found
    // by its identity's hash: the pool orders them by identity where they stand when it
    // is handed over, instead of a tree keyed by a copy of each identity, whose entries
    // were all moved into a new list then (the read of a written 100,000-item project held
    // both, 50 MB more resident at its highest point).
    std::vector<QRBPoolFile> poolFiles_;

public:
    // An audio source made ready for registration apart from the registrations: its
    // identity hashed, and the entry its first registration makes of what the project
    // tells of it. Sources are prepared on any thread while others register prepared
    // sources (registerPreparedSources reads none of what a preparation reads), but never
    // while registerAudioSource or forgetFactsOf runs.
    struct PreparedSource {
        std::size_t hash = 0;
        // The entry's duration is the one known by its path or name, asked for at registration.
        bool durationByPath = false;
        // Set by its registration where the source made its entry.
        bool madeEntry = false;
        QRBPoolFile entry;
        // What the project told of the identity, where it told anything.
        std::optional<FactsTable::const_iterator> facts;
    };
    PreparedSource prepareAudioSource(const std::string& path, const std::string& identity) const;
    // The same in two steps: the entry of the source alone, which reads nothing of the
    // adapter (and so may be made while forgetFactsOf runs), then what the project told
    // of its identity added to it (as prepareAudioSource reads it).
    static PreparedSource prepareSourceEntry(const std::string& path, const std::string& identity);
    void addKnownFacts(PreparedSource& source) const;
    // registerAudioSource of each source's path and identity, in their order: the same
    // entries, of the same facts.
    void registerPreparedSources(std::vector<PreparedSource>& sources);
    // Lets go of the facts the registered `sources` made their entries of, which nothing
    // reads after.
    void forgetFactsOf(const std::vector<PreparedSource>& sources);
};
