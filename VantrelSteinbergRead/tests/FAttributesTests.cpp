/*
 * Exercises the reader, skipper, selective reader, encoder and searches for attribute trees stored
 * as bytes. Small helpers build byte vectors by hand and turn a read into text, either its end
 * position or its error message, so that two operations can be compared directly. The full read
 * serves as the reference: skipping, selecting and comparing in place must agree with it, on
 * intact trees as well as on cut or altered ones. The remaining tests pin exact error messages,
 * the nesting limit, and the rules for ambiguous matches.
 */
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <algorithm>
#include <span>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Takes ints because std::byte has no implicit conversion from them; this lets tables mix numbers
// and character literals.
std::vector<std::byte> hex(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// The left operand is taken by value, so appending changes only the copy and operands such as
// `name` or `integer` can be reused in several sums.
std::vector<std::byte> operator+(std::vector<std::byte> a, const std::vector<std::byte>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the bare characters, without the length prefix or closing zero of a lenstr.
std::vector<std::byte> text(std::string_view s) {
    std::vector<std::byte> out;
    for (char c : s) out.push_back(static_cast<std::byte>(c));
    return out;
}

// Returns the error message, or "read" when nothing was thrown, so an unexpected success shows up
// as a readable mismatch. The default count of 1 suits inputs that hold a single attribute.
std::string readError(const std::vector<std::byte>& bytes, std::int64_t count = 1) {
    try {
        (void)FAttributes::readFAAttributes(bytes, 0, count);
    } catch (const CPRError& e) {
        return e.what();
    }
    return "read";
}

TEST(FAttributes, LenstrForms) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string text;
        bool trailer;
    };
    // The four length bytes are big-endian and count everything behind them: "ab", its zero and
    // the three trailer bytes make 6. All closing zeros are dropped but inner ones stay, which is
    // why that expected text is built with an explicit length of 3. BB BF alone is no trailer, so
    // each byte reads as U+FFFD.
    const Case kCases[] = {
        {"bare empty length", hex({0, 0, 0, 0}), "", true},
        {"empty with 00", hex({0, 0, 0, 1, 0}), "", false},
        {"trailer form", hex({0, 0, 0, 6, 'a', 'b', 0, 0xEF, 0xBB, 0xBF}), "ab", true},
        {"several 00", hex({0, 0, 0, 4, 'a', 'b', 0, 0}), "ab", false},
        {"inner 00 kept", hex({0, 0, 0, 4, 'a', 0, 'b', 0}), std::string("a\0b", 3), false},
        {"shorter than the trailer", hex({0, 0, 0, 2, 0xBB, 0xBF}), "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto read = FAttributes::readLenstr(c.bytes, 0);
        EXPECT_EQ(read.value.text, c.text);
        EXPECT_EQ(read.value.bomTrailer, c.trailer);
        // The end must include the dropped zeros and the trailer, or the next item would be read
        // from the wrong place.
        EXPECT_EQ(read.next, static_cast<std::int64_t>(c.bytes.size()));
    }
    // An empty text differs by form: with the trailer it is only a zero length, without it a
    // length of 1 and a zero byte. Reading the two gives different bomTrailer values, so the form
    // survives a round trip.
    EXPECT_EQ(FAttributes::encodeLenstrWithBOMTrailer(""), hex({0, 0, 0, 0}));
    EXPECT_EQ(FAttributes::encodeLenstr(""), hex({0, 0, 0, 1, 0}));
}

// A tree with every case; reading it and writing it back gives the same bytes.
TEST(FAttributes, EveryCaseRoundTrips) {
    auto object = std::make_shared<FAClassObj>(FAClassObj{
        .className = "Node", .headerWord = 7, .heapPointer = hex({1, 2, 3, 4, 5, 6}),
        .attributes = {{"x", {std::int64_t{-2}}}}});
    // FAFloat is given as a 64-bit pattern, which avoids any rounding in the comparison.
    // FAStringList holds the texts and, in parallel, one trailer flag for each. The same object is
    // used three times, and an empty inner list is included as an edge case.
    const std::vector<FAAttr> tree = {
        {"Int", {std::int64_t{42}}},
        {"Float", {FAFloat{0x3F80000000000000ull}}},
        {"Name", {FAString{"Stereo Out", true}}},
        {"Plain", {FAString{"p", false}}},
        {"Ints", {std::vector<std::int64_t>{1, 2}}},
        {"Texts", {FAStringList{{"a", ""}, {false, true}}}},
        {"Lists", {std::vector<std::vector<FAAttr>>{{{"in", {std::int64_t{1}}}}, {}}}},
        {"List", {std::vector<FAAttr>{{"deep", {FAString{"d", true}}}}}},
        {"Blob", {FABytes{hex({9, 8, 7})}}},
        {"Object", {object}},
        {"Head", {FADeviceNodeHead{hex({1, 1, 1, 1, 2, 2, 2, 2})}}},
        {"Objects", {std::vector<FAClassObjRef>{object, object}}},
    };
    const auto bytes = FAttributes::encodeFAAttributes(tree);
    const auto read = FAttributes::readFAAttributes(bytes, 0, static_cast<std::int64_t>(tree.size()));
    EXPECT_EQ(read.next, static_cast<std::int64_t>(bytes.size()));
    // The read builds its own objects, so this equality has to compare the contents of class
    // objects and not their pointers.
    EXPECT_EQ(read.value, tree);
    // Comparing bytes as well catches a detail that the value comparison might not see.
    EXPECT_EQ(FAttributes::encodeFAAttributes(read.value), bytes);
}

// What a read of the bytes gives: where it ends, or its message.
template <class Read>
std::string outcome(const Read& read) {
    try {
        // Callers test for this "ends at" prefix to tell success from failure, so the wording must
        // stay in step with them.
        return "ends at " + std::to_string(read());
    } catch (const CPRError& e) {
        return e.what();
    }
}

// A tree with every case, classes and lists nested in lists, and names beyond ASCII.
std::vector<FAAttr> everyCaseTree() {
    auto inner = std::make_shared<FAClassObj>(FAClassObj{
        .className = "Inner", .headerWord = 3, .heapPointer = hex({0, 0, 0, 0, 0, 9}),
        .attributes = {{"Texts", {FAStringList{{"x", "y\xC3\xA9"}, {true, false}}}}, {"Blob", {FABytes{hex({0, 0x14})}}}}});
    auto object = std::make_shared<FAClassObj>(FAClassObj{
        .className = "Node", .headerWord = 7, .heapPointer = hex({1, 2, 3, 4, 5, 6}),
        .attributes = {{"x", {std::int64_t{-2}}}, {"Inner", {inner}}}});
    // "Int" appears first and last on purpose: a selection has to keep both, not stop at the first
    // match. Objects are reached directly, through a list of attributes and through a list of
    // objects, so recursion is entered by different ways.
    return {
        {"Int", {std::int64_t{42}}},
        {"Float", {FAFloat{0x3F80000000000000ull}}},
        {"Name", {FAString{"Stereo Out", true}}},
        {"Plain", {FAString{"p", false}}},
        {"Ints", {std::vector<std::int64_t>{1, 2}}},
        {"Texts", {FAStringList{{"a", ""}, {false, true}}}},
        {"Lists", {std::vector<std::vector<FAAttr>>{{{"in", {std::int64_t{1}}}, {"Head", {FADeviceNodeHead{hex({1, 1, 1, 1, 2, 2, 2, 2})}}}}, {}}}},
        {"List", {std::vector<FAAttr>{{"deep", {FAString{"d", true}}}, {"Object", {object}}}}},
        {"Blob", {FABytes{hex({9, 8, 7})}}},
        {"Object", {object}},
        {"Caf\xC3\xA9", {std::int64_t{5}}},
        {"Head", {FADeviceNodeHead{hex({1, 1, 1, 1, 2, 2, 2, 2})}}},
        {"Objects", {std::vector<FAClassObjRef>{object, inner}}},
        {"Int", {std::int64_t{43}}},
    };
}

// The attributes of `tree` the selection names, in order, with the inner selections
// applied to the lists of attributes they reach: the plain rule, on a whole read.
std::vector<FAAttr> pruned(const std::vector<FAAttr>& tree, std::span<const FASelection> selection) {
    // The result follows the order of the tree, not that of the selection, and duplicates in the
    // tree are all kept. An empty selection keeps nothing.
    std::vector<FAAttr> kept;
    for (const auto& attribute : tree) {
        const auto chosen = std::find_if(selection.begin(), selection.end(),
                                         [&](const FASelection& entry) { return entry.name == attribute.name; });
        if (chosen == selection.end()) continue;
        auto copy = attribute;
        // An empty inner selection means the value is kept whole, not emptied. Inner names apply
        // only to a list of attributes or a list of such lists; other values, such as a class
        // object or a blob, are kept unchanged even if inner names are given.
        if (!chosen->inner.empty()) {
            if (auto* list = std::get_if<std::vector<FAAttr>>(&copy.value.value)) *list = pruned(*list, chosen->inner);
            if (auto* lists = std::get_if<std::vector<std::vector<FAAttr>>>(&copy.value.value))
                for (auto& inner : *lists) inner = pruned(inner, chosen->inner);
        }
        kept.push_back(std::move(copy));
    }
    return kept;
}

constexpr FASelection kDeep[] = {{"deep"}};
// "missing" matches nothing in the tree, and naming it must not be an error.
constexpr FASelection kHead[] = {{"Head"}, {"missing"}};
constexpr FASelection kInObject[] = {{"x"}};
constexpr FASelection kEveryName[] = {{"Int"},    {"Float"},  {"Name"},   {"Plain"},          {"Ints"},
                                      {"Texts"},  {"Lists"},  {"List"},   {"Blob"},           {"Object"},
                                      {"Caf\xC3\xA9"}, {"Head"}, {"Objects"}};
// The inner names for "Object" and "Blob" must have no effect, since neither value is a plain list
// of attributes.
constexpr FASelection kInnerSelections[] = {{"Lists", kHead}, {"List", kDeep}, {"Object", kInObject},
                                            {"Blob", kDeep},  {"Caf\xC3\xA9"},  {"Int"}};
constexpr FASelection kOneName[] = {{"Int"}};
// Names that only a stored name which is not UTF-8 reads as: with U+FFFD for each bad byte
// of "Café" or "Int" changed. And the bytes of "Café" whose last byte became a zero, which
// that name reads as "Caf\uFFFD" instead, so it is not chosen.
constexpr FASelection kNamesOfBadBytes[] = {{"Caf\xEF\xBF\xBD\xEF\xBF\xBD"}, {"\xEF\xBF\xBDnt"}, {"Caf\xEF\xBF\xBD"}};
constexpr FASelection kBadBytesOfAName[] = {{"Caf\xC3"}};
// The first entry is the empty selection: it yields no attributes, but the read must still walk
// the tree and report the same end or error. The spans refer to the arrays above, which live as
// long as the program.
const std::span<const FASelection> kSelections[] = {{}, kOneName, kEveryName, kInnerSelections, kNamesOfBadBytes, kBadBytesOfAName};

// Stepping over a tree ends where reading it ends, and fails where reading it fails with
// the same message: from every position of the tree, cut short at every length, and with
// each byte replaced by values that make counts, lengths, types and markers of it. A read
// of a selection gives what the selection keeps of the whole read.
TEST(FAttributes, SkippingAgreesWithReading) {
    const auto tree = everyCaseTree();
    const auto count = static_cast<std::int64_t>(tree.size());
    const auto whole = FAttributes::encodeFAAttributes(tree);
    // Compares each alternative with the full read of the same bytes. Altered input may still be
    // readable, so the expected outcome is computed each time and not assumed to be a failure.
    const auto agree = [&](const std::vector<std::byte>& bytes, bool fromEveryPosition) {
        const auto read = outcome([&] { return FAttributes::readFAAttributes(bytes, 0, count).next; });
        EXPECT_EQ(outcome([&] { return FAttributes::skipFAAttributes(bytes, 0, count); }), read);
        for (const auto selection : kSelections) {
            EXPECT_EQ(outcome([&] { return FAttributes::readFAAttributesSelected(bytes, 0, count, selection).next; }), read);
            // Values are compared only after a successful read; otherwise the calls below would
            // throw out of the test.
            if (read.starts_with("ends at")) {
                EXPECT_EQ(FAttributes::readFAAttributesSelected(bytes, 0, count, selection).value,
                          pruned(FAttributes::readFAAttributes(bytes, 0, count).value, selection));
            }
        }
        // Most positions lie in the middle of some attribute, so this also feeds misaligned data
        // to the functions. The position equal to the size is included to cover a start with no
        // bytes left.
        for (std::int64_t p = 0; fromEveryPosition && p <= static_cast<std::int64_t>(bytes.size()); ++p) {
            EXPECT_EQ(outcome([&] { return FAttributes::skipFAAttribute(bytes, p); }),
                      outcome([&] { return FAttributes::readFAAttribute(bytes, p).next; }))
                << "attribute at " << p;
            EXPECT_EQ(outcome([&] { return FAttributes::skipFAClassObject(bytes, p); }),
                      outcome([&] { return FAttributes::readFAClassObject(bytes, p).next; }))
                << "class object at " << p;
        }
    };
    const auto selectedWhole = FAttributes::readFAAttributesSelected(whole, 0, count, kInnerSelections).value;
    EXPECT_EQ(selectedWhole, pruned(tree, kInnerSelections));
    // Counts of 7 and 1 are fixed by hand, so a mistake shared by pruned and the selective read
    // would still be noticed. The seven are Int, Lists, List, Blob, Object, Café and the second
    // Int.
    ASSERT_EQ(selectedWhole.size(), 7u);  // both "Int" attributes
    EXPECT_EQ(std::get<std::vector<std::vector<FAAttr>>>(selectedWhole[1].value.value)[0].size(), 1u);  // "Head" of "Lists"
    // Only the intact tree is tried from every position; doing so for each altered copy too would
    // multiply the work by the length of the tree.
    agree(whole, true);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        agree(std::vector<std::byte>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), false);
    }
    // Some values are meaningful as subtypes: 0x02 is an integer list, 0x06 an attribute list,
    // 0x07 a blob, 0x15 a device-node head and 0xC9 an object list, while 0x08 is unknown. In the
    // high byte of a length, 0xFF makes it far larger than the data.
    for (std::size_t at = 0; at < whole.size(); ++at)
        for (const int value : {0x00, 0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x14, 0x15, 0x80, 0xC9, 0xFF}) {
            // Writing the value already there would only repeat the check of the intact tree.
            if (whole[at] == static_cast<std::byte>(value)) continue;
            SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
            auto bytes = whole;
            bytes[at] = static_cast<std::byte>(value);
            agree(bytes, false);
        }
}

