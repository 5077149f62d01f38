/*
 * Carries the bext and iXML chunks of a recording over to a WAV file at another path. A source is
 * read into its raw chunk bodies and sample rate, and these become finished chunks whose identity
 * fields come from a hash of the target path and whose time reference is rescaled to the target's
 * rate. The bext body is built first, because the time reference it settles is then written into
 * the iXML text as well. The iXML is edited as plain text by exact tag matching, so elements it
 * lacks are not added. The target is rewritten through a temporary file beside it, which replaces
 * it only once it is complete.
 */
#include "VantrelMediaProcessing/WAVProductionMetadata.h"

#include "VantrelMediaCore/MediaFileStream.h"
#include "VantrelMediaCore/MediaToolText.h"
#include "VantrelMediaCore/RiffFields.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/RIFFChunkWalker.h"

#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace WAVProductionMetadata {

namespace {

using Bytes = std::vector<std::byte>;

// Size of the fixed part of a bext body; whatever a source holds beyond it is kept. The fields
// below adjoin: the 8-byte time reference at 338 ends at 346, and the 2-byte version there ends at
// 348, where the 64-byte UMID starts.
constexpr std::size_t kBextBodySize = 602;
constexpr std::size_t kOriginatorReferenceOffset = 288;
constexpr std::size_t kTimeReferenceOffset = 338;
constexpr std::size_t kVersionOffset = 346;
constexpr std::size_t kUMIDOffset = 348;
// Metadata chunks are a few kilobytes; larger bodies are not held in memory.
constexpr std::uint64_t kLargestMetadataBody = 64ULL << 20;
constexpr std::size_t kCopyBlock = 4U << 20;
// Real files have a few dozen chunks; a list longer than this is not walked to its end.
constexpr int kMostChunks = 1'000'000;

bool isRIFFFamily(std::string_view magic) {
    return magic == "RIFF" || magic == "RF64" || magic == "BW64";
}

// In these files the real 64-bit sizes stand in a ds64 chunk, and the RIFF size field at byte 4 is
// not the one to keep current.
bool isSixtyFour(std::string_view magic) {
    return magic == "RF64" || magic == "BW64";
}

// Gives one spelling per location, so that the fingerprints do not depend on how the caller wrote
// the path: "/a/./b/../c.wav" becomes "/a/c.wav". The normalising is lexical, so symbolic links
// are not resolved. If no absolute path can be made, the path is used as given.
std::string standardisedPath(const std::filesystem::path& file) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    return (error ? file : absolute).lexically_normal().generic_string();
}

// The chunk header at `offset` of a file, or nothing when the file ends before it.
std::optional<RIFFChunkHeader> readChunkHeader(MediaFileStream& stream, std::uint64_t offset) {
    std::array<std::byte, 8> header{};
    if (!stream.seek(offset) || stream.read(header) < header.size()) {
        return std::nullopt;
    }
    ByteCursor cursor(header, offset);
    // Read as plain RIFF even in an RF64 file, so the caller gets the stored 32-bit size and must
    // itself put in the ds64 size where that applies.
    return RIFFChunks::readHeader(cursor, RIFFContainer::riff);
}

// The ds64 sizes of a body read from the file, when it holds them.
std::optional<RIFFSixtyFourSizes> sixtyFourSizesOf(const std::optional<Bytes>& body, std::uint64_t offset) {
    // Two 64-bit sizes take 16 bytes; a shorter body counts as no ds64 at all.
    if (!body || body->size() < 16) {
        return std::nullopt;
    }
    return RIFFChunks::readSixtyFourSizes(ByteCursor(*body, offset));
}

// Returns the whole body or nothing, never a part of it. The size limit is tested first, so a
// damaged size field cannot cause a huge allocation, and the cast to size_t loses nothing.
std::optional<Bytes> readBody(MediaFileStream& stream, std::uint64_t offset, std::uint64_t size) {
    Bytes body;
    if (size > kLargestMetadataBody || !stream.seek(offset) ||
        stream.readAppend(body, static_cast<std::size_t>(size)) < size) {
        return std::nullopt;
    }
    return body;
}

