#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Field walks inside a clip block that the declaration and form-2 block writers (and
// the pool writer) share. Positions are offsets into the block; numbers big-endian.
namespace CPRClipBlockFields {

// The position of the format description wire of an FNPath record: past the file-name
// wire at `fileNameAt`, the 4-byte type and two more wires. Throws CPRError "FNPath
// type-wire walk missed the directory slot" unless the format wire, plus 6 bytes, ends
// at `expectedDirectoryAt`, and names the byte when a wire runs past the block.
std::int64_t locateFNPathDirectorySlot(const std::vector<std::byte>& block, std::int64_t fileNameAt,
                                       std::int64_t expectedDirectoryAt);

// Stores `value` (f64) 12 bytes before the block's one "AUID" attribute collection
// (00 00 00 05 "AUID" 00). Throws CPRError "clip block lacks its AUID attribute
// collection" (absent or before byte 12) or "ambiguous AUID attribute collection".
void locateClipAUIDCollection(std::vector<std::byte>& block, double value);

// The value object of a form-2 block's one "GridDef" attribute: where its class reference
// starts, how long that reference is (an inline declaration or a 4-byte word) and where
// the object ends. Throws CPRError "form-2 GridDef attribute not uniquely located",
// "form-2 GridDef value truncated" or "form-2 GridDef value size field out of range".
struct GridDefSpan {
    std::int64_t valueStart = 0;
    std::int64_t headerLength = 0;
    std::int64_t valueEnd = 0;
    friend bool operator==(const GridDefSpan&, const GridDefSpan&) = default;
};
GridDefSpan patchForm2GridDef(const std::vector<std::byte>& block);

}  // namespace CPRClipBlockFields
