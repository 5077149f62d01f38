#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergTarget/Audio/CPRClipFactsAhead.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Bytes/CPRPathForm.h"
#include "VantrelSteinbergTarget/Bytes/CPRRepeatedDeclarations.h"
#include "VantrelSteinbergTarget/Folders/CPRFolderTracks.h"
#include "VantrelSteinbergTarget/Groups/CPRGroupTrackTemplates.h"
#include "VantrelSteinbergTarget/Groups/CPRGroupTracks.h"
#include "VantrelSteinbergTarget/MIDI/CPRInstrumentRack.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiProjectSetup.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackWriter.h"
#include "VantrelSteinbergTarget/Markers/CPRMarkerTracks.h"
#include "VantrelSteinbergTarget/Mixer/CPRChannelSends.h"
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"
#include "VantrelSteinbergTarget/Mixer/CPRSurroundPanners.h"
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"
#include "VantrelSteinbergTarget/Settings/CPRProjectSettings.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"
#include "VantrelSteinbergTarget/Video/CPRVideoTrackWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace CPRProjectBuilder {
namespace {

TemplatePack embeddedDefault() {
    TemplatePack pack;
    pack.target = "cpr";
    pack.name = "embedded default pack";
    pack.provenance.harvester = "built in";
    return pack;
}

// ".cpr" or ".npr", lower-cased; anything else is refused.
std::string outputExtension(const std::filesystem::path& outputPath) {
    auto extension = outputPath.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".cpr" && extension != ".npr") throw CPRError(CPRError::Kind::malformed, "Steinberg target must be .cpr or .npr");
    return extension;
}

std::vector<std::byte> composeSeed(const TemplatePack& pack, const CPRBuildInput& input) {
    // Meters and tempos are checked before anything divides by them.
    (void)CPRSeedComposition::signatureTicks(input.signatures);
    // The blocks of a tempo track with several points, and with a ramp, come from the pack.
    CPRTempoBricks bricks;
    const auto entries = CPRSeedComposition::tempoEntries(input.tempoPoints);
    if (entries.size() > 1) bricks.trailer = requireTemplate(pack, kTempoTemplate);
    if (std::any_of(entries.begin(), entries.end(), [](const CPRTempoEntry& e) { return e.ramp; }))
        bricks.ramp = requireTemplate(pack, kTempoRampTemplate);
    auto seed = baseProject(pack);
    if (input.creator) seed = CPRSeedComposition::stampCreator(seed, *input.creator);
    seed = CPRSeedComposition::appendEventColors(seed, input.eventColors);
    seed = CPRSeedComposition::replaceTempoEvent(seed, input.tempoPoints, bricks);
    return CPRSeedComposition::replaceSignatures(seed, input.signatures);
}

struct FinishedProject {
    std::vector<std::byte> bytes;
    std::optional<PlatformFileIO::DurableWriteBeside> write;  // declared after the bytes it reads
};

// The project whose session path is in place, its repeated declarations folded, checked
// against the size limit and the structural rules. What the steps before let go of (the
// description, the pool's tables) and what the fold let go of give their pages back first:
// the fold's tables and the check's index are of other sizes than what went, and the heap
// would not serve them from those pages (at 100,000 items some 90 MB still resident when
// the check indexed every object of the project, the high mark of the build).
// A large project asked to be written beside its check is written to its temporary while
// the check reads it (at 100,000 items the write of 166 MB and the check each take some
// 0.2 s): the check only reads the bytes and gives them back where they lay, and the write
// is abandoned, before they go, when the check fails.
FinishedProject finishPlacedProject(std::vector<std::byte> placed, const std::filesystem::path& outputPath,
                                    const CPRWriteBesideCheck* writeBeside = nullptr) {
    PlatformMemory::returnFreedHeapPages();
    placed = CPRRepeatedDeclarations::foldRepeatedDeclarations(std::move(placed));
    if (placed.size() >= 1'500'000'001u) throw CPRError(CPRError::Kind::malformed, "project exceeds the size limit of 1,500,000,000 bytes");
    PlatformMemory::returnFreedHeapPages();
    FinishedProject finished;
    if (writeBeside && placed.size() >= writeBeside->fromBytes) {
        if (writeBeside->starting) writeBeside->starting();
        finished.write.emplace(std::span<const std::byte>(placed), outputPath);
    }
    CPRStructuralValidator::requireValidProjectInPlace(placed, outputPath);
    finished.bytes = std::move(placed);
    return finished;
}

std::vector<std::byte> finishProject(std::vector<std::byte> project, const std::filesystem::path& outputPath) {
    return finishPlacedProject(CPRProjectPath::updateSessionPath(std::move(project), outputPath), outputPath).bytes;
}

void refuseWhatCannotBeWritten(const CPRSessionSpec& s) {
    const auto parts = unwritableParts(s);
    if (parts.empty()) return;
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) list += (i > 0 ? ", " : "") + parts[i];
    throw CPRError(CPRError::Kind::malformed, "the session holds " + list + ", which this build of the Cubase/Nuendo writer cannot write yet");
}

CPRBuildInput seedInput(const CPRSessionSpec& s, const std::optional<CPRCreatorIdentity>& creator) {
    CPRBuildInput input{.creator = creator, .eventColors = s.eventColors,
                        .signatures = CPRSessionSpecs::seedSignatures(s.signatures)};
    const auto points = tempoChanges(s.tempoPoints);
    if (points.empty()) {
        input.tempoPoints.push_back({.seconds = 0.0, .bpm = s.tempoBpm});
    } else {
        for (const auto& p : points)
            input.tempoPoints.push_back({.seconds = p.seconds, .bpm = p.bpm, .ramp = p.isRamp, .tick = p.ticks});
    }
    return input;
}

// A marker of a musical lane given by its time position, for a linear lane.
CPRMarkerSpec atTimePosition(CPRMarkerSpec marker, const std::vector<CPRTempoAnchor>& anchors, double tempoBpm) {
    if (!marker.positionSeconds && marker.positionTicks)
        marker.positionSeconds = CPRTempoMap::secondsAtTick(*marker.positionTicks, anchors, tempoBpm);
    if (!marker.endSeconds && marker.endTicks) marker.endSeconds = CPRTempoMap::secondsAtTick(*marker.endTicks, anchors, tempoBpm);
    marker.positionTicks.reset();
    marker.endTicks.reset();
    return marker;
}

// The session's markers on the marker track of the Arrangement's tail. One lane keeps its
// name and timebase; several lanes become one linear lane named after the first, and the
// report names the lanes merged into it.
std::vector<std::byte> writeMarkers(std::vector<std::byte> project, const CPRSessionSpec& s, CPRBuildReport& report) {
    if (s.markerLanes.empty()) return project;
    const auto anchors = CPRSessionSpecs::buildTempoAnchors(tempoChanges(s.tempoPoints), s.tempoBpm);
    const auto& first = s.markerLanes.front();
    const auto name = first.name.empty() ? std::string("Markers") : first.name;
    if (s.markerLanes.size() == 1) {
        const auto markers = CPRMarkerTracks::prepareLaneMarkers(first.markers, first.linearTimebase, anchors, s.tempoBpm);
        return CPRMarkerTracks::writeTailMarkerLane(project, name, first.linearTimebase, markers);
    }
    std::vector<CPRMarkerSpec> all;
    std::string merged;
    for (std::size_t i = 0; i < s.markerLanes.size(); ++i) {
        const auto& lane = s.markerLanes[i];
        for (const auto& marker : lane.markers)
            all.push_back(lane.linearTimebase ? marker : atTimePosition(marker, anchors, s.tempoBpm));
        if (i > 0) merged += (merged.empty() ? "'" : ", '") + lane.name + "' (" + std::to_string(lane.markers.size()) + " marker(s))";
    }
    report.notes.push_back("The marker tracks " + merged + " were written onto the marker track '" + name +
                           "' at their time positions: the Cubase/Nuendo writer writes one marker track");
    const auto markers = CPRMarkerTracks::prepareLaneMarkers(all, true, anchors, s.tempoBpm);
    return CPRMarkerTracks::writeTailMarkerLane(project, name, true, markers);
}

// How many media keys the audio tracks' clips name, those of their track versions
// included, counted up to `enough`: whether a build needs one clip block template or
// both asks for no more, and the clips of a large session need not all be keyed.
std::size_t audioTrackMediaCount(const CPRSessionSpec& s, std::size_t enough) {
    std::set<std::string> media;
    const auto count = [&](const CPRClipSpec& clip) {
        if (media.size() < enough) media.insert(CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath));
        return media.size() >= enough;
    };
    for (const auto& track : s.audioTracks) {
        for (const auto& clip : track.clips)
            if (count(clip)) return enough;
        for (const auto& version : track.versions)
            for (const auto& clip : version.clips)
                if (count(clip)) return enough;
    }
    return media.size();
}

const char* kindName(CPRTrackPlace::Kind kind) {
    switch (kind) {
        case CPRTrackPlace::Kind::audioTrack: return "audio track";
        case CPRTrackPlace::Kind::midiTrack: return "MIDI track";
        case CPRTrackPlace::Kind::folder: return "folder";
    }
    return "track";
}

// Every track written once: the folders' children and the listed order are checked
// against the session's lists before anything is written.
struct Placement {
    std::set<std::pair<CPRTrackPlace::Kind, std::int64_t>> placed;
    const CPRSessionSpec& s;

    void claim(CPRTrackPlace::Kind kind, std::int64_t index, const std::string& path) {
        const auto count = kind == CPRTrackPlace::Kind::audioTrack  ? s.audioTracks.size()
                           : kind == CPRTrackPlace::Kind::midiTrack ? s.midiTracks.size()
                                                                    : s.folders.size();
        if (index < 0 || index >= static_cast<std::int64_t>(count))
            throw CPRError::unbuildable(path + ": " + std::string("names ") + kindName(kind) + " " +
                                        std::to_string(index) + " of " + std::to_string(count));
        if (!placed.insert({kind, index}).second)
            throw CPRError::unbuildable(path + ": " + std::string(kindName(kind)) + " " + std::to_string(index) +
                                        " is placed twice");
    }
    void claimChildren(const CPRFolderPlan& folder, const std::string& path) {
        for (std::size_t k = 0; k < folder.children.size(); ++k) {
            const auto& child = folder.children[k];
            const auto at = path + ".children[" + std::to_string(k) + "]";
            if (child.kind == CPRFolderChild::Kind::folder) {
                for (const auto& nested : child.folder) claimChildren(nested, at + ".folder");
            } else {
                claim(child.kind == CPRFolderChild::Kind::audioTrack ? CPRTrackPlace::Kind::audioTrack
                                                                     : CPRTrackPlace::Kind::midiTrack,
                      child.index, at);
            }
        }
    }
};

}  // namespace

