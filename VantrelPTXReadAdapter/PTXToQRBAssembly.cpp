// The document of a Pro Tools import, assembled from what the read phases found.
#include "VantrelPTXReadAdapter/detail/PTXToQRBAssembly.h"

#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelPTXRead/PTXFadeReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMIDIReader.h"
#include "VantrelPTXRead/PTXMIDITrackReader.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXOldestAutomationReader.h"
#include "VantrelPTXRead/PTXOldestGenerationReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelReadAdaptersCommon/LegacyReadRoutingFold.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>

namespace PTXToQRBAdapter::assembly {
namespace {

using Layout = PTXReader::GenerationLayout;

// Only alternate playlists have an owner; the session map also lists each
// track's own playlist under the track's name.
std::map<std::string, std::string> alternatePlaylistOwners(const PlaylistInfo& playlists) {
    std::map<std::string, std::string> owners;
    for (const auto& [playlist, owner] : playlists.trackByPlaylist)
        if (playlist != owner) owners.emplace(playlist, owner);
    return owners;
}

// The record's byte named in "Invalid fade settings at byte N: ...".
std::optional<std::int64_t> fadeSettingsOffset(std::string_view message) {
    constexpr std::string_view kAt = "at byte ";
    const auto at = message.find(kAt);
    if (at == std::string_view::npos) return std::nullopt;
    std::int64_t offset = 0;
    const char* first = message.data() + at + kAt.size();
    const auto [end, error] = std::from_chars(first, message.data() + message.size(), offset);
    return error == std::errc{} && end != first ? std::optional(offset) : std::nullopt;
}

void note(ReadModel& model, DiagnosticSeverity severity, std::string category, std::string message,
          std::optional<std::int64_t> offset = std::nullopt) {
    model.report.push_back({.severity = severity, .category = std::move(category), .byteOffset = offset, .message = std::move(message)});
}

std::vector<QRBMarker> convertedMarkers(const ReadModel& model) {
    std::vector<QRBMarker> markers;
    for (const auto& marker : model.markers) markers.push_back(convertMarker(marker, model.origin));
    return markers;
}

void assembleTimeline(PTXReader& reader, ReadModel& model, QRBSession& session) {
    session.markers = convertedMarkers(model);
    const auto laneNames = PTXMarkerReader::readRowNames271A(reader);
    for (std::size_t i = 0; i < laneNames.size(); ++i)
        session.markerLanes.push_back(markerLane(static_cast<std::int64_t>(i), laneNames[i], model.markers, session.markers));

    session.tempoMap = tempoPoints(PTXTimeReader::tempoMapEntries(reader), model.origin);
    if (!session.tempoMap.empty() && session.tempoMap.front().tick >= 1)
        session.tempoMap.insert(session.tempoMap.begin(), QRBTempoPoint{.tick = 0, .bpm = session.tempoMap.front().bpm});

    std::vector<PTXReader::PTXMeterEntry> meters = model.meters;
    for (auto& meter : meters) meter.tickPosition -= model.origin;
    if (const auto offset = renumberBars(meters)) session.barDisplayOffset = *offset;
    session.meterMap = meterPoints(meters, 0);
}

// Playlists of an audio track become its alternatives: the active playlist
// plays the track's own clips, the others their playlist's clips.
QRBTrackAlternatives audioAlternatives(const QRBTrack& track, const TrackPlaylistLayout& layout) {
    QRBTrackAlternatives alternatives;
    alternatives.identities = playlistIdentities(track.name, layout.playlistNames);
    alternatives.playback = QRBAlternativePlayback::single(layout.activeIndex);
    const std::set<std::string> names(layout.playlistNames.begin(), layout.playlistNames.end());
    for (const auto& identity : alternatives.identities) {
        QRBAlternativePayload<QRBNestedClip> payload{.identityID = identity.id};
        if (names.contains(identity.name))
            for (const QRBNestedClip& clip : track.clips) {
                const bool main = identity.name == track.name && !clip.playlistName;
                if (main || clip.playlistName == identity.name) payload.clips.push_back(clip);
            }
        alternatives.audio.push_back(std::move(payload));
    }
    return alternatives;
}

QRBTrackAlternatives midiAlternatives(const QRBTrack& track, const std::vector<std::string>& group, std::int64_t active,
                                      const MIDIImport& midi) {
    QRBTrackAlternatives alternatives;
    alternatives.identities = playlistIdentities(track.name, group);
    alternatives.playback = QRBAlternativePlayback::single(active);
    const auto filed = midi.playlistClips.find(track.name);
    for (const auto& identity : alternatives.identities) {
        QRBAlternativePayload<QRBMIDIClip> payload{.identityID = identity.id};
        if (filed != midi.playlistClips.end())
            if (const auto clips = filed->second.find(identity.name); clips != filed->second.end()) payload.clips = clips->second;
        alternatives.midi.push_back(std::move(payload));
    }
    return alternatives;
}

void addMIDI(QRBTrack& track, const ReadModel& model, const std::map<std::string, bool>& midiFlags) {
    if (const auto clips = model.midi.activeClips.find(track.name); clips != model.midi.activeClips.end())
        track.midiClips = clips->second;
    const auto filed = model.midi.playlistClips.find(track.name);
    if (filed == model.midi.playlistClips.end()) return;
    const auto order = model.midi.playlistOrder.find(track.name);
    if (order == model.midi.playlistOrder.end()) return;
    for (const std::string& name : order->second) {
        const auto clips = filed->second.find(name);
        if (clips == filed->second.end() || clips->second.empty()) continue;
        QRBMIDIPlaylist playlist{.name = name, .clips = clips->second};
        if (const auto flag = midiFlags.find(name); flag != midiFlags.end())
            playlist.timebaseMode = QRBTimebaseMode{flag->second ? QRBTimebaseMode::beatsPositionLengthRate : QRBTimebaseMode::time};
        track.midiPlaylists.push_back(std::move(playlist));
    }
}

bool isMIDIKind(const QRBTrackKind& kind) {
    return kind == QRBTrackKind::MIDI || kind == QRBTrackKind::Instrument || kind == QRBTrackKind::Sampler;
}

TrackFinish readTrackFinish(const PTXReader& reader, const ReadModel& model) {
    const bool oldest = model.generation == Layout::oldest0002;
    TrackFinish finish;
    if (!oldest) finish.midiFlags = PTXMIDITrackReader::readMIDITrackFlags(reader, model.tracks);
    if (!oldest) finish.hidden = PTXGenerationReader::readHiddenTrackNames(reader);
    finish.names = PTXMIDITrackReader::readMIDITrackIdentityMap(reader);
    return finish;
}

void finishTracks(const TrackFinish& finish, ReadModel& model, QRBSession& session) {
    for (QRBTrack& track : session.tracks) {
        track.hidden = finish.hidden.contains(track.name);
        if (track.kind == QRBTrackKind::video && track.playlistOrder && track.playlistOrder->size() >= 2)
            track.activePlaylistIndex = 0;
        addMIDI(track, model, finish.midiFlags);
        if (const auto layout = model.trackPlaylists.find(track.name); layout != model.trackPlaylists.end())
            track.alternatives = audioAlternatives(track, layout->second);
        else if (const auto group = model.midiGroups.find(track.name); group != model.midiGroups.end())
            track.alternatives = midiAlternatives(track, group->second.first, group->second.second, model.midi);
    }
    for (QRBTrack& track : session.tracks)
        if (isMIDIKind(track.kind))
            if (const auto renamed = finish.names.find(track.name); renamed != finish.names.end()) track.name = renamed->second;
}

// Pool files (audio, then video) and the video clips.
void assembleMedia(const PTXReader& reader, const ReadModel& model, QRBSession& session) {
    const PTXFileTest exists = [](const PlatformFileSystem::FileLocation& location) {
        return PlatformFileSystem::fileExistsAtPath(PlatformFileSystem::filePath(location));
    };
    const bool oldest = model.generation == Layout::oldest0002;
    for (const PTXAudioPoolEntry& entry : model.pool)
        session.poolFiles.push_back(audioPoolFile(entry, model.audioFolder, oldest, exists));
    if (oldest) return;
    const auto videoFiles = PTXVideoReader::readVideoFiles(reader);
    for (std::size_t k = 0; k < videoFiles.size(); ++k) session.poolFiles.push_back(videoPoolFile(videoFiles[k], k, session));
    session.videoClips = PTXVideoReader::readVideoRegions(reader, videoFiles, model.videoLayout.lanes);
}

// Buses, hardware paths and the monitor bus; the session has routing data only
// when the routing was read.
void assembleRouting(const ReadModel& model, QRBSession& session) {
    if (!model.routing) return;
    session.hardwarePaths = hardwarePaths(model.routing->hardwarePaths);
    session.buses = buses(*model.routing);
    if (const auto monitor = defaultMonitorBus(*model.routing); monitor && *monitor < session.buses.size())
        session.buses[*monitor].isDefaultMonitor = true;
    session.hasRoutingData = true;
}

// The assembler takes a table only when it was read and holds something; the
// two pan tables go together.
LegacyReadTrackAssembler::Input assemblerInput(ReadModel& model) {
    LegacyReadTrackAssembler::Input input{.clipGroups = std::move(model.clipGroups),
                                          .readFades = std::move(model.readFades),
                                          .orderedTracks = trackList(model),
                                          .playlistOrderByTrack = model.playlists.playlistsByTrack};
    // The lanes move into the input (each volume lane let go of once converted):
    // nothing after the assembly reads them.
    if (!model.volume.empty()) {
        auto& volume = input.volumeByTrack.emplace();
        while (!model.volume.empty()) {
            auto lane = model.volume.extract(model.volume.begin());
            volume[lane.key()] = convertVolumeLane(lane.mapped());
        }
    }
    if (!model.pan.empty() || !model.panRight.empty()) {
        input.panByTrack = std::move(model.pan);
        input.panRightByTrack = std::move(model.panRight);
    }
    if (!model.mute.empty()) input.muteByTrack = std::move(model.mute);
    return input;
}

void applyDefaultColors(const ReadModel& model, QRBSession& session) {
    if (!model.routing) return;
    for (QRBTrack& track : session.tracks)
        if (!track.color && model.routing->uncoloredTracks.contains(track.name))
            track.color = QRBColorMap::defaultTrackColor(track.kind, track.isRoutingFolder);
}

}  // namespace

std::map<std::int64_t, std::vector<ClipGainBreakpoint>> clipGainByRegion(const ReadModel& model) {
    std::map<std::int64_t, std::vector<ClipGainBreakpoint>> table;
    for (const PTXRegion& region : model.regions) {
        if (!region.recordOffset) continue;
        const auto row = model.clipGainIndex.find(*region.recordOffset);
        if (row == model.clipGainIndex.end() || row->second < 0 ||
            row->second >= static_cast<std::int64_t>(model.clipGainTable.size()))
            continue;
        const ClipGainEntry& entry = model.clipGainTable[static_cast<std::size_t>(row->second)];
        // Only a row that carries an envelope gives breakpoints; a static gain
        // reaches the clip through its placement.
        if (!entry.hasEnvelope || entry.points.empty()) continue;
        auto& points = table[region.index];
        for (const auto& [position, db] : entry.points) points.push_back({.positionSamples = position, .db = db});
    }
    return table;
}

std::vector<std::pair<std::string, QRBReadTrackInfo>> trackList(const ReadModel& model) {
    std::vector<const PTXTrack*> sorted;
    for (const auto& [name, track] : model.tracks) {
        const auto owner = model.playlists.trackByPlaylist.find(name);
        if (owner != model.playlists.trackByPlaylist.end() && owner->second != name) continue;
        sorted.push_back(&track);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const PTXTrack* a, const PTXTrack* b) { return a->index < b->index; });
    std::vector<std::pair<std::string, QRBReadTrackInfo>> list;
    for (const PTXTrack* track : sorted)
        list.push_back({track->name,
                        QRBReadTrackInfo{.type = track->kind,
                                         .format = track->format,
                                         .isTickBased = model.flaggedTrackNames.contains(track->name)}});
    return list;
}

