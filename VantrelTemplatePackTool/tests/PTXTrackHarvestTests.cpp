#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<std::byte>;

Bytes bytes(std::initializer_list<int> values) {
    Bytes b;
    for (const int v : values) b.push_back(static_cast<std::byte>(v));
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The anchor is found only with the ordinal the track has, and only where both
// copies of the ordinal agree and the FF FF closes it.
TEST(PTXTrackHarvest, PlaylistAnchorsAreFoundByTheTracksOrdinal) {
    const Bytes head(9, std::byte{0x11});
    const auto anchor = [](int v) { return bytes({v, 0, 0, 0, 1, 0, v, 0, 0, 0, 0xFF, 0xFF}); };
    const struct {
        const char* name;
        Bytes container;
        std::uint32_t ordinal;
        std::vector<std::int64_t> want;
    } cases[] = {
        {"one anchor", concat({head, anchor(2)}), 2, {9}},
        {"another ordinal", concat({head, anchor(3)}), 2, {}},
        {"two anchors", concat({head, anchor(0), bytes({7}), anchor(0)}), 0, {9, 22}},
        {"copies disagree", concat({head, bytes({2, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0xFF, 0xFF})}), 2, {}},
        {"not closed by FF FF", concat({head, bytes({2, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0xFF, 0})}), 2, {}},
        {"inside the header", anchor(0), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PTXTrackHarvest::anchorSites(c.container, c.ordinal), c.want);
    }
}

TEST(PTXTrackHarvest, IdentitySitesAreEveryCopyAfterTheHeader) {
    const auto id = bytes({0xA4, 0xFB, 0xF0, 0xD2, 0x0A, 0x1C, 0xC7, 0xAA});
    const auto container = concat({id, bytes({0}), id, bytes({0x2A, 0, 0, 0}), id, id});
    EXPECT_EQ(PTXTrackHarvest::identitySites(container, id), (std::vector<std::int64_t>{9, 21, 29}));
    EXPECT_TRUE(PTXTrackHarvest::identitySites(container, bytes({1, 2, 3, 4, 5, 6, 7, 8})).empty());
}

// From a session of mono and stereo audio tracks and aux tracks Pro Tools 2019.6
// saved: one container per format, each with the one anchor of its track's
// ordinal and the places of its identity, usable by the writer; the stereo aux
// container; and the audio view state.
TEST(PTXTrackHarvest, AudioContainersOfAPro_Tools_2019_Session) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const std::vector<std::filesystem::path> donors{PTXWriteFixtures::session("Musc156__Untitled.ptx"),
                                                    PTXWriteFixtures::session("Musc156__Vocal Comping Session.Edited.ptx")};
    const auto harvest = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z");
    const auto& pack = harvest.pack;
    for (const auto* format : {"mono", "stereo"}) {
        SCOPED_TRACE(format);
        const auto* entry = TemplatePacks::findAvailable(pack, "ptx.automation." + std::string(format));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->origin.session, "Musc156__Vocal Comping Session.Edited.ptx");
        EXPECT_EQ(entry->origin.contentType, 0x261c);
        ASSERT_EQ(entry->sites.at("anchorSites").size(), 1u);
        const auto container = PTXTemplates::automationTemplate(pack, format);
        ASSERT_TRUE(container);
        // Every identity site holds the same 8 bytes, after the track's name.
        const auto& identities = entry->sites.at("identitySites");
        ASSERT_FALSE(identities.empty());
        for (const auto s : identities) {
            EXPECT_GT(s, 40);
            EXPECT_TRUE(std::equal(container->begin() + s, container->begin() + s + 8, container->begin() + identities.front()));
        }
    }
    // The first audio track of the session is stereo, the second mono: the one
    // of each format first met is taken.
    EXPECT_EQ(TemplatePacks::findAvailable(pack, "ptx.automation.stereo")->origin.note, "the stereo audio track 'Drums'");
    EXPECT_EQ(TemplatePacks::findAvailable(pack, "ptx.automation.mono")->origin.note, "the mono audio track 'Ac Bass'");
    // The aux container: every site holds the tag 42 and the aux track's identity.
    const auto* aux = TemplatePacks::findAvailable(pack, "ptx.aux.stereo");
    ASSERT_NE(aux, nullptr);
    EXPECT_THAT(aux->origin.note, ::testing::StartsWith("the stereo aux track '"));
    const auto auxContainer = PTXTemplates::auxTemplate(pack, "stereo");
    ASSERT_TRUE(auxContainer);
    for (const auto s : aux->sites.at("containerSites")) {
        EXPECT_EQ(std::to_integer<int>((*auxContainer)[static_cast<std::size_t>(s)]), 42);
        EXPECT_TRUE(std::equal(auxContainer->begin() + s + 4, auxContainer->begin() + s + 12,
                               auxContainer->begin() + aux->sites.at("containerSites").front() + 4));
    }
    const auto* view = TemplatePacks::findAvailable(pack, "ptx.view.audio");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->origin.note, "the view state of the audio track 'Drums'");
    EXPECT_EQ(std::to_integer<int>(view->bytes[7]) | std::to_integer<int>(view->bytes[8]) << 8, 0x2589);
}

