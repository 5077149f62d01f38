/*
 * Checks the donor clean-up functions of PTXTemplates against small blocks built by hand. The
 * builders nest lanes in pan owners, pan owners in mixer states and those in an outer block, so
 * the tests can work out by hand where each byte must land. One group normalises a track donor,
 * one trims the default entry from a container, and the last asks the keyed getters for donors out
 * of a pack and compares them with the same two operations applied directly.
 */
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using PTXTestSessions::append;
using PTXTestSessions::appendU32;
using PTXTestSessions::appendZeros;
using PTXTestSessions::block;
using PTXTestSessions::blockWithSize;
using PTXTestSessions::bytes;

// Reads a little-endian u32 by starting at the highest byte and shifting down to `at`. The four
// bytes must exist, as the index is not checked.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A one-record automation lane (39 bytes) resting at `rest`.
Bytes lane(std::uint8_t rest) {
    // 20 fixed bytes, 6 zeros and 4 resting bytes make a payload of 30, and the 9 header bytes
    // bring it to 39. The resting value starts at payload byte 26, so at byte 35 of the block,
    // which is where the normalisation test looks for it.
    Bytes payload = bytes({0x01, 0x46, 0x01, 0x00, 0x14, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0});
    appendZeros(payload, 6);
    append(payload, bytes({rest, 0, 0, 0}));
    return block(1, 0x260a, payload);
}

// A pan owner with two lanes (size 94, 101 bytes).
Bytes twoLanePanOwner() {
    // Two lanes with their leading 01 take 80 bytes and the zeros 12, so the payload is 92. The
    // size field adds the two content type bytes and gives 94.
    Bytes payload;
    for (int i = 0; i < 2; ++i) {
        append(payload, bytes({1}));
        append(payload, lane(0));
    }
    appendZeros(payload, 12);
    return block(2, 0x260c, payload);
}

Bytes mixerState(const std::vector<Bytes>& children) {
    Bytes payload;
    for (const auto& c : children) append(payload, c);
    return block(1, 0x260d, payload);
}

// The shape of the older donors: two lanes before the first pan owner of the
// first mixer state, and pan owners with two lanes in the secondary ones.
Bytes olderDonor() {
    // The zero byte in front of the first pan owner stands where a third lane would be announced.
    // Normalising turns it into 01 and puts the new lane behind it. The second lane rests at 7,
    // not 0, so a copy that kept the old resting value would be noticed.
    Bytes first = bytes({1});
    append(first, lane(0));
    append(first, bytes({1}));
    append(first, lane(7));
    append(first, bytes({0}));
    append(first, twoLanePanOwner());
    Bytes track = mixerState({first});
    append(track, mixerState({twoLanePanOwner(), twoLanePanOwner()}));
    return block(6, 0x261c, block(13, 0x261b, track));
}

TEST(PTXTemplates, NormalisationOfAnOlderDonor) {
    const auto donor = olderDonor();
    const auto normalised = PTXTemplates::normalizeTrackTemplate(donor);
    ASSERT_TRUE(normalised.has_value());
    // Two pan owners of size 94 (101 bytes) become 23 bytes each; one 39-byte lane
    // is added (20 such owners make the 1,521 bytes a shipped donor loses).
    EXPECT_EQ(donor.size() - normalised->size(), 2u * (101 - 23) - 39);
    EXPECT_EQ(u32At(*normalised, 3) + 7, normalised->size()) << "the outer size follows";
    EXPECT_EQ(PTXTemplates::normalizeTrackTemplate(normalised), normalised) << "normalising twice changes nothing";

    // The inserted lane copies the second, resting at -1440 (60 FA).
    const std::size_t firstMixerPayload = 9 + 9 + 9;
    // Three nested headers of 9 bytes put the first mixer payload at 27. Two lanes with their
    // leading bytes and the third leading byte follow, so the third lane starts at 27 + 81 = 108.
    const std::size_t thirdLane = firstMixerPayload + 1 + 39 + 1 + 39 + 1;
    EXPECT_EQ((*normalised)[thirdLane - 1], std::byte{1});
    EXPECT_EQ((*normalised)[thirdLane + 35], std::byte{0x60});
    EXPECT_EQ((*normalised)[thirdLane + 36], std::byte{0xFA});
    EXPECT_EQ((*normalised)[thirdLane + 39 + 7], std::byte{0x0c}) << "then the pan owner";
}

TEST(PTXTemplates, NormalisationLeavesOtherShapesAlone) {
    // An empty track block, a mixer state with no track block around it, a pan owner of size 16
    // where 94 is expected, and three bytes too short for any header. Each must come back byte for
    // byte.
    const Bytes cases[] = {
        block(1, 0x261c, {}),
        mixerState({PTXTemplates::blankPanOwner(), PTXTemplates::blankPanOwner()}),
        block(1, 0x261c, mixerState({block(2, 0x260c, Bytes(14, std::byte{3}))})),
        bytes({1, 2, 3}),
    };
    for (const auto& c : cases) EXPECT_EQ(PTXTemplates::normalizeTrackTemplate(c), c);
    EXPECT_EQ(PTXTemplates::normalizeTrackTemplate(std::nullopt), std::nullopt);
}

