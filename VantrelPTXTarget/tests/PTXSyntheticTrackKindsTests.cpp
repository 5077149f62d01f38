// Track kinds and formats no real session at hand holds a container for (basic
// and routing folders, MIDI tracks, audio beyond stereo), written through
// SYNTHETIC containers (PTXSyntheticTrackContainers: each composed from the
// documented layout of its kind with the shared blocks of the real containers of
// the same pack, harvested at test time from sessions Pro Tools saved). What
// these tests show is that the writer writes through containers of those
// layouts and that our reader reads the result back; Pro Tools itself has not
// opened such a session.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include "VantrelPTXTarget/PTXDonorTemplates.h"
#include "VantrelPTXTarget/tests/PTXWrittenSessions.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"
#include "VantrelPTXWrite/Tracks/testsupport/PTXSyntheticTrackContainers.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The empty session Pro Tools 2022.12 saved (folders came with Pro Tools
// 2020.3: a 2019 session has no place for them), the audio, aux and Instrument
// containers and the view state Pro Tools 2019.6 saved, and the synthetic
// containers composed from them.
TemplatePack packWithSyntheticContainers(const char* emptySession = "escuela__Untitled.ptx") {
    const std::vector<fs::path> empty{SharedFixtures::corpusFile("ptx", emptySession)};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    PTXTrackHarvest::Collected tracks;
    for (const auto* donor : {"Musc156__Vocal Comping Session.Edited.ptx", "Musc156__Project one.ptx"}) {
        const auto path = SharedFixtures::corpusFile("ptx", donor);
        PTXReader reader(path);
        reader.loadBytes(PlatformFileIO::readFile(path));
        PTXTrackHarvest::collect(reader, donor, tracks);
    }
    for (auto& t : tracks.templates)
        if (!TemplatePacks::find(pack, t.id)) pack.templates.push_back(std::move(t));
    for (const auto& [fact, value] : tracks.shapeFacts) pack.shapeFacts.try_emplace(fact, value);
    PTXTemplatePack::applyShapeChecks(pack);
    PTXSyntheticTrackContainers::addTo(pack);
    return pack;
}

PTXTrackSpec track(std::string name, std::string type, std::string format, std::vector<std::string> children = {}) {
    return PTXTrackSpec{.name = std::move(name), .type = std::move(type), .format = std::move(format), .children = std::move(children)};
}

using PTXWrittenSessions::writeAndRead;

const QRBTrack* find(const QRBSession& session, const std::string& name) {
    for (const auto& t : session.tracks)
        if (t.name == name) return &t;
    return nullptr;
}

// Every synthetic container passes the pack's shape checks: the writer takes it.
TEST(PTXSyntheticTrackKinds, TheSyntheticContainersPassThePacksShapeChecks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWithSyntheticContainers();
    for (const auto* id : {"ptx.track.folder.container", "ptx.midi.container", "ptx.routing_folder.mono",
                           "ptx.routing_folder.stereo", "ptx.automation.4_0", "ptx.automation.5_1", "ptx.automation.7_1"}) {
        SCOPED_TRACE(id);
        const auto* entry = TemplatePacks::find(pack, id);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->unavailableReason.has_value()) << *entry->unavailableReason;
        EXPECT_NE(entry->origin.note.find("synthetic"), std::string::npos);
    }
    // The folder container has the documented carrier's length and blocks.
    const auto& folder = TemplatePacks::find(pack, "ptx.track.folder.container")->bytes;
    EXPECT_EQ(folder.size(), 408u);
}

