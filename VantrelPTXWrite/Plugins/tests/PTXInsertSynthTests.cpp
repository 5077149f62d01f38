/*
 * Tests the synthesis of a plug-in slot from a saved state record and a default slot taken out of
 * a template pack. The helpers build small state records, wrap them in a slot through
 * PTXInsertGeneric::buildSlot and put that slot in a pack as the donor. Most expectations are
 * whole slots from the same builder, so a patched donor has to match a freshly built slot byte for
 * byte. The tests go from finding the record in a state, through reading values out of it, to
 * replacing it and rewriting the parameter lists. The last ones cover block sizes, donors that
 * must be refused and the reading of a parameter's identifier.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertSynth.h"

#include "VantrelPTXWrite/Plugins/tests/PTXSlotRecords.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using PTXInsertGeneric::Bytes;

Bytes bytesOf(std::string_view text) {
    Bytes out;
    for (char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

// A state record: "FFBS", eight bytes, then the given floats by (band, field).
Bytes record(const std::map<std::pair<int, int>, float>& floats) {
    Bytes out = bytesOf("FFBS");
    // Resizing fills with zero bytes, so a field the map does not name reads as 0.0, not as a
    // missing value.
    out.resize(PTXInsertSynth::kStateLength);
    for (const auto& [where, v] : floats) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        // A band takes 52 bytes, which is 13 floats, so (band, field) answers to identifier 13 *
        // band + field. For example (1, 2) is identifier "15" and lies at byte 12 + 52 + 8 = 72.
        const auto at = static_cast<std::size_t>(12 + 52 * where.first + 4 * where.second);
        // The float is stored with its lowest byte first, whatever the byte order of the machine
        // running the test.
        for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::byte>(bits >> (8 * k) & 0xFF);
    }
    return out;
}

// The first four and "13" have a value in a record; "12", "400", "-1" and "abc" have none and so
// exercise the default list. The order matters: the tests address parameter records by position,
// one past the position here, so "400" at 6 is record 7.
const std::vector<std::string> kIdentifiers = {"0", "2", "3", "6", "12", "13", "400", "-1", "abc"};

std::vector<PTXInsertGeneric::ParameterEntry> parameters() {
    std::vector<PTXInsertGeneric::ParameterEntry> out;
    for (std::size_t i = 0; i < kIdentifiers.size(); ++i)
        out.push_back({.name = "P" + kIdentifiers[i], .identifier = kIdentifiers[i], .index = static_cast<std::int32_t>(i + 2),
                       .kind = PTXInsertGeneric::continuousKind()});
    return out;
}

// A Pro-Q 3 slot as our slot builder lays it out for the record, with the given
// values: with every value the record gives, it is what the synthesis must make.
Bytes proQSlot(const Bytes& state, const PTXInsertSynth::Automation& automation, bool recordValues) {
    // Automation is handed over in both modes; recordValues only decides whether the record's own
    // values go in too. Without them the parameters get the builder's default list, which is how
    // the donor slots here are made.
    PTXInsertGeneric::Values values{.automation = automation};
    if (recordValues)
        for (const auto& id : kIdentifiers)
            if (const auto v = PTXInsertSynth::recordValue(id, state)) values.single[id] = *v;
    Bytes name = bytesOf("FabFilter Plugin State");
    name.resize(32);
    return PTXInsertGeneric::buildSlot({.codes = bytesOf("FabFFQ3pFQ3p"),
                                        .headerWord = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{6}},
                                        .type = bytesOf("FFPs"),
                                        .name = name,
                                        .state = state,
                                        .trailer = Bytes(4)},
                                       parameters(), values);
}

// Slot synthesis looks its donor up by this template id, so a pack without the entry counts as
// having no default slot.
TemplatePack packWith(Bytes donor) {
    TemplatePack pack;
    pack.templates.push_back({.id = "ptx.insert.proq3.slot", .bytes = std::move(donor)});
    return pack;
}

// kA is the record inside the donors and kB the one put in its place. They differ in each of the
// five floats set, so a value left over from the donor shows up in the comparison. Field 2 holds
// the base-2 logarithm of a frequency.
const Bytes kA = record({{{0, 0}, 1.0F}, {{0, 2}, static_cast<float>(std::log2(1000.0))}, {{0, 3}, 6.0F}, {{0, 6}, 0.25F},
                         {{1, 0}, 2.5F}});
const Bytes kB = record({{{0, 0}, 0.0F}, {{0, 2}, static_cast<float>(std::log2(20.0))}, {{0, 3}, -12.0F}, {{0, 6}, 0.75F},
                         {{1, 0}, -2.5F}});

TEST(PTXInsertSynth, TheStateRecordOfAState) {
    // The head, then `fromMarker` bytes counted from the head's last four on.
    const auto state = [&](std::string_view head, std::size_t fromMarker) {
        auto out = bytesOf(head);
        // The last four bytes of the head are the marker and count towards fromMarker, hence the
        // minus 4: "xxFFBS" with 1455 gives 6 + 1451 = 1457 bytes, 1455 of them from the marker
        // on. The filler 7 makes the byte after the marker recognisable.
        out.resize(out.size() + fromMarker - 4, std::byte{7});
        return out;
    };
    EXPECT_EQ(PTXInsertSynth::stateRecord(state("FFBS", 1456)), Bytes(state("FFBS", 1456)));
    EXPECT_EQ(PTXInsertSynth::stateRecord(state("xxFFBS", 1455)), std::nullopt) << "1455 bytes from the marker on";
    // The near miss "FFBx" must not stop the search, and of the 1500 bytes from the real marker on
    // just the first 1456 are taken.
    const auto later = PTXInsertSynth::stateRecord(state("FFBxFFBS", 1500));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->size(), PTXInsertSynth::kStateLength);
    EXPECT_EQ(Bytes(later->begin(), later->begin() + 5), bytesOf("FFBS\x07"));
    EXPECT_EQ(PTXInsertSynth::stateRecord(bytesOf("no marker")), std::nullopt);
    // The donor is usable here, so the missing marker alone is what makes the result empty.
    EXPECT_EQ(PTXInsertSynth::slotFromState(packWith(proQSlot(kA, {}, false)), bytesOf("FFB"), {}), std::nullopt);
}

TEST(PTXInsertSynth, ValuesOfTheStateRecord) {
    // The scale runs from -1073741824 for 0 to 1073741823 for 1.
    const auto u = [](double x) { return PTXInsertSynth::normalized(x); };
    // The values sit on edges: halves, both ends of a range, values beyond it, and NaN. The last
    // entry, (23, 11), is identifier 23 * 13 + 11 = 310, while 311 is field 12 of that band and
    // 312 would begin a band 24.
    const Bytes r = record({{{0, 0}, 2.5F}, {{0, 1}, -2.5F}, {{0, 2}, static_cast<float>(std::log2(20.0))}, {{0, 3}, 0.0F},
                            {{0, 4}, 30.0F}, {{0, 5}, 1e12F}, {{0, 6}, 0.25F}, {{0, 7}, 2.0F}, {{0, 8}, NAN},
                            {{1, 2}, static_cast<float>(std::log2(40000.0))}, {{1, 3}, -45.0F}, {{2, 2}, 2.0F},
                            {{23, 11}, 7.4F}});
    // Frequencies are placed logarithmically between 10 and 30000 Hz, and what lies outside takes
    // the nearer end. Fields 3 and 4 use (x + 30) / 60 with the same limit: -45 gives -0.25, which
    // counts as 0. The expected value for "2" goes through float first because the record stores a
    // float, and the lost digits would otherwise change the integer.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"0", 3},                                      // rounded half away from zero
        {"+1", -3},
        {"2", u(std::log(std::exp2(static_cast<double>(static_cast<float>(std::log2(20.0)))) / 10) / std::log(3000.0))},  // 20 Hz
        {"3", -1},                                     // (0 + 30) / 60 = 0.5, rounded away from zero
        {"4", 1073741823},
        {"5", 2147483647},                             // clamped to the 32-bit range
        {"6", u(0.25)},
        {"7", 1073741823},
        {"8", std::nullopt},                           // not a number
        {"15", 1073741823},                            // 40000 Hz
        {"16", -1073741824},
        {"28", -1073741824},                           // 4 Hz counts as 10
        {"310", 7},
        {"12", std::nullopt},
        {"311", std::nullopt},
        {"312", std::nullopt},
        {"400", std::nullopt},
        {"-1", std::nullopt},
        {"3x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(PTXInsertSynth::recordValue(id, r), expected) << id;
    // The middle of the scale falls on exactly -0.5, the one place where the two ways of rounding
    // part.
    EXPECT_EQ(u(0.5), -1);
    EXPECT_EQ(PTXInsertGeneric::normalizedValue(0.5), 0) << "the slot builder rounds to even; the synthesis away from zero";
    // Called directly, the scaling turns NaN into the lowest value; recordValue reports no value
    // for it instead, as case "8" shows.
    EXPECT_EQ(u(NAN), -1073741824);
}

// The default slot's record is replaced and every list rewritten: the result is
// the slot our builder makes for the new record with the values it holds.
TEST(PTXInsertSynth, ASlotFromTheDefaultSlot) {
    const auto donor = proQSlot(kA, {}, false);
    // Slot synthesis replaces the record at a fixed offset, so this must hold before the
    // comparisons below mean anything.
    ASSERT_EQ(std::search(donor.begin(), donor.end(), kA.begin(), kA.end()) - donor.begin(),
              static_cast<std::ptrdiff_t>(PTXInsertSynth::kStateOffset))
        << "the builder puts the state record where a saved default slot holds it";
    const auto pack = packWith(donor);

    // This donor already carries the values of kA, so rewriting its lists has to reproduce them.
    const auto same = PTXInsertSynth::slot(packWith(proQSlot(kA, {}, true)), kA, {});
    EXPECT_EQ(same, proQSlot(kA, {}, true)) << "lists that do not change leave the slot as it was";

    const auto fromB = PTXInsertSynth::slot(pack, kB, {});
    ASSERT_TRUE(fromB);
    EXPECT_EQ(*fromB, proQSlot(kB, {}, true));
    EXPECT_EQ(fromB->size(), donor.size()) << "one point where the donor has the default list of one point";
    EXPECT_NE(*fromB, donor);

    // The points are out of order on purpose and must come out sorted by position.
    const PTXInsertSynth::Automation automation = {
        {"3", {{.position = 48000, .value = 1}, {.position = 0, .value = 0}}},
        {"400", {{.position = 0, .value = 0.25}, {.position = 10, .value = 0}, {.position = -5, .value = 1}}},
        {"6", {{.position = 7, .value = 1}}}};  // one point is not automation: the record's value
    const auto automated = PTXInsertSynth::slot(pack, kB, automation);
    ASSERT_TRUE(automated);
    EXPECT_EQ(*automated, proQSlot(kB, automation, true));
    const auto records = PTXSlotRecords::records(*automated);
    // One more record than there are parameters, because another one precedes them in the list.
    // The assertion also guards the indexing below.
    ASSERT_EQ(records.size(), kIdentifiers.size() + 1);
    using Points = std::vector<std::pair<std::uint32_t, std::int32_t>>;
    EXPECT_EQ(records[7].identifier, "400");
    // Sorting uses the original positions and the limit to 0 comes after it: the point at -5 goes
    // first and is written at 0, ahead of the point that was at 0 already. Both stay, although
    // they now share a position.
    EXPECT_EQ(records[7].points, (Points{{0, 1073741823}, {0, PTXInsertSynth::normalized(0.25)}, {10, -1073741824}}));
    EXPECT_EQ(records[5].identifier, "12");
    EXPECT_EQ(records[5].points, (Points{{0, 0}})) << "field 12 holds no value: the default list";
}

// Lists that grow must enlarge the blocks around them and leave the others alone.
TEST(PTXInsertSynth, SizesFollowEachPatch) {
    const auto donor = proQSlot(kA, {}, true);
    const PTXInsertSynth::Automation automation = {{"2", {{.position = 0, .value = 0}, {.position = 1, .value = 1}}},
                                                   {"13", {{.position = 0, .value = 0}, {.position = 1, .value = 1}, {.position = 2, .value = 0}}}};
    const auto out = PTXInsertSynth::patchLanes(donor, automation, kA);
    // A point takes 8 bytes. "2" grows from one point to two and "13" from one to three, so three
    // points add 24 bytes.
    ASSERT_EQ(out.size(), donor.size() + 24);
    // Finds the nth block of a content type by trying each byte offset: 0x5A, a size at offset 3
    // counted from offset 7, then the type, low byte first. A size running past the end rules out
    // a chance 0x5A. The counter goes last in the condition so that it counts matching blocks
    // only; -1 means there are too few.
    const auto sizeOf = [](const Bytes& b, std::uint16_t type, std::size_t nth) {
        std::size_t seen = 0;
        for (std::size_t i = 0; i + 9 <= b.size(); ++i)
            if (b[i] == std::byte{0x5A} && PTXSlotRecords::u32(b, i + 3) + 7 <= b.size() - i &&
                std::to_integer<unsigned>(b[i + 7]) == (type & 0xFFu) && std::to_integer<unsigned>(b[i + 8]) == (type >> 8u) &&
                seen++ == nth)
                return static_cast<std::int64_t>(PTXSlotRecords::u32(b, i + 3));
        return std::int64_t{-1};
    };
    EXPECT_EQ(sizeOf(out, 0x2616, 0), sizeOf(donor, 0x2616, 0) + 24) << "the slot";
    EXPECT_EQ(sizeOf(out, 0x2614, 0), sizeOf(donor, 0x2614, 0) + 24) << "the parameter list";
    EXPECT_EQ(sizeOf(out, 0x2615, 0), sizeOf(donor, 0x2615, 0)) << "the slot head";
    EXPECT_EQ(sizeOf(out, 0x260F, 2), sizeOf(donor, 0x260F, 2) + 8) << "record \"2\": one point more";
    EXPECT_EQ(sizeOf(out, 0x260F, 6), sizeOf(donor, 0x260F, 6) + 16) << "record \"13\": two points more";
    EXPECT_EQ(sizeOf(out, 0x260F, 4), sizeOf(donor, 0x260F, 4)) << "record \"6\" between them";
    EXPECT_EQ(out, proQSlot(kA, automation, true));
    const Bytes noList(40, std::byte{1});
    EXPECT_EQ(PTXInsertSynth::patchLanes(noList, automation, kA), noList) << "no parameter list: unchanged";
}

TEST(PTXInsertSynth, NoSlotWithoutAUsableDefaultSlot) {
    auto donor = proQSlot(kA, {}, false);
    auto notFFBS = donor;
    notFFBS[PTXInsertSynth::kStateOffset] = std::byte{'X'};
    auto notOneBlock = donor;
    notOneBlock.push_back(std::byte{0});
    // The record ends at 113 + 1456 = 1569, so 1568 bytes cut off its last one.
    const Bytes shortDonor(donor.begin(), donor.begin() + 1568);
    const std::pair<const char*, TemplatePack> packs[] = {
        {"no default slot", TemplatePack{}},
        {"a default slot without its state record at byte 113", packWith(notFFBS)},
        {"a default slot that is not one block", packWith(notOneBlock)},
        {"a default slot shorter than 1569 bytes", packWith(shortDonor)},
    };
    for (const auto& [what, pack] : packs) EXPECT_EQ(PTXInsertSynth::slot(pack, kB, {}), std::nullopt) << what;
    const Bytes shortRecord(kB.begin(), kB.end() - 1);
    EXPECT_EQ(PTXInsertSynth::slot(packWith(donor), shortRecord, {}), std::nullopt) << "a record of 1455 bytes";
}

TEST(PTXInsertSynth, TheIdentifierOfAParameterRecord) {
    const auto slot = proQSlot(kA, {}, false);
    for (const auto& r : PTXSlotRecords::records(slot)) EXPECT_FALSE(r.identifier.empty());
    // name length, name, index, kind, identifier length, identifier
    Bytes tail = *PTXInsertGeneric::hexBytes("02000000 4142 05000000 0001010000000000 03000000 313233");
    EXPECT_EQ(PTXInsertSynth::parameterIdentifier(tail, 0, static_cast<std::int64_t>(tail.size())), "123");
    EXPECT_EQ(PTXInsertSynth::parameterIdentifier(tail, 0, static_cast<std::int64_t>(tail.size()) - 1), std::nullopt)
        << "the identifier must end within the bound";
    auto longName = tail;
    // The length bytes become 00 01 00 00, a name far longer than the 25 bytes there are.
    longName[0] = std::byte{0};
    longName[1] = std::byte{1};  // 256
    EXPECT_EQ(PTXInsertSynth::parameterIdentifier(longName, 0, static_cast<std::int64_t>(tail.size())), std::nullopt);
    auto notASCII = tail;
    notASCII.back() = std::byte{0xC3};
    EXPECT_EQ(PTXInsertSynth::parameterIdentifier(notASCII, 0, static_cast<std::int64_t>(tail.size())), std::nullopt);
}

}  // namespace
