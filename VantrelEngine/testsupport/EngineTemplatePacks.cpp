#include "VantrelEngine/testsupport/EngineTemplatePacks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <algorithm>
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

// Harvested twice, the sessions given in opposite orders: the pack must not
// depend on the order (a difference fails the harvest, naming the pack).
void harvestProTools(const fs::path& pack) {
    std::vector<fs::path> donors;
    for (const auto& name : kProToolsDonors) donors.push_back(SharedFixtures::corpusFile("ptx", name));
    const auto harvested = PTXTemplateHarvest::harvest(donors, kHarvestedAt).pack;
    std::reverse(donors.begin(), donors.end());
    if (PTXTemplateHarvest::harvest(donors, kHarvestedAt).pack != harvested)
        throw PTXHarvestError("The Pro Tools pack harvested from the sessions in reverse order differs from " + pack.string());
    TemplatePackCodec::writeFile(harvested, pack);
}

// The three Cubase 13 projects of NutstoneOrg as they are: the harvest makes the
// empty base from one of them and takes every other template from them.
void harvestSteinberg(const fs::path& pack) {
    std::vector<fs::path> projects;
    for (const char* name : {"NutstoneOrg-PS.Git-Testing__Flow.cpr", "NutstoneOrg-PS.Git-Testing__test.cpr",
                             "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr"})
        projects.push_back(SharedFixtures::corpusFile("cpr", name));
    const auto harvested = CPRTemplateHarvest::harvest(projects, kHarvestedAt);
    std::reverse(projects.begin(), projects.end());
    if (CPRTemplateHarvest::harvest(projects, kHarvestedAt) != harvested)
        throw CPRHarvestError("The Cubase pack harvested from the projects in reverse order differs from " + pack.string());
    TemplatePackCodec::writeFile(harvested, pack);
}

}  // namespace

Files harvest(const fs::path& folder) {
    const Files files{.proTools = folder / "ptx-pack.json", .steinberg = folder / "cpr-pack.json"};
    if (!fs::exists(files.proTools)) harvestProTools(files.proTools);
    if (!fs::exists(files.steinberg)) harvestSteinberg(files.steinberg);
    return files;
}

}  // namespace EngineTemplatePacks
