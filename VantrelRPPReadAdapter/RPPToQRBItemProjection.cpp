/*
 * Builds a QRB clip from a REAPER item: projectInto fills the caller's clip in place, and project
 * wraps it for a caller that wants the clip returned. Range, source and timebase are set first,
 * then the small apply functions add takes, channels, gain, colour and fades to that same clip.
 * The order matters, since the active take is a copy of the clip as it stands at that moment,
 * fades read the clip's start and end, and gain may override the mute flag. Diagnostics and the
 * media paths of takes that are not playing are returned beside the clip.
 */
#include "VantrelRPPReadAdapter/RPPToQRBItemProjection.h"

#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"
#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelCore/Model/QRBMediaClassifier.h"

#include <algorithm>
#include <cmath>

using namespace RPPAdapterDetail;

namespace RPPToQRBItemProjection {
namespace {

// Converts the snap offset from seconds to samples. A missing or zero offset leaves both sync
// fields at their defaults. At 48000 Hz an offset of 0.25 s gives 12000 samples.
void applySyncOffset(const RPPItem& item, std::int64_t sampleRate, QRBNestedClip& clip) {
    if (!item.snapOffs || *item.snapOffs == 0.0) return;
    const double exact = *item.snapOffs * static_cast<double>(sampleRate);
    // A snap offset is not range-checked on input: one that is not finite sets no sync point.
    if (!std::isfinite(exact)) return;
    // The unrounded product is kept next to the whole sample, so a fraction of a sample is not
    // lost.
    clip.syncOffsetSamples = roundHalfAway(exact);
    clip.exactSyncOffsetSamples = exact;
}

// Makes the clip of a take that is not playing. It spans the same start and end as the item but
// has its own file, source offset, gain and pan. The file's resolved path is stored under the same
// name that the clip carries, so the two can be matched later.
QRBNestedClip takeClip(const RPPTake& take, const Input& input, std::map<std::string, std::string>& mediaPaths) {
    QRBNestedClip clip;
    if (!take.name.empty()) clip.name = take.name;
    const std::string fileName = PortableFilePath::lastComponent(take.sourceFile);
    clip.sourceFile = fileName;
    clip.start = input.startSamples;
    clip.end = input.endSamples;
    clip.sourceIn = roundHalfAway(take.soffs * static_cast<double>(input.sampleRate));
    clip.timebaseMode = QRBTimebaseMode{QRBTimebaseMode::inherit};
    // The logarithm needs a volume above zero, and a volume within 0.0001 of 1.0 counts as unity;
    // in both cases gainDB keeps its default. A volume of 0.5 gives about -6.02 dB.
    if (take.volume > 0.0 && std::fabs(take.volume - 1.0) > 0.0001) clip.gainDB = 20.0 * std::log10(take.volume);
    clip.clipPan = take.pan;
    clip.playRate = 1.0;
    // Static, so that the choice below is between two lasting optionals and copies no string.
    static const std::optional<std::string> kNoFolder;
    if (!fileName.empty()) {
        mediaPaths[fileName] = resolveMediaPath(take.sourceFile, input.projectFolder != nullptr ? *input.projectFolder : kNoFolder);
    }
    return clip;
}

// Adds the list of takes to an item that has at least two; with fewer, the clip itself says
// everything and stays without alternatives.
void applyTakes(const Input& input, QRBNestedClip& clip, std::map<std::string, std::string>& mediaPaths) {
    const RPPItem& item = *input.item;
    if (item.takes.size() < 2) return;
    const auto last = static_cast<std::int64_t>(item.takes.size()) - 1;
    // An index outside the list is pulled to its nearest end: with three takes, 5 becomes 2 and -1
    // becomes 0.
    const std::int64_t active = std::clamp<std::int64_t>(item.activeTakeIndex, 0, last);
    // Take ids are built on this key. Without an IGUID, a start of 48000 and the fallback name Vox
    // give item_48000_Vox, and the first take is then item_48000_Vox/tk0.
    const std::string key =
        !item.iguid.empty() ? item.iguid
                            : ("item_" + std::to_string(input.startSamples) + "_").append(input.fallbackName);
    QRBClipAlternatives alternatives;
    alternatives.activeTakeIndex = active;
    for (std::size_t i = 0; i < item.takes.size(); ++i) {
        const RPPTake& take = item.takes[i];
        QRBTake qrbTake;
        qrbTake.id = key + "/tk" + std::to_string(i);
        if (!take.name.empty()) qrbTake.name = take.name;
        qrbTake.origin = QRBIdentityOrigin::synthesized;
        if (!take.guid.empty()) qrbTake.sourceToken = take.guid;
        // The playing take is a copy of the clip with what projectInto has set so far, taken
        // before the alternatives are attached, so the copy does not contain a list of takes
        // itself.
        qrbTake.clip = static_cast<std::int64_t>(i) == active ? clip : takeClip(take, input, mediaPaths);
        alternatives.takes.push_back(std::move(qrbTake));
    }
    clip.alternatives = std::move(alternatives);
}

// Prefers the item's own name to its file name. A known media extension is cut from either, while
// video items and names with another ending stay whole.
std::string clipName(const Input& input) {
    const RPPItem& item = *input.item;
    std::string name = !item.name.empty() ? item.name : PortableFilePath::lastComponent(item.sourceFile);
    if (name.empty() || isVideoMedia(item.isVideo, item.sourceFile)) return name;
    const std::string_view extension = QRBMediaClassifier::extensionView(name);
    if (!extension.empty() && QRBMediaClassifier::mediaExtensionOf(name) != QRBMediaClassifier::MediaExtension::none &&
        name.size() > extension.size()) {
        // The extra 1 removes the dot: kick.wav has 8 characters, less 3 and 1 leaves kick. The
        // size test above keeps this subtraction from wrapping below zero.
        name.resize(name.size() - extension.size() - 1);
    }
    return name;
}

// Turns the mode number into a first source channel and a channel count. Modes 0, 1 and 2 leave
// both at their defaults, the last two with a diagnostic.
void applyChanMode(std::int64_t mode, QRBNestedClip& clip, std::vector<Diagnostic>& diagnostics) {
    auto dropped = [&](const char* label) {
        diagnostics.push_back({"CHANMODE", std::string(label) + " (CHANMODE " + std::to_string(mode) +
                                               ") dropped \u2014 needs Glue in Reaper before convert"});
    };
    if (mode == 0) return;
    if (mode == 1) return dropped("Reverse stereo");
    if (mode == 2) return dropped("Mono downmix");
    if (mode == 3) {
        clip.chanSourceCount = 1;
    } else if (mode >= 4 && mode <= 66) {
        // Single channels past the first: mode 5 gives start 2, and the range ends at 63 for mode
        // 66.
        clip.chanSourceStart = mode - 3;
        clip.chanSourceCount = 1;
    } else if (mode == 67) {
        clip.chanSourceCount = 2;
    } else if (mode >= 68 && mode <= 130) {
        // Channel pairs, counted the same way from 67: mode 70 gives start 3 and two channels.
        clip.chanSourceStart = mode - 67;
        clip.chanSourceCount = 2;
    } else {
        diagnostics.push_back({"CHANMODE", "Extended CHANMODE " + std::to_string(mode) +
                                               " not yet supported \u2014 using default channel mapping"});
    }
}

void applyGain(const Input& input, QRBNestedClip& clip) {
    const RPPItem& item = *input.item;
    if (item.volume <= 0.000001) {
        // Silence has no finite decibel value, so it becomes a mute.
        clip.muted = true;
    } else if (std::fabs(item.volume - 1.0) > 0.001) {
        clip.gainDB = std::min(20.0 * std::log10(item.volume), 36.0);
    }
    if (item.volumeEnvelope.empty()) return;
    RPPEnvelope sorted = item.volumeEnvelope;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    // Breakpoints carry the item's volume as well as the envelope's, in decibels, where
    // multiplying volumes becomes adding: item volume 0.5 under an envelope value of 0.5 gives
    // about -12.04 dB.
    const double offset =
        item.volume > 0.000001 && std::fabs(item.volume - 1.0) > 0.001 ? 20.0 * std::log10(item.volume) : 0.0;
    // The item's two edges get a point of their own, with the envelope's value there, and points
    // outside the item are left out.
    std::vector<double> times{0.0};
    for (const auto& point : sorted) {
        if (point.position > 0.0 && point.position < item.length) times.push_back(point.position);
    }
    times.push_back(item.length);
    std::vector<QRBBreakpoint> breakpoints;
    const auto rate = static_cast<double>(input.sampleRate);
    for (const double t : times) {
        const double v = envelopeValue(sorted, t);
        // Positions count from the start of the source, not of the item: 0.5 s at 48000 Hz with a
        // source offset of 24000 lands on 48000. The floor of 0.00001 keeps silence at -100 dB
        // instead of minus infinity.
        breakpoints.push_back(QRBBreakpoint{roundHalfAway(t * rate) + input.sourceInSamples,
                                            20.0 * std::log10(std::max(v, 0.00001)) + offset, 0});
    }
    clip.gainBreakpoints = std::move(breakpoints);
}

void applyColor(std::int64_t color, QRBNestedClip& clip) {
    if (color == 0) return;
    const auto rgb = QRBColorMap::rgbFromRGBValue(color);
    if (!rgb) return;
    // The colour is snapped to the palette; the index packs two bytes, which are taken apart
    // below.
    const int index = QRBColorMap::ptxPaletteIndex(rgb->red, rgb->green, rgb->blue);
    clip.color = QRBColorMap::rgbForPTXPaletteIndex(static_cast<std::uint8_t>(index & 0xFF),
                                                    static_cast<std::uint8_t>((index >> 8) & 0xFF));
}

// Adds the fade at the clip's start or end, made in the clip's list, as every
// item has its fades: a fade made apart and moved there would move and free
// its texts once more.
void addFade(QRBNestedClip& clip, const RPPFade& fade, bool isFadeOut, double seconds, std::int64_t sampleRate) {
    auto shape = fadeShape(fade, isFadeOut);
    QRBFade& result = clip.fades.emplace_back();
    result.sourceIndex = -1;
    if (isFadeOut) result.direction = "fade_out";  // a fade is made a fade-in
    // A fade-out is anchored at the clip's end, so the clip's range must be set before fades are
    // added.
    result.start = isFadeOut ? clip.end : clip.start;
    result.duration = truncToInt64(seconds * static_cast<double>(sampleRate));
    result.curveSlope = std::move(shape.family);
    result.shape = shape.slope;
    result.curvature = fade.shape;
}

// Fades shorter than one sample are dropped and longer ones end at least a sample short of the
// item's length.
void applyFades(const Input& input, QRBNestedClip& clip, std::vector<Diagnostic>& diagnostics) {
    const RPPItem& item = *input.item;
    const double sample = 1.0 / static_cast<double>(std::max<std::int64_t>(1, input.sampleRate));
    const double longest = std::max(0.0, item.length - sample);
    double fadeIn = item.fadeIn.time >= sample ? std::min(longest, item.fadeIn.time) : 0.0;
    double fadeOut = item.fadeOut.time >= sample ? std::min(longest, item.fadeOut.time) : 0.0;
    if (fadeIn > 0.0 && fadeOut > 0.0 && fadeIn + fadeOut >= item.length) {
        // The middle of the overlap. In a 2 s item with a 1.5 s fade-in and a 1 s fade-out, the
        // overlap runs from 1.0 to 1.5 s and they meet at 1.25 s; each then stops one sample short
        // of it.
        const double meet = (item.length - fadeOut + fadeIn) * 0.5;
        diagnostics.push_back({"Overlapping fades",
                               format("Fade-in %.3fs + fade-out %.3fs leave no un-faded audio in the %.3fs clip "
                                      "\u2014 clamped to just under the meeting point %.3fs so the fades neither "
                                      "overlap nor touch.",
                                      fadeIn, fadeOut, item.length, meet)});
        fadeIn = std::max(meet - sample, sample);
        fadeOut = std::max(item.length - meet - sample, sample);
    }
    clip.fades.reserve(static_cast<std::size_t>(fadeIn > 0.0) + static_cast<std::size_t>(fadeOut > 0.0));
    if (fadeIn > 0.0) addFade(clip, item.fadeIn, false, fadeIn, input.sampleRate);
    if (fadeOut > 0.0) addFade(clip, item.fadeOut, true, fadeOut, input.sampleRate);
}

}  // namespace

// An empty envelope means unity gain. Between the points (0 s, 1.0) and (2 s, 0.0), the time 0.5 s
// gives 0.75.
double envelopeValue(const RPPEnvelope& points, double seconds) {
    if (points.empty()) return 1.0;
    if (seconds <= points.front().position) return points.front().value;
    if (seconds >= points.back().position) return points.back().value;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].position < seconds) continue;
        const auto& a = points[i - 1];
        const auto& b = points[i];
        const double span = b.position - a.position;
        if (span <= 0.0) return b.value;
        return a.value + (b.value - a.value) * (seconds - a.position) / span;
    }
    return points.back().value;
}

