/*
 * Adds automation lanes to the automation node of one track in project bytes. The two write
 * functions count the lanes to write, have a copy of the node's content extended, and splice that
 * copy back over the old one. In the copy, lane0 is filled and further lanes are inserted one at a
 * time. Reference words hold positions, so the block, the class table, the declared positions and
 * the "MParamEvent" state must all be brought up to date after one insertion before the next lane
 * is built.
 */
#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <string_view>

namespace CPRTrackAutomation {
namespace {

using Bytes = std::vector<std::byte>;

// Reference words store a position minus this origin, so every position turned into a word must
// already be on the writer's base.
constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;
constexpr std::string_view kListName = "Automation";

std::int64_t length(const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); }

// The high bit marks a class reference. With the origin at 232, a declaration at 1232 gives
// 0x80000000 | 1000 = 0x800003E8. A position in front of the origin is refused because the
// difference would be negative and wrap in the u32.
std::uint32_t classWord(std::int64_t declaration) {
    if (declaration < kOrigin) throw CPRError(CPRError::Kind::malformed, "class declaration lies before the archive base", declaration);
    return 0x80000000u | static_cast<std::uint32_t>(declaration - kOrigin);
}
// The offset must stay at or below 0x7FFFFFFF: one more bit would turn the word into a class
// reference. With the origin at 232, a size field at 1232 gives 0x000003E8.
std::uint32_t instanceWord(std::int64_t sizeField) {
    if (sizeField < kOrigin || sizeField - kOrigin > 0x7FFFFFFFll)
        throw CPRError(CPRError::Kind::malformed, "automation track object lies outside the reference range", sizeField);
    return static_cast<std::uint32_t>(sizeField - kOrigin);
}

// The lanes of the list starting at `first`: (start, header length, size) of each.
struct LaneSpan {
    // Relative to the block. A span describes the block as it was walked, so an insertion in front
    // of it makes it stale.
    std::int64_t start = 0;
    // Everything up to and including the size field, so the body begins at start + headerLength.
    std::int64_t headerLength = 0;
    // Counts the body only, without the header.
    std::int64_t size = 0;
    std::int64_t end() const { return start + headerLength + size; }
};

// Steps from lane to lane by their size fields, since the list stores no offsets. `count` comes
// from the bytes, so a count that is too large ends in an exception at the first lane leaving the
// block. `base` serves only the positions in the error messages.
std::vector<LaneSpan> walkLanes(const Bytes& block, std::int64_t first, std::int64_t count, std::int64_t base) {
    std::vector<LaneSpan> lanes;
    std::int64_t p = first;
    for (std::int64_t i = 0; i < count; ++i) {
        // A lane declares its class inline ("MAutomationTrackEvent", the first lane of a
        // project) or names it by a word.
        const auto declaration = CPRObjectIndex::declarationAt(block, p);
        // An inline declaration ends with the size field, so its header reaches 4 bytes past that
        // field's start. The referring form is a class word and a size, 8 bytes.
        const std::int64_t header = declaration && !declaration->base ? declaration->sizeField + 4 - p : 8;
        // Checked before the size is read, because the size sits in the header's last four bytes.
        if (p + header > length(block)) throw CPRError(CPRError::Kind::malformed, "automation lane " + std::to_string(i) + " runs past the block", base + p);
        const auto size = static_cast<std::int64_t>(readUInt32BE(block, p + header - 4));
        if (p + header + size > length(block))
            throw CPRError(CPRError::Kind::malformed, "automation lane " + std::to_string(i) + " runs past the block", base + p);
        lanes.push_back({p, header, size});
        p += header + size;
    }
    return lanes;
}

// The lane as a new "MAutomationTrackEvent": its header and body, the list node with
// the prefix and the records, then the tail.
Bytes buildLane(std::int64_t eventClass, std::int64_t listClass, double eventLength, const std::array<std::byte, 12>& prefix,
                const Bytes& records, std::int64_t pointCount, const Bytes& tail) {
    // The list opens with 20 bytes: a zero word, the 12-byte prefix and the point count. Three
    // points with "MParamEvent" still to be declared take 44 + 26 + 26 = 96 bytes, which makes a
    // list of 116.
    Bytes list;
    ByteSink::appendU32be(list, 0);
    list.insert(list.end(), prefix.begin(), prefix.end());
    ByteSink::appendU32be(list, static_cast<std::uint32_t>(pointCount));
    list.insert(list.end(), records.begin(), records.end());
    // 26 bytes come before the list node: ten zeros, the event length and eight zeros. With the
    // node's own 8-byte header, a list of 116 and a pan tail of 73, the body is 26 + 8 + 116 + 73
    // = 223 bytes and the lane 231. The callers' record position is computed from this layout, so
    // both must change together.
    Bytes body(10, std::byte{0});
    ByteSink::appendF64be(body, eventLength);
    body.insert(body.end(), 8, std::byte{0});
    ByteSink::appendU32be(body, classWord(listClass));
    ByteSink::appendU32be(body, static_cast<std::uint32_t>(list.size()));
    body.insert(body.end(), list.begin(), list.end());
    body.insert(body.end(), tail.begin(), tail.end());
    // The header comes last because it needs the finished body's size. It is always the 8-byte
    // referring form, which is why callers find the body of a built lane at its start + 8.
    Bytes lane;
    ByteSink::appendU32be(lane, classWord(eventClass));
    ByteSink::appendU32be(lane, static_cast<std::uint32_t>(body.size()));
    lane.insert(lane.end(), body.begin(), body.end());
    return lane;
}

// The state shared by the insertions of one assembly.
struct Assembly {
    // The references lead to the caller's own objects. An insertion has to reach all of them,
    // because the words of the next lane are computed from the class table and the declaration
    // state.
    Bytes& block;
    const CPRTrackAutomationInput& input;
    CPRClasses& classes;
    std::set<std::int64_t>& declared;
    ParamEventDeclarationState& declaration;
    // Relative to the block, as is the node position below.
    std::int64_t countField = 0;
    std::int64_t nodePosition = 0;
    // In the order of the edits. An inserted lane's position refers to the block as it stood just
    // before that insertion, so the entries have to be applied in sequence.
    std::vector<CPRAutomationMutation> mutations;

