#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class PTXRandomSource;

// The rows that declare one path of the session's I/O: its bus catalogue row
// (0x2602, in the catalogue 0x2603) and its path row (0x1021, repeated in both
// passes of the mirror catalogue 0x1022). Builders only: they return whole
// blocks and never fail; an empty result means the format has no code.
namespace PTXIORows {

using Bytes = std::vector<std::byte>;

// The path row of a hardware bus.
struct BusPathRecord {
    std::string name;
    std::uint8_t code = 1;
    std::vector<std::uint16_t> mainChannels;
    Bytes identity;
    std::optional<std::uint8_t> secondCode;  // absent: code
    std::optional<std::uint8_t> thirdCode;   // absent: code
    std::vector<std::uint16_t> extraChannels;
};
Bytes makeBusPathRecord(const BusPathRecord& r);

// The output member (0x2600) of a hardware bus's catalogue row, as a Pro Tools
// version saves it: its block type and the number of format bytes behind its
// output name. Sessions of Pro Tools 2018 to 2022 hold 22 (block types 7 and 8),
// those of 2024 29 (block type 10, seven bytes more after the first 17).
struct OutputMemberLayout {
    std::uint16_t blockType = 10;
    std::size_t formatLength = 29;
    friend bool operator==(const OutputMemberLayout&, const OutputMemberLayout&) = default;
};
inline constexpr std::size_t kShortMemberFormat = 22;
inline constexpr std::size_t kLongMemberFormat = 29;

// The catalogue row of a hardware bus, with its output name in the child block.
struct BusCatalogueRecord {
    std::string name;
    std::uint8_t code = 1;
    std::vector<std::uint16_t> mainChannels;
    Bytes identity;
    Bytes childIdentity;
    std::string outputName;
    std::vector<std::uint16_t> extraChannels;
    std::optional<std::uint8_t> thirdCode;  // absent: code
    OutputMemberLayout member;  // formatLength 22 or 29 (asserted)
};
Bytes makeBusCatalogueRecord(const BusCatalogueRecord& r);

// The mirror path row of a bus, a bus sub-path or a Control Room sub-path; empty
// when the format has no code. A sub-path's row names its parent by the parent's
// path number (paths are numbered from 1: the inputs, then the catalogue's rows).
Bytes makeSubPathRow(std::string_view name, std::string_view format, std::span<const std::uint16_t> channels,
                     std::span<const std::uint16_t> furtherChannels, std::span<const std::byte> identity, bool subPath,
                     std::uint16_t parentNumber = 1);

// The catalogue row of a bus or sub-path. An identity that is not 8 bytes long is
// replaced by fresh random bytes.
struct PathCatalogueRow {
    std::string name;
    std::uint8_t code = 0;
    std::vector<std::uint16_t> channels;
    std::optional<Bytes> parentIdentity;
    // With a parent: the parent's path number; absent, the first channel id, else 8.
    std::optional<std::uint16_t> parentNumber;
    std::optional<std::uint8_t> firstGroupCode;
    std::vector<std::uint16_t> firstGroup;
    Bytes identity;
    std::optional<std::uint8_t> secondGroupCode;
    std::vector<std::uint16_t> secondGroup;
};
Bytes makePathCatalogueRow(const PathCatalogueRow& r, PTXRandomSource& random);

// The Control Room's catalogue row for a format ("CR", channels 1 ... base), its
// child block renamed "HP" when asked; empty when the format has no code.
Bytes makeControlRoomPathRow(std::string_view format, std::span<const std::byte> identity,
                             std::span<const std::byte> childBlock, bool rename);
// The Control Room's head=02 path row for a format; empty when it has no code.
Bytes makeControlRoomMirrorRow(std::string_view format, std::span<const std::byte> identity, std::uint8_t familyCode);
// The head=01 path row "HP" carrying the identity (172 bytes).
Bytes controlRoomIdentityRecord(std::span<const std::byte> identity);
// The block with its first "CR" text of code 01 renamed "HP" with the code; same length.
Bytes renameControlRoomChild(std::span<const std::byte> block, std::uint8_t code);

}  // namespace PTXIORows
