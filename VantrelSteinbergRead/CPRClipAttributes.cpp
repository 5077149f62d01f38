/*
 * Finds the optional records of an audio event's body and decodes fades and volume curves. The
 * first step is memberEndOf, which locates the end of the clip member; a counted list of tagged
 * records may start there, and parseList walks it. A second list can stand near the end of the
 * body, with no pointer to it, so withTailAttributes works back from the last name to find it.
 * Offsets in the attribute results count from the start of the payload, whereas the fade and curve
 * functions work on the whole file. Input that does not fit gives an empty result or leaves the
 * event as it was.
 */
#include "VantrelSteinbergRead/CPRClipAttributes.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/CPRNameWires.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"

#include "VantrelSteinbergData/CPRPyData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace CPRClipAttributes {
namespace {

using namespace CPRModelBytes;

// These are the four classes readFadeCurve can turn into a shape. readFadeObject walks past
// objects of other classes.
bool isCurveClass(std::string_view name) {
    return name == "MFramedSpline" || name == "MConstrainedSpline" || name == "MLinearInterpolator" ||
           name == "MEqualPowerInterpolator";
}

// The name of the class whose declaration the reference word at `at` names, as the file's
// table of declarations holds it; none when no word or no declaration is there.
std::optional<std::string_view> declaredClassAt(const CPRParsedFile& parsed, std::span<const std::byte> bytes, std::int64_t at) {
    const auto w = parsed.geometry.referenceWidth;
    const auto first = u8(bytes, at);
    // A reference word has its top bit set. Without that bit the bytes are ordinary data, and no
    // lookup is made.
    if (!first || (*first & 0x80) == 0 || !has(bytes, at, w)) return std::nullopt;
    const auto word = w == 4 ? static_cast<std::uint64_t>(*u32(bytes, at)) : *u64(bytes, at);
    // The mask leaves the offset part of the word. Offsets are stored relative to the archive
    // base, while the table is keyed by position in the file, so the base is added.
    const auto target = parsed.geometry.archiveBase + static_cast<std::int64_t>(word & parsed.geometry.referenceMask());
    const auto found = parsed.classesByOffset.find(target);
    if (found == parsed.classesByOffset.end()) return std::nullopt;
    return found->second.className;
}

// `nested`, when given, receives the embedded event record met, also when its object
// does not fit the limit (the list then fails).
std::optional<CPRClipAttributeMap> parseList(std::span<const std::byte> payload, const CPRGeometry& geometry, std::int64_t A,
                                           std::uint32_t n, std::int64_t limit, bool strict, std::int64_t S,
                                           std::int64_t* listEnd = nullptr, CPRNestedEventRecord* nested = nullptr) {
    const auto W = geometry.sizeWidth;
    CPRClipAttributeMap result;
    // The records start behind the 4-byte count. A record is a 4-byte tag, a 2-byte type and a
    // value whose length depends on the tag, so one unreadable record makes the rest unreachable
    // and fails the list.
    auto c = A + 4;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (c + 6 > limit || !has(payload, c, 6)) return std::nullopt;
        const auto tag = std::string(text(payload, c, 4));
        const auto type = *u16(payload, c + 4);
        const auto v = c + 6;
        if ((tag == "braF" || tag == "FtiP") && (type == 4 || type == 1)) {
            c = v + 8;
            if (c > limit || !has(payload, v, 8)) return std::nullopt;
            std::array<std::byte, 8> value{};
            for (int k = 0; k < 8; ++k) value[k] = payload[static_cast<std::size_t>(v + k)];
            // A tag met twice keeps the later value.
            result[tag] = value;
        } else if (tag == "vClV" && type == 34) {
            std::int64_t sizeAt;
            // Behind an alternate marker the size stands S bytes from the value's start, where S
            // is 54 for a 4-byte size field and 62 for an 8-byte one. Behind a reference word it
            // follows directly.
            if (v + W <= limit && isAlternateMarker(payload, v, W)) sizeAt = v + S;
            else if (const auto first = u8(payload, v); first && (*first & 0x80)) sizeAt = v + W;
            else return std::nullopt;
            const auto size = ownerSize(payload, sizeAt, geometry);
            const auto body = sizeAt + W;
            if (!size || *size < 0 || body > limit) return std::nullopt;
            result[tag] = CPRClipAttributeObject{body, *size};
            c = body + *size;
        } else if (tag == "tNFC" && type == 146) {
            if (v + W + 4 > limit) return std::nullopt;
            std::int64_t sizeAt;
            if (isFullMarker(payload, v, W) || isAlternateMarker(payload, v, W)) {
                const auto length = u32(payload, v + W);
                if (!length) return std::nullopt;
                // The marker is followed by a 4-byte name length, the name and two more bytes
                // before the size field.
                sizeAt = v + W + 4 + *length + 2;
            } else if (const auto first = u8(payload, v); first && (*first & 0x80)) {
                sizeAt = v + W;
            } else {
                return std::nullopt;
            }
            const auto size = ownerSize(payload, sizeAt, geometry);
            const auto body = sizeAt + W;
            // This is filled in before the size is checked, so a caller can learn of a record
            // whose object does not fit. With several such records the last one met stays.
            if (nested && size)
                *nested = CPRNestedEventRecord{.recordOffset = c, .sizeField = sizeAt, .bodyStart = body, .bodySize = *size};
            if (!size || *size < 0 || body > limit) return std::nullopt;
            // The embedded event is stepped over and leaves no entry in the result. It is reported
            // through `nested` alone.
            c = body + *size;
        } else {
            // The length of an unknown record cannot be told, so there is no way to step to the
            // next one.
            return std::nullopt;
        }
    }
    // An object's size may carry c past the limit, which is caught here. Strict reading also
    // demands an exact end at the limit, which is how the backward searches tell a real list from
    // bytes that happen to look like one.
    if (c > limit || (strict && c != limit)) return std::nullopt;
    if (listEnd) *listEnd = c;
    return result;
}

