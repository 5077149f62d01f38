/*
 * Walks a parsed REAPER project and throws at the first value that is not finite, or too large to
 * be scaled to samples, ticks or another integer unit, so that later conversion can rely on these
 * limits. One time scale is worked out up front from the sample rate and tempi and handed down
 * through tracks, items, fades, takes, receives and envelopes. A path grows by one link per level
 * alongside it, so a failure names the exact value. Nothing in the project is changed, and no
 * state outlasts the call.
 */
#include "VantrelRPPRead/RPPInputValidation.h"

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>

namespace RPPInputValidation {

// The base is initialised before the members, so the message is built from the parameters while
// they still hold their text; only then are they moved into the fields.
InvalidNumber::InvalidNumber(std::string path, std::string reason)
    : RPPReadError(Code::invalidNumber, "Invalid Reaper project value at " + path + ": " + reason),
      path(std::move(path)),
      reason(std::move(reason)) {}

// Without a file the message runs "The REAPER project holds a value"; with one, the name and a
// space come before "holds". The base reads value and file before the members take them over.
UnsupportedValue::UnsupportedValue(RPPUnsupportedValue value, std::optional<std::string> file)
    : RPPReadError(Code::unsupportedValue, "The REAPER project " + (file ? *file + " " : std::string()) +
                                               "holds a value the conversion cannot carry at line " +
                                               std::to_string(value.line) + ": \"" + value.text + "\" (" +
                                               value.reason + ")."),
      value(std::move(value)),
      file(std::move(file)) {}

namespace {

// Two to the 63rd is exact as a double, whereas the largest signed 64-bit integer is not and would
// round up to this same number.
constexpr double kTwoTo63 = 9223372036854775808.0;
// The check on pans and widths is one of magnitude, not of musical sense: anything up to about
// 9.2e16 passes.
constexpr double kPanScale = 100.0;
constexpr double kUnitScale = 1.0;
constexpr double kQuarterNoteScale = kQRBTicksPerQuarterNote;

// Paths are links on the stack, turned into text only for the value that fails,
// so a project that passes builds no path text at all.
using Path = QRBJSONPath;

void checkFinite(double x, const Path& at, std::string_view field) {
    if (!std::isfinite(x)) throw InvalidNumber((at / field).text(), "must be finite");
}

// The finite check has to come first: a NaN compares false with the limit and would slip through
// the range test, and an infinity would be reported as out of range. Kept out of line so that the
// inlined fast test stays small.
[[gnu::noinline]] void refuseNumber(double x, double scale, const Path& at, std::string_view field) {
    checkFinite(x, at, field);
    // Written as a negation so that a NaN scale is refused as well as zero and negative ones.
    if (!std::isfinite(scale) || !(scale > 0.0) || std::fabs(x) > kTwoTo63 / scale) {
        throw InvalidNumber((at / field).text(), "is outside the supported conversion range");
    }
}

// Every number of an item passes here, nearly all well inside the range: the
// conditions under which refuseNumber throws nothing, tested at once, let a
// value pass without a call; any other takes the checks in their order, which
// name the first that fails.
inline void checkNumber(double x, double scale, const Path& at, std::string_view field) {
    if (std::isfinite(x) && std::isfinite(scale) && scale > 0.0 && std::fabs(x) <= kTwoTo63 / scale) return;
    refuseNumber(x, scale, at, field);
}

void checkBPM(double x, const Path& at) {
    checkFinite(x, at, "bpm");
    // Zero and negative tempi are finite, so they need this test of their own.
    if (!(x > 0.0)) throw InvalidNumber((at / "bpm").text(), "must be greater than zero");
}

// Each point: position as a time, value with the given scale.
void checkEnvelope(const RPPEnvelope& points, const Path& path, double timeScale, double valueScale) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        const auto& point = points[k];
        const Path at = path / k;
        checkNumber(point.position, timeScale, at, "position");
        checkNumber(point.value, valueScale, at, "value");
    }
}

