/*
 * Builds the bytes of automation lanes and splices them into a block of a project that starts at
 * archive position `base`. Points are first sorted and scaled to stored values, then turned into
 * event records, and writeAutomationLanes inserts these into an empty template lane. Offsets into
 * the block are relative, while `declared` and the class table hold archive positions, so each
 * insertion has to move both. The state of the MParamEvent declaration passes from lane to lane,
 * since only the first record written may declare the class. Tail builders and locating helpers
 * share one lane layout and must change together.
 */
#include "VantrelSteinbergTarget/Automation/CPRLaneWriter.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <string_view>

namespace CPRLaneWriter {
namespace {

using Bytes = std::vector<std::byte>;

// Reference words count from this archive position. A block that starts at `base` sees the same
// point at kOrigin - base, which is what the splice calls receive.
constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;

void putZeros(Bytes& bytes, std::size_t count) { bytes.insert(bytes.end(), count, std::byte{0}); }
void putText(Bytes& bytes, std::string_view text) {
    for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
}

std::int64_t length(std::span<const std::byte> bytes) { return static_cast<std::int64_t>(bytes.size()); }

// The position after the header at `at`: an inline declaration (marker, name length,
// name, u16) or a reference word. Throws `message` when a declaration runs past the bytes.
std::int64_t pastHeader(std::span<const std::byte> bytes, std::int64_t at, const std::string& message) {
    if (at < 0 || at + 4 > length(bytes)) throw CPRError(CPRError::Kind::malformed, message, at);
    // Whatever is not a marker is passed over as a four-byte word without a look at its top bit.
    // Callers that need a class reference test that bit themselves.
    if (!CPRObjectIndex::isMarkerAt(bytes, at)) return at + 4;
    const auto declaration = CPRObjectIndex::declarationAt(bytes, at);
    // The four extra bytes make sure that the size field returned for a declaration can be read.
    if (!declaration || declaration->sizeField + 4 > length(bytes)) throw CPRError(CPRError::Kind::malformed, message, at);
    return declaration->sizeField;
}

// A reference is the top bit plus the declaration's distance from the origin: 4768 bytes past it
// gives 0x800012A0. A position before the origin would wrap around in the cast, so it is refused.
std::uint32_t classWord(std::int64_t declaration) {
    if (declaration < kOrigin) throw CPRError(CPRError::Kind::malformed, "class declaration lies before the archive base", declaration);
    return 0x80000000u | static_cast<std::uint32_t>(declaration - kOrigin);
}

// Steps 1-2 of the tail walk: from the lane body to the word after its list node.
std::int64_t pastListNode(std::span<const std::byte> bytes, std::int64_t laneBody, const std::string& message) {
    // The list node's header starts 26 bytes into the lane body. Its size field says how much
    // content to skip, and the last check below guarantees that callers can read the word behind
    // the node.
    const auto sizeField = pastHeader(bytes, laneBody + 26, message);
    if (sizeField + 4 > length(bytes)) throw CPRError(CPRError::Kind::malformed, message, laneBody);
    const auto past = sizeField + 4 + static_cast<std::int64_t>(readUInt32BE(bytes, sizeField));
    if (past + 4 > length(bytes)) throw CPRError(CPRError::Kind::malformed, message, laneBody);
    return past;
}

// The 22 bytes each tail starts with: a member count of 1, the 14-byte default member and the
// class word of the automation track.
Bytes tailHead(std::uint32_t word) {
    Bytes tail;
    ByteSink::appendU32be(tail, 1);
    const auto& member = defaultEventMember();
    tail.insert(tail.end(), member.begin(), member.end());
    ByteSink::appendU32be(tail, word);
    return tail;
}

// The 26 bytes each tail ends with. The tag lies 10 bytes and the kind 2 bytes before the end, and
// stampLaneTag relies on exactly these distances.
void tailEnd(Bytes& tail, std::uint32_t marker, std::uint32_t tag, std::uint16_t kind) {
    ByteSink::appendU32be(tail, marker);
    putZeros(tail, 12);
    ByteSink::appendU32be(tail, tag);
    ByteSink::appendU32be(tail, 0);
    ByteSink::appendU16be(tail, kind);
}

}  // namespace

std::map<std::string, CPRLaneTag> loadAutomationLaneTags() {
    std::map<std::string, CPRLaneTag> tags = {
        {"pan_x", {4201, 6}},
        {"pan_y", {4202, 6}},
        {"pan_z", {4203, 4}},
        {"center_distribution", {4207, 4}},
        {"divergence_front", {4208, 4}},
        {"divergence_rear", {4209, 4}},
        {"divergence_front_rear", {4210, 4}},
        {"lfe_level", {4212, 4}},
        {"scale_x", {4401, 4}},
        {"rot_z", {4403, 4}},
    };
    // "pan" shares tag and kind with "pan_x", the same pair panTail writes by default.
    tags["pan"] = {4201, 6};
    tags["pan2"] = {4204, 6};
    return tags;
}

std::vector<std::string> sortedLaneTagNames(const std::map<std::string, CPRLaneTag>& tags) {
    std::vector<std::string> names;
    for (const auto& [name, tag] : tags) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// A big-endian 1 followed by the double 1.0, which gives 00 00 00 01 3F F0 and six zero bytes. A
// musical lane puts its computed prefix of the same 12 bytes in this place.
std::array<std::byte, 12> linearPrefix() {
    std::array<std::byte, 12> prefix{};
    prefix[3] = std::byte{1};
    const auto one = bytesUInt64BE(std::bit_cast<std::uint64_t>(1.0));
    std::copy(one.begin(), one.end(), prefix.begin() + 4);
    return prefix;
}

// Decoded once on the first call and kept for the life of the program, so the reference stays
// valid. The digit helper understands lower-case hex only, and the text must hold two digits for
// each of the 14 bytes.
const std::array<std::byte, 14>& defaultEventMember() {
    static const std::array<std::byte, 14> member = [] {
        constexpr std::string_view kHex = "736874450001fffffffff0791cc4";
        std::array<std::byte, 14> bytes{};
        const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::byte>(digit(kHex[2 * i]) * 16 + digit(kHex[2 * i + 1]));
        return bytes;
    }();
    return member;
}

// 66 bytes: the head, a size of 14 with 14 bytes of content (2 + 4 + 8), and the end. This is the
// content length writeAutomationLanes demands of a template lane.
std::vector<std::byte> volumeTail(std::uint32_t automationTrackWord) {
    Bytes tail = tailHead(automationTrackWord);
    ByteSink::appendU32be(tail, 14);
    ByteSink::appendU16be(tail, 1);
    ByteSink::appendU32be(tail, 2);
    putZeros(tail, 8);
    tailEnd(tail, 202, 1025, 4);
    return tail;
}

// The size 21 covers 2 + 4 + 4 bytes, "Panner" with its NUL (7) and a closing word of 4. A change
// to the text has to change this size and the length in front of the text.
std::vector<std::byte> panTail(std::uint32_t automationTrackWord) {
    Bytes tail = tailHead(automationTrackWord);
    ByteSink::appendU32be(tail, 21);
    ByteSink::appendU16be(tail, 1);
    ByteSink::appendU32be(tail, 7);
    ByteSink::appendU32be(tail, 7);
    putText(tail, "Panner");
    putZeros(tail, 1);
    ByteSink::appendU32be(tail, 0);
    tailEnd(tail, 202, 4201, 6);
    return tail;
}

// Here the end follows the head directly, with no sized content between them, so the tail is 48
// bytes long.
std::vector<std::byte> muteTail(std::uint32_t automationTrackWord) {
    Bytes tail = tailHead(automationTrackWord);
    tailEnd(tail, 42, 1027, 5);
    return tail;
}

// Overwrites tag and kind in place, counted from the end, so it works whatever content lies in
// front. In a 66-byte volume tail the tag goes to 56 and the kind to 64. Both are range-checked
// before they are narrowed to 32 and 16 bits.
void stampLaneTag(std::vector<std::byte>& tail, const CPRLaneTag& tag) {
    const auto n = length(tail);
    if (n < 10) throw CPRError(CPRError::Kind::malformed, "lane tail too short for its tag");
    if (tag.tag < 0 || tag.tag > 0xFFFFFFFFll || tag.kind < 0 || tag.kind > 0xFFFF)
        throw CPRError(CPRError::Kind::malformed, "lane tag " + std::to_string(tag.tag) + " / kind " + std::to_string(tag.kind) + " does not fit its fields");
    writeUInt32BE(tail, n - 10, static_cast<std::uint32_t>(tag.tag));
    ByteSink::patchU16be(tail, n - 2, static_cast<std::uint16_t>(tag.kind), "lane field", &CPRError::fromSink);
}

// Only "musical" converts to ticks. Any other timebase keeps the seconds and ignores anchors and
// tempo.
double laneTimebasePosition(double seconds, const std::string& timebase, std::span<const CPRTempoAnchor> anchors,
                            double defaultBPM) {
    return timebase == "musical" ? CPRTempoMap::tickAtSeconds(seconds, anchors, defaultBPM) : seconds;
}

std::vector<CPRLanePoint> normalizeAutomationPoints(const std::string& parameter, const std::vector<CPRAutomationPoint>& points,
                                                    const std::string& timebase, std::span<const CPRTempoAnchor> anchors,
                                                    double defaultBPM, bool groupVolume, bool plus12Scale) {
    std::vector<CPRAutomationPoint> sorted = points;
    // The stable sort keeps points of equal time in the order given, so a jump made of two points
    // at one time keeps its direction. The index in the error messages below counts in this sorted
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CPRAutomationPoint& a, const CPRAutomationPoint& b) { return a.seconds < b.seconds; });
    std::vector<CPRLanePoint> result;
    result.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto [seconds, v] = sorted[i];
        // The point is named only when it is refused: a lane of many points made a string for each.
        const auto where = [&] { return "automation lane '" + parameter + "' point " + std::to_string(i); };
        if (!std::isfinite(seconds)) throw CPRError(CPRError::Kind::malformed, where() + ": its time is not a finite number of seconds");
        // A level of -inf dB is silence; every other value must be a number.
        if (std::isnan(v) || (std::isinf(v) && parameter != "volume")) throw CPRError(CPRError::Kind::malformed, where() + ": its value is not a number");
        double value;
        if (parameter == "volume") {
            // Group volume takes a different scale from other volume lanes and is stored 6.0
            // lower. The plus12Scale choice matters only here.
            value = groupVolume ? CPRVolumeScale::steinbergVolumeFromDecibels(v, plus12Scale) - 6.0
                                : CPRVolumeScale::normalizedLevelFromDecibels(v);
        } else if (parameter == "pan" || parameter == "pan2") {
            // Maps -1..1 to 0..1, so the centre 0 becomes 0.5. The linear formulas of this chain
            // do not clamp: a pan of 1.5 gives 1.25.
            value = (1.0 + v) * 0.5;
        } else if (parameter == "pan_x" || parameter == "pan_z") {
            value = (v + 100.0) / 200.0;
        } else if (parameter == "pan_y") {
            // This axis runs the other way from pan_x: 100 becomes 0, 50 becomes 0.25 and -100
            // becomes 1.
            value = (100.0 - v) / 200.0;
        } else if (parameter == "rot_z") {
            double degrees = v;
            // Angles from 0 to 360 stay as they are, so a full 360 gives 1.0 and does not wrap to
            // 0. Others are wrapped: -90 becomes 270 and then 0.75, and 450 becomes 90 and then
            // 0.25.
            if (!(degrees >= 0.0 && degrees <= 360.0)) {
                degrees = std::fmod(degrees, 360.0);
                if (degrees < 0.0) degrees += 360.0;
            }
            value = degrees / 360.0;
        } else if (parameter == "scale_x") {
            value = v / 141.4213562373095;
        } else if (parameter == "lfe_level") {
            // Maps -180..20 to 0..1, so 0 is stored as 0.9.
            value = (v + 180.0) / 200.0;
        } else if (parameter == "center_distribution" || parameter == "divergence_front" ||
                   parameter == "divergence_rear" || parameter == "divergence_front_rear") {
            value = v / 100.0;
        } else {
            // Every parameter not named above is a switch: 0 stays 0 and any other value becomes
            // 1.
            value = v == 0.0 ? 0.0 : 1.0;
        }
        const double time = laneTimebasePosition(seconds, timebase, anchors, defaultBPM);
        // Finite seconds alone do not prove a usable position, so the converted time is checked
        // again before it is stored.
        if (!std::isfinite(time)) throw CPRError(CPRError::Kind::malformed, where() + ": its time has no place on the tempo map");
        result.push_back({time, value});
    }
    return result;
}

