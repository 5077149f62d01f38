/*
 * Walks the nested blocks of a track row to find its display-timebase record and the 4-byte state
 * field located from it, checking gaps, counts and block types on the way. One init handles Audio
 * and Aux rows; the other, through readSecondary, handles six further families. The offset
 * functions take a finished layout and derive more positions from it, so init has to succeed first
 * and the same bytes must be passed again. A requirement that fails inside attempt leaves the
 * public function without a value, so an unexpected row is rejected whole and not half read.
 */
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"

namespace bytes = detail::PTXBytes;
using detail::PTXLocate::attempt;
using detail::PTXLocate::blockAt;
using detail::PTXLocate::require;
using Entry = PTXStructureIndex::Entry;
using Bytes = std::span<const std::byte>;
using Family = PTXSecondaryTrackMetadataLayout::Family;

namespace {

// The room for `count` 4-byte entries plus `extra` bytes between `from` and `end`.
void requireEntries(std::int64_t end, std::int64_t from, std::int64_t extra, std::uint32_t count, std::int64_t at) {
    // Dividing the room, not multiplying the count, keeps large products out of the test. With end
    // 100, from 60 and extra 9 there are 31 bytes left and 31 / 4 = 7, so a count of 7 passes and
    // 8 fails.
    require((end - from - extra) / 4 >= static_cast<std::int64_t>(count), at, "entries do not fit");
}

// Steps shared by both state fields: s after the record's first child, its name and 10 bytes.
std::int64_t stateFieldStart(Bytes data, const Entry& record, const Entry& body) {
    const auto child = Entry::parse(data, record.payloadStart, record.end);
    require(child.has_value(), record.payloadStart, "no first child");
    // Eight bytes and the u32 name length follow the child, so 12 bytes must be there before the
    // length is read.
    require(record.end >= child->end + 12, child->end, "record too short");
    const auto n = bytes::u32(data, child->end + 8, "state name length");
    require(n < 1'000'000, child->end + 8, "state name length");
    // With the child ending at 100 and a 5-byte name, the length is at 108, the name at 112 to
    // 116, and s is 100 + 12 + 5 + 10 = 127.
    const auto s = child->end + 12 + static_cast<std::int64_t>(n) + 10;
    // The limit is the end of the body, not of the record, so the field may lie behind the record
    // as long as its four bytes stay inside the body.
    require(body.end >= s + 4, s, "state field outside the body");
    return s;
}

// The one 0x2434 marker (block type 1, 18 bytes) of a display-timebase record:
// 104 bytes before the record's end in the documented layout, 94 in the records
// Pro Tools 2019 saves (their 0x2580 group ends the record), so it is found by
// its shape; a record with none or with two gives nothing.
Entry timebaseMarker(Bytes data, const Entry& record) {
    std::optional<Entry> marker;
    // The scan tries each offset and goes on after a hit, because a second marker would make the
    // choice ambiguous and has to be noticed.
    for (auto p = record.payloadStart; p + 18 <= record.end; ++p) {
        if (bytes::u8(data, p, "marker") != 0x5A) continue;
        const auto e = Entry::parse(data, p, record.end);
        // 0x5A can also occur as ordinary data, so content type, block type and the full length of
        // 18 bytes must agree before an offset counts.
        if (!e || e->contentType != PTXContentType::trackDisplayField2434 || e->blockType != 1 || e->end - e->offset != 18) continue;
        require(!marker, p, "a second marker");
        marker = e;
    }
    require(marker.has_value(), record.payloadStart, "marker");
    return *marker;
}

// Each accepted case sets owner and metadataBody, and also middle where the body is nested in one;
// the shared code after the switch relies on metadataBody. Each block's end plus a gap fixed for
// the family, or computed from a count, gives the next block's start. Call it inside attempt,
// because mismatches are reported through require.
PTXSecondaryTrackMetadataLayout readSecondary(Bytes data, std::int64_t rowOffset) {
    const auto row = Entry::parse(data, rowOffset);
    require(row.has_value(), rowOffset, "no row");
    PTXSecondaryTrackMetadataLayout layout{.row = *row};
    const auto R = row->end;
    const auto P = row->payloadStart;
    switch (row->contentType) {
        case 0x263B: {
            layout.family = Family::folder;
            layout.owner = blockAt(data, P, R, PTXContentType::trackStateRecord, 9);
            // Twelve bytes separate owner and body, and exactly one byte follows the body. With an
            // owner that ends at 300, the body starts at 312.
            layout.metadataBody = blockAt(data, layout.owner.end + 12, R, PTXContentType::trackMetadataField200A, 10);
            require(R == layout.metadataBody.end + 1, R, "folder row end");
            break;
        }
        case PTXContentType::videoTrackRow: {
            layout.family = Family::video;
            layout.owner = blockAt(data, P, R, PTXContentType::trackStateRecord, 9);
            // The video body has a content type and block type of its own, yet the
            // display-timebase record is still looked up at its payload start like in the other
            // families.
            layout.metadataBody = blockAt(data, layout.owner.end + 4, R, 0x200E, 2);
            require(R == layout.metadataBody.end + 10, R, "video row end");
            break;
        }
        case PTXContentType::midiTrackRow: {
            layout.family = Family::midi;
            layout.owner = blockAt(data, P, R, PTXContentType::midiTrackIdentity, 3);
            const auto e = layout.owner.end;
            require(R >= e + 8, e, "no entry count");
            const auto c = bytes::u32(data, e + 4, "entry count");
            require(c <= 64, e + 4, "entry count");
            // The 9 is made of the four bytes before the count, the count itself and the single
            // byte behind the entries.
            requireEntries(R, e, 9, c, e + 4);
            // For c = 1 this is e + 13, the offset midiOrdinalFields uses.
            const auto ordinals = blockAt(data, e + 8 + 4 * static_cast<std::int64_t>(c) + 1, R, PTXContentType::midiOrdinalOwner, 1);
            layout.middle = blockAt(data, ordinals.end, R, PTXContentType::midiActiveField, 5);
            // The body sits at the start of the middle block's payload, so the middle block's end
            // limits it and not the row's end.
            layout.metadataBody = blockAt(data, layout.middle->payloadStart, layout.middle->end, PTXContentType::trackMetadataField200A, 10);
            break;
        }
        case PTXContentType::instrumentTrackRow: {
            layout.family = Family::instrument;
            // Pro Tools 2019 writes the identity with block type 2, 2022 with 3.
            layout.owner = blockAt(data, P, R, PTXContentType::midiTrackIdentity);
            require(layout.owner.blockType == 3 || layout.owner.blockType == 2, P, "instrument identity block type");
            const auto inserts = blockAt(data, layout.owner.end + 4, R, PTXContentType::insertArea, 1);
            auto state = blockAt(data, inserts.end, R, PTXContentType::mixerState);
            // Counted send states, as in the mixer owner: a 16-bit count, then
            // ordinal and state pairs. A full set reads as the u32 10 and ten
            // states; the Instrument rows of Pro Tools 2019 and 2022 keep none.
            std::int64_t u = state.end;
            require(R >= u + 2, u, "no send state count");
            const auto sends = bytes::u16(data, u, "send state count");
            require(sends <= 10, u, "more than ten send states");
            u += 2;
            for (std::uint16_t k = 0; k < sends; ++k) {
                // The stored index has to equal the loop counter, so the states present must be
                // numbered 0, 1, 2 and so on without a gap.
                require(R >= u + 2 && bytes::u16(data, u, "send slot index") == k, u, "send slot index");
                state = blockAt(data, u + 2, R, PTXContentType::mixerState);
                u = state.end;
            }
            // With no send states e lies right behind the zero count; otherwise it is the end of
            // the last state.
            const auto e = u;
            require(bytes::u8(data, e, "marker") == 1 && bytes::u8(data, e + 1, "marker") == 1, e, "object run marker");
            const auto c = bytes::u16(data, e + 2, "entry count");
            require(c <= 64, e + 2, "entry count");
            requireEntries(R, e + 4, 0, c, e + 2);
            // y lies behind the first list. Eight zero bytes, four unchecked bytes and the second
            // count follow, 14 bytes in all. For c = 10 and d = 0, y is e + 44, the flag byte z is
            // e + 58 and the middle block starts at e + 59.
            const auto y = e + 4 + 4 * static_cast<std::int64_t>(c);
            require(R >= y + 14 && bytes::allZero(data, y, 8), y, "zero run");
            const auto d = bytes::u16(data, y + 12, "second count");
            require(d <= 64, y + 12, "second count");
            requireEntries(R, y + 14, 0, d, y + 12);
            const auto z = y + 14 + 4 * static_cast<std::int64_t>(d);
            require(z < R && bytes::u8(data, z, "flag") <= 1, z, "flag byte");
            // Block type 3 in the Instrument rows of Pro Tools 2019 and 2022.
            layout.middle = blockAt(data, z + 1, R, PTXContentType::midiActiveField);
            require(layout.middle->blockType == 5 || layout.middle->blockType == 3, z + 1, "instrument middle block type");
            layout.metadataBody = blockAt(data, layout.middle->payloadStart, layout.middle->end, PTXContentType::trackMetadataField200A, 10);
            break;
        }
        case PTXContentType::masterFaderTrackRow: {
            layout.family = Family::masterFader;
            require(row->blockType == 1, rowOffset, "master fader row block type");
            // Pro Tools 2019 writes the mixer owner of a Master Fader with block
            // type 8, Pro Tools 2024 with block type 13.
            layout.owner = blockAt(data, P, R, PTXContentType::mixerOwner);
            const auto ownerType = layout.owner.blockType;
            require(ownerType == 15 || ownerType == 8 || ownerType == 13, P, "master fader owner block type");
            layout.middle = blockAt(data, layout.owner.end, R, 0x200C, 1);
            // Middle and body must both end exactly where the row ends, so a row with bytes behind
            // either of them is rejected.
            require(layout.middle->end == R, layout.middle->offset, "middle does not end the row");
            layout.metadataBody = blockAt(data, layout.middle->payloadStart, R, PTXContentType::trackMetadataField200A, 10);
            require(layout.metadataBody.end == R, layout.metadataBody.offset, "body does not end the row");
            break;
        }
        case PTXContentType::vcaTrackRow: {
            layout.family = Family::vca;
            require(row->blockType == 3, rowOffset, "VCA row block type");
            layout.owner = blockAt(data, P, R, PTXContentType::midiTrackIdentity, 3);
            layout.middle = blockAt(data, layout.owner.end, R, 0x2515, 1);
            layout.metadataBody = blockAt(data, layout.middle->payloadStart, layout.middle->end, PTXContentType::trackMetadataField200A, 10);
            // The body has to reach the end of the middle block. Six fixed bytes, one 0x2610 block
            // and five zero bytes must then account for the rest of the row.
            require(layout.metadataBody.end == layout.middle->end, layout.metadataBody.offset, "body does not end the middle");
            static constexpr std::uint8_t kAfter[6] = {1, 1, 0, 0, 0, 0};
            require(bytes::matches(data, layout.middle->end, kAfter), layout.middle->end, "bytes after the middle");
            const auto tail = blockAt(data, layout.middle->end + 6, R, 0x2610, 3);
            require(tail.end == R - 5 && bytes::allZero(data, R - 5, 5), tail.offset, "VCA row tail");
            break;
        }
        default:
            // Fails the read for other content types, Audio and Aux included; those two go through
            // PTXTrackMetadataLayout::init.
            require(false, rowOffset, "not a secondary track row");
    }
    layout.displayTimebase = blockAt(data, layout.metadataBody.payloadStart, layout.metadataBody.end,
                                     PTXContentType::trackDisplayTimebase);
    if (layout.family == Family::masterFader || layout.family == Family::vca) {
        // Pro Tools 2019 writes a Master Fader's record with block type 18.
        const auto type = layout.displayTimebase.blockType;
        require(type == 21 || (layout.family == Family::masterFader && type == 18), layout.displayTimebase.offset,
                "record block type");
        // Only the presence of this child is required; its entry is not kept.
        blockAt(data, layout.displayTimebase.payloadStart, layout.displayTimebase.end, 0x203B, 1);
    }
    return layout;
}

}  // namespace

