#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Found by the printer of failed expectations.
[[maybe_unused]] static void PrintTo(const CPRArrangeChild& child, std::ostream* out) {
    *out << child.className << " at " << child.position;
}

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

// An Arrangement chunk at 0 and the set-up owner at 100, with three index rows before it.
CPRParsedFile indexRowsBefore(const std::vector<int>& indexes) {
    const auto rows = static_cast<std::int64_t>(indexes.size());
    const std::int64_t setup = std::max<std::int64_t>(100, 6 * rows + 30);
    CPRParsedFile parsed;
    parsed.data.editable().resize(static_cast<std::size_t>(setup + 100));
    parsed.roots.push_back({.offset = 0, .name = "Arrangement1", .nameEnd = 20, .extentEnd = setup + 100});
    parsed.indexedOwners[setup + 4] = {.ownerStart = setup, .sizeOffset = setup + 4, .payloadStart = setup + 8,
                                       .payloadEnd = setup + 50, .className = "PArrangeSetup"};
    const std::int64_t count = setup - 4 - 6 * rows - 4;
    writeUInt32BE(parsed.data.editable(), count, static_cast<std::uint32_t>(rows));
    std::int64_t row = count + 4;
    for (const int index : indexes) {
        parsed.data.editable()[static_cast<std::size_t>(row)] = static_cast<std::byte>(index >> 8);
        parsed.data.editable()[static_cast<std::size_t>(row + 1)] = static_cast<std::byte>(index & 0xFF);
        row += 6;
    }
    return parsed;
}

