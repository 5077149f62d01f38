#include "VantrelSteinbergRead/CPRClipMedia.h"
#include "VantrelSteinbergRead/Container/CPRError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <set>
#include <random>
#include <variant>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

CPRAudioEventModel event(std::string path, std::optional<std::int64_t> clip = std::nullopt) {
    return CPRAudioEventModel{.path = std::move(path), .clipRef = clip};
}

TEST(CPRClipMedia, MediaKeysAreTheNormalisedPath) {
    auto e = event("C:\\Audio\\.\\take1.wav");
    CPRClipMedia::assignMediaKey(e);
    EXPECT_EQ(e.path, "C:/Audio/take1.wav");
    EXPECT_EQ(e.mediaKey, "steinberg:path:C:/Audio/take1.wav");
    auto empty = event("");
    CPRClipMedia::assignMediaKey(empty);
    EXPECT_FALSE(empty.mediaKey);
}

// The key is the prefix and the whole normal path, whichever way the event is given it
// (by itself, or resolved against a registry, which keeps the normal forms it has made),
// for paths shorter and longer than a text holds in place, in their normal form already
// or not, and over a key the event held before.
TEST(CPRClipMedia, MediaKeysAreThePrefixAndTheWholeNormalPathEitherWay) {
    const std::string longFolder = "D:/" + std::string(300, 'f') + "/";
    const struct {
        std::string path;
        std::string normal;
    } cases[] = {
        {"a", "a"},
        {"/a.wav", "/a.wav"},
        {"C:/x.wav", "C:/x.wav"},
        {"C:\\Audio\\take1.wav", "C:/Audio/take1.wav"},
        {"/Volumes/Projects/Session/Audio/Guitar_01.wav", "/Volumes/Projects/Session/Audio/Guitar_01.wav"},
        {"/Volumes/Projects/./Session/../Session/Audio/Guitar_01.wav", "/Volumes/Projects/Session/Audio/Guitar_01.wav"},
        {longFolder + "take.wav", longFolder + "take.wav"},
        {"D:\\" + std::string(300, 'f') + "\\take.wav", longFolder + "take.wav"},
        {"/Audio/Gitarre_\xC3\xA4.wav", "/Audio/Gitarre_\xC3\xA4.wav"},  // normal, not ASCII
        {"/Audio//Gitarre_\xC3\xA4.wav", "/Audio/Gitarre_\xC3\xA4.wav"},
    };
    CPRClipMediaRegistry registry;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto key = std::string(kCPRMediaKeyPrefix) + c.normal;
        auto alone = event(c.path);
        alone.mediaKey = "steinberg:path:stale";
        CPRClipMedia::assignMediaKey(alone);
        EXPECT_EQ(alone.path, c.normal);
        EXPECT_EQ(alone.mediaKey, key);
        for (int time = 0; time < 2; ++time) {  // the second time the registry knows the path
            auto resolving = event(c.path);
            resolving.mediaKey = "steinberg:path:stale";
            std::vector<std::string> unresolved;
            const auto resolved = CPRClipMedia::resolveEventClipMedia(resolving, registry, {}, 48000.0, unresolved);
            ASSERT_EQ(resolved.size(), 1u);
            EXPECT_EQ(resolved[0].path, c.normal);
            EXPECT_EQ(resolved[0].mediaKey, key);
            EXPECT_TRUE(unresolved.empty());
        }
    }
}

TEST(CPRClipMedia, RegistrationRefusesConflictingPaths) {
    CPRClipMediaRegistry registry;
    auto a = event("C:/a.wav");
    a.clipFiles = {{7, "C:/a.wav", std::nullopt}};
    auto b = event("C:/b.wav");
    b.clipFiles = {{7, "C:/b.wav", std::nullopt}};
    CPRClipMedia::registerEventClipMedia(a, registry);
    try {
        CPRClipMedia::registerEventClipMedia(b, registry);
        FAIL() << "no error";
    } catch (const CPRError& error) {
        EXPECT_STREQ(error.what(), "Audio media reference resolves to conflicting paths");
    }

    CPRClipMediaRegistry clips;
    auto first = event("C:\\x\\a.wav", 40);
    auto second = event("C:/x/a.wav", 40);
    CPRClipMedia::registerEventClipMedia(first, clips);
    CPRClipMedia::registerEventClipMedia(second, clips);  // the same file, written another way
    clips.pathByFNPathRef[9] = "D:/other.wav";
    auto third = event("C:/x/a.wav", 40);
    third.fnPathRef = 9;
    EXPECT_THROW(CPRClipMedia::registerEventClipMedia(third, clips), CPRError);
}

TEST(CPRClipMedia, PlaceholdersGiveWayToRealPathsOnly) {
    CPRClipMediaRegistry registry;
    registry.mediaByFileRef[5] = {"D:/real.wav", nullptr};
    registry.mediaByFileRef[6] = {"__SteinbergVirtualAudio__/AudioFile_6.wav", nullptr};
    auto e = event("");
    e.clipFiles = {{5, "__SteinbergVirtualAudio__/AudioFile_5.wav", std::nullopt},
                   {6, "__SteinbergVirtualAudio__/AudioFile_6.wav", std::nullopt}};
    CPRClipMedia::registerEventClipMedia(e, registry);
    EXPECT_EQ(e.clipFiles[0].path, "D:/real.wav");
    EXPECT_EQ(e.clipFiles[1].path, "__SteinbergVirtualAudio__/AudioFile_6.wav");
}

