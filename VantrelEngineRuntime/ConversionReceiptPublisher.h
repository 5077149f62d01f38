#pragma once

#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelCore/Platform/VantrelError.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Records each finished conversion as a small JSON receipt: formats, counts, the
// copy flags, the size and SHA-256 of the written target, every file the
// conversion wrote ("writtenFiles": the session file, then each media file it
// copied, converted, merged or resampled, with its size and SHA-256) and the
// figures of the audited interchange-file hop. Receipts hold no path or file
// name of the user's: a written file is told by its role, size and digest.
namespace ConversionReceiptPublisher {

// The audit figures of the job's interchange-file hop.
struct HopFigures {
    std::int64_t qrbVersion = 0;
    std::string carrierName{};  // the interchange file's name
    std::int64_t persistedBytes = 0;
    std::string persistedSHA256{};
    bool byteExactCanonicalRoundTrip = false;
    bool semanticallyEquivalent = false;
    friend bool operator==(const HopFigures&, const HopFigures&) = default;
};

// Where a file stood when it was read: its device and inode, its size and the times
// it was last changed and last had its attributes changed, to the nanosecond the file
// system keeps.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bytes = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A file's size and SHA-256 taken before its receipt is made, and the file's stamp,
// the same before and after the reading.
struct TakenDigest {
    std::filesystem::path file{};
    std::int64_t bytes = 0;
    std::string sha256{};
    FileStamp stamp{};
};

// What the convert job tells the publisher.
struct Request {
    std::string sourceFormat{};
    std::string targetFormat{};
    bool copyMedia = false;
    bool copyVideo = false;
    std::int64_t trackCount = 0;
    std::int64_t clipCount = 0;
    std::int64_t diagnosticCount = 0;
    std::filesystem::path outputFile{};
    HopFigures hopReceipt{};
    // The media files the conversion wrote beside the target (copied, converted,
    // merged or resampled), in the order written.
    std::vector<std::filesystem::path> mediaFiles{};
    // The output file's digest, taken once it was written: the receipt tells it while
    // the stamp of what lies at `outputFile` is still the one it was taken with, and
    // digests the file again otherwise.
    std::optional<TakenDigest> targetDigest{};
};

// A receipt that is not written.
struct PublicationError : VantrelError {
    enum class Code { formatInvalid, countInvalid, targetUnavailable, privatePathData };
    explicit PublicationError(Code code);
    Code code;
};

// Writes the receipt "conversion-<lower-case UUID>.json" into the folder (default:
// defaultReceiptsFolder()) through the durable write and returns its path. Throws
// PublicationError (targetUnavailable also for a media file that cannot be read to
// its end; privatePathData when the receipt would hold the path or file name of
// the target, of a media file or of the interchange file), or the file layer's
// error when the folder or file cannot be made.
std::filesystem::path publish(const Request& request, const std::optional<std::filesystem::path>& receiptsFolder,
                              const UUIDText::Bytes& receiptID, std::chrono::system_clock::time_point createdAt);

// Returns the byte count and the lower-case hex SHA-256 of a file, read in 1 MiB
// pieces. Throws PublicationError (targetUnavailable) when it cannot be read to its end.
std::pair<std::int64_t, std::string> fileDigest(const std::filesystem::path& file);

// Returns the byte count and digest of a file as fileDigest does, with the file's stamp;
// none when it cannot be read to its end or its stamp changed while it was read.
std::optional<TakenDigest> takeDigest(const std::filesystem::path& file);

// Returns the stamp of the file at the path (a link followed), none when there is none.
std::optional<FileStamp> stampOf(const std::filesystem::path& file);

// Returns <user data folder>/Vantrel/Receipts, or <temporary folder>/Vantrel/Receipts
// when the user has none. Neither creates nor checks it.
std::filesystem::path defaultReceiptsFolder();

// Returns the time in UTC as "2025-02-03T14:05:09Z".
std::string iso8601(std::chrono::system_clock::time_point time);

}  // namespace ConversionReceiptPublisher
