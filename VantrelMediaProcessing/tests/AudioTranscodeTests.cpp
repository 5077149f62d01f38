/*
 * Exercises AudioTranscode at two levels: whole conversions and probes that run the installed
 * media tools, and plain checks of its text parsing, format names and error translation. The
 * fixture points environment variables at the tools and gives a test its own folder, where sources
 * are synthesised or copied from the shared corpus. Tests that need a missing or failing tool
 * change one variable and call SetUp again to put the working paths back. That environment belongs
 * to the whole process, so these tests must not run side by side in threads.
 */
#include "VantrelMediaProcessing/AudioTranscode.h"

#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace WaveTestFiles;
using AudioTranscode::Err;
using AudioTranscode::Result;
using AudioTranscode::SampleFormat;
using ::testing::HasSubstr;


// The installed Debian tools, found through their variables.
class AudioTranscodeTest : public ::testing::Test {
protected:
    // Also called in the middle of tests to undo a changed variable. The last argument of 1 makes
    // setenv overwrite, without which an altered value would survive the call.
    void SetUp() override {
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        ::setenv("LX_WVUNPACK", "/usr/bin/wvunpack", 1);
    }

    // Half a second of a sine tone, encoded by ffmpeg.
    std::filesystem::path tone(const std::string& name, int rate, const std::string& codec, const std::string& sampleFormat) {
        // The extension in the name selects the container, while codec and sample format are
        // passed explicitly. Half a second gives 24,000 frames at 48 kHz and 22,050 at 44.1 kHz.
        const auto file = folder / name;
        MediaProcessRunner::run({.executable = "/usr/bin/ffmpeg",
                                 .arguments = {"-v", "error", "-f", "lavfi", "-i", "sine=sample_rate=" + std::to_string(rate),
                                               "-t", "0.5", "-c:a", codec, "-sample_fmt", sampleFormat, "-y", file.string()},
                                 .timeoutSeconds = 60});
        return file;
    }

    // GoogleTest builds a new fixture object for each test, so files such as a.flac or out.wav do
    // not carry over from one test to the next.
    TemporaryFolder folder;
};

