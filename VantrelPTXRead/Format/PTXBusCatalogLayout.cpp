/*
 * Reads a bus catalog strictly from front to back and then checks the links between its rows.
 * `readCatalog` calls `readRow` for each row, which reads the name, channels, identities and
 * members and leaves the rest to `readTail`. Every block must start where the one before it ended,
 * so the end of one read is the start of the next. The helpers report a broken rule by throwing;
 * the public functions catch this and return an empty result, or a `Departure` in the case of
 * `explain`. Parent links are checked only once all rows are read, since a parent may come after
 * its child.
 */
#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"

#include <algorithm>

namespace bytes = detail::PTXBytes;
using detail::PTXLocate::LayoutMismatch;
using detail::PTXLocate::mismatch;
using detail::PTXLocate::require;

namespace PTXBusCatalogLayout {
namespace {

using Bytes = std::span<const std::byte>;
// Bounds the rows of a catalog as well as the members of a row.
constexpr std::uint32_t kRowLimit = 65535;
// Bounds a row's channels and each tier's channels, and is checked before `channelList` reserves
// room for them.
constexpr std::uint32_t kChannelLimit = 64;

// The block must parse within `bound` and have the expected content type; otherwise `mismatch`
// throws, so callers can use the result without a test.
PTXStructureIndex::Entry blockAt(Bytes data, std::int64_t offset, std::int64_t bound, std::uint16_t contentType,
                                 const char* what) {
    const auto entry = PTXStructureIndex::Entry::parse(data, offset, bound);
    if (!entry || entry->contentType != contentType) mismatch(offset, std::string("no ") + what + " here");
    return *entry;
}

std::array<std::byte, 8> eightBytes(Bytes data, std::int64_t offset) {
    std::array<std::byte, 8> out{};
    const auto span = bytes::take(data, offset, 8, "identity");
    std::copy(span.begin(), span.end(), out.begin());
    return out;
}

bool allZero(const std::array<std::byte, 8>& value) {
    return std::all_of(value.begin(), value.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Relies on the caller having checked `count`, since it reserves that many entries before reading
// any.
std::vector<std::uint16_t> channelList(Bytes data, std::int64_t offset, std::uint32_t count) {
    std::vector<std::uint16_t> ids;
    ids.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) ids.push_back(bytes::u16(data, offset + 2 * i, "channel ID"));
    return ids;
}

// `C` is the end of the member block and `E` the end of the row. The lead byte selects the rules:
// 0x02, 0x00 and 0x04 demand a fixed tail byte for byte, while 0xFF leaves the tiers free. The
// first tier is then read the same way for all four.
void readTail(Bytes data, Row& row, std::int64_t C, std::int64_t E) {
    const auto F = row.formatCode;
    const auto N = row.channelIDs.size();
    const bool monoOrStereo = (F == 0 && N == 1) || (F == 1 && N == 2);
    // Rows of this type have no tiers, so both tier fields stay empty.
    if (row.header.blockType == 3) {
        require(isBasicTail(data, C, E), C, "a row of block type 3 has neither of its two tails");
        require(monoOrStereo, row.header.offset, "a row of block type 3 is neither one-channel mono nor two-channel stereo");
        return;
    }
    // Seven bytes are the lead, a zero, the tier code and the 4-byte tier count.
    require(E >= C + 7, C, "the row tail is shorter than 7 bytes");
    require(bytes::u8(data, C + 1, "tail byte") == 0, C + 1, "the second tail byte is not 0");
    const int lead = bytes::u8(data, C, "tail lead byte");
    const std::uint8_t f = F;
    if (lead == 0x02) {
        const bool type10 = row.header.blockType == 10 && row.members.empty();
        const bool type14 = row.header.blockType == 14 && monoOrStereo;
        require(type10 || type14, C, "a 0x02 tail on a row that may not carry it");
        // Both fixed tails state a first tier with code `f` and no channels, followed by the 12
        // marker bytes. The 19-byte one ends there, so no second tier is read. The 28-byte one
        // goes on with `f` and a zero count, which gives an empty second tier with code `f`.
        const std::uint8_t fixed10[19] = {2, 0, f, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
        const std::uint8_t fixed14[28] = {2, 0, f, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                          f, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF};
        const std::span<const std::uint8_t> fixed = type10 ? std::span<const std::uint8_t>(fixed10) : std::span<const std::uint8_t>(fixed14);
        require(E - C == static_cast<std::int64_t>(fixed.size()) && bytes::matches(data, C, fixed), C,
                "the fixed row tail differs");
    } else if (lead == 0x00 || lead == 0x04) {
        // These leads belong to a row that carries one channel of a stereo parent; `readCatalog`
        // later checks that it is the right one.
        require(row.header.blockType == 14 && F == 0 && N == 1 && row.parentIdentity && row.members.empty(), C,
                "a mono sub-path tail on a row that may not carry it");
        const std::uint8_t rest[27] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF};
        require(E - C == 28 && bytes::matches(data, C + 1, rest), C, "the mono sub-path tail differs");
    } else {
        require(lead == 0xFF, C, "the tail lead byte is not 0x02, 0xFF, 0x00 or 0x04");
    }
    // Tiers.
    Tier first{.code = bytes::u8(data, C + 2, "tier code")};
    const auto g = bytes::u32(data, C + 3, "tier count");
    // With `C` at 500 and two channels, the IDs fill 507 to 510 and `T` is 511.
    require(g <= kChannelLimit && C + 7 + 2 * static_cast<std::int64_t>(g) <= E, C + 3, "the first tier does not fit");
    first.channelIDs = channelList(data, C + 7, g);
    row.firstTier = first;
    const std::int64_t T = C + 7 + 2 * static_cast<std::int64_t>(g);
    static constexpr std::uint8_t kTierMarker[12] = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // 17 bytes are the 12 marker bytes, the tier code and the 4-byte count. Without the marker the
    // row just has no second tier; that is not a departure.
    if (E >= T + 17 && bytes::matches(data, T, kTierMarker)) {
        Tier second{.code = bytes::u8(data, T + 12, "tier code")};
        const auto h = bytes::u32(data, T + 13, "tier count");
        require(h <= kChannelLimit && T + 17 + 2 * static_cast<std::int64_t>(h) <= E, T + 13, "the second tier does not fit");
        second.channelIDs = channelList(data, T + 17, h);
        row.secondTier = second;
    }
}

// Fields after the name have no fixed place, so each offset is built from lengths already checked.
// A row is returned only if its fields, members and tail all hold; whether its parent exists is
// left to `readCatalog`.
Row readRow(Bytes data, const PTXStructureIndex::Entry& header) {
    const auto P = header.payloadStart;
    const auto E = header.end;
    require(E >= P + 6, header.offset, "the row is too short for its name");
    require(bytes::u8(data, P, "row version") == 2, P, "the row version is not 2");
    Row row{.header = header};
    row.formatCode = bytes::u8(data, P + 1, "format code");
    const auto L = bytes::u32(data, P + 2, "name length");
    // The 10 covers the six bytes before the name and the 4-byte channel count after it, so that
    // count is known to lie within the row.
    require(L >= 1 && L <= 4095 && E >= P + 10 + L, P + 2, "the name length is out of range");
    auto name = bytes::utf8Text(bytes::take(data, P + 6, L, "bus name"));
    require(name && !name->empty(), P + 6, "the bus name is not UTF-8");
    row.name = std::move(*name);
    const auto N = bytes::u32(data, P + 6 + L, "channel count");
    require(N <= kChannelLimit, P + 6 + L, "more than 64 channels");
    // `Q` is the first byte after the channel IDs. With `P` at 1000, a 5-byte name and two
    // channels, the count is at 1011, the IDs start at 1015 and `Q` is 1019, which puts the
    // identity at 1031 and the member block at 1055.
    const std::int64_t Q = P + 10 + L + 2 * static_cast<std::int64_t>(N);
    require(E >= Q + 36, header.offset, "the row is too short for its identities");
    row.channelIDs = channelList(data, P + 10 + L, N);
    // The slot 0xFFFF means no parent. The parent's tag and identity take up 12 bytes either way
    // and must then be zero, so the member block always starts at `Q + 36`.
    const bool hasParent = bytes::u16(data, Q, "parent slot") != 0xFFFF;
    const int link = bytes::u8(data, Q + 2, "link byte");
    // A link byte of 0 is accepted only on rows of block type 7.
    require(link == 1 || (link == 0 && header.blockType == 7), Q + 2, "the link byte is not 1");
    // The marker byte counts only on a row without a parent; on other rows it is ignored, and no
    // value of it is a departure.
    row.isRootMarked = !hasParent && bytes::u8(data, Q + 3, "root marker") == 1;
    require(bytes::allZero(data, Q + 4, 4), Q + 4, "reserved bytes are not zero");
    require(bytes::u32(data, Q + 8, "identity tag") == 42, Q + 8, "the identity tag is not 42");
    row.identity = eightBytes(data, Q + 12);
    require(!allZero(row.identity), Q + 12, "the identity is all zero");
    row.identityOffset = Q + 12;
    require(bytes::allZero(data, Q + 20, 4), Q + 20, "reserved bytes are not zero");
    if (hasParent) {
        require(bytes::u32(data, Q + 24, "parent tag") == 42, Q + 24, "the parent tag is not 42");
        row.parentIdentity = eightBytes(data, Q + 28);
        require(!allZero(*row.parentIdentity), Q + 28, "the parent identity is all zero");
    } else {
        require(bytes::allZero(data, Q + 24, 12), Q + 24, "a row without parent carries parent bytes");
    }
    row.memberBlock = blockAt(data, Q + 36, E, PTXContentType::busCatalogMemberBlock, "member block (0x2601)");
    const auto B = row.memberBlock.payloadStart;
    const auto C = row.memberBlock.end;
    require(C >= B + 4, B, "the member block is too short");
    const auto K = bytes::u32(data, B, "member count");
    require(K <= kRowLimit, B, "more than 65,535 members");
    std::int64_t u = B + 4;
    // Each member must start where the last one ended, and the check after the loop demands that
    // the final one ends with the block, so neither gaps nor spare bytes pass. With no members the
    // block holds just its count.
    for (std::uint32_t i = 0; i < K; ++i) {
        row.members.push_back(blockAt(data, u, C, 0x2600, "member (0x2600)"));
        u = row.members.back().end;
    }
    require(u == C, u, "the members do not fill the member block");
    readTail(data, row, C, E);
    return row;
}

// Demands exactly one match and never returns null. Two rows sharing an identity are noticed only
// when some row names it as its parent. The pointer goes into `rows`, so the vector must not
// change while it is in use.
const Row* rowWithIdentity(const std::vector<Row>& rows, const std::array<std::byte, 8>& identity, std::int64_t at) {
    const Row* found = nullptr;
    for (const auto& row : rows)
        if (row.identity == identity) {
            if (found) mismatch(at, "two rows carry the parent identity");
            found = &row;
        }
    if (!found) mismatch(at, "no row carries the parent identity");
    return found;
}

std::vector<Row> readCatalog(Bytes data, std::uint16_t contentType, std::int64_t P, std::int64_t E) {
    require(contentType == PTXContentType::busCatalog && E >= P + 4 && bytes::spans(data, P, 4), P,
            "not a bus catalog payload");
    const auto R = bytes::u32(data, P, "bus row count");
    require(R <= kRowLimit, P, "more than 65,535 rows");
    std::vector<Row> rows;
    std::int64_t u = P + 4;
    for (std::uint32_t i = 0; i < R; ++i) {
        rows.push_back(readRow(data, blockAt(data, u, E, PTXContentType::busCatalogRow, "bus row (0x2602)")));
        u = rows.back().header.end;
    }
    static constexpr std::uint8_t kClosing[7] = {0, 0, 0, 0, 0, 0xFE, 0xFF};
    // After the last row the catalog either ends or has exactly these seven closing bytes.
    require(u == E || (E - u == 7 && bytes::matches(data, u, kClosing)), u, "the catalog does not close as it should");

    // The tail starts where the member block ends; `readRow` has already made sure that this byte
    // lies within the row.
    const auto leadByte = [&](const Row& row) { return bytes::u8(data, row.memberBlock.end, "tail lead byte"); };
    for (const auto& row : rows) {
        // Rows of block type 3 and rows with a 0x02 tail may do without a parent, but one that is
        // named must exist, have no parent itself and hold all of the row's channels.
        if (!(row.header.blockType == 3 || leadByte(row) == 0x02) || !row.parentIdentity) continue;
        const Row* parent = rowWithIdentity(rows, *row.parentIdentity, row.identityOffset);
        // A row naming itself would also fail the next check; testing it first gives the more
        // exact reason.
        require(parent->header.offset != row.header.offset, row.header.offset, "a row is its own parent");
        require(!parent->parentIdentity, row.header.offset, "a row's parent has a parent");
        for (const auto id : row.channelIDs)
            require(std::find(parent->channelIDs.begin(), parent->channelIDs.end(), id) != parent->channelIDs.end(),
                    row.header.offset, "a row's channel is not among its parent's");
    }
    // The sub-path rows need a parent with two different channels, or the two sides could not be
    // told apart. Rows with a 0xFF tail are held to neither pass, so their parent is not looked
    // up.
    for (const auto& row : rows) {
        const int lead = leadByte(row);
        if (row.header.blockType == 3 || (lead != 0x00 && lead != 0x04)) continue;
        require(row.parentIdentity.has_value(), row.header.offset, "a mono sub-path has no parent");
        const Row* parent = rowWithIdentity(rows, *row.parentIdentity, row.identityOffset);
        require(parent->formatCode == 1 && parent->channelIDs.size() == 2 && parent->channelIDs[0] != parent->channelIDs[1],
                row.header.offset, "a mono sub-path's parent is not a stereo bus");
        // With parent channels 12 and 13, lead 0x00 must carry 12 and lead 0x04 must carry 13.
        const auto expected = lead == 0x00 ? parent->channelIDs[0] : parent->channelIDs[1];
        require(row.channelIDs == std::vector<std::uint16_t>{expected}, row.header.offset,
                "a mono sub-path does not carry its side of the parent");
    }
    return rows;
}

}  // namespace

// A broken rule and a read beyond the data end the same way here, with no rows; call `explain` to
// learn which it was.
std::optional<std::vector<Row>> decode(Bytes data, std::uint16_t contentType, std::int64_t payloadStart, std::int64_t end) {
    try {
        return readCatalog(data, contentType, payloadStart, end);
    } catch (const LayoutMismatch&) {
    } catch (const ByteCursorError&) {
    }
    return std::nullopt;
}

std::optional<std::vector<Row>> init(Bytes data, const PTXStructureIndex::Entry& catalog) {
    return decode(data, catalog.contentType, catalog.payloadStart, catalog.end);
}

// Runs the same reader as `decode`, so the two always agree on whether a catalog is valid. It
// reads everything again, and only the first departure is known because the reader stops there.
std::optional<Departure> explain(Bytes data, const PTXStructureIndex::Entry& catalog) {
    try {
        readCatalog(data, catalog.contentType, catalog.payloadStart, catalog.end);
    } catch (const LayoutMismatch& m) {
        return Departure{m.offset, m.reason};
    } catch (const ByteCursorError& e) {
        return Departure{static_cast<std::int64_t>(e.offset), e.what()};
    }
    return std::nullopt;
}

// A row that names a parent decodes here even if no such parent exists.
std::optional<Row> decodeRow(Bytes data, const PTXStructureIndex::Entry& row) {
    try {
        if (row.contentType != PTXContentType::busCatalogRow) return std::nullopt;
        return readRow(data, row);
    } catch (const LayoutMismatch&) {
    } catch (const ByteCursorError&) {
    }
    return std::nullopt;
}

// The short tail is exactly the bytes 2, 0. The long one is 2, 1 and then a single block of type 1
// and content type 0x2638 that must end with the row.
bool isBasicTail(Bytes data, std::int64_t C, std::int64_t E) {
    static constexpr std::uint8_t kShort[2] = {2, 0};
    if (E == C + 2 && bytes::matches(data, C, kShort)) return true;
    static constexpr std::uint8_t kLong[2] = {2, 1};
    if (!bytes::matches(data, C, kLong)) return false;
    const auto block = PTXStructureIndex::Entry::parse(data, C + 2, E);
    return block && block->blockType == 1 && block->contentType == 0x2638 && block->end == E;
}

}  // namespace PTXBusCatalogLayout
