/*
 * Encodes MIDI parts as the big-endian records a project's part list holds, building each one in
 * memory. For an owner part, encodeMidiPart makes the header and trailer, turns timeline events
 * into records relative to the part's source, sorts them, and nests them in two sized blocks whose
 * sizes are patched once their contents are written. The first part declares its classes inline;
 * later ones point back to those declarations by distance from the archive origin. A shared copy
 * carries no events, only a reference to an owner's content, which ownerOffsetInPart locates
 * inside a finished record. Values a field cannot hold are refused with CPRError.
 */
#include "VantrelSteinbergTarget/MIDI/CPRMidiRecords.h"

#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>
#include <type_traits>

namespace CPRMidiRecords {

namespace {

// A sink whose buffer takes `expected` bytes before it grows: a record of a known size is
// written into one allocation (a part holds thousands of event records, and a buffer grown
// from empty is allocated again at every doubling).
ByteSink sink(std::size_t expected = 0) {
    std::vector<std::byte> buffer;
    buffer.reserve(expected);
    return ByteSink(std::move(buffer), ByteSink::Options{.thrower = &CPRProjectBytes::throwSinkError});
}

// Formats a value for error text. std::to_string gives six decimals, so 480 arrives as
// "480.000000"; the zeros go until the point stops the loop, then the point goes too, leaving
// "480". The zeros of the whole part are therefore never stripped.
std::string number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    auto text = std::to_string(value);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// NaN and the infinities would encode without complaint as an f64, and NaN would also break the
// ordering of the event sort, so they are stopped before any bytes are written.
void requireFinite(double value, std::string_view what) {
    if (!std::isfinite(value)) throw CPRError(CPRError::Kind::malformed, std::string(what) + " is not a finite number (" + number(value) + ")");
}

// A data byte of a channel message: 0...127.
std::uint8_t dataByte(std::int64_t value, std::string_view what) {
    if (value < 0 || value > 127)
        throw CPRError(CPRError::Kind::malformed, "MIDI " + std::string(what) + " " + std::to_string(value) + " lies outside 0...127");
    return static_cast<std::uint8_t>(value);
}

// Writes one class declaration without a size field. The length counts the terminating zero, so
// "MPartNode" is stored as 10. A base class is followed directly by the next declaration, while
// after the record's own class the caller must write the u32 size.
void declaration(ByteSink& out, bool base, std::string_view name, std::uint16_t version) {
    out.u32be(base ? 0xFFFF'FFFEu : 0xFFFF'FFFFu, "class declaration marker");
    out.u32be(static_cast<std::uint32_t>(name.size() + 1), "class name length");
    out.text(name, "class name");
    out.u8(0, "class name terminator");
    out.u16be(version, "class version");
}

// The fixed bodies after the status byte and position (bytes 9 onward are overwritten
// with channel and data): three sub-chunks for a note, one for every other kind.
constexpr std::size_t kNoteRecordLength = 85;
// The common part takes 18 bytes (status, f64, channel, two data bytes, four zeros, u16 count) and
// each sub-chunk 14: 18 + 14 = 32. A note has three sub-chunks and 25 closing bytes: 18 + 42 + 25
// = 85.
constexpr std::size_t kShortRecordLength = 32;

void subChunk(ByteSink& out, std::string_view tag, std::uint16_t kind, std::uint64_t value) {
    out.text(tag, "event sub-chunk tag");
    out.u16be(kind, "event sub-chunk kind");
    out.u64be(value, "event sub-chunk value");
}

// The presence of noteLength selects the note form, and both the sub-chunk count and the reserved
// size follow from it. The data bytes arrive already checked by encodeMidiEvent; the channel is
// reduced here to its low four bits.
std::vector<std::byte> channelRecord(std::uint8_t status, double position, std::int64_t channel, std::uint8_t p,
                                     std::uint8_t q, std::optional<double> noteLength) {
    auto out = sink(noteLength ? kNoteRecordLength : kShortRecordLength);
    out.u8(status, "event status");
    out.f64be(position, "event position");
    out.u8(static_cast<std::uint8_t>(channel & 0x0F), "event channel");
    out.u8(p, "event data 1");
    out.u8(q, "event data 2");
    out.zeros(4, "event reserved");
    out.u16be(noteLength ? 3 : 1, "event sub-chunk count");
    subChunk(out, "GLFX", 1, 0);
    if (noteLength) {
        subChunk(out, "Pler", 4, 0);
        subChunk(out, "adcn", 1, 0x0000'0020'0000'0000ull);
        out.f64be(*noteLength, "note length");
        out.zeros(16, "note tail");
        out.u8(0x40, "note tail end");
    }
    auto bytes = out.take();
    // Ties the two length constants to the fields written above: a field added or removed must
    // change them as well. The check runs only in builds with asserts enabled.
    assert(bytes.size() == (noteLength ? kNoteRecordLength : kShortRecordLength));
    return bytes;
}

// Shares the 32-byte shape of a short record, with zeros where the second data byte would stand,
// then adds a kind, a length and the payload. Three payload bytes give 32 + 8 + 3 = 43.
std::vector<std::byte> sysexRecord(double position, const std::vector<std::byte>& data) {
    // The length field is a u32, so a larger payload would be cut to a wrong length by the cast
    // below.
    if (data.size() > 0xFFFF'FFFFu) throw CPRError(CPRError::Kind::malformed, "MIDI SysEx of " + std::to_string(data.size()) + " bytes is too long for its record");
    auto out = sink(kShortRecordLength + 8 + data.size());
    out.u8(0xF0, "event status");
    out.f64be(position, "event position");
    out.u8(0xF0, "SysEx status copy");
    out.zeros(6, "SysEx reserved");
    out.u16be(1, "event sub-chunk count");
    subChunk(out, "GLFX", 1, 0);
    out.u32be(2, "SysEx kind");
    out.u32be(static_cast<std::uint32_t>(data.size()), "SysEx length");
    out.bytes(data, "SysEx data");
    return out.take();
}

// Joins the lambdas given to std::visit into one callable, so overload resolution picks the
// handler by event kind. A kind added to the variant needs its own lambda in encodeMidiEvent, or
// the visit does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The first four bytes stay zero from the initialisation, which marks the musical form;
// linearPrefix sets the last of them to 1.
CPRMidiTimebasePrefix musicalPrefix(std::uint32_t tempoWord, std::uint32_t signatureWord) {
    CPRMidiTimebasePrefix prefix{};
    const auto tempo = bytesUInt32BE(tempoWord);
    const auto signature = bytesUInt32BE(signatureWord);
    std::copy(tempo.begin(), tempo.end(), prefix.begin() + 4);
    std::copy(signature.begin(), signature.end(), prefix.begin() + 8);
    return prefix;
}

CPRMidiTimebasePrefix linearPrefix() {
    CPRMidiTimebasePrefix prefix{};
    prefix[3] = std::byte{1};
    // 3F F0 followed by six zero bytes is the double 1.0 in big-endian order.
    prefix[4] = std::byte{0x3F};
    prefix[5] = std::byte{0xF0};
    return prefix;
}

// The high bit marks the word as a class reference, which leaves 31 bits for the distance. A
// declaration at 1000 with origin 232 is 768 bytes away and gives 0x80000300. A declaration in
// front of the origin cannot be expressed.
std::uint32_t classReferenceWord(std::int64_t declarationPosition, std::int64_t origin) {
    const auto distance = declarationPosition - origin;
    if (distance < 0 || distance > 0x7FFF'FFFF)
        throw CPRError(CPRError::Kind::malformed, "class declaration at byte " + std::to_string(declarationPosition) +
             " cannot be referred to from the reference origin " + std::to_string(origin));
    return 0x8000'0000u | static_cast<std::uint32_t>(distance);
}

std::vector<std::byte> partHeader(double start, double length, bool muted, double sourceOffset) {
    requireFinite(start, "part start");
    requireFinite(length, "part length");
    requireFinite(sourceOffset, "part source offset");
    auto out = sink(kPartHeaderLength);
    out.u8(0, "part header");
    out.u8(muted ? 0x02 : 0x00, "part flags");
    out.f64be(start, "part start");
    out.f64be(length, "part length");
    out.f64be(sourceOffset, "part source offset");
    return out.take();
}

std::vector<std::byte> partTrailer(std::uint32_t value) {
    auto out = sink(kPartTrailerLength);
    out.u32be(1, "part trailer count");
    out.text("treV", "part lane tag");
    out.u16be(1, "part lane kind");
    out.u64be(0, "part lane");
    out.u32be(value, "part trailer value");
    out.u32be(0, "part trailer end");
    return out.take();
}

// A length of 7680 is 4 units of 1920 and gives 7; 2880 is 1.5, rounds to 2 and gives 3; zero is
// raised to one unit and gives 1.
std::uint32_t derivedTrailerValue(double length) {
    if (!std::isfinite(length) || length < 0.0)
        throw CPRError(CPRError::Kind::malformed, "part length must be a finite, non-negative number (got " + number(length) + ")");
    const auto bars = std::max(1.0, std::round(length / 1920.0));  // std::round: halves away from zero
    // The largest count let through, 2147483648, gives 4294967295, exactly the greatest u32.
    // Beyond it the conversion from double would be undefined.
    if (bars > 2'147'483'648.0) throw CPRError(CPRError::Kind::malformed, "part length " + number(length) + " is too long for the part record");
    return static_cast<std::uint32_t>(2.0 * bars - 1.0);
}

// Moves the event from the timeline to the part's source and pairs its record with a sort key: 0
// for notes, 1 for the rest. The position is kept beside the bytes so that encodeMidiPart can sort
// without decoding records.
CPRMidiEncodedEvent encodeMidiEvent(const CPRMidiEventModel& event, double shift) {
    requireFinite(event.position, "MIDI event position");
    const double position = event.position - shift;
    // Two finite numbers can still overflow to infinity when subtracted, so the result is tested
    // as well as the input.
    requireFinite(position, "MIDI event position within its part");
    const auto channel = event.channel;
    return std::visit(
        Overloaded{
            [&](const CPRMidiNote& note) {
                requireFinite(note.length, "MIDI note length");
                return CPRMidiEncodedEvent{position, 0,
                                           channelRecord(0x90, position, channel, dataByte(note.pitch, "note pitch"),
                                                         dataByte(note.velocity, "note velocity"), note.length)};
            },
            [&](const CPRMidiControlChange& change) {
                return CPRMidiEncodedEvent{position, 1,
                                           channelRecord(0xB0, position, channel, dataByte(change.controller, "controller number"),
                                                         dataByte(change.value, "controller value"), std::nullopt)};
            },
            [&](const CPRMidiPitchBend& bend) {
                // The 14-bit value is split into two 7-bit bytes, low one first: the centre, 8192,
                // becomes 0 and 64. The range check comes first because the masks would silently
                // drop higher bits.
                if (bend.value < 0 || bend.value > 16383)
                    throw CPRError(CPRError::Kind::malformed, "MIDI pitch bend " + std::to_string(bend.value) + " lies outside 0...16383");
                return CPRMidiEncodedEvent{position, 1,
                                           channelRecord(0xE0, position, channel, static_cast<std::uint8_t>(bend.value & 0x7F),
                                                         static_cast<std::uint8_t>((bend.value >> 7) & 0x7F), std::nullopt)};
            },
            [&](const CPRMidiChannelPressure& pressure) {
                // This message has a single data byte; the second slot is written as zero so the
                // record keeps its fixed 32 bytes. Program changes do the same.
                return CPRMidiEncodedEvent{position, 1,
                                           channelRecord(0xD0, position, channel, dataByte(pressure.value, "channel pressure"), 0,
                                                         std::nullopt)};
            },
            [&](const CPRMidiProgramChange& change) {
                return CPRMidiEncodedEvent{position, 1,
                                           channelRecord(0xC0, position, channel, dataByte(change.program, "program"), 0,
                                                         std::nullopt)};
            },
            [&](const CPRMidiPolyPressure& pressure) {
                return CPRMidiEncodedEvent{position, 1,
                                           channelRecord(0xA0, position, channel, dataByte(pressure.pitch, "poly pressure pitch"),
                                                         dataByte(pressure.pressure, "poly pressure value"), std::nullopt)};
            },
            [&](const CPRMidiSysex& sysex) { return CPRMidiEncodedEvent{position, 1, sysexRecord(position, sysex.bytes)}; },
        },
        event.kind);
}

std::vector<std::byte> inlineEventClassDeclarations() {
    auto out = sink();
    declaration(out, true, "MMidiEvent", 2);
    // encodeMidiPart writes the number of these classes as a literal 7 in front of them, so a
    // change to this table must change that count too.
    const std::pair<std::string_view, std::uint16_t> kEventClasses[] = {
        {"MMidiNote", 1},       {"MMidiPolyPressure", 0}, {"MMidiAfterTouch", 0}, {"MMidiProgramChange", 0},
        {"MMidiController", 0}, {"MMidiPitchBend", 0},    {"MMidiSysex", 0},
    };
    for (const auto& [name, version] : kEventClasses) {
        declaration(out, false, name, version);
        out.u32be(0, "event class size");
    }
    return out.take();
}

std::vector<std::byte> encodeMidiPart(const CPRMidiPartRecordInput& part) {
    try {
        // Header and trailer are built first, so a start, length or offset that cannot be stored
        // is refused before any event is encoded.
        const auto header = partHeader(part.start, part.length, part.muted, part.sourceOffset);
        const auto trailer = partTrailer(derivedTrailerValue(part.length));
        // The timeline position at which the source begins. With start 4800 and source offset 480
        // the shift is 4320, so an event at 5000 is stored at 680.
        const double shift = part.start - part.sourceOffset;
        std::vector<CPRMidiEncodedEvent> events;
        events.reserve(part.events.size());
        for (const auto& event : part.events) events.push_back(encodeMidiEvent(event, shift));
        // Notes first at one position; the stable sort keeps the input order of equals.
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
            // Positions were checked to be finite, so this comparison is a valid strict ordering.
            // A controller and a note at the same position come out with the note first, whatever
            // their input order.
            return a.position != b.position ? a.position < b.position : a.orderKey < b.orderKey;
        });
        if (events.size() > 0xFFFF'FFFFu) throw CPRError(CPRError::Kind::malformed, "too many events for one part");
        // Without class positions the record must introduce the classes itself. This one flag
        // governs the part event, the part and the event classes together, so a record never mixes
        // declarations and references.
        const bool declaring = !part.classes.has_value();

        // The records' own bytes, and room for the headers, the name and the classes.
        std::size_t expected = 512 + 4 * part.name.size();
        for (const auto& event : events) expected += event.bytes.size();
        auto out = sink(expected);
        if (declaring) declaration(out, false, "MMidiPartEvent", 2);
        else out.u32be(classReferenceWord(part.classes->partEvent, part.origin), "MMidiPartEvent reference");
        // The outer size is not known yet, so its place is held and filled at the end. Counting
        // starts after the field, so the four bytes of the size itself are left out; the inner
        // size works the same way.
        const auto recordSize = out.reserve(ByteSink::Int::u32be, "MMidiPartEvent size");
        const auto recordStart = out.position();
        out.bytes(header, "part header");
        if (declaring) {
            declaration(out, true, "MPartNode", 0);
            declaration(out, false, "MMidiPart", 2);
        } else {
            out.u32be(classReferenceWord(part.classes->part, part.origin), "MMidiPart reference");
        }
        const auto contentSize = out.reserve(ByteSink::Int::u32be, "MMidiPart size");
        const auto contentStart = out.position();
        out.bytes(CPRProjectBytes::encodeNameWire(part.name), "part name");
        out.bytes(part.prefix, "event list timebase");
        out.u32be(static_cast<std::uint32_t>(events.size()), "event count");
        // The count is written in both forms: zero tells that no class declarations stand between
        // it and the event records. A part without events still declares all seven when it is the
        // declaring one.
        out.u8(declaring ? 7 : 0, "event classes declared");
        if (declaring) out.bytes(inlineEventClassDeclarations(), "event classes");
        for (const auto& event : events) out.bytes(event.bytes, "event record");
        // Must be patched before the trailer is written: the trailer belongs to the outer record,
        // and its 26 bytes would otherwise be counted as part content.
        out.patch(contentSize, out.position() - contentStart);
        out.bytes(trailer, "part trailer");
        out.patch(recordSize, out.position() - recordStart);
        return out.take();
    } catch (const CPRError& error) {
        // The inner functions know only the value they refuse, so the part's name is put in front
        // of their message here.
        throw CPRError(CPRError::Kind::malformed, "MIDI part '" + part.name + "': " + error.what());
    }
}

// Walks the layout encodeMidiPart writes, in either form. With references, the class word ends at
// 4, size and header bring it to 34, the second class word ends at 38, and its size field ends at
// 42, the offset returned.
std::int64_t ownerOffsetInPart(std::span<const std::byte> record) {
    const auto size = static_cast<std::int64_t>(record.size());
    const auto need = [&](std::int64_t end) {
        if (end > size) throw CPRError(CPRError::Kind::malformed, "MIDI part record of " + std::to_string(size) + " bytes ends before its content (byte " +
                             std::to_string(end) + ")");
    };
    // A header is a word, or a run of declarations (base classes, then the record's own)
    // whose last declaration's size field ends it.
    const auto pastHeader = [&](std::int64_t at) {
        // The four bytes must be present before they are tested for a declaration marker. Anything
        // that is not a marker is taken as a one-word class reference.
        need(at + 4);
        if (!CPRObjectIndex::isMarkerAt(record, at)) return at + 4;
        const auto declaration = CPRObjectIndex::runDeclarationAt(record, at);
        if (!declaration)
            throw CPRError(CPRError::Kind::malformed, "MIDI part record of " + std::to_string(size) +
                                                          " bytes holds no whole class declaration at byte " + std::to_string(at));
        return declaration->sizeField;
    };
    const auto p = pastHeader(pastHeader(0) + 4 + static_cast<std::int64_t>(kPartHeaderLength));
    need(p + 4);
    return p + 4;
}

std::vector<std::byte> aliasRecord(double start, double length, bool muted, double sourceOffset, std::int64_t ownerPosition,
                                   std::int64_t partEventDeclaration, std::int64_t origin) {
    // Steps back over the four-byte size field in front of the owner's content. For content at
    // 10042 and origin 232 the word is 9806. Unlike a class reference, it keeps the high bit
    // clear, hence the 31-bit limit.
    const auto reference = ownerPosition - 4 - origin;
    if (reference < 0 || reference > 0x7FFF'FFFF) throw CPRError(CPRError::Kind::malformed, "shared-copy alias reference out of range");
    auto out = sink(kAliasRecordLength);
    out.u32be(classReferenceWord(partEventDeclaration, origin), "MMidiPartEvent reference");
    // The bytes after this field: a 26-byte header, the 4-byte content reference and a 26-byte
    // trailer. With the class word and the size itself the record has 64, so kAliasRecordLength
    // and kAliasReferenceOffset depend on this layout.
    out.u32be(56, "alias size");
    out.bytes(partHeader(start, length, muted, sourceOffset), "part header");
    out.u32be(static_cast<std::uint32_t>(reference), "shared content reference");
    out.bytes(partTrailer(derivedTrailerValue(length)), "part trailer");
    return out.take();
}

}  // namespace CPRMidiRecords
