#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace CPRClassDeclarationScan {
namespace {

static_assert(CPRObjectIndex::kMaxDeclaredLength < 0x100, "the in-place test reads the length's low byte only");

// The first position from `from` where `count` bytes of 0xFF start and end by `end`, or -1:
// what findBytes finds for that run. The data of a large project holds millions of such
// runs (every -1 it stores), and a pattern search set up again for each one was the larger
// part of the scan: memchr finds each FF, the bytes after it are tested in place, and the
// search goes on after the first of them that is not FF, since no run starts before it.
std::int64_t nextRunOfFF(std::span<const std::byte> bytes, std::int64_t from, std::int64_t end, std::int64_t count) {
    if (count <= 0) return -1;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::int64_t p = std::max<std::int64_t>(from, 0);
    while (p + count <= end) {
        const void* hit = std::memchr(data + p, 0xFF, static_cast<std::size_t>(end - count + 1 - p));
        if (hit == nullptr) return -1;
        p = static_cast<const unsigned char*>(hit) - data;
        std::int64_t k = 1;
        while (k < count && data[p + k] == 0xFF) ++k;
        if (k == count) return p;
        p += k + 1;
    }
    return -1;
}

}  // namespace

std::vector<CPRClassDecl> scanClassDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                const ConversionCancellationToken* token,
                                                const std::function<void(std::int64_t position)>& reaching) {
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto w = geometry.referenceWidth;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<CPRClassDecl> found;
    // A declaration at `p`: where the search goes on after it, or -1. Both markers are
    // w - 1 bytes of FF and one of FE or FF, and the name length after them (at most 79) is
    // three bytes of 00 and one of 3..79 before a printable name starting with A-Z; the
    // caller keeps p + w + 8 inside the bytes, so the marker and the length word are there,
    // and the name is read only when the length fits in what is left.
    const auto declarationAt = [&](std::int64_t p) -> std::int64_t {
        const auto* head = data + p + w - 1;
        if (head[0] < 0xFE || head[1] != 0 || head[2] != 0 || head[3] != 0 || head[4] < CPRObjectIndex::kMinDeclaredLength ||
            head[4] > CPRObjectIndex::kMaxDeclaredLength || head[5] < 'A' || head[5] > 'Z')
            return -1;
        const std::int64_t length = head[4];
        if (length > n - (p + w + 4)) return -1;
        const auto* name = reinterpret_cast<const char*>(head + 5);
        if (!std::all_of(name, name + (length - 1), [](char c) { return c >= 0x20 && c <= 0x7E; })) return -1;
        found.push_back(CPRWire::declaration(p, std::string(name, static_cast<std::size_t>(length - 1)), head[0] == 0xFF,
                                             geometry));
        return p + w + 4 + length;
    };
    constexpr std::int64_t kReachStep = std::int64_t{1} << 20;
    std::int64_t nextReach = kReachStep;
    std::uint64_t runs = 0;
    auto p = nextRunOfFF(bytes, 0, n, w - 1);
    while (p >= 0 && p < n - (w + 8)) {
        if (token && (runs & 0xFF) == 0) token->throwIfCancelled();
        ++runs;
        if (reaching && p >= nextReach) {
            reaching(p);
            nextReach = p + kReachStep;
        }
        // The run of FF from `p` ends before `end`. A marker inside it is followed by FF
        // where the length word needs 00, so only the two positions that end a marker at
        // the run's last byte or at the byte after it can declare a class: the others are
        // skipped, where the search found each of them again. Most runs are a stored -1
        // beside other data, which the length word or the letter after it turns down.
        auto end = p + w - 1;
        while (end < n && data[end] == 0xFF) ++end;
        std::int64_t resume = end;
        for (auto at = std::max(p, end - w); at <= end - w + 1; ++at) {
            if (at >= n - (w + 8)) return found;
            if (const auto next = declarationAt(at); next >= 0) {
                resume = next;
                break;
            }
        }
        p = nextRunOfFF(bytes, resume, n, w - 1);
    }
    return found;
}

std::vector<CPRClassDecl> sortClassDeclarations(std::vector<CPRClassDecl> declarations) {
    const auto before = [](const CPRClassDecl& a, const CPRClassDecl& b) { return a.declarationOffset < b.declarationOffset; };
    // The scan gives them in file order, and a parse appends the few it found by structure:
    // only what follows the ordered start is sorted and then merged in (equal offsets of the
    // start first, as a stable sort of the whole leaves them), where a sort of a large
    // project's declarations grew faster than the project.
    const auto sortedTo = std::is_sorted_until(declarations.begin(), declarations.end(), before);
    if (sortedTo == declarations.end()) return declarations;
    std::stable_sort(sortedTo, declarations.end(), before);
    std::inplace_merge(declarations.begin(), sortedTo, declarations.end(), before);
    return declarations;
}

std::optional<CPRClassDecl> classDeclarationAtOffset(std::int64_t offset,
                                                     const std::map<std::int64_t, CPRClassDecl>& classesByOffset) {
    const auto found = classesByOffset.find(offset);
    return found == classesByOffset.end() ? std::nullopt : std::optional(found->second);
}

std::optional<CPRClassDecl> classDeclarationNamed(const std::string& name,
                                                  const std::map<std::string, CPRClassDecl, std::less<>>& classesByName) {
    const auto found = classesByName.find(name);
    return found == classesByName.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace CPRClassDeclarationScan
