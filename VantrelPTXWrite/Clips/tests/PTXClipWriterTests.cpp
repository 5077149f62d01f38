// Region rows and timeline items read back by the session reader.
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using PTXTestSessions::Bytes;

// An audio-region owner of the rows (each completed by seven zero bytes), in a session.
PTXReader sessionWithRows(const std::vector<Bytes>& rows) {
    Bytes payload;
    PTXTestSessions::appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) {
        PTXTestSessions::append(payload, row);
        PTXTestSessions::appendZeros(payload, 7);
    }
    PTXReader reader("written.ptx");
    reader.loadBytes(PTXTestSessions::session({PTXTestSessions::block(1, 0x262A, payload)}));
    return reader;
}

struct ReadRow {
    std::string name;
    std::int64_t file = 0, offset = 0, length = 0;
    friend bool operator==(const ReadRow&, const ReadRow&) = default;
};

std::vector<ReadRow> readRows(const PTXReader& reader) {
    std::vector<ReadRow> rows;
    for (const auto& r : PTXOlderPoolReader::readRegionRows(reader)) rows.push_back({r.name, r.fileIndex, r.sourceOffset, r.length});
    return rows;
}

// The lengths that cross each width: the reader must get every one back exactly
// (the length was rounded up to a multiple of 256 and stored in bytes the reader
// does not take for the length before).
const std::int64_t kLengths[] = {0, 1, 255, 256, 1000, 65'535, 65'536, 368'640, 16'777'215, 16'777'216,
                                 4'294'967'295};

TEST(PTXClipWriterRegionRows, RowsFromScratchReadBackWithTheirExactLengths) {
    std::vector<Bytes> rows;
    std::vector<ReadRow> want;
    for (std::size_t i = 0; i < std::size(kLengths); ++i) {
        const auto name = "File " + std::to_string(i);
        // Rows without a time stamp and with time stamps of three and four bytes between them.
        const std::optional<std::int64_t> stamps[] = {std::nullopt, 44'100 * static_cast<std::int64_t>(i), 0x0100'0000 + static_cast<std::int64_t>(i)};
        rows.push_back(PTXClipWriter::makeAudioRegionRecord({.name = name,
                                                             .length = kLengths[i],
                                                             .timeStamp = stamps[i % 3],
                                                             .rowIndex = static_cast<std::int64_t>(i),
                                                             .descriptorIndex = static_cast<std::int64_t>(i)}));
        want.push_back({name, static_cast<std::int64_t>(i), 0, kLengths[i]});
    }
    const auto reader = sessionWithRows(rows);
    EXPECT_EQ(readRows(reader), want);
    for (const auto& r : PTXRegionReader::readPlaylistRegionLists(reader)) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.childIndex, 0);
        EXPECT_EQ(r.startOffset.value_or(0), 0);
    }
}

