#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Rules/QRBReadClip.h"
#include "VantrelCore/Rules/QRBReadFade.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelReadAdaptersCommon/Model/PTXRoutingModel.h"
#include "VantrelPTXReadAdapter/PTXImportReport.h"
#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class ConversionCancellationToken;

// The Pro Tools import: one .ptx session becomes one interchange session, with
// a report of everything that did not carry. Each call reads the file once and
// keeps nothing.
namespace PTXToQRBAdapter {

using ProgressCallback = std::function<void(std::string_view)>;

struct Request {
    std::filesystem::path sessionURL{};
    // Where the source audio is sought; none: "Audio Files" beside the session.
    std::optional<std::filesystem::path> audioFilesFolder{};
    const ConversionCancellationToken* cancellation = nullptr;  // tested after every progress text
    ProgressCallback progress{};
};

struct Conversion {
    QRBSession session{};
    PTXImportReport report{};
};

// Reads and converts the session. Throws PlatformFileIO::Failure or
// PTXStructureIndex::Fault when the file cannot be read as a session,
// PTXReadError when its track registry or the owners of an
// older generation are unusable, PTXToQRBError for an older generation's pool
// or regions, and ConversionCancellationError. A damaged element (a clip, a
// fade, one track's optional table) is skipped and reported instead.
Conversion convert(const Request& request);

// --- Source audio and channel formats --------------------------------------------

// The given folder, else "Audio Files" beside the session.
std::filesystem::path audioFilesFolder(const std::filesystem::path& sessionURL,
                                       const std::optional<std::filesystem::path>& given);
// The channel format a track with `count` channels has; `marked` tracks of 8,
// 9 and 10 channels carry height channels.
std::string channelFormatForCount(std::int64_t count, bool marked);
// Sets the formats of the named tracks from their channel counts; marked 7.1
// tracks become 7.1.2.
void applyChannelFormats(std::map<std::string, PTXTrack>& tracks, const std::map<std::string, std::int64_t>& counts,
                         const std::set<std::string>& markedNames);
// Channel-name suffixes of split multichannel files and their channel numbers (".L" 1 ... ".Rss" 8).
const std::map<std::string, std::int64_t, std::less<>>& channelSuffixTable();
// The distinct source files whose clips name a channel of an interleaved file
// (".A<n>" in the clip name, not in the file name), in first-seen order.
std::vector<std::string> polyFileNames(std::span<const PTXClipPlacement> placements);

using PolyFileMetadata = std::map<std::string, std::map<std::int64_t, std::int64_t>>;
// The iXML channel numbering of each poly file that exists, read in parallel.
PolyFileMetadata readPolyFileMetadata(const std::vector<std::string>& names,
                                      const std::map<std::string, std::string>& resolvedPoolPaths,
                                      const std::filesystem::path& audioFolder, const Request& request);

// --- Session header ------------------------------------------------------------------

// Fills the header fields of `session` from the reader's session facts.
void applyHeader(QRBSession& session, const PTXReader& reader,
                 const std::map<std::string, std::string>& resolvedPoolPaths);

// --- Clips and fades -------------------------------------------------------------------

// A value per region index, hashed: one look-up per placement, however many
// regions the session holds.
using RegionValues = std::unordered_map<std::int64_t, std::int64_t>;

// The lookups the clip conversion uses, keyed by region index.
struct ClipConversionTables {
    PolyFileMetadata polyFileMetadata{};
    RegionValues channelByRegion{};
    RegionValues sourceStartByRegion{};
    // Each region's pool entry, by its position in `poolIDs`: a pool id (some 90
    // characters) is held once for its file, not once for each region that plays it.
    RegionValues poolEntryByRegion{};
    std::vector<std::string> poolIDs{};
    std::map<std::int64_t, std::vector<ClipGainBreakpoint>> clipGainByRegion{};
    std::map<std::string, std::string> playlistOwners{};  // alternate playlist -> owning track
};

// Each region's offset into its file and each child region's channel, by region
// index; a later region of an index replaces an earlier one.
RegionValues sourceStartByRegion(std::span<const PTXRegion> regions);
RegionValues channelByRegion(std::span<const PTXRegion> regions);

// The track a placement's clip goes to: the owner of an alternate playlist, else its own.
const std::string& clipTrack(const PTXClipPlacement& placement, const ClipConversionTables& tables);
// The flat clip of one placement, its names moved into it; clips of an
// alternate playlist go to its owner.
QRBReadClip convertPlacement(PTXClipPlacement placement, const ClipConversionTables& tables);
// The number after the last ".A" of a name ("Vox.A1.A3" gives 3), or nothing.
std::optional<std::int64_t> lastANumber(std::string_view name);
// Whether `text` holds `part` with the character `next` right after it, as a
// search for the two joined finds, without a string joined for each search.
bool holdsFollowedBy(std::string_view text, std::string_view part, char next);
// Which channel suffixes `text` holds with `next` right after them or, where
// `orAtEnd`, at its end: bit i stands for the i-th entry of channelSuffixTable().
using ChannelSuffixMask = std::uint32_t;
ChannelSuffixMask channelSuffixesIn(std::string_view text, char next, bool orAtEnd);
// The same, found by a search of the whole text for each suffix; the measure
// the walk over the text's dots is checked against.
ChannelSuffixMask channelSuffixesInPlainly(std::string_view text, char next, bool orAtEnd);
// The source channel (from 1) the placement plays, or nothing.
std::optional<std::int64_t> inferSourceChannel(const PTXClipPlacement& placement, const ClipConversionTables& tables);
// The flat fade of one fade record. A fade-out is anchored where it ends, at
// its clip's end: the record's position plus its length.
QRBReadFade convertFade(const PTXFade& fade, const std::map<std::string, std::string>& playlistOwners);
// Moves every tick position by the timeline origin.
void shiftClipTicks(std::vector<QRBReadClip>& clips, std::int64_t origin);

// --- Timeline ------------------------------------------------------------------------------

// How many ticks (0 or negative) the session's first bar lies before tick 0 of
// the document; `tempoPairs` are (tick, bpm) sorted by tick.
std::int64_t timelineOrigin(double startOffsetSeconds, std::span<const std::pair<double, double>> tempoPairs);
std::vector<std::pair<double, double>> sortedTempoPairs(std::span<const PTXReader::PTXTempoEntry> entries);
// Tempo points moved by the origin; points at or before it collapse into one at tick 0.
std::vector<QRBTempoPoint> tempoPoints(std::span<const PTXReader::PTXTempoEntry> entries, std::int64_t origin);
std::vector<QRBMeterPoint> meterPoints(std::span<const PTXReader::PTXMeterEntry> entries, std::int64_t origin);
QRBMarker convertMarker(const PTXReader::PTXMarker& marker, std::int64_t origin);
QRBMarkerLane markerLane(std::int64_t index, std::string name, std::span<const PTXReader::PTXMarker> sources,
                         std::span<const QRBMarker> converted);
// The meters renumbered so the first bar shown is 1, and the display offset that
// keeps the session's bar numbers; nothing when they already start at bar 1.
std::optional<std::int64_t> renumberBars(std::vector<PTXReader::PTXMeterEntry>& meters);

// --- Pool files -----------------------------------------------------------------------------

// The pool file of an audio pool entry: the file found on disk (stored path,
// else in the audio folder), else the stored path, else the audio folder's file
// of that name. The oldest generation's stored paths are not trusted.
QRBPoolFile audioPoolFile(const PTXAudioPoolEntry& entry, const std::filesystem::path& audioFolder, bool oldestGeneration,
                          const PTXFileTest& exists);
// The pool file of the video file at `position`; its sample length needs the session's frame rate.
QRBPoolFile videoPoolFile(const PTXVideoFile& file, std::size_t position, const QRBSession& session);
// The position in the pool of each region's entry, for regions whose pool index lies in the pool.
RegionValues poolEntryByRegion(std::span<const PTXRegion> regions, std::span<const PTXAudioPoolEntry> pool);
// The `id` of each pool entry, in the pool's order.
std::vector<std::string> poolIDs(std::span<const PTXAudioPoolEntry> pool);

// --- Buses and mixer tables ------------------------------------------------------------------

std::vector<QRBHardwarePath> hardwarePaths(std::span<const PTXHardwarePath> paths);
// One bus per routing bus, in order; its hardware path is found by identity.
std::vector<QRBBus> buses(const PTXRoutingData& routing);
// The position in `routing.buses` of the monitor bus: the second default output
// when there are two or more and it is named, else the last one named.
std::optional<std::size_t> defaultMonitorBus(const PTXRoutingData& routing);
// Volume points as the track assembler takes them: silence as the text "-inf".
std::vector<QRBReadAutomationPoint> convertVolumeLane(std::span<const PTXVolumeTransition> points);

// --- Tracks, playlists and MIDI -----------------------------------------------------------

std::string identityText(std::span<const std::byte> bytes);
std::vector<QRBAlternativeIdentity> playlistIdentities(const std::string& trackName,
                                                       std::span<const std::string> playlistNames);

// The MIDI of a session: one source and one clip per placement, one source per
// region only the pool holds; clips filed by owning track and playlist.
struct MIDIImport {
    std::vector<QRBMIDISource> sources{};
    std::map<std::string, std::vector<QRBMIDIClip>> activeClips{};
    std::map<std::string, std::map<std::string, std::vector<QRBMIDIClip>>> playlistClips{};
    std::map<std::string, std::vector<std::string>> playlistOrder{};
};
MIDIImport convertMIDI(const PTXReader::MIDIReadGraph& graph, const PTXReader& reader,
                       const std::map<std::string, std::string>& playlistOwners, std::int64_t origin,
                       PTXImportReport& report);

}  // namespace PTXToQRBAdapter
