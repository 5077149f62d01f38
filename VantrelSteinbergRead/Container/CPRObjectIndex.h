#pragma once

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CPRParsedFile;

// Where the objects of a project's archive start, decided in one place for the reader, the
// writer and the writer's structural check. Every object is a header (an inline class
// declaration or a class reference word), a big-endian u32 size and its content. Object
// content does not describe itself, so the objects are found by trying bytes as headers: an
// inline declaration by its shape, a class reference by the declaration it names (an
// earlier one), and bytes that read as a reference where the owner's structure rules one
// out are data (CPRFalseHeaders). The walk passes over bytes that cannot start a header
// eight at a time; `indexPlain` probes every byte and gives the same index.
namespace CPRObjectIndex {

using Bytes = std::span<const std::byte>;

// The u32 after a declaration marker counts the class name and its NUL: names of 2 to 78
// bytes. A marker alone is not a declaration: the saved state of a plug-in can hold four
// bytes of 0xFF anywhere.
inline constexpr std::int64_t kMinDeclaredLength = 3;
inline constexpr std::int64_t kMaxDeclaredLength = 79;

// An inline class declaration at `position`: FF FF FF FF (the object's own class) or
// FF FF FF FE (a base class, declared before the concrete one, with no size of its own),
// u32 L within the bounds above, L - 1 printable bytes and the NUL; a u16 revision follows.
struct Declaration {
    std::int64_t position = 0;
    bool base = false;
    std::int64_t nameLength = 0;  // L - 1
    std::int64_t nameEnd = 0;     // after the NUL
    std::int64_t sizeField = 0;   // after the revision: where a concrete class's object size lies
    friend bool operator==(const Declaration&, const Declaration&) = default;
};

// Whether the four bytes at `position` are a declaration marker (FF FF FF FF or FF FF FF FE).
bool isMarkerAt(Bytes bytes, std::int64_t position);
// The declaration at `position` when its marker, length and name lie inside the bytes, or none.
std::optional<Declaration> declarationAt(Bytes bytes, std::int64_t position);
// Its class name (a view into the bytes).
std::string_view declaredName(Bytes bytes, const Declaration& declaration);

// Whether the marker at `position` is the value of an integer attribute holding -1 (type
// 00 01 at position - 6, eight bytes of FF of which the marker is the last four): then the
// name length and name of the attribute after it read as a declaration ("SummingMode",
// "flags") that is data.
bool isMinusOneAttributeTail(Bytes bytes, std::int64_t position);

// An object declared inline may open with the declarations of its base classes, each
// followed at once by the next: the header runs from the first of them to the object's own
// declaration, whose size field ends it. The walk finds the object at its own declaration.
// The declaration that ends the run starting at `position` (the one at `position` when it
// declares the object's own class); none when the run breaks off or leaves the bytes.
std::optional<Declaration> runDeclarationAt(Bytes bytes, std::int64_t position);
// Where the run that ends with the declaration at `position` starts: the first of the base
// declarations in front of it, `position` itself when none stands there.
std::int64_t runStartBefore(Bytes bytes, std::int64_t position);

// Where an object's size field lies and where its content starts and ends.
struct Header {
    std::int64_t sizeField = 0;
    std::int64_t contentStart = 0;
    std::int64_t end = 0;
    friend bool operator==(const Header&, const Header&) = default;
};

// An object whose place the parse proved by its owner's structure (CPRFalseHeaders).
struct PlacedObject {
    std::int64_t header = 0;
    std::int64_t contentStart = 0;
    std::int64_t end = 0;
    friend bool operator==(const PlacedObject&, const PlacedObject&) = default;
};

// Every header starts with a byte of 0x80 or more (FF, or a reference word's top bit), and
// most bytes of a project lie below. From `from`, steps of eight bytes that all lie before
// `bound` and none of which has its top bit set are passed over; returns the first byte with
// its top bit set in the step that has one, or where the last step that does not fit starts.
std::int64_t passLowBytes(Bytes bytes, std::int64_t from, std::int64_t bound);

// One object at any depth: its header position, size field, content and class (the inline
// name, or the name declared at the word's target).
struct Object {
    std::int64_t header = 0;
    std::int64_t sizeField = 0;
    std::int64_t contentStart = 0;
    std::int64_t end = 0;
    std::string className;
    friend bool operator==(const Object&, const Object&) = default;
};

// A class word of a brick not placed yet: the word at `position` heads an object of the
// class named, whatever it holds until the brick is placed.
struct ClassWord {
    std::int64_t position = 0;
    std::string className;
    friend bool operator==(const ClassWord&, const ClassWord&) = default;
};

// What the walk knows around the bytes. Reference words count from `origin`. `placed` are the
// objects a parse placed, by header (CPRFalseHeaders::placedObjects). For bytes cut out of a
// project (a brick), `isOutsideDeclaration` tells whether a position outside them holds a
// class declaration that heads objects, and `outsideClassName` names it; positions count
// from the bytes' start. A brick whose class words are not bound yet gives them as
// `classWords` (by position, ascending): those words head objects, and no other word does.
struct Surroundings {
    std::int64_t origin = kCPRWriterArchiveBase;
    std::span<const PlacedObject> placed;
    std::function<bool(std::int64_t position)> isOutsideDeclaration;
    std::function<std::string(std::int64_t position)> outsideClassName;
    std::optional<std::span<const ClassWord>> classWords;
};

// The header at `position` whose object ends at or before `limit`: an inline declaration of a
// class with a size, or a reference word naming a declaration that lies before it (inside the
// bytes, or outside them by `isOutsideDeclaration`) with a size behind it. A word naming the
// base class declared at the origin (80 00 00 00 -> FF FF FF FE "GDocument") is data: only
// the document root is built on that class, and it declares it inline.
std::optional<Header> headerAt(Bytes bytes, std::int64_t position, std::int64_t limit, const Surroundings& around);

// Whether the header of an object found by the walk declares its class inline (it starts
// with a declaration marker; a reference word never does).
inline bool declaresInline(Bytes bytes, const Object& object) {
    return bytes[static_cast<std::size_t>(object.header)] == std::byte{0xFF};
}

// The class reference word at `position` names this declaration position (counted from the
// bytes' start).
std::int64_t referenceTarget(Bytes bytes, std::int64_t position, std::int64_t origin);

// An inline declaration whose object would end past the object around it: no object, and a
// finding of the structural check unless its bytes show it is data (see the walk).
struct Overrun {
    std::int64_t position = 0;
    std::int64_t end = 0;
    std::int64_t limit = 0;
    friend bool operator==(const Overrun&, const Overrun&) = default;
};

// A word that would head an object but names a declaration at or after it: no object, since
// a class is declared before its objects. The structural check tells a written reference
// gone wrong from data (see there).
struct ForwardReference {
    std::int64_t position = 0;
    std::int64_t target = 0;
    Header header;
    std::int64_t ownerEnd = 0;  // the end of the object around it (or of the bytes)
    friend bool operator==(const ForwardReference&, const ForwardReference&) = default;
};

struct Index {
    std::vector<Object> objects;  // in file order (by header, size field and content start alike)
    std::vector<Overrun> overruns;
    std::vector<ForwardReference> forwardReferences;
    friend bool operator==(const Index&, const Index&) = default;
};

// One object of a CompactIndex in sixteen bytes: its header, the step from there to its size
// field (a reference word's four, or a declaration's marker, length, name and revision: at
// most 8 + 79 + 2), the size read there and the place of its class name in the index's table.
// Its content starts after the size field and ends after the size, as every Header does.
struct CompactObject {
    std::uint64_t headerAndStep = 0;  // the header above the low byte, the step in it
    std::uint32_t size = 0;
    std::uint32_t classId = 0;
    friend bool operator==(const CompactObject&, const CompactObject&) = default;
};

inline std::int64_t headerOf(const CompactObject& object) { return static_cast<std::int64_t>(object.headerAndStep >> 8); }
inline std::int64_t sizeFieldOf(const CompactObject& object) {
    return headerOf(object) + static_cast<std::int64_t>(object.headerAndStep & 0xFFu);
}
inline std::int64_t contentStartOf(const CompactObject& object) { return sizeFieldOf(object) + 4; }
inline std::int64_t endOf(const CompactObject& object) { return contentStartOf(object) + object.size; }

// The objects of an Index kept small, for a check that holds those of a whole large project
// while it looks them up (millions of them): one array of sixteen-byte entries in file order,
// and each class name kept once, where an Object holds offsets of eight bytes and a string of
// its own. Overruns and forward references are few and kept as in an Index.
struct CompactIndex {
    std::vector<CompactObject> objects;  // in file order, as Index::objects
    std::vector<std::string> classNames;  // by classId, in the order the walk first met them
    std::vector<Overrun> overruns;
    std::vector<ForwardReference> forwardReferences;
    friend bool operator==(const CompactIndex&, const CompactIndex&) = default;
};

// The objects of the bytes, nested ones inside their owners.
Index index(Bytes bytes, const Surroundings& around);
// The index of a parsed project (its bytes, archive base and placed objects).
Index index(const CPRParsedFile& parsed);
// The same walk as `index`, keeping its objects compact.
CompactIndex compactIndex(Bytes bytes, const Surroundings& around);
CompactIndex compactIndex(const CPRParsedFile& parsed);
// The Index a compact one stands for: what `index` gives where `compactIndex` gave it.
Index expanded(const CompactIndex& index);
// The compact form of an index: what `compactIndex` gives where `index` gave it (the class
// names in the order its objects first name them).
CompactIndex compacted(const Index& index);
// The same walk probing every byte: what `index` must give.
Index indexPlain(Bytes bytes, const Surroundings& around);
// What `index` finds before `stop` (objects, overruns and forward references at positions
// below it), walking no further: the walk decides each position by what it found before it.
Index indexBefore(Bytes bytes, std::int64_t stop, const Surroundings& around);
// Whether an object of the index starts at `position` (as objectStartingAt finds one),
// walking only up to it.
bool startsObject(Bytes bytes, std::int64_t position, const Surroundings& around);
// What `index` finds at or after `from` (objects whose header, overruns and forward
// references whose position lies there), walking from the objects around `from` (see
// objectsAround) instead of from the start; none when `from` lies inside a header.
std::optional<Index> indexFrom(Bytes bytes, std::int64_t from, const Surroundings& around);

// The objects of the index of the bytes that contain `position` (content start <= position
// < end), outermost first, found without the whole index: the walk passes over every object
// that ends at or before the position. None when the position lies inside an object's
// header (after its first byte, before its content).
std::optional<std::vector<Object>> objectsAround(Bytes bytes, std::int64_t position, const Surroundings& around);

// For each of `positions` (in any order), whether an object of the index of the bytes has its
// content start there (as objectWithContentStart finds one in the whole index), found by one
// walk that passes over every object closed before the positions asked about.
std::vector<bool> startsContent(Bytes bytes, std::span<const std::int64_t> positions, const Surroundings& around);
// The same, `reaching` told each position, in ascending order, before the walk is taken on
// to it (the walk reads every byte up to it): a read of a mapped file lets go of its pages
// behind the walk.
std::vector<bool> startsContent(Bytes bytes, std::span<const std::int64_t> positions, const Surroundings& around,
                                const std::function<void(std::int64_t position)>& reaching);

// The objects of `index` whose header, size field or content start is `value` (by halving).
const Object* objectWithHeader(const Index& index, std::int64_t header);
const Object* objectWithSizeField(const Index& index, std::int64_t sizeField);
const Object* objectWithContentStart(const Index& index, std::int64_t contentStart);
// The same looks-up in a compact index.
const CompactObject* objectWithHeader(const CompactIndex& index, std::int64_t header);
const CompactObject* objectWithSizeField(const CompactIndex& index, std::int64_t sizeField);
const CompactObject* objectWithContentStart(const CompactIndex& index, std::int64_t contentStart);
// The same look-ups for a caller whose questions mostly ascend (a check going through a
// project's pool entries or events in file order): the search starts at `near`, where the last
// one ended, and widens from there by doubling steps, instead of halving the millions of
// entries of a large project each time. `near` is left where this one ended; whatever it
// holds, the answer is the look-up's above.
const CompactObject* objectWithHeaderNear(const CompactIndex& index, std::int64_t header, std::size_t& near);
const CompactObject* objectWithSizeFieldNear(const CompactIndex& index, std::int64_t sizeField, std::size_t& near);
const CompactObject* objectWithContentStartNear(const CompactIndex& index, std::int64_t contentStart, std::size_t& near);
// The class name of an object of the compact index.
inline std::string_view classNameOf(const CompactIndex& index, const CompactObject& object) {
    return index.classNames[object.classId];
}
// The place of `className` in the table of the compact index; none when no object has it.
std::optional<std::uint32_t> classIdOf(const CompactIndex& index, std::string_view className);
inline bool declaresInline(Bytes bytes, const CompactObject& object) {
    return bytes[static_cast<std::size_t>(headerOf(object))] == std::byte{0xFF};
}
// The object of `index` whose header starts at `position`: a class word there, or a run of
// declarations starting there (see runDeclarationAt); none when no object of the index does.
const Object* objectStartingAt(const Index& index, Bytes bytes, std::int64_t position);
// Where the header of an object of the index starts: its word, or the first declaration of
// its run.
std::int64_t headerStart(Bytes bytes, const Object& object);

// Proof that an index taken over still is the walk of the bytes, for an editor that keeps
// its index through edits. Whether the objects of `index` are those the walk by class words
// (`words`, by position) finds in the headers they list: each header reads as listed (an
// inline declaration, or a given class word with a reference word's first byte), with its
// size behind it, inside the content of the object around it and no reading of that
// object's reference field.
bool headersReadAsListed(Bytes bytes, const Index& index, std::span<const ClassWord> words);
// Whether every class word heads an object of the index.
bool classWordsHeadObjects(const Index& index, std::span<const ClassWord> words);
// A declaration marker that heads no object of the index, and never can while the bytes
// it is read with, [position, reach), stay as they are.
struct IdleMarker {
    std::int64_t position = 0;
    std::int64_t reach = 0;
};
// The declaration markers of the bytes that head no object of `index`, when each of them
// heads none whatever the objects around it (no declaration can be read there, or it is a
// base class's, followed by the next declaration of its run); none when some marker could
// head an object.
std::optional<std::vector<IdleMarker>> idleMarkersOf(Bytes bytes, const Index& index);

// One line per object, indented by depth: "<header> <class> size@<field> [<content>, <end>)",
// and one per overrun: "overrun <position> ends <end> past <limit>".
std::string dump(const Index& index);

}  // namespace CPRObjectIndex
