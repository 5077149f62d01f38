/*
 * Tests how the byte sites of track containers are checked when a pack loads and how a layout is
 * derived from them. The first test damages one declared site at a time, runs the shape checks
 * again and reads the reason left on the template. The second makes sure undamaged packs get no
 * such reason. The third calls the derivation directly and compares sites declared in the pack
 * with those it works out from format and container size.
 */
#include "VantrelPTXWrite/Templates/PTXTrackContainerLayout.h"

#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/testsupport/PTXSyntheticPack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using ::testing::HasSubstr;
using Layout = PTXTrackContainerLayout;

// The id must be in the pack, as the search result is dereferenced unchecked. The reference points
// into the template vector and is lost when that vector grows.
TemplatePackEntry& entryOf(TemplatePack& pack, std::string_view id) {
    return *std::find_if(pack.templates.begin(), pack.templates.end(), [&](const auto& t) { return t.id == id; });
}

std::int64_t lengthOf(TemplatePack& pack, std::string_view id) {
    return static_cast<std::int64_t>(entryOf(pack, id).bytes.size());
}

// A pack whose declared sites do not fit a container is refused when it loads,
// naming the template and the site, so no build starts from it.
TEST(PTXTrackContainerLayout, DeclaredSitesThatDoNotFitMakeTheTemplateUnavailableAtLoad) {
    // One damaged pack: `corrupt` changes the sites of template `id`, and `wantInReason` is a part
    // of the refusal text that names the broken rule.
    struct Case {
        const char* name;
        const char* id;
        std::function<void(TemplatePack&)> corrupt;
        const char* wantInReason;
        bool shipped = false;  // the shipped pack's containers have real names; the synthetic ones none
    };
    const Case kCases[] = {
        {"identity site past the container's end", "ptx.automation.mono",
         [](TemplatePack& p) { entryOf(p, "ptx.automation.mono").sites["identitySites"] = {lengthOf(p, "ptx.automation.mono") - 4}; },
         "identity site at byte "},
        {"identity site inside the name field", "ptx.automation.stereo",
         [](TemplatePack& p) { entryOf(p, "ptx.automation.stereo").sites["identitySites"] = {38}; },
         "identity site at byte 38 lies outside the container behind its name field (bytes ", true},
        {"container site declared twice", "ptx.aux.stereo",
         [](TemplatePack& p) {
             // Repeats the last site at the end of the list, so every single site still fits the
             // container and the repetition is the only fault.
             auto& sites = entryOf(p, "ptx.aux.stereo").sites["containerSites"];
             sites.push_back(sites.back());
         },
         "is declared twice"},
        {"two lane slot counts", "ptx.instrument.container",
         [](TemplatePack& p) { entryOf(p, "ptx.instrument.container").sites["laneSlotSites"] = {100, 200}; },
         "needs one lane slot site, 2 are declared"},
        {"lane slot count past the end", "ptx.instrument.container",
         [](TemplatePack& p) {
             // Only one byte is left from this site to the end of the container, too little for a
             // count.
             entryOf(p, "ptx.instrument.container").sites["laneSlotSites"] = {lengthOf(p, "ptx.instrument.container") - 1};
         },
         "lane slot site at byte "},
        {"lane name site without the name", "ptx.instrument.container",
         [](TemplatePack& p) { entryOf(p, "ptx.instrument.container").sites["laneNameSites"] = {300}; },
         "lane name site at byte 300 does not hold the container's name", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh pack for each case, so damage does not carry over to the next.
        auto pack = c.shipped ? PTXTemplatePack::embeddedDefault() : PTXSyntheticPack::build();
        c.corrupt(pack);
        // The builders may have set reasons already. Clearing them all makes sure that what is
        // read below comes from this run of the checks.
        for (auto& t : pack.templates) t.unavailableReason.reset();
        PTXTemplatePack::applyShapeChecks(pack);
        const auto& reason = entryOf(pack, c.id).unavailableReason;
        ASSERT_TRUE(reason.has_value());
        EXPECT_THAT(*reason, HasSubstr(std::string("template '") + c.id + "': "));
        EXPECT_THAT(*reason, HasSubstr(c.wantInReason));
        // Only the corrupted template is refused.
        for (const auto& t : pack.templates) {
            // Ids without a container layout are skipped, since they can be unavailable for other
            // reasons.
            if (t.id != c.id && PTXTrackContainerLayouts::servedBy(t.id)) {
                EXPECT_EQ(t.unavailableReason, std::nullopt) << t.id;
            }
        }
    }
}

// Packs stored before containers carried their sites, the shipped default
// among them, keep loading: every container template they hold stays available.
TEST(PTXTrackContainerLayout, StoredPacksKeepEveryContainerTemplate) {
    for (const auto& pack : {PTXTemplatePack::embeddedDefault(), PTXSyntheticPack::build()}) {
        for (const auto& t : pack.templates) {
            if (PTXTrackContainerLayouts::servedBy(t.id)) {
                EXPECT_EQ(t.unavailableReason, std::nullopt) << t.id;
            }
        }
    }
}

// What a pack declares is the layout; what it does not comes from the
// documented container of the track's format and size.
TEST(PTXTrackContainerLayout, DeclaredSitesWinOverTheDocumentedOnes) {
    auto pack = PTXSyntheticPack::build();
    // The container size is an argument of its own and need not match the template: 6000 is passed
    // here although the synthetic 7.1 donor has 6630 bytes. The anchor at 6059 is the one the
    // synthetic pack declares for 7.1.
    const auto documented = PTXTrackContainerLayouts::derive(pack, "ptx.automation.7_1", "audio", "7.1", 6000);
    EXPECT_FALSE(documented.identitySitesDeclared);
    EXPECT_EQ(documented.identitySites, (std::vector<std::int64_t>{60, 76, 178}));
    EXPECT_FALSE(documented.largeContainer);
    EXPECT_EQ(documented.anchorSites, (std::vector<std::int64_t>{6059}));

    entryOf(pack, "ptx.automation.7_1").sites["identitySites"] = {100, 200};
    // Two things change against the first call: the identity sites are now declared, and the size
    // of 17000 counts as a large container. The declared sites must come through unchanged, while
    // the ordinal sites must differ from those at 6000.
    const auto declared = PTXTrackContainerLayouts::derive(pack, "ptx.automation.7_1", "audio", "7.1", 17000);
    EXPECT_TRUE(declared.identitySitesDeclared);
    EXPECT_EQ(declared.identitySites, (std::vector<std::int64_t>{100, 200}));
    EXPECT_TRUE(declared.largeContainer);
    EXPECT_NE(declared.ordinalSites, documented.ordinalSites);

    const auto aux = PTXTrackContainerLayouts::derive(pack, "ptx.aux.mono", "aux", "mono", 6146);
    ASSERT_TRUE(aux.containerSites.has_value());
    // Compared with the pack's own list, so the test keeps holding when the synthetic sites
    // change.
    EXPECT_EQ(*aux.containerSites, entryOf(pack, "ptx.aux.mono").sites.at("containerSites"));
    EXPECT_EQ(PTXTrackContainerLayouts::derive(pack, "ptx.track.video.container", "video", "", 500).nameField, 18);
}

}  // namespace
