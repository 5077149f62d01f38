#include "VantrelSteinbergReadAdapter/SteinbergToQRBMediaAdapter.h"

#include "VantrelCore/Rules/QRBTextOrder.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <limits>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

constexpr std::string_view kVirtualAudioPrefix = "__SteinbergVirtualAudio__/";

bool isPlaceholder(const std::string& path) { return path.rfind(kVirtualAudioPrefix, 0) == 0; }

// Whether an event's media key is an identity by itself: one that is there and not empty.
bool isOwnIdentity(const std::optional<std::string>& key) { return key && !key->empty(); }

// A local file the user's machine can hold: absolute, and not a single-slash rooted
// (POSIX volume) path, which names a disk of the machine that saved the project.
bool isLocalAbsolute(const std::string& path) {
    if (isPlaceholder(path) || !PortableFilePath::isAbsolute(path)) return false;
    return !(path.size() >= 1 && (path[0] == '/' || path[0] == '\\') && !(path.size() >= 2 && (path[1] == '/' || path[1] == '\\')));
}

// A new audio entry of the file at `path`, filled where it stays in the pool's list
// instead of made apart and moved there: a pool entry is a large record, and every
// file of a large arrangement makes one.
void fillNewEntry(QRBPoolFile& entry, const std::string& path, std::string identity) {
    entry.id = std::move(identity);
    entry.path = path;
    entry.name = PortableFilePath::fileStem(path);
    entry.mediaKind = QRBMediaKind::audio;
}

// A pool file as the model holds it: the adapter is made from the model it reads, so a
// record points into it instead of copying a large pool's paths and descriptors.
struct PoolFileRecord {
    const std::string* path = nullptr;
    const std::string* originalPath = nullptr;  // none when the file has no second path
    const CPRAudioFileModel* audioFile = nullptr;
};

// The path's normal form: the path itself where it is its own, as most are, else `made`.
const std::string& normalPath(const std::string& path, std::string& made) {
    const auto normal = PortableFilePath::normalize(path, made);
    return normal.data() == path.data() && normal.size() == path.size() ? path : made;
}

// File nodes first, then sub-folders, each in stored order. A node is a pool file when
// it has an "AudioFile" descriptor (the model's mark of a pool index) and a path.
// Files in the pool's Trash are not media the project uses: they name files for
// events but make no pool files of their own (an event that plays one registers it).
void walkPool(const CPRPoolNode& node, std::map<std::string, std::string>& nameToPath, std::vector<PoolFileRecord>& records,
              bool inTrash = false) {
    for (const auto& file : node.files) {
        if (file.path.empty()) continue;
        nameToPath[file.name] = file.path;
        if (file.audioFiles.empty() || inTrash) continue;
        const auto& audioFile = file.audioFiles.front().audioFile;
        records.push_back({&file.path, file.altPath.empty() ? nullptr : &file.altPath, audioFile ? &*audioFile : nullptr});
    }
    for (const auto& folder : node.folders) walkPool(folder, nameToPath, records, inTrash || folder.isTrash);
}

}  // namespace

SteinbergToQRBMediaAdapter::FormatWords SteinbergToQRBMediaAdapter::formatWords(const CPRAudioFileModel& file) {
    return {.bitsPerSample = file.descriptorWord8, .channels = file.descriptorWord12, .sampleRate = file.sampleRate};
}

// The descriptor's format fills only the hints still absent: the first record of an
// identity decides. A rate that does not fit an integer is left out.
void SteinbergToQRBMediaAdapter::fillFormatHints(QRBPoolFile& entry, const FormatWords& words) {
    if (!entry.channelsHint && words.channels > 0) entry.channelsHint = words.channels;
    if (!entry.sampleRateHint && words.sampleRate > 0 && words.sampleRate < 1e12)
        entry.sampleRateHint = static_cast<std::int64_t>(std::llround(words.sampleRate));
    if (!entry.bitDepthHint && words.bitsPerSample > 0) entry.bitDepthHint = words.bitsPerSample;
}

