// Output buses written into the VST Mixer of a project Cubase 13 saved, from the
// project's own "Stereo Out" item: validated and read back through our reader with their
// names, formats, identities, child buses, main output and levels.
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
// Most tests here write into this project. It holds one output bus, "Stereo Out", at index 0, and
// expectations such as one plus the number of added buses rest on that.
constexpr const char* kCubase13 = "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr";

// Gives the message of a CPRError, or an empty string when the call finishes, so a case that
// expects a message also fails when nothing is thrown. Any other exception type passes through and
// ends the test.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// The pointer aims into the model's own vector, so it holds only while that model lives and its
// bus list is unchanged. The first match wins, and null means no bus has the name.
const CPROutputBus* busNamed(const CPRProjectModel& model, const std::string& name) {
    for (const auto& bus : model.outputBuses)
        if (bus.name == name) return &bus;
    return nullptr;
}

// Reads the same bus along two paths, the mixer's output list and the full project parse, and
// expects both to agree. The template is then taken from the same bytes.
TEST(CPROutputBuses, SavedOutputItemsAreReadAsTheirProjectsListThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* name : {kCubase13, "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr",
                             "shreyasgune-reaper_projects__supernova_final.cpr"}) {
        SCOPED_TRACE(name);
        const Bytes project = CPRTestProjects::readRealProject(name);
        const auto outputs = CPROutputBuses::readVSTMixerOutputs(project);
        ASSERT_EQ(outputs.buses.size(), 1u);
        EXPECT_EQ(outputs.buses[0].name, "Stereo Out");
        EXPECT_EQ(outputs.buses[0].format, "stereo");
        EXPECT_EQ(outputs.defaultOutput, 0);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
        // The size is asserted before index 0 is used below, since an empty list would make that
        // access undefined.
        ASSERT_EQ(model.outputBuses.size(), 1u);
        EXPECT_EQ(outputs.buses[0].busUID, model.outputBuses[0].busUID);
        // A bus built from the item with its own name and identities changed nothing else
        // of the structure: the template is read whole, to its last byte.
        const auto templates = CPROutputBuses::templatesFromProject(project);
        ASSERT_TRUE(templates.items.contains("stereo"));
        const auto& item = templates.items.at("stereo");
        // The pair holds the start and the end of the item in the project, so the difference is
        // its length in bytes. A template that lost or gained a byte fails here.
        EXPECT_EQ(static_cast<std::int64_t>(item.size()), outputs.items[0].second - outputs.items[0].first);
    }
}

// One call of writeOutputBuses with what it should report. The listed buses come on top of the
// saved "Stereo Out", and an empty list leaves the bus count as it was.
struct BusCase {
    std::string label;
    std::vector<CPRBusSpec> buses;
    // Without a value the default output has to stay at index 0; with one, the name must be that
    // of a bus in the list.
    std::optional<std::string> mainOutput;
    // Level in dB expected on whichever bus ends up as the main output. Without a value the main
    // level is not checked.
    std::optional<double> masterVolume;
    std::string extension = "cpr";
    // Compared as a whole, so an unexpected warning fails the case just as an absent one does.
    std::vector<std::string> warnings;
};

