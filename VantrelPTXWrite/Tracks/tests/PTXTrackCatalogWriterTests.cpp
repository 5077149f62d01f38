#include "VantrelPTXWrite/Tracks/PTXTrackCatalogWriter.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace W = PTXTrackCatalogWriter;
using Track = PTXTrackCatalogWriter::Track;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t u16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<int>(b[at]) | std::to_integer<int>(b[at + 1]) << 8);
}
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)};
}
Bytes text(std::string_view s) {
    Bytes out;
    for (const char c : s) out.push_back(static_cast<std::byte>(c));
    return out;
}

// A catalogue as the track writer cuts it from the empty session: 19 bytes, the
// header (size 19), a zero row count and the first 6 bytes of the footer block.
Bytes emptyCatalogue(std::uint16_t contentType) {
    Bytes b = bytes({0x5A, 0x01, 0x00, 19, 0, 0, 0});
    appendU16(b, contentType);
    appendU32(b, 0);
    append(b, bytes({0x5A, 0x02, 0x00, 0x06, 0x00, 0x00}));
    return b;
}

Track track(std::string name, std::string kind = "audio", std::string format = "mono", std::int64_t number = 1) {
    return {.name = name, .playlistName = name, .kind = std::move(kind), .format = std::move(format), .rosterNumber = number};
}

TEST(PTXTrackCatalogWriter, TimelineRowsOnePerChannelBeforeTheFooter) {
    const auto owner = emptyCatalogue(0x1054);
    const std::vector<Track> tracks{track("Audio 1"), track("Aux", "aux"), track("Sur", "audio", "5.1")};
    const auto grown = W::writeTimelineRows(owner, tracks);
    // 1 + 6 rows of 26 and 22 bytes; the footer keeps its place at the end.
    ASSERT_EQ(grown.size(), 19u + 26 + 6 * 22);
    EXPECT_EQ(u32At(grown, 3), grown.size());
    EXPECT_EQ(u32At(grown, 9), 7u);
    EXPECT_EQ(slice(grown, 13, 26), [] {
        Bytes row = bytes({0x5A, 0x03, 0x00, 19, 0, 0, 0, 0x52, 0x10, 7, 0, 0, 0});
        append(row, text("Audio 1"));
        append(row, bytes({0, 0, 0, 0, 1, 0}));
        return row;
    }());
    EXPECT_EQ(slice(grown, grown.size() - 6, 6), slice(owner, 13, 6));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(slice(grown, 39 + 22 * static_cast<std::size_t>(k) + 13, 3), text("Sur"));
}