// One session of every kind the synthetic containers add, beside real ones,
// with folders inside folders: it builds, passes the registry audit, and reads
// back with the same names, order, kinds, formats, folder nesting, colours,
// comments, hidden, timebase, solo and active states.
void nestedFoldersMIDIAndSurroundTracksReadBack(const TemplatePack& pack) {
    const struct Case {
        const char* name;
        const char* type;
        const char* format;
        std::vector<std::string> children;
        const char* kind;  // as the import names it; a routing folder reads as an aux that holds tracks
        bool coloured, hidden, open, ticks, solo, active;
        const char* notes;
    } cases[] = {
        {"Band", "folder", "mono", {"Drums", "Keys Bus", "Lead"}, "folder", true, false, true, false, false, true, "the whole band"},
        {"Drums", "folder", "mono", {"Kick", "Room"}, "folder", false, false, false, false, true, true, ""},
        {"Kick", "audio", "mono", {}, "audio", false, false, true, false, false, true, ""},
        {"Room", "audio", "5.1", {}, "audio", true, false, true, false, false, false, "surround room"},
        {"Keys Bus", "routing_folder", "stereo", {"Synth", "Pad"}, "aux", true, false, true, false, false, false, "keys"},
        {"Synth", "MIDI", "mono", {}, "MIDI", true, false, true, true, false, true, "arp"},
        {"Pad", "Instrument", "stereo", {}, "Instrument", false, false, true, false, false, true, ""},
        {"Lead", "audio", "stereo", {}, "audio", false, false, true, false, false, true, ""},
        {"Atmos", "audio", "7.1", {}, "audio", false, true, true, false, false, true, ""},
        {"Click", "MIDI", "mono", {}, "MIDI", false, true, true, false, false, false, ""},
    };
    PTXSessionSpec spec;
    for (const auto& c : cases) {
        auto t = track(c.name, c.type, c.format, c.children);
        if (c.coloured) t.color = std::pair<std::uint8_t, std::uint8_t>{20, 0};
        t.hidden = c.hidden;
        t.folderOpen = c.open;
        t.isTickBased = c.ticks;
        t.solo = c.solo;
        t.active = c.active;
        t.notes = c.notes;
        spec.tracks.push_back(std::move(t));
    }
    EXPECT_FALSE(PTXDonorTemplates::check(spec, {}, pack).has_value());
    const auto written = writeAndRead(pack, spec, "NestedKinds");
    const auto& built = written.built;
    const auto& reread = written.reread;
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_EQ(note.find("not written"), std::string::npos) << note;

    std::vector<std::string> names;
    for (const auto& t : reread.tracks)
        if (t.kind != QRBTrackKind::master) names.push_back(t.name);
    EXPECT_THAT(names, ::testing::ElementsAre("Band", "Drums", "Kick", "Room", "Keys Bus", "Synth", "Pad", "Lead", "Atmos", "Click"));
    const auto* coloured = find(reread, "Band");
    ASSERT_NE(coloured, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* t = find(reread, c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kindRawValue(), c.kind);
        if (std::string(c.type) != "folder" && std::string(c.type) != "MIDI") {
            EXPECT_EQ(t->format, c.format);
        }
        EXPECT_EQ(t->children, c.children);
        EXPECT_EQ(t->isRoutingFolder, std::string(c.type) == "routing_folder");
        EXPECT_EQ(t->color == coloured->color, c.coloured);
        EXPECT_EQ(t->hidden, c.hidden);
        EXPECT_EQ(t->isTickBased, c.ticks);
        EXPECT_EQ(t->solo, c.solo);
        EXPECT_EQ(t->active, c.active);
        EXPECT_EQ(t->notes, c.notes);
        if (std::string(c.type) == "folder") {
            EXPECT_EQ(t->folderOpen, std::optional<bool>(c.open));
        }
    }
}

TEST(PTXSyntheticTrackKinds, NestedFoldersMIDIAndSurroundTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Both empty sessions Pro Tools 2022.12 saved at hand.
    for (const auto* empty : {"escuela__Untitled.ptx", "escuela__hvgh.ptx"}) {
        SCOPED_TRACE(empty);
        nestedFoldersMIDIAndSurroundTracksReadBack(packWithSyntheticContainers(empty));
    }
}


}  // namespace

