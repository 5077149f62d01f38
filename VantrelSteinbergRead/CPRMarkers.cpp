/*
 * Parses marker tracks strictly, checking that nested sizes and end positions agree, and turns
 * them into sorted lanes. readMarkerTracks picks the tracks, readMarkerLane reads the node, name
 * and timebase, and readMarkerEvent reads each event with its attributes. One CPRMarkerReadState
 * passes through the lanes: class declarations and tempo and signature owners met in one lane may
 * be referred to in a later one, so the reading order matters. A CPRError is caught per marker or
 * per lane and becomes a diagnostic, so the rest can still be read.
 */
#include "VantrelSteinbergRead/CPRMarkers.h"

#include "VantrelSteinbergRead/Container/CPRArrangementGraph.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <cmath>

namespace CPRMarkers {

using CPRWire::at;
using CPRWire::fail;

namespace {

std::int64_t fileLength(const CPRParsedFile& parsed) { return static_cast<std::int64_t>(parsed.data.size()); }

// Gives a cursor over [start, end) of the file whose at() positions are absolute. A bad range
// fails with `text` as the message, and a negative start is reported as position 0.
ByteCursor span(const CPRParsedFile& parsed, std::int64_t start, std::int64_t end, const char* text) {
    if (start < 0 || end < start || end > fileLength(parsed)) fail(text, std::max<std::int64_t>(start, 0));
    return CPRWire::region(parsed.data, start, end, text);
}

// The cursor moves on a match and stays where it is otherwise.
bool takeText(ByteCursor& cursor, std::string_view text) {
    if (!CPRWire::startsWithText(cursor, text)) return false;
    cursor.skip(text.size(), "fixed bytes");
    return true;
}

// Too few bytes leave the cursor in place, but bytes that are present are consumed even when one
// isn't zero, so callers give up on false.
bool takeZeros(ByteCursor& cursor, std::size_t n) {
    if (cursor.remaining() < n) return false;
    const auto bytes = cursor.take(n, "zeros");
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Builds the list for an error message, such as ["MMarkerEvent", "MRangeMarkerEvent"]; the set
// keeps the names sorted.
std::string allowedList(const std::set<std::string>& allowed) {
    std::string out = "[";
    for (const auto& name : allowed) out += (out.size() > 1 ? ", \"" : "\"") + name + "\"";
    return out + "]";
}

// Whether `t` is an inline "FAttributes"-like declaration inside the file's signature
// owner that ends that owner with its attributes (Cubase 15 declares it there first).
bool resolvesInSignatureOwner(const CPRParsedFile& parsed, std::int64_t t, const std::string& expected) {
    const auto& geometry = parsed.geometry;
    if (geometry.sizeWidth != 8) return false;
    const auto signature = parsed.indexedOwner("MSignatureTrackEvent");
    // The target must lie inside the signature owner with room for a marker and a name length. The
    // end is compared by subtraction from payloadEnd.
    if (!signature || t < signature->payloadStart || t > signature->payloadEnd - geometry.referenceWidth - 4) return false;
    auto cursor = span(parsed, t, signature->payloadEnd, "signature owner");
    if (!CPRWire::atFullMarker(cursor, geometry)) return false;
    cursor.skip(static_cast<std::size_t>(geometry.referenceWidth), "marker");
    if (!CPRWire::readExpectedName(cursor, expected) || cursor.remaining() < 2 + 8 || cursor.u16be("revision") != 0) return false;
    const auto size = CPRWire::ownerSize(cursor, geometry);
    // The object must reach exactly to the end of the owner and hold at least its 4-byte count, so
    // a similar byte run in the middle isn't accepted.
    if (size < 4 || static_cast<std::uint64_t>(size) != cursor.remaining()) return false;
    try {
        const auto count = readUInt32BE(parsed.data, at(cursor));
        return FAttributes::readFAAttributes(parsed.data, at(cursor) + 4, count).next == signature->payloadEnd;
    } catch (const CPRError&) {
        // An unreadable attribute list means that the target isn't such a declaration, so the
        // caller can go on to its next way of resolving it.
        return false;
    }
}

}  // namespace

// Whether `t` holds the file's first declaration of its class, before `m`. A Cubase
// LE project declares "FAttributes" first in a part of the file the walk does not
// take for the archive's objects, and its own objects (16 in the medley) refer to
// that declaration from the Arrangement on; a false declaration inside saved
// plug-in data is never the first of its class.
bool isFirstDeclarationBefore(const CPRParsedFile& parsed, std::int64_t t, std::int64_t m) {
    const auto declared = parsed.classesByOffset.find(t);
    // A reference can point back but not forward, hence the refusal of t at or after m.
    if (declared == parsed.classesByOffset.end() || t >= m) return false;
    const auto first = parsed.classesByName.find(declared->second.className);
    return first != parsed.classesByName.end() && first->second.declarationOffset == t;
}

// Reads the head of one object at `m`, either an inline declaration or a back-reference, and
// returns its class and payload bounds. A new declaration is stored in `declarations` under its
// offset, where later members look first. The payload is left to the caller, who continues at
// payloadEnd.
CPRMarkerMember readMarkerMember(const CPRParsedFile& parsed, std::int64_t m, std::int64_t e,
                                 const std::set<std::string>& allowed, std::map<std::int64_t, std::string>& declarations,
                                 bool signatureOwner, const std::string& expectedClass) {
    const auto& geometry = parsed.geometry;
    const auto w = geometry.referenceWidth;
    const auto z = geometry.sizeWidth;
    // Even the shortest member has a reference and a size field.
    if (m < 0 || m > e - w - z || e > fileLength(parsed)) fail("truncated marker member", std::max<std::int64_t>(m, 0));
    auto cursor = span(parsed, m, e, "truncated marker member");
    CPRMarkerMember member;
    if (CPRWire::atFullMarker(cursor, geometry)) {
        cursor.skip(static_cast<std::size_t>(w), "marker");
        const auto n = cursor.u32be("member name length");
        // The length counts the closing zero, so 2 is the shortest name with a letter in it; the
        // last 2 bytes are kept back for the revision. "FAttributes" is stored with length 12.
        if (n < 2 || static_cast<std::int64_t>(n) > e - (m + w + 4) - 2) fail("invalid marker member name", m);
        const auto body = CPRText::view(cursor.take(n, "member name"));
        // The closing zero must be the single zero in the name.
        if (body.back() != '\0' || body.substr(0, n - 1).find('\0') != std::string_view::npos) fail("invalid marker member name", m);
        member.className = CPRText::decodeReplacingInvalid(body.substr(0, n - 1));
        if (!allowed.contains(member.className) || cursor.u16be("revision") != 0) fail("wrong marker member class", m);
        // Since the map outlives a lane, reading the same inline declaration a second time ends
        // here.
        if (declarations.contains(m)) fail("duplicate marker declaration", m);
        declarations[m] = member.className;
    } else {
        const auto first = *CPRWire::peekByte(cursor);
        // Leading bytes 0xFE and 0xFF are not accepted as back-references.
        if (first < 0x80 || first > 0xFD) fail("invalid marker back-reference", m);
        // An unreadable reference becomes -1, which is no file position, and so ends in the
        // unresolved error below.
        const auto t = CPRWire::readReference(cursor, geometry).value_or(-1);
        // Declarations met by this reader come first, then the signature owner if the caller
        // permits it, then the file's class table. An entry of that table must be full and either
        // structural or the first of its class before m.
        if (const auto known = declarations.find(t); known != declarations.end()) {
            member.className = known->second;
        } else if (signatureOwner && resolvesInSignatureOwner(parsed, t, expectedClass)) {
            member.className = expectedClass;
        } else if (const auto declared = parsed.classesByOffset.find(t);
                   declared != parsed.classesByOffset.end() && declared->second.isFull &&
                   (parsed.structuralDeclarationOffsets.contains(t) || isFirstDeclarationBefore(parsed, t, m))) {
            member.className = declared->second.className;
        } else {
            fail("unresolved marker member at " + std::to_string(m) + ", target " + std::to_string(t) + ", expected " +
                     allowedList(allowed),
                 m);
        }
        // Resolving a reference says nothing about whether its class fits this place, so the class
        // is checked again here.
        if (!allowed.contains(member.className)) fail("marker member class mismatch", m);
    }
    if (cursor.remaining() < static_cast<std::size_t>(z)) fail("missing marker member size", cursor);
    const auto sizeAt = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    // Keeps payloadEnd at or before `e`, which lets callers use it as a bound without another
    // check.
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("marker member exceeds owner", sizeAt);
    member.payloadStart = at(cursor);
    member.payloadEnd = member.payloadStart + size;
    return member;
}

// The stored length counts the text and its 4-byte terminator: "Verse" has length 9 and puts
// `next` at s + 13. With emptyForm an empty text must be stored as a zero length; without it, as a
// length of 4. `next` is set on success alone.
std::string readMarkerString(const CPRParsedFile& parsed, std::int64_t s, std::int64_t e, bool emptyForm, std::int64_t& next) {
    if (s < 0 || s > e - 4 || e > fileLength(parsed)) fail("truncated marker string", std::max<std::int64_t>(s, 0));
    auto cursor = span(parsed, s, e, "truncated marker string");
    const auto length = cursor.u32be("marker string length");
    if (length == 0 && emptyForm) {
        next = s + 4;
        return {};
    }
    if (length < 4 || length > cursor.remaining()) fail("invalid marker string size", s);
    const auto body = CPRText::view(cursor.take(length, "marker string"));
    const auto text = body.substr(0, body.size() - 4);
    if (body.substr(body.size() - 4) != std::string_view("\0\xEF\xBB\xBF", 4) || !CPRText::isValidUTF8(text) ||
        (text.empty() && emptyForm))
        fail("invalid marker string wire", s);
    next = at(cursor);
    return std::string(text);
}

namespace {

// `position` is the offset of the size field, 8 bytes before payloadStart. It is what references
// to the owner are compared with.
struct EmbeddedOwner {
    std::int64_t payloadStart, payloadEnd, position;
};

// Reads a full declaration with 8-byte reference and size. The head takes the marker, length word,
// name with its zero, revision and size: for "CmString" 8 + 4 + 9 + 2 + 8 = 31 bytes, after which
// the payload starts.
EmbeddedOwner readEmbeddedOwner(const CPRParsedFile& parsed, std::int64_t m, std::int64_t e, std::string_view className,
                                std::uint16_t revision) {
    // 12 bytes are the marker and the name's length word.
    if (m < 0 || m > e - 12) fail("truncated embedded owner", std::max<std::int64_t>(m, 0));
    auto cursor = span(parsed, m, e, "truncated embedded owner");
    if (parsed.geometry.referenceWidth != 8 || !CPRWire::atFullMarker(cursor, parsed.geometry)) fail("missing embedded owner", m);
    cursor.skip(8, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2 || cursor.u16be("revision") != revision)
        fail("wrong embedded owner", m);
    const auto z = at(cursor);
    if (cursor.remaining() < 8) fail("missing embedded owner size", z);
    // A size with the top bit set turns negative in the conversion and is refused by the next
    // check.
    const auto size = static_cast<std::int64_t>(cursor.u64be("embedded owner size"));
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("embedded owner exceeds lane", z);
    return {z + 8, z + 8 + size, z};
}

// An inherited class has no size field, so the result is the offset right after the revision: 22
// bytes on for "CmArray", 26 for "CmContainer".
std::int64_t readEmbeddedBaseDeclaration(const CPRParsedFile& parsed, std::int64_t m, std::int64_t e, std::string_view className) {
    // With `e` before `m` the range becomes empty instead of inverted, so the check below reports
    // the error in its own words.
    auto cursor = span(parsed, m, std::max(m, e), "missing embedded inherited owner");
    if (m > e - 12 || !CPRWire::atBaseMarker(cursor, parsed.geometry)) fail("missing embedded inherited owner", m);
    cursor.skip(8, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2 || cursor.u16be("revision") != 0)
        fail("wrong embedded inherited owner", m);
    return at(cursor);
}

// The 41 bytes are a length word of 37, 36 characters and a closing zero. The characters must be
// hex digits or dashes; where the dashes stand isn't checked.
void checkEmbeddedUUID(const CPRParsedFile& parsed, std::int64_t s, std::int64_t e) {
    if (e != s + 41 || e > fileLength(parsed)) fail("invalid embedded UUID", s);
    auto cursor = span(parsed, s, e, "invalid embedded UUID");
    if (cursor.u32be("UUID length") != 37) fail("invalid embedded UUID", s);
    const auto text = cursor.text(36, "UUID");
    const bool shaped = std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
    if (!shaped || cursor.u8("UUID end") != 0) fail("invalid embedded UUID", s);
}

// The 22 bytes are a length word of 6, "v1" with its 4-byte terminator, and 12 zeros.
void checkEmbeddedVariation(const CPRParsedFile& parsed, std::int64_t s, std::int64_t e) {
    if (e != s + 22 || e > fileLength(parsed)) fail("invalid embedded variation", s);
    auto cursor = span(parsed, s, e, "invalid embedded variation");
    if (cursor.u32be("variation name length") != 6 || !takeText(cursor, std::string_view("v1\0\xEF\xBB\xBF", 6)) || !takeZeros(cursor, 12))
        fail("invalid embedded variation", s);
}

// A class reference to `target` with an 8-byte size of exactly `size`, the body following.
std::int64_t expectReference(const CPRParsedFile& parsed, std::int64_t p, std::int64_t e, std::int64_t target, std::int64_t size) {
    auto cursor = span(parsed, p, std::max(p, e), "invalid embedded reference");
    if (cursor.remaining() < 16 || !CPRWire::atTopBit(cursor) || CPRWire::readReference(cursor, parsed.geometry) != target ||
        static_cast<std::int64_t>(cursor.u64be("reference size")) != size || cursor.remaining() < static_cast<std::uint64_t>(size))
        fail("invalid embedded reference", p);
    // Skips the 8-byte reference and the 8-byte size; the check above has made sure that the body
    // fits before `e`.
    return p + 16;
}

void expectBlock(const CPRParsedFile& parsed, std::int64_t p, std::int64_t e, std::string_view bytes, const char* text) {
    auto cursor = span(parsed, p, std::max(p, e), text);
    if (!takeText(cursor, bytes)) fail(text, p);
}

// Offsets of the three classes that the full tempo owner declares. The signature owner after it
// refers back to them, and checkFullSignature requires exactly these targets.
struct FullDeclarations {
    std::int64_t string, collection, variation;
};

// Checks the one full layout that is accepted, at fixed offsets from `t`. Each stretch starts
// where the one before it ends, so a changed length shifts every offset after it. The last UUID
// ends at `te`, 430 bytes after `t`.
FullDeclarations checkFullTempo(const CPRParsedFile& parsed, std::int64_t t, std::int64_t te) {
    auto head = span(parsed, t, te, "unsupported embedded tempo");
    const auto count = head.u32be("tempo count");
    const auto secondsPerQuarter = head.f32be("tempo");
    const auto position = head.f64be("position");
    const auto second = head.f64be("second position");
    const auto ramp = head.u16be("ramp");
    const auto fixed = head.f32be("fixed tempo");
    // The takes move the cursor and && stops at the first failure, so the operands must stay in
    // the order of the bytes. The head ends at 42 (4 + 4 + 8 + 8 + 2 + 4 + 5 + 1 + 6), where the
    // string object begins.
    const bool ok = count == 1 && std::isfinite(secondsPerQuarter) && secondsPerQuarter > 0 && std::isfinite(position) &&
                    std::isfinite(second) && ramp == 0 && std::isfinite(fixed) && fixed > 0 && takeZeros(head, 5) &&
                    head.u8("block count") == 4 && takeText(head, std::string_view("IUEX\0\x08", 6));
    if (!ok) fail("unsupported embedded tempo", t);
    const auto string = readEmbeddedOwner(parsed, t + 42, te, "CmString", 0);
    if (string.payloadEnd - string.payloadStart != 41) fail("invalid embedded UUID", string.payloadStart);
    checkEmbeddedUUID(parsed, t + 73, t + 114);
    expectBlock(parsed, t + 114, te, std::string_view("TtXA\0\x08", 6), "invalid embedded tempo UUID tag");
    // The reference and size take 16 bytes, so the UUID fills 136 to 177.
    checkEmbeddedUUID(parsed, expectReference(parsed, t + 120, te, t + 42, 41), t + 177);
    expectBlock(parsed, t + 177, te, std::string_view("iCVT\0\x22", 6), "invalid embedded tempo core");
    auto p = readEmbeddedBaseDeclaration(parsed, t + 183, te, "CmArray");
    p = readEmbeddedBaseDeclaration(parsed, p, te, "CmContainer");
    // The two inherited declarations take 22 and 26 bytes, so from 183 they must end at 231, where
    // the collection starts.
    if (p != t + 231) fail("embedded owner chain has a gap", p);
    const auto collection = readEmbeddedOwner(parsed, t + 231, te, "MTrackVariationCollection", 0);
    auto words = span(parsed, t + 279, te, "invalid embedded collection");
    // The 70 bytes are 10 for the three words, 38 for the head of the variation object and 22 for
    // its payload, which gives the end at 279 + 70 = 349.
    if (collection.payloadEnd - collection.payloadStart != 70 || words.remaining() < 10 || words.u32be("word") != 10 ||
        words.u16be("word") != 2 || words.u32be("count") != 1)
        fail("invalid embedded collection", t + 231);
    const auto variation = readEmbeddedOwner(parsed, t + 289, te, "MTrackVariation", 0);
    if (variation.payloadEnd - variation.payloadStart != 22) fail("invalid embedded variation", t + 289);
    checkEmbeddedVariation(parsed, t + 327, t + 349);
    if (collection.payloadEnd != t + 349) fail("invalid embedded tempo trailer", t + 349);
    auto trailer = span(parsed, t + 349, te, "invalid embedded tempo trailer");
    // The trailer takes 6 + 11 + 1 + 6 = 24 bytes and leads to the reference at 373, whose UUID
    // runs from 389 to 430.
    if (!takeText(trailer, std::string_view("kcoL\x08\x01", 6)) || !takeZeros(trailer, 11) || trailer.remaining() < 1 ||
        trailer.u8("block") != 1 || !takeText(trailer, std::string_view("IUEX\0\x08", 6)))
        fail("invalid embedded tempo trailer", t + 349);
    checkEmbeddedUUID(parsed, expectReference(parsed, t + 373, te, t + 42, 41), te);
    return {t + 42, t + 231, t + 289};
}

// Counterpart of checkFullTempo for the 624-byte signature payload, again at fixed offsets.
// Objects of classes declared in the tempo owner appear here as references, so checkFullTempo has
// to run first and supply the targets. What varies is the attribute list at the end.
void checkFullSignature(const CPRParsedFile& parsed, std::int64_t s, std::int64_t se, const FullDeclarations& tempo,
                        CPRMarkerReadState& state) {
    auto head = span(parsed, s, se, "unsupported embedded signature");
    // These fields are also read in byte order through && and fill the first 30 bytes.
    const bool ok = head.u32be("count") == 1 && head.u32be("bar") == 0 && head.u16be("numerator") == 4 &&
                    head.u16be("denominator") == 4 && head.u32be("reserved") == 0 && head.u32be("entry word") == 0 &&
                    head.u32be("block count") == 5 && takeText(head, std::string_view("IUEX\0\x08", 6));
    if (!ok) fail("unsupported embedded signature", s);
    checkEmbeddedUUID(parsed, expectReference(parsed, s + 30, se, tempo.string, 41), s + 87);
    auto tags = span(parsed, s + 87, se, "invalid embedded signature tags");
    if (!takeText(tags, std::string_view("ScoL\0\x01", 6)) || !takeZeros(tags, 8) || !takeText(tags, std::string_view("StXA\0\x08", 6)))
        fail("invalid embedded signature tags", s + 87);
    checkEmbeddedUUID(parsed, expectReference(parsed, s + 107, se, tempo.string, 41), s + 164);
    expectBlock(parsed, s + 164, se, std::string_view("iCVT\0\x22", 6), "invalid embedded signature core");
    // The 48 bytes of the collection are 10 for the words, 16 for the reference and size of the
    // variation, and its 22 bytes, so it ends at 234.
    const auto words = expectReference(parsed, s + 170, se, tempo.collection, 48);
    auto collection = span(parsed, words, se, "invalid embedded collection instance");
    if (collection.u32be("word") != 10 || collection.u16be("word") != 2 || collection.u32be("count") != 1)
        fail("invalid embedded collection instance", words);
    checkEmbeddedVariation(parsed, expectReference(parsed, s + 196, se, tempo.variation, 22), s + 234);
    expectBlock(parsed, s + 234, se, std::string_view("sklC\0\x02", 6), "invalid embedded signature trailer");
    const auto attributes = readEmbeddedOwner(parsed, s + 240, se, "FAttributes", 0);
    if (attributes.payloadEnd != se || attributes.payloadEnd - attributes.payloadStart < 4)
        fail("invalid embedded attributes owner", s + 240);
    const auto count = readUInt32BE(parsed.data, attributes.payloadStart);
    // The view is cut at `se` so that the list can't read into the next object, and its end must
    // fall exactly there.
    if (FAttributes::readFAAttributes(std::span(parsed.data).first(static_cast<std::size_t>(se)), attributes.payloadStart + 4, count).next != se)
        fail("embedded attributes trailing bytes", attributes.payloadStart);
    // Recorded after the whole owner has passed. Later markers can then refer to this declaration
    // instead of carrying their own.
    state.attributeDeclarations[s + 240] = "FAttributes";
}

// Reads a tempo list without declarations inside: a count, entries of 22 bytes and a 28-byte
// trailer. Two entries give a payload of 4 + 44 + 28 = 76 bytes.
void checkCompactTempo(const CPRParsedFile& parsed, std::int64_t t, std::int64_t te) {
    if (te - 4 < t) fail("truncated compact embedded tempo", t);
    auto cursor = span(parsed, t, te, "truncated compact embedded tempo");
    const auto count = cursor.u32be("tempo count");
    // Limits the count to what the payload can hold before the loop starts.
    if (count == 0 || count > (te - t - 4) / 22) fail("invalid compact embedded tempo", t);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto entryAt = at(cursor);
        const auto tempo = cursor.f32be("tempo");
        const auto position = cursor.f64be("position");
        const auto second = cursor.f64be("second position");
        const auto ramp = cursor.u16be("ramp");
        if (!std::isfinite(tempo) || !(tempo > 0) || !std::isfinite(position) || !std::isfinite(second) || ramp > 1)
            fail("invalid compact embedded tempo entry", entryAt);
    }
    const auto trailerAt = at(cursor);
    // The 28 bytes are the fixed tempo, 5 zeros, the block count, a 6-byte tag and 12 zeros.
    // Requiring exactly this many also shows that the count was right.
    if (cursor.remaining() != 28) fail("invalid compact embedded tempo trailer", trailerAt);
    const auto fixed = cursor.f32be("fixed tempo");
    if (!std::isfinite(fixed) || !(fixed > 0) || !takeZeros(cursor, 5) || cursor.u8("block count") != 1 ||
        !takeText(cursor, std::string_view("kcoL\x08\x01", 6)) || !takeZeros(cursor, 12))
        fail("invalid compact embedded tempo trailer", trailerAt);
}

// Reads a signature list of 16-byte entries, a 24-byte prefix and an attribute object that must
// end the payload. Bar and entry word are skipped unchecked.
void checkCompactSignature(const CPRParsedFile& parsed, std::int64_t s, std::int64_t se, CPRMarkerReadState& state) {
    if (se - 4 < s) fail("truncated compact embedded signature", s);
    auto cursor = span(parsed, s, se, "truncated compact embedded signature");
    const auto count = cursor.u32be("signature count");
    if (count == 0 || count > (se - s - 4) / 16) fail("invalid compact embedded signature", s);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto entryAt = at(cursor);
        cursor.skip(4, "bar");
        const auto numerator = cursor.u16be("numerator");
        const auto denominator = cursor.u16be("denominator");
        const auto reserved = cursor.u32be("reserved");
        cursor.skip(4, "entry word");
        if (numerator == 0 || denominator == 0 || reserved != 0) fail("invalid compact embedded signature entry", entryAt);
    }
    const auto prefixAt = at(cursor);
    // The 24 bytes are the block count, a tag, 8 zeros and a second tag (4 + 6 + 8 + 6).
    if (cursor.remaining() < 24 || cursor.u32be("block count") != 2 || !takeText(cursor, std::string_view("ScoL\0\x01", 6)) ||
        !takeZeros(cursor, 8) || !takeText(cursor, std::string_view("sklC\0\x02", 6)))
        fail("invalid compact embedded signature prefix", prefixAt);
    // The attribute object may be declared here or refer back. A declaration goes into the shared
    // state for the markers that follow.
    const auto member = readMarkerMember(parsed, at(cursor), se, {"FAttributes"}, state.attributeDeclarations, true, "FAttributes");
    if (member.payloadEnd - member.payloadStart < 4 || member.payloadEnd != se)
        fail("invalid compact embedded signature attributes", member.payloadStart);
    const auto attributes = readUInt32BE(parsed.data, member.payloadStart);
    if (FAttributes::readFAAttributes(std::span(parsed.data).first(static_cast<std::size_t>(se)), member.payloadStart + 4, attributes).next != se)
        fail("compact embedded signature trailing bytes", member.payloadStart);
}

}  // namespace

