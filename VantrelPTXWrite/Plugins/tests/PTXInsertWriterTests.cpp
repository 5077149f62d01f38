/*
 * Tests how inserts get their plug-in declarations and settings records into a session that is
 * being written. The lower level appends declarations to the catalogue (list 0x1018, rows 0x1017)
 * and fills the list of used plug-ins (list 0x2027, rows 0x2064); both return the row index for
 * each record given. PTXInsertWriter builds on that: it drops inserts that no written track can
 * hold, declares the rest and writes the row indices into the slot bodies. An insert that cannot
 * be written disappears from the description and leaves a note. The tests read the rows back from
 * the session bytes, and where lists were changed they also run the registry audit.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertDeclInjector.h"
#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"
#include "VantrelPTXWrite/Plugins/PTXInsertSlotWriter.h"
#include "VantrelPTXWrite/Plugins/PTXInsertWriter.h"
#include "VantrelPTXWrite/Plugins/PTXPluginIdentity.h"
#include "VantrelPTXWrite/Plugins/PTXPluginTables.h"

#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;

// Returns a copy of one row of a list, so a result stays valid when the session later grows. Rows
// that cannot be read, or a position past the last one, give an empty result, which then fails the
// comparison with the expected record.
Bytes rowBytes(const Bytes& session, std::uint16_t listType, std::uint16_t rowType, std::size_t position) {
    const auto list = PTXInsertDeclInjector::uniqueBlockOfContentType(session, listType);
    const auto rows = PTXInsertDeclInjector::listRows(session, *list, rowType);
    if (!rows || position >= rows->size()) return {};
    const auto [start, end] = (*rows)[position];
    return {session.begin() + start, session.begin() + end};
}

// A list that is absent and one whose rows cannot be read both count as 0, so the expected counts
// above zero also prove that the list was understood.
std::size_t rowCount(const Bytes& session, std::uint16_t listType, std::uint16_t rowType) {
    const auto list = PTXInsertDeclInjector::uniqueBlockOfContentType(session, listType);
    return list ? PTXInsertDeclInjector::listRows(session, *list, rowType).value_or(std::vector<std::pair<std::int64_t, std::int64_t>>{}).size()
                : 0;
}

class PTXInsertWriterTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so the tests based on this class need no
    // check of their own for the sample sessions.
    void SetUp() override {
        if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    }
};

TEST_F(PTXInsertWriterTest, DeclarationsJoinTheOnesASavedSessionHolds) {
    // The session is descrambled first because the block functions work on the plain bytes.
    auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__hvgh.ptx"));
    ASSERT_EQ(rowCount(session, 0x1018, 0x1017), 2U) << "Pro Tools declares two plug-ins in an empty session";
    const auto melodyne = rowBytes(session, 0x1018, 0x1017, 0);
    const auto fresh = PTXPluginIdentity::declarationRecord({.name = "Tool", .manufacturer = "Mkr1", .product = "Prd1",
                                                             .plugin = "Prd1", .bundleIdentifier = "com.maker.Tool.AAX"});
    // One new declaration and one the session already has, with the new one first: the result {2,
    // 0} shows that indices follow the order of the input and that only the unknown record adds a
    // row.
    const std::vector<Bytes> declarations = {fresh, melodyne};
    EXPECT_EQ(PTXInsertDeclInjector::appendDeclarations(session, declarations), (std::vector<std::uint16_t>{2, 0}));
    EXPECT_EQ(rowCount(session, 0x1018, 0x1017), 3U);
    EXPECT_EQ(rowBytes(session, 0x1018, 0x1017, 2), fresh);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "after the declarations"));
    // The size is taken after the first call, so that the second, which passes the same
    // declaration again, must add nothing at all.
    const auto grown = session.size();
    EXPECT_EQ(PTXInsertDeclInjector::appendDeclarations(session, std::vector<Bytes>{fresh}), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(session.size(), grown) << "a declaration the catalogue holds is reused";

    const auto record = PTXInsertGeneric::block(2, 0x2064, Bytes(12, std::byte{7}));
    const auto other = PTXInsertGeneric::block(2, 0x2064, Bytes(3, std::byte{8}));
    // Equal records share a row: the third is the first again and gets index 0, so three records
    // make two rows. Callers can therefore pass one record per insert without removing duplicates.
    EXPECT_EQ(PTXInsertDeclInjector::fillUsedPluginList(session, std::vector<Bytes>{record, other, record}),
              (std::vector<std::uint16_t>{0, 1, 0}));
    EXPECT_EQ(rowBytes(session, 0x2027, 0x2064, 1), other);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "after the settings records"));
}

TEST_F(PTXInsertWriterTest, ALayoutItDoesNotKnowLeavesTheSessionAsItWas) {
    const auto original = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__hvgh.ptx"));
    const auto catalogue = PTXInsertDeclInjector::uniqueBlockOfContentType(original, 0x1018);
    ASSERT_TRUE(catalogue);
    auto session = original;
    // This overwrites the first payload byte of the catalogue, where the row count begins, while
    // the two rows after it stay intact.
    session[static_cast<std::size_t>(catalogue->payloadStart)] = std::byte{5};  // a count the rows do not fill
    // Kept for comparison: a refused call must leave each byte as it was, not stop halfway through
    // a change.
    const auto damaged = session;
    EXPECT_FALSE(PTXInsertDeclInjector::appendDeclarations(session, std::vector<Bytes>{Bytes{}}));
    EXPECT_EQ(session, damaged);

    // The builder's step drops every insert with a note instead.
    PTXSessionBuildState state;
    state.session = damaged;
    // The declaration itself is a good one, read from the undamaged session, so the catalogue is
    // the only reason the first insert fails.
    state.spec.pluginMakerRecords = {rowBytes(original, 0x1018, 0x1017, 0)};
    const auto slot = PTXInsertGeneric::buildSlot({.codes = Bytes(12, std::byte{'A'}), .headerWord = Bytes(4),
                                                   .type = Bytes(4, std::byte{'B'}), .name = Bytes(32)},
                                                  {}, {});
    // The two inserts fail for different reasons. The first points at record 0 of the list above;
    // the second has no record, and the empty pack cannot supply one.
    state.spec.insertsByTrack["Gtr"] = {{.slot = 0, .body = slot, .makerRecord = 0},
                                       {.slot = 1, .body = slot}};  // no declaration at all
    PTXInsertWriter::declareInserts(state, TemplatePack{});
    // The damaged session must also pass unchanged through the step that handles whole inserts.
    EXPECT_EQ(state.session, damaged);
    // The track's entry goes too once its last insert is dropped; no empty list stays behind.
    EXPECT_TRUE(state.spec.insertsByTrack.empty());
    ASSERT_EQ(state.notes.size(), 2U);
    // The note for the missing declaration comes first although its insert is second. Notes count
    // slots from 1, so .slot = 1 reads as slot 2.
    EXPECT_EQ(state.notes[0],
              "The insert in slot 2 of track 'Gtr' was not written: neither the session description nor the template "
              "pack holds its plug-in declaration.");
    EXPECT_NE(state.notes[1].find("slot 1 of track 'Gtr' was not written: the session template's plug-in catalogue"),
              std::string::npos);
}

// Inserts no written track can hold are dropped before anything is declared,
// each with its own note; those of audio, aux and Instrument tracks stay where they were.
TEST(PTXInsertWriterOwners, InsertsNoWrittenTrackCanHoldAreNamedAndDropped) {
    // The mark makes the slot bodies differ from one another. Nothing here reads a sample session,
    // which is why this test does without the fixture class.
    const auto slot = [](std::uint8_t mark) { return PTXInsertGeneric::block(2, 0x2616, Bytes(4, std::byte{mark})); };
    PTXSessionBuildState state;
    for (const auto& [name, kind] : std::vector<std::pair<std::string, std::string>>{
             {"Vox", "audio"}, {"Verb", "aux"}, {"Piano", "Instrument"}, {"Keys", "MIDI"}, {"Drums", "folder"}}) {
        state.plan.trackRows.push_back({.name = name, .kind = kind});
        // Each insert is entered twice, in the description by track name and in the planned row as
        // a payload, because dropping has to clear both places.
        state.spec.insertsByTrack[name] = {{.slot = 0, .body = slot(1)}, {.slot = 3, .body = slot(2)}};
        state.plan.trackRows.back().insertPayloads = {{0, slot(1)}, {3, slot(2)}};
    }
    // Neither of these two names has a planned row. "MASTER" gets a note of its own about the
    // master fader, while "Gone" is reported as a track the session lacks.
    state.spec.insertsByTrack["MASTER"] = {{.slot = 1, .body = slot(3)}};
    state.spec.insertsByTrack["Gone"] = {{.slot = 4, .body = slot(4)}};
    PTXInsertWriter::dropUnplaced(state);

    EXPECT_EQ(state.spec.insertsByTrack.size(), 3U);
    EXPECT_TRUE(state.spec.insertsByTrack.contains("Vox"));
    EXPECT_TRUE(state.spec.insertsByTrack.contains("Verb"));
    EXPECT_TRUE(state.spec.insertsByTrack.contains("Piano"));
    // The expectation asks the slot writer's own rule, so dropping and writing have to agree on
    // which kinds of track hold inserts.
    for (const auto& row : state.plan.trackRows)
        EXPECT_EQ(row.insertPayloads.size(), PTXInsertSlotWriter::carries(row.kind) ? 2U : 0U) << row.name;
    // The notes run by track name and then by slot, one for each insert: two each for Drums and
    // Keys, one each for Gone and the master, six in all.
    const std::vector<std::string> expected = {
        "The insert in slot 1 of track 'Drums' was not written: inserts are written on audio, aux and Instrument tracks only, not on folder tracks.",
        "The insert in slot 4 of track 'Drums' was not written: inserts are written on audio, aux and Instrument tracks only, not on folder tracks.",
        "The insert in slot 5 of track 'Gone' was not written: the written session has no track of that name.",
        "The insert in slot 1 of track 'Keys' was not written: inserts are written on audio, aux and Instrument tracks only, not on MIDI tracks.",
        "The insert in slot 4 of track 'Keys' was not written: inserts are written on audio, aux and Instrument tracks only, not on MIDI tracks.",
        "The insert in slot 2 of the master was not written: a session written here has no master fader to hold it.",
    };
    EXPECT_EQ(state.notes, expected);
}

// The builder's hook drops first: with every insert on a track that cannot hold
// it, the session's plug-in lists are left exactly as they were.
TEST_F(PTXInsertWriterTest, TheHookDeclaresNothingForInsertsItDrops) {
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__hvgh.ptx"));
    const auto document = PTXToQRBAdapter::convert({.sessionURL = PTXWriteFixtures::session("escuela__asas.ptx")}).session;
    // The session bytes come from the empty session and the description from one with inserts, so
    // a declaration added by mistake would show as a change of the bytes.
    PTXSessionBuildState state{.session = empty, .spec = projectPTXSession(document, true).spec};
    ASSERT_EQ(state.spec.insertsByTrack.size(), 1U);
    // The only planned row carries the name of the track with the insert but is a MIDI track, so
    // the insert is refused for its kind and not for a missing track.
    state.plan.trackRows.push_back({.name = state.spec.insertsByTrack.begin()->first, .kind = "MIDI"});
    // The hook takes a random source; a fixed seed keeps the run repeatable.
    auto random = PTXRandomSource::seeded(1);
    PTXInsertWriter::hook(TemplatePack{})(state, random);
    EXPECT_EQ(state.session, empty);
    EXPECT_TRUE(state.spec.insertsByTrack.empty());
    ASSERT_EQ(state.notes.size(), 1U);
    EXPECT_NE(state.notes[0].find("not on MIDI tracks"), std::string::npos);
}

// One group of sample sessions from the same program version, harvested together into one pack.
struct Version {
    const char* name;
    // These only feed the harvest; no inserts are read from them.
    std::vector<const char*> empties;
    // These feed the harvest too, and each is then converted and has its inserts declared.
    std::vector<const char*> withInserts;
};

// The real inserts of the 2019.6 and 2022.12 sessions, declared into a session
// built from a pack harvested from them: each slot names, in the written
// session, the same declaration and settings record as in its source, and
// nothing else of the slot changes.
TEST_F(PTXInsertWriterTest, RealInsertsKeepTheirDeclarationsAndSettings) {
    const Version versions[] = {
        {"2019.6", {"Musc156__Untitled.ptx"},
         {"Musc156__Pro Tools 3 (Student Version).ptx", "Musc156__Project one.ptx",
          "Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Musc156__Vocal Comping Session.Edited.ptx"}},
        {"2022.12", {"escuela__hvgh.ptx"}, {"escuela__asas.ptx"}},
    };
    std::size_t written = 0;
    for (const auto& version : versions) {
        std::vector<std::filesystem::path> donors;
        for (const auto* name : version.empties) donors.push_back(PTXWriteFixtures::session(name));
        for (const auto* name : version.withInserts) donors.push_back(PTXWriteFixtures::session(name));
        const auto harvest = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z");
        const auto tables = PTXPluginTableLoad::load(harvest.pack);
        EXPECT_FALSE(tables.vendor.empty()) << version.name;
        EXPECT_FALSE(tables.aax.empty()) << version.name;
        // The harvested empty session is the base each source is written into. The assertion stops
        // the test here because the pointer is dereferenced below.
        const auto* empty = TemplatePacks::findAvailable(harvest.pack, "ptx.session.empty");
        ASSERT_NE(empty, nullptr) << version.name;

        for (const auto* name : version.withInserts) {
            const auto document = PTXToQRBAdapter::convert({.sessionURL = PTXWriteFixtures::session(name)}).session;
            const auto projection = projectPTXSession(document, true);
            PTXSessionBuildState state{.session = empty->bytes, .spec = projection.spec};
            // A copy taken before the call, because declareInserts changes the slot bodies in
            // state.spec and the originals are needed for the comparison.
            const auto source = state.spec;
            ASSERT_FALSE(source.insertsByTrack.empty()) << name;
            PTXInsertWriter::declareInserts(state, harvest.pack);
            EXPECT_TRUE(state.notes.empty()) << name << ": " << (state.notes.empty() ? "" : state.notes.front());
            EXPECT_NO_THROW(PTXRegistryAudit::requireClean(state.session, name));
            for (const auto& [track, inserts] : source.insertsByTrack) {
                ASSERT_TRUE(state.spec.insertsByTrack.contains(track)) << name << " " << track;
                const auto& out = state.spec.insertsByTrack.at(track);
                // Equal counts allow inserts to be paired by position below, and also show that
                // none was dropped.
                ASSERT_EQ(out.size(), inserts.size()) << name << " " << track;
                for (std::size_t i = 0; i < inserts.size(); ++i) {
                    const auto& before = inserts[i];
                    const auto& after = out[i];
                    // The index is read back from the written body and followed into the written
                    // session, so a wrong index and a wrong row would both be noticed.
                    const auto declaration = PTXInsertGeneric::declarationIndex(after.body);
                    ASSERT_TRUE(declaration);
                    EXPECT_EQ(rowBytes(state.session, 0x1018, 0x1017, *declaration),
                              source.pluginMakerRecords[static_cast<std::size_t>(*before.makerRecord)])
                        << name << " " << track << " slot " << before.slot;
                    // The expected body is the source body with just the declaration index
                    // replaced. The new index may differ from the old one, since the written
                    // session has a catalogue of its own.
                    auto expected = *PTXInsertGeneric::setSlotField2626(before.body, *declaration);
                    // Not every insert has a settings record; for one without, the settings field
                    // must keep the bytes it had.
                    if (before.settingsEntry) {
                        const auto settings = PTXInsertGeneric::settingsIndex(after.body);
                        EXPECT_EQ(rowBytes(state.session, 0x2027, 0x2064, *settings),
                                  source.pluginSettingsEntries[static_cast<std::size_t>(*before.settingsEntry)]);
                        expected = *PTXInsertGeneric::setSlotField2613(expected, *settings);
                    }
                    EXPECT_EQ(after.body, expected) << "only the two indices change";
                    ++written;
                }
            }
        }
    }
    // The total guards against loops that pass because they found nothing to compare.
    EXPECT_EQ(written, 26U) << "the inserts of the 2019.6 and 2022.12 sessions";
}

// A description that lost its records (a document written before the records
// were carried) takes them from the pack by the plug-in's codes.
TEST_F(PTXInsertWriterTest, MissingRecordsComeFromThePackByCodes) {
    const std::vector<std::filesystem::path> donors = {PTXWriteFixtures::session("escuela__hvgh.ptx"),
                                                       PTXWriteFixtures::session("escuela__asas.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    const auto document = PTXToQRBAdapter::convert({.sessionURL = donors[1]}).session;
    auto spec = projectPTXSession(document, true).spec;
    // Saved before the description is emptied below; it is the reference for what the pack must
    // supply.
    const auto records = spec.pluginMakerRecords;
    for (auto& [track, inserts] : spec.insertsByTrack)
        for (auto& insert : inserts) insert.makerRecord.reset(), insert.settingsEntry.reset();
    // The records go together with the indices that pointed at them, which leaves the codes in the
    // slot body as the only link to the plug-in.
    spec.pluginMakerRecords.clear();
    spec.pluginSettingsEntries.clear();
    PTXSessionBuildState state{.session = TemplatePacks::findAvailable(pack, "ptx.session.empty")->bytes, .spec = spec};
    PTXInsertWriter::declareInserts(state, pack);
    EXPECT_TRUE(state.notes.empty());
    const auto& insert = state.spec.insertsByTrack.begin()->second.front();
    // The declaration found by codes must equal the one the source session carried, byte for byte.
    EXPECT_EQ(rowBytes(state.session, 0x1018, 0x1017, *PTXInsertGeneric::declarationIndex(insert.body)), records.front());

    // This session already holds the declaration from the run above, and the insert is dropped all
    // the same: the catalogue of the target session does not serve as a source of records. The
    // description is still the emptied one, since the first run worked on a copy.
    PTXSessionBuildState bare{.session = state.session, .spec = spec};
    PTXInsertWriter::declareInserts(bare, TemplatePack{});
    EXPECT_TRUE(bare.spec.insertsByTrack.empty()) << "without records and without a pack: dropped, never guessed";
    EXPECT_EQ(bare.notes.size(), 1U);
}

}  // namespace
