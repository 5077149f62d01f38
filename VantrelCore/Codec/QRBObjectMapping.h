#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBColor.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Shared reads and writes of the document's JSON object trees.
//
// Decoders never fail: a key that is absent, null or of the wrong kind leaves the
// field's default. A parsed tree treats JSON numbers and Booleans as one numeric
// kind: true reads as the integer 1, and any number reads as a Boolean (non-zero
// is true). Texts are never converted to numbers. Strict shape checks belong to
// the document reader that runs before the decoders.
namespace QRBObjectMapping {

// The value under `key` (exact, case-sensitive), or nullptr when `object` is not
// an object or has no such key. The pointer refers into `object`.
const nlohmann::json* lookup(const nlohmann::json& object, std::string_view key);

// Whether a single value counts as a number: a JSON number or a Boolean.
bool isNumber(const nlohmann::json& value);
// A single value read as readInteger / readDouble read a keyed one.
std::optional<std::int64_t> integerValue(const nlohmann::json& value);
std::optional<double> doubleValue(const nlohmann::json& value);

// The text under `key`, or nothing when the value is not a text.
std::optional<std::string> readText(const nlohmann::json& object, std::string_view key);

// The integer under `key` when it is a number or a Boolean, else nothing. A
// fraction truncates toward zero; values outside 64-bit range saturate.
std::optional<std::int64_t> readInteger(const nlohmann::json& object, std::string_view key);

// The double under `key` when it is a number or a Boolean, else nothing.
std::optional<double> readDouble(const nlohmann::json& object, std::string_view key);

// The truth of a number or Boolean under `key` (non-zero is true), else `defaultValue`.
bool readBoolean(const nlohmann::json& object, std::string_view key, bool defaultValue);

// A single gain key: a number (or Boolean) gives its value, exactly the text
// "-inf" gives negative infinity, anything else gives nothing.
std::optional<double> readGain(const nlohmann::json& object, std::string_view key);

// The elements under `key` when it is an array of objects only; otherwise (one
// element that is not an object included) an empty list. Pointers refer into `object`.
std::vector<const nlohmann::json*> readObjectArray(const nlohmann::json& object, std::string_view key);

// The integers under `key` when it is an array of numbers or Booleans only, else empty.
std::vector<std::int64_t> readIntegerArray(const nlohmann::json& object, std::string_view key);

// A colour when the value is an array of exactly three numbers, each clamped into 0...255.
std::optional<QRBColor> readColor(const nlohmann::json& object, std::string_view key);

// An integer point list [[a, b], [a, b, c], ...]. Nothing unless every element is
// an array of numbers; rows shorter than two are skipped, elements past the third ignored.
std::optional<std::vector<QRBIntegerPoint>> readIntegerPoints(const nlohmann::json& object, std::string_view key);

// A gain point list [[position, gain or "-inf"], [position, gain, c], ...]. Nothing
// unless every element is an array; rows that do not read well are skipped.
std::optional<std::vector<QRBBreakpoint>> readGainPoints(const nlohmann::json& object, std::string_view key);

// A switch point list [[position, state], ...]. Nothing unless every element is an
// array of numbers; rows shorter than two are skipped; a non-zero state is on.
std::optional<std::vector<QRBSwitchPoint>> readSwitchPoints(const nlohmann::json& object, std::string_view key);

// Decodes every object of the array under `key` with `decode` (callable taking
// const nlohmann::json&), in order; empty under the rules of readObjectArray.
template <class Decode>
auto readRecords(const nlohmann::json& object, std::string_view key, Decode&& decode) {
    using Record = std::decay_t<decltype(decode(object))>;
    const std::vector<const nlohmann::json*> elements = readObjectArray(object, key);
    std::vector<Record> records;
    records.reserve(elements.size());
    for (const nlohmann::json* element : elements) {
        records.push_back(decode(*element));
    }
    return records;
}

// Rows [a, b], or [a, b, c] when c is not zero; nothing for an absent lane, [] for an empty one.
std::optional<nlohmann::json> writeIntegerPoints(const std::optional<std::vector<QRBIntegerPoint>>& points);

// Rows [position, gain] or [position, gain, c]; a gain of negative infinity is "-inf".
std::optional<nlohmann::json> writeGainPoints(const std::optional<std::vector<QRBBreakpoint>>& points);

// Rows [position, 1] or [position, 0]; nothing for an absent lane, [] for an empty one.
std::optional<nlohmann::json> writeSwitchPoints(const std::optional<std::vector<QRBSwitchPoint>>& points);

// The array [red, green, blue].
nlohmann::json writeColor(const QRBColor& color);

// A single gain value: "-inf" for negative infinity, else the double as it is
// (a non-finite value is left for the document encoder to refuse).
nlohmann::json writeGain(double gainDB);

}  // namespace QRBObjectMapping

// The integer of a text made of an optional "+" or "-" and one or more ASCII
// digits, nothing else; nothing for any other text or a value outside 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);