TEST_F(AudioTranscodeTest, ConvertsWithTheInstalledTools) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto izotope = folder / "float.wav";
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__izotoperx_cues_test.wav"), izotope);
    struct Case {
        const char* name;
        std::filesystem::path source;
        std::int64_t rate;
        Result result;
        // Counted at the output rate: half a second of tone resampled from 44.1 to 48 kHz goes
        // from 22,050 to 24,000 frames.
        std::int64_t frames;
        // The tag in the written WAV: 1 is plain PCM and 0xFFFE is WAVE_FORMAT_EXTENSIBLE,
        // expected here for the float output.
        std::optional<std::int64_t> formatTag;
    };
    const Case cases[] = {
        {"FLAC 44.1 kHz to 48 kHz", tone("a.flac", 44'100, "flac", "s16"), 48'000, Result{true, 44'100, 48'000, 16, false}, 24'000, 1},
        {"FLAC at the requested rate still converts", tone("b.flac", 48'000, "flac", "s16"), 48'000,
         Result{false, 48'000, 48'000, 16, false}, 24'000, 1},
        {"float WAV stays float", izotope, 44'100, Result{true, 48'000, 44'100, 32, true}, 44'100, 0xFFFE},
        {"WavPack at the requested rate is unpacked only", tone("c.wv", 48'000, "wavpack", "s16p"), 48'000,
         Result{false, 48'000, 48'000, 16, false}, 24'000, 1},
        {"WavPack at another rate is resampled", tone("d.wv", 44'100, "wavpack", "s16p"), 48'000,
         Result{true, 44'100, 48'000, 16, false}, 24'000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one destination, so from the second on the conversion also has to
        // replace an existing file.
        const auto destination = folder / "out.wav";
        // The first value of the result tells whether the rate changed, not whether a conversion
        // ran: a 48 kHz FLAC asked for at 48 kHz is still decoded to WAV, yet expects false.
        EXPECT_EQ(AudioTranscode::transcode(c.source, destination, c.rate), c.result);
        const auto info = AudioFileProbe::readHeader(destination);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.bitDepth, c.result.bitDepth);
        EXPECT_EQ(info.formatTag, c.formatTag);
        // Two frames of tolerance leave room for rounding at the ends of a resampled stream.
        EXPECT_NEAR(static_cast<double>(info.frameCount), static_cast<double>(c.frames), 2.0);
    }
    // Checked after all cases: a finished conversion must not leave its partial file beside the
    // destination.
    for (const auto& name : folder.entries()) {
        EXPECT_THAT(name, ::testing::Not(::testing::EndsWith(".partial")));
    }
}

TEST_F(AudioTranscodeTest, CarriesProductionMetadataAcrossAResample) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto source = folder / "A101_3.WAV";
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__A101_3.WAV"), source);
    const auto destination = folder / "A101_3 96k.wav";

    const auto result = AudioTranscode::transcode(source, destination, 96'000);

    EXPECT_EQ(result, (Result{true, 48'000, 96'000, 24, false}));
    const auto info = AudioFileProbe::readHeader(destination);
    EXPECT_EQ(info.sampleRate, 96'000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.timeReference, 4'383'322'952);  // twice the source's, at twice the rate
    const auto ixml = chunkBody(readFile(destination), "iXML");
    ASSERT_TRUE(ixml);
    const auto text = textOf(*ixml);
    EXPECT_THAT(text, HasSubstr("<FILE_SAMPLE_RATE>96000</FILE_SAMPLE_RATE>"));
    // The 64-bit time reference is split into two 32-bit halves, written as ten decimal digits: 1
    // × 4,294,967,296 + 88,355,656 = 4,383,322,952, the value expected from the header above.
    EXPECT_THAT(text, HasSubstr("<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000001</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"));
    EXPECT_THAT(text, HasSubstr("<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0088355656</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"));
    EXPECT_THAT(text, HasSubstr("<CURRENT_FILENAME>A101_3 96k.wav</CURRENT_FILENAME>"));
    // A track name describes the recording rather than the new file, so it has to come through as
    // it was.
    EXPECT_THAT(text, HasSubstr("<NAME>Boom</NAME>"));
    // The source must stay byte for byte the same; the corpus original serves as the reference
    // because the test worked on a copy.
    EXPECT_EQ(readFile(source), readFile(SharedFixtures::corpusFile("wav", "wavinfo__A101_3.WAV")));
}

// wvunpack gives back the container the audio was packed from, whatever the
// output's name; the destination must still be a WAV at the requested rate.
// A source whose rate cannot be learnt is reported with an unknown rate.
TEST_F(AudioTranscodeTest, WritesAWAVWhateverTheUnpackedContainer) {
    // Packs in two steps, since the WavPack file has to be made from a real CAF file for wvunpack
    // to give that container back.
    const auto packedFromCAF = [&](const std::string& name, int rate) {
        const auto caf = tone(name + ".caf", rate, "pcm_s16le", "s16");
        const auto packed = folder / (name + ".wv");
        MediaProcessRunner::run({.executable = "/usr/bin/wavpack",
                                 .arguments = {"-q", caf.string(), "-o", packed.string()},
                                 .timeoutSeconds = 60});
        return packed;
    };
    struct Case {
        const char* name;
        std::filesystem::path source;
        // When false, the source rate cannot be probed. The result then holds no source rate,
        // reports a change of rate, and falls back to 24 bits although the FLAC has 16.
        bool withFFprobe;
        Result result;
    };
    const Case cases[] = {
        {"WavPack of a CAF at another rate", packedFromCAF("a", 44'100), true, Result{true, 44'100, 48'000, 16, false}},
        {"WavPack of a CAF at the requested rate", packedFromCAF("b", 48'000), true, Result{false, 48'000, 48'000, 16, false}},
        {"FLAC while ffprobe is missing", tone("c.flac", 44'100, "flac", "s16"), false,
         Result{true, std::nullopt, 48'000, 24, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the ffprobe path that an earlier case may have removed; otherwise the outcome
        // would depend on the order of the cases.
        SetUp();
        if (!c.withFFprobe) {
            ::unsetenv("LX_FFPROBE");
        }
        const auto destination = folder / "out.wav";
        EXPECT_EQ(AudioTranscode::transcode(c.source, destination, 48'000), c.result);
        const auto bytes = readFile(destination);
        // Guards the slice of the first four bytes below, which would run past the end of a
        // shorter file.
        ASSERT_GE(bytes.size(), 12U);
        EXPECT_EQ(textOf(Bytes(bytes.begin(), bytes.begin() + 4)), "RIFF");
        EXPECT_EQ(AudioFileProbe::readHeader(destination).sampleRate, 48'000);
    }
}

TEST_F(AudioTranscodeTest, ReportsMissingAndFailingTools) {
    const auto flac = tone("a.flac", 48'000, "flac", "s16");
    const auto wavpack = tone("b.wv", 48'000, "wavpack", "s16p");
    const auto failingFFmpeg = folder / "ffmpeg-fails";
    // The script stands in for an ffmpeg that starts but fails; its stderr line must reappear in
    // the error message. The unnamed stream closes at the end of this statement, so the script is
    // complete before it is run.
    std::ofstream(failingFFmpeg) << "#!/bin/sh\necho 'Invalid data found when processing input' >&2\nexit 1\n";
    std::filesystem::permissions(failingFFmpeg, std::filesystem::perms::owner_all);
    // Temporaries are counted in a folder of this test's own: other tests may run at the same time.
    const auto privateTemp = folder / "tmp";
    std::filesystem::create_directories(privateTemp);
    const char* previousTemp = std::getenv("TMPDIR");
    // Copied into a string because the following setenv may invalidate the pointer that getenv
    // returned.
    const std::string savedTemp = previousTemp != nullptr ? previousTemp : "";
    ::setenv("TMPDIR", privateTemp.c_str(), 1);
    // Restores TMPDIR from a destructor, so it also happens when a failed assertion returns early.
    // A variable that was unset before is unset again rather than left with a value.
    struct RestoreTemp {
        bool had;
        std::string value;
        ~RestoreTemp() { had ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR"); }
    } restoreTemp{previousTemp != nullptr, savedTemp};
    // On Linux temp_directory_path looks at TMPDIR first, so this counts in the private folder set
    // above.
    const auto countTemporaries = [] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
            count += entry.path().filename().string().starts_with("attrans_") ? 1 : 0;
        }
        return count;
    };
    struct Case {
        const char* name;
        const char* variable;
        std::string value;
        std::filesystem::path source;
        Err::Code code;
        std::string message;
    };
    const Case cases[] = {
        {"wvunpack missing", "LX_WVUNPACK", "", wavpack, Err::Code::wvunpackMissing,
         "wvunpack is missing from Vantrel Runtime/MediaTools"},
        {"ffmpeg missing", "LX_FFMPEG", "", flac, Err::Code::failed, "ffmpeg.exe is missing from Vantrel Runtime/MediaTools"},
        {"ffmpeg fails", "LX_FFMPEG", failingFFmpeg.string(), flac, Err::Code::helperExited,
         "media helper exited with code 1: Invalid data found when processing input"},
        {"destination is the source", "LX_FFMPEG", "/usr/bin/ffmpeg", folder / "out.wav", Err::Code::failed,
         "A transcoded file cannot replace its source: "},
    };
    // A recognisable text in place of audio: if any failing case touched the destination, the
    // comparison after it would show the change. In the last case the same file is also the
    // source.
    writeFile(folder / "out.wav", ascii("not replaced"));
    const int temporariesBefore = countTemporaries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back all three tool paths before one is overridden, so a case fails for its own
        // reason and not because of the case before it.
        SetUp();
        ::setenv(c.variable, c.value.c_str(), 1);
        try {
            AudioTranscode::transcode(c.source, folder / "out.wav", 48'000);
            FAIL() << "no error";
        } catch (const Err& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        EXPECT_EQ(readFile(folder / "out.wav"), ascii("not replaced"));
        // A failure has to remove its temporary files too, not just leave the destination alone.
        EXPECT_EQ(countTemporaries(), temporariesBefore);
    }

    try {
        // The two paths are spelt differently but name the same file, so comparing the strings as
        // given would not detect it.
        AudioTranscode::convertToPCM(folder / "out.wav", folder / "sub" / ".." / "out.wav", "LEI24@48000");
        // Records the failure without returning, so the check that the file kept its content still
        // runs.
        ADD_FAILURE() << "a conversion replaced its own source";
    } catch (const Err& e) {
        EXPECT_THAT(e.what(), HasSubstr("A transcoded file cannot replace its source: "));
    }
    EXPECT_EQ(readFile(folder / "out.wav"), ascii("not replaced"));

    ConversionCancellationToken token;
    // Cancelled before the call, so the test does not depend on timing: the conversion must throw
    // and leave no output behind.
    token.cancel();
    EXPECT_THROW(AudioTranscode::transcode(flac, folder / "x.wav", 48'000, &token), ConversionCancellationError);
    EXPECT_FALSE(std::filesystem::exists(folder / "x.wav"));
}

TEST_F(AudioTranscodeTest, ProbesSampleFormatsAndChannelCounts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        std::optional<SampleFormat> format;
        std::optional<std::int64_t> channels;
    };
    // The last case expects both probes to answer with an empty optional instead of throwing.
    const Case cases[] = {
        {"wavinfo__wavinfo Test Project - Audio - 5.1.wav", SampleFormat{48'000, 24, false}, 6},
        {"wavinfo__izotoperx_cues_test.wav", SampleFormat{48'000, 32, true}, 1},
        {"Cat5TV-audiotest__test.aiff", SampleFormat{44'100, 16, false}, 2},
        {"MANIFEST-not-audio", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(AudioTranscode::probeSampleFormat(SharedFixtures::corpusFile("wav", c.file)), c.format);
        EXPECT_EQ(AudioTranscode::channelCount(SharedFixtures::corpusFile("wav", c.file)), c.channels);
    }
}

TEST_F(AudioTranscodeTest, CachesChannelCountsWhileTheFileStaysTheSame) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto file = folder / "take.wav";
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__wavinfo Test Project - Audio - 5.1.wav"), file);
    EXPECT_EQ(AudioTranscode::channelCount(file), 6);

    ::unsetenv("LX_FFPROBE");  // from here on, only the cache can answer
    // The detour through sub must lead to the same cache entry as the plain path; without ffprobe,
    // a miss would give no count.
    EXPECT_EQ(AudioTranscode::channelCount(folder / "sub" / ".." / "take.wav"), 6);

    // New content under the same path makes the cached 6 stale. With ffprobe still unset the right
    // answer is no count, not the old one.
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__A101_3.WAV"), file, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(AudioTranscode::channelCount(file), std::nullopt);
    SetUp();
    // Getting 2 here also shows that the failed lookup just before was not cached as an answer.
    EXPECT_EQ(AudioTranscode::channelCount(file), 2);
}

TEST(AudioTranscode, ReadsFfprobeSampleFormatLines) {
    struct Case {
        const char* name;
        const char* output;
        std::optional<SampleFormat> format;
    };
    // A sample rate is required; the depth is not. A numeric raw depth wins (s32 with 24 gives
    // 24), otherwise the sample format decides (s16p gives 16, fltp 32, u8 16), and with neither
    // the depth is 24. Line order, carriage returns and stray spaces must not matter.
    const Case cases[] = {
        {"16-bit planar with an unknown raw depth", "sample_rate=48000\nsample_fmt=s16p\nbits_per_raw_sample=N/A\n",
         SampleFormat{48'000, 16, false}},
        {"float without a raw depth", "sample_fmt=fltp\r\nsample_rate=44100\r\n", SampleFormat{44'100, 32, true}},
        {"double", "sample_rate=96000\nsample_fmt=dbl\n", SampleFormat{96'000, 64, true}},
        {"raw depth wins", "sample_rate=48000\nsample_fmt=s32\nbits_per_raw_sample=24\n", SampleFormat{48'000, 24, false}},
        {"leading = and spaces", "==sample_rate= 8000 \nsample_fmt=u8\n", SampleFormat{8'000, 16, false}},
        {"unknown format", "sample_rate=48000\n", SampleFormat{48'000, 24, false}},
        {"no sample rate", "sample_fmt=s16\n", std::nullopt},
        {"rate not a number", "sample_rate=N/A\n", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioTranscode::parseSampleFormat(c.output), c.format);
    }
}

TEST(AudioTranscode, NamesTheSampleFormatOfAConversion) {
    struct Case {
        std::int64_t bits;
        bool isFloat;
        std::string spec;
        std::string codec;
    };
    // Depths without a name of their own fall back: 64-bit float becomes 32-bit float, and 8-bit
    // integer becomes 24-bit.
    const Case cases[] = {
        {24, false, "LEI24@48000", "pcm_s24le"}, {16, false, "LEI16@48000", "pcm_s16le"},
        {32, false, "LEI32@48000", "pcm_s32le"}, {64, true, "LEF32@48000", "pcm_f32le"},
        {8, false, "LEI24@48000", "pcm_s24le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(AudioTranscode::sampleFormatSpec(c.bits, c.isFloat, 48'000), c.spec);
        // Feeds the expected name back through the parser, so the two functions are held to the
        // same spelling.
        EXPECT_EQ(AudioTranscode::parseFormatSpec(c.spec), (AudioTranscode::FormatSpec{c.codec, 48'000}));
    }
    // Missing or unreadable parts have defaults: no rate means 48,000, and an unknown format means
    // 24-bit integer. The last line shows that a valid rate is taken over.
    EXPECT_EQ(AudioTranscode::parseFormatSpec("LEF32"), (AudioTranscode::FormatSpec{"pcm_f32le", 48'000}));
    EXPECT_EQ(AudioTranscode::parseFormatSpec("XYZ@fast"), (AudioTranscode::FormatSpec{"pcm_s24le", 48'000}));
    EXPECT_EQ(AudioTranscode::parseFormatSpec("LEI16@44100"), (AudioTranscode::FormatSpec{"pcm_s16le", 44'100}));
}

TEST(AudioTranscode, TranslatesToolFailures) {
    using Failure = MediaProcessRunner::Failure;
    auto launch = Failure(Failure::Code::launchFailed, "The media helper could not be started: /x: No such file");
    // The bare detail, not the longer text given to the constructor, is what the translated
    // message must contain.
    launch.detail = "/x: No such file";
    auto timedOut = Failure(Failure::Code::timedOut, "");
    timedOut.timeoutSeconds = 3'600;
    auto exited = Failure(Failure::Code::exited, "");
    exited.status = 2;
    // The surrounding blank lines and spaces must be trimmed, leaving "Conversion failed!" after
    // the exit code.
    exited.standardError = ascii("\n  Conversion failed!\n\n");
    struct Case {
        Failure failure;
        Err::Code code;
        std::string message;
    };
    const Case cases[] = {
        {launch, Err::Code::failed, "/x: No such file"},
        {timedOut, Err::Code::timedOut, "media processing timed out after 3600.0 seconds"},
        {exited, Err::Code::helperExited, "media helper exited with code 2: Conversion failed!"},
        {Failure(Failure::Code::cancelled, ""), Err::Code::cancelled, "media processing was cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto error = AudioTranscode::fromRunnerFailure(c.failure);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    // Seconds are printed with one decimal, so 2.5 stays 2.5 while the 3,600 above reads 3600.0.
    EXPECT_EQ(std::string(Err::timedOut(2.5).what()), "media processing timed out after 2.5 seconds");
}

}  // namespace
