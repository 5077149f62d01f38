/*
 * Tests how the index rows before the arrangement set-up and the UID lists of the two layouts are
 * numbered, extended and brought into line with the Arrangement's tracks. The first two tests work
 * on hand-made child lists; the rest read saved projects. The record functions only plan: they
 * return count values and edits for given bytes, and the tests write the counts and splice the
 * edits themselves. The check functions work on the project in place and throw CPRError when rows
 * and tracks disagree. Positions hold only for the bytes they were read from, so arrays are
 * located again after a splice.
 */
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// The saved project that the tests of planning, growing and refusing start from; each test reads
// its own copy, so changes do not carry over.
const char* const kCubase13 = "NutstoneOrg-PS.Git-Testing__test.cpr";

// A sampler track's index lies two above the one before it, another track's one above. Here the
// folder gets 1 and the audio track 2, the sampler gets 2 + 2 = 4, and the last audio track 5, so
// 3 names no row.
TEST(CPRArrangementSetup, IndexesStepBySamplerTracksTwice) {
    const std::vector<CPRArrangeChild> children = {
        {10, "MFolderTrack"}, {20, "MAudioTrackEvent"}, {30, "MSamplerTrackEvent"}, {40, "MAudioTrackEvent"}};
    EXPECT_EQ(CPRArrangementSetup::cumulativeIndexes(children), (std::vector<std::int64_t>{1, 2, 4, 5}));
}

// Two rules show in one list: only the device track is dropped for lying inside the range, while
// the audio track at 120 stays, and the result comes out by position although the input starts at
// 500.
TEST(CPRArrangementSetup, DeviceTracksInsideAFolderAreNoDisplayTracks) {
    const std::vector<CPRArrangeChild> children = {
        {500, "MDeviceTrackEvent"}, {100, "MFolderTrack"}, {150, "MDeviceTrackEvent"}, {120, "MAudioTrackEvent"}};
    // The folder's content runs 100...200: the device at 150 is inside, the one at 500 is not;
    // the folder itself (at its own start) stays.
    EXPECT_EQ(CPRArrangementSetup::displayTracks(children, {{100, 200}}),
              (std::vector<CPRArrangeChild>{{100, "MFolderTrack"}, {120, "MAudioTrackEvent"}, {500, "MDeviceTrackEvent"}}));
}

TEST(CPRArrangementSetup, SavedLayoutsListTheDisplayTracksByTheirRowIndex) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Cubase orders the rows its own way (not by class or position); the layouts follow
    // the rows, and a device track inside the folder is no display track.
    for (const char* file : {kCubase13, "NutstoneOrg-PS.Git-Testing__Flow.cpr", "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr"}) {
        SCOPED_TRACE(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(file));
        // The saved bytes are compared as they are, with no check run before that could rewrite
        // them; nullopt stands for agreement, a text for the first disagreement.
        EXPECT_EQ(CPRArrangementSetup::layoutUIDMismatch(parsed), std::nullopt);
    }
}

TEST(CPRArrangementSetup, RewrittenRowsAndUIDsStayConsistentAndSound) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto project = CPRTestProjects::readRealProject(kCubase13);
    // Rows come first, since the layouts are checked against the rows as they then stand. The
    // parse below follows both calls so that it describes the bytes they leave behind.
    CPRArrangementSetup::checkArrangementRows(project);
    CPRArrangementSetup::checkLayoutTracks(project);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    EXPECT_EQ(CPRArrangementSetup::layoutUIDMismatch(parsed), std::nullopt);
    const auto rows = CPRTrackTree::locateIndexRowArray(parsed);
    const auto children = CPRTrackTree::listIndexedArrangeChildren(parsed);
    ASSERT_EQ(static_cast<std::size_t>(rows.rowCount), children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        // A row is six bytes, a 16-bit index and a 32-bit value, and the rows start behind the
        // 4-byte count. Row 0 is at countField + 4, row 2 at countField + 16.
        const auto row = rows.countField + 4 + 6 * static_cast<std::int64_t>(i);
        // This expects numbers without gaps, so it suits a project in which no sampler track or
        // deleted track makes the index skip.
        EXPECT_EQ(readUInt16BE(project, row), i + 1);
        // The value counts from the archive base and names the child's size field, while a child's
        // position is its content, 4 bytes later. With a base of 232 and a size field at 1000, the
        // row holds 768, and 768 + 232 + 4 = 1004.
        EXPECT_EQ(readUInt32BE(project, row + 2) + parsed.geometry.archiveBase + 4, children[i].position);
    }
    // A wrong UID is found and named.
    const auto head = CPRTrackTree::keyedArrayHead(project, 0, static_cast<std::int64_t>(project.size()), "UID");
    // The count lies at head + 4 and the first 64-bit UID at head + 8. Only its low half is
    // overwritten, so the UID reads as 99 as long as its high half is 0; the message names the
    // start of the whole UID, head + 8.
    writeUInt32BE(project, head + 12, 99);
    const auto damaged = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto mismatch = CPRArrangementSetup::layoutUIDMismatch(damaged);
    ASSERT_TRUE(mismatch);
    EXPECT_NE(mismatch->find("UID 99 at byte " + std::to_string(head + 8)), std::string::npos) << *mismatch;
}

