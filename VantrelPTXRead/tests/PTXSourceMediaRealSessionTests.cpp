// The audio pools, region lists and video of the real sessions, pinned.
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/PTXVideoReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace {

using PTXTestSessions::realSession;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Builds the reader for one real session and loads it before handing it back by value, so a test
// can pass it straight to the pool, region and video readers. The same object carries the
// diagnostics, which is why the tests below look at diagnostics() after the read they concern.
PTXReader loadedSession(const char* file) {
    PTXReader reader(realSession(file));
    reader.load();
    return reader;
}

TEST(PTXRealSessionPools, PoolFilesOfProTools3) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto reader = loadedSession("Musc156__Pro Tools 3 (Student Version).ptx");
    // Ends with a backslash because the expected absolute paths are formed by plain concatenation
    // with the file name.
    const std::string folder = "d:\\Music Production\\Pro Tools 3 (Student Version)\\Pro Tools 3 (Student Version)\\Audio Files\\";
    // Comparing whole vectors pins the order and count of the entries as well as the listed
    // fields. The id is tied to two other fields: it holds the index padded to six digits and ends
    // in the material key, so a change to either shows up in the id too. The lengths count samples
    // per channel, not both channels together: 864000 at 48000 Hz is 18 seconds of stereo.
    EXPECT_EQ(PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader),
              (std::vector<PTXAudioPoolEntry>{{.index = 0,
                                               .name = "Drums_01.wav",
                                               .absolutePath = folder + "Drums_01.wav",
                                               .id = "ptx:pool:000000:avid:2a:f863b922e5898000",
                                               .materialKey = "f863b922e5898000",
                                               .lengthSamples = 864000,
                                               .format = PTXAudioFileFormat{.sampleRate = 48000, .channels = 2, .bitDepth = 24}},
                                              {.index = 1,
                                               .name = "E Bass_01.wav",
                                               .absolutePath = folder + "E Bass_01.wav",
                                               .id = "ptx:pool:000001:avid:2a:29ac2263e5948800",
                                               .materialKey = "29ac2263e5948800",
                                               .lengthSamples = 876000,
                                               .format = PTXAudioFileFormat{.sampleRate = 48000, .channels = 2, .bitDepth = 24}}}));
    EXPECT_TRUE(reader.diagnostics().empty() || reader.diagnostics()[0].family != "audio pool");
}

// The descriptors' file facts of sessions saved on Macs: 16-bit files at 44.1 kHz
// (one longer than 2^24 samples), 32-bit float files, a 16-bit stereo file among
// 24-bit ones. Each length equals the file's whole-file region.
TEST(PTXRealSessionPools, LengthsAndFormatsOfEachBitDepth) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* session;
        const char* file;
        // A length of 0 means that no number is pinned for the file; its length is then checked
        // against its whole-file region alone.
        std::uint32_t length;
        // The braces in the table give sample rate, channels and bit depth in that order, so
        // {44'100, 1, 16} is a mono 16-bit file at 44.1 kHz.
        PTXAudioFileFormat format;
    };
    const Case kCases[] = {
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "198519__jazbavac__boat-speeding-water.wav", 37'777'824, {44'100, 1, 16}},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "zombie sound.wav", 0, {44'100, 2, 16}},
        {"reip-project-Microphone-Array__Reip Test.bak.000.ptx",
         "94224__reaktorplayer__sine-sweep-20-hz-to-20-khz-10-seconds.wav", 480'000, {48'000, 2, 32}},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", "APERTURA COLTELLO.wav", 30'432, {48'000, 1, 24}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.session) + " / " + c.file);
        const auto reader = loadedSession(c.session);
        const auto entries = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == c.file; });
        ASSERT_NE(entry, entries.end());
        EXPECT_EQ(entry->format, c.format);
        // Skipped for "zombie sound.wav", whose 0 in the table is a marker and not an expected
        // length.
        if (c.length != 0) {
            EXPECT_EQ(entry->lengthSamples, c.length);
        }
        // Has to stop the test here, because the loop below dereferences the length.
        ASSERT_TRUE(entry->lengthSamples);
        // The file's whole-file region (offset 0, named after the file; a stereo file's first channel's) is as long.
        const auto stem = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
        // Without this flag the test would pass when no region matched, since the length
        // comparison sits inside the condition. For "zombie sound.wav" the stem is "zombie sound",
        // and a region called "zombie sound" or "zombie sound.L" is accepted.
        bool found = false;
        for (const auto& region : PTXOlderPoolReader::readRegionRows(reader))
            if (region.fileIndex == entry->index && region.sourceOffset == 0 && (region.name == stem || region.name == stem + ".L")) {
                // The loop does not stop at the first match, so if several regions meet the
                // condition each of them must be as long as the file.
                EXPECT_EQ(region.length, *entry->lengthSamples);
                found = true;
            }
        EXPECT_TRUE(found) << "no whole-file region " << stem;
    }
}