// Returns the declared positions in a fixed order, MAutomationTrackEvent first and MAutoListNode
// second. The first class not declared throws, and the track's name and kind serve only that
// message.
std::pair<std::int64_t, std::int64_t> requireAutomationClass(const CPRClasses& classes, const std::string& trackName,
                                                             const std::string& trackKind) {
    std::int64_t found[2] = {0, 0};
    const char* names[2] = {"MAutomationTrackEvent", "MAutoListNode"};
    for (int i = 0; i < 2; ++i) {
        const auto at = CPRBuildState::lookupDeclaredClass(classes, names[i]);
        if (!at)
            throw CPRError(CPRError::Kind::malformed, std::string("automation lane assembly") + ": required class '" + names[i] +
                          "' is not declared for " + trackKind + " track '" + trackName + "'");
        found[i] = *at;
    }
    return {found[0], found[1]};
}

// `firstAt` must be the archive position at which the first record will finally lie, because the
// declaration's position and all words naming it derive from it. A declaring record takes 44 bytes
// and a referring one 26, so three points with a declaration make 44 + 26 + 26 = 96. Without
// points the state stays unchanged.
std::vector<std::byte> buildEventRecords(const std::vector<CPRLanePoint>& points, std::int64_t firstAt,
                                         ParamEventDeclarationState& state) {
    Bytes records;
    // Every record refers to the declaration but the one that may declare it.
    records.reserve(points.size() * kEventRecordLength + (kDeclaringEventRecordLength - kEventRecordLength));
    // What follows a record's header: its size (18), the time, the value as a float and
    // six zero bytes, patched into one buffer for each point and appended at once (a lane
    // holds a record for every point, and growing the records field by field cost more
    // than the fields).
    std::array<std::byte, 22> body{};
    ByteSink::patchU32be(body, 0, 18, "event record size", &CPRProjectBytes::throwSinkError);
    for (const auto& point : points) {
        if (state.needsDeclaration) {
            // Recorded before the marker is appended, so it names the marker's first byte.
            // Clearing the flag makes every later record, and later lanes given this state, refer
            // back to it.
            state.declarationPosition = firstAt + length(records);
            state.needsDeclaration = false;
            ByteSink::appendU32be(records, 0xFFFFFFFFu);
            // Length of the name with its NUL: 11 letters and 1.
            ByteSink::appendU32be(records, 12);
            putText(records, "MParamEvent");
            putZeros(records, 1);
            ByteSink::appendU16be(records, 3);
        } else {
            ByteSink::appendU32be(records, classWord(state.declarationPosition));
        }
        ByteSink::patchF64be(body, 4, point.time, "event record time", &CPRProjectBytes::throwSinkError);
        // The value is narrowed to a 32-bit float, while the time keeps its full double. A value
        // of 0.5 is stored as 0x3F000000.
        ByteSink::patchU32be(body, 12, std::bit_cast<std::uint32_t>(static_cast<float>(point.value)), "event record value",
                             &CPRProjectBytes::throwSinkError);
        records.insert(records.end(), body.begin(), body.end());
    }
    return records;
}

