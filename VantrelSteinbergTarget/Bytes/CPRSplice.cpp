#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"
#include "VantrelSteinbergRead/Container/CPRContainer.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

namespace CPRSplice {
namespace {

std::int64_t size(Bytes bytes) { return static_cast<std::int64_t>(bytes.size()); }

std::uint32_t referenceWord(std::int64_t target, std::int64_t origin) {
    return 0x80000000u | static_cast<std::uint32_t>(target - origin);
}


// The classes of the objects plain references name: a segment's audio file, an event's
// (and an audio pool entry's) clip, an automation lane's track, a video pool entry's clip
// and a video file's path.
constexpr std::string_view kSegmentFileClass = "AudioFile";
constexpr std::string_view kEventClipClass = "PAudioClip";
constexpr std::string_view kAutomationTrackClass = "MAutomationTrack";
constexpr std::string_view kVideoClipClass = "PVideoClip";
constexpr std::string_view kVideoFileClass = "VideoFile";
constexpr std::string_view kPathClass = "FNPath";

// What the walk of a brick written apart from its project knows around it (no parse
// places objects in it).
CPRObjectIndex::Surroundings walkSurroundings(const BrickSurroundings& around) {
    return {.origin = around.origin, .isOutsideDeclaration = around.isOutsideDeclaration, .outsideClassName = around.outsideClassName};
}

CPRObjectIndex::Index indexBrick(Bytes brick, const BrickSurroundings& around) {
    return CPRObjectIndex::index(brick, walkSurroundings(around));
}

// Whether some four bytes of `bytes` read as a class reference word naming a position
// of `targets` (a word counts from `origin`).
bool holdsAnyReferenceWord(Bytes bytes, const std::set<std::int64_t>& targets, std::int64_t origin) {
    if (targets.empty() || size(bytes) < 4) return false;
    std::vector<std::uint32_t> words;
    words.reserve(targets.size());
    for (const auto target : targets) words.push_back(referenceWord(target, origin));
    std::sort(words.begin(), words.end());
    // The words' first bytes lie between those of the smallest and the largest.
    const auto low = static_cast<unsigned char>(words.front() >> 24);
    const auto high = static_cast<unsigned char>(words.back() >> 24);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto last = static_cast<std::size_t>(size(bytes) - 4);
    const auto wordAt = [&](std::size_t i) {
        return static_cast<std::uint32_t>(data[i]) << 24 | static_cast<std::uint32_t>(data[i + 1]) << 16 |
               static_cast<std::uint32_t>(data[i + 2]) << 8 | static_cast<std::uint32_t>(data[i + 3]);
    };
    if (low == high) {
        // One first byte for all of them (declarations within one 16 MiB stretch past the
        // origin, as every one of a smaller project): its places are found by memchr,
        // where the walk below stops at every byte with its top bit set, which a block's
        // floats hold many of.
        for (std::size_t i = 0; i <= last; ++i) {
            const auto* found = static_cast<const unsigned char*>(std::memchr(data + i, low, last + 1 - i));
            if (found == nullptr) return false;
            i = static_cast<std::size_t>(found - data);
            if (std::binary_search(words.begin(), words.end(), wordAt(i))) return true;
        }
        return false;
    }
    for (std::size_t i = 0; i <= last; ++i) {
        if (data[i] < 0x80) {
            // Past the low bytes behind it, as the walk does (the loop's step lands on the next).
            i = static_cast<std::size_t>(CPRProjectBytes::passLowBytes(bytes, static_cast<std::int64_t>(i) + 1,
                                                                       static_cast<std::int64_t>(last) + 1)) - 1;
            continue;
        }
        if (data[i] < low || data[i] > high) continue;
        const std::uint32_t word = wordAt(i);
        if (word < words.front() || word > words.back()) continue;
        if (std::binary_search(words.begin(), words.end(), word)) return true;
    }
    return false;
}

}  // namespace

std::vector<BackReference> collectBackReferences(Bytes bytes, const std::optional<std::set<std::int64_t>>& filter,
                                                 std::int64_t origin) {
    std::vector<BackReference> result;
    const CPRObjectIndex::Surroundings around{.origin = origin};
    // A word heads an object only behind the declaration it names: the words naming a
    // filter's targets lie behind the first of them, and the walk starts there.
    std::optional<CPRObjectIndex::Index> behind;
    if (filter && !filter->empty()) behind = CPRObjectIndex::indexFrom(bytes, *filter->begin(), around);
    const auto index = behind ? std::move(*behind) : CPRObjectIndex::index(bytes, around);
    for (const auto& object : index.objects) {
        if (CPRObjectIndex::declaresInline(bytes, object)) continue;
        const auto target = CPRObjectIndex::referenceTarget(bytes, object.header, origin);
        if (!filter || filter->contains(target)) result.push_back({object.header, target});
    }
    return result;
}

std::vector<ProjectObject> listObjects(Bytes bytes, std::int64_t origin) {
    return CPRObjectIndex::index(bytes, CPRObjectIndex::Surroundings{.origin = origin}).objects;
}

std::vector<ProjectObject> listObjects(const CPRParsedFile& parsed) { return CPRObjectIndex::index(parsed).objects; }

std::vector<PlainLocator> collectSegmentFileReferences(const std::vector<ProjectObject>& objects, Bytes bytes,
                                                       std::int64_t origin) {
    std::set<std::int64_t> files;
    for (const auto& object : objects) {
        if (object.className == kSegmentFileClass) files.insert(object.sizeField);
    }
    std::vector<PlainLocator> result;
    for (const auto& object : objects) {
        if (object.className != "AClusterSegment") continue;
        const auto slot = CPRFalseHeaders::referenceFieldOf(object.className, object.contentStart);
        if (slot + 4 > object.end) continue;
        const auto word = readUInt32BE(bytes, slot);
        if ((word & 0x80000000u) != 0) continue;
        const auto target = static_cast<std::int64_t>(word) + origin;
        if (files.contains(target)) result.push_back({slot, target});
    }
    return result;
}

std::vector<PlainLocator> collectEventClipReferences(const std::vector<ProjectObject>& objects, Bytes bytes,
                                                     std::int64_t origin) {
    std::set<std::int64_t> clips;
    for (const auto& object : objects) {
        if (object.className == kEventClipClass) clips.insert(object.sizeField);
    }
    std::vector<PlainLocator> result;
    for (const auto& object : objects) {
        if (object.className != "MAudioEvent") continue;
        const auto slot = CPRFalseHeaders::referenceFieldOf(object.className, object.contentStart);
        if (slot + 4 > object.end) continue;
        const auto word = readUInt32BE(bytes, slot);
        if ((word & 0x80000000u) != 0) continue;
        const auto target = static_cast<std::int64_t>(word) + origin;
        if (clips.contains(target)) result.push_back({slot, target});
    }
    return result;
}

std::vector<PlainLocator> collectAudioPoolReferences(const CPRParsedFile& parsed, const std::vector<ProjectObject>& objects) {
    std::vector<PlainLocator> result;
    if (!parsed.pool) return result;
    std::set<std::int64_t> clips;
    for (const auto& object : objects) {
        if (object.className == kEventClipClass) clips.insert(object.sizeField);
    }
    const Bytes bytes(parsed.data);
    for (const auto& folder : parsed.pool->folders) {
        if (folder.kind != CPRPoolFolderKind::audio) continue;
        for (const auto& [from, to] : folder.childRanges) {
            if (to - from < 4) continue;
            const auto word = readUInt32BE(bytes, from);
            if (word == 0 || (word & 0x80000000u) != 0) continue;
            const auto target = static_cast<std::int64_t>(word) + parsed.geometry.archiveBase;
            if (clips.contains(target)) result.push_back({from, target});
        }
    }
    return result;
}

std::vector<PlainLocator> collectVideoReferences(const CPRParsedFile& parsed, const std::vector<ProjectObject>& objects) {
    std::vector<PlainLocator> result;
    const Bytes bytes(parsed.data);
    std::map<std::int64_t, std::string_view> classBySizeField;
    for (const auto& object : objects) {
        if (object.className == kVideoClipClass || object.className == kPathClass)
            classBySizeField.emplace(object.sizeField, object.className);
    }
    const auto names = [&](std::int64_t slot, std::string_view className) -> std::optional<std::int64_t> {
        const auto word = readUInt32BE(bytes, slot);
        if ((word & 0x80000000u) != 0) return std::nullopt;
        const auto target = static_cast<std::int64_t>(word) + CPRProjectBytes::kReferenceOrigin;
        const auto found = classBySizeField.find(target);
        if (found == classBySizeField.end() || found->second != className) return std::nullopt;
        return target;
    };
    if (parsed.pool) {
        for (const auto& folder : parsed.pool->folders) {
            if (folder.kind != CPRPoolFolderKind::video) continue;
            for (const auto& entry : folder.compactEntries)
                if (entry.parsedForm == 0 && entry.payloadStart + 4 <= entry.payloadEnd)
                    if (const auto target = names(entry.payloadStart, kVideoClipClass))
                        result.push_back({.word = entry.payloadStart, .target = *target, .origin = CPRProjectBytes::kReferenceOrigin});
        }
    }
    for (const auto& object : objects) {
        if (object.className != kVideoFileClass || object.end - object.contentStart != 20) continue;
        if (const auto target = names(object.contentStart, kPathClass))
            result.push_back({.word = object.contentStart, .target = *target, .origin = CPRProjectBytes::kReferenceOrigin});
    }
    return result;
}

std::vector<PlainLocator> collectAutomationTrackReferences(const std::vector<ProjectObject>& objects, Bytes bytes,
                                                           std::int64_t origin) {
    std::set<std::int64_t> tracks;
    for (const auto& object : objects) {
        if (object.className == kAutomationTrackClass) tracks.insert(object.sizeField);
    }
    // The walk lists the objects in file order, so by rising header position: a list
    // node is looked up by halving instead of in a table of every object.
    const auto objectAt = [&](std::int64_t header) -> const ProjectObject* {
        const auto found = std::lower_bound(objects.begin(), objects.end(), header,
                                            [](const ProjectObject& object, std::int64_t at) { return object.header < at; });
        return found != objects.end() && found->header == header ? &*found : nullptr;
    };
    assert(std::is_sorted(objects.begin(), objects.end(),
                          [](const ProjectObject& a, const ProjectObject& b) { return a.header < b.header; }));
    std::vector<PlainLocator> result;
    for (const auto& lane : objects) {
        if (lane.className != "MAutomationTrackEvent") continue;
        const auto* list = objectAt(lane.contentStart + 26);
        if (!list || list->className != "MAutoListNode") continue;
        const auto members = list->end;
        if (members + 4 > lane.end) continue;
        const auto slot = members + 4 + 14 * static_cast<std::int64_t>(readUInt32BE(bytes, members));
        if (slot + 4 > lane.end) continue;
        const auto word = readUInt32BE(bytes, slot);
        if ((word & 0x80000000u) != 0) continue;
        const auto target = static_cast<std::int64_t>(word) + origin;
        if (tracks.contains(target)) result.push_back({slot, target});
    }
    return result;
}

std::optional<IndexRows> locateIndexRows(const CPRParsedFile& parsed) {
    const std::span<const std::byte> bytes(parsed.data);
    const auto setup = parsed.indexedOwner("PArrangeSetup");
    const auto arrangement = parsed.arrangementRoot();
    if (!setup || !arrangement) return std::nullopt;
    const auto e = setup->ownerStart - 4;
    // The rows name the tracks before them in the chunk; a row written for a track not yet
    // placed holds 0 until the rows are checked against the tracks.
    const auto namesATrackBefore = [&](std::int64_t p, std::int64_t row) {
        const auto value = static_cast<std::int64_t>(readUInt32BE(bytes, row + 2));
        const auto target = value + parsed.geometry.archiveBase;
        return value == 0 || (target >= arrangement->offset && target < p);
    };
    // The search ends at the chunk's start and at the widest array 16-bit indexes allow.
    for (std::int64_t k = 1; k <= kMaxIndexRows; ++k) {
        const auto p = e - 6 * k - 4;
        if (p < arrangement->offset) break;
        if (readUInt32BE(bytes, p) != static_cast<std::uint32_t>(k)) continue;
        bool fits = readUInt16BE(bytes, p + 4) == 1 && namesATrackBefore(p, p + 4);
        for (std::int64_t j = 1; fits && j < k; ++j)
            fits = readUInt16BE(bytes, p + 4 + 6 * j) > readUInt16BE(bytes, p + 4 + 6 * (j - 1)) &&
                   namesATrackBefore(p, p + 4 + 6 * j);
        if (fits) return IndexRows{p, k};
    }
    return std::nullopt;
}

std::vector<PlainLocator> collectIndexRowLocators(const CPRParsedFile& parsed) {
    std::vector<PlainLocator> result;
    const auto rows = locateIndexRows(parsed);
    if (!rows) return result;
    for (std::int64_t j = 0; j < rows->count; ++j) {
        const auto field = rows->countField + 4 + 6 * j + 2;
        result.push_back({field, static_cast<std::int64_t>(readUInt32BE(parsed.data, field)) + parsed.geometry.archiveBase});
    }
    return result;
}

std::vector<std::int64_t> containerSizeFieldsAround(Bytes bytes, std::int64_t position) {
    const auto geometry = CPRContainer::detectCPRGeometry(bytes);
    std::vector<std::int64_t> fields{4};
    const auto chunks = CPRChunkChain::readTopLevelChunks(bytes, geometry.containerHeaderSize, geometry.sizeWidth,
                                                          CPRChunkChain::declaredContainerSize(bytes, geometry));
    for (const auto& chunk : chunks) {
        if (chunk.payloadStart <= position && position < chunk.payloadEnd) fields.push_back(chunk.offset + 4);
    }
    return fields;
}

std::vector<PlainLocator> collectTailLocators(const CPRParsedFile& parsed) {
    std::vector<PlainLocator> result;
    if (parsed.markerOwners.empty()) return result;
    const std::span<const std::byte> bytes(parsed.data);
    const auto n = static_cast<std::int64_t>(bytes.size());
    auto p = parsed.markerOwners.begin()->second.payloadEnd;
    for (int slot = 0; slot < 2 && p + 4 <= n; ++slot) {
        const auto word = readUInt32BE(bytes, p);
        if (CPRObjectIndex::isMarkerAt(bytes, p)) {
            // An owner stored inline in the slot: the next slot follows it.
            const auto inlineOwner = std::find_if(parsed.indexedOwners.begin(), parsed.indexedOwners.end(),
                                                  [&](const auto& entry) { return entry.second.ownerStart == p; });
            if (inlineOwner == parsed.indexedOwners.end()) break;
            p = inlineOwner->second.payloadEnd;
            continue;
        }
        result.push_back({p, static_cast<std::int64_t>(word) + parsed.geometry.archiveBase});
        p += 4;
    }
    const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
    const auto signature = parsed.indexedOwner("MSignatureTrackEvent");
    const auto base = parsed.geometry.archiveBase;
    if (!tempo || !signature || tempo->sizeOffset < base || signature->sizeOffset < base) return result;
    // Timebase 0, then the two locators: twelve bytes no other field of the track holds.
    ByteSink pattern(ByteSink::Options{.thrower = &CPRProjectBytes::throwSinkError});
    pattern.u32be(0, "timebase");
    pattern.u32be(static_cast<std::uint32_t>(tempo->sizeOffset - base), "tempo locator");
    pattern.u32be(static_cast<std::uint32_t>(signature->sizeOffset - base), "signature locator");
    const auto lane = pattern.take();
    for (const auto& [start, owner] : parsed.markerOwners) {
        for (auto q = findBytes(bytes, lane, owner.payloadStart, owner.payloadEnd); q >= 0;
             q = findBytes(bytes, lane, q + 12, owner.payloadEnd)) {
            result.push_back({q + 4, tempo->sizeOffset});
            result.push_back({q + 8, signature->sizeOffset});
        }
    }
    return result;
}

std::int64_t movedPosition(std::int64_t before, std::int64_t position, std::int64_t oldLength, std::int64_t delta) {
    return before >= position + oldLength ? before + delta : before;
}

namespace {

// A word a splice writes once the bytes are joined: where it lies then and what it holds.
struct FixupWord {
    std::int64_t at = 0;
    std::uint64_t value = 0;
    const char* what = "";
};

void requireRangeInside(Bytes bytes, std::int64_t position, std::int64_t oldLength) {
    const auto n = size(bytes);
    if (position < 0 || oldLength < 0 || position + oldLength > n) {
        throw CPRError(CPRError::Kind::malformed,
                       "splice: range of " + std::to_string(oldLength) + " bytes at byte " + std::to_string(position) +
                           " is outside the " + std::to_string(n) + "-byte project",
                       position);
    }
}

// The words a splice of the bytes (as they are before it) changes, given the size fields
// around the position (besides the extra ones) and the class reference words of the bytes
// that name a declaration. Throws CPRError for a size field it cannot grow or a locator
// the replaced range holds.
template <class FindSizeFields, class FindReferences>
std::vector<FixupWord> fixupWords(Bytes bytes, std::int64_t position, std::int64_t oldLength, std::int64_t delta,
                                  const std::vector<std::int64_t>& extraSizeFields, std::int64_t origin,
                                  const std::vector<PlainLocator>& locators, FindSizeFields&& findSizeFields,
                                  FindReferences&& findReferences) {
    const auto n = size(bytes);
    std::vector<FixupWord> words;
    std::vector<std::int64_t> sizeFields = findSizeFields();
    for (const auto field : extraSizeFields) {
        if (std::find(sizeFields.begin(), sizeFields.end(), field) == sizeFields.end()) sizeFields.push_back(field);
    }
    for (const auto field : sizeFields) {
        if (field < 0 || field + 4 > n) {
            throw CPRError(CPRError::Kind::malformed, "splice: size field outside the project", field);
        }
        // A size field inside the replaced range would be overwritten by the replacement.
        if (field + 4 > position && field < position + oldLength) {
            throw CPRError(CPRError::Kind::malformed, "splice: size field inside the replaced range", field);
        }
        const auto moved = field >= position ? field + delta : field;
        const auto grown = static_cast<std::int64_t>(readUInt32BE(bytes, field)) + delta;
        if (grown < 0 || grown > 0xFFFFFFFFll) {
            throw CPRError(CPRError::Kind::malformed, "splice: size field would leave the u32 range", field);
        }
        words.push_back({moved, static_cast<std::uint64_t>(grown), "size field"});
    }
    for (const auto& reference : findReferences()) {
        if (reference.target < position + oldLength) continue;
        words.push_back({movedPosition(reference.word, position, oldLength, delta),
                         referenceWord(reference.target + delta, origin), "class reference word"});
    }
    for (const auto& locator : locators) {
        if (locator.target < position + oldLength) continue;
        if (locator.word + 4 > position && locator.word < position + oldLength) {
            if (locator.droppedWithRange) continue;  // replaced with its cluster
            throw CPRError(CPRError::Kind::malformed, "splice: tail locator inside the replaced range", locator.word);
        }
        words.push_back({movedPosition(locator.word, position, oldLength, delta),
                         static_cast<std::uint64_t>(locator.target + delta - locator.origin.value_or(origin)), "plain reference"});
    }
    return words;
}

// Each word is patched where it lies, as the sink patches bytes assembled outside it (an
// edit patches a few words, and a sink made around the bytes for them cost more than the
// words). A value that does not fit its four bytes is written through a sink around the
// bytes, which refuses it by its message.
std::vector<std::byte> withFixupWords(std::vector<std::byte> joined, const std::vector<FixupWord>& words) {
    for (const auto& word : words) {
        if (word.value > 0xFFFF'FFFFu) {
            ByteSink sink(std::move(joined), ByteSink::Options{.thrower = &CPRProjectBytes::throwSinkError});
            sink.overwrite(static_cast<std::size_t>(word.at), ByteSink::Int::u32be, word.value, word.what);
            joined = sink.take();
            continue;
        }
        ByteSink::patchU32be(joined, static_cast<std::uint64_t>(word.at), static_cast<std::uint32_t>(word.value), word.what,
                             &CPRProjectBytes::throwSinkError);
    }
    return joined;
}

// The three parts in one buffer of the final size: the sink growing part by part copied
// the whole project once more and held twice its size while doing so.
std::vector<std::byte> joinedCopy(Bytes bytes, std::int64_t position, std::int64_t oldLength, Bytes replacement) {
    const auto prefix = bytes.first(static_cast<std::size_t>(position));
    const auto suffix = bytes.subspan(static_cast<std::size_t>(position + oldLength));
    std::vector<std::byte> joined;
    joined.reserve(prefix.size() + replacement.size() + suffix.size());
    joined.insert(joined.end(), prefix.begin(), prefix.end());
    joined.insert(joined.end(), replacement.begin(), replacement.end());
    joined.insert(joined.end(), suffix.begin(), suffix.end());
    return joined;
}

// The replacement put where the bytes lie: only those behind the range move. Bytes whose
// capacity cannot take the growth are put around the replacement in `buffer` (which holds
// it) when one is given and holds them all, so that only the bytes are copied and the
// replacement moves within its own pages, and the bytes' own buffer goes; otherwise they
// are joined into a buffer of the final size, as the vector's own growth would make one of
// twice their size. `replacement` does not lie in `bytes`.
void replaceInPlace(std::vector<std::byte>& bytes, std::int64_t position, std::int64_t oldLength, Bytes replacement,
                    std::vector<std::byte>* buffer = nullptr) {
    const auto delta = size(replacement) - oldLength;
    if (delta > 0 && bytes.capacity() - bytes.size() < static_cast<std::size_t>(delta)) {
        if (buffer && buffer->capacity() >= bytes.size() + static_cast<std::size_t>(delta)) {
            const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(position);
            // Within the buffer's capacity neither insertion makes a new buffer.
            buffer->insert(buffer->begin(), bytes.begin(), at);
            buffer->insert(buffer->end(), at + static_cast<std::ptrdiff_t>(oldLength), bytes.end());
            bytes = std::move(*buffer);
            return;
        }
        bytes = joinedCopy(bytes, position, oldLength, replacement);
        return;
    }
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(position);
    const auto kept = static_cast<std::ptrdiff_t>(std::min<std::int64_t>(oldLength, size(replacement)));
    std::copy(replacement.begin(), replacement.begin() + kept, at);
    if (delta > 0) bytes.insert(at + kept, replacement.begin() + kept, replacement.end());
    if (delta < 0) bytes.erase(at + kept, at + static_cast<std::ptrdiff_t>(oldLength));
}

bool insideRange(std::int64_t at, std::int64_t position, std::int64_t oldLength) {
    return at >= position && at < position + oldLength;
}

// A copy of the bytes with room behind them for `growth` more, so that an edit of the
// copy does not move it once more.
std::vector<std::byte> ownedCopy(Bytes bytes, std::int64_t growth) {
    std::vector<std::byte> owned;
    owned.reserve(bytes.size() + static_cast<std::size_t>(std::max<std::int64_t>(growth, 0)));
    owned.assign(bytes.begin(), bytes.end());
    return owned;
}

}  // namespace

std::vector<std::byte> spliceWithDeclarations(Bytes bytes, const std::set<std::int64_t>& declarations,
                                              std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                              const std::vector<std::int64_t>& extraSizeFields, std::int64_t origin,
                                              const std::vector<PlainLocator>& locators) {
    requireRangeInside(bytes, position, oldLength);
    Editor editor(ownedCopy(bytes, size(replacement) - oldLength),
                  Editor::Setup{.origin = origin, .declarations = declarations, .plainReferences = locators});
    editor.replace(position, oldLength, replacement, extraSizeFields);
    return std::move(editor).take();
}

std::vector<ProjectObject> listBrickObjects(Bytes brick, const BrickSurroundings& around) {
    return indexBrick(brick, around).objects;
}

std::vector<BackReference> collectBrickBackReferences(Bytes brick, const BrickSurroundings& around,
                                                      const std::set<std::int64_t>& filter) {
    std::vector<BackReference> result;
    // A header listed holds the word naming its target: a brick holding none of the
    // filter's words anywhere (most tracks name no declaration behind them) lists none,
    // and a pass over its words costs less than the walk of its objects. A class is
    // declared before its objects, and the walk takes a word naming its own position or
    // one behind it for data: no header of the brick names a declaration at or past its
    // end, and the words of those are not looked for.
    std::set<std::int64_t> inFront;
    for (const auto target : filter)
        if (target < size(brick)) inFront.insert(inFront.end(), target);
    if (!holdsAnyReferenceWord(brick, inFront, around.origin)) return result;
    for (const auto& object : indexBrick(brick, around).objects) {
        if (CPRObjectIndex::declaresInline(brick, object)) continue;
        const auto target = CPRObjectIndex::referenceTarget(brick, object.header, around.origin);
        if (filter.contains(target)) result.push_back({object.header, target});
    }
    return result;
}

namespace {

// The size fields of the objects of the walk that contain `position`, outermost first,
// as findEnclosingSizeFieldsByTarget finds them. That search steps over the content of an
// object ending at or before the position and goes on byte by byte after a header the
// position cuts through; the walk goes into every object's content and past every header.
// Both pass over the bytes of an owner's reference field that read as a header, and find
// the same objects unless a header is cut through (the search may then find headers
// inside it): none is then returned, and the caller searches. The walk of a parsed
// project also passes over bytes that cross an object the parse placed, which the search
// (without the parse) cannot tell.
std::optional<std::vector<std::int64_t>> enclosingSizeFieldsOf(const std::vector<ProjectObject>& objects,
                                                               std::int64_t position) {
    std::vector<std::int64_t> fields;
    if (position <= 0) return fields;
    for (const auto& object : objects) {
        if (object.header >= position) break;
        if (position < object.contentStart) return std::nullopt;
        if (position < object.end) fields.push_back(object.sizeField);
    }
    return fields;
}

// collectBackReferences with a filter, over the objects of its walk.
std::vector<BackReference> backReferencesOf(const std::vector<ProjectObject>& objects, Bytes bytes,
                                            const std::set<std::int64_t>& declarations, std::int64_t origin) {
    std::vector<BackReference> result;
    for (const auto& object : objects) {
        if (CPRObjectIndex::declaresInline(bytes, object)) continue;
        const auto target = static_cast<std::int64_t>(readUInt32BE(bytes, object.header) & 0x7FFFFFFFu) + origin;
        if (declarations.contains(target)) result.push_back({object.header, target});
    }
    return result;
}

// collectBrickPlainReferences over the objects its walk lists.
std::vector<PlainLocator> brickPlainReferencesOf(const std::vector<ProjectObject>& objects, Bytes brick,
                                                 const BrickSurroundings& around) {
    std::vector<PlainLocator> result;
    for (auto list : {collectSegmentFileReferences(objects, brick, around.origin),
                      collectEventClipReferences(objects, brick, around.origin),
                      collectAutomationTrackReferences(objects, brick, around.origin)})
        for (auto reference : list) {
            reference.droppedWithRange = true;
            result.push_back(reference);
        }
    return result;
}

// Whether the walk of the brick from `from` finds no object of a class its plain
// references name (brickPlainReferencesOf); false when `from` lies inside a header.
bool namesNoReferencedObjectFrom(Bytes brick, const BrickSurroundings& around, std::int64_t from) {
    const auto behind = CPRObjectIndex::indexFrom(brick, from, walkSurroundings(around));
    return behind && std::none_of(behind->objects.begin(), behind->objects.end(), [](const ProjectObject& object) {
               return object.className == kSegmentFileClass || object.className == kEventClipClass ||
                      object.className == kAutomationTrackClass;
           });
}

}  // namespace

Editor::Editor(std::vector<std::byte> bytes, Setup setup, const std::vector<ProjectObject>* objects)
    : bytes_(std::move(bytes)), setup_(std::move(setup)), borrowed_(objects) {}

namespace {

// Whether the walk has only the bytes and the class words to go by: no object a parse
// placed, no declaration outside the bytes.
bool walksByClassWords(const Editor::Setup& setup) {
    return setup.classWords && setup.placed.empty() && !setup.isOutsideDeclaration && !setup.outsideClassName;
}

// Searched by memchr: the byte-by-byte find cost more than the edit's other checks.
bool holdsHeaderByte(Bytes bytes) { return !bytes.empty() && std::memchr(bytes.data(), 0xFF, bytes.size()) != nullptr; }

}  // namespace

Editor::Editor(std::vector<std::byte> bytes, Setup setup, CPRObjectIndex::Index index)
    : bytes_(std::move(bytes)), setup_(std::move(setup)), index_(std::move(index)) {
    // The caller's index is taken only where the bytes prove it is still their walk.
    if (walksByClassWords(setup_) && bytes_.size() < 0x7FFFFFFFu &&
        CPRObjectIndex::headersReadAsListed(bytes_, index_, *setup_.classWords)) {
        indexed_ = true;
        checkIndexFollows();
    }
    if (!indexFollows_) {
        indexed_ = false;
        index_ = {};
    }
}

void Editor::checkIndexFollows() {
    indexFollows_ = false;
    idleMarkers_.clear();
    if (!indexed_ || !walksByClassWords(setup_) || bytes_.size() >= 0x7FFFFFFFu) return;
    if (!index_.overruns.empty() || !index_.forwardReferences.empty()) return;
    if (!CPRObjectIndex::classWordsHeadObjects(index_, *setup_.classWords)) return;
    auto idle = CPRObjectIndex::idleMarkersOf(bytes_, index_);
    if (!idle) return;
    idleMarkers_ = std::move(*idle);
    indexFollows_ = true;
}

bool Editor::editKeepsIndex(std::int64_t at, std::int64_t oldLength, Bytes replacement) const {
    if (!indexed_ || !indexFollows_) return false;
    if (holdsHeaderByte(replacement) || holdsHeaderByte(Bytes(bytes_).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(oldLength))))
        return false;
    // Whether the edit changes bytes of [from, to): an insertion at `from` moves them whole.
    const auto touches = [&](std::int64_t from, std::int64_t to) {
        return oldLength == 0 ? from < at && at < to : at < to && from < at + oldLength;
    };
    for (const auto& marker : idleMarkers_)
        if (touches(marker.position, marker.reach)) return false;
    const ProjectObject* innermost = nullptr;
    for (const auto& object : index_.objects) {
        if (object.header >= at + oldLength && object.header > at) break;
        if (touches(object.header, object.contentStart)) return false;
        if (object.header < at && object.contentStart <= at && at < object.end) {
            // A reference field of the object (a word that reads as a header there is data)
            // stays where the walk looks for it only when the edit lies behind it.
            const auto field = CPRFalseHeaders::referenceFieldOf(object.className, object.contentStart);
            if (field >= 0 && at < field + 4) return false;
            innermost = &object;
        }
    }
    // The object around the edit keeps some content (an empty one is no object to the walk)
    // and holds the whole range, as those around it do.
    const auto delta = size(replacement) - oldLength;
    return !innermost || (at + oldLength <= innermost->end && innermost->end + delta > innermost->contentStart);
}