void readFades(PTXReader& reader, ReadModel& model) {
    try {
        model.fades = model.generation == Layout::oldest0002 ? PTXOldestGenerationReader::readLegacyFades(reader, model.tracks) : PTXFadeReader::readFades(reader, model.tracks);
    } catch (const PTXReader::FadeSettingsError& error) {
        // One undecodable settings record makes every fade of the session
        // untrustworthy: the clips are converted without fades.
        note(model, DiagnosticSeverity::warning, "fade",
             std::string(error.what()) + " No fade of the session is carried; the clips are converted without them.",
             fadeSettingsOffset(error.what()));
    }
}

namespace {

// The oldest generation keeps its lanes behind the counted registry's second
// copy of the rows. A layout departure there costs the automation only: the
// tracks keep their static mixer settings and the report says why.
void readOldestAutomation(PTXReader& reader, ReadModel& model) {
    auto automation = PTXOldestAutomationReader::readTrackAutomation(reader, model.tracks, model.oldestChannelCounts);
    if (!automation) {
        note(model, DiagnosticSeverity::warning, "automation",
             "Oldest PTX automation owners do not match their declared layout. No track automation is carried; the "
             "tracks keep their static mixer settings.");
        return;
    }
    model.volume = std::move(automation->volume);
    model.pan = std::move(automation->pan);
    model.panRight = std::move(automation->panRight);
    model.mute = std::move(automation->mute);
}

}  // namespace

