#include "VantrelPTXWrite/Tracks/PTXTrackWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackViewStateWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Bytes = std::vector<std::byte>;

std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The first audio track row of a saved session: the container Pro Tools wrote.
Bytes firstAudioRow(const Bytes& session) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    for (auto p = registry->offset + 13; p + 9 < registry->end; ++p) {
        const auto entry = PTXStructureIndex::Entry::read(session, p, registry->end);
        if (entry && entry->contentType == 0x261c) return {session.begin() + p, session.begin() + entry->end};
    }
    return {};
}

// The playlist anchor of an audio container: u32 ordinal, 01 00, the ordinal again, FF FF.
std::vector<std::int64_t> anchorSites(const Bytes& container) {
    std::vector<std::int64_t> found;
    for (std::size_t q = 9; q + 12 <= container.size(); ++q)
        if (std::to_integer<int>(container[q + 4]) == 1 && std::to_integer<int>(container[q + 5]) == 0 &&
            std::to_integer<int>(container[q + 10]) == 0xFF && std::to_integer<int>(container[q + 11]) == 0xFF &&
            u32At(container, q) == 0 && u32At(container, q + 6) == 0)
            found.push_back(static_cast<std::int64_t>(q));
    return found;
}

// Where the container holds its track identity: three times, the first 58
// bytes into a container named with 7 bytes, as in the documented containers.
std::vector<std::int64_t> identitySitesOf(const Bytes& container) {
    const auto shift = static_cast<std::int64_t>(u32At(container, 36)) - 7;
    return {58 + shift, 74 + shift, 176 + shift};
}

// A pack of Pro Tools 2019.6 made at test time: the view-state templates, and
// the stereo audio container of a one-track session as "ptx.automation.stereo".
TemplatePack pack2019() {
    auto pack = PTXTemplatePack::documentedTemplates();
    const auto donor = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx"));
    auto row = firstAudioRow(donor);
    const auto normalised = PTXTemplates::normalizeTrackTemplate(row);
    const auto sites = anchorSites(*normalised);
    EXPECT_EQ(sites.size(), 1u);
    pack.templates.push_back({.id = "ptx.automation.stereo",
                              .bytes = row,
                              .sites = {{"anchorSites", sites}, {"identitySites", identitySitesOf(*normalised)}},
                              .origin = {.session = "Reip Test.bak.000.ptx", .note = "its audio track row"}});
    return pack;
}

PTXLayoutPlan planOf(const std::vector<std::string>& names, const std::string& format = "stereo") {
    PTXLayoutPlan plan;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PTXLayoutPlan::TrackRow row;
        row.trackIndex = static_cast<std::int64_t>(i);
        row.name = names[i];
        row.mainPlaylistName = names[i];
        row.kind = "audio";
        row.format = format;
        row.visibleOrdinal = static_cast<std::int64_t>(i) + 1;
        row.videoFirstPosition = row.videoLastPosition = static_cast<std::int64_t>(i);
        plan.trackRows.push_back(row);
    }
    return plan;
}

TEST(PTXTrackWriterRealSession, StereoAudioTracksOnAnEmptySessionOf2019) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto pack = pack2019();
    auto random = PTXRandomSource::seeded(7);
    for (const auto& names : std::vector<std::vector<std::string>>{{"Lead Vox"}, {"Gtr L", "Gtr R"}, {"A", "Bass", "Drums", "Keys"}}) {
        SCOPED_TRACE(names.front() + " and " + std::to_string(names.size() - 1) + " more");
        const auto plan = planOf(names);
        const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
            return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids});
        };
        auto built = PTXTrackWriter::addTracks(empty, plan, pack, containers);
        ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "tracks"));
        ASSERT_NO_THROW(PTXFinalFixup::apply(built.session));

        PTXReader reader("built.ptx");
        reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
        std::vector<std::string> read(names.size());
        for (const auto& [name, track] : PTXGenerationReader::readCountedRegistryTracks(reader)) {
            ASSERT_LT(track.index, static_cast<std::int64_t>(read.size())) << name;
            read[static_cast<std::size_t>(track.index)] = name;
            EXPECT_EQ(track.kind, "Audio") << name;
        }
        EXPECT_EQ(read, names);
        ASSERT_EQ(built.ownerSites.attachments.size(), names.size());
        for (const auto& a : built.ownerSites.attachments) {
            const auto row = PTXStructureIndex::Entry::read(built.session, a.offset);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->contentType, 0x261c);
        }
    }
}