// Whether the four bytes at x are a count of 1 to 7 and the record behind it has a tag and
// type a list can open with; a list at x reads only where this holds.
bool opensList(const std::uint8_t* data, std::int64_t length, std::int64_t x, std::int64_t limit) {
    // Ten bytes are the count, the first tag and its type, the least needed for a decision.
    if (x < 0 || x + 10 > length || x + 10 > limit) return false;
    const auto* at = data + x;
    // Numbers are stored with the high byte first, so a count of 1 to 7 is three zero bytes and
    // then the count itself.
    if (at[3] < 1 || at[3] > 7 || at[2] != 0 || at[1] != 0 || at[0] != 0) return false;
    const std::string_view tag(reinterpret_cast<const char*>(at + 4), 4);
    const auto type = static_cast<std::uint16_t>((at[8] << 8) | at[9]);
    if (tag == "braF" || tag == "FtiP") return type == 4 || type == 1;
    if (tag == "vClV") return type == 34;
    if (tag == "tNFC") return type == 146;
    return false;
}

// How far back from the end of the records the search for their count looks.
constexpr std::int64_t kAttributeSearchSpan = 2048;

const CPRPyData* presetList(const char* key) { return &CPRPyData::lookup("_clip_attrs", key); }

double number(const CPRPyData& value) {
    if (const auto* d = std::get_if<double>(&value.value)) return *d;
    return static_cast<double>(value.intValue());
}

// clipMemberEnd with the clip class's first declaration looked up already (none when the
// file declares no clip class).
std::optional<std::int64_t> memberEndOf(std::span<const std::byte> payload, const CPRParsedFile& parsed,
                                        const CPRClassDecl* clip) {
    const auto W = parsed.geometry.sizeWidth;
    // The clip member starts at byte 26 of the event's body and takes at least one word of width
    // W.
    if (size(payload) < W + 26 || !clip) return std::nullopt;
    if (isFullMarker(payload, 26, W) || isAlternateMarker(payload, 26, W)) {
        const auto owner = CPRChunkChain::findFirstOwnerOfClass(payload, 26, size(payload), *clip, parsed.geometry);
        if (!owner) return std::nullopt;
        return owner->bodyStart + owner->bodySize;
    }
    const auto first = *u8(payload, 26);
    // A word without the top bit names no object. The member is then that word alone and ends at
    // 26 + W.
    if ((first & 0x80) == 0) return 26 + W;
    if (const auto name = declaredClassAt(parsed, payload, 26); !name || *name != "PAudioClip") return std::nullopt;
    const auto size = ownerSize(payload, 26 + W, parsed.geometry);
    // The reference and the size come first. With W = 4 the body starts at 34, and a size of 100
    // puts the end at 134.
    const auto body = 26 + 2 * W;
    if (!size || body > CPRModelBytes::size(payload) || *size < 0) return std::nullopt;
    return body + *size;
}