    // Inserts a lane at `at` (relative): sizes around it, the class table, the declared
    // positions, the lane count and the node position follow.
    // `declaresParamEvent`: the lane's first record is the declaration (already at its
    // final place); otherwise a declaration behind the insertion moves with it.
    void insertLane(std::int64_t at, const Bytes& lane, bool declaresParamEvent) {
        const auto n = length(lane);
        const std::int64_t absolute = input.base + at;
        // Has to run while `declared` still matches the unedited block, since the objects whose
        // sizes grow are recognised through those positions. The shifts below follow for the same
        // reason.
        CPRLaneWriter::insertGrowing(block, input.base, at, lane, declared);
        mutations.push_back({at, 0, n});
        CPRBuildState::shiftAddedClassPositionsForInsert(classes, absolute, n);
        CPRLaneWriter::moveDeclaredBehind(declared, absolute, n);
        if (countField >= at) countField += n;
        const auto count = readUInt32BE(block, countField);
        writeUInt32BE(block, countField, count + 1);
        // Equality counts as behind: a lane inserted exactly at the node position pushes it along,
        // so it stays behind the appended lanes.
        if (nodePosition >= at) nodePosition += n;
        if (!declaresParamEvent && !declaration.needsDeclaration && declaration.declarationPosition >= absolute)
            declaration.declarationPosition += n;
        // Declarations the lane brings (the first event record's "MParamEvent").
        for (const auto& found : CPRProjectBytes::scanClassDeclarations(std::span<const std::byte>(lane))) {
            // A class already in the table keeps its known position. A new one is entered after
            // the shifts above, because its position is already final and must not be moved by the
            // insertion that brought it.
            if (CPRBuildState::lookupDeclaredClass(classes, found.name)) continue;
            CPRBuildState::registerDeclaredClass(classes, found.name, absolute + found.position);
            declared.insert(absolute + found.position);
        }
    }

    // Both forms are 12 bytes long, so record positions do not depend on the timebase. A musical
    // lane without a computed prefix is refused instead of falling back to the linear one.
    std::array<std::byte, 12> prefix() const {
        if (input.timebase != "musical") return CPRLaneWriter::linearPrefix();
        if (!input.musicalPrefix) throw CPRError(CPRError::Kind::malformed, "musical automation lane needs the computed tempo/sig prefix");
        return *input.musicalPrefix;
    }

