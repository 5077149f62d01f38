/*
 * Turns the MIDI part frames of a parsed project into part models with timed events. A frame gives
 * the part's start, length and offset and leads to its content, where event records follow one
 * another without an index: the length each decoder returns is the only way to find the next
 * record. A fault in an event ends that part's list with a diagnostic, while a fault in a frame or
 * in the content's header drops the part and the other parts go on. The registry words must come
 * from the same parsed file, since musical parts are checked against them.
 */
#include "VantrelSteinbergRead/CPRMidi.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRRangeSet.h"
#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <cstdio>
#include <map>

// Only the exact text "linear" selects seconds; other text, the empty one included, means ticks.
void CPRMidiPartModel::setTimebase(std::string_view timebase) {
    coordinateUnit = timebase == "linear" ? CPRMidiCoordinateUnit::seconds : CPRMidiCoordinateUnit::ticks;
}

namespace CPRMidi {

using CPRWire::at;
using CPRWire::fail;

namespace {

// Callers pass a single byte, so the result has two digits: 10 gives "0a".
std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

std::span<const std::byte> fileOf(const CPRParsedFile& parsed) { return parsed.data; }
std::int64_t fileLength(const CPRParsedFile& parsed) { return static_cast<std::int64_t>(parsed.data.size()); }

// A cursor over [position, end) clipped to the file; `text` names a range outside it.
ByteCursor span(const CPRParsedFile& parsed, std::int64_t position, std::int64_t end, const char* text) {
    // Tested before the clamp, which needs its lower bound not to exceed its upper one. An `end`
    // before `position` is raised to it and gives an empty range.
    if (position < 0 || position > fileLength(parsed)) fail(text, std::max<std::int64_t>(position, 0));
    return CPRWire::region(fileOf(parsed), position, std::clamp(end, position, fileLength(parsed)), text);
}

// Fixed 14-byte sub-chunks whose content is not interpreted.
bool isFixedSubChunk(std::string_view tag) {
    for (const std::string_view known : {"GLFX", "Pler", "adcn", "TDRH", "VffO", "orPP", "orPV", "yTuc"})
        if (tag == known) return true;
    return false;
}

// Sub-chunks holding one embedded instance. Cubase 15 stores score attributes in "SCCn"
// sub-chunks ("ScoreEventAttributeContainer") shaped like "ScAr" ones.
bool isEmbeddedSubChunk(std::string_view tag) { return tag == "ScAr" || tag == "SCCn"; }

// For messages: bytes outside printable ASCII become dots, so a damaged tag cannot put control
// characters into the text.
std::string printable(std::string_view tag) {
    std::string out;
    for (char c : tag) out += (c >= 0x20 && c <= 0x7E) ? c : '.';
    return out;
}

std::string hexBytes(std::string_view tag) {
    std::string out;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (i != 0) out += ' ';
        // The cast keeps bytes from 80 up from being sign-extended into a long run of f digits.
        // "ScAr" gives "53 63 41 72".
        out += hex2(static_cast<unsigned char>(tag[i]));
    }
    return out;
}

// The status is carried separately because in a framed note the byte at `statusAt` belongs to the
// preceding size field and is not a status.
struct ChannelRecord {
    std::int64_t statusAt;  // where the status byte stands (for a framed note: one before its payload)
    std::uint8_t status;
    std::int64_t limit;
};

// Decodes the record shared by plain channel events and framed notes: a status byte, 17 header
// bytes, the sub-chunks and, for a note, a tail. Positions come out shifted by `base`.
CPRMidiEventRead decodeChannelRecord(const CPRParsedFile& parsed, const ChannelRecord& record, double base, bool framed) {
    const auto p = record.statusAt;
    // The header is tested against the file here, not against `limit`. As at least one sub-chunk
    // is required, the room test of the first one also refuses a header that crosses `limit`.
    if (p + 18 > fileLength(parsed)) fail(framed ? "MIDI event header out of range" : "MIDI channel event header out of range", p);
    auto head = span(parsed, p + 1, p + 18, "MIDI channel event header out of range");
    const auto time = head.f64be("event time");
    const auto channel = head.u8("channel");
    const std::int64_t data1 = head.u8("data 1");
    const std::int64_t data2 = head.u8("data 2");
    head.skip(4, "event reserved");
    const auto count = head.u16be("sub-chunk count");
    if (count < 1 || count > 16) fail("MIDI event sub-chunk count out of range", p + 16);
    // The sub-chunks vary in length, so the end of the event is known only after walking them; `q`
    // is the offset just after the last one.
    const auto q = readMidiEventSubChunks(parsed, p + 18, count, record.limit, record.status);
    CPRMidiEventModel event{.position = time + base, .channel = channel};
    std::int64_t end = q;
    // The high four bits choose the kind, so 0x93 is a note like 0x90. The low bits are ignored:
    // the channel was read from its own byte.
    switch (record.status >> 4) {
        case 0x9: {
            // The note tail takes 25 bytes, of which the first eight are read as a float64 and the
            // other 17 are only stepped over.
            if (q + 25 > record.limit) fail("MIDI note tail out of range", q);
            event.kind = CPRMidiNote{data1, data2, readFloat64BE(fileOf(parsed), q)};
            end = q + 25;
            break;
        }
        case 0xA: event.kind = CPRMidiPolyPressure{data1, data2}; break;
        case 0xB: event.kind = CPRMidiControlChange{data1, data2}; break;
        case 0xC: event.kind = CPRMidiProgramChange{data1}; break;
        case 0xD: event.kind = CPRMidiChannelPressure{data1}; break;
        // The second data byte holds the upper seven bits: 0 and 64 give 8192, the middle of the
        // 14-bit range.
        case 0xE: event.kind = CPRMidiPitchBend{data1 | (data2 << 7)}; break;
        default: fail("unsupported MIDI event status " + hex2(record.status), p);
    }
    return {std::move(event), end - p};
}

// Takes every status from 0xF0 up. The header is 18 bytes like that of a channel event, but has no
// channel or data bytes, and the model gets channel 0.
CPRMidiEventRead decodeSysex(const CPRParsedFile& parsed, std::int64_t p, std::int64_t limit, double base) {
    if (p + 18 > limit) fail("MIDI sysex header out of range", p);
    auto head = span(parsed, p, p + 18, "MIDI sysex header out of range");
    const auto status = head.u8("status");
    const auto time = head.f64be("event time");
    head.skip(7, "sysex header");
    const auto count = head.u16be("sub-chunk count");
    // Unlike a channel event, this one may have no sub-chunks; `q` is then simply `p` + 18.
    if (count > 16) fail("MIDI sysex sub-chunk count out of range", p + 16);
    const auto q = readMidiEventSubChunks(parsed, p + 18, count, limit, status);
    if (q + 8 > limit) fail("MIDI sysex trailer out of range", q);
    // The payload length stands in the second half of the eight bytes after the sub-chunks. With
    // no sub-chunks and a payload of 5 bytes the record takes 18 + 8 + 5 = 31 bytes.
    const auto n = static_cast<std::int64_t>(readUInt32BE(fileOf(parsed), q + 4));
    if (n > limit - (q + 8)) fail("MIDI sysex payload out of range", q + 4);
    const auto payload = fileOf(parsed).subspan(static_cast<std::size_t>(q + 8), static_cast<std::size_t>(n));
    return {CPRMidiEventModel{.position = time + base, .channel = 0,
                              .kind = CPRMidiSysex{{payload.begin(), payload.end()}}},
            q + 8 + n - p};
}

// An embedded object after a status byte 00: its class given inline (base declarations,
// then the full one) or by reference, then its size and payload.
struct FramedObject {
    std::string className;
    std::int64_t payloadStart = 0;
    std::int64_t payloadSize = 0;
};

// Empty when the bytes after the status are not a known object header; the caller turns that into
// an error. On success the payload bounds are still unchecked.
std::optional<FramedObject> readFramedObject(const CPRParsedFile& parsed, std::int64_t p) {
    const auto& geometry = parsed.geometry;
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    auto cursor = span(parsed, p + 1, fileLength(parsed), "unsupported framed MIDI event");
    FramedObject object;
    if (CPRWire::atFullMarker(cursor, geometry) || CPRWire::atBaseMarker(cursor, geometry)) {
        // Cubase 15 declares the class of the first framed object inline.
        while (CPRWire::atBaseMarker(cursor, geometry)) {
            // Base declarations carry a name and a revision but no size. They are skipped, as only
            // the full declaration names the object's class.
            cursor.skip(w, "marker");
            if (!CPRWire::readDeclaredName(cursor) || cursor.remaining() < 2) return std::nullopt;
            cursor.skip(2, "revision");
        }
        if (!CPRWire::atFullMarker(cursor, geometry)) return std::nullopt;
        cursor.skip(w, "marker");
        auto name = CPRWire::readDeclaredName(cursor);
        if (!name || cursor.remaining() < 2) return std::nullopt;
        cursor.skip(2, "revision");
        object.className = std::move(*name);
    } else {
        if (!CPRWire::atTopBit(cursor) || cursor.remaining() < w) return std::nullopt;
        const auto target = CPRWire::readReference(cursor, geometry);
        // A reference names its class by the offset of the declaration, looked up among all
        // declarations of the parsed file, not just those in this part.
        const auto declaration = target ? parsed.classesByOffset.find(*target) : parsed.classesByOffset.end();
        if (declaration == parsed.classesByOffset.end()) return std::nullopt;
        object.className = declaration->second.className;
    }
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) return std::nullopt;
    object.payloadSize = CPRWire::ownerSize(cursor, geometry);
    // Reading the size has moved the cursor to the first payload byte, so this line must come
    // after it.
    object.payloadStart = at(cursor);
    return object;
}

