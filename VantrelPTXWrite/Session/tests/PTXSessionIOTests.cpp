/*
 * Checks what PTXSessionBuilder::ioSetup derives from a session spec: sub-paths and their routing,
 * hardware channel ids and the main output. The specs are built in memory, so no session file is
 * needed, and the finished setup is then handed to changesTemplateIO.
 */
#include "VantrelPTXWrite/Session/PTXSessionIO.h"

#include <gtest/gtest.h>

namespace {

// A routed sub-path gets a trailing star, so one comparison covers name, order and routing.
std::vector<std::string> names(const std::vector<PTXSubPathSpec>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.name + (p.isRouted ? "*" : ""));
    return out;
}

TEST(PTXSessionIO, ControlRoomSubPaths) {
    struct Case {
        const char* name;
        std::optional<std::string> crFormat;
        bool emit;
        bool expectConventional;
    };
    // Conventional sub-paths need both the flag and a fitting format: 5.1 gives none without the
    // flag, stereo none with it.
    const Case cases[] = {
        {"5.1 with sub-paths asked", "5.1", true, true},
        {"5.1 without", "5.1", false, false},
        {"stereo", "stereo", true, false},
        {"mono", "mono", true, false},
        {"absent", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTXSessionSpec spec;
        spec.crFormat = c.crFormat;
        spec.emitBusSubPaths = c.emit;
        EXPECT_EQ(PTXSessionBuilder::ioSetup(spec).crSubPaths.empty(), !c.expectConventional);
    }
}

TEST(PTXSessionIO, RoutedNamesHardwareIdsAndBusDefaults) {
    PTXSessionSpec spec;
    // This output routes the sub-paths named Stems, in the control room list and in the bus Mine
    // alike; Other stays unmarked.
    spec.tracks = {PTXTrackSpec{.name = "Vox", .output = "Stems"}};
    spec.crSubPaths = {PTXSubPathSpec{.name = "Stems"}, PTXSubPathSpec{.name = "Other"}};
    // The ten channels of 7.1.2 split into eight mains and the heights 8 and 9.
    spec.hardwareBuses = {PTXHardwareBusSpec{.name = "Atmos", .format = "7.1.2", .channels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          PTXHardwareBusSpec{.name = "Main", .format = "stereo", .channels = {0, 1}}};
    spec.emitBusSubPaths = true;
    // Surround lists no sub-paths and gets the defaults, while the list given for Mine replaces
    // them.
    spec.buses = {PTXBusSpec{.name = "Surround", .format = "5.1"},
                  PTXBusSpec{.name = "Mine", .format = "5.1", .subPaths = {PTXSubPathSpec{.name = "Stems"}}}};
    spec.monitorBusName = "Main";
    const auto setup = PTXSessionBuilder::ioSetup(spec);
    EXPECT_EQ(names(setup.crSubPaths), (std::vector<std::string>{"Stems*", "Other"}));
    EXPECT_EQ(setup.hardwareBuses[0].mainIds.size(), 8u);
    EXPECT_EQ(setup.hardwareBuses[0].heightIds, (std::vector<std::uint16_t>{8, 9}));
    EXPECT_TRUE(setup.hardwareBuses[1].heightIds.empty());
    EXPECT_EQ(setup.buses[0].subPaths.size(), 6u) << "the default sub-paths of 5.1";
    EXPECT_EQ(names(setup.buses[1].subPaths), std::vector<std::string>{"Stems*"});
    EXPECT_FALSE(setup.mainOutput) << "the main output needs its format too";
    EXPECT_TRUE(PTXSessionBuilder::changesTemplateIO(setup));
    EXPECT_FALSE(PTXSessionBuilder::changesTemplateIO(PTXSessionBuilder::ioSetup(PTXSessionSpec{})));
}

}  // namespace
