#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPLineCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using namespace RPPReader;
using Strings = std::vector<std::string>;

Strings tokens(std::string_view line) {
    Strings out;
    for (auto token : tokenizeRPPLine(line)) out.emplace_back(token);
    return out;
}

TEST(RPPTextSyntax, Tokenize) {
    struct Case { const char* name; std::string line; Strings want; };
    const Case cases[] = {
        {"quoted name", R"(NAME "My Song")", {"NAME", R"("My Song")"}},
        {"runs of blanks", "A  B\t\tC", {"A", "B", "C"}},
        {"only blanks", " \t ", {}},
        {"adjacent single quotes stay one token", "FILE 'C:\\it''s.wav'", {"FILE", "'C:\\it''s.wav'"}},
        {"unclosed quote runs to the end", R"(NAME "a b  c)", {"NAME", R"("a b  c)"}},
        {"quote opens inside a token", R"(a"b c"d e)", {R"(a"b c"d)", "e"}},
        {"other kinds of quote are ordinary inside a run", R"('say "hi" now' x)", {R"('say "hi" now')", "x"}},
        {"backquote run", "`a b` c", {"`a b`", "c"}},
        {"no-break space is no separator", "A\xC2\xA0" "B C", {"A\xC2\xA0" "B", "C"}},
        // A quote or blank with a combining mark (U+0301) is an ordinary character.
        {"quote with a combining mark opens nothing", "A \"\xCC\x81 b", {"A", "\"\xCC\x81", "b"}},
        {"blank with a combining mark separates nothing", "a \xCC\x81" "b c", {"a \xCC\x81" "b", "c"}},
        {"non-ASCII inside quotes", "NAME \"Caf\xC3\xA9 del Mar\"", {"NAME", "\"Caf\xC3\xA9 del Mar\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokens(c.line), c.want);
    }
}

// ASCII lines take a fast path; the same line with a two-byte letter in place of
// every "a" takes the path over user-perceived characters. Both must cut the
// same tokens.
TEST(RPPTextSyntax, TokenizeAgreesOnASCIIAndNonASCIILines) {
    std::mt19937 random(20261217);
    const std::string alphabet = "ab \t\"'`";
    const std::string wide = "\xC3\xA9";  // U+00E9
    for (int round = 0; round < 4000; ++round) {
        std::string ascii;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) ascii += alphabet[random() % alphabet.size()];
        std::string widened;
        for (const char c : ascii) widened += c == 'a' ? wide : std::string(1, c);
        Strings narrowed;
        for (const auto& token : tokens(widened)) {
            std::string back;
            for (std::size_t i = 0; i < token.size(); ++i) {
                if (token.compare(i, wide.size(), wide) == 0) {
                    back += 'a';
                    i += wide.size() - 1;
                } else {
                    back += token[i];
                }
            }
            narrowed.push_back(back);
        }
        ASSERT_EQ(tokens(ascii), narrowed) << "line: [" << ascii << "]";
        // The ASCII line itself, cut by the rule over characters.
        std::vector<std::string_view> byCharacters;
        tokenizeRPPLineByCharacters(ascii, byCharacters);
        ASSERT_EQ(tokenizeRPPLine(ascii), byCharacters) << "line: [" << ascii << "]";
    }
}