// Checks the tempo and signature owners that a lane carries itself and returns the offset after
// them, where the event count is expected. The values are verified but not returned; what stays is
// the pair of positions in the state.
std::int64_t readEmbeddedMarkerRegistry(const CPRParsedFile& parsed, std::int64_t p, std::int64_t e, CPRMarkerReadState& state) {
    if (parsed.geometry.sizeWidth != 8) fail("unexpected embedded marker registry", p);
    const auto tempo = readEmbeddedOwner(parsed, p, e, "MTempoTrackEvent", 3);
    EmbeddedOwner signature{};
    // The size tells the layouts apart: a compact payload has 32 + 22 * count bytes, so 18 entries
    // give 428 and 19 give 450, and 430 can't occur.
    if (tempo.payloadEnd - tempo.payloadStart == 430) {
        const auto declarations = checkFullTempo(parsed, tempo.payloadStart, tempo.payloadEnd);
        signature = readEmbeddedOwner(parsed, tempo.payloadEnd, e, "MSignatureTrackEvent", 3);
        if (signature.payloadEnd - signature.payloadStart != 624) fail("unsupported embedded signature", signature.payloadStart);
        checkFullSignature(parsed, signature.payloadStart, signature.payloadEnd, declarations, state);
    } else {
        checkCompactTempo(parsed, tempo.payloadStart, tempo.payloadEnd);
        signature = readEmbeddedOwner(parsed, tempo.payloadEnd, e, "MSignatureTrackEvent", 3);
        checkCompactSignature(parsed, signature.payloadStart, signature.payloadEnd, state);
    }
    // Set after both owners have passed, so a failure above doesn't leave a half-checked pair for
    // later lanes to match.
    state.embeddedRegistry = {tempo.position, signature.position};
    return signature.payloadEnd;
}

