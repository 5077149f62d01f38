#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The locators of the block families that the area readers stand on: track
// registry, timeline owners, region lists, the audio pool, fades, MIDI, the
// oldest generation's node sets, markers and video rows. A locator that finds
// a family's owner but not the layout it knows returns nothing and leaves a
// diagnostic naming the block and its offset in the de-scrambled session.

namespace PTXBlockLocator {

// Track registry (0x2624), timeline owners (0x1054) and routing identity.
std::optional<std::vector<PTXReader::BlockHeader>> readTrackRegistry(const PTXReader& reader);
std::optional<std::vector<PTXReader::BlockHeader>> readTimelineOwners(const PTXReader& reader);
std::optional<std::string> readRoutingIdentity(const PTXReader& reader,
                                               const PTXReader::BlockHeader& record);
// Audio regions and the audio pool.
std::optional<std::vector<PTXReader::BlockHeader>> readAudioRegionRows(const PTXReader& reader);
std::optional<std::vector<PTXReader::RegionRow>> readAudioRegions(const PTXReader& reader);
std::optional<PTXReader::AudioPoolOwner> readAudioPoolDescriptors(const PTXReader& reader);
std::optional<PTXReader::AudioPoolOwner> readAudioPoolSummary(const PTXReader& reader);
// Counted row families.
std::optional<std::vector<PTXReader::BlockHeader>> readFadeRows(const PTXReader& reader);
std::optional<std::vector<PTXReader::BlockHeader>> readLegacyFadeBlocks(const PTXReader& reader);
inline bool hasLegacyFadeBlocks(const PTXReader& reader) {
    return PTXBlockLocator::readLegacyFadeBlocks(reader).has_value();
}
std::optional<std::vector<PTXReader::RegionRow>> readMIDIRegions(const PTXReader& reader);
std::optional<std::vector<PTXReader::BlockHeader>> readMIDITimelineRows(const PTXReader& reader);
std::optional<std::vector<PTXReader::MIDITrackIdentity>> readMIDITrackIdentities(const PTXReader& reader);
std::optional<std::vector<PTXReader::OldestNodeSet>> readOldestNodeSets(const PTXReader& reader);
std::optional<std::vector<PTXReader::OldestReferenceRow>> readLegacyClipGroups(const PTXReader& reader);
std::optional<std::vector<PTXReader::BlockHeader>> readPlaylistCatalogue(const PTXReader& reader);
bool hasLegacyPlacementFamilies(const PTXReader& reader);
std::optional<std::vector<PTXReader::BlockHeader>> readMarkerRows(const PTXReader& reader);
std::optional<std::vector<PTXReader::RegionRow>> readVideoRegionRows(const PTXReader& reader);
std::optional<std::vector<PTXReader::BlockHeader>> readNamedRows271A(const PTXReader& reader);

}  // namespace PTXBlockLocator
