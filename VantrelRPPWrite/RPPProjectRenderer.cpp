// The render of a whole REAPER project: a strictly ordered pipeline whose early
// passes build the tables (clip owners, MIDI use, routing) that the track walk
// reads. The walk and the passes after it build the project without its items;
// each track's items are made, from its clips linked with their fades, as the
// project is written, so that a large project never holds all of them.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"
#include "VantrelRPPWrite/QRBToRPPLogicalBusPlan.h"
#include "VantrelRPPWrite/RPPMIDISource.h"
#include "VantrelCore/Rules/QRBFidelityNotes.h"
#include "VantrelRPPWrite/RPPWriterValueTables.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <tuple>
#include <unordered_set>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

using namespace RPPWriterDetail;

namespace RPPWriterDetail {

namespace {

// One engine per thread, seeded from the operating system at the start of every render: a GUID costs two draws and
// a few table lookups instead of a system UUID call and a formatted copy, and two projects never share a sequence.
void seedFromSystem(std::mt19937_64& engine) {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    engine.seed(seed);
}

std::mt19937_64& guidEngine() {
    thread_local std::mt19937_64 engine = [] {
        std::mt19937_64 seeded;
        seedFromSystem(seeded);
        return seeded;
    }();
    return engine;
}

}  // namespace

void seedGUIDs() { seedFromSystem(guidEngine()); }

std::string newGUID() {
    auto& engine = guidEngine();
    // 128 random bits made a version 4, variant 1 UUID: byte 6 starts with 4, byte 8 with binary 10.
    const std::uint64_t high = (engine() & ~std::uint64_t{0xF000}) | std::uint64_t{0x4000};
    const std::uint64_t low = (engine() & ~(std::uint64_t{0xC} << 60)) | (std::uint64_t{0x8} << 60);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(38, '-');
    text.front() = '{';
    text.back() = '}';
    std::size_t at = 1;
    const auto put = [&](std::uint64_t word, int firstNibble, int count) {
        for (int nibble = firstNibble; nibble > firstNibble - count; --nibble)
            text[at++] = kDigits[(word >> (4 * nibble)) & 0xF];
    };
    put(high, 15, 8);
    ++at;
    put(high, 7, 4);
    ++at;
    put(high, 3, 4);
    ++at;
    put(low, 15, 4);
    ++at;
    put(low, 11, 12);
    return text;
}

double projectSecondsAtTick(const RenderContext& context, std::int64_t tick) {
    const QRBSession& session = context.adapter.session;
    if (!session.tempoMap.empty()) return RPPWriterValueTables::secondsAtQRBTick(tick, context.tempoTimeline);
    return static_cast<double>(tick) / static_cast<double>(kQRBTicksPerQuarterNote) * 60.0 / std::max(QRBSessionLookups::initialTempoBPM(session), 0.001);
}

}  // namespace RPPWriterDetail

