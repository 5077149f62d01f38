/*
 * Edits the bytes of a project archive: creator texts, event colours, time signatures and tempo,
 * and reads the runtime identities at given positions. The editing functions take a view of the
 * bytes and return a new vector, leaving the input as it was. They locate the structure, compare
 * its framing with the expected shape and throw CPRError when it differs, before they build a
 * replacement. Edits that change a length go through CPRSplice with the size fields of the
 * enclosing containers, while the creator stamp overwrites in place and so demands an equal
 * length. Offsets are signed 64-bit positions from the start of the archive, and numbers are
 * written big-endian.
 */
#include "VantrelSteinbergTarget/Seed/CPRSeedComposition.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>

namespace CPRSeedComposition {
namespace {

// Signed on purpose: offsets here are std::int64_t, and comparing them with an unsigned size would
// turn a negative offset into a huge one.
std::int64_t size(Bytes bytes) { return static_cast<std::int64_t>(bytes.size()); }

// Encodes one text as a u32 length that includes the closing NUL, then the characters, then the
// NUL. "Cubase" becomes length 7 and 7 bytes, 11 in total. The limit of 63 characters matches the
// reader in locateCreatorWires, which accepts lengths from 2 to 64 with the NUL counted.
std::vector<std::byte> creatorWire(const std::string& text) {
    if (text.empty() || text.size() > 63 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        throw CPRError(CPRError::Kind::malformed, "creator metadata must be printable ASCII", 0);
    std::vector<std::byte> wire;
    ByteSink::appendU32be(wire, static_cast<std::uint32_t>(text.size() + 1));
    for (const char c : text) wire.push_back(static_cast<std::byte>(c));
    wire.push_back(std::byte{0});
    return wire;
}

}  // namespace

namespace {

// The three wires of the "PAppVersion" record: where they start and end, and their texts.
struct CreatorWires {
    std::int64_t start = 0;
    std::int64_t end = 0;
    CPRCreatorIdentity identity;
};

// Finds the record and walks its three length-prefixed texts in the order application, version,
// date. A declaration marked as base is passed over, since it only names the class as a parent of
// another. The returned range ends after the third text, which may lie before the end of the
// record's content.
CreatorWires locateCreatorWires(Bytes bytes) {
    static constexpr std::string_view kClass = "PAppVersion";
    const auto declarations = CPRProjectBytes::scanClassDeclarations(bytes);
    const auto found = std::find_if(declarations.begin(), declarations.end(), [&](const auto& at) {
        return at.name == kClass && !CPRObjectIndex::declarationAt(bytes, at.position)->base;
    });
    if (found == declarations.end()) throw CPRError(CPRError::Kind::malformed, "seed lacks " + std::string(kClass) + " declaration", 0);
    const auto sizeField = CPRObjectIndex::declarationAt(bytes, found->position)->sizeField;
    // The size field must fit before it is read, and the content end computed from it is then
    // checked against the archive, so the text loop only has to compare with contentEnd.
    if (sizeField + 4 > size(bytes)) throw CPRError(CPRError::Kind::malformed, std::string(kClass) + " declaration size overrun", sizeField);
    const auto contentStart = sizeField + 4;
    const auto contentEnd = contentStart + static_cast<std::int64_t>(readUInt32BE(bytes, sizeField));
    if (contentEnd > size(bytes)) throw CPRError(CPRError::Kind::malformed, std::string(kClass) + " declaration content overrun", sizeField);
    CreatorWires wires{.start = contentStart};
    auto p = contentStart;
    for (auto* text : {&wires.identity.application, &wires.identity.version, &wires.identity.date}) {
        if (p + 4 > contentEnd) throw CPRError(CPRError::Kind::malformed, "PAppVersion string header overrun", p);
        const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, p));
        // The order of these tests matters: the length is checked against the content end before
        // the last byte is read. That byte sits at p + 4 + length - 1 and must be the NUL.
        if (length < 2 || length > 64 || p + 4 + length > contentEnd || bytes[static_cast<std::size_t>(p + 3 + length)] != std::byte{0})
            throw CPRError(CPRError::Kind::malformed, "PAppVersion string framing invalid", p);
        // Leaves the NUL out of the text, so a length of 7 gives 6 characters.
        text->assign(reinterpret_cast<const char*>(bytes.data() + p + 4), static_cast<std::size_t>(length - 1));
        p += 4 + length;
    }
    wires.end = p;
    return wires;
}

}  // namespace

