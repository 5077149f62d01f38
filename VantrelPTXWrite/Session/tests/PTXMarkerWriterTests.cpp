/*
 * Tests marker writing at two levels. The first tests build a donor row byte by byte, parse it and
 * write rows from the result, so they need no session files and can name exact offsets. The later
 * ones harvest a template pack from real sessions, build or patch a session with it and read the
 * markers back; they skip when the fixtures are absent. Refusals are checked by message, because
 * the text has to tell the user which marker, pack or byte is at fault.
 */
#include "VantrelPTXWrite/Session/PTXMarkerWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;
using Bytes = std::vector<std::byte>;

// Appends the low `width` bytes, least significant first: 0x2077 in two bytes becomes 77 20.
// Higher bytes of the value are dropped silently.
void put(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}
void fill(Bytes& out, std::size_t n, std::uint8_t value) { out.insert(out.end(), n, std::byte{value}); }

// A point-marker row as Pro Tools 2019.6 saves it, for `tracks` tracks, named "PIC".
Bytes donorRow(std::uint32_t tracks) {
    // Each append fixes the offsets the tests below rely on, so inserting or resizing a field here
    // shifts them. With the name "PIC" the positions start at 22 and 30 and the track count at 88;
    // a one-byte name moves these to 20, 28 and 86.
    Bytes row;
    put(row, 0x5A, 1);
    put(row, 14, 2);
    put(row, 0, 4);  // size, set at the end
    put(row, 0x2077, 2);
    put(row, 1, 2);   // number
    put(row, 3, 1);   // samples
    put(row, 9, 1);   // point
    put(row, 0, 2);
    put(row, 3, 4);
    for (const char c : std::string("PIC")) row.push_back(static_cast<std::byte>(c));
    // The position is held twice, each time as five bytes of value and three more, the last of
    // which tells ticks from samples.
    for (int i = 0; i < 2; ++i) {
        put(row, 48000, 5);
        put(row, 0, 3);
    }
    fill(row, 6, 0);
    put(row, 0xBFF0, 2);
    fill(row, 13, 0xFF);
    put(row, 0xBF, 1);
    fill(row, 7, 0xFF);
    put(row, 0xBF, 1);
    fill(row, 7, 0);
    put(row, 0x40, 1);
    fill(row, 7, 0);
    put(row, 0x40, 1);
    fill(row, 4, 0xFF);
    // The track count governs two runs: one byte per track here, and one block per track after the
    // second count further down. Both counts must agree.
    put(row, tracks, 4);
    fill(row, tracks, 0);
    put(row, 1, 1);  // the record after the per-track bytes
    fill(row, 16, 0);
    fill(row, 4, 0xFF);
    fill(row, 12, 0);
    fill(row, 4, 0xFF);
    fill(row, 12, 0);
    put(row, 0xFFFE, 2);  // kind word
    put(row, tracks, 4);
    // Each block is 17 bytes: a 7-byte header and the 10 bytes its size value announces, namely a
    // 2-byte content type, FF four times and zero four times.
    for (std::uint32_t t = 0; t < tracks; ++t) {
        put(row, 0x5A, 1);
        put(row, 3, 2);
        put(row, 10, 4);
        put(row, 0x2506, 2);
        fill(row, 4, 0xFF);
        fill(row, 4, 0);
    }
    fill(row, 21, 0);
    fill(row, 2, 0xFF);
    // These 16 bytes are followed by 8 of FF, so they lie from 24 to 8 bytes before the row's end,
    // whatever the name length and track count.
    fill(row, 16, 0xAB);  // identifier
    fill(row, 8, 0xFF);
    // The size leaves out the 7 header bytes before the content type and is known only once the
    // row is complete. A row for one track is 212 bytes long, so it stores 205.
    const auto size = row.size() - 7;
    for (int i = 0; i < 4; ++i) row[3 + static_cast<std::size_t>(i)] = static_cast<std::byte>((size >> (8 * i)) & 0xFF);
    return row;
}

