/*
 * Builds sessions and single catalogue rows with the I/O catalogue writer and checks the bytes by
 * reading them back. Some tests run the whole session builder on empty template sessions and
 * decode the result through the encrypted reader; others edit descrambled saved sessions in place
 * and parse them again, or assemble small synthetic blocks whose offsets are known. Expected
 * values come from the session's own rows where it has them, so they must be captured before the
 * writer changes the bytes. Seeded random sources keep the output repeatable. Tests that need the
 * session fixtures skip when those are absent.
 */
#include "VantrelPTXWrite/Mixer/PTXIOCatalogWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Mixer/PTXIORows.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using ::testing::HasSubstr;

// Harvesting is done once per session path and kept for the life of the test program. The returned
// reference stays valid when later sessions are added, because std::map does not move its
// elements. The fixed timestamp gives the harvest the same input on every run.
const TemplatePack& packOf(const std::filesystem::path& session) {
    static std::map<std::filesystem::path, TemplatePack> packs;
    auto it = packs.find(session);
    if (it == packs.end()) {
        const std::vector<std::filesystem::path> one{session};
        it = packs.emplace(session, PTXTemplateHarvest::harvest(one, "2026-12-17T00:00:00Z").pack).first;
    }
    return it->second;
}

PTXSessionSpec at2022Values() {
    PTXSessionSpec spec;
    spec.sampleRate = 44100;
    spec.frameRate = "30";
    return spec;
}

// The random source is made afresh from the seed on each call, so two calls with equal arguments
// can be compared byte for byte. The io writer is the one member named in the writers; the others
// keep their defaults.
PTXSessionBuildResult buildIO(const PTXSessionSpec& spec, const std::filesystem::path& empty, std::uint64_t seed = 3) {
    auto random = PTXRandomSource::seeded(seed);
    const PTXSessionWriters writers{.io = PTXIOCatalogWriter::writeIO};
    return PTXSessionBuilder::build(spec, packOf(empty), {}, random, writers);
}

// The bus list and the default output buses of one built session, kept together because the second
// names entries of the first by identity. A default output with no bus is an empty optional.
struct ReadBack {
    std::vector<PTXBus> buses;
    std::vector<std::optional<std::string>> defaultOutputs;
};

// The builder hands back plain session bytes and their key, and the reader is given the encrypted
// form, so this closes the full round trip. The bytes come from memory through loadBytes.
ReadBack readBack(const PTXSessionBuildResult& built) {
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
    return {PTXRoutingReader::readBusCatalog(reader), PTXRoutingReader::readDefaultOutputBuses(reader)};
}

// Returns the first bus of that name, or nullptr. The pointer goes into the caller's vector and is
// good only while that vector lives; a temporary will do for a null check inside one expression.
const PTXBus* find(const std::vector<PTXBus>& buses, const std::string& name) {
    for (const auto& b : buses)
        if (b.name == name) return &b;
    return nullptr;
}

// Mix buses of every width, with sub-paths, a hardware output and a main output
// bus, on every 2022.12 empty session: the registry audits clean and our reader
// finds each bus with its format, its channels and its parent.
TEST(PTXIOCatalogWriter, BusesOfEveryWidthComeBackThroughTheReader) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto spec = at2022Values();
    spec.buses = {{.name = "Vox Bus", .format = "mono"},
                  {.name = "Verb", .format = "stereo"},
                  {.name = "Room", .format = "5.1"},
                  {.name = "Wide", .format = "7.1"},
                  {.name = "Atmos", .format = "7.1.2"}};
    // Sub-path channels are zero-based places in the parent's pool, not channel ids: {0, 2} takes
    // the first and third of the six channels of a 5.1 bus.
    spec.buses[2].subPaths = {{.name = "Room L", .format = "mono", .channels = {0}},
                              {.name = "Room LR", .format = "stereo", .channels = {0, 2}}};
    spec.hardwareBuses = {{.name = "Mains", .format = "stereo", .channels = {0, 1}, .outputName = "Analog 1-2"}};
    // The monitor bus repeats the name and format of a bus in the list above. It shows up below as
    // the default output of the stereo slot, not as a second bus named Verb.
    spec.monitorBusName = "Verb";
    spec.monitorBusFormat = "stereo";
    // What one bus must look like through two separate decoders: channels and parent come from the
    // reader, the two codes from the routing catalogue resolved out of the built bytes. A null
    // parent means a top-level bus.
    struct Want {
        const char* name;
        std::int64_t channels;
        const char* parent;
        std::uint8_t formatCode;  // in the route table the track writers read
        std::optional<std::uint8_t> firstGroupCode;
    };
    // Format code 14 stands for both 7.1 and 7.1.2, so the code alone can't tell Wide from Atmos.
    // The difference is the group code 17 and the two height channels: 8 base channels plus 2 make
    // the 10 expected here.
    const Want wants[] = {{"Vox Bus", 1, nullptr, 0, {}}, {"Verb", 2, nullptr, 1, {}},   {"Room", 6, nullptr, 6, {}},
                          {"Room L", 1, "Room", 0, {}},   {"Room LR", 2, "Room", 1, {}}, {"Wide", 8, nullptr, 14, {}},
                          {"Atmos", 10, nullptr, 14, 17}};
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        SCOPED_TRACE(path.filename().string());
        const auto built = buildIO(spec, path);
        EXPECT_TRUE(PTXRegistryAudit::audit(built.session).findings.empty());
        const auto back = readBack(built);
        PTXLayoutPlan plan;
        // Resolves bus names against the plain built bytes, without going through the encrypted
        // reader, so a row that one decoder accepts and the other misreads still fails the test.
        PTXLayoutPlans::resolveRoutingCatalog(plan, built.session);
        for (const auto& w : wants) {
            SCOPED_TRACE(w.name);
            const auto* bus = find(back.buses, w.name);
            // This has to be an ASSERT, as the pointer is dereferenced on the next line and an
            // EXPECT would carry on with null.
            ASSERT_NE(bus, nullptr);
            EXPECT_EQ(bus->channels, w.channels);
            ASSERT_TRUE(plan.routingCatalog.contains(w.name));
            EXPECT_EQ(plan.routingCatalog.at(w.name).rowKind, w.formatCode);
            EXPECT_EQ(plan.routingCatalog.at(w.name).valueA, w.firstGroupCode);
            if (w.parent) {
                ASSERT_TRUE(bus->parentIndex.has_value());
                // Parents are compared by the index the reader gave them, not by their place in
                // the wanted list, since the catalogue also holds the template's own rows.
                EXPECT_EQ(find(back.buses, w.parent)->index, *bus->parentIndex);
            } else {
                EXPECT_FALSE(bus->parentIndex.has_value());
            }
        }
        // The hardware output reads back as a physical output bound to its output name.
        const auto* mains = find(back.buses, "Mains");
        ASSERT_NE(mains, nullptr);
        EXPECT_TRUE(mains->isPhysicalOutput);
        EXPECT_EQ(mains->bindingName, "Analog 1-2");
        EXPECT_EQ(mains->channels, 2);
        // Verb is named both as a bus and as the monitor bus, so a writer that added a row for
        // each mention would be caught by this check.
        EXPECT_EQ(PTXRoutingWriter::repeatedBusNames(built.session), std::vector<std::string>{});
        const auto verb = PTXRoutingWriter::busIdentity(built.session, "Verb");
        ASSERT_TRUE(verb.has_value());
        // Guards the subscript below, where slot 1 is the stereo one.
        ASSERT_GT(back.defaultOutputs.size(), 1u);
        EXPECT_EQ(back.defaultOutputs[1], find(back.buses, "Verb")->identity) << "the stereo slot names the main output bus";
        // Both builds use the default seed 3. An identity drawn from outside the seeded source
        // would make the two byte strings differ.
        const auto again = buildIO(spec, path);
        EXPECT_EQ(again.session, built.session) << "a seeded build repeats itself";
    }
}

