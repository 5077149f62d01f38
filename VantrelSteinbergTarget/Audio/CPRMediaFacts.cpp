#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/MediaHeaderReader.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <openssl/evp.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

namespace CPRMediaFacts {
namespace {

constexpr std::uint16_t kTagPCM = 0x0001;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kSizeInDS64 = 0xFFFFFFFF;
constexpr std::int64_t kBextUMIDOffset = 348;
constexpr std::int64_t kBextLeastSize = 412;

// A media file read at absolute offsets; its head comes from the conversion's
// memo of media heads when one is open (see MediaHeaderMemo), so that the walks
// below do not each open the file again.
class MediaFile {
public:
    explicit MediaFile(const std::string& path) : reader_(path) {}
    bool isOpen() const { return reader_.opened(); }
    std::int64_t size() const { return static_cast<std::int64_t>(reader_.size()); }
    // Up to `count` bytes at `offset`; fewer at the end of the file. They hold
    // until the next read (the walks take what they need of a range first).
    std::span<const std::byte> read(std::int64_t offset, std::int64_t count) {
        if (offset < 0 || count <= 0) return {};
        return reader_.view(static_cast<std::uint64_t>(offset), static_cast<std::size_t>(count), spill_);
    }

private:
    MediaHeaderReader reader_;
    std::vector<std::byte> spill_;
};

bool isWaveHeader(std::span<const std::byte> head) {
    if (head.size() != 12) return false;
    const auto fourCC = [&](std::size_t at) {
        return std::string(reinterpret_cast<const char*>(head.data()) + at, 4);
    };
    return fourCC(8) == "WAVE" && (fourCC(0) == "RIFF" || fourCC(0) == "RF64");
}

std::string chunkId(std::span<const std::byte> header) {
    return std::string(reinterpret_cast<const char*>(header.data()), 4);
}

// Offset of the chunk after one at `offset` with `advance` body bytes: the body is
// padded to even length. Saturates instead of wrapping for 64-bit sizes.
std::int64_t nextChunk(std::int64_t offset, std::uint64_t advance) {
    const std::uint64_t padded = advance + (advance & 1U);
    const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - offset - 8);
    if (padded >= room) return std::numeric_limits<std::int64_t>::max();
    return offset + 8 + static_cast<std::int64_t>(padded);
}

// What the header walk finds; -1 marks a value no chunk gave.
struct WavHeader {
    std::int64_t channels = -1;
    std::int64_t sampleRate = -1;
    std::int64_t bitDepth = -1;
    std::int64_t dataSize = -1;
    std::int64_t dataOffset = -1;
    std::int64_t fmtOffset = -1;
    std::int64_t ds64DataSize = -1;
    WavEncoding encoding;
    std::int64_t fileSize = 0;
};

WavHeader walkHeader(const std::string& path) {
    MediaFile file(path);
    if (!file.isOpen()) throw CPRError(CPRError::Kind::malformed, "cannot read WAV " + path);
    if (!isWaveHeader(file.read(0, 12))) throw CPRError(CPRError::Kind::malformed, path + " is not a RIFF/WAVE file");
    WavHeader header;
    header.fileSize = file.size();
    std::int64_t offset = 12;
    while (offset <= header.fileSize - 8) {
        const auto chunkHeader = file.read(offset, 8);
        if (chunkHeader.size() < 8) break;
        ByteCursor sizeField{std::span<const std::byte>(chunkHeader).subspan(4), static_cast<std::uint64_t>(offset + 4)};
        const std::uint32_t size = sizeField.u32le("chunk size");
        std::uint64_t advance = size;
        const std::string id = chunkId(chunkHeader);
        if (id == "ds64" && size >= 24) {
            const auto body = file.read(offset + 8, 24);
            if (body.size() == 24) {
                ByteCursor fields(body, static_cast<std::uint64_t>(offset + 8));
                fields.skip(8, "ds64 RIFF size");
                header.ds64DataSize = fields.i64le("ds64 data size");
            }
        } else if (id == "fmt " && size >= 16) {
            const auto body = file.read(offset + 8, std::min<std::int64_t>(size, 40));
            if (body.size() >= 16) {
                ByteCursor fields(body, static_cast<std::uint64_t>(offset + 8));
                WavEncoding encoding;
                encoding.formatTag = fields.u16le("format tag");
                encoding.channels = fields.u16le("channel count");
                const std::uint32_t rate = fields.u32le("sample rate");
                fields.skip(4, "byte rate");
                encoding.blockAlign = fields.u16le("block alignment");
                encoding.bitsPerSample = fields.u16le("bits per sample");
                encoding.subFormatTag = encoding.formatTag;
                if (encoding.formatTag == kTagExtensible) {
                    // The sub-format GUID starts 24 bytes into the body; without it
                    // the encoding is unknown (0), which sends the file to transcoding.
                    encoding.subFormatTag = 0;
                    if (body.size() >= 26) {
                        fields.seek(24, "sub-format");
                        encoding.subFormatTag = fields.u16le("sub-format");
                    }
                }
                header.encoding = encoding;
                header.channels = encoding.channels;
                header.sampleRate = rate;
                header.bitDepth = encoding.bitsPerSample;
                header.fmtOffset = offset;
            }
        } else if (id == "data") {
            header.dataOffset = offset + 8;
            if (size != kSizeInDS64) {
                header.dataSize = size;
            } else {
                header.dataSize = header.ds64DataSize;
                advance = header.ds64DataSize >= 0 ? static_cast<std::uint64_t>(header.ds64DataSize) : kSizeInDS64;
            }
        }
        offset = nextChunk(offset, advance);
    }
    if (header.channels < 1 || header.sampleRate < 1 || header.bitDepth < 1 || header.dataSize < 0)
        throw CPRError(CPRError::Kind::malformed, path + ": missing fmt/data chunk");
    return header;
}

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Appends a byte as two upper-case hex digits (by table: identifiers are written for
// every clip, and a formatted print costs several times the hash itself).
void appendHexByte(std::string& text, std::uint8_t value) {
    text.push_back(kHexDigits[value >> 4]);
    text.push_back(kHexDigits[value & 0x0F]);
}

std::string hexByte(std::uint8_t value) {
    std::string text;
    appendHexByte(text, value);
    return text;
}

// SHA-1 fetched once: the digest named by EVP_sha1() is looked up again in the
// provider's tables on every use, which costs more than hashing a media path. The same
// implementation answers either way; when the fetch fails the named one is used.
const EVP_MD* sha1Digest() {
    static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> fetched{EVP_MD_fetch(nullptr, "SHA1", nullptr),
                                                                         &EVP_MD_free};
    return fetched ? fetched.get() : EVP_sha1();
}

// A SHA-1 context kept by each thread and started again for every name: a context made
// and freed for every digest (as EVP_Digest does) cost more than hashing a media path.
// When it cannot be made the one-off digest is used.
EVP_MD_CTX* sha1Context() {
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                                       &EVP_MD_CTX_free};
    return context.get();
}

std::string encodingName(std::uint16_t tag) {
    switch (tag) {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "\xC2\xB5-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG";
        case 0x0055: return "MPEG Layer 3";
        default: return "an encoding other than PCM or float";
    }
}

std::string tagText(std::uint16_t tag) { return "0x" + hexByte(static_cast<std::uint8_t>(tag >> 8)) + hexByte(static_cast<std::uint8_t>(tag)); }

// Why the header's audio cannot be linked as it is, or nothing.
std::optional<std::string> linkRefusal(const std::string& path, const WavHeader& header) {
    const WavEncoding& encoding = header.encoding;
    const std::string fmtAt = " (fmt chunk at byte " + std::to_string(header.fmtOffset) + ")";
    const std::string tail = ", so it must be transcoded to PCM before a project can link it";
    const std::uint16_t effective = encoding.formatTag == kTagExtensible ? encoding.subFormatTag : encoding.formatTag;
    if (effective != kTagPCM && effective != kTagFloat) {
        const std::string named = encoding.formatTag == kTagExtensible
                                      ? "extensible WAVE with sub-format " + tagText(encoding.subFormatTag) + " (" +
                                            encodingName(encoding.subFormatTag) + ")"
                                      : "WAVE format " + tagText(encoding.formatTag) + " (" +
                                            encodingName(encoding.formatTag) + ")";
        return path + " holds " + named + fmtAt + tail;
    }
    const std::int64_t sampleBytes = (header.bitDepth + 7) / 8;
    if (effective == kTagFloat && header.bitDepth != 32 && header.bitDepth != 64)
        return path + " holds " + std::to_string(header.bitDepth) + "-bit float samples" + fmtAt + tail;
    if (encoding.blockAlign == 0 || encoding.blockAlign != sampleBytes * header.channels)
        return path + " has a block alignment of " + std::to_string(encoding.blockAlign) + " bytes for " +
               std::to_string(header.channels) + " channel(s) of " + std::to_string(header.bitDepth) + "-bit samples" +
               fmtAt + tail;
    return std::nullopt;
}

}  // namespace

