/*
 * Checks readers that pick names, audio file descriptors, track fields, panner parameters and
 * colours straight out of raw bytes. The input is made by hand, either from literals through
 * bytesOf or with a fixture writer, so an expected offset can be counted from the bytes written
 * before it. The last-occurrence search is held against a plain backward loop over the same
 * buffer. The track tests pass a CPRTrackModel whose positions point into bytes kept beside it,
 * and check the fields that the readers fill in. Changing the length of anything written shifts
 * the positions expected after it.
 */
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/CPRMarkerLanes.h"
#include "VantrelSteinbergRead/CPRModelTables.h"
#include "VantrelSteinbergRead/CPRNameWires.h"
#include "VantrelSteinbergRead/CPRTrackReaders.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gmock/gmock.h>
#include <bit>
#include <gtest/gtest.h>

namespace {

// Copies by the view's length, so NUL bytes inside the text are kept. A literal with an embedded
// NUL must come with its length spelled out, or the view ends at the first NUL.
std::vector<std::byte> bytesOf(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = std::byte(static_cast<unsigned char>(text[i]));
    return bytes;
}

TEST(CPRNameWires, NamesBeforeATerminator) {
    // The length word 9 counts the five letters, the NUL and the three bytes EF BB BF. With four
    // length bytes in front, the text starts at 4 and its NUL stands at 9, the position handed to
    // the reader.
    const auto bytes = bytesOf(std::string_view("\0\0\0\x09" "Drums\0\xEF\xBB\xBF", 13));
    const auto name = CPRMarkerLanes::readNameBefore(bytes, 9, 0);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->name, "Drums");
    EXPECT_EQ(name->lengthPosition, 0);
    // A length of 5 counts the letters alone, so it does not reach the end of the wire and no name
    // is read.
    const auto wrong = bytesOf(std::string_view("\0\0\0\x05" "Drums\0\xEF\xBB\xBF", 13));
    EXPECT_FALSE(CPRMarkerLanes::readNameBefore(wrong, 9, 0));

    // A wire whose text holds a tab is passed over for the one further back.
    const auto tabbed = bytesOf(std::string_view("\0\0\0\x0A" "ab\0\0\0\x06" "\tb\0\xEF\xBB\xBF", 16));
    const auto wire = CPRNameWires::findNameWireEndingAt(tabbed, 12, 0);
    // Finding no wire at all passes as well as finding another one; only the name with the tab is
    // ruled out.
    EXPECT_FALSE(wire && wire->name == "\tb");
}

TEST(CPRNameWires, MediaNamesFindTheirDirectoryAmongTheNextFive) {
    // The directory is the second wire after "take.wav" and is joined to it. After "lone.wav" come
    // five wires that are no directory, so "/far/" is the sixth and out of reach: the name stays
    // bare, with -1 as its directory's start.
    CPRFixtureWriter w;
    w.wire("take.wav"), w.wire("Audio"), w.wire("C:\\Media\\Audio Files\\");
    w.wire("lone.wav"), w.wire("a"), w.wire("b"), w.wire("c"), w.wire("d"), w.wire("e"), w.wire("/far/");
    const auto candidates = CPRNameWires::pathCandidates(w.bytes, 0, w.pos());
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].path, "C:\\Media\\Audio Files\\take.wav");
    EXPECT_EQ(candidates[1].path, "lone.wav");
    EXPECT_EQ(candidates[1].directoryStart, -1);
    // A match must end within the window. The last "AB" covers bytes 6 and 7, so an end of 8
    // admits it, while an end of 7 cuts it and leaves the one at 2.
    EXPECT_EQ(CPRNameWires::lastOccurrence(bytesOf("xxABxxAB"), "AB", 0, 8), 6);
    EXPECT_EQ(CPRNameWires::lastOccurrence(bytesOf("xxABxxAB"), "AB", 0, 7), 2);
}

