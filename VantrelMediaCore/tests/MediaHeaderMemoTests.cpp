#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaHeaderReader.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include "VantrelCore/Platform/PlatformFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace WaveTestFiles;

struct Range {
    std::uint64_t offset = 0;
    std::size_t count = 0;
};

// The bytes a plain read of the whole file gives for the range.
Bytes plainRead(const Bytes& file, Range range) {
    if (range.offset >= file.size()) return {};
    const auto end = std::min<std::uint64_t>(file.size(), range.offset + range.count);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(range.offset), file.begin() + static_cast<std::ptrdiff_t>(end));
}

Bytes filler(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 31 + seed) & 0xFF);
    return bytes;
}

// Files of every shape the head is cut at: audio data right after the format,
// chunks after the data, a header longer than the first read, an AIFF sound
// chunk, a file shorter than a RIFF header, and a file that is no audio at all.
std::vector<std::pair<std::string, Bytes>> sampleFiles() {
    const Bytes samples = filler(9000, 7);
    return {
        {"plain.wav", container("RIFF", "WAVE", {chunk("fmt ", fmtBody(1, 2, 48000, 16)), chunk("data", samples)})},
        {"trailing.wav", container("RIFF", "WAVE",
                                   {chunk("fmt ", fmtBody(1, 1, 44100, 24)), chunk("data", filler(301, 3)),
                                    chunk("bext", bextBody(96000, basicUMID(filler(16, 9)))), chunk("LIST", filler(40, 1))})},
        {"long header.wav", container("RIFF", "WAVE",
                                      {chunk("fmt ", fmtBody(1, 2, 48000, 16)), chunk("iXML", filler(20000, 5)),
                                       chunk("data", samples)})},
        {"rf64.wav", container("RF64", "WAVE",
                               {chunk("ds64", ds64Body(0, samples.size(), samples.size() / 4)),
                                chunk("fmt ", fmtBody(3, 1, 96000, 32)), chunk("data", samples)})},
        {"take.aif", container("FORM", "AIFF", {chunk("COMM", commBody(2, 100, 16, 48000), true),
                                                chunk("SSND", concat({Bytes(8), samples}), true)})},
        {"short.wav", ascii("RIFF\x04")},
        {"notes.txt", filler(70000, 11)},
    };
}

std::vector<Range> rangesOf(std::size_t size) {
    return {{0, 12}, {12, 8}, {0, 65536}, {36, 8}, {size - 3, 8}, {size, 4}, {size + 10, 4},
            {4090, 20}, {20040, 100}, {size / 2, 5000}, {1, 0}};
}

// Reads the header of the file the way the request's availability check does:
// the probe reads from the open file and offers its head to the memo.
void probeOpenFile(const std::filesystem::path& folder, const std::string& name) {
    const std::string path = (folder / name).string();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    try {
        AudioFileProbe::readHeaderOfOpenFile(descriptor, name, path);
    } catch (const AudioFileProbe::ProbeError&) {
    }
    ::close(descriptor);
}

// Reads the headers of the files the way the request's reads ahead do: the
// probe makes each offer ready, and they are kept together afterwards.
void probeOpenFilesAtOnce(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::vector<MediaHeaderMemo::PreparedOffer> offers;
    for (const std::string& name : names) {
        const std::string path = (folder / name).string();
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        std::optional<MediaHeaderMemo::PreparedOffer> prepared;
        try {
            AudioFileProbe::readHeaderOfOpenFile(descriptor, name, path, prepared);
        } catch (const AudioFileProbe::ProbeError&) {
        }
        ::close(descriptor);
        if (prepared) offers.push_back(std::move(*prepared));
    }
    MediaHeaderMemo::keepOffers(offers);
}

std::vector<std::string> namesOf(const std::vector<std::pair<std::string, Bytes>>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

// The memo's reads, first and kept, give exactly what a plain read of the
// whole file gives, for ranges inside the kept head, across its end and past
// the end of the file; a reader made from the path's text reads as one made
// from the path object, and finds the head the other kept.
TEST(MediaHeaderMemo, ReadsWhatAPlainReadGives) {
    TemporaryFolder folder;
    const auto files = sampleFiles();
    for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
    for (const bool scoped : {false, true}) {
        std::optional<MediaHeaderMemo::Scope> scope;
        if (scoped) scope.emplace();
        for (int pass = 0; pass < 4; ++pass) {
            for (const auto& [name, bytes] : files) {
                const std::filesystem::path file = folder / name;
                MediaHeaderReader reader = pass % 2 == 0 ? MediaHeaderReader(file) : MediaHeaderReader(file.native());
                ASSERT_TRUE(reader.opened()) << name;
                EXPECT_TRUE(reader.regular()) << name;
                EXPECT_EQ(reader.size(), bytes.size()) << name;
                std::vector<std::byte> spill;
                const auto viewed = [&](const Range range) {
                    const std::span<const std::byte> view = reader.view(range.offset, range.count, spill);
                    return std::vector<std::byte>(view.begin(), view.end());
                };
                for (const Range range : rangesOf(bytes.size())) {
                    EXPECT_EQ(reader.read(range.offset, range.count), plainRead(bytes, range))
                        << name << " at " << range.offset << ", " << range.count << " bytes, scoped " << scoped
                        << ", pass " << pass;
                    EXPECT_EQ(viewed(range), plainRead(bytes, range))
                        << "viewed: " << name << " at " << range.offset << ", " << range.count << " bytes, scoped "
                        << scoped << ", pass " << pass;
                }
                // A header walk views a chunk header or a body at any offset.
                if (pass >= 2) continue;
                for (std::size_t offset = 0; offset <= bytes.size() + 1; ++offset)
                    for (const std::size_t count : {std::size_t{8}, std::size_t{26}})
                        ASSERT_EQ(viewed({offset, count}), plainRead(bytes, {offset, count}))
                            << name << " at " << offset << ", " << count << " bytes, scoped " << scoped;
            }
        }
    }
}

// Within a scope a file is opened for its head once however often it is read;
// what is kept of it ends at its audio data; once the scope closes nothing is kept.
TEST(MediaHeaderMemo, KeepsEachHeadOnceWithinAScope) {
    TemporaryFolder folder;
    const auto files = sampleFiles();
    for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
    const std::size_t before = MediaHeaderMemo::fileReads();
    {
        const MediaHeaderMemo::Scope scope;
        const MediaHeaderMemo::Scope nested;
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& [name, bytes] : files) ASSERT_TRUE(MediaHeaderMemo::snapshotOf(folder / name)) << name;
        EXPECT_EQ(MediaHeaderMemo::fileReads() - before, files.size());
        EXPECT_EQ(MediaHeaderMemo::snapshotOf(folder / "plain.wav")->head.size(), 44U);
        EXPECT_EQ(MediaHeaderMemo::snapshotOf(folder / "take.aif")->head.size(), 12U + 26U + 16U);
        EXPECT_EQ(MediaHeaderMemo::snapshotOf(folder / "long header.wav")->head.size(), 12U + 24U + 20008U + 8U);
        EXPECT_EQ(MediaHeaderMemo::snapshotOf(folder / "notes.txt")->head.size(), MediaHeaderMemo::kLongestHead);
        EXPECT_EQ(MediaHeaderMemo::snapshotOf(folder / "short.wav")->head.size(), 5U);
    }
    const std::size_t afterScope = MediaHeaderMemo::fileReads();
    ASSERT_TRUE(MediaHeaderMemo::snapshotOf(folder / "plain.wav"));
    ASSERT_TRUE(MediaHeaderMemo::snapshotOf(folder / "plain.wav"));
    EXPECT_EQ(MediaHeaderMemo::fileReads() - afterScope, 2U);
}

