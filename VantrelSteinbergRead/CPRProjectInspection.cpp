/*
 * Boils a fully parsed project down to a flat record of strings and counts, and moves that record
 * to and from JSON. The summary starts from the complete model, so a project that fails to parse
 * yields an exception and no partial record. Writing and reading JSON share one field visitor,
 * which keeps keys and members paired the same way in both directions.
 */
#include "VantrelSteinbergRead/CPRProjectInspection.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"

#include "VantrelCore/Platform/PlatformFileIO.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace CPRProjectInspection {
namespace {

// The fields in their JSON order; `visit(key, member)` for each.
template <class Inspection, class Visit>
void eachField(Inspection& inspection, Visit&& visit) {
    // `Inspection` deduces as const for writing and as non-const for reading, so one list serves
    // both. A member left out here would vanish from the JSON without an error. The order also
    // decides which fault is reported first: with "format" and "trackCount" both missing, the
    // reader names $.format.
    visit("format", inspection.format);
    visit("container", inspection.container);
    visit("creator", inspection.creator);
    visit("creatorVersion", inspection.creatorVersion);
    visit("sampleRate", inspection.sampleRate);
    visit("bitDepth", inspection.bitDepth);
    visit("frameRateCode", inspection.frameRateCode);
    visit("trackCount", inspection.trackCount);
    visit("audioEventTotal", inspection.audioEventTotal);
    visit("midiPartCount", inspection.midiPartCount);
    visit("markerCount", inspection.markerCount);
    visit("tempoPointCount", inspection.tempoPointCount);
    visit("meterPointCount", inspection.meterPointCount);
    visit("videoEventCount", inspection.videoEventCount);
    visit("videoPoolCount", inspection.videoPoolCount);
}

}  // namespace

SteinbergInspection inspectSteinbergProject(const std::filesystem::path& path) {
    const auto model = CPRProjectParse::parseProjectModel(PlatformFileIO::readFile(path));
    auto extension = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    // Designated initialisers must follow the member order of the struct. The counts omitted here
    // start at 0 from their member defaults and are summed below.
    SteinbergInspection inspection{.format = extension == ".npr" ? "NPR" : "CPR",
                                   .container = model.container,
                                   .creator = model.creator,
                                   .creatorVersion = model.creatorVersion,
                                   // A stored rate that is no number, or out of range, has no integer form.
                                   .sampleRate = CPRModelBytes::roundedInteger(model.sampleRate).value_or(0),
                                   .bitDepth = model.bitDepth,
                                   .frameRateCode = model.frameRateCode,
                                   .trackCount = static_cast<std::int64_t>(model.tracks.size()),
                                   .tempoPointCount = static_cast<std::int64_t>(model.tempoAnchors.size()),
                                   .meterPointCount = static_cast<std::int64_t>(model.signatures.size()),
                                   .videoPoolCount = static_cast<std::int64_t>(model.videoPoolEntries.size())};
    for (const auto& track : model.tracks) {
        inspection.audioEventTotal += static_cast<std::int64_t>(track.audioEvents.size());
        inspection.midiPartCount += static_cast<std::int64_t>(track.midiParts.size());
        inspection.videoEventCount += static_cast<std::int64_t>(track.videoEvents.size());
    }
    // Markers hang on lanes of the model, not on tracks, so they need their own loop.
    for (const auto& lane : model.markerLanes) inspection.markerCount += static_cast<std::int64_t>(lane.markers.size());
    return inspection;
}

nlohmann::json toJSON(const SteinbergInspection& inspection) {
    auto object = nlohmann::json::object();
    eachField(inspection, [&](const char* key, const auto& value) { object[key] = value; });
    return object;
}

SteinbergInspection fromJSON(const nlohmann::json& object) {
    // `find` on a non-object returns `end()`, so without this test an array would be reported as
    // missing $.format.
    if (!object.is_object()) throw CPRError(CPRError::Kind::malformed, "Invalid value at $ (expected object)");
    SteinbergInspection inspection;
    eachField(inspection, [&](const char* key, auto& value) {
        // Only listed keys are looked up, so extra keys in the object are ignored.
        const auto found = object.find(key);
        if (found == object.end()) throw CPRError(CPRError::Kind::malformed, std::string("Missing key at $.") + key);
        // Chosen at compile time, since assigning a string to an integer member would not compile.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            if (!found->is_string())
                throw CPRError(CPRError::Kind::malformed, std::string("Invalid value at $.") + key + " (expected string)");
            value = found->template get<std::string>();
        } else {
            // Holds for signed and unsigned integers but not for floats, so 48000.0 is refused.
            if (!found->is_number_integer())
                throw CPRError(CPRError::Kind::malformed, std::string("Invalid value at $.") + key + " (expected integer)");
            // Without this test 9223372036854775808 would wrap to a negative number in the
            // conversion; negative input is accepted.
            if (found->is_number_unsigned() && found->template get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                throw CPRError(CPRError::Kind::malformed, std::string("Invalid value at $.") + key + " (out of range)");
            value = found->template get<std::int64_t>();
        }
    });
    return inspection;
}

}  // namespace CPRProjectInspection
