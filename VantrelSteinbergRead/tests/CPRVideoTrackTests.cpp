// Video tracks, their events and Track Versions, and the media graph of a whole project.
#include "VantrelSteinbergRead/CPRMediaGraph.h"
#include "VantrelSteinbergRead/CPRVideoTrack.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergRead/testsupport/CPRVideoTestObjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace V = CPRVideoTestObjects;

// Turns a refusal into its message so that tests can match the text. Only CPRError is caught;
// another exception type escapes and fails the test. The "no error" result matches none of the
// expected messages, so a call that wrongly succeeds is noticed too.
std::string failureOf(auto&& call) {
    try {
        call();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "no error";
}

// Holds the written bytes together with the range of the track to read. The range is half open,
// and the starts list keeps the beginning of each track, so an earlier one can be read as well.
struct TrackRead {
    V::Standalone s;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<std::int64_t> starts;
    CPRMediaMemberAuthority read() {
        // Each call makes a new context, so nothing learned from an earlier read carries over. A
        // track that depends on an earlier one needs a context shared by hand, as the test of the
        // generic families does.
        auto context = s.context();
        return CPRVideoTracks::readVideoTrack(s.w.bytes, s.geometry(), context, start, end);
    }
    std::string failure() {
        return failureOf([&] { read(); });
    }
};

// Tracks written one after the other; the last one is the one read (the earlier ones
// declare the classes the generic families refer to, and are read first).
TrackRead tracks(int width, const std::vector<V::Track>& list) {
    // Width 4 is used for RIFF layouts and width 8 for RIF2. All tracks share one writer and one
    // class map, which is how a later track can refer to what an earlier one declared.
    TrackRead t{V::standalone(width)};
    for (const auto& track : list) {
        // Start and end are overwritten on each pass and so end up on the last track. Tracks lie
        // back to back, so the start of one is also the end of the one before it.
        t.start = t.s.w.pos();
        t.starts.push_back(t.start);
        V::trackPayload(t.s.w, t.s.at, track);
        t.end = t.s.w.pos();
    }
    return t;
}

// Where the suffix count of the last track lies (just before its first "DILT").
std::int64_t suffixCount(const TrackRead& t) {
    // The count is the 32-bit word right before the tag, hence the step back of 4. The track must
    // have a suffix that contains the tag: without a match the result would point 4 bytes before
    // the end of the data.
    const std::string_view tag = "DILT";
    const auto* first = reinterpret_cast<const std::byte*>(tag.data());
    const auto it = std::search(t.s.w.bytes.begin() + t.start, t.s.w.bytes.end(), first, first + 4);
    return static_cast<std::int64_t>(it - t.s.w.bytes.begin()) - 4;
}

// One compact event, which has only a RuntimeID, and one full event with its own media descriptor,
// so both forms are read from the same list.
const std::vector<V::Event> kTwoEvents = {{.start = 1.0, .duration = 4.0, .sourceIn = 0.5, .runtimeID = 77},
                                          {.start = 6.0, .media = V::Descriptor{.family = 2}}};
// The first version has no event list and the second has one, which lets the tests tell a version
// that was merely written from one that becomes a member.
const std::vector<V::Version> kVersions = {{.name = "v1"}, {.name = "Alt", .events = std::vector<V::Event>{{.runtimeID = 9}}}};

// The same events and versions are written under each suffix, so the cases differ only in suffix,
// word width and final block kind.
TEST(CPRVideoTrack, EverySuffixFamilyReadsWithItsContainer) {
    struct Case {
        const char* suffix;
        int width;
        // Expected member count, at most 1 although two versions are handed to the writer.
        // Suffixes with 0 yield no members at all.
        std::size_t versions;
    };
    const Case cases[] = {
        {"riff2", 4, 0},     {"rif2-versions", 8, 1}, {"rif2-notepad", 8, 1}, {"plain4", 4, 0}, {"plain4", 8, 0},
        {"inline4", 4, 1},   {"inline4", 8, 1},       {"coloured5", 4, 0},    {"writer5", 4, 0}, {"coloured6", 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + " width " + std::to_string(c.width));
        // The final block kind goes with the container: 42 for the 8-byte width, 24 for the 4-byte
        // width.
        auto t = tracks(c.width, {{.events = kTwoEvents, .suffix = c.suffix, .versions = kVersions,
                                   .finalKind = c.width == 8 ? 42u : 24u}});
        const auto track = t.read();
        // The reader must report the range it was given, which shows that the suffix was consumed
        // exactly up to the final block's end.
        EXPECT_EQ(track.start, t.start);
        EXPECT_EQ(track.end, t.end);
        ASSERT_EQ(track.events.size(), 2u);
        // The three times are start, duration and source offset, in that order.
        EXPECT_EQ(track.events[0].times, (std::array<double, 3>{1.0, 4.0, 0.5}));
        EXPECT_EQ(track.events[0].runtimeID, 77);
        EXPECT_FALSE(track.events[0].descriptor);
        ASSERT_TRUE(track.events[1].descriptor);
        EXPECT_EQ(track.events[1].descriptor->family, 2);
        ASSERT_EQ(track.members.size(), c.versions);
        if (c.versions) {
            // Only the version with an event list is a member.
            EXPECT_EQ(track.members[0].events.size(), 1u);
            EXPECT_EQ(track.members[0].events[0].runtimeID, 9);
            EXPECT_TRUE(track.members[0].members.empty());
        }
    }
}

// The generic suffixes cannot be read on their own, because the version classes they use are
// declared in another track. The first track here exists to supply those declarations.
TEST(CPRVideoTrack, NuendoFamiliesReferToEarlierDeclarations) {
    for (const char* suffix : {"generic3", "generic5"}) {
        SCOPED_TRACE(suffix);
        auto t = tracks(8, {{.suffix = "rif2-notepad", .versions = kVersions, .finalKind = 46},
                            {.events = {{.runtimeID = 3}}, .suffix = suffix, .versions = kVersions, .finalKind = 46}});
        // One context serves both reads, so what the first track declares is known when the second
        // is read. Swapping the reads would leave the references with nothing to resolve to.
        auto context = t.s.context();
        const auto firstStart = t.starts[0];
        // The second track begins where the first one ends.
        const auto firstEnd = t.start;
        CPRVideoTracks::readVideoTrack(t.s.w.bytes, t.s.geometry(), context, firstStart, firstEnd);
        const auto track = CPRVideoTracks::readVideoTrack(t.s.w.bytes, t.s.geometry(), context, t.start, t.end);
        EXPECT_EQ(track.events.size(), 1u);
        EXPECT_EQ(track.members.size(), 1u);
    }
}

// A full event stores no RuntimeID the test could set, so the expected value is computed from
// positions the reader itself reports. This keeps the test independent of how many bytes precede
// the track.
TEST(CPRVideoTrack, FullEventsTakeTheirRuntimeIDFromTheirPlace) {
    // RIFF: the body start less 158 when the event declares its class, less 202 when it refers to it.
    auto riff = tracks(4, {{.events = {{.media = V::Descriptor{.family = 1}}, {.media = V::Descriptor{.family = 4}}}}});
    // The first event is the first of its class in the file and so declares it; the second refers
    // back. That covers both distances with one track, 158 and 202.
    const auto events = riff.read().events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].runtimeID, events[0].bodyStart - 158);
    EXPECT_EQ(events[1].runtimeID, events[1].bodyStart - 202);
    // RIF2: the descriptor's filename anchor.
    auto rif2 = tracks(8, {{.events = {{.media = V::Descriptor{.family = 3}}}, .finalKind = 42}});
    const auto event = rif2.read().events.at(0);
    EXPECT_EQ(event.runtimeID, event.descriptor->identity[1]);
}

