/*
 * Runs the reader over a corpus of real project files and compares the results with counts and
 * values listed here. Some tests load named projects and check one feature in depth; others walk
 * every .rpp file, so a newly added project is covered without an entry. One walk compares the
 * fast paths of the line reader with the slower rules they stand for, and another loads cut and
 * damaged copies. Each test starts with VANTREL_REQUIRE_SHARED_FIXTURES, ahead of its first access
 * to the corpus.
 */
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelRPPRead/RPPInspection.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"
#include "VantrelRPPRead/detail/RPPLineCursor.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

std::filesystem::path realProject(std::string_view name) { return SharedFixtures::corpusFile("rpp", name); }

// Frozen items are kept as a count per track and are not among track.items, so adding this sum to
// an inspection's item count counts nothing twice.
std::int64_t frozenItems(const RPPProject& project) {
    std::int64_t count = 0;
    for (const auto& track : project.tracks) count += track.frozenItemCount;
    return count;
}

// Tracks and items as the fixture list counts them (its item count includes
// the items kept inside FREEZE chunks), and the MARKER lines of each file.
TEST(RPPRealProjects, EveryProjectLoadsWithTheListedCounts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case { const char* file; std::int64_t tracks; std::int64_t items; std::int64_t markers; };
    const Case cases[] = {
        {"12spk-measure__audio.rpp", 4, 3, 4},
        {"201205_1424__test.rpp", 2, 4, 0},
        {"ReaShader__test.rpp", 3, 3, 0},
        {"VG-Design-Final-Project__level-1.rpp", 7, 42, 0},
        {"VG-Design-Final-Project__sfx.rpp", 11, 11, 0},
        {"exvertus-reaper-projects__bwv879.rpp", 1, 0, 0},
        {"exvertus-reaper-projects__lighterfluid.rpp", 4, 9, 0},
        {"exvertus-reaper-projects__test_track.rpp", 4, 101, 10},
        {"exvertus-reaper-projects__track2.rpp", 4, 200, 0},
        {"fiction1__sounds.rpp", 2, 3, 0},
        {"intrusion__music.rpp", 17, 40, 0},
        {"lordB8r-reaper__Call Routing.rpp", 5, 3, 0},
        {"lordB8r-reaper__Recording Template.rpp", 3, 0, 0},
        {"not_smile__bgm.rpp", 9, 206, 0},
        {"one-button-device__monitor.rpp", 1, 0, 0},
        {"one-button-device__test.rpp", 2, 0, 0},
        {"reaper-experiments__project.rpp", 0, 0, 0},
        {"shreyasgune-reaper_projects__DrumTemplates.rpp", 13, 4, 0},
        {"shreyasgune-reaper_projects__chatto_givenup.rpp", 0, 0, 0},
        {"shreyasgune-reaper_projects__conclavi-drums.rpp", 35, 5, 1},
        {"shreyasgune-reaper_projects__dukh-central.rpp", 3, 2, 0},
        {"shreyasgune-reaper_projects__episode1.rpp", 4, 38, 0},
        {"shreyasgune-reaper_projects__gman-recording-template.rpp", 37, 12, 0},
        {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", 1, 61, 0},
        {"shreyasgune-reaper_projects__redDworf.rpp", 8, 8, 0},
        {"shreyasgune-reaper_projects__soothesayer.rpp", 16, 79, 12},
        {"shreyasgune-reaper_projects__sweetstarlightOG.rpp", 4, 10, 9},
        {"shreyasgune-reaper_projects__wincing.rpp", 8, 18, 0},
        {"tears_dont_fall__project.rpp", 14, 90, 32},
        {"yarg-reaper-template__YARG.rpp", 24, 23, 0},
    };
    // A project the table does not list yet loads and is inspected all the same.
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_NO_THROW((void)inspectRPPProject(loadRPPProject(path)));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Stops before the load, so that a renamed or removed file is reported as such and not as
        // a read failure.
        ASSERT_TRUE(std::filesystem::is_regular_file(realProject(c.file))) << "a listed project left the corpus";
        const auto project = loadRPPProject(realProject(c.file));
        const auto inspection = inspectRPPProject(project);
        EXPECT_EQ(inspection.trackCount, c.tracks);
        // For the soothesayer project the list says 79 items, of which 26 are frozen, so the
        // inspection itself must give 53.
        EXPECT_EQ(inspection.itemCount + frozenItems(project), c.items);
        EXPECT_EQ(inspection.markerCount, c.markers);
        // Only this project of the table ends with chunks still open. Its counts are checked like
        // the others, so what was read before the end must be kept.
        EXPECT_EQ(project.truncated, std::string_view(c.file) == "tears_dont_fall__project.rpp");
    }
}

