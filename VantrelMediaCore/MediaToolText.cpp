#include "VantrelMediaCore/MediaToolText.h"

#include "VantrelCore/Platform/UnicodeText.h"

namespace MediaToolText {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there
// do not begin one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t sequenceLength(std::span<const std::byte> bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return std::to_integer<unsigned>(bytes[at + i]); };
    const std::size_t left = bytes.size() - at;
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::optional<std::string> strictUTF8(std::span<const std::byte> bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto length = sequenceLength(bytes, at);
        if (length == 0) {
            return std::nullopt;
        }
        at += length;
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string lossyUTF8(std::span<const std::byte> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto length = sequenceLength(bytes, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        text.append(reinterpret_cast<const char*>(bytes.data()) + at, length);
        at += length;
    }
    return text;
}

std::string trimmed(std::string_view text) {
    return std::string(UnicodeText::trimWhitespace(text));
}

}  // namespace MediaToolText
