#include "VantrelSteinbergTarget/Audio/CPRAudioTrackWriter.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"
#include "VantrelSteinbergTarget/Audio/CPRCrossfadeChains.h"
#include "VantrelSteinbergTarget/Audio/CPRCrossfadeRuns.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace CPRAudioTrackWriter {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;

// A sample count as the event stores it once rounded (halves away from zero).
std::int64_t roundedSamples(double value, const std::string& trackName, const CPRClipSpec& clip, const char* what) {
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        throw CPRError(CPRError::Kind::malformed, "Track '" + trackName + "': the " + what + " of the clip of '" + clip.mediaPath +
                      "' is no sample count a project can hold");
    return static_cast<std::int64_t>(rounded);
}

// The declaration positions a track's clips add to the project's, kept apart so that the
// track's walk can tell the project's positions as they were when its brick was handed
// in (a copy of the project's set for every track grew with the project).
using AddedPositions = std::vector<std::int64_t>;

void addDeclarationPosition(CPRTrackClipContext& context, std::int64_t absolute, AddedPositions& added) {
    if (context.declarationPositions.insert(absolute).second) added.push_back(absolute);
}

// Registers the class declarations of a block whose byte 0 will lie at absolute `at`.
void registerDeclarations(const Bytes& block, std::int64_t at, CPRTrackClipContext& context, AddedPositions& added) {
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(block)) {
        const std::int64_t absolute = at + declaration.position;
        CPRBuildState::registerDeclaredClass(context.classes, declaration.name, absolute);
        addDeclarationPosition(context, absolute, added);
    }
}

double clipPosition(const CPRClipSpec& clip, const std::string& clipTimebase, const CPRTrackClipContext& context,
                    const std::string& trackName) {
    double position = clip.startSeconds;
    if (clipTimebase == "musical")
        position = clip.startTicks ? *clip.startTicks
                                   : CPRTempoMap::tickAtSeconds(clip.startSeconds, context.tempoAnchors, context.tempoBpm);
    if (!std::isfinite(position))
        throw CPRError(CPRError::Kind::malformed, "Track '" + trackName + "': the clip of '" + clip.mediaPath + "' has no finite position");
    return position;
}

std::optional<std::string> displayNameOf(const CPRClipSpec& clip) {
    return clip.documentClipName.empty() ? std::nullopt : std::optional<std::string>(clip.documentClipName);
}

std::string poolClipNameOf(const CPRClipSpec& clip) {
    return clip.clipName.empty() ? PortableFilePath::fileStem(clip.mediaPath) : clip.clipName;
}

// The facts made ahead for clip `index` of `clips`; none where none were made for that list.
CPRClipFacts* factsAt(const CPRTrackClipContext& context, const std::vector<CPRClipSpec>& clips, std::size_t index) {
    auto* made = context.clipFacts;
    if (!made || made->clips != &clips || index >= made->facts.size()) return nullptr;
    return &made->facts[index];
}

// A fact made ahead, taken (a clip the walk comes to again makes it anew), else made now.
template <typename Value, typename Make>
Value takenOr(CPRClipFacts* facts, std::optional<Value> CPRClipFacts::*fact, Make&& make) {
    if (facts && (facts->*fact)) {
        Value value = std::move(*(facts->*fact));
        (facts->*fact).reset();
        return value;
    }
    return make();
}

std::string mediaKeyOf(CPRClipFacts* facts, const CPRClipSpec& clip) {
    return takenOr(facts, &CPRClipFacts::mediaKey, [&] { return CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath); });
}

CPRWavMeta wavMetaOf(const CPRTrackClipContext& context, const CPRClipFacts* facts, const CPRClipSpec& clip) {
    return facts && facts->wav ? *facts->wav : context.wavMeta(clip.mediaPath);
}

