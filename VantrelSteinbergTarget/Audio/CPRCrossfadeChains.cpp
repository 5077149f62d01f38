#include "VantrelSteinbergTarget/Audio/CPRCrossfadeChains.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <tuple>

namespace CPRCrossfadeChains {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;
constexpr std::array<std::string_view, 10> kFadeClasses = {
    "MFade",   "MFadeIn",       "MFadeOut",           "MInterpolator",      "MLinearInterpolator",
    "MSpline", "MFramedSpline", "MConstrainedSpline", "MPowerInterpolator", "MEqualPowerInterpolator"};

std::int64_t size(const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); }

// The fade classes' declarations while a run is written, by each class's place in
// kFadeClasses: the attribute writer asks for nine of them for every member, and a name is
// placed among ten that differ in length or soon after, where a map of the names compared
// each asked name with several of them.
struct FadeClassTable {
    std::array<std::optional<std::int64_t>, kFadeClasses.size()> positions;
};

std::optional<std::size_t> fadeClassPlace(std::string_view name) {
    for (std::size_t k = 0; k < kFadeClasses.size(); ++k)
        if (kFadeClasses[k] == name) return k;
    return std::nullopt;
}

std::optional<std::int64_t> positionBelow(const FadeClassTable& table, std::string_view name, std::int64_t limit) {
    const auto place = fadeClassPlace(name);
    if (!place) return std::nullopt;
    const auto& position = table.positions[*place];
    if (!position || *position >= limit) return std::nullopt;
    return position;
}

// Enters a declaration of the run unless the table knows an earlier one (an unknown name
// is no fade class and stays out).
void enterEarliest(FadeClassTable& table, std::string_view name, std::int64_t at) {
    const auto place = fadeClassPlace(name);
    if (!place) return;
    auto& position = table.positions[*place];
    if (!position || at < *position) position = at;
}

void append(Bytes& bytes, std::span<const std::byte> part) { bytes.insert(bytes.end(), part.begin(), part.end()); }

void appendTag(Bytes& bytes, std::string_view tag, std::uint16_t type) {
    for (const char c : tag) bytes.push_back(static_cast<std::byte>(c));
    append(bytes, bytesUInt16BE(type));
}

// Nearest whole number, halves away from zero.
double rounded(double value) { return std::round(value); }

CPRFadeCurves::ClassLookup lookupBelow(const FadeClassTable& table, std::int64_t limit) {
    return [&table, limit](std::string_view name) { return positionBelow(table, name, limit); };
}

// The volume envelope record at absolute `recordPosition`: it refers to an earlier
// MLinearInterpolator declaration of the run, or declares the class (and its parent)
// itself and enters both in the table.
Bytes envelopeRecord(const std::vector<CPRFadeCurves::CurvePoint>& points, std::int64_t mediaLength,
                     std::int64_t recordPosition, FadeClassTable& table) {
    const auto prior = positionBelow(table, "MLinearInterpolator", recordPosition);
    auto [record, declaredAt] = CPRClipAttributeWriter::buildClipVolumeEnvelopeRecord(
        points, static_cast<double>(mediaLength), prior.value_or(0), !prior, recordPosition);
    if (declaredAt) {
        table.positions[*fadeClassPlace("MInterpolator")] = recordPosition + 6;
        table.positions[*fadeClassPlace("MLinearInterpolator")] = *declaredAt;
    }
    return record;
}

std::optional<std::vector<CPRFadeCurves::CurvePoint>> envelopeOf(const CPRXfChainLink& link) {
    if (!link.attributes || !link.attributes->volumeEnvelope) return std::nullopt;
    std::vector<CPRFadeCurves::CurvePoint> points;
    for (const auto& point : *link.attributes->volumeEnvelope) points.emplace_back(point.seconds, point.value);
    return CPRFadeCurves::clipVolumeEnvelopePoints(points, link.sampleRate, rounded(link.sourceOffset),
                                                   rounded(link.length), link.mediaLength);
}

