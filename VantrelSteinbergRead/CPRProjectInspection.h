#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

// A summary of one Cubase or Nuendo project without converting it.
struct SteinbergInspection {
    std::string format;  // "NPR" for a .npr file (any case), else "CPR"
    std::string container;
    std::string creator;
    std::string creatorVersion;
    std::int64_t sampleRate = 0;  // rounded; 0 when the stored rate is no finite number in range
    std::int64_t bitDepth = 0;
    std::int64_t frameRateCode = 0;
    std::int64_t trackCount = 0;
    std::int64_t audioEventTotal = 0;  // the tracks' own events, not their versions'
    std::int64_t midiPartCount = 0;
    std::int64_t markerCount = 0;
    std::int64_t tempoPointCount = 0;
    std::int64_t meterPointCount = 0;
    std::int64_t videoEventCount = 0;
    std::int64_t videoPoolCount = 0;
    friend bool operator==(const SteinbergInspection&, const SteinbergInspection&) = default;
};

namespace CPRProjectInspection {

// Reads and parses the project. Throws PlatformFileIO::Failure or the parse's CPRError.
SteinbergInspection inspectSteinbergProject(const std::filesystem::path& path);

// The record with its 15 keys; reading needs every key with its JSON type and throws
// CPRError naming the path ("$.trackCount") otherwise.
nlohmann::json toJSON(const SteinbergInspection& inspection);
SteinbergInspection fromJSON(const nlohmann::json& object);

}  // namespace CPRProjectInspection