void Editor::moveIndex(std::int64_t at, std::int64_t oldLength, std::int64_t delta) {
    for (auto& object : index_.objects) {
        if (object.header >= at + oldLength) {
            object.header += delta;
            object.sizeField += delta;
            object.contentStart += delta;
            object.end += delta;
        } else if (object.contentStart <= at && at < object.end) {
            object.end += delta;
        }
    }
    for (auto& marker : idleMarkers_) {
        if (marker.position >= at + oldLength) {
            marker.position += delta;
            marker.reach += delta;
        }
    }
}

const std::vector<ProjectObject>& Editor::objects() {
    if (borrowed_) return *borrowed_;
    return index().objects;
}

CPRObjectIndex::Surroundings Editor::surroundings() const {
    CPRObjectIndex::Surroundings around{.origin = setup_.origin, .placed = setup_.placed};
    if (setup_.classWords) around.classWords = std::span<const CPRObjectIndex::ClassWord>(*setup_.classWords);
    // A brick's declarations behind it were given past its end as it was given; they
    // move with its growth.
    const auto given = [this](std::int64_t position) {
        return position >= static_cast<std::int64_t>(bytes_.size()) ? position - growth_ : position;
    };
    if (setup_.isOutsideDeclaration)
        around.isOutsideDeclaration = [this, given](std::int64_t position) { return setup_.isOutsideDeclaration(given(position)); };
    if (setup_.outsideClassName)
        around.outsideClassName = [this, given](std::int64_t position) { return setup_.outsideClassName(given(position)); };
    return around;
}