TEST(CPRArrangementSetup, AddedTracksGrowTheRowsAndBothLayouts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto seed = CPRTestProjects::readRealProject(kCubase13);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(seed));
    // Plans five rows and leaves the seed as it is, so the old count k can still be read from it
    // at the planned count's position.
    const auto rows = CPRArrangementSetup::recordArrangementRows(seed, parsed, 5);
    const auto k = static_cast<std::int64_t>(readUInt32BE(seed, rows.count.position));
    EXPECT_EQ(rows.count.value, k + 5);
    // The rows end 4 bytes before the set-up owner, so the new ones are a pure insertion at that
    // point, 5 x 6 = 30 bytes long.
    EXPECT_EQ(rows.edit.position, parsed.indexedOwner("PArrangeSetup")->ownerStart - 4);
    EXPECT_EQ(rows.edit.length, 0);
    ASSERT_EQ(rows.edit.replacement.size(), 30u);
    for (std::int64_t j = 0; j < 5; ++j) {
        EXPECT_EQ(readUInt16BE(rows.edit.replacement, 6 * j), k + 1 + j);
        // New rows carry an index but name no track yet. A value of 0 is allowed there: rows
        // holding it are still located.
        EXPECT_EQ(readUInt32BE(rows.edit.replacement, 6 * j + 2), 0u);
    }
    // Byte 4 holds the size of the container around the whole file, which has to grow with the
    // insertion.
    EXPECT_EQ(rows.edit.extraSizeFields.front(), 4);

    const std::vector<std::byte> entry(12, std::byte{0xAB});
    const auto m = CPRArrangementSetup::layoutUIDCount(seed, "WindowLayouts");
    // The caller chooses the first UID, here m + 2, so the numbering does not depend on this
    // layout's own count. Three tracks give m + 2, m + 3 and m + 4; the last is read at byte 16 of
    // the UID edit, behind two 8-byte UIDs. The other edit holds three copies of the 12-byte
    // entry, 36 bytes.
    const auto plan = CPRArrangementSetup::recordLayoutTracks(seed, "ProjectLayouts", 3, m + 2, entry);
    ASSERT_EQ(plan.edits.size(), 2u);
    EXPECT_EQ(plan.edits[0].replacement.size(), 36u);
    ASSERT_EQ(plan.edits[1].replacement.size(), 24u);
    EXPECT_EQ(readUInt64BE(plan.edits[1].replacement, 16), static_cast<std::uint64_t>(m + 4));
    EXPECT_EQ(plan.counts[1].value, CPRArrangementSetup::layoutUIDCount(seed, "ProjectLayouts") + 3);
    EXPECT_EQ(plan.edits[1].extraSizeFields.size(), 2u);  // the container and the layout's archive
}

TEST(CPRArrangementSetup, RowsPastTheirSixteenBitIndexAreRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto seed = CPRTestProjects::readRealProject(kCubase13);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(seed));
    // Planning no rows returns the present count, from which both sides of the limit are reached.
    // With k = 20, adding 65,515 rows is accepted and adding 65,516 is refused.
    const auto k = CPRArrangementSetup::recordArrangementRows(seed, parsed, 0).count.value;
    EXPECT_EQ(CPRArrangementSetup::recordArrangementRows(seed, parsed, 65535 - k).count.value, 65535u);
    try {
        (void)CPRArrangementSetup::recordArrangementRows(seed, parsed, 65536 - k);
        FAIL() << "65,536 rows were planned";
    } catch (const CPRError& error) {
        EXPECT_NE(std::string(error.what()).find("at most 65535 arrange index rows; 65536 needed"), std::string::npos)
            << error.what();
    }
}

