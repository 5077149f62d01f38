/*
 * Reads the Video folder of the pool into entries, then works out which file each entry and each
 * video event stands for. An entry is either full, with name and path, or runtime-only, with just
 * an ID. resolveVideoEvents pairs IDs with paths in three steps: events that carry both, events
 * that carry only an ID, and finally a single leftover pair. The pairs collect in a Resolution and
 * are written back to the model only after the pairing is complete, so the pool entries and the
 * events of all video tracks must be filled in beforehand. Contradictions throw CPRError, while a
 * runtime-only entry that stays unpaired is removed with a diagnostic.
 */
#include "VantrelSteinbergRead/CPRVideoPool.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRMediaGraph.h"

#include <algorithm>
#include <map>
#include <set>

namespace CPRVideoPool {

namespace {

[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

// The ID is as wide as a reference in this file: 4 bytes when the width is 4, else 8.
std::int64_t readRuntimeID(const CPRParsedFile& parsed, std::int64_t at) {
    return parsed.geometry.referenceWidth == 4 ? static_cast<std::int64_t>(readUInt32BE(parsed.data, at))
                                               : static_cast<std::int64_t>(readUInt64BE(parsed.data, at));
}

// One video event of the model, reached through its track and version.
struct EventRef {
    // These are indices into the model, valid as long as no track, version or event is added,
    // removed or moved.
    std::size_t track = 0;
    std::optional<std::size_t> version;  // none: the track's own events
    std::size_t event = 0;
    std::int64_t order = 0;              // the event body's position in the file
};

struct Media {
    std::string path;
    std::string name;
};

// A one-to-one pairing of pool IDs and paths, held as two maps that bind alone changes, so that
// they stay mirror images of each other.
class Resolution {
public:
    explicit Resolution(std::set<std::int64_t> compactIDs) : compactIDs_(std::move(compactIDs)) {}

    // All checks come before the first write, so a rejected pair leaves both maps as they were.
    // Once 7 is bound to a.mov, binding 7 to b.mov or 8 to a.mov throws; binding 7 to a.mov again
    // is allowed and replaces the stored name.
    void bind(std::int64_t runtimeID, const Media& media) {
        if (!compactIDs_.contains(runtimeID)) fail("MVideoEvent references an unknown Video pool RuntimeID");
        if (const auto found = resolved_.find(runtimeID); found != resolved_.end() && found->second.path != media.path)
            fail("Video pool RuntimeID resolves to conflicting paths");
        if (const auto found = idByPath_.find(media.path); found != idByPath_.end() && found->second != runtimeID)
            fail("Video source path resolves to multiple pool RuntimeIDs");
        resolved_[runtimeID] = media;
        idByPath_[media.path] = runtimeID;
    }
    bool isResolved(std::int64_t runtimeID) const { return resolved_.contains(runtimeID); }
    bool isBound(const std::string& path) const { return idByPath_.contains(path); }
    // This lookup and runtimeID below use at(), which throws std::out_of_range rather than
    // CPRError when the key is missing, so callers must know that the pair exists.
    const Media& media(std::int64_t runtimeID) const { return resolved_.at(runtimeID); }
    std::int64_t runtimeID(const std::string& path) const { return idByPath_.at(path); }
    const std::set<std::int64_t>& compactIDs() const { return compactIDs_; }
    std::size_t resolvedCount() const { return resolved_.size(); }
    std::size_t boundPathCount() const { return idByPath_.size(); }

private:
    std::set<std::int64_t> compactIDs_;
    std::map<std::int64_t, Media> resolved_;
    std::map<std::string, std::int64_t> idByPath_;
};

// Merges the events of all video tracks and their versions into one list in file order, which the
// search for preceding files depends on.
std::vector<EventRef> eventOrder(const CPRProjectModel& model) {
    std::vector<EventRef> order;
    for (std::size_t t = 0; t < model.tracks.size(); ++t) {
        const auto& track = model.tracks[t];
        if (track.kind != "Video") continue;
        for (std::size_t e = 0; e < track.videoEvents.size(); ++e) order.push_back({t, std::nullopt, e, track.videoEvents[e].eventObjectRef});
        for (std::size_t v = 0; v < track.trackVersions.size(); ++v)
            for (std::size_t e = 0; e < track.trackVersions[v].videoEvents.size(); ++e)
                order.push_back({t, v, e, track.trackVersions[v].videoEvents[e].eventObjectRef});
    }
    // Events without a reference hold -1 and sort first; equal positions keep the order in which
    // they were collected.
    std::stable_sort(order.begin(), order.end(), [](const EventRef& a, const EventRef& b) { return a.order < b.order; });
    return order;
}

CPRVideoEventModel& eventAt(CPRProjectModel& model, const EventRef& ref) {
    auto& track = model.tracks[ref.track];
    return ref.version ? track.trackVersions[*ref.version].videoEvents[ref.event] : track.videoEvents[ref.event];
}

}  // namespace

std::vector<CPRVideoPoolEntryModel> readVideoPoolEntries(const CPRParsedFile& parsed) {
    // A project without a pool gives an empty list, whereas a pool without exactly one Video
    // folder is an error.
    if (!parsed.pool) return {};
    // The folder is told by its kind: projects save its name in the user's language ("Видео").
    const auto videoFolders = std::count_if(parsed.pool->folders.begin(), parsed.pool->folders.end(),
                                            [](const CPRPoolGroupAuthority& f) { return f.kind == CPRPoolFolderKind::video; });
    if (videoFolders != 1) fail("PPool contains no unique Video folder");
    const auto& folder = *CPRMediaGraph::videoPoolFolder(parsed);
    const auto graph = CPRMediaGraph::buildMediaGraph(parsed, true);
    // Both maps point into graph and folder, which have to stay alive and unchanged until the loop
    // below is done.
    std::map<std::int64_t, const CPRMediaItemAuthority*> items;
    for (const auto& item : graph.items) items.emplace(item.ownerStart, &item);
    std::map<std::int64_t, const CPRVideoPoolLeaf*> compact;
    for (const auto& entry : folder.compactEntries) compact.emplace(entry.payloadStart, &entry);

    const auto fileSize = static_cast<std::int64_t>(parsed.data.size());
    std::vector<CPRVideoPoolEntryModel> entries;
    for (const auto& [start, end] : folder.leafRanges) {
        if (start < 0 || end > fileSize) fail("Video pool child is out of range");
        // A full descriptor is recognised by its start offset alone; a compact entry must match
        // the end of the child's range as well.
        if (const auto item = items.find(start); item != items.end()) {
            entries.push_back({.name = item->second->texts[0], .path = item->second->path(), .isRuntimeOnly = false});
        } else if (const auto entry = compact.find(start); entry != compact.end() && entry->second->payloadEnd == end) {
            entries.push_back({.isRuntimeOnly = true, .runtimeID = readRuntimeID(parsed, start)});
        } else {
            fail("Video pool child has no structural media authority");
        }
    }
    return entries;
}

void resolveVideoEvents(CPRProjectModel& model) {
    const auto order = eventOrder(model);
    std::set<std::int64_t> compactIDs;
    std::size_t compactEntries = 0;
    for (const auto& entry : model.videoPoolEntries) {
        if (!entry.isRuntimeOnly) continue;
        ++compactEntries;
        if (entry.runtimeID) compactIDs.insert(*entry.runtimeID);
    }

    // Events that carry their file: each RuntimeID names one path.
    std::set<std::string> descriptorPaths;
    std::map<std::int64_t, Media> pathByID;
    for (const auto& ref : order) {
        const auto& event = eventAt(model, ref);
        if (event.path.empty()) continue;
        descriptorPaths.insert(event.path);
        if (!event.runtimeID) fail("descriptor MVideoEvent has no derived pool RuntimeID");
        // Several events may share an ID as long as they agree on the path; the name kept is that
        // of the last one in file order.
        if (const auto found = pathByID.find(*event.runtimeID); found != pathByID.end() && found->second.path != event.path)
            fail("MVideoEvent RuntimeID resolves to conflicting video paths");
        pathByID[*event.runtimeID] = {event.path, event.name};
    }
    // The set drops repeated IDs and entries without one, but the counter does not. Entries with
    // 5, 5 and no ID count 3 against a set of 1 and throw. Past this line each runtime-only entry
    // has an ID of its own, so it can be dereferenced below.
    if (compactIDs.size() != compactEntries) fail("Video pool RuntimeID is missing or duplicated");

    Resolution resolution(compactIDs);
    // An ID that is not in the pool is passed over without an error here. Its path stays unbound
    // and must be paired by a later step, or the count check further down throws.
    for (const auto& [runtimeID, media] : pathByID)
        if (compactIDs.contains(runtimeID)) resolution.bind(runtimeID, media);

    // A compact event means the one file seen before it in the file that is not yet paired.
    std::vector<Media> preceding;
    std::set<std::string> seen;
    for (const auto& ref : order) {
        const auto& event = eventAt(model, ref);
        if (!event.path.empty()) {
            // Each path is listed once, with the name of the first event that carries it.
            if (seen.insert(event.path).second) preceding.push_back({event.path, event.name});
            continue;
        }
        if (!event.runtimeID) fail("compact MVideoEvent has no RuntimeID");
        // Further events with an ID that is already paired need no search, and would often fail
        // it, since their file no longer counts as a candidate.
        if (resolution.isResolved(*event.runtimeID)) continue;
        std::vector<const Media*> candidates;
        for (const auto& media : preceding)
            if (!resolution.isBound(media.path)) candidates.push_back(&media);
        // With a.mov and b.mov before the event and a.mov already bound, the ID gets b.mov. If
        // neither is bound there are two candidates, and if both are there is none; either way it
        // throws.
        if (candidates.size() != 1) fail("compact MVideoEvent RuntimeID has ambiguous preceding media");
        if (!compactIDs.contains(*event.runtimeID)) fail("MVideoEvent references an unknown Video pool RuntimeID");
        resolution.bind(*event.runtimeID, *candidates.front());
    }

    // One RuntimeID and one path left over belong together.
    std::vector<std::int64_t> unresolved;
    for (const auto id : compactIDs)
        if (!resolution.isResolved(id)) unresolved.push_back(id);
    std::vector<std::string> unbound;
    for (const auto& path : descriptorPaths)
        if (!resolution.isBound(path)) unbound.push_back(path);
    if (unresolved.size() == 1 && unbound.size() == 1) {
        // The search cannot come up empty: the path was collected from these same events, and none
        // of them has been changed yet.
        const auto first = std::find_if(order.begin(), order.end(),
                                        [&](const EventRef& ref) { return eventAt(model, ref).path == unbound.front(); });
        resolution.bind(unresolved.front(), {unbound.front(), eventAt(model, *first).name});
    }
    // Every bound path comes from an event that carries it, so equal counts mean that all such
    // paths have an ID. The runtimeID lookup in the last loop rests on this.
    if (resolution.boundPathCount() != descriptorPaths.size())
        fail("Video pool graph is ambiguous or has an orphan descriptor/reference node");
    // Every played file has its entry; a compact entry left over names a media record no
    // event holds: there is no file to give it, so it is left out and named.
    std::erase_if(model.videoPoolEntries, [&](const CPRVideoPoolEntryModel& entry) {
        if (!entry.isRuntimeOnly || resolution.isResolved(*entry.runtimeID)) return false;
        model.diagnostics.push_back({-1, "Video pool entry " + std::to_string(*entry.runtimeID) +
                                             " left out: no video event holds the media record it names"});
        return true;
    });

    // Every file an event plays is in the pool. The pool may hold more: a full entry that
    // no event plays is a file the user imported and placed nowhere (or whose events were
    // deleted); it stays a pool entry of its own.
    std::set<std::string> entryPaths;
    // This loop must follow the removal above, because media() throws for an ID that was never
    // paired.
    for (auto& entry : model.videoPoolEntries) {
        if (entry.isRuntimeOnly) {
            const auto& media = resolution.media(*entry.runtimeID);
            entry.name = media.name;
            entry.path = media.path;
        }
        if (!entry.path.empty()) entryPaths.insert(entry.path);
    }
    // std::includes needs both ranges sorted, which the two sets guarantee.
    if (!std::includes(entryPaths.begin(), entryPaths.end(), descriptorPaths.begin(), descriptorPaths.end()))
        fail("MVideoEvent descriptor is not registered in the Video pool");

    for (const auto& ref : order) {
        auto& event = eventAt(model, ref);
        // An event without a path had its ID paired in the search above, or that search would have
        // thrown, so media() finds it.
        if (event.path.empty()) {
            const auto& media = resolution.media(*event.runtimeID);
            event.path = media.path;
            event.name = media.name;
        }
        // The path has to be filled in first, as it is the key here. An event that carried its own
        // file may get a new ID: with 40 stored and its path bound to pool ID 7 as the leftover
        // pair, it ends up with 7.
        event.runtimeID = resolution.runtimeID(event.path);
    }
}

}  // namespace CPRVideoPool
