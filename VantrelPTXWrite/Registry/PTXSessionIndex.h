#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <span>
#include <string_view>

// The structure index of the session buffer a writer step works on. The steps
// build it here, so that a chain that does not parse fails as the writer's own
// error, with the offset where the walk stopped, instead of the index's.
namespace PTXSessionIndex {

// Returns the index of the top-level chain from byte 31. Throws BuildFailure
// (expand, invalid template) "<site>: Invalid PTX root structure at byte <n>.",
// carrying the offset n.
PTXStructureIndex of(std::span<const std::byte> session, std::string_view site);

}  // namespace PTXSessionIndex
