/*
 * Converts audio files to PCM WAV by running external tools and reads format facts from ffprobe's
 * text output. A WavPack source is first unpacked to a temporary WAV, which is either copied as it
 * stands or sent on to ffmpeg; other sources are probed and go straight to ffmpeg. Wherever ffmpeg
 * runs, the wanted format travels as a short spec such as LEI24@48000, which convertToPCM parses
 * into codec and rate. Output grows in a partial file and replaces the destination once complete.
 * Tool failures during a conversion surface as Err, while the probing functions answer them with
 * nothing.
 */
#include "VantrelMediaProcessing/AudioTranscode.h"

#include "VantrelMediaProcessing/WAVProductionMetadata.h"

#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaFileStamp.h"
#include "VantrelMediaCore/MediaFileStream.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/MediaToolLocator.h"
#include "VantrelMediaCore/MediaToolText.h"
#include "VantrelMediaCore/RiffFields.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/UUIDText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AudioTranscode {

namespace {

using MediaToolLocator::Tool;

// Counted in seconds for one tool run: a WavPack file that also needs a new rate can use it twice,
// up to 7,200 seconds in all.
constexpr double kToolTimeoutSeconds = 3'600;
constexpr double kProbeTimeoutSeconds = 30;

// Optional sign, then digits only.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // from_chars accepts a minus but no plus, so the plus is taken off here and "+48000" gives
    // 48000. The check after it keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "48000 Hz", "N/A", a lone "+" and a value beyond 64
    // bits all give nothing.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Drops empty pieces, so "a@@b" gives two and an empty text none. The pieces are views into the
// caller's text and must not outlive it.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    // After a trailing separator start equals the size; that round adds nothing and moves start
    // past the end, which stops the loop.
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            found.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return found;
}

// Writes the shortest digits that read back as the same double, and lets a whole number still look
// like a decimal: 3600 becomes "3600.0", 0.5 stays "0.5".
std::string shortestDecimal(double seconds) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds);
    std::string written(text, error == std::errc{} ? end : text);
    // The second test limits the suffix to plain digits, so "inf" and "nan" stay as they are.
    if (written.find_first_of(".eE") == std::string::npos && written.find_first_not_of("-0123456789") == std::string::npos) {
        written += ".0";
    }
    return written;
}

// Bits per sample of what ffmpeg writes for a spec.
std::int64_t writtenBits(std::string_view spec) {
    // Asks for the codec that convertToPCM will use, so the answer describes the output and not
    // the source: 64-bit float gets the spec LEF32@48000, hence pcm_f32le and 32.
    const auto codec = parseFormatSpec(spec).codec;
    if (codec == "pcm_s16le") {
        return 16;
    }
    return codec == "pcm_s24le" ? 24 : 32;
}

// Used by the steps of a conversion, where a failure must reach the caller as Err. The probes call
// the runner directly because they turn a failure into an empty answer.
MediaProcessRunner::Result runTool(MediaProcessRunner::Request request) {
    try {
        return MediaProcessRunner::run(request);
    } catch (const MediaProcessRunner::Failure& failure) {
        throw fromRunnerFailure(failure);
    }
}

// Syncs a finished partial file and moves it over the destination.
void publish(const std::filesystem::path& partial, const std::filesystem::path& destination) {
    // The data is flushed before the move; in the other order a crash could leave the
    // destination's name on incomplete content. A read-only descriptor is enough for fsync.
    const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!synced) {
        throw Err::failed("Could not write file: " + partial.string());
    }
    PlatformAtomicReplace::replaceItem(partial, destination);
}

// Removes a file when the scope ends, whatever happens.
class RemoveOnExit {
public:
    // Create the guard before the step that writes the file, so that a throw in that step cleans
    // up too. After a successful move nothing is left under the old name to delete.
    explicit RemoveOnExit(std::filesystem::path file) : file_(std::move(file)) {}
    ~RemoveOnExit() { PlatformFileSystem::deleteFileIfPresent(file_); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::filesystem::path file_;
};

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // Recognises one file behind two names, such as a symbolic or hard link, but needs both to
    // exist. For a destination not written yet the comparison below decides, where /a/x/../b.wav
    // equals /a/b.wav.
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    return std::filesystem::absolute(a, error).lexically_normal() == std::filesystem::absolute(b, error).lexically_normal();
}