// Inverse of put: it starts at the highest byte and shifts down, so 77 20 reads as 0x2077.
std::uint64_t valueAt(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Names are one byte long in these cases, which keeps the offsets read below constant.
TEST(PTXMarkerWriter, RowFieldsFromTheDonor) {
    const auto donor = PTXMarkerWriter::parseMarkerRowDonor(donorRow(2), "test pack");
    struct Case {
        const char* name;
        PTXLayoutPlan::MarkerRow marker;
        std::uint8_t domain;
        std::uint64_t start;
        std::uint8_t topByte;
        std::uint64_t number;
    };
    // A tick position wins over the sample position and is stored with 10^12 added: 960,000
    // becomes 1,000,000,960,000. Numbers are clamped to the 16-bit field, so 70000 is stored as
    // 65535 and -3 as 0, and the marker is still written.
    const Case cases[] = {
        {"samples", {.number = 4, .name = "A", .position = 48000}, 3, 48000, 0, 4},
        {"ticks", {.number = 2, .name = "A", .position = 1, .tickPosition = 960000}, 1, 1'000'000'960'000, 0x40, 2},
        {"last sample of 40 bits", {.number = 1, .name = "A", .position = (std::int64_t{1} << 40) - 1}, 3,
         (std::uint64_t{1} << 40) - 1, 0, 1},
        {"number above 16 bits", {.number = 70000, .name = "A"}, 3, 0, 0, 65535},
        {"number below zero", {.number = -3, .name = "A"}, 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto random = PTXRandomSource::seeded(1);
        const auto row = PTXMarkerWriter::markerRow(c.marker, 2, donor, random);
        EXPECT_EQ(valueAt(row, 3, 4), row.size() - 7);
        EXPECT_EQ(valueAt(row, 9, 2), c.number);
        EXPECT_EQ(valueAt(row, 11, 1), c.domain);
        EXPECT_EQ(valueAt(row, 12, 1), 9u);
        EXPECT_EQ(valueAt(row, 15, 4), 1u);
        // Both copies of the position must match; a row with only one of them updated would pass
        // if a single field were read.
        for (const std::size_t field : {20u, 28u}) {
            EXPECT_EQ(valueAt(row, field, 5), c.start);
            EXPECT_EQ(valueAt(row, field + 7, 1), c.topByte);
        }
        // Offset 86 is the donor's 88 less the two bytes by which "A" is shorter than "PIC".
        EXPECT_EQ(valueAt(row, 86, 4), 2u) << "track count";
    }
}

// The donor has three tracks, while rows are asked for none and four, so the count has to come
// from the argument and not from the donor.
TEST(PTXMarkerWriter, RowsGrowWithTracksAndCarryTheirOwnIdentifier) {
    const auto donor = PTXMarkerWriter::parseMarkerRowDonor(donorRow(3), "test pack");
    auto random = PTXRandomSource::seeded(5);
    const PTXLayoutPlan::MarkerRow marker{.number = 1, .name = "Verse", .position = 100};
    const auto none = PTXMarkerWriter::markerRow(marker, 0, donor, random);
    const auto four = PTXMarkerWriter::markerRow(marker, 4, donor, random);
    const auto fourAgain = PTXMarkerWriter::markerRow(marker, 4, donor, random);
    // Each track costs 18 bytes: one in the per-track run and 17 for its block.
    EXPECT_EQ(four.size(), none.size() + 18 * 4);
    // Parsing the written row as a donor runs the full layout check on it, which covers the fixed
    // bytes between the fields as well.
    const auto written = PTXMarkerWriter::parseMarkerRowDonor(four, "written");
    EXPECT_EQ(written.constants, donor.constants) << "the written row has the donor's layout";
    EXPECT_EQ(written.trackBlock, donor.trackBlock);
    EXPECT_EQ(written.tail.size(), donor.tail.size());
    // Counted from the end, so it holds for rows of any name length and track count.
    const auto identifier = [](const Bytes& row) { return Bytes(row.end() - 24, row.end() - 8); };
    // Both rows have equal inputs and draw from one generator in turn; the difference shows that
    // the identifier is drawn anew for each row.
    EXPECT_NE(identifier(four), identifier(fourAgain));
    EXPECT_NE(identifier(four), Bytes(16, std::byte{0xAB})) << "not the donor's";
}

// Two kinds of refusal: a marker that does not fit the row's fields, and a donor that departs from
// the known layout. This donor has no tracks on purpose, so that asking for one track finds no
// block to copy.
TEST(PTXMarkerWriter, RefusedMarkersAndDonors) {
    const auto donor = PTXMarkerWriter::parseMarkerRowDonor(donorRow(0), "test pack");
    struct MarkerCase {
        const char* name;
        PTXLayoutPlan::MarkerRow marker;
        std::int64_t tracks;
        std::string message;
    };
    // The limit of 40 bits applies after the bias: 100,000,000,000 + 10^12 is 1,100,000,000,000,
    // above the largest value 1,099,511,627,775. For samples, which have no bias, 2^40 is the
    // first value refused.
    const MarkerCase markerCases[] = {
        {"negative tick", {.name = "A", .tickPosition = -1}, 0, "negative musical coordinate"},
        {"tick past 40 bits", {.name = "A", .tickPosition = 100'000'000'000}, 0, "musical coordinate is out of range"},
        {"sample past 40 bits", {.name = "A", .position = std::int64_t{1} << 40}, 0, "sample coordinate is out of range"},
        {"negative sample", {.name = "A", .position = -1}, 0, "sample coordinate is out of range"},
        {"tracks but no track block in the donor", {.name = "A"}, 1, "holds no track block to copy"},
    };
    for (const auto& c : markerCases) {
        SCOPED_TRACE(c.name);
        auto random = PTXRandomSource::seeded(1);
        try {
            PTXMarkerWriter::markerRow(c.marker, c.tracks, donor, random);
            ADD_FAILURE() << "no error";
        } catch (const VantrelError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
    // Changes a single byte of an otherwise valid row for one track, so each case trips one check
    // and the reported offset can be compared exactly.
    const auto with = [](std::size_t at, std::uint8_t value) {
        auto row = donorRow(1);
        row[at] = std::byte{value};
        return row;
    };
    // The first 100 of 212 bytes. The size value still announces the full row, so the block runs
    // past the data.
    const auto whole = donorRow(1);
    const Bytes cutShort(whole.begin(), whole.begin() + 100);
    // The changed byte need not be the reported one, since the message gives the start of the
    // field or block. Byte 18 is the high byte of the name length that starts at 15, and byte 155
    // is the low byte of the content type, 7 bytes into the track block at 148.
    struct DonorCase {
        const char* name;
        Bytes row;
        std::string message;
    };
    // Donor with one track and the 3-byte name "PIC": per-track byte at 92, the
    // record at 93, the second count at 144, the track block at 148, the tail at 165.
    const DonorCase donorCases[] = {
        {"a range", with(12, 10), "it is not a point marker (kind 9) at byte 12 of the row"},
        {"not a marker row", with(7, 0x78), "it is not one marker row block (content type 0x2077) at byte 0"},
        {"name past the row", with(18, 0x7F), "its name runs past the row at byte 15"},
        {"per-track byte set", with(92, 1), "a per-track byte is not zero at byte 92"},
        {"record with comments", with(98, 4), "the record after the per-track bytes is not 01, no comments"},
        {"second track count", with(144, 2), "the second track count differs from the first at byte 144"},
        {"track block", with(155, 0x07), "track block 1 is not the 17-byte 0x2506 block at byte 148"},
        {"tail", with(165, 1), "the tail does not start with 21 zero bytes and FF FF at byte 165"},
        {"cut short", cutShort, "it is not one marker row block"},
    };
    for (const auto& c : donorCases) {
        SCOPED_TRACE(c.name);
        try {
            PTXMarkerWriter::parseMarkerRowDonor(c.row, "test pack");
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            // Failures with another code are thrown on, so the test reports them as unexpected
            // instead of comparing their text.
            if (e.code != BuildFailure::Code::sessionBuilder) throw;
            EXPECT_EQ(e.kind, BuildFailure::Kind::unknownSessionProfile);
            EXPECT_THAT(e.what(), HasSubstr("the marker row donor \"ptx.marker.row\" of the template pack 'test pack' "
                                            "differs from the known marker row: " + c.message));
        }
    }
}

// Pro Tools 2019.6: the empty session and the session holding markers give the
// pack; markers written with it read back through our reader.
const TemplatePack& pack2019() {
    // Harvested on first use and then shared, as reading the sessions for each test would repeat
    // the work. The first call opens the fixtures, so a test must make its skip check before
    // calling this.
    static const TemplatePack pack = [] {
        const std::vector<std::filesystem::path> sessions{
            PTXWriteFixtures::session("Musc156__Untitled.ptx"),
            PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx")};
        return PTXTemplateHarvest::harvest(sessions, "2026-12-17T00:00:00Z").pack;
    }();
    return pack;
}

// The build result holds the session unencrypted next to its key, while the reader expects the
// stored form, so it is encrypted first. The name given to the reader is only a label; the bytes
// come from memory.
PTXReader readBack(const PTXSessionBuildResult& built) {
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
    return reader;
}

// A full round trip of markers placed by tick and by sample, with the 40-bit positions, the
// numbers and a name outside ASCII checked on the reader's side.
TEST(PTXMarkerWriter, MarkersOfAPackFrom2019SessionsReadBack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    // Several rates are tried because the sample position of a marker placed by tick depends on
    // the rate, while its tick must not.
    for (const std::int64_t rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        PTXSessionSpec spec;
        spec.sampleRate = rate;
        // The tempo changes at tick 3,840,000, four quarter notes in. At 48 kHz a marker at
        // 7,680,000 lies 2.4 s at 100 BPM plus about 1.714 s at 140 BPM from the start, near
        // sample 197,486, so ignoring the change would show.
        spec.tempoMap = {{.tick = 0, .bpm = 100}, {.tick = 3'840'000, .bpm = 140}};
        // "Verse" and "Chörus 2" carry sample positions of 1 and 2 that contradict their ticks, to
        // show that the tick decides.
        spec.markers = {PTXMarkerSpec{.name = "Intro", .position = 0, .tickPosition = 0},
                        PTXMarkerSpec{.name = "Verse", .position = 1, .number = 7, .tickPosition = 3'840'000},
                        PTXMarkerSpec{.name = "Hit", .position = 123'456},
                        PTXMarkerSpec{.name = "Chörus 2", .position = 2, .tickPosition = 7'680'000}};
        auto random = PTXRandomSource::seeded(3);
        const auto built = PTXSessionBuilder::build(spec, pack2019(), {}, random);
        // Inserting rows moves later blocks, so the registry's addresses are audited before the
        // markers themselves are looked at.
        EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "built session"));
        // A note mentioning markers would mean that something was left out, and these four should
        // fit completely.
        EXPECT_TRUE(std::none_of(built.notes.begin(), built.notes.end(),
                                 [](const std::string& n) { return n.find("marker") != std::string::npos; }));
        auto reader = readBack(built);
        EXPECT_FALSE(reader.firstFault()) << reader.firstFault()->what();
        const auto markers = PTXMarkerReader::readMarkers(reader);
        ASSERT_EQ(markers.size(), 4u);
        // Looks markers up by name, so the test does not depend on the order in which the reader
        // returns them.
        const auto at = [&](std::string_view name) {
            return *std::find_if(markers.begin(), markers.end(), [&](const auto& m) { return m.name == name; });
        };
        EXPECT_EQ(at("Intro").startTicks, 0);
        EXPECT_EQ(at("Verse").startTicks, 3'840'000);
        EXPECT_EQ(at("Verse").number, 7);
        EXPECT_EQ(at("Chörus 2").startTicks, 7'680'000);
        // The expected value comes from the reader's own conversion over the tempo map read back,
        // so the rounding agrees at each rate.
        EXPECT_EQ(at("Chörus 2").startSamples, PTXTimeReader::samplesFromTicks(reader, 7'680'000));
        EXPECT_EQ(at("Hit").startSamples, 123'456);
        // A marker placed by sample must come back without a tick; a converted one would turn it
        // into a marker that follows the tempo.
        EXPECT_FALSE(at("Hit").startTicks);
        for (const auto& m : markers) {
            EXPECT_FALSE(m.endSamples) << m.name;
            EXPECT_EQ(m.rulerIndex, 0) << m.name << ": the written rows sit on the main ruler";
        }
    }
}

// Losing a detail must not lose the marker: each case expects a note naming what is dropped and
// then finds the marker in the session.
TEST(PTXMarkerWriter, WhatThe2019RowsCannotCarryIsReported) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    struct Case {
        const char* name;
        PTXMarkerSpec marker;
        std::string note;
    };
    // The note for a range quotes the end in the unit the marker was given in: the sample for one
    // placed by sample, the tick for one placed by tick.
    const Case cases[] = {
        {"range in samples", {.name = "R", .position = 48000, .kind = "range", .end = 96000},
         "The marker 'R' is written as a point at its start: the session's marker rows are known for points only, so "
         "its range end (sample 96000) is not kept."},
        {"range in ticks", {.name = "R", .position = 0, .tickPosition = 960'000, .endTickPosition = 1'920'000, .kind = "range"},
         "The marker 'R' is written as a point at its start: the session's marker rows are known for points only, so "
         "its range end (tick 1920000) is not kept."},
        {"comments", {.name = "R", .comments = "take two", .position = 48000}, "The marker 'R' is written without its comments"},
        {"colour", {.name = "R", .position = 48000, .color = PTXRGBColor{.red = 200, .green = 10, .blue = 10}},
         "The marker 'R' is written without its colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTXSessionSpec spec;
        spec.sampleRate = 48000;
        spec.markers = {c.marker};
        auto random = PTXRandomSource::seeded(3);
        const auto built = PTXSessionBuilder::build(spec, pack2019(), {}, random);
        // Contains allows other notes beside the expected one, since a build may report unrelated
        // matters.
        EXPECT_THAT(built.notes, testing::Contains(HasSubstr(c.note)));
        auto reader = readBack(built);
        const auto markers = PTXMarkerReader::readMarkers(reader);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].name, "R") << "the marker itself arrives";
    }
    // Two marker lanes share the one ruler of these sessions. The lanes are merged with a note,
    // and both markers must arrive.
    PTXSessionSpec spec;
    spec.sampleRate = 48000;
    spec.markerLanes = {PTXMarkerLaneSpec{.name = "Scenes", .markers = {PTXMarkerSpec{.name = "S1", .position = 10}}},
                        PTXMarkerLaneSpec{.name = "Cues", .markers = {PTXMarkerSpec{.name = "C1", .position = 20}}}};
    auto random = PTXRandomSource::seeded(3);
    const auto built = PTXSessionBuilder::build(spec, pack2019(), {}, random);
    EXPECT_THAT(built.notes, testing::Contains(HasSubstr("The markers of 2 marker rulers are written onto the session's one marker ruler.")));
    auto reader = readBack(built);
    EXPECT_EQ(PTXMarkerReader::readMarkers(reader).size(), 2u);
}

// Pro Tools 2024.10 keeps its markers in a ruler roster, and its sessions at hand
// hold no marker row: markers are refused there naming why, whether the pack has
// no row or only one of another layout, and the session is left as it was.
TEST(PTXMarkerWriter, MarkersForTheRulerRosterOf2024AreRefusedNamingWhy) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto path = PTXWriteFixtures::session("abplayzGH-music__Stayin' Alive.ptx");
    PTXReader source(path);
    source.load();
    ASSERT_TRUE(source.creatorVersion());
    const auto session = PTXWriteFixtures::descrambled(path);
    // The plan is filled by hand and passed straight to the writer, so the refusal tested is the
    // writer's own and no earlier build step can get in first.
    PTXLayoutPlan plan;
    plan.markerLanes = {PTXLayoutPlan::MarkerLaneRow{.name = "Markers"}};
    plan.markers = {PTXLayoutPlan::MarkerRow{.number = 1, .name = "Verse", .position = 48000}};
    // A pack without templates, carrying the version read from the session, which is the version
    // the messages have to name.
    const TemplatePack none{.target = "ptx", .profile = {.product = "Pro Tools", .version = *source.creatorVersion()},
                            .name = "2024 pack"};
    // The same pack with the 2019.6 row added. Having a row is not enough: its layout belongs to
    // the list copies, so the writer must still refuse, with a different reason.
    auto withRow = none;
    withRow.templates.push_back(*TemplatePacks::find(pack2019(), PTXMarkerWriter::kMarkerRowTemplate));
    struct Case {
        const char* name;
        const TemplatePack* pack;
        std::string message;
    };
    const std::string version = "the session template (Pro Tools " + *source.creatorVersion() +
                                ") keeps its markers in a ruler roster";
    const Case cases[] = {
        {"no marker row", &none,
         version + ", whose rows are written from a marker row of a session of that version holding markers; the "
                   "template pack '2024 pack' has none"},
        {"a marker row of the list copy layout", &withRow,
         version + ", and the layout of its marker rows is not known: no real session of that version holding markers "
                   "has been read, so the marker row of the template pack '2024 pack' is not written into it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, which is compared with the untouched session
        // afterwards: the refusal has to come before the first byte is changed.
        auto written = session;
        auto random = PTXRandomSource::seeded(1);
        try {
            PTXMarkerWriter::writeMarkers(written, plan, *c.pack, random);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::sessionBuilder) throw;
            EXPECT_EQ(e.kind, BuildFailure::Kind::unknownSessionProfile);
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        EXPECT_EQ(written, session);
    }
}

// What the preflight asks before any media work: the reason a pack cannot write
// markers is the one the writer would refuse them with.
TEST(PTXMarkerWriter, APacksMarkerFaultIsTheWritersRefusal) {
    // Covers the three answers of markerFault: no fault, no donor row, and a session template
    // whose layout cannot take the row.
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    // Copied because pack2019 returns a shared constant pack that other tests use too.
    auto withoutRow = pack2019();
    std::erase_if(withoutRow.templates, [](const auto& t) { return t.id == PTXMarkerWriter::kMarkerRowTemplate; });
    // The 2024.10 session whole as the session template, with the 2019.6 row.
    auto roster = pack2019();
    // The fault text quotes the version from the profile, so it is set to match the session bytes
    // put in below.
    roster.profile.version = "2024.10.0";
    const auto rosterSession = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("abplayzGH-music__Stayin' Alive.ptx"));
    for (auto& t : roster.templates)
        if (t.id == PTXTemplateCatalog::kSessionEmpty) t.bytes = rosterSession;
    struct Case {
        const char* name;
        const TemplatePack* pack;
        std::optional<std::string> fault;
    };
    const Case cases[] = {
        {"a 2019.6 pack with its marker row", &pack2019(), std::nullopt},
        {"a 2019.6 pack without one", &withoutRow, "markers need the marker row donor \"ptx.marker.row\""},
        {"a session template with a ruler roster", &roster,
         "the session template (Pro Tools 2024.10.0) keeps its markers in a ruler roster"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt means that markers can be written; otherwise the text is the reason to show
        // before any media work begins.
        const auto fault = PTXMarkerWriter::markerFault(*c.pack);
        // A fatal check, because the text comparison below dereferences the fault. If a fault
        // turns up where none is expected, its text is printed.
        ASSERT_EQ(fault.has_value(), c.fault.has_value()) << fault.value_or("");
        if (c.fault) {
            EXPECT_THAT(*fault, HasSubstr(*c.fault));
        }
    }
}

}  // namespace
