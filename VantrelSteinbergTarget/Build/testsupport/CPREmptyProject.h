#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#ifdef VANTREL_SHARED_DIR
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#endif

// Test support: an empty project made from one Cubase saved, at test time (never kept).
// Every track of the Arrangement list is taken out but the system outputs folder
// ("Input/Output Channels", which holds the output device track with the tempo and
// signature tracks). What the removal touches is repaired: the list's size fields and
// child count, the enclosing chunks, the class declarations the removed tracks made
// that later objects refer to (declared again where the first later object uses them),
// the index rows before the arrangement set-up, and the track lists of both layouts.
// The result parses, passes the structural check and holds no track.
namespace CPREmptyProject {

// What the strip took out (for a test to report).
struct CPRStripSummary {
    std::size_t tracksRemoved = 0;
    std::size_t classesDeclaredAgain = 0;
    std::size_t bytesRemoved = 0;
};

// Throws CPRError when the project cannot be made empty this way: its pool holds audio
// files, it has no system outputs folder as its first track, a removed declaration is
// named by a word that does not head an object, or the result does not validate.
std::vector<std::byte> stripToEmptyProject(std::span<const std::byte> project, CPRStripSummary* summary = nullptr);

// The Cubase 13 project the empty base is made from.
inline constexpr std::string_view kCubase13Project = "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr";

// A pack holding `base` as "_ONE_BASE", with provenance naming the project it came from.
TemplatePack packWithBase(std::vector<std::byte> base, std::string_view sourceName);

#ifdef VANTREL_SHARED_DIR
// The empty base made from the Cubase 13 project of the shared corpus.
inline std::vector<std::byte> emptyCubase13Base() {
    return stripToEmptyProject(CPRTestProjects::readRealProject(kCubase13Project));
}
inline TemplatePack emptyCubase13Pack() { return packWithBase(emptyCubase13Base(), kCubase13Project); }
#endif

}  // namespace CPREmptyProject
