/*
 * Writes a session's settings into the bytes of a project: the fields of the arrangement set-up
 * record, the tempo at the start, the text naming the record format, and the rulers of the
 * layouts. applySessionSettings checks the values and then runs the steps in a fixed order, first
 * those that may lengthen the record, then the patches of fixed width, last the rulers. Each step
 * takes the bytes and returns a new vector, and it parses the archive itself when it has something
 * to locate, because a splice moves the offsets found before it. Changes of length go through
 * spliceAt, which also corrects the enclosing sizes.
 */
#include "VantrelSteinbergTarget/Settings/CPRProjectSettings.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <set>

namespace CPRProjectSettings {
namespace {

// Offsets of the arrangement set-up record, from its content start.
constexpr std::int64_t kStart = 0;
// The accessors below fix the widths: start, length and time display offset are 8-byte doubles,
// the sample rate is a 4-byte float and the other fields are 4-byte integers, all big-endian.
// Writing one with another width would run into its neighbour.
constexpr std::int64_t kLength = 20;
constexpr std::int64_t kFrameRate = 40;
constexpr std::int64_t kDisplayFormat = 44;
constexpr std::int64_t kSampleRate = 48;
constexpr std::int64_t kBitDepth = 52;
constexpr std::int64_t kTimeDisplayOffset = 56;
constexpr std::int64_t kPanLaw = 76;
constexpr std::int64_t kBarDisplayOffset = 84;
// 1 selects the fader scale that reaches +12 dB, anything else the +6 dB one. It is
// never written: the bricks of the base and of the pack keep their levels as values
// on the scale of the project they were saved in (0 dB is 6.7890625 on +6 dB, the
// scale of every real project here), and a level the writer computes follows the
// scale it reads here.
constexpr std::int64_t kScaleFlag = 108;
// After the flag: a u32, the four-byte format tag and three wires (file extension
// twice, the format's display name); the display text follows the third wire.
constexpr std::int64_t kFormatWires = 120;
// Six bytes hold "int16" or "int24" with one zero behind. "float32" has seven characters, which is
// why widenDisplayField exists.
constexpr std::int64_t kBaseTextWidth = 6;
// From revision 8 on the record ends in four bytes of the equal-power configuration
// after the text.
constexpr std::int64_t kEqualPowerRevision = 8;
constexpr std::int64_t kEqualPowerTail = 4;

// className is the class that the last declaration in the root must have; requireLayoutRoot
// refuses the root otherwise.
struct LayoutRoot {
    const char* name;
    const char* className;
};
// The order matters: holdsLayoutRoot treats the first entry as present in every project and only
// looks for the others.
constexpr std::array<LayoutRoot, 2> kLayoutRoots = {{{"WindowLayouts", "UWindowLayout"}, {"ProjectLayouts", "FAttributes"}}};

CPRIndexedOwner requireSetupOwner(const CPRParsedFile& parsed) {
    const auto owner = parsed.indexedOwner("PArrangeSetup");
    if (!owner) throw CPRError(CPRError::Kind::malformed, "base lacks PArrangeSetup");
    return *owner;
}

// The set-up owner whose record reaches past the fader-scale field.
CPRIndexedOwner requireSetupRecord(const CPRParsedFile& parsed) {
    // The check covers 108 + 4 = 112 bytes, past all the fixed offsets that are read or patched,
    // so their users need no bounds test of their own. The format wires begin later, at 120, and
    // locateDisplayField checks them itself.
    const auto owner = requireSetupOwner(parsed);
    if (owner.payloadEnd - owner.payloadStart < kScaleFlag + 4)
        throw CPRError(CPRError::Kind::malformed, "PArrangeSetup record is too short for the project settings", owner.payloadStart);
    return owner;
}

// The display field of the set-up record: from the end of the format's display-name
// wire to the record's end, less the equal-power bytes of a revision-8 record. The wire
// is walked rather than assumed 13 bytes long: a translated name ("Wave-Dateien", or a
// Japanese one) moves the text.
struct DisplayField {
    std::int64_t start = 0;
    std::int64_t textWidth = 0;
    std::int64_t tailWidth = 0;  // equal-power bytes after the text
};

// With 6 bytes left after the third wire, a record of revision 7 gives text width 6 and tail 0. A
// record of revision 8 with 10 bytes left gives 6 and 4. The split depends on the revision alone,
// so the revision and the four tail bytes have to change together.
DisplayField locateDisplayField(Bytes project, const CPRIndexedOwner& owner) {
    auto p = owner.payloadStart + kFormatWires;
    for (int wire = 0; wire < 3; ++wire) {
        // Four bytes must remain before the length is read. The length is then compared with what
        // is left rather than added to p first, so a huge value is refused before p moves.
        if (p > owner.payloadEnd - 4) throw CPRError(CPRError::Kind::malformed, "unexpected bit-depth display owner");
        const auto length = static_cast<std::int64_t>(readUInt32BE(project, p));
        if (length > owner.payloadEnd - p - 4) throw CPRError(CPRError::Kind::malformed, "unexpected bit-depth display owner");
        p += 4 + length;
    }
    const std::int64_t tail = owner.revision >= kEqualPowerRevision ? kEqualPowerTail : 0;
    if (owner.payloadEnd - p < tail) throw CPRError(CPRError::Kind::malformed, "unexpected bit-depth display owner");
    return {.start = p, .textWidth = owner.payloadEnd - p - tail, .tailWidth = tail};
}

// Pads with zeros, so a shorter text also wipes the rest of the old one: "int24" in 6 bytes leaves
// one zero. A text as long as the field is accepted and then has no zero after it.
std::vector<std::byte> textField(const std::string& text, std::int64_t width) {
    if (static_cast<std::int64_t>(text.size()) > width) throw CPRError(CPRError::Kind::malformed, "bit-depth display field is too short");
    std::vector<std::byte> field(static_cast<std::size_t>(width), std::byte{0});
    std::transform(text.begin(), text.end(), field.begin(), [](char c) { return static_cast<std::byte>(c); });
    return field;
}

// Values the record cannot hold are refused before anything is written.
void requireWritableSettings(const CPRSessionSpec& s) {
    // The upper bound keeps the later conversion to a 4-byte float within range. The finiteness
    // test comes first and catches NaN.
    if (!std::isfinite(s.sampleRate) || !(s.sampleRate >= 1.0) || s.sampleRate > std::numeric_limits<float>::max())
        throw CPRError(CPRError::Kind::malformed, "project sample rate " + std::to_string(s.sampleRate) + " is not a usable rate");
    if (s.bitDepth < 1 || s.bitDepth > 64) throw CPRError(CPRError::Kind::malformed, "project bit depth " + std::to_string(s.bitDepth) + " is not 1...64");
    // A missing length is allowed and leaves the record's own length in place; zero is a valid
    // length.
    if (s.lengthSeconds && (!std::isfinite(*s.lengthSeconds) || *s.lengthSeconds < 0.0))
        throw CPRError(CPRError::Kind::malformed, "project length " + std::to_string(*s.lengthSeconds) + " s is not a finite length");
    if (!std::isfinite(s.startTimeSeconds)) throw CPRError(CPRError::Kind::malformed, "project start time is not a finite number");
    if (!std::isfinite(s.timeDisplayOffset)) throw CPRError(CPRError::Kind::malformed, "project time display offset is not a finite number");
    // The codes are 64-bit in the session but 32-bit unsigned in the record. Without this check a
    // cast would silently wrap, and -1 would be stored as 4294967295.
    const auto code = [](const char* name, std::int64_t value) {
        if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
            throw CPRError(CPRError::Kind::malformed, std::string(name) + " " + std::to_string(value) + " is not a code of the project set-up");
    };
    code("frame-rate code", s.frameRateCode);
    code("display format code", s.displayFormatCode);
    if (s.panLawCode) code("pan-law code", *s.panLawCode);
}

// The tempo at the project's start: the earliest point's (the points may come in any order).
double sessionTempo(const CPRSessionSpec& s) {
    if (s.tempoPoints.empty()) return s.tempoBpm;
    // When several points share the earliest time, min_element returns the first of them in the
    // list.
    return std::min_element(s.tempoPoints.begin(), s.tempoPoints.end(),
                            [](const auto& a, const auto& b) { return a.seconds < b.seconds; })
        ->bpm;
}

// position and oldLength refer to the bytes passed in, as do the size fields collected around
// them. The result is a new vector, so offsets taken before the call no longer hold behind the
// edit if the length changed.
std::vector<std::byte> spliceAt(Bytes project, std::int64_t position, std::int64_t oldLength, Bytes replacement) {
    return CPRSplice::spliceWithFixups(project, position, oldLength, replacement,
                                       CPRSplice::containerSizeFieldsAround(project, position));
}

// Exactly one root of the name is accepted, since with two there would be no telling which ruler
// to change. The reference points into parsed, which must outlive it; the callers copy the span
// out at once.
const CPRSimpleRoot& requireLayoutRoot(const CPRParsedFile& parsed, const LayoutRoot& root) {
    const CPRSimpleRoot* found = nullptr;
    for (const auto& candidate : parsed.simpleRoots) {
        if (candidate.name != root.name) continue;
        if (found) throw CPRError(CPRError::Kind::malformed, "ambiguous " + std::string(root.name) + " ruler owner");
        found = &candidate;
    }
    if (!found || found->declarations.empty() || found->declarations.back().className != root.className)
        throw CPRError(CPRError::Kind::malformed, "missing " + std::string(root.name) + " root");
    return *found;
}

// Every project has window layouts; the form Cubase LE and Elements save has no project
// layouts, whose ruler then is not there to set.
bool holdsLayoutRoot(const CPRParsedFile& parsed, const LayoutRoot& root) {
    // The window layouts are reported as present without a look, so a project lacking them is
    // refused by requireLayoutRoot instead of being skipped. Other roots are looked up in the full
    // root list; one that is there but not among the simple roots is likewise an error, not a
    // skip.
    return std::string_view(root.name) == kLayoutRoots[0].name ||
           std::any_of(parsed.roots.begin(), parsed.roots.end(), [&](const CPRRootChunk& r) { return r.name == root.name; });
}

// Overwrites eight bytes per layout root and moves nothing, so one parse serves both roots.
std::vector<std::byte> writeTimeScale(Bytes project, std::int64_t stored) {
    std::vector<std::byte> out(project.begin(), project.end());
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    for (const auto& root : kLayoutRoots) {
        if (!holdsLayoutRoot(parsed, root)) continue;
        const auto [start, end] = requireLayoutRoot(parsed, root).span;
        if (end - 8 < start || end > static_cast<std::int64_t>(out.size()))
            throw CPRError(CPRError::Kind::malformed, "invalid " + std::string(root.name) + " ruler bounds");
        const auto at = FAttributes::findIntegerAttribute(project, start, end, "Time Scale Perspective");
        // A position of 0 or below counts as no usable attribute and stops the write.
        if (at <= 0) throw CPRError(CPRError::Kind::malformed, "ambiguous " + std::string(root.name) + " ruler owner");
        ByteSink::patchU64be(out, at, static_cast<std::uint64_t>(stored), "Time Scale Perspective",
                             &CPRError::fromSink);
    }
    return out;
}

std::vector<std::byte> writeRulerState(std::vector<std::byte> project, std::int64_t stored, std::int64_t snap) {
    // The ruler's attribute list is recognised by these names together, as the layouts are
    // searched by content and not by a fixed position.
    static const std::set<std::string> kRulerNames = {"Zoom Factor", "StationaryCursorOnOff", "AutoscrollOnOff",
                                                      "ManipulateSuspendsAutoScroll", "Time Scale Perspective",
                                                      "SnapMode"};
    for (const auto& root : kLayoutRoots) {
        // The archive is parsed again for each root, because the splice for the window layouts can
        // shift the project layouts behind or around it.
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        if (!holdsLayoutRoot(parsed, root)) continue;
        const auto [start, end] = requireLayoutRoot(parsed, root).span;
        if (end - 4 < start) throw CPRError(CPRError::Kind::malformed, "truncated " + std::string(root.name) + " ruler state");
        const auto list = FAttributes::findAttributeListWithNames(project, start, end, kRulerNames);
        if (!list) throw CPRError(CPRError::Kind::malformed, "ambiguous " + std::string(root.name) + " ruler list");
        const auto [attributes, changed] = FAttributes::findTimeScaleSnapMode(list->attributes, stored, snap);
        // Anything but one change means that the list does not hold the expected ruler state, so
        // nothing is spliced for this root.
        if (changed != 1) throw CPRError(CPRError::Kind::malformed, "ambiguous " + std::string(root.name) + " ruler state");
        // The replacement starts at the list's count field, so it must begin with a fresh 32-bit
        // count followed by the encoded attributes. Replacing the attributes alone could leave a
        // count that disagrees with them.
        const auto count = bytesUInt32BE(static_cast<std::uint32_t>(attributes.size()));
        std::vector<std::byte> replacement(count.begin(), count.end());
        const auto encoded = FAttributes::encodeFAAttributes(attributes);
        replacement.insert(replacement.end(), encoded.begin(), encoded.end());
        project = spliceAt(project, list->countOffset, list->end - list->countOffset, replacement);
    }
    return project;
}

}  // namespace

// From 32 bits on the text is the same, so 64 also gives "float32"; below that the number is part
// of it, as in "int24".
std::string recordFormatText(std::int64_t bitDepth) {
    return bitDepth >= 32 ? std::string("float32") : "int" + std::to_string(bitDepth);
}

// The stored numbers skip 3: perspective 3 becomes 4 and 4 becomes 5. An absent or unknown
// perspective gives no value, and patchLayoutTimeScale then leaves the rulers as they are.
std::optional<std::int64_t> storedTimeScale(std::optional<std::int64_t> perspective) {
    if (!perspective) return std::nullopt;
    switch (*perspective) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 4: return 5;
        default: return std::nullopt;
    }
}

