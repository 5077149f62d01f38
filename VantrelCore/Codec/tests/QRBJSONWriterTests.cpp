#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <random>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using QRBSerialization::detail::writeJSON;

json trickyTree() {
    json tree = json::object();
    tree["b"] = json::array({1.0, -0.0, 0.1, 1e300, 5e-324, -2.5, 100000000000000000000.0});
    tree["a"] = json::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), 0});
    tree["text"] = "quote \" backslash \\ tab \t nl \n ctl \x01 del \x7f caf\xC3\xA9 \xF0\x9F\x8E\xB5";
    tree["empty"] = json::object({{"o", json::object()}, {"l", json::array()}});
    tree["flags"] = json::array({true, false, nullptr});
    return tree;
}

TEST(QRBJSONWriter, TextReadsBackToTheSameTreeWithTheSameKinds) {
    const json tree = trickyTree();
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty);
        const json reread = json::parse(writeJSON(tree, pretty));
        EXPECT_EQ(reread, tree);
        EXPECT_TRUE(reread["b"][0].is_number_float());
        EXPECT_TRUE(std::signbit(reread["b"][1].get<double>()));
        EXPECT_TRUE(reread["a"][1].is_number_unsigned());
    }
}

// Every double is written in its shortest form, as to_chars gives it, a whole
// number with ".0": the decimals of few digits written straight, and the rest,
// around each edge of those (a tenth, 10^4, 10^9, a fourth decimal).
TEST(QRBJSONWriter, WritesEveryNumberInItsShortestForm) {
    const auto expected = [](double number) {
        char buffer[64];
        std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        return text;
    };
    const auto written = [](double number) {
        QRBSerialization::detail::JSONWriter writer(false);
        writer.writeFloating(number);
        return writer.take();
    };
    std::vector<double> numbers = {0.1,    -0.1,   0.09999999999999999, 0.1000000000000001, 9999.0,  10000.0,
                                   -9999.5, 1e9,   999999999.999,       999999999.9999,     1e9 - 1, 0.0,
                                   -0.0,    0.001, 0.3000000000000000444, 1.0005,           2.675,   1e-7,
                                   // Whole numbers that an exponent writes shorter.
                                   100000.0, -1e6, 120000.0, 5e8, 123000000.0, 3e4};
    std::mt19937_64 random(29);
    constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    for (int m = -30'000; m <= 30'000; ++m) {
        for (const double scale : kScales) numbers.push_back(m / scale);
    }
    // Halves of the last decimal and their neighbours, which a rounding of
    // the scaled number could take for decimals of their own.
    for (int m = -3'000; m <= 3'000; ++m) {
        for (const double scale : kScales) {
            const double half = (m + 0.5) / scale;
            numbers.insert(numbers.end(), {half, std::nextafter(half, -1e300), std::nextafter(half, 1e300),
                                           std::nextafter(m / scale, -1e300), std::nextafter(m / scale, 1e300)});
        }
    }
    for (const double large : {999'999'999.5, 999'999'999.9995, 123'456'789.0005, -999'999'999.999}) {
        numbers.insert(numbers.end(), {large, std::nextafter(large, -1e300), std::nextafter(large, 1e300)});
    }
    for (int i = 0; i < 100'000; ++i) {
        const auto m = static_cast<std::int64_t>(random() % 2'000'000'000'000) - 1'000'000'000'000;
        numbers.push_back(static_cast<double>(m) / kScales[random() % 5]);
        std::uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) numbers.push_back(any);
    }
    for (const double number : numbers) {
        const std::string want = expected(number);
        if (written(number) != want) {
            ADD_FAILURE() << "written " << written(number) << ", shortest " << want;
            break;
        }
    }
}