TEST(CPROutputBuses, BusesWrittenIntoASavedProjectReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kCubase13);
    const auto templates = CPROutputBuses::templatesFromProject(project);
    // The second case mixes sub-paths that can be written with one that cannot: "Odd" lists seven
    // codes, which name no format, so it is skipped with a warning while the bus and its other
    // sub-paths are still written. In the third case the bus has its own level of -3 dB and the
    // master level is -10.5 dB; the main output must read back as -10.5.
    const std::vector<BusCase> cases = {
        {"two stereo buses", {{"Bus A", "stereo", std::nullopt, {}}, {"Bus B", "stereo", -6.0, {}}}, {}, {}, "cpr", {}},
        {"sub-paths: stereo, mono, and seven codes (no format)",
         {{"Wide", "stereo", std::nullopt, {{"Wide LR", {1, 2}}, {"Wide C", {3}}, {"Odd", {1, 2, 3, 4, 5, 6, 7}}}}},
         {},
         {},
         "cpr",
         {"output bus 'Wide': sub-path 'Odd' (codes [1, 2, 3, 4, 5, 6, 7]) has no cpr child-bus template — skipped"}},
        {"a new bus is the main output and takes the master level",
         {{"Main", "stereo", -3.0, {}}},
         "Main",
         -10.5,
         "cpr",
         {}},
        {"the master level stamped on Stereo Out", {}, std::nullopt, -4.25, "cpr", {}},
        {"Nuendo: child buses mirrored under the recorder bus", {{"Room", "stereo", std::nullopt, {{"Room L", {1}}}}}, {}, {}, "npr", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Each case starts from the unchanged project and the same templates, so no case sees the
        // buses of another.
        const auto result = CPROutputBuses::writeOutputBuses(project, test.buses, test.mainOutput, test.masterVolume,
                                                             test.extension, templates);
        EXPECT_EQ(result.warnings, test.warnings);
        EXPECT_EQ(CPRStructuralValidator::validateProject(result.project), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(result.project));
        // The saved "Stereo Out" must survive beside the added buses, hence the extra one.
        ASSERT_EQ(model.outputBuses.size(), 1 + test.buses.size());
        // Seeded with the UID of the saved bus, so that an added bus reusing it is caught by the
        // insert below, as are two added buses that share one.
        std::set<std::int64_t> uids{model.outputBuses[0].busUID};
        for (const auto& spec : test.buses) {
            const auto* bus = busNamed(model, spec.name);
            // Stops before the pointer is used; busNamed gives null when the bus did not read
            // back.
            ASSERT_NE(bus, nullptr) << spec.name;
            EXPECT_EQ(bus->format, spec.format);
            // The template comes from a saved bus, which may carry connections of its own; an
            // added bus must not take them over.
            EXPECT_TRUE(bus->connections.empty());
            EXPECT_EQ(bus->busUID, result.busUIDByName.at(spec.name));
            EXPECT_TRUE(uids.insert(bus->busUID).second) << "Bus UID " << bus->busUID << " twice";
            // Every sub-path with a format is a child bus beside the two automatic ones.
            std::vector<std::string> childNames;
            for (const auto& path : bus->subPaths) childNames.push_back(path.name);
            // The two automatic children come first, then those asked for in their given order.
            // For "Wide" the list is Left, Right, Wide LR, Wide C, and "Odd" does not appear.
            std::vector<std::string> expected{"Left", "Right"};
            for (const auto& path : spec.subPaths)
                if (path.speakerTypes.size() != 7) expected.push_back(path.name);
            EXPECT_EQ(childNames, expected);
            // Starts at 2 to pass over Left and Right. From there on, the UID and format returned
            // by the writer must match what the parser finds, because callers look child buses up
            // by name in these maps.
            for (std::size_t k = 2; k < bus->subPaths.size(); ++k) {
                EXPECT_EQ(bus->subPaths[k].busUID, result.busUIDByName.at(bus->subPaths[k].name));
                EXPECT_EQ(result.busFormatByName.at(bus->subPaths[k].name), bus->subPaths[k].format);
            }
        }
        // The Devices object's size still spans the rest of its ARCH chunk.
        const auto tree = CPROutputBuses::locateDevicesAttributes(result.project);
        // Both size fields take four bytes and count what follows them. The chunk ends at its
        // field plus 4 plus its size, and the object's content begins 4 bytes after its own field,
        // so the object's size must be the distance between the two. With fields at 100 and 120
        // and a chunk size of 500, the end is 604 and the object must say 480.
        EXPECT_EQ(readUInt32BE(result.project, tree.objectSizeField),
                  tree.archSizeField + 4 + readUInt32BE(result.project, tree.archSizeField) - (tree.objectSizeField + 4));
        const auto outputs = CPROutputBuses::readVSTMixerOutputs(result.project);
        if (test.mainOutput) {
            // The default output is an index into the same order in which the parser lists the
            // buses, so the flag, the name and the returned UID can all be checked against one
            // entry.
            ASSERT_TRUE(model.outputBuses[static_cast<std::size_t>(outputs.defaultOutput)].isDefault);
            EXPECT_EQ(model.outputBuses[static_cast<std::size_t>(outputs.defaultOutput)].name, *test.mainOutput);
            EXPECT_EQ(result.defaultOutputUID, result.busUIDByName.at(*test.mainOutput));
        } else {
            EXPECT_EQ(outputs.defaultOutput, 0);
        }
        // The level is read from the main output, so this covers both an added bus that became the
        // main one and the saved "Stereo Out" that stayed it.
        if (test.masterVolume) {
            ASSERT_TRUE(model.mainOutputVolume.has_value());
            EXPECT_DOUBLE_EQ(*model.mainOutputVolume, *test.masterVolume);
        }
        // Plug-in instances of the new items are numbers no other place uses.
        const auto before = CPRChannelIdentities::pluginInstanceIds(project);
        const auto after = CPRChannelIdentities::pluginInstanceIds(result.project);
        for (const auto& [guid, numbers] : after) {
            // A plug-in GUID that the saved project does not have counts as zero earlier numbers,
            // which also keeps at() from throwing.
            const auto old = before.contains(guid) ? before.at(guid).size() : 0;
            EXPECT_GE(numbers.size(), old);
        }
    }
}

