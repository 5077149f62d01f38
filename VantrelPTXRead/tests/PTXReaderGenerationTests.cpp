/*
 * Checks what PTXGenerationReader takes from the counted track registry of a session: the layout
 * its row block types stand for, the tracks with their kind and channel format, the offset of each
 * row's identity, and the tracks hidden by view states. Sessions are built in memory from blocks
 * and go through loadBytes before a reader function sees them. A registry row carries a block
 * type, a kind code, a name and a tail whose length depends on the block type. Input that cannot
 * be settled gives an absent value, and some tests then look for the reason in the reader's
 * diagnostics.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using Layout = PTXReader::GenerationLayout;

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

TEST(PTXReaderGeneration, ClassifiesRowBlockTypes) {
    struct Case {
        std::vector<std::uint16_t> types;
        std::optional<Layout> layout;
    };
    // Unknown and nullopt are different answers: no rows at all give unknown, while rows that
    // disagree, such as 7 and 4, give no value. Types 3 and 8 both count as modern.
    const Case cases[] = {
        {{}, Layout::unknown},          {{2, 2}, Layout::oldest0002},     {{4}, Layout::legacy04_0004},
        {{6}, Layout::pt12_8_0006},     {{7, 7, 7}, Layout::legacy07_0007}, {{3, 3}, Layout::modern},
        {{8}, Layout::modern},          {{7, 4}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PTXGenerationReader::classifyGeneration(c.types), c.layout);
}

TEST(PTXReaderGeneration, AnEmptyRegistryLeavesTheGenerationUnknown) {
    const auto reader = loaded({countedRegistry({}, {})});
    EXPECT_EQ(PTXGenerationReader::detectGenerationLayout(reader), Layout::unknown);
    EXPECT_TRUE(PTXGenerationReader::readCountedRegistryTracks(reader).empty());
}

TEST(PTXReaderGeneration, TracksAndRowIdentitiesOfEachRowTail) {
    struct Case {
        std::uint16_t blockType;
        std::size_t tail;
        Layout layout;
    };
    // The tail goes by block type and not by layout: types 8 and 3 are both modern, but their rows
    // end 55 and 64 bytes after the name.
    const Case cases[] = {{2, 23, Layout::oldest0002},    {6, 53, Layout::pt12_8_0006}, {7, 54, Layout::legacy07_0007},
                          {8, 55, Layout::modern},        {3, 64, Layout::modern}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockType);
        const auto reader = loaded({countedRegistry({"Kick", "Bus"}, {countedRegistryRow(c.blockType, 0, "Kick", c.tail),
                                                                        countedRegistryRow(c.blockType, 2, "Bus", c.tail, 14)})});
        EXPECT_EQ(PTXGenerationReader::detectGenerationLayout(reader), c.layout);
        const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks.at("Bus").kind, "Aux");
        EXPECT_EQ(tracks.at("Bus").format, "7.1");
        EXPECT_EQ(tracks.at("Kick").format, "mono");
        const auto states = PTXGenerationReader::readCountedRegistryStates(reader);
        ASSERT_TRUE(states);
        ASSERT_EQ(states->size(), 2u);
        EXPECT_EQ((*states)[0].name, "Kick");
        // The identity offset counts from the start of the session's bytes, not from the row or
        // its block.
        EXPECT_EQ(reader.sessionBytes()[static_cast<std::size_t>((*states)[0].identityOffset)], std::byte{0x11});
    }
    // A row one byte short of its tail hides every identity, and says where.
    const auto shortRow = loaded({countedRegistry({"Kick"}, {countedRegistryRow(8, 0, "Kick", 54)})});
    // One short row gives no value at all, not a shorter list, so a caller can tell unreadable
    // identities from an empty registry.
    EXPECT_FALSE(PTXGenerationReader::readCountedRegistryStates(shortRow));
    EXPECT_THAT(shortRow.diagnostics().at(0).message,
                testing::HasSubstr("a row of block type 8 ends 54 bytes after its name, not 55"));
}

TEST(PTXReaderGeneration, DuplicateNamesKeepTheFirstRow) {
    const auto reader = loaded({countedRegistry({"A", "A", "B"}, {countedRegistryRow(7, 0, "A", 54), countedRegistryRow(7, 7, "A", 54),
                                                                   countedRegistryRow(7, 7, "B", 54, 1)})});
    // The second A has kind code 7, so keeping it in place of the first would change the kind. B
    // stands third in the registry, yet its index is 1, not 2.
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks.at("A").kind, "Audio");
    EXPECT_EQ(tracks.at("B").index, 1);
    EXPECT_EQ(tracks.at("B").format, "stereo");
}

// An audio row keeps its channel format in the byte after its name, as aux and
// Instrument rows do: a stereo audio track without clips reads back stereo.
TEST(PTXReaderGeneration, AudioRowsGiveTheirChannelFormat) {
    const struct {
        int code;
        const char* format;
    } cases[] = {{0, "mono"}, {1, "stereo"}, {6, "5.1"}, {14, "7.1"}, {10, "mono"} /* a code without a format name */};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A code without a format name falls back to mono, and the track is still listed.
        const auto reader = loaded({countedRegistry({"Keys"}, {countedRegistryRow(7, 0, "Keys", 54, c.code)})});
        const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks.at("Keys").kind, "Audio");
        EXPECT_EQ(tracks.at("Keys").format, c.format);
    }
}

