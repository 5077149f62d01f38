/*
 * Checks that further playlists can be added to a session's tracks, and that owner blocks which do
 * not parse are refused with a fixed message. The writer tests start from tracksSession, which
 * lets the track writer put stereo tracks into an empty session and hands back the buffer together
 * with its owner sites; the two travel as a pair, because the sites locate blocks in that buffer.
 * After a write the session is parsed again, and in one test also encrypted and loaded through the
 * reader, so writer and reader have to agree. The layout tests feed small hand-made blocks, or one
 * real catalogue, straight to the parse functions.
 */
#include "VantrelPTXWrite/Playlists/PTXPlaylistWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Playlists/PTXPlaylistOwnerLayout.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;

// Reads `width` bytes at `at` as a little-endian number, starting from the last byte so that the
// first ends up lowest: 15 10 gives 0x1015. There is no bounds check, so callers keep at + width
// inside the buffer and width at 8 or less.
std::uint64_t le(std::span<const std::byte> b, std::int64_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}

// Takes ints so that the tests can mix plain numbers and character literals without casts; each
// one is cut to a single byte.
Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// A stereo audio container of a session saved by Pro Tools 2019.6, as the track writer's template.
TemplatePack pack2019() {
    auto pack = PTXTemplatePack::documentedTemplates();
    const auto donor = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx"));
    const auto index = PTXStructureIndex::build(donor, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    Bytes row;
    // The scan starts 13 bytes into the registry, behind its nine-byte block header and four more
    // bytes, and moves one byte at a time until a block of type 0x261c parses. A filled `row` ends
    // the loop, so the first such row becomes the template.
    for (auto p = registry->offset + 13; p + 9 < registry->end && row.empty(); ++p) {
        const auto entry = PTXStructureIndex::Entry::read(donor, p, registry->end);
        if (entry && entry->contentType == 0x261c) row.assign(donor.begin() + p, donor.begin() + entry->end);
    }
    // The anchor and identity offsets below are measured in this normalised form of the row.
    const auto normalised = *PTXTemplates::normalizeTrackTemplate(row);
    std::vector<std::int64_t> anchors;
    // An anchor is a run of twelve bytes: a zero u32, a u16 of 1, another zero u32 and a u16 of
    // 0xFFFF. The bound q + 12 keeps all four reads inside the row, and starting at 9 leaves out
    // the row's own header.
    for (std::size_t q = 9; q + 12 <= normalised.size(); ++q)
        if (le(normalised, static_cast<std::int64_t>(q), 4) == 0 && le(normalised, static_cast<std::int64_t>(q) + 4, 2) == 1 &&
            le(normalised, static_cast<std::int64_t>(q) + 6, 4) == 0 && le(normalised, static_cast<std::int64_t>(q) + 10, 2) == 0xFFFF)
            anchors.push_back(static_cast<std::int64_t>(q));
    // The identity sites are given for a row whose u32 at 36 is 7, and they move by the
    // difference: a value of 9 gives a shift of 2 and the sites 60, 76 and 178.
    const auto shift = static_cast<std::int64_t>(le(normalised, 36, 4)) - 7;
    pack.templates.push_back({.id = "ptx.automation.stereo",
                              .bytes = row,
                              .sites = {{"anchorSites", anchors}, {"identitySites", {58 + shift, 74 + shift, 176 + shift}}},
                              .origin = {.session = "Reip Test.bak.000.ptx", .note = "its audio track row"}});
    return pack;
}

// A session with the sites of its playlist owners. The sites belong to exactly these bytes, so a
// test that changes the session copies or passes both.
struct Built {
    Bytes session;
    PTXPlaylistOwnerSites sites;
};

// Stereo audio tracks written by the track writer on a 2022.12 empty session.
Built tracksSession(const std::vector<std::string>& names) {
    // Built once and shared by the tests that call this function, since it means loading and
    // indexing the whole donor session.
    static const auto pack = pack2019();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    PTXLayoutPlan plan;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PTXLayoutPlan::TrackRow row;
        row.trackIndex = static_cast<std::int64_t>(i);
        row.name = row.mainPlaylistName = names[i];
        row.kind = "audio";
        row.format = "stereo";
        // The visible ordinal counts from 1, whereas the track index and the video positions count
        // from 0.
        row.visibleOrdinal = static_cast<std::int64_t>(i) + 1;
        row.videoFirstPosition = row.videoLastPosition = static_cast<std::int64_t>(i);
        plan.trackRows.push_back(row);
    }
    // A fixed seed makes the written session the same on every run. The container callback shares
    // this one source by reference, so successive calls go on drawing from it instead of starting
    // again.
    auto random = PTXRandomSource::seeded(7);
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids});
    };
    auto built = PTXTrackWriter::addTracks(empty, plan, pack, containers);
    return {std::move(built.session), built.ownerSites};
}

