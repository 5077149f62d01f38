/*
 * Turns a group or FX track of a saved project into a reusable brick of bytes, then fits copies of
 * such a brick to requested tracks and splices them into another project. Harvesting cuts the
 * track out, empties its plug-in slots and records where its class words lie and which
 * declarations they name. Building rewrites timebase, length, channel node, sends, names and state
 * on a copy while those class words stay unbound. Placing renumbers its ids, declares classes the
 * project lacks, binds the words to absolute positions and splices. The shared build object
 * supplies tempo, templates and default output, and gathers notes and running channel numbers.
 * Positions go stale with each splice, so the project is parsed again before the next position is
 * taken from it.
 */
#include "VantrelSteinbergTarget/Groups/CPRGroupTracks.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Folders/CPRFolderTracks.h"
#include "VantrelSteinbergTarget/Groups/CPRChannelNodes.h"
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"
#include "VantrelSteinbergTarget/TrackState/CPRTrackState.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

namespace CPRGroupTracks {
namespace {

using Bytes = std::vector<std::byte>;
using ClassWords = std::vector<std::pair<std::int64_t, std::string>>;

// Replaces [at, at + oldLength) of a brick with the editor over the brick's own index: its
// class words, not bound yet, head the objects that grow around the edit, and they move
// with it (sorted by position; a word the replaced bytes held goes with them).
void replaceIn(Bytes& brick, ClassWords& words, std::int64_t at, std::int64_t oldLength, std::span<const std::byte> with,
               std::int64_t origin) {
    // The order matters beyond the editor: placeGroupBrick takes the first word it meets of a
    // class as that class's first object, which holds only while the words are sorted by position.
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CPRObjectIndex::ClassWord> unbound;
    unbound.reserve(words.size());
    for (const auto& [offset, name] : words) unbound.push_back({offset, name});
    // The bytes move into the editor and come back through take(), so `brick` must not be read
    // between here and the end of the function.
    CPRSplice::Editor editor(std::move(brick), {.origin = origin, .classWords = std::move(unbound)});
    try {
        editor.replace(at, oldLength, with);
    } catch (...) {
        // Hands the bytes back before the error goes on; otherwise the caller's vector would stay
        // moved-from. The words are untouched apart from their order, since they are rewritten
        // after a successful edit.
        brick = std::move(editor).take();
        throw;
    }
    // The positions are read back from the editor, because words behind the edit have moved by the
    // difference in length and words inside the replaced bytes are gone.
    words.clear();
    for (const auto& word : *editor.classWords()) words.emplace_back(word.position, word.className);
    brick = std::move(editor).take();
}

// The channel node of a brick: its attributes decoded, and where they lie.
struct DecodedNode {
    // 4 marks a group channel and 5 an FX channel; harvesting refuses other values.
    std::uint32_t channelType = 0;
    // Position of the 32-bit attribute count, directly in front of `start`. Resizing the
    // attributes therefore leaves it where it is.
    std::int64_t countAt = 0;
    std::int64_t start = 0;
    // One past the last attribute byte. It describes the bytes as decoded, so it is stale once
    // encodeNode has written a different length, and the node must be decoded again before a
    // second write.
    std::int64_t end = 0;
    std::vector<FAAttr> attributes;
};

// `base`: where the brick lies in the bytes a message names.
DecodedNode decodeNode(const Bytes& brick, std::int64_t node, std::int64_t base = 0) {
    // The leading 16-bit word must be 1, the inline form; another value means that the attributes
    // do not follow here and the offsets below would read unrelated bytes.
    if (node < 0 || node + 2 > static_cast<std::int64_t>(brick.size()) || readUInt16BE(brick, node) != 1)
        throw CPRError::unbuildable("group channel node is not inline", base + node);
    const std::span<const std::byte> all(brick);
    const auto device = FAttributes::readLenstr(all, node + 2);
    // Four-byte fields follow the device string: channel type at e, tag at e + 4, attribute count
    // at e + 8, attributes from e + 12. With the node at 100 and its string ending at 120, these
    // lie at 120, 124, 128 and 132.
    const std::int64_t e = device.next;
    if (device.value.text != CPRChannelNodes::kChannelDevice || e + 12 > static_cast<std::int64_t>(brick.size()) ||
        readUInt32BE(brick, e + 4) != CPRChannelNodes::kChannelDeviceTag)
        throw CPRError::unbuildable("group channel node framing mismatch", base + node);
    DecodedNode decoded{.channelType = readUInt32BE(brick, e), .countAt = e + 8, .start = e + 12};
    // The attribute list has no end mark used here: the stored count decides how far the reader
    // goes, and its stopping point becomes `end`.
    auto read = FAttributes::readFAAttributes(all, decoded.start, readUInt32BE(brick, e + 8));
    decoded.end = read.next;
    decoded.attributes = std::move(read.value);
    return decoded;
}

// The node's attributes written back in place of the old ones.
void encodeNode(Bytes& brick, ClassWords& words, const DecodedNode& node, std::int64_t origin) {
    const auto encoded = FAttributes::encodeFAAttributes(node.attributes);
    // The count is patched before the attributes are replaced. It lies in front of them, so either
    // way its position holds, but it must agree with the number encoded or a later decode would
    // stop early or run on.
    writeUInt32BE(brick, node.countAt, static_cast<std::uint32_t>(node.attributes.size()));
    replaceIn(brick, words, node.start, node.end - node.start, encoded, origin);
}

// Returns the first attribute of that name, or null. The pointer goes into the vector, so adding
// or removing attributes makes it invalid.
FAAttr* attribute(std::vector<FAAttr>& attributes, std::string_view name) {
    const auto found = std::find_if(attributes.begin(), attributes.end(), [&](const FAAttr& a) { return a.name == name; });
    return found == attributes.end() ? nullptr : &*found;
}

// Null stands both for a missing attribute and for one that holds something other than a nested
// list, so callers test a single case.
std::vector<FAAttr>* container(std::vector<FAAttr>& attributes, std::string_view name) {
    auto* found = attribute(attributes, name);
    return found ? std::get_if<std::vector<FAAttr>>(&found->value.value) : nullptr;
}

// A missing or non-text slot is passed over silently, unlike in setInteger: a brick without this
// name slot still builds.
void setText(std::vector<FAAttr>& attributes, std::string_view name, const std::string& text) {
    if (auto* found = attribute(attributes, name))
        if (auto* value = std::get_if<FAString>(&found->value.value)) value->text = text;
}

// Strict, because the integers written through it are bus ids: leaving the template's own value in
// place would tie the new channel to a bus of the project it was harvested from.
void setInteger(std::vector<FAAttr>& attributes, std::string_view name, std::int64_t value, const std::string& where) {
    auto* found = attribute(attributes, name);
    if (!found || !std::get_if<std::int64_t>(&found->value.value))
        throw CPRError::unbuildable("group channel node lacks a slot (" + where + " " + std::string(name) + ")");
    found->value.value = value;
}

std::optional<std::string> formatOfCodes(const std::vector<std::int64_t>& codes) {
    // Codes must agree in number and in order with a format's speaker list, and the first format
    // that matches wins. A list that matches none gives no value rather than a near guess.
    for (const std::string format : {"mono", "stereo", "3.0", "4.0", "5.0", "5.1", "7.1", "5.1.2", "7.0.2", "7.1.2"}) {
        const auto known = CPRRoutingRules::busSpeakerCodes(format);
        if (known && std::equal(known->begin(), known->end(), codes.begin(), codes.end())) return format;
    }
    return std::nullopt;
}

std::int64_t prefixAfterName(const Bytes& brick) {
    // The name wire is a 4-byte length followed by that many bytes, and the timebase prefix starts
    // right behind it. A wire at 40 with length 6 gives 50.
    const auto wire = CPRProjectBytes::locateTrackNameWire(brick);
    return wire.position + 4 + static_cast<std::int64_t>(readUInt32BE(brick, wire.position));
}

std::vector<std::int64_t> prefixPositions(const Bytes& brick, const std::array<std::byte, 12>& prefix) {
    std::vector<std::int64_t> positions;
    const auto n = static_cast<std::int64_t>(brick.size());
    // The search resumes one byte after each hit, so overlapping matches are counted too. Both
    // callers demand exactly three hits, which guards against a chance match elsewhere in the
    // brick being overwritten.
    for (auto at = findBytes(brick, prefix, 0, n); at >= 0; at = findBytes(brick, prefix, at + 1, n)) positions.push_back(at);
    return positions;
}

// The declaration run (base-class declarations, then the class's own) ending with the
// declaration at `at` of the project.
Bytes declarationRun(std::span<const std::byte> project, std::int64_t at) {
    const auto declaration = CPRObjectIndex::declarationAt(project, at);
    if (!declaration) throw CPRError::unbuildable("class reference names no declaration", at);
    // The run stops in front of the size field that follows the declaration. It can thus stand in
    // for a 4-byte class word, because the object's own size field already comes next in the
    // brick.
    return Bytes(project.begin() + CPRObjectIndex::runStartBefore(project, at), project.begin() + declaration->sizeField);
}

// The track's colour, hidden and inactive state as entries of the brick's state list and
// its solo state as attributes of its channel (counted by the channel's attribute count),
// the enclosing objects grown by the class words; what the brick does not take is named.
void writeGroupTrackState(CPRGroupTrackTemplate& brick, const CPRGroupResolved& track, std::int64_t origin,
                          std::vector<std::string>& notes) {
    // Taken before the brick is edited, so that the notes and the plan below are worked out from
    // the same bytes.
    const auto unwritten = headerStateNotWritten(brick, track.kind, track.name, track.trackState);
    notes.insert(notes.end(), unwritten.begin(), unwritten.end());
    const auto& state = track.trackState;
    const auto flags = CPRSessionSpecs::trackStateFlags(state);
    if (CPRTrackStates::trackStateIsEmpty(flags, state.colorIndex)) return;
    CPRTrackStates::CPRTrackStatePlan plan;
    try {
        plan = CPRTrackStates::planTrackTemplateState(brick.bytes, flags, state.colorIndex, {});
    } catch (const CPRError&) {
        return;  // named above: the brick keeps its own state
    }
    // Overwrites keep the length and use the plan's positions as they are, so they come before the
    // insertions that would shift them.
    for (const auto& overwrite : plan.overwrites)
        ByteSink::patchU64be(brick.bytes, static_cast<std::uint64_t>(overwrite.position),
                             static_cast<std::uint64_t>(overwrite.value), "track state entry value", &CPRError::fromSink);
    // Both counts are tracked through the insertions: one ahead of a count pushes it back, one
    // behind leaves it. With the count at 500, 40 bytes put in at 300 move it to 540, while an
    // insertion at 700 changes nothing.
    std::int64_t count = plan.countPosition;
    // Zero serves as a stand-by when the channel takes no attributes; the same optional is tested
    // again before this position is written.
    std::int64_t channelCount = plan.channelCountPosition.value_or(0);
    std::int64_t added = 0;
    for (const auto& insertion : plan.insertions) {
        // The insertion positions are used exactly as planned, with no correction for earlier
        // rounds of this loop, so the order in which the plan lists them must be kept.
        replaceIn(brick.bytes, brick.classWords, insertion.position, 0, insertion.bytes, origin);
        if (insertion.position < count) count += static_cast<std::int64_t>(insertion.bytes.size());
        if (insertion.position < channelCount) channelCount += static_cast<std::int64_t>(insertion.bytes.size());
        added += insertion.countIncrement;
    }
    writeUInt32BE(brick.bytes, count, readUInt32BE(brick.bytes, count) + static_cast<std::uint32_t>(added));
    if (plan.channelCountPosition)
        writeUInt32BE(brick.bytes, channelCount,
                      readUInt32BE(brick.bytes, channelCount) + static_cast<std::uint32_t>(plan.channelCountIncrement));
}

std::string channelIdentifier(const std::string& kind, std::int64_t index) {
    const std::string base = kind == "fx" ? "FxChannel" : "GroupChannel";
    // Numbering starts at the second channel: index 0 gives "GroupChannel", index 1 gives
    // "GroupChannel 2".
    return index == 0 ? base : base + " " + std::to_string(index + 1);
}

// The volume lane (the only lane a group's channel takes here) written into the
// automation node of the track spliced at `at`; other lanes are named, and so is what
// the lane writer reports.
std::vector<std::byte> writeGroupAutomation(std::vector<std::byte> project, std::int64_t at, const CPRGroupResolved& track,
                                            CPRGroupTrackBuild& build) {
    if (track.automation.empty()) return project;
    const auto named = std::string(track.kind == "fx" ? "FX track '" : "Group '") + track.name + "'";
    CPRAutomationLanes lanes;
    for (const auto& [name, points] : track.automation) {
        // A lane without points is dropped without a note, as nothing of it is lost.
        if (points.empty()) continue;
        if (name == "volume") lanes[name] = points;
        else
            build.notes.push_back(named + ": its " + name +
                                  " automation not written (a group or FX track takes its volume lane only)");
    }
    if (lanes.empty()) return project;
    CPRBuildReport report;
    // `at` must be the header of the track already standing in the project, since the writer looks
    // for an MDeviceTrackEvent there. This is why the lane is written after the splice and not
    // into the brick.
    project = CPRTrackAutomation::writeTrackAutomation(
        std::move(project), at, "MDeviceTrackEvent", lanes,
        {.trackName = track.name,
         .trackKind = track.kind == "fx" ? "fx" : "group",
         .timebase = track.timebase.value_or("musical"),
         .tempoAnchors = build.tempoAnchors,
         .defaultBPM = build.tempoBpm,
         .musicalPrefix = build.musicalPrefix,
         .groupVolume = true,
         .plus12Scale = build.plus12Scale},
        report);
    build.notes.insert(build.notes.end(), report.warnings.begin(), report.warnings.end());
    build.notes.insert(build.notes.end(), report.notes.begin(), report.notes.end());
    return project;
}

}  // namespace

// Kinds other than "fx" are treated as groups, here and in the labels and channel identifiers.
std::string folderName(const std::string& kind) { return kind == "fx" ? "FX Channels" : "Group Tracks"; }

std::string trackLabel(const std::string& kind, const std::string& name) {
    return std::string(kind == "fx" ? "FX track '" : "Group '") + name + "'";
}

// A dry run of the state plan: it edits nothing and turns what the brick cannot take into notes. A
// state with no flags and no colour gives an empty list without planning. writeGroupTrackState
// relies on it to have named a failure that it then swallows.
std::vector<std::string> headerStateNotWritten(const CPRGroupTrackTemplate& brick, const std::string& kind,
                                               const std::string& name, const CPRTrackState& state) {
    std::vector<std::string> notes;
    const auto named = trackLabel(kind, name);
    const auto flags = CPRSessionSpecs::trackStateFlags(state);
    if (CPRTrackStates::trackStateIsEmpty(flags, state.colorIndex)) return notes;
    try {
        if (CPRTrackStates::planTrackTemplateState(brick.bytes, flags, state.colorIndex, {}).inactiveLeftOut)
            notes.push_back(named + ": its inactive state not written (its brick's state list has no place for it)");
    } catch (const CPRError& error) {
        // A colour is no reason to fail the conversion: the brick keeps its own state.
        notes.push_back(named + ": its colour and header flags not written (" + error.what() + ")");
    }
    return notes;
}

// Copies the byte range and describes it from a parse of the whole project, because class words
// can be resolved only against declarations outside the track. Offsets kept in the result count
// from the track's start. Throws when the range, channel type, speaker format or timebase does not
// fit.
CPRGroupTrackTemplate harvestGroupTrackBrick(std::span<const std::byte> project, std::int64_t start, std::int64_t end) {
    if (start < 0 || end > static_cast<std::int64_t>(project.size()) || end <= start + 8)
        throw CPRError::unbuildable("group track range lies outside the project", start);
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto origin = parsed.geometry.archiveBase;
    CPRGroupTrackTemplate result;
    result.bytes.assign(project.begin() + start, project.begin() + end);
    std::vector<CPRSplice::ProjectObject> objects;
    for (auto& object : CPRSplice::listObjects(project, origin))
        if (object.header >= start && object.header < end) objects.push_back(std::move(object));
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.header < b.header; });
    // The first object must begin at `start`, end at `end` and be the device track itself. A range
    // cut a few bytes off would otherwise give a brick whose sizes do not cover its contents.
    if (objects.empty() || objects.front().header != start || objects.front().className != "MDeviceTrackEvent" ||
        objects.front().end != end)
        throw CPRError::unbuildable("no device track object spans the group track range", start);
    // With the objects sorted by position this is the first MTrack, matching the way
    // buildGroupTrackBrick finds it again among the class words.
    const auto mtrack = std::find_if(objects.begin(), objects.end(), [](const auto& o) { return o.className == "MTrack"; });
    if (mtrack == objects.end()) throw CPRError::unbuildable("group track has no MTrack object", start);
    result.mtrack = mtrack->header - start;
    // The channel node begins eight bytes behind the MTrack header. `start` is passed along so
    // that an error names the position in the project and not in the cut-out bytes.
    auto node = decodeNode(result.bytes, result.mtrack + 8, start);
    if (node.channelType != 4 && node.channelType != 5)
        throw CPRError::unbuildable(
            "device track's channel is of type " + std::to_string(node.channelType) + ", no group or FX channel",
            start + result.mtrack + 8);
    result.kind = node.channelType == 4 ? "group" : "fx";
    for (const auto& object : objects) {
        // A brick holds references only, and its declarations are kept apart. A class declared
        // inside would have no such run to be left out or embedded according to what the receiving
        // project already declares.
        if (CPRObjectIndex::declaresInline(project, object))
            throw CPRError::unbuildable("group track declares class '" + object.className +
                                            "' itself; harvest it from a project that declares its classes before it",
                                        object.header);
        // The word is resolved while the project is at hand and must land on a known declaration.
        // Its old value is of no use after the cut; the class name recorded below is what binds it
        // again.
        const auto target = CPRObjectIndex::referenceTarget(project, object.header, origin);
        if (object.className.empty() || !parsed.classesByOffset.contains(target))
            throw CPRError::unbuildable("class reference names no declaration", object.header);
        result.classWords.emplace_back(object.header - start, object.className);
        // One run per class is enough, however many objects refer to it.
        if (!result.declarations.contains(object.className))
            result.declarations[object.className] = declarationRun(project, target);
    }
    if (auto* own = container(node.attributes, "OwnInputBus")) {
        // The output arrangement is consulted when the input one is absent or has no list of
        // codes. Codes that are present but match no format fail at once rather than falling
        // through.
        for (const char* arrangement : {"Input Arrangement", "Output Arrangement"}) {
            auto* speakers = container(*own, arrangement);
            auto* type = speakers ? attribute(*speakers, "Type") : nullptr;
            const auto* codes = type ? std::get_if<std::vector<std::int64_t>>(&type->value.value) : nullptr;
            if (!codes) continue;
            const auto format = formatOfCodes(*codes);
            if (!format)
                throw CPRError::unbuildable("group track's own input bus has speakers of no known format", start);
            result.format = *format;
            break;
        }
    }
    if (result.format.empty())
        throw CPRError::unbuildable("group track's own input bus names no speaker arrangement", start);

    // The template carries no effect: an insert slot holding a plug-in becomes an empty one.
    if (auto* inserts = container(node.attributes, "InsertFolder")) {
        auto* slots = attribute(*inserts, "Slot");
        auto* items = slots ? std::get_if<std::vector<std::vector<FAAttr>>>(&slots->value.value) : nullptr;
        std::vector<std::vector<FAAttr>> none;
        bool emptied = false;
        for (auto& item : items ? *items : none) {
            if (!attribute(item, "Plugin")) continue;
            std::vector<FAAttr> empty;
            // The emptied slot keeps its RuntimeID, so that the slot still has an identity for the
            // later shift of ids. The plug-in and its other attributes go.
            if (auto* id = attribute(item, "RuntimeID")) empty.push_back(*id);
            empty.push_back({"State", {std::int64_t{0}}});
            empty.push_back({"SlotType", {std::int64_t{-1}}});
            item = std::move(empty);
            emptied = true;
        }
        if (emptied) {
            if (auto* has = attribute(node.attributes, "hasAudioInserts")) has->value.value = std::int64_t{0};
            // Written back only if a slot was emptied, so a track without plug-ins keeps its node
            // bytes exactly as saved.
            encodeNode(result.bytes, result.classWords, node, origin);
        }
    }

    // Looked up after the node was rewritten, so that the position belongs to the bytes as they
    // now are.
    const auto at = prefixAfterName(result.bytes);
    // A musical prefix opens with a 32-bit 0, while the linear one written by buildGroupTrackBrick
    // opens with 1.
    if (at + 12 > static_cast<std::int64_t>(result.bytes.size()) || readUInt32BE(result.bytes, at) != 0)
        throw CPRError::unbuildable("group track is not on the musical timebase, so it carries no prefix to rebind",
                                    start + at);
    std::copy(result.bytes.begin() + at, result.bytes.begin() + at + 12, result.musicalPrefix.begin());
    // The prefix is found again later by its value, so a brick in which it occurs more or fewer
    // than three times could not be retimed reliably.
    if (prefixPositions(result.bytes, result.musicalPrefix).size() != 3)
        throw CPRError::unbuildable("group prefix slot layout drift", start);
    return result;
}

