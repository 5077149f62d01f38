#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

std::uint32_t u32(const Bytes& bytes, std::int64_t at) { return readUInt32BE(bytes, at); }

// Builds nested objects as the project stores them; positions are absolute, and the
// first 240 bytes are padding so that reference words (counted from 232) are positive.
struct ObjectBuilder {
    ByteSink sink;
    std::vector<ByteSink::Slot> open;
    ObjectBuilder() { sink.zeros(240, "padding"); }
    std::int64_t here() const { return static_cast<std::int64_t>(sink.written().size()); }
    // Opens an object of a class declared here; returns the declaration's position.
    std::int64_t declare(const std::string& name) {
        const auto at = here();
        sink.u32be(0xFFFFFFFFu, "marker");
        sink.u32be(static_cast<std::uint32_t>(name.size() + 1), "name length");
        sink.text(name, "name");
        sink.u8(0, "name end");
        sink.u16be(1, "version");
        open.push_back(sink.reserve(ByteSink::Int::u32be, "size"));
        return at;
    }
    // Opens an object of a class declared at `declaration`; returns the word's position.
    std::int64_t refer(std::int64_t declaration) {
        const auto at = here();
        sink.u32be(0x80000000u | static_cast<std::uint32_t>(declaration - 232), "class reference");
        open.push_back(sink.reserve(ByteSink::Int::u32be, "size"));
        return at;
    }
    void content(const std::string& text) { sink.text(text, "content"); }
    std::int64_t u32be(std::uint32_t value) {
        const auto at = here();
        sink.u32be(value, "field");
        return at;
    }
    void close() {
        const auto slot = open.back();
        open.pop_back();
        sink.patch(slot, static_cast<std::uint64_t>(here()) - sink.slotPosition(slot) - 4);
    }
    Bytes take() { return sink.take(); }
};

// Outer { AChild "abcd" } then, still inside Outer, a reference to AChild "wxyz", then
// a second declaration ALater and a reference to it.
struct Sample {
    Bytes bytes;
    std::int64_t outerDecl = 0, outerSize = 0, childDecl = 0, childSize = 0, childContent = 0;
    std::int64_t refWord = 0, laterDecl = 0, laterRef = 0, end = 0;
};
Sample sample() {
    ObjectBuilder b;
    Sample s;
    s.outerDecl = b.declare("MOuter");
    s.outerSize = b.here() - 4;
    s.childDecl = b.declare("AChild");
    s.childSize = b.here() - 4;
    s.childContent = b.here();
    b.content("abcd");
    b.close();
    s.refWord = b.refer(s.childDecl);
    b.content("wxyz");
    b.close();
    s.laterDecl = b.declare("ALater");
    b.content("1234");
    b.close();
    s.laterRef = b.refer(s.laterDecl);
    b.content("5678");
    b.close();
    b.close();
    s.end = b.here();
    s.bytes = b.take();
    return s;
}

std::set<std::int64_t> declarations(const Sample& s) { return CPRProjectBytes::declarationPositions(s.bytes); }

TEST(CPRProjectBytes, EnclosingSizeFieldsOutermostFirstAndAnObjectEndIsOutside) {
    const auto s = sample();
    struct Case {
        const char* name;
        std::int64_t position;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {"inside the child's content", s.childContent + 1, {s.outerSize, s.childSize}},
        {"at the child's end", s.childContent + 4, {s.outerSize}},
        {"in the header of the child", s.childDecl + 2, {s.outerSize}},
        {"at the outer end", s.end, {}},
        {"at position 0", 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPRProjectBytes::findEnclosingSizeFieldsByTarget(s.bytes, c.position), c.expected) << c.name;
    }
}

// Objects that end together: an outer one whose last child ends with it, then a lone
// object by reference. The index finds both that end at the shared end, and the enclosing
// search counts an end as outside its objects.
TEST(CPRProjectBytes, ObjectsEndingTogetherAreBothIndexedAndTheirEndIsOutsideThem) {
    ObjectBuilder b;
    b.declare("MOuter");
    const auto outerSize = b.here() - 4;
    b.content("x");
    const auto innerDecl = b.declare("AInner");
    const auto innerSize = b.here() - 4;
    const auto innerContent = b.here();
    b.content("abc");
    b.close();
    b.close();
    const auto nestedEnd = b.here();
    const auto loneWord = b.refer(innerDecl);
    const auto loneContent = b.here();
    b.content("lone");
    b.close();
    const auto loneEnd = b.here();
    const auto bytes = b.take();
    const auto index = CPRObjectIndex::index(bytes, {.origin = CPRProjectBytes::kReferenceOrigin});
    std::vector<std::int64_t> endingTogether;
    for (const auto& object : index.objects)
        if (object.end == nestedEnd) endingTogether.push_back(object.sizeField);
    EXPECT_EQ(endingTogether, (std::vector<std::int64_t>{outerSize, innerSize}));
    const auto* lone = CPRObjectIndex::objectWithHeader(index, loneWord);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->contentStart, loneContent);
    EXPECT_EQ(lone->end, loneEnd);
    EXPECT_EQ(lone->className, "AInner");
    EXPECT_TRUE(CPRProjectBytes::findEnclosingSizeFieldsByTarget(bytes, nestedEnd).empty());
    EXPECT_EQ(CPRProjectBytes::findEnclosingSizeFieldsByTarget(bytes, innerContent + 2),
              (std::vector<std::int64_t>{outerSize, innerSize}));
    EXPECT_EQ(CPRProjectBytes::firstDeclarationOffsets(bytes).at("AInner"), innerDecl);
}

TEST(CPRProjectBytes, RuntimeIDsAreFoundAndShiftedInPlaceOfTheirValues) {
    const auto withIDs = [](const std::vector<std::int64_t>& values, bool cutLast) {
        ByteSink sink;
        for (std::size_t k = 0; k < values.size(); ++k) {
            sink.text("abc", "filler");
            sink.text("RuntimeID", "key");
            sink.u8(0, "key end");
            sink.u16be(1, "key type");
            if (cutLast && k + 1 == values.size()) {
                sink.u32be(0, "cut value");
            } else {
                sink.i64be(values[k], "value");
            }
        }
        return sink.take();
    };
    const auto none = withIDs({}, false);
    EXPECT_EQ(CPRProjectBytes::maxRuntimeID(none), std::nullopt);
    EXPECT_EQ(CPRProjectBytes::minRuntimeID(none), std::nullopt);
    EXPECT_EQ(CPRProjectBytes::shiftRuntimeIDs(none, 7), none);

    const auto two = withIDs({5, -3}, false);
    EXPECT_EQ(CPRProjectBytes::maxRuntimeID(two), 5);
    EXPECT_EQ(CPRProjectBytes::minRuntimeID(two), -3);
    EXPECT_EQ(CPRProjectBytes::shiftRuntimeIDs(two, 10), withIDs({15, 7}, false));

    EXPECT_THROW((void)CPRProjectBytes::maxRuntimeID(withIDs({1, 2}, true)), CPRError);
    EXPECT_THROW((void)CPRProjectBytes::shiftRuntimeIDs(withIDs({std::numeric_limits<std::int64_t>::max()}, false), 1),
                 CPRError);
}

TEST(CPRProjectBytes, DeclarationScanRejectsShortLongAndUnprintableNames) {
    struct Case {
        const char* name;
        std::uint32_t length;
        std::string text;
        bool found;
    };
    const std::vector<Case> cases{
        {"length 2", 2, "A", false},
        {"length 3", 3, "AB", true},
        {"length 79", 79, std::string(78, 'N'), true},
        {"length 80", 80, std::string(79, 'N'), false},
        {"unprintable byte", 4, std::string("A\x01" "B"), false},
    };
    for (const auto& c : cases) {
        ByteSink sink;
        sink.u32be(0xFFFFFFFEu, "marker");
        sink.u32be(c.length, "length");
        sink.text(c.text, "name");
        sink.zeros(16, "tail");
        const auto bytes = sink.take();
        const auto found = CPRProjectBytes::scanClassDeclarations(bytes);
        EXPECT_EQ(!found.empty(), c.found) << c.name;
        if (c.found && !found.empty()) {
            EXPECT_EQ(found.front().name, c.text) << c.name;
        }
    }
}

TEST(CPRProjectBytes, TrackNameWireTakesTheFirstTerminatorWithAFittingLength) {
    ByteSink sink;
    sink.u32be(99, "wrong length");
    sink.text("xy", "junk");
    sink.bytes(std::vector<std::byte>{std::byte{0}, std::byte{0xEF}, std::byte{0xBB}, std::byte{0xBF}}, "terminator");
    const auto wireAt = static_cast<std::int64_t>(sink.written().size());
    sink.bytes(CPRProjectBytes::encodeNameWire("Bass DI"), "wire");
    const auto brick = sink.take();
    EXPECT_EQ(CPRProjectBytes::locateTrackNameWire(brick), (CPRProjectBytes::NameWire{wireAt, "Bass DI"}));
    const Bytes none(12, std::byte{0x41});
    EXPECT_THROW(CPRProjectBytes::locateTrackNameWire(none), CPRError);
}

TEST(CPRSplice, GrowthRepairsEnclosingSizesAndReferencesPastTheRange) {
    const auto s = sample();
    const auto set = declarations(s);
    const Bytes grown{std::byte{'A'}, std::byte{'B'}, std::byte{'C'}, std::byte{'D'}, std::byte{'E'}, std::byte{'F'}};
    struct Case {
        const char* name;
        std::int64_t position;
        std::int64_t oldLength;
        std::size_t newLength;
        bool childGrows;
        bool laterRefRewritten;  // ALater lies at or after the range end
    };
    const std::vector<Case> cases{
        {"inside the child", s.childContent + 1, 2, 6, true, true},
        {"shrinking the child", s.childContent, 3, 1, true, true},
        {"between the reference and ALater", s.laterDecl, 0, 6, false, true},
        {"inside ALater's successor", s.laterRef + 8, 2, 5, false, false},
    };
    for (const auto& c : cases) {
        const auto delta = static_cast<std::int64_t>(c.newLength) - c.oldLength;
        const auto replacement = std::span<const std::byte>(grown).first(c.newLength);
        const auto out = CPRSplice::spliceWithDeclarations(s.bytes, set, c.position, c.oldLength, replacement);
        ASSERT_EQ(static_cast<std::int64_t>(out.size()), static_cast<std::int64_t>(s.bytes.size()) + delta) << c.name;
        EXPECT_EQ(u32(out, s.outerSize), u32(s.bytes, s.outerSize) + delta) << c.name;
        EXPECT_EQ(u32(out, s.childSize), u32(s.bytes, s.childSize) + (c.childGrows ? delta : 0)) << c.name;
        // AChild is declared before every range: its reference keeps its word.
        const auto refWord = CPRSplice::movedPosition(s.refWord, c.position, c.oldLength, delta);
        EXPECT_EQ(u32(out, refWord), u32(s.bytes, s.refWord)) << c.name;
        const auto laterRef = CPRSplice::movedPosition(s.laterRef, c.position, c.oldLength, delta);
        const auto laterDecl = CPRSplice::movedPosition(s.laterDecl, c.position, c.oldLength, delta);
        if (c.position <= s.laterRef) {
            EXPECT_EQ(u32(out, laterRef), 0x80000000u | static_cast<std::uint32_t>(laterDecl - 232)) << c.name;
        }
        EXPECT_EQ(u32(out, laterRef) != u32(s.bytes, s.laterRef), c.laterRefRewritten && delta != 0) << c.name;
        // Every reference of the result still names the class it named before.
        const auto before = CPRSplice::collectBackReferences(s.bytes);
        const auto after = CPRSplice::collectBackReferences(out);
        ASSERT_EQ(after.size(), before.size()) << c.name;
        for (std::size_t k = 0; k < after.size(); ++k) {
            EXPECT_EQ(after[k].target, CPRSplice::movedPosition(before[k].target, c.position, c.oldLength, delta)) << c.name;
        }
    }
}

