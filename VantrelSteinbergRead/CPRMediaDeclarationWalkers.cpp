/*
 * Checks that the media declarations of audio, text and tempo tracks have one exact byte layout,
 * and reports no decoded values. Each check walks inwards from the track payload: an owner or list
 * node yields a body range, and that range bounds the next read. The same context is passed to
 * every owner read, and its declarations resolve the class references of list nodes, so
 * "MListNode" must be declared there before a list is reached. The audio and text walkers return
 * nothing and signal a mismatch through fail, while the tempo walker can also answer false. Code
 * after a check relies on fail not returning.
 */
#include "VantrelSteinbergRead/CPRMediaDeclarationWalkers.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/detail/CPRMediaBytes.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace CPRMediaDeclarationWalkers {

using namespace CPRMediaBytes;
using CPRMediaOwners::readMediaOwner;
using CPRMediaOwners::readMediaString;
using CPRWire::fail;

namespace {

// Half-open range: bodyEnd is the first offset after the body, so an empty list has equal values.
struct ListNode {
    std::int64_t bodyStart = 0;
    std::int64_t bodyEnd = 0;
};

// The track list node at `at`: a reference to "MListNode" and its size, with the body before `end`.
ListNode listNode(Bytes bytes, const CPRGeometry& geometry, const CPRMediaOwnerContext& context, std::int64_t at,
                  std::int64_t end, const char* invalidText, const char* exceedsText) {
    const auto w = geometry.referenceWidth;
    const auto s = geometry.sizeWidth;
    if (!fits(bytes, at, w + s, end) || !atTopBit(bytes, at, end)) fail(invalidText, at);
    // Only a reference to a known declaration is accepted here. The end() test must come first,
    // because the iterator may not be dereferenced otherwise.
    const auto declaration = context.declarations.find(readOwnerReference(bytes, at, geometry));
    if (declaration == context.declarations.end() || declaration->second.className != "MListNode") fail(invalidText, at);
    const auto size = static_cast<std::int64_t>(word(bytes, at + w, s));
    const auto bodyStart = at + w + s;
    // A 64-bit size with its top bit set turns negative in the cast, hence the first test.
    // Comparing with the room left, instead of adding size to bodyStart first, keeps a huge size
    // from overflowing. With bodyStart 40 and end 100, a size of 60 passes and 61 fails.
    if (size < 0 || size > std::min(end, static_cast<std::int64_t>(bytes.size())) - bodyStart) fail(exceedsText, at + w);
    return {bodyStart, bodyStart + size};
}

// The track owner: "MAudioTrackEvent" revision 1 whose body is exactly the child's payload.
void trackOwner(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context, std::int64_t a, std::int64_t b,
                std::int64_t e, const char* text) {
    const auto owner = readMediaOwner(bytes, geometry, context, a, e, "MAudioTrackEvent", {1});
    // The 34-byte minimum lets callers read the fixed fields up to b + 26 without bounds checks of
    // their own.
    if (owner.bodyStart != b || owner.bodyEnd != e || !fits(bytes, b, 34, e)) fail(text, a);
}

// std::tolower is undefined for negative values other than EOF, so the lambda takes unsigned char.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The explicit length is needed: built from the bare literal, the view would stop at the first NUL
// and be empty.
constexpr std::string_view kPathSeparator("\0\0\0\x02\0\0", 6);

// Expected order in the body: file name, "WAVE", extension twice, type name, separator, directory.
// The directory must end exactly at the body end.
void audioPath(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context, std::int64_t at, std::int64_t end) {
    const auto path = readMediaOwner(bytes, geometry, context, at, end, "FNPath", {0}, {{"FPath", 0}});
    const auto fileName = readMediaString(bytes, path.bodyStart, path.bodyEnd);
    if (!matches(bytes, fileName.end, path.bodyEnd, "WAVE")) fail("invalid audio media-owner signature", fileName.end);
    const auto extension = readMediaString(bytes, fileName.end + 4, path.bodyEnd);
    const auto extensionAgain = readMediaString(bytes, extension.end, path.bodyEnd);
    const auto type = readMediaString(bytes, extensionAgain.end, path.bodyEnd);
    // The two extensions must agree in case as well: "WAV" twice passes, "WAV" then "wav" does
    // not.
    if (extension.text != extensionAgain.text || lowerCase(extension.text) != "wav" || type.text != "Broadcast Wave File" ||
        !matches(bytes, type.end, path.bodyEnd, kPathSeparator))
        fail("invalid audio media-owner path", extension.end);
    const auto directory = readMediaString(bytes, type.end + 6, path.bodyEnd);
    if (directory.end != path.bodyEnd) fail("audio media-owner path has trailing bytes", directory.end);
}

}  // namespace

