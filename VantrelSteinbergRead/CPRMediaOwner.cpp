/*
 * Reads the two building blocks of media objects, a length-prefixed string and the frame of an
 * owner, and throws at the first byte that does not fit the expected layout. The owner reader
 * enters each declaration it accepts in the caller's context under its file offset, and resolves
 * references against that same context. An object that declares a class must therefore be read
 * before one that refers to it.
 */
#include "VantrelSteinbergRead/CPRMediaOwner.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/detail/CPRMediaBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>

namespace CPRMediaOwners {

using namespace CPRMediaBytes;
using CPRWire::fail;

namespace {

// u32 (name length + 1), the name, 00, then room for the u16 revision before `end`.
// Returns the offset of the revision, or -1 when anything differs.
std::int64_t expectedName(Bytes bytes, std::int64_t at, std::int64_t end, std::string_view name) {
    // The stored length counts the 00 too. For the ten characters of "PVideoClip" the u32 is 11,
    // the 00 stands at `at` + 14 and the revision at `at` + 15.
    const auto n = static_cast<std::int64_t>(name.size());
    if (!fits(bytes, at, 4, end) || u32(bytes, at) != static_cast<std::uint64_t>(n + 1)) return -1;
    if (!matches(bytes, at + 4, end, name) || !fits(bytes, at + 4 + n, 1 + 2, end)) return -1;
    if (bytes[at + 4 + n] != std::byte{0}) return -1;
    return at + 4 + n + 1;
}

// The body after an owner size at `sizeOffset`; throws `text` when the size does not fit.
std::int64_t bodyEnd(Bytes bytes, const CPRGeometry& geometry, std::int64_t sizeOffset, std::int64_t end,
                     const char* text) {
    const auto bodyStart = sizeOffset + geometry.sizeWidth;
    const auto size = static_cast<std::int64_t>(word(bytes, sizeOffset, geometry.sizeWidth));
    // The size is compared with the room left instead of being added first, so a huge or negative
    // value cannot overflow the sum.
    if (size < 0 || size > std::min(end, static_cast<std::int64_t>(bytes.size())) - bodyStart) fail(text, sizeOffset);
    return bodyStart + size;
}

}  // namespace

CPRMediaString readMediaString(Bytes bytes, std::int64_t offset, std::int64_t end) {
    if (!fits(bytes, offset, 4, end)) fail("truncated media string", std::max<std::int64_t>(offset, 0));
    const auto length = static_cast<std::int64_t>(u32(bytes, offset));
    // The length covers the text and its four closing bytes: "abc" is stored with length 7 and
    // ends at `offset` + 11, and length 4 is the empty string.
    if (length < 4 || !fits(bytes, offset + 4, length, end)) fail("invalid media string", offset);
    const auto stringEnd = offset + 4 + length;
    // The explicit count of 4 is needed because the pattern begins with a zero byte, at which a
    // plain C string would end.
    if (!matches(bytes, stringEnd - 4, end, std::string_view("\0\xEF\xBB\xBF", 4))) fail("invalid media string", offset);
    const auto text = CPRText::view(bytes.subspan(static_cast<std::size_t>(offset + 4), static_cast<std::size_t>(length - 4)));
    if (text.find('\0') != std::string_view::npos || !CPRText::isValidUTF8(text)) fail("invalid media UTF-8", offset);
    return {std::string(text), stringEnd};
}

CPRMediaOwnerFrame readMediaOwner(Bytes bytes, const CPRGeometry& geometry, CPRMediaOwnerContext& context,
                                  std::int64_t offset, std::int64_t end, std::string_view className,
                                  std::initializer_list<std::uint16_t> revisions,
                                  std::initializer_list<CPRMediaBaseClass> chain) {
    const auto w = geometry.referenceWidth;
    const auto s = geometry.sizeWidth;
    auto p = offset;
    for (const auto& base : chain) {
        // A base declaration has no size field, so `p` moves straight from its revision to the
        // next marker.
        if (!atBaseMarker(bytes, geometry, p, end) || p > end - w - 4) fail("missing inherited media owner", p);
        const auto revisionAt = expectedName(bytes, p + w, end, base.name);
        if (revisionAt < 0 || u16(bytes, revisionAt) != base.revision) fail("invalid inherited media owner", p);
        // Registered before the owner's own class is checked: when a later step throws, this entry
        // stays in the context. A caller that wants no trace of a failure must pass a copy.
        context.declarations[p] = CPRWire::declaration(p, std::string(base.name), false, geometry);
        p = revisionAt + 2;
    }
    const std::string name(className);
    if (atFullMarker(bytes, geometry, p, end)) {
        const auto revisionAt = expectedName(bytes, p + w, end, className);
        if (revisionAt < 0) fail("wrong media owner class", p);
        const auto revision = u16(bytes, revisionAt);
        if (std::find(revisions.begin(), revisions.end(), revision) == revisions.end())
            fail("wrong media owner revision", revisionAt);
        const auto sizeOffset = revisionAt + 2;
        if (!fits(bytes, sizeOffset, s, end)) fail("missing media owner size", sizeOffset);
        const auto ownerEnd = bodyEnd(bytes, geometry, sizeOffset, end, "media owner exceeds parent");
        context.declarations[p] = CPRWire::declaration(p, name, true, geometry);
        return {offset, sizeOffset, sizeOffset + s, ownerEnd, p, false};
    }
    // A reference is accepted only without a chain; after inline bases the class itself must be
    // inline too, otherwise the final throw is reached.
    if (chain.size() == 0 && fits(bytes, p, w + s, end) && atTopBit(bytes, p, end)) {
        const auto target = readOwnerReference(bytes, p, geometry);
        const auto declaration = context.declarations.find(target);
        // The target must be known and also carry the expected class name, so a reference to
        // another kind of object is refused.
        if (declaration == context.declarations.end() || declaration->second.className != className)
            throw CPRError::malformedAt("unresolved " + name + " media owner reference at " + std::to_string(p) + " to " +
                                            std::to_string(target),
                                        p);
        const auto ownerEnd = bodyEnd(bytes, geometry, p + w, end, "referenced media owner exceeds parent");
        return {offset, p + w, p + w + s, ownerEnd, 0, true};
    }
    throw CPRError::malformedAt("invalid " + name + " media owner carrier at " + std::to_string(p), p);
}

}  // namespace CPRMediaOwners
