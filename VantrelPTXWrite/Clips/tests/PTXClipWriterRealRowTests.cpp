// The width code of region lengths, settled on the rows of the real sessions: the
// high nibble is the length's byte count. Each whole-file row below holds its
// file's length in exactly that many bytes, and a row cut from it reads back.
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using PTXTestSessions::Bytes;

// One whole-file row from a real session, with the width code and the length expected in it.
struct DecidingRow {
    const char* session;
    const char* region;
    // The byte count of the length is in the high nibble; the low nibble is 0 because these rows
    // hold no sync offset.
    std::uint8_t code;
    std::int64_t fileLength;  // the length in the file's pool descriptor
};

// One row for each width: 30,432 fits two bytes, 864,000 needs three, and 37,777,824 is above
// 16,777,215 and needs four.
const DecidingRow kRows[] = {
    {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", "APERTURA COLTELLO", 0x20, 30'432},
    {"Musc156__Pro Tools 3 (Student Version).ptx", "Drums_01.L", 0x30, 864'000},
    {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "198519__jazbavac__boat-speeding-water", 0x40, 37'777'824},
};

TEST(PTXClipWriterRealRows, LengthWidthCodeIsTheByteCount) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& deciding : kRows) {
        SCOPED_TRACE(deciding.region);
        PTXReader reader(PTXTestSessions::realSession(deciding.session));
        reader.load();
        const auto pairs = PTXBlockLocator::readAudioRegions(reader);
        ASSERT_TRUE(pairs);
        const auto regions = PTXOlderPoolReader::readRegionRows(reader);
        // The two lists are used with one index below, the first for a row's place in the file and
        // the second for its decoded values, so they must have equal length.
        ASSERT_EQ(regions.size(), pairs->size());
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < regions.size(); ++i)
            if (regions[i].name == deciding.region) found = i;
        ASSERT_TRUE(found);
        // An offset of 0 together with the file's full length shows that this is a whole-file row,
        // whose length can be checked against the pool.
        EXPECT_EQ(regions[*found].sourceOffset, 0);
        EXPECT_EQ(regions[*found].length, deciding.fileLength);

        const auto& row = (*pairs)[*found].row;
        const auto data = reader.sessionBytes();
        const Bytes rowSpan(data.begin() + row.offset, data.begin() + row.offset + row.size);
        const auto nameLength = std::string_view(deciding.region).size();
        // The record starts 22 bytes plus the name's bytes into the row, and its byte 2 holds the
        // width code. For the ten-byte name "Drums_01.L" that is byte 34 of the row.
        EXPECT_EQ(rowSpan[22 + nameLength + 2], std::byte{deciding.code});

        // A row cut from the real one, for a length that needs one byte more than
        // the template's code gives (the largest length for four bytes), reads back exactly.
        const auto longer = deciding.code < 0x40 ? std::int64_t{1} << (8 * (deciding.code >> 4)) : 0xFFFF'FFFFll;
        // The new length does not fit the template's code, so the record has to be widened: code
        // 0x20 gives 65,536 and 0x30 gives 16,777,216. Code 0x40 has no wider form, so
        // 4,294,967,295 is used, the largest length accepted.
        const auto cut = PTXClipWriter::buildAudioRegionRows(
            rowSpan, {.name = "Cut", .length = longer, .timeStamp = 0x1F00, .rowIndex = 1, .descriptorIndex = 4});
        Bytes payload;
        PTXTestSessions::appendU32(payload, 1);
        PTXTestSessions::append(payload, cut);
        // The stored size of a row block also counts the seven bytes behind the returned span, so
        // the block is incomplete without them.
        PTXTestSessions::appendZeros(payload, 7);
        PTXReader written("written.ptx");
        written.loadBytes(PTXTestSessions::session({PTXTestSessions::block(1, 0x262A, payload)}));
        const auto back = PTXOlderPoolReader::readRegionRows(written);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].name, "Cut");
        EXPECT_EQ(back[0].length, longer);
        EXPECT_EQ(back[0].sourceOffset, 0);
        // The file must be the one asked for, not the one the template row plays.
        EXPECT_EQ(back[0].fileIndex, 4);
    }
}

}  // namespace

