#pragma once

#include "VantrelSteinbergRead/Container/CPRMidiEvent.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The 12 bytes in front of a part list or a part's event list: its timebase. Musical:
// u32 0, then the archive-relative positions of the project's tempo and signature
// objects (u32 each); linear: u32 1 and the double 1.0.
using CPRMidiTimebasePrefix = std::array<std::byte, 12>;

// Where the part classes are declared (absolute project positions).
struct CPRMidiPartClassPositions {
    std::int64_t partEvent = 0;  // "MMidiPartEvent"
    std::int64_t part = 0;       // "MMidiPart"
    friend bool operator==(const CPRMidiPartClassPositions&, const CPRMidiPartClassPositions&) = default;
};

// One owner part: a part that carries its own events.
struct CPRMidiPartRecordInput {
    std::string name;
    double start = 0.0;         // in the track's unit (ticks at 480 per quarter note, or seconds)
    double length = 0.0;
    double sourceOffset = 0.0;
    bool muted = false;
    std::vector<CPRMidiEventModel> events;  // timeline positions
    CPRMidiTimebasePrefix prefix{};
    // None: the declaring form (the project's first part declares the part classes and
    // the seven event classes); else the classes are referred to.
    std::optional<CPRMidiPartClassPositions> classes;
    std::int64_t origin = 232;  // the project's reference origin (its archive base)
    friend bool operator==(const CPRMidiPartRecordInput&, const CPRMidiPartRecordInput&) = default;
};

// One encoded event: its position relative to the part's source start, the sort key
// (notes 0, every other kind 1) and the record bytes.
struct CPRMidiEncodedEvent {
    double position = 0.0;
    int orderKey = 1;
    std::vector<std::byte> bytes;
    friend bool operator==(const CPRMidiEncodedEvent&, const CPRMidiEncodedEvent&) = default;
};

// The records of a MIDI part in a Cubase/Nuendo project: the "MMidiPartEvent" object
// with its 26-byte header and trailer, the "MMidiPart" content with its event list, and
// the shared-copy record that refers to another part's content. All numbers big-endian.
// Every function refuses what the record cannot hold with a CPRError naming the part.
namespace CPRMidiRecords {

inline constexpr std::size_t kPartHeaderLength = 26;
inline constexpr std::size_t kPartTrailerLength = 26;
inline constexpr std::size_t kAliasRecordLength = 64;
// Where an alias record's reference to the owner's content stands.
inline constexpr std::size_t kAliasReferenceOffset = 34;

CPRMidiTimebasePrefix musicalPrefix(std::uint32_t tempoWord, std::uint32_t signatureWord);
CPRMidiTimebasePrefix linearPrefix();

// 0x80000000 | (declaration - origin). Throws CPRError when the distance does not fit 31 bits.
std::uint32_t classReferenceWord(std::int64_t declarationPosition, std::int64_t origin);

// 00, flags (02 muted), f64 start, f64 length, f64 source offset. Throws CPRError for a
// value that is not finite.
std::vector<std::byte> partHeader(double start, double length, bool muted, double sourceOffset);
// u32 1, "treV", 00 01, eight zero bytes (the lane, 0), u32 value, u32 0.
std::vector<std::byte> partTrailer(std::uint32_t value);
// 2n - 1 with n = max(1, round(length / 1920)), halves away from zero. Throws CPRError for
// a length that is negative, not finite or too long for the u32 value.
std::uint32_t derivedTrailerValue(double length);

// One event at (position - shift). Throws CPRError for a position or note length that
// is not finite, or a data value outside its 7-bit (14-bit for pitch bend) range.
CPRMidiEncodedEvent encodeMidiEvent(const CPRMidiEventModel& event, double shift);
// "MMidiEvent" as base class, then the seven event classes in their fixed order.
std::vector<std::byte> inlineEventClassDeclarations();
// The whole "MMidiPartEvent" record of an owner part. Throws CPRError naming the part.
std::vector<std::byte> encodeMidiPart(const CPRMidiPartRecordInput& part);
// Where the "MMidiPart" content starts inside a part record, read from its headers.
// Throws CPRError when the record is too short for them.
std::int64_t ownerOffsetInPart(std::span<const std::byte> record);

// A shared copy: the "MMidiPartEvent" reference, size 56, the header, the u32
// (ownerPosition - 4 - origin) and the trailer (lane 0). Throws CPRError
// "shared-copy alias reference out of range" when that word cannot hold the distance.
std::vector<std::byte> aliasRecord(double start, double length, bool muted, double sourceOffset,
                                   std::int64_t ownerPosition, std::int64_t partEventDeclaration, std::int64_t origin);

}  // namespace CPRMidiRecords
