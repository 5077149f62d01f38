#include "VantrelSteinbergRead/CPRClipMediaTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// References drawn as a project's are (rising positions a few hundred bytes apart) and
// as a hostile file might give them (one multiple of a large power of two after another,
// negative ones, the extremes), added and looked up at random: the table answers as an
// ordered map does, lists its references in the order they were added, and keeps every
// value where it was first put. Tables that look along one or two slots only keep most
// references beside their slots.
template <class Table>
void expectAnswersAsAMap(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto draw = [&](int kind, std::int64_t& rising) -> std::int64_t {
        switch (kind) {
            case 0: return rising += 1 + static_cast<std::int64_t>(random() % 900);
            case 1: return static_cast<std::int64_t>(random() % 4096) << 20;
            case 2: return -static_cast<std::int64_t>(random() % 64);
            case 3: return static_cast<std::int64_t>(random() % 2) ? INT64_MAX - static_cast<std::int64_t>(random() % 3)
                                                                 : INT64_MIN + static_cast<std::int64_t>(random() % 3);
            default: return static_cast<std::int64_t>(random());
        }
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Table table;
        std::map<std::int64_t, std::string> plain;
        std::vector<std::int64_t> added;
        std::vector<std::pair<const std::string*, std::int64_t>> placed;
        std::int64_t rising = static_cast<std::int64_t>(random() % 1000);
        const auto operations = 1 + static_cast<int>(random() % 3000);
        for (int i = 0; i < operations; ++i) {
            const auto key = draw(static_cast<int>(random() % 5), rising);
            const auto* found = table.find(key);
            const auto known = plain.find(key);
            ASSERT_EQ(found != nullptr, known != plain.end()) << key;
            if (found) {
                EXPECT_EQ(*found, known->second);
            }
            if (random() % 3 == 0) continue;
            const auto [value, inserted] = table.tryEmplace(key);
            ASSERT_EQ(inserted, known == plain.end()) << key;
            if (inserted) {
                EXPECT_TRUE(value->empty());
                *value = std::to_string(key);
                plain[key] = *value;
                added.push_back(key);
                placed.emplace_back(value, key);
            } else {
                EXPECT_EQ(value, found);
            }
        }
        ASSERT_EQ(table.size(), plain.size());
        std::vector<std::int64_t> listed;
        table.forEach([&](std::int64_t key, const std::string& value) {
            listed.push_back(key);
            EXPECT_EQ(value, plain.at(key));
        });
        EXPECT_EQ(listed, added);
        for (const auto& [value, key] : placed) EXPECT_EQ(table.find(key), value);
    }
}

TEST(CPRClipMediaTable, AnswersAsAMapDoesWhateverTheReferences) {
    expectAnswersAsAMap<CPRClipMediaTable<std::string>>(7727);
    expectAnswersAsAMap<CPRClipMediaTable<std::string, 1>>(7741);
    expectAnswersAsAMap<CPRClipMediaTable<std::string, 2>>(7753);
}

// Tables are equal where they hold the same references with equal values, in whatever
// order they were added.
TEST(CPRClipMediaTable, EqualityIsOfTheContentsAlone) {
    CPRClipMediaTable<int> a;
    CPRClipMediaTable<int> b;
    for (std::int64_t key = 0; key < 100; ++key) a[key * 977] = static_cast<int>(key);
    for (std::int64_t key = 99; key >= 0; --key) b[key * 977] = static_cast<int>(key);
    EXPECT_TRUE(a == b);
    b[5 * 977] = -1;
    EXPECT_FALSE(a == b);
    b[5 * 977] = 5;
    b[1] = 0;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(CPRClipMediaTable<int>() == CPRClipMediaTable<int>());
    EXPECT_FALSE(CPRClipMediaTable<int>().find(0));
}

}  // namespace
