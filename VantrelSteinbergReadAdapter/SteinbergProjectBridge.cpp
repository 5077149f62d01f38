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
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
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

// A source an event of a track plays: registered with the pool when its track is taken in.
struct NamedSource {
    std::string path;
    std::string identity;
};

// What bridging one audio track makes of it alone, before the track joins the
// collections of the conversion.
struct AudioTrackBridge {
    QRBReadTrackInfo info;
    // The track's settings without its events.
    CPRTrackModel kept;
    // The sources of the track's events, in the order they were asked for; bridged on a
    // worker, the same made ready for their registration.
    std::vector<NamedSource> sources;
    std::vector<SteinbergToQRBMediaAdapter::PreparedSource> preparedSources;
    VersionProjection versions;
    std::optional<std::vector<std::string>> playlistNames;
    std::vector<std::string> extraLaneNames;
    bool withAlternatives = false;
    std::vector<QRBReadClip> clips;
    std::vector<QRBReadFade> fades;
    // The most fades the track's inputs make.
    std::size_t fadeBound = 0;
    std::vector<RegistryCandidate> candidates;
    std::vector<std::string> skipped;
    SteinbergToQRBMixerAdapter::TrackMixerState mixer;
};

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
    // Held by the threads that prepare a track's sources, and by the job thread alone while
    // it lets go of the facts of the sources registered.
    mutable std::shared_mutex factsLock;

    double secondsAt(double tick) const { return CPRTempoMap::secondsAtTick(tick, model.tempoAnchors, tempo); }
    double tickAt(double seconds) const { return CPRTempoMap::tickAtSeconds(seconds, model.tempoAnchors, tempo); }

    // The functions of a track's events. An event's source goes to `sources`, registered
    // with the pool when the track is taken in, so that bridging a track reads the driver
    // and changes none of it.
    TrackFunctions functions(bool musical, const SteinbergToQRBMediaAdapter::TrackSourceContext& context,
                             std::vector<NamedSource>& sources) const {
        TrackFunctions f{.sampleRate = rate, .isMusical = musical};
        f.startSeconds = [this, musical](double start) { return musical ? secondsAt(start) : start; };
        f.secondsToPosition = [this, musical](double seconds) { return musical ? tickAt(seconds) : seconds; };
        f.mediaReference = [this, context, &sources](const CPRAudioEventModel& event) {
            auto source = media.resolveEventSource(event, context);
            auto identity = SteinbergToQRBMediaAdapter::audioIdentity(source.path, std::move(source.identity));
            if (!source.path.empty() && identity) sources.push_back({source.path, *identity});
            MediaReference reference{.path = std::move(source.path), .poolIdentity = std::move(identity)};
            if (!reference.path.empty()) reference.fileName = PortableFilePath::lastComponent(reference.path);
            return reference;
        };
        f.colour = [this](std::optional<std::int64_t> index) { return colors.paletteColor(index); };
        return f;
    }

    void storeMixer(const std::string& name, const CPRTrackModel& track, bool keepExisting) {
        auto state = SteinbergToQRBMixerAdapter::projectTrackMixerState(track, rate);
        storeMixer(name, std::move(state), keepExisting);
    }
    void storeMixer(const std::string& name, SteinbergToQRBMixerAdapter::TrackMixerState state, bool keepExisting) {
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

    AudioTrackBridge bridgeAudioTrack(const CPRTrackModel& track, std::vector<CPRAudioEventModel> events,
                                      const std::string& name, const ConversionCancellationToken* token) const;
    // The pool learns the sources of a bridged track: track after track, before or beside
    // takeAudioTrack, which reads none of the media tables.
    void registerSources(const AudioTrackBridge& bridged) {
        for (const auto& source : bridged.sources) media.registerAudioSource(source.path, source.identity);
    }
    // The same of sources prepared on the thread that bridged the track: what their
    // entries are made of is read there, and one track's turn after the other only finds
    // whether each is new. The facts the new entries were made of go as the track is
    // taken in, as each registration of one thread lets go of its own: held until every
    // track was bridged, they raised the peak of a 100,000-item convert by 4.6 MiB.
    // The entries are made before the lock is taken, which is held only while the facts
    // are looked up: held while the entries were made too, the bridging threads held it
    // most of the time, and the calling thread, which lets go of facts under it, waited
    // for it some 50 ms while it took in the tracks of a 100,000-item read-back.
    void prepareSources(AudioTrackBridge& bridged) const {
        bridged.preparedSources.reserve(bridged.sources.size());
        for (const auto& source : bridged.sources)
            bridged.preparedSources.push_back(SteinbergToQRBMediaAdapter::prepareSourceEntry(source.path, source.identity));
        std::vector<NamedSource>().swap(bridged.sources);
        std::shared_lock reading(factsLock);
        for (auto& source : bridged.preparedSources) media.addKnownFacts(source);
    }
    void registerPreparedSources(AudioTrackBridge& bridged) { media.registerPreparedSources(bridged.preparedSources); }
    void forgetPreparedFacts(AudioTrackBridge& bridged) {
        {
            std::unique_lock forgetting(factsLock);
            media.forgetFactsOf(bridged.preparedSources);
        }
        std::vector<SteinbergToQRBMediaAdapter::PreparedSource>().swap(bridged.preparedSources);
    }
    void takeAudioTrack(const std::string& name, AudioTrackBridge bridged);
};

