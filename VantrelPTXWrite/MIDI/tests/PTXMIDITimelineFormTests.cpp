#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Bytes = std::vector<std::byte>;
using PTXMIDIWriter::TimelineRowForm;

// The first timeline row (0x1057) of a real session's MIDI timeline registry.
Bytes firstRow(const Bytes& session) {
    const auto registry = PTXBlocks::findFirstBlock(session, 0x1058);
    if (!registry) return {};
    const auto row = PTXStructureIndex::Entry::read(session, registry->offset + 13);
    if (!row || row->contentType != 0x1057) return {};
    return Bytes(session.begin() + row->offset, session.begin() + row->end);
}

// The bytes of a row from its display block (0x2502) on.
Bytes fromDisplayBlock(const Bytes& row) {
    const std::array<std::byte, 2> type{std::byte{0x02}, std::byte{0x25}};
    for (std::size_t p = 0; p + 9 <= row.size(); ++p)
        if (row[p] == std::byte{0x5A} && std::equal(type.begin(), type.end(), row.begin() + static_cast<std::ptrdiff_t>(p + 7)))
            return Bytes(row.begin() + static_cast<std::ptrdiff_t>(p), row.end());
    return {};
}

// The rows Pro Tools saved: a lane without clips of Pro Tools 2019.6 is written
// byte for byte ("Inst 1" of the SinkDown session), and from the display block on
// the rows of Pro Tools 2020.9 and 2022.12 are the rows of their form.
TEST(PTXMIDITimelineForms, RowsAsProToolsSavedThem) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto sinkDown = firstRow(PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx")));
    ASSERT_FALSE(sinkDown.empty());
    EXPECT_EQ(PTXMIDIWriter::timelineRow("Inst 1", {}, {}, true, TimelineRowForm::proTools2018), sinkDown);

    struct Case {
        const char* session;
        TimelineRowForm form;
    };
    const Case cases[] = {
        {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", TimelineRowForm::proTools2018},
        {"escuela__asas.ptx", TimelineRowForm::proTools2022},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(c.session));
        EXPECT_EQ(PTXMIDIWriter::timelineRowFormOf(session), c.form);
        const auto real = firstRow(session);
        ASSERT_FALSE(real.empty());
        EXPECT_EQ(real[1], std::byte{3});
        EXPECT_EQ(fromDisplayBlock(PTXMIDIWriter::timelineRow("Lane", {{.regionIndex = 0, .startTick = 0}}, {}, true, c.form)),
                  fromDisplayBlock(real));
    }
}

// The row (0x1057) of a real session that carries the name.
Bytes rowNamed(const Bytes& session, const std::string& name) {
    for (std::int64_t p = 0; p + 9 <= static_cast<std::int64_t>(session.size()); ++p) {
        if (session[static_cast<std::size_t>(p)] != std::byte{0x5A}) continue;
        const auto found = PTXStructureIndex::Entry::parse(session, p);
        if (!found) continue;
        const auto& entry = *found;
        if (entry.contentType != 0x1057 || entry.offset + 13 + static_cast<std::int64_t>(name.size()) > entry.end) continue;
        const auto at = static_cast<std::size_t>(entry.offset + 13);
        if (std::equal(name.begin(), name.end(), session.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char c, std::byte b) { return static_cast<std::byte>(c) == b; }) &&
            std::to_integer<std::size_t>(session[at - 4]) == name.size())
            return Bytes(session.begin() + entry.offset, session.begin() + entry.end);
    }
    return {};
}

// Rows that place a clip, whole, byte for byte: SinkDown's "Inst 2" (Pro Tools
// 2019.6, its region at tick 38,400,000) and asas's "bateria" (2022.12, at 0).
TEST(PTXMIDITimelineForms, RowsWithAClipAsProToolsSavedThem) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    struct Case {
        const char* session;
        std::string lane;
        std::int64_t tick;
        TimelineRowForm form;
    };
    const Case cases[] = {
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Inst 2", 38'400'000, TimelineRowForm::proTools2018},
        {"escuela__asas.ptx", "bateria", 0, TimelineRowForm::proTools2022},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        const auto real = rowNamed(PTXWriteFixtures::descrambled(PTXWriteFixtures::session(c.session)), c.lane);
        ASSERT_FALSE(real.empty());
        EXPECT_EQ(PTXMIDIWriter::timelineRow(c.lane, {{.regionIndex = 0, .startTick = c.tick}}, {}, true, c.form), real);
    }
}

// The form follows the version byte; a session with another version byte, or
// without its version block, is refused naming the byte.
TEST(PTXMIDITimelineForms, TheVersionByteChoosesTheForm) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto session2019 = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
    auto unknown = session2019;
    unknown[32] = std::byte{0x0c};
    auto noVersionBlock = session2019;
    noVersionBlock[38] = std::byte{0x99};
    struct Case {
        const char* what;
        const Bytes* session;
        const char* refusal;
    };
    const Case cases[] = {
        {"another version byte", &unknown, "version byte 12 (byte 32)"},
        {"no version block", &noVersionBlock, "version block (0x2067 at byte 31)"},
    };
    EXPECT_EQ(PTXMIDIWriter::timelineRowFormOf(session2019), TimelineRowForm::proTools2018);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            PTXMIDIWriter::timelineRowFormOf(*c.session);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::midi) throw;
            EXPECT_THAT(e.what(), testing::HasSubstr(c.refusal));
        }
    }
}

// Each form's row: block type, the display block's size and what follows the state byte.
TEST(PTXMIDITimelineForms, EachFormsRowShape) {
    const Bytes identity(8, std::byte{0xAB});
    struct Case {
        TimelineRowForm form;
        int blockType;
        int displaySize;
        std::size_t afterDisplay;  // the state byte, and four zeros, the tag 42 and the identity in the identified form
    };
    const Case cases[] = {
        {TimelineRowForm::proTools2018, 3, 156, 1},
        {TimelineRowForm::proTools2022, 3, 158, 1},
        {TimelineRowForm::identified, 4, 158, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockType * 1000 + c.displaySize);
        const auto row = PTXMIDIWriter::timelineRow("Lane", {}, identity, false, c.form);
        EXPECT_EQ(std::to_integer<int>(row[1]), c.blockType);
        const auto display = fromDisplayBlock(row);
        ASSERT_FALSE(display.empty());
        EXPECT_EQ(std::to_integer<int>(display[3]), c.displaySize);
        EXPECT_EQ(display.size(), 7 + static_cast<std::size_t>(c.displaySize) + c.afterDisplay);
        EXPECT_EQ(display[7 + static_cast<std::size_t>(c.displaySize)], std::byte{1});
    }
}

}  // namespace
