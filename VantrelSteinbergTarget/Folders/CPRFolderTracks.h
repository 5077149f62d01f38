#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct CPRParsedFile;

// Folder tracks ("MFolderTrack"): a head (the folder object, its track list, the name
// and the child count), the children, and a tail (the folder's expanded, solo and colour
// entries, its track object and trailer). The class references name the declarations of
// the project the folder goes into. Failures throw CPRError.
namespace CPRFolderTracks {

// Where the classes a folder refers to are declared in the project, and the project's
// reference origin.
struct CPRFolderClasses {
    std::int64_t folderTrack = 0;  // "MFolderTrack"
    std::int64_t trackList = 0;    // "MTrackList"
    std::int64_t track = 0;        // "MTrack"
    std::int64_t origin = 0;
};

// The declarations the project's folders refer to (the first of each class). Throws
// "class resolution: required class '<name>' is not declared".
CPRFolderClasses folderClasses(const CPRParsedFile& parsed);

// Head: reference to MFolderTrack, size 0, 10 zero bytes, 86400.0, 8 zero bytes,
// reference to MTrackList, size 0, the name wire, u32 1, 1.0, 2 zero bytes, u32 child count.
std::vector<std::byte> buildFolderTrackHead(const CPRFolderClasses& classes, std::string_view name, std::uint32_t children);

// Tail: the tag count (3, or 4 with a colour), the colour ("braF") when there is one, the
// expanded flag ("dpxE"), the solo flags ("oloS": bit 0 solo, bit 2 the second flag), the
// state entry ("shtE"), the MTrack object and the trailer: 80 bytes, 94 with a colour.
std::vector<std::byte> buildFolderTrackTail(const CPRFolderClasses& classes, bool expanded, bool firstSolo, bool secondSolo,
                                            std::optional<std::int64_t> colour);

// One folder with its nested folders, sizes set (children other than folders are not
// written here: the caller refuses them). `solo` and `muted` give the two solo flags.
std::vector<std::byte> buildFolderTrack(const CPRFolderClasses& classes, const CPRFolderPlan& folder);

// The project with the folders appended to the Arrangement's track list (or, given the
// head position of a folder track the writer wrote, to that folder's list), their index
// rows and both layouts' track entries added (rows and identifiers rewritten from the
// tracks present), and the list's child count raised. A folder holding an audio or MIDI
// track is refused: the builder writes such a folder empty and appends its children
// into it.
std::vector<std::byte> appendFolderTracks(std::span<const std::byte> project, const std::vector<CPRFolderPlan>& folders,
                                          std::optional<std::int64_t> intoFolder = std::nullopt);

}  // namespace CPRFolderTracks
