#include "VantrelQRBBoundary/detail/QRBTextChecksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using QRBFileHop::detail::TextChecksum;

// The checksum as its definition reads, a byte at a time: the text's bytes in
// words of seven (the last one as short as it comes, zeros above), the first
// byte lowest, as coefficients of a polynomial in the key, then the length.
std::uint64_t plainChecksum(std::string_view text, std::uint64_t key) {
    const unsigned __int128 prime = TextChecksum::kPrime;
    const unsigned __int128 r = 1 + key % (TextChecksum::kPrime - 2);
    unsigned __int128 sum = 0;
    for (std::size_t at = 0; at < text.size(); at += TextChecksum::kWordBytes) {
        unsigned __int128 word = 0;
        for (std::size_t k = 0; k < TextChecksum::kWordBytes && at + k < text.size(); ++k) {
            word |= static_cast<unsigned __int128>(static_cast<unsigned char>(text[at + k])) << (8 * k);
        }
        sum = (sum * r + word) % prime;
    }
    return static_cast<std::uint64_t>((sum * r + text.size()) % prime);
}

std::string randomText(std::mt19937_64& random, std::size_t size) {
    std::string text(size, '\0');
    for (char& c : text) {
        // Mostly the characters of a document, and now and then any byte.
        c = random() % 8 == 0 ? static_cast<char>(random()) : static_cast<char>(' ' + random() % 95);
    }
    return text;
}

// The checksum of a text given in pieces of random sizes, empty ones included.
std::uint64_t inPieces(std::string_view text, std::uint64_t key, std::mt19937_64& random) {
    TextChecksum checksum(key);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t piece = std::min<std::size_t>(text.size() - at, random() % 40);
        checksum.update(text.substr(at, piece));
        at += piece;
    }
    checksum.update({});
    return checksum.value();
}

// The reading of whole words (eight bytes loaded, seven kept), eight at a
// time while a block of them and a byte are left and then one by one, and of
// the words cut by the pieces' ends gives what the plain definition gives,
// for every length up to a few blocks and some larger texts, whole and in
// pieces, with keys at both ends of their range.
TEST(QRBTextChecksum, TheWordReadingGivesThePlainDefinition) {
    std::mt19937_64 random(20261229);
    const std::uint64_t kKeys[] = {0, 1, TextChecksum::kPrime - 2, TextChecksum::kPrime - 1, TextChecksum::kPrime,
                                   UINT64_MAX, random(), random()};
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 4 * 8 * TextChecksum::kWordBytes + 8; ++size) sizes.push_back(size);
    for (const std::size_t size : {511, 4096, 65'537}) sizes.push_back(size);
    for (const std::uint64_t key : kKeys) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE("key " + std::to_string(key) + ", " + std::to_string(size) + " bytes");
            const std::string text = randomText(random, size);
            const std::uint64_t want = plainChecksum(text, key);
            TextChecksum whole(key);
            whole.update(text);
            EXPECT_EQ(whole.value(), want);
            EXPECT_EQ(inPieces(text, key, random), want);
            EXPECT_LT(want, TextChecksum::kPrime);
        }
    }
}

// What a file read back can differ by: one bit anywhere, a byte more or less
// (zeros too, which the last word's padding would hide without the length),
// two bytes or two words swapped. Each gives another value.
TEST(QRBTextChecksum, TellsApartTextsThatDifferAnywhere) {
    std::mt19937_64 random(7);
    const std::string text = randomText(random, 93);
    const std::uint64_t key = random();
    TextChecksum original(key);
    original.update(text);
    std::set<std::string> changed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = text;
            flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
            changed.insert(flipped);
        }
    }
    changed.insert(text + std::string(1, '\0'));
    changed.insert(text + std::string(7, '\0'));
    changed.insert(text.substr(0, text.size() - 1));
    changed.insert(text.substr(1));
    std::string swapped = text;
    std::swap(swapped[3], swapped[4]);
    changed.insert(swapped);
    changed.insert(text.substr(7, 7) + text.substr(0, 7) + text.substr(14));
    for (const std::string& other : changed) {
        TextChecksum checksum(key);
        checksum.update(other);
        EXPECT_NE(checksum.value(), original.value()) << "a text of " << other.size() << " bytes";
    }
    // Texts of nothing but zeros, of different lengths.
    std::set<std::uint64_t> zeros;
    for (std::size_t size = 0; size <= 30; ++size) {
        TextChecksum checksum(key);
        checksum.update(std::string(size, '\0'));
        zeros.insert(checksum.value());
    }
    EXPECT_EQ(zeros.size(), 31u);
}

}  // namespace
