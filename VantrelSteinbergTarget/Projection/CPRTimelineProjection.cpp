/*
 * Builds the timeline of a project from a session: tempo points and signatures are put in order
 * and cleared of values the project cannot hold, then markers are sorted into lanes. The cleaned
 * tempo points go through CPRTempoMap to get anchors, and those anchors give the seconds of each
 * written tempo point. The finished signatures are also used to measure where each meter would
 * start in whole bars, which only produces warnings and changes no output. Marker colours go
 * through the caller's ColourRegistry in the order the markers are converted. Problems are
 * collected as warning texts in the returned Projection.
 */
#include "VantrelSteinbergTarget/Projection/CPRTimelineProjection.h"

#include "VantrelCore/Model/QRBTicks.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

namespace QRBToSteinbergTimelineAdapter {
namespace {

// Kept as a double so that a position between two project ticks survives: document tick 1,000
// becomes project tick 0.5, and 1,440,000 becomes 720.
constexpr double kTicksPerProjectTick = 2000.0;

// NaN and infinity fail the first test, zero and negative tempos the second.
bool usableTempo(double bpm) { return std::isfinite(bpm) && bpm > 0; }

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, and a plain char may be negative for non-ASCII text.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "%g" gives up to six significant digits without trailing zeros, so 120.0 reads "120" in a
// warning. It also prints NaN and infinity, which are among the values reported here.
std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Seconds are filled for every marker, ticks only where the marker has a tick position, and the
// end fields only where it has an end. sampleRate is a divisor and has to be above 0.
CPRMarkerSpec markerSpec(const QRBMarker& marker, bool nuendo, double sampleRate, ColourRegistry& colours) {
    CPRMarkerSpec spec;
    spec.name = marker.name;
    const std::string comment = marker.comments.value_or("");
    if (nuendo) {
        spec.comment = marker.comments;
    } else if (!comment.empty()) {
        // Without a separate comment field the text joins the name: "Verse" with comment "loud"
        // becomes "Verse — loud". A marker without a name takes the comment alone, so no stray
        // dash leads it.
        spec.name = marker.name.empty() ? comment : marker.name + " — " + comment;
    }
    spec.positionSeconds = static_cast<double>(marker.position) / sampleRate;
    if (marker.tickPosition)
        spec.positionTicks = static_cast<double>(*marker.tickPosition) / kTicksPerProjectTick;
    if (marker.end)
        spec.endSeconds = static_cast<double>(*marker.end) / sampleRate;
    if (marker.endTickPosition)
        spec.endTicks = static_cast<double>(*marker.endTickPosition) / kTicksPerProjectTick;
    if (marker.color)
        spec.colorIndex = colours.colourIndex(marker.color->red, marker.color->green, marker.color->blue);
    return spec;
}

// The pointers refer into the vector given to split, which must outlive this struct and stay
// unchanged while it is used.
struct SplitMarkers {
    std::vector<const QRBMarker*> time;
    std::vector<const QRBMarker*> musical;
};

// A marker with a tick position is musical, any other is time-based. Document order is kept within
// each half.
SplitMarkers split(const std::vector<QRBMarker>& markers) {
    SplitMarkers out;
    for (const QRBMarker& marker : markers)
        (marker.tickPosition ? out.musical : out.time).push_back(&marker);
    return out;
}

}  // namespace

Projection projectTimeline(const QRBSession& session, std::string_view target, double sampleRate,
                           ColourRegistry& colours) {
    Projection projection;
    projection.initialTempo = QRBSessionLookups::initialTempoBPM(session);
    // projection.initialTempo keeps the value as looked up, while `initial` is the checked one
    // that the calculations below start from.
    const double initial = usableTempo(projection.initialTempo) ? projection.initialTempo : CPRTempoMap::kFallbackBPM;

    // Tempo: sorted by tick (stable); a point's tempo that is not usable takes the
    // previous usable one.
    projection.tempoMap = session.tempoMap;
    std::stable_sort(projection.tempoMap.begin(), projection.tempoMap.end(),
                     [](const QRBTempoPoint& a, const QRBTempoPoint& b) { return a.tick < b.tick; });
    // anchorPoints, usable and projection.tempoMap share one index: entry i of each describes the
    // same tempo point. Adding or skipping an entry in just one of them would break the loop that
    // writes tempoPoints.
    std::vector<CPRTickTempoPoint> anchorPoints;
    std::vector<double> usable;
    double previous = initial;
    for (std::size_t i = 0; i < projection.tempoMap.size(); ++i) {
        const QRBTempoPoint& point = projection.tempoMap[i];
        double bpm = point.bpm;
        // Tempos 100, 0, 140 become 100, 100, 140. The replacement goes into usable and
        // anchorPoints, while projection.tempoMap keeps the 0 it was given.
        if (!usableTempo(bpm)) {
            projection.warnings.push_back("Tempo " + decimal(bpm) + " BPM at tick " + std::to_string(point.tick) +
                                          " is not a usable tempo — the previous tempo " + decimal(previous) +
                                          " BPM is kept");
            bpm = previous;
        }
        previous = bpm;
        usable.push_back(bpm);
        // The document marks a ramp on the point where it starts, the project on the point where
        // it arrives, so the flag is read from the point before. The first point has none before
        // it and is never a ramp.
        anchorPoints.push_back({.tick480 = static_cast<double>(point.tick) / kTicksPerProjectTick,
                                .bpm = bpm,
                                .ramp = i > 0 && projection.tempoMap[i - 1].linear});
    }
    projection.tempoAnchors = CPRTempoMap::buildTempoAnchorsFromTicks(anchorPoints, initial);
    // Without a tempo map, a project tempo is written only if the session states a tempo;
    // otherwise projectTempo stays empty.
    if (projection.tempoMap.empty()) {
        if (session.tempo)
            projection.projectTempo = initial;
    } else if (projection.tempoMap.size() == 1) {
        // A single point is a fixed tempo, so no tempoPoints are written, whatever its tick is.
        projection.projectTempo = usable.front();
    } else {
        projection.projectTempo = usable.front();
        // Reads tempoAnchors by the same index, which relies on the anchor builder returning one
        // anchor per input point, in order.
        for (std::size_t i = 0; i < projection.tempoMap.size(); ++i) {
            projection.tempoPoints.push_back({.seconds = projection.tempoAnchors[i].seconds,
                                              .bpm = usable[i],
                                              .isRamp = anchorPoints[i].ramp,
                                              .ticks = anchorPoints[i].tick480});
        }
    }

    // Signatures: sorted by bar (stable); a point the project cannot hold is dropped.
    std::vector<QRBMeterPoint> meters;
    for (const QRBMeterPoint& point : session.meterMap) {
        if (point.num <= 0 || point.denom <= 0 || point.bar < 1) {
            projection.warnings.push_back("Time signature " + std::to_string(point.num) + "/" +
                                          std::to_string(point.denom) + " at bar " + std::to_string(point.bar) +
                                          " is not a valid signature — dropped");
            continue;
        }
        meters.push_back(point);
    }
    std::stable_sort(meters.begin(), meters.end(),
                     [](const QRBMeterPoint& a, const QRBMeterPoint& b) { return a.bar < b.bar; });
    // The first meter is carried back to bar 1 so that the project has a signature from its start:
    // a first 3/4 at bar 5 gives 3/4 at bar 1 and again at bar 5. This cannot clash with a real
    // point at bar 1, since none exists in this case.
    if (!meters.empty() && meters.front().bar >= 2)
        projection.signatures.push_back({.bar = 1, .numerator = meters.front().num, .denominator = meters.front().denom});
    for (const QRBMeterPoint& point : meters) {
        // Two signatures at one bar: the later replaces the earlier (a bar holds one).
        if (!projection.signatures.empty() && projection.signatures.back().bar == point.bar) {
            projection.warnings.push_back("Time signature " + std::to_string(projection.signatures.back().numerator) +
                                          "/" + std::to_string(projection.signatures.back().denominator) + " at bar " +
                                          std::to_string(point.bar) + " is replaced by " + std::to_string(point.num) +
                                          "/" + std::to_string(point.denom) + " at the same bar");
            projection.signatures.back() = {.bar = point.bar, .numerator = point.num, .denominator = point.denom};
            continue;
        }
        projection.signatures.push_back({.bar = point.bar, .numerator = point.num, .denominator = point.denom});
    }
    // The project's bars are whole from bar 1 on. A meter the document places elsewhere
    // than where its bar starts after the meters before it (a pick-up bar, a meter change
    // inside a bar) stands at another time in the project: said where the shift changes.
    // A point without a time (tick 0 past bar 1) says nothing about it.
    {
        constexpr auto kTicksPerQuarter = static_cast<double>(kQRBTicksPerQuarterNote);
        // In document ticks, about a thousandth of a quarter note, so rounding in the document
        // does not raise a warning.
        constexpr double kTolerance = 1000.0;
        double shift = 0;
        // For each meter, the whole bars of the signatures before it are added up. With 4/4 at bar
        // 1 and 3/4 at bar 3, two bars of four quarters give 7,680,000 ticks. If the document puts
        // bar 3 at 6,720,000, the offset is 960,000 and the warning names quarter notes 7.000 and
        // 8.000.
        for (const QRBMeterPoint& point : meters) {
            if (point.bar < 2 || point.tick <= 0)
                continue;
            double expected = 0;
            std::int64_t bar = 1;
            // This 4/4 never counts: once a meter is left, signatures begins at bar 1, and that
            // entry adds zero bars and replaces `current` in the first pass.
            CPRSignatureSpec current{.bar = 1, .numerator = 4, .denominator = 4};
            for (const CPRSignatureSpec& signature : projection.signatures) {
                if (signature.bar > point.bar)
                    break;
                expected += static_cast<double>(signature.bar - bar) * current.numerator * 4.0 / current.denominator *
                            kTicksPerQuarter;
                bar = signature.bar;
                current = signature;
            }
            expected += static_cast<double>(point.bar - bar) * current.numerator * 4.0 / current.denominator * kTicksPerQuarter;
            const double offset = expected - static_cast<double>(point.tick);
            // Compared with the last reported shift and not with zero, so a displacement that
            // stays the same for later meters is said once.
            if (std::fabs(offset - shift) <= kTolerance)
                continue;
            shift = offset;
            const auto quarters = [&](double ticks) {
                char text[32];
                std::snprintf(text, sizeof text, "%.3f", ticks / kTicksPerQuarter);
                return std::string(text);
            };
            projection.warnings.push_back(
                "Time signature " + std::to_string(point.num) + "/" + std::to_string(point.denom) + " at bar " +
                std::to_string(point.bar) + " starts at quarter note " + quarters(static_cast<double>(point.tick)) +
                " in the document; the project's bars are whole from bar 1 on, so it starts at quarter note " +
                quarters(expected) + " there, and the meters after it by as much");
        }
    }

    // Markers.
    const bool nuendo = lowered(target) == "npr";
    // Marker lanes take precedence: when the session has one or more, session.markers is not read.
    if (!session.markerLanes.empty()) {
        std::set<std::string> given;
        // Counts up from 2 until a name is free: three lanes called "Cues" become "Cues", "Cues 2"
        // and "Cues 3". Generated names are recorded too, so a later lane really named "Cues 2"
        // becomes "Cues 2 2".
        const auto uniqueLaneName = [&](const std::string& wanted) {
            std::string name = wanted;
            for (int n = 2; given.contains(name); ++n)
                name = wanted + " " + std::to_string(n);
            given.insert(name);
            return name;
        };
        for (const QRBMarkerLane& lane : session.markerLanes) {
            const SplitMarkers parts = split(lane.markers);
            const std::string base = lane.name.empty() ? "Markers" : lane.name;
            const auto lanePlan = [&](const std::string& name, bool linear, const std::vector<const QRBMarker*>& markers) {
                CPRMarkerLaneSpec spec{.name = uniqueLaneName(name), .linearTimebase = linear};
                for (const QRBMarker* marker : markers)
                    spec.markers.push_back(markerSpec(*marker, nuendo, sampleRate, colours));
                projection.markerLanes.push_back(std::move(spec));
            };
            // A project lane has a single timebase, so a mixed lane is written as two. The
            // time-based half is planned first and thereby gets the first claim on the plain name.
            if (!parts.time.empty() && !parts.musical.empty()) {
                lanePlan(base, true, parts.time);
                lanePlan(base + " (Musical)", false, parts.musical);
            } else if (!parts.time.empty()) {
                lanePlan(base, true, parts.time);
            } else {
                // A lane without markers also ends here and is kept as an empty musical lane.
                lanePlan(base, false, parts.musical);
            }
        }
    } else {
        // Markers outside lanes give at most two lanes, and an empty half gives none. The two
        // fixed names differ, so they need no uniqueness check.
        const SplitMarkers parts = split(session.markers);
        if (!parts.time.empty()) {
            CPRMarkerLaneSpec spec{.name = "Markers", .linearTimebase = true};
            for (const QRBMarker* marker : parts.time)
                spec.markers.push_back(markerSpec(*marker, nuendo, sampleRate, colours));
            projection.markerLanes.push_back(std::move(spec));
        }
        if (!parts.musical.empty()) {
            CPRMarkerLaneSpec spec{.name = "Markers (Musical)", .linearTimebase = false};
            for (const QRBMarker* marker : parts.musical)
                spec.markers.push_back(markerSpec(*marker, nuendo, sampleRate, colours));
            projection.markerLanes.push_back(std::move(spec));
        }
    }
    return projection;
}

}  // namespace QRBToSteinbergTimelineAdapter