// Handles records with status 00. It knows only the end of the file; that the record stays inside
// its part is tested by decodePartEvents through the returned length.
CPRMidiEventRead decodeFramed(const CPRParsedFile& parsed, std::int64_t p, double base) {
    const auto object = readFramedObject(parsed, p);
    if (!object || (object->className != "MMidiNote" && object->className != "MScoreEvent"))
        fail("unsupported framed MIDI event", p);
    const auto b = object->payloadStart;
    const auto z = object->payloadSize;
    if (z <= 0 || z > fileLength(parsed) - b) fail("framed MIDI note payload out of range", p);
    // Counted from the status byte, so it includes the object header: with `p` at 100 and a
    // payload of 60 bytes at 120 the record occupies 80 bytes.
    const auto occupied = b + z - p;
    // Score symbols sit among the notes; they are no MIDI event.
    if (object->className == "MScoreEvent") return {std::nullopt, occupied};
    // The payload starts with the 17 header bytes that follow the status in a plain event.
    if (z < 17) fail("MIDI channel event header out of range", p);
    // The payload has no status byte of its own. Starting one byte early lines the header up with
    // the payload, and the fixed 0x90 selects the note branch.
    auto read = decodeChannelRecord(parsed, {.statusAt = b - 1, .status = 0x90, .limit = b + z}, base, true);
    // The length just computed starts at `b` - 1 and ends with the note tail. The whole object
    // must be skipped, or the next record would be sought inside this one.
    read.length = occupied;
    return read;
}

}  // namespace

