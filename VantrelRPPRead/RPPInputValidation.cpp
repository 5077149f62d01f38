#include "VantrelRPPRead/RPPInputValidation.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>

namespace RPPInputValidation {

InvalidNumber::InvalidNumber(std::string path, std::string reason)
    : RPPReadError(Code::invalidNumber, "Invalid Reaper project value at " + path + ": " + reason),
      path(std::move(path)),
      reason(std::move(reason)) {}

UnsupportedValue::UnsupportedValue(RPPUnsupportedValue value, std::optional<std::string> file)
    : RPPReadError(Code::unsupportedValue, "The REAPER project " + (file ? *file + " " : std::string()) +
                                               "holds a value the conversion cannot carry at line " +
                                               std::to_string(value.line) + ": \"" + value.text + "\" (" +
                                               value.reason + ")."),
      value(std::move(value)),
      file(std::move(file)) {}

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kPanScale = 100.0;
constexpr double kUnitScale = 1.0;
constexpr double kQuarterNoteScale = kQRBTicksPerQuarterNote;

// Paths are only built for the value being checked, so a project that passes
// allocates one short string per record rather than per number.
std::string at(const std::string& prefix, std::string_view field) {
    std::string path = prefix;
    path.push_back('.');
    path.append(field);
    return path;
}

std::string indexed(const std::string& prefix, std::size_t index) {
    return prefix + "[" + std::to_string(index) + "]";
}

void checkFinite(double x, const std::string& prefix, std::string_view field) {
    if (!std::isfinite(x)) throw InvalidNumber(at(prefix, field), "must be finite");
}

void checkNumber(double x, double scale, const std::string& prefix, std::string_view field) {
    checkFinite(x, prefix, field);
    if (!std::isfinite(scale) || !(scale > 0.0) || std::fabs(x) > kTwoTo63 / scale) {
        throw InvalidNumber(at(prefix, field), "is outside the supported conversion range");
    }
}

void checkBPM(double x, const std::string& prefix) {
    checkFinite(x, prefix, "bpm");
    if (!(x > 0.0)) throw InvalidNumber(at(prefix, "bpm"), "must be greater than zero");
}

// Each point: position as a time, value with the given scale.
void checkEnvelope(const RPPEnvelope& points, const std::string& path, double timeScale, double valueScale) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        const auto& point = points[k];
        if (std::isfinite(point.position) && std::isfinite(point.value) &&
            std::fabs(point.position) <= kTwoTo63 / timeScale && std::fabs(point.value) <= kTwoTo63 / valueScale) {
            continue;  // the common case, without building a path
        }
        const std::string prefix = indexed(path, k);
        checkNumber(point.position, timeScale, prefix, "position");
        checkNumber(point.value, valueScale, prefix, "value");
    }
}

double timeScaleOf(const RPPProject& project) {
    const double rate = project.sampleRate < 1 ? 1.0 : static_cast<double>(project.sampleRate);
    // A tempo that is not finite counts as no tempo: were it taken as the
    // maximum, its tick rate would drop to 0 and widen the range of positions
    // to the sample rate's, past what the finite tempi can turn into ticks.
    double maxBPM = 0.0;
    if (std::isfinite(project.tempo)) maxBPM = project.tempo;
    for (const auto& point : project.tempoEnvelope) {
        if (std::isfinite(point.bpm) && point.bpm > maxBPM) maxBPM = point.bpm;
    }
    double tickRate = maxBPM / 60.0 * kQuarterNoteScale;
    if (!std::isfinite(tickRate)) tickRate = 0.0;
    return std::max(rate, tickRate);
}

void validateFade(const RPPFade& fade, const std::string& prefix, double timeScale) {
    checkNumber(fade.time, timeScale, prefix, "time");
    checkNumber(fade.shape, kUnitScale, prefix, "shape");
    checkNumber(fade.curveType, kUnitScale, prefix, "curveType");
}

void validateItem(const RPPItem& item, const std::string& prefix, double timeScale) {
    checkNumber(item.position, timeScale, prefix, "position");
    checkNumber(item.length, timeScale, prefix, "length");
    checkNumber(item.soffs, timeScale, prefix, "soffs");
    checkFinite(item.volume, prefix, "volume");
    checkNumber(item.pan, kPanScale, prefix, "pan");
    checkFinite(item.ypos, prefix, "ypos");
    checkFinite(item.playRate, prefix, "playRate");
    checkFinite(item.pitchOffset, prefix, "pitchOffset");
    checkNumber(item.midiSoffsQN, kQuarterNoteScale, prefix, "midiSoffsQN");
    validateFade(item.fadeIn, at(prefix, "fadeIn"), timeScale);
    validateFade(item.fadeOut, at(prefix, "fadeOut"), timeScale);
    checkEnvelope(item.volumeEnvelope, at(prefix, "volumeEnvelope"), timeScale, kUnitScale);
    for (std::size_t k = 0; k < item.takes.size(); ++k) {
        const auto& take = item.takes[k];
        const std::string takePath = indexed(at(prefix, "takes"), k);
        checkNumber(take.soffs, timeScale, takePath, "soffs");
        checkFinite(take.volume, takePath, "volume");
        checkNumber(take.pan, kPanScale, takePath, "pan");
    }
}

