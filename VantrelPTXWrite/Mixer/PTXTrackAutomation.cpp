/*
 * Turns a track row's volume, mute, pan and send automation into encoded lanes inside the track's
 * container. The writers first read offsets out of the container and gather one target per lane,
 * then hand the whole batch to applyLaneTargets, so no offset goes stale while targets are still
 * being gathered. The one earlier change of size is the insertion of missing LFE lanes, which is
 * finished before any send offset is read. The per-track writer at the end fixes the order: settle
 * the row, write the surround panner, then track lanes, send lanes and last the routing injection
 * tables.
 */
#include "VantrelPTXWrite/Mixer/PTXTrackAutomation.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Mixer/PTXAutomationLanes.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/PTXRoutingInjection.h"
#include "VantrelPTXWrite/Mixer/PTXSurroundPanner.h"

#include <algorithm>
#include <optional>

namespace PTXAutomationWriter {

namespace {

using Bytes = std::vector<std::byte>;
using Entry = PTXTrackMixerLayout::Entry;
using Point = PTXLayoutPlan::Point;
using Points = std::vector<Point>;

// Only builds the failure, with the track's name in it; the callers throw it.
BuildFailure fault(const PTXLayoutPlan::TrackRow& row, const std::string& detail) {
    return PTXLayoutPlan::Fault::unexpectedLayout(row.name, detail);
}

// Keeps the order of the path, so a caller can append a more deeply nested block at the back, as
// the pan lanes do with their owner.
std::vector<std::int64_t> offsetsOf(const std::vector<Entry>& path) {
    std::vector<std::int64_t> out;
    for (const auto& h : path) out.push_back(h.offset);
    return out;
}

// Encodes one lane's replacement without touching the container. The result carries the lane's
// present offset, size and length plus the blocks around it, so it holds only as long as nothing
// before or inside the lane has moved.
AutomationTarget target(const Bytes& container, const PTXLayoutPlan::TrackRow& row, const Entry& lane, const Points& points,
                        bool isInstrument, std::vector<std::int64_t> ancestors) {
    // The span below reads straight from container memory, so the bounds must hold first. A lane
    // from 100 to 108 is 8 bytes long and is refused; one from 100 to 109 just passes.
    if (lane.offset < 0 || lane.end - lane.offset < 9 || lane.end > static_cast<std::int64_t>(container.size()))
        throw fault(row, "automation lane boundary is invalid");
    const std::span<const std::byte> placeholder(container.data() + lane.offset, static_cast<std::size_t>(lane.end - lane.offset));
    // The flag has to be the same here and in encodeLane below. Send lanes pass false even when
    // the track is an Instrument.
    const auto lanePoints = buildLanePoints(points, isInstrument);
    return {.offset = lane.offset,
            .declaredSize = lane.size,
            .length = lane.end - lane.offset,
            .bytes = encodeLane(placeholder, lanePoints, isInstrument),
            .ancestorOffsets = std::move(ancestors)};
}

// The points of a lane: its automation when there is some, else one point at the static value.
std::optional<Points> pointsOf(const std::optional<Points>& lane, std::optional<std::int64_t> value) {
    // An empty lane counts as no automation: with a value of -100 it becomes the single point -100
    // at position 0. Without a value either, the result is nothing and the caller leaves that lane
    // alone.
    if (lane && !lane->empty()) return lane;
    if (value) return Points{{.position = 0, .value = *value}};
    return std::nullopt;
}

bool present(const std::optional<Points>& lane) { return lane && !lane->empty(); }

// The lane index of a panner parameter among a surround owner's fourteen lanes.
std::optional<std::size_t> pannerLane(std::uint8_t code) {
    // Codes 2, 3 and 4 share lane 0, because left and right are told apart by the pan owner and
    // not by the lane. Codes 0, 1 and 11 have no entry, as they address the carrier's own three
    // lanes.
    switch (code) {
        case 2: case 3: case 4: return 0;
        case 5: return 1;
        case 6: return 2;
        case 7: return 3;
        case 8: return 4;
        case 9: return 5;
        case 10: return 6;
        default: return std::nullopt;
    }
}

std::string routeName(const Bytes& container, const Entry& route) {
    // The length sits 36 bytes into the payload, with the text right behind it. For a payload
    // starting at 200 the length is read at 236 and the text at 240; a length of 5 then needs the
    // route to end at 245 or later. A route too short for either part gives an empty name, which
    // the callers treat as another destination.
    const auto at = route.payloadStart + 36;
    if (at + 4 > route.end) return {};
    const auto n = ByteCursor::at(container, static_cast<std::uint64_t>(at)).u32le("route name length");
    if (at + 4 + n > route.end) return {};
    return std::string(reinterpret_cast<const char*>(container.data() + at + 4), n);
}

const char* paramText(std::uint8_t code) {
    // Indexed by the parameter code itself, so the order must follow the codes: 0 is volume, 11 is
    // lfe. The texts are used in notes and failures only.
    static constexpr const char* kTexts[] = {"volume", "mute", "pan", "panR", "frontPan", "rearPan", "frontRear",
                                             "divergenceFront", "divergenceRear", "divergenceFR", "centerPercent", "lfe"};
    return code < 12 ? kTexts[code] : "unknown";
}

// The mixer state of the send in a slot (1-based), with the blocks enclosing it;
// nothing when the table has no state for the slot.
std::optional<PTXTrackMixerLayout::MixerState> sendState(const Bytes& container,
                                                         const std::optional<PTXTrackMixerLayout::MixerOwner>& owner,
                                                         std::int64_t slot) {
    // Slots count from 1 and ordinals from 0, so slot 3 looks for ordinal 2; sendOrdinals and
    // sendStates run in parallel. A state that is there but does not decode also comes back as
    // nothing, and writeSendAutomation searches the ordinals again to tell the two apart.
    if (!owner) return std::nullopt;
    for (std::size_t i = 0; i < owner->sendStates.size(); ++i)
        if (owner->sendOrdinals[i] == slot - 1) {
            // An Instrument row holds its send table itself, without a mixer owner block.
            std::vector<Entry> path{owner->row};
            if (owner->mixerOwnerBlock) path.push_back(*owner->mixerOwnerBlock);
            // The path runs from the outermost block inwards and ends with the send state itself;
            // its offsets later serve as the ancestors of the send's lanes.
            path.push_back(owner->sendStates[i]);
            return PTXTrackMixerLayout::decodeMixerState(container, owner->sendStates[i], std::move(path));
        }
    return std::nullopt;
}

// Destinations with an LFE channel: the 5.1 family (6), "7.1" and "7.1.2" (14),
// the larger 7.1 and 9.1 formats (10).
bool hasLFE(std::uint8_t code) { return code == 6 || code == 10 || code == 14; }

// A send with LFE automation to a destination with an LFE channel whose carrier
// holds no LFE lane (its third lane slot empty) gets the default LFE lane first,
// from the highest place down; the automation then lands in it. Throws before
// anything is changed for a presence byte that is not 0.
void insertSendLFELanes(Bytes& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan) {
    // Positions are gathered first and used only after the loop, so the throw below comes while
    // the container is still as it was, and the owner read once stays valid for every send.
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> insertions;
    std::optional<PTXTrackMixerLayout::MixerOwner> owner;
    for (const auto& send : row.sends) {
        const auto bus = plan.routingCatalog.find(send.destination);
        if (bus == plan.routingCatalog.end() || !hasLFE(bus->second.rowKind)) continue;
        const bool lfe = std::any_of(send.lanes.begin(), send.lanes.end(), [](const auto& lane) {
            return lane.first == 11 && !lane.second.empty();
        });
        if (!lfe) continue;
        if (!owner) owner = PTXTrackMixerLayout::mixerOwner(container);
        const auto state = sendState(container, owner, send.slot);
        // A filled third slot needs no insertion, and a carrier of another shape is left to
        // writeSendAutomation to report.
        if (!state || state->lanes.size() != 3 || state->laneFlagOffsets.size() != 3 || state->lanes[2]) continue;
        // The slot may be occupied by a different send; only a carrier whose first route names
        // this destination is changed.
        if (state->routeFields.empty() || routeName(container, state->routeFields.front()) != send.destination) continue;
        const auto at = state->laneFlagOffsets[2];
        if (at < 0 || at >= static_cast<std::int64_t>(container.size()) || container[static_cast<std::size_t>(at)] != std::byte{0})
            throw fault(row, "send slot " + std::to_string(send.slot) + " LFE presence field is invalid");
        insertions.emplace_back(at, offsetsOf(state->path));
    }
    // Working downwards keeps the remaining positions valid: an insertion at 5000 does not move
    // one at 3000, nor the blocks that start before it. In rising order each insertion would shift
    // all those after it.
    std::stable_sort(insertions.begin(), insertions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [at, enclosing] : insertions) PTXSurroundPanWriter::insertDefaultLFELane(container, at, enclosing);
}

}  // namespace

PTXLayoutPlan::TrackRow settled(PTXLayoutPlan::TrackRow row) {
    // Only gaps are filled. A stereo row with a static pan of -30 and no right pan keeps -30 and
    // gets 100 on the right. A routing folder gets a volume but no pan.
    if (row.kind == "audio" || row.kind == "aux" || row.kind == "routing_folder")
        if (!row.initialVolume) row.initialVolume = 0;
    if (row.kind == "audio" || row.kind == "aux") {
        if (row.format == "mono" && !row.staticPan) row.staticPan = 0;
        if (row.format == "stereo") {
            if (!row.staticPan) row.staticPan = -100;
            if (!row.staticRightPan) row.staticRightPan = 100;
        }
    }
    return row;
}

void writeTrackAutomation(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row) {
    if (row.kind == "video" || row.kind == "folder" || row.kind == "MIDI") return;
    const bool isInstrument = row.kind == "Instrument";
    const auto volume = pointsOf(row.volumeLane, row.initialVolume);
    // Except for a routing folder, mute always yields points, since the initial state supplies 0
    // or 1. The early return below can therefore only be reached by a routing folder.
    const auto mute = row.kind == "routing_folder" ? std::nullopt
                                                   : pointsOf(row.muteLane, std::optional<std::int64_t>(row.initiallyMuted ? 1 : 0));
    const bool plainPanner = row.format == "mono" || row.format == "stereo";
    // A format other than mono or stereo gets pan points only from real automation; its static pan
    // is ignored here.
    const auto pan = plainPanner || present(row.panLane) ? pointsOf(row.panLane, row.staticPan) : std::nullopt;
    // The right side takes its own automation first, then follows the left automation, and only
    // then rests at its static value. With a moving left lane and a static right pan of 100, the
    // right lane follows the left one and the 100 is not used.
    const auto rightPan = present(row.rightPanLane) ? row.rightPanLane
                          : present(row.panLane)    ? row.panLane
                          : plainPanner             ? pointsOf(std::nullopt, row.staticRightPan)
                                                    : std::nullopt;
    if (!volume && !mute && !pan) return;

    const auto state = PTXTrackMixerLayout::mixerState(container);
    // The lanes are addressed by position below, 0 for volume and 1 for mute, so a carrier of any
    // other shape is refused before indexing.
    if (!state || state->lanes.size() != 3 || state->panOwners.size() != 2) throw fault(row, "track automation carrier is missing");
    const auto path = offsetsOf(state->path);
    // Every target is built against the unchanged container and nothing is applied before the last
    // line, so a throw on the way leaves the container as it was.
    std::vector<AutomationTarget> targets;
    if (volume) {
        if (!state->lanes[0]) throw fault(row, "volume automation lane is missing");
        targets.push_back(target(container, row, *state->lanes[0], *volume, isInstrument, path));
    }
    if (mute) {
        if (!state->lanes[1]) throw fault(row, "mute automation lane is missing");
        targets.push_back(target(container, row, *state->lanes[1], *mute, isInstrument, path));
    }
    if (pan) {
        // Counts the owners that really hold lanes. The first of them takes the left points and
        // the second the right ones, so when the first owner is empty the second still gets the
        // left points.
        std::size_t kept = 0;
        for (const auto& owner : state->panOwners) {
            const auto lanes = PTXTrackMixerLayout::panLanes(container, owner);
            if (!lanes) throw fault(row, "pan automation lane is missing");
            if (lanes->empty()) continue;
            const auto& points = kept == 1 && rightPan ? *rightPan : *pan;
            // A pan lane lies one level deeper than volume and mute, inside its owner; that block
            // must be listed too, or it would not grow with the lane.
            auto ancestors = path;
            ancestors.push_back(owner.offset);
            targets.push_back(target(container, row, lanes->front(), points, isInstrument, std::move(ancestors)));
            ++kept;
        }
    }
    applyLaneTargets(container, std::move(targets));
}

std::vector<std::string> writeSendAutomation(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                             const PTXLayoutPlan& plan) {
    // Must come first: an inserted lane moves what follows it, so owners, states and lanes are
    // read only afterwards.
    insertSendLFELanes(container, row, plan);
    std::vector<std::string> notes;
    const bool monoSource = row.format == "mono";
    std::vector<AutomationTarget> targets;
    // Read when the first send needs it and then shared. That works because the container is not
    // modified again until the targets are applied.
    std::optional<PTXTrackMixerLayout::MixerOwner> owner;
    for (const auto& send : row.sends) {
        const auto bus = plan.routingCatalog.find(send.destination);
        if (send.lanes.empty() || bus == plan.routingCatalog.end()) continue;
        const auto slot = "send slot " + std::to_string(send.slot);
        if (!owner) owner = PTXTrackMixerLayout::mixerOwner(container);
        const auto state = sendState(container, owner, send.slot);
        // A send the send writer did not write (and reported) has no state of
        // its own: none in its slot, or the placeholder of a full table. A state
        // in its slot that does not decode is named.
        if (!state && owner && owner->sendStates.size() < 10) {
            // A listed ordinal means the state is there but could not be decoded, which is worth a
            // note. An unlisted one means the send was never written and already reported, so it
            // is skipped silently.
            const auto& ordinals = owner->sendOrdinals;
            if (std::find(ordinals.begin(), ordinals.end(), send.slot - 1) != ordinals.end())
                notes.push_back("Track '" + row.name + "': the automation of its send " + std::to_string(send.slot) +
                                " to '" + send.destination + "' is not written: the send's state does not decode.");
            continue;
        }
        if (!state || state->panOwners.size() != 2) throw fault(row, slot + " automation carrier is missing");
        if (state->routeFields.empty() || routeName(container, state->routeFields.front()) != send.destination) continue;
        const auto path = offsetsOf(state->path);
        // A carrier of revision 6 holds 14 panner lanes per owner; the saved sends of
        // Pro Tools 2019 (revision 5) hold only the lanes their panner has (a stereo
        // destination: the pan, lane 0).
        const std::optional<std::vector<Entry>> surround[2] = {PTXTrackMixerLayout::panLanes(container, state->panOwners[0]),
                                                               PTXTrackMixerLayout::panLanes(container, state->panOwners[1])};
        // Settled before the main loop because the owners chosen for code 2 depend on whether code
        // 3 occurs, whichever of them comes first.
        bool hasRight = false;
        for (const auto& [code, points] : send.lanes) hasRight = hasRight || code == 3;
        const bool monoBus = bus->second.rowKind == 0;
        // An unknown format code counts as zero channels and so as not surround. The result only
        // picks the wording of a note further down.
        const bool surroundBus = PTXChannelFormatCodes::codeChannelCount(bus->second.rowKind).value_or(0) > 2;
        for (const auto& [code, points] : send.lanes) {
            if (points.empty()) continue;
            // Codes 0, 1 and 11 go to the carrier's own lanes. On a mono bus code 11 stays
            // unassigned, finds no panner lane either and ends in the note about a missing panner
            // parameter.
            std::optional<std::size_t> laneSlot;
            if (code == 0) laneSlot = 0;
            if (code == 1) laneSlot = 1;
            if (code == 11 && !monoBus) laneSlot = 2;
            if (laneSlot) {
                const auto& lane = state->lanes[*laneSlot];
                // Only carriers of destinations with an LFE channel hold the LFE lane.
                if (!lane && code == 11) {
                    notes.push_back("Track '" + row.name + "': the lfe automation of its send " + std::to_string(send.slot) +
                                    " to '" + send.destination + "' is not written: the destination has no LFE channel.");
                    continue;
                }
                // Volume and mute lanes belong to every carrier, so their absence is a layout
                // failure, while a missing LFE lane was only noted above.
                if (!lane) throw fault(row, slot + " " + paramText(code) + " lane is missing");
                if (lane->end > static_cast<std::int64_t>(container.size())) continue;
                targets.push_back(target(container, row, *lane, points, false, path));
                continue;
            }
            const auto index = pannerLane(code);
            if (monoBus || !index) {
                notes.push_back("Track '" + row.name + "': the " + paramText(code) + " automation of its send " +
                                std::to_string(send.slot) + " to '" + send.destination +
                                "' is not written: the destination has no such panner parameter.");
                continue;
            }
            // With codes 2 and 3 both given, owner 0 gets the points of 2 and owner 1 those of 3.
            // With code 2 alone a mono source uses owner 0 only, and any other source writes the
            // same points to both owners.
            std::vector<std::size_t> owners;
            if (code == 3) owners = {1};
            else if (code == 2 && hasRight) owners = {0};
            else if (monoSource) owners = {0};
            else owners = {0, 1};
            // The send writer gives the carrier of a send to a surround bus full panners where it
            // needs them; a stereo bus's compact panner holds the front and rear pan alone.
            if (std::any_of(owners.begin(), owners.end(), [&](std::size_t o) { return !surround[o] || surround[o]->size() <= *index; })) {
                notes.push_back("Track '" + row.name + "': the " + paramText(code) + " automation of its send " +
                                std::to_string(send.slot) + " to '" + send.destination + "' is not written: " +
                                (surroundBus ? "the send's panner has no such lane." : "the destination has no such panner parameter."));
                continue;
            }
            for (const auto o : owners) {
                const auto& lane = (*surround[o])[*index];
                if (lane.end > static_cast<std::int64_t>(container.size())) continue;
                // A fresh copy for each owner, since the two targets differ in their last ancestor
                // and each takes its list over.
                auto ancestors = path;
                ancestors.push_back(state->panOwners[o].offset);
                targets.push_back(target(container, row, lane, points, false, std::move(ancestors)));
            }
        }
    }
    // Applied in one batch for all sends; the offsets gathered above must not be used after this.
    applyLaneTargets(container, std::move(targets));
    return notes;
}

namespace {

// The returned writer owns its copy of the panner and uses it again for each track, but holds the
// notes by reference.
ContainerWriter writerWith(std::optional<std::vector<std::byte>> panner, std::vector<std::string>& notes) {
    return [panner = std::move(panner), &notes](std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& given,
                                                const PTXLayoutPlan& plan) {
        // Works on a copy, so the pan values cleared below stay in the caller's row.
        auto row = settled(given);
        if (row.hasSurroundPan) {
            // A returned note means the panner was not written; the row then keeps its pan and
            // goes on to the pan lanes. After a success all four pan fields are cleared, so
            // writeTrackAutomation finds no pan points and does not write over the panner's lanes.
            if (auto note = PTXSurroundPanWriter::writeSurroundPanner(container, row, plan, panner)) {
                notes.push_back(std::move(*note));
            } else {
                // The panner's front and rear pan are the track's pan now.
                row.panLane.reset();
                row.rightPanLane.reset();
                row.staticPan.reset();
                row.staticRightPan.reset();
            }
        }
        writeTrackAutomation(container, row);
        for (auto& n : writeSendAutomation(container, row, plan)) notes.push_back(std::move(n));
        // Runs last because both steps before it can change the length of the container.
        PTXRoutingWriter::rebuildRoutingInjectionTables(container);
    };
}

}  // namespace

ContainerWriter writer(std::vector<std::string>& notes) { return writerWith(std::nullopt, notes); }

// The panner template is fetched here once, not again for each track.
ContainerWriter writer(const TemplatePack& pack, std::vector<std::string>& notes) {
    return writerWith(PTXSurroundPanWriter::fullPannerTemplate(pack), notes);
}

}  // namespace PTXAutomationWriter
