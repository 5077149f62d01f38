#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string describe(const std::vector<CPRValidationIssue>& issues) {
    std::string text;
    for (const auto& issue : issues) text += "  at byte " + std::to_string(issue.offset) + ": " + issue.message + "\n";
    return text;
}

// The findings of a project checked with the parse's own checks beside the walk and after it:
// the same findings in the same order, made by either half of the check or by both, on one
// project damaged in one field and in several at once.
TEST(CPRCheckBeside, TheFindingsBesideTheWalkAreThoseAfterIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::filesystem::path output = "/projects/Vantrel Test/Session.cpr";
    const auto written = CPRProjectPath::updateSessionPath(CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr"), output);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written));
    const auto end = static_cast<std::int64_t>(written.size());
    // A damage of the walk's half (an index row naming the middle of a track) and three of the
    // parse's: a window layout's UID naming no track, a RuntimeID of one track given in
    // another, and a file-name wire one byte short.
    const auto rows = CPRSplice::collectIndexRowLocators(parsed);
    ASSERT_GE(rows.size(), 2u);
    const std::vector<std::byte> uidKey{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{4},
                                        std::byte{'U'}, std::byte{'I'}, std::byte{'D'}, std::byte{0}};
    const auto uidHead = findBytes(written, uidKey, 0, end) + 8;
    ASSERT_GT(uidHead, 8);
    const std::string key("RuntimeID\0\0\1", 12);
    const std::span<const std::byte> runtimeKey(reinterpret_cast<const std::byte*>(key.data()), key.size());
    std::vector<std::int64_t> firstOfTrack;
    for (const auto& child : parsed.arrangementChildren)
        if (const auto at = findBytes(written, runtimeKey, child.childStart, child.payloadEnd); at >= 0) firstOfTrack.push_back(at);
    ASSERT_GE(firstOfTrack.size(), 2u);
    ASSERT_TRUE(parsed.location);
    const auto fileNameWire = parsed.location->fileNameWire.first;

    using Damage = std::function<void(std::vector<std::byte>&)>;
    const Damage indexRow = [&](auto& bytes) { writeUInt32BE(bytes, rows[1].word, readUInt32BE(bytes, rows[1].word) + 6); };
    const Damage layoutUID = [&](auto& bytes) { writeUInt32BE(bytes, uidHead + 12, 77); };
    const Damage runtimeID = [&](auto& bytes) {
        std::copy_n(bytes.begin() + firstOfTrack[0] + 12, 8, bytes.begin() + firstOfTrack[1] + 12);
    };
    const Damage pathWire = [&](auto& bytes) { writeUInt32BE(bytes, fileNameWire, readUInt32BE(bytes, fileNameWire) - 1); };
    struct Case {
        const char* name;
        std::vector<Damage> damages;
        std::filesystem::path output;
    };
    const std::vector<Case> cases{
        {"sound", {}, output},
        {"sound, checked against another path", {}, "/projects/Other/Session.cpr"},
        {"an index row off", {indexRow}, output},
        {"a layout UID off", {layoutUID}, output},
        {"a RuntimeID given again", {runtimeID}, output},
        {"a file-name wire short", {pathWire}, output},
        {"every damage of the parse's checks", {layoutUID, runtimeID, pathWire}, output},
        {"every damage, against another path", {indexRow, layoutUID, runtimeID}, "/projects/Other/Session.cpr"},
        {"every damage", {indexRow, layoutUID, runtimeID, pathWire}, output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = written;
        for (const auto& damage : c.damages) damage(bytes);
        const auto after = CPRStructuralValidator::validateProjectBesideFrom(bytes, c.output, std::numeric_limits<std::size_t>::max());
        const auto beside = CPRStructuralValidator::validateProjectBesideFrom(bytes, c.output, 0);
        EXPECT_EQ(beside, after) << "beside:\n" << describe(beside) << "after:\n" << describe(after);
        EXPECT_EQ(after, CPRStructuralValidator::validateProject(bytes, c.output));
        // Each damage is found (none hides another).
        EXPECT_GE(after.size(), c.damages.size()) << describe(after);
    }
}

// Every saved project of the corpus checked both ways gives the same findings.
TEST(CPRCheckBeside, EverySavedProjectOfTheCorpusIsCheckedAlikeBesideTheWalk) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = CPRTestProjects::readRealProject(path.filename().string());
        const auto after = CPRStructuralValidator::validateProjectBesideFrom(bytes, std::nullopt, std::numeric_limits<std::size_t>::max());
        EXPECT_EQ(CPRStructuralValidator::validateProjectBesideFrom(bytes, std::nullopt, 0), after);
        EXPECT_EQ(CPRStructuralValidator::validateProjectBesideFrom(bytes, path, 0),
                  CPRStructuralValidator::validateProjectBesideFrom(bytes, path, std::numeric_limits<std::size_t>::max()));
    }
}

}  // namespace
