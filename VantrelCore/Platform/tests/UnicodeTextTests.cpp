#include "VantrelCore/Platform/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {

const char* const kDecomposedE = "e\xCC\x81";  // e + combining acute accent
const char* const kComposedE = "\xC3\xA9";     // é

TEST(UnicodeText, CanonicalFormsCompareEqualAndOrderByScalars) {
    const std::string decomposed = std::string("Caf") + kDecomposedE;
    const std::string composed = std::string("Caf") + kComposedE;
    EXPECT_EQ(UnicodeText::toNFC(decomposed), composed);
    EXPECT_EQ(UnicodeText::toNFC("plain ascii"), "plain ascii");
    EXPECT_TRUE(UnicodeText::canonicallyEqual(decomposed, composed));
    EXPECT_FALSE(UnicodeText::canonicallyEqual("Cafe", composed));
    EXPECT_FALSE(UnicodeText::canonicallyEqual("cafe", "Cafe"));
    EXPECT_EQ(UnicodeText::compareCanonical(decomposed, composed), 0);

    // é (U+00E9) sorts after "f" by scalar value even when spelled decomposed,
    // whose first byte "e" would otherwise sort before "f".
    std::vector<std::string> names = {std::string(kDecomposedE) + "cho", "fx", "Zed", "a"};
    std::stable_sort(names.begin(), names.end(), UnicodeText::canonicalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "a", "fx", std::string(kDecomposedE) + "cho"}));
}

TEST(UnicodeText, DefaultCaseMappingIgnoresLocales) {
    struct Case {
        const char* input;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"Kick DRUM.wav", "kick drum.wav", "KICK DRUM.WAV"},
        {"\xC3\x84rger", "\xC3\xA4rger", "\xC3\x84RGER"},               // Ärger
        {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},             // Straße: ß upper-cases to SS
        {"\xCE\xA3\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x82", "\xCE\xA3\xCE\x9F\xCE\xA3"},  // ΣΟΣ: final sigma
        {"I", "i", "I"},                                                  // no Turkish dotless i
        {"bad \xFF byte", "bad \xFF byte", "BAD \xFF BYTE"},             // ill-formed byte kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(UnicodeText::lowercased(c.input), c.lower);
        EXPECT_EQ(UnicodeText::uppercased(c.input), c.upper);
    }
}

// ASCII text is mapped byte by byte without ICU, which is given the text from
// its first byte that is not ASCII on. Both ways must agree on every ASCII byte
// and wherever in the text that byte stands.
TEST(UnicodeText, ASCIICaseMappingAgreesWithTheFullMapping) {
    auto plainLower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    auto plainUpper = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    std::string everyASCII;
    for (int byte = 0; byte < 0x80; ++byte) everyASCII.push_back(static_cast<char>(byte));
    for (int byte = 0; byte < 0x100; ++byte) {
        SCOPED_TRACE(byte);
        const std::string one(1, static_cast<char>(byte));
        // A lone byte from 0x80 on is ill-formed and passes through both mappings.
        EXPECT_EQ(UnicodeText::lowercased(one), byte < 0x80 ? plainLower(one) : one);
        EXPECT_EQ(UnicodeText::uppercased(one), byte < 0x80 ? plainUpper(one) : one);
    }
    // The same bytes through the full mapping: a trailing É sends the whole text there.
    const std::string capitalE = "\xC3\x89", smallE = "\xC3\xA9";
    EXPECT_EQ(UnicodeText::lowercased(everyASCII + capitalE), plainLower(everyASCII) + smallE);
    EXPECT_EQ(UnicodeText::uppercased(everyASCII + smallE), plainUpper(everyASCII) + capitalE);
    // A letter that is not ASCII at every position of a name (É has no context rule).
    const std::string name = "Kick DRUM_01 take[2].WAV";
    for (std::size_t at = 0; at <= name.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string prefix = name.substr(0, at), suffix = name.substr(at);
        EXPECT_EQ(UnicodeText::lowercased(prefix + capitalE + suffix), plainLower(prefix) + smallE + plainLower(suffix));
        EXPECT_EQ(UnicodeText::uppercased(prefix + smallE + suffix), plainUpper(prefix) + capitalE + plainUpper(suffix));
        EXPECT_EQ(UnicodeText::lowercased(prefix + "\xFF" + suffix), plainLower(prefix) + "\xFF" + plainLower(suffix));
    }
    EXPECT_EQ(UnicodeText::lowercased(""), "");
}

TEST(UnicodeText, CountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t want;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"CR LF is one", "a\r\nb", 3},
        {"combining mark", std::string("x") + kDecomposedE, 2},
        {"family emoji with joiners", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
        {"two flags", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},
        {"hangul jamo syllable", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},
        {"ill-formed bytes", "\xFF\xFE", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clusters = UnicodeText::graphemeClusters(c.input);
        EXPECT_EQ(clusters.size(), c.want);
        std::string joined;
        for (auto cluster : clusters)
            joined += cluster;
        EXPECT_EQ(joined, c.input);
    }
}