// The last-occurrence search compares its pattern only where the pattern's rarest byte
// stands; over buffers of few byte values (so that partial matches abound) and windows cut
// anywhere, it finds what a plain backward search finds.
TEST(CPRNameWires, LastOccurrenceMatchesAPlainBackwardSearch) {
    const std::vector<std::string> patterns = {std::string("\0\xEF\xBB\xBF", 4), std::string("\xFF\xFE\0\0", 4),
                                               std::string("\0", 1), std::string("\x06" "M\0", 3), "MM",
                                               std::string("\0\0\x06" "M", 4)};
    const std::string alphabet("\0\xFF\xFE\x06" "M\xEF\xBB\xBF", 8);
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same buffers and windows
    // on every run, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        std::string buffer(1 + next() % 80, '\0');
        // Between 2 and 9 letters are in use, and fewer letters make more partial matches. With 9
        // the index can reach 8, one past the alphabet's text, where operator[] on a const string
        // yields the terminating NUL.
        const auto letters = 2 + next() % alphabet.size();
        for (auto& c : buffer) c = alphabet[next() % letters];
        const auto bytes = bytesOf(buffer);
        const auto n = static_cast<std::int64_t>(buffer.size());
        for (const auto& pattern : patterns) {
            // The start runs from -1 to n and the end from 0 to n + 2, so windows also begin
            // before the bytes, end after them, or are inverted.
            const auto from = static_cast<std::int64_t>(next() % (n + 2)) - 1;
            const auto to = static_cast<std::int64_t>(next() % (n + 3));
            std::int64_t expected = -1;
            // The window is clamped to the bytes before the plain search. Where the pattern is
            // longer than what remains, p starts below lo, the loop does not run and -1 stands:
            // with 3 bytes and a pattern of 4, p would start at -1.
            const auto lo = std::max<std::int64_t>(from, 0);
            const auto hi = std::min(to, n);
            for (auto p = hi - static_cast<std::int64_t>(pattern.size()); p >= lo && expected < 0; --p)
                if (buffer.compare(static_cast<std::size_t>(p), pattern.size(), pattern) == 0) expected = p;
            EXPECT_EQ(CPRNameWires::lastOccurrence(bytes, pattern, from, to), expected)
                << "round " << round << ", window [" << from << ", " << to << ")";
        }
    }
}

// The search looks for the pattern's rarest byte eight places at a time: with the pattern,
// a decoy holding its rarest byte alone and the pattern again put at every pair of places,
// every window, cut short at either end or reaching past the bytes, finds what a plain
// backward search finds.
TEST(CPRNameWires, LastOccurrenceMatchesAPlainSearchInEveryWindow) {
    const std::vector<std::string> patterns = {std::string("\0\xEF\xBB\xBF", 4), std::string("\xFF\xFE\0\0\0\x06" "MFade\0", 12),
                                               "AB", std::string("\xEF", 1)};
    constexpr std::size_t kLength = 21;
    for (const auto& pattern : patterns) {
        // Takes the first byte that is neither 0x00 nor 0xFF: EF, FE, A and EF for the four
        // patterns. A pattern added here needs such a byte, since otherwise the search returns
        // npos and the index is out of range.
        const auto rarest = pattern[pattern.find_first_not_of(std::string("\0\xFF", 2))];
        for (std::size_t first = 0; first + pattern.size() <= kLength; ++first)
            for (std::size_t second = 0; second + pattern.size() <= kLength; ++second) {
                std::string buffer(kLength, '\0');
                buffer.replace(first, pattern.size(), pattern);
                // The order of the writes matters: the second copy goes in last and so stays
                // whole, while the decoy or that copy may damage the first. In the pattern of 12
                // the decoy lands on the first copy's own eighth byte and leaves a near match; for
                // the one-byte pattern the decoy is itself a match. The expected place is searched
                // for in the finished buffer, so these overlaps need no special case.
                buffer[(first + 7) % kLength] = rarest;
                buffer.replace(second, pattern.size(), pattern);
                const auto bytes = bytesOf(buffer);
                const auto n = static_cast<std::int64_t>(kLength);
                // Both bounds run from -1 to 22 over 21 bytes, which includes empty and inverted
                // windows; for those the plain loop finds nothing and expects -1.
                for (std::int64_t from = -1; from <= n + 1; ++from)
                    for (std::int64_t to = -1; to <= n + 1; ++to) {
                        std::int64_t expected = -1;
                        for (auto p = std::min(to, n) - static_cast<std::int64_t>(pattern.size());
                             p >= std::max<std::int64_t>(from, 0) && expected < 0; --p)
                            if (buffer.compare(static_cast<std::size_t>(p), pattern.size(), pattern) == 0) expected = p;
                        // ASSERT ends the test at the first mismatch, where EXPECT could report
                        // one for each of the many windows.
                        ASSERT_EQ(CPRNameWires::lastOccurrence(bytes, pattern, from, to), expected)
                            << "pattern of " << pattern.size() << " at " << first << " and " << second << ", window ["
                            << from << ", " << to << ")";
                    }
            }
    }
}

