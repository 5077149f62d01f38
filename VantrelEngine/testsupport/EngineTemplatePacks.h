#pragma once

#include <filesystem>

// The template packs the engine's corpus test and its matrix benchmark convert
// with, harvested from the shared corpus when they run (never stored in the
// repository): the Pro Tools pack from sessions Pro Tools 2019.6 saved (the
// empty session, sessions with audio, aux and MIDI tracks and markers, and a
// one-file session for the pool), the Cubase/Nuendo pack from the three Cubase 13
// projects of NutstoneOrg as they are (the harvest makes the empty base). Each
// pack is harvested twice, its sources in two orders, and must come out the same.
// Both programs harvest the same packs here.
namespace EngineTemplatePacks {

struct Files {
    std::filesystem::path proTools;   // for LX_PTX_TEMPLATE_PACK
    std::filesystem::path steinberg;  // for LX_STEINBERG_TEMPLATE_PACK
};

// Harvests both packs into the folder ("ptx-pack.json", "cpr-pack.json"; a pack
// already there is kept) and returns their files. Throws the harvest's errors,
// and the file layer's when the folder cannot be written.
Files harvest(const std::filesystem::path& folder);

}  // namespace EngineTemplatePacks