// A file written over while the scope is open (a converted file replacing an
// older one of its name) is read again, not answered from the kept head.
TEST(MediaHeaderMemo, ReadsAChangedFileAgain) {
    TemporaryFolder folder;
    const auto file = folder / "take.wav";
    const Bytes first = pcmWave(1, 44100, 16, {1, 2, 3, 4});
    const Bytes second = pcmWave(2, 48000, 24, {5, 6, 7, 8, 9, 10});
    const MediaHeaderMemo::Scope scope;
    writeFile(file, first);
    EXPECT_EQ(MediaHeaderReader(file).read(0, 64), first);
    writeFile(folder / "replacement", second);
    std::filesystem::rename(folder / "replacement", file);
    EXPECT_EQ(MediaHeaderReader(file).read(0, 64), second);
    std::filesystem::remove(file);
    EXPECT_FALSE(MediaHeaderReader(file).opened());
}

// What is not a regular file opens without bytes; what is not there does not open.
TEST(MediaHeaderMemo, TellsFoldersAndMissingFilesApart) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "folder.wav");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    const MediaHeaderMemo::Scope scope;
    for (const char* name : {"folder.wav", "pipe.wav"}) {
        MediaHeaderReader reader(folder / name);
        EXPECT_TRUE(reader.opened()) << name;
        EXPECT_FALSE(reader.regular()) << name;
        EXPECT_EQ(reader.size(), 0U) << name;
        EXPECT_TRUE(reader.read(0, 12).empty()) << name;
    }
    EXPECT_FALSE(MediaHeaderReader(folder / "missing.wav").opened());
}

// The head the probe reads from a file the request opened is kept for the later
// steps, which then read the file's bytes without opening it again; a head
// offered outside a scope, or one that does not reach the audio data, is not.
TEST(MediaHeaderMemo, KeepsTheHeadTheProbeRead) {
    TemporaryFolder folder;
    const auto files = sampleFiles();
    for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
    const auto probeOpen = [&](const std::string& name) { probeOpenFile(folder.path(), name); };
    probeOpen("plain.wav");
    std::size_t before = MediaHeaderMemo::fileReads();
    const MediaHeaderMemo::Scope scope;
    ASSERT_TRUE(MediaHeaderMemo::snapshotOf(folder / "plain.wav"));
    EXPECT_EQ(MediaHeaderMemo::fileReads() - before, 1U);  // offered before the scope: read now
    for (const auto& [name, bytes] : files) probeOpen(name);
    before = MediaHeaderMemo::fileReads();
    // Every byte up to the audio data comes from the offered head.
    for (const char* name : {"trailing.wav", "long header.wav", "rf64.wav", "take.aif"}) {
        MediaHeaderReader reader(folder / name);
        ASSERT_TRUE(reader.regular()) << name;
        const std::size_t kept = MediaHeaderMemo::snapshotOf(folder / name)->head.size();
        for (const auto& [file, bytes] : files)
            if (file == name)
                for (const Range range : rangesOf(bytes.size()))
                    if (range.offset < kept) {
                        EXPECT_EQ(reader.read(range.offset, std::min(range.count, kept - range.offset)),
                                  plainRead(bytes, {range.offset, std::min(range.count, kept - range.offset)}))
                            << name;
                    }
    }
    EXPECT_EQ(MediaHeaderMemo::fileReads(), before);
    EXPECT_EQ(MediaHeaderMemo::snapshotOf(folder / "take.aif")->head.size(), 12U + 26U + 16U);
    ASSERT_TRUE(MediaHeaderMemo::snapshotOf(folder / "notes.txt"));  // no audio: the probe's bytes were not kept
    EXPECT_EQ(MediaHeaderMemo::fileReads() - before, 1U);
}

// Bytes a walk read behind the kept head (chunks after the audio data) are kept
// too: the next walk of the file within the scope reads them without opening it,
// and gets what the file holds.
TEST(MediaHeaderMemo, KeepsTheChunksBehindTheAudioData) {
    TemporaryFolder folder;
    const auto files = sampleFiles();
    const Bytes& trailing = files[1].second;
    writeFile(folder / "trailing.wav", trailing);
    const MediaHeaderMemo::Scope scope;
    const std::vector<Range> walk = {{0, 12}, {12, 8}, {20, 16}, {36, 8}, {346, 8}, {356, 64}, {964, 8}, {1012, 8}};
    const std::size_t before = MediaHeaderMemo::fileReads();
    for (int pass = 0; pass < 3; ++pass) {
        MediaHeaderReader reader(folder / "trailing.wav");
        for (const Range range : walk)
            EXPECT_EQ(reader.read(range.offset, range.count), plainRead(trailing, range)) << range.offset << ", pass " << pass;
        // Inside a kept range, and across its end.
        EXPECT_EQ(reader.read(360, 20), plainRead(trailing, {360, 20}));
        EXPECT_EQ(reader.read(410, 30), plainRead(trailing, {410, 30}));
    }
    // The head once, and the bytes behind it by the first walk only.
    EXPECT_EQ(MediaHeaderMemo::fileReads() - before, 2U);
}

