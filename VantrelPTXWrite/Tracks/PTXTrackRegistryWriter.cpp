/*
 * Locates child blocks inside track blocks, describes a grown track registry row by row, and tells
 * the session registry where each grown family took its new bytes. childOffsets is the base of the
 * layout: buildFamily2624Layout runs it over the registry for the rows, then over single rows for
 * their mixer and insert blocks. familyInsertions works on the family as it was before growth and
 * takes just the length from the grown block. A block's size value counts from its byte 7, so
 * `end` lies 7 bytes past `endFromStart()`, and the code picks between the two on purpose. No
 * state is kept between calls; the two patch functions change the caller's buffer in place.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <algorithm>
#include <cassert>

namespace PTXTrackRegistryWriter {

namespace {

using namespace PTXTrackBytes::detail;

std::int64_t len(std::span<const std::byte> b) { return static_cast<std::int64_t>(b.size()); }
std::uint8_t at8(std::span<const std::byte> b, std::int64_t i) {
    return ByteCursor::at(b, static_cast<std::size_t>(i)).u8("track registry field");
}
std::uint16_t at16(std::span<const std::byte> b, std::int64_t i) {
    return ByteCursor::at(b, static_cast<std::size_t>(i)).u16le("track registry field");
}
std::uint32_t at32(std::span<const std::byte> b, std::int64_t i) {
    return ByteCursor::at(b, static_cast<std::size_t>(i)).u32le("track registry field");
}

// childOffsets lists offsets in ascending order, so the front one is the child nearest the
// parent's start.
std::optional<std::int64_t> firstChild(std::span<const std::byte> b, std::int64_t start, std::int64_t length,
                                       std::uint16_t contentType) {
    const auto found = childOffsets(b, start, length, contentType);
    if (found.empty()) return std::nullopt;
    return found.front();
}

// Every block header of a content type from 9 to length - 9 whose size is at
// least `minimumSize` (2 or more), a byte scan that does not step over blocks.
std::vector<PTXStructureIndex::Entry> scan(std::span<const std::byte> b, std::uint16_t contentType,
                                           std::uint32_t minimumSize) {
    std::vector<PTXStructureIndex::Entry> out;
    for (std::int64_t i = 9; i + 9 <= len(b); ++i)
        if (const auto block = PTXStructureIndex::Entry::header(b, i);
            block && block->contentType == contentType && block->size >= minimumSize)
            out.push_back(*block);
    return out;
}

}  // namespace

std::vector<std::int64_t> childOffsets(std::span<const std::byte> bytes, std::int64_t start, std::int64_t length,
                                       std::uint16_t contentType) {
    std::vector<std::int64_t> out;
    const auto limit = start + length;
    // Starting 9 bytes in skips the parent's own header, which would otherwise be found as a block
    // itself.
    for (auto i = start + 9; i < limit - 8;) {
        if (i + 9 > len(bytes)) break;
        // A child's block type fits one byte and is not zero, and it lies inside
        // the parent when its size counts from its first byte.
        const auto block = PTXStructureIndex::Entry::header(bytes, i);
        if (!block || i + 9 > limit || block->blockType == 0 || block->blockType > 0xFF || block->size < 9 ||
            block->endFromStart() > limit || block->contentType == 0) {
            // A rejected position moves the scan by a single byte, because a marker value inside
            // plain payload may stand just in front of a real child.
            ++i;
            continue;
        }
        if (block->contentType == contentType) out.push_back(i);
        // The step is the same whether or not the type matched, so blocks nested in a child are
        // not reported. To reach a grandchild, search the child in turn. A child at 9 with size 20
        // must fit by byte 29, and the scan goes on at 36.
        i = block->end;
    }
    return out;
}

std::optional<PTXBlocks::Found> firstBlock(std::span<const std::byte> bytes, std::int64_t length, std::uint16_t contentType) {
    // A negative length searches nothing and one past the buffer is cut to it, so `first` is not
    // asked for more bytes than there are.
    const auto n = std::clamp<std::int64_t>(length, 0, len(bytes));
    return PTXBlocks::findFirstBlock(bytes.first(static_cast<std::size_t>(n)), contentType);
}

std::optional<Family2624Layout> buildFamily2624Layout(std::span<const std::byte> block, std::int64_t sessionOffset) {
    const auto registry = PTXStructureIndex::Entry::header(block, 0);
    if (block.size() < 13 || !registry) return std::nullopt;
    // The registry and its rows count their sizes from their first byte.
    const auto size = registry->endFromStart();
    std::vector<std::pair<std::int64_t, std::uint16_t>> rows;
    for (const std::uint16_t type :
         {PTXContentType::audioTrackRow, PTXContentType::auxTrackRow, PTXContentType::midiTrackRow,
          PTXContentType::instrumentTrackRow, PTXContentType::videoTrackRow, PTXContentType::folderTrackRow})
        for (const auto offset : childOffsets(block, 0, size, type)) rows.emplace_back(offset, type);
    // The rows were gathered type by type; the ordinals below need them in block order. Each pass
    // walks the same children, so an offset occurs once.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Family2624Layout layout{.registryOffset = sessionOffset};
    std::int64_t ordinal = 0;
    // A missing block becomes 0 and not `sessionOffset`, which would look like a real address.
    const auto inSession = [&](std::optional<std::int64_t> relative) { return relative ? sessionOffset + *relative : 0; };
    for (const auto& [d, type] : rows) {
        if (type == PTXContentType::videoTrackRow) {
            layout.videoRowOffsets.push_back(sessionOffset + d);
            continue;
        }
        layout.otherRowOffsets.push_back(sessionOffset + d);
        // MIDI and folder rows use up an ordinal although they get no detail. For rows audio,
        // video, MIDI, aux the audio row is 1, MIDI 2 and aux 3, and the details hold ordinals 1
        // and 3.
        ++ordinal;
        const auto row = PTXStructureIndex::Entry::header(block, d);  // a child, so a header
        const auto rowSize = row->size;
        Family2624Detail detail{.rowOffset = sessionOffset + d,
                                .rowContentType = type,
                                .rowBlockType = row->blockType,
                                .ordinal = ordinal};
        if (type == PTXContentType::audioTrackRow || type == PTXContentType::auxTrackRow) {
            // In audio and aux rows the insert area sits inside the mixer owner, which
            // childOffsets steps over, so it takes a second search within that owner.
            const auto mixer = firstChild(block, d, rowSize, PTXContentType::mixerOwner);
            std::optional<std::int64_t> insertArea;
            if (const auto owner = mixer ? PTXStructureIndex::Entry::header(block, *mixer) : std::nullopt)
                insertArea = firstChild(block, *mixer, owner->size, PTXContentType::insertArea);
            detail.mixerOwnerOffset = inSession(mixer);
            detail.insertAreaOffset = inSession(insertArea);
            // Set by the row's type: it is true even when no mixer owner was found and its offset
            // is 0.
            detail.hasMixer = true;
        } else if (type == PTXContentType::instrumentTrackRow) {
            // An instrument row holds its insert area as a direct child, with no mixer owner
            // between.
            detail.insertAreaOffset = inSession(firstChild(block, d, rowSize, PTXContentType::insertArea));
        } else {
            continue;
        }
        layout.details.push_back(detail);
    }
    return layout;
}

bool isFamily2624Row(std::span<const std::byte> r, std::uint32_t address) {
    const auto n = len(r);
    // More than 21 bytes are needed for the u32 at 18 to be readable.
    if (n <= 21 || at8(r, 4) != 1) return false;
    // Lengths such as 34, 49 and 64 are 19 bytes plus groups of 15, and here the address at 18
    // alone decides. 56 and 67 leave remainders of 7 and 3, so the two forms cannot be confused.
    if ((n - 19) % 15 == 0 && n > 33) return at32(r, 18) == address;
    if (n == 56 || n == 67) {
        const auto type = at16(r, 9);
        return at32(r, 11) == address &&
               (type == PTXContentType::audioTrackRow || type == PTXContentType::auxTrackRow ||
                type == PTXContentType::instrumentTrackRow);
    }
    return false;
}

void setBlockSize(std::vector<std::byte>& block) {
    // Under 7 bytes the unsigned subtraction would wrap to a huge size. A 60-byte block gets 53.
    assert(block.size() >= 7 && block.size() - 7 <= 0xFFFFFFFFu);
    PTXBlocks::patchSize(block, 0, static_cast<std::uint32_t>(block.size() - 7), "track registry field",
                         &BuildFailure::fromSink);
}

void addToRowCount(std::vector<std::byte>& block, std::int64_t n) {
    // The sum is taken in 64 bits so that a negative n or an overflow shows before the value is
    // narrowed to u32.
    const auto sum = std::int64_t{ByteCursor::at(block, 9).u32le("track registry field")} + n;
    assert(sum >= 0 && sum <= 0xFFFFFFFFll);
    ByteSink::patchU32le(block, 9, static_cast<std::uint32_t>(sum), "track registry field", &BuildFailure::fromSink);
}

std::vector<PTXRegistry::Insertion> familyInsertions(std::uint16_t contentType, std::span<const std::byte> before,
                                                     std::span<const std::byte> after, std::int64_t offset,
                                                     std::int64_t trackCount) {
    const auto growth = len(after) - len(before);
    if (growth == 0) return {};
    // The family's last byte, used when the growth is appended: a 60-byte family at 1000 gives
    // 1059, one before the first new byte at 1060.
    const auto last = offset + len(before) - 1;
    switch (contentType) {
        case PTXContentType::timelineOwner:
            // New bytes go in front of the footer when there is one, so the footer moves with the
            // growth.
            if (const auto footer = PTXBlocks::cutFooter(before)) return {{offset + *footer - 1, growth}};
            return {{last, growth}};
        case PTXContentType::playlistCatalogue: {
            const auto rows = scan(before, PTXContentType::playlistCatalogueRow, 9);
            if (!rows.empty()) return {{offset + rows.back().endFromStart() - 1, growth}};
            return {{offset + len(before) - 7, growth}};
        }
        case PTXContentType::trackCatalogueFamily2107:
        case PTXContentType::trackRegistry:
            // Byte 8 is the last of the 9-byte header, so the growth is reported at the start of
            // the payload.
            return {{offset + 8, growth}};
        case PTXContentType::countedTrackRegistry:
            return {{offset + 26, growth}};
        case PTXContentType::trackCatalogueFamily202B: {
            std::vector<PTXRegistry::Insertion> out;
            // Each group reports its own share, not the whole growth: extendTrackGroups puts one
            // u16 per track before the group's first FE FF pair. With 3 tracks and two groups that
            // is two insertions of 6 bytes. Both positions are those of the ungrown family, so the
            // second is not shifted by the first.
            for (const auto& group : scan(before, PTXContentType::trackCatalogueBlock202A, 9)) {
                const auto end = std::min(group.endFromStart(), len(before));
                for (auto t = group.payloadStart; t + 1 < end; ++t)
                    if (at8(before, t) == 0xFE && at8(before, t + 1) == 0xFF) {
                        out.push_back({offset + t - 1, 2 * trackCount});
                        break;
                    }
            }
            return out;
        }
        case PTXContentType::mixViewSettings: {
            const auto entries = scan(before, PTXContentType::viewEntry, 9);
            if (!entries.empty()) return {{offset + entries.front().offset - 1, growth}};
            return {{last, growth}};
        }
    default:
        return {{last, growth}};
    }
}

}  // namespace PTXTrackRegistryWriter