    // Read from the table at each use, because an insertion may have moved the declaration.
    std::int64_t automationTrackDeclaration() const {
        const auto at = CPRBuildState::lookupDeclaredClass(classes, "MAutomationTrack");
        if (!at) throw CPRError(CPRError::Kind::malformed, "class resolution: required class 'MAutomationTrack' is not declared");
        return *at;
    }
};

// A name that is present with an empty list counts the same as an absent one.
bool hasPoints(const CPRAutomationLanes& lanes, const std::string& name) {
    const auto found = lanes.find(name);
    return found != lanes.end() && !found->second.empty();
}

}  // namespace

// The order in which new lanes are appended. "volume" has to come before "mute", because a mute
// lane names the automation track of a lane written earlier.
const std::vector<std::string>& parameterOrder() {
    static const std::vector<std::string> order = {
        "volume", "pan", "pan2", "pan_x", "pan_y", "pan_z", "center_distribution", "divergence_front",
        "divergence_rear", "divergence_front_rear", "lfe_level", "rot_z", "scale_x", "mute"};
    return order;
}

CPRTrackAutomationResult assembleTrackAutomation(std::vector<std::byte>& block, const CPRTrackAutomationInput& input,
                                                 CPRClasses& classes, std::set<std::int64_t>& declared,
                                                 ParamEventDeclarationState& declaration) {
    const auto tags = CPRLaneWriter::loadAutomationLaneTags();
    CPRTrackAutomationResult result{.nodePosition = input.nodePosition};

    // The list: "Automation" ends `listGap` before the node position; the lane count
    // follows 18 bytes after it, the first lane 22.
    const std::int64_t R = input.nodePosition - input.listGap;
    // The bounds are tested first: R >= 10 keeps the name comparison inside the block, and R + 22
    // within the length makes the lane count readable.
    const bool named = R >= 10 && R + 22 <= length(block) &&
                       std::equal(kListName.begin(), kListName.end(), block.begin() + (R - 10),
                                  [](char c, std::byte b) { return static_cast<std::byte>(c) == b; });
    if (!named) throw CPRError(CPRError::Kind::malformed, "Automation list not at node_rel - auto_bom_gap", input.base + std::max<std::int64_t>(R, 0));

    // Anything to write?
    bool anything = !input.sendSlots.empty() &&
                    std::any_of(input.sendSlots.begin(), input.sendSlots.end(), [](const auto& slot) { return !slot.lanes.empty(); });
    std::vector<std::string> looked = {"volume", "pan", "mute"};
    for (const auto& name : CPRLaneWriter::sortedLaneTagNames(tags)) looked.push_back(name);
    for (const auto& name : looked) anything = anything || hasPoints(input.points, name);
    // The block and all shared state are still untouched here, and the result carries the node
    // position as it was given.
    if (!anything) return result;

    Assembly assembly{block, input, classes, declared, declaration, R + 18, input.nodePosition, {}};
    const auto anySendLanes = std::any_of(input.sendSlots.begin(), input.sendSlots.end(),
                                          [](const auto& slot) { return !slot.lanes.empty(); });
    // Runs before the lanes are walked, because replacing an inline declaration by a word changes
    // the length of lane0's header and body.
    if (anySendLanes && !input.instrumentMode) {
        const auto [eventClass, listClass] = CPRLaneWriter::requireAutomationClass(classes, input.trackName, input.trackKind);
        CPRLaneWriter::reconcileAutomationDeclaration(R + 22, "MAutomationTrackEvent", eventClass, block, input.base, declared,
                                                      classes, assembly.nodePosition, assembly.mutations);
        // The slot assumes the short lane header: 8 header bytes and 26 body bytes lie in front of
        // the list node. The lane's own class therefore has to be reconciled first.
        CPRLaneWriter::reconcileAutomationDeclaration(R + 22 + 8 + 26, "MAutoListNode", listClass, block, input.base, declared,
                                                      classes, assembly.nodePosition, assembly.mutations);
    }

    const auto count = static_cast<std::int64_t>(readUInt32BE(block, R + 18));
    auto lanes = walkLanes(block, R + 22, count, input.base);
    // The lambda below captures this by reference. Send lanes written after lane0 get the member
    // read from lane0; those written in front of it get the given or default one.
    std::array<std::byte, 14> member = input.eventMember.value_or(CPRLaneWriter::defaultEventMember());

    // The send slots' lanes, from `at` on, each after the previous one.
    const auto writeSendLanes = [&](std::int64_t at) {
        for (const auto& slot : input.sendSlots) {
            if (slot.lanes.empty()) continue;
            const auto [eventClass, listClass] = CPRLaneWriter::requireAutomationClass(classes, input.trackName, input.trackKind);
            // Set once the slot's first lane is in the block. That lane carries the slot's
            // "MAutomationTrack" object, and the slot's later lanes only refer to it.
            std::optional<std::uint32_t> slotInstance;
            for (const auto& sendLane : slot.lanes) {
                // Only the times are converted; the values of send points are stored as given.
                std::vector<CPRLanePoint> points;
                for (const auto& point : sendLane.points)
                    points.push_back({CPRLaneWriter::laneTimebasePosition(point.seconds, input.timebase, input.tempoAnchors,
                                                                          input.defaultBPM),
                                      point.value});
                // A stable sort keeps points with equal times in the given order, so a jump keeps
                // its direction.
                std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
                Bytes tail;
                // The word 1 and the 14-byte member fill 18 bytes, so the automation track word
                // lands at kTailReferenceOffset.
                ByteSink::appendU32be(tail, 1);
                tail.insert(tail.end(), member.begin(), member.end());
                if (!slotInstance) {
                    ByteSink::appendU32be(tail, classWord(assembly.automationTrackDeclaration()));
                    // The object's content is 15 bytes plus the path: 2 + 4 + 4 before it, then
                    // the NUL and a zero word. The stored path length counts the NUL. A path of 6
                    // characters gives 21 bytes of content and a tail of 73, while a tail that
                    // only refers to the object has 48.
                    Bytes content;
                    ByteSink::appendU16be(content, 1);
                    ByteSink::appendU32be(content, 7);
                    ByteSink::appendU32be(content, static_cast<std::uint32_t>(slot.slotPath.size() + 1));
                    for (const char c : slot.slotPath) content.push_back(static_cast<std::byte>(c));
                    content.push_back(std::byte{0});
                    ByteSink::appendU32be(content, 0);
                    ByteSink::appendU32be(tail, static_cast<std::uint32_t>(content.size()));
                    tail.insert(tail.end(), content.begin(), content.end());
                } else {
                    ByteSink::appendU32be(tail, *slotInstance);
                }
                ByteSink::appendU32be(tail, 42);
                tail.insert(tail.end(), 12, std::byte{0});
                // Checked before the casts, which would silently cut off higher bits. The tag, a
                // zero word and the kind then form the last ten bytes, where readers look for
                // them.
                if (sendLane.tag < 0 || sendLane.tag > 0xFFFFFFFFll || sendLane.kind < 0 || sendLane.kind > 0xFFFF)
                    throw CPRError(CPRError::Kind::malformed, "send lane tag " + std::to_string(sendLane.tag) + " / kind " + std::to_string(sendLane.kind) +
                                  " does not fit its fields");
                ByteSink::appendU32be(tail, static_cast<std::uint32_t>(sendLane.tag));
                ByteSink::appendU32be(tail, 0);
                ByteSink::appendU16be(tail, static_cast<std::uint16_t>(sendLane.kind));
                const auto prefix = assembly.prefix();
                // The first record lies 62 bytes into the lane: 42 up to the list content, 4 for
                // its leading zero word, 12 for the prefix and 4 for the count. The 50 is that sum
                // without the prefix.
                const std::int64_t firstRecord = input.base + at + 50 + static_cast<std::int64_t>(prefix.size());
                // Has to be read before the records are built, because building the first record
                // clears needsDeclaration. Without points there is no record and so nothing is
                // declared.
                const bool declares = declaration.needsDeclaration && !points.empty();
                const Bytes records = CPRLaneWriter::buildEventRecords(points, firstRecord, declaration);
                const Bytes lane = buildLane(eventClass, listClass, input.eventLength, prefix, records,
                                             static_cast<std::int64_t>(points.size()), tail);
                assembly.insertLane(at, lane, declares);
                // Taken after the insertion, when the object stands in the block and can be
                // located there. Later lanes of the slot go behind it, so the word stays valid.
                if (!slotInstance)
                    slotInstance = instanceWord(input.base + CPRLaneWriter::locateLaneAutomationTrack(block, at + 8));
                at += length(lane);
            }
        }
    };

    // On an instrument track the send lanes go in front of lane0. They are written first,
    // so that the first event record of the list (the one that may declare "MParamEvent")
    // lies in front of every record referring to it.
    const bool sendsInFront = input.instrumentMode && !lanes.empty();
    std::size_t lane0Index = 0;
    if (sendsInFront) {
        writeSendLanes(lanes.front().start);
        const auto now = static_cast<std::int64_t>(readUInt32BE(block, assembly.countField));
        // The growth of the count is the number of send lanes now in front. With one lane before
        // and three sends written, the count is 4 and lane0 has index 3.
        lane0Index = static_cast<std::size_t>(now - count);
        // The earlier spans are stale after the insertions, so the list is walked again.
        lanes = walkLanes(block, R + 22, now, input.base);
    }
    // The end of the list, where new lanes are appended; an empty list starts right behind the
    // count field.
    std::int64_t U = lanes.empty() ? R + 22 : lanes.back().end();

    std::optional<std::uint32_t> muteInstance;
    bool lane0TookVolume = false;
    // An instrument track with no parameters at all keeps its lane0 as it is. On other tracks
    // lane0 is completed even without volume points.
    const bool fillLane0 = !lanes.empty() && (!input.instrumentMode || !input.points.empty());
    if (fillLane0) {
        const auto& lane0 = lanes[lane0Index];
        // Stays empty when there are no volume points; lane0 is then completed without any.
        std::optional<std::vector<CPRLanePoint>> volume;
        if (hasPoints(input.points, "volume"))
            volume = CPRLaneWriter::normalizeAutomationPoints("volume", input.points.at("volume"), input.timebase,
                                                              input.tempoAnchors, input.defaultBPM, input.groupVolume,
                                                              input.plus12Scale);
        const auto write = CPRLaneWriter::writeAutomationLanes(
            block, input.base, lane0.start, lane0.headerLength, lane0.size, volume, input.timebase, input.eventLength,
            declared, classes, declaration, input.musicalPrefix, input.groupVolume);
        // Filling lane0 may have declared "MParamEvent", so the lanes that follow must see the
        // returned state.
        declaration = write.declaration;
        for (const auto& mutation : write.mutations) {
            assembly.mutations.push_back(mutation);
            if (assembly.countField >= mutation.position) assembly.countField += mutation.insertedLength;
        }
        // Lane0 grew in front of the append position, so that position moves by the same amount.
        U += write.growth;
        if (assembly.nodePosition >= lane0.start + lane0.headerLength) assembly.nodePosition += write.growth;
        const auto body = lane0.start + lane0.headerLength;
        // Located only after lane0 is filled, since the filling can move the object. The header
        // length is unchanged by it, so the body start still holds.
        muteInstance = instanceWord(input.base + CPRLaneWriter::locateLaneAutomationTrack(block, body));
        member = CPRLaneWriter::automationLaneEventMember(block, body);
        lane0TookVolume = true;
    }

    // The track's parameters, one lane each.
    std::optional<std::uint32_t> firstTaggedInstance;
    for (const auto& name : parameterOrder()) {
        // A mute lane names the automation track of the volume lane. Without lane0 and
        // without volume points an empty volume lane (as Cubase keeps one on every audio
        // track) carries that automation track.
        const bool carriesMuteTrack = name == "volume" && !lane0TookVolume && !hasPoints(input.points, "volume") &&
                                      hasPoints(input.points, "mute");
        if (!hasPoints(input.points, name) && !carriesMuteTrack) continue;
        // The volume points, if there are any, already went into lane0.
        if (name == "volume" && lane0TookVolume) continue;
        const auto points = carriesMuteTrack
                                ? std::vector<CPRLanePoint>{}
                                : CPRLaneWriter::normalizeAutomationPoints(name, input.points.at(name), input.timebase,
                                                                           input.tempoAnchors, input.defaultBPM,
                                                                           input.groupVolume, input.plus12Scale);
        const auto [eventClass, listClass] = CPRLaneWriter::requireAutomationClass(classes, input.trackName, input.trackKind);
        const auto prefix = assembly.prefix();
        Bytes tail;
        bool tagged = false;
        if (const auto tag = tags.find(name); tag != tags.end()) {
            tagged = true;
            // The first tagged lane brings the panner object, and later tagged lanes name it
            // through the shorter tail. With "pan" and "pan_x" given, "pan" takes 73 tail bytes
            // and "pan_x" 48. Both are stamped, because the tails start without the parameter's
            // own tag.
            if (!firstTaggedInstance) {
                tail = CPRLaneWriter::panTail(classWord(assembly.automationTrackDeclaration()));
            } else {
                tail = CPRLaneWriter::muteTail(*firstTaggedInstance);
            }
            CPRLaneWriter::stampLaneTag(tail, tag->second);
        } else if (name == "volume") {
            tail = CPRLaneWriter::volumeTail(classWord(assembly.automationTrackDeclaration()));
        } else if (name == "mute") {
            // "mute" is last in the order, so the instance is normally known by now: from lane0,
            // or from the volume lane this loop wrote first.
            if (!muteInstance) throw CPRError(CPRError::Kind::malformed, "mute lane needs an existing MAutomationTrack instance");
            tail = CPRLaneWriter::muteTail(*muteInstance);
        } else {
            throw CPRError(CPRError::Kind::malformed, "unknown automation param '" + name + "'");
        }
        const std::int64_t firstRecord = input.base + U + 50 + static_cast<std::int64_t>(prefix.size());
        // Read before the records are built, as for the send lanes, since building them clears the
        // flag.
        const bool declares = declaration.needsDeclaration && !points.empty();
        const Bytes records = CPRLaneWriter::buildEventRecords(points, firstRecord, declaration);
        const Bytes lane = buildLane(eventClass, listClass, input.eventLength, prefix, records,
                                     static_cast<std::int64_t>(points.size()), tail);
        assembly.insertLane(U, lane, declares);
        // A lane with an object of its own (the first tagged one, or any before a mute
        // instance is known) names it for the lanes after it.
        const bool ownsTrack = tagged ? !firstTaggedInstance : name == "volume";
        // The first tagged object is always kept for the tagged lanes after it, and it also
        // becomes the mute instance when no earlier lane supplied one. A volume object only ever
        // serves as the mute instance.
        if (ownsTrack && (!muteInstance || (tagged && !firstTaggedInstance))) {
            const auto word = instanceWord(input.base + CPRLaneWriter::locateLaneAutomationTrack(block, U + 8));
            if (!muteInstance) muteInstance = word;
            if (tagged && !firstTaggedInstance) firstTaggedInstance = word;
        }
        U += length(lane);
    }

    // Without sends in front they go to the end of the list, behind the parameter lanes.
    if (!sendsInFront) writeSendLanes(U);

    result.nodePosition = assembly.nodePosition;
    result.muteInstance = muteInstance;
    result.mutations = std::move(assembly.mutations);
    return result;
}