TEST(UnicodeText, WhiteSpaceAndNumerals) {
    // U+3000 ideographic space, U+0085 next line, U+00A0 no-break space.
    EXPECT_EQ(UnicodeText::trimWhitespace("\xE3\x80\x80 \tName\xC2\xA0x\r\n\xC2\x85"), "Name\xC2\xA0x");
    EXPECT_EQ(UnicodeText::trimWhitespace(" \n "), "");
    EXPECT_EQ(UnicodeText::splitAtWhitespace("  Lead\xE2\x80\x83Vocal\n take "),
              (std::vector<std::string_view>{"Lead", "Vocal", "take"}));
    EXPECT_TRUE(UnicodeText::isSpaceSeparator(U'\u202F'));
    EXPECT_FALSE(UnicodeText::isSpaceSeparator(U'\t'));

    for (const char* numeral : {"7", "\xC2\xBD", "\xE2\x85\xAB", "\xD9\xA3"})  // 7, ½, Ⅻ, Arabic-Indic 3
        EXPECT_TRUE(UnicodeText::isNumericCharacter(numeral)) << numeral;
    for (const char* other : {"a", "", "-", "\xE2\x80\x83"})
        EXPECT_FALSE(UnicodeText::isNumericCharacter(other)) << other;
}

// One table for the well-formedness rules every reader and writer checks text by:
// the offset of the first fault and how many bytes a decoder replaces there.
TEST(UnicodeText, UTF8FaultsAreFoundWhereTheyStart) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::size_t> firstInvalid;
        std::size_t replaced;  // length of the ill-formed subpart at the fault
    };
    const std::string ascii16 = "0123456789abcdef";
    const Case cases[] = {
        {"empty", "", std::nullopt, 0},
        {"ASCII and every sequence length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", std::nullopt, 0},
        {"highest scalar", "\xF4\x8F\xBF\xBF", std::nullopt, 0},
        {"lone continuation byte", "ab\x80", 2, 1},
        {"overlong two bytes", "\xC0\x80", 0, 1},
        {"overlong three bytes", "\xE0\x80\x80", 0, 1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 1},
        {"surrogate", "x\xED\xA0\x80", 1, 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
        {"no lead byte above F4", "\xF5\x80\x80\x80", 0, 1},
        {"cut short by the end", "\xE2\x82", 0, 2},
        {"cut short by the next character", "\xF0\x9F\x8E" "A", 0, 3},
        {"fault behind long ASCII runs", ascii16 + "\xC3\xA9" + ascii16 + "\xFF", 34, 1},
        {"NUL is well-formed", std::string("a\0b", 3), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeText::firstInvalidUTF8(c.text), c.firstInvalid);
        EXPECT_EQ(UnicodeText::isValidUTF8(c.text), !c.firstInvalid.has_value());
        if (c.firstInvalid) {
            const auto sequence = UnicodeText::utf8SequenceAt(c.text, *c.firstInvalid);
            EXPECT_FALSE(sequence.wellFormed);
            EXPECT_EQ(sequence.length, c.replaced);
            EXPECT_FALSE(UnicodeText::decodeScalarAt(c.text, *c.firstInvalid));
        }
    }
}

TEST(UnicodeText, ScalarsDecodeForwardAndBackward) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    const std::pair<std::size_t, char32_t> forward[] = {{0, U'a'}, {1, U'\u00E9'}, {3, U'\u20AC'}, {6, U'\U0001F3B5'}};
    for (const auto& [offset, scalar] : forward) {
        SCOPED_TRACE(offset);
        const auto decoded = UnicodeText::decodeScalarAt(text, offset);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->scalar, scalar);
        EXPECT_EQ(UnicodeText::decodeScalarBefore(text, offset + decoded->length)->scalar, scalar);
    }
    EXPECT_FALSE(UnicodeText::decodeScalarAt(text, 2));  // a continuation byte
    EXPECT_FALSE(UnicodeText::decodeScalarAt(text, text.size()));
    EXPECT_FALSE(UnicodeText::decodeScalarBefore(text, 5));  // inside the euro sign
    EXPECT_FALSE(UnicodeText::decodeScalarBefore(text, 0));
}

}  // namespace

namespace {

TEST(UnicodeTextUTF8, FirstIllFormedSequence) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::size_t> invalidAt;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"long ASCII then accent", "abcdefghijklmnop\xC3\xA9", std::nullopt},
        {"four-byte scalar", "x\xF0\x9F\x8E\xB5", std::nullopt},
        {"overlong", "abcdefghij\xC0\xAF", 10},
        {"surrogate", "\xED\xA0\x80", 0},
        {"beyond U+10FFFF", "ab\xF4\x90\x80\x80", 2},
        {"cut short at the end", "abc\xE2\x82", 3},
        {"stray continuation", "\x80", 0},
        {"NUL is well-formed", std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeText::firstInvalidUTF8(c.text), c.invalidAt);
        EXPECT_EQ(UnicodeText::isValidUTF8(c.text), !c.invalidAt.has_value());
    }
}

}  // namespace