const CPRClassDecl* audioClipClass(const CPRParsedFile& parsed) {
    const auto clip = parsed.classesByName.find("PAudioClip");
    return clip == parsed.classesByName.end() ? nullptr : &clip->second;
}

}  // namespace

std::optional<std::int64_t> clipMemberEnd(std::span<const std::byte> payload, const CPRParsedFile& parsed) {
    return memberEndOf(payload, parsed, audioClipClass(parsed));
}

std::optional<std::int64_t> attributeRecordsEnd(std::span<const std::byte> payload, const CPRParsedFile& parsed,
                                                std::int64_t at) {
    const auto n = u32(payload, at);
    if (!n || *n > 7) return std::nullopt;
    // An empty list is its 4-byte count and nothing more. This differs from a count above 7, which
    // gives no end at all.
    if (*n == 0) return at + 4;
    std::int64_t end = at + 4;
    if (!parseList(payload, parsed.geometry, at, *n, size(payload), false, 2 * parsed.geometry.sizeWidth + 46, &end))
        return std::nullopt;
    return end;
}

std::optional<CPRNestedEventRecord> nestedEventRecord(std::span<const std::byte> payload, const CPRParsedFile& parsed) {
    const auto e = clipMemberEnd(payload, parsed);
    if (!e) return std::nullopt;
    const auto n = u32(payload, *e);
    if (!n || *n < 1 || *n > 7) return std::nullopt;
    // -1 marks that no record was met, as a real offset is never negative.
    CPRNestedEventRecord record{.recordOffset = -1};
    // The result is left aside on purpose: the list may fail after the embedded record, or because
    // of it, and the record still counts.
    parseList(payload, parsed.geometry, *e, *n, size(payload), false, 2 * parsed.geometry.sizeWidth + 46, nullptr, &record);
    if (record.recordOffset < 0) return std::nullopt;
    return record;
}

CPRMemberRecords readMemberRecords(std::span<const std::byte> payload, const CPRParsedFile& parsed) {
    // Looks the clip class up for this one call. Code that reads many events can look it up once
    // and use the overload that takes it.
    return readMemberRecords(payload, parsed, audioClipClass(parsed));
}

CPRMemberRecords readMemberRecords(std::span<const std::byte> payload, const CPRParsedFile& parsed,
                                   const CPRClassDecl* audioClip) {
    CPRMemberRecords records{.memberEnd = memberEndOf(payload, parsed, audioClip)};
    // The members of the result are filled in step by step. With no member end the others stay
    // unset, since the list can be located only from there.
    if (!records.memberEnd) return records;
    const auto e = *records.memberEnd;
    const auto n = u32(payload, e);
    if (!n || *n > 7) return records;
    if (*n == 0) {
        records.recordsEnd = e + 4;
        return records;
    }
    // One reading of the list gives its end and attributes where it reads, and the nested
    // event record met in it also where a later record does not read.
    std::int64_t end = e + 4;
    CPRNestedEventRecord nested{.recordOffset = -1};
    auto list = parseList(payload, parsed.geometry, e, *n, size(payload), false, 2 * parsed.geometry.sizeWidth + 46, &end,
                          &nested);
    if (list) {
        records.recordsEnd = end;
        records.attributes = std::move(*list);
    }
    if (nested.recordOffset >= 0) records.nested = nested;
    return records;
}

