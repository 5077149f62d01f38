/*
 * Turns a clip's attribute record into byte edits on an already built clip event block.
 * writeClipAttributesIfSet drops absent and default records, attributeWriteFor converts the rest
 * to sample units, and writeClipAttributes validates the result and patches the block in place.
 * Record sizes and positions are predicted from the event's last name wire before any record is
 * built, because the fade objects behind the records need to know where they will start and where
 * a class they refer to is declared. Records and fades are then spliced in and the new length is
 * compared with the prediction; the tail slot comes last, at its shifted position.
 */
#include "VantrelSteinbergTarget/Audio/CPRClipAttributeWriter.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"

#include <array>
#include <bit>
#include <cmath>

namespace CPRClipAttributeWriter {
namespace {

using CPRFadeCurves::CurvePoint;

constexpr std::array<std::byte, 4> kTerminator = {std::byte{0x00}, std::byte{0xEF}, std::byte{0xBB}, std::byte{0xBF}};

std::int64_t length(const std::vector<std::byte>& bytes) { return static_cast<std::int64_t>(bytes.size()); }

void append(std::vector<std::byte>& bytes, std::span<const std::byte> part) {
    bytes.insert(bytes.end(), part.begin(), part.end());
}

// The array bound of 5 admits only four-character literals; the closing NUL is not written. Tag
// and big-endian type take 6 bytes, which the record sizes below count on.
void appendTag(std::vector<std::byte>& bytes, const char (&tag)[5], std::uint16_t type) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::byte>(tag[i]));
    append(bytes, bytesUInt16BE(type));
}

// NaN compares unequal to zero and so counts as a fade, which lets validate reject it instead of
// it being dropped silently.
bool present(double fadeLength) { return fadeLength != 0.0; }

bool isShapeType(const std::string& type) { return type == "spline" || type == "damped_spline" || type == "linear"; }
bool isCurve(const std::string& curve) { return curve == "linear" || curve == "equal_power"; }

// Runs before the block is touched, so a rejected write leaves it unchanged. Preset numbers are
// checked only for a fade that is present, while shape types and curve names are checked even when
// the fade length is zero.
void validate(const CPRClipAttributeWrite& write) {
    // A length the fade objects cannot state (negative, infinite, not a number) would be
    // written as garbage curve points; the projection should never hand one over.
    for (const double fade : {write.fadeInLength, write.fadeOutLength})
        if (!std::isfinite(fade) || fade < 0)
            throw CPRError(CPRError::Kind::malformed, "fade length must be a finite, non-negative number of samples (got " + std::to_string(fade) + ")");
    if (present(write.fadeInLength) && write.fadeInShape && (*write.fadeInShape < 1 || *write.fadeInShape > 8))
        throw CPRError(CPRError::Kind::malformed, "fade_in_shape must be 1..8");
    if (present(write.fadeOutLength) && write.fadeOutShape && (*write.fadeOutShape < 1 || *write.fadeOutShape > 8))
        throw CPRError(CPRError::Kind::malformed, "fade_out_shape must be 1..8");
    if (!isShapeType(write.fadeInShapeType) || !isShapeType(write.fadeOutShapeType))
        throw CPRError(CPRError::Kind::malformed, "fade shape type must be 'spline', 'damped_spline' or 'linear'");
    if (!isCurve(write.fadeInCurve) || !isCurve(write.fadeOutCurve))
        throw CPRError(CPRError::Kind::malformed, "fade curve must be 'linear' or 'equal_power'");
    // Both a preset and the equal-power curve would decide the fade's form, so the pair is refused
    // rather than one silently winning.
    if ((present(write.fadeInLength) && write.fadeInCurve == "equal_power" && write.fadeInShape) ||
        (present(write.fadeOutLength) && write.fadeOutCurve == "equal_power" && write.fadeOutShape))
        throw CPRError(CPRError::Kind::malformed, "an equal-power fade cannot also carry a spline shape");
    if (write.colorIndex && *write.colorIndex < 0)
        throw CPRError(CPRError::Kind::malformed, "event colour index " + std::to_string(*write.colorIndex) + " is negative");
    // The slot is written as an unsigned 32-bit word, so this range keeps the later cast lossless.
    if (write.tailSlotValue < 0 || write.tailSlotValue > 0xFFFFFFFFLL)
        throw CPRError(CPRError::Kind::malformed, "gain/lane tail slot value " + std::to_string(write.tailSlotValue) + " does not fit 32 bits");
}