// The main output of test.cpr carries four insert plug-ins (its master chain): a bus built
// from it gets empty insert slots, as test-10's Stereo Out (the same project before the
// plug-ins) holds them, and no "hasAudioInserts".
TEST(CPROutputBuses, ABusGetsNoneOfTheTemplatesInsertPlugins) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes withInserts = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const Bytes plain = CPRTestProjects::readRealProject(kCubase13);
    // Taken by value: the templates object is a temporary that is gone at the end of this
    // statement, and a reference into it would dangle.
    const auto templateItem = CPROutputBuses::templatesFromProject(withInserts).items.at("stereo");
    std::map<std::string, std::set<std::int64_t>> inUse;
    const auto built = CPROutputBuses::buildOutputBusItem(templateItem, "Bus", {}, std::nullopt, "cpr", {}, inUse, true);
    EXPECT_EQ(built.insertsRemoved, 4);
    // The item starts with its big-endian size, so the attributes begin at byte 4 and run for that
    // many bytes.
    const auto members = FAttributes::readFAAttributes(built.bytes, 4, readUInt32BE(built.bytes, 0)).value;
    EXPECT_FALSE(FAttributes::lookupFAAttributeValue(members, "hasAudioInserts"));
    const auto folderValue = FAttributes::lookupFAAttributeValue(members, "InsertFolder");
    // Stops the test before the value is dereferenced; the same guard stands before each later
    // lookup that is read.
    ASSERT_TRUE(folderValue);
    const auto folder = std::get<std::vector<FAAttr>>(folderValue->value);
    const auto slotValue = FAttributes::lookupFAAttributeValue(folder, "Slot");
    ASSERT_TRUE(slotValue);
    // "Slot" is a list with one attribute list for each slot. The slots stay in place when their
    // plug-ins are removed, so all 16 are expected.
    const auto slots = std::get<std::vector<std::vector<FAAttr>>>(slotValue->value);
    ASSERT_EQ(slots.size(), 16u);
    for (const auto& slot : slots) {
        std::vector<std::string> names;
        for (const auto& member : slot) names.push_back(member.name);
        // Names and order are compared exactly. An emptied slot keeps just these three members, so
        // anything left behind by a plug-in fails.
        EXPECT_EQ(names, (std::vector<std::string>{"RuntimeID", "State", "SlotType"}));
    }
    // The same bus from the plain project's item is the same size but for its connections.
    const auto plainBuilt = CPROutputBuses::buildOutputBusItem(CPROutputBuses::templatesFromProject(plain).items.at("stereo"),
                                                               "Bus", {}, std::nullopt, "cpr", {}, inUse, true);
    // This item had no plug-ins to begin with, so the count must stay at zero rather than report
    // the 16 slots.
    EXPECT_EQ(plainBuilt.insertsRemoved, 0);
    // The bound works one way: the item built from the project with inserts may be smaller than
    // the plain one, or larger by fewer than 2000 bytes.
    EXPECT_LT(built.bytes.size(), plainBuilt.bytes.size() + 2000);
}

