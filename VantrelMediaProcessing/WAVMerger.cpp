/*
 * Reads the headers of WAV and AIFF files and copies their samples into new WAV files, changing no
 * more than byte order, 8-bit sign and sample width. readWAVInfo walks the chunks to the audio
 * data and yields a WAVInfo, which mergeSplitMono and extractChannels check before they open a
 * stream. The first interleaves several files into one, the second picks channels out of one file,
 * and both work block by block through readBlock. The header is written first, so the frame count
 * and data size must be settled before any sample is copied. Output grows in a PartialFile, which
 * takes the final name as the last step.
 */
#include "VantrelMediaProcessing/WAVMerger.h"

#include "VantrelMediaProcessing/WAVProductionMetadata.h"
#include "VantrelMediaProcessing/detail/MergedWaveHeader.h"

#include "VantrelMediaCore/MediaFileStream.h"
#include "VantrelMediaCore/MediaHeaderReader.h"
#include "VantrelMediaCore/RiffFields.h"

#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/RIFFChunkWalker.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace WAVMerger {

namespace {

using detail::OutputFormat;
using detail::buildHeader;

using Bytes = std::vector<std::byte>;

// Blocks small enough to stay in the processor's caches while they are interleaved;
// reading and writing in large blocks was three times slower.
constexpr std::int64_t kBlockFrames = 65'536;
// Progress is reported once per this many frames (and at the end).
constexpr std::int64_t kProgressFrames = 2'097'152;
// 4 << 20 is 4,194,304 bytes. A block of 24-bit stereo takes 65,536 * 6 = 393,216 bytes, so about
// ten such blocks gather in the stream's buffer before they go to the system.
constexpr std::size_t kOutputBuffer = 4U << 20;
// A header walk stops here; real files have a handful of chunks before the audio.
constexpr int kMostChunks = 1'000'000;

// In these tables entry k is the index of the input that becomes output channel k. The output
// order has to match the bit order of channelMask. {0, 2, 1} turns left, centre, right into left,
// right, centre; kSix expects left, centre, right, left surround, right surround, LFE and moves
// the LFE from last place to fourth.
constexpr int kStereo[] = {0, 1};
constexpr int kThree[] = {0, 2, 1};
constexpr int kQuad[] = {0, 1, 2, 3};
constexpr int kFive[] = {0, 2, 1, 3, 4};
constexpr int kSix[] = {0, 2, 1, 5, 3, 4};

[[noreturn]] void refuse(const std::filesystem::path& file, const std::string& reason) {
    throw MergeError(MergeError::Code::invalidWAV, "Invalid WAV file: " + file.filename().string() + " (" + reason + ")");
}

// The same for a header read by the path's text: the path object that names the
// file is made only for the refusal.
[[noreturn]] void refuse(const std::string& file, const std::string& reason) {
    refuse(std::filesystem::path(file), reason);
}

// `code` is an errno value, or 0 where a file simply ended too early. A negative `at` means that
// no position is known and leaves it out of the message.
[[noreturn]] void failIO(const char* operation, const std::filesystem::path& file, int code, std::int64_t at = -1) {
    std::string message = std::string("Audio file ") + operation + " failed for " + file.string() + " (error " +
                          std::to_string(code) + ")";
    if (at >= 0) {
        message += " at byte " + std::to_string(at);
    }
    throw MergeError(MergeError::Code::ioFailed, message);
}

std::string at(std::uint64_t offset) {
    return "at byte " + std::to_string(offset);
}

// --- Header reading ---------------------------------------------------------------

// The bytes of a file's header, from the conversion's memo of media heads where
// it holds them (not copied), else read from the file.
class HeaderBytes {
public:
    // Holds a reference, so the reader must outlive this object.
    explicit HeaderBytes(MediaHeaderReader& reader) : reader_(reader) {}

