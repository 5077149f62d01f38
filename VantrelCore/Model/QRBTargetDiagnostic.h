#pragma once

#include <optional>
#include <span>
#include <string>

// One finding about what a target cannot carry, or carries only in part. A
// conversion stops when any finding has the error severity.
struct QRBTargetDiagnostic {
    // No text form of its own: consumers map it onto their own severities.
    enum class Severity {
        info,     // carried with a documented change
        warning,  // something is lost or altered
        error,    // the conversion must not go on
    };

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
