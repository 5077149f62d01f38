#include "VantrelRPPReadAdapter/detail/RPPPlaceIndex.h"

#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using RPPAdapterDetail::PlaceIndex;

// The keys an index was handed, at their places, as a caller keeps them.
struct KeptKeys {
    PlaceIndex index;
    std::vector<std::string> keys;

    std::pair<std::size_t, bool> add(const std::string& key) {
        const auto found = index.add(key, [&](std::size_t place) -> const std::string& { return keys.at(place); });
        if (found.second) keys.push_back(key);
        return found;
    }
};

// The index against a map of the same keys to the order they were first met:
// seeded keys of every length to past three eight-byte words, most sharing
// long beginnings and many told apart only by their last byte, the empty key
// among them, added in turn and again, into an index made with room and one
// grown from nothing (where nearly every key meets others in its slot's run).
TEST(RPPPlaceIndex, KeepsThePlaceWhereEachKeyWasFirstMet) {
    const std::string prefixes[] = {"", "rpp:path:", "rpp:path:/session/Audio/", std::string(40, 'a')};
    std::mt19937 random(2718);
    for (const std::size_t room : {std::size_t{0}, std::size_t{3000}}) {
        SCOPED_TRACE(room);
        KeptKeys kept;
        kept.index.reserve(room);
        std::unordered_map<std::string, std::size_t> plain;
        for (std::size_t step = 0; step < 12'000; ++step) {
            std::string key = prefixes[random() % std::size(prefixes)];
            for (int length = static_cast<int>(random() % 27); length > 0; --length) {
                key += static_cast<char>('0' + random() % 4);
            }
            SCOPED_TRACE(key);
            const auto [found, added] = plain.try_emplace(key, plain.size());
            ASSERT_EQ(kept.add(key), std::make_pair(found->second, added));
            ASSERT_EQ(kept.index.size(), plain.size());
        }
        for (const auto& [key, place] : plain) ASSERT_EQ(kept.add(key), std::make_pair(place, false));
    }
}

// Keys whose hashes share their high half and their first slot in the
// smallest table, found among numbered keys: each is told from the others by
// its text, whichever of them came first.
TEST(RPPPlaceIndex, KeysOfOneHashHalfAndSlotAreToldApartByTheirText) {
    constexpr std::uint64_t kShared = 0xFFFFFFFF0000000F;  // the high half and the slot among 16
    std::unordered_map<std::uint64_t, std::string> firstOf;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::uint64_t n = 0; pairs.size() < 3 && n < (std::uint64_t{1} << 24); ++n) {
        std::string key = "rpp:path:/a/" + std::to_string(n) + ".wav";
        const auto [found, added] = firstOf.try_emplace(RPPAdapterDetail::mediaPathHash(key) & kShared, key);
        if (!added) pairs.emplace_back(found->second, std::move(key));
    }
    ASSERT_EQ(pairs.size(), 3u);
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first + " " + second);
        for (const bool secondFirst : {false, true}) {
            const std::string& a = secondFirst ? second : first;
            const std::string& b = secondFirst ? first : second;
            KeptKeys kept;
            EXPECT_EQ(kept.add(a), std::make_pair(std::size_t{0}, true));
            EXPECT_EQ(kept.add(b), std::make_pair(std::size_t{1}, true));
            EXPECT_EQ(kept.add(a), std::make_pair(std::size_t{0}, false));
            EXPECT_EQ(kept.add(b), std::make_pair(std::size_t{1}, false));
        }
    }
}

}  // namespace