TEST(RPPRealProjects, InspectionCountsByKind) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case { const char* file; std::int64_t audio; std::int64_t midi; std::int64_t video; std::int64_t tempoPoints; };
    // In each row the three kinds add up to the item count in the table of the test above, such as
    // 57 + 44 = 101 for the first, so no item is left without a kind.
    const Case cases[] = {
        {"exvertus-reaper-projects__test_track.rpp", 57, 44, 0, 0},  // FLAC and MIDI items
        {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", 0, 61, 0, 5},
        {"shreyasgune-reaper_projects__redDworf.rpp", 7, 1, 0, 12},
        {"exvertus-reaper-projects__lighterfluid.rpp", 0, 9, 0, 1},
        {"ReaShader__test.rpp", 2, 0, 1, 0},  // a VIDEO source of an .mp4 file
        {"not_smile__bgm.rpp", 206, 0, 0, 0},  // 85 VIDEO sources of .m4a files
        {"fiction1__sounds.rpp", 3, 0, 0, 0},  // a section around a VIDEO source of an .m4a file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto inspection = inspectRPPFile(realProject(c.file));
        EXPECT_EQ(inspection.audioItemCount, c.audio);
        EXPECT_EQ(inspection.midiItemCount, c.midi);
        EXPECT_EQ(inspection.videoItemCount, c.video);
        EXPECT_EQ(inspection.tempoPointCount, c.tempoPoints);
    }
}

TEST(RPPRealProjects, VideoSourcesOfAudioFilesAreAudio) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto project = loadRPPProject(realProject("not_smile__bgm.rpp"));
    std::int64_t m4a = 0;
    for (const auto& track : project.tracks) {
        for (const auto& item : track.items) {
            // The comparison is case-sensitive: a name ending in ".M4A" would not be counted.
            if (item.sourceFile.ends_with(".m4a")) {
                ++m4a;
                EXPECT_FALSE(item.isVideo) << item.sourceFile;
            }
        }
    }
    // Without this count the test would pass even if no .m4a item were found and the check in the
    // loop never ran.
    EXPECT_EQ(m4a, 85);
}

TEST(RPPRealProjects, MetaEventBlocksAreNoDroppedSysEx) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case { const char* file; std::size_t metaEvents; };
    const Case cases[] = {{"shreyasgune-reaper_projects__DrumTemplates.rpp", 4},
                          {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", 62},
                          {"yarg-reaper-template__YARG.rpp", 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto project = loadRPPProject(realProject(c.file));
        std::size_t meta = 0;
        for (const auto& track : project.tracks) {
            for (const auto& item : track.items) {
                // Asked of every item, whatever its source, so an item without MIDI must answer
                // with empty event lists too.
                EXPECT_EQ(item.midi.get().droppedSysExCount, 0);
                EXPECT_TRUE(item.midi.get().sysEx.empty());
                // The sum runs over the whole project, because the table lists one number per
                // file.
                meta += item.midi.get().metaEvents.size();
            }
        }
        EXPECT_EQ(meta, c.metaEvents);
    }
    const auto drums = loadRPPProject(realProject("shreyasgune-reaper_projects__DrumTemplates.rpp"));
    // Takes the first track that has items; its first item is the one whose track name is checked
    // below.
    const auto withMIDI = std::find_if(drums.tracks.begin(), drums.tracks.end(),
                                       [](const RPPTrack& t) { return !t.items.empty(); });
    // Must come before the iterator is used, as the end iterator may not be dereferenced.
    ASSERT_NE(withMIDI, drums.tracks.end());
    const std::string name = "01. Hats - Closed";
    // FF 03 is the MIDI meta event for a track name. The text follows at once, with no length byte
    // between as a standard MIDI file would have, so the 17 characters give 19 bytes.
    std::vector<std::uint8_t> want = {0xFF, 0x03};
    want.insert(want.end(), name.begin(), name.end());
    // at throws if the list is empty, where an index would be undefined behaviour.
    EXPECT_EQ(withMIDI->items[0].midi.get().metaEvents.at(0).bytes, want);
}

TEST(RPPRealProjects, MarkerLanesComeOnlyFromTheLaneField) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto tears = loadRPPProject(realProject("tears_dont_fall__project.rpp"));
    // Has to stop the test on a mismatch, since markers are read by index below.
    ASSERT_EQ(tears.markers.size(), 32u);
    // "MARKER 0 1.57... ChorusRiffIntro 1 33488896 1 R {GUID} 0": the region starts on lane 0.
    EXPECT_EQ(tears.markers[0].name, "ChorusRiffIntro");
    // 0 differs from the 1 that a marker without a lane field gets, so the value must have come
    // from the line.
    EXPECT_EQ(tears.markers[0].lane, 0);
    // Its end line "MARKER 0 26.84... "" 1" ends with the region flag, which is no lane.
    EXPECT_TRUE(tears.markers[1].isRegion);
    EXPECT_EQ(tears.markers[1].lane, 1);

    // Older files end their lines with "B" and a GUID, or with "R": no lane field.
    for (const char* file : {"12spk-measure__audio.rpp", "exvertus-reaper-projects__test_track.rpp",
                             "shreyasgune-reaper_projects__soothesayer.rpp"}) {
        SCOPED_TRACE(file);
        // The loop binds to a member of the returned project, which keeps that temporary alive
        // until the loop ends. Going through a function that returns a reference would not give
        // this guarantee in C++20.
        for (const auto& marker : loadRPPProject(realProject(file)).markers) EXPECT_EQ(marker.lane, 1);
    }
}

