/*
 * Checks that CPRMediaFacts turns WAV headers into channels, rate, bits and whole frames, into a
 * reason to transcode, and into a UMID, and that its name-based identifiers and binary audio file
 * record come out exactly. The header tests build files chunk by chunk in a temporary folder, call
 * the readers by path and compare with values worked out by hand. Identifier tests compare against
 * a second, simpler digest routine kept here as the reference. The last groups run the same
 * readers over recordings from the shared corpus and over files that ffmpeg writes on the spot.
 */
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/MediaToolLocator.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using WaveTestFiles::Bytes;
using WaveTestFiles::chunk;
using WaveTestFiles::concat;
using WaveTestFiles::container;
using WaveTestFiles::le16;
using WaveTestFiles::le32;

// A 16-byte fmt body with an explicit block alignment.
Bytes fmtWith(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
              std::uint16_t blockAlign) {
    // The byte rate is derived as rate times block alignment, while the block alignment is taken
    // as given and never checked against channels and bits. That lets a case state a contradictory
    // header, such as 2 channels of 24 bits in 8-byte frames.
    return concat({le16(tag), le16(channels), le32(rate), le32(rate * blockAlign), le16(blockAlign), le16(bits)});
}

// Turns the outcome of readWavMeta into text, so a table can compare whole messages. A successful
// read gives "(no error)", which matches no expected message and so fails with a readable
// difference. Only CPRError is caught; another exception type escapes and fails the calling test.
std::string messageOf(const std::string& path) {
    try {
        CPRMediaFacts::readWavMeta(path);
    } catch (const CPRError& error) {
        return error.what();
    }
    return "(no error)";
}

// Gives each test its own temporary folder, since GoogleTest builds a new fixture object per test.
// Files written under the same name in different tests therefore cannot meet.
class CPRMediaFactsTest : public ::testing::Test {
protected:
    // Returns the path as a string because the readers' messages begin with it and the tests
    // rebuild those messages by concatenation. Loops reuse one name, so a later call replaces what
    // the earlier one wrote.
    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path file = folder / name;
        WaveTestFiles::writeFile(file, bytes);
        return file.string();
    }
    WaveTestFiles::TemporaryFolder folder;
};

struct HeaderCase {
    const char* name;
    Bytes file;
    // Filled by position: channels, sample rate, bit depth, frame count.
    CPRWavMeta expected;
};

