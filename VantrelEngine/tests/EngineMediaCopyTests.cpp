// Media of a real Pro Tools session through the engine program: with its audio
// beside it, "copyMedia" copies every file into the target's media folder and
// the project refers to the copies; files that are missing or cannot be read
// are named one by one in the answer, and the project refers to them where the
// session expects them. The user's files are never changed.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

const char* kSession = "Musc156__Pro Tools 3 (Student Version).ptx";

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string textOf(const Object& object, std::string_view key) {
    const auto* value = VantrelEngineProtocol::member(object, key);
    return value && value->asString() ? *value->asString() : std::string();
}

const Object& objectOf(const Object& object, std::string_view key) {
    static const Object none;
    const auto* value = VantrelEngineProtocol::member(object, key);
    return value && value->asObject() ? *value->asObject() : none;
}

// The file texts of the project's FILE lines, unquoted.
std::vector<std::string> fileLines(const fs::path& project) {
    std::vector<std::string> files;
    std::istringstream lines(readText(project));
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("FILE ");
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        std::string file = line.substr(at + 5);
        if (file.size() >= 2 && file.front() == '"') file = file.substr(1, file.find('"', 1) - 1);
        files.push_back(file);
    }
    return files;
}

// The messages of the answer's "missing-media" warnings.
std::vector<std::string> missingMediaMessages(const std::vector<Envelope>& events) {
    std::vector<std::string> messages;
    for (const Envelope& event : events)
        if (event.type == "diagnostic" && textOf(event.payload, "code") == "missing-media")
            messages.push_back(textOf(objectOf(event.payload, "details"), "message"));
    return messages;
}

// A copy of the session in a folder of its own, with a small WAV file in
// "Audio Files" for each audio file the session names, as Pro Tools keeps them.
struct SessionWithAudio {
    TemporaryFolder folder;
    fs::path session;
    std::vector<std::string> names;  // the audio files' names, in pool order
    std::vector<std::string> recorded;  // the paths the session recorded for them (Windows paths)
    std::vector<WaveTestFiles::Bytes> contents;

    SessionWithAudio() {
        const fs::path original = SharedFixtures::corpusFile("ptx", kSession);
        session = folder.path / "Source" / "Pro Tools 3.ptx";
        fs::create_directories(session.parent_path() / "Audio Files");
        fs::copy_file(original, session);
        const auto read = PTXToQRBAdapter::convert({.sessionURL = session});
        std::set<std::string> seen;
        for (const auto& file : read.session.poolFiles) {
            const std::string name = PortableFilePath::lastComponent(file.path);
            if (file.isVideo() || name.empty() || !seen.insert(name).second) continue;
            names.push_back(name);
            recorded.push_back(file.path);
            // Each file holds its own ramp, so that a copy of the wrong file shows.
            std::vector<std::int32_t> samples;
            for (int i = 0; i < 64; ++i) samples.push_back(i * static_cast<int>(names.size()));
            contents.push_back(WaveTestFiles::pcmWave(1, 48000, 16, samples));
            WaveTestFiles::writeFile(audio(name), contents.back());
        }
    }
    fs::path audio(const std::string& name) const { return session.parent_path() / "Audio Files" / name; }
};

struct Engine {
    TemporaryFolder home;
    EngineProcess process{{"--internal-protocol-v1"}, home.path};
    int request = 0;
    std::vector<Envelope> convert(const fs::path& source, const fs::path& target, bool copyMedia) {
        const std::string id = "r" + std::to_string(++request);
        process.sendLine(requestLine(id, "convert",
                                     R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                         R"(","optionsVersion":1,"options":{"copyMedia":)" +
                                         (copyMedia ? "true" : "false") + "}}"));
        return process.readUntilResult(id);
    }
};

std::string statusOf(const std::vector<Envelope>& events) {
    return events.empty() ? std::string() : textOf(events.back().payload, "status");
}

