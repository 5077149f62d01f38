#include "VantrelMediaCore/AudioFileProbe.h"

#include "VantrelMediaCore/MediaFileStamp.h"
#include "VantrelMediaCore/MediaFileStream.h"
#include "VantrelMediaCore/RiffFields.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/RIFFChunkWalker.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AudioFileProbe {

ProbeError::ProbeError(std::string reasonText)
    : VantrelError("Invalid audio file: " + reasonText), reason(std::move(reasonText)) {}

namespace {

using Bytes = std::span<const std::byte>;

// Each read grows the header buffer to the next window; most headers end in the first.
constexpr std::size_t kReadWindows[] = {65'536, 262'144, 1'048'576, 4'194'304, 16'777'216};
constexpr std::uint64_t kTailBytes = 4'194'304;
constexpr std::uint64_t kTailScanMinimumFileSize = 4'194'321;

constexpr std::array<std::byte, 9> kUMIDLabelTail = {
    std::byte{0x01}, std::byte{0x01}, std::byte{0x01}, std::byte{0x05}, std::byte{0x01},
    std::byte{0x01}, std::byte{0x0F}, std::byte{0x10}, std::byte{0x13}};
constexpr std::array<std::byte, 16> kUMIDHead = {
    std::byte{0x06}, std::byte{0x0A}, std::byte{0x2B}, std::byte{0x34}, std::byte{0x01}, std::byte{0x01},
    std::byte{0x01}, std::byte{0x05}, std::byte{0x01}, std::byte{0x01}, std::byte{0x0F}, std::byte{0x10},
    std::byte{0x13}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00}};

enum class Container { riff, rf64, form };

// --- UMID --------------------------------------------------------------------

