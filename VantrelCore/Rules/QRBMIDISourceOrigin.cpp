/*
 * Moves MIDI sources that hold events before their origin so that the earliest lands on 0, and
 * moves the clips that play them by the same amount, so each clip still points at the same music.
 * All shifts are measured before anything changes, then applied to the sources and lastly to the
 * clips, which find theirs by source id. Ticks and samples are measured and shifted separately. A
 * sum that does not fit in 64 bits throws QRBMIDISourceOriginError, and edits made up to then
 * remain.
 */
#include "VantrelCore/Rules/QRBMIDISourceOrigin.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace {

constexpr std::string_view kPTXSourceOffsetTickKey = "ptx.sourceOffsetTick";

// Amounts to add, by source id. Only sources with a negative position have an entry, so every
// stored shift is positive and a missing id means "leave alone".
struct Shifts {
    std::map<std::string, std::int64_t> tick;
    std::map<std::string, std::int64_t> sample;
};

std::int64_t shifted(std::int64_t value, std::int64_t shift, const std::string& sourceID, const char* coordinate) {
    std::int64_t sum = 0;
    // The builtin reports overflow instead of running into undefined signed arithmetic.
    // `coordinate` serves only to tell the error which value did not fit.
    if (__builtin_add_overflow(value, shift, &sum)) {
        throw QRBMIDISourceOriginError(sourceID, coordinate);
    }
    return sum;
}

void shiftInPlace(std::int64_t& value, std::int64_t shift, const std::string& sourceID, const char* coordinate) {
    value = shifted(value, shift, sourceID, coordinate);
}

// The shift that brings `minimum` to 0; the most negative value has no positive counterpart.
std::int64_t shiftFor(std::int64_t minimum, const std::string& sourceID, const char* coordinate) {
    if (minimum == std::numeric_limits<std::int64_t>::min()) {
        throw QRBMIDISourceOriginError(sourceID, coordinate);
    }
    return -minimum;
}

std::int64_t tickMinimum(const QRBMIDISource& source) {
    // Starting at 0 means later material is never pulled forward: a first event at tick 480 yields
    // 0 and no shift, one at -120 yields -120 and a shift of 120.
    std::int64_t minimum = 0;
    for (const auto& note : source.notes) {
        minimum = std::min(minimum, note.tick);
    }
    for (const auto& controller : source.controllers) {
        for (const auto& breakpoint : controller.breakpoints) {
            minimum = std::min(minimum, breakpoint.tick);
        }
    }
    for (const auto& event : source.sysex) {
        minimum = std::min(minimum, event.tick);
    }
    return minimum;
}

// Note lengths in samples are durations, not positions, so they do not count.
std::int64_t sampleMinimum(const QRBMIDISource& source) {
    std::int64_t minimum = 0;
    for (const auto& note : source.notes) {
        // A missing sample position reads as 0, which cannot lower the minimum.
        minimum = std::min(minimum, note.positionSamples.value_or(0));
    }
    for (const auto& controller : source.controllers) {
        for (const std::int64_t position : controller.breakpointSamples.value_or(std::vector<std::int64_t>{})) {
            minimum = std::min(minimum, position);
        }
    }
    for (const auto& event : source.sysex) {
        minimum = std::min(minimum, event.positionSamples.value_or(0));
    }
    return minimum;
}

// Throws before any source or clip has been touched if a minimum cannot be negated. A source may
// get a tick shift, a sample shift, both or neither.
Shifts measure(const std::vector<QRBMIDISource>& sources) {
    Shifts shifts;
    for (const auto& source : sources) {
        if (const auto minimum = tickMinimum(source); minimum < 0) {
            shifts.tick[source.id] = shiftFor(minimum, source.id, "tick origin");
        }
        if (const auto minimum = sampleMinimum(source); minimum < 0) {
            shifts.sample[source.id] = shiftFor(minimum, source.id, "sample origin");
        }
    }
    return shifts;
}

std::optional<std::int64_t> shiftOf(const std::map<std::string, std::int64_t>& shifts, const std::string& id) {
    const auto found = shifts.find(id);
    return found == shifts.end() ? std::nullopt : std::optional(found->second);
}

