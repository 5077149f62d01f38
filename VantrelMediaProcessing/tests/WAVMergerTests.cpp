/*
 * Builds small WAV and AIFF files in temporary folders, runs the merger's reader, merge,
 * extraction and header builder on them, and compares the results with values worked out by hand.
 * Most tests run a table of cases in which each row holds the inputs and the expected samples,
 * header values or error text. Merged output is read back along two paths: samplesIn goes through
 * the merger's own readWAVInfo, while AudioFileProbe reads the header separately. Failures are
 * checked by code and exact message, and also by what is left on disk, since a refused operation
 * must not disturb existing files.
 */
#include "VantrelMediaProcessing/WAVMerger.h"

#include "VantrelMediaProcessing/detail/MergedWaveHeader.h"

#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

namespace {

using namespace WaveTestFiles;
using WAVMerger::ChannelLayout;
using WAVMerger::MergeError;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;


// The samples of a file's data, as the merger's own reader locates them.
std::vector<std::int32_t> samplesIn(const std::filesystem::path& file) {
    // Only the data range and bit depth are passed on, not the byte order flag, so use this helper
    // on WAV files and not on AIFF inputs. It throws MergeError when readWAVInfo refuses the file.
    const auto info = WAVMerger::readWAVInfo(file);
    const auto bytes = readFile(file);
    const auto start = bytes.begin() + info.dataOffset;
    return samplesOf(Bytes(start, start + info.dataSize), info.bitsPerSample);
}

// A mono file whose samples are base, base + 1, ...
std::filesystem::path monoFile(const TemporaryFolder& folder, const std::string& name, std::int32_t base,
                               std::size_t frames = 4, std::uint16_t bits = 16, std::uint32_t rate = 48'000) {
    // Consecutive values make each sample identify its own frame. The base must suit the depth:
    // 70'000 needs 24 bits, because 16-bit samples end at 32'767.
    std::vector<std::int32_t> samples(frames);
    std::iota(samples.begin(), samples.end(), base);
    writeFile(folder / name, pcmWave(1, rate, bits, samples));
    return folder / name;
}

// Numbers the files by their place in the list, so the order in which a test lists them is the
// input order that a layout then rearranges.
std::vector<WAVMerger::MergeInput> inputsOf(const std::vector<std::filesystem::path>& files) {
    std::vector<WAVMerger::MergeInput> inputs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        inputs.push_back({static_cast<std::int64_t>(i), files[i]});
    }
    return inputs;
}

// Runs a merge without a layout that is expected to throw, and hands back a copy of the error so
// that the caller can compare its code and text. Any exception of another type passes through and
// fails the test.
MergeError mergeFailure(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output) {
    try {
        WAVMerger::mergeSplitMono(inputsOf(files), output, std::nullopt);
    } catch (const MergeError& e) {
        return e;
    }
    // ADD_FAILURE records the failure and carries on, whereas FAIL returns without a value and
    // cannot be used in a function that has a result. The error returned below is only a
    // placeholder; the test has already failed, even where the case expects noInputs.
    ADD_FAILURE() << "the merge did not fail";
    return MergeError(MergeError::Code::noInputs, "");
}

