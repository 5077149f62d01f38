#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One tagged record after the Arrangement track list.
struct CPRArrangementRecordSpan {
    std::int64_t recordStart = 0;
    std::int64_t recordEnd = 0;
    std::array<std::byte, 4> tag{};
    std::uint16_t kind = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    std::vector<CPRClassDecl> declarations;
    std::vector<std::uint16_t> revisions;
    std::optional<std::int64_t> referenceTarget;
    bool isScalar = false;
    friend bool operator==(const CPRArrangementRecordSpan&, const CPRArrangementRecordSpan&) = default;
};

// One child of the Arrangement track list (a top-level track object).
struct CPRArrangementChildSpan {
    std::int64_t childStart = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;  // equals payloadStart for a compact child
    std::vector<CPRClassDecl> declarations;
    std::optional<std::int64_t> referenceTarget;
    friend bool operator==(const CPRArrangementChildSpan&, const CPRArrangementChildSpan&) = default;
};

// The class frame of a path or library owner of the Arrangement tail.
struct CPRArrangementTailFrame {
    std::int64_t frameStart = 0;
    std::int64_t payloadEnd = 0;
    std::int64_t payloadStart = 0;
    std::vector<CPRClassDecl> declarations;
    std::vector<std::uint16_t> revisions;
    std::optional<std::int64_t> referenceTarget;
    friend bool operator==(const CPRArrangementTailFrame&, const CPRArrangementTailFrame&) = default;
};

// One checked declaration of the Arrangement prelude.
struct CPRArrangementClassLink {
    std::int64_t nextPosition = 0;  // after the revision (base) or the payload end (full)
    std::optional<std::int64_t> payloadStart;
    std::optional<std::int64_t> payloadEnd;
    std::optional<std::int64_t> sizeOffset;
    CPRClassDecl declaration;
    friend bool operator==(const CPRArrangementClassLink&, const CPRArrangementClassLink&) = default;
};

struct CPRRootName {
    std::string name;
    std::int64_t nameEnd = 0;  // after the 00 that follows the name
};

// Decoders of single elements of the Arrangement archive; each throws CPRError
// naming the element's offset.
namespace CPRArrangementElements {

// The name of a ROOT chunk's payload [start, end): u32 length 1..256, the name, 00.
CPRRootName readRootName(std::span<const std::byte> bytes, std::string_view chunkTag, std::int64_t payloadStart,
                         std::int64_t payloadEnd);

// A base (isFull false) or full declaration of `className` with `revision` at
// `position`, inside [.., end); a full one with its owner size and payload.
CPRArrangementClassLink readClassLink(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                      std::int64_t position, std::string_view className, std::uint16_t revision,
                                      bool isFull, std::int64_t end);

// One child of the track list at `position`; the list spans [lowest, end).
CPRArrangementChildSpan readChild(std::span<const std::byte> bytes, const CPRGeometry& geometry, std::int64_t position,
                                  std::int64_t lowest, std::int64_t end);

// One record at `position`; the record list spans [lowest, end).
CPRArrangementRecordSpan readRecord(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                    std::int64_t position, std::int64_t lowest, std::int64_t end);

// The class frame at `position` of an owner of the tail, which ends by `end`.
CPRArrangementTailFrame readTailFrame(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                      std::int64_t position, std::int64_t end);

}  // namespace CPRArrangementElements
