/*
 * Finds fixed fields inside a finished clip block by searching for length-prefixed names or
 * stepping over wires, and reports or overwrites what lies at a known distance from them. A name
 * has to occur exactly once to be accepted, and a walk or size that does not fit the block throws
 * CPRError instead of yielding a wrong offset.
 */
#include "VantrelSteinbergTarget/Audio/CPRClipBlockFields.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include <array>
#include <bit>
#include <string>

namespace CPRClipBlockFields {
namespace {

std::int64_t size(const std::vector<std::byte>& bytes) { return static_cast<std::int64_t>(bytes.size()); }

// The length counts the closing NUL, so callers pass the name's length plus one: 5 for "AUID",
// which makes a pattern of 9 bytes.
std::vector<std::byte> needle(std::uint32_t length, std::string_view name) {
    std::vector<std::byte> bytes;
    const auto word = bytesUInt32BE(length);
    bytes.insert(bytes.end(), word.begin(), word.end());
    for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
    bytes.push_back(std::byte{0});
    return bytes;
}

// The only occurrence of the pattern, -1 when absent, -2 when it occurs twice.
std::int64_t unique(const std::vector<std::byte>& block, const std::vector<std::byte>& pattern) {
    const std::int64_t first = findBytes(block, pattern, 0, size(block));
    if (first < 0) return -1;
    // Searching on from first + 1 finds overlapping repeats too.
    return findBytes(block, pattern, first + 1, size(block)) >= 0 ? -2 : first;
}

}  // namespace

// Returns the start of the fourth wire, not the directory's position; that one is only compared,
// to prove the walk stayed in step.
std::int64_t locateFNPathDirectorySlot(const std::vector<std::byte>& block, std::int64_t fileNameAt,
                                       std::int64_t expectedDirectoryAt) {
    // Steps over one wire at p: its u32 length and that many bytes.
    const auto skipWire = [&](std::int64_t p) {
        if (p < 0 || p > size(block) - 4)
            throw CPRError(CPRError::Kind::malformed, "FNPath wire at byte " + std::to_string(p) + " lies outside the clip block");
        // A wire at 10 with length 6 ends at 10 + 4 + 6 = 20.
        const std::int64_t end = p + 4 + readUInt32BE(block, p);
        if (end > size(block))
            throw CPRError(CPRError::Kind::malformed, "FNPath wire at byte " + std::to_string(p) + " runs past the clip block");
        return end;
    };
    std::int64_t p = skipWire(fileNameAt) + 4;
    p = skipWire(p);
    p = skipWire(p);
    const std::int64_t formatAt = p;
    if (skipWire(formatAt) + 6 != expectedDirectoryAt) throw CPRError(CPRError::Kind::malformed, "FNPath type-wire walk missed the directory slot");
    return formatAt;
}

// Overwrites the 8 bytes that begin 12 before the name's length word, leaving the 4 between them
// as they are.
void locateClipAUIDCollection(std::vector<std::byte>& block, double value) {
    static const auto kCollection = needle(5, "AUID");  // made once: every clip block is written through here
    const std::int64_t at = unique(block, kCollection);
    // Tested first, because -2 would also pass the check below and be reported as missing.
    if (at == -2) throw CPRError(CPRError::Kind::malformed, "ambiguous AUID attribute collection");
    if (at < 12) throw CPRError(CPRError::Kind::malformed, "clip block lacks its AUID attribute collection");
    const auto bits = bytesUInt64BE(std::bit_cast<std::uint64_t>(value));
    std::copy(bits.begin(), bits.end(), block.begin() + (at - 12));
}

// Changes nothing in the block; it returns the span of the value's object, with valueEnd one past
// its last byte.
GridDefSpan patchForm2GridDef(const std::vector<std::byte>& block) {
    const std::int64_t at = unique(block, needle(8, "GridDef"));
    if (at < 0) throw CPRError(CPRError::Kind::malformed, "form-2 GridDef attribute not uniquely located");
    GridDefSpan span;
    // Skips the 12-byte pattern and two more bytes. With the name at 40 the value starts at 54;
    // under a plain class word its size field is at 58, and a size of 20 ends it at 82.
    span.valueStart = at + 12 + 2;
    if (size(block) < span.valueStart + 8) throw CPRError(CPRError::Kind::malformed, "form-2 GridDef value truncated");
    // The value's object: its class declared there (its size behind the declaration) or named
    // by a class word.
    const auto declaration = CPRObjectIndex::runDeclarationAt(block, span.valueStart);
    span.headerLength = declaration ? declaration->sizeField - span.valueStart : 4;
    const std::int64_t sizeField = span.valueStart + span.headerLength;
    if (size(block) < sizeField + 4) throw CPRError(CPRError::Kind::malformed, "form-2 GridDef value size field out of range");
    span.valueEnd = sizeField + 4 + readUInt32BE(block, sizeField);
    if (span.valueEnd > size(block)) throw CPRError(CPRError::Kind::malformed, "form-2 GridDef value size field out of range");
    return span;
}

}  // namespace CPRClipBlockFields