void unpackWavPack(const std::filesystem::path& source, const std::filesystem::path& destination,
                   const ConversionCancellationToken* cancellation) {
    const auto wvunpack = MediaToolLocator::locate(Tool::wvunpack);
    if (!wvunpack) {
        throw Err::wvunpackMissing();
    }
    // Clears an older file of that name, so that whatever stands there after the run was written
    // by it.
    PlatformFileSystem::deleteFileIfPresent(destination);
    runTool({.executable = *wvunpack,
             .arguments = {"-y", source.string(), "-o", destination.string()},
             .timeoutSeconds = kToolTimeoutSeconds,
             .cancellation = cancellation,
             .cleanupFiles = {destination}});
}

// True when the file begins like a RIFF, RF64 or BW64 WAVE file.
bool isWaveFile(const std::filesystem::path& file) {
    std::array<std::byte, 12> head{};
    auto stream = MediaFileStream::open(file, "rb");
    // The magic, the size and the form type take 12 bytes; a shorter file, or one that does not
    // open, counts as no WAVE file.
    if (!stream || stream->read(head) < head.size()) {
        return false;
    }
    const auto magic = RiffFields::fourCC(head, 0);
    return (magic == "RIFF" || magic == "RF64" || magic == "BW64") && RiffFields::hasFourCC(head, 8, "WAVE");
}

// Described by ffprobe, converted by ffmpeg: the road of every source that is not WavPack.
Result transcodeWithFFmpeg(const std::filesystem::path& source, const std::filesystem::path& destination,
                           std::int64_t sampleRate, const ConversionCancellationToken* cancellation) {
    const auto format = probeSampleFormat(source);
    Result result;
    // Without an answer from ffprobe the output becomes 24-bit integer.
    result.bitDepth = format ? format->bitDepth : 24;
    result.isFloat = format && format->isFloat;
    const auto spec = sampleFormatSpec(result.bitDepth, result.isFloat, sampleRate);
    convertToPCM(source, destination, spec, cancellation);
    // Replaces the source's depth with that of the file just written: a 20-bit integer source ends
    // up with 24 bits.
    result.bitDepth = writtenBits(spec);
    if (format) {
        result.sourceSampleRate = format->sampleRate;
    }
    // An unknown source rate counts as resampled, because nothing showed it to equal the requested
    // one.
    result.resampled = !format || format->sampleRate != sampleRate;
    result.outputSampleRate = sampleRate;
    return result;
}

Result transcodeWavPack(const std::filesystem::path& source, const std::filesystem::path& destination,
                        std::int64_t sampleRate, const ConversionCancellationToken* cancellation) {
    // The generated identifier keeps conversions that run at the same time from sharing a
    // temporary file.
    const auto unpacked = std::filesystem::temp_directory_path() / ("attrans_" + UUIDText::generate() + ".wav");
    RemoveOnExit removeUnpacked(unpacked);
    unpackWavPack(source, unpacked, cancellation);

    std::optional<AudioFileInfo> info;
    // An unreadable header does not end the conversion: info stays empty and the file takes the
    // ffmpeg road below.
    try {
        // Read uncached: the name of a temporary file says nothing about later files of that name.
        info = AudioFileProbe::readHeader(unpacked);
    } catch (const AudioFileProbe::ProbeError&) {
    }
    // The equal-rate copy below takes no token, so this is the last point where that road can be
    // cancelled.
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
    // wvunpack restores the container the audio was packed from (CAF and AIFF among them)
    // whatever the output's name says; only a readable WAV may be passed on as it is.
    if (!info || !isWaveFile(unpacked)) {
        return transcodeWithFFmpeg(unpacked, destination, sampleRate, cancellation);
    }
    Result result;
    result.sourceSampleRate = info->sampleRate;
    result.bitDepth = info->bitDepth;
    // Format tag 3 marks IEEE float samples in a WAVE header.
    result.isFloat = info->formatTag == 3;
    // At an equal rate the unpacked WAV is passed on byte for byte, so the depth and sample type
    // from its header hold for the output too, and convertToPCM with its metadata step is not
    // needed.
    if (info->sampleRate == sampleRate) {
        // The copy goes to a partial file first, so that an interrupted one does not appear under
        // the destination's name.
        const auto partial = PlatformFileIO::temporarySiblingPath(destination);
        RemoveOnExit removePartial(partial);
        PlatformFileSystem::copyFile(unpacked, partial);
        PlatformAtomicReplace::replaceItem(partial, destination);
        result.resampled = false;
        result.outputSampleRate = sampleRate;
        return result;
    }
    const auto spec = sampleFormatSpec(result.bitDepth, result.isFloat, sampleRate);
    // The unpacked WAV is the source from here on, so the metadata step reads that file and not
    // the WavPack one.
    convertToPCM(unpacked, destination, spec, cancellation);
    result.bitDepth = writtenBits(spec);
    result.resampled = true;
    result.outputSampleRate = sampleRate;
    return result;
}