// Takes the stored scale, not the session's perspective. Scale 2 gives 5, the other scales above 0
// (1, 4 and 5) give 3, and only scale 0 depends on the product.
std::int64_t snapModeFor(std::int64_t storedScale, bool nuendo) {
    if (storedScale == 2) return 5;
    if (storedScale != 0) return 3;
    return nuendo ? 0 : 1;
}

// Makes room for the text and, with pan law 6, for the equal-power bytes. A 24-bit session with
// law 6 on a revision-7 record turns 6 bytes into 10; a float session on a revision-8 record turns
// 6 + 4 into 12 + 4. An integer session that needs no equal-power bytes gets its bytes back
// unchanged, whatever the width of the field.
std::vector<std::byte> widenDisplayField(Bytes project, const CPRSessionSpec& session) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto owner = requireSetupOwner(parsed);
    const auto field = locateDisplayField(project, owner);
    const bool floating = session.bitDepth >= 32;
    const bool addEqualPower = session.panLawCode == 6 && field.tailWidth == 0;
    if (!floating && !addEqualPower) return {project.begin(), project.end()};
    // Only a field of the base width is widened. A second run for a float session finds 12 bytes
    // and throws, so this step is not repeatable.
    if (field.textWidth != kBaseTextWidth) throw CPRError(CPRError::Kind::malformed, "unexpected bit-depth display owner");
    auto replacement = textField(recordFormatText(session.bitDepth), floating ? 12 : 6);
    // An existing equal-power tail is copied behind the wider text, so its values survive; only a
    // newly added tail is filled with zeros.
    const auto tailStart = project.begin() + field.start + field.textWidth;
    replacement.insert(replacement.end(), tailStart, tailStart + field.tailWidth);
    if (addEqualPower) replacement.insert(replacement.end(), kEqualPowerTail, std::byte{0});
    return spliceAt(project, field.start, field.textWidth + field.tailWidth, replacement);
}