std::optional<PTXTrackMetadataLayout> PTXTrackMetadataLayout::init(Bytes data, std::int64_t rowOffset) {
    return attempt([&] {
        const auto row = Entry::parse(data, rowOffset);
        require(row && (row->contentType == PTXContentType::audioTrackRow || row->contentType == PTXContentType::auxTrackRow),
                rowOffset, "not an Audio or Aux row");
        const auto R = row->end;
        const auto owner = blockAt(data, row->payloadStart, R, PTXContentType::mixerOwner);
        const auto p = owner.end;
        Entry metadata;
        if (row->contentType == PTXContentType::audioTrackRow) {
            require(R >= p + 6, p, "no input count");
            const auto c = bytes::u16(data, p + 4, "input count");
            require(c <= 64, p + 4, "input count");
            // The 8 is made of the four bytes before the count, the 16-bit count and the two 0xFF
            // bytes that close the list.
            requireEntries(R, p, 8, c, p + 4);
            // For c = 2 the closing bytes are at p + 14 and the metadata block starts at p + 16.
            const auto q = p + 6 + 4 * static_cast<std::int64_t>(c);
            require(R >= q + 2 && bytes::u8(data, q, "input end") == 0xFF && bytes::u8(data, q + 1, "input end") == 0xFF, q,
                    "input list end");
            metadata = blockAt(data, q + 2, R, PTXContentType::trackMetadataField200B);
            // Pro Tools 2019 writes this block with block type 9.
            require(metadata.blockType == 10 || metadata.blockType == 9, metadata.offset, "metadata block type");
        } else {
            // An Aux row has no input list here, so its metadata block starts right at the owner's
            // end.
            metadata = blockAt(data, p, R, PTXContentType::trackMetadataField200D, 1);
        }
        // The limit is the row's end and not metadata.end, because a body that runs past its
        // metadata block is accepted and reported in bodyOverrunsMetadata.
        const auto body = blockAt(data, metadata.payloadStart, R, PTXContentType::trackMetadataField200A, 10);
        const auto record = blockAt(data, body.payloadStart, body.end, PTXContentType::trackDisplayTimebase);
        return PTXTrackMetadataLayout{*row, metadata, body, record, body.end > metadata.end};
    });
}