std::vector<CPRTrackPlace> topLevelOrder(const CPRSessionSpec& s) {
    Placement placement{.s = s};
    for (std::size_t f = 0; f < s.folders.size(); ++f)
        placement.claimChildren(s.folders[f], "folders[" + std::to_string(f) + "]");
    std::vector<CPRTrackPlace> order;
    if (!s.trackOrder.empty()) {
        for (std::size_t k = 0; k < s.trackOrder.size(); ++k) {
            placement.claim(s.trackOrder[k].kind, s.trackOrder[k].index, "trackOrder[" + std::to_string(k) + "]");
            order.push_back(s.trackOrder[k]);
        }
    } else {
        // Folders without a place lead; a folder whose order key is k follows the
        // first floor(k) audio tracks (folders of one place in key order).
        std::vector<std::int64_t> keyed;
        for (std::size_t f = 0; f < s.folders.size(); ++f) {
            if (s.folders[f].orderKey) keyed.push_back(static_cast<std::int64_t>(f));
            else order.push_back({CPRTrackPlace::Kind::folder, static_cast<std::int64_t>(f)});
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](std::int64_t a, std::int64_t b) { return *s.folders[a].orderKey < *s.folders[b].orderKey; });
        auto next = keyed.begin();
        for (std::size_t t = 0; t < s.audioTracks.size(); ++t) {
            for (; next != keyed.end() && !(*s.folders[*next].orderKey >= static_cast<double>(t) + 1.0); ++next)
                order.push_back({CPRTrackPlace::Kind::folder, *next});
            order.push_back({CPRTrackPlace::Kind::audioTrack, static_cast<std::int64_t>(t)});
        }
        for (; next != keyed.end(); ++next) order.push_back({CPRTrackPlace::Kind::folder, *next});
        for (std::size_t t = 0; t < s.midiTracks.size(); ++t)
            order.push_back({CPRTrackPlace::Kind::midiTrack, static_cast<std::int64_t>(t)});
        std::erase_if(order, [&](const CPRTrackPlace& place) {
            return place.kind != CPRTrackPlace::Kind::folder && placement.placed.contains({place.kind, place.index});
        });
        for (const auto& place : order)
            if (place.kind == CPRTrackPlace::Kind::folder) placement.placed.insert({place.kind, place.index});
        return order;
    }
    // What the listed order leaves out follows it, each list in its own order.
    for (const auto kind : {CPRTrackPlace::Kind::folder, CPRTrackPlace::Kind::audioTrack, CPRTrackPlace::Kind::midiTrack}) {
        const auto count = kind == CPRTrackPlace::Kind::audioTrack  ? s.audioTracks.size()
                           : kind == CPRTrackPlace::Kind::midiTrack ? s.midiTracks.size()
                                                                    : s.folders.size();
        for (std::size_t i = 0; i < count; ++i)
            if (!placement.placed.contains({kind, static_cast<std::int64_t>(i)}))
                order.push_back({kind, static_cast<std::int64_t>(i)});
    }
    return order;
}

namespace {

// The project after the track walk: when the walk's last run checked the project, the
// parse it made holds the bytes and still describes them, for the pool step to take.
struct WalkedProject {
    std::vector<std::byte> bytes;
    std::optional<CPRParsedFile> parsed;

    std::vector<std::byte> take() { return parsed ? std::vector<std::byte>(std::move(parsed->data)) : std::move(bytes); }
};

// The track walk: every item of the top-level order appended to the Arrangement's list,
// a folder's content appended into the folder right after it (depth first, so every
// track lies behind those written before it and their positions hold). Audio tracks
// come from the pack's brick of their format with their clips (which register their
// media in the build's pool state for the pool step); the tracks and folders of one list
// are written together, each apart from the project, which is parsed and spliced once for
// all of them: a folder's head and tail go into the run around its content. MIDI tracks
// next to each other in one list are written as one group (parts they share stay shared,
// their automation written after all of them), and the instrument rack gets its slots
// once the run is in.
// An instrument track's channel is a stereo audio channel: its main output (a switched-off
// one 0, none the project's main output), its panner and its sends are written as an audio track's,
// with the same routing tables; the outputs and sends the project cannot carry were taken
// out before, by name (writeMixerOutputs).
CPRChannelMixer instrumentChannelMixer(const CPRAudioTracks::CPRTrackRouting& routing,
                                                      CPRBuildReport& report) {
    return [&routing, &report](std::vector<std::byte>& bytes, std::int64_t node, const CPRMidiTrackSpec& track) {
        std::optional<std::int64_t> output = routing.defaultOutputUID;
        if (track.outputOff) {
            output = 0;
        } else if (track.output) {
            const auto found = routing.destinations.find(*track.output);
            if (found == routing.destinations.end())
                throw CPRError(CPRError::Kind::malformed, "instrument track '" + track.name + "': output '" + *track.output +
                                                              "' is not a known bus or group");
            output = found->second.busUID;
        }
        if (output) CPRChannelSends::writeChannelOutputBus(bytes, node, *output);
        // Its stereo panner as an audio track's: a dual one with two positions, else a balance.
        if (track.panRight)
            CPRTrackPanners::writeStereoPannerState(bytes, node, track.pan.value_or(-100.0), *track.panRight);
        else if (track.pan)
            CPRTrackPanners::writeStereoBalanceState(bytes, node, *track.pan);
        CPRChannelMixerEdit edit;
        if (track.sends.empty()) return edit;
        auto sends = CPRChannelSends::rewriteSendFolder(bytes, node, track.sends, routing.destinations, "stereo",
                                                        routing.plus12Scale, &routing.multiPanners);
        edit.start = sends.start;
        edit.end = sends.end;
        edit.bytes = std::move(sends.bytes);
        edit.warnings = std::move(sends.notes);
        edit.sendSlots = CPRAudioTracks::sendSlotLanes(track.name, "stereo", track.sends, routing, report);
        return edit;
    };
}

// `owned`, when given, is `s` held by the caller for the walk alone: each track's clips go
// once its brick is written, as nothing after the walk reads them (at 100,000 clips some
// 70 MB that the project would otherwise be built beside), and what the tracks read of
// their media goes once the last of them is written.
class TrackWalk {
public:
    TrackWalk(const TemplatePack& pack, const CPRSessionSpec& s, CPRPoolState& pool, CPRBuildReport& report,
              const CPRAudioTracks::CPRTrackRouting* routing = nullptr, CPRSessionSpec* owned = nullptr)
        : pack_(pack), s_(s), pool_(pool), report_(report), routing_(routing), owned_(owned),
          midiBuild_{.pack = pack,
                     .report = report,
                     .owners = midiOwners_,
                     .timing = {.tempoBpm = s.tempoBpm,
                                .tempoAnchors = CPRSessionSpecs::buildTempoAnchors(s.tempoPoints, s.tempoBpm)}} {
        if (routing_) midiBuild_.channelMixer = instrumentChannelMixer(*routing_, report_);
        for (const auto& track : s.audioTracks)
            if (const auto id = audioTrackTemplateFor(track.format); id && !bricks_.contains(track.format))
                bricks_.emplace(track.format, audioTrackTemplateOf(pack, *id));
        const std::size_t media = audioTrackMediaCount(s, 2);
        if (media > 0) clips_.declaration = clipTemplateOf(pack, kClipDeclarationTemplate);
        if (media > 1) clips_.form2 = clipTemplateOf(pack, kClipForm2Template);
    }

    WalkedProject write(std::vector<std::byte> project) {
        project_ = std::move(project);
        if (!s_.folders.empty()) {
            // A run's folder heads and tails name their classes by words the run does not
            // move, so the classes must be declared in front of every list a run goes into
            // (each ends behind the base's track list). A base declaring one elsewhere has
            // its folders written one by one, each appended first and its content into it.
            const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project_));
            foldersInRuns_ = std::all_of(kFolderClasses.begin(), kFolderClasses.end(), [&](const char* name) {
                const auto found = parsed.classesByName.find(name);
                return found != parsed.classesByName.end() &&
                       found->second.declarationOffset < parsed.arrangement.listOwner.payloadEnd;
            });
        }
        std::vector<CPRFolderChild> items;
        for (const auto& place : topLevelOrder(s_)) {
            switch (place.kind) {
                case CPRTrackPlace::Kind::audioTrack: items.push_back({.kind = CPRFolderChild::Kind::audioTrack, .index = place.index}); break;
                case CPRTrackPlace::Kind::midiTrack: items.push_back({.kind = CPRFolderChild::Kind::midiTrack, .index = place.index}); break;
                case CPRTrackPlace::Kind::folder:
                    items.push_back({.kind = CPRFolderChild::Kind::folder, .folder = {s_.folders[static_cast<std::size_t>(place.index)]}});
                    break;
            }
        }
        writeList(items, std::nullopt);
        if (checked_) return {.parsed = std::move(checked_)};
        return {.bytes = std::move(project_)};
    }