// The count is valid only while the file's current stamp equals the stored one.
struct ChannelCountEntry {
    MediaFileStamp stamp;
    std::int64_t channels = 0;
};

// Keyed by absolute, normalised path. Hold the lock for every access to entries.
struct ChannelCountCache {
    std::mutex lock;
    std::unordered_map<std::string, ChannelCountEntry> entries;
};

// A local static is built once, on first use, even when several threads arrive together.
ChannelCountCache& channelCountCache() {
    static ChannelCountCache cache;
    return cache;
}

std::optional<std::int64_t> probeChannelCount(const std::filesystem::path& file) {
    const auto ffprobe = MediaToolLocator::locate(Tool::ffprobe);
    if (!ffprobe) {
        return std::nullopt;
    }
    try {
        const auto result = MediaProcessRunner::run({.executable = *ffprobe,
                                                     .arguments = {"-v", "quiet", "-select_streams", "a:0", "-show_entries",
                                                                   "stream=channels", "-of",
                                                                   "default=noprint_wrappers=1:nokey=1", file.string()},
                                                     .timeoutSeconds = kProbeTimeoutSeconds});
        const auto text = MediaToolText::strictUTF8(result.standardOutput);
        if (!text) {
            return std::nullopt;
        }
        // With wrappers and keys switched off the output is a bare number, such as "2" and a line
        // end. Zero and negative counts are taken as unknown.
        const auto count = decimalInteger(MediaToolText::trimmed(*text));
        return count && *count > 0 ? count : std::nullopt;
    } catch (const MediaProcessRunner::Failure&) {
        return std::nullopt;  // no answer is the same as an unknown count
    }
}

}  // namespace

Err::Err(Code errorCode, std::string message) : VantrelError(std::move(message)), code(errorCode) {}

Err Err::failed(std::string message) {
    return Err(Code::failed, std::move(message));
}

Err Err::helperExited(std::int32_t exitStatus, const std::string& message) {
    // The exit code goes into the text and into status, where a caller can test it without
    // parsing.
    Err error(Code::helperExited, "media helper exited with code " + std::to_string(exitStatus) + ": " + message);
    error.status = exitStatus;
    return error;
}

Err Err::timedOut(double timeoutSeconds) {
    Err error(Code::timedOut, "media processing timed out after " + shortestDecimal(timeoutSeconds) + " seconds");
    error.seconds = timeoutSeconds;
    return error;
}

Err Err::cancelled() {
    return Err(Code::cancelled, "media processing was cancelled");
}

Err Err::wvunpackMissing() {
    return Err(Code::wvunpackMissing, "wvunpack is missing from Vantrel Runtime/MediaTools");
}

Err fromRunnerFailure(const MediaProcessRunner::Failure& failure) {
    using Code = MediaProcessRunner::Failure::Code;
    // A value outside the named codes passes the switch and reaches the last return, which keeps
    // the runner's own text.
    switch (failure.code) {
        case Code::launchFailed:
        case Code::invalidRequest: return Err::failed(failure.detail);
        case Code::timedOut: return Err::timedOut(failure.timeoutSeconds);
        case Code::exited:
            // A tool's error output need not be valid UTF-8, so it is decoded leniently; the
            // message survives stray bytes.
            return Err::helperExited(failure.status,
                                     MediaToolText::trimmed(MediaToolText::lossyUTF8(failure.standardError)));
        case Code::cancelled: return Err::cancelled();
        case Code::signalled: return Err::failed(failure.what());
    }
    return Err::failed(failure.what());
}

const std::set<std::string, std::less<>>& transcodeExtensions() {
    // Without the dot. The transparent comparison lets callers look up a string_view without
    // building a string.
    static const std::set<std::string, std::less<>> extensions = {"wv", "mp3", "flac", "ogg", "m4a", "aac", "mxf"};
    return extensions;
}