// Gives the larger of samples per second and ticks per second at the fastest tempo, since the
// larger scale sets the tighter limit on times. At 48000 with a slower tick rate, times up to
// about 1.92e14 seconds pass.
double timeScaleOf(const RPPProject& project) {
    // A missing or negative sample rate counts as 1, which keeps the result at 1 or more, as
    // checkNumber needs a positive scale.
    const double rate = project.sampleRate < 1 ? 1.0 : static_cast<double>(project.sampleRate);
    // A tempo that is not finite counts as no tempo: were it taken as the
    // maximum, its tick rate would drop to 0 and widen the range of positions
    // to the sample rate's, past what the finite tempi can turn into ticks.
    double maxBPM = 0.0;
    if (std::isfinite(project.tempo)) maxBPM = project.tempo;
    for (const auto& point : project.tempoEnvelope) {
        // Points skipped here are not accepted: validate refuses them later through checkBPM,
        // under their own path.
        if (std::isfinite(point.bpm) && point.bpm > maxBPM) maxBPM = point.bpm;
    }
    // Beats per minute over 60 gives quarter notes per second: 120 makes 2, times the ticks in
    // each.
    double tickRate = maxBPM / 60.0 * kQuarterNoteScale;
    // A huge finite tempo can overflow the product; an infinite scale would make checkNumber
    // refuse each time, even zero.
    if (!std::isfinite(tickRate)) tickRate = 0.0;
    return std::max(rate, tickRate);
}

void validateFade(const RPPFade& fade, const Path& at, double timeScale) {
    checkNumber(fade.time, timeScale, at, "time");
    checkNumber(fade.shape, kUnitScale, at, "shape");
    checkNumber(fade.curveType, kUnitScale, at, "curveType");
}

// Where a value is only checked for being finite, zero and negative numbers pass, a play rate
// included. Positions may be negative too, since the limit is on the magnitude.
void validateItem(const RPPItem& item, const Path& at, double timeScale) {
    checkNumber(item.position, timeScale, at, "position");
    checkNumber(item.length, timeScale, at, "length");
    checkNumber(item.soffs, timeScale, at, "soffs");
    checkFinite(item.volume, at, "volume");
    checkNumber(item.pan, kPanScale, at, "pan");
    checkFinite(item.ypos, at, "ypos");
    checkFinite(item.playRate, at, "playRate");
    checkFinite(item.pitchOffset, at, "pitchOffset");
    // This offset is already in quarter notes, so it takes the ticks per quarter note directly and
    // no tempo.
    checkNumber(item.midiSoffsQN, kQuarterNoteScale, at, "midiSoffsQN");
    validateFade(item.fadeIn, at / "fadeIn", timeScale);
    validateFade(item.fadeOut, at / "fadeOut", timeScale);
    checkEnvelope(item.volumeEnvelope, at / "volumeEnvelope", timeScale, kUnitScale);
    const Path takes = at / "takes";
    for (std::size_t k = 0; k < item.takes.size(); ++k) {
        const auto& take = item.takes[k];
        const Path takeAt = takes / k;
        checkNumber(take.soffs, timeScale, takeAt, "soffs");
        checkFinite(take.volume, takeAt, "volume");
        checkNumber(take.pan, kPanScale, takeAt, "pan");
    }
}

void validateReceives(const RPPTrack& track, const Path& at, double timeScale) {
    const Path receives = at / "auxRecvs";
    for (std::size_t j = 0; j < track.auxRecvs.size(); ++j) {
        const auto& receive = track.auxRecvs[j];
        const Path receiveAt = receives / j;
        checkFinite(receive.volume, receiveAt, "volume");
        checkNumber(receive.pan, kPanScale, receiveAt, "pan");
        checkEnvelope(receive.volEnvelope, receiveAt / "volEnvelope", timeScale, kUnitScale);
        checkEnvelope(receive.panEnvelope, receiveAt / "panEnvelope", timeScale, kPanScale);
        checkEnvelope(receive.muteEnvelope, receiveAt / "muteEnvelope", timeScale, kUnitScale);
    }
}

