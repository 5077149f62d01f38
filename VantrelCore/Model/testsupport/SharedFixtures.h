#pragma once

// Real session and audio files saved by the DAWs live in a folder beside the
// clone (VANTREL_SHARED_DIR), in two corpus folders: `real/` and `added/`, each
// with one sub-folder per kind (ptx, cpr, rpp, wav). A machine without them skips
// the tests that read them instead of failing on a missing file.
//
// Every test that reads the corpus finds its files here, so a folder added to
// the corpus reaches every test at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SharedFixtures {

// The corpus folders under fixtures/, in the order their files are listed.
inline constexpr std::array<std::string_view, 2> kCorpusFolders = {"real", "added"};

inline std::filesystem::path fixturesRoot() { return std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures"; }

// The first corpus folder that is absent, or nothing when all are present.
inline std::optional<std::filesystem::path> missingCorpusFolder() {
    for (const auto folder : kCorpusFolders)
        if (!std::filesystem::is_directory(fixturesRoot() / folder)) return fixturesRoot() / folder;
    return std::nullopt;
}

// Every regular file of one kind (the sub-folder, e.g. "ptx") whose extension is
// `extension` (any when empty; compared without case), folder by folder, sorted by name.
inline std::vector<std::filesystem::path> corpusFiles(std::string_view kind, std::string_view extension = {}) {
    const auto lower = [](std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::vector<std::filesystem::path> all;
    for (const auto folder : kCorpusFolders) {
        const auto directory = fixturesRoot() / folder / kind;
        if (!std::filesystem::is_directory(directory)) continue;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            if (!entry.is_regular_file()) continue;
            if (!extension.empty() && lower(entry.path().extension().string()) != lower(std::string(extension))) continue;
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        all.insert(all.end(), files.begin(), files.end());
    }
    return all;
}

// The path of a corpus file by kind and name: the first corpus folder that holds
// it, or the path it would have in the first folder when none does.
inline std::filesystem::path corpusFile(std::string_view kind, std::string_view fileName) {
    for (const auto folder : kCorpusFolders) {
        const auto candidate = fixturesRoot() / folder / kind / std::string(fileName);
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return fixturesRoot() / kCorpusFolders.front() / kind / std::string(fileName);
}

}  // namespace SharedFixtures

// Tests that read the corpus skip, with one message naming the folder, when a corpus
// folder is absent.
#define VANTREL_REQUIRE_SHARED_FIXTURES()                                                         \
    do {                                                                                         \
        if (const auto vantrelMissingCorpus = SharedFixtures::missingCorpusFolder())             \
            GTEST_SKIP() << "no real-file fixtures at " << vantrelMissingCorpus->string();       \
    } while (false)
