#pragma once

#include "VantrelEngineRuntime/EngineProtocolSession.h"

#include <span>

// The program entry of Vantrel.Engine: the invocation check, the protection of
// standard output, the event writer, the session and the read loop.
namespace EngineEntry {

inline constexpr const char* kProtocolArgument = "--internal-protocol-v1";

// Runs the engine over the process's standard handles. Returns 0 after end of
// input once the running job has written its events, or 64 for a bad invocation
// (its text on standard error, nothing on standard output). Every other end
// leaves the process from inside: 64 when standard input fails, 65 for a line
// that does not decode or an over-long remainder, 66 when an event cannot be written.
int runEngine(std::span<char* const> arguments, const EngineProtocolSession::Dispatch& dispatch);

}  // namespace EngineEntry
