/*
 * Parses the payload of a session registry block into rows, and moves the addresses those rows
 * store when bytes are inserted into the session. A row's length follows from its layout, so
 * candidates proposes the layouts whose fixed bytes match, and recognise accepts a row only if
 * exactly one of them also ends where the next row or the payload end requires. Parsing is all or
 * nothing: one unrecognised row rejects the whole payload. The resulting entries record where each
 * address sits, and shiftFields rewrites those fields in place. Insertion offsets are compared
 * with the addresses as stored before the move.
 */
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

namespace PTXRegistry {

namespace {

// Limits the u16 track number at bytes 5-6 of an owner row; ownerRow checks it before reading the
// rest of the row.
enum class TrackRule { any, zero, atLeastOne };

// The last six bytes of an owner row: a u32 kind followed by a u16 content type. Both must match
// the same Trailer, so an allowed kind with another entry's type is refused.
struct Trailer {
    std::uint32_t kind = 0;
    std::uint16_t contentType = 0;
};

// One child list the owner table allows for a row kind and content type, with
// the trailers that may close it.
struct OwnerShape {
    // Compared with byte 4 of the row, which recognise limits to 0 or 1.
    std::uint8_t kind = 0;
    // Compared with the u16 at byte 9 of the row, and also the content type the first address of
    // the row is expected to point at.
    std::uint16_t contentType = 0;
    // Order is significant: child k must sit in record k of the row, and its type becomes the
    // expected target of the address that follows it.
    std::vector<std::uint16_t> children;
    std::vector<Trailer> trailers;
    TrackRule track = TrackRule::any;
};

// Pairs each kind with each type: kinds {2, 3} with one type give two trailers. A pairing that is
// not a full product has to be appended by hand, as trackTrailers does below.
std::vector<Trailer> trailers(std::initializer_list<std::uint32_t> kinds, std::initializer_list<std::uint16_t> types) {
    std::vector<Trailer> out;
    for (auto k : kinds)
        for (auto t : types) out.push_back({k, t});
    return out;
}

// The table is built once, on first use. Several shapes may share a kind and content type and
// differ only in children, trailers or track rule; candidates tries each of them, so a new shape
// must not fit the same bytes at the same length as an existing one, or recognise will refuse the
// row as ambiguous.
const std::vector<OwnerShape>& ownerTable() {
    static const std::vector<OwnerShape> table = [] {
        std::vector<OwnerShape> t = {
            {1, PTXContentType::sessionBlock2716, {}, trailers({1}, {PTXContentType::rosterBlock252A}), TrackRule::any},
            {1,
             PTXContentType::block4828,
             {},
             trailers({1}, {PTXContentType::videoRegistry, PTXContentType::sessionBlock2004}),
             TrackRule::zero},
            {1,
             PTXContentType::block4829,
             {},
             trailers({1}, {PTXContentType::pluginCatalogue, PTXContentType::busPathMirrorCatalogue}),
             TrackRule::zero},
            {1,
             PTXContentType::countedTrackRegistryRow,
             {},
             trailers({2}, {PTXContentType::countedTrackRegistry}),
             TrackRule::atLeastOne},
            {1,
             PTXContentType::rosterBlock251B,
             {},
             trailers({3}, {PTXContentType::countedTrackRegistry}),
             TrackRule::any},
            {1,
             PTXContentType::rosterBlock251B,
             {PTXContentType::rosterBlock251C},
             trailers({2, 3}, {PTXContentType::countedTrackRegistry}),
             TrackRule::any},
            {0, PTXContentType::block4530, {}, trailers({1}, {PTXContentType::sessionBlock207E}), TrackRule::zero},
            {0, PTXContentType::videoRegistry, {}, trailers({1}, {PTXContentType::playlistBlock2433}), TrackRule::zero},
            {0,
             PTXContentType::midiTimelineRegistry,
             {},
             trailers({1}, {PTXContentType::videoPlaylistLane}),
             TrackRule::zero},
            {0,
             PTXContentType::sessionBlock2074,
             {},
             trailers({1}, {PTXContentType::sessionBlock206B}),
             TrackRule::zero},
            {0,
             PTXContentType::timelineOwner,
             {},
             trailers({3}, {PTXContentType::timelineOwnerWrapper}),
             TrackRule::zero},
            {0,
             PTXContentType::timelineOwner,
             {PTXContentType::block4828},
             trailers({1}, {PTXContentType::playlistBlock242E}),
             TrackRule::zero},
            // Sessions saved by Pro Tools 2018.7 to 2021.6 have no 0x4828 child in
            // this row: its single reference points at the 0x1054 block itself.
            {0, PTXContentType::timelineOwner, {}, trailers({1}, {PTXContentType::playlistBlock242E}), TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::viewTable, PTXContentType::viewField2501},
             trailers({6, 7}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::viewTable, PTXContentType::viewEntryList, PTXContentType::viewEntryCount,
              PTXContentType::fadeFamilyOwner},
             trailers({6}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::viewTable, PTXContentType::viewEntryList, PTXContentType::viewEntryCount,
              PTXContentType::sessionHeaderField2066},
             trailers({1}, {PTXContentType::mixViewBlock258F}),
             TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::viewTable, PTXContentType::viewField2553, PTXContentType::mixViewBlock2583,
              PTXContentType::viewEntryCount, PTXContentType::fadeFamilyOwner},
             trailers({7}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::viewTable, PTXContentType::viewField2553, PTXContentType::mixViewBlock2583,
              PTXContentType::viewEntryCount, PTXContentType::sessionHeaderField2066},
             trailers({6}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            // A 2019.6 session with MIDI tracks chains its mix-view rows through 0x2586
            // where the other sessions chain through 0x258b; these four chains are
            // the ones it holds, and the audit finds each child where its record says.
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::mixViewBlock2586, PTXContentType::mixViewBlock2583, PTXContentType::viewEntryCount,
              PTXContentType::fadeFamilyOwner},
             trailers({6}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::mixViewBlock2586, PTXContentType::mixViewBlock2583, PTXContentType::viewEntryCount,
              PTXContentType::sessionHeaderField2066},
             trailers({7}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::mixViewBlock2586, PTXContentType::mixViewBlock2584, PTXContentType::mixViewBlock2583,
              PTXContentType::viewEntryCount, PTXContentType::fadeFamilyOwner},
             trailers({7}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewContainer,
             {PTXContentType::mixViewBlock2586, PTXContentType::mixViewBlock2584, PTXContentType::mixViewBlock2583,
              PTXContentType::viewEntryCount, PTXContentType::sessionHeaderField2066},
             trailers({4}, {PTXContentType::mixViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewSettingsField2588,
             {PTXContentType::fadeFamilyOwner},
             trailers({3}, {PTXContentType::viewSettingsOwner2597}),
             TrackRule::zero},
            {0,
             PTXContentType::viewSettingsField2588,
             {PTXContentType::sessionHeaderField2066},
             trailers({1}, {PTXContentType::mixViewBlock259B}),
             TrackRule::zero},
            {0,
             PTXContentType::viewTable,
             {PTXContentType::viewField2501},
             trailers({5}, {PTXContentType::editViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewTable,
             {PTXContentType::viewEntryList, PTXContentType::viewEntryCount, PTXContentType::fadeFamilyOwner},
             trailers({5}, {PTXContentType::editViewSettings}),
             TrackRule::zero},
            {0,
             PTXContentType::viewTable,
             {PTXContentType::viewEntryList, PTXContentType::viewEntryCount, PTXContentType::sessionHeaderField2066},
             trailers({1}, {PTXContentType::sessionBlock2017}),
             TrackRule::zero},
        };
        // Kinds 3 and 4 go only with trackRegistry and kind 1 only with audioRegionOwner, so the
        // last pair is added separately instead of widening the product to combinations that are
        // not allowed.
        const auto trackTrailers = [] {
            auto v = trailers({3, 4}, {PTXContentType::trackRegistry});
            v.push_back({1, PTXContentType::audioRegionOwner});
            return v;
        }();
        // These three track rows share one shape; the instrument row below differs in having
        // insertArea as its only child.
        for (std::uint16_t ct :
             {PTXContentType::audioTrackRow, PTXContentType::masterFaderTrackRow, PTXContentType::auxTrackRow})
            t.push_back(
                {1, ct, {PTXContentType::mixerOwner, PTXContentType::insertArea}, trackTrailers, TrackRule::any});
        t.push_back(
            {1, PTXContentType::instrumentTrackRow, {PTXContentType::insertArea}, trackTrailers, TrackRule::any});
        return t;
    }();
    return table;
}

// Bounds-checked little-endian reads over a payload; a field past the end gives nothing.
struct View {
    std::span<const std::byte> p;

    bool has(std::int64_t at, std::int64_t n) const {
        // Compares n with the room left after at, instead of adding at + n, so a large count read
        // from the payload cannot overflow the sum.
        return at >= 0 && n >= 0 && at <= static_cast<std::int64_t>(p.size()) && n <= static_cast<std::int64_t>(p.size()) - at;
    }
    // Unchecked, unlike the optional readers: call has() for the position first.
    std::uint8_t u8(std::int64_t at) const { return std::to_integer<std::uint8_t>(p[static_cast<std::size_t>(at)]); }
    // The width is at most 4, since the result is cut to 32 bits. An empty result compares unequal
    // to any plain value, so a test such as u16(x) != type also refuses a field that runs past the
    // end.
    std::optional<std::uint32_t> le(std::int64_t at, int width) const {
        if (!has(at, width)) return std::nullopt;
        return static_cast<std::uint32_t>(
            ByteCursor::at(p, static_cast<std::uint64_t>(at)).uintLE(static_cast<std::size_t>(width), "registry row field"));
    }
    std::optional<std::uint16_t> u16(std::int64_t at) const {
        const auto v = le(at, 2);
        return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint32_t> u32(std::int64_t at) const { return le(at, 4); }
    bool equals(std::int64_t at, std::initializer_list<int> bytes) const {
        if (!has(at, static_cast<std::int64_t>(bytes.size()))) return false;
        for (int b : bytes)
            if (u8(at++) != b) return false;
        return true;
    }
    bool zeros(std::int64_t at, std::int64_t n) const {
        if (!has(at, n)) return false;
        for (std::int64_t i = 0; i < n; ++i)
            if (u8(at + i) != 0) return false;
        return true;
    }
    // A reference item: 01 04 00 01 00, the u32 address, six zero bytes.
    bool referenceItem(std::int64_t at) const { return equals(at, {1, 4, 0, 1, 0}) && zeros(at + 9, 6); }
};

struct Candidate {
    RowLayout layout;
};

// The three vectors run in parallel and must grow together, because later code uses one index for
// all of them. An expected type of nullopt means that the layout does not say what the address
// points at. Offsets count from the start of the row.
void addField(RowLayout& l, std::int64_t offset, std::optional<std::uint16_t> expected) {
    l.addressOffsets.push_back(offset);
    l.addressWidths.push_back(AddressWidth::u32);
    l.expectedContentTypes.push_back(expected);
}

// A 13-byte head with the count at 9, then 15 bytes per reference, then six closing bytes that are
// not checked. Two references give a length of 49 and addresses at 18 and 33.
std::optional<RowLayout> listRow(const View& v, std::int64_t r) {
    const auto n = v.u32(r + 9);
    // Checking the full length before the loop bounds the count by the payload, so a nonsense
    // count is refused before any field is recorded.
    if (!n || *n < 1 || !v.has(r, 19 + 15 * std::int64_t{*n})) return std::nullopt;
    RowLayout l{.kind = RowKind::list, .length = 19 + 15 * std::int64_t{*n}};
    for (std::int64_t k = 0; k < *n; ++k) {
        if (!v.referenceItem(r + 13 + 15 * k)) return std::nullopt;
        addField(l, 18 + 15 * k, std::nullopt);
    }
    return l;
}

// The u16 at 27 counts the addresses that start at 29, and 12 bytes follow them. With three
// addresses the row is 53 bytes long, the addresses are at 29, 33 and 37, and the fixed ending is
// checked at 47.
std::optional<RowLayout> rosterRow(const View& v, std::int64_t r) {
    if (!v.has(r, 29)) return std::nullopt;
    const auto c = v.u16(r + 27);
    if (!c || *c < 1) return std::nullopt;
    const std::int64_t length = 41 + 4 * std::int64_t{*c};
    if (!v.has(r, length) || !v.equals(r + length - 6, {2, 0, 0, 0, 0x19, 0x25})) return std::nullopt;
    RowLayout l{.kind = RowKind::roster, .length = length};
    addField(l, 11, PTXContentType::countedTrackRegistry);
    for (std::int64_t k = 0; k < *c; ++k) addField(l, 29 + 4 * k, PTXContentType::countedTrackRegistryRow);
    return l;
}

// After a 35-byte head come entries of 19 bytes with two adjacent addresses each, then a six-byte
// trailer. Two entries give a length of 79, with addresses at 11, 22, 40, 44, 59 and 63 and the
// trailer at 73.
std::optional<RowLayout> row1041(const View& v, std::int64_t r) {
    // Covers the unchecked u8 read at 26 below as well as the count at 31.
    if (!v.has(r, 35)) return std::nullopt;
    if (v.u16(r + 20) != PTXContentType::registryField1042 || v.u8(r + 26) != 0 || !v.zeros(r + 27, 4))
        return std::nullopt;
    const auto c = v.u32(r + 31);
    if (!c || *c < 1) return std::nullopt;
    const std::int64_t length = 41 + 19 * std::int64_t{*c};
    if (!v.has(r, length) || v.u32(r + length - 6) != 1u || v.u16(r + length - 2) != PTXContentType::registryField1049)
        return std::nullopt;
    RowLayout l{.kind = RowKind::row1041, .length = length};
    addField(l, 11, PTXContentType::registryField1040);
    addField(l, 22, PTXContentType::registryField1041);
    for (std::int64_t k = 0; k < *c; ++k) {
        addField(l, 40 + 19 * k, PTXContentType::registryField1042);
        addField(l, 44 + 19 * k, PTXContentType::registryField1042);
    }
    return l;
}

// The child records and references of an owner row form a chain: the first child
// record points at the block of the row's own content type, each further one at
// the block of the previous child's content type, and the references at blocks
// of the last child's content type.
std::optional<RowLayout> ownerRow(const View& v, std::int64_t r, const OwnerShape& s, std::uint16_t trackNumber) {
    if (s.track == TrackRule::zero && trackNumber != 0) return std::nullopt;
    if (s.track == TrackRule::atLeastOne && trackNumber < 1) return std::nullopt;
    // With n children and m references the row is 30 + 11n + 15m bytes. For n = 1 and m = 2 that
    // is 71: the child record at 20, the count at 31, references at 35 and 50, and the trailer at
    // 65. The addresses are then at 22, 40 and 55.
    const auto n = static_cast<std::int64_t>(s.children.size());
    for (std::int64_t k = 0; k < n; ++k) {
        const auto at = r + 20 + 11 * k;
        // A child record is 11 bytes: u16 content type, u32 address, one flag byte and four zeros.
        // If the record runs past the payload, u16 or zeros fails here, so the unchecked flag read
        // after it stays in range.
        if (v.u16(at) != s.children[static_cast<std::size_t>(k)] || !v.zeros(at + 7, 4)) return std::nullopt;
        const auto flag = v.u8(at + 6);
        // The flag may be 1 only in a kind 0 timelineOwner row with a single child; in other owner
        // rows a non-zero flag refuses the shape.
        const bool flagAllowed =
            flag == 0 || (s.kind == 0 && s.contentType == PTXContentType::timelineOwner && n == 1 && flag == 1);
        if (!flagAllowed) return std::nullopt;
    }
    const auto m = v.u32(r + 20 + 11 * n);
    if (!m || *m < 1) return std::nullopt;
    const std::int64_t length = 30 + 11 * n + 15 * std::int64_t{*m};
    if (!v.has(r, length)) return std::nullopt;
    for (std::int64_t j = 0; j < *m; ++j)
        if (!v.referenceItem(r + 24 + 11 * n + 15 * j)) return std::nullopt;
    // The trailer position depends on the count m, so a wrong shape tends to fail here even when
    // its references happened to match.
    const auto trailerKind = v.u32(r + length - 6);
    const auto trailerType = v.u16(r + length - 2);
    const bool trailerAllowed = std::any_of(s.trailers.begin(), s.trailers.end(), [&](const Trailer& t) {
        return trailerKind == t.kind && trailerType == t.contentType;
    });
    if (!trailerAllowed) return std::nullopt;
    // The address at byte 11 is kept apart from the address fields as the owner site. shiftFields
    // moves it as well, but it takes no index in addressOffsets, so index 0 of an owner row is the
    // field after it.
    RowLayout l{.kind = RowKind::owner, .length = length, .ownerSiteOffset = 11};
    // For viewContainer with the children viewTable and viewField2501, the first record expects
    // viewContainer, the second viewTable, and the references viewField2501.
    std::uint16_t expected = s.contentType;
    for (std::int64_t k = 0; k < n; ++k) {
        addField(l, 22 + 11 * k, expected);
        expected = s.children[static_cast<std::size_t>(k)];
    }
    // Without child records the first reference is the row's own block and the
    // further ones its children, whose content type the row does not name.
    for (std::int64_t j = 0; j < *m; ++j)
        addField(l, 29 + 11 * n + 15 * j, n > 0 || j == 0 ? std::optional(expected) : std::nullopt);
    return l;
}

// Such a row holds one reference at 13-27 and may end in three ways, so up to two lengths are
// offered and fitsNeighbourhood decides between them. Nothing is added if the count is not 1 or
// the reference item does not match.
void singleReferenceRows(const View& v, std::int64_t r, std::vector<RowLayout>& out) {
    if (!v.equals(r + 9, {1, 0, 0, 0}) || !v.referenceItem(r + 13)) return;
    const auto single = [](std::int64_t length) {
        RowLayout l{.kind = RowKind::singleReference, .length = length};
        addField(l, 18, std::nullopt);
        return l;
    };
    // Bytes 22-27 are already known to be zero from the reference item; the seven after them make
    // this the 35-byte form. It excludes the 34-byte form, which needs a non-zero u32 at 28.
    if (v.zeros(r + 22, 13)) out.push_back(single(35));
    const auto trailerKind = v.u32(r + 28);
    const auto trailerType = v.u16(r + 32);
    // When a 28-byte row is followed by another row, this can read that row's marker as a trailer
    // and offer 34 as well. The length check then looks for a marker at the next row's byte 6, and
    // the zeros at its bytes 7-8 rule that out.
    if (trailerKind && *trailerKind != 0 && trailerType && *trailerType != 0) out.push_back(single(34));
    out.push_back(single(28));
}

// Tests a proposed length against what follows it. The last row must end exactly at the payload
// end, and any other must be followed by a row marker, so passing the wrong value for last makes a
// good row fail.
bool fitsNeighbourhood(const View& v, std::int64_t r, std::int64_t length, bool last) {
    const auto end = r + length;
    const auto size = static_cast<std::int64_t>(v.p.size());
    if (end > size) return false;
    if (last) return end == size;
    return v.equals(end, {0xFF, 0xFF, 0xFF, 0xFF});
}

// Collects each layout that matches the row's own bytes, without looking at what follows. The
// caller must have checked that at least 11 bytes exist at r, since the head is read and
// dereferenced without a test; recognise requires 19.
std::vector<RowLayout> candidates(const View& v, std::int64_t r) {
    std::vector<RowLayout> out;
    const auto kind = v.u8(r + 4);
    const auto track = *v.u16(r + 5);
    const auto contentType = *v.u16(r + 9);
    if (kind == 1 && track == 0)
        if (auto l = listRow(v, r)) out.push_back(std::move(*l));
    if (kind == 0 && track == 0) {
        if (contentType == PTXContentType::countedTrackRegistryRow)
            if (auto l = rosterRow(v, r)) out.push_back(std::move(*l));
        if (contentType == PTXContentType::registryField1041)
            if (auto l = row1041(v, r)) out.push_back(std::move(*l));
    }
    // All matching shapes are tried, not just the first, so that an ambiguity shows up as two
    // surviving layouts.
    for (const auto& shape : ownerTable())
        if (shape.kind == kind && shape.contentType == contentType)
            if (auto l = ownerRow(v, r, shape, track)) out.push_back(std::move(*l));
    if (kind == 0 && track == 0) singleReferenceRows(v, r, out);
    return out;
}

// Checks the row head, then keeps the candidates that fit their surroundings. None or more than
// one surviving is a refusal: guessing between two layouts could mark the wrong bytes as addresses
// and have them rewritten later. The reason is stored only if a pointer is given.
std::optional<RowLayout> recognise(const View& v, std::int64_t r, bool last, std::string* reason) {
    const auto note = [&](std::string text) {
        if (reason) *reason = std::move(text);
        return std::nullopt;
    };
    if (!v.has(r, 19)) return note("fewer than 19 bytes left for a row");
    if (!v.equals(r, {0xFF, 0xFF, 0xFF, 0xFF})) return note("no row marker FF FF FF FF");
    if (v.u8(r + 4) > 1) return note("row kind " + std::to_string(v.u8(r + 4)) + " is neither 0 nor 1");
    if (v.u8(r + 7) != 0 || v.u8(r + 8) != 0) return note("bytes 7-8 are not zero");
    std::vector<RowLayout> surviving;
    for (auto& c : candidates(v, r))
        if (fitsNeighbourhood(v, r, c.length, last)) surviving.push_back(std::move(c));
    if (surviving.size() == 1) return std::move(surviving.front());
    char text[96];
    std::snprintf(text, sizeof text, "%s (kind %u, content type 0x%04x)",
                  surviving.empty() ? "no row layout fits" : "more than one row layout fits", v.u8(r + 4),
                  *v.u16(r + 9));
    return note(text);
}

// Reads the 10-byte header (u32 row count, u32 1, then the bytes 3 and 0) and walks the rows, each
// starting where the previous layout ended. An error before the first row is reported as row -1; a
// row error gives its index and its offset in the payload.
std::optional<std::vector<Entry0002>> parseAll(std::span<const std::byte> payload, ParseFault* fault) {
    const View v{payload};
    const auto refuse = [&](std::int64_t row, std::int64_t at, std::string reason) {
        if (fault) *fault = {row, at, std::move(reason)};
        return std::nullopt;
    };
    const auto count = v.u32(0);
    // has(0, 10) comes first so that the unchecked reads of bytes 8 and 9 are reached only when
    // they exist.
    if (!v.has(0, 10) || !count || *count < 1 || v.u32(4) != 1u || v.u8(8) != 3 || v.u8(9) != 0)
        return refuse(-1, 0, "the registry header is not a row count, 1, 3, 0");
    // No row is shorter than 19 bytes, so a 200-byte payload can hold at most 190 / 19 = 10.
    // Testing this before reserve keeps a corrupt count from asking for a huge allocation.
    if (static_cast<std::int64_t>((payload.size() - 10) / 19) < std::int64_t{*count})
        return refuse(-1, 0, "the payload cannot hold " + std::to_string(*count) + " rows");
    std::vector<Entry0002> rows;
    rows.reserve(*count);
    std::int64_t r = 10;
    for (std::int64_t i = 0; i < std::int64_t{*count}; ++i) {
        std::string reason;
        auto layout = recognise(v, r, i == std::int64_t{*count} - 1, fault ? &reason : nullptr);
        if (!layout) return refuse(i, r, reason);
        const auto row = payload.subspan(static_cast<std::size_t>(r), static_cast<std::size_t>(layout->length));
        // The entry owns a copy of the row's bytes, so it stays valid when the buffer changes, but
        // its bytes are then the old ones. The offset counts from the payload start, header
        // included, so the first row is at 10.
        rows.push_back({.index = i,
                        .length = layout->length,
                        .bytes = {row.begin(), row.end()},
                        .addressOffsets = std::move(layout->addressOffsets),
                        .addressWidths = std::move(layout->addressWidths),
                        .offset = r,
                        .kind = layout->kind,
                        .expectedContentTypes = std::move(layout->expectedContentTypes),
                        .ownerSiteOffset = layout->ownerSiteOffset});
        r += layout->length;
    }
    if (r != static_cast<std::int64_t>(payload.size())) return refuse(std::int64_t{*count}, r, "bytes follow the last row");
    return rows;
}

// Positions in the whole buffer, with end one past the last payload byte.
struct Located {
    std::int64_t payloadStart = 0;
    std::int64_t end = 0;
};

// The single top-level registry block of a session buffer, or nothing.
std::optional<Located> locateUnique(std::span<const std::byte> buffer) {
    // A structure fault is turned into an empty result, so callers treat an unreadable buffer like
    // one without a registry.
    try {
        const auto index = PTXStructureIndex::build(buffer, PTXStructureIndex::rootOffset);
        const auto entry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
        if (!entry) return std::nullopt;
        return Located{entry->payloadStart, entry->end};
    } catch (const PTXStructureIndex::Fault&) {
        return std::nullopt;
    }
}

// Needs 0 <= start <= end <= buffer size; subspan does not check this itself.
std::span<const std::byte> range(std::span<const std::byte> buffer, std::int64_t start, std::int64_t end) {
    return buffer.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Moves every address field (and owner site) of the rows by `shiftOf(value)`.
// Every new value is computed and checked before the first byte changes, so a
// failure leaves the buffer as it was.
template <class ShiftOf>
void shiftFields(std::vector<std::byte>& buffer, std::int64_t payloadStart, std::span<const Entry0002> entries,
                 ShiftOf shiftOf) {
    struct Change {
        std::size_t at = 0;
        ByteSink::Int kind = ByteSink::Int::u32le;
        std::uint64_t value = 0;
        const char* what = "";
    };
    // Changes are gathered first and applied afterwards, so each value is read from the unshifted
    // buffer and an address is not moved twice within a call.
    std::vector<Change> changes;
    const auto size = static_cast<std::int64_t>(buffer.size());
    const auto plan = [&](const Entry0002& e, std::int64_t fieldOffset, AddressWidth width, const char* what) {
        // The three parts must add up to a buffer position: entries from parseEntries go with the
        // payload start, while those from blockEntries already include the header and go with the
        // start of the block.
        const auto at = payloadStart + e.offset + fieldOffset;
        const int n = static_cast<int>(width);
        if (at < 0 || at + n > size) return;
        const auto value = static_cast<std::int64_t>(
            ByteCursor::at(buffer, static_cast<std::uint64_t>(at)).uintLE(static_cast<std::size_t>(n), what));
        const auto shift = shiftOf(value);
        if (shift == 0) return;
        const auto moved = value + shift;
        // The limit depends on the field width. In a two-byte field 65530 moved by 10 gives 65540,
        // which is not below 65536, so it throws instead of being cut to 4.
        if (moved < 0 || moved >= (std::int64_t{1} << (8 * n)))
            throw PTXExpandFailure::invalidTemplate("registry row " + std::to_string(e.index) + " " + what +
                                                    " at byte " + std::to_string(at) + " cannot hold address " +
                                                    std::to_string(moved));
        const auto kind = n == 4 ? ByteSink::Int::u32le : n == 3 ? ByteSink::Int::u24le : ByteSink::Int::u16le;
        changes.push_back({static_cast<std::size_t>(at), kind, static_cast<std::uint64_t>(moved), what});
    };
    for (const auto& e : entries) {
        // A negative offset marks an entry with no position in the buffer, so there is nothing to
        // rewrite for it.
        if (e.offset < 0) continue;
        if (e.ownerSiteOffset) plan(e, *e.ownerSiteOffset, AddressWidth::u32, "owner site");
        for (std::size_t f = 0; f < e.addressOffsets.size() && f < e.addressWidths.size(); ++f)
            plan(e, e.addressOffsets[f], e.addressWidths[f], "registry address");
    }
    if (changes.empty()) return;
    // The bytes are moved into the sink and are back in the buffer only after take(), so nothing
    // may read the buffer in between.
    ByteSink sink(std::move(buffer), {.thrower = PTXExpandFailure::fromSink});
    for (const auto& c : changes) sink.overwrite(c.at, c.kind, c.value, c.what);
    buffer = sink.take();
}

// Sorts a copy, leaving the caller's list alone. Insertions at the same offset keep their given
// order.
std::vector<Insertion> sortedByOffset(std::span<const Insertion> insertions) {
    std::vector<Insertion> sorted(insertions.begin(), insertions.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const Insertion& a, const Insertion& b) { return a.offset < b.offset; });
    return sorted;
}

}  // namespace

// Recognises one row at rowStart, counted from the payload start. The payload must extend past the
// row unless last is true, because the following marker is part of the test.
std::optional<RowLayout> parseRow(std::span<const std::byte> payload, std::int64_t rowStart, bool last) {
    return recognise(View{payload}, rowStart, last, nullptr);
}

std::optional<std::vector<Entry0002>> parseEntries(std::span<const std::byte> payload) {
    return parseAll(payload, nullptr);
}

std::optional<std::vector<Entry0002>> parseEntries(std::span<const std::byte> payload, ParseFault& fault) {
    return parseAll(payload, &fault);
}

std::vector<Entry0002> blockEntries(std::span<const std::byte> block) {
    // Exactly one registry block, ending where the bytes end.
    const auto entry = PTXStructureIndex::Entry::read(block, 0);
    if (block.size() < 19 || !entry || entry->contentType != PTXContentType::sessionRegistry ||
        entry->end != static_cast<std::int64_t>(block.size()))
        return {};
    auto rows = parseEntries(block.subspan(static_cast<std::size_t>(entry->payloadStart)));
    if (!rows) return {};
    // Rebases the offsets from the payload to the start of the block, so that they index into the
    // span that was passed in.
    for (auto& row : *rows) row.offset += entry->payloadStart;
    return std::move(*rows);
}

// Finds the one row that equals the pattern apart from one address field, and returns the address
// stored there. The pattern must hold zeros in that field, while its other bytes, including other
// addresses and the owner site, have to match exactly. Field indexes follow addressOffsets. No
// match and several matches both give nothing.
std::optional<std::int64_t> ownerAddress(std::span<const std::byte> buffer, std::span<const std::byte> pattern,
                                         std::int64_t fieldIndex) {
    if (pattern.empty() || fieldIndex < 0 || buffer.size() < 10) return std::nullopt;
    const auto found = PTXBlocks::findFirstBlock(buffer, PTXContentType::sessionRegistry);
    if (!found) return std::nullopt;
    const auto start = found->offset + PTXStructureIndex::headerLength;
    // The block ends at offset + size + 7: a block at 100 with a size of 50 ends at 157.
    const auto end = found->offset + found->size + 7;
    if (end < start || end > static_cast<std::int64_t>(buffer.size())) return std::nullopt;
    const auto rows = parseEntries(range(buffer, start, end));
    if (!rows) return std::nullopt;
    std::optional<std::int64_t> result;
    int matches = 0;
    for (const auto& row : *rows) {
        const auto f = static_cast<std::size_t>(fieldIndex);
        if (f >= row.addressOffsets.size() || row.length != static_cast<std::int64_t>(pattern.size())) continue;
        const auto at = row.addressOffsets[f];
        const int n = static_cast<int>(row.addressWidths[f]);
        if (at < 0 || at + n > row.length) continue;
        // Works on a copy, because the real address is read from row.bytes after the comparison.
        auto masked = row.bytes;
        std::fill_n(masked.begin() + at, n, std::byte{0});
        if (!std::equal(masked.begin(), masked.end(), pattern.begin())) continue;
        result = static_cast<std::int64_t>(
            ByteCursor::at(row.bytes, static_cast<std::uint64_t>(at)).uintLE(static_cast<std::size_t>(n), "owner address"));
        ++matches;
    }
    if (matches != 1) return std::nullopt;
    return result;
}

// Sums the lengths of the insertions at or before an address. With 20 bytes inserted at 100 and 5
// at 200, address 99 moves by 0, 100 and 150 by 20, and 200 by 25. The list must be sorted by
// offset, since the loop stops at the first larger one.
std::int64_t shiftFor(std::int64_t address, std::span<const Insertion> sortedInsertions) {
    std::int64_t shift = 0;
    for (const auto& i : sortedInsertions) {
        if (i.offset > address) break;
        shift += i.length;
    }
    return shift;
}

void shiftRowAddresses(std::vector<std::byte>& buffer, std::int64_t payloadStart, std::span<const Entry0002> entries,
                       std::span<const Insertion> sortedInsertions) {
    // shiftFor's sums, added up once and looked up by binary search: a registry
    // of 100,000 rows moved by as many insertions otherwise summed them per row.
    std::vector<std::int64_t> offsets;
    // Holds one element more than offsets, so that index 0 stands for an address before the first
    // insertion. Offsets 100 and 200 with lengths 20 and 5 give 0, 20, 25.
    std::vector<std::int64_t> shifts{0};  // of the insertions before each index
    offsets.reserve(sortedInsertions.size());
    shifts.reserve(sortedInsertions.size() + 1);
    for (const auto& i : sortedInsertions) {
        offsets.push_back(i.offset);
        shifts.push_back(shifts.back() + i.length);
    }
    shiftFields(buffer, payloadStart, entries, [&](std::int64_t v) {
        // upper_bound steps past equal offsets, so an insertion exactly at the address counts, as
        // in shiftFor. For address 200 it returns index 2, a shift of 25. An unsorted list would
        // break the search.
        return shifts[static_cast<std::size_t>(std::upper_bound(offsets.begin(), offsets.end(), v) - offsets.begin())];
    });
}

// Moves stored addresses for a single change of length at offset; the bytes themselves are not
// inserted here. strictlyAfter decides about an address equal to offset: it stays when true and
// moves when false. If the registry cannot be located or parsed, the buffer is left unchanged
// without an error.
void shiftAddresses(std::vector<std::byte>& buffer, std::int64_t offset, std::int64_t length, bool strictlyAfter) {
    const auto registry = locateUnique(buffer);
    if (!registry) return;
    const auto rows = parseEntries(range(buffer, registry->payloadStart, registry->end));
    if (!rows) return;
    shiftFields(buffer, registry->payloadStart, *rows, [&](std::int64_t v) {
        return (strictlyAfter ? v > offset : v >= offset) ? length : 0;
    });
}

// Applies several insertions in one pass, in any order. Their offsets must all refer to positions
// before any of them is made, because each address is compared with them by its old value. Like
// shiftAddresses, it returns quietly when there is no readable registry, so a caller that depends
// on the move has to check for one.
void applyInsertions(std::vector<std::byte>& buffer, std::span<const Insertion> insertions) {
    if (insertions.empty()) return;
    const auto sorted = sortedByOffset(insertions);
    const auto registry = locateUnique(buffer);
    if (!registry) return;
    const auto rows = parseEntries(range(buffer, registry->payloadStart, registry->end));
    if (!rows) return;
    shiftRowAddresses(buffer, registry->payloadStart, *rows, sorted);
}

// Takes the registry's position from the caller instead of searching the buffer, so it also works
// where the block is not reachable from the root index. Here a wrong block type or an unparsable
// payload throws, as the caller has stated that a registry is at blockOffset.
void applyInsertionsAt(std::vector<std::byte>& buffer, std::int64_t blockOffset, std::span<const Insertion> insertions) {
    if (insertions.empty()) return;
    const auto header = PTXStructureIndex::Entry::read(buffer, blockOffset);
    if (!header || header->contentType != PTXContentType::sessionRegistry)
        throw PTXExpandFailure::invalidTemplate("address owner");
    const auto rows = parseEntries(range(buffer, header->payloadStart, header->end));
    if (!rows) throw PTXExpandFailure::invalidTemplate("address owner");
    shiftRowAddresses(buffer, header->payloadStart, *rows, sortedByOffset(insertions));
}

// Moves remembered block positions by the same rule as the addresses in the registry, so the two
// keep agreeing after an insertion. Each site is shifted from its old value, and the input is left
// unchanged.
PTXPlaylistOwnerSites shiftedRange(const PTXPlaylistOwnerSites& sites, std::span<const Insertion> insertions) {
    const auto sorted = sortedByOffset(insertions);
    const auto moved = [&](std::int64_t x) { return x + shiftFor(x, sorted); };
    auto out = sites;
    out.timelineOwner = moved(sites.timelineOwner);
    out.playlistCatalogue = moved(sites.playlistCatalogue);
    out.playlistSingletonOwner = moved(sites.playlistSingletonOwner);
    out.trackRegistry = moved(sites.trackRegistry);
    out.sessionRegistry = moved(sites.sessionRegistry);
    for (auto& a : out.attachments) a.offset = moved(a.offset);
    return out;
}

}  // namespace PTXRegistry