namespace {

// readClipAttributes behind the attributes `D` of the records behind the clip member.
CPRClipAttributeMap withTailAttributes(std::span<const std::byte> payload, const CPRParsedFile& parsed, std::int64_t tailFrom,
                                       CPRClipAttributeMap D) {
    const auto& g = parsed.geometry;
    const auto W = g.sizeWidth;
    const auto S = 2 * W + 46;
    const auto length = size(payload);
    // In a RIF2 file a list that reads at byte 34 is the complete answer. The attributes in D are
    // then dropped, not merged.
    if (g.tag == "RIF2" && length >= 42) {
        const auto n = *u32(payload, 34);
        if (n >= 1 && n <= 7)
            if (auto list = parseList(payload, g, 34, n, length, false, S)) return *list;
    }
    constexpr std::string_view kTerminator{"\0\xEF\xBB\xBF", 4};
    const auto i = CPRNameWires::lastOccurrence(payload, kTerminator, tailFrom, length);
    if (i <= 5) return D;
    std::int64_t s = -1;
    for (std::int64_t k = 5; i - k >= 1; ++k)
        if (u32(payload, i - k) == static_cast<std::uint32_t>(k)) {
            s = i - k;
            break;
        }
    if (s < 0) return D;
    // These are the bytes of a full marker that declares the class MFade: W - 1 bytes of FF, one
    // FE, the name length 6 and the name with its zero.
    std::string pattern(static_cast<std::size_t>(W - 1), '\xFF');
    pattern += '\xFE';
    pattern += std::string_view("\0\0\0\x06" "MFade\0", 10);
    const auto j = CPRNameWires::lastOccurrence(payload, pattern, std::min(tailFrom, s), s);
    // E is where the list has to end: four bytes before the last MFade declaration ahead of the
    // name, or twenty bytes before the name's length word if there is none.
    const auto E = j >= 0 ? j - 4 : s - 20;
    if (const auto x = attributeListBefore(payload, g, E))
        if (auto list = parseList(payload, g, *x, *u32(payload, *x), E, true, S)) {
            // Records near the end of the body win over those behind the clip member when both
            // have the same tag.
            for (auto& [tag, value] : *list) D[tag] = value;
            return D;
        }
    return D;
}

}  // namespace

CPRClipAttributeMap readClipAttributes(std::span<const std::byte> payload, const CPRParsedFile& parsed, std::int64_t tailFrom) {
    const auto length = size(payload);
    CPRClipAttributeMap D;
    if (const auto e = clipMemberEnd(payload, parsed); e && *e + 4 <= length) {
        // The test for *e + 4 above keeps this read inside the payload, as the member's size may
        // claim more bytes than there are.
        const auto n = *u32(payload, *e);
        if (n >= 1 && n <= 7)
            if (auto list = parseList(payload, parsed.geometry, *e, n, length, false, 2 * parsed.geometry.sizeWidth + 46))
                D = std::move(*list);
    }
    return withTailAttributes(payload, parsed, tailFrom, std::move(D));
}

CPRClipAttributeMap readClipAttributes(std::span<const std::byte> payload, const CPRParsedFile& parsed, std::int64_t tailFrom,
                                       std::optional<CPRClipAttributeMap> memberAttributes) {
    // Takes attributes that readMemberRecords has already produced, which spares a second walk of
    // the same list. None is treated as an empty map.
    return withTailAttributes(payload, parsed, tailFrom, memberAttributes ? std::move(*memberAttributes) : CPRClipAttributeMap{});
}

std::optional<std::int64_t> attributeListBeforePlain(std::span<const std::byte> payload, const CPRGeometry& geometry,
                                                     std::int64_t end) {
    const auto S = 2 * geometry.sizeWidth + 46;
    const auto floor = std::max<std::int64_t>(end - kAttributeSearchSpan, -1);
    // The shortest list has 18 bytes: 4 for the count, 6 for tag and type and 8 for a value. The
    // walk goes backwards, so the list starting nearest to `end` is returned.
    for (auto x = end - 18; x > floor; --x) {
        const auto n = u32(payload, x);
        if (!n || *n < 1 || *n > 7) continue;
        if (parseList(payload, geometry, x, *n, end, true, S)) return x;
    }
    return std::nullopt;
}

