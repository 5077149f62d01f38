/*
 * Checks the audio file probe on built files, on real recordings and on cut or altered copies of
 * them. Most tests are tables: a row gives the input and the expected facts, the loop probes it
 * and compares, and SCOPED_TRACE names the row that failed. Results of probe may come from a
 * cache, so the test that compares two ways to probe one path clears it before each. The tests on
 * real recordings need the shared fixtures and ask for them first; the last two take a plain chunk
 * walk as their reference.
 */
#include "VantrelMediaCore/AudioFileProbe.h"

#include "VantrelCore/Platform/PlatformFileIO.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/testsupport/RIFFPlainWalk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using namespace WaveTestFiles;
using ::testing::HasSubstr;

// A missing value becomes "absent" and an empty one the empty text, so the two cannot be taken for
// each other in a comparison.
std::string hex(const std::optional<std::vector<std::byte>>& bytes) {
    if (!bytes) {
        return "absent";
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : *bytes) {
        out.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
        out.push_back(digits[std::to_integer<unsigned>(b) & 15]);
    }
    return out;
}

template <std::size_t N>
std::string hex(const std::optional<std::array<std::byte, N>>& bytes) {
    if (!bytes) {
        return "absent";
    }
    return hex(std::optional<std::vector<std::byte>>(std::vector<std::byte>(bytes->begin(), bytes->end())));
}

Bytes repeated(std::uint8_t value, std::size_t count) {
    return Bytes(count, std::byte{value});
}

// The sixteen bytes A0 to AF all differ, so the two halves, a0 to a7 and a8 to af, show at once
// when they are swapped or shifted.
Bytes material() {
    Bytes m;
    for (int i = 0; i < 16; ++i) {
        m.push_back(static_cast<std::byte>(0xA0 + i));
    }
    return m;
}

AudioFileInfo probeBytes(const TemporaryFolder& folder, const std::string& name, const Bytes& bytes) {
    writeFile(folder / name, bytes);
    return AudioFileProbe::readHeader(folder / name);
}

// A data chunk header that declares `size` bytes, followed by only a few of them.
Bytes declaredData(std::uint32_t size) {
    // The probe counts frames from the declared size and not from the bytes present: 6,000,000
    // declared bytes of 24-bit stereo, 6 bytes a frame, must give 1,000,000 frames although only 6
    // bytes follow.
    return concat({ascii("data"), le32(size), repeated(0, 6)});
}

