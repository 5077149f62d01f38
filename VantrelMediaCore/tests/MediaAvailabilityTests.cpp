#include "VantrelMediaCore/MediaAvailability.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using WaveTestFiles::TemporaryFolder;

void touch(const std::filesystem::path& file) { std::ofstream(file) << "x"; }

// Every kind of path a pool file can name gets the answers the platform's own
// checks give, whether its folder is there, missing or a file.
TEST(MediaAvailability, AgreesWithThePlatformChecks) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "media");
    touch(folder / "media" / "take.wav");
    touch(folder / "locked.wav");
    ::chmod((folder / "locked.wav").c_str(), 0);
    touch(folder / "plain file");
    std::filesystem::create_symlink(folder / "gone.wav", folder / "dangling.wav");
    std::filesystem::create_directory_symlink(folder / "media", folder / "linked media");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket.wav").string();
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

    struct Case {
        const char* name;
        std::string path;
        bool exists;
    };
    const Case cases[] = {
        {"readable file", (folder / "media" / "take.wav").string(), true},
        {"through a linked folder", (folder / "linked media" / "take.wav").string(), true},
        {"missing file in a folder that is there", (folder / "media" / "other.wav").string(), false},
        {"file in a missing folder", (folder / "Audio" / "take.wav").string(), false},
        {"file two missing folders down", (folder / "Audio" / "Takes" / "take.wav").string(), false},
        {"file below a plain file", (folder / "plain file" / "take.wav").string(), false},
        {"folder", (folder / "media").string(), true},
        {"folder with a trailing separator", (folder / "media").string() + "/", true},
        {"file with a trailing separator", (folder / "media" / "take.wav").string() + "/", false},
        {"unreadable file", (folder / "locked.wav").string(), true},
        {"dangling link", (folder / "dangling.wav").string(), false},
        {"named pipe", (folder / "pipe.wav").string(), true},
        {"socket", socketPath, true},
        {"right below the root", "/vantrel-no-such-file.wav", false},
        {"relative, without a folder", "vantrel-no-such-file.wav", false},
        {"empty", "", false},
    };
    MediaAvailability availability;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaAvailability::State state = availability.of(c.path);
        EXPECT_EQ(state.exists, c.exists);
        EXPECT_EQ(state.exists, PlatformFileSystem::fileExistsAtPath(c.path));
        EXPECT_EQ(state.readable, PlatformFileSystem::isReadableAtPath(c.path));
        const MediaAvailability::State again = availability.of(c.path);
        EXPECT_EQ(again.exists, state.exists);
        EXPECT_EQ(again.readable, state.readable);
    }
    ::close(listener);
}

// Ten thousand files of a missing media folder cost one look at the folder, and
// asking again costs nothing; files of a folder that is there are asked one by one.
TEST(MediaAvailability, OneLookAnswersForEveryFileOfAMissingFolder) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "media");
    touch(folder / "media" / "take 0.wav");
    MediaAvailability availability;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 10'000; ++i)
            EXPECT_FALSE(availability.exists((folder / "Audio" / ("take " + std::to_string(i) + ".wav")).string()));
    }
    EXPECT_EQ(availability.systemLookups(), 1u);

    for (int i = 0; i < 3; ++i)
        availability.isReadable((folder / "media" / ("take " + std::to_string(i) + ".wav")).string());
    EXPECT_TRUE(availability.isReadable((folder / "media" / "take 0.wav").string()));
    EXPECT_EQ(availability.systemLookups(), 1u + 1u + 3u);
}

// A folder asked about for many files is listed once: what is missing from it
// costs no look of its own, and every answer still agrees with the platform's
// checks, for names that differ only in case and names beyond ASCII too.
TEST(MediaAvailability, ListsAFolderAskedAboutForManyFiles) {
    TemporaryFolder folder;
    const auto media = folder / "media";
    std::filesystem::create_directories(media / "sub");
    for (const char* name : {"take.wav", "Take Two.WAV", "caf\xC3\xA9.wav", "..dots.wav"}) touch(media / name);
    std::filesystem::create_symlink(media / "gone.wav", media / "dangling.wav");

    MediaAvailability availability;
    for (int i = 0; i < 1'000; ++i)
        EXPECT_FALSE(availability.isReadable((media / ("missing " + std::to_string(i) + ".wav")).string()));
    // The folder, the first files one by one, then one listing.
    EXPECT_EQ(availability.systemLookups(), 1u + 8u + 1u);

    const char* names[] = {"take.wav", "TAKE.WAV", "Take Two.WAV", "take two.wav", "caf\xC3\xA9.wav", "caf\xC3\x89.wav",
                           "cafe\xCC\x81.wav", "..dots.wav", "dangling.wav", "sub", ".", "..", "missing 5.wav"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = (media / name).string();
        const MediaAvailability::State state = availability.of(path);
        EXPECT_EQ(state.exists, PlatformFileSystem::fileExistsAtPath(path));
        EXPECT_EQ(state.readable, PlatformFileSystem::isReadableAtPath(path));
    }
}

// A listed folder's names are found in it whatever the ASCII case they are asked
// in (and then opened, as a file system that ignores case holds them), for names
// of every length with any one letter's case changed; a name that differs from a
// listed one in a byte that is no letter (the bytes beside 'A' to 'Z' and 'a' to
// 'z', and one beyond ASCII) is not listed, and costs no look.
TEST(MediaAvailability, FindsListedNamesInAnyCaseAtEveryPosition) {
    TemporaryFolder folder;
    const auto media = folder / "media";
    std::filesystem::create_directories(media);
    const std::string_view pattern = "aB@[`{zY";
    std::vector<std::string> listed;
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += pattern[i % pattern.size()];
        touch(media / name);
        listed.push_back(name);
    }
    MediaAvailability availability;
    for (int i = 0; i < 9; ++i)  // the files one by one, then the folder's listing
        EXPECT_FALSE(availability.exists((media / ("missing " + std::to_string(i))).string()));
    const auto looksAt = [&](const std::string& name) {
        const std::size_t before = availability.systemLookups();
        const std::string path = (media / name).string();
        EXPECT_EQ(availability.exists(path), PlatformFileSystem::fileExistsAtPath(path)) << name;
        return availability.systemLookups() - before;
    };
    for (const std::string& name : listed) {
        EXPECT_EQ(looksAt(name), 1U) << name;
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string other = name;
            const char c = name[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            other[i] = static_cast<char>(c ^ 0x20);
            EXPECT_EQ(looksAt(other), letter ? 1U : 0U) << other;
            other[i] = static_cast<char>(c ^ 0x80);
            EXPECT_EQ(looksAt(other), 1U) << "beyond ASCII at " << i;  // such a name is always opened
        }
    }
}

