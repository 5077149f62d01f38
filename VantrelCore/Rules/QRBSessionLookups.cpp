#include "VantrelCore/Rules/QRBSessionLookups.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace QRBSessionLookups {
namespace {

bool isUsableTempo(double bpm) { return std::isfinite(bpm) && bpm > 0.0; }

}  // namespace

double initialTempoBPM(const QRBSession& session) {
    if (!session.tempoMap.empty()) {
        // min_element keeps the first of equal ticks.
        const auto earliest = std::ranges::min_element(session.tempoMap, {}, &QRBTempoPoint::tick);
        if (isUsableTempo(earliest->bpm)) return earliest->bpm;
    }
    if (session.tempo && isUsableTempo(*session.tempo)) return *session.tempo;
    return 120.0;
}

const QRBMIDISource* findMIDISource(const QRBSession& session, std::string_view id) {
    const auto found = std::ranges::find(session.midiSources, id, &QRBMIDISource::id);
    return found == session.midiSources.end() ? nullptr : &*found;
}

MIDISourceIndex indexMIDISources(const QRBSession& session) {
    MIDISourceIndex index;
    index.byID.reserve(session.midiSources.size());
    for (const auto& source : session.midiSources) index.byID.emplace(source.id, &source);  // the first one stays
    return index;
}

const QRBMIDISource* findMIDISource(const MIDISourceIndex& index, std::string_view id) {
    const auto found = index.byID.find(id);
    return found == index.byID.end() ? nullptr : found->second;
}

QRBReadFade readFade(const QRBTrack& track, const QRBNestedClip& clip, const QRBFade& fade) {
    return QRBReadFade{
        .track = track.name,
        .region = fade.region,
        .playlist = clip.playlistName,
        .start = fade.start,
        .end = std::nullopt,
        .duration = fade.duration,
        .direction = fade.direction,
        .curveSlope = fade.curveSlope,
        .shape = fade.shape,
        .curvature = fade.curvature,
        .crossfadeMid = fade.crossfadeMid,
        .exactDurationSamples = fade.exactDurationSamples,
        .crossfadeForm = fade.crossfadeForm,
        .presetType = fade.presetType,
    };
}

std::vector<QRBReadFade> readFades(const QRBSession& session) {
    constexpr char kSeparator = '\x1F';
    std::vector<QRBReadFade> records;
    std::unordered_set<std::string> seen;
    for (const auto& track : session.tracks) {
        for (const auto& clip : track.clips) {
            for (const auto& fade : clip.fades) {
                std::string key = track.name + kSeparator + fade.direction + kSeparator + std::to_string(fade.start) +
                                  kSeparator + std::to_string(fade.duration);
                if (!seen.insert(std::move(key)).second) continue;
                records.push_back(readFade(track, clip, fade));
            }
        }
    }
    return records;
}

std::size_t countFades(const QRBSession& session) {
    // The same rule as readFades: one fade per track name, direction, start and
    // duration. The tracks are grouped by name first, so that a large session's
    // hundred thousand fades are sorted in small groups without comparing names.
    std::unordered_map<std::string_view, std::vector<const QRBTrack*>> tracksByName;
    for (const auto& track : session.tracks) tracksByName[track.name].push_back(&track);
    using Key = std::tuple<std::int64_t, std::int64_t, std::string_view>;
    std::vector<Key> keys;
    std::size_t count = 0;
    for (const auto& [name, tracks] : tracksByName) {
        keys.clear();
        for (const QRBTrack* track : tracks)
            for (const auto& clip : track->clips)
                for (const auto& fade : clip.fades) keys.emplace_back(fade.start, fade.duration, fade.direction);
        // A track's clips come in time order and so, nearly, do their fades (a
        // linked clip's crossfade comes after the fade-out it keeps): only the
        // keys from the first one out of order on are sorted, then merged with
        // the sorted ones before them.
        const auto sortedUpTo = std::is_sorted_until(keys.begin(), keys.end());
        std::sort(sortedUpTo, keys.end());
        std::inplace_merge(keys.begin(), sortedUpTo, keys.end());
        count += static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
    }
    return count;
}

}  // namespace QRBSessionLookups
