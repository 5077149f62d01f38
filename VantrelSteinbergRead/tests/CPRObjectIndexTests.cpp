#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Objects written by hand: a class declared inline ("FF FF FF FF", the length, the name, its
// NUL, revision 0, the size), or a reference word naming an earlier declaration; sizes are
// patched when an object closes.
class Objects {
public:
    std::int64_t declare(std::string_view name, bool base = false) {
        const auto at = here();
        u32(base ? 0xFFFFFFFEu : 0xFFFFFFFFu);
        u32(static_cast<std::uint32_t>(name.size() + 1));
        for (const char c : name) bytes_.push_back(static_cast<std::byte>(c));
        bytes_.push_back(std::byte{0});
        u16(0);
        if (!base) open();
        return at;
    }
    std::int64_t refer(std::int64_t declaration, std::int64_t origin = 0) {
        const auto at = here();
        u32(0x80000000u | static_cast<std::uint32_t>(declaration - origin));
        open();
        return at;
    }
    void close() {
        const auto field = sizes_.back();
        sizes_.pop_back();
        put(field, static_cast<std::uint32_t>(here() - field - 4));
    }
    void raw(std::initializer_list<int> values) {
        for (const int v : values) bytes_.push_back(static_cast<std::byte>(v));
    }
    void fill(std::size_t count, int value) { bytes_.insert(bytes_.end(), count, static_cast<std::byte>(value)); }
    void u32(std::uint32_t v) { raw({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)}); }
    void u16(std::uint16_t v) { raw({v >> 8, v & 0xFF}); }
    void put(std::int64_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes_[static_cast<std::size_t>(at + k)] = static_cast<std::byte>((v >> (24 - 8 * k)) & 0xFF);
    }
    std::int64_t here() const { return static_cast<std::int64_t>(bytes_.size()); }
    Bytes take() { return std::move(bytes_); }

private:
    void open() {
        sizes_.push_back(here());
        u32(0);
    }
    Bytes bytes_;
    std::vector<std::int64_t> sizes_;
};

const CPRObjectIndex::Surroundings kFromZero{.origin = 0};

// The smallest cases, each index as text: nesting, a reference to an earlier declaration, a
// base declaration, and the words that read as headers but are none.
TEST(CPRObjectIndex, FindsObjectsByTheirDeclarationsAndEarlierOnes) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string index;
    };
    const auto nested = [] {
        Objects o;
        o.declare("MOuter");
        const auto inner = o.declare("AInner");
        o.raw({'a', 'b'});
        o.close();
        o.refer(inner);
        o.raw({'c', 'd'});
        o.close();
        o.close();
        return o.take();
    };
    const auto based = [] {
        Objects o;
        o.declare("MBase", true);
        o.declare("MThing");
        o.raw({1, 2, 3, 4, 5, 6, 7, 8, 9});
        o.close();
        return o.take();
    };
    const auto forward = [] {
        // A word naming the declaration behind it, with a fitting size: data.
        Objects o;
        o.declare("MOuter");
        o.raw({0x80, 0, 0, 30, 0, 0, 0, 1, 0});  // names byte 30, size 1
        o.declare("ALater");
        o.raw({'x'});
        o.close();
        o.close();
        return o.take();
    };
    const auto nameless = [] {
        // A marker whose length is out of bounds, then one whose name is unprintable.
        Objects o;
        o.declare("MOuter");
        o.raw({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 80, 0, 0, 0, 0});
        o.raw({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3, 'A', 0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0});
        o.close();
        return o.take();
    };
    const Case kCases[] = {
        {"nested objects and a reference", nested(), "0 MOuter size@17 [21, 54)\n  21 AInner size@38 [42, 44)\n  44 AInner size@48 [52, 54)\n"},
        {"a base class before the concrete one", based(), "16 MThing size@33 [37, 46)\n"},
        {"a reference naming a later declaration", forward(),
         "0 MOuter size@17 [21, 52)\n  30 ALater size@47 [51, 52)\nforward 21 names 30\n"},
        {"markers without a declaration", nameless(), "0 MOuter size@17 [21, 52)\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRObjectIndex::dump(CPRObjectIndex::index(c.bytes, kFromZero)), c.index);
    }
}

// The header rule reads a header only when all of it lies inside the bytes and its object
// ends at or before the limit: an inline declaration with a printable name and a size of at
// least 1, or a word naming an earlier declaration (a base declaration too, away from the
// origin).
TEST(CPRObjectIndex, AHeaderIsReadOnlyWhenWhole) {
    // At 300: FF FF FF FF, name wire of 5 ("ABCD" and 0), revision 1, size 12. At 400 a word
    // naming 232 + 68 = 300, size 4.
    Bytes whole(600);
    const auto put = [](Bytes& bytes, std::int64_t at, std::initializer_list<int> values) {
        for (const int v : values) bytes[static_cast<std::size_t>(at++)] = static_cast<std::byte>(v);
    };
    put(whole, 300, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 5, 'A', 'B', 'C', 'D', 0, 0, 1, 0, 0, 0, 12});
    put(whole, 400, {0x80, 0, 0, 68, 0, 0, 0, 4});
    const auto with = [&](std::int64_t at, int value) {
        auto bytes = whole;
        bytes[static_cast<std::size_t>(at)] = static_cast<std::byte>(value);
        return bytes;
    };
    using Header = CPRObjectIndex::Header;
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t position;
        std::int64_t limit;
        std::optional<Header> header;
    };
    const Case kCases[] = {
        {"a declaration ending at the limit", whole, 300, 331, Header{315, 319, 331}},
        {"a declaration ending past the limit", whole, 300, 330, std::nullopt},
        {"a name holding a tab", with(309, '\t'), 300, 600, std::nullopt},
        {"a declaration of size 0", with(318, 0), 300, 600, std::nullopt},
        {"a word naming a declaration", whole, 400, 600, Header{404, 408, 412}},
        {"a word naming a base declaration", with(303, 0xFE), 400, 600, Header{404, 408, 412}},
        {"a word naming zeros", with(403, 100), 400, 600, std::nullopt},
        {"a header cut short by the bytes' end", whole, 596, 600, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRObjectIndex::headerAt(c.bytes, c.position, c.limit, {.origin = 232}), c.header);
    }
}