// Raises the two revisions that announce the equal-power bytes: PArrangement from 3 to 4 and
// PArrangeSetup from 7 to 8. It does not add the bytes themselves; widenDisplayField must have
// done so before. An unset pan law compares unequal to 6 and leaves the project alone.
std::vector<std::byte> applyEqualPowerConfiguration(Bytes project, const CPRSessionSpec& session) {
    std::vector<std::byte> out(project.begin(), project.end());
    if (session.panLawCode != 6) return out;
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto owner = parsed.indexedOwner("PArrangeSetup");
    // A base saved by a Cubase that writes revision 8 already has this configuration.
    if (owner && owner->revision >= kEqualPowerRevision) return out;
    const auto arrangement = parsed.classesByName.find("PArrangement");
    // The owner's revision is rewritten in place, so its declaration must stand right
    // before its size field (a reference word there would be destroyed).
    if (!owner || owner->revision != 7 || arrangement == parsed.classesByName.end() || !arrangement->second.isFull ||
        owner->sizeOffset < 2 || readUInt16BE(project, owner->sizeOffset - 2) != 7)
        throw CPRError(CPRError::Kind::malformed, "unexpected Equal Power configuration owner");
    // The revision is the 16-bit word right after the class name in the declaration. It must read
    // 3 before it is replaced, so a declaration of another layout is refused rather than
    // overwritten.
    const auto declaration = CPRObjectIndex::declarationAt(project, arrangement->second.declarationOffset);
    const auto revisionAt = declaration ? declaration->nameEnd : std::int64_t{0};
    if (!declaration || revisionAt + 2 > static_cast<std::int64_t>(out.size()) || readUInt16BE(project, revisionAt) != 3)
        throw CPRError(CPRError::Kind::malformed, "unexpected Equal Power Arrangement revision");
    ByteSink::patchU16be(out, revisionAt, 4, "PArrangement revision", &CPRError::fromSink);
    ByteSink::patchU16be(out, owner->sizeOffset - 2, 8, "PArrangeSetup revision", &CPRError::fromSink);
    return out;
}

