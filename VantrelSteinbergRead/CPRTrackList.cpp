#include "VantrelSteinbergRead/CPRTrackList.h"

#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelSteinbergRead/CPRAutomation.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRResidentPages.h"
#include "VantrelSteinbergRead/Container/CPRMidiTrackRouting.h"
#include "VantrelSteinbergRead/CPRMediaGraph.h"
#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/CPRMixerReaders.h"
#include "VantrelSteinbergRead/CPRModelTables.h"
#include "VantrelSteinbergRead/CPRTrackReaders.h"
#include "VantrelSteinbergRead/CPRTrackVersions.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace CPRTrackList {
namespace {

using namespace CPRModelBytes;

void testToken(const ConversionCancellationToken* token) {
    if (token) token->throwIfCancelled();
}

// Whether a class of this name can be a track's: every name of the kind table ends in
// "Track" or "TrackEvent", and any other name taken ends in "TrackEvent". An arrangement
// declares classes for each of its tracks and events, most of them no track's: a name that
// ends otherwise goes without a lookup in the tables.
bool mayNameTrackClass(std::string_view name) { return name.ends_with("Track") || name.ends_with("TrackEvent"); }

const std::map<std::string, std::string>& kindByClass() {
    static const std::map<std::string, std::string> table = {
        {"MAudioTrackEvent", "Audio"},        {"MInstrumentTrackEvent", "Instrument"},
        {"MSamplerTrackEvent", "Sampler"},    {"MMidiTrackEvent", "MIDI"},
        {"MFXChannelTrackEvent", "FX Channel"}, {"MGroupChannelTrackEvent", "Group"},
        {"MVCAFaderTrackEvent", "VCA"},       {"MMarkerTrackEvent", "Marker"},
        {"MRulerTrackEvent", "Ruler"},        {"MTimeScaleTrack", "Ruler"},
        {"MChordTrackEvent", "Chord"},        {"MPlayRangeTrackEvent", "Arranger"},
        {"MVideoTrackEvent", "Video"},        {"MTransposeTrackEvent", "Transpose"},
        {"MLoudnessTrackEvent", "Loudness"},  {"MTempoTrackEvent", "Tempo"},
        {"MSignatureTrackEvent", "Signature"}, {"MFolderTrack", "Folder"},
        {"MDeviceTrackEvent", "Device"},      {"MAutomationTrackEvent", "Automation"},
    };
    [[maybe_unused]] static const bool everyNameTaken =
        std::all_of(table.begin(), table.end(), [](const auto& entry) { return mayNameTrackClass(entry.first); });
    assert(everyNameTaken);
    return table;
}

const std::set<std::string>& ignoredTrackClasses() {
    static const std::set<std::string> classes = {"MAudioTrack", "MAutomationTrack", "MTrack",
                                                  "MTrackEvent", "MAudioTrack", "MAutoListNode", "MAutomationNode"};
    return classes;
}

bool isMidiCapable(const std::string& kind) { return kind == "MIDI" || kind == "Instrument" || kind == "Sampler"; }

// Objects of a class in [from, to), each followed by those nested in its body, depth first.
void nestedOwners(const CPRParsedFile& parsed, const CPRClassDecl& declaration, std::int64_t from, std::int64_t to,
                  std::vector<CPROwnerOfClass>& out, int depth) {
    if (depth > 64) return;
    for (const auto& owner : parsed.ownersOf(declaration, from, to)) {
        out.push_back(owner);
        nestedOwners(parsed, declaration, owner.bodyStart, owner.bodyStart + owner.bodySize, out, depth + 1);
    }
}

// An object of a track class found in the arrangement, in the order the search found it.
struct TrackObject {
    CPROwnerOfClass object;
    std::string className;
    std::string kind;
    bool foundNested = false;  // a folder the chain of owners passed over, found inside another
};

// Which of the objects to keep: an object's content holds whole objects (a folder its
// tracks, a track its automation), so one that starts inside another and ends past it
// is no object. A word in a track's content can read as the class word of a track
// class followed by a size that fits the arrangement: a large project holds enough
// such words for one of them to turn a run of tracks into a folder (or a tempo track)
// that spans them. Of two objects that cross, the one that starts later goes.
std::vector<bool> properlyNested(const std::vector<TrackObject>& objects) {
    const auto end = [&](std::size_t i) { return objects[i].object.bodyStart + objects[i].object.bodySize; };
    std::vector<std::size_t> order(objects.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // By start, and of two that start together the larger first, which holds the other.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = objects[a].object;
        const auto& y = objects[b].object;
        return x.bodyStart != y.bodyStart ? x.bodyStart < y.bodyStart : end(a) > end(b);
    });
    std::vector<bool> kept(objects.size(), false);
    std::vector<std::size_t> open;  // the kept objects that hold the current position, innermost last
    for (const std::size_t i : order) {
        while (!open.empty() && end(open.back()) <= objects[i].object.bodyStart) open.pop_back();
        if (!open.empty() && end(i) > end(open.back())) continue;
        kept[i] = true;
        open.push_back(i);
    }
    return kept;
}

