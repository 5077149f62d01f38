/*
 * Exercises a freshly built synthetic pack in two ways. One test reads it untouched, through the
 * getters and the raw entries, and compares lengths, offsets and identities with the expected
 * ones. The other corrupts five templates, reruns the shape checks on the same pack and compares
 * each stored reason word for word. Each test builds its own pack, so the damage stays local.
 */
#include "VantrelPTXWrite/Templates/testsupport/PTXSyntheticPack.h"

#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reads little-endian by taking the highest byte first and shifting it up, so 2A 00 00 00 gives
// 42. All four bytes from `at` must lie inside the vector.
std::uint32_t u32At(const std::vector<std::byte>& b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}

// The synthetic pack has what later writer tests rely on: every template passes
// the writer's checks, the getters hand out the documented lengths, every
// container site holds 42 and the container's identity, and the MIDI and
// instrument containers trim to their documented lengths.
TEST(PTXSyntheticPack, DocumentedShapes) {
    const auto pack = PTXSyntheticPack::build();
    for (const auto& t : pack.templates) EXPECT_EQ(t.unavailableReason, std::nullopt) << t.id;
    EXPECT_EQ(PTXTemplates::automationTemplate(pack, "mono")->size(), 6370u);
    EXPECT_EQ(PTXTemplates::automationTemplate(pack, "6ch")->size(), 5888u);
    EXPECT_EQ(PTXTemplates::auxTemplate(pack, "mono")->size(), 6146u);
    EXPECT_EQ(PTXTemplates::routingFolderTemplate(pack, "7.1.2")->size(), 6444u);
    EXPECT_EQ(PTXTemplates::midiContainerTemplate(pack, true)->size(), 723u);
    EXPECT_EQ(u32At(*PTXTemplates::midiContainerTemplate(pack, true), 413), 0u);
    EXPECT_EQ(PTXTemplates::instrumentContainerTemplate(pack, true)->size(), 6782u);
    EXPECT_EQ(PTXTemplates::routingFolderFieldOffset(pack, "mono"), 5839);
    EXPECT_EQ(PTXTemplates::routingFolderFieldOffset(pack, "9.1.6"), 6147);

    for (const auto& id : PTXTemplateCatalog::ids()) {
        const auto* entry = TemplatePacks::find(pack, id);
        // Ids that the pack lacks, or whose entry declares no container sites, are passed over.
        if (!entry || !entry->sites.count("containerSites")) continue;
        SCOPED_TRACE(id);
        const auto identity = PTXSyntheticPack::identityOf(id);
        const auto& sites = entry->sites.at("containerSites");
        // Three sites are indexed without a size test, so an entry that declares containerSites
        // must list at least three.
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(u32At(entry->bytes, sites[k]), 42u);
            EXPECT_TRUE(std::equal(identity.begin(), identity.end(), entry->bytes.begin() + sites[k] + 4));
        }
    }
    const auto& automation = PTXTemplatePack::entry(pack, "ptx.automation.7_1");
    const auto anchor = automation.sites.at("anchorSites").at(0);
    EXPECT_EQ(anchor, 6059);
    // The track block starts at byte 9 and has its size at byte 12, counted from byte 16. An
    // anchor at 6059 therefore needs a size of 6055, which ends the block at 6071.
    EXPECT_EQ(static_cast<std::int64_t>(9 + 7 + u32At(automation.bytes, 12)), anchor + 12)
        << "the anchor lies 12 bytes before the end of the track block";
}

TEST(PTXSyntheticPack, SitesThatDoNotHoldWhatTheySayMakeATemplateUnavailable) {
    auto pack = PTXSyntheticPack::build();
    // The returned references stay valid because nothing below adds or removes templates.
    const auto find = [&](const char* id) -> TemplatePackEntry& {
        return *std::find_if(pack.templates.begin(), pack.templates.end(), [&](const auto& t) { return t.id == id; });
    };
    find("ptx.aux.mono").sites["containerSites"][1] = 69;
    // Site 2 holds the 42 in bytes 60 to 63 and the identity in 64 to 71, so this changes the
    // identity's last byte and leaves the 42 intact.
    find("ptx.midi.container").bytes[60 + 11] = std::byte{0x77};
    // One byte past 6279, which is the block end 6291 less 12.
    find("ptx.automation.stereo").sites["anchorSites"] = {6280};
    // Right after the track block is where Pro Tools 2019 keeps the anchor; a site
    // there must still hold one.
    auto& mono = find("ptx.automation.mono");
    const auto monoTrackEnd = static_cast<std::int64_t>(9 + 7 + u32At(mono.bytes, 12));
    mono.sites["anchorSites"] = {monoTrackEnd};
    find("ptx.routing_folder.5.1").sites["fieldSites"] = {5372};
    // Clearing the reasons first ensures that those compared below were set by this run of the
    // checks.
    for (auto& t : pack.templates) t.unavailableReason.reset();
    PTXTemplatePack::applyShapeChecks(pack);
    EXPECT_EQ(find("ptx.aux.mono").unavailableReason,
              "template 'ptx.aux.mono': container site 2 at byte 69 does not hold the u32 42 and an identity");
    EXPECT_EQ(find("ptx.midi.container").unavailableReason,
              "template 'ptx.midi.container': container site 2 at byte 60 holds another identity than site 1");
    EXPECT_EQ(find("ptx.automation.stereo").unavailableReason,
              "template 'ptx.automation.stereo': anchor site 6280: the track block ending at byte 6291 puts it at 6279 or 6291");
    EXPECT_EQ(mono.unavailableReason, "template 'ptx.automation.mono': anchor site " + std::to_string(monoTrackEnd) +
                                          " does not hold a playlist anchor");
    EXPECT_EQ(find("ptx.routing_folder.5.1").unavailableReason,
              "template 'ptx.routing_folder.5.1': field site 5372: no 0x2015 block starts 31 bytes before it, nor ends "
              "its first value 3 bytes before it");
    EXPECT_EQ(find("ptx.aux.stereo").unavailableReason, std::nullopt);
}

}  // namespace
