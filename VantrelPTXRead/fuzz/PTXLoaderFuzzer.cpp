// libFuzzer target: loads the input as a Pro Tools session and runs every
// locator and session-level reader over it. A fault is an expected outcome; a
// crash, hang or sanitizer report is not.
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"
#include "VantrelPTXRead/Format/PTXBusPathLayouts.h"
#include "VantrelPTXRead/Format/PTXTrackMetadataLayout.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXRead/PTXAutomationLaneReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXFadeReader.h"
#include "VantrelPTXRead/PTXFolderReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMIDIEventReader.h"
#include "VantrelPTXRead/PTXMIDIReader.h"
#include "VantrelPTXRead/PTXMIDITrackReader.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/PTXOldestAutomationReader.h"
#include "VantrelPTXRead/PTXOldestGenerationReader.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXRead/PTXVideoReader.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Copies the fuzz input into one reader, loads it, and then runs the session readers over the
// result, throwing their output away. Readers that need earlier results get them: tracks, regions,
// playlists, the media pool and the video lanes flow forward, so the order of the calls matters.
// Two error types are caught close to the calls that raise them, and a position conversion error
// may also end the whole pass quietly. An exception no handler here matches leaves the function
// and ends the process, which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // libFuzzer's buffer is const and must stay unchanged, while loadBytes takes over a vector, so
    // the input is copied first. A size of 0 gives an empty vector that still goes to the loader.
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data), reinterpret_cast<const std::byte*>(data) + size);
    PTXReader reader("fuzz.ptx");
    try {
        reader.loadBytes(std::move(bytes));
    } catch (const VantrelError&) {
        // Returning 0 rather than -1 lets libFuzzer keep a refused input in its corpus when it
        // reached new code in the loader.
        return 0;
    }
    try {
        (void)PTXGenerationReader::detectGenerationLayout(reader);
        // Keyed by track name and reused by the folder, clip, fade, MIDI, mixer and routing calls
        // below, so it has to be read before them.
        const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
        (void)PTXGenerationReader::readCountedRegistryMarkedNames(reader);
        (void)PTXGenerationReader::readCountedRegistryStates(reader);
        (void)PTXGenerationReader::readRosterAudioFormat(reader);
        (void)PTXBlockLocator::readTrackRegistry(reader);
        (void)PTXBlockLocator::readTimelineOwners(reader);
        (void)PTXBlockLocator::readAudioRegions(reader);
        (void)PTXBlockLocator::readAudioPoolDescriptors(reader);
        (void)PTXBlockLocator::readAudioPoolSummary(reader);
        (void)PTXBlockLocator::readLegacyFadeBlocks(reader);
        (void)PTXBlockLocator::readMIDIRegions(reader);
        (void)PTXBlockLocator::readMIDITimelineRows(reader);
        (void)PTXBlockLocator::readMIDITrackIdentities(reader);
        (void)PTXBlockLocator::hasLegacyPlacementFamilies(reader);
        (void)PTXBlockLocator::readVideoRegionRows(reader);
        (void)PTXMarkerReader::readRowNames271A(reader);
        (void)PTXMarkerReader::readMeterMap(reader);
        (void)PTXMarkerReader::readMarkers(reader);
        (void)reader.readPanDepth();
        (void)PTXFolderReader::readFolderStructure(reader, tracks);
        // The timeline reader.
        const auto regions = PTXRegionReader::readPlaylistRegionLists(reader);
        (void)PTXRegionReader::readPlaylistRegionRows(reader);
        (void)PTXRegionReader::readRegionLists(reader, 4);
        (void)PTXClipGainReader::readRegionClipGains(reader);
        (void)PTXTimelineReader::readClipNames(reader, tracks);
        (void)PTXTimelineReader::readClipPlacements(reader, tracks, regions);
        // The outer handler does not name this error, so it is caught here; the readers that
        // follow then still run on a session whose fade settings are refused.
        try {
            (void)PTXFadeReader::readFades(reader, tracks);
        } catch (const PTXReader::FadeSettingsError&) {
        }
        // The oldest generation's readers (they read whatever the blocks hold).
        const auto oldestTracks = PTXOldestGenerationReader::readTracks(reader);
        // Built from the oldest-generation tracks and the region lists, then handed to the
        // automation reader on the next line, which needs all three steps in this order.
        const auto channelCounts = PTXOldestGenerationReader::readChannelFormats(reader, oldestTracks, regions);
        (void)PTXOldestAutomationReader::readTrackAutomation(reader, oldestTracks, channelCounts);
        // Joins the two halves of the clip gain result: a binding of region 7 to row 2 stores
        // rows[2] under key 7. Without a clip gain result the map stays empty and the placement
        // reader still runs.
        std::map<std::int64_t, ClipGainEntry> gainsByRegion;
        if (const auto gains = PTXClipGainReader::readRegionClipGains(reader))
            for (const auto& [region, row] : gains->bindings) gainsByRegion[region] = gains->rows[static_cast<std::size_t>(row)];
        (void)PTXOldestGenerationReader::readLegacyClipPlacements(reader, oldestTracks, regions, gainsByRegion);
        try {
            (void)PTXOldestGenerationReader::readLegacyFades(reader, oldestTracks);
        } catch (const PTXReader::FadeSettingsError&) {
        }
        // The playlist reader wants bare names, so the keys are taken from the track map and the
        // track values dropped.
        std::set<std::string> trackNames;
        for (const auto& [name, track] : tracks) trackNames.insert(name);
        const auto playlists = PTXPlaylistReader::readPlaylistEntries(reader);
        (void)buildTrackPlaylistLayouts(PTXPlaylistReader::readAlternatePlaylistNames(reader, playlists, trackNames), {}, {});
        (void)PTXMIDIEventReader::readMIDIClipData(reader);
        (void)PTXMIDIReader::readMIDIGraph(reader, tracks);
        (void)PTXMIDITrackReader::readMIDIPlaylistGroups(reader, tracks);
        (void)PTXMIDITrackReader::readMIDITrackFlags(reader, tracks);
        (void)PTXMIDITrackReader::readMIDITrackIdentityMap(reader);
        // The mixer and routing reader.
        (void)PTXRoutingReader::readRouting(reader, tracks);
        (void)PTXMixerReader::readVolumeAutomation(reader, tracks);
        (void)PTXMixerReader::readMuteAutomation(reader, tracks);
        (void)PTXMixerReader::readPanAutomation(reader, tracks);
        (void)PTXMixerReader::readMIDITrackAutomation(reader, tracks);
        // Zero, a positive and a far negative position each go from ticks to samples and back. The
        // catch sits inside the loop because the outer one would skip the remaining positions and
        // every reader after them.
        for (const std::int64_t t : {std::int64_t{0}, std::int64_t{960000}, std::int64_t{-5'000'000'000}}) {
            try {
                (void)PTXTimeReader::ticksFromSamples(reader, PTXTimeReader::samplesFromTicks(reader, t));
            } catch (const PTXPositionConversionError&) {
            }
        }
        (void)PTXOldestGenerationReader::readSessionTimecode(reader);
        // The source media reader.
        const auto pool = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
        (void)PTXSourceMedia::readPoolEntriesFromDescriptorBlocks(reader);
        (void)PTXOlderPoolReader::readAudioPoolEntries(reader);
        (void)PTXSourceMedia::resolveUniquePoolEntryURLs(pool, {.path = "/media"},
                                                         [](const PlatformFileSystem::FileLocation&) { return false; });
        (void)PTXOlderPoolReader::readRegions(reader, static_cast<std::int64_t>(pool.size()));
        (void)PTXOlderPoolReader::readRegionRows(reader);
        (void)PTXOlderPoolReader::readRegionClipGain(reader);
        const auto videoFiles = PTXVideoReader::readVideoFiles(reader);
        // The track names are fixed and not taken from the session. The lanes found feed the next
        // call; the call after it passes one made-up file and no lanes, so the region reader also
        // sees a non-empty file list when the session yields none.
        const auto layout = PTXVideoReader::readVideoPlaylistLayouts(reader, {"Video 1", "Video 2"});
        (void)PTXVideoReader::readVideoRegions(reader, videoFiles, layout.lanes);
        (void)PTXVideoReader::readVideoRegions(reader, {{"a.mov", 100, std::nullopt}}, {});
        // A view of the bytes the reader holds, valid while it keeps this session. It hides the
        // outer vector of the same name, which was moved from at the load.
        const auto bytes = reader.sessionBytes();
        const auto& entries = reader.structureIndex()->entries;
        // Every index entry of this type is tried, unlike the two lookups below, which work on a
        // single entry or are skipped.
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
        if (const auto registry = PTXBlockLocator::readTrackRegistry(reader))
            for (const auto& row : *registry) {
                // Cuts out the row's own bytes, so the decoders below count from the row start: a
                // row from 1000 to 1600 gives 600 bytes, with session offset 1010 at index 10.
                // This relies on the row's end not lying before its offset.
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
                // Pan lanes are decoded only for owners the mixer state itself reports, each
                // against the same row bytes.
                if (const auto state = M::mixerState(rowBytes))
                    for (const auto& owner : state->panOwners) (void)M::surroundPanLanes(rowBytes, owner);
                (void)M::sendMixerState(rowBytes, 3);
                // The metadata layouts take the whole session and an absolute row offset, not the
                // row slice used above; mixing the two would shift every position. Both layouts
                // are tried on each row, independently of each other.
                if (const auto layout = PTXTrackMetadataLayout::init(bytes, row.offset))
                    (void)PTXTrackMetadataLayout::stateFieldOffset(*layout, bytes);
                if (const auto layout = PTXSecondaryTrackMetadataLayout::init(bytes, row.offset)) {
                    (void)PTXSecondaryTrackMetadataLayout::stateFieldOffset(*layout, bytes);
                    (void)PTXSecondaryTrackMetadataLayout::midiOrdinalFields(*layout, bytes);
                    (void)PTXSecondaryTrackMetadataLayout::instrumentOrdinalFields(*layout, bytes);
                }
                // The search starts at the payload, not at the row's first byte. Each lane goes
                // through both the volume and the pan check, whatever it controls, so each
                // validator also meets lanes meant for the other.
                for (const auto& lane : reader.childBlocks(0x260A, std::pair{row.payloadStart, row.end})) {
                    (void)PTXAutomationLaneReader::validateLane(reader, lane, "volume", 1);
                    (void)PTXAutomationLaneReader::validatePanLane(reader, lane, "pan");
                }
                for (const auto& record : reader.childBlocks(0x2015, std::pair{row.payloadStart, row.end}))
                    (void)PTXBlockLocator::readRoutingIdentity(reader, record);
            }
    } catch (const PTXPositionConversionError&) {
    }
    return 0;
}
