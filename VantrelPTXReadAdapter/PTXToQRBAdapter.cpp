// The Pro Tools import as a list of read phases, each announced and followed
// by a cancellation test, then the assembly of the document.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMIDITrackReader.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/PTXOldestGenerationReader.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelPTXReadAdapter/PTXToQRBError.h"
#include "VantrelPTXReadAdapter/detail/PTXToQRBAssembly.h"

#include <algorithm>
#include <charconv>

namespace PTXToQRBAdapter {
namespace {

using Layout = PTXReader::GenerationLayout;
using assembly::ReadModel;

// A request without a token can't be cancelled, so this does nothing for it. Otherwise the token's
// exception leaves convert through whichever phase called this.
void test(const Request& request) {
    if (request.cancellation) request.cancellation->throwIfCancelled();
}

// The text goes out before the test, so a cancel requested from inside the progress callback stops
// the import before the announced phase starts. The callback is optional, and calling an empty
// std::function would throw.
void announce(const Request& request, const std::string& text) {
    if (request.progress) request.progress(text);
    test(request);
}

// The byte offset a reader's fault message names ("... at byte N..."), if any.
std::optional<std::int64_t> offsetNamedIn(std::string_view message) {
    // Only the first occurrence counts. A message ending in "at byte 4096 of the row" gives 4096,
    // since from_chars stops at the first character that is no digit; "at byte ?" gives nothing.
    constexpr std::string_view kAt = "at byte ";
    const std::size_t at = message.find(kAt);
    if (at == std::string_view::npos) return std::nullopt;
    std::int64_t offset = 0;
    const char* first = message.data() + at + kAt.size();
    // The view need not end in a zero, so the end of the text is passed explicitly. A number too
    // large for 64 bits sets the error and also counts as no offset.
    const auto [end, error] = std::from_chars(first, message.data() + message.size(), offset);
    if (error != std::errc{} || end == first) return std::nullopt;
    return offset;
}

// Gives a fault that names no byte the place of the block it came from. There is no offset without
// a structure index, or when uniqueEntry yields no entry for the type.
std::optional<std::int64_t> blockOffset(const PTXReader& reader, std::uint16_t contentType) {
    if (!reader.structureIndex()) return std::nullopt;
    const auto entry = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, contentType);
    return entry ? std::optional(entry->offset) : std::nullopt;
}

// Faults recorded since `before` whose messages name no byte are about `offset`.
void attributeFaults(const PTXReader& reader, std::size_t before, std::optional<std::int64_t> offset, ReadModel& model) {
    if (!offset) return;
    // The faults recorded from index `before` onwards belong to the step just run. emplace keeps
    // the first offset if the same text occurs again. Texts that name a byte are stored too, but
    // reportReaderFindings prefers the offset in the text.
    for (std::size_t i = before; i < reader.recordedFaults().size(); ++i)
        model.faultOffsets.emplace(reader.recordedFaults()[i], *offset);
}

// Runs straight after loading, because the later phases choose their readers by model.generation.
// A session it refuses fails before any track is read.
void decideGeneration(PTXReader& reader, ReadModel& model) {
    const auto generation = PTXGenerationReader::detectGenerationLayout(reader);
    if (!generation) throw PTXReadError("PTX counted track registry is missing, ambiguous, or mixed");
    model.generation = *generation;
    // Only the oldest generation has these extra conditions, and one failing is enough to refuse
    // the session. The tests run left to right and stop at the first failure.
    if (model.generation == Layout::oldest0002 &&
        (!PTXOldestGenerationReader::readSessionTimecode(reader) || !PTXBlockLocator::hasLegacyPlacementFamilies(reader) || !PTXBlockLocator::hasLegacyFadeBlocks(reader)))
        throw PTXReadError(
            "PTX generation-0x0002 session, placement, or fade owners have an unsupported or inconsistent layout");
}

// The pool and the regions by generation. The older generations' readers are
// strict: without their pool or regions no clip can name its file.
void readPoolAndRegions(PTXReader& reader, ReadModel& model) {
    using Code = PTXToQRBError::Code;
    switch (model.generation) {
        case Layout::oldest0002: {
            auto pool = PTXSourceMedia::readPoolEntriesFromDescriptorBlocks(reader);
            // This tests whether a pool was read, not whether it has entries: a pool that reads as
            // an empty list passes and the import goes on.
            if (!pool) throw PTXToQRBError(Code::oldestAudioPool);
            model.pool = std::move(*pool);
            // The pool has to be read first, because the region reader takes the number of its
            // entries.
            auto regions = PTXRegionReader::readRegionLists(reader, static_cast<std::int64_t>(model.pool.size()));
            if (!regions) throw PTXToQRBError(Code::oldestAudioRegions);
            model.regions = std::move(*regions);
            return;
        }
        case Layout::legacy04_0004: {
            auto pool = PTXOlderPoolReader::readAudioPoolEntries(reader);
            if (!pool) throw PTXToQRBError(Code::legacy04AudioPool);
            model.pool = std::move(*pool);
            auto regions = PTXOlderPoolReader::readRegions(reader, static_cast<std::int64_t>(model.pool.size()));
            if (!regions) throw PTXToQRBError(Code::legacy04AudioRegions);
            model.regions = std::move(*regions);
            return;
        }
        // From here on the readers' results are taken as they come. An empty pool or region list
        // raises no PTXToQRBError, unlike in the two cases above.
        case Layout::pt12_8_0006:
            model.pool = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
            model.regions = PTXRegionReader::readPlaylistRegionRows(reader);
            return;
        case Layout::legacy07_0007:
            model.pool = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
            model.regions = PTXOlderPoolReader::readRegionRows(reader);
            return;
        // A generation reported as unknown is read with the modern readers.
        case Layout::modern:
        case Layout::unknown:
            model.pool = PTXSourceMedia::readPoolEntriesFromDescriptorOwners(reader);
            model.regions = PTXRegionReader::readPlaylistRegionLists(reader);
            return;
    }
}

// Has to run after the pool is read and before readClips, since the placements take their file
// names from the regions. With three pool entries the indexes 0 to 2 are resolved; -1 or 3 leaves
// sourceFile as the region reader set it.
void resolveRegionSources(ReadModel& model) {
    for (PTXRegion& region : model.regions)
        if (region.fileIndex >= 0 && region.fileIndex < static_cast<std::int64_t>(model.pool.size()))
            region.sourceFile = model.pool[static_cast<std::size_t>(region.fileIndex)].name;
}

// Alternate playlists of audio tracks carry their clips under their own names
// until the assembly folds them into the owner.
void addPlaylistTracks(std::map<std::string, PTXTrack>& tracks, const std::map<std::string, std::string>& owners) {
    for (const auto& [playlist, owner] : owners) {
        // A playlist that shares its name with an existing track adds nothing, so that track's
        // entry is never replaced.
        if (tracks.contains(playlist)) continue;
        const auto found = tracks.find(owner);
        if (found == tracks.end() || found->second.kind == "MIDI" || found->second.kind == "Instrument") continue;
        // The copy differs from its owner in name only. If "Vox.01" belongs to "Vox", both then
        // have the same kind, index and channel format; the format is there because convert
        // applies the formats before it reads the playlists.
        PTXTrack copy = found->second;
        copy.name = playlist;
        tracks.emplace(playlist, std::move(copy));
    }
}

std::vector<std::string> videoTrackNames(const std::map<std::string, PTXTrack>& tracks) {
    // The pointers refer to elements of `tracks`, which stays unchanged while they are in use.
    std::vector<const PTXTrack*> video;
    for (const auto& [name, track] : tracks)
        if (track.kind == "Video") video.push_back(&track);
    // The map yields tracks by name, and the stable sort keeps that order among equal indexes: A
    // with index 5, B with 2 and C with 5 come out as B, A, C.
    std::stable_sort(video.begin(), video.end(), [](const PTXTrack* a, const PTXTrack* b) { return a->index < b->index; });
    std::vector<std::string> names;
    for (const PTXTrack* track : video) names.push_back(track->name);
    return names;
}

void readPlaylists(const PTXReader& reader, ReadModel& model) {
    // Collected before addPlaylistTracks runs, so the playlist readers get the names of the
    // session's own tracks without the copies made for playlists.
    std::set<std::string> trackNames;
    for (const auto& [name, track] : model.tracks) trackNames.insert(name);
    const auto playlistEntries = PTXPlaylistReader::readPlaylistEntries(reader);
    const auto alternates = PTXPlaylistReader::readAlternatePlaylistNames(reader, playlistEntries, trackNames);
    const auto midiGroupNames = PTXMIDITrackReader::readMIDIPlaylistGroupNames(reader, model.tracks);
    model.trackPlaylists = PTXPlaylistReader::readTrackPlaylists(reader, playlistEntries, trackNames);
    model.midiGroups = PTXMIDITrackReader::readMIDIPlaylistGroups(reader, model.tracks);
    model.videoLayout = model.generation == Layout::oldest0002 ? PTXVideoPlaylistLayout::empty()
                                                               : PTXVideoReader::readVideoPlaylistLayouts(reader, videoTrackNames(model.tracks));
    model.playlists = buildTrackPlaylistLayouts(alternates, model.videoLayout.playlistsByTrack, midiGroupNames);
    // Must stay last here, because the MIDI and video reads above take model.tracks and would meet
    // the copies as tracks. It must also precede readClips, which passes the extended map to the
    // placement reader.
    addPlaylistTracks(model.tracks, model.playlists.trackByPlaylist);
}

// The oldest generation binds regions to clip-gain rows in its own owner; a
// session whose owner does not read has no trustworthy clip gain at all.
void readOldestClips(const PTXReader& reader, ReadModel& model) {
    auto gains = PTXClipGainReader::readRegionClipGains(reader);
    if (!gains)
        throw PTXReadError(
            "PTX generation-0x0002 clip-gain owner or region bindings have an unsupported or inconsistent layout");
    model.clipGainIndex = gains->bindings;
    model.clipGainTable = gains->rows;
    // The legacy placement reader takes the gain entries themselves, where readClipPlacements
    // takes the row bindings, so the rows are looked up here.
    std::map<std::int64_t, ClipGainEntry> byRegionOffset;
    // A binding to a row outside the table is left out, and its region reaches the placement
    // reader without a gain entry. With four rows, 0 to 3 are valid, while 4 and -1 are dropped.
    for (const auto& [offset, row] : model.clipGainIndex)
        if (row >= 0 && row < static_cast<std::int64_t>(model.clipGainTable.size()))
            byRegionOffset[offset] = model.clipGainTable[static_cast<std::size_t>(row)];
    model.placements = PTXOldestGenerationReader::readLegacyClipPlacements(reader, model.tracks, model.regions, byRegionOffset);
}

// One binding of regions to clip-gain rows serves both the placements' gain
// and the clip-gain envelopes, so the two cannot disagree: the 2019 sessions
// name the row at the end of the region record, the others in the region index.
void readClips(PTXReader& reader, ReadModel& model) {
    if (model.generation == Layout::oldest0002) {
        readOldestClips(reader, model);
        return;
    }
    // Taken before both clip-gain reads, so that faults from the index as well as from the table
    // are attributed to the table's block.
    const std::size_t faultsBefore = reader.recordedFaults().size();
    model.clipGainIndex = model.generation == Layout::legacy07_0007 ? PTXOlderPoolReader::readRegionClipGain(reader)
                                                                    : PTXClipGainReader::readClipGainIndexByRegion(reader);
    model.clipGainTable = PTXClipGainReader::readClipGainTable(reader);
    // Has to come before the placements are read; otherwise their faults would be given the
    // clip-gain table's offset as well.
    attributeFaults(reader, faultsBefore, blockOffset(reader, PTXContentType::clipGainTable), model);
    model.placements = PTXTimelineReader::readClipPlacements(reader, model.tracks, model.regions, model.clipGainIndex);
}

// The regions' names and files are in the placements now, and what reads the regions
// after (the clip tables) reads none of them: they go before the fades, the
// automation and the routing are read beside the regions (at 100,000 clips some 15 MB).
void releaseRegionNames(ReadModel& model) {
    for (PTXRegion& region : model.regions) {
        // Swapping with a temporary frees the string's buffer, whereas clear() would normally keep
        // its capacity. The regions themselves stay in the list with their other fields.
        std::string().swap(region.name);
        std::string().swap(region.label);
        std::string().swap(region.sourceFile);
    }
    PlatformMemory::returnFreedHeapPages();
}

// Needs model.audioFolder, which convert sets before the region sources are resolved. The
// existence test is passed in as a function, so the resolver itself does not name the file system
// call.
void resolvePoolPaths(ReadModel& model) {
    const auto folder = PlatformFileSystem::fileURL(model.audioFolder.string(), true);
    model.resolvedPoolPaths = PTXSourceMedia::resolveUniquePoolEntryURLs(
        model.pool, folder, [](const PlatformFileSystem::FileLocation& location) {
            return PlatformFileSystem::fileExistsAtPath(PlatformFileSystem::filePath(location));
        });
}

void reportReaderFindings(const PTXReader& reader, const ReadModel& model, PTXImportReport& report) {
    // No severity is given here or for the faults below, so these entries keep the default,
    // warning.
    for (const auto& diagnostic : reader.diagnostics())
        report.push_back({.category = diagnostic.family, .byteOffset = diagnostic.offset, .message = diagnostic.message});
    for (const std::string& fault : reader.recordedFaults()) {
        std::optional<std::int64_t> offset = offsetNamedIn(fault);
        // An offset named in the message wins over the one attributed to its block. With neither,
        // the entry is still reported, without an offset.
        if (const auto known = model.faultOffsets.find(fault); !offset && known != model.faultOffsets.end()) offset = known->second;
        report.push_back({.category = "damaged block",
                          .byteOffset = offset,
                          .message = fault + " The damaged element is skipped; the rest of the session is converted."});
    }
}

}  // namespace

