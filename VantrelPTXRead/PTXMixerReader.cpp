/*
 * Finds the parts of a track inside its registry row: identity, insert slots, mixer state, pan
 * lanes, sends, input name, active flag and timebase. Blocks are reached by walking, each starting
 * where the one before it ends or at a fixed distance, so one wrong size would shift what follows;
 * the require checks along the way reject such a row. Names come from the counted registry and are
 * joined to rows through an eight-byte identity. The functions build on each other: the identity
 * leads to the insert area, that to the mixer state, and the state's end to the send table and the
 * input name.
 */
#include "VantrelPTXRead/PTXMixerReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMIDITrackReader.h"
#include "VantrelPTXRead/detail/PTXMixerBlocks.h"

#include <array>

namespace PTXMixerReader {
namespace {

namespace bytes = detail::PTXBytes;
using namespace detail::PTXMixerBlocks;
using detail::PTXLocate::attempt;

// Bounds stored 32-bit lengths before they enter an offset; the entry count in
// readMIDITrackActiveState uses the same limit.
constexpr std::uint32_t kNameLengthLimit = 1'000'000;
constexpr int kInsertSlotCount = 11;
constexpr int kPanOwnerSlots = 14;
// Serves as the largest send count and also as the fixed number that the trailer after a send
// table must hold.
constexpr std::uint16_t kMaxSends = 10;

// 0x102D block that carries the identity, directly or as a mixer owner's first child.
std::optional<BlockHeader> identityHolder(const PTXReader& reader, const BlockHeader& block) {
    if (block.contentType == PTXContentType::mixerOwner)
        return within(reader, block.payloadStart, block.end, PTXContentType::midiTrackIdentity);
    if (block.contentType == PTXContentType::midiTrackIdentity) return block;
    return std::nullopt;
}

}  // namespace

// The table of names and the lookups in it both build their keys here, so the text form may change
// only for both at once.
std::string identityKey(std::span<const std::byte> identity) {
    std::string key;
    for (const auto& text : PTXMIDITrackReader::hexBytes(identity)) key += text;
    return key;
}

// Gives the offset of the eight identity bytes, not the bytes themselves. The result is empty as
// soon as one of the checks on the way fails.
std::optional<std::int64_t> trackIdentityOffset(const PTXReader& reader, std::int64_t blockOffset, std::int64_t bound) {
    return attempt([&]() -> std::int64_t {
        const auto block = within(reader, blockOffset, bound);
        require(block.has_value(), blockOffset, "no track block");
        BlockHeader identity = *block;
        // The block is either the state record itself or a holder whose payload begins with that
        // record.
        if (block->contentType != PTXContentType::trackStateRecord) {
            const auto holder = identityHolder(reader, *block);
            require(holder.has_value(), blockOffset, "no identity holder");
            identity = blockWithin(reader, holder->payloadStart, holder->end, PTXContentType::trackStateRecord, "no identity");
        }
        const auto p = identity.payloadStart;
        require(p + 4 <= identity.end, p, "no name length");
        const auto length = u32(reader, p, "track name length");
        // The name shifts everything behind it. With a name of 5 bytes the marker is at p + 16 and
        // the identity at p + 20 to p + 27, so the record must reach at least p + 28.
        require(length < kNameLengthLimit && p + 23 + length <= identity.end, p, "identity outside its block");
        // The marker just before the identity confirms that the name length led to the right
        // place.
        require(u32(reader, p + 11 + length, "identity marker") == 42, p + 11 + length, "identity marker is not 42");
        return p + 15 + length;
    });
}

// An empty result covers both a row without a readable identity and an identity that the name
// table does not know.
std::optional<std::string> trackNameAt(const PTXReader& reader, const std::map<std::string, std::string>& namesByIdentity,
                                       std::int64_t start, std::int64_t end) {
    const auto offset = trackIdentityOffset(reader, start, end);
    if (!offset || *offset + 8 > end) return std::nullopt;
    const auto found = namesByIdentity.find(identityKey(bytes::take(reader.sessionBytes(), *offset, 8, "track identity")));
    if (found == namesByIdentity.end()) return std::nullopt;
    return found->second;
}

// Gives the key that trackNameAt would look up, for callers that need the identity rather than the
// name.
std::optional<std::string> trackIdentityKey(const PTXReader& reader, const AutomationContainer& track) {
    const auto offset = trackIdentityOffset(reader, track.start, track.end);
    if (!offset || *offset + 8 > track.end) return std::nullopt;
    return identityKey(bytes::take(reader.sessionBytes(), *offset, 8, "track identity"));
}

// Keyed by identity, because a name need not be unique. If an identity occurs twice, the later
// state's name replaces the earlier one.
std::map<std::string, std::string> readTrackNamesByIdentity(const PTXReader& reader) {
    std::map<std::string, std::string> names;
    const auto states = PTXGenerationReader::readCountedRegistryStates(reader);
    if (!states) return names;
    for (const auto& state : *states) {
        if (!bytes::spans(reader.sessionBytes(), state.identityOffset, 8)) continue;
        names[identityKey(bytes::take(reader.sessionBytes(), state.identityOffset, 8, "track identity"))] = state.name;
    }
    return names;
}

std::optional<BlockHeader> singleTrackRegistry(const PTXReader& reader) {
    if (!reader.structureIndex()) return std::nullopt;
    const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, PTXContentType::trackRegistry);
    // The header stores the size in 32 bits; a larger entry is refused because the cast below
    // would cut it off.
    if (!entry || entry->size > 0xFFFF'FFFFll) return std::nullopt;
    return BlockHeader{entry->offset, entry->blockType, static_cast<std::uint32_t>(entry->size), entry->contentType,
                       entry->payloadStart, entry->end};
}

// The rows come from the block locator, not from the argument. The registry passed in is therefore
// compared by offset with the session's single one, and another block gives an empty list.
std::vector<AutomationContainer> readTrackKinds(const PTXReader& reader, const BlockHeader& registry) {
    std::vector<AutomationContainer> tracks;
    const auto single = singleTrackRegistry(reader);
    if (!single || single->offset != registry.offset) return tracks;
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    if (!rows) return tracks;
    for (const auto& row : *rows) {
        std::string kind;
        switch (row.contentType) {
            case PTXContentType::audioTrackRow: kind = "Audio"; break;
            case PTXContentType::auxTrackRow: kind = "Aux"; break;
            case PTXContentType::vcaTrackRow: kind = "VCA"; break;
            case PTXContentType::masterFaderTrackRow: kind = "MasterFader"; break;
            // This row type covers two kinds: with a further mixer owner inside its payload it is
            // an Audio track, without one the Master.
            case PTXContentType::mixerOwner:
                kind = within(reader, row.payloadStart, row.end, PTXContentType::mixerOwner) ? "Audio" : "Master";
                break;
            // This continue belongs to the loop over the rows, so MIDI, Instrument, video and
            // folder rows produce no entry.
            default: continue;
        }
        // The range starts at the row's payload, not at its header. Callers pass start straight to
        // within to get the first block inside the row.
        tracks.push_back({row.payloadStart, row.end, row.contentType, std::move(kind)});
    }
    return tracks;
}

// Kept apart from readTrackKinds, whose result has no Instrument rows; a caller that wants both
// joins the two lists.
std::vector<AutomationContainer> instrumentTrackRefs(const PTXReader& reader) {
    std::vector<AutomationContainer> tracks;
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    if (!rows) return tracks;
    for (const auto& row : *rows)
        if (row.contentType == PTXContentType::instrumentTrackRow)
            tracks.push_back({row.payloadStart, row.end, row.contentType, "Instrument"});
    return tracks;
}

std::optional<BlockHeader> insertAreaBlock(const PTXReader& reader, std::int64_t blockOffset, std::int64_t bound) {
    const auto block = within(reader, blockOffset, bound);
    if (!block) return std::nullopt;
    const auto holder = identityHolder(reader, *block);
    if (!holder) return std::nullopt;
    // In a mixer owner the identity holder is a child, so the area must lie within the owner.
    // Otherwise the holder is the block itself and the area follows it as a neighbour, up to the
    // caller's bound. In both cases four bytes separate holder and area.
    const auto areaBound = block->contentType == PTXContentType::mixerOwner ? block->end : bound;
    return within(reader, holder->end + 4, areaBound, PTXContentType::insertArea);
}

// Accepts the area only as a whole: a count of 11, then eleven known slot blocks laid end to end.
// One bad slot gives no list at all, so an index into the result is always the slot number.
std::optional<std::vector<BlockHeader>> readInsertSlots(const PTXReader& reader, std::int64_t blockOffset,
                                                        std::int64_t bound) {
    const auto area = insertAreaBlock(reader, blockOffset, bound);
    if (!area) return std::nullopt;
    return attempt([&]() {
        require(area->payloadStart + 2 <= area->end, area->offset, "no slot count");
        require(u16(reader, area->payloadStart, "insert slot count") == kInsertSlotCount, area->payloadStart,
                "slot count is not 11");
        std::vector<BlockHeader> slots;
        std::int64_t p = area->payloadStart + 2;
        for (int i = 0; i < kInsertSlotCount; ++i) {
            const auto slot = within(reader, p, area->end);
            require(slot.has_value(), p, "slot outside the area");
            const auto type = slot->contentType;
            if (type == PTXContentType::wrappedPluginInsert) {
                // A wrapped insert holds the plug-in block and one closing byte of value 2, so the
                // inner block ends one byte before the wrapper. The list receives the wrapper, not
                // the inner block.
                const auto inner = within(reader, slot->payloadStart, slot->end, PTXContentType::pluginInsert);
                require(inner && inner->end == slot->end - 1 && u8(reader, inner->end, "wrapper tail") == 2, p,
                        "wrapped insert");
            } else {
                require(type == PTXContentType::pluginInsert || type == PTXContentType::insertSlot, p, "unknown slot");
            }
            slots.push_back(*slot);
            p = slot->end;
        }
        // Bytes left over after the eleventh slot mean that the slots were misread.
        require(p == area->end, p, "slots do not fill the area");
        return slots;
    });
}

// The state starts exactly where the insert area ends, so the area has to be found first. Rows
// that are neither a mixer owner nor an Instrument have no state here.
std::optional<BlockHeader> mixerStateBlock(const PTXReader& reader, const AutomationContainer& track) {
    const auto block = within(reader, track.start, track.end);
    if (!block) return std::nullopt;
    if (block->contentType == PTXContentType::mixerOwner) {
        const auto area = insertAreaBlock(reader, track.start, track.end);
        // In a mixer owner the area must be of block type 1 and all its slots must parse before
        // its end is used. The Instrument branch below asks only that the area exists.
        if (!area || area->blockType != 1 || !readInsertSlots(reader, track.start, track.end)) return std::nullopt;
        return within(reader, area->end, block->end, PTXContentType::mixerState);
    }
    if (block->contentType == PTXContentType::midiTrackIdentity && track.kind == "Instrument") {
        const auto area = insertAreaBlock(reader, track.start, track.end);
        if (!area) return std::nullopt;
        return within(reader, area->end, track.end, PTXContentType::mixerState);
    }
    return std::nullopt;
}

namespace {

// One lane slot: a presence byte, then the lane when it is 1.
std::optional<BlockHeader> laneSlot(const PTXReader& reader, std::int64_t& p, const BlockHeader& parent) {
    // Moves p past the slot, so slots must be read in stored order. An empty slot advances it by
    // one byte, a filled one to the end of its lane.
    require(p < parent.end, p, "no lane slot byte");
    const auto present = u8(reader, p, "lane presence");
    // Any other value shows that p is not at a slot, and the whole parent block is rejected.
    require(present <= 1, p, "lane presence is not 0 or 1");
    ++p;
    if (present == 0) return std::nullopt;
    const auto lane = blockWithin(reader, p, parent.end, PTXContentType::automationLane, "no lane");
    p = lane.end;
    return lane;
}

// The block type selects the bytes that must remain after the last child: none for 1, eight zeros
// for 5, and for 6 a fixed run of 21 bytes plus one byte of 0 or 1. A state of another type is
// rejected even if its children parsed.
void requireRevisionTail(const PTXReader& reader, const BlockHeader& state, std::int64_t p) {
    static constexpr std::array<std::uint8_t, 21> kRevision6Tail{0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 2, 0,
                                                                 7, 0, 0, 0, 0x5A, 0x48, 0, 0, 0, 0};
    const auto rest = state.end - p;
    switch (state.blockType) {
        case 1: require(rest == 0, p, "revision 1 tail"); return;
        case 5: require(rest == 8 && bytes::allZero(reader.sessionBytes(), p, 8), p, "revision 5 tail"); return;
        case 6:
            require(rest == 22 && bytes::matches(reader.sessionBytes(), p, kRevision6Tail) && u8(reader, p + 21, "tail") <= 1,
                    p, "revision 6 tail");
            return;
        default: require(false, state.offset, "unknown revision");
    }
}

}  // namespace

// Reads the children in their stored order: head, up to two route fields, three lane slots, two
// pan owners, one more lane slot and the tail. It is all or nothing: a single failed check gives
// an empty result and a diagnostic with the state's offset and revision.
std::optional<MixerStateChildren> readMixerStateChildren(const PTXReader& reader, const BlockHeader& state) {
    const auto message = "Invalid PTX mixer state at byte " + std::to_string(state.offset) + ": revision " +
                         std::to_string(state.blockType) + ", child layout or declared boundary is unsupported.";
    return orDiagnostic(reader, "mixer state", state.offset, message, [&]() -> std::optional<MixerStateChildren> {
        require(state.contentType == PTXContentType::mixerState && state.end <= sessionEnd(reader), state.offset, "state");
        MixerStateChildren children;
        children.head = blockWithin(reader, state.payloadStart, state.end, PTXContentType::mixerStateHead, "no head");
        std::int64_t p = children.head.end;
        require(p + 2 <= state.end, p, "no route count");
        const auto routeCount = u16(reader, p, "route field count");
        require(routeCount <= 2, p, "more than two route fields");
        p += 2;
        for (int i = 0; i < routeCount; ++i) {
            children.routeFields.push_back(blockWithin(reader, p, state.end, PTXContentType::routeField, "route field"));
            p = children.routeFields.back().end;
        }
        // An empty slot is stored as an empty optional, so the list has three entries and the
        // index keeps its meaning: the automation readers take 0 for volume and 1 for mute.
        for (int i = 0; i < 3; ++i) children.lanes.push_back(laneSlot(reader, p, state));
        for (int i = 0; i < 2; ++i) {
            children.panOwners.push_back(blockWithin(reader, p, state.end, PTXContentType::panOwner, "pan owner"));
            p = children.panOwners.back().end;
        }
        // The call is still needed for moving p; without it the tail check would start at this
        // slot's presence byte.
        laneSlot(reader, p, state);  // checked, not kept
        requireRevisionTail(reader, state, p);
        return children;
    });
}

// An empty map and an empty optional differ: the map says that the owner is valid but has no
// lanes, the optional that its layout was rejected.
std::optional<PanLanes> readPanOwnerLanes(const PTXReader& reader, const BlockHeader& owner) {
    const auto message = "Invalid PTX pan owner at byte " + std::to_string(owner.offset) + ": revision " +
                         std::to_string(owner.blockType) + ", child layout or declared boundary is unsupported.";
    return orDiagnostic(reader, "pan owner", owner.offset, message, [&]() -> std::optional<PanLanes> {
        require(owner.contentType == PTXContentType::panOwner && owner.payloadStart < owner.end &&
                    owner.end <= sessionEnd(reader),
                owner.offset, "pan owner");
        PanLanes lanes;
        std::int64_t p = owner.payloadStart;
        // Type 1 has room for one lane only: either eight zero bytes, or a 1, the lane and seven
        // zero bytes. Its lane goes under key 0, where the pan reader looks for it in the other
        // types too.
        if (owner.blockType == 1) {
            const auto first = u8(reader, p, "pan owner head");
            if (first == 0) {
                require(owner.end - p == 8 && bytes::allZero(reader.sessionBytes(), p, 8), p, "empty revision 1 owner");
                return lanes;
            }
            require(first == 1, p, "revision 1 head");
            const auto lane = blockWithin(reader, p + 1, owner.end, PTXContentType::automationLane, "lane");
            require(owner.end - lane.end == 7 && bytes::allZero(reader.sessionBytes(), lane.end, 7), lane.end, "tail");
            lanes[0] = lane;
            return lanes;
        }
        // The key is the slot number, 0 to 13, and empty slots get no key. Each slot takes at
        // least its presence byte, so an owner without lanes has a payload of 14 bytes.
        for (int slot = 0; slot < kPanOwnerSlots; ++slot)
            if (const auto lane = laneSlot(reader, p, owner)) lanes[slot] = *lane;
        require(p == owner.end, p, "bytes after the fourteenth slot");
        return lanes;
    });
}

namespace {

// The end is kept beside the sends because the owner's trailer starts there, and the input name is
// located from it.
struct SendTableRead {
    std::vector<BlockHeader> sends;
    std::int64_t end = 0;  // where the table's last send ends (or after its count)
};

// Four bytes: a 1, then 0 or 1, then the 16-bit number 10. The bound is tested first, so a short
// block answers false without a read.
bool isOwnerTrailer(const PTXReader& reader, std::int64_t p, std::int64_t bound) {
    return p + 4 <= bound && u8(reader, p, "send trailer") == 1 && u8(reader, p + 1, "send trailer") <= 1 &&
           u16(reader, p + 2, "send trailer") == kMaxSends;
}

// Shared by readSendTable and readTrackInputName; the second needs the table's end even when there
// are no sends.
std::optional<SendTableRead> sendTable(const PTXReader& reader, const AutomationContainer& track) {
    const auto block = within(reader, track.start, track.end);
    if (!block) return std::nullopt;
    const auto state = mixerStateBlock(reader, track);
    if (!state) return std::nullopt;
    const bool isOwner = block->contentType == PTXContentType::mixerOwner;
    // Only mixer owners and Instrument rows carry a table behind their state.
    if (!isOwner && !(block->contentType == PTXContentType::midiTrackIdentity && track.kind == "Instrument"))
        return std::nullopt;
    // An owner's table must end inside the owner block, while an Instrument's table stands in the
    // row beside the state and may run to the row's end.
    const auto bound = isOwner ? block->end : track.end;
    const auto T = state->end;
    const auto message = "Invalid PTX send table at byte " + std::to_string(T) +
                         ": count, ordinal or following owner boundary is invalid.";
    return orDiagnostic(reader, "send table", T, message, [&]() -> std::optional<SendTableRead> {
        require(T + 2 <= bound, T, "no count");
        const auto count = u16(reader, T, "send count");
        require(count <= kMaxSends, T, "count");
        SendTableRead table;
        std::int64_t p = T + 2;
        std::optional<std::uint16_t> previous;
        for (int i = 0; i < count; ++i) {
            require(p + 2 <= bound, p, "no ordinal");
            const auto ordinal = u16(reader, p, "send ordinal");
            // Ordinals rise strictly from 0 to at most 9: 0, 3, 7 passes, while 3, 3 is refused. A
            // full table of ten can therefore only be 0 to 9.
            require(ordinal <= 9 && (!previous || ordinal > *previous), p, "ordinal");
            previous = ordinal;
            // The send itself is a mixer state block, placed directly after its two-byte ordinal.
            // Its end is where the next ordinal is expected.
            table.sends.push_back(blockWithin(reader, p + 2, bound, PTXContentType::mixerState, "send state"));
            p = table.sends.back().end;
        }
        // With a count of 0 this is T + 2, just behind the count.
        table.end = p;
        // Instrument rows keep the owner's trailer after their table, whatever
        // its count (every real session stores a count of 0 there); a table of
        // exactly ten sends may also stand without it.
        require(isOwnerTrailer(reader, p, bound) || (!isOwner && count == kMaxSends), p, "trailer");
        return table;
    });
}

}  // namespace

// An empty list means a valid table without sends; an empty optional means that no valid table was
// found.
std::optional<std::vector<BlockHeader>> readSendTable(const PTXReader& reader, const AutomationContainer& track) {
    auto table = sendTable(reader, track);
    if (!table) return std::nullopt;
    return std::move(table->sends);
}

std::optional<std::string> readTrackInputName(const PTXReader& reader, const AutomationContainer& track) {
    if (track.contentType == PTXContentType::instrumentTrackRow) {
        // An Instrument row keeps its input in its own payload (after its 0x2611 block).
        if (track.start < 9 || track.end > sessionEnd(reader) || track.end < track.start) return std::nullopt;
        const auto row = reader.sessionBytes().subspan(static_cast<std::size_t>(track.start - 9),
                                                       static_cast<std::size_t>(track.end - (track.start - 9)));
        const auto field = PTXTrackMixerLayout::decodeInputField(row);
        if (!field) return std::nullopt;
        return field->name;
    }
    // Tracks other than Instruments need a mixer owner at the start of the row; the name is then
    // searched for behind its send table.
    const auto block = within(reader, track.start, track.end, PTXContentType::mixerOwner);
    if (!block) return std::nullopt;
    const auto table = sendTable(reader, track);
    if (!table) return std::nullopt;
    static constexpr std::array<std::uint8_t, 9> kInputMarker{0, 0, 0, 0, 8, 0, 0, 0, 0};
    return attempt([&]() {
        const auto P = table->end;
        require(isOwnerTrailer(reader, P, block->end), P, "trailer");
        // All distances count from the end of the send table: the trailer at P, nine marker bytes
        // at P + 44, the length at P + 53 and the text at P + 57. A name of 6 bytes ends at P +
        // 63.
        require(P + 57 <= block->end && bytes::matches(reader.sessionBytes(), P + 44, kInputMarker), P + 44, "marker");
        const auto length = u32(reader, P + 53, "input name length");
        require(length <= 4096 && P + 57 + length <= block->end, P + 53, "input name length");
        const auto text = bytes::utf8Text(bytes::take(reader.sessionBytes(), P + 57, length, "input name"));
        require(text.has_value(), P + 57, "input name is not UTF-8");
        return *text;
    });
}

// The flag is stored twice in the row, with several blocks between the copies. Both are read and
// must agree; a disagreement or an unexpected layout gives no answer instead of a guess.
std::optional<bool> readMIDITrackActiveState(const PTXReader& reader, const BlockHeader& row) {
    const auto state = attempt([&]() {
        const auto identity = blockWithin(reader, row.payloadStart, row.end, PTXContentType::midiTrackIdentity, "identity");
        const auto E = identity.end;
        require(E + 9 <= row.end, E, "room");
        const auto count = u32(reader, E + 4, "entry count");
        require(count < kNameLengthLimit, E + 4, "count");
        // The flag stands behind a list of four-byte entries whose count is at E + 4. With three
        // entries it is at E + 8 + 12 = E + 20.
        const auto F = E + 8 + 4 * static_cast<std::int64_t>(count);
        require(F + 1 <= row.end && F + 1 <= sessionEnd(reader), F, "flag");
        const auto first = u8(reader, F, "active flag");
        require(first <= 1, F, "flag value");
        // From here on each block must start exactly where the previous part ends, with eight zero
        // bytes ahead of the last one. This chain leads to the second copy of the flag, the byte
        // right after the ordinal field.
        const auto owner = blockWithin(reader, F + 1, row.end, PTXContentType::midiOrdinalOwner, "0x2611");
        const auto field = blockWithin(reader, owner.end, row.end, PTXContentType::midiActiveField, "0x2010");
        const auto W = field.end;
        require(bytes::allZero(reader.sessionBytes(), W, 8) && W + 8 <= row.end, W, "zero run");
        const auto ordinal = blockWithin(reader, W + 8, row.end, PTXContentType::midiOrdinalField, "0x206F");
        require(ordinal.end < row.end, ordinal.end, "ordinal field end");
        return std::pair<int, int>{first, u8(reader, ordinal.end, "active mirror")};
    });
    if (!state || state->first != state->second) return std::nullopt;
    return state->first == 1;
}

// Tick-based tracks -----------------------------------------------------------

namespace {

// Takes the names from the first timeline owner only. A row counts when the byte two before its
// end is 2; a row with another value there or an unreadable name adds nothing.
void addTimelineRowNames(const PTXReader& reader, std::set<std::string>& names) {
    const auto owners = PTXBlockLocator::readTimelineOwners(reader);
    if (!owners || owners->empty()) return;
    const auto& owner = owners->front();
    for (const auto& row : reader.childBlocks(PTXContentType::timelineRow, std::pair{owner.payloadStart, owner.end})) {
        const auto name = attempt([&]() {
            const auto length = u32(reader, row.payloadStart, "row name length");
            require(length >= 1 && length <= 499, row.payloadStart, "name length");
            const auto text = bytes::utf8Text(bytes::take(reader.sessionBytes(), row.payloadStart + 4, length, "row name"));
            require(text.has_value() && row.end >= 2 && u8(reader, row.end - 2, "row timebase") == 2, row.offset, "flag");
            return *text;
        });
        if (name) names.insert(*name);
    }
}

}  // namespace

// Reads the timebase from the track's own registry row, where the place of the state byte depends
// on the row type. Rows whose layout cannot be worked out count as not flagged.
std::set<std::string> readFlaggedTrackNamesFromMetadata(const PTXReader& reader) {
    std::set<std::string> names;
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    if (!rows) return names;
    const auto namesByIdentity = readTrackNamesByIdentity(reader);
    const auto data = reader.sessionBytes();
    for (const auto& row : *rows) {
        const auto flagged = attempt([&]() {
            switch (row.contentType) {
                // For Audio and Aux rows the state byte alone decides.
                case PTXContentType::audioTrackRow:
                case PTXContentType::auxTrackRow: {
                    const auto layout = PTXTrackMetadataLayout::init(data, row.offset);
                    require(layout.has_value(), row.offset, "layout");
                    const auto field = PTXTrackMetadataLayout::stateFieldOffset(*layout, data);
                    require(field.has_value(), row.offset, "field");
                    return u8(reader, *field, "state") == 2;
                }
                case PTXContentType::midiTrackRow:
                case PTXContentType::instrumentTrackRow:
                case PTXContentType::videoTrackRow:
                case PTXContentType::folderTrackRow: {
                    const auto layout = PTXSecondaryTrackMetadataLayout::init(data, row.offset);
                    require(layout.has_value(), row.offset, "layout");
                    const auto field = PTXSecondaryTrackMetadataLayout::stateFieldOffset(*layout, data);
                    require(field.has_value(), row.offset, "field");
                    const auto state = u8(reader, *field, "state");
                    // For these rows the state must also suit the layout's family, and the byte
                    // three after it must be 1. Otherwise the row is skipped, even if its state is
                    // 2.
                    require(PTXSecondaryTrackMetadataLayout::stateAgrees(layout->family, state) && u8(reader, *field + 3, "presence") == 1, *field, "state");
                    return state == 2;
                }
                default: return false;
            }
        });
        if (!flagged || !*flagged) continue;
        if (auto name = trackNameAt(reader, namesByIdentity, row.payloadStart, row.end)) names.insert(std::move(*name));
    }
    return names;
}

// Steps over the child block, the comments and an optional further block to reach the state byte,
// where 2 means flagged.
bool isFlaggedTimebaseRecord(const PTXReader& reader, const BlockHeader& record) {
    const auto flagged = attempt([&]() {
        const auto O = record.offset;
        require(u8(reader, O + 9, "child marker") == 0x5A && O + 17 <= sessionEnd(reader), O + 9, "child");
        // End of the child block: its size is at O + 12 and its content starts at O + 16. The
        // fields below are measured from here.
        const auto C = O + 16 + static_cast<std::int64_t>(u32(reader, O + 12, "child size"));
        // The track's comments (u32 length + text) sit before the state: every
        // field after them moves by the text's length.
        const auto comments = static_cast<std::int64_t>(u32(reader, C + 8, "comments length"));
        // With 10 bytes of comments the presence byte is at C + 31, and with a presence of 0 the
        // state follows at C + 32.
        const auto presence = C + 21 + comments;
        require(presence + 1 < record.end, presence, "comments run past the record");
        std::int64_t state = presence + 1;
        // A value other than 0 announces a block between the presence byte and the state, so the
        // state moves to that block's end.
        if (u8(reader, presence, "presence") != 0) {
            const auto block = reader.blockHeader(state);
            require(block.has_value(), state, "block");
            state = block->end;
        }
        require(state < record.end, state, "state outside the record");
        return u8(reader, state, "state") == 2;
    });
    // A record that fails a check counts as not flagged, and it still keeps its place in the
    // caller's pairing.
    return flagged.value_or(false);
}

// The timebase records are not matched by name or identity: record i belongs to the i-th distinct
// name of the counted registry.
std::set<std::string> readFlaggedTrackNamesFromTimebaseRecords(const PTXReader& reader) {
    std::set<std::string> found;
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return found;
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& row : registry->rows) {
        const auto name = attempt([&]() {
            const auto length = u32(reader, row.payloadStart + 2, "registry name length");
            require(length >= 1 && length <= 499, row.payloadStart + 2, "length");
            const auto text = bytes::utf8Text(bytes::take(reader.sessionBytes(), row.payloadStart + 6, length, "name"));
            require(text.has_value() && !text->empty(), row.payloadStart + 6, "name");
            return *text;
        });
        // A repeated name is listed once, at its first place, so that the list can line up with
        // the records.
        if (name && seen.insert(*name).second) names.push_back(*name);
    }
    const auto records = reader.childBlocks(PTXContentType::trackDisplayTimebase);
    // With unequal counts the pairing by position would give tracks the wrong timebase, so none is
    // reported.
    if (records.empty() || records.size() != names.size()) return found;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (isFlaggedTimebaseRecord(reader, records[i])) found.insert(names[i]);
    return found;
}

// Joins two sources: the timeline rows, and either the track metadata for the modern layout or the
// timebase records for the others. A track flagged by one of them is enough, and the set removes
// names found twice.
std::set<std::string> readFlaggedTrackNames(const PTXReader& reader) {
    std::set<std::string> names;
    addTimelineRowNames(reader, names);
    const auto generation = PTXGenerationReader::detectGenerationLayout(reader);
    const auto more = generation == PTXReader::GenerationLayout::modern ? readFlaggedTrackNamesFromMetadata(reader)
                                                                                : readFlaggedTrackNamesFromTimebaseRecords(reader);
    names.insert(more.begin(), more.end());
    return names;
}

}  // namespace PTXMixerReader