// Works on a copy of the template in a fixed order: edits that keep the length first, then speaker
// growth, the channel node, sends and panner, names, and last the track state. The result still
// has unbound class words and needs placeGroupBrick before it is valid in a project.
// `channelIndex` is zero-based within the track's kind.
CPRGroupTrackTemplate buildGroupTrackBrick(const CPRGroupResolved& track, std::int64_t channelIndex,
                                           CPRGroupTrackBuild& build) {
    const bool grow = track.kind == "group" && track.format == "7.1.2";
    // A 7.1.2 group looks up the 7.1 brick and is widened below, while a 7.1.2 FX track is looked
    // up under its own format and fails if there is no such template.
    const auto found = build.templates.find({track.kind == "fx" ? "fx" : "group", grow ? "7.1" : track.format});
    if (found == build.templates.end())
        throw CPRError::unbuildable("no " + track.kind + " template for format '" + track.format + "'");
    CPRGroupTrackTemplate brick = found->second;
    // Words count from the writer's origin while the brick is edited; the size walks only
    // need their positions.
    constexpr std::int64_t origin = kCPRWriterArchiveBase;
    const std::string timebase = track.timebase.value_or("musical");
    if (timebase != "musical" && timebase != "linear")
        throw CPRError::unbuildable("Group '" + track.name + "': unknown timebase '" + timebase + "'");

    // The three event-list prefixes, then the length at 18.
    const auto prefixes = prefixPositions(brick.bytes, brick.musicalPrefix);
    // All three places are found before the first is overwritten; new and old prefix are both 12
    // bytes, so the positions stay good.
    if (prefixes.size() != 3) throw CPRError::unbuildable("group prefix slot layout drift");
    std::array<std::byte, 12> prefix = build.musicalPrefix;
    // A linear prefix is the 32-bit integer 1 followed by the double 1.0, 4 + 8 bytes. The musical
    // one is taken from the build, because the brick's own belongs to the project it was harvested
    // from.
    if (timebase == "linear") {
        const auto one = bytesUInt32BE(1);
        const auto unit = bytesUInt64BE(std::bit_cast<std::uint64_t>(1.0));
        std::copy(one.begin(), one.end(), prefix.begin());
        std::copy(unit.begin(), unit.end(), prefix.begin() + 4);
    }
    for (const auto at : prefixes) std::copy(prefix.begin(), prefix.end(), brick.bytes.begin() + at);
    if (!std::isfinite(build.sessionLengthSeconds) || build.sessionLengthSeconds < 0)
        throw CPRError::unbuildable("Group '" + track.name + "': the session length is not a usable number of seconds");
    // The unit follows the timebase: a 90.5 second session is stored as 90.5 on a linear track,
    // and on a musical one as the tick at that time, rounded to a whole number. Mixing the two
    // would give the track a length in the wrong unit.
    const double length = timebase == "linear"
                              ? build.sessionLengthSeconds
                              : std::round(CPRTempoMap::tickAtSeconds(build.sessionLengthSeconds, build.tempoAnchors, build.tempoBpm));
    const auto lengthBits = bytesUInt64BE(std::bit_cast<std::uint64_t>(length));
    std::copy(lengthBits.begin(), lengthBits.end(), brick.bytes.begin() + 18);

    // Growth comes before the node is decoded, because it changes the bytes that the decoded start
    // and end would describe.
    if (grow) {
        auto grown = CPRChannelNodes::growGroupSpeakerVectors(brick.bytes, brick.classWords, brick.mtrack, 0, 0);
        brick.bytes = std::move(grown.brick);
        brick.classWords = std::move(grown.classWords);
        brick.format = "7.1.2";
    }

    // The channel: name, own buses, output, identifier.
    auto node = decodeNode(brick.bytes, brick.mtrack + 8);
    if (auto* name = container(node.attributes, "Name")) setText(*name, "String", track.name);
    auto* own = container(node.attributes, "OwnInputBus");
    if (!own) throw CPRError::unbuildable("group channel node lacks a slot (OwnInputBus)");
    setText(*own, "Name", track.name);
    setInteger(*own, "Bus UID", track.ownInputBusUID, "OwnInputBus");
    // A recorder bus is optional, unlike the own input bus; when it is there, its id must be
    // writable.
    if (auto* recorder = container(node.attributes, "RecorderBus")) {
        setText(*recorder, "Name", track.name);
        setInteger(*recorder, "Bus UID", track.recorderBusUID, "RecorderBus");
    }
    // Without a requested level the template's volume stays. NaN is refused because it has no
    // fader position, while negative infinity passes this test.
    if (track.volumeDb) {
        if (std::isnan(*track.volumeDb))
            throw CPRError::unbuildable("Group '" + track.name + "': its level is not a number");
        auto* volume = container(node.attributes, "Volume");
        auto* value = volume ? attribute(*volume, "Value") : nullptr;
        auto* anchor = volume ? attribute(*volume, "AnchorValue") : nullptr;
        if (!value || !anchor || !std::get_if<FAFloat>(&value->value.value) || !std::get_if<FAFloat>(&anchor->value.value))
            throw CPRError::unbuildable("group channel node lacks a slot (Volume)");
        // The level is stored twice: once as a fader value on the scale in use, once as the plain
        // decibel number. Both are set, or the two would disagree about the same fader.
        value->value.value = FAFloat{CPROutputBuses::faderValueBits(*track.volumeDb, build.plus12Scale)};
        anchor->value.value = FAFloat{std::bit_cast<std::uint64_t>(*track.volumeDb)};
    }
    // The track's own output wins and the project's default fills in. Failing is the remaining
    // choice, since keeping the template's id could route the track to an unrelated bus.
    const auto outputUID = track.outputBusUID ? track.outputBusUID : build.defaultOutputBusUID;
    if (!outputUID)
        throw CPRError::unbuildable("Group '" + track.name +
                                    "': the project's main output is not known, and the brick's own output "
                                    "names a bus of the project it was saved in");
    {
        // Mono, stereo and the track's own format pass. A 5.1 group may thus go to a 5.1 or a
        // stereo output, but a 7.1 output throws.
        if (track.outputFormat && !track.outputFormat->empty() && *track.outputFormat != "mono" &&
            *track.outputFormat != "stereo" && *track.outputFormat != track.format)
            throw CPRError::unbuildable(
                "Group '" + track.name + "' (" + track.format + ") routed to a " + *track.outputFormat +
                " output needs a panner for that output, which this build of the writer does not write");
        auto* output = container(node.attributes, "OutputBusValue");
        if (!output) throw CPRError::unbuildable("channel node lacks OutputBusValue");
        setInteger(*output, "Value", *outputUID, "OutputBusValue");
    }
    auto* id = attribute(node.attributes, "IDString");
    if (!id || !std::get_if<FAString>(&id->value.value))
        throw CPRError::unbuildable("group channel node lacks a slot (IDString)");
    std::get<FAString>(id->value.value).text = channelIdentifier(track.kind, channelIndex);
    // The attributes edited so far exist only in the decoded copy; this one call writes them back.
    // What follows edits the bytes directly, and `node` must not be encoded again after it.
    encodeNode(brick.bytes, brick.classWords, node, origin);

    // The sends, then a mono channel's panner (the node's start does not move).
    const auto named = std::string(track.kind == "fx" ? "FX track '" : "Group '") + track.name + "'";
    if (!track.sends.empty() && build.sendDestinations) {
        // The edit is computed from the encoded bytes and given back as a range with its
        // replacement, so that it goes through replaceIn and the class words and enclosing sizes
        // follow.
        const auto edit = CPRChannelSends::rewriteSendFolder(brick.bytes, brick.mtrack + 8, track.sends, *build.sendDestinations,
                                                             brick.format, build.plus12Scale, build.multiPanners);
        replaceIn(brick.bytes, brick.classWords, edit.start, edit.end - edit.start, edit.bytes, origin);
        for (const auto& note : edit.notes) build.notes.push_back(named + ": " + note);
    }
    if (track.pan && brick.format == "mono") CPRChannelSends::writeMonoPannerState(brick.bytes, brick.mtrack + 8, *track.pan);

    // Every name wire of the template's name.
    const auto oldName = CPRProjectBytes::locateTrackNameWire(brick.bytes).name;
    const Bytes oldWire = CPRProjectBytes::encodeNameWire(oldName);
    const Bytes newWire = CPRProjectBytes::encodeNameWire(track.name);
    std::vector<std::int64_t> wires;
    const auto n = [&] { return static_cast<std::int64_t>(brick.bytes.size()); };
    for (auto at = findBytes(brick.bytes, oldWire, 0, n()); at >= 0; at = findBytes(brick.bytes, oldWire, at + 1, n()))
        wires.push_back(at);
    // Replaced from the back, so that the places still to come keep their positions. With wires at
    // 30 and 400 and a name 3 bytes longer, doing 30 first would move the other to 403.
    for (auto it = wires.rbegin(); it != wires.rend(); ++it)
        replaceIn(brick.bytes, brick.classWords, *it, static_cast<std::int64_t>(oldWire.size()), newWire, origin);
    writeGroupTrackState(brick, track, origin, build.notes);
    // A name wire in front of the MTrack object shifts it when the name's length changes, so its
    // position is taken anew from the tracked class words.
    for (auto& [offset, name] : brick.classWords)
        if (name == "MTrack") {
            brick.mtrack = offset;
            break;
        }
    brick.kind = track.kind;
    return brick;
}

