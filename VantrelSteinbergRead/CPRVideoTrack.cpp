/*
 * Decodes the payload of one video track by walking it front to back, each step starting at the
 * offset where the previous one ended. The prefix leads to a sized event list, then to a suffix
 * whose layout is chosen by its entry count and by the container, then to a state owner and a
 * final block that must end exactly at the payload end. The suffix may hold Track Versions, whose
 * event lists go through the same list reader as the track's own. One declaration context is
 * handed through all the steps, and class references are looked up in it, so the pieces have to be
 * read in file order.
 */
#include "VantrelSteinbergRead/CPRVideoTrack.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRVideoDescriptor.h"
#include "VantrelSteinbergRead/detail/CPRMediaBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"
#include "VantrelSteinbergData/CPRPyData.h"

#include <algorithm>
#include <cmath>

namespace CPRVideoTracks {

using namespace CPRMediaBytes;
using CPRMediaOwners::readMediaOwner;
using CPRMediaOwners::readMediaString;
using CPRWire::fail;

namespace {

// A scalar entry takes 14 bytes: a 4-byte tag, this 2-byte type and 8 bytes of value. An object
// entry has the same 6-byte head, and its owner follows at +6.
constexpr std::uint16_t kScalar = 1;
constexpr std::uint16_t kObject = 0x22;

// One track being read: the file, its geometry, the declaration context and the track end.
struct Track {
    Bytes bytes;
    const CPRGeometry& geometry;
    // Held by reference, so a const Track still hands a mutable context to the owner readers.
    CPRMediaOwnerContext& context;
    std::int64_t end = 0;