// The first byte chooses the decoder. Values from 01 to 8F also go to the channel decoder, which
// refuses them once it has walked their sub-chunks. The returned length counts from `position`.
CPRMidiEventRead decodeMidiEvent(const CPRParsedFile& parsed, std::int64_t position, std::int64_t limit, double base) {
    if (position < 0 || position >= fileLength(parsed)) fail("MIDI event start out of range", std::max<std::int64_t>(position, 0));
    const auto status = static_cast<std::uint8_t>(parsed.data[static_cast<std::size_t>(position)]);
    if (status == 0) return decodeFramed(parsed, position, base);
    if (status >= 0xF0) return decodeSysex(parsed, position, limit, base);
    return decodeChannelRecord(parsed, {.statusAt = position, .status = status, .limit = limit}, base, false);
}

// Walks `count` sub-chunks and returns the offset after the last, or `position` itself for a count
// of 0. `status` serves only the error texts.
std::int64_t readMidiEventSubChunks(const CPRParsedFile& parsed, std::int64_t position, std::int64_t count,
                                    std::int64_t limit, std::uint8_t status) {
    auto s = position;
    for (std::int64_t i = 1; i <= count; ++i) {
        const auto where = " @" + std::to_string(s) + " (status " + hex2(status) + ", sub " + std::to_string(i) + "/" +
                           std::to_string(count) + ")";
        // Each sub-chunk begins with a four-byte tag and two more bytes. Both ends are tested
        // because `limit` is the caller's and need not lie inside the file.
        if (s + 6 > limit || s + 6 > fileLength(parsed)) fail("MIDI event sub-chunk header out of range" + where, s);
        const auto tag = std::string(CPRText::view(fileOf(parsed).subspan(static_cast<std::size_t>(s), 4)));
        std::int64_t length = 0;
        // Lengths count from the first byte of the tag. An unknown tag has to be an error: without
        // its length neither the following sub-chunks nor the next event can be found.
        if (isFixedSubChunk(tag)) length = 14;
        else if (isEmbeddedSubChunk(tag)) length = scarRecordLength(parsed, s, limit);
        else fail("unsupported MIDI event sub-chunk tag '" + printable(tag) + "' [" + hexBytes(tag) + "]" + where, s);
        if (s + length > limit)
            fail("MIDI event sub-chunk '" + CPRText::decodeReplacingInvalid(tag) + "' exceeds owner frame" + where, s);
        s += length;
    }
    return s;
}