private:
    static constexpr std::array<const char*, 3> kFolderClasses = {"MFolderTrack", "MTrackList", "MTrack"};

    // The items of one list go in as one run, but for the folders of a base whose folders
    // cannot go into runs. The Arrangement's own list (`into` none) is written last.
    void writeList(const std::vector<CPRFolderChild>& items, std::optional<std::int64_t> into) {
        std::vector<const CPRFolderChild*> run;
        for (const auto& item : items) {
            if (item.kind != CPRFolderChild::Kind::folder || foldersInRuns_) {
                run.push_back(&item);
                continue;
            }
            writeRun(run, into);
            run.clear();
            for (const auto& folder : item.folder) writeFolder(folder, into);
        }
        writeRun(run, into, !into);
    }

    void writeFolder(const CPRFolderPlan& folder, std::optional<std::int64_t> into) {
        auto empty = folder;
        empty.children.clear();
        // The index rows and layouts the writer grows lie behind the track lists, so the
        // list's end found now is where the folder's head lands.
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes()));
        const auto head = CPRTrackTree::trackListEnd(parsed, into).payloadEnd;
        project_ = CPRFolderTracks::appendFolderTracks(project_, {empty}, into);
        writeList(folder.children, head);
    }

    // What a run counts: the tracks and folders it adds (each an index row and a layout
    // entry), the items it adds to the list it goes into, its folders, its MIDI tracks and
    // its audio tracks (each must have its format's brick).
    struct RunCount {
        std::int64_t added = 0;
        std::int64_t listed = 0;
        std::int64_t folders = 0;
        std::int64_t midiTracks = 0;
        std::vector<const CPRAudioTrackSpec*> tracks;
    };
    void countRun(const CPRFolderChild& item, RunCount& counted) const {
        if (item.kind == CPRFolderChild::Kind::audioTrack) {
            ++counted.added;
            counted.tracks.push_back(&s_.audioTracks[static_cast<std::size_t>(item.index)]);
            return;
        }
        if (item.kind == CPRFolderChild::Kind::midiTrack) {
            ++counted.added;
            ++counted.midiTracks;
            return;
        }
        for (const auto& folder : item.folder) {
            ++counted.added;
            ++counted.folders;
            for (const auto& child : folder.children) countRun(child, counted);
        }
    }

    // A run being written, with what its audio tracks, folders and MIDI tracks share.
    struct RunState {
        CPRAudioTracks::CPRAudioTrackRun run;
        std::optional<CPRAudioTracks::CPRAudioTrackBuild> build;
        std::optional<CPRFolderTracks::CPRFolderClasses> classes;
        CPRMidiTracks::CPRMidiTracksAround midi;  // its rack slots: those the project and the run name so far
        std::int64_t midiScanned = 0;             // the bytes of the run looked at for rack slots
        std::optional<std::int64_t> rackSlots;    // the rack's slots after the run's last instrument track
    };

    // The items of one list next to each other go in together, in one pass over the
    // project: every track is written apart where it will lie, a folder's head, its
    // content and its tail one after another.
    void writeRun(const std::vector<const CPRFolderChild*>& items, std::optional<std::int64_t> into, bool last = false) {
        if (items.empty()) return;
        RunCount counted;
        for (const auto* item : items) {
            countRun(*item, counted);
            counted.listed += item->kind == CPRFolderChild::Kind::folder ? static_cast<std::int64_t>(item->folder.size()) : 1;
        }
        for (const auto* track : counted.tracks)
            if (!bricks_.contains(track->format))
                throw CPRError(CPRError::Kind::malformed, "Track '" + track->name + "': no track brick is harvested for a " + track->format + " audio track");
        // The layouts and index rows of all of them first: they lie behind the track lists.
        project_ = CPRArrangementSetup::appendTrackRows(std::move(bytes()), counted.added);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project_));
        const auto list = CPRTrackTree::trackListEnd(parsed, into);
        RunState state{.run = CPRAudioTracks::beginAudioTrackRun(parsed, list.payloadEnd)};
        CPRAudioTracks::expectAudioTracks(state.run, counted.tracks);
        // The identity of a file found for one clip block is kept for the next only where a
        // clip of the tracks plays a file another of their clips plays. Where every clip
        // plays a file of its own (a large arrangement of one file an item), the table kept
        // every identity it found to the end of the run and served none of them (at 300,000
        // files some 95 MB beside the run); a block without it finds its file's identity
        // itself, the same.
        if (!counted.tracks.empty())
            state.build.emplace(audioTrackBuild(parsed, *counted.tracks.front(), into,
                                                CPRAudioTracks::mediaPlayedTwice(counted.tracks)));
        if (counted.folders > 0) state.classes = CPRFolderTracks::folderClasses(parsed);
        if (counted.midiTracks > 0) state.midi = CPRMidiTracks::midiTracksAround(parsed, list.payloadEnd);
        {
            // The facts of a large run's clips are made on a second thread ahead of the
            // walk; it stops before the tracks' clips or media tables are let go of.
            std::optional<CPRAudioTrackWriter::CPRClipFactsAhead> ahead;
            if (state.build) {
                ahead.emplace(counted.tracks, state.build->wavMeta,
                              CPRAudioTrackWriter::CPRClipFactsAheadOptions{.identities = !state.build->mediaIdentities});
                state.build->factsAhead = &*ahead;
            }
            writeRunItems(items, state);
            if (state.build) state.build->factsAhead = nullptr;
        }
        if (last) letGoOfMediaTables();
        // With room behind it for the pool's records of the entries registered so far; the
        // run's bytes become the project's.
        project_ = CPRAudioTracks::spliceAudioTrackRun(std::move(project_), std::move(state.run), list.ownerSizeOffset,
                                                       CPRPoolDeclaration::poolFolderRecordsRoom(pool_.entryList));
        writeUInt32BE(project_, list.countOffset, static_cast<std::uint32_t>(list.childCount + counted.listed));
        // The rack is replaced whole: its slots as the last group of instrument tracks leaves them.
        if (state.rackSlots) project_ = CPRInstrumentRack::writeInstrumentRack(project_, *state.rackSlots);
        // The media identities found for the run's clips go before the parse builds its
        // tables beside them, and their pages go back to the system (at 300,000 files some
        // 95 MB, which the parse's tables reused only in part): a later run, into a folder
        // written apart, finds those of its own media again, as they are in the files.
        mediaIdentities_ = {};
        PlatformMemory::returnFreedHeapPages();
        // The check's parse is kept: it describes the project until the next step changes it.
        checked_ = CPRParsedArchive::parseCPRArchive(std::move(project_));
        CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(*checked_);
    }

    // The project's bytes, taken back from the last run's parse when it holds them.
    std::vector<std::byte>& bytes() {
        if (checked_) {
            project_ = std::move(checked_->data);
            checked_.reset();
        }
        return project_;
    }

    // Every track is written: what the tracks read of their media (the pool's clips by file,
    // the header facts, take regions and recording times by media) goes before the run is
    // put into the project and the project parsed, beside which it was held (at 300,000
    // files some 110 MB, media missing).
    void letGoOfMediaTables() {
        poolClips_ = {};
        if (owned_) {
            owned_->wavMetaByPath = {};
            owned_->takeRegionsByMediaKey = {};
            owned_->poolMediaValues = {};
        }
        PlatformMemory::returnFreedHeapPages();
    }

    // The clips of a written track go, and their pages go back to the system every few
    // megabytes: the heap does not serve the run's growing buffer from them, so without
    // that the project would still grow beside them.
    void letGoOfClips(CPRAudioTrackSpec& track) {
        const auto held = [](const std::vector<CPRClipSpec>& clips) { return clips.capacity() * sizeof(CPRClipSpec); };
        freed_ += held(track.clips);
        for (const auto& version : track.versions) freed_ += held(version.clips);
        // Assigned empty lists, not cleared: a cleared list keeps its buffer.
        track.clips = std::vector<CPRClipSpec>();
        track.versions = std::vector<CPRVersionSpec>();
        if (freed_ < kFreedBeforeReturn) return;
        PlatformMemory::returnFreedHeapPages();
        freed_ = 0;
    }
    static constexpr std::size_t kFreedBeforeReturn = std::size_t{8} << 20;

    // Items of one list at the end of the run, MIDI tracks next to each other as one group.
    void writeRunItems(const std::vector<const CPRFolderChild*>& items, RunState& state) {
        std::vector<CPRMidiTrackSpec> group;
        const auto flush = [&] {
            if (group.empty()) return;
            writeMidiGroup(group, state);
            group.clear();
        };
        for (const auto* item : items) {
            if (item->kind == CPRFolderChild::Kind::midiTrack) {
                group.push_back(s_.midiTracks[static_cast<std::size_t>(item->index)]);
                continue;
            }
            flush();
            writeRunItem(*item, state);
        }
        flush();
    }

    // One item of a run at its end: an audio track, or folders with their content, each
    // folder's size fields set once its content is written.
    void writeRunItem(const CPRFolderChild& item, RunState& state) {
        if (item.kind == CPRFolderChild::Kind::audioTrack) {
            CPRAudioTracks::appendToAudioTrackRun(state.run, s_.audioTracks[static_cast<std::size_t>(item.index)], *state.build);
            if (owned_) letGoOfClips(owned_->audioTracks[static_cast<std::size_t>(item.index)]);
            return;
        }
        auto& bytes = state.run.bytes;
        const auto length = [&] { return static_cast<std::int64_t>(bytes.size()); };
        for (const auto& folder : item.folder) {
            std::uint32_t children = 0;
            std::vector<const CPRFolderChild*> content;
            for (const auto& child : folder.children) {
                children += child.kind == CPRFolderChild::Kind::folder ? static_cast<std::uint32_t>(child.folder.size()) : 1;
                content.push_back(&child);
            }
            const auto head = CPRFolderTracks::buildFolderTrackHead(*state.classes, folder.name, children);
            const auto headStart = length();
            bytes.insert(bytes.end(), head.begin(), head.end());
            const auto contentStart = length();
            writeRunItems(content, state);
            const auto contentLength = length() - contentStart;
            const auto tail =
                CPRFolderTracks::buildFolderTrackTail(*state.classes, folder.isOpen, folder.solo, folder.muted, folder.colour);
            bytes.insert(bytes.end(), tail.begin(), tail.end());
            CPRTrackTree::patchFolderSizes(bytes, headStart, static_cast<std::int64_t>(head.size()), contentLength,
                                           static_cast<std::int64_t>(tail.size()));
        }
    }

    // MIDI tracks next to each other in one list at the end of the run, written as one
    // group as if the run so far were in the project: they take the identities of the
    // tracks in front of them, and the rack slots their instrument channels name.
    void writeMidiGroup(const std::vector<CPRMidiTrackSpec>& tracks, RunState& state) {
        auto& run = state.run;
        const auto end = static_cast<std::int64_t>(run.bytes.size());
        state.midi.instrumentsBefore = std::max(
            state.midi.instrumentsBefore,
            CPRMidiTracks::rackSlotsNamed(std::span<const std::byte>(run.bytes).subspan(static_cast<std::size_t>(state.midiScanned))));
        state.midiScanned = end;
        state.midi.runtimeIDMaximum = run.runtimeIDs;
        state.midi.busUIDMaximum = run.busUIDs;
        // Lent to the group and taken back (the group leaves them as they were): a copy for
        // each group grew with the tracks written before it.
        state.midi.pluginInstances = std::move(run.pluginInstances);
        run.place.start = run.insertAt + end;
        const auto written = CPRMidiTracks::writeMidiTracksApart(midiBuild_, tracks, run.place, state.midi);
        run.pluginInstances = std::move(state.midi.pluginInstances);
        CPRAudioTracks::appendBrickToAudioTrackRun(run, written.bytes);
        if (written.instruments > 0) state.rackSlots = state.midi.instrumentsBefore + written.instruments;
    }

    // What the audio tracks of one pass share with the build; `keepIdentities`: whether the
    // media identities found are kept for the blocks after them.
    CPRAudioTracks::CPRAudioTrackBuild audioTrackBuild(const CPRParsedFile& parsed, const CPRAudioTrackSpec& first,
                                                       std::optional<std::int64_t> into, bool keepIdentities) {
        const auto wavMeta = [this](const std::string& path) {
            if (const auto known = s_.wavMetaByPath.find(PortableFilePath::normalize(path)); known != s_.wavMetaByPath.end())
                return known->second;
            return CPRMediaFacts::readWavMeta(path);
        };
        return {.stereoTrack = bricks_.at(first.format),
                .clipTemplates = clips_,
                .pool = pool_,
                .poolClips = poolClips_,
                .report = report_,
                .wavMeta = wavMeta,
                .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed),
                .tempoBpm = s_.tempoBpm,
                .tempoAnchors = CPRSessionSpecs::buildTempoAnchors(s_.tempoPoints, s_.tempoBpm),
                .intoFolder = into,
                .takeRegions = &s_.takeRegionsByMediaKey,
                .recordingTimes = &s_.poolMediaValues,
                .mediaIdentities = keepIdentities ? &mediaIdentities_ : nullptr,
                .pathForm = CPRPathForms::pathFormOf(parsed),
                .routing = routing_,
                .bricksByFormat = &bricks_};
    }

    const TemplatePack& pack_;
    const CPRSessionSpec& s_;
    CPRPoolState& pool_;
    CPRMidiOwnerRegistry midiOwners_;  // MIDI parts shared by source across the runs of MIDI tracks
    CPRBuildReport& report_;
    const CPRAudioTracks::CPRTrackRouting* routing_;
    CPRSessionSpec* owned_;
    std::size_t freed_ = 0;  // bytes of clip records let go of since the heap last gave pages back
    std::map<std::string, CPRAudioTracks::CPRTrackBrickTemplate> bricks_;
    CPRAudioTrackWriter::CPRClipTemplates clips_;
    CPRAudioTrackWriter::CPRPoolClips poolClips_;
    CPRAudioTrackWriter::CPRMediaIdentities mediaIdentities_;
    std::vector<std::byte> project_;
    std::optional<CPRParsedFile> checked_;  // the last run's parse, holding the bytes while nothing changed them
    bool foldersInRuns_ = false;  // whether folders go into the runs around them
    CPRMidiTracks::CPRMidiTrackBuild midiBuild_;
};