Bytes templateEvent(const CPRXfChainLink& link) {
    auto [head, tail] = CPRClipEvents::splitEventTemplate();
    ByteSink::patchF64be(head, 2, link.position, "crossfade chains field", &CPRError::fromSink);
    ByteSink::patchF64be(head, 10, link.length, "crossfade chains field", &CPRError::fromSink);
    ByteSink::patchF64be(head, 18, link.sourceOffset, "crossfade chains field", &CPRError::fromSink);
    const auto reference = bytesUInt32BE(link.clipReference);
    std::copy(reference.begin(), reference.end(), head.begin() + 26);
    const auto gain = bytesUInt32BE(std::bit_cast<std::uint32_t>(static_cast<float>(std::pow(10.0, link.gainDecibels / 20.0))));
    std::copy(gain.begin(), gain.end(), tail.begin() + 4);
    Bytes body = head;
    append(body, CPRClipEvents::makeNameWire(link.name));
    append(body, tail);
    Bytes event;
    append(event, bytesUInt32BE(link.eventClassReference));
    append(event, bytesUInt32BE(static_cast<std::uint32_t>(body.size())));
    append(event, body);
    return event;
}

std::string curveOf(const std::string& linkCurve) { return linkCurve == "equal_power" ? "equal_power" : "linear"; }

void raise(Bytes& bytes, std::int64_t field, std::int64_t growth) {
    const std::int64_t grown = static_cast<std::int64_t>(readUInt32BE(bytes, field)) + growth;
    if (grown < 0 || grown > 0xFFFFFFFFLL) throw CPRError(CPRError::Kind::malformed, "crossfade event size leaves its field");
    writeUInt32BE(bytes, field, static_cast<std::uint32_t>(grown));
}

// Whether the event's object starts at its byte 0 and ends inside it, as the editor of
// an event requires (a reference word there names the event class).
bool startsWholeEvent(const Bytes& event) {
    std::vector<CPRObjectIndex::ClassWord> words;
    if (!CPRObjectIndex::isMarkerAt(event, 0)) words.push_back({0, "MAudioEvent"});
    return CPRObjectIndex::startsObject(
        event, 0, {.origin = kOrigin, .classWords = std::span<const CPRObjectIndex::ClassWord>(words)});
}

}  // namespace

std::optional<std::int64_t> knownClassPosition(std::string_view name, const CPRKnownClasses& table, std::int64_t limit) {
    const auto found = table.find(name);
    if (found == table.end() || found->second >= limit) return std::nullopt;
    return found->second;
}

std::int64_t eventRecordCountAt(const Bytes& block) {
    if (size(block) < 8) throw CPRError(CPRError::Kind::malformed, "clip event is shorter than its header");
    const std::int64_t clip = CPRClipEvents::eventSizeField(block) + 4 + 26;
    if (size(block) < clip + 8) throw CPRError(CPRError::Kind::malformed, "clip event ends before its PAudioClip");
    std::int64_t sizeField = -1;
    if (CPRObjectIndex::isMarkerAt(block, clip)) {
        // Base-class declarations, then PAudioClip's own, then the object's size.
        const auto declaration = CPRObjectIndex::runDeclarationAt(block, clip);
        if (!declaration) throw CPRError(CPRError::Kind::malformed, "clip event's PAudioClip declaration run is broken");
        sizeField = declaration->sizeField;
    } else if ((readUInt32BE(block, clip) & 0x80000000u) != 0) {
        sizeField = clip + 4;
    } else {
        return clip + 4;  // a plain reference to a clip object elsewhere
    }
    if (sizeField + 4 > size(block)) throw CPRError(CPRError::Kind::malformed, "clip event ends inside its PAudioClip");
    const std::int64_t end = sizeField + 4 + static_cast<std::int64_t>(readUInt32BE(block, sizeField));
    if (end + 4 > size(block)) throw CPRError(CPRError::Kind::malformed, "clip event's PAudioClip runs past the event");
    return end;
}

