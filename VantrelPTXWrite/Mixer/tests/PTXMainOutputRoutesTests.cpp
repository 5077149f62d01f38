/*
 * Checks how main output routes are written over the placeholder routes a template carries, on a
 * container small enough to lay out by hand. container() builds the bytes together with the route
 * positions the writer needs, the writer edits the bytes, and routesOf() walks them again from the
 * count and the block headers alone. The positions describe the bytes before the edit, so each
 * case starts from a fresh container. Two further tests pin the length and field places of a
 * single route, and the refusal of an owner too small for its routes.
 */
#include "VantrelPTXWrite/Mixer/PTXMainOutputRoutes.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using Entry = PTXStructureIndex::Entry;

// A placeholder route of the template, padded to 90 bytes of payload.
Bytes placeholder() {
    // The size counts from byte 7 of the block and takes in the two-byte content type, so 92 means
    // 90 bytes of payload and 7 + 92 = 99 bytes in total. Bus 99 is none of the buses the tests
    // plan, so a placeholder left in place shows up in a comparison.
    return PTXRoutingWriter::makeRouteField({.busNumber = 99, .formatCode = 1, .busName = "Donor Bus", .minimumSize = 92,
                                             .identity = Bytes(8, std::byte{0xDD})});
}

struct Container {
    Bytes bytes;
    // The entries hold offsets into bytes, so they go stale once a write changes its length.
    PTXTrackMixerLayout::MainRoutes routes;
};

// A root block holding a mixer owner: u16 route count 2, then two placeholder routes.
Container container() {
    Bytes owner;
    appendU16(owner, 2);
    append(owner, placeholder());
    append(owner, placeholder());
    Container c{.bytes = block(3, 0x2621, block(2, 0x261B, owner))};
    // Each block header takes 9 bytes: the mixer owner starts at 9, its count at 18, and the first
    // route behind the two count bytes at 20. The second route starts where the first ends, at 20
    // + 99 = 119.
    const auto root = *Entry::read(c.bytes, 0);
    const auto mixer = *Entry::read(c.bytes, 9);
    const auto first = *Entry::read(c.bytes, 20);
    const auto second = *Entry::read(c.bytes, first.end);
    // Each route is listed with the blocks around it, outermost first, because their sizes have to
    // change along with the routes.
    c.routes = {.routes = {{first, {root, mixer}}, {second, {root, mixer}}}, .countOffset = 18};
    return c;
}

struct RouteSeen {
    int busNumber = 0;
    std::string name;
    friend bool operator==(const RouteSeen&, const RouteSeen&) = default;
};

// The routes behind the count, checking that every size still encloses them.
std::vector<RouteSeen> routesOf(const Bytes& c) {
    const auto root = Entry::read(c, 0);
    EXPECT_TRUE(root && root->end == static_cast<std::int64_t>(c.size()));
    const auto mixer = Entry::read(c, 9);
    EXPECT_TRUE(mixer && mixer->end == root->end);
    const int count = std::to_integer<int>(c[18]) | (std::to_integer<int>(c[19]) << 8);
    std::vector<RouteSeen> out;
    std::int64_t at = 20;
    for (int i = 0; i < count; ++i) {
        const auto r = Entry::read(c, at);
        if (!r || r->contentType != 0x260E) {
            ADD_FAILURE() << "route " << i << " missing";
            break;
        }
        // In a route's payload the bus number is at 0, the name length at 36 and the name at 40.
        // One byte of the number and of the length is read, which is enough up to 255.
        const auto p = static_cast<std::size_t>(r->payloadStart);
        const auto n = std::to_integer<std::size_t>(c[p + 36]);
        out.push_back({std::to_integer<int>(c[p]), std::string(reinterpret_cast<const char*>(c.data()) + p + 40, n)});
        at = r->end;
    }
    EXPECT_EQ(at, mixer->end) << "nothing left behind the routes";
    return out;
}

PTXLayoutPlan planWith(std::vector<std::pair<std::string, std::uint16_t>> buses) {
    PTXLayoutPlan plan;
    for (const auto& [name, number] : buses)
        plan.routingCatalog[name] = {.name = name, .busOrdinal = number, .rowKind = 1, .identity = Bytes(8, std::byte{0x11})};
    return plan;
}

