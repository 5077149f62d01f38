#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Session registry rows and small sessions built field by field, for tests.
namespace PTXRegistryRows {

using Bytes = std::vector<std::byte>;

// FF FF FF FF, kind 1, track 0, u32 count, one reference item per address, six zero bytes.
Bytes listRow(const std::vector<std::uint32_t>& addresses);
// A 28-byte single-reference row; with a trailer (kind, content type) a 34-byte one.
Bytes singleRow(std::uint32_t address);
Bytes singleRow(std::uint32_t address, std::uint32_t trailerKind, std::uint16_t trailerType);
// An owner row: header, owner site at 11, child records (content type, address), references, trailer.
Bytes ownerRow(std::uint8_t kind, std::uint16_t contentType, std::uint16_t track, std::uint32_t ownerSite,
               const std::vector<std::pair<std::uint16_t, std::uint32_t>>& children,
               const std::vector<std::uint32_t>& references, std::uint32_t trailerKind, std::uint16_t trailerType);
// The payload of a registry: u32 count, u32 1, 03, 00, the rows.
Bytes payload(const std::vector<Bytes>& rows);

// A small session: a 0x0f3d block at 31, a 0x2433 block at 44 holding a 0x1055
// block at 53, then the registry at 64 with a list row (-> 31), an owner row of
// 0x1055 (owner site 44, reference 53) and a single-reference row (-> 44).
struct SmallSession {
    Bytes bytes;
    std::int64_t registryOffset = 64;
};
SmallSession smallSession();

// Reads the little-endian u32 at an offset.
std::uint32_t u32At(const Bytes& bytes, std::int64_t offset);

}  // namespace PTXRegistryRows

namespace PTXRegistryRows {
// Inserts `block` into the session at `at` (a top-level block boundary), shifts
// the registry's addresses, and writes the registry's new offset into header
// bytes 27-30, as a writer's splice and the final fixup do.
Bytes splicedTopLevel(const Bytes& session, std::int64_t at, const Bytes& block);
}  // namespace PTXRegistryRows