// The header facts of a request's files: what the probe reads for an audio
// file, nothing for every path it cannot read, and each path looked at once.
// A probed file is known to be there and readable without a second look; a
// path the folder's listing or an earlier answer settles is not opened at all.
TEST(MediaAvailability, ReadsEachAudioFileOnceAndKnowsItIsThere) {
    using namespace WaveTestFiles;
    TemporaryFolder folder;
    const auto media = folder / "media";
    std::filesystem::create_directories(media);
    writeFile(media / "take.wav", pcmWave(2, 48000, 24, {1, 2, 3, 4}));
    // Every field the probe fills, as the facts are kept apart from the file name.
    const Bytes material = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}, std::byte{6},
                            std::byte{7}, std::byte{8}, std::byte{9}, std::byte{10}, std::byte{11}, std::byte{12},
                            std::byte{13}, std::byte{14}, std::byte{15}, std::byte{16}};
    writeFile(media / "stamped.wav", pcmWave(1, 44100, 16, {5, 6}, {chunk("bext", bextBody(96'000, basicUMID(material)))}));
    writeFile(media / "extensible.wav",
              concat({container("RIFF", "WAVE", {chunk("fmt ", fmtExtensibleBody(6, 48000, 24, 0x3F)),
                                                 chunk("data", Bytes(36))})}));
    writeFile(media / "take.aif", container("FORM", "AIFF", {chunk("COMM", commBody(2, 3, 16, 44100.0), true),
                                                             chunk("SSND", Bytes(20), true)}));
    writeFile(media / "no slash in the name either.wav", pcmWave(1, 96000, 32, {7}));
    // Facts kept apart from the narrow fields: a time reference without a UMID,
    // and a rate wider than a WAV header's field.
    writeFile(media / "timed.wav", pcmWave(2, 48000, 24, {1, 2}, {chunk("bext", bextBody(123'456'789, Bytes(64)))}));
    writeFile(media / "fast.aif", container("FORM", "AIFF", {chunk("COMM", commBody(1, 2, 16, 8.0e9), true),
                                                             chunk("SSND", Bytes(12), true)}));
    touch(media / "notes.txt");
    touch(folder / "locked.wav");
    ::chmod((folder / "locked.wav").c_str(), 0);
    const bool privileged = ::access((folder / "locked.wav").c_str(), R_OK) == 0;

    struct Case {
        const char* name;
        std::string path;
        bool hasInfo;
    };
    const Case cases[] = {
        {"audio file", (media / "take.wav").string(), true},
        {"time reference and UMID", (media / "stamped.wav").string(), true},
        {"extensible format with a channel mask", (media / "extensible.wav").string(), true},
        {"AIFF", (media / "take.aif").string(), true},
        {"spaces in the name", (media / "no slash in the name either.wav").string(), true},
        {"time reference alone", (media / "timed.wav").string(), true},
        {"rate beyond 32 bits", (media / "fast.aif").string(), true},
        {"file the probe cannot read", (media / "notes.txt").string(), false},
        {"missing file", (media / "gone.wav").string(), false},
        {"file in a missing folder", (folder / "Audio" / "take.wav").string(), false},
        {"folder", media.string(), false},
        {"unreadable file", (folder / "locked.wav").string(), false},
        {"empty", "", false},
    };
    AudioFileProbe::clearCache();
    MediaAvailability availability;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (privileged && std::string_view(c.name) == "unreadable file") continue;
        const std::optional<AudioFileInfo> info = availability.audioInfo(c.path);
        ASSERT_EQ(info.has_value(), c.hasInfo);
        if (info) {
            EXPECT_EQ(*info, AudioFileProbe::readHeader(c.path));
        }
        const std::size_t looked = availability.systemLookups();
        EXPECT_EQ(availability.audioInfo(c.path), info);
        const MediaAvailability::State state = availability.of(c.path);
        EXPECT_EQ(availability.systemLookups(), looked) << "asked again after the facts were read";
        EXPECT_EQ(state.exists, PlatformFileSystem::fileExistsAtPath(c.path));
        EXPECT_EQ(state.readable, PlatformFileSystem::isReadableAtPath(c.path));
    }
    const std::optional<AudioFileInfo> stamped = availability.audioInfo((media / "stamped.wav").string());
    ASSERT_TRUE(stamped && stamped->timeReference && stamped->bextData);
    EXPECT_EQ(*stamped->timeReference, 96'000);

    // A copy knows what the original knew, without asking again.
    MediaAvailability copy = availability;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (privileged && std::string_view(c.name) == "unreadable file") continue;
        EXPECT_EQ(copy.audioInfo(c.path), availability.audioInfo(c.path));
    }
    EXPECT_EQ(copy.systemLookups(), availability.systemLookups());

    // Files missing from a listed folder are answered by the listing.
    for (int i = 0; i < 20; ++i) availability.isReadable((media / ("absent " + std::to_string(i) + ".wav")).string());
    const std::size_t listed = availability.systemLookups();
    EXPECT_FALSE(availability.audioInfo((media / "absent 19.wav").string()));
    EXPECT_FALSE(availability.audioInfo((media / "never asked.wav").string()));
    EXPECT_EQ(availability.systemLookups(), listed);

    // Forgotten facts are read again when asked for (the file as it now is); the states stay known.
    availability.forgetAudioInfo();
    writeFile(media / "take.wav", pcmWave(1, 44100, 16, {1, 2, 3, 4}));
    const std::size_t beforeReading = availability.systemLookups();
    ASSERT_TRUE(availability.audioInfo((media / "take.wav").string()));
    EXPECT_EQ(availability.audioInfo((media / "take.wav").string())->sampleRate, 44100);
    EXPECT_EQ(availability.systemLookups(), beforeReading + 1);
}

// The paths of a request's media as a large session names them: hundreds of
// audio files of a folder that gets listed, files the probe cannot read, every
// kind of path that is not a plain file, names missing from the folder, a few
// files of a folder that is never listed, a missing folder, and paths named
// twice. Some are asked about (`of`) before their headers are read.
struct ReadAheadPaths {
    std::vector<std::string> paths;
    std::vector<std::string> askedBefore;
};

ReadAheadPaths readAheadPaths(const std::filesystem::path& folder) {
    using namespace WaveTestFiles;
    const auto media = folder / "media";
    const auto few = folder / "few";
    std::filesystem::create_directories(media / "sub");
    std::filesystem::create_directories(few);
    ReadAheadPaths made;
    for (int i = 0; i < 600; ++i) {
        const auto file = media / ("take " + std::to_string(i) + ".wav");
        if (i % 97 == 5)
            writeFile(file, pcmWave(1, 44100, 16, {5, 6}, {chunk("bext", bextBody(1000 + i, Bytes(64)))}));
        else if (i % 89 == 7)
            writeFile(file, container("FORM", "AIFF", {chunk("COMM", commBody(2, 3, 16, 32000.0 + i), true),
                                                      chunk("SSND", Bytes(20), true)}));
        else if (i % 61 == 3)
            touch(file);  // not a file the probe reads
        else
            writeFile(file, pcmWave(1 + i % 3, 40000 + i, 16, {1, 2, 3}));
        made.paths.push_back(file.string());
        if (i % 50 == 0)
            made.paths.push_back((media / ("missing " + std::to_string(i) + ".wav")).string());
        if (i % 150 == 0)
            made.paths.push_back(made.paths[i / 2]);  // named again
        if (i % 40 == 0)
            made.askedBefore.push_back(file.string());
    }
    touch(media / "locked.wav");
    ::chmod((media / "locked.wav").c_str(), 0);
    std::filesystem::create_symlink(media / "gone.wav", media / "dangling.wav");
    EXPECT_EQ(::mkfifo((media / "pipe.wav").c_str(), 0600), 0);
    for (int i = 0; i < 3; ++i) {
        writeFile(few / ("take " + std::to_string(i) + ".wav"), pcmWave(2, 48000, 24, {1, 2}));
        made.paths.push_back((few / ("take " + std::to_string(i) + ".wav")).string());
    }
    for (const char* name : {"locked.wav", "dangling.wav", "pipe.wav", "sub", "TAKE 1.WAV", ".", ".."})
        made.paths.push_back((media / name).string());
    made.paths.push_back((few / "gone.wav").string());
    made.paths.push_back((folder / "Audio" / "take.wav").string());
    made.paths.push_back("");
    made.paths.push_back(made.paths.front());
    made.askedBefore.push_back((media / "sub").string());
    made.askedBefore.push_back((few / "take 1.wav").string());
    return made;
}

std::vector<std::string_view> viewsOf(const std::vector<std::string>& paths) {
    return {paths.begin(), paths.end()};
}

// Headers read ahead on several threads give every answer the calls in turn
// give, with as many looks, and no look once read; what was asked before keeps
// its answer.
TEST(MediaAvailability, ReadingAheadAnswersAsTheCallsInTurn) {
    TemporaryFolder folder;
    const ReadAheadPaths made = readAheadPaths(folder.path());
    const std::vector<std::string_view> paths = viewsOf(made.paths);

    MediaAvailability inTurn;
    MediaAvailability ahead;
    for (const std::string& path : made.askedBefore) {
        EXPECT_EQ(inTurn.of(path).readable, ahead.of(path).readable) << path;
    }
    for (const std::string_view path : paths) inTurn.audioInfo(path);
    ahead.readAudioInfoAhead(paths);
    EXPECT_EQ(ahead.systemLookups(), inTurn.systemLookups());
    const std::size_t lookedAhead = ahead.systemLookups();
    for (const std::string_view path : paths) {
        SCOPED_TRACE(path);
        const std::optional<AudioFileInfo> info = ahead.audioInfo(path);
        EXPECT_EQ(info, inTurn.audioInfo(path));
        if (info) {
            EXPECT_EQ(*info, AudioFileProbe::readHeader(std::string(path)));
        }
        const MediaAvailability::State state = ahead.of(path);
        const MediaAvailability::State plain = inTurn.of(path);
        EXPECT_EQ(state.exists, plain.exists);
        EXPECT_EQ(state.readable, plain.readable);
    }
    EXPECT_EQ(ahead.systemLookups(), lookedAhead) << "asked again after the headers were read ahead";

    // The formats read ahead are the answers the format question then gives,
    // path for path (a path named twice, missing, refused or empty included),
    // after the same looks, and asking it then looks at nothing.
    MediaAvailability withFormats;
    for (const std::string& path : made.askedBefore) withFormats.of(path);
    const std::vector<std::optional<MediaAvailability::AudioFormat>> formats = withFormats.readAudioFormatsAhead(paths);
    EXPECT_EQ(withFormats.systemLookups(), lookedAhead);
    ASSERT_EQ(formats.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(formats[i], inTurn.audioFormat(paths[i]));
        EXPECT_EQ(formats[i], withFormats.audioFormat(paths[i]));
    }
    EXPECT_EQ(withFormats.systemLookups(), lookedAhead) << "asked again after the formats were read ahead";

    // Read ahead again, after the facts were forgotten: the files as they now are.
    WaveTestFiles::writeFile(made.paths.front(), WaveTestFiles::pcmWave(2, 22050, 8, {1, 2}));
    ahead.forgetAudioInfo();
    ahead.readAudioInfoAhead(paths);
    const std::optional<AudioFileInfo> rewritten = ahead.audioInfo(made.paths.front());
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->sampleRate, 22050);
}

// The heads the readers read ahead are kept for the later steps of the job as
// those the calls in turn read: each later read of a path's head asks the
// system the same, and gets the same bytes (on enough files for several readers).
TEST(MediaAvailability, ReadingAheadKeepsTheHeadsAsTheCallsInTurn) {
    TemporaryFolder folder;
    const ReadAheadPaths made = readAheadPaths(folder.path());
    const std::vector<std::string_view> paths = viewsOf(made.paths);
    struct Seen {
        std::vector<std::optional<WaveTestFiles::Bytes>> heads;
        std::size_t lookups = 0;
        std::size_t reads = 0;
    };
    std::optional<Seen> inTurn;
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "in turn");
        const MediaHeaderMemo::JobScope job;
        MediaAvailability availability;
        for (const std::string& path : made.askedBefore) availability.of(path);
        if (ahead)
            availability.readAudioInfoAhead(paths);
        else
            for (const std::string_view path : paths) availability.audioInfo(path);
        Seen seen;
        const std::size_t lookups = MediaHeaderMemo::statusLookups();
        const std::size_t reads = MediaHeaderMemo::fileReads();
        for (const std::string& path : made.paths) {
            const auto snapshot = MediaHeaderMemo::snapshotOf(path);
            seen.heads.push_back(snapshot ? std::optional(snapshot->head) : std::nullopt);
        }
        seen.lookups = MediaHeaderMemo::statusLookups() - lookups;
        seen.reads = MediaHeaderMemo::fileReads() - reads;
        if (!inTurn) {
            // The files the probe reads were offered: the rest are read again.
            EXPECT_LT(seen.reads, made.paths.size() / 4);
            inTurn = std::move(seen);
            continue;
        }
        EXPECT_EQ(seen.lookups, inTurn->lookups);
        EXPECT_EQ(seen.reads, inTurn->reads);
        EXPECT_EQ(seen.heads, inTurn->heads);
    }
}