std::pair<Bytes, std::int64_t> colourAndPitchRecords(const CPRClipAttrs& attrs) {
    Bytes records;
    std::int64_t count = 0;
    if (attrs.colorIndex) {
        if (*attrs.colorIndex < 0)
            throw CPRError(CPRError::Kind::malformed, "event colour index " + std::to_string(*attrs.colorIndex) + " is negative");
        appendTag(records, "braF", 0x0001);
        append(records, bytesUInt64BE(static_cast<std::uint64_t>(*attrs.colorIndex)));
        ++count;
    }
    if (attrs.pitchSemitones != 0 || attrs.pitchCents != 0) {
        appendTag(records, "FtiP", 0x0004);
        const double ratio = std::pow(
            2.0, (static_cast<double>(attrs.pitchSemitones) + static_cast<double>(attrs.pitchCents) / 100.0) / 12.0);
        append(records, bytesUInt64BE(std::bit_cast<std::uint64_t>(ratio)));
        ++count;
    }
    return {records, count};
}

void insertEventRecords(Bytes& event, std::int64_t countAt, const Bytes& records, std::int64_t count) {
    // The records go into the event's own content, where its PAudioClip ends: no object
    // nested in the event holds that point, so the event's size is the one field that
    // counts them, and no walk of the event is needed to find it. Any other point, or an
    // event whose size does not cover it, is left to the editor, which finds what holds
    // the point (or refuses).
    const std::int64_t sizeField = CPRClipEvents::eventSizeField(event);
    const std::int64_t end =
        sizeField + 4 <= size(event) ? sizeField + 4 + static_cast<std::int64_t>(readUInt32BE(event, sizeField)) : -1;
    const bool covered = countAt >= sizeField + 4 && countAt + 4 < end && end <= size(event) &&
                         countAt == eventRecordCountAt(event);
    if (!covered || !startsWholeEvent(event)) {
        CPRClipEvents::editEvent(event, [&](CPRSplice::Editor& editor) {
            editor.replace(countAt, 4, bytesUInt32BE(static_cast<std::uint32_t>(count)));
            editor.replace(countAt + 4, 0, records);
        });
        return;
    }
    writeUInt32BE(event, countAt, static_cast<std::uint32_t>(count));
    event.insert(event.begin() + countAt + 4, records.begin(), records.end());
    raise(event, sizeField, size(records));
}

void writeAttributesBehindClip(Bytes& event, const CPRClipAttributeWriter::CPRClipAttributeWrite& write,
                               const CPRFadeCurves::ClassLookup& lookup, std::int64_t blockBase) {
    // The writer touches the event's header and its tail, behind the PAudioClip, only;
    // its edits find the objects around them by walking the event, over every object of
    // the PAudioClip (a new medium's holds its whole file description). It is given the
    // event with the PAudioClip as a plain reference word, for the place its tail has,
    // and the PAudioClip goes back in. An event whose object is not the whole block, or
    // whose PAudioClip is a word already, is handed to the writer as it is.
    const std::int64_t sizeField = CPRClipEvents::eventSizeField(event);
    const std::int64_t clip = sizeField + 4 + 26;
    const std::int64_t countAt = eventRecordCountAt(event);
    const std::int64_t cut = countAt - (clip + 4);
    const bool whole = sizeField + 4 + static_cast<std::int64_t>(readUInt32BE(event, sizeField)) == size(event);
    if (cut <= 0 || !whole) {
        CPRClipAttributeWriter::writeClipAttributes(event, write, lookup, blockBase);
        return;
    }
    Bytes slim;
    slim.reserve(event.size() - static_cast<std::size_t>(cut) + 256);
    slim.insert(slim.end(), event.begin(), event.begin() + clip);
    append(slim, bytesUInt32BE(0));
    slim.insert(slim.end(), event.begin() + countAt, event.end());
    raise(slim, sizeField, -cut);
    CPRClipAttributeWriter::writeClipAttributes(slim, write, lookup, blockBase + cut);

    Bytes written;
    written.reserve(slim.size() + static_cast<std::size_t>(cut));
    written.insert(written.end(), slim.begin(), slim.begin() + clip);
    written.insert(written.end(), event.begin() + clip, event.begin() + countAt);
    written.insert(written.end(), slim.begin() + clip + 4, slim.end());
    raise(written, sizeField, cut);
    event = std::move(written);
}

