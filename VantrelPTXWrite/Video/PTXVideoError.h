#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <string>
#include <utility>

// The video writer's refusals; the message is the whole user-facing text.
struct PTXVideoError : VantrelError {
    enum class Code { registry, missingBlock, missingTemplate, badTemplate, valueOutOfRange, repeatedKey };
    PTXVideoError(Code code, std::string message) : VantrelError(std::move(message)), code(code) {}
    Code code;

    // "The registry's addresses cannot be moved past the inserted bytes: <detail>."
    static PTXVideoError registry(const std::string& detail);
    // "The session has no <what> (block 0x<type>) to write <purpose> into."
    static PTXVideoError missingBlock(const std::string& what, std::uint16_t contentType, const std::string& purpose);
    // "The template pack has no "<id>" template (<what>); video cannot be written without it."
    static PTXVideoError missingTemplate(const std::string& id, const std::string& what);
    // "The template "<id>" is not a <what>: <detail>."
    static PTXVideoError badTemplate(const std::string& id, const std::string& what, const std::string& detail);
    // "<what> <value> does not fit the session's field (<range>)."
    static PTXVideoError valueOutOfRange(const std::string& what, std::int64_t value, const std::string& range);
    // "Two video playlist jobs carry the key <key>."
    static PTXVideoError repeatedKey(std::int64_t key);
};
