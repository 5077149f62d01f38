#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace VantrelEngineProtocol {

class Value;

// A JSON array of payload values, in order.
using Array = std::vector<Value>;

// A JSON object of a payload: keys are unique and kept in byte order, which is
// also the order the canonical line writer needs.
using Object = std::map<std::string, Value, std::less<>>;

// One JSON value of a protocol payload. Integers and numbers are different kinds:
// `integer` 1 never equals `number` 1.0, and an integer check never accepts a
// number. A `number` is always finite.
class Value {
public:
    enum class Kind { boolean, integer, number, string, array, object, null };

    Value() : storage(nullptr) {}
    Value(std::nullptr_t) : storage(nullptr) {}
    Value(bool value) : storage(value) {}
    template <typename Integer>
        requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
                 (std::is_signed_v<Integer> || sizeof(Integer) < sizeof(std::int64_t)))
    Value(Integer value) : storage(static_cast<std::int64_t>(value)) {}
    Value(double value) : storage(value) {}
    Value(std::string value) : storage(std::move(value)) {}
    Value(std::string_view value) : storage(std::string(value)) {}
    Value(const char* value) : storage(std::string(value)) {}
    Value(Array value) : storage(std::move(value)) {}
    Value(Object value) : storage(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage.index()); }

    // Each returns the content when the value is of that kind, else nullptr.
    const bool* asBool() const { return std::get_if<bool>(&storage); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage); }
    const double* asNumber() const { return std::get_if<double>(&storage); }
    const std::string* asString() const { return std::get_if<std::string>(&storage); }
    const Array* asArray() const { return std::get_if<Array>(&storage); }
    const Object* asObject() const { return std::get_if<Object>(&storage); }
    // The same, to change the content in place (or move it out).
    Array* asArray() { return std::get_if<Array>(&storage); }
    Object* asObject() { return std::get_if<Object>(&storage); }
    bool isNull() const { return kind() == Kind::null; }

    friend bool operator==(const Value& a, const Value& b);

private:
    // The alternatives are in the order of Kind.
    std::variant<bool, std::int64_t, double, std::string, Array, Object, std::nullptr_t> storage;
};

// Returns the member of the object under the key, or nullptr when it has none.
const Value* member(const Object& object, std::string_view key);

}  // namespace VantrelEngineProtocol
