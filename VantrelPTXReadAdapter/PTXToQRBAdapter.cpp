// The Pro Tools import as a list of read phases, each announced and followed
// by a cancellation test, then the assembly of the document.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelPTXReadAdapter/PTXToQRBError.h"
#include "VantrelPTXRead/PTXContentType.h"
#include "VantrelPTXReadAdapter/detail/PTXToQRBAssembly.h"

#include <algorithm>
#include <charconv>

namespace PTXToQRBAdapter {
namespace {

using Layout = ContainerAReader::GenerationLayout;

void test(const Request& request) {
    if (request.cancellation) request.cancellation->throwIfCancelled();
}

void announce(const Request& request, const std::string& text) {
    if (request.progress) request.progress(text);
    test(request);
}

// The byte offset a reader's fault message names ("... at byte N..."), if any.
std::optional<std::int64_t> offsetNamedIn(std::string_view message) {
    constexpr std::string_view kAt = "at byte ";
    const std::size_t at = message.find(kAt);
    if (at == std::string_view::npos) return std::nullopt;
    std::int64_t offset = 0;
    const char* first = message.data() + at + kAt.size();
    const auto [end, error] = std::from_chars(first, message.data() + message.size(), offset);
    if (error != std::errc{} || end == first) return std::nullopt;
    return offset;
}

// The generation's region reader. The 2019 sessions (legacy07) keep their
// regions in the playlist region lists that the modern reader walks.
std::vector<PTXRegion> readRegions(ContainerAReader& reader, Layout generation) {
    if (generation == Layout::pt12_8_0006) return reader.readPlaylistRegionRows();
    return reader.readPlaylistRegionLists();
}

// Alternate playlists of audio tracks carry their clips under their own names
// until the assembly folds them into the owner.
void addPlaylistTracks(std::map<std::string, PTXTrack>& tracks, const std::map<std::string, std::string>& owners) {
    for (const auto& [playlist, owner] : owners) {
        if (tracks.contains(playlist)) continue;
        const auto found = tracks.find(owner);
        if (found == tracks.end() || found->second.kind == "MIDI" || found->second.kind == "Instrument") continue;
        PTXTrack copy = found->second;
        copy.name = playlist;
        tracks.emplace(playlist, std::move(copy));
    }
}

}  // namespace

Conversion convert(const Request& request) {
    test(request);
    announce(request, "Loading PTX file...");
    ContainerAReader reader(request.sessionURL);
    reader.load();
    test(request);

    assembly::ReadModel model;
    const auto generation = reader.detectGenerationLayout();
    if (!generation) throw ContainerAReader::CorruptFile("PTX counted track registry is missing, ambiguous, or mixed");
    model.generation = *generation;
    if (model.generation == Layout::oldest0002 &&
        (!reader.hasLegacyPlacementFamilies() || !reader.hasLegacyFadeBlocks()))
        throw ContainerAReader::CorruptFile(
            "PTX generation-0x0002 session, placement, or fade owners have an unsupported or inconsistent layout");

    announce(request, "Finding tracks...");
    model.tracks = reader.readCountedRegistryTracks();

    announce(request, "Finding regions (" + std::to_string(model.tracks.size()) + " tracks)...");
    // The audio pool readers of the older generations are required: without
    // them no clip of such a session can name its file.
    if (model.generation == Layout::oldest0002) throw PTXToQRBError(PTXToQRBError::Code::oldestAudioPool);
    if (model.generation == Layout::legacy04_0004) throw PTXToQRBError(PTXToQRBError::Code::legacy04AudioPool);
    model.regions = readRegions(reader, model.generation);

    announce(request, "Resolving source files (" + std::to_string(model.regions.size()) + " regions)...");
    model.audioFolder = audioFilesFolder(request.sessionURL, request.audioFilesFolder);

    announce(request, "Detecting channel formats...");
    applyChannelFormats(model.tracks, reader.readClipNames(model.tracks), reader.readCountedRegistryMarkedNames());

    announce(request, "Finding playlists...");
    std::set<std::string> trackNames;
    for (const auto& [name, track] : model.tracks) trackNames.insert(name);
    const auto playlistEntries = reader.readPlaylistEntries();
    const auto alternates = reader.readAlternatePlaylistNames(playlistEntries, trackNames);
    const auto midiGroupNames = reader.readMIDIPlaylistGroupNames(model.tracks);
    model.trackPlaylists = reader.readTrackPlaylists(playlistEntries, trackNames);
    model.midiGroups = reader.readMIDIPlaylistGroups(model.tracks);
    model.playlists = buildTrackPlaylistLayouts(alternates, {}, midiGroupNames);
    addPlaylistTracks(model.tracks, model.playlists.trackByPlaylist);

    announce(request, "Finding clips...");
    // One binding of regions to clip-gain rows serves both the placements' gain
    // and the clip-gain envelopes, so the two cannot disagree.
    const std::size_t faultsBefore = reader.recordedFaults().size();
    model.clipGainIndex = reader.readClipGainIndexByRegion();
    model.clipGainTable = reader.readClipGainTable();
    if (const auto table = reader.structureIndex()
                               ? PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, PTXContentType::clipGainTable)
                               : std::nullopt)
        for (std::size_t i = faultsBefore; i < reader.recordedFaults().size(); ++i)
            model.faultOffsets.emplace(reader.recordedFaults()[i], table->offset);
    model.placements = reader.readClipPlacements(model.tracks, model.regions, model.clipGainIndex);

    announce(request, "Finding fades (" + std::to_string(model.placements.size()) + " clips)...");
    assembly::readFades(reader, model);

    announce(request, "Finding automation (" + std::to_string(model.fades.size()) + " points)...");
    assembly::readAutomation(reader, model);
    model.markers = reader.readMarkers();
    model.meters = reader.readMeterMap();

    announce(request, "Finding routing...");
    assembly::readRouting(reader, model);

    model.polyFiles = polyFileNames(model.placements);
    model.polyFileMetadata = readPolyFileMetadata(model.polyFiles, model.resolvedPoolPaths, model.audioFolder, request);

    announce(request, "Converting clips (" + std::to_string(model.placements.size()) + ")...");
    Conversion conversion;
    assembly::convertTimeline(reader, model, conversion);

    announce(request, "Building RPP (" + std::to_string(model.volumeTrackCount) + " auto tracks)...");
    assembly::assembleSession(reader, model, conversion);

    for (const auto& diagnostic : reader.diagnostics())
        conversion.report.push_back({.category = diagnostic.family, .byteOffset = diagnostic.offset, .message = diagnostic.message});
    for (const std::string& fault : reader.recordedFaults()) {
        std::optional<std::int64_t> offset = offsetNamedIn(fault);
        if (const auto known = model.faultOffsets.find(fault); !offset && known != model.faultOffsets.end()) offset = known->second;
        conversion.report.push_back({.category = "damaged block", .byteOffset = offset,
                                     .message = fault + " The damaged element is skipped; the rest of the session is converted."});
    }
    return conversion;
}

}  // namespace PTXToQRBAdapter
