#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CPRParsedFile;

// The checks and bookkeeping of the track walk that writes every track into the
// arrangement tail, and the lookups in the base's Arrangement chunk that the
// arrangement set-up relies on. Failures throw CPRError.

// An audio track ready for its writer: its clips are the active version's when it has
// versions, and its output is resolved.
struct CPRPreparedAudioTrack {
    CPRAudioTrackSpec track;
    std::int64_t outputIdentifier = 0;  // 0: no output, or the default one
    bool defaultRoute = false;
    std::optional<std::string> routeText;
    friend bool operator==(const CPRPreparedAudioTrack&, const CPRPreparedAudioTrack&) = default;
};

// The output tables of the group routing: output name -> identifier, name -> route text.
struct CPROutputTables {
    std::map<std::string, std::int64_t> identifiers;
    std::map<std::string, std::string> routes;
    friend bool operator==(const CPROutputTables&, const CPROutputTables&) = default;
};

// Which tracks the folders hold, and how many folders there are.
struct CPRFolderMembership {
    std::int64_t folderCount = 0;
    std::int64_t topLevelFolderCount = 0;
    std::set<std::int64_t> audioTracks;
    std::set<std::int64_t> midiTracks;
    friend bool operator==(const CPRFolderMembership&, const CPRFolderMembership&) = default;
};


// The end of a track list a writer appends a track to: the Arrangement's list or the
// list of a folder track. The list's own size field ends where the track goes, so the
// writer names it; the objects around it (a folder's record, the Arrangement list)
// enclose the insertion point and grow with the splice.
struct CPRTrackListEnd {
    std::int64_t payloadEnd = 0;
    std::int64_t ownerSizeOffset = 0;
    std::int64_t countOffset = 0;  // the list's u32 child count
    std::int64_t childCount = 0;
    friend bool operator==(const CPRTrackListEnd&, const CPRTrackListEnd&) = default;
};

struct CPRIndexRowArray {
    std::int64_t arrangementStart = 0;
    std::int64_t rowCount = 0;
    std::int64_t countField = 0;
    friend bool operator==(const CPRIndexRowArray&, const CPRIndexRowArray&) = default;
};

struct CPRArrangeChild {
    std::int64_t position = 0;  // where the child's content starts (its size field + 4)
    std::string className;
    friend bool operator==(const CPRArrangeChild&, const CPRArrangeChild&) = default;
};

namespace CPRTrackTree {

// The working copy of an audio track for its writer. With versions: refuses clips
// beside them ("track '<name>': use EITHER clips OR versions") and any number of active
// versions but one ("... exactly one version must be active (got N)"), reserves pool
// identifiers for the clips of every version in version and clip order, and takes the
// active version's clips. Output: a disconnected main output gives identifier 0 and no
// default route; no output name gives identifier 0 with the default route; a name must
// be in the identifier table ("track '<name>': output '<output>' is not a known bus or
// group"), its route text is the route table's, when it has one.
CPRPreparedAudioTrack prepareAudioTrack(const CPRAudioTrackSpec& track, const CPROutputTables& outputs,
                                        CPRPoolState& pool);

// The folders and the audio and MIDI tracks inside them, nested folders included.
void collectFolderMembership(const CPRFolderPlan& folder, bool topLevel, CPRFolderMembership& membership);
// The smallest position of the folder's tracks (an audio track at its index, a MIDI
// track at midiOffset + its index), nested folders included; `current` when it holds
// none lower.
double folderSortPosition(const CPRFolderPlan& folder, double current, std::int64_t midiOffset);

// Sets the two size fields of a folder track written at `headStart` of the tail: the
// record's (at + 4: head - 8 + children + tail) and its list's (at + 38: head - 42 +
// children). Throws CPRError when a field lies outside the tail or leaves its 32 bits.
void patchFolderSizes(std::vector<std::byte>& tail, std::int64_t headStart, std::int64_t headLength,
                      std::int64_t childrenLength, std::int64_t folderTailLength);

// The list a track goes into: the Arrangement's, or that of the folder track whose head
// starts at `folderStart` (as the folder writer lays it out: the record's reference and
// size, 26 bytes, the list's reference and size, the name wire, 14 bytes, the child
// count). Throws CPRError naming the byte when the folder's head or sizes do not read.
CPRTrackListEnd trackListEnd(const CPRParsedFile& parsed, std::optional<std::int64_t> folderStart);

// The first top-level chunk of that name: (start, end). Throws "no <name> chunk".
std::pair<std::int64_t, std::int64_t> topLevelChunkRange(std::span<const std::byte> project, std::string_view name);
// Just past the name wire of the first keyed list attribute `key` in [from, to) (its
// type word 2 or 5). Throws "keyed array <key> not found".
std::int64_t keyedArrayHead(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to, std::string_view key);
// The index rows before the arrangement set-up. Throws "no PArrangeSetup", "no
// Arrangement chunk" or "idxval array not located structurally".
CPRIndexRowArray locateIndexRowArray(const CPRParsedFile& parsed);
// The children of the Arrangement list that the index rows name, grouped by class in the
// fixed class order, by position within a class; the tracks of folder tracks (folders
// nested in folders included) with them. The lists are walked child by child from
// their headers; a list whose count does not name exactly the children up to its end,
// or a child or folder list that does not read, throws CPRError naming the byte.
std::vector<CPRArrangeChild> listIndexedArrangeChildren(const CPRParsedFile& parsed);
// The children the index rows name, in the same order: all of them, but the output device
// track of the system outputs folder when no row names it (Cubase LE and Elements give it
// no row; Cubase 13 gives it one).
std::vector<CPRArrangeChild> listRowedArrangeChildren(const CPRParsedFile& parsed);
// The content ranges (body start, body end) of the project's folder tracks, in the order
// its parse finds their owners. Each search walks the whole project.
std::vector<std::pair<std::int64_t, std::int64_t>> folderRanges(const CPRParsedFile& parsed);
// The same children; `folders`, the project's folder ranges (as folderRanges finds them):
// those given, else found here where the listing needs them, and then kept there.
std::vector<CPRArrangeChild> listRowedArrangeChildren(const CPRParsedFile& parsed,
                                                      std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>>& folders);

}  // namespace CPRTrackTree
