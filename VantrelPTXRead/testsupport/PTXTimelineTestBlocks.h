#pragma once

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// Timeline, fade and clip-group blocks for synthetic sessions, laid out as the
// Pro Tools 2019 sessions of the shared fixtures store them: owner 0x1054
// (block type 1, row count), rows 0x1052 (block type 3, name, item count,
// items, timebase byte and a zero), items 0x1050 (block type 2) holding one
// clip record 0x104F (block type 10, size 37) and two bytes: the fade marker
// (byte 44 of the record) and 1.
namespace PTXTimelineTestBlocks {

using PTXTestSessions::Bytes;

struct ClipRecord {
    std::uint32_t regionIndex = 0;
    std::uint64_t position = 0;  // stored as is in the 40-bit field
    std::uint8_t kind = 3;
    bool muted = false;
    std::uint8_t colourLow = 0xFE;
    std::uint8_t colourHigh = 0xFF;
    bool grouped = false;
};

// A timeline item holding one clip record.
Bytes clipItem(const ClipRecord& clip);
// A timeline item holding one fade record naming fade settings `settingsIndex`.
Bytes fadeItem(std::uint16_t settingsIndex, std::uint64_t position);
// A timeline row: the label, its items, the timebase byte (2: ticks).
Bytes timelineRow(std::string_view label, const std::vector<Bytes>& items, bool tickBased = false);
Bytes timelineOwner(const std::vector<Bytes>& rows);
// The wrapper (0x2428) that holds the owners after the first in the real sessions.
Bytes wrappedTimelineOwner(const std::vector<Bytes>& rows);

// One fade-settings record (0x262F, block type 2): four zero bytes, the field
// layout byte (16 when `shifted`), the duration mode, then `fieldLength` bytes
// counted from the field base with `fields` (offset from the base, bytes) set.
Bytes fadeSettingsRow(std::uint8_t mode, std::size_t fieldLength,
                      const std::vector<std::pair<int, std::vector<int>>>& fields, bool shifted = false);
// A fade-settings record with a raw payload.
Bytes fadeSettingsRowPayload(const Bytes& payload);
// The fade owner (0x2630, block type 1): row count and rows.
Bytes fadeOwner(const std::vector<Bytes>& rows);

// One clip-gain row (marker 01 46 01 00, body length, breakpoints, displayed
// gain); each breakpoint's stored gain is the next one's, the last the displayed.
Bytes clipGainRow(const std::vector<std::pair<std::uint32_t, float>>& points, float displayed, std::int32_t lengthDelta = 0);
// The clip-gain table (0x2637): row count, rows, then `tail`.
Bytes clipGainTable(const std::vector<Bytes>& rows, const Bytes& tail = {});

// One span of a clip group (0x2523, block type 9, size 88).
struct ClipGroupSpan {
    std::uint32_t position = 0;  // the group clip's timeline position
    std::uint32_t end = 0;       // the group clip's end
    std::uint32_t memberRow = 0;
    std::uint64_t innerStart = 0;  // stored as is in the 40-bit field
};
Bytes clipGroupSpan(const ClipGroupSpan& span);
// One clip group (0x262B, block type 1): its region (0x2628, block type 1: name,
// 41 bytes, span count, spans, 17 zero bytes, the clip-gain row or FFFFFFFF),
// a zero byte, the group's position in the list and four zero bytes.
Bytes clipGroup(std::string_view name, const std::vector<ClipGroupSpan>& spans, std::uint32_t listPosition,
                std::uint32_t clipGainRow = 0xFFFFFFFF);
// The clip-group owner (0x262C, block type 1): count, groups, four zero bytes.
Bytes clipGroupOwner(const std::vector<Bytes>& groups);

// The oldest generation ("oldest-0002"): timeline rows of block type 2 (name,
// item count, items, closing byte 1) whose items (block type 1) hold one record
// (0x104F, block type 8, size 34) and the trailing flag (0 clip, 1 fade). A fade
// record names its fade-settings row by the u32 at its byte 11.
Bytes oldestClipItem(const ClipRecord& clip);
Bytes oldestFadeItem(std::uint32_t settingsIndex, std::uint64_t position);
Bytes oldestTimelineRow(std::string_view name, const std::vector<Bytes>& items);
// The legacy playlist catalogue (0x1015): rows of block type 3 naming a track
// and the positions of its timeline rows in the first owner.
Bytes playlistCatalogueRow(std::string_view name, const std::vector<std::uint16_t>& rowIndexes);
Bytes playlistCatalogue(const std::vector<Bytes>& rows);

}  // namespace PTXTimelineTestBlocks