const CPRObjectIndex::Index& Editor::index() {
    if (!indexed_) {
        // The index of the bytes before the last edit goes before the new walk: the index of
        // a whole project is not held twice.
        index_ = {};
        index_ = CPRObjectIndex::index(bytes_, surroundings());
        indexed_ = true;
        checkIndexFollows();
    }
    return index_;
}

std::size_t Editor::track(std::int64_t position, AtInsertion atInsertion) {
    tracked_.push_back(position);
    trackedAtInsertion_.push_back(atInsertion);
    return tracked_.size() - 1;
}

namespace {

// The size fields around `position` by the objects of the bytes' index (`around` its
// surroundings), or by the search where the position cuts through a header.
std::vector<std::int64_t> enclosingSizeFieldsIn(const std::vector<ProjectObject>& objects, Bytes bytes, std::int64_t position,
                                                const CPRObjectIndex::Surroundings& around) {
    if (const auto fields = enclosingSizeFieldsOf(objects, position)) return *fields;
    // The position cuts through a header: the search goes on byte by byte after it.
    if (around.classWords) return CPRProjectBytes::findTemplateEnclosingSizeFields(bytes, position, *around.classWords, around.origin);
    if (around.isOutsideDeclaration || around.outsideClassName)
        return CPRProjectBytes::findBrickEnclosingSizeFields(bytes, position, around.origin, around.isOutsideDeclaration,
                                                             around.outsideClassName);
    return CPRProjectBytes::findEnclosingSizeFieldsByTarget(bytes, position, around.origin);
}

}  // namespace