// The rows' indexes are the tracks' numbers: they start at 1 and rise, with the gaps
// that deleted tracks leave (Cubase LE 11 saved six tracks numbered up to 15), and each
// row names a byte of the chunk before the rows or holds 0.
TEST(CPRTrackTree, IndexRowsStartAtOneRiseAndNameTheTracksBeforeThem) {
    EXPECT_EQ(CPRTrackTree::locateIndexRowArray(indexRowsBefore({1, 2, 4})), (CPRIndexRowArray{0, 3, 74}));
    EXPECT_EQ(CPRTrackTree::locateIndexRowArray(indexRowsBefore({1, 2, 7})), (CPRIndexRowArray{0, 3, 74}));
    EXPECT_EQ(CPRTrackTree::locateIndexRowArray(indexRowsBefore({1, 4, 12, 13, 14, 15})), (CPRIndexRowArray{0, 6, 56}));
    EXPECT_EQ(CPRTrackTree::locateIndexRowArray(indexRowsBefore({1, 65535})), (CPRIndexRowArray{0, 2, 80}));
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
    // A row naming the set-up owner after the rows, or a byte before the chunk.
    const auto naming = [](std::int64_t row, std::int64_t target) {
        auto parsed = indexRowsBefore({1, 2, 4});
        parsed.geometry.archiveBase = 0;
        writeUInt32BE(parsed.data.editable(), 74 + 4 + 6 * row + 2, static_cast<std::uint32_t>(target));
        return parsed;
    };
    EXPECT_EQ(CPRTrackTree::locateIndexRowArray(naming(1, 60)), (CPRIndexRowArray{0, 3, 74}));
    auto beforeTheChunk = naming(0, 40);
    beforeTheChunk.roots[0].offset = 50;
    const Case cases[] = {
        {"not rising", indexRowsBefore({1, 1, 2}), "idxval array not located structurally"},
        {"not from 1", indexRowsBefore({2, 3, 4}), "idxval array not located structurally"},
        {"a row naming what follows the rows", naming(2, 100), "idxval array not located structurally"},
        {"a row naming a byte before the chunk", beforeTheChunk, "idxval array not located structurally"},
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

// The second reading the walk is checked against: the search the writer made before,
// for the owners of each class by its reference word anywhere in the Arrangement's
// list (folders inside folders by recursion), without what is found inside an audio
// track. On the saved projects the two agree but where the table below says; the
// search can be misled by a class word inside a track, the walk cannot.
std::vector<CPRArrangeChild> searchedArrangeChildren(const CPRParsedFile& parsed) {
    const auto& list = parsed.arrangement.listOwner;
    const auto owners = [&](const char* className, std::int64_t from, std::int64_t to) {
        return CPRChunkChain::findOwnersOfClass(parsed.data, from, to, parsed.classesByName.at(className), parsed.geometry);
    };
    const std::function<void(std::int64_t, std::int64_t, std::vector<std::int64_t>&)> folders =
        [&](std::int64_t from, std::int64_t to, std::vector<std::int64_t>& out) {
            for (const auto& owner : owners("MFolderTrack", from, to)) {
                out.push_back(owner.bodyStart);
                folders(owner.bodyStart, owner.bodyStart + owner.bodySize, out);
            }
        };
    std::vector<CPRArrangeChild> children;
    for (const char* className : {"MFolderTrack", "MMarkerTrackEvent", "MDeviceTrackEvent", "MAudioTrackEvent",
                                  "MMidiTrackEvent", "MMidiPartTrackEvent", "MInstrumentTrackEvent",
                                  "MSamplerTrackEvent", "MVideoTrackEvent"}) {
        if (!parsed.classesByName.contains(className)) continue;
        std::vector<std::int64_t> positions;
        if (std::string_view(className) == "MFolderTrack") {
            folders(list.payloadStart, list.payloadEnd, positions);
        } else {
            for (const auto& owner : owners(className, list.payloadStart, list.payloadEnd)) positions.push_back(owner.bodyStart);
        }
        std::sort(positions.begin(), positions.end());
        for (const auto position : positions) children.push_back({position, className});
    }
    if (!parsed.classesByName.contains("MAudioTrackEvent")) return children;
    const auto audio = owners("MAudioTrackEvent", list.payloadStart, list.payloadEnd);
    std::erase_if(children, [&](const CPRArrangeChild& child) {
        return std::any_of(audio.begin(), audio.end(), [&](const CPROwnerOfClass& track) {
            return track.bodyStart < child.position && child.position < track.bodyStart + track.bodySize;
        });
    });
    return children;
}

// A class's reference word and a size that fits, with the bytes it counts: what data
// inside a track can hold by chance.
void plantClassWord(CPRFixtureWriter& w, std::int64_t declaration) {
    w.reference(declaration);
    w.word(8);
    w.zeros(8);
}

// The minimal project with a folder track "Drums" after the output folder. Drums holds
// an audio track, a MIDI track and a folder "Inner" that holds nothing; each of the
// tracks, Inner's states and Drums' states hold a planted class word. The landmarks:
// "drums" and "inner" (headers), "<name>.content", "drums.list" (the list's class
// word), "drums.listSize", "drums.count", "inner.size" and "audio.class" (the
// declaration of the audio track's class).
CPRTestProject folderProject(bool rif2) {
    CPRTestProjectOptions options{.rif2 = rif2};
    options.extraTracks.push_back([](CPRFixtureWriter& w, std::map<std::string, std::int64_t>& at) {
        // The output folder declares "MFolderTrack" right after its base class "MTrackEvent".
        const auto folderClass = at["io.child"] + w.width() + 4 + 12 + 2;
        const auto folderHead = [&](const std::string& name) {
            at[name] = w.pos();
            w.reference(folderClass);
            const auto size = w.openSize();
            at[name + ".content"] = w.pos();
            w.zeros(26);
            at[name + ".list"] = w.pos();
            w.reference(at["MTrackList"]);
            at[name + ".listSize"] = w.openSize();
            w.wire(name);
            w.u32(1), w.f64(1.0), w.u16(0);
            at[name + ".count"] = w.pos();
            return size;
        };
        const auto drums = folderHead("drums");
        w.u32(3);
        const auto audioClass = w.fullDecl("MAudioTrackEvent", 1);
        at["audio.class"] = audioClass;
        const auto audio = w.openSize();
        at["audio.content"] = w.pos();
        w.zeros(26);
        plantClassWord(w, folderClass);
        w.closeSize(audio);
        const auto midiClass = w.fullDecl("MMidiTrackEvent", 1);
        const auto midi = w.openSize();
        at["midi.content"] = w.pos();
        w.zeros(26);
        plantClassWord(w, audioClass);
        w.closeSize(midi);
        const auto inner = folderHead("inner");
        at["inner.size"] = inner;
        w.u32(0);
        w.closeSize(at["inner.listSize"]);
        plantClassWord(w, audioClass);  // in the folder's states, behind its list
        w.closeSize(inner);
        w.closeSize(at["drums.listSize"]);
        plantClassWord(w, midiClass);
        w.closeSize(drums);
    });
    return CPRTestProjects::minimal(options);
}

// The children are read list by list from their headers: the folders' tracks are
// children, nested folders and theirs included, and no class word inside a track or in
// a folder's states behind its list is, in either container geometry.
TEST(CPRTrackTree, TheArrangementsChildrenAreTheTracksOfItsListsAndNoClassWordInsideOne) {
    for (const bool rif2 : {false, true}) {
        SCOPED_TRACE(rif2 ? "RIF2" : "RIFF");
        const auto project = folderProject(rif2);
        const auto& at = project.at;
        const auto parsed = CPRParsedArchive::parseCPRArchive(project.span());
        const auto children = CPRTrackTree::listIndexedArrangeChildren(parsed);
        // The output folder and its output track: their contents start 26 bytes before their nodes.
        EXPECT_EQ(children, (std::vector<CPRArrangeChild>{{at.at("io.listReference") - 26, "MFolderTrack"},
                                                          {at.at("drums.content"), "MFolderTrack"},
                                                          {at.at("inner.content"), "MFolderTrack"},
                                                          {at.at("io.nodeReference") - 26, "MDeviceTrackEvent"},
                                                          {at.at("audio.content"), "MAudioTrackEvent"},
                                                          {at.at("midi.content"), "MMidiTrackEvent"}}));
        // The search takes the words planted in the MIDI track and in both folders' states for tracks.
        EXPECT_EQ(searchedArrangeChildren(parsed).size(), children.size() + 3);
    }
}

// A list whose count does not name exactly its children, or a folder without a track
// list, is refused with the byte where the walk stopped.
TEST(CPRTrackTree, ATrackListThatDoesNotWalkIsRefusedNamingTheByte) {
    const auto project = folderProject(false);
    const auto& at = project.at;
    const auto drums = std::to_string(at.at("drums"));
    const auto listEnd = at.at("drums.listSize") + 4 + static_cast<std::int64_t>(readUInt32BE(project.bytes, at.at("drums.listSize")));
    const auto childBytes = listEnd - at.at("drums.count") - 4;
    const auto audioClass = at.at("audio.class");
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
        std::int64_t offset;
    };
    const Case cases[] = {
        {"a count of one child more", project.withU32(at.at("drums.count"), 4),
         "CPR/NPR: the track list of the folder track at byte " + drums + ", child 4 of 4: truncated Arrangement child at byte " +
             std::to_string(listEnd),
         listEnd},
        {"a count of one child fewer", project.withU32(at.at("drums.count"), 2),
         "CPR/NPR: the track list of the folder track at byte " + drums + ": its 2 children end " +
             std::to_string(listEnd - at.at("inner")) + " bytes before the list does at byte " + std::to_string(at.at("inner")),
         at.at("inner")},
        {"a count past the list's bytes", project.withU32(at.at("drums.count"), 0x1000'0000),
         "CPR/NPR: the track list of the folder track at byte " + drums + ": its count 268435456 exceeds its " +
             std::to_string(childBytes) + " bytes of children at byte " + std::to_string(at.at("drums.count")),
         at.at("drums.count")},
        {"a list ending inside its last child",
         project.withU32(at.at("drums.listSize"), readUInt32BE(project.bytes, at.at("drums.listSize")) - 1),
         "CPR/NPR: the track list of the folder track at byte " + drums +
             ", child 3 of 3: Arrangement child exceeds list at byte " + std::to_string(at.at("inner.size")),
         at.at("inner.size")},
        {"no track list after the folder's fields",
         project.withU32(at.at("drums.list"), 0x8000'0000u | static_cast<std::uint32_t>(audioClass - project.archiveBase)),
         "CPR/NPR: folder track at byte " + drums + ": the object after the track's fields is no track list at byte " +
             std::to_string(at.at("drums.list")),
         at.at("drums.list")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = CPRParsedArchive::parseCPRArchive(c.bytes);
        try {
            (void)CPRTrackTree::listIndexedArrangeChildren(parsed);
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.kind, CPRError::Kind::malformed);
            EXPECT_EQ(error.offset, c.offset);
        }
    }
}

// What the search takes for a child of a saved project where the walk finds none.
struct SearchedButNoChild {
    const char* file;
    CPRArrangeChild child;
};
// The instrument track at 775887 holds the device object of its instrument ("Bassdrum")
// inside its own data: no index row of the project names it, and both layouts list the
// 11 display tracks the walk finds, not the search's 12.
const SearchedButNoChild kSearchedButNoChild[] = {
    {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", {990205, "MDeviceTrackEvent"}},
};

// Every saved project of the corpus (Cubase Elements 7, Cubase 8.5, LE 11 and 12, Cubase
// 13 and the RIF2 projects of Cubase 15; the one Cubase 5.1 project does not parse): the
// walk finds the children the search finds, in the same order, but those of the table.
// The corpus grows: at least the 20 projects of both folders today are walked.
TEST(CPRTrackTree, TheWalkOfEverySavedProjectFindsTheChildrenTheSearchFinds) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t walked = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto file = path.filename().string();
        SCOPED_TRACE(file);
        const auto bytes = CPRTestProjects::readRealProject(file);
        if (file == "widwids-rgs-github__this is it test.cpr") {
            EXPECT_NE(errorOf([&] { (void)CPRParsedArchive::parseCPRArchive(bytes); }).find("is of an older generation"),
                      std::string::npos);
            continue;
        }
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        auto searched = searchedArrangeChildren(parsed);
        for (const auto& misled : kSearchedButNoChild) {
            if (file != misled.file) continue;
            const auto found = std::find(searched.begin(), searched.end(), misled.child);
            ASSERT_NE(found, searched.end()) << "the search no longer takes " << misled.child.className << " at "
                                             << misled.child.position;
            searched.erase(found);
            EXPECT_EQ(CPRArrangementSetup::layoutUIDMismatch(parsed), std::nullopt);
        }
        EXPECT_EQ(CPRTrackTree::listIndexedArrangeChildren(parsed), searched);
        ++walked;
    }
    EXPECT_GE(walked, 20u) << "both corpus folders are read";
}

// The data inside a track can hold the reference word of a track class followed by a
// size that fits: in a large project, the clips and crossfade chains of an audio track
// held the folder class's word, and a project of 1,000 tracks of crossfaded clips was
// refused for one row too few. Planted 32 bytes into an audio, a MIDI and an instrument
// track, and into the states of the output folder behind its list, such a word makes
// no child of the arrangement; the search (where no audio track holds the word) took it
// for one.
TEST(CPRTrackTree, AClassWordInsideAnAudioTrackIsNoArrangeChild) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto bytes = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    const auto children = CPRTrackTree::listIndexedArrangeChildren(parsed);
    const auto first = [&](const char* className) {
        const auto found = std::find_if(children.begin(), children.end(),
                                        [&](const CPRArrangeChild& child) { return child.className == className; });
        return found == children.end() ? std::int64_t{-1} : found->position;
    };
    // The output folder's list: its class word 26 bytes into the folder, then its size.
    const auto folder = first("MFolderTrack");
    const auto folderStates = folder + 34 + static_cast<std::int64_t>(readUInt32BE(bytes, folder + 30)) + 4;
    struct Case {
        const char* where;
        std::int64_t at;
        bool searchMisled;
    };
    const Case cases[] = {
        {"an audio track", first("MAudioTrackEvent") + 32, false},
        {"a MIDI track", first("MMidiTrackEvent") + 32, true},
        {"an instrument track", first("MInstrumentTrackEvent") + 32, true},
        {"the states behind a folder's list", folderStates, true},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.at, 32) << c.where;
        for (const char* className : {"MFolderTrack", "MAudioTrackEvent"}) {
            SCOPED_TRACE(std::string(className) + " in " + c.where);
            auto changed = bytes;
            auto word = parsed.geometry.encodeOwnerReference(parsed.classesByName.at(className).declarationOffset);
            for (const int b : {0, 0, 0, 8}) word.push_back(static_cast<std::byte>(b));  // a size that fits
            std::copy(word.begin(), word.end(), changed.begin() + c.at);
            const auto reparsed = CPRParsedArchive::parseCPRArchive(changed);
            EXPECT_EQ(CPRTrackTree::listIndexedArrangeChildren(reparsed), children);
            if (c.searchMisled) {
                EXPECT_NE(searchedArrangeChildren(reparsed), children);
            }
        }
    }
}

}  // namespace
