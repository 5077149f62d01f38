#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The pool blocks of a one-file pool, made from a larger pool Pro Tools saved.
// The first file of a written session's pool is built from a one-file pool's
// metadata owner (0x1004) and audio-region owner (0x262A); a session whose pool
// holds several files gives them for its first file: the name table keeps every
// record but those of the other files, the owner only the first descriptor, and
// the region owner only the whole-file rows of that file (the rows named after
// the file without its extension, alone or with a channel suffix such as ".L"),
// as the pool of a session holding that one file has them.
namespace PTXPoolHarvest {

struct FirstFile {
    std::vector<std::byte> metadata;  // the whole 0x1004 block
    std::vector<std::byte> regions;   // the whole 0x262A block
    std::string fileName;             // of the pool's first file
    friend bool operator==(const FirstFile&, const FirstFile&) = default;
};

// Returns the one-file blocks of the pool's first file. `metadataOwner` and
// `regionOwner` are the whole top-level blocks; `baseOffset` is where the
// metadata owner lies in its session, `regionBaseOffset` the region owner's (for
// messages). Throws PTXHarvestError naming the block and the byte when the
// blocks do not have the pool's layout or the first file has no whole-file row.
FirstFile firstFileOfPool(std::span<const std::byte> metadataOwner, std::int64_t baseOffset,
                          std::span<const std::byte> regionOwner, std::int64_t regionBaseOffset);

}  // namespace PTXPoolHarvest
