#include "VantrelSteinbergRead/Container/CPRChunkChain.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

const CPROwnerIndex::Entry* CPROwnerIndex::find(const CPRClassDecl& declaration) const {
    const auto entry = std::lower_bound(entries.begin(), entries.end(), declaration.declarationOffset,
                                        [](const Entry& e, std::int64_t offset) { return e.declaration.declarationOffset < offset; });
    for (auto e = entry; e != entries.end() && e->declaration.declarationOffset == declaration.declarationOffset; ++e)
        if (e->declaration.className == declaration.className) return &*e;
    return nullptr;
}

const CPROwnerIndex::Entry* CPROwnerIndex::find(std::string_view className) const {
    const auto found = byName.find(className);
    return found == byName.end() ? nullptr : &entries[found->second];
}

namespace CPRChunkChain {

using CPRWire::at;
using CPRWire::fail;

std::vector<CPRTopLevelSibling> readTopLevelChunks(std::span<const std::byte> bytes, std::int64_t start,
                                                   std::int64_t sizeWidth, std::int64_t declaredSize) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    if ((sizeWidth != 4 && sizeWidth != 8) || start < 0 || declaredSize < 0 || start > length ||
        declaredSize != length - start)
        fail("invalid declared container size", std::clamp<std::int64_t>(start, 0, length));
    std::vector<CPRTopLevelSibling> chunks;
    auto cursor = CPRWire::region(bytes, start, length, "invalid declared container size");
    while (!cursor.atEnd()) {
        const auto offset = at(cursor);
        if (cursor.remaining() < static_cast<std::size_t>(4 + sizeWidth)) fail("truncated top-level chunk header", offset);
        const auto tag = cursor.text(4, "chunk tag");
        if (!std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
            fail("invalid top-level chunk tag", offset);
        const auto size = static_cast<std::int64_t>(CPRWire::word(cursor, sizeWidth, "chunk size"));
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("top-level chunk exceeds container", offset);
        const auto payloadStart = at(cursor);
        cursor.skip(static_cast<std::size_t>(size), "chunk payload");
        chunks.push_back({.offset = offset, .tag = tag, .payloadStart = payloadStart, .payloadEnd = payloadStart + size});
    }
    return chunks;
}

std::int64_t declaredContainerSize(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    auto cursor = CPRWire::region(bytes, 0, static_cast<std::int64_t>(bytes.size()), "invalid declared container size");
    if (cursor.remaining() < static_cast<std::size_t>(4 + geometry.sizeWidth)) fail("invalid declared container size", 0);
    cursor.skip(4, "container tag");
    return static_cast<std::int64_t>(CPRWire::word(cursor, geometry.sizeWidth, "container size"));
}

std::vector<std::byte> classDeclarationPattern(std::string_view className, const CPRGeometry& geometry) {
    auto pattern = geometry.classDeclarationMarker();
    // The owner searches build this for each event they look in: one allocation, not one
    // for each doubling.
    pattern.reserve(pattern.size() + 4 + className.size() + 1);
    const auto length = bytesUInt32BE(static_cast<std::uint32_t>(className.size() + 1));
    pattern.insert(pattern.end(), length.begin(), length.end());
    for (char c : className) pattern.push_back(static_cast<std::byte>(c));
    pattern.push_back(std::byte{0});
    return pattern;
}

namespace {

// The big-endian word of `Word`'s size at `at`, whose bytes a check has found in the array.
template <class Word>
Word bigEndianAt(const std::byte* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof word == 4) word = __builtin_bswap32(word);
        else word = __builtin_bswap64(word);
    }
    return word;
}

}  // namespace

std::size_t firstListedFrom(std::span<const std::int64_t> starts, std::int64_t position) {
    const auto n = starts.size();
    // A short list is searched in halves at once.
    constexpr std::size_t kShortList = 16;
    if (n < kShortList) return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), position) - starts.begin());
    if (position <= starts.front()) return 0;
    if (position > starts.back()) return n;
    // The starts of a class's words spread over a file about evenly: the search begins where
    // the position would stand if they spread exactly so, and steps out from there by
    // doubling steps until an entry on either side of the position is found. The answer
    // lies after `low` (an entry below the position) and by `high` (one at or above it).
    const auto spread = static_cast<double>(starts.back() - starts.front());
    const auto share = static_cast<double>(position - starts.front()) / spread;
    const auto guess = std::min(n - 1, static_cast<std::size_t>(share * static_cast<double>(n - 1)));
    std::size_t low = 0;
    std::size_t high = n - 1;
    if (starts[guess] < position) {
        low = guess;
        for (std::size_t step = 1;; step *= 2) {
            if (low + step >= n - 1) break;  // high stays the last entry, which is at or above it
            if (starts[low + step] >= position) {
                high = low + step;
                break;
            }
            low += step;
        }
    } else {
        high = guess;
        for (std::size_t step = 1;; step *= 2) {
            if (high < step) break;  // low stays the first entry, which is below it
            if (starts[high - step] < position) {
                low = high - step;
                break;
            }
            high -= step;
        }
    }
    const auto first = starts.begin() + static_cast<std::ptrdiff_t>(low + 1);
    return static_cast<std::size_t>(std::lower_bound(first, starts.begin() + static_cast<std::ptrdiff_t>(high), position) -
                                    starts.begin());
}

