#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPRead/RPPReadError.h"

#include <optional>
#include <string>

class ConversionCancellationToken;

// Range checks of a parsed project: every number the conversion turns into an
// integer count must be finite and, scaled to samples or ticks, fit a signed
// 64-bit integer.
namespace RPPInputValidation {

// The first value that failed, named by its JSON-style path ("$.tracks[2].items[0].pan").
// Message: "Invalid Reaper project value at <path>: <reason>".
struct InvalidNumber : RPPReadError {
    InvalidNumber(std::string path, std::string reason);
    std::string path;
    std::string reason;
};

// A value the project text holds that the conversion cannot carry, in the terms
// of the file. Message: "The REAPER project[ <file>] holds a value the conversion
// cannot carry at line <n>: \"<line>\" (<reason>)."
struct UnsupportedValue : RPPReadError {
    UnsupportedValue(RPPUnsupportedValue value, std::optional<std::string> file);
    RPPUnsupportedValue value;
    std::optional<std::string> file;  // given by the loader that read the file
};

// Returns when every checked value passes; throws UnsupportedValue for the
// project's recorded unsupported value, then InvalidNumber at the first value
// that fails, or ConversionCancellationError (tested before each track).
void validate(const RPPProject& project, const ConversionCancellationToken* cancellation = nullptr);

}  // namespace RPPInputValidation
