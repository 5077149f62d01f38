/*
 * Builds synthetic mixer sessions as raw bytes, so tests can describe tracks, sends, plug-ins and
 * paths by specs and still feed a reader complete blocks. Small builders return one finished block
 * each, and larger ones append those into a payload and wrap it, so a block's size is settled only
 * after its contents are. A strip of identity, inserts, mixer state and sends forms the core of a
 * track row. The session builder writes the same track list into two registries, which agree
 * because both are made from the same specs in the same order.
 */
#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"

namespace PTXMixerTestSessions {

using namespace PTXTestSessions;

namespace {

Bytes identityBytes(const Identity& id) {
    Bytes out;
    for (auto b : id) appendU8(out, b);
    return out;
}

// The 0x2619 block: name, seven bytes, the marker 42 and the identity.
Bytes identityBlock(const std::string& name, const Identity& id) {
    Bytes payload;
    appendText(payload, name);
    appendZeros(payload, 7);
    appendU32(payload, 42);
    append(payload, identityBytes(id));
    return block(9, 0x2619, payload);
}

// The 0x102D block: the identity, then the solo byte and the rest of its tail.
Bytes identityHolder(const TrackSpec& spec) {
    Bytes payload = identityBlock(spec.name, spec.id);
    // The solo byte is written whatever soloTail says. The loop then adds soloTail - 1 bytes,
    // repeating the six-byte pattern: 7 gives the pattern once, 3 gives 1 and 0, and 1 or less
    // gives nothing.
    appendU8(payload, spec.soloByte);
    static const Bytes kTail = bytes({1, 0, 0, 0, 1, 0});
    for (int i = 0; i + 1 < spec.soloTail; ++i) appendU8(payload, std::to_integer<std::uint8_t>(kTail[static_cast<std::size_t>(i % 6)]));
    return block(2, 0x102D, payload);
}

Bytes insertArea(const std::vector<Bytes>& slots) {
    Bytes payload;
    appendU16(payload, 11);
    // Writes eleven slots to match the count above: missing ones are filled with empty slots, and
    // entries past the eleventh are dropped.
    for (std::size_t i = 0; i < 11; ++i) append(payload, i < slots.size() ? slots[i] : emptySlot());
    return block(1, 0x2627, payload);
}

// Identity, the four bytes ending in the active flag, insert area and mixer state, then the send table.
Bytes channelStrip(const TrackSpec& spec) {
    Bytes out = identityHolder(spec);
    append(out, bytes({0, 0, 0, spec.activeByte}));
    append(out, insertArea(spec.slots));
    append(out, mixerState(spec.state));
    // The count comes from the list itself, but the ordinals are written as given, so a test can
    // leave gaps or change their order.
    appendU16(out, static_cast<std::uint16_t>(spec.sends.size()));
    for (const auto& [ordinal, state] : spec.sends) {
        appendU16(out, ordinal);
        append(out, state);
    }
    append(out, spec.sendTrailer);
    return out;
}

}  // namespace

Identity identity(int number) {
    // The number goes into two bytes, so identities differ for 0 to 255 and repeat after that. For
    // 1 the bytes are A0 11 01 00 5E 77 01 41.
    return {0xA0, 0x11, static_cast<std::uint8_t>(number), 0x00, 0x5E, 0x77, 0x01, static_cast<std::uint8_t>(0x40 + number)};
}

std::string keyOf(const Identity& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    for (auto b : id) {
        // High half first, which keeps the byte order readable: identity(1) becomes
        // a01101005e770141, 16 characters in lower case.
        key.push_back(kDigits[b >> 4]);
        key.push_back(kDigits[b & 15]);
    }
    return key;
}

Bytes lane(const std::vector<std::pair<std::int16_t, std::uint32_t>>& breakpoints, std::int16_t trailing) {
    Bytes payload;
    appendZeros(payload, 10);
    appendU32(payload, static_cast<std::uint32_t>(breakpoints.size()));
    appendU16(payload, 2);
    appendZeros(payload, 4);
    for (const auto& [value, position] : breakpoints) {
        // The value comes before the position here, six bytes per breakpoint; the plug-in
        // parameter lanes below use the opposite order. A negative value is stored in two's
        // complement, so -60 becomes 0xFFC4.
        appendU16(payload, static_cast<std::uint16_t>(value));
        appendU32(payload, position);
    }
    appendU16(payload, static_cast<std::uint16_t>(trailing));
    appendU16(payload, 0);
    return block(1, 0x260A, payload);
}

Bytes panOwner(const std::map<int, Bytes>& lanes) {
    Bytes payload;
    // Walks the 14 slots and not the map, so absent slots still get their zero byte and keys
    // outside 0 to 13 are left out.
    for (int slot = 0; slot < 14; ++slot) {
        const auto found = lanes.find(slot);
        appendU8(payload, found == lanes.end() ? 0 : 1);
        if (found != lanes.end()) append(payload, found->second);
    }
    return block(2, 0x260C, payload);
}

Bytes routeField(std::uint16_t code, const std::string& name) {
    Bytes payload;
    appendU16(payload, code);
    appendZeros(payload, 34);
    appendText(payload, name);
    return block(1, 0x260E, payload);
}

Bytes mixerState(const MixerStateSpec& spec) {
    // The mute byte is at index 5 of a head of 6 + 14 = 20 bytes, so the zeros below must be
    // adjusted if a byte is added here.
    Bytes head = bytes({spec.firstHeadByte, 0, 0, 0, 0, spec.muteByte});
    appendZeros(head, 14);
    Bytes payload = block(1, 0x1029, head);
    appendU16(payload, static_cast<std::uint16_t>(spec.routeFields.size()));
    for (const auto& route : spec.routeFields) append(payload, route);
    for (const auto& lane : spec.lanes) {
        appendU8(payload, lane ? 1 : 0);
        if (lane) append(payload, *lane);
    }
    for (const auto& owner : spec.panOwners) append(payload, owner);
    // The presence byte of the static lane, written as absent, so spec.tail starts right behind it
    // and holds what closes the state.
    appendU8(payload, 0);
    append(payload, spec.tail);
    return block(spec.revision, 0x260D, payload);
}

Bytes emptySlot() { return block(1, 0x2625, bytes({0, 0})); }

namespace {

// A parameter (0x260F): version, its lane (0x260B), name, index, flags and identifier.
Bytes parameter(const ParameterSpec& spec) {
    Bytes lanePayload;
    appendZeros(lanePayload, 10);
    appendU16(lanePayload, static_cast<std::uint16_t>(spec.breakpoints.size()));
    appendZeros(lanePayload, 10);
    for (const auto& [position, value] : spec.breakpoints) {
        // Position first, then the value, both 32 bits wide. The count above has only 16 bits.
        appendU32(lanePayload, position);
        appendU32(lanePayload, static_cast<std::uint32_t>(value));
    }
    appendZeros(lanePayload, 2);
    Bytes payload = bytes({1});
    append(payload, block(1, 0x260B, lanePayload));
    appendText(payload, spec.name);
    appendU32(payload, spec.index);
    append(payload, bytes({0, spec.continuous ? 1 : 0, 0, 0, 0, 0, 0, 0}));
    // The identifier is raw bytes and not text, so its length is written by hand before it.
    appendU32(payload, static_cast<std::uint32_t>(spec.identifier.size()));
    append(payload, spec.identifier);
    return block(1, 0x260F, payload);
}

}  // namespace

// Builds from the innermost block outwards: the identity goes into the state, the state with its
// ordinal into the descriptor, and the descriptor with the bypass byte and the parameter list into
// the slot.
Bytes pluginInsert(std::uint16_t ordinal, const std::string& maker, const std::string& product, bool bypassed,
                   const std::vector<ParameterSpec>& parameters) {
    Bytes identityPayload;
    appendZeros(identityPayload, 16);
    // Maker, product and the word type follow one another without lengths or padding.
    // Four-character codes give 16 + 12 = 28 bytes; a maker code of another length moves the
    // product code.
    for (const auto* code : {&maker, &product})
        for (char c : *code) appendU8(identityPayload, static_cast<std::uint8_t>(c));
    for (char c : std::string("type")) appendU8(identityPayload, static_cast<std::uint8_t>(c));
    Bytes statePayload = bytes({0, 0});
    append(statePayload, block(1, 0x1038, identityPayload));
    Bytes descriptor = block(1, 0x2626, {});
    appendU16(descriptor, ordinal);
    append(descriptor, block(1, 0x2613, statePayload));
    Bytes payload = block(1, 0x2615, descriptor);
    appendU8(payload, bypassed ? 1 : 0);
    Bytes list;
    appendU32(list, static_cast<std::uint32_t>(parameters.size()));
    for (const auto& p : parameters) append(list, parameter(p));
    append(payload, block(1, 0x2614, list));
    return block(1, 0x2616, payload);
}

Bytes declarationCatalog(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& [inputs, outputs] : rows) {
        Bytes row = bytes({0});
        appendText(row, "Plug-in");
        appendZeros(row, 12);
        // Both channel counts are written twice, so a plug-in with one input and two outputs gives
        // 1 1 2 2 and three zeros.
        append(row, bytes({inputs, inputs, outputs, outputs, 0, 0, 0}));
        append(payload, block(4, 0x1017, row));
    }
    return block(1, 0x1018, payload);
}

