#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// Track automation of the oldest generation: volume, pan and mute lanes of the
// mixer state of each track row.

namespace PTXOldestAutomationReader {

std::optional<ContainerAReader::OldestTrackAutomation> readTrackAutomation(
    const ContainerAReader& reader, const std::map<std::string, PTXTrack>& tracks,
    const std::map<std::string, std::int64_t>& channelCounts);
// Identity key -> track name from the counted registry, whose rows the
// oldest sessions hold twice; nothing when the copies or a row depart.
std::optional<std::map<std::string, std::string>> readOldestTrackNamesByIdentity(const ContainerAReader& reader);
// For a track row's payload [start, end): its identity key, or its mixer state.
std::optional<std::string> oldestTrackIdentityKey(const ContainerAReader& reader, std::int64_t start, std::int64_t end);
std::optional<ContainerAReader::BlockHeader> oldestMixerStateBlock(const ContainerAReader& reader, std::int64_t start,
                                                                   std::int64_t end);
std::optional<ContainerAReader::OldestMixerChildren> decodeOldestMixerState(const ContainerAReader& reader,
                                                                            const ContainerAReader::BlockHeader& state);
// The lanes of a pan owner (none, one or seven), or nothing.
std::optional<std::vector<ContainerAReader::BlockHeader>> oldestPanOwnerLanes(
    const ContainerAReader& reader, const ContainerAReader::BlockHeader& owner);
bool isOldestBreakpointLane(const ContainerAReader& reader, const ContainerAReader::BlockHeader& lane);
// Each point holds the value stored with the next breakpoint, the last the trailing value.
std::vector<QRBReadMutePoint> decodeOldestMuteLane(const ContainerAReader& reader,
                                                   const ContainerAReader::BlockHeader& lane);
std::vector<QRBReadPanPoint> decodeOldestPanLane(const ContainerAReader& reader,
                                                 const ContainerAReader::BlockHeader& lane);

}  // namespace PTXOldestAutomationReader
