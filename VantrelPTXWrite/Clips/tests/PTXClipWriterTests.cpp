// Region rows and timeline items read back by the session reader.
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

namespace {

using PTXTestSessions::Bytes;

// An audio-region owner of the rows (each completed by seven zero bytes), in a session.
PTXReader sessionWithRows(const std::vector<Bytes>& rows) {
    // The payload is a 32-bit row count followed by the rows, each with its seven zero bytes. The
    // block gets content type 0x262A, under which the readers look for audio regions, so the tests
    // check the writer through the same path as a loaded session.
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

// The part of a read row that the tests compare: which file it plays, from where and for how long.
// The defaulted equality lets whole lists be compared at once, so a missing, extra or reordered
// row also fails.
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

// The stamp kind follows i % 3 while the length changes with i, so the reader has to find the
// length whatever stamp bytes stand behind it. Row 1 carries 44'100 (three bytes), row 2 carries
// 0x0100'0002 (four bytes) and row 3 carries none.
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
        // The file expected is the descriptor index given above, and the source offset is 0
        // because these rows name none.
        want.push_back({name, static_cast<std::int64_t>(i), 0, kLengths[i]});
    }
    const auto reader = sessionWithRows(rows);
    EXPECT_EQ(readRows(reader), want);
    // The playlist reader interprets the same rows by its own code, so it is checked too: a row
    // from scratch has to be child 0 and start at 0, where an absent start offset counts as 0.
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
    // The clip-gain row number is the last four bytes of the region block, before the row's suffix
    // begins. 0xFFFF'FFFF there stands for no row, which is why 0 cannot be used: it is a valid
    // row number.
    const auto at = static_cast<std::size_t>(region.end - 4);
    EXPECT_EQ(Bytes(reader.sessionBytes().begin() + at, reader.sessionBytes().begin() + at + 4),
              PTXTestSessions::bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // The row's last byte repeats the low byte of the descriptor index, here 3.
    EXPECT_EQ(row.back(), std::byte{3});
}

// The high four bits of the code are the number of bytes the length takes, with two as the
// minimum: 0 and 65'535 both give 0x20, and 65'536 is the first length to need three bytes and
// give 0x30.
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
    // The nearest values outside the range on both sides. 1 << 32 is the first length that would
    // need a fifth byte, and it has to be refused rather than cut to 0.
    for (const std::int64_t bad : {std::int64_t{-1}, std::int64_t{1} << 32}) {
        SCOPED_TRACE(bad);
        EXPECT_THAT([&] { PTXClipWriter::lengthWidthCode(bad); },
                    testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    }
}

// Template rows with each width code the sessions use; the cut row keeps the
// template's code when the length fits and widens it when not.
TEST(PTXClipWriterRegionRows, RowsCutFromTemplatesOfEachWidthReadBack) {
    // 30'432 gives a template of two length bytes, 864'000 one of three and 37'777'824 one of
    // four. A length of 1000 cut from the 864'000 template keeps 0x30 although two bytes would
    // hold it, while 368'640 cut from the 30'432 template widens 0x20 to 0x30.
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
        // The name starts at byte 22, behind two nine-byte block headers and the four-byte name
        // length. "Cut" takes three bytes, so the region record begins at 25, and its third byte
        // holds the length's width code.
        const auto nameEnd = 22 + 3;
        EXPECT_EQ(row[nameEnd + 2], std::byte{c.wantCode});
        // The row index is 1 and the descriptor index 2, so the expected file 2 shows that the
        // reader takes the file from the descriptor index. The template is read in the same
        // session, which also shows that a row of another width does not disturb its neighbour.
        EXPECT_EQ(readRows(sessionWithRows({templateRow, row})),
                  (std::vector<ReadRow>{{"Template", 0, 0, c.templateLength}, {"Cut", 2, 0, c.length}}));
    }
}