template <std::size_t N>
std::array<std::byte, N> copyArray(Bytes bytes, std::size_t at) {
    std::array<std::byte, N> out{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

bool allZero(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

std::optional<UMIDParts> decodeUMID(Bytes bytes) {
    if (bytes.size() < 24 || allZero(bytes)) {
        return std::nullopt;
    }
    const bool knownPrefix = RiffFields::hasFourCC(bytes, 0, "\x06\x0A\x2B\x34") ||
                             RiffFields::hasFourCC(bytes, 0, "\x06\x0E\x2B\x34");
    if (!knownPrefix || allZero(bytes.subspan(16, 8))) {
        return std::nullopt;
    }
    UMIDParts parts;
    parts.labelAndInstance = copyArray<16>(bytes, 0);
    parts.materialFirstHalf = copyArray<8>(bytes, 16);
    parts.materialSecondHalf = bytes.size() >= 32 ? copyArray<8>(bytes, 24) : std::array<std::byte, 8>{};
    return parts;
}

std::optional<UMIDParts> findUMIDByLabel(Bytes bytes) {
    const auto found = std::search(bytes.begin(), bytes.end(), kUMIDLabelTail.begin(), kUMIDLabelTail.end());
    if (found == bytes.end()) {
        return std::nullopt;
    }
    const auto start = static_cast<std::size_t>(found - bytes.begin());
    if (bytes.size() - start < 28) {
        return std::nullopt;
    }
    UMIDParts parts;
    parts.materialFirstHalf = copyArray<8>(bytes, start + 12);
    parts.materialSecondHalf = copyArray<8>(bytes, start + 20);
    parts.labelAndInstance = kUMIDHead;
    return parts;
}

// The first "bext" and "umid" bodies, each cut at the end of the bytes.
struct IdentityChunks {
    std::optional<Bytes> bext;
    std::optional<Bytes> umid;
};

IdentityChunks findIdentityChunks(Bytes bytes) {
    IdentityChunks found;
    // RF64 files are walked by their 32-bit sizes here: the identity chunks lie before the audio data.
    RIFFChunkWalker walker(bytes, RIFFContainer::riff);
    while (!(found.bext && found.umid)) {
        const auto chunk = walker.next();
        if (!chunk) {
            break;
        }
        if (!found.bext && chunk->header.id == "bext") {
            found.bext = chunk->body.bytes();
        } else if (!found.umid && chunk->header.id == "umid") {
            found.umid = chunk->body.bytes();
        }
    }
    return found;
}

std::optional<UMIDParts> umidFromBext(Bytes bext) {
    if (bext.size() >= 412) {
        const auto field = bext.subspan(348, 64);
        if (auto decoded = decodeUMID(field)) {
            return decoded;
        }
        if (!allZero(field)) {
            return findUMIDByLabel(bext);
        }
        return std::nullopt;
    }
    if (bext.size() >= 40) {
        return findUMIDByLabel(bext);
    }
    return std::nullopt;
}

std::optional<UMIDParts> umidFromUmidChunk(Bytes umid) {
    if (umid.size() >= 24) {
        if (auto decoded = decodeUMID(umid)) {
            if (umid.size() < 32) {
                decoded->materialSecondHalf.reset();
            }
            return decoded;
        }
    }
    if (umid.size() <= 14) {
        return std::nullopt;
    }
    if (auto labelled = findUMIDByLabel(umid)) {
        return labelled;
    }
    // Pro Tools stores a bare material number after a "*" marker byte.
    const auto star = std::find(umid.begin(), umid.end(), std::byte{0x2A});
    if (star == umid.end() || umid.end() - star - 1 < 8) {
        return std::nullopt;
    }
    UMIDParts parts;
    parts.materialFirstHalf = copyArray<8>(umid, static_cast<std::size_t>(star - umid.begin()) + 1);
    return parts;
}

// --- Time reference -----------------------------------------------------------

std::optional<std::uint64_t> readTimeReference(Bytes bytes) {
    constexpr std::size_t kTimeReferenceOffset = 338;
    RIFFChunkWalker walker(bytes, RIFFContainer::riff);
    while (const auto chunk = walker.next()) {
        if (chunk->header.id == "bext") {
            if (chunk->body.size() < kTimeReferenceOffset + 8) {
                return std::nullopt;
            }
            ByteCursor body = chunk->body;
            body.seek(kTimeReferenceOffset, "bext time reference");
            return body.u64le("bext time reference");
        }
        // Behind a chunk cut off by the end of the buffer nothing can be found.
        if (chunk->isCutOff()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// --- Reading the file -----------------------------------------------------------

struct HeaderBuffer {
    std::vector<std::byte> bytes;
    // Where the audio data starts, when the header walk reached its chunk.
    std::optional<std::uint64_t> audioDataStart;
};

std::optional<std::uint64_t> findAudioChunk(Bytes bytes, Container container) {
    const bool form = container == Container::form;
    const std::string_view audioId = form ? "SSND" : "data";
    RIFFChunkWalker walker(bytes, form ? RIFFContainer::form : RIFFContainer::riff);
    while (const auto chunk = walker.next()) {
        if (chunk->header.id == audioId) {
            return chunk->header.offset;
        }
    }
    return std::nullopt;
}

// Fills the buffer window by window until the audio data chunk's header is in it.
HeaderBuffer readHeaderBuffer(MediaFileStream& stream, Container container) {
    HeaderBuffer header;
    if (!stream.seek(0)) {
        return header;
    }
    for (const auto window : kReadWindows) {
        if (window > header.bytes.size() && stream.readAppend(header.bytes, window - header.bytes.size()) == 0) {
            break;
        }
        if (const auto audioChunk = findAudioChunk(header.bytes, container)) {
            header.audioDataStart = *audioChunk + 8;
            break;
        }
    }
    return header;
}

// Copies the first occurrence of a chunk whose size lies in [minSize, maxSize]
// and which lies wholly in the bytes, with its header and pad byte.
bool copyChunkFound(Bytes bytes, std::string_view id, std::uint32_t minSize, std::uint32_t maxSize, ByteSink& into) {
    std::size_t from = 0;
    while (from < bytes.size()) {
        const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                       id.begin(), id.end(),
                                       [](std::byte b, char c) { return b == static_cast<std::byte>(c); });
        if (found == bytes.end()) {
            return false;
        }
        const auto start = static_cast<std::size_t>(found - bytes.begin());
        if (bytes.size() - start < 8) {
            return false;
        }
        const auto size = ByteCursor(bytes.subspan(start + 4, 4), start + 4).u32le("chunk size");
        if (size >= minSize && size <= maxSize && size <= bytes.size() - start - 8) {
            into.bytes(bytes.subspan(start, 8 + size), "identity chunk");
            into.alignTo(2, "identity chunk pad byte");
            return true;
        }
        from = start + 4;
    }
    return false;
}

// Identity chunks that recorders append behind the audio data. Large files are
// searched in their last 4 MiB; smaller ones in everything behind the header,
// so that a "umid" chunk after a few hundred kilobytes of audio is not lost.
std::optional<std::vector<std::byte>> readTrailingIdentityChunks(MediaFileStream& stream,
                                                                  const HeaderBuffer& header) {
    const auto fileSize = stream.size();
    if (!fileSize || header.bytes.size() >= *fileSize) {
        return std::nullopt;
    }
    std::uint64_t start = 0;
    if (*fileSize >= kTailScanMinimumFileSize) {
        start = *fileSize - kTailBytes;
    } else {
        start = header.audioDataStart.value_or(header.bytes.size());
    }
    std::vector<std::byte> tail;
    if (!stream.seek(start) || stream.readAppend(tail, static_cast<std::size_t>(*fileSize - start)) <= 16) {
        return std::nullopt;
    }
    ByteSink riff;
    riff.text("RIFF", "container magic");
    const auto riffSize = riff.reserve(ByteSink::Int::u32le, "RIFF size");
    riff.text("WAVE", "form type");
    const bool bext = copyChunkFound(tail, "bext", 256, 100'000, riff);
    const bool umid = copyChunkFound(tail, "umid", 16, 256, riff);
    if (!bext && !umid) {
        return std::nullopt;
    }
    riff.patch(riffSize, riff.position() - 8);
    return riff.take();
}

// --- Format facts -------------------------------------------------------------

struct FormatFacts {
    std::int64_t sampleRate = 48'000;
    std::int64_t channels = 1;
    std::int64_t bitDepth = 24;
    std::uint64_t dataSize = 0;
    std::optional<std::int64_t> formatTag;
    std::optional<std::uint32_t> channelMask;
    std::optional<std::int64_t> frameCountOverride;  // AIFF states its frame count
};

std::int64_t framesOf(const FormatFacts& facts) {
    if (facts.bitDepth <= 0 || facts.channels <= 0) {
        return 0;
    }
    const auto divisor = static_cast<std::uint64_t>(facts.bitDepth / 8) * static_cast<std::uint64_t>(facts.channels);
    return divisor == 0 ? 0 : static_cast<std::int64_t>(facts.dataSize / divisor);
}

FormatFacts parseRIFF(Bytes bytes) {
    FormatFacts facts;
    RIFFChunkWalker walker(bytes, RIFFContainer::riff);
    while (const auto chunk = walker.next()) {
        if (chunk->header.id == "fmt " && chunk->body.size() >= 16) {
            ByteCursor body = chunk->body;
            facts.formatTag = body.u16le("format tag");
            facts.channels = body.u16le("channel count");
            facts.sampleRate = body.u32le("sample rate");
            body.skip(6, "byte rate and block align");
            facts.bitDepth = body.u16le("bits per sample");
            if (*facts.formatTag == 0xFFFE && chunk->header.size >= 40 && chunk->body.size() >= 24) {
                body.seek(20, "channel mask");
                facts.channelMask = body.u32le("channel mask");
            }
        } else if (chunk->header.id == "data") {
            facts.dataSize = chunk->header.storedSize;
        }
    }
    return facts;
}

FormatFacts parseRF64(Bytes bytes) {
    if (bytes.size() < 28) {
        throw ProbeError("RF64 too small");
    }
    RIFFChunkWalker walker(bytes, RIFFContainer::rf64);
    const auto ds64 = walker.next();
    if (!ds64 || ds64->header.id != "ds64") {
        throw ProbeError("RF64 missing ds64 chunk");
    }
    if (ds64->header.size < 16 || ds64->isCutOff()) {
        throw ProbeError("RF64 ds64 chunk at byte 12 too small");
    }
    FormatFacts facts;
    // The 32-bit data chunk size of RF64 is a placeholder; the ds64 size counts.
    facts.dataSize = walker.sixtyFourSizes()->dataSize;
    std::uint64_t end = ds64->header.nextOffset();
    while (const auto chunk = walker.next()) {
        end = chunk->header.nextOffset();
        if (chunk->header.id == "fmt " && chunk->header.size >= 16 && !chunk->isCutOff()) {
            ByteCursor body = chunk->body;
            body.skip(2, "format tag");
            facts.channels = body.u16le("channel count");
            facts.sampleRate = body.u32le("sample rate");
            body.skip(6, "byte rate and block align");
            facts.bitDepth = body.u16le("bits per sample");
            return facts;
        }
    }
    throw ProbeError("RF64 missing fmt chunk (chunks read to byte " + std::to_string(std::min<std::uint64_t>(end, bytes.size())) + ")");
}

// The integer part of an 80-bit IEEE 754 extended number; the sign is ignored.
// Rates of 2^63 and more cannot be represented and read as 0.
std::int64_t extendedToInteger(ByteCursor number) {
    const unsigned exponent = number.u16be("sample rate exponent") & 0x7FFFU;
    const std::uint64_t mantissa = number.u64be("sample rate mantissa");
    if (exponent == 0 || mantissa == 0) {
        return 0;
    }
    constexpr unsigned kUnitExponent = 16'446;  // 16383 + 63: mantissa read as an integer
    std::uint64_t value = 0;
    if (exponent < kUnitExponent) {
        value = mantissa >> std::min(kUnitExponent - exponent, 63U);
    } else {
        const unsigned shift = exponent - kUnitExponent;
        if (shift >= 64 || (mantissa >> (63 - shift)) != 0) {
            return 0;
        }
        value = mantissa << shift;
    }
    return value > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
}

FormatFacts parseFORM(Bytes bytes) {
    FormatFacts facts;
    facts.frameCountOverride = 0;
    RIFFChunkWalker walker(bytes, RIFFContainer::form);
    while (const auto chunk = walker.next()) {
        if (chunk->header.id == "COMM" && chunk->body.size() >= 18) {
            ByteCursor body = chunk->body;
            facts.channels = body.u16be("channel count");
            facts.frameCountOverride = body.u32be("frame count");
            facts.bitDepth = body.u16be("sample size");
            facts.sampleRate = extendedToInteger(body.child(10, "sample rate"));
        }
    }
    return facts;
}

// --- Assembly -------------------------------------------------------------------

Container containerOf(Bytes first12) {
    const auto magic = RiffFields::fourCC(first12, 0);
    if (magic == "RIFF") {
        return Container::riff;
    }
    if (magic == "RF64" || magic == "BW64") {  // BW64 is RF64 under another name
        return Container::rf64;
    }
    if (magic == "FORM") {
        return Container::form;
    }
    throw ProbeError("Unknown audio format: " + magic);
}

template <std::size_t N>
std::optional<std::vector<std::byte>> toBytes(const std::optional<std::array<std::byte, N>>& part) {
    if (!part) {
        return std::nullopt;
    }
    return std::vector<std::byte>(part->begin(), part->end());
}

struct CacheEntry {
    MediaFileStamp stamp;
    AudioFileInfo info;
};

struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, CacheEntry> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

UMIDParts readBroadcastExtension(std::span<const std::byte> wavBytes) {
    const auto chunks = findIdentityChunks(wavBytes);
    if (chunks.bext) {
        if (auto fromBext = umidFromBext(*chunks.bext)) {
            return *fromBext;
        }
    }
    if (chunks.umid) {
        if (auto fromUmid = umidFromUmidChunk(*chunks.umid)) {
            return *fromUmid;
        }
    }
    return {};
}

AudioFileInfo readHeader(const std::filesystem::path& file) {
    auto stream = MediaFileStream::open(file, "rb");
    if (!stream) {
        throw ProbeError("Cannot open: " + file.filename().string());
    }
    std::array<std::byte, 12> first{};
    const auto got = stream->read(first);
    if (got < first.size()) {
        throw ProbeError("File too small: " + std::to_string(got) + " bytes");
    }
    const auto container = containerOf(first);
    const auto header = readHeaderBuffer(*stream, container);

    auto umid = readBroadcastExtension(header.bytes);
    std::optional<std::uint64_t> timeReference;
    if (container != Container::form) {
        timeReference = readTimeReference(header.bytes);
        if (!umid.materialFirstHalf || !timeReference) {
            if (const auto trailing = readTrailingIdentityChunks(*stream, header)) {
                auto trailingUMID = readBroadcastExtension(*trailing);
                if (trailingUMID.materialFirstHalf) {
                    umid = trailingUMID;
                }
                if (!timeReference) {
                    timeReference = readTimeReference(*trailing);
                }
            }
        }
    }

    FormatFacts facts;
    switch (container) {
        case Container::riff: facts = parseRIFF(header.bytes); break;
        case Container::rf64: facts = parseRF64(header.bytes); break;
        case Container::form: facts = parseFORM(header.bytes); break;
    }

    AudioFileInfo info;
    info.fileName = file.filename().string();
    info.frameCount = facts.frameCountOverride ? *facts.frameCountOverride : framesOf(facts);
    info.sampleRate = facts.sampleRate;
    info.channels = facts.channels;
    info.bitDepth = facts.bitDepth;
    info.bextData = toBytes(umid.materialFirstHalf);
    info.umid = toBytes(umid.materialSecondHalf);
    info.bextExtraData = toBytes(umid.labelAndInstance);
    info.formatTag = facts.formatTag;
    info.channelMask = facts.channelMask;
    if (timeReference) {
        info.timeReference = static_cast<std::int64_t>(*timeReference);
    }
    return info;
}

AudioFileInfo probe(const std::filesystem::path& file) {
    const auto key = file.string();
    const auto stamp = mediaFileStamp(file);
    if (stamp) {
        std::lock_guard guard(cache().lock);
        const auto found = cache().entries.find(key);
        if (found != cache().entries.end() && found->second.stamp == *stamp) {
            return found->second.info;
        }
    }
    auto info = readHeader(file);
    if (stamp) {
        std::lock_guard guard(cache().lock);
        cache().entries.insert_or_assign(key, CacheEntry{*stamp, info});
    }
    return info;
}

void updateCache(const std::filesystem::path& file) {
    std::lock_guard guard(cache().lock);
    cache().entries.erase(file.string());
}

void clearCache() {
    std::lock_guard guard(cache().lock);
    cache().entries.clear();
}

}  // namespace AudioFileProbe
