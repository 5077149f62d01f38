/*
 * Checks the byte-level work of adding MIDI to a session: finding and filling the anchor, reading
 * the MIDI automation rows, locating the row that registers the timeline, and serializing
 * placements and timeline rows. Parsers return layouts of absolute offsets into one byte buffer,
 * so a layout is meaningful just for the buffer it was parsed from. Refusals are matched by
 * message text through a shared helper for layout faults, while writer refusals are matched by
 * their code. Small sessions built in memory cover the malformed cases, and saved fixtures, when
 * present, tie the offsets to real files.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"
#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using testing::HasSubstr;

Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// Copies n bytes starting at offset at. There is no range check, so callers must know the buffer
// reaches at + n; the size assertions below come before the slices for that reason.
Bytes slice(std::span<const std::byte> b, std::int64_t at, std::size_t n) {
    return Bytes(b.begin() + at, b.begin() + at + static_cast<std::ptrdiff_t>(n));
}

// Turns a layout refusal into its message so that tests can match on the text. A call that
// succeeds yields "no fault", which makes the substring match fail with a readable value.
template <typename Call>
std::string faultOf(Call&& call) {
    try {
        call();
    } catch (const BuildFailure& e) {
        // A BuildFailure with another code is rethrown, so a fault from the wrong stage fails the
        // test even if its wording happens to match.
        if (e.code != BuildFailure::Code::layout) throw;
        return e.what();
    }
    return "no fault";
}

TEST(PTXMIDIAnchor, TheEmptySessionsTakeTheFirstMIDITrackOnce) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        SCOPED_TRACE(path.filename().string());
        auto session = PTXWriteFixtures::descrambled(path);
        const auto layout = PTXMIDILayouts::parseAnchor(session);
        EXPECT_EQ(slice(session, layout.anchorOffset, 4), hex({0xFF, 0xFF, 0xFF, 0xFF}));
        // Copied before any write, as the reference both for refused calls and for the check that
        // nothing else changed.
        const auto before = session;
        // The anchor is a four-byte unsigned field, so these are the nearest values outside it on
        // either side: -1 and 4,294,967,296. A refusal must come before the first byte is written.
        for (const std::int64_t refused : {std::int64_t{-1}, std::int64_t{1} << 32}) {
            EXPECT_THAT(faultOf([&] { PTXMIDILayouts::applyAnchor(refused, session, layout); }),
                        HasSubstr("mutation precondition failed"));
            EXPECT_EQ(session, before);
        }
        PTXMIDILayouts::applyAnchor(3, session, layout);
        EXPECT_EQ(slice(session, layout.anchorOffset, 4), hex({3, 0, 0, 0}));
        // Only the anchor changed.
        auto restored = session;
        // Putting the four 0xFF bytes back must reproduce the original buffer, which proves that
        // the write touched nothing outside the anchor and left the length alone.
        std::fill_n(restored.begin() + layout.anchorOffset, 4, std::byte{0xFF});
        EXPECT_EQ(restored, before);
        // The placeholder is gone after the first write, so the same layout can't be applied
        // twice, and parsing the session again is refused too.
        EXPECT_THAT(faultOf([&] { PTXMIDILayouts::applyAnchor(4, session, layout); }), HasSubstr("mutation precondition failed"));
        EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseAnchor(session); }), HasSubstr("template placeholder is invalid"));
    }
    // A session Pro Tools saved with MIDI tracks holds its anchor (2) already.
    const auto saved = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx"));
    EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseAnchor(saved); }), HasSubstr("template placeholder is invalid"));
}

TEST(PTXMIDIAnchor, AProjectOwnerOfAnotherShapeIsNamed) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto layout = PTXMIDILayouts::parseAnchor(empty);
    struct Case {
        const char* name;
        std::int64_t at;
        std::byte value;
        const char* reason;
    };
    // Each case changes one byte. A block's content type starts 7 bytes in, after the marker, a
    // two-byte block type and a four-byte size, so + 7 hits its low byte; + 4 + 7 first steps over
    // the anchor to the block behind it.
    const Case cases[] = {
        {"the bytes before the anchor", layout.anchorOffset - 3, std::byte{7}, "direct child chain is invalid"},
        {"the leading child's content type", layout.owner.payloadStart + 7, std::byte{0x12}, "leading direct child is invalid"},
        {"the chain's content type", layout.anchorOffset + 4 + 7, std::byte{0x75}, "direct child chain is invalid"},
        {"the owner's content type", layout.owner.offset + 7, std::byte{0x6B}, "project owner is not unique"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps the corruptions from adding up, so the reported reason
        // belongs to this byte alone.
        auto session = empty;
        session[static_cast<std::size_t>(c.at)] = c.value;
        EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseAnchor(session); }), HasSubstr(c.reason));
    }
}

TEST(PTXMIDIAutomation, TheMIDIAndInstrumentRowsOfTheTrackRegistry) {
    using namespace PTXTestSessions;
    const auto row = [](std::uint16_t type) { return block(1, type, bytes({1, 2, 3})); };
    // The declared count is separate from the rows really appended, which lets the cases below
    // make the two disagree.
    const auto registry = [&](std::uint32_t count, const std::vector<std::uint16_t>& types) {
        Bytes payload;
        appendU32(payload, count);
        for (const auto t : types) append(payload, row(t));
        return session({block(1, 0x2624, payload)});
    };
    // Four rows are declared and present, but just 0x2620 and 0x2621 are kept, in file order.
    const auto layout = PTXMIDILayouts::parseAutomation(registry(4, {0x261C, 0x2620, 0x261D, 0x2621}));
    ASSERT_EQ(layout.midiRows.size(), 2u);
    EXPECT_EQ(layout.midiRows[0].contentType, 0x2620);
    EXPECT_EQ(layout.midiRows[1].contentType, 0x2621);
    EXPECT_TRUE(PTXMIDILayouts::parseAutomation(registry(0, {})).midiRows.empty());
    // Too many and too few rows fail differently: with 3 declared and 4 present the fourth is left
    // over as a trailer, while with 3 declared and 2 present the third can't be read.
    EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseAutomation(registry(3, {0x2620, 0x2620, 0x2620, 0x2620})); }),
                HasSubstr("declared child roster has a trailer"));
    EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseAutomation(registry(3, {0x2620, 0x2620})); }), HasSubstr("declared child is invalid"));
    EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseAutomation(session({block(1, 0x2000, {})})); }), HasSubstr("<MIDI automation>"));

    // Placed after the cases built in memory, so those still run where the fixtures are absent.
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto saved = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx"));
    const auto real = PTXMIDILayouts::parseAutomation(saved);
    EXPECT_FALSE(real.midiRows.empty());
    for (const auto& r : real.midiRows) EXPECT_TRUE(r.contentType == 0x2620 || r.contentType == 0x2621);
}

TEST(PTXMIDITimelineRegistry, TheRegistrationRowOfTheEmptySessions) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        SCOPED_TRACE(path.filename().string());
        const auto session = PTXWriteFixtures::descrambled(path);
        const auto timeline = *PTXBlocks::findFirstBlock(session, 0x1058);
        const auto layout = PTXMIDILayouts::parseTimelineRegistry(session, timeline.offset);
        EXPECT_EQ(layout.registrationRowEnd - layout.registrationRowStart, 34);
        // The row stores the timeline block's absolute offset at byte 18, so moving that block
        // means this address must be rewritten.
        EXPECT_EQ(PTXRegistryRows::u32At(session, layout.registrationRowStart + 18), static_cast<std::uint32_t>(timeline.offset));
        EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseTimelineRegistry(session, timeline.offset + 1); }),
                    HasSubstr("timeline owner is not unique"));
    }
}

TEST(PTXMIDITimelineRegistry, RegistrationRowsAreCountedExactly) {
    using namespace PTXTestSessions;
    // Builds a 34-byte row: 18 fixed bytes, the four-byte address, six zeros and six closing
    // bytes. This puts the address at byte 18, where the saved sessions have it.
    const auto registration = [](std::uint32_t address) {
        Bytes row = hex({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 1, 0});
        appendU32(row, address);
        appendZeros(row, 6);
        append(row, hex({1, 0, 0, 0, 0, 0x20}));
        return row;
    };
    const auto timeline = block(1, 0x1058, bytes({0, 0, 0, 0}));  // at 31
    const auto withRows = [&](const std::vector<Bytes>& rows) {
        return session({timeline, block(2, 0x0002, PTXRegistryRows::payload(rows))});
    };
    EXPECT_NO_THROW(PTXMIDILayouts::parseTimelineRegistry(withRows({registration(31)}), 31));
    EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseTimelineRegistry(withRows({registration(31), registration(31)}), 31); }),
                HasSubstr("expected one timeline registration row, found 2"));
    // 44 is where the block after the timeline starts (31 plus 13 bytes), so a well-formed row
    // that points at another block doesn't count.
    EXPECT_THAT(faultOf([&] { PTXMIDILayouts::parseTimelineRegistry(withRows({registration(44)}), 31); }),
                HasSubstr("expected one timeline registration row, found 0"));
}

TEST(PTXMIDITimeline, PlacementsRowsAndTheRegistry) {
    struct Case {
        const char* name;
        PTXMIDIWriter::MIDIPlacementOut placement;
        Bytes start;
    };
    // Starts are eight little-endian bytes. A sample start is stored plainly: 48,000 is 0xBB80. A
    // tick start is stored as 2^62 + 10^12 + tick, so tick 960,000 (0xEA600) turns 0xE8D4A51000
    // into 0xE8D4B3B600 below the 0x40 top byte.
    const Case cases[] = {
        {"a sample start", {.regionIndex = 3, .startSample = 48'000}, hex({0x80, 0xBB, 0, 0, 0, 0, 0, 0})},
        {"tick 0", {.regionIndex = 3, .startTick = 0}, hex({0x00, 0x10, 0xA5, 0xD4, 0xE8, 0, 0, 0x40})},
        {"tick 960000", {.muted = true, .startTick = 960'000}, hex({0x00, 0xB6, 0xB3, 0xD4, 0xE8, 0, 0, 0x40})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = PTXMIDIWriter::placementRecord(c.placement);
        ASSERT_EQ(record.size(), 35u);
        EXPECT_EQ(record[0], std::byte{c.placement.muted ? std::uint8_t{1} : std::uint8_t{0}});
        EXPECT_EQ(slice(record, 2, 4), hex({static_cast<int>(c.placement.regionIndex), 0, 0, 0}));
        EXPECT_EQ(slice(record, 7, 8), c.start);
        EXPECT_EQ(slice(record, 15, 3), hex({0x03, 0xFE, 0xFF}));
        const auto item = PTXMIDIWriter::placementItem(c.placement);
        // Two nested block headers precede the record. A size counts the content type and the
        // payload but not the seven bytes before them: 2 + 35 = 37 for the inner block, 2 + 9 + 35
        // = 46 for the outer.
        EXPECT_EQ(slice(item, 0, 18), hex({0x5A, 1, 0, 46, 0, 0, 0, 0x56, 0x10, 0x5A, 0x0A, 0, 37, 0, 0, 0, 0x4F, 0x10}));
        EXPECT_EQ(slice(item, 18, 35), record);
    }
    // Values their fields cannot hold are refused, not clamped or cut.
    EXPECT_THAT([&] { PTXMIDIWriter::placementRecord({.startSample = -1}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midi)));
    // The start slot is eight bytes wide, yet a sample start of 2^32 must still be refused.
    EXPECT_THAT([&] { PTXMIDIWriter::placementRecord({.startSample = std::int64_t{1} << 32}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midi)));
    EXPECT_THAT([&] { PTXMIDIWriter::placementRecord({.regionIndex = std::int64_t{1} << 32}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midi)));

    const auto identity = hex({1, 2, 3, 4, 5, 6});
    for (const bool flag : {true, false}) {
        const auto row = PTXMIDIWriter::timelineRow("Keys", {}, identity, flag);
        // Block header, name length, the four letters of "Keys", placement count, 170 fixed-size
        // bytes, the tag 42 and an eight-byte identity. Without placements the count at byte 17 is
        // zero and the fixed part starts at byte 21.
        ASSERT_EQ(row.size(), 9u + 4 + 4 + 4 + 170 + 4 + 8);
        EXPECT_EQ(slice(row, 0, 3), hex({0x5A, 4, 0}));
        EXPECT_EQ(slice(row, 17, 4), hex({0, 0, 0, 0}));
        EXPECT_EQ(row[21 + PTXMIDIWriter::rowFlagIndex], std::byte{flag ? std::uint8_t{2} : std::uint8_t{1}});
        // The six identity bytes are padded with zeros to eight.
        EXPECT_EQ(slice(row, row.size() - 12, 12), hex({0x2A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
    }
    EXPECT_EQ(PTXMIDIWriter::timelineRegistry({}), hex({0x5A, 1, 0, 6, 0, 0, 0, 0x58, 0x10, 0, 0, 0, 0}));
    const auto registry = PTXMIDIWriter::timelineRegistry({{.name = "A", .placements = {{.startTick = 0}}}, {.name = "B"}});
    EXPECT_EQ(slice(registry, 9, 4), hex({2, 0, 0, 0}));
    // 13 bytes of header and row count, then 253 for "A" with its one 53-byte placement and 200
    // for "B" without any: 466 in all. The 182 is the 170 + 4 + 8 that closes a row.
    EXPECT_EQ(registry.size(), 13u + (9 + 4 + 1 + 4 + 53 + 182) + (9 + 4 + 1 + 4 + 182));
}

TEST(PTXMIDILayouts, HexByteStrings) {
    // The leading zero and the lower case are part of the expected form: 0x0A gives "0a", not "a"
    // or "0A".
    EXPECT_EQ(PTXMIDILayouts::hexByteStrings(hex({0x0A, 0xFF})), (std::vector<std::string>{"0a", "ff"}));
    EXPECT_TRUE(PTXMIDILayouts::hexByteStrings({}).empty());
}

}  // namespace