namespace {

// The sends of the tracks named when the build has no send destinations to write them to.
void noteUnwrittenSends(const std::vector<const CPRGroupResolved*>& tracks, CPRGroupTrackBuild& build) {
    for (const auto* track : tracks) {
        const auto named = std::string(track->kind == "fx" ? "FX track '" : "Group '") + track->name + "'";
        if (!track->sends.empty() && !build.sendDestinations)
            build.notes.push_back(named + ": " + std::to_string(track->sends.size()) +
                                  " send(s) not written (this build of the writer has no send writer)");
    }
}

// The classes of the Arrangement declared in front of `at`, the first declaration of each.
// Base-class declarations count: a track's list node names "MListNode", which projects
// declare as the base of their track lists.
std::map<std::string, std::int64_t> declaredInFront(const CPRParsedFile& parsed, std::int64_t rootStart, std::int64_t at) {
    std::map<std::string, std::int64_t> declared;
    for (const auto& declaration : parsed.classDeclarations)
        if (declaration.declarationOffset >= rootStart && declaration.declarationOffset < at)
            declared.try_emplace(declaration.className, declaration.declarationOffset);
    return declared;
}

// The brick spliced at `insertAt` of the list `list`: its RuntimeIDs and plug-in instances
// made the project's own, a class the project does not declare in front of it declared by
// the brick at the first object of that class, its class words bound, the list's count
// raised and its volume lane written.
void placeGroupBrick(Bytes& bytes, CPRGroupTrackTemplate brick, const CPRGroupResolved& track, const CPRParsedFile& parsed,
                     const CPRTrackListEnd& list, std::int64_t insertAt, CPRGroupTrackBuild& build) {
    const auto base = parsed.geometry.archiveBase;
    const auto root = parsed.arrangementRoot();
    if (!root) throw CPRError::unbuildable("the project has no Arrangement archive");
    // The reference point is the insertion position: a declaration behind it does not help, since
    // the brick's words must point to something already declared ahead of them.
    const auto declaredBefore = declaredInFront(parsed, root->offset, insertAt);

    // RuntimeIDs and plug-in instances of the project's own (before the declarations
    // are embedded: a widened instance moves what follows it).
    if (const auto smallest = CPRProjectBytes::minRuntimeID(brick.bytes)) {
        const std::int64_t cursor = CPRProjectBytes::maxRuntimeID(bytes).value_or(0);
        // Places the brick's smallest id 100 above the largest in the project. With a project
        // maximum of 5000 and a brick minimum of 40 the shift is 5060, so 40 becomes 5100 and the
        // distances between the brick's ids are kept.
        brick.bytes = CPRProjectBytes::shiftRuntimeIDs(brick.bytes, cursor - *smallest + 100);
    }
    auto instancesInUse = CPRChannelIdentities::pluginInstanceIds(bytes);
    for (const auto& instance : CPRChannelIdentities::renumberPluginInstances(brick.bytes, instancesInUse)) {
        const auto widened = CPRChannelIdentities::widenPluginInstance(brick.bytes, instance, instancesInUse);
        // From the back again: the widened text is longer, and replacing an earlier place first
        // would shift the later ones.
        for (auto it = widened.places.rbegin(); it != widened.places.rend(); ++it)
            replaceIn(brick.bytes, brick.classWords, *it, widened.oldLength, widened.text, kCPRWriterArchiveBase);
        if (widened.places.empty())
            build.notes.push_back("Group '" + track.name + "': its plug-in instance '" + instance +
                                  "' keeps the template's number, which the project already uses");
    }

    // A class the project does not declare in front of the track is declared by the
    // track, at the first object of that class (from the back, so that the earlier
    // positions hold).
    std::map<std::string, std::int64_t> firstWord;
    // The sorted words make the first hit the earliest object of the class. The declaration has to
    // stand there, so that later objects of the class can refer back to it.
    for (const auto& [offset, name] : brick.classWords)
        if (!declaredBefore.contains(name)) firstWord.try_emplace(name, offset);
    std::vector<std::pair<std::int64_t, std::string>> missing;
    for (const auto& [name, offset] : firstWord) missing.emplace_back(offset, name);
    std::sort(missing.rbegin(), missing.rend());
    std::map<std::string, std::int64_t> embedded;  // class -> its declaration in the brick
    for (const auto& [offset, name] : missing) {
        const auto run = brick.declarations.find(name);
        if (run == brick.declarations.end())
            throw CPRError::unbuildable("class resolution: required class '" + name + "' is not declared");
        // The class's own declaration is the last of the run.
        const auto own = CPRObjectIndex::runDeclarationAt(run->second, 0);
        if (!own) throw CPRError::unbuildable("class resolution: the declarations of class '" + name + "' do not read");
        const auto last = own->position;
        // This word becomes the declaration itself. Left in the list, it would be bound below like
        // a reference and overwrite the first bytes of the run.
        std::erase_if(brick.classWords, [&, &offset = offset](const auto& word) { return word.first == offset; });
        // Going from back to front, declarations embedded earlier lie behind this one and move by
        // the growth. A run of 30 bytes replacing the 4-byte word moves them by 26.
        for (auto& [cls, at] : embedded)
            if (at > offset) at += static_cast<std::int64_t>(run->second.size()) - 4;
        replaceIn(brick.bytes, brick.classWords, offset, 4, run->second, kCPRWriterArchiveBase);
        embedded[name] = offset + last;
    }

    // Class words, then the brick spliced into the list.
    for (const auto& [offset, name] : brick.classWords) {
        const auto before = declaredBefore.find(name);
        // Classes absent from the project's part in front were embedded above, so the lookup finds
        // them. Their positions count from the brick's start, hence the addition of `insertAt`.
        const std::int64_t target = before != declaredBefore.end() ? before->second : insertAt + embedded.at(name);
        // A reference is the target's distance from the archive base with the top bit set. With
        // base 64, insertion at 5000 and a declaration 120 bytes into the brick, the distance is
        // 5056 and the word 0x800013C0.
        writeUInt32BE(brick.bytes, offset, 0x80000000u | static_cast<std::uint32_t>(target - base));
    }
    auto fields = CPRSplice::containerSizeFieldsAround(bytes, insertAt);
    // The list owner's size is added when the walk did not find it, for example at the very end of
    // the list. The check for duplicates keeps the same field from being corrected twice.
    if (std::find(fields.begin(), fields.end(), list.ownerSizeOffset) == fields.end())
        fields.push_back(list.ownerSizeOffset);
    bytes = CPRSplice::spliceWithFixups(bytes, insertAt, 0, brick.bytes, fields);
    // Uses the offset and count from before the splice, which relies on the count lying in front
    // of the insertion point.
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + 1));
    bytes = writeGroupAutomation(std::move(bytes), insertAt, track, build);
}

