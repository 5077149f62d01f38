/*
 * Checks the byte records that CPRMidiRecords builds for MIDI parts, events and shared copies.
 * Most part tests encode an input record, pass the bytes to readBack, which wraps them as a
 * minimal parsed file for the project's own reader, and compare the resulting model with the
 * input. Others read fixed offsets in the record, so a layout mistake that encoder and reader
 * shared would still show. The last test takes a part from a real project, encodes it again and
 * compares the two byte by byte. Inputs that do not fit a record must raise CPRError with a
 * telling message.
 */
#include "VantrelSteinbergTarget/MIDI/CPRMidiRecords.h"
#include "VantrelSteinbergTarget/MIDI/testsupport/CPRMidiTestSupport.h"

#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ::testing::HasSubstr;

// Takes ints so that byte lists can be written as plain hex literals; the cast keeps only the low
// eight bits, so values belong in 0...255.
std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

using CPRMidiTestSupport::note;

// The record as our reader reads it back: a parsed file holding only the record (RIFF
// widths, the given archive base), read from the part event's body.
CPRMidiPartModel readBack(const std::vector<std::byte>& record, const CPRMidiRegistryWords& words, std::int64_t archiveBase = 0) {
    CPRParsedFile parsed;
    parsed.data = record;
    parsed.data.editable().resize(record.size() + 16);
    parsed.geometry = CPRGeometry{.archiveBase = archiveBase};
    const auto first = readUInt32BE(record, 0);
    // Finds the size word behind the class tag. A first word of 0xFFFFFFFE or above opens an
    // inline declaration: tag and name length (8 bytes), the name, then 2 more bytes. With a
    // 15-byte name that is 8 + 15 + 2 = 25, the offset RecordLayout reads the size from. Any other
    // first word is a 4-byte reference, so the size follows at 4. The body starts right after the
    // size word.
    const std::int64_t sizeAt = first >= 0xFFFF'FFFEu ? 8 + readUInt32BE(record, 4) + 2 : 4;
    std::vector<CPRReadDiagnostic> diagnostics;
    auto part = CPRMidi::readMidiPartFrame(parsed, sizeAt + 4, readUInt32BE(record, sizeAt), words, diagnostics);
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(diagnostics.empty()) << diagnostics.front().message;
    return part;
}

// Must hold the same two words that partWithEveryKind puts in its musical prefix, since the reader
// is given these to interpret the part's timebase.
const CPRMidiRegistryWords kWords{.tempo = 0x19B, .signature = 0x1F0};

// The events are deliberately out of order: 3000 comes before 2880, and at 2880 the controller
// comes before the note, so the encoder has to sort them. The earliest lie at start minus
// sourceOffset (3840 - 960 = 2880), ahead of the part's own start. The length 120.5 shows that
// fractions of a tick survive, and the last SysEx has no data at all.
CPRMidiPartRecordInput partWithEveryKind() {
    return {.name = "Grooves \xC3\xA9t\xC3\xA9",  // UTF-8 name: the wire counts bytes
            .start = 3840,
            .length = 7680,
            .sourceOffset = 960,
            .events = {note(3000, 9, 36, 100, 240), {2880, 0, CPRMidiControlChange{7, 99}}, note(2880, 9, 38, 64, 120.5),
                       {3100, 1, CPRMidiPitchBend{8192}}, {3100, 1, CPRMidiPitchBend{16383}},
                       {3200, 2, CPRMidiProgramChange{12}}, {3300, 3, CPRMidiChannelPressure{33}},
                       {3400, 4, CPRMidiPolyPressure{60, 9}},
                       {3500, 0, CPRMidiSysex{bytesOf({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00})}},
                       {3600, 0, CPRMidiSysex{}}},
            .prefix = CPRMidiRecords::musicalPrefix(0x19B, 0x1F0)};
}

