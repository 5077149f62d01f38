#pragma once

#include <cstdint>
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
};

struct CPRPyPair {
    CPRPyData key;
    CPRPyData value;
};