// A brick (a reference to AChild) between AChild and ALater, holding a class of its own,
// a reference to it and a reference to ALater, which lies behind the brick.
struct BrickSample {
    Bytes bytes;
    std::int64_t brickStart = 0, brickEnd = 0, innerContent = 0, innerRef = 0, laterRef = 0, laterDecl = 0, childDecl = 0;
};
// A brick between a declaration in front of it ("AChild", which its first and last words
// name) and one behind it ("ALater", which only words behind it may name: a class is
// declared before its objects).
BrickSample brickSample() {
    BrickSample s;
    {
        ObjectBuilder b;
        b.declare("MOuter");
        const auto child = b.declare("AChild");
        s.childDecl = child;
        b.content("abcd");
        b.close();
        s.brickStart = b.refer(child);
        const auto inner = b.declare("AInner");
        s.innerContent = b.here();
        b.content("ij");
        b.close();
        s.innerRef = b.refer(inner);
        b.content("kl");
        b.close();
        s.laterRef = b.refer(child);
        b.content("mn");
        b.close();
        b.close();
        s.brickEnd = b.here();
        s.laterDecl = b.declare("ALater");
        b.content("1234");
        b.close();
        b.refer(s.laterDecl);
        b.content("5678");
        b.close();
        b.close();
        s.bytes = b.take();
    }
    return s;
}

// Where the sample's brick lies in its project, with the declarations around it.
CPRSplice::BrickInProject brickPlace(const BrickSample& s) {
    CPRSplice::BrickInProject place{.start = s.brickStart};
    for (auto declaration : CPRClassDeclarationScan::scanClassDeclarations(s.bytes, place.geometry)) {
        if (declaration.declarationOffset < s.brickStart) {
            place.before.push_back(declaration);
        } else if (declaration.declarationOffset >= s.brickEnd) {
            declaration.declarationOffset -= s.brickEnd;
            place.behind.push_back(declaration);
        }
    }
    return place;
}

