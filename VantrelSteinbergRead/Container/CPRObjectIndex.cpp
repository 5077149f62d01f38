#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CPRObjectIndex {
namespace {

std::int64_t size(Bytes bytes) { return static_cast<std::int64_t>(bytes.size()); }
std::uint8_t at(Bytes bytes, std::int64_t i) { return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]); }

// The big-endian u32 at i, which the caller has found inside the bytes, in one load: the
// walk probes every candidate byte of a whole project, so a cursor per read would be its
// largest cost, and the four bytes put together one by one were the next.
std::uint32_t u32At(Bytes bytes, std::int64_t i) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    return word;
}

// Whether `target`, named by a reference word, holds a declaration that heads objects,
// wherever it lies. The class name of one inside the bytes is left in `declared` when given.
bool isHeadingDeclaration(Bytes bytes, std::int64_t target, const Surroundings& around,
                          std::string_view* declared = nullptr) {
    const auto n = size(bytes);
    if (target < 0 || target >= n) return around.isOutsideDeclaration && around.isOutsideDeclaration(target);
    if (target >= n - 4) return false;
    const auto declaration = declarationAt(bytes, target);
    if (!declaration) return false;
    if (declared) *declared = declaredName(bytes, *declaration);
    return !(target == around.origin && declaration->base);
}

// A reference word shape: a first byte with its top bit set that is no marker, and a size
// behind it that ends at or before `limit`.
std::optional<Header> referenceShape(Bytes bytes, std::int64_t position, std::int64_t limit) {
    if (position < 0 || position + 8 > size(bytes)) return std::nullopt;
    const auto first = at(bytes, position);
    if (first < 0x80 || first > 0xFD) return std::nullopt;
    const auto s = static_cast<std::int64_t>(u32At(bytes, position + 4));
    if (s <= 0 || position + 8 + s > limit) return std::nullopt;
    return Header{position + 4, position + 8, position + 8 + s};
}

// The class word given at `position`, or none.
const ClassWord* classWordAt(std::span<const ClassWord> words, std::int64_t position) {
    const auto found = std::lower_bound(words.begin(), words.end(), position,
                                        [](const ClassWord& word, std::int64_t p) { return word.position < p; });
    return found != words.end() && found->position == position ? &*found : nullptr;
}

std::string classOf(Bytes bytes, std::int64_t position, const Surroundings& around) {
    if (at(bytes, position) == 0xFF) return std::string(declaredName(bytes, *declarationAt(bytes, position)));
    if (around.classWords) {
        const auto* word = classWordAt(*around.classWords, position);
        return word ? word->className : std::string();
    }
    const auto target = referenceTarget(bytes, position, around.origin);
    if (target < 0 || target >= size(bytes)) return around.outsideClassName ? around.outsideClassName(target) : std::string();
    const auto declaration = declarationAt(bytes, target);
    return declaration ? std::string(declaredName(bytes, *declaration)) : std::string();
}

// Whether an inline declaration whose object would end past `limit` is data rather than an
// object that outgrows its owner: its size reaches past the bytes (attribute data holding
// -1 and a name; a real object that outgrows its owner still ends inside the file), or it
// is the tail of an attribute value of -1, ahead of a key's name wire.
bool overrunIsData(Bytes bytes, std::int64_t position, std::int64_t end) {
    return end > size(bytes) || isMinusOneAttributeTail(bytes, position);
}

