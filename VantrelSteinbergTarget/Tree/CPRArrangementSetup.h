#pragma once

#include "VantrelSteinbergTarget/State/CPRBuildState.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CPRParsedFile;

// The structures outside the Arrangement list that index its children and grow with
// them: the index rows before the arrangement set-up, and the track UID and track list
// entries of the two layout roots. Growth is recorded against the seed; after assembly
// the rows and UIDs are rewritten from the children actually present. Failures throw
// CPRError.

// A u32 written at a position after assembly.
struct CPRCountPatch {
    std::int64_t position = 0;
    std::uint32_t value = 0;
    friend bool operator==(const CPRCountPatch&, const CPRCountPatch&) = default;
};

struct CPRArrangementRowsPlan {
    CPREdit edit;  // the new rows, inserted where the row array ends
    CPRCountPatch count;
    friend bool operator==(const CPRArrangementRowsPlan&, const CPRArrangementRowsPlan&) = default;
};

struct CPRLayoutTracksPlan {
    std::vector<CPREdit> edits;  // the track list entries, then the UIDs
    std::vector<CPRCountPatch> counts;
    friend bool operator==(const CPRLayoutTracksPlan&, const CPRLayoutTracksPlan&) = default;
};

namespace CPRArrangementSetup {

// A row's value is its child's content start minus this: the project's archive base
// plus 4 (236 in the projects the writer numbers from 232; a saved project counts from
// where its own archive starts).
std::int64_t rowValueOrigin(const CPRParsedFile& parsed);

// Whether both layouts list the display tracks, in position order, by the index of the
// row that names each, with one track list entry per display track: the first
// disagreement, or none. A project without one of the
// layout roots is checked on the other.
std::optional<std::string> layoutUIDMismatch(const CPRParsedFile& parsed);

// Rows k + 1 ... k + added (value 0) after the seed's k rows, whose indexes must run
// exactly 1 ... k. Throws "no Arrangement1 chunk", "no PArrangeSetup" or "idxval array
// not located structurally".
CPRArrangementRowsPlan recordArrangementRows(std::span<const std::byte> seed, const CPRParsedFile& parsed,
                                             std::int64_t added);

// The number of track UIDs of a layout root ("WindowLayouts" or "ProjectLayouts").
std::int64_t layoutUIDCount(std::span<const std::byte> seed, std::string_view root);

// `added` copies of the track list entry brick and the UIDs firstUID ... firstUID +
// added - 1, with both counts raised. Every position is the seed's: the counts are
// written before the edits (the identifiers lie before the entries, so their edit
// moves the entry count), then the later edit first.
CPRLayoutTracksPlan recordLayoutTracks(std::span<const std::byte> seed, std::string_view root, std::int64_t added,
                                       std::int64_t firstUID, std::span<const std::byte> trackListEntry);

// Grows both layouts (a copy of each one's first track list entry and a UID per track)
// and the index rows for `added` tracks about to be appended at the end of the track
// list, and returns the project. The counts go in before the edits, later edits first,
// so every position found on the unedited project holds. Throws CPRError for a layout
// without a track entry to repeat.
std::vector<std::byte> appendTrackRows(std::vector<std::byte> project, std::int64_t added);

// The running index of each child: +1 per child, +2 for a sampler track.
std::vector<std::int64_t> cumulativeIndexes(const std::vector<CPRArrangeChild>& children);

// The children shown as tracks, by position: all but the device tracks strictly inside
// a folder's content (start < position < end).
std::vector<CPRArrangeChild> displayTracks(std::vector<CPRArrangeChild> children,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& folders);

// The tracks a layout of `listed` tracks shows, by the rule the project was saved by: the
// display tracks; or, in the form Cubase LE and Elements save (no project layouts), those
// with the device tracks of the system outputs folder alone left out (they list the FX
// channels of their folder too), or every child given (Cubase LE 11 also lists the
// system folder's device track where it gave that track an index row). The display
// tracks when none lists `listed`.
std::vector<CPRArrangeChild> layoutTracks(const CPRParsedFile& parsed, const std::vector<CPRArrangeChild>& children,
                                          std::int64_t listed);

// Rewrites every row: the child's cumulative index and its content start - the row
// value origin. Throws
// "idxval rows (n) inconsistent with indexed arrange children (m)".
void checkArrangementRows(std::vector<std::byte>& project);

// Rewrites both layouts' UIDs with the cumulative indexes of the tracks they show
// (layoutTracks by their UID count). Throws
// "layout <root> UID count <m> != display tracks <n>".
void checkLayoutTracks(std::vector<std::byte>& project);

// checkArrangementRows, then checkLayoutTracks, over one parse of the project.
void checkArrangementRowsAndLayoutTracks(std::vector<std::byte>& project);
// The same over a parse of the project, whose bytes (`parsed.data`) it rewrites in place:
// the values are of fixed size, so the parse still describes them afterwards.
void checkArrangementRowsAndLayoutTracks(CPRParsedFile& parsed);

}  // namespace CPRArrangementSetup