namespace {

// A class's declaration pattern and reference word as scanOwners searches them, kept on the
// stack: the owner searches run for every event of an arrangement, and two allocations
// each were a large part of their cost. A marker of 8, the u32, a name of at most 78 and
// its NUL fit.
struct OwnerPatterns {
    std::array<std::byte, 96> declaration{};
    std::size_t declarationSize = 0;
    std::array<std::byte, 8> reference{};
    std::size_t referenceSize = 0;
};

// The patterns of classDeclarationPattern and CPRGeometry::encodeOwnerReference, or none for
// a name too long to be declared (which the allocating build then makes).
std::optional<OwnerPatterns> ownerPatterns(const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    const auto width = static_cast<std::size_t>(geometry.referenceWidth);
    const auto& name = declaration.className;
    OwnerPatterns patterns;
    if (width > patterns.reference.size() || width + 4 + name.size() + 1 > patterns.declaration.size()) return std::nullopt;
    auto* out = patterns.declaration.data();
    for (std::size_t i = 0; i < width; ++i) *out++ = std::byte{0xFF};
    for (const auto b : bytesUInt32BE(static_cast<std::uint32_t>(name.size() + 1))) *out++ = b;
    for (const char c : name) *out++ = static_cast<std::byte>(c);
    *out++ = std::byte{0};
    patterns.declarationSize = static_cast<std::size_t>(out - patterns.declaration.data());
    const auto word = static_cast<std::uint64_t>(declaration.declarationOffset - geometry.archiveBase) |
                      (std::uint64_t{1} << (width * 8 - 1));
    for (std::size_t i = 0; i < width; ++i) patterns.reference[i] = static_cast<std::byte>((word >> (8 * (width - 1 - i))) & 0xFF);
    patterns.referenceSize = width;
    return patterns;
}

// The first listed occurrence at or after `start` that ends by `windowEnd` (-1 when the
// list has none there); nothing when the list does not cover the window, which is then
// searched in the bytes.
std::optional<std::int64_t> listedOccurrence(const CPROwnerOccurrences* occurrences, const std::vector<std::int64_t>& list,
                                             std::int64_t start, std::int64_t windowEnd, std::int64_t size) {
    if (!occurrences || start < occurrences->from || windowEnd > occurrences->to) return std::nullopt;
    const auto found = firstListedFrom(list, start);
    if (found == list.size() || list[found] + size > windowEnd) return -1;
    return list[found];
}

// The owner at the declaration or reference starting at q, when its size field fits in
// [.., to) and its body in the bytes left (a reference's body is never empty).
std::optional<CPROwnerOfClass> ownerAt(std::span<const std::byte> bytes, std::int64_t q, bool isDeclaration,
                                       std::int64_t patternSize, std::int64_t to, const CPRGeometry& geometry) {
    const auto sizeOffset = isDeclaration ? q + patternSize + 2 : q + geometry.referenceWidth;
    if (sizeOffset + geometry.sizeWidth > to) return std::nullopt;
    // The size word of the widths a project has is read in place: every owner search of an
    // event passes here, and the cursor made for one word cost more than the rest of it.
    // The searches keep q inside [from, to) of the file, so the field lies in the bytes.
    if (const auto width = geometry.sizeWidth; width == 4 || width == 8) {
        const auto size = static_cast<std::int64_t>(width == 4 ? std::uint64_t{bigEndianAt<std::uint32_t>(bytes.data() + sizeOffset)}
                                                               : bigEndianAt<std::uint64_t>(bytes.data() + sizeOffset));
        const auto bodyStart = sizeOffset + width;
        if (size < (isDeclaration ? 0 : 1) || static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(to - bodyStart))
            return std::nullopt;
        return CPROwnerOfClass{.bodyStart = bodyStart, .bodySize = size, .declaredInline = isDeclaration};
    }
    auto cursor = CPRWire::region(bytes, sizeOffset, to, "owner size");
    const auto size = CPRWire::ownerSize(cursor, geometry);
    if (size < (isDeclaration ? 0 : 1) || static_cast<std::uint64_t>(size) > cursor.remaining()) return std::nullopt;
    return CPROwnerOfClass{.bodyStart = CPRWire::at(cursor), .bodySize = size, .declaredInline = isDeclaration};
}

// The first entry at or after `position` from `at` on: a few steps mostly reach it, as the
// owners a scan passes over hold few occurrences of their own class.
std::vector<std::int64_t>::const_iterator firstFrom(std::vector<std::int64_t>::const_iterator at,
                                                    std::vector<std::int64_t>::const_iterator end, std::int64_t position) {
    for (int step = 0; step < 4 && at != end && *at < position; ++step) ++at;
    return at != end && *at < position ? std::lower_bound(at, end, position) : at;
}

// scanOwners where the occurrences cover every window it would search: the lists give each
// next declaration and reference at once, and the first of them (a declaration before a
// reference at the same start) is tried, as searching both from each position would.
// Each owner is handed to `take`, which says whether to go on.
template <class Take>
void walkListedOwners(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                      const CPROwnerOccurrences& occurrences, std::int64_t patternSize, const CPRGeometry& geometry,
                      Take&& take) {
    const auto& declarations = occurrences.declarations;
    const auto& references = occurrences.references;
    auto declaration = declarations.begin() + static_cast<std::ptrdiff_t>(firstListedFrom(declarations, from));
    auto reference = references.begin() + static_cast<std::ptrdiff_t>(firstListedFrom(references, from));
    const std::int64_t limit = to - 8;
    for (std::int64_t p = from; p < limit;) {
        declaration = firstFrom(declaration, declarations.end(), p);
        reference = firstFrom(reference, references.end(), p);
        const bool isDeclaration =
            declaration != declarations.end() && (reference == references.end() || *declaration <= *reference);
        if (!isDeclaration && reference == references.end()) break;
        const auto q = isDeclaration ? *declaration : *reference;
        if (q >= limit) break;
        if (const auto owner = ownerAt(bytes, q, isDeclaration, patternSize, to, geometry)) {
            if (!take(*owner)) return;
            p = owner->bodyStart + owner->bodySize;
        } else {
            p = q + 1;
        }
    }
}

// The size of the class's declaration pattern when the occurrences answer every search
// scanOwners would make over [from, to) (which it then leaves to walkListedOwners); none
// when the bytes are searched, or the range or declaration gives no owners.
std::optional<std::int64_t> listedPatternSize(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                              const CPRClassDecl& declaration, const CPRGeometry& geometry,
                                              const CPROwnerOccurrences& occurrences) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    if (from < 0 || to < from || to > length || declaration.declarationOffset < geometry.archiveBase) return std::nullopt;
    const auto patternSize = geometry.referenceWidth + 4 + static_cast<std::int64_t>(declaration.className.size()) + 1;
    const std::int64_t limit = to - 8;
    if (from >= occurrences.from && std::min<std::int64_t>(length, limit - 1 + patternSize) <= occurrences.to) return patternSize;
    return std::nullopt;
}