// An edit of a brick written apart from its project gives the brick the bytes the same
// edit of the whole project gives it: its own sizes grow, its words naming its own
// declaration or one behind it are re-pointed, those naming one in front of it stay.
TEST(CPRSplice, ABrickEditedApartGetsTheBytesTheProjectEditGivesIt) {
    const auto s = brickSample();
    const Bytes brick(s.bytes.begin() + s.brickStart, s.bytes.begin() + s.brickEnd);
    const auto place = brickPlace(s);
    const Bytes grown{std::byte{'A'}, std::byte{'B'}, std::byte{'C'}, std::byte{'D'}, std::byte{'E'}, std::byte{'F'}};
    struct Case {
        const char* name;
        std::int64_t position;
        std::int64_t oldLength;
        std::size_t newLength;
        bool innerRefMoves;
    };
    const Case kCases[] = {
        {"in front of the brick's own class", s.brickStart + 8, 0, 6, true},
        {"inside the brick's own class", s.innerContent + 1, 1, 4, false},
        {"shrinking the last object", s.laterRef + 8, 2, 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto delta = static_cast<std::int64_t>(c.newLength) - c.oldLength;
        const auto replacement = std::span<const std::byte>(grown).first(c.newLength);
        const auto whole = CPRSplice::spliceWithDeclarations(s.bytes, CPRProjectBytes::declarationPositions(s.bytes),
                                                             c.position, c.oldLength, replacement);
        const auto apart = CPRSplice::spliceBrick(brick, CPRSplice::surroundingsOf(place, brick),
                                                  CPRSplice::brickDeclarationPositions(place, brick),
                                                  c.position - s.brickStart, c.oldLength, replacement);
        EXPECT_EQ(apart, Bytes(whole.begin() + s.brickStart, whole.begin() + s.brickEnd + delta));
        EXPECT_EQ(u32(apart, 4), u32(brick, 4) + delta);  // the brick's own size
        const auto laterRef = CPRSplice::movedPosition(s.laterRef, c.position, c.oldLength, delta) - s.brickStart;
        EXPECT_EQ(u32(apart, laterRef), 0x80000000u | static_cast<std::uint32_t>(s.childDecl - 232));
        const auto innerRef = CPRSplice::movedPosition(s.innerRef, c.position, c.oldLength, delta) - s.brickStart;
        EXPECT_EQ(u32(apart, innerRef) != u32(brick, s.innerRef - s.brickStart), c.innerRefMoves);
        EXPECT_EQ(u32(apart, 0), u32(brick, 0));  // AChild lies in front of the brick
    }
}

// The words of a brick naming a declaration behind it are those the walk of the whole
// project lists inside the brick; a brick naming none of the filter's lists none.
TEST(CPRSplice, ABrickListsTheBackReferencesTheProjectWalkFindsInIt) {
    const auto s = brickSample();
    const Bytes brick(s.bytes.begin() + s.brickStart, s.bytes.begin() + s.brickEnd);
    const auto place = brickPlace(s);
    const auto brickEnd = static_cast<std::int64_t>(brick.size());
    struct Case {
        const char* name;
        std::int64_t target;  // in the project
        std::size_t listed;
    };
    const Case kCases[] = {
        {"the declaration in front of the brick", s.childDecl, 2},
        {"the declaration behind the brick", s.laterDecl, 0},
        {"a position behind it that no word names", s.laterDecl + 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<CPRSplice::BackReference> inBrick;
        for (const auto& reference : CPRSplice::collectBackReferences(s.bytes, std::set<std::int64_t>{c.target}))
            if (reference.word >= s.brickStart && reference.word < s.brickEnd)
                inBrick.push_back({reference.word - s.brickStart, reference.target - s.brickStart});
        const auto apart = CPRSplice::collectBrickBackReferences(brick, CPRSplice::surroundingsOf(place, brick),
                                                                 {c.target - s.brickEnd + brickEnd});
        EXPECT_EQ(apart, inBrick);
        EXPECT_EQ(apart.size(), c.listed);
    }
}

// Before its objects are walked, a brick's bytes are searched for the words naming the
// filter's declarations: the brick lists the back references its walk lists, wherever the
// words lie among bytes that read as parts of words, whether the declarations' words share
// their first byte (found by memchr) or not, and none naming a declaration behind it
// (the walk takes a word naming its own position or a later one for data).
TEST(CPRSplice, ABrickListsTheBackReferencesItsWalkListsWhereverItsWordsLie) {
    std::mt19937 random(20261230);
    // The bytes the words are made of, and others: a near word differs from one in its last bytes.
    const std::uint8_t kNoise[] = {0x80, 0x81, 0x00, 0x00, 0x01, 0x30, 0xFF, 0x7F};
    std::size_t listedInAll = 0;
    // The two declarations in front of the brick lie `spread` apart: 24 bytes (their words
    // share a first byte) or 16 MiB (they do not).
    for (const std::int64_t spread : {std::int64_t{24}, std::int64_t{0x0100'0000}}) {
        const std::int64_t first = -16, second = -16 - spread;
        for (std::size_t pad = 0; pad < 48; ++pad) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE("spread " + std::to_string(spread) + ", " + std::to_string(pad) + " bytes, round " +
                             std::to_string(round));
                const auto length = static_cast<std::int64_t>(pad) + 59;
                const auto behind = length + 8;
                const auto inner = 8 + static_cast<std::int64_t>(pad);  // declared in the brick
                const CPRSplice::BrickSurroundings around{
                    .origin = -0x0100'0000 - 64,
                    .isOutsideDeclaration = [&](std::int64_t at) { return at == first || at == second || at == behind; },
                    .outsideClassName = [&](std::int64_t at) { return at == first ? std::string("AFirst") : std::string("AOther"); }};
                const auto word = [&](std::int64_t declaration) {
                    return 0x80000000u | static_cast<std::uint32_t>(declaration - around.origin);
                };
                const auto noise = [&](Bytes& bytes, std::size_t n) {
                    for (std::size_t k = 0; k < n; ++k) {
                        const auto pick = static_cast<std::size_t>(random() % (std::size(kNoise) + 1));
                        bytes.push_back(pick < std::size(kNoise) ? static_cast<std::byte>(kNoise[pick])
                                                                 : static_cast<std::byte>(random() % 256));
                    }
                };
                // An object of the first class holding noise, an object declaring its class
                // inline, one of the second class (or, every other round, of the class
                // declared behind the brick), one of the inner class and noise again.
                Bytes brick;
                ByteSink::appendU32be(brick, word(first));
                ByteSink::appendU32be(brick, static_cast<std::uint32_t>(length - 8));
                noise(brick, pad);
                ByteSink::appendU32be(brick, 0xFFFFFFFFu);
                ByteSink::appendU32be(brick, 7);
                for (const char c : std::string_view("AInner")) brick.push_back(static_cast<std::byte>(c));
                brick.push_back(std::byte{0});
                ByteSink::appendU16be(brick, 1);
                ByteSink::appendU32be(brick, 2);
                noise(brick, 2);
                ByteSink::appendU32be(brick, word(round % 2 == 0 ? second : behind));
                ByteSink::appendU32be(brick, 4);
                noise(brick, 4);
                ByteSink::appendU32be(brick, word(inner));
                ByteSink::appendU32be(brick, 4);
                noise(brick, 8);
                ASSERT_EQ(static_cast<std::int64_t>(brick.size()), length);
                const std::set<std::int64_t> kFilters[] = {{first}, {second}, {first, second}, {behind}, {second, behind},
                                                           {inner}, {inner, behind}, {first, inner}, {first + 1}};
                for (const auto& filter : kFilters) {
                    std::vector<CPRSplice::BackReference> walked;
                    for (const auto& object : CPRSplice::listBrickObjects(brick, around)) {
                        if (CPRObjectIndex::declaresInline(brick, object)) continue;
                        const auto target = CPRObjectIndex::referenceTarget(brick, object.header, around.origin);
                        if (filter.contains(target)) walked.push_back({object.header, target});
                    }
                    EXPECT_EQ(CPRSplice::collectBrickBackReferences(brick, around, filter), walked);
                    listedInAll += walked.size();
                }
            }
        }
    }
    EXPECT_GT(listedInAll, 0u);
}

// A track brick (behind 240 bytes of project) whose events hold or name their clips: the
// first event holds its clip, the next two name it by plain words, the fourth holds a
// second clip and the fifth names that one; the track's automation node lies behind them,
// its second lane naming the automation track of the first.
Bytes referringTrack() {
    ObjectBuilder b;
    b.declare("MAudioTrackEvent");
    const auto event = b.declare("MAudioEvent");
    b.content(std::string(26, 'e'));
    const auto clip = b.declare("PAudioClip");
    const auto firstClip = b.here() - 4;
    b.content("clip");
    b.close();
    b.close();
    const auto namingEvent = [&](std::int64_t clipSizeField) {
        b.refer(event);
        b.content(std::string(26, 'f'));
        b.u32be(static_cast<std::uint32_t>(clipSizeField - 232));
        b.close();
    };
    namingEvent(firstClip);
    namingEvent(firstClip);
    b.refer(event);
    b.content(std::string(26, 'g'));
    b.refer(clip);
    const auto secondClip = b.here() - 4;
    b.content("second");
    b.close();
    b.close();
    namingEvent(secondClip);
    // The node's lanes: the first holds its automation track, the second names it.
    b.declare("MAutomationNode");
    const auto lane = b.declare("MAutomationTrackEvent");
    b.content(std::string(26, 'l'));
    const auto list = b.declare("MAutoListNode");
    b.content("points");
    b.close();
    b.u32be(0);  // no members
    b.declare("MAutomationTrack");
    const auto automationTrack = b.here() - 4;
    b.content("track");
    b.close();
    b.close();
    b.refer(lane);
    b.content(std::string(26, 'm'));
    b.refer(list);
    b.content("points");
    b.close();
    b.u32be(0);
    b.u32be(static_cast<std::uint32_t>(automationTrack - 232));
    b.close();
    b.close();
    b.close();
    return b.take();
}

// The brick of the object at `header` ... `end` of a project and its place there: the
// project's declarations in front of it and behind it, as a track run keeps them.
std::pair<Bytes, CPRSplice::BrickInProject> cutBrick(const Bytes& project, std::int64_t header, std::int64_t end,
                                                     const CPRGeometry& geometry,
                                                     const std::vector<CPRClassDecl>& declarations) {
    CPRSplice::BrickInProject place{.start = header, .geometry = geometry};
    for (auto declaration : declarations) {
        if (declaration.declarationOffset < header) {
            place.before.push_back(declaration);
        } else if (declaration.declarationOffset >= end) {
            declaration.declarationOffset -= end;
            declaration.reference -= end;
            place.behind.push_back(declaration);
        }
    }
    return {Bytes(project.begin() + header, project.begin() + end), place};
}

// A splice of a brick gives what it gave when the whole walk listed the brick's objects
// and plain references before the edit (or the same error): at every position of a
// hand-made track, and on the audio tracks of real projects at every byte of their last
// 200 (their automation node's last lane, behind whose automation track no object a plain
// reference names lies, so that the walk in front of the edit is left out) and every few
// hundred bytes in front of them. A splice made in the bytes it takes gives the same,
// whether they have room behind them for the edit or none.
TEST(CPRSplice, ABrickSpliceGivesWhatTheSpliceAfterTheWholeWalkGives) {
    struct Input {
        std::string name;
        Bytes brick;
        CPRSplice::BrickInProject place;
        std::int64_t everyByteFrom = 0;
        std::int64_t step = 1;
    };
    std::vector<Input> inputs;
    {
        const auto track = referringTrack();
        auto [brick, place] = cutBrick(track, 240, static_cast<std::int64_t>(track.size()), CPRGeometry{},
                                       CPRClassDeclarationScan::scanClassDeclarations(track, CPRGeometry{}));
        inputs.push_back({"hand-made track", std::move(brick), std::move(place)});
    }
    if (!SharedFixtures::missingCorpusFolder()) {
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
            const auto bytes = CPRTestProjects::readRealProject(path.filename().string());
            CPRParsedFile parsed;
            try {
                parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
            } catch (const std::exception&) {
                continue;  // an older generation or a RIF2 container
            }
            std::size_t tracks = 0;
            for (const auto& object : CPRSplice::listObjects(parsed)) {
                if (object.className != "MAudioTrackEvent" || ++tracks > 2) continue;
                const auto header = CPRObjectIndex::headerStart(bytes, object);
                auto [brick, place] = cutBrick(bytes, header, object.end, parsed.geometry, parsed.classDeclarations);
                const auto n = static_cast<std::int64_t>(brick.size());
                inputs.push_back({path.filename().string() + " track at " + std::to_string(header), std::move(brick),
                                  std::move(place), std::max<std::int64_t>(0, n - 200), 401});
            }
        }
    }
    const Bytes six{std::byte{'A'}, std::byte{'B'}, std::byte{'C'}, std::byte{'D'}, std::byte{'E'}, std::byte{'F'}};
    std::size_t referring = 0;
    std::size_t compared = 0;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        const auto& brick = input.brick;
        const auto around = CPRSplice::surroundingsOf(input.place, brick);
        const auto declarations = CPRSplice::brickDeclarationPositions(input.place, brick);
        const auto objects = CPRSplice::listBrickObjects(brick, around);
        const auto references = CPRSplice::collectBrickPlainReferences(brick, around);
        referring += !references.empty();
        using Outcome = std::pair<Bytes, std::string>;  // the bytes, or the error's message
        const auto outcome = [](auto&& splice) -> Outcome {
            try {
                return {splice(), ""};
            } catch (const CPRError& error) {
                return {{}, error.what()};
            }
        };
        const auto n = static_cast<std::int64_t>(brick.size());
        for (std::int64_t at = 0; at <= n; at += at >= input.everyByteFrom ? 1 : input.step) {
            for (const std::int64_t oldLength : {0, 2}) {
                const auto replacement = std::span<const std::byte>(six).first(oldLength == 0 ? 6 : 1);
                const auto fast = outcome([&] {
                    return CPRSplice::spliceBrick(brick, around, declarations, at, oldLength, replacement);
                });
                const auto walked = outcome([&] {
                    CPRSplice::Editor editor(brick,
                                             {.origin = around.origin,
                                              .isOutsideDeclaration = around.isOutsideDeclaration,
                                              .outsideClassName = around.outsideClassName,
                                              .declarations = declarations,
                                              .plainReferences = references},
                                             &objects);
                    editor.replace(at, oldLength, replacement);
                    return std::move(editor).take();
                });
                ASSERT_EQ(fast, walked) << oldLength << " bytes at " << at;
                for (const std::size_t room : {std::size_t{0}, std::size_t{64}}) {
                    Bytes owned;
                    owned.reserve(brick.size() + room);
                    owned.assign(brick.begin(), brick.end());
                    const auto taken = outcome([&] {
                        return CPRSplice::spliceBrick(std::move(owned), around, declarations, at, oldLength, replacement);
                    });
                    ASSERT_EQ(taken, walked) << oldLength << " bytes at " << at << ", taken with room for " << room;
                }
                compared += fast.second.empty();
            }
        }
    }
    EXPECT_GT(compared, inputs.front().brick.size());
    EXPECT_EQ(CPRSplice::collectBrickPlainReferences(inputs.front().brick,
                                                     CPRSplice::surroundingsOf(inputs.front().place, inputs.front().brick))
                  .size(),
              4u);
    EXPECT_GT(referring, 1u);  // a real track's events name clips too
}

// The words of a filter are the headers of the whole walk that name one of its targets:
// for each declaration alone, for all of them, for positions no word names (where the
// bytes are not walked) and for none, on hand-made objects and a generated project.
TEST(CPRSplice, BackReferencesOfAFilterAreThoseOfTheWholeWalkThatNameItsTargets) {
    const auto s = sample();
    const auto project = CPRTestProjects::minimal({.fillerTracks = 3}).bytes;
    const auto projectOrigin = CPRParsedArchive::parseCPRArchive(project).geometry.archiveBase;
    const std::pair<const Bytes*, std::int64_t> kInputs[] = {{&s.bytes, 232}, {&project, projectOrigin}};
    for (const auto& [bytes, origin] : kInputs) {
        const auto all = CPRSplice::collectBackReferences(*bytes, std::nullopt, origin);
        std::set<std::int64_t> named;
        for (const auto& reference : all) named.insert(reference.target);
        ASSERT_FALSE(named.empty()) << "origin " << origin;
        std::vector<std::set<std::int64_t>> filters{named, {}, {*named.begin() + 1}, {origin - 8, *named.rbegin() + 3}};
        for (const auto target : named) filters.push_back({target});
        for (const auto& filter : filters) {
            std::vector<CPRSplice::BackReference> want;
            for (const auto& reference : all)
                if (filter.contains(reference.target)) want.push_back(reference);
            EXPECT_EQ(CPRSplice::collectBackReferences(*bytes, filter, origin), want) << filter.size() << " targets";
        }
    }
}

TEST(CPRSplice, ExtraSizeFieldAfterThePositionIsMovedBeforeItGrows) {
    ObjectBuilder b;
    b.declare("MOuter");
    const auto inside = b.here();
    b.content("abcdefgh");
    b.close();
    const auto extra = b.u32be(1000);
    const auto bytes = b.take();
    const Bytes three(3, std::byte{'z'});
    const auto out = CPRSplice::spliceWithDeclarations(bytes, CPRProjectBytes::declarationPositions(bytes), inside + 2, 0,
                                                       three, {extra});
    EXPECT_EQ(u32(out, extra + 3), 1003u);
}