// Curve types 1 to 4 map to fixed slopes, whose sign turns round for a fade-out, and 5 and 6 to
// equal power. Other types use the fade's own shape, rounded and held within -3 to 3, so 3.6 gives
// 3.
FadeShape fadeShape(const RPPFade& fade, bool isFadeOut) {
    const double d = isFadeOut ? -1.0 : 1.0;
    const double k = std::floor(fade.curveType) - 1.0;
    if (k == 0.0) return {"equal_gain", -d};
    if (k == 1.0) return {"equal_gain", d};
    if (k == 2.0) return {"equal_gain", -2.0 * d};
    if (k == 3.0) return {"equal_gain", 2.0 * d};
    if (k == 4.0 || k == 5.0) return {"equal_power", 0.0};
    const double n = std::isfinite(fade.shape) ? std::round(fade.shape) : 0.0;
    return {"equal_gain", std::clamp(n, -3.0, 3.0)};
}

Result project(Input input) {
    Result result;
    Extras extras = projectInto(std::move(input), result.clip);
    result.takeMediaPaths = std::move(extras.takeMediaPaths);
    result.diagnostics = std::move(extras.diagnostics);
    return result;
}

// Needs a non-null item and a clip still at its defaults, because several steps write a field only
// when the item differs from the default.
Extras projectInto(Input input, QRBNestedClip& clip) {
    const RPPItem& item = *input.item;
    Extras result;
    clip.sourceFile = std::move(input.sourceFile);
    clip.sourcePoolID = std::move(input.sourcePoolID);
    clip.start = input.startSamples;
    clip.end = input.endSamples;
    clip.sourceIn = input.sourceInSamples;
    clip.playRate = 1.0;
    applySyncOffset(item, input.sampleRate, clip);
    // A missing beat code is looked up as -1, and a code with no matching mode falls back to the
    // default mode.
    clip.timebaseMode = QRBTimebaseMode::fromRPPCode(item.beat.value_or(-1)).value_or(QRBTimebaseMode{});
    if (input.useLaneIndex) clip.sourceLane = item.laneIndex;
    // Video items keep play rate 1.0 and get no pitch, pan or takes.
    if (!input.isVideoItem) {
        clip.playRate = item.playRate;
        clip.preservePitch = item.preservePitch == 1;
        clip.pitchSemis = item.pitchOffset;
        clip.clipPan = item.pan;
        applyTakes(input, clip, result.takeMediaPaths);
    }
    clip.tickPosition = input.tickPosition;
    clip.name = clipName(input);
    // Must come before applyGain, which can turn the mute on for a silent item; set afterwards,
    // this would undo it.
    clip.muted = item.mute;
    clip.loop = item.loop;
    applyChanMode(item.chanMode, clip, result.diagnostics);
    applyGain(input, clip);
    applyColor(item.color, clip);
    applyFades(input, clip, result.diagnostics);
    return result;
}

}  // namespace RPPToQRBItemProjection
