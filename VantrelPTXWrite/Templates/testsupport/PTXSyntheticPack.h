#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <string_view>
#include <vector>

// A synthetic template pack for tests of the writer features that no real
// session at hand can give (MIDI, instrument, routing-folder, basic-folder and
// video containers, and the channel formats beyond those seen). Built in code
// from the documented donor layouts: each container has its outer block, its
// documented length (as the keyed getters hand it out, normalised), its sites
// holding the u32 42 and the container's identity, its anchor block end, and
// for MIDI and instrument containers the default entry the writer trims. All
// other bytes are zero. Test support only: never a default, never shipped. It
// also holds the embedded default pack's templates.
namespace PTXSyntheticPack {

TemplatePack build();

// The 8-byte identity written at the first container sites of a template (the
// second identity, at the fourth site of five, has its last byte raised by one).
std::vector<std::byte> identityOf(std::string_view id);

}  // namespace PTXSyntheticPack
