#include "VantrelQRBBoundary/detail/QRBTextChecksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace QRBFileHop::detail {

namespace {

constexpr std::uint64_t kWordMask = (std::uint64_t{1} << (8 * TextChecksum::kWordBytes)) - 1;

// a * b modulo 2^61 - 1, for a and b below it: the high bits of the product
// fold onto the low ones, as 2^61 is 1 modulo the prime.
std::uint64_t multiplied(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    const std::uint64_t folded =
        (static_cast<std::uint64_t>(product) & TextChecksum::kPrime) + static_cast<std::uint64_t>(product >> 61);
    return folded >= TextChecksum::kPrime ? folded - TextChecksum::kPrime : folded;
}

// `value` modulo 2^61 - 1, for a value below 2^125: folded twice, then
// brought below the prime.
std::uint64_t reduced(unsigned __int128 value) {
    std::uint64_t folded =
        (static_cast<std::uint64_t>(value) & TextChecksum::kPrime) + static_cast<std::uint64_t>(value >> 61);
    folded = (folded & TextChecksum::kPrime) + (folded >> 61);
    return folded >= TextChecksum::kPrime ? folded - TextChecksum::kPrime : folded;
}

// The eight bytes at `p`, the first one lowest.
std::uint64_t eightBytesAt(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

}  // namespace

// Read from the system's random device itself rather than through the library's
// random sources, which also serve the identities written into projects: drawing the
// key leaves their sequence as it was (a run made repeatable for its output stays so).
// Without the device, the clock and an address stand in; the key then is still unknown
// to anyone who changes the file.
std::uint64_t TextChecksum::randomKey() {
    std::uint64_t key = 0;
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device >= 0) {
        const ssize_t got = ::read(device, &key, sizeof key);
        ::close(device);
        if (got == static_cast<ssize_t>(sizeof key)) {
            return key;
        }
    }
    // splitmix64 of the moment and of where this call's frame lies.
    key = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          reinterpret_cast<std::uintptr_t>(&key);
    key += 0x9E3779B97F4A7C15ull;
    key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ull;
    key = (key ^ (key >> 27)) * 0x94D049BB133111EBull;
    return key ^ (key >> 31);
}

TextChecksum::TextChecksum(std::uint64_t key) : key_(1 + key % (kPrime - 2)) {
    keyPowers_[0] = 1;
    for (std::size_t i = 1; i < keyPowers_.size(); ++i) {
        keyPowers_[i] = multiplied(keyPowers_[i - 1], key_);
    }
}

void TextChecksum::addWord(std::uint64_t word) {
    const std::uint64_t sum = multiplied(sum_, key_) + word;
    sum_ = sum >= kPrime ? sum - kPrime : sum;
}

void TextChecksum::update(std::string_view piece) {
    length_ += piece.size();
    const char* p = piece.data();
    const char* const end = p + piece.size();
    // An unfinished word of the piece before is completed byte by byte.
    while (pendingBytes_ != 0 && p != end) {
        pending_ |= std::uint64_t{static_cast<unsigned char>(*p++)} << (8 * pendingBytes_);
        if (++pendingBytes_ == kWordBytes) {
            addWord(pending_);
            pending_ = 0;
            pendingBytes_ = 0;
        }
    }
    // Whole words, each read as eight bytes of which the first seven count:
    // eight at a time, as the eight steps of the evaluation make them at
    // once, sum·k⁸ + w1·k⁷ + ... + w7·k + w8, the products added up
    // unreduced (the first below 2^122, each other below 2^117, all below
    // 2^123) and reduced once, instead of a reduction after each word's
    // step; the last few words one by one.
    constexpr std::ptrdiff_t kBlockBytes = kBlockWords * kWordBytes;
    while (end - p > kBlockBytes) {
        constexpr std::size_t kLast = kBlockWords - 1;
        unsigned __int128 sum = static_cast<unsigned __int128>(sum_) * keyPowers_[kBlockWords];
        for (std::size_t i = 0; i < kLast; ++i) {
            const std::uint64_t word = eightBytesAt(p + i * kWordBytes) & kWordMask;
            sum += static_cast<unsigned __int128>(word) * keyPowers_[kLast - i];
        }
        sum_ = reduced(sum + (eightBytesAt(p + kLast * kWordBytes) & kWordMask));
        p += kBlockBytes;
    }
    while (end - p >= 8) {
        addWord(eightBytesAt(p) & kWordMask);
        p += kWordBytes;
    }
    while (p != end) {
        pending_ |= std::uint64_t{static_cast<unsigned char>(*p++)} << (8 * pendingBytes_);
        if (++pendingBytes_ == kWordBytes) {
            addWord(pending_);
            pending_ = 0;
            pendingBytes_ = 0;
        }
    }
}

std::uint64_t TextChecksum::value() const {
    std::uint64_t sum = sum_;
    if (pendingBytes_ != 0) {
        // The last word, short of bytes: the length below tells it from one with zeros.
        const std::uint64_t withLast = multiplied(sum, key_) + pending_;
        sum = withLast >= kPrime ? withLast - kPrime : withLast;
    }
    const std::uint64_t withLength = multiplied(sum, key_) + length_ % kPrime;
    return withLength >= kPrime ? withLength - kPrime : withLength;
}

}  // namespace QRBFileHop::detail
