#include "VantrelCore/Platform/KeptTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Kept texts are views into blocks that must not move as more texts come: texts
// of every length, from none to more than a block holds, each still read as it
// was once every other one is kept.
TEST(KeptTexts, StayAsTheyWereWhileMoreAreKept) {
    std::mt19937 random(3);
    std::vector<std::string> texts;
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 65535u, 65536u, 65537u, 200000u})
        texts.push_back(std::string(length, static_cast<char>('a' + texts.size())));
    for (int i = 0; i < 20000; ++i) texts.push_back("take " + std::to_string(random()));
    std::shuffle(texts.begin(), texts.end(), random);
    KeptTexts kept;
    std::vector<std::string_view> views;
    for (const auto& text : texts) views.push_back(kept.keep(text));
    texts.push_back("");  // the originals may move; the kept copies may not
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        ASSERT_EQ(views[i], texts[i]) << i;
        EXPECT_NE(views[i].data(), texts[i].data());
    }
}

}  // namespace
