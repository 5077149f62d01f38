#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace CPRProjectBytes {
namespace {

constexpr std::array<std::byte, 4> kTerminator{std::byte{0x00}, std::byte{0xEF}, std::byte{0xBB}, std::byte{0xBF}};
constexpr std::array<std::byte, 4> kSegmentMarker{std::byte{0x04}, std::byte{0x01}, std::byte{0x00}, std::byte{0x00}};
constexpr std::array<std::byte, 5> kSegmentAnchor{std::byte{0x0C}, std::byte{0x11}, std::byte{0x89}, std::byte{0xD5},
                                                  std::byte{0x8D}};

std::int64_t size(Bytes bytes) { return static_cast<std::int64_t>(bytes.size()); }
std::uint8_t at(Bytes bytes, std::int64_t i) { return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]); }

// The size fields of the objects containing p, found by trying each byte as a header
// with `probeAt(position, limit)`; an object ending at or before p is stepped over.
// With `classOf(position)` (the class a header found there names) a class reference
// header that CPRFalseHeaders calls data by the reference field of the object around it
// is passed over as data.
template <class Probe, class ClassOf>
std::vector<std::int64_t> enclosing(Bytes bytes, std::int64_t p, Probe&& probeAt, ClassOf&& classOf) {
    std::vector<std::int64_t> result;
    if (p <= 0) return result;
    struct Open {
        std::int64_t sizeField;
        std::int64_t end;
        std::int64_t referenceField;  // of the object's content, or -1
    };
    std::vector<Open> stack;
    std::int64_t i = 0;
    while (i < p) {
        while (!stack.empty() && stack.back().end <= i) stack.pop_back();
        if (i < size(bytes) && at(bytes, i) < 0x80) {
            // The objects closed meanwhile are closed at the next byte probed.
            i = passLowBytes(bytes, i + 1, std::min(p, size(bytes)));
            continue;
        }
        const auto limit = stack.empty() ? size(bytes) : stack.back().end;
        auto header = probeAt(i, limit);
        if (header && at(bytes, i) != 0xFF &&
            CPRFalseHeaders::isFalseHeader({}, stack.empty() ? -1 : stack.back().referenceField, i, *header))
            header.reset();
        if (!header) {
            ++i;
        } else if (p >= header->end) {
            i = header->end;
        } else if (p < header->contentStart) {
            ++i;
        } else {
            stack.push_back({header->sizeField, header->end, CPRFalseHeaders::referenceFieldOf(classOf(i), header->contentStart)});
            i = header->contentStart;
        }
    }
    for (const auto& open : stack) {
        if (open.end > p) result.push_back(open.sizeField);
    }
    return result;
}

// A class reference header of the template walks names no class by its bytes.
std::string_view noClass(std::int64_t) { return {}; }

// The class name declared at `marker`, or none.
std::string_view nameAt(Bytes bytes, std::int64_t marker) {
    const auto declaration = CPRObjectIndex::declarationAt(bytes, marker);
    return declaration ? CPRObjectIndex::declaredName(bytes, *declaration) : std::string_view();
}

// The declaration a header at i names: its own marker, or the target of its word.
std::int64_t declarationOf(Bytes bytes, std::int64_t i, std::int64_t origin) {
    return CPRObjectIndex::declarationAt(bytes, i) ? i : CPRObjectIndex::referenceTarget(bytes, i, origin);
}

}  // namespace

std::vector<ClassDeclarationAt> scanClassDeclarations(Bytes bytes) {
    // Left to right, a declaration at each position its marker may start (a marker before
    // the last 8 bytes), and past a declaration's name once one is found. The candidates
    // are the runs of FF bytes memchr finds: a marker is three FF bytes and an FF or FE,
    // and the name length behind it starts with three zero bytes, so a marker inside a run
    // would have FF where the length needs 00. Only the marker ending at the run's last
    // byte and the one ending at the byte after it (FE) are tried, once the run is
    // measured: a block's floats and -1 words hold many FF bytes, and trying each of them
    // cost more than the test.
    std::vector<ClassDeclarationAt> result;
    const auto n = size(bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::int64_t from = 0; from < n - 8;) {
        const auto* found = static_cast<const unsigned char*>(std::memchr(data + from, 0xFF, static_cast<std::size_t>(n - 8 - from)));
        if (found == nullptr) break;
        const auto i = static_cast<std::int64_t>(found - data);
        auto runEnd = i + 1;
        while (runEnd < n && data[runEnd] == 0xFF) ++runEnd;
        from = runEnd;
        for (const auto candidate : {runEnd - 4, runEnd - 3}) {
            if (candidate < i || candidate >= n - 8) continue;
            if (const auto declaration = CPRObjectIndex::declarationAt(bytes, candidate)) {
                result.push_back({candidate, std::string(CPRObjectIndex::declaredName(bytes, *declaration))});
                from = declaration->nameEnd;
                break;
            }
        }
    }
    return result;
}

std::set<std::int64_t> declarationPositions(Bytes bytes) {
    std::set<std::int64_t> result;
    for (const auto& declaration : scanClassDeclarations(bytes)) result.insert(declaration.position);
    return result;
}