namespace {

// An entry's path is made when its file is first registered, among the small blocks of
// the model's events and of the registrations' passing texts; the pool outlives them all
// (it is the session's), and a large project's pool kept those blocks' pages partly used
// after the events went: the read of a written 100,000-item project held 19 MB more
// resident. Made anew when the pool is handed over, after a spent model's events have
// gone, and all before the old ones are let go (a copy freed at once only hands its
// block on to the next), the paths fill the heap's first free blocks instead.
void layOutPathsAnew(std::vector<QRBPoolFile>& pool) {
    std::vector<std::string> paths;
    paths.reserve(pool.size());
    for (const auto& entry : pool) paths.push_back(entry.path);
    for (std::size_t i = 0; i < pool.size(); ++i) pool[i].path.swap(paths[i]);
}

// The positions of the entries in the order of their identities (distinct, so the order
// is the one a sort of the texts gives; the identities of a project share a long head,
// the path of its folder, which the order reads past).
std::vector<std::uint32_t> identityOrder(const std::vector<QRBPoolFile>& entries) {
    std::vector<std::string_view> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) ids.push_back(*entry.id);
    return QRBTextOrder::textOrder(ids);
}

// The audio entries, all with an identity, in the order of their identities: rearranged
// where they stand, one move of each entry along each cycle of the order, instead of
// sorted as a whole, which moves each many times. An order that holds already, as an
// arrangement's files mostly register in turn, is only checked.
void orderByIdentity(std::vector<QRBPoolFile>& entries) {
    const auto before = [](const QRBPoolFile& a, const QRBPoolFile& b) { return *a.id < *b.id; };
    if (std::is_sorted(entries.begin(), entries.end(), before)) return;
    const std::vector<std::uint32_t> order = identityOrder(entries);
    // Position k takes the entry that stood at order[k].
    std::vector<bool> placed(entries.size(), false);
    for (std::size_t start = 0; start < entries.size(); ++start) {
        if (placed[start]) continue;
        placed[start] = true;
        if (order[start] == start) continue;
        auto held = std::move(entries[start]);
        auto at = start;
        for (; order[at] != start; at = order[at]) {
            entries[at] = std::move(entries[order[at]]);
            placed[order[at]] = true;
        }
        entries[at] = std::move(held);
    }
}

std::vector<const CPRAudioEventModel*> trackEvents(const std::vector<CPRAudioEventModel>& own,
                                                   const std::vector<CPRTrackVersionModel>& versions) {
    std::vector<const CPRAudioEventModel*> events;
    for (const auto& event : own) events.push_back(&event);
    for (const auto& version : versions)
        for (const auto& event : version.audioEvents) events.push_back(&event);
    return events;
}

std::vector<const CPRAudioEventModel*> trackEvents(const CPRTrackModel& track) {
    return trackEvents(track.audioEvents, track.trackVersions);
}

// Whether an event of an audio track or of one of its versions names no file: only such
// an event is looked up by its clip name.
bool anyEventWithoutPath(const CPRProjectModel& model) {
    const auto withoutPath = [](const std::vector<CPRAudioEventModel>& events) {
        return std::any_of(events.begin(), events.end(), [](const auto& event) { return event.path.empty(); });
    };
    for (const auto& track : model.tracks) {
        if (track.kind != "Audio") continue;
        if (withoutPath(track.audioEvents)) return true;
        for (const auto& version : track.trackVersions)
            if (withoutPath(version.audioEvents)) return true;
    }
    return false;
}

// The threads init learns the events' facts on: one for a small project.
unsigned factsThreadCount(const SteinbergToQRBMediaAdapter::FactsThreads& threads, std::size_t events) {
    if (events < threads.fromEvents) return 1;
    constexpr unsigned kMostThreads = 4;
    const unsigned all = threads.threads != 0 ? threads.threads : std::max(1u, std::thread::hardware_concurrency());
    return std::min(all, kMostThreads);
}