// A pool clip registers its clip as an event with the same clip, files and segments does,
// the files its segments name among them, and keeps only the files it lists after.
TEST(CPRClipMedia, APoolClipRegistersAsAnEventAndKeepsTheFilesItLists) {
    const auto file = [](std::int64_t reference, std::string path) {
        return CPRClipFileRef{reference, std::move(path), CPRAudioFileModel{.frameCount = 96000, .name = "f"}};
    };
    struct Case {
        const char* name;
        std::vector<CPRClipFileRef> listed;
        std::vector<CPRClusterSegment> segments;
        std::vector<CPRClipFileRef> kept;
    };
    const Case kCases[] = {
        {"no file listed, a segment names a known file", {}, {{5, 0.0, 100.0, 0.0}}, {}},
        {"a placeholder listed, a segment names another file",
         {file(6, "__SteinbergVirtualAudio__/AudioFile_6.wav")},
         {{6, 0.0, 50.0, 0.0}, {5, 0.0, 50.0, 50.0}},
         {file(6, "D:/six.wav")}},
        {"every file listed", {file(5, "D:/five.wav")}, {{5, 10.0, 100.0, 0.0}}, {file(5, "D:/five.wav")}},
    };
    for (const bool clipKnown : {false, true}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (clipKnown ? ", clip known" : ", clip new"));
            CPRClipMediaRegistry asEvent;
            asEvent.mediaByFileRef[5] = {"D:/five.wav", asEvent.kept.keep(CPRAudioFileModel{.frameCount = 96000, .name = "f"})};
            asEvent.mediaByFileRef[6] = {"D:/six.wav", asEvent.kept.keep(CPRAudioFileModel{.frameCount = 96000, .name = "f"})};
            if (clipKnown) {
                auto earlier = event("D:/five.wav", 40);
                earlier.clusterSegments = {{5, 0.0, 20.0, 0.0}};
                CPRClipMedia::registerEventClipMedia(earlier, asEvent);
            }
            auto asPoolClip = asEvent;
            auto e = event("D:/five.wav", 40);
            e.clipFiles = c.listed;
            e.clusterSegments = c.segments;
            CPRClipMedia::registerEventClipMedia(e, asEvent);
            CPRPoolClipModel clip{.path = "D:/five.wav", .clipRef = 40, .clipFiles = c.listed, .clusterSegments = c.segments};
            CPRClipMedia::registerEventClipMedia(clip, asPoolClip);
            EXPECT_EQ(asPoolClip, asEvent);
            EXPECT_EQ(clip.clipFiles, c.kept);
            EXPECT_EQ(clip.clusterSegments, c.segments);
        }
    }
}

// The registry's paths and file descriptions are its own, or the pool entries': the
// records they were read from change as they are resolved, or are moved or dropped, and
// what the registry only viewed in one of them would read what the record holds then.
// Each record's path (short and long, the normal form and another spelling of it) is
// registered by its FNPath, its clip, a file its segments alone play and a file it
// lists, its description by the file its segments play and its clip; overwritten in
// place afterwards, the registry still reads them as they were.
TEST(CPRClipMedia, TheRegistrysPathsAndDescriptionsOutliveTheRecordsTheyWereReadFrom) {
    struct Case {
        const char* name;
        std::string path;
        std::string normal;
    };
    const Case kCases[] = {
        {"short", "C:/a.wav", "C:/a.wav"},
        {"long", "/Volumes/Session Drive/Audio Files/track 12 take 3.wav", "/Volumes/Session Drive/Audio Files/track 12 take 3.wav"},
        {"spelled another way", "/Volumes/Session Drive//Audio Files/./take 4.wav", "/Volumes/Session Drive/Audio Files/take 4.wav"},
    };
    const CPRAudioFileModel ownFile{.frameCount = 96000, .sampleRate = 48000.0, .name = "a take of a long name.wav"};
    const CPRAudioFileModel listedFile{.frameCount = 48000, .sampleRate = 44100.0, .name = "the listed file.wav"};
    for (const bool poolClip : {false, true}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (poolClip ? ", pool clip" : ", track event"));
            CPRProjectModel model;
            model.audioPool = {{1, "__SteinbergVirtualAudio__/AudioFile_1.wav", {}}};
            const auto fill = [&](auto& record) {
                record.path = c.path;
                record.clipRef = 40;
                record.fnPathRef = 50;
                record.hasInlineFNPath = true;
                record.clusterSegments = {{1, 0.0, 100.0, 0.0}};
                record.clipFiles = {{2, c.normal + ".listed", listedFile}};
                record.audioFile = ownFile;
            };
            if (poolClip) {
                fill(model.poolClips.emplace_back());
            } else {
                CPRTrackModel track{.kind = "Audio"};
                fill(track.audioEvents.emplace_back());
                model.tracks.push_back(std::move(track));
            }
            CPRClipMediaRegistry registry;
            CPRClipMedia::registerFilePaths(model, registry);
            if (poolClip) CPRClipMedia::registerEventClipMedia(model.poolClips[0], registry);
            else CPRClipMedia::registerEventClipMedia(model.tracks[0].audioEvents[0], registry);
            const auto overwrite = [](std::string& text) { std::fill(text.begin(), text.end(), 'x'); };
            const auto overwriteFile = [&](std::optional<CPRAudioFileModel>& file) {
                if (!file) return;
                file->frameCount = -1;
                overwrite(file->name);
            };
            const auto overwriteRecord = [&](auto& record) {
                overwrite(record.path);
                overwriteFile(record.audioFile);
                for (auto& file : record.clipFiles) {
                    overwrite(file.path);
                    overwriteFile(file.file);
                }
            };
            if (poolClip) overwriteRecord(model.poolClips[0]);
            else overwriteRecord(model.tracks[0].audioEvents[0]);
            const auto reads = [](const CPRAudioFileModel* kept, const CPRAudioFileModel& file) { return kept && *kept == file; };
            ASSERT_TRUE(registry.pathByFNPathRef.find(50));
            EXPECT_EQ(*registry.pathByFNPathRef.find(50), c.normal);
            ASSERT_TRUE(registry.clipByRef.find(40));
            EXPECT_EQ(registry.clipByRef.find(40)->path, c.normal);
            EXPECT_TRUE(reads(registry.clipByRef.find(40)->audioFile, ownFile));
            ASSERT_TRUE(registry.mediaByFileRef.find(1));
            EXPECT_EQ(registry.mediaByFileRef.find(1)->path, c.normal);
            EXPECT_TRUE(reads(registry.mediaByFileRef.find(1)->file, ownFile));
            ASSERT_TRUE(registry.mediaByFileRef.find(2));
            EXPECT_EQ(registry.mediaByFileRef.find(2)->path, c.normal + ".listed");
            EXPECT_TRUE(reads(registry.mediaByFileRef.find(2)->file, listedFile));

            // A record registered on its own: a new clip's path and description and a
            // listed file's, the file described as the event describes its own or not.
            for (const bool sameDescription : {false, true}) {
                SCOPED_TRACE(sameDescription ? "the file described alike" : "the file described apart");
                const auto clip = sameDescription ? 41 : 42;
                const auto reference = sameDescription ? 3 : 4;
                auto e = event(c.path, clip);
                e.audioFile = ownFile;
                e.clipFiles = {{reference, c.normal + ".own", sameDescription ? ownFile : listedFile}};
                CPRClipMedia::registerEventClipMedia(e, registry);
                overwriteRecord(e);
                ASSERT_TRUE(registry.clipByRef.find(clip));
                EXPECT_EQ(registry.clipByRef.find(clip)->path, c.normal);
                EXPECT_TRUE(reads(registry.clipByRef.find(clip)->audioFile, ownFile));
                ASSERT_TRUE(registry.mediaByFileRef.find(reference));
                EXPECT_EQ(registry.mediaByFileRef.find(reference)->path, c.normal + ".own");
                EXPECT_TRUE(reads(registry.mediaByFileRef.find(reference)->file, sameDescription ? ownFile : listedFile));
            }
        }
    }
}