namespace {

void checkCancelled(const QRBToRPPAdapter& adapter) {
    if (adapter.cancellation) adapter.cancellation->throwIfCancelled();
}

bool skippedByToggles(const QRBTrack& track, const TrackDataOptions& options) {
    if (options.skipHiddenTracks && track.hidden) return true;
    if (options.skipInactiveTracks && !track.active) return true;
    return options.skipMutedTracks && track.mute && track.mute->size() == 1 && track.mute->front().on;
}

// The pool files a pre-copy takes: not offline, with a path that exists.
void precopyAudioMedia(QRBToRPPAdapter& adapter) {
    if (!adapter.options.copyMedia || !adapter.outputDirectory) return;
    for (const auto& file : adapter.session.poolFiles) {
        if (file.availability == QRBMediaAvailability::offline || file.path.empty() || file.isVideo()) continue;
        if (!adapter.fileServices.fileExists(file.path)) continue;
        checkCancelled(adapter);
        const auto name = file.path.substr(file.path.find_last_of("/\\") + 1);
        const auto placed = adapter.placeItemMedia(name, std::nullopt);
        if (file.id && !file.id->empty()) adapter.copiedPathByIdentity[*file.id] = placed;
    }
}

// The session's tracks minus those the skip toggles leave out, then the bus
// tracks that stand for buses tracks feed but no track receives.
void buildWorkingTracks(RenderContext& context) {
    auto& adapter = context.adapter;
    for (const auto& track : adapter.session.tracks) {
        if (skippedByToggles(track, context.trackData)) {
            context.droppedNames.insert(track.name);
        } else {
            context.tracks.push_back(track);
        }
    }
    if (!adapter.trackSelection.empty()) return;
    auto busTracks = QRBToRPPRoutingProjection::addBusTracks(
        adapter.session.buses, context.tracks, context.trackData.mainRoutingAssignments,
        context.trackData.sendRoutingAssignments, context.droppedNames);
    context.busTracks = std::move(busTracks);
    for (const auto& track : context.busTracks) {
        context.busTrackNames.insert(track.name);
        context.tracks.push_back(track);
    }
}

void printDocumentNotes(RenderContext& context) {
    const auto& session = context.adapter.session;
    for (const auto& note : QRBConversionNotes::poolOnlyMIDISourceNotes(session, "RPP")) {
        context.adapter.warn("MIDI pool-only", note);
    }
    for (const auto& note : QRBConversionNotes::poolOnlyAudioSourceNotes(session, "RPP")) {
        context.adapter.warn("Audio pool-only", note);
    }
    for (const auto& note : QRBConversionNotes::poolOnlyVideoSourceNotes(session, "RPP")) {
        context.adapter.warn("Video pool-only", note);
    }
    for (const auto& note : QRBTargetCapabilityNotes::samplerTrackNotes(session, "RPP")) {
        context.adapter.warn("Track type", note);
    }
    for (const auto& note : QRBFidelityNotes::panLawFidelityNotes(session, "RPP")) {
        context.adapter.warn(note.category, note.track ? *note.track + ": " + note.message : note.message);
    }
}

void surveyMIDISources(RenderContext& context) {
    auto count = [&](const QRBMIDIClip& clip) {
        ++context.midiUseCount[clip.sourceID];
        if (clip.loop) return;
        std::int64_t end = 0;
        if (__builtin_add_overflow(clip.sourceOffsetTick, clip.lengthTick, &end)) {
            throw RPPMIDIWindowError(clip.sourceID, "source window end");
        }
        auto& largest = context.midiWindowEnd[clip.sourceID];
        largest = std::max(largest, end);
    };
    for (const auto& track : context.adapter.session.tracks) {
        for (const auto& clip : track.midiClips) count(clip);
        for (const auto& playlist : track.midiPlaylists) {
            for (const auto& clip : playlist.clips) count(clip);
        }
    }
}

// Calls `take` with each clip the render writes of the track: its clips, then
// the clips of its playlists (with their playlist), without muted clips unless
// they are kept (each one left out is noted when `noteLeftOut` is set) and, with
// a reference range, only those that overlap it.
bool leftOutAsMuted(const QRBToRPPAdapter& adapter, const QRBNestedClip& clip) {
    return clip.muted && !adapter.options.includeMutedClips;
}

bool outsideReferenceRange(const QRBToRPPAdapter& adapter, const QRBNestedClip& clip) {
    return adapter.referenceRange &&
           !(clip.start < adapter.referenceRange->second && clip.end > adapter.referenceRange->first);
}

template <class Take>
void forEachWrittenClip(QRBToRPPAdapter& adapter, const QRBTrack& track, bool noteLeftOut, const Take& take) {
    const auto visit = [&](const QRBNestedClip& clip, const std::string* playlist) {
        if (leftOutAsMuted(adapter, clip)) {
            if (noteLeftOut) {
                adapter.notes.push_back("Track '" + track.name + "': muted clip '" + clip.name.value_or("") +
                                        "' was left out (muted clips are not included).");
            }
            return;
        }
        if (outsideReferenceRange(adapter, clip)) return;
        take(clip, playlist);
    };
    for (const auto& clip : track.clips) visit(clip, nullptr);
    for (const auto& playlist : track.playlists) {
        for (const auto& clip : playlist.clips) visit(clip, &playlist.name);
    }
}

// The written clips of the track, each copied once, named after their playlist.
void collectTrackClips(QRBToRPPAdapter& adapter, const QRBTrack& track, std::vector<QRBNestedClip>& clips) {
    forEachWrittenClip(adapter, track, false, [&](const QRBNestedClip& clip, const std::string* playlist) {
        clips.push_back(clip);
        if (playlist) clips.back().playlistName = *playlist;
    });
}

// The written clips of the track as collectTrackClips makes them (into
// `scratch`), or the track's own clips where they are that list as it stands:
// no playlist clips and none left out.
std::span<const QRBNestedClip> writtenClips(QRBToRPPAdapter& adapter, const QRBTrack& track,
                                            std::vector<QRBNestedClip>& scratch) {
    const bool playlistClips = std::any_of(track.playlists.begin(), track.playlists.end(),
                                           [](const QRBPlaylist& playlist) { return !playlist.clips.empty(); });
    const bool leftOut = std::any_of(track.clips.begin(), track.clips.end(), [&](const QRBNestedClip& clip) {
        return leftOutAsMuted(adapter, clip) || outsideReferenceRange(adapter, clip);
    });
    if (!playlistClips && !leftOut) return track.clips;
    scratch.clear();
    collectTrackClips(adapter, track, scratch);
    return scratch;
}

// The track whose clips each name's items are made of: the last walk entry of
// that name with clips to write. Notes every muted clip left out, entry by entry.
void findClipOwners(RenderContext& context) {
    auto& adapter = context.adapter;
    for (const auto& entry : context.entries) {
        const auto& track = context.trackOf(entry);
        if (!adapter.trackSelection.empty() && !adapter.trackSelection.contains(track.name)) continue;
        bool any = false;
        forEachWrittenClip(adapter, track, true, [&](const QRBNestedClip&, const std::string*) { any = true; });
        if (any) context.clipOwners[track.name] = &track;
    }
}

void computeTimelineOffset(RenderContext& context) {
    auto& adapter = context.adapter;
    adapter.timelineOffset = 0;
    if (!adapter.timelineStartSeconds) return;
    std::optional<std::int64_t> earliest;
    for (const auto& [name, track] : context.clipOwners) {
        forEachWrittenClip(adapter, *track, false, [&](const QRBNestedClip& clip, const std::string*) {
            earliest = std::min(earliest.value_or(clip.start), clip.start);
        });
    }
    const auto start = static_cast<std::int64_t>(
        std::llround(*adapter.timelineStartSeconds * static_cast<double>(adapter.session.sampleRate)));
    if (adapter.referenceRange) {
        adapter.timelineOffset = start - adapter.referenceRange->first;
    } else if (earliest) {
        adapter.timelineOffset = start - *earliest;
    }
}

// Lowers every fader by the amount that brings the loudest volume point to the
// requested ceiling.
double volumeNormalizationOffset(const QRBToRPPAdapter& adapter, const QRBToRPPRoutingProjection::TrackList& tracks) {
    const auto* mode = std::get_if<ConversionOptions::NormalizeVolume>(&adapter.options.volumeMode);
    if (!mode) return 0;
    double loudest = -INFINITY;
    for (const auto& track : tracks) {
        if (!track.volume) continue;
        for (const auto& point : *track.volume) {
            if (std::isfinite(point.value)) loudest = std::max(loudest, point.value);
        }
    }
    if (std::isinf(loudest) || loudest <= mode->maxDB) return 0;
    const double offset = mode->maxDB - loudest;
    char line[160];
    std::snprintf(line, sizeof line, "Volume normalization: max %.1f dB \u2192 %.1f dB (offset %.1f dB)", loudest,
                  mode->maxDB, offset);
    printLine(line);
    return offset;
}

// The fades of the session's tracks of one name in flat form, each fade once
// (a crossfade sits in both of its clips): the same records as the session's
// flat fade list, without a text key per fade.
std::vector<QRBReadFade> fadesOfName(RenderContext& context, const std::string& name) {
    if (context.sessionTracksByName.empty()) {
        for (const auto& track : context.adapter.session.tracks) context.sessionTracksByName[track.name].push_back(&track);
    }
    std::vector<QRBReadFade> records;
    const auto tracks = context.sessionTracksByName.find(name);
    if (tracks == context.sessionTracksByName.end()) return records;
    // Keys view the session's own direction texts, which outlive the call; only
    // looked up, so kept in no order.
    using Key = std::tuple<std::string_view, std::int64_t, std::int64_t>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::size_t hash = std::hash<std::string_view>{}(std::get<0>(key));
            for (const auto part : {std::get<1>(key), std::get<2>(key)})
                hash ^= std::hash<std::int64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
            return hash;
        }
    };
    std::unordered_set<Key, KeyHash> seen;
    for (const auto* track : tracks->second) {
        for (const auto& clip : track->clips) {
            for (const auto& fade : clip.fades) {
                if (!seen.emplace(std::string_view(fade.direction), fade.start, fade.duration).second) continue;
                records.push_back(QRBSessionLookups::readFade(*track, clip, fade));
            }
        }
    }
    context.fadeTotals.fades += static_cast<std::int64_t>(records.size());
    return records;
}

