#pragma once

#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergRead/Container/CPRAutomationPoint.h"
#include "VantrelSteinbergRead/Container/CPRMidiEvent.h"
#include "VantrelSteinbergTarget/Seed/CPRSeedComposition.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The input of one Cubase/Nuendo project build, as the target projection fills it and
// the builder and its writers read it. Plain values: copying a session copies all of
// it. List order is meaningful: audio tracks, MIDI tracks, groups and folders are
// addressed by their index in their list. Positions and lengths are in seconds unless
// a field says ticks (480 per quarter note); rates in Hz; levels in dB.

// Lane name -> points (dB for "volume", -1...1 for "pan", -100...100 for the surround
// axes, degrees for "rot_z").
using CPRAutomationLanes = std::map<std::string, std::vector<CPRAutomationPoint>>;

// One point of a send's mute lane.
struct CPRMutePoint {
    double seconds = 0.0;
    bool muted = false;
    friend bool operator==(const CPRMutePoint&, const CPRMutePoint&) = default;
};

// Header facts of a WAV or RF64 file: fmt chunk values and the frame count (data size
// divided by channels x bitDepth / 8).
struct CPRWavMeta {
    std::int64_t channels = 0;
    double sampleRate = 0.0;
    std::int64_t bitDepth = 0;
    std::int64_t sampleCount = 0;
    friend bool operator==(const CPRWavMeta&, const CPRWavMeta&) = default;
};

// A clip's attribute record. Lengths in seconds; the writers scale them to samples.
struct CPRClipAttrs {
    bool muted = false;
    bool tailFlag = false;  // sets the clip block's last byte
    std::int64_t pitchSemitones = 0;
    std::int64_t pitchCents = 0;
    double fadeInLength = 0.0;
    double fadeOutLength = 0.0;
    std::optional<std::int64_t> fadeInShape;   // preset number 1...8
    std::optional<std::int64_t> fadeOutShape;  // preset number 1...8
    std::string fadeInShapeType = "spline";    // "spline", "damped_spline" or "linear"
    std::string fadeOutShapeType = "spline";
    std::string fadeInCurve = "linear";  // "linear" or "equal_power"
    std::string fadeOutCurve = "linear";
    std::optional<std::vector<CPRAutomationPoint>> volumeEnvelope;  // seconds, gain in dB
    std::optional<std::int64_t> colorIndex;
    std::int64_t tailSlotValue = 0;  // the gain/lane tail slot; 0 means none
    std::optional<std::int64_t> useCount;
    std::optional<std::string> name;
    std::optional<std::string> crossfadeCurve;  // present: crossfaded from the clip before
    std::optional<double> crossfadeMid;          // fraction of the crossfade length
    std::optional<std::int64_t> crossfadeForm;   // 1...8
    friend bool operator==(const CPRClipAttrs&, const CPRClipAttrs&) = default;
};

// One audio clip.
struct CPRClipSpec {
    std::string mediaPath;  // its normalised form is the media key when poolKey is none
    std::string clipName;
    std::optional<std::string> poolKey;  // clips with one key share one pool entry
    double startSeconds = 0.0;
    std::optional<double> startTicks;
    double durationSeconds = 0.0;
    double sourceInSeconds = 0.0;
    std::optional<double> syncOffsetSeconds;
    double gainDb = 0.0;
    std::string documentClipName;
    std::optional<CPRClipAttrs> attributes;  // none: no attributes
    friend bool operator==(const CPRClipSpec&, const CPRClipSpec&) = default;
};

// One Track Version of an audio track; exactly one version of a track is active and
// its clips are the track's own.
struct CPRVersionSpec {
    std::string name;
    bool isActive = false;
    std::vector<CPRClipSpec> clips;
    friend bool operator==(const CPRVersionSpec&, const CPRVersionSpec&) = default;
};

// The header state of a track: five flags, written as one byte each of a 64-bit word
// in this order (bits 0, 8, 16, 24, 32), and an optional colour index.
struct CPRTrackState {
    bool soloFlagBit0 = false;  // the projection leaves it off
    bool solo = false;
    bool soloSafe = false;
    bool hidden = false;
    bool inactive = false;
    std::optional<std::int64_t> colorIndex;  // index into the event colours
    friend bool operator==(const CPRTrackState&, const CPRTrackState&) = default;
};

// One send of a channel.
struct CPRSendWriteSpec {
    std::int64_t slot = 0;  // 0...7
    std::string destination;
    std::optional<std::string> sourceFormat;  // none: the channel's own format
    double level = 0.0;                       // dB; exactly 0 keeps the template's level
    bool pre = false;
    bool on = false;
    std::optional<double> pan;   // -1...1
    std::optional<double> panR;  // right channel of a stereo source, -1...1
    std::optional<std::vector<CPRAutomationPoint>> volumePoints;  // dB
    std::optional<std::vector<CPRMutePoint>> mutePoints;
    std::optional<std::vector<CPRAutomationPoint>> panPoints;
    std::optional<std::vector<CPRAutomationPoint>> panRPoints;
    friend bool operator==(const CPRSendWriteSpec&, const CPRSendWriteSpec&) = default;
};

