/*
 * Gives a WAV file a two-part identity by writing a copy with extra chunks beside it and moving
 * the copy over the original. injectMediaMetadata drives the work: checkSourceWAVStructure locates
 * the audio, the bytes before and after it are joined in memory around an empty data chunk, and
 * the chunk helpers edit that image. The audio is then streamed from the source between the two
 * edited parts, so it is never held whole. verifyInjectedWAV rereads the copy before it replaces
 * the source. The helpers find their chunks by walking the image afresh, because an insertion
 * moves whatever lies behind it.
 */
#include "VantrelPTXWrite/Pool/PTXPoolWAVMetadata.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelMediaCore/AudioFileProbe.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace PTXPoolWAVMetadata {
namespace {

using Bytes = std::vector<std::byte>;

// The limit holds for each side separately, and the image is a further copy of both.
constexpr std::uint64_t kMaxRegion = 67'108'864;  // head or tail held in memory
constexpr std::size_t kCopyBlock = 16'777'216;        // audio copied and hashed in blocks
// Limits both the read in injectMediaMetadata and the cut in materialNumberHalf. Changing it would
// give longer files other derived material numbers.
constexpr std::size_t kPrefix = 65'536;
// insertUmidChunk and makeBextIdentity both follow this label with 0x13 at byte 12 and three zero
// bytes, so the material number starts at byte 16 in either place.
constexpr std::array<std::uint8_t, 12> kUMIDLabel = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x10};
const std::string kStructural = "Standalone WAV structural check failed: ";

// Has no bounds check: the caller must know that four bytes lie at `at`. The callers pass a
// 12-byte head with 0 or 8.
bool idIs(std::span<const std::byte> b, std::size_t at, std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i)
        if (b[at + i] != static_cast<std::byte>(id[i])) return false;
    return true;
}

// Makes a chunk id printable for an error message: the bytes 00 41 42 7F become "?AB?".
std::string idText(const std::array<char, 4>& id) {
    std::string text(id.begin(), id.end());
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

// Later chunks with the same id are ignored. The offset found holds only until the image is edited
// again.
std::optional<Chunk> firstChunk(std::span<const std::byte> image, std::string_view id) {
    for (const auto& c : chunks(image))
        if (std::string_view(c.id.data(), 4) == id) return c;
    return std::nullopt;
}

// Adds no pad byte, so the payload must have an even length, or chunks() would look for the next
// header one byte too far. The callers here pass 24, 20 and 602 bytes.
Bytes chunkBytes(std::string_view id, std::span<const std::byte> payload) {
    Bytes out(reinterpret_cast<const std::byte*>(id.data()), reinterpret_cast<const std::byte*>(id.data()) + 4);
    ByteSink::appendU32le(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A chunk put before the empty data chunk ends up in the part that is written ahead of the audio.
// Without a data chunk it goes to the end.
void insertBeforeData(Bytes& image, const Bytes& chunk) {
    const auto at = findDataChunkOffset(image);
    image.insert(at ? image.begin() + static_cast<std::ptrdiff_t>(*at) : image.end(), chunk.begin(), chunk.end());
}

// Reads exactly n bytes at `at`; false on a short read.
bool readAt(std::FILE* file, std::uint64_t at, std::byte* into, std::size_t n) {
    if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0) return false;
    return std::fread(into, 1, n, file) == n;
}

// Leaves the position at the end of the file, which is harmless because readAt seeks before it
// reads.
std::uint64_t sizeOf(std::FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) throw PTXPoolFailure::invalidAudioFile(kStructural + "cannot seek");
    return static_cast<std::uint64_t>(ftello(file));
}

// Walks the chunk headers of an open file from 12; calls `visit` for each.
template <class Visit>
void walkFile(std::FILE* file, std::uint64_t fileSize, Visit visit) {
    // The RIFF id, the RIFF size and the WAVE form take four bytes each, so the first chunk header
    // is at 12.
    std::uint64_t p = 12;
    while (p < fileSize) {
        std::byte header[8];
        if (p + 8 > fileSize || !readAt(file, p, header, 8))
            throw PTXPoolFailure::invalidAudioFile(kStructural + "truncated chunk header at " + std::to_string(p));
        const std::array<char, 4> id = {static_cast<char>(header[0]), static_cast<char>(header[1]), static_cast<char>(header[2]),
                                        static_cast<char>(header[3])};
        const std::uint64_t size = ByteCursor::at(header, 4).u32le("chunk size");
        std::uint64_t end = p + 8 + size;
        if (end > fileSize)
            throw PTXPoolFailure::invalidAudioFile(kStructural + "chunk '" + idText(id) + "' at " + std::to_string(p) +
                                                   " size " + std::to_string(size) + " extends beyond EOF");
        bool padded = false;
        // A chunk's size does not count its pad byte, and a last chunk may lack it. A 5-byte chunk
        // at 12 ends at 25: in a 25-byte file the walk stops there unpadded, in a longer one it
        // goes on at 26.
        if (size % 2 == 1 && end < fileSize) {
            ++end;
            padded = true;
        }
        visit(p, id, size, padded);
        p = end;
    }
    if (p != fileSize)
        throw PTXPoolFailure::invalidAudioFile(kStructural + "walk ended at " + std::to_string(p) + ", not EOF (" +
                                               std::to_string(fileSize) + ")");
}

// Closes the file on each way out, a throw included; a failed open leaves the pointer null.
struct ReadHandle {
    std::FILE* file = nullptr;
    ~ReadHandle() {
        if (file) std::fclose(file);
    }
};

}  // namespace

