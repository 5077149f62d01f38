#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The comparison records of a QRB file hop: what the document looked like
// before (as persisted) and after (decoded and encoded again), and where the
// two differ. The field names are the JSON keys.
namespace QRBSemanticAudit {

// One encoded document.
struct Snapshot {
    std::string sha256{};          // 64 lower-case hexadecimal characters
    std::int64_t bytes = 0;
    std::int64_t tracks = 0;       // top-level tracks; nested children are not counted
    std::int64_t poolFiles = 0;
    std::int64_t midiSources = 0;
    std::int64_t markerLanes = 0;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// One place where two documents differ.
struct Difference {
    std::string path{};            // a JSON path, "$.session.tracks[2].name"
    std::string beforeKind{};      // the JSON kind on each side
    std::string afterKind{};
    std::optional<std::string> beforeSHA256{};
    std::optional<std::string> afterSHA256{};
    friend bool operator==(const Difference&, const Difference&) = default;
};

struct Comparison {
    Snapshot before{};
    Snapshot after{};
    std::vector<Difference> differences{};
    bool volatileIdentitiesNormalized = false;

    // False with any difference; otherwise true when volatile identities were
    // normalised, else true exactly when the two digests are equal.
    bool isEquivalent() const;

    friend bool operator==(const Comparison&, const Comparison&) = default;
};

nlohmann::json toJSON(const Comparison& comparison);
// Reads what toJSON writes; a missing or mistyped member keeps its default.
Comparison comparisonFromJSON(const nlohmann::json& object);

}  // namespace QRBSemanticAudit
