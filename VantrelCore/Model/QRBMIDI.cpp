#include "VantrelCore/Model/QRBMIDI.h"

#include <utility>

namespace {

std::string originErrorMessage(const std::string& sourceID, const std::string& coordinate) {
    return "MIDI source '" + sourceID + "' cannot normalize " + coordinate
        + ": the coordinate exceeds the supported integer range.";
}

}  // namespace

QRBMIDISourceOriginError::QRBMIDISourceOriginError(std::string sourceID, std::string coordinate)
    : VantrelError(originErrorMessage(sourceID, coordinate)),
      sourceID(std::move(sourceID)),
      coordinate(std::move(coordinate)) {}

QRBMIDISysEx normalizeSysExBytes(std::int64_t tick, std::span<const std::uint8_t> data,
                                 std::optional<std::int64_t> positionSamples) {
    QRBMIDISysEx event{.tick = tick, .data = {}, .positionSamples = positionSamples};
    event.data.reserve(data.size() + 2);
    // A message that lacks only its status byte keeps every byte it has.
    if (data.empty() || data.front() != 0xF0) {
        event.data.push_back(0xF0);
    }
    event.data.insert(event.data.end(), data.begin(), data.end());
    // A lone F0 is a start without an end, so it gets its F7 too.
    if (event.data.size() < 2 || event.data.back() != 0xF7) {
        event.data.push_back(0xF7);
    }
    return event;
}