// Gives each input its own hundreds value, so the interleaved output shows which input landed in
// which channel. Input 0 holds 100 and 101, input 1 holds 200 and 201, and so on; the last digit
// is the frame.
TEST(WAVMerger, OrdersChannelsByLayout) {
    TemporaryFolder folder;
    std::vector<std::filesystem::path> six;
    for (int i = 0; i < 6; ++i) {
        six.push_back(monoFile(folder, "in" + std::to_string(i) + ".wav", 100 * (i + 1), 2));
    }
    const std::vector<std::filesystem::path> three(six.begin(), six.begin() + 3);  // left, centre, right
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> inputs;
        // With nullopt the merge is told nothing about speakers and writes the inputs as listed.
        std::optional<ChannelLayout> layout;
        std::vector<std::int32_t> samples;
        std::int64_t formatTag;
        // Nullopt means the header must carry no speaker mask at all, which goes with the plain
        // format tag 1. Tag 0xFFFE is the extensible format, which has a mask field.
        std::optional<std::uint32_t> mask;
    };
    // The inputs come as left, centre, right, but a WAV file stores the centre after the right
    // channel, so frame 0 of the three-channel case is 100, 300, 200. In the 5.1 case the sixth
    // input moves to fourth place: 100, 300, 200, 600, 400, 500. In the last case five speakers
    // meet six inputs: no reordering takes place, yet the mask 0x37, with its five bits, is still
    // written.
    const Case cases[] = {
        {"three channels in speaker order", three, ChannelLayout::threeChannel,
         {100, 300, 200, 101, 301, 201}, 0xFFFE, 7},
        {"no layout keeps the input order", three, std::nullopt, {100, 200, 300, 101, 201, 301}, 1, std::nullopt},
        {"stereo stays plain", {six[0], six[1]}, ChannelLayout::stereo, {100, 200, 101, 201}, 1, std::nullopt},
        {"5.1 takes the low frequency input from the end", six, ChannelLayout::fivePointOne,
         {100, 300, 200, 600, 400, 500, 101, 301, 201, 601, 401, 501}, 0xFFFE, 0x3F},
        {"a layout of another count keeps the order and its mask", six, ChannelLayout::fivePointZero,
         {100, 200, 300, 400, 500, 600, 101, 201, 301, 401, 501, 601}, 0xFFFE, 0x37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one output path, so from the second case on the merge also has to
        // replace an existing file.
        const auto output = folder / "merged.wav";
        WAVMerger::mergeSplitMono(inputsOf(c.inputs), output, c.layout);
        EXPECT_EQ(samplesIn(output), c.samples);
        const auto info = AudioFileProbe::readHeader(output);
        EXPECT_EQ(info.channels, static_cast<std::int64_t>(c.inputs.size()));
        EXPECT_EQ(info.frameCount, 2);
        EXPECT_EQ(info.formatTag, c.formatTag);
        EXPECT_EQ(info.channelMask, c.mask);
    }
}