TEST(CPRNameWires, AudioFileDescriptors) {
    CPRFixtureWriter w;
    // These fields take 4 + 4 + 2 + 2 + 2 + 4 = 18 bytes. An end of 17 cuts the last byte of the
    // sample rate, so nothing is read; 18 is just enough. The third 16-bit word stands at offset
    // 12, which is where descriptorWord12 comes from.
    w.u32(0), w.u32(96000), w.u16(1), w.u16(16), w.u16(2), w.f32(48000.0f);
    EXPECT_FALSE(CPRNameWires::readAudioFileDescriptor(w.bytes, 0, 17, CPRGeometry{}));
    const auto bare = CPRNameWires::readAudioFileDescriptor(w.bytes, 0, 18, CPRGeometry{});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->frameCount, 96000);
    EXPECT_EQ(bare->descriptorWord12, 2);
    EXPECT_EQ(bare->sampleRate, 48000.0);
    EXPECT_EQ(bare->name, "");
    // Here EF BB BF comes before the text, not after its NUL as in a name wire. The name's length
    // 12 counts those three bytes, the eight letters and the NUL, and the 16 before it also counts
    // the length word itself. The name read holds the letters alone.
    w.u32(0x80000010), w.u32(16), w.u32(12), w.raw(std::string_view("\xEF\xBB\xBF" "take.wav\0", 12));
    const auto named = CPRNameWires::readAudioFileDescriptor(w.bytes, 0, w.pos(), CPRGeometry{});
    EXPECT_EQ(named->name, "take.wav");
}

// A track object: some bytes, the name wire, the timebase discriminator and value.
CPRTrackModel trackWith(std::vector<std::byte>& bytes, std::uint32_t discriminator, double value) {
    CPRFixtureWriter w;
    w.zeros(20);
    // The wire begins with its four-byte length, so the text starts four bytes on, at 24. The
    // discriminator must follow the wire directly.
    const auto nameAt = w.pos() + 4;
    w.wire("Bass");
    w.u32(discriminator), w.f64(value);
    w.zeros(8);
    // The track holds only positions, so the caller's buffer has to outlive its use and must not
    // change length.
    bytes = w.bytes;
    return CPRTrackModel{.name = "Bass", .objectStart = 0, .objectEnd = w.pos(), .namePosition = nameAt};
}