// Expected facts of one session. The folder keeps its trailing backslash so that adding a file
// name gives the full path. The region count is of rows, and a stereo region takes one row per
// channel: the 10 rows of Pro Tools 3 are 5 left and right pairs.
struct PoolFacts {
    const char* file;
    std::size_t files;
    const char* folder;  // every file lies in this folder
    std::size_t regions;
};

TEST(PTXRealSessionPools, EveryPoolFileHasAWindowsPathALengthAndItsOwnKey) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const PoolFacts kSessions[] = {
        {"Musc156__Pro Tools 3 (Student Version).ptx", 2,
         "d:\\Music Production\\Pro Tools 3 (Student Version)\\Pro Tools 3 (Student Version)\\Audio Files\\", 10},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", 4,
         "d:\\Music Production\\Student copy of SinkDown.Midi Assn 1\\Audio Files\\", 11},
        {"Musc156__Vocal Comping Session.Edited.ptx", 27,
         "c:\\Users\\Nahsr\\git\\Musc156\\Vocal Comping Session.Edited\\Audio Files\\", 45},
    };
    // Lives outside the session loop, so a material key must be unique across the three sessions
    // together and not just within one pool.
    std::set<std::string> keys;
    std::size_t total = 0;
    for (const auto& facts : kSessions) {
        SCOPED_TRACE(facts.file);
        const auto reader = loadedSession(facts.file);
        const auto entries = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
        // Fatal on a mismatch, because the region checks further down use the file index as a
        // subscript into these entries.
        ASSERT_EQ(entries.size(), facts.files);
        for (const auto& entry : entries) {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(entry.absolutePath, facts.folder + entry.name);
            EXPECT_THAT(*entry.absolutePath, Not(HasSubstr("/Volumes")));
            ASSERT_TRUE(entry.materialKey);
            // insert() reports false in second when the key is already in the set, which is how a
            // key shared by two files is caught.
            EXPECT_TRUE(keys.insert(*entry.materialKey).second) << "shared key " << *entry.materialKey;
            EXPECT_THAT(entry.id, StartsWith("ptx:pool:"));
            EXPECT_THAT(entry.id, HasSubstr(":avid:"));
            EXPECT_TRUE(entry.lengthSamples);
        }
        total += entries.size();

        // Every region of the generation-7 list names a pool file and lies inside it.
        const auto regions = PTXOlderPoolReader::readRegionRows(reader);
        EXPECT_EQ(regions.size(), facts.regions);
        for (const auto& region : regions) {
            SCOPED_TRACE(region.name);
            // Guards the subscript two lines below. The size is cast to a signed type because
            // fileIndex is signed.
            ASSERT_LT(region.fileIndex, static_cast<std::int64_t>(entries.size()));
            EXPECT_GT(region.length, 0);
            // The end of a region may equal the file length but not pass it. In Pro Tools 3, "E
            // Bass_01-02.L" starts at 96000 and runs 384000 samples, ending at 480000 of 876000.
            EXPECT_LE(region.sourceOffset + region.length, *entries[static_cast<std::size_t>(region.fileIndex)].lengthSamples);
            // The clip gain bindings are keyed by this offset, so a region without one could not
            // be matched to its gain.
            EXPECT_TRUE(region.recordOffset);
        }
    }
    // The sum of the three pools: 2 + 4 + 27.
    EXPECT_EQ(total, 33u);
}

// A region cut down to four fields, so the list can be compared without pinning record offsets.
// The defaulted operator== is what lets two vectors of rows be compared.
struct Row {
    std::string name;
    std::int64_t file, offset, length;
    friend bool operator==(const Row&, const Row&) = default;
};

TEST(PTXRealSessionPools, RegionListOfProTools3) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto reader = loadedSession("Musc156__Pro Tools 3 (Student Version).ptx");
    std::vector<Row> rows;
    for (const auto& r : PTXOlderPoolReader::readRegionRows(reader)) rows.push_back({r.name, r.fileIndex, r.sourceOffset, r.length});
    // The order of the rows is pinned too; "Drums_01-02.L" stands before "Drums_01.L". Both
    // channels of a stereo region share file index, offset and length and differ in name alone. "E
    // Bass_01-01.L" starts at 0 yet is 12000 samples shorter than its file, so an offset of 0 does
    // not by itself mark a whole-file region.
    EXPECT_EQ(rows, (std::vector<Row>{{"Drums_01-02.L", 0, 96000, 384000},
                                      {"Drums_01-02.R", 0, 96000, 384000},
                                      {"Drums_01.L", 0, 0, 864000},
                                      {"Drums_01.R", 0, 0, 864000},
                                      {"E Bass_01-01.L", 1, 0, 864000},
                                      {"E Bass_01-01.R", 1, 0, 864000},
                                      {"E Bass_01-02.L", 1, 96000, 384000},
                                      {"E Bass_01-02.R", 1, 96000, 384000},
                                      {"E Bass_01.L", 1, 0, 876000},
                                      {"E Bass_01.R", 1, 0, 876000}}));
}