    bool entry(std::int64_t at, std::string_view tag, std::uint16_t type) const {
        // For an object only the head is measured here; the owner behind it has to be checked by
        // whoever reads it. The room test comes first, because u16 then reads at + 4 directly.
        const auto length = type == kScalar ? 14 : 6;
        return fits(bytes, at, length, end) && matches(bytes, at, end, tag) && u16(bytes, at + 4) == type;
    }
    bool scalars(std::int64_t at, std::initializer_list<std::string_view> tags) const {
        for (const auto tag : tags) {
            if (!entry(at, tag, kScalar)) return false;
            // The tags must follow one another without gaps: three tags tried at 500 are looked
            // for at 500, 514 and 528.
            at += 14;
        }
        return true;
    }
};

// Whether a class reference at `at` (room for it before `end`) resolves to `className`.
bool referenceResolvesTo(Bytes bytes, const CPRGeometry& geometry, const CPRMediaOwnerContext& context, std::int64_t at,
                         std::int64_t end, std::string_view className) {
    // Room is tested before the reference is decoded. A reference to a class that is not yet in
    // the context yields false, not an error, so each caller can fail with its own message.
    if (!fits(bytes, at, geometry.referenceWidth, end) || !atTopBit(bytes, at, end)) return false;
    const auto declaration = context.declarations.find(readOwnerReference(bytes, at, geometry));
    return declaration != context.declarations.end() && declaration->second.className == className;
}

// The body end after the owner size at `sizeOffset`, or -1 when the size is negative,
// has no room or passes `end`.
std::int64_t sizedBodyEnd(Bytes bytes, const CPRGeometry& geometry, std::int64_t sizeOffset, std::int64_t end) {
    if (!fits(bytes, sizeOffset, geometry.sizeWidth, end)) return -1;
    const auto size = static_cast<std::int64_t>(word(bytes, sizeOffset, geometry.sizeWidth));
    const auto bodyStart = sizeOffset + geometry.sizeWidth;
    // The size is compared with the room left instead of being added to the start first, so a huge
    // value cannot overflow. With sizeOffset 100, a size width of 4 and end 150, the body starts
    // at 104 and a size of 46 is the largest accepted.
    if (size < 0 || size > std::min(end, static_cast<std::int64_t>(bytes.size())) - bodyStart) return -1;
    return bodyStart + size;
}

// `end` is where the track's state owner must begin. `versions` stays empty for the suffix shapes
// that carry no Track Version collection.
struct Suffix {
    std::int64_t end = 0;
    std::vector<CPRMediaMemberAuthority> versions;
};

// `chained` asks for a declaration that also names the base classes CmArray and CmContainer;
// otherwise the collection class must stand alone. The frame's body end becomes the end of the
// suffix, since the collection is the last entry in the shapes that come here.
Suffix collection(const Track& track, std::int64_t at, bool chained) {
    const auto frame = chained ? readMediaOwner(track.bytes, track.geometry, track.context, at, track.end,
                                                "MTrackVariationCollection", {0}, {{"CmArray", 0}, {"CmContainer", 0}})
                               : readMediaOwner(track.bytes, track.geometry, track.context, at, track.end,
                                                "MTrackVariationCollection", {0});
    return {frame.bodyEnd, readVideoVersions(track.bytes, track.geometry, track.context, frame.bodyStart, frame.bodyEnd)};
}

// A base marker at `at` means that the declaration starts with its base classes, so the marker
// alone decides which form is demanded.
Suffix collectionChainedIfDeclared(const Track& track, std::int64_t at) {
    return collection(track, at, atBaseMarker(track.bytes, track.geometry, at, track.end));
}

// The notepad ("UTextEditorBuffer"), declared with its base class or plain; returns its body end.
std::int64_t notepad(const Track& track, std::int64_t at) {
    // The same marker test as for the collection, here with CmBuffer as the one base class. The
    // body itself is not decoded: callers need only its end, where the next entry must start.
    if (atBaseMarker(track.bytes, track.geometry, at, track.end))
        return readMediaOwner(track.bytes, track.geometry, track.context, at, track.end, "UTextEditorBuffer", {1},
                              {{"CmBuffer", 0}})
            .bodyEnd;
    return readMediaOwner(track.bytes, track.geometry, track.context, at, track.end, "UTextEditorBuffer", {1}).bodyEnd;
}

// Marked noreturn so that the cases of readSuffix can end in this call without falling through to
// the next case. The dump starts after the 4-byte count and shows at most 72 bytes, fewer near the
// track end.
[[noreturn]] void unsupported(const Track& track, std::int64_t q, std::uint32_t count) {
    const auto e0 = q + 4;
    throw CPRError::malformedAt("unsupported video-track suffix family at " + std::to_string(q) + " count=" +
                                    std::to_string(count) + " bytes=" + hex(track.bytes, e0, std::min(e0 + 72, track.end)),
                                q);
}

std::string foundTag(const Track& track, std::int64_t x) {
    // Used for error text only, so a tag cut off by the track end gives a word instead of a second
    // error.
    if (!fits(track.bytes, x, 4, track.end)) return "truncated";
    const auto text = CPRText::view(track.bytes.subspan(static_cast<std::size_t>(x), 4));
    // Control bytes are shown as "?" too: a message must stay one printable line.
    const bool printable = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    return CPRText::isValidUTF8(text) && printable ? std::string(text) : std::string("?");
}

// Nuendo's own suffix: DILT, FhsV, then an optional colour and an optional notepad
// (their number is the count minus three), then the Track Versions by reference.
Suffix genericSuffix(const Track& track, std::int64_t e0, std::uint32_t count) {
    const auto w = track.geometry.referenceWidth;
    auto x = e0;
    for (const std::string_view tag : {"DILT", "FhsV"}) {
        if (!track.entry(x, tag, kScalar))
            throw CPRError::malformedAt("invalid Nuendo video-track scalar at " + std::to_string(x) + " (expected " +
                                            std::string(tag) + ", found " + foundTag(track, x) + ")",
                                        x);
        x += 14;
    }
    // Colour and notepad are found by their tags, in this order, and counted. The total is then
    // held against the declared count: 3 means neither, 4 means one of them, 5 means both.
    std::uint32_t optional = 0;
    if (fits(track.bytes, x, 14, track.end) && matches(track.bytes, x, track.end, "braF")) {
        // Once the tag matches, a wrong type is an error; the entry is not treated as absent.
        if (u16(track.bytes, x + 4) != kScalar) fail("invalid video-track colour owner", x);
        ++optional;
        x += 14;
    }
    if (fits(track.bytes, x, 6, track.end) && matches(track.bytes, x, track.end, "daPN")) {
        if (u16(track.bytes, x + 4) != kObject) fail("invalid video-track notepad owner", x);
        if (!referenceResolvesTo(track.bytes, track.geometry, track.context, x + 6, track.end, "UTextEditorBuffer"))
            fail("invalid video-track notepad reference", x + 6);
        // The notepad is skipped by its size, without looking inside.
        const auto notepadEnd = sizedBodyEnd(track.bytes, track.geometry, x + 6 + w, track.end);
        if (notepadEnd < 0) fail("video-track notepad exceeds owner", x + 6 + w);
        x = notepadEnd;
        ++optional;
    }
    // The subtraction is unsigned but does not wrap, because readSuffix comes here only with a
    // count of 3, 4 or 5.
    if (optional != count - 3) fail("invalid video-track suffix count", x);
    // The collection is the last counted entry. In this layout its class must be a reference to an
    // earlier declaration; the inline declarations are handled in readSuffix.
    if (!track.entry(x, "iCVT", kObject)) fail("missing video-version owner", x);
    if (!referenceResolvesTo(track.bytes, track.geometry, track.context, x + 6, track.end, "MTrackVariationCollection"))
        fail("invalid video-version reference", x + 6);
    const auto bodyEnd = sizedBodyEnd(track.bytes, track.geometry, x + 6 + w, track.end);
    if (bodyEnd < 0) fail("video-version collection exceeds owner", x + 6 + w);
    const auto bodyStart = x + 6 + w + track.geometry.sizeWidth;
    return {bodyEnd, readVideoVersions(track.bytes, track.geometry, track.context, bodyStart, bodyEnd)};
}

// The suffix after the event list: the first family whose shape matches, by count and container.
Suffix readSuffix(const Track& track, std::int64_t q) {
    if (q > track.end - 4 || !fits(track.bytes, q, 4, track.end)) fail("invalid video-track suffix count", q);
    const auto count = u32(track.bytes, q);
    const auto e0 = q + 4;
    const bool rif2 = isRIF2(track.geometry);
    const auto room = [&](std::int64_t n) { return fits(track.bytes, e0, n, track.end); };
    switch (count) {
        // Count 2 means different things per container: outside RIF2 it is two scalars of 14
        // bytes, 28 in all; in RIF2 it is one scalar and the version collection, whose owner
        // starts at 14 + 6 = 20.
        case 2:
            if (!rif2) {
                if (room(28) && track.scalars(e0, {"ThsV", "shtE"})) return {e0 + 28, {}};
                unsupported(track, q, count);
            }
            if (!room(20) || !track.scalars(e0, {"ThsV"})) unsupported(track, q, count);
            if (!track.entry(e0 + 14, "iCVT", kObject)) fail("missing RIF2 video-version owner", e0 + 14);
            return collectionChainedIfDeclared(track, e0 + 20);
        case 3:
            // A break in this switch is no failure: it leaves the layout to genericSuffix. Once
            // the leading scalars have matched, though, a wrong next entry is fatal and no other
            // layout is tried.
            if (!rif2 || !room(20) || !track.scalars(e0, {"ThsV"})) break;
            {
                if (!track.entry(e0 + 14, "daPN", kObject)) fail("missing compact RIF2 video-track notepad", e0 + 14);
                const auto afterNotepad = notepad(track, e0 + 20);
                if (!track.entry(afterNotepad, "iCVT", kObject))
                    fail("missing compact RIF2 video-version owner", afterNotepad);
                return collection(track, afterNotepad + 6, true);
            }
        case 4:
            // Four scalars fill 4 * 14 = 56 bytes. If the fourth is not shtE, the first three (42
            // bytes) are matched again and a collection must follow, its owner at 42 + 6 = 48.
            if (room(56) && track.scalars(e0, {"DILT", "FhsV", "ThsV", "shtE"})) return {e0 + 56, {}};
            if (!room(42) || !track.scalars(e0, {"DILT", "FhsV", "ThsV"})) break;
            if (!track.entry(e0 + 42, "iCVT", kObject)) fail("missing inline video-version owner", e0 + 42);
            return collection(track, e0 + 48, true);
        case 5:
            // Colour is tested before notepad, because both five-entry layouts share the first
            // three scalars and differ only in the entry at +42.
            if (room(56) && track.scalars(e0, {"DILT", "FhsV", "ThsV", "braF"})) {
                if (!track.entry(e0 + 56, "shtE", kScalar)) fail("invalid coloured video-track shtE", e0 + 56);
                return {e0 + 70, {}};
            }
            if (!room(42) || !track.scalars(e0, {"DILT", "FhsV", "ThsV"})) break;
            {
                if (!track.entry(e0 + 42, "daPN", kObject)) fail("missing writer video-track notepad", e0 + 42);
                const auto afterNotepad = notepad(track, e0 + 48);
                if (!track.entry(afterNotepad, "shtE", kScalar)) fail("invalid writer video-track shtE", afterNotepad);
                return {afterNotepad + 14, {}};
            }
        case 6: {
            // Count 6 has one accepted layout, colour and notepad together, so a mismatch ends
            // here instead of going on to genericSuffix.
            if (!room(62) || !track.scalars(e0, {"DILT", "FhsV", "ThsV", "braF"})) unsupported(track, q, count);
            if (!track.entry(e0 + 56, "daPN", kObject)) fail("missing coloured video-track notepad", e0 + 56);
            const auto afterNotepad = notepad(track, e0 + 62);
            if (!track.entry(afterNotepad, "shtE", kScalar)) fail("invalid coloured video-track shtE", afterNotepad);
            return {afterNotepad + 14, {}};
        }
        default: unsupported(track, q, count);
    }
    return genericSuffix(track, e0, count);
}

void readFinalBlock(const Track& track, std::int64_t k) {
    if (k > track.end - 4 || !fits(track.bytes, k, 4, track.end)) fail("missing video-track final block", k);
    const auto kind = u32(track.bytes, k);
    const auto c = track.end;
    // The block has to end exactly at the track end, and everything after its kind must be zero.
    // Kind 24 takes 16 bytes whatever the container; kinds 42 and 46 take 12 plus the size width,
    // so 16 with a 4-byte width and 20 with an 8-byte one.
    const bool shape = (kind == 24 && c == k + 16) || ((kind == 42 || kind == 46) && c == k + 12 + track.geometry.sizeWidth);
    if (!shape || !allZero(track.bytes, k + 4, c))
        throw CPRError::malformedAt("invalid video-track final block at " + std::to_string(k) + " kind=" +
                                        std::to_string(kind) + " remaining=" + std::to_string(c - k - 4),
                                    k);
}

}  // namespace

bool suffixEntryIs(std::int64_t index, std::string_view tag, std::int64_t base, Bytes bytes) {
    // Entry 2 from base 100 is looked for at 128. This holds only while all entries before it are
    // 14-byte scalars. The bound is the whole file, not a track end, and the value bytes are not
    // checked.
    const auto at = base + 14 * index;
    return matches(bytes, at, static_cast<std::int64_t>(bytes.size()), tag) && fits(bytes, at + 4, 2, static_cast<std::int64_t>(bytes.size())) &&
           u16(bytes, at + 4) == kScalar;
}

CPRMediaMemberAuthority readVideoTrack(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context,
                                       std::int64_t p, std::int64_t c) {
    const auto w = geometry.referenceWidth;
    const Track track{bytes, geometry, context, c};
    // Opening with fits lets the direct reads after it stay in bounds. The layout is a u16 of at
    // most 2, eight zero bytes, a finite double that is not negative, eight zero bytes, and at +26
    // the reference to the list's class.
    const bool prefix = fits(bytes, p, 34, c) && u16(bytes, p) <= 2 && allZero(bytes, p + 2, p + 10) &&
                        std::isfinite(f64(bytes, p + 10)) && f64(bytes, p + 10) >= 0 && allZero(bytes, p + 18, p + 26) &&
                        referenceResolvesTo(bytes, geometry, context, p + 26, c, "MListNode");
    if (!prefix)
        throw CPRError::malformedAt("invalid video-track prefix at " + std::to_string(p) + " bytes=" +
                                        hex(bytes, p, std::min(p + 42, c)),
                                    p);
    const auto listEnd = sizedBodyEnd(bytes, geometry, p + 26 + w, c);
    if (listEnd < 0) fail("video-track list exceeds owner", p + 26 + w);
    const auto listStart = p + 26 + w + geometry.sizeWidth;
    // The list must be read before the suffix: its owners go through the shared context, in which
    // the suffix looks up its references.
    auto events = readVideoEventList(bytes, geometry, context, listStart, listEnd, true);
    auto suffix = readSuffix(track, listEnd);
    const auto state = readMediaOwner(bytes, geometry, context, suffix.end, c, "MVideoTrack", {0});
    // The state body is exactly 10 bytes: a u16 of 2 and eight zero bytes.
    if (state.bodyEnd - state.bodyStart != 10 || u16(bytes, state.bodyStart) != 2 ||
        !allZero(bytes, state.bodyStart + 2, state.bodyEnd))
        fail("invalid video-track state owner", state.ownerStart);
    readFinalBlock(track, state.bodyEnd);
    return {p, c, std::move(events), std::move(suffix.versions)};
}

std::vector<CPRMediaEventAuthority> readVideoEventList(Bytes bytes, const CPRGeometry& geometry,
                                                       CPRMediaOwnerContext& context, std::int64_t a, std::int64_t e,
                                                       bool fullEventsAllowed) {
    // The list's name is stepped over; only its end matters here.
    const auto name = readMediaString(bytes, a, e);
    const auto m = name.end;
    if (!fits(bytes, m, 16, e) || u32(bytes, m) != 1 || f64(bytes, m + 4) != 1.0) fail("invalid video-event list prefix", m);
    const auto count = static_cast<std::int64_t>(u32(bytes, m + 12));
    auto x = m + 16;
    // Each event needs at least a class reference and a size, which bounds the count before memory
    // is reserved for it. With 80 bytes left and widths of 4 and 4, at most 10 events are
    // accepted.
    if (count > (e - x) / (geometry.referenceWidth + geometry.sizeWidth)) fail("video-event count exceeds owner", m + 12);
    std::vector<CPRMediaEventAuthority> events;
    events.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const auto owner = readMediaOwner(bytes, geometry, context, x, e, "MVideoEvent", {0});
        auto event = readVideoEvent(bytes, geometry, context, owner.bodyStart, owner.bodyEnd, owner.byReference);
        if (!fullEventsAllowed && event.descriptor)
            fail("full video media in Track Versions is not a proved layout", owner.ownerStart);
        events.push_back(std::move(event));
        x = owner.bodyEnd;
    }
    // The events must fill the list exactly, so a count that is too small is caught here.
    if (x != e) fail("video-event list has trailing bytes", x);
    return events;
}

