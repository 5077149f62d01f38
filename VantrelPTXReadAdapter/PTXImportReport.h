#pragma once

#include "VantrelCore/Model/DiagnosticSeverity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the Pro Tools import could not carry, or carried differently: one entry
// per skipped element, unread family or dropped value, with the byte offset in
// the de-scrambled session where one is known. Nothing is dropped without one.
struct PTXImportReportEntry {
    DiagnosticSeverity severity = DiagnosticSeverity::warning;
    std::string category{};                  // "clip", "routing", "fade", ...
    std::optional<std::string> trackName{};
    std::optional<std::string> clipName{};
    std::optional<std::int64_t> byteOffset{};
    std::string message{};
    friend bool operator==(const PTXImportReportEntry&, const PTXImportReportEntry&) = default;
};

using PTXImportReport = std::vector<PTXImportReportEntry>;
