/*
 * Reads the same text on several threads and on one thread and requires equal results, the read on
 * one thread being the reference. parse turns a read into an Outcome, either a project or an error
 * message, so one comparison covers success and failure alike. The text builders nest: items go
 * into track, tracks go into project, and each piece ends with a line feed so that the next can
 * follow directly. Hand-picked cases, random lines, a cancelled read, a large project and corpus
 * files all pass through that comparison.
 */
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPRead/detail/RPPLineCursor.h"
#include "VantrelRPPRead/detail/RPPTrackThreads.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using RPPReader::detail::TrackReadThreads;

// Every text, however small, takes the threads.
constexpr TrackReadThreads kOnThreads{.minimumBytes = 0, .maximumThreads = 4};
// With one thread at most, the least size for threads can keep its default.
constexpr TrackReadThreads kOnOneThread{.maximumThreads = 1};

// A parse's project, or the message of the error it threw.
struct Outcome {
    std::optional<RPPProject> project;
    std::string error;
    // Projects compare by value and errors by their text, so two failed reads are equal only when
    // their messages match.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome parse(std::string_view text, const TrackReadThreads& threads,
              const ConversionCancellationToken* cancellation = nullptr) {
    try {
        // Whether the text holds only line feeds is worked out from the text itself, so the CRLF
        // copies below are not passed off as plain ones.
        return {.project = RPPReader::detail::parseProjectText(text, RPPReader::detail::holdsOnlyLineFeeds(text),
                                                               cancellation, threads),
                .error = {}};
    } catch (const std::exception& e) {
        // An error met on a reading thread has to reach this caller as an exception to be caught
        // here. The empty project keeps a failed read from equalling a successful one.
        return {.project = std::nullopt, .error = e.what()};
    }
}

std::string project(const std::string& body) { return "<REAPER_PROJECT 0.1 \"7.0\"\n" + body + ">\n"; }

std::string track(int n, const std::string& body) {
    return "<TRACK {T" + std::to_string(n) + "}\nNAME \"Track " + std::to_string(n) + "\"\n" + body + ">\n";
}

// The number sets the position, name and file, so items that were swapped or lost between tracks
// make the projects differ.
std::string audioItem(int n) {
    return "<ITEM\nPOSITION " + std::to_string(n) + "\nLENGTH 1\nNAME \"clip " + std::to_string(n) +
           "\"\n<SOURCE WAVE\nFILE \"a" + std::to_string(n) + ".wav\"\n>\n>\n";
}

std::string midiItem(const std::string& events) {
    return "<ITEM\nPOSITION 2\nLENGTH 1\n<SOURCE MIDI\nHASDATA 1 960 QN\n" + events + ">\n>\n";
}

// Seventy nested sources pass the 64 levels named in the reader's error. Each is closed again,
// which leaves the depth as the reason for failing.
std::string deepItem() {
    std::string text = "<ITEM\n";
    for (int i = 0; i < 70; ++i) text += "<SOURCE SECTION\n";
    for (int i = 0; i < 70; ++i) text += ">\n";
    return text + ">\n";
}

// Tracks of every kind the reader reads: items, envelopes, a plug-in chain,
// receives, a frozen track's items and chunks it passes over.
std::string busyTracks(int count) {
    std::string body;
    for (int n = 1; n <= count; ++n) {
        // Tracks 1, 5, 9 and so on open a folder and tracks 4, 8, 12 close it, so folders span
        // tracks that are read apart.
        std::string inner = "VOLPAN 0.5 0 -1 -1 1\nISBUS " + std::string(n % 4 == 1 ? "1 1" : n % 4 == 0 ? "2 -1" : "0 0") + "\n";
        // Tracks hold 0 to 4 items by turns. Track 7 gets two, numbered 70 and 71.
        for (int i = 0; i < n % 5; ++i) inner += audioItem(10 * n + i);
        if (n % 3 == 0) inner += "<VOLENV2\nPT 0 1 0\nPT 1 0.5 0\n>\n";
        if (n % 4 == 2) inner += "<FXCHAIN\n<VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729<>\nAAAA\n>\nFXID {F}\n>\n";
        if (n % 5 == 3) inner += "AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 ''\n<AUXVOLENV\nPT 0 1\n>\n";
        if (n % 6 == 4) inner += "<FREEZE\n<ITEM\nPOSITION 0\n>\n>\n";
        if (n % 7 == 5) inner += midiItem("E 0 90 3c 60\nE 480 80 3c 00\n");
        inner += "<UNKNOWN\n<NESTED\n>\n>\n";
        body += track(n, inner);
        // The marker follows the track's closing line, which puts a project line between two
        // tracks.
        if (n % 4 == 3) body += "MARKER " + std::to_string(n) + " " + std::to_string(n) + " \"m\"\n";
    }
    return body;
}