// One sub-path of an output bus: its name and speaker type codes.
struct CPRBusSubPath {
    std::string name;
    std::vector<std::int64_t> speakerTypes;
    friend bool operator==(const CPRBusSubPath&, const CPRBusSubPath&) = default;
};

// One output bus to add. Names compare exactly.
struct CPRBusSpec {
    std::string name;
    std::string format;              // "mono", "stereo", "3.0", ... ("quadro" is "4.0")
    std::optional<double> volumeDb;  // none keeps the template's level
    std::vector<CPRBusSubPath> subPaths;
    friend bool operator==(const CPRBusSpec&, const CPRBusSpec&) = default;
};

// One group or FX track.
struct CPRGroupTrackSpec {
    std::string name;
    std::string format;
    std::optional<std::string> output;  // an output bus or another group
    bool unrouted = false;              // without output: true connects to nothing
    std::optional<double> volumeDb;
    std::string kind = "group";  // "group" or "fx"
    std::optional<double> pan;   // a mono channel's panner position, -100...100
    bool flag = false;  // kept in the folder of its kind, not in the top-level track list
    std::optional<std::int64_t> orderIndex;  // the number of audio tracks the session has in front of it
    std::optional<std::string> timebase;  // none is "musical" to the track writer
    CPRAutomationLanes automation;
    std::vector<CPRSendWriteSpec> sends;
    CPRTrackState trackState;
    std::vector<std::string> inputs;  // the session's buses it receives, for what a report names
    friend bool operator==(const CPRGroupTrackSpec&, const CPRGroupTrackSpec&) = default;
};

// One MIDI part. Positions in the track's unit: ticks on a musical track, seconds on a
// linear one.
struct CPRMidiClipSpec {
    std::string sourceID;  // parts of one non-empty source are written once, then shared
    std::string name;
    double start = 0.0;
    double length = 0.0;
    double sourceOffset = 0.0;
    bool muted = false;
    std::vector<CPRMidiEventModel> events;  // timeline positions
    std::optional<std::int64_t> shares;      // index of an earlier part this one repeats
    friend bool operator==(const CPRMidiClipSpec&, const CPRMidiClipSpec&) = default;
};

struct CPRMidiVersionSpec {
    std::string name;
    bool isActive = false;
    std::vector<CPRMidiClipSpec> clips;
    friend bool operator==(const CPRMidiVersionSpec&, const CPRMidiVersionSpec&) = default;
};

// One MIDI, instrument ("instr") or sampler track.
struct CPRMidiTrackSpec {
    std::string name;
    std::string kind = "midi";
    std::optional<std::int64_t> channel;  // 1-based; none keeps the template's
    std::optional<std::int64_t> colour;
    bool hidden = false;
    bool muted = false;  // a MIDI track's channel switched off (an instrument track's mute is its "mute" lane)
    std::optional<std::string> timebase;  // "linear", else musical
    std::vector<CPRMidiClipSpec> clips;
    std::optional<std::int64_t> ordinal;
    std::vector<CPRSendWriteSpec> sends;
    std::optional<std::string> output;
    bool outputOff = false;
    std::vector<CPRMidiVersionSpec> versions;
    // An instrument track's channel: "volume" (dB), "pan", "pan2" (-1...1), "mute" (1 muted).
    CPRAutomationLanes automationLanes;
    // An instrument channel's stereo panner, as an audio track's (CPRAudioTrackSpec); none
    // of either keeps the template's panner.
    std::optional<double> pan;
    std::optional<double> panRight;
    friend bool operator==(const CPRMidiTrackSpec&, const CPRMidiTrackSpec&) = default;
};

// One audio track.
struct CPRAudioTrackSpec {
    std::string name;
    std::string format = "stereo";
    std::optional<std::string> outputName;  // none: the default output
    bool mainOutputDisconnected = false;
    std::vector<CPRSendWriteSpec> sends;
    std::string trackTimebase = "linear";  // "musical" or "linear"
    std::vector<CPRClipSpec> clips;        // empty when the track has versions
    std::optional<CPRTrackState> trackState;
    std::optional<std::string> notes;
    CPRAutomationLanes automationLanes;
    std::optional<std::map<std::string, double>> pannerParameters;
    // A stereo channel's panner, -100...100: with `panRight` the left and right positions
    // of a dual panner, without it a balance at `pan` (none: centred). A mono channel's
    // position is `pan`.
    std::optional<double> pan;
    std::optional<double> panRight;
    std::vector<CPRVersionSpec> versions;
    friend bool operator==(const CPRAudioTrackSpec&, const CPRAudioTrackSpec&) = default;
};