namespace {

// The end of a record whose size field lies at `sizeAt`: a size that is
// negative or reaches past `limit` is refused before it is added, so that a
// field of 7F FF .. FF cannot overflow the sum.
std::int64_t ownedRecordEnd(const CPRParsedFile& parsed, std::int64_t sizeAt, std::int64_t limit) {
    const auto body = sizeAt + parsed.geometry.sizeWidth;
    const auto size = readOwnerSize(fileOf(parsed), sizeAt, parsed.geometry);
    // The difference cannot be negative, since both callers have already made sure that the size
    // field ends by `limit`.
    if (size < 0 || size > limit - body) fail("ScAr record exceeds MIDI event frame", sizeAt);
    return body + size;
}

}  // namespace

// Length of an embedded sub-chunk, from the tag at `s` to the end of its object. The class marker
// stands at `s` + 6, and the field after it is a name length or an owner size, depending on the
// marker.
std::int64_t scarRecordLength(const CPRParsedFile& parsed, std::int64_t s, std::int64_t limit) {
    const auto& geometry = parsed.geometry;
    const auto w = geometry.referenceWidth;
    const auto z = geometry.sizeWidth;
    const auto c = s + 6;
    const auto r = c + w;
    if (r + z > limit || r + z > fileLength(parsed)) fail("ScAr embedded instance header out of range", s);
    auto cursor = span(parsed, c, limit, "ScAr embedded instance header out of range");
    std::int64_t end = 0;
    if (CPRWire::atFullMarker(cursor, geometry) || CPRWire::atBaseMarker(cursor, geometry)) {
        if (r + 4 > limit) fail("ScAr declaration name length out of range", r);
        const auto length = static_cast<std::int64_t>(readUInt32BE(fileOf(parsed), r));
        // An inline declaration puts name and two-byte revision before the size: with `r` at 200
        // and a name length of 10 the size stands at 216.
        const auto sizeAt = r + 4 + length + 2;
        if (sizeAt + z > limit) fail("ScAr declaration header out of range", r);
        end = ownedRecordEnd(parsed, sizeAt, limit);
    } else if (CPRWire::atTopBit(cursor)) {
        // A reference has no name, so the size follows the marker word directly.
        end = ownedRecordEnd(parsed, r, limit);
    } else {
        fail("ScAr embedded instance marker unrecognized (0x" + hex2(static_cast<std::uint8_t>(parsed.data[c])) + ") @" +
                 std::to_string(c),
             c);
    }
    if (!(s < end && end <= limit)) fail("ScAr record exceeds MIDI event frame", s);
    return end - s;
}

