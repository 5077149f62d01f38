#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The bus catalog (0x2603) of a Pro Tools session: one row (0x2602) per bus with
// its name, channel IDs, 8-byte channel identity, parent link, member block and
// channel tiers. Decoding is all or nothing: one departure from the layout makes
// the whole catalog absent; `explain` names the first departure. Offsets are
// offsets into the de-scrambled session, so a caller can patch them in place.
namespace PTXBusCatalogLayout {

struct Tier {
    std::uint8_t code = 0;
    std::vector<std::uint16_t> channelIDs;
    friend bool operator==(const Tier&, const Tier&) = default;
};

struct Row {
    PTXStructureIndex::Entry header;
    std::string name;
    std::uint8_t formatCode = 0;  // 0: one channel, 1: two, where the layout checks it
    std::vector<std::uint16_t> channelIDs;
    bool isRootMarked = false;
    std::array<std::byte, 8> identity{};
    std::int64_t identityOffset = 0;
    std::optional<std::array<std::byte, 8>> parentIdentity;
    PTXStructureIndex::Entry memberBlock;
    std::vector<PTXStructureIndex::Entry> members;
    std::optional<Tier> firstTier;
    std::optional<Tier> secondTier;
};

// Where and why a catalog or row did not decode.
struct Departure {
    std::int64_t offset = 0;
    std::string reason;
};

// The rows of the catalog whose payload lies at [payloadStart, end); nothing
// unless the content type is 0x2603 and every rule holds.
std::optional<std::vector<Row>> decode(std::span<const std::byte> bytes, std::uint16_t contentType,
                                       std::int64_t payloadStart, std::int64_t end);
std::optional<std::vector<Row>> init(std::span<const std::byte> bytes, const PTXStructureIndex::Entry& catalog);
// The first departure of the catalog from its layout; nothing when it decodes.
std::optional<Departure> explain(std::span<const std::byte> bytes, const PTXStructureIndex::Entry& catalog);

// One 0x2602 row, without the checks across rows.
std::optional<Row> decodeRow(std::span<const std::byte> bytes, const PTXStructureIndex::Entry& row);
// The two tails a row of block type 3 may have.
bool isBasicTail(std::span<const std::byte> bytes, std::int64_t tailStart, std::int64_t rowEnd);

}  // namespace PTXBusCatalogLayout