// Whether the byte at `position`, its top bit set and eight bytes from the end or more,
// heads no object and is no forward reference, by the cheapest test that decides most of a
// project's high bytes: a byte that could start a class word (80 to FD) whose size is zero
// or reaches past `limit`, FE, or FF that starts no declaration marker (the three bytes
// after the first of a marker) or a marker whose name length is out of bounds (a value of
// -1: eight bytes of FF hold five markers, and a size of FF after a marker is no length
// either); no declaration is read there, so there is neither an object nor an overrun.
// probe turns these down too, after more work; the walks ask this first. A marker with a
// length in bounds is left to probe, and to the walk's record of overruns. Inlined into the
// walks and their passes, which ask it of every high byte.
[[gnu::always_inline]] inline bool headsNothing(Bytes bytes, std::int64_t position, std::int64_t limit) {
    const auto first = at(bytes, position);
    if (first == 0xFF) {
        if (u32At(bytes, position) < 0xFFFF'FFFEu) return true;  // see isMarkerAt
        const auto length = static_cast<std::int64_t>(u32At(bytes, position + 4));
        return length < kMinDeclaredLength || length > kMaxDeclaredLength;  // see declarationAt
    }
    if (first == 0xFE) return true;
    const auto s = static_cast<std::int64_t>(u32At(bytes, position + 4));
    return s == 0 || position + 8 + s > limit;
}

// From `from`, the first position before `bound` whose byte is high and does not head
// nothing (headsNothing, with the owner's end `limit`), or `bound` when none is: the bytes
// between are those the walk would pass one by one, each low one skipped and each high one
// turned down. A project's high bytes (sample and position values, the words' first bytes)
// are a tenth of it, and each cost a round of the walk; here the top bits of sixteen bytes
// are taken at once and their high bytes asked in turn. Every position before `bound` is
// eight bytes from the end or more and lies inside the objects open at `from`, whose end
// `limit` is.
//
// Every high byte that headsNothing does not turn down has a zero byte four bytes on: the
// first byte of a declaration's name length (at most 79), or of a word's size, which is
// below 2^24 wherever the owner ends less than 2^24 bytes on (a larger size would reach past
// it). Inside such owners (all but the outermost of a large project) the high bytes of a step
// are first narrowed to those with a zero four bytes on, by a second load: most high bytes of
// sample and position values have none there. Inlined into both walks, as probe is.
[[gnu::always_inline]] inline std::int64_t passHeadlessBytes(Bytes bytes, std::int64_t from, std::int64_t bound,
                                                             std::int64_t limit) {
    std::int64_t i = from;
#if defined(__SSE2__)
    constexpr std::int64_t kNearLimit = std::int64_t{1} << 24;
    const auto zero = _mm_setzero_si128();
    // The high bytes of the sixteen at i that may head something; the second load reads up to
    // i + 20, which every caller's step leaves inside the bytes (see the conditions below).
    const auto candidates = [&](std::int64_t at) __attribute__((always_inline)) {
        auto top = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at))));
        if (top != 0 && limit - at <= kNearLimit && at + 20 <= size(bytes)) {
            const auto four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at + 4));
            top &= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(four, zero)));
        }
        return top;
    };
    while (i + 16 <= bound) {
        for (auto top = candidates(i); top != 0; top &= top - 1) {
            const auto position = i + std::countr_zero(top);
            if (!headsNothing(bytes, position, limit)) return position;
        }
        i += 16;
    }
    // The last bytes before the bound (most objects of a project are shorter than a few such
    // steps, so most calls end here) in one more step where sixteen bytes can be read, their
    // top bits cut to those before the bound.
    if (i < bound && i + 16 <= size(bytes)) {
        for (auto top = candidates(i) & ((1u << (bound - i)) - 1u); top != 0; top &= top - 1) {
            const auto position = i + std::countr_zero(top);
            if (!headsNothing(bytes, position, limit)) return position;
        }
        return bound;
    }
#endif
    for (; i < bound; ++i)
        if (at(bytes, i) >= 0x80 && !headsNothing(bytes, i, limit)) return i;
    return i;
}

// What a walk found at the targets of reference words: a project's words (hundreds of
// thousands of them) name a few hundred declarations, and the declaration at a target (its
// marker, length and printable name) is read once for the words naming it, not again for
// each. A slot answers only for the target it was filled with; the bytes stay as they are
// while a walk holds it. Targets outside the bytes are asked of the surroundings each time.
// The slots are left unset until filled, and a bit for each tells which are: the writer
// walks tens of thousands of small bricks, and setting every slot of each walk cost more
// than the look-ups spared.
class HeadingDeclarations {
public:
    // What isHeadingDeclaration answers, and leaves in `declared`, for `target`.
    bool at(Bytes bytes, std::int64_t target, const Surroundings& around, std::string_view* declared) {
        if (target < 0 || target >= size(bytes)) return isHeadingDeclaration(bytes, target, around, declared);
        const auto k = static_cast<std::uint64_t>(target) % kSlots;
        auto& slot = slots_[k];
        const auto bit = std::uint64_t{1} << (k % 64);
        if ((filled_[k / 64] & bit) == 0 || slot.target != target) {
            std::string_view name;
            slot.heading = isHeadingDeclaration(bytes, target, around, &name);
            slot.target = target;
            slot.nameLength = static_cast<std::uint32_t>(name.size());
            filled_[k / 64] |= bit;
        }
        // A declaration's name has two bytes or more and lies behind its marker and length:
        // a length of 0 means none was found.
        if (declared && slot.nameLength != 0)
            *declared = {reinterpret_cast<const char*>(bytes.data() + target + 8), slot.nameLength};
        return slot.heading;
    }

private:
    static constexpr std::size_t kSlots = 256;
    struct Slot {
        std::int64_t target;
        std::uint32_t nameLength;
        bool heading;
    };
    std::array<Slot, kSlots> slots_;  // unset where `filled_` has no bit
    std::array<std::uint64_t, kSlots / 64> filled_{};
};

