#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// How takes, lanes and track versions reach a target.
enum class AlternativesProjection {
    versionsToPlaylists,  // "versionsToPlaylists": track versions become playlists
    takesToPlaylists,     // "takesToPlaylists": the takes of clips become playlists
    off,                  // "off": only what is active converts
};

// Returns the case whose raw text is exactly `text` (case-sensitive), or nothing.
std::optional<AlternativesProjection> parseAlternativesProjection(std::string_view text);

// Returns the raw text of the case.
std::string_view rawValue(AlternativesProjection projection);

// Whether routing is converted; the raw values 0 and 1 are the host's.
enum class RoutingMode {
    convert = 0,  // hardware outputs and routing are planned and written
    skip = 1,     // no routing projection
};

// Returns the mode of raw value 0 or 1, or nothing for any other integer.
std::optional<RoutingMode> routingModeFromRawValue(long long rawValue);

// Returns the raw value of the mode.
int rawValue(RoutingMode mode);

// What a conversion carries. Each switch bears the name of the host flag that
// sets it; the defaults are what an empty flag dictionary gives.
struct TrackDataOptions {
    bool clipsAndMedia = true;
    bool clipGain = true;
    bool clipMute = true;
    bool fadeSettings = true;
    bool mainVolumeAutomation = true;
    bool mainPanAutomation = true;
    bool mainMuteAutomation = true;
    bool mainRoutingAssignments = true;
    bool sendVolumeAutomation = true;
    bool sendPanAutomation = true;
    bool sendMuteAutomation = true;
    bool sendRoutingAssignments = true;
    bool clipColors = true;
    bool trackColors = true;
    bool trackNotes = true;
    bool soloState = true;
    bool soloSafe = true;
    bool skipHiddenTracks = false;    // true: hidden tracks are left out
    bool skipInactiveTracks = false;  // true: inactive tracks are left out
    bool skipMutedTracks = false;     // true: muted tracks are left out
    bool hardwareOutputBuses = true;
    bool playlists = true;
    bool playlistsFromLanes = true;
    bool playlistsFromTakes = true;
    // Set by the flags "takesToTracks" and "alternativesOff".
    AlternativesProjection alternativesProjection = AlternativesProjection::versionsToPlaylists;
    bool trackMarkers = true;
    bool tempoMapAndTimeSignature = true;
    bool routingFolderNesting = true;
    bool trimOverlappingClips = false;  // true: overlapping clips are trimmed

    // Returns the defaults with every switch named in `flags` (exact, case-sensitive
    // keys) set to the flag's value; unknown keys are ignored. "takesToTracks"
    // chooses takesToPlaylists (true) or versionsToPlaylists (false); then
    // "alternativesOff" true chooses off, whatever "takesToTracks" said.
    static TrackDataOptions fromFlagDictionary(const std::map<std::string, bool>& flags);

    // Returns the 28 keys of the Boolean switches, in declaration order.
    static std::span<const std::string_view> switchKeys();

    friend bool operator==(const TrackDataOptions&, const TrackDataOptions&) = default;
};

// The choices of one conversion job. The convert job sets every field.
struct ConversionOptions {
    // Track volumes above the ceiling are lowered by the difference (REAPER writer).
    struct NormalizeVolume {
        double maxDB = 0.0;
        friend bool operator==(const NormalizeVolume&, const NormalizeVolume&) = default;
    };
    struct UnchangedVolume {
        friend bool operator==(const UnchangedVolume&, const UnchangedVolume&) = default;
    };
    using VolumeMode = std::variant<NormalizeVolume, UnchangedVolume>;

    VolumeMode volumeMode = UnchangedVolume{};
    bool copyMedia = false;          // audio media are copied into `audioFolderName` beside the target
    bool copyVideo = false;          // video media are copied into `videoFolderName` beside the target
    bool includeMutedClips = false;  // false: the REAPER writer leaves muted clips out
    RoutingMode routingMode = RoutingMode::convert;
    TrackDataOptions trackData;
    std::string audioFolderName;
    std::string videoFolderName;

    friend bool operator==(const ConversionOptions&, const ConversionOptions&) = default;
};
