#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The facts a Cubase/Nuendo clip records about its media file (channels, rate, bit
// depth, frames) and the identifier it carries, read from the WAV or RF64 header.
// Files are opened read-only and closed before every return; nothing is cached here
// beyond the media heads a conversion keeps while its MediaHeaderMemo scope is open.
namespace CPRMediaFacts {

// The sample encoding a WAV file's fmt chunk names, as far as linking decides.
struct WavEncoding {
    std::uint16_t formatTag = 0;     // the fmt chunk's tag (0xFFFE: extensible)
    std::uint16_t subFormatTag = 0;  // the first two bytes of the extensible sub-format GUID, else the tag
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const WavEncoding&, const WavEncoding&) = default;
};

// Header facts of a RIFF/WAVE or RF64 file. The frame count is the data size divided
// by the fmt chunk's block alignment (whole frames only; a data size beyond the end of
// the file counts only the bytes the file holds). Throws CPRError with the path:
// "cannot read WAV <path>", "<path> is not a RIFF/WAVE file", "<path>: missing fmt/data
// chunk", and for audio a project cannot link as it is (anything but integer PCM and
// IEEE float, plain or extensible, or a block alignment that is not whole bytes per
// sample) a text ending "... must be transcoded to PCM before a project can link it".
CPRWavMeta readWavMeta(const std::string& path);

// Why a WAV or RF64 file cannot be linked unchanged (its encoding or frame layout), or
// nothing when it can or when it is no WAV file at all (the caller decides for those).
std::optional<std::string> wavTranscodeReason(const std::string& path);

// The basic SMPTE UMID of a Broadcast Wave file's bext chunk (the first 32 of the 64
// UMID bytes, which must start with the label 06 0A 2B 34) as 64 upper-case hex
// digits; nothing for any file without one. Never throws.
std::optional<std::string> readBextUMID(const std::string& path);

// A stable identifier for a text (the media path): the first 16 bytes of its SHA-1
// with the version-4 and variant bits set, as 32 upper-case hex digits.
std::string nameBasedUUIDHex(std::string_view text);

// Bytes of one frame as a clip's AudioFile record states them: whole bytes per sample
// (bit depth rounded up to a byte) times channels.
std::int64_t recordedBytesPerFrame(const CPRWavMeta& meta);

// Writes the media facts of an AudioFile object whose content starts at `contentStart`:
// u32 frames at +4, u16 bit depth at +8, u16 bytes per frame at +10, u16 channels at +12,
// the rate as a 32-bit float at +14 (big-endian). Throws CPRError when the object is
// cut off (fewer than 18 bytes from contentStart) or a value does not fit its field.
void writeAudioFileMetadata(std::vector<std::byte>& bytes, std::int64_t contentStart, const CPRWavMeta& meta);
// Throws the CPRError writeAudioFileMetadata throws for a record at `contentStart` of
// `byteCount` bytes, and writes nothing: a writer that puts the facts in once its other
// edits are made refuses them where the write stood.
void checkAudioFileMetadata(std::int64_t byteCount, std::int64_t contentStart, const CPRWavMeta& meta);

}  // namespace CPRMediaFacts
