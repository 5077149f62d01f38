#include "VantrelSteinbergTarget/Media/CPRMediaNameTable.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The names a session gives its files: bare names and stems that differ in a digit or
// two (of one length, sharing long prefixes), paths with either separator, the empty
// name, and names that differ only in their last byte.
std::vector<std::string> sessionLikeNames(std::size_t count) {
    std::vector<std::string> names{"", "a", "b", "Audio/take.wav", "Audio\\take.wav", "take.wav", "take.wat", "take"};
    for (std::size_t i = 0; names.size() < count; ++i) {
        const std::string stem = "track " + std::to_string(i % 97) + " take " + std::to_string(i / 97);
        names.push_back(stem);
        names.push_back(stem + ".wav");
        if (i % 5 == 0)
            names.push_back("/media/Audio/" + stem + ".wav");
    }
    return names;
}

// Each operation as the table it replaces gives it (a map of views, set and add as
// operator[] and emplace), on texts that stay in place; every key is looked up in a copy
// of its text, so that a find compares content, not addresses.
TEST(CPRMediaNameTable, AnswersAsAMapOfViewsThroughSeededSetsAddsAndFinds) {
    struct Case {
        const char* what;
        std::size_t names;
        std::size_t reserved;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {"a few names, never reserved", 12, 0, 1},
        {"names past several doublings", 5000, 0, 2},
        {"reserved for fewer than it gets", 5000, 300, 3},
        {"reserved for all of them", 5000, 5000, 4},
        {"reserved for many more", 200, 100000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> names = sessionLikeNames(c.names);
        std::deque<std::string> texts;  // stay in place
        CPRMediaNameTable table;
        table.reserve(c.reserved);
        std::unordered_map<std::string_view, const std::string*> expected;
        std::mt19937 random(c.seed);
        for (std::size_t step = 0; step < names.size() * 3; ++step) {
            const std::string& name = names[random() % names.size()];
            const std::string* text = &texts.emplace_back("/file " + std::to_string(step));
            switch (random() % 3) {
            case 0:
                table.set(name, text);
                expected[name] = text;
                break;
            case 1:
                EXPECT_EQ(table.add(name, text), expected.emplace(name, text).second) << name;
                break;
            default: {
                const std::string copy = name;
                const auto hit = expected.find(copy);
                EXPECT_EQ(table.find(copy), hit == expected.end() ? nullptr : hit->second) << name;
            }
            }
        }
        EXPECT_EQ(table.size(), expected.size());
        for (const std::string& name : names) {
            const std::string copy = name;
            const auto hit = expected.find(copy);
            EXPECT_EQ(table.find(copy), hit == expected.end() ? nullptr : hit->second) << name;
        }
        EXPECT_EQ(table.find("never named"), nullptr);
    }
}

// A key that holds a separator is found where a name held one, whichever separator; the
// empty name is a name like any other, whatever its text's address.
TEST(CPRMediaNameTable, FindsSeparatedKeysAndTheEmptyName) {
    const std::string inFolder = "Audio/take.wav";
    const std::string backslashed = "Audio\\take.wav";
    const std::string bare = "take.wav";
    const std::string file = "/media/take.wav";
    CPRMediaNameTable table;
    EXPECT_EQ(table.find(""), nullptr);
    table.add(bare, &file);
    EXPECT_EQ(table.find(inFolder), nullptr);
    EXPECT_TRUE(table.add(std::string_view(), &file));
    EXPECT_EQ(table.find(std::string("x").substr(1)), &file);
    EXPECT_FALSE(table.add(std::string_view(""), &bare));
    table.add(backslashed, &backslashed);
    EXPECT_EQ(table.find(std::string(backslashed)), &backslashed);
    EXPECT_EQ(table.find(inFolder), nullptr);
    table.set(inFolder, &inFolder);
    EXPECT_EQ(table.find(std::string(inFolder)), &inFolder);
    EXPECT_EQ(table.find(bare), &file);
}

}  // namespace
