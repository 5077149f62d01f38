#include "VantrelSteinbergRead/CPRMidi.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// A parsed file around hand-made event bytes: RIFF widths, archive base 0, and the
// class declarations the framed records refer to.
CPRParsedFile fileOf(std::vector<std::byte> bytes, std::vector<CPRClassDecl> declarations = {}) {
    CPRParsedFile parsed;
    parsed.data = std::move(bytes);
    parsed.geometry = CPRGeometry{.archiveBase = 0};
    for (const auto& d : declarations) parsed.classesByOffset[d.declarationOffset] = d;
    return parsed;
}

// status, time, channel, data bytes, 4 bytes, u16 K, the sub-chunks.
void record(CPRFixtureWriter& w, std::uint8_t status, double time, std::uint8_t channel, std::uint8_t d1, std::uint8_t d2,
            std::uint16_t subChunks = 1) {
    w.u8(status), w.f64(time), w.u8(channel), w.u8(d1), w.u8(d2), w.zeros(4), w.u16(subChunks);
    for (int i = 0; i < subChunks; ++i) w.raw("GLFX"), w.zeros(10);
}

void noteTail(CPRFixtureWriter& w, double length) { w.f64(length), w.zeros(17); }

// The end of a part frame as Cubase writes it: 00 00, one attribute, "treV" 00 01 with the
// 64-bit lane, then two words (1 in Cubase 7, FFFFFFFF in Cubase 15, and 0).
void laneTrailer(CPRFixtureWriter& w, std::uint64_t lane) {
    w.zeros(2), w.u32(1), w.raw("treV"), w.u16(1), w.u32(static_cast<std::uint32_t>(lane >> 32)),
        w.u32(static_cast<std::uint32_t>(lane)), w.u32(1), w.u32(0);
}

std::string decodeError(const CPRParsedFile& parsed, std::int64_t limit) {
    try {
        (void)CPRMidi::decodeMidiEvent(parsed, 0, limit, 0.0);
    } catch (const CPRError& e) {
        return e.what();
    }
    return "decoded";
}

