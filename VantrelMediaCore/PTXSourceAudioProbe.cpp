/*
 * Walks the chunk headers of an audio file by seeking from one to the next and reads just the
 * bodies it needs. readMediaKey picks the walk by the first four bytes, and probeRIFFChannelIndex
 * stops at the audio data or at the first iXML chunk. Both open a file of their own and read
 * through HeaderFile, whose reads come back short at the end of the file; a short chunk header
 * ends a walk, and a short body makes the key helpers give nothing. Calls share no state that
 * changes.
 */
#include "VantrelMediaCore/PTXSourceAudioProbe.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <regex>
#include <span>
#include <vector>

namespace PTXSourceAudioProbe {
namespace {

// The bytes a UMID must begin with to be taken as one; the rest of its label is not compared.
constexpr std::array<std::byte, 4> kUMIDLabelPrefix{std::byte{0x06}, std::byte{0x0A}, std::byte{0x2B},
                                                    std::byte{0x34}};
constexpr std::byte kIdentityMarker{0x2A};
constexpr std::size_t kMaxUMIDBytes = 32;
constexpr std::size_t kBroadcastUMIDOffset = 348;
// The UMID field lies 348 bytes into the chunk body and takes 32, so a body of 380 bytes is the
// shortest that holds it whole.
constexpr std::size_t kMinBroadcastSize = 380;
constexpr std::size_t kMaxIXMLBytes = 32000;

// A file opened for header reads. Reads at absolute positions; a short read
// gives fewer bytes, never an error.
class HeaderFile {
public:
    explicit HeaderFile(const std::filesystem::path& path) : stream_(PlatformFileIO::openFile(path, "rb")) {}
    bool isOpen() const { return stream_ != nullptr; }