std::string sampleFormatSpec(std::int64_t bitDepth, bool isFloat, std::int64_t sampleRate) {
    // Stays in place for integer depths other than 16 and 32, so 8 and 20 bits become 24. Float is
    // tested first, since a 32-bit float source must give LEF32@ and not LEI32@.
    std::string prefix = "LEI24@";
    if (isFloat) {
        prefix = "LEF32@";
    } else if (bitDepth == 32) {
        prefix = "LEI32@";
    } else if (bitDepth == 16) {
        prefix = "LEI16@";
    }
    return prefix + std::to_string(sampleRate);
}

FormatSpec parseFormatSpec(std::string_view spec) {
    // "LEI16@44100" splits into "LEI16" and "44100" and gives pcm_s16le at 44,100. If the rate is
    // absent or unreadable, the default of 48,000 from FormatSpec remains.
    const auto parts = pieces(spec, '@');
    FormatSpec parsed;
    if (parts.size() >= 2) {
        if (const auto rate = decimalInteger(parts[1])) {
            parsed.sampleRate = *rate;
        }
    }
    const std::string_view code = parts.empty() ? std::string_view() : parts.front();
    // The mark is searched anywhere in the code, so the letters before it do not matter. An empty
    // or unknown code ends at 24-bit integer.
    if (code.find("F32") != std::string_view::npos) {
        parsed.codec = "pcm_f32le";
    } else if (code.find("I16") != std::string_view::npos) {
        parsed.codec = "pcm_s16le";
    } else if (code.find("I32") != std::string_view::npos) {
        parsed.codec = "pcm_s32le";
    } else {
        parsed.codec = "pcm_s24le";
    }
    return parsed;
}

void convertToPCM(const std::filesystem::path& source, const std::filesystem::path& destination, std::string_view formatSpec,
                  const ConversionCancellationToken* cancellation) {
    // Must come before any work: publish would put the new file over the source, and the metadata
    // step would then read the wrong file.
    if (sameFile(source, destination)) {
        throw Err::failed("A transcoded file cannot replace its source: " + source.string());
    }
    const auto ffmpeg = MediaToolLocator::locate(Tool::ffmpeg);
    if (!ffmpeg) {
        throw Err::failed("ffmpeg.exe is missing from Vantrel Runtime/MediaTools");
    }
    const auto format = parseFormatSpec(formatSpec);
    // ffmpeg writes here and not to the destination, so a failed or cancelled run leaves an
    // existing destination untouched.
    const auto partial = PlatformFileIO::temporarySiblingPath(destination);
    RemoveOnExit removePartial(partial);
    // "-rf64 auto" keeps outputs above 4 GiB readable: ffmpeg switches to RF64 only when needed.
    runTool({.executable = *ffmpeg,
             .arguments = {"-y", "-i", source.string(), "-vn", "-map", "a:0", "-ar", std::to_string(format.sampleRate),
                           "-c:a", format.codec, "-rf64", "auto", "-f", "wav", partial.string()},
             .timeoutSeconds = kToolTimeoutSeconds,
             .cancellation = cancellation,
             .cleanupFiles = {partial}});
    publish(partial, destination);

    // The rate is read once more as an unsigned 32-bit number. It stays 0 when the text is
    // malformed, negative or above 4,294,967,295.
    std::uint32_t metadataRate = 0;
    if (const auto parts = pieces(formatSpec, '@'); !parts.empty()) {
        auto rateText = parts.back();
        if (!rateText.empty() && rateText.front() == '+') {
            rateText.remove_prefix(1);
        }
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(rateText.data(), rateText.data() + rateText.size(), value);
        if (!rateText.empty() && error == std::errc{} && end == rateText.data() + rateText.size()) {
            metadataRate = value;
        }
    }
    // Has to follow publish, because it works on the destination, which before the move is absent
    // or an older file.
    WAVProductionMetadata::apply(source, destination, metadataRate);
}

Result transcode(const std::filesystem::path& source, const std::filesystem::path& destination, std::int64_t sampleRate,
                 const ConversionCancellationToken* cancellation) {
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
    // The check in convertToPCM does not cover WavPack: there it sees the unpacked temporary file,
    // or is not reached at all when the rates agree.
    if (sameFile(source, destination)) {
        throw Err::failed("A transcoded file cannot replace its source: " + source.string());
    }
    if (QRBMediaClassifier::fileExtension(source.string()) == "wv") {
        return transcodeWavPack(source, destination, sampleRate, cancellation);
    }
    return transcodeWithFFmpeg(source, destination, sampleRate, cancellation);
}