// Frames are the data bytes really present divided by the block alignment, rounded down: 1000 / 4
// = 250, and 13 / 6 = 2 with one byte left over. Deriving the divisor from the bit depth by whole
// division would go wrong: 12 / 8 gives 1 byte instead of 2 and would double the count, and 4 / 8
// gives 0.
TEST_F(CPRMediaFactsTest, HeadersGiveChannelsRateBitsAndWholeFrames) {
    const Bytes thousand(1000, std::byte{0});
    // In the oversized case, offset 40 is the data chunk's size field: 12 bytes of RIFF header, 24
    // of fmt chunk, then the 4-byte chunk name. The header claims 1000000 bytes but 20 follow, so
    // 20 / 2 = 10 frames are expected. In the RF64 case the chunk's own size is the 0xFFFFFFFF
    // marker, and the 64 bytes stated in ds64 give 64 / 4 = 16.
    const std::vector<HeaderCase> cases = {
        {"16-bit stereo, 1000 data bytes",
         container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 16, 4)), chunk("data", thousand)}),
         {2, 48000, 16, 250}},
        {"data before fmt: the walk goes on past the data chunk",
         container("RIFF", "WAVE", {chunk("data", Bytes(600, std::byte{0})), chunk("fmt ", fmtWith(1, 1, 44100, 24, 3))}),
         {1, 44100, 24, 200}},
        {"odd chunk followed by its pad byte",
         container("RIFF", "WAVE",
                   {chunk("fmt ", fmtWith(1, 1, 48000, 16, 2)), chunk("junk", Bytes(5, std::byte{7})),
                    chunk("data", Bytes(10, std::byte{0}))}),
         {1, 48000, 16, 5}},
        {"a trailing partial frame is dropped",
         container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 24, 6)), chunk("data", Bytes(13, std::byte{0}))}),
         {2, 48000, 24, 2}},
        {"12-bit samples in 2-byte containers count by the block alignment",
         container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 12, 4)), chunk("data", Bytes(400, std::byte{0}))}),
         {2, 48000, 12, 100}},
        {"20-bit samples in 3-byte containers count by the block alignment",
         container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 20, 6)), chunk("data", Bytes(600, std::byte{0}))}),
         {2, 48000, 20, 100}},
        {"4-bit samples in 1-byte containers: no division by zero",
         container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 1, 8000, 4, 1)), chunk("data", Bytes(30, std::byte{0}))}),
         {1, 8000, 4, 30}},
        {"extensible float",
         container("RIFF", "WAVE",
                   {chunk("fmt ", WaveTestFiles::fmtExtensibleBody(2, 96000, 32, 3, 3)),
                    chunk("data", Bytes(80, std::byte{0}))}),
         {2, 96000, 32, 10}},
        {"a later fmt chunk overwrites an earlier one",
         container("RIFF", "WAVE",
                   {chunk("fmt ", fmtWith(1, 1, 44100, 16, 2)), chunk("fmt ", fmtWith(1, 2, 48000, 16, 4)),
                    chunk("data", Bytes(40, std::byte{0}))}),
         {2, 48000, 16, 10}},
        {"RF64 data size from ds64",
         container("RF64", "WAVE",
                   {chunk("ds64", WaveTestFiles::ds64Body(0, 64, 16)), chunk("fmt ", fmtWith(1, 2, 48000, 16, 4)),
                    WaveTestFiles::withLE32At(chunk("data", Bytes(64, std::byte{0})), 4, 0xFFFFFFFF)}),
         {2, 48000, 16, 16}},
        {"a data size beyond the end of the file counts the frames present",
         WaveTestFiles::withLE32At(
             container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 1, 48000, 16, 2)), chunk("data", Bytes(20, std::byte{0}))}),
             40, 1000000),
         {1, 48000, 16, 10}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one file name, so an answer remembered from the previous case would show
        // up here as a wrong result.
        EXPECT_EQ(CPRMediaFacts::readWavMeta(write("case.wav", test.file)), test.expected);
        // Reads the file written by the line above, so the two must stay in this order. Every
        // header this table accepts must also count as linkable.
        EXPECT_EQ(CPRMediaFacts::wavTranscodeReason(folder.path() / "case.wav"), std::nullopt);
    }
}

struct FailureCase {
    const char* name;
    Bytes file;
    // Compared in full together with the path, so a change of wording in the reader has to be made
    // here too.
    std::string messageTail;  // after the path
};

