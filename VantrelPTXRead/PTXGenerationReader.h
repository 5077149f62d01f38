#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The file generation, decided by the block type of the counted track
// registry's rows (0x2519), and the registry's tracks, marked names and rows.

namespace PTXGenerationReader {

// "oldest-0002", "legacy04-0004", "pt12.8-0006", "legacy07-0007", "modern", "unknown".
std::string_view generationName(PTXReader::GenerationLayout layout);
// The generation of a list of row block types; nothing when they are mixed.
std::optional<PTXReader::GenerationLayout> classifyGeneration(std::span<const std::uint16_t> rowBlockTypes);
// File generation and the counted track registry (0x2519).
std::optional<PTXReader::GenerationLayout> detectGenerationLayout(const PTXReader& reader);
std::optional<PTXReader::CountedRegistry> readCountedTrackRegistry(const PTXReader& reader);
std::optional<PTXReader::CountedRegistry> decodeCountedTrackRegistry(
    const PTXReader& reader, const PTXReader::BlockHeader& registry, std::int64_t countOffset,
    std::int64_t firstRecordOffset);
std::map<std::string, PTXTrack> readCountedRegistryTracks(const PTXReader& reader);
std::set<std::string> readCountedRegistryMarkedNames(const PTXReader& reader);
std::optional<std::vector<PTXReader::RowIdentity>> readCountedRegistryStates(const PTXReader& reader);
// The tracks the mix window hides: each view state (0x2589) of the window's lists
// (0x258A, nested in 0x2587) names its track by the u16 at +9 (its place in the counted
// registry) and keeps the track's shown flag at +11, 0 for a hidden track. A
// session without those lists hides nothing.
std::set<std::string> readHiddenTrackNames(const PTXReader& reader);

// The audio format the counted registry repeats after its rows: the float byte,
// the interleaved byte, the u16 bit depth, then two counted u16 lists, the bit
// depths and the channel counts of the session's files (empty in an empty
// session), followed by the 0x2716 block.
struct RosterAudioFormat {
    bool isFloat = false;
    bool interleaved = false;
    int bitDepth = 0;
    std::vector<int> fileBitDepths;
    std::vector<int> fileChannelCounts;
    friend bool operator==(const RosterAudioFormat&, const RosterAudioFormat&) = default;
};
// Nothing when the registry does not decode or its tail departs from that layout.
std::optional<RosterAudioFormat> readRosterAudioFormat(const PTXReader& reader);

}  // namespace PTXGenerationReader
