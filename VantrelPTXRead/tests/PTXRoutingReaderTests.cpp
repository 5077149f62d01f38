/*
 * Builds small synthetic sessions in memory and checks what PTXRoutingReader and PTXInsertReader
 * get out of them: routes, sends, panners, folder nesting, hardware paths, track states, colours
 * and plug-in inserts. A typical test describes tracks as TrackSpec values, turns them into bytes
 * with mixerSession, loads the bytes into a PTXReader and derives a routing context from it. The
 * read under test then gets the reader, that context and, where needed, a track table or bus
 * catalogue made by hand. Messages about malformed input collect on the PTXReader, so they are
 * examined after the read that may add them.
 */
#include "VantrelPTXRead/PTXRoutingReader.h"

#include "VantrelPTXRead/PTXInsertReader.h"
#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXMixerTestSessions;
using PTXTestSessions::append;
using PTXTestSessions::appendU16;
using PTXTestSessions::appendU32;
using PTXTestSessions::appendZeros;
using PTXTestSessions::block;
using PTXTestSessions::bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Gives each caller a reader of its own, so diagnostics recorded for one test case cannot show up
// in the next.
PTXReader loaded(const Bytes& data) {
    PTXReader reader("synthetic.ptx");
    reader.loadBytes(data);
    return reader;
}

// Returns the messages of one family in the order they were recorded, which lets a test ignore
// what other families reported. Reads add diagnostics even to a const reader, so call this after
// the read being checked; calling it earlier misses them.
std::vector<std::string> diagnosticsOf(const PTXReader& reader, const std::string& family) {
    std::vector<std::string> found;
    for (const auto& d : reader.diagnostics())
        if (d.family == family) found.push_back(d.message);
    return found;
}

// The number fixes both the name and the identity, so track(3, ...) is "Track 3" with identity(3);
// the expectations rely on that pairing. The first entry of routes is the main output and later
// ones are additional outputs. Only the first of the three lanes is filled, and tests that need
// more set the lanes afterwards.
TrackSpec track(int number, std::vector<Bytes> routes, std::uint16_t rowType = 0x261C) {
    return {.name = "Track " + std::to_string(number),
            .id = identity(number),
            .rowType = rowType,
            .state = {.routeFields = std::move(routes), .lanes = {lane({{0, 0}}, 0), std::nullopt, std::nullopt}}};
}

// Makes the name-keyed table that the reads take beside the session. Formats are matched to specs
// by position, and a shorter list leaves the remaining tracks with the default format. Every row
// type except 0x2621 becomes "Audio", so tests that need a Folder or Aux track change the kind
// themselves. Two specs with one name would leave only the later entry.
PTXMixerReader::TrackTable tableOf(const std::vector<TrackSpec>& specs, const std::vector<std::string>& formats = {}) {
    PTXMixerReader::TrackTable tracks;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        PTXTrack t{.name = specs[i].name, .kind = specs[i].rowType == 0x2621 ? "Instrument" : "Audio"};
        if (i < formats.size()) t.format = formats[i];
        tracks[specs[i].name] = t;
    }
    return tracks;
}

// The result of buildRoutingContexts is dereferenced unchecked, so the session must contain the
// registries a context is built from. This picks the variant that covers Instrument rows; tests of
// track states and colours use the plain variant instead.
PTXMixerReader::RoutingContext contextOf(const PTXReader& reader) {
    return PTXRoutingReader::buildRoutingContexts(reader)->withInstruments;
}

// Covers how a route's bus index is chosen and which malformed routes drop out without costing the
// other tracks their routes.
TEST(PTXRoutingReader, OutputRoutes) {
    // An additional route must start where the previous route field ends.
    const std::vector<TrackSpec> specs = {
        track(1, {routeField(4, "Main"), routeField(9, "Cue 1-2")}),
        track(2, {routeField(0, "Main"), routeField(9, "Cue 1-2")}),  // code 0: no routes at all
        track(3, {routeField(6, ""), routeField(9, "Cue 1-2")}),      // no main name: additional still read
        track(4, {routeField(12, "Nowhere"), routeField(13, "Elsewhere")}),
        track(5, {routeField(4, std::string(500, 'x'))}),             // a name of 500 bytes is a fault
        track(6, {routeField(4, std::string(499, 'y'))}, 0x2621),     // Instrument tracks are routed too
    };
    const auto reader = loaded(mixerSession(specs));
    // "Main" is listed twice on purpose: the expected index is 3, so the later bus of a repeated
    // name wins.
    const std::vector<PTXBus> buses = {{.index = 1, .name = "Main"}, {.index = 2, .name = "Cue 1-2"}, {.index = 3, .name = "Main"}};
    const auto routes = PTXRoutingReader::readOutputRoutes(reader, buses, contextOf(reader));
    // A name found in the catalogue decides the index, whatever the stored code: "Cue 1-2" has
    // code 9 but gets 2. For an unknown name, a main route falls back to its code (12 for
    // "Nowhere") and an additional route gets 0 ("Elsewhere", code 13). The last member is true
    // for additional routes. Track 2 and Track 5 are absent.
    EXPECT_THAT(routes, ElementsAre(PTXOutputRouting{"Track 1", "Main", 3, false}, PTXOutputRouting{"Track 1", "Cue 1-2", 2, true},
                                    PTXOutputRouting{"Track 3", "Cue 1-2", 2, true},
                                    PTXOutputRouting{"Track 4", "Nowhere", 12, false},
                                    PTXOutputRouting{"Track 4", "Elsewhere", 0, true},
                                    PTXOutputRouting{"Track 6", std::string(499, 'y'), 4, false}));
    // Only the 500-byte name of Track 5 is reported; the code 0 of Track 2 and the empty name of
    // Track 3 are ordinary input. The byte offset is matched by pattern because it depends on the
    // layout of the whole session.
    EXPECT_THAT(diagnosticsOf(reader, "output route"),
                ElementsAre(::testing::MatchesRegex(
                    "Invalid PTX output route at byte [0-9]+: name crosses its declared block boundary\\.")));
    // An invalid route is recorded as a diagnostic but does not count as a fault of the reader.
    EXPECT_FALSE(reader.firstFault().has_value());
}