// Three kinds of failure are kept apart: not a RIFF/WAVE file, a WAVE file lacking a usable fmt or
// data chunk, and a readable header whose encoding or layout a project cannot link. Only the last
// kind carries the transcoding advice. Zero channels and an RF64 size marker without ds64 count as
// a missing chunk.
TEST_F(CPRMediaFactsTest, UnusableHeadersNameThePathAndWhatIsWrong) {
    const Bytes data = chunk("data", Bytes(8, std::byte{0}));
    const std::string transcode = ", so it must be transcoded to PCM before a project can link it";
    // The fmt chunk comes first in the transcoding cases, directly after the 12-byte RIFF header,
    // hence "at byte 12". Extensible tag 0xFFFE on a 16-byte body has no room for a sub-format,
    // and the reader reports it as 0x0000. For 2 channels of 24 bits a frame takes 2 x 3 = 6
    // bytes, so an alignment of 8 is refused, while 20-bit samples with an alignment of 6 pass in
    // the header test above.
    const std::vector<FailureCase> cases = {
        {"no WAVE form type", container("RIFF", "AVI ", {data}), " is not a RIFF/WAVE file"},
        {"AIFF", container("FORM", "AIFF", {}), " is not a RIFF/WAVE file"},
        {"header cut short", Bytes{std::byte{'R'}, std::byte{'I'}, std::byte{'F'}, std::byte{'F'}}, " is not a RIFF/WAVE file"},
        {"no fmt chunk", container("RIFF", "WAVE", {data}), ": missing fmt/data chunk"},
        {"no data chunk", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 16, 4))}), ": missing fmt/data chunk"},
        {"zero channels", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 0, 48000, 16, 4)), data}),
         ": missing fmt/data chunk"},
        {"RF64 data without ds64",
         container("RF64", "WAVE",
                   {chunk("fmt ", fmtWith(1, 2, 48000, 16, 4)), WaveTestFiles::withLE32At(data, 4, 0xFFFFFFFF)}),
         ": missing fmt/data chunk"},
        {"µ-law", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(7, 1, 8000, 8, 1)), data}),
         " holds WAVE format 0x0007 (\xC2\xB5-law) (fmt chunk at byte 12)" + transcode},
        {"A-law", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(6, 1, 8000, 8, 1)), data}),
         " holds WAVE format 0x0006 (A-law) (fmt chunk at byte 12)" + transcode},
        {"IMA ADPCM", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(0x11, 1, 8000, 4, 256)), data}),
         " holds WAVE format 0x0011 (IMA ADPCM) (fmt chunk at byte 12)" + transcode},
        {"extensible with an A-law sub-format",
         container("RIFF", "WAVE", {chunk("fmt ", WaveTestFiles::fmtExtensibleBody(1, 8000, 8, 4, 6)), data}),
         " holds extensible WAVE with sub-format 0x0006 (A-law) (fmt chunk at byte 12)" + transcode},
        {"extensible without its sub-format",
         container("RIFF", "WAVE", {chunk("fmt ", fmtWith(0xFFFE, 1, 8000, 16, 2)), data}),
         " holds extensible WAVE with sub-format 0x0000 (an encoding other than PCM or float) (fmt chunk at byte 12)" +
             transcode},
        {"16-bit float", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(3, 1, 48000, 16, 2)), data}),
         " holds 16-bit float samples (fmt chunk at byte 12)" + transcode},
        {"block alignment 0", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 16, 0)), data}),
         " has a block alignment of 0 bytes for 2 channel(s) of 16-bit samples (fmt chunk at byte 12)" + transcode},
        {"padded frames the clip record cannot state",
         container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 24, 8)), data}),
         " has a block alignment of 8 bytes for 2 channel(s) of 24-bit samples (fmt chunk at byte 12)" + transcode},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = write("bad.wav", test.file);
        EXPECT_EQ(messageOf(path), path + test.messageTail);
    }
    // Stands outside the table because this message ends with the path instead of starting with
    // it.
    const std::string missing = (folder.path() / "absent.wav").string();
    EXPECT_EQ(messageOf(missing), "cannot read WAV " + missing);
}

