#pragma once

#include "VantrelCore/Model/DiagnosticSeverity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records that the read-only analyses and the conversion report hand to the
// dispatcher, which turns them into protocol events.

// How serious a finding is: the system's one severity, whose raw texts
// ("info", "warning", "error") the events carry.
using EngineDiagnosticSeverity = DiagnosticSeverity;

// One finding of a source import or a target's preparation (the conversion report).
struct ConversionReportEntry {
    EngineDiagnosticSeverity severity = EngineDiagnosticSeverity::info;
    std::string category{};
    std::optional<std::string> trackName{};
    std::optional<std::string> clipName{};
    std::optional<double> positionSeconds{};  // kept, never sent
    std::string message{};
    friend bool operator==(const ConversionReportEntry&, const ConversionReportEntry&) = default;
};

// One finding of a preflight.
struct EngineReadDiagnostic {
    EngineDiagnosticSeverity severity = EngineDiagnosticSeverity::info;
    std::string category{};
    std::string message{};
    std::optional<std::string> track{};
    std::optional<std::string> clip{};

    // Copies the entry's severity, category, message, track and clip; the position is dropped.
    static EngineReadDiagnostic fromReportEntry(const ConversionReportEntry& entry);

    friend bool operator==(const EngineReadDiagnostic&, const EngineReadDiagnostic&) = default;
};

// A file found for a missing media file.
struct EngineRelinkCandidate {
    std::string path{};
    bool matchedByID = false;
    bool matchedByName = false;
    bool formatMatches = false;
    friend bool operator==(const EngineRelinkCandidate&, const EngineRelinkCandidate&) = default;
};

// A missing media file of the source and the candidates found for it.
struct EngineRelinkItem {
    std::string identity{};
    std::string name{};
    std::string kind{};  // "audio" or "video"
    std::vector<EngineRelinkCandidate> candidates{};
    friend bool operator==(const EngineRelinkItem&, const EngineRelinkItem&) = default;
};

// The counts and media availability of a source session.
struct EngineReadSummary {
    std::string sourceFormat{};
    std::optional<std::string> sourceApp{};
    std::optional<std::string> sourceContainer{};
    std::int64_t sampleRate = 0;
    std::optional<std::int64_t> bitDepth{};
    std::optional<std::string> frameRate{};
    std::int64_t trackCount = 0;
    std::int64_t audioTrackCount = 0;
    std::int64_t midiTrackCount = 0;
    std::int64_t audioClipCount = 0;
    std::int64_t midiClipCount = 0;
    std::int64_t fadeCount = 0;
    std::int64_t volumePointCount = 0;
    std::int64_t videoClipCount = 0;
    std::int64_t poolFileCount = 0;
    std::int64_t markerCount = 0;
    std::int64_t tempoPointCount = 0;
    std::int64_t meterPointCount = 0;
    std::int64_t unavailableMediaCount = 0;
    std::vector<EngineRelinkItem> missingMedia{};
    bool versionsTakesConflict = false;
    friend bool operator==(const EngineReadSummary&, const EngineReadSummary&) = default;
};

// The answer of a preflight: the source summary and the findings, in order.
struct EngineReadPreflight {
    EngineReadSummary summary{};
    std::vector<EngineReadDiagnostic> diagnostics{};
};

// Which facts decide a relink match; raw texts "name", "fileID", "nameAndID".
enum class RelinkMatchKey { name, fileID, nameAndID };

// Returns the key whose raw text equals the text exactly, or nothing.
std::optional<RelinkMatchKey> relinkMatchKeyFromRawText(std::string_view text);