// The objects the object index places. The search for a class's objects takes any word
// that names its declaration and has a size that fits; a word in a track's content (a
// position, an identifier) reads so too, and one whose size ends inside the track would be
// read as a folder, tempo or signature track in it. The index decides by the objects
// around the word: it is no object where its size reaches past one of them, or where the
// parse placed an object it cannot stand beside. The index reads the four-byte words of a
// RIFF project only; a RIF2 project keeps what the search found.
std::vector<TrackObject> indexedObjects(const CPRParsedFile& parsed, std::vector<TrackObject> objects,
                                       CPRResidentPages& pages) {
    if (objects.empty() || parsed.geometry.referenceWidth != 4 || parsed.geometry.sizeWidth != 4) return objects;
    std::vector<std::int64_t> contentStarts;
    contentStarts.reserve(objects.size());
    for (const auto& object : objects) contentStarts.push_back(object.object.bodyStart);
    const auto placed = CPRFalseHeaders::placedObjects(parsed);
    // The index's walk reads every byte up to the last track.
    const auto indexed = CPRObjectIndex::startsContent(
        parsed.data, contentStarts, {.origin = parsed.geometry.archiveBase, .placed = placed},
        [&](std::int64_t position) { pages.reading(position, position); });
    std::vector<TrackObject> kept;
    kept.reserve(objects.size());
    // An empty object (a declaration with a size of 0, which the index does not take as a
    // header) holds nothing and spans nothing: it stays.
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (indexed[i] || objects[i].object.bodySize == 0) kept.push_back(std::move(objects[i]));
    return kept;
}

// What building a track reads besides its bytes, and where it puts what it finds. A
// thread that builds a run of the tracks has one of its own, with its own diagnostics and
// event reads, over the same read-only project, model, words and bus names.
struct TrackContext {
    const CPRParsedFile& parsed;
    std::optional<CPRMediaGraphAuthority> mediaGraph;  // built for the first video track
    const CPRProjectModel& model;
    CPRMidiRegistryWords words;
    const std::map<std::int64_t, std::string>& busNames;
    std::vector<CPRReadDiagnostic>& diagnostics;
    CPRAudioEventReads* eventReads = nullptr;
};

std::vector<CPRTrackVersionModel> versionsOf(TrackContext& context, const CPROwnerOfClass& collection) {
    auto read = CPRTrackVersions::readTrackVersionFrames(context.parsed, collection.bodyStart, collection.bodySize, context.words);
    for (auto& diagnostic : read.diagnostics) context.diagnostics.push_back(std::move(diagnostic));
    for (auto& version : read.versions)
        if (!version.isEmpty)
            version.audioEvents =
                CPRAudioEvents::readAudioEvents(context.parsed, version.bodyStart, version.bodyEnd, {}, &context.diagnostics,
                                                context.eventReads);
    return std::move(read.versions);
}

// The events of the track's audio parts play inside their part's range only.
void trimToAudioParts(TrackContext& context, CPRTrackModel& track) {
    const auto timing = [&](const std::string& timebase) {
        return CPRAudioPartTiming{.musical = timebase == "musical", .sampleRate = context.model.sampleRate,
                                  .anchors = context.model.tempoAnchors, .defaultBPM = context.model.tempoBPM};
    };
    CPRAudioEvents::trimToAudioParts(track.audioEvents, timing(track.timebase), context.diagnostics);
    for (auto& version : track.trackVersions)
        CPRAudioEvents::trimToAudioParts(version.audioEvents, timing(version.timebase.value_or(track.timebase)),
                                         context.diagnostics);
}

