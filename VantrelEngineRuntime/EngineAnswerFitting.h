#pragma once

#include "VantrelEngineRuntime/EngineProtocolEvents.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>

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

// The lengths of lists of which a result holds only the leading entries, by the
// list's key ("missingMedia"): a large session's list is not made whole only to
// be cut (see entriesThatMayFit).
using ListTotals = std::map<std::string, std::size_t, std::less<>>;

// fitToLineLimit for results whose lists named in `totals` hold only their
// leading entries: those lists are cut and counted as if they held all of them,
// so that the events are those fitToLineLimit gives for the whole lists,
// provided each holds at least the entries entriesThatMayFit counts.
EngineProtocolDispatcher::Events fitToLineLimit(EngineProtocolDispatcher::Events events, const ListTotals& totals);

// Returns how many leading entries of a list of `count` a result must hold for
// the fitting to cut it as it cuts the whole list: the entries while the bytes
// they take at least (`leastBytes(i)` for the entry `i`, its comma not
// counted) add up to no more than one line, and the first one past it. An
// entry past those cannot be part of any line.
template <class LeastBytes>
std::size_t entriesThatMayFit(std::size_t count, LeastBytes&& leastBytes) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += leastBytes(i) + (i > 0 ? 1 : 0);
        if (bytes > VantrelEngineProtocol::maximumLineBytes) return i + 1;
    }
    return count;
}

}  // namespace EngineAnswerFitting
