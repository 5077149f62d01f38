/*
 * Appends rows to two counted lists inside a session buffer and tells the caller at which position
 * each row stands. Both public append functions go through one helper, which finds the list as the
 * only block of its type, parses its rows, works out what is new and only then edits the buffer.
 * The edit has a fixed order: insert the bytes, patch the list's count and size, then report the
 * growth to the registry. A refusal by the helper's own checks therefore returns nothing before a
 * byte has changed.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertDeclInjector.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>
#include <limits>

namespace PTXInsertDeclInjector {
namespace {

// Appends `rows` (those not already listed when `reuse`) behind the list's last
// row; returns each row's position.
std::optional<std::vector<std::uint16_t>> append(Bytes& session, std::uint16_t listType, std::uint16_t blockType,
                                                 std::uint16_t rowType, std::span<const Bytes> rows, bool reuse) {
    const auto list = uniqueBlockOfContentType(session, listType);
    if (!list || list->blockType != blockType) return std::nullopt;
    const auto existing = listRows(session, *list, rowType);
    if (!existing) return std::nullopt;
    // Whole copies of the rows, header included, so that a row is reused only if it matches byte
    // for byte.
    std::vector<Bytes> listed;
    for (const auto& [start, end] : *existing)
        listed.emplace_back(session.begin() + static_cast<std::ptrdiff_t>(start),
                            session.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::uint16_t> positions;
    Bytes added;
    for (const auto& row : rows) {
        // `listed` also grows with the rows added here, so a row given twice is written once: two
        // equal new rows behind three listed ones both get position 3.
        const auto found = reuse ? std::find(listed.begin(), listed.end(), row) : listed.end();
        if (found != listed.end()) {
            positions.push_back(static_cast<std::uint16_t>(found - listed.begin()));
            continue;
        }
        // Positions are returned as 16-bit numbers, so the list is not allowed to grow past 0xFFFF
        // rows.
        if (listed.size() >= 0xFFFF) return std::nullopt;
        positions.push_back(static_cast<std::uint16_t>(listed.size()));
        listed.push_back(row);
        added.insert(added.end(), row.begin(), row.end());
    }
    const auto growth = static_cast<std::int64_t>(added.size());
    // The size field is a u32; the sum is taken in 64 bits and checked before the insertion.
    if (list->size + growth > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (growth == 0) return positions;
    // The bytes go in at the list's end, so its offset and payloadStart lie in front of them and
    // still hold for the two patches below.
    session.insert(session.begin() + static_cast<std::ptrdiff_t>(list->end), added.begin(), added.end());
    ByteSink::patchU32le(session, list->payloadStart, static_cast<std::uint32_t>(listed.size()),
                         "insert decl injector field", &BuildFailure::fromSink);
    PTXBlocks::patchSize(session, list->offset, static_cast<std::uint32_t>(list->size + growth),
                         "insert decl injector field", &BuildFailure::fromSink);
    // The offset is the list's end as it was before the growth, the point from which later bytes
    // have moved.
    const PTXRegistry::Insertion insertion{.offset = list->end, .length = growth};
    PTXRegistry::applyInsertions(session, std::span(&insertion, 1));
    return positions;
}

}  // namespace

std::optional<PTXStructureIndex::Entry> uniqueBlockOfContentType(std::span<const std::byte> session,
                                                                 std::uint16_t contentType) {
    try {
        const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
        return PTXStructureIndex::uniqueEntry(index.entries, contentType);
    } catch (const PTXStructureIndex::Fault&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> listRows(std::span<const std::byte> session,
                                                                           const PTXStructureIndex::Entry& list,
                                                                           std::uint16_t rowContentType) {
    if (list.payloadStart + 4 > list.end) return std::nullopt;
    const auto count = ByteCursor::at(session, list.payloadStart).u32le("insert decl injector field");
    // Each row needs at least a nine-byte header, so a count the block has no room for is refused
    // before the loop runs.
    if (count > static_cast<std::uint64_t>(list.end - list.payloadStart - 4) / 9) return std::nullopt;
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    auto at = list.payloadStart + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto row = PTXStructureIndex::Entry::parse(session, at, list.end);
        if (!row || row->contentType != rowContentType) return std::nullopt;
        rows.emplace_back(row->offset, row->end);
        at = row->end;
    }
    // Bytes left behind the last row mean that the count and the block do not agree.
    if (at != list.end) return std::nullopt;
    return rows;
}

std::optional<std::vector<std::uint16_t>> appendDeclarations(Bytes& session, std::span<const Bytes> declarations) {
    return append(session, PTXContentType::pluginCatalogue, 1, PTXContentType::insertDeclaration, declarations, true);
}

std::optional<std::vector<std::uint16_t>> fillUsedPluginList(Bytes& session, std::span<const Bytes> records) {
    return append(session, PTXContentType::pluginSettingsList, 2, PTXContentType::pluginSettingsRecord, records, true);
}

}  // namespace PTXInsertDeclInjector