// The owners of the class in [from, to) in file order, up to `most` of them. The next
// reference word is searched for first; the declaration pattern (which a project holds
// once or twice) only as far as that word, since an owner there is all that could come
// before it. Searching the pattern to the end of the range at once cost a scan of the
// whole range for every call, even one that wants the first owner only.
std::vector<CPROwnerOfClass> scanOwners(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                        const CPRClassDecl& declaration, const CPRGeometry& geometry, std::size_t most,
                                        const CPROwnerOccurrences* occurrences = nullptr) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::vector<CPROwnerOfClass> owners;
    if (from < 0 || to < from || to > length || declaration.declarationOffset < geometry.archiveBase) return owners;
    const auto referenceSize = geometry.referenceWidth;
    const auto patternSize = geometry.referenceWidth + 4 + static_cast<std::int64_t>(declaration.className.size()) + 1;
    const std::int64_t limit = to - 8;
    // Occurrences covering every window searched below answer all the searches: with a
    // whole file's occurrences, no scan builds a pattern or looks at the bytes between owners.
    if (occurrences != nullptr && from >= occurrences->from &&
        std::min<std::int64_t>(length, limit - 1 + patternSize) <= occurrences->to) {
        walkListedOwners(bytes, from, to, *occurrences, patternSize, geometry, [&](const CPROwnerOfClass& owner) {
            owners.push_back(owner);
            return owners.size() < most;
        });
        return owners;
    }
    std::vector<std::byte> builtPattern;
    std::vector<std::byte> builtReference;
    const auto onStack = ownerPatterns(declaration, geometry);
    if (!onStack) {
        builtPattern = classDeclarationPattern(declaration.className, geometry);
        builtReference = geometry.encodeOwnerReference(declaration.declarationOffset);
    }
    const std::span<const std::byte> pattern =
        onStack ? std::span<const std::byte>(onStack->declaration.data(), onStack->declarationSize) : builtPattern;
    const std::span<const std::byte> reference =
        onStack ? std::span<const std::byte>(onStack->reference.data(), onStack->referenceSize) : builtReference;
    // An occurrence counts only when it starts before the limit and lies inside the file;
    // `before` narrows the search to occurrences starting before it.
    auto search = [&](bool isDeclaration, std::int64_t start, std::int64_t before) {
        const auto size = isDeclaration ? patternSize : referenceSize;
        const auto windowEnd = std::min<std::int64_t>({length, limit - 1 + size, before - 1 + size});
        if (occurrences) {
            const auto& list = isDeclaration ? occurrences->declarations : occurrences->references;
            if (const auto hit = listedOccurrence(occurrences, list, start, windowEnd, size)) return *hit;
        }
        return findBytes(bytes, isDeclaration ? pattern : reference, start, windowEnd);
    };
    constexpr auto kAnywhere = std::numeric_limits<std::int64_t>::max() / 2;
    std::int64_t nextReference = search(false, from, kAnywhere);
    // The next declaration when it is known (>= 0), else none starts in [p, declarationFreeTo).
    std::int64_t nextDeclaration = -1;
    std::int64_t declarationFreeTo = from;
    bool declarationsExhausted = false;
    std::int64_t p = from;
    while (p < limit && owners.size() < most) {
        if (nextReference >= 0 && nextReference < p) nextReference = search(false, p, kAnywhere);
        if (nextDeclaration >= 0 && nextDeclaration < p) {
            declarationFreeTo = p;
            nextDeclaration = -1;
        }
        // A declaration decides only when it starts at or before the next reference.
        const std::int64_t decisive = nextReference >= 0 ? nextReference + 1 : kAnywhere;
        if (nextDeclaration < 0 && !declarationsExhausted && declarationFreeTo < decisive) {
            const auto start = std::max(p, declarationFreeTo);
            nextDeclaration = search(true, start, decisive);
            if (nextDeclaration < 0) {
                declarationFreeTo = decisive;
                if (nextReference < 0) declarationsExhausted = true;
            }
        }
        std::int64_t q = -1;
        bool isDeclaration = false;
        if (nextDeclaration >= 0 && (nextReference < 0 || nextDeclaration <= nextReference)) {
            q = nextDeclaration;
            isDeclaration = true;
        } else if (nextReference >= 0) {
            q = nextReference;
        }
        if (q < 0 || q >= limit) break;
        if (const auto owner = ownerAt(bytes, q, isDeclaration, patternSize, to, geometry)) {
            owners.push_back(*owner);
            p = owner->bodyStart + owner->bodySize;
        } else {
            p = q + 1;
        }
    }
    return owners;
}

}  // namespace

