#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The real Pro Tools sessions of the shared fixtures, for the writer's tests.
// Tests skip with one message when the shared folder is absent.
namespace PTXWriteFixtures {

// The session file under fixtures/real/ptx or fixtures/added/ptx (real first).
std::filesystem::path session(std::string_view fileName);
// Every .ptx file of both folders, sorted by path; empty when the folder is absent.
std::vector<std::filesystem::path> allSessions();
// True when the shared sessions are present.
bool available();
// The message a test skips with when they are not.
inline constexpr std::string_view kAbsent = "shared Pro Tools fixtures absent (../shared/fixtures)";

// The three empty sessions saved by Pro Tools 2022.12.
std::vector<std::filesystem::path> emptySessions2022();

// The file's bytes as stored, and de-scrambled by the reader.
std::vector<std::byte> stored(const std::filesystem::path& path);
std::vector<std::byte> descrambled(const std::filesystem::path& path);

}  // namespace PTXWriteFixtures
