#include "VantrelPTXRead/testsupport/PTXTimelineTestBlocks.h"

namespace PTXTimelineTestBlocks {

using namespace PTXTestSessions;

namespace {

// The 35 payload bytes of a clip record, offsets as from the record's 0x5A.
Bytes recordPayload(const ClipRecord& clip) {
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
    Bytes body = block(10, 0x104F, payload);
    appendU8(body, fadeMarker);  // byte 44 of the record
    appendU8(body, 1);
    return block(2, 0x1050, body);
}

}  // namespace

Bytes clipItem(const ClipRecord& clip) { return item(recordPayload(clip), 0); }

Bytes fadeItem(std::uint16_t settingsIndex, std::uint64_t position) {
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
    payload.resize((shifted ? 1 : 0) + fieldLength, std::byte{0});
    const std::size_t base = shifted ? 1 : 0;
    for (const auto& [offset, values] : fields)
        for (std::size_t k = 0; k < values.size(); ++k) {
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

}  // namespace PTXTimelineTestBlocks
