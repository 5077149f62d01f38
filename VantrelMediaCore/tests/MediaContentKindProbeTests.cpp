/*
 * Checks how a path is sorted into audio, video or unknown. A WAV or MP4 name is settled by its
 * extension alone, while an MXF file needs ffprobe, found through LX_FFPROBE, to tell its streams.
 * That variable belongs to the whole process, so the tests that depend on it set it first.
 */
#include "VantrelMediaCore/MediaContentKindProbe.h"

#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using WaveTestFiles::TemporaryFolder;

// Writes a short MXF file with the installed ffmpeg.
void makeMXF(const std::filesystem::path& file, bool withVideo) {
    std::vector<std::string> arguments = {"-v", "error"};
    if (withVideo) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=25"});
    }
    // Both generated sources are endless; -t stands after the last input, so it limits the output
    // to 0.2 seconds.
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "0.2"});
    if (withVideo) {
        arguments.insert(arguments.end(), {"-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-f", "mxf"});
    } else {
        // OP-Atom holds a single track, so this form suits only the file without a picture.
        arguments.insert(arguments.end(), {"-c:a", "pcm_s16le", "-f", "mxf_opatom"});
    }
    arguments.insert(arguments.end(), {"-y", file.string()});
    MediaProcessRunner::run({.executable = "/usr/bin/ffmpeg", .arguments = arguments, .timeoutSeconds = 60});
}

TEST(MediaContentKindProbe, DecidesByExtensionWithoutOpeningTheFile) {
    struct Case {
        const char* path;
        QRBMediaKind kind;
    };
    // The dot in the third path sits in a folder name, so it must not count as an extension.
    const Case cases[] = {
        {"/nowhere/Take 1.WAV", QRBMediaKind::audio},
        {"/nowhere/clip.MP4", QRBMediaKind::video},
        {R"(C:\Media.Files\clip)", QRBMediaKind::unknown},
        {"/nowhere/clip.mpg", QRBMediaKind::unknown},
        {"/nowhere/missing.mxf", QRBMediaKind::unknown},
    };
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MediaContentKindProbe::probe(c.path), c.kind);
    }
}

TEST(MediaContentKindProbe, AsksFfprobeForMXFStreams) {
    TemporaryFolder folder;
    const auto video = folder / "picture.mxf";
    // The capitals check that the MXF extension is matched in either case.
    const auto audio = folder / "sound.MXF";
    makeMXF(video, true);
    makeMXF(audio, false);

    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
    EXPECT_EQ(MediaContentKindProbe::probe(video), QRBMediaKind::video);
    EXPECT_EQ(MediaContentKindProbe::probe(audio), QRBMediaKind::audio);

    ::unsetenv("LX_FFPROBE");
    // The same file was video above, so only the unset variable can make it unknown.
    EXPECT_EQ(MediaContentKindProbe::probe(video), QRBMediaKind::unknown);
}

TEST(MediaContentKindProbe, ReadsCodecTypeLists) {
    struct Case {
        const char* text;
        QRBMediaKind kind;
    };
    // One video line outweighs two audio lines; CRLF endings, capitals and a missing last newline
    // are accepted.
    const Case cases[] = {
        {"video\naudio\naudio\n", QRBMediaKind::video},
        {"audio\r\nAUDIO", QRBMediaKind::audio},
        {"data\nsubtitle", QRBMediaKind::unknown},
        {"", QRBMediaKind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MediaContentKindProbe::kindFromCodecTypes(c.text), c.kind);
    }
}

}  // namespace