TEST(CPRMidi, EventKindsDecode) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        CPRMidiEventModel want;
    };
    auto make = [](auto build) {
        CPRFixtureWriter w;
        build(w);
        return w.bytes;
    };
    const Case kCases[] = {
        {"note keeps the channel byte", make([](auto& w) { record(w, 0x93, 10.0, 5, 60, 100), noteTail(w, 240.0); }),
         {110.0, 5, CPRMidiNote{60, 100, 240.0}}},
        {"controller", make([](auto& w) { record(w, 0xB0, 1.0, 0, 7, 99); }), {101.0, 0, CPRMidiControlChange{7, 99}}},
        {"pitch bend centre", make([](auto& w) { record(w, 0xE0, 0.0, 1, 0x00, 0x40); }), {100.0, 1, CPRMidiPitchBend{8192}}},
        {"program", make([](auto& w) { record(w, 0xC0, 0.0, 2, 12, 0); }), {100.0, 2, CPRMidiProgramChange{12}}},
        {"channel pressure", make([](auto& w) { record(w, 0xD0, 0.0, 2, 33, 0); }), {100.0, 2, CPRMidiChannelPressure{33}}},
        {"poly pressure", make([](auto& w) { record(w, 0xA0, 0.0, 2, 60, 9); }), {100.0, 2, CPRMidiPolyPressure{60, 9}}},
        {"empty sysex", make([](auto& w) { record(w, 0xF0, 2.0, 7, 0, 0, 0), w.zeros(8); }), {102.0, 0, CPRMidiSysex{}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = fileOf(c.bytes);
        const auto read = CPRMidi::decodeMidiEvent(parsed, 0, static_cast<std::int64_t>(c.bytes.size()), 100.0);
        ASSERT_TRUE(read.event);
        EXPECT_EQ(*read.event, c.want);
        EXPECT_EQ(read.length, static_cast<std::int64_t>(c.bytes.size()));
    }
}

TEST(CPRMidi, UnreadableEventsNameTheirStatusAndPosition) {
    auto make = [](auto build) {
        CPRFixtureWriter w;
        build(w);
        return w.bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    const Case kCases[] = {
        {"note off", make([](auto& w) { record(w, 0x80, 0.0, 0, 60, 0); }), "CPR/NPR: unsupported MIDI event status 80 at byte 0"},
        {"no sub-chunks", make([](auto& w) { record(w, 0x90, 0.0, 0, 60, 1, 0), noteTail(w, 1.0); }),
         "CPR/NPR: MIDI event sub-chunk count out of range at byte 16"},
        {"sysex with 17 sub-chunks", make([](auto& w) { record(w, 0xF0, 0.0, 0, 0, 0, 0), w.zeros(8); w.bytes[17] = std::byte{17}; }),
         "CPR/NPR: MIDI sysex sub-chunk count out of range at byte 16"},
        {"unknown sub-chunk tag", make([](auto& w) { record(w, 0x90, 0.0, 0, 60, 1, 0), w.bytes[17] = std::byte{1}, w.u8(0), w.raw("A"), w.u8(0x7F), w.u8(0x80), w.zeros(10); }),
         "CPR/NPR: unsupported MIDI event sub-chunk tag '.A..' [00 41 7f 80] @18 (status 90, sub 1/1) at byte 18"},
        {"ScAr marker 12", make([](auto& w) { record(w, 0x90, 0.0, 0, 60, 1, 0), w.bytes[17] = std::byte{1}, w.raw("ScAr"), w.zeros(2), w.u8(0x12), w.zeros(20); }),
         "CPR/NPR: ScAr embedded instance marker unrecognized (0x12) @24 at byte 24"},
        {"note tail cut short", make([](auto& w) { record(w, 0x90, 0.0, 0, 60, 1), w.zeros(10); }), "CPR/NPR: MIDI note tail out of range at byte 32"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(fileOf(c.bytes), static_cast<std::int64_t>(c.bytes.size())), c.message);
    }
}

// Status 00 frames an object: a note given by reference (or declared inline), or a
// Cubase 15 score symbol, which is no MIDI event and is stepped over.
TEST(CPRMidi, FramedObjects) {
    CPRFixtureWriter w;
    w.zeros(8);
    const auto note = w.fullDecl("MMidiNote", 0);
    const auto part = w.fullDecl("MMidiPartEvent", 0);
    const auto declarations = std::vector<CPRClassDecl>{{.declarationOffset = note, .className = "MMidiNote", .isFull = true},
                                                        {.declarationOffset = part, .className = "MMidiPartEvent", .isFull = true}};
    auto framed = [&](auto head) {
        CPRFixtureWriter e;
        e.u8(0);
        head(e);
        const auto size = e.openSize();
        e.f64(48.0), e.u8(3), e.u8(64), e.u8(90), e.zeros(4), e.u16(1), e.raw("Pler"), e.zeros(10);
        noteTail(e, 96.0);
        e.closeSize(size);
        auto bytes = w.bytes;
        bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
        return bytes;
    };
    const auto start = w.pos();
    const auto byReference = fileOf(framed([&](auto& e) { e.reference(note); }), declarations);
    const auto read = CPRMidi::decodeMidiEvent(byReference, start, static_cast<std::int64_t>(byReference.data.size()), 0.0);
    ASSERT_TRUE(read.event);
    EXPECT_EQ(*read.event, (CPRMidiEventModel{48.0, 3, CPRMidiNote{64, 90, 96.0}}));
    EXPECT_EQ(start + read.length, static_cast<std::int64_t>(byReference.data.size()));

    const auto inlineNote = fileOf(framed([](auto& e) { e.baseDecl("MMidiEvent", 2), e.fullDecl("MMidiNote", 1); }));
    EXPECT_TRUE(CPRMidi::decodeMidiEvent(inlineNote, start, static_cast<std::int64_t>(inlineNote.data.size()), 0.0).event);

    const auto score = fileOf(framed([](auto& e) { e.fullDecl("MScoreEvent", 1); }));
    const auto skipped = CPRMidi::decodeMidiEvent(score, start, static_cast<std::int64_t>(score.data.size()), 0.0);
    EXPECT_FALSE(skipped.event);
    EXPECT_EQ(start + skipped.length, static_cast<std::int64_t>(score.data.size()));

    const auto wrongClass = fileOf(framed([&](auto& e) { e.reference(part); }), declarations);
    try {
        (void)CPRMidi::decodeMidiEvent(wrongClass, start, static_cast<std::int64_t>(wrongClass.data.size()), 0.0);
        FAIL() << "no error";
    } catch (const CPRError& e) {
        EXPECT_EQ(std::string(e.what()), "CPR/NPR: unsupported framed MIDI event at byte " + std::to_string(start));
    }
}

// A linear content "Riff" with one note, and part frames that play it from elsewhere
// in the file (an archive-relative offset, base 0, of the content's size field).
struct SharedContentFile {
    CPRFixtureWriter w;
    std::int64_t content = 0;
    std::optional<std::int64_t> declaration;

    SharedContentFile() {
        w.zeros(4);
        const auto contentSize = w.openSize();
        content = w.pos();
        w.wire("Riff"), w.u32(1), w.f64(1.0), w.u32(1), w.u8(0);
        record(w, 0x90, 2.0, 1, 60, 100), noteTail(w, 0.5);
        w.closeSize(contentSize);
    }
    // Writes one frame; `tail` writes what follows the content reference. Returns the frame's offset.
    template <class Tail>
    std::int64_t frame(double start, double offset, std::uint8_t flags, Tail tail) {
        if (declaration) w.reference(*declaration);
        else declaration = w.fullDecl("MMidiPartEvent", 0);
        const auto size = w.openSize();
        const auto at = w.pos();
        w.u8(0), w.u8(flags), w.f64(start), w.f64(4.0), w.f64(offset);
        w.word(static_cast<std::uint64_t>(content - 4));
        tail(w);
        w.closeSize(size);
        return at;
    }
    CPRMidiPartsRead read() {
        w.zeros(8);
        CPRParsedFile parsed;
        parsed.data = w.bytes;
        parsed.geometry = CPRGeometry{.archiveBase = 0};
        parsed.classesByName["MMidiPartEvent"] = {.declarationOffset = *declaration, .className = "MMidiPartEvent", .isFull = true};
        return CPRMidi::readMidiParts(parsed, {.missing = true});
    }
};

// Two part events sharing one content stored elsewhere: both report it as shared, and
// each shifts the events by its own start minus offset.
TEST(CPRMidi, PartsSharingOneContent) {
    SharedContentFile file;
    file.frame(10.0, 0.0, 0, [](auto& w) { laneTrailer(w, 0); });
    file.frame(100.0, 1.0, 0, [](auto& w) { laneTrailer(w, 0); });
    const auto read = file.read();
    EXPECT_TRUE(read.diagnostics.empty());
    ASSERT_EQ(read.parts.size(), 2u);
    for (const auto& part : read.parts) {
        EXPECT_EQ(part.name, "Riff");
        EXPECT_EQ(part.coordinateUnit, CPRMidiCoordinateUnit::seconds);
        EXPECT_EQ(part.sharedContentOffset, file.content);
    }
    EXPECT_EQ(read.parts[0].events, (std::vector<CPRMidiEventModel>{{12.0, 1, CPRMidiNote{60, 100, 0.5}}}));
    EXPECT_EQ(read.parts[1].events, (std::vector<CPRMidiEventModel>{{101.0, 1, CPRMidiNote{60, 100, 0.5}}}));
}

// Mute is bit 1 of the frame's second byte (as on audio events); the lane is the value of
// the "treV" attribute ending the frame. A frame without it, or with a value no lane can
// have, plays on the first lane and says where.
TEST(CPRMidi, PartMuteAndLane) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::optional<std::uint64_t> lane;  // none: the frame ends in 12 zero bytes
        bool wantMuted;
        std::int64_t wantLane;
        std::string wantDiagnostic;  // "" for none; "@frame" / "@value" stand for the offsets
    };
    const Case kCases[] = {
        {"unmuted on the first lane", 0x00, 0, false, 0, ""},
        {"muted", 0x02, 0, true, 0, ""},
        {"other flag bits are not the mute", 0xFD, 0, false, 0, ""},
        {"third lane", 0x00, 2, false, 2, ""},
        {"no lane attribute", 0x02, std::nullopt, true, 0,
         "MIDI part \"Riff\" at byte @frame: no lane attribute at the end of its frame; it plays on the first lane"},
        {"negative lane", 0x00, ~std::uint64_t{0}, false, 0,
         "MIDI part \"Riff\" at byte @frame: lane value at byte @value is out of range; it plays on the first lane"},
        {"lane past any track", 0x00, 70000, false, 0, "lane value at byte @value is out of range"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SharedContentFile file;
        const auto at = file.frame(10.0, 0.0, c.flags, [&](auto& w) {
            if (c.lane) laneTrailer(w, *c.lane);
            else w.zeros(12);
        });
        const auto read = file.read();
        ASSERT_EQ(read.parts.size(), 1u);
        EXPECT_EQ(read.parts[0].muted, c.wantMuted);
        EXPECT_EQ(read.parts[0].lane, c.wantLane);
        if (c.wantDiagnostic.empty()) {
            EXPECT_TRUE(read.diagnostics.empty());
            continue;
        }
        ASSERT_EQ(read.diagnostics.size(), 1u);
        const auto frameEnd = file.w.pos() - 8;
        auto want = c.wantDiagnostic;
        for (const auto& [mark, offset] : {std::pair{std::string("@frame"), at}, std::pair{std::string("@value"), frameEnd - 16}})
            if (const auto p = want.find(mark); p != std::string::npos) want.replace(p, mark.size(), std::to_string(offset));
        EXPECT_THAT(read.diagnostics[0].message, ::testing::HasSubstr(want));
        EXPECT_EQ(read.diagnostics[0].offset, c.lane ? frameEnd - 16 : at);
    }
}

struct PartFacts {
    std::size_t notes;
    std::vector<CPRMidiEventModel> first;
};

// The three MIDI parts of the Cubase 15 project: back-referenced note classes, score
// symbols among the notes and "SCCn" sub-chunks; and the drum part of a Cubase 7 project.
// These are all the MIDI parts of the real projects.
TEST(CPRMidi, RealProjectParts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto note = [](double position, std::int64_t channel, std::int64_t pitch, std::int64_t velocity, double length) {
        return CPRMidiEventModel{position, channel, CPRMidiNote{pitch, velocity, length}};
    };
    const std::pair<const char*, std::vector<PartFacts>> kProjects[] = {
        {"grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr",
         {{282, {note(0, 0, 67, 72, 936), note(0, 0, 74, 70, 936), note(0, 0, 77, 70, 932)}},
          {172, {note(0, 0, 43, 70, 460), note(476, 0, 47, 69, 465), note(961, 0, 50, 72, 456)}},
          {958, {note(0, 0, 14, 62, 68), note(0, 0, 49, 43, 115), note(319, 0, 38, 48, 38.5)}}}},
        {"shreyasgune-reaper_projects__nebulaDrums.bak.cpr",
         {{733, {note(13920, 9, 51, 24, 120), note(14040, 9, 51, 84, 120), note(14160, 9, 51, 9, 120)}}}},
    };
    for (const auto& [file, parts] : kProjects) {
        SCOPED_TRACE(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(file));
        const auto read = CPRMidi::readMidiParts(parsed, CPRMidi::registryWords(parsed));
        EXPECT_TRUE(read.diagnostics.empty()) << read.diagnostics.front().message;
        ASSERT_EQ(read.parts.size(), parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& part = read.parts[i];
            EXPECT_EQ(part.events.size(), parts[i].notes);
            EXPECT_TRUE(std::all_of(part.events.begin(), part.events.end(),
                                    [](const auto& e) { return std::holds_alternative<CPRMidiNote>(e.kind); }));
            EXPECT_EQ(part.coordinateUnit, CPRMidiCoordinateUnit::ticks);
            // Every real frame ends with its lane attribute (no diagnostic above); all
            // of these parts play, on the first lane.
            EXPECT_FALSE(part.muted);
            EXPECT_EQ(part.lane, 0);
            ASSERT_GE(part.events.size(), 3u);
            EXPECT_EQ(std::vector(part.events.begin(), part.events.begin() + 3), parts[i].first);
        }
    }
}

// A record the decoder cannot read ends its part's events with a diagnostic naming the
// offset; the parts before and after are read.
TEST(CPRMidi, UnreadableEventBecomesADiagnostic) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = CPRTestProjects::readRealProject("grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr");
    const auto clean = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto parts = CPRMidi::readMidiParts(clean, CPRMidi::registryWords(clean)).parts;
    // Give the first note record of the second part a status no MIDI event has: the
    // part keeps the events before it and the import goes on.
    const auto target = parts[1].contentOffset;
    std::int64_t statusAt = -1;
    for (auto p = target; p < target + 4000; ++p)
        if (bytes[p] == std::byte{0x90}) { statusAt = p; break; }
    ASSERT_GE(statusAt, 0);
    bytes[statusAt] = std::byte{0x70};
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto read = CPRMidi::readMidiParts(parsed, CPRMidi::registryWords(parsed));
    ASSERT_EQ(read.parts.size(), 3u);
    EXPECT_EQ(read.parts[0].events.size(), 282u);
    EXPECT_LT(read.parts[1].events.size(), 172u);
    EXPECT_EQ(read.parts[2].events.size(), 958u);
    ASSERT_EQ(read.diagnostics.size(), 1u);
    EXPECT_EQ(read.diagnostics[0].offset, statusAt);
    EXPECT_THAT(read.diagnostics[0].message,
                ::testing::HasSubstr("unsupported MIDI event status 70 at byte " + std::to_string(statusAt)));
}

}  // namespace