TEST_F(CPRMediaFactsTest, TranscodeReasonOnlyForWavFilesAProjectCannotLink) {
    const Bytes data = chunk("data", Bytes(8, std::byte{0}));
    const std::string muLaw = write("mu.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(7, 1, 8000, 8, 1)), data}));
    // Must be an ASSERT: the next line dereferences the optional, and an EXPECT would carry on
    // into an empty one.
    ASSERT_TRUE(CPRMediaFacts::wavTranscodeReason(muLaw));
    EXPECT_NE(CPRMediaFacts::wavTranscodeReason(muLaw)->find("must be transcoded"), std::string::npos);
    // Not a WAV at all, or unreadable: the caller decides (decoding, missing media).
    EXPECT_EQ(CPRMediaFacts::wavTranscodeReason(write("x.aif", container("FORM", "AIFF", {}))), std::nullopt);
    EXPECT_EQ(CPRMediaFacts::wavTranscodeReason((folder.path() / "absent.wav").string()), std::nullopt);
}

TEST_F(CPRMediaFactsTest, ReadingNeverChangesTheMediaFile) {
    const Bytes file = container("RIFF", "WAVE", {chunk("fmt ", fmtWith(1, 2, 48000, 16, 4)), chunk("data", Bytes(40, std::byte{1}))});
    const std::string path = write("keep.wav", file);
    // Taken after the file is written and before the first read. The time is compared as well as
    // the bytes, since rewriting identical content would leave the bytes equal.
    const auto before = fs::last_write_time(path);
    CPRMediaFacts::readWavMeta(path);
    CPRMediaFacts::readBextUMID(path);
    EXPECT_EQ(WaveTestFiles::readFile(path), file);
    EXPECT_EQ(fs::last_write_time(path), before);
}

// The expected text is the basic UMID in uppercase hex, two digits per byte. The field in the file
// is 64 bytes long, and its tail is filled with 0x55 so that reporting too much of it would be
// visible.
TEST_F(CPRMediaFactsTest, BextUMIDIsTheBasicUMIDOfTheFirstLongEnoughBext) {
    Bytes material(16);
    for (std::size_t i = 0; i < material.size(); ++i) material[i] = std::byte(0xA0 + i);
    const Bytes umid = WaveTestFiles::basicUMID(material);
    Bytes umidField = umid;
    umidField.resize(64, std::byte{0x55});  // the extended half is never reported
    std::string expected;
    for (const auto b : umid) {
        // Three characters hold the two digits and the terminating zero that snprintf writes.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", std::to_integer<unsigned>(b));
        expected += hex;
    }
    const Bytes fmt = chunk("fmt ", fmtWith(1, 1, 48000, 16, 2));
    const Bytes data = chunk("data", Bytes(4, std::byte{0}));
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::optional<std::string> expected;
    };
    Bytes unlabeled = umidField;
    // Changes the first byte of the SMPTE label, which starts with 0x06. The rest of the field
    // stays as it was, so the label alone decides that there is no UMID.
    unlabeled[0] = std::byte{0x07};
    // The UMID field lies at bytes 348 to 411 of a bext body. In the cut-off case the chunk claims
    // 602 bytes but the file ends after 380, in the middle of the field, so part of a UMID is
    // present and must not be reported. The short bext of 100 bytes ends before the field begins,
    // and the search goes on to the next one.
    const std::vector<Case> cases = {
        {"one bext", {chunk("bext", WaveTestFiles::bextBody(0, umidField)), fmt, data}, expected},
        {"a short bext is skipped and a later one examined",
         {chunk("bext", Bytes(100, std::byte{0})), chunk("bext", WaveTestFiles::bextBody(0, umidField)), fmt, data},
         expected},
        {"no UMID label", {chunk("bext", WaveTestFiles::bextBody(0, unlabeled)), fmt, data}, std::nullopt},
        {"bext cut off before the UMID field ends",
         {chunk("fmt ", fmtWith(1, 1, 48000, 16, 2)), WaveTestFiles::withLE32At(chunk("bext", Bytes(380, std::byte{0})), 4, 602)},
         std::nullopt},
        {"no bext", {fmt, data}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(CPRMediaFacts::readBextUMID(write("bwf.wav", container("RIFF", "WAVE", test.chunks))), test.expected);
    }
    // A file that cannot be opened gives no UMID here, whereas readWavMeta throws for it.
    EXPECT_EQ(CPRMediaFacts::readBextUMID((folder.path() / "absent.wav").string()), std::nullopt);
}

// Everything the three header walks answer for a file, as one text.
std::string factsOf(const std::string& path) {
    std::string facts;
    try {
        const CPRWavMeta meta = CPRMediaFacts::readWavMeta(path);
        facts = std::to_string(meta.channels) + " channels, " + std::to_string(meta.sampleRate) + " Hz, " +
                std::to_string(meta.bitDepth) + " bits, " + std::to_string(meta.sampleCount) + " frames";
    } catch (const CPRError& error) {
        // The error text takes the place of the facts, so files that fail to read can be compared
        // in the same way as those that succeed.
        facts = error.what();
    }
    facts += " | " + CPRMediaFacts::wavTranscodeReason(path).value_or("linkable");
    return facts + " | " + CPRMediaFacts::readBextUMID(path).value_or("no UMID");
}

// A conversion's kept media heads (read first, then kept) give the walks the
// facts a plain read of the file gives: for headers longer than the first read,
// identity chunks behind the audio data, files cut short and the real recordings.
TEST_F(CPRMediaFactsTest, KeptMediaHeadsGiveTheSameFacts) {
    Bytes material(16);
    for (std::size_t i = 0; i < material.size(); ++i) material[i] = std::byte(0x10 + i);
    const Bytes umidField = WaveTestFiles::basicUMID(material);
    const Bytes fmt = chunk("fmt ", fmtWith(1, 2, 48000, 16, 4));
    const Bytes bext = chunk("bext", WaveTestFiles::bextBody(0, umidField));
    // The bext chunk starts at byte 12 + 24 + 5008 = 5044, behind the 5000 bytes of junk. Cutting
    // the file at 5100 leaves its 8-byte chunk header and 48 bytes of body. Dropping the last 1000
    // bytes leaves 3000 of audio, which is 750 frames of 4 bytes.
    const Bytes whole = container("RIFF", "WAVE", {fmt, chunk("JUNK", Bytes(5000, std::byte{0})), bext,
                                                   chunk("data", Bytes(4000, std::byte{3}))});
    std::vector<std::string> paths = {
        write("long header.wav", whole),
        write("bext behind the data.wav", container("RIFF", "WAVE", {fmt, chunk("data", Bytes(4000, std::byte{3})), bext})),
        write("ulaw.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtWith(7, 1, 8000, 8, 1)), chunk("data", Bytes(9))})),
        write("cut in the bext.wav", Bytes(whole.begin(), whole.begin() + 5100)),
        write("cut in the data.wav", Bytes(whole.begin(), whole.end() - 1000)),
        (folder.path() / "absent.wav").string(),
    };
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const fs::path& recording : SharedFixtures::corpusFiles("wav")) paths.push_back(recording.string());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Must be taken before the scope below exists, otherwise the reference answer would itself
        // come from kept heads.
        const std::string plain = factsOf(path);
        // Lives until the end of this iteration, so each path starts with a new scope. The first
        // call inside it meets a head that has not been read yet, the second one that has.
        const MediaHeaderMemo::Scope scope;
        EXPECT_EQ(factsOf(path), plain);
        EXPECT_EQ(factsOf(path), plain);
    }
}

