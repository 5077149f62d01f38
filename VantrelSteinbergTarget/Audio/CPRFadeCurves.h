#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Fade objects of a clip event and the points of its volume envelope. A fade is an
// MFadeIn or MFadeOut object holding one interpolator object (straight line, equal-power
// curve, or one of eight preset shapes drawn as a polyline or a spline) and the f64 0.5
// that ends every fade object. Class references are inline declarations the first time a
// class appears (with the parent declarations its ancestors still need) and
// back-references (0x80000000 | (absolute position - 232)) afterwards. Big-endian.
namespace CPRFadeCurves {

// A point (x, y): samples and gain factor.
using CurvePoint = std::pair<double, double>;

// Where a class was declared before the block (absolute project position), or nothing.
using ClassLookup = std::function<std::optional<std::int64_t>(std::string_view)>;

// The declarations made inside one clip block while it is written: class name ->
// position relative to the block, and the parent classes already declared.
// Looked up by views of names (every fade of every clip asks for its classes), so a
// lookup makes no string.
using LocalClassTable = std::map<std::string, std::int64_t, std::less<>>;
struct DeclarationState {
    LocalClassTable local;
    std::set<std::string, std::less<>> parents;
    friend bool operator==(const DeclarationState&, const DeclarationState&) = default;
};

// Where the project's fade classes are declared (absolute), as the block's lookup answers.
struct FadeClassPositions {
    std::optional<std::int64_t> fadeIn, fadeOut, linear, equalPower, framedSpline, constrainedSpline;
    friend bool operator==(const FadeClassPositions&, const FadeClassPositions&) = default;
};

// One fade to write: length L in samples (> 0 unless it is the fade-in stub), preset 1..8
// or none, curve "linear" or "equal_power", midpoint in samples (equal power), shape type
// "spline", "damped_spline" or "linear"; `crossfadeShapes` draws a fade-in preset from the
// crossfade table.
struct FadeRequest {
    bool isFadeOut = false;
    double length = 0.0;
    std::optional<std::int64_t> preset;
    std::string curve = "linear";
    std::optional<double> midpoint;
    std::string shapeType = "spline";
    bool crossfadeShapes = false;
    friend bool operator==(const FadeRequest&, const FadeRequest&) = default;
};

// FF FF FF FF, u32 (name length + 1), the name, 00, u16 0.
std::vector<std::byte> classDeclarationBytes(std::string_view name);
// FF FF FF FE, u32 (name length + 1), the name, 00, u16 version.
std::vector<std::byte> parentDeclarationBytes(std::string_view name, std::uint16_t version = 0);

// The back-reference word to a class declared in this block (the local table, relative to
// blockBase) or else in the project. Throws CPRError "missing prior declaration for <name>".
std::vector<std::byte> classBackReference(std::string_view name, std::optional<std::int64_t> projectPosition,
                                          const LocalClassTable& localTable, std::int64_t blockBase);

// u32 size 16 n + 36, u32 n, the points (x × length, y), then x range 0..length, y range 0..1.
std::vector<std::byte> buildLinearInterpolatorBody(const std::vector<CurvePoint>& unitPoints, double length);

// Row `preset` (1..8) of "SPLINE_POINTS_IN", "SPLINE_POINTS_IN_XF" or "SPLINE_POINTS_OUT":
// points over 0..1.
std::vector<CurvePoint> fadePresetPoints(std::string_view table, std::int64_t preset);

// The 16-byte MFade parent declaration (version 3) that opens a fade block.
std::vector<std::byte> fadeBlockHeader();

// Appends one fade object to `fadeBlock`, which starts at `blockStart` (relative to the
// clip block whose byte 0 is at absolute `blockBase`). A fade-in of length 0 is the stub
// (no interpolator). Throws CPRError when a back-reference finds no declaration.
void writeFadeObject(const FadeRequest& fade, const FadeClassPositions& project, DeclarationState& state,
                     std::int64_t blockBase, std::int64_t blockStart, std::vector<std::byte>& fadeBlock);

// The interpolator class a fade of length > 0 is drawn with.
std::string interpolatorClass(const FadeRequest& fade);

// The volume envelope of a clip as (samples in the media file, linear gain): points in
// seconds × timeScale, cut to the window [windowStart, windowStart + windowLength] when a
// point lies outside it (ends interpolated in dB), then padded to 0 and mediaLength with
// the first and last gains. Nothing for no points.
std::optional<std::vector<CurvePoint>> clipVolumeEnvelopePoints(const std::optional<std::vector<CurvePoint>>& points,
                                                                double timeScale, double windowStart,
                                                                double windowLength, std::int64_t mediaLength);

// Piecewise-linear value at x of the points (xs[i], ys[i]); xs sorted, not empty.
double envelopeValueAt(double x, const std::vector<double>& xs, const std::vector<double>& ys);

}  // namespace CPRFadeCurves
