#pragma once

#include "VantrelPTXRead/PTXReader.h"

// Track automation of the oldest generation: volume, pan and mute lanes of the
// mixer state of each track row.

namespace PTXOldestAutomationReader {

std::optional<PTXReader::OldestTrackAutomation> readTrackAutomation(
    const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks,
    const std::map<std::string, std::int64_t>& channelCounts);
// Identity key -> track name from the counted registry, whose rows the
// oldest sessions hold twice; nothing when the copies or a row depart.
std::optional<std::map<std::string, std::string>> readOldestTrackNamesByIdentity(const PTXReader& reader);
// For a track row's payload [start, end): its identity key, or its mixer state.
std::optional<std::string> oldestTrackIdentityKey(const PTXReader& reader, std::int64_t start, std::int64_t end);
std::optional<PTXReader::BlockHeader> oldestMixerStateBlock(const PTXReader& reader, std::int64_t start,
                                                                   std::int64_t end);
std::optional<PTXReader::OldestMixerChildren> decodeOldestMixerState(const PTXReader& reader,
                                                                            const PTXReader::BlockHeader& state);
// The lanes of a pan owner (none, one or seven), or nothing.
std::optional<std::vector<PTXReader::BlockHeader>> oldestPanOwnerLanes(
    const PTXReader& reader, const PTXReader::BlockHeader& owner);
bool isOldestBreakpointLane(const PTXReader& reader, const PTXReader::BlockHeader& lane);
// Each point holds the value stored with the next breakpoint, the last the trailing value.
std::vector<QRBReadMutePoint> decodeOldestMuteLane(const PTXReader& reader,
                                                   const PTXReader::BlockHeader& lane);
std::vector<QRBReadPanPoint> decodeOldestPanLane(const PTXReader& reader,
                                                 const PTXReader::BlockHeader& lane);

}  // namespace PTXOldestAutomationReader
