/*
 * Condenses a parsed project into a flat set of facts and counts, and carries that summary to and
 * from JSON. Inspecting a file loads the whole project first and then summarises it in memory. The
 * encoder and decoder must agree on key names and on which keys may be absent, so a field added to
 * one has to be added to the other. Decoding is strict about presence and type, and reports a
 * problem as an RPPReadError holding the key's path.
 */
#include "VantrelRPPRead/RPPInspection.h"

#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPRead/RPPReadError.h"

#include <nlohmann/json.hpp>

namespace {

// Strips every leading and trailing quote, not just one matching pair: "\"7.0\"" gives 7.0, and a
// text of quotes alone gives an empty string. Inner quotes stay.
std::string withoutOuterDoubleQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

// T is either std::string or an integer type: anything that is not std::string is tested as an
// integer.
template <typename T>
T required(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // The end() test must come first, since the iterator may not be dereferenced when the key is
    // missing. A number written with a fraction, such as 48000.0, is a float to the JSON library
    // and fails here.
    const bool fits = found != object.end() &&
                      (std::is_same_v<T, std::string> ? found->is_string() : found->is_number_integer());
    if (!fits) {
        throw RPPReadError(RPPReadError::Code::invalidNumber,
                           std::string("Invalid RPP inspection at $.") + key +
                               (found == object.end() ? " (missing)" : " (wrong type)"));
    }
    return found->get<T>();
}

// Only an absent key gives nullopt; a key present with null is a wrong type and throws.
std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (!found->is_number_integer()) {
        throw RPPReadError(RPPReadError::Code::invalidNumber,
                           std::string("Invalid RPP inspection at $.") + key + " (wrong type)");
    }
    return found->get<std::int64_t>();
}

}  // namespace

RPPInspection inspectRPPProject(const RPPProject& project) {
    RPPInspection inspection{.reaperVersion = withoutOuterDoubleQuotes(project.version),
                             .sampleRate = project.sampleRate,
                             .frameRatePreset = project.frameRatePreset,
                             .frameRateLiteralFPS = project.frameRateLiteralFPS,
                             .frameRateModeFlag = project.frameRateModeFlag,
                             .trackCount = static_cast<std::int64_t>(project.tracks.size()),
                             .markerCount = static_cast<std::int64_t>(project.markers.size()),
                             .tempoPointCount = static_cast<std::int64_t>(project.tempoEnvelope.size())};
    // The kinds are tested independently, so an item flagged both MIDI and video adds one to each
    // of those counts but only one to itemCount. The three kind counts can therefore add up to
    // more than itemCount.
    for (const auto& track : project.tracks) {
        for (const auto& item : track.items) {
            ++inspection.itemCount;
            if (item.isMIDI) ++inspection.midiItemCount;
            if (item.isVideo) ++inspection.videoItemCount;
            if (!item.isMIDI && !item.isVideo) ++inspection.audioItemCount;
        }
    }
    return inspection;
}

RPPInspection inspectRPPFile(const std::filesystem::path& file) {
    return inspectRPPProject(loadRPPProject(file));
}

nlohmann::json encodeRPPInspection(const RPPInspection& inspection) {
    auto object = nlohmann::json::object();
    object["format"] = inspection.format;
    object["reaperVersion"] = inspection.reaperVersion;
    object["sampleRate"] = inspection.sampleRate;
    object["frameRatePreset"] = inspection.frameRatePreset;
    // Leaving the key out, rather than writing null, is what lets the decoder read the value back
    // as nullopt.
    if (inspection.frameRateLiteralFPS) object["frameRateLiteralFPS"] = *inspection.frameRateLiteralFPS;
    if (inspection.frameRateModeFlag) object["frameRateModeFlag"] = *inspection.frameRateModeFlag;
    object["trackCount"] = inspection.trackCount;
    object["itemCount"] = inspection.itemCount;
    object["audioItemCount"] = inspection.audioItemCount;
    object["midiItemCount"] = inspection.midiItemCount;
    object["videoItemCount"] = inspection.videoItemCount;
    object["markerCount"] = inspection.markerCount;
    object["tempoPointCount"] = inspection.tempoPointCount;
    return object;
}

RPPInspection decodeRPPInspection(const nlohmann::json& object) {
    if (!object.is_object()) {
        throw RPPReadError(RPPReadError::Code::invalidNumber, "Invalid RPP inspection at $ (expected object)");
    }
    // Initialisers run in the order written, so with several bad keys the error names the first
    // one in this list. The struct's defaults don't stand in for missing keys: without sampleRate
    // the call throws instead of giving 48000.
    return RPPInspection{.format = required<std::string>(object, "format"),
                         .reaperVersion = required<std::string>(object, "reaperVersion"),
                         .sampleRate = required<std::int64_t>(object, "sampleRate"),
                         .frameRatePreset = required<std::int64_t>(object, "frameRatePreset"),
                         .frameRateLiteralFPS = optionalInteger(object, "frameRateLiteralFPS"),
                         .frameRateModeFlag = optionalInteger(object, "frameRateModeFlag"),
                         .trackCount = required<std::int64_t>(object, "trackCount"),
                         .itemCount = required<std::int64_t>(object, "itemCount"),
                         .audioItemCount = required<std::int64_t>(object, "audioItemCount"),
                         .midiItemCount = required<std::int64_t>(object, "midiItemCount"),
                         .videoItemCount = required<std::int64_t>(object, "videoItemCount"),
                         .markerCount = required<std::int64_t>(object, "markerCount"),
                         .tempoPointCount = required<std::int64_t>(object, "tempoPointCount")};
}
