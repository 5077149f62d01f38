// The derived-address fix-up of the session registry after a batch of insertions.
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <algorithm>
#include <string>

namespace {

// Moves the byte addresses stored in the session registry after bytes were added to or taken out
// of the session. fixDerivedAddresses parses the registry of the already changed session, has
// extentAt measure the block an address named in the old session, and lets shiftOf add up the
// insertions that count under the field's Rule. Insertion offsets and stored addresses are both
// positions in the old session, which is why that old copy is passed along. The moved addresses
// gather in a copy of the registry payload that is written back at the end.
enum class Rule { startInclusive, inclusive, strict };

// The enumerator's value serves as the field's width in bytes, for reading, patching and the
// overflow limit.
int widthOf(PTXRegistry::AddressWidth width) { return static_cast<int>(width); }

// The size of the block that starts at the address in the session before the
// insertions; 0 when no block starts there.
std::int64_t extentAt(std::span<const std::byte> before, std::uint64_t address) {
    const auto size = static_cast<std::uint64_t>(before.size());
    // With fewer than nine bytes the unsigned size - 9 would wrap to a huge number, so the length
    // is tested first.
    if (size < 9 || address >= size - 9) return 0;
    const auto block = PTXStructureIndex::Entry::header(before, static_cast<std::int64_t>(address));
    return block ? block->size : 0;
}

// For a block at 1000 with size 50, an insertion at 1050 counts under inclusive but not under
// strict, and one at 1057, the block's end, under neither. An insertion at 1000 itself counts
// under startInclusive, and under the other two only when a block starts there; that is how the
// block right behind a resized one gets moved.
std::int64_t shiftOf(std::int64_t address, Rule rule, std::int64_t extent,
                     std::span<const PTXRegistry::Insertion> insertions) {
    std::int64_t shift = 0;
    for (const auto& insertion : insertions) {
        const auto p = insertion.offset;
        const bool moves = p < address || (rule == Rule::startInclusive && p == address) ||
                           (extent > 0 && rule == Rule::inclusive && p <= address + extent) ||
                           (extent > 0 && rule == Rule::strict && p < address + extent);
        // A block that shrank arrives as a negative length, so the sum can also move an address
        // down.
        if (moves) shift += insertion.length;
    }
    return shift;
}

}  // namespace

namespace PTXVideoWriter {

void fixDerivedAddresses(std::vector<std::byte>& session, std::span<const std::byte> before,
                         std::span<const PTXRegistry::Insertion> insertions, bool startInclusive) {
    if (insertions.empty()) return;
    std::vector<PTXRegistry::Insertion> sorted(insertions.begin(), insertions.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });

    const auto index = PTXSessionIndex::of(session, "video derived addresses");
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!registry) throw PTXVideoFailure::registry("the session has no single registry block (0x0002)");
    const std::span<const std::byte> payload(session.data() + registry->payloadStart,
                                             static_cast<std::size_t>(registry->end - registry->payloadStart));
    const auto rows = PTXRegistry::parseEntries(payload);
    if (!rows)
        throw PTXVideoFailure::registry("the registry block at byte " + std::to_string(registry->offset) +
                                        " does not parse");
    // Patching a copy keeps the session's registry unchanged when a later row throws.
    std::vector<std::byte> patched(payload.begin(), payload.end());

    for (const auto& row : *rows) {
        const bool trackRegistryRow =
            row.bytes.size() > 10 &&
            static_cast<std::uint64_t>(ByteCursor::at(row.bytes, 9).u16le("derived addresses field")) ==
                PTXContentType::countedTrackRegistryRow;
        // The owner site of an owner row is an address like the others: left
        // alone, it would point into the middle of another block.
        auto fields = row.addressOffsets;
        auto widths = row.addressWidths;
        // An owner site that is already listed is not added again, because the loop below would
        // then shift it twice.
        if (row.ownerSiteOffset && std::find(fields.begin(), fields.end(), *row.ownerSiteOffset) == fields.end()) {
            fields.push_back(*row.ownerSiteOffset);
            widths.push_back(PTXRegistry::AddressWidth::u32);
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const auto width = widthOf(widths[f]);
            const auto at = row.offset + fields[f];
            if (at < 0 || at + width > static_cast<std::int64_t>(patched.size()))
                throw PTXVideoFailure::registry("registry row " + std::to_string(row.index) +
                                                " has an address field past the registry's end");
            const auto address = static_cast<std::int64_t>(
                ByteCursor::at(patched, static_cast<std::size_t>(at)).uintLE(width, "derived addresses field"));
            // In a counted track registry row the field at offset 11 is strict and the others are
            // inclusive, which differ only for an insertion exactly at address + size.
            const Rule rule = startInclusive ? Rule::startInclusive
                              : trackRegistryRow && fields[f] != 11 ? Rule::inclusive
                                                                                 : Rule::strict;
            const auto extent = startInclusive ? 0 : extentAt(before, static_cast<std::uint64_t>(address));
            const auto shift = shiftOf(address, rule, extent, sorted);
            if (shift == 0) continue;
            const auto moved = address + shift;
            // A three-byte field holds at most 16,777,215, so an address that would reach
            // 16,777,216 is refused instead of losing its high bits.
            if (moved < 0 || moved >= (std::int64_t{1} << (8 * width)))
                throw PTXVideoFailure::registry("registry row " + std::to_string(row.index) + ": the address " +
                                                std::to_string(address) + " moved by " + std::to_string(shift) +
                                                " does not fit its " + std::to_string(8 * width) + "-bit field");
            ByteSink::patchUIntLE(patched, static_cast<std::size_t>(at), static_cast<std::uint64_t>(moved), width,
                                  "derived addresses field", &BuildFailure::fromSink);
        }
    }
    // Fields are patched at their own width, so the payload keeps its length and fits back over
    // the old one.
    std::copy(patched.begin(), patched.end(), session.begin() + registry->payloadStart);
}

}  // namespace PTXVideoWriter
