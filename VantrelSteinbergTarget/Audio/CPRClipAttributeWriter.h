#pragma once

#include "VantrelSteinbergTarget/Audio/CPRFadeCurves.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a clip carries beyond its placement, written into its event: the mute flag, the
// event colour, the pitch shift, the clip volume envelope, the fade objects, the gain/lane
// tail slot and the flag in the block's last byte. The attribute records go in front of
// the use count (W - 20, W being the event's last name wire), the fade block replaces the
// fade slots at W - 16, and the event's size field grows by what was inserted.
namespace CPRClipAttributeWriter {

// One write of a clip's attributes; lengths and positions in samples.
struct CPRClipAttributeWrite {
    bool muted = false;
    bool tailFlag = false;
    std::int64_t pitchSemitones = 0;
    std::int64_t pitchCents = 0;
    double fadeInLength = 0.0;
    double fadeOutLength = 0.0;
    std::optional<std::int64_t> fadeInShape;
    std::optional<std::int64_t> fadeOutShape;
    std::optional<std::vector<CPRFadeCurves::CurvePoint>> envelopePoints;  // (samples in the media, gain factor)
    std::int64_t mediaLength = 0;                                          // the envelope's range
    std::optional<std::int64_t> colorIndex;
    std::int64_t tailSlotValue = 0;
    std::string fadeInCurve = "linear";
    std::string fadeOutCurve = "linear";
    std::optional<double> fadeInMidpoint;
    std::optional<double> fadeOutMidpoint;
    std::string fadeInShapeType = "spline";
    std::string fadeOutShapeType = "spline";
    bool crossfadeShapes = false;
    friend bool operator==(const CPRClipAttributeWrite&, const CPRClipAttributeWrite&) = default;
};

// True when the record asks for nothing: no mute, last-byte flag, pitch, fade (a NaN
// length is a fade), envelope, presets, colour, use count, crossfade or tail slot value.
bool isDefault(const CPRClipAttrs& attrs);

// Writes the attributes into the clip event `block` whose byte 0 will be at absolute
// `blockBase`; `lookup` answers where a class was declared before the block (empty: no
// class is). Throws CPRError with the failing check ("fade_in_shape must be 1..8",
// "clip block lacks a tail name wire", "clip-attrs growth mismatch: ...", ...).
void writeClipAttributes(std::vector<std::byte>& block, const CPRClipAttributeWrite& write,
                         const CPRFadeCurves::ClassLookup& lookup, std::int64_t blockBase);

// The volume envelope record: "vClV", 00 22, the MLinearInterpolator reference (its
// parent and own declaration when `declare`, else a back-reference to
// `linearDeclaration`), the interpolator over 0..mediaLength. With `declare`, also the
// absolute position of the new declaration (recordPosition + 30).
std::pair<std::vector<std::byte>, std::optional<std::int64_t>> buildClipVolumeEnvelopeRecord(
    const std::vector<CPRFadeCurves::CurvePoint>& points, double mediaLength, std::int64_t linearDeclaration,
    bool declare, std::int64_t recordPosition);

// The write a clip's record asks for: fade lengths in seconds scaled by the media's rate,
// the envelope cut to the clip's source window; `dropOwnFadeOut` leaves the fade-out out.
CPRClipAttributeWrite attributeWriteFor(const CPRClipAttrs& attrs, bool dropOwnFadeOut, double sampleRate,
                                        std::int64_t mediaLength, double windowStart, double windowLength);

// Writes a clip's record unless it is absent or default.
void writeClipAttributesIfSet(std::vector<std::byte>& block, bool dropOwnFadeOut,
                              const std::optional<CPRClipAttrs>& attrs, double sampleRate, std::int64_t mediaLength,
                              double windowStart, double windowLength, const CPRFadeCurves::ClassLookup& lookup,
                              std::int64_t blockBase);

}  // namespace CPRClipAttributeWriter