// Returns the position just behind the header of the lane's automation track, be it a declaration
// or a reference word.
std::int64_t locateLaneAutomationTrack(std::span<const std::byte> bytes, std::int64_t laneBody) {
    const std::string message = "lane carries no MAutomationTrack instance";
    auto p = pastListNode(bytes, laneBody, message);
    const auto members = static_cast<std::int64_t>(readUInt32BE(bytes, p));
    // Skips the count word and 14 bytes for each member. With one member the track header starts
    // 18 bytes behind the list node.
    p += 4 + 14 * members;
    if (p < 0 || p + 4 > length(bytes)) throw CPRError(CPRError::Kind::malformed, message, laneBody);
    // The marker has to be tested first: 0xFFFFFFFF also has its top bit set and would pass as a
    // reference, and the result would then point into the declaration.
    if (CPRObjectIndex::isMarkerAt(bytes, p)) return pastHeader(bytes, p, message);
    if ((readUInt32BE(bytes, p) & 0x80000000u) != 0) return p + 4;
    throw CPRError(CPRError::Kind::malformed, message, p);
}

std::pair<std::int64_t, std::int64_t> locateLaneEventMember(std::span<const std::byte> bytes, std::int64_t laneBody) {
    const std::string message = "automation lane carries no event member";
    const auto p = pastListNode(bytes, laneBody, message);
    // Demands at least one member and room for the count word and 14 bytes. The range returned is
    // half-open and covers the first member only.
    if (readUInt32BE(bytes, p) < 1 || p + 18 > length(bytes)) throw CPRError(CPRError::Kind::malformed, message, p);
    return {p + 4, p + 18};
}

