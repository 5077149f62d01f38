#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"
#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Pool/PTXPoolLayouts.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The audio pool of a session: every audio file gets a file record in the pool's
// name table (0x103A), a file descriptor (0x1003) in the pool metadata owner
// (0x1004) and a whole-file row in the audio-region owner (0x262A). An empty pool
// takes its first file by replacing the pool blocks with the pack's base
// templates (whole blocks of a session that held one file), adapted to the file;
// later files are cut from the descriptor and row already there. Every change
// keeps the owners' counts and sizes and moves the registry's addresses.
// Faults are BuildFailure (expand) naming the site (or the missing template).

// One audio file of the pool: its header facts and the name the session shows.
struct PTXPoolFileEntry {
    AudioFileInfo info;
    std::string displayName;
    friend bool operator==(const PTXPoolFileEntry&, const PTXPoolFileEntry&) = default;
};

// One folder of the pool: its name, the path of the folder that holds it (for the
// volume and the folders above it) and how many pool files, in pool order, lie in it.
struct PTXPoolFolder {
    std::string name;
    std::string path;
    std::int64_t fileCount = 0;
    friend bool operator==(const PTXPoolFolder&, const PTXPoolFolder&) = default;
};

// One volume the session's media lie on, as the volume list (0x0F3D) holds it:
// its name, the four-byte identifier the name table's path sections give it,
// and where it is mounted ("/" for the boot volume, the drive for a drive of a
// Windows path, "/Volumes/<name>/" else).
struct PTXPoolVolume {
    std::string name;
    std::array<std::byte, 4> identifier{};
    std::string mountPoint;
    friend bool operator==(const PTXPoolVolume&, const PTXPoolVolume&) = default;
};

