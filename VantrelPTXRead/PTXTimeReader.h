#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The tempo map of a session (cached on the reader) and the conversions
// between ticks (960,000 per quarter note), samples and seconds.

namespace PTXTimeReader {

// Tempo map and position conversions. The conversions throw PTXPositionConversionError
// when the result is not finite or does not fit a signed 64-bit integer.
std::vector<PTXReader::PTXTempoEntry> readTempoEntries(const PTXReader& reader);
const PTXReader::TempoMap& tempoMap(const PTXReader& reader);
inline const std::vector<PTXReader::PTXTempoEntry>& tempoMapEntries(const PTXReader& reader) {
    return PTXTimeReader::tempoMap(reader).entries;
}
inline double tempoMapStartOffset(const PTXReader& reader) {
    return PTXTimeReader::tempoMap(reader).startOffsetSeconds;
}
double secondsFromTicks(double ticks, std::span<const PTXReader::PTXTempoEntry> entries);
std::int64_t samplesFromTicks(const PTXReader& reader, std::int64_t ticks,
                              std::optional<double> tempo = std::nullopt);
std::int64_t ticksFromSamples(const PTXReader& reader, std::int64_t samples);

}  // namespace PTXTimeReader