// Overwrites the three texts in place. Only their total length has to agree with the old one, so a
// name one character shorter can be balanced by a date one character longer. Since nothing moves,
// no size field needs correcting.
std::vector<std::byte> stampCreator(Bytes bytes, const CPRCreatorIdentity& identity) {
    const auto old = locateCreatorWires(bytes);
    std::vector<std::byte> wires;
    for (const auto* text : {&identity.application, &identity.version, &identity.date}) {
        const auto wire = creatorWire(*text);
        wires.insert(wires.end(), wire.begin(), wire.end());
    }
    if (static_cast<std::int64_t>(wires.size()) != old.end - old.start)
        throw CPRError(CPRError::Kind::malformed, "PAppVersion target identity requires a matching genuine base", old.start);
    std::vector<std::byte> result(bytes.begin(), bytes.end());
    std::copy(wires.begin(), wires.end(), result.begin() + old.start);
    return result;
}

CPRCreatorIdentity creatorIdentity(Bytes bytes) { return locateCreatorWires(bytes).identity; }

// Gives the identity to pass to stampCreator when the application should be named product. An
// identity that already carries the name is returned unchanged; otherwise name and date are
// rewritten so that their combined length stays the same, and the version is left alone.
CPRCreatorIdentity productIdentity(Bytes bytes, std::string_view product) {
    auto identity = creatorIdentity(bytes);
    // The name must end where product ends or go on with a space: for "Cubase", both "Cubase" and
    // "Cubase LE" match, but "Cubasex" doesn't.
    const bool named = identity.application.starts_with(product) &&
                       (identity.application.size() == product.size() || identity.application[product.size()] == ' ');
    if (named) return identity;
    // The date text is the one that may carry blanks before it (Cubase pads it so), and
    // the reader trims them: it takes up what the name gains or loses.
    const auto oldLength = static_cast<std::int64_t>(identity.application.size() + identity.date.size());
    const auto firstLetter = identity.date.find_first_not_of(' ');
    const std::string date = firstLetter == std::string::npos ? std::string() : identity.date.substr(firstLetter);
    // With a 6-character name and a 14-character date field holding 11 characters after its
    // blanks, the old length is 20. A 9-character product leaves 20 - (9 + 11) = 0 blanks and just
    // fits; a 10-character one gives -1 and is refused.
    const auto blanks = oldLength - static_cast<std::int64_t>(product.size() + date.size());
    if (date.empty() || blanks < 0)
        throw CPRError(CPRError::Kind::malformed, "PAppVersion target identity requires a matching genuine base", 0);
    identity.application = std::string(product);
    identity.date = std::string(static_cast<std::size_t>(blanks), ' ') + date;
    return identity;
}

// Adds colours behind the existing entries. The count and the entries form one replaced range, so
// they change together; bytes after the last entry are kept. An empty list returns a plain copy
// without parsing the archive.
std::vector<std::byte> appendEventColors(Bytes bytes, const std::vector<CPREventColor>& colors) {
    if (colors.empty()) return {bytes.begin(), bytes.end()};
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    if (!parsed.palette) throw CPRError(CPRError::Kind::malformed, "seed lacks Event Colors owner", 0);
    const auto countField = parsed.palette->activeCountOffset;
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, countField));
    // Entries: u32 L, the name wire's L bytes, u32 colour.
    auto end = countField + 4;
    // Entries vary in length, so the end can only be found by walking them. The first test covers
    // the read of L, the second keeps the walk inside the palette's payload when L is too large.
    for (std::int64_t k = 0; k < count; ++k) {
        if (end + 4 > size(bytes)) throw CPRError(CPRError::Kind::malformed, "Event Colors entry overrun", end);
        end += 4 + static_cast<std::int64_t>(readUInt32BE(bytes, end)) + 4;
        if (end > parsed.palette->payloadEnd) throw CPRError(CPRError::Kind::malformed, "Event Colors entry overrun", end);
    }
    std::vector<std::byte> replacement;
    ByteSink::appendU32be(replacement, static_cast<std::uint32_t>(count + static_cast<std::int64_t>(colors.size())));
    replacement.insert(replacement.end(), bytes.begin() + countField + 4, bytes.begin() + end);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Numbering goes on from the entries already there: with 8 of them the first new name is
        // "Color 9".
        const auto name = "Color " + std::to_string(count + static_cast<std::int64_t>(i) + 1);
        // The 4 extra bytes are the NUL and the UTF-8 byte order mark EF BB BF appended below, so
        // "Color 9" has L = 7 + 4 = 11.
        ByteSink::appendU32be(replacement, static_cast<std::uint32_t>(name.size() + 4));
        for (const char c : name) replacement.push_back(static_cast<std::byte>(c));
        for (const auto b : {0x00, 0xEF, 0xBB, 0xBF}) replacement.push_back(static_cast<std::byte>(b));
        const auto& color = colors[i];
        // Packs an opaque colour as FF, red, green, blue: 10, 20, 30 becomes 0xFF0A141E. The masks
        // keep a component above 255 from spilling into its neighbour.
        ByteSink::appendU32be(replacement, 0xFF000000u | static_cast<std::uint32_t>((color.red & 0xFF) << 16) |
                                               static_cast<std::uint32_t>((color.green & 0xFF) << 8) |
                                               static_cast<std::uint32_t>(color.blue & 0xFF));
    }
    return CPRSplice::spliceWithFixups(bytes, countField, end - countField, replacement,
                                       CPRSplice::containerSizeFieldsAround(bytes, countField));
}