// A chunk is listed before its size is followed, so one that claims more than the image holds
// still appears, as the last. Whoever reads a payload must check its bounds first. Fewer than 8
// bytes left over are ignored.
std::vector<Chunk> chunks(std::span<const std::byte> image) {
    std::vector<Chunk> out;
    for (std::size_t p = 12; p + 8 <= image.size();) {
        Chunk c{.offset = p, .size = ByteCursor::at(image, p + 4).u32le("chunk size")};
        std::memcpy(c.id.data(), image.data() + p, 4);
        out.push_back(c);
        p += 8 + static_cast<std::size_t>(c.size) + (c.size % 2);
    }
    return out;
}

std::optional<std::size_t> findDataChunkOffset(std::span<const std::byte> image) {
    if (const auto c = firstChunk(image, "data")) return c->offset;
    return std::nullopt;
}

// Does not compare the RIFF size field with the file's length: the injection writes that field
// anew, and verifyInjectedWAV checks it in the copy.
SourceWAVLayout checkSourceWAVStructure(std::FILE* file, std::string_view fileName) {
    SourceWAVLayout layout{.fileSize = sizeOf(file)};
    std::byte head[12];
    if (layout.fileSize < 12 || !readAt(file, 0, head, 12))
        throw PTXPoolFailure::invalidAudioFile(kStructural + "shorter than RIFF header");
    // Tested ahead of the RIFF id, so that these files get their own message and not the general
    // one about a missing id.
    if (idIs(head, 0, "RF64") || idIs(head, 0, "BW64"))
        throw PTXPoolFailure::invalidAudioFile(
            std::string(fileName) + ": " + std::string(reinterpret_cast<const char*>(head), 4) +
            " is not supported by Standalone metadata injection (64-bit ds64 sizes) — file left untouched");
    if (!idIs(head, 0, "RIFF")) throw PTXPoolFailure::invalidAudioFile(kStructural + "missing RIFF id");
    if (!idIs(head, 8, "WAVE")) throw PTXPoolFailure::invalidAudioFile(kStructural + "missing WAVE form");
    bool found = false;
    walkFile(file, layout.fileSize, [&](std::uint64_t p, const std::array<char, 4>& id, std::uint64_t size, bool padded) {
        // The first data chunk counts as the audio; another one stays in the tail like any chunk.
        // The walk still runs to the end of the file, so damage behind the audio is found too.
        if (found || std::string_view(id.data(), 4) != "data") return;
        found = true;
        layout.dataOffset = p;
        layout.dataSize = size;
        layout.dataPadded = padded;
    });
    if (!found) throw PTXPoolFailure::invalidAudioFile(kStructural + "no reachable data chunk");
    return layout;
}