// Registers a clip block's new media: its PAudioClip reference and pool clip name, a pool
// identifier and the pool entry (flagged when the clip is a recorded one). The pool entry
// and the reuse events name the clip alike, by its size field, wherever the block lies
// (a Track Version's blocks sit behind a head of their own). A file the block describes
// as a Wave file though it is none is named once.
void registerMedia(CPRTrackClipContext& context, const std::string& key, const std::string& mediaPath,
                   const CPRClipBlocks::CPRClipBlock& written, std::int64_t clipPos, const std::string& poolClipName) {
    const auto& layout = written.layout;
    const std::int64_t clipReference = clipPos + layout.clipSizeField - kOrigin;
    context.poolClips[key] = {static_cast<std::uint32_t>(clipReference), poolClipName};
    const std::int64_t poolID = CPRBuildState::claimPoolEntryID(context.pool, key);
    context.pool.entryList.push_back({poolClipName, clipReference, poolID, !layout.regionMarkers.empty()});
    if (!CPRClipBlocks::describesMediaType(mediaPath)) {
        const auto name = PortableFilePath::lastComponent(mediaPath);
        std::string kind = QRBMediaClassifier::fileExtension(mediaPath);
        for (auto& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (kind.empty()) kind = "this kind of";
        auto warning = "'" + name + "' is described in the project as a Wave file: no project Cubase saved shows "
                       "how it describes " + kind + " audio; Cubase takes the file's own format once it is relinked";
        auto& warnings = context.report.warnings;
        if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(std::move(warning));
    }
}

template <typename Value>
const Value* recordedFact(const std::map<std::string, Value>* table, const CPRClipSpec& clip) {
    // Most projects record nothing: the two keys of every clip are not worth making then.
    if (!table || table->empty()) return nullptr;
    for (const auto& key : {PortableFilePath::normalize(clip.mediaPath), CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath)})
        if (const auto found = table->find(key); found != table->end()) return &found->second;
    return nullptr;
}

// What a new clip block records of a clip: its window, gain and names, and, for media
// that was recorded, the take regions and the time of the recording.
// `facts`, made ahead for the clip, give its pool clip name and, where the build keeps no
// table of media identities, its media's identity.
CPRClipBlocks::CPRClipBlockRequest blockRequest(const CPRTrackClipContext& context, const CPRClipSpec& clip,
                                                const CPRWavMeta& wav, double position, double length, double offset,
                                                std::optional<std::string> displayName, CPRClipFacts* facts) {
    CPRClipBlocks::CPRClipBlockRequest request{.mediaPath = clip.mediaPath,
                                               .clipName = takenOr(facts, &CPRClipFacts::poolClipName,
                                                                   [&] { return poolClipNameOf(clip); }),
                                               .wav = wav,
                                               .position = position,
                                               .length = length,
                                               .sourceOffset = offset,
                                               .gainDb = clip.gainDb,
                                               .displayName = std::move(displayName),
                                               .poolValue = 0.0,
                                               .pathForm = context.pathForm};
    if (const auto* regions = recordedFact(context.takeRegions, clip)) request.takeRegions = *regions;
    if (const auto* time = recordedFact(context.recordingTimes, clip)) request.poolValue = *time;
    if (!context.mediaIdentities && facts && facts->identity) {
        request.identity = std::move(facts->identity);
        facts->identity.reset();
    }
    return request;
}

// The identity of a block's media, lent by the build's table of them to the block's
// request and handed back once the block is written, refused or not: the table keeps
// every identity it finds, and a copy for every block cost more than the block's names.
// Without a table the block finds the identity itself.
class LentIdentity {
public:
    LentIdentity(const CPRTrackClipContext& context, CPRClipBlocks::CPRClipBlockRequest& request) : request_(request) {
        if (!context.mediaIdentities) return;
        // One search finds the identity or makes its place, which a failure gives up.
        auto& identities = *context.mediaIdentities;
        const auto [known, added] = identities.try_emplace(request.mediaPath);
        if (added) {
            try {
                known->second = CPRClipBlocks::mediaIdentity(request.mediaPath);
            } catch (...) {
                identities.erase(known);
                throw;
            }
        }
        request.identity = std::move(known->second);
        lender_ = &known->second;
    }
    ~LentIdentity() {
        if (lender_) *lender_ = std::move(*request_.identity);
    }
    LentIdentity(const LentIdentity&) = delete;
    LentIdentity& operator=(const LentIdentity&) = delete;

private:
    CPRClipBlocks::CPRClipBlockRequest& request_;
    CPRClipBlocks::CPRMediaIdentity* lender_ = nullptr;
};

// How often a track's clips have played each media key so far. Hashed: the keys are
// long paths sharing their folders, which an ordered map compares again and again, and
// nothing walks the counts in order.
using UseCounts = std::unordered_map<std::string, std::uint32_t>;

// What the head of a run brings to its chain.
struct CPRRunHead {
    const CPRClipSpec& clip;
    std::string form;
    std::string key;
    CPRWavMeta wav;
    std::int64_t clipPos = 0;
    double offset = 0.0;  // samples, as the attribute step takes them
    double length = 0.0;
};