// An integer attribute (type 00 01) holding -1 ends in FF FF FF FF, and the name of the
// attribute after it then reads as a declaration ("flags") whose object would outgrow its
// owner: that is data, no finding. Any other value or type before it leaves an overrun.
TEST(CPRObjectIndex, AnAttributeOfMinusOneBeforeAKeyIsNoOverrun) {
    struct Case {
        const char* name;
        std::initializer_list<int> before;  // the attribute's type and the first half of its value
        bool overrun;
    };
    const Case kCases[] = {
        {"an integer attribute of -1", {0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"an attribute of another type", {0, 2, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"an integer of 4294967295", {0, 1, 0, 0, 0, 0}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Objects o;
        o.declare("MOuter");
        o.raw({'k', 'e', 'y'});
        o.raw(c.before);
        const auto marker = o.here();
        o.raw({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 6, 'f', 'l', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 16});
        o.close();
        for (int k = 0; k < 16; ++k) o.raw({0});  // the bytes the false object would end in
        const auto bytes = o.take();
        const auto found = CPRObjectIndex::index(bytes, kFromZero);
        ASSERT_EQ(found.objects.size(), 1u);
        EXPECT_EQ(CPRObjectIndex::isMinusOneAttributeTail(bytes, marker), !c.overrun);
        ASSERT_EQ(found.overruns.size(), c.overrun ? 1u : 0u);
        if (c.overrun) {
            EXPECT_EQ(found.overruns.front().position, marker);
        }
        EXPECT_EQ(CPRObjectIndex::indexPlain(bytes, kFromZero), found);
    }
}

// A brick whose class words are not bound yet (they hold the template's words, or a
// placeholder): the words given head objects wherever they point and take the class given
// with them, no other word heads one even where it names a declaration of the bytes, and
// an inline declaration still heads its object. The walk probing every byte agrees.
TEST(CPRObjectIndex, ABricksUnboundClassWordsHeadItsObjectsByWhereTheyLie) {
    Objects o;
    const auto track = o.refer(0);  // a placeholder: it names byte 0, itself
    const auto inner = o.declare("AInner");
    o.raw({'a', 'b'});
    o.close();
    const auto unlisted = o.refer(inner);  // names the declaration above, but is no class word
    o.raw({'c'});
    o.close();
    const auto listed = o.here();
    o.u32(0x80001234u);  // a word of the template's own project
    o.u32(2);
    o.raw({'d', 'e'});
    o.close();
    const auto bytes = o.take();
    const std::vector<CPRObjectIndex::ClassWord> words{{track, "MTrackEvent"}, {listed, "MListNode"}};
    struct Case {
        const char* name;
        CPRObjectIndex::Surroundings around;
        std::string index;
    };
    const Case kCases[] = {
        {"words bound by the declarations they name", kFromZero,
         "8 AInner size@25 [29, 31)\n31 AInner size@35 [39, 40)\n"},
        {"the brick's class words given", CPRObjectIndex::Surroundings{.origin = 0, .classWords = words},
         "0 MTrackEvent size@4 [8, 50)\n  8 AInner size@25 [29, 31)\n  40 MListNode size@44 [48, 50)\n"},
        // Counted from far in front, every word names a position before the brick: the
        // project's declarations there head objects and name their classes, the others none.
        {"words naming the project's declarations in front of the brick",
         CPRObjectIndex::Surroundings{.origin = -10000,
                                      .isOutsideDeclaration = [](std::int64_t p) { return p == -10000 || p == 0x1234 - 10000; },
                                      .outsideClassName = [](std::int64_t p) {
                                          return std::string(p == -10000 ? "MTrackEvent" : "MListNode");
                                      }},
         "0 MTrackEvent size@4 [8, 50)\n  8 AInner size@25 [29, 31)\n  40 MListNode size@44 [48, 50)\n"},
    };
    ASSERT_EQ(unlisted, 31);
    ASSERT_EQ(listed, 40);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRObjectIndex::dump(CPRObjectIndex::index(bytes, c.around)), c.index);
        EXPECT_EQ(CPRObjectIndex::indexPlain(bytes, c.around), CPRObjectIndex::index(bytes, c.around));
        // The compact walk keeps the class names it has to make itself (a brick's words, the
        // project's declarations in front) as it keeps those read in the bytes.
        EXPECT_EQ(CPRObjectIndex::expanded(CPRObjectIndex::compactIndex(bytes, c.around)),
                  CPRObjectIndex::index(bytes, c.around));
        // The walk to a position names the objects around it as the whole walk does.
        const auto whole = CPRObjectIndex::index(bytes, c.around).objects;
        for (const auto position : {std::int64_t{30}, std::int64_t{48}}) {
            std::vector<CPRObjectIndex::Object> holding;
            for (const auto& object : whole)
                if (object.contentStart <= position && position < object.end) holding.push_back(object);
            EXPECT_EQ(CPRObjectIndex::objectsAround(bytes, position, c.around), holding) << position;
        }
    }
}

// `objects` put into each filler at every position: the walk finds what the plain walk
// finds, and the compact index expands to it. Counts the placings where the walk found
// the objects (two or more), which a test asks to be most of them.
int placedAtEveryPosition(const std::vector<std::pair<std::string, Bytes>>& fillers, const Bytes& objects) {
    int found = 0;
    for (const auto& [name, filler] : fillers) {
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            SCOPED_TRACE(name + " at " + std::to_string(at));
            auto bytes = filler;
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), objects.begin(), objects.end());
            const CPRObjectIndex::Surroundings around{.origin = static_cast<std::int64_t>(at)};
            const auto fast = CPRObjectIndex::index(bytes, around);
            EXPECT_EQ(fast, CPRObjectIndex::indexPlain(bytes, around));
            EXPECT_EQ(CPRObjectIndex::expanded(CPRObjectIndex::compactIndex(bytes, around)), fast);
            if (::testing::Test::HasFailure()) return found;
            found += fast.objects.size() >= 2;
        }
    }
    return found;
}

