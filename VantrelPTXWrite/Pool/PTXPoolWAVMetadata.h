#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Production metadata of WAV files the conversion job created: one 16-byte
// material number (two 8-byte halves) carried in a "umid" chunk, a "regn" chunk
// and the UMID of the "bext" chunk, so the session's descriptor and the file name
// the same identity. The file is rewritten beside itself (".<name>.vtrl-tmp"),
// its audio streamed and hashed, the copy verified and then moved over the file;
// after any failure the file is as it was. Only files this job created may be
// handed in: a user's source media is never rewritten.

// A WAV file the injection refuses or cannot rewrite (code `pool`):
// "Invalid audio file: " + reason.
namespace PTXPoolFailure {
inline BuildFailure invalidAudioFile(const std::string& reason) {
    return BuildFailure::of(BuildFailure::Code::pool, "Invalid audio file: " + reason);
}
}  // namespace PTXPoolFailure

namespace PTXPoolWAVMetadata {

using Half = std::array<std::byte, 8>;

struct SourceWAVLayout {
    std::uint64_t fileSize = 0;
    std::uint64_t dataOffset = 0;  // header of the first "data" chunk
    std::uint64_t dataSize = 0;
    bool dataPadded = false;  // odd size with its pad byte inside the file
    friend bool operator==(const SourceWAVLayout&, const SourceWAVLayout&) = default;
};

// One chunk of an in-memory RIFF image.
struct Chunk {
    std::size_t offset = 0;  // of its 8-byte header
    std::array<char, 4> id{};
    std::uint32_t size = 0;
};

// Every chunk of the image from byte 12, following sizes and pad bytes to the
// image's end (a chunk of size 0, such as the empty data chunk standing for the
// audio, is walked over, not an end).
std::vector<Chunk> chunks(std::span<const std::byte> image);
std::optional<std::size_t> findDataChunkOffset(std::span<const std::byte> image);

// The source's structure, read through the handle (headers only). Throws
// BuildFailure (pool): not RIFF/WAVE, RF64 or BW64, a chunk past the end, a walk that
// does not end at the file's end, no data chunk.
SourceWAVLayout checkSourceWAVStructure(std::FILE* file, std::string_view fileName);
// Checks the written file: structure, RIFF size, fixed chunk sizes and the
// audio's digest (hex) against the one copied.
void verifyInjectedWAV(const std::filesystem::path& written, const std::string& expectedDigestHex);

// One half of the material number derived from the file name, its size and its
// first 64 KiB (offset 0: first half, 8: second).
Half materialNumberHalf(std::string_view fileName, std::span<const std::byte> prefix, std::size_t offset, std::uint64_t size);
// The first `length` bytes of SHA-256(tag, name).
std::vector<std::byte> taggedNameDigest(std::string_view text, std::size_t length, std::uint8_t tag);

std::optional<Half> readRegnIdentifier(std::span<const std::byte> image);
bool normalizeUmidChunk(std::vector<std::byte>& image);
void insertUmidChunk(std::vector<std::byte>& image, const Half& first);
void insertRegnChunk(std::vector<std::byte>& image, const Half& first);

// The bext chunk: found anywhere in the image; completed in place only while its
// UMID is empty; a new one behind the "fmt " chunk only when there is none.
bool hasBextChunk(std::span<const std::byte> image);
bool bextNeedsIdentity(std::span<const std::byte> image);
bool updateBextChunk(std::vector<std::byte>& image, const Half& first, const Half& second);
void insertBextChunk(std::vector<std::byte>& image, const Half& first, const Half& second);
std::pair<std::array<std::byte, 32>, std::array<std::byte, 64>> makeBextIdentity(const Half& first, const Half& second);

// The material number a file carries after the injection: the first half (in its
// umid and regn chunks), and the second when its bext chunk's UMID holds it (a bext
// chunk the file brought with its own UMID is kept and holds no second half of ours).
struct Identity {
    Half first{};
    std::optional<Half> second;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// Gives the file its umid, regn and bext identity (left untouched when it has
// them all); returns the identity it carries. Throws BuildFailure (pool, the file unchanged).
Identity injectMediaMetadata(const std::filesystem::path& file);

}  // namespace PTXPoolWAVMetadata
