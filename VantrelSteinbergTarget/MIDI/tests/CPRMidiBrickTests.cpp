// The header walk of a track brick: its objects are those of the brick's index, headed by
// its class words (known by position) and by its inline declarations.
#include "VantrelSteinbergTarget/MIDI/CPRMidiBrick.h"

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

void put(Bytes& bytes, std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

void declare(Bytes& bytes, std::string_view name, bool base) {
    put(bytes, base ? 0xFFFFFFFEu : 0xFFFFFFFFu);
    put(bytes, static_cast<std::uint32_t>(name.size() + 1));
    for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
    bytes.insert(bytes.end(), {std::byte{0}, std::byte{0}, std::byte{0}});
}

void patchSize(Bytes& bytes, std::int64_t field) {
    writeUInt32BE(bytes, field, static_cast<std::uint32_t>(static_cast<std::int64_t>(bytes.size()) - field - 4));
}

// A track object declared with a base class in front, holding a list node named by a class
// word not bound yet, and bytes that read as a class word but are none the brick knows.
struct Fixture {
    CPRMidiBrick brick;
    std::int64_t trackSize = 0;
    std::int64_t node = 0;
    std::int64_t nodeSize = 0;
    std::int64_t data = 0;
};

Fixture fixture() {
    Fixture f;
    Bytes& b = f.brick.bytes;
    declare(b, "MBaseTrack", true);
    const auto own = static_cast<std::int64_t>(b.size());
    declare(b, "MMidiTrack", false);
    f.trackSize = static_cast<std::int64_t>(b.size());
    put(b, 0);
    f.node = static_cast<std::int64_t>(b.size());
    put(b, 0x80000000u);
    f.nodeSize = static_cast<std::int64_t>(b.size());
    put(b, 0);
    b.insert(b.end(), 6, std::byte{0x11});
    patchSize(b, f.nodeSize);
    f.data = static_cast<std::int64_t>(b.size());
    put(b, 0x80000000u);
    put(b, 2);
    b.insert(b.end(), 2, std::byte{0x22});
    patchSize(b, f.trackSize);
    f.brick.declarations = {0, own};
    f.brick.references = {{f.node, "MListNode"}};
    return f;
}

TEST(CPRMidiBrickEdits, HeadersAreTheBricksClassWordsAndDeclarationRuns) {
    const auto f = fixture();
    EXPECT_EQ(CPRMidiBrickEdits::headerStarts(f.brick), (std::set<std::int64_t>{0, f.node}));
    const auto track = CPRMidiBrickEdits::objectAt(f.brick, 0);
    ASSERT_TRUE(track);
    EXPECT_EQ(*track, (CPRMidiObjectSpan{.header = 0, .sizeField = f.trackSize, .contentStart = f.trackSize + 4,
                                         .end = static_cast<std::int64_t>(f.brick.bytes.size())}));
    EXPECT_EQ(CPRMidiBrickEdits::objectAt(f.brick, f.node)->sizeField, f.nodeSize);
    EXPECT_FALSE(CPRMidiBrickEdits::objectAt(f.brick, f.data));

    struct Case {
        const char* name;
        std::int64_t position;
        std::vector<std::int64_t> sizeFields;
    };
    const Case kCases[] = {
        {"inside the list node", f.nodeSize + 6, {f.trackSize, f.nodeSize}},
        {"where the list node ends", f.nodeSize + 10, {f.trackSize}},
        {"inside the bytes no class word heads", f.data + 8, {f.trackSize}},
        {"inside the declaration run", 4, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRMidiBrickEdits::enclosingSizeFields(f.brick, c.position), c.sizeFields);
    }
}

// An edit inside the list node grows both objects around it, and the node's class word moves
// with the bytes behind an edit in front of it.
TEST(CPRMidiBrickEdits, AnEditGrowsTheObjectsAroundItAndMovesTheHeadersBehindIt) {
    auto f = fixture();
    const Bytes two{std::byte{7}, std::byte{7}};
    CPRMidiBrickEdits::replace(f.brick, f.nodeSize + 6, 0, two);
    EXPECT_EQ(readUInt32BE(f.brick.bytes, f.nodeSize), 8u);
    EXPECT_EQ(readUInt32BE(f.brick.bytes, f.trackSize), 26u);
    CPRMidiBrickEdits::replace(f.brick, f.trackSize + 4, 0, two);
    EXPECT_EQ(f.brick.references.begin()->first, f.node + 2);
    EXPECT_EQ(CPRMidiBrickEdits::objectAt(f.brick, f.node + 2)->sizeField, f.nodeSize + 2);
    EXPECT_EQ(readUInt32BE(f.brick.bytes, f.trackSize), 28u);
}

void tag(Bytes& bytes, std::string_view name, std::uint16_t kind) {
    for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
    const auto word = bytesUInt16BE(kind);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

// A track's record list: a scalar record, an object record declaring its class with a base
// in front, one naming its class by a word, then the word that ends the list.
struct RecordList {
    Bytes bytes;
    std::vector<std::int64_t> starts;
    std::int64_t declared = 0;  // the declared object's header
};

RecordList recordList() {
    RecordList list;
    Bytes& b = list.bytes;
    list.starts.push_back(0);
    tag(b, "Dcer", 1);
    b.insert(b.end(), 8, std::byte{0x01});
    list.starts.push_back(static_cast<std::int64_t>(b.size()));
    tag(b, "Lrtc", 2);
    list.declared = static_cast<std::int64_t>(b.size());
    declare(b, "MBase", true);
    declare(b, "MThing", false);
    const auto field = static_cast<std::int64_t>(b.size());
    put(b, 0);
    b.insert(b.end(), 5, std::byte{0x33});
    patchSize(b, field);
    list.starts.push_back(static_cast<std::int64_t>(b.size()));
    tag(b, "Refr", 2);
    put(b, 0x80000010u);
    put(b, 3);
    b.insert(b.end(), 3, std::byte{0x44});
    put(b, 0x80000000u);  // the object that ends the list
    put(b, 0);
    return list;
}

TEST(CPRMidiBrickEdits, ATracksRecordListIsWalkedRecordByRecord) {
    const auto list = recordList();
    const auto end = static_cast<std::int64_t>(list.bytes.size());
    EXPECT_EQ(CPRMidiBrickEdits::trackEventRecordStarts(list.bytes, 0, end), list.starts);
    EXPECT_EQ(CPRMidiBrickEdits::countTrackEventRecords(list.bytes, 0, end), 3);

    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    Bytes broken = list.bytes;  // the base declaration followed by data
    broken[static_cast<std::size_t>(list.declared) + 16] = std::byte{0x00};  // the marker of the declaration behind the base
    Bytes unframed = list.bytes;  // neither a declaration nor a class word
    unframed[static_cast<std::size_t>(list.starts[2]) + 6] = std::byte{0x00};
    Bytes long_ = list.bytes;  // the last object's size runs past the list
    writeUInt32BE(long_, list.starts[2] + 10, 400);
    const Case kCases[] = {
        {"a broken declaration run", broken, "CPR class declaration run of an MMidiTrackEvent record is broken"},
        {"no object framing", unframed, "unrecognized MMidiTrackEvent record framing"},
        {"an object past the list", long_, "MMidiTrackEvent record exceeds track"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            (void)CPRMidiBrickEdits::trackEventRecordStarts(c.bytes, 0, static_cast<std::int64_t>(c.bytes.size()));
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
        }
    }
}

}  // namespace