// The header at `position` (see headerAt). With `forward`, a word that fails only because it
// names a declaration at or after it leaves that declaration's position there. With
// `declared`, a header whose class is declared inside the bytes leaves the class name
// there (the caller's empty view otherwise: a name has two bytes or more), so that the
// walk names the class without finding its declaration again. With `targets`, the
// declarations named are looked up there (the plain walk reads each one every time).
// Inlined into every walk: it is asked at each candidate byte of a project, and the call
// with its seven arguments cost about as much as the tests most candidates end at.
[[gnu::always_inline]] inline std::optional<Header> probe(Bytes bytes, std::int64_t position, std::int64_t limit,
                                                          const Surroundings& around, std::int64_t* forward,
                                                          std::string_view* declared = nullptr,
                                                          HeadingDeclarations* targets = nullptr) {
    const auto n = size(bytes);
    if (position < 0 || position + 8 > n) return std::nullopt;
    const auto first = at(bytes, position);
    if (first == 0xFF) {
        // A base declaration's "size" is the marker of the declaration after it: it never fits.
        const auto declaration = declarationAt(bytes, position);
        if (!declaration || declaration->sizeField + 4 > n) return std::nullopt;
        const auto s = static_cast<std::int64_t>(u32At(bytes, declaration->sizeField));
        const auto content = declaration->sizeField + 4;
        if (s <= 0 || content + s > limit) return std::nullopt;
        if (declared) *declared = declaredName(bytes, *declaration);
        return Header{declaration->sizeField, content, content + s};
    }
    // The size first: it turns down most bytes that only look like a word, at less than the
    // look-up of the declaration.
    const auto word = referenceShape(bytes, position, limit);
    if (!word) return std::nullopt;
    // Words not bound yet name no declaration: where they lie is what makes them headers.
    if (around.classWords) return classWordAt(*around.classWords, position) ? word : std::nullopt;
    const auto target = referenceTarget(bytes, position, around.origin);
    // A class is declared before its first object: a word naming a later position is data
    // (behind the bytes of a brick too, where the project's later declarations lie).
    const auto heading = [&](std::string_view* name) __attribute__((always_inline)) {
        return targets ? targets->at(bytes, target, around, name) : isHeadingDeclaration(bytes, target, around, name);
    };
    if (target >= position) {
        if (forward && heading(nullptr)) *forward = target;
        return std::nullopt;
    }
    if (!heading(declared)) return std::nullopt;
    return word;
}

// The class of the object whose header at `position` the probe found: the name the probe
// left when it found the declaration inside the bytes.
std::string classOf(Bytes bytes, std::int64_t position, const Surroundings& around, std::string_view declared) {
    return declared.empty() ? classOf(bytes, position, around) : std::string(declared);
}

// What the walk keeps of what it finds: every object whole, as an Index lists it.
struct KeepWhole {
    Index index;
    void reserve(std::size_t count) { index.objects.reserve(count); }
    // `owned` holds the class name when the walk had to make it (it is moved in), or is empty.
    void object(std::int64_t position, const Header& header, std::string_view className, std::string&& owned) {
        index.objects.push_back({position, header.sizeField, header.contentStart, header.end,
                                 owned.empty() ? std::string(className) : std::move(owned)});
    }
};