namespace {

// A member of a run while the run is written: its event without the members nested in
// it, which go in at `nestAt` (between its records and its fade slots), and what its
// records hold before they go in.
struct HollowMember {
    Bytes event;
    std::int64_t base = 0;       // absolute position of byte 0
    std::int64_t sizeField = 0;  // the event's
    std::int64_t countAt = 0;    // the attribute record count
    Bytes records;
    std::int64_t count = 0;
    std::int64_t nestAt = -1;    // none: the innermost member
    std::int64_t nestedSize = 0;  // of the members nested at `nestAt`
};

// The outer step of a member: its event made for its position, the use count, its
// colour, pitch and envelope records (whose MLinearInterpolator the run's later
// members may name).
HollowMember openMember(const CPRXfChainLink& link, std::int64_t base, FadeClassTable& table) {
    HollowMember member{.event = link.maker ? link.maker(base) : templateEvent(link), .base = base};
    Bytes& event = member.event;
    member.sizeField = CPRClipEvents::eventSizeField(event);
    const std::int64_t wire = CPRClipEvents::clearEventSnapPoint(event);
    if (wire < 24) throw CPRError(CPRError::Kind::malformed, "nested clip lacks a name wire");
    writeUInt32BE(event, wire - 20, 3);

    const auto points = envelopeOf(link);
    member.countAt = eventRecordCountAt(event);
    if (readUInt32BE(event, member.countAt) != 0) throw CPRError(CPRError::Kind::malformed, "chain clip cannot host optional records");
    std::tie(member.records, member.count) =
        link.attributes ? colourAndPitchRecords(*link.attributes) : std::pair<Bytes, std::int64_t>{};
    if (points && !points->empty()) {
        append(member.records, envelopeRecord(*points, link.mediaLength, base + member.countAt + 4 + size(member.records), table));
        ++member.count;
    }
    return member;
}

// The inner step of a member, once the `nestedSize` bytes of the members nested in it
// are written (`next` is the member right after it, if any): its records and the nesting
// record go in, its fades (a crossfade with each neighbour) are written behind them and
// the fade classes it declares enter `table`. Its size counts the nested bytes once the
// run is laid out.
void closeMember(HollowMember& member, const CPRXfChainLink& link, const CPRXfChainLink* next, std::int64_t nestedSize,
                 FadeClassTable& table) {
    Bytes& event = member.event;
    if (next) {
        appendTag(member.records, "tNFC", 0x0092);
        ++member.count;
    }
    if (!member.records.empty()) {
        insertEventRecords(event, member.countAt, member.records, member.count);
        if (next) {
            member.nestAt = member.countAt + 4 + size(member.records);
            member.nestedSize = nestedSize;
        }
    }
    // Positions behind the nesting point stand `nestedSize` further on in the run.
    const std::int64_t wire = CPRClipEvents::locateLastNameWire(event);
    if (next && wire < member.nestAt) throw CPRError(CPRError::Kind::malformed, "nested clip lost its fade slot");
    const std::int64_t moved = wire < 0 ? wire : wire + nestedSize;
    if (moved < 17) throw CPRError(CPRError::Kind::malformed, "nested clip lost its fade slot");

    CPRClipAttributeWriter::CPRClipAttributeWrite write{
        .muted = link.attributes && link.attributes->muted,
        .tailFlag = link.attributes && link.attributes->tailFlag,
        .fadeInLength = link.overlap,
        .fadeInShape = link.form,
        .mediaLength = link.mediaLength,
        .fadeInCurve = curveOf(link.curve),
        .fadeInMidpoint = link.mid ? std::optional<double>(*link.mid * link.overlap) : std::nullopt,
        .fadeInShapeType = "spline",
        .crossfadeShapes = link.form.has_value(),
    };
    if (next) {
        write.fadeOutLength = next->overlap;
        write.fadeOutShape = next->form;
        write.fadeOutCurve = curveOf(next->curve);
        write.fadeOutMidpoint = next->mid ? std::optional<double>(*next->mid * next->overlap) : std::nullopt;
    } else if (link.attributes) {
        const CPRClipAttrs& own = *link.attributes;
        write.fadeOutLength = link.sampleRate * own.fadeOutLength;
        write.fadeOutShape = own.fadeOutShape;
        write.fadeOutCurve = own.fadeOutCurve == "equal_power" ? "equal_power" : "linear";
        write.fadeOutShapeType = own.fadeOutShapeType;
    }
    // The attribute writer touches the event's header and what lies behind the nesting
    // point only: it is given the event without the nested members, based where its
    // fade slots stand.
    writeAttributesBehindClip(event, write, lookupBelow(table, member.base + moved - 16), member.base + nestedSize);

    // The nested members entered their own declarations already (at the same positions,
    // and the table keeps the earliest of each).
    const auto enter = [&](std::int64_t from, std::int64_t to, std::int64_t shift) {
        const std::span<const std::byte> part(event.data() + from, static_cast<std::size_t>(to - from));
        for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(part))
            enterEarliest(table, declaration.name, member.base + shift + from + declaration.position);
    };
    if (member.nestAt < 0) {
        enter(0, size(event), 0);
    } else {
        enter(0, member.nestAt, 0);
        enter(member.nestAt, size(event), nestedSize);
    }
}

}  // namespace