    // Returns the bytes [offset, offset + count), or nothing past the end of the
    // file; they hold until the next call (the walks parse each range before
    // they ask for the next).
    std::optional<std::span<const std::byte>> at(std::uint64_t offset, std::size_t count) {
        const std::span<const std::byte> bytes = reader_.view(offset, count, spill_);
        // A view shorter than asked for means that the file ends inside the range. The chunk walks
        // rely on this to notice the end of the chunk list.
        if (bytes.size() < count) {
            return std::nullopt;
        }
        return bytes;
    }

private:
    MediaHeaderReader& reader_;
    Bytes spill_;
};

// What the fmt chunk says, kept until the walk reaches the data chunk.
struct Format {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
    bool isFloat = false;
    // 0 for PCM and floating point, else the tag of the encoding; readSampleInfo refuses a file
    // where it is set.
    std::uint16_t encodedFormatTag = 0;
};

// Walks the chunk list of a RIFF, RF64 or BW64 file to its "data" chunk, seeking
// from chunk to chunk so that no chunk boundary is guessed.
WAVInfo readWAVChunks(const std::string& file, HeaderBytes& bytes, bool sixtyFour) {
    const RIFFContainer container = sixtyFour ? RIFFContainer::rf64 : RIFFContainer::riff;
    std::optional<Format> format;
    std::optional<RIFFSixtyFourSizes> sizes;
    // The chunks begin after 12 bytes: container name, size and form type, 4 bytes each.
    std::uint64_t offset = 12;
    for (int visited = 0; visited < kMostChunks; ++visited) {
        const auto headerBytes = bytes.at(offset, 8);
        if (!headerBytes) {
            refuse(file, std::string(format ? "no data chunk" : "no fmt chunk") + "; the chunks end " + at(offset));
        }
        ByteCursor cursor(*headerBytes, offset);
        RIFFChunkHeader chunk = RIFFChunks::readHeader(cursor, container);
        // RF64 leaves the 32-bit data size at its maximum and states the size in ds64.
        RIFFChunks::resolveSize(chunk, container, sizes);
        // The first 16 bytes of ds64 hold two 64-bit sizes, of the whole file and of the audio
        // data. They are remembered because resolveSize needs them when the walk comes to a later
        // chunk, so ds64 has to precede the data chunk to have an effect.
        if (chunk.id == "ds64" && sixtyFour && chunk.size >= 16) {
            if (const auto body = bytes.at(chunk.bodyOffset(), 16)) {
                sizes = RIFFChunks::readSixtyFourSizes(ByteCursor(*body, chunk.bodyOffset()));
            }
        } else if (chunk.id == "fmt ") {
            // 26 bytes reach just past the 2-byte sub-format code at offset 24, the last field
            // used. A plain 16-byte fmt chunk is read as 16 bytes, so that one at the very end of
            // a short file is not taken for cut off.
            const auto body = bytes.at(chunk.bodyOffset(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, 26)));
            if (chunk.size < 16 || !body) {
                refuse(file, "fmt chunk " + at(offset) + " is cut off or shorter than 16 bytes");
            }
            ByteCursor fields(*body, chunk.bodyOffset());
            const auto tag = fields.u16le("format tag");
            Format found;
            found.channels = fields.u16le("channel count");
            found.sampleRate = fields.u32le("sample rate");
            fields.skip(6, "byte rate and block align");
            found.bits = fields.u16le("bits per sample");
            // If several fmt chunks come before the data, the last one counts, except that a float
            // mark from an earlier one is kept.
            found.isFloat = format && format->isFloat;
            // Tag 1 is integer PCM, 3 is floating point, and 0xFFFE says that the real code is in
            // the first two bytes of the sub-format. Another code is recorded, not refused: tag 7,
            // and 0xFFFE with sub-format 7, both give encodedFormatTag 7. A chunk marked 0xFFFE
            // but shorter than 40 bytes has no sub-format to read and sets no encoding.
            if (tag == 3) {
                found.isFloat = true;
            } else if (tag == 0xFFFE && chunk.size >= 40) {
                fields.seek(24, "sub-format");
                const auto subFormat = fields.u16le("sub-format");
                found.isFloat = found.isFloat || subFormat == 3;
                if (subFormat != 1 && subFormat != 3) found.encodedFormatTag = subFormat;
            } else if (tag != 1 && tag != 0xFFFE) {
                found.encodedFormatTag = tag;
            }
            format = found;
        } else if (chunk.id == "data") {
            if (!format) {
                refuse(file, "data chunk " + at(offset) + " comes before the fmt chunk");
            }
            // Offsets and sizes are signed in WAVInfo; a larger size would turn negative in the
            // cast below.
            if (chunk.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                refuse(file, "data size " + std::to_string(chunk.size) + " is out of range");
            }
            // The frame count is still open here; readWAVInfo works it out from the data size.
            // That size is taken as the header states it, so a file cut off within its audio is
            // noticed later, by the short read in readBlock.
            return WAVInfo{format->sampleRate, format->bits, format->channels, static_cast<std::int64_t>(chunk.bodyOffset()),
                           static_cast<std::int64_t>(chunk.size), 0, false, format->isFloat, false, format->encodedFormatTag};
        }
        offset = chunk.nextOffset();
    }
    refuse(file, "more than " + std::to_string(kMostChunks) + " chunks before the audio data");
}