struct CPRMarkerSpec {
    std::string name;
    std::optional<std::string> comment;
    std::optional<double> positionSeconds;
    std::optional<double> positionTicks;
    std::optional<double> endSeconds;  // none for a point marker
    std::optional<double> endTicks;
    std::optional<std::int64_t> colorIndex;
    friend bool operator==(const CPRMarkerSpec&, const CPRMarkerSpec&) = default;
};

struct CPRMarkerLaneSpec {
    std::string name;
    bool linearTimebase = true;  // false: a musical lane, positions in ticks
    std::vector<CPRMarkerSpec> markers;
    friend bool operator==(const CPRMarkerLaneSpec&, const CPRMarkerLaneSpec&) = default;
};

struct CPRSignatureSpec {
    std::int64_t bar = 1;  // 1-based
    std::int64_t numerator = 4;
    std::int64_t denominator = 4;
    friend bool operator==(const CPRSignatureSpec&, const CPRSignatureSpec&) = default;
};

struct CPRTempoPointSpec {
    double seconds = 0.0;
    double bpm = 120.0;
    bool isRamp = false;  // the tempo moves linearly from the point before up to this one
    std::optional<double> ticks;
    friend bool operator==(const CPRTempoPointSpec&, const CPRTempoPointSpec&) = default;
};

// An audio file of the pool without a clip.
struct CPRAudioPoolSpec {
    std::string filePath;
    std::optional<std::string> poolIdentity;  // where the media came from
    std::string name;
    CPRWavMeta wavMeta;
    friend bool operator==(const CPRAudioPoolSpec&, const CPRAudioPoolSpec&) = default;
};

struct CPRTakeRegionSpec {
    std::string name;
    double regionStart = 0.0;
    double regionLength = 0.0;
    double anchor = 0.0;
    std::optional<std::int64_t> regionExtraA;
    std::optional<std::int64_t> regionExtraB;
    friend bool operator==(const CPRTakeRegionSpec&, const CPRTakeRegionSpec&) = default;
};

struct CPRVideoClipSpec {
    std::string path;
    double startSeconds = 0.0;
    double durationSeconds = 0.0;
    double sourceInSeconds = 0.0;
    friend bool operator==(const CPRVideoClipSpec&, const CPRVideoClipSpec&) = default;
};

struct CPRVideoVersionSpec {
    std::string name;
    std::vector<CPRVideoClipSpec> clips;
    bool active = false;
    friend bool operator==(const CPRVideoVersionSpec&, const CPRVideoVersionSpec&) = default;
};

// A video track carries clips or versions, never both.
struct CPRVideoTrackSpec {
    std::string name;
    std::vector<CPRVideoClipSpec> clips;
    std::string notes;  // empty for none
    std::optional<std::int64_t> colorIndex;
    std::vector<CPRVideoVersionSpec> versions;
    friend bool operator==(const CPRVideoTrackSpec&, const CPRVideoTrackSpec&) = default;
};

struct CPRFolderPlan;

// One child of a folder: an audio track (index into audioTracks), a MIDI or
// instrument track (index into midiTracks), or a nested folder (the one element of
// `folder`, held indirectly).
struct CPRFolderChild {
    enum class Kind { audioTrack, midiTrack, folder };
    Kind kind = Kind::audioTrack;
    std::int64_t index = 0;
    std::vector<CPRFolderPlan> folder;
    friend bool operator==(const CPRFolderChild&, const CPRFolderChild&) = default;
};

// One folder track with its content.
struct CPRFolderPlan {
    std::string name;
    bool isOpen = false;
    bool solo = false;
    bool muted = false;
    std::optional<std::int64_t> colour;
    std::vector<CPRFolderChild> children;
    // A top-level folder's place among the audio tracks: the number of audio tracks
    // before it plus 1/4096 per other top-level item since the last of them.
    std::optional<double> orderKey;
    friend bool operator==(const CPRFolderPlan&, const CPRFolderPlan&) = default;
};

// One item of the Arrangement's track list, in the order of the document: an audio
// track (index into audioTracks), a MIDI track (index into midiTracks) or a folder
// (index into folders, with its content).
struct CPRTrackPlace {
    enum class Kind { audioTrack, midiTrack, folder };
    Kind kind = Kind::audioTrack;
    std::int64_t index = 0;
    friend bool operator==(const CPRTrackPlace&, const CPRTrackPlace&) = default;
};