namespace {

// The written track row of a content type whose name field (u32 length and
// text) stands at `nameAt`, inside the session's track registry (0x2624):
// [its start, the end its declared size gives); empty when none is found.
std::vector<std::byte> writtenRow(const std::vector<std::byte>& session, std::uint16_t contentType, std::size_t nameAt,
                                  const std::string& name) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    if (!registry) return {};
    for (auto p = registry->payloadStart; p + static_cast<std::int64_t>(nameAt + 4 + name.size()) <= registry->end; ++p) {
        const auto row = PTXStructureIndex::Entry::read(session, p, registry->end);
        if (!row || row->contentType != contentType) continue;
        const auto at = static_cast<std::size_t>(p) + nameAt;
        if (std::to_integer<std::size_t>(session[at]) != name.size()) continue;
        if (std::string(reinterpret_cast<const char*>(session.data()) + at + 4, name.size()) != name) continue;
        return std::vector<std::byte>(session.begin() + p, session.begin() + row->end);
    }
    return {};
}

// The written audio track row (0x261c) of a track: rows follow one another
// without a record between them, each declaring its own length.
std::vector<std::byte> audioRow(const std::vector<std::byte>& session, const std::string& name) {
    return writtenRow(session, 0x261c, 36, name);
}

std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | std::to_integer<std::uint32_t>(b[at + static_cast<std::size_t>(k)]);
    return v;
}

// The first display marker (0x2434) of a row: its end, where the track's display ordinal stands.
std::optional<std::size_t> displayMarkerEnd(std::span<const std::byte> row) {
    for (std::size_t p = 9; p + 9 <= row.size(); ++p)
        if (row[p] == std::byte{0x5A} && row[p + 2] == std::byte{0} && row[p + 7] == std::byte{0x34} && row[p + 8] == std::byte{0x24})
            return p + 7 + std::to_integer<std::size_t>(row[p + 3]);
    return std::nullopt;
}

// Each audio and aux track takes its display ordinal (its place among the
// session's non-video tracks, from 1) after its container's display marker
// (0x2434), as every row of the sessions Pro Tools saved numbers itself: the
// containers Pro Tools saved (mono, stereo audio, stereo aux) as the 4.0 one. Every other byte
// stays as saved (the documented places counted from the end of a 4.0
// container fall into the session path text of a saved one). A container
// without the marker is still written, and the build reports that the track's
// display ordinal is not.
TEST(PTXSyntheticTrackKinds, AudioTracksTakeTheirDisplayOrdinals) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const bool withMarker : {true, false}) {
        SCOPED_TRACE(withMarker ? "4.0 container with its display marker" : "4.0 container without its display marker");
        auto pack = packWithSyntheticContainers();
        auto& quad = *std::find_if(pack.templates.begin(), pack.templates.end(),
                                   [](const auto& t) { return t.id == "ptx.automation.4_0"; });
        const auto quadMarker = displayMarkerEnd(quad.bytes);
        ASSERT_TRUE(quadMarker.has_value());
        if (!withMarker) quad.bytes[*quadMarker - 18 + 7] = std::byte{0x35};  // the marker's content type: 0x2435
        PTXSessionSpec spec;
        spec.tracks = {track("Kick", "audio", "mono"), track("Verb", "aux", "stereo"), track("Keys", "audio", "stereo"),
                       track("Quad", "audio", "4.0")};
        const auto written = writeAndRead(pack, spec, withMarker ? "Quad" : "QuadWithoutMarker");
        ASSERT_NO_THROW(PTXRegistryAudit::requireClean(written.built.bytes, "written session"));
        const auto& notes = written.built.notes;
        const auto note = std::find_if(notes.begin(), notes.end(),
                                       [](const std::string& n) { return n.find("display block") != std::string::npos; });
        const struct {
            const char* name;
            const char* id;
            int ordinal;  // 0: not written
        } cases[] = {{"Kick", "ptx.automation.mono", 1},
                     {"Verb", "ptx.aux.stereo", 2},
                     {"Keys", "ptx.automation.stereo", 3},
                     {"Quad", "ptx.automation.4_0", withMarker ? 4 : 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto& donor = TemplatePacks::find(pack, c.id)->bytes;
            const bool aux = std::string(c.id).find("aux") != std::string::npos;
            const auto row = aux ? writtenRow(written.built.bytes, 0x261e, 36, c.name)
                           : audioRow(written.built.bytes, c.name);
            ASSERT_GT(row.size(), 60u);
            if (c.ordinal > 0) {
                const auto marker = displayMarkerEnd(row);
                ASSERT_TRUE(marker.has_value());
                EXPECT_EQ(std::to_integer<int>(row[*marker]) | std::to_integer<int>(row[*marker + 1]) << 8, c.ordinal);
            }
            // The session path near the container's end is the donor's, byte for byte.
            EXPECT_TRUE(std::equal(row.end() - 60, row.end() - 16, donor.end() - 60));
            const auto* t = find(written.reread, c.name);
            ASSERT_NE(t, nullptr);
        }
        if (withMarker) {
            EXPECT_EQ(note, notes.end()) << *note;
        } else {
            ASSERT_NE(note, notes.end());
            EXPECT_EQ(*note, "Track 'Quad': its 4.0 container has no display block, so its display ordinal is not written.");
        }
        EXPECT_EQ(find(written.reread, "Quad")->format, "4.0");
    }
}