TEST(CPRMediaFactsIdentifier, NameBasedIdentifierIsStableAndCarriesVersionAndVariant) {
    // SHA-1("abc") = A9993E36 4706816A BA3E2571 7850C26C 9CD0D89D.
    EXPECT_EQ(CPRMediaFacts::nameBasedUUIDHex("abc"), "A9993E364706416ABA3E25717850C26C");
    // The empty text is a valid input and also gives 32 digits.
    for (const std::string path : {"C:/Audio/Kick.wav", "/Volumes/Media/Gtr \xC3\xA9t\xC3\xA9.wav", ""}) {
        const std::string id = CPRMediaFacts::nameBasedUUIDHex(path);
        ASSERT_EQ(id.size(), 32U);
        EXPECT_EQ(id, CPRMediaFacts::nameBasedUUIDHex(path));
        EXPECT_EQ(id[12], '4');
        // The variant fixes the two top bits of this digit to binary 10, which leaves 8, 9, A or
        // B.
        EXPECT_NE(std::string("89AB").find(id[16]), std::string::npos);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    EXPECT_NE(CPRMediaFacts::nameBasedUUIDHex("a.wav"), CPRMediaFacts::nameBasedUUIDHex("b.wav"));
}

// The identifier as first written: the digest named by EVP_sha1() and each byte printed
// as two digits. The writer fetches the digest once and writes the digits by table.
std::string plainNameBasedUUIDHex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length < 16) return {};
    // Keeps the lower four bits and sets the upper four to 4; the next line keeps the lower six
    // bits of byte 8 and sets the top two to binary 10.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    std::string hex;
    for (int i = 0; i < 16; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        hex += pair;
    }
    return hex;
}

