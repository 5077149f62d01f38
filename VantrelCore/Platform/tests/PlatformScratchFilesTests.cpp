/*
 * Checks that the exit path deletes files still registered and leaves others alone. A forked child
 * inherits the registrations and runs the removal; the parent waits for it, then inspects the
 * shared folder.
 */
#include "VantrelCore/Platform/PlatformScratchFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The exit path runs in a child process: it leaves the registry locked, as it
// must for a process about to end.
TEST(PlatformScratchFiles, AnExitDeletesTheRegisteredFilesOnly) {
    const fs::path folder = fs::temp_directory_path() / ("scratch-test-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const char* name : {"registered", "released", "kept"})
        std::ofstream(folder / name) << "x";

    // Counts are compared with this starting value, so registrations made elsewhere in the process
    // do not matter.
    const std::size_t before = PlatformScratchFiles::registeredCount();
    PlatformScratchFiles::Registration registered(folder / "registered");
    // A path without a file still counts as registered, and removal must get past it.
    PlatformScratchFiles::Registration notCreated(folder / "never-created");
    std::optional<PlatformScratchFiles::Registration> released(std::in_place, folder / "released");
    EXPECT_EQ(PlatformScratchFiles::registeredCount(), before + 3);
    released.reset();
    EXPECT_EQ(PlatformScratchFiles::registeredCount(), before + 2);

    const pid_t child = fork();
    if (child == 0) {
        PlatformScratchFiles::removeAllBeforeExit();
        // Skips the destructors and exit handlers the child inherited from the test process.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(folder / "registered"));
    EXPECT_TRUE(fs::exists(folder / "released"));
    EXPECT_TRUE(fs::exists(folder / "kept"));
    fs::remove_all(folder);
}

}  // namespace