// Runs work(0) to work(count - 1), each once, on up to `count` threads, the calling one
// among them: what the machine refuses a thread for runs on the calling thread. Once all
// have ended, the failure of the first to fail in their order reaches the caller.
template <class Work>
void eachOnThreads(std::size_t count, const Work& work) {
    std::vector<std::exception_ptr> failures(count);
    const auto run = [&](std::size_t index) noexcept {
        try {
            work(index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        std::size_t started = 1;
        try {
            threads.reserve(count - 1);
            for (; started < count; ++started) threads.emplace_back(run, started);
        } catch (const std::system_error&) {
        }
        for (std::size_t index = started; index < count; ++index) run(index);
        run(0);
    }  // the threads are joined here
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace

SteinbergToQRBMediaAdapter SteinbergToQRBMediaAdapter::init(const CPRProjectModel& model) {
    return init(model, FactsThreads{});
}

SteinbergToQRBMediaAdapter SteinbergToQRBMediaAdapter::init(const CPRProjectModel& model, const FactsThreads& threads) {
    SteinbergToQRBMediaAdapter adapter;
    const double rate = model.sampleRate;
    // The pool's files: the file nodes of the pool tree when the model has the tree,
    // else the project's table of "AudioFile" objects with the path found for each.
    std::vector<PoolFileRecord> records;
    if (model.videoPoolRoot) {
        walkPool(*model.videoPoolRoot, adapter.nameToPath_, records);
    } else {
        for (const auto& entry : model.audioPool)
            if (!entry.path.empty()) records.push_back({.path = &entry.path, .audioFile = &entry.file});
    }
    // The table of names is read only for an event that names no file: a project whose
    // events all name theirs (every large one seen) does not make it.
    if (anyEventWithoutPath(model)) {
        for (const auto& track : model.tracks) {
            if (track.kind != "Audio") continue;
            for (const auto& event : track.audioEvents)
                if (!event.path.empty()) adapter.nameToPath_.try_emplace(PortableFilePath::fileStem(event.path), event.path);
        }
    }
    // An event and a record know one identity each at most: the tables are laid out once for
    // all of them instead of grown, each growth a walk over every identity known by then.
    std::size_t eventCount = 0;
    for (const auto& track : model.tracks) {
        if (track.kind != "Audio") continue;
        eventCount += track.audioEvents.size();
        for (const auto& version : track.trackVersions) eventCount += version.audioEvents.size();
    }
    if (const auto threadCount = factsThreadCount(threads, eventCount); threadCount >= 2) {
        // The lists of events, in the order trackEvents gives them: a list of every event
        // held as much again as the table of which table each event's identity lies in.
        std::vector<std::span<const CPRAudioEventModel>> events;
        for (const auto& track : model.tracks) {
            if (track.kind != "Audio") continue;
            events.emplace_back(track.audioEvents);
            for (const auto& version : track.trackVersions) events.emplace_back(version.audioEvents);
        }
        adapter.recordEventFactsOnThreads(events, eventCount, rate, threadCount, records.size());
    } else {
        adapter.factsByIdentity_.front().reserve(records.size() + eventCount);
        for (const auto& track : model.tracks)
            if (track.kind == "Audio")
                for (const auto* event : trackEvents(track)) adapter.recordEventFacts(*event, rate);
    }
    std::string made;
    for (const auto& record : records) {
        if (!record.audioFile || record.audioFile->frameCount < 1) continue;
        const auto length = CPRTempoMap::rescaleSampleCount(record.audioFile->frameCount, record.audioFile->sampleRate, rate);
        if (!length) continue;
        const auto& path = normalPath(*record.path, made);
        adapter.recordDuration(&adapter.factsAt("steinberg:path:" + path), path, *length);
    }
    // Each identity known by now is mostly one entry of the pool: the entries are laid
    // out once, with room for the video entries the pool ends with.
    const auto identities = adapter.identitiesKnown();
    adapter.poolFiles_.reserve(identities + model.videoPoolEntries.size());
    adapter.entrySlots_.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * identities)));
    for (const auto& record : records) {
        const auto& path = normalPath(*record.path, made);
        if (path.empty()) continue;  // no identity can be made for it
        const auto identity = "steinberg:path:" + path;
        auto& entry = *adapter.registerAudioEntry(path, identity);
        entry.originalPath = record.originalPath ? std::optional(PortableFilePath::normalize(*record.originalPath)) : std::nullopt;
        if (record.audioFile) fillFormatHints(entry, formatWords(*record.audioFile));
    }
    // Nothing is learnt after: what was, is held through the whole import without room to spare.
    adapter.unfiledPaths_.shrink_to_fit();
    adapter.unfiledDurations_.shrink_to_fit();
    return adapter;
}

