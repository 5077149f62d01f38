/*
 * Collects notes on what a target renders only approximately, by reading the session and building
 * sentences. The crossfade pass gathers identity texts of affected fades in sets and reports their
 * sizes, so a fade met on two clips counts once. The pan-law pass first settles one law for the
 * target, then measures the tracks and surround panners against it. One set of already reported
 * laws is carried through all tracks, which is why these notes name a law and not a track.
 */
#include "VantrelCore/Rules/QRBFidelityNotes.h"

#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelCore/Rules/CPRPanLaw.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace QRBFidelityNotes {
namespace {

// Absorbs floating-point noise in midpoints and sample counts, and decides when a depth counts as
// 0 dB. It is far finer than panLawToleranceDB, which compares two laws.
constexpr double kEpsilon = 0.000001;

// An exact text of a double: equal texts exactly for equal bit patterns.
std::string exactText(double value) { return std::to_string(std::bit_cast<std::uint64_t>(value)); }

// A crossfade shared by two clips carries one source index; without one, its content identifies it.
std::string crossfadeIdentity(const QRBFade& fade) {
    // The prefixes keep an index from matching a content text. Absent optional values are written
    // as -1 or as empty text, so two fades without an index match only when all five parts agree.
    if (fade.sourceIndex >= 0) return "index:" + std::to_string(fade.sourceIndex);
    return "content:" + std::to_string(fade.start) + "|" + std::to_string(fade.duration) + "|" +
           std::to_string(fade.crossfadeForm.value_or(-1)) + "|" + exactText(fade.crossfadeMid.value_or(-1.0)) + "|" +
           fade.presetType.value_or("");
}

// A form or preset counts by being present, whatever its value. A midpoint counts only when off
// centre: 0.5 passes silently, 0.6 is reported.
bool hasUnsupportedDetail(const QRBFade& fade) {
    return fade.crossfadeForm || fade.presetType ||
           (fade.crossfadeMid && std::abs(*fade.crossfadeMid - 0.5) > kEpsilon);
}

// An exact duration of 480.5 samples is half a sample from the nearest whole number and counts;
// 480.0 does not, and neither does a fade without an exact duration.
bool hasFractionalOverlap(const QRBFade& fade) {
    return fade.exactDurationSamples &&
           std::abs(*fade.exactDurationSamples - std::round(*fade.exactDurationSamples)) > kEpsilon;
}

// The compiler cannot check the format against the arguments through this template, so callers
// must match them by hand and pass strings as c_str(). Text beyond 511 characters is cut off,
// still terminated.
template <class... Args>
std::string formatted(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The law a target applies to every track, and whether that is Equal Power.
struct TargetLaw {
    double depth = -3.0;
    // When set, no depth counts as a match, so even an override equal to `depth` is noted.
    bool equalPower = false;
};

std::string trackNote(double depth, const char* phrase, const std::string& target, double targetDepth) {
    return formatted(
        "Track pan law %.2f dB (%s) cannot be represented by %s; the target uses its %.1f dB session law only.", depth,
        phrase, target.c_str(), targetDepth);
}

std::string surroundNote(double depth, const std::string& target, double targetDepth) {
    return formatted(
        "ReaSurroundPan internal law %.2f dB cannot be represented by %s; the native target panner uses the %.1f dB "
        "session law.",
        depth, target.c_str(), targetDepth);
}

// `reported` must be the same set for every track of a session; a fresh one per track would repeat
// the same law for each track that uses it.
void addTrackNotes(const QRBTrack& track, double sessionDepth, const TargetLaw& law, const std::string& target,
                   std::set<std::string>& reported, std::vector<QRBPanLawNote>& notes) {
    const bool hasSurround = !track.surroundPan.empty();
    if (track.panLaw) {
        std::optional<std::pair<double, const char*>> trackDepth;
        if (hasSurround) {
            // Beside a surround panner the track pan is an extra stage, so it is compared with 0
            // dB instead of the target's law. Without a depth of its own it takes the session's.
            const double depth = track.panLaw->depthDB.value_or(sessionDepth);
            if (std::abs(depth) > kEpsilon) trackDepth = {depth, "the additional Reaper track-pan stage"};
        } else if (track.panLaw->depthDB) {
            const double depth = *track.panLaw->depthDB;
            // With a target law of -3.0 dB, an override of -3.05 is within tolerance and gives no
            // note, while -4.5 does.
            if (law.equalPower || std::abs(depth - law.depth) > panLawToleranceDB()) {
                trackDepth = {depth, "the per-track override"};
            }
        }
        // The suffix lets one depth be noted once as a surround stage and once as a plain
        // override, since the two sentences differ. The insert runs only when there is a depth to
        // report.
        if (trackDepth &&
            reported.insert("track:" + exactText(trackDepth->first) + (hasSurround ? ":surround" : ":plain")).second) {
            notes.push_back(
                {"Track pan law", std::nullopt, trackNote(trackDepth->first, trackDepth->second, target, law.depth)});
        }
    }
    // Panners are checked even when the track has no pan law of its own.
    for (const auto& panner : track.surroundPan) {
        if (!panner.panDepthDB) continue;
        const double depth = *panner.panDepthDB;
        if (!law.equalPower && std::abs(depth - law.depth) <= panLawToleranceDB()) continue;
        if (reported.insert("surround:" + exactText(depth)).second) {
            notes.push_back({"Surround pan law", std::nullopt, surroundNote(depth, target, law.depth)});
        }
    }
}

}  // namespace

std::vector<std::string> crossfadeFidelityNotes(const QRBSession& session, std::string_view target) {
    std::set<std::string> unsupported;
    std::set<std::string> fractional;
    // A fade can enter both sets, because unsupported detail and a fractional overlap are separate
    // losses.
    auto visit = [&](const QRBNestedClip& clip) {
        for (const auto& fade : clip.fades) {
            if (fade.direction != "crossfade") continue;
            if (hasUnsupportedDetail(fade)) unsupported.insert(crossfadeIdentity(fade));
            if (hasFractionalOverlap(fade)) fractional.insert(crossfadeIdentity(fade));
        }
    };
    for (const auto& track : session.tracks) {
        for (const auto& clip : track.clips) visit(clip);
        for (const auto& playlist : track.playlists) {
            for (const auto& clip : playlist.clips) visit(clip);
        }
    }

    std::vector<std::string> notes;
    if (!unsupported.empty()) {
        notes.push_back(std::to_string(unsupported.size()) +
                        " crossfade(s) contain Cubase/Nuendo form, preset, or asymmetric midpoint data that the " +
                        std::string(target) +
                        " adapter cannot preserve yet; they are written using the closest equal-gain/equal-power "
                        "curve.");
    }
    if (UnicodeText::uppercased(target) == "PTX" && !fractional.empty()) {
        notes.push_back(std::to_string(fractional.size()) +
                        " crossfade(s) have a fractional-sample overlap; PTX currently rounds the duration to whole "
                        "samples.");
    }
    return notes;
}

double nearestPTXPanLawDB(double depth) {
    // Without this test 0 dB would end up at -2.5, the closest candidate, instead of the default.
    if (!std::isfinite(depth) || std::abs(depth) < kEpsilon) return -3.0;
    double best = -3.0;
    for (const double candidate : {-2.5, -4.5, -6.0}) {
        // The strict comparison keeps the earlier value on a tie: -2.75 is 0.25 from both -3.0 and
        // -2.5 and stays at -3.0.
        if (std::abs(candidate - depth) < std::abs(best - depth)) best = candidate;
    }
    return best;
}

std::vector<QRBPanLawNote> panLawFidelityNotes(const QRBSession& session, std::string_view target) {
    const std::string upper = UnicodeText::uppercased(target);
    const bool sessionEqualPower = session.panLaw && session.panLaw->isEqualPower();
    const double sessionDepth = session.panLaw && session.panLaw->depth ? *session.panLaw->depth : -3.0;

    std::vector<QRBPanLawNote> notes;
    TargetLaw law;
    // `equalPower` stays false for PTX even in an Equal Power session, so its tracks are compared
    // by depth alone.
    if (upper == "PTX") {
        law.depth = nearestPTXPanLawDB(sessionDepth);
        if (sessionEqualPower) {
            notes.push_back({"Session pan law", std::nullopt,
                             "Session Equal Power pan-law mode cannot be represented by " + upper +
                                 "; using the target's -3.0 dB law."});
        }
        // A 0 dB law (REAPER's default: a centred track at full level) is a
        // change too: Pro Tools holds none above -2.5 dB, and a centred mono
        // track plays 3 dB quieter.
        if (std::abs(sessionDepth - law.depth) > panLawToleranceDB()) {
            notes.push_back({"Session pan law", std::nullopt,
                             formatted("Session pan law %.2f dB is not available in PTX; using %.1f dB.", sessionDepth,
                                       law.depth)});
        }
    } else if (upper == "CPR" || upper == "NPR") {
        // These targets get no session note; the law chosen here only serves as the yardstick for
        // tracks and panners.
        law = sessionEqualPower ? TargetLaw{.depth = -3.0, .equalPower = true}
                                : TargetLaw{.depth = panLawCodeFromDecibels(sessionDepth).decibels};
    } else {
        return {};
    }

    // Filled in track order, so the first track with a given law decides where its note stands.
    std::set<std::string> reported;
    for (const auto& track : session.tracks) addTrackNotes(track, sessionDepth, law, upper, reported, notes);
    return notes;
}

}  // namespace QRBFidelityNotes