std::vector<CPROwnerOfClass> findOwnersOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                               const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    return scanOwners(bytes, from, to, declaration, geometry, std::numeric_limits<std::size_t>::max());
}

CPROwnerOccurrences findOwnerOccurrences(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                         const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    CPROwnerOccurrences occurrences{.from = std::max<std::int64_t>(from, 0),
                                    .to = std::min<std::int64_t>(to, static_cast<std::int64_t>(bytes.size()))};
    const auto collect = [&](const std::vector<std::byte>& what, std::vector<std::int64_t>& into) {
        for (auto hit = findBytes(bytes, what, occurrences.from, occurrences.to); hit >= 0;
             hit = findBytes(bytes, what, hit + 1, occurrences.to))
            into.push_back(hit);
    };
    if (declaration.declarationOffset >= geometry.archiveBase) {
        collect(classDeclarationPattern(declaration.className, geometry), occurrences.declarations);
        collect(geometry.encodeOwnerReference(declaration.declarationOffset), occurrences.references);
    }
    return occurrences;
}

std::vector<CPROwnerOfClass> findOwnersOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                               const CPRClassDecl& declaration, const CPRGeometry& geometry,
                                               const CPROwnerOccurrences& occurrences) {
    return scanOwners(bytes, from, to, declaration, geometry, std::numeric_limits<std::size_t>::max(), &occurrences);
}

void forEachOwnerOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                         const CPRClassDecl& declaration, const CPRGeometry& geometry,
                         const CPROwnerOccurrences& occurrences, const std::function<void(const CPROwnerOfClass&)>& take) {
    if (const auto patternSize = listedPatternSize(bytes, from, to, declaration, geometry, occurrences)) {
        walkListedOwners(bytes, from, to, occurrences, *patternSize, geometry, [&](const CPROwnerOfClass& owner) {
            take(owner);
            return true;
        });
        return;
    }
    for (const auto& owner : findOwnersOfClass(bytes, from, to, declaration, geometry, occurrences)) take(owner);
}

