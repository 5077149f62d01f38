#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The header facts of one audio file, as the audio file probe reads them from
// WAV, RF64, AIFF and AIFC headers. Producers that know the facts otherwise
// (the Pro Tools session assembly) leave the optional fields absent.
struct AudioFileInfo {
    std::string fileName;        // last path component of the probed file
    std::int64_t frameCount = 0;  // audio bytes / (channels * whole bytes per sample); 0 when that is 0
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    std::int64_t bitDepth = 0;
    // The three parts of the file's UMID as the probe finds them (in the bext
    // chunk or a "umid" chunk): material number first half (UMID bytes 16-23),
    // second half (bytes 24-31) and label with instance number (bytes 0-15).
    std::optional<std::vector<std::byte>> bextData;
    std::optional<std::vector<std::byte>> umid;
    std::optional<std::vector<std::byte>> extraMetadata;  // the probe leaves it absent
    std::optional<std::vector<std::byte>> bextExtraData;
    std::optional<std::int64_t> formatTag;      // WAV "fmt " code; 0xFFFE is the extensible format
    std::optional<std::uint32_t> channelMask;   // extensible format with a 40-byte "fmt " chunk only
    std::optional<std::int64_t> timeReference;  // bext time reference, in samples
    friend bool operator==(const AudioFileInfo&, const AudioFileInfo&) = default;
};