TEST(RPPRealProjects, FrozenTracksAutomationItemsAndJSStateArePresent) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto soothesayer = loadRPPProject(realProject("shreyasgune-reaper_projects__soothesayer.rpp"));
    std::int64_t freezeChunks = 0;
    for (const auto& track : soothesayer.tracks) freezeChunks += track.freezeChunkCount;
    EXPECT_EQ(freezeChunks, 7);
    // The 7 chunks hold these 26 items between them; a chunk and its items are counted separately.
    EXPECT_EQ(frozenItems(soothesayer), 26);

    const auto lighterfluid = loadRPPProject(realProject("exvertus-reaper-projects__lighterfluid.rpp"));
    EXPECT_EQ(lighterfluid.pooledEnvelopeCount, 2);
    std::int64_t automationItems = 0;
    for (const auto& track : lighterfluid.tracks) automationItems += track.automationItemCount;
    // There are more automation items than the 2 pooled envelopes, so the two counts cannot stand
    // in for each other.
    EXPECT_EQ(automationItems, 4);

    const auto measure = loadRPPProject(realProject("12spk-measure__audio.rpp"));
    std::vector<std::string> jsStates;
    for (const auto& track : measure.tracks) {
        // fxSerializedStates and fxHeaders run in parallel, one entry per plug-in. A plug-in
        // without a serialized state has an empty string, which keeps the indexes in step.
        for (std::size_t i = 0; i < track.fxSerializedStates.size(); ++i) {
            if (!track.fxSerializedStates[i].empty()) {
                EXPECT_THAT(track.fxHeaders[i], ::testing::StartsWith("JS "));
                jsStates.push_back(track.fxSerializedStates[i]);
            }
        }
    }
    ASSERT_EQ(jsStates.size(), 1u);
    // Beginning and end together show that the first and last lines of the data were kept, without
    // the whole text being written here.
    EXPECT_THAT(jsStates[0], ::testing::StartsWith("AAAgQs3MzDzNzEw9"));
    EXPECT_THAT(jsStates[0], ::testing::EndsWith("AABgv2ZmZr/NzGy/MzNzv5qZeb8AAIC/"));
}

// The values of a token by the in-place reading and by the rules are the same (NaN as NaN).
template <typename Value>
bool sameValue(const std::optional<Value>& a, const std::optional<Value>& b) {
    // A token that one side reads and the other refuses is a difference, even if the value read is
    // 0.
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // NaN is unequal to itself, so the plain comparison below would report a difference where both
    // sides read NaN. The test is made at compile time, so integers never reach isnan.
    if constexpr (std::is_floating_point_v<Value>) {
        if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
    }
    return *a == *b;
}

