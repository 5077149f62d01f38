/*
 * Pulls a track's name, timebase, flags, notes, volume, pan and channel format out of raw archive
 * bytes, mostly by searching the track's range for a byte pattern and reading at a fixed distance
 * behind it. Results go straight into the CPRTrackModel, and a field whose pattern is absent or
 * cut off keeps the value it had. The object's bounds must be set first, and the timebase reader
 * also needs the name and its position, since its field follows the name. Where event ranges are
 * passed in, findOwn skips them so that an event's bytes aren't taken for the track's. Only the
 * timebase reader raises an error itself.
 */
#include "VantrelSteinbergRead/CPRTrackReaders.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRMidiTrackRouting.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/CPRMarkerLanes.h"
#include "VantrelSteinbergRead/CPRModelTables.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include <algorithm>

namespace CPRTrackReaders {
namespace {

using namespace CPRModelBytes;

// The lengths are spelled out because these patterns contain zero bytes: built from the bare
// literal, a view would stop at the first zero, and this one would be empty.
constexpr std::string_view kTerminator{"\0\xEF\xBB\xBF", 4};
constexpr std::string_view kSoloFlag{"\0\x09SoloFlag\0\0\x01", 13};
constexpr std::string_view kHiddenTag{"dihT\0\x01", 6};
constexpr std::string_view kTionTag{"noit\0\x01", 6};
constexpr std::string_view kNotepadText{"\0\0\0\x05Text\0\0\x08", 11};
constexpr std::string_view kChannelFormat{"\0\0\0\x05Type\0\0\x02\0\x02", 13};
constexpr std::string_view kNotepadClass{"daPN", 4};
constexpr std::string_view kLinearValue{"\x3F\xF0\0\0\0\0\0\0", 8};

[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

// The first `needle` in [from, to) outside the track's events; -1 when absent.
std::int64_t findOwn(std::span<const std::byte> bytes, std::string_view needle, std::int64_t from, std::int64_t to,
                     std::span<const CPRByteRange> events) {
    return CPRChunkChain::findBytesOutside(bytes, pattern(needle), from, to, events);
}

// The first notepad word in [b, objectEnd), counted from b, given the first one in
// [objectStart, objectEnd): a word the header before the object's start holds comes first,
// and the object's own is searched again only where it lies before b.
std::int64_t notepadInBody(std::span<const std::byte> bytes, std::int64_t b, const CPRTrackModel& track,
                           std::int64_t notepadInObject, std::span<const CPRByteRange> events) {
    // The limit reaches width - 1 bytes into the object, so a word that starts in the header and
    // straddles the boundary still counts. With objectStart 140 the limit is 143: a word at 139
    // fits, one at 140 is left to notepadInObject.
    const auto e = track.objectEnd;
    if (b < track.objectStart) {
        const auto width = static_cast<std::int64_t>(kNotepadClass.size());
        if (const auto head = find(bytes, kNotepadClass, b, std::min(track.objectStart + width - 1, e)); head >= 0)
            return head - b;
    }
    if (notepadInObject < 0) return -1;
    // Both offsets are absolute, and the result is relative: a word at 150 with b at 100 gives 50.
    if (notepadInObject >= b) return notepadInObject - b;
    // Reached only when b lies past the object's start and the known word comes before b, so that
    // word says nothing about the rest of the object.
    const auto c = findOwn(bytes, kNotepadClass, b, e, events);
    return c < 0 ? -1 : c - b;
}

}  // namespace

// Scans backwards one byte at a time, so the class marker or class reference nearest to `at` wins.
// The scan covers at most 400 bytes and doesn't go below lowerBound; none is returned when nothing
// there resolves to a class.
std::optional<std::string> enclosingClassName(const CPRParsedFile& parsed, std::int64_t at, std::int64_t lowerBound) {
    const auto& bytes = parsed.data;
    const auto w = parsed.geometry.sizeWidth;
    for (auto i = at - 4; i >= std::max(lowerBound, at - 400); --i) {
        if (i < 0) break;
        if (isFullMarker(bytes, i, w) || isAlternateMarker(bytes, i, w)) {
            const auto length = u32(bytes, i + w);
            if (length && *length >= CPRObjectIndex::kMinDeclaredLength && *length <= CPRObjectIndex::kMaxDeclaredLength &&
                has(bytes, i + w + 4, *length - 1)) {
                // The declared length counts one byte more than the name, so 12 gives an
                // 11-character name. The printable ASCII test rejects chance matches in binary
                // data.
                const auto name = text(bytes, i + w + 4, *length - 1);
                if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
                    return std::string(name);
            }
            // A marker without a usable name isn't tried as a reference as well; the scan moves on
            // to the byte before it.
            continue;
        }
        const auto first = *u8(bytes, i);
        if (first >= 0x80 && first <= 0xFD && has(bytes, i, parsed.geometry.referenceWidth)) {
            const auto word = parsed.geometry.referenceWidth == 4 ? static_cast<std::uint64_t>(*u32(bytes, i)) : *u64(bytes, i);
            // A reference holds an offset relative to the archive's base under its mask: a masked
            // word of 288 with a base of 64 looks up 352. A target that isn't a known class offset
            // is taken for ordinary data, and the scan goes on.
            const auto target = parsed.geometry.archiveBase + static_cast<std::int64_t>(word & parsed.geometry.referenceMask());
            if (const auto found = parsed.classesByOffset.find(target); found != parsed.classesByOffset.end())
                return found->second.className;
        }
    }
    return std::nullopt;
}

// Tries each terminator in order and takes the first non-empty name before one, unless its
// enclosing class is a TrackVariation. A name with no recognisable class is accepted too. The
// returned position is that of the text, past its 4-byte length.
CPRTrackName readTrackName(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to) {
    const std::span<const std::byte> bytes = parsed.data;
    const auto end = std::min(to, size(bytes));
    for (auto t = find(bytes, kTerminator, std::max<std::int64_t>(from, 0), end); t >= 0;
         t = find(bytes, kTerminator, t + 1, end)) {
        const auto name = CPRMarkerLanes::readNameBefore(bytes, t, from);
        if (!name || name->name.empty()) continue;
        const auto owner = enclosingClassName(parsed, name->lengthPosition, from);
        if (!owner || owner->find("TrackVariation") == std::string::npos) return {name->name, name->lengthPosition + 4};
    }
    return {};
}

void readTrackTimebase(std::span<const std::byte> bytes, CPRTrackModel& track, bool strict) {
    if (track.namePosition < 0) {
        if (strict)
            fail("user track at content offset " + std::to_string(track.objectStart) + " has no resolved name/timebase owner");
        return;
    }
    // The field starts right behind the name, so track.name must have the same byte length as in
    // the file. For a 5-byte name at 200, the terminator is at 205, the discriminator at 209 and
    // the value at 213, up to 221.
    const auto t = track.namePosition + static_cast<std::int64_t>(track.name.size());
    if (t < track.objectStart || t + 16 > track.objectEnd || !has(bytes, t, 16) || !matches(bytes, t, kTerminator)) {
        if (strict) fail("track '" + track.name + "' has a missing/truncated timebase field");
        return;
    }
    const auto discriminator = *u32(bytes, t + 4);
    if (discriminator == 0) {
        track.timebase = "musical";
    } else if (discriminator == 1) {
        // This throws even when strict is false, unlike the other checks, which then leave the
        // timebase as it was.
        if (!matches(bytes, t + 8, kLinearValue)) fail("track '" + track.name + "' has an invalid linear timebase field");
        track.timebase = "linear";
    } else if (strict) {
        fail("track '" + track.name + "' has an unknown timebase discriminator");
    }
}

void readTrackFlags(std::span<const std::byte> bytes, CPRTrackModel& track) {
    // For callers without a known notepad word: searches the whole object for it, with no events
    // excluded.
    readTrackFlags(bytes, track, find(bytes, kNotepadClass, track.objectStart, track.objectEnd));
}

void readTrackFlags(std::span<const std::byte> bytes, CPRTrackModel& track, std::int64_t notepadInObject,
                    std::span<const CPRByteRange> events) {
    // Starting at the header, when there is one, takes in flags stored ahead of the object's
    // start.
    const auto b = track.headerStart >= 0 ? track.headerStart : track.objectStart;
    if (b < 0 || track.objectEnd < 0 || track.objectEnd > size(bytes) || b > track.objectEnd) return;
    const auto body = bytes.subspan(static_cast<std::size_t>(b), static_cast<std::size_t>(track.objectEnd - b));
    const auto n = size(body);
    // Positions in the body, counted from b.
    const auto own = [&](std::string_view needle, std::int64_t from) {
        const auto at = findOwn(bytes, needle, b + from, track.objectEnd, events);
        return at < 0 ? -1 : at - b;
    };
    if (const auto k = own(kSoloFlag, 0); k >= 0) {
        if (k + 20 < n) {
            // The flags are the last byte of the eight behind the 13-byte pattern. A value of 0x09
            // sets both muted and soloDefeat.
            const auto flags = *u8(body, k + 20);
            track.muted = (flags & 0x01) != 0;
            track.soloDefeat = (flags & 0x08) != 0;
        }
    } else if (track.className == "MMidiTrackEvent") {
        // Only a MIDI track without the SoloFlag pattern gets here; a pattern found too near the
        // end to be read doesn't fall back to this.
        if (const auto q = CPRMidiTrackRoutings::findChannelStateFlags(body))
            track.muted = (*u8(body, *q) & CPRMidiTrackRoutings::kMutedFlag) != 0;
    }
    // Six bytes of tag and eight of value make the 14 required. Only a value of exactly 1 sets the
    // flag, and nothing here clears it.
    if (const auto h = own(kHiddenTag, 0); h >= 0 && h + 14 <= n && *u64(body, h + 6) == 1) track.hidden = true;
    if (const auto h = own(kTionTag, 0); h >= 0 && h + 14 <= n && *u64(body, h + 6) == 1) track.flagTion = true;
    if (track.kind == "Automation") return;
    const auto c = notepadInBody(bytes, b, track, notepadInObject, events);
    if (c < 0) return;
    // Searching from the notepad word on keeps an earlier Text attribute from being taken for the
    // notes.
    const auto i = own(kNotepadText, c);
    if (i < 0 || !has(body, i + 11, 4)) return;
    const auto length = static_cast<std::int64_t>(*u32(body, i + 11));
    // The text starts 15 bytes in, after the pattern and its length. With n = 100 and i = 60 there
    // is room for 25 bytes, so a length of 26 drops the notes.
    if (length > n - i - 15) return;
    auto text = CPRModelBytes::text(body, i + 15, length);
    if (text.size() >= 4 && text.substr(text.size() - 4) == kTerminator) text.remove_suffix(4);
    track.notes = CPRText::decodeReplacingInvalid(text);
    // Turned back into an absolute offset, and set even when the text is empty.
    track.notesID = b + c;
}

void readTrackVolume(std::span<const std::byte> bytes, CPRTrackModel& track, bool plus12Scale,
                     std::span<const CPRByteRange> events) {
    if (track.objectStart < 0) return;
    const auto from = track.objectStart;
    const auto to = std::min(track.objectEnd, size(bytes));
    const auto v = findOwn(bytes, std::string_view("Volume\0", 7), from, to, events);
    if (v >= 0) {
        const auto w = find(bytes, std::string_view("Value\0", 6), v, v + 40);
        if (w >= 0)
            if (const auto value = f32(bytes, w + 8)) {
                // Set only once a number has been read, which tells a stored volume from the
                // field's initial value.
                track.hasVolume = true;
                track.volume = CPRVolumeScale::decibelsFromSteinbergVolume(*value, plus12Scale);
            }
    }
    // Starting one before `from` lets the first search begin at `from` itself. The pan belongs to
    // the eleventh match; with fewer, it is left alone.
    std::int64_t hit = from - 1;
    for (int k = 0; k < 11; ++k) {
        hit = findOwn(bytes, "audioComponent", hit + 1, to, events);
        if (hit < 0) return;
    }
    if (const auto pan = f32le(bytes, hit + 23)) track.pan = *pan;
}

void readTrackChannelFormat(std::span<const std::byte> bytes, CPRTrackModel& track, std::span<const CPRByteRange> events) {
    if (track.objectStart < 0 || track.objectStart >= track.objectEnd) return;
    const auto p = findOwn(bytes, kChannelFormat, track.objectStart, track.objectEnd, events);
    if (p < 0 || p + 17 > track.objectEnd) return;
    const auto n = static_cast<std::int64_t>(*u32(bytes, p + 13));
    // The count is bounded before it is used as a size. With n = 2 the codes are at p + 17 and p +
    // 25, and p + 33 must not pass the object's end.
    if (n < 1 || n > 16 || p + 17 + 8 * n > track.objectEnd || !has(bytes, p + 17, 8 * n)) return;
    std::vector<std::int64_t> codes;
    for (std::int64_t i = 0; i < n; ++i) codes.push_back(static_cast<std::int64_t>(*u64(bytes, p + 17 + 8 * i)));
    track.channelFormat = CPRModelTables::speakerLayoutName(codes);
}

void readFolderExpandFlag(std::span<const std::byte> bytes, CPRTrackModel& track) {
    const auto e = track.objectEnd;
    // Found by distance from the object's end, not by search: for an end of 1000 the tag must be
    // at 924 and its value fills 930 to 937. Otherwise expdFlag stays as it was.
    if (e - 76 < track.objectStart || size(bytes) < e - 62 || !matches(bytes, e - 76, "dpxE")) return;
    if (const auto value = u64(bytes, e - 70)) track.expdFlag = *value == 1;
}

void readFolderSoloFlags(std::span<const std::byte> bytes, CPRTrackModel& track) {
    const auto e = track.objectEnd;
    // This tag begins where the expand flag's value stops: for an end of 1000 it is at 938 and the
    // flags byte at 951. A byte of 0x05 sets both bits.
    if (e - 62 < track.objectStart || size(bytes) < e - 48 || !matches(bytes, e - 62, "oloS")) return;
    if (const auto flags = u8(bytes, e - 49)) {
        track.soloTagBit0 = (*flags & 0x01) != 0;
        track.soloTagBit2 = (*flags & 0x04) != 0;
    }
}

}  // namespace CPRTrackReaders