// Turns bar numbers into tick positions by adding up the bars between neighbours, in bar order.
// The first signature gets tick 0 whatever its bar is, and two signatures at one bar are refused
// because their order would be undecided. The result follows the sorted order, not the caller's.
std::vector<std::int64_t> signatureTicks(std::vector<CPRSignatureInput> signatures) {
    std::stable_sort(signatures.begin(), signatures.end(), [](const auto& a, const auto& b) { return a.bar < b.bar; });
    std::vector<std::int64_t> ticks;
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto& s = signatures[i];
        const auto named = "signature " + std::to_string(s.numerator) + "/" + std::to_string(s.denominator) + " at bar " +
                           std::to_string(s.bar);
        if (s.numerator < 1 || s.denominator < 1) throw CPRError(CPRError::Kind::malformed, named + ": numerator and denominator must be at least 1", 0);
        if (s.bar < 1) throw CPRError(CPRError::Kind::malformed, named + ": bars count from 1", 0);
        if (i == 0) {
            ticks.push_back(0);
            continue;
        }
        const auto& previous = signatures[i - 1];
        if (s.bar == previous.bar) throw CPRError(CPRError::Kind::malformed, named + ": two signatures at one bar", 0);
        // The distance is measured in bars of the signature before this one, with 1920 ticks to a
        // whole note. From 4/4 at bar 1 to 3/4 at bar 5 there are 4 bars of 4 * 1920 / 4 = 1920
        // ticks, so the second lands on 7680. A third at bar 7 adds 2 * 1440 and lands on 10560.
        const auto barTicks = previous.numerator * 1920 / previous.denominator;
        ticks.push_back(ticks.back() + (s.bar - previous.bar) * barTicks);
    }
    return ticks;
}

// 120 bpm gives 0.5. The finite test is needed beside the comparison because NaN <= 0 is false and
// would pass it.
float secondsPerBeat(double bpm) {
    if (!std::isfinite(bpm) || bpm <= 0) throw CPRError(CPRError::Kind::malformed, "tempo " + std::to_string(bpm) + " bpm: a tempo must be a finite number above 0", 0);
    return static_cast<float>(60.0 / bpm);
}