TEST(QRBJSONWriter, WritesSortedCompactAndIndentedForms) {
    const json tree = json::parse(R"({"z": [1, 2.5, "x"], "a": {"k": true}, "e": []})");
    EXPECT_EQ(writeJSON(tree, false), R"({"a":{"k":true},"e":[],"z":[1,2.5,"x"]})");
    EXPECT_EQ(writeJSON(tree, true), "{\n  \"a\": {\n    \"k\": true\n  },\n  \"e\": [],\n  \"z\": [\n    1,\n"
                                     "    2.5,\n    \"x\"\n  ]\n}");
    EXPECT_EQ(writeJSON(json(3.0), false), "3.0");
    EXPECT_EQ(writeJSON(json("a\x01"), false), "\"a\\u0001\"");
}

// Plain text is scanned several bytes at a time: a byte that needs escaping or
// checking is seen wherever it stands in the word, and in the bytes after it.
TEST(QRBJSONWriter, EscapesEveryByteThatNeedsItWhereverItStands) {
    const std::string kSpecial[] = {"\"", "\\", "\n", "\x01", "\x1f", "\xC3\xA9", "\xF0\x9F\x8E\xB5"};
    for (const std::string& special : kSpecial) {
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text(24, 'a');
            text.replace(at, 1, special);
            text[text.size() - 3] = '\x7f';  // plain, though above the other plain bytes
            SCOPED_TRACE(testing::Message() << "byte " << at << " of " << json(text).dump());
            EXPECT_EQ(writeJSON(json(text), false), json(text).dump());
            EXPECT_EQ(writeJSON(json(text + special), false), json(text + special).dump());
        }
    }
    try {
        writeJSON(json::array({std::string(17, 'a') + "\xFF" + std::string(9, 'a')}), false);
        ADD_FAILURE() << "no error";
    } catch (const QRBSerialization::JSONError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("not UTF-8 at $[0] (byte 17 of the text)"));
    }
}

// A text of several megabytes grows its buffer ahead of need, fourfold and by
// the prediction of a streamed list; no growth may change or lose a byte.
// A row of integers is written in one piece; it must give what the array of
// single integers gives, compact and indented, inside an array of rows, for
// every length a row may have and the widest integers.
TEST(QRBJSONWriter, IntegerRowsAreWrittenAsArraysOfTheirIntegers) {
    using QRBSerialization::detail::JSONWriter;
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    const std::int64_t kValues[JSONWriter::kIntegerRowLength] = {kLeast, kMost, 0, -1, 7, 1'000'000'000'000, -42, 10};
    for (const bool pretty : {false, true}) {
        for (std::size_t count = 0; count <= JSONWriter::kIntegerRowLength; ++count) {
            SCOPED_TRACE(testing::Message() << (pretty ? "indented, " : "compact, ") << count << " integers");
            JSONWriter row(pretty);
            JSONWriter plain(pretty);
            const auto rows = [&](JSONWriter& writer, bool asRow) {
                writer.writeArray(2, QRBJSONPath(), 0, [&](std::size_t, const QRBJSONPath& path, int depth) {
                    if (asRow) {
                        writer.writeIntegerRow(kValues, count, path, depth);
                        return;
                    }
                    writer.writeArray(count, path, depth,
                                      [&](std::size_t i, const QRBJSONPath&, int) { writer.writeInteger(kValues[i]); });
                });
            };
            rows(row, true);
            rows(plain, false);
            const std::string text = plain.take();
            EXPECT_EQ(row.take(), text);
            json expected = json::array();
            for (std::size_t i = 0; i < count; ++i) expected.push_back(kValues[i]);
            EXPECT_EQ(json::parse(text), json::array({expected, expected}));
        }
    }
}