// What an event knows of its file: its length, its format, its regions and its origin.
SteinbergToQRBMediaAdapter::IdentityFacts* SteinbergToQRBMediaAdapter::factsOf(const CPRAudioEventModel& event) {
    // An event's own key is looked up as it stands, not copied first: every event of a
    // large arrangement records its facts.
    if (isOwnIdentity(event.mediaKey)) return &factsAt(*event.mediaKey);
    const auto identity = audioIdentity(event.path, std::nullopt);
    return identity ? &factsAt(*identity) : nullptr;
}

SteinbergToQRBMediaAdapter::IdentityFacts& SteinbergToQRBMediaAdapter::factsAt(const std::string& identity) {
    // One table, a small project's, is found without hashing the identity for it.
    if (factsByIdentity_.size() == 1) return factsByIdentity_.front()[identity];
    return factsTableOf(std::hash<std::string>{}(identity))[identity];
}

std::size_t SteinbergToQRBMediaAdapter::identitiesKnown() const {
    std::size_t count = 0;
    for (const auto& table : factsByIdentity_) count += table.size();
    return count;
}

std::optional<std::int64_t> SteinbergToQRBMediaAdapter::eventFileLength(const CPRAudioEventModel& event, double rate) {
    if (!event.audioFile || event.audioFile->frameCount < 1 ||
        (!event.audioFile->name.empty() && event.audioFile->name != PortableFilePath::lastComponent(event.path)))
        return std::nullopt;
    return CPRTempoMap::rescaleSampleCount(event.audioFile->frameCount, event.audioFile->sampleRate, rate);
}

void SteinbergToQRBMediaAdapter::recordIdentityFacts(IdentityFacts& facts, const CPRAudioEventModel& event,
                                                     std::optional<std::int64_t> length, std::vector<std::string>& notes) {
    if (length) {
        // Only the event's own key gives its identity the duration; an identity made of
        // the path leaves it to the path's.
        if (isOwnIdentity(event.mediaKey) && !facts.duration) facts.duration = *length;
        // The files the events play are often not among the pool's records (the pool
        // lists edits): their descriptors give those files' format hints.
        if (!facts.format) facts.format = formatWords(*event.audioFile);
    }
    if (!event.regionMarkers.empty() && !facts.regions) facts.regions = poolRegions(event, notes);
    // Cubase stores -1 for a file it did not record: only a time on the timeline is an origin.
    if (std::isfinite(event.regionValue) && event.regionValue > 0.0 && !facts.origin) facts.origin = event.regionValue;
}

void SteinbergToQRBMediaAdapter::recordEventFacts(const CPRAudioEventModel& event, double rate) {
    auto* facts = factsOf(event);
    const auto length = eventFileLength(event, rate);
    if (length) recordDuration(nullptr, event.path, *length);
    if (facts) recordIdentityFacts(*facts, event, length, notes_);
}

