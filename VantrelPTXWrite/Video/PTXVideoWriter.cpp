/*
 * Finds a QuickTime movie's length in frames or its picture size without touching the media data,
 * and words the failure for registry addresses that cannot be moved. Each probe opens the file
 * itself, has movieAtom walk the top-level atoms on disk, reads the start of the "moov" payload
 * into memory and hands it to movieSeconds or trackFrameSize. Those two work on the bytes alone.
 * Offsets are absolute in the first stage and relative to the payload in the second. A step that
 * finds nothing usable returns nullopt, which the probe passes on.
 */
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformSeek.h"
#include "VantrelPTXWrite/Session/PTXSessionSettings.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

// The detail lands in the middle of a sentence and gets a full stop here, so it should come
// without one.
BuildFailure PTXVideoFailure::registry(const std::string& detail) {
    return {BuildFailure::Code::video, BuildFailure::Kind::registry,
            "The registry's addresses cannot be moved past the inserted bytes: " + detail + "."};
}

namespace {

constexpr int kMaxTopLevelAtoms = 256;
// readAt allocates the whole count before it reads, so this also caps the memory one probe takes,
// whatever length the atom claims.
constexpr std::uint64_t kMaxMovieAtomBytes = 16 * 1024 * 1024;

// Up to `count` bytes at `offset`; fewer at the end of the file, none when the
// seek or the read fails.
std::vector<std::byte> readAt(std::FILE* file, std::uint64_t offset, std::size_t count) {
    std::vector<std::byte> bytes(count);
    // The seek takes a signed offset; a larger value would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        PlatformSeek::seekToOffset(file, static_cast<std::int64_t>(offset)) != 0)
        return {};
    // A short read at the end of the file is no error: the vector shrinks to what arrived, so
    // callers must check the size.
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    if (std::ferror(file)) return {};
    return bytes;
}

// The caller guarantees four bytes from `at` and a type of four characters; neither is checked
// here.
bool isType(std::span<const std::byte> bytes, std::size_t at, std::string_view type) {
    for (std::size_t i = 0; i < 4; ++i)
        if (std::to_integer<char>(bytes[at + i]) != type[i]) return false;
    return true;
}

// The payload's place in the file, counted from the file's start. The length is what the atom
// declares and may reach past the end of the file.
struct Atom {
    std::uint64_t payloadStart = 0;
    std::uint64_t payloadLength = 0;
};

// The top-level "moov" atom among the first 256, or nothing.
std::optional<Atom> movieAtom(std::FILE* file, std::uint64_t fileSize) {
    std::uint64_t offset = 0;
    // Testing fileSize >= 8 first keeps the unsigned fileSize - 8 from wrapping round.
    for (int examined = 0; examined < kMaxTopLevelAtoms && fileSize >= 8 && offset <= fileSize - 8; ++examined) {
        const auto head = readAt(file, offset, 16);
        if (head.size() < 8) return std::nullopt;
        ByteCursor cursor(head, offset);
        std::uint64_t size = cursor.u32be("atom size");
        std::uint64_t header = 8;
        // At least 8 bytes remain here, so the result cannot be 1 and be taken for the 64-bit
        // marker below.
        if (size == 0) size = fileSize - offset;  // runs to the end of the file
        if (size == 1) {
            if (head.size() < 16) return std::nullopt;
            // The cursor stands behind the 32-bit size; the 64-bit one follows the four type
            // bytes, at byte 8.
            cursor.skip(4, "atom type");
            size = cursor.u64be("64-bit atom size");
            header = 16;
        }
        // Besides rejecting malformed sizes, this makes every step advance by at least 8 bytes.
        if (size < header) return std::nullopt;
        // Tested before the extent check, so a "moov" cut off by the end of the file is still
        // returned and its available part searched.
        if (isType(head, 4, "moov")) return Atom{offset + header, size - header};
        // With this bound the addition below can neither pass the file's end nor overflow.
        if (size > fileSize - offset) return std::nullopt;
        offset += size;
    }
    return std::nullopt;
}

// Seconds of the movie header among the children of "moov", or nothing.
std::optional<double> movieSeconds(std::span<const std::byte> movie) {
    std::size_t pos = 0;
    while (movie.size() >= 8 && pos <= movie.size() - 8) {
        ByteCursor cursor(movie.subspan(pos));
        const std::uint32_t size = cursor.u32be("child size");
        // A size of 0 would leave pos where it is and loop forever.
        if (size == 0) return std::nullopt;
        if (isType(movie, pos + 4, "mvhd")) {
            const auto header = movie.subspan(pos);
            if (header.size() < 9) return std::nullopt;
            // The version byte follows the 8-byte atom header. Version 0 has 32-bit times, so the
            // time scale is at 20 and the duration ends at 28; otherwise two 64-bit times push it
            // to 28, and the 64-bit duration ends at 40.
            const bool version0 = std::to_integer<std::uint8_t>(header[8]) == 0;
            if (header.size() < (version0 ? 28u : 40u)) return std::nullopt;
            ByteCursor fields(header.subspan(version0 ? 20 : 28));
            const double timeScale = fields.u32be("time scale");
            const double duration = version0 ? fields.u32be("duration") : static_cast<double>(fields.u64be("duration"));
            if (timeScale == 0) return std::nullopt;
            // For example, a duration of 1500 at a time scale of 600 gives 2.5 seconds.
            return duration / timeScale;
        }
        pos += size;  // a size of 1 to 7 (no 64-bit sizes here) only steps on
    }
    return std::nullopt;
}

// Width and height (16.16 fixed point, whole part) of the first track header
// among the "trak" children of "moov" whose picture is not empty.
std::optional<std::pair<std::int64_t, std::int64_t>> trackFrameSize(std::span<const std::byte> movie) {
    // Collects the payloads of the direct children of one type as views into `bytes`, without
    // copying. A malformed child ends the walk, but those found before it are kept.
    const auto children = [](std::span<const std::byte> bytes, std::string_view type) {
        std::vector<std::span<const std::byte>> found;
        std::size_t pos = 0;
        while (bytes.size() >= 8 && pos <= bytes.size() - 8) {
            ByteCursor cursor(bytes.subspan(pos));
            const std::uint32_t size = cursor.u32be("child size");
            // This also stops at a child that runs past the bytes read, such as a track cut by the
            // 16 MiB limit.
            if (size < 8 || size > bytes.size() - pos) break;
            if (isType(bytes, pos + 4, type)) found.push_back(bytes.subspan(pos + 8, size - 8));
            pos += size;
        }
        return found;
    };
    for (const auto trak : children(movie, "trak")) {
        for (const auto tkhd : children(trak, "tkhd")) {
            if (tkhd.empty()) continue;
            // From the payload (behind the 8-byte header): version 0 puts the size at 76, others at 88.
            const std::size_t at = std::to_integer<std::uint8_t>(tkhd[0]) == 0 ? 76 : 88;
            if (tkhd.size() < at + 8) continue;
            ByteCursor fields(tkhd.subspan(at));
            // The shift drops the fraction: 0x07800000 becomes 1920.
            const std::int64_t width = fields.u32be("track width") >> 16;
            const std::int64_t height = fields.u32be("track height") >> 16;
            // Sound tracks usually carry a size of 0 by 0, so the search goes on to the next
            // track.
            if (width > 0 && height > 0) return std::pair{width, height};
        }
    }
    return std::nullopt;
}

}  // namespace

