// Track automation of the oldest generation, on sessions built in code: the
// counted registry holds its rows twice, the track rows lead to the mixer
// states through the identity records.
#include "VantrelPTXRead/ContainerAReader.h"

#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using PTXMixerTestSessions::identity;
using PTXMixerTestSessions::Identity;
using PTXMixerTestSessions::lane;
using ::testing::HasSubstr;

// Returned by value, so each call starts with its own bytes and its own diagnostics; the message
// checks further down depend on not seeing another case's reports.
ContainerAReader loaded(const std::vector<Bytes>& blocks) {
    ContainerAReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

// A counted-registry row of the oldest layout: kind, zero, name, then the
// 23-byte tail (tag 42 and the identity; kind 6 rows carry none).
Bytes registryRow(std::uint8_t kind, std::string_view name, const Identity& id, std::uint8_t kind6End = 1) {
    // For kind 6 the id is ignored, so callers pass {}. kind6End matters for that kind alone and
    // lets a test spoil the row's ending and nothing else.
    Bytes payload;
    appendU8(payload, kind);
    appendU8(payload, 0);
    appendText(payload, name);
    Bytes tail(23, std::byte{0});
    if (kind == 6) {
        tail[0] = std::byte{12};
        // Two zeros remain after offset 20, so the default ends the row 01 00 00, while kind6End 2
        // ends it 02 00 00.
        tail[20] = static_cast<std::byte>(kind6End);
    } else {
        // The tail starts as zeros, so this one byte reads as a 32-bit little-endian 42 over
        // offsets 6 to 9. The identity fills 10 to 17, and five zeros at 18 to 22 complete the 23
        // bytes.
        tail[6] = std::byte{42};
        for (int i = 0; i < 8; ++i) tail[10 + i] = static_cast<std::byte>(id[i]);
    }
    append(payload, tail);
    return block(2, 0x251A, payload);
}

// The registry with its rows twice, as the oldest sessions hold it.
Bytes doubledRegistry(const std::vector<std::string>& names, const std::vector<Bytes>& rows) {
    // The same list serves as both copies, so the halves cannot differ here. Tests that need a
    // missing or unequal second copy call countedRegistry directly.
    return countedRegistry(names, rows, rows);
}

// The first byte says whether a lane follows, and seven zeros close the block either way: without
// a lane the payload is flag 0 plus those seven, hence 8 zeros.
Bytes panOwner(std::optional<Bytes> lane = std::nullopt) {
    Bytes payload;
    if (!lane) {
        appendZeros(payload, 8);
    } else {
        appendU8(payload, 1);
        append(payload, *lane);
        appendZeros(payload, 7);
    }
    return block(1, 0x260C, payload);
}

// The defaults give a row with no volume, mute or pan lane. Tests fill it with designated
// initializers, so the member order is part of its use: C++ requires the designators to follow the
// declaration order.
struct OldestTrack {
    std::uint16_t rowType = 0x261C;
    Identity id;
    std::optional<Bytes> volume, mute;
    Bytes leftPan = panOwner(), rightPan = panOwner();
    int identityTail = 0;  // extra bytes after the identity (0 = the layout)
};

// A track row: mixer owner (identity record 0x102D > 0x2619, four bytes, insert
// area, mixer state: head, no routes, three lane slots, two pan owners, trailer 0).
Bytes trackRow(const OldestTrack& t) {
    Bytes identityPayload;
    // The row's own name is "x" whatever the track is called, so a result keyed "Gtr" can come
    // only through the identity shared with the registry row.
    appendText(identityPayload, "x");
    append(identityPayload, bytes({1, 0, 1, 0, 0, 0, 0}));
    appendU32(identityPayload, 42);
    for (auto b : t.id) appendU8(identityPayload, b);
    appendZeros(identityPayload, static_cast<std::size_t>(t.identityTail));
    Bytes state = block(1, 0x1029, Bytes(6, std::byte{0}));
    appendU16(state, 0);
    // Each slot is a presence byte, then the lane if there is one. The third slot is a null
    // pointer and so always writes 0; the cast gives the three list elements one type, without
    // which the loop's initializer list would not deduce.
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

// A lane without breakpoints, holding just its static level.
Bytes staticLevel(std::int16_t level) { return lane({}, level); }

// Gtr has a value in each lane, while Bass has lanes that must leave no entry. Surr is registered
// as kind 6 without a track row, and that must not stop the other tracks from being read.
TEST(ContainerAReaderOldestAutomation, LanesOfAudioAndAuxTracks) {
    auto reader = loaded({
        doubledRegistry({"Gtr", "Bass", "Surr"},
                        {registryRow(1, "Gtr", identity(1)), registryRow(0, "Bass", identity(2)), registryRow(6, "Surr", {})}),
        PTXMixerTestSessions::trackRegistry({
            trackRow({.id = identity(1), .volume = staticLevel(-600), .mute = lane({}, 1),
                      .leftPan = panOwner(lane({{10, 5}, {20, 9}}, 30)), .rightPan = panOwner(lane({}, -100))}),
            trackRow({.rowType = 0x261E, .id = identity(2), .volume = staticLevel(0),
                      .mute = lane(std::vector<std::pair<std::int16_t, std::uint32_t>>(10'001, {1, 0}), 0),
                      .leftPan = panOwner(lane({}, 150)), .rightPan = panOwner(lane({}, 5))}),
        }),
    });
    const std::map<std::string, PTXTrack> tracks{{"Gtr", {}}, {"Bass", {}}, {"Surr", {}}};
    // The second argument gives 2 for Gtr and 1 for Bass. Bass appears in none of the maps
    // expected below, although its row carries volume, mute and both pan lanes, the mute lane with
    // 10'001 breakpoints.
    const auto automation = reader.readTrackAutomation(tracks, {{"Gtr", 2}, {"Bass", 1}});
    ASSERT_TRUE(automation);
    ASSERT_EQ(automation->volume.size(), 1u);  // Bass: static level 0 gives no entry
    ASSERT_EQ(automation->volume.at("Gtr").size(), 1u);
    EXPECT_EQ(automation->volume.at("Gtr")[0].position, 0);
    // The raw level counts tenths: -600 becomes -60.0. A static level is reported as a single
    // point at position 0.
    EXPECT_EQ(automation->volume.at("Gtr")[0].gain, -60.0);
    EXPECT_EQ(automation->volume.at("Gtr")[0].rawLevel, -600);
    EXPECT_EQ(automation->mute, (std::map<std::string, std::vector<QRBReadMutePoint>>{{"Gtr", {{0, true}}}}));
    // A breakpoint's level holds up to its position, and the next level takes over from there. The
    // pairs (10, 5) and (20, 9) with static level 30 therefore give 20 from position 5 and 30 from
    // position 9; the 10 before position 5 yields no point. Comparing whole maps also proves that
    // Bass is absent.
    EXPECT_EQ(automation->pan, (std::map<std::string, std::vector<QRBReadPanPoint>>{{"Gtr", {{5, 20}, {9, 30}}}}));
    EXPECT_EQ(automation->panRight, (std::map<std::string, std::vector<QRBReadPanPoint>>{{"Gtr", {{0, -100}}}}));
}

// A single departure must cost the whole result, not just the track concerned, and must leave a
// diagnostic that tells which rule was broken.
TEST(ContainerAReaderOldestAutomation, AnyDepartureGivesNothing) {
    const auto registry = doubledRegistry({"Gtr"}, {registryRow(1, "Gtr", identity(1))});
    // Shared by the cases that spoil the registry; the cases that spoil a track row build their
    // own.
    const auto tracks = PTXMixerTestSessions::trackRegistry({trackRow({.id = identity(1)})});
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        const char* reason;
    };
    const Case cases[] = {
        {"identity record one byte long", {registry, PTXMixerTestSessions::trackRegistry({trackRow({.id = identity(1), .identityTail = 1})})},
         "no identity record"},
        {"rows not held twice", {countedRegistry({"Gtr"}, {registryRow(1, "Gtr", identity(1))}), tracks}, "does not hold its rows twice"},
        {"halves differ", {countedRegistry({"Gtr"}, {registryRow(1, "Gtr", identity(1))}, {registryRow(1, "Gtr", identity(2))}), tracks},
         "differs from its first copy"},
        {"5.1 row ending 02 00 00",
         {doubledRegistry({"Gtr", "Surr"}, {registryRow(1, "Gtr", identity(1)), registryRow(6, "Surr", {}, 2)}), tracks},
         "tail is not 12"},
        {"unknown identity", {registry, PTXMixerTestSessions::trackRegistry({trackRow({.id = identity(3)})})}, "names no track"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded(c.blocks);
        EXPECT_FALSE(reader.readTrackAutomation({{"Gtr", {}}, {"Surr", {}}}, {}));
        std::string messages;
        // The messages are joined because the reader may report more than one; the expected reason
        // has to occur somewhere among them.
        for (const auto& d : reader.diagnostics()) messages += d.message + "\n";
        EXPECT_THAT(messages, HasSubstr(c.reason));
    }
    // The unspoiled registry and track row do give automation, so the refusals above come from the
    // departures and not from the common setup.
    auto fine = loaded({registry, tracks});
    EXPECT_TRUE(fine.readTrackAutomation({{"Gtr", {}}}, {}));
}

}  // namespace