// Whether a path names a regular file, or anything, is what std::filesystem
// and the platform's file system say, for every kind of path, outside any scope, within a scope and within a job, however
// often it is asked and whether its head was read before or not.
TEST(MediaHeaderMemo, TellsFilesAsTheFileSystemDoes) {
    TemporaryFolder folder;
    writeFile(folder / "take.wav", pcmWave(1, 44100, 16, {1, 2, 3, 4}));
    writeFile(folder / "empty.wav", {});
    std::filesystem::create_directory(folder / "folder.wav");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "take.wav", folder / "link.wav");
    std::filesystem::create_symlink(folder / "folder.wav", folder / "folder link.wav");
    std::filesystem::create_symlink(folder / "gone.wav", folder / "dangling.wav");
    const std::vector<std::filesystem::path> paths = {
        folder / "take.wav",     folder / "empty.wav",         folder / "folder.wav",
        folder / "pipe.wav",     folder / "link.wav",          folder / "folder link.wav",
        folder / "dangling.wav", folder / "missing.wav",       folder / "take.wav" / "below.wav",
        folder / "folder.wav/",  std::filesystem::path(),
    };
    enum class Scoped { none, heads, job };
    for (const Scoped scoped : {Scoped::none, Scoped::heads, Scoped::job}) {
        for (const bool headFirst : {false, true}) {
            std::optional<MediaHeaderMemo::Scope> heads;
            std::optional<MediaHeaderMemo::JobScope> job;
            if (scoped == Scoped::heads) heads.emplace();
            if (scoped == Scoped::job) job.emplace();
            for (int pass = 0; pass < 3; ++pass) {
                for (const auto& path : paths) {
                    std::error_code error;
                    const bool plain = std::filesystem::is_regular_file(path, error);
                    if (headFirst) (void)MediaHeaderMemo::snapshotOf(path);
                    EXPECT_EQ(MediaHeaderMemo::isRegularFile(path), plain)
                        << path << ", scope " << static_cast<int>(scoped) << ", head first " << headFirst
                        << ", pass " << pass;
                    EXPECT_EQ(MediaHeaderMemo::exists(path), PlatformFileSystem::fileExists(path))
                        << path << ", scope " << static_cast<int>(scoped) << ", pass " << pass;
                    const auto snapshot = MediaHeaderMemo::snapshotOf(path);
                    EXPECT_EQ(snapshot && snapshot->regular, plain) << path << ", pass " << pass;
                }
            }
        }
    }
}