// The walk passes over bytes below 0x80 eight at a time and stops probing nowhere else: a
// header written at any position of filler bytes is found as the walk that probes every byte
// finds it, with what the filler itself reads as.
TEST(CPRObjectIndex, TheFastWalkFindsWhatThePlainWalkFindsAtEveryPosition) {
    const auto object = [] {
        Objects o;
        const auto declaration = o.declare("MThing");
        o.raw({1, 2, 3});
        o.close();
        o.refer(declaration);
        o.raw({0x81, 0x82, 0x83, 0x84});
        o.close();
        return o.take();
    };
    // The last filler mixes high bytes into low ones at steps that eight does not divide, so
    // that a high byte falls at every place of an eight-byte step.
    Bytes mixed(96, std::byte{0x41});
    for (std::size_t k = 3; k < mixed.size(); k += 5) mixed[k] = std::byte{0x90};
    const std::vector<Bytes> fillers = {Bytes(96, std::byte{0x41}), Bytes(96, std::byte{0x80}),
                                        Bytes(96, std::byte{0xFF}), mixed};
    std::vector<std::pair<std::string, Bytes>> named;
    for (const auto& filler : fillers) named.emplace_back("filler " + std::to_string(named.size()), filler);
    EXPECT_GT(placedAtEveryPosition(named, object()), 96);
}

// The walk passes over high bytes that head nothing sixteen at a time, keeping only those
// with a zero byte four bytes on (a name length's first byte, or a small size's) and turning
// down markers whose length is out of bounds. Fillers made of such bytes (words with a size
// behind them that names nothing or reaches too far, markers with lengths at the bounds and
// just past them, values of -1, and seeded mixes of these) with an object put in at every
// position: the walk finds what the plain walk finds.
TEST(CPRObjectIndex, HighBytesThatHeadNothingArePassedAsThePlainWalkTurnsThemDownAtEveryPosition) {
    const auto object = [] {
        Objects o;
        const auto declaration = o.declare("MThing");
        o.raw({0xFE, 0, 0, 0, 0x90, 0, 0, 0});
        o.close();
        o.refer(declaration);
        o.raw({0x81, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
        o.close();
        return o.take();
    };
    const auto repeated = [](std::initializer_list<int> unit) {
        Bytes filler;
        while (filler.size() < 120)
            for (const int v : unit) filler.push_back(static_cast<std::byte>(v));
        return filler;
    };
    std::vector<std::pair<std::string, Bytes>> fillers = {
        {"words of size 1 naming nothing", repeated({0x80, 1, 2, 3, 0, 0, 0, 1, 0x41})},
        {"words whose size reaches past the end", repeated({0x85, 0, 0, 0, 0, 0, 0xFF, 0x41})},
        {"markers of length 2", repeated({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0x41, 0, 0, 0})},
        {"markers of length 3", repeated({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3, 0x41, 0x42, 0, 0, 0, 0, 0, 0, 9})},
        {"markers of length 79", repeated({0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 79, 0x41})},
        {"markers of length 80", repeated({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 80, 0x41})},
        {"values of -1", repeated({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0})},
    };
    for (unsigned seed = 0; seed < 4; ++seed) {
        std::mt19937 random(seed);
        const int kinds[] = {0x00, 0x41, 0x80, 0x9C, 0xFE, 0xFF};
        Bytes filler(120);
        for (auto& b : filler) b = static_cast<std::byte>(kinds[random() % 6]);
        fillers.emplace_back("seeded mix " + std::to_string(seed), std::move(filler));
    }
    EXPECT_GT(placedAtEveryPosition(fillers, object()), 1000);
}

// A word's size of 2^24 or more has a byte other than zero four bytes after the word's
// first: the walk keeps such words where the object around them ends 2^24 bytes on or more,
// up to a word whose object ends exactly where its owner ends. A byte that heads nothing in
// front of the word brings the walk there sixteen bytes at a time.
TEST(CPRObjectIndex, AWordWhoseSizeIsTwoToTheTwentyFourOrMoreHeadsAnObjectWhereItsOwnerHoldsIt) {
    constexpr std::size_t kLarge = std::size_t{1} << 24;
    struct Case {
        std::size_t size;
        std::size_t tail;  // bytes of the owner behind the word's object
        std::size_t lead;  // where the byte heading nothing lies in front of the word
    };
    const Case cases[] = {{kLarge - 1, 0, 1}, {kLarge, 0, 1}, {kLarge, 0, 9}, {kLarge, 1, 9}, {kLarge + 1, 0, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " with " + std::to_string(c.tail) + " behind, lead " +
                     std::to_string(c.lead));
        Objects o;
        o.declare("MOuter");
        const auto thing = o.declare("MThing");
        o.fill(4, 0x41);
        o.close();
        o.fill(16, 0x41);
        o.raw({0xFE});
        o.fill(c.lead - 1, 0x41);
        const auto word = o.refer(thing);
        o.fill(c.size, 0x41);
        o.close();
        o.fill(c.tail, 0x41);
        o.close();
        const auto bytes = o.take();
        const auto fast = CPRObjectIndex::index(bytes, kFromZero);
        ASSERT_EQ(fast, CPRObjectIndex::indexPlain(bytes, kFromZero));
        const auto* object = CPRObjectIndex::objectWithHeader(fast, word);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->end - object->contentStart, static_cast<std::int64_t>(c.size));
    }
}

// An object declared inline with its base classes in front: its header runs from the first
// base declaration, and it is found from any declaration of the run; a run that breaks off
// (a base declaration followed by data) heads no object, nor does a position inside the run.
TEST(CPRObjectIndex, AnObjectIsFoundFromTheStartOfItsDeclarationRun) {
    Objects o;
    o.declare("MOuter");
    const auto run = o.declare("MFirstBase", true);
    const auto second = o.declare("ASecondBase", true);
    const auto own = o.declare("MThing");
    o.raw({1, 2, 3});
    o.close();
    const auto broken = o.declare("MLoneBase", true);
    o.raw({'n', 'o', ' ', 'm', 'a', 'r', 'k', 'e', 'r'});
    o.close();
    const auto bytes = o.take();
    const auto index = CPRObjectIndex::index(bytes, kFromZero);
    const auto* thing = CPRObjectIndex::objectWithHeader(index, own);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(CPRObjectIndex::headerStart(bytes, *thing), run);
    EXPECT_EQ(CPRObjectIndex::headerStart(bytes, index.objects.front()), 0);
    EXPECT_EQ(CPRObjectIndex::runStartBefore(bytes, second), run);
    struct Case {
        const char* name;
        std::int64_t position;
        const CPRObjectIndex::Object* object;
    };
    const Case kCases[] = {
        {"the first base declaration", run, thing},
        {"the second base declaration", second, thing},
        {"the object's own declaration", own, thing},
        {"inside the first declaration", run + 4, nullptr},
        {"a base declaration before data", broken, nullptr},
        {"past the bytes", static_cast<std::int64_t>(bytes.size()), nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRObjectIndex::objectStartingAt(index, bytes, c.position), c.object);
    }
    EXPECT_FALSE(CPRObjectIndex::runDeclarationAt(bytes, broken));
    EXPECT_EQ(CPRObjectIndex::runDeclarationAt(bytes, run)->position, own);
}

// Every object of every real project is found again from where its header starts.
TEST(CPRObjectIndex, EveryObjectOfAProjectIsFoundFromItsHeaderStart) {
    std::vector<Bytes> projects{CPRTestProjects::minimal({.fillerTracks = 3}).bytes};
    if (!SharedFixtures::missingCorpusFolder())
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) projects.push_back(PlatformFileIO::readFile(path));
    int based = 0;
    for (const auto& bytes : projects) {
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(bytes);
        } catch (const CPRError&) {
            continue;  // an older generation the reader refuses
        }
        const auto index = CPRObjectIndex::index(parsed);
        for (const auto& object : index.objects) {
            const auto start = CPRObjectIndex::headerStart(bytes, object);
            based += start != object.header;
            ASSERT_EQ(CPRObjectIndex::objectStartingAt(index, bytes, start), &object) << "object at " << object.header;
        }
    }
    EXPECT_GT(based, 0);
}