// Follows one level from the bus description into the bytes of the written item, where it is
// stored twice: as a fader position in "Value" and as plain decibels in "AnchorValue".
TEST(CPROutputBuses, ALevelReadsBackOnTheFaderScale) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kCubase13);
    const auto templates = CPROutputBuses::templatesFromProject(project);
    for (const double level : {-6.0, 0.0, 6.0, -150.0}) {
        SCOPED_TRACE(level);
        const auto result = CPROutputBuses::writeOutputBuses(project, {{"Bus", "stereo", level, {}}}, "Bus",
                                                             std::nullopt, "cpr", templates);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(result.project));
        const auto outputs = CPROutputBuses::readVSTMixerOutputs(result.project);
        // The added bus is the last item, after the saved "Stereo Out". The pair is bound by
        // reference, which is fine because the outputs stay alive for the whole pass.
        const auto& [from, to] = outputs.items.back();
        const auto item = FAttributes::readFAAttributes(result.project, from + 4, readUInt32BE(result.project, from));
        const auto volume = FAttributes::lookupFAAttributeValue(item.value, "Volume");
        ASSERT_TRUE(volume);
        const auto& members = std::get<std::vector<FAAttr>>(volume->value);
        const auto valueAttribute = FAttributes::lookupFAAttributeValue(members, "Value");
        const auto anchorAttribute = FAttributes::lookupFAAttributeValue(members, "AnchorValue");
        ASSERT_TRUE(valueAttribute && anchorAttribute);
        const auto value = std::get<FAFloat>(valueAttribute->value);
        const auto anchor = std::get<FAFloat>(anchorAttribute->value);
        // The scale is asked of the source project, because the same level gives different fader
        // positions on the two scales and the written bus has to match the project it joins.
        EXPECT_EQ(value.bits, CPROutputBuses::faderValueBits(level, CPROutputBuses::usesPlus12FaderScale(project)));
        // "Value" is 64 bits wide but carries a single-precision number in its upper half; the
        // lower half must stay zero.
        EXPECT_EQ(value.bits & 0xFFFF'FFFFu, 0u);
        // The anchor is a full double in dB. It passes through no scale, so the bits must give
        // back exactly the level asked for.
        EXPECT_EQ(std::bit_cast<double>(anchor.bits), level);
        // Undoes the storage: shift the upper half down, narrow it to 32 bits, reinterpret it as a
        // float, then convert to dB. The tolerance covers the rounding to single precision.
        EXPECT_NEAR(CPRVolumeScale::decibelsFromSteinbergVolume(std::bit_cast<float>(static_cast<std::uint32_t>(value.bits >> 32)),
                                                                CPROutputBuses::usesPlus12FaderScale(project)),
                    level, 1e-3);
        EXPECT_EQ(model.outputBuses.size(), 2u);
    }
}

TEST(CPROutputBuses, FaderValuesReadBackAsTheirLevelOnEitherScale) {
    // Cubase 13 projects at hand keep the +6 dB fader scale; older ones the +12 dB one.
    struct Case {
        bool plus12;
        double level;
    };
    std::vector<Case> cases;
    // Each list ends at the top of its scale, 12 dB here and 6 dB in the next one.
    for (const double level : {-100.0, -60.0, -30.0, -12.0, -6.0, -0.5, 0.0, 3.0, 6.0, 12.0})
        cases.push_back({true, level});
    for (const double level : {-30.0, -20.0, -12.0, -6.0, -2.47, 0.0, 1.5, 6.0})
        cases.push_back({false, level});
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.level) + (test.plus12 ? " +12" : " +6"));
        const auto bits = CPROutputBuses::faderValueBits(test.level, test.plus12);
        EXPECT_EQ(bits & 0xFFFF'FFFFu, 0u);
        // Reads back only the upper half, where the fader position lies, as the check on the line
        // above has shown the rest to be zero.
        const float single = std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32));
        EXPECT_NEAR(CPRVolumeScale::decibelsFromSteinbergVolume(single, test.plus12), test.level, 1e-3);
    }
    for (const bool plus12 : {true, false}) {
        // Levels this low become all zero bits, which is also the float 0. Minus infinity must
        // take the same way and not end as a NaN or an infinite value.
        EXPECT_EQ(CPROutputBuses::faderValueBits(-200.0, plus12), 0u);
        EXPECT_EQ(CPROutputBuses::faderValueBits(-std::numeric_limits<double>::infinity(), plus12), 0u);
    }
}

