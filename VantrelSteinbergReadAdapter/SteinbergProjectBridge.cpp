#include "VantrelSteinbergReadAdapter/SteinbergProjectBridge.h"

#include "VantrelSteinbergReadAdapter/SteinbergToQRBAlternativesAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBColorAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBFolderAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMIDIAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMediaAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMixerAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBSessionAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBVideoAdapter.h"

#include "VantrelReadAdaptersCommon/LegacyReadRoutingFold.h"
#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileBytes.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Rules/QRBMIDISourceOrigin.h"
#include "VantrelCore/Rules/QRBMediaNameAmbiguity.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

namespace SteinbergProjectBridge {

namespace {

using namespace SteinbergToQRBAudioAdapter;

void checkCancelled(const ConversionCancellationToken* token) {
    if (token) token->throwIfCancelled();
}

template <class Map>
void mergeKeepingFirst(Map& into, const Map& from) {
    for (const auto& [key, value] : from) into.try_emplace(key, value);
}

// A mixer state's volume points as the levels the track assembly reads of them: the
// Steinberg levels are all numbers, and a read point is five times the size of a level
// (a written 300,000-item project's tracks, of 135 volume points each, held 60 MB more
// while they were projected and their pool was made).
std::vector<LegacyReadTrackAssembler::LevelPoint> levelsOf(const std::vector<QRBReadAutomationPoint>& points) {
    std::vector<LegacyReadTrackAssembler::LevelPoint> levels;
    levels.reserve(points.size());
    for (const auto& point : points)
        levels.push_back({.position = point.pos, .level = point.human ? point.human->doubleValue().value_or(0) : 0});
    return levels;
}

// The collections one conversion carries from pass to pass; names are the unique
// document names of the tracks.
struct Driver {
    const CPRProjectModel& model;
    double rate = 48000.0;
    double tempo = 120.0;
    SteinbergToQRBColorAdapter colors;
    SteinbergToQRBMediaAdapter media;
    SteinbergToQRBAlternativesAdapter alternatives;
    std::set<std::string> usedTrackNames;
    std::vector<std::pair<std::string, QRBReadTrackInfo>> trackInfos;
    // The clips of each audio track, track after track: the assembly lets each go once
    // the track's document clips are made of it.
    std::vector<std::vector<QRBReadClip>> clipGroups;
    std::size_t audioReadClipCount = 0;
    std::size_t midiReadClipCount = 0;
    // The audio tracks' fades, track after track, in groups of a fixed room that are
    // never moved: the assembly lets each group go once the tracks whose fades it holds
    // are built. One list held them all until the last track was built; a group of each
    // track's own was laid out in many blocks of the heap's next size up, the read of a
    // written 100,000-item project 10 MB more resident as its tracks were projected.
    std::vector<std::vector<QRBReadFade>> fadeGroups;
    // The most fades the audio tracks still to come make (two per event): a small
    // project's one group is laid out no larger.
    std::size_t fadesToCome = 0;

    // The group that has room for `count` more fades, a new one when the last has not.
    std::vector<QRBReadFade>& fadesRoomFor(std::size_t count) {
        constexpr std::size_t kFadesPerGroup = 1 << 15;
        if (fadeGroups.empty() || fadeGroups.back().capacity() - fadeGroups.back().size() < count)
            fadeGroups.emplace_back().reserve(std::max(count, std::min(kFadesPerGroup, fadesToCome)));
        fadesToCome -= std::min(count, fadesToCome);
        return fadeGroups.back();
    }
    std::map<std::string, CPRTrackModel> tracksByName;
    std::map<std::int64_t, std::string> trackNameByObject;
    std::vector<SteinbergToQRBMixerAdapter::RoutingSource> audioTracks;
    std::vector<SteinbergToQRBMixerAdapter::RoutingSource> pannerTracks;
    std::map<std::string, std::vector<std::string>> playlistNamesByTrack;
    std::map<std::string, std::string> trackByPlaylist;
    std::map<std::string, bool> musicalByPlaylist;
    std::map<std::string, std::int64_t> activePlaylistByTrack;
    std::map<std::string, std::vector<LegacyReadTrackAssembler::LevelPoint>> volumeByTrack;
    std::map<std::string, std::vector<QRBReadPanPoint>> panByTrack;
    std::map<std::string, std::vector<QRBReadPanPoint>> secondPanByTrack;
    std::map<std::string, std::vector<QRBReadMutePoint>> muteByTrack;
    std::set<std::string> panFlaggedTracks;
    std::vector<std::string> warnings;