std::optional<std::int64_t> PTXTrackMetadataLayout::stateFieldOffset(const PTXTrackMetadataLayout& layout, Bytes data) {
    return attempt([&] {
        auto s = stateFieldStart(data, layout.displayTimebase, layout.metadataBody);
        // A 0x2104 block may stand before the field. Its first byte 0x5A cannot be mistaken for a
        // state code, since only 1 and 2 are accepted below.
        if (bytes::u8(data, s, "state field") == 0x5A) {
            s = blockAt(data, s, layout.metadataBody.end, 0x2104).end;
            // Skipping the block moved s, so the room test made in stateFieldStart no longer
            // covers it and is repeated.
            require(layout.metadataBody.end >= s + 4, s, "state field outside the body");
        }
        const int code = bytes::u8(data, s, "state code");
        require((code == 1 || code == 2) && bytes::u8(data, s + 3, "state presence") == 1, s, "state field");
        return s;
    });
}

std::optional<PTXSecondaryTrackMetadataLayout> PTXSecondaryTrackMetadataLayout::init(Bytes data, std::int64_t rowOffset) {
    return attempt([&] { return readSecondary(data, rowOffset); });
}

// Returns the offset without judging the state byte; stateAgrees holds the values that go with
// each family.
std::optional<std::int64_t> PTXSecondaryTrackMetadataLayout::stateFieldOffset(const PTXSecondaryTrackMetadataLayout& layout,
                                                                              Bytes data) {
    return attempt([&] {
        auto s = stateFieldStart(data, layout.displayTimebase, layout.metadataBody);
        std::optional<Entry> block;
        if (bytes::u8(data, s, "state field") == 0x5A) {
            // Parsed without demanding a type, because the family decides whether a block may
            // stand here and which one.
            block = Entry::parse(data, s, layout.metadataBody.end);
            require(block.has_value(), s, "unreadable block at the state field");
        }
        switch (layout.family) {
            case Family::folder:
                // For folders the block is optional, but if there is one it has to be 0x2104.
                // Video rows must have a 0x2105 block, and the remaining families must have none.
                if (block) {
                    require(block->contentType == 0x2104, s, "folder state block");
                    s = block->end;
                }
                break;
            case Family::video:
                require(block && block->contentType == 0x2105, s, "video state block");
                s = block->end;
                break;
            default:
                require(!block, s, "a block where the state field belongs");
        }
        require(layout.metadataBody.end >= s + 4, s, "state field outside the body");
        return s;
    });
}

