/*
 * Decodes, steps over, searches, edits and re-encodes a tree of named, typed attributes stored as
 * big-endian bytes. The free functions build a short-lived TreeReader over the caller's buffer;
 * each read takes an offset and hands back the offset after what it read, which is where the next
 * read starts. Attributes hold lists and class objects that hold attributes again, so the readers
 * recurse with a depth that is capped. The building reads, the skipping walks and the selective
 * read must agree on layout and checks, so a format change has to be made in each of them and in
 * the encoders. Failures are thrown as CPRError.
 */
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include <algorithm>
#include <cstdio>

// Compares by content through class object references, where the variant's own comparison would
// compare pointers. Two trees read separately from the same bytes share no objects, so pointer
// comparison would call them different.
bool operator==(const FAValue& a, const FAValue& b) {
    // Must come first: the std::get calls below throw if b holds another alternative than a.
    if (a.value.index() != b.value.index()) return false;
    if (const auto* x = std::get_if<FAClassObjRef>(&a.value)) {
        const auto& y = std::get<FAClassObjRef>(b.value);
        // The same pointer, or null on both sides, is equal at once; null against an object is
        // unequal, and neither case dereferences null.
        return x->get() == y.get() || (*x && y && **x == *y);
    }
    if (const auto* x = std::get_if<std::vector<FAClassObjRef>>(&a.value)) {
        const auto& y = std::get<std::vector<FAClassObjRef>>(b.value);
        // The four-iterator form also compares lengths, so lists of different sizes are unequal
        // rather than read past the end.
        return std::equal(x->begin(), x->end(), y.begin(), y.end(),
                          [](const FAClassObjRef& p, const FAClassObjRef& q) { return p.get() == q.get() || (p && q && *p == *q); });
    }
    return a.value == b.value;
}

bool operator==(const FAAttr& a, const FAAttr& b) { return a.name == b.name && a.value == b.value; }

bool operator==(const FAClassObj& a, const FAClassObj& b) {
    return a.className == b.className && a.headerWord == b.headerWord && a.heapPointer == b.heapPointer &&
           a.attributes == b.attributes;
}

