#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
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

// Every relative text of up to five letters, dots, separators of both kinds
// and drive colons, resolved against folders that are normal and folders that
// are not (roots, a trailing separator, a climb, letters beyond ASCII, none):
// the path normalised with the folder taken as known gives what normalising
// the whole resolved path gives, and its own text wherever that is normal.
TEST(RPPMediaPaths, AResolvedPathIsNormalisedAsTheWholePathIs) {
    const std::vector<std::optional<std::string>> folders{
        std::nullopt, "",  "/",   "//",   "///", "C:",    "C:/", "c:\\", "/a",  "/a/", "a",
        ".",          "..", "/a/..", "/a//b", "/a/./b", "/\xC3\xA9", "/a b/c.d", "\\\\srv\\x"};
    const std::string letters = "a./\\:";
    std::vector<std::string> relatives{""};
    for (std::size_t from = 0, length = 1; length <= 5; ++length) {
        const std::size_t to = relatives.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char letter : letters) relatives.push_back(relatives[i] + letter);
        from = to;
    }
    relatives.push_back("Audio/track 1 take 0.wav");
    relatives.push_back("Audio\\\xC3\xA9.wav");
    std::size_t keptAsWritten = 0;
    for (const auto& folder : folders) {
        const bool plainFolder = folder && PortableFilePath::isPlainNormal(*folder);
        for (const std::string& relative : relatives) {
            std::string resolved;
            const std::size_t relativeAt = RPPAdapterDetail::resolveMediaPathInto(resolved, relative, folder);
            EXPECT_EQ(resolved, RPPAdapterDetail::resolveMediaPath(relative, folder));
            std::string made;
            const std::string_view normal =
                RPPAdapterDetail::normalizedMediaPath(resolved, relativeAt, plainFolder, made);
            const std::string whole = PortableFilePath::normalize(resolved);
            ASSERT_EQ(normal, whole) << "folder '" << folder.value_or("(none)") << "', relative '" << relative << "'";
            if (whole == resolved) {
                EXPECT_EQ(normal.data(), resolved.data()) << relative;
                ++keptAsWritten;
            }
        }
    }
    EXPECT_GT(keptAsWritten, relatives.size());
}

}  // namespace
