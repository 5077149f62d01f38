/*
 * Turns the MIDI clips and playlists of a session's tracks into part and version specs for
 * Cubase/Nuendo. projectMidiTrack drives the work: it unrolls looped clips with
 * expandLoopedMidiClips, converts the resulting parts with projectMidiClip, then arranges the
 * playlists as track versions. Tick-based tracks get positions in ticks and linear tracks in
 * seconds, a choice that runs through loop cutting, placement and event conversion. Data that
 * cannot be carried is dropped or brought into range and named in a note, while integer overflow
 * and loops past the project's bounds throw QrbToCprMIDIError. The loop totals of earlier tracks
 * come in as a parameter, so the bounds span tracks.
 */
#include "VantrelSteinbergTarget/Projection/CPRMidiProjection.h"

#include "VantrelCore/Model/QRBTicks.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>

namespace QRBToSteinbergMIDIAdapter {

// The base class is initialised before the members, so the message is built from the names while
// they are still whole; the moves come after it.
QrbToCprMIDIError::QrbToCprMIDIError(std::string trackName, std::string clipName, std::string label)
    : VantrelError("MIDI clip '" + clipName + "' on track '" + trackName + "' cannot be written " +
                   "to Cubase/Nuendo: " + label + " exceeds the supported integer range."),
      trackName(std::move(trackName)), clipName(std::move(clipName)), label(std::move(label)) {}

// Takes a finished message instead of a label, for refusals that are not about the integer range.
// The two loop factories below build their errors through it.
QrbToCprMIDIError::QrbToCprMIDIError(Code code, std::string trackName, std::string clipName, std::string message)
    : VantrelError("MIDI clip '" + clipName + "' on track '" + trackName + "' cannot be written " +
                   "to Cubase/Nuendo: " + message),
      code(code), trackName(std::move(trackName)), clipName(std::move(clipName)) {}

// The count is for the message and may be saturated at the largest 64-bit integer, as
// checkLoopBounds computes it.
QrbToCprMIDIError QrbToCprMIDIError::loopParts(std::string trackName, std::string clipName, std::int64_t count,
                                               std::int64_t limit) {
    return {Code::loopParts, std::move(trackName), std::move(clipName),
            "with its loop, loops add " + std::to_string(count) + " parts to the project; at most " +
                std::to_string(limit) + " are allowed."};
}

QrbToCprMIDIError QrbToCprMIDIError::loopEvents(std::string trackName, std::string clipName, std::int64_t count,
                                                std::int64_t limit) {
    return {Code::loopEvents, std::move(trackName), std::move(clipName),
            "with its loop, loops add " + std::to_string(count) + " events to the project; at most " +
                std::to_string(limit) + " are allowed."};
}

namespace {

using Timeline = QRBToSteinbergTimelineAdapter::Projection;
using QRBSessionLookups::MIDISourceIndex;

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values other than EOF, so a char goes through unsigned
    // char first. Characters are handled one byte at a time.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The kinds whose clips sharedLinearSourceNotes looks at; audio and other tracks have no part in
// its warning.
bool isMidiKind(const QRBTrack& track) {
    return track.kind == QRBTrackKind::MIDI || track.kind == QRBTrackKind::Instrument ||
           track.kind == QRBTrackKind::Sampler;
}

// A track that plays an instrument: an Instrument or Sampler track, or a MIDI track
// whose inserts hold a plug-in of a format its host marks as an instrument.
bool playsInstrument(const QRBTrack& track) {
    if (track.kind == QRBTrackKind::Instrument || track.kind == QRBTrackKind::Sampler) return true;
    static constexpr std::string_view kInstrumentFormats[] = {"VSTi", "VST3i", "AUi", "CLAPi", "DXi", "LV2i"};
    // The format must match an entry exactly, case included: "VST3i" makes a MIDI track an
    // instrument track, "VST3" does not.
    return std::any_of(track.inserts.begin(), track.inserts.end(), [](const QRBInsert& insert) {
        return std::find(std::begin(kInstrumentFormats), std::end(kInstrumentFormats), std::string_view(insert.format)) !=
               std::end(kInstrumentFormats);
    });
}

// The first source of the id: looked up in the index made once per session,
// since a project of thousands of MIDI clips asks for each of them.
const QRBMIDISource* findSource(const MIDISourceIndex& sources, const std::string& id) {
    return QRBSessionLookups::findMIDISource(sources, id);
}

// Seconds at a document tick, over the timeline's tempo.
double secondsAt(const Timeline& timeline, double tick) {
    // The tempo anchors count in the project's ticks, so the document tick is scaled down before
    // the lookup. ticksAt scales back up after its lookup, which makes the two inverse to each
    // other up to rounding.
    return CPRTempoMap::secondsAtTick(tick / kQRBTicksPerCPRTick, timeline.tempoAnchors, timeline.initialTempo);
}

// The document tick at a time in seconds, over the timeline's tempo.
double ticksAt(const Timeline& timeline, double seconds) {
    return CPRTempoMap::tickAtSeconds(seconds, timeline.tempoAnchors, timeline.initialTempo) * kQRBTicksPerCPRTick;
}

// Checked integer steps of one clip: a failure names the track, the clip and the step.
struct Checked {
    // References, not copies: a Checked must not outlive the track and clip names it was made
    // from.
    const std::string& trackName;
    const std::string& clipName;