// The format question is the header question with the rest left out: on the
// paths of a large session, with wide rates, time references and extensible
// formats among them, it gives audioInfo's sample rate, channel count and time
// reference (nothing where audioInfo gives nothing) after the same looks, and
// either question asked after the other answers from what the first one read.
TEST(MediaAvailability, AnswersTheFormatAsTheHeaderFactsSayIt) {
    using namespace WaveTestFiles;
    TemporaryFolder folder;
    ReadAheadPaths made = readAheadPaths(folder.path());
    const auto rare = folder / "rare";
    std::filesystem::create_directories(rare);
    writeFile(rare / "fast.aif", container("FORM", "AIFF", {chunk("COMM", commBody(1, 2, 16, 8.0e9), true),
                                                            chunk("SSND", Bytes(12), true)}));
    writeFile(rare / "extensible.wav",
              container("RIFF", "WAVE", {chunk("fmt ", fmtExtensibleBody(6, 48000, 24, 0x3F)),
                                         chunk("data", Bytes(36))}));
    writeFile(rare / "late.wav", pcmWave(2, 96000, 24, {1, 2}, {chunk("bext", bextBody(0xFFFF'FFFF'0000LL, Bytes(64)))}));
    for (const char* name : {"fast.aif", "extensible.wav", "late.wav"})
        made.paths.insert(made.paths.begin() + 3, (rare / name).string());

    const auto formatOf = [](const std::optional<AudioFileInfo>& info) -> std::optional<MediaAvailability::AudioFormat> {
        if (!info)
            return std::nullopt;
        return MediaAvailability::AudioFormat{
            .sampleRate = info->sampleRate, .channels = info->channels, .timeReference = info->timeReference};
    };
    MediaAvailability byInfo;
    MediaAvailability byFormat;
    for (const std::string& path : made.askedBefore) {
        byInfo.of(path);
        byFormat.of(path);
    }
    std::size_t withTimeReference = 0;
    for (const std::string& path : made.paths) {
        SCOPED_TRACE(path);
        const std::optional<AudioFileInfo> info = byInfo.audioInfo(path);
        const std::optional<MediaAvailability::AudioFormat> format = byFormat.audioFormat(path);
        EXPECT_EQ(format, formatOf(info));
        EXPECT_EQ(byFormat.systemLookups(), byInfo.systemLookups());
        withTimeReference += format && format->timeReference ? 1 : 0;
    }
    EXPECT_GT(withTimeReference, 1U) << "the paths hold files with a time reference";
    const std::size_t looked = byInfo.systemLookups();
    for (const std::string& path : made.paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(byFormat.audioInfo(path), byInfo.audioInfo(path));
        EXPECT_EQ(byInfo.audioFormat(path), byFormat.audioFormat(path));
    }
    EXPECT_EQ(byInfo.systemLookups(), looked);
    EXPECT_EQ(byFormat.systemLookups(), looked);
}

