/*
 * Decodes the mixer side of one track row: identity, inserts, mixer and send states, object IDs,
 * input and routing, plus the active, solo, solo-safe and folder bytes. The span must begin at the
 * row's own header, so offsets count from the row's start. rowHeader turns it into an Entry, and
 * readMixerOwner walks the chain in file order, each block's end leading to the next; many
 * decoders build on that result. Nothing is kept between calls, so each call parses again. The
 * internal readers signal a mismatch through require, which the public functions turn into an
 * empty result with attempt.
 */
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"

#include <algorithm>

namespace bytes = detail::PTXBytes;
using detail::PTXLocate::attempt;
using detail::PTXLocate::blockAt;
using detail::PTXLocate::require;

namespace PTXTrackMixerLayout {
namespace {

constexpr std::uint16_t kIdentity = PTXContentType::midiTrackIdentity;  // 0x102D
constexpr std::int64_t kInsertAreaLength = 209;
// Lower limit for the size of the lane blocks that readPanLanes and readMixerState accept.
constexpr std::int64_t kMinimumLaneSize = 28;

bool reaches(std::int64_t bound, std::int64_t offset) { return bound >= offset; }

// Turns a missing header into a failed requirement, so readers that run inside attempt can use the
// Entry directly.
Entry requireRow(Bytes row) {
    const auto header = rowHeader(row);
    require(header.has_value(), 0, "not a track row");
    return *header;
}

// An insert area that holds plug-ins is longer than the empty 209 bytes: as
// Pro Tools 2019 and 2022 write it, a 16-bit slot count of 11, then one block
// per slot (0x2625 empty, 0x2616 a plug-in), filling the area exactly.
bool holdsInsertSlots(Bytes row, const Entry& area) {
    constexpr std::uint16_t kEmptySlot = 0x2625;
    constexpr std::uint16_t kPluginSlot = 0x2616;
    constexpr int kSlots = 11;
    // Answers false and does not fail, because readMixerOwner uses this test as the second of two
    // accepted forms.
    if (!reaches(area.end, area.payloadStart + 2) || bytes::u16(row, area.payloadStart, "insert slot count") != kSlots)
        return false;
    std::int64_t u = area.payloadStart + 2;
    for (int slot = 0; slot < kSlots; ++slot) {
        const auto block = Entry::parse(row, u, area.end);
        if (!block || block->blockType != 1 || (block->contentType != kEmptySlot && block->contentType != kPluginSlot))
            return false;
        u = block->end;
    }
    // Eleven valid slots are not enough: bytes left over behind the last one also rule the area
    // out.
    return u == area.end;
}

// The chain's range: inside the mixer owner of an Audio or Aux row, or the row
// payload of an Instrument row.
struct Chain {
    Entry row;
    // Empty for an Instrument row, whose chain lies directly in the row payload.
    std::optional<Entry> owner;
    // First payload byte of the enclosing block; end below is one past its last byte and limits
    // the lookups made in the chain.
    std::int64_t start = 0;
    std::int64_t end = 0;
};

Chain chainOf(Bytes row) {
    Chain chain{.row = requireRow(row)};
    const auto type = chain.row.contentType;
    if (type == PTXContentType::audioTrackRow || type == PTXContentType::auxTrackRow) {
        chain.owner = blockAt(row, chain.row.payloadStart, chain.row.end, PTXContentType::mixerOwner);
        chain.start = chain.owner->payloadStart;
        chain.end = chain.owner->end;
    } else {
        // MIDI, folder and other rows stop here, so the functions built on chainOf and
        // readMixerOwner give nothing for them.
        require(type == PTXContentType::instrumentTrackRow, 0, "not an Audio, Aux or Instrument row");
        chain.start = chain.row.payloadStart;
        chain.end = chain.row.end;
    }
    return chain;
}

// Reads the identity, insert area, main mixer state and send states in that order. The order
// cannot change, since no offset is stored and each start follows from the previous end.
MixerOwner readMixerOwner(Bytes row) {
    const auto chain = chainOf(row);
    MixerOwner owner{.row = chain.row, .mixerOwnerBlock = chain.owner};
    owner.identity = blockAt(row, chain.start, chain.end, kIdentity);
    require(reaches(chain.end, owner.identity.end + 4), owner.identity.end, "no room after the identity");
    // Four bytes lie between identity and insert area; activeState reads the last of them.
    owner.insertArea = blockAt(row, owner.identity.end + 4, chain.end, PTXContentType::insertArea, 1);
    // The fixed length is tested first, so the slot walk runs only for an area of another length.
    require(owner.insertArea.end - owner.insertArea.offset == kInsertAreaLength || holdsInsertSlots(row, owner.insertArea),
            owner.insertArea.offset, "insert area is neither 209 bytes nor eleven slots");
    owner.mixerState = blockAt(row, owner.insertArea.end, chain.end, PTXContentType::mixerState);
    // The send states are counted: a 16-bit count n, then n times a 16-bit
    // slot ordinal (0 to 9, ascending) and a 0x260D state. A full set reads as
    // ten states with the ordinals 0 to 9; saved sessions keep only the states
    // of the sends in use (most often none).
    std::int64_t u = owner.mixerState.end;
    require(reaches(chain.end, u + 2), u, "no send state count");
    // Kept even when the count is 0, so a caller can find the count without any send state
    // present.
    owner.sendCountOffset = u;
    const auto count = bytes::u16(row, u, "send state count");
    require(count <= 10, u, "more than ten send states");
    u += 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        require(reaches(chain.end, u + 2), u, "send slot index");
        const int ordinal = bytes::u16(row, u, "send slot index");
        // Strictly ascending ordinals rule out duplicates. Two states with the ordinals 1 and 4
        // are accepted and stored at indexes 0 and 1, so an index into sendStates equals the slot
        // ordinal only when no lower slot is missing.
        require(ordinal <= 9 && (owner.sendOrdinals.empty() || ordinal > owner.sendOrdinals.back()), u, "send slot index");
        owner.sendOrdinals.push_back(ordinal);
        owner.sendStates.push_back(blockAt(row, u + 2, chain.end, PTXContentType::mixerState));
        u = owner.sendStates.back().end;
    }
    return owner;
}

// Where the object-ID run starts: after the last send state, or after the
// 16-bit zero that stands for no send states.
std::int64_t afterSendStates(const MixerOwner& owner) {
    // With a main state that ends at 800 and no sends, the zero count fills 800 and 801 and the
    // run starts at 802.
    return owner.sendStates.empty() ? owner.mixerState.end + 2 : owner.sendStates.back().end;
}

// Lists the enclosing blocks from the outside in: the row, then the mixer owner if the row has
// one. Callers append the mixer state to complete the path.
std::vector<Entry> ownerPath(const MixerOwner& owner) {
    std::vector<Entry> path{owner.row};
    if (owner.mixerOwnerBlock) path.push_back(*owner.mixerOwnerBlock);
    return path;
}

MainRoutes readMainRoutes(Bytes row, const MixerOwner& owner) {
    const auto& state = owner.mixerState;
    // Taken at a fixed distance from the payload start, whereas readMixerState finds its count
    // behind the header block. The two meet when that header block is 288 bytes long.
    const std::int64_t countOffset = state.payloadStart + 288;
    require(reaches(state.end, countOffset + 2) && bytes::spans(row, countOffset, 2), countOffset, "no route count");
    const auto count = bytes::u16(row, countOffset, "route count");
    require(count <= 64, countOffset, "more than 64 routes");
    // The offset is filled in before the loop, so a row with no routes still reports where its
    // count is; routingInjection depends on such rows being accepted.
    MainRoutes routes{.countOffset = countOffset};
    std::int64_t u = countOffset + 2;
    auto path = ownerPath(owner);
    path.push_back(state);
    for (std::uint16_t i = 0; i < count; ++i) {
        const auto route = blockAt(row, u, state.end, PTXContentType::routeField);
        require(route.size >= 21, route.offset, "route too small");
        // Two 0xFF bytes at the start of the payload mean a route that leads nowhere, and one such
        // route makes the whole list fail.
        require(!(bytes::u8(row, route.payloadStart, "route") == 0xFF && bytes::u8(row, route.payloadStart + 1, "route") == 0xFF),
                route.offset, "route without destination");
        routes.routes.push_back({route, path});
        u = route.end;
    }
    return routes;
}

std::int64_t objectIDsStart(Bytes row, const MixerOwner& owner, std::int64_t bound) {
    const auto x = afterSendStates(owner);
    // The run is two bytes of 1, a 16-bit count that must be 10, and ten u32 IDs. With x = 900 the
    // IDs fill 904 to 943.
    require(reaches(bound, x + 4) && bytes::u8(row, x, "id marker") == 1 && bytes::u8(row, x + 1, "id marker") == 1 &&
                bytes::u16(row, x + 2, "id count") == 10,
            x, "no object ID run");
    return x;
}

// Reads the main routes and the routing block that ends the mixer owner, and requires the two to
// agree. With no route the block must equal one of two fixed forms; with one route it must hold an
// exact copy of that route. An Instrument row fails because it has no mixer owner.
RoutingState readRoutingState(Bytes row) {
    const auto owner = readMixerOwner(row);
    require(owner.mixerOwnerBlock.has_value(), 0, "no mixer owner");
    const auto routes = readMainRoutes(row, owner);
    const auto ids = decodeObjectIDs(row);
    const auto x = afterSendStates(owner);
    const auto E = owner.mixerOwnerBlock->end;
    // decodeObjectIDs parses the row again. Comparing its container and first ID offset with this
    // parse makes sure the fixed distance below is measured from the right run.
    require(ids && ids->container == *owner.mixerOwnerBlock && ids->idRange.first == x + 4, x, "object IDs");
    const auto routing = blockAt(row, x + 277, E, 0x4856, 4);
    // The block must close the owner, so nothing may follow it inside the mixer owner.
    require(routing.end == E, routing.offset, "routing block does not end the owner");
    const auto c = routes.routes.size();
    if (c == 0) {
        static constexpr std::uint8_t kShort[23] = {0x5A, 4, 0, 0x10, 0, 0, 0, 0x56, 0x48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
        static constexpr std::uint8_t kLong[] = {0x5A, 0x04, 0x00, 0x38, 0x00, 0x00, 0x00, 0x56, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01};
        const auto length = E - routing.offset;
        // The length is tested before the contents, so each table is compared only with a block of
        // its own length.
        require((length == 23 && bytes::matches(row, routing.offset, kShort)) ||
                    (length == 63 && bytes::matches(row, routing.offset, kLong)),
                routing.offset, "routing block of no route differs");
        return {routes, routing};
    }
    const auto P = routing.payloadStart;
    require(reaches(E, P + 24), P, "routing block too short");
    static constexpr std::uint8_t kHead[20] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    require(bytes::matches(row, P, kHead) && bytes::u32(row, P + 20, "routing route count") == c, P, "routing head");
    std::int64_t u = P + 24;
    // The first entry carries 0xFFFFFFFF and later ones count from 0: i = 0 gives 0xFFFFFFFF, i =
    // 1 gives 0, i = 2 gives 1.
    const auto ordinal = [](std::size_t i) { return i == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(i - 1); };
    for (std::size_t i = 0; i < c; ++i) {
        require(bytes::u32(row, u, "route ordinal") == ordinal(i) && bytes::u32(row, u + 4, "route marker") == 1, u,
                "routing entry");
        const auto copy = blockAt(row, u + 8, E, PTXContentType::routeField);
        const auto& original = routes.routes[i].block;
        // Equal lengths are required before the comparison below, because std::equal is given only
        // the start of the second range and would read past a shorter one.
        require(copy.size >= 21 && copy.end - copy.offset == original.end - original.offset, copy.offset, "route copy");
        const auto a = bytes::take(row, copy.offset, copy.end - copy.offset, "route copy");
        const auto b = bytes::take(row, original.offset, original.end - original.offset, "route");
        // The copy has to match byte for byte. A change to a route in the mixer state must
        // therefore be repeated here, or the row no longer decodes.
        require(std::equal(a.begin(), a.end(), b.begin()), copy.offset, "route copy differs");
        require(bytes::u16(row, copy.end, "route tail") == 2 && bytes::u16(row, copy.end + 2, "route tail") == 2, copy.end,
                "route tail");
        u = copy.end + 4;
    }
    static constexpr std::uint8_t kMiddle[13] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Two or more routes fail here, even when their copies matched in the loop above.
    require(c == 1 && bytes::matches(row, u, kMiddle), u, "only one route is recognised");
    u += 13;
    // A second pass over the same routes: the same ordinal and marker come again, followed by a
    // 0x485E block in place of the route copy.
    for (std::size_t i = 0; i < c; ++i) {
        require(bytes::u32(row, u, "route ordinal") == ordinal(i) && bytes::u32(row, u + 4, "route marker") == 1, u,
                "routing entry");
        const auto tail = blockAt(row, u + 8, E, 0x485E);
        require(tail.size == 12 || tail.size == 9, tail.offset, "routing entry size");
        u = tail.end;
    }
    // Exactly one byte with the value 1 must remain between the last entry and the end of the
    // owner.
    require(u + 1 == E && bytes::u8(row, u, "routing close") == 1, u, "routing block close");
    return {routes, routing};
}

// Checks the fourteen slots of a pan owner and returns the present lanes.
std::pair<std::vector<Entry>, int> readPanLanes(Bytes row, const Entry& owner) {
    require(owner.contentType == PTXContentType::panOwner, owner.offset, "not a pan owner");
    std::vector<Entry> lanes;
    std::int64_t p = owner.payloadStart;
    // An absent slot takes one zero byte; a present one takes a byte of 1 and the lane block. An
    // owner without lanes is therefore 14 zero bytes of payload and gives an empty list.
    for (int slot = 0; slot < 14; ++slot) {
        require(p < owner.end, p, "pan slot outside the owner");
        const int presence = bytes::u8(row, p, "pan slot");
        if (presence == 0) {
            ++p;
            continue;
        }
        require(presence == 1, p, "pan slot presence byte");
        const auto lane = blockAt(row, p + 1, owner.end, PTXContentType::automationLane);
        require(lane.size >= kMinimumLaneSize, lane.offset, "lane too small");
        // Absent slots leave no gap in the list, so a lane's index equals its slot number only
        // when all earlier slots are present.
        lanes.push_back(lane);
        p = lane.end;
    }
    require(p == owner.end, p, "pan slots do not fill the owner");
    // Taken before the return, since the list is moved out there.
    const int count = static_cast<int>(lanes.size());
    return {std::move(lanes), count};
}

// Walks one mixer state from header to trailer in file order and succeeds only if the last byte is
// accounted for. The path is not checked; it is stored in the result as given.
MixerState readMixerState(Bytes row, const Entry& state, std::vector<Entry> path) {
    require(state.contentType == PTXContentType::mixerState, state.offset, "not a mixer state");
    MixerState result{.block = state, .path = std::move(path)};
    result.automationHeader = blockAt(row, state.payloadStart, state.end, PTXContentType::mixerStateBlock1029);
    const auto headerEnd = result.automationHeader.end;
    require(reaches(state.end, headerEnd + 2), headerEnd, "no route count");
    const auto count = bytes::u16(row, headerEnd, "route count");
    require(count <= 64, headerEnd, "more than 64 routes");
    std::int64_t p = headerEnd + 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        result.routeFields.push_back(blockAt(row, p, state.end, PTXContentType::routeField));
        p = result.routeFields.back().end;
    }
    for (int slot = 0; slot < 3; ++slot) {
        require(p < state.end, p, "lane slot outside the state");
        // Recorded for empty slots too, so laneFlagOffsets has one presence byte offset per slot.
        result.laneFlagOffsets.push_back(p);
        const int presence = bytes::u8(row, p, "lane slot");
        ++p;
        if (presence == 0) {
            // An empty entry keeps the place, so lanes and laneFlagOffsets share the same index.
            result.lanes.emplace_back();
            continue;
        }
        require(presence == 1, p - 1, "lane slot presence byte");
        const auto lane = blockAt(row, p, state.end, PTXContentType::automationLane);
        require(lane.size >= kMinimumLaneSize, lane.offset, "lane too small");
        result.lanes.push_back(lane);
        p = lane.end;
    }
    for (int k = 0; k < 2; ++k) {
        const auto owner = blockAt(row, p, state.end, PTXContentType::panOwner);
        // Called for its checks only; the lanes are dropped and the owner is stored.
        // decodePanLanes can read them from that entry later.
        readPanLanes(row, owner);
        result.panOwners.push_back(owner);
        p = owner.end;
    }
    // A last lane slot, then a tail: saved sessions of Pro Tools 2018 to 2021
    // close with 8 zero bytes (the slot mostly empty); the embedded templates
    // hold a lane there and close with a fixed 22-byte trailer.
    require(p < state.end, p, "no static lane slot");
    const int presence = bytes::u8(row, p, "static lane marker");
    require(presence <= 1, p, "static lane marker");
    ++p;
    if (presence == 1) {
        result.staticLane = blockAt(row, p, state.end, PTXContentType::automationLane);
        require(result.staticLane->size >= kMinimumLaneSize, result.staticLane->offset, "lane too small");
        p = result.staticLane->end;
    }
    // The distance left tells the two endings apart. With p = 700, an end of 708 needs eight zero
    // bytes, while an end of 722 needs 21 fixed bytes, a flag of 0 or 1 and a lane in the last
    // slot.
    if (state.end == p + 8) {
        require(bytes::allZero(row, p, 8), p, "mixer state trailer");
    } else {
        static constexpr std::uint8_t kTrailer[21] = {0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 2, 0, 7, 0, 0, 0, 0x5A, 0x48, 0, 0, 0, 0};
        require(presence == 1 && state.end == p + 22 && bytes::matches(row, p, kTrailer) &&
                    bytes::u8(row, p + 21, "mixer flag") <= 1,
                p, "mixer state trailer");
    }
    return result;
}

// The metadata chain of an Audio or Aux row as the solo-safe state reads it.
struct MetadataChain {
    Entry metadata;
    // Set for Audio rows only, since an Aux row has no input list to point at.
    std::optional<std::int64_t> inputCountOffset;
};

MetadataChain metadataChain(Bytes row, const Entry& rowHeader, const Entry& owner) {
    const auto D = owner.end;
    const auto R = rowHeader.end;
    if (rowHeader.contentType == PTXContentType::audioTrackRow) {
        require(reaches(R, D + 6), D, "no input count");
        const auto c = bytes::u16(row, D + 4, "input count");
        // The 8 covers the four bytes before the count, the count and the closing 0xFF pair. With
        // 28 bytes between D and R, (28 - 8) / 4 = 5 entries are the most that fit.
        require(c <= 64 && (R - D - 8) / 4 >= c, D + 4, "input count");
        const auto q = D + 6 + 4 * static_cast<std::int64_t>(c);
        require(reaches(R, q + 2) && bytes::u8(row, q, "input end") == 0xFF && bytes::u8(row, q + 1, "input end") == 0xFF, q,
                "input list end");
        // Pro Tools 2024 gives the metadata block type 10, Pro Tools 2018 to 2022 type 9.
        auto metadata = blockAt(row, q + 2, R, PTXContentType::trackMetadataField200B);
        require(metadata.blockType == 9 || metadata.blockType == 10, metadata.offset, "metadata block type");
        return {metadata, D + 4};
    }
    // On an Aux row the metadata block starts right at the owner's end.
    return {blockAt(row, D, R, PTXContentType::trackMetadataField200D, 1), std::nullopt};
}

}  // namespace