std::optional<std::vector<CPROwnerOfClass>> ownersFromWithin(std::span<const CPROwnerOfClass> owners, std::int64_t from,
                                                             const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    // Where ownerAt read the owner's frame from: its declaration pattern and revision, or its
    // reference word, then the size field.
    const auto patternSize = geometry.referenceWidth + 4 + static_cast<std::int64_t>(declaration.className.size()) + 1;
    const auto frameStart = [&](const CPROwnerOfClass& owner) {
        return owner.bodyStart - geometry.sizeWidth - (owner.declaredInline ? patternSize + 2 : geometry.referenceWidth);
    };
    std::vector<CPROwnerOfClass> kept;
    for (const auto& owner : owners) {
        if (frameStart(owner) >= from) {
            kept.push_back(owner);
        } else if (owner.bodyStart + owner.bodySize > from) {
            return std::nullopt;
        }
    }
    return kept;
}

std::optional<CPROwnerOfClass> findFirstOwnerOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                                     const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    const auto owners = scanOwners(bytes, from, to, declaration, geometry, 1);
    if (owners.empty()) return std::nullopt;
    return owners.front();
}

std::optional<CPROwnerOfClass> findFirstOwnerOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                                     const CPRClassDecl& declaration, const CPRGeometry& geometry,
                                                     const CPROwnerOccurrences& occurrences) {
    // Answered from the lists, the first owner is kept as it is met: no list is made for it.
    if (const auto patternSize = listedPatternSize(bytes, from, to, declaration, geometry, occurrences)) {
        std::optional<CPROwnerOfClass> first;
        walkListedOwners(bytes, from, to, occurrences, *patternSize, geometry, [&](const CPROwnerOfClass& owner) {
            first = owner;
            return false;
        });
        return first;
    }
    const auto owners = scanOwners(bytes, from, to, declaration, geometry, 1, &occurrences);
    if (owners.empty()) return std::nullopt;
    return owners.front();
}

