/*
 * Drives the writer that places plug-in bodies in the insert slots of a track row, using rows
 * built in memory from nested blocks. The same builder also makes the row expected after a write,
 * so results are compared byte for byte, sizes included. Placing, refusing and emptying are tested
 * on their own, then the per-track call that empties a row before it places bodies. A refused
 * write has to leave the row exactly as it was.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertSlotWriter.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Bytes = std::vector<std::byte>;
using PTXInsertGeneric::block;

// Joins payloads so that nested blocks can be written as sums. Both operands are std types, so the
// operator is found only by code inside this namespace.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Little-endian read that starts from the highest byte: CA 00 00 00 gives 202. There is no bounds
// check, so at + 4 must not pass the end of b.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(k)]);
    return v;
}

// The empty slot every template holds: 5A 01 00 0B 00 00 00 25 26 5A 01 00 02 00 00 00 26 26.
Bytes emptySlot() { return block(1, 0x2625, block(1, 0x2626, {})); }

// A slot body of the given total length (at least 9), marked by its fill byte.
Bytes body(std::size_t length, std::uint8_t mark) { return block(2, 0x2616, Bytes(length - 9, std::byte{mark})); }

// A track row shaped like a template's: a name block, the mixer owner with an
// identity block and the insert area of eleven slots, and a trailing block.
struct Container {
    Bytes bytes;
    // Offset of the mixer owner's marker byte, set only for Holder::mixer. Otherwise it stays 0,
    // which is the offset of the row itself.
    std::size_t mixer = 0;
    // Offset of the insert area's marker byte. It stays 0 for emptyMixer too, although that row
    // has an area beside the owner.
    std::size_t area = 0;
};

// Where the template keeps its insert area: in the mixer owner (audio, aux),
// directly under the row (Instrument), or nowhere.
enum class Holder { mixer, row, none, emptyMixer };

Container container(const std::vector<Bytes>& slots, Holder holder = Holder::mixer) {
    // The leading count says 11 whatever the number of slots passed, so an area built with three
    // slots still claims eleven. The writer has to go by the slot blocks that are there.
    Bytes areaPayload{std::byte{11}, std::byte{0}};
    for (const auto& s : slots) areaPayload = areaPayload + s;
    const auto name = block(1, 0x2610, Bytes(6, std::byte{'a'}));
    const auto identity = block(1, 0x2612, Bytes(5, std::byte{0x5A}));  // stray 5A bytes inside a block are never entered
    const auto area = block(1, 0x2627, areaPayload);
    const auto tail = block(1, 0x2015, Bytes(4, std::byte{1}));
    Container c;
    switch (holder) {
        case Holder::mixer:
            c.bytes = block(3, 0x261C, name + block(2, 0x261B, identity + area) + tail);
            // A block is a 9-byte header and its payload. The name block takes 15 bytes, so the
            // owner starts at 9 + 15 = 24 and, past its header and the 14-byte identity block, the
            // area at 24 + 9 + 14 = 47.
            c.mixer = 9 + name.size();
            c.area = c.mixer + 9 + identity.size();
            break;
        case Holder::emptyMixer:
            c.bytes = block(3, 0x261C, name + block(2, 0x261B, identity) + area + tail);  // an area outside the owner is not its
            break;
        case Holder::row:
            c.bytes = block(3, 0x2621, identity + area + tail);
            c.area = 9 + identity.size();
            break;
        case Holder::none:
            c.bytes = block(3, 0x2620, name + tail);
            break;
    }
    return c;
}

std::vector<Bytes> elevenEmpty() { return std::vector<Bytes>(11, emptySlot()); }

// The kind stays "audio" even when the row is shaped like an Instrument row, so the insert area
// must be found from the bytes. The name is the one the refusal messages quote.
PTXLayoutPlan::TrackRow row(std::vector<std::pair<std::int64_t, Bytes>> bodies) {
    PTXLayoutPlan::TrackRow r;
    r.name = "Lead Vox";
    r.kind = "audio";
    r.insertPayloads = std::move(bodies);
    return r;
}

// Each case: the template's slots, the bodies given, the slots expected after.
struct Placement {
    const char* what;
    std::vector<Bytes> slots;
    // Slot numbers count from 0, and the pairs may come in any order.
    std::vector<std::pair<std::int64_t, Bytes>> bodies;
    std::vector<Bytes> expected;
    Holder holder = Holder::mixer;
};

TEST(PTXInsertSlotWriter, BodiesTakeTheirSlotsAndTheEnclosingSizesFollow) {
    auto withEnds = elevenEmpty();
    withEnds[0] = body(40, 1);
    withEnds[10] = body(30, 2);
    auto outOfOrder = elevenEmpty();
    outOfOrder[1] = body(20, 3);
    outOfOrder[4] = body(50, 4);
    outOfOrder[7] = body(25, 5);
    auto same = elevenEmpty();
    same[2] = body(18, 6);
    auto cancel = elevenEmpty();
    // Against the 18 bytes of an empty slot, 23 is five more and 13 five less. The enclosing sizes
    // stay the same, yet slot 4 between them moves by five bytes.
    cancel[3] = body(23, 7);
    cancel[5] = body(13, 8);
    auto filledTemplate = elevenEmpty();
    filledTemplate[0] = body(33, 9);
    // With 33 bytes in slot 0, slot 1 starts 15 bytes later than in an empty area. Slots must be
    // found by walking block sizes, not by multiplying by 18.
    auto afterFilled = filledTemplate;
    afterFilled[1] = body(21, 10);
    auto replacedFilled = elevenEmpty();
    // The only case that shrinks the row: 33 bytes become 12.
    replacedFilled[0] = body(12, 11);
    const Placement cases[] = {
        {"the first and the last slot", elevenEmpty(), {{0, body(40, 1)}, {10, body(30, 2)}}, withEnds},
        {"bodies out of slot order", elevenEmpty(), {{7, body(25, 5)}, {1, body(20, 3)}, {4, body(50, 4)}}, outOfOrder},
        {"a body as long as the empty slot", elevenEmpty(), {{2, body(18, 6)}}, same},
        {"two bodies whose growth cancels", elevenEmpty(), {{5, body(13, 8)}, {3, body(23, 7)}}, cancel},
        {"a slot after one the template already fills", filledTemplate, {{1, body(21, 10)}}, afterFilled},
        {"a filled slot of the template replaced", filledTemplate, {{0, body(12, 11)}}, replacedFilled},
        {"an Instrument row's own area", elevenEmpty(), {{0, body(40, 1)}, {10, body(30, 2)}}, withEnds, Holder::row},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto built = container(c.slots, c.holder);
        const auto before = built.bytes;
        PTXInsertSlotWriter::writeInsertSlots(built.bytes, row(c.bodies));
        const auto want = container(c.expected, c.holder);
        EXPECT_EQ(built.bytes, want.bytes);
        // Signed, because growth can be negative: 12 - 33 is -21. In the first case it is (40 -
        // 18) + (30 - 18) = 34, and each enclosing size must rise by that amount.
        const auto growth = static_cast<std::int64_t>(want.bytes.size()) - static_cast<std::int64_t>(before.size());
        EXPECT_EQ(std::int64_t{u32At(built.bytes, 3)}, std::int64_t{u32At(before, 3)} + growth) << "track row";
        // In an Instrument row mixer is 0, so this check would only read the row's own size again.
        if (c.holder == Holder::mixer) {
            EXPECT_EQ(std::int64_t{u32At(built.bytes, built.mixer + 3)}, std::int64_t{u32At(before, built.mixer + 3)} + growth)
                << "mixer owner";
        }
        EXPECT_EQ(std::int64_t{u32At(built.bytes, built.area + 3)}, std::int64_t{u32At(before, built.area + 3)} + growth)
            << "insert area";
    }
    // The documented empty area: 209 bytes, size 202.
    const auto empty = container(elevenEmpty());
    // Eleven slots of 18 bytes are 198, the count adds 2 and the content type 2, which gives 202.
    // The marker, kind and size field in front bring the whole area to 209.
    EXPECT_EQ(u32At(empty.bytes, empty.area + 3), 202U);
    EXPECT_EQ(emptySlot(), (Bytes{std::byte{0x5A}, std::byte{1}, std::byte{0}, std::byte{0x0B}, std::byte{0}, std::byte{0},
                                  std::byte{0}, std::byte{0x25}, std::byte{0x26}, std::byte{0x5A}, std::byte{1}, std::byte{0},
                                  std::byte{2}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0x26}, std::byte{0x26}}));
}

TEST(PTXInsertSlotWriter, ATrackWithoutBodiesIsNotSearched) {
    // Two of these rows have no usable area and would be refused if a body were given.
    for (const auto& c : {container(elevenEmpty()), container(elevenEmpty(), Holder::none), container({}, Holder::emptyMixer)}) {
        auto bytes = c.bytes;
        PTXInsertSlotWriter::writeInsertSlots(bytes, row({}));
        EXPECT_EQ(bytes, c.bytes);
    }
    // Three bytes cannot hold even a block header, so this passes only if the writer returns
    // before it reads the container.
    Bytes notABlock(3, std::byte{0});
    EXPECT_NO_THROW(PTXInsertSlotWriter::writeInsertSlots(notABlock, row({})));
}

// Each refusal leaves every byte of the container as it was.
struct Refusal {
    const char* what;
    Container container;
    std::vector<std::pair<std::int64_t, Bytes>> bodies;
    // Compared with the whole text of the exception, so a change of wording in the writer shows up
    // here.
    std::string message;
    BuildFailure::Kind kind = BuildFailure::Kind::templateNotFound;
};

TEST(PTXInsertSlotWriter, RefusalsNameTheTrackAndChangeNothing) {
    const Bytes whole = body(20, 2);
    // The size field still describes 20 bytes while only 18 are present.
    const Bytes cutShort(whole.begin(), whole.end() - 2);
    Bytes unmarked = whole;
    unmarked[0] = std::byte{0};
    // Several rows pair a good body with a bad one, so the checks must be finished before the
    // first byte changes. With slots 12 and -1 both wrong, -1 is reported although it was given
    // second: slots are judged in slot order, not in the order given.
    const Refusal cases[] = {
        {"a row with neither a mixer owner nor an area (a MIDI row)", container(elevenEmpty(), Holder::none),
         {{0, body(20, 1)}}, "Template not found: insert area for Lead Vox"},
        {"a mixer owner without an area, an area beside it", container(elevenEmpty(), Holder::emptyMixer), {{0, body(20, 1)}},
         "Template not found: insert area for Lead Vox"},
        {"slot 11 of eleven", container(elevenEmpty()), {{0, body(20, 1)}, {11, body(20, 2)}},
         "Template not found: insert slot 11 for Lead Vox"},
        {"a negative slot, reported before a later one", container(elevenEmpty()), {{12, body(20, 1)}, {-1, body(20, 2)}},
         "Template not found: insert slot -1 for Lead Vox"},
        {"slot 3 of an area holding three", container(std::vector<Bytes>(3, emptySlot())), {{3, body(20, 1)}},
         "Template not found: insert slot 3 for Lead Vox"},
        {"one slot given twice", container(elevenEmpty()), {{4, body(20, 1)}, {2, body(20, 2)}, {4, body(30, 3)}},
         "Insert slot 4 of track 'Lead Vox' is given more than one body.", BuildFailure::Kind::message},
        {"a body that is not one block", container(elevenEmpty()), {{1, body(20, 1)}, {6, body(20, 2) + Bytes(2)}},
         "The body for insert slot 6 of track 'Lead Vox' is not one whole block.", BuildFailure::Kind::message},
        {"an empty body", container(elevenEmpty()), {{6, Bytes{}}},
         "The body for insert slot 6 of track 'Lead Vox' is not one whole block.", BuildFailure::Kind::message},
        {"a body cut short of its size", container(elevenEmpty()), {{6, cutShort}},
         "The body for insert slot 6 of track 'Lead Vox' is not one whole block.", BuildFailure::Kind::message},
        {"a body without the block marker", container(elevenEmpty()), {{6, unmarked}},
         "The body for insert slot 6 of track 'Lead Vox' is not one whole block.", BuildFailure::Kind::message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = c.container.bytes;
        try {
            PTXInsertSlotWriter::writeInsertSlots(bytes, row(c.bodies));
            // This records a failure without throwing, so the byte comparison below still runs.
            ADD_FAILURE() << "not refused";
        } catch (const BuildFailure& e) {
            // A failure with another code is passed on, and the test then fails on the exception
            // itself.
            if (e.code != BuildFailure::Code::build) throw;
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.kind, c.kind);
        }
        EXPECT_EQ(bytes, c.container.bytes);
    }
}

// A saved track's container becomes a template only with its slots emptied.
TEST(PTXInsertSlotWriter, ATemplateTakenFromASavedTrackLosesItsPlugins) {
    auto filled = elevenEmpty();
    filled[0] = body(40, 1);
    filled[5] = body(12, 2);
    // This slot has a different content type and a stray byte behind its inner block. Emptying
    // must replace the slot as a whole, whatever it holds.
    filled[10] = block(1, 0x2617, body(30, 3) + Bytes{std::byte{2}});
    EXPECT_EQ(PTXInsertSlotWriter::withEmptySlots(container(filled).bytes), container(elevenEmpty()).bytes);
    EXPECT_EQ(PTXInsertSlotWriter::withEmptySlots(container(filled, Holder::row).bytes),
              container(elevenEmpty(), Holder::row).bytes);
    // A missing area is no error when emptying, unlike when placing a body. An area outside the
    // mixer owner keeps its plug-ins.
    for (const auto& c : {container(elevenEmpty()), container(elevenEmpty(), Holder::none), container(filled, Holder::emptyMixer)})
        EXPECT_EQ(PTXInsertSlotWriter::withEmptySlots(c.bytes), c.bytes);
    // Ties the writer's own empty slot to the one these tests build.
    EXPECT_EQ(PTXInsertSlotWriter::emptySlot(), emptySlot());

    // The track writer's per-container writer never keeps a template's plug-in,
    // with or without bodies of the track's own.
    auto bytes = container(filled).bytes;
    // A row without bodies still has to be emptied here, whereas writeInsertSlots alone would
    // return at once and leave the template's plug-ins in place.
    PTXInsertSlotWriter::perTrack(bytes, row({}), PTXLayoutPlan{});
    EXPECT_EQ(bytes, container(elevenEmpty()).bytes);
    bytes = container(filled).bytes;
    // Slots 0 and 10 must come out empty although only slot 5 is given a body. writeInsertSlots by
    // itself keeps filled slots it has no body for, so the emptying has to come first.
    PTXInsertSlotWriter::perTrack(bytes, row({{5, body(20, 7)}}), PTXLayoutPlan{});
    auto expected = elevenEmpty();
    expected[5] = body(20, 7);
    EXPECT_EQ(bytes, container(expected).bytes);
}

TEST(PTXInsertSlotWriter, TheKindsThatHoldAnInsertArea) {
    const std::pair<const char*, bool> kinds[] = {{"audio", true},   {"aux", true},    {"Instrument", true}, {"MIDI", false},
                                                  {"folder", false}, {"video", false}, {"master", false},     {"", false}};
    // Kinds without an area, the empty string included, are answered with false and not refused.
    for (const auto& [kind, carried] : kinds) EXPECT_EQ(PTXInsertSlotWriter::carries(kind), carried) << kind;
}

}  // namespace