// The catalogue indices attached to one track: a two-byte count at countOffset, then one u32 per
// playlist, so entry k lies at countOffset + 2 + 4k. The loop trusts the parsed a.count and does
// not read the count again.
std::vector<std::int64_t> attached(const Bytes& session, const PTXPlaylistOwnerLayout::Attachment& a) {
    std::vector<std::int64_t> out;
    for (std::int64_t k = 0; k < a.count; ++k) out.push_back(static_cast<std::int64_t>(le(session, a.countOffset + 2 + 4 * k, 4)));
    return out;
}

TEST(PTXPlaylistWriter, FurtherPlaylistsOfStereoTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto [session, sites] = tracksSession({"Lead Vox", "Gtr"});
    const auto before = PTXPlaylistOwnerLayouts::parse(session, sites);
    ASSERT_EQ(before.catalogueRows.size(), 2u);
    // Taken before the write, because the new timeline rows are expected behind the ones already
    // there and are checked relative to this number.
    const auto timelineRows = static_cast<std::int64_t>(before.timeline.rows.size());
    auto random = PTXRandomSource::seeded(3);
    // "Nobody" matches no track of the session and is passed over without an error, so the result
    // counts 2 + 1 = 3 playlists.
    const auto added = PTXPlaylistWriter::writePlaylists(
        session, {{"Lead Vox", {"Lead Vox.1", "Lead Vox.2"}}, {"Nobody", {"X"}}, {"Gtr", {"Gtr Take 2"}}}, sites, random);
    EXPECT_EQ(added, 3);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "playlists"));

    // Parsed with the same `sites` variable that was given to the writer, so its offsets must fit
    // the grown session.
    const auto layout = PTXPlaylistOwnerLayouts::parse(session, sites);
    std::vector<std::string> names;
    for (const auto& row : layout.catalogueRows) names.push_back(row.name);
    // New rows go behind all existing ones in the order of the request, so the tracks' own
    // playlists keep indices 0 and 1 and the new ones get 2, 3 and 4.
    EXPECT_EQ(names, (std::vector<std::string>{"Lead Vox", "Gtr", "Lead Vox.1", "Lead Vox.2", "Gtr Take 2"}));
    // A stereo playlist takes one timeline row per channel, so three playlists add 3 * 2 = 6 rows.
    ASSERT_EQ(layout.timeline.rows.size(), static_cast<std::size_t>(timelineRows + 6));
    for (std::int64_t c = 0; c < 6; ++c)
        EXPECT_EQ(layout.timeline.rows[static_cast<std::size_t>(timelineRows + c)].label,
                  (std::vector<std::string>{"Lead Vox.1", "Lead Vox.1", "Lead Vox.2", "Lead Vox.2", "Gtr Take 2", "Gtr Take 2"})[static_cast<std::size_t>(c)]);
    // Each new catalogue row names its own timeline rows.
    EXPECT_EQ(le(layout.catalogueRows[2].tail, 5, 2), static_cast<std::uint64_t>(timelineRows));
    // A catalogue row's tail holds one u16 timeline row per channel from offset 5 on, so the
    // second channel is at 7.
    EXPECT_EQ(le(layout.catalogueRows[2].tail, 7, 2), static_cast<std::uint64_t>(timelineRows + 1));
    // Row 4 is the third new playlist. The two before it used four timeline rows, so its first is
    // timelineRows + 4.
    EXPECT_EQ(le(layout.catalogueRows[4].tail, 5, 2), static_cast<std::uint64_t>(timelineRows + 4));
    ASSERT_EQ(layout.attachments.size(), 2u);
    // The first track keeps its own playlist 0 in front and gains 2 and 3; the second keeps 1 and
    // gains 4.
    EXPECT_EQ(attached(session, layout.attachments[0]), (std::vector<std::int64_t>{0, 2, 3}));
    EXPECT_EQ(attached(session, layout.attachments[1]), (std::vector<std::int64_t>{1, 4}));
    // Binding rows: each track's own playlist, then its further ones, numbered on.
    const auto owner = layout.singletonOwner;
    // Two playlists the tracks came with and three added ones make five binding rows.
    ASSERT_EQ(le(session, owner.payloadStart, 4), 5u);
    std::vector<std::uint64_t> bound;
    for (std::int64_t k = 0; k < 5; ++k) {
        // Binding rows are 41 bytes each and follow the four-byte count. Within a row the running
        // number is at 9, counted from 1, and the catalogue index is at 21.
        const auto row = owner.payloadStart + 4 + 41 * k;
        EXPECT_EQ(le(session, row + 9, 4), static_cast<std::uint64_t>(k + 1));
        bound.push_back(le(session, row + 21, 4));
    }
    // The bindings are grouped by track, not by catalogue order: 0, 2, 3 for the first track, then
    // 1, 4 for the second. Appending new rows at the end would give 0, 1, 2, 3, 4 and fail here.
    EXPECT_EQ(bound, (std::vector<std::uint64_t>{0, 2, 3, 1, 4}));

    PTXReader reader("built.ptx");
    // The reader is given the encrypted form, so the names below come back through the path a
    // saved session takes and not from the layout parser used above.
    reader.loadBytes(PTXCrypto::encrypt(session, std::to_integer<std::uint8_t>(session[19])));
    const auto catalogue = PTXPlaylistReader::readPlaylistCatalogueNames(reader);
    EXPECT_EQ(catalogue, names);
    const auto alternates = PTXPlaylistReader::readAlternatePlaylistNames(reader, catalogue, {"Lead Vox", "Gtr"});
    // Each track's playlists, its own (the active one) first.
    EXPECT_EQ(alternates, (std::map<std::string, std::vector<std::string>>{{"Lead Vox", {"Lead Vox", "Lead Vox.1", "Lead Vox.2"}},
                                                                          {"Gtr", {"Gtr", "Gtr Take 2"}}}));
    const auto tracks = PTXPlaylistReader::readTrackPlaylists(reader, catalogue, {"Lead Vox", "Gtr"});
    ASSERT_EQ(tracks.size(), 2u);
    // Adding playlists must not switch a track to one of them; the playlist it had stays active.
    EXPECT_EQ(tracks.at("Lead Vox").activeIndex, 0);
    EXPECT_EQ(tracks.at("Gtr").activeIndex, 0);
}