// Every line of every real project reads the same by the reader's fast paths
// and by the rules they stand for: the walk over the text's separators and
// bytes, the trim, the tokens, the values of one-digit tokens, event lines.
TEST(RPPRealProjects, EveryLineReadsAlikeByTheFastPathsAndTheRules) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t lineCount = 0;
    std::size_t eventLines = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = PlatformFileIO::readFile(path);
        // A view into bytes, and the lines and tokens below are compared as views as well, so
        // bytes has to stay alive and unchanged for the whole pass.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const auto lines = RPPReader::splitRPPLines(text);
        const auto shape = RPPReader::detail::textShape(text);
        // Cutting at LFs alone gives one line more than there are LFs. With 10 LFs and one lone CR
        // there are 12 lines, not 11, and the flag must be false.
        EXPECT_EQ(shape.lineFeedsOnly, lines.size() == static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        // Checked in one direction only: the flag may be false for a text that is all ASCII, but
        // where it is true no byte may reach 0x80.
        if (shape.seenASCIIOnly) {
            // The cast matters where char is signed: a byte such as 0xC3 would be negative there
            // and pass as less than 0x80.
            EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        }
        // Both lists are reused from line to line, so each tokenizer has to replace what the last
        // line left in them.
        std::vector<std::string_view> tokens;
        std::vector<std::string_view> byCharacters;
        for (const auto raw : lines) {
            ++lineCount;
            const auto line = RPPReader::trimRPPLine(raw);
            // Assertions stop the test at the first line that differs, instead of repeating one
            // fault over thousands of lines.
            ASSERT_EQ(line, RPPReader::trimRPPLineByScalars(raw)) << "line: [" << raw << "]";
            RPPReader::tokenizeRPPLine(line, tokens);
            RPPReader::tokenizeRPPLineByCharacters(line, byCharacters);
            ASSERT_EQ(tokens, byCharacters) << "line: [" << line << "]";
            for (const auto token : tokens) {
                ASSERT_TRUE(sameValue(RPPReader::rppNumber(token), RPPReader::rppNumberByRule(token))) << token;
                ASSERT_TRUE(sameValue(RPPReader::rppInteger(token), RPPReader::rppIntegerByRule(token))) << token;
            }
            RPPReader::detail::PlainEventValues values;
            // Lines that the fast path does not accept are left to the rules, so there are no
            // values to compare.
            if (!RPPReader::detail::readPlainEventLine(line, values)) continue;
            ++eventLines;
            // The keyword, the delta and three bytes make five tokens; this has to hold before
            // they are read by index.
            ASSERT_GE(tokens.size(), 5u) << line;
            // The delta is decimal, while the three values after it are hexadecimal. If the rule
            // refuses the token, its empty optional equals no value and the check fails.
            EXPECT_EQ(RPPReader::rppInteger(tokens[1]), values.delta) << line;
            EXPECT_EQ(RPPReader::rppHexInteger(tokens[2]), values.status) << line;
            EXPECT_EQ(RPPReader::rppHexInteger(tokens[3]), values.data1) << line;
            EXPECT_EQ(RPPReader::rppHexInteger(tokens[4]), values.data2) << line;
        }
    }
    // Guards against a pass in which nothing was compared, as with an empty corpus or a fast path
    // that accepts no line.
    EXPECT_GT(lineCount, 10000u);
    EXPECT_GT(eventLines, 0u);
}

// Cut and damaged copies of every real project either load or fail with the
// reader's own error; nothing else may escape, crash or hang.
TEST(RPPRealProjects, TruncatedAndDamagedCopiesFailCleanly) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // The seed is fixed and the standard defines this generator's sequence, so the same files in
    // the same order get the same damage on each run.
    std::mt19937 random(20240607);
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = PlatformFileIO::readFile(path);
        // Swallows the reader's own error only; any other exception leaves the lambda and fails
        // the test.
        const auto attempt = [](std::span<const std::byte> input) {
            try {
                (void)loadRPPProjectFromBytes(input);
            } catch (const RPPReadError&) {
            }
        };
        constexpr std::size_t kCuts = 97;
        // Makes 98 prefixes, from the empty text at i = 0 to the whole file at i = 97. The product
        // comes before the division: a file of 50 bytes would otherwise give 50 / 97 = 0 and be
        // cut to nothing each time.
        for (std::size_t i = 0; i <= kCuts; ++i) attempt(std::span(bytes).first(bytes.size() * i / kCuts));
        // Characters that change the structure: chunk marks, quotes, a line end, and a UTF-8 lead
        // byte that is ill-formed unless a continuation byte follows. As a list of characters it
        // has no closing zero, so sizeof gives exactly the 9 choices.
        const char damage[] = {'<', '>', '"', '\'', '\n', '\xC3', '9', '-', ' '};
        auto copy = bytes;
        // The damage adds up, as copy is not reset between rounds. The test for an empty copy
        // keeps the remainder below from dividing by zero.
        for (int i = 0; i < 40 && !copy.empty(); ++i) {
            copy[random() % copy.size()] = static_cast<std::byte>(damage[random() % sizeof damage]);
            attempt(copy);
        }
    }
}

}  // namespace
