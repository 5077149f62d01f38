#include "VantrelCore/Platform/Base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::byte> bytesOf(std::string_view text) {
    std::vector<std::byte> bytes;
    for (const char c : text) {
        bytes.push_back(static_cast<std::byte>(c));
    }
    return bytes;
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string_view plain;
        std::string_view encoded;
    };
    const Case kCases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.plain));
        EXPECT_EQ(Base64::encode(bytesOf(c.plain)), c.encoded);
        EXPECT_EQ(Base64::decode(c.encoded), bytesOf(c.plain));
    }
}

TEST(Base64, UsesPlusAndSlashAndKeepsEveryByteValue) {
    EXPECT_EQ(Base64::encode(std::vector<std::byte>{std::byte{0xFB}, std::byte{0xFF}, std::byte{0xBF}}), "+/+/");

    std::vector<std::byte> all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<std::byte>(i));
    }
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const std::vector<std::byte> slice(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        const auto text = Base64::encode(slice);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(Base64::decode(text), slice);
    }
}

TEST(Base64, RefusesEverythingButStrictPaddedText) {
    const char* const kCases[] = {
        "Zg",            // padding left out
        "Zm8",           // padding left out
        "Zg=",           // length not a multiple of four
        "Zm9v\n",        // line break at the end
        "Zm9v\r\nZm9v",  // line break in the middle
        "Zm 9v",         // blank
        " Zm9v",         // leading blank
        "Zm9-",          // URL-safe alphabet
        "Zm9_",          // URL-safe alphabet
        "Zm9*",          // outside the alphabet
        "Zm9\xC3\xA9",   // non-ASCII
        "Z===",          // three pad characters
        "====",          // padding only
        "=Zm9",          // padding first
        "Zg==Zg==",      // padding before the end
        "Zm=v",          // padding inside a group
        "Zh==",          // unused bits not zero
        "Zm9=",          // unused bits not zero
    };
    for (const char* text : kCases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64::decode(text), std::nullopt);
    }
    EXPECT_EQ(Base64::decode(std::string_view("Zm9v\0", 5)), std::nullopt);
}

}  // namespace