void SteinbergToQRBMediaAdapter::recordEventFactsOnThreads(const std::vector<std::span<const CPRAudioEventModel>>& lists,
                                                           std::size_t eventCount, double rate, unsigned threads,
                                                           std::size_t moreIdentities) {
    // The first thread learns the durations by path, which keep the events' order; each of
    // the others the facts of the identities of one table, meeting their events in their
    // order, as one thread meets them. Which table an event's identity lies in is found
    // first, on every thread for a run of the events.
    const std::size_t tables = threads - 1;
    factsByIdentity_ = std::vector<FactsTable>(tables);
    constexpr std::uint8_t kNoIdentity = std::numeric_limits<std::uint8_t>::max();
    std::vector<std::uint8_t> tableOf(eventCount, kNoIdentity);
    // The runs of lists the threads find the tables of, of about as many events each, and
    // where each list's events start among all.
    std::vector<std::size_t> firstEvent(lists.size() + 1, 0);
    for (std::size_t k = 0; k < lists.size(); ++k) firstEvent[k + 1] = firstEvent[k] + lists[k].size();
    std::vector<std::size_t> firstList(threads + 1, lists.size());
    for (std::size_t run = 0, k = 0; run < threads; ++run) {
        while (k < lists.size() && firstEvent[k] < eventCount * run / threads) ++k;
        firstList[run] = k;
    }
    std::vector<std::vector<std::size_t>> eventsOfTable(threads, std::vector<std::size_t>(tables));
    eachOnThreads(threads, [&](std::size_t run) {
        for (auto k = firstList[run]; k < firstList[run + 1]; ++k) {
            for (std::size_t n = 0; n < lists[k].size(); ++n) {
                const auto& event = lists[k][n];
                std::size_t hash = 0;
                if (isOwnIdentity(event.mediaKey)) hash = std::hash<std::string>{}(*event.mediaKey);
                else if (const auto identity = audioIdentity(event.path, std::nullopt)) hash = std::hash<std::string>{}(*identity);
                else continue;
                const auto table = factsTableIndex(hash, tables);
                tableOf[firstEvent[k] + n] = static_cast<std::uint8_t>(table);
                ++eventsOfTable[run][table];
            }
        }
    });
    for (std::size_t table = 0; table < tables; ++table) {
        std::size_t count = moreIdentities / tables;
        for (const auto& counts : eventsOfTable) count += counts[table];
        factsByIdentity_[table].reserve(count);
    }
    // The notes of each table with the position of the event that made them.
    std::vector<std::vector<std::pair<std::size_t, std::string>>> notesOfTable(tables);
    eachOnThreads(threads, [&](std::size_t part) {
        if (part == 0) {
            for (const auto& list : lists)
                for (const auto& event : list)
                    if (const auto length = eventFileLength(event, rate)) recordDuration(nullptr, event.path, *length);
            return;
        }
        const auto table = part - 1;
        auto& facts = factsByIdentity_[table];
        std::vector<std::string> notes;
        std::size_t i = 0;
        for (const auto& list : lists) {
            for (const auto& event : list) {
                const auto at = i++;
                if (tableOf[at] != table) continue;
                auto& known =
                    isOwnIdentity(event.mediaKey) ? facts[*event.mediaKey] : facts[*audioIdentity(event.path, std::nullopt)];
                recordIdentityFacts(known, event, eventFileLength(event, rate), notes);
                for (auto& note : notes) notesOfTable[table].emplace_back(at, std::move(note));
                notes.clear();
            }
        }
    });
    // The notes in the order of the events that made them, each event's in its own order.
    std::vector<std::pair<std::size_t, std::string>> notes;
    for (auto& ofTable : notesOfTable) std::move(ofTable.begin(), ofTable.end(), std::back_inserter(notes));
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& note : notes) notes_.push_back(std::move(note.second));
}

// A region marker of a clip (a take of a cycle recording) stores three doubles: its start
// and length in the file's samples and the project time in seconds where it was recorded
// (the takes of supernova_final.cpr tile their 846145-sample file exactly). A marker whose
// words are no such values is left out and named.
std::vector<QRBPoolFileRegion> SteinbergToQRBMediaAdapter::poolRegions(const CPRAudioEventModel& event,
                                                                        std::vector<std::string>& notes) {
    std::vector<QRBPoolFileRegion> regions;
    for (const auto& marker : event.regionMarkers) {
        const auto start = std::bit_cast<double>(marker.first);
        const auto length = std::bit_cast<double>(marker.second);
        const auto origin = std::bit_cast<double>(marker.third);
        if (!std::isfinite(start) || !std::isfinite(length) || !std::isfinite(origin) || start < 0 || length < 0) {
            notes.push_back("Region \"" + marker.name + "\" of " + PortableFilePath::lastComponent(event.path) +
                            " left out: its stored values are no sample positions");
            continue;
        }
        regions.push_back({.name = marker.name, .startSamples = start, .lengthSamples = length, .originSeconds = origin});
    }
    return regions;
}

void SteinbergToQRBMediaAdapter::recordDuration(IdentityFacts* facts, const std::string& path, std::int64_t length) {
    if (facts && !facts->duration) facts->duration = length;
    if (path.empty()) return;
    unfiledPaths_ += path;
    unfiledDurations_.push_back({.pathEnd = unfiledPaths_.size(), .length = length});
}

void SteinbergToQRBMediaAdapter::forgetUnfiledDurations() {
    std::string().swap(unfiledPaths_);
    std::vector<LearntDuration>().swap(unfiledDurations_);
}