// The template sessions Pro Tools saves have no Control Room path: a Control
// Room format is reported instead of being dropped or failing the build.
TEST(PTXIOCatalogWriter, AControlRoomTheTemplateCannotCarryIsReported) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto spec = at2022Values();
    spec.crFormat = "5.1";
    spec.buses = {{.name = "Verb", .format = "stereo"}};
    const auto built = buildIO(spec, PTXWriteFixtures::emptySessions2022().front());
    // The whole sentence is matched, including the count of 0 sub-paths, which follows from the
    // spec naming a Control Room format and nothing below it.
    EXPECT_NE(std::find(built.notes.begin(), built.notes.end(),
                        "The Control Room (5.1, 0 sub-path(s)) is not written: the template session has no Control Room "
                        "path to carry it."),
              built.notes.end());
    // The ordinary bus must still be written: the Control Room that can't be carried costs a note,
    // not the rest of the I/O setup.
    EXPECT_NE(find(readBack(built).buses, "Verb"), nullptr);
}

// Reads a little-endian u16, low byte first: the bytes 02 01 give 0x0102, or 258. The shift binds
// tighter than the OR, so only the high byte is moved. There is no range check, so the caller must
// keep both at and at + 1 inside the span.
std::uint16_t u16At(std::span<const std::byte> b, std::int64_t at) {
    return static_cast<std::uint16_t>(std::to_integer<int>(b[static_cast<std::size_t>(at)]) |
                                      std::to_integer<int>(b[static_cast<std::size_t>(at + 1)]) << 8);
}

// Every session Pro Tools saved numbers its paths from 1 (its inputs, then its
// catalogue rows in order), and a sub-path names its parent by that number, in
// its catalogue row (the u16 before its identity) and in its path rows (the u16
// behind its channels). The sub-paths of buses written into such a session name
// their parent the same way; they carried the bus's first channel id and 1.
TEST(PTXIOCatalogWriter, SubPathsNameTheirParentAsTheSessionsOwnDo) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const char* sessions[] = {"escuela__Untitled.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
                              "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx"};
    for (const auto* file : sessions) {
        SCOPED_TRACE(file);
        auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(file));
        // Gives the place of the first matching row, counted from 0. When nothing matches it gives
        // the row count, which is one past the last valid place.
        const auto indexOf = [](const std::vector<PTXBusCatalogLayout::Row>& rows, const auto& match) {
            return std::find_if(rows.begin(), rows.end(), match) - rows.begin();
        };
        // The session's own numbering: its first sub-path's number less its parent's place.
        const auto before = PTXIOCatalogWriter::busCatalog(session).rows;
        const auto sub = std::find_if(before.begin(), before.end(), [](const auto& r) { return r.parentIdentity.has_value(); });
        ASSERT_NE(sub, before.end());
        // The stored number is base + parent's place + 1, so the base is found by undoing that. If
        // a sub-path stores 11 and its parent is row 2, the base is 11 - 2 - 1 = 8, the paths
        // numbered ahead of the catalogue. It is measured before the write so that the session's
        // own rows set the expectation.
        const auto base = u16At(session, sub->identityOffset - 12) -
                          indexOf(before, [&](const auto& r) { return r.identity == *sub->parentIdentity; }) - 1;

        auto random = PTXRandomSource::seeded(9);
        // Edits the session in place, which is why the catalogue is parsed again below instead of
        // reusing the earlier rows. Verb has two sub-paths and Room one, so that a parent number
        // fixed at one value could not pass for both.
        PTXIOCatalogWriter::emitBusPaths(
            session,
            {{.name = "Verb", .format = "stereo",
              .subPaths = {{.name = "Verb.L", .format = "mono", .channels = {0}}, {.name = "Verb.R", .format = "mono", .channels = {1}}}},
             {.name = "Room", .format = "5.1", .subPaths = {{.name = "Room Front", .format = "stereo", .channels = {0, 2}}}}},
            random);
        const auto rows = PTXIOCatalogWriter::busCatalog(session).rows;
        std::size_t written = 0;
        // The loop covers the session's own sub-paths as well as the new ones, so it also shows
        // that the insertion left the existing numbers true.
        for (const auto& row : rows) {
            if (!row.parentIdentity) continue;
            SCOPED_TRACE(row.name);
            const auto parent = indexOf(rows, [&](const auto& r) { return r.identity == *row.parentIdentity; });
            EXPECT_EQ(u16At(session, row.identityOffset - 12), base + parent + 1);
            written += row.name == "Verb.L" || row.name == "Verb.R" || row.name == "Room Front";
        }
        // Without this count the loop could pass on the session's old rows alone, even if none of
        // the three new sub-paths had been written.
        EXPECT_EQ(written, 3u);
        // Path rows: a sub-path's row follows its parent's; the u16 behind the channels.
        const auto mirrors = PTXIOCatalogWriter::busPathMirrors(session);
        // Path rows don't say which bus they belong to by identity here, so the last top-level row
        // seen is remembered and the sub-path rows after it are measured against it. This depends
        // on visiting the rows in stored order.
        std::int64_t parent = -1;
        for (const auto& row : mirrors.passes.front().rows) {
            if (row.head != 2) continue;
            const auto d = row.header.payloadStart;
            // Lengths and counts take four bytes, of which the low two are read. For a
            // six-character name and one channel, the name length is at d + 2, the text at d + 6,
            // the channel count at d + 12, the channel at d + 16 and the parent number at d + 18.
            const auto nameLength = u16At(session, d + 2);
            const auto channels = u16At(session, d + 6 + nameLength);
            const auto value = u16At(session, d + 6 + nameLength + 4 + 2 * channels);
            // 0xFFFF in the parent field marks a row that has no parent. Its place is looked up by
            // name in the catalogue, because the numbering follows catalogue order and not the
            // order of the path rows.
            if (value == 0xFFFF) {
                parent = indexOf(rows, [&](const auto& r) { return r.name == row.name; });
                continue;
            }
            SCOPED_TRACE(row.name);
            EXPECT_EQ(value, base + parent + 1);
        }
    }
}