TEST(CPRMediaFactsIdentifier, NameBasedIdentifierMatchesThePlainDigestAndPrint) {
    // Every length up to past two SHA-1 blocks (the padding changes at 55, 56 and 64
    // bytes), of seeded bytes of any value, then media paths as clips name them.
    std::mt19937 random(20261230);
    // Drawn as int and then cast, because the standard does not allow a character type as the
    // parameter of this distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 140; ++length)
        for (int sample = 0; sample < 3; ++sample) {
            // The text may hold zero bytes anywhere, so its length has to come from the string's
            // size and not from a terminator.
            std::string text(length, '\0');
            for (auto& c : text) c = static_cast<char>(byte(random));
            texts.push_back(std::move(text));
        }
    for (int k = 0; k < 50; ++k) texts.push_back("/Volumes/Media/Session " + std::to_string(k) + "/Audio/Take_" + std::to_string(k * 7) + ".wav");
    std::set<char> digits;
    for (const auto& text : texts) {
        // Traces the length and not the text, which is mostly unprintable bytes.
        SCOPED_TRACE(text.size());
        const std::string id = CPRMediaFacts::nameBasedUUIDHex(text);
        ASSERT_EQ(id, plainNameBasedUUIDHex(text));
        digits.insert(id.begin(), id.end());
    }
    // A wrong entry in the writer's digit table can only be noticed if that digit occurs, so this
    // confirms that the comparisons above covered the whole table.
    EXPECT_EQ(digits.size(), 16U);  // every digit was written somewhere
}

TEST(CPRMediaFactsIdentifier, EachThreadsKeptContextAnswersAsTheFirstDigest) {
    // Each thread keeps its own context: a thread's first digest, one after a long text
    // left part of a block, and the same text again answer as the one-off digest, on the
    // thread that began here and on two more taking turns with it.
    const std::vector<std::string> texts = {"", std::string(63, 'x'), "C:/Audio/Kick.wav", std::string(200, '\xFF'), ""};
    const auto answers = [&texts] {
        std::vector<std::string> ids;
        for (const auto& text : texts) ids.push_back(CPRMediaFacts::nameBasedUUIDHex(text));
        return ids;
    };
    std::vector<std::string> expected;
    for (const auto& text : texts) expected.push_back(plainNameBasedUUIDHex(text));
    EXPECT_EQ(answers(), expected);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> onThread;
        // Joined at once, so onThread is complete before it is read and the threads never run side
        // by side. Each round starts a new thread, which has to set up its own context, and the
        // starting thread then answers again with the one it has kept.
        std::thread([&] { onThread = answers(); }).join();
        EXPECT_EQ(onThread, expected);
        EXPECT_EQ(answers(), expected);
    }
}

// Bytes per frame are the channels times the bits rounded up to whole bytes: 2 x 2 = 4 for 12
// bits, 2 x 3 = 6 for 20 bits, 6 x 3 = 18 for six channels of 24 bits.
TEST(CPRMediaFactsRecord, AudioFileRecordStatesWholeBytesPerFrame) {
    struct Case {
        CPRWavMeta meta;
        std::uint16_t bytesPerFrame;
    };
    const std::vector<Case> cases = {
        {{2, 48000, 16, 1000}, 4}, {{2, 48000, 12, 1000}, 4}, {{2, 48000, 20, 1000}, 6},
        {{1, 8000, 4, 30}, 1},     {{6, 48000, 24, 48000}, 18}, {{1, 44100, 32, 7}, 4},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.meta.bitDepth);
        // Filled with 0xEE so that a byte the writer leaves alone can be told from one it sets to
        // zero.
        std::vector<std::byte> record(24, std::byte{0xEE});
        // The content starts at byte 2 of the record, so the offsets read below are 4, 8, 10, 12
        // and 14 bytes into it. The last field is a 4-byte float that ends just before byte 20.
        CPRMediaFacts::writeAudioFileMetadata(record, 2, test.meta);
        EXPECT_EQ(readUInt32BE(record, 6), static_cast<std::uint32_t>(test.meta.sampleCount));
        EXPECT_EQ(readUInt16BE(record, 10), test.meta.bitDepth);
        EXPECT_EQ(readUInt16BE(record, 12), test.bytesPerFrame);
        EXPECT_EQ(readUInt16BE(record, 14), test.meta.channels);
        EXPECT_EQ(readFloat32BE(record, 16), static_cast<float>(test.meta.sampleRate));
        EXPECT_EQ(record[2], std::byte{0xEE});  // the first word of the content is not written
        EXPECT_EQ(record[20], std::byte{0xEE});
    }
    std::vector<std::byte> record(24);
    // The content takes 18 bytes, and 8 + 18 = 26 does not fit in a record of 24. The next two
    // calls start at 0 and do fit; they fail because the frame count exceeds 32 bits and 70000
    // channels exceed 16 bits.
    EXPECT_THROW(CPRMediaFacts::writeAudioFileMetadata(record, 8, {2, 48000, 16, 10}), CPRError);
    EXPECT_THROW(CPRMediaFacts::writeAudioFileMetadata(record, 0, {2, 48000, 16, 0x100000000LL}), CPRError);
    EXPECT_THROW(CPRMediaFacts::writeAudioFileMetadata(record, 0, {70000, 48000, 16, 10}), CPRError);
}

