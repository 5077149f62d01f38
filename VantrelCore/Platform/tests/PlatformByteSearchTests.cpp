#include "VantrelCore/Platform/PlatformByteSearch.h"
#include "VantrelCore/Platform/PlatformRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::span<const std::byte> bytes(std::string_view text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

TEST(PlatformByteSearch, FindsTheFirstMatch) {
    struct Case {
        std::string_view haystack;
        std::string_view pattern;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"AAA", "AA", 0},
        {"xxABxAB", "AB", 2},
        {"abcabd", "abd", 3},
        {"abcXYZ", "abcXYZ", 0},
        {"ab", "abc", std::nullopt},
        {"aXc_abc", "abc", 4},  // first and last byte match at 0, the middle does not
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", std::nullopt},
        {std::string_view("\x00\xFF\x80", 3), std::string_view("\xFF\x80", 2), 1},
        // Patterns whose rarest byte is not the first: the match is still the leftmost one.
        {std::string_view("\x00\x00" "A\x00\x00\x00" "A", 7), std::string_view("\x00\x00" "A", 3), 0},
        {std::string_view("\x00" "A\x00\x00" "A", 5), std::string_view("\x00\x00" "A", 3), 2},
        {std::string_view("A\x00\x00\x00\x00", 5), std::string_view("\x00\x00\x00\x00", 4), 1},
        {std::string_view("\x00\x00\x00\x00\x00", 5), std::string_view("\x00\x00\x00\x00", 4), 0},
        {std::string_view("xxAB", 4), std::string_view("\x00\x00" "AB", 4), std::nullopt},
        {std::string_view("B\x00\x00" "AB", 5), std::string_view("\x00\x00" "AB", 4), 1},
        {std::string_view("\xFF\xFF\xFF\xFE\x00\x00\x00\x06" "MFade", 13),
         std::string_view("\xFF\xFE\x00\x00\x00\x06", 6), 2},
        {std::string_view("\x01\x00\x00\x01", 4), std::string_view("\x00\x01", 2), 2},
        {std::string_view("AB" "\x00", 3), std::string_view("B\x00\x00", 3), std::nullopt},
        // Reference words: the search keys on their low offset byte, not on the 80 before it.
        {std::string_view("\x80\x00\x12\x35\x80\x00\x12\x34", 8), std::string_view("\x80\x00\x12\x34", 4), 4},
        {std::string_view("\x80\x80\x00\x05\x00", 5), std::string_view("\x80\x00\x05", 3), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + std::string(c.pattern));
        EXPECT_EQ(PlatformByteSearch::firstOccurrence(bytes(c.haystack), bytes(c.pattern)), c.want);
    }
}

// Buffers and patterns over few byte values (zero, FF, 80, a small number, a letter), so
// that matches overlap and candidates fail late: the search agrees with std::search.
TEST(PlatformByteSearch, AgreesWithAPlainSearchOverFewByteValues) {
    constexpr std::byte kValues[] = {std::byte{0x00}, std::byte{0xFF}, std::byte{0x80}, std::byte{0x01}, std::byte{'A'}};
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFFu;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::byte> haystack(next() % 40), pattern(1 + next() % 5);
        for (auto& b : haystack) b = kValues[next() % std::size(kValues)];
        for (auto& b : pattern) b = kValues[next() % std::size(kValues)];
        const auto plain = std::search(haystack.begin(), haystack.end(), pattern.begin(), pattern.end());
        const std::optional<std::size_t> want =
            plain == haystack.end() ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(plain - haystack.begin()));
        ASSERT_EQ(PlatformByteSearch::firstOccurrence(haystack, pattern), want) << "round " << round;
    }
}

// Every byte value at every position of a plain word: the word-at-a-time test agrees
// with the byte rule (a JSON string holds 0x20-0x7F as they are, but for the quote and
// the backslash).
TEST(PlatformByteSearch, EightPlainJSONStringBytesAgreesWithTheByteRule) {
    const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
    for (int value = 0; value < 256; ++value) {
        for (int position = 0; position < 8; ++position) {
            char word[8] = {'a', 'b', 'c', ' ', '~', '0', 'Z', '!'};
            word[position] = static_cast<char>(value);
            ASSERT_EQ(PlatformByteSearch::eightPlainJSONStringBytes(word), plain(static_cast<unsigned char>(value)))
                << "byte " << value << " at " << position;
        }
    }
}

TEST(PlatformRandom, DrawsTheRequestedNumberOfFreshBytes) {
    EXPECT_TRUE(PlatformRandom::randomData(0).empty());
    std::set<std::string> draws;
    for (int i = 0; i < 20; ++i) {
        const auto draw = PlatformRandom::randomData(8);
        EXPECT_EQ(draw.size(), 8u);
        draws.insert(std::string(reinterpret_cast<const char*>(draw.data()), draw.size()));
    }
    EXPECT_EQ(draws.size(), 20u);
    EXPECT_EQ(PlatformRandom::randomData(100'000).size(), 100'000u);
}

}  // namespace