std::optional<Entry> rowHeader(Bytes row) {
    const auto length = static_cast<std::int64_t>(row.size());
    // Nine bytes are the whole header: marker, block type, size and content type. A shorter span
    // could not be read below.
    if (length < 9 || row[0] != std::byte{0x5A}) return std::nullopt;
    const auto size = static_cast<std::int64_t>(bytes::u32(row, 3, "row size"));
    // Both conventions of counting the size occur: from header byte 7 or from the start.
    if (size < 2 || (length != size + 7 && length != size)) return std::nullopt;
    // The size keeps the stored number under either convention, so end is taken from the span's
    // length and not worked out from the size.
    return Entry{0, bytes::u16(row, 1, "row block type"), size, bytes::u16(row, 7, "row content type"), 9, length};
}

std::optional<MixerOwner> mixerOwner(Bytes row) { return attempt([&] { return readMixerOwner(row); }); }

std::optional<MainRoutes> decodeMainRoutes(Bytes row) {
    return attempt([&] { return readMainRoutes(row, readMixerOwner(row)); });
}

std::optional<ObjectIDs> decodeObjectIDs(Bytes row) {
    return attempt([&] {
        const auto owner = readMixerOwner(row);
        // For Audio and Aux the mixer owner holds the IDs; for Instrument the row itself does.
        const Entry container = owner.mixerOwnerBlock.value_or(owner.row);
        const auto x = objectIDsStart(row, owner, container.end);
        require(reaches(container.end, x + 44), x, "object IDs do not fit");
        const auto first = bytes::u32(row, x + 4, "object ID");
        require(first != 0, x + 4, "object ID base is 0");
        // Some Instrument rows of Pro Tools 2019 keep an older first ID: the
        // other nine are consecutive from a base above it.
        const bool olderFirst = owner.row.contentType == PTXContentType::instrumentTrackRow &&
                                bytes::u32(row, x + 8, "object ID") > first;
        const auto base = olderFirst ? bytes::u32(row, x + 8, "object ID") - 1 : first;
        for (std::uint32_t k = 1; k < 10; ++k)
            require(bytes::u32(row, x + 4 + 4 * k, "object ID") == base + k, x + 4 + 4 * k, "object IDs not consecutive");
        // The range is half open: x + 4 is the first ID and x + 44 lies just behind the tenth.
        return ObjectIDs{{x + 4, x + 44}, container};
    });
}

