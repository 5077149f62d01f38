#pragma once

#include <stdexcept>
#include <string>

// The base of every error the engine throws on purpose. Each area derives its
// own error type from it and carries a complete, human-readable message.
struct VantrelError : std::runtime_error {
    explicit VantrelError(const std::string& message) : std::runtime_error(message) {}
};