// What the writer writes into the synthetic containers' own fields: a basic
// folder's mute and solo flags and its display number (its roster number), a
// routing folder's nesting flag, a MIDI track's lane container id, lane slot
// and ordinal owners.
TEST(PTXSyntheticTrackKinds, TheOwnFieldsOfFolderRoutingFolderAndMIDIContainers) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWithSyntheticContainers();
    PTXSessionSpec spec;
    spec.tracks = {track("Kick", "audio", "mono"), track("Band", "folder", "mono", {"Keys Bus"}),
                   track("Keys Bus", "routing_folder", "stereo", {"Synth"}), track("Synth", "MIDI", "mono"),
                   track("Click", "MIDI", "mono"), track("Tail", "audio", "mono")};
    spec.tracks[1].solo = true;
    const auto written = writeAndRead(pack, spec, "OwnFields");
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(written.built.bytes, "written session"));
    const auto& session = written.built.bytes;

    // No trailer follows a folder row: its declared size ends it.
    const auto folder = writtenRow(session, 0x263b, 18, "Band");
    const auto state = PTXTrackMixerLayout::folderState(folder);
    const auto display = PTXTrackMixerLayout::folderDisplay(folder);
    ASSERT_TRUE(state && display);
    EXPECT_EQ(std::to_integer<int>(folder[static_cast<std::size_t>(state->firstFlagOffset)]), 0);   // not muted
    EXPECT_EQ(std::to_integer<int>(folder[static_cast<std::size_t>(state->secondFlagOffset)]), 1);  // soloed
    EXPECT_EQ(u32At(folder, static_cast<std::size_t>(display->markerEnd)), 2u);  // the second numbered track

    // The nesting flag, 3 bytes after the first value of the display record, is
    // set (the synthetic template holds 0 there).
    const auto flagOf = [](std::span<const std::byte> row) -> int {
        const auto layout = PTXTrackMetadataLayout::decode(row, 0);
        if (!layout) return -1;
        const auto value = PTXStructureIndex::Entry::read(row, layout->displayTimebase.payloadStart, layout->displayTimebase.end);
        return value ? std::to_integer<int>(row[static_cast<std::size_t>(value->end + 3)]) : -1;
    };
    EXPECT_EQ(flagOf(writtenRow(session, 0x261e, 36, "Keys Bus")), 1);
    EXPECT_EQ(flagOf(PTXTemplates::routingFolderTemplate(pack, "stereo").value()), 0);

    // Each MIDI track lists its own lane container (its place among the MIDI
    // tracks) and one lane after its identity group.
    for (const auto& [name, ordinal] : {std::pair{"Synth", 0u}, std::pair{"Click", 1u}}) {
        SCOPED_TRACE(name);
        const auto midi = writtenRow(session, 0x2620, 27, name);
        ASSERT_GT(midi.size(), 40u);
        const auto group = PTXStructureIndex::Entry::read(midi, 9);
        ASSERT_TRUE(group && group->contentType == 0x102d);
        const auto e = static_cast<std::size_t>(group->end);
        EXPECT_EQ(u32At(midi, e), ordinal);
        EXPECT_EQ(u32At(midi, e + 4), 1u);
        EXPECT_EQ(std::to_integer<int>(midi[e + 12]), 1) << "the list's terminator";
        // Its ordinal owners: the display ordinal after the record's marker is
        // that place + 1, the u32 after the 0x206f block's mirror byte that place.
        // No record follows a row: it declares its own length.
        const auto& own = midi;
        EXPECT_EQ(u32At(own, 3) + 7, own.size());
        const auto layout = PTXSecondaryTrackMetadataLayout::decode(own, 0);
        ASSERT_TRUE(layout.has_value());
        const auto fields = PTXSecondaryTrackMetadataLayout::midiOrdinalFields(*layout, own);
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(u32At(own, static_cast<std::size_t>(fields->timebaseMarkerEnd)), ordinal + 1);
        EXPECT_EQ(u32At(own, static_cast<std::size_t>(fields->trailerEnd)), ordinal);
    }
}