namespace {

// What the head of a part's content tells before the first event record is read.
struct PartContent {
    std::string name;
    std::int64_t eventCount = 0;
    std::int64_t eventsStart = 0;
    bool linear = false;
};

// The declarations before the events: alternate or full markers, each full one followed by
// an owner size. Cubase 15 refers back to the note class when an earlier object declared
// it ("MMidiEvent" base and "MMidiNote"): the reference and its owner size stand for both
// declarations of the count.
std::int64_t walkPartDeclarations(const CPRParsedFile& parsed, std::int64_t y, std::int64_t e, int count) {
    const auto& geometry = parsed.geometry;
    const auto w = geometry.referenceWidth;
    const auto z = geometry.sizeWidth;
    for (int i = 0; i < count; ++i) {
        // Room for the marker and the name length is required in every round, so that the read of
        // the length below stays inside the content.
        if (y + w + 4 > e) fail("MIDI part decl walk out of range", y);
        auto cursor = span(parsed, y, e, "MIDI part decl walk out of range");
        const bool full = CPRWire::atFullMarker(cursor, geometry);
        if (!full && !CPRWire::atBaseMarker(cursor, geometry)) {
            if (!CPRWire::atTopBit(cursor)) fail("invalid MIDI part declaration marker", y);
            y += w + z;
            if (y > e) fail("MIDI part decl exceeds owner", y);
            // The extra step makes one reference count as two declarations; with a count of 2 the
            // loop ends after it. Without it, the first event bytes would be read as a marker.
            ++i;
            continue;
        }
        const auto length = static_cast<std::int64_t>(readUInt32BE(fileOf(parsed), y + w));
        if (length > e - (y + w + 4)) fail("MIDI part declaration name exceeds owner", y);
        // With four-byte markers a base declaration whose name length is 11 takes 4 + 4 + 11 + 2 =
        // 21 bytes; a full one adds its size field.
        y += w + 4 + length + 2 + (full ? z : 0);
        if (y > e) fail("MIDI part decl exceeds owner", y);
    }
    return y;
}

// Reads the name, the timebase prefix, the event count and the declarations, in that order, as
// each starts where the one before ends. Errors here leave the part without any events, unlike
// errors in a single event.
PartContent readMidiPartContent(const CPRParsedFile& parsed, std::int64_t c, std::int64_t e, const CPRMidiRegistryWords& words) {
    const auto w = parsed.geometry.referenceWidth;
    const auto bytes = fileOf(parsed);
    if (c < 0 || c + 4 > fileLength(parsed)) fail("MIDI part content offset out of range", std::max<std::int64_t>(c, 0));
    const auto nameLength = static_cast<std::int64_t>(readUInt32BE(bytes, c));
    if (nameLength > fileLength(parsed) - (c + 4)) fail("MIDI part name wire out of range", c);
    PartContent content;
    // The last four bytes of the stored name are not text and are left out; zeros at either end
    // are trimmed too. A length below 4 gives an empty name but still moves the header by that
    // length.
    if (nameLength >= 4) {
        auto text = CPRText::view(bytes.subspan(static_cast<std::size_t>(c + 4), static_cast<std::size_t>(nameLength - 4)));
        while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        content.name = CPRText::decodeReplacingInvalid(text);
    }
    const auto h = c + 4 + nameLength;
    if (h + 4 > fileLength(parsed)) fail("MIDI part header out of range", h);
    const auto kind = readUInt32BE(bytes, h);
    std::int64_t x = 0;
    // Kind 0 is a part in ticks. Its prefix names the project's tempo and signature tracks by
    // archive offset, and both must match the objects found by registryWords.
    if (kind == 0) {
        if (words.missing) fail("MIDI part prefix lacks tempo/signature registries", h);
        if (h + 4 + w > e) fail("truncated musical MIDI part prefix", h);
        auto cursor = span(parsed, h + 4, e, "truncated musical MIDI part prefix");
        if (static_cast<std::int64_t>(CPRWire::word(cursor, w, "tempo word")) != words.tempo)
            fail("MIDI part MTempoTrackEvent registry reference mismatch", h + 4);
        if (h + 4 + 2 * w > e) fail("truncated musical MIDI part prefix", h);
        if (static_cast<std::int64_t>(CPRWire::word(cursor, w, "signature word")) != words.signature)
            fail("MIDI part MSignatureTrackEvent registry reference mismatch", h + 4 + w);
        x = h + 4 + 2 * w;
    } else if (kind == 1) {
        // Kind 1 is a part in seconds. It needs no registry words, so it can be read even when
        // they are missing; its prefix is the kind and a float64 that must be exactly 1.
        if (h + 12 > e || readFloat64BE(bytes, h + 4) != 1.0) fail("invalid linear MIDI part prefix", h);
        x = h + 12;
        content.linear = true;
    } else {
        fail("unsupported MIDI part timebase prefix", h);
    }
    if (x + 4 > e) fail("MIDI part header out of range", x);
    content.eventCount = readUInt32BE(bytes, x);
    // Content may stop right after the count, without the declaration byte, but only when it holds
    // no events.
    if (x + 4 == e) {
        if (content.eventCount != 0) fail("nonempty MIDI part omits declaration byte", x);
        content.eventsStart = e;
        return content;
    }
    const auto declarations = static_cast<std::uint8_t>(parsed.data[static_cast<std::size_t>(x + 4)]);
    // The byte holds the number of declarations less one, except that 0 means none: a value of 1
    // asks for two, such as a base and its full class.
    content.eventsStart = declarations == 0 ? x + 5 : walkPartDeclarations(parsed, x + 5, e, declarations + 1);
    return content;
}

// Where the MMidiPart content of a frame starts: after an inline declaration, a class
// reference, or at an object stored elsewhere (an archive-relative offset).
std::int64_t partContentOffset(const CPRParsedFile& parsed, std::int64_t m, std::int64_t frameEnd) {
    // Each of the four forms yields the offset just after an owner size field. The caller relies
    // on this when it steps back by the size width to read that size.
    const auto& geometry = parsed.geometry;
    const auto w = geometry.referenceWidth;
    const auto z = geometry.sizeWidth;
    const auto bytes = fileOf(parsed);
    const auto k = m + w;
    auto cursor = span(parsed, m, frameEnd, "MIDI part frame exceeds its owner");
    if (CPRWire::atBaseMarker(cursor, geometry)) {
        if (k + 4 > frameEnd) fail("MPartNode name length exceeds part frame", k);
        // The lengths are compared with the room left, less the fields that must still follow, so
        // the returned offset stays inside the frame for the inline forms.
        const auto l1 = static_cast<std::int64_t>(readUInt32BE(bytes, k));
        if (l1 > frameEnd - (k + 4) - 2) fail("MPartNode name exceeds part frame", k);
        const auto j = k + 4 + l1 + 2;
        auto full = span(parsed, j, frameEnd, "MMidiPart declaration exceeds part frame");
        if (j + w + 4 > frameEnd || !CPRWire::atFullMarker(full, geometry)) fail("MMidiPart declaration exceeds part frame", j);
        const auto l2 = static_cast<std::int64_t>(readUInt32BE(bytes, j + w));
        if (l2 > frameEnd - (j + w + 4) - 2 - z) fail("MMidiPart name exceeds part frame", j);
        return j + w + 4 + l2 + 2 + z;
    }
    if (CPRWire::atFullMarker(cursor, geometry)) {
        if (k + 4 > frameEnd) fail("MMidiPart name length exceeds part frame", k);
        const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, k));
        if (length > frameEnd - (k + 4) - 2 - z) fail("MMidiPart name exceeds part frame", k);
        return k + 4 + length + 2 + z;
    }
    if (CPRWire::atTopBit(cursor)) {
        if (k + z > frameEnd) fail("MMidiPart reference exceeds part frame", k);
        return k + z;
    }
    if (cursor.remaining() < static_cast<std::size_t>(w)) fail("MIDI part frame exceeds its owner", m);
    const auto v = static_cast<std::int64_t>(CPRWire::word(cursor, w, "part content offset"));
    // The stored word points at the size field, counted from the archive base: base 64, word 1000
    // and a four-byte size give 1068. The result may lie outside this frame or even the file, and
    // the caller checks it.
    return geometry.archiveBase + v + z;
}

}  // namespace

