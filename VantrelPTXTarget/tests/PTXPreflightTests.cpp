/*
 * Feeds hand-built session descriptions to the preflight and pins down which findings come back,
 * with their ids, order, severity and key wording. A test fills a PTXSessionSpec, and where needed
 * a list of pool files, calls runPTXPreflight and compares the ids before it looks at messages.
 * The limit tests run the largest accepted count and then one more, so a check that is off by one
 * fails on one side or the other. The MIDI loop rule and the text of the final failure are also
 * tested by calling their functions directly. The tests share no state, so they can run in any
 * order.
 */
#include "VantrelPTXTarget/PTXPreflight.h"
#include "VantrelPTXTarget/PTXTargetDiagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

PTXTrackSpec folder(const char* name, std::vector<std::string> children) {
    return PTXTrackSpec{.name = name, .type = "routing_folder", .children = std::move(children)};
}

// Keeps the order and any duplicates of the findings, so comparing the result with a list also
// checks that nothing extra was reported and that the sequence is stable.
std::vector<std::string> ids(const std::vector<QRBTargetDiagnostic>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.id);
    return out;
}

TEST(PTXPreflightTest, FolderGraphsMustResolveWithoutCycles) {
    struct Case {
        const char* name;
        std::vector<PTXTrackSpec> tracks;
        // The number in a missing or ambiguous child id is the folder's zero-based place in
        // tracks: F comes after N, N and x, hence 3. The number in a cycle id is not that place,
        // since a lone folder at place 0 that lists itself gives 1.
        std::vector<std::string> want;
        std::string wantMessage;
    };
    // A loop of two folders must give one finding, not one for each folder it could be entered
    // from, and its message repeats the first name to close the path. Child names match by exact
    // letter case, and a child listed twice in one folder is neither ambiguous nor a cycle.
    const Case kCases[] = {
        {"no tracks", {}, {}, ""},
        {"ambiguous child",
         {{.name = "N"}, {.name = "N"}, {.name = "x"}, folder("F", {"N"})},
         {"ptx.folder-child-ambiguous.3.N"},
         "names ambiguous child 'N'"},
        {"child in other letter case", {{.name = "Gtr"}, folder("F", {"gtr"})}, {"ptx.folder-child-missing.1.gtr"}, ""},
        {"folder lists itself", {folder("A", {"A"})}, {"ptx.folder-cycle.1"}, "(A \u2192 A)"},
        {"two folders in a loop", {folder("A", {"B"}), folder("B", {"A"})}, {"ptx.folder-cycle.1"}, "(A \u2192 B \u2192 A)"},
        {"the same child twice", {folder("A", {"B", "B"}), {.name = "B"}}, {}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PTXSessionSpec spec;
        spec.tracks = c.tracks;
        const auto findings = runPTXPreflight(spec, {});
        EXPECT_EQ(ids(findings), c.want);
        // An empty wantMessage skips the severity check as well as the text, so for the missing
        // child only the id is tested.
        if (!c.wantMessage.empty()) {
            // Calling front() on an empty vector is undefined, so the test has to stop here if
            // nothing was found.
            ASSERT_FALSE(findings.empty());
            EXPECT_THAT(findings.front().message, HasSubstr(c.wantMessage));
            EXPECT_EQ(findings.front().severity, DiagnosticSeverity::error);
        }
    }
}

// Builds one chain, F0 holding F1 and so on down to F99999 holding F100000. A walk that called
// itself once per level would need about 100,000 nested calls and could exhaust the stack.
TEST(PTXPreflightTest, DeepFolderChainsAreWalkedWithoutRecursion) {
    PTXSessionSpec spec;
    constexpr int kDepth = 100'000;
    spec.tracks.reserve(kDepth + 1);
    for (int i = 0; i < kDepth; ++i)
        spec.tracks.push_back(folder(("F" + std::to_string(i)).c_str(), {"F" + std::to_string(i + 1)}));
    // The plain track that ends the chain. Without it the child named by F99999 would be missing,
    // and the exact match below would see a second finding.
    spec.tracks.push_back(PTXTrackSpec{.name = "F" + std::to_string(kDepth)});
    // No cycle and no missing child is found; so many folders are more than a session holds.
    EXPECT_THAT(ids(runPTXPreflight(spec, {})), ElementsAre("ptx.folder-count"));
}

// A session holds at most 999 folders with tracks in them; our reader refuses more.
TEST(PTXPreflightTest, AtMost999Folders) {
    for (const int count : {999, 1000}) {
        PTXSessionSpec spec;
        // All the folders list this one track. That gives each of them content, and the empty
        // result at 999 also shows that a track named by several folders is not reported.
        spec.tracks.push_back(PTXTrackSpec{.name = "t"});
        for (int i = 0; i < count; ++i) spec.tracks.push_back(folder(("F" + std::to_string(i)).c_str(), {"t"}));
        const auto findings = runPTXPreflight(spec, {});
        if (count == 999) {
            EXPECT_THAT(findings, IsEmpty());
        } else {
            ASSERT_THAT(ids(findings), ElementsAre("ptx.folder-count"));
            EXPECT_EQ(findings.front().severity, DiagnosticSeverity::error);
            EXPECT_THAT(findings.front().message, HasSubstr("1000 folders"));
        }
    }
}

// A region names its pool file by a 16-bit number: at most 65,536 audio files
// (video files do not count); one more is refused naming the count and the limit,
// before anything is written (the matrix's 100,000-clip project, a file per clip,
// failed in the writer with a bare "Invalid template").
TEST(PTXPreflightTest, AtMost65536AudioFilesInThePool) {
    // The three video files bring the pool to 65,539 entries in the accepted case, so a check on
    // the plain size of the pool would wrongly refuse it. In the refused case the message must say
    // 65537, not 65540.
    for (const int count : {65'536, 65'537}) {
        SCOPED_TRACE(count);
        std::vector<QRBPoolFile> pool;
        for (int i = 0; i < count; ++i)
            pool.push_back({.id = "a" + std::to_string(i), .path = "/A/take " + std::to_string(i) + ".wav",
                            .mediaKind = QRBMediaKind::audio});
        for (int i = 0; i < 3; ++i)
            pool.push_back({.id = "v" + std::to_string(i), .path = "/V/clip " + std::to_string(i) + ".mov",
                            .mediaKind = QRBMediaKind::video});
        // The session has no tracks or clips, so the pool alone must be enough to trigger the
        // limit.
        const auto findings = runPTXPreflight(PTXSessionSpec{}, pool);
        if (count == 65'536) {
            EXPECT_THAT(findings, IsEmpty());
        } else {
            ASSERT_THAT(ids(findings), ElementsAre("ptx.pool-file-count"));
            EXPECT_EQ(findings.front().severity, DiagnosticSeverity::error);
            EXPECT_THAT(findings.front().message, HasSubstr("would hold 65537 files"));
            EXPECT_THAT(findings.front().message, HasSubstr("at most 65536 audio files"));
        }
    }
}

// Every pool file has a region row and every audio clip one per channel row it
// plays on; a session needing more than 999,999 is refused naming the count
// (the writer failed with a bare "Invalid template: audio-region count").
TEST(PTXPreflightTest, AtMost999999AudioRegions) {
    struct Case {
        const char* what;
        int clips;
        std::string format;
        std::optional<std::int64_t> targetLane;
        // Without a value the case expects no findings at all; otherwise this is text the refusal
        // must contain.
        std::optional<std::string> refusal;
    };
    // The format 9.1.6 has 9 + 1 + 6 = 16 channels, and the single pool file adds one region of
    // its own. So 62,499 clips need 62,499 * 16 + 1 = 999,985 regions and 62,500 need 1,000,001.
    // With a target lane each clip takes one row, and the same 62,500 clips need only 62,501.
    const Case cases[] = {
        {"16 rows a clip, 999,985 regions", 62'499, "9.1.6", std::nullopt, std::nullopt},
        {"16 rows a clip, 1,000,001 regions", 62'500, "9.1.6", std::nullopt, "at least 1000001 audio regions"},
        {"one row a clip of a split-mono pair", 62'500, "9.1.6", 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PTXSessionSpec spec;
        const std::vector<QRBPoolFile> pool = {{.id = "a", .path = "/A/take.wav", .mediaKind = QRBMediaKind::audio}};
        PTXTrackSpec track{.name = "Wide", .type = "audio", .format = c.format};
        for (int i = 0; i < c.clips; ++i) {
            // Clips lie end to end, 0 to 10, 10 to 20 and so on, so none overlap and the region
            // count is the only thing under test.
            PTXClipSpec clip{.sourceFile = "/A/take.wav", .sourcePoolID = "a", .start = i * 10, .end = i * 10 + 10,
                             .chanSourceCount = 1};
            clip.targetLane = c.targetLane;
            track.clips.push_back(clip);
        }
        spec.tracks.push_back(std::move(track));
        const auto findings = runPTXPreflight(spec, pool);
        if (!c.refusal) {
            EXPECT_THAT(findings, IsEmpty());
        } else {
            ASSERT_THAT(ids(findings), ElementsAre("ptx.region-count"));
            EXPECT_EQ(findings.front().severity, DiagnosticSeverity::error);
            EXPECT_THAT(findings.front().message, HasSubstr(*c.refusal));
            EXPECT_THAT(findings.front().message, HasSubstr("at most 999999"));
        }
    }
}

// A fade names its settings by a 16-bit number and fades of equal settings
// share one: the count of distinct settings, not of fades, is held to 65,536
// (the matrix's project of 100,000 crossfaded clips, every crossfade alike,
// was refused for its 400,000 fades on 2 rows each). A crossfade the writer
// leaves out, or a length no settings block holds, is not counted.
TEST(PTXPreflightTest, AtMost65536DistinctFadeSettings) {
    using T = PTXFadeType;
    struct Case {
        const char* what;
        std::int64_t distinctLengths;
        std::int64_t repeats;  // clips carrying the same fades
        std::vector<PTXFadeSpec> extra;
        std::optional<std::string> refusal;
    };
    // Two clips with 65,536 fades each carry 131,072 fades but still only 65,536 settings. The
    // crossfade at 99,040 with length 960 ends at 100,000, exactly the clip's end, and counts; the
    // one at 10,000 ends at 10,960 and does not. The last case adds a length of 1 << 24, or
    // 16,777,216, which must stay out of the count.
    const Case cases[] = {
        {"65,536 distinct fades on two clips", 65'536, 2, {}, std::nullopt},
        {"65,537 distinct fades", 65'537, 1, {}, "need 65537 distinct fade settings"},
        {"one fade-in of 480 on 70,000 clips", 1, 70'000, {}, std::nullopt},
        {"65,536 and a crossfade away from its clip's end", 65'536, 1,
         {{.type = {T::crossfade}, .length = 960, .zoneStart = 10'000}}, std::nullopt},
        {"65,536 and a crossfade at its clip's end", 65'536, 1,
         {{.type = {T::crossfade}, .length = 960, .zoneStart = 99'040}}, "need 65537 distinct fade settings"},
        {"65,536 and a fade no settings block holds", 65'536, 1, {{.type = {T::out}, .length = 1 << 24}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PTXSessionSpec spec;
        PTXClipSpec clip{.sourceFile = "/A/take.wav", .sourcePoolID = "a", .start = 0, .end = 100'000, .chanSourceCount = 1};
        // Lengths run from 1 up to distinctLengths, so each fade-in has its own settings. A
        // fade-in of 960 is therefore already present when the crossfade of 960 is added, and the
        // expected 65,537 shows that equal length alone does not make two fades share settings.
        for (std::int64_t i = 0; i < c.distinctLengths; ++i)
            clip.fades.push_back({.type = {T::in}, .length = c.distinctLengths == 1 ? 480 : i + 1});
        clip.fades.insert(clip.fades.end(), c.extra.begin(), c.extra.end());
        PTXTrackSpec track{.name = "Vox", .type = "audio", .format = "stereo"};
        for (std::int64_t k = 0; k < c.repeats; ++k) {
            // Each clip is 100,000 long and starts 200,000 after the one before, which leaves a
            // gap and avoids overlaps. The last of 70,000 clips starts at 13,999,800,000, beyond
            // 32 bits, so k has to be a 64-bit integer.
            clip.start = k * 200'000;
            clip.end = clip.start + 100'000;
            track.clips.push_back(clip);
        }
        spec.tracks.push_back(std::move(track));
        // The pool is empty although the clips name pool file "a"; the fade count does not depend
        // on it, and the accepted cases show that no finding is raised for it here. Even 70,000
        // stereo clips stay far below the region limit.
        const auto findings = runPTXPreflight(spec, {});
        if (!c.refusal) {
            EXPECT_THAT(findings, IsEmpty());
        } else {
            ASSERT_THAT(ids(findings), ElementsAre("ptx.fade-settings-count"));
            EXPECT_EQ(findings.front().severity, DiagnosticSeverity::error);
            EXPECT_THAT(findings.front().message, HasSubstr(*c.refusal));
            EXPECT_THAT(findings.front().message, HasSubstr("at most 65536"));
        }
    }
}

TEST(PTXPreflightTest, ListsAreCutWithACountOfTheRest) {
    PTXSessionSpec spec;
    // Four notes against a list that shows three, so "d" must turn into "(1 more)".
    spec.conversionNotes = {"a", "b", "c", "d"};
    // The routing list shows six entries: T0 to T5 are printed and T6 becomes the "(1 more)",
    // while the count in the message still says 7.
    for (int i = 0; i < 7; ++i)
        spec.tracks.push_back(PTXTrackSpec{.name = "T" + std::to_string(i), .output = "Nowhere"});
    // Neither the output "CR" nor an input that is set but empty may count as unresolved, or the
    // total below would be 8.
    spec.tracks.push_back(PTXTrackSpec{.name = "OK", .output = "CR", .input = std::string("")});
    // Only the first name is reported. The message puts the offending characters in brackets after
    // the name, and as they are brackets themselves the text ends in "(())".
    spec.buses = {{.name = "Bus (1)"}, {.name = "Plain 2"}};
    spec.trackExpansions = {{.trackName = "G", .laneCount = 3}};
    const auto findings = runPTXPreflight(spec, {});
    // The checks below index into findings, so both the number of findings and their order must
    // hold before they run.
    ASSERT_THAT(ids(findings), ElementsAre("ptx.playlist-names", "ptx.overlap-layering", "ptx.unresolved-routing",
                                           "ptx.bus-name-charset"));
    EXPECT_THAT(findings[0].message, HasSubstr(": a, b, c (1 more) \u2014"));
    EXPECT_THAT(findings[1].message, HasSubstr("3 overlapping layers split into 3 tracks"));
    EXPECT_THAT(findings[1].message, HasSubstr("'G_Lane02'\u2026"));
    EXPECT_EQ(findings[1].trackName, "G");
    EXPECT_THAT(findings[2].message, HasSubstr("7 routing assignment(s)"));
    EXPECT_THAT(findings[2].message, HasSubstr("'T5' \u2192 'Nowhere' (1 more)."));
    EXPECT_THAT(findings[3].message, HasSubstr("1 bus name(s)"));
    EXPECT_THAT(findings[3].message, HasSubstr("'Bus (1)' (())"));
}

// Routes find their bus by name and reach the first of a name, so a second bus,
// sub-path or hardware bus of that name would be silently unreachable.
TEST(PTXPreflightTest, ABusNameCarriedTwiceIsWarned) {
    struct Case {
        const char* name;
        PTXSessionSpec spec;
        const char* want;  // empty: no finding
    };
    // The count is of repeated names, not of the buses that carry them: three buses called "A"
    // give 1. Sub-paths and hardware buses share one set of names with the ordinary buses.
    const Case cases[] = {
        {"distinct names", {.buses = {{.name = "Verb"}, {.name = "Delay"}}}, ""},
        {"two buses", {.buses = {{.name = "Verb"}, {.name = "Delay"}, {.name = "Verb"}}}, "1 bus name(s) are carried by more than one bus or path: 'Verb'."},
        {"a sub-path and a bus", {.buses = {{.name = "Surround", .subPaths = {{.name = "Verb"}}}, {.name = "Verb"}}}, "'Verb'."},
        {"a bus and a hardware bus", {.buses = {{.name = "Out 1-2"}}, .hardwareBuses = {{.name = "Out 1-2"}}}, "'Out 1-2'."},
        {"three of one name count once", {.buses = {{.name = "A"}, {.name = "A"}, {.name = "A"}}}, "1 bus name(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto findings = runPTXPreflight(c.spec, {});
        // Looks the finding up by id, so other findings a spec may raise do not affect the result.
        const auto it = std::find_if(findings.begin(), findings.end(), [](const auto& f) { return f.id == "ptx.bus-name-repeated"; });
        if (std::string(c.want).empty()) {
            EXPECT_EQ(it, findings.end());
            continue;
        }
        // Stops the test before the iterator is dereferenced, which would be undefined at end().
        ASSERT_NE(it, findings.end());
        EXPECT_EQ(it->severity, DiagnosticSeverity::warning);
        EXPECT_THAT(it->message, HasSubstr(c.want));
    }
}

TEST(PTXPreflightTest, OnlyTheSevenWritableTrackTypesPass) {
    PTXSessionSpec spec;
    // The type doubles as the track name, so the names differ. The two folder types have no
    // children here and must still pass.
    for (const char* type : {"audio", "aux", "routing_folder", "video", "MIDI", "Instrument", "folder"})
        spec.tracks.push_back(PTXTrackSpec{.name = type, .type = type});
    EXPECT_THAT(runPTXPreflight(spec, {}), IsEmpty());
    // The same session is checked again with two refused types added. They must come back as one
    // finding that lists just these two, in track order, and none of the seven accepted before.
    spec.tracks.push_back(PTXTrackSpec{.name = "M", .type = "master"});
    spec.tracks.push_back(PTXTrackSpec{.name = "S", .type = "Sampler"});
    const auto findings = runPTXPreflight(spec, {});
    ASSERT_THAT(ids(findings), ElementsAre("ptx.unsupported-track-types"));
    EXPECT_THAT(findings[0].message, HasSubstr("'M' (master), 'S' (Sampler)."));
}

TEST(PTXPreflightTest, MIDIClipsThatLoopTheirSourceShareItOrCarrySysExAreWarned) {
    const PTXMIDISourceSpec withNotes{.id = "s", .lengthTick = 1000, .notes = {PTXMIDINoteSpec{}}};
    struct Case {
        const char* name;
        PTXMIDIClipSpec clip;
        PTXMIDISourceSpec source;
        bool want;
    };
    // A clip loops its source when offset plus length goes past the source's length: 1001 > 1000
    // does, while -100 + 1100 = 1000 does not. It must also have loop set and a source with notes
    // in it. In the last case the maximum 64-bit length plus 1 cannot be represented; a sum that
    // wrapped to a negative number would look shorter than 1000, yet the clip must be reported.
    const Case kCases[] = {
        {"exact length", {.sourceID = "s", .lengthTick = 1000, .loop = true}, withNotes, false},
        {"one tick longer", {.sourceID = "s", .lengthTick = 1001, .loop = true}, withNotes, true},
        {"not looping", {.sourceID = "s", .lengthTick = 5000}, withNotes, false},
        {"negative offset ending at the end", {.sourceID = "s", .lengthTick = 1100, .sourceOffsetTick = -100, .loop = true},
         withNotes, false},
        {"empty source", {.sourceID = "s", .lengthTick = 5000, .loop = true}, PTXMIDISourceSpec{.id = "s", .lengthTick = 1000},
         false},
        {"sample length without the clip's sample offset",
         {.sourceID = "s", .lengthTick = 5000, .lengthSamples = 10, .loop = true},
         PTXMIDISourceSpec{.id = "s", .lengthSamples = 5, .notes = {PTXMIDINoteSpec{}}},
         false},
        {"overflowing end",
         {.sourceID = "s", .lengthTick = std::numeric_limits<std::int64_t>::max(), .sourceOffsetTick = 1, .loop = true},
         withNotes, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLoopedMIDIClip(c.clip, c.source), c.want);
    }

    PTXSessionSpec spec;
    PTXMIDISourceSpec sysex = withNotes;
    sysex.id = "x";
    // No clip uses source "x", yet its two events are expected in the SysEx count, so that count
    // is taken over sources and not over placements.
    sysex.sysex = {PTXMIDISysExSpec{}, PTXMIDISysExSpec{}};
    spec.midiSources = {withNotes, sysex};
    // Only the first two clips place "s", which makes the 2 placements expected below. The clips
    // naming an unknown source and an empty one must add no finding.
    spec.tracks = {PTXTrackSpec{.name = "M", .type = "MIDI",
                                .midiClips = {{.sourceID = "s", .lengthTick = 2000, .loop = true}, {.sourceID = "s"},
                                              {.sourceID = "gone"}, {.sourceID = ""}}}};
    const auto findings = runPTXPreflight(spec, {});
    EXPECT_THAT(ids(findings), ElementsAre("ptx.midi-loops", "ptx.midi-shared-source.0", "ptx.midi-sysex"));
    EXPECT_EQ(findings[0].severity, DiagnosticSeverity::info);  // each pass is written
    EXPECT_THAT(findings[1].message, HasSubstr("'s' has 2 placements; Pro Tools 2026.4 Ultimate uses copy-on-write"));
    EXPECT_THAT(findings[2].message, HasSubstr("2 SysEx event(s)"));

    // A clip of a further playlist shares its source like a clip of the track.
    PTXSessionSpec playlists;
    // One clip on the track and one on its playlist make 1 + 1 = 2 placements; counting the
    // track's own clips alone would give 1 and no finding.
    playlists.midiSources = {withNotes};
    playlists.tracks = {PTXTrackSpec{.name = "M", .type = "MIDI", .midiClips = {{.sourceID = "s"}},
                                     .midiPlaylists = {{.name = "M.1", .clips = {{.sourceID = "s"}}}}}};
    const auto shared = runPTXPreflight(playlists, {});
    ASSERT_THAT(ids(shared), ElementsAre("ptx.midi-shared-source.0"));
    EXPECT_EQ(shared[0].message, "Shared MIDI source 's' has 2 placements; Pro Tools 2026.4 Ultimate uses copy-on-write, "
                                 "so linked editing will not survive edits in Pro Tools.");
}

TEST(PTXPreflightTest, TheErrorDescribesOnlyItsErrors) {
    // The warning comes first, so code that simply took the first finding would fail.
    const std::vector<QRBTargetDiagnostic> findings = {
        {.id = "w", .severity = DiagnosticSeverity::warning, .category = "W", .message = "warn"},
        {.id = "e", .severity = DiagnosticSeverity::error, .category = "Track type", .message = "refused"}};
    const BuildFailure error = ptxPreflightFailure(findings);
    EXPECT_EQ(error.code, BuildFailure::Code::preflight);
    EXPECT_STREQ(error.what(),
                 "PTX conversion cannot start until these preflight issues are resolved:\n[Track type] refused");
    // With only a warning in the list there is nothing to describe, and the introductory line must
    // be left out too.
    EXPECT_EQ(ptxPreflightErrorDescription({findings[0]}), "");
}

}  // namespace
