/*
 * Builds MIDI event blocks byte by byte and checks what PTXMIDIEventReader::readMIDIClipData makes
 * of them: notes, controller lanes, clip IDs and the order of the clips. Note and event lists
 * become tagged chunks, these go into a clip chunk with its closing bytes, and the clip chunks
 * together form one block of a session in memory, which a PTXReader must load before clips can be
 * read. The second test makes the same call on real sessions and pins their notes.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXMIDIEventReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using Note = PTXReader::MIDINoteRecord;

// The size counts the data alone, not the header of tag, two zero bytes and size: the data of an
// "MdNLB" chunk starts 11 bytes in (5 + 2 + 4).
Bytes chunk(std::string_view tag, const Bytes& data) {
    Bytes out;
    for (char c : tag) out.push_back(static_cast<std::byte>(c));
    appendU16(out, 0);
    appendU32(out, static_cast<std::uint32_t>(data.size()));
    append(out, data);
    return out;
}

// A count given apart from the list lets a test promise more notes than it stores. Each note takes
// 35 bytes: 5 + 3 + 1 + 4 + 4 + 1 + 17.
Bytes notes(const std::vector<Note>& list, std::optional<std::uint32_t> count = std::nullopt) {
    Bytes data;
    appendU32(data, count.value_or(static_cast<std::uint32_t>(list.size())));
    for (const auto& n : list) {
        // The bias keeps a slightly negative tick storable as an unsigned number. The sum has to
        // stay below 2^40 (1,099,511,627,776) to fit its five bytes.
        appendU40(data, static_cast<std::uint64_t>(n.positionTick + 1'000'000'000'000));
        appendZeros(data, 3);
        appendU8(data, static_cast<std::uint8_t>(n.pitch));
        appendU32(data, static_cast<std::uint32_t>(n.lengthTick));
        appendZeros(data, 4);
        appendU8(data, static_cast<std::uint8_t>(n.velocity));
        appendZeros(data, 17);
    }
    return chunk("MdNLB", data);
}

Bytes events(const std::vector<std::pair<std::int64_t, std::uint32_t>>& list) {
    Bytes data;
    appendU32(data, static_cast<std::uint32_t>(list.size()));
    for (const auto& [position, value] : list) {
        appendU40(data, static_cast<std::uint64_t>(position + 1'000'000'000'000));
        appendZeros(data, 3);
        appendU32(data, value);
    }
    return chunk("MdCD", data);
}

Bytes clipChunk(const Bytes& inner) {
    Bytes data = inner;
    // The clip ID is the first eight of these nine closing bytes; the last one must not turn up in
    // it.
    append(data, bytes({1, 2, 3, 4, 5, 6, 7, 8, 0}));
    return chunk("MdChun", data);
}

std::vector<PTXReader::MIDIClipData> clipData(const std::vector<Bytes>& chunks) {
    Bytes payload(4, std::byte{0});
    for (const auto& c : chunks) append(payload, c);
    PTXReader reader("memory.ptx");
    reader.loadBytes(session({block(1, 0x2000, payload)}));
    return PTXMIDIEventReader::readMIDIClipData(reader);
}

TEST(PTXReaderMIDIEvents, NotesLanesAndClipIDs) {
    Bytes withLanes = notes({{0, 480000, 60, 100}, {960000, 240000, 64, 90}});
    append(withLanes, chunk("MdCDS", [] {
        Bytes lane = chunk("Mdss", bytes({1, 0}));
        append(lane, events({{0, 8192}, {480000, 12000}}));
        return lane;
    }()));
    Bytes skipped = notes({{10, 1, 1, 1}});
    // Four bytes that belong to no chunk: the lane behind them must still be found.
    append(skipped, bytes({9, 9, 9, 9}));
    append(skipped, chunk("MdCDS", [] {
        Bytes lane = events({{0, 0x1234}});  // read before its Mdss: single bytes
        append(lane, chunk("Mdss", bytes({7, 10})));
        return lane;
    }()));
    const auto clips = clipData({clipChunk(withLanes), clipChunk(skipped), clipChunk(chunk("MdES", {}))});
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].notes, (std::vector<Note>{{0, 480000, 60, 100}, {960000, 240000, 64, 90}}));
    ASSERT_EQ(clips[0].controllerLanes.size(), 1u);
    EXPECT_EQ(clips[0].controllerLanes[0].events, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 8192}, {480000, 12000}}));
    EXPECT_EQ(clips[0].clipID, bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(clips[1].controllerLanes.size(), 1u);
    EXPECT_EQ(clips[1].controllerLanes[0].controllerType, 7);
    EXPECT_EQ(clips[1].controllerLanes[0].events, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0x34}}));
    EXPECT_TRUE(clips[2].notes.empty()) << "a chunk without notes keeps its ordinal";

    // A count of a million discards even the one note that is stored, while a count only one too
    // high, as below, keeps the notes that fit.
    EXPECT_TRUE(clipData({clipChunk(notes({{0, 1, 1, 1}}, 1'000'000))})[0].notes.empty());
    EXPECT_EQ(clipData({clipChunk(notes({{0, 1, 1, 1}, {5, 1, 1, 1}}, 3))})[0].notes.size(), 2u) << "a note that does not fit ends the list";
    EXPECT_EQ(clipData({clipChunk({}), chunk("MdES", {}), clipChunk({})}).size(), 1u) << "another tag ends the block";
    // Two bytes are too few for an ID, yet the clip itself is still listed.
    EXPECT_TRUE(clipData({chunk("MdChun", bytes({1, 2}))})[0].clipID.empty());
}

TEST(PTXRealTimeline, MIDIEventChunks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXReader asas(realSession("escuela__asas.ptx"));
    asas.load();
    const auto clips = PTXMIDIEventReader::readMIDIClipData(asas);
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_EQ(clips[0].notes.size(), 2u);
    EXPECT_EQ(clips[0].notes[0], (Note{4547400, 3000, 15, 80}));

    PTXReader proTools3(realSession("Musc156__Pro Tools 3 (Student Version).ptx"));
    proTools3.load();
    std::vector<std::size_t> counts;
    for (const auto& clip : PTXMIDIEventReader::readMIDIClipData(proTools3)) counts.push_back(clip.notes.size());
    // Comparing the whole vector also fixes the order, and the 0 shows that a clip without notes
    // keeps its place.
    EXPECT_EQ(counts, (std::vector<std::size_t>{16, 57, 116, 127, 16, 56, 58, 62, 16, 1, 0, 4}));
}

}  // namespace
