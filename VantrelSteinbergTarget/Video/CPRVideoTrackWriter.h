#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Video tracks of a Cubase/Nuendo project. A track is an "MVideoTrackEvent" child of the
// Arrangement's track list: a fixed record prefix, a list node holding the track name and
// its "MVideoEvent" events, then the state list ("DILT", "FhsV", "ThsV", colour, notes,
// "shtE") with the "MVideoTrack" state owner. The first event that plays a media file
// carries the file's whole description (a "PVideoClip" holding its "FNPath" and
// "VideoFile" objects); later events of that file name the "PVideoClip" object.
// Every function throws CPRError naming what it refuses.

// A media path taken apart as the file description holds it.
struct CPRVideoMediaPathParts {
    std::string baseName;   // file name without its extension
    std::string fileName;
    std::string extension;  // without the dot; empty when none
    std::string mediaTypeName = "QuickTime Video File";
    std::string directory;  // up to and including the last "/"; empty when none
    friend bool operator==(const CPRVideoMediaPathParts&, const CPRVideoMediaPathParts&) = default;
};

// The media files of one build's video: those clips play in first-use order, the pool's
// other video files, and the identifier of each.
struct CPRVideoPlan {
    std::vector<std::string> clipMediaPaths;
    std::vector<std::string> poolOnlyMediaPaths;
    std::map<std::string, std::int64_t> videoFileIDs;
    friend bool operator==(const CPRVideoPlan&, const CPRVideoPlan&) = default;
};

// The empty video track a pack holds ("_EMPTY_VIDEO_TRACK", 206 bytes): the declaration of
// "MVideoTrackEvent" (27 bytes), its size, the record prefix (30 bytes, ending in the
// "MListNode" reference word), the node size, the node (name "Video", u32 1, f64 1.0, no
// event) and the state list with the "MVideoTrack" owner and the closing block (112 bytes).
struct CPRVideoTrackTemplate {
    std::vector<std::byte> bytes;
};

// Where the written video stands: the positions of the first track record and of the
// class declarations it made.
struct CPRVideoAnchors {
    std::map<std::string, std::int64_t> declarations;  // class name -> its declaration
    std::vector<std::int64_t> trackPositions;          // where each record's fields start (after its class word and size)
    // The object reference of each media file's "PVideoClip" (its size word - 232): the
    // number later events of the file and the Video pool's entry name it by.
    std::map<std::string, std::int64_t> clipObjectReferences;
};

namespace CPRVideoTrackWriter {

inline constexpr std::string_view kEmptyVideoTrackTemplate = "_EMPTY_VIDEO_TRACK";
inline constexpr std::int64_t kTrackSizeOffset = 27;
inline constexpr std::int64_t kRecordPrefixLength = 30;
inline constexpr std::int64_t kTailLength = 112;
inline constexpr std::int64_t kTailStateEntryOffset = 46;  // the "shtE" entry of the tail

// A Nuendo project's second video track (231 bytes): class word and size, 26 bytes of
// track fields, the "MListNode" word, the node size, the node (the name wire ending at 57,
// 12 bytes u32 1 and f64 1.0, the events), the state list at 115 (u32 3, "DILT", "FhsV",
// the 50-byte "iCVT" entry with its one-version collection), the "MVideoTrack" owner and
// the closing block.
inline constexpr std::string_view kSecondVideoTrackTemplate = "_SECOND_VIDEO_TRACK";
inline constexpr std::int64_t kSecondNameEnd = 57;
inline constexpr std::int64_t kSecondStateOffset = 115;
inline constexpr std::int64_t kSecondVersionsLength = 50;

// Refuses what a project cannot hold, before anything is written: more video tracks than
// the target holds (one in a .cpr, two in a .npr: "Cubase 10 supports at most 1 video
// track(s); refusing silent loss"), a track with clips and Track Versions, Track Versions
// without exactly one active one or anywhere but a Nuendo project's second track, and a
// second track beside a first one without clips.
void validateVideoTracks(const std::vector<CPRVideoTrackSpec>& tracks, std::string_view extension);

// The clips a track plays: its clips, or those of its active version.
std::vector<CPRVideoClipSpec> effectiveVideoClips(const CPRVideoTrackSpec& track);

// The media files of the build: every file a clip plays (effective clips first, then
// those of the versions, track by track) once, then the pool's video files no clip
// plays; identifiers counted on from max(10, pool-only audio files + 4).
CPRVideoPlan buildVideoPlan(const std::vector<CPRVideoTrackSpec>& tracks, const std::vector<std::string>& poolOnlyVideoPaths,
                            std::size_t poolOnlyAudioCount);

// "dir/clip.mov" -> directory "dir/", file name "clip.mov", base name "clip", extension
// "mov" (the directory ends at the last "/" or "\\"). A name without a dot, or whose only
// dot is its first character, has no extension.
CPRVideoMediaPathParts splitVideoMediaPath(std::string_view path);

// The "FNPath" body: the file name, u32 0, the extension twice, the media type name,
// 00 00 00 02 00 00 and the directory, each text as a wire.
std::vector<std::byte> encodeFNPathBody(const CPRVideoMediaPathParts& parts);

// Appends the session's video tracks to the Arrangement's track list with their index
// rows and layout entries: the first track from the empty video track template, a Nuendo
// project's second one from `second` (refused by name without it). The second track may
// carry Track Versions; an inactive version plays only files the active placements
// describe. The base must not declare the video classes yet. Throws CPRError.
std::vector<std::byte> appendVideoTracks(std::span<const std::byte> project, const std::vector<CPRVideoTrackSpec>& tracks,
                                         const CPRVideoTrackTemplate& empty, CPRVideoAnchors* anchors = nullptr,
                                         const CPRVideoTrackTemplate* second = nullptr);

// The Video pool folder's entries, one per file of the plan. A file the video tracks play
// (`clipMediaPaths`) is named: the pool's tree entry class, u32 18, the "PVideoClip" object
// reference, u16 99, 8 zero bytes, the file identifier. A file no clip plays
// (`poolOnlyMediaPaths`) is described in full: the tree entry class, u32 size, the file's
// "PVideoClip" object with its "FNPath" and "VideoFile", u16 99, 8 zero bytes, the file
// identifier. The folder is found by its kind. Throws CPRError "Media→Video pool folder not
// found" without one Video folder, and names a played file without an object reference.
// The entries name objects by position: nothing may be inserted in front of the video
// tracks afterwards.
std::vector<std::byte> appendVideoPoolEntries(std::span<const std::byte> project, const CPRVideoPlan& plan,
                                              const std::map<std::string, std::int64_t>& clipObjectReferences);

// Refuses a template of another shape ("template '_EMPTY_VIDEO_TRACK' ..."): its length,
// the declaration, the record prefix, the node and the tail's "shtE" entry.
void checkVideoTrackTemplate(std::span<const std::byte> bytes);

// The same for the second video track's template ("template '_SECOND_VIDEO_TRACK' ...").
void checkSecondVideoTrackTemplate(std::span<const std::byte> bytes);

}  // namespace CPRVideoTrackWriter
