#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "VantrelTemplatePackTool/CPREmptyBase.h"

#ifdef VANTREL_SHARED_DIR
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#endif

// Test support: the empty base the harvester makes from a Cubase 13 project of the
// corpus, at test time (never kept), for the tests of single builder steps.
namespace CPREmptyProject {

// The Cubase 13 project the empty base is made from.
inline constexpr std::string_view kCubase13Project = "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr";

// A pack holding `base` as "_ONE_BASE", with provenance naming the project it came from.
TemplatePack packWithBase(std::vector<std::byte> base, std::string_view sourceName);

#ifdef VANTREL_SHARED_DIR
// The empty base made from the Cubase 13 project of the shared corpus.
inline std::vector<std::byte> emptyCubase13Base() {
    return CPREmptyBase::stripToEmptyProject(CPRTestProjects::readRealProject(kCubase13Project));
}
inline TemplatePack emptyCubase13Pack() { return packWithBase(emptyCubase13Base(), kCubase13Project); }
#endif

// The pack with the clip blocks ("_CLIP_DECL", "_CLIP_FORM2") of the Cubase 11 and 12
// projects of the corpus, put in as the harvest would (no Cubase 13 project at hand holds
// a clip): the declaring block of the first event that declares the clip classes of
// `declaringProject`, and the block of the first event of `referringProject` that holds
// its clip and names the classes by reference. Throws when a project holds no such event.
TemplatePack withClipBlocksOf(TemplatePack pack, const std::vector<std::byte>& declaringProject,
                              const std::vector<std::byte>& referringProject);

#ifdef VANTREL_SHARED_DIR
// The Cubase 11 and 12 projects whose clip blocks the tests of clip writing take.
inline constexpr std::string_view kDeclaringClipProject =
    "takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr";
inline constexpr std::string_view kReferringClipProject = "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr";
inline TemplatePack withCorpusClipBlocks(TemplatePack pack) {
    return withClipBlocksOf(std::move(pack), CPRTestProjects::readRealProject(std::string(kDeclaringClipProject)),
                            CPRTestProjects::readRealProject(std::string(kReferringClipProject)));
}
#endif

}  // namespace CPREmptyProject