// Searched from the end: the block's own name wire is its last, behind every event
// nested in it.
std::int64_t lastTerminator(const std::vector<std::byte>& bytes) {
    return findLastBytes(bytes, kTerminator, 0, length(bytes));
}

// Predicts the bytes buildClipVolumeEnvelopeRecord will produce: tag and type, the class reference
// or both declarations, the size field, then the point count, 16 bytes a point and four closing
// doubles. Two points take 4 + 2 + 4 + 4 + 68 = 82 bytes with a back-reference and 132 with
// declarations. Any change to the record's layout has to be made here too, or the length check
// after the splice throws.
std::int64_t envelopeRecordSize(std::size_t points, bool declare) {
    return 4 + 2 + (declare ? 54 : 4) + 4 + (4 + 16 * static_cast<std::int64_t>(points) + 32);
}

}  // namespace

// A preset without a fade length, or an envelope without points, already makes a record
// non-default. The use count and the crossfade fields also count here, although attributeWriteFor
// does not carry them into the write.
bool isDefault(const CPRClipAttrs& attrs) {
    return !attrs.muted && !attrs.tailFlag && attrs.pitchSemitones == 0 && attrs.pitchCents == 0 &&
           attrs.fadeInLength == 0.0 && attrs.fadeOutLength == 0.0 && !attrs.volumeEnvelope && !attrs.fadeInShape &&
           !attrs.fadeOutShape && !attrs.colorIndex && !attrs.useCount && !attrs.crossfadeCurve &&
           !attrs.crossfadeForm && attrs.tailSlotValue == 0;
}

// Only one of the two positions matters in a call: linearDeclaration is read when the class is
// already declared, recordPosition when this record declares it.
std::pair<std::vector<std::byte>, std::optional<std::int64_t>> buildClipVolumeEnvelopeRecord(
    const std::vector<CurvePoint>& points, double mediaLength, std::int64_t linearDeclaration, bool declare,
    std::int64_t recordPosition) {
    std::vector<std::byte> record;
    appendTag(record, "vClV", 0x0022);
    if (declare) {
        append(record, CPRFadeCurves::parentDeclarationBytes("MInterpolator"));
        append(record, CPRFadeCurves::classDeclarationBytes("MLinearInterpolator"));
    } else {
        append(record, CPRFadeCurves::classBackReference("MLinearInterpolator", linearDeclaration, {}, 0));
    }
    std::vector<CurvePoint> scaled = points;
    // The body has the same layout as a fade's interpolator over 0..mediaLength; the
    // points are already in samples, so they are passed over a unit scale.
    std::vector<std::byte> body;
    // States the bytes that follow this field: 4 for the count, 16 a point and 32 for the closing
    // doubles. Two points give 68.
    append(body, bytesUInt32BE(static_cast<std::uint32_t>(16 * points.size() + 36)));
    append(body, bytesUInt32BE(static_cast<std::uint32_t>(points.size())));
    for (const auto& [x, y] : scaled) {
        append(body, bytesUInt64BE(std::bit_cast<std::uint64_t>(x)));
        append(body, bytesUInt64BE(std::bit_cast<std::uint64_t>(y)));
    }
    // The first pair is the range 0..mediaLength; these four doubles are the 32 bytes in the size
    // above.
    for (const double value : {0.0, mediaLength, 0.0, 1.0}) append(body, bytesUInt64BE(std::bit_cast<std::uint64_t>(value)));
    append(record, body);
    // The class declaration starts behind the 6 bytes of tag and type and the parent's
    // declaration, 30 bytes into the record. writeClipAttributes uses the same 30 when it tells
    // the fades where the class was declared.
    return {record, declare ? std::optional<std::int64_t>(recordPosition + 30) : std::nullopt};
}