// A track without a usable input name gets no entry at all, rather than an entry with an empty
// name.
TEST(PTXRoutingReader, InputRoutes) {
    auto withInput = [](int number, std::string input) {
        auto t = track(number, {routeField(4, "Main")});
        t.inputName = std::move(input);
        return t;
    };
    // Track 2 has an empty name and Track 4 has the bytes FF FE, which are not valid UTF-8, so
    // both are left out. C3 A9 is a valid two-byte sequence and must come through unchanged.
    const auto reader = loaded(mixerSession({withInput(1, "A 1-2"), withInput(2, ""), withInput(3, "Bus 5 \xC3\xA9"),
                                             withInput(4, "\xFF\xFE")}));
    EXPECT_THAT(PTXRoutingReader::readInputRoutes(reader, contextOf(reader)),
                ElementsAre(PTXInputRouting{"Track 1", "A 1-2"}, PTXInputRouting{"Track 3", "Bus 5 \xC3\xA9"}));
}

// Follows single sends from their stored state to flags, automation points and panners, including
// when a panner must be left out.
TEST(PTXRoutingReader, SendsReadTheirFlagsLevelsAndPanners) {
    // A first head byte of 0 means pre-fader. The lanes are volume, then mute, and the two pan
    // owners are the left and right side. Their values, -40 and 40, differ so that swapped sides
    // would fail the test.
    auto send = [](std::uint16_t code, std::string destination, std::uint8_t first, std::uint8_t mute) {
        return mixerState({.firstHeadByte = first,
                           .muteByte = mute,
                           .routeFields = {routeField(code, std::move(destination))},
                           .lanes = {lane({{0, 0}, {-60, 100}}, 0), lane({{1, 10}, {0, 20}}, 1), std::nullopt},
                           .panOwners = {panOwner({{0, lane({}, -40)}}), panOwner({{0, lane({}, 40)}})}});
    };
    auto stereo = track(1, {routeField(4, "Main")});
    // The first number of each pair is the send slot; the gaps show that slots are kept as stored
    // and not renumbered. The send in slot 6 has code 0, meaning no destination, so five stored
    // sends give four results.
    stereo.sends = {{0, send(7, "Echo", 0, 1)}, {2, send(3, "", 1, 2)}, {5, send(8, "Mono Bus", 1, 0)}, {6, send(0, "Off", 1, 0)}};
    auto mono = track(2, {routeField(4, "Main")});
    mono.sends = {{1, send(7, "Echo", 1, 0)}};
    const std::vector<TrackSpec> specs{stereo, mono};
    const auto reader = loaded(mixerSession(specs));
    // The explicit mono format and single channel of "Mono Bus" are what suppress the panner of
    // the send in slot 5.
    const std::vector<PTXBus> buses = {{.index = 1, .name = "Echo"}, {.index = 2, .name = "Mono Bus", .format = "mono", .channels = 1}};
    const auto sends =
        PTXRoutingReader::readSends(reader, tableOf(specs, {"stereo", "mono"}), buses, contextOf(reader), {});
    // Stops the test here on a wrong count, since the lines below index up to sends[3].
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_EQ(sends[0].slot, 0);
    EXPECT_EQ(sends[0].destinationName, "Echo");
    EXPECT_TRUE(sends[0].isPreFader);
    EXPECT_TRUE(sends[0].isMuted);
    // A point takes its position from one pair and its value from the next pair, or from the
    // lane's last argument after the final pair. Here {0, 0} gives position 0 with -60, and {-60,
    // 100} gives position 100 with the closing 0. Stored levels are tenths, so -60 becomes -6.0.
    EXPECT_THAT(sends[0].volumePoints, ElementsAre(PTXVolumeTransition{0, -6.0, -60}, PTXVolumeTransition{100, 0.0, 0}));
    // The same rule turns {1, 10}, {0, 20} and the closing 1 into "off at 10" and "on at 20". The
    // initial 1 yields no point, because no pair lies at position 0.
    EXPECT_THAT(sends[0].mutePoints, ElementsAre(QRBReadMutePoint{10, false}, QRBReadMutePoint{20, true}));
    // A lane without pairs still gives one point, at position 0, holding its closing value.
    EXPECT_THAT(sends[0].panPoints, ElementsAre(QRBReadPanPoint{0, -40}));
    EXPECT_THAT(sends[0].panRightPoints, ElementsAre(QRBReadPanPoint{0, 40}));
    EXPECT_EQ(sends[1].destinationName, "Bus 3");  // no stored name
    EXPECT_FALSE(sends[1].isMuted);                // mute byte 2 is not muted
    EXPECT_EQ(sends[1].slot, 2);
    EXPECT_THAT(sends[2].panPoints, IsEmpty());  // a mono destination has no panner
    EXPECT_EQ(sends[3].sourceName, "Track 2");
    // For a mono source the left owner alone supplies the pan, although this send stores a right
    // owner as well.
    EXPECT_THAT(sends[3].panPoints, ElementsAre(QRBReadPanPoint{0, -40}));
    EXPECT_THAT(sends[3].panRightPoints, IsEmpty());  // a mono source without a stereo insert chain
}