// The phases pass their results on through one ReadModel, so their order is part of the logic: a
// phase moved up would find fields still empty. Reader and model are local, so an exception from
// any phase leaves no partial result behind.
Conversion convert(const Request& request) {
    // Tested before the first announcement, so a request already cancelled neither reports
    // progress nor opens the file.
    test(request);
    announce(request, "Loading PTX file...");
    PTXReader reader(request.sessionURL);
    reader.load();
    // Loading can take a while and no announcement follows until the generation is decided, hence
    // a test of its own.
    test(request);

    ReadModel model;
    decideGeneration(reader, model);

    announce(request, "Finding tracks...");
    model.tracks = model.generation == Layout::oldest0002 ? PTXOldestGenerationReader::readTracks(reader) : PTXGenerationReader::readCountedRegistryTracks(reader);

    announce(request, "Finding regions (" + std::to_string(model.tracks.size()) + " tracks)...");
    readPoolAndRegions(reader, model);

    announce(request, "Resolving source files (" + std::to_string(model.regions.size()) + " regions)...");
    model.audioFolder = audioFilesFolder(request.sessionURL, request.audioFilesFolder);
    resolveRegionSources(model);

    announce(request, "Detecting channel formats...");
    // The oldest generation keeps its channel counts in the model and passes no marked names, so
    // none of its tracks is treated as carrying height channels. The other generations take the
    // counts from the clip names and the marks from the track registry.
    if (model.generation == Layout::oldest0002) {
        model.oldestChannelCounts = PTXOldestGenerationReader::readChannelFormats(reader, model.tracks, model.regions);
        applyChannelFormats(model.tracks, model.oldestChannelCounts, {});
    }
    else
        applyChannelFormats(model.tracks, PTXTimelineReader::readClipNames(reader, model.tracks), PTXGenerationReader::readCountedRegistryMarkedNames(reader));

    announce(request, "Finding playlists...");
    readPlaylists(reader, model);

    announce(request, "Finding clips...");
    readClips(reader, model);
    releaseRegionNames(model);

    announce(request, "Finding fades (" + std::to_string(model.placements.size()) + " clips)...");
    assembly::readFades(reader, model);

    announce(request, "Finding automation (" + std::to_string(model.fades.size()) + " points)...");
    assembly::readAutomation(reader, model);
    model.markers = PTXMarkerReader::readMarkers(reader);
    model.meters = PTXMarkerReader::readMeterMap(reader);

    announce(request, "Finding routing...");
    assembly::readRouting(reader, model);
    // Must precede the poly file metadata, which is looked up through the resolved paths.
    resolvePoolPaths(model);

    // Takes the source files from the placements, so it relies on the clips having been read; the
    // region strings are already released by now.
    model.polyFiles = polyFileNames(model.placements);
    model.polyFileMetadata = readPolyFileMetadata(model.polyFiles, model.resolvedPoolPaths, model.audioFolder, request);

    announce(request, "Converting clips (" + std::to_string(model.placements.size()) + ")...");
    Conversion conversion;
    assembly::convertTimeline(reader, model, conversion);

    announce(request, "Building RPP (" + std::to_string(model.volumeTrackCount) + " auto tracks)...");
    assembly::assembleSession(model, conversion);
    // Runs after the last phase that uses the reader, so faults recorded in any of them are
    // included. Its entries are appended after those the conversion has already put in the report.
    reportReaderFindings(reader, model, conversion.report);
    // The read's own tables, the session's bytes and the clips the tracks were built
    // from are gone: their pages go back to the system before the caller sets the
    // document beside this one (at 100,000 clips some 60 MB the heap would keep).
    PlatformMemory::returnFreedHeapPages();
    return conversion;
}

}  // namespace PTXToQRBAdapter
