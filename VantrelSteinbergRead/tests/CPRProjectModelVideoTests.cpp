// Video through the whole model parse, on synthetic projects (no real project holds video).
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRVideoTestObjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <limits>
#include <string>
#include <variant>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace V = CPRVideoTestObjects;

TEST(CPRProjectModelVideo, VideoTracksPoolEntriesAndThePoolTree) {
    CPRTestProjectOptions options;
    options.extraTracks = {[](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
        V::trackChild(w, at, {.events = {{.start = 1.0, .runtimeID = 5, .media = V::Descriptor{.family = 1, .fileName = "a.mov"}},
                                         {.start = 4.0, .runtimeID = 5}}});
    }};
    options.videoPoolWriters = {
        [](CPRFixtureWriter& w, auto& at) { V::poolLeaf(w, at, {.family = 1, .fileName = "a.mov", .referToClipClass = true}); },
        [](CPRFixtureWriter& w, auto&) { V::compactPoolEntry(w, 5); },
    };
    const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::minimal(options).span());
    const CPRTrackModel* video = nullptr;
    for (const auto& track : model.tracks)
        if (track.kind == "Video") video = &track;
    ASSERT_TRUE(video);
    ASSERT_EQ(video->videoEvents.size(), 2u);
    for (const auto& event : video->videoEvents) {
        EXPECT_EQ(event.path, "/Movies/a.mov");  // the compact event takes the media of the one before it
        EXPECT_EQ(event.name, "Scene");
        EXPECT_EQ(event.runtimeID, 5);
    }
    EXPECT_EQ(video->videoEvents[0].start, 1.0);
    EXPECT_EQ(video->videoEvents[1].start, 4.0);
    ASSERT_EQ(model.videoPoolEntries.size(), 2u);
    EXPECT_EQ(model.videoPoolEntries[0].path, "/Movies/a.mov");
    EXPECT_EQ(model.videoPoolEntries[1], (CPRVideoPoolEntryModel{.name = "Scene", .path = "/Movies/a.mov", .isRuntimeOnly = true, .runtimeID = 5}));
    ASSERT_TRUE(model.videoPoolRoot);
    EXPECT_EQ(model.videoPoolRoot->name, "Media");
    std::vector<std::string> videoLeaves;
    for (const auto& folder : model.videoPoolRoot->folders)
        for (const auto& leaf : folder.files) videoLeaves.push_back(leaf.path.empty() ? "#" + std::to_string(leaf.id) : leaf.path);
    EXPECT_THAT(videoLeaves, ::testing::ElementsAre("/Movies/a.mov", "#5"));
}

// The pool's tree built on a thread of its own beside the file table (every pool taking
// it) gives the tree of one thread, and a pool whose tree is refused (a full leaf without
// its pool record) the error of one thread, from the thread that met it.
TEST(CPRProjectModelVideo, APoolTreeOnItsOwnThreadIsTheOneOfOneThread) {
    const CPRProjectParse::CPRProjectParseThreads beside{.poolTreeMinimumFiles = 0};
    const CPRProjectParse::CPRProjectParseThreads alone{.poolTreeMinimumFiles = std::numeric_limits<std::size_t>::max()};
    struct Case {
        const char* name;
        std::vector<CPRTestObjectWriter> poolWriters;
        const char* refusal;  // the start of the error, or none
    };
    const std::vector<Case> cases = {
        {"a leaf and a compact entry",
         {[](CPRFixtureWriter& w, auto& at) { V::poolLeaf(w, at, {.family = 1, .fileName = "a.mov"}); },
          [](CPRFixtureWriter& w, auto&) { V::compactPoolEntry(w, 5); }},
         nullptr},
        {"a full leaf without its pool record",
         {[](CPRFixtureWriter& w, auto& at) {
             V::descriptor(w, at, {.family = 1, .fileName = "a.mov"});
             w.u16(0x64), w.zeros(8), w.u32(0);
         }},
         "CPR/NPR: invalid full Video pool leaf at byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRTestProjectOptions options;
        options.videoPoolWriters = c.poolWriters;
        const auto project = CPRTestProjects::minimal(options);
        const auto parse = [&](const CPRProjectParse::CPRProjectParseThreads& threads) -> std::variant<CPRProjectModel, std::string> {
            try {
                return CPRProjectParse::parseProjectModel(project.span(), threads);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        };
        const auto threaded = parse(beside);
        EXPECT_EQ(threaded, parse(alone));
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<std::string>(threaded));
            EXPECT_THAT(std::get<std::string>(threaded), ::testing::StartsWith(c.refusal));
        } else {
            ASSERT_TRUE(std::holds_alternative<CPRProjectModel>(threaded));
            const auto& root = std::get<CPRProjectModel>(threaded).videoPoolRoot;
            ASSERT_TRUE(root);
            EXPECT_FALSE(root->folders.empty());
        }
    }
}

}  // namespace
