#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Pool/PTXPoolLayouts.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <tuple>

namespace {

using ::testing::HasSubstr;

std::filesystem::path scratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantrel-harvest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

class PTXTemplateHarvestTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("vantrel-harvest-" + std::to_string(::getpid())));
    }
};

// A pack harvested from the three empty 2022.12 sessions: the sites are found
// from the bytes, the version's shape facts recorded, and the pack passes the
// writer's checks after a round trip through its file.
TEST_F(PTXTemplateHarvestTest, EmptySessionsOf2022) {
    const auto sessions = PTXWriteFixtures::emptySessions2022();
    const auto harvest = PTXTemplateHarvest::harvest(sessions, "2026-12-17T00:00:00Z");
    const auto& pack = harvest.pack;
    EXPECT_EQ(pack.profile.version, "2022.12.0");
    EXPECT_EQ(pack.provenance.sources.size(), 3u);
    const auto& session = PTXTemplatePack::entry(pack, "ptx.session.empty");
    // All three pass the builder's checks: the first by the files' SHA-256 is taken.
    EXPECT_EQ(session.origin.session, "escuela__hvgh.ptx");
    EXPECT_EQ(session.sites.at("ownerSites"), (std::vector<std::int64_t>{16183, 16564}));
    EXPECT_EQ(session.sites.at("anchorSites"), (std::vector<std::int64_t>{16349, 16462, 16730, 16762}));
    EXPECT_EQ(session.sites.at("fadeSites"), (std::vector<std::int64_t>{126, 0}));
    EXPECT_EQ(session.patterns.at("fadeSignature"), PTXSessionTemplate::fadeSignature());
    EXPECT_EQ(TemplatePacks::integerFact(pack, "block.0x201f.size"), 46) << "53 bytes: no field at +85";
    EXPECT_EQ(TemplatePacks::integerFact(pack, "block.0x271a.blockType"), 1);
    EXPECT_EQ(TemplatePacks::integerFact(pack, "block.0x1028.size"), 132);
    EXPECT_EQ(std::get<std::int64_t>(pack.sessionValues.at("sampleRate")), 44100);

    std::vector<std::string> personal;
    for (const auto& p : harvest.personalStrings) personal.push_back(p.text);
    EXPECT_THAT(personal, ::testing::Contains("Macintosh HD/Users/alumno/Desktop/hvgh/hvgh.ptx"));
    EXPECT_THAT(personal, ::testing::Contains(HasSubstr("Users/alumno/Library/Preferences")));

    const auto file = scratch("pack.json");
    TemplatePackCodec::writeFile(pack, file);
    auto reread = TemplatePackCodec::readFile(file);
    PTXTemplatePack::applyShapeChecks(reread);
    EXPECT_EQ(PTXTemplatePack::load(reread, "ptx.session.empty"), session.bytes);
}

TEST_F(PTXTemplateHarvestTest, ASessionTemplateWhoseSitesOrFactsDisagreeIsUnavailable) {
    const auto harvested = PTXTemplateHarvest::harvest(PTXWriteFixtures::emptySessions2022(), "d").pack;
    struct Case {
        const char* name;
        void (*change)(TemplatePack&);
        const char* reason;
    };
    const Case cases[] = {
        {"an anchor site moved",
         [](TemplatePack& p) { p.templates[0].sites["anchorSites"][1] = 16463; },
         "site list anchorSites is (16349, 16463, 16730, 16762), the bytes give (16349, 16462, 16730, 16762)"},
        {"a shape fact of another version",
         [](TemplatePack& p) { p.shapeFacts["block.0x201f.size"] = std::int64_t{85}; },
         "shape fact 'block.0x201f.size' is 85, the template's is 46"},
        {"a registry address gone stale",
         [](TemplatePack& p) {
             auto& bytes = p.templates[0].bytes;
             const auto index = PTXStructureIndex::build(bytes, PTXStructureIndex::rootOffset);
             const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x0002);
             ASSERT_TRUE(registry);
             bytes[static_cast<std::size_t>(registry->offset + 9 + 10 + 18)] = std::byte{0x77};
         },
         "the session registry does not audit clean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pack = harvested;
        for (auto& t : pack.templates) t.unavailableReason.reset();
        c.change(pack);
        PTXTemplatePack::applyShapeChecks(pack);
        const auto& reason = TemplatePacks::find(pack, "ptx.session.empty")->unavailableReason;
        ASSERT_TRUE(reason.has_value());
        EXPECT_THAT(*reason, HasSubstr("template 'ptx.session.empty': "));
        EXPECT_THAT(*reason, HasSubstr(c.reason));
    }
}