// Each case starts from a track the builder can write and either asks for a combination that is
// not allowed or damages a single field, so that only one check can be the cause of the refusal.
TEST(CPRVideoTrack, RefusesLayoutsItDoesNotKnow) {
    struct Case {
        const char* name;
        int width;
        V::Track track;
        // Left null where the track description alone is already the unsupported layout.
        std::function<void(TrackRead&)> corrupt;
        std::string message;
    };
    auto setU32 = [](TrackRead& t, std::int64_t at, std::uint32_t v) { t.s.w.putU32At(at, v); };
    // Positions are counted from the end of the track. The final block takes its last 16 bytes: a
    // 4-byte kind and 12 further bytes, which is why the kind case expects "remaining=12". The
    // state owner is reached 10 bytes before that block, and the damaged byte is the second one
    // there.
    const Case cases[] = {
        {"RIFF count-2 suffix in a RIF2 file", 8, {.suffix = "riff2", .finalKind = 42}, nullptr,
         "CPR/NPR: missing RIF2 video-version owner"},
        {"count 7", 4, {.suffix = "plain4"}, [&](TrackRead& t) { setU32(t, suffixCount(t), 7); },
         "CPR/NPR: unsupported video-track suffix family at"},
        {"final block kind", 4, {}, [&](TrackRead& t) { setU32(t, t.end - 16, 25); }, "kind=25 remaining=12"},
        {"final block not zero", 4, {}, [&](TrackRead& t) { t.s.w.bytes[t.end - 1] = std::byte{1}; }, "invalid video-track final block at"},
        {"state owner", 4, {}, [&](TrackRead& t) { t.s.w.bytes[t.end - 16 - 10 + 1] = std::byte{3}; }, "CPR/NPR: invalid video-track state owner"},
        {"prefix", 4, {}, [&](TrackRead& t) { t.s.w.bytes[t.start + 3] = std::byte{1}; }, "CPR/NPR: invalid video-track prefix at"},
        {"negative duration", 4, {.events = {{.duration = -1.0}}}, nullptr, "CPR/NPR: invalid video-event geometry"},
        {"full event in a version", 4, {.suffix = "inline4", .versions = {{.events = std::vector<V::Event>{{.media = V::Descriptor{}}}}}},
         nullptr, "CPR/NPR: full video media in Track Versions is not a proved layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = tracks(c.width, {c.track});
        // Damage is applied after writing, when the start and end of the track are known.
        if (c.corrupt) c.corrupt(t);
        // A substring is enough because several messages end in a byte offset that depends on the
        // track's contents.
        EXPECT_THAT(t.failure(), HasSubstr(c.message));
    }
}

// The message for an unknown suffix has to carry enough raw bytes to identify the layout from a
// report alone, so its full text is checked, not just the beginning.
TEST(CPRVideoTrack, UnsupportedSuffixShowsItsBytes) {
    auto t = tracks(4, {{.suffix = "plain4"}});
    // The position is found before the count is overwritten; the search looks for the tag, so it
    // would still work afterwards.
    const auto q = suffixCount(t);
    t.s.w.putU32At(q, 7);
    std::string dump;
    // The dump covers the 72 bytes after the count word, beginning with the tag.
    for (const auto& text : CPRMediaGraph::hexByteStrings(t.s.w.bytes, q + 4, q + 4 + 72)) dump += text;
    // 44 49 4c 54 is "DILT" in ASCII. Checking it first proves that the dump was taken from the
    // right place before it is used as the expected text.
    EXPECT_THAT(dump, StartsWith("44494c540001"));
    EXPECT_EQ(t.failure(), "CPR/NPR: unsupported video-track suffix family at " + std::to_string(q) + " count=7 bytes=" + dump);
}

// A project with two video tracks, a full Video pool leaf and a compact entry.
CPRTestProject videoProject(std::vector<CPRTestObjectWriter> poolWriters = {}) {
    // The order of the two tracks matters: the first declares the clip class with its full event,
    // and the second is told to refer to it. Pool writers passed in can refer to the same class.
    CPRTestProjectOptions options;
    options.extraTracks = {
        [](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
            // Mixes a compact and a full event and adds versions, so this track gives two events
            // and one member.
            V::trackChild(w, at, {.events = {{.runtimeID = 5}, {.start = 3.0, .media = V::Descriptor{.family = 1, .fileName = "a.mov"}}},
                                  .suffix = "inline4", .versions = kVersions});
        },
        [](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
            V::trackChild(w, at, {.events = {{.media = V::Descriptor{.family = 1, .fileName = "b.mov", .referToClipClass = true}}}});
        },
    };
    options.videoPoolWriters = std::move(poolWriters);
    return CPRTestProjects::minimal(options);
}

// Follows media from both sources, tracks and pool, into one graph and then into the merged list
// of pool entries.
TEST(CPRMediaGraph, ReadsVideoTracksAndPoolLeavesOfAProject) {
    const auto project = videoProject({
        [](CPRFixtureWriter& w, auto& at) { V::poolLeaf(w, at, {.family = 1, .fileName = "a.mov", .referToClipClass = true}); },
        [](CPRFixtureWriter& w, auto&) { V::compactPoolEntry(w, 42); },
    });
    const auto parsed = CPRParsedArchive::parseCPRArchive(project.span());
    const auto graph = CPRMediaGraph::buildMediaGraph(parsed, true);
    ASSERT_EQ(graph.members.size(), 2u);
    EXPECT_EQ(graph.members[0].events.size(), 2u);
    EXPECT_EQ(graph.members[0].members.size(), 1u);
    EXPECT_EQ(graph.members[1].events.size(), 1u);
    // Only the full leaf becomes an item; the compact entry with RuntimeID 42 has no descriptor to
    // offer.
    ASSERT_EQ(graph.items.size(), 1u);
    EXPECT_EQ(graph.items[0].path(), "/Movies/a.mov");
    // The file "a.mov" occurs both in the pool leaf and in the first track's event but is listed
    // once. The second track's "b.mov" has no leaf and is still listed, after it.
    const auto entries = CPRMediaGraph::collectPoolTreeEntries(graph);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].texts[1], "a.mov");
    EXPECT_EQ(entries[1].texts[1], "b.mov");
}