TEST(AudioFileProbe, ReadsFormatFactsOfBuiltHeaders) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        Bytes file;
        std::int64_t frames, rate, channels, bits;
        // Expected for RIFF rows with a fmt chunk; the RF64, BW64, AIFF and AIFC rows expect none,
        // even where their fmt chunk holds a tag.
        std::optional<std::int64_t> formatTag;
        // Expected only from the 40-byte extensible fmt; the 18-byte one carries the extensible
        // tag but ends before a mask.
        std::optional<std::uint32_t> mask;
    };
    // Puts the data chunk header exactly at the end of the first 64 KiB read.
    const auto junkToWindowEnd = chunk("JUNK", repeated(0, 65'536 - 12 - 24 - 8 - 8));
    // The filler leaves room for the 12-byte container head, the 24-byte fmt chunk and two 8-byte
    // chunk headers: 65,536 - 52 = 65,484 zeros, so the data header takes bytes 65,528 to 65,535.
    // Other frame counts follow from size and frame width, such as 1,800 / (6 * 3) = 100 for six
    // channels of 24 bits and 600 / 4 = 150 for 32-bit mono. No channels, or fewer than 8 bits,
    // leave a frame width of 0 whole bytes, and such files must give 0 frames.
    const Case cases[] = {
        {"24-bit stereo", concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48000, 24))}),
                                  declaredData(6'000'000)}),
         1'000'000, 48000, 2, 24, 1, std::nullopt},
        {"float mono", concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(3, 1, 44100, 32))}), declaredData(12)}),
         3, 44100, 1, 32, 3, std::nullopt},
        {"no fmt chunk takes defaults", concat({container("RIFF", "WAVE", {}), declaredData(300)}),
         100, 48000, 1, 24, std::nullopt, std::nullopt},
        {"form type other than WAVE", concat({container("RIFF", "AVI ", {chunk("fmt ", fmtBody(1, 1, 8000, 16))}),
                                              declaredData(10)}),
         5, 8000, 1, 16, 1, std::nullopt},
        {"no data chunk", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48000, 24))}),
         0, 48000, 2, 24, 1, std::nullopt},
        {"zero channels", concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 0, 48000, 24))}),
                                  declaredData(600)}),
         0, 48000, 0, 24, 1, std::nullopt},
        {"four bits per sample", concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 1, 48000, 4))}),
                                         declaredData(600)}),
         0, 48000, 1, 4, 1, std::nullopt},
        {"extensible 40-byte fmt", concat({container("RIFF", "WAVE", {chunk("fmt ", fmtExtensibleBody(6, 48000, 24, 0x3F))}),
                                           declaredData(1800)}),
         100, 48000, 6, 24, 0xFFFE, 0x3F},
        {"extensible tag in an 18-byte fmt", concat({container("RIFF", "WAVE", {chunk("fmt ", concat({fmtBody(0xFFFE, 2, 48000, 16), le16(0)}))}),
                                                     declaredData(400)}),
         100, 48000, 2, 16, 0xFFFE, std::nullopt},
        {"data header ends at the read window", concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48000, 16)), junkToWindowEnd}),
                                                        declaredData(4000)}),
         1000, 48000, 2, 16, 1, std::nullopt},
        {"RF64 length from ds64", concat({container("RF64", "WAVE", {chunk("ds64", ds64Body(0, 6'000'000'000ULL, 0)),
                                                                     chunk("fmt ", fmtBody(1, 2, 96000, 24))}),
                                          declaredData(0xFFFF'FFFF)}),
         1'000'000'000, 96000, 2, 24, std::nullopt, std::nullopt},
        {"BW64 read as RF64", concat({container("BW64", "WAVE", {chunk("ds64", ds64Body(0, 600, 0)),
                                                                 chunk("fmt ", fmtBody(3, 1, 48000, 32))}),
                                      declaredData(0xFFFF'FFFF)}),
         150, 48000, 1, 32, std::nullopt, std::nullopt},
        // An odd chunk before fmt is followed by its pad byte in RF64 as in RIFF.
        {"RF64 odd chunk before fmt", concat({container("RF64", "WAVE", {chunk("ds64", ds64Body(0, 600, 0)), chunk("JUNK", repeated(0, 3)),
                                                                         chunk("fmt ", fmtBody(1, 1, 48000, 24))}),
                                              declaredData(0xFFFF'FFFF)}),
         200, 48000, 1, 24, std::nullopt, std::nullopt},
        {"AIFF 44.1 kHz", container("FORM", "AIFF", {chunk("COMM", commBody(2, 142968, 16, 44100), true)}),
         142968, 44100, 2, 16, std::nullopt, std::nullopt},
        {"AIFF fractional rate", container("FORM", "AIFF", {chunk("COMM", commBody(1, 10, 24, 22050.5), true)}),
         10, 22050, 1, 24, std::nullopt, std::nullopt},
        {"AIFF negative rate", container("FORM", "AIFF", {chunk("COMM", commBody(1, 10, 24, -48000), true)}),
         10, 48000, 1, 24, std::nullopt, std::nullopt},
        {"AIFC whatever its compression", container("FORM", "AIFC", {chunk("COMM", concat({commBody(2, 7, 16, 48000), ascii("sowt")}), true)}),
         7, 48000, 2, 16, std::nullopt, std::nullopt},
        {"FORM without COMM", container("FORM", "AIFF", {chunk("SSND", repeated(0, 16), true)}),
         0, 48000, 1, 24, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = probeBytes(folder, "case.wav", c.file);
        EXPECT_EQ(info.fileName, "case.wav");
        EXPECT_EQ(info.frameCount, c.frames);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitDepth, c.bits);
        EXPECT_EQ(info.formatTag, c.formatTag);
        EXPECT_EQ(info.channelMask, c.mask);
        EXPECT_FALSE(info.extraMetadata);
    }
}

TEST(AudioFileProbe, RefusesFilesItCannotRead) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::optional<Bytes> file;  // none: the file does not exist
        std::string message;
    };
    const auto rf64 = [](std::vector<Bytes> chunks) { return container("RF64", "WAVE", chunks); };
    // Positions in the messages count from the start of the file: the first chunk lies at byte 12,
    // behind the container head. In the last row the walk ends at 12 + 36 for ds64 + 8 for the
    // empty data chunk = 56. A first word that is not ASCII is left out of the message, which then
    // ends behind the colon and blank. Both short ds64 rows fall below 16 bytes, one by its
    // declared 8 and one because only 12 of its 28 bytes are there.
    const Case cases[] = {
        {"missing file", std::nullopt, "Invalid audio file: Cannot open: probe.wav"},
        {"five bytes", ascii("RIFF!"), "Invalid audio file: File too small: 5 bytes"},
        {"empty file", Bytes{}, "Invalid audio file: File too small: 0 bytes"},
        {"other letters", concat({ascii("OggS"), repeated(0, 40)}), "Invalid audio file: Unknown audio format: OggS"},
        {"bytes that are not ASCII", concat({repeated(0xFF, 4), repeated(0, 40)}), "Invalid audio file: Unknown audio format: "},
        {"RF64 of 20 bytes", concat({ascii("RF64"), le32(0xFFFF'FFFF), ascii("WAVEds64"), le32(28)}), "Invalid audio file: RF64 too small"},
        {"RF64 without ds64", rf64({chunk("fmt ", fmtBody(1, 1, 48000, 24)), chunk("data", repeated(0, 30))}),
         "Invalid audio file: RF64 missing ds64 chunk"},
        {"RF64 ds64 below 16 bytes", rf64({chunk("ds64", repeated(0, 8)), chunk("fmt ", fmtBody(1, 1, 48000, 24))}),
         "Invalid audio file: RF64 ds64 chunk at byte 12 too small"},
        {"RF64 ds64 cut short", concat({ascii("RF64"), le32(0xFFFF'FFFF), ascii("WAVEds64"), le32(28), repeated(0, 12)}),
         "Invalid audio file: RF64 ds64 chunk at byte 12 too small"},
        {"RF64 without fmt", rf64({chunk("ds64", ds64Body(0, 0, 0)), chunk("data", Bytes{})}),
         "Invalid audio file: RF64 missing fmt chunk (chunks read to byte 56)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / "probe.wav";
        // Clears away what an earlier row wrote, so that a row without bytes really meets a
        // missing file.
        std::filesystem::remove(file);
        if (c.file) {
            writeFile(file, *c.file);
        }
        try {
            AudioFileProbe::probe(file);
            // Reached only when probe accepted the file. FAIL leaves the test at once, so the rows
            // behind it are not run.
            FAIL() << "no error";
        } catch (const AudioFileProbe::ProbeError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The bytes are read in memory, without a file. The rows cover the places a UMID may come from and
// the fallbacks between them; a part that cannot be had must come back empty and not as zeros.
TEST(AudioFileProbe, FindsUMIDInBextOrUmidChunk) {
    const auto umid = basicUMID(material());
    const auto wav = [](std::vector<Bytes> chunks) { return container("RIFF", "WAVE", chunks); };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string first, second, label;
    };
    const std::string label = "060a2b340101010501010f1013000007";
    // Expected where the label was found by search: the row leaves out the first four bytes of the
    // UMID, yet the result carries them, and its last byte is 00 where the whole UMID has 07.
    const std::string fixedHead = "060a2b340101010501010f1013000000";
    // Eight bytes of 08, the value of either half of otherUMID; it differs from every byte of
    // material, so a result shows which chunk it came from.
    const std::string umidChunkOnly = "0808080808080808";
    const auto otherUMID = basicUMID(repeated(0x08, 16));
    // A whole UMID is 32 bytes, with the material number from byte 16 on, so 24 bytes hold just
    // its first half. The star is the byte 0x2A; behind seven zeros it stands at index 7, and the
    // eight bytes after it are the key. In the 14-byte chunk it stands at index 0 and gives
    // nothing. The short bext has 20 + 28 + 40 = 88 bytes, too few for the field in which a
    // 602-byte bext keeps its UMID.
    const Case cases[] = {
        {"UMID field of a 602-byte bext", wav({chunk("bext", bextBody(0, umid))}),
         "a0a1a2a3a4a5a6a7", "a8a9aaabacadaeaf", label},
        {"zero UMID field falls back to the umid chunk", wav({chunk("bext", bextBody(0)), chunk("umid", otherUMID)}),
         umidChunkOnly, umidChunkOnly, label},
        {"24-byte umid chunk has no second half", wav({chunk("umid", Bytes(otherUMID.begin(), otherUMID.begin() + 24))}),
         umidChunkOnly, "absent", label},
        {"label found inside a short bext", wav({chunk("bext", concat({repeated(0x55, 20), Bytes(umid.begin() + 4, umid.end()), repeated(0, 40)}))}),
         "a0a1a2a3a4a5a6a7", "a8a9aaabacadaeaf", fixedHead},
        {"material number after a star byte", wav({chunk("umid", concat({repeated(0, 7), ascii("*"), repeated(0x3C, 8), repeated(0, 8)}))}),
         "3c3c3c3c3c3c3c3c", "absent", "absent"},
        {"unknown prefix and no label", wav({chunk("umid", concat({repeated(0x11, 32)}))}),
         "absent", "absent", "absent"},
        {"umid chunk of 14 bytes", wav({chunk("umid", concat({ascii("*"), repeated(0x3C, 13)}))}),
         "absent", "absent", "absent"},
        {"bext cut short by the end of the bytes", concat({ascii("RIFF"), le32(0), ascii("WAVE"), ascii("bext"), le32(602), repeated(0, 100)}),
         "absent", "absent", "absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = AudioFileProbe::readBroadcastExtension(c.bytes);
        EXPECT_EQ(hex(parts.materialFirstHalf), c.first);
        EXPECT_EQ(hex(parts.materialSecondHalf), c.second);
        EXPECT_EQ(hex(parts.labelAndInstance), c.label);
    }
}

// The time reference is an 8-byte number at offset 338 of the bext body, so it is whole from 338 +
// 8 = 346 bytes on.
TEST(AudioFileProbe, ReadsTimeReferenceOnlyFromAWholeBextField) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::optional<std::int64_t> timeReference;
    };
    const Case cases[] = {
        {"602 bytes", {chunk("bext", bextBody(172'800'000))}, 172'800'000},
        {"346 bytes", {chunk("bext", bextBody(48'000, {}, 346))}, 48'000},
        {"345 bytes", {chunk("bext", bextBody(48'000, {}, 345))}, std::nullopt},
        // Only the first "bext" chunk counts, whole or not, wherever the "umid" chunk lies.
        {"a whole one behind one too short", {chunk("bext", bextBody(48'000, {}, 345)), chunk("bext", bextBody(96'000))},
         std::nullopt},
        {"a second one behind a whole one", {chunk("bext", bextBody(48'000)), chunk("bext", bextBody(96'000))}, 48'000},
        {"behind a umid chunk", {chunk("umid", basicUMID(material())), chunk("bext", bextBody(96'000))}, 96'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = probeBytes(folder, "tr.wav", pcmWave(1, 48000, 24, {0, 1, 2}, c.chunks));
        EXPECT_EQ(info.timeReference, c.timeReference);
    }
}

// Identity chunks written behind the audio data, in files of several sizes.
TEST(AudioFileProbe, FindsIdentityChunksBehindTheAudioData) {
    TemporaryFolder folder;
    // With a bext body of 602 bytes and a UMID of 32, each behind its 8-byte header, the trailer
    // is 610 + 40 = 650 bytes.
    const auto trailer = concat({chunk("bext", bextBody(96'000)), chunk("umid", basicUMID(material()))});
    struct Case {
        const char* name;
        // Must be even: the trailer is written right behind the audio, with no pad byte between.
        std::uint64_t audioBytes;
    };
    // The second row makes the whole file 4,194,320 bytes, 16 more than 4 MiB, by taking off the
    // 44 bytes before the audio (12 + 24 + 8) and the trailer.
    const Case cases[] = {
        {"100 MB file, found in the last 4 MiB", 100'000'000},
        {"just below the tail threshold", 4'194'320 - 44 - trailer.size()},
        {"a few hundred kilobytes", 864'840},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / "trailing.wav";
        std::filesystem::remove(file);
        const auto head = concat({container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48000, 24))}),
                                  ascii("data"), le32(static_cast<std::uint32_t>(c.audioBytes))});
        writeFile(file, head);
        // The audio data is a hole in a sparse file; only head and trailer are written.
        std::filesystem::resize_file(file, head.size() + c.audioBytes);
        {
            // Append mode puts the trailer behind the hole, and the inner block closes the stream,
            // so that the bytes have reached the file before the probe opens it.
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
        }
        const auto info = AudioFileProbe::readHeader(file);
        // A frame is 6 bytes and a rest is dropped: 100,000,000 / 6 gives 16,666,666 frames.
        EXPECT_EQ(info.frameCount, static_cast<std::int64_t>(c.audioBytes / 6));
        EXPECT_EQ(info.timeReference, 96'000);
        // bextData holds the first half of the material number and umid the second, whichever
        // chunk they came from.
        EXPECT_EQ(hex(info.bextData), "a0a1a2a3a4a5a6a7");
        EXPECT_EQ(hex(info.umid), "a8a9aaabacadaeaf");
    }
}

// Behind the audio the probe follows the chunk chain; where the chain is broken
// it scans the tail as it always did. Each file is a header, a hole of audio
// and the chunks written behind it.
TEST(AudioFileProbe, FollowsTheChunkChainBehindTheAudioOrScansWhereItIsBroken) {
    TemporaryFolder folder;
    const auto umid = chunk("umid", basicUMID(material()));
    const auto bext = chunk("bext", bextBody(96'000));
    // The fill bytes hold neither a UMID label nor a star byte, so these chunks can add no
    // identity of their own.
    const auto regions = concat({chunk("minf", repeated(0x11, 16)), chunk("regn", repeated(0x22, 92))});
    struct Case {
        const char* name;
        std::string magic;           // "RIFF" or "RF64"
        std::uint64_t audioBytes;    // the hole
        // The size in the data header. Where it differs from the hole in a RIFF row, the chain
        // breaks; in the RF64 row it is the filler 0xFFFFFFFF and the true size stands in ds64.
        std::uint32_t storedDataSize;
        Bytes behind;                // the chunks behind the audio
        std::optional<std::int64_t> timeReference;
        std::string first;
    };
    // A chunk larger than the 4 MiB the scan looks at, behind the identity chunks.
    const auto largeChunk = chunk("iXML", repeated(0x20, 5'000'000));
    // The large chunk is 5,000,000 bytes, more than the 4 MiB (4,194,304) of the scanned tail, so
    // identity chunks before it can be reached along the chain alone: two rows must find them, and
    // the last row, whose chain is broken by a data size of 1,000, must not. With that size the
    // walk lands inside the hole, where it reads zeros instead of a chunk name.
    const Case cases[] = {
        {"umid among the regions, as Pro Tools writes it", "RIFF", 900'000, 900'000, concat({umid, regions}),
         std::nullopt, "a0a1a2a3a4a5a6a7"},
        {"identity chunks farther from the end than the scan looks", "RIFF", 900'000, 900'000,
         concat({bext, umid, largeChunk}), 96'000, "a0a1a2a3a4a5a6a7"},
        {"odd chunk and its pad byte before the umid", "RIFF", 900'000, 900'000,
         concat({chunk("note", repeated(0x33, 5)), umid}), std::nullopt, "a0a1a2a3a4a5a6a7"},
        {"odd audio size and its pad byte", "RIFF", 900'001, 900'001, concat({umid}), std::nullopt, "a0a1a2a3a4a5a6a7"},
        {"last odd chunk without its pad byte", "RIFF", 900'000, 900'000,
         concat({umid, ascii("note"), le32(3), repeated(0x33, 3)}), std::nullopt, "a0a1a2a3a4a5a6a7"},
        {"RF64 audio size from ds64", "RF64", 900'000, 0xFFFF'FFFF, concat({regions, bext, umid, largeChunk}), 96'000,
         "a0a1a2a3a4a5a6a7"},
        {"nothing behind the audio", "RIFF", 900'000, 900'000, Bytes{}, std::nullopt, "absent"},
        // Broken chains: the tail is scanned, so what lies in its last 4 MiB is found as before.
        {"audio size past the end of the file", "RIFF", 900'000, 0x7FFF'FFFF, concat({bext, umid}), 96'000,
         "a0a1a2a3a4a5a6a7"},
        {"audio size short of the audio", "RIFF", 900'000, 1'000, concat({umid}), std::nullopt, "a0a1a2a3a4a5a6a7"},
        {"chunk size past the end of the file", "RIFF", 900'000, 900'000,
         concat({ascii("JUNK"), le32(0x7FFF'0000), umid}), std::nullopt, "a0a1a2a3a4a5a6a7"},
        {"more chunks than a recorder writes", "RIFF", 900'000, 900'000,
         [&] {
             Bytes many;
             // An empty chunk is just its 8-byte header, so 2,000 of them put 16,000 bytes before
             // the umid chunk and leave it well within the scanned tail.
             const auto mark = chunk("mark", Bytes{});
             for (int i = 0; i < 2'000; ++i) many.insert(many.end(), mark.begin(), mark.end());
             return concat({many, umid});
         }(),
         std::nullopt, "a0a1a2a3a4a5a6a7"},
        {"broken chain, identity beyond the scanned tail", "RIFF", 900'000, 1'000, concat({umid, largeChunk}),
         std::nullopt, "absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / "behind.wav";
        std::filesystem::remove(file);
        const bool rf64 = c.magic == "RF64";
        std::vector<Bytes> chunks;
        if (rf64) chunks.push_back(chunk("ds64", ds64Body(0, c.audioBytes, 0)));
        chunks.push_back(chunk("fmt ", fmtBody(1, 2, 48000, 24)));
        const auto head = concat({container(c.magic, "WAVE", chunks), ascii("data"), le32(c.storedDataSize)});
        writeFile(file, head);
        // A hole of odd size gets its pad byte: 900,001 bytes of audio become 900,002, and the
        // next chunk starts where the chain expects it.
        std::filesystem::resize_file(file, head.size() + c.audioBytes + (c.audioBytes % 2));
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(c.behind.data()), static_cast<std::streamsize>(c.behind.size()));
        }
        const auto info = AudioFileProbe::readHeader(file);
        EXPECT_EQ(info.timeReference, c.timeReference);
        EXPECT_EQ(hex(info.bextData), c.first);
    }
}

// The probe of a path given as text reads what the probe of the same path
// reads, and names the file alike when it cannot open it.
TEST(AudioFileProbe, APathGivenAsTextIsProbedAsThePath) {
    TemporaryFolder folder;
    const auto fmt = chunk("fmt ", fmtBody(1, 2, 48000, 24));
    const auto umid = chunk("umid", basicUMID(material()));
    struct Case {
        const char* name;
        std::string fileName;
        std::optional<Bytes> bytes;  // none: no file
        // False for the file of five bytes, whose message gives its size and not its name.
        bool named;                  // the outcome names the file
    };
    const Case cases[] = {
        {"plain header", "plain.wav", container("RIFF", "WAVE", {fmt, chunk("data", repeated(0, 600))}), true},
        {"identity behind the audio", "behind.wav",
         concat({container("RIFF", "WAVE", {fmt}), ascii("data"), le32(12), repeated(0, 12), umid}), true},
        {"a name with blanks and no extension", "take 1 copy", container("RIFF", "WAVE", {fmt, chunk("data", repeated(0, 6))}), true},
        {"unreadable header", "short.wav", ascii("RIFF!"), false},
        {"no file", "gone.wav", std::nullopt, true},
    };
    // Turns a result or an error into one text, so that two outcomes of either kind can be
    // compared by a single check.
    const auto outcome = [](const auto& probe) -> std::string {
        try {
            const AudioFileInfo info = probe();
            return info.fileName + " " + std::to_string(info.frameCount) + " " + std::to_string(info.sampleRate) + " " +
                   std::to_string(info.channels) + " " + hex(info.bextData) + " " + hex(info.umid);
        } catch (const AudioFileProbe::ProbeError& e) {
            return e.what();
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.fileName;
        if (c.bytes) {
            writeFile(file, *c.bytes);
        }
        // The cache is cleared before both calls; otherwise the second could be answered from what
        // the first one stored, and the comparison would show nothing.
        AudioFileProbe::clearCache();
        const auto byText = outcome([&] { return AudioFileProbe::probePath(file.string()); });
        AudioFileProbe::clearCache();
        const auto byPath = outcome([&] { return AudioFileProbe::probe(file); });
        EXPECT_EQ(byText, byPath);
        if (c.named) {
            EXPECT_THAT(byText, HasSubstr(c.fileName));
        }
    }
}

TEST(AudioFileProbe, CacheFollowsChangesOfTheFile) {
    TemporaryFolder folder;
    const auto file = folder / "cached.wav";
    AudioFileProbe::clearCache();
    writeFile(file, pcmWave(1, 48000, 16, {1, 2, 3, 4}));
    EXPECT_EQ(AudioFileProbe::probe(file).frameCount, 4);

    // Another size: read again.
    writeFile(file, pcmWave(1, 48000, 16, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(AudioFileProbe::probe(file).frameCount, 6);

    // Same size, other content and modification time: read again.
    writeFile(file, pcmWave(1, 44100, 16, {1, 2, 3, 4, 5, 6}));
    // Sets the time forward by hand, since two writes in quick succession may get the same time
    // stamp.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_EQ(AudioFileProbe::probe(file).sampleRate, 44100);

    // Replaced by a durable write with the same size and the same modification
    // time (as happens within one tick of the file system's clock): read again.
    const auto sameTime = std::filesystem::last_write_time(file);
    PlatformFileIO::writeDurably(std::span<const std::byte>(pcmWave(1, 22050, 16, {1, 2, 3, 4, 5, 6})), file);
    // The new file again has six 16-bit samples. With the old time put back, neither size nor time
    // tells the files apart, and the probe must see the replacement by something else.
    std::filesystem::last_write_time(file, sameTime);
    EXPECT_EQ(AudioFileProbe::probe(file).sampleRate, 22050);

    // A failure is not cached and does not keep an old entry alive.
    writeFile(file, ascii("RIFF"));
    // Four bytes are too few for a header. The good file written next must then be read as if
    // nothing had come before.
    EXPECT_THROW(AudioFileProbe::probe(file), AudioFileProbe::ProbeError);
    writeFile(file, pcmWave(2, 96000, 24, {1, 2}));
    EXPECT_EQ(AudioFileProbe::probe(file).sampleRate, 96000);
}

// The real recordings of the shared fixtures, with the facts their chunks hold.
TEST(AudioFileProbe, ProbesEveryRealRecording) {    VANTREL_REQUIRE_SHARED_FIXTURES();

    struct Case {
        const char* file;
        std::int64_t frames, rate, channels, bits;
        std::optional<std::int64_t> formatTag;
        // In the one row that has a mask, 63 is 0x3F: six bits for the six channels.
        std::optional<std::uint32_t> mask;
        // Counted in samples: 172,800,000 at 48,000 a second is 3,600 seconds, one hour after
        // midnight.
        std::optional<std::int64_t> timeReference;
        std::string first, second, label;
    };
    const Case cases[] = {
        {"Cat5TV-audiotest__test.aifc", 142125, 44100, 2, 16, {}, {}, {}, "absent", "absent", "absent"},
        {"Cat5TV-audiotest__test.aiff", 142968, 44100, 2, 16, {}, {}, {}, "absent", "absent", "absent"},
        {"lordB8r-reaper__Vox - 001-01.wav", 156404, 44100, 1, 24, 1, {}, 44100, "absent", "absent", "absent"},
        {"lordB8r-reaper__Zoom (monitor) - 003-01.wav", 70388, 44100, 2, 24, 1, {}, 0, "absent", "absent", "absent"},
        {"small__rf64.wav", 0, 44100, 1, 8, {}, {}, {}, "absent", "absent", "absent"},
        {"tears_dont_fall__03-Guitar1-240929_1600.wav", 242752, 44100, 1, 24, 1, {}, 8006606, "absent", "absent", "absent"},
        {"tears_dont_fall__06-Jasper-240929_1408.wav", 140352, 44100, 1, 24, 1, {}, 1182712, "absent", "absent", "absent"},
        {"wavinfo__A101_3.WAV", 48044, 48000, 2, 24, 1, {}, 2191661476, "absent", "absent", "absent"},
        {"wavinfo__PT A101_4.A1.wav", 144140, 48000, 2, 24, 1, {}, 2191709524, "fdf50c24e4738000", "absent", "absent"},
        {"wavinfo__izotoperx_cues_test.wav", 48000, 48000, 1, 32, 3, {}, {}, "absent", "absent", "absent"},
        {"wavinfo__umid.wav", 44100, 44100, 1, 24, 1, {}, 676200, "aa02c3d5e5e58000", "33754f71bfe13e00",
         "060a2b340101010501010f1013000000"},
        {"wavinfo__wavinfo Test Project - Audio - 5.1.wav", 48000, 48000, 6, 24, 0xFFFE, 63, 172800000, "absent", "absent", "absent"},
        {"wavinfo__wavinfo Test Project - Audio - Mono.wav", 48000, 48000, 1, 24, 1, {}, 172800000, "absent", "absent", "absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto info = AudioFileProbe::probe(SharedFixtures::corpusFile("wav", c.file));
        EXPECT_EQ(info.fileName, c.file);
        EXPECT_EQ(info.frameCount, c.frames);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitDepth, c.bits);
        EXPECT_EQ(info.formatTag, c.formatTag);
        EXPECT_EQ(info.channelMask, c.mask);
        EXPECT_EQ(info.timeReference, c.timeReference);
        EXPECT_EQ(hex(info.bextData), c.first);
        EXPECT_EQ(hex(info.umid), c.second);
        EXPECT_EQ(hex(info.bextExtraData), c.label);
    }
}

// The bytes of a real recording cut at and around every chunk boundary and at
// every 17th length of its first four kilobytes, and with each byte of every
// chunk header and of the container header changed.
std::vector<Bytes> cutAndChangedHeads(const Bytes& file, RIFFContainer container) {
    std::vector<std::size_t> cuts;
    // Up to 248 lengths, from 0 to 4,199. As 17 is odd, the cuts fall on every position within a
    // 4-byte or 8-byte field.
    for (std::size_t length = 0; length <= std::min<std::size_t>(file.size(), 4'200); length += 17) cuts.push_back(length);
    std::vector<std::size_t> headers = {0, 4, 8};
    for (const auto& step : RIFFPlainWalk::plainWalk(file, container)) {
        for (std::uint64_t edge : {step.offset, step.bodyOffset, step.nextOffset}) {
            // Nine bytes on either side reach one past an 8-byte header. For an edge at 12 the
            // cuts run from 3 to 21; the test against 9 keeps the unsigned subtraction from
            // wrapping round to a huge number.
            for (std::uint64_t around = edge > 9 ? edge - 9 : 0; around <= edge + 9; ++around)
                if (around <= file.size()) cuts.push_back(static_cast<std::size_t>(around));
        }
        // Start positions only: the loop below changes four bytes from each, so the ranges overlap
        // and reach three bytes into the chunk body.
        for (std::uint64_t at = step.offset; at < step.offset + 8; ++at) headers.push_back(static_cast<std::size_t>(at));
    }
    std::vector<Bytes> heads;
    for (const std::size_t length : cuts) heads.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    for (const std::size_t at : headers) {
        for (std::size_t within = at; within < at + 4 && within < file.size(); ++within) {
            const auto was = std::to_integer<unsigned>(file[within]);
            // Flipping the lowest bit in the low byte of a size turns even into odd, which brings
            // in a pad byte, and flipping the highest turns a letter into a byte that is not
            // ASCII.
            for (const unsigned value : {0x00U, 0xFFU, was ^ 0x01U, was ^ 0x80U}) {
                // Keeps the first 8,192 bytes, or 64 from the changed byte on when that is
                // further, so a long recording is not copied whole for each change: a change at
                // byte 100,000 keeps 100,064.
                const std::size_t kept = std::min(file.size(), std::max<std::size_t>(8'192, within + 64));
                Bytes changed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kept));
                changed[within] = static_cast<std::byte>(value);
                heads.push_back(std::move(changed));
            }
        }
    }
    return heads;
}

RIFFContainer walkedAs(const Bytes& file) {
    return RIFFChunks::containerOf(file).value_or(RIFFContainer::riff);
}

// The chunk walker's walk of every real recording, cut and changed, is the
// plain walk's, by the rules of each container.
TEST(AudioFileProbe, TheChunkWalksOfEveryRealRecordingCutAndChangedAreThePlainWalks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("wav")) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = readFile(path);
        for (const Bytes& bytes : cutAndChangedHeads(file, walkedAs(file))) {
            // Every head is walked by all three rules, whatever it is. FORM has its sizes in
            // big-endian order, so a fmt size of 16 in a RIFF file becomes 268,435,456 there and
            // runs far past the end.
            for (const RIFFContainer container : {RIFFContainer::riff, RIFFContainer::rf64, RIFFContainer::form}) {
                ASSERT_EQ(RIFFPlainWalk::walkerWalk(bytes, container), RIFFPlainWalk::plainWalk(bytes, container))
                    << bytes.size() << " bytes as " << ::testing::PrintToString(container);
            }
        }
    }
}

// The UMID and time reference the probe reads from a WAV file that is all
// head (no chunk lies behind what the header reads take) are those of the
// broadcast-extension reading of its bytes and of the first "bext" chunk of
// the plain walk, for every real recording cut and changed: the walk that
// finds the audio chunk also finds the identity chunks.
TEST(AudioFileProbe, TheIdentityOfCutAndChangedRealHeadsIsThatOfTheirChunksReadApart) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    TemporaryFolder folder;
    const auto file = folder / "head.wav";
    for (const auto& path : SharedFixtures::corpusFiles("wav")) {
        SCOPED_TRACE(path.filename().string());
        const Bytes recording = readFile(path);
        // The comparison below is made for the RIFF container, so RF64 and AIFF recordings are
        // passed over.
        if (RIFFChunks::containerOf(recording) != RIFFContainer::riff) continue;
        for (const Bytes& bytes : cutAndChangedHeads(recording, RIFFContainer::riff)) {
            // Keeps to files short enough for the probe to take in with its header reads, as the
            // comparison needs.
            if (bytes.size() > 4'096) continue;
            writeFile(file, bytes);
            std::optional<AudioFileInfo> info;
            try {
                info = AudioFileProbe::readHeader(file);
            } catch (const AudioFileProbe::ProbeError&) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << bytes.size() << " bytes");
            const auto umid = AudioFileProbe::readBroadcastExtension(bytes);
            EXPECT_EQ(hex(info->bextData), hex(umid.materialFirstHalf));
            EXPECT_EQ(hex(info->umid), hex(umid.materialSecondHalf));
            EXPECT_EQ(hex(info->bextExtraData), hex(umid.labelAndInstance));
            std::optional<std::int64_t> timeReference;
            for (const auto& step : RIFFPlainWalk::plainWalk(bytes, RIFFContainer::riff)) {
                if (step.id != "bext") continue;
                // A body too short for the field at 338 to 345 leaves the time empty, and the
                // break below still ends the search, because only the first bext chunk counts.
                if (step.bodySize >= 346) {
                    const Bytes field(step.bodyData + 338, step.bodyData + 346);
                    timeReference = static_cast<std::int64_t>(ByteCursor(field).u64le("time reference"));
                }
                break;
            }
            EXPECT_EQ(info->timeReference, timeReference);
            // Leaves after the first head that differs, with all its mismatches reported; the same
            // difference would otherwise repeat for many heads.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