// A track's colour and note go into its container's display record, where our
// reader's layout finds them; a hidden track is marked in the roster.
TEST(PTXTrackWriterRealSession, ColourNoteAndHiddenState) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto pack = pack2019();
    auto random = PTXRandomSource::seeded(3);
    auto plan = planOf({"Kick", "Snare", "Room"});
    plan.trackRows[0].color = 42;
    plan.trackRows[2].hidden = true;
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids});
    };
    auto built = PTXTrackWriter::addTracks(empty, plan, pack, containers);
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "tracks"));
    ASSERT_EQ(built.ownerSites.attachments.size(), 3u);
    const auto containerOf = [&](std::size_t k) {
        const auto row = PTXStructureIndex::Entry::read(built.session, built.ownerSites.attachments[k].offset);
        return Bytes(built.session.begin() + row->offset, built.session.begin() + row->end + 7);
    };
    const auto kick = containerOf(0);
    const auto layout = PTXTrackMetadataLayout::decode(kick, 0);
    ASSERT_TRUE(layout);
    const auto colour = PTXTrackMetadataLayout::stateFieldOffset(*layout, kick);
    ASSERT_TRUE(colour);
    EXPECT_EQ(std::to_integer<int>(kick[static_cast<std::size_t>(*colour + 1)]), 42);
    // A track without a colour is marked uncoloured (FE FF), not left with the
    // colour of the track the container was taken from.
    const auto snare = containerOf(1);
    const auto snareLayout = PTXTrackMetadataLayout::decode(snare, 0);
    ASSERT_TRUE(snareLayout);
    const auto uncoloured = PTXTrackMetadataLayout::stateFieldOffset(*snareLayout, snare);
    ASSERT_TRUE(uncoloured);
    EXPECT_EQ(std::to_integer<int>(snare[static_cast<std::size_t>(*uncoloured + 1)]), 0xFE);
    EXPECT_EQ(std::to_integer<int>(snare[static_cast<std::size_t>(*uncoloured + 2)]), 0xFF);

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    EXPECT_EQ(PTXGenerationReader::readCountedRegistryTracks(reader).size(), 3u);

    // The display record of a Pro Tools 2019 audio container keeps the comments
    // slot as that version saves it (0xC0 before the length, 0.529... after the
    // text, where the documented slot holds 0x24 and 0.5): the note is written
    // there and read back.
    plan.trackRows[1].notes = "dry, close mic";
    const auto noted = PTXTrackWriter::addTracks(empty, plan, pack, containers);
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(noted.session, "tracks"));
    PTXReader notedReader("noted.ptx");
    notedReader.loadBytes(PTXCrypto::encrypt(noted.session, std::to_integer<std::uint8_t>(noted.session[19])));
    const auto routing = PTXRoutingReader::readRouting(notedReader, PTXGenerationReader::readCountedRegistryTracks(notedReader));
    std::map<std::string, std::string> read;
    for (const auto& [name, text] : routing.trackNotes)
        if (!text.empty()) read[name] = text;
    EXPECT_EQ(read, (std::map<std::string, std::string>{{"Snare", "dry, close mic"}}));

    // A container whose slot is not there (its closing 00 changed): a note fails
    // naming the track when there is no report to take it, and is a report entry
    // when there is; never left out silently.
    auto broken = pack;
    auto& container = broken.templates.back().bytes;
    const Bytes trailer = PTXTestSessions::bytes({0, 0xF1, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xE0, 0x3F});
    const auto slotEnd = std::search(container.begin(), container.end(), trailer.begin(), trailer.end());
    ASSERT_NE(slotEnd, container.end());
    *slotEnd = std::byte{1};
    const auto brokenContainers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &broken, .random = &random, .videoIdentities = ids});
    };
    try {
        PTXTrackWriter::addTracks(empty, plan, broken, brokenContainers);
        FAIL() << "a note was dropped";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::build) throw;
        EXPECT_EQ(std::string(e.what()), "Template not found: track-note slot for Snare");
    }
    std::vector<std::string> notes;
    const auto reported = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write(
            {.block = block, .plan = &p, .pack = &broken, .random = &random, .videoIdentities = ids, .notes = &notes});
    };
    const auto withNote = PTXTrackWriter::addTracks(empty, plan, broken, reported);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(withNote.session, "tracks"));
    EXPECT_EQ(notes, std::vector<std::string>{
                         "Track 'Snare': its comments are not written: its container (ptx.automation.stereo) has no comments slot."});
}