// Within a job a file that is there is looked up by its path at most once,
// whichever of its lookups and head reads comes first; one that is not there
// is looked up each time it is asked about.
TEST(MediaHeaderMemo, LooksEachFileUpOnceAJob) {
    TemporaryFolder folder;
    const auto files = sampleFiles();
    for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
    enum class Probed { no, oneByOne, atOnce };
    struct Case {
        const char* name;
        bool lookupFirst;  // each file is asked whether it is a file before its head is read
        Probed probed;     // the request's probe read the files first
        std::size_t wantLookups;
        std::size_t wantReads;
    };
    // The probe offers no head of a file too short for a header or without audio
    // data (short.wav, notes.txt): those two are looked up and read once.
    const Case cases[] = {
        {"asked whether a file first", true, Probed::no, files.size(), files.size()},
        {"its head read first", false, Probed::no, 0, files.size()},
        {"probed by the request first", true, Probed::oneByOne, 2, 2},
        {"probed by the request's readers, kept at once", true, Probed::atOnce, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaHeaderMemo::JobScope job;
        if (c.probed == Probed::oneByOne)
            for (const auto& [name, bytes] : files) probeOpenFile(folder.path(), name);
        if (c.probed == Probed::atOnce) probeOpenFilesAtOnce(folder.path(), namesOf(files));
        const std::size_t lookups = MediaHeaderMemo::statusLookups();
        const std::size_t reads = MediaHeaderMemo::fileReads();
        for (int pass = 0; pass < 3; ++pass) {
            for (const auto& [name, bytes] : files) {
                if (c.lookupFirst) {
                    EXPECT_TRUE(MediaHeaderMemo::isRegularFile(folder / name)) << name;
                }
                MediaHeaderReader reader(folder / name);
                ASSERT_TRUE(reader.regular()) << name;
                EXPECT_EQ(reader.read(0, 12), plainRead(bytes, {0, 12})) << name;
                EXPECT_TRUE(MediaHeaderMemo::isRegularFile(folder / name)) << name;
                EXPECT_TRUE(MediaHeaderMemo::exists(folder / name)) << name;
            }
        }
        EXPECT_EQ(MediaHeaderMemo::statusLookups() - lookups, c.wantLookups);
        EXPECT_EQ(MediaHeaderMemo::fileReads() - reads, c.wantReads);

        const std::size_t before = MediaHeaderMemo::statusLookups();
        for (int pass = 0; pass < 3; ++pass) {
            EXPECT_FALSE(MediaHeaderMemo::isRegularFile(folder / "missing.wav"));
            EXPECT_FALSE(MediaHeaderMemo::exists(folder / "missing.wav"));
        }
        EXPECT_EQ(MediaHeaderMemo::statusLookups() - before, 6U);
    }
}

// Steps on several threads ask the memo about one session's files at once,
// while the request's readers keep their offers and the media steps write:
// each answer is the file system's, as on one thread, whether the memo had it
// already (a file seen in the job, a path found missing since the last write)
// or asked for it then (a file not seen yet, a missing path after a write).
TEST(MediaHeaderMemo, AnswersOnManyThreadsAsTheFileSystemDoes) {
    TemporaryFolder folder;
    const auto files = sampleFiles();
    for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
    std::filesystem::create_directory(folder / "folder.wav");
    struct Asked {
        std::string path;
        const Bytes* bytes = nullptr;  // a regular file's
        bool there = false;
    };
    std::vector<Asked> asked;
    for (const auto& [name, bytes] : files) asked.push_back({(folder / name).string(), &bytes, true});
    asked.push_back({(folder / "folder.wav").string(), nullptr, true});
    for (int i = 0; i < 20; ++i) asked.push_back({(folder / ("missing " + std::to_string(i) + ".wav")).string()});
    asked.push_back({(folder / "gone" / "take.wav").string()});
    // The offers are made of the audio files only, as the readers ahead make them.
    std::vector<std::string> offered;
    for (const auto& [name, bytes] : files)
        if (name.ends_with(".wav") || name.ends_with(".aif")) offered.push_back(name);

    constexpr int kAskers = 4;
    constexpr int kPasses = 40;
    for (const bool probedFirst : {false, true}) {
        SCOPED_TRACE(probedFirst ? "the readers' offers kept first" : "offers kept while the steps ask");
        const MediaHeaderMemo::JobScope job;
        const MediaHeaderMemo::AnnouncedWrites announced;
        if (probedFirst) probeOpenFilesAtOnce(folder.path(), offered);
        std::vector<std::vector<std::string>> faults(kAskers);
        const auto ask = [&](int asker) {
            std::vector<std::string>& found = faults[static_cast<std::size_t>(asker)];
            for (int pass = 0; pass < kPasses; ++pass) {
                for (std::size_t at = 0; at < asked.size(); ++at) {
                    const Asked& item = asked[(at * 7 + static_cast<std::size_t>(asker + pass)) % asked.size()];
                    const bool regular = item.bytes != nullptr;
                    if (MediaHeaderMemo::isRegularFile(item.path) != regular) found.push_back("isRegularFile " + item.path);
                    if (MediaHeaderMemo::exists(std::filesystem::path(item.path)) != item.there)
                        found.push_back("exists " + item.path);
                    if (item.there && MediaHeaderMemo::knownMissing(item.path)) found.push_back("knownMissing " + item.path);
                    if (item.there && !MediaHeaderMemo::stampSeenInJob(item.path)) found.push_back("stamp " + item.path);
                    const auto snapshot = MediaHeaderMemo::snapshotOf(item.path);
                    if (static_cast<bool>(snapshot) != item.there || (snapshot && snapshot->regular != regular))
                        found.push_back("snapshotOf " + item.path);
                    if (!regular) continue;
                    MediaHeaderReader reader(item.path);
                    for (const Range range : rangesOf(item.bytes->size()))
                        if (reader.read(range.offset, range.count) != plainRead(*item.bytes, range))
                            found.push_back("read at " + std::to_string(range.offset) + " " + item.path);
                }
            }
        };
        std::vector<std::thread> askers;
        for (int asker = 0; asker < kAskers; ++asker) askers.emplace_back(ask, asker);
        // Meanwhile the readers keep their offers, and writes begin and end.
        for (int pass = 0; pass < kPasses; ++pass) {
            if (!probedFirst) probeOpenFilesAtOnce(folder.path(), offered);
            const MediaHeaderMemo::FileWrite writing;
        }
        for (std::thread& asker : askers) asker.join();
        for (const std::vector<std::string>& found : faults) EXPECT_EQ(found, std::vector<std::string>{});
    }
}

// A job keeps an entry for each of a session's many files: when some go (files
// of an earlier job found gone since, or the paths found missing once a stretch
// of announced writes ends), every other one is still answered from what was
// kept, its file neither looked up nor read again, and each gone one is asked
// about again.
TEST(MediaHeaderMemo, AnswersForEveryOtherFileOnceSomeGo) {
    TemporaryFolder folder;
    constexpr int kFiles = 3000;
    const Bytes wave = pcmWave(1, 48000, 16, {1, 2, 3, 4});
    const auto gone = [](int i) { return i % 3 == 1 || i % 7 == 0; };
    std::vector<std::string> paths;
    std::size_t goneCount = 0;
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back((folder / ("take " + std::to_string(i) + ".wav")).string());
        goneCount += gone(i) ? 1 : 0;
    }
    const auto removeGone = [&] {
        for (int i = 0; i < kFiles; ++i)
            if (gone(i)) std::filesystem::remove(paths[static_cast<std::size_t>(i)]);
    };
    enum class Going { sinceAnEarlierJob, foundMissingInAStretch };
    struct Case {
        const char* name;
        Going going;
        bool headsKept;  // by an earlier job: a file there is not read again (else it is read once)
    };
    const Case cases[] = {
        {"gone since an earlier job kept their heads", Going::sinceAnEarlierJob, true},
        {"found missing within a stretch that has ended", Going::foundMissingInAStretch, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : paths) writeFile(path, wave);
        const MediaHeaderMemo::Scope heads;
        if (c.going == Going::sinceAnEarlierJob) {
            {
                const MediaHeaderMemo::JobScope earlier;
                for (const std::string& path : paths) ASSERT_TRUE(MediaHeaderMemo::snapshotOf(path)) << path;
            }
            removeGone();
        } else {
            removeGone();
        }
        const MediaHeaderMemo::JobScope job;
        {
            std::optional<MediaHeaderMemo::AnnouncedWrites> stretch;
            if (c.going == Going::foundMissingInAStretch) stretch.emplace();
            const std::size_t reads = MediaHeaderMemo::fileReads();
            for (int i = 0; i < kFiles; ++i)
                ASSERT_EQ(static_cast<bool>(MediaHeaderMemo::snapshotOf(paths[static_cast<std::size_t>(i)])), !gone(i))
                    << paths[static_cast<std::size_t>(i)];
            EXPECT_EQ(MediaHeaderMemo::fileReads() - reads, c.headsKept ? 0U : kFiles - goneCount);
        }
        const std::size_t lookups = MediaHeaderMemo::statusLookups();
        const std::size_t reads = MediaHeaderMemo::fileReads();
        std::vector<std::string> wrong;
        // In the other order: an entry asked about after the ones that went, and
        // one asked about before them.
        for (int i = kFiles - 1; i >= 0; --i) {
            const std::string& path = paths[static_cast<std::size_t>(i)];
            if (MediaHeaderMemo::isRegularFile(path) != !gone(i)) wrong.push_back(path);
            if (static_cast<bool>(MediaHeaderMemo::stampSeenInJob(path)) != !gone(i)) wrong.push_back("stamp " + path);
        }
        EXPECT_EQ(wrong, std::vector<std::string>{});
        EXPECT_EQ(MediaHeaderMemo::statusLookups() - lookups, goneCount);
        EXPECT_EQ(MediaHeaderMemo::fileReads() - reads, 0U);
    }
}