// The length grows with the events so that the end stays on the same music: with a shift of 120, a
// length of 480 becomes 600 and an event at -120 moves to 0.
void shiftSourceTicks(QRBMIDISource& source, std::int64_t shift) {
    const std::string& id = source.id;
    if (source.lengthTick) {
        shiftInPlace(*source.lengthTick, shift, id, "tick length");
    }
    for (auto& note : source.notes) {
        shiftInPlace(note.tick, shift, id, "note tick");
    }
    for (auto& controller : source.controllers) {
        for (auto& breakpoint : controller.breakpoints) {
            shiftInPlace(breakpoint.tick, shift, id, "controller tick");
        }
    }
    for (auto& event : source.sysex) {
        shiftInPlace(event.tick, shift, id, "SysEx tick");
    }
    // The Pro Tools target reads this offset against the source's ticks; a text
    // that is not an integer is not ours to interpret and stays as it is.
    const auto entry = source.provenance.find(std::string(kPTXSourceOffsetTickKey));
    if (entry != source.provenance.end()) {
        // The offset is stored as decimal text, so "240" with a shift of 120 is written back as
        // "360".
        if (const auto offset = parseDecimalInteger(entry->second)) {
            entry->second = std::to_string(shifted(*offset, shift, id, "pool-only tick offset"));
        }
    }
}

// Only values that are present move; absent ones stay absent. Note lengths are left alone, as
// moving a note does not change how long it lasts.
void shiftSourceSamples(QRBMIDISource& source, std::int64_t shift) {
    const std::string& id = source.id;
    if (source.lengthSamples) {
        shiftInPlace(*source.lengthSamples, shift, id, "sample length");
    }
    for (auto& note : source.notes) {
        if (note.positionSamples) {
            shiftInPlace(*note.positionSamples, shift, id, "note sample");
        }
    }
    for (auto& controller : source.controllers) {
        if (controller.breakpointSamples) {
            for (auto& position : *controller.breakpointSamples) {
                shiftInPlace(position, shift, id, "controller sample");
            }
        }
    }
    for (auto& event : source.sysex) {
        if (event.positionSamples) {
            shiftInPlace(*event.positionSamples, shift, id, "SysEx sample");
        }
    }
}

// The wording for the error, which differs by the kind of clip list so that a failure tells where
// the clip was found.
struct ClipCoordinates {
    const char* tick;
    const char* sample;
};

void shiftClips(std::vector<QRBMIDIClip>& clips, const Shifts& shifts, ClipCoordinates names) {
    for (auto& clip : clips) {
        // The offset counts from the source's origin, so it must follow the source: a clip at
        // offset 0 whose source moved by 120 needs offset 120 to begin on the same event.
        if (const auto tickShift = shiftOf(shifts.tick, clip.sourceID)) {
            shiftInPlace(clip.sourceOffsetTick, *tickShift, clip.sourceID, names.tick);
        }
        // Clips without a sample offset keep none, even when their source's samples moved.
        if (const auto sampleShift = shiftOf(shifts.sample, clip.sourceID); sampleShift && clip.sourceOffsetSamples) {
            shiftInPlace(*clip.sourceOffsetSamples, *sampleShift, clip.sourceID, names.sample);
        }
    }
}

}  // namespace

void normalizeMIDISourceOrigins(std::vector<QRBMIDISource>& sources, std::vector<QRBTrack>& tracks) {
    // The clips need these same amounts after the sources have moved. Measuring again at that
    // point would find no negative positions left and leave the clips behind.
    const Shifts shifts = measure(sources);
    if (shifts.tick.empty() && shifts.sample.empty()) {
        return;
    }
    for (auto& source : sources) {
        if (const auto shift = shiftOf(shifts.tick, source.id)) {
            shiftSourceTicks(source, *shift);
        }
        if (const auto shift = shiftOf(shifts.sample, source.id)) {
            shiftSourceSamples(source, *shift);
        }
    }
    // Every list that can refer to a source has to be visited: the track's own clips, its MIDI
    // playlists and its alternatives. A list left out would play from the wrong place in a moved
    // source.
    for (auto& track : tracks) {
        shiftClips(track.midiClips, shifts, {"placement tick offset", "placement sample offset"});
        for (auto& playlist : track.midiPlaylists) {
            shiftClips(playlist.clips, shifts, {"playlist tick offset", "playlist sample offset"});
        }
        if (track.alternatives) {
            for (auto& payload : track.alternatives->midi) {
                shiftClips(payload.clips, shifts, {"alternative tick offset", "alternative sample offset"});
            }
        }
    }
}

void normalizeMIDISourceOrigins(QRBSession& session) {
    normalizeMIDISourceOrigins(session.midiSources, session.tracks);
}