void readAutomation(TrackContext& context, CPRTrackModel& track) {
    const auto& model = context.model;
    const auto P = track.objectStart;
    const auto end = track.objectEnd;
    std::set<std::int64_t> consumed;
    if (!track.sends.empty()) {
        auto sends = CPRAutomation::readSendAutomation(context.parsed, P, end, model.tempoBPM, model.tempoAnchors);
        for (auto& send : track.sends)
            if (const auto lanes = sends.lanesBySlot.find(send.slot); lanes != sends.lanesBySlot.end()) {
                send.levelAutomation = lanes->second[0];
                send.muteAutomation = lanes->second[1];
                send.panAutomation = lanes->second[2];
                send.pan2Automation = lanes->second[3];
            }
        consumed = std::move(sends.consumed);
    }
    track.automationLanes = CPRAutomation::readTrackAutomation(
        context.parsed, {.from = P, .to = end, .hasSurroundPanner = !track.pannerParameters.empty(),
                         .defaultBPM = model.tempoBPM, .anchors = &model.tempoAnchors, .plus12Scale = model.plus12Scale,
                         .consumed = &consumed, .isDeviceTrack = track.className == "MDeviceTrackEvent"});
}

// The events of the video track (or version) whose body is [from, to). The event keeps
// its descriptor's clip name and its directory + file name, as the Video pool entries do,
// so that the pool resolution pairs the same texts.
std::vector<CPRVideoEventModel> videoEventsOf(const CPRMediaMemberAuthority& member) {
    std::vector<CPRVideoEventModel> events;
    for (const auto& event : member.events) {
        CPRVideoEventModel model{.start = event.times[0], .length = event.times[1], .offset = event.times[2],
                                 .runtimeID = event.runtimeID, .eventObjectRef = event.bodyStart,
                                 .mediaObjectRef = event.bodyEnd};
        if (event.descriptor) {
            model.name = event.descriptor->texts[0];
            model.path = event.descriptor->path();
        }
        events.push_back(std::move(model));
    }
    return events;
}

std::vector<CPRVideoEventModel> readVideoEvents(const CPRMediaGraphAuthority& graph, std::int64_t from, std::int64_t to) {
    for (const auto& member : graph.members) {
        if (member.start == from && member.end == to) return videoEventsOf(member);
        for (const auto& version : member.members)
            if (version.start == from && version.end == to) return videoEventsOf(version);
    }
    return {};
}