// Each Pro Tools version saves its path rows with its own block type and a
// prefix of the longest row layout (2019: catalogue rows of block type 7 ending
// 11 bytes behind their child block, path rows of block type 11 ending 10 bytes
// behind their second name; 2022.12: types 11 and 12, 19 and 12 bytes). Buses
// written into any saved session take the shape of the session's own rows, byte
// for byte behind the child block and the second name; they were written in the
// longest layout (types 14 and 19), which no saved session holds.
TEST(PTXIOCatalogWriter, WrittenRowsTakeTheShapeOfTheSessionsOwn) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    using Row = PTXBusCatalogLayout::Row;
    using Bytes = std::vector<std::byte>;
    // The bytes between the end of the child block and the end of the row, whose length and
    // content differ by version. Row offsets are absolute, so s must be the session that the row
    // was parsed from.
    const auto catalogueTail = [](const Bytes& s, const Row& row) { return Bytes(s.begin() + row.memberBlock.end, s.begin() + row.header.end); };
    // Behind the second name of a path row.
    const auto pathTail = [](const Bytes& s, const PTXBusMirrorLayout::Row& row) {
        const auto d = row.header.payloadStart;
        const auto name = u16At(s, d + 2);
        // Skips the first name, the channel list and 25 fixed bytes to reach the second name's
        // length. With a 14-character name and one channel that is d + 6 + 14 + 4 + 2 + 25 = d +
        // 51; if the second name also has 14 characters, the tail starts at d + 51 + 4 + 14 = d +
        // 69.
        const auto second = d + 6 + name + 4 + 2 * u16At(s, d + 6 + name) + 25;
        return Bytes(s.begin() + second + 4 + u16At(s, second), s.begin() + row.header.end);
    };
    // The u16 directly behind the channels: 0xFFFF on a top-level row, the parent's number on a
    // sub-path. It is used below to choose reference rows of the right kind.
    const auto subPathFlag = [](const Bytes& s, const PTXBusMirrorLayout::Row& row) {
        const auto d = row.header.payloadStart;
        const auto name = u16At(s, d + 2);
        return u16At(s, d + 6 + name + 4 + 2 * u16At(s, d + 6 + name));
    };
    std::size_t sessions = 0;
    for (const auto& path : PTXWriteFixtures::allSessions()) {
        auto session = PTXWriteFixtures::descrambled(path);
        std::vector<Row> before;
        PTXBusMirrorLayout mirrorsBefore;
        try {
            before = PTXIOCatalogWriter::busCatalog(session).rows;
            mirrorsBefore = PTXIOCatalogWriter::busPathMirrors(session);
        } catch (const BuildFailure& failure) {
            // Only a build failure counts as a session to pass over. Other failure codes are
            // thrown on, and the session count at the end of the test stops the skipping from
            // hiding a general failure.
            if (failure.code != BuildFailure::Code::build) throw;
            continue;  // a session without these catalogues (the oldest generation)
        }
        SCOPED_TRACE(path.filename().string());
        ++sessions;
        // The reference for new stereo buses is a top-level stereo row without the root mark. The
        // mono reference must be a sub-path, because it is compared with a written sub-path and
        // the two kinds of row may end differently.
        const auto stereo = std::find_if(before.begin(), before.end(), [](const Row& r) {
            return !r.parentIdentity && !r.isRootMarked && r.formatCode == 1;
        });
        const auto mono = std::find_if(before.begin(), before.end(), [](const Row& r) { return r.parentIdentity && r.formatCode == 0; });
        ASSERT_TRUE(stereo != before.end() && mono != before.end());
        std::optional<PTXBusMirrorLayout::Row> stereoPath, monoPath;
        for (const auto& row : mirrorsBefore.passes.front().rows) {
            if (row.head != 2) continue;
            // The second payload byte of a path row is its format code, with 1 for stereo and 0
            // for mono as in the catalogue. The first row of each kind is kept as the reference.
            const auto code = std::to_integer<int>(session[static_cast<std::size_t>(row.header.payloadStart + 1)]);
            if (!stereoPath && code == 1 && subPathFlag(session, row) == 0xFFFF) stereoPath = row;
            if (!monoPath && code == 0 && subPathFlag(session, row) != 0xFFFF) monoPath = row;
        }
        ASSERT_TRUE(stereoPath && monoPath);
        // Block types and tails are copied out here, before the first write, so the expectations
        // can hold nothing the writer produced. Written Mains is a hardware bus but is held to the
        // same stereo shape as the mix bus.
        const auto want = std::map<std::string, std::pair<std::uint16_t, Bytes>>{
            {"Written Verb", {stereo->header.blockType, catalogueTail(session, *stereo)}},
            {"Written Verb.L", {mono->header.blockType, catalogueTail(session, *mono)}},
            {"Written Mains", {stereo->header.blockType, catalogueTail(session, *stereo)}}};
        const auto wantPath = std::map<std::string, std::pair<std::uint16_t, Bytes>>{
            {"Written Verb", {stereoPath->header.blockType, pathTail(session, *stereoPath)}},
            {"Written Verb.L", {monoPath->header.blockType, pathTail(session, *monoPath)}},
            {"Written Mains", {stereoPath->header.blockType, pathTail(session, *stereoPath)}}};

        auto random = PTXRandomSource::seeded(4);
        PTXIOCatalogWriter::emitBusPaths(session,
                                         {{.name = "Written Verb", .format = "stereo",
                                           .subPaths = {{.name = "Written Verb.L", .format = "mono", .channels = {0}}}},
                                          {.name = "Written Atmos", .format = "7.1.2"}},
                                         random);
        // The session's own output members of a device (its identity's second
        // byte 04), by the first channel of their row: a written member carries
        // the same format bytes, in the session's block type.
        const auto memberFormat = [](const Bytes& s, const PTXStructureIndex::Entry& m) {
            const auto name = u16At(s, m.payloadStart + 24);
            return Bytes(s.begin() + m.payloadStart + 28 + name, s.begin() + m.end);
        };
        std::map<std::uint16_t, Bytes> deviceMembers;
        // Rows without channels are passed over before front() is called on them. emplace keeps
        // the first member found for a channel, so later rows that start on the same channel don't
        // replace the reference.
        for (const auto& row : before)
            for (const auto& m : row.members)
                if (!row.channelIDs.empty() && std::to_integer<int>(session[static_cast<std::size_t>(m.payloadStart + 1)]) == 4)
                    deviceMembers.emplace(row.channelIDs.front(), memberFormat(session, m));
        ASSERT_TRUE(deviceMembers.contains(1)) << "every session holds a device's first output pair";
        // The assertion above has shown that some row holds a member, so the search result can be
        // dereferenced without a check of its own.
        const auto firstMember = std::find_if(before.begin(), before.end(), [](const Row& r) { return !r.members.empty(); });
        const auto memberBlockType = firstMember->members.front().blockType;

        PTXIOSetup hardware;
        // These rows give channel ids directly in mainIds, where the session spec gave channels.
        // The two pairs start on ids 1 and 3, and the first of these is the one the session is
        // known to have a device member for.
        hardware.hardwareBuses = {{.name = "Written Mains", .format = "stereo", .mainIds = {1, 2}, .outputName = "Out 1-2"},
                                  {.name = "Written Side", .format = "stereo", .mainIds = {3, 4}, .outputName = "Out 3-4"}};
        // The member layout is taken from this session and passed to the row builder, so that the
        // new members get the version's own block type and format length. Without it the builder
        // falls back on its default layout, which need not match the session.
        PTXIOCatalogWriter::emitOutputAndBusPaths(
            session, PTXIOCatalogWriter::hardwareBusRows(hardware, random, PTXIOCatalogWriter::outputMemberLayout(session)));
        const auto rows = PTXIOCatalogWriter::busCatalog(session).rows;
        std::size_t members = 0;
        for (const auto& row : rows) {
            if (row.name == "Written Mains" || row.name == "Written Side") {
                SCOPED_TRACE(row.name);
                ASSERT_EQ(row.members.size(), 1u);
                EXPECT_EQ(row.members.front().blockType, memberBlockType);
                // A session may have no device member that starts on channel 3, so Written Side is
                // compared only where a reference exists. Channel 1 was asserted above, which is
                // why at least one comparison is demanded after the loops.
                const auto reference = deviceMembers.find(row.channelIDs.front());
                if (reference != deviceMembers.end()) {
                    EXPECT_EQ(memberFormat(session, row.members.front()), reference->second);
                    ++members;
                }
            }
            if (row.name == "Written Atmos") {
                // Written Atmos is not in the table of wanted tails; its block type and its height
                // group are checked here instead.
                EXPECT_EQ(row.header.blockType, stereo->header.blockType);
                ASSERT_TRUE(row.firstTier.has_value());
                EXPECT_EQ(row.firstTier->channelIDs.size(), 2u) << "the height pair stays";
            }
            const auto w = want.find(row.name);
            if (w == want.end()) continue;
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.header.blockType, w->second.first);
            EXPECT_EQ(catalogueTail(session, row), w->second.second);
        }
        const auto mirrors = PTXIOCatalogWriter::busPathMirrors(session);
        std::size_t seen = 0;
        for (const auto& pass : mirrors.passes)
            for (const auto& row : pass.rows) {
                const auto w = wantPath.find(row.name);
                if (w == wantPath.end()) continue;
                SCOPED_TRACE(row.name);
                ++seen;
                EXPECT_EQ(row.header.blockType, w->second.first);
                EXPECT_EQ(pathTail(session, row), w->second.second);
            }
        // Three of the written names are in the wanted table, and each must turn up once in each
        // pass: two passes give 6. This catches a writer that updates the first pass and leaves
        // the others behind.
        EXPECT_EQ(seen, 3 * mirrors.passes.size());
        EXPECT_GE(members, 1u);
    }
    // Sessions without the catalogues were skipped, so this keeps the test from passing with
    // hardly anything examined.
    EXPECT_GT(sessions, 10u);
}

