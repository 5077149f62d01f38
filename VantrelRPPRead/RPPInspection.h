#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// A short factual summary of a REAPER project.
struct RPPInspection {
    std::string format = "RPP";
    std::string reaperVersion;
    std::int64_t sampleRate = 48000;
    std::int64_t frameRatePreset = 5;
    std::optional<std::int64_t> frameRateLiteralFPS;
    std::optional<std::int64_t> frameRateModeFlag;
    std::int64_t trackCount = 0;
    std::int64_t itemCount = 0;
    std::int64_t audioItemCount = 0;  // neither MIDI nor video
    std::int64_t midiItemCount = 0;
    std::int64_t videoItemCount = 0;
    std::int64_t markerCount = 0;  // MARKER lines: a region counts twice
    std::int64_t tempoPointCount = 0;
    friend bool operator==(const RPPInspection&, const RPPInspection&) = default;
};

// Summarises a parsed project.
RPPInspection inspectRPPProject(const RPPProject& project);

// Reads, decodes, parses, validates and summarises a project file. Throws what
// loadRPPProject throws, except cancellation.
RPPInspection inspectRPPFile(const std::filesystem::path& file);

// The JSON object of an inspection; the optional frame-rate keys only when present.
nlohmann::json encodeRPPInspection(const RPPInspection& inspection);

// Reads an inspection object; unknown keys are ignored. Throws RPPReadError
// naming the key when a required key is missing or has the wrong type.
RPPInspection decodeRPPInspection(const nlohmann::json& object);
