/*
 * Turns the comparison records of a hop into JSON and back, and decides whether a comparison
 * counts as equivalent. Writing goes from the comparison down through its two snapshots and its
 * list of differences, and reading takes the same path in reverse. The key strings are repeated on
 * both sides, so a key renamed in one direction only would silently read back as a default.
 * Reading tests each JSON type before converting, because nlohmann's get throws on a mismatch.
 */
#include "VantrelQRBBoundary/QRBSemanticAudit.h"

#include <nlohmann/json.hpp>

namespace QRBSemanticAudit {

using nlohmann::json;

bool Comparison::isEquivalent() const {
    if (!differences.empty()) {
        return false;
    }
    // With the flag set the digests are not consulted. Without it, unequal digests give false even
    // when no difference was listed, and two empty digests count as equal, so a default Comparison
    // is equivalent.
    return volatileIdentitiesNormalized || before.sha256 == after.sha256;
}

namespace {

json toJSON(const Snapshot& snapshot) {
    // nlohmann makes an object of a braced list only when every element is a pair that starts with
    // a string; otherwise it becomes an array.
    return {{"sha256", snapshot.sha256},           {"bytes", snapshot.bytes},
            {"tracks", snapshot.tracks},           {"poolFiles", snapshot.poolFiles},
            {"midiSources", snapshot.midiSources}, {"markerLanes", snapshot.markerLanes}};
}

json toJSON(const Difference& difference) {
    json object = {{"path", difference.path},
                   {"beforeKind", difference.beforeKind},
                   {"afterKind", difference.afterKind}};
    // An absent digest leaves its key out instead of writing null, and readOptional turns the
    // missing key back into an empty optional.
    if (difference.beforeSHA256) {
        object["beforeSHA256"] = *difference.beforeSHA256;
    }
    if (difference.afterSHA256) {
        object["afterSHA256"] = *difference.afterSHA256;
    }
    return object;
}

template <class T>
void read(const json& object, const char* key, T& field) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (found->is_string()) field = found->template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean()) field = found->template get<bool>();
    } else {
        // Integers only: 12 is taken, while 12.0 or "12" leaves the field as it was.
        if (found->is_number_integer()) field = found->template get<T>();
    }
}

void readOptional(const json& object, const char* key, std::optional<std::string>& field) {
    const auto found = object.find(key);
    if (found != object.end() && found->is_string()) {
        field = found->get<std::string>();
    }
}

Snapshot snapshotFromJSON(const json& object) {
    Snapshot snapshot;
    if (!object.is_object()) {
        return snapshot;
    }
    read(object, "sha256", snapshot.sha256);
    read(object, "bytes", snapshot.bytes);
    read(object, "tracks", snapshot.tracks);
    read(object, "poolFiles", snapshot.poolFiles);
    read(object, "midiSources", snapshot.midiSources);
    read(object, "markerLanes", snapshot.markerLanes);
    return snapshot;
}

}  // namespace

json toJSON(const Comparison& comparison) {
    // Starting from an array makes an empty list come out as [] and not as null.
    json differences = json::array();
    for (const Difference& difference : comparison.differences) {
        differences.push_back(toJSON(difference));
    }
    return {{"before", toJSON(comparison.before)},
            {"after", toJSON(comparison.after)},
            {"differences", std::move(differences)},
            {"volatileIdentitiesNormalized", comparison.volatileIdentitiesNormalized}};
}

Comparison comparisonFromJSON(const json& object) {
    Comparison comparison;
    if (!object.is_object()) {
        return comparison;
    }
    if (const auto found = object.find("before"); found != object.end()) {
        comparison.before = snapshotFromJSON(*found);
    }
    if (const auto found = object.find("after"); found != object.end()) {
        comparison.after = snapshotFromJSON(*found);
    }
    if (const auto found = object.find("differences"); found != object.end() && found->is_array()) {
        for (const json& element : *found) {
            // Elements that are not objects are dropped, but an object without usable members
            // still counts: [7, {}] yields one Difference with empty fields, which is enough to
            // make isEquivalent false.
            if (!element.is_object()) {
                continue;
            }
            Difference difference;
            read(element, "path", difference.path);
            read(element, "beforeKind", difference.beforeKind);
            read(element, "afterKind", difference.afterKind);
            readOptional(element, "beforeSHA256", difference.beforeSHA256);
            readOptional(element, "afterSHA256", difference.afterSHA256);
            comparison.differences.push_back(std::move(difference));
        }
    }
    read(object, "volatileIdentitiesNormalized", comparison.volatileIdentitiesNormalized);
    return comparison;
}

}  // namespace QRBSemanticAudit
