/*
 * Checks the bytes that the MIDI writer produces for notes, controller lanes, clip chunks and
 * region rows. Written clips are read back through the project's own reader, compared with literal
 * byte sequences, or held against what Pro Tools saved, where values taken from a session must
 * encode to the same bytes again. Two ways of building the event data block must agree on fixed
 * and generated input. The last test covers the limits: a value too large or too small for its
 * field raises a BuildFailure and is not cut.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXMIDIEventReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include <algorithm>
#include <optional>
#include <random>
#include <span>

#include <gmock/gmock.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;

Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// Copies n bytes from offset at without a range check, so callers that work on session data assert
// the end offset first.
Bytes part(const Bytes& b, std::size_t at, std::size_t n) { return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)}; }

// Counts up from 0xA0, so that each byte tells its place: a cut identity ends early in the
// sequence, and a padded one shows zeros that cannot be mistaken for identity bytes.
Bytes identity(std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::byte>(0xA0 + i));
    return out;
}

// What our reader reads from the MIDI event data of the written chunks.
std::vector<PTXReader::MIDIClipData> readBack(std::span<const MIDIClipPayloadOut> payloads) {
    const auto data = PTXMIDIWriter::clipChunkList(payloads);
    PTXReader reader("memory.ptx");
    // The chunk list is wrapped in a block and then in a session made in memory, so the reader
    // takes its normal path from the session down to the clips.
    reader.loadBytes(PTXTestSessions::session({PTXMIDIWriter::block(1, 0x2000, data)}));
    return PTXMIDIEventReader::readMIDIClipData(reader);
}

TEST(PTXMIDIWriter, ClipChunksReadBackWithTheirNotesLanesAndIdentity) {
    // The values sit near the edges of their fields. Start tick 99'000'000'000 plus the bias of
    // 1'000'000'000'000 is still below 2^40 (1'099'511'627'776), and a negative start is stored as
    // a positive number below the bias. Type 7 lanes go up to 255, while the type 1 lane has
    // negative values and 70000, which needs more than 16 bits. The second clip has neither notes
    // nor lanes.
    const std::vector<MIDIClipPayloadOut> payloads = {
        {.notes = {{.startTick = 0, .noteNumber = 60, .lengthTicks = 960'000, .velocity = 100},
                   {.startTick = 480'000, .noteNumber = 127, .lengthTicks = 1, .velocity = 1},
                   {.startTick = 99'000'000'000, .noteNumber = 0, .lengthTicks = 0xFFFF'FFFF, .velocity = 127}},
         .lanes = {{.type = 7, .number = 64, .points = {{0, 0}, {960'000, 127}, {1'920'000, 255}}},
                   {.type = 1, .number = 0, .points = {{0, 8191}, {240'000, 70000}, {480'000, -8192}, {720'000, -2000}}}},
         .identity = identity(8)},
        {.identity = identity(3)},
        {.notes = {{.startTick = -960'000, .noteNumber = 36, .lengthTicks = 10, .velocity = 64}}, .identity = identity(12)},
    };
    const auto clips = readBack(payloads);
    ASSERT_EQ(clips.size(), payloads.size());
    for (std::size_t c = 0; c < clips.size(); ++c) {
        SCOPED_TRACE("clip " + std::to_string(c));
        const auto& in = payloads[c];
        ASSERT_EQ(clips[c].notes.size(), in.notes.size());
        for (std::size_t i = 0; i < in.notes.size(); ++i)
            EXPECT_EQ(clips[c].notes[i], (PTXReader::MIDINoteRecord{.positionTick = in.notes[i].startTick,
                                                                          .lengthTick = in.notes[i].lengthTicks,
                                                                          .pitch = in.notes[i].noteNumber,
                                                                          .velocity = in.notes[i].velocity}))
                << "note " << i;
        ASSERT_EQ(clips[c].controllerLanes.size(), in.lanes.size());
        for (std::size_t l = 0; l < in.lanes.size(); ++l) {
            EXPECT_EQ(clips[c].controllerLanes[l].controllerType, in.lanes[l].type);
            EXPECT_EQ(clips[c].controllerLanes[l].controllerNumber, in.lanes[l].number);
            EXPECT_EQ(clips[c].controllerLanes[l].events, in.lanes[l].points);
        }
        auto wantIdentity = in.identity;
        // An identity takes exactly eight bytes in the chunk: the one of 3 bytes comes back as A0
        // A1 A2 and five zeros, the one of 12 loses its last four.
        wantIdentity.resize(8, std::byte{0});
        EXPECT_EQ(clips[c].clipID, wantIdentity);
    }
}

// The event data block built where it lies holds the bytes of the block built
// around the list: for no payload, for the payloads above, and for many generated
// ones (notes, lanes and identities of every length).
TEST(PTXMIDIWriter, TheEventDataBlockIsTheBlockAroundTheChunkList) {
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may map the engine's numbers to other values, so the test must not depend on particular
    // ones.
    std::mt19937_64 random(20261229);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    std::vector<MIDIClipPayloadOut> generated;
    for (int c = 0; c < 300; ++c) {
        // Lengths from 0 to 12 lie on both sides of the eight bytes kept, so padding, an exact fit
        // and cutting all occur in the range.
        MIDIClipPayloadOut payload{.identity = identity(static_cast<std::size_t>(draw(0, 12)))};
        for (std::int64_t n = draw(0, 40); n > 0; --n)
            payload.notes.push_back({.startTick = draw(-960'000, 99'000'000), .noteNumber = draw(0, 127),
                                     .lengthTicks = draw(0, 0xFFFF'FFFF), .velocity = draw(0, 127)});
        for (std::int64_t l = draw(0, 3); l > 0; --l) {
            // The count runs down to 1, so the last lane of a clip is of type 1 and those before
            // it of type 7; a clip with a single lane has just the type 1 lane.
            MIDIControllerLaneOut lane{.type = l == 1 ? 1 : 7, .number = draw(0, 127)};
            // Point positions are drawn independently and so are not sorted. That does no harm
            // here, since both sides encode the same lanes.
            for (std::int64_t p = draw(0, 20); p > 0; --p) lane.points.emplace_back(draw(0, 9'600'000), draw(0, 127));
            payload.lanes.push_back(std::move(lane));
        }
        generated.push_back(std::move(payload));
    }
    const std::vector<MIDIClipPayloadOut> small = {{.notes = {{.startTick = 0, .noteNumber = 60, .lengthTicks = 960'000, .velocity = 100}},
                                                     .identity = identity(8)},
                                                    {.identity = identity(3)}};
    struct Case { const char* name; std::span<const MIDIClipPayloadOut> payloads; };
    const Case cases[] = {{"no payload", {}}, {"two payloads", small}, {"generated payloads", generated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The right side builds the list first and puts the block around it afterwards. A size
        // that the in-place version fills in wrongly shows up as a difference.
        EXPECT_EQ(PTXMIDIWriter::clipChunkListBlock(c.payloads),
                  PTXMIDIWriter::block(1, PTXContentType::midiEventData, PTXMIDIWriter::clipChunkList(c.payloads)));
    }
}

TEST(PTXMIDIWriter, ChunkBytes) {
    const auto empty = PTXMIDIWriter::clipChunk({.identity = identity(8)});
    // The 91 bytes are 12 of clip header, 33 of empty note list, 4 for the lane count, 25 for the
    // end chunk and 17 of trailer; the checks below take the parts after the header in that order.
    ASSERT_EQ(empty.size(), 91u);
    // The list's size field says 22 and counts only what follows the 11 bytes of tag, version and
    // size, hence 33 in total.
    EXPECT_EQ(part(empty, 12, 33), [] {
        auto nlb = hex({'M', 'd', 'N', 'L', 'B', 3, 0, 22, 0, 0, 0});
        for (const int v : {0, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}) nlb.push_back(std::byte(v));
        return nlb;
    }());
    EXPECT_EQ(part(empty, 45, 4), hex({0, 0, 0, 0})) << "no lanes";
    // The outer size of 15 covers the whole inner chunk: five tag bytes, two of version, four of
    // size and four of payload.
    EXPECT_EQ(part(empty, 49, 25), hex({'M', 'd', 'E', 'S', 1, 0, 15, 0, 0, 0, 'M', 'd', 'T', 'E', 'L', 1, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(part(empty, 74, 17), [] {
        auto trailer = hex({0, 0, 0, 0, 0x2A, 0, 0, 0});
        const auto id = identity(8);
        trailer.insert(trailer.end(), id.begin(), id.end());
        trailer.push_back(std::byte{1});
        return trailer;
    }());

    const auto notes = PTXMIDIWriter::noteListChunk(std::vector<MIDINoteOut>{{.startTick = 0, .noteNumber = 72, .lengthTicks = 5, .velocity = 0}});
    // One note adds 47 bytes to the 33 of an empty list.
    EXPECT_EQ(notes.size(), 11u + 22 + 47);
    // Ticks are stored with 1'000'000'000'000 added, low byte first in five bytes, so tick 0 reads
    // 0xE8D4A51000 and earlier ticks stay positive.
    EXPECT_EQ(part(notes, 15, 5), hex({0x00, 0x10, 0xA5, 0xD4, 0xE8})) << "tick 0 biased";

    const auto lane = [](std::int64_t type) {
        // The same expression gives a value that fits each type: 300 % 256 is 44 (0x2C) for type
        // 7, and 300 % 1000 stays 300 (0x012C) for type 1. The second value byte thus shows that
        // type 1 is not cut to eight bits.
        return PTXMIDIWriter::controllerLaneChunk({.type = type, .number = 10, .points = {{0, 300 % (type == 1 ? 1000 : 256)}}});
    };
    EXPECT_EQ(lane(7).size(), 40u + 12);
    EXPECT_EQ(part(lane(7), 48, 4), hex({0x2C, 0, 0, 0}));
    EXPECT_EQ(part(lane(1), 48, 4), hex({0x2C, 0x01, 0, 0}));
    // An empty list is still a list: its four-byte count is written as zero.
    EXPECT_EQ(PTXMIDIWriter::clipChunkList({}), hex({0, 0, 0, 0}));
}

// The note list of a session Pro Tools saved (the second MIDI clip of the Student
// Version session: 57 notes, none of them edited after recording, so its bytes
// hold only what a note of ours carries), read by our reader and encoded again:
// the same bytes, the second list's velocities and the third list's layout
// included, and so is the clip chunk that holds it.
TEST(PTXMIDIWriter, ARealNoteListIsEncodedByteForByte) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto path = PTXWriteFixtures::session("Musc156__Pro Tools 3 (Student Version).ptx");
    const auto session = PTXWriteFixtures::descrambled(path);
    PTXReader reader(path);
    reader.loadBytes(PlatformFileIO::readFile(path));
    const auto clips = PTXMIDIEventReader::readMIDIClipData(reader);
    ASSERT_GE(clips.size(), 2u);
    std::vector<MIDINoteOut> notes;
    for (const auto& n : clips[1].notes)
        notes.push_back({.startTick = n.positionTick, .noteNumber = n.pitch, .lengthTicks = n.lengthTick, .velocity = n.velocity});
    // Makes sure that the expected clip was read; with another one, the byte comparison below
    // would fail without a clear reason.
    ASSERT_EQ(notes.size(), 57u);
    // The saved chunk: the second "MdNLB" of the session, header and payload.
    const std::string_view tag = "MdNLB";
    std::size_t at = 0;
    for (int found = 0; found < 2; ++found) {
        // The second pass starts one byte after the first hit, otherwise it would find the same
        // tag again.
        const auto it = std::search(session.begin() + static_cast<std::ptrdiff_t>(found ? at + 1 : 0), session.end(), tag.begin(),
                                    tag.end(), [](std::byte b, char c) { return b == static_cast<std::byte>(c); });
        ASSERT_NE(it, session.end());
        at = static_cast<std::size_t>(it - session.begin());
    }
    // The size field follows five tag bytes and two version bytes. Its three low bytes are put
    // together here, enough for a list below 2^24 bytes.
    const auto size = std::to_integer<std::size_t>(session[at + 7]) | std::to_integer<std::size_t>(session[at + 8]) << 8 |
                      std::to_integer<std::size_t>(session[at + 9]) << 16;
    ASSERT_LE(at + 11 + size, session.size());
    EXPECT_EQ(PTXMIDIWriter::noteListChunk(notes), part(session, at, 11 + size));
    // The whole clip chunk around it (no lanes, the end chunk, the clip's identity) too.
    const auto clip = PTXMIDIWriter::clipChunk({.notes = notes, .identity = clips[1].clipID});
    // The clip chunk starts 12 bytes before its note list. Without this check, at - 12 could wrap
    // round to a huge unsigned offset.
    ASSERT_GE(at, 12u);
    ASSERT_LE(at - 12 + clip.size(), session.size());
    EXPECT_EQ(clip, part(session, at - 12, clip.size()));
}

// Region rows of sessions Pro Tools saved (2019.6: regions of recorded and of
// drawn MIDI, one longer than 2^24 ticks; 2022.12: a region at the timeline's
// start, which holds no time stamps), encoded from their names, source offsets,
// lengths and payload indexes in the form of their version: byte for byte the same.
TEST(PTXMIDIWriter, RealRegionRowsAreEncodedByteForByte) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    struct Case {
        const char* session;
        std::string name;
        std::int64_t offset, length, payloadIndex;
        PTXMIDIWriter::RegionForm form;
    };
    const Case cases[] = {
        {"Musc156__Pro Tools 3 (Student Version).ptx", "Inst 2-01", 3'840'000, 3'840'000, 9, PTXMIDIWriter::RegionForm::proTools2018},
        {"Musc156__Pro Tools 3 (Student Version).ptx", "Inst 2-02", 15'360'000, 3'840'000, 10, PTXMIDIWriter::RegionForm::proTools2018},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Inst 2-01", 38'400'000, 61'440'000, 0,
         PTXMIDIWriter::RegionForm::proTools2018},
        {"escuela__asas.ptx", "bateria-01", 0, 42'240'000, 0, PTXMIDIWriter::RegionForm::proTools2022},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.session) + " " + c.name);
        const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(c.session));
        // The region block holding the name: 5A, block type, size, content type 0x2628, name length, name.
        std::optional<std::size_t> row;
        // The name can occur elsewhere in the session, so each hit is tested by the bytes before
        // it, and the search goes on one byte after a hit that does not match.
        for (auto it = session.begin();; ++it) {
            it = std::search(it, session.end(), c.name.begin(), c.name.end(), [](std::byte b, char ch) { return b == static_cast<std::byte>(ch); });
            if (it == session.end()) break;
            const auto at = static_cast<std::size_t>(it - session.begin());
            // Counting back from the name there are four bytes of name length and nine of the
            // record's header, which puts its 0x5A at -13 and its content type at -6 and -5. The
            // enclosing row's header starts nine bytes earlier, at -22. The test for at >= 22
            // comes first, because the other offsets would wrap below zero.
            if (at >= 22 && session[at - 13] == std::byte{0x5A} && session[at - 6] == std::byte{0x28} &&
                session[at - 5] == std::byte{0x26} && session[at - 22] == std::byte{0x5A}) {
                row = at - 22;
                break;
            }
        }
        ASSERT_TRUE(row);
        const PTXMIDIWriter::Region region{.name = c.name, .lengthTicks = c.length, .sourceOffsetTick = c.offset};
        // No identity is given, as the saved forms hold none.
        const auto written = PTXMIDIWriter::regionRow(region, c.payloadIndex, c.form);
        ASSERT_LE(*row + written.size(), session.size());
        EXPECT_EQ(written, part(session, *row, written.size()));
    }
}

TEST(PTXMIDIWriter, RegionRecordForms) {
    struct Case {
        const char* name;
        PTXMIDIWriter::Region region;
        Bytes form;
        std::size_t timeLength;
    };
    // 0xFF'FFFF is the longest length that fits three bytes, so one tick more switches to the long
    // form. A lead of -480 selects its own form only when the start is marked as negative; with
    // the mark absent the record is the same short one as without a lead.
    const Case cases[] = {
        {"short", {.name = "A", .lengthTicks = 0xFF'FFFF}, hex({0x01, 0x51, 0x30, 0x00, 0x00}), 13},
        {"long", {.name = "A", .lengthTicks = 0x100'0000}, hex({0x00, 0x51, 0x40, 0x44, 0x08}), 30},
        {"negative lead", {.name = "A", .lengthTicks = 960, .leadTick = -480, .startIsNotNegative = false},
         hex({0x00, 0x51, 0x40, 0x88, 0x08}), 38},
        {"lead but start not negative", {.name = "A", .lengthTicks = 960, .leadTick = -480, .startIsNotNegative = true},
         hex({0x01, 0x51, 0x30, 0x00, 0x00}), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto region = c.region;
        region.identity = identity(4);
        const auto record = PTXMIDIWriter::regionRecord(region);
        EXPECT_EQ(part(record, 0, 3), hex({0x5A, 5, 0}));
        EXPECT_EQ(part(record, 7, 2), hex({0x28, 0x26}));
        // Offset 14 is nine header bytes, four of name length and one for the name "A"; a longer
        // name would move the offsets used here.
        EXPECT_EQ(part(record, 14, 5), c.form);
        // The sum is header, name with its length, time fields, a fixed tail and the 16-byte
        // identity: 9 + 5 + 13 + 39 + 16 = 82 for the short form and 99 for the long one.
        EXPECT_EQ(record.size(), 9 + 5 + c.timeLength + 39 + 16);
        auto wantIdentity = identity(4);
        wantIdentity.resize(16, std::byte{0});
        EXPECT_EQ(part(record, record.size() - 16, 16), wantIdentity);
    }
    const auto longRecord = PTXMIDIWriter::regionRecord({.name = "A", .lengthTicks = 0x100'0000});
    EXPECT_EQ(part(longRecord, 25, 4), hex({0x00, 0x00, 0x01, 0x00})) << "length >> 8";
    const auto lead = PTXMIDIWriter::regionRecord({.name = "A", .lengthTicks = 960, .leadTick = -480, .startIsNotNegative = false});
    // The lead is written twice, as signed 64-bit numbers with the low byte first: -480 is
    // 0xFFFFFFFFFFFFFE20, hence 20 FE and six FF bytes.
    EXPECT_EQ(part(lead, 28, 8), part(lead, 36, 8));
    EXPECT_EQ(part(lead, 28, 8), hex({0x20, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The row puts a block of content type 0x2633 around the record and ends with the payload
    // index, here 3, in four bytes. The identity therefore ends four bytes before the end of the
    // row.
    const auto row = PTXMIDIWriter::regionRow({.name = "A", .lengthTicks = 1, .identity = identity(20)}, 3);
    EXPECT_EQ(part(row, 7, 2), hex({0x33, 0x26}));
    EXPECT_EQ(part(row, row.size() - 4, 4), hex({3, 0, 0, 0}));
    EXPECT_EQ(part(row, row.size() - 20, 16), identity(16)) << "a longer identity is cut";
}

// The saved layouts: the length in as many bytes as it needs (at least three,
// never cut), the source offset twice as the time stamps in as many bytes as it
// needs (none for 0), a clip before the timeline's start with its lead tick as
// the stamps; block type 2, or 4 with two zero bytes more; no identity.
TEST(PTXMIDIWriter, SavedRegionRecordForms) {
    using Form = PTXMIDIWriter::RegionForm;
    struct Case {
        const char* name;
        PTXMIDIWriter::Region region;
        Form form;
        Bytes header;
        Bytes values;  // after the header and the 5-byte source offset, up to the eight FF bytes
    };
    // In these cases the third header byte goes with the width of the length: 0x30, 0x40 and 0x50
    // for three, four and five bytes. The fourth goes with the two stamps: 0x22 for two bytes each
    // (960 is C0 03), 0x88 for eight, 0x00 for none. With a negative lead the length 960 takes
    // four bytes, although three would hold it.
    const Case cases[] = {
        {"short at 0", {.name = "A", .lengthTicks = 960}, Form::proTools2018, hex({0x00, 0x51, 0x30, 0x00, 0x08}), hex({0xC0, 0x03, 0})},
        {"long, from inside", {.name = "A", .lengthTicks = 0x100'0001, .sourceOffsetTick = 960}, Form::proTools2018,
         hex({0x00, 0x51, 0x40, 0x22, 0x08}), hex({0x01, 0, 0, 0x01, 0xC0, 0x03, 0xC0, 0x03})},
        {"past 32 bits", {.name = "A", .lengthTicks = 0x1'0000'0000}, Form::proTools2022, hex({0x00, 0x51, 0x50, 0x00, 0x08}),
         hex({0, 0, 0, 0, 1})},
        {"negative lead", {.name = "A", .lengthTicks = 960, .leadTick = -480, .startIsNotNegative = false}, Form::proTools2022,
         hex({0x00, 0x51, 0x40, 0x88, 0x08}),
         hex({0xC0, 0x03, 0, 0, 0x20, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto region = c.region;
        // The identity is set on purpose: if a saved form wrote it, the record would be longer
        // than the size expected below.
        region.identity = identity(16);
        const auto record = PTXMIDIWriter::regionRecord(region, c.form);
        EXPECT_EQ(part(record, 0, 3), hex({0x5A, c.form == Form::proTools2018 ? 2 : 4, 0}));
        EXPECT_EQ(part(record, 14, 5), c.header);
        EXPECT_EQ(part(record, 24, c.values.size()), c.values);
        EXPECT_EQ(part(record, 24 + c.values.size(), 8), Bytes(8, std::byte{0xFF}));
        // For the first case this is 24 + 3 + 8 + 37 = 72 bytes; the 2022 form adds its two zero
        // bytes to the same sum.
        EXPECT_EQ(record.size(), 24 + c.values.size() + 8 + 37 + (c.form == Form::proTools2022 ? 2 : 0)) << "no identity";
    }
}

// Values the session's fields cannot hold are refused, never cut to the field's width.
TEST(PTXMIDIWriter, ValuesThatDoNotFitAreRefused) {
    // Returns a call to be made later, so that the error is raised inside the try block of the
    // loop and not while the table is built. The value is captured by copy, as the parameter is
    // gone by then.
    const auto note = [](MIDINoteOut n) { return [n] { PTXMIDIWriter::noteListChunk(std::vector<MIDINoteOut>{n}); }; };
    const auto lane = [](MIDIControllerLaneOut l) { return [l] { PTXMIDIWriter::controllerLaneChunk(l); }; };
    struct Case {
        const char* name;
        std::function<void()> encode;
        const char* message;
    };
    // Several cases lie just one step past the limit: 99'511'627'776 plus the bias is exactly
    // 2^40, -1'000'000'000'001 plus the bias is -1, and 4'294'967'296 is 2^32. Messages for notes
    // and points name the index, so that a bad value can be found in a long list.
    const Case cases[] = {
        {"note number", note({.noteNumber = 200}), "MIDI note 0: note number 200 is outside 0...127"},
        {"velocity", note({.noteNumber = 1, .velocity = 128}), "MIDI note 0: velocity 128 is outside 0...127"},
        {"negative length", note({.lengthTicks = -1}), "MIDI note 0: length in ticks -1 is outside 0...4294967295"},
        {"long length", note({.lengthTicks = 0x1'0000'0000}), "length in ticks 4294967296 is outside"},
        {"start past 40 bits", note({.startTick = 99'511'627'776}), "MIDI note 0: start tick 99511627776 is outside"},
        {"start before the bias", note({.startTick = -1'000'000'000'001}), "start tick -1000000000001 is outside"},
        {"controller value", lane({.type = 7, .number = 1, .points = {{0, 256}}}), "MIDI controller 1 point 0: value 256 is outside 0...255"},
        {"controller number", lane({.type = 7, .number = 300}), "MIDI controller number 300 is outside 0...255"},
        {"pitch bend past 32 signed bits", lane({.type = 1, .number = 0, .points = {{0, 2'147'483'648}}}),
         "MIDI controller 0 point 0: value 2147483648 is outside -2147483648...2147483647"},
        {"controller type 0", lane({.type = 0, .number = 1}), "MIDI controller lane type 0 is outside 1...255"},
        {"region length", [] { PTXMIDIWriter::regionRecord({.name = "R", .lengthTicks = -5}); },
         "MIDI region 'R': length in ticks -5 is outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.encode();
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            // An error with another code is thrown on and fails the test, so a refusal for some
            // other reason does not count.
            if (e.code != BuildFailure::Code::midi) throw;
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
    }
}

}  // namespace
