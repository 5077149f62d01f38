#include "VantrelPTXWrite/Mixer/PTXIOCatalogWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/Mixer/testsupport/PTXControlRoomTemplate.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Session/PTXSessionIO.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

// The Control Room, its sub-paths and the output names of an I/O part that has
// them (the sessions Pro Tools saved at hand have none: the template is built
// in test support from the row layouts), read back through our reader.
namespace {

using Bytes = std::vector<std::byte>;
using ::testing::ElementsAre;
namespace Template = PTXControlRoomTemplate;

struct ReadBack {
    std::vector<PTXBus> buses;
    std::vector<PTXHardwarePath> paths;
    std::vector<std::optional<std::string>> defaultOutputs;
    std::vector<std::string> outputNames;
    std::vector<PTXDiagnostic> diagnostics;

    const PTXBus* bus(const std::string& name) const {
        for (const auto& b : buses)
            if (b.name == name) return &b;
        return nullptr;
    }
};

// `stored` is the session as a file holds it. The diagnostics are those of the
// I/O reads.
ReadBack readBack(Bytes stored) {
    PTXReader reader("io.ptx");
    reader.loadBytes(std::move(stored));
    const auto before = reader.diagnostics().size();
    ReadBack back{PTXRoutingReader::readBusCatalog(reader), PTXRoutingReader::readHardwarePaths(reader),
                  PTXRoutingReader::readDefaultOutputBuses(reader), PTXRoutingReader::readOutputNames(reader), {}};
    back.diagnostics.assign(reader.diagnostics().begin() + static_cast<std::ptrdiff_t>(before), reader.diagnostics().end());
    return back;
}

std::string key(const Bytes& identity) { return PTXMixerReader::identityKey(identity); }

std::vector<std::string> catalogueNames(const Bytes& session) {
    std::vector<std::string> names;
    for (const auto& row : PTXIOCatalogWriter::busCatalog(session).rows) names.push_back(row.name);
    return names;
}

// Per pass, each row as "head:name".
std::vector<std::vector<std::string>> passes(const Bytes& session) {
    const auto mirrors = PTXIOCatalogWriter::busPathMirrors(session);
    std::vector<std::vector<std::string>> out;
    for (const auto& pass : mirrors.passes) {
        out.emplace_back();
        for (const auto& row : pass.rows) out.back().push_back(std::to_string(row.head) + ":" + row.name);
    }
    return out;
}

std::uint16_t counter(const Bytes& session) {
    const auto p = PTXIOCatalogWriter::IOSettingsLayout::parse(session, false).headerStart;
    return static_cast<std::uint16_t>(std::to_integer<int>(session[static_cast<std::size_t>(p + 34)]) |
                                      std::to_integer<int>(session[static_cast<std::size_t>(p + 35)]) << 8);
}

PTXSubPathSpec sub(const char* name, const char* format, std::vector<std::int64_t> channels, bool routed = false,
               std::vector<std::int64_t> heights = {}) {
    return {.name = name, .format = format, .channels = std::move(channels), .heightChannels = std::move(heights), .isRouted = routed};
}

// The template as built reads as a stereo Control Room with its two sub-paths,
// bound to its output "CR", and the default stereo output.
TEST(PTXControlRoom, TheTemplateReadsAsAStereoControlRoom) {
    const auto session = Template::session(Template::controlRoomIO());
    const auto ids = Template::identities();
    const auto back = readBack(session);
    EXPECT_TRUE(back.diagnostics.empty());
    ASSERT_EQ(back.buses.size(), 3u);
    EXPECT_EQ(back.bus("CR")->format, "stereo");
    EXPECT_EQ(back.bus("CR")->hardwarePathIdentity, key(ids.controlRoomOutput));
    EXPECT_EQ(back.bus("CR.L")->parentIndex, back.bus("CR")->index);
    ASSERT_EQ(back.paths.size(), 1u);
    EXPECT_EQ(back.paths[0].name, "CR");
    ASSERT_GT(back.defaultOutputs.size(), 1u);
    EXPECT_EQ(back.defaultOutputs[1], key(ids.controlRoom));
    EXPECT_THAT(back.outputNames, ElementsAre("CR", "Analog 1-2"));
    EXPECT_EQ(passes(session), (std::vector<std::vector<std::string>>(2, {"1:CR", "2:CR", "2:CR.L", "2:CR.R"})));
}

// A Control Room of another format: its catalogue row and head=02 rows are
// rebuilt for the format, the template's sub-paths give way to the given ones
// (mirror rows for the routed ones only), the head=01 row becomes "HP" with the
// same identity, and the physical I/O names the output "HP".
TEST(PTXControlRoom, EmissionRewritesTheControlRoomForItsFormat) {
    struct Case {
        const char* name;
        const char* format;
        std::vector<PTXSubPathSpec> subPaths;
        std::vector<std::string> catalogue;
        std::vector<std::string> pass;
        std::int64_t channels;
        const char* readFormat;
        std::map<std::string, std::vector<std::int64_t>> slots;  // sub-path -> its channel ids
    };
    const Case cases[] = {
        {"5.1, sub-paths not routed",
         "5.1",
         {sub("CR.L", "mono", {0}), sub("CR.R", "mono", {1})},
         {"CR", "CR.L", "CR.R"},
         {"1:HP", "2:CR"},
         6,
         "5.1",
         {{"CR.L", {1}}, {"CR.R", {2}}}},
        {"5.1, sub-paths routed",
         "5.1",
         {sub("CR.L", "mono", {0}, true), sub("CR.R", "mono", {1}, true)},
         {"CR", "CR.L", "CR.R"},
         {"1:HP", "2:CR", "2:CR.L", "2:CR.R"},
         6,
         "5.1",
         {{"CR.L", {1}}, {"CR.R", {2}}}},
        {"7.1.2 with its height pair",
         "7.1.2",
         {sub("CR.Front", "stereo", {0, 2}, true), sub("CR.Top", "stereo", {8, 9}, true)},
         {"CR", "CR.Front", "CR.Top"},
         {"1:HP", "2:CR", "2:CR.Front", "2:CR.Top"},
         10,
         "7.1.2",
         {{"CR.Front", {1, 3}}, {"CR.Top", {9, 10}}}},
        {"no sub-paths", "4.0", {}, {"CR"}, {"1:HP", "2:CR"}, 4, "4.0", {}},
    };
    const auto ids = Template::identities();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = Template::session(Template::controlRoomIO());
        auto random = PTXRandomSource::seeded(7);
        PTXIOCatalogWriter::emitControlRoom(session, std::string(c.format), c.subPaths, random);
        EXPECT_EQ(catalogueNames(session), c.catalogue);
        EXPECT_EQ(passes(session), (std::vector<std::vector<std::string>>(2, c.pass)));
        EXPECT_EQ(counter(session), 0xFFFF) << "the output-path counters start afresh";

        const auto back = readBack(session);
        EXPECT_TRUE(back.diagnostics.empty());
        const auto* cr = back.bus("CR");
        ASSERT_NE(cr, nullptr);
        EXPECT_EQ(cr->format, c.readFormat);
        EXPECT_EQ(cr->channels, c.channels);
        EXPECT_EQ(cr->identity, key(ids.controlRoom)) << "the Control Room keeps its identity";
        EXPECT_TRUE(cr->isPhysicalOutput);
        EXPECT_EQ(cr->hardwarePathIdentity, key(ids.controlRoomOutput)) << "bound to its output, now named HP";
        ASSERT_EQ(back.paths.size(), 1u);
        EXPECT_EQ(back.paths[0].name, "HP");
        EXPECT_EQ(back.paths[0].identity, key(ids.controlRoomOutput));
        for (const auto& [name, slots] : c.slots) {
            SCOPED_TRACE(name);
            const auto* path = back.bus(name);
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(path->parentIndex, cr->index);
            EXPECT_EQ(path->deviceSlots, slots);
        }
        EXPECT_THAT(back.outputNames, ElementsAre("HP", "Analog 1-2"));
        EXPECT_TRUE(back.defaultOutputs.empty()) << "the stereo Control Room no longer feeds new stereo tracks";
    }
}