// The sample encoding an AIFF-C file names in its COMM chunk.
void applyCompression(const std::string& file, std::string_view compression, WAVInfo& info) {
    // Both names mean big-endian integers, which the caller has already set as the default. That
    // is why bigEndian must be assigned before this call: "sowt", the little-endian form, clears
    // it again.
    if (compression == "NONE" || compression == "twos") {
        return;
    }
    if (compression == "sowt") {
        info.bigEndian = false;
    } else if (compression == "fl32" || compression == "FL32" || compression == "fl64" || compression == "FL64") {
        info.isFloat = true;
    } else {
        refuse(file, "compressed AIFF-C data (" + std::string(compression) + ") cannot be copied as PCM");
    }
}

// The AIFF counterpart of readWAVChunks: COMM plays the part of fmt and SSND that of data, and
// sizes and fields are big-endian. COMM has to come first, since the walk ends at SSND.
WAVInfo readAIFFChunks(const std::string& file, HeaderBytes& bytes, bool aifc) {
    std::optional<WAVInfo> comm;
    std::uint64_t offset = 12;
    for (int visited = 0; visited < kMostChunks; ++visited) {
        const auto headerBytes = bytes.at(offset, 8);
        if (!headerBytes) {
            refuse(file, std::string(comm ? "no SSND chunk" : "no COMM chunk") + "; the chunks end " + at(offset));
        }
        ByteCursor cursor(*headerBytes, offset);
        const RIFFChunkHeader chunk = RIFFChunks::readHeader(cursor, RIFFContainer::form);
        if (chunk.id == "COMM") {
            // The common fields take 18 bytes: channels 2, frames 4, sample size 2, sample rate
            // 10. AIFF-C adds the 4-byte compression type, which makes 22. An AIFF-C file with a
            // shorter COMM chunk is read as plain big-endian PCM.
            const bool named = aifc && chunk.size >= 22;
            const auto body = bytes.at(chunk.bodyOffset(), named ? 22 : 18);
            if (chunk.size < 18 || !body) {
                refuse(file, "COMM chunk " + at(offset) + " is cut off or shorter than 18 bytes");
            }
            ByteCursor fields(*body, chunk.bodyOffset());
            WAVInfo info;
            info.channels = fields.u16be("channel count");
            // The stated frame count is not used; readWAVInfo derives it from the size of the SSND
            // chunk, as it does for WAV.
            fields.skip(4, "frame count");
            info.bitsPerSample = fields.u16be("sample size");
            const unsigned exponent = fields.u16be("sample rate exponent");
            // The rate is an 80-bit extended float with exponent bias 16,383. An exponent above
            // 16,383 + 31 = 16,414 means 2^32 Hz or more, which does not fit the 32-bit rate. A
            // set sign bit makes the value at least 32,768 and is refused here too.
            if (exponent > 16'414) {
                refuse(file, "sample rate in the COMM chunk " + at(offset) + " is out of range");
            }
            // The upper half of the 64-bit mantissa is enough for a whole number of hertz. At
            // 48,000 Hz the exponent is 16,398 and these bits are 0xBB800000; shifted right by
            // 16,414 - 16,398 = 16 they give 48,000. A fraction of a hertz is dropped.
            const std::uint32_t mantissa = fields.u32be("sample rate mantissa");
            info.sampleRate = exponent < 16'351 ? 0 : mantissa >> (16'414 - exponent);
            info.bigEndian = true;
            if (named) {
                fields.seek(18, "compression type");
                applyCompression(file, RiffFields::fourCC(fields.take(4, "compression type"), 0), info);
            }
            // AIFF stores 8-bit samples signed, WAV unsigned; the flag makes toWAVSamples convert
            // them.
            info.signedEightBit = info.bitsPerSample == 8;
            comm = info;
        } else if (chunk.id == "SSND") {
            if (!comm) {
                refuse(file, "SSND chunk " + at(offset) + " comes before the COMM chunk");
            }
            // Keeps the unsigned subtraction below from wrapping round to a huge size.
            if (chunk.size < 8) {
                refuse(file, "SSND chunk " + at(offset) + " is shorter than 8 bytes");
            }
            // The body starts with two 4-byte fields, offset and block size, and the samples
            // follow. An SSND chunk of 1,008 bytes therefore holds 1,000 bytes of audio.
            comm->dataOffset = static_cast<std::int64_t>(chunk.bodyOffset() + 8);
            comm->dataSize = chunk.size - 8;
            return *comm;
        }
        offset = chunk.nextOffset();
    }
    refuse(file, "more than " + std::to_string(kMostChunks) + " chunks before the audio data");
}