// The whole session; the defaults are the values a build assumes when the document
// gives none.
struct CPRSessionSpec {
    std::vector<CPRAudioTrackSpec> audioTracks;
    std::vector<CPRGroupTrackSpec> groupTracks;
    std::vector<CPRBusSpec> outputBuses;
    std::optional<std::string> mainMixBusName;
    std::optional<double> masterVolumeDb;  // none means 0 dB
    std::vector<CPRMidiTrackSpec> midiTracks;
    std::vector<CPRVideoTrackSpec> videoTracks;
    std::vector<std::string> poolOnlyVideoPaths;
    std::vector<CPRAudioPoolSpec> poolOnlyAudio;
    std::vector<CPRFolderPlan> folders;  // empty: the flat track walk
    // The track list's items in the document's order. Empty: folders without an order
    // key, then the audio tracks with the other folders among them by key, then the
    // MIDI tracks. Tracks a folder holds are written inside it, not listed here; a track
    // neither listed nor held by a folder follows the listed items.
    std::vector<CPRTrackPlace> trackOrder;
    std::vector<CPRMarkerLaneSpec> markerLanes;
    std::vector<CPRTempoPointSpec> tempoPoints;  // empty: one constant tempoBpm
    std::vector<CPRSignatureSpec> signatures;
    std::vector<CPREventColor> eventColors;
    std::map<std::string, CPRWavMeta> wavMetaByPath;  // keyed by normalised path
    std::map<std::string, std::vector<CPRTakeRegionSpec>> takeRegionsByMediaKey;
    std::map<std::string, double> poolMediaValues;
    std::string timebase = "linear";
    double tempoBpm = 120.0;
    std::optional<double> lengthSeconds;  // none: the base's
    double sampleRate = 48000.0;
    std::int64_t bitDepth = 24;  // 32 and above: the 32-bit float record format
    std::int64_t frameRateCode = 2;
    std::optional<std::int64_t> panLawCode;  // none: the base's
    std::int64_t displayFormatCode = 2;
    std::optional<std::int64_t> timeScalePerspective;  // 0...4
    double timeDisplayOffset = 0.0;
    std::int64_t barDisplayOffset = 0;
    double startTimeSeconds = 0.0;
    friend bool operator==(const CPRSessionSpec&, const CPRSessionSpec&) = default;
};

namespace CPRSessionSpecs {

// True when the record carries nothing to write: no mute or tail flag, no pitch, both
// fade lengths exactly 0 (a NaN length counts as set), no envelope, preset, colour, use
// count, crossfade curve or form, and a tail slot of 0. Shape types, curves, the name
// and the crossfade midpoint do not count.
bool isDefault(const CPRClipAttrs& attributes);

// The five flags packed one byte each (bits 0, 8, 16, 24, 32) in the record's order.
std::uint64_t trackStateFlags(const CPRTrackState& state);

// Adds a take region to the media key's list; a region named like one already there is
// merged into it: the smaller start, the larger end, the smaller anchor.
void registerTakeRegion(std::map<std::string, std::vector<CPRTakeRegionSpec>>& table, const std::string& mediaKey,
                        const CPRTakeRegionSpec& region);

// Anchors straight from points that all carry ticks, stably sorted by tick (a tick that
// is not a number sorts last).
std::vector<CPRTempoAnchor> tempoAnchorsFromPoints(const std::vector<CPRTempoPointSpec>& points);

// The points as (seconds, bpm, ramp), the input of the construction from seconds.
std::vector<CPRSecondsTempoPoint> secondsTempoInput(const std::vector<CPRTempoPointSpec>& points);

// The tempo map of a build: from the ticks when every point carries a finite tick,
// otherwise from seconds with `defaultBpm` as the default tempo (an empty list gives no
// anchors: the default tempo holds throughout).
std::vector<CPRTempoAnchor> buildTempoAnchors(const std::vector<CPRTempoPointSpec>& points, double defaultBpm);

// The seed's signature list: one entry per point, same order, same values.
std::vector<CPRSignatureInput> seedSignatures(const std::vector<CPRSignatureSpec>& signatures);

// The instrument tracks (kind exactly "instr"), in order.
std::vector<CPRMidiTrackSpec> instrumentTrackSpecs(const std::vector<CPRMidiTrackSpec>& tracks);
// True when some MIDI track, or some version of one, has a part.
bool anyMidiContent(const std::vector<CPRMidiTrackSpec>& tracks);

// Where the session's content ends, in seconds: the latest end of an audio, video or
// MIDI clip (of a track or of any of its versions) or of a marker; 0 for a session
// without any. Ticks are turned into seconds on the session's tempo map.
double contentEndSeconds(const CPRSessionSpec& session);
// True when some clip's attributes give a tail slot value (not 0).
bool anyClipWithAttributeField15(const std::vector<CPRClipSpec>& clips);

}  // namespace CPRSessionSpecs