    double secondsAt(double tick) const { return CPRTempoMap::secondsAtTick(tick, model.tempoAnchors, tempo); }
    double tickAt(double seconds) const { return CPRTempoMap::tickAtSeconds(seconds, model.tempoAnchors, tempo); }

    TrackFunctions functions(bool musical, const SteinbergToQRBMediaAdapter::TrackSourceContext& context) {
        TrackFunctions f{.sampleRate = rate, .isMusical = musical};
        f.startSeconds = [this, musical](double start) { return musical ? secondsAt(start) : start; };
        f.secondsToPosition = [this, musical](double seconds) { return musical ? tickAt(seconds) : seconds; };
        f.mediaReference = [this, context](const CPRAudioEventModel& event) {
            auto source = media.resolveEventSource(event, context);
            auto identity = SteinbergToQRBMediaAdapter::audioIdentity(source.path, std::move(source.identity));
            media.registerAudioSource(source.path, identity);
            MediaReference reference{.path = std::move(source.path), .poolIdentity = std::move(identity)};
            if (!reference.path.empty()) reference.fileName = PortableFilePath::lastComponent(reference.path);
            return reference;
        };
        f.colour = [this](std::optional<std::int64_t> index) { return colors.paletteColor(index); };
        return f;
    }

    void storeMixer(const std::string& name, const CPRTrackModel& track, bool keepExisting) {
        auto state = SteinbergToQRBMixerAdapter::projectTrackMixerState(track, rate);
        // The state's lists are the track's own and read once: they move into the tables
        // (try_emplace leaves a list where the track is known already).
        const auto store = [&](auto& map, auto& value) {
            if (!value) return;
            if (keepExisting) map.try_emplace(name, std::move(*value));
            else map[name] = std::move(*value);
        };
        std::optional<std::vector<LegacyReadTrackAssembler::LevelPoint>> volume;
        if (state.volume) volume = levelsOf(*state.volume);
        store(volumeByTrack, volume);
        store(muteByTrack, state.mute);
        store(panByTrack, state.pan);
        store(secondPanByTrack, state.panRight);
        if (state.panBalance) panFlaggedTracks.insert(name);
    }