// A clip's files, segments and region markers are each the first an event of it names,
// held apart from the clip's entry from the first of them on: clips registered in turn,
// each given its lists by other events and in another order, hand each its own to an
// event of the clip that names none.
TEST(CPRClipMedia, AClipsEventsTakeTheFirstListsOfTheirOwnClip) {
    const auto marker = [](const char* name, std::uint64_t first) { return CPRRegionMarker{name, first, first + 1, first + 2}; };
    struct Naming {
        std::int64_t clip;
        std::vector<CPRClipFileRef> files;
        std::vector<CPRClusterSegment> segments;
        std::vector<CPRRegionMarker> markers;
    };
    const Naming kNamings[] = {
        {10, {{1, "C:/a.wav", std::nullopt}}, {{1, 0.0, 4000.0, 0.0}}, {marker("a", 1)}},
        {20, {{2, "C:/b.wav", std::nullopt}}, {}, {}},
        {30, {}, {}, {marker("c", 3), marker("c2", 4)}},
        {20, {{3, "C:/b2.wav", std::nullopt}}, {{2, 100.0, 4000.0, 0.0}}, {marker("b", 2)}},
        {10, {{4, "C:/a2.wav", std::nullopt}}, {{4, 0.0, 10.0, 0.0}}, {marker("a2", 5)}},
        {30, {{5, "C:/c.wav", std::nullopt}}, {}, {marker("c3", 6)}},
        {40, {}, {}, {}},
    };
    struct Expected {
        std::int64_t clip;
        std::vector<std::int64_t> files;
        std::size_t segments;
        std::vector<std::string> markers;
    };
    const Expected kExpected[] = {
        {10, {1}, 1, {"a"}},
        {20, {2}, 1, {"b"}},
        {30, {5}, 0, {"c", "c2"}},
        {40, {}, 0, {}},
    };
    CPRClipMediaRegistry registry;
    for (const auto& naming : kNamings) {
        auto e = event("C:/clip.wav", naming.clip);
        e.clipFiles = naming.files;
        e.clusterSegments = naming.segments;
        e.regionMarkers = naming.markers;
        CPRClipMedia::registerEventClipMedia(e, registry);
    }
    const auto index = CPRClipMedia::indexSegmentedClips(registry);
    for (const auto& expected : kExpected) {
        SCOPED_TRACE("clip " + std::to_string(expected.clip));
        auto e = event("", expected.clip);
        e.length = 1000.0;
        std::vector<std::string> unresolved;
        const auto resolved = CPRClipMedia::resolveEventClipMedia(e, registry, index, 48000.0, unresolved);
        ASSERT_EQ(resolved.size(), 1u);
        std::vector<std::int64_t> files;
        for (const auto& file : resolved[0].clipFiles) files.push_back(file.reference);
        EXPECT_EQ(files, expected.files);
        EXPECT_EQ(resolved[0].clusterSegments.size(), expected.segments);
        std::vector<std::string> markers;
        for (const auto& m : resolved[0].regionMarkers) markers.push_back(m.name);
        EXPECT_EQ(markers, expected.markers);
    }
}

// The store's texts lie together in blocks, a text longer than a block in one of its
// own: texts of every length around a block's (none, short, filling a block to its last
// byte, one byte over, many blocks over), kept among many short ones that fill block
// after block, each read back as it was kept once its source is overwritten, and from a
// copy of the store after the store itself is gone.
TEST(CPRClipMedia, TheStoreKeepsEveryTextAsItWasGiven) {
    constexpr std::size_t kBlock = 64 * 1024;
    const std::size_t kLengths[] = {0, 1, 15, 16, 57, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5};
    std::mt19937 random(8807);
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, kBlock / 57, 3 * kBlock / 57}) {
        SCOPED_TRACE("short texts before: " + std::to_string(before));
        auto store = std::make_unique<CPRClipMediaStore>();
        std::vector<std::pair<std::string, std::string_view>> kept;
        const auto keep = [&](std::size_t length) {
            std::string text(length, ' ');
            for (auto& c : text) c = static_cast<char>('a' + random() % 26);
            const auto view = store->keep(text);
            kept.emplace_back(text, view);
            std::fill(text.begin(), text.end(), '#');
        };
        for (std::size_t i = 0; i < before; ++i) keep(57);
        for (const auto length : kLengths) {
            keep(length);
            keep(57);
        }
        const auto copy = *store;
        store.reset();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            SCOPED_TRACE("text " + std::to_string(i));
            EXPECT_EQ(kept[i].second, kept[i].first);
        }
    }
}