std::optional<std::int64_t> SteinbergToQRBMediaAdapter::durationByPathOrName(const std::string& path) {
    std::size_t start = 0;
    for (const auto& [end, length] : unfiledDurations_) {
        const auto learnt = std::string_view(unfiledPaths_).substr(start, end - start);
        start = end;
        durationByPath_.try_emplace(std::string(learnt), length);
        const auto name = PortableFilePath::lastComponent(learnt);
        if (name.empty()) continue;
        // The first length of a name stays; another length makes the name tell none.
        if (const auto [known, added] = durationByName_.try_emplace(name, length); !added && known->second != length)
            ambiguousNames_.insert(name);
    }
    forgetUnfiledDurations();
    if (const auto byPath = durationByPath_.find(path); byPath != durationByPath_.end()) return byPath->second;
    const auto name = PortableFilePath::lastComponent(path);
    if (ambiguousNames_.contains(name)) return std::nullopt;
    if (const auto byName = durationByName_.find(name); byName != durationByName_.end()) return byName->second;
    return std::nullopt;
}

SteinbergToQRBMediaAdapter::TrackSourceContext SteinbergToQRBMediaAdapter::trackSourceContext(const CPRTrackModel& track) const {
    return trackSourceContext(track.audioEvents, track.trackVersions);
}

SteinbergToQRBMediaAdapter::TrackSourceContext SteinbergToQRBMediaAdapter::trackSourceContext(
    const std::vector<CPRAudioEventModel>& own, const std::vector<CPRTrackVersionModel>& versions) const {
    // The one file of the track's events, and the key of the last event that has one; a
    // second file ends the walk. A path spelled as the one before is not normalised again.
    TrackSourceContext context;
    const std::string* spelled = nullptr;
    const auto sameFile = [&](const CPRAudioEventModel& event) {
        if (event.path.empty()) return true;
        if (!spelled || event.path != *spelled) {
            auto path = PortableFilePath::normalize(event.path);
            if (context.fallbackPath && path != *context.fallbackPath) return false;
            context.fallbackPath = std::move(path);
            spelled = &event.path;
        }
        if (event.mediaKey) context.fallbackIdentity = *event.mediaKey;
        return true;
    };
    for (const auto& event : own)
        if (!sameFile(event)) return {};
    for (const auto& version : versions)
        for (const auto& event : version.audioEvents)
            if (!sameFile(event)) return {};
    if (!context.fallbackPath) return {};
    return context;
}

SteinbergToQRBMediaAdapter::ResolvedSource SteinbergToQRBMediaAdapter::resolveEventSource(const CPRAudioEventModel& event,
                                                                                          const TrackSourceContext& context) const {
    if (!event.path.empty()) return {event.path, event.mediaKey};
    // Every event may be looked up by its clip name: the model records no event that forbids it.
    if (const auto named = nameToPath_.find(event.name); named != nameToPath_.end() && !named->second.empty()) {
        const auto& q = named->second;
        if (event.mediaKey) return {q, event.mediaKey};
        if (context.fallbackPath && *context.fallbackPath == PortableFilePath::normalize(q)) return {q, context.fallbackIdentity};
        return {q, std::nullopt};
    }
    if (context.fallbackPath) return {*context.fallbackPath, context.fallbackIdentity};
    return {"", event.mediaKey};
}

std::optional<std::string> SteinbergToQRBMediaAdapter::audioIdentity(const std::string& path,
                                                                     std::optional<std::string> identity) {
    if (isOwnIdentity(identity)) return identity;
    if (path.empty()) return std::nullopt;
    return "steinberg:path:" + PortableFilePath::normalize(path);
}

void SteinbergToQRBMediaAdapter::recordLocalFile(const std::string& path) {
    if (isLocalAbsolute(path)) localFiles_.try_emplace(PortableFilePath::lastComponent(path), path);
}


void SteinbergToQRBMediaAdapter::registerAudioSource(const std::string& path, const std::optional<std::string>& identity) {
    if (!path.empty() && identity) registerAudioEntry(path, *identity);
}

QRBPoolFile* SteinbergToQRBMediaAdapter::entryOf(const std::string& identity, std::size_t hash) {
    if (entrySlots_.empty()) return nullptr;
    const std::size_t mask = entrySlots_.size() - 1;
    const auto hashBits = static_cast<std::uint32_t>(hash);
    for (std::size_t at = hash & mask; entrySlots_[at] != 0; at = (at + 1) & mask) {
        const std::uint64_t slot = entrySlots_[at];
        if (static_cast<std::uint32_t>(slot >> 32) != hashBits) continue;
        if (auto& entry = poolFiles_[static_cast<std::uint32_t>(slot) - 1]; *entry.id == identity) return &entry;
    }
    return nullptr;
}

