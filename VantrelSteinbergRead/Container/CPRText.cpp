/*
 * Wraps the platform's UTF-8 validator for strict checks and for decoding that replaces bad bytes.
 */
#include "VantrelSteinbergRead/Container/CPRText.h"

#include "VantrelCore/Platform/UnicodeText.h"

namespace CPRText {

bool isValidUTF8(std::string_view text) { return UnicodeText::isValidUTF8(text); }

std::string decodeReplacingInvalid(std::string_view text) {
    // Each ill-formed byte becomes U+FFFD, as the platform's scalar reading does.
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto invalid = UnicodeText::firstInvalidUTF8(text);
        if (!invalid) {
            out.append(text);
            break;
        }
        out.append(text.substr(0, *invalid));
        out.append("\xEF\xBF\xBD");
        // Drops the valid part and one bad byte, then rescans: for 'A', FF, 'B' the offset is 1,
        // leaving 'B'.
        text.remove_prefix(*invalid + 1);
    }
    return out;
}

}  // namespace CPRText
