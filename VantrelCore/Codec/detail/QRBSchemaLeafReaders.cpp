/*
 * Tests single JSON values and small lists for kind, size and range, mostly for the sake of the
 * exception a bad value raises. A member reader looks its key up with member, extends the path and
 * hands the resulting pointer to a leaf reader, where Presence decides whether nullptr is a fault.
 * List readers go through readArrayEach, which supplies the path of each element. No state is kept
 * between calls.
 */
#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

#include <cmath>
#include <limits>
#include <string>

namespace QRBSchemaReader::detail {

using QRBSerialization::QRBError;

// Faults come in three sorts: a missing field, a value of the wrong JSON kind, and a value of the
// right kind that breaks a rule. None of the three raisers returns, which is why the readers can
// use a value straight after its check.
void failMissing(const QRBJSONPath& path) {
    throw QRBError::missingField(path.text());
}

void failKind(const QRBJSONPath& path, std::string_view kind) {
    throw QRBError::invalidValue(path.text(), kind);
}

void failRule(const QRBJSONPath& path, std::string_view message) {
    throw QRBError::ruleViolation(path.text(), message);
}

void checkRange(std::int64_t value, std::int64_t lower, std::int64_t upper, const QRBJSONPath& path) {
    if (value < lower || value > upper) {
        failRule(path, "must be in " + std::to_string(lower) + "..." + std::to_string(upper));
    }
}

void checkNotNegative(std::int64_t value, const QRBJSONPath& path) {
    if (value < 0) {
        failRule(path, "must not be negative");
    }
}

void requirePositiveInteger(std::int64_t value, const QRBJSONPath& path) {
    if (value <= 0) {
        failRule(path, "must be greater than zero");
    }
}

void requirePositiveNumber(double value, const QRBJSONPath& path) {
    // Written as a negated comparison so that NaN fails too; value <= 0.0 would be false for NaN
    // and let it through.
    if (!(value > 0.0)) {
        failRule(path, "must be greater than zero");
    }
}

// The object kind must be checked beforehand, or get_ref throws the JSON library's own type error
// instead of a QRBError. The pointer refers into the caller's tree and is valid only as long as
// that tree is. A member holding JSON null is found, not absent, so the readers refuse it as the
// wrong kind.
const Json* member(const Json& object, std::string_view key) {
    const auto& members = object.get_ref<const Json::object_t&>();
    auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

// Hands back the same reference, so a check can stand inside an expression, as requireArray does
// in readColor.
const Json& requireObject(const Json& value, const QRBJSONPath& path) {
    if (!value.is_object()) {
        failKind(path, "object");
    }
    return value;
}

const Json& requireArray(const Json& value, const QRBJSONPath& path) {
    if (!value.is_array()) {
        failKind(path, "array");
    }
    return value;
}

// With Presence::required the result always holds a value, because every other outcome throws.
// Callers in this code dereference it directly on that ground.
std::optional<std::int64_t> readInteger(const Json* value, const QRBJSONPath& path, Presence presence) {
    if (value == nullptr) {
        if (presence == Presence::required) {
            failMissing(path);
        }
        return std::nullopt;
    }
    // The parser keeps non-negative integer literals unsigned; those above the
    // signed range are refused rather than wrapped.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            failRule(path, "integer is out of range");
        }
        return static_cast<std::int64_t>(number);
    }
    // A literal with a fraction part, even 12.0, is stored as floating point and refused here;
    // readIntegralNumber is the reader that accepts it.
    if (!value->is_number_integer()) {
        failKind(path, "integer");
    }
    return value->get<std::int64_t>();
}

std::optional<double> readNumber(const Json* value, const QRBJSONPath& path, Presence presence) {
    if (value == nullptr) {
        if (presence == Presence::required) {
            failMissing(path);
        }
        return std::nullopt;
    }
    if (!value->is_number()) {
        failKind(path, "number");
    }
    // Integers beyond 2^53 may be rounded by this conversion, so a caller that needs them exactly
    // has to read the JSON value again.
    const double number = value->get<double>();
    // A literal such as 1e999 overflows to infinity in the parser.
    if (!std::isfinite(number)) {
        failRule(path, "must be finite");
    }
    return number;
}

std::optional<std::int64_t> readIntegralNumber(const Json* value, const QRBJSONPath& path, Presence presence) {
    if (value == nullptr) {
        if (presence == Presence::required) {
            failMissing(path);
        }
        return std::nullopt;
    }
    // Called only for its kind and finiteness checks. Its double is dropped because it cannot hold
    // every 64-bit integer: 9007199254740993 would come back as 9007199254740992.
    readNumber(value, path, Presence::required);
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // Reported as a wrong kind, whereas readInteger reports the same number as a broken
            // rule.
            failKind(path, "integral number");
        }
        return static_cast<std::int64_t>(number);
    }
    const double number = value->get<double>();
    // 2^63 is exact as a double, while the largest signed 64-bit integer is not and would round up
    // to it. The upper test therefore uses >= against 2^63, and the lower one still admits -2^63.
    // Without these bounds the cast below would be undefined for large values. 12.0 passes and
    // 12.5 does not.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (number != std::trunc(number) || number < -kTwoTo63 || number >= kTwoTo63) {
        failKind(path, "integral number");
    }
    return static_cast<std::int64_t>(number);
}

