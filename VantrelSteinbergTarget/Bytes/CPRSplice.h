#pragma once

#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

struct CPRParsedFile;

// Edits of a finished project that keep it consistent: the size fields around the
// edit, the class reference words that point past it and the segment distance entries
// after it. Every function returns new bytes; the caller's bytes are never changed.
namespace CPRSplice {

using Bytes = std::span<const std::byte>;

struct BackReference {
    std::int64_t word = 0;    // position of the class reference word
    std::int64_t target = 0;  // the declaration it points at
    friend bool operator==(const BackReference&, const BackReference&) = default;
};

// A plain object reference (the size field's position minus the origin, top bit clear):
// the Arrangement tail names its tempo and signature owners this way when they are
// stored elsewhere.
struct PlainLocator {
    std::int64_t word = 0;    // position of the locator
    std::int64_t target = 0;  // the size field it names
    friend bool operator==(const PlainLocator&, const PlainLocator&) = default;
};

// The plain locators of the Arrangement tail: its tempo and signature slots when they
// name owners stored elsewhere, and the musical lanes of the marker track, each of
// which names the tempo and signature owners after its timebase word 0.
std::vector<PlainLocator> collectTailLocators(const CPRParsedFile& parsed);

// Every class reference word that heads an object, at any depth, in file order.
// Without a filter all are listed; with one only those whose target it holds.
std::vector<BackReference> collectBackReferences(Bytes bytes,
                                                 const std::optional<std::set<std::int64_t>>& filter = std::nullopt, std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

// Replaces [position, position + oldLength) by `replacement`; adds the growth to the size
// fields of the objects containing the position and to `extraSizeFields` (positions in
// the bytes before the edit), and re-points the class reference words whose declaration
// lies at or after the replaced range, and the tail's plain locators likewise. Refuses a RIF2 container; the project must parse
// before the edit. Throws CPRError.
std::vector<std::byte> spliceWithFixups(Bytes bytes, std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                        const std::vector<std::int64_t>& extraSizeFields = {});

// The same edit over bytes whose class declarations and reference origin are given (a
// brick, or a project already parsed by the caller). Throws CPRError.
std::vector<std::byte> spliceWithDeclarations(Bytes bytes, const std::set<std::int64_t>& declarations,
                                              std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                              const std::vector<std::int64_t>& extraSizeFields = {}, std::int64_t origin = CPRProjectBytes::kReferenceOrigin,
                                              const std::vector<PlainLocator>& locators = {});

// The size fields outside the object tree that an edit at `position` must change: the
// container's own size and that of the top-level chunk whose payload holds the
// position. Callers pass them to spliceWithFixups as extra size fields. Throws CPRError
// when the chunk chain does not parse.
std::vector<std::int64_t> containerSizeFieldsAround(Bytes bytes, std::int64_t position);

// Where a position of the bytes before a splice at `position` of `oldLength` bytes
// growing by `delta` lies afterwards (positions inside the replaced range stay).
std::int64_t movedPosition(std::int64_t before, std::int64_t position, std::int64_t oldLength, std::int64_t delta);

// After a splice, repairs the segment fields found before it (`before`, with their old
// positions): a distance entry again holds its new position minus its distance; a class
// reference word is re-pointed at its (possibly moved) declaration and never given a
// distance, whether or not it heads an object.
std::vector<std::byte> repairSegmentFields(Bytes spliced, const std::vector<CPRProjectBytes::SegmentSelfPointer>& before,
                                           std::int64_t position, std::int64_t oldLength, std::int64_t delta, std::int64_t origin = CPRProjectBytes::kReferenceOrigin);

}  // namespace CPRSplice