// Bad bus specs must stop the whole build with a message that names the offending format or
// sub-path, since that text is what the caller has to work from. Each case puts a single bad bus
// into an otherwise valid spec.
TEST(PTXIOCatalogWriter, BusesTheCatalogueCannotTakeFailWithTheirName) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    struct Case {
        const char* name;
        PTXBusSpec bus;
        const char* message;
    };
    // The 7.1.2 pool has 8 + 2 = 10 slots, numbered 0 to 9, so channel 10 is the first one outside
    // it. The case also shows that the height channels belong to the pool a sub-path may draw
    // from.
    const Case cases[] = {
        {"unknown format", {.name = "Odd", .format = "6.1"}, "Unknown bus format: 6.1"},
        {"sub-path past the pool",
         {.name = "Atmos", .format = "7.1.2", .subPaths = {{.name = "Top", .format = "mono", .channels = {10}}}},
         "Sub-path 'Top' references chan index out of parent's pool (10 slots)"},
        {"unknown sub-path format",
         {.name = "Room", .format = "5.1", .subPaths = {{.name = "Odd", .format = "quad", .channels = {0}}}},
         "Unknown sub-path format: quad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = at2022Values();
        spec.buses = {c.bus};
        try {
            buildIO(spec, PTXWriteFixtures::emptySessions2022().front());
            // Reached only if the build returned normally. Without it a case that stopped failing
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::build) throw;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Channel ids continue after the highest id any row holds; a bus's pool is its
// base channels then its height groups.
TEST(PTXIOCatalogWriter, ChannelIdsFollowTheHighestHeld) {
    PTXBusCatalogLayout::Row a, b;
    a.channelIDs = {3, 7};
    b.channelIDs = {2};
    // The highest id, 9, sits in the height group and not in the base channels, where the highest
    // is 7. An allocator that looked at the base channels alone would return 8 instead of 10 and
    // later collide with the group.
    b.firstTier = PTXBusCatalogLayout::Tier{17, {9}};
    const std::vector<PTXBusCatalogLayout::Row> rows{a, b};
    EXPECT_EQ(PTXIOCatalogWriter::allocateChannelID(rows), 10);
    EXPECT_EQ(PTXIOCatalogWriter::allocateChannelID({}), 0);
    // Ids are 16 bits wide, so after 0xFFFF the next would be 0x10000, which would wrap to 0 and
    // repeat an id. The allocator must throw instead. Placing the value in the second tier shows
    // that this tier is searched too.
    b.secondTier = PTXBusCatalogLayout::Tier{17, {0xFFFF}};
    try {
        PTXIOCatalogWriter::allocateChannelID(std::vector<PTXBusCatalogLayout::Row>{a, b});
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::build) throw;
        EXPECT_STREQ(e.what(), "PTX bus channel ID space is exhausted");
    }
}

using PTXTestSessions::Bytes;

// An I/O settings owner: no device channels, 16 slots, the output-name table
// with the names, the family marker and the rest of a 4748-byte family.
Bytes ioOwner(const std::vector<std::string>& names, std::uint16_t counter = 0xFFFF, std::size_t remainder = 4748) {
    Bytes payload;
    PTXTestSessions::appendZeros(payload, 34);
    PTXTestSessions::appendU16(payload, counter);
    PTXTestSessions::appendU16(payload, counter);
    PTXTestSessions::appendZeros(payload, 58 - 38);
    PTXTestSessions::appendU32(payload, 0);        // device channels
    PTXTestSessions::appendZeros(payload, 729);    // up to the preamble
    PTXTestSessions::append(payload, PTXTestSessions::bytes({1, 0, 0, 0, 1, 0, 0, 0}));
    PTXTestSessions::appendU32(payload, static_cast<std::uint32_t>(names.size()));
    // Row indexes run from 0 in table order, and the parser checks them. A row takes 4 bytes of
    // index, 4 of length and then its text, so a one-letter name takes 9 bytes.
    for (std::size_t i = 0; i < names.size(); ++i) {
        PTXTestSessions::appendU32(payload, static_cast<std::uint32_t>(i));
        PTXTestSessions::appendText(payload, names[i]);
    }
    PTXTestSessions::append(payload, PTXTestSessions::bytes({4, 0, 3, 0, 0, 0, 1, 1, 1, 0x1A, 0, 0, 0}));
    PTXTestSessions::appendZeros(payload, remainder - 13 - 7);  // the block's own last seven bytes follow
    PTXTestSessions::appendZeros(payload, 7);
    return PTXTestSessions::block(1, 0x2033, payload);
}

// Returns the names in table order, which lets the tests check where a name was inserted as well
// as that it is there. The strict parse means a malformed table throws here instead of giving a
// partial list.
std::vector<std::string> namesOf(const std::vector<std::byte>& session) {
    std::vector<std::string> out;
    for (const auto& row : PTXIOCatalogWriter::IOSettingsLayout::parse(session, true).outputNameRows) out.push_back(row.name);
    return out;
}

// The parser finds offsets that the writer later edits, so it must refuse an owner whose shape it
// doesn't know. The cases change one thing at a time from a form that parses: the number of
// owners, a name, a row index or the length of the family.
TEST(PTXIOSettings, TheOwnerParsesOnlyInTheShapeTheWriterKnows) {
    const auto good = PTXTestSessions::session({ioOwner({"A", "B"})});
    const auto layout = PTXIOCatalogWriter::IOSettingsLayout::parse(good, true);
    const auto p = layout.headerStart;
    EXPECT_EQ(layout.defaultOutputBusSlots.front(), p + 203);
    EXPECT_EQ(layout.outputNameCountOffset, p + 799);
    EXPECT_EQ(namesOf(good), (std::vector<std::string>{"A", "B"}));
    struct Case {
        const char* name;
        Bytes session;
        bool require;
        const char* message;  // nullptr: parses
    };
    // Offset 803 is the low byte of the first row's index. Setting it to 1 makes row 0 claim the
    // place of row 1, while names and lengths stay valid.
    auto badIndex = good;
    badIndex[static_cast<std::size_t>(p + 803)] = std::byte{1};
    const Case cases[] = {
        {"no owner", PTXTestSessions::session({PTXTestSessions::block(1, 0x1029, PTXTestSessions::bytes({1}))}), false,
         "PTX I/O settings must contain one declared root"},
        {"two owners", PTXTestSessions::session({ioOwner({}), ioOwner({})}), false, "PTX I/O settings must contain one declared root"},
        {"duplicate names", PTXTestSessions::session({ioOwner({"A", "A"})}), true, "PTX output-name row is invalid"},
        {"row index", badIndex, true, "PTX output-name row index is invalid"},
        {"unknown family", PTXTestSessions::session({ioOwner({"A"}, 0xFFFF, 4749)}), true,
         "PTX output-name table owner family is unsupported"},
        {"other family", PTXTestSessions::session({ioOwner({"A"}, 0xFFFF, 4454)}), true, nullptr},
    };
    // A case with a null message must parse, so for it an exception is the failure; for the others
    // the lack of one is. The lengths show that the family is matched exactly: 4748 and 4454 are
    // accepted, 4749 is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PTXIOCatalogWriter::IOSettingsLayout::parse(c.session, c.require);
            if (c.message) ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::build) throw;
            if (!c.message) ADD_FAILURE() << e.what();
            else EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Names are inserted behind the name they are anchored to, and the owner's path counter rises with
// them. A request that can't be met in full must leave the session as it was.
TEST(PTXIOSettings, OutputNamesGoAfterTheirAnchorAndRaiseTheCounters) {
    using Names = std::vector<PTXIOCatalogWriter::OutputName>;
    auto session = PTXTestSessions::session({ioOwner({"A", "B"})});
    // X and Y share the anchor A and keep their request order, so Y goes behind X and not directly
    // behind A. Z names an anchor that isn't in the table and goes to the end.
    const Names request{{"X", "A"}, {"Y", "A"}, {"Z", "Nowhere"}};
    const auto insertions = PTXIOCatalogWriter::appendOutputNames(session, request);
    EXPECT_EQ(namesOf(session), (std::vector<std::string>{"A", "X", "Y", "B", "Z"}));
    const auto p = PTXIOCatalogWriter::IOSettingsLayout::parse(session, true).headerStart;
    EXPECT_EQ(std::to_integer<int>(session[static_cast<std::size_t>(p + 34)]), 3) << "0xFFFF counts the new names";
    ASSERT_EQ(insertions.size(), 1u);
    // The names land in two places of the table, yet one insertion is reported for the lot: three
    // rows of 4 + 4 + 1 bytes, 27 in total. Callers that shift offsets by the returned insertions
    // depend on that length.
    EXPECT_EQ(insertions[0].length, 3 * 9);

    struct Case {
        const char* name;
        std::uint16_t counter;
        Names request;
        const char* message;
    };
    // In the last case the counter starts at 0xFFFE and two names would take it to 0x10000, which
    // a u16 can't hold. A start of 0xFFFF is different: it is treated as not yet counted, as the 3
    // above shows. The empty anchors ask for no particular place.
    const Case cases[] = {
        {"name already there", 0xFFFF, {{"A", {}}}, "PTX output-name row is empty or duplicated"},
        {"twice in one request", 0xFFFF, {{"X", {}}, {"X", {}}}, "PTX output-name row is empty or duplicated"},
        {"empty", 0xFFFF, {{"", {}}}, "PTX output-name row is empty or duplicated"},
        {"counter overflow", 0xFFFE, {{"X", {}}, {"Y", {}}}, "PTX output-path counter overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = PTXTestSessions::session({ioOwner({"A", "B"}, c.counter)});
        auto after = before;
        try {
            PTXIOCatalogWriter::appendOutputNames(after, c.request);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::build) throw;
            EXPECT_STREQ(e.what(), c.message);
        }
        // In the request with X twice the first X is valid by itself, so this holds only if the
        // whole request is checked before the first byte is changed.
        EXPECT_EQ(after, before) << "nothing written";
    }
}

// A mirror catalogue of one counted pass and no bus catalogue: the rows for the
// catalogue once went missing while their path rows went in.
TEST(PTXIOCatalogWriter, RowsWithoutACatalogueAreRefusedBeforeAnythingIsWritten) {
    Bytes mirror;
    PTXTestSessions::appendU32(mirror, 0);
    PTXTestSessions::appendZeros(mirror, 4);
    const auto before = PTXTestSessions::session({PTXTestSessions::block(1, 0x1022, mirror)});
    auto after = before;
    auto random = PTXRandomSource::seeded(1);
    PTXIOSetup setup;
    // The setup itself is valid, so the refusal can come only from the missing bus catalogue. The
    // rows are built with the default member layout, since this session has no members to take one
    // from.
    setup.hardwareBuses = {{.name = "Mains", .format = "stereo", .mainIds = {0, 1}, .outputName = "Out 1-2"}};
    try {
        PTXIOCatalogWriter::emitOutputAndBusPaths(after, PTXIOCatalogWriter::hardwareBusRows(setup, random));
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::build) throw;
        EXPECT_THAT(e.what(), HasSubstr("PTX bus catalog (0x2603) is missing"));
    }
    // The mirror block could have accepted its path row. Equality proves that the catalogue is
    // looked for first, so a path row can't be left without its catalogue row.
    EXPECT_EQ(after, before);
}