// What a run's new clip blocks add to the pool, so that a run that fails takes it back:
// the pool's next identifier and entry count before it, the reserved identifiers its
// media claimed and the media keys it placed. (A copy of the whole pool for each run cost
// a copy of every entry of the project so far for every run.)
struct CPRPoolJournal {
    std::int64_t nextPoolID = 0;
    std::size_t entryCount = 0;
    std::vector<std::pair<std::string, std::int64_t>> claimedReserved;
    std::vector<std::string> placedKeys;

    static CPRPoolJournal of(const CPRTrackClipContext& context) {
        return {.nextPoolID = context.pool.nextPoolID, .entryCount = context.pool.entryList.size()};
    }
    // Before a run's block registers the media of `key`.
    void registering(const CPRTrackClipContext& context, const std::string& key) {
        if (const auto reserved = context.pool.reservedPoolIDs.find(key); reserved != context.pool.reservedPoolIDs.end())
            claimedReserved.emplace_back(*reserved);
        placedKeys.push_back(key);
    }
    void takeBack(CPRTrackClipContext& context) const {
        context.pool.nextPoolID = nextPoolID;
        context.pool.entryList.erase(context.pool.entryList.begin() + static_cast<std::ptrdiff_t>(entryCount),
                                     context.pool.entryList.end());
        for (const auto& [key, id] : claimedReserved) context.pool.reservedPoolIDs[key] = id;
        for (const auto& key : placedKeys) context.poolClips.erase(key);
    }
};