// Where a brick goes before the top-level child `wanted` (the list's end past the last):
// that child's start, or a later one when a class the brick names is declared by a child
// from there on and not in front of it. Declared twice, a class would be read as two; the
// track then stands behind the child that declares it.
std::int64_t topLevelInsertion(const CPRParsedFile& parsed, const CPRGroupTrackTemplate& brick, std::size_t wanted,
                               const CPRTrackListEnd& list) {
    const auto root = parsed.arrangementRoot();
    if (!root) throw CPRError::unbuildable("the project has no Arrangement archive");
    const auto& children = parsed.arrangementChildren;
    // A `wanted` at or past the number of children skips the loop and lands at the end of the
    // list.
    for (std::size_t n = wanted; n < children.size(); ++n) {
        const auto at = children[n].childStart;
        const auto before = declaredInFront(parsed, root->offset, at);
        const bool later = std::any_of(brick.classWords.begin(), brick.classWords.end(), [&](const auto& word) {
            if (before.contains(word.second)) return false;
            // If child 3 is the first to declare a class the brick names, a brick wanted before
            // child 2 is refused there and before child 3 as well, and goes in front of child 4.
            return std::any_of(parsed.classDeclarations.begin(), parsed.classDeclarations.end(), [&](const auto& d) {
                return d.className == word.second && d.declarationOffset >= at && d.declarationOffset < list.payloadEnd;
            });
        });
        if (!later) return at;
    }
    return list.payloadEnd;
}

}  // namespace

