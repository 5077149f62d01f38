// Sessions with clips built by the session builder with the track, pool and
// clip writers on the real empty session of Pro Tools 2022.12 (the embedded
// default), read back through our reader: the same clips (file, offset into
// it, length, position, channel), clip gains and fades.
#include "VantrelPTXWrite/Pool/PTXClipSessionWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXFadeReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXTimelineLayout.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <optional>
#include <tuple>

namespace {

using Bytes = std::vector<std::byte>;

struct File {
    std::string id, path;
    std::int64_t frames = 0, channels = 1;
    std::optional<std::int64_t> timeReference;
};

// The disk as the pool sees it: the listed files with their facts.
PTXPoolPreparation::Media mediaOf(const std::vector<File>& files) {
    auto facts = std::make_shared<std::map<std::string, AudioFileInfo>>();
    for (const auto& f : files)
        (*facts)[f.path] = {.fileName = f.path.substr(f.path.find_last_of('/') + 1), .frameCount = f.frames,
                            .sampleRate = 48'000, .channels = f.channels, .bitDepth = 24, .timeReference = f.timeReference};
    return {.exists = [facts](const std::string& p) { return facts->contains(p); },
            .probe = [facts](const std::string& p) -> std::optional<AudioFileInfo> {
                const auto found = facts->find(p);
                return found == facts->end() ? std::nullopt : std::optional(found->second);
            },
            .isAudio = [facts](const std::string& p) { return facts->contains(p); }};
}

PTXSessionSpec specOf(const std::vector<File>& files) {
    PTXSessionSpec spec;
    for (const auto& f : files)
        spec.poolFiles.push_back({.id = f.id, .path = f.path, .displayName = f.path.substr(f.path.find_last_of('/') + 1)});
    return spec;
}

PTXSessionBuildResult build(const PTXSessionSpec& spec, const TemplatePack& pack, const PTXPoolPreparation::Media& media) {
    auto random = PTXRandomSource::seeded(11);
    PTXSessionWriters writers;
    writers.tracks = [&](const PTXTrackStep& s, PTXRandomSource& r) { PTXTrackPhase::write(s, r, pack); };
    writers.pool = [&](const PTXPoolStep& s, PTXRandomSource& r) { PTXPoolSessionWriter::write(s, pack, {}, media, r); };
    writers.clips = [&](const PTXClipStep& s, PTXRandomSource& r) { PTXClipSessionWriter::write(s, r, pack, {}, media); };
    return PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Media/Song"}, random, writers);
}

struct ReadClip {
    std::string track;
    std::int64_t channel = 0;
    std::string region;
    std::string file;
    std::int64_t sourceOffset = 0, start = 0, length = 0;
    std::int64_t sourceChannel = 0;
    double gain = 0;
    bool muted = false;
    friend bool operator==(const ReadClip&, const ReadClip&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ReadClip& c) {
        return out << c.track << "/" << c.channel << " " << c.region << " <" << c.file << ":" << c.sourceChannel << "> off "
                   << c.sourceOffset << " at " << c.start << " len " << c.length << " gain " << c.gain << (c.muted ? " muted" : "");
    }
};

struct ReadFade {
    std::string track;
    std::string kind, shape;
    std::int64_t position = 0, length = 0;
    friend bool operator==(const ReadFade&, const ReadFade&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ReadFade& f) {
        return out << f.track << " " << f.kind << " " << f.shape << " at " << f.position << " len " << f.length;
    }
};

struct ReadSession {
    std::vector<ReadClip> clips;
    std::vector<ReadFade> fades;
    std::vector<std::vector<std::pair<std::int64_t, double>>> gainRows;
    std::vector<std::string> diagnostics;  // the kinds of finding
};

ReadSession readBack(const Bytes& plain) {
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(plain, std::to_integer<std::uint8_t>(plain[19])));
    ReadSession out;
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    const auto pool = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
    auto regions = PTXRegionReader::readPlaylistRegionLists(reader);
    for (auto& r : regions)
        if (r.fileIndex >= 0 && r.fileIndex < static_cast<std::int64_t>(pool.size()))
            r.sourceFile = pool[static_cast<std::size_t>(r.fileIndex)].absolutePath.value_or("?");
    const auto index = PTXClipGainReader::readClipGainIndexByRegion(reader);
    for (const auto& p : PTXTimelineReader::readClipPlacements(reader, tracks, regions, index)) {
        const auto& r = regions.at(static_cast<std::size_t>(p.regionIndex));
        out.clips.push_back({p.trackName, p.channelIndex, p.regionName, r.sourceFile, r.sourceOffset, p.start, p.length,
                             r.childIndex.value_or(-1), p.gain, p.isMuted});
    }
    for (const auto& f : PTXFadeReader::readFades(reader, tracks))
        out.fades.push_back({f.trackName, f.kind, f.shape, f.start, f.settingsLength});
    for (const auto& row : PTXClipGainReader::readClipGainTable(reader)) {
        out.gainRows.push_back(row.hasEnvelope ? row.points : std::vector<std::pair<std::int64_t, double>>{{0, row.gain}});
    }
    for (const auto& d : reader.diagnostics()) out.diagnostics.push_back(d.family);
    return out;
}

// The kinds of finding our reader reports on the pack's empty session itself (its clip colour mode).
std::vector<std::string> emptySessionDiagnostics(const TemplatePack& pack) {
    const auto& empty = TemplatePacks::find(pack, "ptx.session.empty")->bytes;
    PTXReader reader("empty.ptx");
    reader.loadBytes(PTXCrypto::encrypt(empty, std::to_integer<std::uint8_t>(empty[19])));
    (void)PTXGenerationReader::readCountedRegistryTracks(reader);
    std::vector<std::string> out;
    for (const auto& d : reader.diagnostics()) out.push_back(d.family);
    return out;
}

PTXTrackSpec stereoTrack(const std::string& name, std::vector<PTXClipSpec> clips) {
    return {.name = name, .type = "audio", .format = "stereo", .clips = std::move(clips)};
}

const std::vector<File> kFiles = {
    {"kick", "/Volumes/Media/Song/Audio Files/Kick.wav", 480'000, 1},
    {"pad", "/Volumes/Media/Song/Audio Files/Pad.wav", 2'000'000, 2},
    {"vox-a", "/Volumes/Media/Song/Audio Files/Vox.wav", 300'000, 1},
    {"vox-b", "/Volumes/Media/Other/Audio Files/Vox.wav", 20'000'000, 1},
};

// Mono clips on a stereo track play their one channel on both rows; a stereo
// file's clip plays channel 0 and 1; two files named alike in different
// folders stay apart; offsets into the files, sync offsets, colours and mute
// states are kept.
TEST(PTXClipSessionWriter, ClipsOfMonoStereoAndLikeNamedFilesReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    auto spec = specOf(kFiles);
    spec.tracks.push_back(stereoTrack(
        "Drums", {{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = 48'000, .end = 96'000, .sourceIn = 1'000,
                   .name = "Kick A", .chanSourceCount = 1},
                  {.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = 144'000, .end = 192'000, .sourceIn = 0,
                   .name = "Kick B", .muted = true, .chanSourceCount = 1}}));
    spec.tracks.push_back(stereoTrack(
        "Keys", {{.sourceFile = kFiles[1].path, .sourcePoolID = "pad", .start = 0, .end = 1'500'000, .sourceIn = 480'000,
                  .name = "Pad"},
                 {.sourceFile = kFiles[2].path, .sourcePoolID = "vox-a", .start = 1'600'000, .end = 1'700'000, .sourceIn = 5,
                  .name = "Vox", .chanSourceCount = 1},
                 {.sourceFile = kFiles[3].path, .sourcePoolID = "vox-b", .start = 1'800'000, .end = 19'000'000,
                  .sourceIn = 17'000, .name = "Vox", .chanSourceCount = 1}}));
    const auto built = build(spec, pack, mediaOf(kFiles));
    EXPECT_THAT(PTXRegistryAudit::audit(built.session).findings, testing::IsEmpty());
    const auto read = readBack(built.session);
    const std::string a = "/Volumes/Media/Song/Audio Files/", b = "/Volumes/Media/Other/Audio Files/";
    std::vector<ReadClip> want;
    for (std::int64_t c = 0; c < 2; ++c) {
        want.push_back({"Drums", c, c == 0 ? "Kick A.L" : "Kick A.R", a + "Kick.wav", 1'000, 48'000, 48'000, 0, 0, false});
        want.push_back({"Drums", c, c == 0 ? "Kick B.L" : "Kick B.R", a + "Kick.wav", 0, 144'000, 48'000, 0, 0, true});
    }
    for (std::int64_t c = 0; c < 2; ++c) {
        const std::string s = c == 0 ? ".L" : ".R";
        want.push_back({"Keys", c, "Pad" + s, a + "Pad.wav", 480'000, 0, 1'500'000, c, 0, false});
        want.push_back({"Keys", c, "Vox-01" + s, a + "Vox.wav", 5, 1'600'000, 100'000, 0, 0, false});
        want.push_back({"Keys", c, "Vox-02" + s, b + "Vox.wav", 17'000, 1'800'000, 17'200'000, 0, 0, false});
    }
    EXPECT_THAT(read.clips, testing::UnorderedElementsAreArray(want));
    EXPECT_THAT(read.fades, testing::IsEmpty());
    EXPECT_THAT(read.gainRows, testing::IsEmpty());
    EXPECT_THAT(read.diagnostics, testing::IsSubsetOf(emptySessionDiagnostics(pack)));
}

// A stereo clip played from two mono files, one per row (split-mono): both files
// are in the pool, each row plays its own file's one channel, and the two rows
// of one clip share its name and number. A mono file without a row plays its
// one channel on both rows. A row the track does not have is named in a note.
TEST(PTXClipSessionWriter, SplitMonoClipsPlayEachFileOnItsRow) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const std::vector<File> files = {{"gl", "/Volumes/Media/Song/Audio Files/Gtr.L.wav", 480'000, 1},
                                     {"gr", "/Volumes/Media/Song/Audio Files/Gtr.R.wav", 480'000, 1},
                                     {"kick", "/Volumes/Media/Song/Audio Files/Kick.wav", 480'000, 1}};
    const auto onRow = [&](const File& f, std::int64_t row, std::int64_t start, std::int64_t sourceIn) {
        return PTXClipSpec{.sourceFile = f.path, .sourcePoolID = f.id, .start = start, .end = start + 24'000, .sourceIn = sourceIn,
                           .name = "Gtr", .targetLane = row};
    };
    auto spec = specOf(files);
    spec.tracks.push_back(stereoTrack("Gtr", {onRow(files[0], 0, 48'000, 100), onRow(files[1], 1, 48'000, 100),
                                              {.sourceFile = files[2].path, .sourcePoolID = "kick", .start = 96'000,
                                               .end = 120'000, .name = "Kick"},
                                              onRow(files[1], 1, 144'000, 7), onRow(files[0], 0, 144'000, 7)}));
    auto stray = onRow(files[2], 2, 200'000, 0);
    stray.name = "Stray";
    spec.tracks.push_back(stereoTrack("Keys", {stray}));
    const auto built = build(spec, pack, mediaOf(files));
    EXPECT_THAT(PTXRegistryAudit::audit(built.session).findings, testing::IsEmpty());
    const std::string a = "/Volumes/Media/Song/Audio Files/";
    const std::vector<ReadClip> want = {
        {"Gtr", 0, "Gtr-01.L", a + "Gtr.L.wav", 100, 48'000, 24'000, 0, 0, false},
        {"Gtr", 1, "Gtr-01.R", a + "Gtr.R.wav", 100, 48'000, 24'000, 0, 0, false},
        {"Gtr", 0, "Kick.L", a + "Kick.wav", 0, 96'000, 24'000, 0, 0, false},
        {"Gtr", 1, "Kick.R", a + "Kick.wav", 0, 96'000, 24'000, 0, 0, false},
        {"Gtr", 0, "Gtr-02.L", a + "Gtr.L.wav", 7, 144'000, 24'000, 0, 0, false},
        {"Gtr", 1, "Gtr-02.R", a + "Gtr.R.wav", 7, 144'000, 24'000, 0, 0, false},
        {"Keys", 0, "Stray.L", a + "Kick.wav", 0, 200'000, 24'000, 0, 0, false},
        {"Keys", 1, "Stray.R", a + "Kick.wav", 0, 200'000, 24'000, 0, 0, false},
    };
    EXPECT_THAT(readBack(built.session).clips, testing::UnorderedElementsAreArray(want));
    EXPECT_THAT(built.notes, testing::Contains("Clip 'Stray' on track 'Keys' names channel row 2 of a track of 2 row(s); it "
                                               "is written on every row."));
}

// Clip gain, constant and with breakpoints (the first level holding from the
// clip's start), and fades of each kind and curve: each clip names its own
// clip-gain row, each fade lies on both rows of the stereo track.
TEST(PTXClipSessionWriter, ClipGainsAndFadesReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    auto spec = specOf(kFiles);
    const auto kick = [&](const char* name, std::int64_t start, std::int64_t end) {
        return PTXClipSpec{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = start, .end = end, .sourceIn = 100,
                           .name = std::string(name), .chanSourceCount = 1};
    };
    using T = PTXFadeType;
    using C = PTXFadeCurve;
    auto a = kick("A", 0, 48'000);
    a.clipGain = PTXClipGainConstant{-6};
    a.fades = {{.type = {T::in}, .length = 480, .curve = {C::standard}}, {.type = {T::out}, .length = 960, .curve = {C::sCurve}}};
    auto b = kick("B", 96'000, 144'000);
    b.clipGain = PTXClipGainEnvelope{{{12'000, -3}, {24'000, -9.5}}};
    b.fades = {{.type = {T::in}, .length = 70'000, .curve = {C::equalPower}}, {.type = {T::out}, .length = 2'000, .curve = {C::equalGain}}};
    auto c = kick("C", 200'000, 300'000);
    c.fades = {{.type = {T::crossfade}, .length = 960, .curve = {C::equalGain}, .curvature = 0.5, .zoneStart = 299'040},
               {.type = {T::in}, .length = 1'000, .curve = {C::sCurve}}};
    spec.tracks.push_back(stereoTrack("Vox", {a, b, c}));
    const auto built = build(spec, pack, mediaOf(kFiles));
    EXPECT_THAT(PTXRegistryAudit::audit(built.session).findings, testing::IsEmpty());
    const auto read = readBack(built.session);
    std::map<std::string, double> gains;
    for (const auto& clip : read.clips) gains[clip.region] = clip.gain;
    // A clip's gain as the reader gives it is its row's last level; the envelope is the row's.
    EXPECT_EQ(gains, (std::map<std::string, double>{{"A.L", -6}, {"A.R", -6}, {"B.L", -9.5}, {"B.R", -9.5}, {"C.L", 0}, {"C.R", 0}}));
    using Row = std::vector<std::pair<std::int64_t, double>>;
    const Row constant{{0, -6}}, envelope{{0, -3}, {12'000, -3}, {24'000, -9.5}};
    EXPECT_EQ(read.gainRows, (std::vector<Row>{constant, envelope, constant, envelope}));
    std::vector<ReadFade> want;
    for (int row = 0; row < 2; ++row)
        for (const auto& f : std::vector<ReadFade>{{"Vox", "fade_in", "standard", 0, 480},
                                                   {"Vox", "fade_out", "s_curve", 48'000, 960},
                                                   {"Vox", "fade_in", "standard", 96'000, 70'000},
                                                   {"Vox", "fade_out", "standard", 144'000, 2'000},
                                                   {"Vox", "crossfade", "standard", 299'040, 960},
                                                   {"Vox", "fade_in", "s_curve", 200'000, 1'000}})
            want.push_back(f);
    EXPECT_THAT(read.fades, testing::UnorderedElementsAreArray(want));
    EXPECT_THAT(read.diagnostics, testing::IsSubsetOf(emptySessionDiagnostics(pack)));
    // Fades change nothing in the clip colour block: its bytes at +21/+22 (0, then
    // the colour mode our reader reads, 00 04 in every real session) are no fade
    // counter, and raising them would change the mode.
    const auto colourBlock = [](const Bytes& session) {
        const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
        const auto block = PTXStructureIndex::uniqueEntry(index.entries, 0x2056);
        return block ? Bytes(session.begin() + block->offset, session.begin() + block->end) : Bytes{};
    };
    const auto before = colourBlock(TemplatePacks::find(pack, "ptx.session.empty")->bytes);
    ASSERT_GE(before.size(), 23u);
    EXPECT_EQ(colourBlock(built.session), before);
}

}  // namespace

namespace {

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// What the clips writer cannot write is refused by name, never written without
// it: MIDI clips, clips of alternate playlists and of video tracks, and a clip
// whose file is not in the pool.
TEST(PTXClipSessionWriter, WhatItCannotWriteIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const PTXClipSpec kick{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = 0, .end = 4'800, .name = "K"};
    struct Case {
        const char* what;
        std::function<void(PTXSessionSpec&)> change;
        const char* message;
    };
    const Case kCases[] = {
        {"MIDI clips", [](PTXSessionSpec& s) { s.tracks.front().midiClips.emplace_back(); },
         "PTX write refused: MIDI clips (track 'Vox') cannot be written yet by this build."},
        {"a playlist's clips", [&](PTXSessionSpec& s) { s.tracks.front().playlists.push_back({.name = "Vox.01", .clips = {kick}}); },
         "PTX write refused: clips of alternate playlists (track 'Vox') cannot be written yet by this build."},
        {"a file outside the pool",
         [](PTXSessionSpec& s) {
             s.tracks.front().clips.front().sourcePoolID = "gone";
             s.tracks.front().clips.front().sourceFile = "/elsewhere/Gone.wav";
         },
         "Clip 'K.L' on track 'Vox' plays '/elsewhere/Gone.wav', which is not in the session's pool; the session is not "
         "written without it."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        auto spec = specOf(kFiles);
        spec.tracks.push_back(stereoTrack("Vox", {kick}));
        c.change(spec);
        EXPECT_EQ(failureOf([&] { build(spec, pack, mediaOf(kFiles)); }), c.message);
    }
}

// A crossfade as read back: its curve and shape, where it starts and its length.
struct ReadCrossfade {
    std::string curve, shape;
    std::int64_t start = 0, length = 0;
    friend bool operator==(const ReadCrossfade&, const ReadCrossfade&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ReadCrossfade& w) {
        return out << w.curve << "/" << w.shape << " at " << w.start << " len " << w.length;
    }
};

// Crossfades of each curve between neighbouring clips of one track, short (a
// 16-bit length) and long: each reads back as a crossfade of its curve (an
// s-curve by its marker), its length and its place.
TEST(PTXClipSessionWriter, CrossfadesOfEachCurveReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    using C = PTXFadeCurve;
    struct Case {
        PTXFadeCurve curve;
        std::int64_t length;
        const char* wantCurve;
        const char* wantShape;
    };
    const Case kCases[] = {
        {{C::standard}, 960, "standard", "standard"},      {{C::equalPower}, 960, "equal_power", "standard"},
        {{C::equalGain}, 960, "equal_gain", "standard"},   {{C::sCurve}, 960, "equal_power", "s_curve"},
        {{C::standard}, 70'000, "standard", "standard"},   {{C::equalPower}, 70'000, "equal_power", "standard"},
        {{C::sCurve}, 70'000, "equal_power", "s_curve"},
    };
    auto spec = specOf(kFiles);
    PTXTrackSpec track{.name = "Mix", .type = "audio", .format = "stereo"};
    std::vector<ReadCrossfade> want;
    std::int64_t at = 0;
    for (const auto& c : kCases) {
        PTXClipSpec first{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = at, .end = at + 100'000, .name = "A"};
        first.fades = {{.type = {PTXFadeType::crossfade}, .length = c.length, .curve = c.curve, .zoneStart = at + 100'000 - c.length}};
        PTXClipSpec second{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = at + 100'000 - c.length,
                           .end = at + 200'000, .name = "B"};
        track.clips.push_back(first);
        track.clips.push_back(second);
        for (int row = 0; row < 2; ++row) want.push_back({c.wantCurve, c.wantShape, at + 100'000 - c.length, c.length});
        at += 400'000;
    }
    spec.tracks.push_back(track);
    const auto built = build(spec, pack, mediaOf(kFiles));
    EXPECT_THAT(PTXRegistryAudit::audit(built.session).findings, testing::IsEmpty());
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    std::vector<ReadCrossfade> read;
    for (const auto& f : PTXFadeReader::readFades(reader, PTXGenerationReader::readCountedRegistryTracks(reader))) {
        EXPECT_EQ(f.kind, "crossfade");
        read.push_back({f.curve, f.shape, f.start, f.settingsLength});
    }
    EXPECT_THAT(read, testing::UnorderedElementsAreArray(want));
}

// Fade-ins and fade-outs of each curve, short (a 16-bit length) and long (past
// it): each reads back on both rows with its curve (an s-curve by its marker),
// its length and its place.
TEST(PTXClipSessionWriter, FadeInsAndOutsOfEachCurveReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    using C = PTXFadeCurve;
    using T = PTXFadeType;
    struct Case {
        PTXFadeType type;
        PTXFadeCurve curve;
        std::int64_t length;
        const char* wantCurve;
        const char* wantShape;
    };
    const Case kCases[] = {
        {{T::in}, {C::standard}, 960, "standard", "standard"},       {{T::in}, {C::equalPower}, 960, "equal_power", "standard"},
        {{T::in}, {C::equalGain}, 960, "equal_gain", "standard"},    {{T::in}, {C::sCurve}, 960, "equal_power", "s_curve"},
        {{T::in}, {C::sCurve}, 70'000, "equal_power", "s_curve"},    {{T::in}, {C::equalGain}, 70'000, "equal_gain", "standard"},
        {{T::out}, {C::standard}, 960, "standard", "standard"},      {{T::out}, {C::equalPower}, 960, "equal_power", "standard"},
        {{T::out}, {C::equalGain}, 960, "equal_gain", "standard"},   {{T::out}, {C::sCurve}, 960, "equal_power", "s_curve"},
        {{T::out}, {C::sCurve}, 70'000, "equal_power", "s_curve"},   {{T::out}, {C::equalPower}, 70'000, "equal_power", "standard"},
    };
    auto spec = specOf(kFiles);
    PTXTrackSpec track{.name = "Mix", .type = "audio", .format = "stereo"};
    std::vector<ReadCrossfade> want;
    std::int64_t at = 0;
    for (const auto& c : kCases) {
        PTXClipSpec clip{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = at, .end = at + 100'000, .name = "A",
                         .chanSourceCount = 1};
        clip.fades = {{.type = c.type, .length = c.length, .curve = c.curve}};
        track.clips.push_back(clip);
        const auto place = c.type == T::in ? at : at + 100'000;
        for (int row = 0; row < 2; ++row) want.push_back({c.wantCurve, c.wantShape, place, c.length});
        at += 200'000;
    }
    spec.tracks.push_back(track);
    const auto built = build(spec, pack, mediaOf(kFiles));
    EXPECT_THAT(PTXRegistryAudit::audit(built.session).findings, testing::IsEmpty());
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    std::vector<ReadCrossfade> read;
    for (const auto& f : PTXFadeReader::readFades(reader, PTXGenerationReader::readCountedRegistryTracks(reader)))
        read.push_back({f.curve, f.shape, f.start, f.settingsLength});
    EXPECT_THAT(read, testing::UnorderedElementsAreArray(want));
}

// A clip with a sync offset: read back, its fade-in starts and its fade-out ends
// where the clip does (the import matches fades to clips by those samples).
TEST(PTXClipSessionWriter, FadesLieAtTheEdgesOfClipsWithSyncOffsets) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    auto spec = specOf(kFiles);
    std::vector<PTXClipSpec> clips;
    for (const auto sync : {std::int64_t{1}, std::int64_t{5}, std::int64_t{0}}) {
        const auto start = 100'000 * (sync + 1);
        PTXClipSpec clip{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = start, .end = start + 48'000, .sourceIn = 10,
                         .name = "K", .chanSourceCount = 1};
        if (sync != 0) clip.syncOffset = sync;
        clip.fades = {{.type = {PTXFadeType::in}, .length = 441}, {.type = {PTXFadeType::out}, .length = 441}};
        clips.push_back(clip);
    }
    spec.tracks.push_back(stereoTrack("Vox", clips));
    const auto built = build(spec, pack, mediaOf(kFiles));
    const auto read = readBack(built.session);
    std::set<std::pair<std::string, std::int64_t>> clipEdges, fadeEdges;
    for (const auto& c : read.clips) {
        clipEdges.insert({"fade_in", c.start});
        clipEdges.insert({"fade_out", c.start + c.length});
    }
    for (const auto& f : read.fades) fadeEdges.insert({f.kind, f.position});
    EXPECT_EQ(fadeEdges, clipEdges);
    EXPECT_EQ(fadeEdges.size(), 6u);
}

// Every audio row of a session Pro Tools saves closes as a row of samples (01 00)
// and holds its clips' and fades' items at samples (record byte 14 zero), the
// rows of a tick-based track too: its timebase is the track's display state.
// Read back, both tracks' clips and fades lie where they were written; a
// crossfade's item lies at its clip's end, the whole crossfade before it.
TEST(PTXClipSessionWriter, TickBasedTracksHoldTheirItemsAtSamplesAsProToolsDoes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    auto spec = specOf(kFiles);
    const auto ticks = [&](std::int64_t samples) {
        return PTXSessionBuilder::ticksForSamples(samples, spec, 0, PTXSessionBuilder::sortedTempoMap(spec.tempoMap));
    };
    const auto kick = [&](std::int64_t start, std::optional<std::int64_t> tickPosition) {
        return PTXClipSpec{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = start, .end = start + 24'000,
                           .name = "K", .tickPosition = tickPosition};
    };
    auto first = kick(48'000, ticks(48'000));
    first.fades = {{.type = {PTXFadeType::in}, .length = 480},
                   {.type = {PTXFadeType::crossfade}, .length = 960, .zoneStart = 71'040}};
    auto second = kick(71'040, std::nullopt);
    second.fades = {{.type = {PTXFadeType::out}, .length = 70'000}};
    spec.tracks.push_back({.name = "Loop", .type = "audio", .format = "stereo", .isTickBased = true, .clips = {first, second}});
    spec.tracks.push_back({.name = "Plain", .type = "audio", .format = "stereo", .clips = {kick(48'000, ticks(48'000))}});
    const auto built = build(spec, pack, mediaOf(kFiles));
    EXPECT_THAT(PTXRegistryAudit::audit(built.session).findings, testing::IsEmpty());

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    std::map<std::string, std::vector<int>> closings;
    std::set<int> positionKinds;
    const auto owners = PTXBlockLocator::readTimelineOwners(reader);
    ASSERT_TRUE(owners);
    for (const auto& owner : *owners)
        for (const auto& row : reader.childBlocks(0x1052, std::pair{owner.payloadStart, owner.end})) {
            closings[reader.lengthPrefixedString(row.payloadStart).value_or("?")].push_back(
                std::to_integer<int>(reader.sessionBytes()[static_cast<std::size_t>(row.end - 2)]));
            for (const auto& record : reader.childBlocks(0x104F, std::pair{row.payloadStart, row.end}))
                positionKinds.insert(std::to_integer<int>(reader.sessionBytes()[static_cast<std::size_t>(record.payloadStart + 14)]));
        }
    EXPECT_EQ(closings["Loop"], (std::vector<int>{1, 1}));
    EXPECT_EQ(closings["Plain"], (std::vector<int>{1, 1}));
    EXPECT_EQ(positionKinds, (std::set<int>{0}));

    auto regions = PTXRegionReader::readPlaylistRegionLists(reader);
    using Placed = std::tuple<std::string, std::int64_t, std::int64_t>;
    std::vector<Placed> placed;
    for (const auto& p : PTXTimelineReader::readClipPlacements(reader, tracks, regions, PTXClipGainReader::readClipGainIndexByRegion(reader)))
        placed.emplace_back(p.trackName, p.channelIndex, p.start);
    EXPECT_THAT(placed, testing::UnorderedElementsAre(Placed{"Loop", 0, 48'000}, Placed{"Loop", 1, 48'000},
                                                      Placed{"Loop", 0, 71'040}, Placed{"Loop", 1, 71'040},
                                                      Placed{"Plain", 0, 48'000}, Placed{"Plain", 1, 48'000}));
    std::vector<ReadFade> fades;
    for (const auto& f : PTXFadeReader::readFades(reader, tracks)) fades.push_back({f.trackName, f.kind, f.shape, f.start, f.settingsLength});
    const ReadFade in{"Loop", "fade_in", "standard", 48'000, 480}, cross{"Loop", "crossfade", "standard", 71'040, 960},
        out{"Loop", "fade_out", "standard", 95'040, 70'000};
    EXPECT_THAT(fades, testing::UnorderedElementsAre(in, in, cross, cross, out, out));
}

// Clips on a tick-based track whose samples are no whole number of ticks (97
// BPM, then 131 BPM, at 48 kHz): a clip at its own ticks rounded from its
// samples (as a REAPER item's), at ticks rounded a fraction below or above
// them, at no ticks, or with a sync offset, reads back at its start; its
// fade-in starts and its fade-out ends exactly where the clip does as read (the
// import attaches a fade only there), whatever its ticks say.
TEST(PTXClipSessionWriter, OnTickBasedTracksFadesLieAtTheEdgesOfTheirClipsAsRead) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
  // Without a bar offset, and with bar 3 shown as bar 1 (the ticks move, the samples stay).
  for (const std::int64_t barOffset : {0, -2}) {
    SCOPED_TRACE(barOffset);
    auto spec = specOf(kFiles);
    spec.barDisplayOffset = barOffset;
    spec.tempoMap = {PTXTempoPointSpec{.tick = 0, .bpm = 97}, PTXTempoPointSpec{.tick = 8 * 960'000, .bpm = 131}};
    const auto sorted = PTXSessionBuilder::sortedTempoMap(spec.tempoMap);
    const auto ticks = [&](std::int64_t samples) { return PTXSessionBuilder::ticksForSamples(samples, spec, 0, sorted); };
    struct Case {
        const char* name;
        std::function<std::optional<std::int64_t>(std::int64_t)> tickPosition;
        std::optional<std::int64_t> syncOffset;
    };
    const Case cases[] = {
        {"own ticks rounded from the samples", [&](std::int64_t at) { return ticks(at); }, std::nullopt},
        {"own ticks a tick below", [&](std::int64_t at) { return ticks(at) - 1; }, std::nullopt},
        {"own ticks a tick above", [&](std::int64_t at) { return ticks(at) + 1; }, std::nullopt},
        {"no ticks", [](std::int64_t) { return std::nullopt; }, std::nullopt},
        {"a sync offset", [&](std::int64_t at) { return ticks(at); }, 7},
    };
    std::int64_t at = 1'000;
    std::map<std::string, std::set<std::int64_t>> starts;  // by case
    std::vector<PTXClipSpec> clips;
    for (const auto& c : cases)
        for (int k = 0; k < 12; ++k) {
            at += 48'000 + 7'919 * k;  // past the tempo change too
            const auto length = 20'000 + 131 * k;
            PTXClipSpec clip{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = at, .end = at + length, .name = c.name,
                             .chanSourceCount = 1};
            clip.tickPosition = c.tickPosition(at);
            clip.syncOffset = c.syncOffset;
            clip.fades = {{.type = {PTXFadeType::in}, .length = 441}, {.type = {PTXFadeType::out}, .length = 441}};
            clips.push_back(clip);
            starts[c.name].insert(at);
        }
    spec.tracks.push_back({.name = "Loop", .type = "audio", .format = "stereo", .isTickBased = true, .clips = clips});
    const auto built = build(spec, pack, mediaOf(kFiles));
    const auto read = readBack(built.session);
    std::map<std::string, std::set<std::int64_t>> readStarts;
    std::set<std::pair<std::string, std::int64_t>> clipEdges, fadeEdges;
    for (const auto& c : read.clips) {
        readStarts[c.region.substr(0, c.region.find('-'))].insert(c.start);
        clipEdges.insert({"fade_in", c.start});
        clipEdges.insert({"fade_out", c.start + c.length});
    }
    for (const auto& f : read.fades) fadeEdges.insert({f.kind, f.position});
    EXPECT_EQ(read.clips.size(), 2 * clips.size());  // on both rows
    EXPECT_EQ(fadeEdges, clipEdges);
    for (const auto& c : cases) EXPECT_EQ(readStarts[c.name], starts[c.name]) << c.name;
  }
}

// A crossfade whose zone does not end at its clip's end is not placed, and a note says so.
TEST(PTXClipSessionWriter, ACrossfadeAwayFromItsClipsEndIsNamedInANote) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    auto spec = specOf(kFiles);
    PTXClipSpec clip{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = 0, .end = 48'000, .name = "K", .chanSourceCount = 1};
    clip.fades = {{.type = {PTXFadeType::crossfade}, .length = 960, .zoneStart = 10'000}};
    spec.tracks.push_back(stereoTrack("Vox", {clip}));
    const auto built = build(spec, pack, mediaOf(kFiles));
    EXPECT_THAT(built.notes, testing::Contains("Clip 'K.L' on track 'Vox': 1 crossfade(s) whose zone does not end at the "
                                               "clip's end are not written."));
    EXPECT_THAT(readBack(built.session).fades, testing::IsEmpty());
}

// The fade owner's site: a registry without the plan's row, or an owner that
// is not empty, fails naming the site and leaves the session unchanged.
TEST(PTXClipSessionWriter, AFadeOwnerSiteThatIsNotThereFails) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const auto plan = PTXClipSessionWriter::fadeSitePlan(pack);
    const auto session = TemplatePacks::find(pack, "ptx.session.empty")->bytes;
    const std::vector<Bytes> blocks = {PTXFadeWriter::makeFadeSettingsBlock({.length = 480})};
    auto written = session;
    PTXFadeWriter::writeFadeOwner(written, blocks, plan);
    EXPECT_EQ(written.size(), session.size() + blocks.front().size());
    EXPECT_THAT(PTXRegistryAudit::changedTargets(PTXRegistryAudit::audit(session), PTXRegistryAudit::audit(written)),
                testing::IsEmpty());
    auto otherRow = plan;
    otherRow.registryRow.back() = std::byte{0x33};
    for (const auto& [what, target, sitePlan] :
         {std::tuple{"an owner that is not empty", written, plan}, std::tuple{"no registry row of the plan", session, otherRow}}) {
        SCOPED_TRACE(what);
        auto copy = target;
        EXPECT_THAT(failureOf([&, &sitePlan = sitePlan] { PTXFadeWriter::writeFadeOwner(copy, blocks, sitePlan); }),
                    testing::StartsWith("fade settings container not found ("));
        EXPECT_EQ(copy, target);
    }
    auto noSites = pack;
    std::erase_if(noSites.templates, [](const auto& t) { return t.id == "ptx.session.empty"; });
    EXPECT_THAT([&] { PTXClipSessionWriter::fadeSitePlan(noSites); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::fade)));
}

// A fade names its settings by a 16-bit number: 65,536 settings blocks are
// written (the last one numbered 65535), one more is refused naming the count
// and the limit, the session unchanged (before, the numbers wrapped and fades
// past the 65,536th read back with another fade's settings).
TEST(PTXClipSessionWriter, ASessionHoldsAtMost65536FadeSettings) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const auto plan = PTXClipSessionWriter::fadeSitePlan(pack);
    const auto session = TemplatePacks::find(pack, "ptx.session.empty")->bytes;
    std::vector<Bytes> blocks(static_cast<std::size_t>(PTXFadeWriter::kMaxFadeSettings),
                              PTXFadeWriter::makeFadeSettingsBlock({.length = 480}));
    auto written = session;
    PTXFadeWriter::writeFadeOwner(written, blocks, plan);
    EXPECT_EQ(written.size(), session.size() + blocks.size() * blocks.front().size());
    blocks.push_back(blocks.front());
    auto refused = session;
    EXPECT_EQ(failureOf([&] { PTXFadeWriter::writeFadeOwner(refused, blocks, plan); }),
              "PTX write refused: the session's fades need 65537 distinct fade settings (fades of equal kind, length and "
              "curve share one); a Pro Tools fade names its settings by a 16-bit number, so a session holds at most "
              "65536. No output will be created.");
    EXPECT_EQ(refused, session);
}

// Fades of equal settings name one settings block, as in sessions Pro Tools
// saved (33 crossfades of a track naming one block): a stereo track of clips
// with a fade-in of 480 and an s-curve fade-out of 960 writes those two blocks
// once (it wrote one per fade and row: 24 here), a fade-in differing only in
// its curve or its length keeps a block of its own, and every fade reads back
// on both rows with its own kind, shape and length.
TEST(PTXClipSessionWriter, FadesOfEqualSettingsShareOneSettingsBlock) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    using T = PTXFadeType;
    using C = PTXFadeCurve;
    struct Case {
        PTXFadeCurve curve;
        std::int64_t length;
        const char* wantShape;
    };
    const Case kCases[] = {
        {{C::standard}, 480, "standard"}, {{C::standard}, 480, "standard"}, {{C::standard}, 480, "standard"},
        {{C::standard}, 480, "standard"}, {{C::sCurve}, 480, "s_curve"},    {{C::standard}, 481, "standard"},
    };
    auto spec = specOf(kFiles);
    PTXTrackSpec track{.name = "Vox", .type = "audio", .format = "stereo"};
    std::vector<ReadFade> want;
    std::int64_t at = 0;
    for (const auto& c : kCases) {
        PTXClipSpec clip{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = at, .end = at + 50'000, .name = "K",
                         .chanSourceCount = 1};
        clip.fades = {{.type = {T::in}, .length = c.length, .curve = c.curve}, {.type = {T::out}, .length = 960, .curve = {C::sCurve}}};
        track.clips.push_back(clip);
        for (int row = 0; row < 2; ++row) {
            want.push_back({"Vox", "fade_in", c.wantShape, at, c.length});
            want.push_back({"Vox", "fade_out", "s_curve", at + 50'000, 960});
        }
        at += 100'000;
    }
    spec.tracks.push_back(track);
    EXPECT_EQ(PTXClipSessionWriter::fadeSettingsCount(spec), 4);
    const auto built = build(spec, pack, mediaOf(kFiles));
    EXPECT_THAT(PTXRegistryAudit::audit(built.session).findings, testing::IsEmpty());
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    EXPECT_EQ(PTXFadeReader::readFadeSettings(reader).size(), 4u);
    EXPECT_THAT(readBack(built.session).fades, testing::UnorderedElementsAreArray(want));
}

// More distinct settings than a fade can name are refused by the clips writer,
// naming the count and the limit; no session is built.
TEST(PTXClipSessionWriter, MoreDistinctFadeSettingsThanAFadeCanNameAreRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    auto spec = specOf(kFiles);
    PTXClipSpec clip{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = 0, .end = 100'000, .name = "K",
                     .chanSourceCount = 1};
    for (std::int64_t length = 1; length <= PTXFadeWriter::kMaxFadeSettings + 1; ++length)
        clip.fades.push_back({.type = {PTXFadeType::in}, .length = length});
    spec.tracks.push_back(stereoTrack("Vox", {clip}));
    EXPECT_EQ(PTXClipSessionWriter::fadeSettingsCount(spec), 65'537);
    EXPECT_THAT(failureOf([&] { (void)build(spec, pack, mediaOf(kFiles)); }),
                testing::StartsWith("PTX write refused: the session's fades need 65537 distinct fade settings"));
}

}  // namespace

namespace {

// The main time scale: bars|beats, min:secs and timecode are written and read
// back; feet+frames and samples are named in a note, the template's kept.
TEST(PTXClipSessionWriter, MainTimeScaleIsWrittenOrNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const auto scaleOf = [](const Bytes& plain) {
        PTXReader reader("built.ptx");
        reader.loadBytes(PTXCrypto::encrypt(plain, std::to_integer<std::uint8_t>(plain[19])));
        return reader.timeScaleCode();
    };
    const auto empty = TemplatePacks::find(pack, "ptx.session.empty")->bytes;
    for (const std::int64_t value : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(value);
        auto spec = specOf({});
        spec.mainTimeScale = value;
        const auto built = build(spec, pack, mediaOf({}));
        if (value <= 2) {
            EXPECT_EQ(scaleOf(built.session), value);
            EXPECT_THAT(built.notes, testing::Not(testing::Contains(testing::HasSubstr("time scale"))));
        } else {
            EXPECT_EQ(scaleOf(built.session), scaleOf(empty));
            EXPECT_THAT(built.notes, testing::Contains(testing::HasSubstr("The main time scale (code " + std::to_string(value))));
        }
    }
}

// A clip's region carries its file's time stamp moved by the offset into the file
// (where the file was recorded, wherever the clip lies), none for a file without
// one; a sum the row cannot hold is named in a note.
TEST(PTXClipSessionWriter, RegionsCarryTheirFilesTimeStampMovedByTheirOffset) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const std::vector<File> files = {{"kick", "/Volumes/Media/Song/Audio Files/Kick.wav", 480'000, 1, 96'000},
                                     {"vox", "/Volumes/Media/Song/Audio Files/Vox.wav", 300'000, 1, std::nullopt},
                                     {"late", "/Volumes/Media/Song/Audio Files/Late.wav", 300'000, 1, 0xFFFF'FF00}};
    auto spec = specOf(files);
    spec.tracks.push_back(stereoTrack("Track", {{.sourceFile = files[0].path, .sourcePoolID = "kick", .start = 480'000, .end = 528'000,
                                                 .sourceIn = 1'000, .name = "Kick", .chanSourceCount = 1},
                                                {.sourceFile = files[1].path, .sourcePoolID = "vox", .start = 600'000, .end = 648'000,
                                                 .sourceIn = 2'000, .name = "Vox", .chanSourceCount = 1},
                                                {.sourceFile = files[2].path, .sourcePoolID = "late", .start = 700'000, .end = 748'000,
                                                 .sourceIn = 1'000, .name = "Late", .chanSourceCount = 1}}));
    const auto built = build(spec, pack, mediaOf(files));
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    const auto data = reader.sessionBytes();
    const auto le = [&](std::int64_t at, int width) {
        std::int64_t v = 0;
        for (int i = 0; i < width; ++i) v |= std::to_integer<std::int64_t>(data[static_cast<std::size_t>(at + i)]) << (8 * i);
        return v;
    };
    // Region name -> (widths byte, original time stamp, user time stamp).
    std::map<std::string, std::tuple<int, std::int64_t, std::int64_t>> stamps;
    for (const auto& pair : PTXBlockLocator::readAudioRegions(reader).value_or(std::vector<PTXReader::RegionRow>{})) {
        const auto nameLength = le(pair.row.offset + 18, 4);
        const std::string name(reinterpret_cast<const char*>(data.data()) + pair.row.offset + 22, static_cast<std::size_t>(nameLength));
        const auto record = pair.row.offset + 22 + nameLength;
        const auto b1 = le(record + 1, 1), b2 = le(record + 2, 1), b3 = le(record + 3, 1);
        const auto at = record + 5 + (b1 & 15) + (b1 >> 4) + (b2 & 15) + (b2 >> 4);
        const auto w = static_cast<int>(b3 & 15);
        stamps[name] = {static_cast<int>(b3), le(at, w), le(at + w, w)};
    }
    using Stamp = std::tuple<int, std::int64_t, std::int64_t>;
    std::string names;
    for (const auto& [name, stamp] : stamps) names += " '" + name + "'";
    for (const char* name : {"Kick.wav", "Late.wav", "Kick.L", "Kick.R", "Vox.L", "Vox.R", "Late.L", "Late.R"})
        ASSERT_TRUE(stamps.contains(name)) << name << " among" << names;
    EXPECT_EQ(stamps.at("Kick.wav"), (Stamp{0x33, 96'000, 96'000})) << "the file's own row";
    EXPECT_EQ(stamps.at("Late.wav"), (Stamp{0x44, 0xFFFF'FF00, 0xFFFF'FF00})) << "the file's own row";
    for (const char* s : {".L", ".R"}) {
        EXPECT_EQ(stamps.at(std::string("Kick") + s), (Stamp{0x33, 97'000, 97'000}));
        EXPECT_EQ(stamps.at(std::string("Vox") + s), (Stamp{0x00, 0, 0}));
        EXPECT_EQ(stamps.at(std::string("Late") + s), (Stamp{0x00, 0, 0}));
    }
    EXPECT_THAT(built.notes, testing::Contains(testing::HasSubstr("Clip 'Late.L' on track 'Track' is written without a time stamp")));
}

// A verbose build tells its pool and clip steps to the sink its caller binds, never
// on standard output or standard error itself; the media-link lines only while
// their switch is on.
TEST(PTXClipSessionWriter, AVerboseBuildTellsItsPoolAndClipStepsToTheBoundSink) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const std::vector<File> files = {kFiles[0], kFiles[1]};
    auto spec = specOf(files);
    spec.tracks.push_back(stereoTrack(
        "Keys", {{.sourceFile = kFiles[1].path, .sourcePoolID = "pad", .start = 0, .end = 48'000, .sourceIn = 0,
                  .name = "Pad", .fades = {PTXFadeSpec{.type = {PTXFadeType::in}, .length = 480}}},
                 {.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = 96'000, .end = 144'000, .sourceIn = 0,
                  .name = "Kick", .clipGain = PTXClipGainConstant{.gainDb = -3.0}, .chanSourceCount = 1}}));
    struct Case {
        const char* name;
        bool verbose;
        const char* debugLink;  // the switch's value, or unset
        std::vector<std::string> wantLines;
    };
    const std::vector<std::string> steps = {"  Adding 2 files to pool...", "  Pool done", "  Repointing audio pool \u2192 1 folder(s)",
                                            "  Expanding 1 multichannel files...", "  Unified: clips=4 fades=2 gains=2"};
    auto withLinks = steps;
    withLinks.insert(withLinks.begin(), {"[DBG-LINK] Kick.wav: path=" + kFiles[0].path + " mayModify=false",
                                         "[DBG-LINK] Pad.wav: path=" + kFiles[1].path + " mayModify=false"});
    const Case cases[] = {
        {"quiet", false, "1", {}},
        {"verbose", true, nullptr, steps},
        {"verbose, switch not exactly 1", true, "true", steps},
        {"verbose with the media-link switch", true, "1", withLinks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.debugLink) ::setenv("LORNIVAX_DEBUG_LINK", c.debugLink, 1);
        else ::unsetenv("LORNIVAX_DEBUG_LINK");
        std::string out, err;
        std::vector<std::string> said;
        {
            BuildConsole::Sink sink;
            if (c.verbose) sink = [&](std::string_view line) { said.emplace_back(line); };
            const BuildConsole::VerboseScope scope(std::move(sink));
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            build(spec, pack, mediaOf(files));
            out = testing::internal::GetCapturedStdout();
            err = testing::internal::GetCapturedStderr();
        }
        ::unsetenv("LORNIVAX_DEBUG_LINK");
        EXPECT_EQ(out, "") << "standard output carries protocol lines only";
        EXPECT_EQ(err, "") << "the writer prints nothing itself: its lines go to the bound sink";
        std::vector<std::string> lines;
        for (const std::string& line : said)
            if (line.starts_with("[DBG-LINK]") || std::find(steps.begin(), steps.end(), line) != steps.end())
                lines.push_back(line);
        EXPECT_EQ(lines, c.wantLines);
    }
}

// The session's timeline owner, parsed.
PTXTimelineLayout timelineOf(const Bytes& session) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    for (const auto& e : index.entries)
        if (e.contentType == PTXContentType::timelineOwner) return PTXTimelineLayout::parse(session, e.offset, e.size, e.end);
    ADD_FAILURE() << "no timeline owner";
    return {};
}

// The index in the layout's rows of the `channel`-th row labelled `label`.
std::size_t rowIndexOf(const PTXTimelineLayout& layout, const std::string& label, std::int64_t channel) {
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < layout.rows.size(); ++i)
        if (layout.rows[i].label == label && seen++ == channel) return i;
    ADD_FAILURE() << "no row " << channel << " of " << label;
    return 0;
}

Bytes rangeOf(const Bytes& session, std::int64_t from, std::int64_t to) {
    return {session.begin() + from, session.begin() + to};
}

// Items given to rows of several tracks (out of the rows' order, a row given
// twice, a row given none) stand behind each row's own items, in the order
// given; every other row keeps its bytes, and the registry's addresses follow.
// The session's buffer with room for the grown session and the one without
// give the same bytes.
TEST(PTXClipSessionWriter, TimelineItemsGoBehindTheirRowsItemsWithOrWithoutRoomInTheBuffer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    auto spec = specOf(kFiles);
    spec.tracks.push_back(stereoTrack(
        "Drums", {{.sourceFile = kFiles[0].path, .sourcePoolID = "kick", .start = 48'000, .end = 96'000, .name = "Kick",
                   .chanSourceCount = 1}}));
    spec.tracks.push_back(stereoTrack(
        "Keys", {{.sourceFile = kFiles[1].path, .sourcePoolID = "pad", .start = 0, .end = 1'500'000, .name = "Pad"}}));
    const Bytes base = build(spec, pack, mediaOf(kFiles)).session;
    const auto form = PTXClipWriter::itemFormOf(base);
    const auto item = [&](std::int64_t region, std::int64_t position) {
        return PTXClipWriter::wholeItem(PTXClipWriter::makeTimelineItem({.regionIndex = region, .samplePosition = position}),
                                        false, form);
    };
    const Bytes a = item(0, 200'000), b = item(1, 300'000), c = item(2, 2'000'000), d = item(3, 2'500'000);
    struct Case {
        const char* name;
        std::vector<PTXClipSessionWriter::RowItems> rows;
    };
    const Case kCases[] = {
        {"one row", {{.label = "Drums", .channel = 1, .items = {a}}}},
        {"rows of two tracks out of order, one given twice, one given none",
         {{.label = "Keys", .channel = 1, .items = {c, d}},
          {.label = "Drums", .channel = 0, .items = {a}},
          {.label = "Keys", .channel = 0, .items = {}},
          {.label = "Keys", .channel = 1, .items = {b}}}},
    };
    const auto before = timelineOf(base);
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        std::vector<Bytes> results;
        for (const std::size_t room : {std::size_t{0}, std::size_t{1} << 16}) {
            Bytes session;
            session.reserve(base.size() + room);
            session.assign(base.begin(), base.end());
            PTXClipSessionWriter::insertTimelineItems(session, k.rows);
            results.push_back(std::move(session));
        }
        ASSERT_EQ(results[0], results[1]);
        const Bytes& after = results[0];
        EXPECT_THAT(PTXRegistryAudit::audit(after).findings, testing::IsEmpty());
        const auto layout = timelineOf(after);
        ASSERT_EQ(layout.rows.size(), before.rows.size());
        std::map<std::size_t, std::vector<const Bytes*>> given;
        for (const auto& r : k.rows)
            for (const auto& bytes : r.items) given[rowIndexOf(before, r.label, r.channel)].push_back(&bytes);
        for (std::size_t i = 0; i < before.rows.size(); ++i) {
            SCOPED_TRACE(before.rows[i].label);
            const auto& was = before.rows[i];
            const auto& now = layout.rows[i];
            const auto items = given[i];
            ASSERT_EQ(now.items.size(), was.items.size() + items.size());
            for (std::size_t j = 0; j < was.items.size(); ++j)
                EXPECT_EQ(rangeOf(after, now.items[j].offset, now.items[j].offset + now.items[j].size),
                          rangeOf(base, was.items[j].offset, was.items[j].offset + was.items[j].size));
            if (items.empty()) {
                EXPECT_EQ(rangeOf(after, now.offset, now.end), rangeOf(base, was.offset, was.end));
                continue;
            }
            std::int64_t at = now.items[was.items.size()].offset;
            for (const Bytes* bytes : items) {
                EXPECT_EQ(rangeOf(after, at, at + static_cast<std::int64_t>(bytes->size())), *bytes);
                at += static_cast<std::int64_t>(bytes->size());
            }
        }
    }
}

}  // namespace

// The rows gathered by label find, for every label and channel (those the layout
// lacks among them), the row the walk of the rows finds: labels repeated,
// interleaved, empty and told apart only by their last byte.
TEST(PTXClipSessionWriter, TimelineRowsByLabelFindWhatTheWalkOfTheRowsFinds) {
    const std::vector<std::vector<std::string>> layouts = {
        {},
        {"Audio 1"},
        {"Audio 1", "Audio 1", "Audio 2", "Audio 1", "", "Audio 2", ""},
        {"Take.A", "Take.B", "Take.A", "Take.B", "Take.A", "Take.C"},
    };
    std::vector<std::string> generated;
    for (int k = 0; k < 300; ++k) generated.push_back("Track " + std::to_string(k % 37) + (k % 5 == 0 ? "x" : ""));
    auto cases = layouts;
    cases.push_back(generated);
    for (const auto& labels : cases) {
        PTXTimelineLayout layout;
        for (std::size_t k = 0; k < labels.size(); ++k)
            layout.rows.push_back({.offset = static_cast<std::int64_t>(100 * k), .label = labels[k]});
        const PTXClipSessionWriter::TimelineRows rows(layout);
        std::set<std::string> asked(labels.begin(), labels.end());
        asked.insert({"Missing", "Audio", "Track 1 "});
        for (const auto& label : asked)
            for (std::int64_t channel = -1; channel <= static_cast<std::int64_t>(labels.size()); ++channel)
                EXPECT_EQ(rows.find(label, channel), PTXClipSessionWriter::findRow(layout, label, channel))
                    << "'" << label << "' channel " << channel << " of " << labels.size() << " rows";
    }
}
