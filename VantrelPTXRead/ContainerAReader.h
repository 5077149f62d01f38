#pragma once

#include "VantrelCore/Model/QRBVideoClip.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelCore/Rules/QRBReadPoints.h"
#include "VantrelPTXRead/PTXPlaylistInfo.h"
#include "VantrelPTXRead/PTXReadError.h"
#include "VantrelPTXRead/PTXReadModel.h"
#include "VantrelPTXRead/PTXSourceMediaModel.h"
#include "VantrelPTXRead/Format/PTXDiagnostic.h"
#include "VantrelPTXRead/Format/PTXSessionHeader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"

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
// settings read at load, and the locators of the block families that the
// timeline, mixer and media readers stand on.
//
// Faults: a file that is not one chain of blocks fails the load. A damaged area
// block does not stop reading: the first fault message is kept (`firstFault`)
// and the import throws it after its last area read. A locator that finds a
// family's owner but not the layout it knows returns nothing and leaves a
// diagnostic naming the block and its offset in the de-scrambled session.
class ContainerAReader {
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
    // "oldest-0002", "legacy04-0004", "pt12.8-0006", "legacy07-0007", "modern", "unknown".
    static std::string_view generationName(GenerationLayout layout);
    // The generation of a list of row block types; nothing when they are mixed.
    static std::optional<GenerationLayout> classifyGeneration(std::span<const std::uint16_t> rowBlockTypes);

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

    explicit ContainerAReader(std::filesystem::path fileURL);

    // Reads, de-scrambles and indexes the file and reads the creator record and
    // session header. Throws PlatformFileIO::Failure when the file cannot be read
    // and PTXStructureIndex::Fault when it is not one chain of blocks.
    ContainerAReader& load();
    // The same steps over bytes already in memory (the file's bytes as stored).
    ContainerAReader& loadBytes(std::vector<std::byte> fileBytes);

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

    // Session header and creator record.
    void readCreatorInfo();
    void parseCreatorInfo(const BlockHeader& record);
    void parseSessionHeader();
    std::optional<double> readPanDepth() const;

    // Tempo map and position conversions. The conversions throw PTXPositionConversionError
    // when the result is not finite or does not fit a signed 64-bit integer.
    std::vector<PTXTempoEntry> readTempoEntries() const;
    const TempoMap& tempoMap() const;
    const std::vector<PTXTempoEntry>& tempoMapEntries() const { return tempoMap().entries; }
    double tempoMapStartOffset() const { return tempoMap().startOffsetSeconds; }
    static double secondsFromTicks(double ticks, std::span<const PTXTempoEntry> entries);
    std::int64_t samplesFromTicks(std::int64_t ticks, std::optional<double> tempo = std::nullopt) const;
    std::int64_t ticksFromSamples(std::int64_t samples) const;

    // Meter map, markers and the names of the 0x271A rows.
    std::vector<PTXMeterEntry> readMeterMap() const;
    std::vector<PTXMarker> readMarkers();
    std::vector<std::string> readRowNames271A() const;

    // Automation lane checks; a failed lane records a fault and gives nothing.
    std::optional<LaneCheck> validateLane(const BlockHeader& lane, std::string_view laneName, std::uint32_t minimum);
    std::optional<LaneCheck> validatePanLane(const BlockHeader& lane, std::string_view laneName);
    // The same checks for readers that skip a bad lane and go on: the failure
    // becomes a diagnostic (family "automation lane") instead of a fault.
    std::optional<LaneCheck> inspectLane(const BlockHeader& lane, std::string_view laneName, std::uint32_t minimum) const;
    std::optional<LaneCheck> inspectPanLane(const BlockHeader& lane, std::string_view laneName) const;

    // File generation and the counted track registry (0x2519).
    std::optional<GenerationLayout> detectGenerationLayout() const;
    std::optional<CountedRegistry> readCountedTrackRegistry() const;
    std::optional<CountedRegistry> decodeCountedTrackRegistry(const BlockHeader& registry, std::int64_t countOffset,
                                                              std::int64_t firstRecordOffset) const;
    std::map<std::string, PTXTrack> readCountedRegistryTracks() const;
    std::set<std::string> readCountedRegistryMarkedNames() const;
    std::optional<std::vector<RowIdentity>> readCountedRegistryStates() const;