CPRMediaEventAuthority readVideoEvent(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context,
                                      std::int64_t b, std::int64_t e, bool byReference) {
    if (!fits(bytes, b, 34, e) || u16(bytes, b) != 0) fail("truncated video event", b);
    CPRMediaEventAuthority event{.bodyStart = b, .bodyEnd = e,
                                 .times = {f64(bytes, b + 2), f64(bytes, b + 10), f64(bytes, b + 18)}};
    const auto& [start, duration, sourceIn] = event.times;
    // The start may be negative as long as it is finite; duration and source position may not.
    if (!std::isfinite(start) || !std::isfinite(duration) || duration < 0 || !std::isfinite(sourceIn) || sourceIn < 0)
        fail("invalid video-event geometry", b + 2);
    // The length alone separates the two forms. A compact body is 2 + 3 * 8 bytes, then the
    // RuntimeID at +26 and a zero u32 at +30, 34 in all. It leaves `descriptor` unset, which
    // readVideoEventList uses to tell the forms apart.
    if (e - b == 34) {
        if (u32(bytes, b + 30) != 0) fail("invalid compact video event", b + 30);
        event.runtimeID = u32(bytes, b + 26);
        return event;
    }
    auto descriptor = CPRVideoDescriptors::readVideoFileDescriptor(bytes, geometry, context, b + 26, e - 4);
    // The descriptor must stop right before the last four bytes, which are zero, so no byte of the
    // event goes unread.
    if (descriptor.bodyEnd != e - 4 || u32(bytes, e - 4) != 0) fail("invalid full video-event trailer", descriptor.bodyEnd);
    if (isRIF2(geometry)) {
        event.runtimeID = descriptor.identity[1];
    } else {
        // RIFF projects number full events by their position: the body start less the
        // offset between the event's owner and its media, which depends on whether the
        // owner declared its class inline or referred to it.
        const auto anchor = CPRPyData::lookup("_video", byReference ? "_RTID_BACKREF_OFF" : "_RTID_DECL_OFF").intValue();
        // Keeps the identity from going negative. As `b` is an absolute file offset, a body at
        // 5000 with an anchor of 40 gets 4960, and the same event moved within the file would get
        // another number.
        if (b < anchor) fail("invalid video-event identity anchor", b);
        event.runtimeID = b - anchor;
    }
    event.descriptor = std::move(descriptor);
    return event;
}

