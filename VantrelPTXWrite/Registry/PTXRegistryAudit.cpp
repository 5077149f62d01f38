/*
 * Follows the addresses stored in a session registry and reports those that do not land where
 * their row's layout requires. audit indexes the top-level blocks, parses the registry rows and
 * hands them to an Auditor, which records each address as a reference, and each mismatch also as a
 * finding, in one shared report. A buffer that cannot be parsed throws, while a wrong address only
 * adds a finding. requireClean turns findings into an exception, and changedTargets pairs two
 * reports by position.
 */
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <algorithm>
#include <cstdio>

namespace PTXRegistryAudit {

namespace {

std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v);
    return text;
}

std::string describe(const std::optional<std::uint16_t>& ct) { return ct ? hex4(*ct) : "no block"; }

// The top-level entry that holds the offset, or nothing.
const PTXStructureIndex::Entry* topLevelHolding(std::span<const PTXStructureIndex::Entry> entries, std::int64_t at) {
    // The entries must be sorted by offset. The search finds the first entry starting after the
    // offset, so the one before it is the only candidate: with blocks 31 to 100 and 100 to 160,
    // offset 100 gives the second and 160 gives none, since end is exclusive.
    auto it = std::upper_bound(entries.begin(), entries.end(), at,
                               [](std::int64_t v, const PTXStructureIndex::Entry& e) { return v < e.offset; });
    if (it == entries.begin()) return nullptr;
    --it;
    return at < it->end ? &*it : nullptr;
}

// The content type of a block starting at `at` inside a top-level block; nothing
// when no plausible header starts there.
std::optional<std::uint16_t> blockAt(std::span<const std::byte> buffer, std::span<const PTXStructureIndex::Entry> top,
                                     std::int64_t at) {
    const auto* holder = topLevelHolding(top, at);
    if (!holder) return std::nullopt;
    const auto header = PTXStructureIndex::Entry::read(buffer, at, holder->end);
    // A block type above 0xff counts as no block: 0x0101 shifted right by 8 leaves 1 and is
    // refused, 0x0001 leaves 0 and passes.
    if (!header || (header->blockType >> 8) != 0) return std::nullopt;
    return header->contentType;
}

std::int64_t readAddress(std::span<const std::byte> buffer, std::int64_t at, int width) {
    return static_cast<std::int64_t>(
        ByteCursor::at(buffer, static_cast<std::uint64_t>(at)).uintLE(static_cast<std::size_t>(width), "registry address"));
}

// The spans and the report are borrowed, so the buffer, the index entries and the report must
// outlive the Auditor.
struct Auditor {
    std::span<const std::byte> buffer;
    std::span<const PTXStructureIndex::Entry> top;
    PTXRegistryAuditReport& report;

    void finding(const PTXRegistryAuditReference& ref, const std::string& what) {
        report.findings.push_back({ref, "registry row " + std::to_string(ref.row) + " (" + what + ", at byte " +
                                            std::to_string(ref.fieldOffset) + ") points at byte " +
                                            std::to_string(ref.address) + ", which holds " +
                                            describe(ref.foundContentType)});
    }

    PTXRegistryAuditReference reference(const PTXRegistry::Entry0002& row, std::int64_t payloadStart,
                                        std::int64_t field, std::int64_t offsetInRow, int width) {
        // Row offsets count from the payload start, because the rows come from parseEntries:
        // payload 200, row 40 and an owner site at 11 give byte 251.
        const auto at = payloadStart + row.offset + offsetInRow;
        const auto address = readAddress(buffer, at, width);
        return {.row = row.index,
                .field = field,
                .fieldOffset = at,
                .address = address,
                .foundContentType = blockAt(buffer, top, address)};
    }

    void ownerSite(const PTXRegistry::Entry0002& row, std::int64_t payloadStart) {
        auto ref = reference(row, payloadStart, -1, *row.ownerSiteOffset, 4);
        report.references.push_back(ref);
        const auto* holder = topLevelHolding(top, ref.address);
        const bool topStart = holder && holder->offset == ref.address;
        // A row without address fields leaves this empty, so its owner site cannot pass the check
        // for the first reference.
        const auto first = row.addressOffsets.empty()
                               ? std::nullopt
                               : std::optional(readAddress(buffer, payloadStart + row.offset + row.addressOffsets[0], 4));
        // Both bounds are strict: for a block from 500 to 900, a first reference of 640 passes,
        // while 500, the block itself, and 900, the byte just past it, do not.
        const bool holdsFirst = topStart && first && *first > ref.address && *first < holder->end;
        if (!topStart) finding(ref, "owner site, expected the start of a top-level block");
        else if (!holdsFirst) finding(ref, "owner site, expected the top-level block holding the row's first reference");
    }

