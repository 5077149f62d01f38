// The render of a whole REAPER project: a strictly ordered pipeline whose early
// passes build the tables (clip lists, fade matches, MIDI use, routing) that the
// track walk reads.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"
#include "VantrelCore/Platform/UUIDText.h"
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
#include <set>
#include <tuple>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

using namespace RPPWriterDetail;

namespace RPPWriterDetail {

std::string newGUID() { return "{" + UUIDText::generate() + "}"; }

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

// The track's clips and the clips of its playlists (named after their
// playlist), without muted clips unless they are kept and, with a reference
// range, only those that overlap it. Each clip is copied once.
void collectTrackClips(QRBToRPPAdapter& adapter, const QRBTrack& track, std::vector<QRBNestedClip>& clips) {
    const auto take = [&](const QRBNestedClip& clip, const std::string* playlist) {
        if (clip.muted && !adapter.options.includeMutedClips) {
            adapter.notes.push_back("Track '" + track.name + "': muted clip '" + clip.name.value_or("") +
                                    "' was left out (muted clips are not included).");
            return;
        }
        if (adapter.referenceRange &&
            !(clip.start < adapter.referenceRange->second && clip.end > adapter.referenceRange->first)) {
            return;
        }
        clips.push_back(clip);
        if (playlist) clips.back().playlistName = *playlist;
    };
    for (const auto& clip : track.clips) take(clip, nullptr);
    for (const auto& playlist : track.playlists) {
        for (const auto& clip : playlist.clips) take(clip, &playlist.name);
    }
}

void buildClipTable(RenderContext& context) {
    auto& adapter = context.adapter;
    for (const auto& entry : context.entries) {
        const auto& track = context.trackOf(entry);
        if (!adapter.trackSelection.empty() && !adapter.trackSelection.contains(track.name)) continue;
        std::vector<QRBNestedClip> clips;
        clips.reserve(track.clips.size());
        collectTrackClips(adapter, track, clips);
        if (!clips.empty()) context.clipTable[track.name] = std::move(clips);
    }
}

void computeTimelineOffset(RenderContext& context) {
    auto& adapter = context.adapter;
    adapter.timelineOffset = 0;
    if (!adapter.timelineStartSeconds) return;
    std::optional<std::int64_t> earliest;
    for (const auto& [name, clips] : context.clipTable) {
        for (const auto& clip : clips) earliest = std::min(earliest.value_or(clip.start), clip.start);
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

// The session's fades in flat form, per track name, each fade once (a crossfade
// sits in both of its clips). The same records as the session's flat fade
// list, gathered per track so that no text key is built per fade.
std::map<std::string, std::vector<QRBReadFade>> fadesByTrack(const QRBSession& session, std::size_t& count) {
    std::map<std::string, std::vector<QRBReadFade>> byTrack;
    // Keys view the session's own direction texts, which outlive the call.
    std::map<std::string, std::set<std::tuple<std::string_view, std::int64_t, std::int64_t>>> seen;
    count = 0;
    for (const auto& track : session.tracks) {
        auto& records = byTrack[track.name];
        auto& keys = seen[track.name];
        for (const auto& clip : track.clips) {
            for (const auto& fade : clip.fades) {
                if (!keys.emplace(std::string_view(fade.direction), fade.start, fade.duration).second) continue;
                ++count;
                records.push_back(QRBSessionLookups::readFade(track, clip, fade));
            }
        }
    }
    return byTrack;
}

void linkFades(RenderContext& context) {
    std::size_t fadeCount = 0;
    auto byTrack = fadesByTrack(context.adapter.session, fadeCount);
    std::int64_t extended = 0, trimmed = 0, fadeIns = 0, fadeOuts = 0, clipCount = 0;
    for (auto& [name, clips] : context.clipTable) {
        const auto& trackFades = byTrack[name];
        auto linked = QRBFadeLinker::link(std::move(clips), trackFades, context.trackData.trimOverlappingClips);
        clips = std::move(linked.clips);
        extended += linked.crossfadeEdgeAdjustments;
        trimmed += linked.overlapTrims;
        fadeIns += static_cast<std::int64_t>(linked.fadeInByClip.size());
        fadeOuts += static_cast<std::int64_t>(linked.fadeOutByClip.size());
        clipCount += static_cast<std::int64_t>(clips.size());
        context.fadeMatches[name] = {std::move(linked.fadeInByClip), std::move(linked.fadeOutByClip)};
    }
    if (extended >= 1) printLine("Crossfade fix: extended " + std::to_string(extended) + " clips to create overlaps");
    if (trimmed >= 1) printLine("Trim overlap: trimmed " + std::to_string(trimmed) + " clips' tails to next clip's start");
    printLine("Fade matching: " + std::to_string(fadeIns) + " fade-ins, " + std::to_string(fadeOuts) +
              " fade-outs (clips: " + std::to_string(clipCount) + ", fades: " + std::to_string(fadeCount) + ")");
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

std::string QRBToRPPAdapter::renderRPPProject() { return buildRPPProject()->serialize(2, 0); }

RPPElementRef QRBToRPPAdapter::buildRPPProject() {

    notes.clear();
    copiedPathByIdentity.clear();
    copiedPathBySource.clear();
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
    buildClipTable(context);
    if (!trackSelection.empty()) {
        std::erase_if(context.entries, [&](const auto& entry) { return !trackSelection.contains(entry.name); });
    }
    computeTimelineOffset(context);
    context.volumeOffsetDB = volumeNormalizationOffset(*this, context.tracks);
    promoteMasterFader(context);
    checkCancelled(*this);
    mergeSplitMonoFamilies(context.clipTable, context.entries);
    checkCancelled(*this);
    linkFades(context);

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
    printMediaSummary(*this);
    checkCancelled(*this);
    return context.project;
}
