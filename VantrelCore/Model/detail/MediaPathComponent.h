#pragma once

#include <string>
#include <string_view>

namespace detail {

// The last non-empty component of a path in Windows or POSIX form. A path with
// no component (empty, or only separators) comes back whole, with "\" turned into "/".
inline std::string lastMediaPathComponent(std::string_view path) {
    std::string normalised(path);
    for (auto& c : normalised) {
        if (c == '\\') {
            c = '/';
        }
    }
    const auto end = normalised.find_last_not_of('/');
    if (end == std::string::npos) {
        return normalised;
    }
    const auto slash = normalised.rfind('/', end);
    const auto begin = slash == std::string::npos ? 0 : slash + 1;
    return normalised.substr(begin, end + 1 - begin);
}

}  // namespace detail