namespace {

// The lanes that will be written; a parameter outside the fixed order is named in the report.
std::int64_t countWrittenLanes(const CPRAutomationLanes& lanes, const CPRTrackAutomationContext& context,
                               CPRBuildReport& report) {
    // Empty parameter lists are skipped without a warning, and send lanes count only when they
    // have points. A total of zero lets the callers return their bytes before any search or parse.
    const auto& order = parameterOrder();
    std::int64_t written = 0;
    for (const auto& [name, points] : lanes) {
        if (points.empty()) continue;
        if (std::find(order.begin(), order.end(), name) == order.end()) {
            report.warnings.push_back("Track '" + context.trackName + "': automation lane '" + name +
                                      "' not written (the project has no lane for that parameter)");
            continue;
        }
        ++written;
    }
    for (const auto& slot : context.sendSlots)
        for (const auto& lane : slot.lanes) written += lane.points.empty() ? 0 : 1;
    return written;
}

// The node's new content, to replace `length` bytes at `position` of the bytes.
struct NodeEdit {
    // Relative to the bytes handed to assembleNode, not to the project; for a brick the two differ
    // by its start.
    std::int64_t position = 0;
    // The length of the old content, which the new block may exceed.
    std::int64_t length = 0;
    Bytes block;
};

// The automation node of the track at `trackAt` of `bytes` assembled with the lanes.
// `bytes` lie at project position `start` (a whole project: 0); `declarations` are the
// project's class declarations by offset, as its parse lists them. None when the
// track's object holds no node (named in the report).
std::optional<NodeEdit> assembleNode(std::span<const std::byte> bytes, std::int64_t start, std::int64_t trackAt,
                                     const std::string& trackClass, const CPRAutomationLanes& lanes,
                                     const CPRTrackAutomationContext& context, CPRBuildReport& report,
                                     std::int64_t written, const std::vector<CPRClassDecl>& declarations,
                                     const CPRGeometry& geometry) {
    // The owners of a class by its first declaration (two are looked up: a table of every
    // name cost more than the searches).
    const auto ownersOf = [&](const std::string& className, std::int64_t from, std::int64_t to) {
        // The first match is the earliest declaration, since the list is ordered by offset. A
        // class that is not declared yields no owners, which the callers treat like an object that
        // was not found.
        const auto first = std::find_if(declarations.begin(), declarations.end(),
                                        [&](const CPRClassDecl& declaration) { return declaration.className == className; });
        if (first == declarations.end()) return std::vector<CPROwnerOfClass>{};
        return CPRChunkChain::findOwnersOfClass(bytes, from, to, *first, geometry);
    };
    const auto owners = ownersOf(trackClass, trackAt, static_cast<std::int64_t>(bytes.size()));
    if (owners.empty())
        throw CPRError(CPRError::Kind::malformed, "Track '" + context.trackName + "': the track written at byte " + std::to_string(start + trackAt) +
                          " is not found",
                      start + trackAt);
    // The search began at the track itself, so the first owner found is taken as the track. The
    // node is then looked for only inside its body, which keeps nodes of later tracks out.
    const auto& owner = owners.front();
    const auto nodes = ownersOf("MAutomationNode", owner.bodyStart, owner.bodyStart + owner.bodySize);
    if (nodes.empty()) {
        report.warnings.push_back("Track '" + context.trackName + "': " + std::to_string(written) +
                                  " automation lane(s) not written (the track's template holds no automation node)");
        return std::nullopt;
    }
    const auto& node = nodes.front();
    // Moves file offsets onto the writer's base. With an archive base of 300 and the origin at 232
    // the shift is -68: a declaration at 1000 becomes 932, and its word still holds 1000 - 300 =
    // 700.
    const std::int64_t shift = kOrigin - geometry.archiveBase;
    Bytes block(bytes.begin() + node.bodyStart, bytes.begin() + node.bodyStart + node.bodySize);
    // The node opens with its name wire: u32 length, "Automation", NUL, EF BB BF.
    const std::int64_t R = 4 + static_cast<std::int64_t>(kListName.size());
    // The length counts the 10 characters, the NUL and three more bytes, so it must be 14. R is
    // then 14, the lane count lies at 32 and the first lane at 36. The size test comes first so
    // that the reads stay inside the block.
    if (length(block) < R + 22 || readUInt32BE(block, 0) != kListName.size() + 4)
        throw CPRError(CPRError::Kind::malformed, "Track '" + context.trackName + "': the automation node does not open with its list name",
                      start + node.bodyStart);
    const auto count = static_cast<std::int64_t>(readUInt32BE(block, R + 18));
    const auto existing = walkLanes(block, R + 22, count, start + node.bodyStart);
    // Passed on as the node position, with listGap as its distance from R, so that
    // assembleTrackAutomation arrives at the same R again.
    const std::int64_t listEnd = existing.empty() ? R + 22 : existing.back().end();

    const std::int64_t nodeStart = start + node.bodyStart;
    const std::int64_t nodeEnd = nodeStart + node.bodySize;
    // Lanes refer back only: the node's own declarations count as added, later ones not at all.
    CPRClasses classes;
    classes.declaredBefore.reserve(declarations.size());
    // Unlike the class table, this set takes declarations from the whole project, including those
    // behind the node: it serves to recognise objects, not to choose what a lane may refer to.
    std::set<std::int64_t> declared;
    for (const auto& declaration : declarations) {
        const auto position = declaration.declarationOffset + shift;
        // emplace keeps the first entry for a name, so a repeated declaration does not replace the
        // earlier one.
        if (declaration.declarationOffset < nodeStart) classes.declaredBefore.emplace(declaration.className, position);
        // The declarations come by offset: each goes in at the end.
        declared.insert(declared.end(), position);
        // Registered separately from the ones before the node, because these positions lie inside
        // the edited block and can move with an insertion.
        if (declaration.declarationOffset >= nodeStart && declaration.declarationOffset < nodeEnd)
            CPRBuildState::registerDeclaredClass(classes, declaration.className, position);
    }
    // When "MParamEvent" is declared neither before nor inside the node, the default state stands
    // and the first record written declares it.
    ParamEventDeclarationState declaration;
    if (const auto at = CPRBuildState::lookupDeclaredClass(classes, "MParamEvent"))
        declaration = {.declarationPosition = *at, .needsDeclaration = false};

    // The base is on the writer's scale like the class positions, because differences between the
    // two decide what lies before the block. The event length is read from the track's own body at
    // offset 10, the offset at which buildLane stores it in a lane.
    CPRTrackAutomationInput input{.base = nodeStart + shift,
                                  .nodePosition = listEnd,
                                  .listGap = listEnd - R,
                                  .points = lanes,
                                  .sendSlots = context.sendSlots,
                                  .timebase = context.timebase,
                                  .eventLength = readFloat64BE(bytes, owner.bodyStart + 10),
                                  .tempoAnchors = context.tempoAnchors,
                                  .defaultBPM = context.defaultBPM,
                                  .musicalPrefix = context.musicalPrefix,
                                  .groupVolume = context.groupVolume,
                                  .plus12Scale = context.plus12Scale,
                                  .trackName = context.trackName,
                                  .trackKind = context.trackKind};
    (void)assembleTrackAutomation(block, input, classes, declared, declaration);
    // The mutation list and node position of the assembly are dropped, since the caller replaces
    // the node's whole content in one piece.
    return NodeEdit{node.bodyStart, node.bodySize, std::move(block)};
}

}  // namespace

