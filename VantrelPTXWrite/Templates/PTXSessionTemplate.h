#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The empty-session template ("ptx.session.empty"): a whole session file (the
// 31-byte header, then the top-level blocks, the registry last) on which every
// build starts. Its sites are found from the bytes:
//   ownerSites     the top-level 0x2718 block and the top-level 0x2719 block
//   anchorSites    the 0x2028 carrier inside that 0x2718, the top-level 0x2028
//                  that follows it, the 0x2029 carrier inside the 0x2719 and the
//                  top-level 0x2029 that follows it
//   fadeSites      the index of the fade-signature row among the registry rows,
//                  then the address field the fade writer reads (0)
//   fadeSignature  (a pattern) that row with its address zeroed: the 34 bytes
//                  FF FF FF FF 00 00 00 00 00 01 00 00 00 01 04 00 01 00, twelve
//                  zero bytes... 01 00 00 00 32 26
struct PTXSessionTemplateSites {
    std::vector<std::int64_t> anchorSites;
    std::vector<std::int64_t> ownerSites;
    std::vector<std::int64_t> fadeSites;
    std::vector<std::byte> fadeSignature;
    friend bool operator==(const PTXSessionTemplateSites&, const PTXSessionTemplateSites&) = default;
};

namespace PTXSessionTemplate {

// The fade-signature row with its address zeroed.
const std::vector<std::byte>& fadeSignature();

// Returns the sites of a session's bytes. Throws BuildFailure (siteNotFound)
// naming the template, the site and the byte offset where it looked.
PTXSessionTemplateSites findSites(std::span<const std::byte> session);

// Returns the shape facts of a session's bytes that the writer's checks compare
// per profile: the size value and block type of the top-level blocks whose shape
// differs between Pro Tools versions ("block.0x201f.size", "block.0x201f.blockType", ...).
std::map<std::string, TemplatePackValue> shapeFacts(std::span<const std::byte> session);

// The shape check of the template in a pack: the file header and block chain,
// the registry's audit, the registry offset in the header, every site list
// against the sites found, and every shape fact of the pack against the bytes.
// Returns the reason it fails (naming the site or fact and its offset), or nothing.
std::optional<std::string> check(const TemplatePackEntry& entry, const TemplatePack& pack);

}  // namespace PTXSessionTemplate
