/*
 * Gives the pan owners of a track's mixer state, or of a send carrier, all 14 parameter lanes and
 * writes a track's panner automation into them. A default owner from the template pack is merged
 * with the pan lanes the replaced owner already holds, then a track's own lanes go on top. For a
 * track the order is LFE slot, owners, lanes, because the last step throws on a lane that is not
 * there. The steps share no parsed layout: each reads the mixer state from the bytes again, since
 * the step before may have shifted offsets. Within a step the new blocks are built first and put
 * in place together at the end.
 */
#include "VantrelPTXWrite/Mixer/PTXSurroundPanner.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Mixer/PTXAutomationLanes.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <algorithm>
#include <array>

namespace PTXSurroundPanWriter {

namespace {

using namespace PTXMixerBytes::detail;
using Entry = PTXTrackMixerLayout::Entry;
using Point = PTXLayoutPlan::Point;
using Lanes = std::map<std::string, std::vector<Point>>;

constexpr std::size_t kLaneCount = 14;
// Compared with an owner's size field, which leaves out the first seven bytes of the block. The
// default full owner has size 562 and so counts as full; an owner of size 499, 506 bytes in all,
// is still compact.
constexpr std::int64_t kCompactLimit = 499;

// The default LFE lane slot: presence byte, then a one-record lane at 0.
const Bytes& defaultLFESlot() {
    // Built once and kept for the whole run, so spans of it stay valid. The lane's payload is 15
    // listed bytes and 15 zeros.
    static const Bytes slot = [] {
        Bytes lane;
        append(lane, {0x01, 0x46, 0x01, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02});
        appendZeros(lane, 15);
        Bytes out{std::byte{0x01}};
        append(out, block(0x0001, PTXContentType::automationLane, lane));
        return out;
    }();
    return slot;
}

BuildFailure fault(const PTXLayoutPlan::TrackRow& row, const std::string& detail) {
    return PTXLayoutPlan::Fault::unexpectedLayout(row.name, detail);
}

// The lane of each of the 14 slots of a pan owner block (`owner` starts at its marker),
// nothing for an empty slot; nothing at all when the block is not a pan owner.
std::optional<std::array<std::optional<std::span<const std::byte>>, kLaneCount>> slots(std::span<const std::byte> owner) {
    // The owner is read as if it began at offset 0, so the offsets below are relative to the span
    // and not to the container.
    const auto header = Entry::read(owner, 0);
    if (!header || header->contentType != PTXContentType::panOwner) return std::nullopt;
    std::array<std::optional<std::span<const std::byte>>, kLaneCount> out;
    std::int64_t at = header->payloadStart;
    // A payload that ends before 14 slots is accepted: the slots not reached stay empty, as if
    // their presence byte were 0.
    for (std::size_t k = 0; k < kLaneCount && at < header->end; ++k) {
        if (owner[static_cast<std::size_t>(at)] == std::byte{0}) {
            ++at;
            continue;
        }
        const auto lane = Entry::read(owner, at + 1, header->end);
        // A presence byte other than 0 or 1, or a block that is no automation lane, makes the
        // whole owner undecodable. Skipping just that slot would leave the start of the next one
        // unknown.
        if (owner[static_cast<std::size_t>(at)] != std::byte{1} || !lane ||
            lane->contentType != PTXContentType::automationLane)
            return std::nullopt;
        // The span covers the lane's whole block, header included, so it can be copied as it is.
        // It views the caller's bytes and must not outlive them.
        out[k] = owner.subspan(static_cast<std::size_t>(lane->offset), static_cast<std::size_t>(lane->end - lane->offset));
        at = lane->end;
    }
    return out;
}

// Plain offsets are enough to grow the enclosing blocks: each starts before the bytes inserted
// into it, so its own offset does not move.
std::vector<std::int64_t> offsetsOf(const std::vector<Entry>& path) {
    std::vector<std::int64_t> out;
    for (const auto& h : path) out.push_back(h.offset);
    return out;
}

std::optional<std::size_t> laneIndex(const std::string& name) {
    // "position" shares lane 0 with "front_pan", and "divergence" shares lane 3 with
    // "divergence_front". Lanes 10 to 13 have no name here and keep their defaults.
    static const std::map<std::string, std::size_t> kIndex = {
        {"front_pan", 0},        {"rear_pan", 1},        {"front_rear", 2},      {"divergence_front", 3},
        {"divergence_rear", 4},  {"divergence_fr", 5},   {"center_percent", 6},  {"side_percent", 7},
        {"height", 8},           {"size", 9},            {"position", 0},        {"divergence", 3}};
    // The suffix is cut before the lookup, so "front_pan_r" gives index 0 just like "front_pan";
    // rightTwin then picks the owner. "divergence_fr" ends in "fr" without the underscore and is a
    // name of its own.
    const bool right = name.size() > 2 && name.ends_with("_r");
    const auto found = kIndex.find(right ? name.substr(0, name.size() - 2) : name);
    // The two names that share a lane exist for the first owner only, so "position_r" has no
    // index.
    if (found == kIndex.end() || (right && (found->first == "position" || found->first == "divergence"))) return std::nullopt;
    return found->second;
}

bool rightTwin(const std::string& name) { return name.size() > 2 && name.ends_with("_r"); }

// A pan owner and the full owner that replaces it.
struct OwnerReplacement {
    // Offset and end as read before any replacement; replaceOwners relies on that when it works
    // from the back.
    Entry owner;
    std::vector<std::byte> bytes;
};

// Puts the replacements in place from the highest owner down (so the lower
// ones' offsets stay valid) and grows each enclosing block (by its offset) with
// each of them.
void replaceOwners(std::vector<std::byte>& bytes, std::vector<OwnerReplacement> replacements,
                   std::span<const std::int64_t> enclosing, std::string_view what) {
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const auto& a, const auto& b) { return a.owner.offset > b.owner.offset; });
    for (const auto& r : replacements) {
        // The difference of whole block lengths: an owner of 100 bytes replaced by one of 569 adds
        // 469 to each enclosing block.
        const auto delta = static_cast<std::int64_t>(r.bytes.size()) - (r.owner.end - r.owner.offset);
        bytes.erase(bytes.begin() + r.owner.offset, bytes.begin() + r.owner.end);
        bytes.insert(bytes.begin() + r.owner.offset, r.bytes.begin(), r.bytes.end());
        for (const auto a : enclosing) growBlock(bytes, a, delta, what);
    }
}

}  // namespace

