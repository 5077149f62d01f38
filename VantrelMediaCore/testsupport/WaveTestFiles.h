#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builders of small audio files for tests: chunk lists of RIFF, RF64, BW64 and
// AIFF containers assembled byte by byte, so that each test can corrupt exactly
// one field, and a temporary folder that removes itself.
namespace WaveTestFiles {

using Bytes = std::vector<std::byte>;

Bytes ascii(std::string_view text);
Bytes le16(std::uint16_t value);
Bytes le32(std::uint32_t value);
Bytes le64(std::uint64_t value);
Bytes concat(std::initializer_list<Bytes> parts);

// One chunk: identifier, size (little- or big-endian), body and the pad byte of an odd body.
Bytes chunk(std::string_view id, const Bytes& body, bool bigEndian = false);

// A whole file: magic ("RIFF", "RF64", "BW64", "FORM"), a size field counting
// everything after it (0xFFFFFFFF for RF64/BW64), the form type and the chunks.
Bytes container(std::string_view magic, std::string_view formType, const std::vector<Bytes>& chunks);

// A plain 16-byte "fmt " body.
Bytes fmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits);

// A 40-byte WAVE_FORMAT_EXTENSIBLE body; `subFormat` is 1 (PCM) or 3 (float).
Bytes fmtExtensibleBody(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
                        std::uint32_t channelMask, std::uint16_t subFormat = 1);

// A "bext" body of `size` bytes (602 by default) with the time reference and, when
// given, the 64-byte UMID field; everything else zero.
Bytes bextBody(std::uint64_t timeReference, const Bytes& umidField = {}, std::size_t size = 602);

// A basic SMPTE UMID of 32 bytes whose material number is `material` (16 bytes).
Bytes basicUMID(const Bytes& material);

// A 28-byte "ds64" body.
Bytes ds64Body(std::uint64_t riffSize, std::uint64_t dataSize, std::uint64_t sampleCount);

// An 18-byte AIFF "COMM" body (channels, frames, bits, rate as 80-bit extended).
Bytes commBody(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, double sampleRate);

// A complete PCM WAV file of interleaved little-endian samples (one int per sample).
Bytes pcmWave(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
              const std::vector<std::int32_t>& samples, const std::vector<Bytes>& extraChunksBeforeData = {});

// The samples of `bytes` (little-endian signed, `bits` wide), one int per sample.
std::vector<std::int32_t> samplesOf(const Bytes& bytes, std::uint16_t bits);

// One chunk of a RIFF-family file as a test reads it back.
struct ChunkEntry {
    std::string id;
    std::size_t offset = 0;
    std::uint32_t size = 0;
    friend bool operator==(const ChunkEntry&, const ChunkEntry&) = default;
};

// Lists the chunks of RIFF, RF64 or BW64 bytes from byte 12; a data chunk of
// size 0xFFFFFFFF ends the list.
std::vector<ChunkEntry> chunksOf(const Bytes& file);

// Returns the identifiers of the chunks, in order.
std::vector<std::string> chunkIds(const Bytes& file);

// Returns the body of the first chunk with the identifier (cut at the end of the bytes), or nothing.
std::optional<Bytes> chunkBody(const Bytes& file, std::string_view id);

// Returns bytes as text, one char per byte.
std::string textOf(const Bytes& bytes);

void writeFile(const std::filesystem::path& file, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& file);

// Returns the bytes with a 32-bit little-endian value stored at `offset`.
Bytes withLE32At(Bytes bytes, std::size_t offset, std::uint32_t value);

// A fresh folder under the system's temporary folder, removed with its content.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Names of the entries in the folder (not recursive), sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

}  // namespace WaveTestFiles