namespace {

// The four bytes at `at` as a big-endian word, in one load.
std::uint32_t readBE32(const std::byte* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    return word;
}

// The value of the `width` bytes at `at`, big-endian.
std::uint64_t wordAt(const std::byte* at, std::int64_t width) {
    std::uint64_t word = 0;
    for (std::int64_t i = 0; i < width; ++i) word = (word << 8) | static_cast<std::uint8_t>(at[i]);
    return word;
}

// The reference words looked for, sorted, each with the list its starts go to.
using ReferenceWords = std::vector<std::pair<std::uint64_t, std::vector<std::int64_t>*>>;

// The first of the equal words of `words` by the word, open-addressed: most bytes that
// start like a reference word are one (every object's header holds one), so each hit is
// looked up, and a probe or two costs less than a search of the sorted words.
class ReferenceWordTable {
public:
    explicit ReferenceWordTable(const ReferenceWords& words) {
        while (slots_.size() < 4 * words.size()) slots_.resize(std::max<std::size_t>(16, 2 * slots_.size()));
        bits_ = std::countr_zero(slots_.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0 && words[i].first == words[i - 1].first) continue;
            auto slot = home(words[i].first);
            while (slots_[slot].word != 0) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = {words[i].first, i};
        }
    }
    // The index of the first entry of the word; none when it is not looked for.
    std::optional<std::size_t> find(std::uint64_t word) const {
        for (auto slot = home(word);; slot = (slot + 1) & (slots_.size() - 1)) {
            if (slots_[slot].word == word) return slots_[slot].first;
            if (slots_[slot].word == 0) return std::nullopt;
        }
    }

private:
    // A reference word has its top bit set, so no word is 0, which marks a free slot.
    struct Slot {
        std::uint64_t word = 0;
        std::size_t first = 0;
    };
    std::size_t home(std::uint64_t word) const {
        return static_cast<std::size_t>((word * 0x9E37'79B9'7F4A'7C15ull) >> (64 - bits_));
    }
    std::vector<Slot> slots_;
    int bits_ = 0;
};

// Tells `reaching` (when given) where a pass over the bytes has come to about every MiB.
class PassReach {
public:
    explicit PassReach(const std::function<void(std::int64_t)>& reaching) : reaching_(reaching) {}
    void at(std::size_t position) {
        if (!reaching_ || position < next_) return;
        reaching_(static_cast<std::int64_t>(position));
        next_ = position + kStep;
    }

private:
    static constexpr std::size_t kStep = std::size_t{1} << 20;
    const std::function<void(std::int64_t)>& reaching_;
    std::size_t next_ = kStep;
};

// The words of `words` that share a first byte, each group [first, last) of the sorted words:
// the reference passes, in the order of their first bytes.
std::vector<std::pair<std::size_t, std::size_t>> firstByteGroups(const ReferenceWords& words, std::int64_t width) {
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    const auto shift = static_cast<int>(8 * (width - 1));
    for (std::size_t first = 0; first < words.size();) {
        const auto byte = words[first].first >> shift;
        auto last = first;
        while (last < words.size() && words[last].first >> shift == byte) ++last;
        groups.emplace_back(first, last);
        first = last;
    }
    return groups;
}

// Where each declaration's reference word of one group starts. The words of a file's
// classes share few first bytes (the high byte of an offset into the archive), so memchr
// finds each first byte once over the file, a pass for each group, and the word at each
// hit is looked up (the table holds every group's words; one of another group never
// starts with this byte).
void indexReferenceGroup(std::span<const std::byte> bytes, const ReferenceWords& words, const ReferenceWordTable& table,
                         std::int64_t width, std::size_t group, const std::function<void(std::int64_t)>& reaching) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    if (length < width) return;
    const std::byte* data = bytes.data();
    const auto first = static_cast<int>(words[group].first >> static_cast<int>(8 * (width - 1)));
    const auto last = static_cast<std::size_t>(length - width);  // the last start a whole word fits at
    PassReach reach(reaching);
    for (std::size_t position = 0; position <= last;) {
        const void* found = std::memchr(data + position, first, last - position + 1);
        if (found == nullptr) break;
        position = static_cast<std::size_t>(static_cast<const std::byte*>(found) - data);
        reach.at(position);
        const auto word = width == 4 ? std::uint64_t{readBE32(data + position)} : wordAt(data + position, width);
        if (const auto match = table.find(word))
            for (auto m = *match; m < words.size() && words[m].first == word; ++m)
                words[m].second->push_back(static_cast<std::int64_t>(position));
        ++position;
    }
}

// Where each name's declaration pattern starts: `width` bytes of FF, a u32 n, n - 1 bytes
// of the name and a 00. Each start of `width` FF bytes is read as a pattern and its name
// looked up; a run too short to start one is passed over at once.
void indexDeclarations(std::span<const std::byte> bytes, std::map<std::string, std::vector<std::int64_t>, std::less<>>& byName,
                       std::int64_t width, const std::function<void(std::int64_t)>& reaching) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::size_t longest = 0;
    for (const auto& [name, positions] : byName) longest = std::max(longest, name.size());
    const std::byte* data = bytes.data();
    PassReach reach(reaching);
    for (std::int64_t position = 0; position + width + 4 <= length;) {
        const void* found = std::memchr(data + position, 0xFF, static_cast<std::size_t>(length - width - 4 - position + 1));
        if (found == nullptr) break;
        position = static_cast<const std::byte*>(found) - data;
        reach.at(static_cast<std::size_t>(position));
        std::int64_t run = 1;
        while (run < width && data[position + run] == std::byte{0xFF}) ++run;
        if (run < width) {
            position += run + 1;
            continue;
        }
        const auto n = static_cast<std::int64_t>(wordAt(data + position + width, 4));
        const auto nameAt = position + width + 4;
        if (n >= 1 && static_cast<std::size_t>(n - 1) <= longest && n <= length - nameAt &&
            data[nameAt + n - 1] == std::byte{0}) {
            const std::string_view name(reinterpret_cast<const char*>(data + nameAt), static_cast<std::size_t>(n - 1));
            if (const auto entry = byName.find(name); entry != byName.end()) entry->second.push_back(position);
        }
        ++position;
    }
}

// The threads the passes may take, the calling thread among them: no more than asked, four,
// the passes or the machine runs at once.
unsigned passThreads(unsigned asked, std::size_t passes) {
    auto threads = static_cast<std::size_t>(std::min(asked, 4u));
    if (const auto machine = std::thread::hardware_concurrency(); machine > 0) threads = std::min<std::size_t>(threads, machine);
    return static_cast<unsigned>(std::max<std::size_t>(std::min(threads, passes), 1));
}

