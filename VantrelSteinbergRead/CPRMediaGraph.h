#pragma once

#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"
#include "VantrelSteinbergRead/CPRMediaOwner.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The video content of a project: its video tracks with their events and versions, and
// the full leaves (file descriptors) of the pool's Video folder.
struct CPRMediaGraphAuthority {
    std::vector<CPRMediaMemberAuthority> members;  // one per video track, in track-list order
    std::vector<CPRMediaItemAuthority> items;      // one per full leaf of the Video folder, in leaf order
    friend bool operator==(const CPRMediaGraphAuthority&, const CPRMediaGraphAuthority&) = default;
};

namespace CPRMediaGraph {

// Reads the video tracks and the full Video pool leaves of the parsed project. Classes
// that video objects refer to are first collected from the structural declarations, the
// track-list children, the audio tracks' media and notepads and the tempo track's Track
// Versions. An empty graph when the project has neither video tracks nor full Video pool
// leaves. `strict` is set for projects read from disk (see CPRMediaOwnerContext).
// Throws CPRError; nothing partial is returned.
CPRMediaGraphAuthority buildMediaGraph(const CPRParsedFile& parsed, bool strict);
// The same with the declarations gathered even where the project declares no video track
// class: the plain form the one above is checked against.
CPRMediaGraphAuthority buildMediaGraphPlain(const CPRParsedFile& parsed, bool strict);

// The descriptors of every member's full events, members in order, then their versions.
std::vector<CPRMediaItemAuthority> collectPoolTreeEntries(const CPRMediaGraphAuthority& graph);

// One two-digit lower-case hexadecimal text per byte of [from, to).
std::vector<std::string> hexByteStrings(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to);

// Whether a track-list child is a video track ("MVideoTrackEvent"), by its last full
// declaration or, without one, by the declaration its reference names in the context.
bool isVideoTrackChild(const CPRArrangementChildSpan& child, const CPRMediaOwnerContext& context);

// Whether the pool's Video folder has a leaf that is not a compact entry.
bool hasFullVideoPoolLeaf(const CPRParsedFile& parsed);

// The pool's Video root folder, told by its kind (the display name is saved in the
// user's language); the first one when there are several, none without a pool.
const CPRPoolGroupAuthority* videoPoolFolder(const CPRParsedFile& parsed);

}  // namespace CPRMediaGraph