std::vector<std::int64_t> Editor::enclosingSizeFields(std::int64_t position) {
    // With an index the surroundings are needed only where the position cuts through a
    // header (most edits of a brick's names ask the index alone).
    if (indexed_ || borrowed_)
        if (auto fields = enclosingSizeFieldsOf(objects(), position)) return std::move(*fields);
    const auto around = surroundings();
    if (!indexed_ && !borrowed_) {
        // No index yet: the walk passes over the objects before the position instead of
        // indexing the whole bytes (an edit of a brick needs only these).
        if (const auto objects = CPRObjectIndex::objectsAround(bytes_, position, around)) {
            std::vector<std::int64_t> fields;
            fields.reserve(objects->size());
            for (const auto& object : *objects) fields.push_back(object.sizeField);
            return fields;
        }
    }
    return enclosingSizeFieldsIn(objects(), bytes_, position, around);
}

std::vector<std::int64_t> enclosingSizeFields(Bytes bytes, std::int64_t position, const CPRObjectIndex::Surroundings& around) {
    return enclosingSizeFieldsIn(CPRObjectIndex::index(bytes, around).objects, bytes, position, around);
}

namespace {

// The declarations after an edit of [at, at + oldLength) growing by `delta`: those the
// range held are gone, those behind it move by the growth, those in front stay. Those
// behind keep their order and stay behind those in front, so their nodes are taken out,
// moved and put back at the end instead of the set being made again for every edit (an
// edit of a project names every declaration of it, and most lie in front of the edit).
void moveDeclarations(std::set<std::int64_t>& declarations, std::int64_t at, std::int64_t oldLength, std::int64_t delta) {
    const auto behind = declarations.lower_bound(at + oldLength);
    auto next = declarations.erase(declarations.lower_bound(at), behind);
    if (delta == 0 || next == declarations.end()) return;
    std::vector<std::set<std::int64_t>::node_type> nodes;
    while (next != declarations.end()) nodes.push_back(declarations.extract(next++));
    for (auto& node : nodes) {
        node.value() += delta;
        declarations.insert(declarations.end(), std::move(node));
    }
}

}  // namespace

