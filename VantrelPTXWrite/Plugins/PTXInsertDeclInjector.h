#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Puts the plug-in declarations and settings records that a session's inserts
// need into its two session-wide lists, in place:
//
//   the plug-in catalogue (0x1018, block type 1): u32 count, then 0x1017 declarations
//   the plug-in settings list (0x2027, block type 2): u32 count, then 0x2064 records
//
// Sessions that Pro Tools saves already hold declarations (the Elastic Audio
// plug-ins of an empty session, for instance), so new ones are appended behind
// them, a declaration the catalogue holds byte for byte is reused, and each
// insert learns the position of its own. The owner's size and count grow, and
// the growth is reported to the session registry. A list that is missing,
// duplicated, of another block type or that does not parse to its end gives
// nothing, with the buffer untouched.
namespace PTXInsertDeclInjector {

using Bytes = std::vector<std::byte>;

// The one top-level block of the content type; nothing when none or several.
std::optional<PTXStructureIndex::Entry> uniqueBlockOfContentType(std::span<const std::byte> session,
                                                                 std::uint16_t contentType);

// The position in the catalogue of each declaration, in the order given.
std::optional<std::vector<std::uint16_t>> appendDeclarations(Bytes& session, std::span<const Bytes> declarations);

// The position in the settings list of each record, in the order given.
std::optional<std::vector<std::uint16_t>> fillUsedPluginList(Bytes& session, std::span<const Bytes> records);

// The rows of a list block (u32 count, then that many blocks to the block's end)
// as [start, end) pairs; nothing when it does not parse.
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> listRows(std::span<const std::byte> session,
                                                                           const PTXStructureIndex::Entry& list,
                                                                           std::uint16_t rowContentType);

}  // namespace PTXInsertDeclInjector