    // Track registry (0x2624), timeline owners (0x1054) and routing identity.
    std::optional<std::vector<BlockHeader>> readTrackRegistry() const;
    std::optional<std::vector<BlockHeader>> readTimelineOwners() const;
    std::optional<std::string> readRoutingIdentity(const BlockHeader& record) const;

    // Audio regions and the audio pool.
    std::optional<std::vector<BlockHeader>> readAudioRegionRows() const;
    std::optional<std::vector<RegionRow>> readAudioRegions() const;
    std::optional<AudioPoolOwner> readAudioPoolDescriptors() const;
    std::optional<AudioPoolOwner> readAudioPoolSummary() const;

    // Counted row families.
    std::optional<std::vector<BlockHeader>> readFadeRows() const;
    std::optional<std::vector<BlockHeader>> readLegacyFadeBlocks() const;
    bool hasLegacyFadeBlocks() const { return readLegacyFadeBlocks().has_value(); }
    std::optional<std::vector<RegionRow>> readMIDIRegions() const;
    std::optional<std::vector<BlockHeader>> readMIDITimelineRows() const;
    std::optional<std::vector<MIDITrackIdentity>> readMIDITrackIdentities() const;
    std::optional<std::vector<OldestNodeSet>> readOldestNodeSets() const;
    std::optional<std::vector<OldestReferenceRow>> readLegacyClipGroups() const;
    std::optional<std::vector<BlockHeader>> readPlaylistCatalogue() const;
    bool hasLegacyPlacementFamilies() const;
    std::optional<std::vector<BlockHeader>> readMarkerRows() const;
    std::optional<std::vector<RegionRow>> readVideoRegionRows() const;
    std::optional<std::vector<BlockHeader>> readNamedRows271A() const;

    // Region lists: the oldest generation's strict reader (nothing on any bad
    // row) and the two lenient readers of the later generations.
    std::optional<std::vector<PTXRegion>> readRegionLists(std::int64_t poolEntryCount) const;
    std::vector<PTXRegion> readPlaylistRegionRows() const;
    std::vector<PTXRegion> readPlaylistRegionLists() const;
    std::pair<std::int64_t, std::int64_t> decodeRegionRecordValues(const BlockHeader& region) const;
    std::optional<std::string> readRegionRecordName(const BlockHeader& row) const;
    struct RegionRecordValues {
        std::int64_t value2 = 0;  // where the region starts in its source
        std::int64_t value4 = 0;  // its length
        std::optional<std::int64_t> value3;
    };
    RegionRecordValues readRegionRecordValues(const BlockHeader& row) const;

    // Clip-gain table (0x2637) and the binding of regions (by region block
    // offset) to its rows. The table records a fault when malformed.
    std::vector<ClipGainEntry> readClipGainTable();
    std::map<std::int64_t, std::int64_t> readClipGainIndexByRegion();
    // The clip-gain row a region block names (its record's direct form, else its
    // last four bytes); nothing for none, or when the two disagree (a diagnostic).
    std::optional<std::uint32_t> regionClipGainRow(const BlockHeader& region) const;
    struct RegionClipGains {
        std::vector<ClipGainEntry> rows;
        std::map<std::int64_t, std::int64_t> bindings;
    };
    std::optional<RegionClipGains> readRegionClipGains() const;

    // Playlists: the catalogue's names, the playlist of each timeline row and
    // the playlists of every audio track.
    std::vector<std::string> readPlaylistEntries() const;
    std::vector<std::string> readPlaylistCatalogueNames() const;
    std::map<std::int64_t, std::string> readPlaylistNamesByTimelineRow() const;
    std::map<std::string, TrackPlaylistLayout> readTrackPlaylists(const std::vector<std::string>& playlistNames,
                                                                  const std::set<std::string>& trackNames) const;
    std::map<std::string, std::vector<std::string>> readAlternatePlaylistNames(const std::vector<std::string>& playlistNames,
                                                                               const std::set<std::string>& trackNames) const;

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
    // The clip groups of every clip-group owner (0x262C), in order.
    std::vector<ClipGroupRegionInfo> readClipGroups();
    // One entry per timeline row of the given owners (the owners after the
    // first), each the row's member clips in record order.
    ClipGroupMemberRows readClipGroupMemberRows(std::span<const BlockHeader> owners, const std::vector<PTXRegion>& regions,
                                                const std::map<std::int64_t, ClipGainEntry>& clipGains) const;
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
    // Appends the member clips a grouped record shows, moved to the group clip's
    // place (or the group clip itself when it names no group and no member row);
    // whatever cannot be placed is named in a diagnostic.
    void expandGroupedPlacement(const GroupedRecord& grouped, GroupExpansion& expansion,
                                std::vector<PTXClipPlacement>& placements) const;