TEST(PTXReaderGeneration, TwoRegistriesAreAmbiguousAndSaySo) {
    const auto registry = countedRegistry({}, {});
    const auto reader = loaded({registry, registry});
    EXPECT_EQ(PTXGenerationReader::detectGenerationLayout(reader), std::nullopt);
    // Both registries hold the same bytes, so the offset is what shows which one is reported: the
    // second, which starts after the 31-byte file header and the first registry.
    EXPECT_EQ(reader.diagnostics().at(0).offset, 31 + static_cast<std::int64_t>(registry.size()));
}

}  // namespace

namespace {

// A view state (0x2589) names its track by its place in the counted registry
// (u16 at +9) and shows it unless its flag at +11 is 0; a place no track has
// hides nothing.
TEST(PTXReaderGeneration, HiddenTracksByTheirViewStates) {
    // The payload starts 9 bytes into the block, so place is at +9 and shown at +11. The place is
    // written as one low byte and a 0, which limits it to 255 here.
    const auto state = [](int place, int shown) {
        Bytes payload = bytes({place, 0, shown, 0});
        appendZeros(payload, 20);
        return block(6, 0x2589, payload);
    };
    // The list opens with a 0x2581 block, then a count of the view states that follow. The 4 has
    // to be kept in step with the states appended below.
    Bytes list = block(1, 0x2581, Bytes(12, std::byte{0}));
    appendU32(list, 4);
    for (const auto& s : {state(0, 1), state(1, 0), state(2, 1), state(7, 0)}) append(list, s);
    const auto settings = block(1, 0x2587, block(1, 0x2551, block(1, 0x258A, list)));
    const auto reader = loaded({countedRegistry({"Kick", "Snare", "Room"}, {countedRegistryRow(7, 0, "Kick", 54),
                                                                            countedRegistryRow(7, 0, "Snare", 54),
                                                                            countedRegistryRow(7, 0, "Room", 54)}),
                                settings});
    // Snare is at place 1, the one state that has flag 0 and a track at its place. Place 7 also
    // has flag 0, but the registry holds three tracks.
    EXPECT_EQ(PTXGenerationReader::readHiddenTrackNames(reader), std::set<std::string>{"Snare"});
    // Without the mix-view settings nothing is hidden.
    EXPECT_TRUE(PTXGenerationReader::readHiddenTrackNames(loaded({countedRegistry({"Kick"}, {countedRegistryRow(7, 0, "Kick", 54)})})).empty());
}

}  // namespace
