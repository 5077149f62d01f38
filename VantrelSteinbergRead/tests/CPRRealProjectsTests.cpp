// The real Cubase projects of the shared fixtures, read end to end: what each one
// holds, and the variants of the format that they show.
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAreArray;

// The first three strings of the Version owner: application, "Version x", date.
std::vector<std::string> versionStrings(std::span<const std::byte> bytes) {
    // The returned pair bounds the owner's strings as byte offsets into the whole file, so p
    // indexes bytes directly.
    const auto [start, end] = CPRChunkChain::readVersionRoot(bytes);
    std::vector<std::string> strings;
    auto p = start;
    // Stops early when fewer than four bytes remain for a length, so a short owner gives fewer
    // than three strings and the comparison with the expected list fails.
    for (int i = 0; i < 3 && p + 4 <= end; ++i) {
        const auto length = readUInt32BE(bytes, p);
        // The stored length counts one byte after the text, which is dropped here but still
        // stepped over: "Cubase" has length 7, gives 6 characters and moves p on by 4 + 7 = 11.
        strings.emplace_back(reinterpret_cast<const char*>(bytes.data() + p + 4), length - 1);
        p += 4 + length;
    }
    return strings;
}

// What one fixture is expected to hold. The values belong to the exact bytes of that file, so
// replacing a fixture means updating its row.
struct ProjectFacts {
    const char* file;
    const char* tag;
    // The file offset that the Arrangement archive's object references count from. It differs
    // between files, even between two with the same tag.
    std::int64_t archiveBase;
    std::vector<std::string> version;
    std::vector<std::string> simpleRoots;
    std::uint32_t bitDepth;
    // The first entry is the pool root's name alone; the folders follow in stored order.
    std::vector<std::string> poolFolders;  // name/kind/children
    // False for the three projects whose blank descriptors are checked by offset further down.
    bool hasLocation;
};

const std::vector<std::string> kCubase7Roots = {"Version", "Devices", "WindowLayouts", "Metadata"};
const std::vector<std::string> kCubase15Roots = {"Version", "ComputerGuid", "Devices", "WindowLayouts", "ProjectLayouts", "Metadata"};
const std::vector<std::string> kCubase7Version = {"Cubase Elements", "Version 7.0.80", "Nov 21 2014"};
const std::vector<std::string> kCubase15Version = {"Cubase", "Version 15.0.6", "Nov 25 2025"};

// Names are compared as stored, in UTF-8, while the kind in the middle stays the same in every
// language.
const ProjectFacts kProjects[] = {
    {"shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", "RIFF", 237, kCubase7Version, kCubase7Roots, 16,
     {"Media", "Audio/audio/30", "Video/video/0", "Trash/trash/115"}, true},
    {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", "RIFF", 237, kCubase7Version, kCubase7Roots, 16,
     {"Media", "Audio/audio/1", "Video/video/0", "Trash/trash/3"}, false},
    {"shreyasgune-reaper_projects__nebulaDrums.bak.cpr", "RIFF", 237, kCubase7Version, kCubase7Roots, 16,
     {"Media", "Audio/audio/1", "Video/video/0", "Trash/trash/0"}, true},
    {"shreyasgune-reaper_projects__supernova_final.cpr", "RIFF", 237, kCubase7Version, kCubase7Roots, 16,
     {"Media", "Audio/audio/15", "Video/video/0", "Trash/trash/99"}, true},
    // Cubase 8.5 writes AppInstanceGuid where later versions write ComputerGuid, and
    // saves the pool's names in the user's language.
    {"GeneralGrifon-Cubase__barbie.cpr", "RIFF", 227, {"Cubase", "Version 8.5.0", "Oct 23 2015"},
     {"Version", "AppInstanceGuid", "Devices", "WindowLayouts", "ProjectLayouts", "Metadata"}, 24,
     {"Медиа", "Aудио/audio/0", "Видео/video/0", "Корзина/trash/0"}, false},
    {"grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr", "RIF2", 260, kCubase15Version, kCubase15Roots, 24,
     {"Media", "Audio/audio/0", "Video/video/0", "Trash/trash/0"}, true},
    {"grand-criteria-of-excellence-jazz__Gtr Trio Template.cpr", "RIF2", 260, kCubase15Version, kCubase15Roots, 24,
     {"Media", "Audio/audio/0", "Video/video/0", "Trash/trash/0"}, true},
    {"grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr", "RIF2", 260, kCubase15Version, kCubase15Roots, 24,
     {"Media", "Audio/audio/0", "Video/video/0", "Trash/trash/0"}, false},
};

