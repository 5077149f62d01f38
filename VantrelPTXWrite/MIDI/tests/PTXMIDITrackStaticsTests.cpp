/*
 * Checks how track comments and static volumes are put into the MIDI rows of a session's bytes.
 * The first tests compare small hand-built blocks with expected bytes: the volume lane, then the
 * search for a block nested in others and its replacement. The session-based tests derive a plan
 * from a saved session's own rows, let write change a copy of the bytes and parse the rows again,
 * since a comment of another length moves what follows it. A refused request must leave the bytes
 * as they were.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDITrackStatics.h"

#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using PTXMIDITrackStatics::Request;
using testing::HasSubstr;

// The last test needs two MIDI rows in this session and a static slot in the first of them; a
// replacement session must offer both.
constexpr const char* kMIDISession = "Musc156__Student copy of SinkDown.Midi Assn 1.ptx";

// Reads width bytes at the given offset, lowest byte first, by shifting them in from the highest
// down: C4 FF FF FF gives 0xFFFFFFC4, which a cast to a signed 32-bit integer turns into -60. The
// caller keeps at + width inside the span.
std::uint64_t le(std::span<const std::byte> b, std::int64_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}

Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// A plan whose track rows are the saved session's MIDI rows, in order.
PTXLayoutPlan planOf(const Bytes& session) {
    PTXLayoutPlan plan;
    const auto layout = PTXMIDILayouts::parseAutomation(session);
    for (std::size_t k = 0; k < layout.midiRows.size(); ++k) {
        PTXLayoutPlan::TrackRow row;
        row.trackIndex = static_cast<std::int64_t>(k);
        row.name = "MIDI " + std::to_string(k + 1);
        // Content type 0x2620 marks a plain MIDI row; a row of another type is taken as an
        // Instrument track.
        row.kind = layout.midiRows[k].contentType == 0x2620 ? "MIDI" : "Instrument";
        // The identity comes from the saved bytes themselves, so the identity check in write
        // passes until a test alters the plan.
        row.objectID = PTXMIDITrackStatics::midiRowIdentity(session, layout.midiRows[k].payloadStart);
        row.midiOrdinal = static_cast<std::int64_t>(k);
        plan.trackRows.push_back(row);
    }
    return plan;
}

TEST(PTXMIDITrackStatics, TheVolumeLaneBlock) {
    // An empty point list still gives a full block with the base tick in it. Its length field, 20,
    // counts what follows the first ten of the 30 payload bytes.
    EXPECT_EQ(PTXMIDITrackStatics::volumeLaneBlock({}),
              PTXMIDIWriter::block(1, 0x260A, hex({0x01, 0x46, 0x01, 0x00, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                                   0x00, 0x10, 0xA5, 0xD4, 0xE8, 0, 0, 0, 0, 0, 0, 0})));
    // Position 999 does not show in the bytes: the first point stays at the base tick 0xE8D4A51000
    // (1'000'000'000'000), while the second point's 960'000 is there as 00 A6 0E 00. The length
    // field rises from 20 to 26.
    const auto two = PTXMIDITrackStatics::volumeLaneBlock({{.position = 999, .value = 90}, {.position = 960'000, .value = 100}});
    EXPECT_EQ(Bytes(two.begin() + 9, two.end()),
              hex({0x01, 0x46, 0x01, 0x00, 26, 0, 0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 1, 0, 0x00, 0x10, 0xA5, 0xD4, 0xE8, 90, 0, 0, 0, 0,
                   0x00, 0xA6, 0x0E, 0x00, 100, 0, 0, 0}));
    EXPECT_THAT([&] { PTXMIDITrackStatics::volumeLaneBlock({{.value = 256}}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midi)));
    // The negative position sits in the second point, whose position does reach the bytes.
    EXPECT_THAT(
        [&] {
            PTXMIDITrackStatics::volumeLaneBlock({{.value = 1}, {.position = -1, .value = 1}});
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midi)));
}

TEST(PTXMIDITrackStatics, NestedBlocksAreFoundAndReplacedWithTheirSizes) {
    // A row holding a 0x2611 block that holds a 0x260A lane of 4 payload bytes.
    const auto lane = PTXMIDIWriter::block(1, 0x260A, hex({1, 2, 3, 4}));
    const auto owner = PTXMIDIWriter::block(1, 0x2611, lane);
    const auto row = PTXMIDIWriter::block(1, 0x2620, owner);
    constexpr std::uint16_t path[] = {0x2611, 0x260A};
    const auto found = PTXMIDITrackStatics::findNestedBlock(row, path);
    ASSERT_TRUE(found);
    // Each block header takes nine bytes, so the lane starts after two of them at 18 and is 9 + 4
    // = 13 bytes long.
    EXPECT_EQ(found->offset, 18);
    EXPECT_EQ(found->length, 13);
    // These are the size fields of the enclosing blocks, three bytes into each header: 0 + 3 and 9
    // + 3. The lane's own field at 21 is not listed, as a replacement brings its own header.
    EXPECT_EQ(found->sizeFields, (std::vector<std::int64_t>{3, 12}));
    const auto bigger = PTXMIDIWriter::block(1, 0x260A, hex({9, 9, 9, 9, 9, 9, 9}));
    // The new lane is three bytes longer, so the sizes of both enclosing blocks must grow by
    // three; comparing with a row built from scratch shows a field that was left behind.
    const auto replaced = *PTXMIDITrackStatics::replaceNestedBlock(row, path, bigger);
    EXPECT_EQ(replaced, PTXMIDIWriter::block(1, 0x2620, PTXMIDIWriter::block(1, 0x2611, bigger)));
    constexpr std::uint16_t missing[] = {0x2611, 0x260B};
    EXPECT_FALSE(PTXMIDITrackStatics::replaceNestedBlock(row, missing, bigger));
    // A block whose size runs past the row is not found.
    auto cut = row;
    // This is the low byte of the lane's size field: 0x40 claims 64 bytes where only a few are
    // left in the row.
    cut[18 + 3] = std::byte{0x40};
    EXPECT_FALSE(PTXMIDITrackStatics::findNestedBlock(cut, path));
}

TEST(PTXMIDITrackStatics, NothingToWriteReadsNothing) {
    Bytes session(40, std::byte{0});  // not even a session
    const auto before = session;
    // Neither request carries a comment or a static volume, so write returns before it looks for
    // the tracks. Otherwise the empty plan would make it throw, as for index 99 in the refusal
    // cases below.
    EXPECT_TRUE(PTXMIDITrackStatics::write(session, {{.trackIndex = 0}, {.trackIndex = 5}}, {}).empty());
    EXPECT_EQ(session, before);
}

TEST(PTXMIDITrackStatics, RealMIDIRowsTakeTheirStaticsOrRefuseUnchanged) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto saved = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(kMIDISession));
    const auto plan = planOf(saved);
    ASSERT_FALSE(plan.trackRows.empty());
    for (const auto& row : plan.trackRows) ASSERT_TRUE(row.objectID) << row.name;

    std::vector<Request> requests;
    for (std::size_t k = 0; k < plan.trackRows.size(); ++k)
        requests.push_back({.trackIndex = static_cast<std::int64_t>(k), .comment = "Take " + std::to_string(k) + " \u00e9",
                            .staticVolume = -60, .hasNoStaticVolume = false});
    // The write works on a copy, because the refusal cases further down start from the saved bytes
    // again.
    auto session = saved;
    const auto notes = PTXMIDITrackStatics::write(session, requests, plan);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "MIDI statics"));
    // Offsets from before the write no longer hold once comments have changed the row lengths, so
    // the layout is parsed anew.
    const auto layout = PTXMIDILayouts::parseAutomation(session);
    ASSERT_EQ(layout.midiRows.size(), plan.trackRows.size());
    for (std::size_t k = 0; k < plan.trackRows.size(); ++k) {
        const auto& row = layout.midiRows[k];
        EXPECT_EQ(PTXMIDITrackStatics::midiRowIdentity(session, row.payloadStart), plan.trackRows[k].objectID);
        // The comment field holds the new text; the static slot holds the volume twice.
        const std::string text(reinterpret_cast<const char*>(session.data() + row.offset), static_cast<std::size_t>(row.end - row.offset));
        // The text after the number matters: "Take 1" alone would also be found in "Take 10".
        EXPECT_NE(text.find("Take " + std::to_string(k) + " \u00e9"), std::string::npos) << k;
        const Bytes rowBytes(session.begin() + row.offset, session.begin() + row.end);
        constexpr std::uint16_t slotPath[] = {0x260D, 0x1029};
        // A row without the slot is not passed over silently: write returns a note for it, and the
        // loop over the notes fails the test.
        if (const auto slot = PTXMIDITrackStatics::findNestedBlock(rowBytes, slotPath)) {
            // Offset 10 is one byte past the slot's nine-byte header; the second copy of the
            // volume lies at 96. Both must change together.
            EXPECT_EQ(static_cast<std::int32_t>(le(rowBytes, slot->offset + 10, 4)), -60);
            EXPECT_EQ(static_cast<std::int32_t>(le(rowBytes, slot->offset + 96, 4)), -60);
        }
    }
    for (const auto& note : notes) ADD_FAILURE() << note;

    struct Case {
        const char* name;
        std::vector<Request> requests;
        // Takes the plan by value, so a case can damage its own copy and leave the shared plan
        // intact for the next one.
        std::function<PTXLayoutPlan(PTXLayoutPlan)> plan;
        const char* message;
    };
    const Case cases[] = {
        {"a track the plan does not have", {{.trackIndex = 99, .comment = "x"}}, [](PTXLayoutPlan p) { return p; }, "no row for track index 99"},
        {"an identity one byte short", {{.trackIndex = 0, .comment = "x"}},
         [](PTXLayoutPlan p) {
             p.trackRows[0].objectID->pop_back();
             return p;
         },
         "carries identity"},
        {"a MIDI ordinal past the rows", {{.trackIndex = 0, .comment = "x"}},
         [](PTXLayoutPlan p) {
             p.trackRows[0].midiOrdinal = 50;
             return p;
         },
         "expects lane container #50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = saved;
        try {
            PTXMIDITrackStatics::write(s, c.requests, c.plan(plan));
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            // A failure with another code is thrown on, so that it ends the test with its own
            // message instead of passing as the expected refusal.
            if (e.code != BuildFailure::Code::layout) throw;
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        // A refusal must come without a partial write.
        EXPECT_EQ(s, saved);
    }
    auto s = saved;
    EXPECT_THAT(
        [&] {
            // 40'000 would fit the four bytes in which the slot is read back, yet it is refused by
            // range, and with the midi code, not the layout code of the cases above.
            PTXMIDITrackStatics::write(s, {{.trackIndex = 0, .staticVolume = 40'000, .hasNoStaticVolume = false}},
                                       plan);
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::midi)));
    EXPECT_EQ(s, saved);
}

}  // namespace

namespace {

// A MIDI row whose mixer state has no static slot (its 0x1029 block is another
// block here) cannot take the track's static volume: the write says so, naming
// the track, as a note the build reports (it was a line on standard error only),
// and the other tracks take theirs.
TEST(PTXMIDITrackStatics, AStaticVolumeWithoutPlaceIsNamed) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(kMIDISession));
    const auto plan = planOf(session);
    ASSERT_GE(plan.trackRows.size(), 2u);
    const auto first = PTXMIDILayouts::parseAutomation(session).midiRows.front();
    const Bytes row(session.begin() + first.offset, session.begin() + first.end);
    constexpr std::uint16_t slotPath[] = {0x260D, 0x1029};
    const auto slot = PTXMIDITrackStatics::findNestedBlock(row, slotPath);
    ASSERT_TRUE(slot) << "the saved row has no static slot: the case is not shown";
    // The content type is stored low byte first, seven bytes into the header. Changing this one
    // byte hides the slot from the path search and leaves all sizes valid, so the row still
    // parses.
    session[static_cast<std::size_t>(first.offset + slot->offset + 7)] = std::byte{0x28};  // content type 0x1028

    std::vector<Request> requests;
    for (std::size_t k = 0; k < plan.trackRows.size(); ++k)
        requests.push_back({.trackIndex = static_cast<std::int64_t>(k), .staticVolume = -60, .hasNoStaticVolume = false});
    const auto notes = PTXMIDITrackStatics::write(session, requests, plan);
    // The first track's lack of a slot must not stop the write: it yields one note with the
    // track's name, and the second row is checked for its volume below.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "1 MIDI or Instrument track(s) carry a static volume that their mixer rows have no place for; "
                        "Pro Tools will show their faders at 0.0 dB: MIDI 1.");
    const auto layout = PTXMIDILayouts::parseAutomation(session);
    const Bytes second(session.begin() + layout.midiRows[1].offset, session.begin() + layout.midiRows[1].end);
    const auto written = PTXMIDITrackStatics::findNestedBlock(second, slotPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(static_cast<std::int32_t>(le(second, written->offset + 10, 4)), -60);
}

}  // namespace