CPRTrackModel buildTrack(TrackContext& context, const CPROwnerOfClass& object, const std::string& className,
                         const std::string& kind) {
    const auto& parsed = context.parsed;
    const auto& bytes = parsed.data;
    const auto& g = parsed.geometry;
    const auto P = object.bodyStart;
    const auto S = object.bodySize;
    auto name = CPRTrackReaders::readTrackName(parsed, P, P + S);
    // The bodies of an audio track's events, which the searches for the track's own fields
    // pass over.
    std::vector<CPRByteRange> events;
    if (kind == "Audio")
        for (const auto& event : parsed.ownersOfClass("MAudioEvent", P, P + S))
            events.push_back({event.bodyStart, event.bodyStart + event.bodySize});
    const auto notepad = CPRChunkChain::findBytesOutside(bytes, pattern("daPN"), P, P + S, events);
    if (notepad >= 0 && name.position >= 0 && notepad < name.position) name = {};
    CPRTrackModel track{.name = name.name, .kind = kind, .className = className, .objectStart = P, .objectEnd = P + S,
                        .declaresClassInline = object.declaredInline, .namePosition = name.position};
    track.headerStart = P - g.sizeWidth - g.referenceWidth -
                        (object.declaredInline ? 4 + static_cast<std::int64_t>(className.size()) + 1 + 2 : 0);
    std::optional<CPROwnerOfClass> collection;
    if (kind == "Audio" || kind == "Video")
        if (const auto found = parsed.ownersOfClass("MTrackVariationCollection", P, P + S); !found.empty()) {
            collection = found.front();
            track.trackVersions = versionsOf(context, *collection);
        }
    if (kind == "Video") {
        if (!context.mediaGraph) context.mediaGraph = CPRMediaGraph::buildMediaGraph(parsed, true);
        track.videoEvents = readVideoEvents(*context.mediaGraph, P, P + S);
        for (auto& version : track.trackVersions)
            version.videoEvents = readVideoEvents(*context.mediaGraph, version.bodyStart, version.bodyEnd);
    }
    if (kind == "Audio") {
        std::vector<CPRByteRange> excluded;
        if (collection) excluded.push_back({collection->bodyStart, collection->bodyStart + collection->bodySize});
        track.audioEvents = CPRAudioEvents::readAudioEvents(parsed, P, P + S, excluded, &context.diagnostics, context.eventReads);
        CPRTrackReaders::readTrackVolume(bytes, track, context.model.plus12Scale, events);
        CPRTrackReaders::readTrackChannelFormat(bytes, track, events);
        CPRMixerReaders::readAudioChannelSettings(parsed, track, context.busNames, context.model.plus12Scale);
    }
    CPRTrackReaders::readTrackFlags(bytes, track, notepad, events);
    if (kind == "Instrument" || kind == "Sampler")
        CPRMixerReaders::readInstrumentChannelSettings(parsed, track, context.model.plus12Scale);
    if (kind == "Folder") {
        CPRTrackReaders::readFolderExpandFlag(bytes, track);
        CPRTrackReaders::readFolderSoloFlags(bytes, track);
    }
    const bool strict = kind == "Audio" || kind == "MIDI" || kind == "Instrument" || kind == "Sampler" || kind == "Video";
    CPRTrackReaders::readTrackTimebase(bytes, track, strict);
    if (kind == "Audio") trimToAudioParts(context, track);
    if (className == "MDeviceTrackEvent") CPRMixerReaders::readDeviceChannelSettings(parsed, track, context.model.plus12Scale);
    if (kind == "Audio" || isMidiCapable(kind) || className == "MDeviceTrackEvent") readAutomation(context, track);
    return track;
}

std::optional<std::string> settledVersionTimebase(const CPRTrackVersionModel& version, const std::string& trackTimebase) {
    const auto& own = version.timebase;
    std::optional<std::string> settled;
    if (!own || version.midiParts.empty()) {
        settled = trackTimebase;
    } else {
        std::set<int> units;
        for (const auto& part : version.midiParts)
            units.insert(part.coordinateUnit ? static_cast<int>(*part.coordinateUnit) : -1);
        if (units.size() != 1) settled = trackTimebase;
        else if (*units.begin() == static_cast<int>(CPRMidiCoordinateUnit::ticks)) settled = *own == "musical" ? *own : trackTimebase;
        else settled = *own != "musical" ? *own : trackTimebase;
    }
    return settled;
}

// The tracks in file order, those that start together in the order found. The tracks found
// inside others (automation in an audio track) come after all of the others; the order is
// sorted apart and each large track record moved once, where a sort of the records moved
// each of them at every step of its merges.
void sortByStart(std::vector<CPRTrackModel>& tracks) {
    const auto byStart = [](const CPRTrackModel& a, const CPRTrackModel& b) { return a.objectStart < b.objectStart; };
    if (std::is_sorted(tracks.begin(), tracks.end(), byStart)) return;
    std::vector<std::size_t> order(tracks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return byStart(tracks[a], tracks[b]); });
    std::vector<CPRTrackModel> sorted;
    sorted.reserve(tracks.size());
    for (const auto i : order) sorted.push_back(std::move(tracks[i]));
    tracks = std::move(sorted);
}

