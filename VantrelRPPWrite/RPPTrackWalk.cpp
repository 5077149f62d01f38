// The track walk: one TRACK element per walk entry, written as an audio-type,
// MIDI or video track, with the folder lines that nest them.
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelRPPWrite/QRBToRPPLogicalBusPlan.h"
#include "VantrelRPPWrite/QRBToRPPRoutingLines.h"
#include "VantrelRPPWrite/RPPAutomationEnvelopes.h"
#include "VantrelRPPWrite/RPPInsertChannelCapacity.h"
#include "VantrelRPPWrite/RPPMIDISource.h"
#include "VantrelRPPWrite/RPPWriterValueTables.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

namespace RPPWriterDetail {
namespace {

using namespace RPPAutomationEnvelopes;

// A chunk that nothing changes once built (an item, a volume or mute envelope;
// pan envelopes stay chunks, as a surround panner removes them later) goes into its
// track as text, written as it would be at a track's child level: a large project
// then does not keep the chunk's tree until the end, and its text comes out the same.
void addFinished(RPPElement& track, const RPPElement& chunk) { track.addChildAsText(chunk, 2, 2); }

// A track's starting channel count: the format's channels rounded up to an
// even count (REAPER tracks have even counts). Formats wider than 7.1.2 keep
// their width too: a 9.1.6 track written with 2 channels would lose 14.
std::int64_t elementChannelCount(const std::string& format) {
    static const std::map<std::string, std::int64_t, std::less<>> kCounts{
        {"3.0", 4},   {"4.0", 4},   {"5.0", 6},   {"5.1", 6},   {"7.0", 8},   {"7.1", 8},   {"5.0.2", 8},
        {"5.1.2", 8}, {"5.0.4", 10}, {"5.1.4", 10}, {"7.0.2", 10}, {"7.1.2", 10}, {"7.0.4", 12}, {"7.1.4", 12},
        {"7.0.6", 14}, {"7.1.6", 14}, {"9.0.4", 14}, {"9.1.4", 14}, {"9.0.6", 16}, {"9.1.6", 16}};
    const auto found = kCounts.find(format);
    return found == kCounts.end() ? 2 : found->second;
}

double panLawValue(const QRBTrack& track) {
    if (track.panLaw && track.panLaw->depthDB && std::isfinite(*track.panLaw->depthDB)) {
        return std::pow(10.0, *track.panLaw->depthDB / 20.0);
    }
    return -1.0;
}

std::optional<std::int64_t> singleValue(const std::optional<std::vector<QRBIntegerPoint>>& points) {
    if (!points || points->size() != 1) return std::nullopt;
    return points->front().value;
}

// "PEAKCOL" with the track colour, when track colours are carried.
void addPeakColor(const RenderContext& context, const QRBTrack& track, RPPElement& element) {
    if (!context.trackData.trackColors || !track.color) return;
    element.addLine({"PEAKCOL", 16777216 + track.color->red + 256 * track.color->green + 65536 * track.color->blue});
}

void addLaneLines(RPPElement& element, const std::vector<std::string>& lanes, std::optional<std::int64_t> active) {
    const auto count = static_cast<std::int64_t>(lanes.size());
    const auto index = std::clamp<std::int64_t>(std::max<std::int64_t>(active.value_or(0), 0), 0, count - 1);
    const std::int64_t mask = index < 63 ? (std::int64_t{1} << index) : 0;
    element.addLine({"FREEMODE", 2});
    element.addLine({"FIXEDLANES", 8, 0, 1, 0, 0});
    element.addLine({"LANESOLO", mask, 0, 0, 0, 0, 0, 0, 0});
    std::vector<RPPValue> names{"LANENAME"};
    for (const auto& name : lanes) names.emplace_back(name);
    element.addLine(std::move(names));
    element.addLine({"ITEMLANES", count});
}

void addPanLines(RenderContext& context, const QRBTrack& track, const std::string& format,
                 const std::string& destinationFormat, double volume, RPPElement& element) {
    const auto& options = context.trackData;
    const auto law = panLawValue(track);
    const auto panner = RPPInsertPanProjection::outputPanFormat(format, destinationFormat, !track.surroundPan.empty(),
                                                                track.inserts);
    if (panner.note) context.adapter.warn("Panner", track.name + ": " + *panner.note);
    const bool stereo = panner.format == "stereo";
    const bool balance = stereo && track.panBalance;
    // A stereo track with a left pan list alone is REAPER's default balance pan:
    // that is how such a track reads into the document, so it is written the
    // same way (the pan in VOLPAN, no pan mode of its own).
    const bool defaultBalance = stereo && !balance && track.pan && !track.pan->empty() && !track.panR &&
                                track.surroundPan.empty();
    const bool dual = stereo && !track.panBalance && ((track.panR && !track.panR->empty()) || !track.surroundPan.empty());
    const auto single = [&](const auto& points) -> double {
        const auto value = singleValue(points);
        return options.mainPanAutomation && value ? static_cast<double>(*value) / 100.0 : 0.0;
    };
    if (balance) {
        element.addLine({"PANMODE", 3});
        element.addLine({"PANLAWFLAGS", 3});
        element.addLine({"VOLPAN", volume, single(track.pan), law, -1, 1});
    } else if (defaultBalance) {
        element.addLine({"VOLPAN", volume, single(track.pan), law, -1, 1});
    } else if (dual) {
        element.addLine({"PANMODE", 6});
        element.addLine({"PANLAWFLAGS", 3});
        element.addLine({"VOLPAN", volume, 0, law, single(track.pan), single(track.panR)});
    } else if (format == "mono") {
        element.addLine({"PANMODE", 3});
        element.addLine({"PANLAWFLAGS", 3});
        const RPPValue width = track.panLaw ? RPPValue(law) : (destinationFormat == "mono" ? RPPValue(1.0) : RPPValue(-1));
        element.addLine({"VOLPAN", volume, single(track.pan), width, -1, 1});
    } else {
        element.addLine({"VOLPAN", volume, 0, law, -1, 1});
    }
}

// The fader of a track with one volume point; a track with several points
// keeps unity here and its level in the volume envelope.
double faderGain(const RenderContext& context, const QRBTrack& track) {
    if (!context.trackData.mainVolumeAutomation || !track.volume || track.volume->size() != 1) return 1.0;
    const auto decibels = track.volume->front().value;
    return std::isinf(decibels) && decibels < 0 ? 0.0 : std::pow(10.0, (decibels + context.volumeOffsetDB) / 20.0);
}

// "MUTESOLO" of a track: muted by its one mute point or by being inactive.
void addMuteSoloLine(const RenderContext& context, const QRBTrack& track, RPPElement& element) {
    const auto& options = context.trackData;
    const bool muted = (options.mainMuteAutomation && track.mute && track.mute->size() == 1 && track.mute->front().on) ||
                       !track.active;
    element.addLine({"MUTESOLO", muted ? 1 : 0, options.soloState && track.solo ? 2 : 0,
                     options.soloSafe && track.soloSafe ? 1 : 0});
}

// The format of what the track's output bus feeds, "stereo" when unknown.
std::string outputDestinationFormat(const RenderContext& context, const QRBTrack& track) {
    if (const auto bus = context.busPlan.outputByTrack.find(track.name); bus != context.busPlan.outputByTrack.end()) {
        if (const auto found = context.formatTable.find(bus->second); found != context.formatTable.end()) {
            return found->second;
        }
    }
    return "stereo";
}

// The volume and pan envelopes of a track whose automation has several points.
void addLevelAndPanEnvelopes(RenderContext& context, const QRBTrack& track, const std::string& format,
                             std::span<const Window> windows, RPPElement& element) {
    const auto& options = context.trackData;
    const auto& adapter = context.adapter;
    const auto rate = adapter.session.sampleRate;
    if (options.mainVolumeAutomation && track.volume && track.volume->size() > 1) {
        // Written as text, as addFinished writes a chunk.
        element.addRaw(trackVolumeEnvelopeText({.points = *track.volume,
                                                .sampleRate = rate,
                                                .gainOffsetDB = context.volumeOffsetDB,
                                                .windows = windows,
                                                .positionOffset = adapter.timelineOffset},
                                               2, 2));
    }
    if (options.mainPanAutomation) {
        const bool panList = track.pan && track.pan->size() > 1;
        const bool rightList = track.panR && track.panR->size() > 1;
        const bool balancePan = format == "mono" || track.panBalance || (format == "stereo" && !track.panR);
        if (balancePan && panList) {
            element.addChild(trackPanEnvelope(*track.pan, rate, windows, adapter.timelineOffset));
        } else if (format != "mono" && (panList || rightList)) {
            auto side = [&](const char* name, const std::optional<std::vector<QRBIntegerPoint>>& points) {
                auto envelope = envelopeElement(name);
                if (!points || points->empty()) envelope->addLine({"PT", 0, 0, 0});
                for (const auto& point : points.value_or(std::vector<QRBIntegerPoint>{})) {
                    envelope->addLine({"PT", static_cast<double>(point.position + adapter.timelineOffset) / rate,
                                       static_cast<double>(point.value) / -100.0, 0});
                }
                element.addChild(envelope);
            };
            side("DUALPANENVL2", track.pan);
            side("DUALPANENV2", track.panR);
        }
    }
}

void addTrackEnvelopes(RenderContext& context, const QRBTrack& track, const std::string& format,
                       std::span<const QRBNestedClip> clips, RPPElement& element) {
    const auto& options = context.trackData;
    const auto& adapter = context.adapter;
    const auto rate = adapter.session.sampleRate;
    const auto windows = clipWindows(clips, !adapter.trackSelection.empty());
    addLevelAndPanEnvelopes(context, track, format, windows, element);
    if (options.mainMuteAutomation && track.mute && track.mute->size() > 1) {
        addFinished(element, *trackMuteEnvelope(*track.mute, rate, windows, adapter.timelineOffset));
    }
}

// The TRACK element of an audio-carrying track: mixer lines, lanes, items, envelopes.
RPPElementRef trackElement(RenderContext& context, const QRBTrack& track, const std::string& format,
                           const std::string& destinationFormat, const std::string& identity) {
    const auto& options = context.trackData;
    auto element = RPPElement::create("TRACK", {identity});
    element->addLine({"NAME", track.name});
    element->addLine({"BEAT", track.timebaseMode ? track.timebaseMode->rppCode() : (track.isTickBased ? 2 : 0)});
    addPanLines(context, track, format, destinationFormat, faderGain(context, track), *element);
    addMuteSoloLine(context, track, *element);
    if (track.hidden) element->addLine({"SHOWINMIX", 0, 0.6667, 0.5, 0, 0.5, 0, 0, 0});
    const auto capacity = RPPInsertChannelCapacity::trackChannelCount(elementChannelCount(format), track.inserts);
    for (const auto& note : capacity.notes) context.adapter.warn("Insert channels", track.name + ": " + note);
    element->addLine({"NCHAN", capacity.count});
    element->addLine({"TRACKID", identity});
    element->addLine({"AUTOMODE", 1});
    const auto lanes = laneNames(track);
    const bool fixedLanes = options.playlists && lanes.size() > 1;
    if (fixedLanes) addLaneLines(*element, lanes, track.activePlaylistIndex);

    // The clips as the track plays them: stereo pairs of polyphonic files from their extracted files.
    const bool remap = !context.adapter.polyExtractionPaths.empty() &&
                       (format == "stereo" || RPPWriterValueTables::isSurroundPannerLayout(format));
    const auto playedClips = [&context, &track,
                              remap](std::vector<QRBNestedClip>& mapped) -> const std::vector<QRBNestedClip>& {
        const auto& clips = linkedClips(context, track.name);
        if (!remap) return clips;
        mapped = context.adapter.applyPolyStereoMapping(clips);
        return mapped;
    };
    if (options.clipsAndMedia) {
        addItemsWhenWritten(context, *element, track.name,
                            [&context, &track, format, lanes, fixedLanes, playedClips](const auto& add) {
                                std::vector<QRBNestedClip> mapped;
                                const auto& clips = playedClips(mapped);
                                const auto& fades = context.fadeMatches[track.name];
                                writeAudioTrackItems(context, track, format, clips, fades, lanes, fixedLanes, add);
                            });
    }
    // Envelopes keep to the clips' span only under a track selection.
    std::vector<QRBNestedClip> mapped;
    const auto windowClips =
        context.adapter.trackSelection.empty() ? std::span<const QRBNestedClip>() : playedClips(mapped);
    addTrackEnvelopes(context, track, format, windowClips, *element);
    return element;
}

// Notes of a track with the kind markers that reading the project back needs.
std::string trackNotesText(const RenderContext& context, const QRBTrack& track, bool opensFolder) {
    std::string text = context.trackData.trackNotes ? track.notes : std::string();
    auto mark = [&](const char* marker) {
        if (!text.empty()) text += '\n';
        text += marker;
    };
    const bool hasChildren = context.childrenByTrack.contains(track.name);
    if (track.kind == QRBTrackKind::folder && !hasChildren) mark("@VANTREL_TRACK_KIND=FOLDER");
    // An aux track whose input no track feeds reads back as audio unless marked.
    const bool unfed = !track.input || !context.fedBuses.contains(*track.input);
    if (track.kind == QRBTrackKind::aux && unfed && !track.isRoutingFolder && !opensFolder) {
        mark("@VANTREL_TRACK_KIND=AUX");
    }
    return text;
}

void addFolderCompaction(const QRBTrack& track, RPPElement& element) {
    if (track.kind != QRBTrackKind::folder || !track.folderOpen) return;
    if (*track.folderOpen) {
        element.addLine({"BUSCOMP", 0, 0, 0, 0, 0});
    } else {
        element.addLine({"BUSCOMP", 2, 1, 0, 0, 0});
    }
}

void addFolderLines(RenderContext& context, const TrackEntry& entry, RPPElement& element) {
    const auto& track = context.trackOf(entry);
    if (context.receivePlan) {
        const auto code = context.receivePlan->folderCodes.find(entry.index);
        if (code == context.receivePlan->folderCodes.end()) return;
        element.addLine({"ISBUS", code->second.first, code->second.second});
        if (code->second.first == 1) addFolderCompaction(track, element);
        return;
    }
    if (!context.trackData.routingFolderNesting) return;
    if (context.childrenByTrack.contains(track.name)) {
        element.addLine({"ISBUS", 1, 1});
        addFolderCompaction(track, element);
    } else if (const auto closing = context.closingCounts.find(track.name);
               closing != context.closingCounts.end() && closing->second >= 1) {
        element.addLine({"ISBUS", 2, -closing->second});
    }
}

// One HWOUT line per output edge (MAINSEND 0 0 first when one edge is the main output).
void addHardwareOutputs(const RenderContext& context, const QRBTrack& track, RPPElement& element) {
    const auto& options = context.trackData;
    if (!options.mainRoutingAssignments || !options.hardwareOutputBuses || track.outputEdges.empty()) return;
    const bool anyMain = std::any_of(track.outputEdges.begin(), track.outputEdges.end(),
                                     [](const QRBOutputEdge& edge) { return edge.isMain; });
    if (anyMain) element.addLine({"MAINSEND", 0, 0});
    for (const auto& edge : track.outputEdges) element.addLine(QRBToRPPRoutingProjection::hardwareOutLine(edge));
}

// True when a send of the track reaches these hardware channels through a
// bus track of its own (with the send's level, pan and envelopes): a second,
// direct hardware output would play it twice.
bool reachedBySendBusTrack(const RenderContext& context, const QRBTrack& track,
                           const std::vector<std::int64_t>& channels) {
    return std::any_of(context.sendProjection.endpoints.begin(), context.sendProjection.endpoints.end(),
                       [&](const QRBToRPPPhysicalSendProjection::Endpoint& endpoint) {
                           return endpoint.hardwareChannels == channels &&
                                  std::any_of(track.sends.begin(), track.sends.end(),
                                              [&](const QRBSend& send) { return send.bus == endpoint.busName; });
                       });
}

// The main send and hardware output lines of an audio-type track. A track
// that reaches its bus by a receive, or the hardware by HWOUT lines, leaves
// the master (MAINSEND 0 0).
void addMainSendAndHardwareLines(RenderContext& context, const QRBTrack& track, RPPElement& element) {
    const auto& options = context.trackData;
    const bool routing = options.mainRoutingAssignments;
    const bool busTrack = context.busTrackNames.contains(track.name);
    const bool disconnected = (routing || busTrack) && track.mainOutputDisconnected;
    if (disconnected) element.addLine({"MAINSEND", 0, 0});
    if (!routing) return;
    const bool noEdges = track.outputEdges.empty();
    if (!context.receivePlan) {
        const auto* bus = lookup(context.busPlan.outputByTrack, track.name);
        if (noEdges && bus && !context.busPlan.physicalOutputBuses.contains(*bus)) element.addLine({"MAINSEND", 0, 0});
    } else if (noEdges && !disconnected && (context.receivePlan->multiReceiverSources.contains(track.name) ||
                                            context.singleMemberRouteTracks.contains(track.name))) {
        element.addLine({"MAINSEND", 0, 0});
    } else if (noEdges && !disconnected && track.output && context.receiverOfSource.contains(track.name)) {
        // A track nested in the folder that takes its sub-bus feeds the
        // folder's channels where the sub-bus sits (rears of a 5.1 bus on 5/6).
        const auto offset = outputChannelOffset(context, *track.output, "Output", track.name);
        if (offset >= 1) element.addLine({"MAINSEND", 1, offset});
    }
    if (options.hardwareOutputBuses && !noEdges) {
        addHardwareOutputs(context, track, element);
        return;
    }
    const auto& plan = context.physicalPlan;
    const auto* main = lookup(plan.masterGroupOutputs, track.name);
    if (!main) main = lookup(plan.hardwareOutputsByTrack, track.name);
    if (main) {
        element.addLine({"MAINSEND", 0, 0});
        for (auto& line : QRBToRPPRoutingProjection::hardwareOutLines(*main, 1.0, 0, 0)) element.addLine(std::move(line));
    } else if (const auto* sent = lookup(plan.sendHardwareOutputsByTrack, track.name);
               sent && !reachedBySendBusTrack(context, track, *sent)) {
        const auto parameters = plan.sendHardwareParametersByTrack.contains(track.name)
                                    ? plan.sendHardwareParametersByTrack.at(track.name)
                                    : QRBToRPPRoutingProjection::ParallelHardwareState{};
        for (auto& line : QRBToRPPRoutingProjection::hardwareOutLines(*sent, parameters.gain, parameters.mode,
                                                                      parameters.muted)) {
            element.addLine(std::move(line));
        }
    }
}

bool insertsDeclareWideChannels(std::span<const QRBInsert> inserts) {
    return std::any_of(inserts.begin(), inserts.end(), [](const QRBInsert& insert) {
        return std::max(insert.declaredInputChannels.value_or(0), insert.declaredOutputChannels.value_or(0)) > 2;
    });
}

// The width of the track's main send: the channel count of what it feeds (its
// own format for an aux track, else its sub-bus, its receiving track or its
// bus), with its channel count raised to match.
void addSendWidth(const RenderContext& context, const TrackEntry& entry, const std::optional<std::string>& auxFormat,
                  RPPElement& element) {
    const auto& track = context.trackOf(entry);
    std::string destination;
    if (auxFormat) {
        destination = *auxFormat;
    } else if (const auto* subBus = lookup(context.subBusOutputFormats, track.name)) {
        destination = *subBus;
    } else if (const auto* receiver = context.receivePlan ? lookup(context.receiverOfSource, track.name) : nullptr) {
        const auto* format = lookup(context.formatTable, *receiver);
        if (!format) format = lookup(context.walkFormats, *receiver);
        destination = format ? *format : "stereo";
    } else if (const auto* bus = lookup(context.busPlan.outputByTrack, track.name);
               bus && context.formatTable.contains(*bus)) {
        destination = context.formatTable.at(*bus);
    } else {
        destination = lookup(context.walkFormats, track.name) ? context.walkFormats.at(track.name) : "mono";
    }
    const auto channels = QRBToRPPRoutingProjection::formatChannelCount(destination);
    if (channels >= 1) {
        element.addLine({"MAINSEND_NCH", channels});
        if (auto* nchan = element.findLine("NCHAN"); nchan && nchan->values.size() >= 2) {
            if (const auto* value = std::get_if<std::int64_t>(&nchan->values[1].value); value && *value < channels) {
                nchan->values[1] = RPPValue(channels);
            }
        }
    } else if ((destination == "stereo" || destination == "mono") && insertsDeclareWideChannels(track.inserts)) {
        element.addLine({"MAINSEND_NCH", 2});
    }
}

void registerTrack(RenderContext& context, const QRBTrack& track, const RPPElementRef& element) {
    // Positions count every written track: a second track of the same name
    // still takes a place, so the positions of the tracks after it stay right.
    context.trackIndex.emplace(track.name, context.writtenTrackCount++);
    context.trackElements.emplace(track.name, element);
    context.project->addChild(element);
}

void writeAudioTrack(RenderContext& context, const TrackEntry& entry, bool aux) {
    const auto& track = context.trackOf(entry);
    const auto& options = context.trackData;
    std::string format = entry.description.formatText.empty() ? "mono" : entry.description.formatText;
    if (aux) {
        if (const auto found = context.formatTable.find(track.name); found != context.formatTable.end()) format = found->second;
    }
    const auto identity = newGUID();
    auto element = trackElement(context, track, format, outputDestinationFormat(context, track), identity);
    addPeakColor(context, track, *element);
    bool opensFolder = options.routingFolderNesting && context.childrenByTrack.contains(track.name);
    if (context.receivePlan) {
        const auto code = context.receivePlan->folderCodes.find(entry.index);
        opensFolder = code != context.receivePlan->folderCodes.end() && code->second.first == 1;
    }
    if (auto notes = trackNotesText(context, track, opensFolder); !notes.empty()) {
        context.trackNotes.emplace_back(identity, std::move(notes));
    }
    addMainSendAndHardwareLines(context, track, *element);
    if (options.mainRoutingAssignments) addSendWidth(context, entry, aux ? std::optional(format) : std::nullopt, *element);
    addFolderLines(context, entry, *element);
    registerTrack(context, track, element);
}

// ---- MIDI and instrument tracks

double midiClipSeconds(const RenderContext& context, const QRBMIDIClip& clip, bool length) {
    const auto& session = context.adapter.session;
    const double rate = static_cast<double>(session.sampleRate);
    // Ticks are a MIDI clip's own positions; samples stand in only without a tempo map.
    const bool useTicks = !session.tempoMap.empty();
    if (!length) {
        if (clip.positionSamples && !useTicks) {
            std::int64_t position = 0;
            if (__builtin_add_overflow(*clip.positionSamples, context.adapter.timelineOffset, &position)) {
                throw RPPMIDIWindowError(clip.sourceID, "timeline sample position");
            }
            return static_cast<double>(position) / rate;
        }
        return projectSecondsAtTick(context, clip.positionTick) + static_cast<double>(context.adapter.timelineOffset) / rate;
    }
    if (clip.lengthSamples && !useTicks) return static_cast<double>(*clip.lengthSamples) / rate;
    std::int64_t end = 0;
    if (__builtin_add_overflow(clip.positionTick, clip.lengthTick, &end)) {
        throw RPPMIDIWindowError(clip.sourceID, "timeline tick end");
    }
    return std::max(0.0, projectSecondsAtTick(context, end) - projectSecondsAtTick(context, clip.positionTick));
}

struct MIDILane {
    std::string name;
    const std::vector<QRBMIDIClip>* clips = nullptr;
    std::optional<QRBTimebaseMode> timebase;
};

// Writes the item of one MIDI clip into `item` (a chunk at a track's child
// level); writes nothing when the clip's source is missing.
void writeMIDIItem(RenderContext& context, const QRBTrack& track, const MIDILane& lane, const QRBMIDIClip& clip,
                   std::optional<std::pair<std::size_t, std::size_t>> lanePosition, RPPChunkText& item) {
    const auto* source = QRBSessionLookups::findMIDISource(context.midiSources, clip.sourceID);
    if (!source) {
        printLine("MIDI source missing: " + clip.sourceID);
        context.adapter.notes.push_back("Track '" + track.name + "': MIDI clip '" + clip.name +
                                        "' was left out: its MIDI source '" + clip.sourceID + "' is missing.");
        return;
    }
    item.open("ITEM");
    item.line("POSITION", midiClipSeconds(context, clip, false));
    item.line("LENGTH", midiClipSeconds(context, clip, true));
    item.line("LOOP", clip.loop ? 1 : 0);
    item.line("MUTE", clip.muted ? 1 : 0, 0);
    // A MIDI clip keeps its colour as an audio clip does.
    if (context.trackData.clipColors && clip.color) {
        item.line("COLOR", 0x1000000 + clip.color->red + 256 * clip.color->green + 65536 * clip.color->blue, "R");
    }
    item.line("NAME", clip.name);
    if (!(clip.timebaseMode && *clip.timebaseMode == QRBTimebaseMode::inherit)) {
        std::int64_t beat = track.isTickBased ? 1 : 0;
        if (clip.timebaseMode) {
            beat = clip.timebaseMode->rppCode();
        } else if (lane.timebase && *lane.timebase != QRBTimebaseMode::inherit) {
            beat = lane.timebase->rppCode();
        }
        item.line("BEAT", beat);
    }
    item.line("SOFFS", 0, static_cast<double>(clip.sourceOffsetTick) / static_cast<double>(kQRBTicksPerQuarterNote));
    item.line("GUID", newGUID());
    // A source that came from a REAPER pool keeps its pool identity even when one clip uses it.
    const bool keptPool = source->provenance.contains("rppPoolGUID") && !source->provenance.at("rppPoolGUID").empty();
    const bool pooled = context.midiUseCount[clip.sourceID] >= 2 || keptPool;
    const bool first = !pooled || context.writtenPools.insert(clip.sourceID).second;
    const auto windowEnd = context.midiWindowEnd.contains(clip.sourceID) ? context.midiWindowEnd[clip.sourceID] : 0;
    // Notes of one pitch and channel that sound together cannot all be read back from a
    // REAPER project, and a controller without a MIDI message cannot be written; what the
    // writer changed is named for every clip playing the source.
    // The source is fitted once for both: at its first clip, and again only for
    // another clip that writes its events in full.
    auto fit = context.midiFits.find(clip.sourceID);
    std::optional<RPPMIDIFittedSource> fitted;
    if (fit == context.midiFits.end() || first) fitted = RPPMIDISource::fitSource(*source);
    if (fit == context.midiFits.end()) fit = context.midiFits.emplace(clip.sourceID, fitted->fit).first;
    if (fit->second.changed()) {
        std::vector<std::string> changed;
        if (fit->second.stacked > 0)
            changed.push_back(std::to_string(fit->second.stacked) +
                              " note(s) starting with another of the same pitch and channel are written as one with it");
        if (fit->second.shortened > 0)
            changed.push_back(std::to_string(fit->second.shortened) +
                              " note(s) still sounding when the next of the same pitch and channel starts end there");
        if (fit->second.stacked > 0 || fit->second.shortened > 0)
            changed.back() += " (REAPER sounds one note per pitch and channel at a time)";
        if (fit->second.notesDropped > 0)
            changed.push_back(std::to_string(fit->second.notesDropped) +
                              " note(s) are not written: their pitch or channel lies outside MIDI's");
        if (fit->second.pointsDropped > 0)
            changed.push_back(std::to_string(fit->second.pointsDropped) +
                              " controller point(s) are not written: their controller number, channel or kind has no MIDI message");
        std::string text;
        for (const auto& part : changed) text += (text.empty() ? "" : "; ") + part;
        context.adapter.warn("MIDI", "Track '" + track.name + "': MIDI clip '" + clip.name + "': " + text + ".");
    }
    RPPMIDISource::writeMIDISource(item, *source,
                                   pooled ? std::optional(RPPMIDISource::midiPoolGUID(*source)) : std::nullopt,
                                   first ? &*fitted : nullptr, windowEnd);
    if (lanePosition) {
        const double height = 1.0 / static_cast<double>(lanePosition->second);
        item.line("YPOS", static_cast<double>(lanePosition->first) * height, height, 2);
    }
    item.close();
}

// "MUTEENV" of a MIDI track with several mute points (positions without the timeline offset).
void addMIDIMuteEnvelope(const RenderContext& context, const QRBTrack& track, RPPElement& element) {
    if (!context.trackData.mainMuteAutomation || !track.mute || track.mute->size() < 2) return;
    auto envelope = RPPElement::create("MUTEENV");
    envelope->addLine({"ACT", 1, -1});
    envelope->addLine({"VIS", 1, 1, 1});
    envelope->addLine({"LANEHEIGHT", 0, 0});
    envelope->addLine({"ARM", 1});
    envelope->addLine({"DEFSHAPE", 1, -1, -1});
    const auto rate = static_cast<double>(context.adapter.session.sampleRate);
    for (const auto& point : *track.mute) {
        envelope->addLine({"PT", static_cast<double>(point.position) / rate, point.on ? 0 : 1, 1});
    }
    addFinished(element, *envelope);
}

// An instrument track plays through its instrument: one the source could not
// give is named as missing, so that the user loads one.
void noteMissingInstrument(RenderContext& context, const QRBTrack& track) {
    if (track.kind != QRBTrackKind::Instrument || !track.inserts.empty()) return;
    context.adapter.warn("Plug-ins", "Track '" + track.name + "' (Instrument): its instrument plug-in could not be "
                                                              "read from the source; its MIDI plays no sound until an "
                                                              "instrument is loaded.");
}

void writeMIDITrack(RenderContext& context, const TrackEntry& entry) {
    const auto& track = context.trackOf(entry);
    const auto& options = context.trackData;
    const auto identity = newGUID();
    auto element = RPPElement::create("TRACK", {identity});
    element->addLine({"NAME", track.name});
    // An instrument's fader, pan and mute are those of the track that plays it.
    const auto format = entry.description.formatText.empty() ? std::string("stereo") : entry.description.formatText;
    addPanLines(context, track, format, outputDestinationFormat(context, track), faderGain(context, track), *element);
    addMuteSoloLine(context, track, *element);
    if (track.hidden) element->addLine({"SHOWINMIX", 0, 0.6667, 0.5, 0, 0.5, 0, 0, 0});
    element->addLine({"NCHAN", 2});
    element->addLine({"TRACKID", identity});
    element->addLine({"MAINSEND", track.mainOutputDisconnected && options.mainRoutingAssignments ? 0 : 1, 0});
    element->addLine({"AUTOMODE", 1});
    element->addLine({"BEAT", track.timebaseMode ? track.timebaseMode->rppCode() : (track.isTickBased ? 1 : 0)});
    addPeakColor(context, track, *element);

    std::vector<MIDILane> lanes;
    const auto& orders = context.adapter.playlistOrderByTrack();
    const auto order = orders.find(track.name);
    const bool fixedLanes = options.playlists && order != orders.end() && order->second.size() >= 2;
    if (fixedLanes) {
        for (const auto& playlist : track.midiPlaylists) lanes.push_back({playlist.name, &playlist.clips, playlist.timebaseMode});
        const auto position = std::clamp<std::int64_t>(track.activePlaylistIndex.value_or(0), 0,
                                                       static_cast<std::int64_t>(lanes.size()));
        auto ownName = track.name;
        if (track.playlistOrder && position < static_cast<std::int64_t>(track.playlistOrder->size()) &&
            !(*track.playlistOrder)[static_cast<std::size_t>(position)].empty()) {
            ownName = (*track.playlistOrder)[static_cast<std::size_t>(position)];
        }
        lanes.insert(lanes.begin() + position, MIDILane{ownName, &track.midiClips, std::nullopt});
        addLaneLines(*element, order->second, track.activePlaylistIndex);
    } else {
        lanes.push_back({track.name, &track.midiClips, std::nullopt});
    }
    addItemsWhenWritten(context, *element, track.name, [&context, &track, lanes, fixedLanes](const auto& add) {
        // Items at a track's child level, as addFinished writes them; one buffer serves them all.
        RPPChunkText item(2, 2);
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            for (const auto& clip : *lanes[i].clips) {
                writeMIDIItem(context, track, lanes[i], clip,
                              fixedLanes ? std::optional(std::pair(i, lanes.size())) : std::nullopt, item);
                if (!item.text().empty()) add(item.text());
                item.clear();
            }
        }
    });
    addLevelAndPanEnvelopes(context, track, format, {}, *element);
    addMIDIMuteEnvelope(context, track, *element);
    if (options.trackNotes && !track.notes.empty()) context.trackNotes.emplace_back(identity, track.notes);
    noteMissingInstrument(context, track);
    // The source's track played every event on its output channel; a REAPER track has no
    // such channel, and its events play on their own.
    if (track.midiChannel)
        context.adapter.notes.push_back("Track '" + track.name + "': its MIDI output channel " +
                                        std::to_string(*track.midiChannel) +
                                        " is not written; its events play on their own channels.");
    // A MIDI track's hardware outputs are kept as an audio track's are.
    addHardwareOutputs(context, track, *element);
    addFolderLines(context, entry, *element);
    registerTrack(context, track, element);
}

// ---- Video tracks

// A video track whose source plays the file's sound (REAPER: the video item is
// also an audio clip of the track) keeps its level, mute and main send; one
// without (Pro Tools and Cubase video tracks) stays silent.
bool playsItsSound(const QRBTrack& track) { return track.volume.has_value() || !track.clips.empty(); }

void addVideoMixerLines(const RenderContext& context, const QRBTrack& track, const std::string& identity,
                        RPPElement& element) {
    const bool audible = playsItsSound(track);
    element.addLine({"VOLPAN", audible ? faderGain(context, track) : 0.0, 0.0, panLawValue(track), -1, 1});
    if (audible) {
        addMuteSoloLine(context, track, element);
    } else {
        element.addLine({"MUTESOLO", 0, 0, 0});
    }
    element.addLine({"NCHAN", 2});
    element.addLine({"TRACKID", identity});
    element.addLine({"MAINSEND", audible && !track.mainOutputDisconnected ? 1 : 0, 0});
}

// The fades of the audio clip a video item plays as sound, when the track has one.
void addVideoSoundFades(const RenderContext& context, const QRBTrack& track, const QRBVideoClip& clip, RPPElement& item) {
    const auto sound = std::find_if(track.clips.begin(), track.clips.end(), [&](const QRBNestedClip& own) {
        return own.start == clip.timelineStartSamples && own.sourceFile == clip.sourceFile;
    });
    if (sound != track.clips.end()) appendOwnFades(context, track, *sound, item);
}

// The fixed lanes of a video track with playlists: their names and the active lane.
struct VideoLanes {
    std::vector<std::string> names;  // empty without fixed lanes
    std::int64_t active = 0;
};

// One video clip's item; with fixed lanes, in its playlist's lane (else the active one).
void writeVideoItem(RenderContext& context, const QRBTrack& track, const QRBVideoClip& clip, const VideoLanes& lanes,
                    RPPElement& element) {
    const double rate = static_cast<double>(context.adapter.session.sampleRate);
    auto item = RPPElement::create("ITEM");
    item->addLine({"POSITION", static_cast<double>(clip.timelineStartSamples) / rate});
    item->addLine({"LENGTH", static_cast<double>(clip.durationSamples) / rate});
    item->addLine({"LOOP", 0});
    addVideoSoundFades(context, track, clip, *item);
    item->addLine({"NAME", clip.sourceFile});
    item->addLine({"VOLPAN", 1, 0, 1, -1});
    item->addLine({"SOFFS", static_cast<double>(clip.sourceInSamples) / rate});
    item->addLine({"CHANMODE", 0});
    item->addLine({"GUID", newGUID()});
    auto source = RPPElement::create("SOURCE", {"VIDEO"});
    source->addLine({"FILE", context.adapter.placeVideoMedia(clip)});
    item->addChild(source);
    if (!lanes.names.empty()) {
        const auto& names = lanes.names;
        const auto lane = std::find(names.begin(), names.end(), clip.playlistName.value_or(track.name));
        const auto index = lane == names.end() ? lanes.active : static_cast<std::int64_t>(lane - names.begin());
        const double height = 1.0 / static_cast<double>(names.size());
        item->addLine({"YPOS", static_cast<double>(index) * height, height, 2});
    }
    addFinished(element, *item);
}

void writeVideoTrack(RenderContext& context, const TrackEntry& entry) {
    const auto& track = context.trackOf(entry);
    auto& adapter = context.adapter;
    const auto identity = newGUID();
    auto element = RPPElement::create("TRACK", {identity});
    element->addLine({"NAME", track.name});
    addVideoMixerLines(context, track, identity, *element);
    addPeakColor(context, track, *element);
    element->addLine({"BEAT", track.timebaseMode ? track.timebaseMode->rppCode() : (track.isTickBased ? 2 : 0)});
    // Video playlists become fixed lanes, as audio and MIDI playlists do.
    const auto& orders = adapter.playlistOrderByTrack();
    const auto order = orders.find(track.name);
    const bool fixedLanes = context.trackData.playlists && order != orders.end() && order->second.size() >= 2;
    VideoLanes lanes;
    if (fixedLanes) {
        lanes.names = order->second;
        addLaneLines(*element, lanes.names, track.activePlaylistIndex);
        lanes.active = std::min<std::int64_t>(static_cast<std::int64_t>(lanes.names.size()) - 1,
                                              std::max<std::int64_t>(track.activePlaylistIndex.value_or(0), 0));
    }
    const auto& videoClips = adapter.session.videoClips;
    const bool any = std::any_of(videoClips.begin(), videoClips.end(),
                                 [&](const QRBVideoClip& clip) { return clip.trackName == track.name; });
    if (any) {
        addItemsWhenWritten(context, *element, track.name, [&context, &track, lanes](const auto& add) {
            RPPElement items;
            for (const auto& clip : context.adapter.session.videoClips) {
                if (clip.trackName == track.name) writeVideoItem(context, track, clip, lanes, items);
            }
            addTextChildren(items, add);
        });
    }
    std::string notes = context.trackData.trackNotes ? track.notes : std::string();
    if (!any) {
        if (!notes.empty()) notes += '\n';
        notes += "@VANTREL_TRACK_KIND=VIDEO";
    }
    if (!notes.empty()) context.trackNotes.emplace_back(identity, notes);
    addFolderLines(context, entry, *element);
    registerTrack(context, track, element);
}

// ---- The walk

void leaveOut(RenderContext& context, const QRBTrack& track) {
    const auto kind = track.kind.value;
    if (kind == QRBTrackKind::master || kind == QRBTrackKind::vca || kind == QRBTrackKind::custom) {
        // What the skipped track held is named, so that the user can set it again by hand.
        std::string held;
        if (track.volume && !track.volume->empty()) {
            char level[32];
            std::snprintf(level, sizeof level, "%.1f dB", track.volume->front().value);
            held += "; its level (" + std::string(level) + (track.volume->size() > 1 ? " with automation" : "") + ")";
        }
        if (!track.inserts.empty()) {
            held += "; its inserts (";
            for (std::size_t i = 0; i < track.inserts.size(); ++i) {
                held += (i ? ", " : "") + insertDisplayName(track.inserts[i]);
            }
            held += ")";
        }
        if (!held.empty()) held += " are not carried";
        context.adapter.warn("Track type", "Track '" + track.name + "' (" + track.kind.rawValue() +
                                               ") skipped \u2014 Reaper mapping for this track type is pending" + held);
        return;
    }
    // Nothing is dropped in silence: the report says which track stayed out and why.
    context.adapter.notes.push_back("Track '" + track.name + "' (" + track.kind.rawValue() +
                                    ") was left out: with main routing off it has no place in the Reaper project.");
}

}  // namespace

void walkTracks(RenderContext& context) {
    const bool mainRouting = context.trackData.mainRoutingAssignments;
    for (const auto& entry : context.entries) {
        const auto& kind = entry.description.kindText;
        const auto& track = context.trackOf(entry);
        if (kind == "Video") {
            writeVideoTrack(context, entry);
        } else if (kind == "MIDI" || kind == "Instrument" || kind == "Sampler") {
            writeMIDITrack(context, entry);
        } else if (kind == "Audio") {
            writeAudioTrack(context, entry, false);
        } else if (kind == "Aux" && mainRouting) {
            writeAudioTrack(context, entry, true);
        } else if (context.busTrackNames.contains(track.name) || track.kind == QRBTrackKind::folder ||
                   context.physicalPlan.masterGroupOutputs.contains(track.name)) {
            writeAudioTrack(context, entry, kind == "Aux");
        } else {
            leaveOut(context, track);
        }
    }
}

}  // namespace RPPWriterDetail
