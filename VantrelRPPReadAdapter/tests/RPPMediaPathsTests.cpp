#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using RPPAdapterDetail::mediaPathHash;

// The longest run of taken slots a linear probe walks when the texts fill a
// table of twice their count, as the facts' and the rates' tables are filled.
std::size_t longestProbe(const std::vector<std::string>& texts) {
    std::vector<bool> taken(std::bit_ceil(2 * texts.size()), false);
    const std::size_t mask = taken.size() - 1;
    std::size_t longest = 0;
    for (const auto& text : texts) {
        std::size_t probe = 0;
        std::size_t slot = static_cast<std::size_t>(mediaPathHash(text)) & mask;
        for (; taken[slot]; slot = (slot + 1) & mask) ++probe;
        taken[slot] = true;
        longest = std::max(longest, probe);
    }
    return longest;
}

// Every byte of a path counts, at every place, the last ones of a word or of
// the tail included, and so does its length (a tail is padded with zeros, as a
// path with zeros at its end would read).
TEST(RPPMediaPaths, EveryByteAndTheLengthOfAPathChangeItsHash) {
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const std::string base(length, 'a');
        std::set<std::uint64_t> hashes{mediaPathHash(base)};
        std::size_t texts = 1;
        for (std::size_t place = 0; place < length; ++place) {
            for (const char value : {'\0', 'b', '/', '\x80', '\xFF'}) {
                std::string changed = base;
                changed[place] = value;
                hashes.insert(mediaPathHash(changed));
                ++texts;
            }
        }
        hashes.insert(mediaPathHash(base + std::string(1, '\0')));
        ++texts;
        EXPECT_EQ(hashes.size(), texts);
    }
}

// The paths a large session names differ in a few digits amid a long shared
// text: their slots must spread over the low bits a table takes.
TEST(RPPMediaPaths, TheHashesOfASessionsPathsSpreadOverATable) {
    std::vector<std::string> relative;
    std::vector<std::string> absolute;
    for (int track = 0; track < 400; ++track) {
        for (int take = 0; take < 50; ++take) {
            relative.push_back("Audio/track " + std::to_string(track) + " take " + std::to_string(take) + ".wav");
            absolute.push_back("rpp:path:/home/someone/Music/REAPER Media/Session/Audio/" + std::to_string(track * 50 + take) +
                               ".wav");
        }
    }
    EXPECT_LT(longestProbe(relative), 48u);
    EXPECT_LT(longestProbe(absolute), 48u);
}

}  // namespace