void readAudioMediaOwnerRoster(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context, std::int64_t a,
                               std::int64_t b, std::int64_t e) {
    // Other container tags pass without any check.
    if (geometry.tag != "RIFF") return;
    trackOwner(bytes, geometry, context, a, b, e, "invalid audio media-owner track");
    // Layout from b: 10 zero bytes, a double, 8 zero bytes, then the list at b + 26. NaN is not
    // below 0, so the finite test is what rejects it.
    if (!allZero(bytes, b, b + 10) || !std::isfinite(f64(bytes, b + 10)) || f64(bytes, b + 10) < 0 ||
        !allZero(bytes, b + 18, b + 26))
        fail("invalid audio media-owner track", b);
    const auto list = listNode(bytes, geometry, context, b + 26, e, "invalid audio media-owner list",
                               "audio media-owner list exceeds track");
    const auto name = readMediaString(bytes, list.bodyStart, list.bodyEnd);
    const auto y = name.end;
    // The three fields take 4 + 8 + 4 bytes, which is why the event starts at y + 16. fits runs
    // first and guards the reads after it.
    if (!fits(bytes, y, 16, list.bodyEnd) || u32(bytes, y) != 1 || f64(bytes, y + 4) != 1.0 || u32(bytes, y + 12) != 1)
        fail("invalid audio media-owner roster", y);
    const auto event = readMediaOwner(bytes, geometry, context, y + 16, list.bodyEnd, "MAudioEvent", {5, 6});
    // The event must fill the rest of the list, so a second entry after it is rejected. The clip
    // starts 26 bytes into its body.
    if (event.bodyEnd != list.bodyEnd || !fits(bytes, event.bodyStart, 26, event.bodyEnd))
        fail("audio media-owner event is not exhaustive", event.ownerStart);
    const auto clip = readMediaOwner(bytes, geometry, context, event.bodyStart + 26, event.bodyEnd, "PAudioClip", {4},
                                     {{"PMediaDescriptor", 1}});
    const auto clipName = readMediaString(bytes, clip.bodyStart, clip.bodyEnd);
    const auto n = clipName.end;
    if (!fits(bytes, n, 16, clip.bodyEnd) || u32(bytes, n) != 10 || !std::isfinite(f64(bytes, n + 4)) ||
        !(f64(bytes, n + 4) > 0) || u32(bytes, n + 12) != 0)
        fail("invalid audio media-owner prefix", n);
    audioPath(bytes, geometry, context, n + 16, clip.bodyEnd);
}

// Unlike the audio walker, this one applies to every container tag and steps over the list by its
// size without looking inside.
void readTextAuthority(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context, std::int64_t a,
                       std::int64_t b, std::int64_t e) {
    trackOwner(bytes, geometry, context, a, b, e, "invalid text authority track");
    const auto list = listNode(bytes, geometry, context, b + 26, e, "invalid text authority list",
                               "text authority list exceeds track");
    const auto x = list.bodyEnd;
    // The marker after the list is 4 + 4 + 2 bytes long, so the text buffer owner starts at x +
    // 10. Its result is dropped: being readable within e is the whole test.
    if (!fits(bytes, x, 10, e) || u32(bytes, x) != 6 || !matches(bytes, x + 4, e, "daPN") || u16(bytes, x + 8) != 0x22)
        fail("missing bounded text authority", x);
    readMediaOwner(bytes, geometry, context, x + 10, e, "UTextEditorBuffer", {1}, {{"CmBuffer", 0}});
}

// Returns false while the class, revision or fixed 42-byte prefix does not match, so the caller
// can treat the track as having no such block. Once the prefix matches, a wrong layout goes to
// fail instead.
bool readTempoVersionAuthority(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context,
                               const CPRIndexedOwner& tempoTrack) {
    static constexpr std::array<std::uint8_t, 36> kPattern{0x00, 0x00, 0x00, 0x01, 0x3F, 0x00, 0x00, 0x00, 0, 0, 0, 0,
                                                           0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,
                                                           0x00, 0x00, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 2};
    const auto b = tempoTrack.payloadStart;
    const auto c = tempoTrack.payloadEnd;
    const auto revision = tempoTrack.revision;
    if (tempoTrack.className != "MTempoTrackEvent" || (revision != 2 && revision != 3) ||
        (revision == 2 && geometry.sizeWidth != 4) || !fits(bytes, b, 42, c))
        return false;
    for (std::size_t i = 0; i < kPattern.size(); ++i)
        if (bytes[b + static_cast<std::int64_t>(i)] != std::byte{kPattern[i]}) return false;
    // The prefix is 36 pattern bytes, a 4-byte tag and a 2-byte value, so the collection starts at
    // b + 42.
    if (!matches(bytes, b + 36, c, "iCVT") || u16(bytes, b + 40) != 0x22) return false;

    const auto collection = readMediaOwner(bytes, geometry, context, b + 42, c, "MTrackVariationCollection", {0},
                                           {{"CmArray", 0}, {"CmContainer", 0}});
    const auto p = collection.bodyStart;
    const auto q = collection.bodyEnd;
    if (!fits(bytes, p, 10, q) || u32(bytes, p) != 10 || u16(bytes, p + 4) != 2 || u32(bytes, p + 6) != 1)
        fail("invalid video-version collection authority", p);
    const auto version = readMediaOwner(bytes, geometry, context, p + 10, q, "MTrackVariation", {0});
    const auto z = version.bodyEnd;
    const auto name = readMediaString(bytes, version.bodyStart, z);
    const auto s = geometry.sizeWidth;
    auto y = name.end;
    // The version name may be followed by a u32 0 before the s zero bytes that close the body.
    if (z - y == s + 4 && allZero(bytes, y, y + 4)) y += 4;
    // With s = 8, 12 bytes left after the name become 8 through the skip above and pass, while 10
    // stay 10 and fail. The version must also end the collection (z == q). What follows depends on
    // the revision: for q = 100, revision 3 needs c = 118, and revision 2 needs c = 114, filled by
    // a 6-byte marker and 8 zero bytes.
    const bool trailer = name.text == "v1" && z - y == s && allZero(bytes, y, z) && z == q &&
                         ((revision == 3 && q + 18 == c) ||
                          (revision == 2 && q + 14 == c && matches(bytes, q, c, std::string_view("kcoL\x08\x01", 6)) &&
                           allZero(bytes, q + 6, c)));
    if (!trailer) fail("video-version authority has invalid trailer", y);
    return true;
}

}  // namespace CPRMediaDeclarationWalkers