void midiPass(TrackContext& context, std::vector<CPRTrackModel>& tracks, const ConversionCancellationToken* token) {
    CPRMidiPartsRead read;
    // A MIDI part that cannot be read costs that part (the reader skips it with a
    // diagnostic); should the reader give up altogether, the tracks are kept without MIDI.
    try {
        read = CPRMidi::readMidiParts(context.parsed, context.words);
    } catch (const VantrelError& error) {
        context.diagnostics.push_back({-1, std::string("MIDI parts of the project skipped: ") + error.what()});
    }
    for (auto& diagnostic : read.diagnostics) context.diagnostics.push_back(std::move(diagnostic));
    const bool anyMidiTrack =
        std::any_of(tracks.begin(), tracks.end(), [](const auto& track) { return isMidiCapable(track.kind); });
    if (read.parts.empty() && !anyMidiTrack) return;
    const CPRMidiPartsByFrame partsByFrame(read.parts);
    std::size_t visited = 0;
    for (auto& track : tracks) {
        if (visited++ % 64 == 0) testToken(token);
        if (!isMidiCapable(track.kind)) continue;
        const auto from = track.headerStart >= 0 ? track.headerStart : track.objectStart;
        const auto to = track.objectEnd;
        track.midiParts.clear();
        const auto found = partsByFrame.in(from, to);
        track.midiParts.reserve(found.size());
        for (const auto index : found) {
            track.midiParts.push_back(read.parts[index]);
            track.midiParts.back().setTimebase(track.timebase);
        }
        track.midiChannel = readMidiOutputChannel(context.parsed, from, to, track.kind);
        const auto collections = context.parsed.ownersOfClass("MTrackVariationCollection", from, to);
        if (collections.empty()) continue;
        // A Track Version collection that cannot be read costs the track its versions, not
        // the whole project: its MIDI parts stay on the track.
        try {
            track.trackVersions = versionsOf(context, collections.front());
        } catch (const CPRError& error) {
            context.diagnostics.push_back({collections.front().bodyStart,
                                           "Track Versions of track \"" + track.name + "\" at byte " +
                                               std::to_string(collections.front().bodyStart) + " skipped: " + error.what()});
            continue;
        }
        for (auto& version : track.trackVersions) {
            const auto settled = settledVersionTimebase(version, track.timebase).value_or(track.timebase);
            for (auto& part : version.midiParts) part.setTimebase(settled);
            version.timebase = settled == track.timebase ? std::nullopt : std::optional<std::string>(settled);
        }
    }
}

// The track of a kept object: a track built from its fields, or a folder the chain of
// owners passed over, which holds its name and folder flags only.
CPRTrackModel buildObject(TrackContext& context, const TrackObject& found) {
    const auto& [object, className, kind, foundNested] = found;
    if (!foundNested) return buildTrack(context, object, className, kind);
    const auto& parsed = context.parsed;
    const auto name = CPRTrackReaders::readTrackName(parsed, object.bodyStart, object.bodyStart + object.bodySize);
    CPRTrackModel track{.name = name.name, .kind = "Folder", .className = "MFolderTrack",
                        .objectStart = object.bodyStart, .objectEnd = object.bodyStart + object.bodySize,
                        .namePosition = name.position};
    CPRTrackReaders::readFolderExpandFlag(parsed.data, track);
    CPRTrackReaders::readFolderSoloFlags(parsed.data, track);
    return track;
}

// What one thread built of a batch of neighbouring tracks, kept apart until every batch
// is built and then taken in the order of the batches, as one thread would have made it.
struct BuiltBatch {
    std::size_t first = 0;  // the batch is [first, last) of the objects to build
    std::size_t last = 0;
    std::vector<CPRTrackModel> tracks;
    std::vector<CPRReadDiagnostic> diagnostics;
    CPRAudioEventReads eventReads;
    std::exception_ptr failure;  // what stopped the batch, which ends the read
};

std::int64_t bodyEnd(const TrackObject& object) { return object.object.bodyStart + object.object.bodySize; }

// The threads a read may take, the calling thread among them: at most four, and no more
// than the machine runs at once.
unsigned usableThreads(unsigned asked) {
    unsigned threads = std::min(asked, 4u);
    if (const auto machine = std::thread::hardware_concurrency(); machine > 0) threads = std::min(threads, machine);
    return std::max(threads, 1u);
}

// The objects to build in batches of neighbours of about `bytes` body bytes each (at least
// one object each), in their order.
std::vector<BuiltBatch> batchesOf(const std::vector<TrackObject>& objects, const std::vector<std::size_t>& build,
                                  std::int64_t bytes) {
    std::vector<BuiltBatch> batches;
    std::int64_t held = 0;
    for (std::size_t k = 0; k < build.size(); ++k) {
        if (batches.empty() || held >= bytes) {
            batches.push_back({.first = k, .last = k});
            held = 0;
        }
        ++batches.back().last;
        held += std::max<std::int64_t>(objects[build[k]].object.bodySize, 1);
    }
    return batches;
}

