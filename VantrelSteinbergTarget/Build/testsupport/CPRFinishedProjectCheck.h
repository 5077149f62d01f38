#pragma once

#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <cstddef>
#include <vector>

// Test support: the structural check of bytes a single writer step made, as the build
// hands them over. Its last step names every class a brick or block declared again by the
// declaration the project made first (CPRRepeatedDeclarations); the check of the step's
// bytes alone would find those declarations, which no written project holds.
namespace CPRFinishedProjectCheck {

std::vector<CPRValidationIssue> validateFinished(const std::vector<std::byte>& bytes);

}  // namespace CPRFinishedProjectCheck