// A lenstr stepped over ends where its read ends and fails where the read fails, and its
// text compared in place is the read's text: at every position of a tree of every case,
// cut short at every length, and with each byte replaced (which makes lengths, trailers and
// bytes that are not UTF-8).
TEST(FAttributes, LenstrsSkippedAndComparedAgreeWithReading) {
    const auto whole = FAttributes::encodeFAAttributes(everyCaseTree());
    // A byte cut or changed at `at` is checked from the positions up to kReach before it to
    // it, which take in every lenstr of the tree over it (they are all shorter); the
    // positions behind it read as in the whole tree.
    constexpr std::int64_t kReach = 64;
    const auto agree = [](const std::vector<std::byte>& bytes, std::int64_t first, std::int64_t last) {
        // Both ends are clamped, so callers can pass a window that reaches before the start or
        // past the end of the bytes.
        last = std::min<std::int64_t>(last, static_cast<std::int64_t>(bytes.size()));
        for (std::int64_t p = std::max<std::int64_t>(first, 0); p <= last; ++p) {
            const auto read = outcome([&] { return FAttributes::readLenstr(bytes, p).next; });
            // This ASSERT leaves only the lambda; the test goes on with the next altered input.
            ASSERT_EQ(outcome([&] { return FAttributes::skipLenstr(bytes, p); }), read) << "lenstr at " << p;
            if (!read.starts_with("ends at")) {
                // The comparison has to throw the read's own error. If it returned a result
                // instead, the outcome would be "ends at 0" or "ends at 1" and could not equal the
                // message.
                EXPECT_EQ(outcome([&] { return std::int64_t{FAttributes::lenstrTextIs(bytes, p, "")}; }), read);
                continue;
            }
            // The text may contain U+FFFD where the stored bytes are not UTF-8. The comparison in
            // place must accept this decoded form, and reject it with one byte added at the end or
            // removed from the front.
            const auto text = FAttributes::readLenstr(bytes, p).value.text;
            EXPECT_TRUE(FAttributes::lenstrTextIs(bytes, p, text)) << "lenstr at " << p;
            EXPECT_FALSE(FAttributes::lenstrTextIs(bytes, p, text + "x")) << "lenstr at " << p;
            if (!text.empty()) {
                EXPECT_FALSE(FAttributes::lenstrTextIs(bytes, p, text.substr(1))) << "lenstr at " << p;
            }
        }
    };
    agree(whole, 0, static_cast<std::int64_t>(whole.size()));
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        const auto at = static_cast<std::int64_t>(length);
        agree(std::vector<std::byte>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), at - kReach, at);
    }
    // EF, BB and BF make or break trailers, C3 starts a two-byte UTF-8 character, and 80 is a
    // continuation byte that is invalid on its own.
    for (std::size_t at = 0; at < whole.size(); ++at)
        for (const int value : {0x00, 0x01, 0x02, 0x80, 0xBB, 0xBF, 0xC3, 0xEF, 0xFF}) {
            if (whole[at] == static_cast<std::byte>(value)) continue;
            SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
            auto bytes = whole;
            bytes[at] = static_cast<std::byte>(value);
            agree(bytes, static_cast<std::int64_t>(at) - kReach, static_cast<std::int64_t>(at));
        }
}

