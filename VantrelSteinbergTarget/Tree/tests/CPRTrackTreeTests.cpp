#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

CPRClipSpec clip(const std::string& path) { return {.mediaPath = path, .clipName = path}; }

TEST(CPRTrackTree, AudioTracksAreCheckedAndRoutedBeforeTheirWriter) {
    const CPROutputTables outputs{.identifiers = {{"Main", 7}, {"Drums", 9}}, .routes = {{"Drums", "group:Drums"}}};
    const CPRVersionSpec takeA{.name = "A", .isActive = false, .clips = {clip("/a1.wav"), clip("/a2.wav")}};
    const CPRVersionSpec takeB{.name = "B", .isActive = true, .clips = {clip("/b1.wav"), clip("/a1.wav")}};
    struct Case {
        const char* name;
        CPRAudioTrackSpec track;
        std::string error;
        std::int64_t identifier = 0;
        bool defaultRoute = false;
        std::optional<std::string> route;
    };
    const Case cases[] = {
        {"both active", {.name = "Gtr", .versions = {{.name = "A", .isActive = true}, {.name = "B", .isActive = true}}},
         "track 'Gtr': exactly one version must be active (got 2)"},
        {"none active", {.name = "Gtr", .versions = {takeA}}, "track 'Gtr': exactly one version must be active (got 0)"},
        {"clips and versions", {.name = "Gtr", .clips = {clip("/c.wav")}, .versions = {takeA, takeB}},
         "track 'Gtr': use EITHER clips OR versions"},
        {"unknown output", {.name = "Gtr", .outputName = "Nowhere"}, "track 'Gtr': output 'Nowhere' is not a known bus or group"},
        {"disconnected, unknown name not looked up", {.name = "Gtr", .outputName = "Nowhere", .mainOutputDisconnected = true},
         "", 0, false},
        {"default output", {.name = "Gtr"}, "", 0, true},
        {"a bus without route text", {.name = "Gtr", .outputName = "Main"}, "", 7, false},
        {"a group with route text", {.name = "Gtr", .outputName = "Drums"}, "", 9, false, "group:Drums"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRPoolState pool;
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf([&] { (void)CPRTrackTree::prepareAudioTrack(c.track, outputs, pool); }), c.error);
            continue;
        }
        const auto prepared = CPRTrackTree::prepareAudioTrack(c.track, outputs, pool);
        EXPECT_EQ(prepared.outputIdentifier, c.identifier);
        EXPECT_EQ(prepared.defaultRoute, c.defaultRoute);
        EXPECT_EQ(prepared.routeText, c.route);
    }
}

TEST(CPRTrackTree, AVersionedTrackTakesTheActiveClipsAndReservesEveryVersionsMedia) {
    const CPRAudioTrackSpec track{
        .name = "Vox",
        .versions = {{.name = "A", .clips = {clip("/a1.wav"), clip("/a2.wav")}},
                     {.name = "B", .isActive = true, .clips = {clip("/b1.wav"), clip("/a1.wav")}}}};
    CPRPoolState pool;
    const auto prepared = CPRTrackTree::prepareAudioTrack(track, {}, pool);
    EXPECT_EQ(prepared.track.clips, track.versions[1].clips);
    EXPECT_EQ(prepared.track.versions, track.versions);
    EXPECT_EQ(pool.reservedPoolIDs, (std::map<std::string, std::int64_t>{{"/a1.wav", 4}, {"/a2.wav", 5}, {"/b1.wav", 6}}));
}

TEST(CPRTrackTree, FoldersCountTheirTracksAndSortByTheirFirst) {
    using Kind = CPRFolderChild::Kind;
    const CPRFolderPlan inner{.name = "Inner", .children = {{.kind = Kind::midiTrack, .index = 1}, {.kind = Kind::audioTrack, .index = 5}}};
    const CPRFolderPlan outer{.name = "Outer",
                              .children = {{.kind = Kind::audioTrack, .index = 3}, {.kind = Kind::folder, .folder = {inner}}}};
    CPRFolderMembership membership;
    CPRTrackTree::collectFolderMembership(outer, true, membership);
    CPRTrackTree::collectFolderMembership(CPRFolderPlan{.name = "Empty"}, true, membership);
    EXPECT_EQ(membership, (CPRFolderMembership{.folderCount = 3, .topLevelFolderCount = 2, .audioTracks = {3, 5}, .midiTracks = {1}}));

    const auto start = std::numeric_limits<double>::max();
    EXPECT_EQ(CPRTrackTree::folderSortPosition(outer, start, 10), 3.0);
    EXPECT_EQ(CPRTrackTree::folderSortPosition(inner, start, 2), 3.0);  // the MIDI track at 2 + 1
    EXPECT_EQ(CPRTrackTree::folderSortPosition(CPRFolderPlan{}, start, 2), start);
}