// The output replaces whatever file bears its name; that must never be a file it is made from.
void refuseOutputThatIsAnInput(const std::filesystem::path& output, const std::filesystem::path& input) {
    // equivalent recognises one file under two names, such as a link, but reports an error and
    // returns false when it cannot compare them. The comparison of normalised paths still matches
    // two spellings of one path then, such as "a/../b.wav" and "b.wav".
    std::error_code error;
    const bool same = std::filesystem::equivalent(output, input, error) ||
                      std::filesystem::absolute(output, error).lexically_normal() ==
                          std::filesystem::absolute(input, error).lexically_normal();
    if (same) {
        refuse(input, "it is read for this output and cannot be replaced by it");
    }
}

// --- Writing ---------------------------------------------------------------------

// The hidden partial file of an output, deleted unless it was published.
class PartialFile {
public:
    // The partial file is a sibling of the output, so replacing the output needs no copy from
    // another folder. A file already at that path is deleted first.
    explicit PartialFile(const std::filesystem::path& output) : path_(PlatformFileIO::temporarySiblingPath(output)) {
        PlatformFileSystem::deleteFileIfPresent(path_);
    }
    // Also runs while an exception unwinds, so a refused or failed job leaves no partial file
    // beside the output.
    ~PartialFile() {
        if (!published_) {
            PlatformFileSystem::deleteFileIfPresent(path_);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    MediaFileStream open() {
        auto stream = MediaFileStream::open(path_, "wb");
        if (!stream) {
            refuse(path_, "cannot create it");
        }
        // The buffer must be set before the first write to the stream. A failure is ignored,
        // because the stream then works with its default buffer.
        std::setvbuf(stream->handle(), nullptr, _IOFBF, kOutputBuffer);
        return std::move(*stream);
    }

    // Syncs and closes the stream and moves the file over the output.
    void publish(MediaFileStream& stream, const std::filesystem::path& output) {
        if (!stream.flushToDisk()) {
            failIO("flush", path_, errno);
        }
        if (!stream.close()) {
            failIO("close", path_, errno);
        }
        // Comes after the sync and the close, so the output's name passes to a file whose data is
        // complete. If any of these steps throws, published_ is still false and the destructor
        // deletes the partial file.
        PlatformAtomicReplace::replaceItem(path_, output);
        published_ = true;
    }

private:
    std::filesystem::path path_;
    bool published_ = false;
};

void write(MediaFileStream& stream, const std::filesystem::path& file, std::span<const std::byte> bytes) {
    if (!stream.write(bytes)) {
        failIO("write", file, errno);
    }
}

// RIFF chunks start at even offsets, so an odd data chunk is followed by one zero byte that its
// size does not count. One channel of 24 bits and 1,001 frames makes 3,003 bytes and needs it.
void finishData(MediaFileStream& stream, const std::filesystem::path& file, const OutputFormat& format) {
    if (format.dataBytes % 2 != 0) {
        write(stream, file, std::array<std::byte, 1>{});
    }
}

// --- Sample data -------------------------------------------------------------------

// Brings the samples of a block into WAV form: little-endian, 8-bit unsigned.
void toWAVSamples(std::span<std::byte> bytes, const WAVInfo& info) {
    // Whole bytes per sample are a precondition: mergeSplitMono and extractChannels have refused
    // depths such as 12 or 20 bits before a block gets here.
    const std::size_t width = info.bitsPerSample / 8;
    if (info.bigEndian && (width == 2 || width == 3 || width == 4 || width == 8)) {
        for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
            std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                         bytes.begin() + static_cast<std::ptrdiff_t>(i + width));
        }
    }
    if (info.signedEightBit && width == 1) {
        for (auto& b : bytes) {
            // Flipping the top bit moves the zero line from 0 to 128: signed -128 (0x80) becomes
            // 0x00, 0 becomes 0x80 and 127 (0x7F) becomes 0xFF.
            b ^= std::byte{0x80};
        }
    }
}

// Copies `frames` samples of `Width` bytes from a packed column into every
// `stride`-th position of the output.
template <std::size_t Width>
void copyColumn(std::byte* out, std::size_t stride, const std::byte* in, std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f) {
        std::memcpy(out + f * stride, in + f * Width, Width);
    }
}