// Builds the kept objects on up to `threadCount` threads, the calling thread among them.
// The threads take batches of neighbouring tracks in their order, one after another, so
// that at any time they read tracks that lie together: the resident pages follow the
// reads of every thread, under a lock, and go about as often as behind the read on one
// thread (a thread whose pages went with another's reads them again from the file's
// cache). Each batch is built with a context, diagnostics and event
// reads of its own and taken in order once all are built; the first batch that failed
// ends the read with its error, the one the read on one thread meets first, and no thread
// takes a batch after it. A machine that starts no thread leaves its batches to the
// threads that started, the calling thread at least.
void buildObjectsOnThreads(TrackContext& context, const std::vector<TrackObject>& objects,
                           const std::vector<std::size_t>& build, std::vector<CPRTrackModel>& tracks,
                           CPRResidentPages& pages, const CPRTrackBuildThreads& threads, unsigned threadCount,
                           const ConversionCancellationToken* token) {
    auto batches = batchesOf(objects, build, std::max<std::int64_t>(threads.span / 32, 1));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailed{batches.size()};
    std::mutex pagesLock;
    const auto buildBatch = [&](BuiltBatch& batch, std::size_t index) {
        TrackContext own{context.parsed, std::nullopt, context.model, context.words, context.busNames,
                         batch.diagnostics, context.eventReads ? &batch.eventReads : nullptr};
        try {
            batch.tracks.reserve(batch.last - batch.first);
            for (auto k = batch.first; k < batch.last; ++k) {
                if (k % 64 == 0) testToken(token);
                const auto& object = objects[build[k]];
                {
                    const std::lock_guard held(pagesLock);
                    pages.reading(object.object.bodyStart, bodyEnd(object));
                }
                batch.tracks.push_back(buildObject(own, object));
                if (!object.foundNested && (object.kind == "Audio" || object.kind == "Video")) testToken(token);
            }
        } catch (...) {
            batch.failure = std::current_exception();
            for (auto failed = firstFailed.load(); index < failed && !firstFailed.compare_exchange_weak(failed, index);) {
            }
        }
    };
    const auto work = [&]() noexcept {
        for (auto index = next.fetch_add(1); index < batches.size() && index < firstFailed.load(); index = next.fetch_add(1))
            buildBatch(batches[index], index);
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threadCount - 1);
        try {
            for (unsigned t = 1; t < threadCount; ++t) workers.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
    }  // the workers are joined here
    tracks.reserve(build.size());
    for (auto& batch : batches) {
        // The event reads of the batch that failed go in too, up to the track that failed,
        // as the read on one thread leaves them. A map's merge keeps the entry it holds
        // under a key, as that read keeps the first read of an object.
        if (context.eventReads) {
            context.eventReads->byObject.merge(batch.eventReads.byObject);
            context.eventReads->audioFiles.merge(batch.eventReads.audioFiles);
        }
        if (batch.failure) std::rethrow_exception(batch.failure);
        for (auto& track : batch.tracks) tracks.push_back(std::move(track));
        for (auto& diagnostic : batch.diagnostics) context.diagnostics.push_back(std::move(diagnostic));
        std::vector<CPRTrackModel>().swap(batch.tracks);
    }
}

}  // namespace

CPRMidiPartsByFrame::CPRMidiPartsByFrame(const std::vector<CPRMidiPartModel>& parts) {
    byOffset_.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) byOffset_.push_back({parts[i].frameOffset, i});
    // The parts come in file order as a rule: then they are sorted already.
    const auto before = [](const Entry& a, const Entry& b) {
        return a.frameOffset != b.frameOffset ? a.frameOffset < b.frameOffset : a.index < b.index;
    };
    if (!std::is_sorted(byOffset_.begin(), byOffset_.end(), before)) std::sort(byOffset_.begin(), byOffset_.end(), before);
}

