#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"

#include <algorithm>
#include <bit>
#include <set>

namespace CPRAudioTracks {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;

CPRError failure(const std::string& message, std::optional<std::int64_t> at = std::nullopt) {
    return CPRError(CPRError::Kind::malformed, message, at);
}

Bytes splice(const Bytes& bytes, std::int64_t position, std::int64_t length, std::span<const std::byte> with,
             std::vector<std::int64_t> extra = {}) {
    auto fields = CPRSplice::containerSizeFieldsAround(bytes, position);
    for (const auto field : extra)
        if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
    return CPRSplice::spliceWithFixups(bytes, position, length, with, fields);
}

// A brick being written with the words that must name classes, kept current through
// every change of its length.
struct WorkingBrick {
    Bytes bytes;
    std::vector<CPRClipBlocks::ClassSlot> slots;
    std::vector<std::pair<std::int64_t, std::int64_t>> inner;  // word, declaration

    std::set<std::int64_t> referencePositions() const {
        std::set<std::int64_t> positions;
        for (const auto& slot : slots) positions.insert(slot.offset);
        for (const auto& [word, declaration] : inner) positions.insert(word);
        return positions;
    }
    // Moves what lies at or after `at` (strictly after when `after`) by `delta`.
    void moved(std::int64_t at, std::int64_t delta, bool after) {
        const auto move = [&](std::int64_t& position) {
            if (position > at || (!after && position == at)) position += delta;
        };
        for (auto& slot : slots) move(slot.offset);
        for (auto& [word, declaration] : inner) {
            move(word);
            move(declaration);
        }
    }
    void replace(std::int64_t at, std::int64_t oldLength, const Bytes& with) {
        const std::int64_t delta = static_cast<std::int64_t>(with.size()) - oldLength;
        if (delta != 0) {
            for (const auto field : CPRProjectBytes::findTemplateEnclosingSizeFields(bytes, at, referencePositions(), kOrigin)) {
                const std::int64_t grown = static_cast<std::int64_t>(readUInt32BE(bytes, field)) + delta;
                if (grown < 0 || grown > 0xFFFFFFFFLL) throw failure("track brick object size leaves its field", field);
                writeUInt32BE(bytes, field, static_cast<std::uint32_t>(grown));
            }
        }
        bytes.erase(bytes.begin() + at, bytes.begin() + at + oldLength);
        bytes.insert(bytes.begin() + at, with.begin(), with.end());
        moved(at, delta, true);
    }
};

std::int64_t terminatorOf(const Bytes& brick) {
    const auto wire = CPRProjectBytes::locateTrackNameWire(brick);
    return wire.position + 4 + static_cast<std::int64_t>(wire.name.size());
}

void noteUnwritten(const CPRAudioTrackSpec& track, CPRBuildReport& report) {
    const auto warn = [&](const std::string& what) {
        report.warnings.push_back("Track '" + track.name + "': " + what + " not written (this build of the writer has no brick for it)");
    };
    if (!track.sends.empty()) warn(std::to_string(track.sends.size()) + " send(s)");
    if (track.notes && !track.notes->empty()) warn("its notes");
    if (track.trackState && CPRSessionSpecs::trackStateFlags(*track.trackState) != 0) warn("its track state");
    if (!track.automationLanes.empty()) warn(std::to_string(track.automationLanes.size()) + " automation lane(s)");
    if (track.pannerParameters && !track.pannerParameters->empty()) warn("its surround panner parameters");
    if (track.outputName) warn("its output routing to '" + *track.outputName + "'");
}

}  // namespace

