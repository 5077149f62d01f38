/*
 * Builds the clip timeline, fade settings, clip gain, clip groups and playlist catalogue as
 * separate block trees. Items go into rows and rows into an owner, and list counts come from the
 * vectors' sizes, so they agree with what follows them. Clips and fades share one record form: a
 * fade puts its settings index where a clip has its region index. The oldest variants use a
 * shorter record and shorter item and row endings, and also differ in block type.
 */
#include "VantrelPTXRead/testsupport/PTXTimelineTestBlocks.h"

#include <bit>

namespace PTXTimelineTestBlocks {

using namespace PTXTestSessions;

namespace {

// The 35 payload bytes of a clip record, offsets as from the record's 0x5A.
Bytes recordPayload(const ClipRecord& clip) {
    // The record's header takes 9 bytes, so payload byte 0 is offset 9 and the 35 bytes end at
    // offset 43.
    Bytes payload;
    appendU8(payload, clip.muted ? 1 : 0);  // 9
    appendU8(payload, 0);                   // 10
    appendU32(payload, clip.regionIndex);   // 11
    appendU8(payload, 0);                   // 15
    appendU40(payload, clip.position);      // 16
    appendZeros(payload, 3);                // 21
    appendU8(payload, clip.kind);           // 24
    appendU8(payload, clip.colourLow);      // 25
    appendU8(payload, clip.colourHigh);     // 26
    appendU8(payload, clip.grouped ? 1 : 0);  // 27
    appendZeros(payload, 3);                // 28
    append(payload, Bytes(8, std::byte{0xFF}));  // 31
    appendZeros(payload, 5);                // 39
    return payload;
}

Bytes item(const Bytes& payload, std::uint8_t fadeMarker) {
    // The marker and the 1 are added after the finished record, so they lie outside the size it
    // states: 9 + 35 = 44 is the marker's offset.
    Bytes body = block(10, 0x104F, payload);
    appendU8(body, fadeMarker);  // byte 44 of the record
    appendU8(body, 1);
    return block(2, 0x1050, body);
}

}  // namespace

Bytes clipItem(const ClipRecord& clip) { return item(recordPayload(clip), 0); }

Bytes fadeItem(std::uint16_t settingsIndex, std::uint64_t position) {
    // Fields not named here keep ClipRecord's defaults. The item's marker of 1 is what differs
    // from a clip record of kind 0.
    auto payload = recordPayload({.regionIndex = settingsIndex, .position = position, .kind = 0});
    return item(payload, 1);
}

Bytes timelineRow(std::string_view label, const std::vector<Bytes>& items, bool tickBased) {
    Bytes payload;
    appendText(payload, label);
    appendU32(payload, static_cast<std::uint32_t>(items.size()));
    for (const auto& i : items) append(payload, i);
    appendU8(payload, tickBased ? 2 : 1);
    appendU8(payload, 0);
    return block(3, 0x1052, payload);
}

Bytes timelineOwner(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    return block(1, 0x1054, payload);
}

Bytes wrappedTimelineOwner(const std::vector<Bytes>& rows) { return block(1, 0x2428, timelineOwner(rows)); }

Bytes fadeSettingsRow(std::uint8_t mode, std::size_t fieldLength, const std::vector<std::pair<int, std::vector<int>>>& fields,
                      bool shifted) {
    Bytes payload(4, std::byte{0});
    appendU8(payload, shifted ? 16 : 0);
    appendU8(payload, mode);
    // The length is set after the six leading bytes are written, so a fieldLength below 6 (below 5
    // when shifted) cuts some of them off. The mode stays at index 5 in both forms.
    payload.resize((shifted ? 1 : 0) + fieldLength, std::byte{0});
    const std::size_t base = shifted ? 1 : 0;
    for (const auto& [offset, values] : fields)
        for (std::size_t k = 0; k < values.size(); ++k) {
            // Offsets are those of the unshifted layout: with `shifted`, a field at offset 10 with
            // two values lands at 11 and 12. A field past the end grows the row, with zeros in the
            // gap, and a later field overwrites an earlier one.
            const auto at = base + static_cast<std::size_t>(offset) + k;
            if (at >= payload.size()) payload.resize(at + 1, std::byte{0});
            payload[at] = static_cast<std::byte>(values[k]);
        }
    return fadeSettingsRowPayload(payload);
}

Bytes fadeSettingsRowPayload(const Bytes& payload) { return block(2, 0x262F, payload); }

Bytes fadeOwner(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    return block(1, 0x2630, payload);
}

Bytes clipGainRow(const std::vector<std::pair<std::uint32_t, float>>& points, float displayed, std::int32_t lengthDelta) {
    Bytes row = bytes({0x01, 0x46, 0x01, 0x00});
    const auto B = static_cast<std::uint32_t>(points.size());
    // The length counts the bytes after itself: 2 + 4 + 2 + 2 + 4 = 14, plus 8 for each point, so
    // two points give 30. A lengthDelta other than 0 makes the field differ from the real length
    // by that amount.
    appendU32(row, 8 * B + 14 + lengthDelta);
    append(row, bytes({0, 0}));
    appendU32(row, B);
    append(row, bytes({4, 0}));
    // Needs at least one point, since B - 1 wraps to 65535 for an empty list.
    appendU16(row, static_cast<std::uint16_t>(B - 1));
    appendU32(row, 0);  // not used
    for (std::size_t k = 0; k < points.size(); ++k) {
        appendU32(row, points[k].first);
        // A position is stored with the next point's value, and the last one with `displayed`:
        // points (0, a) and (100, b) become (0, b) and (100, displayed), so a itself is not
        // stored.
        appendU32(row, std::bit_cast<std::uint32_t>(k + 1 < points.size() ? points[k + 1].second : displayed));
    }
    return row;
}

Bytes clipGainTable(const std::vector<Bytes>& rows, const Bytes& tail) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    append(payload, tail);
    return block(1, 0x2637, payload);
}

