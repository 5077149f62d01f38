#pragma once

#include "VantrelMediaProcessing/WAVProductionMetadata.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace WAVMerger::detail {

// The format of a merged or extracted file.
struct OutputFormat {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
    bool isFloat = false;
    std::optional<std::uint32_t> extensibleMask;  // set: WAVE_FORMAT_EXTENSIBLE with this mask
    std::uint64_t dataBytes = 0;
    std::uint64_t frames = 0;
};

// Returns everything before the sample data: the RIFF header (RF64 with its ds64
// chunk once the RIFF size would not fit 32 bits), fmt, the metadata chunks and
// the data chunk header. An odd data size is followed by a pad byte, which the
// sizes count.
std::vector<std::byte> buildHeader(const OutputFormat& format, const WAVProductionMetadata::Chunks& metadata);

}  // namespace WAVMerger::detail
