#pragma once

#include <cstddef>
#include <string>

// A generated REAPER project of about the given size: thousands of tracks and
// items, MIDI, envelopes and FX, for speed, memory and cancellation checks.
namespace RPPLargeProject {

// Returns the project text; it ends with the project's closing ">" line.
std::string generate(std::size_t targetBytes);

}  // namespace RPPLargeProject