// The video tracks, last of all (after the location records): their events and the Video
// pool's entries name the media records by position, which nothing may move afterwards.
// Each media file is described in the first event that plays it and the pool names it; a
// file no clip plays is described in its pool entry.
std::vector<std::byte> writeVideo(std::vector<std::byte> project, const TemplatePack& pack, const CPRSessionSpec& s) {
    CPRVideoAnchors anchors;
    if (!s.videoTracks.empty()) {
        const CPRVideoTrackTemplate empty{requireTemplate(pack, CPRVideoTrackWriter::kEmptyVideoTrackTemplate)};
        std::optional<CPRVideoTrackTemplate> second;
        if (s.videoTracks.size() > 1) second = CPRVideoTrackTemplate{requireTemplate(pack, CPRVideoTrackWriter::kSecondVideoTrackTemplate)};
        project = CPRVideoTrackWriter::appendVideoTracks(project, s.videoTracks, empty, &anchors, second ? &*second : nullptr);
    }
    const auto plan = CPRVideoTrackWriter::buildVideoPlan(s.videoTracks, s.poolOnlyVideoPaths, s.poolOnlyAudio.size());
    // Without video files the pool takes no entry, and the project need not be copied.
    if (plan.clipMediaPaths.empty() && plan.poolOnlyMediaPaths.empty()) return project;
    return CPRVideoTrackWriter::appendVideoPoolEntries(project, plan, anchors.clipObjectReferences);
}

bool twoChannel(const std::string& format) { return format == "mono" || format == "stereo"; }

// Whether a channel of `source` format feeds a bus of `destination` format with the
// panners the writer has. A channel's output into a mono or stereo bus goes through the
// channel's own panner; a send panner is a two-channel one between two-channel formats.
// Otherwise the routing rules decide (a wider channel into a narrower bus needs a
// downmixer the writer has no template for).
bool outputRoutable(const std::string& source, const std::string& destination) {
    return twoChannel(destination) || CPRRoutingRules::isRoutableFormat(source, destination);
}
bool sendRoutable(const std::string& source, const std::string& destination) {
    return (twoChannel(source) && twoChannel(destination)) || CPRRoutingRules::isRoutableFormat(source, destination);
}

// Audio and MIDI tracks written before the group and FX tracks take Bus UIDs above the
// project's largest, not knowing the groups' (their bricks come last). A project holds
// at most 65,535 tracks of a few Bus UIDs each, so the groups' UIDs start this far above.
constexpr std::int64_t kTrackBusUIDReserve = 1'000'000;

std::string groupTrackLabel(const CPRGroupTrackSpec& group) {
    return std::string(group.kind == "fx" ? "FX track '" : "Group track '") + group.name + "'";
}

// Whether a track carries a surround panner: fixed values or a lane of its axes.
bool carriesSurroundPanner(const CPRAudioTrackSpec& track) {
    if (track.pannerParameters && !track.pannerParameters->empty()) return true;
    return std::any_of(track.automationLanes.begin(), track.automationLanes.end(), [](const auto& lane) {
        return !lane.second.empty() && CPRSurroundPanners::isSurroundLane(lane.first);
    });
}

// The line naming a track's surround panner as not written, when the channel it reaches
// in the project (of format `reached`; none: it feeds nothing) has no surround panner.
std::optional<std::string> surroundPannerLoss(const CPRAudioTrackSpec& track, const std::optional<std::string>& reached) {
    if (!carriesSurroundPanner(track)) return std::nullopt;
    if (track.mainOutputDisconnected)
        return "Track '" + track.name + "': its surround panner not written — its main output is disconnected";
    if (reached && !reached->empty() && *reached != "mono" && *reached != "stereo") return std::nullopt;
    return "Track '" + track.name + "': its surround panner not written — the output it plays through in the project "
           "takes no surround panner";
}

// The sends of a group or FX track the build does not write, which go with it: named
// with the track's line, so that a reader of the answer counts every send the project
// loses.
std::string sendsGoingWith(const CPRGroupTrackSpec& group) {
    if (group.sends.empty()) return "";
    std::string to;
    for (const auto& send : group.sends) to += (to.empty() ? "'" : ", '") + send.destination + "'";
    return "; its " + std::to_string(group.sends.size()) + " send(s) (to " + to + ") go with it";
}

// One line per track whose output is a bus or group the build does not write: the
// track is re-routed, not lost, and a reader of the answer counts the tracks so moved.
std::string reroutedToMainOutput(const std::string& track, const std::string& destination) {
    return "Track '" + track + "' fed '" + destination + "', which is not written; it reaches the main output instead";
}

// The session's group and FX tracks, routed after the output buses: each enters
// `routing` as a destination of track outputs and sends. A track whose brick (of its kind
// and format) the pack lacks is not written, by name, and its name goes into `unwritten`
// (what is routed or sent to it plays through the main output or is not written). A
// track whose output is not in the project, or is a bus wider than the track without a
// panner for it, plays through the main output, by name; so does a group of another
// format than stereo without an output. Throws CPRError for names that
// collide and routing cycles.
std::vector<CPRGroupResolved> routeGroupTracks(const TemplatePack& pack, std::span<const std::byte> project,
                                               const CPRSessionSpec& s, CPRAudioTracks::CPRTrackRouting& routing,
                                               std::set<std::string>& unwritten, CPRBuildReport& report) {
    if (s.groupTracks.empty()) return {};
    const auto bricks = CPRGroupTrackTemplates::bricksOf(pack, s.groupTracks);
    std::vector<CPRGroupTrackSpec> kept;
    for (const auto& group : s.groupTracks) {
        const auto id = CPRGroupTrackTemplates::templateId(group.kind == "fx" ? "fx" : "group", group.format);
        if (std::find(bricks.missing.begin(), bricks.missing.end(), id) == bricks.missing.end()) {
            kept.push_back(group);
            continue;
        }
        unwritten.insert(group.name);
        std::string inputs;
        for (const auto& input : group.inputs) inputs += (inputs.empty() ? " (bus '" : "', '") + input;
        report.warnings.push_back(groupTrackLabel(group) + " (" + group.format + ") not written: the " + pack.name +
                                  " holds no " + (group.kind == "fx" ? "FX" : "group") +
                                  " track brick of that format (template '" + id + "') — what is routed to it" +
                                  (inputs.empty() ? "" : inputs + "')") + " plays through the main output" +
                                  sendsGoingWith(group));
    }
    std::optional<std::string> mainName;
    for (const auto& [name, destination] : routing.destinations)
        if (routing.defaultOutputUID && destination.busUID == *routing.defaultOutputUID) mainName = name;
    std::map<std::string, std::string> formats;  // of every destination a group may name
    for (const auto& [name, destination] : routing.destinations) formats[name] = destination.format;
    for (const auto& group : kept) formats[group.name] = group.format;
    for (auto& group : kept) {
        if (!group.output) continue;
        const auto found = formats.find(*group.output);
        std::string why;
        if (found == formats.end())
            why = "is not in the project";
        else if (!found->second.empty() && !twoChannel(found->second) && found->second != group.format)
            why = "(" + found->second + ") needs a panner for a " + group.format + " channel, which this build "
                  "of the writer does not write";
        if (why.empty()) continue;
        report.warnings.push_back(groupTrackLabel(group) + ": output '" + *group.output + "' " + why +
                                  " — the track plays through the main output");
        group.output.reset();
    }
    // A group wider or narrower than stereo names the main output: its brick's own output
    // is a bus of the project the brick was saved in.
    for (auto& group : kept)
        if (!group.output && !group.unrouted && group.kind == "group" && group.format != "stereo") group.output = mainName;
    CPRRoutingTables tables{.nextBusUIDBase = std::max<std::int64_t>(8192, CPRChannelIdentities::maxBusUID(project) + 1) +
                                              kTrackBusUIDReserve};
    for (const auto& [name, destination] : routing.destinations) {
        tables.busUIDByName[name] = destination.busUID;
        tables.busFormatByName[name] = destination.format;
    }
    // Sends of the groups: into what the project holds, never into the group itself.
    for (auto& group : kept)
        std::erase_if(group.sends, [&](const CPRSendWriteSpec& send) {
            const auto found = formats.find(send.destination);
            std::string why;
            if (found == formats.end() || send.destination == group.name)
                why = "its bus is not in the project";
            else if (!found->second.empty() && !twoChannel(found->second) &&
                     !routing.multiPanners.contains(send.sourceFormat.value_or(group.format)))
                why = "it needs a MultiPanner for a " + send.sourceFormat.value_or(group.format) + " channel (template '" +
                      std::string(kMultiPannerPrefix) + send.sourceFormat.value_or(group.format) +
                      "'), which the pack does not hold";
            if (why.empty()) return false;
            report.warnings.push_back(groupTrackLabel(group) + ": send to '" + send.destination + "' not written — " + why);
            return true;
        });
    auto resolved = CPRGroupRoutings::resolveGroupRouting(kept, tables);
    for (const auto& group : resolved.resolved)
        routing.destinations[group.name] = {group.ownInputBusUID, group.format};
    return std::move(resolved.resolved);
}

// The lowest index of an audio track an item of the top-level list holds; none for a
// MIDI track and a folder without audio tracks.
std::optional<std::int64_t> lowestAudioTrack(const CPRFolderChild& item) {
    if (item.kind == CPRFolderChild::Kind::audioTrack) return item.index;
    std::optional<std::int64_t> lowest;
    for (const auto& folder : item.folder)
        for (const auto& child : folder.children)
            if (const auto index = lowestAudioTrack(child); index && (!lowest || *index < *lowest)) lowest = index;
    return lowest;
}

// Where each group or FX track stands in the Arrangement's top-level list of `children`
// children, whose last items are those of the session's top-level order: in front of the
// first item whose audio tracks all follow the number of audio tracks the session has in
// front of the group (its order index), so that it keeps its place among them; at the end
// without an order index or such an item.
std::vector<std::size_t> groupPlaces(const CPRSessionSpec& s, const std::vector<CPRGroupResolved>& groups,
                                     std::size_t children) {
    const auto order = topLevelOrder(s);
    const std::size_t ownChildren = children >= order.size() ? children - order.size() : 0;
    std::vector<std::optional<std::int64_t>> lowest;
    for (const auto& place : order) {
        switch (place.kind) {
            case CPRTrackPlace::Kind::audioTrack: lowest.push_back(place.index); break;
            case CPRTrackPlace::Kind::midiTrack: lowest.push_back(std::nullopt); break;
            case CPRTrackPlace::Kind::folder:
                lowest.push_back(lowestAudioTrack(
                    {.kind = CPRFolderChild::Kind::folder, .folder = {s.folders[static_cast<std::size_t>(place.index)]}}));
                break;
        }
    }
    std::vector<std::size_t> places;
    for (const auto& group : groups) {
        std::size_t place = children;
        if (group.orderIndex)
            for (std::size_t i = 0; i < lowest.size(); ++i)
                if (lowest[i] && *lowest[i] >= *group.orderIndex) {
                    place = ownChildren + i;
                    break;
                }
        places.push_back(place);
    }
    return places;
}