// The low bytes are passed over up to the first high byte, wherever it lies in its step of
// eight; a step that would cross the bound is not looked into.
TEST(CPRObjectIndex, PassingLowBytesStopsOnTheFirstHighByte) {
    Bytes bytes(40, std::byte{0x41});
    bytes[13] = std::byte{0x80};
    bytes[14] = std::byte{0xFF};
    bytes[31] = std::byte{0xC3};
    struct Case {
        std::int64_t from, bound, expected;
    };
    const Case kCases[] = {
        {0, 40, 13},   // inside the second step
        {8, 40, 13},   // the step that holds it, from its start
        {13, 40, 13},  // on it
        {14, 40, 14},  // the next high byte, at once
        {15, 40, 31},  // the last byte of a step
        {15, 30, 23},  // the step holding it crosses the bound: where that step starts
        {32, 40, 40},  // a last step of low bytes that ends at the bound
        {33, 40, 33},  // fewer than eight bytes left
        {0, 12, 8},    // no step holding the high byte fits before the bound
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.bound));
        EXPECT_EQ(CPRObjectIndex::passLowBytes(bytes, c.from, c.bound), c.expected);
    }
}

// Declarations of names of every length allowed and one past each bound, each with a byte
// just outside the printable range (or just inside it) at every place of the name, alone
// and beside others, a base marker and markers one bit off, and the bytes cut short at
// every length: a declaration is read where its marker, length and every byte of its name
// are as the rule says, and nowhere else.
TEST(CPRObjectIndex, ADeclarationIsReadWhereItsMarkerLengthAndNameAre) {
    const auto plain = [](const Bytes& bytes, std::int64_t p) -> std::optional<CPRObjectIndex::Declaration> {
        const auto n = static_cast<std::int64_t>(bytes.size());
        const auto b = [&](std::int64_t i) { return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]); };
        if (p < 0 || p + 8 > n || b(p) != 0xFF || b(p + 1) != 0xFF || b(p + 2) != 0xFF || b(p + 3) < 0xFE) return std::nullopt;
        const std::int64_t length = (std::int64_t{b(p + 4)} << 24) | (b(p + 5) << 16) | (b(p + 6) << 8) | b(p + 7);
        if (length < 3 || length > 79 || p + 8 + length > n) return std::nullopt;
        for (std::int64_t k = 0; k + 1 < length; ++k)
            if (b(p + 8 + k) < 0x20 || b(p + 8 + k) > 0x7E) return std::nullopt;
        return CPRObjectIndex::Declaration{p, b(p + 3) == 0xFE, length - 1, p + 8 + length, p + 10 + length};
    };
    const auto check = [&](const Bytes& bytes) {
        for (std::int64_t p = -1; p <= static_cast<std::int64_t>(bytes.size()); ++p)
            ASSERT_EQ(CPRObjectIndex::declarationAt(bytes, p), plain(bytes, p)) << "at " << p;
    };
    const auto declaration = [](unsigned last, std::size_t length, std::string name) {
        Bytes bytes{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, static_cast<std::byte>(last)};
        for (const auto shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::byte>((length >> shift) & 0xFF));
        name.resize(length > 0 ? length - 1 : 0, 'q');
        for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
        bytes.insert(bytes.end(), {std::byte{0}, std::byte{0}, std::byte{1}});
        return bytes;
    };
    for (const std::size_t length : {2u, 3u, 4u, 8u, 9u, 10u, 16u, 17u, 18u, 25u, 78u, 79u, 80u}) {
        SCOPED_TRACE(length);
        check(declaration(0xFF, length, "MAudioEvent"));
        for (const unsigned last : {0xFEu, 0xFDu, 0x7Fu}) check(declaration(last, length, "CmObject"));
        for (std::size_t k = 0; k + 1 < length; ++k)
            for (const unsigned odd : {0x00u, 0x1Fu, 0x20u, 0x7Eu, 0x7Fu, 0x80u, 0xFFu}) {
                std::string name(length - 1, 'A');
                name[k] = static_cast<char>(odd);
                auto bytes = declaration(0xFF, length, name);
                const auto twice = declaration(0xFE, length, std::string(length - 1, 'z'));
                bytes.insert(bytes.end(), twice.begin(), twice.end());
                check(bytes);
            }
    }
    const auto whole = declaration(0xFF, 30, "MTrackVariationCollectionName");
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) check(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
}

