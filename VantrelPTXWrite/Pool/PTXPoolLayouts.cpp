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

// The u32 row count an owner's payload starts with.
constexpr std::int64_t kRowCountLength = 4;

// A block header at `at` whose end lies within `bound`; nothing otherwise.
std::optional<PTXStructureIndex::Entry> headerWithin(std::span<const std::byte> data, std::int64_t at, std::int64_t bound) {
    if (at < 0 || bound > static_cast<std::int64_t>(data.size()) || at + PTXStructureIndex::headerLength > bound) return std::nullopt;
    return PTXStructureIndex::Entry::parse(data, at, bound);
}

// Behind the descriptors of the pool metadata owner: nothing (Pro Tools 2019),
// or four zero bytes and an empty second name table (2022 and later), whole or
// cut where its size would end counted from its first byte. The cut table keeps
// only its marker, its block type and the three low bytes of its size, too few
// bytes for a block header, so the fields are read one by one. The table's
// block type varies between sessions.
constexpr std::int64_t kTrailerLead = 4;
constexpr std::uint32_t kEmptyNameTableSize = 6;  // the content type and a zero row count
constexpr std::int64_t kCutTrailer = kTrailerLead + kEmptyNameTableSize;
constexpr std::int64_t kWholeTrailer = kTrailerLead + PTXStructureIndex::headerLength + 4;

bool isMetadataTrailer(std::span<const std::byte> trailer, std::int64_t at) {
    const auto left = static_cast<std::int64_t>(trailer.size());
    if (left == 0) return true;
    if (left != kCutTrailer && left != kWholeTrailer) return false;
    const bool cut = left == kCutTrailer;
    auto c = ByteCursor(trailer, static_cast<std::uint64_t>(at));
    if (c.u32le("pool metadata trailer lead") != 0 || c.u8("name table marker") != PTXStructureIndex::blockMarker)
        return false;
    c.skip(1, "name table block type");
    if (c.u8("name table block type high byte") != 0) return false;
    const auto size = cut ? c.u24le("name table size, cut") : c.u32le("name table size");
    if (size != kEmptyNameTableSize) return false;
    if (cut) return true;
    return c.u16le("name table content type") == PTXContentType::poolMetadataNames && c.u32le("name table row count") == 0;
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
    if (static_cast<std::int64_t>(buffer.size()) < E || O + PTXStructureIndex::headerLength + kRowCountLength > E || !header ||
        header->contentType != PTXContentType::audioRegionOwner)
        throw fault("audio-region owner moved");
    const auto count = static_cast<std::int64_t>(ByteCursor::at(buffer, header->payloadStart).u32le("pool layouts field"));
    if (count >= 1'000'000) throw fault("audio-region count");
    PTXPoolRegionLayout layout{.owner = owner};
    std::int64_t cursor = header->payloadStart + kRowCountLength;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto row = headerWithin(buffer, cursor, E);
        if (!row || row->contentType != PTXContentType::audioRegionRow || row->end <= cursor)
            throw fault("audio-region row chain");
        const auto region = headerWithin(buffer, row->payloadStart, row->end);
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
        .descriptorCount = static_cast<std::int64_t>(ByteCursor::at(buffer, header->payloadStart).u32le("pool layouts field"))};
    const auto E = owner.end;
    const auto names = headerWithin(buffer, header->payloadStart + kRowCountLength, E);
    if (!names || names->contentType != PTXContentType::poolMetadataNames) throw fault("pool metadata names owner");
    layout.names = {names->offset, names->size, names->end};
    std::int64_t cursor = names->end;
    for (std::int64_t i = 0; i < layout.descriptorCount; ++i) {
        const auto d = headerWithin(buffer, cursor, E);
        if (!d || d->contentType != PTXContentType::poolFileDescriptor) throw fault("pool metadata descriptor chain");
        layout.rows.push_back({d->offset, d->size, d->end});
        cursor = d->end;
    }
    const auto left = E - cursor;
    const bool ok = isMetadataTrailer(buffer.subspan(static_cast<std::size_t>(cursor), static_cast<std::size_t>(left)), cursor);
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
