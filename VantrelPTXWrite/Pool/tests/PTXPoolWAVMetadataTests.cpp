// The identity chunks written into WAV files the job created, read back by the
// header probe; copies of the real WAV fixtures and small files built in code.
#include "VantrelPTXWrite/Pool/PTXPoolWAVMetadata.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace WaveTestFiles;
using PTXPoolWAVMetadata::Half;
using testing::ElementsAre;
using testing::HasSubstr;

// Half is a fixed block of eight bytes, so it becomes a vector here to compare directly with
// slices of a file and with the probe's optional bextData.
Bytes asBytes(const Half& h) { return Bytes(h.begin(), h.end()); }

// The lookup is dereferenced unchecked, so the file must have a data chunk. Comparing digests
// keeps a failure on a long recording from printing its audio.
std::string dataDigest(const Bytes& file) { return SHA256Digest::hex(*chunkBody(file, "data")); }

// Every RIFF WAV of the corpus, copied: after the injection the probe reads the
// returned material number from the file, the bext time reference and the
// format are those of the original, the audio is byte-identical, and a second
// injection leaves the file as it is.
TEST(PTXPoolWAVMetadataRealFiles, CopiesOfTheRealWAVFilesGetTheirIdentity) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    int injected = 0;
    for (const auto& original : SharedFixtures::corpusFiles("wav", ".wav")) {
        const auto bytes = readFile(original);
        // The length test comes first because the id is cut from the first four bytes, which a
        // shorter file may not have.
        if (bytes.size() < 12 || textOf(Bytes(bytes.begin(), bytes.begin() + 4)) != "RIFF") continue;
        SCOPED_TRACE(original.filename().string());
        const auto copy = folder / original.filename().string();
        writeFile(copy, bytes);
        // This has to be read before the injection, which rewrites the copy in place.
        const auto before = AudioFileProbe::readHeader(copy);
        const auto identity = PTXPoolWAVMetadata::injectMediaMetadata(copy);
        const auto& first = identity.first;
        const auto after = AudioFileProbe::readHeader(copy);
        const auto written = readFile(copy);
        EXPECT_EQ(after.bextData, asBytes(first));
        const auto bext = *chunkBody(written, "bext");
        if (identity.second) {
            // The UMID field begins at 348 of the bext body and its 16-byte material number 16
            // bytes into that, so the slice is 364 to 380: the first half, then the second.
            EXPECT_EQ(Bytes(bext.begin() + 348 + 16, bext.begin() + 348 + 32), concat({asBytes(first), asBytes(*identity.second)}));
        } else {
            EXPECT_EQ(bext, *chunkBody(bytes, "bext")) << "only a bext chunk with its own UMID keeps no second half of ours";
        }
        // A missing time reference counts as 0, so a file that had no bext chunk may gain one
        // whose reference is 0 and still compare equal.
        EXPECT_EQ(after.timeReference.value_or(0), before.timeReference.value_or(0));
        EXPECT_EQ(after.frameCount, before.frameCount);
        EXPECT_EQ(after.sampleRate, before.sampleRate);
        EXPECT_EQ(after.channels, before.channels);
        EXPECT_EQ(dataDigest(written), dataDigest(bytes));
        // The regn chunk must carry the same half as the bext chunk, or readers of the two would
        // identify the file differently.
        EXPECT_EQ(PTXPoolWAVMetadata::readRegnIdentifier(written), first);
        if (before.bextData) {
            EXPECT_EQ(after.bextData, before.bextData) << "a file's own identity is kept";
        }
        // The whole pair is compared, so a second half that was absent the first time must be
        // absent again.
        EXPECT_EQ(PTXPoolWAVMetadata::injectMediaMetadata(copy), identity);
        EXPECT_EQ(readFile(copy), written);
        EXPECT_EQ(readFile(original), bytes);
        ++injected;
    }
    // Without this the test would pass having checked nothing, if the corpus held no file that
    // gets past the RIFF filter.
    EXPECT_GT(injected, 0);
    EXPECT_THAT(folder.entries(), testing::Each(testing::Not(HasSubstr(".vtrl-tmp"))));
}

TEST(PTXPoolWAVMetadataRealFiles, RF64IsRefusedAndLeftAlone) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto original = SharedFixtures::corpusFile("wav", "small__rf64.wav");
    const auto copy = folder / "small__rf64.wav";
    writeFile(copy, readFile(original));
    try {
        PTXPoolWAVMetadata::injectMediaMetadata(copy);
        FAIL() << "no error";
    } catch (const BuildFailure& e) {
        // A failure with another code is rethrown, so it shows up as an unexpected exception and
        // not as a mismatched message.
        if (e.code != BuildFailure::Code::pool) throw;
        EXPECT_THAT(e.what(), testing::StartsWith("Invalid audio file: small__rf64.wav: RF64 is not supported"));
    }
    EXPECT_EQ(readFile(copy), readFile(original));
}

// The length is even, so a data chunk holding it needs no pad byte and the chunk order cases stay
// free of padding.
const Bytes kPCM = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};

Bytes wave(const std::vector<Bytes>& chunks) { return container("RIFF", "WAVE", chunks); }