std::optional<std::int64_t> attributeListBefore(std::span<const std::byte> payload, const CPRGeometry& geometry,
                                                std::int64_t end) {
    // A list reads only where its first record's tag stands four bytes after the count
    // ("braF", "FtiP", "vClV" or "tNFC"): the starts looked at are those of the tags met in
    // the span, the nearest first. Most events hold no list there, and a look at every start
    // of the span was most of an event's attribute read. The tags are found by a byte each
    // holds once, looked for once in the span: the F of three of them and the V of the
    // fourth, instead of a search of the span for each tag.
    const auto S = 2 * geometry.sizeWidth + 46;
    const auto length = size(payload);
    const auto* data = reinterpret_cast<const std::uint8_t*>(payload.data());
    // Starts reach back less than 2048 bytes and do not go below 0. For an end of 3000 they run
    // from 953 to 2982.
    const auto floor = std::max<std::int64_t>(end - kAttributeSearchSpan, -1);
    const auto highest = end - 18;
    const auto lowest = std::max<std::int64_t>(floor + 1, 0);
    if (highest < lowest) return std::nullopt;
    // The tags starting in [windowFrom, windowTo - 4], as the byte search of each finds them.
    const auto windowFrom = lowest + 4;
    // A tag stands 4 to 8 bytes behind its list's start, so the window is the range of starts
    // moved by that much. For starts 953 to 2982 it covers bytes 957 up to 2990, cut at the end of
    // the payload.
    const auto windowTo = std::min(highest + 8, length);
    struct TagOnKey {
        std::string_view tag;
        std::int64_t keyAt;
    };
    // keyAt is the place of the key byte within the tag. An F found at k can belong to braF
    // starting at k - 3, FtiP at k or tNFC at k - 2.
    constexpr std::array<TagOnKey, 3> kOnF = {{{"braF", 3}, {"FtiP", 0}, {"tNFC", 2}}};
    constexpr std::array<TagOnKey, 1> kOnV = {{{"vClV", 3}}};
    std::vector<std::int64_t> starts;
    const auto collect = [&](std::uint8_t key, std::span<const TagOnKey> tags) {
        for (auto k = windowFrom; k < windowTo;) {
            const void* found = std::memchr(data + k, key, static_cast<std::size_t>(windowTo - k));
            if (found == nullptr) return;
            k = static_cast<const std::uint8_t*>(found) - data;
            for (const auto& [tag, keyAt] : tags) {
                const auto t = k - keyAt;
                // The memory compare runs only once the four bytes are known to lie in the window.
                // The list starts at its count, four bytes before the tag.
                if (t >= windowFrom && t + 4 <= windowTo && std::memcmp(data + t, tag.data(), 4) == 0) starts.push_back(t - 4);
            }
            ++k;
        }
    };
    if (windowFrom < windowTo) {
        collect('F', kOnF);
        collect('V', kOnV);
    }
    // The two searches each add starts in rising order, so the mix has to be sorted to put the
    // start nearest to `end` first.
    std::sort(starts.begin(), starts.end(), std::greater<>());
    for (const auto x : starts)
        if (opensList(data, length, x, end) && parseList(payload, geometry, x, data[x + 3], end, true, S)) return x;
    return std::nullopt;
}