namespace {

// Where an Instrument row's input field starts: right after its 0x2611 block,
// which follows the view state (the first 0x2010 block behind the object IDs),
// eight zero bytes and the 0x206F block, as every Instrument row Pro Tools 2019
// to 2023 saved holds them.
std::int64_t instrumentInputStart(Bytes row, const MixerOwner& owner) {
    const auto E = owner.row.end;
    const auto x = objectIDsStart(row, owner, E);
    std::optional<Entry> view;
    // Steps byte by byte from behind the IDs and stops at the first block of the wanted type. The
    // 9 leaves room for a block header, and a 0x5A that does not parse as such a block is passed
    // over.
    for (auto p = x + 44; !view && reaches(E, p + 9); ++p)
        if (bytes::u8(row, p, "block marker") == 0x5A)
            if (const auto entry = Entry::parse(row, p, E); entry && entry->contentType == PTXContentType::midiActiveField)
                view = entry;
    require(view.has_value(), x, "no view state");
    require(reaches(E, view->end + 8) && bytes::allZero(row, view->end, 8), view->end, "zero run after the view state");
    // Block types are left open for this block and the next; only their content types and the
    // unbroken order are required.
    const auto ordinal = blockAt(row, view->end + 8, E, PTXContentType::midiOrdinalField);
    return blockAt(row, ordinal.end, E, PTXContentType::midiOrdinalOwner).end;
}

}  // namespace