// Against the steps of eight taken one by one, from every position to every bound of
// bytes whose high bytes stand alone, in pairs, a step and more apart and at the ends: the
// pass, which looks at two steps at once where both fit, stops where they stop.
TEST(CPRObjectIndex, PassingLowBytesStopsWhereStepsOfEightStop) {
    const auto plain = [](const Bytes& bytes, std::int64_t from, std::int64_t bound) {
        auto i = from;
        for (; i + 8 <= bound; i += 8)
            for (std::int64_t k = 0; k < 8; ++k)
                if (static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i + k)]) >= 0x80) return i + k;
        return i;
    };
    Bytes bytes(90, std::byte{0x7F});
    for (const std::size_t high : {0u, 9u, 10u, 23u, 24u, 47u, 48u, 63u, 80u, 89u}) bytes[high] = std::byte{0x80};
    bytes[10] = std::byte{0xFF};
    const auto n = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t from = 0; from <= n; ++from)
        for (auto bound = from; bound <= n; ++bound)
            ASSERT_EQ(CPRObjectIndex::passLowBytes(bytes, from, bound), plain(bytes, from, bound)) << from << " to " << bound;
}

// Every project of the corpus that parses, and a generated one with tracks, indexed both
// ways alike.
TEST(CPRObjectIndex, EveryProjectIsIndexedAlikeByBothWalks) {
    std::vector<Bytes> projects{CPRTestProjects::minimal({.fillerTracks = 6}).bytes};
    if (SharedFixtures::missingCorpusFolder()) {
        std::cerr << "shared fixtures absent: only the generated project is indexed\n";
    } else {
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
            const auto extension = path.extension().string();
            if (extension == ".cpr" || extension == ".npr") projects.push_back(PlatformFileIO::readFile(path));
        }
    }
    int indexed = 0;
    for (const auto& bytes : projects) {
        CPRParsedFile parsed;
        try {
            parsed = CPRParsedArchive::parseCPRArchive(bytes);
        } catch (const CPRError&) {
            continue;  // an older generation the reader refuses
        }
        const auto placed = CPRFalseHeaders::placedObjects(parsed);
        const CPRObjectIndex::Surroundings around{.origin = parsed.geometry.archiveBase, .placed = placed};
        const auto fast = CPRObjectIndex::index(parsed);
        EXPECT_EQ(fast, CPRObjectIndex::index(bytes, around));
        EXPECT_EQ(fast, CPRObjectIndex::indexPlain(bytes, around));
        EXPECT_EQ(CPRObjectIndex::expanded(CPRObjectIndex::compactIndex(parsed)), fast);
        ++indexed;
    }
    EXPECT_GT(indexed, 0);
}


