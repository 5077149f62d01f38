#pragma once

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXSourceMediaModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The audio pool of a Pro Tools session turned into one entry per file, and the
// folder chains of its name tables turned back into absolute paths. None of
// these functions throws or records a fault: a layout they do not accept gives
// an absent result, which the import reports in its own words.
namespace PTXSourceMedia {

struct SourcePath {
    std::string name;
    std::optional<std::string> path;
    friend bool operator==(const SourcePath&, const SourcePath&) = default;
};

struct MediaIdentity {
    std::string text;  // "umid:...", "avid:kk:..." or "none"
    std::optional<std::string> materialKey;
    friend bool operator==(const MediaIdentity&, const MediaIdentity&) = default;
};

// Every byte as two lower-case hexadecimal digits, no separator.
std::string hexString(std::span<const std::byte> bytes);

// One (name, absolute path) per file record of the name table whose payload is
// [payloadStart, payloadEnd), in record order; a folder at a volume's root (its
// record names the volume's entry) lies in that volume. A path on a Windows drive ("d:\")
// is a Windows path; on a volume other than "Macintosh HD" it begins "/Volumes/<volume>".
// Malformed content ends a phase early: the files read so far come back, with
// or without paths.
std::vector<SourcePath> rebuildSourcePaths(std::int64_t payloadStart, std::int64_t payloadEnd,
                                           const PTXReader& reader);

// File name -> path over the records that have a path; a repeated name keeps the later path.
std::map<std::string, std::string> sourcePathsByName(std::int64_t payloadStart, std::int64_t payloadEnd,
                                                     const PTXReader& reader);

// The pool entries of a located pool owner; absent when the name table's files
// do not match the owner's count and descriptors, or a descriptor's identity is ambiguous.
std::optional<std::vector<PTXAudioPoolEntry>> makeAudioPoolEntries(const PTXReader::AudioPoolOwner& owner,
                                                                   const PTXReader& reader);

// The media identity of one descriptor: its single UMID when that UMID carries a
// material number, else the descriptor's own 8-byte identity, else "none".
// Absent when the 0x2106 record holds two or more UMIDs.
std::optional<MediaIdentity> poolMediaIdentity(const PTXReader::AudioPoolDescriptorOwner& descriptor,
                                               const PTXReader& reader);

// The file length in samples stored in the descriptor's 0x1001 record (the
// number at its payload's byte 6, whatever the file's bit depth); absent when
// zero, 2^32 or more, or when the record does not have the known layout.
std::optional<std::uint32_t> poolFileLengthSamples(const PTXReader::AudioPoolDescriptorOwner& descriptor,
                                                   const PTXReader& reader);

// The sample rate, channel count and bit depth the descriptor's 0x1001 record
// holds (u32, u8, u8 at its payload's bytes 0, 4 and 5); absent when the record
// does not have the known layout or holds a zero.
std::optional<PTXAudioFileFormat> poolFileFormat(const PTXReader::AudioPoolDescriptorOwner& descriptor,
                                                 const PTXReader& reader);

// Name -> the entries of that name in pool order; names compare exactly.
std::map<std::string, std::vector<PTXAudioPoolEntry>> groupPoolEntriesByName(const std::vector<PTXAudioPoolEntry>& entries);

// Name -> Windows path text of the chosen file (PTXAudioPoolEntry::resolveURL),
// for names that only one entry holds.
std::map<std::string, std::string> resolveUniquePoolEntryURLs(const std::vector<PTXAudioPoolEntry>& entries,
                                                              const PlatformFileSystem::FileLocation& folder,
                                                              const PTXFileTest& test);

// Source media: the audio pool as entries (general generations: empty when
// the pool does not read; the oldest: absent), the pool and regions of the
// older generations, the clip-gain binding of regions and the video side.
// None records a fault; each absent result is the import's to report.
std::vector<PTXAudioPoolEntry> readPoolEntriesFromDescriptorOwners(const PTXReader& reader);
std::optional<std::vector<PTXAudioPoolEntry>> readPoolEntriesFromDescriptorBlocks(const PTXReader& reader);
std::map<std::string, std::string> readVideoFilePaths(const PTXReader& reader);

// One entry of the session's volume list (0x0F3D): a volume the session's media
// lie on, its four-byte identifier (the one the name table's path sections give
// the volume) and where it is mounted ("/", "/Volumes/AG/", "c:\\" on Windows).
struct Volume {
    std::string name;
    std::array<std::byte, 4> identifier{};
    std::string mountPoint;
    friend bool operator==(const Volume&, const Volume&) = default;
};

// The volume list, in its order; empty when the session has none, more than
// one, or one whose entries do not read (name or mount point past the entry).
std::vector<Volume> readVolumes(const PTXReader& reader);

}  // namespace PTXSourceMedia