TEST_F(PTXTemplateHarvestTest, RefusedSessionsNameTheSessionAndTheOffset) {
    const auto untitled = PTXWriteFixtures::session("escuela__Untitled.ptx");
    // A copy whose first registry row has a kind byte no layout knows.
    auto plain = PTXWriteFixtures::descrambled(untitled);
    plain[28120 + 9 + 10 + 4] = std::byte{9};
    const auto broken = scratch("broken.ptx");
    PlatformFileIO::writeDurably(PTXCrypto::encrypt(plain, std::to_integer<std::uint8_t>(plain[19])), broken);

    struct Case {
        const char* name;
        std::vector<std::filesystem::path> sessions;
        std::vector<const char*> want;
    };
    const Case cases[] = {
        {"no session", {}, {"No session given"}},
        {"a missing file", {scratch("absent.ptx")}, {"Session absent.ptx cannot be used: "}},
        {"a registry row no layout fits", {broken},
         {"Session broken.ptx cannot be used: registry audit: ", "registry block at byte 28120 does not parse: row 0 at byte 28139"}},
        {"two versions", {untitled, PTXWriteFixtures::session("Musc156__Untitled.ptx")},
         {"Musc156__Untitled.ptx", "2019.6.0 (Windows)", "escuela__Untitled.ptx", "2022.12.0 (MacOS)",
          "one pack holds the templates of one version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PTXTemplateHarvest::harvest(c.sessions, "d");
            ADD_FAILURE() << "no error";
        } catch (const PTXHarvestError& e) {
            for (const auto* want : c.want) EXPECT_THAT(e.what(), HasSubstr(want));
        }
    }
}

// The sessions of 2019.6 parse with the registry rows of their generation, so
// their empty sessions harvest too.
TEST_F(PTXTemplateHarvestTest, AnEmptySessionOf2019) {
    const std::vector<std::filesystem::path> sessions = {PTXWriteFixtures::session("Musc156__Untitled.ptx")};
    const auto harvest = PTXTemplateHarvest::harvest(sessions, "d");
    EXPECT_EQ(harvest.pack.profile.version, "2019.6.0");
    EXPECT_NE(TemplatePacks::findAvailable(harvest.pack, "ptx.session.empty"), nullptr);
    EXPECT_EQ(TemplatePacks::find(harvest.pack, "ptx.marker.row"), nullptr);
    EXPECT_THAT(harvest.notes, ::testing::Contains("no session with markers given: the pack has no ptx.marker.row"));
}

// The sessions of Pro Tools 2024.10 at hand keep an empty ruler roster and hold
// no marker row: they give no donor for the roster's rows.
TEST_F(PTXTemplateHarvestTest, The2024SessionsGiveNoMarkerRow) {
    const std::vector<std::filesystem::path> sessions = {
        PTXWriteFixtures::session("abplayzGH-music__Stayin' Alive.ptx"),
        PTXWriteFixtures::session("abplayzGH-music__Stayin' Alive.bak.000.ptx")};
    const auto harvest = PTXTemplateHarvest::harvest(sessions, "d");
    EXPECT_TRUE(harvest.pack.profile.version.starts_with("2024.10"));
    EXPECT_EQ(TemplatePacks::find(harvest.pack, "ptx.marker.row"), nullptr);
    EXPECT_THAT(harvest.notes, ::testing::Contains("no session with markers given: the pack has no ptx.marker.row"));
}

TEST_F(PTXTemplateHarvestTest, ASessionHoldingMarkersGivesTheMarkerRowDonor) {
    const std::vector<std::filesystem::path> sessions = {
        PTXWriteFixtures::session("Musc156__Untitled.ptx"),
        PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx")};
    const auto harvest = PTXTemplateHarvest::harvest(sessions, "d");
    const auto* row = TemplatePacks::findAvailable(harvest.pack, "ptx.marker.row");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->origin.session, "Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    EXPECT_EQ(row->origin.contentType, 0x2077);
    const auto plain = PTXWriteFixtures::descrambled(sessions[1]);
    ASSERT_TRUE(row->origin.offset);
    const auto offset = *row->origin.offset;
    ASSERT_LE(offset + static_cast<std::int64_t>(row->bytes.size()), static_cast<std::int64_t>(plain.size()));
    EXPECT_TRUE(std::equal(row->bytes.begin(), row->bytes.end(), plain.begin() + offset));
    const std::string name(reinterpret_cast<const char*>(row->bytes.data()) + 19, 7);
    EXPECT_EQ(name, "Verse 1") << "the first marker of the session";

    const auto file = scratch("markers.json");
    TemplatePackCodec::writeFile(harvest.pack, file);
    auto reread = TemplatePackCodec::readFile(file);
    PTXTemplatePack::applyShapeChecks(reread);
    EXPECT_EQ(PTXTemplatePack::load(reread, "ptx.marker.row"), row->bytes);
}

// The pool's base templates (0x0F3D, 0x1004, 0x262A: the first file of an empty
// pool is made from them) come from a session whose pool holds one file, else
// from the first file of a larger pool of the pack's platform, never from the
// empty blocks of another session; a one-file session of the same version saved
// on another platform gives them and nothing else, and only when the pack's
// platform gives none.
TEST_F(PTXTemplateHarvestTest, ThePoolsBaseTemplatesComeFromAOneFileSession) {
    const auto untitled = PTXWriteFixtures::session("Musc156__Untitled.ptx");  // 2019.6, Windows, empty
    const auto oneFile = PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx");  // 2019.6, MacOS
    const auto twoFiles = PTXWriteFixtures::session("Musc156__Pro Tools 3 (Student Version).ptx");  // 2019.6, Windows
    const std::vector<std::string> poolIds = {"ptx.base.001", "ptx.base.002", "ptx.base.008"};
    const std::string noPool = "no session whose pool holds an audio file the pool writer takes";
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> sessions;
        const char* poolDonor;  // nothing: the pack has no pool base templates
        bool otherBaseTemplates;  // the one-track session's (none of the pool's)
        const char* note;
    };
    const Case cases[] = {
        {"an empty session and a one-file session of the other platform", {untitled, oneFile},
         "reip-project-Microphone-Array__Reip Test.bak.000.ptx", false,
         "Session reip-project-Microphone-Array__Reip Test.bak.000.ptx (Pro Tools 2019.6.0, MacOS) gives only the pool's base templates"},
        {"the one-file session alone: also the one-track session", {oneFile},
         "reip-project-Microphone-Array__Reip Test.bak.000.ptx", true, nullptr},
        {"an empty session and a session of two files", {untitled, twoFiles},
         "Musc156__Pro Tools 3 (Student Version).ptx", false, nullptr},
        {"the first file of a larger pool before a one-file pool of another platform", {oneFile, twoFiles, untitled},
         "Musc156__Pro Tools 3 (Student Version).ptx", false, nullptr},
        {"an empty session alone", {untitled}, nullptr, false, noPool.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto harvest = PTXTemplateHarvest::harvest(c.sessions, "d");
        const auto& pack = harvest.pack;
        std::size_t otherBase = 0;
        for (const auto& t : pack.templates)
            otherBase += t.id.starts_with("ptx.base.") && std::find(poolIds.begin(), poolIds.end(), t.id) == poolIds.end() ? 1 : 0;
        EXPECT_EQ(otherBase > 0, c.otherBaseTemplates);
        for (std::size_t i = 0; i < poolIds.size(); ++i) {
            const auto* entry = TemplatePacks::findAvailable(pack, poolIds[i]);
            if (!c.poolDonor) {
                EXPECT_EQ(entry, nullptr) << poolIds[i];
                continue;
            }
            ASSERT_NE(entry, nullptr) << poolIds[i];
            EXPECT_EQ(entry->origin.session, c.poolDonor);
            EXPECT_EQ(entry->origin.contentType, (std::array<std::uint16_t, 3>{0x0f3d, 0x1004, 0x262a})[i]);
        }
        if (c.note) {
            EXPECT_THAT(harvest.notes, ::testing::Contains(HasSubstr(c.note)));
        }
        EXPECT_EQ(pack.profile.platform, c.sessions == std::vector{oneFile} ? "MacOS" : "Windows");
    }

    // A session of the other platform that could give no more than the pool is refused.
    try {
        PTXTemplateHarvest::harvest(std::vector{untitled, oneFile, PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.ptx")}, "d");
        ADD_FAILURE() << "no error";
    } catch (const PTXHarvestError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Session reip-project-Microphone-Array__Reip Test.ptx was saved by Pro Tools 2019.6.0 (MacOS), "
                                        "Musc156__Untitled.ptx by 2019.6.0 (Windows)"));
    }
}

// A marker row the marker writer does not take as its donor is passed over with
// a note naming it and why, and the next session's row is taken; without one
// the pack has none and a note says so.
TEST_F(PTXTemplateHarvestTest, AMarkerRowTheWriterRefusesGivesWayToTheNextSessions) {
    const auto untitled = PTXWriteFixtures::session("Musc156__Untitled.ptx");
    const auto comping = PTXWriteFixtures::session("Musc156__Vocal Comping Session.Edited.ptx");
    const auto sinkDown = PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    const std::vector<std::filesystem::path> without = {untitled, comping};
    const auto none = PTXTemplateHarvest::harvest(without, "d");
    EXPECT_EQ(TemplatePacks::find(none.pack, "ptx.marker.row"), nullptr);
    EXPECT_THAT(none.notes, ::testing::Contains("no marker row the marker writer takes: the pack has no ptx.marker.row"));
    EXPECT_EQ(std::count_if(none.notes.begin(), none.notes.end(),
                            [](const std::string& n) {
                                return n.starts_with("The marker row at byte ") &&
                                       n.find("of Musc156__Vocal Comping Session.Edited.ptx is not taken: ") != std::string::npos;
                            }),
              9);

    const std::vector<std::filesystem::path> with = {untitled, comping, sinkDown};
    const auto harvest = PTXTemplateHarvest::harvest(with, "d");
    const auto* row = TemplatePacks::findAvailable(harvest.pack, "ptx.marker.row");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->origin.session, "Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
}

}  // namespace

namespace {

// The Pro Tools 2019.6 sessions of Musc156 saved on Windows (the MIT-licensed ones)
// and the one-file session of another platform, in name order.
std::vector<std::filesystem::path> musc156WithOneFileSession() {
    std::vector<std::filesystem::path> sessions;
    for (const char* name : {"Musc156__Pro Tools 3 (Student Version).ptx", "Musc156__Project one.bak.000.ptx",
                             "Musc156__Project one.ptx", "Musc156__Student copy of SinkDown.Midi Assn 1.ptx",
                             "Musc156__Untitled.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
                             "nahsra58-Musc156__Project one.bak.001.ptx",
                             "reip-project-Microphone-Array__Reip Test.bak.000.ptx"})
        sessions.push_back(PTXWriteFixtures::session(name));
    return sessions;
}

}  // namespace

// The pack does not depend on the order the sessions are given in: in name
// order, reversed and shuffled, the same templates with the same bytes, taken
// from the same sessions.
TEST_F(PTXTemplateHarvestTest, TheOrderOfTheSessionsDoesNotChangeThePack) {
    const auto named = musc156WithOneFileSession();
    auto reversed = named;
    std::reverse(reversed.begin(), reversed.end());
    auto shuffled = named;
    std::swap(shuffled[0], shuffled[4]);
    std::swap(shuffled[1], shuffled[7]);
    std::swap(shuffled[2], shuffled[6]);
    const auto first = PTXTemplateHarvest::harvest(named, "d");
    EXPECT_NE(TemplatePacks::findAvailable(first.pack, "ptx.session.empty"), nullptr);
    EXPECT_NE(TemplatePacks::findAvailable(first.pack, "ptx.base.002"), nullptr);
    for (const auto& order : {reversed, shuffled}) {
        const auto again = PTXTemplateHarvest::harvest(order, "d");
        EXPECT_EQ(again.pack, first.pack);
        EXPECT_EQ(again.choices, first.choices);
    }
}

// An empty session the builder refuses (Project one.bak.000 has no mix-view
// settings block) is passed over with the builder's reason, whichever place it
// has among the sessions, and the next empty session is taken.
TEST_F(PTXTemplateHarvestTest, AnEmptySessionTheBuilderRefusesIsPassedOverWithItsReason) {
    const auto backup = PTXWriteFixtures::session("Musc156__Project one.bak.000.ptx");
    const auto untitled = PTXWriteFixtures::session("Musc156__Untitled.ptx");
    const auto alone = PTXTemplateHarvest::harvest(std::vector{backup}, "d");
    EXPECT_EQ(TemplatePacks::find(alone.pack, "ptx.session.empty"), nullptr);
    EXPECT_THAT(alone.notes, ::testing::Contains("no empty session the builder takes: the pack has no ptx.session.empty"));
    EXPECT_THAT(alone.notes, ::testing::Contains(HasSubstr(
                                 "The empty session Musc156__Project one.bak.000.ptx: PTX session-settings template layout is "
                                 "unexpected (missing or duplicate mix-view settings owner)")));
    for (const auto& order : {std::vector{backup, untitled}, std::vector{untitled, backup}}) {
        const auto harvest = PTXTemplateHarvest::harvest(order, "d");
        const auto* empty = TemplatePacks::findAvailable(harvest.pack, "ptx.session.empty");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->origin.session, "Musc156__Untitled.ptx");
        EXPECT_EQ(PTXSessionBuilder::emptyTemplateFault(harvest.pack), std::nullopt);
    }
}