    [[noreturn]] void fail(const std::string& label) const { throw QrbToCprMIDIError(trackName, clipName, label); }
    std::int64_t add(std::int64_t a, std::int64_t b, const std::string& label) const {
        std::int64_t sum = 0;
        // The builtin reports a result that does not fit, where plain signed addition would be
        // undefined behaviour. The label tells the user which step of the clip went out of range.
        if (__builtin_add_overflow(a, b, &sum))
            fail(label);
        return sum;
    }
    std::int64_t sub(std::int64_t a, std::int64_t b, const std::string& label) const {
        std::int64_t difference = 0;
        if (__builtin_sub_overflow(a, b, &difference))
            fail(label);
        return difference;
    }
    // Rounded half away from zero; refused when not finite or outside the integer range.
    std::int64_t rounded(double value, const std::string& label) const {
        if (!std::isfinite(value))
            fail(label);
        const double r = std::round(value);
        // The tests come before the cast, because casting an out-of-range double to an integer is
        // undefined. The upper test uses >= since 2^63 is exact as a double but one more than the
        // largest 64-bit integer, while -2^63 itself still fits.
        if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
            fail(label);
        return static_cast<std::int64_t>(r);
    }
};

// What one clip could not carry as it was.
struct Tally {
    std::int64_t pitch = 0;
    std::int64_t channel = 0;
    std::int64_t controllerNumber = 0;
    // Kept by kind so that the note can name the lane kinds; the map's order lists them from the
    // lowest kind up.
    std::map<std::int64_t, std::int64_t> unknownKinds;  // lane kind -> points
    std::int64_t velocity = 0;
    std::int64_t value = 0;
    std::int64_t noteLength = 0;

