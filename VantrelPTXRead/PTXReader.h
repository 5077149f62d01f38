#pragma once

#include "VantrelCore/Model/QRBVideoClip.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelCore/Rules/QRBReadPoints.h"
#include "VantrelPTXRead/Format/PTXDiagnostic.h"
#include "VantrelPTXRead/Format/PTXSessionHeader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXPlaylistInfo.h"
#include "VantrelPTXRead/PTXReadError.h"
#include "VantrelPTXRead/PTXReadModel.h"
#include "VantrelPTXRead/PTXSourceMediaModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// A loaded Pro Tools session (.ptx): the de-scrambled bytes of the whole file
// (offset n is file offset n), the index of its top-level blocks, the session
// settings read at load, the reader primitives over those bytes, and the
// records that the area readers return. The area readers are namespaces of
// free functions over a loaded session, each in its own header, each using only
// the areas below it: PTXBlockLocator, PTXGenerationReader, PTXTimeReader and
// PTXAutomationLaneReader at the bottom; the timeline (PTXTimelineRowReader,
// PTXClipGroupReader, PTXTimelineReader, PTXFadeReader, PTXClipGainReader,
// PTXPlaylistReader, PTXRegionReader), markers, folders, MIDI (PTXMIDIEventReader,
// PTXMIDITrackReader, PTXMIDIReader), source media (PTXSourceMedia,
// PTXOlderPoolReader, PTXVideoReader), the oldest generation
// (PTXOldestGenerationReader, PTXOldestAutomationReader) and the mixer and routing.
//
// Faults: a file that is not one chain of blocks fails the load. A damaged area
// block does not stop reading: the first fault message is kept (`firstFault`)
// and the import throws it after its last area read. A locator that finds a
// family's owner but not the layout it knows returns nothing and leaves a
// diagnostic naming the block and its offset in the de-scrambled session.
class PTXReader {
public:
    static constexpr std::int64_t ticksPerQuarterNote = 960000;

    // A parsed block header; `end` is always offset + 7 + size.
    struct BlockHeader {
        std::int64_t offset = 0;
        std::uint16_t blockType = 0;
        std::uint32_t size = 0;
        std::uint16_t contentType = 0;
        std::int64_t payloadStart = 0;
        std::int64_t end = 0;
        friend bool operator==(const BlockHeader&, const BlockHeader&) = default;
    };

    // A layout a locator did not recognise: the family, the block's offset in the
    // de-scrambled session and a complete sentence.
    using Diagnostic = PTXDiagnostic;

    // The file generation, decided by the block type of the counted registry's
    // rows. `unknown`: the registry lists no row, so nothing tells the generation
    // and no generation-specific layout may be assumed.
    enum class GenerationLayout { oldest0002, legacy04_0004, pt12_8_0006, legacy07_0007, modern, unknown };

    struct PTXTempoEntry {
        std::int64_t tickPosition = 0;
        std::optional<std::int64_t> samplePosition;
        double bpm = 120;
        friend bool operator==(const PTXTempoEntry&, const PTXTempoEntry&) = default;
    };
    struct TempoMap {
        std::vector<PTXTempoEntry> entries;
        double startOffsetSeconds = 0;  // where tick 0 lies on the sample timeline
    };

    struct PTXMeterEntry {
        std::int64_t tickPosition = 0;
        std::int64_t bar = 1;
        std::int64_t numerator = 4;
        std::int64_t denominator = 4;
        friend bool operator==(const PTXMeterEntry&, const PTXMeterEntry&) = default;
    };

    struct PTXMarker {
        std::int64_t number = 0;
        std::string name;
        std::optional<std::string> comment;
        std::int64_t rulerIndex = 0;
        std::int64_t startSamples = 0;
        std::optional<std::int64_t> endSamples;
        std::optional<std::array<std::uint8_t, 3>> color;
        std::optional<std::int64_t> startTicks;
        std::optional<std::int64_t> endTicks;
        friend bool operator==(const PTXMarker&, const PTXMarker&) = default;
    };

    struct CountedRegistry {
        std::vector<BlockHeader> rows;                               // first-list rows, then further rows
        std::vector<std::pair<std::string, std::uint16_t>> names;  // name records: name, code
        std::int64_t tail = 0;  // the first byte after the further rows
        std::int64_t end = 0;   // the registry block's end
        friend bool operator==(const CountedRegistry&, const CountedRegistry&) = default;
    };
    struct RowIdentity {
        BlockHeader row;
        std::string name;
        std::int64_t identityOffset = 0;  // offset of the row's 8 identity bytes
    };

