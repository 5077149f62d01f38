#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <string>
#include <utility>

// The video writer's refusals; the message is the whole user-facing text.
struct PTXVideoError : VantrelError {
    enum class Code { unknownFrameRate, registry };
    PTXVideoError(Code code, std::string message) : VantrelError(std::move(message)), code(code) {}
    Code code;

    // "The movie '<path>' cannot be measured in frames: the session frame rate "<name>" is not one Pro Tools sessions take (...)."
    static PTXVideoError unknownFrameRate(const std::string& movie, const std::string& frameRate);
    // "The registry's addresses cannot be moved past the inserted bytes: <detail>."
    static PTXVideoError registry(const std::string& detail);
};
