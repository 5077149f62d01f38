#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <map>
#include <string>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The surround panner of a track's main mixer state (0x260D). The state holds
// three lane slots (volume, mute, LFE level; the LFE slot may be empty) and two
// pan owners (0x260C), one per source channel, the second serving the right
// channel of a stereo source. A full pan owner holds 14 lanes (0x260A), one per
// panner parameter; the containers Pro Tools saves for tracks playing to a
// stereo bus hold compact owners (the pan lane alone, or no lane at all), which
// are replaced by full ones before the parameters are written. Every function
// changes the container in place and throws BuildFailure (layout, unexpected
// layout, naming the track) before it changes anything.
namespace PTXSurroundPanWriter {

inline constexpr std::string_view kDefaultPannerID = "ptx.surround.default";
inline constexpr std::size_t kFullPannerLength = 569;

// The default pan owner of the pack completed to a whole block (569 bytes, its
// u32 size still 562: the stored bytes stop 7 short of the block's end, which is
// lane 13's point and trailing value, all zero); nothing when the pack lacks it
// or it is not a pan owner of that size.
std::optional<std::vector<std::byte>> fullPannerTemplate(const TemplatePack& pack);

// The source channel a pan owner serves: the position its front and rear pan
// rest at when the owner it replaces has no lane of its own for them.
enum class Side { centre, left, right };

// The full owner that replaces the compact owner `owner` (its whole block): the
// default lanes of `full`, except lanes 0 and 1 (front and rear pan), which keep
// the replaced owner's own lanes where it has them (the rear takes the front's
// when it has only the front), else rest at the side's position (-100 left,
// 100 right, 0 centre). Nothing when `owner` or `full` are not pan owners.
std::optional<std::vector<std::byte>> expandedOwner(std::span<const std::byte> full, std::span<const std::byte> owner,
                                                    Side side);

// The parameter lanes the row's surround panner is written with: its surround
// lanes, the front and rear pan of each source channel taken from the track's
// pan (its automation, else its static position) where the surround lanes have
// none (a 3.0 panner, "position", takes none).
std::map<std::string, std::vector<PTXLayoutPlan::Point>> pannerLanes(const PTXLayoutPlan::TrackRow& row);

// The default LFE lane slot: its presence byte and a one-record lane at 0 dB (40 bytes).
std::span<const std::byte> defaultLFELane();
// Puts the default LFE lane slot in place of the empty slot's presence byte at
// `at` (a 0 byte) and grows each enclosing block (by its offset) by 39 bytes.
void insertDefaultLFELane(std::vector<std::byte>& container, std::int64_t at, std::span<const std::int64_t> enclosing);

// Inserts the default LFE lane (one record at 0 dB) into the main mixer state's
// empty third slot when `lanes` holds "lfe"; a state with the lane is left alone.
void writeLFE(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
              const std::map<std::string, std::vector<PTXLayoutPlan::Point>>& lanes);

// Replaces the compact pan owners (u32 size 499 or less) of the main mixer state
// by full ones (expandedOwner; the first owner serves the left channel of a stereo
// source, else the centre; the second the right).
void writeCompactPanner(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                        std::span<const std::byte> full);

// Replaces the compact pan owners (u32 size 499 or less) of a send carrier (one
// 0x260D block at offset 0, as PTXSendTemplates::parse reads it) by full ones
// (expandedOwner, the sides as for the track's own panner) and grows the
// carrier's size; full owners stay. Throws BuildFailure (layout) naming the track
// before the carrier changes: "send slot <n> panner is missing" when the carrier
// has not two pan owners, "full send-panner template is unavailable" when an
// owner is compact and `full` is not given.
void expandSendPanner(std::vector<std::byte>& carrier, const PTXLayoutPlan::TrackRow& row, std::int64_t slot,
                      const std::optional<std::vector<std::byte>>& full);

// Why a session needs the pack's default panner for its sends: a send to a
// surround bus (more than two channels) moves a parameter a compact pan owner lacks
// (PTXSurroundPanSpecs::needsFullPanner) and the pack's carrier for it has a
// compact owner. Names the first such send; nothing when none needs it.
std::optional<std::string> sendPannerNeed(const PTXSessionSpec& spec, const TemplatePack& pack);

// Writes every non-empty lane of `lanes` (names as PTXSurroundPanWriter::parameterLanes
// gives them) into the full pan owners ("_r": the second) or, "lfe", the mixer
// state's LFE lane. Names without a lane are skipped.
void writeMainPanner(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                     const std::map<std::string, std::vector<PTXLayoutPlan::Point>>& lanes);

// The track's surround panner, in the order the steps need: the LFE lane, the
// full pan owners, the lanes (pannerLanes). Written when the row has a surround
// panner, its main output is a bus of more than two channels in the plan's route
// table and `full` is given; else nothing changes and the result is the note
// saying why the panner is not written. Nothing for a row without one.
std::optional<std::string> writeSurroundPanner(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                               const PTXLayoutPlan& plan,
                                               const std::optional<std::vector<std::byte>>& full);

}  // namespace PTXSurroundPanWriter
