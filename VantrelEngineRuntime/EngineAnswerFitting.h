#pragma once

#include "VantrelEngineRuntime/EngineProtocolEvents.h"

// Answers that list one entry per missing file or per candidate can outgrow a
// protocol line on a large session. The engine read such a session without
// trouble, so it answers with as much of the list as fits instead of failing.
namespace EngineAnswerFitting {

// The lists of a result that may be cut down, in the order they are tried:
// "missingMedia" (inspect, preflight) and "items" (relinkPreview) of the result's
// "details", and the "candidates" of the first entry of "items".
//
// Returns the events unchanged when every result fits in a line. A result that
// does not keeps the leading entries of its lists that fit, its counts untouched,
// and gets one warning diagnostic (code "answer-truncated") just before it that
// says how many entries were left out of which list. A result that cannot be made
// to fit is returned as it is, for the event writer to refuse.
EngineProtocolDispatcher::Events fitToLineLimit(EngineProtocolDispatcher::Events events);

}  // namespace EngineAnswerFitting