// Names hashed as views, so that a class name read in the bytes is looked up without a string
// made of it.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// Every object in sixteen bytes, as a CompactIndex lists it, its class name kept once.
struct KeepCompact {
    CompactIndex index;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> ids;
    // The names of a project's objects are mostly views of a few hundred declarations in
    // its bytes: the place last found for a view is kept by where the view starts, so
    // that most objects are named without hashing their name. A slot answers only for the
    // very view it was filled with.
    struct Recent {
        const char* data = nullptr;
        std::size_t size = 0;
        std::uint32_t id = 0;
    };
    std::array<Recent, 256> recent{};
    void reserve(std::size_t count) { index.objects.reserve(count); }
    std::uint32_t lookUp(std::string_view className) {
        auto found = ids.find(className);
        if (found == ids.end()) {
            found = ids.emplace(std::string(className), static_cast<std::uint32_t>(index.classNames.size())).first;
            index.classNames.emplace_back(className);
        }
        return found->second;
    }
    // `owned` holds the name when the walk made it, which lives no longer than this call:
    // such a name is looked up by its text alone. Inlined into the walk, which keeps every
    // object of a project through it (compacted calls it too).
    [[gnu::always_inline]] void object(std::int64_t position, const Header& header, std::string_view className,
                                       std::string&& owned) {
        // A header lies inside bytes held in memory, far below 2^56, and its size field at
        // most a declaration (under 256 bytes) after it; a size is a u32 of the bytes.
        assert(position >= 0 && (static_cast<std::uint64_t>(position) >> 56) == 0);
        assert(header.sizeField - position < 256 && header.end - header.contentStart <= 0xFFFF'FFFFll);
        std::uint32_t id = 0;
        if (!owned.empty() || className.empty()) {
            id = lookUp(className);
        } else {
            auto& slot = recent[(reinterpret_cast<std::uintptr_t>(className.data()) >> 2) % recent.size()];
            if (slot.data != className.data() || slot.size != className.size())
                slot = {className.data(), className.size(), lookUp(className)};
            id = slot.id;
        }
        index.objects.push_back({(static_cast<std::uint64_t>(position) << 8) | static_cast<std::uint64_t>(header.sizeField - position),
                                 static_cast<std::uint32_t>(header.end - header.contentStart), id});
    }
};

// The walk from `from`, inside the objects `openAtFrom` (those holding `from`, outermost
// first: none from the start); it probes no position at or after `stop`. Each position is
// decided by the objects open there and the bytes, so what it finds between the two is
// what the whole walk finds there. What it finds goes to `keep` (KeepWhole or KeepCompact).
template <bool Plain, typename Keep>
void walkInto(Bytes bytes, const Surroundings& around, std::int64_t from, std::int64_t stop,
              std::span<const Object> openAtFrom, Keep& keep) {
    auto& result = keep.index;
    const auto n = size(bytes);
    if (n < 9) return;
    const auto last = std::min(n - 8, stop);
    struct Open {
        std::int64_t end = 0;
        std::int64_t referenceField = -1;  // of the object's content, or -1
    };
    std::vector<Open> open;
    for (const auto& object : openAtFrom)
        open.push_back({object.end, CPRFalseHeaders::referenceFieldOf(object.className, object.contentStart)});
    std::int64_t i = std::max<std::int64_t>(from, 0);
    keep.reserve(static_cast<std::size_t>(std::max<std::int64_t>(std::min(n, stop) - i, 0)) / 64);
    // The positions asked about ascend: the search among the placed objects goes on from
    // where it stopped (the plain walk searches the whole list each time).
    std::size_t placedSearchedTo = 0;
    HeadingDeclarations targets;
    const auto isFalseHeader = [&](std::int64_t ownerReferenceField, std::int64_t position, const Header& header) {
        if constexpr (Plain) return CPRFalseHeaders::isFalseHeader(around.placed, ownerReferenceField, position, header);
        else return CPRFalseHeaders::isFalseHeader(around.placed, ownerReferenceField, position, header, placedSearchedTo);
    };
    while (i < last) {
        if (!Plain && at(bytes, i) < 0x80) {
            // The objects closed meanwhile are closed at the next byte probed.
            i = passLowBytes(bytes, i + 1, n - 8);
            continue;
        }
        while (!open.empty() && open.back().end <= i) open.pop_back();
        const auto limit = open.empty() ? n : open.back().end;
        if (!Plain && headsNothing(bytes, i, limit)) {
            const auto bound = std::min(last, limit);
            i = passHeadlessBytes(bytes, i + 1, bound, limit);
            // A byte found before the bound lies inside the same objects, and heads something
            // by the test just made: it is probed at once.
            if (i >= bound) continue;
        }
        std::int64_t forward = -1;
        std::string_view declared;
        auto header = probe(bytes, i, limit, around, &forward, Plain ? nullptr : &declared, Plain ? nullptr : &targets);
        const auto ownerReferenceField = open.empty() ? -1 : open.back().referenceField;
        if (!header) {
            if (forward >= 0) {
                const auto word = referenceShape(bytes, i, limit);
                if (!isFalseHeader(ownerReferenceField, i, *word)) result.forwardReferences.push_back({i, forward, *word, limit});
            } else if (at(bytes, i) == 0xFF) {
                const auto declaration = declarationAt(bytes, i);
                if (declaration && !declaration->base && declaration->sizeField + 4 <= n) {
                    const auto s = static_cast<std::int64_t>(u32At(bytes, declaration->sizeField));
                    const auto end = declaration->sizeField + 4 + s;
                    if (s > 0 && end > limit && !overrunIsData(bytes, i, end)) result.overruns.push_back({i, end, limit});
                }
            }
            ++i;
            continue;
        }
        // An inline declaration starts with FF; a class reference word never does.
        if (at(bytes, i) != 0xFF && isFalseHeader(ownerReferenceField, i, *header)) {
            ++i;
            continue;
        }
        // The probe leaves the name when the class is declared inside the bytes (a name has
        // two bytes or more); it is made only where it is not (a brick's class words, the
        // project's declarations outside a brick), and by the plain walk every time.
        std::string owned;
        std::string_view className = declared;
        if (Plain || className.empty()) {
            owned = classOf(bytes, i, around);
            className = owned;
        }
        open.push_back({header->end, CPRFalseHeaders::referenceFieldOf(className, header->contentStart)});
        keep.object(i, *header, className, std::move(owned));
        i = header->contentStart;
    }
}

template <bool Plain>
Index walk(Bytes bytes, const Surroundings& around, std::int64_t from, std::int64_t stop,
           std::span<const Object> openAtFrom = {}) {
    KeepWhole keep;
    walkInto<Plain>(bytes, around, from, stop, openAtFrom, keep);
    return std::move(keep.index);
}

// The walk of objectsAround as a cursor taken on to ascending positions: it passes over every
// object that closes before the position it is taken to, so the objects around many
// positions cost one walk, not one each.
class AroundWalk {
public:
    AroundWalk(Bytes bytes, const Surroundings& surroundings) : bytes_(bytes), around_(surroundings) {}