// The plan made, the counts first and then the later edit first, in both layouts: both
// arrays are found again with their counts raised by the tracks added, the new UIDs
// follow the old ones and the copies of the entry follow the old entries. (The UIDs
// come before the entries: a count written after the UID insertion would land on the
// entry key.)
TEST(CPRArrangementSetup, LayoutTracksRecordedTwiceGrowBothArraysTwice) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto project = CPRTestProjects::readRealProject(kCubase13);
    const std::vector<std::byte> entry = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}};  // no attributes
    struct Counts {
        std::int64_t uids, entries;
    };
    // Reads the current bytes at each call, since a splice moves the arrays. The search stays
    // within the chunk of the given layout because the other layout has arrays with the same
    // names.
    const auto countsOf = [&](const char* root) {
        const auto [start, end] = CPRTrackTree::topLevelChunkRange(project, root);
        return Counts{readUInt32BE(project, CPRTrackTree::keyedArrayHead(project, start, end, "UID") + 4),
                      readUInt32BE(project, CPRTrackTree::keyedArrayHead(project, start, end, "TrackListEntry") + 4)};
    };
    for (const char* root : {"WindowLayouts", "ProjectLayouts"}) {
        SCOPED_TRACE(root);
        const auto before = countsOf(root);
        for (const std::int64_t added : {1, 2}) {
            // Offset by 100, the new UIDs stand apart from the count. From 11 UIDs, the first
            // round adds 111; the second starts from 12 and adds 112 and 113.
            const auto first = CPRArrangementSetup::layoutUIDCount(project, root) + 100;
            const auto plan = CPRArrangementSetup::recordLayoutTracks(project, root, added, first, entry);
            for (const auto& count : plan.counts) writeUInt32BE(project, count.position, count.value);
            auto edits = plan.edits;
            // The edits' positions refer to the bytes before any splice. Working from the back
            // keeps the earlier position valid, as an insertion moves only what follows it.
            std::sort(edits.begin(), edits.end(), [](const CPREdit& a, const CPREdit& b) { return a.position > b.position; });
            for (const auto& edit : edits) {
                // Asked anew for each edit, because the project has changed since the last splice.
                // The plan's own fields may repeat some of these; std::unique drops only
                // neighbours, hence the sort, and each field is handed on once.
                auto fields = CPRSplice::containerSizeFieldsAround(project, edit.position);
                fields.insert(fields.end(), edit.extraSizeFields.begin(), edit.extraSizeFields.end());
                std::sort(fields.begin(), fields.end());
                fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
                project = CPRSplice::spliceWithFixups(project, edit.position, edit.length, edit.replacement, fields);
            }
            const auto [start, end] = CPRTrackTree::topLevelChunkRange(project, root);
            const auto uidHead = CPRTrackTree::keyedArrayHead(project, start, end, "UID");
            // The new UIDs are the last ones of the array. With 14 UIDs after adding 2, they have
            // the places 12 and 13.
            for (std::int64_t i = 0; i < added; ++i)
                EXPECT_EQ(readUInt64BE(project, uidHead + 8 + 8 * (CPRArrangementSetup::layoutUIDCount(project, root) - added + i)),
                          static_cast<std::uint64_t>(first + i));
        }
        const auto after = countsOf(root);
        EXPECT_EQ(after.uids, before.uids + 3);
        EXPECT_EQ(after.entries, before.entries + 3);
    }
    EXPECT_NO_THROW((void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project)));
}

TEST(CPRArrangementSetup, RowsThatDoNotMatchTheChildrenAreRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto seed = CPRTestProjects::readRealProject(kCubase13);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(seed));
    const auto children = CPRTrackTree::listIndexedArrangeChildren(parsed);
    // One row added without its track.
    const auto plan = CPRArrangementSetup::recordArrangementRows(seed, parsed, 1);
    auto project = CPRSplice::spliceWithFixups(seed, plan.edit.position, 0, plan.edit.replacement, plan.edit.extraSizeFields);
    // The count may be written after the splice here: it lies before the rows and the insertion
    // behind them, so its position has not moved.
    writeUInt32BE(project, plan.count.position, plan.count.value);
    try {
        CPRArrangementSetup::checkArrangementRows(project);
        FAIL() << "no error";
    } catch (const CPRError& error) {
        EXPECT_EQ(std::string(error.what()), "idxval rows (" + std::to_string(plan.count.value) +
                                                 ") inconsistent with indexed arrange children (" +
                                                 std::to_string(children.size()) + ")");
    }
}

