#pragma once

#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Audio/CPRClipFactsAhead.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The clips of an audio track, placed in the event list of its track brick: behind the
// track's name wire (terminator at T) lie the timebase word (T + 4, 1 = linear), the
// event count (T + 16) and the events (from T + 20). Each clip becomes a declaration
// block (the build's first clip), a form-2 block (media new to the project) or a reuse
// record (media a clip of the build already brought in), with its snap point and
// attributes; the events go in behind the count as one edit, and the objects around the
// list grow by them.
namespace CPRAudioTrackWriter {

// The clip blocks of the build's pack.
struct CPRClipTemplates {
    CPRClipBlocks::CPRClipBlockTemplate declaration;
    CPRClipBlocks::CPRClipBlockTemplate form2;
};

// The media a build's clips brought into the project: by media key, the plain reference
// of the PAudioClip object (its size field minus 232) and the pool clip name.
struct CPRPoolClip {
    std::uint32_t clipReference = 0;
    std::string clipName;
    friend bool operator==(const CPRPoolClip&, const CPRPoolClip&) = default;
};
// Hashed: the keys are long paths sharing their folders, which an ordered map compared
// again and again for each clip, and nothing needs them in order.
using CPRPoolClips = std::unordered_map<std::string, CPRPoolClip>;

// The media identities a build found, by media path (hashed as the pool's clips are).
using CPRMediaIdentities = std::unordered_map<std::string, CPRClipBlocks::CPRMediaIdentity>;

// What the clip placement shares with the rest of one build (the caller owns all of it).
struct CPRTrackClipContext {
    CPRClasses& classes;
    std::set<std::int64_t>& declarationPositions;  // absolute, as the project will hold them
    CPRPoolState& pool;
    CPRPoolClips& poolClips;
    CPRBuildReport& report;
    const CPRClipTemplates& templates;
    std::function<CPRWavMeta(const std::string&)> wavMeta;  // the media's header facts
    double tempoBpm = 120.0;
    std::vector<CPRTempoAnchor> tempoAnchors;
    // The take regions of recorded media and the time each was recorded at (seconds), by
    // normalised media path (or media key): a clip of such media is written as a
    // recorded clip. Absent: no media was recorded.
    const std::map<std::string, std::vector<CPRTakeRegionSpec>>* takeRegions = nullptr;
    const std::map<std::string, double>* recordingTimes = nullptr;
    // The media identities found so far, by media path: a file is opened for its UMID
    // once however many blocks name it. Absent: each block reads its file.
    CPRMediaIdentities* mediaIdentities = nullptr;
    // The form the project writes its media folders in; none: as each clip's path gives it.
    std::optional<CPRPathForm> pathForm;
    // The facts made ahead of the walk for the clips of one list (the track's own), each
    // taken by the walk as it comes to it; none: the walk makes every fact itself.
    CPRTrackClipFacts* clipFacts = nullptr;
    // The form-2 template as the build's blocks last bound it, kept for the tracks after:
    // a block whose classes resolve its words alike takes it (each track bound the
    // template anew, its words mostly those of the track before). None: each track binds
    // its own.
    std::optional<CPRClipBlocks::CPRBoundClipBlock>* boundForm2 = nullptr;
};

// Which block a clip becomes: "decl", "form2" or "reuse".
std::string clipForm(const CPRPoolClips& poolClips, const std::string& mediaKey);

// Places `clips` (timeline order) in the event list of the audio track `brick`, whose
// byte 0 will lie at absolute `trackStart`; `timebase` is the track's ("linear" or
// "musical"; empty: read from the brick's timebase word). New media are registered in
// the pool state (pool identifier, entry) and in `poolClips`; class declarations the
// blocks carry are registered with their absolute positions. The clips right after a
// clip that carry a crossfade curve are nested in its event as a crossfade chain (one
// plain reference per member follows it in the list); a run the project cannot hold is
// written as plain overlapping clips with the track's warnings. Throws
// CPRError (a window the media cannot play, a class not declared, a brick without a
// name wire, ...); the brick is then as it was handed in, but the pool state and the
// class table may hold what the clips before the failure registered.
void placeTrackClips(std::vector<std::byte>& brick, std::int64_t trackStart, const std::string& trackName,
                     const std::string& timebase, const std::vector<CPRClipSpec>& clips, CPRTrackClipContext& context);

}  // namespace CPRAudioTrackWriter
