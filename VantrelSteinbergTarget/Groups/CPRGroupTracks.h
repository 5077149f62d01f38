#pragma once

#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergTarget/Groups/CPRGroupRouting.h"
#include "VantrelSteinbergTarget/Mixer/CPRChannelSends.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Group and FX tracks of a Cubase/Nuendo project: an MDeviceTrackEvent child of the
// Arrangement whose MTrack holds a group (type 4) or FX (type 5) channel node. A track is
// written from the brick of one a saved project holds, of its kind and channel format,
// with its name, Bus UIDs, output, identifier, timebase, length, colour, header flags and
// volume lane, in the top-level track list at the session's place or inside a folder of
// its kind ("Group Tracks", "FX Channels").

// A group or FX track brick: its bytes from the track event's class word to its end, the
// class word heading each of its objects (all name classes declared outside it), the
// declaration a project lacking one of those classes gets (the bytes of the saved
// project's declaration run), where its MTrack's class word is, its kind and format, and
// the 12-byte musical event-list prefix it was saved with.
struct CPRGroupTrackTemplate {
    std::vector<std::byte> bytes;
    std::vector<std::pair<std::int64_t, std::string>> classWords;
    std::map<std::string, std::vector<std::byte>> declarations;
    std::int64_t mtrack = 0;
    std::string kind;    // "group" or "fx"
    std::string format;  // of its own input bus
    std::array<std::byte, 12> musicalPrefix{};
    friend bool operator==(const CPRGroupTrackTemplate&, const CPRGroupTrackTemplate&) = default;
};

namespace CPRGroupTracks {

// The folder name Cubase gives the tracks of a kind.
std::string folderName(const std::string& kind);

// Cuts the group or FX track whose track event's class word is at `start` (its object
// ending at `end`) out of a saved project. The channel's insert slots are emptied: a
// brick carries no effect of the project it came from. Throws CPRError naming the byte
// when the range holds no such track, a class word names no declaration, or its event
// lists do not carry the project's musical prefix three times.
CPRGroupTrackTemplate harvestGroupTrackBrick(std::span<const std::byte> project, std::int64_t start, std::int64_t end);

// What the tracks of one build share.
struct CPRGroupTrackBuild {
    // The bricks by (kind, format); a kind "group" track of format "7.1.2" takes the 7.1
    // group brick, grown.
    std::map<std::pair<std::string, std::string>, CPRGroupTrackTemplate> templates;
    std::array<std::byte, 12> musicalPrefix{};  // of the project the tracks go into
    // The Bus UID of the project's main output, for a track that keeps the default output:
    // a brick's own output names a bus of the project it was saved in.
    std::optional<std::int64_t> defaultOutputBusUID;
    bool plus12Scale = true;  // the project's fader scale, for a track's level
    // What a track's sends may name (output buses, groups, FX tracks), and the MultiPanners
    // of sends into buses of more than two channels; none: the sends are named as not written.
    const CPRChannelSends::CPRSendDestinations* sendDestinations = nullptr;
    const CPRChannelSends::CPRMultiPanners* multiPanners = nullptr;
    double sessionLengthSeconds = 86400.0;
    double tempoBpm = 120.0;
    std::vector<CPRTempoAnchor> tempoAnchors;
    std::vector<std::string> notes;  // what was written differently from asked
    // The channels of each kind ("group", "fx") the build has written: the next one's
    // identifier counts on from them, whichever call writes it.
    std::map<std::string, std::int64_t> channelsWritten;
};

// The label a group or FX track's notes begin with: "Group 'X'" or "FX track 'X'".
std::string trackLabel(const std::string& kind, const std::string& name);

// What of a track's header state its brick does not take, one note each, as the build
// names it: the inactive state on a brick whose state list has no place for it, and all
// of it on a brick whose state list or channel does not read (a solo state needs the
// channel's RuntimeID→VUSelect slot).
std::vector<std::string> headerStateNotWritten(const CPRGroupTrackTemplate& brick, const std::string& kind,
                                               const std::string& name, const CPRTrackState& state);

// The brick of one resolved track: its template renamed, Bus UIDs, output, identifier
// ("GroupChannel", "GroupChannel 2", ..., "FxChannel", ...) by `channelIndex` (its place
// among the tracks of its kind, from 0), timebase, length, level, a mono channel's pan and
// the sends (when given) set; a track without output
// of its own goes to the project's main output. Class words are not yet bound. Throws
// CPRError "no <kind> template for format '<format>'", when the main output is needed and
// not known, and for a template whose layout these edits do not fit.
CPRGroupTrackTemplate buildGroupTrackBrick(const CPRGroupResolved& track, std::int64_t channelIndex,
                                           CPRGroupTrackBuild& build);

// The project with the tracks appended: the groups (and tracks of other kinds) in a
// "Group Tracks" folder, then the FX tracks in an "FX Channels" folder, each folder at the
// end of the Arrangement's track list (or of the folder whose head is at `intoFolder`),
// with its index rows and layout entries; the tracks' class words name the project's
// declarations in front of them, or a declaration of their own where the project has
// none. RuntimeIDs and plug-in instances are made the project's own. Throws CPRError.
std::vector<std::byte> appendGroupTracks(std::span<const std::byte> project, const std::vector<CPRGroupResolved>& tracks,
                                         CPRGroupTrackBuild& build, std::optional<std::int64_t> intoFolder = std::nullopt);

// The project with the tracks in the Arrangement's top-level list, track k in front of
// the child `before[k]` counts among the children the project has now (its number of
// children or more: at the list's end), tracks of one place in the order given. A track
// that names a class a child from its place on declares, and nothing in front of it does,
// stands behind that child. Each gets its index row and layout entries; channel
// identifiers count each kind in the order given. Throws CPRError.
std::vector<std::byte> insertGroupTracks(std::span<const std::byte> project, const std::vector<CPRGroupResolved>& tracks,
                                         const std::vector<std::size_t>& before, CPRGroupTrackBuild& build);

}  // namespace CPRGroupTracks