// Finds the name of the row's input and the range of its field. Both row kinds lead to N, the
// offset of the name length, and share the reading from there on. The result's range starts at F
// and stops before the five closing bytes.
std::optional<InputField> decodeInputField(Bytes row) {
    return attempt([&] {
        const auto owner = readMixerOwner(row);
        const bool instrument = owner.row.contentType == PTXContentType::instrumentTrackRow;
        require(owner.mixerOwnerBlock.has_value() || instrument, 0, "no mixer owner");
        const auto container = owner.mixerOwnerBlock.value_or(owner.row);
        const auto E = container.end;
        // Audio and Aux: the field follows the ten object IDs (x + 4 ... x + 43):
        // four zero bytes, 08, four zero bytes, the u32 name length and the name;
        // Instrument: one zero byte after the 0x2611 block, then the same length
        // and name. Then 00 00 00 00 2A 00 00 00, the source's 8-byte identity
        // and its kind (00 02 ... for a bus, 00 00 ... for a hardware input), or
        // 23 zero bytes for an input that names no identity; FF FF FF FF 00
        // closes it.
        std::int64_t F = 0;
        std::int64_t N = 0;
        if (instrument) {
            F = instrumentInputStart(row, owner);
            require(reaches(E, F + 5) && bytes::u8(row, F, "input field head") == 0, F, "input field head");
            N = F + 1;
        } else {
            const auto x = objectIDsStart(row, owner, E);
            F = x + 44;
            require(reaches(E, F + 13), x, "no input field");
            static constexpr std::uint8_t kHead[9] = {0, 0, 0, 0, 8, 0, 0, 0, 0};
            require(bytes::matches(row, F, kHead), F, "input field head");
            N = F + 9;
        }
        const auto L = bytes::u32(row, N, "input name length");
        require(L <= 4096 && E - (N + 4) >= L, N, "input name length");
        // For an Audio row with x = 1000, F is 1044 and N is 1053. A 4-byte name fills 1057 to
        // 1060, M is 1061, and the closing bytes must start at 1084.
        const auto M = N + 4 + static_cast<std::int64_t>(L);
        static constexpr std::uint8_t kClose[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0};
        // The 28 is made of the 23 tail bytes and the five that close the field.
        require(reaches(E, M + 28) && bytes::matches(row, M + 23, kClose), M, "input field close");
        auto name = bytes::utf8Text(bytes::take(row, N + 4, L, "input name"));
        require(name.has_value(), N + 4, "input name is not UTF-8");
        // An all-zero tail is accepted with any name, even one of length 0. Any other tail needs a
        // name that is not empty.
        if (!bytes::allZero(row, M, 23)) {
            static constexpr std::uint8_t kTail[8] = {0, 0, 0, 0, 0x2A, 0, 0, 0};
            const int kind = bytes::u8(row, M + 17, "input tail");
            // The 23 bytes are eight fixed ones, eight of identity that are not tested, a zero,
            // the kind and five zeros. Kinds other than 0, 1, 2 and 14 make the field fail.
            require(L > 0 && bytes::matches(row, M, kTail) && bytes::u8(row, M + 16, "input tail") == 0 &&
                        (kind == 0 || kind == 1 || kind == 2 || kind == 14) && bytes::allZero(row, M + 18, 5),
                    M, "input tail");
        }
        return InputField{{F, M + 23}, owner.row, container, std::move(*name), N};
    });
}