namespace PTXVideoWriter {

std::optional<std::pair<std::int64_t, std::int64_t>> probeMovieFrameSize(const std::filesystem::path& movie) {
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(movie, error);
    if (error || fileSize == 0) return std::nullopt;
    const PlatformFileIO::UniqueFile file(PlatformFileIO::openFile(movie, "rb"));
    if (!file) return std::nullopt;
    const auto atom = movieAtom(file.get(), fileSize);
    if (!atom || atom->payloadLength == 0) return std::nullopt;
    // The minimum is taken in 64 bits before the cast, so a huge declared length cannot be
    // truncated. An empty result needs no check, as trackFrameSize then finds no children.
    const auto payload = readAt(file.get(), atom->payloadStart, static_cast<std::size_t>(std::min(atom->payloadLength, kMaxMovieAtomBytes)));
    return trackFrameSize(payload);
}


double framesPerSecondOrDefault(std::string_view frameRate) {
    return PTXSessionBuilder::framesPerSecond(frameRate).value_or(kDefaultFramesPerSecond);
}

std::optional<std::int64_t> probeMovieDuration(const std::filesystem::path& movie, std::string_view frameRate) {
    const double fps = PTXVideoWriter::framesPerSecondOrDefault(frameRate);
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(movie, error);
    if (error || fileSize == 0) return std::nullopt;
    const PlatformFileIO::UniqueFile file(PlatformFileIO::openFile(movie, "rb"));
    if (!file) return std::nullopt;
    const auto atom = movieAtom(file.get(), fileSize);
    if (!atom || atom->payloadLength == 0) return std::nullopt;
    const auto payload = readAt(file.get(), atom->payloadStart, static_cast<std::size_t>(std::min(atom->payloadLength, kMaxMovieAtomBytes)));
    if (payload.size() < 8) return std::nullopt;
    const auto seconds = movieSeconds(payload);
    if (!seconds) return std::nullopt;
    // At 25 frames per second, 2.5 seconds are 62.5 frames and round to 63.
    const double frames = std::round(*seconds * fps);
    // The bound is 2 to the 63rd, the first value whose cast to int64 would be undefined. The
    // negated form rejects NaN too.
    if (!(frames < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(frames);
}

}  // namespace PTXVideoWriter