namespace {

// The decoded content of an "MMidiPart": its name, unit and events at base 0. Parts may
// share one content; it is decoded once per read.
struct PartEvents {
    std::string name;
    bool linear = false;
    std::vector<CPRMidiEventModel> events;  // positions relative to the part's base
};

PartEvents decodePartEvents(const CPRParsedFile& parsed, std::int64_t c, std::int64_t e, const CPRMidiRegistryWords& words,
                            std::vector<CPRReadDiagnostic>& diagnostics) {
    // Outside the try block on purpose of extent: a bad content header throws to the caller, while
    // a bad event below only ends the list.
    const auto content = readMidiPartContent(parsed, c, e, words);
    PartEvents decoded{.name = content.name, .linear = content.linear};
    auto s = content.eventsStart;
    std::int64_t records = 0;
    bool abandoned = false;
    // Counts records, not events, because a score symbol uses up one of the declared count without
    // adding an event.
    for (; records < content.eventCount && s < e; ++records) {
        try {
            const auto read = decodeMidiEvent(parsed, s, e, 0.0);
            // A length below 1 would keep the loop on the same byte, and one past the content
            // would take in bytes of another object.
            if (read.length < 1 || read.length > e - s) fail("MIDI event exceeds owner", s);
            if (read.event) decoded.events.push_back(*read.event);
            s += read.length;
        } catch (const CPRError& error) {
            // The record's extent is unknown, so the part's remaining events cannot be
            // located; the part keeps the events before it.
            diagnostics.push_back({s, "MIDI part \"" + decoded.name + "\": events from byte " + std::to_string(s) +
                                          " skipped: " + error.what()});
            // Moving to the end keeps the message about unread bytes from following this one, and
            // `abandoned` does the same for the message about the count.
            s = e;
            abandoned = true;
            break;
        }
    }
    if (s != e) diagnostics.push_back({s, "MIDI part \"" + decoded.name + "\": " + std::to_string(e - s) +
                                              " bytes after its events at byte " + std::to_string(s) + " were not read"});
    else if (!abandoned && records < content.eventCount)
        diagnostics.push_back({e, "MIDI part \"" + decoded.name + "\": " + std::to_string(content.eventCount) +
                                      " events declared, the content at byte " + std::to_string(c) + " holds " +
                                      std::to_string(records)});
    return decoded;
}

using PartEventsCache = std::map<std::int64_t, PartEvents>;

// The frame ends with the "treV" attribute (tag, type 00 01, a 64-bit value) and two
// further words; its value is the part's lane. Every real part has it (lane 0), so a
// frame without it, or with a value no lane can have, keeps lane 0 and says so.
void readPartLane(std::span<const std::byte> bytes, std::int64_t f, std::int64_t n, CPRMidiPartModel& part,
                  std::vector<CPRReadDiagnostic>& diagnostics) {
    constexpr std::int64_t kLaneLimit = 1 << 16;
    const auto frameEnd = f + n;
    const auto where = [&](std::int64_t at) {
        return "MIDI part \"" + part.name + "\" at byte " + std::to_string(f) + ": " +
               (at < 0 ? std::string("no lane attribute at the end of its frame")
                       : "lane value at byte " + std::to_string(at) + " is out of range") +
               "; it plays on the first lane";
    };
    // The tag stands 22 bytes before the frame's end: four bytes of tag, two of type, eight of
    // value, then eight that are not read.
    if (n <= 25 || CPRText::view(bytes.subspan(static_cast<std::size_t>(frameEnd - 22), 4)) != "treV") {
        diagnostics.push_back({f, where(-1)});
        return;
    }
    const auto high = readUInt32BE(bytes, frameEnd - 16);
    const auto low = readUInt32BE(bytes, frameEnd - 12);
    // The value is read as two 32-bit halves, so the upper one must be 0 and the lower below
    // 65536. Halves 0 and 2 mean lane 2.
    if (high != 0 || low >= kLaneLimit) {
        diagnostics.push_back({frameEnd - 16, where(frameEnd - 16)});
        return;
    }
    part.lane = low;
}

// With a cache, content already decoded is reused, and its diagnostics are reported only for the
// first part that uses it.
CPRMidiPartModel readPartFrame(const CPRParsedFile& parsed, std::int64_t f, std::int64_t n, const CPRMidiRegistryWords& words,
                               std::vector<CPRReadDiagnostic>& diagnostics, PartEventsCache* cache) {
    const auto& geometry = parsed.geometry;
    const auto bytes = fileOf(parsed);
    // The smallest frame has 26 bytes of fixed fields (two single bytes and three float64 values)
    // and one word that leads to the content.
    if (f < 0 || n < geometry.referenceWidth + 26 || n > fileLength(parsed) - f) fail("MIDI part frame exceeds its owner", std::max<std::int64_t>(f, 0));
    const auto frameEnd = f + n;
    CPRMidiPartModel part;
    auto frame = span(parsed, f, frameEnd, "MIDI part frame exceeds its owner");
    frame.skip(1, "frame head");
    part.muted = (frame.u8("frame flags") & 0x02) != 0;
    part.start = frame.f64be("part start");
    part.length = frame.f64be("part length");
    part.offset = frame.f64be("part offset");
    part.nativeGeometry = geometry.referenceWidth == 8 ? CPRMidiNativeGeometry::rif2 : CPRMidiNativeGeometry::riff;
    part.frameOffset = f;

    const auto c = partContentOffset(parsed, f + 26, frameEnd);
    const auto z = geometry.sizeWidth;
    // The content may lie outside the frame, so its size field and extent are checked against the
    // whole file.
    if (c - z < 0 || c > fileLength(parsed)) fail("MIDI owner size field out of range", std::max<std::int64_t>(c - z, 0));
    const auto size = readOwnerSize(bytes, c - z, geometry);
    if (size < 0 || size > fileLength(parsed) - c) fail("MIDI owner content exceeds file", c - z);
    part.contentOffset = c;
    PartEvents local;
    const PartEvents* decoded = nullptr;
    if (cache) {
        auto found = cache->find(c);
        // Keyed by the content's offset, which parts sharing content have in common. If decoding
        // throws, nothing is stored and the next part with this content tries again.
        if (found == cache->end()) found = cache->emplace(c, decodePartEvents(parsed, c, c + size, words, diagnostics)).first;
        decoded = &found->second;
    } else {
        local = decodePartEvents(parsed, c, c + size, words, diagnostics);
        decoded = &local;
    }
    part.name = decoded->name;
    part.coordinateUnit = decoded->linear ? CPRMidiCoordinateUnit::seconds : CPRMidiCoordinateUnit::ticks;
    // Event positions count from the start of the content, of which the part skips `offset`. With
    // start 1920 and offset 480 the base is 1440, and an event at 480 lands on the part's start.
    const auto base = part.start - part.offset;
    // A copy, because the cached events must stay relative to 0 for the next part that uses them.
    part.events = decoded->events;
    for (auto& event : part.events) event.position += base;
    // File order need not be time order. The stable sort keeps events at the same position in the
    // order they were stored.
    std::stable_sort(part.events.begin(), part.events.end(),
                     [](const CPRMidiEventModel& a, const CPRMidiEventModel& b) { return a.position < b.position; });
    // Done after the name is set, since the lane diagnostics quote it.
    readPartLane(bytes, f, n, part, diagnostics);
    return part;
}

}  // namespace