namespace {

// Returns an empty view when the range leaves the archive, so a comparison with a non-empty
// pattern simply fails and callers need no bounds test of their own. The view points into bytes
// and is valid only as long as they are.
std::string_view textAt(Bytes bytes, std::int64_t at, std::size_t n) {
    if (at < 0 || at + static_cast<std::int64_t>(n) > size(bytes)) return {};
    return {reinterpret_cast<const char*>(bytes.data() + at), n};
}

// Writes one named value: u32 name length with the NUL, the name, NUL, u16 type, u64 value. "Bar"
// takes 4 + 4 + 2 + 8 = 18 bytes. The callers here use type 1 for integers and type 4 for the bit
// pattern of a double.
void attribute(std::vector<std::byte>& out, std::string_view name, std::uint16_t type, std::uint64_t value) {
    ByteSink::appendU32be(out, static_cast<std::uint32_t>(name.size() + 1));
    for (const char c : name) out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
    ByteSink::appendU16be(out, type);
    ByteSink::appendU64be(out, value);
}
// Copies the bit pattern through memcpy, which avoids the undefined behaviour of reading a double
// through an integer pointer. 1.0 gives 0x3FF0000000000000.
std::uint64_t doubleBits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// Signatures are stored twice in this event, as 16-byte records at its start and as attribute
// blocks further on, and both are rebuilt from the same sorted list. The first existing block
// serves as the template for the new ones, so the base must contain at least one signature. An
// empty input returns a plain copy.
std::vector<std::byte> replaceSignatures(Bytes bytes, const std::vector<CPRSignatureInput>& input) {
    if (input.empty()) return {bytes.begin(), bytes.end()};
    auto signatures = input;
    // signatureTicks sorts its own copy, so the list has to be sorted here in the same way;
    // otherwise ticks[i] would belong to another signature than signatures[i].
    std::stable_sort(signatures.begin(), signatures.end(), [](const auto& a, const auto& b) { return a.bar < b.bar; });
    const auto ticks = signatureTicks(signatures);
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    const auto owner = parsed.indexedOwner("MSignatureTrackEvent");
    if (!owner) throw CPRError(CPRError::Kind::malformed, "seed lacks structural MSignatureTrackEvent owner", 0);
    const auto p = owner->payloadStart;
    const auto shape = [&](std::int64_t at) { throw CPRError(CPRError::Kind::malformed, "signature track event of another shape", at); };
    const auto oldCount = static_cast<std::int64_t>(readUInt32BE(bytes, p));
    if (oldCount < 1) shape(p);
    const auto recordsEnd = p + 4 + 16 * oldCount;
    // The variation block (68 bytes: a block count, the "ScoL" block and the track
    // variation), then the attribute owner that holds the blocks. Cubase LE and Elements
    // write no track variation: the count and the "ScoL" block alone (18 bytes).
    const auto coreless = textAt(bytes, recordsEnd + 4, 4) == "ScoL" && textAt(bytes, recordsEnd + 18, 4) == "sklC";
    // The "sklC" owner starts here, and its position depends on which of the two forms was found.
    // The next line checks it, so a third form is refused instead of being edited at a wrong
    // offset.
    const auto head = recordsEnd + (coreless ? 18 : 68);
    // The pattern is given with its length of 12 because a string_view built from the literal
    // alone would stop before the NUL. The other patterns with embedded zeros do the same.
    if (textAt(bytes, head, 4) != "sklC" || textAt(bytes, head + 14, 12) != std::string_view("FAttributes\0", 12)) shape(head);
    // The owner's u32 size is at head + 28 and its payload starts at head + 32; this is the end of
    // that payload.
    const auto attributesEnd = head + 32 + static_cast<std::int64_t>(readUInt32BE(bytes, head + 28));
    const auto key = head + 32 + 4;
    if (textAt(bytes, key, 19) != std::string_view("\0\0\0\x0FSignatureEvent\0", 19)) shape(key);
    const auto blockCount = key + 19 + 4;  // after the value type and its subtype
    const auto firstBlock = blockCount + 4;
    if (textAt(bytes, firstBlock + 6, 20) != std::string_view("MTimeSignatureEvent\0", 20)) shape(firstBlock);
    // Inside a block, the 20-byte class name starts at offset 6 and 3 more bytes follow it, so the
    // identity begins at 6 + 20 + 3 = 29. It is a 5-byte big-endian number.
    const auto identity = firstBlock + 29;
    std::uint64_t firstIdentity = 0;
    for (int k = 0; k < 5; ++k) firstIdentity = (firstIdentity << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(identity + k)]);
    // New identities count down from the first in steps of 32768. With 3 signatures the last is
    // the first minus 65536, so requiring at least 3 * 32768 keeps the subtraction from wrapping
    // below zero.
    if (firstIdentity < 32768ull * signatures.size()) shape(identity);

    std::vector<std::byte> blocks;
    ByteSink::appendU32be(blocks, static_cast<std::uint32_t>(signatures.size()));
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto& s = signatures[i];
        blocks.insert(blocks.end(), bytes.begin() + firstBlock, bytes.begin() + firstBlock + 29);  // header and 3 bytes
        const auto id = firstIdentity - 32768ull * i;
        for (int shift = 32; shift >= 0; shift -= 8) blocks.push_back(static_cast<std::byte>((id >> shift) & 0xFF));
        // The number of attributes that follow. The first block has "Flags" in addition to the six
        // common ones, so adding or dropping an attribute below means changing this number too.
        ByteSink::appendU32be(blocks, i == 0 ? 7 : 6);
        if (i == 0) attribute(blocks, "Flags", 1, 8);
        // Bars count from 1 in the input and from 0 in the attributes: bar 5 is stored as 4.0 here
        // and as the integer 4 under "Bar".
        attribute(blocks, "Start", 4, doubleBits(static_cast<double>(s.bar - 1)));
        attribute(blocks, "Length", 4, doubleBits(1.0));
        attribute(blocks, "Bar", 1, static_cast<std::uint64_t>(s.bar - 1));
        attribute(blocks, "Numerator", 1, static_cast<std::uint64_t>(s.numerator));
        attribute(blocks, "Denominator", 1, static_cast<std::uint64_t>(s.denominator));
        attribute(blocks, "Position", 1, static_cast<std::uint64_t>(ticks[i]));
    }
    // The blocks lie behind the records, so they are replaced first: p and recordsEnd then still
    // point at the records in result. The replaced range runs to the end of the attribute payload,
    // not merely to the end of the old blocks.
    const auto result = CPRSplice::spliceWithFixups(bytes, blockCount, attributesEnd - blockCount, blocks,
                                                    CPRSplice::containerSizeFieldsAround(bytes, blockCount));

    std::vector<std::byte> records;
    ByteSink::appendU32be(records, static_cast<std::uint32_t>(signatures.size()));
    // A record is tick, numerator, denominator, a zero and a flag word: 4 + 2 + 2 + 4 + 4 = 16
    // bytes, the size used above to find recordsEnd. The first record has 8 in the flag word, the
    // same value as "Flags" in the first block.
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        ByteSink::appendU32be(records, static_cast<std::uint32_t>(ticks[i]));
        ByteSink::appendU16be(records, static_cast<std::uint16_t>(signatures[i].numerator));
        ByteSink::appendU16be(records, static_cast<std::uint16_t>(signatures[i].denominator));
        ByteSink::appendU32be(records, 0);
        ByteSink::appendU32be(records, i == 0 ? 8 : 0);
    }
    return CPRSplice::spliceWithFixups(result, p, recordsEnd - p, records, CPRSplice::containerSizeFieldsAround(result, p));
}