void Editor::replace(std::int64_t at, std::int64_t oldLength, Bytes replacement, std::span<const std::int64_t> extraSizeFields) {
    edit(at, oldLength, replacement, nullptr, extraSizeFields);
}

void Editor::replaceTaking(std::int64_t at, std::int64_t oldLength, std::vector<std::byte>&& replacement,
                           std::span<const std::int64_t> extraSizeFields) {
    edit(at, oldLength, Bytes(replacement), &replacement, extraSizeFields);
}

void Editor::edit(std::int64_t at, std::int64_t oldLength, Bytes replacement, std::vector<std::byte>* buffer,
                  std::span<const std::int64_t> extraSizeFields) {
    requireRangeInside(bytes_, at, oldLength);
    const auto delta = size(replacement) - oldLength;
    std::vector<FixupWord> words;
    // The words the edit changes are read before the bytes move.
    if (delta != 0)
        words = fixupWords(
            bytes_, at, oldLength, delta, std::vector<std::int64_t>(extraSizeFields.begin(), extraSizeFields.end()),
            setup_.origin, setup_.plainReferences, [&] { return enclosingSizeFields(at); },
            [&] {
                // Only words naming a declaration at or after the range's end are re-pointed:
                // without one no word is looked for (nor the index walked), and without an
                // index yet the walk starts at the first of them, since a word heads an
                // object only behind the declaration it names (class words not bound yet
                // head theirs wherever they lie).
                const auto first = setup_.declarations.lower_bound(at + oldLength);
                if (first == setup_.declarations.end()) return std::vector<BackReference>{};
                if (!indexed_ && !borrowed_ && !setup_.classWords)
                    if (const auto behind = CPRObjectIndex::indexFrom(bytes_, *first, surroundings()))
                        return backReferencesOf(behind->objects, bytes_, setup_.declarations, setup_.origin);
                return backReferencesOf(objects(), bytes_, setup_.declarations, setup_.origin);
            });
    const bool keepsIndex = editKeepsIndex(at, oldLength, replacement);
    // A taken buffer may become the bytes' own: `replacement` is not read after this.
    replaceInPlace(bytes_, at, oldLength, replacement, buffer);
    if (!words.empty()) bytes_ = withFixupWords(std::move(bytes_), words);
    if (keepsIndex) {
        moveIndex(at, oldLength, delta);
    } else {
        indexed_ = false;
        indexFollows_ = false;
        index_ = {};
    }
    borrowed_ = nullptr;

    // What the edit replaced is gone, what follows it moved.
    const auto moved = [&](std::int64_t position) { return movedPosition(position, at, oldLength, delta); };
    moveDeclarations(setup_.declarations, at, oldLength, delta);
    std::vector<PlainLocator> locators;
    for (const auto& locator : setup_.plainReferences) {
        if (locator.word + 4 > at && locator.word < at + oldLength) continue;
        if (insideRange(locator.target, at, oldLength)) continue;
        locators.push_back({moved(locator.word), moved(locator.target), locator.droppedWithRange, locator.origin});
    }
    setup_.plainReferences = std::move(locators);
    std::vector<CPRObjectIndex::PlacedObject> placed;
    for (const auto& object : setup_.placed) {
        if (insideRange(object.header, at, oldLength)) continue;
        // An object ending where an insertion goes does not hold it (as the size fields go).
        const auto end = object.end <= at ? object.end : object.end + delta;
        placed.push_back({moved(object.header), moved(object.contentStart), end});
    }
    setup_.placed = std::move(placed);
    if (setup_.classWords) {
        std::erase_if(*setup_.classWords, [&](const CPRObjectIndex::ClassWord& word) {
            return word.position + 4 > at && word.position < at + oldLength;
        });
        for (auto& word : *setup_.classWords) word.position = moved(word.position);
    }
    for (std::size_t k = 0; k < tracked_.size(); ++k) {
        const bool stays = oldLength == 0 && tracked_[k] == at && trackedAtInsertion_[k] == AtInsertion::stays;
        if (!stays) tracked_[k] = moved(tracked_[k]);
    }
    growth_ += delta;
}