// Creates one folder per kind that has tracks, groups first and FX second, and appends the tracks
// to it in the order given. Works on a copy, so the input stays as it was if a step throws. Notes
// and channel counts gathered in `build` are not rolled back.
std::vector<std::byte> appendGroupTracks(std::span<const std::byte> project, const std::vector<CPRGroupResolved>& tracks,
                                         CPRGroupTrackBuild& build, std::optional<std::int64_t> intoFolder) {
    Bytes bytes(project.begin(), project.end());
    for (const bool fx : {false, true}) {
        std::vector<const CPRGroupResolved*> ofKind;
        for (const auto& track : tracks)
            if ((track.kind == "fx") == fx) ofKind.push_back(&track);
        if (ofKind.empty()) continue;
        noteUnwrittenSends(ofKind, build);
        const auto parsedBefore = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        // Taken before the folder is appended: the old end of the list is where the new folder
        // begins, and that position identifies it in the loop below. The row edits in the loop
        // must therefore not move it.
        const auto head = CPRTrackTree::trackListEnd(parsedBefore, intoFolder).payloadEnd;
        bytes = CPRFolderTracks::appendFolderTracks(bytes, {CPRFolderPlan{.name = folderName(fx ? "fx" : "group"), .isOpen = true}},
                                                    intoFolder);
        for (std::size_t index = 0; index < ofKind.size(); ++index) {
            // The counter lives in the build, so the channel identifiers go on counting across
            // several calls instead of starting over.
            auto brick = buildGroupTrackBrick(*ofKind[index], build.channelsWritten[fx ? "fx" : "group"]++, build);

            // The track's index row (a device track inside a folder has no layout entry).
            {
                const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
                const auto rows = CPRArrangementSetup::recordArrangementRows(bytes, parsed, 1);
                auto fields = CPRSplice::containerSizeFieldsAround(bytes, rows.edit.position);
                for (const auto field : rows.edit.extraSizeFields)
                    if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
                bytes = CPRSplice::spliceWithFixups(bytes, rows.edit.position, rows.edit.length, rows.edit.replacement, fields);
                writeUInt32BE(bytes, rows.count.position, rows.count.value);
            }
            // Parsed again because the row edit may have moved the list; the earlier parse would
            // give outdated positions.
            const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
            const auto list = CPRTrackTree::trackListEnd(parsed, head);
            placeGroupBrick(bytes, std::move(brick), *ofKind[index], parsed, list, list.payloadEnd, build);
        }
    }
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    return bytes;
}