std::optional<CPRFadeModel> readFadeObject(const CPRParsedFile& parsed, std::int64_t start, std::int64_t size, bool isFadeOut) {
    const auto& bytes = parsed.data;
    const auto W = parsed.geometry.sizeWidth;
    const auto end = start + size;
    // The names are views of the bytes and of the declarations' table, not copies: the walk
    // meets names at many places of a fade object.
    auto printableName = [&](std::int64_t at, std::int64_t length) -> std::optional<std::string_view> {
        // The declared length includes the byte that ends the name, so one character less is read
        // and checked.
        if (length < CPRObjectIndex::kMinDeclaredLength || length > CPRObjectIndex::kMaxDeclaredLength || !has(bytes, at, length - 1))
            return std::nullopt;
        const auto name = text(bytes, at, length - 1);
        for (const char c : name)
            if (c < 0x20 || c > 0x7E) return std::nullopt;
        return name;
    };
    for (auto s = start; s < end - 8;) {
        if (isAlternateMarker(bytes, s, W)) {
            const auto length = u32(bytes, s + W);
            // An alternate marker with a readable name is stepped over together with that name.
            // Otherwise the walk moves on by one byte, as the match may have been chance.
            if (length && s + W + 4 + *length <= end && printableName(s + W + 4, *length)) s += W + 4 + *length;
            else ++s;
            continue;
        }
        if (isFullMarker(bytes, s, W)) {
            const auto length = u32(bytes, s + W);
            const auto name = length ? printableName(s + W + 4, *length) : std::nullopt;
            // q is where the object's body starts. With W = 4 and a name length of 14 it is s +
            // 28. A missing length gives end + 1, so the next test refuses it.
            const auto q = length ? s + W + 4 + *length + 2 + W : end + 1;
            if (!name || q > end) {
                ++s;
                continue;
            }
            const auto Z = *ownerSize(bytes, q - W, parsed.geometry);
            if (isCurveClass(*name))
                if (auto fade = readFadeCurve(*name, q, Z, bytes, end, isFadeOut)) return fade;
            // An object that gave no fade is passed over whole, so its contents are not searched.
            // A size below 1 moves the walk one byte, which keeps it going forward.
            s = Z >= 1 && Z < end ? q + Z : s + 1;
            continue;
        }
        if (const auto name = declaredClassAt(parsed, bytes, s); name && isCurveClass(*name)) {
            // A class declared earlier in the file is named by a reference word alone, so the size
            // follows at s + W and the body at s + 2 * W.
            if (const auto Z = ownerSize(bytes, s + W, parsed.geometry))
                if (auto fade = readFadeCurve(*name, s + 2 * W, *Z, bytes, end, isFadeOut)) return fade;
        }
        ++s;
    }
    return std::nullopt;
}

std::optional<CPRFadeModel> readFadeCurve(std::string_view className, std::int64_t p, std::int64_t z,
                                          std::span<const std::byte> bytes, std::int64_t limit, bool isFadeOut) {
    const auto n = u32(bytes, p);
    // The body holds a 4-byte count and 16 bytes for a point, so two points need a z of at least
    // 36. The product is worked out in 64 bits, where a large count cannot wrap round and pass the
    // test.
    if (!n || *n <= 1 || z < 0 || 16 * static_cast<std::int64_t>(*n) + 4 > z || p + z > limit || !has(bytes, p, z))
        return std::nullopt;
    // The last point's x is the length of the fade, and its file position is kept in objectOffset.
    // With three points it stands at p + 36.
    const auto last = p + 4 + 16 * (static_cast<std::int64_t>(*n) - 1);
    CPRFadeModel fade{.length = *f64(bytes, last), .objectOffset = last};
    // The curvature is a double directly behind the body, outside z. Where it does not fit before
    // the limit, 0.5 is used.
    fade.curvature = p + z + 8 <= limit && has(bytes, p + z, 8) ? *f64(bytes, p + z) : 0.5;
    auto points = [&] {
        std::vector<CPRCurvePoint> result;
        for (std::uint32_t i = 0; i < *n; ++i) {
            const auto x = *f64(bytes, p + 4 + 16 * i);
            // The x values are divided by the length to run from 0 to 1, as the presets are held.
            // A length of zero would divide by zero, so x becomes 0.
            result.push_back({fade.length == 0.0 ? 0.0 : x / fade.length, *f64(bytes, p + 12 + 16 * i)});
        }
        return result;
    };
    if (className == "MFramedSpline" || className == "MConstrainedSpline") {
        fade.shape = className == "MConstrainedSpline" ? CPRFadeShape::dampedSpline : CPRFadeShape::spline;
        fade.presetIndex = matchSplinePreset(points(), isFadeOut);
        return fade;
    }
    fade.shape = className == "MEqualPowerInterpolator" ? CPRFadeShape::equalPower : CPRFadeShape::linear;
    // With two points the line is straight and has no preset to look for. With more it is compared
    // like a spline, though its shape stays linear.
    if (className == "MLinearInterpolator" && *n != 2 && fade.length != 0.0)
        fade.presetIndex = matchSplinePreset(points(), isFadeOut);
    // With three points the middle one tells the curvature and replaces the value read above. A
    // middle x of 0.3 in a fade of 1.2 gives 0.25.
    if (fade.shape == CPRFadeShape::equalPower && *n == 3 && fade.length != 0.0) fade.curvature = *f64(bytes, p + 4 + 16) / fade.length;
    return fade;
}