void validateTrack(const RPPTrack& track, const Path& at, double timeScale) {
    checkFinite(track.volume, at, "volume");
    checkNumber(track.pan, kPanScale, at, "pan");
    checkNumber(track.width, kPanScale, at, "width");
    if (track.panLawGain) checkFinite(*track.panLawGain, at, "panLawGain");
    const Path wets = at / "fxWets";
    for (std::size_t k = 0; k < track.fxWets.size(); ++k) {
        // The element itself is the value, with no field name to add, so checkFinite does not fit.
        // Absent entries are skipped but still counted, which keeps the index in the path true to
        // the list.
        if (track.fxWets[k] && !std::isfinite(*track.fxWets[k])) throw InvalidNumber((wets / k).text(), "must be finite");
    }
    const Path outputs = at / "hwOuts";
    for (std::size_t k = 0; k < track.hwOuts.size(); ++k) {
        const Path outputAt = outputs / k;
        checkFinite(track.hwOuts[k].volume, outputAt, "volume");
        checkNumber(track.hwOuts[k].pan, kPanScale, outputAt, "pan");
    }
    checkEnvelope(track.volumeEnvelope, at / "volumeEnvelope", timeScale, kUnitScale);
    checkEnvelope(track.panEnvBalance, at / "panEnvBalance", timeScale, kPanScale);
    checkEnvelope(track.panEnvDualL, at / "panEnvDualL", timeScale, kPanScale);
    checkEnvelope(track.panEnvelopeR, at / "panEnvelopeR", timeScale, kPanScale);
    checkEnvelope(track.muteEnvelope, at / "muteEnvelope", timeScale, kUnitScale);
    const Path parameterEnvelopes = at / "fxParmEnvs";
    for (const auto& [plugin, parameters] : track.fxParmEnvs) {
        // Keys are positions in a chain and parameter numbers, never negative.
        const Path pluginAt = parameterEnvelopes / static_cast<std::size_t>(plugin);
        for (const auto& [parameter, points] : parameters) {
            checkEnvelope(points, pluginAt / static_cast<std::size_t>(parameter), timeScale, kUnitScale);
        }
    }
    validateReceives(track, at, timeScale);
    const Path items = at / "items";
    for (std::size_t j = 0; j < track.items.size(); ++j) validateItem(track.items[j], items / j, timeScale);
}

}  // namespace

// Returns quietly if all values pass. Only the first failure is reported, in the order of the
// checks below.
void validate(const RPPProject& project, const ConversionCancellationToken* cancellation) {
    // Comes before all number checks, so an unsupported value wins over a bad number elsewhere.
    if (project.unsupportedValue) throw UnsupportedValue(*project.unsupportedValue, std::nullopt);
    const Path root;
    // Runs before the tempo is checked, which is why timeScaleOf has to cope with tempi that are
    // not finite.
    const double timeScale = timeScaleOf(project);
    checkFinite(project.tempo, root, "tempo");
    checkFinite(project.panLaw, root, "panLaw");
    checkNumber(project.projOffs, timeScale, root, "projOffs");
    if (project.masterVolume) checkFinite(*project.masterVolume, root, "masterVolume");
    const Path masterOutputs = root / "masterHWOuts";
    for (std::size_t k = 0; k < project.masterHWOuts.size(); ++k) {
        const Path at = masterOutputs / k;
        checkFinite(project.masterHWOuts[k].volume, at, "volume");
        checkNumber(project.masterHWOuts[k].pan, kPanScale, at, "pan");
    }
    const Path markers = root / "markers";
    for (std::size_t k = 0; k < project.markers.size(); ++k) {
        checkNumber(project.markers[k].position, timeScale, markers / k, "position");
    }
    const Path tempoEnvelope = root / "tempoEnvelope";
    for (std::size_t k = 0; k < project.tempoEnvelope.size(); ++k) {
        const Path at = tempoEnvelope / k;
        checkNumber(project.tempoEnvelope[k].position, timeScale, at, "position");
        checkBPM(project.tempoEnvelope[k].bpm, at);
    }
    const Path tracks = root / "tracks";
    for (std::size_t i = 0; i < project.tracks.size(); ++i) {
        // Asked once before each track, so a cancellation during a long track takes effect at the
        // next one. A null token means the check cannot be cancelled.
        if (cancellation != nullptr) cancellation->throwIfCancelled();
        validateTrack(project.tracks[i], tracks / i, timeScale);
    }
}

}  // namespace RPPInputValidation