void checkBoolean(const Json* value, const QRBJSONPath& path) {
    if (value != nullptr && !value->is_boolean()) {
        failKind(path, "boolean");
    }
}

void readString(const Json* value, const QRBJSONPath& path, Presence presence) {
    if (value == nullptr) {
        if (presence == Presence::required) {
            failMissing(path);
        }
        return;
    }
    if (!value->is_string()) {
        failKind(path, "string");
    }
}

// SessionTimebaseModeKind::check dereferences the parsed mode right after this call, so any text
// accepted here must also be one that QRBTimebaseMode::parse knows.
void readTimebaseMode(const Json* value, const QRBJSONPath& path, bool inheritAllowed) {
    if (value == nullptr) {
        return;
    }
    if (!value->is_string()) {
        failKind(path, "string");
    }
    const auto& text = value->get_ref<const std::string&>();
    // Handled apart from the other modes so that the session scope gets a message of its own
    // rather than one that lists inherit as allowed.
    if (text == "inherit") {
        if (!inheritAllowed) {
            failRule(path, "inherit is not valid at session scope");
        }
        return;
    }
    if (text != "time" && text != "beatsPositionLengthRate" && text != "beatsPositionOnly") {
        failRule(path, "must be inherit, time, beatsPositionLengthRate, or beatsPositionOnly");
    }
}

void readColor(const Json* value, const QRBJSONPath& path) {
    if (value == nullptr) {
        return;
    }
    const Json& color = requireArray(*value, path);
    // The count must be settled before the loop, since indexing a constant JSON array past its end
    // is undefined.
    if (color.size() != 3) {
        failRule(path, "must contain exactly 3 components");
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const QRBJSONPath componentPath = path / i;
        // The component is present by construction, so the dereference cannot meet an empty
        // result. [255, 0, 256] fails at index 2.
        checkRange(*readInteger(&color[i], componentPath, Presence::required), 0, 255, componentPath);
    }
}

// JSON has no number for infinity, so silence arrives as the string -inf. Other strings, inf among
// them, are refused, in line with validatePointsFiniteOrSilence on the model side.
void readGainValue(const Json& value, const QRBJSONPath& path) {
    if (value.is_string()) {
        if (value.get_ref<const std::string&>() != "-inf") {
            failRule(path, "only the -inf silence sentinel is allowed as a string");
        }
        return;
    }
    readNumber(&value, path, Presence::required);
}

namespace {

// The shared shape of every point list: an array of arrays whose element count
// `countOK` accepts; `checkPoint` then reads the elements of one point.
template <class CountOK, class CheckPoint>
void readPointList(const Json* value, const QRBJSONPath& path, CountOK&& countOK, std::string_view countMessage,
                   CheckPoint&& checkPoint) {
    // An absent list and an empty one pass without a call. For each point the array kind and the
    // count are tested before checkPoint runs, which is what allows the callbacks to index
    // elements without testing the size again.
    readArrayEach(value, path, [&](const Json& point, const QRBJSONPath& pointPath) {
        requireArray(point, pointPath);
        if (!countOK(point.size())) {
            failRule(pointPath, countMessage);
        }
        checkPoint(point, pointPath);
    });
}

}  // namespace

// The elements are read in index order, so a point with several faults reports the leftmost. Only
// the value may be the silence string; the first element and the optional third must be integers.
void readGainPoints(const Json* value, const QRBJSONPath& path) {
    readPointList(
        value, path, [](std::size_t n) { return n == 2 || n == 3; }, "must contain exactly 2 or 3 values",
        [](const Json& point, const QRBJSONPath& pointPath) {
            readInteger(&point[0], pointPath / 0, Presence::required);
            readGainValue(point[1], pointPath / 1);
            if (point.size() == 3) {
                readInteger(&point[2], pointPath / 2, Presence::required);
            }
        });
}

// The bounds apply to element 1 alone. With -100 and 100, the point [480, 101] fails at its
// element 1, while 480 is accepted.
void readIntegerPoints(const Json* value, const QRBJSONPath& path, std::int64_t lower, std::int64_t upper) {
    readPointList(
        value, path, [](std::size_t n) { return n == 2 || n == 3; }, "must contain exactly 2 or 3 integers",
        [&](const Json& point, const QRBJSONPath& pointPath) {
            readInteger(&point[0], pointPath / 0, Presence::required);
            const QRBJSONPath valuePath = pointPath / 1;
            checkRange(*readInteger(&point[1], valuePath, Presence::required), lower, upper, valuePath);
            if (point.size() == 3) {
                readInteger(&point[2], pointPath / 2, Presence::required);
            }
        });
}