// The group and FX tracks after the track walk, each in the top-level list where the
// session has it (or in the folder of its kind); what their bricks do not carry yet is
// named in the report.
std::vector<std::byte> writeGroupTracks(std::vector<std::byte> project, const TemplatePack& pack, const CPRSessionSpec& s,
                                        const std::vector<CPRGroupResolved>& groups,
                                        const CPRAudioTracks::CPRTrackRouting& routing, CPRBuildReport& report) {
    if (groups.empty()) return project;
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    CPRGroupTracks::CPRGroupTrackBuild build{.templates = CPRGroupTrackTemplates::bricksOf(pack, s.groupTracks).templates,
                                             .musicalPrefix = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed),
                                             .defaultOutputBusUID = routing.defaultOutputUID,
                                             .plus12Scale = routing.plus12Scale,
                                             .sendDestinations = &routing.destinations,
                                             .multiPanners = &routing.multiPanners,
                                             .sessionLengthSeconds = s.lengthSeconds.value_or(
                                                 CPRProjectSettings::readProjectSetup(project).lengthSeconds),
                                             .tempoBpm = s.tempoBpm,
                                             .tempoAnchors = CPRSessionSpecs::buildTempoAnchors(s.tempoPoints, s.tempoBpm)};
    // Tracks marked as kept in a folder go into the folder of their kind; the others stand
    // in the top-level list where the session has them.
    std::vector<CPRGroupResolved> inFolders, inList;
    for (const auto& group : groups) (group.flag ? inFolders : inList).push_back(group);
    if (!inList.empty())
        project = CPRGroupTracks::insertGroupTracks(project, inList,
                                                    groupPlaces(s, inList, parsed.arrangementChildren.size()), build);
    if (!inFolders.empty()) project = CPRGroupTracks::appendGroupTracks(project, inFolders, build);
    report.warnings.insert(report.warnings.end(), build.notes.begin(), build.notes.end());
    return project;
}

// What the project cannot carry of one audio track's routing: its output (the track then
// plays through the main output) and its sends at these indices.
struct RoutingCut {
    std::size_t track = 0;
    bool instrument = false;  // `track` counts the MIDI tracks: an instrument track's channel
    bool output = false;
    bool surround = false;  // its surround panner: its values and the lanes of its axes
    std::vector<std::size_t> sends;
};

// The session with the cuts taken out.
CPRSessionSpec withoutCuts(const CPRSessionSpec& session, const std::vector<RoutingCut>& cuts) {
    CPRSessionSpec routed = session;
    for (const auto& cut : cuts) {
        if (cut.instrument) {
            auto& track = routed.midiTracks[cut.track];
            if (cut.output) track.output.reset();
            for (auto k = cut.sends.rbegin(); k != cut.sends.rend(); ++k)
                track.sends.erase(track.sends.begin() + static_cast<std::ptrdiff_t>(*k));
            continue;
        }
        auto& track = routed.audioTracks[cut.track];
        if (cut.output) track.outputName.reset();
        if (cut.surround) {
            track.pannerParameters.reset();
            std::erase_if(track.automationLanes, [](const auto& lane) { return CPRSurroundPanners::isSurroundLane(lane.first); });
        }
        for (auto k = cut.sends.rbegin(); k != cut.sends.rend(); ++k)
            track.sends.erase(track.sends.begin() + static_cast<std::ptrdiff_t>(*k));
    }
    return routed;
}

// The output buses of the session, the main output and the master level, written into the
// project before the tracks; what the tracks' outputs and sends may name comes back in
// `routing`. A bus is copied from the base's own output item of its format, else from the
// pack's "_BUS_<format>"; a bus of another format is not written (a warning), and what is
// routed to it plays through the main output. The group and FX tracks are routed here too
// (`groups`), so that outputs and sends may name them; a group the pack has no brick for
// is treated as such a bus. A track or send feeding a bus of more than
// two channels needs the pack's MultiPanner for its format ("_PANNER_MULTI_<format>");
// without it the output goes to the main output and the send is dropped, by name: those
// come back in `cuts`, for the caller to take out of the session it writes the tracks of.
// (The session itself stays as it is: most have nothing to take out, and a copy of one
// holds every clip.)
// The project keeps its base's fader scale (its bricks' levels are values on it), so a
// level above the scale's top has no place on the fader: each one is named.
void warnOfLevelsAboveTheFaderTop(const CPRSessionSpec& s, bool plus12Scale, CPRBuildReport& report) {
    const double top = CPRVolumeScale::faderTopDecibels(plus12Scale);
    const auto warn = [&](const std::string& what, double level) {
        if (!(level > top + 0.005)) return;
        char text[64];
        std::snprintf(text, sizeof text, "%+.2f dB", level);
        char topText[32];
        std::snprintf(topText, sizeof topText, "%+.2f dB", top);
        report.warnings.push_back(what + ": its level " + text + " lies above " + topText + ", the top of the faders of " +
                                  "the project's base, at which Cubase and Nuendo may hold it");
    };
    if (s.masterVolumeDb) warn("The master", *s.masterVolumeDb);
    for (const auto& bus : s.outputBuses)
        if (bus.volumeDb) warn("Output bus '" + bus.name + "'", *bus.volumeDb);
    const auto sends = [&](const std::string& track, const std::vector<CPRSendWriteSpec>& list) {
        for (const auto& send : list) warn("Track '" + track + "': the send to '" + send.destination + "'", send.level);
    };
    for (const auto& group : s.groupTracks) {
        if (group.volumeDb) warn("Track '" + group.name + "'", *group.volumeDb);
        sends(group.name, group.sends);
    }
    for (const auto& track : s.audioTracks) sends(track.name, track.sends);
    for (const auto& track : s.midiTracks) sends(track.name, track.sends);
}

std::vector<std::byte> writeMixerOutputs(std::vector<std::byte> project, const TemplatePack& pack, const CPRSessionSpec& s,
                                         bool nuendo, CPRAudioTracks::CPRTrackRouting& routing,
                                         std::vector<CPRGroupResolved>& groups, std::vector<RoutingCut>& cuts,
                                         CPRBuildReport& report) {
    auto templates = CPROutputBuses::templatesFromProject(project);
    std::vector<CPRBusSpec> buses;
    std::set<std::string> skipped;
    for (const auto& bus : s.outputBuses) {
        const std::string format = bus.format == "quadro" ? "4.0" : bus.format;
        if (!templates.items.contains(format))
            if (const auto* entry = TemplatePacks::find(pack, std::string(kBusTemplatePrefix) + format);
                entry && !entry->unavailableReason)
                templates.items[format] = entry->bytes;
        if (templates.items.contains(format)) {
            buses.push_back(bus);
            continue;
        }
        skipped.insert(bus.name);
        report.warnings.push_back("Output bus '" + bus.name + "' (" + bus.format + ") not written: the pack holds no " +
                                  "output bus of that format (template '" + std::string(kBusTemplatePrefix) + format +
                                  "') — what is routed to it plays through the main output");
    }
    std::optional<std::string> main = s.mainMixBusName;
    if (main && skipped.contains(*main)) main.reset();
    if (main) {
        const auto bus = std::find_if(buses.begin(), buses.end(), [&](const CPRBusSpec& b) { return b.name == *main; });
        if (bus != buses.end() && !twoChannel(bus->format == "quadro" ? "4.0" : bus->format)) {
            report.warnings.push_back("Output bus '" + *main + "' (" + bus->format + ") is written, but the project's " +
                                      "main output stays as the base has it: every track would play through it, " +
                                      "and this build of the writer does not make the base's own tracks surround");
            main.reset();
        }
    }
    std::optional<double> master = s.masterVolumeDb;
    if (master && *master == 0.0) master.reset();
    const std::string extension = nuendo ? "npr" : "cpr";
    auto written = CPROutputBuses::writeOutputBuses(project, buses, main, master, extension, templates);
    report.warnings.insert(report.warnings.end(), written.warnings.begin(), written.warnings.end());
    for (const auto& [name, uid] : written.busUIDByName)
        routing.destinations[name] = {uid, written.busFormatByName.at(name)};
    routing.defaultOutputUID = written.defaultOutputUID;
    for (const auto& [name, destination] : routing.destinations)
        if (destination.busUID == written.defaultOutputUID) routing.defaultOutputFormat = destination.format;
    routing.plus12Scale = CPROutputBuses::usesPlus12FaderScale(written.project);
    warnOfLevelsAboveTheFaderTop(s, routing.plus12Scale, report);
    for (const auto& entry : pack.templates)
        if (entry.id.starts_with(kMultiPannerPrefix) && !entry.unavailableReason)
            routing.multiPanners[entry.id.substr(kMultiPannerPrefix.size())] = entry.bytes;
    const auto hasMultiPanner = [&](const std::string& format) { return routing.multiPanners.contains(format); };
    groups = routeGroupTracks(pack, written.project, s, routing, skipped, report);

    // Outputs and sends the project cannot carry go to the main output or are dropped, by
    // name: of audio tracks, and of instrument tracks, whose channel is a stereo audio one
    // (an instrument track the pack has no template for is a MIDI track, whose writer
    // names its output and sends).
    const auto outputCut = [&](const std::string& name, const std::string& format, const std::optional<std::string>& output,
                               bool disconnected) {
        if (!output || disconnected) return false;
        const auto found = routing.destinations.find(*output);
        if (found == routing.destinations.end() && skipped.contains(*output)) {
            report.warnings.push_back(reroutedToMainOutput(name, *output));
            return true;
        }
        if (found != routing.destinations.end() && !outputRoutable(format, found->second.format)) {
            report.warnings.push_back("Track '" + name + "': output '" + *output + "' (" + found->second.format +
                                      ") cannot take a " + format + " channel without " +
                                      "a downmixer, which the writer has no template for — the track plays through " +
                                      "the main output");
            return true;
        }
        if (found != routing.destinations.end() && !twoChannel(found->second.format) && !hasMultiPanner(format)) {
            report.warnings.push_back("Track '" + name + "': output '" + *output + "' (" + found->second.format +
                                      ") needs a MultiPanner for a " + format + " channel (template '" +
                                      std::string(kMultiPannerPrefix) + format +
                                      "'), which the pack does not hold — the track plays through the main output");
            return true;
        }
        return false;
    };
    const auto sendCuts = [&](const std::string& name, const std::string& format, const std::vector<CPRSendWriteSpec>& sends) {
        const auto dropped = [&](const CPRSendWriteSpec& send) {
            const auto found = routing.destinations.find(send.destination);
            if (found == routing.destinations.end() && skipped.contains(send.destination)) {
                report.warnings.push_back("Track '" + name + "': send to '" + send.destination +
                                          "' not written — its bus is not in the project");
                return true;
            }
            if (found != routing.destinations.end() && !sendRoutable(send.sourceFormat.value_or(format), found->second.format)) {
                report.warnings.push_back("Track '" + name + "': send to '" + send.destination + "' (" +
                                          found->second.format + ") not written — a " +
                                          send.sourceFormat.value_or(format) + " channel feeds it only through " +
                                          "a downmixer, which the writer has no template for");
                return true;
            }
            if (found != routing.destinations.end() && !twoChannel(found->second.format) &&
                !hasMultiPanner(send.sourceFormat.value_or(format))) {
                const auto source = send.sourceFormat.value_or(format);
                report.warnings.push_back("Track '" + name + "': send to '" + send.destination + "' (" +
                                          found->second.format + ") not written — it needs a MultiPanner for a " +
                                          source + " channel (template '" + std::string(kMultiPannerPrefix) + source +
                                          "'), which the pack does not hold");
                return true;
            }
            return false;
        };
        std::vector<std::size_t> cut;
        for (std::size_t k = 0; k < sends.size(); ++k)
            if (dropped(sends[k])) cut.push_back(k);
        return cut;
    };
    for (std::size_t t = 0; t < s.audioTracks.size(); ++t) {
        const auto& track = s.audioTracks[t];
        RoutingCut cut{.track = t};
        cut.output = outputCut(track.name, track.format, track.outputName, track.mainOutputDisconnected);
        cut.sends = sendCuts(track.name, track.format, track.sends);
        std::optional<std::string> reached = routing.defaultOutputFormat;
        if (track.outputName && !cut.output)
            if (const auto found = routing.destinations.find(*track.outputName); found != routing.destinations.end())
                reached = found->second.format;
        if (const auto loss = surroundPannerLoss(track, reached)) {
            report.warnings.push_back(*loss);
            cut.surround = true;
        }
        if (cut.output || cut.surround || !cut.sends.empty()) cuts.push_back(std::move(cut));
    }
    if (TemplatePacks::findAvailable(pack, CPRMidiTrackTemplates::kInstrumentTrackTemplateId))
        for (std::size_t t = 0; t < s.midiTracks.size(); ++t) {
            const auto& track = s.midiTracks[t];
            if (track.kind != "instr") continue;
            RoutingCut cut{.track = t, .instrument = true};
            cut.output = outputCut(track.name, "stereo", track.output, track.outputOff);
            // An instrument channel keeps its stereo panner: a bus wider than stereo needs the
            // MultiPanner an audio track's channel is given, which this writer does not give
            // an instrument channel.
            if (const auto found = track.output && !track.outputOff && !cut.output ? routing.destinations.find(*track.output)
                                                                                     : routing.destinations.end();
                found != routing.destinations.end() && !twoChannel(found->second.format)) {
                report.warnings.push_back("Track '" + track.name + "': output '" + *track.output + "' (" +
                                          found->second.format + ") needs a MultiPanner, which this writer does not give " +
                                          "an instrument channel — the track plays through the main output");
                cut.output = true;
            }
            cut.sends = sendCuts(track.name, "stereo", track.sends);
            if (cut.output || !cut.sends.empty()) cuts.push_back(std::move(cut));
        }
    return std::move(written.project);
}

