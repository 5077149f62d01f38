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

}  // namespace