// One point at time 0 is neither a change nor a ramp, so replaceTempoEvent asks for no extra
// blocks and the empty bricks are accepted.
std::vector<std::byte> setSingleTempo(Bytes bytes, double bpm) {
    return replaceTempoEvent(bytes, {{.seconds = 0.0, .bpm = bpm}}, {});
}

namespace {

// The index counts from 0 in the list at hand: tempoEntries uses it in the caller's order while it
// checks values, and in time order once it has sorted.
std::string pointName(std::size_t index, const CPRTempoPointInput& point) {
    return "tempo point " + std::to_string(index) + " (" + std::to_string(point.bpm) + " bpm at " +
           std::to_string(point.seconds) + " s)";
}

std::uint32_t floatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Compares as std::byte, since a plain char may be signed and a value such as 0xFF would then not
// equal the byte read.
bool equalBytes(Bytes block, std::string_view expected) {
    return block.size() == expected.size() &&
           std::equal(expected.begin(), expected.end(), block.begin(),
                      [](char e, std::byte b) { return static_cast<std::byte>(e) == b; });
}

// The parts of a tempo track event that carry the track-variation core: the blocks
// between the kind byte and the core, the core itself (its "iCVT" block, the base
// declarations of "CmArray" and "CmContainer", the "MTrackVariationCollection" owner
// declaring "MTrackVariation", then the "kcoL" block), and what trails it.
struct TempoEventShape {
    // Number of tempo entries; the positions below are absolute offsets into the archive, not
    // relative to the event.
    std::int64_t count = 0;
    std::int64_t kindByte = 0;
    std::int64_t coreStart = 0;  // the "iCVT" block
    std::int64_t lockStart = 0;  // the "kcoL" block ending the core
    std::int64_t coreEnd = 0;
    std::int64_t payloadEnd = 0;
    bool coreless = false;  // the form of Cubase LE and Elements: the "kcoL" block alone
};

// Measures a tempo track event between p and end without changing anything, and throws as soon as
// a part isn't where it belongs. Because of this, replaceTempoEvent can cut at the returned
// positions without testing them again.
TempoEventShape tempoEventShape(Bytes bytes, std::int64_t p, std::int64_t end) {
    TempoEventShape shape{.payloadEnd = end};
    if (p + 4 > end) throw CPRError(CPRError::Kind::malformed, "tempo track event of another shape: no entry count", p);
    shape.count = static_cast<std::int64_t>(readUInt32BE(bytes, p));
    // An entry takes 4 + 8 + 8 + 2 = 22 bytes. Behind the entries come the fixed tempo (4), five
    // reserved bytes and the kind byte, together 10. With 2 entries the kind byte is at p + 4 + 44
    // + 9 = p + 57.
    if (shape.count < 1 || p + 4 + 22 * shape.count + 10 > end)
        throw CPRError(CPRError::Kind::malformed, "tempo track event of another shape: " + std::to_string(shape.count) + " entries", p);
    bool ramp = false;
    // The ramp flag is the u16 at offset 20 of an entry. Entry 0 isn't asked, since the first
    // point has nothing before it to ramp from. A ramp means that a 14-byte block stands between
    // the kind byte and the core.
    for (std::int64_t i = 1; i < shape.count; ++i) ramp = ramp || readUInt16BE(bytes, p + 4 + 22 * i + 20) == 1;
    shape.kindByte = p + 4 + 22 * shape.count + 9;
    const auto kind = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(shape.kindByte)]);
    // Cubase LE and Elements write the event without the track-variation core: the "kcoL"
    // block follows the blocks before the core at once, and the count is one lower.
    if (const auto lock = shape.kindByte + 1 + (ramp ? 14 : 0);
        kind == tempoEventKind(static_cast<std::size_t>(shape.count), ramp) - 1 && textAt(bytes, lock, 6) == std::string_view("kcoL\x08\x01", 6) &&
        lock + 14 <= end) {
        shape.coreless = true;
        // Without a core its start and the "kcoL" block coincide, so the stretch between them,
        // which replaceTempoEvent keeps, is empty.
        shape.coreStart = shape.lockStart = lock;
        shape.coreEnd = lock + 14;
        return shape;
    }
    if (kind < 2)
        throw CPRError(CPRError::Kind::malformed, "the base's tempo track event has no track-variation core (a project older than the bases the "
             "Cubase/Nuendo writer builds on)",
             shape.kindByte);
    shape.coreStart = shape.kindByte + 1 + (ramp ? 14 : 0);
    const auto missing = [&] { throw CPRError(CPRError::Kind::malformed, "tempo core decl pattern missing", shape.coreStart); };
    if (textAt(bytes, shape.coreStart, 6) != std::string_view("iCVT\0\x22", 6)) missing();
    // The four declarations stand one after the other behind the "iCVT" block.
    static constexpr std::string_view kArray("\xFF\xFF\xFF\xFE\0\0\0\x08" "CmArray\0\0\0", 18);
    // A declaration is a marker word, a u32 name length with the NUL, the name and two zero bytes.
    // "CmContainer" has 11 characters, so its length is 0x0C and the whole pattern 4 + 4 + 12 + 2
    // = 22 bytes.
    static constexpr std::string_view kContainer("\xFF\xFF\xFF\xFE\0\0\0\x0C" "CmContainer\0\0\0", 22);
    static constexpr std::string_view kCollection("\xFF\xFF\xFF\xFF\0\0\0\x1A" "MTrackVariationCollection\0\0\0", 36);
    static constexpr std::string_view kVariation("\xFF\xFF\xFF\xFF\0\0\0\x10" "MTrackVariation\0\0\0", 26);
    auto q = shape.coreStart + 6;
    for (const auto declaration : {kArray, kContainer, kCollection}) {
        if (textAt(bytes, q, declaration.size()) != declaration) missing();
        q += static_cast<std::int64_t>(declaration.size());
    }
    // The collection's size word comes right after its declaration, so it must lie inside the
    // event before it is read.
    if (q + 4 > end) missing();
    const auto collectionSize = static_cast<std::int64_t>(readUInt32BE(bytes, q));
    const auto body = q + 4;
    if (textAt(bytes, body + 10, kVariation.size()) != kVariation) missing();
    // The core's content is skipped by its own size, whatever it holds. A size that leads too far
    // fails in the next test, because textAt then returns an empty view.
    shape.lockStart = body + collectionSize;
    if (textAt(bytes, shape.lockStart, 4) != "kcoL" || shape.lockStart + 14 > end)
        throw CPRError(CPRError::Kind::malformed, "tempo track event of another shape: no \"kcoL\" block after the track-variation core", shape.lockStart);
    shape.coreEnd = shape.lockStart + 14;
    return shape;
}

}  // namespace

