/*
 * Builds Audio, Aux and Master Fader rows byte by byte and checks that the layout readers find the
 * state field in them or refuse the row. Rows are put together from the innermost block outwards,
 * because a block can be wrapped only once its payload is complete. Reading takes two steps: init
 * checks the row at an offset, then stateFieldOffset takes that layout with the same bytes and
 * returns a position counted from the start of the buffer. The same two steps then run over the
 * track registries of real sessions.
 */
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// An Audio or Aux row: mixer owner, input list (Audio), metadata block, body,
// display-timebase record holding a first child, a name and the state field.
struct RowSpec {
    // The defaults describe an Audio row that is accepted, so a case names only what it changes.
    // Any value other than 0x261C is built in the Aux shape.
    std::uint16_t rowType = 0x261C;
    // Used for Audio rows only. 64 is the largest count accepted here; 65 is refused.
    std::uint16_t inputCount = 1;
    // The block type of the metadata block, which must fit the row type: Audio takes 9 or 10, Aux
    // takes 1.
    std::uint16_t metadataType = 10;
    // First byte of the four-byte state field. The real rows below hold 1 or 2, and 3 is refused.
    std::uint8_t stateCode = 1;
    std::uint8_t presence = 1;
};

Bytes trackRow(const RowSpec& spec) {
    Bytes record = block(1, 0x2038, Bytes(10, std::byte{0}));
    appendZeros(record, 8);
    appendText(record, "Kick");
    appendZeros(record, 10);
    // The state field stands at a fixed distance behind the name, whose length varies, so it can
    // be found only by reading the name first.
    append(record, bytes({spec.stateCode, 0x05, 0x00, spec.presence}));
    Bytes body = block(18, 0x2015, record);
    appendZeros(body, 6);
    Bytes payload = block(8, 0x261B, Bytes(20, std::byte{0}));
    Bytes metadata = block(10, 0x200A, body);
    // The input list lies between mixer owner and metadata: a count, four bytes for each input,
    // then FF FF. One input takes 2 + 4 + 2 = 8 bytes and 64 take 260, so a wrong count moves the
    // place where the metadata is looked for.
    if (spec.rowType == 0x261C) {
        appendZeros(payload, 4);
        appendU16(payload, spec.inputCount);
        appendZeros(payload, 4 * spec.inputCount);
        append(payload, bytes({0xFF, 0xFF}));
        append(payload, block(spec.metadataType, 0x200B, metadata));
    } else {
        append(payload, block(spec.metadataType, 0x200D, metadata));
    }
    return block(3, spec.rowType, payload);
}

// Folds two refusals into one: a row that init does not accept, and an accepted row without a
// valid state field.
std::optional<std::int64_t> stateOf(const RowSpec& spec) {
    const auto row = trackRow(spec);
    const auto layout = PTXTrackMetadataLayout::init(row, 0);
    if (!layout) return std::nullopt;
    return PTXTrackMetadataLayout::stateFieldOffset(*layout, row);
}

TEST(PTXTrackMetadataLayout, AudioAndAuxRows) {
    const auto row = trackRow({});
    const auto layout = PTXTrackMetadataLayout::init(row, 0);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->metadata.contentType, 0x200B);
    EXPECT_FALSE(layout->bodyOverrunsMetadata);
    const auto state = PTXTrackMetadataLayout::stateFieldOffset(*layout, row);
    ASSERT_TRUE(state);
    // The byte 0x05 follows the state code in these rows. Checking it shows that the offset points
    // at the field itself and not at some other byte of value 1.
    EXPECT_EQ(row[static_cast<std::size_t>(*state) + 1], std::byte{0x05});

    struct Case {
        const char* name;
        RowSpec spec;
        bool hasState;
    };
    // Block type 10 is right for Audio metadata and wrong for Aux, so the types cannot be pooled
    // into one list for both rows.
    const Case cases[] = {
        {"64 inputs", {.inputCount = 64}, true},
        {"65 inputs", {.inputCount = 65}, false},
        {"Audio metadata of block type 9 (Pro Tools 2019)", {.metadataType = 9}, true},
        {"Audio metadata of block type 8", {.metadataType = 8}, false},
        {"Aux metadata of block type 1", {.rowType = 0x261E, .metadataType = 1}, true},
        {"Aux metadata of block type 10", {.rowType = 0x261E, .metadataType = 10}, false},
        {"state code 3", {.stateCode = 3}, false},
        {"presence byte 0", {.presence = 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stateOf(c.spec).has_value(), c.hasState);
    }
}

