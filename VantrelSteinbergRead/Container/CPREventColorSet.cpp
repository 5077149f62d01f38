/*
 * Finds the one record that carries the event colours, proves that its class is a colour set, and
 * decodes its payload to the last byte. The class is proved either from the record's own
 * declaration or through a reference to a declaration elsewhere. The payload holds an identity
 * text, the counted active colours, the counted default colours and a trailer, read in that order
 * with one cursor. Default colours are checked but not returned.
 */
#include "VantrelSteinbergRead/Container/CPREventColorSet.h"

#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <map>

namespace CPREventColorSet {

using CPRWire::at;
using CPRWire::fail;

namespace {

// The length counts the text and a 4-byte tail, a zero and the UTF-8 byte order mark. "Event
// Colors" has 12 bytes, so its length is 16; a length of 4 is an empty text.
std::string readColorSetWire(ByteCursor& cursor) {
    const auto p = at(cursor);
    if (cursor.remaining() < 4) fail("truncated color-set wire", p);
    const auto length = cursor.u32be("wire length");
    if (length < 4 || length > cursor.remaining()) fail("invalid color-set wire size", p);
    const auto body = CPRText::view(cursor.take(length, "wire"));
    const auto text = body.substr(0, body.size() - 4);
    // The explicit length 4 is needed because the literal starts with a zero byte, which would
    // otherwise end it at once.
    if (body.substr(body.size() - 4) != std::string_view("\0\xEF\xBB\xBF", 4) || !CPRText::isValidUTF8(text))
        fail("invalid color-set wire", p);
    return std::string(text);
}

// Each colour is a text, read for its shape and dropped, then alpha, red, green and blue: FF 20 40
// 80 gives 32, 64, 128. With `keep` false the same checks run but the result is empty.
std::vector<CPRPaletteColor> readColorValues(ByteCursor& cursor, std::uint32_t count, bool keep) {
    std::vector<CPRPaletteColor> colors;
    for (std::uint32_t i = 0; i < count; ++i) {
        (void)readColorSetWire(cursor);
        if (cursor.remaining() < 4) fail("truncated color value", cursor);
        const auto valueAt = at(cursor);
        const auto alpha = cursor.u8("alpha");
        const std::int64_t red = cursor.u8("red"), green = cursor.u8("green"), blue = cursor.u8("blue");
        if (alpha != 0xFF) fail("invalid color alpha", valueAt);
        if (keep) colors.push_back({red, green, blue});
    }
    return colors;
}

bool isInlineCarrier(const CPRArrangementRecordSpan& record) {
    // The size test must come before declarations[0] is touched.
    return !record.referenceTarget && record.declarations.size() == 1 && record.declarations[0].isFull &&
           record.declarations[0].className == "UColorSet" && record.revisions == std::vector<std::uint16_t>{0};
}

}  // namespace

std::optional<CPRPaletteAuthority> readEventColorSet(std::span<const std::byte> bytes,
                                                     const std::vector<CPRArrangementRecordSpan>& records,
                                                     const std::vector<CPRClassDecl>& declarations) {
    const std::array<std::byte, 4> kTag = {std::byte{'o'}, std::byte{'C'}, std::byte{'v'}, std::byte{'E'}};
    const CPRArrangementRecordSpan* carrier = nullptr;
    for (const auto& record : records) {
        if (record.tag != kTag || record.kind != 18) continue;
        // A second matching record is an error, not a choice between the two.
        if (carrier || record.isScalar) fail("missing or duplicate color-set owner", record.recordStart);
        carrier = &record;
    }
    if (!carrier) return std::nullopt;

    // Maps the offset of each full declaration to its revision. It is built even for an inline
    // carrier, so a repeated offset fails in both cases.
    std::map<std::int64_t, std::int64_t> counted;
    for (const auto& record : records) {
        // Declarations and revisions pair up by index; lists of different lengths cannot be paired
        // and are passed over.
        if (record.declarations.size() != record.revisions.size()) continue;
        for (std::size_t i = 0; i < record.declarations.size(); ++i) {
            if (!record.declarations[i].isFull) continue;
            if (!counted.emplace(record.declarations[i].declarationOffset, record.revisions[i]).second)
                fail("duplicate counted class authority", record.declarations[i].declarationOffset);
        }
    }
    bool valid = false;
    if (!carrier->referenceTarget) {
        valid = isInlineCarrier(*carrier);
    } else {
        const auto target = *carrier->referenceTarget;
        const auto matches = std::count_if(declarations.begin(), declarations.end(), [&](const CPRClassDecl& d) {
            return d.isFull && d.className == "UColorSet" && d.declarationOffset == target;
        });
        const auto revision = counted.find(target);
        // The target must be listed exactly once as a full "UColorSet" and also have a known
        // revision of 0; being in `declarations` alone is not enough.
        valid = matches == 1 && revision != counted.end() && revision->second == 0;
    }
    if (!valid) fail("invalid color-set carrier", carrier->recordStart);

    auto cursor = CPRWire::region(bytes, carrier->payloadStart, carrier->payloadEnd, "color set");
    if (readColorSetWire(cursor) != "Event Colors") fail("wrong color-set identity", carrier->payloadStart);
    // The count offsets are taken before the counts are read, so they point at the count fields
    // themselves.
    CPRPaletteAuthority palette{.payloadStart = carrier->payloadStart, .payloadEnd = carrier->payloadEnd,
                                .activeCountOffset = at(cursor)};
    if (cursor.remaining() < 4) fail("missing active color count", cursor);
    const auto active = cursor.u32be("active color count");
    if (active == 0 || active > 512) fail("invalid active color count", palette.activeCountOffset);
    palette.activeColors = readColorValues(cursor, active, true);
    palette.defaultCountOffset = at(cursor);
    if (cursor.remaining() < 4 || cursor.u32be("default color count") != 16)
        fail("invalid default color count", palette.defaultCountOffset);
    (void)readColorValues(cursor, 16, false);
    const auto trailerAt = at(cursor);
    // Exactly two zero bytes must be left, so a payload with extra data is refused.
    if (cursor.remaining() != 2 || cursor.u16be("trailer") != 0) fail("invalid color-set trailer", trailerAt);
    return palette;
}

}  // namespace CPREventColorSet
