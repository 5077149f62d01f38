#include "VantrelMediaCore/AudioFileProbe.h"

#include "VantrelMediaCore/MediaFileStamp.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/RiffFields.h"

#include "VantrelCore/Platform/RIFFChunkWalker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AudioFileProbe {

ProbeError::ProbeError(std::string reasonText)
    : VantrelError("Invalid audio file: " + reasonText), reason(std::move(reasonText)) {}

namespace {

using Bytes = std::span<const std::byte>;

// Leaves the elements a vector grows by unwritten: the bytes a read is about to
// fill are not zeroed first (a window of every file probed).
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(at)) U;
        } else {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    }
};

// Bytes read from a file.
using ReadBytes = std::vector<std::byte, UnfilledAllocator<std::byte>>;

// Each read grows the header buffer to the next window; most headers end in the first.
constexpr std::size_t kReadWindows[] = {4'096, 65'536, 262'144, 1'048'576, 4'194'304, 16'777'216};
constexpr std::uint64_t kTailBytes = 4'194'304;
constexpr std::uint64_t kTailScanMinimumFileSize = 4'194'321;
// Identity chunks behind the audio lie among a few others (regions, markers, XML).
constexpr int kMostTrailingChunks = 1'024;
// The sizes of identity chunks taken behind the audio data.
struct SizeRange {
    std::uint32_t least = 0;
    std::uint32_t most = 0;
    bool holds(std::uint32_t size) const { return size >= least && size <= most; }
};
constexpr SizeRange kBextSizes{256, 100'000};
constexpr SizeRange kUmidSizes{16, 256};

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

// The bext chunk's UMID first, else the umid chunk's.
UMIDParts identityOf(const IdentityChunks& chunks) {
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

// --- Time reference -----------------------------------------------------------

std::optional<std::uint64_t> timeReferenceOf(ByteCursor bext) {
    constexpr std::size_t kTimeReferenceOffset = 338;
    if (bext.size() < kTimeReferenceOffset + 8) {
        return std::nullopt;
    }
    bext.seek(kTimeReferenceOffset, "bext time reference");
    return bext.u64le("bext time reference");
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

// Takes the format of a "fmt " chunk whose body holds at least 16 bytes; every
// such chunk overrides the one before, and its channel mask only where it has one.
void takeRIFFFormat(FormatFacts& facts, const RIFFChunk& chunk) {
    ByteCursor body = chunk.body;
    facts.formatTag = body.u16le("format tag");
    facts.channels = body.u16le("channel count");
    facts.sampleRate = body.u32le("sample rate");
    body.skip(6, "byte rate and block align");
    facts.bitDepth = body.u16le("bits per sample");
    if (*facts.formatTag == 0xFFFE && chunk.header.size >= 40 && chunk.body.size() >= 24) {
        body.seek(20, "channel mask");
        facts.channelMask = body.u32le("channel mask");
    }
}

// --- The chunks of a RIFF head ---------------------------------------------------

// What the probe asks of the chunks of a RIFF head, all found in one walk: the
// first audio data chunk (whose header ends the reads of the head), the first
// "bext" and "umid" bodies (as findIdentityChunks finds them), and the format
// of the "fmt " chunks with the stored size of the last "data" chunk.
struct RIFFHead {
    std::optional<RIFFChunkHeader> audio;
    IdentityChunks identity;  // bodies within the walked bytes
    FormatFacts facts;
};

RIFFHead walkRIFFHead(Bytes bytes) {
    RIFFHead head;
    RIFFChunkWalker walker(bytes, RIFFContainer::riff);
    while (const auto chunk = walker.next()) {
        const RIFFChunkId& id = chunk->header.id;
        if (id == "data") {
            if (!head.audio) head.audio = chunk->header;
            head.facts.dataSize = chunk->header.storedSize;
        } else if (id == "fmt ") {
            if (chunk->body.size() >= 16) takeRIFFFormat(head.facts, *chunk);
        } else if (id == "bext") {
            if (!head.identity.bext) head.identity.bext = chunk->body.bytes();
        } else if (id == "umid") {
            if (!head.identity.umid) head.identity.umid = chunk->body.bytes();
        }
    }
    return head;
}

// --- Reading the file -----------------------------------------------------------

// The file read at given offsets: each read is one system call, with no stream
// buffer to fill, discard and fill again around the seeks of a chunk walk.
class PositionedFile {
public:
    // Opens for reading; O_NONBLOCK so that a named pipe does not wait for a writer.
    static std::optional<PositionedFile> open(const char* file) {
        int fd = -1;
        do {
            fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return std::nullopt;
        }
        // The header and a few chunks are read, at their offsets: no read-ahead around them.
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        return PositionedFile(fd, true);
    }
    // A file opened by the caller, who closes it.
    static PositionedFile borrowed(int fd) { return PositionedFile(fd, false); }
    PositionedFile(PositionedFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_) {}
    PositionedFile& operator=(PositionedFile&&) = delete;
    ~PositionedFile() {
        if (fd_ >= 0 && owned_) ::close(fd_);
    }

    // Reads up to `bytes.size()` bytes at the offset; fewer only at the end of the
    // file or on a read error. Returns the count read.
    std::size_t readAt(std::uint64_t offset, std::span<std::byte> bytes) const {
        std::size_t done = 0;
        while (done < bytes.size() && offset + done <= static_cast<std::uint64_t>(INT64_MAX)) {
            const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // Appends up to `count` bytes read at the offset to `into`; returns the count read.
    template <class Buffer>
    std::size_t readAppend(std::uint64_t offset, Buffer& into, std::size_t count) const {
        const auto start = into.size();
        into.resize(start + count);
        const auto got = readAt(offset, std::span(into).subspan(start));
        into.resize(start + got);
        return got;
    }

    // The status of the open file, asked of the system once; nothing when it fails.
    const struct stat* status() const {
        if (!statusAsked_) {
            statusAsked_ = true;
            statusRead_ = ::fstat(fd_, &status_) == 0;
        }
        return statusRead_ ? &status_ : nullptr;
    }

    // The length of a regular file, or nothing.
    std::optional<std::uint64_t> size() const {
        const struct stat* status = this->status();
        if (status == nullptr || !S_ISREG(status->st_mode) || status->st_size < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status->st_size);
    }

private:
    PositionedFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
    int fd_ = -1;
    bool owned_ = true;
    mutable bool statusAsked_ = false;
    mutable bool statusRead_ = false;
    mutable struct stat status_ {};
};

struct HeaderBuffer {
    ReadBytes bytes;
    // Where the audio data starts and where the chunk behind it would start,
    // when the header walk reached the audio chunk.
    std::optional<std::uint64_t> audioDataStart;
    std::uint64_t audioDataEnd = 0;
    // The chunks of a RIFF head, from the walk of `bytes` as they are.
    std::optional<RIFFHead> riff;
};

std::optional<RIFFChunkHeader> findAudioChunk(Bytes bytes, Container container) {
    const std::string_view audioId = container == Container::form ? "SSND" : "data";
    const RIFFContainer walked = container == Container::form   ? RIFFContainer::form
                                 : container == Container::rf64 ? RIFFContainer::rf64
                                                                : RIFFContainer::riff;
    RIFFChunkWalker walker(bytes, walked);
    while (const auto chunk = walker.next()) {
        if (chunk->header.id == audioId) {
            return chunk->header;
        }
    }
    return std::nullopt;
}

// Fills the buffer window by window until the audio data chunk's header is in
// it, starting from the first window's bytes, already read.
HeaderBuffer readHeaderBuffer(const PositionedFile& file, Container container, ReadBytes firstWindow) {
    HeaderBuffer header{.bytes = std::move(firstWindow)};
    for (std::size_t next = 0;; ++next) {
        std::optional<RIFFChunkHeader> audioChunk;
        if (container == Container::riff) {
            header.riff = walkRIFFHead(header.bytes);
            audioChunk = header.riff->audio;
        } else {
            audioChunk = findAudioChunk(header.bytes, container);
        }
        if (audioChunk) {
            header.audioDataStart = audioChunk->bodyOffset();
            header.audioDataEnd = audioChunk->nextOffset();
            break;
        }
        const auto held = header.bytes.size();
        while (next < std::size(kReadWindows) && kReadWindows[next] <= held) {
            ++next;
        }
        if (next == std::size(kReadWindows)) {
            break;
        }
        // A read may move the bytes the walk's bodies lie in, even one that reads nothing.
        header.riff.reset();
        if (file.readAppend(held, header.bytes, kReadWindows[next] - held) == 0) {
            break;
        }
    }
    if (container == Container::riff && !header.riff) {
        header.riff = walkRIFFHead(header.bytes);
    }
    return header;
}

// The body of the first occurrence of a chunk whose size lies in the range
// and which lies wholly in the bytes.
std::optional<std::vector<std::byte>> copyChunkFound(Bytes bytes, std::string_view id, SizeRange sizes) {
    std::size_t from = 0;
    while (from < bytes.size()) {
        const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                       id.begin(), id.end(),
                                       [](std::byte b, char c) { return b == static_cast<std::byte>(c); });
        if (found == bytes.end()) {
            return std::nullopt;
        }
        const auto start = static_cast<std::size_t>(found - bytes.begin());
        if (bytes.size() - start < 8) {
            return std::nullopt;
        }
        const auto size = ByteCursor(bytes.subspan(start + 4, 4), start + 4).u32le("chunk size");
        if (sizes.holds(size) && size <= bytes.size() - start - 8) {
            return std::vector<std::byte>(found + 8, found + 8 + size);
        }
        from = start + 4;
    }
    return std::nullopt;
}

// The "bext" and "umid" bodies found behind the audio data.
struct TrailingIdentity {
    std::optional<std::vector<std::byte>> bext;
    std::optional<std::vector<std::byte>> umid;

    IdentityChunks view() const {
        IdentityChunks chunks;
        if (bext) chunks.bext = Bytes(*bext);
        if (umid) chunks.umid = Bytes(*umid);
        return chunks;
    }
};

bool isChunkIdentifier(Bytes id) {
    return std::all_of(id.begin(), id.end(), [](std::byte b) { return b >= std::byte{0x20} && b <= std::byte{0x7E}; });
}

bool readBody(const PositionedFile& file, std::uint64_t offset, std::uint32_t size,
              std::optional<std::vector<std::byte>>& into) {
    std::vector<std::byte> body;
    if (file.readAppend(offset, body, size) != size) {
        return false;
    }
    into = std::move(body);
    return true;
}

// Walks the chunk headers behind the audio data, seeking past each body, and
// reads only the first "bext" and "umid" bodies of the sizes the scan accepts.
// Returns nothing when the chain does not lead to the end of the file: a size
// past the end, an identifier that is not text (audio reached through a wrong
// size) or more chunks than a recorder writes; the caller then scans instead.
std::optional<TrailingIdentity> walkTrailingChunks(const PositionedFile& file, std::uint64_t from, std::uint64_t fileSize) {
    TrailingIdentity found;
    std::uint64_t at = from;
    for (int walked = 0; at < fileSize && fileSize - at >= 8; ++walked) {
        std::array<std::byte, 8> header{};
        if (walked == kMostTrailingChunks || file.readAt(at, header) != header.size() ||
            !isChunkIdentifier(Bytes(header).first(4))) {
            return std::nullopt;
        }
        const auto id = RiffFields::fourCC(header, 0);
        const auto size = ByteCursor(Bytes(header).subspan(4), at + 4).u32le("chunk size");
        if (size > fileSize - at - 8) {
            return std::nullopt;
        }
        const bool wantedBext = id == "bext" && !found.bext && kBextSizes.holds(size);
        const bool wantedUmid = id == "umid" && !found.umid && kUmidSizes.holds(size);
        if ((wantedBext && !readBody(file, at + 8, size, found.bext)) ||
            (wantedUmid && !readBody(file, at + 8, size, found.umid))) {
            return std::nullopt;
        }
        if (found.bext && found.umid) {
            return found;
        }
        at += 8 + std::uint64_t{size} + (size & 1U);
    }
    // A last odd chunk may lack its pad byte; a chain that ends anywhere else is broken.
    if (at > fileSize + 1) {
        return std::nullopt;
    }
    return found;
}

// Identity chunks that recorders append behind the audio data, found by the
// scan for files whose chunk chain is broken. Large files are searched in
// their last 4 MiB; smaller ones in everything behind the header, so that a
// "umid" chunk after a few hundred kilobytes of audio is not lost.
std::optional<TrailingIdentity> scanTrailingIdentityChunks(const PositionedFile& file, const HeaderBuffer& header,
                                                           std::uint64_t fileSize) {
    std::uint64_t start = 0;
    if (fileSize >= kTailScanMinimumFileSize) {
        start = fileSize - kTailBytes;
    } else {
        start = header.audioDataStart.value_or(header.bytes.size());
    }
    ReadBytes tail;
    if (file.readAppend(start, tail, static_cast<std::size_t>(fileSize - start)) <= 16) {
        return std::nullopt;
    }
    TrailingIdentity found;
    found.bext = copyChunkFound(tail, "bext", kBextSizes);
    found.umid = copyChunkFound(tail, "umid", kUmidSizes);
    return found;
}

// The identity chunks behind the audio data: by the chunk chain, which reads a
// few headers, or by the scan where the chain is broken.
std::optional<TrailingIdentity> readTrailingIdentityChunks(const PositionedFile& file, const HeaderBuffer& header) {
    const auto fileSize = file.size();
    if (!fileSize || header.bytes.size() >= *fileSize) {
        return std::nullopt;
    }
    if (header.audioDataStart) {
        if (auto walked = walkTrailingChunks(file, header.audioDataEnd, *fileSize)) {
            return walked;
        }
    }
    return scanTrailingIdentityChunks(file, header, *fileSize);
}

// --- Frames, RF64 and AIFF -------------------------------------------------------

std::int64_t framesOf(const FormatFacts& facts) {
    if (facts.bitDepth <= 0 || facts.channels <= 0) {
        return 0;
    }
    const auto divisor = static_cast<std::uint64_t>(facts.bitDepth / 8) * static_cast<std::uint64_t>(facts.channels);
    return divisor == 0 ? 0 : static_cast<std::int64_t>(facts.dataSize / divisor);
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

// The container by the walk's rule of magics; the magic is made text only for the error.
Container containerOf(Bytes first12) {
    if (const auto known = RIFFChunks::containerOf(first12)) {
        switch (*known) {
            case RIFFContainer::riff: return Container::riff;
            case RIFFContainer::rf64: return Container::rf64;
            case RIFFContainer::form: return Container::form;
        }
    }
    throw ProbeError("Unknown audio format: " + RiffFields::fourCC(first12, 0));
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

std::atomic<std::size_t> filesOpenedByPath{0};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

UMIDParts readBroadcastExtension(std::span<const std::byte> wavBytes) {
    return identityOf(findIdentityChunks(wavBytes));
}

namespace {

// The file to probe, by its path as the system takes it and its last component.
struct ProbedFile {
    const char* path;
    std::string_view name;
    std::string_view offeredAs{};  // the path under which the head is offered to the memo of media heads
    // Where the offer is made ready instead, for the caller to keep (when not null).
    std::optional<MediaHeaderMemo::PreparedOffer>* preparedOffer = nullptr;
};

ProbedFile probedFile(const std::filesystem::path& file, std::string& name) {
    name = file.filename().string();
    return {file.c_str(), name};
}

PositionedFile openForProbe(const ProbedFile& file) {
    filesOpenedByPath.fetch_add(1, std::memory_order_relaxed);
    auto opened = PositionedFile::open(file.path);
    if (!opened) {
        throw ProbeError("Cannot open: " + std::string(file.name));
    }
    return std::move(*opened);
}

AudioFileInfo readHeaderOf(const PositionedFile& opened, const ProbedFile& file);
AudioFileInfo probeFile(const ProbedFile& file, const std::string& key);

}  // namespace

AudioFileInfo readHeader(const std::filesystem::path& file) {
    std::string name;
    const ProbedFile probed = probedFile(file, name);
    return readHeaderOf(openForProbe(probed), probed);
}

namespace {

AudioFileInfo readHeaderOf(const PositionedFile& opened, const ProbedFile& file) {
    ReadBytes firstWindow;
    const auto got = opened.readAppend(0, firstWindow, kReadWindows[0]);
    if (got < 12) {
        throw ProbeError("File too small: " + std::to_string(got) + " bytes");
    }
    const auto container = containerOf(Bytes(firstWindow).first(12));
    const auto header = readHeaderBuffer(opened, container, std::move(firstWindow));
    // The file's status is asked for the offer only where it may be kept; the
    // identity chunks behind the audio ask for it anyway where the head lacks them.
    if (!file.offeredAs.empty() && file.preparedOffer != nullptr) {
        if (const struct stat* status = opened.status())
            *file.preparedOffer = MediaHeaderMemo::prepareOffer(file.offeredAs, *status, header.bytes);
    } else if (!file.offeredAs.empty() && MediaHeaderMemo::keepsOffers()) {
        if (const struct stat* status = opened.status())
            MediaHeaderMemo::offer(file.offeredAs, *status, header.bytes);
    }

    // One walk finds the identity chunks (for RIFF the walk that found the audio
    // chunk); the time reference is read from the first "bext" chunk it found.
    const IdentityChunks identity = header.riff ? header.riff->identity : findIdentityChunks(header.bytes);
    auto umid = identityOf(identity);
    std::optional<std::uint64_t> timeReference;
    if (container != Container::form) {
        if (identity.bext)
            timeReference = timeReferenceOf(ByteCursor(*identity.bext));
        if (!umid.materialFirstHalf || !timeReference) {
            if (const auto trailing = readTrailingIdentityChunks(opened, header)) {
                auto trailingUMID = identityOf(trailing->view());
                if (trailingUMID.materialFirstHalf) {
                    umid = trailingUMID;
                }
                if (!timeReference && trailing->bext) {
                    timeReference = timeReferenceOf(ByteCursor(*trailing->bext));
                }
            }
        }
    }

    FormatFacts facts;
    switch (container) {
        case Container::riff: facts = header.riff->facts; break;
        case Container::rf64: facts = parseRF64(header.bytes); break;
        case Container::form: facts = parseFORM(header.bytes); break;
    }

    AudioFileInfo info;
    info.fileName = file.name;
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

}  // namespace

namespace {

// The stamp comes from the file opened for reading: one open and one status
// call a file, whether its facts are cached or read now. Within a job a file
// whose stamp the job has seen already is not opened again for facts cached
// under that stamp (see MediaHeaderMemo::JobScope).
AudioFileInfo probeFile(const ProbedFile& file, const std::string& key) {
    if (const auto seen = MediaHeaderMemo::stampSeenInJob(key)) {
        std::lock_guard guard(cache().lock);
        const auto found = cache().entries.find(key);
        if (found != cache().entries.end() && found->second.stamp == *seen) {
            return found->second.info;
        }
    }
    const PositionedFile opened = openForProbe(file);
    const struct stat* status = opened.status();
    const auto stamp = status == nullptr ? std::nullopt : std::optional<MediaFileStamp>(mediaFileStampOf(*status));
    if (stamp) {
        std::lock_guard guard(cache().lock);
        const auto found = cache().entries.find(key);
        if (found != cache().entries.end() && found->second.stamp == *stamp) {
            return found->second.info;
        }
    }
    auto info = readHeaderOf(opened, file);
    if (stamp) {
        std::lock_guard guard(cache().lock);
        cache().entries.insert_or_assign(key, CacheEntry{*stamp, info});
    }
    return info;
}

}  // namespace

AudioFileInfo probe(const std::filesystem::path& file) {
    std::string name;
    return probeFile(probedFile(file, name), file.string());
}

namespace {

ProbedFile probedFileOfPath(const std::string& file) {
    const auto slash = file.rfind('/');
    return {file.c_str(), slash == std::string::npos ? std::string_view(file) : std::string_view(file).substr(slash + 1)};
}

}  // namespace

AudioFileInfo probePath(const std::string& file) {
    return probeFile(probedFileOfPath(file), file);
}

AudioFileInfo readHeaderOfPath(const std::string& file) {
    const ProbedFile probed = probedFileOfPath(file);
    return readHeaderOf(openForProbe(probed), probed);
}

AudioFileInfo readHeaderOfOpenFile(int descriptor, std::string_view name) {
    return readHeaderOf(PositionedFile::borrowed(descriptor), ProbedFile{.path = "", .name = name});
}

AudioFileInfo readHeaderOfOpenFile(int descriptor, std::string_view name, std::string_view path) {
    return readHeaderOf(PositionedFile::borrowed(descriptor), ProbedFile{.path = "", .name = name, .offeredAs = path});
}

AudioFileInfo readHeaderOfOpenFile(int descriptor, std::string_view name, std::string_view path,
                                   std::optional<MediaHeaderMemo::PreparedOffer>& prepared) {
    return readHeaderOf(PositionedFile::borrowed(descriptor),
                        ProbedFile{.path = "", .name = name, .offeredAs = path, .preparedOffer = &prepared});
}

void updateCache(const std::filesystem::path& file) {
    std::lock_guard guard(cache().lock);
    cache().entries.erase(file.string());
}

void clearCache() {
    std::lock_guard guard(cache().lock);
    cache().entries.clear();
}

std::size_t filesOpened() {
    return filesOpenedByPath.load(std::memory_order_relaxed);
}

}  // namespace AudioFileProbe
