/*
 * Pairs each error code with the fixed text that the engine's entry code prints on standard error
 * before ending with 64.
 */
#include "VantrelEngineRuntime/EngineError.h"

namespace {

const char* messageOf(EngineError::Code code) {
    switch (code) {
    case EngineError::Code::invalidInvocation: return "Vantrel.Engine requires an internal authorized invocation.";
    case EngineError::Code::inputUnavailable: return "Vantrel.Engine internal input is unavailable.";
    }
    return "";
}

}  // namespace

EngineError::EngineError(Code code) : VantrelError(messageOf(code)), code(code) {}