void replaceRegionWithSizeFixups(std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                 std::vector<std::byte>& brick, const std::set<std::int64_t>& extraDeclarations,
                                 std::vector<RegionGrowth>& log, std::int64_t origin) {
    const auto n = static_cast<std::int64_t>(brick.size());
    if (position < 0 || oldLength < 0 || position + oldLength > n) {
        throw CPRError(CPRError::Kind::malformed,
                       "brick edit: range of " + std::to_string(oldLength) + " bytes at byte " + std::to_string(position) +
                           " is outside the " + std::to_string(n) + "-byte brick",
                       position);
    }
    const auto delta = size(replacement) - oldLength;
    Editor editor(ownedCopy(brick, delta),
                  Editor::Setup{.origin = origin, .isOutsideDeclaration = [&extraDeclarations](std::int64_t target) {
                                    return extraDeclarations.contains(target);
                                }});
    editor.replace(position, oldLength, replacement);
    brick = std::move(editor).take();
    log.push_back({position, delta});
}

std::vector<PlainLocator> collectBrickPlainReferences(Bytes brick, const BrickSurroundings& around) {
    return brickPlainReferencesOf(listBrickObjects(brick, around), brick, around);
}

std::vector<CPRClassDecl> brickDeclarations(const BrickInProject& place, Bytes brick) {
    auto own = CPRClassDeclarationScan::scanClassDeclarations(brick, place.geometry);
    for (auto& declaration : own) {
        declaration.declarationOffset += place.start;
        declaration.reference += place.start;
    }
    return own;
}

std::vector<CPRClassDecl> declarationsAround(const BrickInProject& place, Bytes brick,
                                             const std::vector<CPRClassDecl>* own) {
    std::vector<CPRClassDecl> all = place.before;
    const auto scanned = own ? std::vector<CPRClassDecl>{} : brickDeclarations(place, brick);
    const auto& brickOwn = own ? *own : scanned;
    all.insert(all.end(), brickOwn.begin(), brickOwn.end());
    const auto end = place.start + size(brick);
    for (auto declaration : place.behind) {
        declaration.declarationOffset += end;
        declaration.reference += end;
        all.push_back(std::move(declaration));
    }
    return CPRClassDeclarationScan::sortClassDeclarations(std::move(all));
}

BrickSurroundings surroundingsOf(const BrickInProject& place, Bytes brick) {
    const auto n = size(brick);
    const auto find = [&place, n](std::int64_t position) -> const CPRClassDecl* {
        const auto& list = position < 0 ? place.before : place.behind;
        const auto key = position < 0 ? position + place.start : position - n;
        // Most words probed name no place near a declaration: those go without the search.
        if (list.empty() || key < list.front().declarationOffset || key > list.back().declarationOffset) return nullptr;
        const auto found = std::lower_bound(list.begin(), list.end(), key, [](const CPRClassDecl& d, std::int64_t k) {
            return d.declarationOffset < k;
        });
        return found != list.end() && found->declarationOffset == key ? &*found : nullptr;
    };
    const auto origin = place.geometry.archiveBase - place.start;
    return {.origin = origin,
            .isOutsideDeclaration =
                [find, origin](std::int64_t position) {
                    const auto* declaration = find(position);
                    // A word naming the base class declared at the origin is data (see probeObjectHeaderByTarget).
                    return declaration != nullptr && !(position == origin && !declaration->isFull);
                },
            .outsideClassName =
                [find](std::int64_t position) {
                    const auto* declaration = find(position);
                    return declaration ? declaration->className : std::string();
                }};
}

std::set<std::int64_t> brickDeclarationPositions(const BrickInProject& place, Bytes brick,
                                                 const std::vector<CPRClassDecl>* own) {
    std::set<std::int64_t> positions;
    const auto scanned = own ? std::vector<CPRClassDecl>{} : brickDeclarations(place, brick);
    for (const auto& declaration : own ? *own : scanned) positions.insert(declaration.declarationOffset - place.start);
    for (const auto& declaration : place.behind) positions.insert(declaration.declarationOffset + size(brick));
    return positions;
}

namespace {

// The splice of spliceBrick made in `owned`, the brick's bytes with room for the growth.
std::vector<std::byte> spliceOwnedBrick(std::vector<std::byte> owned, const BrickSurroundings& around,
                                        const std::set<std::int64_t>& declarations, std::int64_t position,
                                        std::int64_t oldLength, Bytes replacement) {
    const Bytes brick(owned);
    Editor::Setup setup{.origin = around.origin,
                        .isOutsideDeclaration = around.isOutsideDeclaration,
                        .outsideClassName = around.outsideClassName,
                        .declarations = declarations};
    // A plain reference is re-pointed only when the object it names lies behind the range.
    // When the walk from the range's end finds none (an edit of a track's last objects, its
    // automation), the brick is not walked in front of the range: the editor finds the size
    // fields around the position and the class words behind it by itself.
    if (namesNoReferencedObjectFrom(brick, around, position + oldLength)) {
        Editor editor(std::move(owned), std::move(setup));
        editor.replace(position, oldLength, replacement);
        return std::move(editor).take();
    }
    // One walk of the brick gives the plain references, the size fields around the
    // position and the class reference words, as for a splice of a whole project.
    auto objects = listBrickObjects(brick, around);
    setup.plainReferences = brickPlainReferencesOf(objects, brick, around);
    Editor editor(std::move(owned), std::move(setup), &objects);
    editor.replace(position, oldLength, replacement);
    return std::move(editor).take();
}

}  // namespace

