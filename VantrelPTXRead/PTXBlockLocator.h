#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The locators of the block families that the area readers stand on: track
// registry, timeline owners, region lists, the audio pool, fades, MIDI, the
// oldest generation's node sets, markers and video rows. A locator that finds
// a family's owner but not the layout it knows returns nothing and leaves a
// diagnostic naming the block and its offset in the de-scrambled session.

namespace PTXBlockLocator {

// Track registry (0x2624), timeline owners (0x1054) and routing identity.
std::optional<std::vector<ContainerAReader::BlockHeader>> readTrackRegistry(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::BlockHeader>> readTimelineOwners(const ContainerAReader& reader);
std::optional<std::string> readRoutingIdentity(const ContainerAReader& reader,
                                               const ContainerAReader::BlockHeader& record);
// Audio regions and the audio pool.
std::optional<std::vector<ContainerAReader::BlockHeader>> readAudioRegionRows(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::RegionRow>> readAudioRegions(const ContainerAReader& reader);
std::optional<ContainerAReader::AudioPoolOwner> readAudioPoolDescriptors(const ContainerAReader& reader);
std::optional<ContainerAReader::AudioPoolOwner> readAudioPoolSummary(const ContainerAReader& reader);
// Counted row families.
std::optional<std::vector<ContainerAReader::BlockHeader>> readFadeRows(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::BlockHeader>> readLegacyFadeBlocks(const ContainerAReader& reader);
inline bool hasLegacyFadeBlocks(const ContainerAReader& reader) {
    return PTXBlockLocator::readLegacyFadeBlocks(reader).has_value();
}
std::optional<std::vector<ContainerAReader::RegionRow>> readMIDIRegions(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::BlockHeader>> readMIDITimelineRows(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::MIDITrackIdentity>> readMIDITrackIdentities(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::OldestNodeSet>> readOldestNodeSets(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::OldestReferenceRow>> readLegacyClipGroups(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::BlockHeader>> readPlaylistCatalogue(const ContainerAReader& reader);
bool hasLegacyPlacementFamilies(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::BlockHeader>> readMarkerRows(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::RegionRow>> readVideoRegionRows(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::BlockHeader>> readNamedRows271A(const ContainerAReader& reader);

}  // namespace PTXBlockLocator