// The time stamps of a whole-file row: the file's (its bext time reference),
// twice, in three bytes or four, or none at all; a row cut from a template never
// keeps the template file's. Each row's length still reads back.
TEST(PTXClipWriterRegionRows, WholeFileRowsCarryTheFilesTimeStamp) {
    // The widths byte holds one width in each half, one for each of the two stamps, and both
    // halves are equal. A stamp of 0 is still a stamp and is stored in three bytes (0x33); only a
    // missing one gives 0x00.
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
        // Four rows for each stamp: one from scratch and one cut from each template. A missing
        // stamp cut from a template that has one must lose it, and a present stamp must be added
        // to the template that has none.
        std::vector<Bytes> rows = {PTXClipWriter::makeAudioRegionRecord(values)};
        for (const auto& t : templates) rows.push_back(PTXClipWriter::buildAudioRegionRows(t, values));
        for (const auto& row : rows) {
            const std::size_t record = 22 + 3;  // behind the name "Cut"
            // Room for the five leading bytes, a length of up to four bytes and two stamps of up
            // to four bytes, so the indexing below stays inside the row. It is an assertion
            // because the reads after it depend on it.
            ASSERT_GT(row.size(), record + 5 + 4 + 8);
            EXPECT_EQ(row[record + 3], std::byte{c.widths});
            const auto width = static_cast<std::size_t>(c.widths & 15);
            // The start of the stamps depends on the length's width, so it is read from the row
            // and not assumed. With a three-byte length the first stamp starts at record + 8 and,
            // when it is three bytes wide, the second at record + 11.
            const auto at = record + 5 + (std::to_integer<std::size_t>(row[record + 2]) >> 4);  // behind the length
            // A width of 0 skips the loop, which also keeps the empty optional from being
            // dereferenced below.
            for (std::size_t k = 0; k < 2 && width; ++k) {
                std::uint64_t value = 0;
                // Bytes are little-endian: 16'777'216 is stored as 00 00 00 01, and the last byte
                // is shifted by 24 bits.
                for (std::size_t i = 0; i < width; ++i) value |= std::to_integer<std::uint64_t>(row[at + k * width + i]) << (8 * i);
                EXPECT_EQ(value, static_cast<std::uint64_t>(*c.stamp)) << "value " << k;
            }
        }
        std::vector<ReadRow> want;
        for (std::size_t i = 0; i < rows.size(); ++i) want.push_back({"Cut", 1, 0, 48'000});
        EXPECT_EQ(readRows(sessionWithRows(rows)), want);
    }
    // Both ways of making a row have to refuse a stamp that four bytes cannot hold. The template
    // used here has a valid stamp of its own, which must not be used in place of the refused one.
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
    // Byte 7 lies in the outer block's nine-byte header, so the row no longer announces itself as
    // an audio region row, although its length and everything behind the header are unchanged.
    wrongType[7] = std::byte{0x30};
    auto valuesPastRecord = good;
    // The record starts at 22 + 1, behind the name "T". Its second and third bytes hold value
    // widths in their halves, so 0xFF claims 15 bytes for a value, more than the record has room
    // for. Trusting these widths would read past the record.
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

// Copies the 28 bytes of the placement record, bytes 18 to 45 of an item, as plain integers so
// that a failed comparison prints readable values. Offsets in the cases below count from byte 18:
// record offset 7 is item byte 25.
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
    // 96'000 is 0x17700, stored as 00 77 01 00 00. Sample positions are clamped, not refused: -5
    // becomes 0 and 5'000'000'000 becomes 0xFFFF'FFFF. Ticks are stored with 1'000'000'000'000
    // added, so tick 0 reads 00 10 A5 D4 E8, and the byte at 14 is 0x40 instead of 0x00 to tell
    // the two kinds apart.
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
        // The size is asserted before recordOf indexes the item, since that function checks no
        // bounds.
        ASSERT_EQ(item.size(), 49u);
        const auto record = recordOf(item);
        for (const auto& [at, bytes] : c.want)
            EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + static_cast<std::ptrdiff_t>(at),
                                                record.begin() + static_cast<std::ptrdiff_t>(at + bytes.size())),
                      bytes)
                << "at " << at;
        // The last six bytes of the record are 0xFF in every case, whatever the item's position,
        // colour or mute state.
        EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 22, record.end()), std::vector<std::uint8_t>(6, 0xFF));
    }
    // Unlike a sample position, a region index that does not fit its four bytes is refused,
    // because a clamped index would name a different region.
    EXPECT_THAT([&] { PTXClipWriter::makeTimelineItem({.regionIndex = 0x1'0000'0000}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    // One tick below the lowest that can be stored: with 1'000'000'000'000 added it would be -1.
    EXPECT_THAT([&] { PTXClipWriter::makeTimelineItem({.tickPosition = -1'000'000'000'001}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
}

}  // namespace

namespace {

// The derivative row as it was first built: the record, the suffix and the row
// in three buffers of their own, the record's and the suffix's fields set in
// their own buffers, then joined. The writer builds the row in one buffer and
// must give these bytes, and these errors, for every row.
Bytes plainDerivativeRow(std::span<const std::byte> sourceRow, const PTXClipWriter::DerivativeRow& row) {
    using Entry = PTXStructureIndex::Entry;
    // Both the sinks' own errors and the explicit refusals become build failures here, so that
    // outcome() can compare their messages with the writer's.
    const auto newSink = [] { return ByteSink(ByteSink::Options{.thrower = PTXExpandFailure::fromSink}); };
    const auto fail = [](const std::string& what) {
        return PTXExpandFailure::invalidTemplate("derivative region row: " + what);
    };
    // 22 bytes are the two nine-byte headers and the name length, the least that can be read
    // without running past the row. A shorter row is treated like one with no header and gets the
    // same message.
    const auto outer = sourceRow.size() < 22 ? std::nullopt : Entry::header(sourceRow, 0);
    const auto region = sourceRow.size() < 22 ? std::nullopt : Entry::header(sourceRow, 9);
    if (!outer || outer->contentType != PTXContentType::audioRegionRow || !region ||
        region->contentType != PTXContentType::region)
        throw fail("the source is no region row");
    // The order of these checks matters: when several fields are out of range, the first one found
    // decides the message, and the messages are compared. An absent time stamp or sync offset
    // counts as 0 and passes.
    for (const auto& [what, value] : {std::pair{"source offset", row.sourceOffset}, std::pair{"length", row.length},
                                      std::pair{"time stamp", row.timeStamp.value_or(0)},
                                      std::pair{"sync offset", row.syncOffset.value_or(0)}})
        if (value < 0 || value > 0xFFFF'FFFFll) throw fail(std::string(what) + " " + std::to_string(value));
    if (row.channel < 0 || row.channel > 255) throw fail("channel " + std::to_string(row.channel));
    // 0xFFFF'FFFF is refused although it fits in 32 bits, because it is the stored mark for no
    // clip-gain row. The largest usable number is 0xFFFF'FFFE.
    if (row.clipGainRow && (*row.clipGainRow < 0 || *row.clipGainRow >= 0xFFFF'FFFFll))
        throw fail("clip-gain row " + std::to_string(*row.clipGainRow));
    if (row.descriptorIndex && (*row.descriptorIndex < 0 || *row.descriptorIndex > 0xFFFF))
        throw fail("descriptor index " + std::to_string(*row.descriptorIndex));
    const auto nameStart = static_cast<std::uint64_t>(region->payloadStart);
    const auto nameEnd = std::min<std::size_t>(
        nameStart + 4 + ByteCursor::at(sourceRow, nameStart).u32le("region name length"), sourceRow.size());
    // The region's stated end may lie behind the row, so it is cut to the row's size. In that case
    // nothing is left for the suffix and the row is refused below.
    const auto regionBodyEnd = std::min<std::size_t>(static_cast<std::uint64_t>(region->endFromStart()), sourceRow.size());
    const auto sourceRecord =
        nameEnd < regionBodyEnd ? sourceRow.subspan(nameEnd, regionBodyEnd - nameEnd) : std::span<const std::byte>{};
    const auto rest = sourceRow.subspan(std::min(regionBodyEnd, sourceRow.size()));
    // The writes below need these bytes: the identifier reaches suffix byte 45, and in a suffix of
    // 49 the last byte is byte 48 and the ordinal byte 43.
    if (rest.size() < 49) throw fail("the source row's suffix holds " + std::to_string(rest.size()) + " bytes");
    Bytes suffix(rest.begin(), rest.end());

    const auto A = static_cast<std::uint64_t>(row.sourceOffset);
    const auto B = static_cast<std::uint64_t>(row.length);
    const auto C = static_cast<std::uint64_t>(row.syncOffset.value_or(0));
    const auto D = static_cast<std::uint64_t>(row.timeStamp.value_or(0));
    const int wA = PTXClipWriter::valueWidth(A), wB = PTXClipWriter::valueWidth(B);
    const int wC = row.syncOffset ? PTXClipWriter::valueWidth(C) : 0;
    // No stamp takes no bytes. Otherwise three bytes are enough only when the stamp is below 2^24
    // and neither the source offset nor the length takes four. A stamp of 1 beside a length of
    // 16'777'216 is therefore stored in four bytes, with a widths byte of 0x44.
    const int wD = !row.timeStamp ? 0 : (D < (1u << 24) && wA != 4 && wB != 4) ? 3 : 4;
    auto record = newSink();
    record.u8(0x01, "derivative kind");
    record.u8(static_cast<std::uint8_t>(wA << 4), "source offset width");
    // The length's width is in the high half and the sync offset's in the low half: a three-byte
    // length with a four-byte sync offset gives 0x34. The values themselves follow in another
    // order, with the sync offset before the length.
    record.u8(static_cast<std::uint8_t>((wB << 4) + wC), "length and sync widths");
    record.u8(static_cast<std::uint8_t>(wD << 4 | wD), "time stamp widths");
    record.u8(0x08, "derivative flags");
    record.uintLE(A, wA, "source offset");
    record.uintLE(C, wC, "sync offset");
    record.uintLE(B, wB, "length");
    record.uintLE(D, wD, "original time stamp");
    record.uintLE(D, wD, "user time stamp");
    // P is the end of the values, and every later field of the record is placed relative to it, so
    // those fields move as the value widths change.
    const std::size_t P = record.position();
    const auto T = sourceRecord.size();
    // The record keeps as many bytes behind its values as the source record has behind its first
    // five. A source record of 61 bytes gives a length of P + 56, just enough for the identifier;
    // one of 60 gives P + 55 and leaves the identifier out.
    if (T > 5) record.zeros(T - 5, "after the values");
    const auto length = record.position();
    // The source identity starts one byte later in a source record whose width byte is 0x40.
    // Copying it therefore needs 30 source bytes, or 31 in that case, besides the room for it in
    // the new record.
    const std::size_t own = sourceRecord.size() > 2 && sourceRecord[2] == std::byte{0x40} ? 15 : 14;
    if (P + 8 + 16 <= length && own + 16 <= sourceRecord.size())
        record.overwrite(P + 8, sourceRecord.subspan(own, 16), "source identity");
    // This has to come after the identity copy, which covers P + 8 to P + 23: the byte at P + 10
    // is the third of those and must end up 0.
    if (P + 11 <= length) record.overwrite(P + 10, ByteSink::Int::u8, 0, "after-value byte");
    const std::uint32_t gainRow = row.clipGainRow ? static_cast<std::uint32_t>(*row.clipGainRow) : 0xFFFF'FFFFu;
    if (P + 47 <= length) {
        record.overwrite(P + 41, ByteSink::Int::u32le, gainRow, "clip-gain row");
        record.overwrite(P + 45, ByteSink::Int::u8, 0, "clip-gain pad");
        record.overwrite(P + 46, ByteSink::Int::u8, 0, "clip-gain pad");
    }
    if (P + 56 <= length) record.overwrite(P + 47, std::span(row.identifier).subspan(7, 9), "identifier");
    // The suffix repeats the clip-gain row and the identifier. The identifier is split in two: its
    // last nine bytes go to suffix bytes 30 to 38 and its first seven to 39 to 45.
    ByteSink::patchU32le(suffix, 3, gainRow, "clip-gain row");
    std::copy_n(row.identifier.begin() + 7, 9, suffix.begin() + 30);
    std::copy_n(row.identifier.begin(), 7, suffix.begin() + 39);
    // Without a descriptor index of its own the row keeps the source's, read from the suffix
    // before that field is patched. The last suffix byte then gets its low byte, so that 0x1234
    // would end in 0x34.
    const auto descriptor =
        row.descriptorIndex.value_or(static_cast<std::int64_t>(ByteCursor::at(suffix, 7).u16le("clip field")));
    ByteSink::patchU16le(suffix, 7, static_cast<std::uint16_t>(descriptor), "descriptor index");
    suffix.back() = static_cast<std::byte>(descriptor & 0xFF);
    suffix[11] = static_cast<std::byte>(row.channel);
    // The ordinal is counted from the end of the suffix. In a suffix of 49 bytes it is byte 43,
    // inside the identifier just copied, so the increment applies to the identifier's byte. Moving
    // this above the copies would lose it.
    auto& ordinal = suffix[suffix.size() - 6];
    // Negative increments wrap as well: an ordinal of 10 with -300 gives -290, the remainder is
    // -34, and the conversion to a byte makes that 222.
    ordinal = static_cast<std::byte>((std::to_integer<int>(ordinal) + row.rowIncrement) % 256);

    auto sink = newSink();
    const auto rowBlock = PTXBlocks::openBlock(sink, PTXContentType::audioRegionRow, outer->blockType);
    const auto regionBlock = PTXBlocks::openBlock(sink, PTXContentType::region, region->blockType);
    sink.u32le(static_cast<std::uint32_t>(row.name.size()), "region name length");
    sink.text(row.name, "region name");
    sink.bytes(record.take(), "region record");
    // The region block is closed before the suffix is written, so its size covers the name and the
    // record only. The row block stays open and spans the suffix too.
    PTXBlocks::closeBlock(sink, regionBlock, PTXBlocks::SizeFrom::blockStart);
    sink.bytes(suffix, "row suffix");
    PTXBlocks::closeBlock(sink, rowBlock, PTXBlocks::SizeFrom::blockStart);
    return sink.take();
}

// A source row of random bytes: the two headers (each block type of the
// generations), a name, a record of `recordLength` bytes and a suffix of
// `suffixLength`. `regionOver` lets the region's size run past the row.
Bytes seededSourceRow(std::mt19937_64& random, std::size_t nameLength, std::size_t recordLength,
                      std::size_t suffixLength, std::uint32_t regionOver) {
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    ByteSink sink;
    // One draw picks both block types, so that the row and region headers always belong to the
    // same generation: 5 with 2, or 11 with 4.
    const bool older = random() % 2 == 0;
    const auto rowBlock = PTXBlocks::openBlock(sink, PTXContentType::audioRegionRow, older ? 5 : 11);
    const auto regionBlock = PTXBlocks::openBlock(sink, PTXContentType::region, older ? 2 : 4);
    sink.u32le(static_cast<std::uint32_t>(nameLength), "name length");
    for (std::size_t i = 0; i < nameLength; ++i) sink.u8(byte(), "name");
    // The third record byte is forced to 0x40 in about half of the rows. A purely random byte
    // would seldom hit that value, and the later start of the source identity would hardly be
    // tested.
    for (std::size_t i = 0; i < recordLength; ++i) sink.u8(i == 2 && random() % 2 ? 0x40 : byte(), "record");
    const auto regionSize = sink.position() + regionOver;
    sink.patch(regionBlock.size, regionSize);
    for (std::size_t i = 0; i < suffixLength; ++i) sink.u8(byte(), "suffix");
    PTXBlocks::closeBlock(sink, rowBlock, PTXBlocks::SizeFrom::blockStart);
    return sink.take();
}

// Holds either the built bytes or the failure's message, with the other left empty. Comparing two
// outcomes thus also catches one builder refusing a row that the other builds.
struct RowOutcome {
    Bytes bytes;
    std::string error;
    friend bool operator==(const RowOutcome&, const RowOutcome&) = default;
};

// Only BuildFailure becomes an outcome. Any other exception leaves this function and fails the
// test, even if both builders would throw it.
template <class Build>
RowOutcome outcome(Build build) {
    try {
        return {build(), {}};
    } catch (const BuildFailure& failure) {
        return {{}, failure.what()};
    }
}

// Every field at its edge values (each width's first and last value, the
// largest allowed and the first refused), on source rows of both generations,
// with records from none to longer than every field set in them, and suffixes
// of the shortest length (whose ordinal lies in the identity), 85 and 189 bytes.
// Refused rows must be refused with the same message.
TEST(PTXClipWriterDerivativeRows, OneBufferRowMatchesThePlainRowOnSeededRows) {
    const std::int64_t values[] = {0, 1, 255, 256, 65'535, 65'536, 16'777'215, 16'777'216, 0xFFFF'FFFFll, -1, 0x1'0000'0000ll};
    const std::optional<std::int64_t> optionals[] = {std::nullopt, 0, 1, 16'777'215, 16'777'216, 0xFFFF'FFFFll, -1};
    const std::int64_t channels[] = {0, 1, 255, 256, -1};
    const std::optional<std::int64_t> gainRows[] = {std::nullopt, 0, 0xFFFF'FFFEll, 0xFFFF'FFFFll, -1};
    const std::optional<std::int64_t> descriptors[] = {std::nullopt, 0, 255, 0xFFFF, 0x1'0000, -1};
    // 256 must leave the ordinal as it is, while -1, -300 and 1'000'003 check the wrap below 0 and
    // over many turns.
    const std::int64_t increments[] = {0, 1, 122, 255, 256, -1, -300, 1'000'003};
    // Records on either side of each length where a field starts to fit (the
    // source identity at 29 to 31 bytes, the clip-gain row at 52, the identifier
    // at 61), and records and suffixes longer than the builder keeps on its stack.
    const std::size_t recordLengths[] = {0, 1, 4, 5, 6, 20, 28, 29, 30, 31, 40, 51, 52, 60, 61, 100, 300};
    // 48 is one byte short of the smallest suffix accepted, so those rows are refused even when
    // every field is in range.
    const std::size_t suffixLengths[] = {48, 49, 50, 85, 189, 300};
    const std::size_t nameLengths[] = {0, 1, 3, 40};

    // The seed is fixed, so a build meets the same rows on each run and the row number in a
    // failure's trace is enough to find the case again.
    std::mt19937_64 random(0x5eed'0c1d);
    const auto pick = [&](const auto& table) { return table[random() % std::size(table)]; };
    std::size_t built = 0;
    for (int i = 0; i < 6000; ++i) {
        const auto source = seededSourceRow(random, pick(nameLengths), pick(recordLengths), pick(suffixLengths),
                                            random() % 8 == 0 ? static_cast<std::uint32_t>(random() % 300) : 0);
        const std::string name(pick(nameLengths), static_cast<char>('a' + random() % 26));
        PTXClipWriter::DerivativeRow row{.name = name,
                                         .sourceOffset = pick(values),
                                         .length = pick(values),
                                         .timeStamp = pick(optionals),
                                         .syncOffset = pick(optionals),
                                         .descriptorIndex = pick(descriptors),
                                         .channel = pick(channels),
                                         .rowIncrement = pick(increments),
                                         .clipGainRow = pick(gainRows)};
        // Most rows hold fields in range, so that most rows are built.
        if (random() % 4 != 0) {
            // Clamping keeps the edge values: -1 becomes 0 and 0x1'0000'0000 becomes 0xFFFF'FFFF.
            // Absent optionals stay absent, so the paths without a value are still taken.
            row.sourceOffset = std::clamp<std::int64_t>(row.sourceOffset, 0, 0xFFFF'FFFFll);
            row.length = std::clamp<std::int64_t>(row.length, 0, 0xFFFF'FFFFll);
            if (row.timeStamp) row.timeStamp = std::clamp<std::int64_t>(*row.timeStamp, 0, 0xFFFF'FFFFll);
            if (row.syncOffset) row.syncOffset = std::clamp<std::int64_t>(*row.syncOffset, 0, 0xFFFF'FFFFll);
            row.channel = std::clamp<std::int64_t>(row.channel, 0, 255);
            // The upper limit is one lower than for the other 32-bit fields, since 0xFFFF'FFFF is
            // refused as a clip-gain row.
            if (row.clipGainRow) row.clipGainRow = std::clamp<std::int64_t>(*row.clipGainRow, 0, 0xFFFF'FFFEll);
            if (row.descriptorIndex) row.descriptorIndex = std::clamp<std::int64_t>(*row.descriptorIndex, 0, 0xFFFF);
        }
        for (auto& b : row.identifier) b = static_cast<std::byte>(random());
        SCOPED_TRACE("row " + std::to_string(i));
        const auto want = outcome([&] { return plainDerivativeRow(source, row); });
        const auto got = outcome([&] { return PTXClipWriter::buildDerivativeRegionRow(source, row); });
        // The assertion ends the test at the first difference, so the trace names the first row on
        // which the two builders disagree.
        ASSERT_EQ(got, want);
        if (want.error.empty()) ++built;
    }
    // Both the built rows and the refused ones were compared.
    EXPECT_GT(built, 1000u);
    // Equality with 6000 would mean that no row was refused and the messages were never compared.
    EXPECT_LT(built, 6000u);
}

}  // namespace