void printFadeTotals(const RenderContext& context) {
    const auto& totals = context.fadeTotals;
    if (totals.extended >= 1) printLine("Crossfade fix: extended " + std::to_string(totals.extended) + " clips to create overlaps");
    if (totals.trimmed >= 1) printLine("Trim overlap: trimmed " + std::to_string(totals.trimmed) + " clips' tails to next clip's start");
    printLine("Fade matching: " + std::to_string(totals.fadeIns) + " fade-ins, " + std::to_string(totals.fadeOuts) +
              " fade-outs (clips: " + std::to_string(totals.clips) + ", fades: " + std::to_string(totals.fades) + ")");
}

// The notes of writing the items go back where the walk came to them: the
// notes read in the order of the tracks, whenever the items were made.
void restoreItemNotes(RenderContext& context) {
    auto& notes = context.adapter.notes;
    std::size_t added = 0;
    for (const auto& record : context.itemNotes) added += record.notes.size();
    if (added == 0) return;
    std::vector<std::string> merged;
    merged.reserve(notes.size() + added);
    std::size_t next = 0;
    for (auto& record : context.itemNotes) {
        for (; next < record.at && next < notes.size(); ++next) merged.push_back(std::move(notes[next]));
        for (auto& note : record.notes) merged.push_back(std::move(note));
    }
    for (; next < notes.size(); ++next) merged.push_back(std::move(notes[next]));
    notes = std::move(merged);
}