    // Joins the counts that are not zero into one note for the clip, so a clip with thousands of
    // bad events still gives a single line. A clip with nothing to tell adds no note.
    void report(const std::string& clipName, const std::string& trackName, std::vector<std::string>& notes) const {
        std::vector<std::string> phrases;
        const auto add = [&](std::int64_t n, const std::string& what) {
            if (n > 0)
                phrases.push_back(std::to_string(n) + " " + what);
        };
        add(pitch, "note(s) with a pitch outside 0...127 not written");
        add(channel, "event(s) on a channel outside 1...16 not written");
        add(controllerNumber, "controller point(s) of a controller number outside 0...127 not written");
        for (const auto& [kind, points] : unknownKinds)
            add(points, "point(s) of a controller lane of kind " + std::to_string(kind) +
                            " not written (the project has no event for it)");
        add(velocity, "velocity(ies) outside 1...127 brought into range");
        add(value, "controller, program, pressure or pitch-bend value(s) outside their range brought into it");
        add(noteLength, "negative note length(s) written as 0");
        if (phrases.empty())
            return;
        std::string text = "MIDI clip '" + clipName + "' on '" + trackName + "': ";
        for (std::size_t i = 0; i < phrases.size(); ++i)
            text += (i > 0 ? "; " : "") + phrases[i];
        notes.push_back(std::move(text));
    }
};

// Brings a value into low...high and counts it in tally.value if it had to change. Velocities are
// counted apart, so they do not go through here.
std::int64_t clamped(std::int64_t value, std::int64_t low, std::int64_t high, Tally& tally) {
    if (value >= low && value <= high)
        return value;
    ++tally.value;
    return std::clamp(value, low, high);
}

// The events of the source in the part's unit. `at` turns a source tick into a timeline
// position, `length` a note's tick span from a source tick into a length.
template <typename At, typename Length>
std::vector<CPRMidiEventModel> partEvents(const QRBMIDISource& source, const Checked& checked, const At& at,
                                          const Length& length, Tally& tally) {
    std::vector<CPRMidiEventModel> events;
    for (const QRBMIDINote& note : source.notes) {
        // A pitch out of range drops the note, where a velocity out of range is only corrected: a
        // clamped pitch would play a different key. The first failed test ends the note's
        // handling, so a dropped note is counted once.
        if (note.pitch < 0 || note.pitch > 127) {
            ++tally.pitch;
            continue;
        }
        // Channels are zero-based here, so 0...15 are the channels 1...16 of the report.
        if (note.channel < 0 || note.channel > 15) {
            ++tally.channel;
            continue;
        }
        std::int64_t velocity = note.velocity;
        // The lower bound is 1, not 0, because a MIDI note-on with velocity 0 means note-off. A
        // velocity of 0 is written as 1 and one of 200 as 127.
        if (velocity < 1 || velocity > 127) {
            ++tally.velocity;
            velocity = std::clamp<std::int64_t>(velocity, 1, 127);
        }
        std::int64_t span = note.lengthTick;
        if (span < 0) {
            ++tally.noteLength;
            span = 0;
        }
        // The note's end is added up after this for the overflow test alone. The musical length
        // function ignores the start tick, so without that sum an end past the integer range would
        // pass unnoticed there.
        const double position = at(note.tick, "note relative position");
        (void)checked.add(note.tick, span, "note source end");
        events.push_back({.position = position, .channel = note.channel,
                          .kind = CPRMidiNote{.pitch = note.pitch, .velocity = velocity,
                                              .length = std::max(0.0, length(note.tick, span))}});
    }
    for (const QRBMIDIController& lane : source.controllers) {
        for (const QRBMIDIController::Breakpoint& point : lane.breakpoints) {
            const auto kind = lane.ctrlType;
            // Tested before the channel and the controller number, so a point of an unknown kind
            // is counted under its kind and nowhere else. The tests sit inside the point loop
            // although they look at the lane, since the report counts points and a lane without
            // points then counts nothing.
            if (kind < 1 || kind > 5) {
                ++tally.unknownKinds[kind];
                continue;
            }
            if (lane.channel < 0 || lane.channel > 15) {
                ++tally.channel;
                continue;
            }
            // The number matters as a controller number for kind 2 alone. Kind 5 reads the same
            // field as a key and clamps it further down; the other kinds do not use it.
            if (kind == 2 && (lane.ctrlNum < 0 || lane.ctrlNum > 127)) {
                ++tally.controllerNumber;
                continue;
            }
            CPRMidiEventModel event{.position = at(point.tick, "controller relative position"), .channel = lane.channel};
            if (kind == 1) {
                // The document's bend is centred on 0 and the project's runs from 0 to 16383 with
                // its centre at 8192. So -8192 gives 0, 0 gives 8192 and 8191 gives 16383; a bend
                // of 9000 gives 17192 and is clamped to 16383. The addition is checked because the
                // value has not been limited yet.
                const auto bend = checked.add(point.value, 8192, "pitch bend value");
                event.kind = CPRMidiPitchBend{.value = clamped(bend, 0, 16383, tally)};
            } else if (kind == 2) {
                event.kind = CPRMidiControlChange{.controller = lane.ctrlNum, .value = clamped(point.value, 0, 127, tally)};
            } else if (kind == 3) {
                event.kind = CPRMidiProgramChange{.program = clamped(point.value, 0, 127, tally)};
            } else if (kind == 4) {
                event.kind = CPRMidiChannelPressure{.value = clamped(point.value, 0, 127, tally)};
            } else {
                // Key and pressure are clamped separately, so one point with both out of range
                // adds two to tally.value.
                event.kind = CPRMidiPolyPressure{.pitch = clamped(lane.ctrlNum, 0, 127, tally),
                                                 .pressure = clamped(point.value, 0, 127, tally)};
            }
            events.push_back(std::move(event));
        }
    }
    for (const QRBMIDISysEx& message : source.sysex) {
        // The project keeps the message without its F0 ... F7 framing.
        auto first = message.data.begin();
        auto last = message.data.end();
        // The first != last tests keep an empty message from being read, and also one that held
        // nothing but F0, which is empty once that byte is skipped. A message without framing
        // keeps all its bytes.
        if (first != last && *first == 0xF0)
            ++first;
        if (first != last && *(last - 1) == 0xF7)
            --last;
        CPRMidiSysex sysex;
        for (auto it = first; it != last; ++it)
            sysex.bytes.push_back(static_cast<std::byte>(*it));
        events.push_back({.position = at(message.tick, "SysEx relative position"), .channel = 0, .kind = std::move(sysex)});
    }
    // The events stand grouped as notes, then controller points lane by lane, then SysEx. They are
    // not sorted by position.
    return events;
}

// A candidate version name: empty or the track's own name gives the fallback, a name
// that starts with the track's name and a blank gives the rest.
std::string versionName(const std::string& candidate, const std::string& trackName, const std::string& fallback) {
    // With a track named "Bass", the candidate "Bass Take 2" gives "Take 2", while "Bass" and
    // "Bass " give the fallback. "Bassline" stays as it is, because the prefix includes the blank.
    if (candidate.empty() || candidate == trackName)
        return fallback;
    const std::string prefix = trackName + " ";
    if (candidate.starts_with(prefix)) {
        const auto rest = candidate.substr(prefix.size());
        return rest.empty() ? fallback : rest;
    }
    return candidate;
}

// The mute switch of a track whose mute lane does not move: its one value; none for a
// lane that moves (or no lane).
std::optional<bool> steadyMute(const QRBTrack& track) {
    // projectMidiTrack writes this value as the track's switch, and noteUncarried uses the same
    // test to tell whether mute automation is lost. Both must agree, or a mute could be dropped
    // without a note.
    if (!track.mute || track.mute->empty()) return std::nullopt;
    const bool first = track.mute->front().on;
    if (std::any_of(track.mute->begin(), track.mute->end(), [&](const QRBSwitchPoint& point) { return point.on != first; }))
        return std::nullopt;
    return first;
}

// What the track carries that a project MIDI track does not hold yet. An instrument
// track's volume, pan and mute are its channel's lanes (the session projection gives them);
// a MIDI track's mute that does not move is its channel's switch.
void noteUncarried(const QRBTrack& track, const std::string& name, const std::string& target,
                   std::vector<std::string>& notes) {
    const auto say = [&](const std::string& what) {
        notes.push_back("Track '" + name + "': " + what + " not written to " + target + " MIDI tracks yet — dropped");
    };
    // Decides most of what follows: for a track that plays an instrument, volume, pan, mute, sends
    // and outputs are carried elsewhere, so they get no note here. Solo, surround panner, inserts
    // and notepad are reported for both sorts of track.
    const bool channelLanes = playsInstrument(track);
    if (!channelLanes && track.volume && !track.volume->empty())
        say("volume");
    if (!channelLanes && ((track.pan && !track.pan->empty()) || (track.panR && !track.panR->empty())))
        say("pan");
    // A track with no mute lane, or an empty one, must be ruled out first: steadyMute gives no
    // value for those either, and they would be reported as moving lanes.
    if (!channelLanes && track.mute && !track.mute->empty() && !steadyMute(track))
        say("mute automation");
    if (track.solo || track.soloSafe)
        say("solo state");
    // An instrument track's channel sends and routes as an audio track's (the session
    // projection gives its output and sends). A MIDI track has no audio channel: its
    // output is a MIDI port, and what it sent to buses is gone; the destinations are
    // named, since what they received of this track is gone with them.
    if (!channelLanes) {
        const auto lost = [&](const std::string& what) {
            notes.push_back("Track '" + name + "': " + what + " not written — a " + target +
                            " MIDI track has no audio channel (its output is a MIDI port); dropped");
        };
        if (!track.sends.empty()) {
            std::string to;
            for (const QRBSend& send : track.sends) to += (to.empty() ? "'" : ", '") + send.bus + "'";
            lost(std::to_string(track.sends.size()) + " send(s) (to " + to + ")");
        }
        const std::string further =
            track.extraOutputs.empty() ? "" : " and " + std::to_string(track.extraOutputs.size()) + " further output(s)";
        // Further outputs are named together with the main output when there is one, and on their
        // own otherwise, so they are reported once in either case.
        if (track.output && !track.output->empty())
            lost("its audio output to '" + *track.output + "'" + further);
        else if (!track.extraOutputs.empty())
            lost(std::to_string(track.extraOutputs.size()) + " further output(s)");
    }
    if (!track.surroundPan.empty())
        say("surround panner");
    if (!track.inserts.empty())
        say(std::to_string(track.inserts.size()) + " insert(s)");
    if (!track.notes.empty())
        say("notepad");
}

// Counts the cycles a looped clip adds beyond its first, and the events they hold, into
// `added` before any is unrolled; refuses the clip when the project's bound is passed.
// The count comes from the lengths alone, so a clip of billions of cycles is refused at once.
// `length`, `first` and `period` are in one unit: ticks, or samples for a loop cut in samples.
void checkLoopBounds(const QRBMIDIClip& clip, const QRBMIDISource& source, std::int64_t length, std::int64_t first,
                     std::int64_t period, const std::string& trackName, LoopExpansion& added) {
    const std::int64_t rest = length - first;  // positive: the caller unrolls only then
    // Rounds up, since a last partial cycle is a part as well. With length 1000, first 300 and
    // period 400, rest is 700 and parts is 1 + 1 = 2: the clip is cut into 300, 400 and 300.
    // Testing the remainder avoids the overflow that adding period - 1 to rest could cause.
    const std::int64_t parts = rest / period + (rest % period != 0 ? 1 : 0);
    // Totals for the message only, saturated: the counts of a hostile clip may not fit.
    const auto total = [](std::int64_t earlier, std::int64_t count, std::int64_t each) {
        std::int64_t sum = 0;
        if (__builtin_mul_overflow(count, each, &sum) || __builtin_add_overflow(sum, earlier, &sum))
            return std::numeric_limits<std::int64_t>::max();
        return sum;
    };
    // Compared by subtracting from the bound, because added.parts + parts could overflow for a
    // huge count.
    if (parts > kMaxLoopParts - added.parts)
        throw QrbToCprMIDIError::loopParts(trackName, clip.name, total(added.parts, parts, 1), kMaxLoopParts);
    // Each added cycle is taken to hold all events of the source, even when the last one is cut
    // short, as partEvents writes the source's events without regard to the part's length.
    std::int64_t perPart = static_cast<std::int64_t>(source.notes.size() + source.sysex.size());
    for (const QRBMIDIController& lane : source.controllers)
        perPart += static_cast<std::int64_t>(lane.breakpoints.size());
    // Dividing the remaining room by perPart avoids a product that could overflow, and perPart > 0
    // guards the division for a source without events. Once this test has passed, parts * perPart
    // below is sure to fit.
    if (perPart > 0 && parts > (kMaxLoopEvents - added.events) / perPart)
        throw QrbToCprMIDIError::loopEvents(trackName, clip.name, total(added.events, parts, perPart), kMaxLoopEvents);
    added.parts += parts;
    added.events += parts * perPart;
}

}  // namespace

// Tells whether the clip, its source and all the source's events have sample positions. A lane
// without points needs none, but a lane with points must have exactly one sample value for each.
// One missing value makes the whole answer false, so there is no cutting in samples on partial
// data.
bool hasCompleteSamplePayload(const QRBMIDISource& source, const QRBMIDIClip& clip) {
    if (!clip.positionSamples || !clip.lengthSamples || !clip.sourceOffsetSamples || !source.lengthSamples)
        return false;
    for (const QRBMIDINote& note : source.notes)
        if (!note.positionSamples || !note.lengthSamples)
            return false;
    for (const QRBMIDIController& lane : source.controllers)
        if (!lane.breakpoints.empty() &&
            (!lane.breakpointSamples || lane.breakpointSamples->size() != lane.breakpoints.size()))
            return false;
    return std::all_of(source.sysex.begin(), source.sysex.end(),
                       [](const QRBMIDISysEx& message) { return message.positionSamples.has_value(); });
}

namespace {

// A loop of a linear track whose positions the document gives in samples is cut in
// samples: the source's length in samples is what the loop repeats in time, and cycles
// cut in ticks would drift from it wherever the tempo changes. Returns false, adding
// nothing, when the clip or its source lack a sample value or the clip ends within its
// first cycle; the caller then cuts it in ticks.
bool expandInSamples(const QRBMIDIClip& clip, const QRBMIDISource& source, const std::string& trackName,
                     double sampleRate, const Timeline& timeline, LoopExpansion& added, std::vector<QRBMIDIClip>& out) {
    if (!hasCompleteSamplePayload(source, clip))
        return false;
    const Checked checked{trackName, clip.name};
    const std::int64_t length = *clip.lengthSamples;
    const std::int64_t period = *source.lengthSamples;
    // What is left of the source after the clip's offset: with a period of 400 and an offset of
    // 100 the first cycle is 300 long, and later ones start at the source's beginning and run the
    // full 400.
    const std::int64_t first = checked.sub(period, *clip.sourceOffsetSamples, "linear loop first-cycle length");
    // An offset before the source's start is taken within it by the cut in ticks.
    if (*clip.sourceOffsetSamples < 0 || first <= 0 || first >= length)
        return false;
    // Comes after the last return false, so a clip that falls back to the cut in ticks is not
    // counted twice. It also comes before the first push, so a refused clip leaves nothing in out.
    checkLoopBounds(clip, source, length, first, period, trackName, added);
    const auto tickAt = [&](std::int64_t sample, const char* label) {
        return checked.rounded(ticksAt(timeline, static_cast<double>(sample) / sampleRate), label);
    };
    std::int64_t consumed = 0;
    // With first 300, period 400 and length 1000, the segments are 300, 400 and 300, placed 0, 300
    // and 700 samples after the clip's start. The loop ends because period is at least first,
    // which is positive, so consumed grows on each pass until it reaches length.
    for (std::int64_t cycle = first; cycle > 0; cycle = period) {
        const auto segment = std::min(cycle, checked.sub(length, consumed, "linear loop remaining length"));
        const auto segmentStart = checked.add(*clip.positionSamples, consumed, "linear loop placement");
        const auto segmentEnd = checked.add(segmentStart, segment, "linear loop end");
        QRBMIDIClip part = clip;
        part.loop = false;
        // The first part keeps the clip's own offset; later ones start at the source's beginning.
        // Both units are reset so that they keep naming the same place.
        if (consumed > 0) {
            part.sourceOffsetSamples = 0;
            part.sourceOffsetTick = 0;
        }
        part.positionSamples = segmentStart;
        part.lengthSamples = segment;
        part.positionTick = tickAt(segmentStart, "linear loop start tick");
        // The tick length is the difference of two converted ends, not a converted length. The end
        // of one part and the start of the next come from the same sample, so they get the same
        // tick and leave neither gap nor overlap.
        const auto endTick = tickAt(segmentEnd, "linear loop end tick");
        part.lengthTick = std::max<std::int64_t>(0, checked.sub(endTick, part.positionTick, "linear loop tick length"));
        out.push_back(std::move(part));
        consumed = checked.add(consumed, segment, "linear loop consumed length");
        if (consumed >= length)
            break;
    }
    return true;
}

}  // namespace

// Converts one clip that is already free of loops into a part with its events. Positions come out
// in the project's ticks when the part is musical and in seconds when it is linear. The musical
// argument overrides the track's own timebase, and an empty one follows the track.
CPRMidiClipSpec projectMidiClip(const QRBMIDIClip& clip, std::optional<bool> musical, const QRBTrack& track,
                                double sampleRate, const Timeline& timeline, const std::string& trackName,
                                const MIDISourceIndex& sources, std::vector<std::string>& notes) {
    const bool inTicks = musical.value_or(track.isTickBased);
    const Checked checked{trackName, clip.name};
    CPRMidiClipSpec part{.sourceID = clip.sourceID, .name = clip.name, .muted = clip.muted};
    const auto tick = [](std::int64_t value) { return static_cast<double>(value) / kQRBTicksPerCPRTick; };
    const auto S = [&](std::int64_t value) { return secondsAt(timeline, static_cast<double>(value)); };
    if (inTicks) {
        part.start = tick(clip.positionTick);
        part.length = tick(clip.lengthTick);
        part.sourceOffset = tick(clip.sourceOffsetTick);
    } else {
        // Sample values win over ticks where the document gives them, field by field; a tick
        // fallback goes through the tempo map.
        part.start = clip.positionSamples ? static_cast<double>(*clip.positionSamples) / sampleRate : S(clip.positionTick);
        if (clip.lengthSamples) {
            part.length = static_cast<double>(*clip.lengthSamples) / sampleRate;
        } else {
            // A span of ticks has no fixed duration when the tempo changes, so both ends are
            // converted and subtracted. Converting lengthTick alone would measure it as if it lay
            // at the start of the timeline.
            const auto end = checked.add(clip.positionTick, clip.lengthTick, "placement end");
            part.length = S(end) - S(clip.positionTick);
        }
        // Written as a negated >= so that NaN, which fails each comparison, becomes 0 as well as a
        // negative length.
        if (!(part.length >= 0.0))
            part.length = 0.0;
        part.sourceOffset = clip.sourceOffsetSamples ? static_cast<double>(*clip.sourceOffsetSamples) / sampleRate
                                                     : S(clip.sourceOffsetTick) - S(0);
        // One source shared by a musical and a linear part holds its events in two units:
        // the linear parts share among themselves only.
        if (!part.sourceID.empty())
            part.sourceID += "\x1flinear";
    }

    // Looked up by the clip's own id: the id in the part may have its linear suffix by now, and
    // the index does not know that one.
    const QRBMIDISource* source = findSource(sources, clip.sourceID);
    if (!source) {
        notes.push_back("MIDI clip '" + clip.name + "' references missing QRB " + "source '" + clip.sourceID +
                        "' — emitted empty");
        // The part keeps its name, position and length but refers to no source, so it stands as an
        // empty part where the clip was.
        part.sourceID.clear();
        return part;
    }
    Tally tally;
    if (inTicks) {
        const auto at = [&](std::int64_t t, const char* label) {
            // Shifts a source tick so that the clip's offset falls on the part's start: with an
            // offset of 960, a note at tick 1440 lands 480 document ticks after the start. Events
            // before the offset get positions before the part and are kept.
            return tick(checked.sub(t, clip.sourceOffsetTick, label)) + part.start;
        };
        const auto length = [&](std::int64_t, std::int64_t span) { return tick(span); };
        part.events = partEvents(*source, checked, at, length, tally);
    } else {
        // A source tick's time from the source's start, moved to the part.
        const double origin = part.start - part.sourceOffset - S(0);
        const auto at = [&](std::int64_t t, const char*) { return origin + S(t); };
        const auto length = [&](std::int64_t t, std::int64_t span) {
            return S(checked.add(t, span, "note source end")) - S(t);
        };
        part.events = partEvents(*source, checked, at, length, tally);
    }
    tally.report(clip.name, trackName, notes);
    return part;
}

// Replaces each looped clip by one unlooped clip per cycle and passes the others through, in their
// order. Linear tracks try the cut in samples first and fall back to ticks. The loop flag is
// cleared on the results, so they can go straight to projectMidiClip.
std::vector<QRBMIDIClip> expandLoopedMidiClips(const std::vector<QRBMIDIClip>& clips, const QRBTrack& track,
                                               const MIDISourceIndex& sources, const std::string& trackName,
                                               double sampleRate, const Timeline& timeline, LoopExpansion& added) {
    std::vector<QRBMIDIClip> out;
    for (const QRBMIDIClip& clip : clips) {
        QRBMIDIClip copy = clip;
        copy.loop = false;
        const QRBMIDISource* source = clip.loop ? findSource(sources, clip.sourceID) : nullptr;
        if (source && !track.isTickBased && expandInSamples(clip, *source, trackName, sampleRate, timeline, added, out))
            continue;
        // Zero stands for three cases at once: the clip does not loop, its source is missing, or
        // the source has no length in ticks. None of them can be unrolled, and the test below also
        // keeps the modulo from dividing by zero.
        const std::int64_t period = source ? source->lengthTick.value_or(0) : 0;
        if (period <= 0) {
            out.push_back(std::move(copy));
            continue;
        }
        const Checked checked{trackName, clip.name};
        // A loop plays its source over and over: an offset before the source or past its
        // end is the same place within it.
        std::int64_t offset = clip.sourceOffsetTick % period;
        if (offset < 0)
            offset += period;
        if (offset != clip.sourceOffsetTick) {
            copy.sourceOffsetTick = offset;
            // The sample offset still names the place before wrapping. Without a value,
            // projectMidiClip derives the offset from the wrapped tick instead.
            copy.sourceOffsetSamples.reset();
        }
        const std::int64_t first = checked.sub(period, offset, "loop first-cycle length");
        // Clips that end within their first cycle are left whole. This also takes clips of zero or
        // negative length, since first is at least 1 here, so the loop below starts with something
        // to cut.
        if (first >= clip.lengthTick) {
            out.push_back(std::move(copy));
            continue;
        }
        checkLoopBounds(clip, *source, clip.lengthTick, first, period, trackName, added);
        // The clip's start in seconds, from its samples if it has them. This can differ a little
        // from the time its tick gives.
        const double clipStart = clip.positionSamples ? static_cast<double>(*clip.positionSamples) / sampleRate
                                                      : secondsAt(timeline, static_cast<double>(clip.positionTick));
        std::int64_t consumed = 0;
        std::int64_t cycle = first;
        // With a period of 960, an offset of 80 and a clip of 2000 ticks, the segments are 880,
        // 960 and 160. The cut to the remaining length makes the last one end exactly at the
        // clip's end.
        for (bool firstCycle = true;; firstCycle = false) {
            const auto remaining = checked.sub(clip.lengthTick, consumed, "loop remaining length");
            const auto segment = std::min(cycle, remaining);
            const auto segmentStart = checked.add(clip.positionTick, consumed, "loop placement");
            const auto segmentEnd = checked.add(segmentStart, segment, "loop end");
            QRBMIDIClip part = copy;
            if (!firstCycle) {
                part.sourceOffsetTick = 0;
                // Reset only if present: an empty value must stay empty so that the tick offset is
                // used, which is 0 now as well.
                if (part.sourceOffsetSamples)
                    part.sourceOffsetSamples = 0;
            }
            if (track.isTickBased) {
                part.positionTick = checked.rounded(static_cast<double>(segmentStart) / kQRBTicksPerCPRTick *
                                                        kQRBTicksPerCPRTick,
                                                    "quantized loop start");
                // Start and end are rounded apart and the length is their difference. A segment's
                // end and the next one's start are the same number before rounding, so the parts
                // still meet after it.
                const auto end = checked.rounded(static_cast<double>(segmentEnd) / kQRBTicksPerCPRTick *
                                                     kQRBTicksPerCPRTick,
                                                 "quantized loop end");
                part.lengthTick = std::max<std::int64_t>(0, checked.sub(end, part.positionTick, "quantized loop length"));
            } else {
                part.positionTick = segmentStart;
                part.lengthTick = segment;
                // Moves the cycle's tempo-map time by the same distance that separates the clip's
                // real start from the time of its tick. If the clip starts at 2.01 s but its tick
                // lies at 2.00 s, a cycle whose tick lies at 4.00 s is placed at 4.01 s.
                const double start = secondsAt(timeline, static_cast<double>(segmentStart)) + clipStart -
                                     secondsAt(timeline, static_cast<double>(clip.positionTick));
                part.positionSamples = checked.rounded(sampleRate * start, "linear loop sample position");
                part.lengthSamples = checked.rounded(
                    sampleRate * std::max(0.0, secondsAt(timeline, static_cast<double>(segmentEnd)) -
                                                   secondsAt(timeline, static_cast<double>(segmentStart))),
                    "linear loop sample length");
            }
            out.push_back(std::move(part));
            consumed = checked.add(consumed, segment, "loop consumed length");
            if (consumed >= clip.lengthTick)
                break;
            cycle = period;
        }
    }
    return out;
}

// Builds the spec of one MIDI or instrument track and collects the notes on what it could not
// carry. Loop counts start from earlierLoops, so the bounds apply to the running total and not to
// this track alone.
TrackProjection projectMidiTrack(const QRBTrack& track, const MIDISourceIndex& sources, double sampleRate,
                                 const Timeline& timeline, std::string_view target, ColourRegistry& colours,
                                 std::set<std::string>& usedNames, LoopExpansion earlierLoops) {
    TrackProjection result;
    CPRMidiTrackSpec& spec = result.spec;
    // Chosen first, because the notes, errors and version names below all use this name and not
    // the document's.
    spec.name = QRBToSteinbergTrackAdapter::uniqueName(track.name, "MIDI", usedNames);
    // A track that plays an instrument is an instrument track (the builder names its
    // instrument as not carried, or writes a MIDI track when the pack has no instrument
    // track template).
    spec.kind = playsInstrument(track) ? "instr" : "midi";
    spec.timebase = track.isTickBased ? "musical" : "linear";
    spec.channel = track.midiChannel;
    spec.hidden = track.hidden;
    if (!playsInstrument(track)) spec.muted = steadyMute(track).value_or(false);
    if (track.color)
        spec.colour = colours.colourIndex(track.color->red, track.color->green, track.color->blue);
    const std::string upperTarget = upper(target);
    auto& notes = result.notes;
    if (!track.active)
        notes.push_back("MIDI track '" + spec.name + "' is disabled — the disabled " +
                        "flag is not written to Cubase yet (the track " + "converts, just not greyed out)");
    noteUncarried(track, spec.name, upperTarget, notes);

    std::int64_t colouredClips = 0;
    // One total for the main clips and all playlists, since project captures it by reference and
    // adds to it on each call.
    LoopExpansion loops = earlierLoops;
    // Every playlist in the track's own unit: a linear track's versions hold their parts
    // in seconds as its main parts do.
    const auto project = [&](const std::vector<QRBMIDIClip>& clips) {
        std::vector<CPRMidiClipSpec> parts;
        // Counted over the clips before unrolling, so a looped clip counts once and not once for
        // each cycle.
        for (const QRBMIDIClip& clip : clips)
            colouredClips += clip.color.has_value();
        for (const QRBMIDIClip& clip : expandLoopedMidiClips(clips, track, sources, spec.name, sampleRate, timeline, loops))
            parts.push_back(projectMidiClip(clip, std::nullopt, track, sampleRate, timeline, spec.name, sources, notes));
        return parts;
    };
    auto mainParts = project(track.midiClips);
    std::vector<CPRMidiVersionSpec> versions;
    // These are the playlists other than the active one, whose clips are in track.midiClips. The
    // active one is put among them below.
    for (std::size_t k = 0; k < track.midiPlaylists.size(); ++k) {
        const QRBMIDIPlaylist& playlist = track.midiPlaylists[k];
        versions.push_back({.name = versionName(playlist.name, spec.name, "v" + std::to_string(k + 1)),
                            .clips = project(playlist.clips)});
    }
    if (!mainParts.empty()) {
        // The upper limit is the number of playlists and not one less, because inserting at the
        // end is valid. With alternates A and B, index 1 gives A, active, B, and index 2 gives A,
        // B, active. A missing index counts as 0, and the clamp keeps the insert position valid
        // for the rest.
        const auto active = static_cast<std::size_t>(std::clamp<std::int64_t>(
            track.activePlaylistIndex.value_or(0), 0, static_cast<std::int64_t>(track.midiPlaylists.size())));
        const std::string fallback = "v" + std::to_string(active + 1);
        const std::string candidate = track.playlistOrder && active < track.playlistOrder->size()
                                          ? (*track.playlistOrder)[active]
                                          : fallback;
        versions.insert(versions.begin() + static_cast<std::ptrdiff_t>(active),
                        {.name = versionName(candidate, spec.name, fallback), .isActive = true,
                         .clips = std::move(mainParts)});
    } else {
        // With no clips in the active playlist, the first version that has some becomes the active
        // one. If none has any, the versions are cleared and the track is written without parts.
        const auto populated = std::find_if(versions.begin(), versions.end(),
                                            [](const CPRMidiVersionSpec& version) { return !version.clips.empty(); });
        if (populated == versions.end()) {
            versions.clear();
        } else {
            populated->isActive = true;
            notes.push_back("Track Versions: active MIDI playlist of " + std::string("'") + track.name + "' is empty; " +
                            upperTarget + " requires the " + "active version to declare content — " +
                            "promoted populated version " + "'" + populated->name + "' to active (the " +
                            "empty active playlist is dropped)");
        }
    }
    // A single version is no choice, so its clips go straight into the track and its name is
    // dropped. With none left, both lists stay empty.
    if (versions.size() >= 2)
        spec.versions = std::move(versions);
    else if (versions.size() == 1)
        spec.clips = std::move(versions.front().clips);
    // Just this track's share. The total that came in is taken off again, so adding the results of
    // several tracks counts nothing twice.
    result.extraLoopParts = loops.parts - earlierLoops.parts;
    result.extraLoopEvents = loops.events - earlierLoops.events;
    if (colouredClips > 0)
        notes.push_back("Track '" + spec.name + "': the colours of " + std::to_string(colouredClips) +
                        " MIDI clip(s) not written to " + upperTarget + " yet");
    return result;
}

// Names the stretch of the tempo map a tick lies in, so that two placements with the same label
// see the same tempo there. With points at 0, 960 (linear) and 1920, tick 100 gives "step-0", tick
// 1000 gives "ramp-1-1000" and tick 2000 gives "step-2". A tick before the first point counts as
// region 0.
std::string tempoRegionLabel(std::int64_t tick, const std::vector<QRBTempoPoint>& tempoMap) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < tempoMap.size(); ++k)
        if (tempoMap[k].tick <= tick)
            i = k;
    // Tempo changes from tick to tick within a ramp, so the tick itself becomes part of the label.
    // A linear last point has nothing to ramp to and counts as a step.
    if (i + 1 < tempoMap.size() && tempoMap[i].linear)
        return "ramp-" + std::to_string(i) + "-" + std::to_string(tick);
    return "step-" + std::to_string(i);
}