std::optional<RoutingState> decodeRoutingState(Bytes row) { return attempt([&] { return readRoutingState(row); }); }

// Gives the offsets needed to add a first main route to an Audio or Aux row, and gives nothing if
// the row already has one.
std::optional<RoutingInjection> routingInjection(Bytes row) {
    return attempt([&] {
        const auto state = readRoutingState(row);
        require(state.mainRoutes.routes.empty(), 0, "the container has main routes");
        const auto owner = readMixerOwner(row);
        const auto count = owner.mixerState.payloadStart + 288;
        // mixerOwnerBlock can be dereferenced because readRoutingState has already required it.
        // The list starts two bytes behind its 16-bit count.
        return RoutingInjection{owner.row, *owner.mixerOwnerBlock, owner.mixerState, state.routingBlock, count, count + 2};
    });
}

// Repackages routingInjection as offsets and stored sizes, so it works on an Audio or Aux row
// without main routes and gives nothing for a 0x263B row.
std::optional<FolderContainerState> folderContainerState(Bytes row) {
    const auto injection = routingInjection(row);
    if (!injection || injection->routeCountOffset != injection->mixerState.payloadStart + 288) return std::nullopt;
    const auto enclosing = [](const Entry& e) {
        return FolderContainerState::Enclosing{e.offset, static_cast<std::uint32_t>(e.size)};
    };
    return FolderContainerState{.row = enclosing(injection->row),
                                .mixerOwner = enclosing(injection->mixerOwnerBlock),
                                .routeListOwner = enclosing(injection->mixerState),
                                .routingSlot = {injection->routingBlock.offset, injection->routingBlock.end},
                                .routeCountOffset = injection->routeCountOffset,
                                .routeListEnd = injection->routeListOffset};
}