namespace {

// A run whose members are written but not yet laid out: the members, the absolute
// positions of their size fields (in chain order) and the bytes they take laid out.
struct WrittenRun {
    std::vector<HollowMember> members;
    std::vector<std::int64_t> sizeFields;
    std::int64_t size = 0;
};

WrittenRun writeMembers(const std::vector<CPRXfChainLink>& links, std::size_t index, std::int64_t base,
                        FadeClassTable& table) {
    (void)links.at(index);  // a member past the run is refused
    // From the outermost member in: each one's position follows from the records of
    // those around it. Then from the innermost out: a member's fades lie behind the
    // members nested in it and may name the fade classes they declare. The run's bytes
    // are laid out once at the end (layOut); nesting each finished member into the one
    // around it would copy a run of n members n times.
    WrittenRun run;
    run.members.reserve(links.size() - index);
    for (std::size_t k = index; k < links.size(); ++k) {
        run.members.push_back(openMember(links[k], base, table));
        const HollowMember& member = run.members.back();
        run.sizeFields.push_back(base + member.sizeField);
        base += member.countAt + 4 + size(member.records) + 6;
    }
    for (std::size_t k = run.members.size(); k-- > 0;) {
        const std::size_t at = index + k;
        closeMember(run.members[k], links[at], at + 1 < links.size() ? &links[at + 1] : nullptr, run.size, table);
        run.size += size(run.members[k].event);
    }
    return run;
}

// Appends the run's bytes to `into`: each member's bytes up to its nesting point from the
// outermost in, then the rest of each from the innermost out.
void layOut(WrittenRun& run, Bytes& into) {
    for (HollowMember& member : run.members) {
        // Laid out, the members nested in this one lie inside it.
        if (member.nestAt >= 0) raise(member.event, member.sizeField, member.nestedSize);
        const auto split = member.nestAt < 0 ? size(member.event) : member.nestAt;
        into.insert(into.end(), member.event.begin(), member.event.begin() + split);
    }
    for (auto member = run.members.rbegin(); member != run.members.rend(); ++member)
        if (member->nestAt >= 0) into.insert(into.end(), member->event.begin() + member->nestAt, member->event.end());
}

std::pair<Bytes, std::vector<std::int64_t>> writeNested(const std::vector<CPRXfChainLink>& links, std::size_t index,
                                                        std::int64_t base, FadeClassTable& table) {
    auto run = writeMembers(links, index, base, table);
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(run.size));
    layOut(run, bytes);
    return {std::move(bytes), std::move(run.sizeFields)};
}

}  // namespace

std::pair<Bytes, std::vector<std::int64_t>> writeNestedChainMember(const std::vector<CPRXfChainLink>& links,
                                                                   std::size_t index, std::int64_t base,
                                                                   [[maybe_unused]] const CPRClasses& classes,
                                                                   CPRKnownClasses& table) {
    // The run's members ask for the fade classes only: the others of the table stay as they are.
    FadeClassTable fades;
    for (std::size_t k = 0; k < kFadeClasses.size(); ++k)
        if (const auto known = table.find(kFadeClasses[k]); known != table.end()) fades.positions[k] = known->second;
    auto written = writeNested(links, index, base, fades);
    for (std::size_t k = 0; k < kFadeClasses.size(); ++k)
        if (fades.positions[k]) table.insert_or_assign(std::string(kFadeClasses[k]), *fades.positions[k]);
    return written;
}

