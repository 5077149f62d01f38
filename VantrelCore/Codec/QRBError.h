#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace QRBSerialization {

// The one error of the document code (encoder, decoder, schema reader and
// semantic validator). Every fault about a value names it by its JSON path.
struct QRBError : VantrelError {
    enum class Code { unsupportedVersion, missingField, invalidValue, ruleViolation, nonFiniteNumber };

    // "Unsupported .qrb version <v> (this build reads 3...4)"
    static QRBError unsupportedVersion(std::int64_t version);
    // "Missing required .qrb field at <path>"
    static QRBError missingField(std::string path);
    // "Invalid .qrb value at <path> (expected <kind>)"
    static QRBError invalidValue(std::string path, std::string_view kind);
    // "Invalid .qrb value at <path>: <message>"
    static QRBError ruleViolation(std::string path, std::string_view message);
    // "Session contains a non-finite number the .qrb encoding can't carry"
    static QRBError nonFiniteNumber();

    Code code;
    std::string path;    // the offending value's JSON path; empty for the version and non-finite cases
    std::string detail;  // the kind word (invalidValue) or the rule message (ruleViolation)
    std::int64_t version = 0;  // unsupportedVersion only

private:
    QRBError(Code code, std::string message) : VantrelError(message), code(code) {}
};

// A failure of the JSON library itself: text the reader refuses (malformed,
// a number it cannot hold, a bare scalar at the top level) or a tree the writer
// cannot write (text that is not UTF-8). Kept apart from QRBError: it is not a
// fault of a document value. The message says where (line and column, byte
// index, or the JSON path of the text).
struct JSONError : VantrelError {
    explicit JSONError(const std::string& message) : VantrelError(message) {}
};

}  // namespace QRBSerialization
