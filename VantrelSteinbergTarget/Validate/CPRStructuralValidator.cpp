#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

namespace CPRStructuralValidator {
namespace {

std::uint8_t at(std::span<const std::byte> bytes, std::int64_t i) {
    return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
}

bool isMarker(std::span<const std::byte> bytes, std::int64_t i) {
    return i >= 0 && i + 4 <= static_cast<std::int64_t>(bytes.size()) && at(bytes, i) == 0xFF &&
           at(bytes, i + 1) == 0xFF && at(bytes, i + 2) == 0xFF && at(bytes, i + 3) >= 0xFE;
}

// The inline declaration header at i with its declared end, whatever the end.
struct Declared {
    bool base = false;  // FF FF FF FE: a base class named before the concrete one, no size of its own
    std::int64_t nameEnd = 0;
    std::int64_t contentStart = 0;
    std::int64_t end = 0;
};
std::optional<Declared> declaredObject(std::span<const std::byte> bytes, std::int64_t i) {
    const auto n = static_cast<std::int64_t>(bytes.size());
    if (i + 8 > n || !isMarker(bytes, i)) return std::nullopt;
    const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, i + 4));
    if (length < 3 || length > 79 || i + 8 + length + 6 > n) return std::nullopt;
    for (std::int64_t k = 0; k < length - 1; ++k) {
        const auto b = at(bytes, i + 8 + k);
        if (b < 0x20 || b > 0x7E) return std::nullopt;
    }
    if (at(bytes, i + 3) == 0xFE) return Declared{true, i + 8 + length, 0, 0};
    const auto sizeField = i + 8 + length + 2;
    const auto s = static_cast<std::int64_t>(readUInt32BE(bytes, sizeField));
    if (s <= 0) return std::nullopt;
    return Declared{false, i + 8 + length, sizeField + 4, sizeField + 4 + s};
}

}  // namespace

std::vector<CPRValidationIssue> validateProject(std::span<const std::byte> bytes) {
    std::vector<CPRValidationIssue> issues;
    CPRParsedFile parsed;
    try {
        parsed = CPRParsedArchive::parseCPRArchive(bytes);
    } catch (const CPRError& error) {
        issues.push_back({error.offset.value_or(0), std::string("the project does not parse: ") + error.what()});
        return issues;
    }
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto origin = parsed.geometry.archiveBase;
    // One walk over every object: declared objects are entered and must end inside
    // the object around them; reference words name their target by its marker, which
    // must be a declaration of the parse lying before the word.
    std::vector<std::int64_t> ends;
    std::int64_t i = 0;
    while (i < n - 8) {
        if (at(bytes, i) < 0x80) {
            ++i;
            continue;
        }
        while (!ends.empty() && ends.back() <= i) ends.pop_back();
        const auto limit = ends.empty() ? n : ends.back();
        if (const auto declared = declaredObject(bytes, i)) {
            if (declared->base) {
                i = declared->nameEnd;
                continue;
            }
            // A size reaching past the file marks bytes that only look like a declaration
            // (attribute data holding -1 and a name); a real object that outgrows its
            // owner still ends inside the file.
            if (declared->end > n) {
                i = declared->nameEnd;
                continue;
            }
            if (declared->end > limit) {
                issues.push_back({i, "object ends at byte " + std::to_string(declared->end) +
                                         ", past the end of the object around it at byte " + std::to_string(limit)});
                i = declared->contentStart;
                continue;
            }
            ends.push_back(declared->end);
            i = declared->contentStart;
            continue;
        }
        const auto header = CPRProjectBytes::probeObjectHeaderByTarget(bytes, i, limit, n, origin);
        if (!header) {
            ++i;
            continue;
        }
        const auto target = static_cast<std::int64_t>(readUInt32BE(bytes, i) & 0x7FFFFFFFu) + origin;
        if (target >= i) {
            issues.push_back({i, "class reference points forward to byte " + std::to_string(target)});
        } else if (!parsed.classesByOffset.contains(target)) {
            issues.push_back({i, "class reference points at byte " + std::to_string(target) +
                                     ", which holds no class declaration"});
        }
        ends.push_back(header->end);
        i = header->contentStart;
    }
    return issues;
}

void requireValidProject(std::span<const std::byte> bytes) {
    const auto issues = validateProject(bytes);
    if (issues.empty()) return;
    throw CPRError(CPRError::Kind::malformed,
                   "structural check: " + issues.front().message + " at byte " + std::to_string(issues.front().offset),
                   issues.front().offset);
}

}  // namespace CPRStructuralValidator