Bytes trackRow(const TrackSpec& spec) {
    // Instrument rows hold the strip directly and end with it, so spec.inputName has no effect for
    // them. Other rows wrap it in 0x261B and put the input name last.
    if (spec.rowType == 0x2621) return block(7, 0x2621, channelStrip(spec));
    Bytes owner = channelStrip(spec);
    appendZeros(owner, 40);
    append(owner, bytes({0, 0, 0, 0, 8, 0, 0, 0, 0}));
    appendText(owner, spec.inputName);
    return block(spec.rowType == 0x261C ? 3 : 1, spec.rowType, block(8, 0x261B, owner));
}

Bytes midiTrackRow(const TrackSpec& spec, const std::vector<Bytes>& blocks) {
    // Takes only the name, identity and solo values from the spec; whatever follows the identity
    // has to come in as finished blocks.
    Bytes payload = identityHolder(spec);
    for (const auto& b : blocks) append(payload, b);
    return block(7, 0x2620, payload);
}

Bytes timelineOwner(const std::vector<std::pair<std::string, bool>>& rows) {
    Bytes payload;
    for (const auto& [name, tickBased] : rows) {
        Bytes row;
        appendText(row, name);
        appendZeros(row, 6);
        append(row, bytes({tickBased ? 2 : 1, 0}));
        append(payload, block(1, 0x1052, row));
    }
    return block(1, 0x1054, payload);
}

