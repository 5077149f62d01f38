#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One video event of a video track or Track Version, made from a video event record
// of the media graph and resolved against the Video pool.
struct CPRVideoEventModel {
    std::string name;
    double start = 0.0;   // as stored
    double length = 0.0;  // as stored
    double offset = 0.0;  // as stored
    std::string path;     // empty until resolved
    std::optional<std::int64_t> runtimeID;
    std::int64_t eventObjectRef = -1;  // the record's first reference; -1 when absent
    std::int64_t mediaObjectRef = -1;  // its second reference
    friend bool operator==(const CPRVideoEventModel&, const CPRVideoEventModel&) = default;
};

// One entry of the Video pool folder.
struct CPRVideoPoolEntryModel {
    std::string name;  // empty for an entry known only by its RuntimeID
    std::string path;
    bool isRuntimeOnly = false;
    std::optional<std::int64_t> runtimeID;
    friend bool operator==(const CPRVideoPoolEntryModel&, const CPRVideoPoolEntryModel&) = default;
};