TEST(PTXMainOutputRoutes, RoutesFollowTheBusTheTrackFeeds) {
    const auto plan = planWith({{"Mix Bus", 4}, {"Cue", 7}});
    struct Case {
        const char* name;
        PTXLayoutPlan::TrackRow row;
        std::vector<RouteSeen> want;
        bool noted;
    };
    // Each of the two placeholders is replaced by the track's whole set of outputs, so one output
    // gives two routes and one extra output gives 4, 7, 4, 7.
    const Case cases[] = {
        {"a bus of the catalogue", {.name = "Gtr", .kind = "audio", .output = "Mix Bus"}, {{4, "Mix Bus"}, {4, "Mix Bus"}}, false},
        {"with an extra output",
         {.name = "Gtr", .kind = "audio", .output = "Mix Bus", .additionalOutputs = {"Cue"}},
         {{4, "Mix Bus"}, {7, "Cue"}, {4, "Mix Bus"}, {7, "Cue"}},
         false},
        {"an extra output outside the catalogue",
         {.name = "Gtr", .kind = "audio", .output = "Mix Bus", .additionalOutputs = {"Gone"}},
         {{4, "Mix Bus"}, {4, "Mix Bus"}},
         false},
        // The placeholder once stayed, so the track fed the donor session's bus.
        {"a bus outside the catalogue", {.name = "Gtr", .kind = "audio", .output = "Gone"}, {}, true},
        {"no output", {.name = "Gtr", .kind = "aux"}, {}, false},
        {"no output on a MIDI track", {.name = "Keys", .kind = "MIDI"}, {{99, "Donor Bus"}, {99, "Donor Bus"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = container();
        const auto note = PTXRoutingWriter::writeMainOutputRoutes(t.bytes, t.routes, c.row, plan);
        EXPECT_EQ(routesOf(t.bytes), c.want);
        // A missing main output leaves a note, while a missing extra output is dropped without
        // one.
        EXPECT_EQ(note.has_value(), c.noted);
        if (note) {
            EXPECT_EQ(*note, "Track 'Gtr' feeds 'Gone', which the session's bus catalogue does not hold; its main output is "
                             "left unassigned.");
        }
    }
}

TEST(PTXMainOutputRoutes, ARouteKeepsTheSizeOfTheOneItReplaces) {
    // The fields beside the name take 61 bytes of the size. With 60 characters that makes 121,
    // above the minimum of 92, so the block has 7 + 121 = 128 bytes. One character needs 62, which
    // is padded to 92 and gives 99.
    const auto longName = PTXRoutingWriter::makeRouteField({.busNumber = 1, .busName = std::string(60, 'x'), .minimumSize = 92});
    EXPECT_EQ(longName.size(), 7u + 61 + 60) << "a longer name outgrows the minimum";
    const auto shortName = PTXRoutingWriter::makeRouteField({.busNumber = 1, .busName = "A", .minimumSize = 92});
    EXPECT_EQ(shortName.size(), 99u);
    // The 9 in the indexes below skips the block header. Payload byte 24 is 0x2A when a
    // sub-identity follows at 28, and its eight bytes end just before the name length at 36.
    const auto withSub = PTXRoutingWriter::makeRouteField(
        {.busNumber = 1, .busName = "A", .identity = Bytes(8, std::byte{1}), .subIdentity = Bytes(8, std::byte{2})});
    EXPECT_EQ(std::to_integer<int>(withSub[9 + 24]), 0x2A);
    EXPECT_EQ(std::to_integer<int>(withSub[9 + 28]), 2);
    const auto badSub = PTXRoutingWriter::makeRouteField(
        {.busNumber = 1, .busName = "A", .identity = Bytes(8, std::byte{1}), .subIdentity = Bytes(4, std::byte{2})});
    EXPECT_EQ(std::to_integer<int>(badSub[9 + 24]), 0) << "a sub-identity of another length is left out";
}

TEST(PTXMainOutputRoutes, AnOwnerSmallerThanItsRouteIsRefused) {
    auto t = container();
    // The owner's real size is 2 + 2 + 2 * 99 = 202, so these two bytes bring it down to 10, while
    // taking out one route needs 99.
    t.bytes[9 + 3] = std::byte{10};  // the mixer owner's size below a route's length
    t.bytes[9 + 4] = std::byte{0};
    try {
        PTXRoutingWriter::clearMainOutputRoutes(t.bytes, t.routes, {.name = "Gtr", .kind = "audio"});
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& e) {
        // A failure with another code is thrown on, so that it is reported as itself and not as a
        // wrong message.
        if (e.code != BuildFailure::Code::layout) throw;
        EXPECT_STREQ(e.what(), "Lane container of track 'Gtr' has an unexpected layout (main output owner size is invalid) "
                               "\u2014 the embedded template changed without updating its plan metadata.");
    }
}

}  // namespace
