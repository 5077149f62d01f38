/*
 * Checks how the video writer measures a movie file: its length in frames at the session's rate,
 * and its picture size. Small helpers assemble QuickTime atoms byte by byte, so that the probe
 * meets exact sizes, limits and damaged headers without a real movie. The files go into a
 * temporary folder, and the probe gets their paths. A second group has ffmpeg make real movies and
 * compares the probe's answers with the frames and sizes asked for; it is skipped where ffmpeg is
 * not installed.
 */
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// Known false positives of GCC 12 in inlined std::vector<std::uint8_t> copies of
// initializer lists ("writing 1 byte into a region of size 0", GCC bug 106199).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using WaveTestFiles::TemporaryFolder;

// Appends the value with its most significant byte first, as QuickTime stores numbers: 600 in 4
// bytes is 00 00 02 58.
void putBE(Bytes& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

Bytes atom(std::string_view type, const Bytes& payload) {
    Bytes out;
    // The size field counts its own four bytes and the four of the type, so an atom with an empty
    // payload has size 8.
    putBE(out, payload.size() + 8, 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A movie header of version 0 (32-bit duration) or 1 (64-bit).
Bytes movieHeader(int version, std::uint32_t timeScale, std::uint64_t duration) {
    Bytes payload;
    // The version sits in the top byte, above three bytes of flags: version 1 gives 01 00 00 00.
    putBE(payload, static_cast<std::uint32_t>(version) << 24, 4);  // version and flags
    if (version == 0) {
        putBE(payload, 0, 8);  // creation, modification
        putBE(payload, timeScale, 4);
        putBE(payload, duration, 4);
    } else {
        putBE(payload, 0, 16);
        putBE(payload, timeScale, 4);
        putBE(payload, duration, 8);
    }
    // Fills the header up to its standard length. With the 8-byte atom header, version 0 comes to
    // 108 bytes and version 1 to 120.
    payload.insert(payload.end(), 80, 0);  // rate, volume, matrix, next track id
    return atom("mvhd", payload);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 16 bytes in all, which puts an atom placed after it at offset 16.
Bytes fileType() { return atom("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 2, 0}); }

// Ten seconds at time scale 1000.
Bytes tenSeconds() { return concat({fileType(), atom("moov", movieHeader(0, 1000, 10'000))}); }

std::filesystem::path written(const TemporaryFolder& folder, const std::string& name, const Bytes& bytes) {
    const auto path = folder / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is handed back.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(PTXMovieDurationProbe, ReadsTheMovieHeaderOfTheMovieAtom) {
    TemporaryFolder folder;
    // Makes `count` empty atoms of 8 bytes, to put the movie atom at a chosen place in the file.
    const auto frees = [](int count) {
        Bytes out;
        for (int i = 0; i < count; ++i) out = concat({out, atom("free", {})});
        return out;
    };
    Bytes runsToTheEnd = concat({fileType(), atom("moov", movieHeader(0, 1000, 10'000))});
    // Clears the size field of the movie atom, the four bytes at offsets 16 to 19, and leaves its
    // type and content alone.
    for (int i = 0; i < 4; ++i) runsToTheEnd[fileType().size() + static_cast<std::size_t>(i)] = 0;  // size 0: to the end
    Bytes largeSize = fileType();
    // A size of 1 says that the real size follows the type as 64 bits.
    putBE(largeSize, 1, 4);
    largeSize.insert(largeSize.end(), {'m', 'o', 'o', 'v'});
    const auto header = movieHeader(1, 24'000, 1'001'000);
    // That size counts the longer header of 4 + 4 + 8 = 16 bytes: 120 + 16 = 136.
    putBE(largeSize, header.size() + 16, 8);
    largeSize = concat({largeSize, header});
    // Within the movie atom a child of size 0 has no end that leads on to the next child, so the
    // movie header behind it is not reached.
    Bytes childSizeZero = atom("moov", concat({Bytes{0, 0, 0, 0, 'u', 'd', 't', 'a'}, movieHeader(0, 1000, 10'000)}));
    const auto fullHeader = movieHeader(0, 1000, 10'000);
    // The duration of a version 0 header ends at byte 8 + 20 = 28, so 27 bytes cut off its last
    // byte, while the size field still says 108.
    Bytes shortHeader = atom("moov", Bytes(fullHeader.begin(), fullHeader.begin() + 27));
    struct Case {
        const char* name;
        Bytes file;
        const char* frameRate;
        // Empty means the file cannot be measured, which is a different answer from 0 frames.
        std::optional<std::int64_t> frames;
    };
    // Frames are duration / time scale * rate, rounded to the nearest: 36,000 / 600 * 25 = 1500,
    // and 1,001,000 / 24,000 * 24,000 / 1001 = 1000. Ten seconds at 59.94 are 599.4 frames, so
    // 599, and at 119.88 they are 1198.8, so 1199. The search covers 256 atoms at the top level:
    // the movie atom is found as the 256th, not as the 257th. A duration of 0 is a valid length of
    // 0 frames, but a time scale of 0 gives no answer.
    const Case cases[] = {
        {"version 0 at 25 fps", concat({fileType(), atom("moov", movieHeader(0, 600, 36'000))}), "25", 1500},
        {"version 1 at 23.976 fps", concat({fileType(), atom("moov", header)}), "23.976", 1000},
        {"50 fps: the session's own rate", tenSeconds(), "50", 500},
        {"59.94 drop", tenSeconds(), "59.94drop", 599},
        {"119.88", tenSeconds(), "119.88", 1199},
        {"120 drop", tenSeconds(), "120drop", 1200},
        {"100", tenSeconds(), "100", 1000},
        {"after other children", concat({fileType(), atom("moov", concat({atom("udta", Bytes(12, 0)), movieHeader(0, 1000, 10'000)}))}), "24", 240},
        {"moov as the 256th atom", concat({frees(255), atom("moov", movieHeader(0, 1000, 10'000))}), "24", 240},
        {"moov as the 257th atom", concat({frees(256), atom("moov", movieHeader(0, 1000, 10'000))}), "24", std::nullopt},
        {"moov of size 0 runs to the end", runsToTheEnd, "24", 240},
        {"moov with a 64-bit size", largeSize, "23.976", 1000},
        {"an atom smaller than its header", concat({Bytes{0, 0, 0, 4, 'f', 'r', 'e', 'e'}, tenSeconds()}), "24", std::nullopt},
        {"an atom past the end of the file", concat({Bytes{0, 0, 1, 0, 'f', 'r', 'e', 'e'}}), "24", std::nullopt},
        {"a child of size 0 before mvhd", childSizeZero, "24", std::nullopt},
        {"time scale 0", atom("moov", movieHeader(0, 0, 10'000)), "24", std::nullopt},
        {"duration 0", atom("moov", movieHeader(0, 1000, 0)), "24", 0},
        {"mvhd cut short", shortHeader, "24", std::nullopt},
        {"no moov", fileType(), "24", std::nullopt},
        {"seven bytes", Bytes(7, 0), "24", std::nullopt},
        {"empty file", Bytes{}, "24", std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives each case a file of its own in the shared folder.
        const auto path = written(folder, "movie" + std::to_string(++index) + ".mov", c.file);
        EXPECT_EQ(PTXVideoWriter::probeMovieDuration(path, c.frameRate), c.frames);
    }
    // A path that cannot be read as a movie gives an empty answer and no exception.
    EXPECT_EQ(PTXVideoWriter::probeMovieDuration(folder / "missing.mov", "24"), std::nullopt);
    EXPECT_EQ(PTXVideoWriter::probeMovieDuration(folder.path(), "24"), std::nullopt) << "a folder";
}

// A frame rate the session cannot have measures the movie at the film rate.
TEST(PTXMovieDurationProbe, AFrameRateTheSessionCannotHaveCountsAtTheFilmRate) {
    TemporaryFolder folder;
    const auto path = written(folder, "movie.mov", tenSeconds());
    // The spelling has to match exactly: "59.94drop" above is a known rate, but "29.97 drop" with
    // a space is not. Such rates count at 24 fps, so ten seconds give 240.
    for (const char* rate : {"49", "", "24 fps", "29.97 drop"}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(PTXVideoWriter::probeMovieDuration(path, rate), 240);
    }
}

// Movies made by ffmpeg at several rates: the probe counts the frames written.
TEST(PTXMovieDurationProbe, MoviesMadeByFfmpeg) {
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TemporaryFolder folder;
    struct Case {
        const char* ffmpegRate;
        const char* sessionRate;
        int frames;
    };
    // Each movie runs for about two seconds. ffmpeg gets the exact fraction where the session has
    // a rounded name: 60 frames at 30000/1001 last 2.002 seconds and must still count as 60 at
    // "29.97".
    const Case cases[] = {
        {"24", "24", 48}, {"25", "25", 50}, {"30000/1001", "29.97", 60}, {"24000/1001", "23.976", 48},
        {"50", "50", 100}, {"60", "60", 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionRate);
        const auto movie = folder / (std::string("movie ") + c.sessionRate + ".mov");
        MediaProcessRunner::run({.executable = "/usr/bin/ffmpeg",
                                 .arguments = {"-v", "error", "-f", "lavfi", "-i",
                                               std::string("testsrc=size=64x64:rate=") + c.ffmpegRate, "-frames:v",
                                               std::to_string(c.frames), "-c:v", "mjpeg", "-f", "mov", "-y",
                                               movie.string()},
                                 .timeoutSeconds = 60});
        // Stops here when ffmpeg left no file, so that a failed run does not show up as a wrong
        // measurement.
        ASSERT_TRUE(std::filesystem::is_regular_file(movie));
        EXPECT_EQ(PTXVideoWriter::probeMovieDuration(movie, c.sessionRate), c.frames);
        // A square picture cannot show a swap of width and height; the wide movie below does.
        EXPECT_EQ(PTXVideoWriter::probeMovieFrameSize(movie), (std::pair<std::int64_t, std::int64_t>{64, 64}));
    }
    // A picture wider than high, beside a sound track: the picture's size.
    const auto wide = folder / "wide.mov";
    // The silent sound source has no end of its own, so -t stops it at 0.4 seconds, the length of
    // 10 frames at 25 fps. The sound track has no picture, and the size has to come from the other
    // track.
    MediaProcessRunner::run({.executable = "/usr/bin/ffmpeg",
                             .arguments = {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-f", "lavfi", "-i",
                                           "testsrc=size=96x54:rate=25", "-frames:v", "10", "-t", "0.4", "-c:v", "mjpeg",
                                           "-c:a", "pcm_s16le", "-f", "mov", "-y", wide.string()},
                             .timeoutSeconds = 60});
    ASSERT_TRUE(std::filesystem::is_regular_file(wide));
    // The width comes first in the answer.
    EXPECT_EQ(PTXVideoWriter::probeMovieFrameSize(wide), (std::pair<std::int64_t, std::int64_t>{96, 54}));
    EXPECT_FALSE(PTXVideoWriter::probeMovieFrameSize(folder / "missing.mov"));
}

}  // namespace