// Expects a block whose record count and fade slots are still zero, so records or fades cannot be
// written into the same block twice.
void writeClipAttributes(std::vector<std::byte>& block, const CPRClipAttributeWrite& write,
                         const CPRFadeCurves::ClassLookup& lookup, std::int64_t blockBase) {
    validate(write);
    const bool fadeIn = present(write.fadeInLength);
    const bool fadeOut = present(write.fadeOutLength);
    const std::size_t envelopeCount = write.envelopePoints ? write.envelopePoints->size() : 0;
    const bool pitch = write.pitchSemitones != 0 || write.pitchCents != 0;
    // An envelope without points counts as none, and presets, curves or midpoints without a fade
    // length do not cause a write either.
    if (!write.muted && !write.tailFlag && !pitch && !fadeIn && !fadeOut && envelopeCount == 0 && !write.colorIndex &&
        write.tailSlotValue == 0)
        return;

    const std::int64_t sizeAt = CPRClipEvents::eventSizeField(block);
    const std::int64_t bodyAt = sizeAt + 4;
    if (length(block) < bodyAt + 2) throw CPRError(CPRError::Kind::malformed, "clip block is shorter than its event header");
    if (write.muted) {
        // Sets one bit and keeps the others, since the flags word may already hold something.
        const std::uint16_t flags = readUInt16BE(block, bodyAt) | 0x0002;
        const auto word = bytesUInt16BE(flags);
        std::copy(word.begin(), word.end(), block.begin() + bodyAt);
    }
    // Stays the last byte through the edits below, because they insert in front of the name wire.
    if (write.tailFlag) block.back() = std::byte{1};

    const std::int64_t terminator = lastTerminator(block);
    if (terminator <= 0) throw CPRError(CPRError::Kind::malformed, "clip block lacks a tail name wire");
    if (terminator < 5) throw CPRError(CPRError::Kind::malformed, "clip tail name wire prefix missing");
    // The terminator only marks where the name's text ends; the wire's start, the W that the tail
    // offsets count back from, has to be found backwards from it.
    const std::int64_t wire = CPRClipEvents::nameWireBefore(block, terminator);
    if (wire < 0) throw CPRError(CPRError::Kind::malformed, "clip tail name wire prefix missing");

    // With an empty lookup each class comes back as not declared, so the objects written here have
    // to bring their own declarations.
    const auto ask = [&](std::string_view name) { return lookup ? lookup(name) : std::nullopt; };
    const CPRFadeCurves::FadeClassPositions project{.fadeIn = ask("MFadeIn"),
                                                    .fadeOut = ask("MFadeOut"),
                                                    .linear = ask("MLinearInterpolator"),
                                                    .equalPower = ask("MEqualPowerInterpolator"),
                                                    .framedSpline = ask("MFramedSpline"),
                                                    .constrainedSpline = ask("MConstrainedSpline")};
    const bool projectSpline = ask("MSpline").has_value();
    const bool projectInterpolator = ask("MInterpolator").has_value();
    const bool projectPower = ask("MPowerInterpolator").has_value();

    const std::int64_t colourSize = write.colorIndex ? 14 : 0;
    const std::int64_t pitchSize = pitch ? 14 : 0;
    // The envelope lies ahead of the fades, so when the class is new to the stream it is the
    // envelope that declares it and the fades can refer back.
    const bool declareLinear = envelopeCount > 0 && !project.linear;
    const std::int64_t envelopeSize = envelopeCount > 0 ? envelopeRecordSize(envelopeCount, declareLinear) : 0;
    const std::int64_t recordsSize = colourSize + pitchSize + envelopeSize;

    // The record count sits at W - 24, the farthest field reached back to; a smaller W would put
    // it before the block's start.
    if ((recordsSize > 0 || fadeIn || fadeOut) && wire < 24)
        throw CPRError(CPRError::Kind::malformed, "clip tail name wire at byte " + std::to_string(wire) + " leaves no room for the event tail");

    CPRFadeCurves::DeclarationState state;
    // Relative to the block, not absolute, and already counting the records in front. With W = 100
    // and both colour and pitch present, the envelope record starts at 80 + 28 = 108 and its class
    // declaration at 138.
    if (declareLinear) state.local["MLinearInterpolator"] = (wire - 20) + colourSize + pitchSize + 30;
    // The envelope record brings the parent's declaration along with its own class, so the fades
    // must find it listed even when the project had none.
    if (projectInterpolator || declareLinear) state.parents.insert("MInterpolator");
    if (projectSpline) state.parents.insert("MSpline");
    if (projectPower) state.parents.insert("MPowerInterpolator");

    std::vector<std::byte> fadeBlock;
    // A fade-in alone replaces the first 4-byte slot and leaves the zero fade-out slot behind it.
    // A fade-out replaces both, so its object follows whatever is written for the fade-in.
    const std::int64_t slotWidth = fadeOut ? 8 : 4;
    if (fadeIn || fadeOut) {
        // Where the fade block will lie once the records are in: with W = 100 and 28 bytes of
        // records, 84 + 28 = 112. It has to be known before the objects are written, as positions
        // inside them are derived from it.
        const std::int64_t fadeStart = (wire - 16) + recordsSize;
        fadeBlock = CPRFadeCurves::fadeBlockHeader();
        // Room for both fade objects of the common shapes (a preset of up to seven points
        // with its declarations): appended part by part, the block was moved for each.
        fadeBlock.reserve(512);
        // Called even when only a fade-out is present, with length zero, because the fade-in comes
        // first in the block.
        CPRFadeCurves::writeFadeObject({.isFadeOut = false,
                                        .length = write.fadeInLength,
                                        .preset = write.fadeInShape,
                                        .curve = write.fadeInCurve,
                                        .midpoint = write.fadeInMidpoint,
                                        .shapeType = write.fadeInShapeType,
                                        .crossfadeShapes = write.crossfadeShapes},
                                       project, state, blockBase, fadeStart, fadeBlock);
        if (fadeOut)
            CPRFadeCurves::writeFadeObject({.isFadeOut = true,
                                            .length = write.fadeOutLength,
                                            .preset = write.fadeOutShape,
                                            .curve = write.fadeOutCurve,
                                            .midpoint = write.fadeOutMidpoint,
                                            .shapeType = write.fadeOutShapeType,
                                            .crossfadeShapes = write.crossfadeShapes},
                                           project, state, blockBase, fadeStart, fadeBlock);
    }
    // The block takes the place of the slots, so only the bytes beyond their width add to the
    // length.
    const std::int64_t fadeGrowth = fadeBlock.empty() ? 0 : length(fadeBlock) - slotWidth;
    const std::int64_t expected = length(block) + recordsSize + fadeGrowth;

    // A non-zero byte means the event already holds something here, which the replacement would
    // destroy.
    if (!fadeBlock.empty())
        for (std::int64_t i = 0; i < slotWidth; ++i)
            if (block[static_cast<std::size_t>(wire - 16 + i)] != std::byte{0})
                throw CPRError(CPRError::Kind::malformed, "fade slot is not empty in this block");
    std::vector<std::byte> records;
    std::uint32_t count = 0;
    if (recordsSize > 0) {
        // Colour, pitch, envelope: the order is fixed by the offsets above, which place the
        // envelope behind the other two.
        if (write.colorIndex) {
            appendTag(records, "braF", 0x0001);
            append(records, bytesUInt64BE(static_cast<std::uint64_t>(*write.colorIndex)));
            ++count;
        }
        if (pitch) {
            appendTag(records, "FtiP", 0x0004);
            // Stored as a frequency ratio, not in semitones: 12 semitones give 2.0, -12 give 0.5,
            // and 50 cents alone give 2^(0.5/12), about 1.0293.
            const double ratio = std::pow(2.0, (static_cast<double>(write.pitchSemitones) +
                                                static_cast<double>(write.pitchCents) / 100.0) / 12.0);
            append(records, bytesUInt64BE(std::bit_cast<std::uint64_t>(ratio)));
            ++count;
        }
        if (envelopeCount > 0) {
            // The fallback of 0 is never used as a position: project.linear is empty only when the
            // record declares the class itself.
            const auto [envelope, declaredAt] = buildClipVolumeEnvelopeRecord(
                *write.envelopePoints, static_cast<double>(write.mediaLength), project.linear.value_or(0), declareLinear,
                blockBase + (wire - 20) + colourSize + pitchSize);
            append(records, envelope);
            ++count;
        }
        // The count is overwritten rather than added to, so records already in the block would no
        // longer be counted.
        if (readUInt32BE(block, wire - 24) != 0) throw CPRError(CPRError::Kind::malformed, "attribute record count is not zero in this block");
    }
    const std::int64_t growth = recordsSize + fadeGrowth;
    if (!fadeBlock.empty() || !records.empty()) {
        // The fade block and the records go into the event's content, behind every object
        // nested in it: the edits grow the event's size. A fade block alone going into an
        // event that holds no object of its own (a crossfade member's, its clip cut out)
        // grows that size without a walk of the event.
        const bool spliced = records.empty() && CPRClipEvents::replaceInLoneEvent(block, wire - 16, slotWidth, fadeBlock);
        if (!spliced) {
            // All three offsets are those of the unedited block. The rearmost edit goes first and
            // the count keeps its 4 bytes, so no edit shifts a position that a later one uses.
            CPRClipEvents::editEvent(block, [&](CPRSplice::Editor& editor) {
                if (!fadeBlock.empty()) editor.replace(wire - 16, slotWidth, fadeBlock);
                if (!records.empty()) {
                    editor.replace(wire - 24, 4, bytesUInt32BE(count));
                    editor.replace(wire - 20, 0, records);
                }
            });
        }
        // Catches a predicted record size that differs from the bytes built; the declaration and
        // fade positions handed out earlier would then be wrong as well.
        if (length(block) != expected)
            throw CPRError(CPRError::Kind::malformed, "clip-attrs growth mismatch: " + std::to_string(length(block)) + " != " + std::to_string(expected));
    }
    if (write.tailSlotValue != 0) {
        // The insertions lie in front of the terminator, so it has moved by the full growth: found
        // at 120 with a growth of 28, the slot is at 160.
        const std::int64_t slot = terminator + growth + 12;
        // Requires 6 bytes though 4 are written, which also keeps the slot clear of the block's
        // last byte and its flag.
        if (length(block) < slot + 6) throw CPRError(CPRError::Kind::malformed, "clip block has no gain/lane tail slot");
        writeUInt32BE(block, slot, static_cast<std::uint32_t>(write.tailSlotValue));
    }
}