TEST(CPRTrackTree, FolderSizeFieldsCoverHeadChildrenAndTail) {
    // An empty folder: head of 60 bytes at 10, tail of 20.
    std::vector<std::byte> tail(100);
    CPRTrackTree::patchFolderSizes(tail, 10, 60, 0, 20);
    EXPECT_EQ(readUInt32BE(tail, 14), 60u - 8 + 20);
    EXPECT_EQ(readUInt32BE(tail, 48), 60u - 42);
    // A folder inside a folder: the outer fields include the whole inner folder.
    std::vector<std::byte> nested(400);
    CPRTrackTree::patchFolderSizes(nested, 60, 60, 40, 20);  // inner: head 60, one child of 40, tail 20
    CPRTrackTree::patchFolderSizes(nested, 0, 60, 120, 20);  // outer: its child is the inner folder
    EXPECT_EQ(readUInt32BE(nested, 4), 60u - 8 + 120 + 20);
    EXPECT_EQ(readUInt32BE(nested, 38), 60u - 42 + 120);
    EXPECT_EQ(readUInt32BE(nested, 64), 60u - 8 + 40 + 20);
    EXPECT_NE(errorOf([&] { CPRTrackTree::patchFolderSizes(tail, 70, 60, 0, 20); }).find("lies outside the tail"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { CPRTrackTree::patchFolderSizes(tail, 0, 10, 0, 0); }).find("leaves its 32 bits"),
              std::string::npos);
}

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(CPRTrackTree, ObjectHeadersAreReadOnlyWhenWhole) {
    // At 300: FF FF FF FF, name wire of 5 ("ABCD" and 0), two bytes, size 12, 12 bytes.
    std::vector<std::byte> bytes(600);
    const auto declaration = bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 5, 'A', 'B', 'C', 'D', 0, 0, 1, 0, 0, 0, 12});
    std::copy(declaration.begin(), declaration.end(), bytes.begin() + 300);
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(300, 331, 600, bytes), (CPRObjectExtent{315, 319, 331}));
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(300, 330, 600, bytes), std::nullopt);  // ends past the bound
    auto tab = bytes;
    tab[309] = std::byte{'\t'};
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(300, 600, 600, tab), std::nullopt);
    auto empty = bytes;
    empty[318] = std::byte{0};
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(300, 600, 600, empty), std::nullopt);

    // A reference at 400 to 232 + 68 = 300 (FF FF FF FF), and one to 232 + 100 (zeros).
    const auto reference = bytesOf({0x80, 0, 0, 68, 0, 0, 0, 4});
    std::copy(reference.begin(), reference.end(), bytes.begin() + 400);
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(400, 600, 600, bytes), (CPRObjectExtent{404, 408, 412}));
    bytes[300 + 3] = std::byte{0xFE};
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(400, 600, 600, bytes), (CPRObjectExtent{404, 408, 412}));
    bytes[403] = std::byte{100};
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(400, 600, 600, bytes), std::nullopt);
    EXPECT_EQ(CPRTrackTree::readProjectObjectHeader(596, 600, 600, bytes), std::nullopt);  // header cut short
}

// An Arrangement chunk at 0 and the set-up owner at 100, with three index rows before it.
CPRParsedFile indexRowsBefore(const std::vector<int>& indexes) {
    const auto rows = static_cast<std::int64_t>(indexes.size());
    const std::int64_t setup = std::max<std::int64_t>(100, 6 * rows + 30);
    CPRParsedFile parsed;
    parsed.data.resize(static_cast<std::size_t>(setup + 100));
    parsed.roots.push_back({.offset = 0, .name = "Arrangement1", .nameEnd = 20, .extentEnd = setup + 100});
    parsed.indexedOwners[setup + 4] = {.ownerStart = setup, .sizeOffset = setup + 4, .payloadStart = setup + 8,
                                       .payloadEnd = setup + 50, .className = "PArrangeSetup"};
    const std::int64_t count = setup - 4 - 6 * rows - 4;
    writeUInt32BE(parsed.data, count, static_cast<std::uint32_t>(rows));
    std::int64_t row = count + 4;
    for (const int index : indexes) {
        parsed.data[static_cast<std::size_t>(row)] = static_cast<std::byte>(index >> 8);
        parsed.data[static_cast<std::size_t>(row + 1)] = static_cast<std::byte>(index & 0xFF);
        row += 6;
    }
    return parsed;
}