TEST(FAttributes, SkippingKeepsTheNestingBound) {
    auto nested = [](int depth) {
        // One level takes 14 bytes: a 6-byte name, type 2, subtype 6 and a count of 1, so the next
        // level is its only attribute. The innermost attribute is an integer, which closes the
        // chain with valid data.
        const auto level = hex({0, 0, 0, 2, 'n', 0, 0, 2, 0, 6, 0, 0, 0, 1});
        std::vector<std::byte> bytes;
        for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), level.begin(), level.end());
        return bytes + hex({0, 0, 0, 2, 'n', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    };
    // Covers the deepest permitted tree, the first one refused, and one far beyond the limit.
    // Skipping must stop with the same message and position as reading.
    for (const int depth : {kFAMaxNestingDepth, kFAMaxNestingDepth + 1, 10000}) {
        SCOPED_TRACE(depth);
        const auto bytes = nested(depth);
        EXPECT_EQ(outcome([&] { return FAttributes::skipFAAttributes(bytes, 0, 1); }),
                  outcome([&] { return FAttributes::readFAAttributes(bytes, 0, 1).next; }));
    }
}

TEST(FAttributes, MalformedTreesFailWithTheirPosition) {
    // The 4-byte length and "n" with its zero put the type code at 6, a subtype at 8, and a count
    // or length at 10.
    const auto name = hex({0, 0, 0, 2, 'n', 0});  // 6 bytes: the type code is at 6
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    // The reported position depends on the check. An unknown type is reported at 8, just behind
    // its code and in hexadecimal, while a truncated integer is reported at 6, where its code
    // starts. A blob or integer list is reported at 14, behind its length or count. A huge
    // attribute count shows up as a missing name at 14, where the first attribute should begin.
    const Case kCases[] = {
        {"type 3", name + hex({0, 3}), "CPR/NPR: unknown attribute type 3 for 'n' at 8"},
        {"type 1A", name + hex({0, 0x1A}), "CPR/NPR: unknown attribute type 1a for 'n' at 8"},
        {"subtype 8", name + hex({0, 2, 0, 8, 0, 0, 0, 0}), "CPR/NPR: unknown attribute subtype 0002 8 for 'n' at 14"},
        {"object marker 00 13", name + hex({0, 2, 0, 0xC9, 0, 0, 0, 1, 0, 0x13}), "CPR/NPR: bad object marker 13 in 'n' at 14"},
        {"blob past the end", name + hex({0, 2, 0, 7, 0, 0, 0, 9, 1}), "CPR/NPR: blob overrun @14"},
        {"device head short", name + hex({0, 2, 0, 0x15, 1, 2, 3, 4, 5, 6}), "CPR/NPR: device-node head @10"},
        {"lenstr header", hex({0, 0, 0}), "CPR/NPR: lenstr header @0"},
        {"lenstr body", hex({0, 0, 0, 9, 'a'}), "CPR/NPR: lenstr body @0 len 9"},
        {"integer cut short", name + hex({0, 1, 0, 0}), "CPR/NPR: integer attribute truncated @6"},
        {"huge integer list", name + hex({0, 2, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}), "CPR/NPR: integer list overrun @14"},
        {"huge attribute count", name + hex({0, 2, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF}), "CPR/NPR: lenstr header @14"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(c.bytes), c.message);
    }
    // A try block is used because the message is checked too. FAIL returns from the test, so it is
    // reached only if the encoder accepts a head of 1 byte.
    try {
        (void)FAttributes::encodeFAAttribute("h", {FADeviceNodeHead{hex({1})}});
        FAIL() << "no error";
    } catch (const CPRError& e) {
        EXPECT_STREQ(e.what(), "CPR/NPR: device-node head must be 8 bytes");
    }
    // An object with nothing but a class name, and so without heap pointer bytes, must be refused
    // when encoding.
    EXPECT_THROW((void)FAttributes::encodeFAClassObject(FAClassObj{.className = "C"}), CPRError);
}

