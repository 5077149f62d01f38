/*
 * Turns single JSON values and small row lists into typed values and back. The numeric readers go
 * through lookup, test the kind with isNumeric and only then convert with integerOf or doubleOf,
 * so a wrong kind ends as an empty or default result rather than an exception. The point-list
 * readers and writers mirror each other around an optional vector, which keeps an absent lane
 * apart from an empty one. The functions share no mutable state and need no order of calls.
 * parseDecimalInteger stands apart from JSON and works on plain text.
 */
#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QRBObjectMapping {
namespace {

using Json = nlohmann::json;

// Parsed trees keep Booleans apart from numbers, but the document treats both as
// one numeric kind: older writers stored flags as 0/1 and counts as true/false.
bool isNumeric(const Json& value) {
    return value.is_number() || value.is_boolean();
}

// Converts by stored kind and saturates instead of wrapping. A kind that is not numeric gives 0,
// which cannot be told from a real 0, so callers test isNumeric first.
std::int64_t integerOf(const Json& value) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        // A plain cast of a value above kMax would turn negative, so 2^63 and up become kMax.
        return unsignedValue > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(unsignedValue);
    }
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        // NaN compares false with both bounds below and would otherwise reach the cast, which is
        // undefined for it.
        if (std::isnan(d)) {
            return 0;
        }
        // 2^63 is exactly representable; anything at or above it saturates.
        if (d >= 9223372036854775808.0) {
            return kMax;
        }
        if (d <= -9223372036854775808.0) {
            return kMin;
        }
        // Both bounds are ruled out by now, so the cast is defined. It drops the fraction: 2.9
        // gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(d);
    }
    default:
        return 0;
    }
}

// Expects a value that passed isNumeric. Booleans need their own branch because the library's
// conversion to double throws for them, as it does for texts. Integers beyond 2^53 may be rounded.
double doubleOf(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0 : 0.0;
    }
    return value.get<double>();
}

// True for [] and for empty rows, since all_of holds on an empty range; checking the row length is
// left to the callers. One text in any row fails the whole list.
bool isArrayOfNumericArrays(const Json& value) {
    if (!value.is_array()) {
        return false;
    }
    return std::all_of(value.begin(), value.end(), [](const Json& row) {
        return row.is_array() && std::all_of(row.begin(), row.end(), isNumeric);
    });
}

constexpr std::string_view kNegativeInfinityText = "-inf";

}  // namespace

bool isNumber(const Json& value) {
    return isNumeric(value);
}

std::optional<std::int64_t> integerValue(const Json& value) {
    if (!isNumeric(value)) {
        return std::nullopt;
    }
    return integerOf(value);
}

std::optional<double> doubleValue(const Json& value) {
    if (!isNumeric(value)) {
        return std::nullopt;
    }
    return doubleOf(value);
}

const Json* lookup(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    // A stored null counts as found: the result is then a valid pointer to a JSON null, which the
    // readers' kind checks turn away.
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> readText(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> readInteger(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !isNumeric(*value)) {
        return std::nullopt;
    }
    return integerOf(*value);
}

std::optional<double> readDouble(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !isNumeric(*value)) {
        return std::nullopt;
    }
    return doubleOf(*value);
}

bool readBoolean(const Json& object, std::string_view key, bool defaultValue) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !isNumeric(*value)) {
        return defaultValue;
    }
    // Compared as a double, so 0.5 is true; going through integerOf would truncate it to 0 first.
    return doubleOf(*value) != 0.0;
}

std::optional<double> readGain(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (isNumeric(*value)) {
        return doubleOf(*value);
    }
    if (value->is_string() && value->get_ref<const std::string&>() == kNegativeInfinityText) {
        return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

std::vector<const Json*> readObjectArray(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !value->is_array()) {
        return {};
    }
    std::vector<const Json*> elements;
    elements.reserve(value->size());
    for (const Json& element : *value) {
        // Also discards the elements gathered so far: [{}, 1] gives an empty list, not a list of
        // one.
        if (!element.is_object()) {
            return {};
        }
        elements.push_back(&element);
    }
    return elements;
}

std::vector<std::int64_t> readIntegerArray(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !value->is_array()) {
        return {};
    }
    std::vector<std::int64_t> integers;
    integers.reserve(value->size());
    for (const Json& element : *value) {
        // All or nothing again: [1, true] gives 1 and 1, but [1, true, "x"] gives an empty list.
        if (!isNumeric(element)) {
            return {};
        }
        integers.push_back(integerOf(element));
    }
    return integers;
}

std::optional<QRBColor> readColor(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !value->is_array() || value->size() != 3
        || !std::all_of(value->begin(), value->end(), isNumeric)) {
        return std::nullopt;
    }
    const auto component = [&](std::size_t index) {
        // Clamped while still 64 bits wide; narrowing first would wrap 300 to 44 instead of giving
        // 255.
        return static_cast<std::uint8_t>(std::clamp<std::int64_t>(integerOf((*value)[index]), 0, 255));
    };
    return QRBColor{.red = component(0), .green = component(1), .blue = component(2)};
}