// The first leaf cannot be resolved in file order, so a reader that simply walks the leaves from
// front to back would fail here.
TEST(CPRMediaGraph, LeavesThatDeclareTheClipClassAreReadFirst) {
    // The first leaf refers to the clip class that the second leaf declares.
    CPRTestProjectOptions options;
    options.videoPoolWriters.push_back([](CPRFixtureWriter& w, auto& at) {
        at["referringLeaf"] = w.pos();
        // Pretending the classes lie at the archive base makes the builder write references
        // instead of declarations. Such a reference comes out as the bare word 0x80000000, which
        // can be found and replaced later.
        for (const char* name : {"class:PVideoClip", "class:FNPath", "class:VideoFile:file"}) at[name] = w.archiveBase;
        V::poolLeaf(w, at, {.family = 4, .fileName = "late.mov", .referToClipClass = true});
        // Without removing these entries the second leaf would also write references, and no
        // declaration would exist anywhere.
        for (const char* name : {"class:PVideoClip", "class:FNPath", "class:VideoFile:file"}) at.erase(name);
    });
    options.videoPoolWriters.push_back(
        [](CPRFixtureWriter& w, auto& at) { V::poolLeaf(w, at, {.family = 4, .fileName = "early.mov"}); });
    auto project = CPRTestProjects::minimal(options);
    // The first leaf's three class references (clip, path, file) are placeholders until
    // the second leaf's declarations are known.
    const auto placeholder = CPRTestProjects::be32(0x80000000u);
    // The search starts at the first leaf and only moves forward, so the names must be in the
    // order in which the leaf writes its references.
    auto at = project.bytes.begin() + project.at["referringLeaf"];
    for (const char* name : {"class:PVideoClip", "class:FNPath", "class:VideoFile:file"}) {
        at = std::search(at, project.bytes.end(), placeholder.begin(), placeholder.end());
        ASSERT_NE(at, project.bytes.end());
        // A separate writer with the same archive base encodes the reference, so the patched word
        // is computed in the same way as any other reference in the file.
        CPRFixtureWriter patch;
        patch.archiveBase = project.archiveBase;
        patch.reference(project.at[name]);
        // The bytes are overwritten in place and nothing after them moves. Continuing behind the
        // patched word keeps the next search from looking at it again.
        at = std::copy(patch.bytes.begin(), patch.bytes.end(), at);
    }
    const auto parsed = CPRParsedArchive::parseCPRArchive(project.span());
    const auto graph = CPRMediaGraph::buildMediaGraph(parsed, true);
    EXPECT_TRUE(graph.members.empty());
    ASSERT_EQ(graph.items.size(), 2u);
    // Items stay in file order even though the second leaf has to be read before the first.
    EXPECT_EQ(graph.items[0].texts[1], "late.mov");
    EXPECT_EQ(graph.items[0].family, 4);
    EXPECT_EQ(graph.items[1].texts[1], "early.mov");
}