// Lists of rows written a batch at a time: every count of rows up to and
// across several batches (rows of the widest integers fill a batch fastest),
// rows of every length from none to the longest, values of every width and
// sign, inside an object, compact and indented, collected, handed on in
// pieces (past the size of a piece) and compared with an expected text. Each
// must give what the rows written one by one as array elements give.
TEST(QRBJSONWriter, BatchesOfIntegerRowsAreWrittenAsTheRowsOneByOne) {
    using QRBSerialization::detail::JSONWriter;
    using QRBSerialization::detail::ObjectText;
    constexpr std::size_t kLongest = JSONWriter::kIntegerRowLength;
    std::mt19937_64 random(23);
    const auto anyValue = [&]() -> std::int64_t {
        switch (random() % 4) {
        case 0: return std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(random() % 3);
        case 1: return std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(random() % 3);
        case 2: return static_cast<std::int64_t>(random() % 2000) - 1000;
        default: return static_cast<std::int64_t>(random());
        }
    };
    for (const std::size_t count : {0u, 1u, 2u, 11u, 12u, 13u, 40u, 1000u, 30000u}) {
        std::vector<std::vector<std::int64_t>> rows(count);
        for (auto& row : rows) {
            row.resize(count == 30000u ? kLongest : random() % (kLongest + 1));
            for (auto& value : row) value = anyValue();
        }
        const auto write = [&](JSONWriter& writer, bool batched) {
            ObjectText object(writer, QRBJSONPath(), 0);
            object.integer("a", 1);
            object.member("rows", [&](const QRBJSONPath& path, int depth) {
                if (batched) {
                    writer.writeIntegerRows(rows.size(), path, depth, [&](std::size_t i, std::int64_t* values) {
                        std::copy(rows[i].begin(), rows[i].end(), values);
                        return rows[i].size();
                    });
                    return;
                }
                writer.writeArray(rows.size(), path, depth, [&](std::size_t i, const QRBJSONPath& rowPath, int rowDepth) {
                    writer.writeIntegerRow(rows[i].data(), rows[i].size(), rowPath, rowDepth);
                });
            });
            object.integer("z", 2);
            object.close();
        };
        for (const bool pretty : {false, true}) {
            SCOPED_TRACE(testing::Message() << (pretty ? "indented, " : "compact, ") << count << " rows");
            JSONWriter plain(pretty);
            write(plain, false);
            const std::string text = plain.take();
            JSONWriter collected(pretty);
            write(collected, true);
            EXPECT_EQ(collected.take(), text);
            std::string handedOn;
            JSONWriter pieces(pretty, [&](std::string_view piece) { handedOn += piece; });
            write(pieces, true);
            pieces.finish();
            EXPECT_EQ(handedOn, text);
            JSONWriter same(pretty, std::string_view(text));
            write(same, true);
            EXPECT_TRUE(same.matchesExpected());
            std::string other = text;
            other[other.size() / 2] ^= 1;
            JSONWriter differs(pretty, std::string_view(other));
            write(differs, true);
            EXPECT_FALSE(differs.matchesExpected());
        }
    }
}

// Integers below 10^8 in magnitude are written eight digits at once, less the
// leading zeros, those below 1000 digit by digit: every count of digits, at
// both sides of each power of ten, of either sign, every integer below 10^4 of
// either sign (each pair of digits in each place),
// the extremes and random values, wide and below 10^8, give std::to_chars's
// text, alone, as an object's member and in a row.
TEST(QRBJSONWriter, IntegersAreWrittenAsToCharsWritesThem) {
    using QRBSerialization::detail::JSONWriter;
    using QRBSerialization::detail::ObjectText;
    std::vector<std::int64_t> values = {0, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min() + 1};
    std::int64_t power = 1;
    for (int digits = 1; digits <= 18; ++digits) {
        power *= 10;
        for (const std::int64_t near : {power - 1, power, power + 1, power / 10 * 9 + 7}) {
            values.push_back(near);
            values.push_back(-near);
        }
    }
    for (std::int64_t small = 1; small < 10'000; ++small) {
        values.push_back(small);
        values.push_back(-small);
        values.push_back(small * 10'000 + (9'999 - small));
    }
    std::mt19937_64 random(20261230);
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t wide = static_cast<std::int64_t>(random());
        values.push_back(wide);
        values.push_back(wide >> (random() % 63));
        const auto eightDigits = static_cast<std::int64_t>(random() % 100'000'000);
        values.push_back(eightDigits);
        values.push_back(-(eightDigits >> (random() % 27)));
    }
    const auto toChars = [](std::int64_t value) {
        char buffer[24];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
    };
    for (const std::int64_t value : values) {
        SCOPED_TRACE(toChars(value));
        JSONWriter single(false);
        single.writeInteger(value);
        EXPECT_EQ(single.take(), toChars(value));

        JSONWriter member(false);
        {
            ObjectText object(member, QRBJSONPath(), 0);
            object.integer("n", value);
            object.close();
        }
        EXPECT_EQ(member.take(), "{\"n\":" + toChars(value) + "}");

        const std::int64_t row[] = {value, -value / 3, value / 7};
        JSONWriter rowWriter(false);
        rowWriter.writeIntegerRow(row, 3, QRBJSONPath(), 0);
        EXPECT_EQ(rowWriter.take(), "[" + toChars(row[0]) + "," + toChars(row[1]) + "," + toChars(row[2]) + "]");
    }
}