// A compact entry holds an object's offsets in less room than an Object: every object of a
// project and of one with the longest class name is looked up at every byte by header, size
// field and content start as in the whole index, and by the place of its class name; a name no
// object has has no place. The packing keeps a header beyond 32 bits and the largest step and
// size whole. A look-up started near where the last one ended finds the same.
TEST(CPRObjectIndex, ACompactIndexIsLookedUpAsTheWholeIndexAtEveryPosition) {
    Objects o;
    const std::string longest(CPRObjectIndex::kMaxDeclaredLength - 1, 'L');
    const auto outer = o.declare("AOuter");
    o.declare(longest);
    o.raw({1, 2, 3});
    o.close();
    o.refer(outer);
    o.raw({4});
    o.close();
    o.close();
    struct Case {
        const char* name;
        Bytes bytes;
        CPRObjectIndex::Surroundings around;
    };
    const auto project = CPRTestProjects::minimal({.fillerTracks = 2}).bytes;
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto placed = CPRFalseHeaders::placedObjects(parsed);
    const Case kCases[] = {
        {"objects written by hand", o.take(), kFromZero},
        {"a generated project", project, {.origin = parsed.geometry.archiveBase, .placed = placed}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto whole = CPRObjectIndex::index(c.bytes, c.around);
        const auto compact = CPRObjectIndex::compactIndex(c.bytes, c.around);
        ASSERT_EQ(compact.objects.size(), whole.objects.size());
        ASSERT_GT(whole.objects.size(), 1u);
        for (std::int64_t position = -1; position <= static_cast<std::int64_t>(c.bytes.size()); ++position) {
            const auto agree = [&](const CPRObjectIndex::Object* want, const CPRObjectIndex::CompactObject* got) {
                ASSERT_EQ(want != nullptr, got != nullptr) << position;
                if (want) {
                    EXPECT_EQ(want - whole.objects.data(), got - compact.objects.data()) << position;
                }
            };
            agree(CPRObjectIndex::objectWithHeader(whole, position), CPRObjectIndex::objectWithHeader(compact, position));
            agree(CPRObjectIndex::objectWithSizeField(whole, position), CPRObjectIndex::objectWithSizeField(compact, position));
            agree(CPRObjectIndex::objectWithContentStart(whole, position),
                  CPRObjectIndex::objectWithContentStart(compact, position));
        }
        // Asked from where the last look-up ended, in ascending and descending order and at
        // random, or from any place at all: each answer is the halving search's.
        std::vector<std::int64_t> asked;
        for (std::int64_t position = -1; position <= static_cast<std::int64_t>(c.bytes.size()); ++position) asked.push_back(position);
        auto shuffled = asked;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        const std::vector<std::int64_t> descending(asked.rbegin(), asked.rend());
        std::mt19937 random(11);
        for (const auto* order : {&std::as_const(asked), &descending, &std::as_const(shuffled)}) {
            std::size_t nearHeader = 0, nearSizeField = 0, nearContent = 0;
            for (const auto position : *order) {
                EXPECT_EQ(CPRObjectIndex::objectWithHeaderNear(compact, position, nearHeader),
                          CPRObjectIndex::objectWithHeader(compact, position)) << position;
                EXPECT_EQ(CPRObjectIndex::objectWithSizeFieldNear(compact, position, nearSizeField),
                          CPRObjectIndex::objectWithSizeField(compact, position)) << position;
                EXPECT_EQ(CPRObjectIndex::objectWithContentStartNear(compact, position, nearContent),
                          CPRObjectIndex::objectWithContentStart(compact, position)) << position;
                auto anywhere = static_cast<std::size_t>(random() % (compact.objects.size() + 3));
                EXPECT_EQ(CPRObjectIndex::objectWithSizeFieldNear(compact, position, anywhere),
                          CPRObjectIndex::objectWithSizeField(compact, position)) << position;
            }
        }
        for (std::size_t k = 0; k < whole.objects.size(); ++k) {
            const auto& name = whole.objects[k].className;
            EXPECT_EQ(CPRObjectIndex::classNameOf(compact, compact.objects[k]), name);
            EXPECT_EQ(CPRObjectIndex::classIdOf(compact, name), compact.objects[k].classId);
        }
        EXPECT_EQ(CPRObjectIndex::classIdOf(compact, "ANoSuchClass"), std::nullopt);
    }
    const auto far = (std::int64_t{1} << 40) + 3;
    const CPRObjectIndex::CompactObject entry{.headerAndStep = (static_cast<std::uint64_t>(far) << 8) | 89u,
                                              .size = 0xFFFF'FFFFu};
    EXPECT_EQ(CPRObjectIndex::headerOf(entry), far);
    EXPECT_EQ(CPRObjectIndex::sizeFieldOf(entry), far + 89);
    EXPECT_EQ(CPRObjectIndex::endOf(entry), far + 93 + 0xFFFF'FFFFll);
}

// What the objects around a position must be: those of the whole index that contain it,
// outermost first, or none where the position cuts through the header of one of them.
std::optional<std::vector<CPRObjectIndex::Object>> containing(const CPRObjectIndex::Index& index, std::int64_t position) {
    std::vector<CPRObjectIndex::Object> result;
    for (const auto& object : index.objects) {
        if (object.header >= position) break;
        if (position < object.contentStart) return std::nullopt;
        if (position < object.end) result.push_back(object);
    }
    return result;
}

// The walk that passes over the objects closed before a position finds the objects around
// it as the whole index has them: at every position of hand-made objects (headers cut
// through too), at every 13th position of a generated project, and at some 100 positions
// of every real project.
TEST(CPRObjectIndex, TheObjectsAroundAPositionAreThoseOfTheWholeIndexThatHoldIt) {
    Objects o;
    o.declare("MOuter");
    const auto inner = o.declare("AInner");
    o.raw({'a', 'b'});
    o.close();
    o.refer(inner);
    o.raw({'c', 0x90, 0, 0, 0, 0, 0, 0, 1, 'd'});
    o.close();
    o.close();
    std::vector<std::pair<Bytes, CPRObjectIndex::Surroundings>> cases{{o.take(), kFromZero}};
    std::vector<std::int64_t> steps{1};
    cases.push_back({CPRTestProjects::minimal({.fillerTracks = 3}).bytes, {.origin = kCPRWriterArchiveBase}});
    steps.push_back(13);
    if (!SharedFixtures::missingCorpusFolder()) {
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
            auto bytes = PlatformFileIO::readFile(path);
            try {
                const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
                // About 100 positions of each: a walk per position costs up to the bytes' size.
                steps.push_back(std::max<std::int64_t>(1, static_cast<std::int64_t>(bytes.size()) / 100) | 1);
                cases.push_back({std::move(bytes), {.origin = parsed.geometry.archiveBase}});
            } catch (const CPRError&) {
                continue;  // an older generation the reader refuses
            }
        }
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& [bytes, around] = cases[k];
        const auto whole = CPRObjectIndex::index(bytes, around);
        for (std::int64_t position = 0; position <= static_cast<std::int64_t>(bytes.size()); position += steps[k]) {
            ASSERT_EQ(CPRObjectIndex::objectsAround(bytes, position, around), containing(whole, position))
                << "case " << k << ", position " << position;
        }
    }
}

// Whether an object's content starts at a position, asked for many positions by one walk, is
// what the whole index says: at every position of hand-made objects (a header cut through
// and a word whose size crosses its owner's end among them), asked in order and backwards;
// at every third position of a generated project; and at every position of every real
// project that lies near an object's content start (with the objects its parse placed),
// the positions shuffled.
TEST(CPRObjectIndex, WhereContentStartsOneWalkFindsWhatTheWholeIndexFinds) {
    Objects o;
    o.declare("MOuter");
    const auto inner = o.declare("AInner");
    o.raw({'a', 'b'});
    o.refer(inner);
    o.raw({'c', 0x90, 0, 0, 0, 0});
    o.close();
    o.raw({'d', 'e'});
    o.close();
    o.refer(inner);
    // A word naming a later position, then one naming AInner whose size reaches past its owner.
    o.raw({0x90, 0, 0, 0, 0, 0, 0, 1, 'f'});
    o.raw({0x80, 0, 0, static_cast<int>(inner), 0, 0, 0, 50, 'g'});
    o.close();
    o.close();
    struct Case {
        Bytes bytes;
        CPRObjectIndex::Surroundings around;
        std::vector<CPRObjectIndex::PlacedObject> placed;
        std::int64_t step = 1;
    };
    std::vector<Case> cases;
    cases.push_back({o.take(), kFromZero});
    cases.push_back({CPRTestProjects::minimal({.fillerTracks = 3}).bytes, {.origin = kCPRWriterArchiveBase}, {}, 3});
    if (!SharedFixtures::missingCorpusFolder()) {
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
            auto bytes = PlatformFileIO::readFile(path);
            try {
                const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
                if (parsed.geometry.referenceWidth != 4) continue;  // the index reads four-byte words
                cases.push_back({std::move(bytes), {.origin = parsed.geometry.archiveBase}, CPRFalseHeaders::placedObjects(parsed), 0});
            } catch (const CPRError&) {
                continue;  // an older generation the reader refuses
            }
        }
    }
    ASSERT_GE(cases.size(), 2u);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        auto& c = cases[k];
        c.around.placed = c.placed;
        const auto whole = CPRObjectIndex::index(c.bytes, c.around);
        const auto n = static_cast<std::int64_t>(c.bytes.size());
        std::vector<std::int64_t> positions;
        if (c.step > 0) {
            for (std::int64_t position = -1; position <= n + 1; position += c.step) positions.push_back(position);
        } else {
            for (const auto& object : whole.objects)
                for (const auto near : {object.header, object.sizeField, object.contentStart - 1, object.contentStart,
                                        object.contentStart + 1, object.end - 1, object.end})
                    positions.push_back(near);
        }
        std::vector<std::vector<std::int64_t>> orders{positions};
        if (k == 0) orders.push_back({positions.rbegin(), positions.rend()});
        if (c.step == 0) {
            auto shuffled = positions;
            std::mt19937 random(static_cast<unsigned>(k));
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            orders.front() = std::move(shuffled);
        }
        for (const auto& asked : orders) {
            const auto found = CPRObjectIndex::startsContent(c.bytes, asked, c.around);
            ASSERT_EQ(found.size(), asked.size());
            for (std::size_t i = 0; i < asked.size(); ++i)
                ASSERT_EQ(found[i], CPRObjectIndex::objectWithContentStart(whole, asked[i]) != nullptr)
                    << "case " << k << ", position " << asked[i];
            // Told of each position before the walk reaches it, in ascending order, the walk
            // finds the same.
            std::vector<std::int64_t> reached;
            EXPECT_EQ(CPRObjectIndex::startsContent(c.bytes, asked, c.around,
                                                    [&](std::int64_t position) { reached.push_back(position); }),
                      found)
                << "case " << k;
            auto ascending = asked;
            std::stable_sort(ascending.begin(), ascending.end());
            EXPECT_EQ(reached, ascending) << "case " << k;
        }
    }
}