std::array<std::byte, 14> automationLaneEventMember(std::span<const std::byte> bytes, std::int64_t laneBody) {
    const auto [first, end] = locateLaneEventMember(bytes, laneBody);
    std::array<std::byte, 14> member{};
    std::copy(bytes.begin() + first, bytes.begin() + end, member.begin());
    return member;
}

std::vector<std::int64_t> sizeFieldsAround(std::span<const std::byte> bytes, std::int64_t base, std::int64_t position,
                                           const std::set<std::int64_t>& declared) {
    // The block's own declarations are found in it; those of the project around it are
    // the declared positions outside it.
    return CPRSplice::enclosingSizeFields(
        bytes, position,
        CPRObjectIndex::Surroundings{.origin = kOrigin - base, .isOutsideDeclaration = [&](std::int64_t at) {
                                         return declared.contains(at + base);
                                     }});
}

// Replaces bytes and lets the editor correct the sizes around them; despite the name the block may
// also shrink. `extraSizeFields` names sizes that must change as well though their object does not
// enclose the point. `declared` is only read and must still describe the layout before the edit,
// so the caller moves it afterwards.
void replaceGrowing(std::vector<std::byte>& bytes, std::int64_t base, std::int64_t at, std::int64_t oldLength,
                    std::span<const std::byte> replacement, const std::set<std::int64_t>& declared,
                    std::span<const std::int64_t> extraSizeFields) {
    CPRSplice::Editor editor(std::move(bytes),
                             CPRSplice::Editor::Setup{.origin = kOrigin - base, .isOutsideDeclaration = [&](std::int64_t position) {
                                                          return declared.contains(position + base);
                                                      }});
    try {
        editor.replace(at, oldLength, replacement, extraSizeFields);
    } catch (...) {
        bytes = std::move(editor).take();  // as it was: a refused edit changes nothing
        throw;
    }
    bytes = std::move(editor).take();
}

