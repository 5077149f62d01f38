#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementTail.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// An owner of the pool registry whose class is declared inline.
struct CPRPoolRegistryFrame {
    std::int64_t ownerStart = 0;  // the full declaration marker
    std::int64_t headerEnd = 0;   // after the owner size (equals payloadStart)
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    CPRClassDecl classDeclaration;
    friend bool operator==(const CPRPoolRegistryFrame&, const CPRPoolRegistryFrame&) = default;
};

struct CPRPoolChildSpan {
    std::int64_t ownerStart = 0;  // the child's class reference
    std::int64_t sizeOffset = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    friend bool operator==(const CPRPoolChildSpan&, const CPRPoolChildSpan&) = default;
};

// The body of one pool tree node ("GTreeEntry").
struct CPRPoolNodeView {
    std::string nodeName;
    std::uint64_t nodeID = 0;
    std::uint16_t nodeKind = 0;
    std::uint32_t closingNumber = 0;
    std::int64_t childCountOffset = 0;
    std::int64_t childrenEnd = 0;  // where the name length follows
    std::vector<CPRPoolChildSpan> childSpans;
    friend bool operator==(const CPRPoolNodeView&, const CPRPoolNodeView&) = default;
};

// A compact entry of the Video pool tree.
struct CPRVideoPoolLeaf {
    std::int64_t ownerStart = 0;
    std::int64_t sizeOffset = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    std::string entryForm = "compact";
    std::int64_t parsedForm = 0;  // 0: short compact form; 1: a full node of kind 99 or 611
    friend bool operator==(const CPRVideoPoolLeaf&, const CPRVideoPoolLeaf&) = default;
};

// What a root folder of the pool holds, told by its closing number: projects save
// the display names in the user's language ("Audio", "Aудио", ...).
enum class CPRPoolFolderKind { audio, video, trash, clipPackages };

struct CPRPoolGroupAuthority {
    std::int64_t ownerStart = 0;
    std::int64_t sizeOffset = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    std::int64_t childCountOffset = 0;
    std::int64_t childrenEnd = 0;
    std::string name;  // the display name as saved
    std::vector<CPRByteRange> childRanges;
    std::vector<CPRByteRange> leafRanges;
    std::vector<CPRVideoPoolLeaf> compactEntries;
    CPRPoolFolderKind kind = CPRPoolFolderKind::audio;
    friend bool operator==(const CPRPoolGroupAuthority&, const CPRPoolGroupAuthority&) = default;
};

// The pool registry: "GTree", its root "GTreeEntry" node and the root folders.
struct CPRPoolAuthority {
    CPRByteRange registryHeader;  // (ownerStart, headerEnd) of the GTree owner
    CPRByteRange rootHeader;      // (ownerStart, headerEnd) of the GTreeEntry owner
    CPRClassDecl rootDeclaration;
    CPRByteRange rootPayload;
    std::int64_t registryEnd = 0;  // GTree payload end: the project-file descriptor starts here
    std::string rootName;          // the root node's display name ("Media", "Медиа", ...)
    std::vector<CPRPoolGroupAuthority> folders;
    std::vector<CPRClassDecl> declarations;
    friend bool operator==(const CPRPoolAuthority&, const CPRPoolAuthority&) = default;
};

// Deepest level of the Video pool tree below its root folder (depths 0 to 64).
inline constexpr std::int64_t kCPRMaxVideoPoolDepth = 64;

namespace CPRPoolRegistry {

// An owner at `position` declaring `className` with `revision` inline. Throws CPRError.
CPRPoolRegistryFrame readPoolRegistryDeclaration(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                 std::int64_t position, std::int64_t end, std::string_view className,
                                                 std::uint16_t revision);

// One node body [start, end) whose children refer to the declaration at
// `childDeclarationOffset`. Throws CPRError.
CPRPoolNodeView readPoolNode(std::span<const std::byte> bytes, const CPRGeometry& geometry, std::int64_t start,
                             std::int64_t end, std::int64_t childDeclarationOffset);

// Walks one child of the Video folder, appending its leaf spans and compact entries. Throws CPRError.
void walkVideoPoolNode(std::span<const std::byte> bytes, const CPRGeometry& geometry, const CPRPoolChildSpan& child,
                       std::int64_t depth, const CPRPoolRegistryFrame& entryFrame, std::vector<CPRByteRange>& leafSpans,
                       std::vector<CPRVideoPoolLeaf>& compactEntries);

// Proves the registry in the library owner and its root folders. Throws CPRError.
CPRPoolAuthority readPoolRootFolders(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                     const CPRArrangementTailAuthorities& tail);

}  // namespace CPRPoolRegistry