    // Clips of the first timeline owner: rows per track (the channel count) and
    // every placed clip, clip groups expanded into their members.
    std::map<std::string, std::int64_t> readClipNames(const std::map<std::string, PTXTrack>& tracks) const;
    std::vector<PTXClipPlacement> readClipPlacements(const std::map<std::string, PTXTrack>& tracks,
                                                     const std::vector<PTXRegion>& regions,
                                                     std::optional<std::map<std::int64_t, std::int64_t>> clipGainIndex = std::nullopt);
    std::optional<PTXClipPlacement> decodePlacementRecord(const BlockHeader& record, std::int64_t itemEnd,
                                                          const std::string& trackName, std::int64_t channelIndex,
                                                          const std::vector<PTXRegion>& regions,
                                                          const std::map<std::int64_t, ClipGainEntry>& clipGains) const;
    void appendMatchingBlocks(std::int64_t start, std::int64_t end, std::uint16_t contentType,
                              std::vector<BlockHeader>& found) const {
        scanChildBlocks(contentType, start, end, found);
    }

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
        std::optional<std::int64_t> leadInSamples;  // absent for duration modes 16 and 17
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
    // "Invalid fade settings at byte <offset>: <reason>."
    static FadeSettingsError fadeSettingsError(std::string_view reason, std::int64_t offset);
    // The decoded fade-settings records in row order; empty without a fade
    // owner. Throws FadeSettingsError at the first malformed record.
    std::vector<FadeSettingsEntry> readFadeSettings() const;
    // One fade per fade record on a timeline row that resolves to a track, all
    // timeline owners in order. Throws the FadeSettingsError of readFadeSettings.
    // A fade record that cannot be placed (no track, position out of range) is
    // left out with a diagnostic.
    std::vector<PTXFade> readFades(const std::map<std::string, PTXTrack>& tracks) const;
    // Where a fade anchored at `position` begins: a crossfade whose settings
    // carry a lead-in (duration modes other than 32 and 48) begins that much earlier.
    static std::int64_t fadeStart(const FadeSettingsEntry& entry, std::int64_t position);
    // Readers of the optional fields of a fade-settings record: `offset` from the
    // field base `base`, present only when offset + width <= `limit` and the
    // session bytes hold it. hasSCurveMarker: bytes at offset and offset + 3 both
    // 1; hasFlagByte: byte at offset is 1; readFadeInt16: the signed value, else 0.
    bool hasSCurveMarker(std::int64_t offset, std::int64_t limit, std::int64_t base) const;
    bool hasFlagByte(std::int64_t offset, std::int64_t limit, std::int64_t base) const;
    std::int16_t readFadeInt16(std::int64_t offset, std::int64_t limit, std::int64_t base) const;
    // Direction codes 1-3 and curve codes 0-3 by name; built once, read-only.
    static const std::map<int, std::string>& fadeDirectionNames();
    static const std::map<int, std::string>& fadeCurveNames();