// A declaration exactly at `from` moves too. With {100, 200, 300}, from 200 and a length of 26,
// the set becomes {100, 226, 326}.
void moveDeclaredBehind(std::set<std::int64_t>& declared, std::int64_t from, std::int64_t insertedLength) {
    assert(insertedLength >= 0);
    // Only the positions behind the insertion move, all by the same length: they stay in
    // their order and behind those in front, so they go back in at the end. The others
    // (most of a project's, in front of a track's automation) are left where they are.
    const auto first = declared.lower_bound(from);
    // Copied out first, because the erase below ends the life of these elements.
    const std::vector<std::int64_t> behind(first, declared.end());
    declared.erase(first, declared.end());
    for (const auto at : behind) declared.insert(declared.end(), at + insertedLength);
}

// Fills one empty template lane, of which `laneStart` is a block offset and `base` the block's
// archive position. `bytes`, `declared` and `classes` are updated together. The declaration state
// comes in by value, and its new form goes out in the result for the next lane.
CPRLaneWrite writeAutomationLanes(std::vector<std::byte>& bytes, std::int64_t base, std::int64_t laneStart,
                                  std::int64_t laneHeaderLength, std::int64_t laneSize,
                                  const std::optional<std::vector<CPRLanePoint>>& points, const std::string& timebase,
                                  double eventLength, std::set<std::int64_t>& declared, CPRClasses& classes,
                                  ParamEventDeclarationState declaration,
                                  const std::optional<std::array<std::byte, 12>>& tempoSigPrefix, bool keepTailWords) {
    const std::int64_t body = laneStart + laneHeaderLength;
    // The 34 bytes reach to the end of the list node's size field when its header is a plain word:
    // 26 + 4 + 4.
    if (laneStart < 0 || body + 34 > length(bytes)) throw CPRError(CPRError::Kind::malformed, "template lane0 is not an empty automation list", base + laneStart);
    ByteSink::patchF64be(bytes, body + 10, eventLength, "lane field", &CPRError::fromSink);
    const std::string notEmpty = "template lane0 is not an empty automation list";
    const auto listSizeField = pastHeader(bytes, body + 26, notEmpty);
    const std::int64_t c = listSizeField + 4;
    // An empty list node has 20 bytes of content: four bytes, the 12-byte prefix at c + 4 and the
    // point count at c + 16, which must be 0. The member count follows at c + 20.
    if (c + 24 > length(bytes) || readUInt32BE(bytes, listSizeField) != 20 || readUInt32BE(bytes, c + 16) != 0)
        throw CPRError(CPRError::Kind::malformed, notEmpty, base + body + 26);
    std::array<std::byte, 12> prefix = linearPrefix();
    if (timebase == "musical") {
        if (!tempoSigPrefix) throw CPRError(CPRError::Kind::malformed, "musical automation lane needs the computed tempo/sig prefix");
        prefix = *tempoSigPrefix;
    }
    std::copy(prefix.begin(), prefix.end(), bytes.begin() + c + 4);

    // The tail: the members, then the lane's MAutomationTrack and its 14-byte content.
    const auto memberCount = static_cast<std::int64_t>(readUInt32BE(bytes, c + 20));
    const std::int64_t track = c + 24 + 14 * memberCount;
    if (track + 4 > length(bytes) || (!CPRObjectIndex::isMarkerAt(bytes, track) && (readUInt32BE(bytes, track) & 0x80000000u) == 0))
        throw CPRError(CPRError::Kind::malformed, "lane0 carries no MAutomationTrack instance", base + track);
    const auto trackSize = pastHeader(bytes, track, "lane0 carries no MAutomationTrack instance");
    const std::int64_t k = trackSize + 4;
    // From `k` the tail must hold 14 bytes of track content and the 26-byte end, 40 in all. A
    // track with other content, such as the 21 bytes of panTail, is refused, because the fixed
    // offsets below would miss their fields.
    if (body + laneSize != k + 40) throw CPRError(CPRError::Kind::malformed, "unexpected lane0 tail layout", base + laneStart);
    ByteSink::patchU16be(bytes, k, 1, "lane field", &CPRError::fromSink);
    // Marker and kind become those of volumeTail unless the caller keeps the template's. The tag
    // is left alone either way.
    if (!keepTailWords) {
        writeUInt32BE(bytes, k + 14, 202);
        ByteSink::patchU16be(bytes, k + 38, 4, "lane field", &CPRError::fromSink);
    }

    // Insertions, highest first: the default member, then the records.
    CPRLaneWrite result;
    std::vector<std::pair<std::int64_t, Bytes>> insertions;  // (relative position, bytes), descending
    // A lane without members gets the default one behind its count word. It comes first in the
    // list because it has the higher offset: inserting it does not move c + 20, where the records
    // go.
    if (memberCount == 0) {
        const auto& member = defaultEventMember();
        insertions.push_back({c + 24, Bytes(member.begin(), member.end())});
    }
    std::optional<std::int64_t> paramDeclaration;
    if (points && !points->empty()) {
        // Read before the call, since buildEventRecords clears the flag once it has declared the
        // class.
        const bool declaring = declaration.needsDeclaration;
        Bytes records = buildEventRecords(*points, base + c + 20, declaration);
        if (declaring) paramDeclaration = c + 20;
        if (points->size() > 0xFFFFFFFFull) throw CPRError(CPRError::Kind::malformed, "automation lane holds too many points");
        writeUInt32BE(bytes, c + 16, static_cast<std::uint32_t>(points->size()));
        insertions.push_back({c + 20, std::move(records)});
    }
    // Has to happen before the loop, because the records go in at c + 20 and push this count word
    // back.
    if (memberCount == 0) writeUInt32BE(bytes, c + 20, 1);
    for (const auto& [at, inserted] : insertions) {
        // The records end the list node's content: it grows though it does not contain the point.
        std::vector<std::int64_t> extra;
        // With the 96 bytes of three points, the list node's size grows from 20 to 116.
        if (at == c + 20) extra.push_back(listSizeField);
        const auto n = length(inserted);
        // The insertion reads the old declared positions, so the set and the class table are moved
        // only after it, and before the next insertion relies on them.
        insertGrowing(bytes, base, at, inserted, declared, extra);
        moveDeclaredBehind(declared, base + at, n);
        CPRBuildState::shiftAddedClassPositionsForInsert(classes, base + at, n);
        // Each entry holds the block offset, the bytes removed and the bytes added, in the order
        // applied. A caller must replay them in that order.
        result.mutations.push_back({at, 0, n});
        result.growth += n;
    }
    // Entered only after the loop: c + 20 is already the final position, and the moves above would
    // have pushed a declaration at the insertion point back by the length of its own records.
    if (paramDeclaration) {
        CPRBuildState::registerDeclaredClass(classes, "MParamEvent", base + *paramDeclaration);
        declared.insert(base + *paramDeclaration);
    }
    result.declaration = declaration;
    return result;
}