    void row(const PTXRegistry::Entry0002& row, std::int64_t payloadStart) {
        // The owner site is recorded before the fields, which follow in layout order;
        // changedTargets relies on this order when it pairs references.
        if (row.ownerSiteOffset) ownerSite(row, payloadStart);
        for (std::size_t f = 0; f < row.addressOffsets.size(); ++f) {
            // The enumerator's value is the width in bytes, so u24 reads 3.
            auto ref = reference(row, payloadStart, static_cast<std::int64_t>(f), row.addressOffsets[f],
                                 static_cast<int>(row.addressWidths[f]));
            report.references.push_back(ref);
            const auto& expected = row.expectedContentTypes[f];
            const auto what = "address field " + std::to_string(f);
            // This test must come first, because the next branch dereferences the found type. A
            // field without an expected type accepts any block.
            if (!ref.foundContentType) finding(ref, what + ", expected a block start");
            else if (expected && *expected != *ref.foundContentType) finding(ref, what + ", expected " + hex4(*expected));
        }
    }
};

}  // namespace

PTXRegistryAuditReport audit(std::span<const std::byte> buffer) {
    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(buffer, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        // Rethrown under the audit's own code, which requireClean tests for.
        throw BuildFailure::of(BuildFailure::Code::registryAudit, std::string("Registry audit: ") + e.what());
    }
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!registry)
        throw BuildFailure::of(BuildFailure::Code::registryAudit,
                               "Registry audit: the session has no single top-level registry block (0x0002)");
    const auto payload = buffer.subspan(static_cast<std::size_t>(registry->payloadStart),
                                        static_cast<std::size_t>(registry->end - registry->payloadStart));
    PTXRegistry::ParseFault fault;
    const auto rows = PTXRegistry::parseEntries(payload, fault);
    if (!rows) {
        // The fault counts from the payload start, so the sum is a position in the whole buffer,
        // like those in the findings.
        const auto at = registry->payloadStart + fault.rowOffset;
        throw BuildFailure::of(
            BuildFailure::Code::registryAudit,
            "Registry audit: the registry block at byte " + std::to_string(registry->offset) + " does not parse: " +
                (fault.rowIndex >= 0 ? "row " + std::to_string(fault.rowIndex) + " at byte " + std::to_string(at) + ": "
                                     : std::string()) +
                fault.reason);
    }
    PTXRegistryAuditReport report{.registryOffset = registry->offset, .rowCount = static_cast<std::int64_t>(rows->size())};
    Auditor auditor{buffer, index.entries, report};
    for (const auto& row : *rows) auditor.row(row, registry->payloadStart);
    return report;
}

void requireClean(std::span<const std::byte> buffer, std::string_view site) {
    PTXRegistryAuditReport report;
    try {
        report = audit(buffer);
    } catch (const BuildFailure& e) {
        // Failures with other codes pass through unchanged, without the site prefix.
        if (e.code != BuildFailure::Code::registryAudit) throw;
        throw BuildFailure::message(std::string(site) + ": " + e.what());
    }
    if (report.findings.empty()) return;
    std::string text = std::string(site) + ": the session registry does not audit clean (" +
                       std::to_string(report.findings.size()) + " findings): " + report.findings.front().problem;
    // The text quotes at most two findings; the count before them gives the total.
    if (report.findings.size() > 1) text += "; " + report.findings[1].problem;
    throw BuildFailure::message(text);
}

std::vector<std::string> changedTargets(const PTXRegistryAuditReport& before, const PTXRegistryAuditReport& after) {
    std::vector<std::string> out;
    // With different counts, equal positions need not mean the same field, and the loop could read
    // past the shorter list.
    if (before.references.size() != after.references.size()) {
        out.push_back("the registry holds " + std::to_string(after.references.size()) + " addresses, before " +
                      std::to_string(before.references.size()));
        return out;
    }
    for (std::size_t i = 0; i < before.references.size(); ++i) {
        const auto& a = before.references[i];
        const auto& b = after.references[i];
        // Addresses may differ without a line, since a splice moves them: 0x251a at byte 500
        // before and at 620 after counts as unchanged.
        if (a.foundContentType != b.foundContentType)
            out.push_back("row " + std::to_string(b.row) + " field " + std::to_string(b.field) + ": " +
                          describe(a.foundContentType) + " at byte " + std::to_string(a.address) + " before, " +
                          describe(b.foundContentType) + " at byte " + std::to_string(b.address) + " after");
    }
    return out;
}

}  // namespace PTXRegistryAudit
