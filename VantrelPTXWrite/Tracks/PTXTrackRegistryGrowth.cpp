/*
 * Grows the session's registry block, whose rows list the addresses of other blocks, so that newly
 * added tracks are registered in it. growRegistry copies the block out of the session, grows the
 * copy while the session stays still, and then puts it back. The first track other than video is
 * grown on its own because it may have to create the roster's list row; the rest follow in one
 * pass, or one by one when that pass declines. Video tracks come next, since they insert in front
 * of items already there, and the 0x2624 family is rebuilt last. Row offsets are found by scanning
 * and go stale with each insertion, so most steps look their row up again.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryGrowth.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Tracks/PTXTrackCatalogWriter.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace PTXTrackRegistryWriter {

namespace {

using namespace PTXTrackBytes::detail;
using Entry = PTXRegistry::Entry0002;

// The five bytes in front of an item that holds one address: a byte 1, the u16 data length 4 and
// the u16 address count 1. With the address and six zero bytes such an item takes 5 + 4 + 6 = 15
// bytes, the stride used throughout the offset arithmetic below.
constexpr std::array<std::uint8_t, 5> kItemLead{1, 4, 0, 1, 0};

std::size_t at(std::int64_t v) { return static_cast<std::size_t>(v); }

// The registry block's row count: the first u32 of its payload.
constexpr std::uint64_t kRowCountAt = PTXStructureIndex::headerLength;
std::int64_t len(std::span<const std::byte> b) { return static_cast<std::int64_t>(b.size()); }

// The rows of a registry copy by its grammar: a prefix (u32 depth, u16 family)
// in front of each FF FF FF FF marker, depth - 1 path elements, a zero word, an
// item count and the items; a row's extent runs to the end of the next prefix
// (to the block end for the last row). Stops at the first row that does not fit.
struct RowView {
    std::int64_t offset = 0;  // of the FF FF FF FF marker
    std::int64_t length = 0;  // to the end of the next row's prefix (the block end for the last)
};

// The result may hold fewer rows than the block declares, because reading stops quietly at a row
// that does not fit. A caller that must have the whole registry compares the size of the result
// with the count field, as rebuildFamily2624 and growOthersAtOnce do.
std::vector<RowView> rowViews(std::span<const std::byte> reg) {
    std::vector<RowView> rows;
    if (reg.size() < 19) return rows;
    const auto count = std::int64_t{ByteCursor::at(reg, kRowCountAt).u32le("track registry growth field")};
    // The first marker stands at 19, behind the row count (four bytes) and the first row's own
    // prefix (six bytes).
    std::int64_t r = 19;
    for (std::int64_t i = 0; i < count; ++i) {
        if (r + 13 > len(reg) || ByteCursor::at(reg, at(r)).u32le("track registry growth field") != 0xFFFFFFFFu) break;
        // The depth is read in front of the marker, from the six bytes that belong to the extent
        // of the row before.
        const auto depth = std::int64_t{ByteCursor::at(reg, at(r - 6)).u32le("track registry growth field")};
        if (depth < 1 || depth > 64) break;
        // Skips the marker and flag (5 bytes), the path at 11 bytes an element and the zero word.
        // At depth 1 the item count is at r + 9, at depth 2 at r + 5 + 11 + 4 = r + 20; the fixed
        // offsets in the functions below come from these two cases.
        auto p = r + 5 + 11 * (depth - 1) + 4;
        if (p + 4 > len(reg)) break;
        const auto items = std::int64_t{ByteCursor::at(reg, at(p)).u32le("track registry growth field")};
        p += 4;
        bool fits = true;
        for (std::int64_t k = 0; k < items && fits; ++k) {
            if (p + 5 > len(reg)) {
                fits = false;
                break;
            }
            // An item is a five-byte lead with its data length at +1, the data, and six more
            // bytes. Length 4 gives 15; a list item with three addresses has length 12 and takes
            // 23.
            p += 5 + std::int64_t{ByteCursor::at(reg, at(p + 1)).u16le("track registry growth field")} + 6;
        }
        if (!fits || p > len(reg)) break;
        const bool last = i + 1 == count;
        // A row that is not the last includes the prefix of the next one, so anything placed
        // behind a row's items has to go six bytes before its end.
        const auto end = last ? len(reg) : p + 6;
        if (end > len(reg)) break;
        rows.push_back({r, end - r});
        r = p + 6;
    }
    return rows;
}

Entry entryOf(std::span<const std::byte> reg, const RowView& v) {
    Entry e;
    e.offset = v.offset;
    e.length = v.length;
    e.bytes.assign(reg.begin() + v.offset, reg.begin() + v.offset + v.length);
    return e;
}

std::vector<Entry> rowsOf(std::span<const std::byte> reg) {
    std::vector<Entry> rows;
    for (const auto& v : rowViews(reg)) rows.push_back(entryOf(reg, v));
    return rows;
}

// The byte right behind the marker. Family rows and the track rows carry 1, the roster's list row
// carries 0, and the searches below tell them apart by it.
std::uint8_t flagAt(std::span<const std::byte> reg, const RowView& v) {
    return ByteCursor::at(reg, at(v.offset + 4)).u8("track registry growth field");
}

// The declared size leaves out the block's first seven bytes: a registry of 107 bytes declares
// 100. It has to be set again after the length changes.
void setSize(Bytes& reg) {
    PTXBlocks::patchSize(reg, 0, static_cast<std::uint32_t>(reg.size() - 7), "track registry growth field",
                         &BuildFailure::fromSink);
}
// The count has to follow the inserted rows at once, because rowViews reads no further than it
// says: an uncounted row would push the last row out of sight of the next search.
void addRows(Bytes& reg, std::int64_t n) {
    ByteSink::patchU32le(
        reg, kRowCountAt,
        static_cast<std::uint32_t>(std::int64_t{ByteCursor::at(reg, kRowCountAt).u32le("track registry growth field")} + n),
        "track registry growth field", &BuildFailure::fromSink);
}

// Everything from the position on moves back, so row offsets taken before the call no longer hold
// for what lies behind it.
void insertAt(Bytes& reg, std::int64_t position, const Bytes& bytes) {
    reg.insert(reg.begin() + position, bytes.begin(), bytes.end());
}

// The first block of a content type in the buffer and its children of another.
std::optional<std::int64_t> firstBlockOf(std::span<const std::byte> buffer, std::uint16_t contentType) {
    if (buffer.size() < 10) return std::nullopt;
    const auto found = firstBlock(buffer, static_cast<std::int64_t>(buffer.size()), contentType);
    if (!found) return std::nullopt;
    return found->offset;
}

// Gives an empty list when no valid header is found at the block's offset, the same answer as for
// a block without such children.
std::vector<std::int64_t> childrenOf(std::span<const std::byte> buffer, std::int64_t block, std::uint16_t contentType) {
    const auto header = PTXStructureIndex::Entry::header(buffer, block);
    if (!header) return {};
    return childOffsets(buffer, block, header->end - block, contentType);
}

// The 0x251a rows of the roster, with (video) or without (other) type code 8.
std::vector<std::int64_t> countedRows(std::span<const std::byte> buffer, std::int64_t roster, bool video) {
    std::vector<std::int64_t> out;
    for (const auto row : childrenOf(buffer, roster, PTXContentType::countedTrackRegistryRow)) {
        if (row + 9 >= len(buffer)) continue;
        if ((ByteCursor::at(buffer, at(row + 9)).u8("track registry growth field") == 8) == video) out.push_back(row);
    }
    return out;
}

// Builds a depth-2 row with one item, 45 bytes long. It starts at the marker, without a prefix of
// its own: the prefix already standing at the insertion place becomes this row's, and the six
// bytes at its end (depth 2, family 0x2519) open whatever row comes behind it.
Bytes trackRow(std::uint8_t flag, std::uint16_t pathIndex, std::int64_t roster, std::int64_t address) {
    Bytes b;
    addRaw(b, {0xFF, 0xFF, 0xFF, 0xFF, flag});
    ByteSink::appendU32le(b, pathIndex);
    ByteSink::appendU16le(b, PTXContentType::countedTrackRegistryRow);
    ByteSink::appendU32le(b, static_cast<std::uint32_t>(roster));
    ByteSink::appendU8(b, 0);
    ByteSink::appendU32le(b, 0);
    ByteSink::appendU32le(b, 1);
    addBytes(b, std::as_bytes(std::span(kItemLead)));
    ByteSink::appendU32le(b, static_cast<std::uint32_t>(address));
    addZeros(b, 6);
    addRaw(b, {2, 0, 0, 0, 0x19, 0x25});
    return b;
}

// A grown family whose registry row is missing would leave the new blocks
// unregistered: the session would open without them, so it is refused.
[[noreturn]] void missingFamilyRow(std::uint16_t family) {
    char text[64];
    std::snprintf(text, sizeof text, "family row of 0x%x is missing", family);
    throw PTXLayoutPlan::Fault::unexpectedLayout("<track registry>", text);
}

// 45 bytes is the size of a depth-2 row with a single one-address item: 5 for marker and flag, 11
// for the path element, 8 for zero word and count, 15 for the item and 6 for the next prefix. The
// type of the first path element is at +9.
bool isRosterPathRow(std::span<const std::byte> reg, const RowView& v, std::uint8_t flag) {
    return v.length >= 45 && flagAt(reg, v) == flag &&
           ByteCursor::at(reg, at(v.offset + 9)).u16le("track registry growth field") ==
               PTXContentType::countedTrackRegistryRow;
}

// What the growth of a track reads from the session's buffer, which it never
// changes: the same for every track, so found once.
struct BufferFacts {
    std::optional<std::int64_t> timelineOwner;     // 0x1054
    std::vector<std::int64_t> timelineRows;        // its 0x1052 rows
    std::optional<std::int64_t> catalogue;         // 0x1015
    std::vector<std::int64_t> catalogueRows;       // its 0x1014 rows
    std::optional<std::int64_t> roster;            // 0x2519
    std::vector<std::int64_t> counted;             // its 0x251a rows of other than video tracks
    std::vector<std::int64_t> countedVideo;        // ... and of video tracks
};

// Holds offsets into the given buffer, so the facts are good for as long as that buffer does not
// change. A block that is not found leaves its list empty.
BufferFacts bufferFacts(std::span<const std::byte> buffer) {
    BufferFacts facts;
    facts.timelineOwner = firstBlockOf(buffer, PTXContentType::timelineOwner);
    if (facts.timelineOwner) facts.timelineRows = childrenOf(buffer, *facts.timelineOwner, PTXContentType::timelineRow);
    facts.catalogue = firstBlockOf(buffer, PTXContentType::playlistCatalogue);
    if (facts.catalogue) facts.catalogueRows = childrenOf(buffer, *facts.catalogue, PTXContentType::playlistCatalogueRow);
    facts.roster = firstBlockOf(buffer, PTXContentType::countedTrackRegistry);
    if (facts.roster) {
        facts.counted = countedRows(buffer, *facts.roster, false);
        facts.countedVideo = countedRows(buffer, *facts.roster, true);
    }
    return facts;
}

// One track other than video as growTrack takes it.
struct TrackGrowth {
    std::int64_t c = 0;  // its ordinal among them
    std::string format;
    // Index of the track's first channel among the timeline rows, which is the number of audio
    // channels in the tracks before it.
    std::int64_t channelBase = 0;
    std::string kind;
    std::optional<std::int64_t> audioOrdinal;
};

// The addresses a track other than video adds: the roster's rows for the list
// and the track row, its channels' timeline rows and its catalogue row (audio).
struct TrackAddresses {
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::vector<std::int64_t> timelineRows;
    std::optional<std::int64_t> catalogueRow;
};

// The roster's counted rows fall into two halves: the first gives the addresses for the list row,
// the second those for the track rows. With 6 rows, track 1 takes rows 1 and 4. An index past the
// end is held at the last row, while timeline and catalogue rows past the end are left out.
TrackAddresses addressesOf(const BufferFacts& facts, const TrackGrowth& t) {
    TrackAddresses out;
    if (t.kind == "audio") {
        const auto channels = PTXTrackCatalogWriter::channelCount(t.format);
        for (std::int64_t k = 0; k < channels; ++k)
            if (t.channelBase + k < static_cast<std::int64_t>(facts.timelineRows.size()))
                out.timelineRows.push_back(facts.timelineRows[at(t.channelBase + k)]);
        // The catalogue is indexed by the position among audio tracks, not among all tracks: an
        // aux track in between must not shift it. Without an audio ordinal the track's own ordinal
        // is used.
        const auto pick = t.audioOrdinal.value_or(t.c);
        if (facts.catalogue && pick < static_cast<std::int64_t>(facts.catalogueRows.size()))
            out.catalogueRow = facts.catalogueRows[at(pick)];
    }
    const auto q = static_cast<std::int64_t>(facts.counted.size());
    if (q > 0) {
        out.first = facts.counted[at(std::min(t.c, q - 1))];
        out.second = facts.counted[at(std::min(q / 2 + t.c, q - 1))];
    }
    return out;
}

// Declared ahead because growTrack, which stands outside this unnamed namespace, calls it before
// its definition.
void growTrackWith(const BufferFacts& facts, Bytes& registry, const TrackGrowth& t, std::int64_t videoSlotBase,
                   std::span<const std::int64_t> videoHint);

}  // namespace

// A family's row is recognised by its first item, which holds the address of the owner block
// itself. In a depth-1 row that address is at +18: 13 bytes up to the first item and its five-byte
// lead. The returned entry is a copy with the offset of the moment, so it has to be fetched again
// after the registry has changed in front of it.
std::optional<Entry> familyRow(const Bytes& registry, std::int64_t owner, bool depthOneOnly) {
    for (const auto& v : rowViews(registry)) {
        // 34 bytes is a depth-1 row with one item: 13 + 15 + 6.
        if (v.length < 34 || flagAt(registry, v) != 1) continue;
        // A depth-1 row of one-address items is 19 + 15n bytes long. Single-item rows of depth 2,
        // 3 and 4 have 45, 56 and 67 bytes, which leave remainders of 11, 7 and 3 here and are
        // passed over.
        if (depthOneOnly && (v.length - 19) % 15 != 0) continue;
        if (std::int64_t{ByteCursor::at(registry, at(v.offset + 18)).u32le("track registry growth field")} == owner)
            return entryOf(registry, v);
    }
    return std::nullopt;
}

// The items go behind the row's last item, before the 6-byte prefix of the row
// that follows, which stays as it is: in the documented layout that row is the
// family's own depth-2 row, in sessions Pro Tools 2019 saved it is the next family's.
void appendItems(Bytes& registry, const Entry& row, std::span<const std::int64_t> addresses) {
    // The row must be a depth-1 row, since +9 is its item count there and the type of a path
    // element in deeper rows. Its offset and length must still match the registry. Nothing to add
    // means nothing is touched, not even the size.
    if (addresses.empty()) return;
    const auto r = row.offset;
    const auto n = std::int64_t{ByteCursor::at(registry, at(r + 9)).u16le("track registry growth field")};
    ByteSink::patchU16le(registry, at(r + 9),
                         static_cast<std::uint16_t>(n + static_cast<std::int64_t>(addresses.size())),
                         "track registry growth field", &BuildFailure::fromSink);
    Bytes chunks;
    for (const auto address : addresses) {
        addBytes(chunks, std::as_bytes(std::span(kItemLead)));
        ByteSink::appendU32le(chunks, static_cast<std::uint32_t>(address));
        addZeros(chunks, 6);
    }
    // For a row with one item the length is 34, so the new items go in at r + 28, right behind the
    // 13 + 15 bytes in use.
    insertAt(registry, r + row.length - 6, chunks);
    setSize(registry);
}

// Makes the address the item at `index`, moving the later ones back; an index at or past the count
// appends instead. As in appendItems, the row must be of depth 1 and its offset current.
void insertItem(Bytes& registry, const Entry& row, std::int64_t index, std::int64_t address) {
    const auto r = row.offset;
    const auto n = std::int64_t{ByteCursor::at(registry, at(r + 9)).u16le("track registry growth field")};
    if (index >= n) {
        const std::int64_t one[] = {address};
        appendItems(registry, row, one);
        return;
    }
    // Starts with the address and ends with a lead because the insertion falls between the lead
    // and the address of the item now at that index. The new address takes over the lead in front
    // of it, and the displaced address gets the lead at the end of the chunk.
    Bytes chunk;
    ByteSink::appendU32le(chunk, static_cast<std::uint32_t>(address));
    addZeros(chunk, 6);
    addBytes(chunk, std::as_bytes(std::span(kItemLead)));
    // For index 1 the place is r + 33: the second item starts at r + 28 and its address follows
    // five bytes later.
    insertAt(registry, r + 18 + 15 * index, chunk);
    ByteSink::patchU16le(registry, at(r + 9), static_cast<std::uint16_t>(n + 1), "track registry growth field",
                         &BuildFailure::fromSink);
    setSize(registry);
}

// Adds an address inside the single item of a depth-2 list row, so the row gains four bytes and
// neither its item count nor the registry's row count changes. The item's data length is at +25
// and its address count at +27: going from one address to two makes them 8 and 2.
void appendToListItem(Bytes& registry, const Entry& row, std::int64_t address) {
    const auto r = row.offset;
    const auto c = std::int64_t{ByteCursor::at(registry, at(r + 27)).u16le("track registry growth field")};
    // The data length is a u16 of four bytes an address: 16383 addresses need 65532, one more
    // would need 65536 and wrap to 0.
    if (c >= 0x3FFF) throw PTXExpandFailure::invalidTemplate("roster list row holds 16383 addresses");
    ByteSink::patchU16le(registry, at(r + 27), static_cast<std::uint16_t>(c + 1), "track registry growth field",
                         &BuildFailure::fromSink);
    ByteSink::patchU16le(registry, at(r + 25), static_cast<std::uint16_t>(4 * (c + 1)), "track registry growth field",
                         &BuildFailure::fromSink);
    Bytes a;
    ByteSink::appendU32le(a, static_cast<std::uint32_t>(address));
    // Twelve bytes before the row's end lie the item's six closing bytes and the next row's
    // prefix; the new address goes in front of both.
    insertAt(registry, r + row.length - 12, a);
    setSize(registry);
}

// Overwrites the index in the first path element of the flagged rows of these two types. It
// changes values in place, so lengths and offsets hold; repeated calls replace one another, and
// the value of the last track grown stays.
void rewritePathIndexes(Bytes& registry, std::int64_t value) {
    for (const auto& v : rowViews(registry)) {
        if (v.length < 11 || flagAt(registry, v) != 1) continue;
        const auto type = ByteCursor::at(registry, at(v.offset + 9)).u16le("track registry growth field");
        if (type == PTXContentType::rosterBlock251B || type == PTXContentType::sessionBlock2716)
            ByteSink::patchU16le(registry, at(v.offset + 5), static_cast<std::uint16_t>(value),
                                 "track registry growth field", &BuildFailure::fromSink);
    }
}

// Grows the registry by a single track and gathers the buffer's facts anew on each call. A caller
// with many tracks gathers them once and uses growTrackWith, as growRegistry does.
void growTrack(std::span<const std::byte> buffer, Bytes& registry, std::int64_t c, std::int64_t trackCount,
               const std::string& format, std::int64_t channelBase, std::int64_t videoSlotBase,
               std::span<const std::int64_t> videoHint, const std::string& kind, std::optional<std::int64_t> audioOrdinal) {
    (void)trackCount;
    growTrackWith(bufferFacts(buffer), registry,
                  {.c = c, .format = format, .channelBase = channelBase, .kind = kind, .audioOrdinal = audioOrdinal},
                  videoSlotBase, videoHint);
}

namespace {

// Registers one track in this order: the family rows of roster, timeline and catalogue, then the
// roster's list row, then the track's own row, and the path indexes at the end. Each family row is
// looked up right before its use, because the append before it may have moved it. The facts stay
// valid meanwhile, since they point into the session buffer and not into the registry.
void growTrackWith(const BufferFacts& facts, Bytes& registry, const TrackGrowth& t, std::int64_t videoSlotBase,
                   std::span<const std::int64_t> videoHint) {
    const auto c = t.c;
    if (t.kind == "audio" && !facts.timelineOwner) throw PTXExpandFailure::requiredBlock(PTXContentType::timelineOwner);
    const auto& roster = facts.roster;
    if (!roster) {
        BuildConsole::log([] { return std::string("registry owner is not unique"); });
        return;
    }
    if (facts.counted.empty()) return;
    const TrackAddresses addresses = addressesOf(facts, t);
    const auto first = addresses.first;
    const auto second = addresses.second;

    const auto rosterRow = familyRow(registry, *roster, true);
    if (!rosterRow) missingFamilyRow(PTXContentType::countedTrackRegistry);
    const std::int64_t one[] = {second};
    appendItems(registry, *rosterRow, one);
    if (!addresses.timelineRows.empty()) {
        const auto row = familyRow(registry, *facts.timelineOwner, true);
        if (!row) missingFamilyRow(PTXContentType::timelineOwner);
        appendItems(registry, *row, addresses.timelineRows);
    }
    if (addresses.catalogueRow) {
        const auto row = familyRow(registry, *facts.catalogue, true);
        if (!row) missingFamilyRow(PTXContentType::playlistCatalogue);
        const std::int64_t address[] = {*addresses.catalogueRow};
        appendItems(registry, *row, address);
    }

    std::optional<std::int64_t> anchor;
    // Scanned after the family rows have grown; an earlier scan would give offsets in front of the
    // inserted items.
    const auto rows = rowViews(registry);
    const auto list = std::find_if(rows.begin(), rows.end(), [&](const RowView& v) { return isRosterPathRow(registry, v, 0); });
    if (list != rows.end()) {
        appendToListItem(registry, entryOf(registry, *list), first);
        // The entry's length is from before the append, and the list has grown by one address,
        // hence the 4.
        anchor = list->offset + list->length + 4;
    } else if (const auto family = familyRow(registry, *roster, true)) {
        if (videoHint.size() > 62)
            throw PTXExpandFailure::invalidTemplate("more than 62 video tracks in the roster list");
        // The new list row starts with the hinted video addresses and ends with this track's. With
        // two of them the item holds 3 addresses in 12 bytes, and the row is 45 + 8 = 53 bytes
        // long.
        const auto h = static_cast<std::int64_t>(videoHint.size());
        Bytes b;
        addRaw(b, {0xFF, 0xFF, 0xFF, 0xFF, 0});
        ByteSink::appendU32le(b, 0);
        ByteSink::appendU16le(b, PTXContentType::countedTrackRegistryRow);
        ByteSink::appendU32le(b, static_cast<std::uint32_t>(*roster));
        ByteSink::appendU8(b, 0);
        ByteSink::appendU32le(b, 0);
        ByteSink::appendU32le(b, 1);
        ByteSink::appendU8(b, 1);
        ByteSink::appendU16le(b, static_cast<std::uint16_t>(4 * (h + 1)));
        ByteSink::appendU16le(b, static_cast<std::uint16_t>(h + 1));
        for (const auto a : videoHint) ByteSink::appendU32le(b, static_cast<std::uint32_t>(a));
        ByteSink::appendU32le(b, static_cast<std::uint32_t>(first));
        addZeros(b, 6);
        addRaw(b, {2, 0, 0, 0, 0x19, 0x25});
        // The end of the family row lies behind the next row's prefix, so the list row takes that
        // prefix as its own and brings a new one for the row that follows.
        const auto position = family->offset + family->length;
        insertAt(registry, position, b);
        addRows(registry, 1);
        setSize(registry);
        anchor = position + static_cast<std::int64_t>(b.size());
    }
    if (anchor) {
        // The anchor behind the list row counts when no track row exists yet. Otherwise the place
        // is the end of the last flagged roster row, which keeps the track rows in the order in
        // which the tracks are grown.
        std::int64_t where = *anchor;
        bool earlier = false;
        for (const auto& v : rowViews(registry))
            if (isRosterPathRow(registry, v, 1)) {
                where = earlier ? std::max(where, v.offset + v.length) : v.offset + v.length;
                earlier = true;
            }
        // The index has to fit 16 bits because trackRow takes it as a u16; a larger value would be
        // cut to that of another track.
        if (videoSlotBase + c > 0xFFFF)
            throw PTXExpandFailure::invalidTemplate("roster path index does not fit 16 bits");
        insertAt(registry, where, trackRow(1, static_cast<std::uint16_t>(videoSlotBase + c), *roster, second));
        addRows(registry, 1);
        setSize(registry);
    }
    rewritePathIndexes(registry, c + 2);
}

}  // namespace

// Registers the video track with ordinal `v` among the video tracks. It relies on the other tracks
// being in the registry already: its item goes in front of theirs, and its row is placed by
// looking for roster rows.
void growVideoTrack(std::span<const std::byte> buffer, Bytes& registry, std::int64_t v, std::int64_t trackCount,
                    bool hasNonVideoTracks) {
    std::optional<std::int64_t> videoRow, videoRegistry;
    if (const auto block = firstBlockOf(buffer, PTXContentType::videoRegistry); block && *block != 0) {
        videoRegistry = block;
        const auto rows = childrenOf(buffer, *block, PTXContentType::videoRegistryRow);
        if (v < static_cast<std::int64_t>(rows.size())) videoRow = rows[at(v)];
    }
    const auto roster = firstBlockOf(buffer, PTXContentType::countedTrackRegistry);
    if (!roster) return;
    const auto counted = countedRows(buffer, *roster, true);
    const auto q = static_cast<std::int64_t>(counted.size());
    std::optional<std::int64_t> first, second;
    if (v < q) first = counted[at(v)];
    // The video rows of the roster are halved like the others: with 4 rows, video track 1 takes
    // rows 1 and 3. An index past the end leaves the address unset here, and the step that needs
    // it is skipped.
    if (q > 0 && v + q / 2 < q) second = counted[at(v + q / 2)];

    if (videoRow) {
        const auto row = familyRow(registry, *videoRegistry, false);
        if (!row) missingFamilyRow(PTXContentType::videoRegistry);
        const std::int64_t one[] = {*videoRow};
        appendItems(registry, *row, one);
    }
    if (second) {
        const auto row = familyRow(registry, *roster, false);
        if (!row) missingFamilyRow(PTXContentType::countedTrackRegistry);
        // Item 0 is the roster itself, so video tracks take the items from 1 on. With the items
        // roster, A, B, video track 0 gives roster, V0, A, B, and video track 1 then goes in
        // behind V0.
        insertItem(registry, *row, v + 1, *second);
    }

    // Without a matching row the new rows go to the end of the registry.
    std::int64_t where = static_cast<std::int64_t>(registry.size());
    for (const auto& e : rowViews(registry)) {
        if (e.length < 11) continue;
        const auto type = ByteCursor::at(registry, at(e.offset + 9)).u16le("track registry growth field");
        if (type == PTXContentType::rosterBlock251B || (hasNonVideoTracks && type == PTXContentType::countedTrackRegistryRow)) {
            where = e.offset;
            break;
        }
    }
    Bytes rows;
    std::int64_t added = 0;
    // Next to other tracks the list row already holds the video addresses, put there through the
    // hint when the row was made, so a flagged track row is the one thing to add.
    if (hasNonVideoTracks && first && second) {
        if (v + 1 > 0xFF) throw PTXExpandFailure::invalidTemplate("more than 254 video tracks");
        addBytes(rows, trackRow(1, static_cast<std::uint16_t>(v + 1), *roster, *second));
        added = 1;
    } else {
        if (first) {
            addBytes(rows, trackRow(0, 0, *roster, *first));
            ++added;
        }
        if (second) {
            addBytes(rows, trackRow(1, 1, *roster, *second));
            ++added;
        }
    }
    if (added > 0) {
        // At a row marker: the prefix before it opens the first new row, and
        // the new rows end with the prefix of the row that was there.
        insertAt(registry, where, rows);
        addRows(registry, added);
    }
    // This runs after the growth of the other tracks, so the total number of tracks replaces the
    // index they left behind.
    rewritePathIndexes(registry, trackCount >= 1 ? trackCount : v + 1);
    setSize(registry);
}

// Writes the whole 0x2624 family anew from the layout: a depth-1 row with the registry's own
// address and those of its rows, then one row per detail that leads to its insert area. The new
// rows replace the old ones at the place of the first. If the registry cannot be read whole, or
// has no row of this family, it is left as it was.
void rebuildFamily2624(const Family2624Layout& layout, Bytes& registry) {
    // A prefix describes the row behind it, so each is written at the end of the row before, with
    // the index of the next detail. A detail with a mixer has three path elements and so depth 4,
    // one without has two and depth 3. Past the last detail the prefix is for the row that follows
    // the family.
    const auto prefixOf = [&](std::size_t detail, Bytes& b) {
        if (detail < layout.details.size()) {
            ByteSink::appendU32le(b, layout.details[detail].hasMixer ? 4 : 3);
            ByteSink::appendU16le(b, PTXContentType::trackRegistry);
        } else {
            ByteSink::appendU32le(b, 1);
            ByteSink::appendU16le(b, PTXContentType::audioRegionOwner);
        }
    };
    Bytes family;
    std::vector<std::int64_t> addresses{layout.registryOffset};
    // The order matters twice: the registry's own address must come first, because familyRow finds
    // a family by it, and the video rows stand before the others.
    addresses.insert(addresses.end(), layout.videoRowOffsets.begin(), layout.videoRowOffsets.end());
    addresses.insert(addresses.end(), layout.otherRowOffsets.begin(), layout.otherRowOffsets.end());
    if (addresses.size() >= 0x10000) throw PTXExpandFailure::invalidTemplate("track registry family of 65536 rows");
    addRaw(family, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0});
    ByteSink::appendU32le(family, static_cast<std::uint32_t>(addresses.size()));
    for (const auto a : addresses) {
        addBytes(family, std::as_bytes(std::span(kItemLead)));
        ByteSink::appendU32le(family, static_cast<std::uint32_t>(a));
        addZeros(family, 6);
    }
    prefixOf(0, family);
    // One path element, 11 bytes: index, content type, address and a zero byte, as rowViews steps
    // over them.
    const auto element = [&](Bytes& b, std::uint32_t index, std::uint16_t type, std::int64_t address) {
        ByteSink::appendU32le(b, index);
        ByteSink::appendU16le(b, type);
        ByteSink::appendU32le(b, static_cast<std::uint32_t>(address));
        ByteSink::appendU8(b, 0);
    };
    for (std::size_t k = 0; k < layout.details.size(); ++k) {
        const auto& d = layout.details[k];
        addRaw(family, {0xFF, 0xFF, 0xFF, 0xFF, 1});
        const auto ordinal = static_cast<std::uint32_t>(d.ordinal & 0xFFFF);
        if (d.hasMixer) {
            // The path names the row's own type: an aux track's row is 0x261e.
            element(family, ordinal, d.rowContentType, layout.registryOffset);
            element(family, 0, PTXContentType::mixerOwner, d.rowOffset);
            element(family, 0, PTXContentType::insertArea, d.mixerOwnerOffset);
        } else {
            element(family, ordinal, PTXContentType::instrumentTrackRow, layout.registryOffset);
            element(family, 0, PTXContentType::insertArea, d.rowOffset);
        }
        ByteSink::appendU32le(family, 0);
        ByteSink::appendU32le(family, 1);
        addBytes(family, std::as_bytes(std::span(kItemLead)));
        ByteSink::appendU32le(family, static_cast<std::uint32_t>(d.insertAreaOffset));
        addZeros(family, 6);
        prefixOf(k + 1, family);
    }
    const auto rows = rowsOf(registry);
    // Writing back a registry that was read in part would drop the rows behind the unreadable one,
    // so the number read has to equal the number declared.
    if (rows.empty() || static_cast<std::int64_t>(rows.size()) !=
                            std::int64_t{ByteCursor::at(registry, kRowCountAt).u32le("track registry growth field")})
        return;
    const auto address = static_cast<std::uint32_t>(layout.registryOffset);
    std::int64_t left = 0;
    bool placed = false;
    // Starts with the row count and the prefix of the first row, which lie between the header and
    // the first marker.
    Bytes payload(registry.begin() + PTXStructureIndex::headerLength, registry.begin() + rows.front().offset);
    for (const auto& e : rows) {
        if (isFamily2624Row(e.bytes, address)) {
            ++left;
            // The new family starts at a marker, so the prefix at the end of the row before, or
            // the registry's first one, opens it.
            if (!placed) addBytes(payload, family);
            placed = true;
            continue;
        }
        addBytes(payload, e.bytes);
    }
    if (!placed) return;
    Bytes rebuilt(registry.begin(), registry.begin() + PTXStructureIndex::headerLength);
    addBytes(rebuilt, payload);
    // The old header was copied with the old size in it, so the size is set for the rebuilt
    // length.
    setSize(rebuilt);
    ByteSink::patchU32le(
        rebuilt, kRowCountAt,
        static_cast<std::uint32_t>(std::int64_t{ByteCursor::at(registry, kRowCountAt).u32le("track registry growth field")} -
                                   left + 1 + static_cast<std::int64_t>(layout.details.size())),
        "track registry growth field", &BuildFailure::fromSink);
    registry = std::move(rebuilt);
}

namespace {

// Numbers the tracks without the video tracks. For an audio track of two channels, a video track,
// an aux track and another audio track the ordinals are 0, 1 and 2, the channel bases 0, 2 and 2,
// and the audio ordinals 0, none and 1.
std::vector<TrackGrowth> tracksOtherThanVideo(std::span<const GrowthTrack> tracks) {
    std::vector<TrackGrowth> out;
    std::int64_t audio = 0, channelBase = 0;
    for (const auto& t : tracks) {
        if (t.kind == "video") continue;
        const bool isAudio = t.kind == "audio";
        out.push_back({.c = static_cast<std::int64_t>(out.size()), .format = t.format, .channelBase = channelBase,
                       .kind = t.kind, .audioOrdinal = isAudio ? std::optional(audio) : std::nullopt});
        if (isAudio) {
            channelBase += PTXTrackCatalogWriter::channelCount(t.format);
            ++audio;
        }
    }
    return out;
}

// Bytes inserted at one place of the registry, and the places' count fields.
struct Growth {
    std::int64_t position = 0;
    Bytes bytes;
};

// One item of a family row, as appendItems writes it.
void addItem(Bytes& b, std::int64_t address) {
    for (const auto lead : kItemLead) ByteSink::appendU8(b, lead);
    ByteSink::appendU32le(b, static_cast<std::uint32_t>(address));
    addZeros(b, 6);
}

// The growth of the tracks after the first, all at once, with the bytes and
// counts that growing them one by one (growTrackWith) gives. After the first
// track each track's growth lands right behind the one before it: its roster,
// timeline and catalogue items behind the items of those family rows, its list
// address behind the list's, its track row behind the last flagged roster path
// row, which is the one the track before added. That holds when the registry
// reads whole and that last row carries the depth-2 prefix every added row
// carries; otherwise, and for every case that refuses (a missing row, a full
// list, a path index past 16 bits), nothing is changed and false returned, and
// the tracks are grown one by one.
bool growOthersAtOnce(const BufferFacts& facts, Bytes& registry, std::span<const TrackGrowth> tracks,
                      std::int64_t videoSlotBase) {
    if (!facts.roster || facts.counted.empty()) return false;
    const auto views = rowViews(registry);
    if (static_cast<std::int64_t>(views.size()) !=
        std::int64_t{ByteCursor::at(registry, kRowCountAt).u32le("track registry growth field")})
        return false;
    const auto rosterRow = familyRow(registry, *facts.roster, true);
    const auto list = std::find_if(views.begin(), views.end(), [&](const RowView& v) { return isRosterPathRow(registry, v, 0); });
    std::optional<RowView> last;
    // Keeps the flagged roster row that ends furthest back; the new track rows go behind it.
    for (const auto& v : views)
        if (isRosterPathRow(registry, v, 1) && (!last || v.offset + v.length >= last->offset + last->length)) last = v;
    if (!rosterRow || list == views.end() || !last) return false;
    // Each new row is opened by the prefix before it, so the first one would get a wrong depth or
    // family if the last row did not end in these six bytes.
    const auto lastEnd = last->offset + last->length;
    static constexpr std::uint8_t kAddedPrefix[] = {2, 0, 0, 0, 0x19, 0x25};
    for (std::size_t k = 0; k < 6; ++k)
        if (ByteCursor::at(registry, at(lastEnd - 6) + k).u8("track registry growth field") != kAddedPrefix[k])
            return false;

    std::vector<TrackAddresses> addresses;
    bool anyTimeline = false, anyCatalogue = false;
    for (const auto& t : tracks) {
        if (t.kind == "audio" && !facts.timelineOwner) return false;
        addresses.push_back(addressesOf(facts, t));
        anyTimeline = anyTimeline || !addresses.back().timelineRows.empty();
        anyCatalogue = anyCatalogue || addresses.back().catalogueRow.has_value();
    }
    // The owner offset can be read without a check, because timeline rows are found through that
    // owner alone; the same holds for the catalogue.
    const auto timelineRow = anyTimeline ? familyRow(registry, *facts.timelineOwner, true) : std::nullopt;
    const auto catalogueRow = anyCatalogue ? familyRow(registry, *facts.catalogue, true) : std::nullopt;
    if ((anyTimeline && !timelineRow) || (anyCatalogue && !catalogueRow)) return false;
    const auto n = static_cast<std::int64_t>(tracks.size());
    const auto listCount =
        std::int64_t{ByteCursor::at(registry, at(list->offset + 27)).u16le("track registry growth field")};
    // The limit matches appendToListItem, which refuses once it sees 16383 addresses: the last of
    // n tracks would see listCount + n - 1. With 16380 in the list three more fit and a fourth
    // declines.
    if (listCount + n - 1 >= 0x3FFF || videoSlotBase + tracks.back().c > 0xFFFF) return false;

    // The places are the ones growTrackWith would use, all measured in the registry as it is now:
    // six bytes before the end of a family row, twelve before the end of the list row, and right
    // at the end of the last track row.
    Growth roster{.position = rosterRow->offset + rosterRow->length - 6};
    Growth timeline{.position = timelineRow ? timelineRow->offset + timelineRow->length - 6 : 0};
    Growth catalogue{.position = catalogueRow ? catalogueRow->offset + catalogueRow->length - 6 : 0};
    Growth listed{.position = list->offset + list->length - 12};
    Growth rows{.position = lastEnd};
    std::int64_t timelineItems = 0, catalogueItems = 0;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const auto& a = addresses[k];
        addItem(roster.bytes, a.second);
        for (const auto row : a.timelineRows) addItem(timeline.bytes, row);
        timelineItems += static_cast<std::int64_t>(a.timelineRows.size());
        if (a.catalogueRow) {
            addItem(catalogue.bytes, *a.catalogueRow);
            ++catalogueItems;
        }
        ByteSink::appendU32le(listed.bytes, static_cast<std::uint32_t>(a.first));
        addBytes(rows.bytes, trackRow(1, static_cast<std::uint16_t>(videoSlotBase + tracks[k].c), *facts.roster, a.second));
    }

    // The counts, at their places before anything moves.
    const auto addToCount = [&](const std::optional<Entry>& row, std::int64_t added) {
        if (row && added > 0)
            ByteSink::patchU16le(
                registry, at(row->offset + 9),
                static_cast<std::uint16_t>(
                    std::int64_t{ByteCursor::at(registry, at(row->offset + 9)).u16le("track registry growth field")} +
                    added),
                "track registry growth field", &BuildFailure::fromSink);
    };
    addToCount(rosterRow, n);
    addToCount(timelineRow, timelineItems);
    addToCount(catalogueRow, catalogueItems);
    ByteSink::patchU16le(registry, at(list->offset + 27), static_cast<std::uint16_t>(listCount + n),
                         "track registry growth field", &BuildFailure::fromSink);
    ByteSink::patchU16le(registry, at(list->offset + 25), static_cast<std::uint16_t>(4 * (listCount + n)),
                         "track registry growth field", &BuildFailure::fromSink);
    addRows(registry, n);

    std::vector<Growth*> growths{&roster, &listed, &rows};
    // A family without additions has no useful position and stays out of the merge.
    if (timelineItems > 0) growths.push_back(&timeline);
    if (catalogueItems > 0) growths.push_back(&catalogue);
    // Going through the places in ascending order lets one pass copy the old bytes up to each
    // place, add the new ones and carry on from there, with no later offset to correct.
    std::sort(growths.begin(), growths.end(), [](const Growth* a, const Growth* b) { return a->position < b->position; });
    std::size_t total = registry.size();
    for (const Growth* g : growths) total += g->bytes.size();
    Bytes grown;
    grown.reserve(total);
    std::int64_t copied = 0;
    for (const Growth* g : growths) {
        grown.insert(grown.end(), registry.begin() + copied, registry.begin() + g->position);
        grown.insert(grown.end(), g->bytes.begin(), g->bytes.end());
        copied = g->position;
    }
    grown.insert(grown.end(), registry.begin() + copied, registry.end());
    registry = std::move(grown);
    setSize(registry);
    // One call with the last track's ordinal leaves what a call per track would have left.
    rewritePathIndexes(registry, tracks.back().c + 2);
    return true;
}

}  // namespace

// The session is taken by value and handed back in the result, so a caller that keeps its own copy
// still has it if a step throws.
GrowthResult growRegistry(Bytes session, const GrowthPlan& plan, std::span<const GrowthTrack> tracks) {
    // Applied before the index is built, so that the blocks are found at the offsets they have
    // after the plan's insertions.
    PTXRegistry::applyInsertions(session, plan.insertions);
    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault&) {
        throw PTXLayoutPlan::Fault::unexpectedLayout("<track registry>", "project root structure is invalid");
    }
    const auto owner = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!owner) throw PTXLayoutPlan::Fault::unexpectedLayout("<track registry>", "registry owner is not unique");
    Bytes registry(session.begin() + owner->offset, session.begin() + owner->end);

    const auto trackCount = static_cast<std::int64_t>(tracks.size());
    const auto videos = std::count_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.kind == "video"; });
    std::vector<std::int64_t> hint;
    if (videos > 0)
        if (const auto roster = firstBlockOf(session, PTXContentType::countedTrackRegistry)) {
            const auto rows = countedRows(session, *roster, true);
            // The first half of the roster's video rows, the half whose addresses belong in the
            // list row: 4 rows give the first 2.
            hint.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2));
        }
    // Video tracks take the path indexes from 1 on, so the others start behind them: with 3 video
    // tracks at 4. Without video tracks they start at 2.
    const auto videoSlotBase = videos > 0 ? videos + 1 : 2;
    const std::vector<TrackGrowth> others = tracksOtherThanVideo(tracks);
    const BufferFacts facts = bufferFacts(session);
    // The first track may add the roster's list row; after it every track adds
    // its bytes behind those of the track before it, which the growth of the
    // others does at once (growOthersAtOnce proves that first, or declines).
    if (!others.empty()) growTrackWith(facts, registry, others.front(), videoSlotBase, hint);
    if (others.size() > 1 && !growOthersAtOnce(facts, registry, std::span(others).subspan(1), videoSlotBase))
        for (std::size_t k = 1; k < others.size(); ++k) growTrackWith(facts, registry, others[k], videoSlotBase, {});
    const bool hasNonVideo = !others.empty();
    for (std::int64_t v = 0; v < videos; ++v) growVideoTrack(session, registry, v, trackCount, hasNonVideo);
    if (plan.family2624) rebuildFamily2624(*plan.family2624, registry);

    const auto oldLength = owner->end - owner->offset;
    // The block is exchanged after all growth is done, because the facts and the video lookups
    // read block offsets from this same session.
    session.erase(session.begin() + owner->offset, session.begin() + owner->end);
    session.insert(session.begin() + owner->offset, registry.begin(), registry.end());
    GrowthResult result{.session = std::move(session)};
    const auto grown = static_cast<std::int64_t>(registry.size()) - oldLength;
    // Reported at the old end of the block, with the number of bytes gained: whatever lay behind
    // the registry has moved by that much, while the addresses written above are still those from
    // before the exchange.
    if (grown != 0) result.registryInsertion = PTXRegistry::Insertion{owner->end, grown};
    return result;
}

}  // namespace PTXTrackRegistryWriter
