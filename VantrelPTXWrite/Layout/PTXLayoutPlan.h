#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct PTXMarkerSpec;
struct PTXTempoPointSpec;

// The session layout plan: every number that more than one writer stage must
// agree on (track and lane object IDs, ordinals, folder visibility, send rows,
// automation lanes, marker rulers), fixed once per build before any block is
// written. This holds the plan's rows, its fault, the operations on single rows
// and the bindings to the session buffer; the construction from a session spec
// comes with the spec model.
struct PTXLayoutPlan {
    // One automation point of the spec: a sample (or tick) position, a value, a third word.
    using Point = PTXAutomationPoint;

    struct SendRow {
        std::int64_t slot = 0;
        std::string destination;
        bool active = true;
        bool preFader = false;
        std::optional<std::int64_t> initialVolume;
        std::optional<std::int64_t> initialPan;
        std::optional<std::int64_t> initialRightPan;
        bool initiallyMuted = false;
        bool muteIsStatic = true;
        bool hasLFEAutomation = false;
        bool needsFullPanner = false;
        std::vector<std::pair<std::uint8_t, std::vector<Point>>> lanes;
        friend bool operator==(const SendRow&, const SendRow&) = default;
    };

    struct TrackRow {
        std::int64_t trackIndex = 0;
        std::string name;
        std::string mainPlaylistName;
        std::string kind;
        std::optional<std::vector<std::byte>> objectID;
        std::vector<std::byte> secondaryObjectID;
        std::optional<std::int64_t> midiOrdinal;
        std::optional<std::int64_t> midiLaneOrdinal;
        std::string format;
        bool ticksTimebase = false;
        std::int64_t visibleOrdinal = 0;
        std::int64_t videoFirstPosition = 0;
        std::int64_t videoLastPosition = 0;
        bool isInFolder = false;
        bool folderOpen = true;
        std::optional<std::string> output;
        std::vector<std::string> additionalOutputs;
        std::optional<std::string> input;
        std::string notes;
        std::optional<std::uint16_t> color;
        std::vector<std::pair<std::int64_t, std::vector<std::byte>>> insertPayloads;
        std::vector<SendRow> sends;
        bool hasLFEAutomation = false;
        bool hasSurroundPan = false;
        std::optional<std::vector<Point>> volumeLane;
        std::optional<std::vector<Point>> muteLane;
        std::optional<std::vector<Point>> panLane;
        std::optional<std::vector<Point>> rightPanLane;
        std::map<std::string, std::vector<Point>> surroundPanLanes;
        std::optional<std::int64_t> initialVolume;
        std::optional<std::int64_t> staticPan;
        std::optional<std::int64_t> staticRightPan;
        bool active = true;
        bool hidden = false;
        bool solo = false;
        bool soloSafe = false;
        bool initiallyMuted = false;
        friend bool operator==(const TrackRow&, const TrackRow&) = default;
    };

    struct LaneRow {
        std::int64_t trackIndex = 0;
        std::optional<std::int64_t> laneIndex;
        std::string playlistName;
        std::vector<std::byte> objectID;
        std::vector<std::byte> secondaryObjectID;
        std::int64_t ordinal = 0;
        std::optional<std::int64_t> nextOrdinal;
        std::optional<std::int64_t> laneOrdinal;
        friend bool operator==(const LaneRow&, const LaneRow&) = default;
    };

    struct RouteRow {
        std::string name;
        std::uint16_t busOrdinal = 0;
        std::uint8_t rowKind = 0;
        std::optional<std::uint8_t> valueA;
        std::optional<std::uint8_t> valueB;
        std::vector<std::byte> identity;
        std::vector<std::byte> secondaryIdentity;
        friend bool operator==(const RouteRow&, const RouteRow&) = default;
    };

    struct VideoRow {
        std::int64_t trackIndex = 0;
        std::int64_t videoIndex = 0;
        std::int64_t mainPlaylistOrdinal = 0;
        std::vector<std::int64_t> extraPlaylistOrdinals;
        std::vector<std::string> playlistNames;
        bool isFirst = false;
        friend bool operator==(const VideoRow&, const VideoRow&) = default;
    };

    struct MarkerRow {
        std::int64_t laneIndex = 0;
        std::int64_t indexInLane = 0;
        std::int64_t number = 0;
        std::string name;
        std::string comments;
        std::int64_t position = 0;
        std::optional<std::int64_t> end;
        std::optional<std::int64_t> tickPosition;
        std::optional<std::int64_t> endTick;
        std::optional<std::array<std::uint8_t, 3>> color;
        friend bool operator==(const MarkerRow&, const MarkerRow&) = default;
    };

    struct MarkerLaneRow {
        std::int64_t laneIndex = 0;
        std::string name;
        std::vector<MarkerRow> markers;
        friend bool operator==(const MarkerLaneRow&, const MarkerLaneRow&) = default;
    };