// Here the declarations come from a track that is not a video track, so the graph has to gather
// classes beyond the video tracks themselves.
TEST(CPRMediaGraph, NuendoTracksReferToTheTempoTracksVersionClasses) {
    // The tempo track declares the Track Version classes; a Nuendo video track only refers to them.
    CPRTestProjectOptions options{.fullMusicalRegistry = true};
    options.extraTracks = {[](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
        // The tempo track is already written when this runs, so its offsets can be entered under
        // the names the video builder looks up. The at() calls throw if the registry option did
        // not produce those declarations.
        at["class:MTrackVariationCollection"] = at.at("collection");
        at["class:MTrackVariation"] = at.at("variation");
        V::trackChild(w, at, {.events = {{.runtimeID = 1}}, .suffix = "generic3", .versions = kVersions});
    }};
    const auto project = CPRTestProjects::minimal(options);
    const auto parsed = CPRParsedArchive::parseCPRArchive(project.span());
    const auto graph = CPRMediaGraph::buildMediaGraph(parsed, true);
    ASSERT_EQ(graph.members.size(), 1u);
    // One of the two versions has an event list, so one member is expected.
    EXPECT_EQ(graph.members[0].members.size(), 1u);

}

TEST(CPRMediaGraph, RefusesAFullLeafWithoutItsPoolRecord) {
    const auto project = videoProject({[](CPRFixtureWriter& w, auto& at) {
        // The descriptor itself is valid and refers to the clip class declared by the video
        // tracks. The refusal therefore comes from what follows it, not from an unresolved class.
        V::descriptor(w, at, {.family = 1, .fileName = "a.mov", .referToClipClass = true});
        w.u16(0x64), w.zeros(8), w.u32(0);
    }});
    const auto parsed = CPRParsedArchive::parseCPRArchive(project.span());
    // The message goes on with a byte position that depends on the generated project, so only its
    // beginning is compared.
    EXPECT_THAT(failureOf([&] { CPRMediaGraph::buildMediaGraph(parsed, true); }),
                StartsWith("CPR/NPR: invalid full Video pool leaf at byte"));
}

