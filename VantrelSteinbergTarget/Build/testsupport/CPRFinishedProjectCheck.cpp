/*
 * Folds the repeated declarations of a project's bytes before validating them, so issue offsets
 * count in the folded bytes.
 */
#include "VantrelSteinbergTarget/Build/testsupport/CPRFinishedProjectCheck.h"

#include "VantrelSteinbergTarget/Bytes/CPRRepeatedDeclarations.h"

namespace CPRFinishedProjectCheck {

std::vector<CPRValidationIssue> validateFinished(const std::vector<std::byte>& bytes) {
    return CPRStructuralValidator::validateProject(CPRRepeatedDeclarations::foldRepeatedDeclarations(bytes));
}

}  // namespace CPRFinishedProjectCheck