// What the walk finds before a position and from it on, and whether an object starts there,
// as the whole index has them: at every position of hand-made objects (a declaration run, a
// header cut short and an overrun among them), at every 13th position of a generated project
// and at some 100 positions of every real project (with the objects its parse placed).
TEST(CPRObjectIndex, AWalkStoppedAtOrStartedFromAPositionFindsWhatTheWholeWalkFindsThere) {
    Objects o;
    o.declare("MOuter");
    o.declare("FBase", true);
    const auto inner = o.declare("AInner");
    // A declaration whose size reaches past its owner (an overrun), then a word cut short.
    o.raw({'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3, 'Q', 'Z', 0, 0, 0, 0, 0, 0, 16, 0x7F, 0xFF, 0xFF});
    o.close();
    o.refer(inner);
    o.raw({'c', 0x90, 0, 0, 0, 0, 0, 0, 1, 'd'});
    o.close();
    o.close();
    std::vector<std::pair<Bytes, CPRObjectIndex::Surroundings>> cases{{o.take(), kFromZero}};
    std::vector<std::int64_t> steps{1};
    cases.push_back({CPRTestProjects::minimal({.fillerTracks = 3}).bytes, {.origin = kCPRWriterArchiveBase}});
    steps.push_back(13);
    std::vector<std::vector<CPRObjectIndex::PlacedObject>> placedOf;  // of the real projects
    if (!SharedFixtures::missingCorpusFolder()) {
        for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
            auto bytes = PlatformFileIO::readFile(path);
            try {
                const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
                steps.push_back(std::max<std::int64_t>(1, static_cast<std::int64_t>(bytes.size()) / 100) | 1);
                placedOf.push_back(CPRFalseHeaders::placedObjects(parsed));
                cases.push_back({std::move(bytes), {.origin = parsed.geometry.archiveBase}});
            } catch (const CPRError&) {
                continue;  // an older generation the reader refuses
            }
        }
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& bytes = cases[k].first;  // captured below, which a binding cannot be everywhere
        auto around = cases[k].second;
        if (k >= 2) around.placed = placedOf[k - 2];
        const auto whole = CPRObjectIndex::index(bytes, around);
        // Where a header lies, the walk from it is none: every object holding it is cut through.
        const auto insideHeader = [&](std::int64_t position) {
            return std::any_of(whole.objects.begin(), whole.objects.end(), [&](const CPRObjectIndex::Object& object) {
                return object.header < position && position < object.contentStart;
            });
        };
        for (std::int64_t stop = -1; stop <= static_cast<std::int64_t>(bytes.size()) + 1; stop += steps[k]) {
            CPRObjectIndex::Index before, after;
            for (const auto& object : whole.objects) (object.header < stop ? before : after).objects.push_back(object);
            for (const auto& overrun : whole.overruns) (overrun.position < stop ? before : after).overruns.push_back(overrun);
            for (const auto& word : whole.forwardReferences)
                (word.position < stop ? before : after).forwardReferences.push_back(word);
            ASSERT_EQ(CPRObjectIndex::indexBefore(bytes, stop, around), before) << "case " << k << ", stop " << stop;
            ASSERT_EQ(CPRObjectIndex::indexFrom(bytes, stop, around),
                      insideHeader(stop) ? std::nullopt : std::optional(after))
                << "case " << k << ", from " << stop;
            ASSERT_EQ(CPRObjectIndex::startsObject(bytes, stop, around),
                      CPRObjectIndex::objectStartingAt(whole, bytes, stop) != nullptr)
                << "case " << k << ", position " << stop;
        }
    }
}

// The walk reads the declaration a word names once for all the words naming it, in slots
// shared by many targets: seeded projects of hundreds of declarations, more than there are
// slots, whose words name earlier declarations, positions a few slots' width after one
// (where none lies), the base declaration at the origin, and later declarations, with data
// of high bytes between them, are indexed alike by both walks, and the objects around a
// position and where content starts are those of the plain index.
TEST(CPRObjectIndex, WordsNamingManyDeclarationsAreIndexedAsByThePlainWalk) {
    std::size_t forwardWords = 0;
    std::size_t declared = 0;
    for (unsigned seed = 0; seed < 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto below = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
        Objects o;
        o.declare("GBase", true);  // at the origin: words naming it are data
        std::vector<std::int64_t> declarations{o.declare("MRoot")};
        std::vector<std::int64_t> laterWords;  // words made to name a later declaration below
        const auto filler = [&] {
            // Now and then longer than the sixteen bytes whose high ones the walk takes at once.
            for (auto count = below(4) == 0 ? below(48) : below(9); count > 0; --count)
                o.raw({below(4) == 0 ? 0x80 + int(below(0x80)) : int(below(0x80))});
        };
        for (int step = 0; step < 1500; ++step) {
            const auto kind = below(10);
            if (kind < 2) {
                std::string name(2 + below(20), 'A');
                for (auto& c : name) c = static_cast<char>('A' + below(26));
                declarations.push_back(o.declare(name));
                filler();
                o.close();
            } else if (kind < 6) {
                o.refer(declarations[below(declarations.size())]);
                filler();
                if (below(3) == 0) {
                    o.refer(declarations[below(declarations.size())]);
                    filler();
                    o.close();
                }
                o.close();
            } else if (kind < 8) {
                // Where the slot of a real declaration's target is shared, or the origin.
                const auto target = kind == 6 ? declarations[below(declarations.size())] + 256 * std::int64_t(1 + below(3)) : 0;
                if (target >= o.here()) continue;
                o.refer(target);
                filler();
                o.close();
            } else {
                laterWords.push_back(o.refer(o.here()));
                filler();
                o.close();
            }
        }
        o.close();
        declared += declarations.size();
        auto bytes = o.take();
        for (const auto word : laterWords) {
            const auto later = std::upper_bound(declarations.begin(), declarations.end(), word);
            if (later == declarations.end()) continue;
            const auto value = 0x80000000u | static_cast<std::uint32_t>(*later);
            for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(word + k)] = static_cast<std::byte>((value >> (24 - 8 * k)) & 0xFF);
        }
        const auto plain = CPRObjectIndex::indexPlain(bytes, kFromZero);
        ASSERT_EQ(CPRObjectIndex::index(bytes, kFromZero), plain);
        ASSERT_EQ(CPRObjectIndex::expanded(CPRObjectIndex::compactIndex(bytes, kFromZero)), plain);
        forwardWords += plain.forwardReferences.size();
        std::vector<std::int64_t> contentStarts;
        for (const auto& object : plain.objects) contentStarts.push_back(object.contentStart);
        const auto starts = CPRObjectIndex::startsContent(bytes, contentStarts, kFromZero);
        EXPECT_EQ(std::count(starts.begin(), starts.end(), true), static_cast<std::ptrdiff_t>(contentStarts.size()));
        for (std::int64_t position = 0; position <= static_cast<std::int64_t>(bytes.size()); position += 397)
            ASSERT_EQ(CPRObjectIndex::objectsAround(bytes, position, kFromZero), containing(plain, position)) << position;
    }
    EXPECT_GT(forwardWords, 0u);
    EXPECT_GT(declared, 12u * 256u);  // more declarations than slots in every project, on average
}

}  // namespace