// Reads a single frame without a cache, so content shared by several parts is decoded, and its
// diagnostics reported, on each call.
CPRMidiPartModel readMidiPartFrame(const CPRParsedFile& parsed, std::int64_t f, std::int64_t n,
                                   const CPRMidiRegistryWords& words, std::vector<CPRReadDiagnostic>& diagnostics) {
    return readPartFrame(parsed, f, n, words, diagnostics, nullptr);
}

CPRMidiPartsRead readMidiParts(const CPRParsedFile& parsed, const CPRMidiRegistryWords& words) {
    CPRMidiPartsRead result;
    const auto partClass = parsed.classesByName.find("MMidiPartEvent");
    // A project that never declares the class has no parts: the result is empty and carries no
    // diagnostic.
    if (partClass == parsed.classesByName.end()) return result;
    const auto length = fileLength(parsed);
    std::vector<CPRByteRange> versions;
    // Collects the body ranges of all Track Version collections first, so that frames inside them
    // can be told from the track's own parts.
    if (const auto collection = parsed.classesByName.find("MTrackVariationCollection"); collection != parsed.classesByName.end())
        for (const auto& owner : CPRChunkChain::findOwnersOfClass(parsed.data, 0, length, collection->second, parsed.geometry))
            versions.push_back({owner.bodyStart, owner.bodyStart + owner.bodySize});
    const CPRRangeSet inVersions(std::move(versions));
    PartEventsCache shared;
    for (const auto& owner : CPRChunkChain::findOwnersOfClass(parsed.data, 0, length, partClass->second, parsed.geometry)) {
        if (inVersions.contains(owner.bodyStart)) continue;  // read with its Track Version
        try {
            // Passes one cache for the whole run. An error in one frame is caught below, turned
            // into a diagnostic at its offset, and the loop goes on.
            result.parts.push_back(readPartFrame(parsed, owner.bodyStart, owner.bodySize, words, result.diagnostics, &shared));
        } catch (const CPRError& error) {
            result.diagnostics.push_back({owner.bodyStart, std::string("MIDI part at byte ") + std::to_string(owner.bodyStart) +
                                                               " skipped: " + error.what()});
        }
    }
    // Sharing can be judged only once all frames are read. Parts that were skipped are not
    // counted, so content left with one readable user is not marked as shared.
    std::map<std::int64_t, int> uses;
    for (const auto& part : result.parts) ++uses[part.contentOffset];
    for (auto& part : result.parts)
        if (uses[part.contentOffset] >= 2) part.sharedContentOffset = part.contentOffset;
    return result;
}

