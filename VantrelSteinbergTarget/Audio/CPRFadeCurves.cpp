/*
 * Turns fade requests into the bytes of a clip's fade block, and separately turns a clip's volume
 * points into an envelope of gains. A fade is appended in place: class reference, size word,
 * interpolator with its points, closing value. Whether a class is declared in full or referenced
 * back depends on the project's positions and on the DeclarationState that the block's fades
 * share. Fades must therefore be written in the order their bytes will stand, with the same state
 * and the true block positions, or later references point at the wrong bytes. The envelope
 * functions use none of that state.
 */
#include "VantrelSteinbergTarget/Audio/CPRFadeCurves.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <string_view>

namespace CPRFadeCurves {
namespace {

constexpr std::int64_t kReferenceOrigin = 232;
// The square root of one half, about -3 dB: two equal-power fades that cross at this gain keep the
// summed power at 1.
constexpr double kEqualPowerMidGain = 0.7071067811865476;
constexpr double kFadeTrail = 0.5;

void append(std::vector<std::byte>& bytes, std::span<const std::byte> part) {
    bytes.insert(bytes.end(), part.begin(), part.end());
}

using Row = std::vector<CurvePoint>;
using Table = std::array<Row, 8>;

// Preset shapes over 0..1, row k for preset k + 1.
const Table kPointsIn = {{
    {{0, 0}, {0.065, 0.35}, {0.165, 0.63}, {0.395, 0.86}, {0.695, 0.95}, {1, 1}},
    {{0, 0}, {0.105, 0.33}, {0.305, 0.66}, {0.675, 0.9}, {1, 1}},
    {{0, 0}, {0.25, 0.38268343236}, {0.5, 0.707106767811}, {0.75, 0.92387953251}, {1, 1}},
    {{0, 0}, {0.5, 0.5}, {1, 1}},
    {{0, 0}, {0.125, 0.038060233}, {0.25, 0.146446609}, {0.5, 0.5}, {0.75, 0.8535533905}, {0.875, 0.961939766}, {1, 1}},
    {{0, 0}, {0.25, 0.0761204674}, {0.5, 0.292893218}, {0.75, 0.617316567}, {1, 1}},
    {{0, 0}, {0.345, 0.09}, {0.675, 0.3}, {0.9, 0.675}, {1, 1}},
    {{0, 0}, {0.35, 0.05}, {0.63, 0.17}, {0.845, 0.4}, {0.945, 0.7}, {1, 1}},
}};
// Presets 2 and 8 have other nodes here than in kPointsIn; the remaining rows agree with it up to
// the last digits.
const Table kPointsInCrossfade = {{
    {{0, 0}, {0.065, 0.35}, {0.165, 0.63}, {0.395, 0.86}, {0.695, 0.95}, {1, 1}},
    {{0, 0}, {0.125, 0.36}, {0.315, 0.68}, {0.635, 0.9}, {1, 1}},
    {{0, 0}, {0.25, 0.382683433}, {0.5, 0.707106782}, {0.75, 0.9238795326}, {1, 1}},
    {{0, 0}, {0.5, 0.5}, {1, 1}},
    {{0, 0}, {0.125, 0.038060234}, {0.25, 0.1464466095}, {0.5, 0.5}, {0.75, 0.853553391}, {0.875, 0.961939767}, {1, 1}},
    {{0, 0}, {0.25, 0.07612046749}, {0.5, 0.292893232189}, {0.75, 0.61731656764}, {1, 1}},
    {{0, 0}, {0.345, 0.09}, {0.675, 0.3}, {0.9, 0.675}, {1, 1}},
    {{0, 0}, {0.37, 0.07}, {0.64, 0.17}, {0.85, 0.39}, {0.945, 0.7}, {1, 1}},
}};
// Each row is one minus the same row of kPointsInCrossfade, up to rounding, so a crossfade with
// one preset on both sides has gains that add up to 1 at every node. A change to one table needs
// the matching change in the other to keep this.
const Table kPointsOut = {{
    {{0, 1}, {0.065, 0.65}, {0.165, 0.37}, {0.395, 0.14}, {0.695, 0.05}, {1, 0}},
    {{0, 1}, {0.125, 0.64}, {0.315, 0.32}, {0.635, 0.1}, {1, 0}},
    {{0, 1}, {0.25, 0.617316567}, {0.5, 0.292893218}, {0.75, 0.0761204674}, {1, 0}},
    {{0, 1}, {0.5, 0.5}, {1, 0}},
    {{0, 1}, {0.125, 0.961939766}, {0.25, 0.8535533905}, {0.5, 0.5}, {0.75, 0.146446609}, {0.875, 0.038060233}, {1, 0}},
    {{0, 1}, {0.25, 0.92387953251}, {0.5, 0.707106767811}, {0.75, 0.38268343236}, {1, 0}},
    {{0, 1}, {0.345, 0.91}, {0.675, 0.7}, {0.9, 0.325}, {1, 0}},
    {{0, 1}, {0.37, 0.93}, {0.64, 0.83}, {0.85, 0.61}, {0.945, 0.3}, {1, 0}},
}};

// Ancestors of each interpolator class, nearest first.
std::span<const std::string_view> ancestors(std::string_view name) {
    // Static storage keeps the returned spans valid after the call. A name not listed below has an
    // empty span, so no parents are declared for it.
    static constexpr std::array<std::string_view, 1> kLinear = {"MInterpolator"};
    static constexpr std::array<std::string_view, 2> kPower = {"MPowerInterpolator", "MInterpolator"};
    static constexpr std::array<std::string_view, 2> kSpline = {"MSpline", "MInterpolator"};
    if (name == "MLinearInterpolator") return kLinear;
    if (name == "MEqualPowerInterpolator") return kPower;
    if (name == "MFramedSpline" || name == "MConstrainedSpline") return kSpline;
    return {};
}

// u32 size, u32 n, the points, x range 0..length, y range 0..1, appended to `out`. The
// body is sized once and its fields patched in place: every fade of every clip writes
// one, and appending its values one by one grew the bytes for each.
void appendInterpolatorBody(std::vector<std::byte>& out, const std::vector<CurvePoint>& points, double length) {
    // 16 bytes a point, 8 for the two leading words and 32 for the four range values: two points
    // take 72 bytes.
    const std::size_t bodySize = 16 * points.size() + 40;
    const std::size_t start = out.size();
    out.resize(start + bodySize);
    // Taken after the resize, which may move the bytes; nothing may grow `out` while this span is
    // in use.
    const std::span<std::byte> body(out.data() + start, bodySize);
    const auto putWord = [&](std::uint64_t at, std::size_t value, std::string_view what) {
        ByteSink::patchU32be(body, at, static_cast<std::uint32_t>(value), what, &CPRError::fromSink);
    };
    const auto putValue = [&](std::uint64_t at, double value) {
        ByteSink::patchF64be(body, at, value, "interpolator value", &CPRError::fromSink);
    };
    // The size word does not count itself: 68 for a body of 72 bytes.
    putWord(0, bodySize - 4, "interpolator size");
    putWord(4, points.size(), "interpolator point count");
    std::uint64_t at = 8;
    for (const auto& [x, y] : points) {
        putValue(at, x);
        putValue(at + 8, y);
        at += 16;
    }
    for (const double value : {0.0, length, 0.0, 1.0}) {
        putValue(at, value);
        at += 8;
    }
}

// Defaults to half the length and keeps a sample free at either end: for length 100, no midpoint
// gives 50 and a midpoint of 100 gives 99. The lower bound is applied last, so it wins when the
// length is below 2.
double equalPowerMidpoint(const FadeRequest& fade) {
    double m = fade.midpoint ? *fade.midpoint : 0.5 * fade.length;
    m = std::min(m, fade.length - 1.0);
    if (!(m >= 1.0)) m = 1.0;  // below 1, or not a number
    return m;
}

// A name without an entry here counts as unknown to the project, so its first use in a block is
// written as a declaration.
std::optional<std::int64_t> projectPosition(const FadeClassPositions& project, std::string_view name) {
    if (name == "MFadeIn") return project.fadeIn;
    if (name == "MFadeOut") return project.fadeOut;
    if (name == "MLinearInterpolator") return project.linear;
    if (name == "MEqualPowerInterpolator") return project.equalPower;
    if (name == "MFramedSpline") return project.framedSpline;
    if (name == "MConstrainedSpline") return project.constrainedSpline;
    return std::nullopt;
}

// Without a preset only the curve decides and the shape type is ignored; with a preset it is the
// other way round. An unrecognised shape type is drawn as MFramedSpline, an unrecognised curve as
// a straight line.
std::string_view interpolatorName(const FadeRequest& fade) {
    if (!fade.preset) return fade.curve == "equal_power" ? "MEqualPowerInterpolator" : "MLinearInterpolator";
    if (fade.shapeType == "linear") return "MLinearInterpolator";
    if (fade.shapeType == "damped_spline") return "MConstrainedSpline";
    return "MFramedSpline";
}

// The back-reference word of classBackReference, which every fade of every clip appends
// (two or three of them a clip): made as a word, not as bytes of their own.
std::uint32_t backReferenceWord(std::string_view name, std::optional<std::int64_t> projectPosition,
                                const LocalClassTable& localTable, std::int64_t blockBase) {
    std::int64_t position = 0;
    // The block's own declaration wins over the project's. Its position is relative, so the block
    // base is added: base 1000 and local position 32 give 1032, stored as 800 with the top bit
    // set, 0x80000320.
    if (const auto local = localTable.find(name); local != localTable.end())
        position = blockBase + local->second;
    else if (projectPosition)
        position = *projectPosition;
    else
        throw CPRError(CPRError::Kind::malformed, "missing prior declaration for " + std::string(name));
    // The distance has to fit in 31 bits, because the top bit marks the word as a reference.
    if (position < kReferenceOrigin || position - kReferenceOrigin > 0x7FFFFFFF)
        throw CPRError(CPRError::Kind::malformed, "declaration of " + std::string(name) + " at byte " +
                                                      std::to_string(position) + " cannot be referenced");
    return 0x80000000u | static_cast<std::uint32_t>(position - kReferenceOrigin);
}

// Appends the class reference of an object starting at `at` (relative to the block,
// where `out` ends): a back-reference when the class is known, else its parents and its
// declaration.
void appendClassReference(std::vector<std::byte>& out, std::string_view name, bool withParents,
                          const FadeClassPositions& project, DeclarationState& state, std::int64_t blockBase,
                          std::int64_t at) {
    const auto known = projectPosition(project, name);
    if (known || state.local.contains(name)) {
        ByteSink::appendU32be(out, backReferenceWord(name, known, state.local, blockBase));
        return;
    }
    const std::size_t start = out.size();
    if (withParents) {
        for (const auto parent : ancestors(name)) {
            // Parents are declared once per block: after a straight line has brought in
            // MInterpolator, a first MFramedSpline adds only MSpline.
            if (state.parents.contains(parent)) continue;
            state.parents.emplace(parent);
            append(out, parentDeclarationBytes(parent));
        }
    }
    // Records where the class's own declaration starts, behind any parents just written, so it
    // must run before that declaration is appended. For MLinearInterpolator at 200 with
    // MInterpolator still undeclared, the parent takes 24 bytes and the position is 224.
    state.local.emplace(name, at + static_cast<std::int64_t>(out.size() - start));
    append(out, classDeclarationBytes(name));
}

}  // namespace

std::vector<std::byte> classDeclarationBytes(std::string_view name) {
    // Sized once: every clip block's fade block opens with one.
    std::vector<std::byte> bytes;
    // The 11 extra bytes are the marker (4), the length word (4), the closing zero (1) and the
    // final u16 (2); MFadeIn takes 18 bytes, with 8 in its length word.
    bytes.reserve(name.size() + 11);
    bytes.assign(4, std::byte{0xFF});
    append(bytes, bytesUInt32BE(static_cast<std::uint32_t>(name.size() + 1)));
    for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
    bytes.push_back(std::byte{0});
    append(bytes, bytesUInt16BE(0));
    return bytes;
}

// Has the layout of a class declaration and overwrites just the fourth marker byte and the closing
// u16.
std::vector<std::byte> parentDeclarationBytes(std::string_view name, std::uint16_t version) {
    std::vector<std::byte> bytes = classDeclarationBytes(name);
    bytes[3] = std::byte{0xFE};
    const auto word = bytesUInt16BE(version);
    std::copy(word.begin(), word.end(), bytes.end() - 2);
    return bytes;
}

std::vector<std::byte> classBackReference(std::string_view name, std::optional<std::int64_t> projectPosition,
                                          const LocalClassTable& localTable, std::int64_t blockBase) {
    const auto word = bytesUInt32BE(backReferenceWord(name, projectPosition, localTable, blockBase));
    return {word.begin(), word.end()};
}

// Only x is stretched, as y is already a gain: preset 4 at length 1000 becomes (0, 0), (500, 0.5),
// (1000, 1).
std::vector<std::byte> buildLinearInterpolatorBody(const std::vector<CurvePoint>& unitPoints, double length) {
    std::vector<CurvePoint> scaled;
    for (const auto& [x, y] : unitPoints) scaled.emplace_back(x * length, y);
    std::vector<std::byte> body;
    appendInterpolatorBody(body, scaled, length);
    return body;
}

std::vector<CurvePoint> fadePresetPoints(std::string_view table, std::int64_t preset) {
    if (preset < 1 || preset > 8)
        throw CPRError(CPRError::Kind::malformed, "fade preset " + std::to_string(preset) + " is not 1..8");
    // A table name other than these two selects kPointsIn.
    const Table& rows = table == "SPLINE_POINTS_IN_XF" ? kPointsInCrossfade
                        : table == "SPLINE_POINTS_OUT" ? kPointsOut
                                                       : kPointsIn;
    return rows[static_cast<std::size_t>(preset - 1)];
}

std::vector<std::byte> fadeBlockHeader() {
    // The same bytes open every clip's fade block: made once, copied for each.
    static const std::vector<std::byte> header = parentDeclarationBytes("MFade", 3);
    return header;
}

std::string interpolatorClass(const FadeRequest& fade) { return std::string(interpolatorName(fade)); }

// The caller's block grows by one whole object. A straight fade-in whose classes are both known
// takes 92 bytes: 4 for the reference, 4 for the size, 4 for the interpolator's reference, 72 for
// its body and 8 for the closing value. On a throw the block may keep a partly written object.
void writeFadeObject(const FadeRequest& fade, const FadeClassPositions& project, DeclarationState& state,
                     std::int64_t blockBase, std::int64_t blockStart, std::vector<std::byte>& fadeBlock) {
    // Taken before anything is appended, since a declaration made here is recorded at this
    // position.
    const std::int64_t objectAt = blockStart + static_cast<std::int64_t>(fadeBlock.size());
    const std::string_view fadeClass = fade.isFadeOut ? "MFadeOut" : "MFadeIn";
    // The body is written straight into the block behind the reference and a size word,
    // which is patched once the body is there (a body of its own was copied in).
    appendClassReference(fadeBlock, fadeClass, false, project, state, blockBase, objectAt);
    const std::size_t sizeAt = fadeBlock.size();
    fadeBlock.resize(sizeAt + 4);
    // In the stub a zero word stands where the interpolator's class reference would be, making the
    // size 12. A fade-out of length 0 does not come here and still gets an interpolator.
    if (!fade.isFadeOut && fade.length == 0.0) {
        append(fadeBlock, bytesUInt32BE(0));
        ByteSink::appendF64be(fadeBlock, kFadeTrail);
    } else {
        // Measured again behind the size word; reusing objectAt would record the interpolator's
        // declaration too early.
        const std::int64_t interpolatorAt = blockStart + static_cast<std::int64_t>(fadeBlock.size());
        appendClassReference(fadeBlock, interpolatorName(fade), true, project, state, blockBase, interpolatorAt);
        const double length = fade.length;
        if (fade.preset) {
            // The fade-out table is chosen first, so crossfadeShapes has no effect on a fade-out.
            const std::string_view table = fade.isFadeOut ? "SPLINE_POINTS_OUT"
                                           : fade.crossfadeShapes ? "SPLINE_POINTS_IN_XF"
                                                                  : "SPLINE_POINTS_IN";
            append(fadeBlock, buildLinearInterpolatorBody(fadePresetPoints(table, *fade.preset), length));
        } else {
            // One formula serves both directions: the gain runs from `start` to 1 - `start`. Equal
            // power adds a middle point with the same gain either way, so a fade-out of 1000 gives
            // (0, 1), (500, 0.707), (1000, 0).
            const double start = fade.isFadeOut ? 1.0 : 0.0;
            std::vector<CurvePoint> points;
            points.reserve(3);
            points.emplace_back(0.0, start);
            if (fade.curve == "equal_power") points.emplace_back(equalPowerMidpoint(fade), kEqualPowerMidGain);
            points.emplace_back(length, 1.0 - start);
            appendInterpolatorBody(fadeBlock, points, length);
        }
        ByteSink::appendF64be(fadeBlock, kFadeTrail);
    }
    // Counts what follows the size word, 84 in the 92-byte case, and can be known only now that
    // declarations of varying length are in place.
    ByteSink::patchU32be(fadeBlock, sizeAt, static_cast<std::uint32_t>(fadeBlock.size() - sizeAt - 4), "fade object size",
                         &CPRError::fromSink);
}

// Outside the points the nearest end value holds. With xs 0, 100, 100, 200 and ys 0, -6, -12, 0, x
// = 50 gives -3, and x = 100 gives -6 because the first segment reaching x is used.
double envelopeValueAt(double x, const std::vector<double>& xs, const std::vector<double>& ys) {
    if (x <= xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        if (x > xs[i + 1]) continue;
        const double span = xs[i + 1] - xs[i];
        // Keeps two points at the same x from causing a division by zero.
        if (span <= 0) return ys[i + 1];
        return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / span;
    }
    return ys.back();
}

std::optional<std::vector<CurvePoint>> clipVolumeEnvelopePoints(const std::optional<std::vector<CurvePoint>>& points,
                                                                double timeScale, double windowStart,
                                                                double windowLength, std::int64_t mediaLength) {
    if (!points || points->empty()) return std::nullopt;
    std::vector<CurvePoint> sorted = *points;
    // Stable, so points at the same time keep their given order and a sudden step keeps its
    // direction.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double start = windowStart;
    const double end = windowStart + windowLength;
    // Levels stay in dB until the window's ends have been interpolated; converting to gain earlier
    // would change the values there.
    std::vector<double> xs, decibels;
    for (const auto& [time, db] : sorted) {
        xs.push_back(time * timeScale);
        decibels.push_back(db);
    }
    const auto gain = [](double db) { return std::pow(10.0, db / 20.0); };
    std::vector<CurvePoint> result;
    // Half a sample of tolerance keeps rounding in the time conversion from counting a point on
    // the window's edge as outside.
    const bool inside = std::all_of(xs.begin(), xs.end(), [&](double x) { return x >= start - 0.5 && x <= end + 0.5; });
    if (inside) {
        for (std::size_t i = 0; i < xs.size(); ++i) result.emplace_back(xs[i], gain(decibels[i]));
    } else {
        // For a window 1000 to 3000 and points at 0 (0 dB) and 2000 (-6 dB), the start gets -3 dB,
        // gain 0.708, the point at 2000 stays with 0.501, and the end also gets 0.501.
        result.emplace_back(start, gain(envelopeValueAt(start, xs, decibels)));
        // Points within half a sample of an end are left out, as the interpolated end point takes
        // their place.
        for (std::size_t i = 0; i < xs.size(); ++i)
            if (xs[i] > start + 0.5 && xs[i] < end - 0.5) result.emplace_back(xs[i], gain(decibels[i]));
        result.emplace_back(end, gain(envelopeValueAt(end, xs, decibels)));
    }
    // Flat padding so the envelope spans the whole media: with a media length of 5000, that
    // example gains (0, 0.708) in front and (5000, 0.501) behind.
    if (result.front().first > 0.5) result.insert(result.begin(), {0.0, result.front().second});
    if (result.back().first < static_cast<double>(mediaLength) - 0.5)
        result.emplace_back(static_cast<double>(mediaLength), result.back().second);
    return result;
}

}  // namespace CPRFadeCurves
