#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Split-mono merging and channel extraction on uncompressed audio. Inputs may be
// WAV, RF64, BW64, AIFF or AIFF-C; the output is a WAV file (RF64 once it would
// outgrow a RIFF size field) that carries the inputs' production metadata. The
// sample data streams through in blocks; the output is written as a hidden
// partial file, synced and moved over the output name in one step.
namespace WAVMerger {

// Speaker layouts of merged files, made from a channel count of 2 to 6.
enum class ChannelLayout { stereo, threeChannel, quad, fivePointZero, fivePointOne };

// Returns the layout of the channel count, or nothing for counts other than 2 to 6.
std::optional<ChannelLayout> channelLayout(std::int64_t channelCount);

// Returns the number of channels of the layout.
int channelCount(ChannelLayout layout);

// Returns, for each output channel in WAV speaker order, the input position it
// takes: the inputs come in the order left, centre, right, left surround, right
// surround, low frequency.
std::span<const int> inputPositions(ChannelLayout layout);

// Returns the WAVE_FORMAT_EXTENSIBLE channel mask of the layout.
std::uint32_t channelMask(ChannelLayout layout);

// The header facts of one input.
struct WAVInfo {
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::int64_t channels = 0;
    std::int64_t dataOffset = 0;  // byte offset of the first sample
    std::int64_t dataSize = 0;    // bytes of sample data
    std::int64_t frameCount = 0;
    bool bigEndian = false;  // samples stored most significant byte first (AIFF)
    bool isFloat = false;
    bool signedEightBit = false;  // AIFF 8-bit samples are signed; WAV ones are not
    // The WAV format tag of samples that are neither integer PCM nor floating point
    // (µ-law, A-law, ADPCM, ...): such bytes are not samples to copy; 0 for PCM and float.
    std::uint16_t encodedFormatTag = 0;
    friend bool operator==(const WAVInfo&, const WAVInfo&) = default;
};

// One split-mono file and the caller's channel index (carried, not used).
struct MergeInput {
    std::int64_t channelIndex = 0;
    std::filesystem::path file;
};

struct MergeError : VantrelError {
    enum class Code { invalidWAV, ioFailed, noInputs, sampleRateMismatch, bitDepthMismatch };
    MergeError(Code code, std::string message);
    Code code;
};

// Called after each block with the bytes it wrote (merge) or read (extraction).
using Progress = std::function<void(std::int64_t)>;

// Returns the header facts of a WAV, RF64, BW64, AIFF or AIFF-C file. Throws
// MergeError (invalidWAV: "Invalid WAV file: " + file name, then the reason).
WAVInfo readWAVInfo(const std::filesystem::path& file);
// The same for a path given as text, with the same answer and refusal: no
// std::filesystem::path is made for a file whose header reads.
WAVInfo readWAVInfo(const std::string& file);

// Interleaves single-channel files into one file. With a layout whose channel
// count equals the number of inputs, the inputs are reordered into WAV speaker
// order. The output is as long as the shortest input. Throws MergeError or
// PlatformAtomicReplace::Failure; the output is then as it was.
void mergeSplitMono(const std::vector<MergeInput>& inputs, const std::filesystem::path& output,
                    std::optional<ChannelLayout> layout, const Progress& progress = {});

// Writes the listed channels (1-based, in output order, repeats allowed) of the
// source into a new file. Throws like mergeSplitMono.
void extractChannels(const std::filesystem::path& source, const std::vector<int>& channels,
                     const std::filesystem::path& output, const Progress& progress = {});

}  // namespace WAVMerger