// Unlike the other point lists this one takes no third element, and its state must be the integer
// 0 or 1, not a JSON boolean.
void readSwitchPoints(const Json* value, const QRBJSONPath& path) {
    readPointList(
        value, path, [](std::size_t n) { return n == 2; }, "must contain exactly 2 integers",
        [](const Json& point, const QRBJSONPath& pointPath) {
            readInteger(&point[0], pointPath / 0, Presence::required);
            const QRBJSONPath statePath = pointPath / 1;
            const std::int64_t state = *readInteger(&point[1], statePath, Presence::required);
            if (state != 0 && state != 1) {
                failRule(statePath, "must be 0 or 1");
            }
        });
}

void readIntegerArray(const Json* value, const QRBJSONPath& path, std::optional<IntegerBounds> bounds,
                      Presence presence) {
    // Presence must be tested here because readArrayEach takes nullptr as nothing to do. A
    // required array may still be empty.
    if (value == nullptr && presence == Presence::required) {
        failMissing(path);
    }
    readArrayEach(value, path, [&](const Json& element, const QRBJSONPath& elementPath) {
        const std::int64_t number = *readInteger(&element, elementPath, Presence::required);
        // Without bounds, any integer that fits the signed 64-bit range is accepted.
        if (bounds) {
            checkRange(number, bounds->lower, bounds->upper, elementPath);
        }
    });
}

void readStringArray(const Json* value, const QRBJSONPath& path) {
    readArrayEach(value, path, [](const Json& element, const QRBJSONPath& elementPath) {
        readString(&element, elementPath, Presence::required);
    });
}

void readStringMap(const Json* value, const QRBJSONPath& path) {
    if (value == nullptr) {
        return;
    }
    requireObject(*value, path);
    // The library's default object type is a sorted map, so with several bad values the one with
    // the lowest key is reported, not the first in the document.
    for (const auto& [key, memberValue] : value->get_ref<const Json::object_t&>()) {
        readString(&memberValue, path / std::string_view(key), Presence::required);
    }
}

std::optional<std::int64_t> integerMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                                          Presence presence) {
    return readInteger(member(object, key), path / key, presence);
}

void positiveIntegerMember(const Json& object, const QRBJSONPath& path, std::string_view key, Presence presence) {
    const QRBJSONPath memberPath = path / key;
    // The condition tests presence, not the number: an optional holding 0 is true, so 0 still
    // reaches the check and is refused. An absent optional member skips it.
    if (auto value = readInteger(member(object, key), memberPath, presence)) {
        requirePositiveInteger(*value, memberPath);
    }
}

void notNegativeIntegerMember(const Json& object, const QRBJSONPath& path, std::string_view key, Presence presence) {
    const QRBJSONPath memberPath = path / key;
    if (auto value = readInteger(member(object, key), memberPath, presence)) {
        checkNotNegative(*value, memberPath);
    }
}

void rangedIntegerMember(const Json& object, const QRBJSONPath& path, std::string_view key, std::int64_t lower,
                         std::int64_t upper, Presence presence) {
    const QRBJSONPath memberPath = path / key;
    if (auto value = readInteger(member(object, key), memberPath, presence)) {
        checkRange(*value, lower, upper, memberPath);
    }
}

std::optional<double> numberMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                                   Presence presence) {
    return readNumber(member(object, key), path / key, presence);
}

void stringMember(const Json& object, const QRBJSONPath& path, std::string_view key, Presence presence) {
    readString(member(object, key), path / key, presence);
}

void booleanMember(const Json& object, const QRBJSONPath& path, std::string_view key) {
    checkBoolean(member(object, key), path / key);
}

// The member is always optional here. Matching is exact, including case, and the caller's message
// has to describe the accepted texts, as none are added to it.
void enumeratedStringMember(const Json& object, const QRBJSONPath& path, std::string_view key,
                            std::initializer_list<std::string_view> allowed, std::string_view message) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return;
    }
    const QRBJSONPath memberPath = path / key;
    // Must come before get_ref, which would answer a value that is not a string with the library's
    // own exception. Absence is already ruled out, so required has no further effect.
    readString(value, memberPath, Presence::required);
    const auto& text = value->get_ref<const std::string&>();
    for (std::string_view candidate : allowed) {
        if (text == candidate) {
            return;
        }
    }
    failRule(memberPath, message);
}

}  // namespace QRBSchemaReader::detail