// Builds a container whose three nested headers start at `a`, `a` + 9 and `a` + 18, with the entry
// count at `a` + 92 and the entry at `a` + 96. `a` must be at least 9, or the first resize would
// cut the outer header. The nested sizes are fixed numbers; only the outer one is computed from
// the bytes.
Bytes containerWithEntry(std::int64_t a, const Bytes& entry) {
    Bytes donor = bytes({0x5A, 8, 0, 0, 0, 0, 0, 0x20, 0x26});
    donor.resize(static_cast<std::size_t>(a), std::byte{0});
    append(donor, bytes({0x5A, 1, 0}));
    appendU32(donor, 371);
    append(donor, bytes({0x10, 0x20, 0x5A, 1, 0}));
    appendU32(donor, 333);
    append(donor, bytes({0x0A, 0x20, 0x5A, 1, 0}));
    appendU32(donor, 226);
    append(donor, bytes({0x15, 0x20}));
    donor.resize(static_cast<std::size_t>(a + 92), std::byte{0});
    appendU32(donor, 1);
    append(donor, entry);
    appendZeros(donor, 30);
    // The size field leaves out the marker, the block type and itself, 7 bytes in all.
    const auto size = static_cast<std::uint32_t>(donor.size() - 7);
    for (int i = 0; i < 4; ++i) donor[3 + static_cast<std::size_t>(i)] = static_cast<std::byte>(size >> (8 * i));
    return donor;
}

TEST(PTXTemplates, RemoveDefaultEntry) {
    const auto donor = containerWithEntry(321, PTXTemplates::defaultContainerEntry());
    const auto trimmed = PTXTemplates::removeDefaultEntry(donor, 321);
    ASSERT_TRUE(trimmed.has_value());
    // Removing the entry must lower the count to 0 and take 20 from every enclosing size: 371
    // becomes 351 at the first nested header and 226 becomes 206 at the third, whose size field
    // lies at 18 + 3.
    EXPECT_EQ(trimmed->size(), donor.size() - 20);
    EXPECT_EQ(u32At(*trimmed, 321 + 92), 0u);
    EXPECT_EQ(u32At(*trimmed, 3), u32At(donor, 3) - 20);
    EXPECT_EQ(u32At(*trimmed, 321 + 3), 351u);
    EXPECT_EQ(u32At(*trimmed, 321 + 21), 206u);

    // One changed byte makes the entry something other than the default, and such an entry must
    // not be dropped.
    auto other = PTXTemplates::defaultContainerEntry();
    other.back() = std::byte{2};
    EXPECT_EQ(PTXTemplates::removeDefaultEntry(containerWithEntry(321, other), 321), std::nullopt);
    EXPECT_EQ(PTXTemplates::removeDefaultEntry(donor, 300), std::nullopt) << "no donor shape there";
    // Cut at 400 bytes, the donor ends before its entry count at 321 + 92 = 413.
    EXPECT_EQ(PTXTemplates::removeDefaultEntry(Bytes(donor.begin(), donor.begin() + 400), 321), std::nullopt);
}

TemplatePackEntry entryOf(std::string id, Bytes bytes, std::optional<std::string> unavailable = std::nullopt) {
    TemplatePackEntry entry;
    entry.id = std::move(id);
    entry.bytes = std::move(bytes);
    entry.unavailableReason = std::move(unavailable);
    return entry;
}

TEST(PTXTemplates, KeyedGetters) {
    TemplatePack pack;
    pack.templates.push_back(entryOf("ptx.automation.5_1", olderDonor()));
    pack.templates.push_back(entryOf("ptx.base.007", block(1, 0x2624, bytes({0, 0, 0, 0}))));
    pack.templates.push_back(entryOf("ptx.midi.container", containerWithEntry(321, PTXTemplates::defaultContainerEntry())));
    pack.templates.push_back(entryOf("ptx.aux.mono", olderDonor(), "template 'ptx.aux.mono': x"));

    // The getter knows this donor by its channel count, 6ch, although the pack id spells the
    // format 5_1.
    EXPECT_EQ(PTXTemplates::automationTemplate(pack, "5.1"), std::nullopt);
    EXPECT_EQ(PTXTemplates::automationTemplate(pack, "6ch"), PTXTemplates::normalizeTrackTemplate(olderDonor()));
    EXPECT_EQ(PTXTemplates::automationTemplate(pack, "mono"), std::nullopt) << "not in the pack";
    EXPECT_EQ(PTXTemplates::auxTemplate(pack, "quad"), std::nullopt);
    // The entry has usable bytes, so it is the reason text alone that withholds it.
    EXPECT_EQ(PTXTemplates::auxTemplate(pack, "mono"), std::nullopt) << "unavailable";
    EXPECT_TRUE(PTXTemplates::baseTemplate(pack, 0x2624).has_value());
    EXPECT_EQ(PTXTemplates::baseTemplate(pack, 0x1015), std::nullopt) << "only a second-track donor has 0x1015";
    const auto trimmed = PTXTemplates::midiContainerTemplate(pack, true);
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(trimmed->size() + 20, PTXTemplates::midiContainerTemplate(pack, false)->size());
    EXPECT_EQ(PTXTemplates::instrumentContainerTemplate(pack, true), std::nullopt);
}

}  // namespace