// Opens the copy with a handle of its own and throws on the first mismatch. It must run before the
// copy is moved over the source, while the source is still intact.
void verifyInjectedWAV(const std::filesystem::path& written, const std::string& expectedDigestHex) {
    ReadHandle h{PlatformFileIO::openFile(written, "rb")};
    if (!h.file) throw PTXPoolFailure::invalidAudioFile(kStructural + "cannot reopen temp output");
    const auto fileSize = sizeOf(h.file);
    std::byte head[12];
    if (fileSize < 12 || !readAt(h.file, 0, head, 12))
        throw PTXPoolFailure::invalidAudioFile(kStructural + "shorter than RIFF header");
    if (!idIs(head, 0, "RIFF")) throw PTXPoolFailure::invalidAudioFile(kStructural + "missing RIFF id");
    if (!idIs(head, 8, "WAVE")) throw PTXPoolFailure::invalidAudioFile(kStructural + "missing WAVE form");
    const std::uint64_t riff = ByteCursor::at(head, 4).u32le("RIFF size");
    // The RIFF size leaves out its own id and size field: a file of 1000 bytes must say 992.
    if (riff != fileSize - 8)
        throw PTXPoolFailure::invalidAudioFile(kStructural + "RIFF size " + std::to_string(riff) + " != fileSize-8 (" +
                                               std::to_string(fileSize - 8) + ")");
    bool format = false;
    std::optional<std::string> digest;
    walkFile(h.file, fileSize, [&](std::uint64_t p, const std::array<char, 4>& chunkId, std::uint64_t size, bool) {
        const std::string_view id(chunkId.data(), 4);
        if (id == "fmt ") format = true;
        // 24 is the length that normalizeUmidChunk and insertUmidChunk produce. A chunk of another
        // length that came with the source is refused here.
        if (id == "umid" && size != 24)
            throw PTXPoolFailure::invalidAudioFile(kStructural + "standalone umid chunk is " + std::to_string(size) +
                                                   " bytes, must be 24");
        if (id == "regn" && size < 20)
            throw PTXPoolFailure::invalidAudioFile(kStructural + "regn chunk is " + std::to_string(size) +
                                                   " bytes, must be >= 20");
        // Hashes the first data chunk only, the same one the source check picked. An empty one
        // still yields a digest, so it counts as found.
        if (id != "data" || digest) return;
        SHA256Digest::Stream stream;
        Bytes block;
        for (std::uint64_t done = 0; done < size;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCopyBlock));
            block.resize(n);
            if (!readAt(h.file, p + 8 + done, block.data(), n))
                throw PTXPoolFailure::invalidAudioFile(kStructural + "data chunk truncated mid-verify");
            stream.update(block);
            done += n;
        }
        digest = stream.finishHex();
    });
    if (!format) throw PTXPoolFailure::invalidAudioFile(kStructural + "no fmt chunk");
    if (!digest) throw PTXPoolFailure::invalidAudioFile(kStructural + "no reachable data chunk");
    if (*digest != expectedDigestHex)
        throw PTXPoolFailure::invalidAudioFile(kStructural + "PCM payload changed during injection");
}