TEST(QRBJSONWriter, ALargeTextKeepsEveryByteAsItsBufferGrows) {
    using QRBSerialization::detail::JSONWriter;
    using QRBSerialization::detail::ObjectText;
    constexpr std::size_t kNumbers = 250'000;
    constexpr std::size_t kPieces = 200'000;
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const std::string indent = pretty ? "\n    " : "";
        const std::string close = pretty ? "\n  ]" : "]";
        std::string want = pretty ? "{\n  \"a\": [" : "{\"a\":[";
        want.reserve(std::size_t{16} << 20);
        for (std::size_t i = 0; i < kNumbers; ++i) {
            want.append(i > 0 ? "," : "").append(indent).append(std::to_string(i * 7919));
        }
        want.append(close).append(pretty ? ",\n  \"b\": [" : ",\"b\":[");
        for (std::size_t i = 0; i < kPieces; ++i) {
            want.append(i > 0 ? "," : "").append(indent).append("\"piece \\\"").append(std::to_string(i)).append("\\\"\"");
        }
        want.append(close).append(pretty ? "\n}" : "}");

        JSONWriter writer(pretty);
        const QRBJSONPath root;
        ObjectText document(writer, root, 0);
        document.member("a", [&](const QRBJSONPath& path, int depth) {
            writer.writeArray(kNumbers, path, depth, [&](std::size_t i, const QRBJSONPath&, int) {
                writer.writeInteger(static_cast<std::int64_t>(i * 7919));
            });
        });
        document.member("b", [&](const QRBJSONPath& path, int depth) {
            const std::size_t start = writer.size();
            writer.writeArray(kPieces, path, depth, [&](std::size_t i, const QRBJSONPath& elementPath, int) {
                writer.writeString("piece \"" + std::to_string(i) + "\"", elementPath);
                writer.anticipate(start, i + 1, kPieces);
            });
        });
        document.close();
        const std::string text = writer.take();
        ASSERT_GT(text.size(), std::size_t{4} << 20);
        const auto differs = std::mismatch(text.begin(), text.end(), want.begin(), want.end());
        EXPECT_TRUE(text == want) << "first difference at byte " << (differs.first - text.begin());
    }
}

