#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A track brick being edited: its bytes with every object header it holds (inline
// declaration runs and class reference words, known by position, never guessed from
// the bytes) and named positions that move with each edit. Positions are offsets into
// the brick; the brick's own first byte is 0.
struct CPRMidiBrick {
    std::vector<std::byte> bytes;
    std::set<std::int64_t> declarations;              // every inline declaration marker (FF FF FF FF or FE)
    std::map<std::int64_t, std::string> references;   // class reference word heading an object -> class
    std::map<std::string, std::int64_t> tracked;      // named positions moved with every edit
    friend bool operator==(const CPRMidiBrick&, const CPRMidiBrick&) = default;
};

// One inline declaration as it stands in the bytes.
struct CPRMidiDeclaration {
    std::int64_t position = 0;
    std::string className;
    bool base = false;          // FF FF FF FE: a base class of the object's class
    std::int64_t length = 0;    // marker, name length, name, NUL, version
    friend bool operator==(const CPRMidiDeclaration&, const CPRMidiDeclaration&) = default;
};

// The header of one object of a brick: where it starts, its size field, content and end.
struct CPRMidiObjectSpan {
    std::int64_t header = 0;
    std::int64_t sizeField = 0;
    std::int64_t contentStart = 0;
    std::int64_t end = 0;
    friend bool operator==(const CPRMidiObjectSpan&, const CPRMidiObjectSpan&) = default;
};

// The edits of a track brick. Every edit grows or shrinks the size fields of the objects
// around it and moves the headers and named positions behind it. Failures are CPRError.
namespace CPRMidiBrickEdits {

// The declaration at `position` (its marker, a u32 name length 2...80 counting the NUL,
// printable name bytes, NUL, u16 version); none when the bytes there are no declaration.
std::optional<CPRMidiDeclaration> declarationAt(std::span<const std::byte> bytes, std::int64_t position);
// The base-class declarations and the class declaration that open the object at
// `position`, in order. Throws CPRError when they run past the bytes or end in a base.
std::vector<CPRMidiDeclaration> declarationRun(std::span<const std::byte> bytes, std::int64_t position);

// The brick's headers are read by the object index's header rule: its class words
// (`references`, not bound yet) head objects where they lie, and its declarations by their
// shape.
// The object whose header (one of the brick's class words, or a run of declarations) starts
// at `position` and whose content fits the brick; none otherwise.
std::optional<CPRMidiObjectSpan> objectAt(const CPRMidiBrick& brick, std::int64_t position);
// Where the brick's known headers start that head an object: its class words and the
// first declarations of its declaration runs.
std::set<std::int64_t> headerStarts(const CPRMidiBrick& brick);
// Size fields of the objects of the brick's index whose content starts at or before
// `position` and ends after it, outermost first. An object ending exactly at the position
// does not hold it.
std::vector<std::int64_t> enclosingSizeFields(const CPRMidiBrick& brick, std::int64_t position);

// Replaces `oldLength` bytes at `position` (an insertion when 0): the enclosing size
// fields change by the growth; headers inside the replaced range are dropped; headers
// and named positions at or after its end move. Throws CPRError for a range outside
// the brick or a size leaving the u32 range.
void replace(CPRMidiBrick& brick, std::int64_t position, std::int64_t oldLength, std::span<const std::byte> bytes);
inline void insert(CPRMidiBrick& brick, std::int64_t position, std::span<const std::byte> bytes) {
    replace(brick, position, 0, bytes);
}

// The first name wire: the length word nearest before the first 00 EF BB BF whose value
// measures up to it; -1 when there is none.
std::int64_t firstNameWireOffset(std::span<const std::byte> bytes);

// The number of records of a track's record list ("Dcer" onward) from `start` up to a
// word with its top bit set, inside `end`: scalar records (tag, 00 01, 8 bytes) and
// object records (tag, kind, an object with inline or referred class). Throws CPRError
// naming the byte where the list stops making sense.
std::int64_t countTrackEventRecords(std::span<const std::byte> bytes, std::int64_t start, std::int64_t end);
// Where each record of that list starts. Throws as countTrackEventRecords.
std::vector<std::int64_t> trackEventRecordStarts(std::span<const std::byte> bytes, std::int64_t start, std::int64_t end);

// A typed attribute of the settings a brick holds, found by its name's bytes (a u32
// length counting the NUL, the name, NUL) and read where it stands.
struct CPRMidiAttributeAt {
    std::int64_t position = 0;  // the name's length word
    std::int64_t value = 0;     // the value: a text's length word, an integer's 8 bytes
    std::string text;           // a text attribute's text
    std::int64_t integer = 0;   // an integer attribute's value
    friend bool operator==(const CPRMidiAttributeAt&, const CPRMidiAttributeAt&) = default;
};
// Every text attribute of the name, in order (places where the name's bytes stand in
// other data are passed over).
std::vector<CPRMidiAttributeAt> textAttributes(std::span<const std::byte> bytes, std::string_view name);
// Every integer attribute of the name, in order.
std::vector<CPRMidiAttributeAt> integerAttributes(std::span<const std::byte> bytes, std::string_view name);

}  // namespace CPRMidiBrickEdits
