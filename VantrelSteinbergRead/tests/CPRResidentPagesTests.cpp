#include "VantrelSteinbergRead/Container/CPRResidentPages.h"

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/UUIDText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

struct Walk {
    std::string name;
    std::int64_t span = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    std::int64_t releases = 0;  // while walking, before the walk ends
};

// Walks over a mapped file: the pages go where what was read since they last went spreads
// over more than the span, wherever each read lies and however much it reads, and only there.
TEST(CPRResidentPages, AMappedFilesPagesGoWhereTheWalkHasReadMoreThanItsSpan) {
    const std::vector<Walk> walks = {
        {"reads within the span", 4 * kMiB, {{0, kMiB}, {kMiB, 2 * kMiB}, {3 * kMiB, 4 * kMiB}}, 0},
        {"a few bytes of objects a MiB apart", 4 * kMiB,
         {{0, 8}, {kMiB, kMiB + 8}, {2 * kMiB, 2 * kMiB + 8}, {3 * kMiB, 3 * kMiB + 8}, {4 * kMiB - 8, 4 * kMiB},
          {5 * kMiB, 5 * kMiB + 8}, {6 * kMiB, 6 * kMiB + 8}, {9 * kMiB, 9 * kMiB + 8}, {10 * kMiB, 10 * kMiB + 8}},
         2},
        {"points only", 2 * kMiB, {{0, 0}, {kMiB, kMiB}, {2 * kMiB, 2 * kMiB}, {2 * kMiB + 1, 2 * kMiB + 1}}, 1},
        {"an object larger than the span", 4 * kMiB, {{0, 10 * kMiB}, {10 * kMiB, 10 * kMiB + 8}}, 1},
        {"a second walk from the start", 4 * kMiB,
         {{0, 8}, {2 * kMiB, 2 * kMiB + 8}, {4 * kMiB - 8, 4 * kMiB}, {0, 8}, {kMiB, kMiB + 8}}, 0},
        {"a second walk from far behind", 4 * kMiB,
         {{0, 8}, {3 * kMiB, 3 * kMiB + 8}, {6 * kMiB, 6 * kMiB + 8}, {0, 8}, {kMiB, kMiB + 8}}, 2},
        {"a walk backwards", 2 * kMiB, {{9 * kMiB, 9 * kMiB + 8}, {8 * kMiB, 8 * kMiB + 8}, {6 * kMiB, 6 * kMiB + 8}}, 1},
        {"a range given the wrong way round", 2 * kMiB, {{3 * kMiB, kMiB}, {3 * kMiB + 8, 3 * kMiB + 16}}, 0},
    };
    const auto folder = fs::temp_directory_path() / ("vantrel-resident-" + UUIDText::generate());
    fs::create_directories(folder);
    const auto path = folder / "project.cpr";
    PlatformFileIO::writeDurably(std::vector<std::byte>(4096, std::byte{0x5A}), path);
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        const auto mapped = PlatformFileBytes::readJustWrittenFile(path);
        ASSERT_TRUE(mapped.mapped());
        const PlatformFileBytes held(std::vector<std::byte>(4096, std::byte{0x5A}));
        CPRResidentPages pages(mapped, walk.span);
        CPRResidentPages heldPages(held, walk.span);
        for (const auto& [from, to] : walk.reads) {
            pages.reading(from, to);
            heldPages.reading(from, to);
        }
        EXPECT_EQ(pages.releases(), walk.releases);
        // Bytes held in memory are never let go of.
        EXPECT_EQ(heldPages.releases(), 0);
        // A release starts what was read again: the next read alone is within the span.
        pages.release();
        pages.reading(walk.reads.back().first, walk.reads.back().first);
        EXPECT_EQ(pages.releases(), walk.releases + 1);
        EXPECT_EQ(mapped[4095], std::byte{0x5A});
    }
    fs::remove_all(folder);
}

// A project mapped from its file parses, with its owner index, as its bytes held in memory
// do, its walks telling the file's pages where they read.
TEST(CPRResidentPages, AMappedProjectParsesAsItsHeldBytesDo) {
    const auto folder = fs::temp_directory_path() / ("vantrel-resident-" + UUIDText::generate());
    fs::create_directories(folder);
    for (const bool rif2 : {false, true}) {
        SCOPED_TRACE(rif2 ? "RIF2" : "RIFF");
        const auto project = CPRTestProjects::minimal({.rif2 = rif2});
        const auto path = folder / (rif2 ? "rif2.cpr" : "riff.cpr");
        PlatformFileIO::writeDurably(project.bytes, path);
        auto mappedBytes = PlatformFileBytes::readJustWrittenFile(path);
        ASSERT_TRUE(mappedBytes.mapped());
        const auto mapped = CPRParsedArchive::withOwnerIndex(CPRParsedArchive::parseCPRArchive(std::move(mappedBytes)));
        const auto held = CPRParsedArchive::withOwnerIndex(CPRParsedArchive::parseCPRArchive(project.span()));
        EXPECT_TRUE(mapped.data.mapped());
        EXPECT_EQ(mapped.roots, held.roots);
        EXPECT_EQ(mapped.arrangementChildren, held.arrangementChildren);
        EXPECT_EQ(mapped.arrangementRecords, held.arrangementRecords);
        EXPECT_EQ(mapped.classDeclarations, held.classDeclarations);
        ASSERT_TRUE(mapped.ownerIndex && held.ownerIndex);
        ASSERT_EQ(mapped.ownerIndex->entries.size(), held.ownerIndex->entries.size());
        for (std::size_t i = 0; i < held.ownerIndex->entries.size(); ++i) {
            EXPECT_EQ(mapped.ownerIndex->entries[i].declaration, held.ownerIndex->entries[i].declaration);
            EXPECT_EQ(mapped.ownerIndex->entries[i].occurrences, held.ownerIndex->entries[i].occurrences);
        }
    }
    fs::remove_all(folder);
}

}  // namespace