TEST(PTXControlRoom, FormatsWithoutChangeLeaveTheTemplateAndFaultsNameTheirCause) {
    struct Case {
        const char* name;
        std::optional<std::string> format;
        std::vector<PTXSubPathSpec> subPaths;
        bool renameHeadTwoRows;  // the head=02 "CR" rows renamed "CQ"
        const char* message;     // nullptr: no failure
        bool unchanged;
    };
    const Case cases[] = {
        {"no format", std::nullopt, {sub("CR.L", "mono", {0})}, false, nullptr, true},
        {"stereo", "stereo", {}, false, nullptr, true},
        {"mono", "mono", {}, false, nullptr, true},
        {"unknown format", "6.0", {}, false, "Unknown CR format: 6.0", true},
        {"unknown sub-path format", "5.1", {sub("CR.Odd", "quad", {0})}, false, "Unknown CR sub-path format: quad", false},
        {"channel past the pool", "7.1.2", {sub("CR.Top", "stereo", {9, 10})}, false,
         "CR sub-path 'CR.Top' references chan index out of CR's pool (10 slots)", false},
        {"height past the pool", "7.1.2", {sub("CR.Top", "stereo", {0, 1}, false, {10})}, false,
         "CR sub-path 'CR.Top' references height-chan index out of CR's pool", false},
        {"no head=02 Control Room row", "5.1", {}, true, "0x1022 must contain one head=02 CR row in each mirror pass", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Template::session(Template::controlRoomIO());
        if (c.renameHeadTwoRows)
            for (const auto& pass : PTXIOCatalogWriter::busPathMirrors(before).passes)
                for (const auto& row : pass.rows)
                    if (row.head == 2 && row.name == "CR") before[static_cast<std::size_t>(row.header.payloadStart + 7)] = std::byte{'Q'};
        auto after = before;
        auto random = PTXRandomSource::seeded(7);
        try {
            PTXIOCatalogWriter::emitControlRoom(after, c.format, c.subPaths, random);
            if (c.message) ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::build) throw;
            if (!c.message) ADD_FAILURE() << e.what();
            else EXPECT_STREQ(e.what(), c.message);
        }
        if (c.unchanged) {
            EXPECT_EQ(after, before);
        }
    }
}

