// Every reader of audio headers, given damaged files: truncated at every length
// of the header and with random bytes overwritten. Each must answer or refuse
// with its own error, and the metadata rewrite must leave a damaged target
// either rewritten or untouched.

#include "VantrelMediaProcessing/WAVMerger.h"
#include "VantrelMediaProcessing/WAVProductionMetadata.h"

#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace WaveTestFiles;

std::vector<Bytes> wellFormedFiles() {
    const auto fmt = chunk("fmt ", fmtBody(1, 2, 48'000, 24));
    const auto ixml = chunk("iXML", ascii("<BWFXML><TRACK_LIST><TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX></TRACK></TRACK_LIST></BWFXML>"));
    return {
        container("RIFF", "WAVE", {chunk("bext", bextBody(48'000, basicUMID(Bytes(16, std::byte{9})))), ixml, fmt,
                                   chunk("data", Bytes(60)), chunk("umid", basicUMID(Bytes(16, std::byte{3})))}),
        container("RF64", "WAVE", {chunk("ds64", ds64Body(0, 60, 10)), fmt, chunk("bext", bextBody(7)), chunk("data", Bytes(60))}),
        container("FORM", "AIFC", {chunk("COMM", concat({commBody(2, 10, 16, 44'100), ascii("NONE"), Bytes(2)}), true),
                                   chunk("SSND", Bytes(48), true)}),
    };
}

// Runs every reader on the file; a refusal must be the reader's own error.
void readEveryWay(const std::filesystem::path& file, const std::filesystem::path& source) {
    try {
        AudioFileProbe::readHeader(file);
    } catch (const AudioFileProbe::ProbeError&) {
    }
    try {
        WAVMerger::readWAVInfo(file);
    } catch (const WAVMerger::MergeError&) {
    }
    WAVProductionMetadata::read(file);
    const auto before = readFile(file);
    try {
        WAVProductionMetadata::apply(source, file, 48'000);
    } catch (const WAVProductionMetadata::WAVProductionMetadataError&) {
        EXPECT_EQ(readFile(file), before);
    }
}

TEST(DamagedHeaders, AreRefusedOrReadNeverCrashing) {
    TemporaryFolder folder;
    const auto source = folder / "source.wav";
    writeFile(source, wellFormedFiles().front());
    const auto file = folder / "damaged.wav";
    std::mt19937 random(20240929);
    for (const auto& original : wellFormedFiles()) {
        for (std::size_t length = 0; length <= original.size(); ++length) {
            SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
            writeFile(file, Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)));
            readEveryWay(file, source);
        }
        for (int round = 0; round < 200; ++round) {
            auto damaged = original;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) {
                damaged[random() % damaged.size()] = static_cast<std::byte>(random() % 4 == 0 ? 0xFF : random());
            }
            SCOPED_TRACE("round " + std::to_string(round));
            writeFile(file, damaged);
            readEveryWay(file, source);
        }
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"damaged.wav", "source.wav"}));
}

// What readWAVInfo answers for the file (named by a path object or by its text):
// its facts, or the text of its refusal.
template <typename File>
std::string wavInfoOutcome(const File& file) {
    try {
        const WAVMerger::WAVInfo info = WAVMerger::readWAVInfo(file);
        return "rate " + std::to_string(info.sampleRate) + ", bits " + std::to_string(info.bitsPerSample) +
               ", channels " + std::to_string(info.channels) + ", data " + std::to_string(info.dataOffset) + "+" +
               std::to_string(info.dataSize) + ", frames " + std::to_string(info.frameCount) + ", big " +
               std::to_string(info.bigEndian) + ", float " + std::to_string(info.isFloat) + ", signed 8 " +
               std::to_string(info.signedEightBit) + ", tag " + std::to_string(info.encodedFormatTag);
    } catch (const WAVMerger::MergeError& error) {
        return error.what();
    }
}

// The header read from a conversion's kept media heads (first read and kept
// read), and read by the path's text rather than a path object, answers as the
// plain read of the file does, refusals word for word, for damaged files and
// for the real recordings of the corpus alike.
TEST(DamagedHeaders, ReadTheSameFromTheKeptHeads) {
    TemporaryFolder folder;
    std::mt19937 random(20251230);
    int index = 0;
    const auto compareAt = [](const std::filesystem::path& file) {
        const std::string plain = wavInfoOutcome(file);
        EXPECT_EQ(wavInfoOutcome(file.native()), plain);
        const MediaHeaderMemo::Scope scope;
        EXPECT_EQ(wavInfoOutcome(file.native()), plain);
        EXPECT_EQ(wavInfoOutcome(file), plain);
        EXPECT_EQ(wavInfoOutcome(file.native()), plain);
    };
    const auto compare = [&](const Bytes& bytes) {
        const auto file = folder / ("case " + std::to_string(index++) + ".wav");
        writeFile(file, bytes);
        compareAt(file);
    };
    compareAt(folder / "missing.wav");
    compareAt(folder.path());
    for (const auto& original : wellFormedFiles()) {
        for (std::size_t length = 0; length <= original.size(); ++length)
            compare(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)));
        for (int round = 0; round < 100; ++round) {
            auto damaged = original;
            for (int i = 0; i < 3; ++i) damaged[random() % damaged.size()] = static_cast<std::byte>(random());
            compare(damaged);
        }
    }
    // A header longer than the first read, and chunks behind the audio data.
    compare(container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48'000, 16)), chunk("JUNK", Bytes(9000)),
                                       chunk("data", Bytes(400)), chunk("LIST", Bytes(30))}));
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto recordings = SharedFixtures::corpusFiles("wav");
    ASSERT_FALSE(recordings.empty());
    for (const auto& recording : recordings) {
        SCOPED_TRACE(recording.filename().string());
        compareAt(recording);
    }
}

}  // namespace