TEST(CPRSplice, EqualLengthChangesOnlyTheReplacedBytesAndRif2IsRefusedFirst) {
    const auto s = sample();
    const Bytes same{std::byte{'q'}, std::byte{'r'}};
    auto expected = s.bytes;
    expected[static_cast<std::size_t>(s.childContent)] = std::byte{'q'};
    expected[static_cast<std::size_t>(s.childContent + 1)] = std::byte{'r'};
    EXPECT_EQ(CPRSplice::spliceWithFixups(s.bytes, s.childContent, 2, same), expected);

    auto rif2 = s.bytes;
    rif2[0] = std::byte{'R'};
    rif2[1] = std::byte{'I'};
    rif2[2] = std::byte{'F'};
    rif2[3] = std::byte{'2'};
    try {
        (void)CPRSplice::spliceWithFixups(rif2, s.childContent, 2, same);
        FAIL() << "a RIF2 container was spliced";
    } catch (const CPRError& error) {
        EXPECT_EQ(error.kind, CPRError::Kind::readOnlyContainer);
        EXPECT_NE(std::string(error.what()).find("cprSplice"), std::string::npos) << error.what();
    }
}

// A word an edit moves is written only where it fits: a plain reference whose new value
// falls below the position its word counts from, or whose word lies past the bytes' end,
// is refused with the field, the value or the reach, and the byte.
TEST(CPRSplice, AnEditRefusesAPlainReferenceItCannotWrite) {
    const auto s = sample();
    const Bytes two(2, std::byte{'x'});
    const auto n = static_cast<std::int64_t>(s.bytes.size());
    struct Case {
        const char* name;
        CPRSplice::PlainLocator locator;
        std::string message;
    };
    const Case kCases[] = {
        {"a value below the word's origin", {.word = s.laterRef + 8, .target = s.laterDecl, .origin = s.laterDecl + 10},
         "plain reference: value " + std::to_string(std::numeric_limits<std::uint64_t>::max() - 7) + " does not fit 4 bytes at byte " +
             std::to_string(s.laterRef + 8 + 2)},
        {"a word past the end", {.word = n - 2, .target = s.laterDecl},
         "plain reference: 4 bytes at byte " + std::to_string(n) + " reach past the end at byte " + std::to_string(n + 2)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            (void)CPRSplice::spliceWithDeclarations(s.bytes, declarations(s), s.childContent, 0, two, {},
                                                    CPRProjectBytes::kReferenceOrigin, {c.locator});
            FAIL() << "the edit wrote the word";
        } catch (const CPRError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(CPRSplice, ProjectSpliceParsesFirstAndRefusesARangeOutsideTheBytes) {
    const auto project = CPRTestProjects::minimal();
    const Bytes two(2, std::byte{'x'});
    EXPECT_THROW((void)CPRSplice::spliceWithFixups(project.bytes, static_cast<std::int64_t>(project.bytes.size()) - 1, 4, two),
                 CPRError);
    const Bytes garbage(64, std::byte{0x41});
    EXPECT_THROW((void)CPRSplice::spliceWithFixups(garbage, 10, 1, two), CPRError);
}

// The edit of a whole project takes the size fields around the position and the words
// it re-points from the one walk that finds its plain references. At every position of a
// project, cutting through headers too, it gives the bytes of the edit that searches them
// apart (spliceWithDeclarations with the same declarations and plain references).
// The bytes an edit gives, or nothing when it refuses them (as a splice refuses with a
// CPRError): the edits compared below must refuse alike.
template <typename Edit>
std::optional<Bytes> attempt(const Edit& edit) {
    try {
        return edit();
    } catch (const CPRError&) {
        return std::nullopt;
    }
}

TEST(CPRSplice, ProjectEditAtEveryPositionGivesTheBytesOfTheSeparateSearches) {
    const auto project = CPRTestProjects::minimal();
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project.bytes));
    const auto origin = parsed.geometry.archiveBase;
    std::set<std::int64_t> declared;
    for (const auto& [offset, declaration] : parsed.classesByOffset) declared.insert(offset);
    auto locators = CPRSplice::collectTailLocators(parsed);
    const auto objects = CPRSplice::listObjects(project.bytes, origin);
    for (auto list : {CPRSplice::collectSegmentFileReferences(objects, project.bytes, origin),
                      CPRSplice::collectEventClipReferences(objects, project.bytes, origin),
                      CPRSplice::collectAutomationTrackReferences(objects, project.bytes, origin),
                      CPRSplice::collectIndexRowLocators(parsed)})
        for (auto locator : list) {
            locator.droppedWithRange = true;
            locators.push_back(locator);
        }
    const Bytes three{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    std::size_t compared = 0;
    for (std::int64_t position = 0; position <= static_cast<std::int64_t>(project.bytes.size()); ++position) {
        SCOPED_TRACE(position);
        const auto joint = attempt([&] { return CPRSplice::spliceWithFixups(project.bytes, position, 0, three); });
        const auto apart = attempt([&] {
            return CPRSplice::spliceWithDeclarations(project.bytes, declared, position, 0, three, {}, origin, locators);
        });
        ASSERT_EQ(joint, apart);
        compared += joint.has_value();
    }
    EXPECT_GT(compared, project.bytes.size() / 2);
}

// An edit of bytes the splice takes over goes in where they lie: at every position it
// gives the bytes of the copying edit (or refuses it alike), and bytes with room behind
// them for the growth keep their buffer.
TEST(CPRSplice, AnEditInPlaceGivesTheBytesOfTheCopyingEditAndKeepsABufferWithRoom) {
    const auto project = CPRTestProjects::minimal();
    struct Case {
        const char* name;
        std::int64_t oldLength;
        std::size_t replacementSize;
        std::size_t room;
    };
    const Case kCases[] = {
        {"insert with room", 0, 3, 16},
        {"insert without room", 0, 3, 0},
        {"growth filling the room exactly", 2, 5, 3},
        {"growth past the room", 2, 5, 2},
        {"shrink", 4, 1, 0},
        {"same length", 2, 2, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes replacement(c.replacementSize, std::byte{'r'});
        const auto growth = static_cast<std::int64_t>(c.replacementSize) - c.oldLength;
        const bool fits = growth <= static_cast<std::int64_t>(c.room);
        std::size_t kept = 0;
        for (std::int64_t position = 0; position <= static_cast<std::int64_t>(project.bytes.size()); ++position) {
            SCOPED_TRACE(position);
            const auto copied =
                attempt([&] { return CPRSplice::spliceWithFixups(project.bytes, position, c.oldLength, replacement); });
            const std::byte* buffer = nullptr;
            const auto edited = attempt([&] {
                Bytes owned;
                owned.reserve(project.bytes.size() + c.room);
                owned.assign(project.bytes.begin(), project.bytes.end());
                buffer = owned.data();
                return CPRSplice::spliceInPlaceWithFixups(std::move(owned), position, c.oldLength, replacement);
            });
            ASSERT_EQ(edited, copied);
            if (!edited) continue;
            // The optional holds the returned vector moved, so its buffer is the splice's.
            EXPECT_EQ(edited->data() == buffer, fits);
            kept += edited->data() == buffer;
        }
        if (fits) {
            EXPECT_GT(kept, project.bytes.size() / 2);
        }
    }
}

// An edit that takes the replacement's buffer gives the bytes of the copying edit at every
// position (or refuses it alike). Bytes with room behind them for the growth keep their
// buffer, as without it; bytes without go around the replacement in its buffer when that
// holds them all, and into a buffer of their own otherwise. A replacement shorter and one
// longer than the bytes move both ways within its buffer.
TEST(CPRSplice, AnEditTakingTheReplacementJoinsTheBytesInTheBufferThatHoldsThemAndGivesTheCopyingEditsBytes) {
    const auto project = CPRTestProjects::minimal();
    enum class Buffer { bytes, replacement, fresh };
    struct Case {
        const char* name;
        std::int64_t oldLength;
        std::size_t replacementSize;
        std::size_t bytesRoom;
        std::ptrdiff_t replacementRoom;  // its capacity past the joined size (negative: short of it)
        Buffer kept;
    };
    const auto longer = project.bytes.size() + 100;
    const Case kCases[] = {
        {"insert, the replacement's buffer holding the joined bytes", 0, 3, 0, 0, Buffer::replacement},
        {"insert, the replacement's buffer holding more", 0, 3, 0, 64, Buffer::replacement},
        {"insert of a replacement longer than the bytes", 0, longer, 0, 0, Buffer::replacement},
        {"insert, the replacement's buffer one byte short", 0, 3, 0, -1, Buffer::fresh},
        {"insert, the bytes with room for it", 0, 3, 3, 64, Buffer::bytes},
        {"growth over a replaced range", 2, 5, 0, 0, Buffer::replacement},
        {"shrink", 4, 1, 0, 4096, Buffer::bytes},
        {"same length", 2, 2, 0, 4096, Buffer::bytes},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes content(c.replacementSize, std::byte{'r'});
        const auto joined = project.bytes.size() + c.replacementSize - static_cast<std::size_t>(c.oldLength);
        std::size_t asCase = 0;
        for (std::int64_t position = 0; position <= static_cast<std::int64_t>(project.bytes.size()); ++position) {
            SCOPED_TRACE(position);
            const auto copied = attempt([&] { return CPRSplice::spliceWithFixups(project.bytes, position, c.oldLength, content); });
            const std::byte* bytesBuffer = nullptr;
            const std::byte* replacementBuffer = nullptr;
            const auto edited = attempt([&] {
                Bytes owned;
                owned.reserve(project.bytes.size() + c.bytesRoom);
                owned.assign(project.bytes.begin(), project.bytes.end());
                Bytes replacement;
                replacement.reserve(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(joined) + c.replacementRoom));
                replacement.assign(content.begin(), content.end());
                bytesBuffer = owned.data();
                replacementBuffer = replacement.data();
                return CPRSplice::spliceInPlaceWithFixups(std::move(owned), position, c.oldLength, std::move(replacement));
            });
            ASSERT_EQ(edited, copied);
            if (!edited) continue;
            // The optional holds the returned vector moved, so its buffer is the splice's.
            const auto kept = edited->data() == bytesBuffer         ? Buffer::bytes
                              : edited->data() == replacementBuffer ? Buffer::replacement
                                                                    : Buffer::fresh;
            EXPECT_EQ(static_cast<int>(kept), static_cast<int>(c.kept));
            asCase += kept == c.kept;
        }
        EXPECT_GT(asCase, project.bytes.size() / 2);
    }
}

// A project whose Video folder holds a video file naming a path object that a later child
// of the folder holds: the file lies before the path, so a walk behind a position between
// them meets the path and not the word naming it.
CPRTestProject withVideoFileBeforeItsPath() {
    auto project = CPRTestProjects::minimal(
        {.videoPoolWriters = {[](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
                                  w.fullDecl("VideoFile", 0);
                                  const auto size = w.openSize();
                                  at["videoFile.link"] = w.pos();
                                  w.zeros(20);
                                  w.closeSize(size);
                              },
                              [](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
                                  w.reference(at["FNPath"]);
                                  at["laterPath.size"] = w.pos();
                                  const auto size = w.openSize();
                                  w.wire("Clip");
                                  w.closeSize(size);
                              }},
         .fillerTracks = 2});
    project.bytes = project.withU32(project.at["videoFile.link"],
                                    static_cast<std::uint32_t>(project.at["laterPath.size"] - CPRProjectBytes::kReferenceOrigin));
    return project;
}

// The plain references behind a position, found from the objects behind it, are those of
// the whole walk that name a position there, in its order; where the objects behind it do
// not settle them (a clip named from before, a video file's path) none are given. Checked
// at every position of generated projects (one with a video file naming a path behind it)
// and at the bounds of the last objects and seeded positions of every real project.
TEST(CPRSplice, PlainReferencesBehindAPositionAreThoseOfTheWholeWalkNamingAPositionThere) {
    struct Input {
        std::string name;
        Bytes bytes;
        bool everyPosition = false;
    };
    const auto video = withVideoFileBeforeItsPath();
    std::vector<Input> inputs{{"generated", CPRTestProjects::minimal({.fillerTracks = 3}).bytes, true},
                              {"generated with a video file before its path", video.bytes, true}};
    if (!SharedFixtures::missingCorpusFolder())
        for (const auto& path : SharedFixtures::corpusFiles("cpr"))
            inputs.push_back({path.filename().string(), CPRTestProjects::readRealProject(path.filename().string())});
    std::size_t found = 0, declined = 0, videoReferences = 0;
    std::mt19937 random(7);
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(input.bytes));
        } catch (const std::exception&) {
            continue;  // an older generation or a RIF2 container
        }
        const auto objects = CPRSplice::listObjects(parsed);
        const auto all = CPRSplice::plainReferencesOf(parsed, objects);
        const auto n = static_cast<std::int64_t>(input.bytes.size());
        std::vector<std::int64_t> positions{-1, 0, n, n + 1};
        if (input.everyPosition) {
            for (std::int64_t at = 1; at < n; ++at) positions.push_back(at);
        } else {
            for (std::size_t k = objects.size() > 40 ? objects.size() - 40 : 0; k < objects.size(); ++k)
                for (const auto at : {objects[k].header, objects[k].header + 1, objects[k].sizeField, objects[k].contentStart, objects[k].end})
                    positions.push_back(at);
            for (int k = 0; k < 40; ++k) positions.push_back(std::uniform_int_distribution<std::int64_t>(0, n - 1)(random));
        }
        for (const auto at : positions) {
            const auto behind = CPRSplice::plainReferencesBehind(parsed, at);
            if (!behind) {
                ++declined;
                continue;
            }
            std::vector<CPRSplice::PlainLocator> want;
            for (const auto& reference : all)
                if (reference.target >= at) want.push_back(reference);
            ASSERT_EQ(*behind, want) << "at " << at;
            ++found;
        }
        if (input.bytes == video.bytes) {
            // The video file's reference is one of the whole walk's, and the positions
            // between the file and its path give none.
            const auto link = video.at.at("videoFile.link");
            videoReferences += static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& reference) {
                return reference.word == link && reference.target == video.at.at("laterPath.size");
            }));
            EXPECT_FALSE(CPRSplice::plainReferencesBehind(parsed, link + 20));
        }
    }
    EXPECT_EQ(videoReferences, 1u);
    EXPECT_GT(found, video.bytes.size());
    EXPECT_GT(declined, 0u);
}

