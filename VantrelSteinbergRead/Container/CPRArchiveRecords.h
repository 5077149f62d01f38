#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The small records that the Steinberg decoders hand one another. All offsets
// are absolute byte offsets into the whole project file.

using CPRByteRange = std::pair<std::int64_t, std::int64_t>;  // [start, end)

// One class declaration of an archive.
struct CPRClassDecl {
    std::int64_t declarationOffset = 0;  // offset of the declaration marker
    std::string className;
    bool isFull = false;         // concrete class (full marker) rather than a base class (alternate marker)
    std::int64_t reference = 0;  // declarationOffset - archive base: what a reference to it carries
    friend bool operator==(const CPRClassDecl&, const CPRClassDecl&) = default;
};

// One "ROOT" chunk of the file.
struct CPRRootChunk {
    std::int64_t offset = 0;     // the chunk's tag
    std::string name;
    std::int64_t nameEnd = 0;    // just past the name and the 00 after it
    std::int64_t extentEnd = 0;  // the next ROOT chunk, or the file length
    friend bool operator==(const CPRRootChunk&, const CPRRootChunk&) = default;
};

// One located owner (archived object).
struct CPRIndexedOwner {
    std::int64_t ownerStart = 0;  // where the producing decoder says the frame starts
    std::int64_t sizeOffset = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    std::string className;
    std::int64_t revision = 0;
    friend bool operator==(const CPRIndexedOwner&, const CPRIndexedOwner&) = default;
};

// One top-level chunk.
struct CPRTopLevelSibling {
    std::int64_t offset = 0;
    std::string tag;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    friend bool operator==(const CPRTopLevelSibling&, const CPRTopLevelSibling&) = default;
};