// The clips after `head` that crossfade from it, nested in its event (`block`, rewritten
// in place). Returns the number of clips consumed (0: write the head plain) and fills
// `references` with one plain reference per member. A run the project cannot hold is
// reported and left plain; a failing chain restores the pool.
std::size_t writeRun(std::vector<std::byte>& block, std::vector<std::byte>& references, const CPRRunHead& head,
                     const std::vector<CPRClipSpec>& clips, std::size_t index, const std::string& trackName,
                     const std::string& clipTimebase, bool tailSlots, UseCounts& uses,
                     CPRTrackClipContext& context, AddedPositions& added,
                     std::optional<CPRClipBlocks::CPRBoundClipBlock>& boundForm2) {
    if (CPRCrossfadeRuns::runLength(clips, index) == 0) return 0;
    const auto run = CPRCrossfadeRuns::planCrossfadeRun(trackName, clips, index, context.report);
    if (run.followers.empty()) return 0;
    const auto warn = [&](const std::string& text) { context.report.warnings.push_back("Track '" + trackName + "': " + text); };
    if (!CPRClipEvents::clipEventSlotIsFree(block, head.form, false)) {
        warn("overlapping clips could not be crossfaded (the earlier clip already carries a nested edit) \xE2\x80\x94 kept "
             "them as plain overlapping clips");
        return 0;
    }
    std::optional<std::int64_t> eventClass;
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(block)) {
        const std::int64_t at = head.clipPos + declaration.position;
        CPRBuildState::registerDeclaredClass(context.classes, declaration.name, at);
        addDeclarationPosition(context, at, added);
        if (declaration.name == "MAudioEvent" && !eventClass) eventClass = at;
    }
    if (!eventClass) eventClass = CPRBuildState::lookupDeclaredClass(context.classes, "MAudioEvent");
    if (!eventClass) throw CPRError(CPRError::Kind::malformed, "no MAudioEvent declaration for crossfade");

    // Sized once: a long run's links were moved for each growth.
    std::vector<CPRCrossfadeChains::CPRXfChainLink> links;
    links.reserve(run.followers.size());
    CPRPoolJournal journal = CPRPoolJournal::of(context);
    std::string previousKey = head.key;
    for (const auto& follower : run.followers) {
        const CPRClipSpec& clip = clips[follower.clipIndex];
        CPRClipFacts* const facts = factsAt(context, clips, follower.clipIndex);
        const std::string key = mediaKeyOf(facts, clip);
        const CPRWavMeta wav = wavMetaOf(context, facts, clip);
        const double lengthS = clip.durationSeconds * wav.sampleRate;
        const double offsetS = clip.sourceInSeconds * wav.sampleRate;
        CPRClipEvents::checkClipWindow(clip.mediaPath, roundedSamples(lengthS, trackName, clip, "length"),
                                       roundedSamples(offsetS, trackName, clip, "source offset"), wav.sampleCount,
                                       wav.sampleRate);
        const double position = clipPosition(clip, clipTimebase, context, trackName);
        const auto known = context.poolClips.find(key);
        // Made where the run keeps it: a link is large, and a move of it cost more than its fields.
        auto& link = links.emplace_back();
        link.name = follower.name;
        link.clipReference = known != context.poolClips.end() ? known->second.clipReference : 0;
        link.eventClassReference = 0x80000000u | static_cast<std::uint32_t>(*eventClass - kOrigin);
        link.position = position;
        link.length = lengthS;
        link.sourceOffset = offsetS;
        link.gainDecibels = clip.gainDb;
        link.sampleRate = wav.sampleRate;
        link.mediaLength = wav.sampleCount;
        link.attributes = clip.attributes;
        link.overlap = follower.overlapSeconds * head.wav.sampleRate;
        link.curve = follower.curve;
        link.mid = follower.mid;
        link.form = follower.form;
        const std::optional<std::string> name = clip.attributes ? clip.attributes->name : std::nullopt;
        if (key == previousKey && known != context.poolClips.end()) {
            link.kind = "reuse";  // from the event template
        } else if (known != context.poolClips.end()) {
            const std::uint32_t useCount = ++uses[key];
            link.kind = "reuse";
            const CPRPoolClip entry = known->second;
            link.maker = [&context, entry, position, lengthS, offsetS, gain = clip.gainDb, name, useCount, tailSlots,
                          attributes = clip.attributes](std::int64_t) {
                std::uint32_t count = tailSlots ? useCount : 2;
                if (attributes && attributes->useCount) count = static_cast<std::uint32_t>(*attributes->useCount);
                return CPRClipEvents::buildAudioEventRecord(context.classes, entry.clipName, entry.clipReference, position,
                                                            lengthS, offsetS, gain, name, count);
            };
        } else {
            ++uses[key];
            link.kind = "form2";
            link.maker = [&context, &clip, &journal, &boundForm2, facts, key, wav, position, lengthS, offsetS,
                          name](std::int64_t base) {
                auto request = blockRequest(context, clip, wav, position, lengthS, offsetS, name, facts);
                const LentIdentity identity(context, request);
                auto written =
                    CPRClipBlocks::writeClipForm2Block(context.templates.form2, context.classes, base, request, &boundForm2);
                journal.registering(context, key);
                registerMedia(context, key, clip.mediaPath, written, base, request.clipName);
                // The member takes the block's bytes: the pool keeps only its layout's places.
                return std::move(written.bytes);
            };
        }
        previousKey = key;
    }
    const auto& attributes = head.clip.attributes;
    if (attributes && attributes->fadeOutLength > 0)
        context.report.notes.push_back("Track '" + trackName + "': a clip's own fade-out is superseded by its crossfade");

    auto [extra, extraCount] = attributes ? CPRCrossfadeChains::colourAndPitchRecords(*attributes)
                                          : std::pair<std::vector<std::byte>, std::int64_t>{};
    std::optional<std::vector<CPRFadeCurves::CurvePoint>> envelope;
    if (attributes && attributes->volumeEnvelope) {
        std::vector<CPRFadeCurves::CurvePoint> points;
        for (const auto& point : *attributes->volumeEnvelope) points.emplace_back(point.seconds, point.value);
        envelope = CPRFadeCurves::clipVolumeEnvelopePoints(points, head.wav.sampleRate, head.offset, head.length,
                                                           head.wav.sampleCount);
    }
    const auto writeHead = [&](std::vector<std::byte>& bytes, const CPRFadeCurves::ClassLookup& lookup, std::int64_t base) {
        const auto& first = links.front();
        CPRClipAttributeWriter::CPRClipAttributeWrite write{
            .muted = attributes && attributes->muted,
            .tailFlag = attributes && attributes->tailFlag,
            .fadeInLength = attributes ? attributes->fadeInLength * head.wav.sampleRate : 0.0,
            .fadeOutLength = first.overlap,
            .fadeInShape = attributes ? attributes->fadeInShape : std::nullopt,
            .fadeOutShape = first.form,
            .mediaLength = head.wav.sampleCount,
            .tailSlotValue = attributes ? attributes->tailSlotValue : 0,
            .fadeInCurve = attributes ? attributes->fadeInCurve : "linear",
            .fadeOutCurve = first.curve == "equal_power" ? "equal_power" : "linear",
            .fadeOutMidpoint = first.mid ? std::optional<double>(*first.mid * first.overlap) : std::nullopt,
            .fadeInShapeType = attributes ? attributes->fadeInShapeType : "spline",
            .fadeOutShapeType = "spline",
        };
        CPRClipAttributeWriter::writeClipAttributes(bytes, write, lookup, base);
    };
    std::vector<std::byte> carrier = block;
    try {
        const auto fields = CPRCrossfadeChains::writeCrossfadeChain(carrier, context.classes, head.clipPos, links, extra,
                                                                    extraCount, envelope, head.wav.sampleCount, writeHead);
        block = std::move(carrier);
        for (const auto field : fields) {
            const auto word = bytesUInt32BE(static_cast<std::uint32_t>(head.clipPos + field - kOrigin));
            references.insert(references.end(), word.begin(), word.end());
        }
        return links.size() + 1;
    } catch (const CPRError& error) {
        journal.takeBack(context);
        warn("a crossfade chain could not be built \xE2\x80\x94 kept plain overlapping clips");
        context.report.notes.push_back("Track '" + trackName + "': the crossfade chain failed: " + error.what());
        return 0;
    }
}

}  // namespace

