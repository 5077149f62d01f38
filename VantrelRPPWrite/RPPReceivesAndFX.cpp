// The passes that complete written tracks: receive lines for bus members and
// sends with their envelopes, and the FX chains of inserts that carry REAPER's
// own plug-in text.
#include "VantrelRPPWrite/QRBToRPPRoutingLines.h"
#include "VantrelRPPWrite/RPPAutomationEnvelopes.h"
#include "VantrelRPPWrite/RPPSurroundPannerState.h"
#include "VantrelRPPWrite/RPPTrackMixerLines.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"

#include <algorithm>
#include <cmath>

namespace RPPWriterDetail {
namespace {

using namespace RPPAutomationEnvelopes;
using QRBToRPPRoutingProjection::RPPLineValues;

using QRBToRPPRoutingProjection::AuxReceive;

// The defaults describe a plain main-output receive: post-fader, unity gain, centred and unmuted.
// Routes for outputs and extra outputs rely on them, while writeSends fills the struct through
// sendValues. The volume is a linear amplitude, so 0 dB is 1.0, and the pan runs from -1 (left) to
// 1 (right).
struct ReceiveValues {
    std::int64_t mode = 0;
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t mute = 0;
};

// Returns a pointer into context.tracks, not a copy, so it holds only while that container is left
// unchanged. The first track of that name wins, and null means there is none; callers test for it.
const QRBTrack* trackNamed(const RenderContext& context, const std::string& name) {
    const auto found = std::find_if(context.tracks.begin(), context.tracks.end(),
                                    [&](const QRBTrack& track) { return track.name == name; });
    return found == context.tracks.end() ? nullptr : &*found;
}

// Points into the session's own bus list, which lets reachesHardware compare buses by address
// while it climbs from child to parent. Null when no bus has that name.
const QRBBus* busNamed(const RenderContext& context, const std::string& name) {
    const auto& buses = context.adapter.session.buses;
    const auto found = std::find_if(buses.begin(), buses.end(), [&](const QRBBus& bus) { return bus.name == name; });
    return found == buses.end() ? nullptr : &*found;
}

// The format of what the track's output feeds: the format of its logical bus,
// else the track's own walk format, else "stereo". A MIDI or instrument track
// sounds through its instrument, which plays on the track's two channels at
// least: "mono" says nothing of that sound, so what such a track sends is stereo
// (a send taking its first channel alone would drop the instrument's right side).
std::string busDestinationFormat(const RenderContext& context, const std::string& track) {
    // A planned bus counts only if the session also lists it; a name without a bus record falls
    // through to the track's own format below.
    if (const auto* bus = lookup(context.busPlan.outputByTrack, track)) {
        if (const auto* found = busNamed(context, *bus)) return found->format;
    }
    const auto own = knownFormat(context.walkFormats, track);
    // Only the track's own "mono" is replaced, and only for the three kinds played by an
    // instrument: a mono MIDI track gives "stereo", a mono audio track stays "mono". A name with
    // no track record keeps its format too.
    if (const auto* record = trackNamed(context, track);
        own == "mono" && record &&
        (record->kind == QRBTrackKind::MIDI || record->kind == QRBTrackKind::Instrument ||
         record->kind == QRBTrackKind::Sampler)) {
        return "stereo";
    }
    return own;
}

// The channel count of a written track: its NCHAN line, raised to what a
// surround panner feeding a wider bus will give it.
std::int64_t trackChannelCount(RenderContext& context, const std::string& name) {
    // The first answer for a name is kept for the rest of the run, so a later change to the NCHAN
    // line is not seen here. That is why the panner's widening is worked out below in advance:
    // receives are written before writeSurroundPanners touches the track.
    if (const auto* cached = lookup(context.channelCountCache, name)) return *cached;
    // Two channels is the count for a track with no element or no integer NCHAN value. If there
    // are several NCHAN lines, the last one with an integer wins.
    std::int64_t count = 2;
    if (const auto* element = lookup(context.trackElements, name)) {
        for (const auto& node : (*element)->children) {
            const auto* line = std::get_if<RPPLine>(&node);
            if (!line || line->values.size() < 2 || line->values[0] != RPPValue("NCHAN")) continue;
            if (const auto* value = std::get_if<std::int64_t>(&line->values[1].value)) count = *value;
        }
    }
    const auto* track = trackNamed(context, name);
    const auto* bus = lookup(context.busPlan.outputByTrack, name);
    // Mirrors the test in writeSurroundPanners, which writes a panner only for a track with
    // surround panning whose bus has more channels than the track. Change one and the other must
    // follow, or receives will be laid out for a channel count the track does not get.
    if (context.trackData.mainPanAutomation && track && !track->surroundPan.empty() && bus) {
        const auto own = knownFormat(context.walkFormats, name);
        const auto destination = knownFormat(context.formatTable, *bus);
        const bool wider =
            RPPTrackMixerLines::rppChannelCountForFormat(own) < RPPTrackMixerLines::rppChannelCountForFormat(destination);
        // For a track that has an index the count rises only if its bus is wider; a name without
        // an index is raised whatever its own format. Taking the maximum means a larger NCHAN is
        // never lowered: with 8 on the line and 6 from the panner, the result stays 8.
        if (!context.trackIndex.contains(name) || wider) {
            count = std::max(count, RPPTrackMixerLines::surroundPannerChannelCount(destination));
        }
    }
    context.channelCountCache[name] = count;
    return count;
}

// The receive line by which a track reaches a bus that another track takes.
RPPLineValues busReceiveLine(RenderContext& context, const std::string& source, const std::string& bus,
                             const std::string& label, const std::string& destinationFormat,
                             const ReceiveValues& values = {}) {
    return QRBToRPPRoutingProjection::auxReceiveLine(
        AuxReceive{.sourceTrackIndex = context.trackIndex.at(source),
                   .mode = values.mode,
                   .volume = values.volume,
                   .pan = values.pan,
                   .mute = values.mute,
                   .sourceFormat = busDestinationFormat(context, source),
                   .destinationChannelCount = trackChannelCount(context, source),
                   .keepSourceWidth = false,
                   .destinationFormat = destinationFormat,
                   .destinationChannelOffset = outputChannelOffset(context, bus, label, source)});
}

// Turns a send into the fixed values of its receive line. A volume lane with exactly one point is
// a constant and goes on the line, while two or more points are left to addSendEnvelopes; an empty
// or missing lane keeps the default. Each value is taken only if its option is on.
ReceiveValues sendValues(const RenderContext& context, const QRBSend& send) {
    const auto& options = context.trackData;
    // In REAPER's receive line mode 0 is post-fader and mode 3 is pre-fader but after the track's
    // effects.
    ReceiveValues values{.mode = send.preFader ? 3 : 0};
    // The point is in decibels and the line wants amplitude: 0 dB gives 1.0, and -6 dB about 0.5.
    if (options.sendVolumeAutomation && send.volume && send.volume->size() == 1) {
        values.volume = amplitudeFromDecibels(send.volume->front().value);
    }
    if (options.sendPanAutomation && send.pan && send.pan->size() == 1) {
        const auto left = static_cast<double>(send.pan->front().value);
        // Pan points run to 100 on either side. With two sides the result is their average scaled
        // to 1: left -100 and right 100 give 0, the centre, and left -100 with right 0 gives -0.5.
        // A single pan of 50 gives 0.5.
        values.pan = (send.panR && send.panR->size() == 1) ? (left + static_cast<double>(send.panR->front().value)) / 200.0
                                                           : left / 100.0;
    }
    // With two or more mute points the envelope carries the muting, so the line stays unmuted.
    // With fewer, an inactive send is written as muted too, which keeps the route in the project
    // while it passes no sound.
    const bool fewMutePoints = !send.mute || send.mute->size() < 2;
    if (options.sendMuteAutomation && fewMutePoints && (!send.active || send.muted)) values.mute = 1;
    return values;
}

// Must run straight after the send's receive line was added to the same track, as writeSends does:
// REAPER ties a send envelope to the receive line before it. Adding another receive in between
// would move the automation to the wrong send.
void addSendEnvelopes(const RenderContext& context, const QRBSend& send, RPPElement& receiver) {
    const auto& options = context.trackData;
    const auto rate = context.adapter.session.sampleRate;
    const auto offset = context.adapter.timelineOffset;
    if (options.sendVolumeAutomation && send.volume && send.volume->size() >= 2) {
        receiver.addChild(sendVolumeEnvelope(*send.volume, rate, offset));
    }
    if (options.sendMuteAutomation && send.mute && send.mute->size() >= 2) {
        receiver.addChild(sendMuteEnvelope(*send.mute, rate, offset));
    }
    // One moving side is enough for an envelope. The other side may hold a single point or be
    // absent, and an absent side is passed as the empty list below.
    const bool panPoints = (send.pan && send.pan->size() >= 2) || (send.panR && send.panR->size() >= 2);
    if (options.sendPanAutomation && (send.pan || send.panR) && panPoints) {
        const std::vector<QRBIntegerPoint> none;
        receiver.addChild(sendPanEnvelope(send.pan ? *send.pan : none, send.panR ? *send.panR : none, rate, offset));
    }
}

// Builds the name lists in the project notes: "A" and "B" become "A, B", and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Bus tracks for sends to physical outputs, after the walked tracks.
void writePhysicalSendBusTracks(RenderContext& context) {
    for (const auto& endpoint : context.sendProjection.endpoints) {
        auto element = QRBToRPPPhysicalSendProjection::busTrackElement(endpoint);
        // A receive line names its source by the track's position in the project, counted from
        // zero. The count therefore has to advance in step with the addChild below; adding a track
        // without counting it would shift the source of every receive that points at a later
        // track.
        context.trackIndex.emplace(endpoint.trackName, context.writtenTrackCount++);
        // The map and the project hold handles to the same element, so receive lines that later
        // passes add through trackElements land in the project's track.
        context.trackElements.emplace(endpoint.trackName, element);
        // Lets writeSends find this track when no other track is listed as a receiver of the bus.
        context.sendBusTrackByBus.emplace(endpoint.busName, endpoint.trackName);
        context.project->addChild(element);
    }
}

// A bus that several receiving tracks take: each takes every source by a receive.
void writeMultiReceiverReceives(RenderContext& context) {
    for (const auto& entry : context.receivePlan->multiReceiverPlans) {
        // Writes one receive for each pair: two receivers and three sources give six lines. A
        // receiver without an element is passed over, and so is a source without an index, because
        // busReceiveLine looks the index up with at(), which throws when it is missing.
        for (const auto& receiver : entry.receivers) {
            const auto* element = lookup(context.trackElements, receiver);
            if (!element) continue;
            for (const auto& source : entry.sources) {
                if (!context.trackIndex.contains(source)) continue;
                (*element)->addLine(busReceiveLine(context, source, entry.bus, "Output",
                                                   knownFormat(context.formatTable, entry.bus)));
            }
        }
        context.projectNotes.push_back("Bus \"" + entry.bus + "\": " + joined(entry.receivers) + " receive from " +
                                       joined(entry.sources) + " via Send/Receive (multi-receiver bus)");
    }
}

// Writes the planned routes that join one source track to one destination track. As in the other
// receive passes, the destination needs an element to hold the line and the source needs an index
// to be named by.
void writeSingleMemberRoutes(RenderContext& context) {
    for (const auto& route : context.singleMemberRoutes) {
        const auto* element = lookup(context.trackElements, route.destination);
        if (!element || !context.trackIndex.contains(route.track)) continue;
        (*element)->addLine(
            busReceiveLine(context, route.track, route.output, "Output", knownFormat(context.formatTable, route.output)));
    }
}

// REAPER has no sub-paths: a parent bus's sub-paths are simplified to the
// parent, and the project notes say so (the control room's own left/right pair
// needs no note).
void writeSubPathNotes(RenderContext& context) {
    const auto& buses = context.adapter.session.buses;
    // Grouping in an ordered map yields one note per parent, sorted by parent name, however the
    // sub-paths are scattered through the session. A sub-path whose parent id matches no bus is
    // left out.
    std::map<std::string, std::vector<std::string>> byParent;
    for (const auto& bus : buses) {
        if (!bus.parentBusId) continue;
        const auto parent = std::find_if(buses.begin(), buses.end(),
                                         [&](const QRBBus& b) { return b.id && *b.id == *bus.parentBusId; });
        if (parent != buses.end()) byParent[parent->name].push_back(bus.name);
    }
    for (const auto& [parent, subBuses] : byParent) {
        // Comparing as a set ignores the order of the two names but not extra ones: a "CR" bus
        // with a third sub-path still gets its note.
        const std::set<std::string> names(subBuses.begin(), subBuses.end());
        if (parent == "CR" && names == std::set<std::string>{"CR.L", "CR.R"}) continue;
        context.projectNotes.push_back("Bus \"" + parent + "\": " + std::to_string(subBuses.size()) +
                                       " sub-path(s) detected (" + joined(subBuses) +
                                       "). Reaper has no sub-path concept; routing was simplified to the parent bus.");
    }
}

// Used when there is no receive plan: the track's main output goes to every track listed for that
// bus, so with receivers A and B the source gets a line in both. writeReceivesAndSends runs this
// or the planned multi-receiver pass, not both, since the two would write the same routes twice.
void writeOutputReceives(RenderContext& context) {
    for (const auto& track : context.tracks) {
        if (!track.output || !context.trackIndex.contains(track.name)) continue;
        const auto* receivers = lookup(context.receiversByBus, *track.output);
        if (!receivers) continue;
        for (const auto& receiver : *receivers) {
            // A track can be listed as a receiver of the very bus it outputs to; a receive from
            // itself would be a feedback loop.
            if (receiver == track.name) continue;
            const auto* element = lookup(context.trackElements, receiver);
            if (!element) continue;
            (*element)->addLine(busReceiveLine(context, track.name, *track.output, "Output",
                                               knownFormat(context.formatTable, *track.output)));
        }
    }
}

// A bus, or one of its ancestors, that stands for hardware: extra outputs to
// it are hardware outputs, not receives.
bool reachesHardware(const RenderContext& context, const QRBBus& start) {
    const auto& buses = context.adapter.session.buses;
    std::set<const QRBBus*> seen;
    // Climbs from the bus to its parents and stops at the first sign of hardware. The set of
    // visited buses ends the climb if parent ids form a ring: with A under B and B under A, the
    // second visit to A fails to insert and the answer is false. A parent id that matches nothing
    // also ends it with false.
    for (const QRBBus* bus = &start; bus && seen.insert(bus).second;) {
        if (bus->isPhysicalOutput || bus->isDefaultMonitor || bus->hwPathIndex || bus->hwBindingName) return true;
        if (!bus->parentBusId) return false;
        const auto parent = std::find_if(buses.begin(), buses.end(),
                                         [&](const QRBBus& b) { return b.id && *b.id == *bus->parentBusId; });
        bus = parent == buses.end() ? nullptr : &*parent;
    }
    return false;
}

// Adds receives for the outputs a track has besides its main one. It runs with or without a
// receive plan, because the passes for main outputs do not read extraOutputs.
void writeExtraOutputReceives(RenderContext& context) {
    const bool hardwareEdges = context.trackData.hardwareOutputBuses;
    for (const auto& track : context.tracks) {
        if (!context.trackIndex.contains(track.name)) continue;
        std::set<std::string> handled;
        for (const auto& name : track.extraOutputs) {
            // A name repeated in the list is handled once, and an extra output equal to the main
            // output is dropped; either would otherwise reach the receiver twice and sound louder.
            if (!handled.insert(name).second || track.output == name) continue;
            // While hardware output buses are enabled, a bus that appears among the track's output
            // edges gets no receive here.
            if (hardwareEdges && std::any_of(track.outputEdges.begin(), track.outputEdges.end(),
                                             [&](const QRBOutputEdge& edge) { return edge.bus == name; })) {
                continue;
            }
            const auto* bus = busNamed(context, name);
            if (!bus || reachesHardware(context, *bus)) continue;
            const auto* receivers = lookup(context.receiversByBus, name);
            if (!receivers) continue;
            const auto* format = lookup(context.formatTable, name);
            // A bus with no entry in the format table borrows the source track's own format, so
            // the receive is laid out for the width the track already has.
            const auto destinationFormat = format ? *format : knownFormat(context.walkFormats, track.name);
            for (const auto& receiver : *receivers) {
                const auto* element = lookup(context.trackElements, receiver);
                if (!element) continue;
                (*element)->addLine(busReceiveLine(context, track.name, name, "Extra output", destinationFormat));
            }
        }
    }
}

// For each send of a written track, adds a receive line and then its envelopes to every track that
// takes the bus. It needs writePhysicalSendBusTracks to have run, since that fills both the
// fallback map and the elements looked up here.
void writeSends(RenderContext& context) {
    for (const auto& track : context.tracks) {
        if (!context.trackIndex.contains(track.name)) continue;
        for (const auto& send : track.sends) {
            std::vector<std::string> receivers;
            // Tracks listed as receivers come first; the bus track made for a physical output is
            // used only when that list is missing or empty. Taking both would deliver the send
            // twice.
            if (const auto* listed = lookup(context.receiversByBus, send.bus); listed && !listed->empty()) {
                receivers = *listed;
            } else if (const auto* busTrack = lookup(context.sendBusTrackByBus, send.bus)) {
                receivers = {*busTrack};
            }
            if (receivers.empty()) {
                // A receive is stored in the receiving track, so a send that nobody takes has no
                // place in the project. It is reported by name instead of vanishing silently.
                context.adapter.notes.push_back("Track '" + track.name + "': send to '" + send.bus +
                                                "' was left out: no track receives that bus.");
                continue;
            }
            const auto format = knownFormat(context.formatTable, send.bus);
            for (const auto& receiver : receivers) {
                const auto* element = lookup(context.trackElements, receiver);
                if (!element) continue;
                (*element)->addLine(busReceiveLine(context, track.name, send.bus, "Send", format, sendValues(context, send)));
                addSendEnvelopes(context, send, **element);
            }
        }
    }
}

// Rebuilds a plug-in's element from its stored text. The host line is split at its first blank:
// "VST abc 0" becomes a VST element whose raw header is "abc 0". The header and body are passed on
// as raw text, since REAPER's plug-in state is opaque here and must not be re-quoted.
RPPElementRef pluginElement(const QRBInsert& insert) {
    const auto blank = insert.hostLine.find(' ');
    RPPElementRef plugin;
    if (blank != std::string::npos && blank > 0 && blank + 1 < insert.hostLine.size()) {
        const auto keyword = insert.hostLine.substr(0, blank);
        if (keyword == "VST" || keyword == "JS" || keyword == "DX" || keyword == "AU") {
            plugin = RPPElement::create(keyword);
            plugin->rawHeader = insert.hostLine.substr(blank + 1);
        }
    }
    // A host line without a blank, with nothing after it, or with a keyword other than the four
    // above yields a VST element with no raw header.
    if (!plugin) plugin = RPPElement::create("VST");
    std::size_t start = 0;
    // Splits the body at newlines, drops a trailing carriage return and skips empty lines:
    // "a\r\n\nb" adds "a" and "b". A last line without a newline is still added before the loop
    // ends.
    while (start <= insert.hostBody.size()) {
        const auto end = insert.hostBody.find('\n', start);
        auto line = insert.hostBody.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) plugin->addRaw(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return plugin;
}

// A plug-in REAPER cannot host keeps its place and its name in the chain as an
// offline entry that loads nothing, so the user sees what to replace.
RPPElementRef placeholderElement(const QRBInsert& insert) {
    const auto name = insertDisplayName(insert);
    auto plugin = RPPElement::create("VST");
    plugin->rawHeader = quoteRPPToken("VST: " + name + " (not available in REAPER)") + " " + quoteRPPToken(name) +
                        " 0 \"\" 0 \"\"";
    return plugin;
}

// Both parts are needed: the host line says which plug-in to load, and the body holds its state.
// With either one empty, the insert becomes a placeholder.
bool hostsInREAPER(const QRBInsert& insert) { return !insert.hostLine.empty() && !insert.hostBody.empty(); }

// Writes one insert in the order REAPER reads it: the BYPASS line opens the entry, the plug-in
// follows, and the lines and envelopes after it belong to that plug-in until the next BYPASS.
// Reordering them would attach settings to a neighbouring plug-in.
void addInsert(const RenderContext& context, const QRBInsert& insert, RPPElement& chain) {
    const bool hosted = hostsInREAPER(insert);
    // The third value is the offline flag, and it is forced on for a placeholder: an active insert
    // that cannot be hosted gives "BYPASS 0 1 0".
    chain.addLine({"BYPASS", insert.bypassed ? 1 : 0, insert.offline || !hosted ? 1 : 0, 0});
    chain.addChild(hosted ? pluginElement(insert) : placeholderElement(insert));
    if (!insert.presetName.empty()) chain.addLine({"PRESETNAME", insert.presetName});
    chain.addLine({"FLOATPOS", 0, 0, 0, 0});
    if (insert.wet) chain.addLine({"WET", *insert.wet});
    // A stored id is kept so that the plug-in stays the same one to REAPER; a new one is made only
    // when there is none.
    chain.addLine({"FXID", insert.hostFXID.empty() ? newGUID() : insert.hostFXID});
    chain.addLine({"WAK", 0, 0});
    const double rate = static_cast<double>(context.adapter.session.sampleRate);
    for (const auto& parameter : insert.params) {
        if (!parameter.lane || parameter.lane->empty()) continue;
        auto header = std::to_string(parameter.index);
        // The parameter is named by its index, with its id added only if that says more: index 3
        // with id "cutoff" gives "3:cutoff", and index 3 with id "3" gives just "3".
        if (!parameter.id.empty() && parameter.id != header) header += ":" + parameter.id;
        auto envelope = RPPElement::create("PARMENV", {header, "0", "1", "0.5"});
        envelope->addLine({"ACT", 1, -1});
        envelope->addLine({"VIS", 1, 1, 1});
        envelope->addLine({"ARM", 0});
        envelope->addLine({"DEFSHAPE", 0, -1, -1});
        for (const auto& point : *parameter.lane) {
            // Positions are in samples and REAPER wants seconds: 96000 at a rate of 48000 becomes
            // 2.0.
            envelope->addLine({"PT", static_cast<double>(point.position) / rate, point.value, point.extra});
        }
        chain.addChild(envelope);
    }
}

}  // namespace

// Gives the name used in both the placeholder and the warning, so the user can match the two. It
// tries the insert's name, then its codes, then its identifier. The slot number comes last and
// makes the result never empty; slots count from 0, so slot 0 reads "plug-in in slot 1".
std::string insertDisplayName(const QRBInsert& insert) {
    if (!insert.name.empty()) return insert.name;
    // Pro Tools names a plug-in by its maker, product and type codes.
    std::string codes;
    for (const auto* code : {&insert.makerCode, &insert.productCode, &insert.typeCode}) {
        // Missing or empty codes leave no gap: with a maker "AB", no product and a type "CD" the
        // text is "AB CD".
        if (!*code || (*code)->empty()) continue;
        if (!codes.empty()) codes += ' ';
        codes += **code;
    }
    if (!codes.empty()) return "Pro Tools plug-in " + codes;
    if (!insert.identifier.empty()) return insert.identifier;
    return "plug-in in slot " + std::to_string(insert.slot + 1);
}

// Runs the routing passes in a fixed order. The bus tracks for physical sends come first, even if
// no other routing follows, because writeSends looks them up. The order of the later passes is
// also the order of the receive lines within a track.
void writeReceivesAndSends(RenderContext& context) {
    writePhysicalSendBusTracks(context);
    const auto& session = context.adapter.session;
    // Kept in the context because writeSurroundPanners reads it later and does nothing when the
    // routing passes did not run.
    context.routingPassesRun = session.hasRoutingData || !session.buses.empty() || !session.hardwareBuses.empty() ||
                               sessionHasRoutingData(context);
    if (!context.routingPassesRun) return;
    const bool mainRouting = context.trackData.mainRoutingAssignments;
    if (context.receivePlan && mainRouting) writeMultiReceiverReceives(context);
    if (context.receivePlan) writeSingleMemberRoutes(context);
    writeSubPathNotes(context);
    if (!context.receivePlan && mainRouting) writeOutputReceives(context);
    if (mainRouting) writeExtraOutputReceives(context);
    if (context.trackData.sendRoutingAssignments) writeSends(context);
}

// Must run after writeReceivesAndSends, which sets routingPassesRun, and before writeHostFXChains
// and mergeFXChains, which both read the pannerFXChains filled here. The finished chains are not
// added to the track yet; mergeFXChains does that.
void writeSurroundPanners(RenderContext& context) {
    if (!context.routingPassesRun || !context.trackData.mainPanAutomation) return;
    auto& adapter = context.adapter;
    for (const auto& track : context.tracks) {
        if (track.surroundPan.empty()) continue;
        const auto* element = lookup(context.trackElements, track.name);
        if (!element) continue;
        const auto* bus = lookup(context.busPlan.outputByTrack, track.name);
        const auto destination = bus ? knownFormat(context.formatTable, *bus) : std::string("stereo");
        // The comparison is by channel count, not by name, and equal counts are skipped: a stereo
        // track feeding a stereo bus gets no surround panner.
        const auto own = knownFormat(context.walkFormats, track.name);
        // The panner only widens: a track already as wide as its bus keeps REAPER's own panner.
        if (RPPTrackMixerLines::rppChannelCountForFormat(destination) <= RPPTrackMixerLines::rppChannelCountForFormat(own)) {
            continue;
        }
        const bool stereoRecord = std::any_of(track.surroundPan.begin(), track.surroundPan.end(),
                                              [](const QRBSurroundPan& pan) { return pan.isStereo; });
        // Rewrites the track's mixer lines for the panner's channel count before the panner is
        // made. Channel counts are adjusted only when the track has a planned bus. What the call
        // returns is shown to the user as warnings.
        const auto removed = RPPTrackMixerLines::emitTrackMixerLines(
            **element, {.keepPanModeLines = stereoRecord,
                        .channelCount = RPPTrackMixerLines::surroundPannerChannelCount(destination),
                        .panLawGain = RPPTrackMixerLines::panLawGain(track.panLaw),
                        .adjustChannelCounts = bus != nullptr});
        for (const auto& note : removed) adapter.warn("Panner", track.name + ": " + note);
        // Panning is limited to the clips' span only under a track selection.
        const auto windows = adapter.trackSelection.empty() ? std::vector<Window>{}
                                                            : clipWindows(linkedClips(context, track.name), true);
        // Each surround pan record yields its own panner chain with a fresh id, so a track with
        // two records ends up with two panners, in the order of the records.
        for (const auto& pan : track.surroundPan) {
            auto chain = RPPSurroundPannerState::emitSurroundPannerEnvelopes(
                {.pan = pan,
                 .sampleRate = adapter.session.sampleRate,
                 .monoSource = !pan.isStereo && own == "mono",
                 .layout = destination,
                 .windows = windows,
                 .panLawDB = RPPSurroundPannerState::pannerPanLawDB(pan, adapter.session.panLaw),
                 .positionOffset = adapter.timelineOffset,
                 .fxID = newGUID(),
                 .trackName = track.name});
            for (const auto& note : chain.notes) adapter.warn("Panner", note);
            context.pannerFXChains[track.name].push_back(std::move(chain.fxChain));
        }
    }
}

// True for a return: a track whose input only sends feed (no track's output
// reaches it). With a placeholder in its chain it would play its input dry.
bool isReturn(const RenderContext& context, const QRBTrack& track) {
    if (!track.input || track.input->empty()) return false;
    const auto resolved = [&](const std::string& bus) {
        // A sub-path is compared by its parent, as the routing was simplified to parents: a send
        // to a sub-path matches a track whose input is the parent.
        const auto* parent = lookup(context.busPlan.parentBusBySubBus, bus);
        return parent ? *parent : bus;
    };
    const auto input = resolved(*track.input);
    bool sent = false;
    for (const auto& other : context.tracks) {
        // One output or extra output reaching the input settles it, since that track's sound
        // arrives here by its main route and muting would lose it. The loop also covers the track
        // itself. With no such output, at least one send must match; an input that nothing feeds
        // is not a return.
        if (other.output && resolved(*other.output) == input) return false;
        for (const auto& extra : other.extraOutputs) {
            if (resolved(extra) == input) return false;
        }
        for (const auto& send : other.sends) sent = sent || resolved(send.bus) == input;
    }
    return sent;
}

// A return whose plug-ins are placeholders is muted: playing its input dry
// would add the sent signal to the mix a second time.
void muteDryReturn(RenderContext& context, const QRBTrack& track, RPPElement& element) {
    auto* line = element.findLine("MUTESOLO");
    // The first value on the line is the keyword, so the mute flag is the second. A track without
    // a complete MUTESOLO line is left as it is and no warning is given.
    if (!line || line->values.size() < 2 || !isReturn(context, track)) return;
    line->values[1] = RPPValue(1);
    context.adapter.warn("Plug-ins", "Track '" + track.name + "' is a return whose plug-ins REAPER cannot host: it was "
                                                              "muted, since it would play what is sent to it dry; "
                                                              "unmute it once they are replaced.");
}

// The master's chain sits before the first track, where REAPER keeps it.
void addMasterFXList(RenderContext& context, RPPElementRef chain) {
    // Renames the element itself, so the caller must hand over a chain that is not in use
    // elsewhere. Its contents are the same as those of a track's FXCHAIN.
    chain->name = "MASTERFXLIST";
    auto& children = context.project->children;
    const auto firstTrack = std::find_if(children.begin(), children.end(), [](const RPPNode& node) {
        const auto* child = std::get_if<RPPElementRef>(&node);
        return child && *child && (*child)->name == "TRACK";
    });
    // With no TRACK among the children the search ends at the end of the list, and the chain is
    // appended there.
    children.insert(firstTrack, RPPNode(std::move(chain)));
}

// Needs writeSurroundPanners to have run, as its chains decide which stored inserts are dropped.
// The host chain is added to the track's element here and joined with the panner chains by
// mergeFXChains; the master's chain goes to the project instead.
void writeHostFXChains(RenderContext& context) {
    for (const auto& track : context.tracks) {
        const bool master = context.promotedMasterName == track.name;
        const auto element = context.trackElements.find(track.name);
        // The promoted master may have no track element, so it passes without one. Any other track
        // that gets past this line has an element, which the code below dereferences.
        if (element == context.trackElements.end() && !master) continue;
        // A REAPER source's own panner plug-in is written again from the
        // document's surround panning; its stored copy would pan twice.
        std::set<std::int64_t> pannerSlots;
        // Stored panner slots are dropped only if a new panner was really written for the track.
        // Without this test a track that got none, being as wide as its bus already, would lose
        // its own panner plug-in.
        if (context.pannerFXChains.contains(track.name)) {
            for (const auto& pan : track.surroundPan) {
                if (pan.sourceFXSlot) pannerSlots.insert(*pan.sourceFXSlot);
            }
        }
        std::vector<const QRBInsert*> inserts;
        for (const auto& insert : track.inserts) {
            if (!pannerSlots.contains(insert.slot)) inserts.push_back(&insert);
        }
        if (inserts.empty()) continue;
        // Slot order is processing order. The sort is stable, so inserts that share a slot keep
        // their order from the document, and it moves pointers rather than the inserts with their
        // state text.
        std::stable_sort(inserts.begin(), inserts.end(), [](auto* a, auto* b) { return a->slot < b->slot; });
        std::string placeholders;
        for (const auto* insert : inserts) {
            if (hostsInREAPER(*insert)) continue;
            if (!placeholders.empty()) placeholders += ", ";
            placeholders += insertDisplayName(*insert);
        }
        if (!placeholders.empty()) {
            // An instrument track plays through its instrument: without it the MIDI sounds not at all.
            const bool instrument = track.kind == QRBTrackKind::Instrument || track.kind == QRBTrackKind::MIDI ||
                                    track.kind == QRBTrackKind::Sampler;
            context.adapter.warn("Plug-ins", "Track '" + track.name + "': " + placeholders +
                                                 " cannot be hosted by REAPER; each was kept as an offline placeholder "
                                                 "with its name, for the user to replace; until then " +
                                                 (instrument ? "the track's MIDI plays no sound."
                                                             : "the track's signal passes it unprocessed."));
        }
        // One placeholder is enough to consider muting, even if other inserts are hosted. The
        // master is left out because it may have no element and because muting it would silence
        // the whole project.
        if (!placeholders.empty() && !master) muteDryReturn(context, track, *element->second);
        auto chain = RPPElement::create("FXCHAIN");
        chain->addLine({"WNDRECT", 0, 0, 0, 0});
        chain->addLine({"SHOW", 0});
        chain->addLine({"LASTSEL", 0});
        chain->addLine({"DOCKED", 0});
        for (const auto* insert : inserts) addInsert(context, *insert, *chain);
        if (master) {
            addMasterFXList(context, std::move(chain));
        } else {
            element->second->addChild(chain);
        }
    }
}

// One FXCHAIN per track: REAPER reads a single chain, so the host plug-ins
// and the surround panner go into one, in that order.
void mergeFXChains(RenderContext& context) {
    // These lines describe the chain's window rather than a plug-in. They are written once for the
    // merged chain and filtered out of the parts below.
    static const std::set<std::string, std::less<>> kChainLines{"WNDRECT", "SHOW", "LASTSEL", "DOCKED"};
    for (const auto& [name, element] : context.trackElements) {
        std::vector<RPPElementRef> chains;
        std::optional<std::size_t> firstPosition;
        // Finds the FXCHAIN elements already in the track and notes where the first one stands.
        // The vector holds handles to them, which keeps their contents alive after they are erased
        // from the track.
        for (std::size_t i = 0; i < element->children.size(); ++i) {
            const auto* child = std::get_if<RPPElementRef>(&element->children[i]);
            if (!child || !*child || (*child)->name != "FXCHAIN") continue;
            if (!firstPosition) firstPosition = i;
            chains.push_back(*child);
        }
        const auto* panners = lookup(context.pannerFXChains, name);
        if (panners) chains.insert(chains.end(), panners->begin(), panners->end());
        // A single chain without a panner is already what REAPER expects and stays untouched. A
        // panner always leads to a merge, even on a track with no chain, since this is where it
        // enters the track.
        if (chains.size() < 2 && !panners) continue;
        auto merged = RPPElement::create("FXCHAIN");
        const RPPLine* windowRect = nullptr;
        for (const auto& chain : chains) {
            // The first chain that has a window rectangle supplies it, so host plug-ins come
            // before panners here too. If none has one, zeros are written.
            if ((windowRect = chain->findLine("WNDRECT"))) break;
        }
        merged->addNode(windowRect ? RPPNode(*windowRect) : RPPNode(RPPLine{{"WNDRECT", 0, 0, 0, 0}}));
        merged->addLine({"SHOW", 0});
        merged->addLine({"LASTSEL", 0});
        merged->addLine({"DOCKED", 0});
        // Copies the nodes in order, so each plug-in's BYPASS line, element and following lines
        // stay together, and an earlier chain's plug-ins stay ahead of a later one's.
        for (const auto& chain : chains) {
            for (const auto& node : chain->children) {
                const auto* line = std::get_if<RPPLine>(&node);
                if (line && !line->values.empty() && kChainLines.contains(line->values[0].description())) continue;
                merged->addNode(node);
            }
        }
        std::erase_if(element->children, [](const RPPNode& node) {
            const auto* child = std::get_if<RPPElementRef>(&node);
            return child && *child && (*child)->name == "FXCHAIN";
        });
        // Nothing before the first chain is erased, so its index still fits afterwards. With a
        // line, a chain, an item and a second chain, the first position is 1; erasing leaves the
        // line and the item, and the merged chain goes between them. Without an earlier chain it
        // goes at the end.
        const auto position = std::min(firstPosition.value_or(element->children.size()), element->children.size());
        element->children.insert(element->children.begin() + static_cast<std::ptrdiff_t>(position), RPPNode(merged));
    }
}

}  // namespace RPPWriterDetail
