#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPRead/RPPReadError.h"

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

// Returns when every checked value passes; throws InvalidNumber at the first
// that fails, or ConversionCancellationError (tested before each track).
void validate(const RPPProject& project, const ConversionCancellationToken* cancellation = nullptr);

}  // namespace RPPInputValidation