    // Takes the walk on to `position` (at or after the last one); false when the position lies
    // inside an object's header (after its first byte, before its content).
    bool advance(std::int64_t position) {
        const auto n = size(bytes_);
        const auto stop = std::min(n - 8, position);
        while (i_ < stop) {
            if (at(bytes_, i_) < 0x80) {
                i_ = passLowBytes(bytes_, i_ + 1, stop);
                continue;
            }
            while (!open_.empty() && open_.back().end <= i_) {
                open_.pop_back();
                referenceFields_.pop_back();
            }
            const auto limit = open_.empty() ? n : open_.back().end;
            if (headsNothing(bytes_, i_, limit)) {
                i_ = passHeadlessBytes(bytes_, i_ + 1, std::min(stop, limit), limit);
                continue;
            }
            std::string_view declared;
            const auto header = probe(bytes_, i_, limit, around_, nullptr, &declared, &targets_);
            const auto ownerReferenceField = referenceFields_.empty() ? -1 : referenceFields_.back();
            if (!header ||
                (at(bytes_, i_) != 0xFF && CPRFalseHeaders::isFalseHeader(around_.placed, ownerReferenceField, i_, *header))) {
                ++i_;
                continue;
            }
            // An object closed before the position holds none of the objects around it, nor
            // of those around a later position.
            if (header->end <= position) {
                i_ = header->end;
                continue;
            }
            auto className = classOf(bytes_, i_, around_, declared);
            referenceFields_.push_back(CPRFalseHeaders::referenceFieldOf(className, header->contentStart));
            open_.push_back({i_, header->sizeField, header->contentStart, header->end, std::move(className)});
            i_ = header->contentStart;
        }
        while (!open_.empty() && open_.back().end <= position) {
            open_.pop_back();
            referenceFields_.pop_back();
        }
        // Only the innermost can have been opened at a header the position cuts through.
        return open_.empty() || open_.back().contentStart <= position;
    }

    // The objects holding the position last walked to, outermost first.
    const std::vector<Object>& open() const { return open_; }

private:
    Bytes bytes_;
    const Surroundings& around_;
    std::vector<Object> open_;
    std::vector<std::int64_t> referenceFields_;  // of the open objects' content, or -1
    HeadingDeclarations targets_;
    std::int64_t i_ = 0;
};

std::optional<std::vector<Object>> around(Bytes bytes, std::int64_t position, const Surroundings& around) {
    AroundWalk walk(bytes, around);
    if (!walk.advance(position)) return std::nullopt;
    return walk.open();
}

template <auto Field>
const Object* objectWith(const Index& index, std::int64_t value) {
    const auto& objects = index.objects;
    const auto found = std::lower_bound(objects.begin(), objects.end(), value,
                                        [](const Object& o, std::int64_t v) { return o.*Field < v; });
    return found != objects.end() && (*found).*Field == value ? &*found : nullptr;
}

// The same search in a compact index, by the offset `Of` gives of an entry.
template <std::int64_t (*Of)(const CompactObject&)>
const CompactObject* compactObjectWith(const CompactIndex& index, std::int64_t value) {
    const auto& objects = index.objects;
    const auto found = std::lower_bound(objects.begin(), objects.end(), value,
                                        [](const CompactObject& o, std::int64_t v) { return Of(o) < v; });
    return found != objects.end() && Of(*found) == value ? &*found : nullptr;
}

}  // namespace

bool isMarkerAt(Bytes bytes, std::int64_t position) {
    // FF FF FF FF and FF FF FF FE are the two largest big-endian words.
    return position >= 0 && position + 4 <= size(bytes) && u32At(bytes, position) >= 0xFFFF'FFFEu;
}

