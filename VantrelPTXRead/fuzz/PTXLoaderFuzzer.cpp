// libFuzzer target: loads the input as a Pro Tools session and runs every
// locator and session-level reader over it. A fault is an expected outcome; a
// crash, hang or sanitizer report is not.
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"
#include "VantrelPTXRead/Format/PTXBusPathLayouts.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data), reinterpret_cast<const std::byte*>(data) + size);
    ContainerAReader reader("fuzz.ptx");
    try {
        reader.loadBytes(std::move(bytes));
    } catch (const VantrelError&) {
        return 0;
    }
    try {
        (void)reader.detectGenerationLayout();
        const auto tracks = reader.readCountedRegistryTracks();
        (void)reader.readCountedRegistryMarkedNames();
        (void)reader.readCountedRegistryStates();
        (void)reader.readTrackRegistry();
        (void)reader.readTimelineOwners();
        (void)reader.readAudioRegions();
        (void)reader.readAudioPoolDescriptors();
        (void)reader.readAudioPoolSummary();
        (void)reader.readLegacyFadeBlocks();
        (void)reader.readMIDIRegions();
        (void)reader.readMIDITimelineRows();
        (void)reader.readMIDITrackIdentities();
        (void)reader.hasLegacyPlacementFamilies();
        (void)reader.readVideoRegionRows();
        (void)reader.readRowNames271A();
        (void)reader.readMeterMap();
        (void)reader.readMarkers();
        (void)reader.readPanDepth();
        (void)reader.readFolderStructure(tracks);
        // The timeline reader.
        const auto regions = reader.readPlaylistRegionLists();
        (void)reader.readPlaylistRegionRows();
        (void)reader.readRegionLists(4);
        (void)reader.readRegionClipGains();
        (void)reader.readClipNames(tracks);
        (void)reader.readClipPlacements(tracks, regions);
        try {
            (void)reader.readFades(tracks);
        } catch (const ContainerAReader::FadeSettingsError&) {
        }
        // The oldest generation's readers (they read whatever the blocks hold).
        const auto oldestTracks = reader.readTracks();
        const auto channelCounts = reader.readChannelFormats(oldestTracks, regions);
        (void)reader.readTrackAutomation(oldestTracks, channelCounts);
        std::map<std::int64_t, ClipGainEntry> gainsByRegion;
        if (const auto gains = reader.readRegionClipGains())
            for (const auto& [region, row] : gains->bindings) gainsByRegion[region] = gains->rows[static_cast<std::size_t>(row)];
        (void)reader.readLegacyClipPlacements(oldestTracks, regions, gainsByRegion);
        try {
            (void)reader.readLegacyFades(oldestTracks);
        } catch (const ContainerAReader::FadeSettingsError&) {
        }
        std::set<std::string> trackNames;
        for (const auto& [name, track] : tracks) trackNames.insert(name);
        const auto playlists = reader.readPlaylistEntries();
        (void)buildTrackPlaylistLayouts(reader.readAlternatePlaylistNames(playlists, trackNames), {}, {});
        (void)reader.readMIDIClipData();
        (void)reader.readMIDIGraph(tracks);
        (void)reader.readMIDIPlaylistGroups(tracks);
        (void)reader.readMIDITrackFlags(tracks);
        (void)reader.readMIDITrackIdentityMap();
        // The mixer and routing reader.
        (void)PTXRoutingReader::readRouting(reader, tracks);
        (void)PTXMixerReader::readVolumeAutomation(reader, tracks);
        (void)PTXMixerReader::readMuteAutomation(reader, tracks);
        (void)PTXMixerReader::readPanAutomation(reader, tracks);
        (void)PTXMixerReader::readMIDITrackAutomation(reader, tracks);
        for (const std::int64_t t : {std::int64_t{0}, std::int64_t{960000}, std::int64_t{-5'000'000'000}}) {
            try {
                (void)reader.ticksFromSamples(reader.samplesFromTicks(t));
            } catch (const PTXPositionConversionError&) {
            }
        }
        (void)reader.readSessionTimecode();
        // The source media reader.
        const auto pool = reader.readPoolEntriesFromDescriptorOwners();
        (void)reader.readPoolEntriesFromDescriptorBlocks();
        (void)reader.readAudioPoolEntries();
        (void)PTXSourceMedia::resolveUniquePoolEntryURLs(pool, {.path = "/media"},
                                                         [](const PlatformFileSystem::FileLocation&) { return false; });
        (void)reader.readRegions(static_cast<std::int64_t>(pool.size()));
        (void)reader.readRegionRows();
        (void)reader.readRegionClipGain();
        const auto videoFiles = reader.readVideoFiles();
        const auto layout = reader.readVideoPlaylistLayouts({"Video 1", "Video 2"});
        (void)reader.readVideoRegions(videoFiles, layout.lanes);
        (void)reader.readVideoRegions({{"a.mov", 100, std::nullopt}}, {});
        const auto bytes = reader.sessionBytes();
        const auto& entries = reader.structureIndex()->entries;
        for (const auto& entry : entries)
            if (entry.contentType == 0x103A) (void)PTXSourceMedia::rebuildSourcePaths(entry.payloadStart, entry.end, reader);
        if (const auto catalog = PTXStructureIndex::uniqueEntry(entries, 0x2603)) {
            (void)PTXBusCatalogLayout::init(bytes, *catalog);
            (void)PTXBusCatalogLayout::explain(bytes, *catalog);
        }
        if (const auto paths = PTXStructureIndex::uniqueEntry(entries, 0x1022)) {
            (void)PTXBusMirrorLayout::init(bytes, *paths);
            if (const auto layout = PTXHardwarePathLayout::readPathRows(bytes, *paths))
                (void)PTXHardwarePathLayout::init(bytes, *layout);
        }
        if (const auto registry = reader.readTrackRegistry())
            for (const auto& row : *registry) {
                const auto rowBytes = bytes.subspan(static_cast<std::size_t>(row.offset),
                                                    static_cast<std::size_t>(row.end - row.offset));
                namespace M = PTXTrackMixerLayout;
                (void)M::decodeInputField(rowBytes);
                (void)M::routingInjection(rowBytes);
                (void)M::decodeSendSlots(rowBytes);
                (void)M::soloOwner(rowBytes);
                (void)M::activeState(rowBytes);
                (void)M::midiActiveState(rowBytes);
                (void)M::decodeSoloSafeState(rowBytes);
                (void)M::folderDisplay(rowBytes);
                if (const auto state = M::mixerState(rowBytes))
                    for (const auto& owner : state->panOwners) (void)M::surroundPanLanes(rowBytes, owner);
                (void)M::sendMixerState(rowBytes, 3);
                if (const auto layout = PTXTrackMetadataLayout::init(bytes, row.offset))
                    (void)PTXTrackMetadataLayout::stateFieldOffset(*layout, bytes);
                if (const auto layout = PTXSecondaryTrackMetadataLayout::init(bytes, row.offset)) {
                    (void)PTXSecondaryTrackMetadataLayout::stateFieldOffset(*layout, bytes);
                    (void)PTXSecondaryTrackMetadataLayout::midiOrdinalFields(*layout, bytes);
                    (void)PTXSecondaryTrackMetadataLayout::instrumentOrdinalFields(*layout, bytes);
                }
                for (const auto& lane : reader.childBlocks(0x260A, std::pair{row.payloadStart, row.end})) {
                    (void)reader.validateLane(lane, "volume", 1);
                    (void)reader.validatePanLane(lane, "pan");
                }
                for (const auto& record : reader.childBlocks(0x2015, std::pair{row.payloadStart, row.end}))
                    (void)reader.readRoutingIdentity(record);
            }
    } catch (const PTXPositionConversionError&) {
    }
    return 0;
}
