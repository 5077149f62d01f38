#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The production metadata of WAV files: the broadcast-wave "bext" chunk and the
// "iXML" document. When a new file is made from existing ones (a transcoded or
// resampled copy, a merged or extracted file) their metadata is carried over and
// the parts that identify the new file are rewritten: originator reference,
// UMID, file identity and name, sample rates, the time reference rescaled to the
// new rate, and the track list fitted to the new channels. Everything else in a
// bext body or an iXML document passes through unchanged.
namespace WAVProductionMetadata {

// The metadata of one WAV, RF64 or BW64 file.
struct Source {
    std::optional<std::vector<std::byte>> bext;  // body of the last "bext" chunk
    std::optional<std::vector<std::byte>> ixml;  // body of the last "iXML" chunk
    std::uint32_t sampleRate = 0;                // from "fmt "; 0 when unknown
    friend bool operator==(const Source&, const Source&) = default;
};

// The chunks written into a new file, each complete with header and pad byte.
struct Chunks {
    std::vector<std::byte> bext;
    std::optional<std::vector<std::byte>> ixml;  // only when an iXML document is carried over
};

// A failure to rewrite a file; the file is left as it was.
struct WAVProductionMetadataError : VantrelError {
    enum class Code {
        readUnknown,      // the target or the temporary file could not be opened
        corruptFile,      // the target is not a RIFF/RF64/BW64 WAVE file or ends inside a chunk
        writeOutOfSpace,  // a RIFF file would outgrow its 32-bit size field
        ioFailed,         // a seek, read, write, flush or close failed
    };
    WAVProductionMetadataError(Code code, std::string message);
    Code code;
};

// Returns the metadata of the file, or nothing when it does not open or is not
// a RIFF, RF64 or BW64 WAVE file. A damaged chunk list ends the reading with
// what was found before it.
std::optional<Source> read(const std::filesystem::path& file);

// Builds the chunks for the new file `targetFile`, whose sample rate is
// `sampleRate` (0: unknown), from the metadata of `source`. `channelSelection`
// (1-based TRACK positions) picks the tracks of the carried iXML; otherwise the
// first TRACK of each of `trackSources` forms the new track list. Never fails.
Chunks makeChunks(const std::optional<Source>& source, const std::filesystem::path& targetFile,
                  std::uint32_t sampleRate, const std::optional<std::vector<int>>& channelSelection,
                  const std::vector<Source>& trackSources);

// Returns the byte count of both chunks.
std::uint64_t chunkByteCount(const Chunks& chunks);

// Rewrites `targetFile` so that it carries the metadata of `sourceFile`: the
// new chunks stand before the first "data" chunk, the target's own bext and iXML
// chunks are dropped, everything else is kept in order. The rewrite goes through
// a hidden temporary sibling that replaces the target atomically. Does nothing
// when the source has no metadata. Throws WAVProductionMetadataError or PlatformAtomicReplace::Failure.
void apply(const std::filesystem::path& sourceFile, const std::filesystem::path& targetFile, std::uint32_t sampleRate);

// --- Building blocks -------------------------------------------------------

// Returns identifier, little-endian body length, body and a pad byte after an odd body.
std::vector<std::byte> makeChunk(std::string_view id, std::span<const std::byte> body);

// Replaces the text of every element <name>...</name> (each opening tag paired
// with the nearest closing tag after it) by `value`, inserted literally.
std::string replaceElement(std::string_view text, std::string_view name, std::string_view value);

// Keeps the TRACK blocks at the given 1-based positions (repeats allowed), in
// that order; returns the text unchanged when no position is valid.
std::string selectTracks(std::string_view text, const std::vector<int>& positions);

// Replaces every TRACK_LIST element by one holding the blocks, numbered 1 to n.
std::string rebuildTrackList(std::string_view text, const std::vector<std::string>& blocks);

// Returns the first 8 bytes of SHA-256 over the tag byte and the target's standardised path.
std::array<std::byte, 8> pathFingerprint(const std::filesystem::path& targetFile, std::uint8_t tag);

// Returns the 64-byte UMID field of the target: a basic SMPTE 330M UMID whose
// material number is fingerprint 0 then fingerprint 2, then 32 zero bytes.
std::array<std::byte, 64> makeUMID(const std::filesystem::path& targetFile);

// Returns the 32-byte originator reference: fingerprint 0 in 16 hex digits, then zeros.
std::array<std::byte, 32> originatorReference(const std::filesystem::path& targetFile);

// Returns each byte as two upper-case hex digits.
std::string hexBytes(std::span<const std::byte> bytes);

// Returns the text with &, <, >, " and ' written as XML character entities.
std::string xmlEscaped(std::string_view text);

}  // namespace WAVProductionMetadata
