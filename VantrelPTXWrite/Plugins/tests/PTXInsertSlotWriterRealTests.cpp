#include "VantrelPTXWrite/Plugins/PTXInsertSlotWriter.h"

#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"
#include "VantrelPTXWrite/Plugins/PTXInsertWriter.h"

#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::byte>;

std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(k)]);
    return v;
}

// The track row of the named track, as Pro Tools saved it: the first row of the
// content type (audio 0x261C, Instrument 0x2621) whose first 80 bytes hold the
// name with its u32 length in front, else the only row of the type (the
// Instrument rows Pro Tools 2022.12 saves do not hold the name there).
Bytes trackRow(const Bytes& session, const std::string& name, std::uint16_t contentType = 0x261c) {
    const auto named = [&](const Bytes& row) {
        for (std::size_t field = 9; field + 4 + name.size() <= std::min<std::size_t>(row.size(), 80); ++field)
            if (u32At(row, field) == name.size() &&
                std::equal(name.begin(), name.end(), row.begin() + static_cast<std::ptrdiff_t>(field + 4),
                           [](char c, std::byte b) { return std::byte(c) == b; }))
                return true;
        return false;
    };
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    std::vector<Bytes> rows;
    for (auto p = registry->offset + 13; p + 9 < registry->end; ++p) {
        const auto entry = PTXStructureIndex::Entry::read(session, p, registry->end);
        if (!entry || entry->contentType != contentType) continue;
        rows.emplace_back(session.begin() + p, session.begin() + entry->end);
        if (named(rows.back())) return rows.back();
        p = entry->end - 1;
    }
    return rows.size() == 1 ? rows.front() : Bytes{};
}

// The playlist anchor of an audio container: u32 ordinal, 01 00, the ordinal again, FF FF.
std::vector<std::int64_t> anchorSites(const Bytes& container) {
    std::vector<std::int64_t> found;
    for (std::size_t q = 9; q + 12 <= container.size(); ++q)
        if (std::to_integer<int>(container[q + 4]) == 1 && std::to_integer<int>(container[q + 5]) == 0 &&
            std::to_integer<int>(container[q + 10]) == 0xFF && std::to_integer<int>(container[q + 11]) == 0xFF &&
            u32At(container, q) == u32At(container, q + 6) && u32At(container, q) < 64)
            found.push_back(static_cast<std::int64_t>(q));
    return found;
}

// The three track-identity fields, 58, 74 and 176 bytes in for a name of 7 bytes.
std::vector<std::int64_t> identitySitesOf(const Bytes& container) {
    const auto shift = static_cast<std::int64_t>(u32At(container, 36)) - 7;
    return {58 + shift, 74 + shift, 176 + shift};
}

std::filesystem::path written(const Bytes& plain, const std::string& name) {
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    const auto stored = PTXCrypto::encrypt(plain, std::to_integer<std::uint8_t>(plain[19]));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()),
                                                static_cast<std::streamsize>(stored.size()));
    return path;
}

// A slot with both of its indices set to zero: what stays of a slot once the
// session it names its declaration and settings record in is set aside.
Bytes withoutIndices(const Bytes& slot) {
    auto out = PTXInsertGeneric::setSlotField2626(slot, 0).value_or(Bytes{});
    if (const auto s = PTXInsertGeneric::settingsIndex(out); s && *s != 0xFFFF)
        out = PTXInsertGeneric::setSlotField2613(out, 0).value_or(Bytes{});
    return out;
}

