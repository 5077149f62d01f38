#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>

namespace CPRClassDeclarationScan {

std::vector<CPRClassDecl> scanClassDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                const ConversionCancellationToken* token) {
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto w = geometry.referenceWidth;
    const std::vector<std::byte> prefix(static_cast<std::size_t>(w - 1), std::byte{0xFF});
    std::vector<CPRClassDecl> found;
    std::uint64_t candidates = 0;
    auto p = findBytes(bytes, prefix, 0, n);
    while (p >= 0 && p < n - (w + 8)) {
        if (token && (candidates & 0xFF) == 0) token->throwIfCancelled();
        ++candidates;
        auto cursor = CPRWire::region(bytes, p, n, "class declaration");
        const bool full = CPRWire::atFullMarker(cursor, geometry);
        const bool base = !full && CPRWire::atBaseMarker(cursor, geometry);
        std::int64_t resume = p + 1;
        if (full || base) {
            cursor.skip(static_cast<std::size_t>(w), "marker");
            const auto length = cursor.u32be("declared name length");
            if (length >= CPRObjectIndex::kMinDeclaredLength && length <= CPRObjectIndex::kMaxDeclaredLength &&
                length <= cursor.remaining()) {
                const auto name = cursor.text(length - 1, "declared name");
                const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
                if (printable && name[0] >= 'A' && name[0] <= 'Z') {
                    found.push_back(CPRWire::declaration(p, name, full, geometry));
                    resume = p + w + 4 + length;
                }
            }
        }
        p = findBytes(bytes, prefix, resume, n);
    }
    return found;
}

std::vector<CPRClassDecl> sortClassDeclarations(std::vector<CPRClassDecl> declarations) {
    std::stable_sort(declarations.begin(), declarations.end(),
                     [](const CPRClassDecl& a, const CPRClassDecl& b) { return a.declarationOffset < b.declarationOffset; });
    return declarations;
}

std::optional<CPRClassDecl> classDeclarationAtOffset(std::int64_t offset,
                                                     const std::map<std::int64_t, CPRClassDecl>& classesByOffset) {
    const auto found = classesByOffset.find(offset);
    return found == classesByOffset.end() ? std::nullopt : std::optional(found->second);
}

std::optional<CPRClassDecl> classDeclarationNamed(const std::string& name,
                                                  const std::map<std::string, CPRClassDecl>& classesByName) {
    const auto found = classesByName.find(name);
    return found == classesByName.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace CPRClassDeclarationScan
