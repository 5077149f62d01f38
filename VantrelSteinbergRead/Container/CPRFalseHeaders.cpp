#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"

#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <algorithm>
#include <iterator>

namespace CPRFalseHeaders {
namespace {

// Fields of an owner's content that hold a plain reference word (a position): the
// "FNPath" word at the start of an "AudioCluster" and 18 bytes into an "AudioFile",
// the "AudioFile" word of an "AClusterSegment" and the clip word of an "MAudioEvent"
// (its clip object itself when the word is a class reference). In a large project the
// low half of some position, with the cluster's 00 02 after it, reads as a class
// reference naming a declaration, and the file count 00 00 00 01 as a size of 1: an
// object ending inside the "AudioFile" object right behind it, which it would hide. A
// header may start at such a field, never elsewhere across it. The plain-reference checks
// and the splice's reference collectors read the same fields from here.
struct ReferenceField {
    std::string_view className;
    std::int64_t offset = 0;
};
constexpr ReferenceField kReferenceFields[] = {
    {"AudioCluster", 0}, {"AudioFile", 18}, {"AClusterSegment", 0}, {"MAudioEvent", 26}};

// Frames of nested placed objects never overlap, so only the last one starting before
// the reading can hold it in its frame; after that only the placed objects starting
// inside the reading are looked at, each skipping the ones nested in it.
// `searchedTo`, when given, is where an earlier search for a position at or before `header`
// stopped: every placed object before it starts at or before `header`, so the first one
// starting after it is looked for from there, in steps that double.
bool crossesPlacedObject(std::span<const PlacedObject> placed, std::int64_t header, std::int64_t contentStart,
                         std::int64_t end, std::size_t* searchedTo = nullptr) {
    const auto byHeader = [](const PlacedObject& k, std::int64_t v) { return k.header < v; };
    const auto after = [](std::int64_t v, const PlacedObject& k) { return v < k.header; };
    auto it = placed.end();
    if (searchedTo) {
        auto low = placed.begin() + static_cast<std::ptrdiff_t>(std::min(*searchedTo, placed.size()));
        std::size_t step = 1;
        auto high = low;
        while (high != placed.end() && high->header <= header) {
            low = high;
            high = static_cast<std::size_t>(placed.end() - high) > step ? high + static_cast<std::ptrdiff_t>(step) : placed.end();
            step *= 2;
        }
        it = std::upper_bound(low, high, header, after);
        *searchedTo = static_cast<std::size_t>(it - placed.begin());
    } else {
        it = std::upper_bound(placed.begin(), placed.end(), header, after);
    }
    if (it != placed.begin() && std::prev(it)->header < header && header < std::prev(it)->contentStart) return true;
    while (it != placed.end() && it->header < end) {
        if (it->header < contentStart || it->end > end) return true;
        it = std::lower_bound(std::next(it), placed.end(), it->end, byHeader);
    }
    return false;
}

}  // namespace

std::vector<PlacedObject> placedObjects(const CPRParsedFile& parsed) {
    std::vector<PlacedObject> placed;
    const auto add = [&](std::int64_t header, std::int64_t contentStart, std::int64_t end) {
        if (header < contentStart && contentStart <= end) placed.push_back({header, contentStart, end});
    };
    for (const auto& child : parsed.arrangementChildren)
        if (child.payloadEnd > child.payloadStart) add(child.childStart, child.payloadStart, child.payloadEnd);
    // A record's object follows its tag and u16 kind.
    for (const auto& record : parsed.arrangementRecords)
        if (!record.isScalar && record.payloadEnd > record.payloadStart)
            add(record.recordStart + 6, record.payloadStart, record.payloadEnd);
    for (const auto& [sizeField, owner] : parsed.indexedOwners) add(owner.ownerStart, owner.payloadStart, owner.payloadEnd);
    const auto& tail = parsed.tailAuthorities;
    add(tail.pathStart, tail.pathPayloadStart, tail.pathEnd);
    add(tail.libraryStart, tail.libraryPayloadStart, tail.libraryEnd);
    if (parsed.pool) {
        const auto& pool = *parsed.pool;
        add(pool.registryHeader.first, pool.registryHeader.second, pool.registryEnd);
        add(pool.rootHeader.first, pool.rootPayload.first, pool.rootPayload.second);
        // Pool entries are headed by a class reference word and a size.
        const auto entryHeader = parsed.geometry.referenceWidth + parsed.geometry.sizeWidth;
        for (const auto& folder : pool.folders) {
            add(folder.ownerStart, folder.payloadStart, folder.payloadEnd);
            for (const auto& [from, to] : folder.childRanges) add(from - entryHeader, from, to);
            for (const auto& entry : folder.compactEntries) add(entry.ownerStart, entry.payloadStart, entry.payloadEnd);
        }
    }
    std::sort(placed.begin(), placed.end(), [](const PlacedObject& a, const PlacedObject& b) {
        return a.header != b.header ? a.header < b.header : a.end > b.end;
    });
    return placed;
}

std::int64_t referenceFieldOf(std::string_view className, std::int64_t contentStart) {
    for (const auto& field : kReferenceFields)
        if (field.className == className) return contentStart + field.offset;
    return -1;
}

bool isFalseHeader(std::span<const PlacedObject> placed, std::int64_t ownerReferenceField, std::int64_t position,
                   const CPRObjectIndex::Header& header) {
    const auto field = ownerReferenceField;
    if (field >= 0 && position != field && position < field + 4 && position + 8 > field) return true;
    return !placed.empty() && crossesPlacedObject(placed, position, header.contentStart, header.end);
}

bool crossesPlacedObjectFrom(std::span<const PlacedObject> placed, std::int64_t position,
                             const CPRObjectIndex::Header& header, std::size_t& searchedTo) {
    return crossesPlacedObject(placed, position, header.contentStart, header.end, &searchedTo);
}

}  // namespace CPRFalseHeaders