// Every kind of event, in both forms of the record, reads back through our reader with
// its position (tick-exact), channel and data; notes come first at one position.
TEST(CPRMidiRecords, EveryEventKindReadsBackInBothForms) {
    auto input = partWithEveryKind();
    // The sorted order: at 2880 the note moves ahead of the controller, while the two pitch bends
    // at 3100 keep their input order, 8192 before 16383.
    const auto want = std::vector<CPRMidiEventModel>{
        note(2880, 9, 38, 64, 120.5), {2880, 0, CPRMidiControlChange{7, 99}}, note(3000, 9, 36, 100, 240),
        {3100, 1, CPRMidiPitchBend{8192}}, {3100, 1, CPRMidiPitchBend{16383}}, {3200, 2, CPRMidiProgramChange{12}},
        {3300, 3, CPRMidiChannelPressure{33}}, {3400, 4, CPRMidiPolyPressure{60, 9}},
        {3500, 0, CPRMidiSysex{bytesOf({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00})}}, {3600, 0, CPRMidiSysex{}}};
    struct Case {
        const char* name;
        std::optional<CPRMidiPartClassPositions> classes;
        bool muted;
    };
    // Without class positions the record declares its classes inline; with them it refers to
    // declarations at bytes 300 and 400. Both fields are assigned again on each pass, so nothing
    // carries over from the case before.
    const Case kCases[] = {{"declaring", std::nullopt, false}, {"referring", CPRMidiPartClassPositions{300, 400}, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        input.classes = c.classes;
        input.muted = c.muted;
        const auto record = CPRMidiRecords::encodeMidiPart(input);
        const auto part = readBack(record, kWords);
        EXPECT_EQ(part.name, input.name);
        EXPECT_EQ(part.start, 3840);
        EXPECT_EQ(part.length, 7680);
        EXPECT_EQ(part.offset, 960);
        EXPECT_EQ(part.muted, c.muted);
        EXPECT_EQ(part.lane, 0);
        EXPECT_EQ(part.coordinateUnit, CPRMidiCoordinateUnit::ticks);
        EXPECT_EQ(part.events, want);
        const auto owner = CPRMidiRecords::ownerOffsetInPart(record);
        // In the referring form the second class reference sits at 34, and its 4 bytes plus a
        // 4-byte size word put the content at 42. Inline declarations take 57 bytes more, hence
        // 99.
        EXPECT_EQ(owner, c.classes ? 42 : 99);
        // The reader's offsets count from the start of the parsed file, which here is the record's
        // first byte, so the two can be compared directly.
        EXPECT_EQ(owner, part.contentOffset);
        if (c.classes) {
            // A class reference is the declaration's distance from the reference origin 232 with
            // the top bit set: 300 gives 68 and 400 gives 168.
            EXPECT_EQ(readUInt32BE(record, 0), 0x8000'0000u | (300 - 232));
            EXPECT_EQ(readUInt32BE(record, 34), 0x8000'0000u | (400 - 232));
        }
    }
}

// A linear track's part carries the linear prefix: its positions are seconds.
TEST(CPRMidiRecords, LinearPartReadsBackInSeconds) {
    // The registry words are marked missing here, so the unit has to come out as seconds without
    // tempo or signature words to match. The times are all exact binary fractions, which lets them
    // be compared with plain equality.
    auto input = partWithEveryKind();
    input.start = 1.5, input.length = 2.25, input.sourceOffset = 0.25;
    input.events = {note(1.375, 0, 60, 90, 0.125)};
    input.prefix = CPRMidiRecords::linearPrefix();
    const auto part = readBack(CPRMidiRecords::encodeMidiPart(input), {.missing = true});
    EXPECT_EQ(part.coordinateUnit, CPRMidiCoordinateUnit::seconds);
    EXPECT_EQ(part.events, (std::vector<CPRMidiEventModel>{note(1.375, 0, 60, 90, 0.125)}));
}

TEST(CPRMidiRecords, RecordLayout) {
    const auto empty = CPRMidiRecords::encodeMidiPart({.name = "", .length = 0, .prefix = CPRMidiRecords::musicalPrefix(1, 2)});
    // An empty declaring part still declares the event classes (flag 7) and counts 0 events.
    const auto declarations = CPRMidiRecords::inlineEventClassDeclarations();
    // With an empty name the content opens with 8 bytes for the name field and a 12-byte prefix.
    // The event count is therefore at content + 20, the flag at + 24 and the class declarations at
    // + 25.
    const auto content = CPRMidiRecords::ownerOffsetInPart(empty);
    EXPECT_EQ(readUInt32BE(empty, content + 8 + 12), 0u);
    EXPECT_EQ(empty[content + 8 + 16], std::byte{7});
    EXPECT_TRUE(std::equal(declarations.begin(), declarations.end(), empty.begin() + content + 8 + 17));
    // Each size counts the bytes after its own word. The record's size word ends at 29 and covers
    // everything to the end, whereas the content's size leaves out the 26-byte trailer.
    EXPECT_EQ(readUInt32BE(empty, 25), empty.size() - 29);                         // the record's size
    EXPECT_EQ(readUInt32BE(empty, content - 4), empty.size() - content - 26);     // the content's size
    // The pitch bend's two 7-bit halves; the channel modulo 16.
    const auto bend = CPRMidiRecords::encodeMidiEvent({10, 17, CPRMidiPitchBend{8192}}, 4);
    // The second argument is the origin that positions are stored against: 10 - 4 = 6.
    EXPECT_EQ(bend.position, 6);
    EXPECT_EQ(bend.bytes.size(), 32u);
    // Channel 17 becomes 17 mod 16 = 1. The bend 8192 is 64 * 128 + 0, so the low half 0x00 comes
    // first and the high half 0x40 second.
    EXPECT_EQ(std::vector(bend.bytes.begin() + 9, bend.bytes.begin() + 12), bytesOf({1, 0x00, 0x40}));
    // Muted header flag.
    EXPECT_EQ(CPRMidiRecords::partHeader(0, 0, true, 0)[1], std::byte{2});
}

TEST(CPRMidiRecords, TrailerValueFromTheLength) {
    // The values follow 2 * round(length / 1920) - 1, but never below 1. 4799 / 1920 is just under
    // 2.5 and rounds to 2, giving 3; 4800 is exactly 2.5 and rounds up to 3, giving 5.
    const std::pair<double, std::uint32_t> kCases[] = {{0, 1}, {960, 1}, {1920, 1}, {2880, 3}, {3840, 3}, {4799, 3}, {4800, 5}};
    for (const auto& [length, value] : kCases) EXPECT_EQ(CPRMidiRecords::derivedTrailerValue(length), value) << length;
}

// What a record cannot hold is refused by name; nothing is wrapped or written as garbage.
TEST(CPRMidiRecords, RefusedInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        CPRMidiPartRecordInput part;
        std::string message;
    };
    // Starts from a valid part and lets each case spoil one thing, so a refusal can only come from
    // that change.
    const auto with = [](auto change) {
        CPRMidiPartRecordInput part{.name = "P", .length = 1920};
        change(part);
        return part;
    };
    // The bad values sit just outside their range where there is one: 128 for velocity and
    // program, -1 for pitch, 16384 for pitch bend. A length of 1e13 would give a trailer value of
    // about 1e10, more than 32 bits hold. A class at byte 100 lies before the origin 232, so its
    // distance would be negative.
    const Case kCases[] = {
        {"NaN length", with([&](auto& p) { p.length = nan; }), "MIDI part 'P': part length is not a finite number (nan)"},
        {"negative length", with([](auto& p) { p.length = -1; }), "MIDI part 'P': part length must be a finite, non-negative"},
        {"length past the trailer", with([](auto& p) { p.length = 1e13; }), "too long for the part record"},
        {"infinite start", with([&](auto& p) { p.start = inf; }), "part start is not a finite number (inf)"},
        {"NaN event position", with([&](auto& p) { p.events = {note(nan, 0, 60, 1, 1)}; }), "MIDI event position is not a finite"},
        {"NaN note length", with([&](auto& p) { p.events = {note(0, 0, 60, 1, nan)}; }), "MIDI note length is not a finite"},
        {"velocity 128", with([](auto& p) { p.events = {note(0, 0, 60, 128, 1)}; }), "MIDI note velocity 128 lies outside 0...127"},
        {"pitch -1", with([](auto& p) { p.events = {note(0, 0, -1, 1, 1)}; }), "MIDI note pitch -1 lies outside 0...127"},
        {"controller 200", with([](auto& p) { p.events = {{0, 0, CPRMidiControlChange{200, 1}}}; }), "controller number 200"},
        {"pitch bend 16384", with([](auto& p) { p.events = {{0, 0, CPRMidiPitchBend{16384}}}; }),
         "MIDI pitch bend 16384 lies outside 0...16383"},
        {"program 128", with([](auto& p) { p.events = {{0, 0, CPRMidiProgramChange{128}}}; }), "MIDI program 128"},
        {"class below the origin", with([](auto& p) { p.classes = CPRMidiPartClassPositions{100, 400}; }),
         "class declaration at byte 100 cannot be referred to from the reference origin 232"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            (void)CPRMidiRecords::encodeMidiPart(c.part);
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(CPRMidiRecords, AliasRecord) {
    const auto alias = CPRMidiRecords::aliasRecord(1920, 3840, true, 480, 5000, 600, 232);
    // An assertion rather than an expectation, because the reads below use fixed offsets and need
    // the full length.
    ASSERT_EQ(alias.size(), CPRMidiRecords::kAliasRecordLength);
    EXPECT_EQ(readUInt32BE(alias, 0), 0x8000'0000u | (600 - 232));
    EXPECT_EQ(readUInt32BE(alias, 4), 56u);
    // The reference to the owner points 4 bytes before the given offset and counts from the
    // origin, 5000 - 4 - 232 = 4764. Unlike the class reference at 0, it carries no top bit.
    EXPECT_EQ(readUInt32BE(alias, CPRMidiRecords::kAliasReferenceOffset), 5000u - 4 - 232);
    EXPECT_EQ(readUInt32BE(alias, 60 - 4), 3u);  // trailer value of a 3840-tick part
    // Both owners fall just outside the range: 235 - 236 is -1, and 0x80000000 + 236 gives
    // 0x80000000, which would set the bit that marks a class reference.
    const std::pair<std::int64_t, const char*> kRefused[] = {{235, "shared-copy alias reference out of range"},
                                                             {0x8000'0000LL + 236, "shared-copy alias reference out of range"}};
    for (const auto& [owner, message] : kRefused) {
        try {
            (void)CPRMidiRecords::aliasRecord(0, 1, false, 0, owner, 600, 232);
            ADD_FAILURE() << owner;
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), HasSubstr(message));
        }
    }
}

// The drum part of a Cubase 7 project, read by our reader and encoded again: the
// declarations, name, timebase and header are Cubase's own bytes, so is every event
// record Cubase stored plain (one note it stored as a framed object; ours is plain),
// the trailer differs only in its value (Cubase 7 leaves it at 1), and the part reads
// back tick-exact.
TEST(CPRMidiRecords, RealPartEncodesToItsOwnBytes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto parsed = CPRParsedArchive::parseCPRArchive(
        CPRTestProjects::readRealProject("shreyasgune-reaper_projects__nebulaDrums.bak.cpr"));
    const auto words = CPRMidi::registryWords(parsed);
    const auto read = CPRMidi::readMidiParts(parsed, words);
    ASSERT_EQ(read.parts.size(), 1u);
    const auto& real = read.parts[0];
    // The reader's frameOffset is the start of the body, so the 4-byte size word and the 25-byte
    // declaration are stepped over backwards. From here on, the same relative offset means the
    // same field in both the original and the new record.
    const auto frameStart = real.frameOffset - 4 - 25;  // the part event's declaration
    const auto frameEnd = real.frameOffset + readUInt32BE(parsed.data, real.frameOffset - 4);
    const std::span<const std::byte> original(parsed.data.data() + frameStart, parsed.data.data() + frameEnd);

    // No class positions are given, so this encodes the declaring form, like the original, which
    // carries its own declarations.
    const auto record = CPRMidiRecords::encodeMidiPart(
        {.name = real.name,
         .start = real.start,
         .length = real.length,
         .sourceOffset = real.offset,
         .muted = real.muted,
         .events = real.events,
         .prefix = CPRMidiRecords::musicalPrefix(static_cast<std::uint32_t>(words.tempo),
                                                 static_cast<std::uint32_t>(words.signature))});
    const auto equalRange = [&](std::int64_t from, std::int64_t to, std::int64_t originalFrom) {
        return std::equal(record.begin() + from, record.begin() + to, original.begin() + originalFrom);
    };
    const auto content = CPRMidiRecords::ownerOffsetInPart(record);
    ASSERT_EQ(content, real.contentOffset - frameStart);
    // Adds up the content's fields ahead of the first event: the name's length word, its bytes and
    // 4 more, the 12-byte timebase, the 4-byte count, the flag byte and the class declarations.
    const auto eventsStart = content + 4 + static_cast<std::int64_t>(real.name.size()) + 4 + 12 + 4 + 1 +
                             static_cast<std::int64_t>(CPRMidiRecords::inlineEventClassDeclarations().size());
    // The two size words, at 25 and at content - 4, are left out of these ranges: they cover the
    // events, and a framed note written plain may change the total.
    EXPECT_TRUE(equalRange(0, 25, 0));                  // the part event's declaration
    EXPECT_TRUE(equalRange(29, content - 4, 29));       // header, part classes
    EXPECT_TRUE(equalRange(content, eventsStart, content));  // name, timebase, count, event classes

    // Record by record, in file order (Cubase stores them sorted as we do).
    const auto originalEnd = static_cast<std::int64_t>(original.size()) - 26;
    // Two cursors are needed, one per record, since the framed note can take a different number of
    // bytes in each.
    std::int64_t at = eventsStart, ours = eventsStart, plain = 0, framed = 0;
    while (at < originalEnd) {
        // Decoding works on offsets in the whole file, so frameStart is added. Origin 0.0 here and
        // in the encoding below keeps the stored position as it is.
        const auto event = CPRMidi::decodeMidiEvent(parsed, frameStart + at, frameStart + originalEnd, 0.0);
        ASSERT_TRUE(event.event);
        const auto encoded = CPRMidiRecords::encodeMidiEvent(*event.event, 0.0);
        // A record whose first byte is 0 is the framed kind; its bytes are not compared with the
        // original, only with our own record further down.
        if (original[static_cast<std::size_t>(at)] == std::byte{0}) {
            ++framed;
        } else {
            ++plain;
            ASSERT_EQ(encoded.bytes.size(), static_cast<std::size_t>(event.length));
            ASSERT_TRUE(std::equal(encoded.bytes.begin(), encoded.bytes.end(), original.begin() + at)) << "record at " << at;
        }
        ASSERT_TRUE(std::equal(encoded.bytes.begin(), encoded.bytes.end(), record.begin() + ours)) << "record at " << ours;
        at += event.length;
        ours += static_cast<std::int64_t>(encoded.bytes.size());
    }
    // Fixed counts keep the loop from passing without having compared anything.
    EXPECT_EQ(plain, 732);
    EXPECT_EQ(framed, 1);
    // Our cursor must stop exactly at the trailer, which shows that the new record holds no
    // surplus events.
    EXPECT_EQ(ours, static_cast<std::int64_t>(record.size()) - 26);
    EXPECT_TRUE(equalRange(ours, ours + 18, originalEnd));  // trailer up to its value
    EXPECT_EQ(readUInt32BE(record, ours + 18), CPRMidiRecords::derivedTrailerValue(real.length));

    // The byte checks excuse the framed note; reading the whole part back confirms that its data
    // survived too.
    const auto back = readBack(record, words);
    EXPECT_EQ(back.events, real.events);
    EXPECT_EQ(back.start, real.start);
    EXPECT_EQ(back.length, real.length);
}

}  // namespace