// For sample_rate=48000, sample_fmt=s32p and bits_per_raw_sample=24 the result is 48,000, 24 bits,
// integer: the raw depth wins over the 32 bits of the sample format.
std::optional<SampleFormat> parseSampleFormat(std::string_view output) {
    std::map<std::string, std::string, std::less<>> values;
    for (const auto line : pieces(output, '\n')) {
        for (auto piece : pieces(line, '\r')) {
            // Leading equals signs are skipped, so "=sample_rate=48000" still yields the key
            // sample_rate.
            while (!piece.empty() && piece.front() == '=') {
                piece.remove_prefix(1);
            }
            const auto equals = piece.find('=');
            if (equals == std::string_view::npos || equals == 0) {
                continue;
            }
            auto value = MediaToolText::trimmed(piece.substr(equals + 1));
            // An empty value does not erase an earlier one; among filled values of one key the
            // last wins.
            if (!value.empty()) {
                values.insert_or_assign(std::string(piece.substr(0, equals)), std::move(value));
            }
        }
    }
    const auto rateText = values.find("sample_rate");
    const auto rate = rateText == values.end() ? std::nullopt : decimalInteger(rateText->second);
    // The rate is the one field that must be there; depth and sample type have fallbacks.
    if (!rate) {
        return std::nullopt;
    }
    std::string format = values.contains("sample_fmt") ? values.at("sample_fmt") : std::string();
    for (auto& c : format) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    SampleFormat found{*rate, 24, format.starts_with("flt") || format.starts_with("dbl")};
    const auto bitsText = values.find("bits_per_raw_sample");
    const auto bits = bitsText == values.end() ? std::nullopt : decimalInteger(bitsText->second);
    // A raw depth of 0 or "N/A" tells nothing, so the sample format decides: "fltp" gives 32,
    // "dbl" 64, "s16" and "u8" 16, and an unknown one keeps 24.
    if (bits && *bits > 0) {
        found.bitDepth = *bits;
    } else if (found.isFloat) {
        found.bitDepth = format.starts_with("dbl") ? 64 : 32;
    } else if (format.starts_with("s16") || format.starts_with("u8")) {
        found.bitDepth = 16;
    } else if (format.starts_with("s32")) {
        found.bitDepth = 32;
    }
    return found;
}

// A missing tool, a failed run, output that is not UTF-8 and a missing rate all look the same to
// the caller.
std::optional<SampleFormat> probeSampleFormat(const std::filesystem::path& file) {
    const auto ffprobe = MediaToolLocator::locate(Tool::ffprobe);
    if (!ffprobe) {
        return std::nullopt;
    }
    try {
        const auto result = MediaProcessRunner::run(
            {.executable = *ffprobe,
             .arguments = {"-v", "quiet", "-select_streams", "a:0", "-show_entries",
                           "stream=sample_rate,sample_fmt,bits_per_raw_sample", "-of", "default=noprint_wrappers=1",
                           file.string()},
             .timeoutSeconds = kProbeTimeoutSeconds});
        const auto text = MediaToolText::strictUTF8(result.standardOutput);
        return text ? parseSampleFormat(*text) : std::nullopt;
    } catch (const MediaProcessRunner::Failure&) {
        return std::nullopt;  // no answer is the same as an unknown format
    }
}

std::optional<std::int64_t> channelCount(const std::filesystem::path& file) {
    std::error_code error;
    const auto standardised = std::filesystem::absolute(file, error).lexically_normal();
    const auto key = standardised.string();
    // Taken before the probe: if the file changes while ffprobe runs, the count is stored under
    // the old stamp and the next call probes again.
    const auto stamp = mediaFileStamp(standardised);
    if (stamp) {
        std::lock_guard guard(channelCountCache().lock);
        const auto found = channelCountCache().entries.find(key);
        if (found != channelCountCache().entries.end() && found->second.stamp == *stamp) {
            return found->second.channels;
        }
    }
    // Runs without the lock, so a slow probe does not hold up other files. Two threads may probe
    // the same file; the later insert then replaces the earlier.
    const auto count = probeChannelCount(file);
    // An unknown count is not stored, so the next call tries again.
    if (count && stamp) {
        std::lock_guard guard(channelCountCache().lock);
        channelCountCache().entries.insert_or_assign(key, ChannelCountEntry{*stamp, *count});
    }
    return count;
}

}  // namespace AudioTranscode