std::string clipForm(const CPRPoolClips& poolClips, const std::string& mediaKey) {
    if (poolClips.contains(mediaKey)) return "reuse";
    return poolClips.empty() ? "decl" : "form2";
}

void placeTrackClips(std::vector<std::byte>& brick, std::int64_t trackStart, const std::string& trackName,
                     const std::string& timebase, const std::vector<CPRClipSpec>& clips, CPRTrackClipContext& context) {
    if (clips.empty()) return;
    const auto wire = CPRProjectBytes::locateTrackNameWire(brick);
    const std::int64_t terminator = wire.position + 4 + static_cast<std::int64_t>(wire.name.size());
    if (terminator + 20 > static_cast<std::int64_t>(brick.size()))
        throw CPRError(CPRError::Kind::malformed, "Track '" + trackName + "': the track brick ends before its event list");
    const std::string clipTimebase =
        !timebase.empty() ? timebase : (readUInt32BE(brick, terminator + 4) == 1 ? "linear" : "musical");
    // The declarations a word of the brick may name, as the brick is handed in: its own,
    // and the project's but for those its clips add below.
    std::set<std::int64_t> own;
    for (const auto position : CPRProjectBytes::declarationPositions(brick)) own.insert(trackStart + position);
    AddedPositions added;
    UseCounts uses;
    const bool tailSlots = std::any_of(clips.begin(), clips.end(), [](const CPRClipSpec& clip) {
        return clip.attributes && clip.attributes->tailSlotValue != 0;
    });
    const std::int64_t countField = terminator + 16;
    const std::int64_t eventsAt = terminator + 20;
    // The brick's walk: its words count from the project's origin, and one naming a
    // position outside it heads an object where the project declares a class there.
    const CPRSplice::Editor::Setup setup{
        .origin = kOrigin - trackStart,
        .isOutsideDeclaration = [&own, &added, &context, trackStart](std::int64_t position) {
            const std::int64_t absolute = trackStart + position;
            return own.contains(absolute) || (context.declarationPositions.contains(absolute) &&
                                              !std::binary_search(added.begin(), added.end(), absolute));
        }};
    std::int64_t insertAt = eventsAt;
    Bytes events;
    std::uint32_t placed = 0;
    // The form-2 template bound to the class words of the track's blocks: they resolve
    // alike but where a block declares a class the later ones name. The build's binding
    // where it keeps one.
    std::optional<CPRClipBlocks::CPRBoundClipBlock> ownBinding;
    auto& boundForm2 = context.boundForm2 ? *context.boundForm2 : ownBinding;

    for (std::size_t index = 0; index < clips.size();) {
        const CPRClipSpec& clip = clips[index];
        if (clip.attributes && clip.attributes->crossfadeCurve)
            context.report.warnings.push_back("Track '" + trackName + "': a crossfade could not be paired with an " +
                                              "earlier clip \xE2\x80\x94 kept the clip's plain fades, dropped the crossfade");
        CPRClipFacts* const facts = factsAt(context, clips, index);
        const std::string key = mediaKeyOf(facts, clip);
        const CPRWavMeta wav = wavMetaOf(context, facts, clip);
        const double lengthS = clip.durationSeconds * wav.sampleRate;
        const double offsetS = clip.sourceInSeconds * wav.sampleRate;
        const std::int64_t length = roundedSamples(lengthS, trackName, clip, "length");
        const std::int64_t offset = roundedSamples(offsetS, trackName, clip, "source offset");
        CPRClipEvents::checkClipWindow(clip.mediaPath, length, offset, wav.sampleCount, wav.sampleRate);
        const double position = clipPosition(clip, clipTimebase, context, trackName);
        const std::int64_t clipPos = trackStart + insertAt;
        const std::uint32_t useCountSoFar = ++uses[key];
        const std::optional<std::string> displayName = displayNameOf(clip);
        const std::string form = clipForm(context.poolClips, key);
        Bytes block;
        double writtenLength = lengthS;
        double writtenOffset = offsetS;
        if (form == "reuse") {
            const auto& known = context.poolClips.at(key);
            std::uint32_t useCount = tailSlots ? useCountSoFar : 2;
            if (clip.attributes && clip.attributes->useCount) useCount = static_cast<std::uint32_t>(*clip.attributes->useCount);
            block = CPRClipEvents::buildAudioEventRecord(context.classes, known.clipName, known.clipReference, position,
                                                         lengthS, offsetS, clip.gainDb, displayName, useCount);
            writtenLength = static_cast<double>(length);
            writtenOffset = static_cast<double>(offset);
        } else {
            auto request = blockRequest(context, clip, wav, position, lengthS, offsetS, displayName, facts);
            const LentIdentity identity(context, request);
            auto written = form == "decl"
                               ? CPRClipBlocks::writeClipDeclBlock(context.templates.declaration, context.classes, clipPos, request)
                               : CPRClipBlocks::writeClipForm2Block(context.templates.form2, context.classes, clipPos,
                                                                    request, &boundForm2);
            // The run takes the block's bytes: the pool keeps only its layout's places.
            block = std::move(written.bytes);
            registerMedia(context, key, clip.mediaPath, written, clipPos, request.clipName);
            if (form == "form2") {
                writtenLength = static_cast<double>(length);
                writtenOffset = static_cast<double>(offset);
            }
        }
        CPRClipEvents::writeEventSnapPoint(block, offsetS, clip.syncOffsetSeconds.value_or(0.0) * wav.sampleRate,
                                           !clip.syncOffsetSeconds);
        Bytes references;
        const CPRRunHead head{.clip = clip, .form = form, .key = key, .wav = wav, .clipPos = clipPos,
                              .offset = writtenOffset, .length = writtenLength};
        std::size_t consumed =
            writeRun(block, references, head, clips, index, trackName, clipTimebase, tailSlots, uses, context, added, boundForm2);
        if (consumed == 0) {
            const CPRFadeCurves::ClassLookup lookup = [&](std::string_view name) -> std::optional<std::int64_t> {
                const auto at = CPRBuildState::lookupDeclaredClass(context.classes, name);
                if (at && *at < clipPos) return at;
                return std::nullopt;
            };
            CPRClipAttributeWriter::writeClipAttributesIfSet(block, false, clip.attributes, wav.sampleRate, wav.sampleCount,
                                                             writtenOffset, writtenLength, lookup, clipPos);
            consumed = 1;
        }
        block.insert(block.end(), references.begin(), references.end());
        registerDeclarations(block, clipPos, context, added);
        insertAt += static_cast<std::int64_t>(block.size());
        // A track whose clips crossfade one into the next is one event: its bytes become
        // the list's instead of a copy of them (a long run's event holds every member).
        if (events.empty()) {
            events = std::move(block);
        } else {
            events.insert(events.end(), block.begin(), block.end());
        }
        placed += consumed;
        index += consumed;
    }

    std::sort(added.begin(), added.end());

    // The events go in behind the count at once, as one edit of the brick: the objects
    // around the count (the list that ends with it, and its owners) grow by them. The
    // brick's own class words are bound when it is placed, so none is re-pointed here.
    // With room behind them for what the track's later edits put into its brick (its
    // state and its automation), which otherwise moved the whole brick, events and all,
    // once more each.
    constexpr std::size_t kLaterEdits = 16 * 1024;
    brick.reserve(brick.size() + events.size() + kLaterEdits);
    CPRSplice::Editor editor(std::move(brick), setup);
    const auto listSizeFields = editor.enclosingSizeFields(countField);
    try {
        editor.replace(eventsAt, 0, events, listSizeFields);
    } catch (const CPRError& error) {
        brick = std::move(editor).take();  // as it was handed in
        throw CPRError(CPRError::Kind::malformed, "Track '" + trackName + "': its clips do not fit the track: " + error.what());
    }
    brick = std::move(editor).take();
    writeUInt32BE(brick, countField, readUInt32BE(brick, countField) + placed);
}

}  // namespace CPRAudioTrackWriter