// A text member whose text is short and plain is written with its head in
// one piece: texts of every length up to past that limit, plain or with a
// byte that needs an escape or a check (quote, backslash, control byte, DEL,
// a well-formed and an ill-formed sequence beyond ASCII) at each place, under
// a short key, a key too long for the head and as a later member, compact and
// indented, give the bytes of the same object written as a tree, or its error.
TEST(QRBJSONWriter, TextMembersAreWrittenAsTheirTreeIs) {
    using QRBSerialization::detail::JSONWriter;
    using QRBSerialization::detail::ObjectText;
    const std::string kSpecials[] = {"\"", "\\", "\n", std::string(1, '\x01'), "\x7f", "\xC3\xA9", "\xFF"};
    const std::string kLongKey(70, 'k');
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 140; ++length) {
        texts.push_back(std::string(length, 'a'));
        if (length == 0 || (length > 20 && length < 120 && length % 9 != 0)) continue;
        for (const std::string& special : kSpecials) {
            for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
                texts.push_back(std::string(length, 'a').replace(at, 1, special));
            }
        }
    }
    std::size_t refused = 0;
    for (const bool pretty : {false, true}) {
        for (const std::string& key : {std::string("k"), kLongKey}) {
            for (const std::string& text : texts) {
                SCOPED_TRACE(testing::Message() << (pretty ? "indented, " : "compact, ") << key.size()
                                                << "-byte key, "
                                                << json(text).dump(-1, ' ', false, json::error_handler_t::replace));
                const json tree = {{"a", 1}, {key, text}};
                std::string expected;
                try {
                    expected = writeJSON(tree, pretty);
                } catch (const QRBSerialization::JSONError& e) {
                    expected = std::string("error: ") + e.what();
                }
                std::string written;
                try {
                    JSONWriter writer(pretty);
                    const QRBJSONPath root;
                    ObjectText object(writer, root, 0);
                    object.integer("a", 1);
                    object.text(key, text);
                    object.close();
                    written = writer.take();
                } catch (const QRBSerialization::JSONError& e) {
                    written = std::string("error: ") + e.what();
                    ++refused;
                }
                EXPECT_EQ(written, expected);
            }
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST(QRBJSONWriter, RefusesNonFiniteNumbersAndTextThatIsNotUTF8) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(writeJSON(json::array({1, bad}), false), QRBSerialization::QRBError);
    }
    struct Case {
        const char* name;
        std::string text;
        const char* byte;  // where the first ill-formed sequence starts
    };
    const Case kCases[] = {
        {"lone continuation", "a\x80", "1"},
        {"overlong", "\xC0\xAF", "0"},
        {"surrogate", "\xED\xA0\x80", "0"},
        {"past U+10FFFF", "caf\xC3\xA9 \xF4\x90\x80\x80", "6"},
        {"cut short", "ab\xE2\x82", "2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            writeJSON(json::object({{"list", json::array({"fine", c.text})}}), false);
            ADD_FAILURE() << "no error";
        } catch (const QRBSerialization::JSONError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("not UTF-8 at $.list[1] (byte " + std::string(c.byte) +
                                                     " of the text)"));
        }
    }
}

}  // namespace

namespace {

// Texts longer than the room the writer keeps ahead of the text, and shorter
// ones after them, so that the room runs out at every kind of place: inside a
// member's head, inside a short text, inside a long run of plain bytes and
// inside an escape. Compact and indented, the text is the JSON library's own
// text of the same object.
TEST(QRBJSONWriter, TextsLongerThanTheRoomAheadKeepEveryByte) {
    using QRBSerialization::detail::JSONWriter;
    using QRBSerialization::detail::ObjectText;
    std::vector<std::string> texts;
    for (const std::size_t length : {std::size_t{1999}, std::size_t{2000}, std::size_t{2001}, std::size_t{4100},
                                     std::size_t{10'000}}) {
        texts.push_back(std::string(length, 'p'));
        std::string escaped(length, 'e');
        for (std::size_t at = 7; at < length; at += 997) escaped[at] = at % 2 == 0 ? '"' : '\n';
        texts.push_back(escaped);
    }
    for (std::size_t i = 0; i < 600; ++i) texts.push_back(std::string(i % 37, static_cast<char>('a' + i % 26)));
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        JSONWriter writer(pretty);
        const QRBJSONPath root;
        ObjectText document(writer, root, 0);
        json tree = json::object();
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < texts.size(); ++i) keys.push_back("k" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            document.text(keys[i], texts[i]);
            document.integer(keys[i] + "n", static_cast<std::int64_t>(i) * -1'000'003);
            tree[keys[i]] = texts[i];
            tree[keys[i] + "n"] = static_cast<std::int64_t>(i) * -1'000'003;
        }
        document.close();
        const std::string text = writer.take();
        EXPECT_TRUE(text == (pretty ? tree.dump(2) : tree.dump()));
    }
}

}  // namespace

