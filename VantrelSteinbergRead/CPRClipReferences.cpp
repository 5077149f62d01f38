/*
 * Finds the clip stored in an audio event and copies what it refers to into the event model.
 * findClip classifies the slot 26 bytes into the event body and hands a ClipObject with absolute
 * bounds to the readers, which walk the clip's bytes: name, 16-byte header, region markers, then
 * the path. Nothing is kept between calls; results leave through return values and the
 * CPRAudioEventModel passed in. A check that fails ends that read, so a field is written after the
 * checks it depends on.
 */
#include "VantrelSteinbergRead/CPRClipReferences.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include <cmath>
#include <string_view>

namespace CPRClipReferences {
namespace {

using namespace CPRModelBytes;

enum class SlotForm { none, backReference, inlineObject, plainWord };

// The offsets are absolute file positions, bodyEnd exclusive, and are filled for the two object
// forms; plainWord is filled for the form of that name. Look at form first, since the unused
// fields stay zero.
struct ClipObject {
    SlotForm form = SlotForm::none;
    std::int64_t sizeField = 0;  // absolute
    std::int64_t bodyStart = 0;
    std::int64_t bodyEnd = 0;
    std::int64_t plainWord = 0;
};

std::optional<std::int64_t> declarationOffset(const CPRClassDecl* declaration) {
    if (!declaration) return std::nullopt;
    return declaration->declarationOffset;
}

// The reference at `position` when its top bit is set: the declaration it points at.
std::optional<std::int64_t> backReference(const CPRParsedFile& parsed, std::int64_t position) {
    const auto first = u8(parsed.data, position);
    if (!first || (*first & 0x80) == 0 || !has(parsed.data, position, parsed.geometry.referenceWidth)) return std::nullopt;
    const auto word = parsed.geometry.referenceWidth == 4 ? static_cast<std::uint64_t>(*u32(parsed.data, position))
                                                          : *u64(parsed.data, position);
    const auto low = word & parsed.geometry.referenceMask();
    // Tested before the addition, so that archiveBase plus the offset can't overflow a signed
    // 64-bit position.
    if (low > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - parsed.geometry.archiveBase))
        return std::nullopt;
    return parsed.geometry.archiveBase + static_cast<std::int64_t>(low);
}

ClipObject findClip(const CPRParsedFile& parsed, const CPRClipClasses& classes, std::int64_t P, std::int64_t N) {
    const auto& g = parsed.geometry;
    const auto w = g.referenceWidth;
    const auto clipDeclaration = declarationOffset(classes.audioClip);
    ClipObject clip;
    // The slot must fit behind the 26 leading bytes, so a 4-byte reference needs N of at least 30.
    // A file that declares no clip class ends here too, even if the slot would hold a plain word.
    if (N < w + 26 || !clipDeclaration || !has(parsed.data, P, N)) return clip;
    const auto slot = P + 26;
    // Declarations are tested before the top bit, so an inline object isn't read as a reference or
    // a plain word.
    if (isFullMarker(parsed.data, slot, w) || isAlternateMarker(parsed.data, slot, w)) {
        const auto owner = parsed.firstOwnerOf(*classes.audioClip, slot, P + N);
        if (!owner) return clip;
        clip.form = SlotForm::inlineObject;
        clip.bodyStart = owner->bodyStart;
        clip.bodyEnd = clip.bodyStart + owner->bodySize;
        // The size field sits directly before the body, so sizeField means the same here as in the
        // reference form below.
        clip.sizeField = clip.bodyStart - g.sizeWidth;
        return clip;
    }
    const auto first = *u8(parsed.data, slot);
    if ((first & 0x80) == 0) {
        clip.form = SlotForm::plainWord;
        clip.plainWord = static_cast<std::int64_t>(w == 4 ? *u32(parsed.data, slot) : *u64(parsed.data, slot));
        return clip;
    }
    // clipDeclaration is set by now, so a reference that can't be read compares unequal and leaves
    // the form at none.
    if (backReference(parsed, slot) != clipDeclaration) return clip;
    const auto size = ownerSize(parsed.data, slot + w, g);
    if (!size) return clip;
    clip.form = SlotForm::backReference;
    clip.sizeField = slot + w;
    clip.bodyStart = slot + w + g.sizeWidth;
    // This end isn't compared with the event or the file here; a reader of the body has to do that
    // first, as the two below do.
    clip.bodyEnd = clip.bodyStart + *size;
    return clip;
}

// Turns the slot into the number kept as clipRef: with an archive base of 64, a size field at 1064
// gives 1000. A plain word is returned as it stands, without the base.
std::optional<std::int64_t> clipReferenceOf(const CPRParsedFile& parsed, const ClipObject& clip) {
    switch (clip.form) {
        case SlotForm::none: return std::nullopt;
        case SlotForm::plainWord: return clip.plainWord;
        default:
            if (clip.sizeField < parsed.geometry.archiveBase) return std::nullopt;
            return clip.sizeField - parsed.geometry.archiveBase;
    }
}

bool holdsClip(const ClipObject& clip) {
    return clip.form == SlotForm::backReference || clip.form == SlotForm::inlineObject;
}

// Walks the clip body to the object after its region markers and accepts it when it refers to the
// FNPath class. Both event fields are set at the very end, so an early return leaves them as they
// were. Clips declared inline are not read here.
void readFNPathReference(const CPRParsedFile& parsed, const CPRClipClasses& classes, std::int64_t P, std::int64_t N,
                         const ClipObject& clip, CPRAudioEventModel& event) {
    const auto& bytes = parsed.data;
    const auto& g = parsed.geometry;
    const auto pathDeclaration = declarationOffset(classes.fnPath);
    if (clip.form != SlotForm::backReference || !pathDeclaration) return;
    const auto clipSize = clip.bodyEnd - clip.bodyStart;
    if (clipSize < 1 || clip.bodyEnd > P + N) return;
    const auto end = clip.bodyEnd;
    auto p = clip.bodyStart;
    const auto nameLength = u32(bytes, p);
    if (!nameLength || *nameLength < 4 || static_cast<std::int64_t>(*nameLength) > end - p - 4) return;
    p += 4 + *nameLength;
    // The 16 bytes are the word 10, a double and the marker count (4 + 8 + 4). The double is
    // checked but not kept.
    if (p + 16 > end || u32(bytes, p) != 10u) return;
    const auto value = *f64(bytes, p + 4);
    if (!std::isfinite(value) || !(value > 0.0)) return;
    const auto count = static_cast<std::int64_t>(*u32(bytes, p + 12));
    p += 16;
    // Each marker takes at least a reference and a size field, which bounds a damaged count: with
    // widths of 4 and 4, 80 bytes left allow at most 10.
    if (count > (end - p) / (g.referenceWidth + g.sizeWidth)) return;
    const auto markerDeclaration = declarationOffset(classes.regionMarker);
    if (count > 0 && !markerDeclaration) return;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t sizeAt = 0;
        if (isFullMarker(bytes, p, g.referenceWidth)) {
            // The stored length of 14 is 13 letters and the closing zero. A 2-byte revision
            // follows, so with 4-byte references the size field starts 24 bytes after p.
            const auto length = u32(bytes, p + g.referenceWidth);
            if (!length || *length != 14 || !matches(bytes, p + g.referenceWidth + 4, std::string_view("MRegionMarker\0", 14)) ||
                u16(bytes, p + g.referenceWidth + 4 + 14) != 2)
                return;
            sizeAt = p + g.referenceWidth + 4 + 14 + 2;
        } else if (backReference(parsed, p) == markerDeclaration) {
            // markerDeclaration is set whenever the loop runs, so an unreadable reference can't
            // match it by both being empty.
            sizeAt = p + g.referenceWidth;
        } else {
            return;
        }
        const auto size = ownerSize(bytes, sizeAt, g);
        if (!size || *size < 0 || *size > end - sizeAt - g.sizeWidth) return;
        p = sizeAt + g.sizeWidth + *size;
    }
    // p now stands right after the last marker, or after the header when count is 0; the path
    // object must start exactly there.
    if (backReference(parsed, p) != pathDeclaration) return;
    const auto sizeAt = p + g.referenceWidth;
    const auto size = ownerSize(bytes, sizeAt, g);
    if (!size || *size < 1 || *size > end - sizeAt - g.sizeWidth || sizeAt < g.archiveBase) return;
    event.fnPathRef = sizeAt - g.archiveBase;
    event.hasInlineFNPath = true;
}

