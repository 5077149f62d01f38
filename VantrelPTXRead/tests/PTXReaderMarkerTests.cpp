/*
 * Checks how PTXMarkerReader reads meter maps and marker lists from sessions built in memory. Each
 * test assembles blocks, has loaded() turn them into a reader, and then compares the decoded
 * entries; for marker lists the reader's diagnostics count as well, since a refused list has to
 * leave a message there. The marker tests cover the list's closing bytes, the choice and order of
 * markers, and the ruler taken from the end of a row.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
// Added to a position to mark it as ticks: kBias + 960000 is read back as tick 960000.
constexpr std::uint64_t kBias = 1'000'000'000'000;

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

// After 11 zero bytes and the count, each entry takes 36 bytes (8 + 4 + 4 + 4 + 16). A separate
// count makes a map that claims entries it does not hold.
Bytes meterMap(const std::vector<std::array<std::int64_t, 4>>& entries, std::optional<std::uint32_t> count = std::nullopt) {
    Bytes payload(11, std::byte{0});
    appendU32(payload, count.value_or(static_cast<std::uint32_t>(entries.size())));
    for (const auto& [tick, bar, numerator, denominator] : entries) {
        appendU64(payload, static_cast<std::uint64_t>(tick + static_cast<std::int64_t>(kBias)));
        appendU32(payload, static_cast<std::uint32_t>(bar));
        appendU32(payload, static_cast<std::uint32_t>(numerator));
        appendU32(payload, static_cast<std::uint32_t>(denominator));
        appendZeros(payload, 16);
    }
    return block(1, 0x2029, payload);
}

TEST(PTXReaderMarkers, MeterMap) {
    using Meter = PTXReader::PTXMeterEntry;
    // A map with no entries means 4/4 from bar 1, whereas an impossible count or a session without
    // a meter block gives an empty result, so a caller can tell the two apart.
    EXPECT_EQ(PTXMarkerReader::readMeterMap(loaded({meterMap({})})), (std::vector<Meter>{{0, 1, 4, 4}}));
    EXPECT_TRUE(PTXMarkerReader::readMeterMap(loaded({meterMap({}, 10000)})).empty());
    EXPECT_TRUE(PTXMarkerReader::readMeterMap(loaded({block(1, 0x1000, {})})).empty());
    // Bad entries are dropped one by one and the rest survive: numerators 0 and 65 and denominator
    // 128 go, 3/4 and 7/8 stay with their own bar numbers.
    EXPECT_EQ(PTXMarkerReader::readMeterMap(loaded({meterMap({{0, 1, 0, 4}, {960000, 2, 3, 4}, {1920000, 3, 65, 4}, {2880000, 4, 6, 128}, {3840000, 5, 7, 8}})})),
              (std::vector<Meter>{{960000, 2, 3, 4}, {3840000, 5, 7, 8}}));
}

TEST(PTXReaderMarkers, ListsOfBothClosingFormsAreRead) {
    // Pro Tools 2022 closes the list (block type 5) with 8 zero bytes, Pro Tools
    // 2019 (block type 4) with 4; anything else is named in a diagnostic.
    struct Case {
        const char* name;
        std::uint16_t blockType;
        std::size_t closing;
        // Whether the list is accepted; a refused one must yield no marker and at least one
        // diagnostic.
        bool read;
    };
    const Case cases[] = {{"type 5, 8 bytes", 5, 8, true},
                          {"type 4, 4 bytes", 4, 4, true},
                          {"type 5, 4 bytes", 5, 4, false},
                          {"type 4, 8 bytes", 4, 8, false},
                          {"type 3", 3, 8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded({markerList(c.blockType, {markerRow(1, 9, "Verse", 48000)}, c.closing)});
        const auto markers = PTXMarkerReader::readMarkers(reader);
        EXPECT_EQ(markers.size(), c.read ? 1u : 0u);
        EXPECT_EQ(reader.diagnostics().empty(), c.read);
        if (!c.read) {
            // The check above does not stop the test, so at(0) is used: on an empty list it throws
            // instead of reading out of range. Byte 31 is where the first block of a session from
            // session() begins.
            EXPECT_THAT(reader.diagnostics().at(0).message, testing::StartsWith("PTX marker list at byte 31 of the de-scrambled session: "));
        }
    }
}

// Six rows leave four markers: row 2 repeats row 1, and row 5 is of kind 11, which is not read.
// The order is by start in samples, not by number or stored position: "Range" has the largest
// stored position but comes first, since its tick lies at sample 24000, before 96000.
TEST(PTXReaderMarkers, DecodesDeduplicatesAndSorts) {
    auto reader = loaded({tempoMap({{0, 0, 120}}),
                          markerList(5,
                                     {markerRow(3, 10, "Range", kBias + 960000, kBias + 1920000, 1),
                                      markerRow(1, 9, "Start", 96000, 123456, 0), markerRow(2, 9, "Start", 96000, 0, 0),
                                      markerRow(4, 9, "Start", 96000, 0, 2), markerRow(5, 11, "Kind 11", 0),
                                      markerRow(6, 9, "Early", 999'999'999'999)},
                                     8)});
    const auto markers = PTXMarkerReader::readMarkers(reader);
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[0].name, "Range");
    EXPECT_EQ(markers[0].startTicks, 960000);
    // At 120 beats per minute and 48000 samples per second a quarter note of 960000 ticks lasts
    // 24000 samples, so 40 ticks make one sample and the end at tick 1920000 lies at sample 48000.
    EXPECT_EQ(markers[0].startSamples, 24000);
    EXPECT_EQ(markers[0].endSamples, 48000);
    EXPECT_EQ(markers[0].rulerIndex, 1);
    // Rows 1 and 2 differ in number and stored end, so neither takes part in the comparison; name,
    // start and ruler do.
    EXPECT_EQ(markers[1].number, 1) << "the first of two identical markers stays";
    EXPECT_EQ(markers[1].endSamples, std::nullopt) << "a single-position marker has no end";
    EXPECT_EQ(markers[2].rulerIndex, 2) << "the same marker on another ruler is kept";
    EXPECT_EQ(markers[3].startSamples, 999'999'999'999) << "below the bias a position is in samples";
}

// A point-marker row closed as each generation saves it: rows saved by Pro Tools
// 2018 end with FF FF and a 16-byte identifier, rows of 2019 to 2021 add eight
// FF bytes; neither holds a ruler, so their markers sit on the main ruler
// whatever the identifier's bytes. A row with a ruler trailer gives its index.
TEST(PTXReaderMarkers, RulerOfEachRowClosing) {
    // The last four bytes are not zero, so a reader that took them for a ruler index would fail
    // the 2018 case.
    const Bytes identifier = bytes({0x2E, 0x58, 0x9E, 0x6F, 0x4B, 0x9E, 0xCD, 0x4D, 0xBE, 0x8A, 0xC2, 0x96, 0xCD, 0x6F, 0xBA, 0x2A});
    // Builds the row by hand up to the closing bytes, so that these alone differ between the
    // cases. The position 96000 is below kBias and therefore in samples.
    const auto row = [&](const Bytes& closing) {
        Bytes payload;
        appendU16(payload, 1);
        appendU8(payload, 1);
        appendU8(payload, 9);
        appendZeros(payload, 2);
        appendText(payload, "Verse 1");
        appendU40(payload, 96000);
        appendZeros(payload, 24);
        append(payload, closing);
        return block(14, 0x2077, payload);
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& part : parts) append(out, part);
        return out;
    };
    const Bytes ffff = bytes({0xFF, 0xFF});
    const Bytes closingRun(8, std::byte{0xFF});
    // With this identifier the closing is 26 FF bytes in a row, so its parts can be told apart by
    // their lengths but not by where a run of FF starts.
    Bytes allFF(16, std::byte{0xFF});
    struct Case {
        const char* name;
        Bytes closing;
        std::int64_t ruler;
    };
    const Case cases[] = {
        {"2019 to 2021: identifier then eight FF", join({ffff, identifier, closingRun}), 0},
        {"2019 to 2021 with an identifier of FF bytes", join({ffff, allFF, closingRun}), 0},
        {"2018: the identifier closes the row", join({ffff, identifier}), 0},
        {"ruler trailer", join({Bytes(20, std::byte{0}), bytes({3, 0, 0, 0})}), 3},
        {"ruler trailer after eight FF not preceded by an identifier", join({Bytes(8, std::byte{0}), closingRun, bytes({2, 0, 0, 0})}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list itself always has an accepted form, type 4 with 4 bytes, so a failure points to
        // the row.
        auto reader = loaded({markerList(4, {row(c.closing)}, 4)});
        const auto markers = PTXMarkerReader::readMarkers(reader);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].name, "Verse 1");
        EXPECT_EQ(markers[0].startSamples, 96000);
        EXPECT_EQ(markers[0].rulerIndex, c.ruler);
    }
}

}  // namespace