namespace {

// Whether the `count` bytes at `p` all lie in 20..7E, eight at a time: a byte below 20 turns
// on its top bit once 20 is taken from it where the byte's own top bit was off, and one
// above 7E turns it on once 01 is added or had it on already. A borrow or carry between
// bytes only comes after such a byte, so the word is told printable exactly when each of
// its bytes is. The walk reads the name of every declaration marker it meets.
bool printable(const std::byte* p, std::int64_t count) {
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ull;
    constexpr std::uint64_t kTop = 0x80 * kOnes;
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + k, sizeof word);
        if ((((word - 0x20 * kOnes) & ~word) | (word + kOnes) | word) & kTop) return false;
    }
    for (; k < count; ++k)
        if (const auto b = static_cast<std::uint8_t>(p[k]); b < 0x20 || b > 0x7E) return false;
    return true;
}

}  // namespace

std::optional<Declaration> declarationAt(Bytes bytes, std::int64_t position) {
    const auto n = size(bytes);
    if (position < 0 || position + 8 > n || !isMarkerAt(bytes, position)) return std::nullopt;
    const auto length = static_cast<std::int64_t>(u32At(bytes, position + 4));
    if (length < kMinDeclaredLength || length > kMaxDeclaredLength || position + 8 + length > n) return std::nullopt;
    if (!printable(bytes.data() + position + 8, length - 1)) return std::nullopt;
    const auto nameEnd = position + 8 + length;
    return Declaration{position, at(bytes, position + 3) == 0xFE, length - 1, nameEnd, nameEnd + 2};
}

bool isMinusOneAttributeTail(Bytes bytes, std::int64_t position) {
    if (position < 6 || position + 4 > size(bytes) || u32At(bytes, position) != 0xFFFFFFFFu) return false;
    return u32At(bytes, position - 4) == 0xFFFFFFFFu && at(bytes, position - 6) == 0 && at(bytes, position - 5) == 1;
}

std::string_view declaredName(Bytes bytes, const Declaration& declaration) {
    return {reinterpret_cast<const char*>(bytes.data() + declaration.position + 8),
            static_cast<std::size_t>(declaration.nameLength)};
}

std::optional<Declaration> runDeclarationAt(Bytes bytes, std::int64_t position) {
    auto declaration = declarationAt(bytes, position);
    while (declaration && declaration->base) declaration = declarationAt(bytes, declaration->sizeField);
    return declaration;
}

std::int64_t runStartBefore(Bytes bytes, std::int64_t position) {
    // A base declaration in front ends where the next begins. Only one length can fit: a
    // second marker would lie inside the first one's name, whose bytes are printable.
    for (auto start = position;;) {
        std::int64_t before = -1;
        for (auto length = kMinDeclaredLength; length <= kMaxDeclaredLength && before < 0; ++length) {
            const auto candidate = start - (8 + length + 2);
            if (candidate < 0) break;
            const auto declaration = declarationAt(bytes, candidate);
            if (declaration && declaration->base && declaration->sizeField == start) before = candidate;
        }
        if (before < 0) return start;
        start = before;
    }
}

const Object* objectStartingAt(const Index& index, Bytes bytes, std::int64_t position) {
    if (position < 0 || position >= size(bytes)) return nullptr;
    if (at(bytes, position) != 0xFF) return objectWithHeader(index, position);
    const auto declaration = runDeclarationAt(bytes, position);
    return declaration ? objectWithHeader(index, declaration->position) : nullptr;
}

std::int64_t headerStart(Bytes bytes, const Object& object) {
    return declaresInline(bytes, object) ? runStartBefore(bytes, object.header) : object.header;
}

std::int64_t passLowBytes(Bytes bytes, std::int64_t from, std::int64_t bound) {
    std::int64_t i = from;
#if defined(__SSE2__)
    // Two steps at a time where both fit: the top bits of sixteen bytes in one mask, whose
    // first set bit is the first high byte of the first step that has one (the first step
    // of the two fits whenever the second does). The steps of eight then finish.
    while (i + 16 <= bound) {
        const auto top = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i))));
        if (top != 0) return i + std::countr_zero(top);
        i += 16;
    }
#endif
    while (i + 8 <= bound) {
        std::uint64_t eight;
        std::memcpy(&eight, bytes.data() + i, sizeof eight);
        if (const auto high = eight & 0x8080808080808080ull; high != 0) {
            // Onto the high byte itself: a caller that stopped at the step's start would step
            // through its low bytes one call at a time. The first byte in memory is the low
            // end of the word on a little-endian machine, its high end on a big-endian one.
            if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(high) / 8;
            else return i + std::countl_zero(high) / 8;
        }
        i += 8;
    }
    return i;
}

std::int64_t referenceTarget(Bytes bytes, std::int64_t position, std::int64_t origin) {
    return static_cast<std::int64_t>(u32At(bytes, position) & 0x7FFFFFFFu) + origin;
}