// An edit re-points no plain reference naming a position before it: an edit given only
// those naming a position at or after its start gives the bytes of the edit given all of
// them, and the set of edits that finds them from the objects behind its first edit gives
// them too (or all refuse alike). An insertion and a replacement at every position of
// generated projects and at some 20 positions of every real project.
TEST(CPRSplice, AnEditGivenOnlyTheReferencesBehindItGivesTheBytesOfTheEditGivenAll) {
    struct Input {
        std::string name;
        Bytes bytes;
        std::int64_t step = 1;
    };
    std::vector<Input> inputs{{"generated", CPRTestProjects::minimal({.fillerTracks = 3, .fillerTrackBytes = 1024}).bytes},
                              {"generated with a video file before its path", withVideoFileBeforeItsPath().bytes}};
    if (!SharedFixtures::missingCorpusFolder())
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
            auto bytes = CPRTestProjects::readRealProject(path.filename().string());
            const auto step = std::max<std::int64_t>(1, static_cast<std::int64_t>(bytes.size()) / 20) | 1;
            inputs.push_back({path.filename().string(), std::move(bytes), step});
        }
    const Bytes three{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    std::size_t compared = 0;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        CPRParsedFile parsed;
        try {
            CPRParsedArchive::requireWritableRIFF(input.bytes, "edit");
            parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(input.bytes));
        } catch (const std::exception&) {
            continue;  // an older generation or a RIF2 container, which no splice edits
        }
        CPRSplice::Editor::Setup setup{.origin = parsed.geometry.archiveBase};
        for (const auto& [offset, declaration] : parsed.classesByOffset) setup.declarations.insert(offset);
        const auto all = CPRSplice::plainReferencesOf(parsed, CPRSplice::listObjects(parsed));
        const auto edited = [&](std::int64_t at, std::int64_t oldLength, bool onlyBehind) -> std::optional<Bytes> {
            auto given = setup;
            for (const auto& reference : all)
                if (!onlyBehind || reference.target >= at) given.plainReferences.push_back(reference);
            CPRSplice::Editor editor(input.bytes, std::move(given));
            try {
                editor.replace(at, oldLength, three, CPRSplice::containerSizeFieldsAround(input.bytes, at));
            } catch (const CPRError&) {
                return std::nullopt;
            }
            return std::move(editor).take();
        };
        for (std::int64_t at = 0; at + 5 <= static_cast<std::int64_t>(input.bytes.size()); at += input.step) {
            for (const std::int64_t oldLength : {0, 5}) {
                const auto withAll = edited(at, oldLength, false);
                ASSERT_EQ(edited(at, oldLength, true), withAll) << oldLength << " bytes at " << at;
                std::optional<Bytes> atOnce;
                try {
                    atOnce = CPRSplice::spliceEditsWithFixups(
                        input.bytes, {{.position = at, .oldLength = oldLength, .replacement = three,
                                       .extraSizeFields = CPRSplice::containerSizeFieldsAround(input.bytes, at)}});
                } catch (const CPRError&) {
                }
                ASSERT_EQ(atOnce, withAll) << oldLength << " bytes at " << at << " as a set of edits";
                compared += withAll.has_value();
            }
        }
    }
    EXPECT_GT(compared, inputs.front().bytes.size());
}

// A project whose Video folder's identifier and type code read as a class reference
// naming a declaration before them (a track's object padded to lie where the word points),
// with a size that would end inside the folder's one entry: only the entry the parse
// placed tells these bytes are data, so a walk without the parse's objects takes them for
// an object and misses the entry.
CPRTestProject withFolderBytesReadingAsAHeaderAcrossAnEntry() {
    const auto build = [](std::int64_t padding) {
        CPRTestProjectOptions options;
        options.extraTracks = {[padding](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
            w.baseDecl("MTrackEvent", 2);
            w.fullDecl("MAudioTrackEvent", 1);
            const auto size = w.openSize();
            w.zeros(static_cast<std::size_t>(padding));
            at["named.declaration"] = w.fullDecl("MTrackData", 1);
            const auto data = w.openSize();
            w.zeros(8);
            w.closeSize(data);
            w.closeSize(size);
        }};
        options.videoPoolWriters = {CPRTestProjects::videoFolderOfOneClip("folder")};
        return CPRTestProjects::minimal(options);
    };
    const auto unpadded = build(0);
    return build(unpadded.archiveBase + 0x10262 - unpadded.at.at("named.declaration"));
}

// An edit of a parsed project it takes, without the caller's walk, finds the plain
// references it re-points from the objects behind it where those settle them: it gives
// the bytes of the edit given the whole walk (or both refuse alike). An insertion and a
// replacement at every position of generated projects (one with a video file before its
// path), and at the ends of the pool folders' children (where the pool step adds its
// entries), the bounds of the last objects and seeded positions of every real project.
TEST(CPRSplice, AnEditInPlaceWithoutTheWalkGivesTheBytesOfTheEditWithTheWholeWalk) {
    struct Input {
        std::string name;
        Bytes bytes;
        bool everyPosition = false;
    };
    const auto trap = withFolderBytesReadingAsAHeaderAcrossAnEntry();
    std::vector<Input> inputs{{"generated", CPRTestProjects::minimal({.fillerTracks = 3}).bytes, true},
                              {"generated with a video file before its path", withVideoFileBeforeItsPath().bytes, true},
                              {"generated with folder bytes reading as a header across an entry", trap.bytes}};
    if (!SharedFixtures::missingCorpusFolder())
        for (const auto& path : SharedFixtures::corpusFiles("cpr"))
            inputs.push_back({path.filename().string(), CPRTestProjects::readRealProject(path.filename().string())});
    const Bytes three{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    std::mt19937 random(11);
    {
        // The trap is armed: the folder's bytes name the padded declaration, before them.
        const auto word = trap.at.at("folder") + 2;
        ASSERT_EQ(static_cast<std::int64_t>(readUInt32BE(trap.bytes, word) & 0x7FFFFFFFu) + trap.archiveBase,
                  trap.at.at("named.declaration"));
    }
    std::size_t compared = 0, behind = 0, poolEnds = 0;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        CPRParsedFile parsed;
        try {
            CPRParsedArchive::requireWritableRIFF(input.bytes, "edit");
            parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(input.bytes));
        } catch (const std::exception&) {
            continue;  // an older generation or a RIF2 container, which no splice edits
        }
        const auto objects = CPRSplice::listObjects(parsed);
        const auto n = static_cast<std::int64_t>(input.bytes.size());
        std::vector<std::int64_t> positions;
        if (input.everyPosition) {
            for (std::int64_t at = 0; at + 5 <= n; ++at) positions.push_back(at);
        } else if (input.bytes == trap.bytes) {
            // Every position from the track's padded object on: the pool and what follows it.
            for (std::int64_t at = trap.at.at("named.declaration"); at + 5 <= n; ++at) positions.push_back(at);
        } else {
            if (parsed.pool)
                for (const auto& folder : parsed.pool->folders) {
                    positions.push_back(folder.childrenEnd);
                    ++poolEnds;
                }
            for (std::size_t k = objects.size() > 6 ? objects.size() - 6 : 0; k < objects.size(); ++k)
                for (const auto at : {objects[k].header, objects[k].sizeField, objects[k].contentStart, objects[k].end})
                    positions.push_back(at);
            for (int k = 0; k < 6; ++k) positions.push_back(std::uniform_int_distribution<std::int64_t>(0, n - 5)(random));
        }
        const auto edited = [&](std::int64_t at, std::int64_t oldLength, const std::vector<CPRSplice::ProjectObject>* walk)
            -> std::optional<Bytes> {
            try {
                return CPRSplice::spliceParsedInPlaceWithFixups(CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(input.bytes)),
                                                                at, oldLength, three,
                                                                CPRSplice::containerSizeFieldsAround(input.bytes, at), walk);
            } catch (const CPRError&) {
                return std::nullopt;
            }
        };
        for (const auto at : positions) {
            behind += CPRSplice::plainReferencesBehind(parsed, at).has_value();
            for (const std::int64_t oldLength : {0, 5}) {
                if (at + oldLength > n) continue;
                const auto withWalk = edited(at, oldLength, &objects);
                ASSERT_EQ(edited(at, oldLength, nullptr), withWalk) << oldLength << " bytes at " << at;
                compared += withWalk.has_value();
            }
        }
    }
    // Most positions of the generated projects are settled by the objects behind them.
    EXPECT_GT(behind, inputs.front().bytes.size() / 2);
    EXPECT_GT(compared, inputs.front().bytes.size());
    if (!SharedFixtures::missingCorpusFolder()) {
        EXPECT_GT(poolEnds, 0u);
    }
}