std::optional<std::vector<SendSlot>> decodeSendSlots(Bytes row) {
    return attempt([&] {
        const auto owner = readMixerOwner(row);
        // Ten strictly ascending ordinals no greater than 9 can only be 0 to 9, so state n belongs
        // to slot n + 1. A row that stores fewer states gives nothing.
        require(owner.sendStates.size() == 10, owner.mixerState.end, "no ten send states");
        std::vector<SendSlot> slots;
        for (int n = 0; n < 10; ++n) slots.push_back({n + 1, owner.sendStates[static_cast<std::size_t>(n)], ownerPath(owner)});
        return slots;
    });
}

// Reads no further than the identity, so a row whose inserts, sends or routes are not recognised
// can still give its solo byte.
std::optional<IdentityState> soloOwner(Bytes row) {
    return attempt([&] {
        // Audio and Aux rows keep the identity in their mixer owner, Instrument
        // rows at the start of their own payload; the block is the same.
        const auto chain = chainOf(row);
        const auto identity = blockAt(row, chain.start, chain.end, kIdentity);
        const auto solo = blockAt(row, identity.payloadStart, identity.end, PTXContentType::trackStateRecord);
        // Pro Tools 2019 ends the identity 6 bytes after the solo record
        // (00 01 00 00 00 01), later versions 7 (... 00); the solo byte comes first in both.
        const auto tail = identity.end - solo.end;
        // The solo byte lies directly behind the solo record, and its offset is the last value
        // returned.
        require((tail == 6 || tail == 7) && bytes::u8(row, solo.end, "static solo") <= 1, solo.end, "solo byte");
        return IdentityState{chain.owner.value_or(chain.row), identity, solo, solo.end};
    });
}

