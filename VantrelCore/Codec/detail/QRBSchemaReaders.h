#pragma once

// The schema reader's building blocks: leaf readers that test one JSON value by
// kind and range, and the record readers that the three passes are made of.
// Every reader only inspects the tree and throws the first fault as a QRBError
// naming the value's path; a value pointer of nullptr means "absent".

#include "VantrelCore/Codec/QRBJSONPath.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace QRBSchemaReader::detail {

using Json = nlohmann::json;

enum class Presence { optional, required };

// --- Fault raisers --------------------------------------------------------

[[noreturn]] void failMissing(const QRBJSONPath& path);
[[noreturn]] void failKind(const QRBJSONPath& path, std::string_view kind);
[[noreturn]] void failRule(const QRBJSONPath& path, std::string_view message);

// "must be in <lower>...<upper>" when `value` lies outside the inclusive bounds.
void checkRange(std::int64_t value, std::int64_t lower, std::int64_t upper, const QRBJSONPath& path);
// "must not be negative" when `value` < 0.
void checkNotNegative(std::int64_t value, const QRBJSONPath& path);
// "must be greater than zero" when `value` <= 0.
void requirePositiveInteger(std::int64_t value, const QRBJSONPath& path);
void requirePositiveNumber(double value, const QRBJSONPath& path);

// --- Leaf readers ---------------------------------------------------------

// The member `key` of `object` (which must be an object), or nullptr.
const Json* member(const Json& object, std::string_view key);

const Json& requireObject(const Json& value, const QRBJSONPath& path);
const Json& requireArray(const Json& value, const QRBJSONPath& path);

// An integer literal that fits a signed 64-bit integer.
std::optional<std::int64_t> readInteger(const Json* value, const QRBJSONPath& path, Presence presence);
// Any finite number (integer or floating-point literal) as a double.
std::optional<double> readNumber(const Json* value, const QRBJSONPath& path, Presence presence);
// A finite number with no fraction in the signed 64-bit range (12 and 12.0 pass).
std::optional<std::int64_t> readIntegralNumber(const Json* value, const QRBJSONPath& path, Presence presence);
void checkBoolean(const Json* value, const QRBJSONPath& path);
void readString(const Json* value, const QRBJSONPath& path, Presence presence);
void readTimebaseMode(const Json* value, const QRBJSONPath& path, bool inheritAllowed);
void readColor(const Json* value, const QRBJSONPath& path);
void readGainValue(const Json& value, const QRBJSONPath& path);
void readGainPoints(const Json* value, const QRBJSONPath& path);
void readIntegerPoints(const Json* value, const QRBJSONPath& path, std::int64_t lower, std::int64_t upper);
void readSwitchPoints(const Json* value, const QRBJSONPath& path);
struct IntegerBounds {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
};
void readIntegerArray(const Json* value, const QRBJSONPath& path, std::optional<IntegerBounds> bounds, Presence presence);
void readStringArray(const Json* value, const QRBJSONPath& path);
void readStringMap(const Json* value, const QRBJSONPath& path);

// --- Member readers: the leaf readers applied to `object`'s member `key` at path / key

std::optional<std::int64_t> integerMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                                          Presence presence = Presence::optional);
// An integer, then "must be greater than zero" when it is 0 or less.
void positiveIntegerMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                           Presence presence = Presence::optional);
// An integer, then "must not be negative" when it is below 0.
void notNegativeIntegerMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                              Presence presence = Presence::optional);
// An integer, then "must be in <lower>...<upper>".
void rangedIntegerMember(const Json& object, const QRBJSONPath& path, std::string_view key, std::int64_t lower,
                         std::int64_t upper, Presence presence = Presence::optional);
std::optional<double> numberMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                                   Presence presence = Presence::optional);
void stringMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                  Presence presence = Presence::optional);
void booleanMember(const Json& object, const QRBJSONPath& path, std::string_view key);
// Absent: nothing; a string equal to one of `allowed` passes; another string: rule `message`.
void enumeratedStringMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                            std::initializer_list<std::string_view> allowed, std::string_view message);

// Absent: nothing; not an array: wrong kind "array"; then `check(element, elementPath)`
// for each element in index order.
template <class Check>
void readArrayEach(const Json* value, const QRBJSONPath& path, Check&& check);

// --- Record readers (session pass) -----------------------------------------

void checkTrackObject(const Json& element, const QRBJSONPath& path);
void readClip(const Json& element, const QRBJSONPath& path);
void readInsert(const Json& element, const QRBJSONPath& path);
// One row of an insert parameter's "points" and of its "lane".
void checkParameterPoint(const Json& point, const QRBJSONPath& path);
void checkLanePoint(const Json& point, const QRBJSONPath& path);
void readSurroundPan(const Json* value, const QRBJSONPath& path);
// A panner's "sourceState" object.
void checkSurroundSourceState(const Json& value, const QRBJSONPath& path);

// --- Insert payload pass ----------------------------------------------------

void checkInsertPayloadList(const Json* value, const QRBJSONPath& path);
void checkInsertPayload(const Json& value, const QRBJSONPath& path);

// --- MIDI pass --------------------------------------------------------------

// Refuses the reserved inline MIDI keys anywhere under `value`, which lies
// `depth` levels below the session object; refuses nesting past 256 levels.
void rejectInlineMIDIPayload(const Json& value, const QRBJSONPath& path, int depth);
void readMIDIClipList(const Json* value, const QRBJSONPath& path);

// --- One element of "tracks", pass by pass ------------------------------------

// For a reader that checks tracks apart (QRBSchemaReader::TracksCheckedApart):
// the session pass is checkTrackObject, the walk for inline MIDI payloads is
// rejectInlineMIDIPayload at depth 2; these are the other two.
// The insert-payload pass's share: the payloads of the track's "inserts".
void checkTrackInsertPayloads(const Json& track, const QRBJSONPath& path);
// The MIDI pass's check of the track's MIDI clip lists.
void checkTrackMIDIClips(const Json& track, const QRBJSONPath& path);

}  // namespace QRBSchemaReader::detail

#include "VantrelCore/Codec/detail/QRBSchemaReadersInline.h"