// Makes the passes on `threadCount` threads, the calling thread among them, each pass on
// one: a thread takes the next pass not taken. Each pass writes lists of its own (a
// reference group's words', or the declarations'), so the lists are those the passes make
// one after another. The first pass that failed, in their order, ends the index with its
// error; a machine that starts no thread leaves the passes to the calling thread.
void makePasses(std::size_t passes, unsigned threadCount, const std::function<void(std::size_t pass)>& make) {
    if (threadCount <= 1) {
        for (std::size_t pass = 0; pass < passes; ++pass) make(pass);
        return;
    }
    std::vector<std::exception_ptr> failures(passes);
    std::atomic<std::size_t> next{0};
    const auto work = [&]() noexcept {
        for (auto pass = next.fetch_add(1); pass < passes; pass = next.fetch_add(1)) {
            try {
                make(pass);
            } catch (...) {
                failures[pass] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        try {
            workers.reserve(threadCount - 1);
            for (unsigned t = 1; t < threadCount; ++t) workers.emplace_back(work);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        work();
    }  // the workers are joined here
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

CPROwnerIndex indexOwnersOn(std::span<const std::byte> bytes, std::span<const CPRClassDecl> declarations,
                            const CPRGeometry& geometry, const std::function<void(std::size_t, std::int64_t)>& reaching,
                            unsigned maximumThreads) {
    CPROwnerIndex index;
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::map<std::string, std::vector<std::int64_t>, std::less<>> declarationsByName;
    for (const auto& declaration : declarations) {
        if (declaration.declarationOffset < geometry.archiveBase) continue;
        index.entries.push_back({.declaration = declaration, .occurrences = {.from = 0, .to = length}});
        declarationsByName.try_emplace(declaration.className);
    }
    std::stable_sort(index.entries.begin(), index.entries.end(), [](const auto& a, const auto& b) {
        return a.declaration.declarationOffset < b.declaration.declarationOffset;
    });
    ReferenceWords words;
    for (auto& entry : index.entries) {
        const auto reference = geometry.encodeOwnerReference(entry.declaration.declarationOffset);
        words.emplace_back(wordAt(reference.data(), geometry.referenceWidth), &entry.occurrences.references);
    }
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The passes: one for each group of reference words, then the declarations'.
    const auto groups = firstByteGroups(words, geometry.referenceWidth);
    const std::optional<ReferenceWordTable> table = words.empty() ? std::nullopt : std::optional(ReferenceWordTable(words));
    const auto passes = groups.size() + 1;
    makePasses(passes, passThreads(maximumThreads, passes), [&](std::size_t pass) {
        const std::function<void(std::int64_t)> reach =
            reaching ? std::function<void(std::int64_t)>([&, pass](std::int64_t position) { reaching(pass, position); })
                     : std::function<void(std::int64_t)>();
        if (pass < groups.size())
            indexReferenceGroup(bytes, words, *table, geometry.referenceWidth, groups[pass].first, reach);
        else
            indexDeclarations(bytes, declarationsByName, geometry.referenceWidth, reach);
    });
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        auto& entry = index.entries[i];
        entry.occurrences.declarations = declarationsByName.find(entry.declaration.className)->second;
        index.byName.try_emplace(entry.declaration.className, i);
    }
    return index;
}

}  // namespace

CPROwnerIndex indexOwners(std::span<const std::byte> bytes, std::span<const CPRClassDecl> declarations,
                          const CPRGeometry& geometry, const std::function<void(std::int64_t position)>& reaching) {
    const auto told = reaching ? std::function<void(std::size_t, std::int64_t)>(
                                     [&](std::size_t, std::int64_t position) { reaching(position); })
                               : std::function<void(std::size_t, std::int64_t)>();
    return indexOwnersOn(bytes, declarations, geometry, told, 1);
}

CPROwnerIndex indexOwners(std::span<const std::byte> bytes, std::span<const CPRClassDecl> declarations,
                          const CPRGeometry& geometry, const std::function<void(std::size_t pass, std::int64_t position)>& reaching,
                          const CPROwnerIndexThreads& threads) {
    const auto threadCount = static_cast<std::int64_t>(bytes.size()) >= threads.minimumBytes ? threads.maximumThreads : 1u;
    return indexOwnersOn(bytes, declarations, geometry, reaching, threadCount);
}

std::int64_t findBytesOutside(std::span<const std::byte> bytes, std::span<const std::byte> pattern, std::int64_t from,
                              std::int64_t to, std::span<const CPRByteRange> skipped) {
    // Each gap between the skipped ranges is searched alone, so that no occurrence reaches
    // into a range; the first gap that holds one holds the first.
    auto start = from;
    for (const auto& [lo, hi] : skipped) {
        if (hi <= lo || hi <= start) continue;
        if (lo >= to) break;
        if (const auto hit = findBytes(bytes, pattern, start, std::min(lo, to)); hit >= 0) return hit;
        start = hi;
        if (start >= to) return -1;
    }
    return findBytes(bytes, pattern, start, to);
}

namespace {

struct HeaderShape {
    std::int64_t width = 4;
    std::int64_t headerSize = 12;
};

HeaderShape versionHeaderShape(std::span<const std::byte> bytes) {
    auto cursor = ByteCursor(bytes);
    if (bytes.size() >= 12 && CPRWire::startsWithText(cursor, "RIFF")) {
        cursor.skip(8, "header");
        if (CPRWire::startsWithText(cursor, "NUND")) return {4, 12};
    }
    cursor = ByteCursor(bytes);
    if (bytes.size() >= 16 && CPRWire::startsWithText(cursor, "RIF2")) {
        cursor.skip(12, "header");
        if (CPRWire::startsWithText(cursor, "NUND")) return {8, 16};
    }
    throw CPRError::notContainer();
}

}  // namespace

CPRByteRange readVersionRoot(std::span<const std::byte> bytes) {
    const auto shape = versionHeaderShape(bytes);
    auto header = ByteCursor(bytes);
    header.skip(4, "container tag");
    const auto declared = static_cast<std::int64_t>(CPRWire::word(header, shape.width, "container size"));
    const auto chunks = readTopLevelChunks(bytes, shape.headerSize, shape.width, declared);
    const CPRTopLevelSibling* root = nullptr;
    std::size_t rootIndex = 0;
    int count = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].tag != "ROOT") continue;
        auto payload = CPRWire::region(bytes, chunks[i].payloadStart, chunks[i].payloadEnd, "ROOT payload");
        if (payload.remaining() >= 11 && payload.u32be("name length") == 7 && payload.text(7, "name") == "Version") {
            root = &chunks[i];
            rootIndex = i;
            ++count;
        }
    }
    if (count != 1 || rootIndex + 1 >= chunks.size() || chunks[rootIndex + 1].tag != "ARCH")
        fail("invalid Version ROOT/ARCH owner", root ? root->offset : shape.headerSize);
    auto type = CPRWire::region(bytes, root->payloadStart + 11, root->payloadEnd, "Version ROOT type");
    if (type.remaining() < 4) fail("truncated Version ROOT type", type);
    if (type.u32be("type length") != 11 || type.remaining() != 11 || type.text(11, "type") != "PAppVersion")
        fail("invalid Version ROOT type owner", root->payloadStart + 11);
    const auto& arch = chunks[rootIndex + 1];
    CPRGeometry geometry = shape.width == 4 ? CPRGeometry::init() : CPRGeometry::rif2(0);
    auto cursor = CPRWire::region(bytes, arch.payloadStart, arch.payloadEnd, "Version ARCH");
    auto link = [&](bool full, std::string_view name, std::uint16_t revision) {
        const auto markerAt = at(cursor);
        if (!(full ? CPRWire::atFullMarker(cursor, geometry) : CPRWire::atBaseMarker(cursor, geometry)))
            fail("missing Version class link", markerAt);
        cursor.skip(static_cast<std::size_t>(geometry.referenceWidth), "marker");
        if (!CPRWire::readExpectedName(cursor, name) || cursor.remaining() < 2 || cursor.u16be("revision") != revision)
            fail("invalid Version class link", markerAt);
    };
    link(false, "CmObject", 0);
    link(true, "PAppVersion", 2);
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing Version owner size", cursor);
    const auto sizeAt = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Version owner exceeds ARCH", sizeAt);
    if (static_cast<std::uint64_t>(size) != cursor.remaining()) fail("Version ARCH has trailing bytes", at(cursor) + size);
    return {at(cursor), arch.payloadEnd};
}