// Chooses the loop once per block, so that the usual widths copy with a size known at compile
// time. The default branch gives the same result with a size known only at run time.
void copyColumn(std::byte* out, std::size_t stride, const std::byte* in, std::size_t frames, std::size_t width) {
    switch (width) {
        case 1: copyColumn<1>(out, stride, in, frames); break;
        case 2: copyColumn<2>(out, stride, in, frames); break;
        case 3: copyColumn<3>(out, stride, in, frames); break;
        case 4: copyColumn<4>(out, stride, in, frames); break;
        case 8: copyColumn<8>(out, stride, in, frames); break;
        default:
            for (std::size_t f = 0; f < frames; ++f) {
                std::memcpy(out + f * stride, in + f * width, width);
            }
    }
}

// Sums the bytes of small blocks into one report per kProgressFrames frames.
class ProgressReporter {
public:
    // Keeps a reference to the callback, which must outlive the reporter.
    ProgressReporter(const Progress& progress, std::int64_t totalFrames) : progress_(progress), left_(totalFrames) {}

    void add(std::int64_t frames, std::int64_t bytes) {
        frames_ += frames;
        bytes_ += bytes;
        left_ -= frames;
        // A full step is 2,097,152 / 65,536 = 32 blocks. With 3,000,000 frames there are two
        // reports, one after 2,097,152 frames and one for the remaining 902,848, which left_
        // reaching 0 sets off. A file without frames gives no report.
        if (progress_ && (frames_ >= kProgressFrames || left_ <= 0)) {
            // Passes the bytes since the previous report, not a running total; the callback has to
            // add them up.
            progress_(bytes_);
            frames_ = 0;
            bytes_ = 0;
        }
    }

private:
    const Progress& progress_;
    std::int64_t left_;
    std::int64_t frames_ = 0;
    std::int64_t bytes_ = 0;
};

// One source during a copy: the stream stands at the next unread frame, and the buffer is reused
// from block to block.
struct OpenInput {
    std::filesystem::path file;
    WAVInfo info;
    MediaFileStream stream;
    Bytes buffer;
};

OpenInput openAtData(const std::filesystem::path& file, const WAVInfo& info) {
    auto stream = MediaFileStream::open(file, "rb");
    if (!stream) {
        refuse(file, "cannot open it");
    }
    if (!stream->seek(static_cast<std::uint64_t>(info.dataOffset))) {
        failIO("seek", file, errno, info.dataOffset);
    }
    return OpenInput{file, info, std::move(*stream), {}};
}

// Reads the next bytes in sequence and converts them in place. `blockStart`, counted from the
// start of the audio data, serves just to state the position in an error message.
void readBlock(OpenInput& input, std::size_t bytes, std::int64_t blockStart) {
    input.buffer.resize(bytes);
    const auto got = input.stream.read(input.buffer);
    if (got < bytes) {
        // A short read without a stream error is the end of the file, reported as error 0; errno
        // would hold a stale value then.
        failIO("read", input.file, input.stream.hasError() ? errno : 0,
               input.info.dataOffset + blockStart + static_cast<std::int64_t>(got));
    }
    toWAVSamples(input.buffer, input.info);
}

// Returns the widest depth among the inputs, which must not be empty. Integers of 16, 24 and 32
// bits may be mixed, so 16 and 24 give 24. 8-bit files mix with nothing else: their samples are
// unsigned around 128, and adding zero bytes would not scale them correctly. Floating-point files
// must all have the same width, 32 or 64 bits.
std::uint16_t checkedOutputBits(const std::vector<WAVInfo>& infos) {
    const auto& first = infos.front();
    std::uint16_t bits = 0;
    for (const auto& info : infos) {
        if (info.sampleRate != first.sampleRate) {
            throw MergeError(MergeError::Code::sampleRateMismatch, "Split-mono files have different sample rates");
        }
        if (info.isFloat != first.isFloat) {
            throw MergeError(MergeError::Code::bitDepthMismatch, "Split-mono files have different bit depths");
        }
        bits = std::max(bits, info.bitsPerSample);
    }
    const auto all = [&](auto accept) {
        return std::all_of(infos.begin(), infos.end(), [&](const WAVInfo& i) { return accept(i.bitsPerSample); });
    };
    const bool valid = first.isFloat ? all([&](std::uint16_t b) { return b == bits && (b == 32 || b == 64); })
                                     : all([](std::uint16_t b) { return b == 8; }) ||
                                           all([](std::uint16_t b) { return b == 16 || b == 24 || b == 32; });
    if (!valid) {
        throw MergeError(MergeError::Code::bitDepthMismatch, "Split-mono files have different bit depths");
    }
    return bits;
}

