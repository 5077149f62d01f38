// The builder's pool writer: the files of the session description enter the pool,
// and only the WAV files this job created get their identity written.
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using namespace WaveTestFiles;

// An audio file of the pool by its path, shown under its file name.
PTXPoolFileSpec audioFile(const std::filesystem::path& path, std::optional<std::int64_t> durationSamples = std::nullopt) {
    return {.path = path.string(), .displayName = path.filename().string(), .durationSamples = durationSamples};
}

TEST(PTXPoolSessionWriter, OnlyFilesTheJobCreatedAreRewritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto wave = pcmWave(1, 48'000, 16, std::vector<std::int32_t>(480, 7));
    const auto created = folder / "Created.wav";
    const auto users = folder / "Users.wav";
    writeFile(created, wave);
    writeFile(users, wave);
    PTXSessionBuildState state{.session = PTXPoolTestPack::emptySession2019(), .sessionFolder = folder.path().string()};
    state.spec.poolFiles = {audioFile(created), audioFile(users), audioFile(folder / "Missing.wav", 96'000)};
    auto random = PTXRandomSource::seeded(5);
    PTXPoolSessionWriter::write(state, PTXPoolTestPack::poolPack(), {created}, PTXPoolSessionWriter::diskMedia(), random);

    EXPECT_EQ(readFile(users), wave);
    EXPECT_EQ(chunkIds(readFile(created)), (std::vector<std::string>{"fmt ", "bext", "umid", "regn", "data"}));
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXTestSessions::scrambled(state.session));
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> pool;
    for (const auto& e : PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader)) pool.emplace_back(e.name, e.lengthSamples);
    EXPECT_EQ(pool, (std::vector<std::pair<std::string, std::optional<std::uint32_t>>>{
                        {"Created.wav", 480}, {"Users.wav", 480}, {"Missing.wav", 96'000}}));
}

// A pool of more audio files than a session can name (65,536; video files do not
// count) is refused before anything is touched: a file the job created keeps its
// bytes and the session is unchanged.
TEST(PTXPoolSessionWriter, MoreAudioFilesThanASessionCanNameAreRefusedBeforeAnyFileIsTouched) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto wave = pcmWave(1, 48'000, 16, std::vector<std::int32_t>(480, 7));
    const auto created = folder / "Created.wav";
    writeFile(created, wave);
    PTXSessionBuildState state{.session = PTXPoolTestPack::emptySession2019(), .sessionFolder = folder.path().string()};
    state.spec.poolFiles.push_back(audioFile(created));
    for (int i = 1; i <= 65'536; ++i)
        state.spec.poolFiles.push_back(audioFile(folder / ("Missing " + std::to_string(i) + ".wav"), 96'000));
    state.spec.poolFiles.push_back(
        PTXPoolFileSpec{.path = (folder / "Picture.mov").string(), .displayName = "Picture.mov", .isVideo = true});
    const auto session = state.session;
    auto random = PTXRandomSource::seeded(5);
    try {
        PTXPoolSessionWriter::write(state, PTXPoolTestPack::poolPack(), {created}, PTXPoolSessionWriter::diskMedia(), random);
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::build) throw;
        EXPECT_THAT(e.what(), ::testing::HasSubstr("would hold 65537 files"));
    }
    EXPECT_EQ(readFile(created), wave);
    EXPECT_TRUE(state.session == session);
}

// A file whose time reference a session cannot hold as a time stamp (2^32 samples
// or more) is written without one and named in a note; one it can hold is written
// without a note.
TEST(PTXPoolSessionWriter, ATimeReferenceTheSessionCannotHoldIsNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto wave = [](std::uint64_t timeReference) {
        return container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 1, 48'000, 16)), chunk("bext", bextBody(timeReference)),
                                          chunk("data", Bytes(960, std::byte{0}))});
    };
    writeFile(folder / "Early.wav", wave(96'000));
    writeFile(folder / "Late.wav", wave((std::uint64_t{1} << 32) + 5));
    PTXSessionBuildState state{.session = PTXPoolTestPack::emptySession2019(), .sessionFolder = folder.path().string()};
    state.spec.poolFiles = {audioFile(folder / "Early.wav"), audioFile(folder / "Late.wav")};
    auto random = PTXRandomSource::seeded(5);
    PTXPoolSessionWriter::write(state, PTXPoolTestPack::poolPack(), {}, PTXPoolSessionWriter::diskMedia(), random);
    std::vector<std::string> stamps;
    for (const auto& note : state.notes)
        if (note.find("time stamp") != std::string::npos) stamps.push_back(note);
    ASSERT_EQ(stamps.size(), 1u) << ::testing::PrintToString(state.notes);
    EXPECT_THAT(stamps.front(), ::testing::HasSubstr("'Late.wav' (4294967301 samples) is not written as its time stamp"));
}

// The volume list names the volumes the pool's files lie on, each once, with the
// identifier the name table's path sections give it, never the volumes of the
// session the pool's templates were cut from (a Mac's "Macintosh HD" with that
// machine's identifier) nor those of the empty session (a Windows machine's).
TEST(PTXPoolSessionWriter, TheVolumeListNamesTheVolumesOfThePoolsFiles) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto volume = [](const std::string& name, const std::string& mount) {
        return PTXSourceMedia::Volume{.name = name, .identifier = PTXPathDecomposition::volumeIdentifier(name), .mountPoint = mount};
    };
    const auto boot = volume("Macintosh HD", "/");
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<PTXSourceMedia::Volume> volumes;
    };
    const Case kCases[] = {
        {"the boot volume", {"/Users/ana/Song/Audio Files/Kick.wav"}, {boot}},
        {"a mounted volume, then the boot volume",
         {"/Volumes/Media/Song/Audio Files/Kick.wav", "/Users/ana/Song/Audio Files/Vox.wav"},
         {volume("Media", "/Volumes/Media/"), boot}},
        {"two folders of one volume and a second volume",
         {"/Volumes/Media/Song/Audio Files/Kick.wav", "/Volumes/Media/Other/Takes/Vox.wav", "/Volumes/Archive 2/Takes/Day 1/Pad.wav"},
         {volume("Media", "/Volumes/Media/"), volume("Archive 2", "/Volumes/Archive 2/")}},
        {"a drive of a Windows path beside the boot volume",
         {"C:\\Users\\Ana\\Music\\intro.wav", "/Users/ana/Song/Audio Files/Vox.wav"},
         {{.name = "C:", .identifier = PTXPathDecomposition::volumeIdentifier("C:\\"), .mountPoint = "C:\\"}, boot}},
        {"two folders of one drive around the boot volume",
         {"C:\\Users\\Ana\\Music\\intro.wav", "/Users/ana/Song/Audio Files/Vox.wav", "C:\\Samples\\Drums\\kick.wav"},
         {{.name = "C:", .identifier = PTXPathDecomposition::volumeIdentifier("C:\\"), .mountPoint = "C:\\"}, boot}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        PTXSessionBuildState state{.session = PTXPoolTestPack::emptySession2019(), .sessionFolder = "/Users/ana/Song"};
        for (const auto& path : c.paths) state.spec.poolFiles.push_back(
            PTXPoolFileSpec{.path = path, .displayName = path.substr(path.find_last_of("/\\") + 1), .durationSamples = 48'000});
        auto random = PTXRandomSource::seeded(5);
        PTXPoolSessionWriter::write(state, PTXPoolTestPack::poolPack(), {}, PTXPoolSessionWriter::diskMedia(), random);
        PTXReader reader("built.ptx");
        reader.loadBytes(PTXTestSessions::scrambled(state.session));
        EXPECT_EQ(PTXSourceMedia::readVolumes(reader), c.volumes);
        std::vector<std::string> paths;
        for (const auto& e : PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader)) paths.push_back(e.absolutePath.value_or("?"));
        EXPECT_EQ(paths, c.paths);
        EXPECT_THAT(PTXRegistryAudit::audit(state.session).findings, ::testing::IsEmpty());
    }
}

// The roster lists the bit depths and the channel counts of the pool's files,
// each once, as the rosters Pro Tools saves do; it listed none.
TEST(PTXPoolSessionWriter, TheRosterListsTheFormatsOfThePoolsFiles) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    writeFile(folder / "Kick.wav", pcmWave(1, 48'000, 16, std::vector<std::int32_t>(480, 7)));
    writeFile(folder / "Pad.wav", pcmWave(2, 48'000, 24, std::vector<std::int32_t>(960, 7)));
    writeFile(folder / "Vox.wav", pcmWave(1, 48'000, 24, std::vector<std::int32_t>(480, 7)));
    PTXSessionBuildState state{.session = PTXPoolTestPack::emptySession2019(), .sessionFolder = folder.path().string()};
    for (const char* name : {"Kick.wav", "Pad.wav", "Vox.wav"}) state.spec.poolFiles.push_back(audioFile(folder / name));
    auto random = PTXRandomSource::seeded(5);
    PTXPoolSessionWriter::write(state, PTXPoolTestPack::poolPack(), {}, PTXPoolSessionWriter::diskMedia(), random);
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXTestSessions::scrambled(state.session));
    const auto roster = PTXGenerationReader::readRosterAudioFormat(reader);
    ASSERT_TRUE(roster);
    EXPECT_EQ(roster->fileBitDepths, (std::vector<int>{16, 24}));
    EXPECT_EQ(roster->fileChannelCounts, (std::vector<int>{1, 2}));
    EXPECT_EQ(PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader).size(), 3u);
    EXPECT_THAT(PTXRegistryAudit::audit(state.session).findings, ::testing::IsEmpty());
}

// The volume lists of the real sessions read as Pro Tools wrote them: a Mac's
// boot volume mounted at "/", a Windows drive, and two volumes of one session.
TEST(PTXPoolSessionWriter, RealVolumeListsRead) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto id = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return std::array<std::byte, 4>{std::byte{a}, std::byte{b}, std::byte{c}, std::byte{d}};
    };
    struct Case {
        const char* session;
        std::vector<PTXSourceMedia::Volume> volumes;
    };
    const Case kCases[] = {
        {"reip-project-Microphone-Array__Reip Test.bak.000.ptx", {{"Macintosh HD", id(0x19, 0x24, 0xEF, 0xD0), "/"}}},
        {"abplayzGH-music__Stayin' Alive.ptx", {{"Windows", id(0x90, 0x46, 0xB2, 0x70), "c:\\"}}},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx",
         {{"HD_Studio_2", id(0xE7, 0x44, 0x14, 0xD4), "/"}, {"AG", id(0x80, 0xB0, 0x25, 0x7C), "/Volumes/AG/"}}},
        {"Musc156__Untitled.ptx", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.session);
        const auto file = SharedFixtures::corpusFile("ptx", c.session);
        PTXReader reader(file);
        reader.loadBytes(PlatformFileIO::readFile(file));
        EXPECT_EQ(PTXSourceMedia::readVolumes(reader), c.volumes);
    }
}

}  // namespace