// One row of the surround table. The maps go from a lane's slot number in the pan owner to its
// encoded lane.
struct SurroundCase {
    const char* name;
    std::string format;        // the track's format
    std::string destination;   // its main output
    std::map<int, Bytes> left;
    std::map<int, Bytes> right;
    // Placed in the third lane of the track's own state, not in a pan owner.
    std::optional<Bytes> lfe;
    // Replaces the right owner with a malformed one; the right map is then not used.
    bool brokenRight = false;
    // Whether readSurroundPans should return an entry for the track. The positional initialisers
    // below must spell out lfe and brokenRight to reach this field.
    bool listed = true;
};

// Checks when a track's main output yields a surround panner and which owner slots feed each part
// of it.
TEST(PTXRoutingReader, SurroundPanners) {
    const std::vector<PTXBus> buses = {{.index = 1, .name = "5.1 Bus", .format = "5.1", .channels = 6},
                                       {.index = 2, .name = "7.1 Bus", .format = "7.1", .channels = 8},
                                       {.index = 3, .name = "Mono", .format = "mono", .channels = 1}};
    Bytes brokenOwner;  // fifteen slot bytes
    {
        Bytes payload(15, std::byte{0});
        brokenOwner = block(2, 0x260C, payload);
    }
    // A panner is expected only for a mono or stereo track whose main output is found in the
    // catalogue as a surround bus and whose needed owners can be read. The broken right side shows
    // that a stereo track then loses the entire entry, not just that side. Lanes in slots 10 to 13
    // alone are not enough to list a panner.
    const SurroundCase cases[] = {
        {"stereo to 5.1", "stereo", "5.1 Bus", {{0, lane({}, -20)}, {1, lane({}, 30)}}, {{0, lane({}, 20)}, {1, lane({}, 40)}}},
        {"mono to 7.1 keeps one side", "mono", "7.1 Bus", {{0, lane({}, 5)}}, {{0, lane({}, 6)}}},
        {"a bus missing from the catalog counts as stereo", "mono", "Elsewhere", {{0, lane({}, 5)}}, {}, std::nullopt, false, false},
        {"a mono destination", "mono", "Mono", {{0, lane({}, 5)}}, {}, std::nullopt, false, false},
        {"lanes only in slots 10 to 13", "mono", "5.1 Bus", {{10, lane({}, 5)}, {13, lane({}, 5)}}, {}, std::nullopt, false, false},
        {"the untouched LFE fader", "mono", "5.1 Bus", {{0, lane({}, 5)}}, {}, lane({{0, 0}}, -1440)},
        {"an LFE level", "mono", "5.1 Bus", {{0, lane({}, 5)}}, {}, lane({{0, 0}}, -1439)},
        {"a broken right side", "stereo", "5.1 Bus", {{0, lane({}, 5)}}, {}, std::nullopt, true, false},
        {"a 5.0.2 track", "5.0.2", "5.1 Bus", {{0, lane({}, 5)}}, {}, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = track(1, {routeField(4, c.destination)});
        t.state.panOwners = {panOwner(c.left), c.brokenRight ? brokenOwner : panOwner(c.right)};
        // The third lane is the LFE level. A single point at -1440 is the untouched state and must
        // give no LFE points, while -1439, one step higher, must give one.
        t.state.lanes[2] = c.lfe;
        const auto reader = loaded(mixerSession({t}));
        const auto context = contextOf(reader);
        const auto tracks = tableOf({t}, {c.format});
        // readSurroundPans takes the routes as input, so the output routes have to be read first,
        // from the same reader, buses and context.
        const auto routes = PTXRoutingReader::readOutputRoutes(reader, buses, context);
        const auto pans = PTXRoutingReader::readSurroundPans(reader, tracks, routes, buses, context, {});
        // An ASSERT leaves the whole test, so a wrong count also skips the remaining cases; it
        // protects the pans[0] access below.
        ASSERT_EQ(pans.size(), c.listed ? 1u : 0u);
        if (!c.listed) continue;
        const auto& pan = pans[0];
        EXPECT_EQ(pan.trackName, "Track 1");
        EXPECT_EQ(pan.isStereo, c.format == "stereo");
        // The owner's lanes are always reported as 14 slots, filled or not. The right side has 14
        // for a stereo track and none for a mono one, even where the session stores a right owner.
        EXPECT_EQ(pan.leftOwnerLanes.size(), 14u);
        EXPECT_EQ(pan.rightOwnerLanes.size(), pan.isStereo ? 14u : 0u);
        if (c.left.contains(0)) { EXPECT_EQ(pan.frontPan.size(), 1u); }
        // The names are C strings, so one side is made a std::string to compare the text instead
        // of the pointers. Slot 0 feeds the front pan and slot 1 the rear pan, on each side.
        if (c.name == std::string("stereo to 5.1")) {
            EXPECT_EQ(pan.destinationFormat, "5.1");
            EXPECT_THAT(pan.frontPan, ElementsAre(QRBReadPanPoint{0, -20}));
            EXPECT_THAT(pan.rearPan, ElementsAre(QRBReadPanPoint{0, 30}));
            EXPECT_THAT(pan.frontPanR, ElementsAre(QRBReadPanPoint{0, 20}));
            EXPECT_THAT(pan.rearPanR, ElementsAre(QRBReadPanPoint{0, 40}));
        }
        if (!pan.isStereo) { EXPECT_THAT(pan.frontPanR, IsEmpty()); }
        if (c.lfe) { EXPECT_EQ(pan.lfe.size(), c.name == std::string("an LFE level") ? 1u : 0u); }
    }
}

// Encodes a folder table: a 32-bit count, then for each folder nine zero bytes, its identity, a
// 16-bit child count, two zero bytes and the child records. The count is written as given and need
// not match the folders, which is how the limit cases are made.
Bytes nestingBlock(std::uint32_t count, const std::vector<std::pair<Identity, std::vector<Identity>>>& folders,
                   std::size_t extraBytes = 0, std::optional<std::size_t> cut = std::nullopt) {
    Bytes payload;
    appendU32(payload, count);
    for (const auto& [folder, children] : folders) {
        appendZeros(payload, 9);
        for (auto b : folder) payload.push_back(static_cast<std::byte>(b));
        appendU16(payload, static_cast<std::uint16_t>(children.size()));
        appendZeros(payload, 2);
        for (const auto& child : children) {
            appendZeros(payload, 9);
            for (auto b : child) payload.push_back(static_cast<std::byte>(b));
        }
    }
    appendZeros(payload, extraBytes);
    // The cut is taken from the end, after the extra bytes were added, so it removes those first.
    // It must not exceed the payload size, or the unsigned subtraction wraps round.
    if (cut) payload.resize(payload.size() - *cut);
    return block(1, 0x210C, payload);
}

TEST(PTXRoutingReader, FolderNesting) {
    PTXMixerReader::RoutingContext context;
    // Only the identity-to-name map is filled; identity(77) is left out of it to stand for a track
    // without a name.
    for (int i = 1; i <= 4; ++i) context.trackNamesByIdentity[keyOf(identity(i))] =
        "Track " + std::to_string(i);
    const auto unknown = identity(77);
    struct Case {
        const char* name;
        Bytes block;
        std::vector<PTXFolderNesting> folders;
        // The end of the expected message, or null when the read must leave no diagnostic.
        const char* fault;
    };
    // A count of 999 passes the range check and fails only because no records follow, whereas 1000
    // is refused at the count itself. With a table cut one byte short, no folders are returned,
    // not the part that was readable. An unnamed parent is kept under its key so its children stay
    // grouped.
    const Case cases[] = {
        {"two folders", nestingBlock(2, {{identity(1), {identity(2), identity(3)}}, {identity(4), {}}}),
         {{"Track 1", {"Track 2", "Track 3"}}, {"Track 4", {}}}, nullptr},
        {"an unnamed folder keeps its key, an unnamed child is dropped",
         nestingBlock(1, {{unknown, {identity(2), unknown, identity(3)}}}),
         {{keyOf(unknown), {"Track 2", "Track 3"}}}, nullptr},
        {"trailing bytes are ignored", nestingBlock(1, {{identity(1), {identity(2)}}}, 5), {{"Track 1", {"Track 2"}}}, nullptr},
        {"no folders", nestingBlock(0, {}), {}, nullptr},
        {"999 folders is the limit", nestingBlock(999, {}), {}, ": the folder table crosses its declared block boundary."},
        {"1000 folders", nestingBlock(1000, {}), {}, ": the folder count is outside the exact 0...999 grammar."},
        {"a child record one byte short", nestingBlock(1, {{identity(1), {identity(2)}}}, 0, 1), {},
         ": the child table crosses its declared block boundary."},
        {"a folder record one byte short", nestingBlock(1, {{identity(1), {}}}, 0, 1), {},
         ": the folder table crosses its declared block boundary."},
        {"no count", block(1, 0x210C, bytes({1, 0})), {}, ": the folder count crosses its declared block boundary."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded(PTXTestSessions::session({c.block}));
        EXPECT_EQ(PTXRoutingReader::readFolderNesting(reader, context), c.folders);
        // The offset is 31 in every faulty case, whether the count or a later child record fails,
        // so the message points at a fixed place in the block and not at the record that failed.
        if (c.fault)
            EXPECT_THAT(diagnosticsOf(reader, "folder nesting"), ElementsAre(std::string("Invalid PTX folder nesting at byte 31") + c.fault));
        else
            EXPECT_THAT(diagnosticsOf(reader, "folder nesting"), IsEmpty());
    }
    const auto twice = loaded(PTXTestSessions::session({nestingBlock(0, {}), nestingBlock(0, {})}));
    EXPECT_THAT(PTXRoutingReader::readFolderNesting(twice, context), IsEmpty());
}

// The third path repeats identity 90, so it is dropped and "Surround" moves up to index 2. The
// first occurrence is kept and the stored order is preserved.
TEST(PTXRoutingReader, HardwarePathsKeepOneOutputPerIdentity) {
    const auto reader = loaded(PTXTestSessions::session({pathCatalogue(
        {{.name = "Out 1-2", .channels = {1, 2}, .id = identity(90)},
         {.name = "Out 3", .channels = {3}, .id = identity(91)},
         {.name = "Out 1-2", .channels = {1, 2}, .id = identity(90)},
         {.name = "Surround", .channels = {1, 2, 3, 4, 5, 6}, .id = identity(92)}})}));
    const auto paths = PTXRoutingReader::readHardwarePaths(reader);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].name, "Out 1-2");
    EXPECT_EQ(paths[0].channels, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(paths[0].identity, keyOf(identity(90)));
    EXPECT_EQ(paths[2].channels.size(), 6u);
    // A session with two path catalogues is expected to give no paths.
    const auto twice = loaded(PTXTestSessions::session({pathCatalogue({{}}), pathCatalogue({{}})}));
    EXPECT_THAT(PTXRoutingReader::readHardwarePaths(twice), IsEmpty());
}

// Encodes a default output table behind a variable-length list: 58 zero bytes, the count, eight
// bytes for each entry plus 141 more, then the slots. A slot is a 32-bit marker, an identity and
// four zero bytes; an empty slot has 0 for its marker and a zeroed identity.
Bytes ioSettings(std::uint32_t count, const std::vector<std::optional<Identity>>& slots, std::uint32_t marker = 42) {
    Bytes payload(58, std::byte{0});
    appendU32(payload, count);
    // The filler grows with the count because the table's position depends on it: a count of 2
    // puts 157 bytes before the slots. The cap of 2000 limits the size of the block for larger
    // counts.
    appendZeros(payload, 8 * static_cast<std::size_t>(std::min<std::uint32_t>(count, 2000)) + 141);
    for (const auto& slot : slots) {
        appendU32(payload, slot ? marker : 0);
        for (auto b : slot.value_or(Identity{})) payload.push_back(static_cast<std::byte>(b));
        appendZeros(payload, 4);
    }
    return block(1, 0x2033, payload);
}

// Checks how many slots come back, counting empty ones: sixteen slots with only two filled still
// give 16 entries, so an entry's position remains its slot number.
TEST(PTXRoutingReader, DefaultOutputTable) {
    const auto key = keyOf(identity(5));
    std::vector<std::optional<Identity>> sixteen(16);
    sixteen[0] = identity(5);
    sixteen[1] = identity(5);
    struct Case {
        const char* name;
        Bytes block;
        std::size_t entries;
    };
    // 1024 entries is the last accepted count and 1025 gives nothing. A table that ends early
    // keeps the slots it has, but one in which no slot names a bus is returned empty. In the last
    // case the identities are present and only the marker is 0, so the marker alone decides
    // whether a slot is filled.
    const Case cases[] = {
        {"sixteen slots", ioSettings(2, sixteen), 16},
        {"1024 entries before the table", ioSettings(1024, sixteen), 16},
        {"1025 entries", ioSettings(1025, sixteen), 0},
        {"a table cut after five slots", ioSettings(0, {identity(5), std::nullopt, std::nullopt, std::nullopt, std::nullopt}), 5},
        {"no slot names a bus", ioSettings(0, std::vector<std::optional<Identity>>(16)), 0},
        {"a leading 0 is not the marker", ioSettings(0, sixteen, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded(PTXTestSessions::session({c.block}));
        const auto slots = PTXRoutingReader::readDefaultOutputBuses(reader);
        ASSERT_EQ(slots.size(), c.entries);
        if (!slots.empty()) { EXPECT_EQ(slots[0], key); }
    }
}

// Shows when a chain of inserts turns a mono track into a stereo one, which the send test refers
// to for the right-hand panner of a mono source.
TEST(PTXRoutingReader, MonoToStereoInsertChains) {
    auto insert = [](std::optional<std::int64_t> in, std::optional<std::int64_t> out, std::int64_t slot = 0) {
        return QRBInsert{.slot = slot, .declaredInputChannels = in, .declaredOutputChannels = out};
    };
    struct Case {
        const char* name;
        std::vector<QRBInsert> chain;
        bool stereo;
    };
    // Once a 1->2 insert has widened the signal, a later 2->2 or 1->1 keeps it stereo, while 2->1
    // undoes it. The third case is stored as slot 4 before slot 1 and passes only when ordered by
    // slot. A missing channel count makes the answer false even after a 1->2.
    const Case cases[] = {
        {"1->2", {insert(1, 2)}, true},
        {"1->1, 1->2, 2->2, 1->1", {insert(1, 1, 0), insert(1, 2, 1), insert(2, 2, 2), insert(1, 1, 3)}, true},
        {"slots decide the order", {insert(2, 2, 4), insert(1, 2, 1)}, true},
        {"1->1", {insert(1, 1)}, false},
        {"2->2", {insert(2, 2)}, false},
        {"1->2, 2->1", {insert(1, 2, 0), insert(2, 1, 1)}, false},
        {"a count missing", {insert(1, 2, 0), insert(std::nullopt, 2, 1)}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PTXInsertReader::isMonoToStereoInsertChain(c.chain), c.stereo);
    }
}

TEST(PTXRoutingReader, SoloFlags) {
    struct Case {
        const char* name;
        int tail;
        std::uint8_t solo;
        bool soloed;
    };
    // The solo byte counts only when exactly six or seven bytes follow the record, and only the
    // value 1 means solo. Five and eight bytes check both sides of that range.
    const Case cases[] = {
        {"Pro Tools 2019 (six bytes after the record)", 6, 1, true},
        {"Pro Tools 2022 (seven bytes)", 7, 1, true},
        {"eight bytes", 8, 1, false},
        {"five bytes", 5, 1, false},
        {"a solo byte of 2", 6, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = track(1, {routeField(4, "Main")});
        t.soloTail = c.tail;
        t.soloByte = c.solo;
        const auto reader = loaded(mixerSession({t}));
        const auto solo = PTXRoutingReader::readSoloStates(reader, contextOf(reader));
        EXPECT_EQ(solo.contains("Track 1"), c.soloed);
    }
}

// Checks that tracks are called root tracks only when the stored values describe a hierarchy,
// since the same field may also hold plain ordinals.
TEST(PTXRoutingReader, RootTracksOnlyFromAHierarchy) {
    std::vector<TrackSpec> specs;
    for (int i = 1; i <= 4; ++i) specs.push_back(track(i, {routeField(4, "Main")}));
    const auto plain = tableOf(specs);
    auto withFolder = plain;
    withFolder["Track 4"].kind = "Folder";
    // Track 4 becomes a Folder in only one of the two tables and Track 1 never does, so the
    // nesting under Track 1 must not count.
    const std::vector<PTXFolderNesting> nesting = {{"Track 4", {"Track 2"}}, {"Track 1", {"Track 3"}}};
    struct Case {
        const char* name;
        std::vector<std::uint16_t> values;
        bool folderTrack;
        std::vector<std::string> roots;
    };
    // With a Folder track present, a root has the value 0 and no Folder track as parent. {0, 0, 0,
    // 1} leaves out Track 4 for its value and Track 2 for its parent, giving Tracks 1 and 3. A
    // plain run such as 0, 1, 2, 3, or zeros throughout, gives no roots even with a folder.
    const Case cases[] = {
        {"ordinals from 0", {0, 1, 2, 3}, true, {}},
        {"ordinals from 1", {1, 2, 3, 4}, true, {}},
        {"all at the top", {0, 0, 0, 0}, true, {}},
        // Track 2 sits in a folder; Track 3's folder is not a Folder track.
        {"a hierarchy", {0, 0, 0, 1}, true, {"Track 1", "Track 3"}},
        // Without a folder track there is no hierarchy: ordinals with a few 0
        // out of turn (as a Pro Tools 2018 session numbers its tracks) put no
        // track at the top.
        {"ordinals with zeros, no folder", {0, 1, 0, 2}, false, {}},
        {"the same values with a folder", {0, 1, 0, 2}, true, {"Track 1", "Track 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded(mixerSession(specs, {}, c.values));
        const auto contexts = PTXRoutingReader::buildRoutingContexts(reader);
        const auto states =
            PTXRoutingReader::readTrackStates(reader, c.folderTrack ? withFolder : plain, contexts->plain, nesting);
        std::vector<std::string> roots;
        for (const auto& [name, root] : states.rootTracks) roots.push_back(name);
        EXPECT_EQ(roots, c.roots);
        // Active states are read for all four tracks in each case, whether or not a hierarchy was
        // found.
        EXPECT_EQ(states.activeByTrack.size(), 4u);
    }
}

// Rows that hold no colour record: each listed track is named, at its row, as
// converted without its colour; a playlist the import added to the table is not.
TEST(PTXRoutingReader, TracksWhoseColourCannotBeReadAreNamed) {
    const std::vector<TrackSpec> specs = {track(1, {routeField(4, "Main")}), track(2, {routeField(4, "Main")}, 0x261E)};
    const auto reader = loaded(mixerSession(specs));
    auto tracks = tableOf(specs);
    // This entry has no row in the session, so there is no offset at which it could be reported.
    tracks["Track 1.01"] = PTXTrack{.name = "Track 1.01"};
    tracks["Track 2"].kind = "Aux";
    const auto contexts = PTXRoutingReader::buildRoutingContexts(reader);
    ASSERT_TRUE(contexts);
    ASSERT_EQ(contexts->plain.trackRefs.size(), 2u);
    const auto colours = PTXRoutingReader::readTrackColors(reader, tracks, contexts->plain);
    EXPECT_THAT(colours.colors, IsEmpty());
    // A track whose colour cannot be read goes into neither collection; the diagnostic is the only
    // trace of it.
    EXPECT_THAT(colours.uncolored, IsEmpty());
    std::vector<std::pair<std::int64_t, std::string>> named;
    for (const auto& d : reader.diagnostics())
        if (d.family == "track colour") named.emplace_back(d.offset, d.message);
    // A track reference starts nine bytes into its row, and the message names the start of the
    // row.
    const auto rowOf = [&](std::size_t i) { return contexts->plain.trackRefs[i].start - 9; };
    EXPECT_THAT(named,
                ElementsAre(std::pair{rowOf(0), "PTX track colour at byte " + std::to_string(rowOf(0)) +
                                                    " of the de-scrambled session: the colour of the Audio track \"Track 1\" "
                                                    "could not be read (its row holds no colour this reader knows); the track "
                                                    "is converted without its colour."},
                            std::pair{rowOf(1), "PTX track colour at byte " + std::to_string(rowOf(1)) +
                                                    " of the de-scrambled session: the colour of the Aux track \"Track 2\" "
                                                    "could not be read (its row holds no colour this reader knows); the track "
                                                    "is converted without its colour."}));
}

// Checks that each insert is joined to its catalogue declaration by ordinal and that a bad ordinal
// costs only the insert that has it.
TEST(PTXRoutingReader, InsertsOfEveryTrackIncludingInstruments) {
    auto audio = track(1, {routeField(4, "Main")});
    // The three empty slots put the plug-in in slot 3. Its first argument, 1, is an ordinal
    // counted from 0, so it refers to {1, 1}, the second declaration; the instrument's 0 refers to
    // {1, 2}.
    audio.slots = {emptySlot(), emptySlot(), emptySlot(), pluginInsert(1, "Digi", "47e3", true)};
    auto instrument = track(2, {routeField(4, "Main")}, 0x2621);
    instrument.slots = {pluginInsert(0, "Wzoo", "Boom")};
    auto stray = track(3, {routeField(4, "Main")});
    stray.slots = {pluginInsert(5, "Digi", "Rvrb")};
    const auto reader = loaded(mixerSession({audio, instrument, stray}, {declarationCatalog({{1, 2}, {1, 1}})}));
    const auto inserts = PTXInsertReader::readTrackInserts(reader, contextOf(reader));
    // Track 3 refers to ordinal 5 in a catalogue of two, so its only insert is dropped and the
    // track gets no entry in the map.
    ASSERT_EQ(inserts.size(), 2u);
    const auto& first = inserts.at("Track 1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].slot, 3);
    EXPECT_TRUE(first[0].bypassed);
    EXPECT_EQ(first[0].makerCode, "Digi");
    EXPECT_EQ(first[0].productCode, "47e3");
    EXPECT_EQ(first[0].typeCode, "type");
    EXPECT_EQ(first[0].declaredInputChannels, 1);
    EXPECT_EQ(first[0].declaredOutputChannels, 1);
    const auto& virtualInstrument = inserts.at("Track 2");
    EXPECT_EQ(virtualInstrument[0].productCode, "Boom");
    EXPECT_EQ(virtualInstrument[0].declaredOutputChannels, 2);
    EXPECT_THAT(diagnosticsOf(reader, "insert declaration reference"),
                ElementsAre(::testing::MatchesRegex(
                    "Invalid PTX insert declaration reference at byte [0-9]+: ordinal 5 is outside the catalog\\.")));

    // Without a catalogue no channel counts can be looked up, and the expected result is no
    // inserts for either track, with one diagnostic for the session.
    const auto noCatalog = loaded(mixerSession({audio, instrument}));
    EXPECT_THAT(PTXInsertReader::readTrackInserts(noCatalog, contextOf(noCatalog)), IsEmpty());
    EXPECT_THAT(diagnosticsOf(noCatalog, "insert declaration catalog"),
                ElementsAre("Invalid PTX insert declaration catalog: count, row revision, channel mirrors or declared "
                            "boundaries are unsupported."));
}

// Checks the order of parameters, how their identifiers are turned into text and how an
// unprintable plug-in code is treated.
TEST(PTXRoutingReader, InsertParameters) {
    const std::vector<ParameterSpec> parameters = {
        {.index = 5, .name = "Mix", .identifier = bytes({'M', 'i', 'x'}), .breakpoints = {{0, -5}, {48000, 70}}},
        {.index = 2, .name = "Gain", .identifier = bytes({0, 0x41, 0x42}), .continuous = false},  // NUL is ASCII
        {.index = 2, .name = "Gain 2", .identifier = bytes({0xC3, 0xA9})},                         // not ASCII: opaque
    };
    auto audio = track(1, {routeField(4, "Main")});
    // The literal is split after \x01 because a, b and c are hex digits and would otherwise be
    // taken into the escape.
    audio.slots = {pluginInsert(0, "Digi", "\x01" "abc", false, parameters)};
    const auto reader = loaded(mixerSession({audio}, {declarationCatalog({{1, 1}})}));
    const auto inserts = PTXInsertReader::readTrackInserts(reader, contextOf(reader));
    ASSERT_EQ(inserts.at("Track 1").size(), 1u);
    const auto& insert = inserts.at("Track 1")[0];
    EXPECT_EQ(insert.makerCode, "Digi");
    EXPECT_FALSE(insert.productCode.has_value());  // a byte below 32: the code is absent, the insert stays
    EXPECT_EQ(insert.typeCode, "type");
    ASSERT_EQ(insert.params.size(), 3u);
    // Parameters come back sorted by index, so "Mix" with index 5 is last although it is stored
    // first.
    EXPECT_EQ(insert.params[0].name, "Gain");
    // The length is passed explicitly because the text starts with a NUL, at which a plain C
    // string would end.
    EXPECT_EQ(insert.params[0].id, std::string("\0AB", 3));
    EXPECT_FALSE(insert.params[0].opaqueID.has_value());
    EXPECT_FALSE(insert.params[0].isContinuous);
    EXPECT_EQ(insert.params[1].name, "Gain 2");  // equal indexes keep their stored order
    // A non-ASCII identifier is written as lowercase hex, and its raw bytes are kept in opaqueID
    // so that nothing is lost.
    EXPECT_EQ(insert.params[1].id, "c3a9");
    EXPECT_EQ(insert.params[1].opaqueID, (std::vector<std::byte>{std::byte{0xC3}, std::byte{0xA9}}));
    EXPECT_EQ(insert.params[2].index, 5);
    EXPECT_EQ(insert.params[2].points, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, -5}, {48000, 70}}));
}

// Older generations keep a Folder track's two state bytes right after its
// 0x2619 block: the first mutes the folder, the second solos it.
TEST(PTXRoutingReader, LegacyFolderStatesMuteAndSoloFolders) {
    // Builds a folder row by hand: the inner 0x2619 block holds the name and identity, and the
    // state bytes follow that block inside the outer row. A 0 comes before them, so mute is the
    // second byte after the block and solo the third.
    auto folderRow = [](const std::string& name, const Identity& id, std::uint8_t mute, std::uint8_t solo) {
        Bytes record;
        PTXTestSessions::appendText(record, name);
        appendZeros(record, 7);
        // The same marker value, 42, that ioSettings writes before an identity.
        appendU32(record, 42);
        for (auto b : id) record.push_back(static_cast<std::byte>(b));
        Bytes payload = block(9, 0x2619, record);
        append(payload, bytes({0, mute, solo, 0, 0, 0}));
        return block(7, 0x263B, payload);
    };
    std::vector<TrackSpec> specs{track(1, {routeField(4, "Main")}),
                                 {.name = "Drums", .id = identity(2), .rowType = 0x263B},
                                 {.name = "Keys", .id = identity(3), .rowType = 0x263B},
                                 {.name = "Strings", .id = identity(4), .rowType = 0x263B}};
    // The rows follow the order of specs, so the counted registry and the track registry list the
    // same tracks in the same sequence.
    const std::vector<Bytes> rows{trackRow(specs[0]), folderRow("Drums", identity(2), 1, 1), folderRow("Keys", identity(3), 0, 2),
                                  folderRow("Strings", identity(4), 1, 0)};
    const auto reader = loaded(PTXTestSessions::session({countedRegistry(specs), trackRegistry(rows)}));
    auto tracks = tableOf(specs);
    for (const auto* name : {"Drums", "Keys", "Strings"}) tracks[name].kind = "Folder";
    tracks["Strings"].kind = "Audio";  // a folder row whose track is not a Folder track says nothing
    // Goes through readRouting, which needs no context from the caller, unlike the separate reads
    // used in the other tests.
    const auto routing = PTXRoutingReader::readRouting(reader, tracks);
    // The maps hold only states that are set. "Keys" has mute 0 and solo 2 and appears in neither,
    // because only 1 counts as on; "Strings" has mute 1 but is left out for its kind.
    EXPECT_EQ(routing.soloByTrack, (std::map<std::string, bool>{{"Drums", true}}));
    EXPECT_EQ(routing.folderMuteByTrack, (std::map<std::string, bool>{{"Drums", true}}));
}

}  // namespace