// The channel count and block align of a WAV header are 16-bit fields.
std::uint16_t checkedChannelCount(std::size_t channels, std::uint16_t bits, const std::filesystem::path& output) {
    // Checking the block align covers the channel count as well, since a sample takes at least one
    // byte. At 24 bits the limit is 65,535 / 3 = 21,845 channels.
    if (channels * (bits / 8U) > std::numeric_limits<std::uint16_t>::max()) {
        refuse(output, std::to_string(channels) + " channels do not fit a WAV header");
    }
    return static_cast<std::uint16_t>(channels);
}

// Inputs without metadata are passed over. The first one in output order that has some is handed
// on as the main source, and all that have some go along as a list. The files are read by path,
// which leaves the open streams at their audio data.
WAVProductionMetadata::Chunks mergeMetadata(const std::vector<OpenInput>& inputs, const std::filesystem::path& output,
                                            std::uint32_t sampleRate) {
    std::vector<WAVProductionMetadata::Source> kept;
    for (const auto& input : inputs) {
        if (auto source = WAVProductionMetadata::read(input.file)) {
            kept.push_back(std::move(*source));
        }
    }
    std::optional<WAVProductionMetadata::Source> first;
    if (!kept.empty()) {
        first = kept.front();
    }
    return WAVProductionMetadata::makeChunks(first, output, sampleRate, std::nullopt, kept);
}

std::vector<MergeInput> inOutputOrder(const std::vector<MergeInput>& inputs, std::optional<ChannelLayout> layout) {
    // Without a layout, or with one for another number of channels, the inputs keep the order in
    // which they were given; this also keeps the indices below in range.
    if (!layout || static_cast<std::size_t>(channelCount(*layout)) != inputs.size()) {
        return inputs;
    }
    std::vector<MergeInput> ordered;
    for (const int position : inputPositions(*layout)) {
        ordered.push_back(inputs[static_cast<std::size_t>(position)]);
    }
    return ordered;
}

// Takes one sample per frame from each input, so the inputs count as mono. Input j fills column j
// of the output frame, and the total written is the dataBytes already stated in the header.
void interleaveBlocks(std::vector<OpenInput>& inputs, MediaFileStream& out, const std::filesystem::path& partial,
                      const OutputFormat& format, const Progress& progress) {
    const std::size_t outWidth = format.bits / 8;
    const std::size_t blockAlign = outWidth * inputs.size();
    const bool widening = std::any_of(inputs.begin(), inputs.end(),
                                      [&](const OpenInput& i) { return i.info.bitsPerSample / 8U != outWidth; });
    Bytes block;
    ProgressReporter reporter(progress, static_cast<std::int64_t>(format.frames));
    for (std::int64_t done = 0; done < static_cast<std::int64_t>(format.frames);) {
        // The last block is shorter: 100,000 frames are copied as 65,536 and then 34,464.
        const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(kBlockFrames, format.frames - done));
        block.resize(frames * blockAlign);
        // Zeros the bytes that narrower samples do not cover. When all widths are equal the
        // columns fill the whole block, and the step is saved.
        if (widening) {
            std::fill(block.begin(), block.end(), std::byte{0});
        }
        for (std::size_t j = 0; j < inputs.size(); ++j) {
            // Example with a 16-bit input as second channel of a 24-bit output: its column starts
            // at byte 3 + (3 - 2) = 4. The sample 0x1234, stored as 34 12, becomes 00 34 12, which
            // is 0x123400.
            const std::size_t width = inputs[j].info.bitsPerSample / 8U;
            readBlock(inputs[j], frames * width, done * static_cast<std::int64_t>(width));
            // A narrower integer sample keeps its value scaled up: zeros fill its low-order bytes.
            copyColumn(block.data() + j * outWidth + (outWidth - width), blockAlign, inputs[j].buffer.data(), frames,
                       width);
        }
        write(out, partial, block);
        done += static_cast<std::int64_t>(frames);
        reporter.add(static_cast<std::int64_t>(frames), static_cast<std::int64_t>(block.size()));
    }
}

}  // namespace

MergeError::MergeError(Code errorCode, std::string message) : VantrelError(std::move(message)), code(errorCode) {}

// Layouts exist for two to six channels; other counts give none.
std::optional<ChannelLayout> channelLayout(std::int64_t count) {
    switch (count) {
        case 2: return ChannelLayout::stereo;
        case 3: return ChannelLayout::threeChannel;
        case 4: return ChannelLayout::quad;
        case 5: return ChannelLayout::fivePointZero;
        case 6: return ChannelLayout::fivePointOne;
        default: return std::nullopt;
    }
}

// Taken from the position table, so the two cannot disagree.
int channelCount(ChannelLayout layout) {
    return static_cast<int>(inputPositions(layout).size());
}

