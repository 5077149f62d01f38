#include "VantrelEngine/testsupport/EngineTemplatePacks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <string>
#include <vector>

namespace EngineTemplatePacks {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHarvestedAt = "2026-12-18T00:00:00Z";

const std::vector<std::string> kProToolsDonors = {
    "Musc156__Untitled.ptx",
    "Musc156__Student copy of SinkDown.Midi Assn 1.ptx",
    "Musc156__Project one.ptx",
    "Musc156__Project one.bak.000.ptx",
    "Musc156__Vocal Comping Session.Edited.ptx",
    "Musc156__Pro Tools 3 (Student Version).ptx",
    "reip-project-Microphone-Array__Reip Test.bak.000.ptx",
};

void harvestProTools(const fs::path& pack) {
    std::vector<fs::path> donors;
    for (const auto& name : kProToolsDonors) donors.push_back(SharedFixtures::corpusFile("ptx", name));
    TemplatePackCodec::writeFile(PTXTemplateHarvest::harvest(donors, kHarvestedAt).pack, pack);
}

void harvestSteinberg(const fs::path& folder, const fs::path& pack) {
    const fs::path base = folder / "Empty.cpr";
    PlatformFileIO::writeDurably(CPREmptyProject::emptyCubase13Base(), base);
    const std::vector<fs::path> projects{base, SharedFixtures::corpusFile("cpr", "NutstoneOrg-PS.Git-Testing__test.cpr"),
                                         SharedFixtures::corpusFile("cpr", CPREmptyProject::kCubase13Project)};
    auto harvested = CPRTemplateHarvest::harvest(projects, kHarvestedAt);
    const std::vector<fs::path> clipProjects{
        SharedFixtures::corpusFile("cpr", "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr")};
    for (auto& entry : CPRTemplateHarvest::clipTemplateEntries(clipProjects, {PlatformFileIO::readFile(clipProjects.front())}))
        harvested.templates.push_back(std::move(entry));
    TemplatePackCodec::writeFile(harvested, pack);
}

}  // namespace

Files harvest(const fs::path& folder) {
    const Files files{.proTools = folder / "ptx-pack.json", .steinberg = folder / "cpr-pack.json"};
    if (!fs::exists(files.proTools)) harvestProTools(files.proTools);
    if (!fs::exists(files.steinberg)) harvestSteinberg(folder, files.steinberg);
    return files;
}

}  // namespace EngineTemplatePacks