CPRTrackBrickTemplate harvestAudioTrackBrick(std::span<const std::byte> project, std::int64_t start,
                                             std::int64_t end, std::int64_t origin) {
    if (start < 0 || end > static_cast<std::int64_t>(project.size()) || end <= start)
        throw failure("audio track range lies outside the project", start);
    CPRTrackBrickTemplate result;
    result.bytes.assign(project.begin() + start, project.begin() + end);
    for (const auto& object : CPRSplice::listObjects(project, origin)) {
        if (object.header < start || object.header >= end) continue;
        if (project[static_cast<std::size_t>(object.header)] == std::byte{0xFF}) continue;
        const std::int64_t target = (readUInt32BE(project, object.header) & 0x7FFFFFFFu) + origin;
        if (target >= start && target < end)
            result.innerReferences.emplace_back(object.header - start, target - start);
        else if (object.className.empty())
            throw failure("class reference names no declaration", object.header);
        else
            result.classReferences.push_back({object.header - start, object.className});
    }
    const std::int64_t terminator = terminatorOf(result.bytes);
    if (terminator + 20 > static_cast<std::int64_t>(result.bytes.size()))
        throw failure("audio track ends before its event list", start + terminator);
    if (const auto events = readUInt32BE(result.bytes, terminator + 16); events != 0)
        throw failure("audio track holds " + std::to_string(events) + " event(s); a track brick must hold none",
                      start + terminator + 16);
    if (readUInt32BE(result.bytes, terminator + 4) != 0)
        throw failure("audio track is not on the musical timebase, so it carries no prefix to rebind", start + terminator + 4);
    std::copy(result.bytes.begin() + terminator + 4, result.bytes.begin() + terminator + 16, result.musicalPrefix.begin());
    return result;
}

