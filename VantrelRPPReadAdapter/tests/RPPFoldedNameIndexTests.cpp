#include "VantrelRPPReadAdapter/detail/RPPFoldedNameIndex.h"

#include "VantrelCore/Platform/UnicodeText.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using RPPAdapterDetail::FoldedNameIndex;

// The index against a map keyed by UnicodeText::lowercased: seeded names of
// ASCII in either case, the bytes on either side of both cases' letters, and
// letters whose lower case is longer, shorter or the same ("İ", "ẞ", "É"), at
// every place of the eight-byte words folded together, added, set and found
// in turn, from an index made with room and one grown from nothing, whose
// texts fill several blocks.
TEST(RPPFoldedNameIndex, KeepsPositionsAsAMapOfLowerCasedNames) {
    const std::string fragments[] = {"Kick", "kick", "SNARE", "a", "B", "-2", " ", "\xC4\xB0", "\xE1\xBA\x9E",
                                     "\xC3\x89", "\xC3\xA9", "\xC3\x9F", "\xFF", "@", "[", "`", "{", "Z", "z", "\x7F",
                                     std::string(300, 'X')};
    std::mt19937 random(4117);
    for (const std::size_t room : {std::size_t{0}, std::size_t{5000}}) {
        SCOPED_TRACE(room);
        FoldedNameIndex index;
        index.reserve(room);
        std::unordered_map<std::string, std::size_t> plain;
        for (std::size_t step = 0; step < 20'000; ++step) {
            std::string name;
            for (int length = 1 + static_cast<int>(random() % 12); length > 0; --length) {
                name += fragments[random() % std::size(fragments)];
            }
            const std::string folded = UnicodeText::lowercased(name);
            SCOPED_TRACE(testing::PrintToString(name));
            switch (random() % 3) {
                case 0: {
                    const auto [found, added] = plain.try_emplace(folded, step);
                    ASSERT_EQ(index.add(name, step), std::make_pair(found->second, added));
                    break;
                }
                case 1:
                    plain[folded] = step;
                    index.set(name, step);
                    break;
                default: {
                    const auto found = plain.find(folded);
                    ASSERT_EQ(index.find(name),
                              found == plain.end() ? std::nullopt : std::optional<std::size_t>(found->second));
                }
            }
        }
        for (const auto& [folded, position] : plain) ASSERT_EQ(index.find(folded), position);
    }
}

}  // namespace