// Reads two independent things: regionValue by searching for a byte pattern, and the markers by
// walking the list. A list that fails partway leaves regionMarkers unchanged, though regionValue
// may already be set.
void readRegionMarkers(const CPRParsedFile& parsed, const CPRClipClasses& classes, const ClipObject& clip,
                       CPRAudioEventModel& event) {
    const auto& bytes = parsed.data;
    const auto& g = parsed.geometry;
    if (clip.form != SlotForm::backReference && clip.form != SlotForm::inlineObject) return;
    const auto start = clip.bodyStart;
    const auto end = clip.bodyEnd;
    if (start < 0 || end > CPRModelBytes::size(bytes) || end - start < 4) return;
    // Split into two literals because a hex escape takes every hex digit after it, and the A would
    // join \x05. The 9 bytes are a big-endian length of 5 and "AUID" with its zero.
    constexpr std::string_view kAUID{"\0\0\0\x05" "AUID\0", 9};
    const auto first = find(bytes, kAUID, start, end);
    // The value is taken when the pattern occurs exactly once, and the distance check keeps the 12
    // bytes before it inside the body.
    if (first >= 0 && find(bytes, kAUID, first + 1, end) < 0 && first - start >= 12)
        event.regionValue = *f64(bytes, first - 12);
    const auto nameLength = u32(bytes, start);
    if (!nameLength || static_cast<std::int64_t>(*nameLength) > end - start - 4) return;
    const auto header = start + 4 + *nameLength;
    if (header + 16 > end || u32(bytes, header) != 10u) return;
    const auto count = *u32(bytes, header + 12);
    if (count >= 4096 || count == 0) return;
    const auto markerDeclaration = declarationOffset(classes.regionMarker);
    std::vector<CPRRegionMarker> markers;
    auto p = header + 16;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t sizeAt = 0;
        if (isFullMarker(bytes, p, g.referenceWidth)) {
            const auto length = u32(bytes, p + g.referenceWidth);
            if (!length || *length != 14 || !matches(bytes, p + g.referenceWidth + 4, std::string_view("MRegionMarker\0", 14)))
                return;
            sizeAt = p + g.referenceWidth + 4 + 14 + 2;
        } else if (const auto first = u8(bytes, p); first && (*first & 0x80) && markerDeclaration) {
            sizeAt = p + g.referenceWidth;
        } else {
            return;
        }
        const auto size = ownerSize(bytes, sizeAt, g);
        const auto body = sizeAt + g.sizeWidth;
        if (!size || *size < 0 || body > end || *size > end - body) return;
        const auto wire = u32(bytes, body);
        // The 28 bytes are the length word and three 64-bit words. A wire length of 8 therefore
        // needs a size of at least 36, holds 4 bytes of text before its 4-byte ending, and puts
        // the words at body + 12.
        if (!wire || *wire < 4 || static_cast<std::int64_t>(*wire) + 28 > *size) return;
        const auto words = body + 4 + *wire;
        markers.push_back({CPRText::decodeReplacingInvalid(text(bytes, body + 4, *wire - 4)), *u64(bytes, words),
                           *u64(bytes, words + 8), *u64(bytes, words + 16)});
        // Advances by the stated size, so bytes after the three words are skipped.
        p = body + *size;
    }
    event.regionMarkers = std::move(markers);
}

}  // namespace