CPRWavMeta readWavMeta(const std::string& path) {
    const WavHeader header = walkHeader(path);
    if (const auto refusal = linkRefusal(path, header)) throw CPRError(CPRError::Kind::malformed, *refusal);
    // A data chunk that claims more than the file holds (a recording cut short)
    // counts only the frames that are there.
    std::int64_t dataSize = header.dataSize;
    if (header.dataOffset >= 0) dataSize = std::min(dataSize, std::max<std::int64_t>(header.fileSize - header.dataOffset, 0));
    return CPRWavMeta{.channels = header.channels,
                      .sampleRate = static_cast<double>(header.sampleRate),
                      .bitDepth = header.bitDepth,
                      .sampleCount = dataSize / header.encoding.blockAlign};
}

std::optional<std::string> wavTranscodeReason(const std::string& path) {
    try {
        return linkRefusal(path, walkHeader(path));
    } catch (const CPRError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readBextUMID(const std::string& path) {
    // Every clip of a session whose media are missing asks this of its file:
    // the job's memo answers for a file it knows is missing before a path
    // object and a reader are made for it.
    if (MediaHeaderMemo::knownMissing(path)) return std::nullopt;
    MediaFile file(path);
    if (!file.isOpen() || !isWaveHeader(file.read(0, 12))) return std::nullopt;
    std::int64_t offset = 12;
    while (offset <= file.size() - 8) {
        const auto chunkHeader = file.read(offset, 8);
        if (chunkHeader.size() < 8) break;
        ByteCursor sizeField{std::span<const std::byte>(chunkHeader).subspan(4), static_cast<std::uint64_t>(offset + 4)};
        const std::uint32_t size = sizeField.u32le("chunk size");
        const std::string id = chunkId(chunkHeader);
        if (id == "bext" && size >= kBextLeastSize) {
            const auto umid = file.read(offset + 8 + kBextUMIDOffset, 64);
            if (umid.size() != 64) return std::nullopt;
            static constexpr std::array<std::uint8_t, 4> kLabel = {0x06, 0x0A, 0x2B, 0x34};
            for (std::size_t i = 0; i < kLabel.size(); ++i)
                if (std::to_integer<std::uint8_t>(umid[i]) != kLabel[i]) return std::nullopt;
            std::string text;
            for (std::size_t i = 0; i < 32; ++i) appendHexByte(text, std::to_integer<std::uint8_t>(umid[i]));
            return text;
        }
        // Without consulting ds64 the real size of such a chunk is unknown.
        if (id != "bext" && size == kSizeInDS64) break;
        offset = nextChunk(offset, size);
    }
    return std::nullopt;
}

std::string nameBasedUUIDHex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* const context = sha1Context();
    const bool hashed = context ? EVP_DigestInit_ex2(context, sha1Digest(), nullptr) == 1 &&
                                      EVP_DigestUpdate(context, text.data(), text.size()) == 1 &&
                                      EVP_DigestFinal_ex(context, digest, &length) == 1
                                : EVP_Digest(text.data(), text.size(), digest, &length, sha1Digest(), nullptr) == 1;
    if (!hashed || length < 16) throw std::bad_alloc();
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    // The digits go into their places, a character appended at a time cost as much again.
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::int64_t recordedBytesPerFrame(const CPRWavMeta& meta) { return (meta.bitDepth + 7) / 8 * meta.channels; }

void checkAudioFileMetadata(std::int64_t byteCount, std::int64_t contentStart, const CPRWavMeta& meta) {
    if (contentStart < 0 || contentStart > byteCount - 18)
        throw CPRError(CPRError::Kind::malformed,
                       "AudioFile record at byte " + std::to_string(contentStart) + " is cut off");
    const std::int64_t frameBytes = recordedBytesPerFrame(meta);
    const auto outside = [](std::int64_t value, std::int64_t limit) { return value < 0 || value > limit; };
    if (outside(meta.sampleCount, 0xFFFFFFFFLL) || outside(meta.bitDepth, 0xFFFF) || outside(meta.channels, 0xFFFF) ||
        outside(frameBytes, 0xFFFF) || !std::isfinite(meta.sampleRate) ||
        std::fabs(meta.sampleRate) > std::numeric_limits<float>::max())
        throw CPRError(CPRError::Kind::malformed,
                       "media of " + std::to_string(meta.sampleCount) + " frames, " + std::to_string(meta.channels) +
                           " channels, " + std::to_string(meta.bitDepth) +
                           " bits does not fit a clip's AudioFile record");
}

void writeAudioFileMetadata(std::vector<std::byte>& bytes, std::int64_t contentStart, const CPRWavMeta& meta) {
    checkAudioFileMetadata(static_cast<std::int64_t>(bytes.size()), contentStart, meta);
    const std::int64_t frameBytes = recordedBytesPerFrame(meta);
    writeUInt32BE(bytes, contentStart + 4, static_cast<std::uint32_t>(meta.sampleCount));
    ByteSink::patchU16be(bytes, contentStart + 8, static_cast<std::uint16_t>(meta.bitDepth), "media facts field",
                         &CPRError::fromSink);
    ByteSink::patchU16be(bytes, contentStart + 10, static_cast<std::uint16_t>(frameBytes), "media facts field",
                         &CPRError::fromSink);
    ByteSink::patchU16be(bytes, contentStart + 12, static_cast<std::uint16_t>(meta.channels), "media facts field",
                         &CPRError::fromSink);
    writeUInt32BE(bytes, contentStart + 14, std::bit_cast<std::uint32_t>(static_cast<float>(meta.sampleRate)));
}

}  // namespace CPRMediaFacts