// A cancelled request stops reading ahead with the cancellation error, whenever
// the cancel comes; what it read is kept and what it did not is read when asked
// for, so that every answer afterwards is still the one of the calls in turn.
TEST(MediaAvailability, ReadingAheadStopsWhenCancelled) {
    TemporaryFolder folder;
    const ReadAheadPaths made = readAheadPaths(folder.path());
    const std::vector<std::string_view> paths = viewsOf(made.paths);
    MediaAvailability inTurn;
    for (const std::string_view path : paths) inTurn.audioInfo(path);

    {
        ConversionCancellationToken cancelled;
        cancelled.cancel();
        MediaAvailability ahead;
        EXPECT_THROW(ahead.readAudioInfoAhead(paths, &cancelled), ConversionCancellationError);
        EXPECT_EQ(ahead.systemLookups(), 0u);
    }
    for (const int delayMicroseconds : {0, 200, 1000, 3000}) {
        SCOPED_TRACE(delayMicroseconds);
        ConversionCancellationToken token;
        MediaAvailability ahead;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
            token.cancel();
        });
        try {
            ahead.readAudioInfoAhead(paths, &token);
        } catch (const ConversionCancellationError&) {
        }
        canceller.join();
        for (const std::string_view path : paths) {
            SCOPED_TRACE(path);
            EXPECT_EQ(ahead.audioInfo(path), inTurn.audioInfo(path));
            const MediaAvailability::State state = ahead.of(path);
            EXPECT_EQ(state.exists, inTurn.of(path).exists);
            EXPECT_EQ(state.readable, inTurn.of(path).readable);
        }
    }
}