std::optional<Header> headerAt(Bytes bytes, std::int64_t position, std::int64_t limit, const Surroundings& around) {
    return probe(bytes, position, limit, around, nullptr);
}

Index index(Bytes bytes, const Surroundings& around) { return walk<false>(bytes, around, 0, size(bytes)); }

Index indexBefore(Bytes bytes, std::int64_t stop, const Surroundings& around) { return walk<false>(bytes, around, 0, stop); }

std::optional<Index> indexFrom(Bytes bytes, std::int64_t from, const Surroundings& surroundings) {
    const auto open = around(bytes, from, surroundings);
    if (!open) return std::nullopt;
    return walk<false>(bytes, surroundings, from, size(bytes), *open);
}

bool startsObject(Bytes bytes, std::int64_t position, const Surroundings& around) {
    if (position < 0 || position >= size(bytes)) return false;
    // The object of a run of declarations is found at its own declaration, the run's last.
    auto header = position;
    if (at(bytes, position) == 0xFF) {
        const auto declaration = runDeclarationAt(bytes, position);
        if (!declaration) return false;
        header = declaration->position;
    }
    return objectWithHeader(indexBefore(bytes, header + 1, around), header) != nullptr;
}

Index index(const CPRParsedFile& parsed) {
    const auto placed = CPRFalseHeaders::placedObjects(parsed);
    return index(parsed.data, Surroundings{.origin = parsed.geometry.archiveBase, .placed = placed});
}

Index indexPlain(Bytes bytes, const Surroundings& around) { return walk<true>(bytes, around, 0, size(bytes)); }

std::optional<std::vector<Object>> objectsAround(Bytes bytes, std::int64_t position, const Surroundings& surroundings) {
    return around(bytes, position, surroundings);
}

std::vector<bool> startsContent(Bytes bytes, std::span<const std::int64_t> positions, const Surroundings& surroundings) {
    return startsContent(bytes, positions, surroundings, {});
}

std::vector<bool> startsContent(Bytes bytes, std::span<const std::int64_t> positions, const Surroundings& surroundings,
                                const std::function<void(std::int64_t position)>& reaching) {
    std::vector<std::size_t> order(positions.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return positions[a] < positions[b]; });
    std::vector<bool> result(positions.size(), false);
    AroundWalk walk(bytes, surroundings);
    for (const auto k : order) {
        const auto position = positions[k];
        if (reaching) reaching(position);
        result[k] = walk.advance(position) && !walk.open().empty() && walk.open().back().contentStart == position;
    }
    return result;
}

const Object* objectWithHeader(const Index& index, std::int64_t header) { return objectWith<&Object::header>(index, header); }
const Object* objectWithSizeField(const Index& index, std::int64_t sizeField) {
    return objectWith<&Object::sizeField>(index, sizeField);
}
const Object* objectWithContentStart(const Index& index, std::int64_t contentStart) {
    return objectWith<&Object::contentStart>(index, contentStart);
}

CompactIndex compactIndex(Bytes bytes, const Surroundings& around) {
    KeepCompact keep;
    walkInto<false>(bytes, around, 0, size(bytes), {}, keep);
    return std::move(keep.index);
}

CompactIndex compactIndex(const CPRParsedFile& parsed) {
    const auto placed = CPRFalseHeaders::placedObjects(parsed);
    return compactIndex(parsed.data, Surroundings{.origin = parsed.geometry.archiveBase, .placed = placed});
}

Index expanded(const CompactIndex& index) {
    Index result{.overruns = index.overruns, .forwardReferences = index.forwardReferences};
    result.objects.reserve(index.objects.size());
    for (const auto& object : index.objects)
        result.objects.push_back({headerOf(object), sizeFieldOf(object), contentStartOf(object), endOf(object),
                                  std::string(classNameOf(index, object))});
    return result;
}

CompactIndex compacted(const Index& index) {
    KeepCompact keep;
    keep.reserve(index.objects.size());
    for (const auto& object : index.objects)
        keep.object(object.header, {object.sizeField, object.contentStart, object.end}, object.className, std::string(object.className));
    keep.index.overruns = index.overruns;
    keep.index.forwardReferences = index.forwardReferences;
    return std::move(keep.index);
}

const CompactObject* objectWithHeader(const CompactIndex& index, std::int64_t header) {
    return compactObjectWith<headerOf>(index, header);
}
const CompactObject* objectWithSizeField(const CompactIndex& index, std::int64_t sizeField) {
    return compactObjectWith<sizeFieldOf>(index, sizeField);
}
const CompactObject* objectWithContentStart(const CompactIndex& index, std::int64_t contentStart) {
    return compactObjectWith<contentStartOf>(index, contentStart);
}