    struct RegionRow {
        BlockHeader row;
        BlockHeader region;  // the 0x2628 region record the row wraps
    };

    struct AudioPoolDescriptorOwner {
        BlockHeader descriptor;
        BlockHeader closingRecord;
    };
    struct AudioPoolOwner {
        BlockHeader owner;
        std::int64_t fileCount = 0;
        BlockHeader nameTable;
        std::vector<AudioPoolDescriptorOwner> descriptors;
        std::optional<BlockHeader> closingNameTable;
    };

    struct MIDITrackIdentity {
        BlockHeader identityBlock;
        std::int64_t identityOffset = 0;
    };

    struct OldestNodeItem {
        BlockHeader item;
        BlockHeader record;
        bool isFade = false;
    };
    struct OldestNodeRow {
        BlockHeader row;
        std::vector<OldestNodeItem> items;
    };
    struct OldestNodeSet {
        BlockHeader owner;
        std::vector<OldestNodeRow> rows;
    };
    struct OldestReferenceRow {
        BlockHeader row;
        BlockHeader region;
        std::vector<BlockHeader> members;
    };

    struct LaneCheck {
        std::uint32_t count = 0;
        std::int64_t firstBreakpoint = 0;
    };

    explicit PTXReader(std::filesystem::path fileURL);

    // Reads, de-scrambles and indexes the file and reads the creator record and
    // session header. Throws PlatformFileIO::Failure when the file cannot be read
    // and PTXStructureIndex::Fault when it is not one chain of blocks.
    PTXReader& load();
    // The same steps over bytes already in memory (the file's bytes as stored).
    PTXReader& loadBytes(std::vector<std::byte> fileBytes);
    // Lets go of the session's bytes and their structure index once nothing more
    // is read from them (a session of 100,000 clips is some 100 MB): the header,
    // settings, faults and diagnostics read so far stay; a later read finds no block.
    void releaseBytes();

    // Undoes the page-wise scrambling keyed by the byte at offset 19.
    static std::vector<std::byte> descramble(std::span<const std::byte> bytes);
    static void descrambleInPlace(std::span<std::byte> bytes);