// The physical I/O fields lie behind the device-channel table, however long it
// is: with device channels the fixed positions of an owner without them would
// overwrite the channel table and the output-name preamble.
TEST(PTXControlRoom, ThePhysicalIOStepFollowsTheDeviceChannelTable) {
    struct Case {
        const char* name;
        std::uint32_t deviceChannels;
        std::vector<std::string> names;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"no device channels", 0, {"CR", "Analog 1-2"}, {"HP", "Analog 1-2"}},
        {"two device channels", 2, {"CR", "Analog 1-2"}, {"HP", "Analog 1-2"}},
        {"the output is not first", 3, {"Analog 1-2", "CR"}, {"Analog 1-2", "HP"}},
        {"a table that already has HP", 0, {"CR", "HP"}, {"CR", "HP"}},
        {"no output named CR", 1, {"Analog 1-2"}, {"Analog 1-2"}},
    };
    const auto ids = Template::identities();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = Template::session(Template::controlRoomIO({.outputNames = c.names, .deviceChannels = c.deviceChannels}));
        auto random = PTXRandomSource::seeded(7);
        PTXIOCatalogWriter::emitControlRoom(session, std::string("5.1"), {}, random);
        const auto layout = PTXIOCatalogWriter::IOSettingsLayout::parse(session, true);
        const auto p = layout.headerStart;
        const Bytes channels(session.begin() + p + 62, session.begin() + p + 62 + 8 * c.deviceChannels);
        EXPECT_EQ(channels, Bytes(8 * c.deviceChannels, std::byte{0x11})) << "the device channels stay";
        const auto n = p + 62 + 8 * static_cast<std::int64_t>(c.deviceChannels);
        EXPECT_EQ(Bytes(session.begin() + n + 417, session.begin() + n + 425), ids.controlRoom);
        const auto back = readBack(session);
        EXPECT_EQ(back.outputNames, c.want);
        EXPECT_TRUE(back.defaultOutputs.empty());
    }
}