// A fade of 0.5 s at 48000 Hz becomes 24000 samples. Midpoints and crossfadeShapes are not set
// here and keep their defaults.
CPRClipAttributeWrite attributeWriteFor(const CPRClipAttrs& attrs, bool dropOwnFadeOut, double sampleRate,
                                        std::int64_t mediaLength, double windowStart, double windowLength) {
    std::optional<std::vector<CurvePoint>> envelope;
    if (attrs.volumeEnvelope) {
        envelope.emplace();
        for (const auto& point : *attrs.volumeEnvelope) envelope->emplace_back(point.seconds, point.value);
    }
    CPRClipAttributeWrite write{
        .muted = attrs.muted,
        .tailFlag = attrs.tailFlag,
        .pitchSemitones = attrs.pitchSemitones,
        .pitchCents = attrs.pitchCents,
        .fadeInLength = attrs.fadeInLength * sampleRate,
        .fadeOutLength = attrs.fadeOutLength * sampleRate,
        .fadeInShape = attrs.fadeInShape,
        .fadeOutShape = attrs.fadeOutShape,
        .envelopePoints = CPRFadeCurves::clipVolumeEnvelopePoints(envelope, sampleRate, windowStart, windowLength, mediaLength),
        .mediaLength = mediaLength,
        .colorIndex = attrs.colorIndex,
        .tailSlotValue = attrs.tailSlotValue,
        .fadeInCurve = attrs.fadeInCurve,
        .fadeOutCurve = attrs.fadeOutCurve,
        .fadeInShapeType = attrs.fadeInShapeType,
        .fadeOutShapeType = attrs.fadeOutShapeType,
    };
    // Preset and curve are cleared with the length so that no trace of the fade remains for
    // validation to trip over; the shape type may stay, as it has no effect without a length.
    if (dropOwnFadeOut) {
        write.fadeOutLength = 0.0;
        write.fadeOutShape.reset();
        write.fadeOutCurve = "linear";
    }
    return write;
}

void writeClipAttributesIfSet(std::vector<std::byte>& block, bool dropOwnFadeOut,
                              const std::optional<CPRClipAttrs>& attrs, double sampleRate, std::int64_t mediaLength,
                              double windowStart, double windowLength, const CPRFadeCurves::ClassLookup& lookup,
                              std::int64_t blockBase) {
    if (!attrs || isDefault(*attrs)) return;
    writeClipAttributes(block, attributeWriteFor(*attrs, dropOwnFadeOut, sampleRate, mediaLength, windowStart, windowLength),
                        lookup, blockBase);
}

}  // namespace CPRClipAttributeWriter
