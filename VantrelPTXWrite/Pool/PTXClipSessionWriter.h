#pragma once

#include "VantrelPTXWrite/Clips/PTXFadeWriter.h"
#include "VantrelPTXWrite/Session/PTXPoolPreparation.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Session/PTXTimelineLayout.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// The session builder's clips writer: every audio clip of the session
// description's audio tracks becomes a region row of its pool file's row (its
// offset into the file, length, sync offset, channel and clip-gain row), an
// item on its playlist's timeline row per channel (the track's own playlist or,
// when the build has the playlist step, one of its further playlists), and for
// each fade a settings block in the fade owner and a fade item beside the clip.
// Clip gains fill the clip-gain table. It runs after the tracks, their
// playlists and the pool are written. What it cannot carry is refused by name
// (MIDI clips, clips of further playlists without the playlist step, clips of
// video tracks unless the build's video steps write them) or, when it is only
// a part of a clip, becomes a build note.
namespace PTXClipSessionWriter {

// The new items of one timeline row: the row is the `channel`-th (0-based) of
// the rows labelled `label`; the items are whole item blocks, in their order.
struct RowItems {
    std::string label;
    std::int64_t channel = 0;
    std::vector<std::vector<std::byte>> items;
};

// The `channel`-th (0-based) row labelled `label` of the layout, found by
// walking its rows; none when the layout has no such row.
const PTXTimelineLayout::Row* findRow(const PTXTimelineLayout& layout, const std::string& label, std::int64_t channel);

// The layout's rows by label and channel, gathered in one walk of its rows: a
// look-up per row instead of a walk of every row per row. Finds what findRow
// finds. The layout must outlive it.
class TimelineRows {
public:
    explicit TimelineRows(const PTXTimelineLayout& layout);
    const PTXTimelineLayout::Row* find(const std::string& label, std::int64_t channel) const;

private:
    std::unordered_map<std::string, std::vector<const PTXTimelineLayout::Row*>> byLabel_;
};

// Appends the items behind the existing ones of their rows in the session's
// first timeline owner (0x1054), raising the rows' item counts and the rows'
// and the owner's sizes, and moves the registry's addresses. Throws
// BuildFailure (expand) naming the row when a row is missing or the owner does not
// parse; the session is then unchanged.
void insertTimelineItems(std::vector<std::byte>& session, std::span<const RowItems> rows);

// Returns the fade site plan of the pack's empty session: its "fadeSites" list
// (the registry row's index, the address field) and its "fadeSignature"
// pattern (that row with its address zeroed). Throws BuildFailure (fade) when
// the template or either of them is missing or malformed.
PTXFadeWriter::SitePlan fadeSitePlan(const TemplatePack& pack);

// Returns how many fade settings blocks the clips of the session description's
// audio tracks need: one per distinct settings, as the clips writer writes them.
// A fade the writer leaves out (a crossfade away from its clip's end) or refuses
// (a length no block holds) is not counted.
std::int64_t fadeSettingsCount(const PTXSessionSpec& spec);

// Returns the refusal of a session description whose fades need more settings
// blocks than a session holds (PTXFadeWriter::kMaxFadeSettings), else nothing.
std::optional<std::string> fadeSettingsRefusal(const PTXSessionSpec& spec);

// Writes the clips of the session description into the build's session: derivative region
// rows appended to the audio-region owner, items on the tracks' timeline rows,
// the fade owner and fade items, the clip-gain table. `createdFiles` and
// `media` are the pool writer's, so that both see the same pool. Throws
// BuildFailure for what this writer cannot write yet and for a clip whose
// file is not in the pool, the clip writers' errors otherwise. The clips of the
// audio tracks' playlists are gone from the description once written: a build
// refused midway writes nothing.
void write(const PTXClipStep& state, PTXRandomSource& random, const TemplatePack& pack,
           const std::set<std::filesystem::path>& createdFiles, const PTXPoolPreparation::Media& media);

}  // namespace PTXClipSessionWriter