// Read in rounds of any size, the readers reading one round while the one
// before is kept and the one after settled, the headers give every format,
// fact, look and kept head that one round gives: rounds of one path, rounds
// that end between a path and its naming again or among a folder's first files
// before it is listed, rounds too small for a thread and rounds on several.
TEST(MediaAvailability, ReadingAheadInRoundsAnswersAsInOne) {
    TemporaryFolder folder;
    const ReadAheadPaths made = readAheadPaths(folder.path());
    const std::vector<std::string_view> paths = viewsOf(made.paths);
    struct Seen {
        std::vector<std::optional<MediaAvailability::AudioFormat>> formats;
        std::vector<std::optional<AudioFileInfo>> infos;
        std::vector<std::optional<WaveTestFiles::Bytes>> heads;
        std::size_t lookups = 0;
        std::size_t reads = 0;
    };
    const auto readInRoundsOf = [&](std::size_t perRound) {
        const MediaHeaderMemo::JobScope job;
        MediaAvailability availability;
        availability.setReadsPerRound(perRound);
        for (const std::string& path : made.askedBefore) availability.of(path);
        Seen seen;
        seen.formats = availability.readAudioFormatsAhead(paths);
        seen.lookups = availability.systemLookups();
        for (const std::string_view path : paths) seen.infos.push_back(availability.audioInfo(path));
        EXPECT_EQ(availability.systemLookups(), seen.lookups) << "asked again after the headers were read ahead";
        const std::size_t reads = MediaHeaderMemo::fileReads();
        for (const std::string& path : made.paths) {
            const auto snapshot = MediaHeaderMemo::snapshotOf(path);
            seen.heads.push_back(snapshot ? std::optional(snapshot->head) : std::nullopt);
        }
        seen.reads = MediaHeaderMemo::fileReads() - reads;
        return seen;
    };
    ASSERT_LT(paths.size(), MediaAvailability::kReadsPerRound);
    const Seen inOne = readInRoundsOf(MediaAvailability::kReadsPerRound);
    EXPECT_LT(inOne.reads, made.paths.size() / 4) << "the heads read were kept";
    for (const std::size_t perRound : {1, 2, 9, 64, 150, 200, 333}) {
        SCOPED_TRACE(perRound);
        const Seen inRounds = readInRoundsOf(perRound);
        EXPECT_EQ(inRounds.formats, inOne.formats);
        EXPECT_EQ(inRounds.infos, inOne.infos);
        EXPECT_EQ(inRounds.lookups, inOne.lookups);
        EXPECT_EQ(inRounds.heads, inOne.heads);
        EXPECT_EQ(inRounds.reads, inOne.reads);
    }
}