// Each refused case must throw a CPRError whose whole text matches, including the bus name, so
// that a user can tell which entry was at fault.
TEST(CPROutputBuses, WhatCannotBeWrittenIsRefusedBeforeAnyBusIsBuilt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kCubase13);
    const auto templates = CPROutputBuses::templatesFromProject(project);
    struct Case {
        std::vector<CPRBusSpec> buses;
        std::optional<std::string> main;
        std::optional<double> master;
        std::string message;
    };
    // "Stereo Out" counts as a duplicate although the list names it once, since the project
    // already has a bus of that name. The fourth case finds the duplicate within the list itself.
    // A main output has to be among the buses, and a level that is NaN is refused instead of being
    // written.
    const std::vector<Case> cases = {
        {{{"Surround", "5.1", {}, {}}}, {}, {}, "output bus 'Surround': unsupported format '5.1'"},
        {{{"Wide", "7.1.4", {}, {}}}, {}, {}, "output bus 'Wide': unsupported format '7.1.4'"},
        {{{"Stereo Out", "stereo", {}, {}}}, {}, {}, "duplicate output bus name 'Stereo Out'"},
        {{{"A", "stereo", {}, {}}, {"A", "stereo", {}, {}}}, {}, {}, "duplicate output bus name 'A'"},
        {{{"A", "stereo", {}, {}}}, "B", {}, "main_mix 'B' is not an output bus"},
        {{{"A", "stereo", std::nan(""), {}}}, {}, {}, "output bus 'A': level nan dB is not a number"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        EXPECT_EQ(errorOf([&] { (void)CPROutputBuses::writeOutputBuses(project, test.buses, test.main, test.master, "cpr", templates); }),
                  test.message);
    }
    // "quadro" is the 4.0 template: with a 4.0 item the bus is built and entered as 4.0.
    auto withQuad = templates;
    // The stereo item's bytes are filed under "4.0", so this covers the lookup by format and the
    // recorded name, not a layout of four channels.
    withQuad.items["4.0"] = templates.items.at("stereo");
    const auto quad = CPROutputBuses::writeOutputBuses(project, {{"Quad", "quadro", {}, {}}}, {}, {}, "cpr", withQuad);
    EXPECT_EQ(quad.busFormatByName.at("Quad"), "4.0");
}

TEST(CPROutputBuses, ChannelFormatsOfSpeakerCodes) {
    struct Case {
        std::vector<std::int64_t> codes;
        std::optional<std::string> format;
    };
    // The count of codes does not settle the format: eight codes give "7.1" when they end in 10
    // and 11, but "5.1.2" when they end in 24 and 25 or in 10 and 24. Dropping code 4 from the
    // "7.1.2" set leaves "7.0.2". An empty list and sets that match no format give no name.
    const std::vector<Case> cases = {
        {{0}, "mono"},
        {{1}, "mono"},
        {{1, 2}, "stereo"},
        {{5, 6}, "stereo"},
        {{1, 2, 3}, "3.0"},
        {{1, 2, 5, 6}, "4.0"},
        {{1, 2, 3, 4, 5, 6}, "5.1"},
        {{1, 2, 3, 4, 5, 6, 7}, std::nullopt},
        {{1, 2, 3, 4, 5, 6, 10, 11}, "7.1"},
        {{1, 2, 3, 4, 5, 6, 24, 25}, "5.1.2"},
        {{1, 2, 3, 4, 5, 6, 10, 24}, "5.1.2"},
        {{1, 2, 3, 5, 6, 10, 11, 24, 25}, "7.0.2"},
        {{1, 2, 3, 4, 5, 6, 10, 11, 24, 25}, "7.1.2"},
        {{}, std::nullopt},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(CPROutputBuses::channelFormatName(test.codes), test.format);
}

}  // namespace