// Checks how samples are converted when inputs differ in depth, byte order or length. The expected
// values are interleaved: first input, second input, then the next frame.
TEST(WAVMerger, WidensSamplesToTheLargestDepth) {
    TemporaryFolder folder;
    // The eight zero bytes at the start of the SSND body are its offset and block size fields, not
    // audio. The samples after them are big-endian: 01 02 is 0x0102, or 258, and FF FE is -2.
    writeFile(folder / "big-endian.aif",
              container("FORM", "AIFF", {chunk("COMM", commBody(1, 2, 16, 48'000), true),
                                         chunk("SSND", concat({Bytes(8), Bytes{std::byte{0x01}, std::byte{0x02},
                                                                               std::byte{0xFF}, std::byte{0xFE}}}),
                                               true)}));
    // AIFF stores 8-bit samples signed, so 0x05 is 5 and 0xFB is -5. WAV stores them unsigned
    // around 128, so the merged file must hold 133 and 123 for them.
    writeFile(folder / "eight.aif",
              container("FORM", "AIFF", {chunk("COMM", commBody(1, 2, 8, 48'000), true),
                                         chunk("SSND", concat({Bytes(8), Bytes{std::byte{0x05}, std::byte{0xFB}}}), true)}));
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> inputs;
        std::uint16_t bits;
        std::vector<std::int32_t> samples;
    };
    // Widening keeps the loudness: a 16-bit -3 becomes -3 * 256 = -768 in 24 bits, while 70'000 is
    // already 24-bit and stays as it is. In the length case the inputs have 5 and 2 frames, and
    // the output stops after frame 2 instead of filling the short channel with silence.
    const Case cases[] = {
        {"16 and 24 bits give 24, the 16-bit samples shifted by 8 bits",
         {monoFile(folder, "a16.wav", -3, 2, 16), monoFile(folder, "b24.wav", 70'000, 2, 24)}, 24,
         {-3 * 256, 70'000, -2 * 256, 70'001}},
        {"two 8-bit files stay 8-bit, AIFF samples made unsigned",
         {monoFile(folder, "a8.wav", -2, 2, 8), folder / "eight.aif"}, 8, {-2, 5, -1, -5}},
        {"AIFF samples are byte-reversed", {monoFile(folder, "c16.wav", 7, 2, 16), folder / "big-endian.aif"}, 16,
         {7, 0x0102, 8, -2}},
        {"inputs of different lengths give the shortest", {monoFile(folder, "long.wav", 0, 5), monoFile(folder, "short.wav", 50, 2)},
         16, {0, 50, 1, 51}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = folder / "merged.wav";
        WAVMerger::mergeSplitMono(inputsOf(c.inputs), output, std::nullopt);
        EXPECT_EQ(WAVMerger::readWAVInfo(output).bitsPerSample, c.bits);
        EXPECT_EQ(samplesIn(output), c.samples);
    }
}

// Each case must fail with the right code and text, and must leave the folder as a successful
// earlier merge would need it: old output intact, no partial file.
TEST(WAVMerger, RefusesInputsThatCannotShareAFile) {
    TemporaryFolder folder;
    // Format tag 3 is floating point. This file and the 32-bit integer file it is paired with have
    // equal sample sizes, so the bit count alone would not tell them apart.
    writeFile(folder / "float.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(3, 1, 48'000, 32)), chunk("data", Bytes(8))}));
    writeFile(folder / "double.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(3, 1, 48'000, 64)), chunk("data", Bytes(16))}));
    writeFile(folder / "mulaw.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(7, 1, 48'000, 8)), chunk("data", Bytes(4))}));
    // A 20-bit sample takes three bytes, the same as a 24-bit one, so this input shows that equal
    // byte widths are not enough to be merged.
    writeFile(folder / "twenty.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 1, 48'000, 20)), chunk("data", Bytes(6))}));
    // The container holds only the fmt chunk and ends at byte 36. The data header takes 8 more
    // bytes, so audio starts at byte 44, and with 10 bytes present the file ends at byte 54. The
    // header promises 400 bytes, or 200 frames, fewer than the 400 frames of its partner, so the
    // merge tries to read all of them and reports byte 54.
    writeFile(folder / "cut.wav", concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 1, 48'000, 16))}),
                                          ascii("data"), le32(400), Bytes(10)}));
    const auto output = folder / "merged.wav";
    // Stands in for the result of a previous merge, which a failing one must not overwrite or
    // truncate.
    writeFile(output, ascii("earlier output"));
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> inputs;
        MergeError::Code code;
        std::string message;
    };
    // The mu-law input is paired with an 8-bit PCM file of the same rate, so neither the rate nor
    // the depth gives a reason to refuse; the format tag has to. Paths in messages vary: the read
    // failure quotes the full path, the invalid-file messages only the file name.
    const Case cases[] = {
        {"no inputs", {}, MergeError::Code::noInputs, "No input files to merge"},
        {"rates differ", {monoFile(folder, "r48.wav", 0), monoFile(folder, "r44.wav", 0, 4, 16, 44'100)},
         MergeError::Code::sampleRateMismatch, "Split-mono files have different sample rates"},
        {"8 and 16 bits", {monoFile(folder, "e8.wav", 0, 4, 8), monoFile(folder, "s16.wav", 0)},
         MergeError::Code::bitDepthMismatch, "Split-mono files have different bit depths"},
        {"float and integer", {folder / "float.wav", monoFile(folder, "i32.wav", 0, 2, 32)},
         MergeError::Code::bitDepthMismatch, "Split-mono files have different bit depths"},
        {"floats of two sizes", {folder / "float.wav", folder / "double.wav"}, MergeError::Code::bitDepthMismatch,
         "Split-mono files have different bit depths"},
        {"20-bit samples", {folder / "twenty.wav", monoFile(folder, "t24.wav", 0, 2, 24)}, MergeError::Code::bitDepthMismatch,
         "Split-mono files have different bit depths"},
        {"audio data cut short", {folder / "cut.wav", monoFile(folder, "full.wav", 0, 400)}, MergeError::Code::ioFailed,
         "Audio file read failed for " + (folder / "cut.wav").string() + " (error 0) at byte 54"},
        {"missing input", {folder / "none.wav"}, MergeError::Code::invalidWAV, "Invalid WAV file: none.wav (cannot open it)"},
        {"mu-law samples", {folder / "mulaw.wav", monoFile(folder, "u8.wav", 0, 4, 8)}, MergeError::Code::invalidWAV,
         "Invalid WAV file: mulaw.wav (its samples are encoded (format tag 7), not PCM or floating point, and must be "
         "decoded before they are copied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = mergeFailure(c.inputs, output);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(std::string(failure.what()), c.message);
        // The same output path serves every case, so one failure that touched it would also show
        // in all later cases.
        EXPECT_EQ(readFile(output), ascii("earlier output"));
        for (const auto& name : folder.entries()) {
            EXPECT_THAT(name, ::testing::Not(::testing::EndsWith(".partial")));
        }
    }
}

// An output named like one of its own inputs would replace the recording it is made from.
TEST(WAVMerger, NeverReplacesAFileItReads) {
    TemporaryFolder folder;
    const auto take = monoFile(folder, "take.wav", 0, 4);
    const auto other = monoFile(folder, "other.wav", 0, 4);
    const auto before = readFile(take);
    const std::string message = "Invalid WAV file: take.wav (it is read for this output and cannot be replaced by it)";
    // Names take.wav by a different spelling, so a plain comparison of the two path strings would
    // find them unequal and let the merge replace its input.
    const auto sameThroughDots = folder / "sub" / ".." / "take.wav";

    // The threatened file is the second input, which shows that the check covers more than the
    // first one.
    const auto merged = mergeFailure({other, take}, sameThroughDots);
    EXPECT_EQ(merged.code, MergeError::Code::invalidWAV);
    EXPECT_EQ(std::string(merged.what()), message);
    try {
        // Extraction has a single source and must refuse it as output with the same message as a
        // merge.
        WAVMerger::extractChannels(take, {1}, take);
        ADD_FAILURE() << "an extraction replaced its source";
    } catch (const MergeError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    // Comparing the bytes shows that the refusal came before anything was written to the source,
    // and the folder listing shows that no extra file was left behind.
    EXPECT_EQ(readFile(take), before);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other.wav", "take.wav"}));
}

// Feeds readWAVInfo one file for each container variety and each kind of damage. Accepted files
// are compared field by field through WAVInfo's equality, refused ones by their message.
TEST(WAVMerger, ReadsHeadersOfEveryInputKind) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    TemporaryFolder folder;
    const auto fmt16 = chunk("fmt ", fmtBody(1, 2, 48'000, 16));
    struct Case {
        const char* name;
        Bytes file;
        std::optional<WAVMerger::WAVInfo> info;  // none: refused
        std::string message;
    };
    // Builds the expected WAVInfo and derives the frame count from the data size. Bits are rounded
    // up to whole bytes: 20 bits give (20 + 7) / 8 = 3, so a stereo frame takes 6 bytes. The
    // second-last field is true only for big-endian 8-bit data, whose samples are signed, and
    // encoded is 0 for PCM and float.
    const auto info = [](std::uint32_t rate, std::uint16_t bits, std::int64_t channels, std::int64_t offset,
                         std::int64_t size, bool bigEndian = false, bool isFloat = false, std::uint16_t encoded = 0) {
        const std::int64_t frameBytes = ((bits + 7) / 8) * channels;
        return WAVMerger::WAVInfo{rate, bits, channels, offset, size, size / frameBytes, bigEndian, isFloat,
                                  bigEndian && bits == 8, encoded};
    };
    // A fmt chunk, then a JUNK chunk that pushes the data chunk past the first 64 KiB read.
    const auto farData = container("RIFF", "WAVE", {fmt16, chunk("JUNK", Bytes(70'001)), chunk("data", Bytes(8))});
    // Offsets are written as sums of what precedes the audio: 12 bytes of container header, 24 for
    // a plain fmt chunk, 48 for an extensible one, 36 for ds64, and 8 for the data chunk's own
    // header. The JUNK chunk takes 8 + 70'001 + 1 pad byte = 70'010. In the AIFF-C case, 16 covers
    // the SSND header plus its two leading fields, leaving 4 of the 12 body bytes as audio.
    const Case cases[] = {
        {"data chunk far behind the first block", farData, info(48'000, 16, 2, 12 + 24 + 70'010 + 8, 8), ""},
        {"extensible float", container("RIFF", "WAVE", {chunk("fmt ", fmtExtensibleBody(2, 96'000, 32, 3, 3)), chunk("data", Bytes(16))}),
         info(96'000, 32, 2, 12 + 48 + 8, 16, false, true), ""},
        {"RF64 size from ds64", container("RF64", "WAVE", {chunk("ds64", ds64Body(0, 8, 2)), fmt16, concat({ascii("data"), le32(0xFFFF'FFFF), Bytes(8)})}),
         info(48'000, 16, 2, 12 + 36 + 24 + 8, 8), ""},
        {"RF64 with an empty ds64 data size", readFile(SharedFixtures::corpusFile("wav", "small__rf64.wav")), info(44'100, 8, 1, 76, 0), ""},
        {"AIFF-C little-endian", container("FORM", "AIFC", {chunk("COMM", concat({commBody(1, 2, 16, 44'100), ascii("sowt"), Bytes(2)}), true),
                                                            chunk("SSND", Bytes(12), true)}),
         WAVMerger::WAVInfo{44'100, 16, 1, 12 + 32 + 16, 4, 2, false, false, false}, ""},
        // Samples of 12 and 20 bits take 2 and 3 bytes: 12 bytes hold 3 and 2 stereo frames.
        {"12-bit", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48'000, 12)), chunk("data", Bytes(12))}),
         info(48'000, 12, 2, 12 + 24 + 8, 12), ""},
        {"20-bit", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48'000, 20)), chunk("data", Bytes(12))}),
         info(48'000, 20, 2, 12 + 24 + 8, 12), ""},
        // Encoded samples are read, and marked by their format tag.
        {"mu-law", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(7, 1, 8'000, 8)), chunk("data", Bytes(4))}),
         info(8'000, 8, 1, 12 + 24 + 8, 4, false, false, 7), ""},
        {"extensible A-law", container("RIFF", "WAVE", {chunk("fmt ", fmtExtensibleBody(1, 8'000, 8, 4, 6)), chunk("data", Bytes(4))}),
         info(8'000, 8, 1, 12 + 48 + 8, 4, false, false, 6), ""},
        {"data before fmt", container("RIFF", "WAVE", {chunk("data", Bytes(4)), fmt16}), std::nullopt,
         "Invalid WAV file: h.wav (data chunk at byte 12 comes before the fmt chunk)"},
        {"fmt cut short", container("RIFF", "WAVE", {chunk("fmt ", Bytes(12))}), std::nullopt,
         "Invalid WAV file: h.wav (fmt chunk at byte 12 is cut off or shorter than 16 bytes)"},
        {"no data chunk", container("RIFF", "WAVE", {fmt16}), std::nullopt, "Invalid WAV file: h.wav (no data chunk; the chunks end at byte 36)"},
        {"AIFF without SSND", container("FORM", "AIFF", {chunk("COMM", commBody(1, 2, 16, 44'100), true)}), std::nullopt,
         "Invalid WAV file: h.wav (no SSND chunk; the chunks end at byte 38)"},
        {"compressed AIFF-C", container("FORM", "AIFC", {chunk("COMM", concat({commBody(1, 2, 16, 44'100), ascii("ima4"), Bytes(2)}), true)}),
         std::nullopt, "Invalid WAV file: h.wav (compressed AIFF-C data (ima4) cannot be copied as PCM)"},
        {"zero channels", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 0, 48'000, 16)), chunk("data", Bytes(4))}), std::nullopt,
         "Invalid WAV file: h.wav (no whole bytes per sample frame (16 bits, 0 channels))"},
        {"other FORM", container("FORM", "8SVX", {}), std::nullopt, "Invalid WAV file: h.wav (FORM type \"8SVX\" is neither AIFF nor AIFC)"},
        {"eleven bytes", ascii("RIFF1234WAV"), std::nullopt, "Invalid WAV file: h.wav (only 11 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, which is why every expected message names h.wav.
        writeFile(folder / "h.wav", c.file);
        try {
            const auto read = WAVMerger::readWAVInfo(folder / "h.wav");
            // A file that should have been refused ends the test here, before the empty optional
            // is dereferenced.
            ASSERT_TRUE(c.info) << "no error";
            EXPECT_EQ(read, *c.info);
        } catch (const MergeError& e) {
            ASSERT_FALSE(c.info) << e.what();
            EXPECT_EQ(e.code, MergeError::Code::invalidWAV);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Merges two recordings from the shared corpus and checks the samples, the progress reports and
// the metadata taken over from the first input.
TEST(WAVMerger, MergesRealRecordingsWithTheirMetadata) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    TemporaryFolder folder;
    const auto guitar = folder / "guitar.wav";
    const auto jasper = folder / "jasper.wav";
    // Works on copies, so the corpus stays untouched and the folder listing at the end shows
    // exactly what the merge left behind.
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", "tears_dont_fall__03-Guitar1-240929_1600.wav"), guitar);
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", "tears_dont_fall__06-Jasper-240929_1408.wav"), jasper);
    const auto output = folder / "Band.wav";
    std::int64_t reported = 0;
    // The callback receives the bytes of each step, not a running total, so the test adds them up.
    WAVMerger::mergeSplitMono(inputsOf({guitar, jasper}), output, ChannelLayout::stereo,
                              [&](std::int64_t bytes) { reported += bytes; });

    const auto left = samplesIn(guitar);
    const auto right = samplesIn(jasper);
    const auto merged = samplesIn(output);
    // Must hold before the loop below, which indexes all three vectors by the frames of the second
    // recording. It is the shorter one; were the first shorter, the sizes would differ and the
    // test would stop here.
    ASSERT_EQ(merged.size(), 2 * right.size());  // as long as the shorter input
    for (std::size_t f = 0; f < right.size(); ++f) {
        ASSERT_EQ(merged[2 * f], left[f]) << "frame " << f;
        ASSERT_EQ(merged[2 * f + 1], right[f]) << "frame " << f;
    }
    // Three bytes for each 24-bit sample, so the progress must add up to the whole audio data that
    // was written.
    EXPECT_EQ(reported, static_cast<std::int64_t>(merged.size() * 3));
    const auto info = AudioFileProbe::readHeader(output);
    EXPECT_EQ(info.sampleRate, 44'100);
    EXPECT_EQ(info.timeReference, 8'006'606);  // from the first input
    // The order matters as well as the presence: bext stands before data, so a reader finds the
    // time reference without passing over the audio.
    EXPECT_EQ(chunkIds(readFile(output)), (std::vector<std::string>{"fmt ", "bext", "data"}));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"Band.wav", "guitar.wav", "jasper.wav"}));
}

// Extracts channels from a six-channel file, including repeated, reordered, absent and invalid
// choices, and checks that the track list in the iXML follows the choice.
TEST(WAVMerger, ExtractsChosenChannels) {
    TemporaryFolder folder;
    std::vector<std::int32_t> sixChannels;
    for (int frame = 0; frame < 3; ++frame) {
        for (int channel = 1; channel <= 6; ++channel) {
            // The last digit is the channel, counted from 1, and the tens are the frame: 13 is
            // channel 3 of frame 1.
            sixChannels.push_back(frame * 10 + channel);
        }
    }
    const auto track = [](int i) { return "<TRACK><INTERLEAVE_INDEX>" + std::to_string(i) + "</INTERLEAVE_INDEX></TRACK>"; };
    std::string ixml = "<BWFXML><TRACK_LIST>";
    for (int i = 1; i <= 6; ++i) {
        ixml += track(i);
    }
    // The source lists six tracks but has no TRACK_COUNT element, so a count found in the output
    // can only have come from the extraction.
    ixml += "</TRACK_LIST></BWFXML>";
    const auto source = folder / "poly.wav";
    writeFile(source, pcmWave(6, 48'000, 24, sixChannels, {chunk("bext", bextBody(10)), chunk("iXML", ascii(ixml))}));

    struct Case {
        const char* name;
        std::vector<int> channels;
        std::vector<std::int32_t> samples;
        std::string trackList;
    };
    // A channel may appear more than once and in any order, and each mention yields an output
    // channel: {6, 1, 6} turns frame 1 into 16, 11, 16 and counts as three tracks.
    const Case cases[] = {
        {"channels 3 and 4", {3, 4}, {3, 4, 13, 14, 23, 24}, "<TRACK_COUNT>2</TRACK_COUNT>"},
        {"repeated and reordered", {6, 1, 6}, {6, 1, 6, 16, 11, 16, 26, 21, 26}, "<TRACK_COUNT>3</TRACK_COUNT>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = folder / "pair.wav";
        std::int64_t reported = 0;
        WAVMerger::extractChannels(source, c.channels, output, [&](std::int64_t bytes) { reported += bytes; });
        EXPECT_EQ(samplesIn(output), c.samples);
        // Progress counts the bytes of the source, not of the output: 3 frames of 6 channels at 3
        // bytes are 54, whichever channels are chosen. Two extracted channels would come to only
        // 18.
        EXPECT_EQ(reported, 3 * 6 * 3);
        const auto body = chunkBody(readFile(output), "iXML");
        ASSERT_TRUE(body);
        EXPECT_THAT(textOf(*body), HasSubstr(c.trackList));
    }

    // No channels: an empty file of 0 channels, after the source was read through.
    std::int64_t reported = 0;
    WAVMerger::extractChannels(source, {}, folder / "empty.wav", [&](std::int64_t bytes) { reported += bytes; });
    EXPECT_EQ(reported, 3 * 6 * 3);
    // AudioFileProbe is used because readWAVInfo, and with it samplesIn, refuses a file of 0
    // channels.
    EXPECT_EQ(AudioFileProbe::readHeader(folder / "empty.wav").channels, 0);
    EXPECT_EQ(chunkBody(readFile(folder / "empty.wav"), "data"), Bytes{});
    try {
        // Channels are numbered from 1, so 7 is the first number past the end of this source. The
        // refusal must also come without leaving an output file.
        WAVMerger::extractChannels(source, {7}, folder / "bad.wav");
        FAIL() << "no error";
    } catch (const MergeError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid WAV file: poly.wav (channel 7 is not between 1 and 6)");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.wav"));

    // Encoded samples are not copied as if they were PCM.
    writeFile(folder / "alaw.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(6, 2, 8'000, 8)), chunk("data", Bytes(8))}));
    // Channel 1 exists in this two-channel file, so only the A-law format tag can cause the
    // refusal.
    try {
        WAVMerger::extractChannels(folder / "alaw.wav", {1}, folder / "left.wav");
        FAIL() << "no error";
    } catch (const MergeError& e) {
        EXPECT_THAT(std::string(e.what()), HasSubstr("alaw.wav (its samples are encoded (format tag 6)"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "left.wav"));
}

// The header bytes of the two smallest shapes: a plain PCM format with an odd data
// size (the RIFF size counts the pad byte, the data size does not) and an
// extensible float format.
TEST(WAVMerger, HeaderBytesOfThePlainAndTheExtensibleFormat) {
    // One frame of two 32-bit floats gives the 8 data bytes. Setting the mask below is what asks
    // for the extensible form; 3 stands for front left and front right.
    WAVMerger::detail::OutputFormat extensible{.channels = 2, .sampleRate = 48'000, .bits = 32, .isFloat = true,
                                               .dataBytes = 8, .frames = 1};
    extensible.extensibleMask = 3;
    struct Case {
        const char* name;
        WAVMerger::detail::OutputFormat format;
        std::vector<int> want;
    };
    // The plain RIFF size is 0x28 = 40: 4 for WAVE, 24 for fmt, 8 for the data header, 3 data
    // bytes and 1 pad byte, while the data size stays 3. The extensible one is 0x44 = 68: 4 + 48 +
    // 8 + 8. Byte rates follow the frame size, as in 44'100 * 2 = 88'200, or 0x15888.
    const Case kCases[] = {
        {"plain, odd data",
         {.channels = 1, .sampleRate = 44'100, .bits = 16, .dataBytes = 3, .frames = 1},
         {0x52, 0x49, 0x46, 0x46, 0x28, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74, 0x20,
          0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00,
          0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x03, 0x00, 0x00, 0x00}},
        {"extensible float",
         extensible,
         {0x52, 0x49, 0x46, 0x46, 0x44, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74, 0x20,
          0x28, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0xDC, 0x05, 0x00,
          0x08, 0x00, 0x20, 0x00, 0x16, 0x00, 0x20, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71, 0x64, 0x61, 0x74, 0x61,
          0x08, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes want;
        // The table holds plain ints because a std::byte cannot be initialised from an int literal
        // in a list without a cast.
        for (const int b : c.want) want.push_back(static_cast<std::byte>(b));
        EXPECT_EQ(WAVMerger::detail::buildHeader(c.format, {}), want);
    }
}

// The container switches to RF64 exactly when the RIFF size would overflow; the
// header is checked by writing it in front of a sparse hole of audio data.
TEST(WAVMerger, ChoosesRF64WhenTheRIFFSizeWouldOverflow) {
    TemporaryFolder folder;
    const WAVProductionMetadata::Chunks noMetadata{};
    struct Case {
        std::uint64_t dataBytes;
        std::string magic;
    };
    // Without metadata the RIFF size is the data size plus 36. The first case gives 4'294'967'294,
    // which still fits in 32 bits; the second gives 4'294'967'296, exactly one more than the field
    // can hold. The first size is not a multiple of 4, so its frame count rounds down to
    // 1'073'741'814.
    const Case cases[] = {{4'294'967'258ULL, "RIFF"}, {4'294'967'260ULL, "RF64"}, {6'000'000'000ULL, "RF64"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        WAVMerger::detail::OutputFormat format;
        format.channels = 2;
        format.sampleRate = 48'000;
        format.bits = 16;
        format.dataBytes = c.dataBytes;
        format.frames = c.dataBytes / 4;
        const auto header = WAVMerger::detail::buildHeader(format, noMetadata);
        EXPECT_EQ(textOf(Bytes(header.begin(), header.begin() + 4)), c.magic);
        const auto file = folder / "large.wav";
        writeFile(file, header);
        // Extends the file with zeros up to the promised length, so the readers meet a data chunk
        // that is really there; file systems with sparse files store hardly any of it.
        std::filesystem::resize_file(file, header.size() + c.dataBytes + c.dataBytes % 2);
        const auto info = WAVMerger::readWAVInfo(file);
        EXPECT_EQ(info.dataSize, static_cast<std::int64_t>(c.dataBytes));
        EXPECT_EQ(AudioFileProbe::readHeader(file).frameCount, static_cast<std::int64_t>(c.dataBytes / 4));
        if (c.magic == "RF64") {
            // RF64 needs ds64 as its first chunk, because the 64-bit sizes must be known before
            // the chunks they describe.
            EXPECT_EQ(chunkIds(header), (std::vector<std::string>{"ds64", "fmt ", "data"}));
            std::uint64_t riffSize = 0;
            for (int i = 0; i < 8; ++i) {
                // The 64-bit RIFF size is the first field of ds64: 12 bytes of container header
                // and 8 of chunk header put it at byte 20, lowest byte first. Like the 32-bit
                // field, it leaves out the first 8 bytes of the file.
                riffSize |= std::to_integer<std::uint64_t>(header[20 + i]) << (8 * i);
            }
            EXPECT_EQ(riffSize, std::filesystem::file_size(file) - 8);
        }
    }
}

// Writes more than 4 GiB: run by hand with --gtest_also_run_disabled_tests.
TEST(WAVMerger, DISABLED_MergesPastFourGibibytesIntoRF64) {
    TemporaryFolder folder;
    std::vector<std::filesystem::path> inputs;
    // Each input stays below the 32-bit limit and can be a normal RIFF file, but the two together
    // make 4.4 billion bytes of audio, which only RF64 can describe.
    const std::uint64_t bytesPerInput = 2'200'000'000ULL;
    for (const auto* name : {"left.wav", "right.wav"}) {
        const auto header = concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 1, 48'000, 16))}), ascii("data"),
                                    le32(static_cast<std::uint32_t>(bytesPerInput))});
        writeFile(folder / name, header);
        // The inputs are grown as holes of zeros, so they are quick to create; the merged output
        // is the part that is written in full.
        std::filesystem::resize_file(folder / name, header.size() + bytesPerInput);
        inputs.push_back(folder / name);
    }
    WAVMerger::mergeSplitMono(inputsOf(inputs), folder / "big.wav", std::nullopt);
    const auto info = WAVMerger::readWAVInfo(folder / "big.wav");
    EXPECT_EQ(info.dataSize, static_cast<std::int64_t>(2 * bytesPerInput));
    // Reads just the four magic bytes, since loading the whole file would take over 4 GiB of
    // memory.
    std::ifstream in(folder / "big.wav", std::ios::binary);
    std::string magic(4, ' ');
    in.read(magic.data(), 4);
    EXPECT_EQ(magic, "RF64");
}

}  // namespace
