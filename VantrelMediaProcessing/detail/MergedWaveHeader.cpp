#include "VantrelMediaProcessing/detail/MergedWaveHeader.h"

#include "VantrelCore/Platform/ByteSink.h"

#include <array>
#include <limits>

namespace WAVMerger::detail {

namespace {

using Bytes = std::vector<std::byte>;

constexpr std::uint32_t kUnknownSize = 0xFFFF'FFFF;
// The ds64 chunk: its header and its 28-byte body (RIFF size, data size, frames, table length).
constexpr std::uint64_t kDS64ChunkBytes = 36;

// The last 14 bytes of the sub-format GUID (the first two are the format tag).
constexpr std::array<std::byte, 14> kSubFormatGUIDTail{
    std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x10},
    std::byte{0x00}, std::byte{0x80}, std::byte{0x00}, std::byte{0x00}, std::byte{0xAA},
    std::byte{0x00}, std::byte{0x38}, std::byte{0x9B}, std::byte{0x71}};

void putFormatChunk(ByteSink& out, const OutputFormat& format) {
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(format.channels * (format.bits / 8));
    const std::uint16_t sampleFormat = format.isFloat ? 3 : 1;
    out.text("fmt ", "fmt chunk id");
    const auto size = out.reserve(ByteSink::Int::u32le, "fmt chunk size");
    const std::size_t bodyStart = out.position();
    out.u16le(format.extensibleMask ? 0xFFFE : sampleFormat, "format tag");
    out.u16le(format.channels, "channels");
    out.u32le(format.sampleRate, "sample rate");
    out.u32le(static_cast<std::uint32_t>(static_cast<std::uint64_t>(format.sampleRate) * blockAlign), "byte rate");
    out.u16le(blockAlign, "block align");
    out.u16le(format.bits, "bits per sample");
    if (format.extensibleMask) {
        out.u16le(22, "extension size");
        out.u16le(format.bits, "valid bits per sample");
        out.u32le(*format.extensibleMask, "channel mask");
        out.u16le(sampleFormat, "sub-format");
        out.bytes(kSubFormatGUIDTail, "sub-format GUID");
    }
    out.patch(size, out.position() - bodyStart);
}

}  // namespace

Bytes buildHeader(const OutputFormat& format, const WAVProductionMetadata::Chunks& metadata) {
    // The chunks after the form type and the ds64 chunk; the data size waits for the container's choice.
    ByteSink chunks;
    putFormatChunk(chunks, format);
    chunks.bytes(metadata.bext, "bext chunk");
    if (metadata.ixml) {
        chunks.bytes(*metadata.ixml, "iXML chunk");
    }
    chunks.text("data", "data chunk id");
    const auto dataSize = chunks.reserve(ByteSink::Int::u32le, "data chunk size");

    // The RIFF size counts the form type, the chunks and the sample data with its pad byte.
    const std::uint64_t riffSize = 4 + chunks.size() + format.dataBytes + format.dataBytes % 2;
    const bool sixtyFour = riffSize > std::numeric_limits<std::uint32_t>::max();
    chunks.patch(dataSize, sixtyFour ? kUnknownSize : format.dataBytes);

    ByteSink header;
    header.text(sixtyFour ? "RF64" : "RIFF", "container magic");
    header.u32le(sixtyFour ? kUnknownSize : static_cast<std::uint32_t>(riffSize), "RIFF size");
    header.text("WAVE", "form type");
    if (sixtyFour) {
        header.text("ds64", "ds64 chunk id");
        header.u32le(kDS64ChunkBytes - 8, "ds64 chunk size");
        header.u64le(riffSize + kDS64ChunkBytes, "ds64 RIFF size");
        header.u64le(format.dataBytes, "ds64 data size");
        header.u64le(format.frames, "ds64 sample count");
        header.u32le(0, "ds64 table length");
    }
    header.bytes(chunks.take(), "chunks");
    return header.take();
}

}  // namespace WAVMerger::detail