// Value of the kind byte for an event with a core: 2 for one point, 3 for several, and one more
// with a ramp, so two points with a ramp give 4. The form without a core stores one less, which
// the callers subtract.
std::uint8_t tempoEventKind(std::size_t points, bool ramp) {
    return static_cast<std::uint8_t>((points >= 2 ? 3 : 2) + (ramp ? 1 : 0));
}

// Only the first 6 of the 14 bytes are fixed; the other 8 may differ. The size is tested first
// because first(6) requires at least 6 bytes.
bool isTempoTrailerBlock(Bytes block) {
    return block.size() == 14 && equalBytes(block.first(6), std::string_view("shtE\0\x01", 6));
}

// Here the whole 14-byte block is fixed, unlike the trailer.
bool isTempoRampBlock(Bytes block) {
    return equalBytes(block, std::string_view("ENTT\0\x01\0\0\0\0\0\0\0\x01", 14));
}

// Checks the points, sorts them by time and gives each a tick, either its own or one computed from
// the seconds. The earliest point becomes the start of the map: its time and tick are set to 0 and
// its ramp flag is dropped, so points at 2 s and 6 s come out at 0 s and 6 s. No points give no
// entries.
std::vector<CPRTempoEntry> tempoEntries(std::vector<CPRTempoPointInput> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& point = points[i];
        if (!std::isfinite(point.bpm) || point.bpm <= 0)
            throw CPRError(CPRError::Kind::malformed, "tempo " + std::to_string(point.bpm) + " bpm: a tempo must be a finite number above 0 (" +
                 pointName(i, point) + ")", 0);
        if (!std::isfinite(point.seconds) || point.seconds < 0)
            throw CPRError(CPRError::Kind::malformed, pointName(i, point) + ": its time must be a finite number of seconds, not below 0", 0);
    }
    // Runs after the checks because a NaN time would break the ordering the sort relies on. Points
    // at the same time keep the caller's order.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    std::vector<CPRTempoEntry> entries;
    if (points.empty()) return entries;
    // Given ticks count only when every point has a usable one. If a single tick is missing,
    // negative or not finite, the ticks are computed from the seconds for the whole list, so the
    // two sources are never mixed.
    const bool ticksGiven = std::all_of(points.begin(), points.end(),
                                        [](const auto& p) { return p.tick && std::isfinite(*p.tick) && *p.tick >= 0; });
    std::vector<double> ticks;
    if (ticksGiven) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            ticks.push_back(i == 0 ? 0.0 : *points[i].tick);
            // Sorting went by seconds, so ticks that run against the times show up here. Equal
            // ticks are accepted.
            if (i > 0 && ticks[i] < ticks[i - 1])
                throw CPRError(CPRError::Kind::malformed, pointName(i, points[i]) + ": its tick " + std::to_string(ticks[i]) +
                     " lies before the tick of the point before it", 0);
        }
    } else {
        // The first tempo holds from the project's start.
        std::vector<CPRSecondsTempoPoint> input;
        for (std::size_t i = 0; i < points.size(); ++i)
            input.push_back({.seconds = i == 0 ? 0.0 : points[i].seconds, .bpm = points[i].bpm, .ramp = i > 0 && points[i].ramp});
        const auto anchors = CPRTempoMap::buildTempoAnchorsFromSeconds(input, points.front().bpm);
        // Ticks are matched to points by index below, so a different number of anchors would shift
        // them or read past the end.
        if (anchors.size() != points.size()) throw CPRError(CPRError::Kind::malformed, "tempo map of " + std::to_string(points.size()) + " points lost a point", 0);
        for (const auto& anchor : anchors) ticks.push_back(anchor.tick);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        entries.push_back({.secondsPerBeat = secondsPerBeat(points[i].bpm),
                           .seconds = i == 0 ? 0.0 : points[i].seconds,
                           .tick = ticks[i],
                           .ramp = i > 0 && points[i].ramp});
    }
    return entries;
}