// The mono vocal track of a real Pro Tools 2019.6 session carries two plug-ins.
// Its own container, with its slots emptied, becomes the pack's mono audio
// container; the track phase writes the track with the slot writer installed on
// a Pro Tools 2022.12 empty session, and our reader finds the same plug-ins in
// the same slots, named by the same declarations, with the same settings records,
// parameters and slot bodies apart from the two indices.
TEST(PTXInsertSlotWriterRealSession, ARealTracksInsertsReadBackFromTheWrittenSession) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto donorPath = PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    const auto donor = PTXWriteFixtures::descrambled(donorPath);
    const auto source = PTXToQRBAdapter::convert({.sessionURL = donorPath}).session;
    const auto sourceTrack = std::find_if(source.tracks.begin(), source.tracks.end(), [](const auto& t) { return t.name == "LVox"; });
    ASSERT_NE(sourceTrack, source.tracks.end());
    ASSERT_EQ(sourceTrack->inserts.size(), 2U);

    // The saved container with its slots emptied; putting the source's slot
    // bodies back gives the saved bytes again.
    const auto saved = trackRow(donor, "LVox");
    ASSERT_FALSE(saved.empty());
    const auto stripped = PTXInsertSlotWriter::withEmptySlots(saved);
    ASSERT_LT(stripped.size(), saved.size());
    auto refilled = stripped;
    PTXLayoutPlan::TrackRow refilling{.name = "LVox", .kind = "audio"};
    for (const auto& insert : sourceTrack->inserts) refilling.insertPayloads.emplace_back(insert.slot, *insert.ptSlotBody);
    PTXInsertSlotWriter::writeInsertSlots(refilled, refilling);
    EXPECT_EQ(refilled, saved);

    auto pack = PTXTemplatePack::documentedTemplates();
    const auto normalised = PTXTemplates::normalizeTrackTemplate(stripped);
    ASSERT_TRUE(normalised);
    const auto anchors = anchorSites(*normalised);
    ASSERT_EQ(anchors.size(), 1U);
    pack.templates.push_back({.id = "ptx.automation.mono",
                              .bytes = stripped,
                              .sites = {{"anchorSites", anchors}, {"identitySites", identitySitesOf(*normalised)}},
                              .origin = {.session = "SinkDown", .note = "its LVox track row, slots emptied"}});

    auto spec = projectPTXSession(source, true).spec;
    const auto track = std::find_if(spec.tracks.begin(), spec.tracks.end(), [](const auto& t) { return t.name == "LVox"; });
    PTXTrackSpec only{.name = "LVox", .type = "audio", .format = "mono"};
    ASSERT_NE(track, spec.tracks.end());
    ASSERT_EQ(track->format, "mono");
    spec.tracks = {only};
    spec.insertsByTrack = {{"LVox", spec.insertsByTrack.at("LVox")}};
    auto random = PTXRandomSource::seeded(11);
    PTXSessionBuildState state{.session = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front()),
                               .spec = spec};
    state.plan = PTXLayoutPlans::init(state.spec, "", 0, random);
    PTXInsertWriter::hook(pack)(state, random);
    ASSERT_TRUE(state.notes.empty()) << state.notes.front();
    PTXTrackPhase::write(state, random, pack, {.insertSlots = PTXInsertSlotWriter::perTrack});
    EXPECT_TRUE(state.notes.empty()) << state.notes.front();
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(state.session, "tracks with inserts"));
    ASSERT_NO_THROW(PTXFinalFixup::apply(state.session));

    const auto path = written(state.session, "inserts.ptx");
    const auto read = PTXToQRBAdapter::convert({.sessionURL = path}).session;
    std::filesystem::remove(path);
    const auto back = std::find_if(read.tracks.begin(), read.tracks.end(), [](const auto& t) { return t.name == "LVox"; });
    ASSERT_NE(back, read.tracks.end());
    ASSERT_EQ(back->inserts.size(), sourceTrack->inserts.size());
    for (std::size_t i = 0; i < back->inserts.size(); ++i) {
        const auto& want = sourceTrack->inserts[i];
        const auto& got = back->inserts[i];
        SCOPED_TRACE(want.name);
        EXPECT_FALSE(want.name.empty());
        EXPECT_EQ(got.slot, want.slot);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.makerCode, want.makerCode);
        EXPECT_EQ(got.productCode, want.productCode);
        EXPECT_EQ(got.typeCode, want.typeCode);
        EXPECT_EQ(got.bypassed, want.bypassed);
        EXPECT_EQ(got.params, want.params);
        EXPECT_EQ(got.ptMakerRecord, want.ptMakerRecord);
        EXPECT_EQ(got.ptSettingsEntry, want.ptSettingsEntry);
        ASSERT_TRUE(got.ptSlotBody && want.ptSlotBody);
        EXPECT_EQ(withoutIndices(*got.ptSlotBody), withoutIndices(*want.ptSlotBody));
    }
}

// Instrument rows keep their insert area directly under the row: the plug-ins
// of the real Instrument tracks of Pro Tools 2019.6 and 2022.12, emptied from
// their rows and placed again, give the saved rows byte for byte.
TEST(PTXInsertSlotWriterRealSession, InstrumentRowsTakeTheirPluginsBack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const std::pair<const char*, std::vector<const char*>> sessions[] = {
        {"Musc156__Project one.ptx", {"Inst 1"}},
        {"Musc156__Pro Tools 3 (Student Version).ptx", {"Inst 1", "Inst 2", "Inst 3", "Inst 4", "Inst 5", "Inst 6", "Inst 7"}},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", {"Inst 1", "Inst 2"}},
        {"escuela__asas.ptx", {"bateria"}},
    };
    std::size_t placed = 0;
    for (const auto& [file, tracks] : sessions) {
        const auto path = PTXWriteFixtures::session(file);
        const auto session = PTXWriteFixtures::descrambled(path);
        const auto document = PTXToQRBAdapter::convert({.sessionURL = path}).session;
        for (const auto* name : tracks) {
            SCOPED_TRACE(std::string(file) + " " + name);
            const auto saved = trackRow(session, name, 0x2621);
            ASSERT_FALSE(saved.empty());
            const auto track = std::find_if(document.tracks.begin(), document.tracks.end(), [&](const auto& t) { return t.name == name; });
            ASSERT_NE(track, document.tracks.end());
            ASSERT_FALSE(track->inserts.empty());
            PTXLayoutPlan::TrackRow row{.name = name, .kind = "Instrument"};
            for (const auto& insert : track->inserts) row.insertPayloads.emplace_back(insert.slot, *insert.ptSlotBody);
            auto refilled = PTXInsertSlotWriter::withEmptySlots(saved);
            EXPECT_LT(refilled.size(), saved.size());
            PTXInsertSlotWriter::writeInsertSlots(refilled, row);
            EXPECT_EQ(refilled, saved);
            placed += track->inserts.size();
        }
    }
    EXPECT_EQ(placed, 11U);
}

}  // namespace