// The rows and layouts checked over one parse come out as checked apart, each over a
// parse of its own (the layouts' over the rows as rewritten), and a refusal is the same:
// on saved projects as they are, with their layouts' UIDs cleared, with their rows'
// values cleared (which names no output device of the system folder), with the rows'
// values reversed and with the rows' count cleared (no rows are found).
TEST(CPRArrangementSetup, RowsAndLayoutsCheckedTogetherComeOutAsCheckedApart) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    using Disturb = void (*)(Bytes&);
    const auto rowsOf = [](const Bytes& project) {
        return CPRTrackTree::locateIndexRowArray(CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project)));
    };
    // The disturbances are plain function pointers, to which only lambdas without captures
    // convert, so they cannot use rowsOf and locate the rows themselves. Each overwrites bytes in
    // place and keeps the project's length.
    const std::vector<std::pair<const char*, Disturb>> disturbances = {
        {"as saved", [](Bytes&) {}},
        {"layout UIDs cleared",
         [](Bytes& project) {
             // The search takes the first UID array of the project, so the UIDs of one layout are
             // cleared and the other layout's stay.
             const auto head = CPRTrackTree::keyedArrayHead(project, 0, static_cast<std::int64_t>(project.size()), "UID");
             for (std::uint32_t i = 0; i < readUInt32BE(project, head + 4); ++i) {
                 writeUInt32BE(project, head + 8 + 8 * i, 0);
                 writeUInt32BE(project, head + 12 + 8 * i, 0);
             }
         }},
        {"row values cleared",
         [](Bytes& project) {
             const auto rows = CPRTrackTree::locateIndexRowArray(
                 CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project)));
             // Only the 4-byte values are cleared. The indexes in front of them stay, so the rows
             // can still be located.
             for (std::int64_t j = 0; j < rows.rowCount; ++j) writeUInt32BE(project, rows.countField + 4 + 6 * j + 2, 0);
         }},
        {"row values reversed",
         [](Bytes& project) {
             const auto rows = CPRTrackTree::locateIndexRowArray(
                 CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project)));
             std::vector<std::uint32_t> values;
             // All values are read before one is written; reversing in a single pass would read
             // values already replaced. The indexes keep their places: values a, b, c become c, b,
             // a.
             for (std::int64_t j = 0; j < rows.rowCount; ++j) values.push_back(readUInt32BE(project, rows.countField + 4 + 6 * j + 2));
             for (std::int64_t j = 0; j < rows.rowCount; ++j)
                 writeUInt32BE(project, rows.countField + 4 + 6 * j + 2, values[static_cast<std::size_t>(rows.rowCount - 1 - j)]);
         }},
        {"row count cleared",
         [](Bytes& project) {
             const auto rows = CPRTrackTree::locateIndexRowArray(
                 CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project)));
             writeUInt32BE(project, rows.countField, 0);
         }},
    };
    // Takes its own copy of the project, so both ways start from the same bytes. An empty text
    // means that nothing was refused.
    const auto checked = [](Bytes project, bool together) -> std::pair<Bytes, std::string> {
        try {
            if (together) {
                CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(project);
            } else {
                CPRArrangementSetup::checkArrangementRows(project);
                CPRArrangementSetup::checkLayoutTracks(project);
            }
        } catch (const CPRError& error) {
            // The bytes are returned on a refusal too, so whatever was rewritten before the throw
            // is part of the comparison.
            return {std::move(project), error.what()};
        }
        return {std::move(project), {}};
    };
    for (const char* file : {kCubase13, "NutstoneOrg-PS.Git-Testing__Flow.cpr", "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr"}) {
        for (const auto& [what, disturb] : disturbances) {
            SCOPED_TRACE(std::string(file) + ", " + what);
            auto project = CPRTestProjects::readRealProject(file);
            // Asked before the disturbance, since a cleared count leaves no rows to find. With a
            // single row, reversing the values would change nothing.
            ASSERT_GT(rowsOf(project).rowCount, 1);
            disturb(project);
            const auto together = checked(project, true);
            const auto apart = checked(project, false);
            EXPECT_EQ(together.second, apart.second);
            EXPECT_TRUE(together.first == apart.first);
        }
    }
}

}  // namespace