// Lists nested inside lists are bounded: a hostile tree cannot exhaust the stack.
TEST(FAttributes, NestingIsBounded) {
    auto nested = [](int depth) {
        const auto level = hex({0, 0, 0, 2, 'n', 0, 0, 2, 0, 6, 0, 0, 0, 1});
        std::vector<std::byte> bytes;
        for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), level.begin(), level.end());
        return bytes + hex({0, 0, 0, 2, 'n', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    };
    // Exactly the maximum depth is still accepted; the error starts one level later.
    EXPECT_EQ(readError(nested(kFAMaxNestingDepth)), "read");
    // The position is the type code of the first list too many: 64 levels of 14 bytes are 896, and
    // its 6-byte name brings that to 902.
    EXPECT_EQ(readError(nested(kFAMaxNestingDepth + 1)),
              "CPR/NPR: attribute nesting deeper than 64 levels @" + std::to_string(14 * kFAMaxNestingDepth + 6));
    // Only the first 44 characters are compared, which leaves the position out.
    EXPECT_EQ(readError(nested(10000)).substr(0, 44), "CPR/NPR: attribute nesting deeper than 64 le");
}

TEST(FAttributes, SearchesInRawBytes) {
    const auto integer = FAttributes::encodeFAAttribute("Time Scale Perspective", {std::int64_t{3}});
    const auto asString = FAttributes::encodeFAAttribute("Time Scale Perspective", {FAString{"3", false}});
    // Two stray bytes move the match away from offset 0, which is also the result for no match.
    // The string attribute of the same name must not count as a second one.
    const auto once = hex({9, 9}) + integer + asString;
    const auto twice = integer + integer;
    const auto name = std::string_view("Time Scale Perspective");
    // The result is the offset of the integer's value, not of the attribute: 2 stray bytes, 4 of
    // length, 22 of name, its zero and the type code give 31.
    EXPECT_EQ(FAttributes::findIntegerAttribute(once, 0, static_cast<std::int64_t>(once.size()), name),
              2 + 4 + static_cast<std::int64_t>(name.size()) + 1 + 2);
    // Two matches are ambiguous and give 0, the same as none.
    EXPECT_EQ(FAttributes::findIntegerAttribute(twice, 0, static_cast<std::int64_t>(twice.size()), name), 0);
    // The end given here is one byte short of the integer's last byte, so the attribute does not
    // fit in the range and is not found.
    EXPECT_EQ(FAttributes::findIntegerAttribute(once, 0, static_cast<std::int64_t>(integer.size()) + 1, name), 0);

    const std::vector<FAAttr> settings = {{"Time Scale Perspective", {std::int64_t{0}}},
                                          {"StationaryCursorOnOff", {std::int64_t{0}}},
                                          {"SnapMode", {std::int64_t{0}}}};
    const auto list = text("xx") + FAttributes::encodeFAAttribute("Settings", {settings});
    // The names asked for are in another order than stored and leave one out; the match still
    // returns the complete list.
    const auto match = FAttributes::findAttributeListWithNames(list, 0, static_cast<std::int64_t>(list.size()),
                                                               {"SnapMode", "StationaryCursorOnOff"});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->attributes, settings);
    EXPECT_EQ(match->end, static_cast<std::int64_t>(list.size()));
    const auto two = list + list;
    // As with integers, a second matching list makes the search give nothing instead of choosing
    // one.
    EXPECT_FALSE(FAttributes::findAttributeListWithNames(two, 0, static_cast<std::int64_t>(two.size()), {"SnapMode"}));
}