TEST(PTXPlaylistWriter, NothingToAddLeavesTheSession) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto built = tracksSession({"A"});
    // Three requests that come to nothing: no tracks at all, a known track with an empty list, and
    // a track the session does not hold. Each must return 0 and leave both the bytes and the sites
    // as they were.
    for (const auto& tracks : std::vector<std::vector<PTXPlaylistWriter::TrackPlaylists>>{{}, {{"A", {}}}, {{"B", {"B.1"}}}}) {
        // A fresh copy for each request, so that a change made by one could not hide in the next
        // comparison.
        auto session = built.session;
        auto sites = built.sites;
        auto random = PTXRandomSource::seeded(1);
        EXPECT_EQ(PTXPlaylistWriter::writePlaylists(session, tracks, sites, random), 0);
        EXPECT_EQ(session, built.session);
        EXPECT_EQ(sites, built.sites);
    }
}

// The build's playlist step writes what it can and names the track it cannot
// give further playlists (no playlist of it in the session).
TEST(PTXPlaylistWriter, TheBuildStepNamesATrackWithoutPlaylists) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Only "A" is in the session; "Bus" exists in the spec alone, which is what leads to the note.
    const auto built = tracksSession({"A"});
    PTXSessionBuildState state;
    state.session = built.session;
    state.ownerSites = built.sites;
    PTXTrackSpec a;
    a.name = "A";
    a.playlists = {{.name = "A.1"}};
    PTXTrackSpec bus;
    bus.name = "Bus";
    bus.type = "aux";
    bus.playlists = {{.name = "Bus.1"}, {.name = "Bus.2"}};
    state.spec.tracks = {a, bus};
    auto random = PTXRandomSource::seeded(2);
    PTXPlaylistWriter::hook()(state, random);
    // One note per track lists all its unwritten names. The step does not throw, and "A" still
    // gets its further playlist.
    EXPECT_EQ(state.notes, (std::vector<std::string>{"Track 'Bus': its further playlists 'Bus.1', 'Bus.2' are not written: the "
                                                     "session holds no playlist of that track to add them to."}));
    std::vector<std::string> names;
    for (const auto& row : PTXPlaylistOwnerLayouts::parse(state.session, *state.ownerSites).catalogueRows) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A.1"}));
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(state.session, "playlists"));
}

