#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Projection/CPRTimelineProjection.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

// The clips of one audio track as the clips (or the Track Versions) of a Cubase/Nuendo
// audio track: each clip's media file found, positions in seconds (and project ticks on
// musical tracks), clips that run past their media trimmed, clips that cannot carry
// audio dropped with a note, fades mapped to the project's fade presets and curves.
namespace QRBToSteinbergAudioAdapter {

// A clip's media file that is not on disk: the format the pool entry is given. The file
// is the clip's media path, the clip the one at `clip` in the result's clips, or in the
// clips of its version `version` when it has versions (0 without): a copy of the path
// for each missing clip was as large as the clips' own.
struct MissingMedia {
    std::size_t version = 0;
    std::size_t clip = 0;
    CPRWavMeta placeholder{};
    bool activeSequence = true;  // false for clips of versions that do not play
    friend bool operator==(const MissingMedia&, const MissingMedia&) = default;
};

struct Result {
    std::vector<CPRClipSpec> clips{};        // empty when the track has Track Versions
    std::vector<CPRVersionSpec> versions{};  // empty without Track Versions
    std::vector<std::string> notes{};
    std::vector<MissingMedia> missingMedia{};
    // Recorded media of the clips, by normalised media path: the take regions of the
    // file and the time it was recorded at (seconds), and the pool files they came from.
    std::map<std::string, std::vector<CPRTakeRegionSpec>> takeRegions{};
    std::map<std::string, double> recordingTimes{};
    std::set<const QRBPoolFile*> recordedFiles{};
    friend bool operator==(const Result&, const Result&) = default;
};

// The session's pool files by their `id`, in pool order: a clip finds its own without a
// walk over the whole pool (a session of many clips and files would take a walk per clip).
// The ids are viewed in the session's own texts, which the index must not outlive. The
// files of all ids lie in one list, those of an id together, and each id in one array,
// found from its hash in the slots after it (a table of a node and a list for each of
// 100,000 ids cost each file two allocations and each lookup a walk from a bucket to its
// node and to its list). Only looked up by id, never walked.
class PoolIndex {
public:
    // The files of the id, in pool order; none when no file has it.
    std::span<const QRBPoolFile* const> filesOf(std::string_view id) const;

private:
    friend PoolIndex indexPool(const QRBSession& session);
    struct Slot {
        std::size_t hash = 0;
        const char* id = nullptr;
        std::size_t length = 0;
        std::uint32_t first = 0;  // in `files`
        std::uint32_t count = 0;  // 0: a free slot
    };
    // The slot of the id, or the free slot where it would go.
    std::size_t slotOf(std::string_view id, std::size_t hash) const;
    std::vector<Slot> slots;
    std::vector<const QRBPoolFile*> files;
};
PoolIndex indexPool(const QRBSession& session);
// The pool files that carry take regions or a recording time, by the file name of their path.
using PoolFilesByName = std::unordered_map<std::string, std::vector<const QRBPoolFile*>>;
PoolFilesByName indexRecordedPoolFiles(const QRBSession& session);

struct Context {
    double sampleRate = 48000.0;
    std::optional<std::filesystem::path> audioFolder{};
    const QRBToSteinbergTimelineAdapter::Projection* timeline = nullptr;
    const QRBSession* session = nullptr;
    const PoolIndex* pool = nullptr;  // of `session`; without it the pool is walked
    const PoolFilesByName* recordedByFileName = nullptr;  // of `session`; without it the pool is walked
    // Whether each path asked about so far is a file: many clips play one file, and
    // the file system is asked once per path. Without it every clip asks. Only
    // looked up by path (the paths of a session share long folder prefixes, which
    // an ordered map would compare on each step), never walked.
    std::unordered_map<std::string, bool>* fileChecks = nullptr;
    // Whether a name of the session's overrides may hold a path separator; where none does
    // (overridesNameSeparatedPaths), a recorded text that holds one is not looked for among
    // them: a clip's recorded path mostly has a folder, the overrides' names mostly not.
    bool separatedOverrideNames = true;
};

// Whether a name of the session's overrides holds a path separator ("/" or "\\").
bool overridesNameSeparatedPaths(const QRBSession& session);

// The recorded facts of a clip's source: the regions and the recording time of its pool
// file (found by the clip's pool id, a later file of the id replacing an earlier one,
// else by the file name of the source path, the first file winning), as take regions in
// seconds of the file with their sample values carried where the file plays at the
// session's rate. None when the source has neither.
struct SourceRegions {
    std::vector<CPRTakeRegionSpec> regions{};
    std::optional<double> recordingTime{};
    const QRBPoolFile* regionFile = nullptr;
};
std::optional<SourceRegions> regionsForSource(const QRBNestedClip& clip, const std::string& sourceFile,
                                              const Context& context);

// The clips of one sequence on the lanes of a Cubase/Nuendo track. Without takes every
// clip lies on the main lane (0). A clip with two or more takes gives each take as a clip
// of the clip's span, take t on lane t (the lane the take was recorded on, when every take
// and every clip under the takes says which lane and no two of them claim one lane at once;
// else the lanes are compacted, with a note when some said); only the take that plays is
// left unmuted. The clips under a clip's takes (within their span, or recorded on a lane) lie on
// the lanes below its takes; a clip that only crosses the span's edge stays on the main lane.
struct LaneLayout {
    std::vector<QRBNestedClip> clips{};
    std::vector<std::int64_t> lanes{};
    friend bool operator==(const LaneLayout&, const LaneLayout&) = default;
};
// The clips are taken by value: a caller that no longer needs them hands them over.
LaneLayout layOutLanes(std::vector<QRBNestedClip> clips, const std::string& trackName,
                       std::vector<std::string>& notes);

// A crossfade the document lays between two neighbouring clips of a sequence, as the
// writer nests the later clip in the earlier one's event.
struct Crossfade {
    std::string curve = "equal_power";  // "equal_power" or "equal_gain"
    std::optional<double> mid{};        // 0...1 of the crossfade; equal power only
    std::optional<std::int64_t> form{};  // the document's crossfade form, unchanged
    std::int64_t start = 0;              // samples; where the document starts it
    friend bool operator==(const Crossfade&, const Crossfade&) = default;
};

// The crossfades between neighbouring clips of one sequence, keyed by the later clip's
// index. A pair is joined when the earlier clip's crossfade reaches the later clip's start
// (within 2000 samples; in a playlist that does not play, its first crossfade whatever its
// place), both clips' edges lie within 2000 samples of it, the later clip carries a
// crossfade of the same start, both clips have a source file and the later one has the
// source before its start to begin at the crossfade's start. The two clips are then made
// to overlap over the whole crossfade (the exact positions move with them). Only clips on
// the main lane (`lanes` 0; none: every clip) are joined.
std::map<std::size_t, Crossfade> pairCrossfades(std::vector<QRBNestedClip>& clips, bool inactivePlaylist,
                                               const std::vector<std::int64_t>* lanes = nullptr);

// The fade fields of a clip's attributes from its own fade-in and fade-out. Inside an
// inactive Track Version the curves stay linear.
void applyClipFades(const QRBNestedClip& clip, double sampleRate, bool inVersion, CPRClipAttrs& attributes);

// The media file of a clip's recorded source: by the session's overrides (recorded
// text, file name, name without extension), the clip's pool entry, the session's
// absolute paths, the audio folder, the recorded text; the first that exists, else
// the first candidate (with `found` false). Relative candidates are taken in the audio
// folder only.
struct MediaLocation {
    std::string path{};
    bool found = false;
};
MediaLocation locateMedia(const QRBNestedClip& clip, const std::string& sourceFile, const Context& context);

Result projectAudioClips(const QRBTrack& track, const std::string& trackName, const std::string& format,
                         const Context& context, ColourRegistry& colours);
// The same result, of a track the caller gives up: its clips, of its own and of its
// playlists, are moved into the result's making instead of copied, and left in no state
// to read (the track's other fields stay as they were).
Result projectAudioClips(QRBTrack&& track, const std::string& trackName, const std::string& format,
                         const Context& context, ColourRegistry& colours);

}  // namespace QRBToSteinbergAudioAdapter