// The WAV files of the corpus, with what their headers state.
struct RealWav {
    const char* file;
    CPRWavMeta meta;
    std::optional<std::string> umid;
};

TEST(CPRMediaFactsRealFiles, RealWavHeadersAndUMIDs) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // An RF64 file with no frames is still a valid answer: its count is 0 and no error is raised.
    // The single UMID listed is 32 bytes long, printed as 64 digits.
    const std::vector<RealWav> files = {
        {"lordB8r-reaper__Vox - 001-01.wav", {1, 44100, 24, 156404}, std::nullopt},
        {"lordB8r-reaper__Zoom (monitor) - 003-01.wav", {2, 44100, 24, 70388}, std::nullopt},
        {"small__rf64.wav", {1, 44100, 8, 0}, std::nullopt},
        {"tears_dont_fall__03-Guitar1-240929_1600.wav", {1, 44100, 24, 242752}, std::nullopt},
        {"wavinfo__PT A101_4.A1.wav", {2, 48000, 24, 144140}, std::nullopt},
        {"wavinfo__izotoperx_cues_test.wav", {1, 48000, 32, 48000}, std::nullopt},
        {"wavinfo__umid.wav", {1, 44100, 24, 44100}, "060A2B340101010501010F1013000000AA02C3D5E5E5800033754F71BFE13E00"},
        {"wavinfo__wavinfo Test Project - Audio - 5.1.wav", {6, 48000, 24, 48000}, std::nullopt},
        {"wavinfo__wavinfo Test Project - Audio - Mono.wav", {1, 48000, 24, 48000}, std::nullopt},
        {"wavinfo__A101_3.WAV", {2, 48000, 24, 48044}, std::nullopt},
    };
    for (const auto& real : files) {
        SCOPED_TRACE(real.file);
        const std::string path = SharedFixtures::corpusFile("wav", real.file).string();
        EXPECT_EQ(CPRMediaFacts::readWavMeta(path), real.meta);
        // The Nuendo exports fill the UMID field without the SMPTE label: no UMID.
        EXPECT_EQ(CPRMediaFacts::readBextUMID(path), real.umid);
    }
}