// Turns a class declaration inside the block into a four-byte reference when the class is already
// declared in front of the block. Everything behind the slot moves forward, so the sizes, the
// declared set, the class table and `nodePosition` are all corrected.
void reconcileAutomationDeclaration(std::int64_t slot, const std::string& className, std::int64_t declaredAt,
                                    std::vector<std::byte>& bytes, std::int64_t base, std::set<std::int64_t>& declared,
                                    CPRClasses& classes, std::int64_t& nodePosition,
                                    std::vector<CPRAutomationMutation>& mutations) {
    if (slot < 0 || length(bytes) < slot + 10) throw CPRError(CPRError::Kind::malformed, "automation declaration boundary out of range", base + slot);
    // Nothing to do if the slot already holds a word, or if the known declaration does not lie in
    // front of the block.
    if (!CPRObjectIndex::isMarkerAt(bytes, slot) || declaredAt >= base) return;
    const std::string unexpected = "unexpected local " + className + " automation declaration";
    const auto declaration = CPRObjectIndex::declarationAt(bytes, slot);
    if (!declaration || declaration->base || CPRObjectIndex::declaredName(bytes, *declaration) != className ||
        declaration->sizeField + 4 > length(bytes))
        throw CPRError(CPRError::Kind::malformed, unexpected, base + slot);
    // `u` is the length of the header up to its size field. For MAutoListNode that is 4 + 4 + 14 +
    // 2 = 24, which gives a delta of -20.
    const auto u = declaration->sizeField - slot;
    const std::int64_t delta = 4 - u;
    const auto word = bytesUInt32BE(classWord(declaredAt));
    // The word comes from the position in front of the block, which this edit does not move.
    replaceGrowing(bytes, base, slot, u, word, declared);
    CPRBuildState::shiftAddedClassPositionsAtSlots(classes, base, slot, slot + u, delta);
    std::set<std::int64_t> kept;
    // Rebuilt by hand because moveDeclaredBehind handles only growth. Positions inside the removed
    // header, the slot itself included, are dropped, and those behind it move by the negative
    // delta.
    for (const auto at : declared) {
        if (at < base + slot) kept.insert(at);
        else if (at >= base + slot + u) kept.insert(at + delta);
    }
    declared = std::move(kept);
    if (nodePosition >= slot) nodePosition += delta;
    // Records `u` bytes removed and 4 added, in the same form as the lane insertions.
    mutations.push_back({slot, u, 4});
}

}  // namespace CPRLaneWriter
