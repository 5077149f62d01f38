#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Checks a written project before it may leave the writer: it parses through the
// container layer, every object lies inside the object around it, every class
// reference word points back at a class declaration made earlier in the file, the plain
// references (tail locators, cluster segments' AudioFile references, index rows, the
// Audio pool entries' clip references) name objects of the right kind, no class is
// declared twice in one archive, pool folders count their entries, no two tracks share a
// RuntimeID and the location records are sound path wires. Objects are those of the
// project's object index (CPRObjectIndex), which the splices walk too.
struct CPRValidationIssue {
    std::int64_t offset = 0;  // the byte concerned
    std::string message;
    friend bool operator==(const CPRValidationIssue&, const CPRValidationIssue&) = default;
};

namespace CPRStructuralValidator {

// Every finding, in file order; empty for a sound project. With `outputPath`, the
// project must also carry location records that name it.
std::vector<CPRValidationIssue> validateProject(std::span<const std::byte> bytes,
                                                const std::optional<std::filesystem::path>& outputPath = std::nullopt);

// From this size on (some 5,000 items written) the check reads the RuntimeIDs, the location
// records and the window layouts on a second thread while it walks the project's objects.
inline constexpr std::size_t kCheckBesideWalkFromBytes = std::size_t{8} << 20;

// validateProject with those checks made beside the walk from `besideFromBytes` on: the same
// findings, for tests of both ways on projects of any size.
std::vector<CPRValidationIssue> validateProjectBesideFrom(std::span<const std::byte> bytes,
                                                          const std::optional<std::filesystem::path>& outputPath,
                                                          std::size_t besideFromBytes);

// The same findings with the project's objects found by the plain walk, which probes every
// byte (CPRObjectIndex::indexPlain), instead of the walk's fast paths: what validateProject
// must find, for tests of those paths.
std::vector<CPRValidationIssue> validateProjectPlain(std::span<const std::byte> bytes,
                                                     const std::optional<std::filesystem::path>& outputPath = std::nullopt);

// Throws CPRError with the first finding ("structural check: <message> at byte N").
void requireValidProject(std::span<const std::byte> bytes,
                         const std::optional<std::filesystem::path>& outputPath = std::nullopt);
// The same check of the caller's project parsed where it lies instead of a copy of it; the
// bytes are the caller's again afterwards, unchanged, when the check throws too.
void requireValidProjectInPlace(std::vector<std::byte>& bytes,
                                const std::optional<std::filesystem::path>& outputPath = std::nullopt);

}  // namespace CPRStructuralValidator