void readAutomation(PTXReader& reader, ReadModel& model) {
    if (model.generation == Layout::oldest0002) {
        readOldestAutomation(reader, model);
        return;
    }
    model.volume = PTXMixerReader::readVolumeAutomation(reader, model.tracks);
    auto pans = PTXMixerReader::readPanAutomation(reader, model.tracks);
    model.pan = std::move(pans.first);
    model.panRight = std::move(pans.second);
    model.mute = PTXMixerReader::readMuteAutomation(reader, model.tracks);
    // A MIDI track's own mute lane fills in for a track without a mixer mute
    // lane; where both exist the mixer lane is kept and the other is reported.
    for (auto& [name, points] : PTXMixerReader::readMIDITrackAutomation(reader, model.tracks)) {
        const auto [existing, added] = model.mute.try_emplace(name, points);
        if (!added && existing->second != points)
            model.report.push_back({.severity = DiagnosticSeverity::warning,
                                    .category = "automation",
                                    .trackName = name,
                                    .message = "The MIDI mute lane of \"" + name + "\" (" + std::to_string(points.size()) +
                                               " points) is not carried: the track's mixer mute lane is kept."});
    }
    model.flaggedTrackNames = PTXMixerReader::readFlaggedTrackNames(reader);
    model.volumeTrackCount = static_cast<std::int64_t>(model.volume.size());
}