// `trackAt` is a project offset here, as the bytes start at position 0. The project comes back
// unchanged when no lane has points or the track holds no automation node; the report then names
// the lanes left out for an unknown parameter or a missing node.
std::vector<std::byte> writeTrackAutomation(std::vector<std::byte> project, std::int64_t trackAt,
                                            const std::string& trackClass, const CPRAutomationLanes& lanes,
                                            const CPRTrackAutomationContext& context, CPRBuildReport& report) {
    const auto written = countWrittenLanes(lanes, context, report);
    if (written == 0) return project;
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto edit = assembleNode(project, 0, trackAt, trackClass, lanes, context, report, written,
                                   parsed.classDeclarations, parsed.geometry);
    if (!edit) return project;
    // Sizes inside the block were adjusted as lanes were inserted. What remains are the objects
    // around the replaced content, whose size fields have to follow its new length.
    return CPRSplice::spliceWithFixups(project, edit->position, edit->length, edit->block,
                                       CPRSplice::containerSizeFieldsAround(project, edit->position));
}

// The same edit on a piece of the project that is held on its own. `trackAt` is relative to the
// brick, while declarations and geometry refer to the project it belongs to.
std::vector<std::byte> writeTrackAutomationInBrick(std::vector<std::byte> brick, const CPRSplice::BrickInProject& place,
                                                   const std::string& trackClass, const CPRAutomationLanes& lanes,
                                                   const CPRTrackAutomationContext& context, CPRBuildReport& report,
                                                   std::int64_t trackAt) {
    const auto written = countWrittenLanes(lanes, context, report);
    if (written == 0) return brick;
    const auto own = CPRSplice::brickDeclarations(place, brick);  // one scan of the brick for both
    const auto edit = assembleNode(brick, place.start, trackAt, trackClass, lanes, context, report, written,
                                   CPRSplice::declarationsAround(place, brick, &own), place.geometry);
    if (!edit) return brick;
    // The surroundings and declaration positions describe the brick before the edit, so both are
    // collected before it is moved into the splice.
    auto around = CPRSplice::surroundingsOf(place, brick);
    const auto declarations = CPRSplice::brickDeclarationPositions(place, brick, &own);
    return CPRSplice::spliceBrick(std::move(brick), around, declarations, edit->position, edit->length, edit->block);
}

}  // namespace CPRTrackAutomation
