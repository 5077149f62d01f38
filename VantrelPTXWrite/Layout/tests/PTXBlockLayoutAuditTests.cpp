#include "VantrelPTXWrite/Layout/PTXBlockLayoutAudit.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using Bytes = std::vector<std::byte>;
using PTXTestSessions::append;
using PTXTestSessions::appendText;
using PTXTestSessions::appendU32;
using PTXTestSessions::appendZeros;
using PTXTestSessions::block;
using PTXTestSessions::blockWithSize;
using PTXTestSessions::bytes;
using PTXTestSessions::session;

constexpr std::uint16_t kTrackList = 0x2107, kTrackRow = 0x210B, kNamedOwner = 0x2077, kViewState = 0x2602,
                        kViewEntry = 0x2603;

Bytes row(std::uint16_t blockType = 1) { return block(blockType, kTrackRow, bytes({1, 2, 3, 4})); }

// A track list as Pro Tools 2019.6 saves it: eight zero bytes, 01, the u32 row
// count, the rows, and `tail` bytes after them.
Bytes trackList(const std::vector<Bytes>& rows, std::size_t head = 13, std::size_t tail = 0) {
    Bytes payload;
    appendZeros(payload, head - 5);
    payload.push_back(std::byte{1});
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    appendZeros(payload, tail);
    return block(5, kTrackList, payload);
}

// A block that names itself before its child: where the child lies follows the name.
Bytes namedOwner(std::string_view name) {
    Bytes payload;
    appendText(payload, name);
    append(payload, block(1, kViewEntry, bytes({0, 0})));
    return block(3, kNamedOwner, payload);
}

Bytes viewState(std::uint16_t blockType) { return block(blockType, kViewState, bytes({7, 7})); }

// The reference: an empty session holding the track list and the named owner,
// a template holding a view state, and templates holding three more track lists
// (four lists agree on their head and their tail: the version's layout).
PTXBlockLayouts reference() {
    static const Bytes empty = session({trackList({row(), row()}), namedOwner("Audio 1")});
    static const Bytes view = viewState(7);
    static const Bytes lists[] = {trackList({row()}), trackList({row(), row(), row()}), trackList({row()})};
    const PTXBlockLayoutAudit::Source sources[] = {
        {.bytes = empty, .wholeSession = true},     {.bytes = view, .wholeSession = false},
        {.bytes = lists[0], .wholeSession = false}, {.bytes = lists[1], .wholeSession = false},
        {.bytes = lists[2], .wholeSession = false}};
    return PTXBlockLayoutAudit::collect(sources);
}

TEST(PTXBlockLayoutAudit, CollectsEachContentTypesBlockTypesFromSessionsAndTemplates) {
    const auto layouts = reference();
    EXPECT_EQ(layouts.blockTypes.at(kTrackList), std::set<std::uint16_t>{5});
    EXPECT_EQ(layouts.blockTypes.at(kTrackRow), std::set<std::uint16_t>{1});
    EXPECT_EQ(layouts.blockTypes.at(kViewState), std::set<std::uint16_t>{7}) << "a template's block counts";
    const auto& list = layouts.shapes.at({kTrackList, 5});
    EXPECT_EQ(list.firstChildren, std::set<std::int64_t>{13});
    EXPECT_EQ(list.tails, std::set<std::int64_t>{0});
    EXPECT_TRUE(layouts.shapes.at({kNamedOwner, 3}).textBeforeChildren);
    // A single instance pins nothing (its own name or count may move its rows);
    // the lists are recorded for the audit to compare with.
    EXPECT_EQ(layouts.shapes.at({kTrackList, 5}).count, 4u);
    // A source that is no block chain adds nothing.
    const Bytes junk = bytes({1, 2, 3});
    const PTXBlockLayoutAudit::Source bad[] = {{.bytes = junk, .wholeSession = true}, {.bytes = junk, .wholeSession = false}};
    EXPECT_TRUE(PTXBlockLayoutAudit::collect(bad).blockTypes.empty());
}

