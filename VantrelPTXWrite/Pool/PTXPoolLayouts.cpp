#include "VantrelPTXWrite/Pool/PTXPoolLayouts.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <algorithm>

#include <cstdio>
#include <optional>
#include <set>

namespace {

BuildFailure fault(const std::string& site) { return PTXExpandFailure::invalidTemplate(site); }

// A block header at `at` whose end lies within `bound`; nothing otherwise.
std::optional<PTXStructureIndex::Entry> headerWithin(std::span<const std::byte> data, std::int64_t at, std::int64_t bound) {
    if (at < 0 || bound > static_cast<std::int64_t>(data.size()) || at + 9 > bound) return std::nullopt;
    return PTXStructureIndex::Entry::parse(data, at, bound);
}

}  // namespace

std::string PTXPoolBytes::hex4(std::uint16_t contentType) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", contentType);
    return text;
}

PTXPoolRootLayout PTXPoolRootLayout::parse(std::span<const std::byte> buffer, std::span<const std::uint16_t> contentTypes) {
    std::optional<PTXStructureIndex> index;
    try {
        index = PTXStructureIndex::build(buffer, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        throw fault(std::string("pool root structure: ") + e.what());
    }
    PTXPoolRootLayout layout;
    for (const auto type : std::set<std::uint16_t>(contentTypes.begin(), contentTypes.end())) {
        std::vector<PTXStructureIndex::Entry> found;
        for (const auto& entry : index->entries)
            if (entry.contentType == type) found.push_back(entry);
        if (found.size() != 1)
            throw fault("pool root owner 0x" + PTXPoolBytes::hex4(type) + " count " + std::to_string(found.size()));
        const auto& e = found.front();
        if (e.size < 2 || e.end - e.offset != e.size + 7) throw fault("pool root owner span 0x" + PTXPoolBytes::hex4(type));
        layout.slots[type] = {e.offset, e.size, e.end};
    }
    return layout;
}

PTXPoolTemplateLayout PTXPoolTemplateLayout::parse(std::span<const std::byte> buffer) {
    std::optional<PTXStructureIndex> index;
    try {
        index = PTXStructureIndex::build(buffer, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        throw fault(std::string("audio-pool root structure: ") + e.what());
    }
    if (index->entries.empty() || index->entries.front().offset != PTXStructureIndex::rootOffset)
        throw fault("audio-pool root boundary");
    // Blocks smaller than a content type and a little payload travel inside the next prefix.
    constexpr std::int64_t kSmallestKeptSize = 6;
    constexpr std::int64_t kTail = 7;
    PTXPoolTemplateLayout layout;
    std::int64_t cursor = PTXStructureIndex::rootOffset;
    for (const auto& e : index->entries) {
        if (e.offset < cursor || e.end - (e.offset + e.size) != kTail)
            throw fault("audio-pool owner span 0x" + PTXPoolBytes::hex4(e.contentType));
        if (e.size < kSmallestKeptSize) continue;
        layout.blocks.push_back({.offset = e.offset,
                                 .size = e.size,
                                 .contentType = e.contentType,
                                 .prefix = {buffer.begin() + cursor, buffer.begin() + e.offset}});
        cursor = e.offset + e.size;
    }
    // The seven bytes after the last kept span are the end of the session
    // registry's last row, an address among them: zero in every session Pro Tools
    // saved (all below 16 MiB), not in a larger one. The splice copies them, so
    // only their count is checked.
    if (buffer.size() - static_cast<std::size_t>(cursor) != kTail) throw fault("audio-pool root trailer");
    // The expansion puts one base template in the place of one block of its type.
    for (const auto type : PTXTemplateCatalog::baseContentTypes()) {
        const auto count = std::count_if(layout.blocks.begin(), layout.blocks.end(), [&](const Block& b) { return b.contentType == type; });
        if (count >= 2) throw fault("audio-pool donor owner 0x" + PTXPoolBytes::hex4(type) + " count " + std::to_string(count));
    }
    return layout;
}

PTXPoolSlot PTXPoolRootLayout::requireSlot(std::uint16_t contentType) const {
    const auto it = slots.find(contentType);
    if (it == slots.end()) throw PTXExpandFailure::requiredBlock(contentType);
    return it->second;
}

PTXPoolRegionLayout PTXPoolRegionLayout::parse(std::span<const std::byte> buffer, const PTXPoolSlot& owner) {
    const auto O = owner.offset;
    const auto E = owner.end;
    const auto header = PTXStructureIndex::Entry::header(buffer, O);
    if (static_cast<std::int64_t>(buffer.size()) < E || O + 13 > E || !header ||
        header->contentType != PTXContentType::audioRegionOwner)
        throw fault("audio-region owner moved");
    const auto count = static_cast<std::int64_t>(ByteCursor::at(buffer, O + 9).u32le("pool layouts field"));
    if (count >= 1'000'000) throw fault("audio-region count");
    PTXPoolRegionLayout layout{.owner = owner};
    std::int64_t cursor = O + 13;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto row = headerWithin(buffer, cursor, E);
        if (!row || row->contentType != PTXContentType::audioRegionRow || row->end <= cursor)
            throw fault("audio-region row chain");
        const auto region = headerWithin(buffer, row->offset + 9, row->end);
        if (!region || region->contentType != PTXContentType::region || region->end > row->end)
            throw fault("audio-region row chain");
        layout.rows.push_back({row->offset, row->size, row->end, region->offset, region->size, region->end});
        cursor = row->end;
    }
    const auto trailerZero = [&] {
        for (std::int64_t p = cursor; p < E; ++p)
            if (buffer[static_cast<std::size_t>(p)] != std::byte{0}) return false;
        return true;
    };
    if (cursor != E && !(E - cursor == 7 && trailerZero())) throw fault("audio-region trailer");
    layout.rowsEnd = cursor;
    return layout;
}

PTXPoolMetadataLayout PTXPoolMetadataLayout::parse(std::span<const std::byte> buffer, const PTXPoolSlot& owner) {
    const auto O = owner.offset;
    const auto S = owner.size;
    const auto header = PTXStructureIndex::Entry::header(buffer, O);
    if (static_cast<std::int64_t>(buffer.size()) < owner.end || S < 13 || !header ||
        header->contentType != PTXContentType::poolMetadataOwner)
        throw fault("pool metadata owner moved");
    PTXPoolMetadataLayout layout{
        .owner = owner,
        .descriptorCount = static_cast<std::int64_t>(ByteCursor::at(buffer, O + 9).u32le("pool layouts field"))};
    const auto E = owner.end;
    const auto names = headerWithin(buffer, O + 13, E);
    if (!names || names->contentType != PTXContentType::poolMetadataNames) throw fault("pool metadata names owner");
    layout.names = {names->offset, names->size, names->end};
    std::int64_t cursor = names->end;
    for (std::int64_t i = 0; i < layout.descriptorCount; ++i) {
        const auto d = headerWithin(buffer, cursor, E);
        if (!d || d->contentType != PTXContentType::poolFileDescriptor) throw fault("pool metadata descriptor chain");
        layout.rows.push_back({d->offset, d->size, d->end});
        cursor = d->end;
    }
    // Behind the descriptors: nothing (Pro Tools 2019), or four zero bytes and
    // an empty second name table (2022 and later: 5A, its block type, 00,
    // stored size 6, 0x103A, count 0), whole or without its last seven bytes.
    static constexpr std::uint8_t kTrailer[17] = {0, 0, 0, 0, 0x5A, 1, 0, 6, 0, 0, 0, 0x3A, 0x10, 0, 0, 0, 0};
    const auto left = E - cursor;
    bool ok = left == 0;
    if (left == 10 || left == 17) {
        ok = true;
        for (int i = 0; i < left; ++i)
            ok = ok && (i == 5 || buffer[static_cast<std::size_t>(cursor + i)] == std::byte{kTrailer[i]});
    }
    if (!ok) {
        std::string hex;
        char two[4];
        for (std::int64_t p = cursor; p < E && p < cursor + 64; ++p) {
            std::snprintf(two, sizeof two, "%02x", std::to_integer<unsigned>(buffer[static_cast<std::size_t>(p)]));
            hex += two;
        }
        throw fault("pool metadata trailer " + std::to_string(left) + ":" + hex);
    }
    layout.trailerBegin = cursor;
    layout.trailerEnd = E;
    return layout;
}