CPRProjectSetup readProjectSetup(Bytes project) {
    // The parsed archive is a temporary that ends with this statement; the owner is returned by
    // value, so its offsets stay usable.
    const auto owner = requireSetupRecord(CPRParsedArchive::parseCPRArchive(project));
    const auto r = owner.payloadStart;
    return {.lengthSeconds = std::bit_cast<double>(readUInt64BE(project, r + kLength)),
            .panLawCode = static_cast<std::int64_t>(readUInt32BE(project, r + kPanLaw)),
            .plus12Scale = readUInt32BE(project, r + kScaleFlag) == 1};
}

// Overwrites fields in place and never changes the size, so offsets from the one parse hold to the
// end. It repeats the value checks because it can also be called without applySessionSettings. A
// float session needs a field that was widened first: "float32" does not fit in 6 bytes and
// throws.
std::vector<std::byte> patchArrangeSetup(Bytes project, const CPRSessionSpec& s) {
    requireWritableSettings(s);
    std::vector<std::byte> out(project.begin(), project.end());
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto owner = requireSetupRecord(parsed);
    const auto r = owner.payloadStart;
    // Bar offsets outside the signed 32-bit range are limited, not refused: 3000000000 becomes
    // 2147483647. Negative ones are kept in two's complement, so -2 is stored as FFFFFFFE.
    const auto bar = std::clamp<std::int64_t>(s.barDisplayOffset, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max());
    ByteSink::patchF64be(out, r + kStart, s.startTimeSeconds, "project start", &CPRError::fromSink);
    if (s.lengthSeconds)
        ByteSink::patchF64be(out, r + kLength, *s.lengthSeconds, "project length", &CPRError::fromSink);
    ByteSink::patchU32be(out, r + kFrameRate, static_cast<std::uint32_t>(s.frameRateCode), "frame-rate code",
                         &CPRError::fromSink);
    ByteSink::patchU32be(out, r + kDisplayFormat, static_cast<std::uint32_t>(s.displayFormatCode),
                         "display format code", &CPRError::fromSink);
    ByteSink::patchF32be(out, r + kSampleRate, static_cast<float>(s.sampleRate), "sample rate", &CPRError::fromSink);
    ByteSink::patchU32be(out, r + kBitDepth, static_cast<std::uint32_t>(s.bitDepth), "bit depth", &CPRError::fromSink);
    ByteSink::patchF64be(out, r + kTimeDisplayOffset, s.timeDisplayOffset, "time display offset", &CPRError::fromSink);
    if (s.panLawCode)
        ByteSink::patchU32be(out, r + kPanLaw, static_cast<std::uint32_t>(*s.panLawCode), "pan-law code",
                             &CPRError::fromSink);
    ByteSink::patchU32be(out, r + kBarDisplayOffset, static_cast<std::uint32_t>(static_cast<std::int32_t>(bar)),
                         "bar display offset", &CPRError::fromSink);

    // A tempo that is no finite number above 0 has no beat length; the tempo checks of
    // the build refuse it before this point, and it is never written.
    const double tempo = sessionTempo(s);
    // Stores seconds per beat, not the tempo: 120 becomes 60 / 120 = 0.5. A project without this
    // event, or with a payload under 9 bytes, is passed over without an error, unlike a missing
    // set-up record.
    if (const auto tempoOwner = parsed.indexedOwner("MTempoTrackEvent");
        tempoOwner && tempoOwner->payloadEnd - tempoOwner->payloadStart >= 9 && std::isfinite(tempo) && tempo > 0.0)
        ByteSink::patchF32be(out, tempoOwner->payloadStart + 4, static_cast<float>(60.0 / tempo), "hidden tempo",
                             &CPRError::fromSink);

    // The field is located in the input bytes but written to the copy. That works because the
    // patches above change neither the length nor the format wires that are walked here.
    const auto display = locateDisplayField(project, owner);
    const auto field = textField(recordFormatText(s.bitDepth), display.textWidth);
    std::copy(field.begin(), field.end(), out.begin() + display.start);
    return out;
}

std::vector<std::byte> patchLayoutTimeScale(Bytes project, const CPRSessionSpec& session, bool nuendo) {
    const auto stored = storedTimeScale(session.timeScalePerspective);
    // Without a stored scale the snap mode is not touched either, since it is derived from that
    // scale.
    if (!stored) return {project.begin(), project.end()};
    return writeRulerState(writeTimeScale(project, *stored), *stored, snapModeFor(*stored, nuendo));
}

std::vector<std::byte> applySessionSettings(Bytes project, const CPRSessionSpec& session, bool nuendo) {
    requireWritableSettings(session);
    // Must come before the revision is raised. On a record already marked as revision 8, the last
    // four bytes of its 6-byte text would count as the equal-power tail: no bytes would be added
    // and only 2 would remain for the text.
    auto out = widenDisplayField(project, session);
    out = applyEqualPowerConfiguration(out, session);
    // Runs after both steps above, so the text field has its final width and the revision tells
    // where the equal-power bytes begin; they are then left out of the text that is overwritten.
    out = patchArrangeSetup(out, session);
    return patchLayoutTimeScale(out, session, nuendo);
}

}  // namespace CPRProjectSettings