CPRClipClasses clipClassesOf(const CPRParsedFile& parsed) {
    const auto first = [&](std::string_view name) -> const CPRClassDecl* {
        const auto found = parsed.classesByName.find(name);
        return found == parsed.classesByName.end() ? nullptr : &found->second;
    };
    return {.audioClip = first("PAudioClip"), .fnPath = first("FNPath"), .regionMarker = first("MRegionMarker")};
}

std::optional<std::int64_t> readEventClipReference(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N) {
    return clipReferenceOf(parsed, findClip(parsed, clipClassesOf(parsed), P, N));
}

// A plain word gives false here, although readEventClipReference returns a value for it.
bool eventHoldsAudioClip(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N) {
    return holdsClip(findClip(parsed, clipClassesOf(parsed), P, N));
}

void readEventFNPathReference(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N, CPRAudioEventModel& event) {
    const auto classes = clipClassesOf(parsed);
    // The event bounds go along because the clip must end within the event for its path to be
    // read.
    readFNPathReference(parsed, classes, P, N, findClip(parsed, classes, P, N), event);
}

void readClipRegionMarkers(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N, CPRAudioEventModel& event) {
    const auto classes = clipClassesOf(parsed);
    readRegionMarkers(parsed, classes, findClip(parsed, classes, P, N), event);
}

bool readEventClip(const CPRParsedFile& parsed, std::int64_t P, std::int64_t N, CPRAudioEventModel& event) {
    return readEventClip(parsed, clipClassesOf(parsed), P, N, event);
}

bool readEventClip(const CPRParsedFile& parsed, const CPRClipClasses& classes, std::int64_t P, std::int64_t N,
                   CPRAudioEventModel& event) {
    const auto clip = findClip(parsed, classes, P, N);
    // Assigned even when empty, so an earlier clipRef is replaced, unlike the region and path
    // fields.
    event.clipRef = clipReferenceOf(parsed, clip);
    readRegionMarkers(parsed, classes, clip, event);
    if (!holdsClip(clip)) return false;
    readFNPathReference(parsed, classes, P, N, clip, event);
    return true;
}

std::optional<CPRClusterSegmentRecord> readClusterSegmentRecord(std::span<const std::byte> bytes, std::int64_t position,
                                                                std::int64_t length) {
    // 28 bytes are a 4-byte reference and three 8-byte words; 16 bytes are the same with 4-byte
    // words. Another length gives no record.
    if ((length != 28 && length != 16) || !has(bytes, position, length)) return std::nullopt;
    CPRClusterSegmentRecord record{.reference = *u32(bytes, position)};
    for (int i = 0; i < 3; ++i)
        record.values[i] = length == 28 ? *u64(bytes, position + 4 + 8 * i) : *u32(bytes, position + 4 + 4 * i);
    return record;
}

}  // namespace CPRClipReferences
