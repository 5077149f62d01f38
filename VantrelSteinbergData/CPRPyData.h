#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// One value of the built-in Steinberg template catalogue. The catalogue is constant
// data; asking it for a key it does not hold, or a value for the wrong case, is a
// programming error that stops the program.
struct CPRPyData;

struct CPRPyBytes {
    std::string base64;  // the payload as standard base64 text
    friend bool operator==(const CPRPyBytes&, const CPRPyBytes&) = default;
};
struct CPRPyPair;

struct CPRPyData {
    std::variant<CPRPyBytes, std::int64_t, double, std::string, std::vector<CPRPyData>, std::vector<CPRPyPair>> value;

    // The value stored under `key` in catalogue module `module`; stops the program with
    // "CPRPyData: missing <module>.<key>" when there is none.
    static const CPRPyData& lookup(std::string_view module, std::string_view key);

    // The integer payload; stops the program with "CPRPyData: not an int value" for another case.
    std::int64_t intValue() const;
    // The float payload; stops the program with "CPRPyData: not a float value" for another case.
    double floatValue() const;
    // The elements of a list; stops the program with "CPRPyData: not a list value" for another case.
    const std::vector<CPRPyData>& listValue() const;
    // The bytes of a bytes value, decoded from its base64 text on every call; stops the
    // program with "CPRPyData: not a bytes value" for another case or text that does not decode.
    std::vector<std::byte> bytesValue() const;
    // The text; "CPRPyData: not a str value" for another case.
    const std::string& stringValue() const;
    // The pairs of a dict in stored order; "CPRPyData: not a dict value" for another case.
    const std::vector<CPRPyPair>& dictValue() const;
    std::vector<std::pair<CPRPyData, CPRPyData>> dictEntries() const;
    // The integers of a list: "not a list value", or "not an int value" at the first
    // element that is no int.
    std::vector<std::int64_t> intListValue() const;
    // The value of the first pair whose key is a str equal to `key` (an int equal to
    // `key`); none for another case or no such pair. Never stops the program.
    std::optional<CPRPyData> valueForKey(std::string_view key) const;
    std::optional<CPRPyData> valueForIntKey(std::int64_t key) const;
    // A diagnostic rendering ("int:5", "bytes:<sha256>:<count>", "dict:{str:\"a\"=>int:1}").
    std::string debugDescription() const;

    friend bool operator==(const CPRPyData&, const CPRPyData&);
};

struct CPRPyPair {
    CPRPyData key;
    CPRPyData value;
    friend bool operator==(const CPRPyPair&, const CPRPyPair&) = default;
};

// A catalogue module: its entries by name, in stored order.
struct CPRPyModule {
    std::string name;
    std::vector<std::pair<std::string, CPRPyData>> entries;
    friend bool operator==(const CPRPyModule&, const CPRPyModule&) = default;
};

// A module blob that does not decode. Built-in modules never do; a module read from a
// template pack may, and is refused with the position of the fault.
struct CPRPyDataError : VantrelError {
    CPRPyDataError(std::string message, std::int64_t offset) : VantrelError(std::move(message)), offset(offset) {}
    std::int64_t offset = 0;
};

namespace CPRPyModuleCodec {

// The entries of a module blob: base64 text of a u32 LE entry count, then per entry a
// u32 LE name length, the UTF-8 name and one tagged value (0 bytes, 1 int, 2 float,
// 3 str, 4 list, 5 dict; lengths and counts u32 LE, numbers 8 bytes LE). Throws
// CPRPyDataError: "CPRPyData: bad base64 module blob", "CPRPyData decode: bad tag <t>
// @<position after the tag>", "CPRPyData decode: truncated <what> @<position>",
// trailing bytes.
std::vector<std::pair<std::string, CPRPyData>> decodeModuleBlob(std::string_view base64Text);
// The module blob of the entries (the inverse of decodeModuleBlob), as base64 text.
std::string encodeModuleBlob(const std::vector<std::pair<std::string, CPRPyData>>& entries);

}  // namespace CPRPyModuleCodec