namespace {

// Turns the 64 hex digits back into 32 bytes, two digits at a time: "1f" becomes 0x1F.
Bytes digestBytes(std::span<const std::byte> input) {
    const auto hex = SHA256Digest::hex(input);
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// Hashes the name, the size as 8 little-endian bytes and the start of the file, then cuts 8 bytes
// from the digest. The offsets 0 and 8 cut from the same digest, so equal input gives the same
// pair on each run. The digest has 32 bytes, so an offset above 24 would read past it.
Half materialNumberHalf(std::string_view fileName, std::span<const std::byte> prefix, std::size_t offset, std::uint64_t size) {
    Bytes input(reinterpret_cast<const std::byte*>(fileName.data()), reinterpret_cast<const std::byte*>(fileName.data()) + fileName.size());
    ByteSink::appendU64le(input, size);
    const auto n = std::min(prefix.size(), kPrefix);
    input.insert(input.end(), prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(n));
    const auto digest = digestBytes(input);
    Half out;
    std::copy(digest.begin() + static_cast<std::ptrdiff_t>(offset), digest.begin() + static_cast<std::ptrdiff_t>(offset + 8), out.begin());
    return out;
}

// The tag is hashed ahead of the text, so one name gives unrelated digests under different tags. A
// length above 32 returns 32 bytes.
std::vector<std::byte> taggedNameDigest(std::string_view text, std::size_t length, std::uint8_t tag) {
    Bytes input{std::byte{tag}};
    input.insert(input.end(), reinterpret_cast<const std::byte*>(text.data()), reinterpret_cast<const std::byte*>(text.data()) + text.size());
    auto digest = digestBytes(input);
    digest.resize(std::min<std::size_t>(length, 32));
    return digest;
}

// Mirrors insertRegnChunk: payload byte 11 must be 0x2A, and the half is in bytes 12 to 19. A regn
// chunk that is too short or has another mark is passed over, and a later one may still match.
std::optional<Half> readRegnIdentifier(std::span<const std::byte> image) {
    for (const auto& c : chunks(image)) {
        if (std::string_view(c.id.data(), 4) != "regn" || c.size < 20 || c.offset + 8 + 20 > image.size()) continue;
        if (image[c.offset + 8 + 11] != std::byte{0x2A}) continue;
        Half out;
        std::copy(image.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + 12), image.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + 20),
                  out.begin());
        return out;
    }
    return std::nullopt;
}

// Cuts the first 32-byte umid chunk down to 24 by dropping its last eight bytes, where a 32-byte
// UMID holds the second half. The existing identity must therefore be read before this call.
// Returns whether the image changed.
bool normalizeUmidChunk(Bytes& image) {
    for (const auto& c : chunks(image)) {
        if (c.size > 100'000'000) return false;
        if (std::string_view(c.id.data(), 4) != "umid" || c.size != 32) continue;
        if (c.offset + 8 + 32 > image.size()) return false;
        image.erase(image.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + 24), image.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + 32));
        image[c.offset + 4] = std::byte{24};
        for (int i = 5; i < 8; ++i) image[c.offset + static_cast<std::size_t>(i)] = std::byte{0};
        return true;
    }
    return false;
}

// 12 label bytes, 0x13, three zeros and the 8-byte half make the 24 bytes that verifyInjectedWAV
// demands. There is no room for the second half, which goes into the bext chunk.
void insertUmidChunk(Bytes& image, const Half& first) {
    Bytes payload;
    for (const auto b : kUMIDLabel) payload.push_back(std::byte{b});
    payload.push_back(std::byte{0x13});
    payload.insert(payload.end(), 3, std::byte{0});
    payload.insert(payload.end(), first.begin(), first.end());
    insertBeforeData(image, chunkBytes("umid", payload));
}

// 11 zeros, the mark 0x2A and the half give 20 bytes, the least that readRegnIdentifier and
// verifyInjectedWAV accept.
void insertRegnChunk(Bytes& image, const Half& first) {
    Bytes payload(11, std::byte{0});
    payload.push_back(std::byte{0x2A});
    payload.insert(payload.end(), first.begin(), first.end());
    insertBeforeData(image, chunkBytes("regn", payload));
}

bool hasBextChunk(std::span<const std::byte> image) { return firstChunk(image, "bext").has_value(); }

