/*
 * Checks how bext and iXML chunks are read from one WAVE file, adapted to a new file's path,
 * sample rate and channels, and written into that file. The tests call `makeChunks` and
 * `selectTracks` on in-memory sources, `read` on built and recorded files, and `apply` on whole
 * targets, whose bytes are then read back. Small helpers decode the little-endian fields, so
 * expected values don't depend on the code under test. Tests that touch the disk work in their own
 * `TemporaryFolder`, and those using real recordings start with the shared-fixtures macro.
 */
#include "VantrelMediaProcessing/WAVProductionMetadata.h"

#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace WaveTestFiles;
using WAVProductionMetadata::Source;
using ::testing::ElementsAre;
using ::testing::HasSubstr;


Bytes textBytes(std::string_view text) {
    return ascii(text);
}

// Reads the size field of a chunk built by makeChunk.
std::uint32_t chunkSize(const std::vector<std::byte>& chunk) {
    // The four size bytes follow the four-byte chunk id, lowest byte first: 80 02 00 00 gives
    // 0x280, or 640. The chunk must hold at least 8 bytes, as nothing here checks its length.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= std::to_integer<std::uint32_t>(chunk[4 + i]) << (8 * i);
    }
    return value;
}

std::string bodyText(const std::vector<std::byte>& chunk) {
    // The end comes from the size field and not from the vector's end, so a pad byte after an
    // odd-sized body stays out of the compared text.
    return textOf(Bytes(chunk.begin() + 8, chunk.begin() + 8 + chunkSize(chunk)));
}

