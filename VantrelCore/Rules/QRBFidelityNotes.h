#pragma once

#include "VantrelCore/Model/QRBSession.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Notes on mixing details that a target carries only approximately: Cubase and
// Nuendo crossfade detail, fractional crossfade overlaps, and pan laws that the
// target's fixed set of session laws cannot express. All three targets use
// them; nothing here fails or changes the session.
namespace QRBFidelityNotes {

// A pan-law note: category "Session pan law", "Track pan law" or "Surround pan law".
struct QRBPanLawNote {
    std::string category;
    std::optional<std::string> track;  // always absent from panLawFidelityNotes
    std::string message;
    friend bool operator==(const QRBPanLawNote&, const QRBPanLawNote&) = default;
};

// Two depths closer than this many decibels count as the same pan law.
constexpr double panLawToleranceDB() { return 0.1; }

// At most two notes: crossfades (counted once even when both clips carry them)
// with form, preset or off-centre midpoint data, for any target; and, for PTX
// only, crossfades whose overlap is a fractional number of samples.
std::vector<std::string> crossfadeFidelityNotes(const QRBSession& session, std::string_view target);

// The Pro Tools session pan depth nearest to `depth`: -3.0, -2.5, -4.5 or -6.0,
// ties keeping the earlier of that order; a depth that is not finite or is
// within 0.000001 of 0 gives -3.0.
double nearestPTXPanLawDB(double depth);

// For PTX, CPR and NPR (any case): notes on the session law, per-track laws and
// surround panner laws the target cannot represent, each reported once; other
// targets, RPP included, get none.
std::vector<QRBPanLawNote> panLawFidelityNotes(const QRBSession& session, std::string_view target);

}  // namespace QRBFidelityNotes
