/*
 * Builds path catalogue blocks in memory and checks the two ways they are read. PTXBusMirrorLayout
 * accepts a catalogue made of two passes with equal rows, while PTXHardwarePathLayout works in two
 * steps: readPathRows() splits the payload into sections of rows, and init() turns those rows into
 * distinct outputs. PathSpec, pathRow() and counted() write the rows, and catalogue() wraps a
 * payload in a session and indexes it. The last test runs both readers on stored session files.
 */
#include "VantrelPTXRead/Format/PTXBusPathLayouts.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// The head decides how a row counts: 1 makes it a hardware path, while the tests use 2 and 0 for
// rows that must not become outputs. The defaults give a valid path, and because the identity is a
// default too, two specs are the same path unless one replaces it.
struct PathSpec {
    std::uint8_t head = 1;
    std::uint8_t headDetail = 0;
    std::string name = "Out 1-2";
    std::vector<std::uint16_t> channels{1, 2};
    std::uint8_t link = 1;
    std::uint32_t tag = 42;
    Bytes identity = bytes({0x00, 0x1A, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x01});
};

Bytes pathRow(const PathSpec& spec) {
    Bytes payload = bytes({spec.head, spec.headDetail});
    appendText(payload, spec.name);
    appendU32(payload, static_cast<std::uint32_t>(spec.channels.size()));
    for (auto id : spec.channels) appendU16(payload, id);
    append(payload, bytes({0, 0, spec.link, 0, 0, 0, 0}));
    appendU32(payload, spec.tag);
    append(payload, spec.identity);
    return block(1, 0x1021, payload);
}

