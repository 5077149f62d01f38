/*
 * Checks that a list of diagnostics counts as stopping a conversion when it holds an entry of
 * error severity, and that an empty or milder list does not.
 */
#include "VantrelCore/Model/QRBTargetDiagnostic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Severity = QRBTargetDiagnostic::Severity;

QRBTargetDiagnostic finding(Severity severity) {
    return QRBTargetDiagnostic{.id = "ptx.test.0", .severity = severity, .category = "Test", .message = "m"};
}

TEST(QRBTargetDiagnostic, ErrorSeverityStopsAConversion) {
    EXPECT_FALSE(containsErrorDiagnostic({}));
    const std::vector<QRBTargetDiagnostic> mild = {finding(Severity::info), finding(Severity::warning)};
    EXPECT_FALSE(containsErrorDiagnostic(mild));
    // The error stands last, so a search that looks at the first entry alone would miss it.
    const std::vector<QRBTargetDiagnostic> lastIsError = {finding(Severity::info), finding(Severity::warning),
                                                          finding(Severity::error)};
    EXPECT_TRUE(containsErrorDiagnostic(lastIsError));
}

}  // namespace
