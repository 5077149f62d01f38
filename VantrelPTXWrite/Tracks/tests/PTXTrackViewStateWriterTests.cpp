#include "VantrelPTXWrite/Tracks/PTXTrackViewStateWriter.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandError.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace V = PTXTrackViewStateWriter;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::vector<V::ViewTrack> tracks(const std::vector<std::string>& kinds) {
    std::vector<V::ViewTrack> out;
    std::vector<std::int64_t> videos, others;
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
    const auto pack = PTXTemplatePack::embeddedDefault();
    const auto before = mixView();
    auto list = tracks({"audio", "aux", "MIDI", "folder", "video"});
    list[0].hidden = true;
    list[3].folderOpen = false;
    const auto grown = V::writeViewStates(before, list, pack);
    const std::size_t entries = 271 + 283 + 273 + 200 + 198;
    ASSERT_EQ(grown.size(), before.size() + entries);
    for (const std::size_t at : {std::size_t{3}, std::size_t{9 + 3}, std::size_t{18 + 3}, std::size_t{27 + 3}})
        EXPECT_EQ(u32At(grown, at), u32At(before, at) + entries) << at;
    // The list's count, then the entries in their order: the video track last.
    const std::size_t first = 27 + 9 + 49 + 4;
    EXPECT_EQ(u32At(grown, first - 4), 5u);
    std::size_t p = first;
    for (const std::size_t length : {271, 283, 273, 200, 198}) {
        EXPECT_EQ(std::to_integer<int>(grown[p]), 0x5A);
        EXPECT_EQ(u32At(grown, p + 3) + 7, length == 198 ? 198u : length);
        p += length;
    }
    EXPECT_EQ(std::to_integer<int>(grown[first + 11]), 0);         // hidden audio: not shown
    EXPECT_EQ(std::to_integer<int>(grown[first + 265]), 1);
    EXPECT_EQ(std::to_integer<int>(grown[first + 267]), 1);
    EXPECT_EQ(std::to_integer<int>(grown[first + 271 + 283 + 273 + 193]), 1);  // closed folder
    EXPECT_EQ(std::to_integer<int>(grown[first + 271 + 283 + 273 + 200 + 9]), 0);  // the video track is first in video-first order
}

TEST(PTXTrackViewStateWriter, MissingListAndTemplates) {
    try {
        V::writeViewStates(block(1, 0x2587, Bytes(60, std::byte{0})), tracks({"audio"}), PTXTemplatePack::embeddedDefault());
        FAIL();
    } catch (const PTXExpandError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing entry: in");
    }
    TemplatePack empty;
    try {
        V::writeViewStates(mixView(), tracks({"audio"}), empty);
        FAIL();
    } catch (const PTXExpandError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing template: (internal)");
    }
}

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
    ASSERT_EQ(grown.size(), before.size() + 12);
    EXPECT_EQ(u32At(grown, 3), u32At(before, 3) + 12);
    const Bytes members = bytes({0, 0, 1, 0, 2, 0, 0xFE, 0xFF});
    for (const std::size_t record : {std::size_t{13}, std::size_t{13 + 41 + 6 + 4}}) {
        EXPECT_EQ(std::to_integer<int>(grown[record + 25]), 3) << record;
        EXPECT_TRUE(std::equal(members.begin(), members.end(), grown.begin() + static_cast<std::ptrdiff_t>(record + 29))) << record;
    }
    EXPECT_EQ(V::extendTrackGroups(before, 0), before);

    for (const int records : {1, 3}) {
        Bytes p;
        for (int g = 0; g < records; ++g) append(p, groupRecord());
        try {
            V::extendTrackGroups(block(4, 0x202B, p), 1);
            FAIL();
        } catch (const PTXExpandError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid template: Expected 2 sub-blocks, found " + std::to_string(records));
        }
    }
}

}  // namespace