// The UMID field covers payload bytes 348 to 411, hence the 412. False does not mean that an
// identity is there: a missing or shorter chunk gives false as well.
bool bextNeedsIdentity(std::span<const std::byte> image) {
    const auto c = firstChunk(image, "bext");
    if (!c || c->size < 412 || c->offset + 8 + 412 > image.size()) return false;
    const auto umid = image.subspan(c->offset + 8 + 348, 64);
    return std::all_of(umid.begin(), umid.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Each byte of the first half becomes two characters, picked by its high four bits and its low six
// bits. 0xA7 gives the indexes 10 and 39, so "kN". Only 16 of the 32 reference bytes are filled;
// the rest stay zero.
std::pair<std::array<std::byte, 32>, std::array<std::byte, 64>> makeBextIdentity(const Half& first, const Half& second) {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    std::array<std::byte, 32> reference{};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto b = std::to_integer<unsigned>(first[i]);
        reference[2 * i] = static_cast<std::byte>(kAlphabet[b >> 4]);
        reference[2 * i + 1] = static_cast<std::byte>(kAlphabet[b % 64]);
    }
    std::array<std::byte, 64> umid{};
    for (std::size_t i = 0; i < kUMIDLabel.size(); ++i) umid[i] = std::byte{kUMIDLabel[i]};
    umid[12] = std::byte{0x13};
    std::copy(first.begin(), first.end(), umid.begin() + 16);
    std::copy(second.begin(), second.end(), umid.begin() + 24);
    return {reference, umid};
}

// Writes only the reference (288 to 319), the version (346) and the UMID (348 to 411), so the
// description, originator, date and time reference of the recording survive. A chunk cut off by
// the image's end returns false, which the caller turns into an error.
bool updateBextChunk(Bytes& image, const Half& first, const Half& second) {
    const auto c = firstChunk(image, "bext");
    if (!c || c->size < 412 || c->offset + 8 + c->size > image.size() || !bextNeedsIdentity(image)) return false;
    const auto [reference, umid] = makeBextIdentity(first, second);
    const auto payload = c->offset + 8;
    std::copy(reference.begin(), reference.end(), image.begin() + static_cast<std::ptrdiff_t>(payload + 288));
    image[payload + 346] = std::byte{1};
    image[payload + 347] = std::byte{0};
    std::copy(umid.begin(), umid.end(), image.begin() + static_cast<std::ptrdiff_t>(payload + 348));
    return true;
}

// Does nothing without a "fmt " chunk. 602 bytes is the fixed part of a bext chunk, with no coding
// history behind it.
void insertBextChunk(Bytes& image, const Half& first, const Half& second) {
    const auto format = firstChunk(image, "fmt ");
    if (!format) return;
    const auto [reference, umid] = makeBextIdentity(first, second);
    Bytes payload(602, std::byte{0});
    const auto put = [&](std::size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), reinterpret_cast<char*>(payload.data()) + at);
    };
    put(256, "Pro Tools");
    std::copy(reference.begin(), reference.end(), payload.begin() + 288);
    put(320, "0000-00-00");
    put(330, "00:00:00");
    payload[346] = std::byte{1};
    std::copy(umid.begin(), umid.end(), payload.begin() + 348);
    // Directly behind the format chunk and its pad byte: one at 12 with size 16 puts the new chunk
    // at 36. The minimum keeps the position inside the image if the format size claims more.
    const auto at = format->offset + 8 + format->size + (format->size % 2);
    const auto chunk = chunkBytes("bext", payload);
    image.insert(image.begin() + static_cast<std::ptrdiff_t>(std::min(at, image.size())), chunk.begin(), chunk.end());
}

namespace {

// The temporary copy: removed unless it was moved over the file.
struct TemporaryFile {
    std::filesystem::path path;
    std::FILE* file = nullptr;
    // Set only after the replacement has succeeded. Until then any throw makes the destructor
    // delete the copy.
    bool published = false;
    ~TemporaryFile() {
        if (file) std::fclose(file);
        if (!published) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
};

// The second half of the material number a bext chunk's UMID carries, when it
// carries one (a umid chunk of 24 bytes holds only the first).
std::optional<Half> bextSecondHalf(std::span<const std::byte> image) {
    const auto c = firstChunk(image, "bext");
    if (!c || c->size < 412 || c->offset + 8 + 412 > image.size()) return std::nullopt;
    // 24 bytes into the UMID, behind the label part (16) and the first half (8). Eight zero bytes
    // count as no second half.
    const auto second = image.subspan(c->offset + 8 + 348 + 24, 8);
    if (std::all_of(second.begin(), second.end(), [](std::byte b) { return b == std::byte{0}; })) return std::nullopt;
    Half out;
    std::copy(second.begin(), second.end(), out.begin());
    return out;
}

void writeAll(std::FILE* file, std::span<const std::byte> bytes, const std::string& fileName) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw PTXPoolFailure::invalidAudioFile("cannot write temp file for " + fileName);
}

}  // namespace