std::uint64_t le64At(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        // Each byte is widened to 64 bits before the shift, because shifts of up to 56 would be
        // undefined on a 32-bit value. The caller must make sure that `at + 8` lies within the
        // bytes.
        value |= std::to_integer<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

Bytes bextWithText(std::uint64_t timeReference) {
    // The fixed part of a bext body is 602 bytes and the coding history follows it, so 640 leaves
    // 38 bytes for history. The 18 characters copied below fill bytes 602 to 619. Both copies
    // overwrite bytes in place, so the body keeps its size.
    auto body = bextBody(timeReference, {}, 640);
    const auto description = ascii("Scene 12 take 3");
    std::copy(description.begin(), description.end(), body.begin());
    const auto history = ascii("A=PCM,F=48000,W=24");
    std::copy(history.begin(), history.end(), body.begin() + 602);
    return body;
}

// The sample position appears twice in different forms: plain in BEXT and padded to ten digits in
// SPEED. A rewrite has to keep each form, so 48000 becomes 96000 while 0000048000 becomes
// 0000096000. NOTE stands for an element the rewrite doesn't know and must pass through.
const std::string kSourceIXML =
    "<BWFXML><FILE_UID>OLD</FILE_UID>"
    "<BEXT><BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH><BWF_TIME_REFERENCE_LOW>48000</BWF_TIME_REFERENCE_LOW></BEXT>"
    "<HISTORY><CURRENT_FILENAME>old.wav</CURRENT_FILENAME></HISTORY>"
    "<SPEED><FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>"
    "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
    "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0000048000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>"
    "<NOTE>kept</NOTE></BWFXML>";

TEST(WAVProductionMetadata, BuildsChunksThatIdentifyTheNewFile) {
    const Source source{bextWithText(48'000), textBytes(kSourceIXML), 48'000};
    // Going from 48000 to 96000 Hz doubles sample counts, so the time reference 48000 must become
    // 96000 to mark the same moment, one second in.
    const auto chunks = WAVProductionMetadata::makeChunks(source, "/out/Take 1.wav", 96'000, std::nullopt, {});

    const Bytes bext(chunks.bext.begin() + 8, chunks.bext.end());
    ASSERT_EQ(bext.size(), 640U);
    EXPECT_EQ(textOf(Bytes(bext.begin(), bext.begin() + 15)), "Scene 12 take 3");
    // One 16-byte identity shows up in three places: its first 16 hex digits here, all 16 bytes in
    // the second half of the 32 bytes at offset 348, and all 32 digits after "VTRL" in the iXML
    // FILE_UID. A change to how it is derived must keep the three in step.
    EXPECT_EQ(textOf(Bytes(bext.begin() + 288, bext.begin() + 304)), "8CB8F5164DE9D168");
    EXPECT_EQ(Bytes(bext.begin() + 304, bext.begin() + 320), Bytes(16, std::byte{0}));
    // In the bext layout the 64-bit time reference lies at 338, the version at 346 and the UMID at
    // 348.
    EXPECT_EQ(le64At(bext, 338), 96'000U);
    EXPECT_EQ(bext[346], std::byte{1});
    EXPECT_EQ(WAVProductionMetadata::hexBytes(std::span(bext).subspan(348, 32)),
              "060A2B340101010501010F10130000008CB8F5164DE9D168287C3F3A09797059");
    EXPECT_EQ(textOf(Bytes(bext.begin() + 602, bext.begin() + 620)), "A=PCM,F=48000,W=24");

    ASSERT_TRUE(chunks.ixml);
    EXPECT_EQ(bodyText(*chunks.ixml),
              "<BWFXML><FILE_UID>VTRL8CB8F5164DE9D168287C3F3A09797059</FILE_UID>"
              "<BEXT><BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH><BWF_TIME_REFERENCE_LOW>96000</BWF_TIME_REFERENCE_LOW></BEXT>"
              "<HISTORY><CURRENT_FILENAME>Take 1.wav</CURRENT_FILENAME></HISTORY>"
              "<SPEED><FILE_SAMPLE_RATE>96000</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLE_RATE>96000</TIMESTAMP_SAMPLE_RATE>"
              "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
              "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0000096000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>"
              "<NOTE>kept</NOTE></BWFXML>");
    // The count includes each chunk's 8-byte header, so this bext contributes 648 bytes and not
    // 640.
    EXPECT_EQ(WAVProductionMetadata::chunkByteCount(chunks), chunks.bext.size() + chunks.ixml->size());

    // The same location always gets the same identities, however it is spelled.
    const auto again = WAVProductionMetadata::makeChunks(source, "/out/sub/../Take 1.wav", 96'000, std::nullopt, {});
    EXPECT_EQ(again.bext, chunks.bext);
    // Only the file name differs here, so the difference in the bext has to come from the target
    // path.
    EXPECT_NE(WAVProductionMetadata::makeChunks(source, "/out/Take 2.wav", 96'000, std::nullopt, {}).bext, chunks.bext);
}

TEST(WAVProductionMetadata, HandlesIncompleteAndUnusualSources) {
    const auto ixmlWith = [](std::string inner) { return textBytes("<BWFXML>" + inner + "</BWFXML>"); };
    struct Case {
        const char* name;
        std::optional<Source> source;
        std::filesystem::path target;
        std::uint32_t rate;
        std::uint64_t timeReference;
        std::optional<std::string> ixml;  // none: no iXML chunk
    };
    // The scaled case crosses the 32-bit boundary: HI 1 and LO 2 mean 0x1'0000'0002, and doubling
    // for 44100 to 88200 gives HI 2 and LO 4. A rate of 0 on either side means unknown and turns
    // scaling off, so 1000 stays 1000. The bytes C3 28 are invalid UTF-8 because C3 needs a
    // continuation byte; that iXML is dropped while the bext is still used. In the last case `$1`
    // must survive as text although it looks like a regex group reference, and the element
    // carrying an attribute is left alone.
    const Case cases[] = {
        {"no source", std::nullopt, "/o/a.wav", 48'000, 0, std::nullopt},
        {"bext without iXML", Source{bextBody(1000), std::nullopt, 48'000}, "/o/a.wav", 48'000, 1000, std::nullopt},
        {"iXML that is not UTF-8", Source{bextBody(1000), Bytes{std::byte{0xC3}, std::byte{0x28}}, 48'000}, "/o/a.wav",
         48'000, 1000, std::nullopt},
        {"iXML without bext keeps its time reference",
         Source{std::nullopt,
                ixmlWith("<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000001</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                         "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0000000002</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"),
                44'100},
         "/o/a.wav", 88'200, 0x1'0000'0002ULL * 2,
         "<BWFXML><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000002</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
         "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0000000004</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></BWFXML>"},
        {"unknown target rate changes no rate", Source{bextBody(1000), ixmlWith("<FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE>"), 48'000},
         "/o/a.wav", 0, 1000, "<BWFXML><FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE></BWFXML>"},
        {"unknown source rate keeps the time reference", Source{bextBody(1000), std::nullopt, 0}, "/o/a.wav", 96'000, 1000,
         std::nullopt},
        {"every occurrence, names escaped, $1 kept",
         Source{bextBody(7), ixmlWith("<CURRENT_FILENAME>x</CURRENT_FILENAME><A><CURRENT_FILENAME>\ny\n</CURRENT_FILENAME></A>"
                                      "<CURRENT_FILENAME attr=\"1\">z</CURRENT_FILENAME>"),
                48'000},
         "/o/R&B <mix> $1.wav", 48'000, 7,
         "<BWFXML><CURRENT_FILENAME>R&amp;B &lt;mix&gt; $1.wav</CURRENT_FILENAME><A><CURRENT_FILENAME>R&amp;B &lt;mix&gt; $1.wav"
         "</CURRENT_FILENAME></A><CURRENT_FILENAME attr=\"1\">z</CURRENT_FILENAME></BWFXML>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chunks = WAVProductionMetadata::makeChunks(c.source, c.target, c.rate, std::nullopt, {});
        // A bext is made in every case, even with no source at all: an 8-byte header plus the
        // 602-byte fixed part. This is an ASSERT because the read at offset 338 below needs those
        // bytes.
        ASSERT_EQ(chunks.bext.size(), 8U + 602U);
        const Bytes body(chunks.bext.begin() + 8, chunks.bext.end());
        EXPECT_EQ(le64At(body, 338), c.timeReference);
        EXPECT_EQ(chunks.ixml.has_value(), c.ixml.has_value());
        // A mismatch in presence is already reported above; this guard only keeps an absent
        // optional from being dereferenced.
        if (chunks.ixml && c.ixml) {
            EXPECT_EQ(bodyText(*chunks.ixml), *c.ixml);
        }
    }
}

TEST(WAVProductionMetadata, FitsTheTrackListToTheNewChannels) {
    const auto track = [](int index, const char* name) {
        return "<TRACK><INTERLEAVE_INDEX>" + std::to_string(index) + "</INTERLEAVE_INDEX><NAME>" + name + "</NAME></TRACK>";
    };
    const std::string three = "<BWFXML><TRACK_LIST><TRACK_COUNT>3</TRACK_COUNT>" + track(1, "Boom") +
                              track(2, "Lav") + track(3, "Plant") + "</TRACK_LIST></BWFXML>";
    // Builds the expected list in the form a rewritten one takes: the count first, then one track
    // per line with CRLF between them. An untouched list keeps its original spacing, which lets
    // the comparisons tell a rebuilt list from one returned as it was.
    const auto rebuilt = [&](std::vector<std::pair<int, const char*>> tracks) {
        std::string list = "<BWFXML><TRACK_LIST>\r\n<TRACK_COUNT>" + std::to_string(tracks.size()) + "</TRACK_COUNT>\r\n";
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            list += (i > 0 ? "\r\n" : "") + track(tracks[i].first, tracks[i].second);
        }
        return list + "\r\n</TRACK_LIST></BWFXML>";
    };
    // The selection holds 1-based source channels in output order, and tracks are renumbered from
    // 1. So {2, 2} gives Lav twice, as tracks 1 and 2, and {3, 1} gives Plant and then Boom. With
    // {0, 4} no number lies within 1 to 3, and the text comes back unchanged.
    EXPECT_EQ(WAVProductionMetadata::selectTracks(three, {2, 2}), rebuilt({{1, "Lav"}, {2, "Lav"}}));
    EXPECT_EQ(WAVProductionMetadata::selectTracks(three, {3, 1}), rebuilt({{1, "Plant"}, {2, "Boom"}}));
    EXPECT_EQ(WAVProductionMetadata::selectTracks(three, {0, 4}), three);

    // A merge takes the first track of each input.
    const Source left{bextBody(0), textBytes("<BWFXML><TRACK_LIST>" + track(1, "L") + "</TRACK_LIST></BWFXML>"), 48'000};
    const Source right{bextBody(0), textBytes("<BWFXML><TRACK_LIST>" + track(1, "R") + "</TRACK_LIST></BWFXML>"), 48'000};
    const Source bare{bextBody(0), std::nullopt, 48'000};
    // The middle input has no iXML and adds no track, and the numbering closes up: R becomes track
    // 2 although its file is the third input. The sources have no TRACK_COUNT, yet the merged list
    // must state 2.
    const auto chunks = WAVProductionMetadata::makeChunks(left, "/o/m.wav", 48'000, std::nullopt, {left, bare, right});
    ASSERT_TRUE(chunks.ixml);
    EXPECT_EQ(bodyText(*chunks.ixml), rebuilt({{1, "L"}, {2, "R"}}));
}

TEST(WAVProductionMetadata, ReadsTheLastChunksOfWAVAndRF64Files) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        Bytes file;
        std::optional<Source> expected;
    };
    const auto fmt = chunk("fmt ", fmtBody(1, 1, 44'100, 16));
    // An absent result means the file is not a RIFF, RF64 or BW64 WAVE file, while a `Source` with
    // two empty chunks means a WAVE file without metadata. In the RF64 case the data chunk states
    // 0xFFFFFFFF, so the walk must take the length 6 from ds64 to land on the iXML behind it. The
    // bext stating 5000 bytes has only 10; it is ignored, but the rate already read from fmt is
    // kept.
    const Case cases[] = {
        {"last bext and iXML win", container("RIFF", "WAVE", {fmt, chunk("bext", ascii("one")), chunk("iXML", ascii("<a/>")),
                                                              chunk("data", Bytes(4)), chunk("bext", ascii("two"))}),
         Source{ascii("two"), ascii("<a/>"), 44'100}},
        {"RF64 data size from ds64 reaches the trailing iXML",
         container("RF64", "WAVE", {chunk("ds64", ds64Body(0, 6, 0)), fmt, concat({ascii("data"), le32(0xFFFF'FFFF), Bytes(6)}),
                                    chunk("iXML", ascii("<b/>"))}),
         Source{std::nullopt, ascii("<b/>"), 44'100}},
        {"BW64 read alike", container("BW64", "WAVE", {chunk("ds64", ds64Body(0, 0, 0)), fmt, chunk("bext", ascii("x"))}),
         Source{ascii("x"), std::nullopt, 44'100}},
        {"chunk longer than the file ends the walk", concat({container("RIFF", "WAVE", {fmt}), ascii("bext"), le32(5000), Bytes(10)}),
         Source{std::nullopt, std::nullopt, 44'100}},
        {"AIFF is not read", container("FORM", "AIFF", {chunk("COMM", commBody(1, 0, 16, 44'100), true)}), std::nullopt},
        {"RIFF of another form", container("RIFF", "AVI ", {fmt}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "m.wav", c.file);
        EXPECT_EQ(WAVProductionMetadata::read(folder / "m.wav"), c.expected);
    }
    // Reading a missing file gives no value instead of throwing, unlike `apply`, which throws when
    // its target is missing.
    EXPECT_EQ(WAVProductionMetadata::read(folder / "missing.wav"), std::nullopt);
}

// The metadata chunks of the real recordings, wherever in the file they lie.
TEST(WAVProductionMetadata, ReadsTheMetadataOfEveryRealRecording) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        bool wave;
        std::optional<std::size_t> bext;
        std::optional<std::size_t> ixml;
        std::uint32_t rate;
        const char* inIXML;
    };
    // An empty optional means the chunk is absent, and the sizes count the body without its
    // header. A bext of 858 bytes is thus the 602 fixed bytes plus 256 of coding history.
    const Case cases[] = {
        {"Cat5TV-audiotest__test.aifc", false, {}, {}, 0, ""},
        {"Cat5TV-audiotest__test.aiff", false, {}, {}, 0, ""},
        {"lordB8r-reaper__Vox - 001-01.wav", true, 602, {}, 44'100, ""},
        {"lordB8r-reaper__Zoom (monitor) - 003-01.wav", true, 602, {}, 44'100, ""},
        {"small__rf64.wav", true, {}, {}, 44'100, ""},
        {"tears_dont_fall__03-Guitar1-240929_1600.wav", true, 602, {}, 44'100, ""},
        {"tears_dont_fall__06-Jasper-240929_1408.wav", true, 602, {}, 44'100, ""},
        {"wavinfo__A101_3.WAV", true, 858, 5226, 48'000, "<TAKE>3</TAKE>"},
        {"wavinfo__PT A101_4.A1.wav", true, 858, 5226, 48'000, "<SCENE>A101</SCENE>"},
        {"wavinfo__izotoperx_cues_test.wav", true, {}, {}, 48'000, ""},
        {"wavinfo__umid.wav", true, 602, {}, 44'100, ""},
        {"wavinfo__wavinfo Test Project - Audio - 5.1.wav", true, 802, 3384, 48'000, "<PROJECT>wavinfo Test Project</PROJECT>"},
        {"wavinfo__wavinfo Test Project - Audio - Mono.wav", true, 802, 2634, 48'000,
         "<BWF_TIME_REFERENCE_LOW>172800000</BWF_TIME_REFERENCE_LOW>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto source = WAVProductionMetadata::read(SharedFixtures::corpusFile("wav", c.file));
        // Stops the test on a mismatch, since the checks below dereference the source. The two
        // AIFF recordings are expected to give none and are skipped.
        ASSERT_EQ(source.has_value(), c.wave);
        if (!source) {
            continue;
        }
        EXPECT_EQ(source->bext ? std::optional(source->bext->size()) : std::nullopt, c.bext);
        EXPECT_EQ(source->ixml ? std::optional(source->ixml->size()) : std::nullopt, c.ixml);
        EXPECT_EQ(source->sampleRate, c.rate);
        if (source->ixml) {
            EXPECT_THAT(textOf(*source->ixml), HasSubstr(c.inIXML));
        }
    }
}

TEST(WAVProductionMetadata, RewritesATargetAroundItsAudioData) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    TemporaryFolder folder;
    const auto source = folder / "A101_3.WAV";
    std::filesystem::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__A101_3.WAV"), source);
    const auto audio = Bytes{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}, std::byte{6}};
    const auto target = folder / "Take & Mix.wav";
    writeFile(target, container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48'000, 24)), chunk("odd ", ascii("abc")),
                                                 chunk("bext", bextBody(5)), chunk("data", audio),
                                                 chunk("LIST", ascii("INFOtest")), chunk("iXML", ascii("<old/>"))}));
    // A leftover under the temporary name used for this target must neither block the rewrite nor
    // survive it; the folder listing at the end checks for that.
    writeFile(folder / ".Take & Mix.wav.metadata-tmp", ascii("stale"));

    WAVProductionMetadata::apply(source, target, 48'000);

    const auto result = readFile(target);
    // The old bext and iXML are gone from their places, and the new pair stands directly before
    // the audio data, although the target had its iXML last. Other chunks keep their order,
    // including "odd ", whose 3-byte body needs a pad byte.
    EXPECT_THAT(chunkIds(result), ElementsAre("fmt ", "odd ", "bext", "iXML", "data", "LIST"));
    // The RIFF size field counts everything after the first 8 bytes, so it has to follow the
    // change in metadata size.
    EXPECT_EQ(le32(static_cast<std::uint32_t>(result.size() - 8)), Bytes(result.begin() + 4, result.begin() + 8));
    EXPECT_EQ(chunkBody(result, "data"), audio);
    EXPECT_EQ(chunkBody(result, "odd "), ascii("abc"));
    EXPECT_THAT(textOf(*chunkBody(result, "iXML")), HasSubstr("<CURRENT_FILENAME>Take &amp; Mix.wav</CURRENT_FILENAME>"));
    EXPECT_THAT(textOf(*chunkBody(result, "iXML")), HasSubstr("<SCENE>A101</SCENE>"));
    const auto info = AudioFileProbe::readHeader(target);
    // The rates are equal, so the source's value is carried over unscaled. It exceeds
    // 2'147'483'647, so it would turn negative if any step held it as a signed 32-bit number.
    EXPECT_EQ(info.timeReference, 2'191'661'476);
    const auto fingerprint = WAVProductionMetadata::pathFingerprint(target, 0);
    EXPECT_EQ(info.bextData, std::vector<std::byte>(fingerprint.begin(), fingerprint.end()));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"A101_3.WAV", "Take & Mix.wav"}));
    EXPECT_EQ(readFile(source), readFile(SharedFixtures::corpusFile("wav", "wavinfo__A101_3.WAV")));
}

TEST(WAVProductionMetadata, RewritesAnRF64TargetKeepingItsSizeFields) {
    TemporaryFolder folder;
    const auto source = folder / "source.wav";
    writeFile(source, pcmWave(1, 48'000, 16, {1, 2}, {chunk("bext", bextBody(48'000))}));
    const auto target = folder / "target.wav";
    const auto audio = Bytes(10, std::byte{7});
    writeFile(target, container("RF64", "WAVE", {chunk("ds64", ds64Body(0, audio.size(), 5)), chunk("fmt ", fmtBody(1, 1, 96'000, 16)),
                                                 concat({ascii("data"), le32(0xFFFF'FFFF), audio})}));

    WAVProductionMetadata::apply(source, target, 96'000);

    const auto result = readFile(target);
    EXPECT_EQ(Bytes(result.begin() + 4, result.begin() + 8), le32(0xFFFF'FFFF));
    // The ds64 body starts at byte 20, after the 12-byte file header and the 8-byte chunk header,
    // and opens with the 64-bit file size. The real size goes there, while the 32-bit field at
    // byte 4 keeps its 0xFFFFFFFF marker.
    EXPECT_EQ(le64At(result, 20), result.size() - 8);
    EXPECT_THAT(chunkIds(result), ElementsAre("ds64", "fmt ", "bext", "data"));
    EXPECT_EQ(Bytes(result.end() - 10, result.end()), audio);
    EXPECT_EQ(AudioFileProbe::readHeader(target).timeReference, 96'000);
}

TEST(WAVProductionMetadata, LeavesTheTargetAsItWasWhenNothingIsWritten) {
    TemporaryFolder folder;
    const auto withMetadata = folder / "meta.wav";
    writeFile(withMetadata, pcmWave(1, 48'000, 16, {1}, {chunk("bext", bextBody(1))}));
    const auto plain = folder / "plain.wav";
    writeFile(plain, pcmWave(1, 48'000, 16, {1, 2, 3}));
    const auto cutList = folder / "cut-list.wav";
    auto cutBytes = container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 1, 48'000, 16)), chunk("LIST", ascii("INFOISFT"))});
    // The fmt chunk ends at 12 + 8 + 16 = 36, and LIST would end at 36 + 8 + 8 = 52. Cutting 3
    // bytes leaves 49, the end named in the expected message.
    cutBytes.resize(cutBytes.size() - 3);  // the LIST chunk at byte 36 now runs past the end
    writeFile(cutList, cutBytes);
    const auto notWave = folder / "notes.txt";
    // The text begins with "RIFF", so the first four bytes alone would pass; it is the form id at
    // bytes 8 to 11 that tells it apart from a WAVE file.
    writeFile(notWave, ascii("RIFF-like but not a wave file"));
    const auto plainBytes = readFile(plain);

    // A source without metadata changes nothing.
    WAVProductionMetadata::apply(plain, plain, 48'000);
    EXPECT_EQ(readFile(plain), plainBytes);

    struct Case {
        const char* name;
        std::filesystem::path target;
        WAVProductionMetadata::WAVProductionMetadataError::Code code;
        std::string message;
    };
    const Case cases[] = {
        {"target is not a WAVE file", notWave, WAVProductionMetadata::WAVProductionMetadataError::Code::corruptFile, "notes.txt: not a RIFF or RF64 WAVE file"},
        {"target is missing", folder / "gone.wav", WAVProductionMetadata::WAVProductionMetadataError::Code::readUnknown, "gone.wav"},
        {"a chunk runs past the end", cutList, WAVProductionMetadata::WAVProductionMetadataError::Code::corruptFile,
         "cut-list.wav: the 'LIST' chunk at byte 36 states 8 bytes, but the file ends at byte 49"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WAVProductionMetadata::apply(withMetadata, c.target, 48'000);
            // Reached only when `apply` returns normally; FAIL records the failure and leaves the
            // test. An exception of another type isn't caught here and fails the test as well.
            FAIL() << "no error";
        } catch (const WAVProductionMetadata::WAVProductionMetadataError& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
    EXPECT_EQ(readFile(notWave), ascii("RIFF-like but not a wave file"));
    EXPECT_EQ(readFile(cutList), cutBytes);
    // Besides the unchanged bytes, the listing shows that no temporary file stayed behind and that
    // the missing target was not created.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"cut-list.wav", "meta.wav", "notes.txt", "plain.wav"}));
}

}  // namespace