std::optional<PTXSecondaryTrackMetadataLayout::MIDIOrdinalFields> PTXSecondaryTrackMetadataLayout::midiOrdinalFields(
    const PTXSecondaryTrackMetadataLayout& layout, Bytes data) {
    if (layout.family != Family::midi || !layout.middle) return std::nullopt;
    return attempt([&] {
        const auto R = layout.row.end;
        const auto e = layout.owner.end;
        // Only a row with a single entry is accepted. That fixes the offsets: the entry is at e +
        // 8, one byte follows at e + 12 and the ordinal owner starts at e + 13.
        require(R >= e + 12 && bytes::u32(data, e + 4, "entry count") == 1, e + 4, "entry count");
        const auto ordinals = blockAt(data, e + 13, R, PTXContentType::midiOrdinalOwner, 1);
        // Ties the block found now to the middle block stored in the layout, so a layout that does
        // not fit these bytes is refused.
        require(ordinals.end == layout.middle->offset, ordinals.offset, "ordinal owner");
        const auto m = layout.middle->end;
        require(R >= m + 8 && bytes::allZero(data, m, 8), m, "zero run");
        const auto field = blockAt(data, m + 8, R, PTXContentType::midiOrdinalField, 2);
        require(field.end < R && bytes::u8(data, field.end, "ordinal flag") <= 1, field.end, "ordinal flag");
        const auto marker = timebaseMarker(data, layout.displayTimebase);
        // One flag byte and 22 more bytes must follow the field block. The trailerEnd returned
        // below is the offset just behind the flag byte.
        require(R == field.end + 23, field.end, "row end");
        return MIDIOrdinalFields{e, e + 8, marker.end, field.end + 1};
    });
}

