/*
 * Turns the tracks of a session description into input for the track writer and the folder graph
 * writer. requiredTemplateIDs works from the description alone. write first records as notes what
 * the installed writers leave out, then gives the track writer a callback that builds the track
 * registry block with the per-track writers in a fixed order, and at the end stores the new
 * session and owner sites through the step. writeFolderGraph has a step of its own and gathers
 * nesting, row order and identities, with the track name as the key that joins them.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Tracks/PTXFolderGraphWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackWriter.h"

#include <algorithm>

namespace PTXTrackPhase {

namespace {

// A type that matches none of the names falls through to the automation template of the track's
// format, which is how an audio track gets its id. The comparison is case-sensitive: "MIDI"
// matches, "midi" would fall through.
std::string containerID(const PTXTrackSpec& t) {
    if (t.type == "folder") return "ptx.track.folder.container";
    if (t.type == "video") return "ptx.track.video.container";
    if (t.type == "aux") return PTXTemplateCatalog::auxId(t.format);
    if (t.type == "routing_folder") return PTXTemplateCatalog::routingFolderId(t.format);
    if (t.type == "MIDI") return "ptx.midi.container";
    if (t.type == "Instrument") return "ptx.instrument.container";
    return PTXTemplateCatalog::automationId(t.format);
}

// A static mute is a lane of exactly one point whose value is not 0; an absent, empty or longer
// lane gives false.
bool muted(const PTXTrackSpec& t) {
    return t.muteAutomation && t.muteAutomation->size() == 1 && t.muteAutomation->front().value != 0;
}

}  // namespace

// Ids come out in order of first use without repeats: two audio tracks of one format add a single
// container id. The linear search keeps that order, which a set would lose.
std::vector<std::string> requiredTemplateIDs(const PTXSessionSpec& spec) {
    std::vector<std::string> ids;
    for (const auto& t : spec.tracks)
        if (const auto id = containerID(t); std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    // The view state of each kind written: folders and video tracks have their own,
    // every other kind is drawn from the audio track's.
    const auto any = [&](auto&& pred) { return std::any_of(spec.tracks.begin(), spec.tracks.end(), pred); };
    if (any([](const PTXTrackSpec& t) { return t.type != "folder" && t.type != "video"; })) ids.emplace_back("ptx.view.audio");
    if (any([](const PTXTrackSpec& t) { return t.type == "folder"; })) ids.emplace_back("ptx.view.folder");
    if (any([](const PTXTrackSpec& t) { return t.type == "video"; })) ids.emplace_back("ptx.view.video");
    return ids;
}

std::vector<std::string> uncarried(const PTXSessionSpec& spec, const ContainerWriters& writers) {
    std::vector<std::string> notes;
    // The text passed as `what` has to end in its verb, because the fixed part goes on with "not
    // written": "its solo state is" becomes "its solo state is not written".
    const auto note = [&](const PTXTrackSpec& t, const std::string& what) {
        notes.push_back("Track '" + t.name + "': " + what + " not written: this build has no Pro Tools writer for it yet.");
    };
    for (const auto& t : spec.tracks) {
        if (!writers.routing) {
            if (t.output && !t.output->empty()) note(t, "its output '" + *t.output + "' is");
            for (const auto& o : t.extraOutputs) note(t, "its further output '" + o + "' is");
            if (t.input && !t.input->empty()) note(t, "its input '" + *t.input + "' is");
            if (t.solo) note(t, "its solo state is");
            if (t.soloSafe) note(t, "its solo safe state is");
            if (!t.active) note(t, "its inactive state is");
        }
        if (!writers.sends && !t.sends.empty()) note(t, std::to_string(t.sends.size()) + " send(s) are");
        // Slots are the letters A to J; the send writer never sees another.
        if (writers.sends)
            for (const auto& [letter, send] : t.sends)
                if (!PTXLayoutPlans::sendSlotNumber(letter)) note(t, "its send '" + letter + "' to '" + send.bus + "' is");
        if (!writers.automation) {
            if (t.volumeAutomation) note(t, "its volume automation is");
            if (t.muteAutomation && t.type != "folder") note(t, "its mute automation is");
            // The routing writer carries the static pans; the lanes need the automation writer.
            if (t.panAutomation || t.panRAutomation || (!writers.routing && (t.panStaticL || t.panStaticR)))
                note(t, "its pan is");
            if (t.surroundPan) note(t, "its surround panner is");
            // One note per send, however many of its lanes are set.
            for (const auto& [letter, send] : t.sends)
                if (send.volumeAutomation || send.muteAutomation || send.panAutomation || send.panRAutomation || send.surroundPan)
                    note(t, "the automation of its send '" + letter + "' is");
        }
        if (!writers.insertSlots && spec.insertsByTrack.contains(t.name))
            note(t, std::to_string(spec.insertsByTrack.at(t.name).size()) + " insert(s) are");
    }
    return notes;
}

void write(const PTXTrackStep& state, PTXRandomSource& random, const TemplatePack& pack, const ContainerWriters& writers) {
    // Noted before the tracks are written, so the notes are there even when a later step throws.
    for (auto& n : uncarried(state.spec, writers)) state.notes.push_back(std::move(n));
    // Keyed by track name; a folder that is neither soloed nor muted gets no entry.
    std::map<std::string, PTXTrackContainerWriter::FolderState> folderStates;
    for (const auto& t : state.spec.tracks)
        if (t.type == "folder" && (t.solo || muted(t))) folderStates[t.name] = {.solo = t.solo, .muted = muted(t)};
    std::vector<PTXTrackContainerWriter::PerTrackWriter> perTrack;
    // An empty std::function throws when called, so writers that are not installed are dropped
    // here.
    for (const auto* w : {&writers.routing, &writers.sends, &writers.automation})
        if (*w) perTrack.push_back(*w);
    // Holds references to locals of this call and to the step, so it must not be kept beyond the
    // addTracks call below.
    const auto containers = [&](const PTXTrackWriter::Bytes& block, const PTXLayoutPlan& plan,
                                const std::map<std::int64_t, PTXTrackWriter::Bytes>& videoIdentities) {
        auto input = PTXTrackContainerWriter::Input{.block = block,
                                                    .plan = &plan,
                                                    .pack = &pack,
                                                    .random = &random,
                                                    .videoIdentities = videoIdentities,
                                                    .folderStates = folderStates,
                                                    .perTrackWriters = perTrack,
                                                    .notes = &state.notes};
        // Added last, so the insert slots are written into a container the other writers have
        // already changed.
        if (writers.insertSlots) input.perTrackWriters.push_back(writers.insertSlots);
        return PTXTrackContainerWriter::write(input);
    };
    // The step's session and owner sites are assigned after addTracks has returned, so an
    // exception from it skips both assignments.
    auto result = PTXTrackWriter::addTracks(state.session, state.plan, pack, containers);
    state.session = std::move(result.session);
    state.ownerSites = std::move(result.ownerSites);
}

void writeFolderGraph(const PTXFolderGraphStep& state) {
    PTXFolderGraphWriter::Input input;
    for (const auto& t : state.spec.tracks) {
        // Routing folders enter the nesting too, but basicFolders takes plain folders alone. A
        // folder without children adds nothing.
        if ((t.type != "folder" && t.type != "routing_folder") || t.children.empty()) continue;
        input.nesting[t.name] = t.children;
        if (t.type == "folder") input.basicFolders.insert(t.name);
    }
    for (const auto& row : state.plan.trackRows) {
        input.trackOrder.push_back(row.name);
        // A row without an object id keeps its place in the order and is left out of the
        // identities, instead of entering with a made-up value.
        if (row.objectID) input.identities[row.name] = *row.objectID;
    }
    PTXFolderGraphWriter::write(state.session, input);
}

}  // namespace PTXTrackPhase
