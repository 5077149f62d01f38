/*
 * Walks one timeline owner block from front to back and records where its rows, items and footer
 * lie. All offsets count from the start of the session bytes, so they hold only until those bytes
 * are moved. Each block has to begin exactly where the one before it ended, and the first mismatch
 * throws through guard, so a caller gets a complete layout or none.
 */
#include "VantrelPTXWrite/Session/PTXTimelineLayout.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Session/detail/PTXBufferBytes.h"

#include <array>

namespace bytes = detail::PTXBufferBytes;

namespace {

using Entry = PTXStructureIndex::Entry;

// Bounds the counts and label lengths read from the bytes, before a loop or an offset relies on
// them. The largest value accepted is 999,999.
constexpr std::int64_t kCountLimit = 1'000'000;

[[noreturn]] void guard(const char* text) { throw PTXExpandFailure::invalidTemplate(text); }

// Accepts only well-formed UTF-8; empty text passes. The bytes C3 A9 give cp = 3, then 3 << 6 |
// 0x29 = 0xE9, and i moves on by 2.
bool validUTF8(std::span<const std::byte> text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = std::to_integer<unsigned>(text[i]);
        std::size_t n = 0;
        unsigned cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        // The last continuation byte sits at i + n, so that index must lie inside the text before
        // the loop reads it.
        if (i + n >= text.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = std::to_integer<unsigned>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Refuses values written with more bytes than they need (C0 80 decodes to 0, below 0x80),
        // values above 0x10FFFF and the surrogate range.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

PTXTimelineLayout PTXTimelineLayout::parse(std::span<const std::byte> b, std::int64_t ownerOffset, std::int64_t ownerSize,
                                           std::int64_t ownerEnd) {
    const auto length = static_cast<std::int64_t>(b.size());
    // A block ends seven bytes after its offset plus its size, so limit lies seven bytes before
    // the owner's end.
    const auto limit = ownerOffset + ownerSize;
    const auto owner = Entry::header(b, ownerOffset);
    if (ownerOffset < 0 || length < ownerEnd || ownerOffset + 13 > ownerEnd || !owner ||
        owner->contentType != PTXContentType::timelineOwner)
        guard("timeline owner moved");
    const std::int64_t rowCount = ByteCursor::at(b, owner->payloadStart).u32le("timeline layout field");
    if (rowCount >= kCountLimit) guard("timeline row count");
    PTXTimelineLayout layout{.owner = {ownerOffset, ownerSize, ownerEnd}};
    auto at = ownerOffset + 13;
    for (std::int64_t r = 0; r < rowCount; ++r) {
        const auto rowBlock = at + 16 > ownerEnd ? std::nullopt : Entry::header(b, at);
        if (!rowBlock || rowBlock->contentType != PTXContentType::timelineRow) guard("timeline row chain");
        Row row{.offset = at, .size = rowBlock->size, .end = rowBlock->end};
        // The smallest row has 9 header bytes, a 4-byte label length, no label, a 4-byte item
        // count and 2 trailing bytes: 19 bytes, hence size 12.
        if (row.size < 12 || row.end > ownerEnd) guard("timeline row span");
        const std::int64_t labelLength = ByteCursor::at(b, rowBlock->payloadStart).u32le("timeline layout field");
        const auto labelEnd = at + 13 + labelLength;
        // The bounds come first in this condition, so the label is cut out of the span only once
        // it and the item count after it are known to fit.
        if (labelLength >= kCountLimit || labelEnd + 4 > row.end ||
            !validUTF8(b.subspan(static_cast<std::size_t>(at + 13), static_cast<std::size_t>(labelLength))))
            guard("timeline row label");
        row.label.assign(reinterpret_cast<const char*>(b.data() + at + 13), static_cast<std::size_t>(labelLength));
        row.itemCountOffset = labelEnd;
        const std::int64_t itemCount = ByteCursor::at(b, labelEnd).u32le("timeline layout field");
        if (itemCount >= kCountLimit) guard("timeline item count");
        const auto rowLimit = at + row.size;
        auto item = labelEnd + 4;
        for (std::int64_t k = 0; k < itemCount; ++k) {
            const auto itemBlock = item + 18 > rowLimit ? std::nullopt : Entry::header(b, item);
            if (!itemBlock || itemBlock->contentType != PTXContentType::timelineItem) guard("timeline item chain");
            const std::int64_t size = itemBlock->size;
            const auto record = Entry::header(b, itemBlock->payloadStart);
            if (size < 18 || item + size > rowLimit || !record || record->contentType != PTXContentType::timelineItemRecord)
                guard("timeline item payload");
            const std::int64_t recordSize = record->size;
            // The record, then the fade byte and 01 (Pro Tools 2019-2021) or 01 01 (2022 and later).
            if (recordSize < 9 || (size != recordSize + 11 && size != recordSize + 12)) guard("timeline item extent");
            row.items.push_back({item, size, itemBlock->payloadStart});
            item = itemBlock->end;
            // Only an item with a successor is tested: the last one ends two bytes before the
            // row's end, which is already past rowLimit.
            if (k + 1 < itemCount && item > rowLimit) guard("timeline item continuation");
        }
        // Exactly two bytes follow the last item, or the item count when the row has no items.
        if (row.end != item + 2) guard("timeline row trailer");
        at = row.end;
        layout.rows.push_back(std::move(row));
    }
    if (at == ownerEnd) {
        // The rows run to the owner's end: no footer (Pro Tools 2019-2021).
        layout.footer = {ownerEnd, ownerEnd};
        return layout;
    }
    // The footer: an empty block (block type 2, size 6) whose first six bytes end
    // the owner's size counted from its first byte.
    const auto footer = limit - at == 6 ? Entry::header(b, at) : std::nullopt;
    if (!footer || footer->blockType != 2 || footer->size != 6) guard("timeline owner footer");
    layout.footer = {at, limit};
    return layout;
}
