/*
 * Builds owner blocks of the families that PTXBlockLocator knows, such as fades, regions, tracks,
 * timelines, audio pools and named rows, and checks which shapes it accepts. A locator takes a
 * loaded reader, finds the family's owner and returns its rows, or an empty optional when the
 * owner is absent or malformed. An empty family that is present gives zero rows instead, and the
 * tests keep these outcomes apart. A malformed owner also leaves a diagnostic with its offset on
 * the reader, so the rows are read before the diagnostics are inspected.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using testing::HasSubstr;

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

// Writes the count, the rows and the tail in that order. The count follows the number of rows
// unless it is given, which lets a test declare more rows than it writes or pass bytes that are
// not a row.
Bytes counted(std::uint16_t blockType, std::uint16_t contentType, const std::vector<Bytes>& rows, const Bytes& tail = {},
              std::optional<std::uint32_t> count = std::nullopt) {
    Bytes payload;
    appendU32(payload, count.value_or(static_cast<std::uint32_t>(rows.size())));
    for (const auto& row : rows) append(payload, row);
    append(payload, tail);
    return block(blockType, contentType, payload);
}

// Wraps a region named "a" (a 4-byte length and one character) in a row block, with the bytes
// under test after the region but still inside the row.
Bytes regionRow(std::uint16_t rowType, const Bytes& after) {
    Bytes payload = block(1, 0x2628, bytes({1, 0, 0, 0, 'a'}));
    append(payload, after);
    return block(1, rowType, payload);
}

TEST(PTXReaderLocators, CountedRowFamiliesAndTheirTails) {
    const Bytes fadeRow = block(2, 0x262F, Bytes(21, std::byte{0}));
    struct Case {
        const char* name;
        Bytes owner;
        std::function<std::optional<std::size_t>(const PTXReader&)> rows;
        std::optional<std::size_t> expected;
    };
    // The readers return different row types, so these wrappers reduce them to a row count and one
    // table can serve all families. An empty optional passes through and is not turned into 0.
    const auto fades = [](const PTXReader& r) -> std::optional<std::size_t> {
        auto rows = PTXBlockLocator::readFadeRows(r);
        return rows ? std::optional(rows->size()) : std::nullopt;
    };
    const auto audio = [](const PTXReader& r) -> std::optional<std::size_t> {
        auto rows = PTXBlockLocator::readAudioRegions(r);
        return rows ? std::optional(rows->size()) : std::nullopt;
    };
    const auto midi = [](const PTXReader& r) -> std::optional<std::size_t> {
        auto rows = PTXBlockLocator::readMIDIRegions(r);
        return rows ? std::optional(rows->size()) : std::nullopt;
    };
    const auto video = [](const PTXReader& r) -> std::optional<std::size_t> {
        auto rows = PTXBlockLocator::readVideoRegionRows(r);
        return rows ? std::optional(rows->size()) : std::nullopt;
    };
    // The rows and the tail have to fill the owner exactly, so one byte after a count of 0 is
    // enough to refuse it. A size of 1 cannot even cover the two content type bytes. Audio regions
    // accept the seven zero bytes after the rows but not six, nor seven with a 1 among them. A
    // MIDI row takes four bytes after its region and not five, and a video row may start its five
    // with non-zero values but not end them with 1.
    const Case cases[] = {
        {"fade owner, count 0", counted(1, 0x2630, {}), fades, 0},
        {"fade owner, count 0 and a byte more", counted(1, 0x2630, {}, bytes({0})), fades, std::nullopt},
        {"fade owner, two rows", counted(1, 0x2630, {fadeRow, fadeRow}), fades, 2},
        {"fade owner, row of size 1", counted(1, 0x2630, {blockWithSize(2, 1, 0x262F, {})}), fades, std::nullopt},
        {"fade owner, count 1,000,000", counted(1, 0x2630, {}, {}, 1'000'000), fades, std::nullopt},
        {"audio regions, 7 zero bytes after", counted(1, 0x262A, {regionRow(0x2629, bytes({0, 0, 0, 0}))}, Bytes(7, std::byte{0})), audio, 1},
        {"audio regions, 6 zero bytes after", counted(1, 0x262A, {regionRow(0x2629, {})}, Bytes(6, std::byte{0})), audio, std::nullopt},
        {"audio regions, 7 bytes not zero", counted(1, 0x262A, {regionRow(0x2629, {})}, bytes({0, 0, 0, 1, 0, 0, 0})), audio, std::nullopt},
        {"MIDI regions, 4 bytes after the region", counted(1, 0x2634, {regionRow(0x2633, bytes({1, 0, 0, 0}))}), midi, 1},
        {"MIDI regions, 5 bytes after the region", counted(1, 0x2634, {regionRow(0x2633, bytes({1, 0, 0, 0, 0}))}), midi, std::nullopt},
        {"video regions, 12 34 00 00 00", counted(1, 0x262E, {regionRow(0x262D, bytes({0x12, 0x34, 0, 0, 0}))}), video, 1},
        {"video regions, 00 00 00 00 01", counted(1, 0x262E, {regionRow(0x262D, bytes({0, 0, 0, 0, 1}))}), video, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded({c.owner});
        // The rows are read on the line above first, so that the diagnostics include what the
        // locator reported.
        EXPECT_EQ(c.rows(reader), c.expected);
        // An owner the locator could not read is named with its offset.
        EXPECT_EQ(reader.diagnostics().empty(), c.expected.has_value());
        if (!c.expected) {
            EXPECT_THAT(reader.diagnostics().at(0).message, HasSubstr(" of the de-scrambled session: "));
        }
    }
    EXPECT_FALSE(PTXBlockLocator::readFadeRows(loaded({block(1, 0x1000, {})})));
    EXPECT_TRUE(loaded({block(1, 0x1000, {})}).diagnostics().empty()) << "a family that is not there is simply absent";
    // Two owners of one family are ambiguous, so neither is used. An empty owner is 9 + 4 = 13
    // bytes, which puts the second at 44, the one the diagnostic names.
    const auto two = loaded({counted(1, 0x2630, {}), counted(1, 0x2630, {})});
    EXPECT_FALSE(PTXBlockLocator::readFadeRows(two));
    EXPECT_EQ(two.diagnostics().at(0).offset, 31 + 13);
}

// A row count is bounded by the bytes its rows take (9 bytes a block at
// least), not by a fixed number: a count past a million whose rows are there is
// read, one its owner cannot hold is refused at the count's offset.
TEST(PTXReaderLocators, RowCountsAreBoundedByTheirOwnersBytes) {
    const Bytes row = block(1, 0x261C, {});
    ASSERT_EQ(row.size(), 9u);
    // One more than a million rows of 9 bytes each, the least a block can take, so no fixed cap at
    // a million can be in force.
    std::vector<Bytes> rows(1'000'001, row);
    EXPECT_EQ(PTXBlockLocator::readTrackRegistry(loaded({counted(1, 0x2624, rows)}))->size(), 1'000'001u);

    // Two rows are written but three declared: three need at least 27 bytes and 18 follow the
    // count.
    const auto refused = loaded({counted(1, 0x2624, {row, row}, {}, 3)});
    EXPECT_FALSE(PTXBlockLocator::readTrackRegistry(refused));
    ASSERT_EQ(refused.diagnostics().size(), 1u);
    EXPECT_EQ(refused.diagnostics()[0].offset, 31 + 9);  // the count, after the session header and the owner's
    EXPECT_THAT(refused.diagnostics()[0].message, HasSubstr("track count 3 does not fit in the 18 bytes after it"));
}

TEST(PTXReaderLocators, TrackRegistryAndTimelineOwners) {
    const Bytes row = block(1, 0x261C, bytes({1, 2, 3}));
    // A separator is allowed between two rows and nowhere else. It is not a row, so the cases that
    // pass it in the row list give the count themselves.
    const Bytes separator = bytes({0, 0, 0, 0, 0, 0, 1});
    Bytes separated = row;
    append(separated, separator);
    EXPECT_EQ(PTXBlockLocator::readTrackRegistry(loaded({counted(1, 0x2624, {separated, row}, {}, 2)}))->size(), 2u);
    EXPECT_FALSE(PTXBlockLocator::readTrackRegistry(loaded({counted(1, 0x2624, {separator, row}, {}, 1)}))) << "separator before the first row";
    EXPECT_FALSE(PTXBlockLocator::readTrackRegistry(loaded({counted(1, 0x2624, {row}, separator)}))) << "separator after the last row";
    EXPECT_EQ(PTXBlockLocator::readTrackRegistry(loaded({counted(1, 0x2624, {})}))->size(), 0u);

    const Bytes owner = counted(1, 0x1054, {});
    // A timeline owner may stand alone or inside a 0x2428 wrapper, and both kinds end up in one
    // list.
    const Bytes wrapper = block(1, 0x2428, owner);
    const auto owners = PTXBlockLocator::readTimelineOwners(loaded({owner, owner, wrapper}));
    ASSERT_TRUE(owners);
    ASSERT_EQ(owners->size(), 3u);
    // The entry is the wrapped owner, not its wrapper: two owners of 13 bytes, then the wrapper's
    // 9-byte header, give 31 + 26 + 9 = 66.
    EXPECT_EQ((*owners)[2].offset, 31 + 2 * 13 + 9);
    Bytes shortChild = owner;
    // The extra byte means the child no longer fills its wrapper. The valid owner in front of it
    // is refused too, and the message names the wrapper at 31 + 13 = 44.
    shortChild.push_back(std::byte{0});
    const auto broken = loaded({owner, block(1, 0x2428, shortChild)});
    EXPECT_FALSE(PTXBlockLocator::readTimelineOwners(broken)) << "a malformed wrapper hides every owner";
    EXPECT_THAT(broken.diagnostics().at(0).message, HasSubstr("at byte 44 "));
    EXPECT_FALSE(PTXBlockLocator::readTimelineOwners(loaded({block(1, 0x1000, {})})));
}

// A pool descriptor: format record, link record, closing record, four zeros.
Bytes descriptor(std::uint16_t type, std::uint16_t formatType, std::size_t formatLength, std::size_t linkLength,
                 std::uint16_t closingType) {
    Bytes payload(4, std::byte{0});
    // The lengths include the 9-byte block header, so they must be at least 9; a smaller one would
    // wrap around in the unsigned subtraction. A link length of 9 is a record with an empty
    // payload.
    append(payload, block(formatType, 0x1001, Bytes(formatLength - 9, std::byte{0})));
    append(payload, block(2, 0x1033, Bytes(linkLength - 9, std::byte{0})));
    append(payload, block(closingType, 0x2106, bytes({1})));
    appendZeros(payload, 4);
    return block(type, 0x1003, payload);
}

// The count is followed by an empty name table, 0x103A, which is written even for a pool without
// descriptors. Bytes given in `after` come behind the last descriptor, inside the owner.
Bytes pool(const std::vector<Bytes>& descriptors, const Bytes& after = {}) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(descriptors.size()));
    append(payload, block(1, 0x103A, bytes({0, 0, 0, 0})));
    for (const auto& d : descriptors) append(payload, d);
    append(payload, after);
    return block(2, 0x1004, payload);
}

TEST(PTXReaderLocators, AudioPoolShapes) {
    Bytes closingTable(4, std::byte{0});
    append(closingTable, block(1, 0x103A, bytes({0, 0, 0, 0})));
    struct Case {
        const char* name;
        Bytes owner;
        bool general;
        bool strict;
    };
    // Two readers with different grammars see the same pool. Both take an empty one, but the
    // general reader takes the closing types 30, 31 and 35, while the strict summary takes 23,
    // which the general one refuses. A descriptor of type 9 that closes with 33 suits neither. The
    // general reader also allows a second name table at the end.
    const Case cases[] = {
        {"empty pool", pool({}), true, true},
        {"type 7 closing 30", pool({descriptor(7, 2, 40, 9, 30)}), true, false},
        {"type 7 closing 31 (Pro Tools 2019)", pool({descriptor(7, 2, 40, 12, 31)}), true, false},
        {"type 7 closing 23", pool({descriptor(7, 2, 40, 9, 23)}), false, true},
        {"type 9 format 1/24 closing 35", pool({descriptor(9, 1, 24, 9, 35)}), true, false},
        {"type 9 closing 33", pool({descriptor(9, 1, 24, 9, 33)}), false, false},
        {"closing name table", pool({descriptor(7, 2, 40, 9, 30)}, closingTable), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded({c.owner});
        EXPECT_EQ(PTXBlockLocator::readAudioPoolDescriptors(reader).has_value(), c.general);
        EXPECT_EQ(PTXBlockLocator::readAudioPoolSummary(reader).has_value(), c.strict);
    }
    // With several pools the largest counts: the empty one is 26 bytes and the other 102, so its
    // single file is reported.
    const auto larger = loaded({pool({}), pool({descriptor(7, 2, 40, 9, 30)})});
    ASSERT_TRUE(PTXBlockLocator::readAudioPoolDescriptors(larger));
    EXPECT_EQ(PTXBlockLocator::readAudioPoolDescriptors(larger)->fileCount, 1);
    // Equal sizes leave no largest pool, and nothing is chosen.
    EXPECT_FALSE(PTXBlockLocator::readAudioPoolDescriptors(loaded({pool({}), pool({})}))) << "two owners of the largest size";
    const auto unknown = loaded({pool({descriptor(9, 1, 24, 9, 33)})});
    // The result is dropped on purpose; the call is made for the diagnostic it leaves, which
    // spells out the three block types that did not fit together.
    PTXBlockLocator::readAudioPoolDescriptors(unknown);
    EXPECT_THAT(unknown.diagnostics().at(0).message,
                HasSubstr("a descriptor of block type 9 with a format record of block type 1 and a closing record of block "
                          "type 33 is not a known shape"));
}

TEST(PTXReaderLocators, NamedRowsOfBothBlockTypes) {
    // Two fixed blocks lead, then an optional zero byte and count, then the rows. The count and
    // the number of rows are separate arguments, so they can be set apart.
    const auto named = [](std::uint16_t blockType, std::uint32_t count, int rows, bool withCount = true) {
        Bytes payload = block(9, 0x2619, bytes({1}));
        append(payload, block(5, 0x2030, bytes({0, 0, 0, 0})));
        if (withCount) {
            appendU8(payload, 0);
            appendU32(payload, count);
        }
        for (int i = 0; i < rows; ++i) {
            Bytes name;
            appendText(name, "Ruler " + std::to_string(i));
            append(payload, block(1, 0x4833, name));
        }
        return block(blockType, 0x271A, payload);
    };
    // Block type 3 carries a count, and five rows are accepted where six are not. The names are
    // numbered from 0, so index 4 holds the last.
    EXPECT_EQ(PTXMarkerReader::readRowNames271A(loaded({named(3, 5, 5)})).size(), 5u);
    EXPECT_EQ(PTXMarkerReader::readRowNames271A(loaded({named(3, 5, 5)}))[4], "Ruler 4");
    EXPECT_FALSE(PTXBlockLocator::readNamedRows271A(loaded({named(3, 6, 6)})));
    EXPECT_EQ(PTXBlockLocator::readNamedRows271A(loaded({named(3, 0, 0)}))->size(), 0u);
    // Block type 1 goes without the five bytes of zero and count. Without them it is an empty
    // list, and with them, on the next line, it is refused, so the block type decides which form
    // applies.
    EXPECT_EQ(PTXBlockLocator::readNamedRows271A(loaded({named(1, 0, 0, false)}))->size(), 0u) << "the form real sessions write";
    EXPECT_FALSE(PTXBlockLocator::readNamedRows271A(loaded({named(1, 0, 0, true)})));
}

}  // namespace