std::optional<PTXSecondaryTrackMetadataLayout::InstrumentOrdinalFields>
PTXSecondaryTrackMetadataLayout::instrumentOrdinalFields(const PTXSecondaryTrackMetadataLayout& layout, Bytes data) {
    if (layout.family != Family::instrument || !layout.middle) return std::nullopt;
    return attempt([&] {
        const auto marker = timebaseMarker(data, layout.displayTimebase);
        const auto R = layout.row.end;
        // Located from the row's end: the block starts 155 bytes before it and must end 2 before
        // it, so it is 153 bytes long.
        const auto field = blockAt(data, R - 155, R, PTXContentType::routingInjectionField4856, 4);
        require(field.end == R - 2, field.offset, "routing field end");
        // With the middle block ending at 1000, the routing field must start at 1381, the byte at
        // 1344 must be 1, and the ordinal returned is at 1345.
        require(field.offset == layout.middle->end + 381 && layout.middle->end < field.offset - 36 &&
                    bytes::u8(data, field.offset - 37, "ordinal marker") == 1,
                field.offset, "ordinal field");
        return InstrumentOrdinalFields{marker.end, field.offset - 36};
    });
}

bool PTXSecondaryTrackMetadataLayout::stateAgrees(Family family, std::uint8_t state) {
    switch (family) {
        case Family::folder:
        case Family::video: return state == 0;
        case Family::midi:
        case Family::instrument: return state == 1 || state == 2;
        case Family::masterFader:
        case Family::vca: return state == 1;
    }
    // Reached only with a value outside the enumerators, which agrees with no state.
    return false;
}