namespace {

// Regions that play part of a real pool file, one channel of it, with and without
// a clip-gain row: the reader finds the file, offset, length, sync offset, channel
// and clip-gain row of each.
TEST(PTXClipWriterRealRows, DerivativeRowsOfARealSourceRowReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXReader reader(PTXTestSessions::realSession("Musc156__Pro Tools 3 (Student Version).ptx"));
    reader.load();
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    ASSERT_TRUE(pairs);
    const auto regions = PTXOlderPoolReader::readRegionRows(reader);
    const auto source = std::find_if(regions.begin(), regions.end(), [](const auto& r) { return r.name == "E Bass_01.L"; });
    ASSERT_NE(source, regions.end());
    // The position found in the decoded list selects the raw row at the same position in the other
    // list.
    const auto& sourceRow = (*pairs)[static_cast<std::size_t>(source - regions.begin())].row;
    const Bytes span(reader.sessionBytes().begin() + sourceRow.offset, reader.sessionBytes().begin() + sourceRow.offset + sourceRow.size);

    struct Case {
        PTXClipWriter::DerivativeRow row;
        // The file expected on reading: the row's own descriptor when it names one, else the
        // source row's, which is 1 here.
        std::int64_t wantFile;
    };
    // The values cross the width limits on purpose. Time stamp 48,000 takes three bytes and
    // 20,000,000 four; length 16,777,216 is 2^24, the first to need four; a sync offset of 300
    // needs two. Clip-gain row 0 in the last case must read back as a row and not as none, and
    // that case has no time stamp at all.
    const Case kCases[] = {
        {{.name = "E Bass_01-01.L", .sourceOffset = 96'000, .length = 384'000, .timeStamp = 48'000}, 1},
        {{.name = "E Bass_01-02.R", .sourceOffset = 0, .length = 1000, .timeStamp = 20'000'000, .channel = 1,
          .clipGainRow = 2},
         1},
        {{.name = "Other file", .sourceOffset = 70'000, .length = 16'777'216, .syncOffset = 300,
          .descriptorIndex = 7, .clipGainRow = 0},
         7},
    };
    Bytes payload;
    PTXTestSessions::appendU32(payload, std::size(kCases));
    for (const auto& c : kCases) {
        const auto row = PTXClipWriter::buildDerivativeRegionRow(span, c.row);
        PTXTestSessions::append(payload, row);
        // The first of the seven closing bytes carries the file index above its low eight bits,
        // which is 0 for files 1 and 7.
        PTXTestSessions::appendU8(payload, static_cast<std::uint8_t>(c.wantFile >> 8));
        PTXTestSessions::appendZeros(payload, 6);
    }
    PTXReader written("written.ptx");
    written.loadBytes(PTXTestSessions::session({PTXTestSessions::block(1, 0x262A, payload)}));
    const auto back = PTXRegionReader::readPlaylistRegionLists(written);
    // The same rows again, this time for their byte positions, which the checks of the raw time
    // stamps need.
    const auto rows = PTXBlockLocator::readAudioRegions(written);
    ASSERT_EQ(back.size(), std::size(kCases));
    for (std::size_t i = 0; i < back.size(); ++i) {
        const auto& want = kCases[i].row;
        SCOPED_TRACE(std::string(want.name));
        EXPECT_EQ(back[i].name, want.name);
        EXPECT_EQ(back[i].fileIndex, kCases[i].wantFile);
        EXPECT_EQ(back[i].sourceOffset, want.sourceOffset);
        EXPECT_EQ(back[i].length, want.length);
        // A row without a sync offset may read back as none or as 0; both count as equal here.
        EXPECT_EQ(back[i].startOffset.value_or(0), want.syncOffset.value_or(0));
        EXPECT_EQ(back[i].childIndex, want.channel);
        const auto gainRow = PTXClipGainReader::regionClipGainRow(written, (*rows)[i].region);
        // Unlike the sync offset, a missing clip-gain row is kept apart from row 0, since 0 names
        // the first row of the table.
        EXPECT_EQ(gainRow, want.clipGainRow ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*want.clipGainRow)) : std::nullopt);
        // The time stamps: twice, three bytes below 2^24, else four; none without one.
        const auto data = written.sessionBytes();
        // Reads a number with its low byte first. A width of 0 gives 0, so the comparisons below
        // also hold for a row without a time stamp.
        const auto le = [&](std::int64_t at, std::int64_t width) {
            std::int64_t v = 0;
            for (std::int64_t k = 0; k < width; ++k) v |= std::to_integer<std::int64_t>(data[static_cast<std::size_t>(at + k)]) << (8 * k);
            return v;
        };
        const auto record = (*rows)[i].row.offset + 22 + static_cast<std::int64_t>(want.name.size());
        const auto b1 = le(record + 1, 1), b2 = le(record + 2, 1), b3 = le(record + 3, 1);
        const auto width = want.timeStamp ? (*want.timeStamp < (1 << 24) ? 3 : 4) : 0;
        // Both nibbles hold the same width, as the time stamp is stored twice: 3 gives 0x33, 4
        // gives 0x44, and no time stamp gives 0.
        EXPECT_EQ(b3, width * 0x11);
        // Skips the values in front of the time stamps by adding up the four nibbles. With bytes
        // 0x30 and 0x42 the first time stamp would start 5 + 0 + 3 + 2 + 4 = 14 bytes into the
        // record.
        const auto at = record + 5 + (b1 & 15) + (b1 >> 4) + (b2 & 15) + (b2 >> 4);
        EXPECT_EQ(le(at, width), want.timeStamp.value_or(0));
        EXPECT_EQ(le(at + width, width), want.timeStamp.value_or(0));
    }
    // A row can give the right values and still make the reader complain, so each diagnostic
    // counts as a failure.
    for (const auto& d : written.diagnostics()) ADD_FAILURE() << d.message;
}

}  // namespace

