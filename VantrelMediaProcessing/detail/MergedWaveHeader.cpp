#include "VantrelMediaProcessing/detail/MergedWaveHeader.h"

#include <limits>
#include <string_view>

namespace WAVMerger::detail {

namespace {

using Bytes = std::vector<std::byte>;

constexpr std::uint32_t kUnknownSize = 0xFFFF'FFFF;

void append(Bytes& out, std::string_view text) {
    for (const char c : text) {
        out.push_back(static_cast<std::byte>(c));
    }
}

void appendLE(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
    }
}

Bytes formatBody(const OutputFormat& format) {
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(format.channels * (format.bits / 8));
    Bytes body;
    appendLE(body, format.extensibleMask ? 0xFFFE : (format.isFloat ? 3 : 1), 2);
    appendLE(body, format.channels, 2);
    appendLE(body, format.sampleRate, 4);
    appendLE(body, static_cast<std::uint32_t>(static_cast<std::uint64_t>(format.sampleRate) * blockAlign), 4);
    appendLE(body, blockAlign, 2);
    appendLE(body, format.bits, 2);
    if (format.extensibleMask) {
        appendLE(body, 22, 2);
        appendLE(body, format.bits, 2);
        appendLE(body, *format.extensibleMask, 4);
        appendLE(body, format.isFloat ? 3 : 1, 2);
        for (const unsigned b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
            body.push_back(static_cast<std::byte>(b));
        }
    }
    return body;
}

}  // namespace

Bytes buildHeader(const OutputFormat& format, const WAVProductionMetadata::Chunks& metadata) {
    const auto fmt = formatBody(format);
    const std::uint64_t pad = format.dataBytes % 2;
    const std::uint64_t riffSize = 4 + (8 + fmt.size()) + WAVProductionMetadata::chunkByteCount(metadata) + 8 +
                                   format.dataBytes + pad;
    const bool sixtyFour = riffSize > std::numeric_limits<std::uint32_t>::max();
    Bytes header;
    append(header, sixtyFour ? "RF64" : "RIFF");
    appendLE(header, sixtyFour ? kUnknownSize : riffSize, 4);
    append(header, "WAVE");
    if (sixtyFour) {
        append(header, "ds64");
        appendLE(header, 28, 4);
        appendLE(header, riffSize + 36, 8);  // the ds64 chunk itself adds 36 bytes
        appendLE(header, format.dataBytes, 8);
        appendLE(header, format.frames, 8);
        appendLE(header, 0, 4);
    }
    append(header, "fmt ");
    appendLE(header, fmt.size(), 4);
    header.insert(header.end(), fmt.begin(), fmt.end());
    header.insert(header.end(), metadata.bext.begin(), metadata.bext.end());
    if (metadata.ixml) {
        header.insert(header.end(), metadata.ixml->begin(), metadata.ixml->end());
    }
    append(header, "data");
    appendLE(header, sixtyFour ? kUnknownSize : format.dataBytes, 4);
    return header;
}

}  // namespace WAVMerger::detail
