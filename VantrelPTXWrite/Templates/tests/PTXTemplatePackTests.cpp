/*
 * Covers how the writer gets its templates: the catalogue of ids, the documented and embedded
 * packs, the shape checks that mark a template unavailable, and the pack shared by the process.
 * Most tests work on a local pack and look at templates both directly and through load, which
 * turns an absent or unavailable template into a BuildFailure. The shared pack is tested in child
 * processes, because its choice is fixed for the life of a process.
 */
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;

// Automation ids spell the format with underscores while aux ids keep its dots, so joining a
// prefix and a format by hand would miss the automation templates.
TEST(PTXTemplateCatalog, IdsAndFamilyKeys) {
    EXPECT_EQ(PTXTemplateCatalog::ids().size(), 118u);
    EXPECT_EQ(PTXTemplateCatalog::automationId("5.0.2"), "ptx.automation.5_0_2");
    EXPECT_EQ(PTXTemplateCatalog::auxId("5.0.2"), "ptx.aux.5.0.2");
    EXPECT_TRUE(PTXTemplateCatalog::isDeclared("ptx.send.1_14"));
    EXPECT_FALSE(PTXTemplateCatalog::isDeclared("ptx.aux.9.1.2"));
}

// The documented pack holds the 20 templates documented byte for byte (send
// carriers, view states, video codec and file, the surround default); each
// passes the writer's shape check and has its documented length.
TEST(PTXTemplatePack, DocumentedTemplates) {
    const auto pack = PTXTemplatePack::documentedTemplates();
    EXPECT_EQ(pack.target, "ptx");
    const std::pair<const char*, std::size_t> lengths[] = {
        {"ptx.view.audio", 271}, {"ptx.view.folder", 200}, {"ptx.view.video", 191},
        {"ptx.video.codec", 88}, {"ptx.video.file", 228},  {"ptx.surround.default", 562},
        {"ptx.send.1_0", 720},   {"ptx.send.1_1", 1190},   {"ptx.send.1_2", 1187},
        {"ptx.send.1_3", 1187},  {"ptx.send.1_5", 1187},   {"ptx.send.1_6", 1226},
        {"ptx.send.1_14", 1148}, {"ptx.send.2_0", 720},    {"ptx.send.2_1", 1658},
        {"ptx.send.2_2", 1655},  {"ptx.send.2_3", 1655},   {"ptx.send.2_5", 1655},
        {"ptx.send.2_6", 1694},  {"ptx.send.2_14", 1694},
    };
    // The listed ids are distinct, so once this count agrees, finding each of them below also
    // shows that the pack holds no other template.
    EXPECT_EQ(pack.templates.size(), std::size(lengths));
    // Both are 720 bytes long, but equal lengths alone would not show that their contents match.
    EXPECT_EQ(PTXTemplatePack::load(pack, "ptx.send.1_0"), PTXTemplatePack::load(pack, "ptx.send.2_0"));
    for (const auto& [id, length] : lengths) {
        SCOPED_TRACE(id);
        const auto& entry = PTXTemplatePack::entry(pack, id);
        EXPECT_EQ(entry.bytes.size(), length);
        EXPECT_EQ(entry.unavailableReason, std::nullopt);
    }
    EXPECT_EQ(TemplatePacks::find(pack, "ptx.session.empty"), nullptr)
        << "the empty session comes only from sessions Pro Tools saved";
    try {
        PTXTemplatePack::load(pack, "ptx.session.empty");
        FAIL() << "no error";
    } catch (const BuildFailure& e) {
        // Only the build code counts as the expected error; any other is rethrown and fails the
        // test with the original exception.
        if (e.code != BuildFailure::Code::build) throw;
        EXPECT_STREQ(e.what(), "Template not found: ptx.session.empty");
    }
}

// The embedded default is the pack harvested from the MIT-licensed Musc156
// sessions of Pro Tools 2019.6 (Windows): every template of it passes the
// writer's checks, its empty session passes the builder's, and every template
// came from one of those sessions.
TEST(PTXTemplatePack, TheEmbeddedDefaultIsHarvestedFromTheMusc156Sessions) {
    const auto pack = PTXTemplatePack::embeddedDefault();
    EXPECT_EQ(pack.target, "ptx");
    // The extra parentheses keep the commas of the braced initialiser from being read as separate
    // macro arguments.
    EXPECT_EQ(pack.profile, (TemplatePackProfile{.product = "Pro Tools", .version = "2019.6.0", .platform = "Windows"}));
    EXPECT_NE(TemplatePacks::findAvailable(pack, "ptx.session.empty"), nullptr);
    for (const auto& t : pack.templates) {
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.unavailableReason, std::nullopt);
        // The skip comes after the availability check, so generated tables are excused from the
        // origin test alone.
        if (t.id.starts_with("ptx.generated.")) continue;  // tables of the inserts' slots, of the same sessions
        EXPECT_TRUE(t.origin.session.starts_with("Musc156__") || t.origin.session.starts_with("nahsra58-Musc156__"))
            << t.origin.session;
    }
    // A listed source that yielded no template would not show up in the loop above, so the list is
    // checked on its own.
    for (const auto& source : pack.provenance.sources)
        EXPECT_TRUE(source.name.starts_with("Musc156__") || source.name.starts_with("nahsra58-Musc156__")) << source.name;
}

