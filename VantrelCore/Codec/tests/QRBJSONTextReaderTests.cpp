#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;
using QRBSerialization::detail::JSONTextReader;

// The whole text as one value, or nothing when the reader gives up.
std::optional<json> readAll(const std::string& text) {
    try {
        JSONTextReader reader(text);
        json value;
        reader.readValue(value);
        if (!reader.atEnd()) {
            return std::nullopt;
        }
        return value;
    } catch (const JSONTextReader::GaveUp&) {
        return std::nullopt;
    }
}

// True when the reader reads past the whole text as one value.
bool skipsAll(const std::string& text) {
    try {
        JSONTextReader reader(text);
        reader.skipValue();
        return reader.atEnd();
    } catch (const JSONTextReader::GaveUp&) {
        return false;
    }
}

// Equal kinds everywhere (unsigned, signed and floating numbers apart), and
// doubles equal bit for bit.
bool sameTree(const json& a, const json& b) {
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !sameTree(*i, *j)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

void expectReadsAsTheFullParser(const std::string& text) {
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_TRUE(skipsAll(text));
    const std::optional<json> read = readAll(text);
    ASSERT_TRUE(read.has_value()) << "gave up";
    EXPECT_TRUE(sameTree(*read, json::parse(text))) << read->dump() << " != " << json::parse(text).dump();
}

TEST(QRBJSONTextReader, ReadsValuesAsTheFullParserDoes) {
    const char* const kTexts[] = {
        R"({"n": [1, -1, 0, -0, 1.5, -0.0, 1e2, 1E-2, 0.1, 18446744073709551615, 18446744073709551616,
                  -9223372036854775808, -9223372036854775809, 5e-324, 2.2250738585072014e-308,
                  1.7976931348623157e308, 123456789.123456789, 9007199254740993, 9007199254740993.0, 1e22, 1e23,
                  0.30000000000000004, 100000000000000000000000000000000000001]})",
        R"(["\u00e9\ud83d\ude00", "\"\\\/\b\f\n\r\t", "\u0000", "é中😀", "", "\u00E9\u00e9"])",
        R"({"a": 1, "b": [true, false, null], "a": {"c": []}})",
        " \t\r\n[ { } , [ ] ] \n",
    };
    for (const char* text : kTexts) {
        expectReadsAsTheFullParser(text);
    }
}

// Decimal literals of every shape the documents use, and plenty that they do
// not, read to the same double as the full parser's strtod.
// Texts of whitespace of every kind, the bytes next to the blank (0x1F, 0x21),
// NUL, structural characters and bytes beyond ASCII, in seeded runs: from
// every position, peek and consume must stop where passing over the four
// whitespace bytes one by one stops, and give and take the byte found there
// ('\0' at the end).
TEST(QRBJSONTextReader, PeekAndConsumePassOverWhitespaceAsTheByteByByteRuleDoes) {
    const std::string bytes = std::string(" \t\n\r\x1F\x21{}[],:\"0-\x7F\x80\xFF", 20) + std::string(1, '\0');
    const auto isWhitespace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (std::size_t length = random() % 24; length > 0; --length) {
            // Runs of whitespace, as indented text has them.
            const char byte = bytes[random() % bytes.size()];
            text.append(isWhitespace(byte) ? 1 + random() % 3 : 1, byte);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << text.size() << " bytes");
        for (std::size_t from = 0; from <= text.size(); ++from) {
            std::size_t at = from;
            while (at < text.size() && isWhitespace(text[at])) ++at;
            const char want = at == text.size() ? '\0' : text[at];
            JSONTextReader reader(text);
            reader.rewind(text.data() + from);
            EXPECT_EQ(reader.peek(), want) << "from " << from;
            EXPECT_EQ(reader.position(), text.data() + at) << "from " << from;
            for (const char c : {'{', ',', ']', ':', '\x21', '\x80', want}) {
                // No caller takes whitespace or NUL, which peek gives at the end.
                if (isWhitespace(c) || c == '\0') continue;
                reader.rewind(text.data() + from);
                const bool taken = at < text.size() && text[at] == c;
                EXPECT_EQ(reader.consume(c), taken) << "from " << from << ", byte " << int(c);
                EXPECT_EQ(reader.position(), text.data() + at + (taken ? 1 : 0)) << "from " << from << ", byte " << int(c);
            }
        }
    }
}