std::optional<ActiveState> activeState(Bytes row) {
    return attempt([&] {
        const auto owner = readMixerOwner(row);
        // The last of the four bytes between identity and insert area. With an identity that ends
        // at 200, the area starts at 204 and this byte is at 203.
        const auto at = owner.insertArea.offset - 1;
        require(owner.insertArea.offset > 0 && owner.insertArea.offset > owner.identity.end &&
                    bytes::u8(row, at, "active byte") <= 1,
                at, "active byte");
        // The routes are read in full first, so one unreadable route leaves the caller without the
        // track's active byte too.
        const auto routes = readMainRoutes(row, owner);
        ActiveState state{.activeByteOffset = at};
        if (!routes.routes.empty()) {
            const auto& first = routes.routes.front().block;
            require(first.payloadStart + 3 < first.end && bytes::u8(row, first.payloadStart + 3, "route active") <= 1,
                    first.offset, "route active byte");
            // Only the first route's byte is reported, and the field is assigned only if there is
            // a route.
            state.routeActiveByteOffset = first.payloadStart + 3;
        }
        return state;
    });
}

std::optional<MIDIActiveState> midiActiveState(Bytes row) {
    return attempt([&] {
        const auto header = requireRow(row);
        require(header.contentType == PTXContentType::midiTrackRow, 0, "not a MIDI row");
        const auto identity = blockAt(row, header.payloadStart, header.end, kIdentity);
        require(reaches(header.end, identity.end + 9), identity.end, "no entry count");
        const auto c = bytes::u32(row, identity.end + 4, "entry count");
        // The 9 is made of four bytes, the u32 count and the active byte behind the entries.
        require(c < 1'000'000 && (header.end - identity.end - 9) / 4 >= c, identity.end + 4, "entry count");
        // With an identity that ends at 500 and one entry, the count is at 504, the entry at 508
        // and the active byte at 512.
        const auto p = identity.end + 8 + 4 * static_cast<std::int64_t>(c);
        require(p < header.end && bytes::u8(row, p, "active byte") <= 1, p, "active byte");
        const auto ordinals = blockAt(row, p + 1, header.end, PTXContentType::midiOrdinalOwner);
        const auto active = blockAt(row, ordinals.end, header.end, PTXContentType::midiActiveField);
        require(reaches(header.end, active.end + 8) && bytes::allZero(row, active.end, 8), active.end, "zero run");
        const auto field = blockAt(row, active.end + 8, header.end, PTXContentType::midiOrdinalField);
        // The active state is stored twice and both bytes must be equal. An edit has to write the
        // two together, or this function no longer accepts the row.
        require(field.end < header.end && bytes::u8(row, field.end, "mirror byte") == bytes::u8(row, p, "active byte"),
                field.end, "mirror byte");
        return MIDIActiveState{p, field.end, identity.end + 4};
    });
}