std::optional<std::vector<std::byte>> fullPannerTemplate(const TemplatePack& pack) {
    std::vector<std::byte> bytes;
    try {
        bytes = PTXTemplatePack::load(pack, kDefaultPannerID);
    } catch (const BuildFailure& failure) {
        // Only a failure with the build code counts as a pack without the panner; any other
        // failure goes on to the caller.
        if (failure.code != BuildFailure::Code::build) throw;
        return std::nullopt;
    }
    // The template holds the owner without its last seven bytes, which are zeros.
    const auto owner = PTXStructureIndex::Entry::header(bytes, 0);
    // The stored size must equal the stored byte count, 562, which is seven less than the whole
    // block. The size field is therefore already right once the zeros are added.
    if (!owner || owner->contentType != PTXContentType::panOwner || owner->size != static_cast<std::int64_t>(bytes.size()) ||
        bytes.size() + 7 != kFullPannerLength)
        return std::nullopt;
    bytes.resize(kFullPannerLength, std::byte{0});
    const auto lanes = slots(bytes);
    // All 14 lanes must be present, because expandedOwner uses them as the fallback for every
    // slot.
    if (!lanes || std::any_of(lanes->begin(), lanes->end(), [](const auto& l) { return !l; })) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::byte>> expandedOwner(std::span<const std::byte> full, std::span<const std::byte> owner, Side side) {
    const auto fullLanes = slots(full);
    const auto oldLanes = slots(owner);
    if (!fullLanes || !oldLanes || std::any_of(fullLanes->begin(), fullLanes->end(), [](const auto& l) { return !l; }))
        return std::nullopt;
    // Used only when the replaced owner has neither a lane of its own for the slot nor a front
    // lane to borrow.
    const std::int64_t position = side == Side::left ? -100 : side == Side::right ? 100 : 0;
    const std::vector<PTXAutomationPoint> resting{{.position = 0, .value = position}};
    // The header is copied with the size of `full`; it is corrected at the end, when the length of
    // the kept lanes is known.
    Bytes out(full.begin(), full.begin() + PTXStructureIndex::headerLength);
    for (std::size_t k = 0; k < kLaneCount; ++k) {
        out.push_back(std::byte{1});
        std::optional<std::span<const std::byte>> own;
        // An owner with only a rear lane keeps it while its front goes to the resting position:
        // the borrowing works from front to rear only. Lanes from index 2 on come from `full`,
        // even if the old owner had them.
        if (k < 2) own = (*oldLanes)[k] ? (*oldLanes)[k] : (*oldLanes)[0];
        if (own)
            append(out, *own);
        else if (k < 2)
            append(out, PTXAutomationWriter::encodeLane(*(*fullLanes)[k], PTXAutomationWriter::buildLanePoints(resting, false), false));
        else
            append(out, *(*fullLanes)[k]);
    }
    // The kept lanes may be longer or shorter than the default ones, so the size is recomputed. A
    // result of 569 bytes gets size 562.
    PTXBlocks::patchSize(out, 0, static_cast<std::uint32_t>(out.size() - 7), "panner size", BuildFailure::fromSink);
    return out;
}

Lanes pannerLanes(const PTXLayoutPlan::TrackRow& row) {
    Lanes lanes = row.surroundPanLanes;
    // "position" and "front_pan" lead to the same lane, so adding a front pan here would give
    // writeMainPanner two targets for one lane.
    if (lanes.contains("position")) return lanes;
    // An empty automation lane counts as none, so the static pan is used instead.
    const auto present = [](const std::optional<std::vector<Point>>& lane) { return lane && !lane->empty(); };
    const auto resting = [](std::optional<std::int64_t> value) -> std::optional<std::vector<Point>> {
        if (!value) return std::nullopt;
        return std::vector<Point>{{.position = 0, .value = *value}};
    };
    const auto complete = [&](const std::string& front, const std::string& rear, std::optional<std::vector<Point>> pan) {
        // The order matters: the front is settled first, then a missing rear copies it, whether it
        // came from the surround lanes or from the track's pan.
        if (!lanes.contains(front) && pan) lanes.emplace(front, *pan);
        if (!lanes.contains(rear) && lanes.contains(front)) lanes.emplace(rear, lanes.at(front));
    };
    // For a stereo row with static pans -100 and 100 and no automation, this gives "front_pan" and
    // "rear_pan" one point at -100, and the call below gives their "_r" twins one at 100.
    complete("front_pan", "rear_pan", present(row.panLane) ? row.panLane : resting(row.staticPan));
    // The right channel tries its own automation, then the left channel's, and only then its
    // static value. Without this branch a row of another format gets no added "_r" lanes.
    if (row.format == "stereo")
        complete("front_pan_r", "rear_pan_r",
                 present(row.rightPanLane) ? row.rightPanLane
                 : present(row.panLane)    ? row.panLane
                                           : resting(row.staticRightPan));
    return lanes;
}

void writeLFE(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const Lanes& lanes) {
    const auto lfe = lanes.find("lfe");
    // A missing or empty "lfe" lane leaves the slot empty; writeMainPanner skips an empty lane
    // too, so it does not miss the slot.
    if (lfe == lanes.end() || lfe->second.empty()) return;
    const auto state = PTXTrackMixerLayout::mixerState(container);
    if (!state || state->lanes.size() != 3 || state->laneFlagOffsets.size() != 3) throw fault(row, "main LFE carrier is missing");
    if (state->lanes[2]) return;
    const auto at = state->laneFlagOffsets[2];
    // The range is tested before the byte is read. The byte must be 0, since insertDefaultLFELane
    // erases it without looking at it.
    if (at < 0 || at >= static_cast<std::int64_t>(container.size()) || container[static_cast<std::size_t>(at)] != std::byte{0})
        throw fault(row, "main LFE presence field is invalid");
    insertDefaultLFELane(container, at, offsetsOf(state->path));
}

std::span<const std::byte> defaultLFELane() {
    return defaultLFESlot();
}

void insertDefaultLFELane(std::vector<std::byte>& container, std::int64_t at, std::span<const std::int64_t> enclosing) {
    const auto slot = defaultLFELane();
    // One presence byte goes and 40 bytes come in, hence the growth by the slot size less one.
    // Everything behind `at` moves by 39, so layouts parsed earlier no longer hold.
    container.erase(container.begin() + at);
    container.insert(container.begin() + at, slot.begin(), slot.end());
    for (const auto a : enclosing) growBlock(container, a, static_cast<std::int64_t>(slot.size()) - 1, "mixer state size");
}

void writeCompactPanner(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, std::span<const std::byte> full) {
    const auto state = PTXTrackMixerLayout::mixerState(container);
    if (!state || state->panOwners.size() != 2) throw fault(row, "main panner container is missing");
    const bool stereo = row.format == "stereo";
    std::vector<OwnerReplacement> replacements;
    for (std::size_t o = 0; o < 2; ++o) {
        const Entry& owner = state->panOwners[o];
        if (owner.size > kCompactLimit) continue;
        // The first test keeps the scan inside the container. The scan covers the last seven bytes
        // of the block, from offset plus size to the end; an owner with anything but zeros there
        // is refused.
        if (owner.end > static_cast<std::int64_t>(container.size()) ||
            std::any_of(container.begin() + owner.offset + owner.size, container.begin() + owner.end,
                        [](std::byte b) { return b != std::byte{0}; }))
            throw fault(row, "compact main-panner tail is not canonical");
        const std::span<const std::byte> bytes(container.data() + owner.offset, static_cast<std::size_t>(owner.end - owner.offset));
        // A source that is not stereo rests both owners at the centre, also the second one.
        const Side side = !stereo ? Side::centre : o == 0 ? Side::left : Side::right;
        auto expanded = expandedOwner(full, bytes, side);
        if (!expanded) throw fault(row, "main pan owner " + std::to_string(o) + " does not decode");
        // The container is still untouched here, so a second owner that does not decode leaves the
        // first one unreplaced as well.
        replacements.push_back({owner, std::move(*expanded)});
    }
    replaceOwners(container, std::move(replacements), offsetsOf(state->path), "mixer state size");
}

void expandSendPanner(std::vector<std::byte>& carrier, const PTXLayoutPlan::TrackRow& row, std::int64_t slot,
                      const std::optional<std::vector<std::byte>>& full) {
    const auto layout = PTXSendTemplates::parse(carrier);
    if (!layout || layout->panOwners.size() != 2) throw fault(row, "send slot " + std::to_string(slot) + " panner is missing");
    const auto compact = [](const Entry& owner) { return owner.size <= kCompactLimit; };
    // Tested before `full`, so a carrier with two full owners passes even when the pack has no
    // default panner.
    if (std::none_of(layout->panOwners.begin(), layout->panOwners.end(), compact)) return;
    if (!full) throw fault(row, "full send-panner template is unavailable");
    const bool stereo = row.format == "stereo";
    std::vector<OwnerReplacement> replacements;
    for (std::size_t o = 0; o < 2; ++o) {
        const Entry& owner = layout->panOwners[o];
        if (!compact(owner)) continue;
        const std::span<const std::byte> bytes(carrier.data() + owner.offset, static_cast<std::size_t>(owner.end - owner.offset));
        const Side side = !stereo ? Side::centre : o == 0 ? Side::left : Side::right;
        auto expanded = expandedOwner(*full, bytes, side);
        if (!expanded) throw fault(row, "send slot " + std::to_string(slot) + " pan owner " + std::to_string(o) + " does not decode");
        replacements.push_back({owner, std::move(*expanded)});
    }
    // The owners sit in the carrier's own block, the only size that grows.
    const std::int64_t root[] = {0};
    replaceOwners(carrier, std::move(replacements), root, "send carrier size");
}

std::optional<std::string> sendPannerNeed(const PTXSessionSpec& spec, const TemplatePack& pack) {
    for (const auto& track : spec.tracks)
        for (const auto& entry : track.sends) {
            // Named apart from the map entry: clang 14 cannot capture a structured binding.
            const PTXSendSpec& send = entry.second;
            if (!send.surroundPan || !PTXSurroundPanSpecs::needsFullPanner(*send.surroundPan)) continue;
            // A bus name the session does not have gives no format code, and the send is passed
            // over.
            const auto bus = std::find_if(spec.buses.begin(), spec.buses.end(), [&](const auto& b) { return b.name == send.bus; });
            const auto code = bus == spec.buses.end() ? std::nullopt : PTXChannelFormatCodes::formatCode(bus->format);
            // An unknown channel count is taken as 0, so it is treated like mono or stereo: no
            // surround bus, no need.
            if (!code || PTXChannelFormatCodes::codeChannelCount(*code).value_or(0) <= 2) continue;
            // Without a carrier the send is not written (and named); a carrier of full owners needs no panner.
            const auto source = PTXSendTemplates::sourceChannels(track.format);
            const auto baked = PTXSendTemplates::baked(pack, *code, source);
            const auto layout = baked ? PTXSendTemplates::parse(baked->carrier, baked->fieldMap) : std::nullopt;
            // The same size limit as in expandSendPanner, so the need reported here matches the
            // case in which that function requires the template.
            if (layout && std::any_of(layout->panOwners.begin(), layout->panOwners.end(),
                                      [](const Entry& owner) { return owner.size <= kCompactLimit; }))
                return "the send of track '" + track.name + "' to '" + send.bus +
                       "' moves surround panner parameters that its carrier '" + PTXSendTemplates::templateId(*code, source) +
                       "' holds only in a full panner";
        }
    return std::nullopt;
}

void writeMainPanner(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const Lanes& lanes) {
    if (lanes.empty()) return;
    const auto state = PTXTrackMixerLayout::mixerState(container);
    if (!state || state->panOwners.size() != 2) throw fault(row, "main surround carrier is missing");
    // An owner that does not decode is no error yet; it fails below only if a lane is to be
    // written into it.
    const std::optional<std::vector<Entry>> owners[2] = {PTXTrackMixerLayout::surroundPanLanes(container, state->panOwners[0]),
                                                         PTXTrackMixerLayout::surroundPanLanes(container, state->panOwners[1])};
    const auto path = offsetsOf(state->path);
    std::vector<PTXAutomationWriter::AutomationTarget> targets;
    for (const auto& [name, points] : lanes) {
        // An empty lane leaves what the owner already holds, such as the default or the kept pan.
        if (points.empty()) continue;
        std::optional<Entry> lane;
        // The blocks whose sizes depend on this lane. The LFE lane lies directly in the mixer
        // state; a panner lane also gets its pan owner added below.
        std::vector<std::int64_t> ancestors = path;
        if (name == "lfe") {
            if (state->lanes.size() != 3 || !state->lanes[2]) throw fault(row, "main LFE lane is missing");
            lane = state->lanes[2];
        } else {
            const auto index = laneIndex(name);
            if (!index) continue;
            const std::size_t o = rightTwin(name) ? 1 : 0;
            if (!owners[o] || *index >= owners[o]->size()) throw fault(row, "main surround " + name + " lane is missing");
            lane = (*owners[o])[*index];
            ancestors.push_back(state->panOwners[o].offset);
        }
        if (lane->end > static_cast<std::int64_t>(container.size())) throw fault(row, "main surround " + name + " lane is truncated");
        const std::span<const std::byte> old(container.data() + lane->offset, static_cast<std::size_t>(lane->end - lane->offset));
        // Targets are only collected here, with offsets from the one parse above. Nothing is
        // written until all lanes are found, so a missing lane throws with the container as it was
        // on entry.
        targets.push_back({.offset = lane->offset,
                           .declaredSize = lane->size,
                           .length = lane->end - lane->offset,
                           .bytes = PTXAutomationWriter::encodeLane(old, PTXAutomationWriter::buildLanePoints(points, false), false),
                           .ancestorOffsets = std::move(ancestors)});
    }
    PTXAutomationWriter::applyLaneTargets(container, std::move(targets));
}

std::optional<std::string> writeSurroundPanner(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                               const PTXLayoutPlan& plan, const std::optional<std::vector<std::byte>>& full) {
    if (!row.hasSurroundPan) return std::nullopt;
    const std::string lead = "Track '" + row.name + "': its surround panner is not written: ";
    // A row without an output takes the same path as one whose output is not in the catalog; the
    // note then tells them apart.
    const auto bus = row.output ? plan.routingCatalog.find(*row.output) : plan.routingCatalog.end();
    if (bus == plan.routingCatalog.end())
        return lead + (row.output ? "its output '" + *row.output + "' is no bus of the session." : "it has no output.");
    if (PTXChannelFormatCodes::codeChannelCount(bus->second.rowKind).value_or(0) <= 2)
        return lead + "its output '" + *row.output + "' is not a surround bus.";
    if (!full) return lead + "the template pack holds no default surround panner ('" + std::string(kDefaultPannerID) + "').";
    const Lanes lanes = pannerLanes(row);
    // writeMainPanner needs the LFE slot filled and the owners full, so both come first. The
    // conditions that end in a note are all checked above, before the first change.
    writeLFE(container, row, lanes);
    writeCompactPanner(container, row, *full);
    writeMainPanner(container, row, lanes);
    return std::nullopt;
}

}  // namespace PTXSurroundPanWriter