TEST(QRBJSONTextReader, ReadsNumbersToTheSameDoubles) {
    std::mt19937_64 random(7);
    std::string text = "[";
    char buffer[64];
    for (int i = 0; i < 20'000; ++i) {
        std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        switch (i % 4) {
        case 0:
            if (!std::isfinite(value)) {
                value = 1.0;
            }
            std::snprintf(buffer, sizeof buffer, "%.17g", value);
            break;
        case 1:
            std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random() % 6),
                          static_cast<double>(static_cast<std::int64_t>(random() % 2'000'000) - 1'000'000) / 7.0);
            break;
        case 2:
            std::snprintf(buffer, sizeof buffer, "%llu.%llue%d", static_cast<unsigned long long>(random() % 100'000'000),
                          static_cast<unsigned long long>(random() % 1'000'000'000'000ULL),
                          static_cast<int>(random() % 60) - 30);
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "-%llu", static_cast<unsigned long long>(random() >> (random() % 64)));
            break;
        }
        text += buffer;
        text += ',';
    }
    text += "0]";
    expectReadsAsTheFullParser(text);
}

// Short literals are read to their values without the full reading: every
// length of digits to past the fifteen that still make an exact double, the
// point at every place among them, either sign, a leading zero, nines that
// round, and each literal alone (its last digit the text's last byte) or in a
// list; the forms the grammar refuses are refused as the full parser does.
TEST(QRBJSONTextReader, ReadsShortDecimalsAsTheFullParserDoes) {
    const std::vector<std::string> kDigits = {"123456789012345678", "999999999999999999", "100000000000000000",
                                              "000000000000000007"};
    std::vector<std::string> literals = {"0", "0.0", "0.5", "0.000000000000001", "1.5e0", "1.5E-3", "2e5", "0.1",
                                         "0.30000000000000004"};
    for (const std::string& digits : kDigits) {
        for (std::size_t length = 1; length <= digits.size(); ++length) {
            const std::string run = digits.substr(0, length);
            // A leading zero is a literal of its own: "00" is no number.
            if (run[0] != '0' || length == 1) literals.push_back(run);
            literals.push_back("0." + run);
            for (std::size_t point = 1; point < length; ++point) {
                if (run[0] == '0') continue;
                literals.push_back(run.substr(0, point) + "." + run.substr(point));
            }
        }
    }
    for (const std::string& literal : std::vector<std::string>(literals)) literals.push_back("-" + literal);
    for (const std::string& literal : literals) {
        expectReadsAsTheFullParser(literal);
        expectReadsAsTheFullParser("[" + literal + "]");
        expectReadsAsTheFullParser("[" + literal + "," + literal + "]");
    }
    for (const std::string text : {"1.", "-", "-.5", ".5", "1.e5", "01", "-01", "1.5.", "[1.]", "[0.,1]", "1e", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(json::accept(text));
        EXPECT_FALSE(readAll(text).has_value());
        EXPECT_FALSE(skipsAll(text));
    }
}

// Strings are read eight plain bytes at a time: an escape, a letter beyond
// ASCII, a raw control byte or the closing quote at any place of the run ends
// it as the full parser sees it.
TEST(QRBJSONTextReader, ReadsStringsWhateverEndsTheirPlainRuns) {
    const std::string kEnders[] = {"\\\"", "\\n", "\\u00e9", "\xC3\xA9", "\xE4\xB8\xAD", "", "\x7F", " ", "!", "#", "[", "]"};
    for (std::size_t before = 0; before < 20; ++before) {
        for (const std::string& ender : kEnders) {
            const std::string text = "[\"" + std::string(before, 'x') + ender + std::string(before % 9, 'y') + "\",\"" +
                                     std::string(before, 'z') + "\"]";
            expectReadsAsTheFullParser(text);
        }
        const std::string control = "[\"" + std::string(before, 'x') + "\x01" + "yyyyyyyyy\"]";
        SCOPED_TRACE(before);
        EXPECT_EQ(readAll(control), std::nullopt);
        EXPECT_EQ(readAll("[\"" + std::string(before, 'x') + "\x1F" + "yyyyyyyyy\"]"), std::nullopt);
        EXPECT_EQ(readAll("[\"" + std::string(before, 'x') + "\xC3\"]"), std::nullopt);  // a sequence cut short
    }
}

// What one reading of a string at the start of a text gives: its bytes and
// the reader's position after it, or nothing when the reader gives up.
struct StringRead {
    std::optional<std::string> bytes;
    std::ptrdiff_t after = -1;
    friend bool operator==(const StringRead&, const StringRead&) = default;
};

template <class Read>
StringRead readStringWith(std::string_view text, Read&& read) {
    JSONTextReader reader(text);
    StringRead result;
    try {
        result.bytes = std::string(read(reader));
        result.after = reader.position() - text.data();
    } catch (const JSONTextReader::GaveUp&) {
    }
    return result;
}

// The look at the sixteen bytes after a string's quote reads each string as
// the measure of its plain run does: strings of every length up to past two
// blocks, ended by a quote or broken by an escape, a control byte, a letter
// beyond ASCII or the text's end at every position, with the text after the
// string cut at every length, and whitespace before the quote.
TEST(QRBJSONTextReader, ReadsShortStringsAsTheMeasureOfTheirPlainRunsDoes) {
    const std::string kBreaks[] = {"\"", "\\n", "\\u00e9", "\xC3\xA9", "\x01", "\x1F", "\xC3", "\\"};
    std::mt19937 random(20261230);
    std::uniform_int_distribution<int> plainByte(0x20, 0x7E);
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string plain(length, 'x');
        for (char& c : plain) {
            do {
                c = static_cast<char>(plainByte(random));
            } while (c == '"' || c == '\\');
        }
        for (const std::string& lead : {std::string("\""), std::string(" \"")}) {
            for (std::size_t at = 0; at <= length; ++at) {
                for (const std::string& brk : kBreaks) {
                    const std::string whole = lead + plain.substr(0, at) + brk + plain.substr(at) + "\",\"yy\"]";
                    for (std::size_t cut = lead.size(); cut <= whole.size(); ++cut) {
                        const std::string text = whole.substr(0, cut);
                        const StringRead quick = readStringWith(text, [](JSONTextReader& r) { return r.readString(); });
                        const StringRead byRuns =
                            readStringWith(text, [](JSONTextReader& r) { return r.readStringByRuns(); });
                        ASSERT_TRUE(quick == byRuns) << "length " << length << ", break at " << at << ", cut at " << cut
                                                     << ": " << quick.bytes.value_or("(gave up)") << " at "
                                                     << quick.after << " against "
                                                     << byRuns.bytes.value_or("(gave up)") << " at " << byRuns.after;
                    }
                }
            }
        }
    }
}

