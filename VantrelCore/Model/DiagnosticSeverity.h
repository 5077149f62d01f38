#pragma once

#include <optional>
#include <string_view>

// How serious a finding is, for every report of the system: the conversion
// report of an import, a target's diagnostics and the engine's events. The case
// order is the order of increasing seriousness; the raw texts are "info",
// "warning" and "error".
enum class DiagnosticSeverity {
    info,     // carried with a documented change
    warning,  // something is lost or altered
    error,    // the conversion must not go on
};

// Returns "info", "warning" or "error".
constexpr std::string_view rawText(DiagnosticSeverity severity) {
    switch (severity) {
    case DiagnosticSeverity::info: return "info";
    case DiagnosticSeverity::warning: return "warning";
    case DiagnosticSeverity::error: return "error";
    }
    return "info";
}

// Returns the severity whose raw text is exactly `text`, or nothing.
constexpr std::optional<DiagnosticSeverity> diagnosticSeverityFromRawText(std::string_view text) {
    for (const DiagnosticSeverity severity : {DiagnosticSeverity::info, DiagnosticSeverity::warning, DiagnosticSeverity::error}) {
        if (rawText(severity) == text) return severity;
    }
    return std::nullopt;
}