void SteinbergToQRBMediaAdapter::fileLastEntry(std::size_t hash) {
    const auto place = [this](std::size_t position, std::size_t hashOfIt) {
        const std::size_t mask = entrySlots_.size() - 1;
        std::size_t at = hashOfIt & mask;
        while (entrySlots_[at] != 0) at = (at + 1) & mask;
        entrySlots_[at] = std::uint64_t{static_cast<std::uint32_t>(hashOfIt)} << 32 | (position + 1);
    };
    const std::size_t count = poolFiles_.size();
    if (2 * count > entrySlots_.size()) {
        entrySlots_.assign(std::bit_ceil(std::max<std::size_t>(16, 4 * count)), 0);
        for (std::size_t i = 0; i + 1 < count; ++i) place(i, std::hash<std::string>{}(*poolFiles_[i].id));
    }
    place(count - 1, hash);
}

QRBPoolFile* SteinbergToQRBMediaAdapter::registerAudioEntry(const std::string& path, const std::string& identity) {
    recordLocalFile(path);
    // Every event of a large arrangement registers its source, and the identities share
    // long folders: the identity is hashed once to find its entry. A new one joins the list,
    // made of its identity's facts, which all are known by now (init's records register
    // last); a known one was made of them at its first registration, which a later one,
    // that learns nothing new, would only repeat.
    const auto hash = std::hash<std::string>{}(identity);
    if (auto* known = entryOf(identity, hash)) {
        if (isPlaceholder(path)) known->availability = QRBMediaAvailability::offline;
        return known;
    }
    auto& entry = poolFiles_.emplace_back();
    auto& table = factsTableOf(hash);
    const auto facts = table.find(HashedIdentity{identity, hash});
    if (facts == table.end()) {
        fillNewEntry(entry, path, identity);
        entry.durationSamples = durationByPathOrName(entry.path);
    } else {
        auto node = table.extract(facts);
        const auto& known = node.mapped();
        fillNewEntry(entry, path, std::move(node.key()));
        entry.durationSamples = known.duration ? known.duration : durationByPathOrName(entry.path);
        if (known.format) fillFormatHints(entry, *known.format);
        if (known.regions) entry.regions = std::move(*node.mapped().regions);
        entry.originSeconds = known.origin;
    }
    fileLastEntry(hash);
    if (isPlaceholder(path)) entry.availability = QRBMediaAvailability::offline;
    return &entry;
}

SteinbergToQRBMediaAdapter::PreparedSource SteinbergToQRBMediaAdapter::prepareAudioSource(const std::string& path,
                                                                                          const std::string& identity) const {
    auto source = prepareSourceEntry(path, identity);
    addKnownFacts(source);
    return source;
}

SteinbergToQRBMediaAdapter::PreparedSource SteinbergToQRBMediaAdapter::prepareSourceEntry(const std::string& path,
                                                                                          const std::string& identity) {
    PreparedSource source{.hash = std::hash<std::string>{}(identity), .durationByPath = true};
    fillNewEntry(source.entry, path, identity);
    if (isPlaceholder(path)) source.entry.availability = QRBMediaAvailability::offline;
    return source;
}

void SteinbergToQRBMediaAdapter::addKnownFacts(PreparedSource& source) const {
    auto& entry = source.entry;
    const auto& table = factsTableOf(source.hash);
    const auto facts = table.find(HashedIdentity{*entry.id, source.hash});
    if (facts == table.end()) return;
    source.facts = facts;
    const auto& known = facts->second;
    entry.durationSamples = known.duration;
    source.durationByPath = !known.duration;
    if (known.format) fillFormatHints(entry, *known.format);
    if (known.regions) entry.regions = *known.regions;
    entry.originSeconds = known.origin;
}