// --- Text of the iXML document ---------------------------------------------------

// "<name>" or "</name>".
std::string tag(std::string_view name, bool closing) {
    std::string text;
    text.reserve(name.size() + 3);
    text.push_back('<');
    if (closing) {
        text.push_back('/');
    }
    text.append(name);
    text.push_back('>');
    return text;
}

struct Element {
    std::size_t start = 0;  // of the opening tag
    std::size_t end = 0;    // after the closing tag
};

// Returns the elements in text order and without overlap, which replaceEach relies on. The closing
// bracket is part of the search text, so TRACK does not match TRACK_LIST, and an opening tag with
// attributes is not found. Each opening tag is paired with the next closing tag of that name; one
// that is never closed ends the search.
std::vector<Element> findElements(std::string_view text, std::string_view name) {
    const std::string open = tag(name, false);
    const std::string close = tag(name, true);
    std::vector<Element> found;
    std::size_t from = 0;
    while (true) {
        const auto start = text.find(open, from);
        if (start == std::string_view::npos) {
            break;
        }
        const auto closing = text.find(close, start + open.size());
        if (closing == std::string_view::npos) {
            break;
        }
        found.push_back({start, closing + close.size()});
        from = closing + close.size();
    }
    return found;
}

// Copies the text between the elements unchanged and puts the result of the callback in place of
// each element, tags included. The elements must be sorted and must not overlap, since the copy
// position only moves forward. Without elements the text comes back as it was.
std::string replaceEach(std::string_view text, const std::vector<Element>& elements,
                        const std::function<std::string(std::string_view)>& replacement) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& element : elements) {
        out.append(text.substr(copied, element.start - copied));
        out += replacement(text.substr(element.start, element.end - element.start));
        copied = element.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<std::string> trackBlocks(std::string_view text) {
    std::vector<std::string> blocks;
    for (const auto& element : findElements(text, "TRACK")) {
        blocks.emplace_back(text.substr(element.start, element.end - element.start));
    }
    return blocks;
}

// Reads the first element of that name as an unsigned decimal number. Signs, inner spaces, other
// characters and empty content give nothing instead of a partly read number.
std::optional<std::uint64_t> decimalElement(std::string_view text, std::string_view name) {
    const auto elements = findElements(text, name);
    if (elements.empty()) {
        return std::nullopt;
    }
    // Length of the opening tag; the closing tag is one longer for its slash. For a one-letter
    // name around "42" the element is 9 long and open is 3, so the inner length is 9 - 6 - 1 = 2.
    const auto open = name.size() + 2;
    const auto& element = elements.front();
    const auto inner = MediaToolText::trimmed(text.substr(element.start + open, element.end - element.start - 2 * open - 1));
    // The largest 64-bit value has 20 digits. A 20-digit number can still be too large, which the
    // catch below handles.
    if (inner.empty() || inner.size() > 20 || inner.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    try {
        return std::stoull(inner);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

// The time reference an iXML document states, for sources that carry no bext chunk.
std::optional<std::uint64_t> ixmlTimeReference(std::string_view text) {
    // The single 64-bit element wins over the split pairs. A pair counts only if both halves are
    // present and each fits 32 bits; a high half of 1 and a low half of 5 give 4294967301.
    if (const auto single = decimalElement(text, "BWF_TIME_REFERENCE")) {
        return single;
    }
    for (const auto& [high, low] : {std::pair{"TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO"},
                                    std::pair{"BWF_TIME_REFERENCE_HIGH", "BWF_TIME_REFERENCE_LOW"}}) {
        const auto highPart = decimalElement(text, high);
        const auto lowPart = decimalElement(text, low);
        if (highPart && lowPart && *highPart <= 0xFFFF'FFFFULL && *lowPart <= 0xFFFF'FFFFULL) {
            return (*highPart << 32) | *lowPart;
        }
    }
    return std::nullopt;
}

// Pads with zeros to ten digits, the most a 32-bit value needs: 5 becomes "0000000005".
std::string tenDigits(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010u", value);
    return text;
}

// --- bext body ---------------------------------------------------------------------

std::uint64_t rescaledTimeReference(std::uint64_t timeReference, std::uint32_t fromRate, std::uint32_t toRate) {
    const double scaled = std::round(static_cast<double>(timeReference) * toRate / fromRate);
    // A result beyond 64 bits (only for time references near 2^64) keeps the original.
    if (!(scaled < 18'446'744'073'709'551'616.0)) {
        return timeReference;
    }
    return static_cast<std::uint64_t>(scaled);
}

// Starts from the source's bext body, or from zeros if there is none, and overwrites only the
// identity fields, the version and, where needed, the time reference. Description, dates and
// coding history therefore survive. The final time reference goes back through the out parameter,
// so that ixmlFor can state the same value.
Bytes bextBodyFor(const std::optional<Source>& source, const std::filesystem::path& targetFile,
                  std::uint32_t sampleRate, std::uint64_t& timeReference) {
    Bytes initial = source && source->bext ? *source->bext : Bytes(kBextBodySize, std::byte{0});
    // A truncated source body is filled up with zeros, since the fields overwritten below must lie
    // inside it.
    if (initial.size() < kBextBodySize) {
        initial.resize(kBextBodySize, std::byte{0});
    }
    ByteSink body(std::move(initial), {});
    body.overwrite(kOriginatorReferenceOffset, originatorReference(targetFile), "originator reference");
    body.overwrite(kVersionOffset, ByteSink::Int::u16le, 1, "bext version");
    body.overwrite(kUMIDOffset, makeUMID(targetFile), "UMID");
    if (source && !source->bext && source->ixml) {
        // Without a bext chunk the iXML document is the only record of the time reference.
        if (const auto text = MediaToolText::strictUTF8(*source->ixml)) {
            body.overwrite(kTimeReferenceOffset, ByteSink::Int::u64le, ixmlTimeReference(*text).value_or(0),
                           "time reference");
        }
    }

    // Read back from the body, so that one path serves a value from the source's bext, one from
    // its iXML and the zero of an empty body.
    timeReference = ByteCursor(body.written().subspan(kTimeReferenceOffset, 8)).u64le("time reference");
    // A rate of 0 means unknown on either side; the reference then stays in the source's samples.
    if (source && source->sampleRate != 0 && sampleRate != 0 && source->sampleRate != sampleRate) {
        timeReference = rescaledTimeReference(timeReference, source->sampleRate, sampleRate);
        body.overwrite(kTimeReferenceOffset, ByteSink::Int::u64le, timeReference, "time reference");
    }
    return body.take();
}

// Brings the fields of the document that depend on the file into line with the bext chunk. The
// time reference must be the one bextBodyFor returned, already rescaled. FILE_UID becomes "VTRL"
// and 32 hex digits, the first 16 of which equal the originator reference.
std::string ixmlFor(std::string text, const std::filesystem::path& targetFile, std::uint32_t sampleRate,
                    std::uint64_t timeReference) {
    const auto fingerprint0 = pathFingerprint(targetFile, 0);
    const auto fingerprint2 = pathFingerprint(targetFile, 2);
    text = replaceElement(text, "FILE_UID", "VTRL" + hexBytes(fingerprint0) + hexBytes(fingerprint2));
    // replaceElement inserts its value as it is, and a file name may hold characters that would
    // break the XML, so it is escaped here. The other values are digits and letters only.
    text = replaceElement(text, "CURRENT_FILENAME", xmlEscaped(targetFile.filename().string()));
    text = replaceElement(text, "BWF_TIME_REFERENCE", std::to_string(timeReference));
    // Nuendo mirrors the bext time reference in two 32-bit halves; keep them in step.
    text = replaceElement(text, "BWF_TIME_REFERENCE_LOW", std::to_string(timeReference & 0xFFFF'FFFFULL));
    text = replaceElement(text, "BWF_TIME_REFERENCE_HIGH", std::to_string(timeReference >> 32));
    // An unknown rate (0) must not overwrite the rates the document states.
    if (sampleRate != 0) {
        const auto rate = std::to_string(sampleRate);
        text = replaceElement(text, "TIMESTAMP_SAMPLE_RATE", rate);
        text = replaceElement(text, "FILE_SAMPLE_RATE", rate);
        text = replaceElement(text, "DIGITIZER_SAMPLE_RATE", rate);
    }
    text = replaceElement(text, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI",
                          tenDigits(static_cast<std::uint32_t>(timeReference >> 32)));
    text = replaceElement(text, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO",
                          tenDigits(static_cast<std::uint32_t>(timeReference & 0xFFFF'FFFFULL)));
    return text;
}

// Gives nothing both for a missing iXML chunk and for one that is not valid UTF-8, so callers
// treat the two alike.
std::optional<std::string> ixmlText(const Source& source) {
    if (!source.ixml) {
        return std::nullopt;
    }
    return MediaToolText::strictUTF8(*source.ixml);
}

// --- Rewriting a file ------------------------------------------------------------

using ErrorCode = WAVProductionMetadataError::Code;

[[noreturn]] void fail(ErrorCode code, const std::string& message) {
    throw WAVProductionMetadataError(code, message);
}

// Reads errno while it builds the message, so it must be called directly after the failed
// operation.
[[noreturn]] void failIO(const char* operation, const std::filesystem::path& file) {
    fail(ErrorCode::ioFailed, std::string("WAV metadata ") + operation + " failed for " + file.string() +
                                    " (error " + std::to_string(errno) + ")");
}

// Removes the temporary file unless the rewrite was published.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(std::filesystem::path file) : file_(std::move(file)) {}
    // Runs after a successful rewrite too; the file has then been moved to the target name and
    // nothing is left to delete.
    ~TemporaryFileGuard() { PlatformFileSystem::deleteFileIfPresent(file_); }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

private:
    std::filesystem::path file_;
};

// State of one rewrite: both streams, a copy buffer allocated once and the count of bytes written.
// It holds references, so the streams and paths must outlive it.
struct Rewrite {
    MediaFileStream& target;
    MediaFileStream& output;
    const std::filesystem::path& targetFile;
    const std::filesystem::path& temporaryFile;
    std::vector<std::byte> buffer = Bytes(kCopyBlock);
    // Counts what goes through write(). After the copying it is the length of the new file, from
    // which fixContainerSize takes the container size.
    std::uint64_t written = 0;

    void write(std::span<const std::byte> bytes) {
        if (!output.write(bytes)) {
            failIO("write", temporaryFile);
        }
        written += bytes.size();
    }

    // Copies exactly length bytes or throws, so a file that shrank during the copy cannot yield a
    // silently shorter output.
    void copy(std::uint64_t offset, std::uint64_t length) {
        if (!target.seek(offset)) {
            failIO("seek", targetFile);
        }
        while (length > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
            const auto got = target.read(std::span(buffer).first(piece));
            // A short read is either a device error, reported with errno, or the end of the file,
            // reported as corruption with the byte position where the data stopped.
            if (got < piece) {
                if (target.hasError()) {
                    failIO("read", targetFile);
                }
                fail(ErrorCode::corruptFile, "Corrupt WAV file " + targetFile.string() + ": it ends at byte " +
                                                   std::to_string(offset + got) + " inside a chunk");
            }
            write(std::span(buffer).first(piece));
            offset += piece;
            length -= piece;
        }
    }
};

// Copies the chunks of the target, dropping its bext and iXML and putting the new
// chunks before the first data chunk. Returns whether a ds64 chunk leads the file.
bool copyChunks(Rewrite& rewrite, std::uint64_t length, bool sixtyFour, const Chunks& chunks) {
    bool newChunksWritten = false;
    bool leadingDS64 = false;
    std::optional<RIFFSixtyFourSizes> ds64;
    const auto writeNewChunks = [&] {
        rewrite.write(chunks.bext);
        if (chunks.ixml) {
            rewrite.write(*chunks.ixml);
        }
        newChunksWritten = true;
    };
    // The first chunk follows the 12 bytes of container id, size and "WAVE", which the caller has
    // already written. Fewer than 8 bytes at the end cannot hold a header and are not copied.
    std::uint64_t offset = 12;
    for (int visited = 0; offset + 8 <= length; ++visited) {
        if (visited == kMostChunks) {
            fail(ErrorCode::corruptFile, "Corrupt WAV file " + rewrite.targetFile.string() + ": more than " +
                                               std::to_string(kMostChunks) + " chunks");
        }
        const auto header = readChunkHeader(rewrite.target, offset);
        if (!header) {
            break;
        }
        std::uint64_t size = header->storedSize;
        if (header->id == "data" && size == RIFFChunks::kSizeInDS64) {
            // The data runs to the end of the file unless an RF64 ds64 chunk states its size.
            size = sixtyFour && ds64 ? ds64->dataSize : length - offset - 8;
        }
        if (header->id == "ds64") {
            // fixContainerSize writes 8 bytes at a fixed place, byte 20, which is the start of
            // this chunk's body only if the chunk comes directly after the file header.
            if (offset == 12) {
                leadingDS64 = header->storedSize >= 8;
            }
            // At most 28 bytes are read, so a ds64 with a long table costs no more than a short
            // one.
            if (auto sizes = sixtyFourSizesOf(readBody(rewrite.target, offset + 8, std::min<std::uint64_t>(size, 28)),
                                              offset + 8)) {
                ds64 = sizes;
            }
        }
        const std::uint64_t available = length - offset;
        if (header->id != "data" && size > available - 8) {
            // Copying on would bury the new chunks inside this one's stated body, where no
            // reader looks for them. A short data chunk is kept: it is a recording cut short.
            fail(ErrorCode::corruptFile, "Corrupt WAV file " + rewrite.targetFile.string() + ": the '" +
                                               header->id.text() + "' chunk at byte " + std::to_string(offset) +
                                               " states " + std::to_string(size) +
                                               " bytes, but the file ends at byte " + std::to_string(length));
        }
        // Header, body and pad byte: a size of 5 spans 14 bytes. The span is held to the end of
        // the file, where the pad byte may be absent. Comparing size first keeps the sum from
        // overflowing when a ds64 states a size near 2^64.
        const std::uint64_t span = size >= available ? available : std::min(available, size + 8 + (size & 1U));
        // Every bext and iXML chunk is dropped, also repeated ones and ones behind the data, so
        // the output holds only the new pair.
        if (header->id != "bext" && header->id != "iXML") {
            if (header->id == "data" && !newChunksWritten) {
                writeNewChunks();
            }
            rewrite.copy(offset, span);
        }
        offset += span;
    }
    // Without a data chunk the new chunks go to the end.
    if (!newChunksWritten) {
        writeNewChunks();
    }
    return leadingDS64;
}

// Sets the container size to the bytes written less 8, as id and size field do not count: 1044
// bytes give 1036. It must run after all chunks are written, and it writes past Rewrite::write so
// that the count stays the file length.
void fixContainerSize(Rewrite& rewrite, bool sixtyFour, bool leadingDS64) {
    const std::uint64_t total = rewrite.written;
    ByteSink field;
    std::uint64_t at = 4;
    if (sixtyFour) {
        if (!leadingDS64) {
            return;  // no ds64 riff size to keep current
        }
        field.u64le(total - 8, "ds64 RIFF size");
        at = 20;
    } else {
        // Thrown while the output is still a temporary file, so the target keeps its old content.
        if (total - 8 > std::numeric_limits<std::uint32_t>::max()) {
            fail(ErrorCode::writeOutOfSpace, "WAV file " + rewrite.targetFile.string() +
                                                   " would exceed 4 GiB, the limit of a RIFF file, with its metadata");
        }
        field.u32le(static_cast<std::uint32_t>(total - 8), "RIFF size");
    }
    if (!rewrite.output.seek(at)) {
        failIO("seek", rewrite.temporaryFile);
    }
    if (!rewrite.output.write(field.take())) {
        failIO("write", rewrite.temporaryFile);
    }
}

}  // namespace

WAVProductionMetadataError::WAVProductionMetadataError(Code errorCode, std::string message)
    : VantrelError(std::move(message)), code(errorCode) {}

// The stored size is that of the body alone; the pad byte that follows an odd body is not counted.
// A body of 5 bytes gives a size field of 5 and a chunk of 14 bytes.
std::vector<std::byte> makeChunk(std::string_view id, std::span<const std::byte> body) {
    assert(id.size() == 4);
    ByteSink chunk;
    chunk.text(id, "chunk id");
    chunk.u32le(static_cast<std::uint32_t>(body.size()), "chunk size");
    chunk.bytes(body, "chunk body");
    chunk.alignTo(2, "chunk pad byte");
    return chunk.take();
}

// Replaces every element of that name in the document. The value is inserted as it is, so the
// caller must escape it; if the element is absent, the text stays unchanged.
std::string replaceElement(std::string_view text, std::string_view name, std::string_view value) {
    const std::string open = tag(name, false);
    const std::string close = tag(name, true);
    return replaceEach(text, findElements(text, name),
                       [&](std::string_view) { return open + std::string(value) + close; });
}

// Makes a new list from the track blocks, with a matching TRACK_COUNT and each INTERLEAVE_INDEX
// renumbered from 1 in the order given. The blocks are otherwise kept as they were. A document
// without a TRACK_LIST is returned unchanged.
std::string rebuildTrackList(std::string_view text, const std::vector<std::string>& blocks) {
    std::string list = "<TRACK_LIST>\r\n<TRACK_COUNT>" + std::to_string(blocks.size()) + "</TRACK_COUNT>\r\n";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            list += "\r\n";
        }
        list += replaceElement(blocks[i], "INTERLEAVE_INDEX", std::to_string(i + 1));
    }
    list += "\r\n</TRACK_LIST>";
    return replaceEach(text, findElements(text, "TRACK_LIST"), [&](std::string_view) { return list; });
}

// Positions are 1-based and count the TRACK blocks in document order. With three blocks, positions
// 3 and 1 give the third block as index 1 and the first as index 2. Repeats yield repeated blocks
// and positions out of range are skipped; if none is left, the document keeps its list.
std::string selectTracks(std::string_view text, const std::vector<int>& positions) {
    const auto blocks = trackBlocks(text);
    std::vector<std::string> taken;
    for (const int position : positions) {
        if (position >= 1 && static_cast<std::size_t>(position) <= blocks.size()) {
            taken.push_back(blocks[static_cast<std::size_t>(position) - 1]);
        }
    }
    return taken.empty() ? std::string(text) : rebuildTrackList(text, taken);
}

// First 8 bytes of the SHA-256 of the tag byte followed by the normalised path. The file's content
// plays no part: the same path gives the same value on each run, and the tag yields independent
// values for one path.
std::array<std::byte, 8> pathFingerprint(const std::filesystem::path& targetFile, std::uint8_t tag) {
    std::string input(1, static_cast<char>(tag));
    input += standardisedPath(targetFile);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::array<std::byte, 8> fingerprint{};
    for (std::size_t i = 0; i < fingerprint.size(); ++i) {
        fingerprint[i] = static_cast<std::byte>(digest[i]);
    }
    return fingerprint;
}

// A fixed head of 16 bytes, then the fingerprints of tags 0 and 2 at bytes 16 and 24. Bytes 32 to
// 63 stay zero.
std::array<std::byte, 64> makeUMID(const std::filesystem::path& targetFile) {
    constexpr std::uint8_t kHead[16] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                        0x01, 0x01, 0x0F, 0x10, 0x13, 0x00, 0x00, 0x00};
    std::array<std::byte, 64> umid{};
    for (std::size_t i = 0; i < 16; ++i) {
        umid[i] = std::byte{kHead[i]};
    }
    const auto first = pathFingerprint(targetFile, 0);
    const auto second = pathFingerprint(targetFile, 2);
    std::copy(first.begin(), first.end(), umid.begin() + 16);
    std::copy(second.begin(), second.end(), umid.begin() + 24);
    return umid;
}

// The fingerprint of tag 0 as 16 hex digits; the other half of the 32-byte field stays zero.
std::array<std::byte, 32> originatorReference(const std::filesystem::path& targetFile) {
    const auto digits = hexBytes(pathFingerprint(targetFile, 0));
    std::array<std::byte, 32> reference{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        reference[i] = static_cast<std::byte>(digits[i]);
    }
    return reference;
}

std::string hexBytes(std::span<const std::byte> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto b : bytes) {
        text.push_back(kDigits[std::to_integer<unsigned>(b) >> 4]);
        text.push_back(kDigits[std::to_integer<unsigned>(b) & 0xF]);
    }
    return text;
}

// Works in one pass over the input, so the ampersands it inserts are not escaped again.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

// Walks the chunks and keeps what it finds. Unlike copyChunks it does not throw on a damaged chunk
// but stops there, and the metadata read so far is still returned. Nothing is returned only if the
// file cannot be opened or is not a WAVE file. Of repeated chunks the last one wins.
std::optional<Source> read(const std::filesystem::path& file) {
    auto stream = MediaFileStream::open(file, "rb");
    if (!stream) {
        return std::nullopt;
    }
    const std::uint64_t length = stream->size().value_or(0);
    std::array<std::byte, 12> head{};
    if (stream->read(head) < head.size() || !isRIFFFamily(RiffFields::fourCC(head, 0)) ||
        RiffFields::fourCC(head, 8) != "WAVE") {
        return std::nullopt;
    }
    const bool sixtyFour = isSixtyFour(RiffFields::fourCC(head, 0));
    Source source;
    std::optional<RIFFSixtyFourSizes> ds64;
    std::uint64_t offset = 12;
    for (int visited = 0; visited < kMostChunks && offset + 8 <= length; ++visited) {
        const auto header = readChunkHeader(*stream, offset);
        if (!header) {
            break;
        }
        RIFFChunkHeader chunk = *header;
        // Uses the ds64 sizes found so far, so that chunk has to come before those whose size it
        // states.
        RIFFChunks::resolveSize(chunk, sixtyFour ? RIFFContainer::rf64 : RIFFContainer::riff, ds64);
        const std::uint64_t size = chunk.size;
        // The loop condition guarantees offset + 8 <= length, so the subtraction cannot wrap.
        if (size > length - offset - 8) {
            break;
        }
        const std::uint64_t body = chunk.bodyOffset();
        if (header->id == "ds64") {
            if (auto sizes = sixtyFourSizesOf(readBody(*stream, body, std::min<std::uint64_t>(size, 28)), body)) {
                ds64 = sizes;
            }
        } else if (header->id == "bext" || header->id == "iXML" || header->id == "fmt ") {
            auto bytes = readBody(*stream, body, size);
            if (!bytes) {
                break;
            }
            if (header->id == "bext") {
                source.bext = std::move(*bytes);
            } else if (header->id == "iXML") {
                source.ixml = std::move(*bytes);
            } else if (bytes->size() >= 8) {
                ByteCursor fields(*bytes, body);
                fields.skip(4, "format tag and channel count");
                source.sampleRate = fields.u32le("sample rate");
            }
        }
        offset = chunk.nextOffset();
    }
    return source;
}

// Always makes a bext chunk, from zeros if there is no source, but an iXML chunk only if the
// source has a readable document. A channel selection takes precedence over the track sources,
// which are then ignored.
Chunks makeChunks(const std::optional<Source>& source, const std::filesystem::path& targetFile,
                  std::uint32_t sampleRate, const std::optional<std::vector<int>>& channelSelection,
                  const std::vector<Source>& trackSources) {
    Chunks chunks;
    std::uint64_t timeReference = 0;
    // Must come before ixmlFor, since it fills timeReference.
    chunks.bext = makeChunk("bext", bextBodyFor(source, targetFile, sampleRate, timeReference));

    auto text = source ? ixmlText(*source) : std::nullopt;
    if (!text) {
        return chunks;
    }
    auto document = ixmlFor(std::move(*text), targetFile, sampleRate, timeReference);
    if (channelSelection) {
        document = selectTracks(document, *channelSelection);
    } else if (!trackSources.empty()) {
        // One track per source, the first of its document, in the order of the sources. Sources
        // without a readable track are passed over; if none has one, the document keeps its own
        // list.
        std::vector<std::string> blocks;
        for (const auto& trackSource : trackSources) {
            if (const auto trackText = ixmlText(trackSource)) {
                auto found = trackBlocks(*trackText);
                if (!found.empty()) {
                    blocks.push_back(std::move(found.front()));
                }
            }
        }
        if (!blocks.empty()) {
            document = rebuildTrackList(document, blocks);
        }
    }
    chunks.ixml = makeChunk("iXML", std::as_bytes(std::span(document)));
    return chunks;
}

// Both chunks already include header and pad byte, so this is the exact space they take in a file.
std::uint64_t chunkByteCount(const Chunks& chunks) {
    return chunks.bext.size() + (chunks.ixml ? chunks.ixml->size() : 0);
}

// Leaves the target untouched if the source has neither chunk. Otherwise the target is copied with
// the new chunks and replaced at the end; a failure before that leaves it as it was.
void apply(const std::filesystem::path& sourceFile, const std::filesystem::path& targetFile, std::uint32_t sampleRate) {
    const auto source = read(sourceFile);
    if (!source || (!source->bext && !source->ixml)) {
        return;
    }
    // Given the final path and not the temporary one, since the identity fields are hashed from
    // it.
    const auto chunks = makeChunks(source, targetFile, sampleRate, std::nullopt, {});

    std::string temporaryName = ".";
    temporaryName += targetFile.filename().string();
    temporaryName += ".metadata-tmp";
    // In the target's own directory, because a file can be moved over another in one step only
    // within a file system. "take.wav" gives ".take.wav.metadata-tmp".
    const auto temporaryFile = targetFile.parent_path() / temporaryName;
    PlatformFileSystem::deleteFileIfPresent(temporaryFile);
    auto target = MediaFileStream::open(targetFile, "rb");
    if (!target) {
        fail(ErrorCode::readUnknown, "Cannot open " + targetFile.string() + " to write its production metadata");
    }
    // Declared before the output stream, so on a throw the stream is destroyed first and the file
    // is deleted afterwards.
    TemporaryFileGuard guard(temporaryFile);
    auto output = MediaFileStream::open(temporaryFile, "wb");
    if (!output) {
        fail(ErrorCode::readUnknown, "Cannot create " + temporaryFile.string());
    }

    const auto length = target->size();
    std::array<std::byte, 12> head{};
    if (!length || !target->seek(0) || target->read(head) < head.size() ||
        !isRIFFFamily(RiffFields::fourCC(head, 0)) || RiffFields::fourCC(head, 8) != "WAVE") {
        fail(ErrorCode::corruptFile, "Corrupt WAV file " + targetFile.string() + ": not a RIFF or RF64 WAVE file");
    }
    const bool sixtyFour = isSixtyFour(RiffFields::fourCC(head, 0));
    Rewrite rewrite{*target, *output, targetFile, temporaryFile};
    // Still carries the old container size, which fixContainerSize overwrites once the new length
    // is known.
    rewrite.write(head);
    const bool leadingDS64 = copyChunks(rewrite, *length, sixtyFour, chunks);
    fixContainerSize(rewrite, sixtyFour, leadingDS64);

    // Order matters: the data must be on disk before the name points to it, or a crash could leave
    // an incomplete file under the target name. Both streams are closed before the replacement,
    // because Windows may refuse to replace an open file. The close of the output is checked,
    // since late write errors can show up there.
    if (!output->flushToDisk()) {
        failIO("flush", temporaryFile);
    }
    target->close();
    if (!output->close()) {
        failIO("close", temporaryFile);
    }
    PlatformAtomicReplace::replaceItem(temporaryFile, targetFile);
}

}  // namespace WAVProductionMetadata