// The offers of the request's readers, made ready one by one and kept together,
// leave the memo as the offers made one by one do: the heads kept, the stamps
// seen in the job, a head kept already staying (one of a file written over since
// is read again) and nothing kept outside a scope; each is told by what the
// later reads of the files ask of the system.
TEST(MediaHeaderMemo, KeepsOffersMadeAtOnceAsOffersMadeOneByOne) {
    const auto files = sampleFiles();
    enum class Before { nothing, headsOfAnEarlierJob, headsOfAnEarlierJobOneWrittenOver, noScope };
    struct Case {
        const char* name;
        Before before;
        std::size_t wantLookups;  // by the reads after the offers
        std::size_t wantReads;
    };
    // short.wav and notes.txt are offered by neither: the probe refuses them.
    const Case cases[] = {
        {"nothing kept before", Before::nothing, 0, 2},
        {"heads kept in an earlier job", Before::headsOfAnEarlierJob, 2, 0},
        {"one written over since its head was kept", Before::headsOfAnEarlierJobOneWrittenOver, 3, 1},
        {"offered outside a scope", Before::noScope, 0, files.size()},
    };
    struct Seen {
        std::vector<Bytes> heads;
        std::size_t lookups = 0;
        std::size_t reads = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Seen> first;
        for (const bool atOnce : {false, true}) {
            SCOPED_TRACE(atOnce ? "kept at once" : "one by one");
            TemporaryFolder folder;
            for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
            std::optional<MediaHeaderMemo::Scope> heads;
            if (c.before != Before::noScope) heads.emplace();
            if (c.before == Before::headsOfAnEarlierJob || c.before == Before::headsOfAnEarlierJobOneWrittenOver) {
                const MediaHeaderMemo::JobScope earlier;
                for (const auto& [name, bytes] : files) ASSERT_TRUE(MediaHeaderMemo::snapshotOf(folder / name));
            }
            if (c.before == Before::headsOfAnEarlierJobOneWrittenOver) {
                writeFile(folder / "replacement", pcmWave(2, 48000, 24, {5, 6, 7, 8, 9, 10}));
                std::filesystem::rename(folder / "replacement", folder / "plain.wav");
            }
            // The offers are made within the job, but for the case without a scope.
            std::optional<MediaHeaderMemo::JobScope> job;
            if (c.before != Before::noScope) job.emplace();
            if (atOnce)
                probeOpenFilesAtOnce(folder.path(), namesOf(files));
            else
                for (const auto& [name, bytes] : files) probeOpenFile(folder.path(), name);
            if (!job) job.emplace();
            Seen seen;
            const std::size_t lookups = MediaHeaderMemo::statusLookups();
            const std::size_t reads = MediaHeaderMemo::fileReads();
            for (const auto& [name, bytes] : files) {
                const auto snapshot = MediaHeaderMemo::snapshotOf(folder / name);
                ASSERT_TRUE(snapshot) << name;
                seen.heads.push_back(snapshot->head);
            }
            seen.lookups = MediaHeaderMemo::statusLookups() - lookups;
            seen.reads = MediaHeaderMemo::fileReads() - reads;
            EXPECT_EQ(seen.lookups, c.wantLookups);
            EXPECT_EQ(seen.reads, c.wantReads);
            if (first) {
                EXPECT_EQ(seen.heads, first->heads);
            } else {
                first = std::move(seen);
            }
        }
    }
}

// A file the job writes where nothing was (a converted file given a free name)
// is found, with its own bytes, however often its path was asked about before.
TEST(MediaHeaderMemo, FindsAFileTheJobWritesWhereNoneWas) {
    TemporaryFolder folder;
    const auto file = folder / "converted.wav";
    const Bytes bytes = pcmWave(2, 48000, 24, {5, 6, 7, 8, 9, 10});
    const MediaHeaderMemo::JobScope job;
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_FALSE(MediaHeaderMemo::isRegularFile(file));
        EXPECT_FALSE(MediaHeaderReader(file).opened());
    }
    writeFile(file, bytes);
    EXPECT_TRUE(MediaHeaderMemo::isRegularFile(file));
    EXPECT_EQ(MediaHeaderReader(file).read(0, 64), bytes);
}

// What one job saw is not taken for true in the next, nor once the job is
// over: a file written over after the job is read again, and one removed is
// missing, although a scope around them keeps the heads.
TEST(MediaHeaderMemo, AsksAgainAfterTheJob) {
    TemporaryFolder folder;
    const auto file = folder / "take.wav";
    const auto gone = folder / "gone.wav";
    const Bytes first = pcmWave(1, 44100, 16, {1, 2, 3, 4});
    const Bytes second = pcmWave(2, 48000, 24, {5, 6, 7, 8, 9, 10});
    const MediaHeaderMemo::Scope heads;
    for (const bool nextJob : {true, false}) {
        SCOPED_TRACE(nextJob ? "in the next job" : "after the job");
        writeFile(file, first);
        writeFile(gone, first);
        {
            const MediaHeaderMemo::JobScope job;
            EXPECT_EQ(MediaHeaderReader(file).read(0, 64), first);
            EXPECT_TRUE(MediaHeaderMemo::isRegularFile(gone));
            EXPECT_TRUE(MediaHeaderReader(gone).opened());
        }
        writeFile(folder / "replacement", second);
        std::filesystem::rename(folder / "replacement", file);
        std::filesystem::remove(gone);
        std::optional<MediaHeaderMemo::JobScope> job;
        if (nextJob) job.emplace();
        EXPECT_EQ(MediaHeaderReader(file).read(0, 64), second);
        EXPECT_FALSE(MediaHeaderMemo::isRegularFile(gone));
        EXPECT_FALSE(MediaHeaderReader(gone).opened());
    }
}

