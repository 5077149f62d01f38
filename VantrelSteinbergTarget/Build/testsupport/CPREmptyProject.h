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

}  // namespace CPREmptyProject
