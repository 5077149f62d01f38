/*
 * Checks what an inspection reports about project files on disk and how that report survives a
 * trip through JSON. The tests that read real projects begin with the shared fixtures macro, while
 * the JSON error test builds its input in memory. One helper stores the same project bytes under
 * different names, so a differing result can come only from the name.
 */
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRProjectInspection.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path copyOf(std::string_view source, std::string_view name) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "cpr-inspection";
    std::filesystem::create_directories(folder);
    const auto target = folder / name;
    const auto bytes = CPRTestProjects::readRealProject(source);
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before the caller opens the returned path.
    std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return target;
}

TEST(CPRProjectInspection, SummarisesARealProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto path = SharedFixtures::corpusFile("cpr", "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr");
    const auto inspection = CPRProjectInspection::inspectSteinbergProject(path);
    // Members not listed here are expected to hold their defaults.
    EXPECT_EQ(inspection, (SteinbergInspection{.format = "CPR", .container = "RIFF", .creator = "Cubase Elements",
                                                .creatorVersion = "7.0.80", .sampleRate = 44100, .bitDepth = 16,
                                                .frameRateCode = 5, .trackCount = 25, .audioEventTotal = 26}));
    EXPECT_EQ(CPRProjectInspection::fromJSON(CPRProjectInspection::toJSON(inspection)), inspection);
}

TEST(CPRProjectInspection, TheFormatComesFromTheExtensionAlone) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    constexpr auto kEmpty = "grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr";
    // An upper-case extension counts. The next two names end in ".bak" and in no extension at all,
    // and both fall back to "CPR".
    EXPECT_EQ(CPRProjectInspection::inspectSteinbergProject(copyOf(kEmpty, "Song.NPR")).format, "NPR");
    EXPECT_EQ(CPRProjectInspection::inspectSteinbergProject(copyOf(kEmpty, "Song.cpr.bak")).format, "CPR");
    EXPECT_EQ(CPRProjectInspection::inspectSteinbergProject(copyOf(kEmpty, "Song")).format, "CPR");
}

TEST(CPRProjectInspection, ReadingTheJSONFormNeedsEveryKeyWithItsType) {
    const auto valid = CPRProjectInspection::toJSON(SteinbergInspection{.format = "CPR", .trackCount = 3});
    struct Case {
        const char* name;
        nlohmann::json object;
        const char* message;
    };
    // Works on a copy of the valid object, so each case differs from it by one change and cannot
    // affect the others.
    auto without = [&](const char* key) {
        auto object = valid;
        object.erase(key);
        return object;
    };
    auto with = [&](const char* key, nlohmann::json value) {
        auto object = valid;
        object[key] = std::move(value);
        return object;
    };
    // Nothing is converted: "3" is not parsed and 24.5 is not truncated. 2^63 is an integer, but
    // one more than a signed 64-bit value can hold, hence the range message instead of the type
    // message.
    const Case kCases[] = {
        {"missing key", without("videoPoolCount"), "Missing key at $.videoPoolCount"},
        {"text for a count", with("trackCount", "3"), "Invalid value at $.trackCount (expected integer)"},
        {"fraction for a count", with("bitDepth", 24.5), "Invalid value at $.bitDepth (expected integer)"},
        {"count for a text", with("creator", 7), "Invalid value at $.creator (expected string)"},
        {"count past the range", with("markerCount", nlohmann::json(std::uint64_t{1} << 63)), "Invalid value at $.markerCount (out of range)"},
        {"no object", nlohmann::json::array(), "Invalid value at $ (expected object)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            (void)CPRProjectInspection::fromJSON(c.object);
            // Ends the whole test at the first case that does not throw, whereas a wrong message
            // below lets the remaining cases run.
            FAIL() << "no error";
        } catch (const CPRError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