// The rows' byte layouts at the sizes and codes the catalogue readers rely on.
TEST(PTXIORows, RowsCarryTheirSizesAndCodes) {
    auto random = PTXRandomSource::seeded(5);
    const std::vector<std::byte> identity(8, std::byte{0x11});
    const auto u32At = [](const std::vector<std::byte>& b, std::size_t at) {
        return std::to_integer<std::uint32_t>(b[at]) | (std::to_integer<std::uint32_t>(b[at + 1]) << 8) |
               (std::to_integer<std::uint32_t>(b[at + 2]) << 16) | (std::to_integer<std::uint32_t>(b[at + 3]) << 24);
    };
    const std::vector<std::uint16_t> one{1};
    // The u32 at offset 3 is the block's size without its first seven bytes, so 118 bytes in total
    // must state 111. The same rule gives 102 and 95, and 172 and 165, below. A wrong size would
    // make a parser look for the next row in the wrong place.
    const auto mirror = PTXIORows::makeSubPathRow("CR.L", "mono", one, {}, identity, true);
    EXPECT_EQ(mirror.size(), 118u);
    EXPECT_EQ(u32At(mirror, 3), 111u);
    const auto catalogue = PTXIORows::makePathCatalogueRow(
        {.name = "CR.L", .code = 0, .channels = one, .parentIdentity = identity, .parentNumber = 1, .identity = identity}, random);
    EXPECT_EQ(catalogue.size(), 102u);
    EXPECT_EQ(u32At(catalogue, 3), 95u);
    // At this level an unknown format gives an empty row instead of an exception, so code that
    // calls the row builder directly has to check for it.
    EXPECT_TRUE(PTXIORows::makeSubPathRow("Odd", "6.0", one, {}, identity, true).empty());
    const auto hp = PTXIORows::controlRoomIdentityRecord(identity);
    EXPECT_EQ(hp.size(), 172u);
    EXPECT_EQ(u32At(hp, 3), 165u);
    // The input holds the same length-prefixed name twice. The first copy gets two new characters
    // and the number behind it turns from 1 into 17, the argument; the second copy stays. The name
    // keeps its length of 2, so no size field needs changing.
    const auto renamed = PTXIORows::renameControlRoomChild(
        PTXTestSessions::bytes({9, 2, 0, 0, 0, 0x43, 0x52, 1, 2, 0, 0, 0, 0x43, 0x52, 1}), 17);
    EXPECT_EQ(renamed, PTXTestSessions::bytes({9, 2, 0, 0, 0, 0x48, 0x50, 17, 2, 0, 0, 0, 0x43, 0x52, 1})) << "only the first";

    // A 7.1.2 hardware bus: main channels 1-8, the height pair 9 and 10.
    const std::vector<std::uint16_t> main{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint16_t> height{9, 10};
    const auto row = PTXIORows::makeBusCatalogueRecord({.name = "Out",
                                                        .code = 14,
                                                        .mainChannels = main,
                                                        .identity = identity,
                                                        .childIdentity = identity,
                                                        .outputName = "A",
                                                        .extraChannels = height,
                                                        .thirdCode = 17});
    // Wraps the row as a catalogue of one: a u32 row count, the row, then seven closing bytes.
    // Reading it through busCatalog checks the row builder against the real parser and not against
    // a copy of the layout in the test.
    const auto session = PTXTestSessions::session({PTXTestSessions::block(1, 0x2603, [&] {
        Bytes payload;
        PTXTestSessions::appendU32(payload, 1);
        PTXTestSessions::append(payload, row);
        PTXTestSessions::append(payload, PTXTestSessions::bytes({0, 0, 0, 0, 0, 0xFE, 0xFF}));
        return payload;
    }())});
    const auto rows = PTXIOCatalogWriter::busCatalog(session).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].formatCode, 14);
    // The ten ids must come back split as they went in, 1 to 8 as base channels and 9 and 10 in
    // the first tier. Merged into one list they would no longer fit format code 14 with group code
    // 17.
    EXPECT_EQ(rows[0].channelIDs, main);
    ASSERT_TRUE(rows[0].firstTier.has_value());
    EXPECT_EQ(rows[0].firstTier->code, 17);
    EXPECT_EQ(rows[0].firstTier->channelIDs, height);
    EXPECT_EQ(PTXRoutingWriter::busInfo(rows[0], 0).firstGroupCode, 17);
}