Bytes trackRegistry(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) append(payload, row);
    return block(1, 0x2624, payload);
}

Bytes countedRegistry(const std::vector<TrackSpec>& tracks, const std::vector<std::uint16_t>& values) {
    Bytes payload(14, std::byte{0});
    appendU32(payload, static_cast<std::uint32_t>(tracks.size()));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        appendZeros(payload, 2);
        appendText(payload, tracks[i].name);
        appendZeros(payload, 18);
        // Tracks without a value of their own get their one-based position. With values {5} and
        // three tracks the result is 5, 2, 3, and nothing prevents a given value from equalling a
        // default.
        appendU16(payload, i < values.size() ? values[i] : static_cast<std::uint16_t>(i + 1));
        appendU8(payload, 0);
    }
    for (const auto& track : tracks) {
        // Row types outside this list fall to kind 0, which is also what an Audio row gets.
        const std::uint8_t kind = track.rowType == 0x2621 ? 7 : track.rowType == 0x261E ? 2 : track.rowType == 0x263B ? 11 : track.rowType == 0x2620 ? 1 : 0;
        Bytes row = bytes({kind, 0});
        appendText(row, track.name);
        Bytes tail(54, std::byte{0});
        tail[6] = std::byte{42};
        // The eight identity bytes fill 10 to 17 of the tail, directly after the four bytes that
        // hold 42.
        for (std::size_t i = 0; i < 8; ++i) tail[10 + i] = static_cast<std::byte>(track.id[i]);
        append(row, tail);
        append(payload, block(7, 0x251A, row));
    }
    appendU32(payload, 0);
    return block(1, 0x2519, payload);
}

Bytes mixerSession(const std::vector<TrackSpec>& tracks, const std::vector<Bytes>& more,
                   const std::vector<std::uint16_t>& values) {
    std::vector<Bytes> rows;
    // Rows go through trackRow, so a MIDI row from midiTrackRow cannot come from the track list.
    for (const auto& track : tracks) rows.push_back(trackRow(track));
    std::vector<Bytes> blocks{countedRegistry(tracks, values), trackRegistry(rows)};
    // Extra blocks follow both registries in the order given.
    blocks.insert(blocks.end(), more.begin(), more.end());
    return session(blocks);
}

Bytes pathCatalogue(const std::vector<PathSpec>& paths) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(paths.size()));
    for (const auto& path : paths) {
        Bytes row = bytes({1, 0});
        appendText(row, path.name);
        appendU32(row, static_cast<std::uint32_t>(path.channels.size()));
        for (auto channel : path.channels) appendU16(row, channel);
        // Seven bytes and the value 42 come before the identity, as in the track's identity block,
        // but the third byte is 1 here.
        append(row, bytes({0, 0, 1, 0, 0, 0, 0}));
        appendU32(row, 42);
        append(row, identityBytes(path.id));
        append(payload, block(1, 0x1021, row));
    }
    return block(1, 0x1022, payload);
}

}  // namespace PTXMixerTestSessions
