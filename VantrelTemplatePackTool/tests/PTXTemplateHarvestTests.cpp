#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>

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
    EXPECT_EQ(session.origin.session, "escuela__Untitled.ptx");
    EXPECT_EQ(session.sites.at("ownerSites"), (std::vector<std::int64_t>{16191, 16572}));
    EXPECT_EQ(session.sites.at("anchorSites"), (std::vector<std::int64_t>{16357, 16470, 16738, 16770}));
    EXPECT_EQ(session.sites.at("fadeSites"), (std::vector<std::int64_t>{126, 0}));
    EXPECT_EQ(session.patterns.at("fadeSignature"), PTXSessionTemplate::fadeSignature());
    EXPECT_EQ(TemplatePacks::integerFact(pack, "block.0x201f.size"), 46) << "53 bytes: no field at +85";
    EXPECT_EQ(TemplatePacks::integerFact(pack, "block.0x271a.blockType"), 1);
    EXPECT_EQ(TemplatePacks::integerFact(pack, "block.0x1028.size"), 132);
    EXPECT_EQ(std::get<std::int64_t>(pack.sessionValues.at("sampleRate")), 44100);

    std::vector<std::string> personal;
    for (const auto& p : harvest.personalStrings) personal.push_back(p.text);
    EXPECT_THAT(personal, ::testing::Contains("Macintosh HD/Users/alumno/Desktop/Untitled/Untitled.ptx"));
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
         [](TemplatePack& p) { p.templates[0].sites["anchorSites"][1] = 16471; },
         "site list anchorSites is (16357, 16471, 16738, 16770), the bytes give (16357, 16470, 16738, 16770)"},
        {"a shape fact of another version",
         [](TemplatePack& p) { p.shapeFacts["block.0x201f.size"] = std::int64_t{85}; },
         "shape fact 'block.0x201f.size' is 85, the template's is 46"},
        {"a registry address gone stale",
         [](TemplatePack& p) { p.templates[0].bytes[28120 + 9 + 10 + 18] = std::byte{0x77}; },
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
         {"Session Musc156__Untitled.ptx was saved by Pro Tools 2019.6", "escuela__Untitled.ptx by 2022.12"}},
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
// pool is made from them) come from a session whose pool holds one file, never
// from the empty blocks of another session; a one-file session of the same
// version saved on another platform gives them and nothing else.
TEST_F(PTXTemplateHarvestTest, ThePoolsBaseTemplatesComeFromAOneFileSession) {
    const auto untitled = PTXWriteFixtures::session("Musc156__Untitled.ptx");  // 2019.6, Windows, empty
    const auto oneFile = PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx");  // 2019.6, MacOS
    const auto twoFiles = PTXWriteFixtures::session("Musc156__Pro Tools 3 (Student Version).ptx");  // 2019.6, Windows
    const std::vector<std::string> poolIds = {"ptx.base.001", "ptx.base.002", "ptx.base.008"};
    const std::string noPool = "no session whose pool holds one audio file given";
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
        {"an empty session and a session of two files", {untitled, twoFiles}, nullptr, false, noPool.c_str()},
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
        EXPECT_EQ(pack.profile.platform, c.sessions.size() == 1 ? "MacOS" : "Windows");
    }

    // A session of the other platform that is not the pool's donor is refused as before.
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
