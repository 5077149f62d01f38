/*
 * Checks how the clips of a playlist get their base names and how a row picks its channel suffix.
 * Clips are built by two helpers, one with a clip name and one with only a file, and the whole
 * list goes in at once because numbering depends on which names repeat.
 */
#include "VantrelPTXWrite/Session/PTXClipOperations.h"

#include "VantrelPTXWrite/Session/PTXBuilderTables.h"

#include <gtest/gtest.h>

namespace {

// Clips from here share one source file and length, so only name, start and row can change the
// numbering.
PTXClipSpec named(const char* name, std::int64_t start = 0, std::optional<std::int64_t> row = std::nullopt) {
    return {.sourceFile = "/m/Take.wav", .start = start, .end = start + 10, .name = name, .targetLane = row};
}

PTXClipSpec unnamed(const char* file) { return {.sourceFile = file, .start = 0, .end = 10}; }

TEST(PTXClipOperations, BaseNamesOfAPlaylistsClips) {
    struct Case {
        const char* name;
        std::vector<PTXClipSpec> clips;
        std::vector<std::string> want;
    };
    // Rows with the same name and start count as one clip: rows 0 and 1 at 0 both become
    // "Take-01", and the pair at 100 becomes "Take-02".
    const Case cases[] = {
        {"a repeated name is numbered, a single one stays", {named("Take"), named("Vox"), named("Take"), named("Take")},
         {"Take-01", "Vox", "Take-02", "Take-03"}},
        {"a clip without a name takes its file's, without a media extension",
         {unnamed("/m/Gtr.wav"), unnamed("C:\\m\\Bass.AIFF"), unnamed("/m/notes.txt")}, {"Gtr-01", "Bass-01", "notes.txt-01"}},
        {"the rows of one split clip share a base and count once",
         {named("Take", 0, 0), named("Take", 0, 1), named("Take", 100, 0), named("Take", 100, 1)},
         {"Take-01", "Take-01", "Take-02", "Take-02"}},
        {"rows of one name at one place count once beside whole clips",
         {named("Take", 0, 0), named("Take", 0, 1), named("Take", 500)}, {"Take-01", "Take-01", "Take-02"}},
        {"a split clip alone keeps its name", {named("Solo", 0, 0), named("Solo", 0, 1)}, {"Solo", "Solo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PTXClipOperations::derivativeBaseNames(c.clips), c.want);
    }
}

// Row 5 of a stereo list is clamped to index 1 instead of reading past the end; a mono list yields
// its one empty suffix.
TEST(PTXClipOperations, ARowBeyondTheSuffixesTakesTheLast) {
    const auto stereo = PTXSessionBuilder::channelSuffixes(2);
    EXPECT_EQ(PTXClipOperations::channelSuffix(stereo, 0), ".L");
    EXPECT_EQ(PTXClipOperations::channelSuffix(stereo, 1), ".R");
    EXPECT_EQ(PTXClipOperations::channelSuffix(stereo, 5), ".R");
    EXPECT_EQ(PTXClipOperations::channelSuffix(PTXSessionBuilder::channelSuffixes(1), 0), "");
}

}  // namespace