// Every byte, at every place of the first runs of eight, is taken into a
// string or ends it, or refused, as the full parser does.
TEST(QRBJSONTextReader, ReadsEveryByteOfAStringAsTheFullParser) {
    for (int byte = 1; byte < 256; ++byte) {
        for (std::size_t before = 0; before < 18; ++before) {
            const std::string text = "[\"" + std::string(before, 'x') + static_cast<char>(byte) + "yyyyyyyyy\"]";
            SCOPED_TRACE(testing::Message() << "byte " << byte << " after " << before);
            const bool parsed = json::accept(text);
            EXPECT_EQ(readAll(text).has_value(), parsed);
            EXPECT_EQ(skipsAll(text), parsed);
            if (parsed) {
                expectReadsAsTheFullParser(text);
            }
        }
    }
}

// A short integer is read straight to the value and place readNumber reads it
// to; any other literal is left for readNumber, the reader not moved past it.
TEST(QRBJSONTextReader, ReadsShortIntegersAsReadNumberDoes) {
    struct Case {
        const char* literal;
        bool shortInteger;
    };
    const Case kCases[] = {
        {"0", true}, {"-0", true}, {"7", true}, {"-12", true}, {"  42", true},
        {"123456789012345678", true}, {"-123456789012345678", true},
        {"1234567890123456789", false}, {"9223372036854775807", false}, {"9223372036854775808", false},
        {"-9223372036854775808", false}, {"01", false},  // readNumber's "0", then a "1" the caller refuses
        {"1.0", false}, {"0.5", false}, {"1e3", false}, {"1E3", false}, {"-0e1", false}, {"-", false},
        {"-x", false}, {"x", false}, {"", false},
    };
    for (const Case& c : kCases) {
        for (const char* after : {"", ",", "]", "}", " "}) {
            const std::string text = std::string(c.literal) + after;
            SCOPED_TRACE("[" + text + "]");
            JSONTextReader quick(text);
            std::int64_t value = -1;
            ASSERT_EQ(quick.readShortInteger(value), c.shortInteger);
            if (!c.shortInteger) {
                EXPECT_EQ(quick.position(), text.data() + std::min(text.find_first_not_of(' '), text.size()));
                continue;
            }
            JSONTextReader full(text);
            std::int64_t want = 0;
            ASSERT_TRUE(full.readNumber().asInt64(want));
            EXPECT_EQ(value, want);
            EXPECT_EQ(quick.position(), text.data() + (full.position() - text.data()));
        }
    }
}