TEST(CPRTrackReaders, Timebases) {
    struct Case {
        const char* name;
        std::uint32_t discriminator;
        double value;
        bool strict;
        const char* want;  // timebase, or the error text
        bool fails;
    };
    const Case kCases[] = {
        {"musical", 0, 0.0, true, "musical", false},
        {"linear", 1, 1.0, true, "linear", false},
        {"linear with another value fails even when lenient", 1, 2.0, false, "track 'Bass' has an invalid linear timebase field", true},
        {"unknown discriminator, strict", 7, 0.0, true, "track 'Bass' has an unknown timebase discriminator", true},
        {"unknown discriminator, lenient", 7, 0.0, false, "musical", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> bytes;
        auto track = trackWith(bytes, c.discriminator, c.value);
        try {
            // A case fails in three ways: it returns where an error was due, it throws where none
            // was, or it throws with another text. An exception other than CPRError is not caught
            // here and fails the test as well.
            CPRTrackReaders::readTrackTimebase(bytes, track, c.strict);
            EXPECT_FALSE(c.fails);
            EXPECT_EQ(track.timebase, c.want);
        } catch (const CPRError& error) {
            EXPECT_TRUE(c.fails);
            EXPECT_STREQ(error.what(), c.want);
        }
    }
    std::vector<std::byte> bytes;
    auto nameless = trackWith(bytes, 0, 0.0);
    // Without a name position there is no place to look for the timebase. A strict read then
    // throws, while a lenient one has to return quietly, even with an object start that lies
    // beyond these few bytes.
    nameless.namePosition = -1;
    nameless.objectStart = 1234;
    EXPECT_THROW(CPRTrackReaders::readTrackTimebase(bytes, nameless, true), CPRError);
    EXPECT_NO_THROW(CPRTrackReaders::readTrackTimebase(bytes, nameless, false));
}

TEST(CPRTrackReaders, FlagsAndNotepad) {
    CPRFixtureWriter w;
    // The flag byte 0x09 holds two flags: 0x01 for muted and 0x08 for solo defeat.
    w.raw(std::string_view("\0\x09SoloFlag\0\0\x01", 13)), w.zeros(7), w.u8(0x09);
    w.raw(std::string_view("dihT\0\x01", 6)), w.u64(1);
    w.raw("daPN"), w.zeros(3), w.raw(std::string_view("\0\0\0\x05Text\0\0\x08", 11));
    // The length 9 is the five letters of "hello" plus the NUL and the three bytes EF BB BF, none
    // of which may appear in the notes.
    w.u32(9), w.raw(std::string_view("hello\0\xEF\xBB\xBF", 9));
    w.zeros(4);
    CPRTrackModel track{.kind = "Audio", .objectStart = 0, .objectEnd = w.pos()};
    CPRTrackReaders::readTrackFlags(w.bytes, track);
    EXPECT_TRUE(track.muted);
    EXPECT_TRUE(track.soloDefeat);
    EXPECT_TRUE(track.hidden);
    // No "noit" field was written, so this flag keeps its default.
    EXPECT_FALSE(track.flagTion);
    EXPECT_EQ(track.notes, "hello");
    // The solo field takes 13 + 7 + 1 = 21 bytes and the hidden field 6 + 8 = 14, which puts the
    // notepad word at 35.
    EXPECT_EQ(track.notesID, 35);  // the "daPN" bytes
}

// The track's builder hands its own search for the notepad word (from the object's start)
// to the flags' read, which reads from the header start: with one or two words anywhere
// before the notepad's text and the header start on either side of the object's start,
// the notepad read is the one of the first word from the header start on.
TEST(CPRTrackReaders, NotepadFoundFromTheHeaderStartWhereverTheBuilderFoundIts) {
    constexpr std::int64_t kWords = 24;
    // The text stands once, after all the places for words, so either word leads to the same "hi".
    // Only notesID shows which word the reader used.
    const std::string text = std::string("\0\0\0\x05Text\0\0\x08", 11) + std::string("\0\0\0\x06hi\0\xEF\xBB\xBF", 10);
    // A first of -1 stands for a buffer with one word. The second starts at least four bytes after
    // the first, so the two never overlap.
    for (std::int64_t first = -1; first + 4 <= kWords; ++first)
        for (std::int64_t second = first + 4; second + 4 <= kWords; ++second) {
            std::string buffer(static_cast<std::size_t>(kWords), 'x');
            if (first >= 0) buffer.replace(static_cast<std::size_t>(first), 4, "daPN");
            buffer.replace(static_cast<std::size_t>(second), 4, "daPN");
            buffer += text;
            const auto bytes = bytesOf(buffer);
            for (std::int64_t header = -1; header <= kWords; ++header)
                for (std::int64_t start = 0; start <= kWords; ++start) {
                    const CPRTrackModel base{.kind = "Audio", .objectStart = start,
                                             .objectEnd = static_cast<std::int64_t>(buffer.size()), .headerStart = header};
                    // A header start of -1 means there is none, and the read begins at the
                    // object's start. With words at 0 and 10, header 5 and object 0, the builder
                    // finds 0 but the reader must settle on 10; with header 0 and object 5 it is
                    // handed 10 and must go back to 0.
                    const auto from = header >= 0 ? header : start;
                    const auto word = buffer.find("daPN", static_cast<std::size_t>(from));
                    const auto own = buffer.find("daPN", static_cast<std::size_t>(start));
                    auto handed = base;
                    // -1 says that the builder found no word from the object's start on. One may
                    // still stand between an earlier header start and the object, so the reader
                    // cannot take -1 as its final answer.
                    CPRTrackReaders::readTrackFlags(bytes, handed,
                                                    own == std::string::npos ? -1 : static_cast<std::int64_t>(own));
                    auto searched = base;
                    CPRTrackReaders::readTrackFlags(bytes, searched);
                    SCOPED_TRACE("words at " + std::to_string(first) + " and " + std::to_string(second) + ", header " +
                                 std::to_string(header) + ", object " + std::to_string(start));
                    ASSERT_EQ(handed.notesID, word == std::string::npos ? -1 : static_cast<std::int64_t>(word));
                    ASSERT_EQ(handed.notes, word == std::string::npos ? std::string() : std::string("hi"));
                    ASSERT_EQ(searched.notesID, handed.notesID);
                    ASSERT_EQ(searched.notes, handed.notes);
                }
        }
}

// The fields of a track the pattern readers look for, as one block of bytes.
struct TrackFields {
    std::uint8_t soloFlags = 0;
    // Only the value 1 is expected to set this flag, and the same holds for tion.
    std::uint64_t hidden = 0;
    std::uint64_t tion = 0;
    std::string notes;
    float volume = 0.0f;
    float pan = 0.0f;  // of the eleventh "audioComponent"
    std::vector<std::uint64_t> speakers;
};

void writeFields(CPRFixtureWriter& w, const TrackFields& fields) {
    w.raw(std::string_view("\0\x09SoloFlag\0\0\x01", 13)), w.zeros(7), w.u8(fields.soloFlags);
    w.raw(std::string_view("dihT\0\x01", 6)), w.u64(fields.hidden);
    w.raw(std::string_view("noit\0\x01", 6)), w.u64(fields.tion);
    w.raw(std::string_view("Volume\0Value\0", 13)), w.zeros(2), w.f32(fields.volume);
    for (int k = 0; k < 11; ++k) {
        // The pan's float lies in the reverse of the byte order that the writer gives a u32, so
        // its bits are swapped before they are written.
        const auto bits = std::bit_cast<std::uint32_t>(fields.pan);
        w.raw("audioComponent"), w.zeros(9), w.u32(__builtin_bswap32(bits));
    }
    // The count comes before the codes and must agree with them, as the reader tells mono from
    // stereo by the speakers listed.
    w.raw(std::string_view("\0\0\0\x05Type\0\0\x02\0\x02", 13)), w.u32(static_cast<std::uint32_t>(fields.speakers.size()));
    for (const auto code : fields.speakers) w.u64(code);
    w.raw("daPN"), w.zeros(3), w.raw(std::string_view("\0\0\0\x05Text\0\0\x08", 11));
    // The stored length covers the NUL and EF BB BF after the text, hence the 4 added: "event" is
    // written with 9.
    w.u32(static_cast<std::uint32_t>(fields.notes.size() + 4)), w.raw(fields.notes), w.raw(std::string_view("\0\xEF\xBB\xBF", 4));
}

// The readers of an audio track's own fields pass over the bodies of its events, which hold
// bytes of the same shapes: a field only an event holds is none of the track's, one before
// or after an event is read as it stands, and without the events given the first in the
// bytes is read.
TEST(CPRTrackReaders, FieldsInsideTheTracksEventsAreNotTheTracks) {
    // The two sets differ in every field but tion, so a value taken from the wrong place shows.
    // For tion, only the case in which the track has no fields of its own tells them apart.
    const TrackFields inEvent{.soloFlags = 0x09, .hidden = 1, .tion = 1, .notes = "event", .volume = 0.5f, .pan = 0.25f,
                              .speakers = {1, 2}};
    const TrackFields own{.soloFlags = 0x01, .hidden = 0, .tion = 1, .notes = "track", .volume = 1.0f, .pan = 0.75f,
                          .speakers = {0}};
    struct Case {
        const char* name;
        bool ownBefore;
        bool ownAfter;
    };
    const Case kCases[] = {
        {"only an event holds them", false, false},
        {"the track's after its event", false, true},
        {"the track's before its event", true, false},
    };
    // No wanted fields means that the track must keep its defaults: flags off, empty notes and
    // channel format, no volume and no pan.
    const auto expectFields = [](const CPRTrackModel& track, const std::optional<TrackFields>& want) {
        EXPECT_EQ(track.muted, want && (want->soloFlags & 0x01) != 0);
        EXPECT_EQ(track.soloDefeat, want && (want->soloFlags & 0x08) != 0);
        EXPECT_EQ(track.hidden, want && want->hidden == 1);
        EXPECT_EQ(track.flagTion, want && want->tion == 1);
        EXPECT_EQ(track.notes, want ? want->notes : "");
        EXPECT_EQ(track.hasVolume, want.has_value());
        if (want) {
            // The false has to be the same scale choice that is passed to readTrackVolume below,
            // or the two decibel values would not be comparable.
            EXPECT_DOUBLE_EQ(track.volume, CPRVolumeScale::decibelsFromSteinbergVolume(want->volume, false));
        }
        // Exact comparison works because 0.25 and 0.75 have exact values both as float and as
        // double. A pan such as 0.1 would be widened from its rounded float.
        EXPECT_EQ(track.pan, want ? std::optional<double>(want->pan) : std::nullopt);
        EXPECT_EQ(track.channelFormat, !want ? "" : want->speakers.size() == 1 ? "mono" : "stereo");
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRFixtureWriter w;
        w.zeros(6);
        if (c.ownBefore) writeFields(w, own);
        const auto eventStart = w.pos();
        writeFields(w, inEvent);
        // The range ends just past the event's last byte, so it must be taken before the track's
        // later fields are written.
        const std::vector<CPRByteRange> events = {{eventStart, w.pos()}};
        if (c.ownAfter) writeFields(w, own);
        w.zeros(4);
        const CPRTrackModel blank{.kind = "Audio", .objectStart = 0, .objectEnd = w.pos()};
        // Each read starts from a fresh copy of the blank track, so nothing found in one pass is
        // left over for the next. The notepad word is searched for with the same ranges and handed
        // in, as the track's builder does.
        const auto read = [&](std::span<const CPRByteRange> passedOver) {
            auto track = blank;
            const auto notepad = CPRChunkChain::findBytesOutside(w.bytes, bytesOf("daPN"), 0, w.pos(), passedOver);
            CPRTrackReaders::readTrackFlags(w.bytes, track, notepad, passedOver);
            CPRTrackReaders::readTrackVolume(w.bytes, track, false, passedOver);
            CPRTrackReaders::readTrackChannelFormat(w.bytes, track, passedOver);
            return track;
        };
        {
            SCOPED_TRACE("the events passed over");
            expectFields(read(events), c.ownBefore || c.ownAfter ? std::optional<TrackFields>(own) : std::nullopt);
        }
        {
            SCOPED_TRACE("every byte read");
            // With no ranges given, the first fields in the bytes win: the track's own if they
            // come before the event, otherwise the event's.
            expectFields(read({}), c.ownBefore ? own : inEvent);
        }
    }
}

TEST(CPRModelTables, PannerBlocksAndColours) {
    // Little-endian block: magic, 8 bytes, count, entries, trailer.
    std::vector<std::byte> blob;
    // Writes the lowest byte first, so the block's layout does not depend on the host's byte
    // order.
    auto le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) blob.push_back(std::byte((v >> (8 * i)) & 0xFF));
    };
    auto entry = [&](std::uint16_t type, std::string_view name, double value) {
        le(type, 2), le(name.size(), 4);
        for (char c : name) blob.push_back(std::byte(c));
        le(0, 4);
        le(std::bit_cast<std::uint64_t>(value), 8);
    };
    le(0x12345678, 4), le(0, 8), le(4, 4);
    entry(1, "posX", 0.0), entry(1, "posY", 10.0), entry(1, "rotateZ", 0.0), entry(1, "scaleX", 100.0);
    le(3, 8);
    const auto parameters = CPRModelTables::readPannerParameterBlock(blob);
    // The vertical position changes sign, from 10 to -10. With posX 0, no rotation and scaleX 100,
    // the left and right points lie 100 to either side of the centre.
    EXPECT_EQ(parameters.at("y"), -10.0);
    EXPECT_EQ(parameters.at("l_x"), -100.0);
    EXPECT_EQ(parameters.at("r_x"), 100.0);
    // The head takes 4 + 8 + 4 = 16 bytes, so byte 16 is the low byte of the first entry's type.
    // One bad entry empties the whole result, not just its own parameter.
    blob[16] = std::byte{3};  // an entry of type 3 spoils the block
    EXPECT_TRUE(CPRModelTables::readPannerParameterBlock(blob).empty());

    // Colour list after a nested object 26 bytes into the track body.
    CPRFixtureWriter w;
    // The nested object's size of 4 covers the four zeros after it, so the list's count stands at
    // 26 + 8 + 4 = 38. An entry takes 4 + 2 + 8 = 14 bytes; the reader has to step over the first,
    // of type 4, to reach the one of type 1 that holds 5.
    w.zeros(26);
    w.u32(0x80000001), w.u32(4), w.zeros(4);
    w.u32(2);
    w.raw("braF"), w.u16(4), w.u64(9);  // a float "braF" is not the colour
    w.raw("braF"), w.u16(1), w.u64(5);
    w.zeros(8);
    EXPECT_EQ(CPRModelTables::readColorIndex(w.bytes, CPRGeometry{}, 0, w.pos()), 5);
    // The count fills bytes 38 to 41, so an end of 40 cuts it in two and no colour is read.
    EXPECT_FALSE(CPRModelTables::readColorIndex(w.bytes, CPRGeometry{}, 0, 40));
}

}  // namespace