// Warns about sources that linear clips place in more than one tempo region without complete
// sample positions. The parts share one set of events converted through the tempo map, which
// cannot match the timing at each place.
std::vector<std::string> sharedLinearSourceNotes(const QRBSession& session, const Timeline& timeline) {
    std::vector<std::string> notes;
    // With fewer than two tempo points the tempo never changes, so no placement can differ from
    // another.
    if (timeline.tempoMap.size() < 2)
        return notes;
    struct Use {
        std::set<std::string> regions;
        std::set<std::string> tracks;
        bool incomplete = false;
    };
    std::map<std::string, Use> uses;
    const MIDISourceIndex sources = QRBSessionLookups::indexMIDISources(session);
    const auto visit = [&](const QRBTrack& track, const QRBMIDIClip& clip) {
        if (clip.sourceID.empty())
            return;
        auto& use = uses[clip.sourceID];
        // The clip's start alone decides its region. Looped clips are seen here as the document
        // has them, so cycles reaching into a later region do not count.
        use.regions.insert(tempoRegionLabel(clip.positionTick, timeline.tempoMap));
        use.tracks.insert(track.name);
        const QRBMIDISource* source = findSource(sources, clip.sourceID);
        // One clip without complete sample data marks the source for all its uses, and later
        // complete clips do not clear the mark.
        if (!source || !hasCompleteSamplePayload(*source, clip))
            use.incomplete = true;
    };
    for (const QRBTrack& track : session.tracks) {
        if (!isMidiKind(track) || track.isTickBased)
            continue;
        for (const QRBMIDIClip& clip : track.midiClips)
            visit(track, clip);
        for (const QRBMIDIPlaylist& playlist : track.midiPlaylists)
            for (const QRBMIDIClip& clip : playlist.clips)
                visit(track, clip);
    }
    for (const auto& [id, use] : uses) {
        // Both conditions are needed: in one region the conversion fits all placements, and with
        // complete sample data the message would not be true.
        if (use.regions.size() < 2 || !use.incomplete)
            continue;
        std::string text = "Shared linear MIDI source '" + id + "' is placed across " + "different tempo regions";
        if (!use.tracks.empty()) {
            text += " on ";
            bool firstTrack = true;
            for (const auto& name : use.tracks) {
                text += (firstTrack ? "" : ", ") + name;
                firstTrack = false;
            }
        }
        text += std::string(". Vantrel preserves one shared owner using a ") + "full-tempo-map seconds conversion, but this QRB source " +
                "has no complete sample-domain event payload, so exact " + "original wall-time identity cannot be guaranteed.";
        notes.push_back(std::move(text));
    }
    return notes;
}

}  // namespace QRBToSteinbergMIDIAdapter
