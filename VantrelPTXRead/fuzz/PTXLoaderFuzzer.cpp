// libFuzzer target: loads the input as a Pro Tools session and runs every
// locator and session-level reader over it. A fault is an expected outcome; a
// crash, hang or sanitizer report is not.
#include "VantrelPTXRead/ContainerAReader.h"

#include <cstddef>
#include <cstdint>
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
        for (const std::int64_t t : {std::int64_t{0}, std::int64_t{960000}, std::int64_t{-5'000'000'000}}) {
            try {
                (void)reader.ticksFromSamples(reader.samplesFromTicks(t));
            } catch (const ContainerAReader::ConversionFault&) {
            }
        }
        if (const auto registry = reader.readTrackRegistry())
            for (const auto& row : *registry) {
                for (const auto& lane : reader.childBlocks(0x260A, std::pair{row.payloadStart, row.end})) {
                    (void)reader.validateLane(lane, "volume", 1);
                    (void)reader.validatePanLane(lane, "pan");
                }
                for (const auto& record : reader.childBlocks(0x2015, std::pair{row.payloadStart, row.end}))
                    (void)reader.readRoutingIdentity(record);
            }
    } catch (const ContainerAReader::ConversionFault&) {
    }
    return 0;
}
