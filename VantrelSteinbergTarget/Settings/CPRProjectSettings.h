#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The session's settings written over those of the base project: the arrangement
// set-up record (start, length, frame rate, display format, sample rate, bit depth,
// display offsets, pan law), the hidden tempo track's tempo, the record-format display
// text, the equal-power pan-law configuration, and the time scale and ruler state of
// the two layout roots. A pan law or length the session does not give stays the base's,
// and so does the fader scale: every level kept from the base's and the pack's bricks
// is a value on it. Every function works on a whole, parsing project and returns
// new bytes; the caller's bytes are never changed. Failures throw CPRError.
namespace CPRProjectSettings {

using Bytes = std::span<const std::byte>;

// "float32" from 32 bits up, else "int" and the bit depth ("int24").
std::string recordFormatText(std::int64_t bitDepth);

// The layouts' stored value of a main time scale 0...4 (0, 1, 2, 4, 5); none for any
// other value, which leaves the layouts alone.
std::optional<std::int64_t> storedTimeScale(std::optional<std::int64_t> timeScalePerspective);

// The snap mode that goes with a stored time scale: 5 for 2, 3 for any other non-zero
// value, and for 0 1 in a Cubase project and 0 in a Nuendo project.
std::int64_t snapModeFor(std::int64_t storedScale, bool nuendo);

// The record-format display field made wide enough for "float32" (12 bytes instead of
// 6) and, for the equal-power pan law, given the 4 bytes of its configuration after the
// text when the base lacks them; unchanged when neither is needed. The base's text
// field must be 6 bytes long.
std::vector<std::byte> widenDisplayField(Bytes project, const CPRSessionSpec& session);

// For the equal-power pan law (code 6): the arrangement declaration's revision 3 -> 4
// and the set-up owner's revision 7 -> 8; unchanged for any other pan law, and for a
// base whose set-up record already has revision 8.
std::vector<std::byte> applyEqualPowerConfiguration(Bytes project, const CPRSessionSpec& session);

// What the set-up record of a project holds of the settings a session may leave to it.
struct CPRProjectSetup {
    double lengthSeconds = 0.0;
    std::int64_t panLawCode = 0;
    bool plus12Scale = false;  // the fader scale that reaches +12 dB, else +6 dB
    friend bool operator==(const CPRProjectSetup&, const CPRProjectSetup&) = default;
};

// The project's set-up as its record holds it. Throws CPRError "base lacks PArrangeSetup"
// or "PArrangeSetup record is too short for the project settings".
CPRProjectSetup readProjectSetup(Bytes project);

// The set-up record, the hidden tempo track's tempo and the display text.
std::vector<std::byte> patchArrangeSetup(Bytes project, const CPRSessionSpec& session);

// The time scale of both layout roots and their ruler state (snap mode); unchanged
// when the session has no time scale.
std::vector<std::byte> patchLayoutTimeScale(Bytes project, const CPRSessionSpec& session, bool nuendo);

// All of the above in the builder's order.
std::vector<std::byte> applySessionSettings(Bytes project, const CPRSessionSpec& session, bool nuendo);

}  // namespace CPRProjectSettings