// The empty playlist blocks of a session without playlists, and their refusals.
TEST(PTXPlaylistOwnerLayout, CatalogueBindingsAndAttachmentsAreCheckedFieldByField) {
    // A block header is 0x5A, a u16 block type, a u32 size and a u16 content type, nine bytes in
    // all. The size counts from the content type on: 0x13 = 19 is 2 for the type, 4 for the zero
    // count and 13 for the footer appended below.
    Bytes catalogue = hex({0x5A, 2, 0, 0x13, 0, 0, 0, 0x15, 0x10, 0, 0, 0, 0});
    const auto footer = PTXPlaylistOwnerLayouts::catalogueFooter();
    catalogue.insert(catalogue.end(), footer.begin(), footer.end());
    const auto [rows, range, form] = PTXPlaylistOwnerLayouts::parseCatalogue(catalogue, 9, static_cast<std::int64_t>(catalogue.size()));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(range.end - range.begin, 13);
    EXPECT_EQ(form, PTXPlaylistOwnerLayout::CatalogueForm::closed);
    // The compact form (Pro Tools 2019 to 2021): no footer, rows of block type 6 up to the end.
    const Bytes compactEmpty = hex({0x5A, 1, 0, 6, 0, 0, 0, 0x15, 0x10, 0, 0, 0, 0});
    const auto bare = PTXPlaylistOwnerLayouts::parseCatalogue(compactEmpty, 9, 13);
    EXPECT_EQ(bare.form, PTXPlaylistOwnerLayout::CatalogueForm::compact);
    EXPECT_EQ(bare.footer, (PTXPlaylistOwnerLayout::Range{13, 13}));
    // One row of 50 bytes: the size 0x2B = 43 plus the seven bytes in front of it. Behind the
    // header come the name's length and seven characters, 23 tail bytes and 7 closing bytes; the
    // tail has the channel count at 1 and the timeline row at 5.
    const auto compactRow = [](int blockType) {
        // "Ac Bass" of a 2019.6 session: mono, timeline row 2.
        Bytes row = hex({0x5A, blockType, 0, 0x2B, 0, 0, 0, 0x14, 0x10, 7, 0, 0, 0, 'A', 'c', ' ', 'B', 'a', 's', 's',
                         0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0});
        return row;
    };
    // A catalogue payload without a block header, which is why these buffers are parsed from 0.
    // `extra` adds zero bytes that the count does not cover.
    const auto compactOf = [&](std::vector<int> blockTypes, int extra) {
        Bytes out = hex({static_cast<int>(blockTypes.size()), 0, 0, 0});
        for (const auto t : blockTypes) {
            const auto row = compactRow(t);
            out.insert(out.end(), row.begin(), row.end());
        }
        out.insert(out.end(), static_cast<std::size_t>(extra), std::byte{0});
        return out;
    };
    const auto one = compactOf({6}, 0);
    const auto parsed = PTXPlaylistOwnerLayouts::parseCatalogue(one, 0, static_cast<std::int64_t>(one.size()));
    ASSERT_EQ(parsed.rows.size(), 1U);
    EXPECT_EQ(parsed.form, PTXPlaylistOwnerLayout::CatalogueForm::compact);
    EXPECT_EQ(parsed.rows[0].name, "Ac Bass");
    EXPECT_EQ(parsed.rows[0].channelCount, 1);
    EXPECT_EQ(parsed.rows[0].tail.size(), 23U);
    EXPECT_EQ(parsed.rows[0].closing, Bytes(7, std::byte{0}));
    // One catalogue must keep to one form, so a row of block type 9 behind one of type 6 is
    // refused.
    const auto mixed = compactOf({6, 9}, 0);
    const auto trailing = compactOf({6}, 3);

    // A binding row of 41 bytes: 0x22 = 34 from the content type on, plus seven. The number goes
    // in little-endian behind the header, and resize fills the rest with zeros.
    const auto binding = [](int number) {
        Bytes row = hex({0x5A, 2, 0, 0x22, 0, 0, 0, 0x2C, 0x20});
        for (int i = 0; i < 4; ++i) row.push_back(static_cast<std::byte>(number >> (8 * i)));
        row.resize(41);
        return row;
    };
    // The binding owner's payload, a count and one row per number. Taking the numbers from the
    // caller makes it possible to build a sequence with a gap.
    const auto owner = [&](std::vector<int> numbers) {
        Bytes out = hex({static_cast<int>(numbers.size()), 0, 0, 0});
        for (const auto n : numbers) {
            const auto row = binding(n);
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // A closed catalogue has to end exactly with its footer, so one more byte is enough to refuse
    // it.
    auto longer = catalogue;
    longer.push_back(std::byte{0});
    const auto ok = owner({1, 2, 3});
    const auto skipped = owner({1, 2, 4});
    // Each case spoils one thing, and the message shows which check caught it. Catalogue bytes 9
    // to 12 are one too few for the u32 count. The shortened bindings end at 127 - 41 + 3 = 89,
    // where two rows and three bytes fit although the count says 3.
    const Case cases[] = {
        {"a byte behind the footer", [&] { PTXPlaylistOwnerLayouts::parseCatalogue(longer, 9, static_cast<std::int64_t>(longer.size())); },
         "Invalid template: playlist catalogue footer"},
        {"no room for the count", [&] { PTXPlaylistOwnerLayouts::parseCatalogue(catalogue, 9, 12); }, "Invalid template: playlist catalogue header"},
        {"rows of both forms", [&] { PTXPlaylistOwnerLayouts::parseCatalogue(mixed, 0, static_cast<std::int64_t>(mixed.size())); },
         "Invalid template: playlist catalogue row"},
        {"bytes behind compact rows", [&] { PTXPlaylistOwnerLayouts::parseCatalogue(trailing, 0, static_cast<std::int64_t>(trailing.size())); },
         "Invalid template: playlist catalogue end"},
        {"binding rows 1, 2, 4", [&] { PTXPlaylistOwnerLayouts::checkBindings(skipped, 0, static_cast<std::int64_t>(skipped.size())); },
         "Invalid template: playlist binding row"},
        {"bytes behind the bindings", [&] { PTXPlaylistOwnerLayouts::checkBindings(ok, 0, static_cast<std::int64_t>(ok.size()) - 41 + 3); },
         "Invalid template: playlist binding row"},
        {"sites in descending order",
         [&] { PTXPlaylistOwnerLayouts::parseAttachments(hex({5, 0, 0, 0, 0, 0, 0, 0}), 0, 8, {{40, 1}, {20, 1}}); },
         "Invalid template: playlist track count"},
        {"a site outside the registry",
         [&] { PTXPlaylistOwnerLayouts::parseAttachments(hex({1, 0, 0, 0, 0, 0, 0, 0}), 0, 8, {{2, 1}}); },
         "Invalid template: playlist track owner boundary 2"},
    };
    // The accepted counterparts: numbers running from 1 without a gap, and owners whose count is
    // zero.
    EXPECT_NO_THROW(PTXPlaylistOwnerLayouts::checkBindings(ok, 0, static_cast<std::int64_t>(ok.size())));
    EXPECT_NO_THROW(PTXPlaylistOwnerLayouts::checkBindings(hex({0, 0, 0, 0}), 0, 4));
    EXPECT_TRUE(PTXPlaylistOwnerLayouts::parseAttachments(hex({0, 0, 0, 0}), 0, 4, {}).empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            // Any other failure code is thrown on, so that it fails the test instead of passing as
            // a refusal.
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The catalogue of a real session Pro Tools 2019.6 saved with 27 playlists (one
// track with ten): the compact form, every row with its name, channel count and
// the timeline rows it names, one after the other.
TEST(PTXPlaylistOwnerLayout, TheCompactCatalogueOfARealSessionParses) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Vocal Comping Session.Edited.ptx"));
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto catalogue = PTXStructureIndex::uniqueEntry(index.entries, 0x1015);
    ASSERT_TRUE(catalogue);
    const auto parsed = PTXPlaylistOwnerLayouts::parseCatalogue(session, catalogue->payloadStart, catalogue->end);
    EXPECT_EQ(parsed.form, PTXPlaylistOwnerLayout::CatalogueForm::compact);
    EXPECT_EQ(parsed.footer.begin, catalogue->end);
    ASSERT_EQ(parsed.rows.size(), 27U);
    // Runs through the whole catalogue and is never reset: a mono row moves it by 1 and a stereo
    // row by 2, which proves that the timeline rows follow each other without gap or overlap.
    std::int64_t nextRow = 0;
    for (const auto& row : parsed.rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.header.blockType, 6);
        const std::int64_t channels = row.name == "Drums" || row.name == "Ac Pno" || row.name == "E Pno (Aux Keys)" ? 2 : 1;
        EXPECT_EQ(row.channelCount, channels);
        // The tail is 21 bytes plus two per channel: 23 for mono and 25 for stereo.
        ASSERT_EQ(row.tail.size(), static_cast<std::size_t>(2 * channels + 21));
        for (std::int64_t c = 0; c < channels; ++c) EXPECT_EQ(le(row.tail, 5 + 2 * c, 2), static_cast<std::uint64_t>(nextRow++));
        // Its closing bytes repeat the lead byte: 01 00 01 for stereo, zeros for mono.
        EXPECT_EQ(row.closing, channels == 2 ? hex({1, 0, 1, 0, 0, 0, 0}) : Bytes(7, std::byte{0}));
    }
    EXPECT_EQ(parsed.rows[17].name, "Meg Solo");
    EXPECT_EQ(parsed.rows[26].name, "Meg Solo.09");
}

TEST(PTXPlaylistWriter, ARosterItCannotFindIsRefusedUnchanged) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto built = tracksSession({"A"});
    const auto layout = PTXPlaylistOwnerLayouts::parse(built.session, built.sites);
    struct Case {
        const char* name;
        std::int64_t owner;
        std::int64_t registry;
        const char* message;
    };
    // The first case points the registry at the catalogue block, the second moves the owner by one
    // byte so that no roster matches it. Different messages show that the two lookups fail
    // separately.
    const Case cases[] = {
        {"no registry there", layout.catalogue.offset, layout.catalogue.offset, "Invalid template: playlist address owner"},
        {"no roster for the owner", layout.catalogue.offset + 1, built.sites.sessionRegistry, "Invalid template: playlist address child roster"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = built.session;
        try {
            PTXPlaylistWriter::extendAddressRoster(session, c.owner, layout.catalogue.size, 0x1014, {layout.catalogueRows[0].header.offset},
                                                   c.registry);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refusal must come before the first edit, since the caller's buffer is changed in place
        // and there is no copy to go back to.
        EXPECT_EQ(session, built.session);
    }
}

}  // namespace