namespace {

// Class words at the positions given, for the index's header rule (a word heads an object
// where it lies, whatever it names).
std::vector<CPRObjectIndex::ClassWord> wordsAt(auto&& positions) {
    std::vector<CPRObjectIndex::ClassWord> words;
    for (const auto position : positions) words.push_back({position, {}});
    return words;
}

std::vector<std::int64_t> templateEnclosing(Bytes bytes, std::int64_t position, std::int64_t origin,
                                            std::span<const CPRObjectIndex::ClassWord> words) {
    // No header starts with a byte below 0x80 (a declaration starts with FF, a class word
    // with its top bit set): those bytes go unprobed.
    const CPRObjectIndex::Surroundings around{.origin = origin, .classWords = words};
    return enclosing(bytes, position, [&](std::int64_t i, std::int64_t limit) {
        return CPRObjectIndex::headerAt(bytes, i, limit, around);
    }, noClass);
}

}  // namespace

std::optional<ObjectHeader> probeTemplateObjectHeader(Bytes bytes, std::int64_t position, std::int64_t limit,
                                                      std::int64_t count, const std::set<std::int64_t>& referencePositions,
                                                      std::int64_t origin) {
    const auto words = wordsAt(referencePositions);
    return CPRObjectIndex::headerAt(bytes.first(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, size(bytes)))),
                                    position, limit, {.origin = origin, .classWords = words});
}

std::set<std::int64_t> findTemplateEnclosingSizeFields(Bytes bytes, std::int64_t position,
                                                       const std::set<std::int64_t>& referencePositions,
                                                       std::int64_t origin) {
    const auto fields = templateEnclosing(bytes, position, origin, wordsAt(referencePositions));
    return {fields.begin(), fields.end()};
}

std::vector<std::int64_t> findTemplateEnclosingSizeFields(Bytes bytes, std::int64_t position,
                                                          std::span<const std::int64_t> sortedReferencePositions,
                                                          std::int64_t origin) {
    return templateEnclosing(bytes, position, origin, wordsAt(sortedReferencePositions));
}

std::vector<std::int64_t> findTemplateEnclosingSizeFields(Bytes bytes, std::int64_t position,
                                                          std::span<const CPRObjectIndex::ClassWord> words,
                                                          std::int64_t origin) {
    return templateEnclosing(bytes, position, origin, words);
}

std::optional<ObjectHeader> probeObjectHeaderByTarget(Bytes bytes, std::int64_t position, std::int64_t limit,
                                                      std::int64_t count, std::int64_t origin) {
    assert(count == size(bytes));
    (void)count;
    return CPRObjectIndex::headerAt(bytes, position, limit, CPRObjectIndex::Surroundings{.origin = origin});
}

std::optional<ObjectHeader> probeBrickObjectHeader(Bytes bytes, std::int64_t position, std::int64_t limit,
                                                   std::int64_t origin, const OutsideDeclarationTest& isOutsideDeclaration) {
    return CPRObjectIndex::headerAt(bytes, position, limit,
                                    CPRObjectIndex::Surroundings{.origin = origin, .isOutsideDeclaration = isOutsideDeclaration});
}

std::vector<std::int64_t> findBrickEnclosingSizeFields(Bytes bytes, std::int64_t position, std::int64_t origin,
                                                       const OutsideDeclarationTest& isOutsideDeclaration,
                                                       const OutsideClassName& outsideClassName) {
    const auto n = size(bytes);
    return enclosing(
        bytes, position,
        [&](std::int64_t i, std::int64_t limit) { return probeBrickObjectHeader(bytes, i, limit, origin, isOutsideDeclaration); },
        [&](std::int64_t i) {
            const auto marker = declarationOf(bytes, i, origin);
            if (marker < 0 || marker >= n) return outsideClassName ? outsideClassName(marker) : std::string();
            return std::string(nameAt(bytes, marker));
        });
}

std::vector<std::int64_t> findEnclosingSizeFieldsByTarget(Bytes bytes, std::int64_t position, std::int64_t origin) {
    return enclosing(
        bytes, position,
        [&](std::int64_t i, std::int64_t limit) { return probeObjectHeaderByTarget(bytes, i, limit, size(bytes), origin); },
        [&](std::int64_t i) { return nameAt(bytes, declarationOf(bytes, i, origin)); });
}

std::map<std::string, std::int64_t> firstDeclarationOffsets(Bytes bytes) {
    std::map<std::string, std::int64_t> result;
    for (const auto& declaration : scanClassDeclarations(bytes)) result.try_emplace(declaration.name, declaration.position);
    return result;
}

