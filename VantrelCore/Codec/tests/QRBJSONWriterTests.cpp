#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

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
