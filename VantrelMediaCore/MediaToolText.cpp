/*
 * Turns the raw bytes a tool printed into text, either refusing ill-formed UTF-8 or replacing it,
 * and trims text; each function returns a string of its own.
 */
#include "VantrelMediaCore/MediaToolText.h"

#include "VantrelCore/Platform/UnicodeText.h"

namespace MediaToolText {

std::optional<std::string> strictUTF8(std::span<const std::byte> bytes) {
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!UnicodeText::isValidUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

std::string lossyUTF8(std::span<const std::byte> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string text;
    // The reserve is only a first guess: a replaced byte grows from one byte to three, so 41 FF 42
    // becomes five bytes.
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < raw.size();) {
        const UnicodeText::UTF8Sequence sequence = UnicodeText::utf8SequenceAt(raw, at);
        if (!sequence.wellFormed) {
            // Each byte that does not begin a well-formed sequence becomes one U+FFFD.
            text += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        text.append(raw.substr(at, sequence.length));
        at += sequence.length;
    }
    return text;
}

std::string trimmed(std::string_view text) {
    return std::string(UnicodeText::trimWhitespace(text));
}

}  // namespace MediaToolText