// A window over two files' segments becomes two events, each on its file; the first keeps
// the fade in, the second the fade out.
TEST(CPRClipMedia, AWindowOverTwoSegmentsIsSplit) {
    CPRClipMediaRegistry registry;
    registry.mediaByFileRef[1] = {"C:/one.wav", nullptr};
    registry.mediaByFileRef[2] = {"C:/two.wav", nullptr};
    auto e = event("C:/clip.wav", 77);
    e.start = 10.0;
    e.offset = 1000.0;
    e.length = 2000.0;
    e.fadeIn = CPRFadeModel{.length = 10.0};
    e.fadeOut = CPRFadeModel{.length = 20.0};
    e.volumeCurve = {{0.0, 1.0}, {2000.0, 0.0}};
    e.clusterSegments = {{1, 0.0, 2000.0, 0.0}, {2, 500.0, 3000.0, 2000.0}};
    std::vector<std::string> unresolved;
    const auto pieces = CPRClipMedia::resolveEventClipMedia(e, registry, CPRClipMedia::indexSegmentedClips(registry), 1000.0, unresolved);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].path, "C:/one.wav");
    EXPECT_EQ(pieces[0].start, 10.0);
    EXPECT_EQ(pieces[0].length, 1000.0);
    EXPECT_EQ(pieces[0].offset, 1000.0);
    EXPECT_TRUE(pieces[0].fadeIn);
    EXPECT_FALSE(pieces[0].fadeOut);
    EXPECT_EQ(pieces[1].path, "C:/two.wav");
    EXPECT_EQ(pieces[1].start, 11.0);
    EXPECT_EQ(pieces[1].offset, 500.0);
    EXPECT_FALSE(pieces[1].fadeIn);
    EXPECT_TRUE(pieces[1].fadeOut);
    EXPECT_EQ(pieces[1].mediaKey, "steinberg:path:C:/two.wav");
    EXPECT_THAT(pieces[1].volumeCurve, ElementsAre(CPRCurvePoint{0.0, 0.5}, CPRCurvePoint{1000.0, 0.0}));
    EXPECT_TRUE(unresolved.empty());

    // A gap of 0.6 samples between the pieces: no split, the event keeps its own path.
    e.clusterSegments = {{1, 0.0, 2000.0, 0.0}, {2, 500.0, 3000.0, 2000.6}};
    const auto whole = CPRClipMedia::resolveEventClipMedia(e, registry, CPRClipMedia::indexSegmentedClips(registry), 1000.0, unresolved);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].path, "C:/clip.wav");
}

TEST(CPRClipMedia, AWindowInsideOneSegmentMapsOntoItsFile) {
    CPRClipMediaRegistry registry;
    registry.mediaByFileRef[1] = {"C:/one.wav", registry.kept.keep(CPRAudioFileModel{.frameCount = 9})};
    auto e = event("C:/clip.wav", 77);
    e.offset = 100.0;
    e.length = 50.0;
    e.syncPoint = 120.0;
    e.clusterSegments = {{1, 1000.0, 500.0, 0.0}, {1, 0.0, 100.0, 120.0}};
    std::vector<std::string> unresolved;
    const auto mapped = CPRClipMedia::resolveEventClipMedia(e, registry, {}, 48000.0, unresolved);
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].path, "C:/one.wav");
    EXPECT_EQ(mapped[0].offset, 1100.0);
    EXPECT_EQ(mapped[0].syncPoint, 1120.0);
    EXPECT_EQ(mapped[0].audioFile->frameCount, 9);
    EXPECT_EQ(mapped[0].clusterSegments.size(), 1u);
}

// An event maps onto the one segment of a file the registry really knows that holds its
// whole window, the first such where the segments are walked: a segment of a file known
// by a placeholder or not known at all holds none, and two that hold it map it onto
// neither (the event keeps its path, named among the unresolved where it has none).
TEST(CPRClipMedia, AWindowMapsOntoTheOneRegisteredSegmentHoldingIt) {
    struct Case {
        const char* name;
        std::vector<CPRClusterSegment> segments;
        std::string path;  // "" where the event is not mapped
    };
    const CPRClusterSegment one{1, 0.0, 500.0, 0.0};
    const CPRClusterSegment two{2, 0.0, 500.0, 0.0};
    const CPRClusterSegment placeholder{3, 0.0, 500.0, 0.0};
    const CPRClusterSegment unknown{4, 0.0, 500.0, 0.0};
    const CPRClusterSegment twoBeside{2, 0.0, 100.0, 500.0};  // after the window
    const Case kCases[] = {
        {"one holds it", {one}, "C:/one.wav"},
        {"one holds it, one beside", {twoBeside, one}, "C:/one.wav"},
        {"a placeholder's before it", {placeholder, two}, "C:/two.wav"},
        {"an unknown file's after it", {two, unknown}, "C:/two.wav"},
        {"two hold it", {one, two}, ""},
        {"two of one file hold it", {one, one}, ""},
        {"only a placeholder's and an unknown file's hold it", {placeholder, unknown}, ""},
    };
    for (const bool named : {true, false}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (named ? ", path named" : ", no path"));
            CPRClipMediaRegistry registry;
            registry.mediaByFileRef[1] = {"C:/one.wav", registry.kept.keep(CPRAudioFileModel{.frameCount = 1})};
            registry.mediaByFileRef[2] = {"C:/two.wav", registry.kept.keep(CPRAudioFileModel{.frameCount = 2})};
            registry.mediaByFileRef[3] = {"__SteinbergVirtualAudio__/AudioFile_3.wav", nullptr};
            auto e = event(named ? "C:/clip.wav" : "", 77);
            e.name = "Take";
            e.offset = 100.0;
            e.length = 200.0;
            e.clusterSegments = c.segments;
            std::vector<std::string> unresolved;
            const auto resolved = CPRClipMedia::resolveEventClipMedia(e, registry, {}, 48000.0, unresolved);
            ASSERT_EQ(resolved.size(), 1u);
            if (!c.path.empty()) {
                const std::int64_t file = c.path == "C:/one.wav" ? 1 : 2;
                EXPECT_EQ(resolved[0].path, c.path);
                ASSERT_TRUE(resolved[0].audioFile);
                EXPECT_EQ(resolved[0].audioFile->frameCount, file);
                ASSERT_EQ(resolved[0].clusterSegments.size(), 1u);
                EXPECT_EQ(resolved[0].clusterSegments[0].reference, file);
                EXPECT_TRUE(unresolved.empty());
            } else {
                EXPECT_EQ(resolved[0].path, named ? "C:/clip.wav" : "");
                EXPECT_FALSE(resolved[0].audioFile);
                EXPECT_EQ(resolved[0].clusterSegments, c.segments);
                EXPECT_EQ(unresolved, named ? std::vector<std::string>{} : std::vector<std::string>{"Take"});
            }
        }
    }
}