std::span<const int> inputPositions(ChannelLayout layout) {
    switch (layout) {
        case ChannelLayout::stereo: return kStereo;
        case ChannelLayout::threeChannel: return kThree;
        case ChannelLayout::quad: return kQuad;
        case ChannelLayout::fivePointZero: return kFive;
        case ChannelLayout::fivePointOne: return kSix;
    }
    return {};
}

// The speaker bits of an extensible WAV header: front left 0x1, front right 0x2, centre 0x4, LFE
// 0x8, back left 0x10, back right 0x20. Channels are stored in ascending bit order, so a change
// here needs the matching change in the position tables. 0x37 is 0x3F without the LFE.
std::uint32_t channelMask(ChannelLayout layout) {
    switch (layout) {
        case ChannelLayout::stereo: return 0x3;
        case ChannelLayout::threeChannel: return 0x7;
        case ChannelLayout::quad: return 0x33;
        case ChannelLayout::fivePointZero: return 0x37;
        case ChannelLayout::fivePointOne: return 0x3F;
    }
    return 0;
}

WAVInfo readWAVInfo(const std::filesystem::path& file) {
    return readWAVInfo(file.native());
}

WAVInfo readWAVInfo(const std::string& file) {
    MediaHeaderReader reader(file);
    if (!reader.regular()) {
        refuse(file, "cannot open it");
    }
    Bytes spill;
    const std::span<const std::byte> start = reader.view(0, 12, spill);
    if (start.size() < 12) {
        refuse(file, "only " + std::to_string(start.size()) + " bytes");
    }
    const auto magic = RiffFields::fourCC(start, 0);
    const auto formType = RiffFields::fourCC(start, 8);
    HeaderBytes bytes(reader);
    WAVInfo info;
    if (magic == "FORM") {
        if (formType != "AIFF" && formType != "AIFC") {
            refuse(file, "FORM type \"" + formType + "\" is neither AIFF nor AIFC");
        }
        info = readAIFFChunks(file, bytes, formType == "AIFC");
    } else if (magic == "RIFF" || magic == "RF64" || magic == "BW64") {
        info = readWAVChunks(file, bytes, magic != "RIFF");
    } else {
        refuse(file, "it starts with neither RIFF, RF64, BW64 nor FORM");
    }
    // Samples of 12 or 20 bits are stored in whole bytes (2 and 3), not in bits / 8 of them.
    const std::int64_t frameBytes = ((info.bitsPerSample + 7) / 8) * info.channels;
    // Zero channels or zero bits make frameBytes 0, which must be caught before the division
    // below.
    if (info.dataOffset <= 0 || info.dataSize < 0 || frameBytes <= 0) {
        refuse(file, "no whole bytes per sample frame (" + std::to_string(info.bitsPerSample) + " bits, " +
                         std::to_string(info.channels) + " channels)");
    }
    // An incomplete frame at the end is dropped: 1,000 bytes in frames of 6 bytes give 166 frames
    // and leave 4 bytes out.
    info.frameCount = info.dataSize / frameBytes;
    return info;
}

namespace {

// The header of a file whose bytes are copied as samples: encoded data (µ-law,
// A-law, ADPCM) would be copied as noise, so it is refused and left for decoding.
WAVInfo readSampleInfo(const std::filesystem::path& file) {
    WAVInfo info = readWAVInfo(file);
    // readWAVInfo reports such files without refusing them, so that their header can still be
    // read; the refusal belongs to the copying functions alone.
    if (info.encodedFormatTag != 0) {
        refuse(file, "its samples are encoded (format tag " + std::to_string(info.encodedFormatTag) +
                         "), not PCM or floating point, and must be decoded before they are copied");
    }
    return info;
}

}  // namespace

