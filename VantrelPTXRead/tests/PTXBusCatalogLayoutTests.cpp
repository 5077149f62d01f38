/*
 * Builds bus catalog blocks byte by byte and checks that PTXBusCatalogLayout reads a catalog whole
 * or not at all. A RowSpec describes one row, row() writes it with its nested member block,
 * catalog() puts the row count in front, and decoded() wraps the block in a session, indexes it
 * and hands the first entry to the decoder. The default row decodes, so a test changes a few
 * fields and sees whether that departure is refused. One check asks explain() for the reason and
 * byte offset of a refusal, and the last test pins the row counts of stored session files.
 */
#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// The defaults form a stereo row that decodes by itself. blockType and tail belong together: the
// tests that set another block type for a decodable row also replace the tail, except where link 0
// is the point.
struct RowSpec {
    std::uint16_t blockType = 7;
    std::uint8_t formatCode = 1;
    std::string name = "Bus 1-2";
    std::vector<std::uint16_t> channels{1, 2};
    std::uint8_t identity = 0x10;         // first identity byte; the rest are 0xAA
    std::optional<std::uint8_t> parent;  // first byte of the parent's identity
    std::uint8_t link = 1;
    // Byte 2 is the first tier's code and bytes 3 to 6 its channel count, little-endian; here both
    // are 0, an empty tier.
    Bytes tail = bytes({0xFF, 0, 0, 0, 0, 0, 0});
    int members = 0;
};

// Rows differ in the first byte alone, so equal first bytes mean equal identities.
Bytes identityBytes(std::uint8_t first) {
    Bytes out(8, std::byte{0xAA});
    out[0] = static_cast<std::byte>(first);
    return out;
}

Bytes row(const RowSpec& spec) {
    Bytes payload = bytes({2, spec.formatCode});
    appendText(payload, spec.name);
    appendU32(payload, static_cast<std::uint32_t>(spec.channels.size()));
    for (auto id : spec.channels) appendU16(payload, id);
    // The 16-bit field has to agree with the parent block further on: 3 when a parent is named,
    // 0xFFFF when there is none.
    appendU16(payload, spec.parent ? 3 : 0xFFFF);
    append(payload, bytes({spec.link, 0, 0, 0, 0, 0}));
    appendU32(payload, 42);
    append(payload, identityBytes(spec.identity));
    appendZeros(payload, 4);
    if (spec.parent) {
        appendU32(payload, 42);
        append(payload, identityBytes(*spec.parent));
    } else {
        // Twelve zeros take the place of the 4-byte tag and 8-byte identity, so the fields after
        // them keep their offsets with or without a parent.
        appendZeros(payload, 12);
    }
    Bytes members;
    // The count is written even for no members, so the nested block is always present, with a
    // payload of four zeros when empty.
    appendU32(members, static_cast<std::uint32_t>(spec.members));
    for (int i = 0; i < spec.members; ++i) append(members, block(1, 0x2600, bytes({1, 2})));
    append(payload, block(1, 0x2601, members));
    append(payload, spec.tail);
    return block(spec.blockType, 0x2602, payload);
}

// closing goes after the last row, outside any row block, so a test can vary the catalog's end
// independently of its rows.
Bytes catalog(const std::vector<RowSpec>& rows, const Bytes& closing = {}) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& spec : rows) append(payload, row(spec));
    append(payload, closing);
    return block(1, 0x2603, payload);
}

// The blocks start at offset 31 of the session, where the index is told to begin, and the catalog
// is the single block given, hence entry 0. The session bytes end with this call, so the returned
// rows must own what they hold.
std::optional<std::vector<PTXBusCatalogLayout::Row>> decoded(const Bytes& catalogBlock) {
    const auto data = session({catalogBlock});
    const auto index = PTXStructureIndex::build(data, 31);
    return PTXBusCatalogLayout::init(data, index.entries.at(0));
}

RowSpec stereo() { return {}; }
// The parent is 0x10, the default identity, so a catalog using this child also needs a stereo()
// row. The lead byte has to fit the channel's place in the parent's {1, 2}: channel 1 goes with
// 0x00 and channel 2 with 0x04, while channel 2 with 0x00 is refused below.
RowSpec monoChild(std::uint8_t identity, std::uint16_t channel, std::uint8_t lead) {
    RowSpec spec{.blockType = 14, .formatCode = 0, .name = "Bus 1", .channels = {channel}, .identity = identity, .parent = 0x10};
    spec.tail = bytes({lead, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF});
    return spec;
}

