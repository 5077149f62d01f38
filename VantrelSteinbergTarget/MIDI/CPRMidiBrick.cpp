/*
 * Edits the raw bytes of a track brick while keeping its recorded positions in step, and looks up
 * objects, event records and attributes in such bytes. A brick pairs a byte buffer with three
 * position tables: references for class words, declarations for class declarations, tracked for
 * named offsets. Object lookups probe headers through CPRObjectIndex. Of the functions here,
 * replace is the one that changes a brick: it moves the bytes through an editor, then shifts the
 * three tables, so offsets a caller took earlier are stale behind the edit. The record and
 * attribute searches take plain bytes and need no brick.
 */
#include "VantrelSteinbergTarget/MIDI/CPRMidiBrick.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>

namespace CPRMidiBrickEdits {

namespace {

std::int64_t byteCount(std::span<const std::byte> bytes) { return static_cast<std::int64_t>(bytes.size()); }

// Moves the keys of a position map past an edit: inside [from, to) dropped, at or
// after `to` moved by `delta`.
template <class Map>
Map shiftedKeys(const Map& map, std::int64_t from, std::int64_t to, std::int64_t delta) {
    // With from 100, to 110 and delta 4, key 99 stays, 105 is dropped and 110 becomes 114. For an
    // insertion from equals to, so nothing is dropped and a key at that point moves behind the new
    // bytes. Moved keys cannot collide with kept ones, because to + delta is from plus the new
    // length.
    Map out;
    for (const auto& entry : map) {
        const auto key = [&] {
            // A map's entry carries the position in first; a set's entry is the position itself.
            if constexpr (requires { entry.first; }) return entry.first;
            else return entry;
        }();
        if (key >= from && key < to) continue;
        const auto moved = key >= to ? key + delta : key;
        if constexpr (requires { entry.second; }) out.emplace(moved, entry.second);
        else out.insert(moved);
    }
    return out;
}

}  // namespace

std::optional<CPRMidiDeclaration> declarationAt(std::span<const std::byte> bytes, std::int64_t position) {
    const auto declaration = CPRObjectIndex::declarationAt(bytes, position);
    // A declaration ends where its size field begins, so one that ends exactly at the buffer's end
    // still counts.
    if (!declaration || declaration->sizeField > byteCount(bytes)) return std::nullopt;
    return CPRMidiDeclaration{.position = position,
                              .className = std::string(CPRObjectIndex::declaredName(bytes, *declaration)),
                              .base = declaration->base,
                              .length = declaration->sizeField - position};
}

// Walks declarations that lie back to back, starting at position; the first one without a base
// ends the run. A gap before that throws, so a returned run is complete and has at least one
// entry.
std::vector<CPRMidiDeclaration> declarationRun(std::span<const std::byte> bytes, std::int64_t position) {
    std::vector<CPRMidiDeclaration> run;
    auto at = position;
    while (true) {
        const auto declaration = declarationAt(bytes, at);
        if (!declaration) throw CPRError(CPRError::Kind::malformed, "no class declaration at byte " + std::to_string(at) + " of the track brick", at);
        run.push_back(*declaration);
        at += declaration->length;
        if (!declaration->base) return run;
    }
}

namespace {

std::vector<CPRObjectIndex::ClassWord> classWordsOf(const CPRMidiBrick& brick) {
    std::vector<CPRObjectIndex::ClassWord> words;
    words.reserve(brick.references.size());
    for (const auto& [at, name] : brick.references) words.push_back({at, name});
    return words;
}

// The brick's class words head its objects where they lie (they are not bound yet), and
// its declarations by their shape.
CPRObjectIndex::Surroundings surroundingsOf(std::span<const CPRObjectIndex::ClassWord> words) {
    return {.origin = kCPRWriterArchiveBase, .classWords = words};
}

// The object headed at `position` by the index's header rule: a class word of the brick
// (the one word given), or a run of declarations; fitting the brick.
std::optional<CPRObjectIndex::Header> headedAt(const CPRMidiBrick& brick, std::int64_t position) {
    // A recorded class word takes precedence; the shape of a declaration is tried when none is
    // recorded at this position.
    const auto word = brick.references.find(position);
    if (word == brick.references.end()) {
        const auto declaration = CPRObjectIndex::runDeclarationAt(brick.bytes, position);
        if (!declaration) return std::nullopt;
        return CPRObjectIndex::headerAt(brick.bytes, declaration->position, byteCount(brick.bytes),
                                        surroundingsOf(std::span<const CPRObjectIndex::ClassWord>()));
    }
    const CPRObjectIndex::ClassWord words[] = {{position, word->second}};
    return CPRObjectIndex::headerAt(brick.bytes, position, byteCount(brick.bytes), surroundingsOf(words));
}

}  // namespace

std::set<std::int64_t> headerStarts(const CPRMidiBrick& brick) {
    // The brick's headers are known by position: each is probed by the index's rule instead
    // of walking the brick's bytes (a track's plug-in states make it large).
    std::set<std::int64_t> starts;
    for (const auto& [position, name] : brick.references)
        if (headedAt(brick, position)) starts.insert(position);
    // Further declarations of a run belong to the same object, so a position counts when it is the
    // start of its own run.
    for (const auto position : brick.declarations)
        if (CPRObjectIndex::runStartBefore(brick.bytes, position) == position && headedAt(brick, position))
            starts.insert(position);
    return starts;
}

std::optional<CPRMidiObjectSpan> objectAt(const CPRMidiBrick& brick, std::int64_t position) {
    const auto header = headedAt(brick, position);
    if (!header) return std::nullopt;
    return CPRMidiObjectSpan{.header = position, .sizeField = header->sizeField, .contentStart = header->contentStart, .end = header->end};
}

std::vector<std::int64_t> enclosingSizeFields(const CPRMidiBrick& brick, std::int64_t position) {
    // Here the brick's whole set of class words is passed, unlike in headedAt, because the headers
    // of the enclosing objects are not known beforehand.
    const auto words = classWordsOf(brick);
    return CPRSplice::enclosingSizeFields(brick.bytes, position, surroundingsOf(words));
}

void replace(CPRMidiBrick& brick, std::int64_t position, std::int64_t oldLength, std::span<const std::byte> bytes) {
    // Subtracting avoids an overflow of position + oldLength. For a position past the end the
    // right side is negative, so even a length of 0 is refused; a position equal to the size with
    // length 0 appends.
    if (position < 0 || oldLength < 0 || oldLength > byteCount(brick.bytes) - position)
        throw CPRError(CPRError::Kind::malformed, "track brick edit of " + std::to_string(oldLength) + " bytes at byte " + std::to_string(position) +
                 " lies outside the " + std::to_string(brick.bytes.size()) + "-byte brick",
             position);
    // The brick's own index: its class words (not bound yet) and its declarations head its
    // objects, and the editor grows those around the edit.
    CPRSplice::Editor editor(std::move(brick.bytes), {.origin = kCPRWriterArchiveBase, .classWords = classWordsOf(brick)});
    try {
        editor.replace(position, oldLength, bytes);
    } catch (const CPRError& error) {
        // The bytes were moved into the editor, so they are handed back before the throw;
        // otherwise the brick would be left without them. The position tables have not been
        // touched at this point.
        brick.bytes = std::move(editor).take();
        throw CPRError(CPRError::Kind::malformed, "track brick edit at byte " + std::to_string(position) + ": " + error.what(),
                       position);
    }
    brick.bytes = std::move(editor).take();
    // The tables are shifted after the editor has succeeded. Entries inside the replaced range are
    // dropped, and class words or declarations within the new bytes are not recorded here.
    const auto delta = byteCount(bytes) - oldLength;
    const auto end = position + oldLength;
    brick.references = shiftedKeys(brick.references, position, end, delta);
    brick.declarations = shiftedKeys(brick.declarations, position, end, delta);
    // Unlike the other two tables, a tracked offset inside the replaced range keeps its old value:
    // replacing 10 bytes at 100 with 14 leaves 105 alone and turns 110 into 114.
    for (auto& [name, value] : brick.tracked)
        if (value >= end) value += delta;
}

// Finds the first zero byte followed by the UTF-8 byte order mark, then walks back to the nearest
// length word that fits. That word counts the text, the zero and the 3 mark bytes, which together
// equal n - p: for "Bass" with its word at 10, the zero is at 18 and the length is 8. Returns -1
// when no mark is found or no word fits; later marks are not tried.
std::int64_t firstNameWireOffset(std::span<const std::byte> bytes) {
    const std::byte terminator[] = {std::byte{0}, std::byte{0xEF}, std::byte{0xBB}, std::byte{0xBF}};
    const auto n = findBytes(bytes, terminator, 0, byteCount(bytes));
    // Covers the negative not-found result too. The walk needs p of at least 1 and one byte of
    // text, hence n of at least 6.
    if (n < 6) return -1;
    for (auto p = n - 5; p >= 1; --p)
        if (static_cast<std::int64_t>(ByteCursor::at(bytes, p).u32be("MIDI brick field")) == n - p) return p;
    return -1;
}

std::int64_t countTrackEventRecords(std::span<const std::byte> bytes, std::int64_t start, std::int64_t end) {
    return static_cast<std::int64_t>(trackEventRecordStarts(bytes, start, end).size());
}

// Steps from record to record until a word with its top bit set ends the list. That word has to
// lie before end: reaching end without it throws, so a returned result covers a fully framed list,
// which may be empty.
std::vector<std::int64_t> trackEventRecordStarts(std::span<const std::byte> bytes, std::int64_t start, std::int64_t end) {
    if (start < 0 || start > end || end > byteCount(bytes)) throw CPRError(CPRError::Kind::malformed, "invalid MMidiTrackEvent record-list bounds", std::max<std::int64_t>(start, 0));
    std::vector<std::int64_t> starts;
    auto e = start;
    while (true) {
        if (e >= end) throw CPRError(CPRError::Kind::malformed, "MMidiTrackEvent record list ran past block end", e);
        if (e + 6 > end) throw CPRError(CPRError::Kind::malformed, "truncated MMidiTrackEvent record header", e);
        if ((ByteCursor::at(bytes, e).u32be("MIDI brick field") & 0x8000'0000u) != 0) return starts;
        starts.push_back(e);
        // A record opens with a 4-byte word and a 2-byte kind. Kind 1 has a fixed length of 14
        // bytes; other kinds carry an object from byte 6 on.
        if (readUInt16BE(bytes, e + 4) == 1) {
            if (e + 14 > end) throw CPRError(CPRError::Kind::malformed, "truncated MMidiTrackEvent scalar record", e);
            e += 14;
            continue;
        }
        if (e + 14 > end) throw CPRError(CPRError::Kind::malformed, "truncated MMidiTrackEvent object record", e);
        // The record's object: headed by its declaration run or by a class word.
        const auto g = e + 6;
        // Cut at end, so that a declaration run cannot continue into bytes behind the list.
        const auto list = bytes.first(static_cast<std::size_t>(end));
        std::int64_t sizeField = 0;
        if (CPRObjectIndex::isMarkerAt(list, g)) {
            const auto declaration = CPRObjectIndex::runDeclarationAt(list, g);
            if (!declaration) throw CPRError(CPRError::Kind::malformed, "CPR class declaration run of an MMidiTrackEvent record is broken or exceeds track", g);
            sizeField = declaration->sizeField;
        } else if ((ByteCursor::at(bytes, g).u32be("MIDI brick field") & 0x8000'0000u) != 0) {
            // The class word takes 4 bytes and the size field follows it directly.
            sizeField = g + 4;
        } else {
            throw CPRError(CPRError::Kind::malformed, "unrecognized MMidiTrackEvent record framing", g);
        }
        if (sizeField + 4 > end) throw CPRError(CPRError::Kind::malformed, "truncated MMidiTrackEvent record header", g);
        // The size counts the bytes after its own field. A record at 100 with a class word at 106
        // has its size field at 110, and a size of 40 puts the next record at 154.
        const auto objectEnd = sizeField + 4 + static_cast<std::int64_t>(ByteCursor::at(bytes, sizeField).u32be("MIDI brick field"));
        if (objectEnd > end) throw CPRError(CPRError::Kind::malformed, "MMidiTrackEvent record exceeds track", e);
        e = objectEnd;
    }
}

namespace {

std::vector<std::byte> attributeName(std::string_view name) {
    // The length includes the closing zero, so "IDString" gives 9 and a pattern of 13 bytes.
    // Length word and zero together keep the search from matching inside a longer name.
    const auto word = bytesUInt32BE(static_cast<std::uint32_t>(name.size() + 1));
    std::vector<std::byte> out(word.begin(), word.end());
    for (const char c : name) out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
    return out;
}

template <class Take>
std::vector<CPRMidiAttributeAt> attributes(std::span<const std::byte> bytes, std::string_view name, Take take) {
    const auto pattern = attributeName(name);
    std::vector<CPRMidiAttributeAt> out;
    // The search goes on one byte after a hit, not after the whole attribute, so attributes nested
    // in its value are found as well.
    for (auto at = findBytes(bytes, pattern, 0, byteCount(bytes)); at >= 0; at = findBytes(bytes, pattern, at + 1, byteCount(bytes))) {
        try {
            const auto read = FAttributes::readFAAttribute(bytes, at).value;
            // Two kind bytes stand between name and value: for "IDString" found at 50, the value
            // is at 50 + 13 + 2 = 65.
            CPRMidiAttributeAt found{.position = at, .value = at + byteCount(pattern) + 2};
            if (take(read.value, found)) out.push_back(std::move(found));
        } catch (const std::exception&) {
            // The name's bytes inside other data: no attribute here.
        }
    }
    return out;
}

}  // namespace

// An attribute of this name whose value is not a string is left out instead of being reported with
// empty text.
std::vector<CPRMidiAttributeAt> textAttributes(std::span<const std::byte> bytes, std::string_view name) {
    return attributes(bytes, name, [](const FAValue& value, CPRMidiAttributeAt& found) {
        const auto* text = std::get_if<FAString>(&value.value);
        if (text) found.text = text->text;
        return text != nullptr;
    });
}

// Filters by kind in the same way, so an integer of 0 in a result is a stored 0 and not a default.
std::vector<CPRMidiAttributeAt> integerAttributes(std::span<const std::byte> bytes, std::string_view name) {
    return attributes(bytes, name, [](const FAValue& value, CPRMidiAttributeAt& found) {
        const auto* integer = std::get_if<std::int64_t>(&value.value);
        if (integer) found.integer = *integer;
        return integer != nullptr;
    });
}

}  // namespace CPRMidiBrickEdits
