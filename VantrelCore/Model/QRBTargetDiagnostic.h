#pragma once

#include "VantrelCore/Model/DiagnosticSeverity.h"

#include <optional>
#include <span>
#include <string>

// One finding about what a target cannot carry, or carries only in part. A
// conversion stops when any finding has the error severity.
struct QRBTargetDiagnostic {
    // The system's one severity: a finding keeps it on its way into any report.
    using Severity = DiagnosticSeverity;

    std::string id;  // dotted lower-case code with a running number, e.g. "ptx.midi-source-rebase.0"
    Severity severity = Severity::info;
    std::string category;  // heading the finding is grouped under, e.g. "Timebase fidelity"
    std::string message;
    std::optional<std::string> trackName;
    std::optional<std::string> clipName;

    friend bool operator==(const QRBTargetDiagnostic&, const QRBTargetDiagnostic&) = default;
};

// True when at least one diagnostic has the error severity.
bool containsErrorDiagnostic(std::span<const QRBTargetDiagnostic> diagnostics);