std::optional<std::uint32_t> classIdOf(const CompactIndex& index, std::string_view className) {
    const auto found = std::find(index.classNames.begin(), index.classNames.end(), className);
    if (found == index.classNames.end()) return std::nullopt;
    return static_cast<std::uint32_t>(found - index.classNames.begin());
}

std::string dump(const Index& index) {
    std::string text;
    std::vector<std::int64_t> ends;
    for (const auto& object : index.objects) {
        while (!ends.empty() && ends.back() <= object.header) ends.pop_back();
        text += std::string(2 * ends.size(), ' ') + std::to_string(object.header) + " " + object.className + " size@" +
                std::to_string(object.sizeField) + " [" + std::to_string(object.contentStart) + ", " +
                std::to_string(object.end) + ")\n";
        ends.push_back(object.end);
    }
    for (const auto& word : index.forwardReferences)
        text += "forward " + std::to_string(word.position) + " names " + std::to_string(word.target) + "\n";
    for (const auto& overrun : index.overruns)
        text += "overrun " + std::to_string(overrun.position) + " ends " + std::to_string(overrun.end) + " past " +
                std::to_string(overrun.limit) + "\n";
    return text;
}

// An index an editor takes over is proven against the bytes: each object's header read
// again as listed, and every marker between them that could head an object looked at.
bool headersReadAsListed(Bytes bytes, const Index& index, std::span<const ClassWord> words) {
    if (!index.overruns.empty() || !index.forwardReferences.empty()) return false;
    const auto n = static_cast<std::int64_t>(bytes.size());
    std::vector<const Object*> open;
    std::int64_t last = -1;
    for (const auto& object : index.objects) {
        if (object.header <= last || object.header < 0 || object.header + 8 > n) return false;
        last = object.header;
        while (!open.empty() && open.back()->end <= object.header) open.pop_back();
        const auto* owner = open.empty() ? nullptr : open.back();
        if (owner && object.header < owner->contentStart) return false;
        const auto limit = owner ? owner->end : n;
        Header header;
        if (bytes[static_cast<std::size_t>(object.header)] == std::byte{0xFF}) {
            const auto declaration = declarationAt(bytes, object.header);
            if (!declaration || declaration->sizeField + 4 > n ||
                declaredName(bytes, *declaration) != object.className)
                return false;
            header.sizeField = declaration->sizeField;
        } else {
            const auto first = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(object.header)]);
            const auto word = std::lower_bound(words.begin(), words.end(), object.header,
                                               [](const ClassWord& w, std::int64_t p) { return w.position < p; });
            if (first < 0x80 || first > 0xFD || word == words.end() || word->position != object.header ||
                word->className != object.className)
                return false;
            header.sizeField = object.header + 4;
        }
        const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, header.sizeField));
        header.contentStart = header.sizeField + 4;
        header.end = header.contentStart + length;
        if (length <= 0 || header.end > limit || object.sizeField != header.sizeField ||
            object.contentStart != header.contentStart || object.end != header.end)
            return false;
        if (bytes[static_cast<std::size_t>(object.header)] != std::byte{0xFF} && owner &&
            CPRFalseHeaders::isFalseHeader({}, CPRFalseHeaders::referenceFieldOf(owner->className, owner->contentStart),
                                           object.header, header))
            return false;
        open.push_back(&object);
    }
    return true;
}

std::optional<std::vector<IdleMarker>> idleMarkersOf(Bytes bytes, const Index& index) {
    std::vector<IdleMarker> idle;
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::int64_t from = 0; from < n;) {
        const auto* found = static_cast<const unsigned char*>(std::memchr(data + from, 0xFF, static_cast<std::size_t>(n - from)));
        if (!found) break;
        const auto position = static_cast<std::int64_t>(found - data);
        from = position + 1;
        if (!isMarkerAt(bytes, position)) continue;
        if (const auto* object = objectWithHeader(index, position); object) continue;
        const auto declaration = declarationAt(bytes, position);
        if (declaration && !(declaration->base && isMarkerAt(bytes, declaration->sizeField))) return std::nullopt;
        std::int64_t reach = position + 8;
        if (declaration) {
            reach = declaration->sizeField + 4;
        } else if (position + 8 <= n) {
            const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, position + 4));
            if (length >= kMinDeclaredLength && length <= kMaxDeclaredLength) reach += length;
        }
        idle.push_back({position, reach});
    }
    return idle;
}

bool classWordsHeadObjects(const Index& index, std::span<const ClassWord> words) {
    return std::all_of(words.begin(), words.end(), [&](const ClassWord& word) {
        return objectWithHeader(index, word.position) != nullptr;
    });
}

}  // namespace CPRObjectIndex
