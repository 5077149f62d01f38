#include "VantrelEngineRuntime/EngineReadRecords.h"

std::string_view rawText(EngineDiagnosticSeverity severity) {
    switch (severity) {
    case EngineDiagnosticSeverity::info: return "info";
    case EngineDiagnosticSeverity::warning: return "warning";
    case EngineDiagnosticSeverity::error: return "error";
    }
    return "info";
}

std::optional<EngineDiagnosticSeverity> engineDiagnosticSeverityFromRawText(std::string_view text) {
    for (auto severity : {EngineDiagnosticSeverity::info, EngineDiagnosticSeverity::warning, EngineDiagnosticSeverity::error}) {
        if (rawText(severity) == text)
            return severity;
    }
    return std::nullopt;
}

EngineReadDiagnostic EngineReadDiagnostic::fromReportEntry(const ConversionReportEntry& entry) {
    return EngineReadDiagnostic{.severity = entry.severity,
                                .category = entry.category,
                                .message = entry.message,
                                .track = entry.trackName,
                                .clip = entry.clipName};
}

std::optional<RelinkMatchKey> relinkMatchKeyFromRawText(std::string_view text) {
    if (text == "name")
        return RelinkMatchKey::name;
    if (text == "fileID")
        return RelinkMatchKey::fileID;
    if (text == "nameAndID")
        return RelinkMatchKey::nameAndID;
    return std::nullopt;
}
