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

// A walk that asks for the references in the order they were added, each once or twice,
// is answered from the entry the last lookup found or the one after it; every other walk
// from the slots. Walks of every kind over rising and scattered references, with
// references asked for that the table lacks and others added between the lookups, each
// lookup by find and by tryEmplace, answer as an ordered map does, from the value where
// it was first put, and the const lookups alike.
TEST(CPRClipMediaTable, WalksInAnyOrderAnswerAsAMapDoes) {
    enum class Walk { inOrder, eachTwice, everyOther, backwards, jumping, addingBetween, askingForMissing };
    const Walk kWalks[] = {Walk::inOrder,   Walk::eachTwice, Walk::everyOther,      Walk::backwards,
                           Walk::jumping,   Walk::addingBetween, Walk::askingForMissing};
    std::mt19937_64 random(8093);
    for (const auto walk : kWalks) {
        for (const bool scattered : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(walk)) + (scattered ? " scattered" : " rising"));
            CPRClipMediaTable<std::string> table;
            std::map<std::int64_t, std::string> plain;
            std::vector<std::int64_t> added;
            std::map<std::int64_t, const std::string*> placed;
            const auto add = [&](std::int64_t key) {
                const auto [value, inserted] = table.tryEmplace(key);
                if (!inserted) return;
                *value = std::to_string(key);
                plain[key] = *value;
                added.push_back(key);
                placed[key] = value;
            };
            for (std::int64_t i = 0; i < 500; ++i)
                add(scattered ? static_cast<std::int64_t>(random() % 100'000) : 1000 + 7 * i);
            const auto ask = [&](std::int64_t key, bool byEmplace) {
                const auto known = plain.find(key);
                const auto& constTable = table;
                EXPECT_EQ(constTable.find(key) != nullptr, known != plain.end()) << key;
                if (byEmplace) {
                    if (known == plain.end()) {
                        add(key);
                        return;
                    }
                    const auto [value, inserted] = table.tryEmplace(key);
                    EXPECT_FALSE(inserted) << key;
                    EXPECT_EQ(value, placed.at(key)) << key;
                    return;
                }
                const auto* found = table.find(key);
                ASSERT_EQ(found != nullptr, known != plain.end()) << key;
                if (found) {
                    EXPECT_EQ(found, placed.at(key)) << key;
                    EXPECT_EQ(*found, known->second);
                }
            };
            const auto keys = added;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const bool byEmplace = random() % 2 == 0;
                switch (walk) {
                    case Walk::inOrder: ask(keys[i], byEmplace); break;
                    case Walk::eachTwice:
                        ask(keys[i], byEmplace);
                        ask(keys[i], !byEmplace);
                        break;
                    case Walk::everyOther:
                        if (i % 2 == 0) ask(keys[i], byEmplace);
                        break;
                    case Walk::backwards: ask(keys[keys.size() - 1 - i], byEmplace); break;
                    case Walk::jumping: ask(keys[random() % keys.size()], byEmplace); break;
                    case Walk::addingBetween:
                        ask(keys[i], byEmplace);
                        if (random() % 4 == 0) add(200'000 + static_cast<std::int64_t>(random() % 1000));
                        break;
                    case Walk::askingForMissing:
                        ask(keys[i], byEmplace);
                        ask(-1 - static_cast<std::int64_t>(random() % 1000), false);
                        ask(keys[i], byEmplace);
                        break;
                }
            }
            ASSERT_EQ(table.size(), plain.size());
            std::vector<std::int64_t> listed;
            table.forEach([&](std::int64_t key, const std::string& value) {
                listed.push_back(key);
                EXPECT_EQ(value, plain.at(key));
            });
            EXPECT_EQ(listed, added);
        }
    }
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