// `events` are the track's own events, taken out of the track where the caller spends the
// model, so that neither the copy kept of the track's settings nor the plan copies them.
// Reads only what the driver holds before its audio tracks are bridged and no track
// changes: tracks are bridged on several threads at once.
AudioTrackBridge Driver::bridgeAudioTrack(const CPRTrackModel& track, std::vector<CPRAudioEventModel> events,
                                          const std::string& name, const ConversionCancellationToken* token) const {
    checkCancelled(token);
    AudioTrackBridge bridged;
    bridged.info = SteinbergToQRBSessionAdapter::trackTypeInfo("Audio", track.channelFormat, track);
    // The routing and the track state read a track's own settings; its events stay in the
    // model (a copy of every event of a large arrangement here was a tenth of a read's peak).
    bridged.kept = track;
    std::vector<CPRAudioEventModel>().swap(bridged.kept.audioEvents);

    const auto context = media.trackSourceContext(events, track.trackVersions);
    const bool musical = track.timebase == "musical";
    const auto trackFunctions = functions(musical, context, bridged.sources);
    const bool inactiveVersion =
        std::any_of(track.trackVersions.begin(), track.trackVersions.end(), [](const auto& v) { return !v.isEmpty; });
    auto prepared = prepareTrackEvents(std::move(events), colors.resolvedColorIndex(track), model.container, inactiveVersion);
    auto plan = makeMainPlan(name, std::move(prepared), trackFunctions);
    auto versions = projectTrackVersions(name, track.trackVersions, track.timebase, plan.laneNames, [&](bool versionMusical) {
        return functions(versionMusical, context, bridged.sources);
    });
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
        const auto f = functions(eventMusical, context, bridged.sources);
        inputs.push_back({.event = event.event, .laneName = event.label, .media = f.mediaReference(event.event),
                          .startSeconds = f.startSeconds(event.event.start), .takes = event.takes,
                          .sourceLane = event.sourceLane, .muted = event.muted, .colour = f.colour(event.event.colorIndex),
                          .isMusical = eventMusical});
    };
    for (const auto& event : plan.laneSetEvents) versionInput(event);
    for (const auto& event : versions.versionEvents) versionInput(event);

    // Only a track with alternatives takes clips of its candidates: the others' clips are
    // not made to be dropped. The track's alternatives are registered when it is taken in;
    // no other track registers under its name.
    bridged.withAlternatives = !CPRTrackVersions::alternativeVersions(track.trackVersions).empty();
    bridged.clips.reserve(inputs.size());
    // An input makes a fade-in and a fade-out at most.
    bridged.fadeBound = 2 * inputs.size();
    bridged.fades.reserve(bridged.fadeBound);
    auto projected = projectMainAudio(name, rate, std::move(inputs), bridged.clips, bridged.fades, bridged.withAlternatives);
    bridged.skipped = std::move(projected.skipped);
    bridged.candidates = std::move(projected.candidates);

    if (versions.names) bridged.playlistNames = std::move(versions.names);
    else if (plan.laneNames) bridged.playlistNames = std::move(plan.laneNames);
    bridged.extraLaneNames = std::move(plan.extraLaneNames);
    bridged.versions = std::move(versions);
    bridged.mixer = SteinbergToQRBMixerAdapter::projectTrackMixerState(track, rate);
    return bridged;
}

