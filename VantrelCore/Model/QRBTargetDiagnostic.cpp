/*
 * Tells whether a list of findings contains an error.
 */
#include "VantrelCore/Model/QRBTargetDiagnostic.h"

#include <algorithm>

bool containsErrorDiagnostic(std::span<const QRBTargetDiagnostic> diagnostics) {
    // Stops at the first error; an empty list gives false.
    return std::any_of(diagnostics.begin(), diagnostics.end(), [](const QRBTargetDiagnostic& diagnostic) {
        return diagnostic.severity == QRBTargetDiagnostic::Severity::error;
    });
}