TEST(CPRMediaGraph, ProjectsWithoutVideoGiveAnEmptyGraph) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::minimal({.videoPoolChildren = "cf", .fillerTracks = 2}).span());
    // Comparing with a default-constructed graph covers each field that takes part in equality,
    // not just members and items.
    EXPECT_EQ(CPRMediaGraph::buildMediaGraph(parsed, true), CPRMediaGraphAuthority{});
    EXPECT_FALSE(CPRMediaGraph::hasFullVideoPoolLeaf(parsed));
}

// A project whose declarations never name the video track class gives its graph without
// the declarations being gathered: the graph (or the refusal) is the plain build's, for
// projects with video tracks, with a track that refers to the classes another declares,
// with pool leaves alone and with neither, and for every real project.
TEST(CPRMediaGraph, TheGraphIsThePlainBuildsWithOrWithoutVideo) {
    // Captures either the graph or the refusal's message. Since both are in the pair, two builds
    // agree only if they return equal graphs or fail with the same text.
    const auto outcome = [](const CPRParsedFile& parsed, auto build) -> std::pair<CPRMediaGraphAuthority, std::string> {
        try {
            return {build(parsed, true), ""};
        } catch (const CPRError& error) {
            return {{}, error.what()};
        }
    };
    // Compares the two builds and returns the result of the normal one, so callers can check
    // further what was built. Agreement alone would also hold if both builds were wrong in the
    // same way.
    const auto same = [&](const CPRParsedFile& parsed) {
        const auto fast = outcome(parsed, CPRMediaGraph::buildMediaGraph);
        EXPECT_EQ(fast, outcome(parsed, CPRMediaGraph::buildMediaGraphPlain));
        return fast;
    };
    // A track whose suffix needs declarations from elsewhere would show a difference if the
    // shortcut were taken for it by mistake.
    CPRTestProjectOptions referring{.fullMusicalRegistry = true};
    referring.extraTracks = {[](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
        at["class:MTrackVariationCollection"] = at.at("collection");
        at["class:MTrackVariation"] = at.at("variation");
        V::trackChild(w, at, {.events = {{.runtimeID = 1}}, .suffix = "generic3", .versions = kVersions});
    }};
    CPRTestProjectOptions poolOnly;
    poolOnly.videoPoolWriters = {[](CPRFixtureWriter& w, auto& at) { V::poolLeaf(w, at, {.family = 4, .fileName = "a.mov"}); }};
    // No track names the video class here, so this refusal must come out of the shortcut path with
    // the same message as from the plain build.
    CPRTestProjectOptions badLeafOnly;
    badLeafOnly.videoPoolWriters = {[](CPRFixtureWriter& w, auto& at) {
        V::descriptor(w, at, {.family = 4, .fileName = "a.mov"});
        w.u16(0x64), w.zeros(8), w.u32(0);
    }};
    struct Case {
        const char* name;
        CPRTestProject project;
        // These flags keep a case from passing with two equal but empty graphs where content is
        // expected.
        bool wantMembers;
        bool wantItems;
    };
    const Case kCases[] = {
        {"video tracks and leaves", videoProject({[](CPRFixtureWriter& w, auto& at) {
             V::poolLeaf(w, at, {.family = 1, .fileName = "a.mov", .referToClipClass = true});
         }}), true, true},
        {"a track referring to the tempo track's classes", CPRTestProjects::minimal(referring), true, false},
        {"pool leaves alone", CPRTestProjects::minimal(poolOnly), false, true},
        {"neither", CPRTestProjects::minimal({.videoPoolChildren = "cf", .fillerTracks = 2}), false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The failure text is checked as well, because a refusal on both sides would count as
        // agreement.
        const auto [graph, failure] = same(CPRParsedArchive::parseCPRArchive(c.project.span()));
        EXPECT_EQ(failure, "");
        EXPECT_EQ(!graph.members.empty(), c.wantMembers);
        EXPECT_EQ(!graph.items.empty(), c.wantItems);
    }
    {
        SCOPED_TRACE("a refused leaf alone");
        const auto project = CPRTestProjects::minimal(badLeafOnly);
        EXPECT_THAT(same(CPRParsedArchive::parseCPRArchive(project.span())).second,
                    StartsWith("CPR/NPR: invalid full Video pool leaf at byte"));
    }
    // The synthetic cases stand before this line, so they have already run when the shared
    // fixtures are asked for.
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr")) {
        const auto name = path.filename().string();
        if (name == "widwids-rgs-github__this is it test.cpr") continue;  // Cubase 5.1, refused by its generation
        SCOPED_TRACE(name);
        // The outcome is ignored: a project refused by both builds with the same message is
        // accepted here, and the next test checks that no build throws.
        same(CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(name)));
    }
}

