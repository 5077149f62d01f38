#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Video in a session: the video files and their regions, the video playlists
// (lane list and video registry), the movie duration probe and the registry
// fix-up after the video and MIDI writers insert their blocks.
namespace PTXVideoWriter {

// The video lanes of one video track: its own lane row and one row per further
// playlist. Jobs are keyed 0, 1, ... by `videoIndex`.
struct VideoPlaylistJob {
    std::int64_t videoIndex = 0;
    std::optional<std::int64_t> ordinal;  // written for the track's own row; the key when absent
    std::vector<std::pair<std::string, std::int64_t>> lanes;  // (name, ordinal) per further playlist
    friend bool operator==(const VideoPlaylistJob&, const VideoPlaylistJob&) = default;
};

// One clip on a video playlist: the region it plays, its start (in frames, as the
// registry counts it) and its colour.
struct VideoClipRef {
    std::int64_t regionIndex = 0;
    std::int64_t position = 0;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> color;
    friend bool operator==(const VideoClipRef&, const VideoClipRef&) = default;
};

// One video region: a whole file (offset 0, not a clip region) or the part of a
// file a clip plays.
struct VideoRegionSpec {
    std::string name;
    std::int64_t lengthFrames = 0;
    std::int64_t offsetFrames = 0;
    bool isClipRegion = false;
    std::int64_t fileIndex = 0;
    friend bool operator==(const VideoRegionSpec&, const VideoRegionSpec&) = default;
};

// One video file of the pool: its name (with extension) and length in frames.
struct VideoFile {
    std::string name;
    std::int64_t frames = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> frameSize;  // width, height; the template's when absent
    friend bool operator==(const VideoFile&, const VideoFile&) = default;
};

// The blocks a written video session copies: a video file descriptor
// ("ptx.video.file") and, for a session whose plug-in catalogue is empty, the
// video engine's catalogue entry ("ptx.video.codec"; empty when the pack has none).
struct VideoTemplates {
    std::vector<std::byte> codec;
    std::vector<std::byte> file;
};

// The pack's video templates. Throws BuildFailure (video, missingTemplate) when the
// file descriptor is absent, or (badTemplate) when one does not have its known shape.
VideoTemplates videoTemplates(const TemplatePack& pack);

// The region record layouts. Pro Tools 2018 to 2021 save the compact one (block
// type 2, no identifier); the identified one (block type 5) carries the
// record's two 86,400 fields and a 16-byte identifier.
enum class RegionLayout { compact, identified };

// The 17 bytes at payload 11 of every clip record of the video registry.
const std::array<std::byte, 17>& registryRowFiller();

// The video folder's name table (0x103A): the folder, the files (each with the
// movie file type), the volume and the folders of `folderParentPath`.
std::vector<std::byte> makeVideoNameTable(const std::vector<std::string>& names, std::string_view folderParentPath,
                                          std::string_view folderName);

// One file descriptor (0x1005, 228 bytes) and its 7 closing bytes: the template
// with the file number, the frame rate (frames per second), the length in frames
// and a fresh identifier (the template's last 9 bytes and the closing bytes);
// the frame height and width when given. Throws BuildFailure (video, valueOutOfRange)
// for a length outside 1 to 16,777,215 frames or a side outside 1 to 65,535.
std::pair<std::vector<std::byte>, std::array<std::byte, 7>> makeVideoFileDescriptor(
    std::span<const std::byte> fileTemplate, std::int64_t lengthFrames, std::int64_t fileNumber, double framesPerSecond,
    PTXRandomSource& random, std::optional<std::pair<std::int64_t, std::int64_t>> frameSize = std::nullopt);

// The video file owner (0x1006): the file count, the name table and one
// descriptor per file; with the owner's 7 closing bytes.
std::pair<std::vector<std::byte>, std::array<std::byte, 7>> makeVideoFileOwner(
    const std::vector<VideoFile>& files, std::string_view folderParentPath, std::string_view folderName,
    std::span<const std::byte> fileTemplate, double framesPerSecond, PTXRandomSource& random);

struct RegionRecord {
    std::vector<std::byte> block;  // header and payload of the 0x2628 block
    std::array<std::byte, 5> tail5{};
    std::array<std::byte, 2> tail2{};
};

// One region block (0x2628). Throws BuildFailure (video, valueOutOfRange) for a length
// outside 1 to 16,777,215 frames or an offset outside 0 to 16,777,215.
RegionRecord makeVideoRegionRecord(const VideoRegionSpec& spec, RegionLayout layout, PTXRandomSource& random);

// The video-region owner (0x262E), one row per region in order, and the 7 closing
// bytes of its last row (7 zero bytes without rows). Throws BuildFailure (video)
// (valueOutOfRange) for a file index beyond 16 bits and as makeVideoRegionRecord.
std::pair<std::vector<std::byte>, std::array<std::byte, 7>> makeVideoRegionOwner(const std::vector<VideoRegionSpec>& specs,
                                                                               RegionLayout layout, PTXRandomSource& random);

// Writes the video files and their regions: the video file owner, the
// video-region owner (a whole-file region per file, then `extraRegions`) and,
// when the plug-in catalogue is still empty, the video engine's declaration; the
// registry's addresses follow. Returns the notes for the report (a video engine
// left undeclared). Throws BuildFailure (video, missingBlock) naming an owner the
// session lacks, or (missingTemplate) for an empty catalogue without the
// engine's entry, before anything is changed, and as the makers above.
std::vector<std::string> writeVideoFileDescriptors(std::vector<std::byte>& session, const std::vector<VideoFile>& files,
                                                   std::string_view folderParentPath, std::string_view folderName,
                                                   const std::vector<VideoRegionSpec>& extraRegions,
                                                   const VideoTemplates& templates, double framesPerSecond,
                                                   RegionLayout layout, PTXRandomSource& random);

// Replaces the video lane list (0x242F) with one row per job and per lane of
// each job, each naming a row of the video registry by ordinal. Does nothing
// when no job has a lane. Throws BuildFailure (video, missingBlock) when the session
// has no lane list, (repeatedKey) for two jobs with one key, (valueOutOfRange)
// for an ordinal beyond 32 bits; the session is unchanged then.
void writeVideoPlaylists(std::vector<std::byte>& session, const std::vector<VideoPlaylistJob>& jobs,
                         PTXRandomSource& random);

struct VideoRegistryBlock {
    std::vector<std::byte> bytes;            // the block as written (without its 7 closing bytes)
    std::vector<std::int64_t> rowOffsets;    // of each row, from the block's start
    std::array<std::byte, 7> closing{};      // the block's closing bytes
};

using VideoRegistryEntry = std::pair<std::string, std::vector<VideoClipRef>>;

// The 37 bytes of a clip record (0x104F) and the 46 of its item (0x1051).
// Throw BuildFailure (video, valueOutOfRange) for a region index beyond 16 bits or a
// position beyond 32 bits.
std::vector<std::byte> makeVideoClipRecord(const VideoClipRef& clip);
std::vector<std::byte> makeVideoClipItem(const VideoClipRef& clip);
// A registry row (0x1053): the name and the clips by ascending position (equal
// positions keep their order), and its 7 closing bytes.
std::vector<std::byte> makeVideoRegistryRow(const std::string& name, const std::vector<VideoClipRef>& clips);
std::array<std::byte, 7> rowClosingBytes(const std::string& name, const std::vector<VideoClipRef>& clips);
VideoRegistryBlock makeVideoRegistry(const std::vector<VideoRegistryEntry>& entries);

// Replaces the video registry (0x1055) with one row per entry and rewrites its
// owner row of the session registry (row `ownerOrdinal`) to list the new rows.
// Everything is checked before the first change: throws BuildFailure (layout)
// (site "<video registry>") when the session has no single video registry or
// session registry, the ordinal is absent or past the rows, the row no longer
// points at the video registry, or its terminal is cut short; BuildFailure (video) as
// the makers above.
void writeVideoRegistry(std::vector<std::byte>& session, const std::vector<VideoRegistryEntry>& entries,
                        std::optional<std::int64_t> ownerOrdinal);

// Frames per second of a frame rate the session cannot have: the film rate.
inline constexpr double kDefaultFramesPerSecond = 24.0;

// The frames per second of the session frame rate `frameRate`, or the film rate
// for a name outside the table.
double framesPerSecondOrDefault(std::string_view frameRate);

// Returns the length of a QuickTime movie in whole frames at the session's frame
// rate (rounded, halves away from zero), from the time scale and duration of the
// movie header ("mvhd" in "moov", among the first 256 top-level atoms; only the
// first 16 MiB of "moov" are searched and the media data is never read).
// Returns nothing when the file does not give it: unreadable, no such atoms, a
// header cut short, a time scale of 0, or a count beyond 64 bits. A frame rate
// the session cannot have counts at 24 frames per second (the caller notes it).
std::optional<std::int64_t> probeMovieDuration(const std::filesystem::path& movie, std::string_view frameRate);

// Returns the width and height of a QuickTime movie's first track that has a
// picture (its track header), or nothing when the file does not give them.
std::optional<std::pair<std::int64_t, std::int64_t>> probeMovieFrameSize(const std::filesystem::path& movie);

// Moves the registry's addresses past a batch of insertions (offsets in the
// session as it was before them, `before`). An address moves by every insertion
// before it; with `startInclusive` also by one exactly at it; otherwise, when it
// points at a block of `before`, also by one inside the block's first size bytes
// (up to and including its end for the fields of a track registry row other than
// its owner site). Throws BuildFailure (video, registry) when the session has no single
// registry, the registry does not parse, or a moved address does not fit its
// field: a session is never left with addresses that were not moved.
void fixDerivedAddresses(std::vector<std::byte>& session, std::span<const std::byte> before,
                         std::span<const PTXRegistry::Insertion> insertions, bool startInclusive);

}  // namespace PTXVideoWriter