Bytes clipGroupSpan(const ClipGroupSpan& span) {
    Bytes payload(86, std::byte{0});
    // Overwrites bytes in place, low byte first, and drops what lies above `width`. Offsets count
    // from the payload's start, and offset plus width must stay within the 86 bytes.
    const auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) payload[at + static_cast<std::size_t>(i)] = static_cast<std::byte>(value >> (8 * i));
    };
    put(21, span.position, 4);
    put(37, span.memberRow, 4);
    put(49, span.innerStart, 5);
    put(65, span.end, 4);
    return block(9, 0x2523, payload);
}

Bytes clipGroup(std::string_view name, const std::vector<ClipGroupSpan>& spans, std::uint32_t listPosition,
                std::uint32_t clipGainRow) {
    Bytes region;
    appendText(region, name);
    appendZeros(region, 41);
    appendU32(region, static_cast<std::uint32_t>(spans.size()));
    for (const auto& s : spans) append(region, clipGroupSpan(s));
    appendZeros(region, 17);
    appendU32(region, clipGainRow);
    // The region block is closed here with the clip gain row as its last four bytes; the list
    // position follows it as part of the 0x262B payload.
    Bytes payload = block(1, 0x2628, region);
    appendU8(payload, 0);
    appendU32(payload, listPosition);
    appendZeros(payload, 4);
    return block(1, 0x262B, payload);
}

Bytes clipGroupOwner(const std::vector<Bytes>& groups) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(groups.size()));
    for (const auto& g : groups) append(payload, g);
    appendZeros(payload, 4);
    return block(1, 0x262C, payload);
}

namespace {

// The 32 payload bytes of an oldest-generation record (offsets 9 ... 40).
Bytes oldestRecord(std::uint8_t muted, std::uint32_t index, std::uint64_t position, std::uint8_t kind, bool grouped) {
    // Three bytes shorter than the newer record. Offsets 25 and 26, which hold the colour there,
    // stay zero, so a clip's colour is not stored in this form.
    Bytes payload;
    appendU8(payload, muted);    // 9
    appendU8(payload, 0);        // 10
    appendU32(payload, index);   // 11
    appendU8(payload, 0);        // 15
    appendU40(payload, position);  // 16
    appendZeros(payload, 3);     // 21
    appendU8(payload, kind);     // 24
    appendZeros(payload, 2);     // 25
    appendU8(payload, grouped ? 1 : 0);  // 27
    appendZeros(payload, 13);    // 28 ... 40
    return block(8, 0x104F, payload);
}

Bytes oldestItem(const Bytes& record, std::uint8_t trailingFlag) {
    Bytes payload = record;
    // The record passed in is already a finished block of 9 + 32 = 41 bytes, so the flag sits at
    // offset 41, with no second byte after it as in item().
    appendU8(payload, trailingFlag);
    return block(1, 0x1050, payload);
}

}  // namespace

Bytes oldestClipItem(const ClipRecord& clip) {
    return oldestItem(oldestRecord(clip.muted ? 1 : 0, clip.regionIndex, clip.position, clip.kind, clip.grouped), 0);
}

Bytes oldestFadeItem(std::uint32_t settingsIndex, std::uint64_t position) {
    return oldestItem(oldestRecord(0, settingsIndex, position, 0, false), 1);
}

Bytes oldestTimelineRow(std::string_view name, const std::vector<Bytes>& items) {
    Bytes payload;
    appendText(payload, name);
    appendU32(payload, static_cast<std::uint32_t>(items.size()));
    for (const auto& i : items) append(payload, i);
    // A single closing byte, where timelineRow writes two; this form does not mark tick-based
    // rows.
    appendU8(payload, 1);
    return block(2, 0x1052, payload);
}

Bytes playlistCatalogueRow(std::string_view name, const std::vector<std::uint16_t>& rowIndexes) {
    Bytes payload;
    appendText(payload, name);
    appendU8(payload, 0);
    // The count and the indexes are u16, so two indexes make 1 + 2 + 2 + 4 + 17 = 26 bytes after
    // the name.
    appendU16(payload, static_cast<std::uint16_t>(rowIndexes.size()));
    appendZeros(payload, 2);
    for (const auto index : rowIndexes) appendU16(payload, index);
    appendZeros(payload, 17);
    return block(3, 0x1014, payload);
}

Bytes playlistCatalogue(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    return block(1, 0x1015, payload);
}

}  // namespace PTXTimelineTestBlocks
