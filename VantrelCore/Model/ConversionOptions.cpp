/*
 * Translates conversion options to and from their outside form: flag names, projection texts and
 * routing numbers. kSwitches ties each flag name to a member, and both fromFlagDictionary and
 * switchKeys draw on it, so the names accepted and the names listed stay the same.
 * kProjectionTexts is searched in both directions in the same way. Input that matches nothing
 * gives an empty result or leaves the default standing.
 */
#include "VantrelCore/Model/ConversionOptions.h"

#include <array>
#include <utility>

namespace {

struct Switch {
    std::string_view key;
    // A pointer to member belongs to no object; it is applied to one with options.*entry.field.
    bool TrackDataOptions::*field;
};

// The size is written out. A row too many does not compile, but a row too few leaves a last entry
// with an empty key and a null member pointer, so change the number together with the rows and
// with kSwitchKeys. Keep the rows in declaration order, which switchKeys passes on.
constexpr std::array<Switch, 28> kSwitches{{
    {"clipsAndMedia", &TrackDataOptions::clipsAndMedia},
    {"clipGain", &TrackDataOptions::clipGain},
    {"clipMute", &TrackDataOptions::clipMute},
    {"fadeSettings", &TrackDataOptions::fadeSettings},
    {"mainVolumeAutomation", &TrackDataOptions::mainVolumeAutomation},
    {"mainPanAutomation", &TrackDataOptions::mainPanAutomation},
    {"mainMuteAutomation", &TrackDataOptions::mainMuteAutomation},
    {"mainRoutingAssignments", &TrackDataOptions::mainRoutingAssignments},
    {"sendVolumeAutomation", &TrackDataOptions::sendVolumeAutomation},
    {"sendPanAutomation", &TrackDataOptions::sendPanAutomation},
    {"sendMuteAutomation", &TrackDataOptions::sendMuteAutomation},
    {"sendRoutingAssignments", &TrackDataOptions::sendRoutingAssignments},
    {"clipColors", &TrackDataOptions::clipColors},
    {"trackColors", &TrackDataOptions::trackColors},
    {"trackNotes", &TrackDataOptions::trackNotes},
    {"soloState", &TrackDataOptions::soloState},
    {"soloSafe", &TrackDataOptions::soloSafe},
    {"skipHiddenTracks", &TrackDataOptions::skipHiddenTracks},
    {"skipInactiveTracks", &TrackDataOptions::skipInactiveTracks},
    {"skipMutedTracks", &TrackDataOptions::skipMutedTracks},
    {"hardwareOutputBuses", &TrackDataOptions::hardwareOutputBuses},
    {"playlists", &TrackDataOptions::playlists},
    {"playlistsFromLanes", &TrackDataOptions::playlistsFromLanes},
    {"playlistsFromTakes", &TrackDataOptions::playlistsFromTakes},
    {"trackMarkers", &TrackDataOptions::trackMarkers},
    {"tempoMapAndTimeSignature", &TrackDataOptions::tempoMapAndTimeSignature},
    {"routingFolderNesting", &TrackDataOptions::routingFolderNesting},
    {"trimOverlappingClips", &TrackDataOptions::trimOverlappingClips},
}};

constexpr std::array<std::string_view, 28> kSwitchKeys = [] {
    std::array<std::string_view, 28> keys{};
    for (std::size_t i = 0; i < kSwitches.size(); ++i)
        keys[i] = kSwitches[i].key;
    return keys;
}();

constexpr std::array<std::pair<AlternativesProjection, std::string_view>, 3> kProjectionTexts{{
    {AlternativesProjection::versionsToPlaylists, "versionsToPlaylists"},
    {AlternativesProjection::takesToPlaylists, "takesToPlaylists"},
    {AlternativesProjection::off, "off"},
}};

}  // namespace

std::optional<AlternativesProjection> parseAlternativesProjection(std::string_view text) {
    for (const auto& [projection, rawText] : kProjectionTexts) {
        if (rawText == text)
            return projection;
    }
    return std::nullopt;
}

std::string_view rawValue(AlternativesProjection projection) {
    for (const auto& [candidate, rawText] : kProjectionTexts) {
        if (candidate == projection)
            return rawText;
    }
    // Reached only by a value that has no row in the table, such as a new case not yet added
    // there.
    return {};
}

// Compares the full long long before choosing a case. Narrowing it to int first could turn
// 4294967296 into 0 and so into convert.
std::optional<RoutingMode> routingModeFromRawValue(long long rawValue) {
    if (rawValue == 0)
        return RoutingMode::convert;
    if (rawValue == 1)
        return RoutingMode::skip;
    return std::nullopt;
}

int rawValue(RoutingMode mode) { return static_cast<int>(mode); }

TrackDataOptions TrackDataOptions::fromFlagDictionary(const std::map<std::string, bool>& flags) {
    TrackDataOptions options;
    for (const auto& entry : kSwitches) {
        // The map's find takes a std::string, hence the conversion. An absent flag leaves the
        // member's default.
        if (const auto found = flags.find(std::string(entry.key)); found != flags.end())
            options.*entry.field = found->second;
    }
    if (const auto takes = flags.find("takesToTracks"); takes != flags.end()) {
        options.alternativesProjection =
            takes->second ? AlternativesProjection::takesToPlaylists : AlternativesProjection::versionsToPlaylists;
    }
    // Must come after "takesToTracks" to override it. A false value changes nothing: with
    // "takesToTracks" true, takesToPlaylists stays.
    if (const auto off = flags.find("alternativesOff"); off != flags.end() && off->second)
        options.alternativesProjection = AlternativesProjection::off;
    return options;
}

// The span points into a constant with static lifetime, so callers may keep it.
std::span<const std::string_view> TrackDataOptions::switchKeys() { return kSwitchKeys; }
