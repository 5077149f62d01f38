#include "VantrelMediaCore/MediaNameFolding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

char foldedByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The rule over single bytes that the folded words must keep.
bool plainEqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldedByte(a[i]) != foldedByte(b[i])) return false;
    return true;
}

// Two names that fold alike but for one place, where every pair of bytes is
// tried, in a whole word, in the tail after words, and in a name shorter than
// a word: the bytes next to '@', 'A', 'Z' and '[', the small letters and the
// bytes beyond ASCII (a capital's bit set in them must not fold them) compare
// as the rule over bytes compares them, and names that compare equal hash alike.
TEST(MediaNameFolding, NamesCompareAsTheirBytesFoldedOneByOne) {
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const std::size_t length : {1U, 3U, 7U, 8U, 9U, 15U, 16U, 17U}) {
        std::string a = lower.substr(0, length);
        std::string b = upper.substr(0, length);
        ASSERT_TRUE(MediaNameFolding::equalIgnoringCase(a, b));
        for (std::size_t place = 0; place < length; ++place) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", place " << place);
            for (int x = 0; x < 256; ++x) {
                a[place] = static_cast<char>(x);
                for (int y = 0; y < 256; ++y) {
                    b[place] = static_cast<char>(y);
                    const bool want = plainEqualIgnoringCase(a, b);
                    if (MediaNameFolding::equalIgnoringCase(a, b) != want)
                        FAIL() << "bytes " << x << " and " << y << ": want " << want;
                    if (want && MediaNameFolding::foldedHash(a) != MediaNameFolding::foldedHash(b))
                        FAIL() << "bytes " << x << " and " << y << " hash apart";
                }
            }
            a[place] = lower[place];
            b[place] = upper[place];
        }
    }
}

// A name is ASCII unless one of its bytes is 0x80 or above, wherever that byte
// lies: in a whole word, in the tail after words, or in a name shorter than a word.
TEST(MediaNameFolding, ANameIsASCIIWhenEveryByteIs) {
    for (const std::size_t length : {0U, 1U, 7U, 8U, 9U, 16U, 17U, 23U}) {
        std::string name(length, 'a');
        EXPECT_TRUE(MediaNameFolding::isASCII(name)) << length;
        for (std::size_t place = 0; place < length; ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                name[place] = static_cast<char>(byte);
                if (MediaNameFolding::isASCII(name) != (byte < 0x80))
                    FAIL() << "length " << length << ", place " << place << ", byte " << byte;
            }
            name[place] = 'a';
        }
    }
}

// Names of different lengths never compare equal, also where the shorter is the
// longer's beginning or the longer ends in zero bytes a tail would read as padding.
TEST(MediaNameFolding, NamesOfDifferentLengthsDiffer) {
    const struct {
        std::string a;
        std::string b;
    } kCases[] = {
        {"take.wav", "TAKE.WAV."},
        {"", std::string(1, '\0')},
        {"abc", std::string("ABC\0", 4)},
        {"abcdefgh", std::string("ABCDEFGH\0", 9)},
    };
    for (const auto& c : kCases) {
        EXPECT_FALSE(MediaNameFolding::equalIgnoringCase(c.a, c.b)) << c.b.size();
        EXPECT_FALSE(MediaNameFolding::equalIgnoringCase(c.b, c.a)) << c.b.size();
    }
}

}  // namespace