std::vector<std::byte> spliceBrick(Bytes brick, const BrickSurroundings& around, const std::set<std::int64_t>& declarations,
                                   std::int64_t position, std::int64_t oldLength, Bytes replacement) {
    requireRangeInside(brick, position, oldLength);
    return spliceOwnedBrick(ownedCopy(brick, size(replacement) - oldLength), around, declarations, position, oldLength,
                            replacement);
}

std::vector<std::byte> spliceBrick(std::vector<std::byte>&& brick, const BrickSurroundings& around,
                                   const std::set<std::int64_t>& declarations, std::int64_t position,
                                   std::int64_t oldLength, Bytes replacement) {
    requireRangeInside(brick, position, oldLength);
    std::vector<std::byte> owned = std::move(brick);
    owned.reserve(owned.size() + static_cast<std::size_t>(std::max<std::int64_t>(size(replacement) - oldLength, 0)));
    return spliceOwnedBrick(std::move(owned), around, declarations, position, oldLength, replacement);
}

namespace {

// The parse's class declarations by offset, each put in at the end of the set (they come
// in ascending order), where a search of the set for each cost a walk of its levels.
void insertDeclarationsOf(const CPRParsedFile& parsed, std::set<std::int64_t>& declarations) {
    for (const auto& [offset, declaration] : parsed.classesByOffset) declarations.insert(declarations.end(), offset);
}

// What an edit of a parsed project keeps right: its class declarations, the reference
// origin, the objects its parse placed and the plain references. `objects` are those of
// the index of the parse.
Editor::Setup editorSetupOf(const CPRParsedFile& parsed, const std::vector<ProjectObject>& objects) {
    Editor::Setup setup{.origin = parsed.geometry.archiveBase, .placed = CPRFalseHeaders::placedObjects(parsed)};
    insertDeclarationsOf(parsed, setup.declarations);
    setup.plainReferences = plainReferencesOf(parsed, objects);
    return setup;
}

bool holdsClass(const std::vector<ProjectObject>& objects, std::string_view className) {
    return std::any_of(objects.begin(), objects.end(), [&](const ProjectObject& object) { return object.className == className; });
}

}  // namespace

std::vector<PlainLocator> plainReferencesOf(const CPRParsedFile& parsed, const std::vector<ProjectObject>& objects) {
    const Bytes bytes(parsed.data);
    const auto origin = parsed.geometry.archiveBase;
    auto result = collectTailLocators(parsed);
    const auto add = [&](std::vector<PlainLocator> references) {
        for (auto& reference : references) {
            reference.droppedWithRange = true;
            result.push_back(reference);
        }
    };
    add(collectSegmentFileReferences(objects, bytes, origin));
    add(collectEventClipReferences(objects, bytes, origin));
    add(collectAutomationTrackReferences(objects, bytes, origin));
    add(collectIndexRowLocators(parsed));
    add(collectAudioPoolReferences(parsed, objects));
    add(collectVideoReferences(parsed, objects));
    return result;
}

std::optional<std::vector<PlainLocator>> plainReferencesBehind(const CPRParsedFile& parsed, std::int64_t from) {
    const Bytes bytes(parsed.data);
    if (from < 0 || from > size(bytes)) return std::nullopt;
    const auto placed = CPRFalseHeaders::placedObjects(parsed);
    const auto behind = CPRObjectIndex::indexFrom(bytes, from, {.origin = parsed.geometry.archiveBase, .placed = placed});
    if (!behind) return std::nullopt;
    const auto& objects = behind->objects;
    // The words naming these lie in objects anywhere in the project, which only the whole
    // walk lists; a project edited behind its last clip (its location records, the tail)
    // has none of them there, and their lists are empty.
    if (holdsClass(objects, kSegmentFileClass) || holdsClass(objects, kEventClipClass) || holdsClass(objects, kAutomationTrackClass))
        return std::nullopt;
    // A path is named from a "VideoFile" object; a project whose bytes never spell the
    // class holds none anywhere (every class name the walk gives is read from the bytes).
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (holdsClass(objects, kPathClass) && text.find(kVideoFileClass) != std::string_view::npos) return std::nullopt;
    // The entries of the Audio and Video folders are found by the parse; of the objects
    // they may name, only those given (the ones behind `from`) are looked up.
    auto all = plainReferencesOf(parsed, objects);
    std::erase_if(all, [from](const PlainLocator& reference) { return reference.target < from; });
    return all;
}

namespace {

// The edit of a parsed project whose bytes become `owned`: the walk the plain references
// are found with gives the size fields and class reference words too.
std::vector<std::byte> editParsed(const CPRParsedFile& parsed, std::vector<std::byte> owned, std::int64_t position,
                                  std::int64_t oldLength, Bytes replacement, const std::vector<std::int64_t>& extraSizeFields,
                                  const std::vector<ProjectObject>* objects) {
    std::vector<ProjectObject> listed;
    if (!objects) listed = listObjects(parsed);
    const auto& walked = objects ? *objects : listed;
    Editor editor(std::move(owned), editorSetupOf(parsed, walked), &walked);
    editor.replace(position, oldLength, replacement, extraSizeFields);
    return std::move(editor).take();
}

// An edit that keeps the length changes only the replaced bytes.
std::vector<std::byte> overwritten(std::vector<std::byte> bytes, std::int64_t position, std::int64_t oldLength,
                                   Bytes replacement) {
    requireRangeInside(bytes, position, oldLength);
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position));
    return bytes;
}

}  // namespace

std::vector<std::byte> spliceWithFixups(Bytes bytes, std::int64_t position, std::int64_t oldLength, Bytes replacement,
                                        const std::vector<std::int64_t>& extraSizeFields) {
    CPRParsedArchive::requireWritableRIFF(bytes, "cprSplice");
    if (size(replacement) == oldLength) {
        return spliceWithDeclarations(bytes, {}, position, oldLength, replacement, extraSizeFields);
    }
    return spliceParsedWithFixups(CPRParsedArchive::parseCPRArchive(bytes), position, oldLength, replacement,
                                  extraSizeFields);
}

std::vector<std::byte> spliceParsedWithFixups(const CPRParsedFile& parsed, std::int64_t position, std::int64_t oldLength,
                                              Bytes replacement, const std::vector<std::int64_t>& extraSizeFields,
                                              const std::vector<ProjectObject>* objects) {
    const Bytes bytes(parsed.data);
    CPRParsedArchive::requireWritableRIFF(bytes, "cprSplice");
    if (size(replacement) == oldLength) {
        return spliceWithDeclarations(bytes, {}, position, oldLength, replacement, extraSizeFields);
    }
    requireRangeInside(bytes, position, oldLength);
    return editParsed(parsed, ownedCopy(bytes, size(replacement) - oldLength), position, oldLength, replacement,
                      extraSizeFields, objects);
}