// An audio container whose playlist anchor is not where its pack declares it
// (no site, two sites, a site off the anchor) would write a track whose row
// names no playlist: the build fails naming the track, the template and the
// site, and no session comes out.
TEST(PTXTrackWriterRealSession, AMisplacedPlaylistAnchorFailsNamingTheTemplate) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto good = pack2019();
    const auto anchor = good.templates.back().sites.at("anchorSites").front();
    struct Case {
        const char* name;
        std::optional<std::vector<std::int64_t>> sites;
        const char* message;
    };
    const Case cases[] = {
        {"no sites", std::nullopt, "declared playlist-anchor site of ptx.automation.stereo is missing: no \"anchorSites\""},
        {"two sites", std::vector<std::int64_t>{anchor, anchor + 1},
         "declared playlist-anchor site of ptx.automation.stereo is missing: 2 sites declared, one belongs"},
        {"off the anchor", std::vector<std::int64_t>{anchor + 1},
         "declared playlist-anchor shape changed: ptx.automation.stereo holds no anchor at container byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pack = good;
        auto& sites = pack.templates.back().sites;
        if (c.sites)
            sites["anchorSites"] = *c.sites;
        else
            sites.erase("anchorSites");
        auto random = PTXRandomSource::seeded(3);
        const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
            return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids});
        };
        try {
            PTXTrackWriter::addTracks(empty, planOf({"Kick"}), pack, containers);
            FAIL() << "a track was written without its playlist anchor";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::layout) throw;
            EXPECT_NE(std::string(e.what()).find("track 'Kick'"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A template without a container for the track's format is a failure naming the
// format, never another format's container.
TEST(PTXTrackWriterRealSession, AMissingContainerIsNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto pack = pack2019();
    auto random = PTXRandomSource::seeded(3);
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids});
    };
    for (const auto* format : {"mono", "5.1", "7.1.2"}) {
        try {
            PTXTrackWriter::addTracks(empty, planOf({"A"}, format), pack, containers);
            FAIL() << format << " built without its container";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(std::string(e.what()), std::string("Missing template: ") + format);
        }
    }
}

}  // namespace

namespace {

// The same session description and seed give the same bytes; another seed other random blocks only.
TEST(PTXTrackWriterRealSession, DeterministicGivenTheSeed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto pack = pack2019();
    const auto build = [&](std::uint64_t seed) {
        auto random = PTXRandomSource::seeded(seed);
        const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
            return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids});
        };
        return PTXTrackWriter::addTracks(empty, planOf({"A", "B", "C"}), pack, containers).session;
    };
    EXPECT_EQ(build(11), build(11));
    EXPECT_EQ(build(11).size(), build(12).size());
}

}  // namespace

namespace {

// The view state of the track at `place` in the mix window of a saved session.
Bytes viewStateOf(const Bytes& session, int place) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto settings = PTXStructureIndex::uniqueEntry(index.entries, 0x2587);
    for (auto p = settings->offset + 9; p + 11 <= settings->end; ++p) {
        const auto e = PTXStructureIndex::Entry::read(session, p, settings->end);
        if (e && e->contentType == 0x2589 && (std::to_integer<int>(session[static_cast<std::size_t>(p + 9)]) |
                                              std::to_integer<int>(session[static_cast<std::size_t>(p + 10)]) << 8) == place)
            return {session.begin() + p, session.begin() + e->end};
    }
    return {};
}

// The block tree of a view state: content type, block type and size of every
// block, depth first, and the value byte that closes each 0x203a block.
std::vector<std::string> shapeOf(const Bytes& entry) {
    std::vector<std::string> out;
    const std::function<void(std::int64_t, std::int64_t, int)> walk = [&](std::int64_t from, std::int64_t end, int depth) {
        for (auto p = from; p + 9 <= end;) {
            const auto e = PTXStructureIndex::Entry::read(entry, p, end);
            if (!e) {
                ++p;
                continue;
            }
            auto line = std::string(static_cast<std::size_t>(depth), ' ') + std::to_string(e->contentType) + "/" +
                        std::to_string(e->blockType) + "/" + std::to_string(e->size);
            if (e->contentType == 0x203a) line += " value " + std::to_string(std::to_integer<int>(entry[static_cast<std::size_t>(e->end - 1)]));
            out.push_back(line);
            walk(e->offset + 9, e->end, depth + 1);
            p = e->end;
        }
    };
    walk(9, static_cast<std::int64_t>(entry.size()), 0);
    return out;
}

// The MIDI form of an audio track's view state as Pro Tools 2019 keeps it: the
// view state of "Drums" (Vocal Comping) made into an Instrument's has the block
// tree of the view state of "Inst 1" (Project one), value bytes included.
TEST(PTXTrackWriterRealSession, TheMIDIFormOfA2019ViewState) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto audio = viewStateOf(PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Vocal Comping Session.Edited.ptx")), 0);
    const auto instrument = viewStateOf(PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Project one.ptx")), 0);
    ASSERT_EQ(audio.size(), 262u);
    ASSERT_EQ(instrument.size(), 256u);
    const auto midi = PTXTrackViewStateWriter::midiVariant(audio);
    EXPECT_EQ(midi.size(), instrument.size());
    EXPECT_EQ(u32At(midi, 3) + 7, midi.size());
    EXPECT_EQ(shapeOf(midi), shapeOf(instrument));
}

}  // namespace