// The sub-path removal keeps the Control Room; the family removal takes it out
// of the catalogue and both passes (head=01 rows stay) and clears the Default
// Output Bus slot that named it.
TEST(PTXControlRoom, RemovalTakesItsRowsOutOfBothCatalogues) {
    struct Case {
        const char* name;
        void (*remove)(std::vector<std::byte>&);
        std::vector<std::string> catalogue;
        std::vector<std::string> pass;
        bool defaultOutput;
    };
    const Case cases[] = {
        {"sub-paths", PTXIOCatalogWriter::checkControlRoomSubPaths, {"CR"}, {"1:CR", "2:CR"}, true},
        {"family", PTXIOCatalogWriter::checkControlRoomFamily, {}, {"1:CR"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = Template::session(Template::controlRoomIO());
        c.remove(session);
        EXPECT_EQ(catalogueNames(session), c.catalogue);
        EXPECT_EQ(passes(session), (std::vector<std::vector<std::string>>(2, c.pass)));
        const auto back = readBack(session);
        EXPECT_TRUE(back.diagnostics.empty());
        EXPECT_EQ(back.buses.size(), c.catalogue.size());
        EXPECT_EQ(!back.defaultOutputs.empty(), c.defaultOutput);
        auto again = session;
        c.remove(again);
        EXPECT_EQ(again, session) << "nothing left to remove";
    }
}

// Output names join the table after their anchor (or at its end), the counters
// count them, and our reader reads the table; a table that breaks its layout is
// named with its byte offset.
TEST(PTXControlRoom, OutputNamesJoinTheTableAndReadBack) {
    auto session = Template::session(Template::controlRoomIO());
    PTXIOCatalogWriter::IOConfigSpec spec;
    spec.outputNames = {{"Analog 3-4", "Analog 1-2"}, {"Phones", std::nullopt}, {"Analog 5-6", "Analog 1-2"}};
    PTXIOCatalogWriter::emitOutputAndBusPaths(session, spec);
    EXPECT_THAT(readBack(session).outputNames, ElementsAre("CR", "Analog 1-2", "Analog 3-4", "Analog 5-6", "Phones"));
    EXPECT_EQ(counter(session), 5);

    const auto t = PTXIOCatalogWriter::IOSettingsLayout::parse(session, true).outputNameCountOffset;
    auto broken = session;
    broken[static_cast<std::size_t>(t + 4 + 10)] = std::byte{7};  // the second row's index
    const auto back = readBack(broken);
    EXPECT_TRUE(back.outputNames.empty());
    ASSERT_EQ(back.diagnostics.size(), 1u);
    EXPECT_EQ(back.diagnostics[0].offset, t + 14);
    EXPECT_THAT(back.diagnostics[0].message, ::testing::HasSubstr("output-name table at byte " + std::to_string(t + 14)));
}

const TemplatePack& harvested(const std::filesystem::path& session) {
    static std::map<std::filesystem::path, TemplatePack> packs;
    auto it = packs.find(session);
    if (it == packs.end()) {
        const std::vector<std::filesystem::path> one{session};
        it = packs.emplace(session, PTXTemplateHarvest::harvest(one, "2026-12-18T00:00:00Z").pack).first;
    }
    return it->second;
}

// A 2022.12 empty session whose I/O part has the Control Room: a 5.1 Control
// Room with sub-paths, a hardware output, mix buses with sub-paths and the main
// output bus go in through the session build; the registry audits clean and our
// reader finds every path with its format, parent and binding, the mix buses
// behind the Control Room family in both passes, and the output names.
TEST(PTXControlRoom, AnEmptySessionWithAControlRoomTakesItsIOThroughTheBuild) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    PTXSessionSpec spec;
    spec.sampleRate = 44100;
    spec.frameRate = "30";
    spec.crFormat = "5.1";
    spec.crSubPaths = {sub("CR.L", "mono", {0}), sub("CR.R", "mono", {1}), sub("CR.C", "mono", {2})};
    spec.hardwareBuses = {{.name = "Mains", .format = "stereo", .channels = {0, 1}, .outputName = "Analog 1-2"}};
    spec.buses = {{.name = "Verb", .format = "stereo", .subPaths = {sub("Verb.L", "mono", {0}), sub("Verb.R", "mono", {1})}},
                  {.name = "Atmos", .format = "7.1.2"}};
    spec.monitorBusName = "Verb";
    spec.monitorBusFormat = "stereo";
    const auto ids = Template::identities();
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        SCOPED_TRACE(path.filename().string());
        const auto pack = Template::withIO(harvested(path), Template::controlRoomIO());
        const auto build = [&] {
            auto random = PTXRandomSource::seeded(11);
            return PTXSessionBuilder::build(spec, pack, {}, random, {.io = PTXIOCatalogWriter::writeIO});
        };
        const auto built = build();
        EXPECT_TRUE(PTXRegistryAudit::audit(built.session).findings.empty());
        for (const auto& note : built.notes) EXPECT_THAT(note, ::testing::Not(::testing::HasSubstr("Control Room")));

        const auto back = readBack(PTXCrypto::encrypt(built.session, built.key));
        EXPECT_TRUE(back.diagnostics.empty());
        struct Want {
            const char* name;
            const char* format;
            const char* parent;
        };
        const Want wants[] = {{"CR", "5.1", nullptr},     {"CR.L", "mono", "CR"},   {"CR.R", "mono", "CR"},
                              {"CR.C", "mono", "CR"},     {"Mains", "stereo", nullptr}, {"Verb", "stereo", nullptr},
                              {"Verb.L", "mono", "Verb"}, {"Verb.R", "mono", "Verb"}, {"Atmos", "7.1.2", nullptr}};
        for (const auto& w : wants) {
            SCOPED_TRACE(w.name);
            const auto* bus = back.bus(w.name);
            ASSERT_NE(bus, nullptr);
            EXPECT_EQ(bus->format, w.format);
            if (w.parent) {
                EXPECT_EQ(bus->parentIndex, back.bus(w.parent)->index);
            } else {
                EXPECT_FALSE(bus->parentIndex.has_value());
            }
        }
        EXPECT_EQ(back.buses.size(), std::size(wants));
        EXPECT_EQ(back.bus("CR")->hardwarePathIdentity, key(ids.controlRoomOutput));
        EXPECT_EQ(back.bus("Mains")->bindingName, "Analog 1-2");
        ASSERT_EQ(back.paths.size(), 1u);
        EXPECT_EQ(back.paths[0].name, "HP");
        EXPECT_THAT(back.outputNames, ElementsAre("HP", "Analog 1-2"));
        ASSERT_GT(back.defaultOutputs.size(), 1u);
        EXPECT_EQ(back.defaultOutputs[1], back.bus("Verb")->identity);

        // The Control Room's sub-paths are routed by no track: no mirror rows. The
        // hardware output went in behind the head=02 "CR" row, then the mix buses
        // behind the Control Room family (here the "CR" row alone).
        const std::vector<std::string> pass{"1:HP", "2:CR", "2:Verb", "2:Verb.L", "2:Verb.R", "2:Atmos", "2:Mains"};
        EXPECT_EQ(passes(built.session), (std::vector<std::vector<std::string>>(2, pass)));
        EXPECT_EQ(build().session, built.session) << "a seeded build repeats itself";
    }
}

