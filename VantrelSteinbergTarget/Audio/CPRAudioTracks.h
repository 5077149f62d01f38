#pragma once

#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelSteinbergTarget/Audio/CPRAudioTrackWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Mixer/CPRChannelSends.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct CPRParsedFile;

// Audio tracks appended to a project: a stereo audio track a project Cubase saved holds
// (its Arrangement list child, with no events), bound to the classes of the project it
// goes into, renamed, given its timebase, fresh RuntimeIDs, its clips and its stereo
// panner positions, and added at the end of the Arrangement's track list with its index
// row and both layouts' track entries.
namespace CPRAudioTracks {

// A track brick: its bytes, the class reference words naming classes declared outside it
// (bound by name), the words naming declarations of its own (offset of the word, offset
// of the declaration), the offsets of its own inline declarations (every marker the
// class table of its project holds, base-class markers included), and the 12-byte
// musical event-list prefix it carries (u32 0 and the plain references of the hidden
// tempo and signature track frames of its project).
struct CPRTrackBrickTemplate {
    std::vector<std::byte> bytes;
    std::vector<CPRClipBlocks::ClassSlot> classReferences;
    std::vector<std::pair<std::int64_t, std::int64_t>> innerReferences;
    std::vector<std::int64_t> declarations;
    std::array<std::byte, 12> musicalPrefix{};
    friend bool operator==(const CPRTrackBrickTemplate&, const CPRTrackBrickTemplate&) = default;
};

// Cuts the audio track [start, end) (an Arrangement list child) out of a saved project
// whose references count from `origin`. Throws CPRError naming the byte when it is no
// audio track on the musical timebase without events.
CPRTrackBrickTemplate harvestAudioTrackBrick(std::span<const std::byte> project, std::int64_t start,
                                             std::int64_t end, std::int64_t origin);

// Whether the brick holds a Track Version collection ("MTrackVariationCollection", named
// by a class word or declared in it) for the versions of a track to be written into. A
// brick of a project Cubase LE or Elements saved holds none: they have no track versions.
bool holdsTrackVersionCollection(const CPRTrackBrickTemplate& brick);

// What one appended track shares with the build.
// The mixer of the project a track goes into: the buses and groups its output and sends
// may name, the main output's Bus UID, and the project's fader scale.
struct CPRTrackRouting {
    CPRChannelSends::CPRSendDestinations destinations;
    std::optional<std::int64_t> defaultOutputUID;
    std::string defaultOutputFormat = "stereo";
    bool plus12Scale = true;
    CPRChannelSends::CPRMultiPanners multiPanners;  // by source format, for buses of more than two channels
};

// The bricks of a build bound to the classes declared in front of the tracks written from
// them, kept for the tracks after: a brick's declaration of a class the project already
// declares becomes a word naming it, and every track of a run after the first finds the
// same classes declared, so the brick is bound once for each brick and each set of its
// classes found declared, not once for each track.
struct CPRBoundBricks {
    struct Bound {
        std::vector<bool> declared;  // by the brick's declarations in turn: the project declares its class
        CPRTrackBrickTemplate brick;
    };
    struct Entry {
        CPRTrackBrickTemplate source;
        std::vector<std::string> names;  // of the brick's declarations, in turn
        std::vector<Bound> bound;
    };
    std::vector<Entry> entries;
};

struct CPRAudioTrackBuild {
    const CPRTrackBrickTemplate& stereoTrack;
    const CPRAudioTrackWriter::CPRClipTemplates& clipTemplates;
    CPRPoolState& pool;
    CPRAudioTrackWriter::CPRPoolClips& poolClips;
    CPRBuildReport& report;
    std::function<CPRWavMeta(const std::string&)> wavMeta;
    std::array<std::byte, 12> musicalPrefix{};  // of the project the track goes into
    double tempoBpm = 120.0;
    std::vector<CPRTempoAnchor> tempoAnchors;
    std::optional<std::int64_t> intoFolder;  // the head of a folder track to append into; none: the Arrangement's list
    // Recorded media: take regions and recording times by media path (see CPRTrackClipContext).
    const std::map<std::string, std::vector<CPRTakeRegionSpec>>* takeRegions = nullptr;
    const std::map<std::string, double>* recordingTimes = nullptr;
    CPRAudioTrackWriter::CPRMediaIdentities* mediaIdentities = nullptr;  // see CPRTrackClipContext
    std::optional<CPRPathForm> pathForm;                                                 // see CPRTrackClipContext
    const CPRTrackRouting* routing = nullptr;  // none: output and sends are named as not written
    // The brick of each format, for tracks of several formats written together; none:
    // `stereoTrack` for every track.
    const std::map<std::string, CPRTrackBrickTemplate>* bricksByFormat = nullptr;
    CPRBoundBricks boundBricks;  // what the tracks written so far found; empty: each brick is bound anew
    // The facts of the tracks' clips made ahead of them (see CPRClipFactsAhead), which
    // each track takes before its clips are placed; none: each track makes its own.
    CPRAudioTrackWriter::CPRClipFactsAhead* factsAhead = nullptr;
    // The form-2 clip template as the tracks written so far bound it (see
    // CPRTrackClipContext); none: the next track binds it anew.
    std::optional<CPRClipBlocks::CPRBoundClipBlock> boundForm2;
};

// The automation lanes of a channel's sends, by slot path ("Sends\Slot <n>" for level and
// on switch, its "\Panner" for pan and right pan). A send into a bus of more than two
// channels holds a MultiPanner, which those pan lanes do not address: they are named in
// the report's warnings, the level and switch lanes are written.
std::vector<CPRSendSlotAutomation> sendSlotLanes(const std::string& trackName, const std::string& channelFormat,
                                                 const std::vector<CPRSendWriteSpec>& sends, const CPRTrackRouting& routing,
                                                 CPRBuildReport& report);

// The project with the track appended, from the brick in `build.stereoTrack`, which must
// be of the track's format (a mono track from a mono brick): only mono and stereo tracks
// can be written (the only bricks at hand); another format is refused by name. Track
// versions: exactly one is active and gives the track's clips; every other one gets its
// own event list in the track's version collection. A class the
// project's Arrangement already declares in front of the track list is referred to, not
// declared again (a second track from the same brick): the brick's declaration of it
// becomes a reference word, and a base-class declaration the project holds is dropped.
// The track state (solo, solo safe, hidden, inactive, colour) and the notes go into the
// written track's state list and channel, its automation lanes into its automation node.
// With `build.routing` the channel's output names the track's bus (0 when disconnected,
// the main output by default), a bus of more than two channels gets the routing's
// MultiPanner for the track's format with the track's surround panner knobs, its sends
// fill their slots, their automation becomes lanes of the track's automation node (the
// pan lanes of a send into a bus of more than two channels are named in the report's
// warnings, not written) and a mono track's pan goes into its panner; without it, sends
// and output routing are named in the report's warnings. Surround panner parameters of a
// track on no such bus are named there too (not written). Throws CPRError.
std::vector<std::byte> appendAudioTrack(std::span<const std::byte> project, const CPRAudioTrackSpec& track,
                                        CPRAudioTrackBuild& build);

// The tracks appended one after another into the same list, as appendAudioTrack called
// for each in turn writes them (the same bytes), in one pass over the project: each track
// is written apart, where it will lie, and the project is parsed and spliced once for
// all of them. Throws CPRError.
std::vector<std::byte> appendAudioTracks(std::span<const std::byte> project,
                                         const std::vector<const CPRAudioTrackSpec*>& tracks, CPRAudioTrackBuild& build);

// The declarations in front of tracks being written that their words and look-ups can
// name, by offset: all of those in front of the Arrangement (at `arrangementStart`), and
// in it the first and the last of each class (a class word names the first, a notes
// record the last). A track's own sub-archives declare classes again (thousands in a
// project of many tracks); no later track names those, and handing them to every track
// made the walk quadratic again.
std::vector<CPRClassDecl> declarationsInFront(const std::vector<CPRClassDecl>& declarations, std::int64_t arrangementStart);

// What declarationsInFront keeps of each class in the Arrangement, so that the kept
// declarations grow track by track without being read again for each track: by class
// name, the offset of its last declaration there where that is not its first, and the
// number of kept declarations the table was made for.
struct CPRFrontClasses {
    std::unordered_map<std::string, std::optional<std::int64_t>, CPRClassNameHash, std::equal_to<>> lastBeyondFirst;
    std::size_t describes = 0;
    friend bool operator==(const CPRFrontClasses&, const CPRFrontClasses&) = default;
};
// The table of `kept`, declarationsInFront of some declarations.
CPRFrontClasses frontClassesOf(const std::vector<CPRClassDecl>& kept, std::int64_t arrangementStart);
// Makes `kept` (declarationsInFront of some declarations, described by `classes`)
// declarationsInFront of it with `added` behind it, the same declarations in the same
// order, and `classes` its table. Added declarations that lie behind the kept ones in
// ascending order change only the last of each class they declare again; others, or a
// table made for other declarations, are taken the plain way.
void extendDeclarationsInFront(std::vector<CPRClassDecl>& kept, CPRFrontClasses& classes,
                               const std::vector<CPRClassDecl>& added, std::int64_t arrangementStart);

// Audio tracks written apart from the project one after another, to go into it together
// at the end of one list, with what each track takes from those before it (appendAudioTracks
// is such a run). The caller may put bytes of its own between the tracks (the heads and
// tails of the folder tracks that hold them) when those hold no class declaration, no
// identity (RuntimeID, Bus UID, plug-in instance) and no class word naming a declaration
// behind `insertAt`.
struct CPRAudioTrackRun {
    std::int64_t insertAt = 0;  // the end of the list the run goes into
    std::int64_t arrangementStart = 0;
    // The declarations in front of the run's end, and those behind `insertAt` (counted from it).
    CPRSplice::BrickInProject place;
    CPRFrontClasses frontClasses;  // of place.before, kept in step by the run's functions
    std::optional<std::int64_t> runtimeIDs;  // the largest RuntimeID so far
    std::int64_t busUIDs = 0;                // the largest Bus UID so far
    std::map<std::string, std::set<std::int64_t>> pluginInstances;
    std::vector<std::byte> bytes;  // the run so far
    // The words of the run naming a declaration behind `insertAt`: (offset in the run,
    // the end of the word's track in the run).
    std::vector<std::pair<std::int64_t, std::int64_t>> behindWords;
    // What the audio tracks the run is to write weigh (audioTrackWeight), what of that it
    // wrote and the bytes of those tracks: a buffer the run outgrows is sized for the rest
    // of them, written alike (what else the run holds, MIDI tracks, folders, takes no part).
    std::int64_t weight = 0;
    std::int64_t weightWritten = 0;
    std::size_t audioBytes = 0;
    // A large run's pages, made ready a little ahead of its end as it is written (a copy
    // of the run shares it: told of the copy's buffer, it moves to that one).
    std::shared_ptr<PlatformMemory::WritablePagesAhead> pagesAhead;
};

// What an audio track weighs in a run: one for the track and one for each of its clips,
// those of its versions included.
std::int64_t audioTrackWeight(const CPRAudioTrackSpec& track);

// Whether a clip of the tracks (their versions' clips included) plays a file another of
// their clips plays, the files told apart by their media paths as given.
bool mediaPlayedTwice(std::span<const CPRAudioTrackSpec* const> tracks);

// An empty run to go in at `insertAt`, the end of a list of the parsed project. Throws
// CPRError when the project has no Arrangement archive.
CPRAudioTrackRun beginAudioTrackRun(const CPRParsedFile& parsed, std::int64_t insertAt);
// The run is to write these audio tracks (as well as what else it is given): its buffer,
// once outgrown, is sized for all of them, where a fourfold growth late in a long run held
// the run twice over while it was copied, the high mark of a large build. The bytes are
// the same either way.
void expectAudioTracks(CPRAudioTrackRun& run, std::span<const CPRAudioTrackSpec* const> tracks);
// Writes the track at the end of the run as appendAudioTrack would write it there.
// Throws CPRError as appendAudioTrack.
void appendToAudioTrackRun(CPRAudioTrackRun& run, const CPRAudioTrackSpec& track, CPRAudioTrackBuild& build);
// Puts a brick written apart at the end of the run (a track another writer wrote there,
// or several), for the tracks after it to take its declarations and identities.
void appendBrickToAudioTrackRun(CPRAudioTrackRun& run, std::span<const std::byte> brick);
// The project with the run in its place; `listSizeField` is the size field of the list it
// ends (which does not enclose the run). The caller raises the list's count. The project and
// the run's bytes are taken: the project goes around the run in the run's own buffer, which
// its fourfold growth mostly leaves large enough, so that a project of a large run is not
// held twice over. The bytes have capacity for `room` more behind them, for what goes in
// later to need no new buffer. Throws CPRError.
std::vector<std::byte> spliceAudioTrackRun(std::vector<std::byte>&& project, CPRAudioTrackRun&& run,
                                           std::int64_t listSizeField, std::size_t room = 0);

}  // namespace CPRAudioTracks