    // The oldest generation ("oldest-0002"). Its settings, track list and
    // timeline have layouts of their own; the import calls these readers for
    // such sessions instead of the ones above.
    //
    // Overwrites the sample rate, bit depth, timecode rate and session start
    // from the older audio and clock settings blocks; false when the session is
    // not of that generation or the blocks do not have those layouts.
    bool readSessionTimecode();
    static const std::map<int, std::string>& oldestTimecodeRates();
    // Tracks of the counted registry by name; empty for other generations or
    // when any row departs from the layout (a diagnostic names it).
    std::map<std::string, PTXTrack> readTracks() const;
    static const std::map<int, std::pair<std::string, std::string>>& oldestTrackKinds();  // kind, format
    // Timeline rows per track (its channel count): rows named after the track,
    // or whose first clip's region name reduces to it by `channelBaseName`.
    std::map<std::string, std::int64_t> readChannelFormats(const std::map<std::string, PTXTrack>& tracks,
                                                           const std::vector<PTXRegion>& regions) const;
    // The name without one channel suffix (".L", ".R", ".C", ".Ls", ".Rs", ".LFE",
    // ".Lfe") and then without a trailing "-<digits>".
    static std::string channelBaseName(std::string_view name);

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
    // Row of the first node set -> track and channel, from the playlist catalogue;
    // empty when a row is listed twice.
    std::map<std::int64_t, TrackBlockMapping> readLegacyTrackBlockMap(const std::map<std::string, PTXTrack>& tracks) const;
    // Every clip on the rows of the given node sets (the clip groups' inner timelines).
    std::vector<ClipGroupMember> readLegacyClipGroupMembers(std::span<const OldestNodeSet> sets,
                                                            const std::vector<PTXRegion>& regions,
                                                            const std::map<std::int64_t, ClipGainEntry>& clipGains) const;
    // Group clip position -> the part of the inner timelines it shows; empty
    // when two spans share a position.
    std::map<std::int64_t, ClipGroupPlacement> readLegacyClipGroupPlacements() const;
    // The clips of the tracks, group clips replaced by the members they show.
    // `clipGains` is keyed by region block offset (readRegionClipGains).
    std::vector<PTXClipPlacement> readLegacyClipPlacements(const std::map<std::string, PTXTrack>& tracks,
                                                           const std::vector<PTXRegion>& regions,
                                                           const std::map<std::int64_t, ClipGainEntry>& clipGains) const;
    // The fades of the tracks. Throws the FadeSettingsError of readFadeSettings.
    std::vector<PTXFade> readLegacyFades(const std::map<std::string, PTXTrack>& tracks) const;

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
    std::optional<OldestTrackAutomation> readTrackAutomation(const std::map<std::string, PTXTrack>& tracks,
                                                             const std::map<std::string, std::int64_t>& channelCounts) const;
    // Identity key -> track name from the counted registry, whose rows the
    // oldest sessions hold twice; nothing when the copies or a row depart.
    std::optional<std::map<std::string, std::string>> readOldestTrackNamesByIdentity() const;
    // For a track row's payload [start, end): its identity key, or its mixer state.
    std::optional<std::string> oldestTrackIdentityKey(std::int64_t start, std::int64_t end) const;
    std::optional<BlockHeader> oldestMixerStateBlock(std::int64_t start, std::int64_t end) const;
    std::optional<OldestMixerChildren> decodeOldestMixerState(const BlockHeader& state) const;
    // The lanes of a pan owner (none, one or seven), or nothing.
    std::optional<std::vector<BlockHeader>> oldestPanOwnerLanes(const BlockHeader& owner) const;
    bool isOldestBreakpointLane(const BlockHeader& lane) const;
    // Each point holds the value stored with the next breakpoint, the last the trailing value.
    std::vector<QRBReadMutePoint> decodeOldestMuteLane(const BlockHeader& lane) const;
    std::vector<QRBReadPanPoint> decodeOldestPanLane(const BlockHeader& lane) const;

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
    std::vector<MIDIClipData> readMIDIClipData() const;
    std::optional<MIDIChunkHeader> readMIDIChunkHeader(std::int64_t offset, std::int64_t limit) const;
    std::vector<MIDINoteRecord> decodeMIDINotes(std::int64_t dataStart, std::int64_t end) const;
    std::optional<MIDIControllerLane> decodeMIDIControllerLane(std::int64_t dataStart, std::int64_t end) const;
    bool matchesMIDIChunkTag(std::int64_t offset, std::string_view tag) const;

    // MIDI playlists: one record per MIDI timeline row given to a MIDI or
    // Instrument track, by the tracks' ordinal lists or else by identities and names.
    struct MIDIPlaylistGroup {
        std::string trackName;
        std::string playlistName;
        bool isActive = false;
        BlockHeader row;
    };
    std::vector<MIDIPlaylistGroup> readMIDIPlaylistRows(const std::map<std::string, PTXTrack>& tracks) const;
    std::map<std::string, std::array<std::byte, 8>> readCountedMIDIIdentities() const;
    std::optional<std::vector<MIDIPlaylistGroup>> readMIDIPlaylistsByOrdinals(const std::map<std::string, PTXTrack>& tracks) const;
    std::optional<std::string> readTimelineRowName(std::int64_t payloadStart, std::int64_t end) const;
    std::vector<std::string> readMIDIRegionNames() const;
    std::optional<std::string> readShortName(std::int64_t offset) const;
    std::optional<std::string> trackForTimelineIdentity(std::int64_t payloadStart, std::int64_t end,
                                                        const std::map<std::array<std::byte, 8>, std::string>& table) const;
    std::optional<std::string> dominantRegionName(std::int64_t payloadStart, std::int64_t end,
                                                  const std::vector<std::string>& regionNames) const;

