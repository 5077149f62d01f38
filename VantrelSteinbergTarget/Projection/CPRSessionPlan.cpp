/*
 * Turns a document's global settings into the Plan that projectSession copies into the project
 * description. planSteinbergSession settles the frame-rate code first, because both the default
 * time display and the pull factor for start and length come from it. Pan law follows, and then
 * the notes of the shared rule modules are gathered into warnings, media warnings and infos in a
 * fixed order. Everything works on arguments and constants, with no state kept between calls.
 */
#include "VantrelSteinbergTarget/Projection/CPRSessionPlan.h"

#include "VantrelCore/Rules/CPRPanLaw.h"
#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Rules/QRBFidelityNotes.h"
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace QRBToSteinbergSessionAdapter {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    // The unsigned char cast matters: std::toupper is undefined for a negative char, which a
    // non-ASCII byte can be.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// dropCode repeats code where a rate has no separate drop-frame code; only 29.97 and 30 differ.
struct RateCode {
    double rate;
    std::int64_t code;
    std::int64_t dropCode;
};

// Neighbouring rates lie at least 0.024 apart, so the 0.01 tolerance in frameRateCode lets at most
// one entry match and the order is free.
constexpr std::array<RateCode, 9> kRateCodes = {{
    {23.976, 12, 12},
    {24.975, 13, 13},
    {24.0, 2, 2},
    {25.0, 3, 3},
    {29.97, 4, 6},
    {30.0, 5, 7},
    {50.0, 14, 14},
    {59.94, 15, 15},
    {60.0, 16, 16},
}};

constexpr double kPanLawNoteToleranceDB = 0.1;

}  // namespace

std::int64_t frameRateCode(const std::optional<QRBFrameRate>& rate) {
    if (!rate || rate->den == 0)
        return 2;
    // Divided as doubles, since rates come as fractions: 30000/1001 gives 29.97003, which matches
    // 29.97 and yields 4, or 6 with drop set.
    const double value = static_cast<double>(rate->num) / static_cast<double>(rate->den);
    for (const RateCode& entry : kRateCodes)
        if (std::fabs(entry.rate - value) < 0.01)
            return rate->drop ? entry.dropCode : entry.code;
    return 2;
}

double frameRatePullFactor(std::int64_t code) {
    return code == 4 || code == 12 || code == 13 || code == 15 ? 1.001 : 1.0;
}

Plan planSteinbergSession(const QRBSession& session, std::string_view target) {
    Plan plan;
    plan.bitDepth = session.bitDepth;
    plan.frameRateCode = frameRateCode(session.frameRate);
    plan.mainTimeScale = session.mainTimeScale;
    plan.barDisplayOffset = session.barDisplayOffset.value_or(0);
    plan.timeDisplayCode = plan.frameRateCode;
    if (session.mainTimeScale) {
        switch (*session.mainTimeScale) {
        case 0: plan.timeDisplayCode = 0; break;
        case 1: plan.timeDisplayCode = 1; break;
        case 3: plan.timeDisplayCode = 9; break;
        case 4: plan.timeDisplayCode = 10; break;
        default: break;
        }
    }
    // Must follow the switch, as a bar offset overrides the chosen scale: time scale 1 with offset
    // 4 ends at display code 0, not 1.
    if (plan.barDisplayOffset != 0)
        plan.timeDisplayCode = 0;

    std::optional<std::string> panLawWarning;
    if (session.panLaw) {
        if (session.panLaw->isEqualPower()) {
            plan.panLawCode = 6;
        } else {
            const double depth = *session.panLaw->depth;
            const CPRPanLawCode code = panLawCodeFromDecibels(depth);
            plan.panLawCode = code.code;
            // Written as a negated <= so that a NaN difference also warns.
            if (!(std::fabs(code.decibels - depth) <= kPanLawNoteToleranceDB)) {
                char text[256];
                std::snprintf(text, sizeof text, "Session pan law %.2f dB is not available in %s; using %.1f dB.", depth,
                              upper(target).c_str(), code.decibels);
                panLawWarning = text;
            }
        }
    }

    const double pull = frameRatePullFactor(plan.frameRateCode);
    // With code 12 (23.976), a start of 3600 s becomes 3603.6 s.
    plan.startSeconds = pull * session.startTcSeconds.value_or(0.0);
    // A zero or negative length counts as none; projectSession then takes the end of the content.
    if (session.lengthSeconds && *session.lengthSeconds > 0) plan.lengthSeconds = pull * *session.lengthSeconds;

    for (std::string& note : QRBConversionNotes::poolOnlyMIDISourceNotes(session, target))
        plan.warnings.push_back(std::move(note));
    for (std::string& note : QRBTargetCapabilityNotes::unknownFrameRateNotes(session, target))
        plan.warnings.push_back(std::move(note));
    // Held until here so that it follows the MIDI source and frame-rate notes.
    if (panLawWarning)
        plan.warnings.push_back(*panLawWarning);
    for (const QRBFidelityNotes::QRBPanLawNote& note : QRBFidelityNotes::panLawFidelityNotes(session, target))
        plan.warnings.push_back(note.track ? *note.track + ": " + note.message : note.message);
    for (std::string& note : QRBTargetCapabilityNotes::offlineMediaNotes(session, target))
        plan.mediaWarnings.push_back(std::move(note));
    for (std::string& note : QRBTargetCapabilityNotes::samplerTrackNotes(session, target))
        plan.infos.push_back(std::move(note));
    for (const QRBConversionNotes::QRBTrackNote& note : QRBTargetCapabilityNotes::timebaseNotes(session, target))
        plan.infos.push_back(note.track + ": " + note.message);
    return plan;
}

}  // namespace QRBToSteinbergSessionAdapter
