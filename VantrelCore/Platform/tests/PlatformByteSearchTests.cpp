#include "VantrelCore/Platform/PlatformByteSearch.h"
#include "VantrelCore/Platform/PlatformRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + std::string(c.pattern));
        EXPECT_EQ(PlatformByteSearch::firstOccurrence(bytes(c.haystack), bytes(c.pattern)), c.want);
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