TEST(PTXTrackMetadataLayout, EveryAudioAndAuxRowOfTheRealSessions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* file : {"Musc156__Vocal Comping Session.Edited.ptx", "Musc156__Pro Tools 3 (Student Version).ptx",
                             "Musc156__Student copy of SinkDown.Midi Assn 1.ptx"}) {
        SCOPED_TRACE(file);
        PTXReader reader(realSession(file));
        reader.load();
        const auto rows = PTXBlockLocator::readTrackRegistry(reader);
        ASSERT_TRUE(rows);
        int checked = 0;
        for (const auto& row : *rows) {
            if (row.contentType != 0x261C && row.contentType != 0x261E) continue;
            const auto layout = PTXTrackMetadataLayout::init(reader.sessionBytes(), row.offset);
            ASSERT_TRUE(layout) << row.offset;
            const auto state = PTXTrackMetadataLayout::stateFieldOffset(*layout, reader.sessionBytes());
            ASSERT_TRUE(state) << row.offset;
            const auto code = std::to_integer<int>(reader.sessionBytes()[static_cast<std::size_t>(*state)]);
            EXPECT_TRUE(code == 1 || code == 2);
            ++checked;
        }
        // Without this a session whose registry held no Audio or Aux row would pass with nothing
        // checked.
        EXPECT_GT(checked, 0);
    }
}

// A Master Fader row: mixer owner, then the 0x200C block that ends the row and
// holds the body, which holds the display-timebase record.
Bytes masterFaderRow(std::uint16_t ownerType, std::uint16_t recordType, std::uint16_t rowType = 0x261D) {
    // The first child differs from the one in trackRow in content type and size, 13 bytes instead
    // of 10, so the name's place has to come from the child's own end.
    Bytes record = block(1, 0x203B, Bytes(13, std::byte{0}));
    appendZeros(record, 8);
    appendText(record, "Master 1");
    appendZeros(record, 10);
    append(record, bytes({1, 0, 0, 1}));
    return block(1, rowType,
                 [&] {
                     Bytes payload = block(ownerType, 0x261B, Bytes(20, std::byte{0}));
                     // Nothing is added after the inner blocks, so the record, the body, the
                     // 0x200C block and the row all end at the same byte.
                     append(payload, block(1, 0x200C, block(10, 0x200A, block(recordType, 0x2015, record))));
                     return payload;
                 }());
}

TEST(PTXSecondaryTrackMetadataLayout, MasterFaderOwnerAndRecordBlockTypes) {
    struct Case {
        const char* name;
        std::uint16_t ownerType, recordType;
        bool accepted;
    };
    // Each refused case changes one of the two block types and keeps the other valid, so a failure
    // shows which check let it through.
    const Case kCases[] = {
        {"as the layout states", 15, 21, true},
        {"as Pro Tools 2019 writes it", 8, 18, true},
        {"as Pro Tools 2024 writes it", 13, 21, true},
        {"owner of block type 7", 7, 21, false},
        {"record of block type 17", 15, 17, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto row = masterFaderRow(c.ownerType, c.recordType);
        const auto layout = PTXSecondaryTrackMetadataLayout::init(row, 0);
        ASSERT_EQ(layout.has_value(), c.accepted);
        if (layout) {
            EXPECT_EQ(layout->family, PTXSecondaryTrackMetadataLayout::Family::masterFader);
            EXPECT_TRUE(PTXSecondaryTrackMetadataLayout::stateFieldOffset(*layout, row));
        }
    }
}

TEST(PTXSecondaryTrackMetadataLayout, EveryInstrumentAndMasterFaderRowOfTheRealSessions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Pro Tools 2019 and 2022 Instrument rows keep no send states, write their
    // identity with block type 2 (2019) and the 0x2010 block with block type 3;
    // Pro Tools 2019 Master Fader rows have a mixer owner of block type 8 and a
    // record of block type 18; Pro Tools 2024 Master Fader rows a mixer owner of
    // block type 13.
    using Family = PTXSecondaryTrackMetadataLayout::Family;
    int instruments = 0;
    int masters = 0;
    for (const char* file : {"Musc156__Vocal Comping Session.Edited.ptx", "Musc156__Pro Tools 3 (Student Version).ptx",
                             "Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Musc156__Project one.ptx",
                             "escuela__asas.ptx", "abplayzGH-music__Stayin' Alive.ptx"}) {
        SCOPED_TRACE(file);
        PTXReader reader(realSession(file));
        reader.load();
        const auto rows = PTXBlockLocator::readTrackRegistry(reader);
        ASSERT_TRUE(rows);
        for (const auto& row : *rows) {
            if (row.contentType != 0x2621 && row.contentType != 0x261D) continue;
            SCOPED_TRACE(row.offset);
            const auto layout = PTXSecondaryTrackMetadataLayout::init(reader.sessionBytes(), row.offset);
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->family, row.contentType == 0x2621 ? Family::instrument : Family::masterFader);
            const auto state = PTXSecondaryTrackMetadataLayout::stateFieldOffset(*layout, reader.sessionBytes());
            ASSERT_TRUE(state);
            const auto code = std::to_integer<int>(reader.sessionBytes()[static_cast<std::size_t>(*state)]);
            EXPECT_TRUE(code == 1 || code == 2) << code;
            (row.contentType == 0x2621 ? instruments : masters)++;
        }
    }
    // These totals cover all six sessions together, so adding or removing a file in the list means
    // counting again. A row type dropped from the registry reading shows up here, although each
    // row that was read passed.
    EXPECT_EQ(instruments, 11);
    EXPECT_EQ(masters, 4);
}

}  // namespace
