#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class ConversionCancellationToken;

namespace MediaProcessRunner {
struct Failure;
}

// Turns media files into PCM WAV at a requested sample rate with the external
// tools: WavPack files are unpacked with wvunpack, everything else is described
// by ffprobe and converted by ffmpeg, and the source's production metadata is
// carried over. Also answers, through ffprobe, the sample format and the channel
// count of a file.
namespace AudioTranscode {

// The lower-case extensions of files that are always decoded by the tools.
const std::set<std::string, std::less<>>& transcodeExtensions();

// What transcode wrote.
struct Result {
    bool resampled = false;  // false when the source's rate was found equal to the requested one
    std::optional<std::int64_t> sourceSampleRate;  // the rate found for the source; none when unknown
    std::optional<std::int64_t> outputSampleRate;  // the rate of the written file; none when unknown
    std::int64_t bitDepth = 0;                     // bits per sample of the written file
    bool isFloat = false;                          // the written samples are floating point
    friend bool operator==(const Result&, const Result&) = default;
};

// The sample format of a file's first audio stream.
struct SampleFormat {
    std::int64_t sampleRate = 0;
    std::int64_t bitDepth = 0;
    bool isFloat = false;
    friend bool operator==(const SampleFormat&, const SampleFormat&) = default;
};

struct Err : VantrelError {
    enum class Code { failed, helperExited, timedOut, cancelled, wvunpackMissing };
    Err(Code code, std::string message);
    static Err failed(std::string message);
    static Err helperExited(std::int32_t status, const std::string& message);
    static Err timedOut(double seconds);
    static Err cancelled();
    static Err wvunpackMissing();
    Code code;
    std::int32_t status = 0;
    double seconds = 0;
};

// Returns the error a failed wvunpack or ffmpeg run stands for.
Err fromRunnerFailure(const MediaProcessRunner::Failure& failure);

// Writes `source` as PCM WAV at `sampleRate` to `destination` (through a hidden
// partial file moved into place). Throws Err, ConversionCancellationError, the
// platform's copy and publish errors, or WAVProductionMetadata::WAVProductionMetadataError.
Result transcode(const std::filesystem::path& source, const std::filesystem::path& destination, std::int64_t sampleRate,
                 const ConversionCancellationToken* cancellation = nullptr);

// Returns "LEF32@", "LEI32@", "LEI16@" or "LEI24@" followed by the rate: float
// samples become 32-bit float, integer ones keep 16 or 32 bits, others 24.
std::string sampleFormatSpec(std::int64_t bitDepth, bool isFloat, std::int64_t sampleRate);

// The ffmpeg codec and rate of a sample-format spec.
struct FormatSpec {
    std::string codec;
    std::int64_t sampleRate = 48'000;
    friend bool operator==(const FormatSpec&, const FormatSpec&) = default;
};
FormatSpec parseFormatSpec(std::string_view spec);

// Runs ffmpeg to write `source` as PCM WAV in the format `formatSpec` names, then carries the
// source's production metadata over. Throws like transcode.
void convertToPCM(const std::filesystem::path& source, const std::filesystem::path& destination, std::string_view formatSpec,
                  const ConversionCancellationToken* cancellation = nullptr);

// Returns the sample format ffprobe reports for the first audio stream, or nothing. Never throws.
std::optional<SampleFormat> probeSampleFormat(const std::filesystem::path& file);

// Reads ffprobe's "key=value" lines of sample_rate, sample_fmt and bits_per_raw_sample.
std::optional<SampleFormat> parseSampleFormat(std::string_view ffprobeOutput);

// Returns the channel count of the first audio stream, or nothing; cached per
// file while its size and modification time stay. Never throws.
std::optional<std::int64_t> channelCount(const std::filesystem::path& file);

}  // namespace AudioTranscode