namespace {

// spliceParsedInPlaceWithFixups, with the buffer holding `replacement` taken when one is given
// (see Editor::replaceTaking).
std::vector<std::byte> spliceParsedInPlace(CPRParsedFile&& parsed, std::int64_t position, std::int64_t oldLength,
                                           Bytes replacement, std::vector<std::byte>* buffer,
                                           const std::vector<std::int64_t>& extraSizeFields,
                                           const std::vector<ProjectObject>* objects) {
    CPRParsedArchive::requireWritableRIFF(parsed.data, "cprSplice");
    if (size(replacement) == oldLength) return overwritten(std::move(parsed.data), position, oldLength, replacement);
    requireRangeInside(parsed.data, position, oldLength);
    const auto replace = [&](Editor& editor) {
        if (buffer) editor.replaceTaking(position, oldLength, std::move(*buffer), extraSizeFields);
        else editor.replace(position, oldLength, replacement, extraSizeFields);
        return std::move(editor).take();
    };
    if (!objects) {
        // Without the caller's walk, the edit re-points only the plain references naming a
        // position at or after its start, found from the objects behind it where those
        // settle them; the size fields around it and the class words behind it are then
        // found by walks of their own (see Editor::replace), not by the whole project's.
        if (auto behind = plainReferencesBehind(parsed, position)) {
            Editor::Setup setup{.origin = parsed.geometry.archiveBase, .placed = CPRFalseHeaders::placedObjects(parsed)};
            insertDeclarationsOf(parsed, setup.declarations);
            setup.plainReferences = std::move(*behind);
            Editor editor(std::move(parsed.data), std::move(setup));
            return replace(editor);
        }
    }
    std::vector<ProjectObject> listed;
    if (!objects) listed = listObjects(parsed);
    const auto* walked = objects ? objects : &listed;
    auto setup = editorSetupOf(parsed, *walked);
    Editor editor(std::move(parsed.data), std::move(setup), walked);
    return replace(editor);
}

}  // namespace

std::vector<std::byte> spliceParsedInPlaceWithFixups(CPRParsedFile&& parsed, std::int64_t position, std::int64_t oldLength,
                                                     Bytes replacement, const std::vector<std::int64_t>& extraSizeFields,
                                                     const std::vector<ProjectObject>* objects) {
    return spliceParsedInPlace(std::move(parsed), position, oldLength, replacement, nullptr, extraSizeFields, objects);
}

std::vector<std::byte> spliceInPlaceWithFixups(std::vector<std::byte>&& bytes, std::int64_t position, std::int64_t oldLength,
                                               Bytes replacement, const std::vector<std::int64_t>& extraSizeFields) {
    CPRParsedArchive::requireWritableRIFF(bytes, "cprSplice");
    if (size(replacement) == oldLength) return overwritten(std::move(bytes), position, oldLength, replacement);
    return spliceParsedInPlaceWithFixups(CPRParsedArchive::parseCPRArchive(std::move(bytes)), position, oldLength,
                                         replacement, extraSizeFields);
}

std::vector<std::byte> spliceInPlaceWithFixups(std::vector<std::byte>&& bytes, std::int64_t position, std::int64_t oldLength,
                                               std::vector<std::byte>&& replacement,
                                               const std::vector<std::int64_t>& extraSizeFields) {
    CPRParsedArchive::requireWritableRIFF(bytes, "cprSplice");
    const Bytes view(replacement);
    if (size(view) == oldLength) return overwritten(std::move(bytes), position, oldLength, view);
    return spliceParsedInPlace(CPRParsedArchive::parseCPRArchive(std::move(bytes)), position, oldLength, view, &replacement,
                               extraSizeFields, nullptr);
}

std::vector<std::byte> spliceEditsWithFixups(Bytes bytes, std::vector<SpliceEdit> edits) {
    CPRParsedArchive::requireWritableRIFF(bytes, "cprSplice");
    return spliceEditsInPlaceWithFixups(std::vector<std::byte>(bytes.begin(), bytes.end()), std::move(edits));
}

namespace {

// The edits in file order; throws CPRError where two overlap.
void sortEdits(std::vector<SpliceEdit>& edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    for (std::size_t k = 1; k < edits.size(); ++k) {
        if (edits[k].position < edits[k - 1].position + edits[k - 1].oldLength)
            throw CPRError(CPRError::Kind::malformed, "splice: overlapping edits", edits[k].position);
    }
}

}  // namespace

std::vector<std::byte> spliceEditsInPlaceWithFixups(std::vector<std::byte>&& bytes, std::vector<SpliceEdit> edits) {
    CPRParsedArchive::requireWritableRIFF(bytes, "cprSplice");
    sortEdits(edits);
    // The parse keeps the bytes and hands them on to the editor: a project of a large
    // session is not held two or three times over while it is edited.
    return spliceEditsParsedInPlaceWithFixups(CPRParsedArchive::parseCPRArchive(std::move(bytes)), std::move(edits));
}

std::vector<std::byte> spliceEditsParsedInPlaceWithFixups(CPRParsedFile&& parsed, std::vector<SpliceEdit> edits) {
    CPRParsedArchive::requireWritableRIFF(parsed.data, "cprSplice");
    sortEdits(edits);
    // The project may not parse between the edits; each edit walks the bytes as they are
    // then, without the objects the parse placed.
    Editor::Setup setup{.origin = parsed.geometry.archiveBase};
    insertDeclarationsOf(parsed, setup.declarations);
    // An edit re-points only the plain references naming an object behind the first edit's
    // start: the objects from there on find them, unless the whole walk is needed.
    const auto from = edits.empty() ? size(parsed.data) : edits.front().position;
    if (auto behind = plainReferencesBehind(parsed, from)) setup.plainReferences = std::move(*behind);
    else setup.plainReferences = plainReferencesOf(parsed, listObjects(parsed));
    Editor editor(std::move(parsed.data), std::move(setup));
    // The extra size fields are positions before any edit: tracked past the later edits.
    std::vector<std::vector<std::size_t>> extra;
    for (const auto& edit : edits) {
        extra.emplace_back();
        for (const auto field : edit.extraSizeFields) extra.back().push_back(editor.track(field));
    }
    // Last edit first: the positions of the edits before it stay as they were.
    for (std::size_t k = edits.size(); k-- > 0;) {
        std::vector<std::int64_t> sizeFields;
        for (const auto handle : extra[k]) sizeFields.push_back(editor.tracked(handle));
        editor.replace(edits[k].position, edits[k].oldLength, edits[k].replacement, sizeFields);
    }
    return std::move(editor).take();
}

std::vector<std::byte> repairSegmentFields(Bytes spliced, const std::vector<CPRProjectBytes::SegmentSelfPointer>& before,
                                           std::int64_t position, std::int64_t oldLength, std::int64_t delta,
                                           std::int64_t origin) {
    return repairSegmentFieldsOf(std::vector<std::byte>(spliced.begin(), spliced.end()), before, position, oldLength, delta,
                                 origin);
}

std::vector<std::byte> repairSegmentFieldsOf(std::vector<std::byte> spliced,
                                             const std::vector<CPRProjectBytes::SegmentSelfPointer>& before,
                                             std::int64_t position, std::int64_t oldLength, std::int64_t delta,
                                             std::int64_t origin) {
    ByteSink sink(std::move(spliced), ByteSink::Options{.thrower = &CPRProjectBytes::throwSinkError});
    for (const auto& field : before) {
        if (field.field + 4 > position && field.field < position + oldLength) continue;  // replaced with its block
        const auto moved = movedPosition(field.field, position, oldLength, delta);
        if (field.isClassReference()) {
            const auto target = static_cast<std::int64_t>(field.value & 0x7FFFFFFFu) + origin;
            const auto movedTarget = movedPosition(target, position, oldLength, delta);
            if (movedTarget < origin) {
                throw CPRError(CPRError::Kind::malformed, "segment class reference out of range after the splice", moved);
            }
            sink.overwrite(static_cast<std::size_t>(moved), ByteSink::Int::u32be, referenceWord(movedTarget, origin),
                           "segment class reference");
            continue;
        }
        const auto distance = field.field - static_cast<std::int64_t>(field.value);
        const auto value = moved - distance;
        if (value <= 0 || value > 0x7FFFFFFFll) {
            throw CPRError(CPRError::Kind::malformed, "segment distance entry out of range after the splice", moved);
        }
        sink.overwrite(static_cast<std::size_t>(moved), ByteSink::Int::u32be, static_cast<std::uint64_t>(value),
                       "segment distance entry");
    }
    return sink.take();
}

}  // namespace CPRSplice