// A folder of many names is listed on a thread of its own while the headers
// are read: the files asked about meanwhile are read as listed, and those the
// listing then turns out not to hold (missing, or named in another case) are
// answered as the calls in turn answer them, with as many looks, nothing of
// them kept or offered, whether the rounds were kept before the listing came
// or after; a name asked again, a name with other characters and a file asked
// about before among them.
TEST(MediaAvailability, ReadingAheadWhileAFolderIsListedAnswersAsTheCallsInTurn) {
    using namespace WaveTestFiles;
    TemporaryFolder folder;
    const auto media = folder / "media";
    std::filesystem::create_directories(media);
    // Names enough that listing them takes longer than settling every path below.
    for (int i = 0; i < 20000; ++i) touch(media / ("filler " + std::to_string(i)));
    std::vector<std::string> made;
    std::vector<std::string> askedBefore;
    for (int i = 0; i < 400; ++i) {
        const auto file = media / ("take " + std::to_string(i) + ".wav");
        writeFile(file, pcmWave(1 + i % 2, 44100 + i, 16, {1, 2}));
        made.push_back(file.string());
        if (i > 10 && i % 7 == 0)
            made.push_back((media / ("missing " + std::to_string(i) + ".wav")).string());
        if (i > 10 && i % 31 == 0)
            made.push_back((media / ("TAKE " + std::to_string(i) + ".WAV")).string());
        if (i > 10 && i % 45 == 0)
            made.push_back(made[made.size() - 3]);  // named again
        if (i % 90 == 20)
            askedBefore.push_back(file.string());
    }
    made.push_back((media / "n\xc3\xa4me.wav").string());
    const std::vector<std::string_view> paths = viewsOf(made);

    struct Seen {
        std::vector<std::optional<MediaAvailability::AudioFormat>> formats;
        std::vector<std::optional<AudioFileInfo>> infos;
        std::vector<bool> exists;
        std::vector<std::optional<WaveTestFiles::Bytes>> heads;
        std::size_t lookups = 0;
        std::size_t lookupsAfter = 0;
        std::size_t reads = 0;
    };
    const auto seenAfter = [&](MediaAvailability& availability, Seen seen) {
        seen.lookups = availability.systemLookups();
        for (const std::string_view path : paths) {
            seen.infos.push_back(availability.audioInfo(path));
            seen.exists.push_back(availability.exists(path));
        }
        seen.lookupsAfter = availability.systemLookups();
        const std::size_t reads = MediaHeaderMemo::fileReads();
        for (const std::string& path : made) {
            const auto snapshot = MediaHeaderMemo::snapshotOf(path);
            seen.heads.push_back(snapshot ? std::optional(snapshot->head) : std::nullopt);
        }
        seen.reads = MediaHeaderMemo::fileReads() - reads;
        return seen;
    };
    Seen inTurn;
    {
        const MediaHeaderMemo::JobScope job;
        MediaAvailability availability;
        for (const std::string& path : askedBefore) availability.of(path);
        Seen seen;
        for (const std::string_view path : paths) seen.formats.push_back(availability.audioFormat(path));
        inTurn = seenAfter(availability, std::move(seen));
    }
    for (const std::size_t perRound : {std::size_t{3}, std::size_t{64}, MediaAvailability::kReadsPerRound}) {
        SCOPED_TRACE(perRound);
        const MediaHeaderMemo::JobScope job;
        MediaAvailability availability;
        availability.setReadsPerRound(perRound);
        for (const std::string& path : askedBefore) availability.of(path);
        Seen seen;
        seen.formats = availability.readAudioFormatsAhead(paths);
        seen = seenAfter(availability, std::move(seen));
        EXPECT_EQ(seen.formats, inTurn.formats);
        EXPECT_EQ(seen.infos, inTurn.infos);
        EXPECT_EQ(seen.exists, inTurn.exists);
        EXPECT_EQ(seen.lookups, inTurn.lookups);
        EXPECT_EQ(seen.lookupsAfter, inTurn.lookupsAfter);
        EXPECT_EQ(seen.heads, inTurn.heads);
        EXPECT_EQ(seen.reads, inTurn.reads);
    }
}