// The bridged track `name` joins the collections, as each track before it did.
void Driver::takeAudioTrack(const std::string& name, AudioTrackBridge bridged) {
    trackInfos.emplace_back(name, std::move(bridged.info));
    auto& kept = tracksByName[name];
    kept = std::move(bridged.kept);
    trackNameByObject[kept.objectStart] = name;
    audioTracks.push_back({name, &kept});
    if (!kept.pannerParameters.empty()) pannerTracks.push_back({name, &kept});
    mergeKeepingFirst(musicalByPlaylist, bridged.versions.musicalByName);
    if (bridged.withAlternatives)
        alternatives.registerTrackVersions(name, kept.trackVersions, SteinbergToQRBAlternativesAdapter::PayloadKind::audio,
                                           bridged.versions.idPairs);
    auto& fades = fadesRoomFor(bridged.fadeBound);
    std::move(bridged.fades.begin(), bridged.fades.end(), std::back_inserter(fades));
    audioReadClipCount += bridged.clips.size();
    if (!bridged.clips.empty()) clipGroups.push_back(std::move(bridged.clips));
    warnings.insert(warnings.end(), bridged.skipped.begin(), bridged.skipped.end());

    if (bridged.playlistNames) playlistNamesByTrack[name] = std::move(*bridged.playlistNames);
    for (const auto& lane : bridged.extraLaneNames) trackByPlaylist[lane] = name;
    for (const auto& label : bridged.versions.processedNames) trackByPlaylist[label] = name;
    if (bridged.versions.activeIndex) activePlaylistByTrack[name] = *bridged.versions.activeIndex;
    if (const auto* registry = alternatives.registry(name)) {
        for (auto& candidate : bridged.candidates) {
            if (!candidate.playlistName) {
                if (registry->activeIdentityID) alternatives.addAudioClip(std::move(candidate.clip), name, std::nullopt);
            } else if (!registry->laneMap.empty() && registry->laneMap.contains(*candidate.playlistName)) {
                alternatives.addAudioClip(std::move(candidate.clip), name, candidate.playlistName);
            }
        }
    }
    storeMixer(name, std::move(bridged.mixer), false);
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

// The audio tracks bridged on worker threads while the calling thread takes them in, in
// their order. A worker bridges the first track no thread has claimed, and none more
// while the tracks claimed and not yet taken in hold as many events as it may run ahead
// by: their clips and fades wait beside the session being built. Once a track is
// bridged, and each track before it has had its turn, its worker gives it to `inTurn`:
// one track at a time, in their order. A failure, of a bridging or of a turn, ends the
// claiming of the tracks after it; the calling thread meets it at its track, after the
// tracks before it, as it would have met it alone.
class AudioTrackPipeline {
public:
    using Bridge = std::function<AudioTrackBridge(std::size_t)>;
    using InTurn = std::function<void(AudioTrackBridge&)>;

    // `weights` are the tracks' events, one more each (a track without events still counts).
    AudioTrackPipeline(std::vector<std::size_t> weights, Bridge bridge, InTurn inTurn)
        : weights_(std::move(weights)), bridge_(std::move(bridge)), inTurn_(std::move(inTurn)), results_(weights_.size()),
          failures_(weights_.size()), done_(weights_.size(), 0), failedAt_(weights_.size()) {}
    AudioTrackPipeline(const AudioTrackPipeline&) = delete;
    AudioTrackPipeline& operator=(const AudioTrackPipeline&) = delete;
    ~AudioTrackPipeline() {
        {
            std::lock_guard hold(lock_);
            stopped_ = true;
        }
        room_.notify_all();
        turns_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    // Starts up to `count` workers; returns how many the machine gave.
    std::size_t start(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads_.size();
    }

    // Track `k`, once it has had its turn: called for each track in turn. Rethrows what its
    // bridging or its turn threw.
    AudioTrackBridge take(std::size_t k) {
        std::unique_ptr<AudioTrackBridge> result;
        {
            std::unique_lock hold(lock_);
            bridged_.wait(hold, [&] { return done_[k] != 0; });
            if (failures_[k]) std::rethrow_exception(failures_[k]);
            result = std::move(results_[k]);
            pending_ -= weights_[k];
        }
        room_.notify_all();
        return std::move(*result);
    }

private:
    // The events claimed tracks hold, at most, before the calling thread takes them.
    static constexpr std::size_t kAhead = 4096;

    void work() {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock hold(lock_);
                const auto claimable = [&] { return claimed_ < std::min(failedAt_, weights_.size()); };
                room_.wait(hold, [&] {
                    return stopped_ || !claimable() || pending_ == 0 || pending_ + weights_[claimed_] <= kAhead;
                });
                if (stopped_ || !claimable()) return;
                k = claimed_++;
                pending_ += weights_[k];
            }
            std::unique_ptr<AudioTrackBridge> result;
            std::exception_ptr failure;
            try {
                result = std::make_unique<AudioTrackBridge>(bridge_(k));
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::unique_lock hold(lock_);
                turns_.wait(hold, [&] { return stopped_ || turn_ == k; });
                if (stopped_) return;
            }
            // The track's turn: no other thread runs one until it ends.
            if (!failure) {
                try {
                    inTurn_(*result);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            {
                std::lock_guard hold(lock_);
                results_[k] = std::move(result);
                failures_[k] = failure;
                done_[k] = 1;
                turn_ = k + 1;
                if (failure) failedAt_ = std::min(failedAt_, k);
            }
            bridged_.notify_all();
            turns_.notify_all();
            if (failure) room_.notify_all();
        }
    }

    const std::vector<std::size_t> weights_;
    const Bridge bridge_;
    const InTurn inTurn_;
    std::mutex lock_;
    std::condition_variable bridged_;
    std::condition_variable room_;
    std::condition_variable turns_;
    std::vector<std::unique_ptr<AudioTrackBridge>> results_;
    std::vector<std::exception_ptr> failures_;
    std::vector<char> done_;
    std::size_t claimed_ = 0;
    std::size_t pending_ = 0;
    std::size_t turn_ = 0;
    std::size_t failedAt_;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

// The threads that bridge the audio tracks beside the calling one: none for a small
// project, or one track.
std::size_t audioTrackWorkers(const BridgeThreads& threads, std::size_t audioTracks, std::size_t events) {
    if (audioTracks < 2 || events < threads.fromEvents) return 0;
    constexpr unsigned kMostThreads = 4;
    const unsigned all = threads.threads != 0 ? threads.threads : std::max(1u, std::thread::hardware_concurrency());
    return std::min(all, kMostThreads) - 1;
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
                             const ConversionCancellationToken* token, const SteinbergProgress& progress,
                             const BridgeThreads& threads) {
    checkCancelled(token);
    auto plan = SteinbergToQRBSessionAdapter::makePlan(model, extension);
    Driver d{.model = model,
             .colors = SteinbergToQRBColorAdapter::init(model),
             .media = SteinbergToQRBMediaAdapter::init(model, {.fromEvents = threads.fromEvents, .threads = threads.threads})};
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

    // The audio tracks are named first, in their order: a track's name is all that bridging
    // it reads of the tracks before it.
    std::vector<std::size_t> audioPositions;
    std::vector<std::string> audioNames;
    std::vector<std::size_t> audioWeights;
    for (std::size_t i = 0; i < model.tracks.size(); ++i) {
        const auto& track = model.tracks[i];
        if (track.kind != "Audio") continue;
        audioPositions.push_back(i);
        audioNames.push_back(SteinbergToQRBFolderAdapter::uniqueTrackName(track.name, d.usedTrackNames));
        std::size_t events = track.audioEvents.size();
        for (const auto& version : track.trackVersions) events += version.audioEvents.size();
        audioWeights.push_back(events + 1);
    }
    const Driver& reading = d;
    const auto bridgeAt = [&](std::size_t k) {
        const auto i = audioPositions[k];
        if (!owned) return reading.bridgeAudioTrack(model.tracks[i], model.tracks[i].audioEvents, audioNames[k], token);
        auto& spent = owned->tracks[i];
        return reading.bridgeAudioTrack(spent, std::exchange(spent.audioEvents, {}), audioNames[k], token);
    };
    std::size_t spentEvents = 0;
    const auto takeAt = [&](std::size_t k, AudioTrackBridge bridged) {
        d.takeAudioTrack(audioNames[k], std::move(bridged));
        if (!owned) return;
        auto& spent = owned->tracks[audioPositions[k]];
        spentEvents += audioWeights[k] - 1;
        // The track's automation is read into its mixer state by now, and the routing reads
        // the copy kept of its settings: the model's lanes go (at 300,000 items, 22 MB held
        // until the routing was done).
        std::map<std::string, CPRAutomationLane>().swap(spent.automationLanes);
        for (auto& version : spent.trackVersions) std::vector<CPRAudioEventModel>().swap(version.audioEvents);
        // What the next tracks make reuses the spent events' blocks only in part: at
        // 100,000 events, returning their pages once after every track held 44 MB more.
        if (spentEvents >= kManyEvents) {
            PlatformMemory::returnFreedHeapPages();
            spentEvents = 0;
        }
    };
    // A large project's tracks are bridged on more threads. They read the model, the
    // driver's colours and its media adapter's table of names, which nothing changes
    // while they do, and its facts, of which the calling thread lets go only under the
    // lock their preparation holds; the pool learns each track's sources on the thread
    // that bridged it, in the tracks' order, while the calling thread takes the tracks
    // before in.
    const auto workers = audioTrackWorkers(threads, audioPositions.size(), eventCount);
    std::optional<AudioTrackPipeline> pipeline;
    if (workers > 0) {
        const auto bridgePrepared = [&](std::size_t k) {
            auto bridged = bridgeAt(k);
            reading.prepareSources(bridged);
            return bridged;
        };
        pipeline.emplace(audioWeights, bridgePrepared, [&](AudioTrackBridge& bridged) { d.registerPreparedSources(bridged); });
        if (pipeline->start(workers) == 0) pipeline.reset();
    }
    for (std::size_t k = 0; k < audioPositions.size(); ++k) {
        if (pipeline) {
            auto bridged = pipeline->take(k);
            d.forgetPreparedFacts(bridged);
            takeAt(k, std::move(bridged));
            continue;
        }
        auto bridged = bridgeAt(k);
        d.registerSources(bridged);
        takeAt(k, std::move(bridged));
    }
    pipeline.reset();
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
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress,
                                           const BridgeThreads& threads) {
    return bridge(model, nullptr, extension, token, progress, threads);
}

SteinbergImportResult bridgeSteinbergModel(CPRProjectModel&& model, const std::string& extension,
                                           const ConversionCancellationToken* token, const SteinbergProgress& progress,
                                           const BridgeThreads& threads) {
    return bridge(model, &model, extension, token, progress, threads);
}

}  // namespace SteinbergProjectBridge
