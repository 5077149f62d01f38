// Pairing video RuntimeIDs with paths, and the entries of the Video pool.
#include "VantrelSteinbergRead/CPRVideoPool.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergRead/testsupport/CPRVideoTestObjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace V = CPRVideoTestObjects;

CPRVideoEventModel full(std::int64_t order, std::string path, std::int64_t runtimeID, std::string name = "clip") {
    return {.name = std::move(name), .path = std::move(path), .runtimeID = runtimeID, .eventObjectRef = order};
}
CPRVideoEventModel compact(std::int64_t order, std::int64_t runtimeID) {
    return {.runtimeID = runtimeID, .eventObjectRef = order};
}
CPRVideoPoolEntryModel compactEntry(std::int64_t runtimeID) { return {.isRuntimeOnly = true, .runtimeID = runtimeID}; }
CPRVideoPoolEntryModel fullEntry(std::string path) { return {.name = "clip", .path = std::move(path)}; }

CPRProjectModel project(std::vector<CPRVideoEventModel> events, std::vector<CPRVideoPoolEntryModel> pool,
                        std::vector<CPRVideoEventModel> versionEvents = {}) {
    CPRProjectModel model;
    CPRTrackModel track{.name = "Picture", .kind = "Video"};
    track.videoEvents = std::move(events);
    if (!versionEvents.empty()) {
        CPRTrackVersionModel version{.name = "Alt"};
        version.videoEvents = std::move(versionEvents);
        track.trackVersions.push_back(std::move(version));
    }
    model.tracks.push_back(std::move(track));
    model.videoPoolEntries = std::move(pool);
    return model;
}

TEST(CPRVideoPool, PairsRuntimeIDsWithPaths) {
    // A full event and a compact pool entry with its RuntimeID.
    auto seeded = project({full(100, "/m/a.mov", 7, "A")}, {compactEntry(7)});
    CPRVideoPool::resolveVideoEvents(seeded);
    EXPECT_EQ(seeded.videoPoolEntries[0].path, "/m/a.mov");
    EXPECT_EQ(seeded.videoPoolEntries[0].name, "A");

    // A compact event after one unpaired file takes that file; the full event's own
    // RuntimeID is replaced by the pool's.
    auto preceding = project({full(100, "/m/a.mov", 3), compact(200, 9)}, {compactEntry(9)});
    CPRVideoPool::resolveVideoEvents(preceding);
    EXPECT_EQ(preceding.tracks[0].videoEvents[1].path, "/m/a.mov");
    EXPECT_EQ(preceding.tracks[0].videoEvents[0].runtimeID, 9);

    // Events are visited in file order, versions included.
    auto versions = project({compact(300, 9)}, {compactEntry(9)}, {full(100, "/m/b.mov", 4)});
    CPRVideoPool::resolveVideoEvents(versions);
    EXPECT_EQ(versions.tracks[0].videoEvents[0].path, "/m/b.mov");

    // One pool RuntimeID and one path left over are paired.
    auto last = project({full(100, "/m/c.mov", 1, "C")}, {compactEntry(5)});
    CPRVideoPool::resolveVideoEvents(last);
    EXPECT_EQ(last.videoPoolEntries[0].path, "/m/c.mov");
    EXPECT_EQ(last.tracks[0].videoEvents[0].runtimeID, 5);

    // A compact event before every file has nothing to take.
    auto early = project({compact(50, 5), full(100, "/m/c.mov", 1)}, {compactEntry(5)});
    EXPECT_THROW(CPRVideoPool::resolveVideoEvents(early), CPRError);

    auto nothing = project({}, {});
    EXPECT_NO_THROW(CPRVideoPool::resolveVideoEvents(nothing));
}

// A file the user imported and never placed, or whose events were deleted, is a full
// Video pool entry no event plays: it stays in the pool with its own name and path.
TEST(CPRVideoPool, KeepsPoolEntriesNoEventPlays) {
    struct Case {
        const char* name;
        CPRProjectModel model;
        std::vector<std::string> paths;  // the pool's paths after pairing, in pool order
    };
    const Case cases[] = {
        {"beside a placed file", project({full(1, "/m/a.mov", 1)}, {compactEntry(1), fullEntry("/m/unused.mov")}),
         {"/m/a.mov", "/m/unused.mov"}},
        {"in front of the placed file", project({full(1, "/m/a.mov", 1)}, {fullEntry("/m/unused.mov"), compactEntry(1)}),
         {"/m/unused.mov", "/m/a.mov"}},
        {"without any video event", project({}, {fullEntry("/m/one.mov"), fullEntry("/m/two.mp4")}),
         {"/m/one.mov", "/m/two.mp4"}},
    };
    // A compact entry whose RuntimeID no event holds names no file: it is left out and
    // named, the rest of the pool stays.
    auto dangling = project({full(1, "/m/a.mov", 1)}, {compactEntry(1), compactEntry(3), fullEntry("/m/unused.mov")});
    ASSERT_NO_THROW(CPRVideoPool::resolveVideoEvents(dangling));
    std::vector<std::string> kept;
    for (const auto& entry : dangling.videoPoolEntries) kept.push_back(entry.path);
    EXPECT_EQ(kept, (std::vector<std::string>{"/m/a.mov", "/m/unused.mov"}));
    ASSERT_EQ(dangling.diagnostics.size(), 1u);
    EXPECT_EQ(dangling.diagnostics.front().message, "Video pool entry 3 left out: no video event holds the media record it names");
    auto alone = project({}, {compactEntry(3)});
    ASSERT_NO_THROW(CPRVideoPool::resolveVideoEvents(alone));
    EXPECT_TRUE(alone.videoPoolEntries.empty());
    EXPECT_EQ(alone.diagnostics.size(), 1u);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = c.model;
        ASSERT_NO_THROW(CPRVideoPool::resolveVideoEvents(model));
        std::vector<std::string> paths;
        for (const auto& entry : model.videoPoolEntries) paths.push_back(entry.path);
        EXPECT_EQ(paths, c.paths);
        for (const auto& event : model.tracks[0].videoEvents) EXPECT_EQ(event.path, "/m/a.mov");
    }
}

