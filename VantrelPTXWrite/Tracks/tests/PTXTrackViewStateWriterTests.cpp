/*
 * Builds small blocks by hand, passes them through the view-state writer and compares the
 * resulting bytes at computed offsets. The offsets rest on one block layout: 0x5A at +0, a
 * little-endian u32 size at +3 that counts from +7, the content type at +7 and the payload at +9,
 * so a block is its size plus 7 bytes long. `tracks` turns a list of kinds into the writer's
 * input, and `mixView`, `savedMixView` and `groupRecord` supply the blocks to grow. The tests
 * share no state, but a changed length in one of these helpers shifts the offsets summed up in the
 * tests that use it.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackViewStateWriter.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace V = PTXTrackViewStateWriter;

// Reads from the highest byte down, so the byte at `at` ends up lowest: 05 00 00 00 gives 5. The
// index is not checked, so `at + 3` must lie inside `b`; that is why callers assert the grown
// length first.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Gives each track its place in two numberings, one with the videos first and one with them last.
// For audio, video, audio the video-first ordinals are 1, 0, 2 and the others 0, 2, 1. Tracks of
// one group keep their input order.
std::vector<V::ViewTrack> tracks(const std::vector<std::string>& kinds) {
    std::vector<V::ViewTrack> out;
    std::vector<std::int64_t> videos, others;
    // Both lists must be complete before the second loop, because each ordinal of one group is
    // shifted by the full size of the other group.
    for (std::size_t i = 0; i < kinds.size(); ++i) (kinds[i] == "video" ? videos : others).push_back(static_cast<std::int64_t>(i));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto k = static_cast<std::int64_t>(i);
        const auto firstVideo = kinds[i] == "video" ? std::find(videos.begin(), videos.end(), k) - videos.begin()
                                                    : static_cast<std::int64_t>(videos.size()) + (std::find(others.begin(), others.end(), k) - others.begin());
        const auto firstOther = kinds[i] == "video" ? static_cast<std::int64_t>(others.size()) + (std::find(videos.begin(), videos.end(), k) - videos.begin())
                                                    : std::find(others.begin(), others.end(), k) - others.begin();
        out.push_back({.specIndex = k, .kind = kinds[i], .videoFirstOrdinal = firstVideo, .nonVideoFirstOrdinal = firstOther});
    }
    return out;
}

TEST(PTXTrackViewStateWriter, EntryOrder) {
    // The expected order lists input positions. It depends on kind as well as count: three audio
    // tracks give 0, 2, 1, while audio, aux, audio stays 0, 1, 2. A video goes last even when it
    // stands in the middle of the input.
    const struct {
        std::vector<std::string> kinds;
        std::vector<std::int64_t> order;
    } cases[] = {
        {{"audio", "audio"}, {0, 1}},
        {{"audio", "audio", "audio"}, {0, 2, 1}},
        {{"audio", "audio", "audio", "audio", "audio"}, {0, 2, 3, 1, 4}},
        {{"audio", "routing_folder", "audio", "audio"}, {0, 2, 3, 1}},
        {{"audio", "aux", "audio"}, {0, 1, 2}},
        {{"audio", "video", "audio"}, {0, 2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(V::entryOrder(tracks(c.kinds)), c.order) << c.kinds.size();
}

// The mix-view block as the empty session nests it: 0x2587 > 0x2551 > 0x258B >
// 0x258A, the list holding a 0x2581 block, a zero count and 8 zero bytes.
Bytes mixView() {
    // This block takes 9 + 40 = 49 bytes. With four 9-byte headers before it, it starts at byte
    // 36, the count follows at 85 and the first entry belongs at 89.
    Bytes list = block(1, 0x2581, Bytes(40, std::byte{0}));
    appendU32(list, 0);
    appendZeros(list, 8);
    Bytes inner = block(1, 0x258A, list);
    appendZeros(inner, 10);
    Bytes middle = block(1, 0x258B, inner);
    appendZeros(middle, 10);
    Bytes outer = block(1, 0x2551, middle);
    appendZeros(outer, 20);
    return block(1, 0x2587, outer);
}

TEST(PTXTrackViewStateWriter, EntriesByKindAndTheGrownSizes) {
    const auto pack = PTXTemplatePack::documentedTemplates();
    const auto before = mixView();
    auto list = tracks({"audio", "aux", "MIDI", "folder", "video"});
    list[0].hidden = true;
    list[3].folderOpen = false;
    const auto grown = V::writeViewStates(before, list, pack);
    // One length per kind, in the order of `list`: audio, aux, MIDI, folder, video. They add up to
    // 1225 bytes.
    const std::size_t entries = 271 + 283 + 273 + 200 + 198;
    ASSERT_EQ(grown.size(), before.size() + entries);
    // The four enclosing blocks start at 0, 9, 18 and 27. Each holds the list, so each size must
    // grow by all 1225 bytes; one left at its old value would end its block inside the new
    // entries.
    for (const std::size_t at : {std::size_t{3}, std::size_t{9 + 3}, std::size_t{18 + 3}, std::size_t{27 + 3}})
        EXPECT_EQ(u32At(grown, at), u32At(before, at) + entries) << at;
    // The list's count, then the entries in their order: the video track last.
    const std::size_t first = 27 + 9 + 49 + 4;
    EXPECT_EQ(u32At(grown, first - 4), 5u);
    std::size_t p = first;
    // Walking by the expected lengths checks the order too: an entry of another length or place
    // would put `p` off the next 0x5A, or give a size that does not match.
    for (const std::size_t length : {271, 283, 273, 200, 198}) {
        EXPECT_EQ(std::to_integer<int>(grown[p]), 0x5A);
        EXPECT_EQ(u32At(grown, p + 3) + 7, length == 198 ? 198u : length);
        p += length;
    }
    EXPECT_EQ(std::to_integer<int>(grown[first + 11]), 0);         // hidden audio: not shown
    // The two marks of a hidden audio entry sit 6 and 4 bytes before its end: 271 - 6 = 265 and
    // 271 - 4 = 267.
    EXPECT_EQ(std::to_integer<int>(grown[first + 265]), 1);
    EXPECT_EQ(std::to_integer<int>(grown[first + 267]), 1);
    // The folder entry starts after 271 + 283 + 273 = 827 bytes, and its closed flag is at +193 of
    // its 200 bytes.
    EXPECT_EQ(std::to_integer<int>(grown[first + 271 + 283 + 273 + 193]), 1);  // closed folder
    EXPECT_EQ(std::to_integer<int>(grown[first + 271 + 283 + 273 + 200 + 9]), 0);  // the video track is first in video-first order
}

// A video view state harvested from a session is whole (its size counts its own
// bytes); only the documented one lacks its last 7 bytes. Either way the entry
// ends where its size says, and a template whose size names neither is refused.
TEST(PTXTrackViewStateWriter, AVideoEntryEndsWhereItsSizeSays) {
    const auto documented = PTXTemplatePack::documentedTemplates();
    const auto* video = TemplatePacks::findAvailable(documented, "ptx.view.video");
    ASSERT_NE(video, nullptr);
    Bytes whole = video->bytes;
    appendZeros(whole, 7);
    // The three forms hold 191, 198 and 201 bytes, while the size inside each still names 198. The
    // first two must both give a 198-byte entry.
    struct Case {
        const char* name;
        Bytes entry;
        bool refused;
    };
    Bytes tooLong = whole;
    appendZeros(tooLong, 3);
    const Case kCases[] = {{"documented, 7 bytes short", video->bytes, false},
                           {"harvested, whole", whole, false},
                           {"longer than its size", tooLong, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the replaced video template does not carry over into the
        // next one.
        auto pack = documented;
        for (auto& t : pack.templates)
            if (t.id == "ptx.view.video") t.bytes = c.entry;
        const auto before = mixView();
        try {
            const auto grown = V::writeViewStates(before, tracks({"video"}), pack);
            // Reached only when the writer returned, so a case marked as refused fails here
            // instead of passing unnoticed.
            EXPECT_FALSE(c.refused);
            const std::size_t first = 27 + 9 + 49 + 4;
            ASSERT_EQ(grown.size(), before.size() + 198);
            EXPECT_EQ(u32At(grown, first + 3) + 7, 198u);
        } catch (const BuildFailure& e) {
            // Another failure code is thrown on, so it ends the test as an unexpected exception
            // and is not compared with a message meant for this one.
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_THAT(e.what(), ::testing::HasSubstr("the template's size names 198 bytes, it holds 201"));
        }
    }
}

TEST(PTXTrackViewStateWriter, MissingListAndTemplates) {
    try {
        // The outer block has the right content type, but its 60 zero bytes hold no nested block,
        // so the search for the list fails before an entry is written.
        V::writeViewStates(block(1, 0x2587, Bytes(60, std::byte{0})), tracks({"audio"}), PTXTemplatePack::documentedTemplates());
        FAIL();
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_EQ(std::string(e.what()), "Missing entry: in");
    }
    TemplatePack empty;
    try {
        // Here the list is present and the pack is empty, so the failure has to come from looking
        // up the template.
        V::writeViewStates(mixView(), tracks({"audio"}), empty);
        FAIL();
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_EQ(std::string(e.what()), "Missing template: (internal)");
    }
}

// One group record of 41 bytes: a 9-byte header, the name with its u32 length (9 bytes) and 23
// fixed bytes. Counted from the record's start, the member count is the u32 at +25, zero here, and
// FE FF follows at +29, where the members are to go.
Bytes groupRecord() {
    Bytes payload;
    appendU32(payload, 5);
    for (const char c : std::string("<ALL>")) payload.push_back(static_cast<std::byte>(c));
    append(payload, bytes({2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0x10, 0x80, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    return block(5, 0x202A, payload);
}

TEST(PTXTrackViewStateWriter, TrackGroupsListEveryTrack) {
    Bytes payload;
    for (int g = 0; g < 2; ++g) {
        appendU32(payload, 1);
        append(payload, groupRecord());
    }
    appendZeros(payload, 2);
    const auto before = block(4, 0x202B, payload);
    const auto grown = V::extendTrackGroups(before, 3);
    // Three members of two bytes each in two records make 2 * 3 * 2 = 12 bytes.
    ASSERT_EQ(grown.size(), before.size() + 12);
    EXPECT_EQ(u32At(grown, 3), u32At(before, 3) + 12);
    // Members 0, 1 and 2 as little-endian u16, then the FE FF that stood right behind the count:
    // it must be pushed back, not overwritten.
    const Bytes members = bytes({0, 0, 1, 0, 2, 0, 0xFE, 0xFF});
    // The first record follows the 9-byte header and a u32, at 13. The second follows the first
    // one's 41 bytes, its 6 new member bytes and another u32, at 64.
    for (const std::size_t record : {std::size_t{13}, std::size_t{13 + 41 + 6 + 4}}) {
        EXPECT_EQ(std::to_integer<int>(grown[record + 25]), 3) << record;
        EXPECT_TRUE(std::equal(members.begin(), members.end(), grown.begin() + static_cast<std::ptrdiff_t>(record + 29))) << record;
    }
    // With no tracks to add, the block must come back byte for byte.
    EXPECT_EQ(V::extendTrackGroups(before, 0), before);

    // One record too few and one too many: exactly two are accepted, and the message gives the
    // number found.
    for (const int records : {1, 3}) {
        Bytes p;
        for (int g = 0; g < records; ++g) append(p, groupRecord());
        try {
            V::extendTrackGroups(block(4, 0x202B, p), 1);
            FAIL();
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(std::string(e.what()), "Invalid template: Expected 2 sub-blocks, found " + std::to_string(records));
        }
    }
}

}  // namespace

namespace {

// A mix-view block whose list is (header block 0x2581, u32 count, the entries,
// then `tail` bytes): Pro Tools ends the list with its last entry.
Bytes savedMixView(const std::vector<Bytes>& entries, std::size_t tail) {
    // The 0x66 filling makes a count or entry written inside this block visible, which zero bytes
    // could hide.
    Bytes list = block(1, 0x2581, Bytes(40, std::byte{0x66}));
    appendU32(list, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) append(list, e);
    appendZeros(list, tail);
    Bytes inner = block(1, 0x258A, list);
    appendZeros(inner, 10);
    return block(1, 0x2587, inner);
}

// The count sits right after the list's header block and the new entries after
// the list's own: never inside the header block, whatever follows the entries.
TEST(PTXTrackViewStateWriter, TheListTakesItsEntriesAfterItsCount) {
    const auto pack = PTXTemplatePack::documentedTemplates();
    const auto saved = block(6, 0x2589, Bytes(30, std::byte{0x77}));
    const struct {
        const char* name;
        std::vector<Bytes> entries;
        std::size_t tail;
    } cases[] = {{"empty list ending with its count", {}, 0},
                 {"empty list with 8 bytes after its count", {}, 8},
                 {"a list with one entry", {saved}, 0}};
    // The outer and list headers put the header block at byte 18, and its 49 bytes end at 67. The
    // count is read there and the entries start at 71.
    const std::size_t header = 9 + 9 + 9 + 40;  // the list's header block ends here
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = savedMixView(c.entries, c.tail);
        const auto grown = V::writeViewStates(before, tracks({"audio", "audio"}), pack);
        ASSERT_EQ(grown.size(), before.size() + 2 * 271);
        EXPECT_TRUE(std::equal(grown.begin() + 18, grown.begin() + header, before.begin() + 18)) << "the header block is unchanged";
        EXPECT_EQ(u32At(grown, header), c.entries.size() + 2) << "count";
        // Entries already in the list come first. In the third case the saved one fills 9 + 30 =
        // 39 bytes from 71, so the new ones start at 110.
        auto p = header + 4;
        for (const auto& e : c.entries) {
            EXPECT_TRUE(std::equal(e.begin(), e.end(), grown.begin() + static_cast<std::ptrdiff_t>(p)));
            p += e.size();
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(std::to_integer<int>(grown[p]), 0x5A);
            EXPECT_EQ(std::to_integer<int>(grown[p + 7]) | std::to_integer<int>(grown[p + 8]) << 8, 0x2589);
            p += 271;
        }
        // The compared end is the list's own tail plus the 10 bytes that `savedMixView` puts
        // between the list and the end of the outer block.
        EXPECT_TRUE(std::equal(grown.end() - 10 - static_cast<std::ptrdiff_t>(c.tail), grown.end(),
                               before.end() - 10 - static_cast<std::ptrdiff_t>(c.tail)))
            << "what followed the entries still follows them";
    }
    // A list that does not start with its header block is refused, naming it.
    const Bytes headless = block(1, 0x2587, block(1, 0x258A, Bytes(60, std::byte{0})));
    try {
        V::writeViewStates(headless, tracks({"audio"}), pack);
        FAIL();
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_EQ(std::string(e.what()),
                  "Invalid template: view-state list at byte 9 does not start with its header block (0x2581) and count");
    }
}

// A hidden track's entry: shown flag 0 at +11 and its marks where its shape keeps
// them; a Pro Tools 2019 entry (closed by an empty 0x2037 block and three bytes)
// keeps its mark at E - 2, and its last block stays whole.
TEST(PTXTrackViewStateWriter, HiddenMarksByTheEntrysShape) {
    // 9 + 262 gives the 271 bytes of the documented audio entry, so marks 6 and 4 bytes from the
    // end fall on +265 and +267.
    Bytes documented = block(11, 0x2589, Bytes(262, std::byte{0}));
    documented[11] = std::byte{1};
    Bytes saved2019;
    {
        // The entry is 9 + 230 + 9 + 3 = 251 bytes long. Its 0x2037 block fills +239 to +247, so
        // the mark at +249 is the middle one of the three closing bytes.
        Bytes payload(230, std::byte{0});
        append(payload, block(1, 0x2037, {}));
        appendZeros(payload, 3);
        saved2019 = block(6, 0x2589, payload);
        saved2019[11] = std::byte{1};
    }
    const struct {
        const char* name;
        Bytes entry;
        std::vector<std::size_t> marks;  // offsets from the entry's end
    } cases[] = {{"documented", documented, {6, 4}}, {"Pro Tools 2019", saved2019, {2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemplatePack pack{.target = "ptx", .templates = {{.id = "ptx.view.audio", .bytes = c.entry}}};
        auto list = tracks({"audio", "audio"});
        // Two audio tracks keep their input order, so the hidden one is the second entry written.
        list[1].hidden = true;
        const auto before = savedMixView({}, 0);
        const auto grown = V::writeViewStates(before, list, pack);
        const std::size_t first = 9 + 9 + 9 + 40 + 4, n = c.entry.size();
        const Bytes shown(grown.begin() + static_cast<std::ptrdiff_t>(first), grown.begin() + static_cast<std::ptrdiff_t>(first + n));
        const Bytes hidden(grown.begin() + static_cast<std::ptrdiff_t>(first + n),
                           grown.begin() + static_cast<std::ptrdiff_t>(first + 2 * n));
        EXPECT_EQ(shown, [&] { auto e = c.entry; e[9] = std::byte{0}; return e; }());
        EXPECT_EQ(std::to_integer<int>(hidden[11]), 0);
        // The whole entry is compared, not just the marks, so a mark set at the other shape's
        // offsets fails as well. Byte 9 holds the track's ordinal, 1 for the second track.
        Bytes want = c.entry;
        want[9] = std::byte{1};
        want[11] = std::byte{0};
        for (const auto m : c.marks) want[n - m] = std::byte{1};
        EXPECT_EQ(hidden, want);
    }
}

// The MIDI form rewrites the timebase blocks of an entry, and those before its
// 0x2580 group move the group: the group's size is changed where the group now
// starts, so its header stays whole and it still ends before the entry's tail.
TEST(PTXTrackViewStateWriter, TheMIDIFormResizesAGroupThatMoved) {
    // This timebase block lies inside the group and shrinks too. The group therefore both moves
    // and changes size: from 35 bytes at +40 of the entry to 34 bytes at +39.
    Bytes groupPayload = block(1, 0x2038, Bytes(12, std::byte{0x11}));
    appendZeros(groupPayload, 5);
    const auto group = block(1, 0x2580, groupPayload);
    Bytes payload(10, std::byte{0});
    append(payload, block(1, 0x2038, Bytes(12, std::byte{0x22})));  // before the group: rewritten one byte shorter
    append(payload, group);
    appendZeros(payload, 20);
    const auto entry = block(2, 0x2589, payload);
    TemplatePack pack{.target = "ptx", .templates = {{.id = "ptx.view.audio", .bytes = entry}}};
    const auto grown = V::writeViewStates(savedMixView({}, 0), tracks({"MIDI"}), pack);
    const std::int64_t first = 9 + 9 + 9 + 40 + 4;
    const auto written = PTXStructureIndex::Entry::read(grown, first);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->end - first, static_cast<std::int64_t>(entry.size()) - 2) << "each timebase block is one byte shorter";
    std::optional<PTXStructureIndex::Entry> found;
    // Tries every byte, since the blocks are separated by plain bytes, and takes the first 0x2580
    // block that reads within the entry.
    for (auto p = written->payloadStart; p < written->end && !found; ++p)
        if (const auto b = PTXStructureIndex::Entry::read(grown, p, written->end); b && b->contentType == 0x2580) found = b;
    ASSERT_TRUE(found);
    // If the size were written for the old start, +40, it would cover +43 to +46 and overwrite the
    // low byte of the moved group's content type at +46.
    EXPECT_EQ(found->offset - first, 10 + 9 + 20) << "behind the rewritten block";
    EXPECT_EQ(found->blockType, 1) << "the group's block type is kept";
    // 39 + 34 = 73, which is the 93-byte entry less its 20 tail bytes.
    EXPECT_EQ(found->end, written->end - 20) << "the group still ends before the entry's tail";
}

}  // namespace