// The files an event's segments play that it does not list are added to its list as the
// registry knows them, each once and only where the registry knows it, after the ones it
// lists; the listed ones are recorded (the last description read winning), and the clip
// shares the description of its first file's entry where the event describes the file
// alike, whether that file was listed or added, and keeps a copy of its own where not.
TEST(CPRClipMedia, SegmentFilesJoinTheListAsTheRegistryKnowsThem) {
    const CPRAudioFileModel known{.frameCount = 10, .name = "known"};
    const CPRAudioFileModel other{.frameCount = 20, .name = "other"};
    struct Case {
        const char* name;
        std::vector<CPRClipFileRef> listed;
        std::vector<std::int64_t> segmentFiles;
        std::optional<CPRAudioFileModel> described;  // the event's description of its file
        std::vector<std::int64_t> files;             // the list's references after
        bool clipSharesFirst;
    };
    const Case kCases[] = {
        {"none listed, one played", {}, {1}, known, {1}, true},
        {"none listed, one played twice and one unknown", {}, {1, 9, 1}, known, {1}, true},
        {"none listed, two played", {}, {2, 1, 2}, known, {2, 1}, true},
        {"none listed, described otherwise", {}, {1}, other, {1}, false},
        {"one listed, another played", {{2, "C:/two.wav", known}}, {1, 2}, known, {2, 1}, true},
        {"one listed with another description", {{1, "C:/one.wav", other}}, {1, 2}, other, {1, 2}, true},
        {"one listed without a description", {{1, "C:/one.wav", std::nullopt}}, {2}, known, {1, 2}, false},
        {"nothing played", {{1, "C:/one.wav", known}}, {}, known, {1}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRClipMediaRegistry registry;
        registry.mediaByFileRef[1] = {"C:/one.wav", registry.kept.keep(known)};
        registry.mediaByFileRef[2] = {"C:/two.wav", registry.kept.keep(known)};
        auto e = event("C:/clip.wav", 40);
        e.clipFiles = c.listed;
        for (const auto reference : c.segmentFiles) e.clusterSegments.push_back({reference, 0.0, 100.0, 0.0});
        e.audioFile = c.described;
        CPRClipMedia::registerEventClipMedia(e, registry);
        std::vector<std::int64_t> references;
        for (const auto& file : e.clipFiles) references.push_back(file.reference);
        EXPECT_EQ(references, c.files);
        for (std::size_t i = 0; i < e.clipFiles.size(); ++i) {
            const auto& file = e.clipFiles[i];
            const auto* media = registry.mediaByFileRef.find(file.reference);
            ASSERT_TRUE(media);
            EXPECT_EQ(file.path, media->path);
            // A listed file's description is the entry's now; an added one's is a copy of it.
            EXPECT_TRUE(cprSameAudioFile(file.file ? &*file.file : nullptr, media->file)) << file.reference;
            if (i >= c.listed.size()) {
                EXPECT_EQ(file.file, known);
            }
        }
        EXPECT_EQ(registry.mediaByFileRef.size(), 2u);
        const auto* clip = registry.clipByRef.find(40);
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->audioFile);
        EXPECT_EQ(*clip->audioFile, *c.described);
        const auto* first = registry.mediaByFileRef.find(e.clipFiles.front().reference);
        EXPECT_EQ(clip->audioFile == first->file, c.clipSharesFirst);
    }
}

TEST(CPRClipMedia, EventsWithoutMediaAreListedByName) {
    CPRClipMediaRegistry registry;
    std::vector<std::string> unresolved;
    auto named = event("", 12);
    named.name = "Take 3";
    (void)CPRClipMedia::resolveEventClipMedia(named, registry, {}, 48000.0, unresolved);
    (void)CPRClipMedia::resolveEventClipMedia(event("", 13), registry, {}, 48000.0, unresolved);
    (void)CPRClipMedia::resolveEventClipMedia(event(""), registry, {}, 48000.0, unresolved);  // no clip: not listed
    EXPECT_THAT(unresolved, ElementsAre("Take 3", "<unnamed>"));
}

// Offline media were only written to standard error, so the job looked clean: the
// finding is now a diagnostic of the model as well.
TEST(CPRClipMedia, OfflineMediaBecomeADiagnostic) {
    CPRProjectModel model;
    CPRTrackModel track{.kind = "Audio"};
    for (int i = 0; i < 8; ++i) {
        auto e = event("", 100 + i);
        e.name = "Take " + std::to_string(i % 7);
        track.audioEvents.push_back(e);
    }
    model.tracks.push_back(track);
    CPRClipMedia::resolveAudioPool(model);
    ASSERT_EQ(model.diagnostics.size(), 1u);
    EXPECT_EQ(model.diagnostics[0].offset, -1);
    EXPECT_THAT(model.diagnostics[0].message,
                HasSubstr("8 audio clip(s) reference pool-only media with no inline path (offline in output): Take 0, "));
    EXPECT_THAT(model.diagnostics[0].message, ::testing::EndsWith(", \xE2\x80\xA6"));
}

TEST(CPRClipMedia, CommonSourceShiftAndCurveSlices) {
    EXPECT_EQ(CPRClipMedia::commonSourceShifts({{"k", {100.0, 100.4}}}).at("k"), 100.2);
    EXPECT_TRUE(CPRClipMedia::commonSourceShifts({{"k", {100.0, 101.0}}}).empty());
    auto e = event("C:/a.wav");
    e.mediaKey = "k";
    e.offset = 100.5;
    CPRClipMedia::applyCommonSourceShift(e, {{"k", 100.2}}, 0.5);
    EXPECT_EQ(e.offset, 0.0);
    EXPECT_THAT(CPRClipMedia::sliceVolumeCurve({{0, 1}, {100, 0}}, 25, 75),
                ElementsAre(CPRCurvePoint{0, 0.75}, CPRCurvePoint{50, 0.25}));
}

TEST(CPRClipMedia, SegmentSignatures) {
    EXPECT_EQ(CPRClipMedia::clipSegmentSignature({{1, "/a/b.wav", std::nullopt}}, {{1, 0, 48000, 0}, {2, 0, 100, 48000}}),
              "/a/b.wav:0.0:48000.0:0.0|<missing>:0.0:100.0:48000.0");
}