// Places tracks among the top-level children and creates no folder. `before[k]` is the index,
// among the children as they are on entry, of the child that track k should precede; a number past
// the last appends it.
std::vector<std::byte> insertGroupTracks(std::span<const std::byte> project, const std::vector<CPRGroupResolved>& tracks,
                                         const std::vector<std::size_t>& before, CPRGroupTrackBuild& build) {
    if (before.size() != tracks.size()) throw CPRError::unbuildable("group tracks and their places differ in number");
    Bytes bytes(project.begin(), project.end());
    std::vector<const CPRGroupResolved*> all;
    for (const auto& track : tracks) all.push_back(&track);
    noteUnwrittenSends(all, build);
    // Each track's place among the children as they were; a track placed before moves the
    // children behind it by one.
    std::vector<std::size_t> order(tracks.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Stable, so that tracks wanted at the same place keep the order in which they were given.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return before[a] < before[b]; });
    std::vector<std::int64_t> channelIndex(tracks.size());  // of each kind, in the order given
    // Numbers are handed out ahead of the placing loop, so identifiers follow the caller's order
    // and not the order of positions.
    for (std::size_t k = 0; k < tracks.size(); ++k)
        channelIndex[k] = build.channelsWritten[tracks[k].kind == "fx" ? "fx" : "group"]++;
    for (std::size_t placed = 0; placed < order.size(); ++placed) {
        const auto k = order[placed];
        auto brick = buildGroupTrackBrick(tracks[k], channelIndex[k], build);
        // Its index row and layout entries: a track of the top level is displayed.
        bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), 1);
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const auto list = CPRTrackTree::trackListEnd(parsed, std::nullopt);
        // Tracks already placed are added to the wanted index. For `before` = {2, 0, 2} the second
        // track goes first at 0, then the first at 2 + 1 = 3 and the third at 2 + 2 = 4.
        const auto at = topLevelInsertion(parsed, brick, before[k] + placed, list);
        placeGroupBrick(bytes, std::move(brick), tracks[k], parsed, list, at, build);
    }
    // Checks rows and layout once after the last track, when the list, its rows and its layout
    // entries should agree again.
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    return bytes;
}

}  // namespace CPRGroupTracks