std::optional<std::int64_t> matchSplinePreset(const std::vector<CPRCurvePoint>& points, bool isFadeOut) {
    // Fade-ins are tried against two lists, the plain one first. The number returned counts from 1
    // within the list that matched, so it does not tell which of the two that was.
    const std::vector<const char*> keys = isFadeOut ? std::vector<const char*>{"SPLINE_POINTS_OUT"}
                                                    : std::vector<const char*>{"SPLINE_POINTS_IN", "SPLINE_POINTS_IN_XF"};
    for (const auto* key : keys) {
        const auto& presets = presetList(key)->listValue();
        for (std::size_t k = 0; k < presets.size(); ++k) {
            const auto& preset = presets[k].listValue();
            if (preset.size() != points.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < preset.size() && same; ++i) {
                const auto& point = preset[i].listValue();
                // Both coordinates may differ by up to 0.001. The number of points has to be
                // equal, and the first preset that fits is returned.
                same = point.size() == 2 && std::abs(number(point[0]) - points[i].x) <= 0.001 &&
                       std::abs(number(point[1]) - points[i].y) <= 0.001;
            }
            if (same) return static_cast<std::int64_t>(k + 1);
        }
    }
    return std::nullopt;
}

void readVolumeCurve(const CPRParsedFile& parsed, std::span<const std::byte> payload, std::int64_t P, std::int64_t N,
                     CPRAudioEventModel& event) {
    readVolumeCurve(parsed, readClipAttributes(payload, parsed), payload, P, N, event);
}

void readVolumeCurve(const CPRParsedFile& parsed, const CPRClipAttributeMap& attributes, std::span<const std::byte> payload,
                     std::int64_t P, std::int64_t N, CPRAudioEventModel& event) {
    if (const auto found = attributes.find("vClV"); found != attributes.end())
        if (const auto* object = std::get_if<CPRClipAttributeObject>(&found->second)) {
            // The offset counts from the start of the payload, so the payload must be the event's
            // body starting at P for P + o below to be a position in the file.
            const auto o = object->bodyOffset;
            const auto l = object->length;
            if (l > 3 && o >= 0 && has(payload, o, l)) {
                const auto n = static_cast<std::int64_t>(*u32(payload, o));
                // At least two points are required, and 4 + 16 * n bytes must fit in the object:
                // 36 for two points. Otherwise the search below is tried.
                if (n > 1 && 16 * n + 4 <= l) {
                    std::vector<CPRCurvePoint> curve;
                    for (std::int64_t i = 0; i < n; ++i)
                        curve.push_back({*f64(payload, o + 4 + 16 * i), *f64(payload, o + 12 + 16 * i)});
                    event.volumeCurve = std::move(curve);
                    event.volumeCurveOffset = P + o;
                    return;
                }
            }
        }
    const auto node = parsed.classesByName.find("VolumeCurveDataNode");
    const auto point = parsed.classesByName.find("VolumeCurveEvent");
    if (node == parsed.classesByName.end() || point == parsed.classesByName.end()) return;
    for (const auto& owner : parsed.ownersOf(node->second, P, P + N)) {
        // The number of points is at byte 16 of the node, so 20 bytes are the least that can hold
        // it. Shorter nodes are passed over.
        if (owner.bodySize < 20) continue;
        const auto Q = owner.bodyStart;
        const auto m = *u32(parsed.data, Q + 16);
        std::vector<CPRCurvePoint> curve;
        for (const auto& item : parsed.ownersOf(point->second, Q, Q + owner.bodySize)) {
            // An item too short for its two doubles adds no point, and the walk goes on with the
            // next.
            if (item.bodySize >= 16)
                curve.push_back({*f64(parsed.data, item.bodyStart), *f64(parsed.data, item.bodyStart + 8)});
            if (curve.size() >= m) break;
        }
        event.volumeCurve = std::move(curve);
        event.volumeCurveOffset = Q;
        // The first node long enough to hold a count decides the curve, and later nodes are not
        // looked at.
        return;
    }
}

}  // namespace CPRClipAttributes