// A MIDI container that is not as declared stops the write, naming the track
// and what changed, before anything is written.
TEST(PTXSyntheticTrackKinds, AMIDIContainerNotAsDeclaredIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWithSyntheticContainers();
    const auto& midi = TemplatePacks::find(pack, "ptx.midi.container")->bytes;
    const auto group = PTXStructureIndex::Entry::read(midi, 9);
    const auto marker = displayMarkerEnd(midi);
    ASSERT_TRUE(group && marker);
    const auto e = static_cast<std::size_t>(group->end);
    const struct {
        const char* what;
        std::size_t at;
        std::byte value;
        const char* reason;
    } cases[] = {
        {"display marker gone", *marker - 18 + 7, std::byte{0x35}, "declared MIDI ordinal owners changed"},
        {"two lane slots", e + 4, std::byte{2}, "declared MIDI ordinal owners changed"},
        {"lane list unterminated", e + 12, std::byte{0}, "slot-list terminator missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto changed = pack;
        auto& entry = *std::find_if(changed.templates.begin(), changed.templates.end(),
                                    [](const auto& t) { return t.id == "ptx.midi.container"; });
        entry.bytes[c.at] = c.value;
        PTXSessionSpec spec;
        spec.tracks = {track("Kick", "audio", "mono"), track("Synth", "MIDI", "mono")};
        const fs::path folder = fs::temp_directory_path() / ("VantrelSyntheticRefusal-" + std::to_string(::getpid()));
        try {
            PTXSessionBuilderAssembler(&changed).build(spec, folder, folder / "Refused.ptx", {});
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr("'Synth'"));
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.reason));
        }
        EXPECT_FALSE(fs::exists(folder));
    }
}

// The track phase writes the synthetic kinds deterministically given the seed:
// two builds with the same seed are the same bytes.
TEST(PTXSyntheticTrackKinds, WrittenDeterministicallyGivenTheSeed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWithSyntheticContainers();
    PTXSessionSpec spec;
    spec.tracks = {track("Band", "folder", "mono", {"Keys Bus", "Room"}),
                   track("Keys Bus", "routing_folder", "stereo", {"Synth"}),
                   track("Synth", "MIDI", "mono"),
                   track("Room", "audio", "5.1"),
                   track("Atmos", "audio", "7.1")};
    const PTXSessionWriters writers{
        .folderGraph = [](const PTXFolderGraphStep& state, PTXRandomSource&) { PTXTrackPhase::writeFolderGraph(state); },
        .tracks = [&](const PTXTrackStep& state, PTXRandomSource& r) { PTXTrackPhase::write(state, r, pack, {}); }};
    const PTXSessionBuildOptions options{.sessionFolder = "/Volumes/Work/Song", .sessionPath = "/Volumes/Work/Song/Song.ptx"};
    const auto build = [&](std::uint64_t seed) {
        auto random = PTXRandomSource::seeded(seed);
        return PTXSessionBuilder::build(spec, pack, options, random, writers).session;
    };
    const auto first = build(11);
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(first, "written session"));
    EXPECT_EQ(build(11), first);
}

}  // namespace
