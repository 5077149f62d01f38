/*
 * Converts between 16 raw bytes and UUID text through libuuid, copying between its uuid_t array
 * and Bytes.
 */
#include "VantrelCore/Platform/UUIDText.h"

#include <uuid/uuid.h>

#include <cstring>

namespace UUIDText {

std::string generate() {
    uuid_t value;
    // Random rather than time-based: names must not leak the host or collide across processes.
    uuid_generate_random(value);
    Bytes bytes;
    std::memcpy(bytes.data(), value, bytes.size());
    return format(bytes);
}

std::string format(const Bytes& bytes) {
    uuid_t value;
    std::memcpy(value, bytes.data(), bytes.size());
    // 36 characters plus the terminating null that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(value, text);
    return std::string(text, 36);
}

std::optional<Bytes> parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    // uuid_parse reads up to a terminating null, which a string_view need not have, hence the
    // copy.
    const std::string terminated(text);
    uuid_t value;
    if (uuid_parse(terminated.c_str(), value) != 0)
        return std::nullopt;
    Bytes bytes;
    std::memcpy(bytes.data(), value, bytes.size());
    return bytes;
}

}  // namespace UUIDText