// The pool after the tracks: the entries the track writers registered, then the files
// no clip plays, each an entry holding its clip object.
std::vector<std::byte> writePool(WalkedProject walked, const TemplatePack& pack, const CPRSessionSpec& s,
                                 CPRPoolState& pool, CPRBuildReport& report) {
    // Over the parse of the walk's last check when there is one: no parse of its own. The
    // records go into the room the walk's last splice left behind the project.
    const bool clips = !s.audioTracks.empty();
    auto project = walked.parsed && !pool.entryList.empty()
                       ? CPRPoolDeclaration::declarePoolEntries(std::move(*walked.parsed), pool.entryList, clips)
                       : CPRPoolDeclaration::declarePoolEntries(walked.take(), pool.entryList, clips);
    if (s.poolOnlyAudio.empty()) return project;
    CPRPoolClipTemplates templates;
    templates.declaration = clipTemplateOf(pack, kClipDeclarationTemplate);
    if (s.poolOnlyAudio.size() > 1 || TemplatePacks::find(pack, kClipForm2Template))
        templates.form2 = clipTemplateOf(pack, kClipForm2Template);
    project = CPRPoolDeclaration::declarePoolOnlyAudio(project, s.poolOnlyAudio, templates, pool);
    for (const auto& file : s.poolOnlyAudio) {
        if (!file.poolIdentity || file.poolIdentity->empty() ||
            PortableFilePath::normalize(*file.poolIdentity) == PortableFilePath::normalize(file.filePath))
            continue;
        report.notes.push_back("Pool file '" + file.name + "': the location it came from (" + *file.poolIdentity +
                               ") is not recorded in the project, only " + file.filePath);
    }
    return project;
}

// The track brick of each channel format an audio track carries, in the order the
// plan names them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTrackTemplates{{
    {"mono", kMonoTrackTemplate},
    {"stereo", kStereoTrackTemplate},
    {"3.0", "_TRACK_3.0"},
    {"4.0", "_TRACK_4.0"},
    {"5.0", "_TRACK_5.0"},
    {"5.1", "_TRACK_5.1"},
    {"7.1", "_TRACK_7.1"},
    {"7.0.2", "_TRACK_7.0.2"},
    {"7.1.2", "_TRACK_7.1.2"},
}};

}  // namespace

std::span<const std::string_view> audioTrackFormats() {
    static const auto formats = [] {
        std::array<std::string_view, kTrackTemplates.size()> names;
        for (std::size_t k = 0; k < names.size(); ++k) names[k] = kTrackTemplates[k].first;
        return names;
    }();
    return formats;
}

std::optional<std::string_view> audioTrackTemplateFor(std::string_view format) {
    for (const auto& [name, id] : kTrackTemplates)
        if (name == format) return id;
    return std::nullopt;
}

std::vector<std::string> neededTemplates(const CPRSessionSpec& session) {
    std::vector<std::string> needed{std::string(kBaseTemplate)};
    if (const auto points = tempoChanges(session.tempoPoints); points.size() > 1) {
        needed.emplace_back(kTempoTemplate);
        if (std::any_of(points.begin() + 1, points.end(), [](const CPRTempoPointSpec& p) { return p.isRamp; }))
            needed.emplace_back(kTempoRampTemplate);
    }
    for (const auto& [format, id] : kTrackTemplates)
        if (std::any_of(session.audioTracks.begin(), session.audioTracks.end(),
                        [&, &format = format](const CPRAudioTrackSpec& t) { return t.format == format; }))
            needed.emplace_back(id);
    const std::size_t files = audioTrackMediaCount(session, 2) + session.poolOnlyAudio.size();
    if (files > 0) needed.emplace_back(kClipDeclarationTemplate);
    if (files > 1) needed.emplace_back(kClipForm2Template);
    if (!session.videoTracks.empty()) needed.emplace_back(CPRVideoTrackWriter::kEmptyVideoTrackTemplate);
    if (session.videoTracks.size() > 1) needed.emplace_back(CPRVideoTrackWriter::kSecondVideoTrackTemplate);
    // An instrument track is written from the instrument track template when the pack
    // holds it, else as a MIDI track: it asks for neither.
    if (std::any_of(session.midiTracks.begin(), session.midiTracks.end(), [](const CPRMidiTrackSpec& t) { return t.kind != "instr"; }))
        needed.emplace_back(CPRMidiTrackTemplates::kMidiTrackTemplateId);
    return needed;
}

TemplatePackEntry clipTemplateEntry(std::string_view id, const CPRClipBlocks::CPRClipBlockTemplate& clipTemplate,
                                    const TemplatePackOrigin& origin) {
    TemplatePackEntry entry{.id = std::string(id), .bytes = clipTemplate.bytes, .storage = TemplatePackStorage::base64,
                            .origin = origin};
    for (const auto& slot : clipTemplate.classReferences)
        entry.sites[std::string(kClassReferenceSites) + slot.className].push_back(slot.offset);
    for (auto& [name, offsets] : entry.sites) std::sort(offsets.begin(), offsets.end());
    const auto& name = clipTemplate.stretchPresetClass;
    entry.patterns[std::string(kStretchPresetPattern)] =
        std::vector<std::byte>(reinterpret_cast<const std::byte*>(name.data()), reinterpret_cast<const std::byte*>(name.data()) + name.size());
    return entry;
}

