#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The file generation, decided by the block type of the counted track
// registry's rows (0x2519), and the registry's tracks, marked names and rows.

namespace PTXGenerationReader {

// "oldest-0002", "legacy04-0004", "pt12.8-0006", "legacy07-0007", "modern", "unknown".
std::string_view generationName(ContainerAReader::GenerationLayout layout);
// The generation of a list of row block types; nothing when they are mixed.
std::optional<ContainerAReader::GenerationLayout> classifyGeneration(std::span<const std::uint16_t> rowBlockTypes);
// File generation and the counted track registry (0x2519).
std::optional<ContainerAReader::GenerationLayout> detectGenerationLayout(const ContainerAReader& reader);
std::optional<ContainerAReader::CountedRegistry> readCountedTrackRegistry(const ContainerAReader& reader);
std::optional<ContainerAReader::CountedRegistry> decodeCountedTrackRegistry(
    const ContainerAReader& reader, const ContainerAReader::BlockHeader& registry, std::int64_t countOffset,
    std::int64_t firstRecordOffset);
std::map<std::string, PTXTrack> readCountedRegistryTracks(const ContainerAReader& reader);
std::set<std::string> readCountedRegistryMarkedNames(const ContainerAReader& reader);
std::optional<std::vector<ContainerAReader::RowIdentity>> readCountedRegistryStates(const ContainerAReader& reader);

}  // namespace PTXGenerationReader