// The digits of a short integer are read several at a time where enough text
// is left: every length up to the limit and past it, with what may end a
// literal (bytes next to the digits' range, and bytes whose low bits are a
// digit's), as much text after it as not, is read to the value and place
// readNumber gives, or left to it.
TEST(QRBJSONTextReader, ReadsShortIntegersOfEveryLengthAsReadNumberDoes) {
    std::mt19937_64 random(20261229);
    const std::string kEnds[] = {"", ",", "]", " ", ":", "/", "\xB0", "\xB9", "\x7F", ".5", "e3", "E-1"};
    const std::string kAfter[] = {"", "1234567", ",12345678901234567890", "\"0123456789\"]"};
    for (int digits = 1; digits <= 22; ++digits) {
        for (const bool negative : {false, true}) {
            std::string literal = negative ? "-" : "";
            literal += static_cast<char>('1' + random() % 9);
            for (int i = 1; i < digits; ++i) {
                literal += static_cast<char>('0' + random() % 10);
            }
            for (const std::string& end : kEnds) {
                for (const std::string& after : kAfter) {
                    if (end.empty() && !after.empty() && after.front() >= '0' && after.front() <= '9') {
                        continue;  // more digits of the same literal
                    }
                    const std::string text = literal + end + after;
                    SCOPED_TRACE("[" + text + "]");
                    const bool shortInteger = digits <= 18 && end.find_first_of(".eE") == std::string::npos;
                    JSONTextReader quick(text);
                    std::int64_t value = -1;
                    ASSERT_EQ(quick.readShortInteger(value), shortInteger);
                    if (!shortInteger) {
                        EXPECT_EQ(quick.position(), text.data());
                        continue;
                    }
                    JSONTextReader full(text);
                    std::int64_t want = 0;
                    ASSERT_TRUE(full.readNumber().asInt64(want));
                    EXPECT_EQ(value, want);
                    EXPECT_EQ(quick.position() - text.data(), full.position() - text.data());
                }
            }
        }
    }
}

