/*
 * Wraps loose numbers into one note event for the tests, with no range checks here.
 */
#include "VantrelSteinbergTarget/MIDI/testsupport/CPRMidiTestSupport.h"

namespace CPRMidiTestSupport {

CPRMidiEventModel note(double position, std::int64_t channel, std::int64_t pitch, std::int64_t velocity, double length) {
    return {position, channel, CPRMidiNote{pitch, velocity, length}};
}

}  // namespace CPRMidiTestSupport
