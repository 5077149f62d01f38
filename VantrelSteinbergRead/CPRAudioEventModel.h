#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the project reader learns about audio material: events placed on tracks (or in
// Track Versions, or inside other events), their fades, the descriptors of their audio
// files, and the nodes of the pool tree. Positions and lengths are samples at the
// project rate, except an event's `start`, which is ticks (480 per quarter note) on a
// musical track and seconds on a linear one.

// One point of a curve. In a fade curve x is a position divided by the fade length and
// y the stored level; in a volume envelope x is samples from the event start and y a
// linear gain.
struct CPRCurvePoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CPRCurvePoint&, const CPRCurvePoint&) = default;
};

// The curve class of a fade object: a linear, an equal-power interpolator, a framed or a
// constrained ("damped") spline. A small number rather than the class's name: every event
// of a large arrangement holds two fades.
enum class CPRFadeShape : std::uint8_t { linear, equalPower, spline, dampedSpline };

// "linear", "equal_power", "spline" or "damped_spline": the shape's name as the import
// carries it.
std::string_view cprFadeShapeName(CPRFadeShape shape);
std::ostream& operator<<(std::ostream& out, CPRFadeShape shape);

struct CPRFadeModel {
    double length = 0.0;     // samples: the x of the curve's last point
    double curvature = 0.5;  // the stored curve parameter; 0.5 when none is stored
    CPRFadeShape shape = CPRFadeShape::linear;
    std::optional<std::int64_t> presetIndex;  // 1-based number of the matching fade preset
    std::int64_t objectOffset = 0;            // absolute offset of the curve's last point
    friend bool operator==(const CPRFadeModel&, const CPRFadeModel&) = default;
};

// The descriptor of an audio file as an "AudioFile" object stores it. The three words
// are carried unchanged. Every real project shows word 8 as the bits per sample, word 12
// as the channel count and word 10 as the bytes per frame (16-bit stereo: 16, 4, 2;
// 32-bit mono: 32, 4, 1), which is how the import reads its format hints.
struct CPRAudioFileModel {
    std::int64_t frameCount = 0;
    std::int64_t descriptorWord8 = 0;   // bits per sample
    std::int64_t descriptorWord12 = 0;  // channels
    double sampleRate = 0.0;
    std::int64_t descriptorWord10 = 0;  // bytes per frame
    std::string name;
    friend bool operator==(const CPRAudioFileModel&, const CPRAudioFileModel&) = default;
};

// One audio file of an event's clip. `reference` is the position of the "AudioFile"
// object's size field minus the archive base.
struct CPRClipFileRef {
    std::int64_t reference = 0;
    std::string path;  // normalised
    std::optional<CPRAudioFileModel> file;
    friend bool operator==(const CPRClipFileRef&, const CPRClipFileRef&) = default;
};

// A piece of a clip, [clipPosition, clipPosition + length), that plays the file named by
// `reference` from `fileOffset` on; all in samples.
struct CPRClusterSegment {
    std::int64_t reference = 0;
    double fileOffset = 0.0;
    double length = 0.0;
    double clipPosition = 0.0;
    friend bool operator==(const CPRClusterSegment&, const CPRClusterSegment&) = default;
};

struct CPRRegionMarker {
    std::string name;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    friend bool operator==(const CPRRegionMarker&, const CPRRegionMarker&) = default;
};

// The range an audio part ("MAudioPartEvent") plays on its track, [start, end), in the
// unit of an event's `start`, and where the part's frame lies in the file.
struct CPRAudioPartRange {
    double start = 0.0;
    double end = 0.0;
    std::int64_t frameOffset = 0;
    friend bool operator==(const CPRAudioPartRange&, const CPRAudioPartRange&) = default;
};

