#pragma once

// Lookups in attribute trees by name: the first attribute of the exact name; a value of
// another case than the one asked for counts as absent.

#include "VantrelSteinbergRead/Container/FAttributes.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace CPRAttributeLookup {

using Attributes = std::vector<FAAttr>;

inline const FAValue* value(const Attributes& attributes, std::string_view name) {
    for (const auto& attribute : attributes)
        if (attribute.name == name) return &attribute.value;
    return nullptr;
}

template <class T>
const T* as(const Attributes& attributes, std::string_view name) {
    const auto* found = value(attributes, name);
    return found ? std::get_if<T>(&found->value) : nullptr;
}

// The nested attribute list reached through `path` (each step an attribute-list value).
inline const Attributes* nested(const Attributes& attributes, std::initializer_list<std::string_view> path) {
    const Attributes* current = &attributes;
    for (const auto name : path) {
        current = as<Attributes>(*current, name);
        if (!current) return nullptr;
    }
    return current;
}

inline std::optional<std::int64_t> integer(const Attributes& attributes, std::string_view name) {
    if (const auto* found = as<std::int64_t>(attributes, name)) return *found;
    return std::nullopt;
}

inline const std::string* string(const Attributes& attributes, std::string_view name) {
    const auto* found = as<FAString>(attributes, name);
    return found ? &found->text : nullptr;
}

// A floating value's 8 payload bytes as the big-endian double they hold.
inline std::optional<double> float64(const Attributes& attributes, std::string_view name) {
    if (const auto* found = as<FAFloat>(attributes, name)) return std::bit_cast<double>(found->bits);
    return std::nullopt;
}

// A floating value read as the big-endian single in its first four bytes (volumes).
inline std::optional<float> float32(const Attributes& attributes, std::string_view name) {
    if (const auto* found = as<FAFloat>(attributes, name))
        return std::bit_cast<float>(static_cast<std::uint32_t>(found->bits >> 32));
    return std::nullopt;
}

}  // namespace CPRAttributeLookup