// A row in the compact form is read whole to the values and place that
// reading it token by token gives; any other row is left, the reader not
// moved, to that reading. Rows of every length up to the limit and past it,
// integers of every width with either sign, and the forms the row must not
// take (blanks, fractions, leading zeros, nine digits), with the text ending
// right behind the row or far behind it, and with a progress call due inside it.
TEST(QRBJSONTextReader, ReadsCompactIntegerRowsAsTokenByTokenReadingDoes) {
    const std::vector<std::string> kRows = {
        "[]", "[0]", "[-0]", "[7]", "[120000,54,240000,100]", "[1,2,3,4,5]", "[1,2,3,4,5,6]",
        "[-8192,8191]", "[1234567,-1234567]", "[12345678,1]", "[1,12345678]", "[01,2]", "[1.5,2]",
        "[1e3,2]", "[1, 2]", "[ 1,2]", "[1,2 ]", "[1,]", "[,1]", "[-,1]", "[1,2", "[9999999,0,0]",
        "[1,\"a\"]", "[1;2]", "[99999999,-99999999]", "[10000000]", "[1,2,3,12345678]", "[123456789,1]",
        "[1,123456789]", "[-123456789]", "[012345678]", "[12345678", "[-12345678", "[12345678.5]", "[12345678e1]",
        "[12345678 ]",
    };
    // The row as the token-by-token reading takes it: the values, or nothing.
    const auto tokenByToken = [](JSONTextReader& reader, std::size_t most) -> std::optional<std::vector<std::int64_t>> {
        std::vector<std::int64_t> values;
        if (!reader.consume('[') || reader.consume(']')) return std::nullopt;
        do {
            std::int64_t value = 0;
            if (values.size() == most || !reader.readShortInteger(value)) return std::nullopt;
            values.push_back(value);
        } while (reader.consume(','));
        if (!reader.consume(']')) return std::nullopt;
        return values;
    };
    // What follows the row: nothing, more rows, or blanks of every length up
    // to past the room five values of ten bytes could take, so that each row
    // is read both where its values could reach the end of the text and
    // where none could.
    std::vector<std::string> kAfters = {std::string(), std::string(",[1,2]]")};
    for (std::size_t blanks = 1; blanks <= 52; ++blanks) kAfters.push_back(std::string(blanks, ' '));
    std::size_t wholeRows = 0;
    for (const std::string& row : kRows) {
        for (const std::string& after : kAfters) {
            for (const std::size_t most : {std::size_t{2}, std::size_t{5}}) {
                for (const bool progressInside : {false, true}) {
                    if (progressInside && !after.empty()) continue;  // what follows the row plays no part there
                    // The first progress call is due four megabytes in: blanks
                    // put the row across that place.
                    const std::size_t blanks = progressInside ? (std::size_t{4} << 20) - 3 : 1;
                    const std::string text = std::string(blanks, ' ') + row + after;
                    SCOPED_TRACE(testing::Message() << "[" << row + after << "] at most " << most
                                                    << (progressInside ? ", progress due inside" : ""));
                    JSONTextReader quick(text);
                    JSONTextReader plain(text);
                    int plainCalls = 0;
                    if (progressInside) {
                        quick.onProgress([](std::size_t, std::size_t) { ADD_FAILURE() << "a call within a whole row"; });
                        plain.onProgress([&](std::size_t, std::size_t) { ++plainCalls; });
                    }
                    std::int64_t values[6] = {};
                    std::size_t count = 0;
                    const bool whole = quick.readCompactIntegerRow(values, most, count);
                    const std::optional<std::vector<std::int64_t>> expected = tokenByToken(plain, most);
                    if (!whole) {
                        EXPECT_EQ(quick.position(), text.data() + blanks);  // past the blanks only
                        continue;
                    }
                    ++wholeRows;
                    ASSERT_TRUE(expected.has_value());
                    EXPECT_EQ(std::vector<std::int64_t>(values, values + count), *expected);
                    EXPECT_EQ(quick.position() - text.data(), plain.position() - text.data());
                    EXPECT_LT(quick.position(), text.data() + text.size());
                    // The row the token-by-token reading takes without a call is the only one taken whole.
                    EXPECT_EQ(plainCalls, 0);
                }
            }
        }
    }
    EXPECT_GT(wholeRows, 20u);
    // A row of a written document followed by more text is read whole.
    const std::string written = "[120000,54,240000,100],[480000,55,240000,100]";
    JSONTextReader reader(written);
    std::int64_t values[5] = {};
    std::size_t count = 0;
    ASSERT_TRUE(reader.readCompactIntegerRow(values, 5, count));
    EXPECT_EQ(std::vector<std::int64_t>(values, values + count), (std::vector<std::int64_t>{120000, 54, 240000, 100}));
    EXPECT_EQ(reader.position() - written.data(), 22);
    // Ticks of eight digits too.
    const std::string late = "[10200000,100,240000,100],[10560000,101,240000,100]";
    JSONTextReader lateReader(late);
    ASSERT_TRUE(lateReader.readCompactIntegerRow(values, 5, count));
    EXPECT_EQ(std::vector<std::int64_t>(values, values + count), (std::vector<std::int64_t>{10200000, 100, 240000, 100}));
    EXPECT_EQ(lateReader.position() - late.data(), 25);
}