void validateReceives(const RPPTrack& track, const std::string& prefix, double timeScale) {
    for (std::size_t j = 0; j < track.auxRecvs.size(); ++j) {
        const auto& receive = track.auxRecvs[j];
        const std::string path = indexed(at(prefix, "auxRecvs"), j);
        checkFinite(receive.volume, path, "volume");
        checkNumber(receive.pan, kPanScale, path, "pan");
        checkEnvelope(receive.volEnvelope, at(path, "volEnvelope"), timeScale, kUnitScale);
        checkEnvelope(receive.panEnvelope, at(path, "panEnvelope"), timeScale, kPanScale);
        checkEnvelope(receive.muteEnvelope, at(path, "muteEnvelope"), timeScale, kUnitScale);
    }
}

void validateTrack(const RPPTrack& track, const std::string& prefix, double timeScale) {
    checkFinite(track.volume, prefix, "volume");
    checkNumber(track.pan, kPanScale, prefix, "pan");
    checkNumber(track.width, kPanScale, prefix, "width");
    if (track.panLawGain) checkFinite(*track.panLawGain, prefix, "panLawGain");
    for (std::size_t k = 0; k < track.fxWets.size(); ++k) {
        if (track.fxWets[k] && !std::isfinite(*track.fxWets[k])) {
            throw InvalidNumber(indexed(at(prefix, "fxWets"), k), "must be finite");
        }
    }
    for (std::size_t k = 0; k < track.hwOuts.size(); ++k) {
        const std::string path = indexed(at(prefix, "hwOuts"), k);
        checkFinite(track.hwOuts[k].volume, path, "volume");
        checkNumber(track.hwOuts[k].pan, kPanScale, path, "pan");
    }
    checkEnvelope(track.volumeEnvelope, at(prefix, "volumeEnvelope"), timeScale, kUnitScale);
    checkEnvelope(track.panEnvBalance, at(prefix, "panEnvBalance"), timeScale, kPanScale);
    checkEnvelope(track.panEnvDualL, at(prefix, "panEnvDualL"), timeScale, kPanScale);
    checkEnvelope(track.panEnvelopeR, at(prefix, "panEnvelopeR"), timeScale, kPanScale);
    checkEnvelope(track.muteEnvelope, at(prefix, "muteEnvelope"), timeScale, kUnitScale);
    for (const auto& [plugin, parameters] : track.fxParmEnvs) {
        for (const auto& [parameter, points] : parameters) {
            const std::string path =
                at(prefix, "fxParmEnvs") + "[" + std::to_string(plugin) + "][" + std::to_string(parameter) + "]";
            checkEnvelope(points, path, timeScale, kUnitScale);
        }
    }
    validateReceives(track, prefix, timeScale);
    for (std::size_t j = 0; j < track.items.size(); ++j) {
        validateItem(track.items[j], indexed(at(prefix, "items"), j), timeScale);
    }
}

}  // namespace

void validate(const RPPProject& project, const ConversionCancellationToken* cancellation) {
    if (project.unsupportedValue) throw UnsupportedValue(*project.unsupportedValue, std::nullopt);
    const std::string root = "$";
    const double timeScale = timeScaleOf(project);
    checkFinite(project.tempo, root, "tempo");
    checkFinite(project.panLaw, root, "panLaw");
    checkNumber(project.projOffs, timeScale, root, "projOffs");
    if (project.masterVolume) checkFinite(*project.masterVolume, root, "masterVolume");
    for (std::size_t k = 0; k < project.masterHWOuts.size(); ++k) {
        const std::string path = indexed("$.masterHWOuts", k);
        checkFinite(project.masterHWOuts[k].volume, path, "volume");
        checkNumber(project.masterHWOuts[k].pan, kPanScale, path, "pan");
    }
    for (std::size_t k = 0; k < project.markers.size(); ++k) {
        checkNumber(project.markers[k].position, timeScale, indexed("$.markers", k), "position");
    }
    for (std::size_t k = 0; k < project.tempoEnvelope.size(); ++k) {
        const std::string path = indexed("$.tempoEnvelope", k);
        checkNumber(project.tempoEnvelope[k].position, timeScale, path, "position");
        checkBPM(project.tempoEnvelope[k].bpm, path);
    }
    for (std::size_t i = 0; i < project.tracks.size(); ++i) {
        if (cancellation != nullptr) cancellation->throwIfCancelled();
        validateTrack(project.tracks[i], indexed("$.tracks", i), timeScale);
    }
}

}  // namespace RPPInputValidation