namespace {

struct Attributes {
    std::optional<std::string> comment;
    std::optional<std::int64_t> colourIndex;
};

// Reads the tail of a marker event: one block of attributes and, when the block count is 2, a
// colour block. The blocks must end exactly at `e`; anything left over fails the marker.
Attributes readMarkerAttributes(const CPRParsedFile& parsed, std::int64_t a, std::int64_t e, CPRMarkerReadState& state) {
    auto cursor = span(parsed, a, std::max(a, e), "invalid marker attribute count");
    // 10 bytes are the block count and the tag of the first block.
    if (a > e - 10) fail("invalid marker attribute count", a);
    const auto blocks = cursor.u32be("attribute block count");
    if (blocks != 1 && blocks != 2) fail("invalid marker attribute count", a);
    if (!takeText(cursor, std::string_view("AMAt\0\x22", 6))) fail("invalid marker attribute owner", a + 4);
    const auto member = readMarkerMember(parsed, a + 10, e, {"FAttributes"}, state.attributeDeclarations, true, "FAttributes");
    if (member.payloadStart > member.payloadEnd - 4) fail("truncated marker attributes", member.payloadStart);
    const auto count = readUInt32BE(parsed.data, member.payloadStart);
    const auto read = FAttributes::readFAAttributes(std::span(parsed.data).first(static_cast<std::size_t>(member.payloadEnd)),
                                                    member.payloadStart + 4, count);
    if (read.next != member.payloadEnd) fail("marker attributes have trailing bytes", read.next);
    Attributes result;
    // A value that isn't a string, or is an empty one, leaves the comment unset without failing
    // the marker.
    if (const auto comment = FAttributes::lookupFAAttributeValue(read.value, "User:STR_MAComment"))
        if (const auto* text = std::get_if<FAString>(&comment->value); text && !text->text.empty()) result.comment = text->text;
    const auto b1 = member.payloadEnd;
    if (blocks == 1) {
        if (b1 != e) fail("marker event has trailing bytes", b1);
        return result;
    }
    auto colour = span(parsed, b1, std::max(b1, e), "invalid marker colour owner");
    // The colour block takes 14 bytes, a 6-byte tag and a 64-bit index.
    if (b1 > e - 14 || !takeText(colour, std::string_view("braF\0\x01", 6))) fail("invalid marker colour owner", b1);
    if (b1 + 14 != e) fail("marker event has trailing bytes", b1 + 14);
    const auto index = colour.i64be("colour index");
    if (index < 0) fail("marker colour index overflow", b1 + 6);
    result.colourIndex = index;
    return result;
}

// One marker event at `position`; returns the event's end. The member's extent is read
// first: a fault inside the event skips only that marker.
std::int64_t readMarkerEvent(const CPRParsedFile& parsed, std::int64_t position, std::int64_t nodeEnd,
                             CPRMarkerReadState& state, std::vector<CPRMarkerModel>& markers,
                             std::vector<CPRReadDiagnostic>& diagnostics) {
    // Kept outside the try: without a readable extent the next event can't be found, so this error
    // goes up and ends the lane.
    const auto member = readMarkerMember(parsed, position, nodeEnd, {"MMarkerEvent", "MRangeMarkerEvent"},
                                         state.eventDeclarations, false, "");
    const auto p1 = member.payloadEnd;
    try {
        CPRMarkerModel marker;
        std::int64_t c = 0;
        marker.name = readMarkerString(parsed, member.payloadStart, p1, true, c);
        // 14 bytes are the identity, the reserved word and the position (4 + 2 + 8).
        if (c > p1 - 14) fail("truncated marker event core", c);
        auto core = span(parsed, c, p1, "truncated marker event core");
        if (core.u32be("identity") == 0 || core.u16be("reserved") != 0) fail("invalid marker event identity", c);
        marker.position = core.f64be("position");
        if (!std::isfinite(marker.position)) fail("non-finite marker position", c + 6);
        // The range length takes 8 of these 20 bytes, which leaves 12 for a range marker. An
        // 8-byte size width adds 4, so the counts become 24 and 16.
        std::int64_t padding = 20;
        if (member.className == "MRangeMarkerEvent") {
            if (c + 14 > p1 - 8) fail("truncated marker range", c + 14);
            const auto length = core.f64be("range length");
            // The sum is tested too, because two finite numbers can add up to infinity and `end`
            // must be finite.
            if (!std::isfinite(length) || !(length > 0) || !std::isfinite(marker.position + length)) fail("invalid marker range", c + 14);
            marker.end = marker.position + length;
            padding = 12;
        }
        if (parsed.geometry.sizeWidth == 8) padding += 4;
        const auto paddingAt = at(core);
        if (!takeZeros(core, static_cast<std::size_t>(padding))) fail("invalid marker event padding", paddingAt);
        const auto attributes = readMarkerAttributes(parsed, at(core), p1, state);
        marker.comment = attributes.comment;
        marker.colourIndex = attributes.colourIndex;
        // Added after every check, so a marker that fails partway isn't in the lane at all.
        markers.push_back(std::move(marker));
    } catch (const CPRError& error) {
        diagnostics.push_back({position, std::string("marker at byte ") + std::to_string(position) + " skipped: " + error.what()});
        // The markers after it may refer to the attribute class it declared.
        const auto pattern = CPRChunkChain::classDeclarationPattern("FAttributes", parsed.geometry);
        const auto declared = findBytes(parsed.data, pattern, member.payloadStart, p1);
        // The declaration may have been recorded before the fault occurred, in which case the
        // entry stays as it is.
        if (declared >= 0 && !state.attributeDeclarations.contains(declared)) state.attributeDeclarations[declared] = "FAttributes";
    }
    // The same for a skipped marker, so the lane's loop goes on at the next event.
    return p1;
}

// Where a lane's events start after its timebase word at q.
std::int64_t eventsStart(const CPRParsedFile& parsed, std::int64_t q, std::int64_t n1, CPRMarkerReadState& state, bool& linear) {
    const auto& geometry = parsed.geometry;
    const auto w = geometry.referenceWidth;
    const auto timebase = readUInt32BE(parsed.data, q);
    if (timebase == 1) {
        // The linear form is the word 1 and the double 1.0, 12 bytes in all.
        if (readFloat64BE(parsed.data, q + 4) != 1.0) fail("invalid marker linear owner", q + 4);
        linear = true;
        return q + 12;
    }
    if (timebase != 0) fail("unknown marker timebase", q);
    linear = false;
    const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
    const auto signature = parsed.indexedOwner("MSignatureTrackEvent");
    if (geometry.sizeWidth != 8) {
        // The words count from the archive base while sizeOffset is absolute, so the base is added
        // before comparing. Both must name the file's own tempo and signature owners.
        if (!tempo || !signature || readUInt32BE(parsed.data, q + 4) + geometry.archiveBase != tempo->sizeOffset ||
            readUInt32BE(parsed.data, q + 8) + geometry.archiveBase != signature->sizeOffset)
            fail("invalid marker musical owners", q + 4);
        return q + 12;
    }
    // The two references may name the project's owners (the Chord track holds them in
    // Cubase 15), or the owners a lane embedded earlier; else this lane embeds them.
    std::optional<std::pair<std::int64_t, std::int64_t>> words;
    // Without room for two references the words stay empty, and no comparison below can match
    // them.
    if (q + 4 + 2 * w <= n1) {
        // Cubase 15 writes these words without the top bit of a reference; they decode the same.
        words = std::pair{readOwnerReference(parsed.data, q + 4, geometry), readOwnerReference(parsed.data, q + 4 + w, geometry)};
    }
    // Skips the timebase word and both references, 20 bytes when references are 8 wide.
    if (words && tempo && signature && words->first == tempo->sizeOffset && words->second == signature->sizeOffset) return q + 4 + 2 * w;
    // Once a lane has embedded the owners, a later lane must refer either to those or to the
    // project's; a second embedded pair isn't read.
    if (state.embeddedRegistry) {
        if (words && *words == *state.embeddedRegistry) return q + 4 + 2 * w;
        fail("conflicting embedded marker registry", q + 4);
    }
    return readEmbeddedMarkerRegistry(parsed, q + 4, n1, state);
}

// Reads one lane from a track payload: 26 skipped bytes, a reference to the list node, then the
// node with name, timebase and events. The lane is added at the very end, so an error drops all of
// it, although diagnostics already written for its markers stay.
void readMarkerLane(const CPRParsedFile& parsed, std::int64_t s, std::int64_t e, CPRMarkerReadState& state,
                    std::vector<CPRMarkerLaneModel>& lanes, std::vector<CPRReadDiagnostic>& diagnostics) {
    const auto& geometry = parsed.geometry;
    const auto w = geometry.referenceWidth;
    const auto z = geometry.sizeWidth;
    if (s > e - 26 - w - z) fail("truncated marker lane", s);
    auto cursor = span(parsed, s + 26, e, "truncated marker lane");
    // An inline or inherited declaration isn't accepted as the node, so just a plain
    // back-reference is decoded.
    const auto node = CPRWire::atTopBit(cursor) && !CPRWire::atFullMarker(cursor, geometry) && !CPRWire::atBaseMarker(cursor, geometry)
                          ? CPRWire::readReference(cursor, geometry)
                          : std::nullopt;
    const auto declared = node ? parsed.classesByOffset.find(*node) : parsed.classesByOffset.end();
    if (!node || !parsed.structuralDeclarationOffsets.contains(*node) || declared == parsed.classesByOffset.end() ||
        declared->second.className != "MListNode")
        fail("marker lane has wrong node owner", s + 26);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    const auto n0 = at(cursor);
    if (size < 0 || size > e - n0) fail("marker lane node exceeds owner", s + 26 + w);
    const auto n1 = n0 + size;
    CPRMarkerLaneModel lane;
    std::int64_t q = 0;
    // Passing false means that a lane name needs its terminator even when it is empty. q comes
    // back as the offset of the timebase word.
    lane.name = readMarkerString(parsed, n0, n1, false, q);
    if (q > n1 - 12) fail("truncated marker lane timebase", q);
    const auto p = eventsStart(parsed, q, n1, state, lane.isLinear);
    if (p > n1 - 4) fail("missing marker event count", p);
    const auto count = readUInt32BE(parsed.data, p);
    // Each event needs at least a reference and a size: with widths of 8 and 8, 160 bytes left
    // allow at most 10 events.
    if (count > (n1 - p - 4) / (w + z)) fail("marker event count exceeds owner", p);
    auto position = p + 4;
    for (std::uint32_t i = 0; i < count; ++i) position = readMarkerEvent(parsed, position, n1, state, lane.markers, diagnostics);
    // The events must fill the node exactly. Skipped markers don't disturb this, since they
    // advance the position by their full extent.
    if (position != n1) fail("marker lane has trailing event bytes", position);
    // Markers at the same position keep their file order.
    std::stable_sort(lane.markers.begin(), lane.markers.end(),
                     [](const CPRMarkerModel& a, const CPRMarkerModel& b) { return a.position < b.position; });
    // A lane without readable markers is left out and gets no diagnostic for that.
    if (!lane.markers.empty()) lanes.push_back(std::move(lane));
}

// Decides by class whether an arrangement child is a marker track. A child with its own
// declarations is judged by the last of them; otherwise its reference must lead to an indexed
// owner or a full structural declaration of the class.
bool isMarkerTrackChild(const CPRParsedFile& parsed, const CPRArrangementChildSpan& child) {
    if (!child.declarations.empty()) {
        const auto& last = child.declarations.back();
        return last.isFull && last.className == "MMarkerTrackEvent";
    }
    if (!child.referenceTarget) return false;
    const auto t = *child.referenceTarget;
    // When the target is an indexed owner, its class settles the answer and the class table isn't
    // asked.
    if (const auto owner = parsed.markerOwners.find(t); owner != parsed.markerOwners.end())
        return owner->second.className == "MMarkerTrackEvent";
    const auto declared = parsed.classesByOffset.find(t);
    return parsed.structuralDeclarationOffsets.contains(t) && declared != parsed.classesByOffset.end() && declared->second.isFull &&
           declared->second.className == "MMarkerTrackEvent";
}

}  // namespace