namespace {

// Every length up to past the inlined copies and the library's, from every
// offset within a word, into every offset: the bytes copied are the source's
// and no byte before or after the target range changes.
TEST(QRBJSONWriter, ShortCopiesCopyExactlyTheBytesAsked) {
    using QRBSerialization::detail::copyShortBytes;
    using QRBSerialization::detail::kShortCopy;
    std::string source(3 * kShortCopy + 16, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('A' + i % 53);
    for (std::size_t size = 0; size <= 2 * kShortCopy + 3; ++size) {
        for (std::size_t from = 0; from < 8; ++from) {
            for (std::size_t to = 0; to < 8; ++to) {
                std::string target(source.size() + 16, '#');
                std::string want = target;
                std::memcpy(want.data() + to, source.data() + from, size);
                copyShortBytes(target.data() + to, source.data() + from, size);
                ASSERT_EQ(target, want) << "size " << size << " from " << from << " to " << to;
            }
        }
    }
}

// A text copied and tested in one pass: every byte value at every place of
// texts of every length around the blocks of sixteen (in the first block,
// the overlapping last one and those between), from several offsets into
// several: the answer is the byte-by-byte rule's for the whole text, the
// bytes copied are the source's, no byte around the target range changes,
// and the room read ahead past it cannot change the answer.
TEST(QRBJSONWriter, TextsCopiedAndTestedInOnePassAnswerAsTheByteByByteRule) {
    using QRBSerialization::detail::copyPlainString;
    using QRBSerialization::detail::isPlainStringByte;
    using QRBSerialization::detail::kPlainStringReadAhead;
    const auto check = [](const std::string& text, std::size_t from, std::size_t to, char roomByte) {
        const bool plain = std::all_of(text.begin(), text.end(),
                                       [](char c) { return isPlainStringByte(static_cast<unsigned char>(c)); });
        const std::string source = std::string(from, 'x') + text;
        std::string target(to + text.size() + kPlainStringReadAhead + 8, roomByte);
        std::string want = target;
        std::memcpy(want.data() + to, text.data(), text.size());
        const bool answer = copyPlainString(target.data() + to, source.data() + from, text.size());
        return answer == plain && target == want;
    };
    for (std::size_t length = 0; length <= 70; ++length) {
        const std::string plain(length, 'a');
        for (const char roomByte : {'a', '"', '\0'}) {
            ASSERT_TRUE(check(plain, 1, 3, roomByte)) << "plain, length " << length;
        }
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = plain;
                text[at] = static_cast<char>(byte);
                for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 0}, {3, 5}, {7, 1}}) {
                    ASSERT_TRUE(check(text, from, to, '"'))
                        << "byte " << byte << " at " << at << " of " << length << ", from " << from << " to " << to;
                }
            }
        }
    }
}

}  // namespace

