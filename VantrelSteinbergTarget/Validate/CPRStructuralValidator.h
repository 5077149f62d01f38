#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Checks a written project before it may leave the writer: it parses through the
// container layer, every object lies inside the object around it, and every class
// reference word points back at a class declaration made earlier in the file.
struct CPRValidationIssue {
    std::int64_t offset = 0;  // the byte concerned
    std::string message;
    friend bool operator==(const CPRValidationIssue&, const CPRValidationIssue&) = default;
};

namespace CPRStructuralValidator {

// Every finding, in file order; empty for a sound project.
std::vector<CPRValidationIssue> validateProject(std::span<const std::byte> bytes);

// Throws CPRError with the first finding ("structural check: <message> at byte N").
void requireValidProject(std::span<const std::byte> bytes);

}  // namespace CPRStructuralValidator
