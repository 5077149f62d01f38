#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The oldest generation ("oldest-0002"): its settings, track list and timeline
// have layouts of their own; the import calls these readers for such sessions.

namespace PTXOldestGenerationReader {

// The oldest generation ("oldest-0002"). Its settings, track list and
// timeline have layouts of their own; the import calls these readers for
// such sessions instead of the ones above.
//
// Overwrites the sample rate, bit depth, timecode rate and session start
// from the older audio and clock settings blocks; false when the session is
// not of that generation or the blocks do not have those layouts.
bool readSessionTimecode(PTXReader& reader);
const std::map<int, std::string>& oldestTimecodeRates();
// Tracks of the counted registry by name; empty for other generations or
// when any row departs from the layout (a diagnostic names it).
std::map<std::string, PTXTrack> readTracks(const PTXReader& reader);
const std::map<int, std::pair<std::string, std::string>>& oldestTrackKinds();
// Timeline rows per track (its channel count): rows named after the track,
// or whose first clip's region name reduces to it by `channelBaseName`.
std::map<std::string, std::int64_t> readChannelFormats(const PTXReader& reader,
                                                       const std::map<std::string, PTXTrack>& tracks,
                                                       const std::vector<PTXRegion>& regions);
// The name without one channel suffix (".L", ".R", ".C", ".Ls", ".Rs", ".LFE",
// ".Lfe") and then without a trailing "-<digits>".
std::string channelBaseName(std::string_view name);
// Row of the first node set -> track and channel, from the playlist catalogue;
// empty when a row is listed twice.
std::map<std::int64_t, PTXReader::TrackBlockMapping> readLegacyTrackBlockMap(
    const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks);
// Every clip on the rows of the given node sets (the clip groups' inner timelines).
std::vector<PTXReader::ClipGroupMember> readLegacyClipGroupMembers(
    const PTXReader& reader, std::span<const PTXReader::OldestNodeSet> sets,
    const std::vector<PTXRegion>& regions, const std::map<std::int64_t, ClipGainEntry>& clipGains);
// Group clip position -> the part of the inner timelines it shows; empty
// when two spans share a position.
std::map<std::int64_t, PTXReader::ClipGroupPlacement> readLegacyClipGroupPlacements(
    const PTXReader& reader);
// The clips of the tracks, group clips replaced by the members they show.
// `clipGains` is keyed by region block offset (readRegionClipGains).
std::vector<PTXClipPlacement> readLegacyClipPlacements(const PTXReader& reader,
                                                       const std::map<std::string, PTXTrack>& tracks,
                                                       const std::vector<PTXRegion>& regions,
                                                       const std::map<std::int64_t, ClipGainEntry>& clipGains);
// The fades of the tracks. Throws the PTXReader::FadeSettingsError of readFadeSettings.
std::vector<PTXFade> readLegacyFades(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks);

}  // namespace PTXOldestGenerationReader
