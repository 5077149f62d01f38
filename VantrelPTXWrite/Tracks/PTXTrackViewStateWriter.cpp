/*
 * Builds the view-state entries for new tracks and enters the tracks in the session's track
 * groups. writeViewStates checks the existing list, makes one entry per track from a template in
 * the sequence entryOrder gives, reshapes it for its kind, and inserts all entries after the
 * present ones. extendTrackGroups adds the track ordinals to the member lists of two records.
 * Inserting bytes does not update a size or count by itself, so both raise the sizes of the blocks
 * around the insertion and the stored count. Inputs are left as they are and a new buffer is
 * returned; a shape that does not fit throws.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackViewStateWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <algorithm>
#include <map>
#include <optional>

namespace PTXTrackViewStateWriter {

namespace {

using namespace PTXTrackBytes::detail;

std::size_t at(std::int64_t v) { return static_cast<std::size_t>(v); }
std::int64_t len(std::span<const std::byte> b) { return static_cast<std::int64_t>(b.size()); }

// The first block of a content type whose size is at least 51, scanning 9 .. length - 8.
std::optional<std::int64_t> listBlock(std::span<const std::byte> b, std::uint16_t contentType) {
    for (std::int64_t p = 9; p < len(b) - 8; ++p)
        if (const auto list = PTXStructureIndex::Entry::read(b, p); list && list->contentType == contentType && list->size >= 51)
            return p;
    return std::nullopt;
}

// Returns its own copy, which the caller may patch without touching the pack. `missing` is the
// label the failure carries.
Bytes templateBytes(const TemplatePack& pack, std::string_view id, const std::string& missing) {
    const auto* entry = TemplatePacks::findAvailable(pack, id);
    if (!entry) throw PTXExpandFailure::missingTemplate(missing);
    return entry->bytes;
}

using Entry = PTXStructureIndex::Entry;

// Adds `by` to the size of the block at `block`.
void raise(Bytes& b, std::int64_t block, std::int64_t by) {
    const auto header = Entry::header(b, block);
    if (!header) throw PTXExpandFailure::invalidTemplate("view state: no block at byte " + std::to_string(block));
    // `by` may be negative, as when midiVariant shrinks a group. The 64-bit sum lets an overflow
    // be caught before it is narrowed.
    const auto sum = header->size + by;
    if (sum > 0xFFFFFFFFll) throw PTXExpandFailure::invalidTemplate("view-state size does not fit 32 bits");
    PTXBlocks::patchSize(b, block, static_cast<std::uint32_t>(sum), "track view state field", &BuildFailure::fromSink);
}

// The documented video view state leaves out its last 7 bytes (zeros; its size
// counts them), a harvested one is whole: an entry ends where its size says.
void completeToDeclaredExtent(Bytes& entry) {
    const auto own = Entry::header(entry, 0);
    if (!own) throw PTXExpandFailure::invalidTemplate("video view state: the template holds no block header");
    // With a size of 100 the entry should have 107 bytes: one of 100 gets 7 zeros, one of 107
    // stays as it is, and another length fails.
    const auto extent = static_cast<std::size_t>(own->end);
    if (extent == entry.size() + 7) addZeros(entry, 7);
    else if (extent != entry.size())
        throw PTXExpandFailure::invalidTemplate("video view state: the template's size names " +
                                                std::to_string(extent) + " bytes, it holds " +
                                                std::to_string(entry.size()));
}

void applyHiddenState(Bytes& entry, bool hidden) {
    if (!hidden || entry.size() < 12) return;
    // Cleared for a hidden track in both forms below; the length check above covers this write.
    entry[11] = std::byte{0};
    const auto own = Entry::header(entry, 0);
    const auto e = len(entry);
    // Pro Tools 2019 closes its view states with an empty 0x2037 block and three
    // bytes, the middle one 1 for a hidden track (E - 2); the documented entry has
    // its two marks at E - 6 and E - 4, where a 2019 entry keeps that block's
    // size and content type.
    if (const auto inner = e >= 21 ? PTXStructureIndex::Entry::read(entry, e - 12) : std::nullopt;
        inner && inner->size == 2 && inner->contentType == PTXContentType::viewChildInner) {
        // The inner block is a bare 9-byte header. In a 120-byte entry it fills 108 to 116, the
        // three closing bytes are 117 to 119, and the mark is 118.
        entry[at(e - 2)] = std::byte{1};
        return;
    }
    // The documented entry's marks lie 1 and 3 bytes past its size value, counted from its first byte.
    const auto s = own ? own->size : e;
    // Both bytes must hold 0 or 1 already, otherwise they are not taken for marks and stay
    // untouched. A 107-byte entry has size 100 and its marks at 101 and 103, the E - 6 and E - 4
    // named above.
    if (s + 3 < e && ByteCursor::at(entry, at(s + 1)).u8("track view state field") <= 1 &&
        ByteCursor::at(entry, at(s + 3)).u8("track view state field") <= 1) {
        entry[at(s + 1)] = std::byte{1};
        entry[at(s + 3)] = std::byte{1};
    }
}

}  // namespace

// Returns spec indexes in the order their entries are written. Three or more tracks that are all
// audio or routing folders follow a fixed shuffle; other sets follow the ordinal that leaves video
// aside.
std::vector<std::int64_t> entryOrder(std::span<const ViewTrack> tracks) {
    const auto n = static_cast<std::int64_t>(tracks.size());
    const bool special = n >= 3 && std::all_of(tracks.begin(), tracks.end(), [](const ViewTrack& t) {
                             return t.kind == "audio" || t.kind == "routing_folder";
                         });
    std::vector<std::int64_t> order;
    if (special) {
        std::map<std::int64_t, std::int64_t> byOrdinal;
        // The shuffle works on 0-based ordinals. They must run from 0 to n - 1 without repeats: a
        // repeated one replaces the earlier track and a gap is skipped, so a track would get no
        // entry.
        for (const auto& t : tracks) byOrdinal[t.videoFirstOrdinal] = t.specIndex;
        std::vector<std::int64_t> positions{0};
        // Ordinal 1 moves behind 2 and 3, and the rest follow in order: 3 tracks give 0, 2, 1; 4
        // give 0, 2, 3, 1; 6 give 0, 2, 3, 1, 4, 5.
        for (std::int64_t p = 2; p <= std::min<std::int64_t>(n, 4) - 1; ++p) positions.push_back(p);
        positions.push_back(1);
        if (n >= 5)
            for (std::int64_t p = 4; p <= n - 1; ++p) positions.push_back(p);
        for (const auto p : positions)
            if (const auto it = byOrdinal.find(p); it != byOrdinal.end()) order.push_back(it->second);
        return order;
    }
    std::vector<ViewTrack> sorted(tracks.begin(), tracks.end());
    // Tracks with equal ordinals keep their input order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ViewTrack& a, const ViewTrack& b) { return a.nonVideoFirstOrdinal < b.nonVideoFirstOrdinal; });
    for (const auto& t : sorted) order.push_back(t.specIndex);
    return order;
}

// Turns the audio entry into the aux form by rewriting four of its seven child blocks, or returns
// it unchanged when it does not have that make-up.
Bytes auxVariant(std::span<const std::byte> entry) {
    if (entry.size() < 10) return Bytes(entry.begin(), entry.end());
    Bytes out(entry.begin(), entry.begin() + PTXStructureIndex::headerLength);
    int children = 0, rewritten = 0;
    // Blocks of other types are copied byte by byte, so children nested in them are still found. A
    // counted child is copied or replaced whole, so what a 0x2580 block holds is not counted.
    for (std::int64_t p = PTXStructureIndex::headerLength; p < len(entry);) {
        if (const auto block = PTXStructureIndex::Entry::read(entry, p)) {
            const auto type = block->contentType;
            if (type == PTXContentType::mixViewBlock2580 || type == PTXContentType::viewChild203B ||
                type == PTXContentType::timebaseViewChild) {
                const auto number = children++;
                // The position counts over all three child types, not just the convertible one, so
                // the other children must be numbered too.
                const bool convert = (number == 0 || number == 1 || number == 4 || number == 5) &&
                                     type == PTXContentType::timebaseViewChild && block->end - p == 19;
                if (convert) {
                    // The new child has 9 header, 9 copied and 4 fixed bytes, 22 in all, hence
                    // size 15. It replaces 19 bytes, whose last one is dropped, so four
                    // conversions lengthen the entry by 12.
                    addBytes(out, PTXBlocks::headerWord(PTXContentType::viewChild203B, 15, 1));
                    out.insert(out.end(), entry.begin() + block->payloadStart, entry.begin() + block->payloadStart + 9);
                    addRaw(out, {1, 0, 0, 0});
                    ++rewritten;
                } else {
                    out.insert(out.end(), entry.begin() + p, entry.begin() + block->end);
                }
                p = block->end;
                continue;
            }
        }
        out.push_back(entry[at(p)]);
        ++p;
    }
    // All or nothing: a partly converted entry would match neither form, so the work in `out` is
    // thrown away.
    if (children != 7 || rewritten != 4) return Bytes(entry.begin(), entry.end());
    PTXBlocks::patchSize(out, 0, static_cast<std::uint32_t>(out.size() - 7), "track view state field",
                         &BuildFailure::fromSink);
    return out;
}

// Replaces each timebase and 0x203B child with a 0x203A block, including those inside the 0x2580
// group. Unlike auxVariant it goes into that group, so the group's size has to be corrected as
// well as the entry's.
Bytes midiVariant(std::span<const std::byte> entry) {
    // The first 0x2580 block: its size follows the changes of the blocks it holds.
    std::optional<std::pair<std::int64_t, std::int64_t>> group;
    for (std::int64_t t = PTXStructureIndex::headerLength; t + PTXStructureIndex::headerLength <= len(entry) && !group; ++t)
        if (const auto view = PTXStructureIndex::Entry::read(entry, t); view && view->contentType == PTXContentType::mixViewBlock2580)
            group = std::pair{view->offset, view->end};
    std::int64_t groupChange = 0;
    // Pro Tools 2019 and 2020 (view states of block type 6 and 7) keep the MIDI
    // form's blocks in block type 1 with one value byte; the later form is block
    // type 2 with the value twice.
    const auto own = Entry::header(entry, 0);
    const bool saved = own && (own->blockType == 6 || own->blockType == 7);
    Bytes out;
    std::optional<std::int64_t> groupOut;  // where the group starts in the rewritten bytes
    // The entry's own header and the group's header match neither child type, so they pass through
    // as plain bytes and the walk enters what they hold.
    for (std::int64_t p = 0; p < len(entry);) {
        if (group && p == group->first) groupOut = len(out);
        if (const auto block = PTXStructureIndex::Entry::read(entry, p)) {
            const auto type = block->contentType;
            const auto s = block->size;
            // A size of 11 means 18 bytes, 9 of header and 9 of payload, which is the least the
            // copy below needs.
            if ((type == PTXContentType::timebaseViewChild || type == PTXContentType::viewChild203B) && s >= 11) {
                // The value keeps a trace of the child's former type once both have become the
                // same block.
                const std::uint8_t value = type == PTXContentType::timebaseViewChild ? 1 : 3;
                const auto before = len(out);
                if (saved) {
                    addBytes(out, PTXBlocks::headerWord(PTXContentType::viewChild203A, 12, 1));
                    out.insert(out.end(), entry.begin() + block->payloadStart, entry.begin() + block->payloadStart + 9);
                    addRaw(out, {value});
                } else {
                    addBytes(out, PTXBlocks::headerWord(PTXContentType::viewChild203A, 13, 2));
                    out.insert(out.end(), entry.begin() + block->payloadStart, entry.begin() + block->payloadStart + 9);
                    addRaw(out, {value, value});
                }
                // Old and new lengths differ by case: a 19-byte child becomes 20 bytes in the
                // later form (+1) and stays 19 in the saved one (0), while a 22-byte child loses 2
                // or 3.
                if (group && p > group->first && p < group->second) groupChange += len(out) - before - (block->end - p);
                p = block->end;
                continue;
            }
        }
        out.push_back(entry[at(p)]);
        ++p;
    }
    // The entry's size is taken from the finished length, so it already covers the changes inside
    // the group; those are added to the group alone.
    if (Entry::header(out, 0))
        PTXBlocks::patchSize(out, 0, static_cast<std::uint32_t>(out.size() - 7), "track view state field",
                             &BuildFailure::fromSink);
    // The blocks rewritten before the group move it: its size is where it now starts.
    if (groupOut) raise(out, *groupOut, groupChange);
    return out;
}

// Returns the block with one view state added per track. The whole existing list is checked before
// a template is fetched or a byte is built.
Bytes writeViewStates(std::span<const std::byte> block, std::span<const ViewTrack> tracks, const TemplatePack& pack) {
    const auto list = listBlock(block, PTXContentType::viewEntryList);
    if (!list) throw PTXExpandFailure::missingEntry("in");
    // The list: its header block (0x2581), the u32 count, then the entries.
    // Sessions Pro Tools saved end the list with its last entry; a list with
    // bytes after them keeps them after the new entries.
    const auto listHeader = Entry::header(block, *list);
    if (!listHeader || listHeader->end > len(block)) throw PTXExpandFailure::missingEntry("in");
    const auto listEnd = listHeader->end;
    const auto header = PTXStructureIndex::Entry::read(block, listHeader->payloadStart, listEnd);
    // The 4 bytes past the header block are the count, which must also lie inside the list before
    // it is read.
    if (!header || header->contentType != PTXContentType::viewEntryCount || header->end + 4 > listEnd)
        throw PTXExpandFailure::invalidTemplate("view-state list at byte " + std::to_string(*list) +
                                                " does not start with its header block (0x2581) and count");
    const auto countAt = header->end;
    const auto existing = std::int64_t{ByteCursor::at(block, at(countAt)).u32le("track view state field")};
    auto insertAt = countAt + 4;
    // Walking the entries proves the stored count and finds the insertion point behind the last
    // one. With a count of 0 it stays right after the count.
    for (std::int64_t k = 0; k < existing; ++k) {
        const auto entry = PTXStructureIndex::Entry::read(block, insertAt, listEnd);
        if (!entry || entry->contentType != PTXContentType::viewEntry)
            throw PTXExpandFailure::invalidTemplate("view-state list at byte " + std::to_string(*list) + ": entry " +
                                                    std::to_string(k + 1) + " of " + std::to_string(existing) +
                                                    " is not a view state (0x2589)");
        insertAt = entry->end;
    }
    // Each kind's view state is taken only when a track of that kind is written: a
    // pack harvested from sessions without video or folder tracks has none of theirs.
    const auto needs = [&](const char* kind) {
        return std::any_of(tracks.begin(), tracks.end(), [&](const ViewTrack& t) { return t.kind == kind; });
    };
    const bool others = std::any_of(tracks.begin(), tracks.end(),
                                    [](const ViewTrack& t) { return t.kind != "video" && t.kind != "folder"; });
    // The audio state is the base for each kind except video and folder; MIDI, Instrument and aux
    // entries are derived from it below.
    const auto audio = others ? templateBytes(pack, "ptx.view.audio", "(internal)") : Bytes{};
    const auto video = needs("video") ? templateBytes(pack, "ptx.view.video", "video") : Bytes{};
    const auto folder = needs("folder") ? templateBytes(pack, "ptx.view.folder", "folder") : Bytes{};

    // The pointers refer to the caller's tracks and are used within this call. Spec indexes must
    // differ, since a repeated one keeps the later track.
    std::map<std::int64_t, const ViewTrack*> bySpecIndex;
    for (const auto& t : tracks) bySpecIndex[t.specIndex] = &t;
    Bytes entries;
    for (const auto i : entryOrder(tracks)) {
        const auto& t = *bySpecIndex.at(i);
        // A fresh copy per track, as the steps below patch it.
        Bytes entry = t.kind == "video" ? video : t.kind == "folder" ? folder : audio;
        if (t.videoFirstOrdinal < 0 || t.videoFirstOrdinal > 0xFFFF)
            throw PTXExpandFailure::invalidTemplate("view-state ordinal does not fit 16 bits");
        ByteSink::patchU16le(entry, 9, static_cast<std::uint16_t>(t.videoFirstOrdinal), "track view state field",
                             &BuildFailure::fromSink);
        if (t.kind == "folder") {
            // Byte E - 7 is 0 for an open folder and 1 for a closed one.
            if (entry.size() >= 7) entry[entry.size() - 7] = std::byte{static_cast<std::uint8_t>(t.folderOpen ? 0 : 1)};
        } else if (t.kind == "MIDI" || t.kind == "Instrument") {
            entry = midiVariant(entry);
        } else if (t.kind == "aux") {
            entry = auxVariant(entry);
        } else if (t.kind == "video") {
            completeToDeclaredExtent(entry);
        }
        // Must follow the reshaping above: the marks are found from the entry's size and end,
        // which the variants and the added zeros change.
        applyHiddenState(entry, t.hidden);
        // An entry whose size names other bytes than it holds would shift every
        // later entry of the list off its header.
        if (const auto whole = Entry::header(entry, 0); !whole || whole->end != len(entry))
            throw BuildFailure::message("The " + t.kind + " track's view state holds " + std::to_string(entry.size()) +
                                        " bytes where its size names " + std::to_string(whole ? whole->end : 0) +
                                        "; the session is not written.");
        addBytes(entries, entry);
    }
    Bytes out(block.begin(), block.end());
    out.insert(out.begin() + insertAt, entries.begin(), entries.end());
    // This counts tracks, not entries built, so it relies on entryOrder returning each track once.
    const auto count = existing + static_cast<std::int64_t>(tracks.size());
    if (count > 0xFFFFFFFFll) throw PTXExpandFailure::invalidTemplate("view-state count does not fit 32 bits");
    // The count lies ahead of the insertion point, so its offset still holds in the grown buffer.
    ByteSink::patchU32le(out, at(countAt), static_cast<std::uint32_t>(count), "track view state field",
                         &BuildFailure::fromSink);
    const auto grown = static_cast<std::int64_t>(entries.size());
    // The outer block, its container, table and list must all grow by the same amount, or a reader
    // would find their ends inside the new entries. A type with no block found is passed over.
    raise(out, 0, grown);
    for (const std::uint16_t type :
         {PTXContentType::viewContainer, PTXContentType::viewTable, PTXContentType::viewEntryList})
        if (const auto p = listBlock(out, type)) raise(out, *p, grown);
    return out;
}

// Adds the ordinals 0 to trackCount - 1 to both group records and returns the grown block.
Bytes extendTrackGroups(std::span<const std::byte> block, std::int64_t trackCount) {
    Bytes out(block.begin(), block.end());
    std::vector<std::int64_t> records;
    for (std::int64_t p = 9; p < len(out) - 8; ++p) {
        // A record lies inside the block when its size counts from its first byte.
        const auto record = Entry::header(out, p);
        if (record && record->contentType == PTXContentType::trackCatalogueBlock202A && record->size >= 9 &&
            record->endFromStart() <= len(out))
            records.push_back(p);
    }
    if (records.size() != 2)
        throw PTXExpandFailure::invalidTemplate("Expected 2 sub-blocks, found " + std::to_string(records.size()));
    // Members are stored as u16, so 65535 is the highest ordinal that can be written.
    if (trackCount > 0x10000) throw PTXExpandFailure::invalidTemplate("more than 65536 tracks in a track group");
    Bytes members;
    // For 3 tracks this gives 00 00 01 00 02 00, the same bytes for both records.
    for (std::int64_t o = 0; o < trackCount; ++o) ByteSink::appendU16le(members, static_cast<std::uint16_t>(o));
    // Going from the last record to the first keeps the earlier offset valid, since an insertion
    // moves just the bytes behind it.
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        const auto p = *r;
        // The terminator must appear within 500 bytes of the record's start, or before the block
        // ends if that comes first.
        const auto window = std::min(p + 500, len(out));
        std::optional<std::int64_t> j;
        for (auto q = p + PTXStructureIndex::headerLength; q + 1 < window; ++q)
            if (ByteCursor::at(out, at(q)).u8("track view state field") == 0xFE &&
                ByteCursor::at(out, at(q + 1)).u8("track view state field") == 0xFF) {
                j = q;
                break;
            }
        if (!j) throw PTXExpandFailure::missingEntry("terminator in");
        // New members go behind the present ones, directly before the FE FF pair, which keeps
        // closing the list.
        out.insert(out.begin() + *j, members.begin(), members.end());
        // The byte at +9 shifts the count's place: a value of 5 puts it at p + 25. A count ahead
        // of the terminator was not moved by the insertion.
        const auto countAt = at(p + 20 + ByteCursor::at(out, at(p + 9)).u8("track view state field"));
        const auto count = std::int64_t{ByteCursor::at(out, countAt).u16le("track view state field")} + trackCount;
        if (count > 0xFFFF) throw PTXExpandFailure::invalidTemplate("track group member count does not fit 16 bits");
        ByteSink::patchU16le(out, countAt, static_cast<std::uint16_t>(count), "track view state field",
                             &BuildFailure::fromSink);
        // Each record grows by its own members and the outer block by those of both: with 3
        // tracks, 6 bytes per record and 12 in total, which is what familyInsertions reports as
        // two insertions of 6.
        raise(out, p, 2 * trackCount);
        raise(out, 0, 2 * trackCount);
    }
    return out;
}

}  // namespace PTXTrackViewStateWriter