std::vector<std::byte> appendAudioTrack(std::span<const std::byte> project, const CPRAudioTrackSpec& track,
                                        CPRAudioTrackBuild& build) {
    if (track.format != "stereo")
        throw failure("Track '" + track.name + "': a " + track.format +
                      " audio track needs a track brick of that format, which the pack does not hold");
    if (!track.versions.empty())
        throw failure("Track '" + track.name + "': track versions cannot be written by this build of the writer");
    {
        // The brick declares its classes; a project that declares them already would get
        // a second declaration of each.
        const auto given = CPRParsedArchive::parseCPRArchive(project);
        for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(build.stereoTrack.bytes))
            if (given.classesByName.contains(declaration.name))
                throw failure("Track '" + track.name + "': the project already declares '" + declaration.name +
                              "', which the track brick declares again; a second audio track cannot be written by "
                              "this build of the writer");
    }
    noteUnwritten(track, build.report);
    Bytes bytes(project.begin(), project.end());

    // The layouts and index rows first: their positions lie behind the track list's end.
    bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), 1);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto& list = parsed.arrangement.listOwner;
    const std::int64_t insertAt = list.payloadEnd;
    // The writers count references from 232; this project from its own archive base.
    const std::int64_t shift = kOrigin - parsed.geometry.archiveBase;
    const std::int64_t trackStart = insertAt + shift;

    WorkingBrick brick{build.stereoTrack.bytes, build.stereoTrack.classReferences, build.stereoTrack.innerReferences};
    // Name, timebase and the musical prefixes of the automation children.
    const auto oldName = CPRProjectBytes::locateTrackNameWire(brick.bytes).name;
    const Bytes oldWire = CPRProjectBytes::encodeNameWire(oldName);
    const Bytes newWire = CPRProjectBytes::encodeNameWire(track.name);
    std::vector<std::int64_t> wires;
    for (auto at = findBytes(brick.bytes, oldWire, 0, static_cast<std::int64_t>(brick.bytes.size())); at >= 0;
         at = findBytes(brick.bytes, oldWire, at + 1, static_cast<std::int64_t>(brick.bytes.size())))
        wires.push_back(at);
    for (auto it = wires.rbegin(); it != wires.rend(); ++it)
        brick.replace(*it, static_cast<std::int64_t>(oldWire.size()), newWire);
    for (auto at = findBytes(brick.bytes, build.stereoTrack.musicalPrefix, 0, static_cast<std::int64_t>(brick.bytes.size()));
         at >= 0; at = findBytes(brick.bytes, build.stereoTrack.musicalPrefix, at + 1, static_cast<std::int64_t>(brick.bytes.size())))
        std::copy(build.musicalPrefix.begin(), build.musicalPrefix.end(), brick.bytes.begin() + at);
    const std::int64_t terminator = terminatorOf(brick.bytes);
    if (track.trackTimebase == "linear") {
        writeUInt32BE(brick.bytes, terminator + 4, 1);
        const auto one = bytesUInt64BE(std::bit_cast<std::uint64_t>(1.0));
        std::copy(one.begin(), one.end(), brick.bytes.begin() + terminator + 8);
    } else if (track.trackTimebase != "musical") {
        throw failure("Track '" + track.name + "': unknown timebase '" + track.trackTimebase + "'");
    }

    // Fresh RuntimeIDs, 100 above the project's largest.
    if (const auto smallest = CPRProjectBytes::minRuntimeID(brick.bytes)) {
        const std::int64_t cursor = CPRProjectBytes::maxRuntimeID(bytes).value_or(0);
        brick.bytes = CPRProjectBytes::shiftRuntimeIDs(brick.bytes, cursor - *smallest + 100);
    }

    // The clips, then the stereo panner.
    CPRClasses classes = CPRBuildState::makeClasses(parsed, insertAt);
    for (auto* table : {&classes.declaredBefore, &classes.declaredAfter})
        for (auto& [name, position] : *table) position += shift;
    std::set<std::int64_t> declarations;
    for (const auto& [offset, declaration] : parsed.classesByOffset) declarations.insert(offset + shift);
    CPRAudioTrackWriter::CPRTrackClipContext context{.classes = classes,
                                                     .declarationPositions = declarations,
                                                     .pool = build.pool,
                                                     .poolClips = build.poolClips,
                                                     .report = build.report,
                                                     .templates = build.clipTemplates,
                                                     .wavMeta = build.wavMeta,
                                                     .tempoBpm = build.tempoBpm,
                                                     .tempoAnchors = build.tempoAnchors};
    const std::int64_t eventsAt = terminator + 20;
    const auto before = static_cast<std::int64_t>(brick.bytes.size());
    CPRAudioTrackWriter::placeTrackClips(brick.bytes, trackStart, track.name, track.trackTimebase, track.clips, context);
    brick.moved(eventsAt, static_cast<std::int64_t>(brick.bytes.size()) - before, false);
    std::vector<std::pair<std::int64_t, std::string>> references;
    for (const auto& slot : brick.slots) references.emplace_back(slot.offset, slot.className);
    CPRTrackPanners::writeStereoPannerState(brick.bytes, CPRTrackPanners::locateAudioTrackInstance(brick.bytes, references),
                                            track.pan.value_or(-100.0), track.panRight.value_or(100.0));

    // Class words: the project's declarations (those behind the insertion move with it),
    // the brick's own at their place in the project.
    const auto size = static_cast<std::int64_t>(brick.bytes.size());
    for (const auto& slot : brick.slots) {
        const auto found = parsed.classesByName.find(slot.className);
        if (found == parsed.classesByName.end())
            throw failure("class resolution: required class '" + slot.className + "' is not declared");
        const std::int64_t at = found->second.declarationOffset;
        const std::int64_t target = at + shift + (at >= insertAt ? size : 0);
        writeUInt32BE(brick.bytes, slot.offset, 0x80000000u | static_cast<std::uint32_t>(target - kOrigin));
    }
    for (const auto& [word, declaration] : brick.inner)
        writeUInt32BE(brick.bytes, word, 0x80000000u | static_cast<std::uint32_t>(trackStart + declaration - kOrigin));

    bytes = splice(bytes, insertAt, 0, brick.bytes, {list.ownerSizeOffset});
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + 1));
    CPRArrangementSetup::checkArrangementRows(bytes);
    CPRArrangementSetup::checkLayoutTracks(bytes);
    return bytes;
}

}  // namespace CPRAudioTracks