// A segment field may hold a class reference word instead of a distance. Repairing
// it as a distance (its new position minus 276) would point the segment at no class;
// the repair re-points it at its declaration instead.
TEST(CPRSplice, SegmentRepairRewritesDistancesAndKeepsClassReferencesAsReferences) {
    ObjectBuilder b;
    b.declare("MPool");
    b.content("pad");
    const auto segmentDecl = b.declare("AClusterSegment");
    b.content("seg");
    b.close();
    b.content("...");
    b.sink.u32be(0x04010000u, "segment marker");
    b.u32be(0);
    const auto distanceField = b.u32be(0);
    b.sink.u32be(0x04010000u, "segment marker");
    b.u32be(0);
    const auto referenceField = b.u32be(0x80000000u | static_cast<std::uint32_t>(segmentDecl - 232));
    b.close();
    auto bytes = b.take();
    writeUInt32BE(bytes, distanceField, static_cast<std::uint32_t>(distanceField - 276));

    const auto fields = CPRProjectBytes::findSegmentSelfPointers(bytes);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_FALSE(fields[0].isClassReference());
    EXPECT_TRUE(fields[1].isClassReference());

    struct Case {
        const char* name;
        std::int64_t position;
        bool declarationMoves;
    };
    const std::vector<Case> cases{
        {"before the declaration", segmentDecl - 3, true},
        {"between the declaration and the fields", distanceField - 10, false},
        {"after both fields", referenceField + 4, false},
    };
    const Bytes insert(6, std::byte{'i'});
    for (const auto& c : cases) {
        const auto set = CPRProjectBytes::declarationPositions(bytes);
        const auto spliced = CPRSplice::spliceWithDeclarations(bytes, set, c.position, 0, insert);
        const auto out = CPRSplice::repairSegmentFields(spliced, fields, c.position, 0, 6);
        const auto newDistanceField = CPRSplice::movedPosition(distanceField, c.position, 0, 6);
        const auto newReferenceField = CPRSplice::movedPosition(referenceField, c.position, 0, 6);
        EXPECT_EQ(u32(out, newDistanceField), static_cast<std::uint32_t>(newDistanceField - 276)) << c.name;
        const auto declaration = segmentDecl + (c.declarationMoves ? 6 : 0);
        EXPECT_EQ(u32(out, newReferenceField), 0x80000000u | static_cast<std::uint32_t>(declaration - 232)) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()) + declaration + 8, 15), "AClusterSegment") << c.name;
    }
}

}  // namespace

namespace {

TEST(CPRProjectBytes, TemplateProbeKnowsAReferenceByItsSlotOnly) {
    const auto s = sample();
    struct Case {
        const char* name;
        std::set<std::int64_t> slots;
        std::set<std::int64_t> expected;
    };
    const auto inside = s.refWord + 8 + 1;
    const std::vector<Case> cases{
        {"the reference's slot is listed", {s.refWord}, {s.outerSize, s.refWord + 4}},
        {"no slot listed", {}, {s.outerSize}},
        {"another slot listed", {s.laterRef}, {s.outerSize}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPRProjectBytes::findTemplateEnclosingSizeFields(s.bytes, inside, c.slots), c.expected) << c.name;
    }
    const auto header = CPRProjectBytes::probeTemplateObjectHeader(s.bytes, s.refWord, s.end, s.end, {s.refWord});
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (CPRProjectBytes::ObjectHeader{s.refWord + 4, s.refWord + 8, s.refWord + 12}));
    // A limit before the object's end refuses it.
    EXPECT_FALSE(CPRProjectBytes::probeTemplateObjectHeader(s.bytes, s.refWord, s.refWord + 11, s.end, {s.refWord}));
}

// A brick whose class words are not bound yet (placeholders naming nothing): an edit at any
// position grows the objects those words head as the search by the words' positions finds
// them, moves the words behind it and drops a word the replaced bytes held.
TEST(CPRSpliceEditor, ABricksUnboundClassWordsHeadTheObjectsAnEditGrows) {
    auto s = sample();
    for (const auto word : {s.refWord, s.laterRef}) writeUInt32BE(s.bytes, word, 0x80000000u);
    const std::vector<CPRObjectIndex::ClassWord> words{{s.refWord, "AChild"}, {s.laterRef, "ALater"}};
    const std::vector<std::int64_t> positions{s.refWord, s.laterRef};
    const std::string three = "xyz";
    for (std::int64_t at = 1; at < s.end; ++at) {
        for (const std::int64_t oldLength : {0, 1}) {
            SCOPED_TRACE("at " + std::to_string(at) + ", replacing " + std::to_string(oldLength));
            const auto fields = CPRProjectBytes::findTemplateEnclosingSizeFields(s.bytes, at, std::span(positions));
            if (std::any_of(fields.begin(), fields.end(), [&](std::int64_t f) { return f + 4 > at && f < at + oldLength; }))
                continue;  // the edit would cut a size field: refused, as every edit is
            CPRSplice::Editor editor(s.bytes, {.classWords = words});
            editor.replace(at, oldLength, std::as_bytes(std::span(three)));
            const Bytes out(editor.bytes().begin(), editor.bytes().end());
            const auto delta = 3 - oldLength;
            for (const auto field : fields) {
                const auto moved = field >= at ? field + delta : field;
                EXPECT_EQ(static_cast<std::int64_t>(u32(out, moved)), static_cast<std::int64_t>(u32(s.bytes, field)) + delta);
            }
            std::vector<CPRObjectIndex::ClassWord> expected;
            for (const auto& word : words) {
                if (word.position + 4 > at && word.position < at + oldLength) continue;
                expected.push_back({CPRSplice::movedPosition(word.position, at, oldLength, delta), word.className});
            }
            EXPECT_EQ(editor.classWords(), expected);
        }
    }
}

TEST(CPRProjectBytes, BrickRegionReplacementGrowsTheObjectsAroundIt) {
    const auto s = sample();
    const Bytes five{std::byte{'1'}, std::byte{'2'}, std::byte{'3'}, std::byte{'4'}, std::byte{'5'}};
    struct Case {
        const char* name;
        std::int64_t position, oldLength;
        Bytes replacement;
        std::int64_t childGrowth, outerGrowth;
    };
    const std::vector<Case> cases{
        {"two bytes of the child become five", s.childContent + 1, 2, five, 3, 3},
        {"inserted at the child's end: only the owner grows", s.childContent + 4, 0, five, 0, 5},
        {"the child's content shrinks by three", s.childContent, 4, {std::byte{'z'}}, -3, -3},
        {"an equal-length change", s.childContent, 4, {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}}, 0, 0},
    };
    for (const auto& c : cases) {
        auto brick = s.bytes;
        std::vector<CPRSplice::RegionGrowth> log{{7, 7}};
        CPRSplice::replaceRegionWithSizeFixups(c.position, c.oldLength, c.replacement, brick, {}, log);
        const auto delta = static_cast<std::int64_t>(c.replacement.size()) - c.oldLength;
        EXPECT_EQ(static_cast<std::int64_t>(brick.size()), static_cast<std::int64_t>(s.bytes.size()) + delta) << c.name;
        EXPECT_EQ(static_cast<std::int64_t>(u32(brick, s.childSize)) - u32(s.bytes, s.childSize), c.childGrowth) << c.name;
        EXPECT_EQ(static_cast<std::int64_t>(u32(brick, s.outerSize)) - u32(s.bytes, s.outerSize), c.outerGrowth) << c.name;
        EXPECT_EQ(log, (std::vector<CPRSplice::RegionGrowth>{{7, 7}, {c.position, delta}})) << c.name;
        EXPECT_TRUE(std::equal(c.replacement.begin(), c.replacement.end(), brick.begin() + c.position)) << c.name;
    }
    auto brick = s.bytes;
    std::vector<CPRSplice::RegionGrowth> log;
    EXPECT_THROW(CPRSplice::replaceRegionWithSizeFixups(s.end - 2, 4, five, brick, {}, log), CPRError);
    EXPECT_EQ(brick, s.bytes);
    EXPECT_TRUE(log.empty());
}

// A brick cut from a project refers to declarations that stay in the project in front
// of it: its words are known by the positions given as extra declarations (counted from
// the brick, with the project's origin counted from it too).
TEST(CPRProjectBytes, BrickReferencesToTheProjectAreKnownByTheExtraDeclarations) {
    constexpr std::int64_t origin = -10000, declaration = -5000;
    ObjectBuilder b;
    const auto word = b.u32be(0x80000000u | static_cast<std::uint32_t>(declaration - origin));
    b.open.push_back(b.sink.reserve(ByteSink::Int::u32be, "size"));
    const auto content = b.here();
    b.content("abcdef");
    b.close();
    const auto brick = b.take();
    for (const bool known : {true, false}) {
        auto edited = brick;
        std::vector<CPRSplice::RegionGrowth> log;
        const std::set<std::int64_t> extra = known ? std::set<std::int64_t>{declaration} : std::set<std::int64_t>{};
        CPRSplice::replaceRegionWithSizeFixups(content + 2, 1, Bytes(4, std::byte{'x'}), edited, extra, log, origin);
        EXPECT_EQ(u32(edited, word + 4), known ? 9u : 6u) << (known ? "known" : "unknown");
    }
}

