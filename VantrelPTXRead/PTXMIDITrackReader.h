#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The MIDI playlists: the MIDI timeline rows given to MIDI and Instrument
// tracks, their names, active playlist and timebase, and the track identities.

namespace PTXMIDITrackReader {

std::vector<PTXReader::MIDIPlaylistGroup> readMIDIPlaylistRows(const PTXReader& reader,
                                                                      const std::map<std::string, PTXTrack>& tracks);
std::map<std::string, std::array<std::byte, 8>> readCountedMIDIIdentities(const PTXReader& reader);
std::optional<std::vector<PTXReader::MIDIPlaylistGroup>> readMIDIPlaylistsByOrdinals(
    const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks);
std::optional<std::string> readTimelineRowName(const PTXReader& reader, std::int64_t payloadStart,
                                               std::int64_t end);
std::vector<std::string> readMIDIRegionNames(const PTXReader& reader);
std::optional<std::string> readShortName(const PTXReader& reader, std::int64_t offset);
std::optional<std::string> trackForTimelineIdentity(const PTXReader& reader, std::int64_t payloadStart,
                                                    std::int64_t end,
                                                    const std::map<std::array<std::byte, 8>, std::string>& table);
std::optional<std::string> dominantRegionName(const PTXReader& reader, std::int64_t payloadStart,
                                              std::int64_t end, const std::vector<std::string>& regionNames);
// Views of the MIDI playlists for the import: names per track (two or more),
// the same with the active index, the timebase flag of non-active playlists
// and the track names to correct (counted-registry name -> name the user sees).
std::map<std::string, std::vector<std::string>> readMIDIPlaylistGroupNames(
    const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks);
std::map<std::string, std::pair<std::vector<std::string>, std::int64_t>> readMIDIPlaylistGroups(
    const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks);
std::map<std::string, bool> readMIDITrackFlags(const PTXReader& reader,
                                               const std::map<std::string, PTXTrack>& tracks);
std::map<std::string, std::string> readMIDITrackIdentityMap(const PTXReader& reader);
std::vector<std::string> hexBytes(std::span<const std::byte> bytes);

}  // namespace PTXMIDITrackReader