TEST(FAttributes, TimeScaleRewriteLeavesTheInputAlone) {
    auto object = std::make_shared<FAClassObj>(FAClassObj{
        .className = "UWindowLayout", .heapPointer = std::vector<std::byte>(6),
        .attributes = {{"Settings", {std::vector<FAAttr>{{"Time Scale Perspective", {std::int64_t{0}}},
                                                        {"StationaryCursorOnOff", {std::int64_t{1}}},
                                                        {"SnapMode", {std::int64_t{0}}}}}}}});
    const std::vector<FAAttr> tree = {{"Layout", {object}}};
    // The list to change sits inside a class object held by a shared pointer. Copying the tree
    // alone would still share that object, so the rewrite must build a new one or the input would
    // change as well. The count reports how many lists were rewritten.
    const auto [rewritten, count] = FAttributes::findTimeScaleSnapMode(tree, 4, 2);
    EXPECT_EQ(count, 1);
    const auto& settings = std::get<std::vector<FAAttr>>(std::get<FAClassObjRef>(rewritten[0].value.value)->attributes[0].value.value);
    EXPECT_EQ(settings[0].value, FAValue{std::int64_t{4}});
    EXPECT_EQ(settings[2].value, FAValue{std::int64_t{2}});
    // The input's object is unchanged.
    const auto& original = std::get<std::vector<FAAttr>>(object->attributes[0].value.value);
    EXPECT_EQ(original[0].value, FAValue{std::int64_t{0}});

    auto twoSnaps = std::get<std::vector<FAAttr>>(object->attributes[0].value.value);
    // A second "SnapMode" makes the list ambiguous, so it must come back unchanged with a count of
    // 0.
    twoSnaps.push_back({"SnapMode", {std::int64_t{1}}});
    const auto [unchanged, none] = FAttributes::findTimeScaleSnapMode(twoSnaps, 4, 2);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(unchanged, twoSnaps);
    // A plain lookup does accept duplicates and returns the first, here 0 and not the added 1.
    EXPECT_EQ(FAttributes::lookupFAAttributeValue(twoSnaps, "SnapMode"), FAValue{std::int64_t{0}});
}

}  // namespace