// A word of a plug-in's saved state (the float 1.0 as 00 00 80 3F reads as 0x803F0000)
// can point at four bytes of 0xFF somewhere in a large project. The walk takes an
// object only where the word names a class declaration (marker, length, printable
// name); the structural check of a 13 MB project refused it as a forward reference
// before.
TEST(CPRProjectBytes, AReferenceWordCountsOnlyWhereItNamesAnEarlierDeclaration) {
    const auto put = [](Bytes& bytes, std::size_t at, const std::vector<int>& values) {
        for (const int v : values) bytes[at++] = static_cast<std::byte>(v);
    };
    // The bytes are held by value: an initializer_list member would point at an
    // array that ends with the statement building the table.
    struct Case {
        const char* name;
        std::vector<int> atTarget;
        bool object;
    };
    const std::vector<Case> cases{
        {"a declaration of class 'Name'", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x05, 'N', 'a', 'm', 'e', 0x00}, true},
        {"a marker with no name length", {0xFF, 0xFF, 0xFF, 0xFF, 0xE2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
        {"a marker with an unprintable name", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x05, 0x01, 'a', 'm', 'e', 0x00}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The declaration at byte 8, then a reference word to it at byte 40 with 8 bytes of content.
        Bytes bytes(64, std::byte{0});
        put(bytes, 8, c.atTarget);
        put(bytes, 40, {0x80, 0x00, 0x00, 8, 0x00, 0x00, 0x00, 0x08});
        const auto header = CPRProjectBytes::probeObjectHeaderByTarget(bytes, 40, 64, 64, 0);
        EXPECT_EQ(header.has_value(), c.object);
        if (header) {
            EXPECT_EQ(*header, (CPRProjectBytes::ObjectHeader{44, 48, 56}));
        }
        // A class is declared before its objects: the same word before the declaration is data.
        Bytes forward(64, std::byte{0});
        put(forward, 8, {0x80, 0x00, 0x00, 40, 0x00, 0x00, 0x00, 0x08});
        put(forward, 40, c.atTarget);
        EXPECT_FALSE(CPRProjectBytes::probeObjectHeaderByTarget(forward, 8, 64, 64, 0));
    }
}

// Outer { Mid { Inner "abcd" } "mm" } then a reference to Inner "wxyz", a later
// declaration ALater "1234" and a reference to it "5678", all inside Outer, and a plain
// reference (ALater's size field minus the origin) in Outer's last bytes.
struct EditSample {
    Bytes bytes;
    std::int64_t outerSize = 0, midSize = 0, innerContent = 0, midEnd = 0, refWord = 0;
    std::int64_t laterDecl = 0, laterSize = 0, laterRef = 0, plainWord = 0, end = 0;
};
EditSample editSample() {
    ObjectBuilder b;
    EditSample s;
    b.declare("MOuter");
    s.outerSize = b.here() - 4;
    b.declare("MMid");
    s.midSize = b.here() - 4;
    const auto innerDecl = b.declare("AInner");
    s.innerContent = b.here();
    b.content("abcd");
    b.close();
    b.content("mm");
    b.close();
    s.midEnd = b.here();
    s.refWord = b.refer(innerDecl);
    b.content("wxyz");
    b.close();
    s.laterDecl = b.declare("ALater");
    s.laterSize = b.here() - 4;
    b.content("1234");
    b.close();
    s.laterRef = b.refer(s.laterDecl);
    b.content("5678");
    b.close();
    s.plainWord = b.u32be(static_cast<std::uint32_t>(s.laterSize - 232));
    b.close();
    s.end = b.here();
    s.bytes = b.take();
    return s;
}

CPRSplice::Editor editorOf(const EditSample& s) {
    return CPRSplice::Editor(s.bytes, CPRSplice::Editor::Setup{.declarations = CPRProjectBytes::declarationPositions(s.bytes),
                                                               .plainReferences = {{s.plainWord, s.laterSize}}});
}

// The objects of the bytes before an edit as they must lie after it: those the range
// held are gone, the others moved, and those around the range grown.
std::vector<CPRObjectIndex::Object> movedObjects(const std::vector<CPRObjectIndex::Object>& before, std::int64_t at,
                                                 std::int64_t oldLength, std::int64_t delta) {
    std::vector<CPRObjectIndex::Object> moved;
    for (auto object : before) {
        if (object.header >= at && object.header < at + oldLength) continue;
        // An object ending where the range starts neither holds the edit nor moves.
        object.end = object.end <= at ? object.end : object.end + delta;
        object.header = CPRSplice::movedPosition(object.header, at, oldLength, delta);
        object.sizeField = CPRSplice::movedPosition(object.sizeField, at, oldLength, delta);
        object.contentStart = CPRSplice::movedPosition(object.contentStart, at, oldLength, delta);
        moved.push_back(object);
    }
    return moved;
}

TEST(CPRSpliceEditor, AnEditKeepsEveryObjectReferenceAndTrackedPositionWhereAPlainWalkFindsIt) {
    const auto s = editSample();
    struct Case {
        const char* name;
        std::int64_t at;
        std::int64_t oldLength;
        std::string replacement;  // no byte of it reads as a header
    };
    const std::vector<Case> cases{
        {"growing two objects deep", s.innerContent + 1, 0, "xyz"},
        {"shrinking two objects deep", s.innerContent + 1, 2, ""},
        {"growing and replacing in the outer object", s.midEnd - 2, 2, "nnnnn"},
        {"growing right before the later declaration", s.laterDecl, 0, "pp"},
        {"shrinking the later object's content", s.laterSize + 4, 3, "q"},
    };
    const auto before = CPRObjectIndex::indexPlain(s.bytes, {}).objects;
    ASSERT_EQ(before.size(), 6u);
    for (const auto& c : cases) {
        auto editor = editorOf(s);
        const auto delta = static_cast<std::int64_t>(c.replacement.size()) - c.oldLength;
        const auto trackedBefore = editor.track(c.at - 1);
        const auto trackedInside = editor.track(c.at);
        const auto trackedAfter = editor.track(c.at + c.oldLength);
        const auto trackedEnd = editor.track(c.at, CPRSplice::Editor::AtInsertion::stays);
        const auto replacement = std::as_bytes(std::span(c.replacement));
        editor.replace(c.at, c.oldLength, replacement);
        const Bytes out(editor.bytes().begin(), editor.bytes().end());
        const auto moved = [&](std::int64_t p) { return CPRSplice::movedPosition(p, c.at, c.oldLength, delta); };

        const auto plain = CPRObjectIndex::indexPlain(out, {});
        EXPECT_EQ(plain.objects, movedObjects(before, c.at, c.oldLength, delta)) << c.name;
        EXPECT_TRUE(plain.overruns.empty()) << c.name;
        EXPECT_EQ(editor.index(), plain) << c.name << ": the editor's index is not that of its bytes";
        EXPECT_EQ(u32(out, moved(s.plainWord)), static_cast<std::uint32_t>(moved(s.laterSize) - 232)) << c.name;
        EXPECT_EQ(u32(out, moved(s.laterRef)), 0x80000000u | static_cast<std::uint32_t>(moved(s.laterDecl) - 232)) << c.name;
        EXPECT_EQ(editor.tracked(trackedBefore), c.at - 1) << c.name;
        // An insertion goes in front of a position it is made at.
        EXPECT_EQ(editor.tracked(trackedInside), c.oldLength > 0 ? c.at : c.at + delta) << c.name;
        EXPECT_EQ(editor.tracked(trackedAfter), c.at + c.oldLength + delta) << c.name;
        EXPECT_EQ(editor.tracked(trackedEnd), c.at) << c.name << ": an end an insertion is appended at moved";
    }
}

TEST(CPRSpliceEditor, EditsOneAfterAnotherKeepTheWalkAndTheReferencesOfTheLastBytes) {
    const auto s = editSample();
    auto editor = editorOf(s);
    const auto later = editor.track(s.laterRef);
    const std::string three = "xyz", one = "q";
    editor.replace(s.innerContent + 1, 0, std::as_bytes(std::span(three)));
    // Positions of the second edit are those of the bytes after the first.
    editor.replace(editor.tracked(later) + 8, 2, std::as_bytes(std::span(one)));
    const Bytes out(editor.bytes().begin(), editor.bytes().end());
    EXPECT_EQ(editor.index(), CPRObjectIndex::indexPlain(out, {}));
    EXPECT_EQ(u32(out, s.plainWord + 3 - 1), static_cast<std::uint32_t>(s.laterSize + 3 - 232));
    EXPECT_EQ(u32(out, s.outerSize), u32(s.bytes, s.outerSize) + 2);
}

// An editor given no index looks for the words it re-points by walking from the first
// declaration behind the edit; one given the whole walk looks through all of it. Both give
// the same bytes (or refuse alike) for an insertion and a removal at every position of a
// generated project and at some 60 positions of every real project.
TEST(CPRSpliceEditor, AnEditWithoutTheIndexGivesTheBytesOfTheEditWithTheWholeWalk) {
    std::vector<Bytes> projects{CPRTestProjects::minimal({.fillerTracks = 3}).bytes};
    std::vector<std::int64_t> steps{1};
    if (!SharedFixtures::missingCorpusFolder()) {
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
            auto bytes = CPRTestProjects::readRealProject(path.filename().string());
            steps.push_back(std::max<std::int64_t>(1, static_cast<std::int64_t>(bytes.size()) / 60) | 1);
            projects.push_back(std::move(bytes));
        }
    }
    const Bytes three{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    std::size_t compared = 0;
    for (std::size_t k = 0; k < projects.size(); ++k) {
        const auto& bytes = projects[k];
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        } catch (const std::exception&) {
            continue;  // an older generation or a RIF2 container
        }
        CPRSplice::Editor::Setup setup{.origin = parsed.geometry.archiveBase};
        for (const auto& [offset, declaration] : parsed.classesByOffset) setup.declarations.insert(offset);
        const auto whole = CPRObjectIndex::index(bytes, {.origin = setup.origin}).objects;
        const auto edited = [&](std::int64_t at, std::int64_t oldLength, bool withIndex) -> std::optional<Bytes> {
            CPRSplice::Editor editor(bytes, setup, withIndex ? &whole : nullptr);
            try {
                editor.replace(at, oldLength, three);
            } catch (const CPRError&) {
                return std::nullopt;
            }
            return std::move(editor).take();
        };
        for (std::int64_t at = 0; at + 5 <= static_cast<std::int64_t>(bytes.size()); at += steps[k]) {
            for (const std::int64_t oldLength : {0, 5}) {
                const auto fast = edited(at, oldLength, false);
                ASSERT_EQ(fast, edited(at, oldLength, true)) << "project " << k << ", " << oldLength << " bytes at " << at;
                compared += fast.has_value();
            }
        }
    }
    EXPECT_GT(compared, projects.front().size());
}