// The output member layout comes from the session's own members; a catalogue
// without one, or with one of a format length no real session shows, is refused.
TEST(PTXIOCatalogWriter, OutputMembersOfAnUnknownLayoutAreRefusedByName) {
    using Bytes = std::vector<std::byte>;
    auto random = PTXRandomSource::seeded(2);
    const Bytes identity(8, std::byte{0x22});
    // Makes a session whose only block is a bus catalogue. The count in front must equal the
    // number of rows appended, so it is taken from the vector.
    const auto catalogueOf = [](const std::vector<Bytes>& rows) {
        Bytes payload;
        PTXTestSessions::appendU32(payload, static_cast<std::uint32_t>(rows.size()));
        for (const auto& row : rows) PTXTestSessions::append(payload, row);
        PTXTestSessions::append(payload, PTXTestSessions::bytes({0, 0, 0, 0, 0, 0xFE, 0xFF}));
        return PTXTestSessions::session({PTXTestSessions::block(1, 0x2603, payload)});
    };
    const auto hardwareRow = [&](PTXIORows::OutputMemberLayout layout) {
        return PTXIORows::makeBusCatalogueRecord({.name = "Out", .code = 1, .mainChannels = {1, 2}, .identity = identity,
                                                  .childIdentity = identity, .outputName = "Out 1-2", .member = layout});
    };
    // The row with `extra` zero bytes more behind its member's format bytes.
    const auto widened = [&](std::size_t extra) {
        auto row = hardwareRow({.blockType = 7, .formatLength = PTXIORows::kShortMemberFormat});
        const auto session = catalogueOf({row});
        const auto decoded = PTXIOCatalogWriter::busCatalog(session).rows.front();
        const auto base = decoded.header.offset;
        const auto member = decoded.members.front();
        row.insert(row.begin() + (member.end - base), extra, std::byte{0});
        // The member lies inside the member block, which lies inside the row, so all three sizes
        // must grow by the same amount or the parser would stop at the size mismatch instead of at
        // the unknown length. The bytes go in behind all three headers, so the header positions
        // still hold.
        for (const auto header : {member.offset, decoded.memberBlock.offset, base}) {
            const auto at = static_cast<std::size_t>(header - base + 3);
            std::uint32_t size = 0;
            // The size is little-endian, so it is gathered from its highest byte down and written
            // back from its lowest byte up.
            for (int k = 3; k >= 0; --k) size = size << 8 | std::to_integer<std::uint32_t>(row[at + static_cast<std::size_t>(k)]);
            size += static_cast<std::uint32_t>(extra);
            for (int k = 0; k < 4; ++k) row[at + static_cast<std::size_t>(k)] = static_cast<std::byte>((size >> (8 * k)) & 0xFF);
        }
        return row;
    };
    // A layout given to the row builder must be recovered unchanged from the finished catalogue,
    // both for the short format length and for the default layout. This is what lets a layout
    // taken from one session shape the rows added to it.
    EXPECT_EQ(PTXIOCatalogWriter::outputMemberLayout(catalogueOf({hardwareRow({.blockType = 7, .formatLength = 22})})),
              (PTXIORows::OutputMemberLayout{.blockType = 7, .formatLength = 22}));
    EXPECT_EQ(PTXIOCatalogWriter::outputMemberLayout(catalogueOf({hardwareRow({})})), PTXIORows::OutputMemberLayout{});
    struct Case {
        const char* name;
        Bytes session;
        const char* message;
    };
    // A mix bus row has channels but no output member, so a catalogue holding just that gives
    // nothing to copy a layout from. In the second case 22 + 3 = 25 format bytes match neither
    // known length, and the message must state the length found.
    const Case cases[] = {
        {"no member",
         catalogueOf({PTXIORows::makePathCatalogueRow({.name = "Verb", .code = 1, .channels = {7, 8}, .identity = identity}, random)}),
         "PTX bus catalogue (0x2603) holds no output member (0x2600) to take its version's layout from"},
        {"three format bytes more", catalogueOf({widened(3)}),
         "whose layout is not known (25 format bytes behind its name, where real sessions hold 22 or 29)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PTXIOCatalogWriter::outputMemberLayout(c.session);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::build) throw;
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// A session read back lists every path of its catalogue as a bus: a bus's
// sub-paths come again as buses of their own, before or after it. Each name
// is written once, as the sub-path (the parent's channels), and a bus whose
// format differs from the sub-path of its name is named in a note.
TEST(PTXIOCatalogWriter, ASubPathListedAgainAsABusIsWrittenOnce) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const PTXBusSpec mix{.name = "Mix Bus",
                         .format = "stereo",
                         .subPaths = {{.name = "Mix Bus.L", .format = "mono", .channels = {0}},
                                      {.name = "Mix Bus.R", .format = "mono", .channels = {1}}}};
    const PTXBusSpec left{.name = "Mix Bus.L", .format = "mono"};
    const PTXBusSpec right{.name = "Mix Bus.R", .format = "mono"};
    const PTXBusSpec wideRight{.name = "Mix Bus.R", .format = "stereo"};
    struct Case {
        const char* name;
        std::vector<PTXBusSpec> buses;
        std::vector<std::string> notes;
    };
    // The first two cases differ in order only, so the merging can't depend on the parent having
    // been seen before its sub-path. In the third, the stereo listing loses to the mono sub-path,
    // and as that changes the width of routes to it, the note has to say so.
    const Case kCases[] = {
        {"after the bus", {mix, left, right}, {}},
        {"before the bus", {right, mix, left}, {}},
        {"of another format",
         {mix, wideRight},
         {"Bus 'Mix Bus.R' (stereo) is written as the mono sub-path of 'Mix Bus' that has its name: routes to it reach "
          "that sub-path."}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto spec = at2022Values();
        spec.buses = c.buses;
        const auto built = buildIO(spec, PTXWriteFixtures::emptySessions2022().front());
        EXPECT_TRUE(PTXRegistryAudit::audit(built.session).findings.empty());
        EXPECT_EQ(PTXRoutingWriter::repeatedBusNames(built.session), std::vector<std::string>{});
        // Notes on other subjects may come from the build as well, so only those that mention the
        // buses under test are compared. An empty expected list means that a harmless repeat is
        // merged silently.
        std::vector<std::string> notes;
        for (const auto& n : built.notes)
            if (n.find("Mix Bus") != std::string::npos) notes.push_back(n);
        EXPECT_EQ(notes, c.notes);
        const auto buses = readBack(built).buses;
        const auto* parent = find(buses, "Mix Bus");
        ASSERT_NE(parent, nullptr);
        for (const char* name : {"Mix Bus.L", "Mix Bus.R"}) {
            const auto* sub = find(buses, name);
            ASSERT_NE(sub, nullptr) << name;
            // One channel is expected in the third case too, where the repeated entry asked for
            // stereo: the sub-path definition decides the width.
            EXPECT_EQ(sub->channels, 1) << name;
            // Having a parent proves that the surviving row is the sub-path and not the repeated
            // top-level bus, which would have the same name.
            ASSERT_TRUE(sub->parentIndex.has_value()) << name;
            EXPECT_EQ(*sub->parentIndex, parent->index) << name;
        }
    }
}

}  // namespace