// A scope that kept the heads of many files (so many that they are let go of on a
// thread once it closes) forgets them all as a small one does: the next scope reads
// every file again and gives what each holds now, scope after scope.
TEST(MediaHeaderMemo, ForgetsManyHeadsAsTheScopeCloses) {
    TemporaryFolder folder;
    constexpr int kFiles = 5000;
    std::vector<std::filesystem::path> files;
    std::vector<Bytes> holding(kFiles);
    for (int i = 0; i < kFiles; ++i) files.push_back(folder / ("take " + std::to_string(i) + ".wav"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The first round writes every file, each later one a fifth of them.
        for (std::size_t i = 0; i < files.size(); ++i)
            if (round == 0 || i % 5 == static_cast<std::size_t>(round)) {
                // The rate tells the file and the round apart in the head.
                holding[i] = pcmWave(1, static_cast<std::uint32_t>(8000 + 10 * i + round), 16, {1, 2});
                writeFile(files[i], holding[i]);
            }
        const MediaHeaderMemo::Scope heads;
        const std::size_t readsBefore = MediaHeaderMemo::fileReads();
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < files.size(); ++i) {
                const auto snapshot = MediaHeaderMemo::snapshotOf(files[i]);
                ASSERT_TRUE(snapshot) << i;
                ASSERT_EQ(snapshot->head, Bytes(holding[i].begin(), holding[i].begin() + 44)) << i;
            }
        EXPECT_EQ(MediaHeaderMemo::fileReads() - readsBefore, files.size());
    }
}

// Within a job the probe does not open a file again whose facts it read under
// the stamp the job saw, and gives the facts a plain read gives; outside a job,
// or in a job that has not seen the file, it opens the file each time; and a
// file written over between two jobs is read again in the second.
TEST(MediaHeaderMemo, ProbesAFileSeenInTheJobWithoutOpeningIt) {
    TemporaryFolder folder;
    const auto file = folder / "take.wav";
    writeFile(file, pcmWave(1, 44100, 16, {1, 2, 3, 4}));
    const AudioFileInfo plain = AudioFileProbe::readHeader(file);
    struct Case {
        const char* name;
        bool job;
        bool lookedUp;  // the job asked whether it is a file before the probes
        std::size_t wantOpens;
    };
    const Case cases[] = {
        {"outside a job", false, true, 3},
        {"in a job that looked it up", true, true, 1},
        {"in a job that never looked it up", true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFileProbe::clearCache();
        std::optional<MediaHeaderMemo::JobScope> job;
        if (c.job) job.emplace();
        if (c.lookedUp) {
            EXPECT_TRUE(MediaHeaderMemo::isRegularFile(file));
        }
        const std::size_t opens = AudioFileProbe::filesOpened();
        for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(AudioFileProbe::probe(file), plain) << "pass " << pass;
        EXPECT_EQ(AudioFileProbe::filesOpened() - opens, c.wantOpens);
    }

    const MediaHeaderMemo::Scope heads;
    {
        const MediaHeaderMemo::JobScope job;
        EXPECT_TRUE(MediaHeaderMemo::isRegularFile(file));
        EXPECT_EQ(AudioFileProbe::probe(file), plain);
    }
    writeFile(folder / "replacement", pcmWave(2, 48000, 24, {5, 6, 7, 8, 9, 10}));
    std::filesystem::rename(folder / "replacement", file);
    const AudioFileInfo replaced = AudioFileProbe::readHeader(file);
    ASSERT_NE(replaced, plain);
    const MediaHeaderMemo::JobScope next;
    EXPECT_TRUE(MediaHeaderMemo::isRegularFile(file));
    EXPECT_EQ(AudioFileProbe::probe(file), replaced);
}

// The three questions a step asks about a path; each says whether something
// usable is there.
enum class Question { isRegularFile, exists, head };

bool answer(Question question, const std::filesystem::path& path) {
    switch (question) {
    case Question::isRegularFile: return MediaHeaderMemo::isRegularFile(path);
    case Question::exists: return MediaHeaderMemo::exists(path);
    case Question::head: return MediaHeaderMemo::snapshotOf(path) != nullptr;
    }
    return false;
}

constexpr Question kQuestions[] = {Question::isRegularFile, Question::exists, Question::head};

// Within a stretch of announced writes a path the system found nothing at is
// not asked about again, whichever question found it missing, until a write
// begins: a file put there without one is not seen (nothing the job does can
// do that), and once a write has run it is found, with its own bytes.
TEST(MediaHeaderMemo, KeepsWhatIsMissingUntilTheNextWrite) {
    const Bytes bytes = pcmWave(2, 48000, 24, {5, 6, 7, 8, 9, 10});
    struct Case {
        const char* name;
        std::filesystem::path path;  // below the folder
        std::function<void(const std::filesystem::path& folder)> before;  // what is there at first
        std::function<void(const std::filesystem::path& folder)> putFile;  // makes the path name a file
    };
    const Case cases[] = {
        {"no such file", "missing.wav", [](const auto&) {},
         [&](const auto& folder) { writeFile(folder / "missing.wav", bytes); }},
        {"below a missing folder", "absent/take.wav", [](const auto&) {},
         [&](const auto& folder) {
             std::filesystem::create_directory(folder / "absent");
             writeFile(folder / "absent" / "take.wav", bytes);
         }},
        {"below a file", "take.wav/below.wav", [&](const auto& folder) { writeFile(folder / "take.wav", bytes); },
         [&](const auto& folder) {
             std::filesystem::remove(folder / "take.wav");
             std::filesystem::create_directory(folder / "take.wav");
             writeFile(folder / "take.wav" / "below.wav", bytes);
         }},
        {"a link to nothing", "dangling.wav",
         [](const auto& folder) { std::filesystem::create_symlink(folder / "gone.wav", folder / "dangling.wav"); },
         [&](const auto& folder) { writeFile(folder / "gone.wav", bytes); }},
    };
    for (const Case& c : cases) {
        for (const Question first : kQuestions) {
            SCOPED_TRACE(std::string(c.name) + ", found missing by question " + std::to_string(static_cast<int>(first)));
            TemporaryFolder folder;
            c.before(folder.path());
            const auto path = folder.path() / c.path;
            const MediaHeaderMemo::JobScope job;
            const MediaHeaderMemo::AnnouncedWrites stretch;
            EXPECT_FALSE(answer(first, path));
            c.putFile(folder.path());
            const std::size_t lookups = MediaHeaderMemo::statusLookups();
            const std::size_t reads = MediaHeaderMemo::fileReads();
            for (const Question question : kQuestions) EXPECT_FALSE(answer(question, path));
            EXPECT_EQ(MediaHeaderMemo::statusLookups(), lookups);
            EXPECT_EQ(MediaHeaderMemo::fileReads(), reads);
            { const MediaHeaderMemo::FileWrite write; }
            for (const Question question : kQuestions) EXPECT_TRUE(answer(question, path));
            EXPECT_EQ(MediaHeaderReader(path).read(0, 64), bytes);
        }
    }
}

// A folder that is not there answers for every path below it: within a stretch
// of announced writes the first missing path below it costs a lookup of the path
// and one of the folder, the others none, until a write puts the folder there;
// below a folder that is there, each missing path is looked up once (and the
// folder once).
TEST(MediaHeaderMemo, AnswersForEveryPathBelowAMissingFolder) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "there");
    const MediaHeaderMemo::JobScope job;
    const MediaHeaderMemo::AnnouncedWrites stretch;
    struct Case {
        const char* folder;
        std::size_t wantLookups;  // for the five paths below it, each asked about by every question
    };
    const Case cases[] = {{"gone", 2}, {"there", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::size_t before = MediaHeaderMemo::statusLookups();
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.aif", "e"})
            for (const Question question : kQuestions)
                EXPECT_FALSE(answer(question, folder / c.folder / name)) << name;
        EXPECT_EQ(MediaHeaderMemo::statusLookups() - before, c.wantLookups);
    }
    {
        const MediaHeaderMemo::FileWrite write;
        std::filesystem::create_directory(folder / "gone");
        writeFile(folder / "gone" / "b.wav", pcmWave(1, 44100, 16, {1, 2}));
    }
    EXPECT_FALSE(MediaHeaderMemo::exists(folder / "gone" / "a.wav"));
    for (const Question question : kQuestions) EXPECT_TRUE(answer(question, folder / "gone" / "b.wav"));
}

