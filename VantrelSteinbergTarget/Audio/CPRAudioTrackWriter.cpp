#include "VantrelSteinbergTarget/Audio/CPRAudioTrackWriter.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include <algorithm>
#include <cmath>

namespace CPRAudioTrackWriter {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;
// Where a clip block's pool identifier position lies, before the block's own position.
constexpr std::int64_t kDeclarationClipIDGap = 132;
constexpr std::int64_t kForm2ClipIDGap = 194;

CPRError failure(const std::string& message) { return CPRError(CPRError::Kind::malformed, message); }

// A sample count as the event stores it once rounded (halves away from zero).
std::int64_t roundedSamples(double value, const std::string& trackName, const CPRClipSpec& clip, const char* what) {
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        throw failure("Track '" + trackName + "': the " + what + " of the clip of '" + clip.mediaPath +
                      "' is no sample count a project can hold");
    return static_cast<std::int64_t>(rounded);
}

void registerDeclarations(const Bytes& bytes, std::int64_t from, std::int64_t to, std::int64_t base,
                          CPRTrackClipContext& context, std::set<std::int64_t>& local) {
    const std::span<const std::byte> range(bytes.data() + from, static_cast<std::size_t>(to - from));
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(range)) {
        const std::int64_t absolute = base + from + declaration.position;
        CPRBuildState::registerDeclaredClass(context.classes, declaration.name, absolute);
        context.declarationPositions.insert(absolute);
        local.insert(absolute);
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
        throw failure("Track '" + trackName + "': the track brick ends before its event list");
    const std::string clipTimebase =
        !timebase.empty() ? timebase : (readUInt32BE(brick, terminator + 4) == 1 ? "linear" : "musical");
    std::set<std::int64_t> local = context.declarationPositions;
    for (const auto position : CPRProjectBytes::declarationPositions(brick)) local.insert(trackStart + position);
    std::map<std::string, std::uint32_t> uses;
    const bool tailSlots = std::any_of(clips.begin(), clips.end(), [](const CPRClipSpec& clip) {
        return clip.attributes && clip.attributes->tailSlotValue != 0;
    });
    const std::int64_t countField = terminator + 16;
    std::int64_t insertAt = terminator + 20;
    std::optional<std::vector<std::int64_t>> sizeFields;

    for (const auto& clip : clips) {
        if (clip.attributes && clip.attributes->crossfadeCurve)
            context.report.warnings.push_back("Track '" + trackName + "': a crossfade could not be paired with an " +
                                              "earlier clip — kept the clip's plain fades, dropped the crossfade");
        const std::string pathKey = PortableFilePath::normalize(clip.mediaPath);
        const std::string key = CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath);
        const CPRWavMeta wav = context.wavMeta(clip.mediaPath);
        const double lengthS = clip.durationSeconds * wav.sampleRate;
        const double offsetS = clip.sourceInSeconds * wav.sampleRate;
        const std::int64_t length = roundedSamples(lengthS, trackName, clip, "length");
        const std::int64_t offset = roundedSamples(offsetS, trackName, clip, "source offset");
        CPRClipEvents::checkClipWindow(clip.mediaPath, length, offset, wav.sampleCount, wav.sampleRate);
        double position = clip.startSeconds;
        if (clipTimebase == "musical")
            position = clip.startTicks ? *clip.startTicks
                                       : CPRTempoMap::tickAtSeconds(clip.startSeconds, context.tempoAnchors, context.tempoBpm);
        if (!std::isfinite(position))
            throw failure("Track '" + trackName + "': the clip of '" + clip.mediaPath + "' has no finite position");
        const std::int64_t clipPos = trackStart + insertAt;
        const std::uint32_t useCountSoFar = ++uses[key];
        (void)pathKey;
        const std::string poolClipName = clip.clipName.empty() ? PortableFilePath::fileStem(clip.mediaPath) : clip.clipName;
        const std::optional<std::string> displayName =
            clip.documentClipName.empty() ? std::nullopt : std::optional<std::string>(clip.documentClipName);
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
        } else {
            const CPRClipBlocks::CPRClipBlockRequest request{.mediaPath = clip.mediaPath,
                                                             .clipName = poolClipName,
                                                             .wav = wav,
                                                             .position = position,
                                                             .length = lengthS,
                                                             .sourceOffset = offsetS,
                                                             .gainDb = clip.gainDb,
                                                             .displayName = displayName,
                                                             .poolValue = 0.0};
            const auto written = form == "decl"
                                     ? CPRClipBlocks::writeClipDeclBlock(context.templates.declaration, context.classes, clipPos, request)
                                     : CPRClipBlocks::writeClipForm2Block(context.templates.form2, context.classes, clipPos, request);
            block = written.bytes;
            const auto layout = CPRClipBlocks::describeClipBlock(block, written.classReferences);
            context.poolClips[key] = {static_cast<std::uint32_t>(clipPos + layout.clipSizeField - kOrigin), poolClipName};
            const std::int64_t poolID = CPRBuildState::claimPoolEntryID(context.pool, key);
            context.pool.entryList.push_back(
                {poolClipName, clipPos - (form == "decl" ? kDeclarationClipIDGap : kForm2ClipIDGap), poolID, false});
            if (form == "form2") {
                writtenLength = static_cast<double>(length);
                writtenOffset = static_cast<double>(offset);
            }
        }
        if (form == "reuse") {
            writtenLength = static_cast<double>(length);
            writtenOffset = static_cast<double>(offset);
        }
        CPRClipEvents::writeEventSnapPoint(block, offsetS, clip.syncOffsetSeconds.value_or(0.0) * wav.sampleRate,
                                           !clip.syncOffsetSeconds);
        const CPRFadeCurves::ClassLookup lookup = [&](std::string_view name) -> std::optional<std::int64_t> {
            const auto at = CPRBuildState::lookupDeclaredClass(context.classes, name);
            if (at && *at < clipPos) return at;
            return std::nullopt;
        };
        CPRClipAttributeWriter::writeClipAttributesIfSet(block, false, clip.attributes, wav.sampleRate, wav.sampleCount,
                                                         writtenOffset, writtenLength, lookup, clipPos);

        // Splice the block in at the insertion point.
        const auto growth = static_cast<std::int64_t>(block.size());
        if (!sizeFields) {
            std::set<std::int64_t> found;
            for (const auto field : CPRProjectBytes::findEnclosingSizeFields(brick, insertAt, local)) found.insert(field);
            for (const auto field : CPRProjectBytes::findSizeFieldsEndingAt(brick, insertAt, local, countField, false))
                found.insert(field);
            sizeFields = std::vector<std::int64_t>(found.begin(), found.end());
        }
        for (const auto field : *sizeFields) {
            const std::int64_t grown = static_cast<std::int64_t>(readUInt32BE(brick, field)) + growth;
            if (grown > 0xFFFFFFFFLL) throw failure("Track '" + trackName + "': an object of the track grows past 4 GiB");
            writeUInt32BE(brick, field, static_cast<std::uint32_t>(grown));
        }
        brick.insert(brick.begin() + insertAt, block.begin(), block.end());
        writeUInt32BE(brick, countField, readUInt32BE(brick, countField) + 1);
        for (auto& field : *sizeFields)
            if (field >= insertAt) field += growth;
        registerDeclarations(brick, insertAt, insertAt + growth, trackStart, context, local);
        insertAt += growth;
    }
}

}  // namespace CPRAudioTrackWriter