    // One MIDI lane identity handed to the MIDI clip pipeline.
    struct LaneIdentity {
        std::int64_t position = 0;  // 1-based
        std::int64_t laneOrdinal = 0;
        std::vector<std::byte> identity;
        friend bool operator==(const LaneIdentity&, const LaneIdentity&) = default;
    };

    // The failures of the plan and of every writer stage that checks a template
    // layout against it: BuildFailure values of code `layout`, whose message is
    // the whole text of their kind.
    struct Fault {
        static BuildFailure missingTrackRow(std::int64_t index);
        static BuildFailure midiLanesWithoutContainer(const std::string& track, const std::string& kind);
        static BuildFailure laneContainerOutOfRange(const std::string& track, std::int64_t expected,
                                                    std::int64_t built);
        static BuildFailure unexpectedLayout(const std::string& site, const std::string& detail);
        static BuildFailure identityMismatch(const std::string& track, const std::string& expected,
                                             const std::string& found);
        static BuildFailure laneIndexOutOfRange(const std::string& track, std::int64_t index, std::int64_t laneCount);
        static BuildFailure rangeMarkerWithoutEnd(const std::string& marker);
    };

    std::vector<TrackRow> trackRows;
    std::vector<LaneRow> laneRows;
    bool interleaved = false;
    std::string sessionFilePath;
    std::vector<std::int64_t> midiTrackIndices;
    std::map<std::int64_t, std::vector<std::int64_t>> laneOrdinalsByTrack;
    std::map<std::string, RouteRow> routingCatalog;
    std::vector<VideoRow> videoRows;
    std::vector<MarkerLaneRow> markerLanes;
    std::vector<MarkerRow> markers;
    std::optional<std::int64_t> videoRegistryOwner;
    friend bool operator==(const PTXLayoutPlan&, const PTXLayoutPlan&) = default;
};

// The operations on a plan and its rows.
namespace PTXLayoutPlans {

// The slot number (1-10) of a send slot letter "A" to "J", any case; nothing otherwise.
std::optional<std::int64_t> sendSlotNumber(std::string_view letter);

// AF C0 60 E6, then the low 32 bits of n little-endian.
std::vector<std::byte> makeObjectID(std::int64_t n);

// The input made 8 bytes long (zero-padded or cut), with its last four bytes, a
// little-endian counter, increased by 1 (wrapping).
std::vector<std::byte> deriveSecondaryObjectID(std::span<const std::byte> objectID);

// Mute automation as steps: one point per time where the value changes, the
// first at the earliest time; every aux 0.
std::vector<PTXLayoutPlan::Point> normaliseMuteSteps(std::span<const PTXLayoutPlan::Point> points);

// The send row of one send (slot letter, send, the sending track's channel
// format); nothing for a slot letter outside "A" to "J".
std::optional<PTXLayoutPlan::SendRow> makeSendRow(std::string_view letter, const PTXSendSpec& send,
                                                  std::string_view trackFormat);

// An Instrument track on the tick timebase keeps its automation in ticks: each
// position p becomes the tick of (p / sampleRate - startSeconds) through the
// tempo map. Any other track's points come back unchanged. Throws BuildFailure (time)
// for a sample rate that is not positive or a tick that does not fit 64 bits.
std::vector<PTXLayoutPlan::Point> ticksForInstrument(std::span<const PTXLayoutPlan::Point> points,
                                                     std::string_view kind, bool ticksTimebase,
                                                     std::int64_t sampleRate,
                                                     std::span<const PTXTempoPointSpec> tempoMap, double startSeconds);

// True when a closed folder holds the track, directly or further up; a folder
// chain that loops counts as closed. A folder missing from the open map is open.
bool isHiddenByClosedFolder(const std::string& track, const std::map<std::string, std::string>& parentByChild,
                            const std::map<std::string, bool>& folderOpenByName);

// True for a marker of kind "range" or with an end (in samples or ticks).
bool isRangeMarker(const PTXMarkerSpec& marker);

// A copy of the row of the track at `index`; throws Fault (missingTrackRow).
PTXLayoutPlan::TrackRow trackRow(const PTXLayoutPlan& plan, std::int64_t index);

// The video row at `index`, or nothing.
std::optional<PTXLayoutPlan::VideoRow> videoRowIfPresent(const PTXLayoutPlan& plan, std::int64_t index);

// The MIDI lane identities: lanes with a next ordinal, sorted by it.
std::vector<PTXLayoutPlan::LaneIdentity> ordinalIdentities(const PTXLayoutPlan& plan);

// The ordinal of the one registry row that owns the video registry block (a
// row of 34, 49, 64 ... bytes, kind 1, whose first address is the 0x1055
// block). Throws Fault (unexpectedLayout, "<video registry>").
std::int64_t locateVideoRegistryOwner(std::span<const std::byte> session);

// Sets the plan's video registry owner from the session; clears it without
// reading the session when the plan has no video rows. Throws like locateVideoRegistryOwner.
void bindVideoRegistry(PTXLayoutPlan& plan, std::span<const std::byte> session);

}  // namespace PTXLayoutPlans