std::vector<CPRMediaMemberAuthority> readVideoVersions(Bytes bytes, const CPRGeometry& geometry,
                                                       CPRMediaOwnerContext& context, std::int64_t a, std::int64_t e) {
    const auto w = geometry.referenceWidth;
    const auto s = geometry.sizeWidth;
    // The fixed head is 10 bytes: a u32 of 10, a u16 of 2 and the u32 count.
    if (!fits(bytes, a, 10, e) || u32(bytes, a) != 10 || u16(bytes, a + 4) != 2) fail("invalid video-version collection", a);
    const auto count = u32(bytes, a + 6);
    auto x = a + 10;
    std::vector<CPRMediaMemberAuthority> versions;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto owner = readMediaOwner(bytes, geometry, context, x, e, "MTrackVariation", {0});
        const auto t = owner.bodyEnd;
        auto y = readMediaString(bytes, owner.bodyStart, t).end;
        if (!fits(bytes, y, 4, t)) fail("truncated video version", y);
        // A zero u32 in place of the list node marks a version without an event list. It is left
        // out of the result, so positions there need not match those in the collection: three
        // versions with an empty second one give two entries.
        if (u32(bytes, y) == 0) {
            y += 4;
        } else {
            // `y` has not moved since the zero test, so the same bytes are now read as the node's
            // class reference.
            if (!fits(bytes, y, w + s, t) || !referenceResolvesTo(bytes, geometry, context, y, t, "MListNode"))
                fail("invalid video-version node", y);
            const auto nodeEnd = sizedBodyEnd(bytes, geometry, y + w, t);
            if (nodeEnd < 0) fail("video-version node exceeds owner", y + w);
            auto events = readVideoEventList(bytes, geometry, context, y + w + s, nodeEnd, false);
            versions.push_back({owner.bodyStart, t, std::move(events), {}});
            y = nodeEnd;
        }
        const auto rest = t - y;
        // Four bytes of any value may close a version. RIF2 may instead close it with a field as
        // wide as its size, and that one must be zero.
        if (rest != 4 && !(isRIF2(geometry) && rest == s && allZero(bytes, y, t)))
            fail("video version has trailing bytes (container=" + geometry.tag + " size=" + std::to_string(rest) + ")", y);
        x = t;
    }
    if (x != e) fail("video collection has trailing bytes", x);
    return versions;
}

}  // namespace CPRVideoTracks