// Gives the middle part of a poolFolders entry. The switch has no default, so a compiler can warn
// when a new kind is not handled; a value outside the enum gives "?", which matches no expected
// entry.
const char* kindName(CPRPoolFolderKind kind) {
    switch (kind) {
        case CPRPoolFolderKind::audio: return "audio";
        case CPRPoolFolderKind::video: return "video";
        case CPRPoolFolderKind::trash: return "trash";
        case CPRPoolFolderKind::clipPackages: return "clipPackages";
    }
    return "?";
}

TEST(CPRRealProjects, EachProjectReadsWithItsFacts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& facts : kProjects) {
        SCOPED_TRACE(facts.file);
        // The bytes are kept beside the parse because the raw fields below are read from them at
        // offsets that the parse reports.
        const auto bytes = CPRTestProjects::readRealProject(facts.file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        EXPECT_EQ(parsed.geometry.tag, facts.tag);
        EXPECT_EQ(parsed.geometry.archiveBase, facts.archiveBase);
        EXPECT_EQ(versionStrings(bytes), facts.version);
        std::vector<std::string> roots;
        for (const auto& root : parsed.simpleRoots) roots.push_back(root.name);
        // Compares the order of the roots as well as their names.
        EXPECT_EQ(roots, facts.simpleRoots);

        // Arrangement setup: 44.1 kHz, frame-rate code 5 (25 fps), pan-law code 6.
        const auto setup = parsed.indexedOwner("PArrangeSetup");
        // The reads below go through setup, so a missing owner has to end the test here.
        ASSERT_TRUE(setup);
        // Field positions count from the start of the owner's payload: frame rate at 40, sample
        // rate at 48, bit depth at 52 and pan law at 76, all big-endian.
        EXPECT_EQ(readFloat32BE(bytes, setup->payloadStart + 48), 44100.0f);
        EXPECT_EQ(readUInt32BE(bytes, setup->payloadStart + 52), facts.bitDepth);
        EXPECT_EQ(readUInt32BE(bytes, setup->payloadStart + 40), 5u);
        EXPECT_EQ(readUInt32BE(bytes, setup->payloadStart + 76), 6u);

        ASSERT_TRUE(parsed.pool);
        // Rebuilds the text form used in the table, so an Audio folder with 30 child ranges
        // becomes "Audio/audio/30".
        std::vector<std::string> pool = {parsed.pool->rootName};
        for (const auto& folder : parsed.pool->folders)
            pool.push_back(folder.name + "/" + kindName(folder.kind) + "/" + std::to_string(folder.childRanges.size()));
        EXPECT_EQ(pool, facts.poolFolders);

        // On a mismatch the failure also prints the parser's own reason for the missing location,
        // if it gave one.
        EXPECT_EQ(parsed.location.has_value(), facts.hasLocation) << parsed.locationIssue.value_or("");
        ASSERT_TRUE(parsed.palette);
        EXPECT_EQ(parsed.palette->activeColors.size(), 16u);
        EXPECT_TRUE(parsed.indexedOwner("MTempoTrackEvent"));
        EXPECT_TRUE(parsed.indexedOwner("MSignatureTrackEvent"));
        EXPECT_EQ(parsed.markerOwners.size(), 1u);
    }
}

// Backups and never-saved projects hold an all-zero descriptor: no location, and the
// parse says so instead of dropping it.
TEST(CPRRealProjects, BlankDescriptorsAreReported) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Each number is the byte offset in that file which the message must end with, so the test
    // pins where the descriptor was found and not just that it was blank.
    const std::pair<const char*, std::int64_t> kBlank[] = {
        {"GeneralGrifon-Cubase__barbie.cpr", 1398205},
        {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", 31871},
        {"grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr", 40149},
    };
    for (const auto& [file, offset] : kBlank) {
        SCOPED_TRACE(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(file));
        EXPECT_EQ(parsed.locationIssue, "CPR/NPR: no project-file location recorded at byte " + std::to_string(offset));
    }
}

