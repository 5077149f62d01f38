/*
 * Checks the marker reader that works on a parsed archive, which reports faults as diagnostics
 * next to the lanes instead of failing. Synthetic projects supply known markers, and patched
 * copies of one such project break a single field at a recorded offset. The string decoder is also
 * called directly, and real projects confirm that tracks without markers give neither lanes nor
 * diagnostics.
 */
#include "VantrelSteinbergRead/CPRMarkers.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Callers pass temporaries whose bytes are gone once the call's statement ends, so the returned
// lanes and messages must own their data and not point into the input.
CPRMarkerTracksRead markersOf(const std::vector<std::byte>& bytes) {
    return CPRMarkers::readMarkerTracks(CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes)));
}

TEST(CPRMarkers, LanesOfSyntheticProjects) {
    struct Case {
        const char* name;
        CPRTestProjectOptions options;
        std::vector<CPRMarkerModel> want;
    };
    // Options give a range as position and length, the model holds position and end: "Verse" at
    // 960 with length 480 is expected to end at 1440. B and B2 share position 480, so the sort has
    // to be stable to keep them in file order.
    const Case kCases[] = {
        {"sorted by position, equal positions in file order",
         {.markers = {{"C", 960}, {"A", 0}, {"B", 480}, {"B2", 480}}},
         {{0, std::nullopt, "A"}, {480, std::nullopt, "B"}, {480, std::nullopt, "B2"}, {960, std::nullopt, "C"}}},
        {"range, comment and colour",
         {.markers = {{"Verse", 960, 480.0, "take it slow", 0}, {"", 10, std::nullopt, std::nullopt, 5}}},
         {{10, std::nullopt, "", std::nullopt, 5}, {960, 1440.0, "Verse", "take it slow", 0}}},
        {"an empty comment is none", {.markers = {{"M", 1, std::nullopt, ""}}}, {{1, std::nullopt, "M"}}},
        {"musical lane", {.markers = {{"Bar 2", 1920}}, .musicalMarkers = true}, {{1920, std::nullopt, "Bar 2"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto read = markersOf(CPRTestProjects::minimal(c.options).bytes);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(read.diagnostics.empty()) << read.diagnostics.front().message;
        ASSERT_TRUE(read.lanes);
        ASSERT_EQ(read.lanes->size(), 1u);
        EXPECT_EQ(read.lanes->front().name, "Markers");
        EXPECT_EQ(read.lanes->front().isLinear, !c.options.musicalMarkers);
        EXPECT_EQ(read.lanes->front().markers, c.want);
    }
    // An empty marker track adds no lane.
    const auto empty = markersOf(CPRTestProjects::minimal({.markers = {}}).bytes);
    // The list itself must be present though it holds nothing; a missing list would be a different
    // result.
    ASSERT_TRUE(empty.lanes);
    EXPECT_TRUE(empty.lanes->empty());
}

// A marker the decoder cannot read is skipped with a diagnostic; a lane it cannot
// read is skipped with one; the parse of the project is not touched.
TEST(CPRMarkers, FaultsBecomeDiagnostics) {
    // The faulty marker B sits between two good ones, so keeping both A and C shows that reading
    // resumes after a skipped marker.
    const auto p = CPRTestProjects::minimal({.markers = {{"A", 0}, {"B", 480, 240.0}, {"C", 960}}});
    const auto& a = p.at;
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::vector<std::string> keptNames;
        std::string diagnostic;
    };
    // Offsets below count from here. The length field starts at +14, and zeroing four bytes is
    // enough because 240.0 as a double has all its set bits in one half. The padding case changes
    // the byte at +30 but expects +22, since the error names the start of the padding and not the
    // byte that differs.
    const auto core1 = a.at("marker1.core");
    const Case kCases[] = {
        {"identity 0", p.withU32(a.at("marker0.core"), 0), {"B", "C"},
         "marker at byte " + std::to_string(a.at("marker0")) + " skipped: CPR/NPR: invalid marker event identity at byte " +
             std::to_string(a.at("marker0.core"))},
        {"range of length 0", p.withU32(core1 + 14, 0), {"A", "C"},
         "marker at byte " + std::to_string(a.at("marker1")) + " skipped: CPR/NPR: invalid marker range at byte " +
             std::to_string(core1 + 14)},
        {"padding not zero", p.withByte(core1 + 30, 1), {"A", "C"},
         "marker at byte " + std::to_string(a.at("marker1")) + " skipped: CPR/NPR: invalid marker event padding at byte " +
             std::to_string(core1 + 22)},
        {"unknown timebase", p.withU32(a.at("lane.timebase"), 2), {},
         "marker track at byte " + std::to_string(a.at("marker.payload")) +
             " skipped: CPR/NPR: unknown marker timebase at byte " + std::to_string(a.at("lane.timebase"))},
        {"lane name of length 0", p.withU32(a.at("lane.name"), 0), {},
         "marker track at byte " + std::to_string(a.at("marker.payload")) +
             " skipped: CPR/NPR: invalid marker string size at byte " + std::to_string(a.at("lane.name"))},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto read = markersOf(c.bytes);
        ASSERT_TRUE(read.lanes);
        std::vector<std::string> names;
        for (const auto& lane : *read.lanes)
            for (const auto& marker : lane.markers) names.push_back(marker.name);
        EXPECT_EQ(names, c.keptNames);
        // Exactly one message is allowed: a skipped lane must not add further ones for the markers
        // inside it.
        ASSERT_EQ(read.diagnostics.size(), 1u);
        EXPECT_EQ(read.diagnostics[0].message, c.diagnostic);
    }
}

TEST(CPRMarkers, MarkerStrings) {
    // The buffer holds three strings: a bare length 0 at byte 0, a length 4 followed by a zero
    // byte and the UTF-8 byte order mark at byte 4, and "Intro" at byte 12.
    CPRFixtureWriter w;
    w.u32(0);
    w.u32(4), w.raw(std::string_view("\0\xEF\xBB\xBF", 4));
    w.wire("Intro");
    CPRParsedFile parsed;
    parsed.data = w.bytes;
    std::int64_t next = 0;
    // The flag selects which form of the empty string is legal. With true it is the bare length 0,
    // and next moves past those four bytes to 4; with false it is the four-byte form, and length 0
    // is an error.
    EXPECT_EQ(CPRMarkers::readMarkerString(parsed, 0, w.pos(), true, next), "");
    EXPECT_EQ(next, 4);
    EXPECT_THROW((void)CPRMarkers::readMarkerString(parsed, 4, w.pos(), true, next), CPRError);  // empty must be L = 0
    EXPECT_EQ(CPRMarkers::readMarkerString(parsed, 4, w.pos(), false, next), "");
    EXPECT_EQ(CPRMarkers::readMarkerString(parsed, 12, w.pos(), false, next), "Intro");
    try {
        (void)CPRMarkers::readMarkerString(parsed, 0, w.pos(), false, next);
        FAIL() << "no error";
    } catch (const CPRError& e) {
        // The offset in the message is that of the length field, here 0.
        EXPECT_STREQ(e.what(), "CPR/NPR: invalid marker string size at byte 0");
    }
}

// The real projects have marker tracks without markers; Cubase 15 lanes name the tempo
// and signature owners of the Chord track with plain words.
TEST(CPRMarkers, RealProjectsHaveEmptyMarkerTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* file : {"GeneralGrifon-Cubase__barbie.cpr", "grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr",
                             "grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr",
                             "shreyasgune-reaper_projects__supernova_final.cpr"}) {
        SCOPED_TRACE(file);
        const auto read = markersOf(CPRTestProjects::readRealProject(file));
        ASSERT_TRUE(read.lanes);
        EXPECT_TRUE(read.lanes->empty());
        EXPECT_TRUE(read.diagnostics.empty()) << read.diagnostics.front().message;
    }
}

}  // namespace
