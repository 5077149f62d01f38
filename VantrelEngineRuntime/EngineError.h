#pragma once

#include "VantrelCore/Platform/VantrelError.h"

// Why the engine could not start or read its input.
struct EngineError : VantrelError {
    enum class Code { invalidInvocation, inputUnavailable };
    explicit EngineError(Code code);
    Code code;
};