    void audioTrack(const CPRTrackModel& track, std::vector<CPRAudioEventModel> events, const ConversionCancellationToken* token);
};

// `events` are the track's own events, taken out of the track where the caller spends the
// model, so that neither the copy kept of the track's settings nor the plan copies them.
void Driver::audioTrack(const CPRTrackModel& track, std::vector<CPRAudioEventModel> events,
                        const ConversionCancellationToken* token) {
    checkCancelled(token);
    const auto name = SteinbergToQRBFolderAdapter::uniqueTrackName(track.name, usedTrackNames);
    trackInfos.emplace_back(name, SteinbergToQRBSessionAdapter::trackTypeInfo("Audio", track.channelFormat, track));
    // The routing and the track state read a track's own settings; its events stay in the
    // model (a copy of every event of a large arrangement here was a tenth of a read's peak).
    auto& kept = tracksByName[name];
    kept = track;
    std::vector<CPRAudioEventModel>().swap(kept.audioEvents);
    trackNameByObject[track.objectStart] = name;
    audioTracks.push_back({name, &tracksByName.at(name)});
    if (!track.pannerParameters.empty()) pannerTracks.push_back({name, &tracksByName.at(name)});

    const auto context = media.trackSourceContext(events, track.trackVersions);
    const bool musical = track.timebase == "musical";
    const auto trackFunctions = functions(musical, context);
    const bool inactiveVersion =
        std::any_of(track.trackVersions.begin(), track.trackVersions.end(), [](const auto& v) { return !v.isEmpty; });
    auto prepared = prepareTrackEvents(std::move(events), colors.resolvedColorIndex(track), model.container, inactiveVersion);
    auto plan = makeMainPlan(name, std::move(prepared), trackFunctions);
    const auto versions = projectTrackVersions(name, track.trackVersions, track.timebase, plan.laneNames,
                                               [&](bool versionMusical) { return functions(versionMusical, context); });
    mergeKeepingFirst(musicalByPlaylist, versions.musicalByName);
    auto musicalHere = plan.musicalByLaneName;
    mergeKeepingFirst(musicalHere, versions.musicalByName);

    std::vector<EventProjectionInput> inputs;
    inputs.reserve(plan.events.size() + plan.laneSetEvents.size() + versions.versionEvents.size());
    // Each of the plan's events goes to its input: nothing reads the plan's events after.
    for (std::size_t i = 0; i < plan.events.size(); ++i)
        appendEventProjectionInput(inputs, i, std::move(plan.events[i]), plan, name, trackFunctions);
    const auto versionInput = [&](const VersionProjectionEvent& event) {
        const auto known = musicalHere.find(event.label);
        const bool eventMusical = known != musicalHere.end() ? known->second : musical;
        const auto f = functions(eventMusical, context);
        inputs.push_back({.event = event.event, .laneName = event.label, .media = f.mediaReference(event.event),
                          .startSeconds = f.startSeconds(event.event.start), .takes = event.takes,
                          .sourceLane = event.sourceLane, .muted = event.muted, .colour = f.colour(event.event.colorIndex),
                          .isMusical = eventMusical});
    };
    for (const auto& event : plan.laneSetEvents) versionInput(event);
    for (const auto& event : versions.versionEvents) versionInput(event);

    if (!CPRTrackVersions::alternativeVersions(track.trackVersions).empty())
        alternatives.registerTrackVersions(name, track.trackVersions, SteinbergToQRBAlternativesAdapter::PayloadKind::audio,
                                           versions.idPairs);
    // Only a track with alternatives takes clips of its candidates: the others' clips are
    // not made to be dropped.
    const bool withCandidates = alternatives.registry(name) != nullptr;
    auto& clips = clipGroups.emplace_back();
    clips.reserve(inputs.size());
    // An input makes a fade-in and a fade-out at most.
    auto& fades = fadesRoomFor(2 * inputs.size());
    auto projected = projectMainAudio(name, rate, std::move(inputs), clips, fades, withCandidates);
    audioReadClipCount += clips.size();
    if (clips.empty()) clipGroups.pop_back();
    warnings.insert(warnings.end(), projected.skipped.begin(), projected.skipped.end());

    if (versions.names) playlistNamesByTrack[name] = *versions.names;
    else if (plan.laneNames) playlistNamesByTrack[name] = *plan.laneNames;
    for (const auto& lane : plan.extraLaneNames) trackByPlaylist[lane] = name;
    for (const auto& label : versions.processedNames) trackByPlaylist[label] = name;
    if (versions.activeIndex) activePlaylistByTrack[name] = *versions.activeIndex;
    if (const auto* registry = alternatives.registry(name)) {
        for (auto& candidate : projected.candidates) {
            if (!candidate.playlistName) {
                if (registry->activeIdentityID) alternatives.addAudioClip(std::move(candidate.clip), name, std::nullopt);
            } else if (!registry->laneMap.empty() && registry->laneMap.contains(*candidate.playlistName)) {
                alternatives.addAudioClip(std::move(candidate.clip), name, candidate.playlistName);
            }
        }
    }
    storeMixer(name, track, false);
}

constexpr std::size_t kManyEvents = 10'000;

// The audio events of the audio tracks and their versions.
std::size_t audioEventCount(const CPRProjectModel& model) {
    std::size_t count = 0;
    for (const auto& track : model.tracks) {
        count += track.audioEvents.size();
        for (const auto& version : track.trackVersions) count += version.audioEvents.size();
    }
    return count;
}

std::string extensionOf(const std::string& path) {
    auto extension = std::filesystem::path(path).extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return extension;
}

}  // namespace

SteinbergImportResult bridgeSteinbergProject(const std::string& path, const ConversionCancellationToken* token,
                                             const SteinbergProgress& progress, SteinbergFileRead read) {
    checkCancelled(token);
    if (progress) progress("Loading CPR file...");
    PlatformFileBytes bytes;
    try {
        bytes = read == SteinbergFileRead::mappedOwnWrite ? PlatformFileBytes::readJustWrittenFile(path, token)
                                                          : PlatformFileBytes(PlatformFileIO::readFile(path, token));
    } catch (const ConversionCancellationError&) {
        throw;
    } catch (const std::exception&) {
        throw CPRError(CPRError::Kind::malformed, "cannot read " + path);
    }
    auto model = CPRProjectParse::parseProjectModel(std::move(bytes), token);
    const auto events = audioEventCount(model);
    auto result = bridgeSteinbergModel(std::move(model), extensionOf(path), token, progress);
    // The spent model's events went in many small blocks while the session was built;
    // what comes next (the session's hop through its file) reuses their pages only in
    // part, and a large project's read would hold both: inspecting one of 100,000 events
    // peaked 46 MB higher. A small project's few pages are left to the heap.
    model = {};
    if (events >= kManyEvents) PlatformMemory::returnFreedHeapPages();
    return result;
}

namespace {

// The conversion of `model`. With `owned` (the same model, the caller's to spend) what
// no later pass reads goes as soon as it is read: the pool's tables once the media are
// gathered, an audio track's events once the track is projected. Beside the session
// being built they were a third of a large project's read.
SteinbergImportResult bridge(const CPRProjectModel& model, CPRProjectModel* owned, const std::string& extension,
                             const ConversionCancellationToken* token, const SteinbergProgress& progress) {
    checkCancelled(token);
    auto plan = SteinbergToQRBSessionAdapter::makePlan(model, extension);
    Driver d{.model = model, .colors = SteinbergToQRBColorAdapter::init(model), .media = SteinbergToQRBMediaAdapter::init(model)};
    d.rate = model.sampleRate > 0 ? model.sampleRate : 48000.0;
    d.tempo = model.tempoBPM > 0 ? model.tempoBPM : 120.0;
    for (const auto& diagnostic : model.diagnostics) d.warnings.push_back(diagnostic.message);
    const auto eventCount = audioEventCount(model);
    d.fadesToCome = 2 * eventCount;
    if (owned) {
        std::vector<CPRPoolClipModel>().swap(owned->poolClips);
        std::vector<CPRAudioFileEntry>().swap(owned->audioPool);
        owned->videoPoolRoot.reset();
    }

    std::size_t spentEvents = 0;
    for (std::size_t i = 0; i < model.tracks.size(); ++i) {
        if (model.tracks[i].kind != "Audio") continue;
        if (!owned) {
            d.audioTrack(model.tracks[i], model.tracks[i].audioEvents, token);
            continue;
        }
        auto& spent = owned->tracks[i];
        auto events = std::exchange(spent.audioEvents, {});
        spentEvents += events.size();
        d.audioTrack(spent, std::move(events), token);
        // The track's automation is read into its mixer state by now, and the routing reads
        // the copy kept of its settings: the model's lanes go (at 300,000 items, 22 MB held
        // until the routing was done).
        std::map<std::string, CPRAutomationLane>().swap(spent.automationLanes);
        for (auto& version : spent.trackVersions) {
            spentEvents += version.audioEvents.size();
            std::vector<CPRAudioEventModel>().swap(version.audioEvents);
        }
        // What the next tracks make reuses the spent events' blocks only in part: at
        // 100,000 events, returning their pages once after every track held 44 MB more.
        if (spentEvents >= kManyEvents) {
            PlatformMemory::returnFreedHeapPages();
            spentEvents = 0;
        }
    }
    // The audio tracks were the last to register audio sources.
    d.media.endAudioRegistration();
    // A large arrangement's events (spent, or the plans' copies of them) went track by track
    // in blocks that what is made next (the timeline, the pool, the routing, then the
    // session's tracks) reuses only in part: their pages go back now, and those of the
    // passes' tables before the tracks are assembled. Without, the read of a written
    // 100,000-item project held about 40 MB more beside the session being built. A small
    // project's few pages are left to the heap.
    const bool manyEvents = eventCount >= kManyEvents;
    if (manyEvents) PlatformMemory::returnFreedHeapPages();

    auto timeline = SteinbergToQRBSessionAdapter::makeTimeline(model, d.rate, d.tempo, d.colors.palette);
    d.warnings.insert(d.warnings.end(), timeline.skipped.begin(), timeline.skipped.end());
    auto session = std::move(plan.session);
    session.markers = std::move(timeline.markers);
    session.markerLanes = std::move(timeline.markerLanes);
    session.tempoMap = std::move(timeline.tempoMap);
    session.meterMap = std::move(timeline.meterMap);

    auto midi = SteinbergToQRBMIDIAdapter::project(model, d.rate, d.tempo, d.usedTrackNames, d.alternatives);
    d.trackInfos.insert(d.trackInfos.end(), midi.trackInfos.begin(), midi.trackInfos.end());
    d.midiReadClipCount = midi.readClipCount;
    d.warnings.insert(d.warnings.end(), midi.skipped.begin(), midi.skipped.end());
    for (const auto& [name, points] : midi.volumeByTrack)
        if (!d.volumeByTrack.contains(name)) d.volumeByTrack.emplace(name, levelsOf(points));
    mergeKeepingFirst(d.muteByTrack, midi.muteByTrack);
    mergeKeepingFirst(d.panByTrack, midi.panByTrack);
    mergeKeepingFirst(d.secondPanByTrack, midi.secondPanByTrack);
    d.panFlaggedTracks.insert(midi.panBalanceTracks.begin(), midi.panBalanceTracks.end());
    mergeKeepingFirst(d.tracksByName, midi.tracksByName);
    mergeKeepingFirst(d.trackNameByObject, midi.trackNameByObject);
    mergeKeepingFirst(d.playlistNamesByTrack, midi.playlistNamesByTrack);
    mergeKeepingFirst(d.trackByPlaylist, midi.trackByPlaylist);
    mergeKeepingFirst(d.activePlaylistByTrack, midi.activePlaylistByTrack);
    session.midiSources = std::move(midi.midiSources);

    auto video = SteinbergToQRBVideoAdapter::projectVideo(model, d.rate, plan.frameRate, d.usedTrackNames, d.media, d.alternatives);
    d.trackInfos.insert(d.trackInfos.end(), video.trackEntries.begin(), video.trackEntries.end());
    mergeKeepingFirst(d.tracksByName, video.tracksByName);
    mergeKeepingFirst(d.trackNameByObject, video.nameByPosition);
    mergeKeepingFirst(d.playlistNamesByTrack, video.versionNames);
    mergeKeepingFirst(d.trackByPlaylist, video.trackByVersionName);
    mergeKeepingFirst(d.activePlaylistByTrack, video.activeVersionIndex);
    d.warnings.insert(d.warnings.end(), video.notes.begin(), video.notes.end());
    session.videoClips = std::move(video.videoClips);

    std::vector<SteinbergToQRBMixerAdapter::RoutingSource> groups;
    for (const auto& track : model.tracks) {
        if (track.kind != "Group" && track.kind != "FXChannel") continue;
        checkCancelled(token);
        // Group and FX channels get unique names too: tracks are keyed by name from here
        // on, and two channels of one name would merge into one track. Each keeps its own
        // bus under that name, which its outputs, inputs and the sends to it follow.
        const auto name = SteinbergToQRBFolderAdapter::uniqueTrackName(track.name, d.usedTrackNames);
        d.trackInfos.emplace_back(name, SteinbergToQRBSessionAdapter::trackTypeInfo("Aux", track.channelFormat, track));
        d.tracksByName.try_emplace(name, track);
        d.trackNameByObject[track.objectStart] = name;
        groups.push_back({name, &track});
        if (!track.pannerParameters.empty()) d.pannerTracks.push_back({name, &d.tracksByName.at(name)});
        d.storeMixer(name, track, true);
    }
    const auto buses = SteinbergToQRBMixerAdapter::collectRoutingBuses(model, groups);
    for (const auto& track : model.tracks) {
        if (track.kind != "VCA") continue;
        checkCancelled(token);
        const auto name = SteinbergToQRBFolderAdapter::uniqueTrackName(track.name, d.usedTrackNames);
        d.trackInfos.emplace_back(name, SteinbergToQRBSessionAdapter::trackTypeInfo("VCA", "mono", track));
        d.tracksByName[name] = track;
        d.trackNameByObject[track.objectStart] = name;
        auto state = SteinbergToQRBMixerAdapter::projectTrackMixerState(track, d.rate);
        if (state.volume) d.volumeByTrack[name] = levelsOf(*state.volume);
        if (state.mute) d.muteByTrack[name] = *state.mute;
    }
    auto folders = SteinbergToQRBFolderAdapter::project(model, d.trackNameByObject, d.colors.folderSpans, d.usedTrackNames);
    for (const auto& entry : folders.entries) {
        d.trackInfos.emplace_back(entry.name, entry.trackInfo);
        d.trackNameByObject[entry.objectStart] = entry.name;
    }
    mergeKeepingFirst(d.muteByTrack, folders.muteByFolder);
    d.trackInfos = SteinbergToQRBSessionAdapter::orderTrackEntries(d.trackInfos, model.tracks, d.trackNameByObject);

    // Routing.
    auto routed = d.audioTracks;
    for (const auto& track : model.tracks) {
        if (track.kind == "Audio" || track.sends.empty()) continue;
        const auto name = d.trackNameByObject.find(track.objectStart);
        if (name == d.trackNameByObject.end()) continue;
        checkCancelled(token);
        routed.push_back({name->second, &track});
    }
    auto sends = SteinbergToQRBMixerAdapter::projectSends(routed, buses, d.rate);
    SteinbergToQRBMixerAdapter::RoutingSources sources{.main = d.audioTracks, .groups = groups, .panners = d.pannerTracks};
    for (const auto& [name, track] : midi.midiTracksByName)
        if (track.kind == "Instrument" || track.kind == "Sampler") sources.instruments.push_back({name, &track});
    auto assembled = SteinbergToQRBMixerAdapter::assembleRouting(model, buses, sources, d.rate);
    std::optional<PTXRoutingData> routing;
    if (!assembled.buses.empty() || !assembled.surroundPans.empty() || !folders.childrenByFolder.empty() ||
        !d.panFlaggedTracks.empty()) {
        routing = PTXRoutingData{.buses = std::move(assembled.buses), .outputRoutes = std::move(assembled.outputRoutes),
                                 .inputRoutes = std::move(assembled.inputRoutes), .sends = std::move(sends),
                                 .surroundPans = std::move(assembled.surroundPans),
                                 .panBalanceTracks = d.panFlaggedTracks};
        for (const auto& [folder, children] : folders.childrenByFolder) routing->folderNesting.push_back({folder, children});
        for (const auto& [folder, flagged] : folders.flaggedFolders)
            if (flagged) routing->routingFolderNames.insert(folder);
        routing->folderOpenByTrack = folders.expandedByFolder;
    }
    // The tracks' automation has been read into the mixer states and the routing: the
    // copies kept of the tracks' settings, and the tracks of a spent model, let go of it
    // before the session's tracks are assembled beside them.
    for (auto& [name, track] : d.tracksByName) std::map<std::string, CPRAutomationLane>().swap(track.automationLanes);
    if (owned)
        for (auto& track : owned->tracks) std::map<std::string, CPRAutomationLane>().swap(track.automationLanes);

    session.poolFiles = d.media.finishPool(model.videoPoolEntries);
    d.warnings.insert(d.warnings.end(), d.media.notes().begin(), d.media.notes().end());
    session.pathOverrides = d.media.localFiles();

    // A Cubase fade is part of its event: two events starting on one sample keep their own fades.
    // The clips, fades and track tables are handed over, not copied: nothing reads them after.
    LegacyReadTrackAssembler::Input input{.clipGroups = std::move(d.clipGroups), .fadeGroups = std::move(d.fadeGroups),
                                          .orderedTracks = d.trackInfos, .fadesNameTheirClip = true};
    if (!d.volumeByTrack.empty()) input.volumeLevelsByTrack = std::move(d.volumeByTrack);
    if (!d.panByTrack.empty() || !d.secondPanByTrack.empty()) {
        input.panByTrack = std::move(d.panByTrack);
        input.panRightByTrack = std::move(d.secondPanByTrack);
    }
    if (!d.muteByTrack.empty()) input.muteByTrack = std::move(d.muteByTrack);
    if (!d.playlistNamesByTrack.empty()) input.playlistOrderByTrack = std::move(d.playlistNamesByTrack);
    if (manyEvents) PlatformMemory::returnFreedHeapPages();
    auto tracks = LegacyReadTrackAssembler::assemble(std::move(input));
    // The tracks hold what the clips and fades were read into: these go before the rest of
    // the session is finished, beside the source's document and the project's model.
    input = {};
    LegacyReadRoutingFold::fold(routing, tracks);

    for (auto& track : tracks) {
        if (const auto active = d.activePlaylistByTrack.find(track.name); active != d.activePlaylistByTrack.end())
            track.activePlaylistIndex = active->second;
        for (const auto& [playlist, owner] : d.trackByPlaylist) {
            if (owner != track.name) continue;
            const auto musical = d.musicalByPlaylist.find(playlist);
            track.playlistTimebase[playlist] = QRBTimebaseMode{musical != d.musicalByPlaylist.end() && musical->second
                                                                  ? QRBTimebaseMode::beatsPositionLengthRate
                                                                  : QRBTimebaseMode::time};
        }
        if (const auto clips = midi.midiClipsByTrack.find(track.name); clips != midi.midiClipsByTrack.end())
            track.midiClips = clips->second;
        if (const auto lists = midi.midiPlaylistClipsByTrack.find(track.name); lists != midi.midiPlaylistClipsByTrack.end()) {
            track.midiPlaylists.clear();
            const auto names = midi.midiPlaylistNamesByTrack.find(track.name);
            if (names != midi.midiPlaylistNamesByTrack.end())
                for (const auto& name : names->second) {
                    const auto clips = lists->second.find(name);
                    if (clips == lists->second.end()) continue;
                    QRBMIDIPlaylist playlist{.name = name, .clips = clips->second};
                    if (const auto timebase = midi.midiTimebaseByPlaylist.find(name); timebase != midi.midiTimebaseByPlaylist.end())
                        playlist.timebaseMode = QRBTimebaseMode{timebase->second == "musical" ? QRBTimebaseMode::beatsPositionLengthRate
                                                                                               : QRBTimebaseMode::time};
                    track.midiPlaylists.push_back(std::move(playlist));
                }
        }
        d.alternatives.applyAlternatives(track);
    }

    tracks = SteinbergToQRBSessionAdapter::applyTrackState(
        std::move(tracks), {.tracks = &model.tracks, .firstNames = &d.tracksByName, .secondNames = &midi.midiTracksByName,
                            .colorIndexByName = &folders.colorIndexByFolder, .midiChannelByName = &midi.midiChannelByTrack,
                            .colors = &d.colors});
    auto finished = SteinbergToQRBMixerAdapter::finalizeBuses(model, routing, std::move(tracks), d.tracksByName);
    session.buses = std::move(finished.buses);
    session.tracks = std::move(finished.tracks);
    for (const auto& text : finished.unresolvedOutputs) d.warnings.push_back("Output not found for track " + text);
    session.masterVolumeDb = model.mainOutputVolume;
    session.hasRoutingData = routing.has_value();

    normalizeMIDISourceOrigins(session);
    QRBMediaNameAmbiguity::disambiguateMediaNames(session);
    if (progress)
        progress("CPR bridge: " + std::to_string(session.tracks.size()) + " tracks, " +
                 std::to_string(d.audioReadClipCount + d.midiReadClipCount) + " audio/MIDI clips, " +
                 std::to_string(session.videoClips.size()) + " video clips, " + std::to_string(session.markers.size()) +
                 " markers");
    return {std::move(session), std::move(d.warnings)};
}

}  // namespace

SteinbergImportResult bridgeSteinbergModel(const CPRProjectModel& model, const std::string& extension,
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress) {
    return bridge(model, nullptr, extension, token, progress);
}

SteinbergImportResult bridgeSteinbergModel(CPRProjectModel&& model, const std::string& extension,
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress) {
    return bridge(model, &model, extension, token, progress);
}

}  // namespace SteinbergProjectBridge
