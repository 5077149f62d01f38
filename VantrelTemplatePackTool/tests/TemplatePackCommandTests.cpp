#include "VantrelTemplatePackTool/TemplatePackCommand.h"

#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;

std::filesystem::path scratchDir() {
    return std::filesystem::temp_directory_path() / ("vantrel-packtool-" + std::to_string(::getpid()));
}

TEST(TemplatePackCommand, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"harvest"},
        {"harvest", "--format", "ptx", "a.ptx"},
        {"harvest", "--out", "p.json", "a.ptx"},
        {"harvest", "--format", "rpp", "--out", "p.json", "a.rpp"},
        {"harvest", "--format", "ptx", "--out", "p.json", "--force", "a.ptx"},
        {"pack", "--format", "ptx", "--out", "p.json", "a.ptx"},
    };
    for (const auto& args : cases) {
        std::ostringstream err;
        EXPECT_EQ(TemplatePackCommand::run(args, err), TemplatePackCommand::kUsage);
        EXPECT_FALSE(err.str().empty());
    }
}

TEST(TemplatePackCommand, HarvestListsPersonalStringsThenWritesThePack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    std::filesystem::create_directories(scratchDir());
    const auto out = scratchDir() / "pack.json";
    std::vector<std::string> args = {"harvest", "--format", "ptx", "--out", out.string()};
    for (const auto& s : PTXWriteFixtures::emptySessions2022()) args.push_back(s.string());
    std::ostringstream err;
    ASSERT_EQ(TemplatePackCommand::run(args, err), 0) << err.str();
    const auto text = err.str();
    EXPECT_THAT(text, HasSubstr("template 'ptx.session.empty' at byte 145: Macintosh HD/Users/alumno/Desktop/hvgh/hvgh.ptx"));
    EXPECT_LT(text.find("Personal strings"), text.find("Wrote "));
    auto pack = TemplatePackCodec::readFile(out);
    PTXTemplatePack::applyShapeChecks(pack);
    EXPECT_NE(TemplatePacks::findAvailable(pack, "ptx.session.empty"), nullptr);

    // A refused session writes nothing.
    const auto refused = scratchDir() / "refused.json";
    std::ostringstream err2;
    const std::vector<std::string> mixed = {"harvest", "--format", "ptx", "--out", refused.string(),
                                            PTXWriteFixtures::emptySessions2022()[0].string(),
                                            PTXWriteFixtures::session("Musc156__Untitled.ptx").string()};
    EXPECT_EQ(TemplatePackCommand::run(mixed, err2), TemplatePackCommand::kRefused);
    EXPECT_THAT(err2.str(), HasSubstr("one pack holds the templates of one version"));
    EXPECT_FALSE(std::filesystem::exists(refused));
    std::filesystem::remove_all(scratchDir());
}

}  // namespace