namespace FAttributes {
namespace {

std::string hex(std::uint64_t value) {
    // A 64-bit value has at most 16 hex digits, so 20 bytes hold them and the closing zero.
    char text[20];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

[[noreturn]] void fail(const std::string& message, std::int64_t offset) { throw CPRError::malformedAt(message, offset); }

// Reads one tree over the whole buffer; offsets are buffer offsets.
class TreeReader {
public:
    // Keeps a view of the bytes, not a copy, so the buffer must outlive the reader.
    explicit TreeReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    // Reads a u32 length and that many bytes, then strips an EF BB BF ending and after it any
    // closing zeros. For "Name" with the trailer the length is 8 (4 letters, one zero, 3 trailer
    // bytes), the text is "Name" and the next offset is p + 12.
    FARead<FAString> lenstr(std::int64_t p) const {
        if (p < 0 || remainingAt(p) < 4) fail("lenstr header @" + std::to_string(p), p);
        const auto length = word32At(p);
        // The header check above makes remainingAt(p) - 4 zero or more, so the comparison holds
        // for the whole u32 range of lengths.
        if (length > remainingAt(p) - 4) fail("lenstr body @" + std::to_string(p) + " len " + std::to_string(length), p);
        auto body = CPRText::view(bytes_.subspan(static_cast<std::size_t>(p + 4), length));
        bool trailer = false;
        // The trailer has to go before the zeros, because the zero that closes the text sits in
        // front of it.
        if (body.size() >= 3 && body.substr(body.size() - 3) == "\xEF\xBB\xBF") {
            body.remove_suffix(3);
            trailer = true;
        }
        while (!body.empty() && body.back() == '\0') body.remove_suffix(1);
        // A zero length counts as having the trailer, since encodeLenstrWithBOMTrailer() writes an
        // empty text that way. Without this an empty string would be encoded back as a length of 1
        // and a zero byte.
        return {{CPRText::decodeReplacingInvalid(body), trailer || length == 0}, p + 4 + static_cast<std::int64_t>(length)};
    }

    // Where the lenstr at p ends, checked as lenstr() checks it, without decoding it. The
    // walks step over every name this way: the failures are made apart, so that the checks
    // stay in the walks.
    std::int64_t skipLenstr(std::int64_t p) const {
        if (p < 0 || remainingAt(p) < 4) [[unlikely]]
            failLenstrHeader(p);
        const auto length = static_cast<std::int64_t>(word32At(p));
        if (length > remainingAt(p) - 4) [[unlikely]]
            failLenstrBody(p, length);
        return p + 4 + length;
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void failLenstrHeader(std::int64_t p) {
        fail("lenstr header @" + std::to_string(p), p);
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void failLenstrBody(std::int64_t p, std::int64_t length) {
        fail("lenstr body @" + std::to_string(p) + " len " + std::to_string(length), p);
    }

    // The text lenstr() would give for the lenstr at p, as its stored bytes where they are
    // valid UTF-8 (decoding leaves those as they are); none where decoding would change them.
    std::optional<std::string_view> storedText(std::int64_t p) const {
        const auto body = storedBody(p);
        if (!CPRText::isValidUTF8(body)) return std::nullopt;
        return body;
    }

    // The stored bytes of the lenstr at p that lenstr() decodes (without its trailer and
    // closing zeros), checked as lenstr() checks them.
    std::string_view storedBody(std::int64_t p) const {
        const auto end = skipLenstr(p);
        auto body = CPRText::view(bytes_.subspan(static_cast<std::size_t>(p + 4), static_cast<std::size_t>(end - p - 4)));
        if (body.size() >= 3 && body.substr(body.size() - 3) == "\xEF\xBB\xBF") body.remove_suffix(3);
        while (!body.empty() && body.back() == '\0') body.remove_suffix(1);
        return body;
    }

    // An attribute is a name, a u16 type at t, and a payload at t + 2 whose form the type chooses.
    // For the plain name "A" stored with length 2, t is p + 6, and an integer value ends at p +
    // 16. Truncation errors carry t, the offset of the type code, not that of the missing byte.
    FARead<FAAttr> attribute(std::int64_t p, int depth) {
        auto name = lenstr(p);
        const auto t = name.next;
        auto cursor = cursorAt(t);
        const auto type = u16(cursor, "attribute type", t);
        FAAttr attr{.name = std::move(name.value.text)};
        switch (type) {
            case 1: attr.value.value = static_cast<std::int64_t>(u64(cursor, "integer attribute", t)); return {std::move(attr), next(cursor)};
            // The float stays as its raw 64 bits, so encoding writes back the same pattern, NaN
            // payloads included.
            case 4: attr.value.value = FAFloat{u64(cursor, "float attribute", t)}; return {std::move(attr), next(cursor)};
            case 8: {
                // The string has a length header of its own right after the type code, so it is
                // read from t + 2 and its end, not the cursor's, is the next offset.
                auto text = lenstr(t + 2);
                attr.value.value = std::move(text.value);
                return {std::move(attr), text.next};
            }
            case 2: return list(std::move(attr), t, depth);
            default:
                fail("unknown attribute type " + hex(type) + " for '" + attr.name + "' at " + std::to_string(t + 2), t);
        }
    }

    // Reads count attributes back to back, each starting where the one before ended. A count of
    // zero or less reads nothing and returns p unchanged; a failure in one attribute throws and
    // drops those already read.
    FARead<std::vector<FAAttr>> attributes(std::int64_t p, std::int64_t count, int depth) {
        std::vector<FAAttr> out;
        // Each attribute takes at least its name's length word and its type: a count the
        // bytes left cannot hold reserves no more than they could.
        if (const auto left = remainingAt(p); count > 0 && left > 0) out.reserve(static_cast<std::size_t>(std::min(count, left / 6)));
        for (std::int64_t i = 0; i < count; ++i) {
            auto one = attribute(p, depth);
            out.push_back(std::move(one.value));
            p = one.next;
        }
        return {std::move(out), p};
    }

    FARead<FAClassObjRef> classObject(std::int64_t p, int depth) {
        // The limit itself passes here, while list() refuses it: list() hands its children depth +
        // 1, so an object inside the deepest permitted list arrives with exactly the limit.
        if (depth > kFAMaxNestingDepth)
            fail("attribute nesting deeper than " + std::to_string(kFAMaxNestingDepth) + " levels @" + std::to_string(p), p);
        auto name = lenstr(p);
        const auto c = name.next;
        auto cursor = cursorAt(c);
        auto object = std::make_shared<FAClassObj>();
        object->className = std::move(name.value.text);
        // After the name come a 2-byte word, 6 bytes kept as they are, and a 4-byte count, so the
        // attributes start at c + 12. skipClassObject() relies on the same distances.
        object->headerWord = u16(cursor, "class object word", c);
        const auto heap = take(cursor, 6, "class object heap pointer", c);
        object->heapPointer.assign(heap.begin(), heap.end());
        const auto count = u32(cursor, "class object count", c);
        // The attributes take the object's own depth; the step down is counted when one of them
        // holds a list or an object.
        auto attrs = attributes(next(cursor), count, depth);
        object->attributes = std::move(attrs.value);
        return {std::move(object), attrs.next};
    }

    // The walks below step over what attribute(), attributes() and classObject() read, in
    // the same order and with the same checks and messages, building nothing: a name is
    // decoded only for a message.
    //
    // They read the words in place where a check has found them inside the buffer: every
    // position they reach lies inside it (a lenstr, list or object is stepped over only as
    // far as the bytes left), so the checks are those of the cursors of the reads.
    std::int64_t skipAttribute(std::int64_t p, int depth) {
        // t plays the same part as in attribute(). The name's start p is kept as well, so that an
        // error message can decode the name, which costs nothing on the normal path.
        const auto t = skipLenstr(p);
        needAt(t, 2, "attribute type", t);
        const auto type = word16At(t);
        switch (type) {
            // Type code 2 bytes plus value 8 bytes gives t + 10, the offset attribute() reaches
            // through its cursor.
            case 1: needAt(t + 2, 8, "integer attribute", t); return t + 10;
            case 4: needAt(t + 2, 8, "float attribute", t); return t + 10;
            case 8: return skipLenstr(t + 2);
            case 2: return skipList(p, t, depth);
            default:
                fail("unknown attribute type " + hex(type) + " for '" + lenstr(p).value.text + "' at " + std::to_string(t + 2), t);
        }
    }

    std::int64_t skipAttributes(std::int64_t p, std::int64_t count, int depth) {
        for (std::int64_t i = 0; i < count; ++i) p = skipAttribute(p, depth);
        return p;
    }

    std::int64_t skipClassObject(std::int64_t p, int depth) {
        if (depth > kFAMaxNestingDepth)
            fail("attribute nesting deeper than " + std::to_string(kFAMaxNestingDepth) + " levels @" + std::to_string(p), p);
        const auto c = skipLenstr(p);
        // The 12 bytes are checked field by field rather than at once so that a short buffer names
        // the same field as classObject() does. The last check is what permits word32At(c + 8).
        needAt(c, 2, "class object word", c);
        needAt(c + 2, 6, "class object heap pointer", c);
        needAt(c + 8, 4, "class object count", c);
        return skipAttributes(c + 12, word32At(c + 8), depth);
    }

    // The attributes the selection names, as attributes() reads them but for the values
    // of those with an inner selection, and the others stepped over.
    FARead<std::vector<FAAttr>> selectedAttributes(std::int64_t p, std::int64_t count, int depth,
                                                   std::span<const FASelection> selection) {
        std::vector<FAAttr> out;
        // A stored name decodes to a text holding U+FFFD only where it is not valid UTF-8:
        // unless the selection names such a text, the stored names are compared as bytes.
        const bool namesReplacement = std::any_of(selection.begin(), selection.end(), [](const FASelection& entry) {
            return entry.name.find(kReplacementCharacter) != std::string_view::npos;
        });
        for (std::int64_t i = 0; i < count; ++i) {
            const auto* chosen = selected(p, selection, namesReplacement);
            if (!chosen) {
                p = skipAttribute(p, depth);
                continue;
            }
            // An empty inner selection means the whole value is wanted; otherwise the value's own
            // attributes are filtered too.
            auto one = chosen->inner.empty() ? attribute(p, depth) : selectedAttribute(p, depth, chosen->inner);
            out.push_back(std::move(one.value));
            p = one.next;
        }
        return {std::move(out), p};
    }

private:
    static constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

    // The entry of the selection naming the attribute at p, or none. The stored bytes are
    // compared first: bytes that match a name are that name when they are valid UTF-8 (they
    // decode as they stand), and bytes that match none decode to none of the names but
    // where they are not valid UTF-8 and some name holds U+FFFD, which decoding puts in.
    const FASelection* selected(std::int64_t p, std::span<const FASelection> selection, bool namesReplacement) const {
        const auto body = storedBody(p);
        const auto match = std::find_if(selection.begin(), selection.end(), [&](const FASelection& entry) { return entry.name == body; });
        // Settles the two cases where the stored bytes are enough: no match and no selected name
        // with U+FFFD, or a match on valid UTF-8. A match on invalid bytes must not count, because
        // decoding would turn that name into a different text.
        if (match == selection.end() ? !namesReplacement : CPRText::isValidUTF8(body))
            return match == selection.end() ? nullptr : &*match;
        // Reached for a match on invalid UTF-8, or for no match when some selected name holds
        // U+FFFD; the decoded name then decides.
        return decodedSelected(p, selection);
    }

    // The same, with the name decoded wherever its bytes are not valid UTF-8: the plain rule.
    const FASelection* decodedSelected(std::int64_t p, std::span<const FASelection> selection) const {
        const auto stored = storedText(p);
        // A stored name that decoding would change is decoded to be compared.
        const auto decoded = stored ? std::string() : lenstr(p).value.text;
        // The view may point into decoded, so that string has to stay alive until the loop is
        // done.
        const std::string_view name = stored ? *stored : std::string_view(decoded);
        for (const auto& entry : selection)
            if (entry.name == name) return &entry;
        return nullptr;
    }

    // The attribute at p with only the inner selection of its value's attributes when the
    // value is a list of attributes or lists of them; read whole otherwise, and wherever
    // its head does not read (attribute() then fails as the whole read would).
    FARead<FAAttr> selectedAttribute(std::int64_t p, int depth, std::span<const FASelection> inner) {
        const auto t = skipLenstr(p);
        // The list head takes 8 bytes: type, subtype and count. Fewer left is not an error by
        // itself, as an empty string value ends after 6, so the full read decides whether to fail.
        // At the depth limit it likewise accepts plain values and refuses lists.
        if (depth >= kFAMaxNestingDepth || remainingAt(t) < 8) return attribute(p, depth);
        auto cursor = cursorAt(t);
        const auto type = cursor.u16be("attribute type");
        const auto subtype = cursor.u16be("list subtype");
        const auto count = cursor.u32be("list count");
        // Subtypes 5 and 6 are the ones holding attributes directly. Class objects and plain
        // values are read whole, even though an inner selection was given.
        if (type != 2 || (subtype != 5 && subtype != 6)) return attribute(p, depth);
        FAAttr attr{.name = lenstr(p).value.text};
        if (subtype == 6) {
            // The depth grows by one as in list(), so a filtered read meets the nesting limit at
            // the same place as a full one.
            auto read = selectedAttributes(t + 8, count, depth + 1, inner);
            attr.value.value = std::move(read.value);
            return {std::move(attr), read.next};
        }
        std::vector<std::vector<FAAttr>> lists;
        auto at = t + 8;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto head = cursorAt(at);
            const auto innerCount = u32(head, "inner attribute count", at);
            auto read = selectedAttributes(next(head), innerCount, depth + 1, inner);
            // An inner list with no selected attribute still adds an empty entry, so the positions
            // of the lists match those in the file.
            lists.push_back(std::move(read.value));
            at = read.next;
        }
        attr.value.value = std::move(lists);
        return {std::move(attr), at};
    }

    // The list value of the attribute named at `name`, whose type code is at t.
    std::int64_t skipList(std::int64_t name, std::int64_t t, int depth) {
        if (depth >= kFAMaxNestingDepth)
            fail("attribute nesting deeper than " + std::to_string(kFAMaxNestingDepth) + " levels @" + std::to_string(t), t);
        needAt(t + 2, 2, "list subtype", t);
        const auto subtype = word16At(t + 2);
        needAt(t + 4, 4, "list count", t);
        const auto count = word32At(t + 4);
        const std::int64_t e = t + 8;
        std::int64_t p = e;
        switch (subtype) {
            case 2:
                // Dividing the bytes left avoids multiplying the count: 3 integers with 23 bytes
                // left fail, as 23 / 8 is 2, and pass with 24.
                if (count > remainingAt(e) / 8) fail("integer list overrun @" + std::to_string(e), e);
                return e + 8 * static_cast<std::int64_t>(count);
            case 4:
                for (std::uint32_t i = 0; i < count; ++i) p = skipLenstr(p);
                return p;
            case 5:
                for (std::uint32_t i = 0; i < count; ++i) {
                    needAt(p, 4, "inner attribute count", p);
                    // The inner count is read at p after the check on it, and its attributes start
                    // 4 bytes further on. The returned end becomes the next list's start.
                    p = skipAttributes(p + 4, word32At(p), depth + 1);
                }
                return p;
            case 6: return skipAttributes(e, count, depth + 1);
            case 7:
                if (count > remainingAt(e)) fail("blob overrun @" + std::to_string(e), e);
                return e + static_cast<std::int64_t>(count);
            // A single object has no count: the four bytes read as one are the length of its class
            // name. The walk therefore starts again at t + 4, not at e.
            case 20: return skipClassObject(t + 4, depth + 1);
            case 21:
                // Type and subtype take 4 bytes and the head 8, which makes 12 from t. The walk
                // ends right after the head, as the read does.
                if (remainingAt(t) < 12) fail("device-node head @" + std::to_string(t + 4), t + 4);
                return t + 12;
            case 201:
                for (std::uint32_t i = 0; i < count; ++i) {
                    needAt(p, 2, "object marker", p);
                    // Each object in the list is preceded by its own marker 0x0014, the same
                    // number as the subtype of a single object; the object starts 2 bytes after
                    // it.
                    const auto word = word16At(p);
                    if (word != 0x0014)
                        fail("bad object marker " + hex(word) + " in '" + lenstr(name).value.text + "' at " + std::to_string(p), p);
                    p = skipClassObject(p + 2, depth + 1);
                }
                return p;
            default:
                fail("unknown attribute subtype 0002 " + hex(subtype) + " for '" + lenstr(name).value.text + "' at " +
                         std::to_string(t + 8),
                     t);
        }
    }

    // Fills in the value of an attribute whose name is already read, taking attr by value and
    // moving it into the result. The subtype decides both the variant alternative stored and where
    // the contents begin.
    FARead<FAAttr> list(FAAttr attr, std::int64_t t, int depth) {
        if (depth >= kFAMaxNestingDepth)
            fail("attribute nesting deeper than " + std::to_string(kFAMaxNestingDepth) + " levels @" + std::to_string(t), t);
        auto cursor = cursorAt(t + 2);
        const auto subtype = u16(cursor, "list subtype", t);
        const auto count = u32(cursor, "list count", t);
        const std::int64_t e = t + 8;
        switch (subtype) {
            case 2: {
                // The count is checked against the bytes left before anything is reserved.
                if (count > cursor.remaining() / 8) fail("integer list overrun @" + std::to_string(e), e);
                // Sized up front, which the check above permits: the count can ask for no more
                // memory than the buffer has bytes left.
                std::vector<std::int64_t> values(count);
                for (auto& v : values) v = static_cast<std::int64_t>(cursor.u64be("integer"));
                attr.value.value = std::move(values);
                return {std::move(attr), next(cursor)};
            }
            case 4: {
                // Texts and trailer flags are parallel vectors: entry i of one belongs to entry i
                // of the other, so they must be pushed together. Nothing is reserved from the
                // count; each string takes at least 4 bytes, so an oversized count ends in a
                // failed read.
                FAStringList strings;
                std::int64_t p = e;
                for (std::uint32_t i = 0; i < count; ++i) {
                    auto text = lenstr(p);
                    strings.texts.push_back(std::move(text.value.text));
                    strings.bomTrailers.push_back(text.value.bomTrailer);
                    p = text.next;
                }
                attr.value.value = std::move(strings);
                return {std::move(attr), p};
            }
            case 5: {
                std::vector<std::vector<FAAttr>> lists;
                std::int64_t p = e;
                for (std::uint32_t i = 0; i < count; ++i) {
                    auto inner = cursorAt(p);
                    // A fresh cursor at p reads just the count. The attributes are read from
                    // offsets, so the cursor is not needed after next(inner).
                    const auto innerCount = u32(inner, "inner attribute count", p);
                    auto read = attributes(next(inner), innerCount, depth + 1);
                    lists.push_back(std::move(read.value));
                    p = read.next;
                }
                attr.value.value = std::move(lists);
                return {std::move(attr), p};
            }
            case 6: {
                auto read = attributes(e, count, depth + 1);
                attr.value.value = std::move(read.value);
                return {std::move(attr), read.next};
            }
            case 7: {
                if (count > cursor.remaining()) fail("blob overrun @" + std::to_string(e), e);
                const auto blob = cursor.take(count, "blob");
                attr.value.value = FABytes{{blob.begin(), blob.end()}};
                return {std::move(attr), next(cursor)};
            }
            case 20: {
                // Begins at t + 4, since the word taken as count above is really the length of the
                // object's class name.
                auto object = classObject(t + 4, depth + 1);
                attr.value.value = std::move(object.value);
                return {std::move(attr), object.next};
            }
            case 21: {
                if (remainingAt(t) < 12) fail("device-node head @" + std::to_string(t + 4), t + 4);
                // Copies the 8 bytes after the subtype without interpreting them, the part of them
                // read as count included.
                const auto head = bytes_.subspan(static_cast<std::size_t>(t + 4), 8);
                attr.value.value = FADeviceNodeHead{{head.begin(), head.end()}};
                return {std::move(attr), t + 12};
            }
            case 201: {
                std::vector<FAClassObjRef> objects;
                std::int64_t p = e;
                for (std::uint32_t i = 0; i < count; ++i) {
                    auto marker = cursorAt(p);
                    const auto word = u16(marker, "object marker", p);
                    if (word != 0x0014)
                        fail("bad object marker " + hex(word) + " in '" + attr.name + "' at " + std::to_string(p), p);
                    auto object = classObject(p + 2, depth + 1);
                    objects.push_back(std::move(object.value));
                    p = object.next;
                }
                attr.value.value = std::move(objects);
                return {std::move(attr), p};
            }
            default:
                fail("unknown attribute subtype 0002 " + hex(subtype) + " for '" + attr.name + "' at " +
                         std::to_string(t + 8),
                     t);
        }
    }

    // Gives 0 at the exact end and -1 beyond it, so even a request for 0 bytes fails past the
    // buffer. A negative p is not caught here; lenstr() and skipLenstr() test for it before
    // asking.
    std::int64_t remainingAt(std::int64_t p) const {
        return p > static_cast<std::int64_t>(bytes_.size()) ? -1 : static_cast<std::int64_t>(bytes_.size()) - p;
    }
    // The cursor runs to the end of the buffer and is based at p, so cursor.offset() is a buffer
    // offset and next() can return it unchanged. p equal to the size is accepted and gives an
    // empty cursor.
    ByteCursor cursorAt(std::int64_t p) const {
        if (p < 0 || p > static_cast<std::int64_t>(bytes_.size())) fail("attribute read past the buffer @" + std::to_string(p), p);
        return ByteCursor(bytes_.subspan(static_cast<std::size_t>(p)), static_cast<std::uint64_t>(p));
    }
    static std::int64_t next(const ByteCursor& cursor) { return static_cast<std::int64_t>(cursor.offset()); }
    // Fails as a cursor at p fails to read n bytes: past the buffer, or naming the field
    // and the offset of the structure.
    void needAt(std::int64_t p, std::int64_t n, const char* what, std::int64_t at) const {
        if (remainingAt(p) >= n) [[likely]]
            return;
        failNeed(p, what, at);
    }
    [[noreturn, gnu::cold, gnu::noinline]] void failNeed(std::int64_t p, const char* what, std::int64_t at) const {
        // Called for its throw alone: when p lies past the buffer this raises the message a cursor
        // would, and otherwise the truncation message below is used.
        cursorAt(p);
        fail(std::string(what) + " truncated @" + std::to_string(at), at);
    }
    // The big-endian words at p, which a check has found inside the buffer.
    std::uint16_t word16At(std::int64_t p) const {
        const auto* b = bytes_.data() + p;
        return static_cast<std::uint16_t>((std::to_integer<unsigned>(b[0]) << 8) | std::to_integer<unsigned>(b[1]));
    }
    std::uint32_t word32At(std::int64_t p) const {
        const auto* b = bytes_.data() + p;
        return (std::to_integer<std::uint32_t>(b[0]) << 24) | (std::to_integer<std::uint32_t>(b[1]) << 16) |
               (std::to_integer<std::uint32_t>(b[2]) << 8) | std::to_integer<std::uint32_t>(b[3]);
    }
    // Reads that run past the buffer name the field and the offset of the structure.
    static void need(const ByteCursor& cursor, std::size_t n, const char* what, std::int64_t at) {
        if (cursor.remaining() < n) fail(std::string(what) + " truncated @" + std::to_string(at), at);
    }
    static std::uint16_t u16(ByteCursor& cursor, const char* what, std::int64_t at) {
        need(cursor, 2, what, at);
        return cursor.u16be(what);
    }
    static std::uint32_t u32(ByteCursor& cursor, const char* what, std::int64_t at) {
        need(cursor, 4, what, at);
        return cursor.u32be(what);
    }
    static std::uint64_t u64(ByteCursor& cursor, const char* what, std::int64_t at) {
        need(cursor, 8, what, at);
        return cursor.u64be(what);
    }
    static std::span<const std::byte> take(ByteCursor& cursor, std::size_t n, const char* what, std::int64_t at) {
        need(cursor, n, what, at);
        return cursor.take(n, what);
    }

    std::span<const std::byte> bytes_;
};

// bytes must not view out itself, because inserting a vector's own range into it is undefined.
void append(std::vector<std::byte>& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void appendU16(std::vector<std::byte>& out, std::uint16_t v) { append(out, bytesUInt16BE(v)); }
void appendU32(std::vector<std::byte>& out, std::uint32_t v) { append(out, bytesUInt32BE(v)); }
void appendU64(std::vector<std::byte>& out, std::uint64_t v) { append(out, bytesUInt64BE(v)); }
void appendText(std::vector<std::byte>& out, std::string_view text) {
    append(out, std::as_bytes(std::span(text.data(), text.size())));
}
// Takes the flag that lenstr() reported, so a string value is written back in the form it was read
// in.
void appendString(std::vector<std::byte>& out, std::string_view text, bool bomTrailer) {
    append(out, bomTrailer ? encodeLenstrWithBOMTrailer(text) : encodeLenstr(text));
}

}  // namespace

// The entry points below start at depth 0, so the nesting limit counts from the offset given, not
// from the root of a larger tree.
FARead<FAString> readLenstr(std::span<const std::byte> bytes, std::int64_t offset) { return TreeReader(bytes).lenstr(offset); }
FARead<FAAttr> readFAAttribute(std::span<const std::byte> bytes, std::int64_t offset) {
    return TreeReader(bytes).attribute(offset, 0);
}
FARead<std::vector<FAAttr>> readFAAttributes(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t count) {
    return TreeReader(bytes).attributes(offset, count, 0);
}
FARead<FAClassObjRef> readFAClassObject(std::span<const std::byte> bytes, std::int64_t offset) {
    return TreeReader(bytes).classObject(offset, 0);
}

std::int64_t skipLenstr(std::span<const std::byte> bytes, std::int64_t offset) { return TreeReader(bytes).skipLenstr(offset); }
// Compares without decoding when the stored bytes are valid UTF-8, and decodes otherwise. A string
// that does not fit the buffer throws instead of giving false.
bool lenstrTextIs(std::span<const std::byte> bytes, std::int64_t offset, std::string_view text) {
    const TreeReader reader(bytes);
    if (const auto stored = reader.storedText(offset)) return *stored == text;
    return reader.lenstr(offset).value.text == text;
}
std::int64_t skipFAAttribute(std::span<const std::byte> bytes, std::int64_t offset) {
    return TreeReader(bytes).skipAttribute(offset, 0);
}
std::int64_t skipFAAttributes(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t count) {
    return TreeReader(bytes).skipAttributes(offset, count, 0);
}
std::int64_t skipFAClassObject(std::span<const std::byte> bytes, std::int64_t offset) {
    return TreeReader(bytes).skipClassObject(offset, 0);
}

FARead<std::vector<FAAttr>> readFAAttributesSelected(std::span<const std::byte> bytes, std::int64_t offset,
                                                     std::int64_t count, std::span<const FASelection> selection) {
    return TreeReader(bytes).selectedAttributes(offset, count, 0, selection);
}

// The length counts the closing zero: "Name" is written as 5, the letters and 00. An empty text
// becomes length 1 and one zero byte, which reads back without the trailer flag.
std::vector<std::byte> encodeLenstr(std::string_view text) {
    std::vector<std::byte> out;
    appendU32(out, static_cast<std::uint32_t>(text.size() + 1));
    appendText(out, text);
    out.push_back(std::byte{0});
    return out;
}

std::vector<std::byte> encodeLenstrWithBOMTrailer(std::string_view text) {
    std::vector<std::byte> out;
    // An empty text is a bare zero length with no trailer bytes. lenstr() treats a zero length as
    // having the trailer, so the flag survives a round trip.
    if (text.empty()) {
        appendU32(out, 0);
        return out;
    }
    // The 4 extra bytes are the zero and EF BB BF, so "Name" gets length 8.
    appendU32(out, static_cast<std::uint32_t>(text.size() + 4));
    appendText(out, text);
    appendText(out, std::string_view("\0\xEF\xBB\xBF", 4));
    return out;
}

// Writes the layout attribute() reads, with the type codes chosen at compile time from the variant
// alternative held. The name is written in the plain form, because attribute() keeps no trailer
// flag for names.
std::vector<std::byte> encodeFAAttribute(std::string_view name, const FAValue& value) {
    auto out = encodeLenstr(name);
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                appendU16(out, 1);
                appendU64(out, static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, FAFloat>) {
                appendU16(out, 4);
                appendU64(out, v.bits);
            } else if constexpr (std::is_same_v<T, FAString>) {
                appendU16(out, 8);
                appendString(out, v.text, v.bomTrailer);
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                appendU16(out, 2), appendU16(out, 2), appendU32(out, static_cast<std::uint32_t>(v.size()));
                for (auto i : v) appendU64(out, static_cast<std::uint64_t>(i));
            } else if constexpr (std::is_same_v<T, FAStringList>) {
                appendU16(out, 2), appendU16(out, 4), appendU32(out, static_cast<std::uint32_t>(v.texts.size()));
                // A flag vector shorter than the texts is allowed: entries beyond its end are
                // written without the trailer.
                for (std::size_t i = 0; i < v.texts.size(); ++i)
                    appendString(out, v.texts[i], i < v.bomTrailers.size() && v.bomTrailers[i]);
            } else if constexpr (std::is_same_v<T, std::vector<std::vector<FAAttr>>>) {
                appendU16(out, 2), appendU16(out, 5), appendU32(out, static_cast<std::uint32_t>(v.size()));
                for (const auto& inner : v) {
                    // Each inner list needs its own count in front, because encodeFAAttributes()
                    // writes none.
                    appendU32(out, static_cast<std::uint32_t>(inner.size()));
                    append(out, encodeFAAttributes(inner));
                }
            } else if constexpr (std::is_same_v<T, std::vector<FAAttr>>) {
                appendU16(out, 2), appendU16(out, 6), appendU32(out, static_cast<std::uint32_t>(v.size()));
                append(out, encodeFAAttributes(v));
            } else if constexpr (std::is_same_v<T, FABytes>) {
                appendU16(out, 2), appendU16(out, 7), appendU32(out, static_cast<std::uint32_t>(v.bytes.size()));
                append(out, v.bytes);
            } else if constexpr (std::is_same_v<T, FAClassObjRef>) {
                // No count follows the subtype, matching the read that starts at t + 4. The
                // reference is dereferenced, so it must not be null.
                appendU16(out, 2), appendU16(out, 0x14);
                append(out, encodeFAClassObject(*v));
            } else if constexpr (std::is_same_v<T, FADeviceNodeHead>) {
                // The reader takes exactly 8 bytes and no length is stored, so another size would
                // shift everything after it.
                if (v.bytes.size() != 8) throw CPRError(CPRError::Kind::malformed, "CPR/NPR: device-node head must be 8 bytes");
                appendU16(out, 2), appendU16(out, 0x15);
                append(out, v.bytes);
            } else {
                // The alternative left over is the list of class objects, with subtype 0xC9, the
                // 201 of the readers. Each object gets its 0x14 marker, and none of the references
                // may be null.
                appendU16(out, 2), appendU16(out, 0xC9), appendU32(out, static_cast<std::uint32_t>(v.size()));
                for (const auto& object : v) {
                    appendU16(out, 0x14);
                    append(out, encodeFAClassObject(*object));
                }
            }
        },
        value.value);
    return out;
}

// Writes the attributes back to back with no count; the caller writes the count first, as the list
// and object encoders do.
std::vector<std::byte> encodeFAAttributes(const std::vector<FAAttr>& attributes) {
    std::vector<std::byte> out;
    for (const auto& attr : attributes) append(out, encodeFAAttribute(attr.name, attr.value));
    return out;
}

std::vector<std::byte> encodeFAClassObject(const FAClassObj& object) {
    // These bytes have a fixed width and no stored length, so another size would move the
    // attribute count away from where classObject() looks for it.
    if (object.heapPointer.size() != 6)
        throw CPRError(CPRError::Kind::malformed, "CPR/NPR: ClassObj heap pointer must be 6 bytes");
    auto out = encodeLenstr(object.className);
    appendU16(out, static_cast<std::uint16_t>(object.headerWord & 0xFFFF));
    append(out, object.heapPointer);
    appendU32(out, static_cast<std::uint32_t>(object.attributes.size()));
    append(out, encodeFAAttributes(object.attributes));
    return out;
}

// Returns a copy of the first match, so later duplicates of the name are not seen. Nested lists
// and objects are not searched.
std::optional<FAValue> lookupFAAttributeValue(const std::vector<FAAttr>& attributes, std::string_view name) {
    for (const auto& attr : attributes)
        if (attr.name == name) return attr.value;
    return std::nullopt;
}

// Finds the offset of an integer attribute's 8-byte value by searching for its encoded name and
// type code, without parsing the tree. Gives 0 when there is no match or more than one; 0 cannot
// be a real result, since at least 7 pattern bytes come before the value.
std::int64_t findIntegerAttribute(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                  std::string_view name) {
    auto pattern = encodeLenstr(name);
    appendU16(pattern, 1);
    const auto length = static_cast<std::int64_t>(pattern.size());
    if (from < 0 || static_cast<std::int64_t>(bytes.size()) < to) return 0;
    // The last start that leaves room for the value: the name "Len" makes a 10-byte pattern, so
    // with to = 100 it is 82 and the value fills 92 to 99.
    const auto lastStart = to - length - 8;
    if (lastStart < from) return 0;
    const auto first = findBytes(bytes, pattern, from, lastStart + length);
    if (first < 0) return 0;
    const auto value = first + length;
    // A second occurrence makes the answer ambiguous and gives 0. The first comparison skips the
    // search when no further pattern and value could fit.
    if (value <= lastStart && findBytes(bytes, pattern, value, lastStart + length) >= 0) return 0;
    return value;
}

// Tries each offset in the range as a list of attributes and returns the one list whose names
// include those asked for. Gives none when no list or more than one qualifies, or when the set of
// names is empty.
std::optional<FAListMatch> findAttributeListWithNames(std::span<const std::byte> bytes, std::int64_t from,
                                                      std::int64_t to, const std::set<std::string>& names) {
    if (from < 0 || static_cast<std::int64_t>(bytes.size()) < to || names.empty() || to - 4 < from) return std::nullopt;
    // The type 2 and subtype 6 of an attribute list as two big-endian words.
    const std::byte kHead[4] = {std::byte{0}, std::byte{2}, std::byte{0}, std::byte{6}};
    std::optional<FAListMatch> match;
    // i is the offset of the count, with the 4 head bytes in front of it: for i = 20 the head is
    // at 16, the count at 20 and the attributes at 24. Starting at from + 4 keeps the head inside
    // the range, and ending at to - 4 does the same for the count.
    for (std::int64_t i = std::max(from + 4, from); i <= to - 4; ++i) {
        if (!std::equal(kHead, kHead + 4, bytes.begin() + (i - 4))) continue;
        const auto count = readUInt32BE(bytes, i);
        // A cheap filter before the full parse: an empty list cannot hold the names, and counts
        // above 256 are not considered.
        if (count < 1 || count > 256) continue;
        FARead<std::vector<FAAttr>> read;
        try {
            // The list must lie inside the range searched: nothing past `to` is read.
            read = readFAAttributes(bytes.first(static_cast<std::size_t>(to)), i + 4, count);
        } catch (const CPRError&) {
            continue;  // a byte run that only looks like a list head
        }
        if (read.next > to) continue;
        std::set<std::string> found;
        for (const auto& attr : read.value) found.insert(attr.name);
        // std::includes needs both ranges sorted alike, which the two sets provide. Extra
        // attributes in the list do not prevent a match.
        if (!std::includes(found.begin(), found.end(), names.begin(), names.end())) continue;
        // The scan goes on after a match to find this out. Nested lists are met as well, so an
        // outer and an inner list that both hold the names count as two.
        if (match) return std::nullopt;
        match = FAListMatch{.countOffset = i, .end = read.next, .attributes = std::move(read.value)};
    }
    return match;
}

namespace {

// Builds a new object instead of changing the old one, which other trees may share through their
// references. Adds the number of lists changed inside it to count.
FAClassObjRef rewrittenObject(const FAClassObj& old, std::int64_t timeScale, std::int64_t snapMode, std::int64_t& count) {
    auto object = std::make_shared<FAClassObj>();
    object->className = old.className;
    object->headerWord = old.headerWord;
    object->heapPointer = old.heapPointer;
    auto [attributes, n] = findTimeScaleSnapMode(old.attributes, timeScale, snapMode);
    object->attributes = std::move(attributes);
    count += n;
    return object;
}

}  // namespace

// Returns a rebuilt copy with the two values set, and the number of lists changed. A list holding
// both marker names is handled here and not searched deeper; other lists are copied and searched
// through their nested lists and objects.
std::pair<std::vector<FAAttr>, std::int64_t> findTimeScaleSnapMode(const std::vector<FAAttr>& attributes,
                                                                   std::int64_t timeScale, std::int64_t snapMode) {
    if (attributes.empty()) return {{}, 0};
    const auto named = [&](std::string_view n) {
        return std::any_of(attributes.begin(), attributes.end(), [&](const FAAttr& a) { return a.name == n; });
    };
    if (named("Time Scale Perspective") && named("StationaryCursorOnOff")) {
        auto copy = attributes;
        int scales = 0, snaps = 0;
        for (auto& attr : copy) {
            // Assigning the integer replaces whatever kind of value the attribute held before.
            if (attr.name == "Time Scale Perspective") attr.value.value = timeScale, ++scales;
            if (attr.name == "SnapMode") attr.value.value = snapMode, ++snaps;
        }
        // The edited copy counts only when each name occurs exactly once. With "SnapMode" missing,
        // or "Time Scale Perspective" present twice, the list comes back as it was with a count of
        // 0.
        if (scales == 1 && snaps == 1) return {std::move(copy), 1};
        return {attributes, 0};
    }
    std::int64_t count = 0;
    std::vector<FAAttr> rebuilt;
    rebuilt.reserve(attributes.size());
    for (const auto& attr : attributes) {
        // Copying the value copies nested lists but still shares class objects, which is why the
        // object branches below put new objects in place instead of editing through the reference.
        FAAttr copy{.name = attr.name, .value = attr.value};
        if (auto* lists = std::get_if<std::vector<std::vector<FAAttr>>>(&copy.value.value)) {
            for (auto& inner : *lists) {
                auto [r, n] = findTimeScaleSnapMode(inner, timeScale, snapMode);
                inner = std::move(r);
                count += n;
            }
        } else if (auto* list = std::get_if<std::vector<FAAttr>>(&copy.value.value)) {
            auto [r, n] = findTimeScaleSnapMode(*list, timeScale, snapMode);
            *list = std::move(r);
            count += n;
        } else if (auto* object = std::get_if<FAClassObjRef>(&copy.value.value)) {
            *object = rewrittenObject(**object, timeScale, snapMode, count);
        } else if (auto* objects = std::get_if<std::vector<FAClassObjRef>>(&copy.value.value)) {
            // Each reference is dereferenced before being replaced, so the list must hold no null
            // entries. The count grows through the last argument.
            for (auto& o : *objects) o = rewrittenObject(*o, timeScale, snapMode, count);
        }
        rebuilt.push_back(std::move(copy));
    }
    return {std::move(rebuilt), count};
}

}  // namespace FAttributes