CPRClipBlocks::CPRClipBlockTemplate clipTemplateOf(const TemplatePack& pack, std::string_view id) {
    CPRClipBlocks::CPRClipBlockTemplate result{.bytes = requireTemplate(pack, id)};
    const auto* entry = TemplatePacks::find(pack, id);
    const auto n = static_cast<std::int64_t>(result.bytes.size());
    for (const auto& [list, offsets] : entry->sites) {
        if (!list.starts_with(kClassReferenceSites)) continue;
        const auto className = list.substr(kClassReferenceSites.size());
        for (const auto offset : offsets) {
            if (offset < 0 || offset + 4 > n)
                throw CPRError(CPRError::Kind::malformed, "template '" + std::string(id) + "' of the " + pack.name + ": site " + list + " at byte " +
                     std::to_string(offset) + " lies outside its " + std::to_string(n) + " bytes");
            result.classReferences.push_back({offset, className});
        }
    }
    std::sort(result.classReferences.begin(), result.classReferences.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    if (const auto found = entry->patterns.find(std::string(kStretchPresetPattern)); found != entry->patterns.end())
        result.stretchPresetClass.assign(reinterpret_cast<const char*>(found->second.data()), found->second.size());
    return CPRClipBlocks::withWalk(std::move(result));
}

TemplatePackEntry audioTrackTemplateEntry(std::string_view id, const CPRAudioTracks::CPRTrackBrickTemplate& brick,
                                          const TemplatePackOrigin& origin) {
    TemplatePackEntry entry{.id = std::string(id), .bytes = brick.bytes, .storage = TemplatePackStorage::base64,
                            .origin = origin};
    for (const auto& slot : brick.classReferences)
        entry.sites[std::string(kClassReferenceSites) + slot.className].push_back(slot.offset);
    for (auto& [name, offsets] : entry.sites) std::sort(offsets.begin(), offsets.end());
    auto& inner = entry.sites[std::string(kInnerReferenceSites)];
    for (const auto& [word, declaration] : brick.innerReferences) {
        inner.push_back(word);
        inner.push_back(declaration);
    }
    entry.sites[std::string(kDeclarationSites)] = brick.declarations;
    entry.patterns[std::string(kMusicalPrefixPattern)] =
        std::vector<std::byte>(brick.musicalPrefix.begin(), brick.musicalPrefix.end());
    return entry;
}

CPRAudioTracks::CPRTrackBrickTemplate audioTrackTemplateOf(const TemplatePack& pack, std::string_view id) {
    CPRAudioTracks::CPRTrackBrickTemplate result{.bytes = requireTemplate(pack, id)};
    const auto* entry = TemplatePacks::find(pack, id);
    const auto n = static_cast<std::int64_t>(result.bytes.size());
    const auto inside = [&](const std::string& list, std::int64_t offset) {
        if (offset < 0 || offset + 4 > n)
            throw CPRError(CPRError::Kind::malformed, "template '" + std::string(id) + "' of the " + pack.name + ": site " + list + " at byte " +
                 std::to_string(offset) + " lies outside its " + std::to_string(n) + " bytes");
        return offset;
    };
    for (const auto& [list, offsets] : entry->sites) {
        if (list == kInnerReferenceSites) {
            if (offsets.size() % 2 != 0)
                throw CPRError(CPRError::Kind::malformed, "template '" + std::string(id) + "' of the " + pack.name + ": site " + list + " holds no pairs");
            for (std::size_t k = 0; k + 1 < offsets.size(); k += 2)
                result.innerReferences.emplace_back(inside(list, offsets[k]), inside(list, offsets[k + 1]));
        } else if (list.starts_with(kClassReferenceSites)) {
            for (const auto offset : offsets)
                result.classReferences.push_back({inside(list, offset), list.substr(kClassReferenceSites.size())});
        } else if (list == kDeclarationSites) {
            for (const auto offset : offsets) result.declarations.push_back(inside(list, offset));
        }
    }
    // Without its declarations a second track would declare the brick's classes again.
    if (!entry->sites.contains(std::string(kDeclarationSites)))
        throw CPRError(CPRError::Kind::malformed, "template '" + std::string(id) + "' of the " + pack.name + " lacks its site list " +
             std::string(kDeclarationSites) + "; harvest the pack again");
    std::sort(result.classReferences.begin(), result.classReferences.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    const auto prefix = entry->patterns.find(std::string(kMusicalPrefixPattern));
    if (prefix == entry->patterns.end() || prefix->second.size() != result.musicalPrefix.size())
        throw CPRError(CPRError::Kind::malformed, "template '" + std::string(id) + "' of the " + pack.name + " lacks its 12-byte pattern " +
             std::string(kMusicalPrefixPattern));
    std::copy(prefix->second.begin(), prefix->second.end(), result.musicalPrefix.begin());
    return result;
}

namespace {

// The loss lines of a track whose versions the brick cannot hold, and its clips: the
// active version's (a track without an active version keeps its clips empty; the build
// refuses such a track whatever its brick).
template <typename Track>
void keepTheActiveVersion(Track& track, const char* kind, const std::string& packName, std::vector<std::string>& lines) {
    if (std::count_if(track.versions.begin(), track.versions.end(), [](const auto& v) { return v.isActive; }) != 1) return;
    const auto active = std::find_if(track.versions.begin(), track.versions.end(), [](const auto& v) { return v.isActive; });
    for (const auto& version : track.versions) {
        if (version.isActive) continue;
        lines.push_back(std::string(kind) + " '" + track.name + "': track version '" + version.name + "' (" +
                        std::to_string(version.clips.size()) + " clip(s)) not written — the track bricks of the " +
                        packName + " hold no track versions (Cubase LE and Elements have none); the active version '" +
                        active->name + "' is written as the track's clips");
    }
    auto clips = std::move(active->clips);
    track.versions.clear();
    track.clips = std::move(clips);
}

}  // namespace

std::vector<std::string> keepActiveVersionsWhereBricksHoldNone(const TemplatePack& pack, CPRSessionSpec& session) {
    std::vector<std::string> lines;
    const auto usable = [&](std::string_view id) {
        const auto* entry = TemplatePacks::find(pack, id);
        return entry && !entry->unavailableReason;
    };
    // A brick that does not read is left to the build, which names its fault.
    const auto holds = [](const auto& read) {
        try {
            return read();
        } catch (const CPRError&) {
            return true;
        }
    };
    std::map<std::string, bool> audioHolds;  // by template id
    for (auto& track : session.audioTracks) {
        if (track.versions.empty()) continue;
        const auto id = audioTrackTemplateFor(track.format);
        if (!id || !usable(*id)) continue;  // the missing brick is named on its own
        auto known = audioHolds.find(std::string(*id));
        if (known == audioHolds.end())
            known = audioHolds.emplace(std::string(*id), holds([&] {
                return CPRAudioTracks::holdsTrackVersionCollection(audioTrackTemplateOf(pack, *id));
            })).first;
        if (!known->second) keepTheActiveVersion(track, "Track", pack.name, lines);
    }
    std::map<std::string_view, bool> midiHolds;
    for (auto& track : session.midiTracks) {
        if (track.versions.empty()) continue;
        // An instrument track without the instrument template is written from the MIDI one.
        const auto id = track.kind == "instr" && usable(CPRMidiTrackTemplates::kInstrumentTrackTemplateId)
                            ? CPRMidiTrackTemplates::kInstrumentTrackTemplateId
                            : CPRMidiTrackTemplates::kMidiTrackTemplateId;
        if (!usable(id)) continue;
        auto known = midiHolds.find(id);
        if (known == midiHolds.end())
            known = midiHolds.emplace(id, holds([&] {
                return CPRMidiTracks::holdsTrackVersionCollection(CPRMidiTrackTemplates::fromPackEntry(*TemplatePacks::find(pack, id)));
            })).first;
        if (!known->second) keepTheActiveVersion(track, "MIDI track", pack.name, lines);
    }
    return lines;
}

std::vector<CPRTempoPointSpec> tempoChanges(const std::vector<CPRTempoPointSpec>& points) {
    std::vector<CPRTempoPointSpec> changes;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& point = points[i];
        // A ramp into the next point starts here: the point stays even at an unchanged tempo.
        const bool rampStartsHere = i + 1 < points.size() && points[i + 1].isRamp;
        if (!changes.empty() && !changes.back().isRamp && !point.isRamp && !rampStartsHere &&
            changes.back().bpm == point.bpm)
            continue;
        changes.push_back(point);
    }
    return changes;
}

std::vector<std::string> unwritableParts(const CPRSessionSpec& s) {
    std::vector<std::string> parts;
    const auto add = [&](std::size_t n, const char* what) {
        if (n > 0) parts.push_back(std::to_string(n) + " " + what);
    };
    std::size_t otherFormats = 0;
    for (const auto& track : s.audioTracks) otherFormats += !audioTrackTemplateFor(track.format).has_value();
    add(otherFormats, "audio track(s) of a channel format an audio track cannot carry");
    return parts;
}

std::vector<std::string> mixerElementsNotWritten(const TemplatePack& pack, const CPRSessionSpec& session) {
    std::vector<std::string> lines;
    const auto* base = TemplatePacks::find(pack, kBaseTemplate);
    if (!base || base->unavailableReason) return lines;  // named as missing on its own
    std::set<std::string> formats;
    try {
        for (const auto& [format, item] : CPROutputBuses::templatesFromProject(base->bytes).items) formats.insert(format);
    } catch (const CPRError&) {
        return lines;  // a base that does not parse is named on its own
    }
    const auto usable = [&](const std::string& id) {
        const auto* entry = TemplatePacks::find(pack, id);
        return entry && !entry->unavailableReason;
    };
    std::map<std::string, std::string> busFormat;
    std::set<std::string> unwritten;  // buses and groups the build leaves out
    for (const auto& bus : session.outputBuses) {
        const std::string format = bus.format == "quadro" ? "4.0" : bus.format;
        busFormat[bus.name] = format;
        if (!formats.contains(format) && !usable(std::string(kBusTemplatePrefix) + format)) {
            unwritten.insert(bus.name);
            lines.push_back("Output bus '" + bus.name + "' (" + bus.format + "): template '" + std::string(kBusTemplatePrefix) +
                            format + "' is not in the " + pack.name + " — what is routed to it plays through the main output");
        }
    }
    for (const auto& group : session.groupTracks) {
        const auto id = CPRGroupTrackTemplates::templateId(group.kind == "fx" ? "fx" : "group", group.format);
        if (!usable(id)) {
            unwritten.insert(group.name);
            lines.push_back(groupTrackLabel(group) + " (" + group.format + "): template '" + id + "' is not in the " +
                            pack.name + " — not written; what is routed to it plays through the main output" +
                            sendsGoingWith(group));
        }
    }
    for (const auto& group : session.groupTracks) {
        if (unwritten.contains(group.name)) continue;
        // What its brick does not take of its header state, as the build names it.
        if (group.trackState != CPRTrackState{}) {
            try {
                const auto bricks = CPRGroupTrackTemplates::bricksOf(pack, {group});
                if (!bricks.templates.empty())
                    for (auto& line : CPRGroupTracks::headerStateNotWritten(bricks.templates.begin()->second, group.kind,
                                                                            group.name, group.trackState))
                        lines.push_back(std::move(line));
            } catch (const CPRError&) {
                // A brick the pack cannot hand over is named by the build that needs it.
            }
        }
        if (group.output && unwritten.contains(*group.output))
            lines.push_back(groupTrackLabel(group) + ": output '" + *group.output +
                            "' is not in the project — the track plays through the main output");
        for (const auto& send : group.sends)
            if (unwritten.contains(send.destination))
                lines.push_back(groupTrackLabel(group) + ": send to '" + send.destination +
                                "' not written — its bus is not in the project");
    }
    const auto surround = [&](const std::string& name) {
        const auto found = busFormat.find(name);
        return found != busFormat.end() && !twoChannel(found->second);
    };
    const auto unroutable = [&](const std::string& source, const std::string& name, bool send) {
        const auto found = busFormat.find(name);
        return found != busFormat.end() &&
               !(send ? sendRoutable(source, found->second) : outputRoutable(source, found->second));
    };
    // Tracks and sends may name the group and FX tracks the build writes, as buses.
    for (const auto& group : session.groupTracks)
        if (!unwritten.contains(group.name)) busFormat.try_emplace(group.name, group.format);
    for (const auto& track : session.audioTracks) {
        // The format of the channel the track's output reaches; none: the main output.
        std::optional<std::string> reached;
        if (track.outputName && !track.mainOutputDisconnected && !unwritten.contains(*track.outputName) &&
            !unroutable(track.format, *track.outputName, false) &&
            !(surround(*track.outputName) && !usable(std::string(kMultiPannerPrefix) + track.format)))
            if (const auto found = busFormat.find(*track.outputName); found != busFormat.end()) reached = found->second;
        if (const auto loss = surroundPannerLoss(track, reached)) lines.push_back(*loss);
        if (track.outputName && !track.mainOutputDisconnected && unwritten.contains(*track.outputName))
            lines.push_back(reroutedToMainOutput(track.name, *track.outputName));
        else if (track.outputName && unroutable(track.format, *track.outputName, false))
            lines.push_back("Track '" + track.name + "': output '" + *track.outputName + "' cannot take a " + track.format +
                            " channel without a downmixer, which the writer has no template for — the track plays " +
                            "through the main output");
        else if (track.outputName && surround(*track.outputName) && !usable(std::string(kMultiPannerPrefix) + track.format))
            lines.push_back("Track '" + track.name + "': output '" + *track.outputName + "' needs template '" +
                            std::string(kMultiPannerPrefix) + track.format + "', which is not in the " + pack.name +
                            " — the track plays through the main output");
        for (const auto& send : track.sends) {
            const auto source = send.sourceFormat.value_or(track.format);
            if (unwritten.contains(send.destination))
                lines.push_back("Track '" + track.name + "': send to '" + send.destination +
                                "' not written — its bus is not in the project");
            else if (unroutable(source, send.destination, true))
                lines.push_back("Track '" + track.name + "': send to '" + send.destination + "' cannot take a " + source +
                                " channel without a downmixer, which the writer has no template for — not written");
            else if (surround(send.destination) && !usable(std::string(kMultiPannerPrefix) + source))
                lines.push_back("Track '" + track.name + "': send to '" + send.destination + "' needs template '" +
                                std::string(kMultiPannerPrefix) + source + "', which is not in the " + pack.name +
                                " — not written");
        }
    }
    // An instrument track's stereo channel, as the build routes it (without the instrument
    // track template it is a MIDI track, whose writer names its output and sends).
    if (usable(std::string(CPRMidiTrackTemplates::kInstrumentTrackTemplateId)))
        for (const auto& track : session.midiTracks) {
            if (track.kind != "instr") continue;
            if (track.output && !track.outputOff && unwritten.contains(*track.output))
                lines.push_back(reroutedToMainOutput(track.name, *track.output));
            else if (track.output && !track.outputOff && surround(*track.output))
                lines.push_back("Track '" + track.name + "': output '" + *track.output + "' (" +
                                busFormat.at(*track.output) + ") needs a MultiPanner, which this writer does not give " +
                                "an instrument channel — the track plays through the main output");
            for (const auto& send : track.sends) {
                const auto source = send.sourceFormat.value_or("stereo");
                if (unwritten.contains(send.destination))
                    lines.push_back("Track '" + track.name + "': send to '" + send.destination +
                                    "' not written — its bus is not in the project");
                else if (unroutable(source, send.destination, true))
                    lines.push_back("Track '" + track.name + "': send to '" + send.destination + "' cannot take a " +
                                    source + " channel without a downmixer, which the writer has no template for — not written");
                else if (surround(send.destination) && !usable(std::string(kMultiPannerPrefix) + source))
                    lines.push_back("Track '" + track.name + "': send to '" + send.destination + "' needs template '" +
                                    std::string(kMultiPannerPrefix) + source + "', which is not in the " + pack.name +
                                    " — not written");
            }
        }
    return lines;
}

TemplatePack selectPack() { return TemplatePacks::select(kPackVariable, "cpr", embeddedDefault); }

std::vector<std::byte> requireTemplate(const TemplatePack& pack, std::string_view id) {
    const auto* entry = TemplatePacks::find(pack, id);
    const std::string hint = "; set " + std::string(kPackVariable) +
                             " to a pack harvested from a Cubase or Nuendo project (Vantrel.TemplatePack harvest --format cpr)";
    if (!entry) throw CPRError(CPRError::Kind::malformed, "template '" + std::string(id) + "' is not in the " + pack.name + hint);
    if (entry->unavailableReason)
        throw CPRError(CPRError::Kind::malformed, "template '" + std::string(id) + "' of the " + pack.name + " is unavailable: " + *entry->unavailableReason + hint);
    return entry->bytes;
}

std::vector<std::byte> baseProject(const TemplatePack& pack) {
    auto bytes = requireTemplate(pack, kBaseTemplate);
    CPRParsedArchive::requireWritableRIFF(bytes, "base project");
    try {
        (void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    } catch (const CPRError& error) {
        throw CPRError(CPRError::Kind::malformed, "template '" + std::string(kBaseTemplate) + "' of the " + pack.name + " does not parse: " + error.what());
    }
    return bytes;
}

CPRBaseContent baseContent(std::span<const std::byte> base) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(base);
    CPRBaseContent content;
    // The system outputs folder ("Input/Output Channels") holds the output device track
    // and, on it, the tempo and signature tracks: every project Cubase saves has it, an
    // empty one too, so it is no track of the project the base was cut from.
    const auto holdsSystemTracks = [&](const CPRArrangementChildSpan& child) {
        return std::any_of(parsed.indexedOwners.begin(), parsed.indexedOwners.end(), [&](const auto& entry) {
            const auto& owner = entry.second;
            return (owner.className == "MTempoTrackEvent" || owner.className == "MSignatureTrackEvent") &&
                   child.childStart <= owner.ownerStart && owner.ownerStart < child.payloadEnd;
        });
    };
    for (const auto& child : parsed.arrangementChildren) {
        if (holdsSystemTracks(child)) continue;
        std::optional<std::string> className;
        for (auto it = child.declarations.rbegin(); it != child.declarations.rend() && !className; ++it)
            if (it->isFull) className = it->className;
        if (!className && child.referenceTarget) {
            const auto declaration = parsed.classesByOffset.find(*child.referenceTarget);
            if (declaration != parsed.classesByOffset.end()) className = declaration->second.className;
        }
        // A child whose class cannot be named is counted: a base is trusted only when
        // it is known to be empty.
        if (className && (className == "MTempoTrackEvent" || className == "MSignatureTrackEvent")) continue;
        ++content.trackCount;
    }
    content.audioFileCount = parsed.ownersOfClass("AudioFile", 0, static_cast<std::int64_t>(base.size())).size();
    return content;
}

std::optional<std::string> nonEmptyBaseReason(const TemplatePack& pack) {
    const auto* entry = TemplatePacks::find(pack, kBaseTemplate);
    if (!entry || entry->unavailableReason) return std::nullopt;  // named as missing by requireTemplate
    CPRBaseContent content;
    try {
        content = baseContent(entry->bytes);
    } catch (const CPRError& error) {
        return "template '" + std::string(kBaseTemplate) + "' of the " + pack.name + " does not parse: " + error.what();
    }
    if (content.empty()) return std::nullopt;
    return "template '" + std::string(kBaseTemplate) + "' of the " + pack.name + " still holds " +
           std::to_string(content.trackCount) + " track(s) and " + std::to_string(content.audioFileCount) +
           " audio file(s) of the project it was harvested from, which would arrive in the written project; "
           "harvest the base from an empty project saved by Cubase or Nuendo";
}

std::vector<std::byte> buildProject(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                    const CPRBuildInput& input) {
    (void)outputExtension(outputPath);
    return finishProject(composeSeed(pack, input), outputPath);
}

void writeProject(const TemplatePack& pack, const std::filesystem::path& outputPath, const CPRBuildInput& input) {
    const auto project = buildProject(pack, outputPath, input);
    PlatformFileIO::writeDurably(std::span<const std::byte>(project), outputPath);
}

namespace {

// The build of buildSessionWithReport. A `handedOver` description (the one `session`
// refers to) is let go of once the build has read it, with the copy of it the cuts
// made: the structural check then indexes every object of the project without the
// description beside it (at 100,000 items some 60 MB).
CPRBuildResult buildSessionLettingGo(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                     const CPRSessionSpec& session, const std::optional<CPRCreatorIdentity>& creator,
                                     CPRSessionSpec* handedOver, const CPRWriteBesideCheck* writeBeside = nullptr) {
    const bool nuendo = outputExtension(outputPath) == ".npr";
    refuseWhatCannotBeWritten(session);
    CPRVideoTrackWriter::validateVideoTracks(session.videoTracks, nuendo ? "npr" : "cpr");
    CPRBuildResult result;
    // The session path and the markers go into the seed, where their edits splice a few
    // kilobytes instead of the whole built project: the steps below leave the records
    // they edit as they are and take every position they write from the project as it
    // then lies, so the bytes are those of the path and markers placed last. The note on
    // merged marker lanes joins the report where the steps after the tracks put theirs.
    CPRBuildReport markerReport;
    // A project says which application made it: a Nuendo project is not to open as a
    // Cubase one because its base was saved by Cubase.
    const auto identity = creator ? *creator : CPRSeedComposition::productIdentity(baseProject(pack), nuendo ? "Nuendo" : "Cubase");
    auto seed = CPRProjectPath::updateSessionPath(composeSeed(pack, seedInput(session, identity)), outputPath);
    seed = writeMarkers(std::move(seed), session, markerReport);
    auto project = CPRProjectSettings::applySessionSettings(seed, session, nuendo);
    CPRAudioTracks::CPRTrackRouting routing;
    std::vector<CPRGroupResolved> groups;
    std::vector<RoutingCut> cuts;
    project = writeMixerOutputs(std::move(project), pack, session, nuendo, routing, groups, cuts, result.report);
    // Outputs and sends the project cannot carry taken out, by name; a copy of the session
    // only when there are some.
    std::optional<CPRSessionSpec> cutSession;
    if (!cuts.empty()) cutSession = withoutCuts(session, cuts);
    const CPRSessionSpec& routed = cutSession ? *cutSession : session;
    CPRPoolState pool;
    // The description the build owns or was handed lets go of what the walk wrote from it.
    CPRSessionSpec* owned = cutSession ? &*cutSession : handedOver;
    auto walked = TrackWalk(pack, routed, pool, result.report, &routing, owned).write(std::move(project));
    // The walk's own tables and the clips it wrote went with it: their pages go back before
    // the group tracks and the pool's records are written beside the project.
    PlatformMemory::returnFreedHeapPages();
    if (!groups.empty())
        walked = {.bytes = writeGroupTracks(walked.take(), pack, routed, groups, routing, result.report)};
    project = writePool(std::move(walked), pack, routed, pool, result.report);
    // The pool's entries are in the project now: their tables (at 100,000 files some 25 MB)
    // go before the check indexes every object of the project.
    pool = {};
    result.report.notes.insert(result.report.notes.end(), markerReport.notes.begin(), markerReport.notes.end());
    if (!session.midiTracks.empty()) project = CPRMidiProjectSetup::writeSetupOfBuild(std::move(project), pack, result.report);
    project = writeVideo(std::move(project), pack, session);
    // The video is the last step that reads the description.
    cutSession.reset();
    if (handedOver) *handedOver = CPRSessionSpec{};  // `session` is not read from here on
    auto finished = finishPlacedProject(std::move(project), outputPath, writeBeside);
    result.bytes = std::move(finished.bytes);
    result.write = std::move(finished.write);
    result.unconnectedBuses = CPROutputBuses::busesWithoutPorts(result.bytes);
    return result;
}

}  // namespace

CPRBuildResult buildSessionWithReport(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                      const CPRSessionSpec& session, const std::optional<CPRCreatorIdentity>& creator) {
    return buildSessionLettingGo(pack, outputPath, session, creator, nullptr);
}

CPRBuildResult buildSessionWithReport(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                      CPRSessionSpec&& session, const std::optional<CPRCreatorIdentity>& creator) {
    return buildSessionLettingGo(pack, outputPath, session, creator, &session);
}

CPRBuildResult buildSessionWithReport(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                      CPRSessionSpec&& session, const std::optional<CPRCreatorIdentity>& creator,
                                      const CPRWriteBesideCheck& writeBeside) {
    return buildSessionLettingGo(pack, outputPath, session, creator, &session, &writeBeside);
}

std::vector<std::byte> buildSession(const TemplatePack& pack, const std::filesystem::path& outputPath,
                                    const CPRSessionSpec& session, const std::optional<CPRCreatorIdentity>& creator) {
    return buildSessionWithReport(pack, outputPath, session, creator).bytes;
}

void writeSession(const TemplatePack& pack, const std::filesystem::path& outputPath, const CPRSessionSpec& session,
                  const std::optional<CPRCreatorIdentity>& creator) {
    const auto project = buildSession(pack, outputPath, session, creator);
    PlatformFileIO::writeDurably(std::span<const std::byte>(project), outputPath);
}

}  // namespace CPRProjectBuilder
