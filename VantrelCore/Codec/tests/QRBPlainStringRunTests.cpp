#include "VantrelCore/Codec/detail/QRBPlainStringRun.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using QRBSerialization::detail::isPlainStringByte;
using QRBSerialization::detail::kPlainStringReadAhead;
using QRBSerialization::detail::plainStringRun;
using QRBSerialization::detail::plainStringRunByWords;
using QRBSerialization::detail::plainStringRunReadingAhead;

// The count of plainStringRunReadingAhead for the bytes of `text` from `from`
// on, with the bytes it may read ahead after them all plain or all a quote:
// neither may change the count.
void expectReadingAheadCounts(const std::string& text, std::size_t from, std::size_t expected) {
    for (const char after : {'a', '"'}) {
        const std::string room = text + std::string(kPlainStringReadAhead, after);
        ASSERT_EQ(plainStringRunReadingAhead(room.data() + from, text.size() - from), expected)
            << "reading ahead over '" << after << "': " << testing::PrintToString(text) << " from " << from;
    }
}

// The plain rule, byte by byte.
std::size_t plainRunByByte(const std::string& text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && isPlainStringByte(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at - from;
}

// Which bytes are plain: ASCII from the blank on (DEL included, which JSON takes
// as it is) less the quote and the backslash.
TEST(QRBPlainStringRun, PlainBytesAreASCIIFromTheBlankOnWithoutQuoteOrBackslash) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool expected = byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
        EXPECT_EQ(isPlainStringByte(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
    }
}

// Every byte value, at every place of the first blocks of sixteen and eight, of
// the last block or word (which overlaps the one before it) and of the bytes
// left one by one, in texts of every length around those blocks and from
// several starting offsets: the run ends where the byte-by-byte rule ends it,
// counted by blocks, by words and by blocks reading ahead past the text alike.
TEST(QRBPlainStringRun, EndsWhereTheByteByByteRuleEndsIt) {
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string plain(length, 'a');
        for (std::size_t from = 0; from <= length && from < 4; ++from) {
            EXPECT_EQ(plainStringRun(plain.data() + from, plain.data() + plain.size()), length - from)
                << "length " << length << " from " << from;
            EXPECT_EQ(plainStringRunByWords(plain.data() + from, plain.data() + plain.size()), length - from)
                << "length " << length << " from " << from;
            expectReadingAheadCounts(plain, from, length - from);
        }
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = plain;
                text[at] = static_cast<char>(byte);
                // The byte beyond the text, when it ends before a block, must not count.
                const std::string held = text + "\"";
                for (std::size_t from = 0; from <= at && from < 3; ++from) {
                    const std::size_t expected = plainRunByByte(text, from);
                    ASSERT_EQ(plainStringRun(held.data() + from, held.data() + text.size()), expected)
                        << "byte " << byte << " at " << at << " of " << length << " from " << from;
                    ASSERT_EQ(plainStringRunByWords(held.data() + from, held.data() + text.size()), expected)
                        << "by words: byte " << byte << " at " << at << " of " << length << " from " << from;
                    expectReadingAheadCounts(text, from, expected);
                }
            }
        }
    }
}

}  // namespace