// Builds a 64-byte UMID field whose material number counts up from the given byte: 0x30 gives 0x30
// to 0x37 as first half and 0x38 to 0x3F as second, so swapped halves would show. The rest after
// the basic UMID is zero.
Bytes umidField(std::uint8_t first) {
    Bytes material;
    for (int i = 0; i < 16; ++i) material.push_back(static_cast<std::byte>(first + i));
    auto umid = basicUMID(material);
    umid.resize(64, std::byte{0});
    return umid;
}

struct Result {
    Bytes file;
    Half first;
    std::optional<Half> second;
};

// Every call overwrites the same take.wav, so a test that probes the file on disk must do so
// before it injects the next one.
Result inject(const TemporaryFolder& folder, const Bytes& file) {
    const auto path = folder / "take.wav";
    writeFile(path, file);
    const auto identity = PTXPoolWAVMetadata::injectMediaMetadata(path);
    return {readFile(path), identity.first, identity.second};
}

TEST(PTXPoolWAVMetadata, ChunksWrittenForEachStartingPoint) {
    const TemporaryFolder folder;
    const auto fmt = chunk("fmt ", fmtBody(1, 1, 48'000, 16));
    const auto data = chunk("data", kPCM);
    struct Case {
        const char* name;
        Bytes file;
        // The complete order of ids in the result, so a duplicated, dropped or moved chunk fails
        // as well as a missing one. Added chunks go directly in front of the audio, and those
        // already present keep their place.
        std::vector<std::string> wantChunks;
    };
    const Case kCases[] = {
        {"nothing yet", wave({fmt, data}), {"fmt ", "bext", "umid", "regn", "data"}},
        // The bext chunk behind the audio, with an empty UMID, is completed where it
        // is: no second bext chunk goes in front of the audio.
        {"empty bext behind the audio", wave({fmt, data, chunk("bext", bextBody(4800))}), {"fmt ", "umid", "regn", "data", "bext"}},
        {"empty chunk before the bext", wave({fmt, chunk("JUNK", {}), chunk("bext", bextBody(4800)), data}),
         {"fmt ", "JUNK", "bext", "umid", "regn", "data"}},
        {"list after the audio", wave({fmt, data, chunk("LIST", ascii("INFOabcd"))}), {"fmt ", "bext", "umid", "regn", "data", "LIST"}},
        {"32-byte umid", wave({fmt, chunk("umid", concat({basicUMID(Bytes(16, std::byte{7}))})), data}),
         {"fmt ", "bext", "umid", "regn", "data"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto r = inject(folder, c.file);
        EXPECT_EQ(chunkIds(r.file), c.wantChunks);
        EXPECT_EQ(*chunkBody(r.file, "data"), kPCM);
        // This also holds for the case that starts with a 32-byte umid chunk: its body is
        // replaced, and the id list shows that no second one is added.
        EXPECT_EQ(chunkBody(r.file, "umid")->size(), 24u);
        const auto bext = *chunkBody(r.file, "bext");
        EXPECT_EQ(Bytes(bext.begin() + 348 + 16, bext.begin() + 348 + 24), asBytes(r.first));
        ASSERT_TRUE(r.second);
        EXPECT_EQ(Bytes(bext.begin() + 348 + 24, bext.begin() + 348 + 32), asBytes(*r.second));
        const auto probed = AudioFileProbe::readHeader(folder / "take.wav");
        EXPECT_EQ(probed.bextData, asBytes(r.first));
    }
}

TEST(PTXPoolWAVMetadata, RecordingMetadataSurvives) {
    const TemporaryFolder folder;
    const auto fmt = chunk("fmt ", fmtBody(1, 1, 48'000, 16));
    auto described = bextBody(96'000);
    const std::string description = "Take 3, room mic";
    // The description opens the bext body, and this text is exactly 16 characters, the length
    // compared below.
    std::copy(description.begin(), description.end(), reinterpret_cast<char*>(described.data()));
    const auto r = inject(folder, wave({fmt, chunk("bext", described), chunk("data", kPCM)}));
    const auto bext = *chunkBody(r.file, "bext");
    EXPECT_EQ(textOf(Bytes(bext.begin(), bext.begin() + 16)), description);
    EXPECT_EQ(AudioFileProbe::readHeader(folder / "take.wav").timeReference, 96'000);
    // Offset 346 is the low byte of the bext version, just ahead of the UMID. It must be 1, since
    // version 0 defines no UMID field.
    EXPECT_EQ(bext[346], std::byte{1});

    // A bext chunk that carries its UMID is kept byte for byte.
    const auto field = umidField(0x30);
    const auto identified = bextBody(1, field);
    const auto kept = inject(folder, wave({fmt, chunk("bext", identified), chunk("data", kPCM)}));
    EXPECT_EQ(*chunkBody(kept.file, "bext"), identified);
    // With the field built from 0x30 the returned first half is 0x30 to 0x37, taken from the file
    // and not derived anew.
    EXPECT_EQ(asBytes(kept.first), Bytes(field.begin() + 16, field.begin() + 24));
    EXPECT_EQ(asBytes(*kept.second), Bytes(field.begin() + 24, field.begin() + 32));
}

TEST(PTXPoolWAVMetadata, OddAudioKeepsItsPadByteOrItsAbsence) {
    const TemporaryFolder folder;
    const auto fmt = chunk("fmt ", fmtBody(1, 1, 8'000, 8));
    const Bytes odd = {std::byte{9}, std::byte{8}, std::byte{7}};
    auto withPad = wave({fmt, chunk("data", odd)});
    // A non-zero pad byte tells one carried over from the input apart from one freshly written as
    // zero.
    withPad.back() = std::byte{0x55};
    const auto padded = inject(folder, withPad);
    EXPECT_EQ(padded.file.back(), std::byte{0x55});
    auto withoutPad = withPad;
    withoutPad.pop_back();
    // The RIFF size leaves out its own 8-byte header, so it has to shrink with the removed pad
    // byte to match the file's end.
    withoutPad = withLE32At(withoutPad, 4, static_cast<std::uint32_t>(withoutPad.size() - 8));
    const auto unpadded = inject(folder, withoutPad);
    // Everything in front of the three audio bytes has even length, so an odd total means that no
    // pad byte was appended.
    EXPECT_EQ(unpadded.file.size() % 2, 1u);
    EXPECT_EQ(Bytes(unpadded.file.end() - 3, unpadded.file.end()), odd);
}

TEST(PTXPoolWAVMetadata, FilesThatCannotBeRewrittenAreLeftAlone) {
    const TemporaryFolder folder;
    const auto fmt = chunk("fmt ", fmtBody(1, 1, 48'000, 16));
    const auto good = wave({fmt, chunk("data", kPCM)});
    struct Case {
        const char* name;
        Bytes file;
        std::string want;
    };
    // Each case breaks one thing. In the third, offset 16 is the size field of the fmt chunk whose
    // header starts at 12, hence the 12 and 1000 in the message; in the last, three stray bytes
    // are too few for an 8-byte chunk header.
    const Case kCases[] = {
        {"header only", concat({ascii("RIFF"), le32(4), ascii("WAVE")}), "no reachable data chunk"},
        {"not RIFF", concat({ascii("RIFX"), Bytes(good.begin() + 4, good.end())}), "missing RIFF id"},
        {"chunk past the end", withLE32At(good, 16, 1000), "chunk 'fmt ' at 12 size 1000 extends beyond EOF"},
        {"bytes after the last chunk", concat({good, Bytes(3, std::byte{0})}), "truncated chunk header at"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "bad.wav";
        writeFile(path, c.file);
        try {
            PTXPoolWAVMetadata::injectMediaMetadata(path);
            FAIL() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::pool) throw;
            EXPECT_THAT(e.what(), HasSubstr(c.want));
        }
        EXPECT_EQ(readFile(path), c.file);
    }
    // All cases share one file name, so a single entry here shows that no failed attempt left
    // another file behind.
    EXPECT_THAT(folder.entries(), ElementsAre("bad.wav"));
}

TEST(PTXPoolWAVMetadata, DerivedHalvesAndReferences) {
    const Bytes prefix = ascii("RIFF....WAVE");
    // The following checks repeat this call with one argument changed at a time, the third, the
    // name and the last, and each change must alter the result.
    const auto first = PTXPoolWAVMetadata::materialNumberHalf("a.wav", prefix, 0, 100);
    const auto second = PTXPoolWAVMetadata::materialNumberHalf("a.wav", prefix, 8, 100);
    EXPECT_NE(first, second);
    EXPECT_NE(PTXPoolWAVMetadata::materialNumberHalf("b.wav", prefix, 0, 100), first);
    EXPECT_NE(PTXPoolWAVMetadata::materialNumberHalf("a.wav", prefix, 0, 101), first);
    EXPECT_EQ(PTXPoolWAVMetadata::taggedNameDigest("abc", 16, 1),
              Bytes(*std::make_optional([] {
                  Bytes all;
                  // The literal is split because a hex escape takes in all hex digits that follow,
                  // and a, b and c are hex digits. The digest covers the tag byte 1 and then the
                  // name.
                  const auto hex = SHA256Digest::hex(ascii("\x01" "abc"));
                  // Two hex digits make a byte, so the first 32 digits give the 16 bytes asked for
                  // and the rest of the digest is dropped.
                  for (std::size_t i = 0; i < 32; i += 2) all.push_back(static_cast<std::byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
                  return all;
              }())));
    const Half h = {std::byte{0}, std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}, std::byte{6}, std::byte{0xFF}};
    const auto [reference, umid] = PTXPoolWAVMetadata::makeBextIdentity(h, h);
    // Each byte of the half becomes two characters: 0x00 gives aa, 0x06 gives ag and 0xFF gives
    // p/, so eight bytes fill 16 characters.
    EXPECT_EQ(textOf(Bytes(reference.begin(), reference.begin() + 16)), "aaabacadaeafagp/");
    // Comparing up to the end also fixes the reference at 32 bytes, the unused half being zeros.
    EXPECT_EQ(Bytes(reference.begin() + 16, reference.end()), Bytes(16, std::byte{0}));
}

}  // namespace
