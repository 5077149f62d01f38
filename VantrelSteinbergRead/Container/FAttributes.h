#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Typed attribute trees ("FAttributes") of Steinberg objects: named, typed
// attributes whose values nest lists and class objects.

struct FAAttr;
struct FAClassObj;

struct FAFloat {
    std::uint64_t bits = 0;  // the 8 payload bytes, big-endian; readers take a float from the high half
    friend bool operator==(const FAFloat&, const FAFloat&) = default;
};
struct FAString {
    std::string text;
    bool bomTrailer = false;  // stored with 00 EF BB BF (or as an empty length) rather than one 00
    friend bool operator==(const FAString&, const FAString&) = default;
};
struct FAStringList {
    std::vector<std::string> texts;
    std::vector<bool> bomTrailers;  // one per text
    friend bool operator==(const FAStringList&, const FAStringList&) = default;
};
struct FABytes {
    std::vector<std::byte> bytes;
    friend bool operator==(const FABytes&, const FABytes&) = default;
};
struct FADeviceNodeHead {
    std::vector<std::byte> bytes;  // exactly 8 when written
    friend bool operator==(const FADeviceNodeHead&, const FADeviceNodeHead&) = default;
};

using FAClassObjRef = std::shared_ptr<FAClassObj>;

// One value; the alternatives are in the order of the format's cases.
struct FAValue {
    using Case = std::variant<std::int64_t,                      // integer
                              FAFloat,                           // float
                              FAString,                          // string
                              std::vector<std::int64_t>,         // integerList
                              FAStringList,                      // stringList
                              std::vector<std::vector<FAAttr>>,  // attributeLists
                              std::vector<FAAttr>,               // attributeList
                              FABytes,                           // bytes
                              FAClassObjRef,                     // object
                              FADeviceNodeHead,                  // deviceNodeHead
                              std::vector<FAClassObjRef>>;       // objectList
    Case value;
};

struct FAAttr {
    std::string name;
    FAValue value;
};

// A class object. Shared and mutable: several values may refer to one object and
// the writer edits trees through it.
struct FAClassObj {
    std::string className;
    std::int64_t headerWord = 0;
    std::vector<std::byte> heapPointer;  // 6 bytes when written
    std::vector<FAAttr> attributes;
};

// Deep comparison (class objects by content).
bool operator==(const FAValue& a, const FAValue& b);
bool operator==(const FAAttr& a, const FAAttr& b);
bool operator==(const FAClassObj& a, const FAClassObj& b);

// How deep lists and class objects may nest. Real projects stay far below it; a
// deeper tree is refused instead of exhausting the stack.
inline constexpr int kFAMaxNestingDepth = 64;

template <class T>
struct FARead {
    T value;
    std::int64_t next = 0;  // offset of the first byte after what was read
};

// Which attributes of a list a reader asks for: an attribute by its name, and of one whose
// value is a list of attributes, or lists of them, only those its inner selection names.
// With no inner selection the value is read whole.
struct FASelection {
    std::string_view name;
    std::span<const FASelection> inner;
};

// Reads and writes of the attribute encoding. Offsets count from the start of the
// buffer given; every failure is a CPRError naming the offset.
namespace FAttributes {

FARead<FAString> readLenstr(std::span<const std::byte> bytes, std::int64_t offset);
FARead<FAAttr> readFAAttribute(std::span<const std::byte> bytes, std::int64_t offset);
FARead<std::vector<FAAttr>> readFAAttributes(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t count);
FARead<FAClassObjRef> readFAClassObject(std::span<const std::byte> bytes, std::int64_t offset);

// Where the lenstr readLenstr reads at `offset` ends, with its checks and failures, without
// decoding it.
std::int64_t skipLenstr(std::span<const std::byte> bytes, std::int64_t offset);
// Whether the text readLenstr gives for the lenstr at `offset` is `text`; fails as readLenstr
// fails. A stored text that decoding leaves as it is, is compared without being decoded.
bool lenstrTextIs(std::span<const std::byte> bytes, std::int64_t offset, std::string_view text);

// Where what the reads above read ends: the same checks in the same order, failing with
// the same message where they fail, without building a value.
std::int64_t skipFAAttribute(std::span<const std::byte> bytes, std::int64_t offset);
std::int64_t skipFAAttributes(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t count);
std::int64_t skipFAClassObject(std::span<const std::byte> bytes, std::int64_t offset);

// Of the `count` attributes at `offset`, those the selection names, in order, read as the
// selection asks; the others are stepped over as skipFAAttribute steps. `next` and every
// failure are those of readFAAttributes.
FARead<std::vector<FAAttr>> readFAAttributesSelected(std::span<const std::byte> bytes, std::int64_t offset,
                                                     std::int64_t count, std::span<const FASelection> selection);

std::vector<std::byte> encodeLenstr(std::string_view text);
std::vector<std::byte> encodeLenstrWithBOMTrailer(std::string_view text);
std::vector<std::byte> encodeFAAttribute(std::string_view name, const FAValue& value);
std::vector<std::byte> encodeFAAttributes(const std::vector<FAAttr>& attributes);
std::vector<std::byte> encodeFAClassObject(const FAClassObj& object);

// The value of the first attribute named `name`, or none.
std::optional<FAValue> lookupFAAttributeValue(const std::vector<FAAttr>& attributes, std::string_view name);

// Offset of the 8 value bytes of the one integer attribute `name` in [from, to); 0 when
// there is none or more than one.
std::int64_t findIntegerAttribute(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                  std::string_view name);

struct FAListMatch {
    std::int64_t countOffset = 0;
    std::int64_t end = 0;
    std::vector<FAAttr> attributes;
};
// The one attribute list in [from, to) that holds every required name; none when there
// is none or more than one.
std::optional<FAListMatch> findAttributeListWithNames(std::span<const std::byte> bytes, std::int64_t from,
                                                      std::int64_t to, const std::set<std::string>& names);

// A copy of the tree whose one settings list (holding "Time Scale Perspective" and
// "StationaryCursorOnOff") has its time scale and snap mode replaced, and the number
// of settings lists rewritten. Class objects of the input are never changed.
std::pair<std::vector<FAAttr>, std::int64_t> findTimeScaleSnapMode(const std::vector<FAAttr>& attributes,
                                                                   std::int64_t timeScale, std::int64_t snapMode);

}  // namespace FAttributes