struct CPRAudioEventModel {
    double start = 0.0;   // ticks on a musical track, seconds on a linear one
    double length = 0.0;  // samples
    double offset = 0.0;  // samples into the source
    std::optional<double> syncPoint;  // samples into the source (RIFF containers only)
    double gainDB = 0.0;
    std::int64_t gainRecordOffset = -1;  // absolute offset of the stored gain; -1 when none
    std::int64_t pitchSemitones = 0;
    std::int64_t pitchCents = 0;
    std::int64_t laneIndex = 0;     // 0 is the main lane
    std::int64_t recordStamp = 0;   // larger is a newer recording
    std::int32_t compPriority = 0;  // RIF2 lane comps; the stored u32 pattern
    // The flags lie together, beside the one narrow number: each apart took a word of its
    // own, and a large arrangement holds an event per item.
    bool muted = false;
    bool trailingFlag = false;
    bool audible = true;  // not muted
    bool isActiveTake = false;
    bool isNested = false;
    bool hasInlineFNPath = false;
    std::optional<std::int64_t> colorIndex;
    std::string name;
    std::optional<CPRFadeModel> fadeIn;
    std::optional<CPRFadeModel> fadeOut;
    std::vector<CPRCurvePoint> volumeCurve;  // (samples from the event start, linear gain)
    std::int64_t volumeCurveOffset = -1;
    std::optional<CPRAudioFileModel> audioFile;
    std::string path;
    std::string altPath;
    std::optional<std::int64_t> clipRef;
    std::optional<std::int64_t> fnPathRef;
    std::optional<std::string> mediaKey;  // "steinberg:path:" + the normalised path
    std::vector<CPRClipFileRef> clipFiles;  // the first is the clip's file
    std::vector<CPRClusterSegment> clusterSegments;
    std::vector<CPRRegionMarker> regionMarkers;
    // The value before the clip's "AUID": where the clip's file began on the project's
    // timeline when it was recorded, in seconds; -1 for a file that was not recorded here.
    // (In the real projects it plus the event's offset is the event's recording time, and
    // the third word of each region marker is it plus the region's start.)
    double regionValue = 0.0;
    // For an event inside an audio part: the part that holds it. The event's `start` is
    // then already on the track (the part's start, less the part's offset, plus the start
    // stored in the part); the event plays only inside the part's range.
    std::optional<CPRAudioPartRange> part;
    friend bool operator==(const CPRAudioEventModel&, const CPRAudioEventModel&) = default;
};

// What the pool's resolution reads of an arrangement event that plays a clip (one with
// clip files or cluster segments): the clip, its files and segments and the paths that
// name them, with the meaning they have in CPRAudioEventModel. A large arrangement has
// one such event per item, read beside its track's copy: its position, fades, name and
// the like are the track event's business and are not held twice.
struct CPRPoolClipModel {
    std::optional<CPRAudioFileModel> audioFile;
    std::string path;
    std::optional<std::int64_t> clipRef;
    std::optional<std::int64_t> fnPathRef;
    bool hasInlineFNPath = false;
    std::vector<CPRClipFileRef> clipFiles;  // the first is the clip's file
    std::vector<CPRClusterSegment> clusterSegments;
    std::vector<CPRRegionMarker> regionMarkers;
    double regionValue = 0.0;
    friend bool operator==(const CPRPoolClipModel&, const CPRPoolClipModel&) = default;
};

// One "AudioFile" object of a pool clip.
struct CPRPoolAudioFile {
    std::int64_t descriptorRef = 0;  // relative to the archive base
    std::optional<CPRAudioFileModel> audioFile;
    friend bool operator==(const CPRPoolAudioFile&, const CPRPoolAudioFile&) = default;
};

// A node of the audio or video pool tree. Children are held by value: a tree belongs to
// the model that holds it.
struct CPRPoolNode {
    bool isFolder = false;
    bool isTrash = false;  // the pool's Trash folder: files the user threw away
    std::string name;
    std::int64_t id = 0;
    std::string path;
    std::string altPath;
    // Every AudioFile object of a clip leaf in stored order (an edited clip owns its
    // original and its edit files); the first is the leaf's own file. A leaf with none is
    // no pool file. Each node of a large pool (a written project has an entry record for
    // every file) would otherwise hold a copy of the first beside them.
    std::vector<CPRPoolAudioFile> audioFiles;
    std::vector<CPRPoolNode> folders;
    std::vector<CPRPoolNode> files;
    friend bool operator==(const CPRPoolNode&, const CPRPoolNode&) = default;
};