std::vector<std::size_t> CPRMidiPartsByFrame::in(std::int64_t from, std::int64_t to) const {
    std::vector<std::size_t> found;
    if (from >= to) return found;
    const auto below = [](const Entry& entry, std::int64_t offset) { return entry.frameOffset < offset; };
    const auto first = std::lower_bound(byOffset_.begin(), byOffset_.end(), from, below);
    const auto last = std::lower_bound(first, byOffset_.end(), to, below);
    for (auto at = first; at != last; ++at) found.push_back(at->index);
    std::sort(found.begin(), found.end());
    return found;
}

std::string trackKind(const std::string& className) {
    if (const auto found = kindByClass().find(className); found != kindByClass().end()) return found->second;
    std::string kind = className;
    if (const auto m = kind.find('M'); m != std::string::npos) kind.erase(m, 1);
    for (const std::string_view word : {std::string_view("TrackEvent"), std::string_view("Track")})
        for (auto at = kind.find(word); at != std::string::npos; at = kind.find(word)) kind.erase(at, word.size());
    return kind;
}

std::optional<std::int64_t> readMidiOutputChannel(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to,
                                                  const std::string& kind) {
    if (from < 0 || from >= to) return std::nullopt;
    const char* ownerClass = kind == "MIDI" ? "MMidiTrack" : "MInstrumentTrack";
    if (!parsed.classesByName.contains(ownerClass)) return std::nullopt;
    std::string pattern("\0\x10" "All MIDI Inputs\0", 18);
    if (kind != "MIDI") pattern.append(8, '\0');
    const auto patternLength = static_cast<std::int64_t>(pattern.size());
    std::optional<std::int64_t> kept;
    int candidates = 0;
    for (const auto& owner : parsed.ownersOfClass(ownerClass, from, to)) {
        const auto I = owner.bodyStart;
        const auto J = owner.bodySize;
        // A MIDI track's channel object opens with its routing, the channel last; a value
        // of -1 there is "Any", which names no channel.
        if (kind == "MIDI")
            if (const auto routing = CPRMidiTrackRoutings::read(parsed.data, I, std::min(I + J, to))) {
                kept = routing->channelPosition;
                ++candidates;
                continue;
            }
        const auto Q = kind == "MIDI" ? I + 58 : I + J - 8;
        if (Q < I || Q < patternLength || Q + 4 > I + J || Q + 4 > to || !matches(parsed.data, Q - patternLength, pattern))
            continue;
        kept = Q;
        ++candidates;
    }
    if (candidates != 1) return std::nullopt;
    const auto value = u32(parsed.data, *kept);
    if (!value) return std::nullopt;
    return CPRMidiTrackRoutings::oneBasedChannel(static_cast<std::int32_t>(*value));
}