// Projects drawn from a few files, clips and FNPaths, each named mostly by one path in
// one of its spellings and now and then by another path or a placeholder, so that every
// kind of conflict turns up at every place among the records, alone and with others.
struct DrawnProject {
    std::mt19937 random;
    std::int64_t pick(std::int64_t count) { return static_cast<std::int64_t>(random() % count); }
    bool chance(int percent) { return pick(100) < percent; }

    // A path of the file or clip `which`, another one's now and then; a record's path
    // in either spelling, a file's (which the reader has normalised) in its normal one.
    std::string path(std::int64_t which, int otherPercent, bool spelled) {
        static const char* const kSpellings[][2] = {
            {"C:/Audio/a.wav", "C:\\Audio\\.\\a.wav"},
            {"/Volumes/b/take 01.wav", "/Volumes/b//take 01.wav"},
            {"/M\xC3\xBAsica/c.wav", "/M\xC3\xBAsica/x/../c.wav"},
            {"d.wav", "./d.wav"},
        };
        if (chance(3)) return "__SteinbergVirtualAudio__/AudioFile_" + std::to_string(which) + ".wav";
        const auto& spellings = kSpellings[chance(otherPercent) ? pick(std::size(kSpellings)) : which % std::size(kSpellings)];
        return spellings[spelled ? pick(2) : 0];
    }
    std::optional<CPRAudioFileModel> file() {
        if (chance(50)) return std::nullopt;
        return CPRAudioFileModel{.frameCount = pick(3), .name = chance(50) ? "a.wav" : "b.wav"};
    }
    template <class Record>
    void fill(Record& record) {
        const auto clip = pick(4);
        if (chance(80)) record.clipRef = 10 + clip;
        if (chance(70)) record.fnPathRef = 20 + (chance(85) ? clip : pick(4));
        record.hasInlineFNPath = chance(60);
        record.path = chance(15) ? "" : path(clip, 6, true);
        for (auto n = pick(3); n > 0; --n) {
            const auto reference = 100 + pick(5);
            record.clipFiles.push_back({reference, path(reference, 2, false), file()});
        }
        for (auto n = pick(3); n > 0; --n)
            record.clusterSegments.push_back({100 + (chance(70) ? clip : pick(5)), 0.0, 10.0, static_cast<double>(pick(3))});
        if (chance(40)) record.audioFile = file();
    }
    CPRProjectModel model() {
        CPRProjectModel drawn;
        for (auto n = pick(3); n > 0; --n) {
            const auto reference = 100 + pick(5);
            drawn.audioPool.push_back({reference, path(reference, 2, false), file().value_or(CPRAudioFileModel{})});
        }
        for (auto t = pick(3); t >= 0; --t) {
            CPRTrackModel track{.kind = chance(85) ? "Audio" : "MIDI"};
            for (auto n = pick(5); n > 0; --n) fill(track.audioEvents.emplace_back());
            for (auto v = pick(3); v > 0; --v) {
                auto& version = track.trackVersions.emplace_back();
                for (auto n = pick(3); n > 0; --n) fill(version.audioEvents.emplace_back());
            }
            drawn.tracks.push_back(std::move(track));
        }
        for (auto n = pick(6); n > 0; --n) fill(drawn.poolClips.emplace_back());
        return drawn;
    }
};

// What a registration gives: the registry, or the message it failed with.
std::variant<CPRClipMediaRegistry, std::string> registered(void (*registerPaths)(const CPRProjectModel&, CPRClipMediaRegistry&),
                                                           const CPRProjectModel& model) {
    CPRClipMediaRegistry registry;
    try {
        registerPaths(model, registry);
    } catch (const CPRError& error) {
        return std::string(error.what());
    }
    return registry;
}

// The file paths are registered in one walk over the records, whose conflicts are told
// after it: every drawn project gives the registry, or the failure, of the steps taken
// in turn.
TEST(CPRClipMedia, OneWalkRegistersTheFilePathsOfTheStepsInTurn) {
    DrawnProject draw{std::mt19937(5501)};
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto model = draw.model();
        const auto inTurn = registered(CPRClipMedia::registerFilePathsInTurn, model);
        const auto oneWalk = registered(CPRClipMedia::registerFilePaths, model);
        ASSERT_EQ(oneWalk.index(), inTurn.index());
        if (const auto* message = std::get_if<std::string>(&inTurn)) {
            EXPECT_EQ(std::get<std::string>(oneWalk), *message);
            ++outcomes[*message];
        } else {
            EXPECT_TRUE(std::get<CPRClipMediaRegistry>(oneWalk) == std::get<CPRClipMediaRegistry>(inTurn));
            ++outcomes["registered"];
        }
    }
    // The draw meets every outcome often.
    for (const char* outcome : {"registered", "FNPath reference resolves to conflicting audio paths",
                                "PAudioClip path reference resolves to conflicting audio paths",
                                "AudioFile reference resolves to conflicting paths"})
        EXPECT_GE(outcomes[outcome], 100) << outcome;
}

// The paths the records' FNPaths give, looked up ahead on threads in runs of a record or
// a few, resolve every drawn project (records named by FNPaths whose paths conflict with
// their clips' now and then) as the resolution that looks them up in its pass: the same
// model, or the same error.
TEST(CPRClipMedia, FNPathPathsLookedUpOnThreadsResolveAsInThePass) {
    DrawnProject draw{std::mt19937(7703)};
    const CPRClipMedia::CPRPoolResolutionThreads inThePass{.minimumRecords = std::numeric_limits<std::size_t>::max()};
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto drawn = draw.model();
        const auto resolved = [&](const CPRClipMedia::CPRPoolResolutionThreads& threads) -> std::variant<CPRProjectModel, std::string> {
            auto model = drawn;
            try {
                CPRClipMedia::resolveAudioPool(model, threads);
            } catch (const CPRError& error) {
                return std::string(error.what());
            }
            return model;
        };
        const auto want = resolved(inThePass);
        ++outcomes[std::holds_alternative<std::string>(want) ? std::get<std::string>(want) : "resolved"];
        for (const std::size_t batch : {1, 3})
            EXPECT_TRUE(resolved({.minimumRecords = 0, .maximumThreads = 4, .batch = batch}) == want) << batch;
    }
    for (const char* outcome : {"resolved", "PAudioClip reference resolves to conflicting audio paths"})
        EXPECT_GE(outcomes[outcome], 20) << outcome;
}