Identity injectMediaMetadata(const std::filesystem::path& path) {
    const auto fileName = path.filename().string();
    ReadHandle source{PlatformFileIO::openFile(path, "rb")};
    if (!source.file) throw PTXPoolFailure::invalidAudioFile("Cannot open: " + fileName);
    const auto layout = checkSourceWAVStructure(source.file, fileName);
    const auto headLength = layout.dataOffset;
    // The tail starts behind the audio and its pad byte: data at 36 with size 1001 and a pad gives
    // 36 + 8 + 1001 + 1 = 1046.
    const auto tailStart = layout.dataOffset + 8 + layout.dataSize + (layout.dataPadded ? 1 : 0);
    const auto tailLength = layout.fileSize - tailStart;
    if (headLength > kMaxRegion || tailLength > kMaxRegion)
        throw PTXPoolFailure::invalidAudioFile(fileName + ": metadata region too large (" + std::to_string(headLength) +
                                               "/" + std::to_string(tailLength) +
                                               " bytes) for standalone metadata injection");
    Bytes head(static_cast<std::size_t>(headLength));
    Bytes tail(static_cast<std::size_t>(tailLength));
    if (!readAt(source.file, 0, head.data(), head.size()) || (!tail.empty() && !readAt(source.file, tailStart, tail.data(), tail.size())))
        throw PTXPoolFailure::invalidAudioFile("short read of metadata region in " + fileName);
    Bytes image = head;
    // An empty data chunk stands where the audio was. With size 0 the chunk walk steps straight on
    // to the tail, so chunks behind the audio are found as well.
    for (const char c : std::string_view("data")) image.push_back(static_cast<std::byte>(c));
    image.insert(image.end(), 4, std::byte{0});
    image.insert(image.end(), tail.begin(), tail.end());

    const auto existing = AudioFileProbe::readBroadcastExtension(image);
    const auto regn = readRegnIdentifier(image);
    // Taken from the file itself and not from the image, so the derived number depends on the
    // original bytes, before any chunk is added.
    Bytes prefix(static_cast<std::size_t>(std::min<std::uint64_t>(layout.fileSize, kPrefix)));
    if (!readAt(source.file, 0, prefix.data(), prefix.size()))
        throw PTXPoolFailure::invalidAudioFile("short read of metadata region in " + fileName);
    // An identity the file already carries wins over a derived one, the regn chunk first. The
    // derived number is the last resort.
    const Half first = regn ? *regn : existing.materialFirstHalf ? *existing.materialFirstHalf : materialNumberHalf(fileName, prefix, 0, layout.fileSize);
    const Half second = existing.materialSecondHalf ? *existing.materialSecondHalf
                        : bextSecondHalf(image)     ? *bextSecondHalf(image)
                                                    : materialNumberHalf(fileName, prefix, 8, layout.fileSize);

    // The edits start only here, after both halves have been settled, because this call may remove
    // bytes they were read from.
    bool changed = normalizeUmidChunk(image);
    if (!existing.materialFirstHalf) {
        insertUmidChunk(image, first);
        changed = true;
    }
    if (!regn) {
        insertRegnChunk(image, first);
        changed = true;
    }
    // A bext chunk with its own UMID is kept as it is, one with an empty UMID is completed, and a
    // new one is made only when there is none.
    if (hasBextChunk(image)) {
        if (bextNeedsIdentity(image)) {
            if (!updateBextChunk(image, first, second))
                throw PTXPoolFailure::invalidAudioFile("cannot preserve bext recording metadata in " + fileName);
            changed = true;
        }
    } else if (firstChunk(image, "fmt ")) {
        insertBextChunk(image, first, second);
        changed = true;
    }
    // Leaves before a temporary file exists, so a file that lacks nothing is not rewritten.
    if (!changed) return {first, bextSecondHalf(image)};

    // The image is cut at the placeholder, so the first data chunk must still be the empty one.
    const auto p = findDataChunkOffset(image);
    if (!p || ByteCursor::at(image, *p + 4).u32le("data chunk size") != 0)
        throw PTXPoolFailure::invalidAudioFile("internal: audio payload placeholder lost during metadata splice in " +
                                               fileName);
    Bytes headOut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(*p));
    const std::span<const std::byte> tailOut(image.data() + *p + 8, image.size() - *p - 8);
    const auto total = headOut.size() + 8 + layout.dataSize + (layout.dataPadded ? 1 : 0) + tailOut.size();
    // The RIFF size is a 32-bit field, and the added chunks can push a file that is nearly full
    // past it.
    if (total - 8 > 0xFFFF'FFFFull) throw PTXPoolFailure::invalidAudioFile("RIFF size overflow in " + fileName);
    const auto riff = static_cast<std::uint32_t>(total - 8);
    ByteSink::patchU32le(headOut, 4, riff, "RIFF size");

    // In the same folder as the file, so that the move stays on one volume. A copy left by an
    // earlier run is removed first.
    TemporaryFile temp{path.parent_path() / ("." + fileName + ".vtrl-tmp")};
    std::error_code ignored;
    std::filesystem::remove(temp.path, ignored);
    temp.file = PlatformFileIO::openFile(temp.path, "wb");
    if (!temp.file) throw PTXPoolFailure::invalidAudioFile("cannot create temp file for " + fileName);
    writeAll(temp.file, headOut, fileName);
    Bytes dataHeader;
    for (const char c : std::string_view("data")) dataHeader.push_back(static_cast<std::byte>(c));
    ByteSink::appendU32le(dataHeader, static_cast<std::uint32_t>(layout.dataSize));
    writeAll(temp.file, dataHeader, fileName);
    SHA256Digest::Stream digest;
    Bytes block;
    for (std::uint64_t done = 0; done < layout.dataSize;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(layout.dataSize - done, kCopyBlock));
        block.resize(n);
        if (!readAt(source.file, layout.dataOffset + 8 + done, block.data(), n))
            throw PTXPoolFailure::invalidAudioFile("source PCM truncated mid-copy in " + fileName);
        // Hashes what was read from the source; verifyInjectedWAV hashes what the copy holds, so
        // an error in writing shows as a difference.
        digest.update(block);
        writeAll(temp.file, block, fileName);
        done += n;
    }
    if (layout.dataPadded) {
        std::byte pad{};
        // The pad byte is copied as it was, whatever its value.
        if (!readAt(source.file, layout.dataOffset + 8 + layout.dataSize, &pad, 1))
            throw PTXPoolFailure::invalidAudioFile("source pad byte unreadable in " + fileName);
        writeAll(temp.file, std::span(&pad, 1), fileName);
    }
    writeAll(temp.file, tailOut, fileName);
    // Pushes the copy out of the stream's buffer and on to the disk before it is checked and takes
    // the source's place.
    if (std::fflush(temp.file) != 0 || ::fsync(fileno(temp.file)) != 0)
        throw PTXPoolFailure::invalidAudioFile("cannot write temp file for " + fileName);
    const auto closed = std::fclose(temp.file);
    // Cleared before the result is tested, or the destructor would close the same stream again
    // after a throw.
    temp.file = nullptr;
    if (closed != 0) throw PTXPoolFailure::invalidAudioFile("cannot write temp file for " + fileName);
    verifyInjectedWAV(temp.path, digest.finishHex());
    PlatformAtomicReplace::replaceItem(temp.path, path);
    temp.published = true;
    // The second half is read back from the image and not taken from `second`: a bext chunk that
    // was kept may hold another one or none.
    return {first, bextSecondHalf(image)};
}

}  // namespace PTXPoolWAVMetadata
