/*
 * Builds blocks of the oldest automation layout from the inside out: block() takes its size field
 * from the payload it is given, so a child has to be finished before its parent is wrapped around
 * it. Lanes go into pan owners or a track's slots, and trackRow joins state, identity and insert
 * area in one row. Nothing is kept between calls.
 */
#include "VantrelPTXRead/testsupport/PTXOldestAutomationBlocks.h"

namespace PTXOldestAutomationBlocks {

using namespace PTXTestSessions;

Bytes registryRow(std::uint8_t kind, std::string_view name, const Identity& id, std::uint8_t kind6End) {
    Bytes payload;
    appendU8(payload, kind);
    appendU8(payload, 0);
    appendText(payload, name);
    Bytes tail(23, std::byte{0});
    if (kind == 6) {
        tail[0] = std::byte{12};
        tail[20] = static_cast<std::byte>(kind6End);
    } else {
        // Tail bytes 6 to 9 read as the little-endian u32 42, the same tag trackRow writes ahead
        // of its identity, which here fills bytes 10 to 17.
        tail[6] = std::byte{42};
        for (int i = 0; i < 8; ++i) tail[10 + i] = static_cast<std::byte>(id[i]);
    }
    append(payload, tail);
    return block(2, 0x251A, payload);
}

Bytes doubledRegistry(const std::vector<std::string>& names, const std::vector<Bytes>& rows) {
    return countedRegistry(names, rows, rows);
}

Bytes panOwner(std::optional<Bytes> lane) {
    Bytes payload;
    if (!lane) {
        appendZeros(payload, 8);
    } else {
        // The flag and the seven zeros keep the bytes outside the lane at eight, as in the form
        // without a lane.
        appendU8(payload, 1);
        append(payload, *lane);
        appendZeros(payload, 7);
    }
    return block(1, 0x260C, payload);
}

Bytes staticLevel(std::int16_t level) { return PTXMixerTestSessions::lane({}, level); }

Bytes trackRow(const OldestTrack& t) {
    Bytes identityPayload;
    appendText(identityPayload, "x");
    append(identityPayload, bytes({1, 0, 1, 0, 0, 0, 0}));
    appendU32(identityPayload, 42);
    for (auto b : t.id) appendU8(identityPayload, b);
    appendZeros(identityPayload, static_cast<std::size_t>(t.identityTail));
    Bytes state = block(1, 0x1029, Bytes(6, std::byte{0}));
    appendU16(state, 0);
    // The null pointer is the third slot, which has no field in OldestTrack and gets just a 0
    // flag.
    for (const auto* slot : {&t.volume, &t.mute, static_cast<const std::optional<Bytes>*>(nullptr)}) {
        appendU8(state, slot && *slot ? 1 : 0);
        if (slot && *slot) append(state, **slot);
    }
    append(state, t.leftPan);
    append(state, t.rightPan);
    appendU8(state, 0);
    Bytes owner = block(1, 0x102D, block(1, 0x2619, identityPayload));
    appendZeros(owner, 4);
    append(owner, block(1, 0x2627, Bytes(4, std::byte{0})));
    append(owner, block(1, 0x260D, state));
    return block(1, t.rowType, block(1, 0x261B, owner));
}

}  // namespace PTXOldestAutomationBlocks