// The project, its first unsupported value and the error of a read on the
// threads are those of the read on one thread: the tracks are read apart, and
// the project lines between them, a value the conversion cannot carry and an
// error each lie before, between or inside them.
TEST(RPPTrackThreads, ReadOnThreadsAsOnOneThread) {
    // MIDI data bytes end at 7f, so the velocity ff here and the note 80 below are both out of
    // range. Their texts differ, which lets a test tell which one was kept.
    const std::string bad = midiItem("E 0 90 3c ff\n");
    const std::string otherBad = midiItem("E 0 90 80 40\n");
    struct Case { const char* name; std::string text; std::string wantError; bool wantUnsupported; };
    // The order matters: the check after the loop takes the fifth case by its index.
    const Case cases[] = {
        {"tracks of every kind with project lines between them", project("TEMPO 90\n" + busyTracks(24) + "SAMPLERATE 44100\n"), "", false},
        {"no track", project("TEMPO 90\n"), "", false},
        {"one track", project(track(1, audioItem(1))), "", false},
        {"tracks without GUIDs or items", project("<TRACK\n>\n<TRACK\n>\n<TRACK\nNAME x\n>\n"), "", false},
        {"the values of two tracks, the first kept",
         project(track(1, audioItem(1)) + track(2, bad) + track(3, "") + track(4, otherBad)), "", true},
        {"the project's value before the tracks' ones",
         project("SAMPLERATE 0\n" + track(1, bad) + track(2, otherBad)), "", true},
        {"the project's value between two tracks' ones",
         project(track(1, bad) + "SAMPLERATE 0\n" + track(2, otherBad)), "", true},
        {"the project's value after a track without one",
         project(track(1, audioItem(1)) + "SAMPLERATE 0\n" + track(2, bad)), "", true},
        {"the project's value after the tracks' ones", project(track(1, "") + track(2, bad) + "SAMPLERATE 0\n"), "", true},
        {"an error in the middle, and another after it",
         project(busyTracks(5) + track(6, deepItem()) + busyTracks(3) + track(10, deepItem())),
         "nests media sources deeper than 64 levels", false},
        {"an error in the last track", project(busyTracks(6) + track(7, deepItem())), "nests media sources deeper", false},
        {"cut off inside a track's item", "<REAPER_PROJECT 0.1 v\n" + busyTracks(6) + "<TRACK {X}\n<ITEM\nPOSITION 1\n", "",
         false},
        {"cut off after a track's header", "<REAPER_PROJECT 0.1 v\n" + busyTracks(3) + "<TRACK {X}", "", false},
        {"stray closing lines in a track end it early",
         project(track(1, audioItem(1) + ">\n" + audioItem(2)) + track(2, ">\n>\n")), "", false},
        {"lines before the project header", "<TRACK {Z}\n>\n" + project(busyTracks(4)), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome one = parse(c.text, kOnOneThread);
        EXPECT_EQ(parse(c.text, kOnThreads), one);
        // Two threads share the tracks out differently from four, yet the result must stay the
        // same.
        EXPECT_EQ(parse(c.text, {.minimumBytes = 0, .maximumThreads = 2}), one);
        // An empty wantError is found in any message, so this check alone would let an unexpected
        // error through; the next one rejects it.
        ASSERT_EQ(one.error.find(c.wantError) != std::string::npos, true) << one.error;
        EXPECT_EQ(one.error.empty(), c.wantError.empty()) << one.error;
        if (one.project) {
            EXPECT_EQ(one.project->unsupportedValue.has_value(), c.wantUnsupported);
        }
        // Lines cut at every separator read alike.
        std::string crlf;
        for (const char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        // The two CRLF reads are compared with each other, not with the line feed read above.
        EXPECT_EQ(parse(crlf, kOnThreads), parse(crlf, kOnOneThread));
    }
    // The first value kept is the first one in the text (track 2's note, not track 4's).
    const Outcome two = parse(cases[4].text, kOnThreads);
    // Both are dereferenced below. A thread may reach track 4's bad note before track 2's, so the
    // order of the text must decide, not the order of finishing.
    ASSERT_TRUE(two.project && two.project->unsupportedValue);
    EXPECT_EQ(two.project->unsupportedValue->text, "E 0 90 3c ff");
}

// Texts of random lines, nested or not, closed or cut off: whatever a track's
// lines hold, the read on the threads gives what the read on one thread gives.
TEST(RPPTrackThreads, RandomTextsReadAsOnOneThread) {
    // The closing line is listed three times so that it is drawn more often and chunks get closed
    // as well as opened.
    const std::vector<std::string> lines = {
        "<TRACK {A}", "<TRACK", "<ITEM", "<SOURCE WAVE", "<SOURCE MIDI", "<SOURCE SECTION", "FILE \"a.wav\"",
        ">", ">", ">", "<FXCHAIN", "<VST \"VST: x\" x.dll 0 \"\" 1<>", "AAAA", "NAME \"n\"", "SAMPLERATE 0",
        "HASDATA 1 960 QN", "E 0 90 3c 60", "E 0 90 3c ff", "<X 0 0", "POSITION 1", "LENGTH 2", "<VOLENV2",
        "PT 0 1", "<FREEZE", "<NOTES", "|<not a chunk", "TAKE", "MARKER 1 0 m", "<EXTENSIONS", "  >  ", ""};
    // The fixed seed repeats the same texts on every run with the same standard library.
    std::mt19937 random(17);
    for (int round = 0; round < 400; ++round) {
        std::string text = "<REAPER_PROJECT 0.1 \"7.0\"\n";
        // Both bounds are included, so a text may be the header alone. No closing line is added,
        // which leaves many texts cut off.
        const auto count = std::uniform_int_distribution<int>(0, 120)(random);
        for (int i = 0; i < count; ++i) {
            text += lines[std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(random)];
            text += '\n';
        }
        // The whole text is traced, since a random case has no other name to find it by.
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text, kOnThreads), parse(text, kOnOneThread));
    }
}