std::optional<SoloSafeState> decodeSoloSafeState(Bytes row) {
    return attempt([&] {
        const auto chain = chainOf(row);
        require(chain.owner.has_value(), 0, "no mixer owner");
        const auto meta = metadataChain(row, chain.row, *chain.owner);
        // The body is limited by the metadata block here, whereas PTXTrackMetadataLayout::init
        // limits it by the row.
        const auto body = blockAt(row, meta.metadata.payloadStart, meta.metadata.end, PTXContentType::trackMetadataField200A, 10);
        const auto record = blockAt(row, body.payloadStart, body.end, PTXContentType::trackDisplayTimebase);
        const auto gap = body.end - record.end;
        const bool audio = chain.row.contentType == PTXContentType::audioTrackRow;
        // The distance from the record to the end of the body must be 94 bytes, or on an Aux row
        // also 100. It is tested before the byte behind the record is read as the solo-safe flag.
        require(gap == 94 || (!audio && gap == 100), record.end, "solo-safe gap");
        require(bytes::u8(row, record.end, "solo safe") <= 1, record.end, "solo-safe byte");
        return SoloSafeState{record.end, body, record, meta.inputCountOffset};
    });
}

std::optional<FolderState> decodeFolderState(Bytes row) {
    return attempt([&] {
        const auto header = requireRow(row);
        require(header.contentType == 0x263B, 0, "not a Folder row");
        const auto folder = blockAt(row, header.payloadStart, header.end, PTXContentType::trackStateRecord, 9);
        const auto after = header.end - folder.end;
        // Exactly 239 or 220 bytes must follow the folder block. The first must be 1, and the next
        // two are the flags whose offsets are returned.
        require((after == 239 || after == 220) && bytes::u8(row, folder.end, "folder marker") == 1 &&
                    bytes::u8(row, folder.end + 1, "folder flag") <= 1 && bytes::u8(row, folder.end + 2, "folder flag") <= 1,
                folder.end, "folder state");
        return FolderState{header, folder, folder.end + 1, folder.end + 2};
    });
}

std::optional<FolderDisplay> folderDisplay(Bytes row) {
    return attempt([&] {
        const auto state = decodeFolderState(row);
        require(state.has_value(), 0, "no folder state");
        // Counted from the row's end, so both folder row lengths work: the marker starts 130 bytes
        // behind the folder block when 239 follow it and 111 when 220 do.
        const auto at = state->row.end - 109;
        require(at >= state->folderBlock.end, at, "marker before the folder block");
        const auto marker = blockAt(row, at, state->row.end, PTXContentType::trackDisplayField2434, 1);
        // 109 - 18 = 91, so an 18-byte marker ends 91 bytes before the row does. That end offset
        // is the last value returned.
        require(marker.end - marker.offset == 18 && marker.end == state->row.end - 91, at, "folder display marker");
        return FolderDisplay{state->row, marker, marker.end};
    });
}

// For a state entry the caller already holds, such as one from decodeSendSlots. Entry and path
// must come from the same row bytes, since their offsets are used as they are.
std::optional<MixerState> decodeMixerState(Bytes row, const Entry& state, std::vector<Entry> path) {
    return attempt([&] { return readMixerState(row, state, path); });
}

std::optional<MixerState> mixerState(Bytes row) {
    return attempt([&] {
        const auto owner = readMixerOwner(row);
        auto path = ownerPath(owner);
        // The state is appended last, so the path runs from the row inward to the state itself.
        path.push_back(owner.mixerState);
        return readMixerState(row, owner.mixerState, std::move(path));
    });
}

std::optional<MixerState> sendMixerState(Bytes row, int slot) {
    // Slots count from 1 here while the states are indexed from 0, so slot 1 reads index 0 and
    // slot 10 reads index 9.
    if (slot < 1 || slot > 10) return std::nullopt;
    return attempt([&] {
        const auto owner = readMixerOwner(row);
        // With fewer than ten states an index would no longer name a slot, so such rows give
        // nothing even if the wanted slot is stored.
        require(owner.sendStates.size() == 10, owner.mixerState.end, "no ten send states");
        const auto& state = owner.sendStates[static_cast<std::size_t>(slot - 1)];
        auto path = ownerPath(owner);
        path.push_back(state);
        return readMixerState(row, state, std::move(path));
    });
}

std::optional<std::vector<Entry>> decodePanLanes(Bytes row, const Entry& panOwner) {
    return attempt([&] { return readPanLanes(row, panOwner).first; });
}

std::optional<std::vector<Entry>> surroundPanLanes(Bytes row, const Entry& panOwner) {
    auto lanes = decodePanLanes(row, panOwner);
    // Fourteen lanes mean that no slot was empty, so each lane's index is its slot number. An
    // owner with any slot absent gives nothing here, although decodePanLanes accepts it.
    if (!lanes || lanes->size() != 14) return std::nullopt;
    return lanes;
}

}  // namespace PTXTrackMixerLayout
