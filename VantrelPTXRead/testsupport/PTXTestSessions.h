#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#ifdef VANTREL_SHARED_DIR
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#endif

// Small synthetic Pro Tools sessions for tests: blocks built field by field and
// joined behind a 31-byte file header, stored as written (key byte 0) unless a
// key is given.
namespace PTXTestSessions {

using Bytes = std::vector<std::byte>;

Bytes bytes(std::initializer_list<int> values);
void append(Bytes& out, const Bytes& more);
void appendU8(Bytes& out, std::uint8_t value);
void appendU16(Bytes& out, std::uint16_t value);
void appendU32(Bytes& out, std::uint32_t value);
void appendU40(Bytes& out, std::uint64_t value);
void appendU64(Bytes& out, std::uint64_t value);
void appendF64(Bytes& out, double value);
void appendZeros(Bytes& out, std::size_t count);
// A u32 byte count followed by the text.
void appendText(Bytes& out, std::string_view text);

// A block: 5A, block type, size (2 + payload), content type, payload.
Bytes block(std::uint16_t blockType, std::uint16_t contentType, const Bytes& payload);
// The same with an explicit size field (for blocks that lie about their size).
Bytes blockWithSize(std::uint16_t blockType, std::uint32_t size, std::uint16_t contentType, const Bytes& payload);

// A 31-byte header (key byte at offset 19) followed by the blocks.
Bytes session(const std::vector<Bytes>& blocks, std::uint8_t key = 0);
// Applies the page-wise scrambling keyed by byte 19 (its own inverse).
Bytes scrambled(Bytes data);

// Frequent blocks, with payloads laid out as the reader expects.
Bytes audioSettings(std::uint32_t size, std::uint8_t bitDepth, std::uint32_t rate, std::uint8_t floatFlag,
                    std::uint8_t depthAgain, std::uint8_t panDepth = 2);
Bytes tempoMap(const std::vector<std::tuple<std::int64_t, std::int64_t, double>>& entries);  // sample, tick, bpm
Bytes markerRow(std::uint16_t number, std::uint8_t kind, std::string_view name, std::uint64_t start,
                std::uint64_t end = 0, std::uint8_t ruler = 0);
Bytes markerList(std::uint16_t blockType, const std::vector<Bytes>& rows, std::size_t closingZeros);
// A counted registry (0x2519) with its count at payload offset 14, and its rows.
Bytes countedRegistryRow(std::uint16_t blockType, std::uint8_t kind, std::string_view name, std::size_t tailLength,
                         std::uint8_t formatCode = 0);
// Rows after the first list (one per name) follow the u32 count of `furtherRows`.
Bytes countedRegistry(const std::vector<std::string>& names, const std::vector<Bytes>& rows,
                      const std::vector<Bytes>& furtherRows = {});

// A real session of the shared corpus by file name (VANTREL_SHARED_DIR is defined for test programs).
#ifdef VANTREL_SHARED_DIR
inline std::filesystem::path realSession(std::string_view fileName) { return SharedFixtures::corpusFile("ptx", fileName); }
#endif
Bytes readFile(const std::filesystem::path& path);

}  // namespace PTXTestSessions
