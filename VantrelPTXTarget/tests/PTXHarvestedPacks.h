#pragma once

// Packs the target's tests harvest at test time from the shared real sessions.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include <filesystem>
#include <vector>

namespace PTXHarvestedPacks {

// Adds the track containers the harvest collects from a real session to `pack`, each
// whose id the pack does not hold yet; returns what the harvest collected (its shape
// facts included, which the caller may take too).
inline PTXTrackHarvest::Collected addTrackContainers(TemplatePack& pack, const char* donorSession) {
    const auto donor = SharedFixtures::corpusFile("ptx", donorSession);
    PTXReader reader(donor);
    reader.loadBytes(PlatformFileIO::readFile(donor));
    PTXTrackHarvest::Collected tracks;
    PTXTrackHarvest::collect(reader, donor.filename().string(), tracks);
    for (const auto& t : tracks.templates)
        if (!TemplatePacks::find(pack, t.id)) pack.templates.push_back(t);
    return tracks;
}

// Pro Tools 2019.6: the pack the harvester makes of the empty session, a session
// with audio tracks (their containers) and a one-file session (the pool's blocks,
// from which the first pool file is made), nothing cut by hand.
inline TemplatePack proTools2019() {
    const std::vector<std::filesystem::path> sessions{
        SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
        SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx"),
        SharedFixtures::corpusFile("ptx", "reip-project-Microphone-Array__Reip Test.bak.000.ptx")};
    return PTXTemplateHarvest::harvest(sessions, "2026-12-17T00:00:00Z").pack;
}

// The empty session Pro Tools 2022.12 saved, the audio track containers of a
// session Pro Tools 2019.6 saved, and the pool's blocks of a one-file session
// of Pro Tools 2019.6, from which the first pool file is made.
inline TemplatePack proTools2022Empty(const char* emptySession = "escuela__Untitled.ptx") {
    const std::vector<std::filesystem::path> empty{SharedFixtures::corpusFile("ptx", emptySession)};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    addTrackContainers(pack, "Musc156__Vocal Comping Session.Edited.ptx");
    const auto oneFile = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx"));
    const auto index = PTXStructureIndex::build(oneFile, PTXStructureIndex::rootOffset);
    const auto& types = PTXTemplateCatalog::baseContentTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != 0x0F3D && types[i] != 0x1004 && types[i] != 0x262A) continue;
        const auto entry = PTXStructureIndex::uniqueEntry(index.entries, types[i]);
        const auto id = PTXTemplateCatalog::baseId(static_cast<int>(i));
        std::erase_if(pack.templates, [&](const auto& t) { return t.id == id; });
        pack.templates.push_back({.id = id, .bytes = std::vector<std::byte>(oneFile.begin() + entry->offset, oneFile.begin() + entry->end)});
    }
    PTXTemplatePack::applyShapeChecks(pack);
    return pack;
}

}  // namespace PTXHarvestedPacks