namespace PTXPoolWriter {

// A region row names its pool file by a 16-bit number (the two bytes our reader
// takes before the row's last seven): a session holds at most this many audio files.
inline constexpr std::int64_t kMaxAudioFiles = 65'536;

// The refusal of a pool of `count` audio files, above kMaxAudioFiles: one text for
// the preflight and the writer, naming the count and the limit.
std::string audioFileLimitMessage(std::int64_t count);

// The audio-region rows a session may hold: our reader reads fewer than 1,000,000
// rows of one owner.
inline constexpr std::int64_t kMaxAudioRegions = 999'999;

// The refusal of a session of `count` audio-region rows (`atLeast`: a count that
// more rows may follow), above kMaxAudioRegions, naming the count and the limit.
std::string audioRegionLimitMessage(std::int64_t count, bool atLeast);

// The ids of the base templates the first file of an empty pool is made from
// (those of 0x0F3D, 0x1004 and 0x262A), in that order.
std::vector<std::string> requiredTemplateIDs();

// Enters the files in order. A session whose pool has no descriptor takes the
// first file from the base templates (ptx.base.001, .002, .008); a missing
// template is a failure naming it, never a pool left without the file. A pool
// that would hold more than kMaxAudioFiles files fails (BuildFailure with
// audioFileLimitMessage) before anything is changed.
void buildPool(std::vector<std::byte>& buffer, const TemplatePack& pack, std::span<const PTXPoolFileEntry> files);

// Replaces the pool blocks (0x0F3D, 0x1004, 0x262A) by the pack's base templates,
// the metadata and region templates adapted to the first file, and moves the
// registry's addresses; returns the new buffer.
std::vector<std::byte> expandBaseTemplates(std::span<const std::byte> buffer, const TemplatePack& pack,
                                           const PTXPoolFileEntry& first);
// The same in the buffer itself, so that a session being built is not held twice.
void expandBaseTemplatesInPlace(std::vector<std::byte>& buffer, const TemplatePack& pack, const PTXPoolFileEntry& first);

// The time stamp a file's whole-file row carries: its bext time reference, when
// it has one the row can hold (below 2^32 samples); nothing otherwise.
std::optional<std::int64_t> timeStampOf(const AudioFileInfo& info);

// The pool templates adapted to one file: the metadata owner's file record and
// only descriptor, and the region owner cut down to one whole-file row.
std::vector<std::byte> adaptMetadataTemplate(std::span<const std::byte> owner, const PTXPoolFileEntry& file);
std::vector<std::byte> adaptRegionTemplate(std::span<const std::byte> owner, const PTXPoolFileEntry& file);

// Moves every registry address for insertions made in the old coordinates (each
// address by the lengths of the insertions at or before it). Throws when the
// buffer has no registry, more than one, or one that does not parse: the repair
// is never skipped silently.
void repairRegistryAddresses(std::vector<std::byte>& buffer, std::span<const PTXRegistry::Insertion> insertions);

// Returns a descriptor (whole block) for the file, copied from a template
// descriptor of the session with the file's facts, its record index and its
// identity written, and the template file's identity removed.
std::vector<std::byte> buildFileDescriptor(std::span<const std::byte> templateDescriptor, const AudioFileInfo& info,
                                           std::int64_t recordIndex);

// Adds the files' records to the name table and their descriptors behind the
// existing ones; returns the growth of the owner. Moves the registry's addresses.
std::int64_t insertFileDescriptors(std::vector<std::byte>& buffer, std::span<const std::string> fileNames,
                                   std::span<const std::vector<std::byte>> descriptors);

// Appends whole-file rows (body spans, with the descriptor each plays) to the
// audio-region owner and moves the registry's addresses.
struct NewRow {
    std::vector<std::byte> row;
    std::int64_t descriptorIndex = 0;
};
void appendAudioRegionRows(std::vector<std::byte>& buffer, std::span<const NewRow> rows);

// Gives every file descriptor that carries a file identifier (a random UUID,
// 16 bytes at 202 of the descriptors Pro Tools 2019 saves) a fresh one: the
// descriptors copied from a template would all carry the template file's.
// Returns the number of identifiers written; the buffer's length is unchanged.
std::size_t writeFileIdentifiers(std::vector<std::byte>& buffer, PTXRandomSource& random);

// A file of more than one channel: its whole-file row (`ordinal`, the row's
// position in the audio-region owner) and the name that row carries.
struct MultichannelFile {
    std::int64_t ordinal = 0;
    std::string name;
    std::int64_t channelCount = 0;
};

// The rows of a file of 2 to 10 channels, in the order the owner lists them:
// the suffix of each and the channel it plays (".L" 0 and ".R" 1 for two; for
// six ".C" 1, ".L" 0, ".LFE" 5, ".Ls" 3, ".R" 2, ".Rs" 4). Empty for other counts.
const std::vector<std::pair<std::string, std::int64_t>>& channelRows(std::int64_t channelCount);

// Replaces each listed file's whole-file row by one row per channel, named
// with the channel's suffix, playing that channel, with an identity of its
// own (16 random bytes where the session keeps a row's identity), the rest as
// the file's row; raises the owner's count and size and moves the registry's
// addresses. A file of a channel count without rows is left whole. Throws
// BuildFailure (expand), the buffer unchanged, for ordinals that are not ascending
// and distinct or lie outside the owner, a row not named as its file, or a row
// too short for the fields it must carry.
void writeMultichannelPools(std::vector<std::byte>& buffer, std::span<const MultichannelFile> files, PTXRandomSource& random);

// Rebuilds the name table with one folder record and path section per folder, the
// files' records under their folders, and points each descriptor at its record;
// then writes the volume list from the same folders (writeVolumeList).
// Throws when the table has not the shape of a pool's table or the folders do
// not hold exactly the pool's files.
void writePoolFolders(std::vector<std::byte>& buffer, std::span<const PTXPoolFolder> folders);

// The volumes of the folders' paths, each once, in the order the folders name them.
std::vector<PTXPoolVolume> volumesOf(std::span<const PTXPoolFolder> folders);

// Replaces the session's volume list (the one top-level 0x0F3D block) by one
// entry per volume and moves the registry's addresses. The list a base template
// brings names the volumes of the session it was cut from ("Macintosh HD" of a
// Mac, "Windows" on drive C of a Windows machine) with that machine's
// identifiers, which the name table's path sections of this session do not use. Throws BuildFailure (expand)
// naming the block when the session has not exactly one volume list.
void writeVolumeList(std::vector<std::byte>& buffer, std::span<const PTXPoolVolume> volumes);

}  // namespace PTXPoolWriter