// Reads the tracks listed in the arrangement first, in that order, then the marker track owners
// that the arrangement didn't lead to. Each failed lane becomes a diagnostic, and the lanes around
// it are kept.
CPRMarkerTracksRead readMarkerTracks(const CPRParsedFile& parsed) {
    CPRMarkerTracksRead result;
    std::vector<CPRIndexedOwner> owners;
    for (const auto& [start, owner] : parsed.markerOwners)
        if (owner.className == "MMarkerTrackEvent") owners.push_back(owner);
    // The one return that leaves `lanes` unset, which tells the caller to try another way. With
    // 8-byte sizes the list is set even if it ends up empty.
    if (owners.empty() && parsed.geometry.sizeWidth != 8) return result;
    CPRMarkerReadState state;
    std::vector<CPRMarkerLaneModel> lanes;
    std::set<std::int64_t> visited;
    // What a failed lane has already put into the state remains, so later lanes can still refer to
    // its declarations.
    auto readLane = [&](std::int64_t start, std::int64_t end) {
        try {
            readMarkerLane(parsed, start, end, state, lanes, result.diagnostics);
        } catch (const CPRError& error) {
            result.diagnostics.push_back({start, std::string("marker track at byte ") + std::to_string(start) + " skipped: " + error.what()});
        }
    };
    for (const auto& child : parsed.arrangementChildren) {
        if (!isMarkerTrackChild(parsed, child)) continue;
        // Marked before the lane is read, so a track that fails isn't tried again below. Its
        // recorded declarations would then count as duplicates.
        if (child.referenceTarget && parsed.markerOwners.contains(*child.referenceTarget)) visited.insert(*child.referenceTarget);
        if (!child.declarations.empty() && parsed.markerOwners.contains(child.declarations.back().declarationOffset))
            visited.insert(child.declarations.back().declarationOffset);
        readLane(child.payloadStart, child.payloadEnd);
    }
    // These lanes follow those of the arrangement in the result.
    for (const auto& owner : owners)
        if (!visited.contains(owner.ownerStart)) readLane(owner.payloadStart, owner.payloadEnd);
    result.lanes = std::move(lanes);
    return result;
}

}  // namespace CPRMarkers