// Offset of the first object's size field relative to the archive base, the form in which part
// prefixes store it. The index is asked first; the scan of the whole file is the fallback.
std::optional<std::int64_t> firstClassObjectOffset(const CPRParsedFile& parsed, const std::string& className) {
    std::int64_t d = 0;
    if (const auto owner = parsed.indexedOwner(className)) {
        d = owner->sizeOffset - parsed.geometry.archiveBase;
    } else {
        const auto declaration = parsed.classesByName.find(className);
        if (declaration == parsed.classesByName.end()) return std::nullopt;
        const auto owners = CPRChunkChain::findOwnersOfClass(parsed.data, 0, fileLength(parsed), declaration->second, parsed.geometry);
        if (owners.empty()) return std::nullopt;
        // The scan gives the body start, so the size width is taken off to reach the same field as
        // in the indexed case.
        d = owners.front().bodyStart - parsed.geometry.sizeWidth - parsed.geometry.archiveBase;
    }
    // An object before the archive base has no valid relative offset and counts as not found.
    return d < 0 ? std::nullopt : std::optional(d);
}

CPRMidiRegistryWords registryWords(const CPRParsedFile& parsed) {
    const auto tempo = firstClassObjectOffset(parsed, "MTempoTrackEvent");
    const auto signature = firstClassObjectOffset(parsed, "MSignatureTrackEvent");
    // Both tracks are needed. `missing` does not fail by itself: it matters only when a part in
    // ticks is read.
    if (!tempo || !signature) return {.missing = true};
    return {.tempo = *tempo, .signature = *signature};
}

}  // namespace CPRMidi
