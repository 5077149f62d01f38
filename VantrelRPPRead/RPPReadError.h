#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <string>

// The error of the REAPER project reader. The message is complete and names
// where the fault is: a line and column of the text, a byte offset, or the
// JSON-style path of a model value.
struct RPPReadError : VantrelError {
    enum class Code { invalidTextEncoding, nestingTooDeep, invalidNumber, noProject, unsupportedValue };
    RPPReadError(Code code, std::string message) : VantrelError(std::move(message)), code(code) {}
    Code code;
};

namespace RPPReader {

// The file's bytes are not UTF-8. The message begins "The RPP project is not
// valid UTF-8 text." and goes on with the line, column and byte of the first
// ill-formed sequence.
struct InvalidTextEncoding : RPPReadError {
    InvalidTextEncoding(std::uint64_t byteOffset, std::uint64_t line, std::uint64_t column);
    std::uint64_t byteOffset;
    std::uint64_t line;
    std::uint64_t column;
};

// Media sources nested deeper than any project writes them (each level is read
// recursively, so a hostile file could otherwise exhaust the stack).
struct NestingTooDeep : RPPReadError {
    NestingTooDeep(std::uint64_t line, std::uint64_t column, int limit);
    std::uint64_t line;
    std::uint64_t column;
};

}  // namespace RPPReader