void SteinbergToQRBMediaAdapter::registerPreparedSources(std::vector<PreparedSource>& sources) {
    // The slot each source's search starts at is read a few sources ahead: most of a large
    // arrangement's identities are new, each a slot of the table nothing has read lately.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i + kAhead < sources.size() && !entrySlots_.empty())
            __builtin_prefetch(&entrySlots_[sources[i + kAhead].hash & (entrySlots_.size() - 1)]);
        auto& source = sources[i];
        const auto& path = source.entry.path;
        recordLocalFile(path);
        if (auto* known = entryOf(*source.entry.id, source.hash)) {
            if (isPlaceholder(path)) known->availability = QRBMediaAvailability::offline;
            continue;
        }
        auto& entry = poolFiles_.emplace_back(std::move(source.entry));
        if (source.durationByPath) entry.durationSamples = durationByPathOrName(entry.path);
        fileLastEntry(source.hash);
        source.madeEntry = true;
    }
}

void SteinbergToQRBMediaAdapter::forgetFactsOf(const std::vector<PreparedSource>& sources) {
    // An identity makes its entry once: its facts are let go of once.
    for (const auto& source : sources)
        if (source.madeEntry && source.facts) factsTableOf(source.hash).erase(*source.facts);
}

std::optional<std::string> SteinbergToQRBMediaAdapter::videoIdentity(const std::string& path,
                                                                     std::optional<std::int64_t> runtimeID, bool keyedByPath) {
    if (keyedByPath) {
        if (path.empty()) return std::nullopt;
        return "steinberg:video:path:" + PortableFilePath::normalize(path);
    }
    if (!runtimeID) return std::nullopt;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, static_cast<std::uint64_t>(*runtimeID));
    return "steinberg:video:runtime:" + std::string(digits);
}

std::optional<std::string> SteinbergToQRBMediaAdapter::registerVideoSource(const std::string& path,
                                                                           std::optional<std::int64_t> runtimeID,
                                                                           bool keyedByPath) {
    if (path.empty()) return std::nullopt;
    const auto identity = videoIdentity(path, runtimeID, keyedByPath);
    recordLocalFile(path);
    return identity;
}

void SteinbergToQRBMediaAdapter::endAudioRegistration() {
    std::vector<FactsTable>(1).swap(factsByIdentity_);
    std::vector<std::uint64_t>().swap(entrySlots_);
}

std::vector<QRBPoolFile> SteinbergToQRBMediaAdapter::finishPool(const std::vector<CPRVideoPoolEntryModel>& videoPoolEntries) {
    // The local files no pool entry names get entries of their own. Only their paths are
    // looked for among the entries' (most imports have no local file); a name holds one
    // path, so each path stands once.
    std::unordered_set<std::string_view> unnamed;
    for (const auto& [name, path] : localFiles_) unnamed.insert(path);
    for (const auto& entry : videoPoolEntries)
        if (!unnamed.empty()) unnamed.erase(entry.path);
    // The tables find the entries, which leave now.
    endAudioRegistration();
    auto pool = std::exchange(poolFiles_, {});
    orderByIdentity(pool);
    for (const auto& entry : pool) {
        if (unnamed.empty()) break;
        unnamed.erase(entry.path);
    }
    // The local files left are each one entry.
    pool.reserve(pool.size() + unnamed.size() + videoPoolEntries.size());
    for (const auto& [name, path] : localFiles_) {
        if (!unnamed.contains(path)) continue;
        QRBPoolFile entry{.path = path, .mediaKind = QRBMediaKind::audio};
        entry.durationSamples = durationByPathOrName(path);
        pool.push_back(std::move(entry));
    }
    // No duration is asked for after: the paths laid out anew take the room of the paths
    // the durations were learnt by, where they were laid out beside them (the read of a
    // written 300,000-item project held 9 MB more at its pool).
    forgetUnfiledDurations();
    std::unordered_map<std::string, std::int64_t>().swap(durationByPath_);
    std::unordered_map<std::string, std::int64_t>().swap(durationByName_);
    std::unordered_set<std::string>().swap(ambiguousNames_);
    layOutPathsAnew(pool);
    std::set<std::string> taken;
    for (const auto& entry : videoPoolEntries) {
        const auto identity = videoIdentity(entry.path, entry.runtimeID, !entry.path.empty());
        if (!identity || !taken.insert(*identity).second) continue;
        QRBPoolFile file{.id = identity, .path = entry.path, .durationFrames = 0, .mediaKind = QRBMediaKind::video};
        if (!entry.name.empty()) file.name = entry.name;
        pool.push_back(std::move(file));
    }
    return pool;
}
