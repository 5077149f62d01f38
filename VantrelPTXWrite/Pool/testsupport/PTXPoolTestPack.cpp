/*
 * Builds the template packs and the empty session that the pool tests work from, by cutting whole
 * blocks out of de-scrambled sessions. poolPack takes the pool blocks from a donor session;
 * sessionPack starts from a harvested pack, fills its gaps with the documented templates, then
 * lets the donor's audio track row and the poolPack entries override what is there. The order
 * matters, because the later steps replace entries by id while the middle one only adds ids that
 * are absent.
 */
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

namespace {

using Bytes = std::vector<std::byte>;

// Little-endian read without a bounds check: the caller must ensure that at + 4 bytes exist.
std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The first audio track row of a saved session: the container Pro Tools wrote.
Bytes firstAudioRow(const Bytes& session) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    // Tries each byte position, since a child block can begin at any offset; the first readable
    // header of type 0x261c wins.
    for (auto p = registry->offset + 13; p + 9 < registry->end; ++p) {
        const auto entry = PTXStructureIndex::Entry::read(session, p, registry->end);
        if (entry && entry->contentType == 0x261c) return {session.begin() + p, session.begin() + entry->end};
    }
    return {};
}

// The playlist anchor of an audio container: u32 ordinal, 01 00, the ordinal again, FF FF.
std::vector<std::int64_t> anchorSites(const Bytes& container) {
    std::vector<std::int64_t> found;
    // An anchor is 12 bytes long, so this bound keeps the read of q + 11 inside the container.
    for (std::size_t q = 9; q + 12 <= container.size(); ++q)
        if (std::to_integer<int>(container[q + 4]) == 1 && std::to_integer<int>(container[q + 5]) == 0 &&
            std::to_integer<int>(container[q + 10]) == 0xFF && std::to_integer<int>(container[q + 11]) == 0xFF &&
            u32At(container, q) == 0 && u32At(container, q + 6) == 0)
            found.push_back(static_cast<std::int64_t>(q));
    return found;
}

// The track identity: three times, the first 58 bytes into a container named with 7 bytes.
std::vector<std::int64_t> identitySitesOf(const Bytes& container) {
    // The u32 at 36 is the name length. A 10-byte name gives a shift of 3 and the sites 61, 77 and
    // 179.
    const auto shift = static_cast<std::int64_t>(u32At(container, 36)) - 7;
    return {58 + shift, 74 + shift, 176 + shift};
}

}  // namespace

namespace PTXPoolTestPack {

TemplatePack poolPack() {
    const auto donor = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx"));
    const auto index = PTXStructureIndex::build(donor, PTXStructureIndex::rootOffset);
    TemplatePack pack{.target = "ptx", .name = "pool test pack"};
    const auto& types = PTXTemplateCatalog::baseContentTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        // The id comes from the position in the full catalogue list, so unwanted types are skipped
        // here rather than filtered out beforehand.
        if (types[i] != 0x0F3D && types[i] != 0x1004 && types[i] != 0x262A) continue;
        const auto entry = PTXStructureIndex::uniqueEntry(index.entries, types[i]);
        pack.templates.push_back({.id = PTXTemplateCatalog::baseId(static_cast<int>(i)),
                                  .bytes = std::vector<std::byte>(donor.begin() + entry->offset, donor.begin() + entry->end)});
    }
    return pack;
}

TemplatePack sessionPack() {
    const std::vector<std::filesystem::path> empty{PTXWriteFixtures::emptySessions2022().front()};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17").pack;
    const auto replace = [&](TemplatePackEntry entry) {
        // Erasing first keeps one entry per id when a template is overridden.
        std::erase_if(pack.templates, [&](const auto& e) { return e.id == entry.id; });
        pack.templates.push_back(std::move(entry));
    };
    for (auto& t : PTXTemplatePack::documentedTemplates().templates)
        if (!TemplatePacks::find(pack, t.id)) pack.templates.push_back(std::move(t));
    const auto donor = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx"));
    const auto row = firstAudioRow(donor);
    // anchorSites accepts only ordinals of zero, so the sites are measured on the normalised
    // container, while the entry stores the row as cut.
    const auto normalised = PTXTemplates::normalizeTrackTemplate(row);
    replace({.id = "ptx.automation.stereo",
             .bytes = row,
             .sites = {{"anchorSites", anchorSites(*normalised)}, {"identitySites", identitySitesOf(*normalised)}},
             .origin = {.session = "Reip Test.bak.000.ptx", .note = "its audio track row"}});
    for (auto& t : poolPack().templates) replace(std::move(t));
    return pack;
}

std::vector<std::byte> emptySession2019() {
    return PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
}

}  // namespace PTXPoolTestPack