namespace {

constexpr std::array<std::byte, 12> kRuntimeIDKey{std::byte{'R'}, std::byte{'u'}, std::byte{'n'}, std::byte{'t'},
                                                  std::byte{'i'}, std::byte{'m'}, std::byte{'e'}, std::byte{'I'},
                                                  std::byte{'D'}, std::byte{0},   std::byte{0},   std::byte{1}};

std::vector<std::int64_t> runtimeIDValuePositions(Bytes bytes) {
    std::vector<std::int64_t> result;
    for (auto p = findBytes(bytes, kRuntimeIDKey, 0, size(bytes)); p >= 0;
         p = findBytes(bytes, kRuntimeIDKey, p + 1, size(bytes))) {
        if (p + 20 > size(bytes)) throw CPRError(CPRError::Kind::malformed, "RuntimeID value cut off", p + 12);
        result.push_back(p + 12);
    }
    return result;
}

std::int64_t runtimeIDAt(Bytes bytes, std::int64_t position) {
    return static_cast<std::int64_t>(readUInt64BE(bytes, position));
}

}  // namespace

std::optional<std::int64_t> maxRuntimeID(Bytes bytes) {
    std::optional<std::int64_t> result;
    for (const auto p : runtimeIDValuePositions(bytes)) result = std::max(result.value_or(runtimeIDAt(bytes, p)), runtimeIDAt(bytes, p));
    return result;
}

std::optional<std::int64_t> minRuntimeID(Bytes bytes) {
    std::optional<std::int64_t> result;
    for (const auto p : runtimeIDValuePositions(bytes)) result = std::min(result.value_or(runtimeIDAt(bytes, p)), runtimeIDAt(bytes, p));
    return result;
}

std::vector<std::byte> shiftRuntimeIDs(Bytes bytes, std::int64_t delta) {
    ByteSink sink(std::vector<std::byte>(bytes.begin(), bytes.end()), ByteSink::Options{.thrower = &throwSinkError});
    for (const auto p : runtimeIDValuePositions(bytes)) {
        const auto value = runtimeIDAt(bytes, p);
        if ((delta > 0 && value > std::numeric_limits<std::int64_t>::max() - delta) ||
            (delta < 0 && value < std::numeric_limits<std::int64_t>::min() - delta)) {
            throw CPRError(CPRError::Kind::malformed, "RuntimeID shift leaves the 64-bit range", p);
        }
        sink.overwrite(static_cast<std::size_t>(p), ByteSink::Int::u64be, static_cast<std::uint64_t>(value + delta),
                       "RuntimeID");
    }
    return sink.take();
}

NameWire locateTrackNameWire(Bytes brick) {
    auto t = findBytes(brick, kTerminator, 0, size(brick));
    while (t >= 0) {
        for (std::int64_t p = t - 5; p >= 0 && p >= t - 90; --p) {
            if (static_cast<std::int64_t>(readUInt32BE(brick, p)) == t - p) {
                return {p, std::string(reinterpret_cast<const char*>(brick.data()) + p + 4, static_cast<std::size_t>(t - p - 4))};
            }
        }
        t = findBytes(brick, kTerminator, t + 1, size(brick));
    }
    throw CPRError(CPRError::Kind::malformed, "no name wire in track block");
}

std::vector<std::byte> encodeNameWire(std::string_view name) {
    // The wire's bytes are reserved at once and appended in the sink's byte order: a
    // wire is encoded for every name of a clip, and a sink of its own, which checks each
    // field against a limit a wire has none of, cost more than the bytes.
    const auto text = std::as_bytes(std::span(name.data(), name.size()));
    std::vector<std::byte> bytes;
    bytes.reserve(name.size() + 4 + kTerminator.size());
    ByteSink::appendU32be(bytes, static_cast<std::uint32_t>(name.size() + 4));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), kTerminator.begin(), kTerminator.end());
    return bytes;
}

std::vector<SegmentSelfPointer> findSegmentSelfPointers(Bytes bytes, std::int64_t origin) {
    const auto n = size(bytes);
    std::int64_t distance = kDefaultSegmentDistance;
    const auto k = findBytes(bytes, kSegmentAnchor, 0, n);
    if (k >= 21 && findBytes(bytes, kSegmentMarker, k - 21, k - 17) == k - 21) {
        distance = (k - 13) - static_cast<std::int64_t>(readUInt32BE(bytes, k - 13));
    }
    std::vector<SegmentSelfPointer> result;
    std::optional<std::set<std::int64_t>> declarations;
    for (auto m = findBytes(bytes, kSegmentMarker, 0, n); m >= 0; m = findBytes(bytes, kSegmentMarker, m + 1, n)) {
        const auto f = m + 8;
        if (f + 4 > n) continue;
        const auto v = readUInt32BE(bytes, f);
        const auto value = static_cast<std::int64_t>(v);
        if (value > 0 && value < f && f - value == distance) {
            result.push_back({f, v});
        } else if ((v & 0x80000000u) != 0) {
            if (!declarations) declarations = declarationPositions(bytes);
            if (declarations->contains(static_cast<std::int64_t>(v & 0x7FFFFFFFu) + origin)) {
                result.push_back({f, v});
            }
        }
    }
    return result;
}

void throwSinkError(std::string message, std::uint64_t offset) {
    throw CPRError(CPRError::Kind::malformed, message, static_cast<std::int64_t>(offset));
}

}  // namespace CPRProjectBytes