// Looks up the ramp and trailer blocks of an existing tempo event and copies them out with their
// positions. They are judged by the same two tests that replaceTempoEvent applies to its bricks. A
// block that is absent or of another form is left at its default and raises no error.
CPRTempoBlocksFound tempoBlocksOf(Bytes bytes) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    const auto owner = parsed.indexedOwner("MTempoTrackEvent");
    if (!owner) throw CPRError(CPRError::Kind::malformed, "seed lacks structural MTempoTrackEvent owner", 0);
    const auto shape = tempoEventShape(bytes, owner->payloadStart, owner->payloadEnd);
    CPRTempoBlocksFound found;
    // The gap between the kind byte and the core is 14 bytes when an entry ramps and 0 otherwise;
    // the length is tested before the content.
    if (shape.coreStart - shape.kindByte - 1 == 14 && isTempoRampBlock(bytes.subspan(static_cast<std::size_t>(shape.kindByte + 1), 14))) {
        found.rampAt = shape.kindByte + 1;
        found.blocks.ramp.assign(bytes.begin() + found.rampAt, bytes.begin() + found.rampAt + 14);
    }
    if (shape.payloadEnd - shape.coreEnd == 14 && isTempoTrailerBlock(bytes.subspan(static_cast<std::size_t>(shape.coreEnd), 14))) {
        found.trailerAt = shape.coreEnd;
        found.blocks.trailer.assign(bytes.begin() + found.trailerAt, bytes.begin() + found.trailerAt + 14);
    }
    return found;
}