TEST(CPRSpliceEditor, TheSmallestEditsShowInTheDump) {
    ObjectBuilder b;
    b.declare("MOuter");
    const auto decl = b.declare("AInner");
    const auto content = b.here();
    b.content("ab");
    b.close();
    b.refer(decl);
    b.content("cd");
    b.close();
    b.close();
    const auto bytes = b.take();
    const std::string one = "x";
    struct Case {
        const char* name;
        std::int64_t at, oldLength;
        std::string replacement;
        std::string dump;
    };
    const std::vector<Case> cases{
        {"a byte into the first inner object", content + 1, 0, one,
         "240 MOuter size@257 [261, 295)\n"
         "  261 AInner size@278 [282, 285)\n"
         "  285 AInner size@289 [293, 295)\n"},
        {"a byte out of it", content, 1, "",
         "240 MOuter size@257 [261, 293)\n"
         "  261 AInner size@278 [282, 283)\n"
         "  283 AInner size@287 [291, 293)\n"},
    };
    for (const auto& c : cases) {
        CPRSplice::Editor editor(bytes, {.declarations = CPRProjectBytes::declarationPositions(bytes)});
        editor.replace(c.at, c.oldLength, std::as_bytes(std::span(c.replacement)));
        EXPECT_EQ(CPRObjectIndex::dump(editor.index()), c.dump) << c.name;
    }
}

TEST(CPRSpliceEditor, ARangeOutsideTheBytesOrASizeFieldItHoldsIsRefused) {
    const auto s = editSample();
    const std::string three = "xyz";
    auto editor = editorOf(s);
    EXPECT_THROW(editor.replace(s.end - 1, 4, std::as_bytes(std::span(three))), CPRError);
    EXPECT_THROW(editor.replace(s.innerContent, 2, std::as_bytes(std::span(three)), std::vector<std::int64_t>{s.innerContent}),
                 CPRError);
    EXPECT_EQ(Bytes(editor.bytes().begin(), editor.bytes().end()), s.bytes) << "a refused edit changed the bytes";
}

}  // namespace

namespace {

// A brick whose class words are not bound yet, with what makes the walk of it hard to
// follow through an edit: objects declared inline, one behind the run of its base class's
// declaration, an object with a reference field at its content start (a word just behind
// the field is data), words that head objects only because they are given, an attribute
// value of -1 (eight bytes of FF that read as markers of no declaration), a marker whose
// name one printable byte makes a declaration, and a high byte that heads nothing.
struct WordBrick {
    Bytes bytes;
    std::vector<CPRObjectIndex::ClassWord> words;
    std::int64_t tail = 0;  // plain content of the outer object, behind every other
};
WordBrick wordBrick() {
    ObjectBuilder b;
    WordBrick brick;
    b.declare("MOuter");
    b.declare("AChild");
    b.content("abcd");
    b.close();
    brick.words.push_back({b.refer(232), "AWord"});
    b.content("wx");
    b.u32be(0xFFFFFFFFu);
    b.u32be(0xFFFFFFFFu);
    b.content("\x01yz\xC3\xA9");
    b.close();
    b.sink.u32be(0xFFFFFFFEu, "base marker");
    b.sink.u32be(6, "base name length");
    b.sink.text("GBase", "base name");
    b.sink.u8(0, "base name end");
    b.sink.u16be(1, "base version");
    b.declare("MDerived");
    b.content("1234");
    b.close();
    b.declare("AudioCluster");
    b.content("abcdef");
    brick.words.push_back({b.refer(232), "AInCluster"});
    b.content("ij");
    b.close();
    b.close();
    // A marker whose name holds an unprintable byte: no declaration, until an edit of it.
    b.sink.u32be(0xFFFFFFFFu, "marker of no declaration");
    b.sink.u32be(6, "its name length");
    b.sink.text("A\x01" "BCD", "its unprintable name");
    b.sink.u8(0, "its name end");
    b.sink.u16be(1, "its version");
    b.sink.u32be(2, "its size");
    b.content("zz");
    brick.tail = b.here();
    b.content("tail of the outer object");
    b.close();
    brick.bytes = b.take();
    return brick;
}

using namespace std::string_view_literals;

Bytes text(std::string_view value) {
    const auto view = std::as_bytes(std::span(value));
    return Bytes(view.begin(), view.end());
}

Bytes wordBytes(std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    return Bytes(word.begin(), word.end());
}

// An editor's edit, or the error it refused it with.
std::optional<std::string> replaceOrRefusal(CPRSplice::Editor& editor, std::int64_t at, std::int64_t oldLength, const Bytes& with) {
    try {
        editor.replace(at, oldLength, with);
    } catch (const CPRError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace

// An editor that takes the caller's walk keeps it through the edits that cannot move a
// header (plain bytes in the content of one object) and walks again after the others. At
// every position of a generated brick, two edits one after the other give the bytes, the
// class words and the refusals of an editor that walks before every edit, and the index
// it holds after each is the plain walk of its bytes.
TEST(CPRSpliceEditor, AnEditorKeepingItsWalkGivesWhatAWalkBeforeEveryEditGives) {
    const auto brick = wordBrick();
    const CPRObjectIndex::Surroundings around{.classWords = std::span<const CPRObjectIndex::ClassWord>(brick.words)};
    const auto walked = CPRObjectIndex::indexPlain(brick.bytes, around);
    ASSERT_EQ(walked.objects.size(), 6u);
    struct Edit {
        const char* name;
        std::int64_t oldLength;
        Bytes with;
    };
    const Edit edits[] = {
        {"an insertion", 0, text("xyz")},
        {"a shorter replacement", 2, text("q")},
        {"a printable byte in place of one", 1, text("q")},
        {"a removal", 3, {}},
        {"bytes that read as a declaration", 1, text("\xFF\xFF\xFF\xFF\x00\x00\x00\x04" "Abc\x00\x00\x01\x00\x00\x00\x01z"sv)},
        {"a high byte", 0, text("\xC3\xA9")},
    };
    const auto n = static_cast<std::int64_t>(brick.bytes.size());
    std::size_t kept = 0, compared = 0;
    for (std::int64_t at = 0; at < n; ++at) {
        for (const auto& first : edits) {
            for (const auto& second : edits) {
                SCOPED_TRACE(std::string(first.name) + " at " + std::to_string(at) + ", then " + second.name);
                CPRSplice::Editor following(brick.bytes, {.classWords = brick.words}, walked);
                ASSERT_TRUE(following.holdsIndex());
                CPRSplice::Editor walking(brick.bytes, {.classWords = brick.words});
                const auto thenAt = at / 2;
                for (const auto& [where, edit] : {std::pair{at, &first}, std::pair{thenAt, &second}}) {
                    if (where + edit->oldLength > static_cast<std::int64_t>(walking.bytes().size())) break;
                    const auto refused = replaceOrRefusal(walking, where, edit->oldLength, edit->with);
                    ASSERT_EQ(replaceOrRefusal(following, where, edit->oldLength, edit->with), refused);
                    if (refused) break;
                    ASSERT_TRUE(std::equal(following.bytes().begin(), following.bytes().end(), walking.bytes().begin(),
                                           walking.bytes().end()));
                    ASSERT_EQ(following.classWords(), walking.classWords());
                    ++compared;
                    if (!following.holdsIndex()) continue;
                    ++kept;
                    const Bytes now(following.bytes().begin(), following.bytes().end());
                    ASSERT_EQ(following.index(),
                              CPRObjectIndex::indexPlain(now, {.classWords = std::span<const CPRObjectIndex::ClassWord>(*following.classWords())}));
                }
            }
        }
    }
    // Most edits are of plain content and keep the walk; those of headers, of markers and
    // of bytes that read as a declaration do not.
    EXPECT_GT(kept, compared / 3);
    EXPECT_LT(kept, compared);
}

// A walk made before the caller changed the bytes is taken only where it still is their
// walk: a size changed, a declaration or a word's first byte written over, or a marker
// written into content each make the editor walk again, and its edit is the same.
TEST(CPRSpliceEditor, AWalkTheBytesNoLongerGiveIsNotTaken) {
    const auto brick = wordBrick();
    const CPRObjectIndex::Surroundings around{.classWords = std::span<const CPRObjectIndex::ClassWord>(brick.words)};
    const auto walked = CPRObjectIndex::indexPlain(brick.bytes, around);
    const auto& outer = walked.objects.front();
    const auto& word = *CPRObjectIndex::objectWithHeader(walked, brick.words.front().position);
    const auto& child = walked.objects[1];
    struct Case {
        const char* name;
        std::int64_t at;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a size one byte shorter", outer.sizeField, wordBytes(readUInt32BE(brick.bytes, outer.sizeField) - 1)},
        {"a child's size past its owner", child.sizeField, wordBytes(0x1000)},
        {"a class word's first byte that no word has", word.header, text("\xFE")},
        {"a declaration's name made unprintable", child.header + 8, text("\x01")},
        {"a declaration written into content", brick.tail,
         text("\xFF\xFF\xFF\xFF\x00\x00\x00\x03" "Ab\x00\x00\x01\x00\x00\x00\x01z"sv)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = brick.bytes;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.at);
        CPRSplice::Editor given(bytes, {.classWords = brick.words}, walked);
        EXPECT_FALSE(given.holdsIndex());
        CPRSplice::Editor walking(bytes, {.classWords = brick.words});
        const auto at = child.contentStart + 1;
        ASSERT_EQ(replaceOrRefusal(given, at, 0, text("xyz")), replaceOrRefusal(walking, at, 0, text("xyz")));
        EXPECT_TRUE(std::equal(given.bytes().begin(), given.bytes().end(), walking.bytes().begin(), walking.bytes().end()));
    }
    // Unchanged bytes: the walk is theirs.
    EXPECT_TRUE(CPRSplice::Editor(brick.bytes, {.classWords = brick.words}, walked).holdsIndex());
}
