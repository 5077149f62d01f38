#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QRBSerialization::detail {

// The bytes a JSON string holds as they are: not a quote, a backslash, a
// control byte (below 0x20) or a byte beyond ASCII (which the reader and the
// writer check as UTF-8).
inline bool isPlainStringByte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The number of plain bytes from `p` on, up to the first byte that is not
// plain or `end`, tested eight at a time in a word, the last few in the word
// that ends with them (one by one in a text shorter than a word): the same
// count as testing each byte with isPlainStringByte.
inline std::size_t plainStringRunByWords(const char* p, const char* end) {
    const char* const start = p;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHigh = 0x80 * kOnes;
        // A byte's low seven bits plus a constant stay within the byte; its high
        // bit then says whether they were at least 0x80 less the constant.
        const auto lowBits = [](std::uint64_t value) { return value & ~kHigh; };
        // The bytes that end a run, as the high bits of the word at `at`.
        const auto endsIn = [&](const char* at) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            const std::uint64_t control = ~(lowBits(word) + (0x80 - 0x20) * kOnes);
            const auto equal = [&](char c) {
                const std::uint64_t differs = word ^ (static_cast<unsigned char>(c) * kOnes);
                return ~((lowBits(differs) + 0x7F * kOnes) | differs);
            };
            return (control | equal('"') | equal('\\') | word) & kHigh;
        };
        while (end - p >= 8) {
            if (const std::uint64_t ends = endsIn(p); ends != 0) {
                return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(ends) / 8);
            }
            p += 8;
        }
        // The last few bytes, behind a word of eight: the word that ends with
        // them, whose first bytes proved plain already.
        if (p != end && end - start >= 8) {
            const char* const last = end - 8;
            const std::uint64_t ends = endsIn(last);
            return static_cast<std::size_t>(last - start) +
                   (ends == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(ends) / 8));
        }
    }
    while (p != end && isPlainStringByte(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return static_cast<std::size_t>(p - start);
}

#if defined(__SSE2__)
// The bytes of the sixteen at `at` that are not plain, one bit each, the
// first byte's in the lowest bit. Signed comparisons: a byte from 0x80 on is
// negative, below 0x20 in the signed order as the control bytes are. Flipping
// the bit of value 2 keeps the control bytes among themselves and takes the
// quote (0x22) to the blank (0x20) while no plain byte falls below 0x21, so
// one comparison finds the control bytes, the bytes from 0x80 on and the
// quote; the backslash is compared for itself.
[[gnu::always_inline]] inline unsigned plainStringEndsIn(__m128i bytes) {
    const __m128i belowOrQuote = _mm_cmplt_epi8(_mm_xor_si128(bytes, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x21));
    const __m128i special = _mm_or_si128(belowOrQuote, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}
[[gnu::always_inline]] inline unsigned plainStringEndsInBlock(const char* at) {
    return plainStringEndsIn(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}
// The same for the sixteen bytes at `from`, stored at `to` as they are tested.
[[gnu::always_inline]] inline unsigned plainStringEndsInBlockCopied(char* to, const char* from) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    return plainStringEndsIn(bytes);
}
#endif

// The same count, sixteen bytes at a time where the processor has the
// instructions for it, the rest as plainStringRunByWords counts it. Strings
// (paths, names, identities, keys) are most of a document's text.
inline std::size_t plainStringRun(const char* p, const char* end) {
    const char* const start = p;
#if defined(__SSE2__)
    while (end - p >= 16) {
        if (const unsigned mask = plainStringEndsInBlock(p); mask != 0) {
            return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(mask));
        }
        p += 16;
    }
    // The last few bytes of a text of a block or more (a string the writer
    // writes): the block that ends with them, whose first bytes proved plain
    // already, instead of a word and bytes one by one.
    if (p != end && end - start >= 16) {
        const char* const last = end - 16;
        const unsigned mask = plainStringEndsInBlock(last);
        return static_cast<std::size_t>(last - start) +
               (mask == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(mask)));
    }
#endif
    return static_cast<std::size_t>(p - start) + plainStringRunByWords(p, end);
}

// The same count for the `size` bytes at `p` when at least
// kPlainStringReadAhead bytes past them may be read (a buffer of the caller's
// with room after the text): sixteen bytes at a time with no tail to test
// one by one, the bytes past the text left out of the count. The writer's
// texts are mostly shorter than sixteen bytes, which plainStringRun tests a
// byte at a time.
inline constexpr std::size_t kPlainStringReadAhead = 16;
inline std::size_t plainStringRunReadingAhead(const char* p, std::size_t size) {
#if defined(__SSE2__)
    for (std::size_t done = 0; done < size; done += 16) {
        if (const unsigned mask = plainStringEndsInBlock(p + done); mask != 0) {
            return std::min(size, done + static_cast<std::size_t>(std::countr_zero(mask)));
        }
    }
    return size;
#else
    return plainStringRun(p, p + size);
#endif
}

}  // namespace QRBSerialization::detail