// Below a folder that is there, many paths found missing are answered from one
// listing of it: the first few are looked up, the others not. The listing answers
// only for names it does not hold in any case and of ASCII text alone: a file of
// it, a name that differs from one of its files by case, a name outside ASCII and
// the folder's "." and ".." are asked of the system, and each is answered as the
// system answers it. What a write puts there is found after the write; a file put
// there without one is not seen, as for any path found missing.
TEST(MediaHeaderMemo, AnswersForManyMissingPathsBelowAFolderFromOneListing) {
    const Bytes bytes = pcmWave(1, 44100, 16, {1, 2, 3, 4});
    TemporaryFolder folder;
    writeFile(folder / "Take.wav", bytes);
    const MediaHeaderMemo::JobScope job;
    const MediaHeaderMemo::AnnouncedWrites stretch;
    constexpr int kMissing = 200;
    std::size_t before = MediaHeaderMemo::statusLookups();
    for (int i = 0; i < kMissing; ++i)
        for (const Question question : kQuestions)
            EXPECT_FALSE(answer(question, folder / ("track " + std::to_string(i)))) << i;
    // Each name is looked up once before the listing, and the folder once.
    EXPECT_LT(MediaHeaderMemo::statusLookups() - before, 40U);
    struct Case {
        const char* name;
        bool file;                // the system finds a regular file there
        std::size_t wantLookups;  // asked by every question
    };
    const Case cases[] = {
        {"Take.wav", true, 1},
        {"TAKE.WAV", std::filesystem::exists(folder / "TAKE.WAV"), 1},  // a file system that folds case finds it
        {"track 5000", false, 0},
        {"pist\xC3\xA9.wav", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        before = MediaHeaderMemo::statusLookups();
        for (const Question question : kQuestions) EXPECT_EQ(answer(question, folder / c.name), c.file);
        EXPECT_EQ(MediaHeaderMemo::statusLookups() - before, c.wantLookups);
    }
    // The folder itself and the one above it are no entries of its listing: they are
    // asked of the system, and are there.
    for (const char* name : {".", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(MediaHeaderMemo::exists(folder / name));
        EXPECT_FALSE(MediaHeaderMemo::isRegularFile(folder / name));
    }
    writeFile(folder / "track 7", bytes);
    EXPECT_FALSE(MediaHeaderMemo::exists(folder / "track 7"));
    {
        const MediaHeaderMemo::FileWrite write;
        writeFile(folder / "track 8", bytes);
    }
    for (const Question question : kQuestions) {
        EXPECT_TRUE(answer(question, folder / "track 7"));
        EXPECT_TRUE(answer(question, folder / "track 8"));
    }
}

// Only "nothing is there" is kept, and only while the stretch of announced
// writes it was found in is open and no write runs: a path the system could
// not look into (a loop of links), one found missing during a write, and one
// found missing in a stretch that has closed since are asked about again, and
// a file put there is found.
TEST(MediaHeaderMemo, AsksAgainWhatNoStretchKeeps) {
    const Bytes bytes = pcmWave(1, 44100, 16, {1, 2, 3, 4});
    struct Case {
        const char* name;
        bool loop;          // the path is a link to itself when first asked about
        bool duringWrite;   // first asked about while a write runs
        bool closeBetween;  // the stretch closes, and another opens, before the file is put there
    };
    const Case cases[] = {
        {"a loop of links", true, false, false},
        {"asked during a write", false, true, false},
        {"asked in a stretch that closed since", false, false, true},
    };
    for (const Case& c : cases) {
        for (const Question question : kQuestions) {
            SCOPED_TRACE(std::string(c.name) + ", asked again by question " + std::to_string(static_cast<int>(question)));
            TemporaryFolder folder;
            const auto path = folder / "take.wav";
            const MediaHeaderMemo::JobScope job;
            std::optional<MediaHeaderMemo::AnnouncedWrites> stretch(std::in_place);
            if (c.loop) std::filesystem::create_symlink(path.filename(), path);
            {
                std::optional<MediaHeaderMemo::FileWrite> write;
                if (c.duringWrite) write.emplace();
                for (const Question first : kQuestions) EXPECT_FALSE(answer(first, path));
            }
            if (c.closeBetween) {
                stretch.reset();
                stretch.emplace();
            }
            if (c.loop) std::filesystem::remove(path);
            writeFile(path, bytes);
            EXPECT_TRUE(answer(question, path));
        }
    }
}

// Puts a file, a folder or a link at a path that holds nothing yet (a link may
// lead to nothing); nothing when a file stands where a folder on the way must be.
void putAt(const std::filesystem::path& path, unsigned what, const std::filesystem::path& linkTarget) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) return;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error || !std::filesystem::is_directory(path.parent_path())) return;
    switch (what) {
    case 0: writeFile(path, pcmWave(1, 44100, 16, {1, 2})); break;
    case 1: std::filesystem::create_directory(path, error); break;
    default: std::filesystem::create_symlink(linkTarget, path, error); break;
    }
}

