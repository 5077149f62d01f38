#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The tempo map of a session (cached on the reader) and the conversions
// between ticks (960,000 per quarter note), samples and seconds.

namespace PTXTimeReader {

// Tempo map and position conversions. The conversions throw PTXPositionConversionError
// when the result is not finite or does not fit a signed 64-bit integer.
std::vector<ContainerAReader::PTXTempoEntry> readTempoEntries(const ContainerAReader& reader);
const ContainerAReader::TempoMap& tempoMap(const ContainerAReader& reader);
inline const std::vector<ContainerAReader::PTXTempoEntry>& tempoMapEntries(const ContainerAReader& reader) {
    return PTXTimeReader::tempoMap(reader).entries;
}
inline double tempoMapStartOffset(const ContainerAReader& reader) {
    return PTXTimeReader::tempoMap(reader).startOffsetSeconds;
}
double secondsFromTicks(double ticks, std::span<const ContainerAReader::PTXTempoEntry> entries);
std::int64_t samplesFromTicks(const ContainerAReader& reader, std::int64_t ticks,
                              std::optional<double> tempo = std::nullopt);
std::int64_t ticksFromSamples(const ContainerAReader& reader, std::int64_t samples);

}  // namespace PTXTimeReader