std::vector<std::int64_t> writeCrossfadeChain(Bytes& head, const CPRClasses& classes, std::int64_t headBase,
                                              const std::vector<CPRXfChainLink>& links, const Bytes& extraRecords,
                                              std::int64_t extraRecordCount,
                                              const std::optional<std::vector<CPRFadeCurves::CurvePoint>>& envelopePoints,
                                              std::int64_t mediaLength, const CPRHeadAttributeWriter& writeHeadAttributes) {
    if (links.empty()) return {};
    if (size(head) < 8) throw CPRError(CPRError::Kind::malformed, "crossfade carrier lacks a name wire");
    const std::int64_t wire = CPRClipEvents::locateLastNameWire(head);
    if (wire < 24) throw CPRError(CPRError::Kind::malformed, "crossfade carrier lacks a name wire");
    const std::int64_t countAt = eventRecordCountAt(head);
    if (readUInt32BE(head, countAt) != 0) throw CPRError(CPRError::Kind::malformed, "crossfade carrier clip already has a nested event");
    if (readUInt32BE(head, wire - 16) != 0) throw CPRError(CPRError::Kind::malformed, "crossfade carrier clip already has a fade");

    // Only a declaration before the head may be named: one at or behind it stands behind
    // the head's block once that is spliced in, however far on the run's own bytes reach
    // (a long run's later members lie past where such a declaration is now, and named
    // it, so their fades read back as none).
    FadeClassTable table;
    for (std::size_t k = 0; k < kFadeClasses.size(); ++k)
        if (const auto at = CPRBuildState::lookupDeclaredClass(classes, kFadeClasses[k]); at && *at < headBase)
            table.positions[k] = *at;

    Bytes records = extraRecords;
    std::int64_t count = extraRecordCount;
    if (envelopePoints && !envelopePoints->empty()) {
        append(records, envelopeRecord(*envelopePoints, mediaLength, headBase + countAt + 4 + size(records), table));
        ++count;
    }
    const std::int64_t nestAt = countAt + 4 + size(records) + 6;
    auto run = writeMembers(links, 0, headBase + nestAt, table);
    const std::int64_t chainSize = run.size;
    appendTag(records, "tNFC", 0x0092);
    // The head is finished without the run, as each member is: its tail, where its use
    // count, fades and snap point lie, stands `chainSize` further on once the run is in,
    // and the fades are written for that place. (Written with the run in, each edit of the
    // tail walked the whole run to find the objects around it.)
    insertEventRecords(head, countAt, records, count + 1);
    const std::int64_t tail = CPRClipEvents::locateLastNameWire(head);
    if (tail < 0) throw CPRError(CPRError::Kind::malformed, "crossfade carrier lost its name wire");
    if (tail < nestAt) throw CPRError(CPRError::Kind::malformed, "crossfade carrier lost its fade slot");
    writeUInt32BE(head, tail - 20, 3);
    if (writeHeadAttributes) writeHeadAttributes(head, lookupBelow(table, headBase + chainSize + tail - 16), headBase + chainSize);
    CPRClipEvents::clearEventSnapPoint(head);
    // The run is laid out where it goes, between the head's front and its tail, in one
    // buffer, with room behind it for the member references the caller lists behind the
    // head (the run laid out apart and then put into the head was copied once more whole).
    Bytes joined;
    joined.reserve(head.size() + static_cast<std::size_t>(chainSize) + 4 * run.members.size());
    joined.insert(joined.end(), head.begin(), head.begin() + nestAt);
    layOut(run, joined);
    joined.insert(joined.end(), head.begin() + nestAt, head.end());
    head = std::move(joined);
    raise(head, CPRClipEvents::eventSizeField(head), chainSize);

    auto sizeFields = std::move(run.sizeFields);
    for (auto& field : sizeFields) field -= headBase;
    return sizeFields;
}

}  // namespace CPRCrossfadeChains
