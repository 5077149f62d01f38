#pragma once

#include "VantrelMediaCore/MediaHeaderMemo.h"

#include "VantrelCore/Model/AudioFileInfo.h"
#include "VantrelCore/Platform/VantrelError.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Reads the header facts of WAV, RF64, BW64, AIFF and AIFF-C files: format,
// length, broadcast-extension time reference and UMID. Only the start of a file
// (up to the audio data) is read and, for identity chunks stored behind the audio
// data, the headers of the chunks there and the bodies of those chunks; where
// that chain of chunks is broken, the file's end is searched instead. Results
// are cached per path for the whole process.
//
// How the probe fills AudioFileInfo's byte fields: `bextData` holds UMID bytes
// 16-23 (first half of the material number), `umid` UMID bytes 24-31 (second
// half) and `bextExtraData` UMID bytes 0-15 (label, length, instance number).
namespace AudioFileProbe {

// A file that cannot be read as one of the supported formats. The message is
// "Invalid audio file: " followed by the reason.
struct ProbeError : VantrelError {
    enum class Code { invalidAudioFile };
    explicit ProbeError(std::string reason);
    Code code = Code::invalidAudioFile;
    std::string reason;
};

// The identity found in a "bext" or "umid" chunk. Either all three are absent
// or `materialFirstHalf` is present.
struct UMIDParts {
    std::optional<std::array<std::byte, 8>> materialFirstHalf;   // UMID bytes 16-23
    std::optional<std::array<std::byte, 8>> materialSecondHalf;  // UMID bytes 24-31
    std::optional<std::array<std::byte, 16>> labelAndInstance;   // UMID bytes 0-15
    friend bool operator==(const UMIDParts&, const UMIDParts&) = default;
};

// Returns the header facts of the file, from the cache when the file's size and
// modification time are those it had when it was cached (within a job, without
// opening the file when the job has seen its stamp). Throws ProbeError.
AudioFileInfo probe(const std::filesystem::path& file);
// The same for a path given as text (no std::filesystem::path is built for it):
// the same facts, cache entry and errors as probe(std::filesystem::path(file)).
AudioFileInfo probePath(const std::string& file);

// Reads the header facts of the file without the cache. Throws ProbeError.
AudioFileInfo readHeader(const std::filesystem::path& file);
// The same for a path given as text: the same facts and errors as
// readHeader(std::filesystem::path(file)).
AudioFileInfo readHeaderOfPath(const std::string& file);
// The same for a file the caller has opened for reading (and closes), whose
// path ends in `name`: the facts readHeaderOfPath gives for that path, with
// `name` as the file name (a caller that keeps the facts under the path passes
// an empty one and takes the name from the path).
AudioFileInfo readHeaderOfOpenFile(int descriptor, std::string_view name);
// The same, for the file at `path`: the head read is also offered to the
// conversion's memo of media heads (MediaHeaderMemo::offer), so that the later
// steps of the conversion do not open the file again for it.
AudioFileInfo readHeaderOfOpenFile(int descriptor, std::string_view name, std::string_view path);
// The same, but the offer is only made ready (MediaHeaderMemo::prepareOffer),
// into `prepared`, for a caller that reads many files on several threads and
// keeps the offers of its reads at once (MediaHeaderMemo::keepOffers). It is
// made ready, as the offer is made, before the facts are taken from the head:
// a file the probe then refuses leaves it there too. The caller asks whether
// offers are kept (MediaHeaderMemo::keepsOffers) before its reads.
AudioFileInfo readHeaderOfOpenFile(int descriptor, std::string_view name, std::string_view path,
                                   std::optional<MediaHeaderMemo::PreparedOffer>& prepared);

// Forgets the cached facts of the path, so that the next probe reads the file.
void updateCache(const std::filesystem::path& file);

// Forgets every cached fact.
void clearCache();

// How many times a file was opened by its path to be probed or read (for tests).
std::size_t filesOpened();

// Returns the UMID found in the "bext" and "umid" chunks of WAV bytes that begin
// with a 12-byte RIFF header; all parts absent when there is none. Never fails.
UMIDParts readBroadcastExtension(std::span<const std::byte> wavBytes);

}  // namespace AudioFileProbe