void readRouting(PTXReader& reader, ReadModel& model) {
    if (model.tracks.empty() && model.generation == Layout::unknown) return;
    model.routing = PTXRoutingReader::readRouting(reader, model.tracks);
    // A folder whose folder state says muted, without a mute lane of its own.
    for (const auto& [name, muted] : model.routing->folderMuteByTrack)
        if (muted && !model.mute.contains(name)) model.mute[name] = {QRBReadMutePoint{.position = 0, .muted = true}};
}

namespace {

// The placements' clips grouped by the track they go to, groups in the order their
// tracks first appear: the assembly lets each group go once its track is built, so
// the clips and the tracks built from them are never all held side by side (at
// 100,000 clips some 90 MB). Each group's room is counted before it is filled;
// the placements' names move into the clips, as nothing reads them after. The
// placements move into their groups first and the one list is let go of: each
// group's placements then go once its clips are made, so that the placements and
// the clips made of them are not all held side by side either (at 100,000 clips
// some 60 MB). Within a group the clips keep the placements' order.
std::vector<std::vector<QRBReadClip>> clipGroups(std::vector<PTXClipPlacement>& placements,
                                                 const ClipConversionTables& tables) {
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> groupOfPlacement;
    groupOfPlacement.reserve(placements.size());
    {
        // Keyed by views of the placements' names, which move below.
        std::unordered_map<std::string_view, std::size_t> groupOf;
        for (const PTXClipPlacement& placement : placements) {
            const auto [at, added] = groupOf.try_emplace(clipTrack(placement, tables), sizes.size());
            if (added) sizes.push_back(0);
            ++sizes[at->second];
            groupOfPlacement.push_back(at->second);
        }
    }
    std::vector<std::vector<PTXClipPlacement>> placed(sizes.size());
    for (std::size_t g = 0; g < placed.size(); ++g) placed[g].reserve(sizes[g]);
    for (std::size_t i = 0; i < placements.size(); ++i) placed[groupOfPlacement[i]].push_back(std::move(placements[i]));
    std::vector<PTXClipPlacement>().swap(placements);
    std::vector<std::vector<QRBReadClip>> groups(sizes.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g].reserve(sizes[g]);
        for (PTXClipPlacement& placement : placed[g]) groups[g].push_back(convertPlacement(std::move(placement), tables));
        std::vector<PTXClipPlacement>().swap(placed[g]);
    }
    return groups;
}

}  // namespace

