#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMIDIReader.h"
#include "VantrelPTXRead/PTXMIDITrackReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PTXTestSessions::realSession;

struct Placement {
    std::string track;
    std::string region;
    std::int64_t position;
    std::int64_t length;
    std::size_t notes;
    friend bool operator==(const Placement&, const Placement&) = default;
};

std::vector<Placement> placementsOf(const PTXReader::MIDIReadGraph& graph) {
    std::vector<Placement> out;
    for (const auto& p : graph.placements) out.push_back({p.trackName, p.regionName, p.positionTick, p.lengthTick, p.notes.size()});
    return out;
}

TEST(PTXRealMIDI, PlacementsOfEveryInstrumentTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // MIDI is read although no session's counted registry starts with a row of
    // block type 10. The loops of "Inst 3" and "Inst 4" carry 0x01 in their
    // width byte (no start, a three-byte length); "Inst 6-02" ends 20 ticks
    // short of a bar, which a length read as 24 bits times 256 would lose.
    PTXReader reader(realSession("Musc156__Pro Tools 3 (Student Version).ptx"));
    reader.load();
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    const auto graph = PTXMIDIReader::readMIDIGraph(reader, tracks);
    const std::vector<Placement> expected = {
        {"Inst 1", "065-Bubble 1", 3840000, 15360000, 58},
        {"Inst 1", "065-Bubble 1", 19200000, 15360000, 58},
        {"Inst 1", "065-Bubble 1", 34560000, 15360000, 58},
        {"Inst 3", "065-Bubble FBar 2", 0, 3840000, 16},
        {"Inst 3", "065-Bubble FBar 2-02", 15360000, 3840000, 16},
        {"Inst 3", "065-Bubble FBar 2-02", 30720000, 3840000, 16},
        {"Inst 3", "065-Bubble FBar 2-02", 46080000, 3840000, 16},
        {"Inst 2", "Inst 2-01", 3840000, 3840000, 1},
        {"Inst 2", "Inst 2-02", 15360000, 3840000, 0},
        {"Inst 2", "Inst 2-03", 19200000, 15360000, 16},
        {"Inst 2", "Inst 2-01", 34560000, 3840000, 1},
        {"Inst 2", "Inst 2-02", 46080000, 3840000, 0},
        {"Inst 4", "135-Bamboo Echostick", 3840000, 30720000, 116},
        {"Inst 4", "135-Bamboo Echostick-01", 34560000, 15360000, 116},
        {"Inst 5", "Inst 5-01", -20, 26880000, 56},
        {"Inst 5", "Inst 5-03", 34560000, 15360000, 56},
        {"Inst 6", "Inst 6-01", 3839980, 30720000, 127},
        {"Inst 6", "Inst 6-02", 34559980, 15360020, 127},
        {"Inst 7", "Inst 7-04", 4319980, 30240020, 62},
        {"Inst 7", "Inst 7-03", 34560000, 14880020, 62},
    };
    EXPECT_EQ(placementsOf(graph), expected);
    std::vector<std::string> pooled;
    for (const auto& source : graph.poolSources) pooled.push_back(source.name);
    EXPECT_EQ(pooled, (std::vector<std::string>{" 75-Tambourine 3", "Inst 7-01", "Inst 7-02"}));
    EXPECT_EQ(graph.placements[3].notes.front(), (PTXReader::MIDINoteRecord{0, 246000, 36, 127}));

    // Pro Tools 2019 ends each identity record after six trailer bytes, not seven.
    const auto identities = PTXBlockLocator::readMIDITrackIdentities(reader);
    ASSERT_TRUE(identities);
    EXPECT_EQ(identities->size(), 7u);
    EXPECT_TRUE(PTXMIDITrackReader::readMIDITrackIdentityMap(reader).empty()) << "the registry spells every name as the session shows it";

    // Every instrument track's only playlist is active: no playlist views.
    EXPECT_TRUE(PTXMIDITrackReader::readMIDIPlaylistGroupNames(reader, tracks).empty());
    EXPECT_EQ(PTXMIDITrackReader::readMIDIPlaylistRows(reader, tracks).size(), 7u);
}

TEST(PTXRealMIDI, TheOtherSessionsWithMIDI) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXReader asas(realSession("escuela__asas.ptx"));
    asas.load();
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(asas);
    const auto graph = PTXMIDIReader::readMIDIGraph(asas, tracks);
    EXPECT_EQ(placementsOf(graph), (std::vector<Placement>{{"bateria", "bateria-01", 0, 42240000, 2}}));
    EXPECT_EQ(graph.placements[0].notes,
              (std::vector<PTXReader::MIDINoteRecord>{{4547400, 3000, 15, 80}, graph.placements[0].notes[1]}));
    // The track registry's name block still says "Inst 1"; the session shows
    // "bateria" (counted registry, playlist, region), so nothing is renamed.
    EXPECT_TRUE(PTXMIDITrackReader::readMIDITrackIdentityMap(asas).empty());

    PTXReader sinkDown(realSession("Musc156__Student copy of SinkDown.Midi Assn 1.ptx"));
    sinkDown.load();
    EXPECT_EQ(placementsOf(PTXMIDIReader::readMIDIGraph(sinkDown, PTXGenerationReader::readCountedRegistryTracks(sinkDown))),
              (std::vector<Placement>{{"Inst 2", "Inst 2-01", 38400000, 61440000, 17}}));
}

TEST(PTXReaderMIDIGraph, HexBytes) {
    EXPECT_EQ(PTXMIDITrackReader::hexBytes(PTXTestSessions::bytes({0x0A, 0xFF})), (std::vector<std::string>{"0a", "ff"}));
    EXPECT_TRUE(PTXMIDITrackReader::hexBytes({}).empty());
}

}  // namespace