// The segmented clips keep the first record of each signature of segments, found by a
// hash of the segments, with the files and segments it registered: drawn records from a
// few files and positions, among them every zero and NaN that reads alike or apart, give
// the records whose signature text is new, in order, with the whole hash and with hashes
// of a bit or two, which most records share; the records are each of a clip of its own
// (whose entry then holds the lists), or of clips that others had before them.
TEST(CPRClipMedia, SegmentedClipsAreTheFirstOfEachSignature) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double positions[] = {0.0, -0.0, 1.5, 48000.0, 0.1 + 0.2, 0.3, nan, -nan, std::bit_cast<double>(0x7FF0'0000'0000'0001ull)};
    std::mt19937 random(6143);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CPRClipMediaRegistry registry{.segmentHashBits = round % 3 == 0 ? 64 : round % 3};
        std::set<std::string> signatures;
        std::vector<std::pair<std::vector<CPRClipFileRef>, std::vector<CPRClusterSegment>>> expected;
        for (int clip = 0; clip < 60; ++clip) {
            const bool clipsOfTheirOwn = round % 4 < 2;
            auto e = event("/a/clip.wav", 1000 + (clipsOfTheirOwn ? clip : static_cast<int>(random() % 12)));
            for (auto n = 1 + random() % 3; n > 0; --n) {
                const std::int64_t reference = 1 + random() % 3;
                e.clusterSegments.push_back({reference, positions[random() % std::size(positions)],
                                             positions[random() % std::size(positions)],
                                             positions[random() % std::size(positions)]});
            }
            std::vector<CPRClipFileRef> named;
            for (const auto& segment : e.clusterSegments) named.push_back({segment.reference, std::to_string(segment.reference)});
            e.clipFiles = {{e.clusterSegments.front().reference, "/a/clip.wav",
                            CPRAudioFileModel{.frameCount = static_cast<std::int64_t>(random() % 4)}}};
            const bool isNew = signatures.insert(CPRClipMedia::clipSegmentSignature(named, e.clusterSegments)).second;
            CPRClipMedia::registerEventClipMedia(e, registry);
            if (isNew) expected.emplace_back(e.clipFiles, e.clusterSegments);
        }
        ASSERT_EQ(registry.segmentedClips.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // NaNs are compared by their text, as the signature compares them.
            const auto& [files, segments] = expected[k];
            std::vector<CPRClipFileRef> named;
            for (const auto& segment : segments) named.push_back({segment.reference, std::to_string(segment.reference)});
            EXPECT_EQ(CPRClipMedia::clipSegmentSignature(named, CPRClipMedia::segmentedClipSegments(registry, k)),
                      CPRClipMedia::clipSegmentSignature(named, segments));
            EXPECT_EQ(CPRClipMedia::segmentedClipFiles(registry, k), files);
        }
    }
}

// A track's events are resolved where they stand, and the list made anew from the first
// event split into pieces: every choice of events split among five gives the events that
// resolving each one in turn gives, in order.
TEST(CPRClipMedia, ATrackResolvedInPlaceGivesTheEventsResolvedOneByOne) {
    for (unsigned splits = 0; splits < 32; ++splits) {
        SCOPED_TRACE("splits " + std::to_string(splits));
        CPRProjectModel model{.sampleRate = 1000.0};
        model.audioPool = {{1, "C:/one.wav", {}}, {2, "C:/two.wav", {}}};
        CPRTrackModel track{.kind = "Audio"};
        for (int i = 0; i < 5; ++i) {
            auto e = event("C:/clip.wav", 70 + i);
            e.name = "Take " + std::to_string(i);
            e.offset = 1000.0;
            e.length = 2000.0;
            if (splits & (1u << i)) e.clusterSegments = {{1, 0.0, 2000.0, 0.0}, {2, 500.0, 3000.0, 2000.0}};
            else e.clusterSegments = {{1, 0.0, 4000.0, 0.0}};
            track.audioEvents.push_back(e);
        }
        model.tracks.push_back(track);

        auto oneByOne = model;
        CPRClipMediaRegistry registry;
        CPRClipMedia::registerFilePaths(oneByOne, registry);
        for (auto& e : oneByOne.tracks[0].audioEvents) CPRClipMedia::registerEventClipMedia(e, registry);
        const auto index = CPRClipMedia::indexSegmentedClips(registry);
        std::vector<CPRAudioEventModel> expected;
        std::vector<std::string> unresolved;
        for (const auto& e : oneByOne.tracks[0].audioEvents)
            for (auto& piece : CPRClipMedia::resolveEventClipMedia(e, registry, index, model.sampleRate, unresolved))
                expected.push_back(std::move(piece));

        CPRClipMedia::resolveAudioPool(model);
        EXPECT_EQ(model.tracks[0].audioEvents.size(), 5u + static_cast<unsigned>(std::popcount(splits)));
        EXPECT_TRUE(model.tracks[0].audioEvents == expected);
    }
}