// Replaces the tempo map in two edits, one on either side of the track-variation core, which stays
// byte for byte as it was. The "shtE" block is required for two or more points and the "ENTT"
// block for a ramp; both come from the caller and are checked before the archive is parsed. No
// points return a plain copy.
std::vector<std::byte> replaceTempoEvent(Bytes bytes, const std::vector<CPRTempoPointInput>& points,
                                         const CPRTempoBricks& bricks) {
    if (points.empty()) return {bytes.begin(), bytes.end()};
    const auto entries = tempoEntries(points);
    const bool ramp = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.ramp; });
    const bool several = entries.size() >= 2;
    if (several && !isTempoTrailerBlock(bricks.trailer))
        throw CPRError(CPRError::Kind::malformed, bricks.trailer.empty() ? "tempo changes need the 14-byte \"shtE\" block of the tempo track event"
                                    : "the tempo track event's \"shtE\" block must be 14 bytes starting shtE 00 01", 0);
    if (ramp && !isTempoRampBlock(bricks.ramp))
        throw CPRError(CPRError::Kind::malformed, bricks.ramp.empty() ? "a tempo ramp needs the 14-byte \"ENTT\" block of the tempo track event"
                                 : "the tempo track event's \"ENTT\" block must be ENTT 00 01, seven 00, 01", 0);

    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    const auto owner = parsed.indexedOwner("MTempoTrackEvent");
    if (!owner) throw CPRError(CPRError::Kind::malformed, "seed lacks structural MTempoTrackEvent owner", 0);
    const auto p = owner->payloadStart;
    const auto shape = tempoEventShape(bytes, p, owner->payloadEnd);

    // Behind the core: the "kcoL" block and what trails it become the "kcoL" block and,
    // for several points, the "shtE" block. (The range lies inside the event, so every
    // size field around it is found.)
    std::vector<std::byte> tail(bytes.begin() + shape.lockStart, bytes.begin() + shape.coreEnd);
    if (several) {
        tail.insert(tail.end(), bricks.trailer.begin(), bricks.trailer.end());
    } else if (shape.payloadEnd - shape.coreEnd == 4) {
        // Four trailing bytes are kept when one point is written. A trailer of another length,
        // such as the 14-byte block of a base with several points, is left out.
        tail.insert(tail.end(), bytes.begin() + shape.coreEnd, bytes.begin() + shape.payloadEnd);  // u32 0 stays
    }

    // Then the head: count, entries, fixed tempo, the base's five reserved bytes, the
    // block count and the "ENTT" block of a ramp.
    std::vector<std::byte> head;
    ByteSink::appendU32be(head, static_cast<std::uint32_t>(entries.size()));
    // The same 22 bytes per entry that tempoEventShape counts: seconds per beat as a float, time
    // and tick as doubles, and the ramp flag.
    for (const auto& entry : entries) {
        ByteSink::appendU32be(head, floatBits(entry.secondsPerBeat));
        ByteSink::appendU64be(head, doubleBits(entry.seconds));
        ByteSink::appendU64be(head, doubleBits(entry.tick));
        ByteSink::appendU16be(head, entry.ramp ? 1 : 0);
    }
    // The fixed tempo belongs to the earliest point, which needn't be first in the caller's list.
    // It is stored in bpm, while the entries hold seconds per beat: 120 here beside 0.5 there.
    // Entries keep no bpm, hence the second sort.
    auto sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    ByteSink::appendU32be(head, floatBits(static_cast<float>(sorted.front().bpm)));
    head.insert(head.end(), bytes.begin() + shape.kindByte - 5, bytes.begin() + shape.kindByte);
    // Follows the new points and not the old kind byte, while the base decides whether the form
    // without a core applies: three points without a ramp give 3, or 2 in that form.
    head.push_back(static_cast<std::byte>(tempoEventKind(entries.size(), ramp) - (shape.coreless ? 1 : 0)));
    if (ramp) head.insert(head.end(), bricks.ramp.begin(), bricks.ramp.end());
    // Both edits at once: between them the block count would not match the blocks.
    return CPRSplice::spliceEditsWithFixups(
        bytes, {{.position = p, .oldLength = shape.coreStart - p, .replacement = head,
                 .extraSizeFields = CPRSplice::containerSizeFieldsAround(bytes, p)},
                {.position = shape.lockStart, .oldLength = shape.payloadEnd - shape.lockStart, .replacement = tail,
                 .extraSizeFields = CPRSplice::containerSizeFieldsAround(bytes, shape.lockStart)}});
}

// Reads the 8-byte "RuntimeID" values at the given positions and returns them in that order.
// Positions must be strictly ascending, and the first field that doesn't fit stops the reading
// with an exception, so a partial list is never returned.
std::vector<std::int64_t> readIdentityManifest(Bytes bytes, const std::vector<std::int64_t>& positions) {
    if (positions.empty() || !std::is_sorted(positions.begin(), positions.end()) ||
        std::adjacent_find(positions.begin(), positions.end()) != positions.end())
        throw CPRError(CPRError::Kind::malformed, "identity manifest is empty or ambiguous", 0);
    // The 16 bytes before a value: u32 name length 10, the name with its NUL, and the u16 type 1.
    // This is the layout that attribute() writes.
    static constexpr std::string_view kKey("\0\0\0\x0ARuntimeID\0\0\1", 16);
    std::vector<std::int64_t> values;
    std::set<std::int64_t> seen;
    for (const auto p : positions) {
        // A position below 16 has no room for the key in front of it, so this is tested before the
        // comparison reads at p - 16.
        if (p < 16 || p + 8 > size(bytes) ||
            !std::equal(kKey.begin(), kKey.end(), reinterpret_cast<const char*>(bytes.data() + p - 16)))
            throw CPRError(CPRError::Kind::malformed, "identity manifest field framing mismatch", p);
        const auto value = static_cast<std::int64_t>(readUInt64BE(bytes, p));
        // Identities must be unique; insert reports whether the value was new.
        if (!seen.insert(value).second) throw CPRError(CPRError::Kind::malformed, "identity manifest contains duplicate values", p);
        values.push_back(value);
    }
    return values;
}

// The largest identity under the same checks as readIdentityManifest. The values are compared as
// signed numbers, so one with the top bit set counts as negative.
std::int64_t maxIdentityManifestValue(Bytes bytes, const std::vector<std::int64_t>& positions) {
    if (positions.empty()) throw CPRError(CPRError::Kind::malformed, "identity manifest has no values", 0);
    const auto values = readIdentityManifest(bytes, positions);
    return *std::max_element(values.begin(), values.end());
}

}  // namespace CPRSeedComposition