// References count from this file's Arrangement archive (237 here, not 232): every
// pool child refers to the GTreeEntry declaration through that base.
TEST(CPRRealProjects, ReferencesResolveAgainstTheFilesOwnBase) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto bytes = CPRTestProjects::readRealProject("shreyasgune-reaper_projects__Nebula-02(2).bak.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    // The first folder of this project is Audio, with 30 children in the table above.
    const auto& audio = parsed.pool->folders[0];
    ASSERT_FALSE(audio.childRanges.empty());
    // A child's range begins after its reference, which lies 8 bytes before it.
    const auto firstChildReference = audio.childRanges[0].first - 8;
    EXPECT_EQ(readOwnerReference(bytes, firstChildReference, parsed.geometry), parsed.pool->rootDeclaration.declarationOffset);
    auto wrong = parsed.geometry;
    // The counter-check: with the writer's base, 5 lower than this file's 237, the same stored
    // reference lands 5 bytes before the declaration. This shows that the result depends on the
    // base.
    wrong.archiveBase = kCPRWriterArchiveBase;
    EXPECT_EQ(readOwnerReference(bytes, firstChildReference, wrong), parsed.pool->rootDeclaration.declarationOffset - 5);
}

// Cubase 15 keeps the tempo and signature owners in the Chord track's node; Cubase 7
// and 8.5 in the first track's node; an empty Cubase 15 project in the output folder.
TEST(CPRRealProjects, TempoOwnersAreFoundWhereEachVersionKeepsThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        std::int64_t tempoOwner;
        std::int64_t signatureOwner;
        // 3 in the two Cubase 15 projects and 2 in the older ones, so a reader has to accept both.
        std::int64_t signatureRevision;
    };
    const Case kCases[] = {
        {"grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr", 746, 1266, 3},
        {"grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr", 839, 932, 3},
        {"shreyasgune-reaper_projects__supernova_final.cpr", 627, 708, 2},
        {"GeneralGrifon-Cubase__barbie.cpr", 656, 737, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(c.file));
        // In all four files the tempo owner lies in the first Arrangement child, whatever kind of
        // track or folder that is.
        const auto& first = parsed.arrangementChildren.front();
        const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
        const auto signature = parsed.indexedOwner("MSignatureTrackEvent");
        ASSERT_TRUE(tempo && signature);
        EXPECT_EQ(tempo->ownerStart, c.tempoOwner);
        EXPECT_EQ(signature->ownerStart, c.signatureOwner);
        EXPECT_EQ(signature->revision, c.signatureRevision);
        // The owner must start after the child's payload does and end no later than it, so it is
        // nested inside and not merely nearby.
        EXPECT_TRUE(first.payloadStart < tempo->ownerStart && tempo->payloadEnd <= first.payloadEnd);
    }
}

// The attribute trees of the device and layout roots read to their very end.
TEST(CPRRealProjects, AttributeTreesReadWhole) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& facts : kProjects) {
        SCOPED_TRACE(facts.file);
        const auto bytes = CPRTestProjects::readRealProject(facts.file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        for (const auto& root : parsed.simpleRoots) {
            // Goes by the innermost class declared for the root; roots that end in another class
            // hold no attribute tree and are passed over.
            if (root.declarations.back().className != "FAttributes") continue;
            SCOPED_TRACE(root.name);
            const auto owner = CPRParsedArchive::findUniqueRootObject(parsed, root.name, "FAttributes", 0);
            // The payload opens with a four-byte count of the top-level attributes, and the
            // attributes themselves start right after it.
            const auto count = readUInt32BE(bytes, owner.payloadStart);
            const auto tree = FAttributes::readFAAttributes(bytes, owner.payloadStart + 4, count);
            // Ending exactly at the payload's end shows that no value was misread in size: a wrong
            // length anywhere would leave bytes over or run past.
            EXPECT_EQ(tree.next, owner.payloadEnd);
            EXPECT_EQ(tree.value.size(), count);
        }
    }
}

}  // namespace