namespace {

// A row of single values, of every length up to past a gain point's and of
// every kind of value, inside a list of rows, compact and indented: the bytes
// writeArray writes for the same row, and a text that is not UTF-8 fails at
// the value's path as it does there.
TEST(QRBJSONWriter, RowsAreWrittenAsTheirArraysAre) {
    using QRBSerialization::detail::JSONWriter;
    const auto writeValue = [](JSONWriter& writer, std::size_t row, std::size_t i, const QRBJSONPath& path) {
        switch ((row + i) % 4) {
        case 0: writer.writeInteger(static_cast<std::int64_t>(row * 1'000'003) - 7); break;
        case 1: writer.writeFloating(-1.9 * static_cast<double>(row + 1)); break;
        case 2: writer.writeString(row == 14 && i == 0 ? "\xFF" : "-inf", path); break;
        default: writer.writeBoolean(row % 2 == 0); break;
        }
    };
    const auto written = [&](bool pretty, bool asRows) {
        JSONWriter writer(pretty);
        const QRBJSONPath root;
        try {
            writer.writeArray(20, root, 0, [&](std::size_t row, const QRBJSONPath& rowPath, int depth) {
                const std::size_t count = row % 5;
                if (asRows) {
                    writer.writeRow(count, rowPath, depth, [&](std::size_t i, const QRBJSONPath& path) {
                        writeValue(writer, row, i, path);
                    });
                } else {
                    writer.writeArray(count, rowPath, depth, [&](std::size_t i, const QRBJSONPath& path, int) {
                        writeValue(writer, row, i, path);
                    });
                }
            });
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
        return writer.take();
    };
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const std::string rows = written(pretty, true);
        EXPECT_EQ(rows, written(pretty, false));
        EXPECT_THAT(rows, testing::HasSubstr("$[14][0]"));
    }
}

// A row of an integer and a number, with and without a third integer, inside
// a list of rows, compact and indented: the bytes writeRow writes with
// writeInteger and writeFloating, for integers of every width, numbers
// written straight and those of more digits (to_chars), whole ones and
// zeros; a number that is not finite fails as it fails there.
TEST(QRBJSONWriter, IntegerNumberRowsAreWrittenAsTheirRowsAre) {
    using QRBSerialization::detail::JSONWriter;
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t first;
        double second;
        std::optional<std::int64_t> third;
    };
    const Case kCases[] = {
        {0, 0.0, std::nullopt},
        {-1, -0.0, 7},
        {48'000, -3.5, std::nullopt},
        {99'999'999, 12.25, 1},
        {100'000'000, -144.0, -2},
        {kLeast, 0.1, kMost},
        {kMost, 1.0 / 3.0, kLeast},
        {12'345, 1e-7, std::nullopt},
        {-7, 123456789.125, 999},
        {5, 1e300, 100'000'000'000},
        {3, -1e9, std::nullopt},
        {42, 0.30000000000000004, 0},
    };
    const auto written = [&](bool pretty, bool asRow, const std::vector<Case>& cases) {
        JSONWriter writer(pretty);
        try {
            writer.writeArray(cases.size(), QRBJSONPath(), 0, [&](std::size_t k, const QRBJSONPath& path, int depth) {
                const Case& c = cases[k];
                const std::int64_t* third = c.third ? &*c.third : nullptr;
                if (asRow) {
                    writer.writeIntegerNumberRow(c.first, c.second, third, path, depth);
                    return;
                }
                writer.writeRow(third != nullptr ? 3 : 2, path, depth, [&](std::size_t i, const QRBJSONPath&) {
                    if (i == 1) {
                        writer.writeFloating(c.second);
                    } else {
                        writer.writeInteger(i == 0 ? c.first : *third);
                    }
                });
            });
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
        return writer.take();
    };
    const std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "indented" : "compact");
        const std::string text = written(pretty, false, cases);
        EXPECT_EQ(written(pretty, true, cases), text);
        EXPECT_EQ(text.find("error"), std::string::npos);
        for (const double notFinite : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity()}) {
            std::vector<Case> faulty = cases;
            faulty[3].second = notFinite;
            const std::string refused = written(pretty, false, faulty);
            EXPECT_EQ(refused.rfind("error: ", 0), 0u);
            EXPECT_EQ(written(pretty, true, faulty), refused);
        }
    }
}

// A key's head ("key": in its quotes, with the colon) fixed when the code is
// compiled, as a described record's writer has it.
template <std::size_t M>
constexpr std::array<char, M + 2> headOf(const char (&key)[M]) {
    std::array<char, M + 2> head{};
    head[0] = '"';
    for (std::size_t i = 0; i + 1 < M; ++i) head[i + 1] = key[i];
    head[M] = '"';
    head[M + 1] = ':';
    return head;
}

// A member written under its key's head is the member written under its key,
// byte for byte: for every kind of value (texts of every length around the
// short ones, with escapes, other scripts and bytes that are not UTF-8,
// integers and numbers of every size), as the first member and after others,
// for keys short and past the length written in one piece, compact and
// indented, described and checked; a text that is not UTF-8 is refused with
// the same path.
TEST(QRBJSONWriter, MembersUnderAKeysHeadAreWrittenAsUnderTheKey) {
    using QRBSerialization::detail::JSONWriter;
    using QRBSerialization::detail::ObjectText;
    static constexpr auto kHeads = std::tuple{
        headOf("a"), headOf("clipPan"), headOf("durationX"), headOf("end"), headOf("exactStartSamples"),
        headOf("k234567890123456789012345678901234567890123456789012345678"),   // 58 bytes
        headOf("k23456789012345678901234567890123456789012345678901234567890"),  // 60
        headOf("k234567890123456789012345678901234567890123456789012345678901"),  // 61
        headOf("name"), headOf("sourceFile"), headOf("start"), headOf("z"),
    };
    constexpr std::size_t kKeys = std::tuple_size_v<decltype(kHeads)>;
    const std::string texts[] = {
        "", "a", "fade_in", "0123456789abcde", "0123456789abcdef", std::string(127, 'p'), std::string(128, 'q'),
        std::string(129, 'r'), std::string(200, 's') + "\"", "quote \" here", "back\\slash", "tab\tand\nnew line",
        std::string("nul \0 byte", 10), "\x01\x1f control", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
        std::string(140, 'x') + "\xC3\xA9", "bad \xC3 byte", std::string(130, 'y') + "\xFF",
    };
    const std::int64_t integers[] = {0, 7, -7, 999, 1000, -1000, 99'999'999, 100'000'000, -100'000'000,
                                     std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    const double numbers[] = {0.0, -0.5, 1.0, 0.125, 1e-7, 123456.789, 1e300, -3.0};
    std::mt19937_64 random(20261230);
    for (int trial = 0; trial < 600; ++trial) {
        const bool pretty = trial % 3 == 0;
        const auto order = trial % 2 == 0 ? ObjectText::KeyOrder::described : ObjectText::KeyOrder::checked;
        struct Member {
            std::size_t key;
            int kind;
            std::size_t value;
        };
        std::vector<Member> members;
        for (std::size_t k = 0; k < kKeys; ++k) {
            if (random() % 3 == 0) members.push_back({k, static_cast<int>(random() % 4), static_cast<std::size_t>(random())});
        }
        const auto write = [&](bool underHeads) {
            JSONWriter writer(pretty);
            const QRBJSONPath root;
            const QRBJSONPath records = root / "records";
            const QRBJSONPath path = records / 3;
            try {
                ObjectText object(writer, path, 2, order);
                for (const Member& m : members) {
                    [&]<std::size_t... K>(std::index_sequence<K...>) {
                        const auto writeAt = [&]<std::size_t Key>(std::integral_constant<std::size_t, Key>) {
                            if (m.key != Key) return;
                            const auto& head = std::get<Key>(kHeads);
                            const std::string_view key(head.data() + 1, head.size() - 3);
                            const auto put = [&](const auto& name) {
                                switch (m.kind) {
                                case 0: object.text(name, texts[m.value % std::size(texts)]); break;
                                case 1: object.integer(name, integers[m.value % std::size(integers)]); break;
                                case 2: object.floating(name, numbers[m.value % std::size(numbers)]); break;
                                default: object.boolean(name, m.value % 2 == 0); break;
                                }
                            };
                            if (underHeads) put(head); else put(key);
                        };
                        (writeAt(std::integral_constant<std::size_t, K>{}), ...);
                    }(std::make_index_sequence<kKeys>());
                }
                object.close();
            } catch (const std::exception& e) {
                return std::string("error: ") + e.what();
            }
            return writer.take();
        };
        SCOPED_TRACE(trial);
        EXPECT_EQ(write(true), write(false));
    }
    // The refusal names the member's path.
    JSONWriter writer(false);
    const QRBJSONPath root;
    ObjectText object(writer, root, 0, ObjectText::KeyOrder::described);
    EXPECT_THAT([&] { object.text(headOf("name"), "bad \xC3 byte"); },
                testing::ThrowsMessage<QRBSerialization::JSONError>(testing::HasSubstr("at $.name (byte 4")));
}

}  // namespace