TEST(CPRTrackTree, IndexRowsStartAtOneRiseAndStayWithinTwiceTheirCount) {
    EXPECT_EQ(CPRTrackTree::locateIndexRowArray(indexRowsBefore({1, 2, 4})), (CPRIndexRowArray{0, 3, 74}));
    // A project of more than 511 tracks: the rows' indexes are 16 bits wide.
    std::vector<int> many(600);
    std::iota(many.begin(), many.end(), 1);
    EXPECT_EQ(CPRTrackTree::locateIndexRowArray(indexRowsBefore(many)), (CPRIndexRowArray{0, 600, 22}));
    struct Case {
        const char* name;
        CPRParsedFile parsed;
        std::string error;
    };
    auto noSetup = indexRowsBefore({1, 2, 4});
    noSetup.indexedOwners.clear();
    auto noArrangement = indexRowsBefore({1, 2, 4});
    noArrangement.roots[0].name = "Devices";
    const Case cases[] = {
        {"not rising", indexRowsBefore({1, 1, 2}), "idxval array not located structurally"},
        {"not from 1", indexRowsBefore({2, 3, 4}), "idxval array not located structurally"},
        {"past twice the count", indexRowsBefore({1, 2, 7}), "idxval array not located structurally"},
        {"no set-up owner", noSetup, "no PArrangeSetup"},
        {"no Arrangement chunk", noArrangement, "no Arrangement chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { (void)CPRTrackTree::locateIndexRowArray(c.parsed); }), c.error);
    }
}

TEST(CPRTrackTree, KeyedArraysAreFoundByNameAndType) {
    // "Tracks" wire (length 7), then two bytes and the type word.
    auto bytes = bytesOf({0, 0, 0, 7, 'T', 'r', 'a', 'c', 'k', 's', 0, 0, 0, 0, 1,
                          0, 0, 0, 7, 'T', 'r', 'a', 'c', 'k', 's', 0, 0, 0, 0, 5, 9, 9});
    EXPECT_EQ(CPRTrackTree::keyedArrayHead(bytes, 0, 32, "Tracks"), 26);  // the first one's type is 1
    EXPECT_EQ(errorOf([&] { (void)CPRTrackTree::keyedArrayHead(bytes, 0, 20, "Tracks"); }), "keyed array Tracks not found");
    EXPECT_EQ(errorOf([&] { (void)CPRTrackTree::keyedArrayHead(bytes, 0, 32, "Other"); }), "keyed array Other not found");
}

TEST(CPRTrackTree, EveryIndexRowOfSavedProjectsNamesAnIndexedArrangeChild) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* file : {"NutstoneOrg-PS.Git-Testing__test.cpr", "shreyasgune-reaper_projects__supernova_final.cpr",
                             "shreyasgune-reaper_projects__Nebula-07.bak.cpr"}) {
        SCOPED_TRACE(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(file));
        const auto rows = CPRTrackTree::locateIndexRowArray(parsed);
        const auto children = CPRTrackTree::listIndexedArrangeChildren(parsed);
        ASSERT_FALSE(children.empty());
        for (std::int64_t j = 0; j < rows.rowCount; ++j) {
            // A row's value is the child's content start - 236: its size field - the archive base.
            const auto named = static_cast<std::int64_t>(readUInt32BE(parsed.data, rows.countField + 4 + 6 * j + 2)) +
                               parsed.geometry.archiveBase + 4;
            EXPECT_TRUE(std::any_of(children.begin(), children.end(), [&](const CPRArrangeChild& c) { return c.position == named; }))
                << "row " << j << " names " << named;
        }
        const auto [start, end] = CPRTrackTree::topLevelChunkRange(parsed.data, parsed.roots.front().name);
        EXPECT_EQ(start, parsed.roots.front().offset);
        EXPECT_EQ(end, parsed.roots.front().extentEnd);
        EXPECT_EQ(errorOf([&] { (void)CPRTrackTree::topLevelChunkRange(parsed.data, "Nothing"); }), "no Nothing chunk");
    }
}

// The arrangement's children are found by the reference word of their class. In a
// large project the data inside an audio track (clips, crossfade chains) can hold the
// word of the folder class followed by a size that fits: a project of 1,000 tracks of
// crossfaded clips was refused for one row too few. What lies inside an audio track is
// no child of the arrangement.
TEST(CPRTrackTree, AClassWordInsideAnAudioTrackIsNoArrangeChild) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    const auto children = CPRTrackTree::listIndexedArrangeChildren(parsed);
    const auto list = CPRParsedArchive::arrangementListOwner(parsed.data);
    const auto audio = CPRChunkChain::findOwnersOfClass(parsed.data, list.payloadStart, list.payloadEnd,
                                                        parsed.classesByName.at("MAudioTrackEvent"), parsed.geometry);
    ASSERT_FALSE(audio.empty());
    ASSERT_GT(audio.front().bodySize, 64);
    for (const char* className : {"MFolderTrack", "MAudioTrackEvent", "MMarkerTrackEvent"}) {
        SCOPED_TRACE(className);
        const auto declaration = parsed.classesByName.find(className);
        if (declaration == parsed.classesByName.end()) continue;
        auto changed = bytes;
        auto word = parsed.geometry.encodeOwnerReference(declaration->second.declarationOffset);
        for (const int b : {0, 0, 0, 8}) word.push_back(static_cast<std::byte>(b));  // a size that fits
        std::copy(word.begin(), word.end(), changed.begin() + audio.front().bodyStart + 32);
        EXPECT_EQ(CPRTrackTree::listIndexedArrangeChildren(CPRParsedArchive::parseCPRArchive(changed)), children);
    }
}

}  // namespace