namespace {

// The item form follows the session's version byte: in each session below every
// timeline item has the block type and stored size of the form itemFormOf gives,
// and an item written in that form has the real items' header and the bytes they
// hold behind the record (the fade byte, then 01 or 01 01).
TEST(PTXClipWriterRealRows, ItemFormFollowsTheVersionByte) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* session;  // the Pro Tools version that saved it
        PTXClipWriter::ItemForm form;
    };
    const Case kCases[] = {
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", PTXClipWriter::ItemForm::type2Stored48},  // 2018.7
        {"reip-project-Microphone-Array__Reip Test.ptx", PTXClipWriter::ItemForm::type2Stored48},  // 2019.6
        {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", PTXClipWriter::ItemForm::type2Stored48},  // 2020.9
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", PTXClipWriter::ItemForm::type2Stored48},  // 2021.6
        {"abplayzGH-music__Stayin' Alive.ptx", PTXClipWriter::ItemForm::type3Stored49},  // 2024.10
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.session);
        PTXReader reader(PTXTestSessions::realSession(c.session));
        reader.load();
        const auto data = reader.sessionBytes();
        const auto form = PTXClipWriter::itemFormOf(data);
        EXPECT_EQ(form, c.form);
        const auto index = PTXStructureIndex::build(data, PTXStructureIndex::rootOffset);
        const auto owner = PTXStructureIndex::uniqueEntry(index.entries, 0x1054);
        ASSERT_TRUE(owner);
        // Index 0 is a clip's item and index 1 a fade's. Default values are enough, because only
        // the header and the bytes behind the record are compared.
        const Bytes written[] = {PTXClipWriter::wholeItem(PTXClipWriter::makeTimelineItem({}), false, form),
                                 PTXClipWriter::wholeItem(PTXClipWriter::makeTimelineItem({}), true, form)};
        std::size_t items = 0;
        // Tries each byte of the owner as the start of an item; the 18 bytes are the two 9-byte
        // headers, of the item and of the record inside it.
        for (auto p = owner->payloadStart; p + 18 <= owner->end; ++p) {
            const auto item = PTXStructureIndex::Entry::read(data, p, owner->end);
            if (!item || item->contentType != 0x1050) continue;
            // The record must begin right behind the item's header. This keeps out bytes that only
            // happen to look like an item header.
            const auto record = PTXStructureIndex::Entry::read(data, p + 9, item->end);
            if (!record || record->contentType != 0x104F) continue;
            ++items;
            const Bytes real(data.begin() + p, data.begin() + item->end);
            // Makes sure that byte 53 exists before it is read.
            ASSERT_GE(real.size(), 54u);
            // Byte 53 follows the 49 bytes of the item and four zero bytes; 1 there marks a fade's
            // item.
            const auto fade = real[53] == std::byte{1};
            const auto& ours = written[fade ? 1 : 0];
            // 55 bytes in the earlier form, 56 in the later one.
            ASSERT_EQ(real.size(), ours.size()) << "item at " << p;
            EXPECT_TRUE(std::equal(real.begin(), real.begin() + 9, ours.begin())) << "item header at " << p;
            // Bytes 9 to 52 are left out, since they hold the region, position and other values
            // that differ from item to item.
            EXPECT_TRUE(std::equal(real.begin() + 53, real.end(), ours.begin() + 53)) << "bytes behind the record at " << p;
            // The loop adds one, so the scan goes on at the first byte behind this item and does
            // not search inside it.
            p = item->end - 1;
        }
        // Without this the test would pass for a session in which the scan found no item to
        // compare.
        EXPECT_GT(items, 0u);
    }
}

TEST(PTXClipWriterItemForm, UnknownVersionsAndSessionsWithoutAVersionBlockAreRefused) {
    // Builds a session whose first block has the right content type, so that only the block type,
    // which serves as the version byte, varies.
    const auto versioned = [](std::uint16_t blockType) {
        return PTXTestSessions::session({PTXTestSessions::block(blockType, 0x2067, Bytes(4, std::byte{0}))});
    };
    EXPECT_EQ(PTXClipWriter::itemFormOf(versioned(0x0a)), PTXClipWriter::ItemForm::type2Stored48);
    EXPECT_EQ(PTXClipWriter::itemFormOf(versioned(0x0b)), PTXClipWriter::ItemForm::type3Stored49);
    struct Case {
        const char* name;
        Bytes session;
        const char* message;
    };
    // 9 and 12 lie just outside the two known values, 10 and 11. The session with another first
    // block carries the known value 0x0b, so it is refused for its content type alone. The 35-byte
    // session ends inside the header that would start at byte 31.
    const Case kCases[] = {
        {"version byte 9", versioned(0x09), "version byte 9 (byte 32)"},
        {"version byte 12", versioned(0x0c), "version byte 12 (byte 32)"},
        {"another first block", PTXTestSessions::session({PTXTestSessions::block(0x0b, 0x2068, Bytes(4, std::byte{0}))}),
         "version block (0x2067 at byte 31)"},
        {"too short", Bytes(35, std::byte{0}), "version block (0x2067 at byte 31)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            PTXClipWriter::itemFormOf(c.session);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            // Only a part of the message is compared, the part that names the byte or block at
            // fault.
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
        }
    }
}

}  // namespace