TEST(PTXTrackCatalogWriter, CataloguesWithoutFooterFail) {
    Bytes noFooter = emptyCatalogue(0x1054);
    noFooter[13] = std::byte{0};
    const struct {
        Bytes (*write)(std::span<const std::byte>, std::span<const Track>);
        const char* message;
    } cases[] = {{W::writeTimelineRows, "Missing footer in timeline owner (0x1054)"},
                 {W::writePlaylistCatalogueRows, "Missing footer in playlist catalogue (0x1015)"}};
    for (const auto& c : cases) {
        try {
            c.write(noFooter, std::vector<Track>{track("A")});
            FAIL() << "no footer accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Pro Tools 2019 saves both catalogues as the header and the row count alone (no
// footer block, the size field 7 short of the length): rows go at the end, and a
// playlist row ends after its track identity's 7 bytes, as in the sessions it saves.
TEST(PTXTrackCatalogWriter, FooterlessCataloguesOfPro_Tools_2019) {
    const auto footerless = [](std::uint16_t type) {
        return bytes({0x5A, 0x01, 0x00, 0x06, 0, 0, 0, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8), 0, 0, 0, 0});
    };
    const std::vector<Track> tracks{track("Drums", "audio", "stereo"), track("Aux", "aux"), track("Bass")};
    const auto timeline = W::writeTimelineRows(footerless(0x1054), tracks);
    EXPECT_EQ(u32At(timeline, 3) + 7, timeline.size());
    EXPECT_EQ(u32At(timeline, 9), 3u);
    EXPECT_EQ(timeline.size(), 13u + 2 * 24 + 23);

    const auto catalogue = W::writePlaylistCatalogueRows(footerless(0x1015), tracks);
    EXPECT_EQ(u32At(catalogue, 3) + 7, catalogue.size());
    EXPECT_EQ(u32At(catalogue, 9), 2u);
    // The stereo row as Pro Tools 2019.6 wrote the track "Drums", with this track's identity.
    Bytes drums = bytes({0x5A, 0x06, 0x00, 0x2B, 0, 0, 0, 0x14, 0x10, 5, 0, 0, 0});
    append(drums, text("Drums"));
    append(drums, bytes({1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(drums, PTXLayoutPlans::trackObjectID(-1, true));
    append(drums, bytes({1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(slice(catalogue, 13, drums.size()), drums);
    // The mono row: its one channel follows the stereo row's two.
    Bytes bass = bytes({0x5A, 0x06, 0x00, 0x28, 0, 0, 0, 0x14, 0x10, 4, 0, 0, 0});
    append(bass, text("Bass"));
    append(bass, bytes({0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(bass, PTXLayoutPlans::trackObjectID(1, true));
    append(bass, Bytes(7, std::byte{0}));
    EXPECT_EQ(slice(catalogue, 13 + drums.size(), bass.size()), bass);
    EXPECT_EQ(catalogue.size(), 13 + drums.size() + bass.size());
}

// The body of a playlist row by format: its length, and the channels its track takes.
TEST(PTXTrackCatalogWriter, PlaylistRowBodiesByFormat) {
    const struct {
        const char* format;
        std::size_t body;
        std::uint16_t channels;
        std::uint8_t code;
    } cases[] = {{"mono", 33, 1, 0},  {"stereo", 39, 2, 1},  {"3.0", 45, 3, 2},     {"5.1", 63, 6, 6},
                 {"7.1", 75, 8, 14},  {"7.1.2", 87, 10, 17}, {"5.0.2", 69, 7, 5},   {"odd", 33, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::vector<Track> tracks{track("P", "audio", c.format), track("Next")};
        const auto grown = W::writePlaylistCatalogueRows(emptyCatalogue(0x1015), tracks);
        const auto rowSize = 1 + 13 + c.body;  // declared: L + 13 + B
        ASSERT_EQ(u32At(grown, 13 + 3), rowSize);
        // The format record closes the row with its own code (footer mode).
        EXPECT_EQ(std::to_integer<int>(grown[13 + rowSize + 1]), c.code);
        // The next track's first channel number follows this track's channels.
        const auto next = 13 + rowSize + 7;
        EXPECT_EQ(u16At(grown, next + 13 + 4 + 5), c.channels);
        EXPECT_EQ(u32At(grown, 9), 2u);
        EXPECT_EQ(u32At(grown, 3), grown.size());
    }
}

TEST(PTXTrackCatalogWriter, MonoPlaylistRowBytes) {
    const auto grown = W::writePlaylistCatalogueRows(emptyCatalogue(0x1015), std::vector<Track>{track("Audio 1")});
    Bytes want = bytes({0x5A, 0x09, 0x00, 53, 0, 0, 0, 0x14, 0x10, 7, 0, 0, 0});
    append(want, text("Audio 1"));
    append(want, bytes({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, 0x92, 0x5A, 0xA9, 0xE5, 0xB8, 0xC3, 0x9D, 0x1C,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    append(want, Bytes(7, std::byte{0}));
    EXPECT_EQ(slice(grown, 13, want.size()), want);
    EXPECT_EQ(grown.size(), 19 + want.size());
}

TEST(PTXTrackCatalogWriter, OnlyAudioTypeTracksGetPlaylistRows) {
    const std::vector<Track> tracks{track("Aux", "aux"), track("Fold", "folder"), track("Audio"), track("M", "MIDI")};
    const auto grown = W::writePlaylistCatalogueRows(emptyCatalogue(0x1015), tracks);
    EXPECT_EQ(u32At(grown, 9), 1u);
    EXPECT_EQ(slice(grown, 13 + 13, 5), text("Audio"));
    EXPECT_EQ(u16At(grown, 13 + 18 + 5), 0);  // channel numbers start at 0 for the first audio track
}

TEST(PTXTrackCatalogWriter, AfterAnExistingRowEachRowClosesThePrevious) {
    // A catalogue already holding one row: new rows go behind it, each preceded by
    // the format record of the track before it.
    Bytes catalogue = bytes({0x5A, 0x01, 0x00, 0, 0, 0, 0, 0x15, 0x10, 1, 0, 0, 0});
    Bytes row = bytes({0x5A, 0x09, 0x00, 30, 0, 0, 0, 0x14, 0x10});
    append(row, Bytes(21, std::byte{0}));
    append(catalogue, row);
    append(catalogue, Bytes(7, std::byte{0}));  // the row's closing record
    append(catalogue, bytes({0x5A, 0x02, 0x00, 0x06, 0x00, 0x00}));
    catalogue[3] = static_cast<std::byte>(catalogue.size());
    const std::vector<Track> tracks{track("S", "audio", "stereo"), track("M")};
    const auto grown = W::writePlaylistCatalogueRows(catalogue, tracks);
    const std::size_t at = 13 + 30;
    EXPECT_EQ(std::to_integer<int>(grown[at + 1]), 0);  // "mono" before the first new track
    const auto first = u32At(grown, at + 7 + 3);
    EXPECT_EQ(std::to_integer<int>(grown[at + 7 + first + 1]), 1);  // the stereo track closes its row
    EXPECT_EQ(u32At(grown, 3), grown.size());
}

TEST(PTXTrackCatalogWriter, VideoRegistryRows) {
    const auto empty = bytes({0x5A, 0x01, 0x00, 6, 0, 0, 0, 0x55, 0x10, 0, 0, 0, 0});
    EXPECT_EQ(W::writeVideoRegistry(empty, std::vector<Track>{track("Audio")}), empty);
    const auto one = W::writeVideoRegistry(empty, std::vector<Track>{track("A"), track("Picture", "video")});
    Bytes want = bytes({0x5A, 0x01, 0x00, 30, 0, 0, 0, 0x55, 0x10, 1, 0, 0, 0, 0x5A, 0x01, 0x00, 17, 0, 0, 0, 0x53, 0x10, 7, 0, 0, 0});
    append(want, text("Picture"));
    append(want, Bytes(4, std::byte{0}));
    EXPECT_EQ(one, want);
    const auto shortName = W::writeVideoRegistry(empty, std::vector<Track>{track("V", "video")});
    EXPECT_EQ(u32At(shortName, 13 + 3), 13u);
    EXPECT_EQ(u32At(shortName, 13 + 9), 1u);
    EXPECT_EQ(slice(shortName, 13 + 13, 3), bytes({0x56, 0, 0}));
    EXPECT_EQ(shortName.size(), 13u + 20);
}

// The track type catalogue as every empty session Pro Tools saved holds it.
Bytes emptyTrackTypeCatalogue() {
    return bytes({0x5A, 0x05, 0x00, 15, 0, 0, 0, 0x07, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
}

// The rows follow the count directly and end in 16 zero bytes of their own; the
// block's size counts from its byte 7, as in the sessions Pro Tools saved.
TEST(PTXTrackCatalogWriter, TrackTypeRowsForEveryTrack) {
    const Bytes catalogue = emptyTrackTypeCatalogue();
    const auto one = W::writeTrackTypeRows(catalogue, std::vector<Track>{track("Audio 1")}, {});
    ASSERT_EQ(one.size(), 78u);
    EXPECT_EQ(u32At(one, 3), 71u);
    EXPECT_EQ(slice(one, 17, 5), bytes({1, 1, 0, 0, 0}));
    EXPECT_EQ(slice(one, 22, 9), bytes({0x5A, 0x01, 0x00, 49, 0, 0, 0, 0x0B, 0x21}));
    EXPECT_EQ(slice(one, 22 + 32, 8), bytes({0x92, 0x5A, 0xA9, 0xE5, 0xB7, 0xC3, 0x9D, 0x1C}));
    EXPECT_EQ(slice(one, 22 + 40, 16), Bytes(16, std::byte{0}));

    const Bytes videoID = bytes({1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<Track> kinds{track("a", "audio"), track("v", "video"), track("f", "folder"), track("r", "routing_folder"),
                                   track("x", "aux"),   track("m", "MIDI"),  track("i", "Instrument"), track("w", "master")};
    const auto all = W::writeTrackTypeRows(catalogue, kinds, {{1, videoID}});
    const std::uint8_t codes[] = {0, 8, 11, 2, 2, 1, 7, 0};
    for (std::size_t t = 0; t < kinds.size(); ++t) {
        const auto row = 22 + t * 50;
        EXPECT_EQ(std::to_integer<int>(all[row + 12]), codes[t]) << kinds[t].kind;
    }
    EXPECT_EQ(slice(all, 22 + 50 + 26, 8), videoID);
    EXPECT_EQ(u32At(all, 18), kinds.size());
    EXPECT_THAT([&] { W::writeTrackTypeRows(slice(catalogue, 0, 15), kinds, {}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
}

// A roster as the empty session holds it: 27 leading bytes, the fixed marker
// data, then the tail (here one 0x4422 block).
Bytes emptyRoster() {
    Bytes b = bytes({0x5A, 0x01, 0x00, 0, 0, 0, 0, 0x19, 0x25});
    append(b, Bytes(18, std::byte{0}));
    append(b, Bytes(6, std::byte{0}));
    append(b, bytes({0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    append(b, bytes({0x5A, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x16, 0x27, 0x00, 0x00, 0x00, 0x00}));
    append(b, block(1, 0x4422, Bytes(120, std::byte{0})));
    b[3] = static_cast<std::byte>(b.size());
    return b;
}

TEST(PTXTrackCatalogWriter, RosterEntriesAndTwoRowLists) {
    const auto roster = emptyRoster();
    const std::vector<Track> tracks{track("Audio 1", "audio", "mono", 1), track("Audio 2", "audio", "mono", 2)};
    const auto grown = W::writeRoster(roster, tracks, {}, false);
    const std::size_t entries = 2 * (7 + 27), rows = 2 * (7 + 79), tail = 129;
    ASSERT_EQ(grown.size(), 27 + entries + rows + 4 + rows + 2 + 23 + tail);
    EXPECT_EQ(u32At(grown, 3), grown.size());
    EXPECT_EQ(u32At(grown, 23), 2u);
    Bytes entry = bytes({0, 0, 7, 0, 0, 0});
    append(entry, text("Audio 1"));
    append(entry, bytes({0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, 0x92, 0x5A, 0xA9, 0xE5, 0xB7, 0xC3, 0x9D, 0x1C, 1, 0, 0}));
    EXPECT_EQ(slice(grown, 27, entry.size()), entry);
    const auto list1 = 27 + entries;
    EXPECT_EQ(u32At(grown, list1 + 3), 79u);
    EXPECT_EQ(slice(grown, list1 + 79, 7), bytes({1, 1, 0, 0, 0, 0xFE, 0xFF}));
    EXPECT_EQ(u32At(grown, list1 + rows), 2u);
    EXPECT_EQ(slice(grown, list1 + rows + 4, rows), slice(grown, list1, rows));
    // What follows the lists is the empty session's, byte for byte: the marker
    // data and the tail (no byte 89 before the end is set: it lies in whatever
    // block the empty session ends with).
    EXPECT_EQ(slice(grown, list1 + rows + 4 + rows, 2 + 23 + tail), slice(roster, 31, 2 + 23 + tail));
}

// The roster rows of the two forms, byte for byte: Pro Tools 2019 (version byte
// 0x0a) writes block type 7 rows that end with the 0x4420 block and one 00 (the
// row of "Click 1", a mono aux track of Project one, with our identity); the later
// form goes on with the folder flag, the layout code and the closing record.
TEST(PTXTrackCatalogWriter, RosterRowsOfBothForms) {
    const Bytes identity = bytes({0x92, 0x5A, 0xA9, 0xE5, 0xB7, 0xC3, 0x9D, 0x1C});
    Bytes common = bytes({2, 0, 7, 0, 0, 0});
    append(common, text("Click 1"));
    append(common, bytes({0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(common, identity);
    append(common, bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(common, identity);
    append(common, bytes({0, 0, 0x5A, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20, 0x44, 0x00, 0x00}));
    Bytes type7 = common;
    append(type7, bytes({0}));
    Bytes type10 = common;
    append(type10, bytes({0, 0, 0, 0, 1, 1, 0, 0, 0, 0xFE, 0xFF}));
    const struct {
        const char* name;
        W::RosterForm form;
        Bytes row;
    } cases[] = {{"block type 7", W::RosterForm::type7, block(7, 0x251a, type7)},
                 {"block type 10", W::RosterForm::type10, block(10, 0x251a, type10)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grown = W::writeRoster(emptyRoster(), std::vector<Track>{track("Click 1", "aux", "mono", 2)}, {}, false, c.form);
        const std::size_t list1 = 27 + 34;
        EXPECT_EQ(slice(grown, list1, c.row.size()), c.row);
        EXPECT_EQ(u32At(grown, list1 + c.row.size()), 1u);
        EXPECT_EQ(slice(grown, list1 + c.row.size() + 4, c.row.size()), c.row);
        EXPECT_EQ(u32At(grown, 3), grown.size());
    }
    // A hidden track keeps number 0 in the shorter form too (its hidden state is
    // in its view state there).
    Track hidden = track("h", "audio", "stereo", 4);
    hidden.hidden = true;
    const auto grown = W::writeRoster(emptyRoster(), std::vector<Track>{hidden}, {}, false, W::RosterForm::type7);
    EXPECT_EQ(u16At(grown, 27 + 28 + 34), 0);
    // The shorter form has no folder byte: a routing folder is refused by name
    // rather than written as an aux track; the longer form flags it.
    const std::vector<Track> routing{track("Keys Bus", "routing_folder", "stereo", 1)};
    try {
        W::writeRoster(emptyRoster(), routing, {}, false, W::RosterForm::type7);
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_NE(std::string(e.what()).find("no folder flag for routing folder 'Keys Bus'"), std::string::npos) << e.what();
    }
    const auto flagged = W::writeRoster(emptyRoster(), routing, {}, false, W::RosterForm::type10);
    // The row after the 27-byte head and the entry (27 bytes + the name): its
    // header, type, name, kind, identity field, number, 8 zeros, identity field,
    // layout and the 0x4420 block, then the folder byte.
    const std::size_t name = std::string("Keys Bus").size();
    const auto row = 27 + 27 + name;
    const auto folderByte = row + 9 + 2 + 4 + name + 1 + 9 + 8 + 2 + 8 + 4 + 8 + 2 + 11;
    EXPECT_EQ(std::to_integer<int>(flagged[folderByte]), 1);
}

// The form follows the session's version byte (the block type of the 0x2067
// block at byte 31), as the timeline items do.
TEST(PTXTrackCatalogWriter, RosterFormByVersionByte) {
    const auto session = [](std::uint8_t version, std::uint16_t contentType) {
        Bytes b(31, std::byte{0});
        append(b, bytes({0x5A, version, 0, 4, 0, 0, 0}));
        appendU16(b, contentType);
        append(b, bytes({0, 0}));
        return b;
    };
    EXPECT_EQ(W::rosterFormOf(session(0x0a, 0x2067)), W::RosterForm::type7);
    EXPECT_EQ(W::rosterFormOf(session(0x0b, 0x2067)), W::RosterForm::type10);
    const struct {
        Bytes session;
        const char* message;
    } refused[] = {
        {session(0x0c, 0x2067), "Invalid template: session roster form: no roster row form is known for version byte 12 (byte 32)"},
        {session(0x0a, 0x2068), "Invalid template: session roster form: the session does not start with its version block (0x2067 at byte 31)"},
        {Bytes(20, std::byte{0}), "Invalid template: session roster form: the session does not start with its version block (0x2067 at byte 31)"},
    };
    for (const auto& r : refused) {
        try {
            W::rosterFormOf(r.session);
            ADD_FAILURE() << "accepted: " << r.message;
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
}

// What the empty session's roster holds after its lists stays: its first byte,
// the bit depth (0x20 here) and the 0x2716 block; the interleaved byte says
// whether the session is interleaved, whatever the empty session's says. A roster whose
// lists are not followed by the 0x2716 block, or that already lists tracks, is
// refused rather than rebuilt around it.
TEST(PTXTrackCatalogWriter, RosterKeepsWhatFollowsItsLists) {
    auto roster = emptyRoster();
    roster[31] = std::byte{1};
    roster[33] = std::byte{0x20};
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved);
        const auto grown = W::writeRoster(roster, std::vector<Track>{track("a")}, {}, interleaved);
        const auto pair = grown.size() - 129 - 13 - 12;
        EXPECT_EQ(slice(grown, pair, 12), bytes({1, interleaved ? 1 : 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    roster[32] = std::byte{1};
    const auto cleared = W::writeRoster(roster, std::vector<Track>{track("a")}, {}, false);
    EXPECT_EQ(std::to_integer<int>(cleared[cleared.size() - 129 - 13 - 11]), 0)
        << "an interleaved empty session's byte, for a session that is not interleaved";

    auto noMarker = emptyRoster();
    noMarker[31 + 12 + 7] = std::byte{0x17};
    auto listed = emptyRoster();
    listed[23] = std::byte{1};
    const struct {
        const char* name;
        Bytes roster;
        const char* message;
    } refused[] = {
        {"no 0x2716 block", noMarker, "Invalid template: session roster: no 0x2716 block after its lists (byte 31)"},
        {"a track already listed", listed, "Invalid template: session roster: the empty session's roster already lists tracks"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        try {
            W::writeRoster(r.roster, std::vector<Track>{track("a")}, {}, false);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
}

// The documented empty roster ends with a 0x251b block of 0x251c rows: byte 6 of
// the first row's payload is set. The byte 89 before the roster's end, where the
// documented roster has it, lies elsewhere in the rosters Pro Tools saved (a
// 0x4421 record of 2022.12, the last row of a 2019 roster): it stays.
TEST(PTXTrackCatalogWriter, RosterFlagOfTheFirst251cRow) {
    auto roster = emptyRoster();
    roster.resize(roster.size() - 129);
    Bytes rows = block(1, 0x251c, Bytes(20, std::byte{0}));
    append(rows, block(1, 0x251c, Bytes(20, std::byte{0})));
    append(roster, block(1, 0x251b, rows));
    append(roster, block(1, 0x4422, Bytes(120, std::byte{0})));
    roster[3] = static_cast<std::byte>(roster.size());
    const auto grown = W::writeRoster(roster, std::vector<Track>{track("a")}, {}, false);
    const auto first = grown.size() - 129 - (9 + 2 * 29);
    ASSERT_EQ(u16At(grown, first + 9 + 7), 0x251c);
    EXPECT_EQ(std::to_integer<int>(grown[first + 9 + 15]), 1);
    EXPECT_EQ(std::to_integer<int>(grown[first + 9 + 29 + 15]), 0) << "only the first row";
    EXPECT_EQ(std::to_integer<int>(grown[grown.size() - 89]), 0);
}

// Codes of a roster row by kind and format: type, kind code, number, layout J,
// folder flag P and the closing record's first and third bytes.
TEST(PTXTrackCatalogWriter, RosterCodesByKind) {
    const struct {
        Track t;
        std::uint8_t type, kind;
        std::uint16_t number;
        std::uint8_t layout, folder, shown, midi;
    } cases[] = {
        {track("a", "audio", "mono", 3), 0, 0, 3, 0, 0, 1, 0},
        {{.name = "h", .playlistName = "h", .kind = "audio", .format = "stereo", .rosterNumber = 4, .hidden = true}, 0, 1, 0, 1, 0, 0, 0},
        {track("m", "MIDI", "mono", 5), 1, 0, 5, 0, 0, 1, 1},
        {track("i", "Instrument", "stereo", 6), 7, 1, 6, 1, 0, 1, 1},
        {track("v", "video", "mono", 7), 8, 12, 0, 12, 0, 1, 0},
        {track("f", "folder", "stereo", 8), 11, 0, 8, 0, 1, 1, 0},
        {track("r", "routing_folder", "mono", 9), 2, 0, 9, 0, 1, 1, 0},
        {track("x", "aux", "5.1", 10), 2, 6, 10, 6, 0, 1, 0},
        {track("s", "audio", "7.1.2", 11), 0, 14, 11, 17, 0, 1, 0},
        {track("q", "audio", "7.1.4", 12), 0, 10, 12, 14, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t.name + " " + c.t.kind + " " + c.t.format);
        const auto grown = W::writeRoster(emptyRoster(), std::vector<Track>{c.t}, {}, false);
        const std::size_t row = 27 + 28;  // one-letter name: entry of 28 bytes
        EXPECT_EQ(std::to_integer<int>(grown[27]), c.type);
        EXPECT_EQ(std::to_integer<int>(grown[27 + 7]), c.kind);
        EXPECT_EQ(u16At(grown, 27 + 25), c.number);
        EXPECT_EQ(std::to_integer<int>(grown[row + 9]), c.type);
        EXPECT_EQ(u16At(grown, row + 34), c.number);
        EXPECT_EQ(std::to_integer<int>(grown[row + 56]), c.layout);
        EXPECT_EQ(std::to_integer<int>(grown[row + 69]), c.folder);
        EXPECT_EQ(std::to_integer<int>(grown[row + 71]), c.layout);
        EXPECT_EQ(std::to_integer<int>(grown[row + 73]), c.shown);
        EXPECT_EQ(std::to_integer<int>(grown[row + 75]), c.midi);
    }
}

// The track count follows the list of u16 values counted at byte 19: none in an
// empty session (count at 23), one in the sessions Pro Tools saved with tracks
// (count at 25), which the written roster keeps.
TEST(PTXTrackCatalogWriter, RosterCountFollowsTheListAtByte19) {
    const auto withList = [](std::uint32_t listed, Bytes values) {
        Bytes b = emptyRoster();
        b[19] = static_cast<std::byte>(listed & 0xFF);
        b[20] = static_cast<std::byte>(listed >> 8 & 0xFF);
        b[21] = static_cast<std::byte>(listed >> 16 & 0xFF);
        b[22] = static_cast<std::byte>(listed >> 24 & 0xFF);
        b.insert(b.begin() + 23, values.begin(), values.end());
        b[3] = static_cast<std::byte>(b.size());
        return b;
    };
    const struct {
        const char* name;
        Bytes roster;
        std::size_t countAt;
        Bytes kept;
    } cases[] = {{"no list", emptyRoster(), 23, {}},
                 {"one value", withList(1, bytes({3, 0})), 25, bytes({3, 0})},
                 {"two values", withList(2, bytes({3, 0, 7, 0})), 27, bytes({3, 0, 7, 0})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grown = W::writeRoster(c.roster, std::vector<Track>{track("Audio 1"), track("Audio 2")}, {}, false);
        EXPECT_EQ(u32At(grown, c.countAt), 2u);
        EXPECT_EQ(slice(grown, 23, c.kept.size()), c.kept);
        EXPECT_EQ(u32At(grown, c.countAt + 4 + 2), 7u) << "the first entry's name length";
        EXPECT_EQ(slice(grown, c.countAt + 4 + 6, 7), text("Audio 1"));
    }
    try {
        W::writeRoster(withList(0x10000, {}), std::vector<Track>{track("a")}, {}, false);
        FAIL() << "a list longer than the roster was read";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_EQ(std::string(e.what()),
                  "Invalid template: session roster: the list at byte 19 counts 65536 values, more than the block holds");
    }
}

TEST(PTXTrackCatalogWriter, RosterInterleavedFlagAndMissingTail) {
    const auto grown = W::writeRoster(emptyRoster(), std::vector<Track>{track("a")}, {}, true);
    const auto marker = grown.size() - 129 - 13;
    EXPECT_EQ(slice(grown, marker - 12, 2), bytes({0, 1}));
    Bytes bare = emptyRoster();
    bare.resize(35);
    try {
        W::writeRoster(bare, std::vector<Track>{track("a")}, {}, false);
        FAIL() << "a roster without its tail was accepted";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_EQ(std::string(e.what()), "Missing entry: tail in");
    }
}

TEST(PTXTrackCatalogWriter, IdentitiesAndTables) {
    EXPECT_EQ(W::objectID(4, {}), bytes({0xF8, 0xFF, 0xB4, 0xE5, 0x90, 0xB9, 0x51, 0x8F}));
    EXPECT_EQ(W::objectID(7, {}), bytes({0xFB, 0xFF, 0xB4, 0xE5, 0x90, 0xB9, 0x51, 0x8F}));
    EXPECT_EQ(W::objectID(7, {{7, bytes({9, 9, 9, 9, 9, 9, 9, 9})}}), bytes({9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(W::channelCount("7.1.2"), 10);
    EXPECT_EQ(W::bedChannelCount("7.1.2"), 8);
    EXPECT_EQ(W::formatCode("7.1.2"), 17);  // the immersive format code wins over the table's 10
    EXPECT_EQ(W::formatCode("5.1"), 6);
    EXPECT_EQ(W::channelCount("odd"), 1);
    EXPECT_EQ(W::formatCode("odd"), 0);
}

TEST(PTXTrackCatalogWriter, WithoutAudioTracksTheAudioCataloguesStay) {
    W::Input input{.sourceFamilies = {.timelineOwner = emptyCatalogue(0x1054),
                                      .videoRegistry = bytes({0x5A, 0x01, 0x00, 6, 0, 0, 0, 0x55, 0x10, 0, 0, 0, 0}),
                                      .playlistCatalogue = emptyCatalogue(0x1015),
                                      .trackTypeCatalogue = emptyTrackTypeCatalogue(),
                                      .countedTrackRegistry = emptyRoster()},
                   .tracks = {track("Aux", "aux"), track("M", "MIDI")}};
    const auto out = W::write(input);
    EXPECT_EQ(out.timelineOwner, input.sourceFamilies.timelineOwner);
    EXPECT_EQ(out.playlistCatalogue, input.sourceFamilies.playlistCatalogue);
    EXPECT_NE(out.trackTypeCatalogue, input.sourceFamilies.trackTypeCatalogue);
    input.hasAudioTracks = true;
    input.tracks.push_back(track("A"));
    const auto withAudio = W::write(input);
    EXPECT_EQ(u32At(withAudio.timelineOwner, 9), 1u);
    EXPECT_EQ(u32At(withAudio.playlistCatalogue, 9), 1u);
}

}  // namespace