// Cancelled while reading in rounds, whether within a round, while the next
// is settled or between two, the reading stops with the cancellation error, and
// every answer afterwards is still the one of the calls in turn (what a round
// cut short or the round after it marked as read is read when asked for).
TEST(MediaAvailability, ReadingAheadInRoundsStopsWhenCancelled) {
    TemporaryFolder folder;
    const ReadAheadPaths made = readAheadPaths(folder.path());
    const std::vector<std::string_view> paths = viewsOf(made.paths);
    MediaAvailability inTurn;
    for (const std::string_view path : paths) inTurn.audioInfo(path);

    for (const std::size_t perRound : {7, 64, 200}) {
        for (const int delayMicroseconds : {0, 100, 400, 1500}) {
            SCOPED_TRACE(testing::Message() << perRound << " a round, cancelled after " << delayMicroseconds << " us");
            ConversionCancellationToken token;
            MediaAvailability ahead;
            ahead.setReadsPerRound(perRound);
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
                token.cancel();
            });
            std::optional<std::vector<std::optional<MediaAvailability::AudioFormat>>> formats;
            try {
                formats = ahead.readAudioFormatsAhead(paths, &token);
            } catch (const ConversionCancellationError&) {
            }
            canceller.join();
            if (formats) {
                EXPECT_EQ(formats->size(), paths.size()) << "read in full before the cancel";
            }
            for (const std::string_view path : paths) {
                SCOPED_TRACE(path);
                EXPECT_EQ(ahead.audioFormat(path), inTurn.audioFormat(path));
                EXPECT_EQ(ahead.audioInfo(path), inTurn.audioInfo(path));
                const MediaAvailability::State state = ahead.of(path);
                EXPECT_EQ(state.exists, inTurn.of(path).exists);
                EXPECT_EQ(state.readable, inTurn.of(path).readable);
            }
        }
    }
}

// Reading the headers leaves the files as they were, their access times too:
// each file here was last read before it was written, which a mount with
// relative access times would note at the next read. Files opened by their
// whole path and, once the folder is listed, by name alike.
TEST(MediaAvailability, LeavesTheAccessTimesOfTheFilesItReads) {
    using namespace WaveTestFiles;
    TemporaryFolder folder;
    const auto media = folder / "media";
    std::filesystem::create_directories(media);
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back((media / ("take " + std::to_string(i) + ".wav")).string());
        writeFile(paths.back(), pcmWave(1, 48000, 16, {1, 2}));
    }
    paths.push_back((media / "notes.txt").string());
    touch(paths.back());
    const auto accessTime = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return std::pair(status.st_atim.tv_sec, status.st_atim.tv_nsec);
    };
    for (const std::string& path : paths) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        const timespec times[2] = {{.tv_sec = status.st_mtim.tv_sec - 3600, .tv_nsec = 0}, status.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::vector<std::pair<time_t, long>> before;
    for (const std::string& path : paths) before.push_back(accessTime(path));

    MediaAvailability availability;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(availability.audioInfo(paths[i]).has_value(), i + 1 < paths.size());
        EXPECT_TRUE(availability.isReadable(paths[i]));
    }
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(accessTime(paths[i]), before[i]) << paths[i];
}