    // The file must be open, which the callers check first. Positions above INT64_MAX are refused
    // because off_t is signed and the cast would turn them negative.
    std::vector<std::byte> readAt(std::uint64_t position, std::size_t count) {
        std::vector<std::byte> bytes(count);
        if (count == 0 || position > static_cast<std::uint64_t>(INT64_MAX) ||
            ::fseeko(stream_.get(), static_cast<off_t>(position), SEEK_SET) != 0) {
            bytes.clear();
            return bytes;
        }
        bytes.resize(std::fread(bytes.data(), 1, count, stream_.get()));
        return bytes;
    }

private:
    PlatformFileIO::UniqueFile stream_;
};

struct ChunkHeader {
    std::string id;
    std::uint64_t size = 0;
    std::uint64_t bodyStart = 0;
};

// Reads the 8-byte chunk header at `position`; nothing when it is cut short.
std::optional<ChunkHeader> chunkHeaderAt(HeaderFile& file, std::uint64_t position, bool bigEndian) {
    const auto bytes = file.readAt(position, 8);
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    ByteCursor cursor(bytes, position);
    ChunkHeader header;
    header.id = cursor.text(4, "chunk identifier");
    // The size counts the body alone, without this header and without the pad byte behind an odd
    // body.
    header.size = bigEndian ? cursor.u32be("chunk size") : cursor.u32le("chunk size");
    header.bodyStart = position + 8;
    return header;
}

bool allZero(std::span<const std::byte> bytes) {
    for (std::byte b : bytes) {
        if (b != std::byte{0}) {
            return false;
        }
    }
    return true;
}

std::string hexString(std::span<const std::byte> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::byte b : bytes) {
        const auto value = std::to_integer<unsigned>(b);
        text += kDigits[value >> 4];
        text += kDigits[value & 0x0F];
    }
    return text;
}

// The material number of a UMID (bytes 16-23), when the bytes are one and it is not all zero.
std::optional<std::string> umidFormKey(std::span<const std::byte> bytes) {
    // The length is tested first, so that neither the prefix comparison nor the slice of bytes 16
    // to 23 runs past the end.
    if (bytes.size() < 24 || !std::equal(kUMIDLabelPrefix.begin(), kUMIDLabelPrefix.end(), bytes.begin())) {
        return std::nullopt;
    }
    const auto material = bytes.subspan(16, 8);
    return allZero(material) ? std::nullopt : std::optional(hexString(material));
}

// The 8-byte identity that follows the 0x2A marker at `markerIndex`, unless it is all zero.
std::optional<std::string> identityFormKey(std::span<const std::byte> bytes, std::size_t markerIndex) {
    // The marker and its identity take nine bytes: a marker at index 11 needs 20 bytes and one at
    // index 7 needs 16, which are the lengths readWAVMediaKey asks for.
    if (bytes.size() < markerIndex + 9 || bytes[markerIndex] != kIdentityMarker) {
        return std::nullopt;
    }
    const auto identity = bytes.subspan(markerIndex + 1, 8);
    return allZero(identity) ? std::nullopt : std::optional(hexString(identity));
}

// An identity found behind a marker wins over a UMID material number, whichever chunk comes first,
// so the walk goes on to the end instead of stopping at the first key. Of several keys of one kind
// the first is kept.
std::optional<std::string> readWAVMediaKey(HeaderFile& file) {
    std::optional<std::string> identityKey;
    std::optional<std::string> umidKey;
    std::uint64_t position = 12;
    while (const auto header = chunkHeaderAt(file, position, false)) {
        if (header->id == "regn" && header->size >= 20 && !identityKey) {
            identityKey = identityFormKey(file.readAt(header->bodyStart, 20), 11);
        } else if (header->id == "umid") {
            const auto bytes = file.readAt(header->bodyStart, std::min<std::uint64_t>(header->size, kMaxUMIDBytes));
            if (bytes.size() >= 16) {
                if (!identityKey) {
                    identityKey = identityFormKey(bytes, 7);
                }
                if (!umidKey) {
                    umidKey = umidFormKey(bytes);
                }
            }
        } else if (header->id == "bext" && header->size >= kMinBroadcastSize && !umidKey) {
            umidKey = umidFormKey(file.readAt(header->bodyStart + kBroadcastUMIDOffset, kMaxUMIDBytes));
        }
        // A body of odd size is followed by one pad byte: a chunk at 12 with size 5 has its body
        // at 20 and the next header at 26. Each step moves at least 8 bytes forward, even for size
        // 0, so the walk ends.
        position = header->bodyStart + header->size + (header->size % 2);
    }
    return identityKey ? identityKey : umidKey;
}

std::optional<std::string> readAIFFMediaKey(HeaderFile& file) {
    std::uint64_t position = 12;
    while (const auto header = chunkHeaderAt(file, position, true)) {
        if (header->id == "umid") {
            // The first umid chunk decides, even when it holds no usable number.
            return umidFormKey(file.readAt(header->bodyStart, std::min<std::uint64_t>(header->size, kMaxUMIDBytes)));
        }
        position = header->bodyStart + header->size + (header->size % 2);
    }
    return std::nullopt;
}

std::optional<std::int64_t> decimal(const std::string& digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::string> readMediaKey(const std::filesystem::path& path) {
    HeaderFile file(path);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    const auto start = file.readAt(0, 12);
    if (start.size() < 12) {
        return std::nullopt;
    }
    const std::string magic(reinterpret_cast<const char*>(start.data()), 4);
    if (magic == "RIFF" || magic == "RF64") {
        return readWAVMediaKey(file);
    }
    if (magic == "FORM") {
        return readAIFFMediaKey(file);
    }
    return std::nullopt;
}

std::optional<std::map<std::int64_t, std::int64_t>> probeRIFFChannelIndex(const std::filesystem::path& path) {
    HeaderFile file(path);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    const auto start = file.readAt(0, 12);
    if (start.size() < 12) {
        return std::nullopt;
    }
    const std::string magic(reinterpret_cast<const char*>(start.data()), 4);
    if (magic != "RIFF" && magic != "RF64") {
        return std::nullopt;
    }
    std::uint64_t position = 12;
    while (const auto header = chunkHeaderAt(file, position, false)) {
        if (header->id == "data") {
            return std::nullopt;  // chunks behind the audio data are not looked at
        }
        if (header->id == "iXML") {
            // A longer chunk is cut here, so tracks behind the first 32,000 bytes are not seen.
            const auto bytes = file.readAt(header->bodyStart, std::min<std::uint64_t>(header->size, kMaxIXMLBytes));
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (!UnicodeText::isValidUTF8(text)) {
                return std::nullopt;
            }
            return parseIXMLChannelIndices(text);
        }
        position = header->bodyStart + header->size + (header->size % 2);
    }
    return std::nullopt;
}

std::optional<std::map<std::int64_t, std::int64_t>> parseIXMLChannelIndices(std::string_view text) {
    // [\s\S] lets the blanks between the tags span lines.
    static const std::regex kTrack(
        R"(<TRACK>[\s]*<CHANNEL_INDEX>(\d+)</CHANNEL_INDEX>[\s]*<INTERLEAVE_INDEX>(\d+)</INTERLEAVE_INDEX>)");
    std::map<std::int64_t, std::int64_t> indices;
    // The iterators run over the view itself, which need not end in a null character. A track
    // matches only when CHANNEL_INDEX is its first element and INTERLEAVE_INDEX directly follows
    // it.
    for (auto it = std::cregex_iterator(text.data(), text.data() + text.size(), kTrack); it != std::cregex_iterator();
         ++it) {
        const auto channel = decimal((*it)[1].str());
        const auto interleave = decimal((*it)[2].str());
        // A pair with a number too large for 64 bits is dropped and the others stay.
        if (channel && interleave) {
            indices.insert_or_assign(*channel, *interleave);
        }
    }
    return indices.empty() ? std::nullopt : std::optional(std::move(indices));
}

}  // namespace PTXSourceAudioProbe
