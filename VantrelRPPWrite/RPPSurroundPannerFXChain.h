#pragma once

#include "VantrelRPPWrite/RPPElement.h"

#include <string>
#include <string_view>
#include <vector>

// The FX chain that carries REAPER's surround panner plug-in: fixed window and
// state lines, the plug-in block with its stored state as base64 lines, and the
// pan law written into that state.
namespace RPPSurroundPannerFXChain {

// A new FXCHAIN element holding the panner plug-in with `state` (base64 text)
// and the pan law written into it; `fxID` (an identity in braces) is written as given.
RPPElementRef buildSurroundPannerFXChain(std::string_view state, double panLawDB, const std::string& fxID);

// The lines of the plug-in block: the state's own lines, or, when the pan law
// (decibels) differs from the one stored, one line per base64 segment of the
// state with the pan law rewritten. A state that cannot be rewritten safely (not
// base64, too short, an unexpected trailer, the pan-law slot split between two
// segments, a pan law that is not finite) keeps its own lines.
std::vector<std::string> patchPannerStatePanLaw(std::string_view state, double panLawDB);

// The text without blanks, tabs, line feeds and carriage returns.
std::string stripStateWhitespace(std::string_view text);

}  // namespace RPPSurroundPannerFXChain