// A file of another owner may not be opened without touching its access time
// (the system refuses O_NOATIME to anyone but the owner): it is opened as
// before, and it and the files after it give the facts and states a plain
// open gives, read one by one or ahead. Run as an unprivileged user over files of the superuser, so only
// where the tests run as the superuser.
TEST(MediaAvailability, OpensFilesOfAnotherOwnerAsBefore) {
    using namespace WaveTestFiles;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to hand files to another owner";
    TemporaryFolder folder;
    const auto media = folder / "media";
    std::filesystem::create_directories(media);
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(media.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {  // enough for the read ahead to take several threads
        paths.push_back((media / ("take " + std::to_string(i) + ".wav")).string());
        writeFile(paths.back(), pcmWave(2, 44100 + i, 16, {1, 2}));
        ::chmod(paths.back().c_str(), 0644);
    }
    std::vector<AudioFileInfo> expected;
    for (const std::string& path : paths) expected.push_back(AudioFileProbe::readHeader(path));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports by its exit code: 0 when every answer is the plain one.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        MediaAvailability availability;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::optional<AudioFileInfo> info = availability.audioInfo(paths[i]);
            const MediaAvailability::State state = availability.of(paths[i]);
            if (!info || *info != expected[i] || !state.exists || !state.readable)
                ::_exit(3);
        }
        MediaAvailability ahead;
        const std::vector<std::string_view> views(paths.begin(), paths.end());
        ahead.readAudioInfoAhead(views);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::optional<AudioFileInfo> info = ahead.audioInfo(paths[i]);
            const MediaAvailability::State state = ahead.of(paths[i]);
            if (!info || *info != expected[i] || !state.exists || !state.readable)
                ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become another user; 3: an answer differs from the plain one; 4: one read ahead does";
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// Listed folders are held open and their files opened by name: with more listed
// folders than are held open, in a copy that outlives the original and after
// the facts are forgotten, every answer is still the platform's and the
// probe's, and no folder stays open once the last holder is gone.
TEST(MediaAvailability, FilesOfListedFoldersAnswerAsTheirPathsDo) {
    using namespace WaveTestFiles;
    TemporaryFolder folder;
    constexpr int kFolders = 70;  // more than are held open
    constexpr int kFiles = 12;    // more than are looked up before a listing
    for (int f = 0; f < kFolders; ++f) {
        const auto media = folder / ("media " + std::to_string(f));
        std::filesystem::create_directories(media / "sub");
        for (int i = 0; i < kFiles; ++i)
            writeFile(media / ("take " + std::to_string(i) + ".wav"), pcmWave(1, 44100 + f, 16, {1, 2}));
        touch(media / "notes.txt");
    }
    const std::size_t descriptorsBefore = openDescriptors();
    std::optional<MediaAvailability> copy;
    {
        MediaAvailability availability;
        for (int f = 0; f < kFolders; ++f) {
            const auto media = folder / ("media " + std::to_string(f));
            for (int i = 0; i < kFiles; ++i) {
                const std::string path = (media / ("take " + std::to_string(i) + ".wav")).string();
                const std::optional<AudioFileInfo> info = availability.audioInfo(path);
                ASSERT_TRUE(info) << path;
                EXPECT_EQ(*info, AudioFileProbe::readHeader(path));
            }
        }
        copy = availability;
    }
    struct Case {
        const char* name;
        bool hasInfo;
    };
    const Case cases[] = {{"take 11.wav", true}, {"TAKE 3.WAV", false}, {"notes.txt", false}, {"sub", false},
                          {"gone.wav", false},   {".", false},          {"..", false},        {"", false}};
    for (int pass = 0; pass < 2; ++pass) {
        for (int f = 0; f < kFolders; f += 23) {
            for (const Case& c : cases) {
                const std::string path = (folder / ("media " + std::to_string(f))).string() + "/" + c.name;
                SCOPED_TRACE(path);
                const std::optional<AudioFileInfo> info = copy->audioInfo(path);
                ASSERT_EQ(info.has_value(), c.hasInfo);
                if (info) {
                    EXPECT_EQ(*info, AudioFileProbe::readHeader(path));
                }
                const MediaAvailability::State state = copy->of(path);
                EXPECT_EQ(state.exists, PlatformFileSystem::fileExistsAtPath(path));
                EXPECT_EQ(state.readable, PlatformFileSystem::isReadableAtPath(path));
            }
        }
        copy->forgetAudioInfo();
    }
    copy.reset();
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

}  // namespace

// The folder a path lies in is found first by comparing it with the folder asked
// about last: paths of folders that begin alike ("media", "media 2",
// "media/sub"), of missing and present folders, right below the root, without a
// folder, with doubled and trailing separators, asked in a seeded order that
// moves between folders and stays in one, get each the answer a fresh
// availability gives when asked about that path alone.
TEST(MediaAvailability, AnswersAsAFreshLookWhateverFolderWasAskedAboutLast) {
    TemporaryFolder folder;
    const std::string root = folder.path().string();
    for (const char* sub : {"media", "media 2", "media/sub", "media/sub/deeper"})
        std::filesystem::create_directories(folder / sub);
    for (const char* file : {"media/a.wav", "media 2/a.wav", "media/sub/a.wav", "media/sub/deeper/b.wav",
                             "media/sub.wav", "loose.wav"})
        touch(folder / file);
    const std::vector<std::string> shapes = {
        "/media/a.wav",       "/media/b.wav",         "/media 2/a.wav",  "/media 2/b.wav",    "/media/sub/a.wav",
        "/media/sub/b.wav",   "/media/sub/deeper/b.wav", "/media/sub.wav", "/media/sub",       "/media/sub/",
        "/media//a.wav",      "/media/./a.wav",       "/media/../media/a.wav", "/mediaX/a.wav", "/media",
        "/missing/a.wav",     "/missing/sub/a.wav",   "/missing",        "/loose.wav",        "/media/",
        "/media/a.wav/",      "/media/a.wav/x",       "/media/caf\xC3\xA9.wav", "/media/A.WAV"};
    std::vector<std::string> paths;
    for (const std::string& shape : shapes) paths.push_back(root + shape);
    for (const char* other : {"/", "//", "/vantrel-no-such-file.wav", "vantrel-no-such-file.wav", "", "a/b.wav"})
        paths.emplace_back(other);

    std::mt19937 random(20251230);
    MediaAvailability availability;
    for (int step = 0; step < 4'000; ++step) {
        // Runs of one path's folder, as a request asks, between jumps anywhere.
        const std::size_t index = step % 7 == 0 ? random() % paths.size() : (step * 5 + random() % 3) % paths.size();
        const std::string& path = paths[index];
        SCOPED_TRACE(path);
        MediaAvailability fresh;
        const MediaAvailability::State plain = fresh.of(path);
        const MediaAvailability::State state = availability.of(path);
        ASSERT_EQ(state.exists, plain.exists);
        ASSERT_EQ(state.readable, plain.readable);
    }
}