// Every real project's media graph builds; the projects at hand hold no video, so
// each of them gives an empty graph.
TEST(CPRMediaGraph, RealProjectsBuildTheirMediaGraph) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Projects known to give an empty graph. A corpus file that is not listed must still build,
    // but its graph is not compared, so adding a project with video does not break the test.
    const std::set<std::string> kWithoutVideo = {
        "GeneralGrifon-Cubase__barbie.cpr",
        "grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr",
        "grand-criteria-of-excellence-jazz__Gtr Trio Template.cpr",
        "grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr",
        "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr",
        "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
        "shreyasgune-reaper_projects__nebulaDrums.bak.cpr",
        "shreyasgune-reaper_projects__supernova_final.cpr",
        "NutstoneOrg-PS.Git-Testing__Flow.cpr",
        "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr",
        "NutstoneOrg-PS.Git-Testing__test.cpr",
        "takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr",
        "takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia.cpr",
        "takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia@ce740af.cpr",
        "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr",
        "takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr",
        "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr",
        "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr",
        "tropicastudio-rausche-dirsch__08_rausche-dirsch-03.bak.cpr",
        "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr",
    };
    std::size_t empty = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr")) {
        const auto name = path.filename().string();
        if (name == "widwids-rgs-github__this is it test.cpr") continue;  // Cubase 5.1, refused by its generation
        SCOPED_TRACE(name);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(name));
        // Declared outside the assertion because the assignment happens inside the macro's own
        // block.
        CPRMediaGraphAuthority graph;
        ASSERT_NO_THROW(graph = CPRMediaGraph::buildMediaGraph(parsed, true));
        if (!kWithoutVideo.contains(name)) continue;
        EXPECT_EQ(graph, CPRMediaGraphAuthority{});
        ++empty;
    }
    // The comparison with the size of the set catches a listed project that is missing from the
    // corpus or was renamed, which the loop alone would pass over silently.
    EXPECT_EQ(empty, kWithoutVideo.size());
}

}  // namespace
