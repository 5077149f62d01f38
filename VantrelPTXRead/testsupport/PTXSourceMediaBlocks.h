#pragma once

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Synthetic audio pool blocks for tests: name tables, file descriptors and pool
// owners laid out as Pro Tools writes them.
namespace PTXSourceMediaBlocks {

using PTXTestSessions::Bytes;

// One record of a name table's record list: kind 1 (folder) or 2 (file).
Bytes nameRecord(std::uint8_t kind, std::uint32_t reference, std::string_view name);
// The separator that ends the record list and each folder chain.
Bytes chainSeparator();
// A volume of the path list ("Studio", "d:\").
Bytes volumeRecord(std::string_view name);
// One folder level of the path list.
Bytes chainRecord(std::uint32_t id, std::string_view name);
// A name table payload: the leading u32 and the elements as given.
Bytes nameTablePayload(const std::vector<Bytes>& elements);
// The name table of files in one folder "Audio Files" on `volume`, below `folders`.
Bytes filesInFolder(const std::vector<std::string>& files, std::string_view volume,
                    const std::vector<std::string>& folders);

struct Descriptor {
    std::uint32_t lengthSamples = 48000;
    std::uint8_t widthCode = 24;
    std::uint8_t identityKind = 0x2A;
    std::uint64_t identity = 0x0102030405060708;  // stored big-end first, as read
    std::vector<Bytes> umids;                      // 32-byte UMIDs placed in the 0x2106 record
    std::uint16_t closingBlockType = 31;
    std::size_t closingPadding = 16;  // bytes after the last UMID inside the 0x2106 record
};
// A 32-byte UMID whose material number (bytes 16-23) is `material`.
Bytes umid(std::uint64_t material, std::uint8_t secondByte = 0x0A);
// A file descriptor (0x1003, block type 7) with its 0x1001, 0x1033 and 0x2106 records.
Bytes descriptor(const Descriptor& d);
// A pool owner (0x1004) with its count, name table and descriptors.
Bytes poolOwner(std::uint32_t count, const Bytes& nameTable, const std::vector<Bytes>& descriptors);

}  // namespace PTXSourceMediaBlocks