void writeSelfRoutingNotes(RenderContext& context) {
    std::int64_t position = 0;
    for (const auto& child : context.project->children) {
        const auto* element = std::get_if<RPPElementRef>(&child);
        if (!element || !*element || (*element)->name != "TRACK") continue;
        std::int64_t count = 0;
        for (const auto& node : (*element)->children) {
            const auto* line = std::get_if<RPPLine>(&node);
            if (line && line->values.size() >= 2 && line->values[0] == RPPValue("AUXRECV") &&
                line->values[1] == RPPValue(position)) {
                ++count;
            }
        }
        if (count >= 1) {
            std::string name = "Track " + std::to_string(position + 1);
            if (const auto* nameLine = (*element)->findLine("NAME"); nameLine && nameLine->values.size() >= 2) {
                if (const auto* text = std::get_if<std::string>(&nameLine->values[1].value)) name = *text;
            }
            const auto note = name + ": " + std::to_string(count) +
                              " self-routing assignment(s) retained in the project for conversion readback. Reaper "
                              "does not expose this assignment as a native send.";
            context.adapter.warn("Routing", note);
        }
        ++position;
    }
}

void writeClosingChunks(RenderContext& context) {
    writeSelfRoutingNotes(context);
    if (!context.projectNotes.empty()) {
        auto notes = RPPElement::create("NOTES", {"0", "2"});
        for (const auto& note : context.projectNotes) notes->addRaw("|" + note);
        context.project->addChild(notes);
    }
    if (!context.trackNotes.empty()) {
        auto extensions = RPPElement::create("EXTENSIONS");
        for (const auto& [identity, text] : context.trackNotes) {
            auto notes = RPPElement::create("S&M_TRACKNOTES", {identity});
            std::size_t start = 0;
            while (true) {
                const auto end = text.find('\n', start);
                notes->addRaw("|" + text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            extensions->addChild(notes);
        }
        context.project->addChild(extensions);
    }
}

void printMediaSummary(const QRBToRPPAdapter& adapter) {
    const auto copied = adapter.copiedMediaPaths.size();
    const auto missing = adapter.missingMedia.size();
    const auto failed = adapter.failedCopies.size();
    if (copied + missing + failed >= 1) {
        printLine("Audio: copied " + std::to_string(copied) + ", missing " + std::to_string(missing) +
                  ", copy-failed " + std::to_string(failed));
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(missing, 5); ++i) printLine("  missing: " + adapter.missingMedia[i]);
    if (missing >= 6) printLine("  ... +" + std::to_string(missing - 5) + " more missing files");
    for (std::size_t i = 0; i < std::min<std::size_t>(failed, 5); ++i) {
        printLine("  failed: " + adapter.failedCopies[i].first + " \u2014 " + adapter.failedCopies[i].second);
    }
}

}  // namespace

namespace RPPWriterDetail {

const std::vector<QRBNestedClip>& linkedClips(RenderContext& context, const std::string& name) {
    if (const auto found = context.clipTable.find(name); found != context.clipTable.end()) return found->second;
    static const std::vector<QRBNestedClip> kNoClips;
    const auto owner = context.clipOwners.find(name);
    if (owner == context.clipOwners.end()) return kNoClips;
    std::vector<QRBNestedClip> clips;
    clips.reserve(owner->second->clips.size());
    collectTrackClips(context.adapter, *owner->second, clips);
    auto fades = fadesOfName(context, name);
    auto linked = QRBFadeLinker::link(std::move(clips), fades, context.trackData.trimOverlappingClips);
    auto& totals = context.fadeTotals;
    totals.extended += linked.crossfadeEdgeAdjustments;
    totals.trimmed += linked.overlapTrims;
    totals.fadeIns += static_cast<std::int64_t>(linked.fadeInByClip.size());
    totals.fadeOuts += static_cast<std::int64_t>(linked.fadeOutByClip.size());
    totals.clips += static_cast<std::int64_t>(linked.clips.size());
    // The fades move with their buffer: the matches keep pointing at them.
    context.fadeMatches[name] = {std::move(fades), std::move(linked.fadeInByClip), std::move(linked.fadeOutByClip)};
    return context.clipTable.emplace(name, std::move(linked.clips)).first->second;
}

void addItemsWhenWritten(RenderContext& context, RPPElement& track, const std::string& name,
                         std::function<void(const RPPElement::ChildTextSink& add)> write) {
    const auto index = context.itemNotes.size();
    context.itemNotes.push_back({.at = context.adapter.notes.size(), .notes = {}});
    ++context.itemWritesLeft[name];
    track.addChild(RPPElement::writtenInPlace([&context, index, name, write = std::move(write)](const auto& add) {
        checkCancelled(context.adapter);
        auto& notes = context.adapter.notes;
        const auto start = notes.size();
        write(add);
        auto& record = context.itemNotes[index].notes;
        record.insert(record.end(), std::make_move_iterator(notes.begin() + static_cast<std::ptrdiff_t>(start)),
                      std::make_move_iterator(notes.end()));
        notes.resize(start);
        // The name's clips and fade matches serve its tracks' items only.
        if (--context.itemWritesLeft[name] == 0) {
            context.clipTable.erase(name);
            context.fadeMatches.erase(name);
        }
    }));
}

void addTextChildren(const RPPElement& items, const RPPElement::ChildTextSink& add) {
    for (const auto& child : items.children) {
        if (const auto* text = std::get_if<RPPRawText>(&child)) add(text->text);
    }
}

}  // namespace RPPWriterDetail

std::string QRBToRPPAdapter::renderRPPProject() {
    std::string text;
    renderRPPProjectThrough([&](const TextProducer& produce) { produce([&](std::string_view piece) { text += piece; }); });
    return text;
}

void QRBToRPPAdapter::renderRPPProjectThrough(const std::function<void(const TextProducer& produce)>& write) {

    notes.clear();
    copiedPathByIdentity.clear();
    copiedPathBySource.clear();
    seedGUIDs();
    checkCancelled(*this);
    precopyAudioMedia(*this);

    RenderContext context{.adapter = *this, .trackData = effectiveTrackDataOptions()};
    context.midiSources = QRBSessionLookups::indexMIDISources(session);
    context.tempoTimeline = RPPWriterValueTables::tempoTimelineOf(session.tempoMap);
    buildWorkingTracks(context);
    printDocumentNotes(context);
    surveyMIDISources(context);
    if (std::any_of(context.tracks.begin(), context.tracks.end(), [](const auto& t) { return t.fromOrderedTracks; })) {
        context.tracks.removeIf([](const QRBTrack& track) { return !track.fromOrderedTracks; });
    }
    context.entries = trackWalkEntries(context.tracks);
    if (!context.droppedNames.empty()) {
        printLine("Skip toggles: dropped " + std::to_string(context.droppedNames.size()) + " track(s)");
    }
    findClipOwners(context);
    if (!trackSelection.empty()) {
        std::erase_if(context.entries, [&](const auto& entry) { return !trackSelection.contains(entry.name); });
    }
    computeTimelineOffset(context);
    context.volumeOffsetDB = volumeNormalizationOffset(*this, context.tracks);
    promoteMasterFader(context);
    checkCancelled(*this);
    {
        // Each name's clips as they are written, one name at a time.
        std::vector<QRBNestedClip> clips;
        mergeSplitMonoFamilies(
            [&](const std::string& name) -> std::span<const QRBNestedClip> {
                if (const auto owner = context.clipOwners.find(name); owner != context.clipOwners.end()) {
                    return writtenClips(*this, *owner->second, clips);
                }
                return {};
            },
            context.entries);
    }
    checkCancelled(*this);

    context.project = RPPElement::create("REAPER_PROJECT", {"0.1", "7.0", "1372525904"});
    writeProjectHeader(context);
    if (context.trackData.trackMarkers) writeMarkers(context);
    if (context.trackData.tempoMapAndTimeSignature) writeTempoEnvelope(context);
    planRouting(context);
    walkTracks(context);
    checkCancelled(*this);
    writeReceivesAndSends(context);
    writeSurroundPanners(context);
    writeHostFXChains(context);
    mergeFXChains(context);
    writeClosingChunks(context);
    checkCancelled(*this);
    write([&](const TextSink& sink) {
        context.project->serializeTo(sink, 2, 0);
        // Still inside the write: a cancel now leaves no target behind.
        checkCancelled(*this);
    });
    restoreItemNotes(context);
    printFadeTotals(context);
    printMediaSummary(*this);
}
