/*
 * Turns conversion report entries into preflight findings and relink key texts into enum values.
 * Texts are compared with their case and without trimming, so "Name" or " name" gives nothing
 * rather than a default key.
 */
#include "VantrelEngineRuntime/EngineReadRecords.h"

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
