// What a killed conversion leaves beside its target, and the sweep that removes
// it: only files named as our jobs name them, only old ones, and never one that
// a process still holds open.
#include "VantrelEngineRuntime/EngineEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUUID = "0F8A2C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B";
constexpr const char* kOtherUUID = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";

struct TemporaryFolder {
    fs::path path = fs::temp_directory_path() / ("EngineEnvironmentTests." + std::to_string(std::random_device{}()));
    TemporaryFolder() { fs::create_directories(path); }
    ~TemporaryFolder() { fs::remove_all(path); }
    fs::path operator/(const std::string& name) const { return path / name; }
};

void writeAged(const fs::path& file, std::chrono::minutes age) {
    std::ofstream(file, std::ios::binary) << "data";
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

TEST(EngineEnvironment, TheSweepBesideATargetRemovesOnlyOurOwnStaleFiles) {
    TemporaryFolder folder;
    const fs::path target = folder / "Song.rpp";
    const std::string uuid = kUUID;
    const std::string hop = ".Song." + uuid + ".vantrel.qrb";
    struct Case {
        std::string name;
        std::chrono::minutes age;
        bool removed;
    };
    const std::vector<Case> cases = {
        {hop, std::chrono::minutes(60), true},
        {"." + hop + "." + kOtherUUID + ".partial", std::chrono::minutes(60), true},
        {".Song.rpp." + uuid + ".partial", std::chrono::minutes(60), true},
        // Too young: it may belong to a conversion that is still running.
        {".Song." + std::string(kOtherUUID) + ".vantrel.qrb", std::chrono::minutes(2), false},
        // Not ours, or another target's.
        {".Other." + uuid + ".vantrel.qrb", std::chrono::minutes(60), false},
        {".Song.rpp.backup.partial", std::chrono::minutes(60), false},
        {".Song." + std::string("0f8a2c1e-3b4d-4e5f-8a9b-0c1d2e3f4a5b") + ".vantrel.qrb", std::chrono::minutes(60), false},
        {"Song." + uuid + ".vantrel.qrb", std::chrono::minutes(60), false},
        {".Song." + uuid + ".vantrel.qrb.txt", std::chrono::minutes(60), false},
        {".Song.ptx." + uuid + ".partial", std::chrono::minutes(60), false},
        {"Song.rpp", std::chrono::minutes(60), false},
    };
    for (const Case& c : cases) writeAged(folder / c.name, c.age);
    // Ours and old, but held open by a process: kept.
    const fs::path held = folder / (".Song.rpp." + std::string(kOtherUUID) + ".partial");
    writeAged(held, std::chrono::minutes(60));
    const int descriptor = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // A folder of our name is not a file of ours.
    fs::create_directory(folder / (".Song.rpp." + uuid.substr(0, 35) + "C.partial"));

    std::vector<std::string> removed = EngineEnvironment::removeStaleJobFilesBeside(target);
    ::close(descriptor);

    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.removed) expected.push_back(c.name);
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(EngineEnvironment::removeStaleJobFilesBeside(folder / "missing" / "Song.rpp").empty());
}

// A copy killed midway leaves its temporary in the media folder, where the sweep
// beside the target never looks: the media folder is swept by the same age and
// open-file rules, and only of files named as our temporaries are named.
TEST(EngineEnvironment, TheSweepOfAMediaFolderRemovesOnlyOurOwnStalePartialFiles) {
    TemporaryFolder folder;
    const std::string uuid = kUUID;
    struct Case {
        std::string name;
        std::chrono::minutes age;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".Kick.wav." + uuid + ".partial", std::chrono::minutes(60), true},
        {".take 1.wav." + std::string(kOtherUUID) + ".partial", std::chrono::minutes(16), true},
        // Too young: a copy of a conversion still running.
        {".Snare.wav." + uuid + ".partial", std::chrono::minutes(2), false},
        // Not ours: no UUID, a lower-case one, no name before it, not hidden, or the media itself.
        {".Kick.wav.backup.partial", std::chrono::minutes(60), false},
        {".Kick.wav.0f8a2c1e-3b4d-4e5f-8a9b-0c1d2e3f4a5b.partial", std::chrono::minutes(60), false},
        {"." + uuid + ".partial", std::chrono::minutes(60), false},
        {"Kick.wav." + uuid + ".partial", std::chrono::minutes(60), false},
        {"Kick.wav", std::chrono::minutes(60), false},
    };
    for (const Case& c : cases) writeAged(folder / c.name, c.age);

    std::vector<std::string> removed = EngineEnvironment::removeStalePartialFilesIn(folder.path);

    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.removed) expected.push_back(c.name);
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(EngineEnvironment::removeStalePartialFilesIn(folder / "missing").empty());
}

}  // namespace