namespace {

// The nesting of a block's children as (depth, content type, block type), sizes left out.
void shapeOf(std::span<const std::byte> bytes, std::int64_t begin, std::int64_t end, int depth,
             std::vector<std::tuple<int, std::uint16_t, std::uint16_t>>& out) {
    for (std::int64_t p = begin; p < end;) {
        const auto child = PTXStructureIndex::Entry::parse(bytes, p, end);
        if (!child) {
            ++p;
            continue;
        }
        out.emplace_back(depth, child->contentType, child->blockType);
        if (depth < 2) shapeOf(bytes, child->offset + 9, child->end, depth + 1, out);
        p = child->end;
    }
}

std::vector<std::tuple<int, std::uint16_t, std::uint16_t>> shapeOf(std::span<const std::byte> block, std::int64_t skip) {
    std::vector<std::tuple<int, std::uint16_t, std::uint16_t>> out;
    shapeOf(block, 9 + skip, static_cast<std::int64_t>(block.size()), 0, out);
    return out;
}

}  // namespace

// No Musc156 session holds a one-file pool: the pool blocks made for the first
// file of the two-file pool of "Pro Tools 3 (Student Version)" have the layout
// of the one-file pool Pro Tools saved in Reip Test: one descriptor, one file
// record among the same kinds of name records, and the file's whole-file rows
// (one per channel of the stereo file) of the same nesting.
TEST_F(PTXTemplateHarvestTest, PoolBlocksMadeForTheFirstFileHaveTheLayoutOfAOneFilePool) {
    const auto derived = PTXTemplateHarvest::harvest(
        std::vector{PTXWriteFixtures::session("Musc156__Untitled.ptx"),
                    PTXWriteFixtures::session("Musc156__Pro Tools 3 (Student Version).ptx")}, "d").pack;
    const auto real = PTXTemplateHarvest::harvest(
        std::vector{PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx")}, "d").pack;
    for (const char* id : {"ptx.base.001", "ptx.base.002", "ptx.base.008"}) {
        SCOPED_TRACE(id);
        const auto& made = PTXTemplatePack::entry(derived, id);
        const auto& saved = PTXTemplatePack::entry(real, id);
        EXPECT_EQ(made.origin.session, "Musc156__Pro Tools 3 (Student Version).ptx");
        const std::int64_t counted = std::string_view(id) == "ptx.base.001" ? 0 : 4;  // the owner's count field
        EXPECT_EQ(shapeOf(made.bytes, counted), shapeOf(saved.bytes, counted));
    }
    const auto slotOf = [](const TemplatePackEntry& e) {
        return PTXPoolSlot{0, static_cast<std::int64_t>(e.bytes.size()) - 7, static_cast<std::int64_t>(e.bytes.size())};
    };
    const auto& made = PTXTemplatePack::entry(derived, "ptx.base.002");
    const auto& saved = PTXTemplatePack::entry(real, "ptx.base.002");
    const auto madeLayout = PTXPoolMetadataLayout::parse(made.bytes, slotOf(made));
    const auto savedLayout = PTXPoolMetadataLayout::parse(saved.bytes, slotOf(saved));
    EXPECT_EQ(madeLayout.descriptorCount, 1);
    EXPECT_EQ(madeLayout.rows.size(), savedLayout.rows.size());
    EXPECT_EQ(madeLayout.rows[0].size, savedLayout.rows[0].size);
    EXPECT_EQ(madeLayout.trailerEnd - madeLayout.trailerBegin, savedLayout.trailerEnd - savedLayout.trailerBegin);
    const auto& regions = PTXTemplatePack::entry(derived, "ptx.base.008");
    const auto regionLayout = PTXPoolRegionLayout::parse(regions.bytes, slotOf(regions));
    EXPECT_EQ(regionLayout.rows.size(), 2u) << "Drums_01.L and Drums_01.R";
    const auto text = [&](std::string_view needle) {
        return std::search(made.bytes.begin(), made.bytes.end(), needle.begin(), needle.end(),
                           [](std::byte b, char c) { return b == std::byte(c); }) != made.bytes.end();
    };
    EXPECT_TRUE(text("Drums_01.wav"));
    EXPECT_FALSE(text("E Bass_01.wav"));
}

// The shipped default pack is what the harvest makes of the MIT-licensed Pro Tools
// 2019.6 (Windows) sessions of Musc156, given in any order: no byte of it comes
// from elsewhere, and it can be made again from its sources.
TEST_F(PTXTemplateHarvestTest, TheShippedPackIsTheHarvestOfTheMusc156Sessions) {
    std::vector<std::filesystem::path> sessions;
    for (const char* name : {"Musc156__Vocal Comping Session.Edited.ptx", "Musc156__Untitled.ptx",
                             "nahsra58-Musc156__Project one.bak.001.ptx", "Musc156__Student copy of SinkDown.Midi Assn 1.ptx",
                             "Musc156__Project one.ptx", "Musc156__Project one.bak.000.ptx",
                             "Musc156__Pro Tools 3 (Student Version).ptx"})
        sessions.push_back(PTXWriteFixtures::session(name));
    auto harvested = PTXTemplateHarvest::harvest(sessions, "2026-12-29T00:00:00Z").pack;
    auto shipped = PTXTemplatePack::embeddedDefault();
    harvested.name = shipped.name;
    PTXTemplatePack::applyShapeChecks(harvested);
    EXPECT_EQ(shipped, harvested);
}