TEST(PTXBusCatalogLayout, DecodesRowsWithParentsAndTiers) {
    auto tiered = stereo();
    tiered.identity = 0x30;
    // Read in order: code 5, count 1, channel 9, then twelve bytes between the tiers, then code 6,
    // count 2, channels 7 and 8. These are the two tiers expected of row 3.
    tiered.tail = bytes({0xFF, 0, 5, 1, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 6, 2, 0, 0, 0, 7, 0, 8, 0});
    const auto rows = decoded(catalog({stereo(), monoChild(0x11, 1, 0x00), monoChild(0x12, 2, 0x04), tiered}));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ((*rows)[0].name, "Bus 1-2");
    EXPECT_EQ((*rows)[0].channelIDs, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_FALSE((*rows)[0].parentIdentity);
    EXPECT_TRUE((*rows)[1].parentIdentity);
    EXPECT_EQ((*rows)[1].firstTier->code, 0);
    EXPECT_EQ((*rows)[3].firstTier, (PTXBusCatalogLayout::Tier{5, {9}}));
    EXPECT_EQ((*rows)[3].secondTier, (PTXBusCatalogLayout::Tier{6, {7, 8}}));
    // A catalog of no rows is a valid, empty result and not an absent one. It may also end in the
    // seven closing bytes of the next line; the same ending one byte shorter is refused in the
    // test below.
    EXPECT_EQ(decoded(catalog({}))->size(), 0u);
    EXPECT_EQ(decoded(catalog({}, bytes({0, 0, 0, 0, 0, 0xFE, 0xFF})))->size(), 0u);
}

// Where a limit is tested, the last accepted value stands next to the first refused one, such as
// 4095 and 4096 name bytes or 64 and 65 channels, so a shift of the limit by one shows up.
TEST(PTXBusCatalogLayout, AnyDepartureMakesTheWholeCatalogAbsent) {
    auto withName = [](std::string name) { auto s = stereo(); s.name = std::move(name); return s; };
    // The id 1 is repeated n times; the case of 64 still decodes, so repeated ids within a row are
    // no departure.
    auto withChannels = [](std::size_t n) { auto s = stereo(); s.channels.assign(n, 1); return s; };
    auto linkZero = [](std::uint16_t blockType) { auto s = stereo(); s.link = 0; s.blockType = blockType; return s; };
    // Block type 3 has a tail of just two bytes. Its format code and channel count must agree:
    // code 1 with two channels decodes, with one it does not.
    auto basic = [](std::uint8_t format, std::vector<std::uint16_t> channels) {
        RowSpec s{.blockType = 3, .formatCode = format, .channels = std::move(channels)};
        s.tail = bytes({2, 0});
        return s;
    };
    auto selfParent = basic(1, {1, 2});
    // 0x10 is also this row's own identity, so the parent lookup would lead back to the row
    // itself.
    selfParent.parent = 0x10;
    auto tenWithMember = stereo();
    tenWithMember.blockType = 10;
    tenWithMember.members = 1;
    tenWithMember.tail = bytes({2, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    auto wideTier = stereo();
    // The first tier's count is set to 65, one above the limit that also holds for a row's own
    // channels.
    wideTier.tail = bytes({0xFF, 0, 0, 65, 0, 0, 0});
    struct Case {
        const char* name;
        Bytes catalogBlock;
        bool decodes;
    };
    // In the name that is not UTF-8, 0xC3 opens a two-byte sequence but 0x28 is no continuation
    // byte. In the case of two rows with the parent's identity, both stereo() rows carry 0x10, so
    // the mono child's parent is ambiguous.
    const Case cases[] = {
        {"name of 4095 bytes", catalog({withName(std::string(4095, 'n'))}), true},
        {"name of 4096 bytes", catalog({withName(std::string(4096, 'n'))}), false},
        {"name not UTF-8", catalog({withName("\xC3\x28")}), false},
        {"64 channels", catalog({withChannels(64)}), true},
        {"65 channels", catalog({withChannels(65)}), false},
        {"link 0 on block type 7", catalog({linkZero(7)}), true},
        {"link 0 on block type 11", catalog({linkZero(11)}), false},
        {"basic row, stereo", catalog({basic(1, {1, 2})}), true},
        {"basic row, stereo with one channel", catalog({basic(1, {1})}), false},
        {"basic row that is its own parent", catalog({selfParent}), false},
        {"fixed tail of block type 10 with a member", catalog({tenWithMember}), false},
        {"tier of 65 channels", catalog({wideTier}), false},
        {"mono child on the wrong side", catalog({stereo(), monoChild(0x11, 2, 0x00)}), false},
        {"two rows with the parent's identity", catalog({stereo(), stereo(), monoChild(0x11, 1, 0x00)}), false},
        {"six closing bytes", catalog({}, bytes({0, 0, 0, 0, 0xFE, 0xFF})), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.catalogBlock).has_value(), c.decodes);
    }
    const auto data = session({catalog({withChannels(65)})});
    const auto departure = PTXBusCatalogLayout::explain(data, PTXStructureIndex::build(data, 31).entries.at(0));
    ASSERT_TRUE(departure);
    EXPECT_EQ(departure->reason, "more than 64 channels");
    // The offset is that of the channel count: 31 to the first block, 9 for the catalog's block
    // header, 4 for the row count, 9 for the row's header, 6 for two leading bytes and the name
    // length, 7 for "Bus 1-2", together 66.
    EXPECT_EQ(departure->offset, 31 + 9 + 4 + 9 + 6 + 7);
}

TEST(PTXBusCatalogLayout, RealSessionsDecodeWhole) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::pair<const char*, std::size_t> sessions[] = {
        {"Musc156__Pro Tools 3 (Student Version).ptx", 219}, {"Musc156__Vocal Comping Session.Edited.ptx", 121},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", 264}, {"escuela__asas.ptx", 39}};
    for (const auto& [file, rows] : sessions) {
        SCOPED_TRACE(file);
        PTXReader reader(realSession(file));
        reader.load();
        // The catalog is looked up by its type, as other blocks surround it in a stored session,
        // and the lookup has to yield exactly one entry for the test to go on.
        const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, 0x2603);
        ASSERT_TRUE(entry);
        const auto decodedRows = PTXBusCatalogLayout::init(reader.sessionBytes(), *entry);
        ASSERT_TRUE(decodedRows);
        // Since one bad row makes the whole catalog absent, reaching this count means that each
        // row of the file was understood.
        EXPECT_EQ(decodedRows->size(), rows);
    }
}

}  // namespace