// The whole resolution lets a clip borrow the lists of the track event it took them from
// and copies them only where they are read after that event is resolved: whether the
// lending event is split or mapped onto one file, whether a later event of another track
// names the same clip without lists of its own, and whether an event without segments
// asks for the index of the segmented clips after it, every track gives the events that
// a registry of copies gives resolving each one in turn.
TEST(CPRClipMedia, ClipsBorrowingTheirListsResolveAsClipsOfCopies) {
    for (unsigned choice = 0; choice < 8; ++choice) {
        const bool lenderSplits = choice & 1u;
        const bool sharedClip = choice & 2u;
        const bool asksIndex = choice & 4u;
        SCOPED_TRACE("splits " + std::to_string(lenderSplits) + " shared " + std::to_string(sharedClip) + " index " +
                     std::to_string(asksIndex));
        CPRProjectModel model{.sampleRate = 1000.0};
        model.audioPool = {{1, "C:/one.wav", {}}, {2, "C:/two.wav", {}}};
        CPRTrackModel first{.kind = "Audio"};
        CPRTrackModel second{.kind = "Audio"};
        auto lender = event("C:/clip.wav", 70);
        lender.name = "lender";
        lender.offset = 1000.0;
        lender.length = 2000.0;
        lender.clipFiles = {{1, "C:/one.wav", {}}, {2, "C:/two.wav", {}}};
        if (lenderSplits) lender.clusterSegments = {{1, 0.0, 2000.0, 0.0}, {2, 500.0, 3000.0, 2000.0}};
        else lender.clusterSegments = {{1, 0.0, 4000.0, 0.0}};
        first.audioEvents.push_back(lender);
        auto other = event("C:/other.wav", 71);
        other.name = "other";
        other.length = 500.0;
        other.clipFiles = {{2, "C:/two.wav", {}}};
        other.clusterSegments = {{2, 0.0, 800.0, 0.0}};
        first.audioEvents.push_back(other);
        if (sharedClip) {
            auto borrower = event("", 70);
            borrower.name = "borrower";
            borrower.offset = 1500.0;
            borrower.length = 1000.0;
            second.audioEvents.push_back(borrower);
        }
        if (asksIndex) {
            auto bare = event("C:/one.wav");
            bare.name = "bare";
            bare.offset = 100.0;
            bare.length = 1000.0;
            second.audioEvents.push_back(bare);
        }
        model.tracks = {first, second};

        auto oneByOne = model;
        CPRClipMediaRegistry registry;
        CPRClipMedia::registerFilePaths(oneByOne, registry);
        for (auto& track : oneByOne.tracks)
            for (auto& e : track.audioEvents) CPRClipMedia::registerEventClipMedia(e, registry);
        const auto index = CPRClipMedia::indexSegmentedClips(registry);
        std::vector<std::vector<CPRAudioEventModel>> expected;
        std::vector<std::string> unresolved;
        for (const auto& track : oneByOne.tracks) {
            auto& events = expected.emplace_back();
            for (const auto& e : track.audioEvents)
                for (auto& piece : CPRClipMedia::resolveEventClipMedia(e, registry, index, model.sampleRate, unresolved))
                    events.push_back(std::move(piece));
        }

        CPRClipMedia::resolveAudioPool(model);
        ASSERT_EQ(model.tracks.size(), 2u);
        EXPECT_TRUE(model.tracks[0].audioEvents == expected[0]);
        EXPECT_TRUE(model.tracks[1].audioEvents == expected[1]);
        for (const auto& e : model.tracks[1].audioEvents) EXPECT_TRUE(e.mediaKey) << e.name;
        if (asksIndex) {
            EXPECT_EQ(model.tracks[1].audioEvents.back().clusterSegments.size(), 1u);
        }
    }
}

// The pool clips' files, segments, region markers and descriptions are the registry's
// once the pool clips are registered: the whole resolution lets go of them, and the track
// events of their clips, which name no lists of their own, resolve as a registry of
// copies resolves them one by one; the pool clips keep their paths and references.
TEST(CPRClipMedia, PoolClipsLetGoOfWhatTheRegistryHoldsAndTheirClipsResolveAlike) {
    const CPRAudioFileModel described{.frameCount = 96000, .sampleRate = 48000.0, .name = "a described file.wav"};
    struct Case {
        const char* name;
        std::vector<CPRClipFileRef> files;
        std::vector<CPRClusterSegment> segments;
        std::vector<CPRRegionMarker> markers;
        bool describes;
    };
    const Case kCases[] = {
        {"segments on a pooled file", {}, {{1, 0.0, 4000.0, 0.0}}, {}, true},
        {"listed files and segments over two", {{1, "C:/one.wav", {}}, {2, "C:/two.wav", {}}},
         {{1, 0.0, 2000.0, 0.0}, {2, 500.0, 3000.0, 2000.0}}, {{"region", 1, 2, 3}}, false},
        {"region markers alone", {}, {}, {{"region", 4, 5, 6}}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRProjectModel model{.sampleRate = 1000.0};
        model.audioPool = {{1, "C:/one.wav", {}}, {2, "C:/two.wav", {}}};
        CPRTrackModel track{.kind = "Audio"};
        auto e = event("", 70);
        e.name = "borrower";
        e.offset = 1000.0;
        e.length = 2000.0;
        track.audioEvents.push_back(e);
        model.tracks.push_back(track);
        model.poolClips.push_back({.audioFile = c.describes ? std::optional(described) : std::nullopt,
                                   .path = "C:/clip.wav",
                                   .clipRef = 70,
                                   .fnPathRef = 80,
                                   .hasInlineFNPath = true,
                                   .clipFiles = c.files,
                                   .clusterSegments = c.segments,
                                   .regionMarkers = c.markers,
                                   .regionValue = 2.5});

        auto oneByOne = model;
        CPRClipMediaRegistry registry;
        CPRClipMedia::registerFilePaths(oneByOne, registry);
        for (auto& borrower : oneByOne.tracks[0].audioEvents) CPRClipMedia::registerEventClipMedia(borrower, registry);
        for (auto& clip : oneByOne.poolClips) CPRClipMedia::registerEventClipMedia(clip, registry);
        const auto index = CPRClipMedia::indexSegmentedClips(registry);
        std::vector<CPRAudioEventModel> expected;
        std::vector<std::string> unresolved;
        for (const auto& borrower : oneByOne.tracks[0].audioEvents)
            for (auto& piece : CPRClipMedia::resolveEventClipMedia(borrower, registry, index, model.sampleRate, unresolved))
                expected.push_back(std::move(piece));

        CPRClipMedia::resolveAudioPool(model);
        EXPECT_TRUE(model.tracks[0].audioEvents == expected);
        // The borrower took the pool clip's lists.
        ASSERT_FALSE(model.tracks[0].audioEvents.empty());
        for (const auto& resolved : model.tracks[0].audioEvents) {
            EXPECT_EQ(resolved.clusterSegments.empty(), c.segments.empty());
            EXPECT_EQ(resolved.regionMarkers, c.markers);
        }
        ASSERT_EQ(model.poolClips.size(), 1u);
        const auto& kept = model.poolClips[0];
        EXPECT_EQ(kept.path, "C:/clip.wav");
        EXPECT_EQ(kept.clipRef, 70);
        EXPECT_EQ(kept.fnPathRef, 80);
        EXPECT_TRUE(kept.hasInlineFNPath);
        EXPECT_EQ(kept.regionValue, 2.5);
        EXPECT_TRUE(kept.clipFiles.empty() && kept.clusterSegments.empty() && kept.regionMarkers.empty());
        EXPECT_FALSE(kept.audioFile);
    }
}

}  // namespace