// The first tokens cut in place are those of the whole token list, on seeded
// lines of letters, blanks, quotes, a letter beyond ASCII and a combining mark
// (which joins a blank or quote before it into one character); on a plain
// ASCII line they are always read, and a second call goes on where one ended.
TEST(RPPTextSyntax, LeadingTokensAreTheFirstOfTheTokens) {
    std::mt19937 random(20261230);
    const std::vector<std::string> pieces = {"a", "b", " ", " ", "\t", "\"", "'", "`", "\xC3\xA9", "\xCC\x81"};
    std::size_t read = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string line;
        const int length = static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i) line += pieces[random() % (round % 2 == 0 ? 8 : pieces.size())];
        const std::string trimmed(trimRPPLine(line));
        std::vector<std::string_view> all;
        tokenizeRPPLineByCharacters(trimmed, all);
        const bool ascii = std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        for (std::size_t first = 0; first <= 4; ++first) {
            for (std::size_t second = 0; second <= 4; ++second) {
                std::array<std::string_view, 8> leading;
                const auto one = detail::leadingTokensASCII(trimmed, 0, std::span(leading).first(first));
                if (ascii) {
                    ASSERT_TRUE(one.read) << "line: [" << trimmed << "]";
                }
                if (!one.read) continue;
                const auto two = detail::leadingTokensASCII(trimmed, one.end, std::span(leading).subspan(one.count, second));
                if (ascii) {
                    ASSERT_TRUE(two.read) << "line: [" << trimmed << "]";
                }
                if (!two.read) continue;
                ++read;
                const std::size_t count = one.count + two.count;
                ASSERT_EQ(one.count, std::min(first, all.size())) << "line: [" << trimmed << "]";
                ASSERT_EQ(count, std::min(first + second, all.size())) << "line: [" << trimmed << "]";
                for (std::size_t t = 0; t < count; ++t) ASSERT_EQ(leading[t], all[t]) << "line: [" << trimmed << "] token " << t;
            }
        }
    }
    EXPECT_GT(read, 50000u);
    // Where a blank or quote takes a combining mark, the rule decides.
    std::array<std::string_view, 8> leading;
    EXPECT_FALSE(detail::leadingTokensASCII("SEL \xCC\x81x", 0, std::span(leading).first(1)).read);
    EXPECT_FALSE(detail::leadingTokensASCII("NAME \"a\"\xCC\x81 b", 0, std::span(leading).first(2)).read);
    EXPECT_TRUE(detail::leadingTokensASCII("NAME \"a\"  \xC3\xA9", 0, std::span(leading).first(2)).read);
}