    // Keeps the message as the first fault unless one is kept already.
    void recordFault(std::string message);
    // Adds a diagnostic unless the same one is already listed.
    void noteDiagnostic(Diagnostic diagnostic) const;

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::span<const std::byte> sessionBytes() const { return sessionBytes_; }
    const std::optional<PTXStructureIndex>& structureIndex() const { return structureIndex_; }
    std::int64_t sampleRate() const { return settings_.sampleRate; }
    std::optional<int> bitDepth() const { return settings_.bitDepth; }
    const std::optional<std::string>& timecodeRateName() const { return settings_.timecodeRateName; }
    std::optional<int> timecodeRateCode() const { return settings_.timecodeRateCode; }
    std::optional<double> sessionStartSeconds() const { return settings_.sessionStartSeconds; }
    std::optional<double> sessionLengthSeconds() const { return settings_.sessionLengthSeconds; }
    std::optional<int> timeScaleCode() const { return settings_.timeScaleCode; }
    std::optional<bool> clipColorFromTrack() const { return settings_.clipColorFromTrack; }
    double sessionTempo() const { return settings_.sessionTempo; }
    // The settings above as one record; the oldest generation's reader replaces
    // them from blocks of its own layout.
    const PTXSessionHeader::Settings& sessionSettings() const { return settings_; }
    void setSessionSettings(PTXSessionHeader::Settings settings) { settings_ = std::move(settings); }
    const std::optional<std::string>& creatorVersion() const { return creator_.version; }
    const std::optional<std::string>& creatorProduct() const { return creator_.product; }
    const std::optional<std::string>& creatorPlatform() const { return creator_.platform; }
    const std::optional<PTXReadError>& firstFault() const { return firstFault_; }
    // Every fault message recorded, in order (the first is also firstFault), so
    // that an import skipping damaged elements can report each one.
    const std::vector<std::string>& recordedFaults() const { return recordedFaults_; }
    const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }

    // Reader primitives over the session bytes; none throws.
    std::optional<BlockHeader> blockHeader(std::int64_t offset) const;
    std::vector<BlockHeader> childBlocks(std::uint16_t contentType,
                                         std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt) const;
    void scanChildBlocks(std::uint16_t contentType, std::int64_t start, std::int64_t end,
                         std::vector<BlockHeader>& found) const;
    std::optional<std::string> lengthPrefixedString(std::int64_t offset) const;
    std::uint32_t readLittleEndian(std::int64_t offset, int width) const;
    std::int64_t readBiasedPosition40(std::int64_t offset) const;
    // The top-level blocks of the index (none before a load), and the only one of
    // a content type (and block type); nothing when none or several match.
    std::span<const PTXStructureIndex::Entry> entries() const;
    std::optional<PTXStructureIndex::Entry> singleEntry(std::uint16_t contentType,
                                                        std::optional<std::uint16_t> blockType = std::nullopt) const;
    // The tempo map as PTXTimeReader built it for this load; emptied by every load.
    std::optional<TempoMap>& tempoMapCache() const { return cachedTempoMap_; }

    // Session header and creator record.
    void readCreatorInfo();
    void parseCreatorInfo(const BlockHeader& record);
    void parseSessionHeader();
    std::optional<double> readPanDepth() const;

    struct RegionRecordValues {
        std::int64_t value2 = 0;  // where the region starts in its source
        std::int64_t value4 = 0;  // its length
        std::optional<std::int64_t> value3;
    };

    struct RegionClipGains {
        std::vector<ClipGainEntry> rows;
        std::map<std::int64_t, std::int64_t> bindings;
    };

    // Clip groups. A group clip on a track shows part of an inner timeline whose
    // clips lie on the rows of the timeline owners after the first (the member
    // rows). Per group: its spans keyed by the group clip's timeline position,
    // and the clip-gain row of the group's region.
    struct ClipGroupPlacement {
        std::int64_t innerStartSamples = 0;  // start of the shown part on the inner timeline
        std::int64_t lengthSamples = 0;
        std::int64_t memberRowIndex = 0;
        friend bool operator==(const ClipGroupPlacement&, const ClipGroupPlacement&) = default;
    };
    struct ClipGroupRegionInfo {
        std::map<std::int64_t, ClipGroupPlacement> members;
        std::optional<ClipGainEntry> clipGain;
    };
    // One clip record of a member row.
    struct ClipGroupMemberModern {
        std::string regionName;
        std::int64_t regionIndex = 0;
        std::int64_t positionSamples = 0;  // on the inner timeline, as stored
        std::int64_t lengthSamples = 0;
        std::int64_t sourceStartSamples = 0;
        double gainDB = 0;
        std::optional<std::vector<std::pair<std::int64_t, double>>> gainBreakpoints;
        bool isMuted = false;
        std::string sourceFile;
    };
    using ClipGroupMemberRows = std::vector<std::vector<ClipGroupMemberModern>>;
    // What the expansion of one grouped clip record needs besides the record.
    struct GroupExpansion {
        const ClipGroupMemberRows& memberRows;
        const std::vector<ClipGroupRegionInfo>& groups;
        const std::map<std::string, std::int64_t>& rowCounts;  // timeline rows per track
        std::map<std::string, std::int64_t>& counters;        // grouped records seen per track channel
        const std::vector<PTXRegion>& regions;
        const std::map<std::int64_t, ClipGainEntry>& clipGains;
    };
    struct GroupedRecord {
        BlockHeader record;
        std::int64_t itemEnd = 0;
        std::string trackName;
        std::int64_t channelIndex = 0;
        bool tickBased = false;
    };

    // Fades. A fade-settings record of the fade owner (0x2630) gives a fade's
    // direction, curve, shape, length and slope; a fade record among the
    // timeline's clip records (byte 44 = 1) gives its track and position and
    // names its settings record by index.
    struct FadeSettingsEntry {
        std::uint8_t durationMode = 0;
        std::string direction;  // "crossfade", "fade_out", "fade_in"
        std::string curve;      // "standard", "equal_power", "equal_gain", "custom"
        std::string shape;      // "standard", "s_curve"
        std::int64_t durationSamples = 0;
        std::optional<std::int64_t> leadInSamples;  // absent for duration mode 16
        double curveSlope = 0;
        friend bool operator==(const FadeSettingsEntry&, const FadeSettingsEntry&) = default;
    };
    // A fade-settings record this reader cannot decode: no fade of the session
    // can be trusted, so the fade readers end with it.
    struct FadeSettingsError : VantrelError {
        static constexpr std::string_view domain = "Vantrel.Source";
        static constexpr int code = 1;
        using VantrelError::VantrelError;
    };

  // kind, format

    struct TrackBlockMapping {
        std::string trackName;
        std::int64_t channelIndex = 0;
        friend bool operator==(const TrackBlockMapping&, const TrackBlockMapping&) = default;
    };
    struct ClipGroupMember {
        std::string regionName;
        std::int64_t regionIndex = 0;
        std::int64_t positionSamples = 0;
        std::int64_t lengthSamples = 0;
        double gainDB = 0;
        bool isMuted = false;
        std::string sourceFile;
    };

    // Track automation of the oldest generation: per track name the volume, the
    // pan of the first and second pan owner and the mute points, positions as
    // stored. All or nothing: a track row or mixer state that departs from the
    // layout gives nothing, with a diagnostic naming it.
    struct OldestMixerChildren {
        std::array<std::optional<BlockHeader>, 3> lanes;  // volume, mute, a third lane only checked
        std::array<BlockHeader, 2> panOwners;
        std::optional<BlockHeader> trailingLane;  // only checked
    };
    struct OldestTrackAutomation {
        std::map<std::string, std::vector<PTXVolumeTransition>> volume;
        std::map<std::string, std::vector<QRBReadPanPoint>> pan;
        std::map<std::string, std::vector<QRBReadPanPoint>> panRight;
        std::map<std::string, std::vector<QRBReadMutePoint>> mute;
    };

    // MIDI event chunks of the 0x2000 blocks: one entry per "MdChun" chunk, whose
    // position is the chunk ordinal a MIDI region names.
    struct MIDINoteRecord {
        std::int64_t positionTick = 0;
        std::int64_t lengthTick = 0;
        std::int64_t pitch = 0;
        std::int64_t velocity = 0;
        friend bool operator==(const MIDINoteRecord&, const MIDINoteRecord&) = default;
    };
    struct MIDIControllerLane {
        std::int64_t controllerType = 0;
        std::int64_t controllerNumber = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> events;
        friend bool operator==(const MIDIControllerLane&, const MIDIControllerLane&) = default;
    };
    struct MIDIClipData {
        std::vector<MIDINoteRecord> notes;
        std::vector<MIDIControllerLane> controllerLanes;
        std::vector<std::byte> clipID;
    };
    struct MIDIChunkHeader {
        std::string_view tag;
        std::int64_t dataStart = 0;
        std::uint16_t field = 0;
        std::uint32_t size = 0;
    };

    // MIDI playlists: one record per MIDI timeline row given to a MIDI or
    // Instrument track, by the tracks' ordinal lists or else by identities and names.
    struct MIDIPlaylistGroup {
        std::string trackName;
        std::string playlistName;
        bool isActive = false;
        BlockHeader row;
    };

    // The MIDI read graph: a placement per timeline item placing a MIDI region,
    // a pool source per region no item places.
    struct MIDIClipPlacement {
        std::string trackName;
        std::string regionName;
        std::int64_t positionTick = 0;
        std::int64_t lengthTick = 0;
        bool isMuted = false;
        std::int64_t sourceOffsetTick = 0;
        std::vector<MIDINoteRecord> notes;
        std::vector<MIDIControllerLane> controllerLanes;
        std::int64_t regionIndex = 0;
        std::int64_t mdChunOrdinal = 0;
        std::vector<std::byte> regionUUID;
        std::vector<std::byte> clipID;
        std::optional<std::string> playlistName;
    };
    struct MIDIPoolSource {
        std::string name;
        std::int64_t lengthTick = 0;
        std::int64_t sourceOffsetTick = 0;
        std::vector<MIDINoteRecord> notes;
        std::vector<MIDIControllerLane> controllerLanes;
        std::int64_t regionIndex = 0;
        std::int64_t mdChunOrdinal = 0;
        std::vector<std::byte> regionUUID;
        std::vector<std::byte> clipID;
    };
    struct MIDIReadGraph {
        std::vector<MIDIClipPlacement> placements;
        std::vector<MIDIPoolSource> poolSources;
    };

private:

    std::filesystem::path fileURL_;
    std::vector<std::byte> sessionBytes_;
    std::optional<PTXStructureIndex> structureIndex_;
    PTXSessionHeader::Settings settings_;
    PTXSessionHeader::CreatorInfo creator_;
    std::optional<PTXReadError> firstFault_;
    std::vector<std::string> recordedFaults_;
    mutable std::optional<TempoMap> cachedTempoMap_;
    mutable std::vector<Diagnostic> diagnostics_;
};