    // Views of the MIDI playlists for the import: names per track (two or more),
    // the same with the active index, the timebase flag of non-active playlists
    // and the track names to correct (counted-registry name -> name the user sees).
    std::map<std::string, std::vector<std::string>> readMIDIPlaylistGroupNames(const std::map<std::string, PTXTrack>& tracks) const;
    std::map<std::string, std::pair<std::vector<std::string>, std::int64_t>> readMIDIPlaylistGroups(
        const std::map<std::string, PTXTrack>& tracks) const;
    std::map<std::string, bool> readMIDITrackFlags(const std::map<std::string, PTXTrack>& tracks) const;
    std::map<std::string, std::string> readMIDITrackIdentityMap() const;
    static std::vector<std::string> hexBytes(std::span<const std::byte> bytes);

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
    MIDIReadGraph readMIDIGraph(const std::map<std::string, PTXTrack>& tracks) const;

    // Source media: the audio pool as entries (general generations: empty when
    // the pool does not read; the oldest: absent), the pool and regions of the
    // older generations, the clip-gain binding of regions and the video side.
    // None records a fault; each absent result is the import's to report.
    std::vector<PTXAudioPoolEntry> readPoolEntriesFromDescriptorOwners() const;
    std::optional<std::vector<PTXAudioPoolEntry>> readPoolEntriesFromDescriptorBlocks() const;
    std::optional<AudioPoolOwner> readAudioPoolDescriptor() const;
    std::optional<std::vector<PTXAudioPoolEntry>> readAudioPoolEntries() const;
    std::optional<std::vector<PTXRegion>> readRegions(std::int64_t poolCount) const;
    std::vector<PTXRegion> readRegionRows() const;
    std::map<std::int64_t, std::int64_t> readRegionClipGain();
    std::optional<std::string> readRegionName(const BlockHeader& region) const;
    std::pair<std::uint32_t, std::uint32_t> readRegionExtent(const BlockHeader& region) const;
    std::map<std::string, std::string> readVideoFilePaths() const;
    std::vector<PTXVideoFile> readVideoFiles() const;
    PTXVideoPlaylistLayout readVideoPlaylistLayouts(const std::vector<std::string>& videoTrackNames) const;
    std::vector<PTXVideoRegion> readVideoRegionRecords() const;
    std::vector<QRBVideoClip> readVideoRegions(const std::vector<PTXVideoFile>& files,
                                               const std::vector<PTXVideoPlaylistLayout::Lane>& lanes) const;

    // Folder state of every Folder track of the counted registry (true: open).
    std::optional<std::map<std::string, bool>> readFolderStructure(const std::map<std::string, PTXTrack>& trackKinds) const;

private:
    // The timeline items of a row: its own 0x1050 blocks, then those inside each
    // 0x0031 item group.
    std::vector<BlockHeader> timelineRowItems(const BlockHeader& row) const;
    // The track of timeline row `ordinal`: its label when that names a track,
    // else the playlist the catalogue gives the row when that names a track.
    std::optional<std::string> timelineRowTrack(const BlockHeader& row, std::int64_t ordinal,
                                                const std::map<std::string, PTXTrack>& tracks,
                                                const std::map<std::int64_t, std::string>& playlistRows) const;
    // True when the byte two before the row's end is 2: positions are ticks.
    bool isTickBasedRow(const BlockHeader& row) const;
    std::span<const PTXStructureIndex::Entry> entries() const;
    std::optional<PTXStructureIndex::Entry> singleEntry(std::uint16_t contentType,
                                                        std::optional<std::uint16_t> blockType = std::nullopt) const;
    // The lane checks: the lane's count and first breakpoint, or the fault message.
    std::variant<LaneCheck, std::string> checkLane(const BlockHeader& lane, std::string_view laneName,
                                                   std::uint32_t minimum, bool panLane) const;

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