void readTrackList(const CPRParsedFile& parsed, CPRProjectModel& model, const ConversionCancellationToken* token,
                   CPRAudioEventReads* eventReads, const CPRTrackBuildThreads& threads) {
    testToken(token);
    const auto root = parsed.arrangementRoot();
    if (!root) return;
    const auto rootStart = root->offset;
    const auto rootEnd = root->extentEnd;
    std::vector<CPRReadDiagnostic> diagnostics;
    std::map<std::int64_t, std::string> busNames;
    for (const auto& bus : model.outputBuses) {
        busNames[bus.busUID] = bus.name;
        for (const auto& path : bus.subPaths) busNames[path.busUID] = path.name;
    }
    TrackContext context{parsed, std::nullopt, model, CPRMidi::registryWords(parsed), busNames, diagnostics, eventReads};
    // Track classes declared inside the arrangement, first declaration of each name.
    std::map<std::string, std::int64_t> classPositions;
    std::size_t index = 0;
    for (const auto& declaration : parsed.classDeclarations) {
        if (index++ % 256 == 0) testToken(token);
        const auto& name = declaration.className;
        if (declaration.declarationOffset < rootStart || declaration.declarationOffset >= rootEnd) continue;
        if (!mayNameTrackClass(name) || ignoredTrackClasses().contains(name)) continue;
        if (!kindByClass().contains(name) && !name.ends_with("TrackEvent") && name != "MFolderTrack") continue;
        classPositions.try_emplace(name, declaration.declarationOffset);
    }
    std::vector<std::pair<std::int64_t, std::string>> ordered;
    for (const auto& [name, position] : classPositions) ordered.push_back({position, name});
    std::sort(ordered.begin(), ordered.end());
    // The tracks are most of a project's bytes, and the searches for them and each pass
    // over them below read all over them: the pages of a mapped file (a job's read of the
    // project it has just written) go behind each of them, so that the file is never
    // resident whole beside the tracks built from it.
    CPRResidentPages pages(parsed.data, threads.span);
    std::vector<TrackObject> objects;
    for (const auto& classAt : ordered) {
        testToken(token);
        const auto declaration = parsed.classesByOffset.find(classAt.first);
        if (declaration == parsed.classesByOffset.end()) continue;
        const auto& className = classAt.second;
        const auto kind = trackKind(className);
        parsed.forEachOwnerOf(parsed.classOwners(declaration->second), rootStart, rootEnd, [&](const CPROwnerOfClass& object) {
            pages.reading(object.bodyStart, object.bodyStart);
            objects.push_back({object, className, kind, false});
        });
    }
    if (const auto folder = parsed.classesByName.find("MFolderTrack"); folder != parsed.classesByName.end()) {
        std::set<std::int64_t> known;
        for (const auto& object : objects)
            if (object.kind == "Folder") known.insert(object.object.bodyStart);
        std::vector<CPROwnerOfClass> folders;
        nestedOwners(parsed, folder->second, rootStart, rootEnd, folders, 0);
        for (const auto& object : folders)
            if (!known.contains(object.bodyStart)) objects.push_back({object, "MFolderTrack", "Folder", true});
    }
    objects = indexedObjects(parsed, std::move(objects), pages);
    // What the searches read (the index's walk took in the objects around each track) goes
    // before the tracks are built.
    pages.release();
    const auto kept = properlyNested(objects);
    std::vector<std::size_t> build;
    std::int64_t bodyBytes = 0;
    bool anyVideo = false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!kept[i]) continue;
        build.push_back(i);
        bodyBytes += objects[i].object.bodySize;
        anyVideo = anyVideo || (!objects[i].foundNested && objects[i].kind == "Video");
    }
    std::vector<CPRTrackModel> tracks;
    // A video track builds the media graph the first time one needs it, which the read
    // on one thread does after the tracks before it: a project with one stays on one.
    const auto threadCount = usableThreads(threads.maximumThreads);
    if (threadCount > 1 && !anyVideo && build.size() > 1 && bodyBytes >= threads.minimumBytes) {
        buildObjectsOnThreads(context, objects, build, tracks, pages, threads, threadCount, token);
    } else {
        std::size_t visited = 0;
        for (const auto i : build) {
            if (visited++ % 64 == 0) testToken(token);
            pages.reading(objects[i].object.bodyStart, bodyEnd(objects[i]));
            tracks.push_back(buildObject(context, objects[i]));
            if (!objects[i].foundNested && (objects[i].kind == "Audio" || objects[i].kind == "Video")) testToken(token);
        }
    }
    sortByStart(tracks);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (i % 64 == 0) testToken(token);
        pages.reading(tracks[i].objectStart, tracks[i].objectEnd);
        if (const auto colour = CPRModelTables::readColorIndex(parsed.data, parsed.geometry, tracks[i].objectStart, tracks[i].objectEnd))
            tracks[i].colorIndex = *colour;
    }
    std::map<std::int64_t, std::vector<std::size_t>> notepads;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].notesID >= 0 && !tracks[i].notes.empty()) notepads[tracks[i].notesID].push_back(i);
    for (auto& [id, members] : notepads) {
        if (members.size() < 2) continue;
        testToken(token);
        auto stored = [&](std::size_t i) {
            const auto& t = tracks[i];
            return t.objectEnd - (t.headerStart >= 0 ? t.headerStart : t.objectStart);
        };
        std::stable_sort(members.begin(), members.end(), [&](auto a, auto b) { return stored(a) < stored(b); });
        for (std::size_t k = 1; k < members.size(); ++k) {
            tracks[members[k]].notes.clear();
            tracks[members[k]].notesID = -1;
        }
    }
    midiPass(context, tracks, token);
    model.tracks = std::move(tracks);
    for (auto& diagnostic : diagnostics) model.diagnostics.push_back(std::move(diagnostic));
}

}  // namespace CPRTrackList
