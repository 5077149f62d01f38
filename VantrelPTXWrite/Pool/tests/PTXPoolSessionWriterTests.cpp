// The builder's pool writer: the files of the session description enter the pool,
// and only the WAV files this job created get their identity written.
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace WaveTestFiles;

TEST(PTXPoolSessionWriter, OnlyFilesTheJobCreatedAreRewritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const TemporaryFolder folder;
    const auto wave = pcmWave(1, 48'000, 16, std::vector<std::int32_t>(480, 7));
    const auto created = folder / "Created.wav";
    const auto users = folder / "Users.wav";
    writeFile(created, wave);
    writeFile(users, wave);
    PTXSessionBuildState state{.session = PTXPoolTestPack::emptySession2019(), .sessionFolder = folder.path().string()};
    state.spec.poolFiles = {QRBPoolFile{.path = created.string()}, QRBPoolFile{.path = users.string()},
                            QRBPoolFile{.path = (folder / "Missing.wav").string(), .durationSamples = 96'000}};
    auto random = PTXRandomSource::seeded(5);
    PTXPoolSessionWriter::write(state, PTXPoolTestPack::poolPack(), {created}, PTXPoolSessionWriter::diskMedia(), random);

    EXPECT_EQ(readFile(users), wave);
    EXPECT_EQ(chunkIds(readFile(created)), (std::vector<std::string>{"fmt ", "bext", "umid", "regn", "data"}));
    ContainerAReader reader("built.ptx");
    reader.loadBytes(PTXTestSessions::scrambled(state.session));
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> pool;
    for (const auto& e : PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader)) pool.emplace_back(e.name, e.lengthSamples);
    EXPECT_EQ(pool, (std::vector<std::pair<std::string, std::optional<std::uint32_t>>>{
                        {"Created.wav", 480}, {"Users.wav", 480}, {"Missing.wav", 96'000}}));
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
    state.spec.poolFiles = {QRBPoolFile{.path = (folder / "Early.wav").string()}, QRBPoolFile{.path = (folder / "Late.wav").string()}};
    auto random = PTXRandomSource::seeded(5);
    PTXPoolSessionWriter::write(state, PTXPoolTestPack::poolPack(), {}, PTXPoolSessionWriter::diskMedia(), random);
    std::vector<std::string> stamps;
    for (const auto& note : state.notes)
        if (note.find("time stamp") != std::string::npos) stamps.push_back(note);
    ASSERT_EQ(stamps.size(), 1u) << ::testing::PrintToString(state.notes);
    EXPECT_THAT(stamps.front(), ::testing::HasSubstr("'Late.wav' (4294967301 samples) is not written as its time stamp"));
}

}  // namespace