void convertTimeline(PTXReader& reader, ReadModel& model, Conversion& conversion) {
    ClipConversionTables tables{.polyFileMetadata = model.polyFileMetadata,
                                .channelByRegion = channelByRegion(model.regions),
                                .sourceStartByRegion = sourceStartByRegion(model.regions),
                                .poolEntryByRegion = poolEntryByRegion(model.regions, model.pool),
                                .poolIDs = poolIDs(model.pool),
                                .clipGainByRegion = clipGainByRegion(model),
                                .playlistOwners = alternatePlaylistOwners(model.playlists)};
    // The regions and the clip-gain binding are in the tables now, and nothing
    // after this reads them (at 100,000 clips some 50 MB).
    std::vector<PTXRegion>().swap(model.regions);
    model.clipGainIndex.clear();
    std::vector<ClipGainEntry>().swap(model.clipGainTable);
    // Their pages go back to the system: the reads below and the clips take other
    // sizes, and would leave them beside their own.
    PlatformMemory::returnFreedHeapPages();

    // Every read of the session that is left, in the order the document takes
    // them; then its bytes are let go of before the clips are converted, which
    // with the placements they come from take as much again (at 100,000 clips
    // some 100 MB each).
    model.origin = timelineOrigin(PTXTimeReader::tempoMapStartOffset(reader), sortedTempoPairs(PTXTimeReader::tempoMapEntries(reader)));
    if (model.generation != Layout::oldest0002)
        model.midi = convertMIDI(PTXMIDIReader::readMIDIGraph(reader, model.tracks), reader, tables.playlistOwners, model.origin, model.report);
    QRBSession& session = conversion.session;
    applyHeader(session, reader, model.resolvedPoolPaths);
    assembleMedia(reader, model, session);
    assembleTimeline(reader, model, session);
    model.finish = readTrackFinish(reader, model);
    reader.releaseBytes();
    // So do the pages of what the last reads built and let go of.
    PlatformMemory::returnFreedHeapPages();

    // The placements go into the clips, and are let go of before the tracks are
    // built beside the clips (at 100,000 clips some 70 MB).
    model.clipGroups = clipGroups(model.placements, tables);
    if (model.origin != 0)
        for (auto& group : model.clipGroups) shiftClipTicks(group, model.origin);

    for (const PTXFade& fade : model.fades) model.readFades.push_back(convertFade(fade, tables.playlistOwners));
    std::vector<PTXFade>().swap(model.fades);
}

void assembleSession(ReadModel& model, Conversion& conversion) {
    QRBSession& session = conversion.session;
    const TrackFinish& finish = model.finish;
    assembleRouting(model, session);
    session.tracks = LegacyReadTrackAssembler::assemble(assemblerInput(model));
    LegacyReadRoutingFold::fold(model.routing, session.tracks);
    applyDefaultColors(model, session);
    session.midiSources = std::move(model.midi.sources);
    finishTracks(finish, model, session);

    PTXImportReport report = std::move(model.report);
    report.insert(report.end(), conversion.report.begin(), conversion.report.end());
    conversion.report = std::move(report);
}

}  // namespace PTXToQRBAdapter::assembly
