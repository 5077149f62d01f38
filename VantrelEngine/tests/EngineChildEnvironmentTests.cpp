// The media tools the engine starts see exactly the environment the engine was
// given: the engine sets nothing of its own (no heap settings, no markers) in
// what its children inherit.
#include "VantrelEngine/testsupport/EngineProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The engine program in a folder of its own, whose "MediaTools/ffprobe" records
// the environment it is started with.
fs::path installEngineWithRecordingTool(const fs::path& folder) {
    const fs::path bin = folder / "bin";
    fs::create_directories(bin / "MediaTools");
    const fs::path engine = bin / "Vantrel.Engine";
    std::error_code linked;
    // A hard link puts the engine beside the recording tool without copying it. Linking fails
    // across file systems, for example when the temporary folder is on another one, and then the
    // program is copied.
    fs::create_hard_link(VANTREL_ENGINE_EXECUTABLE, engine, linked);
    if (linked) fs::copy_file(VANTREL_ENGINE_EXECUTABLE, engine);
    fs::copy_file(VANTREL_ENVIRONMENT_RECORDER, bin / "MediaTools" / "ffprobe");
    return engine;
}

// A project with one item playing a compressed file, whose channel count the
// engine asks its media tool for.
fs::path writeProjectWithCompressedMedia(const fs::path& folder) {
    fs::create_directories(folder / "project");
    // The content need not be valid MP3, because the ffprobe installed beside the engine is the
    // recorder.
    std::ofstream(folder / "project" / "clip.mp3", std::ios::binary) << "not really audio";
    const fs::path project = folder / "project" / "song.rpp";
    std::ofstream(project) << "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n  SAMPLERATE 48000 0 0\n"
                              "  <TRACK\n    NAME \"Vox\"\n    <ITEM\n      POSITION 0\n      LENGTH 1\n"
                              "      <SOURCE MP3\n        FILE \"clip.mp3\"\n      >\n    >\n  >\n>\n";
    return project;
}

// Runs one inspect request through the engine with exactly `environment`; true
// when the engine ended on its own within the time.
bool inspectWithEnvironment(const fs::path& engine, const fs::path& project, std::vector<std::string> environment) {
    int input[2];
    // Close-on-exec keeps the child from inheriting the pipe's write end; holding it, the child
    // would never see the end of its own input. The copy that dup2 makes on standard input stays
    // open across the exec.
    if (::pipe2(input, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp;
    // The pointers refer into the strings of `environment`, which is taken by value and so stays
    // alive and writable until the spawn.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = engine.string();
    std::string flag = "--internal-protocol-v1";
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return false;
    }
    const std::string request = requestLine("env-1", "inspect", R"({"sourcePath":")" + project.string() + R"("})") + "\n";
    // A short or failed write is remembered rather than returned at once, so the child is still
    // waited for and leaves no zombie.
    const bool sent = ::write(input[1], request.data(), request.size()) == static_cast<ssize_t>(request.size());
    ::close(input[1]);  // the engine ends after its last answer
    int status = 0;
    // 600 waits of 50 ms give the engine about 30 seconds before it is killed and reaped.
    for (int waited = 0; waited < 600; ++waited) {
        // waitpid returns 0 while the child still runs. The exit status is not looked at, so
        // ending with an error counts as ending too.
        if (::waitpid(pid, &status, WNOHANG) == pid) return sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// Splits the record at its NUL bytes: "A=1", NUL, "B=2", NUL gives two entries, the second search
// starting at offset 4. A last entry without a NUL is taken to the end of the text, and an empty
// file gives an empty set.
std::set<std::string> recordedEnvironment(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> entries;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        entries.insert(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return entries;
}

// Runs the same inspect request under each environment and compares what the tool recorded with
// what the engine was given.
TEST(EngineChildEnvironment, MediaToolsSeeExactlyTheEnvironmentTheEngineWasGiven) {
    const TemporaryFolder folder;
    const fs::path engine = installEngineWithRecordingTool(folder.path);
    const fs::path project = writeProjectWithCompressedMedia(folder.path);
    const fs::path recorded = engine.parent_path() / "MediaTools" / "environment.txt";
    // HOME, TMPDIR and XDG_DATA_HOME point into the temporary folder. The last entry has a space,
    // an equals sign and a semicolon in its value, so splitting or quoting on the way would show.
    const std::vector<std::string> base{"HOME=" + folder.path.string(), "TMPDIR=" + folder.path.string(),
                                        "XDG_DATA_HOME=" + (folder.path / "data").string(), "LANG=C.UTF-8",
                                        "VANTREL_TEST_MARK=a b=c;d"};
    struct Case {
        const char* name;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"no heap settings given", {}},
        {"heap settings of the user's own", {"GLIBC_TUNABLES=glibc.malloc.check=0", "MALLOC_CONF=narenas:2",
                                             "MIMALLOC_VERBOSE=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the record of the previous case would satisfy the existence check even if
        // the tool had not been started again.
        fs::remove(recorded);
        std::vector<std::string> given = base;
        given.insert(given.end(), c.extra.begin(), c.extra.end());
        ASSERT_TRUE(inspectWithEnvironment(engine, project, given));
        ASSERT_TRUE(fs::exists(recorded)) << "the engine did not start its media tool";
        // Compared as sets, so order does not matter, but one variable added, dropped or changed
        // on the way fails the case.
        EXPECT_EQ(recordedEnvironment(recorded), std::set<std::string>(given.begin(), given.end()));
    }
}

}  // namespace