// A section is its 32-bit row count followed by the rows; the zeros between sections are left to
// the caller.
Bytes counted(const std::vector<PathSpec>& rows) {
    Bytes out;
    appendU32(out, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(out, pathRow(r));
    return out;
}

// Keeps the bytes beside the entry, because the layouts need both and the entry describes a place
// in exactly these bytes.
struct Decoded {
    Bytes data;
    PTXStructureIndex::Entry entry;
};

Decoded catalogue(const Bytes& payload) {
    // The session goes into the struct first and the index is built from it there, so the entry
    // belongs to the bytes that are returned.
    Decoded d{session({block(1, 0x1022, payload)}), {}};
    d.entry = PTXStructureIndex::build(d.data, 31).entries.at(0);
    return d;
}

TEST(PTXBusMirrorLayout, TwoPassesThatMirrorEachOther) {
    Bytes empty;
    // The smallest catalogue: count 0, four zeros, count 0 and four closing zeros, 16 bytes in
    // all.
    appendZeros(empty, 16);
    const auto none = catalogue(empty);
    const auto layout = PTXBusMirrorLayout::init(none.data, none.entry);
    ASSERT_TRUE(layout);
    // The payload begins at 40, which is 31 to the first block plus its 9-byte header. The closing
    // zeros are payload bytes 12 to 15, and the range excludes its end.
    EXPECT_EQ(layout->closingRange, (std::pair<std::int64_t, std::int64_t>{40 + 12, 40 + 16}));

    const auto mirrored = [](const std::vector<PathSpec>& first, const std::vector<PathSpec>& second, Bytes closing) {
        Bytes payload = counted(first);
        appendZeros(payload, 4);
        append(payload, counted(second));
        append(payload, closing);
        return payload;
    };
    PathSpec other;
    // Differs from the default name in one letter's case, since the two passes must match byte for
    // byte.
    other.name = "out 1-2";
    struct Case {
        const char* name;
        Bytes payload;
        bool decodes;
    };
    const Case cases[] = {
        {"same rows", mirrored({PathSpec{}}, {PathSpec{}}, Bytes(4, std::byte{0})), true},
        {"one row more in pass 2", mirrored({PathSpec{}}, {PathSpec{}, PathSpec{}}, Bytes(4, std::byte{0})), false},
        {"name differs in case", mirrored({PathSpec{}}, {other}, Bytes(4, std::byte{0})), false},
        {"five closing bytes", mirrored({}, {}, Bytes(5, std::byte{0})), false},
        {"closing bytes not zero", mirrored({}, {}, bytes({0, 0, 0, 1})), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = catalogue(c.payload);
        EXPECT_EQ(PTXBusMirrorLayout::init(d.data, d.entry).has_value(), c.decodes);
    }
}

TEST(PTXHardwarePathLayout, SectionsAndOutputs) {
    const auto layoutOf = [](const Bytes& payload) {
        const auto d = catalogue(payload);
        // The decoded catalogue is returned together with its rows because init() needs the bytes
        // again.
        return std::pair{d, PTXHardwarePathLayout::readPathRows(d.data, d.entry)};
    };
    EXPECT_FALSE(layoutOf(Bytes(4, std::byte{0})).second) << "only the closing zeros";
    // The first four zeros are a section with count 0, the other four its closing zeros.
    EXPECT_EQ(layoutOf(Bytes(8, std::byte{0})).second->sections.size(), 1u);
    Bytes many;
    // 256 words of zero pair up as an empty section and its separator, which makes 128 sections.
    for (int i = 0; i < 256; ++i) appendU32(many, 0);
    EXPECT_EQ(layoutOf(many).second->sections.size(), 128u) << "separators and empty sections alternate";
    Bytes tooMany;
    // Each round adds a section of one row, with no zeros in between; the comma keeps both appends
    // in the loop body. 257 such sections are refused.
    for (int i = 0; i < 257; ++i) appendU32(tooMany, 1), append(tooMany, pathRow(PathSpec{.head = 2}));
    EXPECT_FALSE(layoutOf(tooMany).second);
    Bytes hugeCount;
    appendU32(hugeCount, 65536);
    EXPECT_FALSE(layoutOf(hugeCount).second);

    // Both mirror passes list the same path: one output.
    Bytes twice = counted({PathSpec{}});
    appendZeros(twice, 4);
    // The second pass repeats the first path with the same identity and name, which merges into
    // one output, and adds a row with head 2, which yields none.
    append(twice, counted({PathSpec{}, PathSpec{.head = 2, .name = "Bus 1-2"}}));
    appendZeros(twice, 4);
    const auto [d, layout] = layoutOf(twice);
    ASSERT_TRUE(layout);
    const auto outputs = PTXHardwarePathLayout::init(d.data, *layout);
    ASSERT_TRUE(outputs);
    EXPECT_EQ(*outputs, (std::vector<PTXHardwarePathLayout::Output>{{"Out 1-2", {1, 2}, "001aff0300000001", true}}));

    struct Case {
        const char* name;
        PathSpec second;
        bool decodes;
    };
    // The 9s give a row an identity of its own, so it is judged by the rule in its name and not as
    // a repeat of the first row. "renamed repeat" keeps the default identity under another name,
    // which is refused. With head 0 the row is no path, so neither its missing channels nor its
    // shared identity matters.
    const Case cases[] = {
        {"renamed repeat", PathSpec{.name = "Other"}, false},
        {"no channels", PathSpec{.channels = {}, .identity = bytes({9, 9, 9, 9, 9, 9, 9, 9})}, false},
        {"65 channels", PathSpec{.channels = std::vector<std::uint16_t>(65, 1), .identity = bytes({9, 9, 9, 9, 9, 9, 9, 9})}, false},
        {"link 0", PathSpec{.link = 0, .identity = bytes({9, 9, 9, 9, 9, 9, 9, 9})}, false},
        {"tag 43", PathSpec{.tag = 43, .identity = bytes({9, 9, 9, 9, 9, 9, 9, 9})}, false},
        {"not a path row", PathSpec{.head = 0, .channels = {}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload = counted({PathSpec{}, c.second});
        const auto [data, rows] = layoutOf(payload);
        // The rows themselves can be read in each case; the refusal has to come from init(), which
        // judges their content.
        ASSERT_TRUE(rows);
        EXPECT_EQ(PTXHardwarePathLayout::init(data.data, *rows).has_value(), c.decodes);
    }
}

TEST(PTXHardwarePathLayout, RealSessionsNameTheirOutputs) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Of each expected output just the name and identity are compared; the empty channel list and
    // the last field fill the struct and are not checked.
    const std::pair<const char*, PTXHardwarePathLayout::Output> sessions[] = {
        {"Musc156__Vocal Comping Session.Edited.ptx", {"Logitech G35 Headset 1-2", {}, "105700003de9a403", false}},
        {"Musc156__Untitled.ptx", {"SPDIF 1-2", {}, "1f7b00009d264f01", false}},
        {"escuela__asas.ptx", {"Mac mini (bocinas) 1-2", {}, "91fa69df3eece48f", false}},
    };
    for (const auto& [file, expected] : sessions) {
        SCOPED_TRACE(file);
        PTXReader reader(realSession(file));
        reader.load();
        const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, 0x1022);
        ASSERT_TRUE(entry);
        const auto layout = PTXHardwarePathLayout::readPathRows(reader.sessionBytes(), *entry);
        ASSERT_TRUE(layout);
        const auto outputs = PTXHardwarePathLayout::init(reader.sessionBytes(), *layout);
        ASSERT_TRUE(outputs);
        ASSERT_EQ(outputs->size(), 1u);
        EXPECT_EQ((*outputs)[0].name, expected.name);
        EXPECT_EQ((*outputs)[0].identity, expected.identity);
        // The ids vary by session, so the test checks their number, two for a stereo output.
        EXPECT_EQ((*outputs)[0].channelIDs.size(), 2u);
        // These sessions keep one section, not the writer's two mirror passes.
        EXPECT_FALSE(PTXBusMirrorLayout::init(reader.sessionBytes(), *entry));
    }
}

}  // namespace
