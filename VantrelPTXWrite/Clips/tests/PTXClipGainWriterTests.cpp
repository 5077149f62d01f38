// Clip-gain rows read back by the session reader, and the table's replacement.
#include "VantrelPTXWrite/Clips/PTXClipGainWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PTXTestSessions::Bytes;
using Breakpoint = PTXClipGainWriter::Breakpoint;
using Points = std::vector<std::pair<std::int64_t, double>>;

// Puts all gains into one table of a small synthetic session and reads it with the real reader, so
// writer and reader are tested against each other. A fault reported by the reader fails the
// calling test even when the rows look right.
std::vector<ClipGainEntry> readBack(const std::vector<PTXClipGainWriter::EncodedGain>& gains) {
    auto session = PTXTestSessions::session({PTXClipGainWriter::makeTableBlock(gains)});
    PTXReader reader("written.ptx");
    reader.loadBytes(session);
    auto rows = PTXClipGainReader::readClipGainTable(reader);
    EXPECT_FALSE(reader.firstFault());
    return rows;
}

TEST(PTXClipGainWriter, GainsReadBackAsWritten) {
    struct Case {
        const char* name;
        std::vector<Breakpoint> points;  // empty: a constant gain of `constant`
        double constant = 0;
        // For an envelope this is the level of its last breakpoint in position order, not in the
        // order given: the unsorted case ends at -10 because 48,000 is its highest position,
        // though it is listed first.
        double wantGain;
        Points wantPoints;  // empty: no envelope
    };
    // All cases share one table, so a row of the wrong size would also disturb the rows after it.
    // The largest position is 2^32 - 1, the last an unsigned 32-bit field holds.
    const Case kCases[] = {
        {"constant -3 dB", {}, -3.0, -3.0, {}},
        {"one breakpoint at 0 is a constant", {{0, -6.5}}, 0, -6.5, {}},
        // The first level holds from the start: no ramp up from 0 dB.
        {"first breakpoint after the start", {{480, 2.0}}, 0, 2.0, {{0, 2.0}, {480, 2.0}}},
        {"unsorted breakpoints", {{48'000, -10.0}, {0, 0.0}, {24'000, 3.0}}, 0, -10.0,
         {{0, 0.0}, {24'000, 3.0}, {48'000, -10.0}}},
        {"late start keeps its level", {{1000, -4.0}, {2000, 1.5}}, 0, 1.5, {{0, -4.0}, {1000, -4.0}, {2000, 1.5}}},
        {"largest position", {{0, 0.0}, {4'294'967'295, -1.0}}, 0, -1.0, {{0, 0.0}, {4'294'967'295, -1.0}}},
    };
    std::vector<PTXClipGainWriter::EncodedGain> gains;
    for (const auto& c : kCases)
        gains.push_back(c.points.empty() ? PTXClipGainWriter::staticRecord(c.constant) : PTXClipGainWriter::envelopeRecord(c.points));
    const auto rows = readBack(gains);
    ASSERT_EQ(rows.size(), std::size(kCases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_EQ(rows[i].rowIndex, static_cast<std::int64_t>(i));
        // Exact comparison works because these levels, such as -6.5 and 1.5, have exact binary
        // forms; a level like -3.1 would be rounded when stored in four bytes.
        EXPECT_DOUBLE_EQ(rows[i].gain, kCases[i].wantGain);
        EXPECT_EQ(rows[i].hasEnvelope, !kCases[i].wantPoints.empty());
        EXPECT_EQ(rows[i].points, kCases[i].wantPoints);
    }
}

TEST(PTXClipGainWriter, ConstantRowBytes) {
    const auto gain = PTXClipGainWriter::staticRecord(-3.0);
    EXPECT_EQ(gain.record, PTXTestSessions::bytes({0x16, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The level is kept apart from the record, as a 32-bit float with its low byte first: -3.0 is
    // 0xC0400000.
    EXPECT_EQ(gain.endGain, PTXTestSessions::bytes({0x00, 0x00, 0x40, 0xC0}));
    // An envelope without breakpoints is the same as a constant gain of 0 dB.
    EXPECT_EQ(PTXClipGainWriter::envelopeRecord({}), PTXClipGainWriter::staticRecord(0.0));
}

TEST(PTXClipGainWriter, EnvelopesThatCannotBeStoredAreRefused) {
    // One step outside each end of the unsigned 32-bit range; the last position inside it is
    // accepted in the read-back test.
    for (const std::int64_t position : {std::int64_t{-1}, std::int64_t{4'294'967'296}}) {
        SCOPED_TRACE(position);
        const std::vector<Breakpoint> points{{0, 0.0}, {position, 1.0}};
        try {
            PTXClipGainWriter::envelopeRecord(points);
            FAIL() << "no error";
        } catch (const BuildFailure& e) {
            // A failure of another kind is thrown on, so that it shows up as itself and not as a
            // message mismatch.
            if (e.code != BuildFailure::Code::build) throw;
            EXPECT_STREQ(e.what(), "Clip-gain breakpoint lies outside PTX's unsigned 32-bit source window");
        }
    }
    std::vector<Breakpoint> tooMany;
    // Each breakpoint here is valid by itself, with rising positions from 0 to 65,536, so only
    // their number can cause the refusal.
    for (std::int64_t i = 0; i < 65'537; ++i) tooMany.push_back({i, 0.0});
    EXPECT_THAT([&] { PTXClipGainWriter::envelopeRecord(tooMany); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::build)));
}

// A session whose table sits between two blocks, behind a registry naming the block after it.
Bytes sessionWithTable(const Bytes& table) {
    return PTXTestSessions::session({PTXTestSessions::block(1, 0x1000, PTXTestSessions::bytes({1, 2, 3})), table,
                                     PTXTestSessions::block(1, 0x1001, PTXTestSessions::bytes({4, 5, 6}))});
}

TEST(PTXClipGainWriter, WriteReplacesTheTableAndKeepsTheBlocksAroundIt) {
    const auto old = PTXClipGainWriter::makeTableBlock(std::vector{PTXClipGainWriter::staticRecord(1.0), PTXClipGainWriter::staticRecord(2.0)});
    auto session = sessionWithTable(old);
    const auto unchanged = session;
    // An empty list means nothing to write: the two old rows stay and are not replaced by an empty
    // table.
    EXPECT_EQ(PTXClipGainWriter::write(session, {}), 0u);
    EXPECT_EQ(session, unchanged);

    const std::vector gains{PTXClipGainWriter::envelopeRecord(std::vector<Breakpoint>{{0, -1.0}, {100, -2.0}})};
    EXPECT_EQ(PTXClipGainWriter::write(session, gains), 1u);
    // Comparing with a session built afresh around the new table also covers the registry, whose
    // address of the block behind the table has to move when the table changes size.
    EXPECT_EQ(session, sessionWithTable(PTXClipGainWriter::makeTableBlock(gains)));
}

TEST(PTXClipGainWriter, TablesThatDoNotParseAreNamed) {
    const auto good = PTXClipGainWriter::makeTableBlock(std::vector{PTXClipGainWriter::staticRecord(1.0)});
    auto badMarker = good;
    // Byte 13 is where the first row starts, after the 9-byte block header and the 4-byte count.
    badMarker[13] = std::byte{0x02};
    auto badKind = good;
    badKind[13 + 14] = std::byte{5};
    auto trailer = good;
    trailer.push_back(std::byte{0});
    // The stored size grows with the added byte, so the block stays well formed and the byte
    // counts as part of the table. Without this it would lie between two blocks.
    trailer[3] = std::byte{static_cast<std::uint8_t>(std::to_integer<int>(trailer[3]) + 1)};
    auto countTooHigh = good;
    // The count says 2 while one row is there, so the search for a second row fails on its marker,
    // with the same message as a damaged first one.
    countTooHigh[9] = std::byte{2};
    const std::pair<const char*, Bytes> kCases[] = {
        {"clip-gain record marker", badMarker},
        {"clip-gain record header", badKind},
        {"clip-gain owner trailer", trailer},
        {"clip-gain record marker", countTooHigh},
    };
    for (const auto& [want, table] : kCases) {
        SCOPED_TRACE(want);
        auto session = sessionWithTable(table);
        try {
            PTXClipGainWriter::write(session, std::vector{PTXClipGainWriter::staticRecord(0.0)});
            FAIL() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(std::string(e.what()), std::string("Invalid template: ") + want);
        }
    }
    // A session without any clip-gain table gets a message of its own, naming the block type that
    // was looked for.
    auto noTable = PTXTestSessions::session({PTXTestSessions::block(1, 0x1000, PTXTestSessions::bytes({1}))});
    try {
        PTXClipGainWriter::write(noTable, std::vector{PTXClipGainWriter::staticRecord(0.0)});
        FAIL() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_STREQ(e.what(), "Required block 0x2637 not found");
    }
}

}  // namespace