// A row from scratch names no clip-gain row: a zero there bound the region to the
// table's first row.
TEST(PTXClipWriterRegionRows, RowsFromScratchNameNoClipGainRow) {
    const auto row = PTXClipWriter::makeAudioRegionRecord({.name = "Kick", .length = 48'000, .descriptorIndex = 3});
    const auto reader = sessionWithRows({row});
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 1u);
    const auto& region = pairs->front().region;
    const auto at = static_cast<std::size_t>(region.end - 4);
    EXPECT_EQ(Bytes(reader.sessionBytes().begin() + at, reader.sessionBytes().begin() + at + 4),
              PTXTestSessions::bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(row.back(), std::byte{3});
}

TEST(PTXClipWriterRegionRows, WidthCodeIsTheLengthsByteCount) {
    struct Case {
        std::int64_t length;
        std::uint8_t code;
    };
    const Case kCases[] = {{0, 0x20}, {65'535, 0x20}, {65'536, 0x30}, {16'777'215, 0x30}, {16'777'216, 0x40},
                           {4'294'967'295, 0x40}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(PTXClipWriter::lengthWidthCode(c.length), c.code);
    }
    for (const std::int64_t bad : {std::int64_t{-1}, std::int64_t{1} << 32}) {
        SCOPED_TRACE(bad);
        EXPECT_THAT([&] { PTXClipWriter::lengthWidthCode(bad); },
                    testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    }
}

// Template rows with each width code the sessions use; the cut row keeps the
// template's code when the length fits and widens it when not.
TEST(PTXClipWriterRegionRows, RowsCutFromTemplatesOfEachWidthReadBack) {
    struct Case {
        std::int64_t templateLength;
        std::int64_t length;
        std::uint8_t wantCode;
    };
    const Case kCases[] = {{30'432, 1000, 0x20},       {30'432, 368'640, 0x30},     {864'000, 1000, 0x30},
                           {864'000, 16'777'216, 0x40}, {37'777'824, 1000, 0x40}, {1000, 4'294'967'295, 0x40}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.templateLength) + " -> " + std::to_string(c.length));
        const auto templateRow = PTXClipWriter::makeAudioRegionRecord({.name = "Template", .length = c.templateLength});
        const auto row = PTXClipWriter::buildAudioRegionRows(
            templateRow, {.name = "Cut", .length = c.length, .timeStamp = 7, .rowIndex = 1, .descriptorIndex = 2});
        const auto nameEnd = 22 + 3;
        EXPECT_EQ(row[nameEnd + 2], std::byte{c.wantCode});
        EXPECT_EQ(readRows(sessionWithRows({templateRow, row})),
                  (std::vector<ReadRow>{{"Template", 0, 0, c.templateLength}, {"Cut", 2, 0, c.length}}));
    }
}

// The time stamps of a whole-file row: the file's (its bext time reference),
// twice, in three bytes or four, or none at all; a row cut from a template never
// keeps the template file's. Each row's length still reads back.
TEST(PTXClipWriterRegionRows, WholeFileRowsCarryTheFilesTimeStamp) {
    struct Case {
        std::optional<std::int64_t> stamp;
        std::uint8_t widths;
    };
    const Case kCases[] = {{std::nullopt, 0x00}, {0, 0x33},          {96'000, 0x33},
                           {16'777'215, 0x33},  {16'777'216, 0x44}, {4'294'967'295, 0x44}};
    // The template carries a time stamp of its own, of each width.
    const Bytes templates[] = {PTXClipWriter::makeAudioRegionRecord({.name = "Template", .length = 864'000, .timeStamp = 1'234}),
                               PTXClipWriter::makeAudioRegionRecord({.name = "Template", .length = 864'000, .timeStamp = 0x7654'3210}),
                               PTXClipWriter::makeAudioRegionRecord({.name = "Template", .length = 864'000})};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stamp.value_or(-1));
        const PTXClipWriter::RegionRow values{.name = "Cut", .length = 48'000, .timeStamp = c.stamp, .descriptorIndex = 1};
        std::vector<Bytes> rows = {PTXClipWriter::makeAudioRegionRecord(values)};
        for (const auto& t : templates) rows.push_back(PTXClipWriter::buildAudioRegionRows(t, values));
        for (const auto& row : rows) {
            const std::size_t record = 22 + 3;  // behind the name "Cut"
            ASSERT_GT(row.size(), record + 5 + 4 + 8);
            EXPECT_EQ(row[record + 3], std::byte{c.widths});
            const auto width = static_cast<std::size_t>(c.widths & 15);
            const auto at = record + 5 + (std::to_integer<std::size_t>(row[record + 2]) >> 4);  // behind the length
            for (std::size_t k = 0; k < 2 && width; ++k) {
                std::uint64_t value = 0;
                for (std::size_t i = 0; i < width; ++i) value |= std::to_integer<std::uint64_t>(row[at + k * width + i]) << (8 * i);
                EXPECT_EQ(value, static_cast<std::uint64_t>(*c.stamp)) << "value " << k;
            }
        }
        std::vector<ReadRow> want;
        for (std::size_t i = 0; i < rows.size(); ++i) want.push_back({"Cut", 1, 0, 48'000});
        EXPECT_EQ(readRows(sessionWithRows(rows)), want);
    }
    for (const std::int64_t bad : {std::int64_t{-1}, std::int64_t{1} << 32}) {
        SCOPED_TRACE(bad);
        EXPECT_THAT([&] { PTXClipWriter::makeAudioRegionRecord({.name = "T", .length = 10, .timeStamp = bad}); },
                    testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
        EXPECT_THAT(
            [&] { PTXClipWriter::buildAudioRegionRows(templates[0], {.name = "T", .length = 10, .timeStamp = bad}); },
            testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    }
}

TEST(PTXClipWriterRegionRows, TemplatesThatAreNoRegionRowsAreRefused) {
    const auto good = PTXClipWriter::makeAudioRegionRecord({.name = "T", .length = 10});
    auto wrongType = good;
    wrongType[7] = std::byte{0x30};
    auto valuesPastRecord = good;
    valuesPastRecord[22 + 1 + 1] = std::byte{0xFF};
    valuesPastRecord[22 + 1 + 2] = std::byte{0xFF};
    const std::pair<const char*, Bytes> kCases[] = {
        {"too short", Bytes(good.begin(), good.begin() + 20)},
        {"not a row", wrongType},
        {"values past the record", valuesPastRecord},
    };
    for (const auto& [name, row] : kCases) {
        SCOPED_TRACE(name);
        const Bytes& bytes = row;  // a lambda cannot capture a structured binding in every compiler
        EXPECT_THAT([&] { PTXClipWriter::buildAudioRegionRows(bytes, {.name = "X", .length = 1}); },
                    testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    }
}

std::vector<std::uint8_t> recordOf(const Bytes& item) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 18; i < 46; ++i) out.push_back(std::to_integer<std::uint8_t>(item[i]));
    return out;
}

TEST(PTXClipWriterTimelineItems, PlacementRecords) {
    struct Case {
        const char* name;
        PTXClipWriter::TimelineItem item;
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> want;  // record offset, bytes
    };
    const Case kCases[] = {
        {"sample position", {.regionIndex = 3, .samplePosition = 96'000},
         {{0, {0}}, {2, {3, 0, 0, 0}}, {7, {0x00, 0x77, 0x01, 0x00, 0x00}}, {14, {0x00, 0x03, 0xFE, 0xFF}}}},
        {"negative position", {.samplePosition = -5}, {{7, {0, 0, 0, 0, 0}}}},
        {"position past 32 bits", {.samplePosition = 5'000'000'000}, {{7, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}}}},
        {"tick position 0", {.tickPosition = 0}, {{7, {0x00, 0x10, 0xA5, 0xD4, 0xE8}}, {14, {0x40}}}},
        {"muted with colour", {.colour = 0x1234, .muted = true}, {{0, {1}}, {16, {0x34, 0x12}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto item = PTXClipWriter::makeTimelineItem(c.item);
        ASSERT_EQ(item.size(), 49u);
        const auto record = recordOf(item);
        for (const auto& [at, bytes] : c.want)
            EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + static_cast<std::ptrdiff_t>(at),
                                                record.begin() + static_cast<std::ptrdiff_t>(at + bytes.size())),
                      bytes)
                << "at " << at;
        EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 22, record.end()), std::vector<std::uint8_t>(6, 0xFF));
    }
    EXPECT_THAT([&] { PTXClipWriter::makeTimelineItem({.regionIndex = 0x1'0000'0000}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    EXPECT_THAT([&] { PTXClipWriter::makeTimelineItem({.tickPosition = -1'000'000'000'001}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
}

}  // namespace