// A container the writer's shape check refuses is noted, and the next track of
// the same kind and format gives the template: here the first stereo track's
// track block is made one byte short, so its anchor no longer follows the block
// (offsets in the container as the writer takes it, normalised).
TEST(PTXTrackHarvest, AContainerTheWriterRefusesGivesWayToTheNextTrack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto path = PTXWriteFixtures::session("Musc156__Vocal Comping Session.Edited.ptx");
    auto plain = PTXWriteFixtures::descrambled(path);
    const std::size_t drums = 59121;  // the container of "Drums", its track block (0x261b) 9 bytes in
    ASSERT_EQ(std::to_integer<int>(plain[drums + 16]) | std::to_integer<int>(plain[drums + 17]) << 8, 0x261b);
    plain[drums + 12] = static_cast<std::byte>(std::to_integer<int>(plain[drums + 12]) - 1);
    PTXReader reader("changed.ptx");
    reader.loadBytes(PTXCrypto::encrypt(plain, std::to_integer<std::uint8_t>(plain[19])));
    PTXTrackHarvest::Collected collected;
    PTXTrackHarvest::collect(reader, "changed.ptx", collected);
    const auto stereo = std::find_if(collected.templates.begin(), collected.templates.end(),
                                     [](const auto& t) { return t.id == "ptx.automation.stereo"; });
    ASSERT_NE(stereo, collected.templates.end());
    EXPECT_EQ(stereo->origin.note, "the stereo audio track 'Ac Pno'");
    EXPECT_THAT(collected.notes, ::testing::Contains(
                                     "The container of 'Drums' (changed.ptx at byte 59121) is not taken: template "
                                     "'ptx.automation.stereo': anchor site 1310: the track block ending at byte 1309 "
                                     "puts it at 1297 or 1309"));
}

}  // namespace

namespace {

// The Instrument track of "Project one" (Pro Tools 2019.6): its container is
// taken with the places of its identity and its lane slot list; its view state holds the default entry, which the trim removes by the
// rule its bytes show (19 bytes at the view state + 95, the count at + 91).
TEST(PTXTrackHarvest, TheInstrumentContainerOfAPro_Tools_2019_Session) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto path = PTXWriteFixtures::session("Musc156__Project one.ptx");
    PTXReader reader(path);
    reader.loadBytes(PTXWriteFixtures::stored(path));
    PTXTrackHarvest::Collected collected;
    PTXTrackHarvest::collect(reader, "Project one.ptx", collected);
    const auto entry = std::find_if(collected.templates.begin(), collected.templates.end(),
                                    [](const auto& t) { return t.id == "ptx.instrument.container"; });
    ASSERT_NE(entry, collected.templates.end());
    EXPECT_EQ(entry->origin.note, "the stereo Instrument track 'Inst 1'");
    EXPECT_EQ(entry->bytes.size(), 2771u);
    EXPECT_EQ(entry->sites.at("containerSites"), (std::vector<std::int64_t>{44, 60, 162}));
    EXPECT_EQ(entry->sites.at("laneSlotSites"), (std::vector<std::int64_t>{2092 - 4}));
    // Its name again at 2567 is its input's: the bus "Inst 1" of that session.
    EXPECT_EQ(entry->sites.at("laneNameSites"), (std::vector<std::int64_t>{}));
    EXPECT_EQ(collected.shapeFacts.at(PTXTrackHarvest::kInstrumentFormatFact), TemplatePackValue{std::string("stereo")});

    const auto& t = entry->bytes;
    const auto u32 = [](std::span<const std::byte> b, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
        return v;
    };
    ASSERT_EQ(PTXTemplates::firstViewStateOffset(t), 2095);
    const auto trimmed = PTXTemplates::removeSavedDefaultEntry(t);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->size(), 2771u - 19);
    EXPECT_EQ(u32(*trimmed, 2095 + 91), 0u) << "entry count";
    for (const std::size_t at : {std::size_t{3}, std::size_t{2095 + 3}, std::size_t{2095 + 12}, std::size_t{2095 + 21}})
        EXPECT_EQ(u32(*trimmed, at) + 19, u32(t, at)) << "size at " << at;
    EXPECT_TRUE(std::equal(trimmed->begin() + 2095 + 95, trimmed->end(), t.begin() + 2095 + 95 + 19));
    TemplatePack pack{.target = "ptx", .templates = {*entry}};
    EXPECT_EQ(PTXTemplates::instrumentContainerTemplate(pack, true), trimmed);
    // The trimmed container no longer holds the entry: a second trim finds nothing.
    EXPECT_EQ(PTXTemplates::removeSavedDefaultEntry(*trimmed), std::nullopt);
}

// An Instrument track whose comments sit in its view state ("Inst 2" of
// SinkDown) does not give the container: every track written from it would
// carry those comments. Nor does one whose view state entry is not the default
// one (here "Inst 1", its entry changed by one byte); each is noted.
TEST(PTXTrackHarvest, AnInstrumentContainerWithCommentsIsNotTaken) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto plain = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx"));
    const std::size_t inst1 = 65817, viewState = 66018;  // the container of "Inst 1" and its view state in it
    ASSERT_EQ(std::to_integer<int>(plain[inst1 + 7]) | std::to_integer<int>(plain[inst1 + 8]) << 8, 0x2621);
    ASSERT_EQ(PTXTemplates::firstViewStateOffset(std::span(plain).subspan(inst1, 66688)), static_cast<std::int64_t>(viewState));
    plain[inst1 + viewState + 95 + 18] = std::byte{2};
    PTXReader reader("changed.ptx");
    reader.loadBytes(PTXCrypto::encrypt(plain, std::to_integer<std::uint8_t>(plain[19])));
    PTXTrackHarvest::Collected collected;
    PTXTrackHarvest::collect(reader, "changed.ptx", collected);
    for (const auto* track : {"Inst 1", "Inst 2"})
        EXPECT_THAT(collected.notes, ::testing::Contains(::testing::MatchesRegex(
                                         std::string("The Instrument container of '") + track +
                                         "' \\(changed.ptx at byte [0-9]+\\) is not taken: its view state does not hold "
                                         "the default entry alone\\.")));
    EXPECT_TRUE(std::none_of(collected.templates.begin(), collected.templates.end(),
                             [](const auto& t) { return t.id == "ptx.instrument.container"; }));
}

}  // namespace