// Control Room sub-paths with no place to go: a Control Room kept as the template
// has it (stereo, mono, no format) takes none of its own, and a template without a
// Control Room takes none at all. Those the written session lacks are named (they
// were left out without a word).
TEST(PTXControlRoom, SubPathsWithoutPlaceAreNamed) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    struct Case {
        const char* name;
        bool controlRoomTemplate;
        std::optional<std::string> format;
        std::vector<PTXSubPathSpec> subPaths;
        const char* note;  // nullptr: none about sub-paths
    };
    const Case cases[] = {
        {"the template's own", true, "stereo", {sub("CR.L", "mono", {0}), sub("CR.R", "mono", {1})}, nullptr},
        {"one more on a stereo Control Room", true, "stereo", {sub("CR.L", "mono", {0}), sub("CR.Sum", "mono", {0})},
         "The Control Room sub-path(s) 'CR.Sum' are not written: a stereo Control Room keeps the template session's own "
         "sub-paths."},
        {"no format", true, std::nullopt, {sub("CR.Sum", "mono", {0})},
         "The Control Room sub-path(s) 'CR.Sum' are not written: a stereo Control Room keeps the template session's own "
         "sub-paths."},
        {"a template without Control Room", false, "stereo", {sub("CR.L", "mono", {0}), sub("CR.R", "mono", {1})},
         "The Control Room sub-path(s) 'CR.L', 'CR.R' are not written: the template session has no Control Room path to "
         "carry them."},
        {"another format on a template without Control Room", false, "5.1", {sub("CR.L", "mono", {0})}, nullptr},
    };
    const auto path = PTXWriteFixtures::emptySessions2022().front();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pack = c.controlRoomTemplate ? Template::withIO(harvested(path), Template::controlRoomIO()) : harvested(path);
        PTXSessionSpec spec;
        spec.sampleRate = 44100;
        spec.frameRate = "30";
        spec.crFormat = c.format;
        spec.crSubPaths = c.subPaths;
        auto random = PTXRandomSource::seeded(5);
        const auto built = PTXSessionBuilder::build(spec, pack, {}, random, {.io = PTXIOCatalogWriter::writeIO});
        std::vector<std::string> subPathNotes;
        for (const auto& note : built.notes)
            if (note.find("sub-path(s) '") != std::string::npos) subPathNotes.push_back(note);
        EXPECT_EQ(subPathNotes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

// Hardware outputs into an empty catalogue bring its closing bytes with them;
// the mix buses written next go in before those bytes, so the catalogue still
// decodes (they went behind them, and the reader lost every bus).
TEST(PTXControlRoom, BusesFollowTheRowsOfACatalogueThatWasEmpty) {
    using namespace PTXTestSessions;
    Bytes catalogue, mirrors;
    appendU32(catalogue, 0);
    for (int pass = 0; pass < 2; ++pass) {
        appendU32(mirrors, 0);
        appendZeros(mirrors, 4);
    }
    auto io = Template::controlRoomIO();
    io.catalogue = block(1, 0x2603, catalogue);
    io.mirrors = block(2, 0x1022, mirrors);
    auto session = Template::session(io);
    auto random = PTXRandomSource::seeded(3);
    PTXIOSetup setup;
    setup.hardwareBuses = {{.name = "Mains", .format = "stereo", .mainIds = {0, 1}, .outputName = "Analog 1-2"}};
    PTXIOCatalogWriter::emitOutputAndBusPaths(session, PTXIOCatalogWriter::hardwareBusRows(setup, random));
    PTXIOCatalogWriter::emitBusPaths(session, {{.name = "Verb", .format = "stereo"}, {.name = "Room", .format = "5.1"}}, random);
    const auto back = readBack(session);
    EXPECT_TRUE(back.diagnostics.empty());
    std::vector<std::string> names;
    for (const auto& bus : back.buses) names.push_back(bus.name);
    EXPECT_THAT(names, ElementsAre("Mains", "Verb", "Room"));
    EXPECT_EQ(passes(session), (std::vector<std::vector<std::string>>(2, {"2:Mains", "2:Verb", "2:Room"})));
}

}  // namespace
