/*
 * Validates UTF-8 and repairs it by putting U+FFFD in place of ill-formed bytes. Both public
 * functions walk the text from the front and ask sequenceLength about the current index: a length
 * moves them on, while 0 ends the check or sends the decoder to invalidLength for the number of
 * bytes to skip. Both helpers read the byte at i unchecked, so callers keep i below the size.
 */
#include "VantrelSteinbergRead/detail/CPRText.h"

namespace CPRText {
namespace {

// Length of the well-formed sequence at i (1 to 4), or 0 when it is ill-formed;
// follows the table of well-formed byte sequences of the Unicode standard.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    const std::size_t left = s.size() - i;
    // Testing k against left first keeps a sequence cut off by the end of the text from being read
    // past it.
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < left && b(i + k) >= lo && b(i + k) <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    // The narrowed second byte rules out overlong forms here and after F0, surrogates after ED,
    // and values above U+10FFFF after F4.
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Length of the maximal subpart of an ill-formed sequence (replaced by one U+FFFD).
std::size_t invalidLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t expected = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) expected = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        expected = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        expected = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 1;
    // The lead byte always counts, so the decoder moves on by at least one. For F0 9F 41 the loop
    // stops at 41 with n = 2, and 41 is then decoded as a letter of its own.
    std::size_t n = 1;
    while (n < expected && i + n < s.size()) {
        const unsigned char d = b(i + n);
        if (d < (n == 1 ? lo : 0x80) || d > (n == 1 ? hi : 0xBF)) break;
        ++n;
    }
    return n;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto n = sequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decodeReplacingInvalid(std::string_view text) {
    std::string out;
    // Only a first estimate: one bad byte becomes three, so the result can outgrow it.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto n = sequenceLength(text, i);
        if (n != 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalidLength(text, i);
        }
    }
    return out;
}

}  // namespace CPRText