// What the full parser takes and a plain reader might not: a byte order mark
// at the start, literals below the smallest double (zero, with its sign), and
// nesting far deeper than any document's, read without recursion.
TEST(QRBJSONTextReader, ReadsTheEdgesTheFullParserTakes) {
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    const std::string deepObjects = [] {
        std::string text;
        for (int i = 0; i < 5'000; ++i) text += R"({"a": [1, )";
        text += "null";
        for (int i = 0; i < 5'000; ++i) text += "]}";
        return text;
    }();
    const std::string kTexts[] = {"[-1e-999, 1e-999, 2.4703282292062327e-324, 0e-400, 12345e-340]", deep,
                                  deepObjects};
    for (const std::string& text : kTexts) {
        expectReadsAsTheFullParser(text);
    }
    // Deeper than a stack of recursive calls could go.
    EXPECT_TRUE(readAll(std::string(2'000'000, '[') + std::string(2'000'000, ']')).has_value());
    JSONTextReader marked("\xef\xbb\xbf[1]");
    marked.skipByteOrderMark();
    json value;
    marked.readValue(value);
    EXPECT_TRUE(marked.atEnd());
    EXPECT_EQ(value, json::array({1}));
}

// What the full parser refuses makes the reader give up; it never takes it,
// whether it reads a value or only reads past one.
TEST(QRBJSONTextReader, GivesUpOnWhatItMustNotTake) {
    const std::string kTexts[] = {
        "[01]", "[1.]", "[.5]", "[-]", "[1e]", "[+1]", "[1e999]", "[tru]", "[nul]", "[1,]", "[1 2]", R"({"a" 1})",
        R"({"a": 1,})", R"({1: 2})", "[1] x", "[1", "", R"(["a)" "\x01" R"("])", R"(["\ud800"])",
        R"(["\udc00x"])", R"(["\ud800\u0041"])", R"(["\u12G4"])", R"(["\x"])", "[\"\xc0\x80\"]",
        "[\"\xed\xa0\x80\"]", "[\"\xf4\x90\x80\x80\"]", "[\"\x80\"]", "[\"\xe2\x82\"]",
        "[1e309]", "[-1.8e308]", std::string(300, '[') + std::string(299, ']'), "[[1]]]", std::string("[1]\0[", 5),
        "\xef\xbb[]",
    };
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readAll(text), std::nullopt);
        EXPECT_FALSE(skipsAll(text));
    }
}

}  // namespace