// Within a stretch whose writes are all announced, every answer about a path
// is the one the file system gives at that moment, however questions and the
// writes that put files, folders and links where nothing was interleave; and a
// path found missing is not asked about again before the next write.
TEST(MediaHeaderMemo, AnswersAsTheFileSystemDoesAcrossAnnouncedWrites) {
    for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TemporaryFolder folder;
        const std::vector<std::filesystem::path> paths = {
            folder / "a.wav",         folder / "b.wav",           folder / "sub",
            folder / "sub" / "c.wav", folder / "sub/deep/d.wav",  folder / "link.wav",
            folder / "a.wav" / "below.wav", folder / "sub/" / "link.wav",
        };
        std::mt19937 random(seed);
        const MediaHeaderMemo::JobScope job;
        const MediaHeaderMemo::AnnouncedWrites stretch;
        for (int step = 0; step < 300; ++step) {
            const std::filesystem::path& path = paths[random() % paths.size()];
            if (random() % 5 == 0) {
                const MediaHeaderMemo::FileWrite write;
                putAt(path, random() % 3, paths[random() % paths.size()]);
                continue;
            }
            const Question question = kQuestions[random() % 3];
            std::error_code error;
            const bool plain = question == Question::isRegularFile ? std::filesystem::is_regular_file(path, error)
                                                                   : PlatformFileSystem::fileExists(path);
            ASSERT_EQ(answer(question, path), plain)
                << path << ", question " << static_cast<int>(question) << ", step " << step;
            struct stat status {};
            const bool nothingThere = ::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
            if (nothingThere) {
                const std::size_t lookups = MediaHeaderMemo::statusLookups();
                EXPECT_FALSE(MediaHeaderMemo::exists(path));
                EXPECT_EQ(MediaHeaderMemo::statusLookups(), lookups) << path << ", step " << step;
            }
        }
    }
}

// The question a reader asks before it makes a path object and a reader for a
// file: where it says the file is missing, a head read answers nothing without
// asking the system, and nothing is there indeed, however questions and
// announced writes interleave; once a head read or a lookup has found a path
// missing within the stretch, it says so until the next write.
TEST(MediaHeaderMemo, SaysMissingOnlyWhatAHeadReadAnswersWithoutAsking) {
    for (const unsigned seed : {11U, 12U, 13U, 14U, 15U, 16U}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TemporaryFolder folder;
        const std::vector<std::filesystem::path> paths = {
            folder / "a.wav",         folder / "b.wav",           folder / "sub",
            folder / "sub" / "c.wav", folder / "sub/deep/d.wav",  folder / "link.wav",
            folder / "a.wav" / "below.wav", folder / "gone/e.wav", folder / "gone/f.wav",
        };
        std::mt19937 random(seed);
        const MediaHeaderMemo::JobScope job;
        const MediaHeaderMemo::AnnouncedWrites stretch;
        for (int step = 0; step < 300; ++step) {
            const std::filesystem::path& path = paths[random() % paths.size()];
            if (random() % 6 == 0) {
                const MediaHeaderMemo::FileWrite write;
                EXPECT_FALSE(MediaHeaderMemo::knownMissing(path.native())) << "while a write runs";
                putAt(path, random() % 3, paths[random() % paths.size()]);
                continue;
            }
            const bool known = MediaHeaderMemo::knownMissing(path.native());
            const std::size_t lookups = MediaHeaderMemo::statusLookups();
            const std::size_t reads = MediaHeaderMemo::fileReads();
            const bool found = random() % 2 == 0 ? MediaHeaderMemo::snapshotOf(path) != nullptr
                                                 : MediaHeaderMemo::exists(path);
            struct stat status {};
            const bool nothingThere = ::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
            if (known) {
                EXPECT_TRUE(nothingThere) << path << ", step " << step;
                EXPECT_FALSE(found) << path << ", step " << step;
                EXPECT_EQ(MediaHeaderMemo::statusLookups(), lookups) << path << ", step " << step;
                EXPECT_EQ(MediaHeaderMemo::fileReads(), reads) << path << ", step " << step;
            }
            EXPECT_EQ(MediaHeaderMemo::knownMissing(path.native()), nothingThere) << path << ", step " << step;
        }
    }
}

// Outside a scope, outside a stretch of announced writes and while a write runs
// nothing found missing is trusted, so nothing is said missing.
TEST(MediaHeaderMemo, SaysNothingMissingWhereNothingFoundMissingHolds) {
    struct Case {
        const char* name;
        bool job;
        bool stretch;
        bool writing;
    };
    const Case cases[] = {
        {"no scope", false, false, false},
        {"a job without a stretch", true, false, false},
        {"a stretch without a scope", false, true, false},
        {"a write running", true, true, true},
        {"a stretch within a job", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto path = folder / "missing.wav";
        std::optional<MediaHeaderMemo::JobScope> job;
        std::optional<MediaHeaderMemo::AnnouncedWrites> stretch;
        std::optional<MediaHeaderMemo::FileWrite> write;
        if (c.job) job.emplace();
        if (c.stretch) stretch.emplace();
        if (c.writing) write.emplace();
        EXPECT_FALSE(MediaHeaderMemo::snapshotOf(path));
        EXPECT_EQ(MediaHeaderMemo::knownMissing(path.native()), c.job && c.stretch && !c.writing);
    }
}

}  // namespace