TEST(RPPTrackThreads, CancellationEndsTheRead) {
    ConversionCancellationToken token;
    // The token is cancelled before the read starts, so the outcome does not depend on timing.
    token.cancel();
    const std::string text = project(busyTracks(12));
    EXPECT_EQ(parse(text, kOnThreads, &token).error, ConversionCancellationError().what());
    EXPECT_EQ(parse(text, kOnThreads, &token), parse(text, kOnOneThread, &token));
}

// A project larger than the reader's least for threads loads as on one thread.
TEST(RPPTrackThreads, LargeProjectLoadsAsOnOneThread) {
    std::string body;
    // The bound comes from the reader's own default, so the text stays above it if that default
    // changes.
    for (int n = 0; body.size() <= TrackReadThreads{}.minimumBytes; ++n) {
        std::string items;
        for (int i = 0; i < 40; ++i) items += audioItem(40 * n + i);
        body += track(n, items);
    }
    const std::string text = project(body);
    const RPPProject loaded = loadRPPProjectFromText(text);
    // The one-thread read must have succeeded for its project to be dereferenced.
    EXPECT_EQ(loaded, *parse(text, kOnOneThread).project);
    EXPECT_GT(loaded.tracks.size(), 100u);
}

TEST(RPPTrackThreads, CorpusProjectsReadAsOnOneThread) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& file : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(file.string());
        const auto bytes = PlatformFileIO::readFile(file);
        // The view points into bytes without copying, so bytes must outlive both reads.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(parse(text, kOnThreads), parse(text, kOnOneThread));
    }
}

}  // namespace