// The cutting of ASCII lines byte by byte, on lines as long as a project's
// GUIDs and paths make them, of the bytes next to each byte kind's edge ('\''
// and '(', '_', '`' and 'a', DEL and the first byte beyond ASCII) and the
// ordinary bytes among the marks and controls ('!', '#', '&', '{', 0x01): every
// part of each seeded line, from every start to every end, must give the tokens
// of the rule over characters, in full and as its first tokens cut in place,
// and a part holding a byte beyond ASCII must be refused.
TEST(RPPTextSyntax, TokensOfEveryPartOfLongLinesAgreeWithTheRule) {
    std::mt19937 random(20261230);
    const std::vector<std::string> pieces = {
        "{00000001-1234-4321-ABCD-000000000032}", "Audio/track 1 take 0.wav", "0.0025", "a", "_", "(", "'", "\"",
        "`", "{", "!", "#", "&", "\x01", "\x7F", " ", "\t", "\xC3\xA9", "\xCC\x81", "xxxxxxxxxxxxxxx"};
    std::size_t compared = 0;
    for (int round = 0; round < 300; ++round) {
        std::string line;
        const int length = static_cast<int>(random() % 12);
        // Every other line stays ASCII: the pieces beyond ASCII come last.
        const std::size_t kinds = round % 2 == 0 ? pieces.size() - 2 : pieces.size();
        for (int i = 0; i < length; ++i) line += pieces[random() % kinds];
        for (std::size_t from = 0; from <= line.size(); ++from) {
            for (std::size_t to = from; to <= line.size(); ++to) {
                const std::string_view part = std::string_view(line).substr(from, to - from);
                const bool ascii = std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                std::vector<std::string_view> fast;
                ASSERT_EQ(detail::tokenizeASCII(part, fast), ascii) << "line: [" << part << "]";
                if (!ascii) continue;
                std::vector<std::string_view> byCharacters;
                tokenizeRPPLineByCharacters(part, byCharacters);
                ASSERT_EQ(fast, byCharacters) << "line: [" << part << "]";
                std::array<std::string_view, 3> leading;
                const auto first = detail::leadingTokensASCII(part, 0, leading);
                ASSERT_TRUE(first.read) << "line: [" << part << "]";
                ASSERT_EQ(first.count, std::min<std::size_t>(3, byCharacters.size())) << "line: [" << part << "]";
                for (std::size_t t = 0; t < first.count; ++t) ASSERT_EQ(leading[t], byCharacters[t]) << "line: [" << part << "]";
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100000u);
}

// A GUID passed in one step is one whose every byte the byte loop takes for
// ordinary: every byte value at every place inside the braces is accepted
// exactly when it lies from '(' to '_' and the byte before it is ordinary too
// (a byte beyond ASCII before it carries into it when added to).
TEST(RPPTextSyntax, GUIDShapeAcceptsOnlyOrdinaryBytesBetweenItsBraces) {
    const std::string guid = "{00000001-1234-4321-ABCD-000000000032}";
    ASSERT_EQ(guid.size(), detail::kGUIDLength);
    EXPECT_TRUE(detail::ordinaryGUIDAt(guid.data()));
    for (const char neighbour : {'0', '\x7F', '\xFF'}) {
        for (std::size_t at = 1; at + 1 < guid.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string shaped = guid;
                shaped[at] = static_cast<char>(byte);
                if (at >= 2) shaped[at - 1] = neighbour;
                const bool neighbourOrdinary = at < 2 || neighbour == '0';
                ASSERT_EQ(detail::ordinaryGUIDAt(shaped.data()), neighbourOrdinary && byte >= '(' && byte <= '_')
                    << "byte " << byte << " at " << at << " after " << static_cast<int>(neighbour);
            }
        }
    }
    // The closing brace is looked at; nothing after it is.
    EXPECT_FALSE(detail::ordinaryGUIDAt("{00000001-1234-4321-ABCD-000000000032)"));
    EXPECT_TRUE(detail::ordinaryGUIDAt("{00000001-1234-4321-ABCD-000000000032}\""));
}

// A run of ASCII bytes of every length to past two words holds only ASCII; with
// one byte beyond ASCII (the least and the greatest) at any place, it does not,
// whatever the bytes around the run.
TEST(RPPTextSyntax, RunsHoldOnlyASCIIUnlessAByteAnywhereIsBeyondIt) {
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string framed = "\xFF" + std::string(size, '\x7F') + "\xFF";
        const char* const begin = framed.data() + 1;
        ASSERT_TRUE(detail::holdsOnlyASCII(begin, begin + size)) << "size " << size;
        for (std::size_t at = 0; at < size; ++at) {
            for (const char beyond : {'\x80', '\xFF'}) {
                framed[1 + at] = beyond;
                ASSERT_FALSE(detail::holdsOnlyASCII(begin, begin + size)) << "size " << size << " at " << at;
                framed[1 + at] = '\x7F';
            }
        }
    }
}