void mergeSplitMono(const std::vector<MergeInput>& inputs, const std::filesystem::path& output,
                    std::optional<ChannelLayout> layout, const Progress& progress) {
    // Declared before the streams, so that it is destroyed after them and the partial file is
    // deleted once its stream is gone.
    PartialFile partial(output);
    if (inputs.empty()) {
        throw MergeError(MergeError::Code::noInputs, "No input files to merge");
    }
    for (const auto& input : inputs) {
        refuseOutputThatIsAnInput(output, input.file);
    }
    // From here on `ordered`, `infos` and `open` share one index, which is the output channel.
    const auto ordered = inOutputOrder(inputs, layout);
    std::vector<WAVInfo> infos;
    for (const auto& input : ordered) {
        infos.push_back(readSampleInfo(input.file));
    }
    OutputFormat format;
    format.bits = checkedOutputBits(infos);
    format.sampleRate = infos.front().sampleRate;
    format.isFloat = infos.front().isFloat;
    format.channels = checkedChannelCount(ordered.size(), format.bits, output);
    // Stereo gets no speaker mask, nor does a merge without a layout.
    if (layout && ordered.size() >= 3) {
        format.extensibleMask = channelMask(*layout);
    }
    // The shortest input sets the length and longer ones lose their tail, so that no read runs
    // past an input's audio. Files of 48,000 and 47,990 frames merge to 47,990; in 24-bit stereo
    // that is 47,990 * 2 * 3 = 287,940 data bytes.
    format.frames = static_cast<std::uint64_t>(
        std::min_element(infos.begin(), infos.end(), [](const WAVInfo& a, const WAVInfo& b) {
            return a.frameCount < b.frameCount;
        })->frameCount);
    format.dataBytes = format.frames * format.channels * (format.bits / 8U);

    // The inputs are opened before the output is created, so a file that cannot be opened ends the
    // job with nothing written.
    std::vector<OpenInput> open;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        open.push_back(openAtData(ordered[i].file, infos[i]));
    }
    auto out = partial.open();
    const auto header = buildHeader(format, mergeMetadata(open, output, format.sampleRate));
    write(out, partial.path(), header);
    interleaveBlocks(open, out, partial.path(), format, progress);
    finishData(out, partial.path(), format);
    partial.publish(out, output);
}

// Channel numbers start at 1, and the output follows the order of the list: {2, 1} swaps a stereo
// pair, and a repeated number repeats the channel.
void extractChannels(const std::filesystem::path& source, const std::vector<int>& channels,
                     const std::filesystem::path& output, const Progress& progress) {
    PartialFile partial(output);
    refuseOutputThatIsAnInput(output, source);
    const auto info = readSampleInfo(source);
    if (info.bitsPerSample % 8 != 0) {
        // Samples of 20 bits sit in 3 bytes; a frame size taken from the bit count would misread them.
        refuse(source, std::to_string(info.bitsPerSample) + "-bit samples are not whole bytes");
    }
    for (const int channel : channels) {
        if (channel < 1 || channel > info.channels) {
            refuse(source, "channel " + std::to_string(channel) + " is not between 1 and " +
                               std::to_string(info.channels));
        }
    }
    const std::size_t width = info.bitsPerSample / 8U;
    // For six channels of 24 bits a sample takes 3 bytes and a source frame 18.
    const std::size_t sourceFrameBytes = width * static_cast<std::size_t>(info.channels);
    OutputFormat format;
    format.bits = info.bitsPerSample;
    format.sampleRate = info.sampleRate;
    format.isFloat = info.isFloat;
    format.channels = checkedChannelCount(channels.size(), format.bits, output);
    format.frames = static_cast<std::uint64_t>(info.frameCount);
    format.dataBytes = format.frames * channels.size() * width;

    auto input = openAtData(source, info);
    auto out = partial.open();
    const auto metadata = WAVProductionMetadata::makeChunks(WAVProductionMetadata::read(source), output,
                                                            info.sampleRate, channels, {});
    write(out, partial.path(), buildHeader(format, metadata));
    Bytes block;
    ProgressReporter reporter(progress, info.frameCount);
    for (std::int64_t done = 0; done < info.frameCount;) {
        const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(kBlockFrames, info.frameCount - done));
        // Whole source frames are read, including the channels that are not wanted, so the stream
        // moves forward without seeking.
        readBlock(input, frames * sourceFrameBytes, done * static_cast<std::int64_t>(sourceFrameBytes));
        block.resize(frames * channels.size() * width);
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const auto column = static_cast<std::size_t>(channels[k] - 1) * width;
            for (std::size_t f = 0; f < frames; ++f) {
                // With channels {3, 1} of that six-channel file, the first output sample of frame
                // 1 goes to byte (1 * 2 + 0) * 3 = 6 and comes from byte 18 + 6 = 24.
                std::memcpy(block.data() + (f * channels.size() + k) * width,
                            input.buffer.data() + f * sourceFrameBytes + column, width);
            }
        }
        write(out, partial.path(), block);
        done += static_cast<std::int64_t>(frames);
        // Progress counts the source bytes read here, whereas a merge counts the output bytes
        // written.
        reporter.add(static_cast<std::int64_t>(frames), static_cast<std::int64_t>(frames * sourceFrameBytes));
    }
    finishData(out, partial.path(), format);
    partial.publish(out, output);
}

}  // namespace WAVMerger