// The walk goes from one marker byte to the next: marker bytes in a list's head
// and after its rows are payload, the row right after them is found where it
// starts, and so is a smallest row (a header alone) that ends the list.
TEST(PTXBlockLayoutAudit, MarkerBytesInPayloadAndARowEndingItsListAreWalkedAsRows) {
    const Bytes smallest = block(1, kTrackRow, {});
    const auto list = [&](std::uint8_t headFill, std::size_t tail, std::uint8_t tailFill, bool smallestLast) {
        Bytes payload(8, static_cast<std::byte>(headFill));
        payload.push_back(std::byte{1});
        appendU32(payload, 2);
        append(payload, smallestLast ? row() : smallest);
        append(payload, smallestLast ? smallest : row());
        payload.insert(payload.end(), tail, static_cast<std::byte>(tailFill));
        return block(5, kTrackList, payload);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t tail;
    };
    const Case cases[] = {
        {"zeros", list(0, 0, 0, true), 0},
        {"a head of marker bytes", list(0x5A, 0, 0, true), 0},
        {"marker bytes after the rows", list(0, 5, 0x5A, false), 5},
        {"marker bytes everywhere", list(0x5A, 12, 0x5A, true), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PTXBlockLayoutAudit::Source sources[] = {{.bytes = c.bytes, .wholeSession = false}};
        const auto layouts = PTXBlockLayoutAudit::collect(sources);
        ASSERT_TRUE(layouts.shapes.contains({kTrackList, 5}));
        EXPECT_EQ(layouts.shapes.at({kTrackList, 5}).firstChildren, std::set<std::int64_t>{13});
        EXPECT_EQ(layouts.shapes.at({kTrackList, 5}).tails, std::set<std::int64_t>{c.tail});
        ASSERT_TRUE(layouts.shapes.contains({kTrackRow, 1}));
        EXPECT_EQ(layouts.shapes.at({kTrackRow, 1}).count, 2u);
        EXPECT_EQ(layouts.shapes.size(), 2u) << "no marker byte of the payload is taken for a block";
    }
}

// Every block of a tree is visited once, each before its children and its
// children in order, however deep: a list of rows that each hold a view state
// counts three of each, and of two rows whose view states depart, the audit
// names the earlier one, wherever it lies. The shapes of the rows are not
// muddled with those of their children, nor a row's children with its siblings'.
TEST(PTXBlockLayoutAudit, EveryBlockOfANestedTreeIsVisitedOnceInOrder) {
    const auto rowHolding = [](std::uint16_t viewBlockType) {
        Bytes payload = bytes({1, 2, 3, 4});
        append(payload, viewState(viewBlockType));
        return block(1, kTrackRow, payload);
    };
    const Bytes nested = trackList({rowHolding(7), rowHolding(7), rowHolding(7)});
    const PTXBlockLayoutAudit::Source sources[] = {{.bytes = nested, .wholeSession = false}};
    const auto layouts = PTXBlockLayoutAudit::collect(sources);
    EXPECT_EQ(layouts.shapes.at({kTrackList, 5}).count, 1u);
    EXPECT_EQ(layouts.shapes.at({kTrackRow, 1}).count, 3u);
    EXPECT_EQ(layouts.shapes.at({kTrackRow, 1}).firstChildren, std::set<std::int64_t>{4});
    EXPECT_EQ(layouts.shapes.at({kViewState, 7}).count, 3u);
    EXPECT_EQ(layouts.shapes.at({kViewState, 7}).childless, 3u);
    EXPECT_EQ(layouts.shapes.size(), 3u);

    // Offsets: the list's payload starts at 40, its rows (24 bytes each) at 53,
    // 77 and 101, and each row's view state 13 bytes into it.
    struct Case {
        const char* name;
        std::vector<std::uint16_t> viewBlockTypes;
        std::optional<std::uint64_t> offset;
    };
    const Case cases[] = {
        {"all as the reference", {7, 7, 7}, std::nullopt},
        {"the second and third depart", {7, 3, 4}, 90},
        {"the third departs", {7, 7, 4}, 114},
        {"the first departs", {3, 7, 7}, 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> rows;
        for (const auto type : c.viewBlockTypes) rows.push_back(rowHolding(type));
        const Bytes written = session({trackList(rows)});
        if (!c.offset) {
            EXPECT_NO_THROW(PTXBlockLayoutAudit::require(written, layouts, "<final fixup>"));
            continue;
        }
        try {
            PTXBlockLayoutAudit::require(written, layouts, "<final fixup>");
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("block 0x2602 at byte " + std::to_string(*c.offset) + " has block type"));
            EXPECT_EQ(e.offset, c.offset);
        }
    }
}

TEST(PTXBlockLayoutAudit, RefusesALayoutThePacksSessionsDoNotShowNamingItsOffset) {
    // Offsets: the first top-level block starts at 31, its payload at 40, the
    // first row of a 13-byte head at 53; a row is 13 bytes.
    const Bytes overrunningRow = blockWithSize(1, 2 + 4 + 4, kTrackRow, bytes({1, 2, 3, 4}));
    struct Case {
        const char* name;
        Bytes written;
        std::optional<std::uint64_t> offset;  // nothing: the session passes
        const char* want;
    };
    const Case cases[] = {
        {"the reference's own layout, with more rows", session({trackList({row(), row(), row()}), namedOwner("Audio 1")}),
         std::nullopt, ""},
        {"a longer name before a child", session({trackList({row()}), namedOwner("Lead vocal, take 12")}), std::nullopt, ""},
        {"a content type the pack never shows", session({trackList({row()}), block(9, 0x3001, bytes({0, 0}))}),
         std::nullopt, ""},
        {"a row of another generation's block type", session({trackList({row(), row(2)})}), 66,
         "block 0x210B at byte 66 has block type 2, which no session of the pack's version holds for it (they hold "
         "block type 1)"},
        {"a view state of another block type", session({viewState(3)}), 31, "block 0x2602 at byte 31 has block type 3"},
        {"a first row one byte late", session({trackList({row()}, 14)}), 31,
         "block 0x2107 at byte 31 has its first child at payload offset 14 where the pack's sessions have it at 13"},
        {"bytes after the last row", session({trackList({row()}, 13, 2)}), 31,
         "block 0x2107 at byte 31 holds 2 bytes after its last child where the pack's sessions hold 0"},
        {"a row whose size runs past its list", session({trackList({row(), overrunningRow})}), 66,
         "block 0x210B at byte 66 has a size of 10 that runs 4 bytes past the end of its enclosing block 0x2107 at "
         "byte 31"},
        {"a first row whose size runs past its list", session({trackList({overrunningRow})}), 53,
         "block 0x210B at byte 53 has a size of 10 that runs 4 bytes past the end of its enclosing block 0x2107 at "
         "byte 31"},
        // Bytes of a view entry's payload that read as a row header sized past the
        // entry: data, where no child belongs (a region row of a session of 100,000
        // clips held such bytes, which depend on the target's folder name).
        {"data that reads as a header where no child belongs",
         session({trackList({row()}), block(3, kNamedOwner, [] {
                      Bytes payload;
                      appendText(payload, "Audio 1");
                      append(payload, block(1, kViewEntry, bytes({0, 0x5A, 1, 0, 0xFF, 0xFF, 0, 0, 0x0B, 0x21, 0})));
                      return payload;
                  }())}),
         std::nullopt, ""},
    };
    const auto layouts = reference();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.offset) {
            EXPECT_NO_THROW(PTXBlockLayoutAudit::require(c.written, layouts, "<final fixup>"));
            continue;
        }
        try {
            PTXBlockLayoutAudit::require(c.written, layouts, "<final fixup>");
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith(std::string("<final fixup>: ") + c.want));
            EXPECT_THAT(e.what(), ::testing::EndsWith("; the session is not written."));
            EXPECT_EQ(e.offset, c.offset);
        }
    }
}

TEST(PTXBlockLayoutAudit, ABrokenTopLevelChainIsRefusedWhereItBreaks) {
    Bytes written = session({trackList({row()})});
    written.push_back(std::byte{0x5A});
    try {
        PTXBlockLayoutAudit::require(written, reference(), "<final fixup>");
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("the top-level block chain breaks at byte"));
        EXPECT_TRUE(e.offset.has_value());
    }
}

TEST(PTXBlockLayoutAudit, TheFinalFixupRefusesADepartingSessionAndLeavesItsHeader) {
    using namespace PTXRegistryRows;
    const Bytes registry = block(2, 0x0002, payload({listRow({31})}));
    const Bytes good = session({registry, trackList({row()})});
    const auto layouts = reference();

    auto passes = good;
    PTXFinalFixup::apply(passes, layouts);
    EXPECT_EQ(Bytes(passes.begin() + 27, passes.begin() + 31), bytes({0x1F, 0, 0, 0}));

    const Bytes departing = session({registry, trackList({row(2)})});
    auto refused = departing;
    EXPECT_THROW(PTXFinalFixup::apply(refused, layouts), BuildFailure);
    EXPECT_EQ(refused, departing) << "the header is not written";
}

}  // namespace
