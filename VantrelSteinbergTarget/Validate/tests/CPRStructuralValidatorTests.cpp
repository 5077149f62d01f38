#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

const char* const kRenamedProjects[] = {
    "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr",
    "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
    "shreyasgune-reaper_projects__supernova_final.cpr",
};

bool haveRealProjects() {
    return std::filesystem::exists(std::string(VANTREL_SHARED_DIR) + "/fixtures/real/cpr");
}

std::string describe(const std::vector<CPRValidationIssue>& issues) {
    std::string text;
    for (const auto& issue : issues) text += "  at byte " + std::to_string(issue.offset) + ": " + issue.message + "\n";
    return text;
}

// What a rename must keep: the shape of every track and of the pool.
struct Counts {
    std::size_t tracks = 0, poolClips = 0, audioPool = 0, markerLanes = 0, diagnostics = 0;
    std::vector<std::size_t> eventsPerTrack;
    friend bool operator==(const Counts&, const Counts&) = default;
};
Counts counts(const CPRProjectModel& model) {
    Counts c{model.tracks.size(), model.poolClips.size(), model.audioPool.size(), model.markerLanes.size(),
             model.diagnostics.size(), {}};
    for (const auto& track : model.tracks) {
        c.eventsPerTrack.push_back(track.audioEvents.size() + track.midiParts.size() + track.videoEvents.size() +
                                   track.trackVersions.size() + track.sends.size());
    }
    return c;
}

TEST(CPRStructuralValidator, RenamingEveryTrackOfARealProjectKeepsItReadableAndValid) {
    if (!haveRealProjects()) GTEST_SKIP() << "real Cubase projects not found under " VANTREL_SHARED_DIR "/fixtures/real/cpr";
    for (const char* file : kRenamedProjects) {
        auto bytes = CPRTestProjects::readRealProject(file);
        ASSERT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{})
            << file << " as saved:\n" << describe(CPRStructuralValidator::validateProject(bytes));
        const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));

        // Rename from the last name to the first, so the positions still to come stay put.
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < before.tracks.size(); ++k) {
            if (before.tracks[k].namePosition >= 4) order.push_back(k);
        }
        std::sort(order.begin(), order.end(),
                  [&](auto a, auto b) { return before.tracks[a].namePosition > before.tracks[b].namePosition; });
        ASSERT_FALSE(order.empty()) << file;
        for (const auto k : order) {
            const auto wire = before.tracks[k].namePosition - 4;
            const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, wire)) + 4;
            ASSERT_EQ(length, static_cast<std::int64_t>(before.tracks[k].name.size()) + 8) << file << " track " << k;
            const auto renamed = CPRProjectBytes::encodeNameWire("Renamed track number " + std::to_string(k));
            bytes = CPRSplice::spliceWithFixups(bytes, wire, length, renamed,
                                                CPRSplice::containerSizeFieldsAround(bytes, wire));
        }

        EXPECT_EQ(CPRStructuralValidator::validateProject(bytes), std::vector<CPRValidationIssue>{})
            << file << " renamed:\n" << describe(CPRStructuralValidator::validateProject(bytes));
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
        EXPECT_EQ(counts(after), counts(before)) << file;
        if (after.diagnostics.size() != before.diagnostics.size()) {
            for (const auto& diagnostic : after.diagnostics) ADD_FAILURE() << file << ": " << diagnostic.message;
        }
        ASSERT_EQ(after.tracks.size(), before.tracks.size()) << file;
        for (const auto k : order) {
            EXPECT_EQ(after.tracks[k].name, "Renamed track number " + std::to_string(k)) << file << " track " << k;
        }
    }
}

TEST(CPRStructuralValidator, DamageToARealProjectIsFound) {
    if (!haveRealProjects()) GTEST_SKIP() << "real Cubase projects not found under " VANTREL_SHARED_DIR "/fixtures/real/cpr";
    const auto bytes = CPRTestProjects::readRealProject("shreyasgune-reaper_projects__Nebula-07.bak.cpr");
    // A declared object that ends exactly where the object around it ends, and a class
    // reference word that heads an object, both found by the walk the splice uses.
    const auto origin = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes)).geometry.archiveBase;
    const auto declarations = CPRProjectBytes::scanClassDeclarations(bytes);
    std::int64_t lastChildSize = -1;
    for (const auto& declaration : declarations) {
        const auto header = CPRProjectBytes::probeObjectHeaderByTarget(bytes, declaration.position,
                                                                       static_cast<std::int64_t>(bytes.size()),
                                                                       static_cast<std::int64_t>(bytes.size()), origin);
        if (!header) continue;
        const auto around = CPRProjectBytes::findEnclosingSizeFieldsByTarget(bytes, declaration.position, origin);
        if (around.empty()) continue;
        const auto parentEnd = around.back() + 4 + static_cast<std::int64_t>(readUInt32BE(bytes, around.back()));
        if (header->end == parentEnd) {
            lastChildSize = header->sizeField;
            break;
        }
    }
    ASSERT_GE(lastChildSize, 0);
    const auto references = CPRSplice::collectBackReferences(bytes, std::nullopt, origin);
    ASSERT_FALSE(references.empty());
    const auto word = references[references.size() / 2];
    const auto lastDeclaration = declarations.back().position;
    ASSERT_GT(lastDeclaration, word.word);

    struct Case {
        const char* name;
        std::int64_t at;
        std::uint32_t value;
    };
    const std::vector<Case> cases{
        {"a nested size grown by 2", lastChildSize, readUInt32BE(bytes, lastChildSize) + 2},
        {"a class reference pointing forward", word.word,
         0x80000000u | static_cast<std::uint32_t>(lastDeclaration - origin)},
    };
    for (const auto& c : cases) {
        auto damaged = bytes;
        writeUInt32BE(damaged, c.at, c.value);
        EXPECT_FALSE(CPRStructuralValidator::validateProject(damaged).empty()) << c.name;
        EXPECT_THROW(CPRStructuralValidator::requireValidProject(damaged), CPRError) << c.name;
    }
}

TEST(CPRStructuralValidator, ABuiltTestProjectPassesAndUnparsableBytesAreNamed) {
    const auto project = CPRTestProjects::minimal();
    EXPECT_EQ(CPRStructuralValidator::validateProject(project.bytes), std::vector<CPRValidationIssue>{})
        << describe(CPRStructuralValidator::validateProject(project.bytes));
    const Bytes garbage(40, std::byte{0x41});
    const auto issues = CPRStructuralValidator::validateProject(garbage);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues.front().message.find("does not parse"), std::string::npos) << issues.front().message;
}

}  // namespace