TEST(PTXRealSessionPools, SessionsWithoutAudioFilesOrVideo) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto* file : {"Musc156__Project one.ptx", "Musc156__Project one.bak.000.ptx", "Musc156__Untitled.ptx",
                             "escuela__Antonio Mexia.ptx", "escuela__Untitled.ptx", "escuela__asas.ptx", "escuela__hvgh.ptx",
                             "nahsra58-Musc156__Project one.bak.001.ptx", "AzaliaPe-escuela__Untitled.bak.000.ptx",
                             "AzaliaPe-escuela__asas.bak.000.ptx", "AzaliaPe-escuela__sss.ptx"}) {
        SCOPED_TRACE(file);
        const auto reader = loadedSession(file);
        EXPECT_TRUE(PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader).empty());
        // Separates a pool that is really empty from one that could not be read: an empty result
        // must come without an "audio pool" diagnostic.
        for (const auto& diagnostic : reader.diagnostics()) EXPECT_NE(diagnostic.family, "audio pool") << diagnostic.message;
        EXPECT_TRUE(PTXOlderPoolReader::readRegionRows(reader).empty());
    }
    // This list is about video, not audio: Pro Tools 3 and the comping session have audio pools,
    // while "escuela__asas.ptx" is in both lists and has neither.
    for (const auto* file : {"Musc156__Pro Tools 3 (Student Version).ptx", "Musc156__Vocal Comping Session.Edited.ptx",
                             "escuela__asas.ptx", "nahsra58-Musc156__Student copy of SinkDown.Midi Assn 1.bak.001.ptx",
                             "nahsra58-Musc156__Vocal Comping Session.Edited@45cc057.ptx"}) {
        SCOPED_TRACE(file);
        const auto reader = loadedSession(file);
        EXPECT_TRUE(PTXVideoReader::readVideoFiles(reader).empty());
        EXPECT_TRUE(PTXSourceMedia::readVideoFilePaths(reader).empty());
        EXPECT_TRUE(PTXVideoReader::readVideoRegionRecords(reader).empty());
        // Asking for a playlist by name in a session without movies must give the empty layout.
        EXPECT_EQ(PTXVideoReader::readVideoPlaylistLayouts(reader, {"Video 1"}), PTXVideoPlaylistLayout::empty());
    }
}

TEST(PTXRealSessionPools, ClipGainBindingsOfTheCompingSession) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto reader = loadedSession("Musc156__Vocal Comping Session.Edited.ptx");
    const auto bindings = PTXOlderPoolReader::readRegionClipGain(reader);
    // Exactly one binding is needed before begin() is dereferenced below.
    ASSERT_EQ(bindings.size(), 1u);
    const auto regions = PTXOlderPoolReader::readRegionRows(reader);
    // Bindings carry no region name, so the region is found by comparing its record offset with
    // the key of the binding.
    const auto bound = std::find_if(regions.begin(), regions.end(),
                                    [&](const PTXRegion& r) { return r.recordOffset == bindings.begin()->first; });
    ASSERT_NE(bound, regions.end());
    EXPECT_EQ(bound->name, "Meg Solo Take 8-03");
    // The bound value is 0, so having an entry in the map, and not a nonzero value, is what marks
    // a region as bound.
    EXPECT_EQ(bindings.begin()->second, 0);
}

}  // namespace

namespace {

// The film sessions' movies: 25 fps (saved by Pro Tools 2018.7 and 2021.3) and
// 29.97 fps (2021.6); the descriptor stores the rate and the length in frames.
TEST(PTXRealSessionVideo, MoviesOfTheFilmSessionsWithTheirLengths) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        const char* movie;
        std::int64_t frames;
    };
    // The first two rows are saves of one session by different Pro Tools versions and must agree
    // on the movie and its length. The lengths are in frames: 7241 at 25 fps is 289.64 seconds.
    // The rate itself is not compared here.
    const Case cases[] = {
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", "TMI-S1_Video.mov", 7241},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", "TMI-S1_Video.mov", 7241},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Half_Life_2_MP4_Convert.mp4", 3558},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reader = loadedSession(c.file);
        const auto files = PTXVideoReader::readVideoFiles(reader);
        // Fatal, because files[0] is read next.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].name, c.movie);
        EXPECT_EQ(files[0].frameCount, c.frames);
    }
}

}  // namespace