CPRLeadingOwners readArrangementLeadingOwners(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                              std::int64_t start, std::int64_t end) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    if (start < 0 || start > end - 6 || end > length) fail("invalid Arrangement leading owner prefix", std::clamp<std::int64_t>(start, 0, length));
    auto cursor = CPRWire::region(bytes, start, end, "invalid Arrangement leading owner prefix");
    if (cursor.u32be("leading prefix") != 0) fail("invalid Arrangement leading owner prefix", start);
    const auto count = cursor.u16be("leading owner count");
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    if (count > cursor.remaining() / (w + z)) fail("invalid Arrangement leading owner count", start + 4);
    CPRLeadingOwners result;
    result.end = at(cursor);
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = at(cursor);
        if (i == 0) {
            if (cursor.remaining() < w + 4 || !CPRWire::atFullMarker(cursor, geometry))
                fail("invalid leading owner declaration", c);
            cursor.skip(w, "marker");
            if (!CPRWire::readExpectedName(cursor, "MVirtualGroupEvent") || cursor.remaining() < 2 ||
                cursor.u16be("revision") != 0 || cursor.remaining() < z)
                fail("invalid leading owner class", c);
            result.declarations.push_back(CPRWire::declaration(c, "MVirtualGroupEvent", true, geometry));
        } else {
            if (!CPRWire::atTopBit(cursor) || cursor.remaining() < w + z ||
                CPRWire::readReference(cursor, geometry) != result.declarations.front().declarationOffset)
                fail("invalid leading owner reference", c);
        }
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("leading owner exceeds Arrangement", c);
        result.frames.push_back({c, at(cursor)});
        cursor.skip(static_cast<std::size_t>(size), "leading owner body");
        result.end = at(cursor);
    }
    return result;
}

}  // namespace CPRChunkChain
