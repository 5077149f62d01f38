#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The widths of one of the two container flavours and the offset that owner
// references are relative to. RIFF containers use 4-byte sizes and references,
// RIF2 containers 8-byte ones.
struct CPRGeometry {
    std::string tag = "RIFF";
    std::int64_t referenceWidth = 4;
    std::int64_t sizeWidth = 4;
    std::int64_t chunkHeaderSize = 8;
    std::int64_t containerHeaderSize = 12;
    // Payload start of the Arrangement ARCH chunk. The projects the writer builds
    // have it at kCPRWriterArchiveBase; a file read from disk has it wherever its
    // Arrangement archive starts (container detection finds it).
    std::int64_t archiveBase = 232;
    friend bool operator==(const CPRGeometry&, const CPRGeometry&) = default;

    // The RIFF geometry of the projects the writer builds.
    static CPRGeometry init();
    static CPRGeometry rif2(std::int64_t archiveBase);

    // Low bits of a reference word: all but the top bit of referenceWidth bytes.
    std::uint64_t referenceMask() const;
    // referenceWidth bytes of FF: opens the declaration of an owner's concrete class.
    std::vector<std::byte> classDeclarationMarker() const;
    // FF .. FF FE: opens the declaration of a base class.
    std::vector<std::byte> alternateMarker() const;
    // referenceWidth bytes of (offset - archiveBase) with the top bit set. Requires offset >= archiveBase.
    std::vector<std::byte> encodeOwnerReference(std::int64_t offset) const;
};

// Archive base of the writer's RIFF base project.
inline constexpr std::int64_t kCPRWriterArchiveBase = 232;
std::int64_t cprReferenceBaseOffset();

// Big-endian primitives shared with the writer. Readers require the whole field
// inside the array; a field outside it throws ByteCursorError (a caller's fault).
std::uint16_t readUInt16BE(std::span<const std::byte> bytes, std::int64_t offset);
std::uint32_t readUInt32BE(std::span<const std::byte> bytes, std::int64_t offset);
std::uint64_t readUInt64BE(std::span<const std::byte> bytes, std::int64_t offset);
float readFloat32BE(std::span<const std::byte> bytes, std::int64_t offset);
double readFloat64BE(std::span<const std::byte> bytes, std::int64_t offset);
// Owner size at the offset: 4-byte form zero-extended, 8-byte form as its bit pattern (may be negative).
std::int64_t readOwnerSize(std::span<const std::byte> bytes, std::int64_t offset, const CPRGeometry& geometry);
// archiveBase + (word AND referenceMask); throws CPRError when the sum overflows.
std::int64_t readOwnerReference(std::span<const std::byte> bytes, std::int64_t offset, const CPRGeometry& geometry);

std::array<std::byte, 2> bytesUInt16BE(std::uint16_t value);
std::array<std::byte, 4> bytesUInt32BE(std::uint32_t value);
std::array<std::byte, 8> bytesUInt64BE(std::uint64_t value);
// Overwrites four bytes in place; the field must lie inside the array.
void writeUInt32BE(std::vector<std::byte>& bytes, std::int64_t offset, std::uint32_t value);

// First offset p, max(from, 0) <= p and p + pattern size <= min(to, size), where the
// pattern occurs; -1 when there is none or the pattern is empty.
std::int64_t findBytes(std::span<const std::byte> haystack, std::span<const std::byte> pattern, std::int64_t from,
                       std::int64_t to);
// Last such offset (the same window); -1 when there is none or the pattern is empty. It
// looks from the end, so a marker near the end of a large buffer is found in a few steps.
std::int64_t findLastBytes(std::span<const std::byte> haystack, std::span<const std::byte> pattern, std::int64_t from,
                           std::int64_t to);