TEST(PTXTemplatePack, ATemplateOfTheWrongShapeIsUnavailableWithItsReason) {
    auto pack = PTXTemplatePack::documentedTemplates();
    auto& folder = pack.templates[static_cast<std::size_t>(
        std::find_if(pack.templates.begin(), pack.templates.end(), [](const auto& t) { return t.id == "ptx.view.folder"; }) -
        pack.templates.begin())];
    // Bytes 7 and 8 hold the outer block's type in little-endian order, so 55 10 is read as
    // 0x1055.
    folder.bytes[7] = std::byte{0x55};
    folder.bytes[8] = std::byte{0x10};
    auto& codec = *std::find_if(pack.templates.begin(), pack.templates.end(), [](const auto& t) { return t.id == "ptx.video.codec"; });
    // Cutting the template from 88 to 80 bytes leaves the size stored in its outer block as it
    // was, so the block no longer ends where the bytes do.
    codec.bytes.resize(80);
    // Adding an element may reallocate the vector and leave `folder` and `codec` dangling. The
    // codec's bytes are copied into the new entry before that happens, and neither reference is
    // used afterwards; the loop below looks templates up by id again.
    pack.templates.push_back({.id = "ptx.something.else", .bytes = codec.bytes});
    PTXTemplatePack::applyShapeChecks(pack);
    const struct {
        const char* id;
        const char* reason;
    } cases[] = {
        {"ptx.view.folder", "template 'ptx.view.folder': outer block at byte 0 is 0x1055, the template id needs 0x2589"},
        {"ptx.video.codec", "template 'ptx.video.codec': outer block size 88 at byte 3 does not end at the template's 80 bytes"},
        {"ptx.something.else", "template 'ptx.something.else': not a template id of the Pro Tools writer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(TemplatePacks::find(pack, c.id)->unavailableReason, c.reason);
        try {
            PTXTemplatePack::load(pack, c.id);
            FAIL() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::build) throw;
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
    }
    EXPECT_NO_THROW(PTXTemplatePack::load(pack, "ptx.view.audio")) << "the others stay available";
}

}  // namespace

namespace {

// The process's pack is chosen and loaded once: a child process that names a
// pack file keeps it after the variable changes, and a bad pack fails every
// call with the same error naming the file.
TEST(PTXTemplatePackShared, ChosenOnceForTheProcess) {
    // The process id in the name keeps test runs that overlap from sharing a file.
    const auto file = std::filesystem::temp_directory_path() / ("vantrel-shared-pack-" + std::to_string(::getpid()) + ".json");
    TemplatePackCodec::writeFile(PTXTemplatePack::documentedTemplates(), file);
    // EXPECT_EXIT runs the block in a child process, so neither the variable nor the loaded pack
    // reaches this one. Exit code 0 needs both calls to return the same object, named after the
    // first file. A second load would go to a path that does not exist.
    EXPECT_EXIT(
        {
            ::setenv("LX_PTX_TEMPLATE_PACK", file.c_str(), 1);
            const auto& first = PTXTemplatePack::shared();
            ::setenv("LX_PTX_TEMPLATE_PACK", "/nonexistent/other.json", 1);
            const auto& second = PTXTemplatePack::shared();
            std::_Exit(&first == &second && first.name == file.string() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Exit code 3 is reached only if both calls throw, since a call that returns exits with 1. The
    // expected text begins with the loop index 1, so it is the second call's message that must
    // still name the file.
    EXPECT_EXIT(
        {
            ::setenv("LX_PTX_TEMPLATE_PACK", "/nonexistent/pack.json", 1);
            for (int i = 0; i < 2; ++i) {
                try {
                    PTXTemplatePack::shared();
                    std::_Exit(1);
                } catch (const TemplatePackError& e) {
                    std::fprintf(stderr, "%d %s\n", i, e.what());
                }
            }
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "1 Template pack /nonexistent/pack.json: ");
    std::filesystem::remove(file);
}

}  // namespace