TEST(CPRVideoPool, RefusesPairingsThatAreNotUnique) {
    struct Case {
        const char* name;
        CPRProjectModel model;
        const char* message;
    };
    const Case cases[] = {
        {"one RuntimeID, two paths", project({full(1, "/a", 5), full(2, "/b", 5)}, {}), "MVideoEvent RuntimeID resolves to conflicting video paths"},
        {"duplicate pool RuntimeIDs", project({full(1, "/a", 5)}, {compactEntry(5), compactEntry(5)}), "Video pool RuntimeID is missing or duplicated"},
        {"pool entry without RuntimeID", project({full(1, "/a", 5)}, {{.isRuntimeOnly = true}}), "Video pool RuntimeID is missing or duplicated"},
        {"compact event after two files", project({full(1, "/a", 1), full(2, "/b", 2), compact(3, 9)}, {compactEntry(9), compactEntry(8)}),
         "compact MVideoEvent RuntimeID has ambiguous preceding media"},
        {"compact event without RuntimeID", project({full(1, "/a", 1), {.eventObjectRef = 2}}, {compactEntry(1)}), "compact MVideoEvent has no RuntimeID"},
        {"compact event of another RuntimeID", project({full(1, "/a", 1), compact(2, 4)}, {compactEntry(9)}),
         "MVideoEvent references an unknown Video pool RuntimeID"},
        {"only full media", project({full(1, "/a", 1)}, {fullEntry("/a")}), "Video pool graph is ambiguous or has an orphan descriptor/reference node"},
        {"full event without RuntimeID", project({{.path = "/a", .eventObjectRef = 1}}, {}), "descriptor MVideoEvent has no derived pool RuntimeID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = c.model;
        try {
            CPRVideoPool::resolveVideoEvents(model);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(CPRVideoPool, ListsTheVideoFolderOfAProject) {
    CPRTestProjectOptions options;
    options.videoPoolWriters = {
        [](CPRFixtureWriter& w, auto& at) { V::poolLeaf(w, at, {.family = 2, .clipName = "Main", .fileName = "m.mov", .directory = "/v/"}); },
        [](CPRFixtureWriter& w, auto&) { V::compactPoolEntry(w, 0x1234); },
    };
    const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::minimal(options).span());
    const auto entries = CPRVideoPool::readVideoPoolEntries(parsed);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (CPRVideoPoolEntryModel{.name = "Main", .path = "/v/m.mov"}));
    EXPECT_EQ(entries[1], (CPRVideoPoolEntryModel{.isRuntimeOnly = true, .runtimeID = 0x1234}));
}

TEST(CPRVideoPool, TheProjectModelCarriesResolvedVideoEvents) {
    // A video track with a full event and a compact one, and a Video pool of one compact
    // entry: the compact event and the pool entry both take the full event's file.
    CPRTestProjectOptions options;
    options.extraTracks = {[](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
        V::trackChild(w, at, {.events = {{.start = 1.0, .duration = 2.0, .media = V::Descriptor{.family = 1, .clipName = "Main",
                                                                                               .fileName = "m.mov", .directory = "/v/"}},
                                         {.start = 5.0, .duration = 1.0, .runtimeID = 44}}});
    }};
    options.videoPoolWriters = {[](CPRFixtureWriter& w, auto&) { V::compactPoolEntry(w, 44); }};
    const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::minimal(options).span());
    const auto video = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "Video"; });
    ASSERT_NE(video, model.tracks.end());
    ASSERT_EQ(video->videoEvents.size(), 2u);
    EXPECT_EQ(video->videoEvents[0].path, "/v/m.mov");
    EXPECT_EQ(video->videoEvents[1].path, "/v/m.mov");
    EXPECT_EQ(video->videoEvents[1].name, "Main");
    EXPECT_EQ(video->videoEvents[0].runtimeID, 44);
    EXPECT_DOUBLE_EQ(video->videoEvents[1].start, 5.0);
    ASSERT_EQ(model.videoPoolEntries.size(), 1u);
    EXPECT_EQ(model.videoPoolEntries[0].path, "/v/m.mov");
}

TEST(CPRVideoPool, FindsTheVideoFolderByItsKindNotItsName) {
    // Cubase 8.5 saves the folder names in the user's language ("Видео"): the folder is
    // still the Video folder, and its (empty) list reads without a fault.
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject("GeneralGrifon-Cubase__barbie.cpr"));
    EXPECT_TRUE(CPRVideoPool::readVideoPoolEntries(parsed).empty());
}

}  // namespace
