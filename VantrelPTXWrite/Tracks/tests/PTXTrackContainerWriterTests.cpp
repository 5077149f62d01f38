/*
 * Checks how a track's lane container is adapted in place: its declared size brought to one of two
 * accepted spans, its name swapped, its stored offsets moved and its lane slots filled from a
 * layout plan. The fixtures build small containers from nested blocks, so the expected offsets
 * follow from 9-byte block headers whose size field sits at byte 3. The editing calls change the
 * byte buffer they are given, so each case compares the result with sizes or a copy taken
 * beforehand. Refusals are compared by exception text through one shared helper.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace C = PTXTrackContainerWriter;

// Reads a little-endian u32 by shifting in the highest byte first: 0A 01 00 00 gives 266. The
// offset is not checked, so four bytes must lie there.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Turns a refusal into its message so that it can be compared as a string. It catches every
// std::exception, so the tests here check the wording and not the exception type.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // An empty result means that nothing was thrown; the tests of accepted input rely on that.
    return "";
}

// A declared size must say the container's length when a trailer follows it and
// its length - 7 otherwise; the two shapes the templates use are brought there.
TEST(PTXTrackContainerWriter, DeclaredSpan) {
    // Both sizes, 93 and 100, are accepted with or without a trailer and end at the value the
    // trailer flag calls for. Anything else is refused, even when it is off by one, as 92 is.
    const struct {
        std::uint32_t declared;
        bool trailer;
        std::optional<std::uint32_t> result;  // nothing: refused
    } cases[] = {
        {93, false, 93}, {100, false, 93}, {100, true, 100}, {93, true, 100}, {92, true, std::nullopt}, {95, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.declared) + (c.trailer ? " with trailer" : ""));
        // A 9-byte header and 91 payload bytes make 100 bytes, hence 93 as the length less 7. The
        // trailer is only announced by the flag and is never part of the buffer.
        Bytes t = blockWithSize(1, c.declared, 0x261c, Bytes(91, std::byte{0}));
        const auto message = failure([&] { C::normalizeDeclaredSpan(t, "Gtr", c.trailer); });
        if (c.result) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(u32At(t, 3), *c.result);
        } else {
            // The message adds 7 to the declared size before comparing: 92 gives 99 against a
            // composed span of 107, and 95 gives 102 against 100.
            EXPECT_EQ(message, "Lane container of track 'Gtr' has an unexpected layout (declared span " +
                                   std::to_string(c.declared + 7) + " does not tile composed span " +
                                   std::to_string(100 + (c.trailer ? 7 : 0)) +
                                   ") \u2014 the embedded template changed without updating its plan metadata.");
        }
    }
    // Zero bytes hold no 0x5A block start, so the call must fail before it looks at any size.
    Bytes headless(20, std::byte{0});
    EXPECT_NE(failure([&] { C::normalizeDeclaredSpan(headless, "Gtr", false); }).find("container header is missing"),
              std::string::npos);
}

// The name replaced and every block that holds the name field resized by the growth.
TEST(PTXTrackContainerWriter, NameReplacement) {
    Bytes state;
    appendU32(state, 7);
    for (const char c : std::string("Audio 1")) state.push_back(static_cast<std::byte>(c));
    appendZeros(state, 20);
    // These 18 bytes put the inner block at 9 + 18 = 27 and its payload, which opens with the name
    // length, at 27 + 9 = 36.
    Bytes payload(18, std::byte{0});
    append(payload, block(9, 0x2619, state));
    auto t = block(1, 0x261c, payload);
    // The name field of an audio container starts at 36.
    ASSERT_EQ(u32At(t, 36), 7u);
    // Taken before the first edit, because both the outer and the inner size are later checked
    // relative to these values.
    const auto rowSize = u32At(t, 3), stateSize = u32At(t, 27 + 3);
    // The return value is the growth in bytes: 10 letters in place of 7 give 3.
    EXPECT_EQ(C::replaceName(t, "audio", "Lead Vocal", "Lead Vocal"), 3);
    EXPECT_EQ(u32At(t, 36), 10u);
    EXPECT_EQ(u32At(t, 3), rowSize + 3);
    EXPECT_EQ(u32At(t, 27 + 3), stateSize + 3);
    // The growth counts from the name now in the buffer, so removing "Lead Vocal" gives -10. The
    // last argument does not count towards the length.
    EXPECT_EQ(C::replaceName(t, "audio", "", "x"), -10);
    // The two edits add up: 3 - 10 = -7 from the starting size.
    EXPECT_EQ(u32At(t, 3), rowSize - 7);

    // A name length of zero is refused, so a field has to hold a name before it can be replaced.
    auto bad = t;
    bad[36] = std::byte{0};
    EXPECT_NE(failure([&] { C::replaceName(bad, "audio", "A", "A"); }).find("declared container-name field has invalid length"),
              std::string::npos);
}

TEST(PTXTrackContainerWriter, SitesMoveWithInsertionsAndTheName) {
    const std::vector<std::int64_t> sites{50, 300, 900};
    const std::vector<std::pair<std::int64_t, std::int64_t>> scaffold{{280, 70}, {600, 90}};
    // Each site moves by the name's growth plus every insertion before it: 50 - 4 = 46, 300 + 70 -
    // 4 = 366 and 900 + 70 + 90 - 4 = 1056.
    EXPECT_EQ(C::shiftedSites(sites, scaffold, -4), (std::vector<std::int64_t>{46, 366, 1056}));
    EXPECT_EQ(C::nameFieldOffset("folder"), 18);
    EXPECT_EQ(C::nameFieldOffset("MIDI"), 27);
    EXPECT_EQ(C::nameFieldOffset("master"), 36);
}

}  // namespace

namespace {

// Containers with a lane slot list: the documented MIDI one (after the identity
// group, u32 count 1), the documented Instrument one (before the view state,
// u16 count 3) and the one Pro Tools saved (u16 count 1, its place declared by
// the pack). Each ends in the terminator 01; the view state follows the
// Instrument lists, some bytes follow the MIDI one.
enum class SlotShape { midi, instrument, saved };

struct SlotContainer {
    Bytes bytes;
    std::int64_t count = 0;  // the count field's offset
};

// The default count and the terminator are parameters so that the refusal tests can build lists
// that break one rule at a time.
SlotContainer slotContainer(SlotShape shape, int defaultCount, std::uint8_t terminator = 1) {
    Bytes payload;
    const auto group = block(2, 0x102d, Bytes(20, std::byte{0x33}));
    payload.insert(payload.end(), group.begin(), group.end());
    // A filler value, as are the slots below, so a test can tell a bound field from one left
    // untouched.
    appendU32(payload, 0xEEEEEEEE);  // the lane container id
    // The 9 covers the header that is only added on return: 9 + 29 for the group + 4 for the id
    // puts the count at 42.
    const auto count = static_cast<std::int64_t>(9 + payload.size());
    if (shape == SlotShape::midi)
        appendU32(payload, static_cast<std::uint32_t>(defaultCount));
    else
        appendU16(payload, static_cast<std::uint16_t>(defaultCount));
    for (int k = 0; k < defaultCount; ++k) appendU32(payload, 0xDDDDDDDD);
    payload.push_back(std::byte{terminator});
    // Both forms end in the same twelve 0x44 bytes, which lets one check on the tail serve every
    // shape.
    const auto view = shape == SlotShape::midi ? Bytes(12, std::byte{0x44}) : block(3, 0x2010, Bytes(12, std::byte{0x44}));
    payload.insert(payload.end(), view.begin(), view.end());
    return {block(7, shape == SlotShape::midi ? 0x2620 : 0x2621, payload), count};
}

PTXLayoutPlan lanePlan(const char* kind, std::optional<std::int64_t> ordinal, std::optional<std::vector<std::int64_t>> lanes) {
    PTXLayoutPlan plan;
    PTXLayoutPlan::TrackRow row;
    row.name = "Keys";
    row.kind = kind;
    row.midiLaneOrdinal = ordinal;
    plan.trackRows.push_back(row);
    // Without lanes the track gets no map entry at all, which is refused, whereas an empty list is
    // a valid binding to zero slots.
    if (lanes) plan.laneOrdinalsByTrack[0] = *lanes;
    return plan;
}

// The list takes the track's lanes in place of the template's default slots, the
// count and the lane container id, and the container's size follows the change.
TEST(PTXTrackContainerWriter, LaneSlotsTakeTheTracksLanes) {
    const struct {
        const char* name;
        SlotShape shape;
        int defaultCount;
        std::vector<std::int64_t> lanes;
    } cases[] = {
        {"MIDI, three lanes", SlotShape::midi, 1, {5, 6, 7}},
        {"Instrument, one lane", SlotShape::instrument, 3, {4}},
        {"Instrument, no lane", SlotShape::instrument, 3, {}},
        {"saved Instrument, two lanes", SlotShape::saved, 1, {1, 3}},
        {"saved Instrument, one lane", SlotShape::saved, 1, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kind = c.shape == SlotShape::midi ? "MIDI" : "Instrument";
        auto [t, count] = slotContainer(c.shape, c.defaultCount);
        const auto before = t;
        // Only the saved shape passes the count's offset. The other two leave it out, so the list
        // has to be found from the blocks around it.
        const auto declared = c.shape == SlotShape::saved ? std::optional(count) : std::nullopt;
        C::bindLaneSlots(t, 0, kind, lanePlan(kind, 9, c.lanes), declared);
        const auto lanes = static_cast<std::int64_t>(c.lanes.size());
        // Each slot is 4 bytes: three lanes over one default slot add 8, and no lanes over three
        // take away 12.
        const auto growth = 4 * (lanes - c.defaultCount);
        // This stops the test on a wrong length, since the reads below use offsets derived from
        // the lane count.
        ASSERT_EQ(static_cast<std::int64_t>(t.size()), static_cast<std::int64_t>(before.size()) + growth);
        EXPECT_EQ(static_cast<std::int64_t>(u32At(t, 3)), static_cast<std::int64_t>(u32At(before, 3)) + growth);
        EXPECT_EQ(u32At(t, static_cast<std::size_t>(count - 4)), 9u) << "lane container id";
        const bool wide = c.shape == SlotShape::midi;
        // The narrow count is read as four bytes and masked, because the upper two already belong
        // to what follows it.
        const auto n = wide ? u32At(t, static_cast<std::size_t>(count)) : (u32At(t, static_cast<std::size_t>(count)) & 0xFFFF);
        EXPECT_EQ(n, static_cast<std::uint32_t>(lanes));
        const auto first = count + (wide ? 4 : 2);
        for (std::int64_t k = 0; k < lanes; ++k)
            EXPECT_EQ(u32At(t, static_cast<std::size_t>(first + 4 * k)), static_cast<std::uint32_t>(c.lanes[static_cast<std::size_t>(k)]));
        EXPECT_EQ(std::to_integer<int>(t[static_cast<std::size_t>(first + 4 * lanes)]), 1) << "terminator";
        // What follows the list is unchanged.
        EXPECT_TRUE(std::equal(t.end() - 12, t.end(), before.end() - 12));
    }
}

TEST(PTXTrackContainerWriter, LaneSlotsRefuseWhatTheyCannotBind) {
    const auto layout = [](const std::string& reason) {
        return "Lane container of track 'Keys' has an unexpected layout (" + reason +
               ") \u2014 the embedded template changed without updating its plan metadata.";
    };
    // Each case departs from a bindable setup in one respect, so the expected message shows which
    // check refused it. A one-slot Instrument list fails here only because its place is not
    // declared.
    const struct {
        const char* name;
        const char* kind;
        SlotContainer container;
        PTXLayoutPlan plan;
        bool declared;
        std::string message;
    } cases[] = {
        {"no lane list in the plan", "MIDI", slotContainer(SlotShape::midi, 1), lanePlan("MIDI", 0, std::nullopt), false,
         "Layout plan has no row for track index 0."},
        {"no lane container", "MIDI", slotContainer(SlotShape::midi, 1), lanePlan("MIDI", std::nullopt, std::vector<std::int64_t>{0}),
         false,
         "Track 'Keys' carries MIDI lanes but its type 'MIDI' has no lane container \u2014 Pro Tools cannot bind those "
         "playlists to any track."},
        {"MIDI default of two slots", "MIDI", slotContainer(SlotShape::midi, 2), lanePlan("MIDI", 0, std::vector<std::int64_t>{0}),
         false, layout("slot list is not the template's 1-slot default")},
        {"Instrument default of one slot", "Instrument", slotContainer(SlotShape::instrument, 1),
         lanePlan("Instrument", 0, std::vector<std::int64_t>{0}), false, layout("slot list is not the template's 3-slot default")},
        {"no terminator", "MIDI", slotContainer(SlotShape::midi, 1, 0), lanePlan("MIDI", 0, std::vector<std::int64_t>{0}), false,
         layout("slot-list terminator missing")},
        {"saved list without terminator", "Instrument", slotContainer(SlotShape::saved, 1, 7),
         lanePlan("Instrument", 0, std::vector<std::int64_t>{0}), true, layout("slot-list terminator missing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = c.container.bytes;
        const auto declared = c.declared ? std::optional(c.container.count) : std::nullopt;
        EXPECT_EQ(failure([&] { C::bindLaneSlots(t, 0, c.kind, c.plan, declared); }), c.message);
    }
    // The plan holds a row for index 0 only, so index 3 is refused with the index named in the
    // message.
    auto t = slotContainer(SlotShape::midi, 1).bytes;
    EXPECT_EQ(failure([&] { C::bindLaneSlots(t, 3, "MIDI", lanePlan("MIDI", 0, std::vector<std::int64_t>{0})); }),
              "Layout plan has no row for track index 3.");
    // A payload of zeros contains no nested block. The MIDI search then misses the identity group,
    // while the Instrument search below misses the view state.
    Bytes stub = block(7, 0x2620, Bytes(20, std::byte{0}));
    EXPECT_EQ(failure([&] { C::bindLaneSlots(stub, 0, "MIDI", lanePlan("MIDI", 0, std::vector<std::int64_t>{0})); }),
              layout("identity group missing"));
    stub = block(7, 0x2621, Bytes(20, std::byte{0}));
    EXPECT_EQ(failure([&] { C::bindLaneSlots(stub, 0, "Instrument", lanePlan("Instrument", 0, std::vector<std::int64_t>{0})); }),
              layout("view-state child missing"));
}

}  // namespace