// Lines of a GUID token, each byte of it in turn replaced by a byte next to a
// byte kind's edge, cut short at every length and followed by other tokens,
// give the tokens of the rule over characters, in full and cut in place.
TEST(RPPTextSyntax, TokensOfGUIDLinesAgreeWithTheRule) {
    const std::string guid = "{00010000-1234-4321-ABCD-00000000000F}";
    const std::vector<std::string> replacements = {"", " ", "\t", "\"", "'", "`", "(", "_", "a", "{", "}", "-", "\x7F"};
    const std::vector<std::string> followers = {"", " 1", "}", "x \"a b\"", "\"c d\" e", guid};
    std::size_t compared = 0;
    for (std::size_t at = 0; at < guid.size(); ++at) {
        for (const auto& replacement : replacements) {
            std::string shaped = guid;
            shaped.replace(at, 1, replacement);
            for (const auto& follower : followers) {
                const std::string whole = "IGUID " + shaped + follower;
                for (std::size_t length = 0; length <= whole.size(); ++length) {
                    const std::string_view line = std::string_view(whole).substr(0, length);
                    std::vector<std::string_view> byCharacters;
                    tokenizeRPPLineByCharacters(line, byCharacters);
                    std::vector<std::string_view> fast;
                    ASSERT_TRUE(detail::tokenizeASCII(line, fast)) << "line: [" << line << "]";
                    ASSERT_EQ(fast, byCharacters) << "line: [" << line << "]";
                    std::array<std::string_view, 3> leading;
                    const auto first = detail::leadingTokensASCII(line, 0, leading);
                    ASSERT_TRUE(first.read) << "line: [" << line << "]";
                    ASSERT_EQ(first.count, std::min<std::size_t>(3, byCharacters.size())) << "line: [" << line << "]";
                    for (std::size_t t = 0; t < first.count; ++t) ASSERT_EQ(leading[t], byCharacters[t]) << "line: [" << line << "]";
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 100000u);
    // A byte beyond ASCII inside a GUID still hands the line to the rule.
    std::string wide = guid;
    wide.replace(10, 1, "\xC3\xA9");
    std::vector<std::string_view> fast;
    EXPECT_FALSE(detail::tokenizeASCII("IGUID " + wide, fast));
}

TEST(RPPTextSyntax, UnquoteAndChunkName) {
    struct Unquote { std::string token; std::string want; };
    const Unquote unquotes[] = {{R"("My Song")", "My Song"}, {R"("")", ""}, {R"(")", R"(")"},
                                {R"("open)", R"("open)"}, {R"('mixed")", R"('mixed")"}, {"`b`", "b"},
                                {R"("in"ner")", R"(in"ner)"}};
    for (const auto& c : unquotes) EXPECT_EQ(unquoteRPPToken(c.token), c.want) << c.token;

    struct Name { std::string line; std::string want; };
    const Name names[] = {{"<TRACK {AB}", "TRACK"}, {"<SOURCE WAVE", "SOURCE"}, {"<ITEM", "ITEM"},
                          {"<ITEM>", "ITEM"}, {"<", ""}, {"<TRACK\t{AB}", "TRACK\t{AB}"}};
    for (const auto& c : names) EXPECT_EQ(rppChunkName(c.line), c.want) << c.line;
}

TEST(RPPTextSyntax, LinesAndTrimming) {
    // Every separator ends a line: CR LF leaves an empty line between.
    const std::vector<std::string_view> want = {"a", "", "b", "c", "d", "e", "f", ""};
    EXPECT_EQ(splitRPPLines("a\r\nb\x0B" "c\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9" "f\n"), want);
    EXPECT_EQ(splitRPPLines("").size(), 1u);
    // U+2027 shares the lead bytes of U+2028 but is no separator.
    EXPECT_EQ(splitRPPLines("a\xE2\x80\xA7" "b").size(), 1u);

    // Lines that end at an LF are found fast; any other separator before the LF still ends the line there.
    const std::string longLine(600, 'x');
    struct Case { const char* name; std::string text; std::vector<std::string> want; };
    const Case cases[] = {
        {"CR before the LF", "ab\rc\nd", {"ab", "c", "d"}},
        {"next line after a line break", "a\xC2\x85" "b\nc", {"a", "b", "c"}},
        {"paragraph separator before the LF", "a\xE2\x80\xA9" "b\n", {"a", "b", ""}},
        {"lead bytes of no separator", "\xC2\xA0\xE2\x80\xA7\n", {"\xC2\xA0\xE2\x80\xA7", ""}},
        {"CR line ends only", "a\rb\rc", {"a", "b", "c"}},
        {"line longer than the fast search", longLine + "\n" + longLine, {longLine, longLine}},
        {"CR far into a long line", longLine + "\r\n", {longLine, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = splitRPPLines(c.text);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.want);
    }

    EXPECT_EQ(trimRPPLine(" \t\xC2\xA0\xE3\x80\x80NAME x\xE2\x80\xAF \t"), "NAME x");
    // U+200B is not a space separator and stays.
    EXPECT_EQ(trimRPPLine("\xE2\x80\x8BNAME"), "\xE2\x80\x8BNAME");
    EXPECT_EQ(trimRPPLine("  \xFF  "), "\xFF");  // ill-formed bytes are kept, never read past

    // Indents of any depth, runs of spaces passed eight at a time, end wherever
    // the first other character stands, a tab or a space separator included.
    struct Indented { const char* body; const char* want; };
    const Indented kBodies[] = {{"NAME x", "NAME x"}, {"\tNAME", "NAME"}, {"\xC2\xA0NAME", "NAME"},
                                {"x", "x"},           {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"}, {"", ""}};
    for (std::size_t spaces = 0; spaces <= 20; ++spaces) {
        for (const auto& body : kBodies) {
            const std::string line = std::string(spaces, ' ') + body.body + " \t";
            SCOPED_TRACE("[" + line + "]");
            EXPECT_EQ(trimRPPLine(line), body.want);
        }
    }
}

// The trim that passes ASCII blanks without decoding cuts every line as the
// rule read scalar by scalar does: seeded lines of blanks, letters, space
// separators, a format character and ill-formed bytes, at both ends and between.
TEST(RPPTextSyntax, TrimAgreesWithTheRuleByScalars) {
    std::mt19937 random(20261230);
    const std::vector<std::string> pieces = {" ", "  ", "        ", "\t", "a", "NAME", "\xC2\xA0", "\xE3\x80\x80",
                                             "\xE2\x80\xAF", "\xE2\x80\x8B", "\xFF", "\xC2", "\xCC\x81", "\""};
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) line += pieces[random() % pieces.size()];
        ASSERT_EQ(trimRPPLine(line), trimRPPLineByScalars(line)) << "line: [" << line << "]";
    }
}

// One walk tells whether LF is a text's only separator and whether all its
// bytes are ASCII; seeded texts across the walk's blocks, set against the line
// rule and the bytes themselves.
TEST(RPPTextSyntax, TextShapeAgreesWithTheLinesAndTheBytes) {
    std::mt19937 random(20261230);
    const std::vector<std::string> pieces = {"a", "\n", "\r", "\x0B", "\xC2\x85", "\xC3\xA9", "\xE2\x80\xA8",
                                             "\xE2\x80\xA7", "\xC2\xA0", "\xFF"};
    for (int round = 0; round < 400; ++round) {
        std::string text(random() % 9000, 'x');
        const int count = static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            text.insert(random() % (text.size() + 1), pieces[random() % pieces.size()]);
        }
        SCOPED_TRACE(round);
        const auto lines = splitRPPLines(text);
        const auto lineFeeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const auto shape = detail::textShape(text);
        EXPECT_EQ(shape.lineFeedsOnly, lines.size() == lineFeeds + 1);
        EXPECT_EQ(detail::holdsOnlyLineFeeds(text), shape.lineFeedsOnly);
        EXPECT_EQ(shape.seenASCIIOnly, shape.lineFeedsOnly && ascii);
    }
}

TEST(RPPTextSyntax, ValueRules) {
    struct Case { std::string token; std::optional<std::int64_t> integer; std::optional<std::uint32_t> unsignedValue; };
    const Case cases[] = {
        {"48000", 48000, 48000u},
        {"-1", -1, std::nullopt},
        {"+7", 7, 7u},
        {"-0", 0, 0u},
        {"4294967296", 4294967296, std::nullopt},
        {"4294967295", 4294967295, 4294967295u},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"\"5\"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(rppInteger(c.token), c.integer);
        EXPECT_EQ(rppUnsigned(c.token), c.unsignedValue);
    }
}

// A token of one byte is read in place when it is a digit; every byte reads as the rules read it.
TEST(RPPTextSyntax, OneByteTokensReadAsTheRulesReadThem) {
    for (int c = 0; c < 256; ++c) {
        const std::string token(1, static_cast<char>(c));
        SCOPED_TRACE(c);
        EXPECT_EQ(rppInteger(token), rppIntegerByRule(token));
        EXPECT_EQ(rppNumber(token), rppNumberByRule(token));
    }
}

TEST(RPPTextSyntax, NumberRule) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case { std::string token; std::optional<double> want; };
    const Case cases[] = {
        {"120", 120.0}, {"-0.5", -0.5}, {".5", 0.5}, {"+2.", 2.0}, {"1e-3", 0.001}, {"1e3", 1000.0},
        {"0x1p4", 16.0}, {"-0X.8", -0.5}, {"inf", kInf}, {"-Infinity", -kInf}, {"1e400", kInf},
        {"", std::nullopt}, {"1.5x", std::nullopt}, {"+-1", std::nullopt}, {"0x", std::nullopt},
        {"0xinf", std::nullopt}, {"1,5", std::nullopt}, {"\"1\"", std::nullopt},
        // The edges of the plain decimals: one point at most, a digit at least,
        // and past 15 digits the library's reading.
        {"1.2.3", std::nullopt}, {"1..2", std::nullopt}, {".", std::nullopt}, {"-.", std::nullopt}, {"..5", std::nullopt},
        {"5.", 5.0}, {"-.25", -0.25}, {"123456789012345", 123456789012345.0}, {".000000000000001", 1e-15},
        {"1234567890.123456", 1234567890.123456}, {"0.1234567890123456789", 0.1234567890123456789},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(rppNumber(c.token), c.want);
    }
    const auto nan = rppNumber("NaN");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

// Short tokens take a fast path; seeded tokens of every length against the C
// library's correctly rounded reading (and its integer reading, within range).
TEST(RPPTextSyntax, NumbersReadAsTheCLibraryReadsThem) {
    std::mt19937_64 random(20261217);
    const auto digitsOf = [&](int count, const char* alphabet, int size) {
        std::string text;
        for (int i = 0; i < count; ++i) text += alphabet[random() % static_cast<unsigned>(size)];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string sign = round % 3 == 0 ? "-" : round % 3 == 1 ? "" : "+";
        const int whole = static_cast<int>(random() % 18);
        const int fraction = static_cast<int>(random() % 18);
        std::string number = sign + digitsOf(whole, "0123456789", 10);
        if (round % 4 != 0) number += "." + digitsOf(fraction, "0123456789", 10);
        SCOPED_TRACE(number);
        char* end = nullptr;
        const double want = std::strtod(number.c_str(), &end);
        if (end != number.c_str() + number.size() || number.find_first_of("0123456789") == std::string::npos) {
            EXPECT_EQ(rppNumber(number), std::nullopt);
        } else {
            const auto got = rppNumber(number);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(want));
        }

        const bool hex = round % 2 == 0;
        const std::string integer = sign + (hex ? digitsOf(whole, "0123456789abcdefABCDEF", 22)
                                                : digitsOf(whole, "0123456789", 10));
        errno = 0;
        const long long wantInteger = std::strtoll(integer.c_str(), &end, hex ? 16 : 10);
        const auto gotInteger = hex ? rppHexInteger(integer) : rppInteger(integer);
        if (whole == 0 || errno == ERANGE) {
            EXPECT_EQ(gotInteger, std::nullopt) << integer;
        } else {
            EXPECT_EQ(gotInteger, std::optional<std::int64_t>(wantInteger)) << integer;
        }
    }
}

TEST(RPPTextSyntax, HexRule) {
    struct Case { std::string token; std::optional<std::int64_t> want; };
    const Case cases[] = {{"7f", 127}, {"FF", 255}, {"-1", -1}, {"+a", 10}, {"0x10", std::nullopt},
                          {"g", std::nullopt}, {"", std::nullopt}, {"8000000000000000", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(rppHexInteger(c.token), c.want) << c.token;
}

}  // namespace
