#pragma once

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The project-wide settings of a model: creator, arrangement setup, window layouts,
// tempo and signature maps. None of these readers fails; what they cannot find keeps
// the model's defaults.
namespace CPRProjectSettings {

// creator, creatorVersion (without "Version "), creatorDate: all three or none.
void readVersionStrings(std::span<const std::byte> bytes, CPRProjectModel& model);

// Sample rate, bit depth, frame rate, time display, start, length, pan law and fader
// scale from "PArrangeSetup", then the main and layout time scales.
void readArrangementSetup(const CPRParsedFile& parsed, CPRProjectModel& model);

// The ruler's time scale (0..4) for a display format and frame-rate code, or none.
std::optional<std::int64_t> mainTimeScaleFromDisplayFormat(std::int64_t displayFormatCode, std::int64_t frameRateCode);

// The "Time Scale Perspective" both window layout roots agree on, mapped to 0..4; or none.
std::optional<std::int64_t> readLayoutTimeScale(const CPRParsedFile& parsed);

// tempoBPM from the first event of the tempo track.
void readDefaultTempo(const CPRParsedFile& parsed, CPRProjectModel& model);

// tempoAnchors from a tempo track of two or more events. A stored tempo factor that
// gives no finite positive tempo is refused with a diagnostic; the anchor keeps the
// previous tempo.
void readTempoTrack(const CPRParsedFile& parsed, CPRProjectModel& model);

// signatures from the signature track, with bar numbers (a lone 4/4 is no map).
void readSignatureTrack(const CPRParsedFile& parsed, CPRProjectModel& model);

struct CPRSignatureEvent {
    std::int64_t tick = 0;
    std::int64_t numerator = 4;
    std::int64_t denominator = 4;
};
// The i-th bar with the i-th event's signature, for as many as the shorter list holds.
std::vector<CPRSignatureModel> zipSignatureBars(const std::vector<CPRSignatureEvent>& events,
                                                const std::vector<std::int64_t>& bars);
// Bar numbers of signature events (bar 1 first).
std::vector<std::int64_t> signatureBars(const std::vector<CPRSignatureEvent>& events);

}  // namespace CPRProjectSettings
