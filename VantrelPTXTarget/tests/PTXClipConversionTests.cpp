// A document with audio clips converted to a Pro Tools session by the
// target (projection, media placement, the session builder with the track,
// pool and clips writers) with a pack harvested at test time from real
// sessions, the written file read back through our Pro Tools reader: the same
// clips (file, offset into it, position, length), fades and clip gains.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/PTXTargetService.h"
#include "VantrelPTXTarget/tests/PTXHarvestedPacks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXTimelineLayout.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

// A known false positive of GCC 12: the custom-kind text of a track built field by field "may be used
// uninitialized" when the track is copied (-O3 inlining of the string's copy).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

namespace fs = std::filesystem;

TemplatePack harvested2019Pack() { return PTXHarvestedPacks::proTools2019(); }

TemplatePack harvestedPack(const char* emptySession = "escuela__Untitled.ptx") {
    return PTXHarvestedPacks::proTools2022Empty(emptySession);
}

// One mono track playing a one-second 48 kHz recording twice: from a quarter
// second in, with a fade-in, a fade-out and -6 dB of clip gain; and from its
// start, with a clip-gain envelope.
QRBSession document(const fs::path& tone) {
    QRBSession session;
    session.sampleRate = 48'000;
    session.poolFiles = {QRBPoolFile{.id = "tone", .path = tone.string(), .name = "Tone.wav", .mediaKind = QRBMediaKind::audio}};
    QRBNestedClip first{.name = "Tone", .sourceFile = tone.string(), .sourcePoolID = "tone", .start = 48'000, .end = 72'000,
                        .sourceIn = 12'000, .gainDB = -6.0};
    first.fades = {QRBFade{.direction = "fade_in", .start = 48'000, .duration = 480, .curveSlope = "standard"},
                   QRBFade{.direction = "fade_out", .start = 71'040, .duration = 960, .curveSlope = "s_curve"}};
    QRBNestedClip second{.name = "Tone", .sourceFile = tone.string(), .sourcePoolID = "tone", .start = 96'000, .end = 132'000,
                         .sourceIn = 0};
    second.gainBreakpoints = std::vector<QRBBreakpoint>{{.position = 0, .value = -3}, {.position = 24'000, .value = -9}};
    QRBTrack track{.name = "Vox", .format = "mono"};
    track.kind = QRBTrackKind{QRBTrackKind::audio};
    track.clips = {first, second};
    session.tracks = {track};
    return session;
}

struct Clip {
    std::int64_t start = 0, end = 0, sourceIn = 0;
    double gain = 0;
    std::vector<std::pair<std::string, std::int64_t>> fades;  // direction, length
    std::vector<std::pair<std::int64_t, double>> envelope;
    friend std::ostream& operator<<(std::ostream& out, const Clip& c) {
        out << c.start << "-" << c.end << " from " << c.sourceIn << " at " << c.gain << " dB";
        for (const auto& [d, l] : c.fades) out << " " << d << " " << l;
        return out;
    }
};

std::vector<Clip> clipsOf(const QRBTrack& track) {
    std::vector<Clip> out;
    for (const auto& c : track.clips) {
        Clip clip{c.start, c.end, c.sourceIn, c.gainDB.value_or(0), {}, {}};
        for (const auto& p : c.gainBreakpoints.value_or(std::vector<QRBBreakpoint>{})) clip.envelope.emplace_back(p.position, p.value);
        for (const auto& f : c.fades) clip.fades.emplace_back(f.direction, f.duration);
        std::sort(clip.fades.begin(), clip.fades.end());
        out.push_back(std::move(clip));
    }
    std::sort(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return a.start < b.start; });
    return out;
}

// What the registry audit finds in a written session: every stored address lands
// on a block of the content type its row expects.
std::vector<std::string> registryFindings(const fs::path& written) {
    std::vector<std::string> out;
    for (const auto& f : PTXRegistryAudit::audit(PTXWriteFixtures::descrambled(written)).findings) out.push_back(f.problem);
    return out;
}

// Writes a prepared session with the pack to Target/Song.ptx in the folder
// (media copied), checks its registry and reads it back through our reader.
PTXToQRBAdapter::Conversion writeAndReadBack(const PTXTargetPreparationResult& prepared,
                                             const PTXSessionBuilderAssembler& assembler, const TemplatePack& pack,
                                             const fs::path& folder) {
    const auto written = folder / "Target/Song.ptx";
    PTXTargetMaterializationRequest write;
    write.spec = prepared.spec;
    write.poolFiles = prepared.poolFiles;
    write.outputURL = written;
    write.copyMedia = true;
    write.findings = prepared.findings;
    write.assembler = &assembler;
    write.templates = &pack;
    PTXTargetService::materialize(write);
    EXPECT_THAT(registryFindings(written), ::testing::IsEmpty());
    return PTXToQRBAdapter::convert({.sessionURL = written});
}

TEST(PTXClipConversion, ClipsOffsetsFadesAndGainsReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
  for (const auto* emptySession : {"escuela__Untitled.ptx", "Musc156__Untitled.ptx"}) {
    SCOPED_TRACE(emptySession);
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
    WaveTestFiles::TemporaryFolder folder;
    fs::create_directories(folder / "Source");
    fs::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__wavinfo Test Project - Audio - Mono.wav"), folder / "Source/Tone.wav");
    PTXTargetPreparationRequest preparation;
    preparation.session = document(folder / "Source/Tone.wav");
    const auto prepared = PTXTargetPreparationService::prepare(preparation);
    const auto pack = std::string_view(emptySession) == "Musc156__Untitled.ptx" ? harvested2019Pack() : harvestedPack(emptySession);
    const PTXSessionBuilderAssembler assembler(&pack);
    const auto read = writeAndReadBack(prepared, assembler, pack, folder.path());
    const auto written = folder / "Target/Song.ptx";
    ASSERT_EQ(read.session.tracks.size(), 1u);
    const auto& track = read.session.tracks.front();
    EXPECT_EQ(track.name, "Vox");
    const auto clips = clipsOf(track);
    const std::vector<Clip> want = {{48'000, 72'000, 12'000, -6, {{"fade_in", 480}, {"fade_out", 960}}, {}},
                                    {96'000, 132'000, 0, 0, {}, {{0, -3}, {24'000, -9}}}};
    ASSERT_EQ(clips.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(clips[i]));
        EXPECT_NEAR(clips[i].start, want[i].start, 1);
        EXPECT_NEAR(clips[i].end, want[i].end, 1);
        EXPECT_NEAR(clips[i].sourceIn, want[i].sourceIn, 1);
        EXPECT_NEAR(clips[i].gain, want[i].gain, 0.01);
        EXPECT_EQ(clips[i].fades.size(), want[i].fades.size());
        for (std::size_t k = 0; k < std::min(clips[i].fades.size(), want[i].fades.size()); ++k) {
            EXPECT_EQ(clips[i].fades[k].first, want[i].fades[k].first);
            EXPECT_NEAR(clips[i].fades[k].second, want[i].fades[k].second, 1);
        }
    }
    EXPECT_EQ(clips[1].envelope, want[1].envelope);
    ASSERT_EQ(read.session.poolFiles.size(), 1u);
    EXPECT_EQ(fs::path(read.session.poolFiles.front().path).filename(), "Tone.wav");

    // The volume list names the volume the copied media lie on (the boot volume, under the
    // identifier the name table gives it), not the Mac volume of the session the pool's
    // templates came from nor the Windows drive of the empty session.
    {
        PTXReader reader(written);
        reader.loadBytes(PlatformFileIO::readFile(written));
        const std::vector<PTXSourceMedia::Volume> volumes{
            {.name = "Macintosh HD", .identifier = PTXPathDecomposition::volumeIdentifier("Macintosh HD"), .mountPoint = "/"}};
        EXPECT_EQ(PTXSourceMedia::readVolumes(reader), volumes);
    }

    // The items take the form of the empty session's version: type 2 of stored size 48 from
    // Pro Tools 2019 (whose timeline owner has no footer), type 3 of stored size 49 from 2022.
    const bool from2019 = std::string_view(emptySession) == "Musc156__Untitled.ptx";
    const auto bytes = PTXWriteFixtures::descrambled(written);
    const auto index = PTXStructureIndex::build(bytes, PTXStructureIndex::rootOffset);
    const auto owner = PTXStructureIndex::uniqueEntry(index.entries, 0x1054);
    ASSERT_TRUE(owner);
    const auto timeline = PTXTimelineLayout::parse(bytes, owner->offset, owner->size, owner->end);
    EXPECT_EQ(timeline.footer.begin == owner->end, from2019);
    std::size_t items = 0;
    for (const auto& row : timeline.rows)
        for (const auto& item : row.items) {
            ++items;
            EXPECT_EQ(std::to_integer<int>(bytes[static_cast<std::size_t>(item.offset + 1)]), from2019 ? 2 : 3);
            EXPECT_EQ(item.size, from2019 ? 48 : 49);
        }
    EXPECT_EQ(items, 4u) << "two clips and two fades";
  }
}

// A document playing a mono 16-bit file, a mono 24-bit file of the same name in
// another folder and a stereo 24-bit file, converted with the media copied, on
// the packs of Pro Tools 2019.6 and 2022.12: the written pool names each copy
// beside the session at its path, with the length, format and identity (the
// UMID this job wrote into the copy) that the copy on disk has, and each clip
// plays its file from its offset at its place, sample for sample.
TEST(PTXClipConversion, ThePoolNamesTheCopiedFilesWithTheirFormatsAndIdentities) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
    for (const bool from2019 : {true, false}) {
        SCOPED_TRACE(from2019 ? "2019.6" : "2022.12");
        WaveTestFiles::TemporaryFolder folder;
        struct Source {
            const char* id;
            const char* path;
            std::int64_t channels, bits, frames;
        };
        const Source sources[] = {{"kick-a", "Source/Drums/Kick.wav", 1, 16, 24'000},
                                  {"kick-b", "Source/Other/Kick.wav", 1, 24, 36'000},
                                  {"pad", "Source/Pad.wav", 2, 24, 96'000}};
        QRBSession session;
        session.sampleRate = 48'000;
        for (const auto& f : sources) {
            fs::create_directories((folder / f.path).parent_path());
            WaveTestFiles::writeFile(folder / f.path,
                                     WaveTestFiles::pcmWave(static_cast<int>(f.channels), 48'000, static_cast<int>(f.bits),
                                                            std::vector<std::int32_t>(static_cast<std::size_t>(f.frames * f.channels), 9)));
            session.poolFiles.push_back(
                QRBPoolFile{.id = f.id, .path = (folder / f.path).string(), .name = "Kick.wav", .mediaKind = QRBMediaKind::audio});
            session.poolFiles.back().name = fs::path(f.path).filename().string();
        }
        const auto clip = [&](std::size_t file, std::int64_t start, std::int64_t length, std::int64_t sourceIn) {
            return QRBNestedClip{.name = fs::path(sources[file].path).stem().string(), .sourceFile = session.poolFiles[file].path,
                                 .sourcePoolID = sources[file].id, .start = start, .end = start + length, .sourceIn = sourceIn};
        };
        QRBTrack drums{.name = "Drums", .format = "mono"};
        drums.kind = QRBTrackKind{QRBTrackKind::audio};
        drums.clips = {clip(0, 10'001, 20'000, 7), clip(1, 60'003, 30'000, 5'000)};
        QRBTrack pad{.name = "Pad", .format = "stereo"};
        pad.kind = QRBTrackKind{QRBTrackKind::audio};
        pad.clips = {clip(2, 4'321, 90'000, 1'234)};
        session.tracks = {drums, pad};

        PTXTargetPreparationRequest preparation;
        preparation.session = session;
        const auto prepared = PTXTargetPreparationService::prepare(preparation);
        const auto pack = from2019 ? harvested2019Pack() : harvestedPack();
        const PTXSessionBuilderAssembler assembler(&pack);
        const auto read = writeAndReadBack(prepared, assembler, pack, folder.path());
        const auto written = folder / "Target/Song.ptx";

        // The pool: each entry is a copy beside the session, as the copy on disk is.
        PTXReader reader(written);
        reader.loadBytes(PlatformFileIO::readFile(written));
        const auto entries = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
        ASSERT_EQ(entries.size(), 3u);
        std::map<std::int64_t, std::string> pathByLength;
        for (const auto& entry : entries) {
            SCOPED_TRACE(entry.name);
            ASSERT_TRUE(entry.absolutePath);
            const fs::path copy(*entry.absolutePath);
            EXPECT_EQ(copy.filename().string(), entry.name);
            EXPECT_TRUE(fs::exists(copy));
            EXPECT_EQ(fs::relative(copy, folder / "Target").string().find(".."), std::string::npos) << copy << " is not beside the session";
            const auto info = AudioFileProbe::probe(copy);
            EXPECT_EQ(entry.lengthSamples, static_cast<std::uint32_t>(info.frameCount));
            EXPECT_EQ(entry.format, (PTXAudioFileFormat{info.sampleRate, info.channels, info.bitDepth}));
            ASSERT_TRUE(info.bextData) << "the copy got no identity";
            std::string material;
            for (const auto b : *info.bextData) {
                constexpr char kHex[] = "0123456789abcdef";
                material += kHex[std::to_integer<int>(b) >> 4];
                material += kHex[std::to_integer<int>(b) & 15];
            }
            EXPECT_EQ(entry.materialKey, material);
            pathByLength[info.frameCount] = copy.string();
        }
        ASSERT_EQ(pathByLength.size(), 3u);
        std::set<PTXAudioFileFormat, decltype([](const auto& a, const auto& b) {
                     return std::tie(a.sampleRate, a.channels, a.bitDepth) < std::tie(b.sampleRate, b.channels, b.bitDepth);
                 })> formats;
        for (const auto& entry : entries)
            if (entry.format) formats.insert(*entry.format);
        EXPECT_EQ(formats.size(), 3u) << "mono 16-bit, mono 24-bit, stereo 24-bit";

        // The clips: each plays its file (known by its length) from its offset at its place.
        using Placed = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>;  // track, file, start, end, offset
        std::map<std::string, std::string> pathByID;
        for (const auto& f : read.session.poolFiles)
            if (f.id) pathByID[*f.id] = f.path;
        std::set<Placed> placed;
        for (const auto& track : read.session.tracks)
            for (const auto& c : track.clips) placed.emplace(track.name, pathByID[c.sourcePoolID.value_or("?")], c.start, c.end, c.sourceIn);
        EXPECT_EQ(placed, (std::set<Placed>{{"Drums", pathByLength[24'000], 10'001, 30'001, 7},
                                            {"Drums", pathByLength[36'000], 60'003, 90'003, 5'000},
                                            {"Pad", pathByLength[96'000], 4'321, 94'321, 1'234}}));
    }
}

// One clip of the read-back as its row, file and placement.
struct RowClip {
    std::int64_t row = 0;
    std::string file;
    std::int64_t sourceChannel = 0, start = 0, end = 0, sourceIn = 0;
    friend bool operator==(const RowClip&, const RowClip&) = default;
    friend std::ostream& operator<<(std::ostream& out, const RowClip& r) {
        return out << "row " << r.row << " " << r.file << ":" << r.sourceChannel << " " << r.start << "-" << r.end << " from " << r.sourceIn;
    }
};

// A stereo clip played from two mono files (Gtr.L.wav on the left row, Gtr.R.wav
// on the right), converted with the packs harvested from the real 2019.6
// sessions and from the 2022.12 empty session. The media preparation merges a
// complete pair into one stereo file, which the clip then plays (channel 0 on
// the left row, 1 on the right); a pair it cannot merge (one of them 8-bit)
// keeps both files in the pool, each played on its own row. Either way the
// track stays one stereo track.
TEST(PTXClipConversion, SplitMonoClipsReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
  // The pack of the 2019.6 sessions, and the 2022.12 empty session's (items of the 2022 form).
  for (const auto& [packName, pack] : std::vector<std::pair<std::string, TemplatePack>>{{"2019.6", harvested2019Pack()},
                                                                                        {"2022.12 empty", harvestedPack()}}) {
    SCOPED_TRACE(packName);
    const PTXSessionBuilderAssembler assembler(&pack);
    struct Case {
        const char* what;
        std::uint16_t leftBits;
        std::vector<std::string> pool;
        std::vector<RowClip> clips;
    };
    const Case kCases[] = {
        {"a pair the preparation merges", 16, {"Gtr.wav"}, {{0, "Gtr.wav", 0, 48'000, 72'000, 100}, {1, "Gtr.wav", 1, 48'000, 72'000, 100}}},
        {"a pair it cannot merge", 8, {"Gtr.L.wav", "Gtr.R.wav"},
         {{0, "Gtr.L.wav", 0, 48'000, 72'000, 100}, {1, "Gtr.R.wav", 0, 48'000, 72'000, 100}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WaveTestFiles::TemporaryFolder folder;
        fs::create_directories(folder / "Source");
        WaveTestFiles::writeFile(folder / "Source/Gtr.L.wav", WaveTestFiles::pcmWave(1, 48'000, c.leftBits, std::vector<std::int32_t>(48'000, 3)));
        WaveTestFiles::writeFile(folder / "Source/Gtr.R.wav", WaveTestFiles::pcmWave(1, 48'000, 16, std::vector<std::int32_t>(48'000, 5)));
        QRBSession session;
        session.sampleRate = 48'000;
        session.poolFiles = {
            QRBPoolFile{.id = "gl", .path = (folder / "Source/Gtr.L.wav").string(), .name = "Gtr.L.wav", .mediaKind = QRBMediaKind::audio},
            QRBPoolFile{.id = "gr", .path = (folder / "Source/Gtr.R.wav").string(), .name = "Gtr.R.wav", .mediaKind = QRBMediaKind::audio}};
        QRBNestedClip left{.name = "Gtr", .sourceFile = session.poolFiles[0].path, .sourcePoolID = "gl", .start = 48'000,
                           .end = 72'000, .sourceIn = 100, .chanTargetLane = 0};
        QRBNestedClip right = left;
        right.sourceFile = session.poolFiles[1].path;
        right.sourcePoolID = "gr";
        right.chanTargetLane = 1;
        QRBTrack track{.name = "Gtr", .format = "stereo"};
        track.kind = QRBTrackKind{QRBTrackKind::audio};
        track.clips = {left, right};
        session.tracks = {track};
        PTXTargetPreparationRequest preparation;
        preparation.session = session;
        const auto prepared = PTXTargetPreparationService::prepare(preparation);
        const auto read = writeAndReadBack(prepared, assembler, pack, folder.path());
        std::vector<std::string> pool;
        for (const auto& f : read.session.poolFiles) pool.push_back(fs::path(f.path).filename().string());
        EXPECT_THAT(pool, ::testing::UnorderedElementsAreArray(c.pool));
        ASSERT_EQ(read.session.tracks.size(), 1u);
        EXPECT_EQ(read.session.tracks.front().format, "stereo");
        std::vector<RowClip> clips;
        for (const auto& k : read.session.tracks.front().clips)
            clips.push_back({k.chanTargetLane.value_or(-1), fs::path(k.sourceFile.value_or("?")).filename().string(),
                             k.chanSourceStart.value_or(0), k.start, k.end, k.sourceIn});
        EXPECT_THAT(clips, ::testing::UnorderedElementsAreArray(c.clips));
    }
  }
}

// Two stereo takes played from split-mono files (A.L/A.R, then B.L/B.R), the
// second crossfading with the first on both rows: the pairs stay one stereo
// track (the rows are not taken for overlapping clips of one row), and each row
// reads back with its two clips and their crossfade. Merged pairs play the
// merged stereo files; pairs the preparation cannot merge keep their files.
TEST(PTXClipConversion, CrossfadesBetweenSplitMonoPairsReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
  for (const auto& [packName, pack] : std::vector<std::pair<std::string, TemplatePack>>{{"2019.6", harvested2019Pack()},
                                                                                        {"2022.12 empty", harvestedPack()}}) {
    SCOPED_TRACE(packName);
    const PTXSessionBuilderAssembler assembler(&pack);
    struct Case {
        const char* what;
        std::uint16_t leftBits;
        std::vector<RowClip> clips;
    };
    const Case kCases[] = {
        {"pairs the preparation merges", 16,
         {{0, "A.wav", 0, 48'000, 96'000, 100}, {1, "A.wav", 1, 48'000, 96'000, 100},
          {0, "B.wav", 0, 95'040, 144'000, 1'000}, {1, "B.wav", 1, 95'040, 144'000, 1'000}}},
        {"pairs it cannot merge", 8,
         {{0, "A.L.wav", 0, 48'000, 96'000, 100}, {1, "A.R.wav", 0, 48'000, 96'000, 100},
          {0, "B.L.wav", 0, 95'040, 144'000, 1'000}, {1, "B.R.wav", 0, 95'040, 144'000, 1'000}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WaveTestFiles::TemporaryFolder folder;
        fs::create_directories(folder / "Source");
        QRBSession session;
        session.sampleRate = 48'000;
        QRBTrack track{.name = "Gtr", .format = "stereo"};
        track.kind = QRBTrackKind{QRBTrackKind::audio};
        const QRBFade crossfade{.direction = "crossfade", .start = 95'040, .duration = 960, .curveSlope = "equal_power"};
        for (const auto& [take, start, end, sourceIn] : std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>>{
                 {"A", 48'000, 96'000, 100}, {"B", 95'040, 144'000, 1'000}})
            for (const auto& [suffix, row] : std::vector<std::pair<std::string, std::int64_t>>{{".L", 0}, {".R", 1}}) {
                const auto name = take + suffix + ".wav";
                const auto path = (folder / "Source" / name).string();
                WaveTestFiles::writeFile(path, WaveTestFiles::pcmWave(1, 48'000, row == 0 ? c.leftBits : 16,
                                                                      std::vector<std::int32_t>(96'000, 3 + static_cast<int>(row))));
                session.poolFiles.push_back(QRBPoolFile{.id = name, .path = path, .name = name, .mediaKind = QRBMediaKind::audio});
                QRBNestedClip clip{.name = take, .sourceFile = path, .sourcePoolID = name, .start = start, .end = end,
                                   .sourceIn = sourceIn, .chanTargetLane = row};
                clip.fades = {crossfade};
                track.clips.push_back(clip);
            }
        session.tracks = {track};
        PTXTargetPreparationRequest preparation;
        preparation.session = session;
        const auto prepared = PTXTargetPreparationService::prepare(preparation);
        const auto read = writeAndReadBack(prepared, assembler, pack, folder.path());
        ASSERT_EQ(read.session.tracks.size(), 1u);
        EXPECT_EQ(read.session.tracks.front().format, "stereo");
        std::vector<RowClip> clips;
        std::set<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>> crossfades;  // row, curve, start, length
        for (const auto& k : read.session.tracks.front().clips) {
            clips.push_back({k.chanTargetLane.value_or(-1), fs::path(k.sourceFile.value_or("?")).filename().string(),
                             k.chanSourceStart.value_or(0), k.start, k.end, k.sourceIn});
            for (const auto& f : k.fades)
                if (f.direction == "crossfade")
                    crossfades.emplace(k.chanTargetLane.value_or(-1), f.curveSlope.value_or("?"), f.start, f.duration);
        }
        EXPECT_THAT(clips, ::testing::UnorderedElementsAreArray(c.clips));
        EXPECT_EQ(crossfades, (std::set<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t>>{
                                  {0, "equal_power", 95'040, 960}, {1, "equal_power", 95'040, 960}}));
    }
  }
}

// Crossfades of each curve the document carries, between neighbouring clips of
// one track, converted with the packs harvested from the real 2019.6 sessions
// and from the 2022.12 empty session: each reads back as a crossfade of its
// curve and length. A curve a Pro Tools fade cannot hold ("custom") is written
// with the standard curve and named with its clip and track.
TEST(PTXClipConversion, CrossfadesOfEachCurveReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
  // The pack of the 2019.6 sessions, and the 2022.12 empty session's (items of the 2022 form).
  for (const auto& [packName, pack] : std::vector<std::pair<std::string, TemplatePack>>{{"2019.6", harvested2019Pack()},
                                                                                        {"2022.12 empty", harvestedPack()}}) {
    SCOPED_TRACE(packName);
    const PTXSessionBuilderAssembler assembler(&pack);
    WaveTestFiles::TemporaryFolder folder;
    fs::create_directories(folder / "Source");
    WaveTestFiles::writeFile(folder / "Source/Tone.wav", WaveTestFiles::pcmWave(1, 48'000, 16, std::vector<std::int32_t>(480'000, 9)));
    struct Case {
        const char* curve;
        std::int64_t length;
        const char* wantCurve;
    };
    const Case kCases[] = {{"standard", 960, "standard"},       {"equal_power", 960, "equal_power"}, {"equal_gain", 960, "equal_gain"},
                           {"s_curve", 960, "s_curve"},          {"equal_power", 70'000, "equal_power"},
                           {"s_curve", 70'000, "s_curve"},       {"custom", 960, "standard"}};
    QRBSession session;
    session.sampleRate = 48'000;
    const auto tone = (folder / "Source/Tone.wav").string();
    session.poolFiles = {QRBPoolFile{.id = "tone", .path = tone, .name = "Tone.wav", .mediaKind = QRBMediaKind::audio}};
    QRBTrack track{.name = "Mix", .format = "mono"};
    track.kind = QRBTrackKind{QRBTrackKind::audio};
    std::vector<std::pair<std::string, std::int64_t>> want;
    std::int64_t at = 0;
    int n = 0;
    for (const auto& c : kCases) {
        const auto name = "Take " + std::to_string(++n);
        QRBNestedClip first{.name = name + "a", .sourceFile = tone, .sourcePoolID = "tone", .start = at, .end = at + 100'000};
        QRBNestedClip second{.name = name + "b", .sourceFile = tone, .sourcePoolID = "tone", .start = at + 100'000 - c.length,
                             .end = at + 200'000, .sourceIn = 1'000};
        const QRBFade crossfade{.direction = "crossfade", .start = second.start, .duration = c.length, .curveSlope = c.curve};
        first.fades = {crossfade};
        second.fades = {crossfade};
        track.clips.push_back(first);
        track.clips.push_back(second);
        want.emplace_back(c.wantCurve, c.length);
        at += 400'000;
    }
    session.tracks = {track};
    PTXTargetPreparationRequest preparation;
    preparation.session = session;
    const auto prepared = PTXTargetPreparationService::prepare(preparation);
    std::vector<std::string> named;
    for (const auto& f : prepared.findings)
        if (f.category == "Fade shapes") named.push_back(f.message);
    EXPECT_THAT(named, ::testing::ElementsAre("The crossfade of clip 'Take 7a' on track 'Mix' has the curve 'custom', which a Pro "
                                              "Tools fade cannot hold; it is written with the standard curve.",
                                              "The crossfade of clip 'Take 7b' on track 'Mix' has the curve 'custom', which a Pro "
                                              "Tools fade cannot hold; it is written with the standard curve."));
    const auto read = writeAndReadBack(prepared, assembler, pack, folder.path());
    ASSERT_EQ(read.session.tracks.size(), 1u);
    std::set<std::pair<std::string, std::int64_t>> crossfades;  // a crossfade sits in both of its clips
    for (const auto& clip : read.session.tracks.front().clips)
        for (const auto& f : clip.fades)
            if (f.direction == "crossfade") crossfades.emplace(f.curveSlope.value_or("?") + "@" + std::to_string(f.start), f.duration);
    std::set<std::pair<std::string, std::int64_t>> expected;
    at = 0;
    for (const auto& [curve, length] : want) {
        expected.emplace(curve + "@" + std::to_string(at + 100'000 - length), length);
        at += 400'000;
    }
    EXPECT_EQ(crossfades, expected);
  }
}

// Clips with sync points on a track of samples and on a tick-based track,
// written on the packs of Pro Tools 2022.12 and 2019.6: the item placing each
// lies at its sync point and its region holds the sync offset, so read back
// every clip starts where it started, with its sync point (a Cubase take's sync
// point read 306 and 1075 samples late from sessions of the 2019 layout before).
TEST(PTXClipConversion, ClipsWithSyncPointsReadBackAtTheirStarts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto* emptySession : {"escuela__Untitled.ptx", "Musc156__Untitled.ptx"}) {
        SCOPED_TRACE(emptySession);
        WaveTestFiles::TemporaryFolder folder;
        fs::create_directories(folder / "Source");
        const auto tone = folder / "Source/Tone.wav";
        fs::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__wavinfo Test Project - Audio - Mono.wav"), tone);
        QRBSession session;
        session.sampleRate = 48'000;
        session.poolFiles = {QRBPoolFile{.id = "tone", .path = tone.string(), .name = "Tone.wav", .mediaKind = QRBMediaKind::audio}};
        const auto clip = [&](std::int64_t start, std::optional<std::int64_t> sync) {
            QRBNestedClip c{.name = "Take", .sourceFile = tone.string(), .sourcePoolID = "tone", .start = start,
                            .end = start + 24'000, .sourceIn = 6'000};
            c.syncOffsetSamples = sync;
            return c;
        };
        for (const bool ticks : {false, true}) {
            QRBTrack track{.name = ticks ? "Beats" : "Samples", .format = "mono"};
            track.kind = QRBTrackKind{QRBTrackKind::audio};
            track.isTickBased = ticks;
            track.clips = {clip(48'000, 306), clip(96'000, 1'075), clip(144'000, std::nullopt)};
            session.tracks.push_back(track);
        }
        PTXTargetPreparationRequest preparation;
        preparation.session = session;
        const auto prepared = PTXTargetPreparationService::prepare(preparation);
        const auto pack = std::string_view(emptySession) == "Musc156__Untitled.ptx" ? harvested2019Pack() : harvestedPack(emptySession);
        const PTXSessionBuilderAssembler assembler(&pack);
        const auto read = writeAndReadBack(prepared, assembler, pack, folder.path());
        ASSERT_EQ(read.session.tracks.size(), 2u);
        for (const auto& track : read.session.tracks) {
            SCOPED_TRACE(track.name);
            std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::optional<std::int64_t>>> got;
            for (const auto& c : track.clips) got.emplace_back(c.start, c.end, c.sourceIn, c.syncOffsetSamples);
            std::sort(got.begin(), got.end());
            using Want = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::optional<std::int64_t>>;
            EXPECT_EQ(got, (std::vector<Want>{{48'000, 72'000, 6'000, 306}, {96'000, 120'000, 6'000, 1'075},
                                              {144'000, 168'000, 6'000, std::nullopt}}));
        }
    }
}

}  // namespace
