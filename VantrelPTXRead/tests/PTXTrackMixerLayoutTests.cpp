#include "VantrelPTXRead/PTXTrackMixerLayout.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace Layout = PTXTrackMixerLayout;

Bytes lane(std::size_t size = 28) { return block(1, 0x260A, Bytes(size - 2, std::byte{0})); }

Bytes panOwner(const std::vector<bool>& present, const Bytes& extra = {}) {
    Bytes payload;
    for (bool p : present) {
        appendU8(payload, p ? 1 : 0);
        if (p) append(payload, lane());
    }
    append(payload, extra);
    return block(2, 0x260C, payload);
}

struct StateSpec {
    std::uint16_t routes = 0;
    std::vector<int> slots{1, 1, 0};
    std::size_t laneSize = 28;
    std::uint8_t flag = 1;
};

Bytes mixerStateBlock(const StateSpec& spec) {
    Bytes payload = block(13, 0x1029, Bytes(10, std::byte{0}));
    appendU16(payload, spec.routes);
    for (int i = 0; i < spec.routes; ++i) append(payload, block(4, 0x260E, Bytes(20, std::byte{0})));
    for (int slot : spec.slots) {
        appendU8(payload, static_cast<std::uint8_t>(slot));
        if (slot == 1) append(payload, lane(spec.laneSize));
    }
    const std::vector<bool> fourteen(14, false);
    append(payload, panOwner(fourteen));
    append(payload, panOwner(fourteen));
    appendU8(payload, 1);
    append(payload, lane());
    append(payload, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 2, 0, 7, 0, 0, 0, 0x5A, 0x48, 0, 0, 0, 0, spec.flag}));
    return block(5, 0x260D, payload);
}

// A row holding one block at payload start, as a stand-alone row buffer.
std::optional<Layout::MixerState> decodedState(const Bytes& state) {
    const Bytes row = block(1, 0x261C, state);
    const auto entry = PTXStructureIndex::Entry::parse(row, 9);
    return Layout::decodeMixerState(row, *entry, {});
}

TEST(PTXTrackMixerLayout, MixerStateParts) {
    const auto state = decodedState(mixerStateBlock({.routes = 2}));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->routeFields.size(), 2u);
    ASSERT_EQ(state->lanes.size(), 3u);
    EXPECT_TRUE(state->lanes[0] && state->lanes[1]);
    EXPECT_FALSE(state->lanes[2]);
    EXPECT_EQ(state->panOwners.size(), 2u);

    struct Case {
        const char* name;
        StateSpec spec;
        bool decodes;
    };
    const Case cases[] = {
        {"no routes", {.routes = 0}, true},
        {"presence byte 2", {.slots = {1, 2, 0}}, false},
        {"lane of size 27", {.laneSize = 27}, false},
        {"flag byte 2", {.flag = 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedState(mixerStateBlock(c.spec)).has_value(), c.decodes);
    }
}

TEST(PTXTrackMixerLayout, PanLanes) {
    const auto lanesOf = [](const Bytes& owner, bool surround) {
        const auto entry = PTXStructureIndex::Entry::parse(owner, 0);
        return surround ? Layout::surroundPanLanes(owner, *entry) : Layout::decodePanLanes(owner, *entry);
    };
    std::vector<bool> twoOf(14, false);
    twoOf[0] = twoOf[2] = true;
    EXPECT_EQ(lanesOf(panOwner(twoOf), false)->size(), 2u);
    EXPECT_FALSE(lanesOf(panOwner(twoOf), true));
    EXPECT_EQ(lanesOf(panOwner(std::vector<bool>(14, true)), true)->size(), 14u);
    EXPECT_FALSE(lanesOf(panOwner(twoOf, bytes({0})), false)) << "a byte left before the owner's end";
}

TEST(PTXTrackMixerLayout, ProTools2019RowsKeepNoSendStates) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Audio rows of Pro Tools 2019 put a 16-bit zero and the object-ID run right
    // after the main mixer state, where the layout expects ten send states.
    ContainerAReader reader(realSession("Musc156__Vocal Comping Session.Edited.ptx"));
    reader.load();
    const auto rows = reader.readTrackRegistry();
    ASSERT_TRUE(rows);
    const auto& drums = rows->front();
    ASSERT_EQ(drums.contentType, 0x261C);
    const auto bytes = reader.sessionBytes().subspan(static_cast<std::size_t>(drums.offset),
                                                     static_cast<std::size_t>(drums.end - drums.offset));
    const auto owner = Layout::mixerOwner(bytes);
    ASSERT_TRUE(owner);
    EXPECT_TRUE(owner->sendStates.empty());
    const auto ids = Layout::decodeObjectIDs(bytes);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->idRange.first, owner->mixerState.end + 6);
    EXPECT_EQ(Layout::decodeMainRoutes(bytes)->routes.size(), 1u);
    EXPECT_FALSE(Layout::decodeSendSlots(bytes));
    EXPECT_FALSE(Layout::sendMixerState(bytes, 1));
    EXPECT_FALSE(Layout::sendMixerState(bytes, 11));
}

TEST(PTXTrackMixerLayout, RowHeaderAcceptsBothSizeConventions) {
    const Bytes row = block(1, 0x261C, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(Layout::rowHeader(row));
    Bytes fromStart = row;
    fromStart[3] = static_cast<std::byte>(row.size());
    EXPECT_TRUE(Layout::rowHeader(fromStart));
    fromStart[3] = static_cast<std::byte>(row.size() + 1);
    EXPECT_FALSE(Layout::rowHeader(fromStart));
}

}  // namespace