// Audio written by ffmpeg: 16- and 24-bit samples then declared 12 and 20 bits (as
// recorders do; ffmpeg writes no such header itself), and encodings a project cannot
// link, which must go to transcoding.
class CPRMediaFactsFFmpegTest : public CPRMediaFactsTest {
protected:
    // Skipping here also keeps the test body from running, so make can dereference the optional
    // without testing it. The path from the locator wins over the fixed one.
    void SetUp() override {
        ffmpeg = MediaToolLocator::locate(MediaToolLocator::Tool::ffmpeg);
        if (!ffmpeg && std::filesystem::exists("/usr/bin/ffmpeg")) ffmpeg = "/usr/bin/ffmpeg";
        if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Writes half a second of a sine tone at 48000 Hz, which is 24000 frames whatever the codec or
    // channel count of a PCM file. The codec options have to come after the input and before the
    // output name, because ffmpeg applies options to the file that follows them.
    std::string make(const std::string& name, const std::vector<std::string>& codec, int channels = 2) {
        const fs::path out = folder.path() / name;
        std::vector<std::string> arguments = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              "sine=frequency=440:duration=0.5:sample_rate=48000", "-ac",
                                              std::to_string(channels)};
        arguments.insert(arguments.end(), codec.begin(), codec.end());
        arguments.push_back(out.string());
        MediaProcessRunner::run({.executable = *ffmpeg, .arguments = arguments, .timeoutSeconds = 60});
        return out.string();
    }
    // Rewrites the fmt chunk's bits-per-sample field (and an extensible header's valid
    // bits) of a file whose fmt chunk comes first.
    static void declareBits(const std::string& path, std::uint16_t bits) {
        Bytes bytes = WaveTestFiles::readFile(path);
        ASSERT_EQ(WaveTestFiles::textOf(Bytes(bytes.begin() + 12, bytes.begin() + 16)), "fmt ");
        // The fmt body starts at byte 20 with the format tag, and 0xFFFE is stored low byte first.
        // Bits per sample lie 14 bytes in, at 34; an extensible body continues with its extension
        // size at 36 and the valid bits at 38.
        const bool extensible = std::to_integer<int>(bytes[20]) == 0xFE && std::to_integer<int>(bytes[21]) == 0xFF;
        for (const std::size_t at : extensible ? std::vector<std::size_t>{34, 38} : std::vector<std::size_t>{34}) {
            bytes[at] = std::byte(bits & 0xFF);
            bytes[at + 1] = std::byte(bits >> 8);
        }
        WaveTestFiles::writeFile(path, bytes);
    }
    std::optional<fs::path> ffmpeg;
};

// The expected count stays 24000 after the bits are rewritten: 12-bit stereo still has 4-byte
// frames and 20-bit mono 3-byte frames. The float and 24-bit files are read just as ffmpeg wrote
// them.
TEST_F(CPRMediaFactsFFmpegTest, TwelveAndTwentyBitFilesCountFramesByTheirBlockAlignment) {
    const std::string twelve = make("twelve.wav", {"-c:a", "pcm_s16le"});
    declareBits(twelve, 12);
    EXPECT_EQ(CPRMediaFacts::readWavMeta(twelve), (CPRWavMeta{2, 48000, 12, 24000}));

    const std::string twenty = make("twenty.wav", {"-c:a", "pcm_s24le"}, 1);
    declareBits(twenty, 20);
    EXPECT_EQ(CPRMediaFacts::readWavMeta(twenty), (CPRWavMeta{1, 48000, 20, 24000}));

    const std::string floats = make("float.wav", {"-c:a", "pcm_f32le"});
    EXPECT_EQ(CPRMediaFacts::readWavMeta(floats), (CPRWavMeta{2, 48000, 32, 24000}));
    const std::string extensible = make("ext.wav", {"-c:a", "pcm_s24le"});
    EXPECT_EQ(CPRMediaFacts::readWavMeta(extensible), (CPRWavMeta{2, 48000, 24, 24000}));
}

TEST_F(CPRMediaFactsFFmpegTest, CompandedAndADPCMFilesGoToTranscoding) {
    struct Case {
        const char* codec;
        const char* named;
    };
    for (const Case test : {Case{"pcm_mulaw", "WAVE format 0x0007 (\xC2\xB5-law)"},
                            Case{"pcm_alaw", "WAVE format 0x0006 (A-law)"},
                            Case{"adpcm_ima_wav", "WAVE format 0x0011 (IMA ADPCM)"},
                            Case{"adpcm_ms", "WAVE format 0x0002 (Microsoft ADPCM)"}}) {
        SCOPED_TRACE(test.codec);
        const std::string path = make(std::string(test.codec) + ".wav", {"-c:a", test.codec}, 1);
        const auto reason = CPRMediaFacts::wavTranscodeReason(path);
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find(test.named), std::string::npos) << *reason;
        // The error thrown by readWavMeta and the transcoding reason must be the same text, path
        // included.
        EXPECT_EQ(messageOf(path), *reason);
    }
}

}  // namespace
