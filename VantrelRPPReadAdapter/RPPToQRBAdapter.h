#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPReadAdapter/RPPMediaFacts.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPToQRBMIDI.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/QRBSession.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ConversionCancellationToken;

// Switches of the REAPER import that the engine takes from its environment
// once, not from a request.
struct RPPImportSettings {
    // Surround panners are routed to their output bus but not converted
    // (LORNIVAX_SKIP_SURROUND_PAN=1, for diagnosing a panner conversion).
    bool skipSurroundPanners = false;
};

// Converts a parsed REAPER project into a QRB session for the target (absent
// when the job's target is none of Pro Tools, Cubase, Nuendo), recording every
// change, drop and doubt in the report. Relative media paths are resolved
// against `projectFolder`. Throws only ConversionCancellationError, tested
// between tracks when a token is given; an ambiguous MIDI pool is left in the
// report for RPPPreflightReport::throwIfMIDIPoolIdentityAmbiguous. `media` is
// the request's look at its media files, for the request's later steps to ask
// again without a second look (none: the conversion looks on its own).
QRBSession convertRPPToQRB(const RPPProject& project, const std::optional<std::string>& projectFolder,
                           const TrackDataOptions& options, std::optional<RPPConvertTarget> target,
                           RPPPreflightReport& report, const ConversionCancellationToken* cancellation = nullptr,
                           const RPPImportSettings& settings = {}, MediaAvailability* media = nullptr);
// The same for a project the caller gives up: each track's items are released
// once the track is converted, so that a large project and the session made of
// it are not held whole at once. The session is the one the kept project gives.
QRBSession convertRPPToQRB(RPPProject&& project, const std::optional<std::string>& projectFolder,
                           const TrackDataOptions& options, std::optional<RPPConvertTarget> target,
                           RPPPreflightReport& report, const ConversionCancellationToken* cancellation = nullptr,
                           const RPPImportSettings& settings = {}, MediaAvailability* media = nullptr);

namespace RPPToQRBAdapter {

// Tracks the caller gives up to the conversion: the very tracks converted, and
// the MIDI source entries of their items.
struct ReleasableTracks {
    std::span<RPPTrack> tracks;
    RPPMIDISourceIDs* midiSourceIDs = nullptr;
};

struct TrackConversionInput {
    std::int64_t sampleRate = 48000;
    std::optional<std::string> projectFolder;
    const std::map<std::string, std::string, std::less<>>* trackNotes = nullptr;
    std::vector<RPPTempoListPoint> tempoList;
    double tempo = 120.0;
    std::int64_t timeLockMode = 0;
    bool playlistsFromLanes = true;
    bool playlistsFromTakes = true;
    std::optional<std::int64_t> masterChannelCount;
    TrackDataOptions options;
    const ConversionCancellationToken* cancellation = nullptr;  // tested before each track
    RPPMediaFacts* media = nullptr;  // the conversion's media facts; none: the files are looked at afresh
    const RPPMIDISourceIDs* midiSourceIDs = nullptr;  // the source of each MIDI item (RPPToQRBMIDI::resolvePools)
    bool skipSurroundPanners = false;                 // RPPImportSettings::skipSurroundPanners
    // When set, each track's items and envelopes are released once the track is
    // converted (the passes after the track loop look at routing only); none: the
    // tracks stay as they are.
    ReleasableTracks* releasable = nullptr;
    // A session of this many items or more (over two tracks or more) has its
    // tracks' clips made ahead on up to `itemsAheadThreads` threads (0: as the
    // machine allows, at most three beside the caller's).
    std::size_t itemsAheadThreshold = 4096;
    std::size_t itemsAheadThreads = 0;
};

struct TrackConversionResult {
    std::vector<QRBTrack> tracks;
    std::vector<QRBBus> buses;
    std::vector<QRBPoolFile> poolFiles;
    std::optional<std::string> crFormat;
    std::vector<QRBSubPath> crSubPaths;
    std::map<std::string, std::string> mediaNames;  // media file name to resolved path
    std::vector<std::string> mainTrackNames;        // per REAPER track, the name of its main QRB track
};

// Converts the tracks in project order into QRB tracks, buses and the media
// pool, routes folders, sends and the master, and applies the report statistics.
TrackConversionResult convertTracks(std::span<const RPPTrack> tracks, const TrackConversionInput& input,
                                    RPPPreflightReport& report);

// The clips sorted by start (stable); wherever a clip overlaps its predecessor
// by a sample or more, neither lies within the other, and both fade there or
// neither does, the predecessor's fade-out and the clip's fade-in become one
// crossfade both carry. Clips that carry their unrounded spans
// (exactStartSamples, exactEndSamples) are measured on those.
std::vector<QRBNestedClip> linkCrossfades(std::vector<QRBNestedClip> clips);

// The positions in a list that linkCrossfades returned of the clips that lie
// within their predecessor, or it within them, and overlap it by a sample or more.
std::vector<std::size_t> nestedClips(const std::vector<QRBNestedClip>& linked);

}  // namespace RPPToQRBAdapter