TEST(EngineMediaCopy, CopyMediaCopiesTheSessionsAudioAndTheProjectRefersToTheCopies) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    SessionWithAudio source;
    ASSERT_GE(source.names.size(), 2u) << "the session names its audio files";
    Engine engine;
    const fs::path target = source.folder.path / "Out" / "Pro Tools 3.rpp";

    const auto events = engine.convert(source.session, target, true);
    ASSERT_EQ(statusOf(events), "succeeded");
    EXPECT_THAT(missingMediaMessages(events), ::testing::IsEmpty());

    std::set<std::string> referenced;
    for (const std::string& file : fileLines(target)) {
        EXPECT_TRUE(file.starts_with("Media/")) << file;
        referenced.insert(file);
    }
    for (std::size_t i = 0; i < source.names.size(); ++i) {
        SCOPED_TRACE(source.names[i]);
        const fs::path copy = target.parent_path() / "Media" / source.names[i];
        ASSERT_TRUE(fs::is_regular_file(copy));
        EXPECT_EQ(WaveTestFiles::readFile(copy), source.contents[i]);
        EXPECT_EQ(WaveTestFiles::readFile(source.audio(source.names[i])), source.contents[i]) << "source changed";
    }
    EXPECT_FALSE(referenced.empty());
    for (const std::string& file : referenced)
        EXPECT_TRUE(fs::is_regular_file(target.parent_path() / file)) << file;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "hidden file left: " << entry.path();

    engine.process.closeInput();
    EXPECT_EQ(engine.process.waitForExit(), 0);
}

TEST(EngineMediaCopy, MissingAndUnreadableMediaAreNamedFileByFileAndReferredToWhereTheSessionExpectsThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    SessionWithAudio source;
    ASSERT_GE(source.names.size(), 2u);
    const std::string missing = source.names[0];
    const std::string unreadable = source.names[1];
    fs::remove(source.audio(missing));
    // A folder where the file should be: it exists, but cannot be read as a file.
    fs::remove(source.audio(unreadable));
    fs::create_directory(source.audio(unreadable));
    Engine engine;

    for (const bool copyMedia : {true, false}) {
        SCOPED_TRACE(copyMedia ? "copy media" : "link media");
        const fs::path target = source.folder.path / (copyMedia ? "Copied" : "Linked") / "Pro Tools 3.rpp";
        const auto events = engine.convert(source.session, target, copyMedia);
        ASSERT_EQ(statusOf(events), "succeeded");

        const auto messages = missingMediaMessages(events);
        ASSERT_EQ(messages.size(), 2u);
        std::set<std::string> named;
        for (const std::string& message : messages) {
            for (const std::string& name : {missing, unreadable})
                if (message.find("'" + name + "'") != std::string::npos) named.insert(name);
        }
        EXPECT_EQ(named, (std::set<std::string>{missing, unreadable}));

        // The missing file keeps the path the session recorded (where the user and a
        // relink look for it); the unreadable one the path it was found under
        // beside the session. Neither points into the media folder.
        const auto files = fileLines(target);
        const std::string expectedPaths[] = {source.recorded[0], source.audio(unreadable).string()};
        for (const std::size_t i : {std::size_t{0}, std::size_t{1}}) {
            const std::string& name = source.names[i];
            SCOPED_TRACE(name);
            EXPECT_NE(std::find(files.begin(), files.end(), expectedPaths[i]), files.end()) << "refers to the original";
            EXPECT_EQ(std::find(files.begin(), files.end(), "Media/" + name), files.end());
            EXPECT_FALSE(fs::exists(target.parent_path() / "Media" / name));
        }
        for (std::size_t i = 2; i < source.names.size(); ++i) {
            const std::string expected = copyMedia ? "Media/" + source.names[i] : source.audio(source.names[i]).string();
            EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << source.names[i];
        }
    }
    EXPECT_TRUE(fs::is_directory(source.audio(unreadable))) << "the source folder is left as it was";
    engine.process.closeInput();
    EXPECT_EQ(engine.process.waitForExit(), 0);
}

// The vocal comping session comes without its audio: the answer names every
// file it could not find, and the project refers to each where the session
// expects it rather than into a media folder that holds nothing.
TEST(EngineMediaCopy, AConvertOfASessionWithoutItsAudioNamesEveryMissingFile) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder out;
    Engine engine;
    const fs::path session = SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx");
    const fs::path target = out.path / "Vocal Comping.rpp";
    const auto events = engine.convert(session, target, false);
    ASSERT_EQ(statusOf(events), "succeeded");
    const auto messages = missingMediaMessages(events);
    EXPECT_EQ(messages.size(), 27u);
    std::set<std::string> distinct(messages.begin(), messages.end());
    EXPECT_EQ(distinct.size(), messages.size()) << "a file named twice";
    for (const std::string& file : fileLines(target)) EXPECT_FALSE(file.starts_with("Media/")) << file;
    EXPECT_FALSE(fs::exists(out.path / "Media"));
    engine.process.closeInput();
    EXPECT_EQ(engine.process.waitForExit(), 0);
}

}  // namespace