std::optional<std::vector<QRBIntegerPoint>> readIntegerPoints(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !isArrayOfNumericArrays(*value)) {
        return std::nullopt;
    }
    std::vector<QRBIntegerPoint> points;
    points.reserve(value->size());
    for (const Json& row : *value) {
        // A short row is skipped without failing the list: [[0, 5], [7], [9, 2, 1]] gives the
        // points (0, 5, 0) and (9, 2, 1). Document order is kept, with no sorting.
        if (row.size() < 2) {
            continue;
        }
        points.push_back(QRBIntegerPoint{
            .position = integerOf(row[0]),
            .value = integerOf(row[1]),
            .extra = row.size() > 2 ? integerOf(row[2]) : 0,
        });
    }
    return points;
}

// More lenient than the integer lists, because a gain may be a text: rows are judged one by one.
// [[0, "-inf"], [480, -6, 1], [960, "x"]] gives negative infinity at 0 and -6 with extra 1 at 480,
// and skips the last row.
std::optional<std::vector<QRBBreakpoint>> readGainPoints(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !value->is_array()
        || !std::all_of(value->begin(), value->end(), [](const Json& row) { return row.is_array(); })) {
        return std::nullopt;
    }
    std::vector<QRBBreakpoint> points;
    points.reserve(value->size());
    for (const Json& row : *value) {
        if (row.size() < 2 || !isNumeric(row[0])) {
            continue;
        }
        double gain = 0.0;
        if (isNumeric(row[1])) {
            gain = doubleOf(row[1]);
        } else if (row[1].is_string() && row[1].get_ref<const std::string&>() == kNegativeInfinityText) {
            gain = -std::numeric_limits<double>::infinity();
        } else {
            continue;
        }
        // A third element of the wrong kind does not cost the row; it reads as 0, like a missing
        // one.
        points.push_back(QRBBreakpoint{
            .position = integerOf(row[0]),
            .value = gain,
            .extra = row.size() > 2 && isNumeric(row[2]) ? integerOf(row[2]) : 0,
        });
    }
    return points;
}

// [[0, 1], [480, 0, 7]] gives on at 0 and off at 480. A third element must still be numeric to
// pass the shape check, but its value is dropped.
std::optional<std::vector<QRBSwitchPoint>> readSwitchPoints(const Json& object, std::string_view key) {
    const Json* value = lookup(object, key);
    if (value == nullptr || !isArrayOfNumericArrays(*value)) {
        return std::nullopt;
    }
    std::vector<QRBSwitchPoint> points;
    points.reserve(value->size());
    for (const Json& row : *value) {
        if (row.size() < 2) {
            continue;
        }
        points.push_back(QRBSwitchPoint{.position = integerOf(row[0]), .on = integerOf(row[1]) != 0});
    }
    return points;
}

std::optional<Json> writeIntegerPoints(const std::optional<std::vector<QRBIntegerPoint>>& points) {
    if (!points) {
        return std::nullopt;
    }
    Json rows = Json::array();
    for (const QRBIntegerPoint& point : *points) {
        Json row = Json::array({point.position, point.value});
        // Zero is what readIntegerPoints fills in for a missing third element, so leaving it out
        // loses nothing on reading back.
        if (point.extra != 0) {
            row.push_back(point.extra);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Json> writeGainPoints(const std::optional<std::vector<QRBBreakpoint>>& points) {
    if (!points) {
        return std::nullopt;
    }
    Json rows = Json::array();
    for (const QRBBreakpoint& point : *points) {
        // The second element may come out as a number or a text, and readGainPoints accepts both
        // in that place.
        Json row = Json::array({Json(point.position), writeGain(point.value)});
        if (point.extra != 0) {
            row.push_back(point.extra);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Json> writeSwitchPoints(const std::optional<std::vector<QRBSwitchPoint>>& points) {
    if (!points) {
        return std::nullopt;
    }
    Json rows = Json::array();
    for (const QRBSwitchPoint& point : *points) {
        rows.push_back(Json::array({point.position, point.on ? 1 : 0}));
    }
    return rows;
}

Json writeColor(const QRBColor& color) {
    // The casts store signed JSON integers; a bare uint8_t would be stored as the library's
    // unsigned kind.
    return Json::array({static_cast<std::int64_t>(color.red), static_cast<std::int64_t>(color.green),
                        static_cast<std::int64_t>(color.blue)});
}

Json writeGain(double gainDB) {
    // Only negative infinity has a text form, the one readGain and readGainPoints accept. Positive
    // infinity and NaN fall through and stay doubles.
    if (gainDB == -std::numeric_limits<double>::infinity()) {
        return Json(kNegativeInfinityText);
    }
    return Json(gainDB);
}

}  // namespace QRBObjectMapping

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "-" is refused along with the empty text.
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate toward the sign so the most negative value is reachable.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        if (negative) {
            // Checked before multiplying, so the signed arithmetic cannot overflow. With result at
            // -922337203685477580, digit 8 passes and reaches kMin exactly; digit 9 moves the
            // truncated limit to -922337203685477579 and is refused.
            if (result < (kMin + digit) / 10) {
                return std::nullopt;
            }
            result = result * 10 - digit;
        } else {
            // The mirror of the negative case: after 922337203685477580, digit 7 still fits and
            // gives kMax, while 8 is refused.
            if (result > (kMax - digit) / 10) {
                return std::nullopt;
            }
            result = result * 10 + digit;
        }
    }
    return result;
}
