#include "VantrelSteinbergTarget/Projection/CPRMidiProjection.h"

#include "VantrelCore/Model/QRBTicks.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace QRBToSteinbergMidiAdapter {
namespace {

// Repetitions of a looping clip's source beyond this many are not written (a warning says so).
constexpr std::int64_t kMaxLoopRepetitions = 10'000;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Positions of one part: project ticks on a musical track, seconds on a linear one.
struct Unit {
    bool linear = false;
    const QRBToSteinbergTimelineAdapter::Projection* timeline = nullptr;
    // A document tick (960,000 per quarter note) in the track's unit.
    double at(double documentTick) const {
        const double tick = documentTick / kQRBTicksPerCPRTick;
        if (!linear)
            return tick;
        if (!timeline)
            return CPRTempoMap::secondsAtTick(tick, {}, 120.0);
        return CPRTempoMap::secondsAtTick(tick, timeline->tempoAnchors, timeline->initialTempo);
    }
};

// What one clip could not carry as it was.
struct Tally {
    std::int64_t pitch = 0;
    std::int64_t channel = 0;
    std::int64_t program = 0;
    std::int64_t controllerNumber = 0;
    std::int64_t polyKey = 0;
    std::map<std::int64_t, std::int64_t> unknownKinds;  // lane kind -> points
    std::int64_t velocity = 0;
    std::int64_t value = 0;
    std::int64_t noteLength = 0;
    std::int64_t clipLength = 0;
    bool missingSource = false;
    std::int64_t loopRepetitions = 0;
    bool loopCapped = false;

    std::vector<std::string> phrases(const std::string& sourceID) const {
        std::vector<std::string> out;
        const auto add = [&](std::int64_t n, const std::string& what) {
            if (n > 0)
                out.push_back(std::to_string(n) + " " + what);
        };
        if (missingSource)
            out.push_back("its source '" + sourceID + "' is not in the document — written without events");
        add(pitch, "note(s) with a pitch outside 0...127 not written");
        add(channel, "event(s) on a channel outside 1...16 not written");
        add(program, "program change(s) outside 0...127 not written");
        add(controllerNumber, "controller point(s) of a controller number outside 0...127 not written");
        add(polyKey, "poly-pressure point(s) of a key outside 0...127 not written");
        for (const auto& [kind, points] : unknownKinds)
            add(points, "point(s) of a controller lane of kind " + std::to_string(kind) +
                            " not written (the project has no event for it)");
        add(velocity, "velocity(ies) outside 1...127 brought into range");
        add(value, "controller, pressure or pitch-bend value(s) outside their range brought into it");
        add(noteLength, "negative note length(s) written as 0");
        if (clipLength > 0)
            out.push_back("its negative length is written as 0");
        if (loopRepetitions > 0)
            out.push_back("its loop is written as " + std::to_string(loopRepetitions) +
                          " repetition(s) of the source's events in the part");
        if (loopCapped)
            out.push_back("repetitions of its loop beyond " + std::to_string(kMaxLoopRepetitions) + " not written");
        return out;
    }
};

bool inData(std::int64_t value) { return value >= 0 && value <= 127; }
std::int64_t clampData(std::int64_t value, Tally& tally) {
    if (inData(value))
        return value;
    ++tally.value;
    return std::clamp<std::int64_t>(value, 0, 127);
}

const QRBMIDISource* findSource(const QRBSession* session, const std::string& id) {
    if (!session)
        return nullptr;
    const auto found = std::find_if(session->midiSources.begin(), session->midiSources.end(),
                                    [&](const QRBMIDISource& source) { return source.id == id; });
    return found == session->midiSources.end() ? nullptr : &*found;
}

// The source's events `shift` document ticks later, at timeline positions of a part whose
// source starts at `origin` (document ticks); with `before`, only the events that start
// before it once shifted.
void addEvents(const QRBMIDISource& source, double origin, std::int64_t shift, std::optional<std::int64_t> before,
               const Unit& unit, std::vector<CPRMidiEventModel>& events, Tally& tally) {
    const auto keep = [&](std::int64_t tick) { return !before || tick + shift < *before; };
    const auto position = [&](std::int64_t tick) { return unit.at(origin + static_cast<double>(tick + shift)); };
    for (const QRBMIDINote& note : source.notes) {
        if (!keep(note.tick))
            continue;
        if (!inData(note.pitch)) {
            ++tally.pitch;
            continue;
        }
        if (note.channel < 0 || note.channel > 15) {
            ++tally.channel;
            continue;
        }
        std::int64_t velocity = note.velocity;
        if (velocity < 1 || velocity > 127) {
            ++tally.velocity;
            velocity = std::clamp<std::int64_t>(velocity, 1, 127);
        }
        std::int64_t length = note.lengthTick;
        if (length < 0) {
            ++tally.noteLength;
            length = 0;
        }
        const double at = position(note.tick);
        const double end = unit.at(origin + static_cast<double>(note.tick + shift) + static_cast<double>(length));
        events.push_back({.position = at, .channel = note.channel,
                          .kind = CPRMidiNote{.pitch = note.pitch, .velocity = velocity, .length = end - at}});
    }
    for (const QRBMIDIController& lane : source.controllers) {
        for (const QRBMIDIController::Breakpoint& point : lane.breakpoints) {
            if (!keep(point.tick))
                continue;
            const auto kind = lane.ctrlType;
            if (kind < 1 || kind > 5) {
                ++tally.unknownKinds[kind];
                continue;
            }
            if (lane.channel < 0 || lane.channel > 15) {
                ++tally.channel;
                continue;
            }
            CPRMidiEventModel event{.position = position(point.tick), .channel = lane.channel};
            if (kind == 1) {
                if (point.value < -8192 || point.value > 8191)
                    ++tally.value;
                event.kind = CPRMidiPitchBend{.value = std::clamp<std::int64_t>(point.value, -8192, 8191) + 8192};
            } else if (kind == 2) {
                if (!inData(lane.ctrlNum)) {
                    ++tally.controllerNumber;
                    continue;
                }
                event.kind = CPRMidiControlChange{.controller = lane.ctrlNum, .value = clampData(point.value, tally)};
            } else if (kind == 3) {
                if (!inData(point.value)) {
                    ++tally.program;
                    continue;
                }
                event.kind = CPRMidiProgramChange{.program = point.value};
            } else if (kind == 4) {
                event.kind = CPRMidiChannelPressure{.value = clampData(point.value, tally)};
            } else {
                if (!inData(lane.ctrlNum)) {
                    ++tally.polyKey;
                    continue;
                }
                event.kind = CPRMidiPolyPressure{.pitch = lane.ctrlNum, .pressure = clampData(point.value, tally)};
            }
            events.push_back(std::move(event));
        }
    }
    for (const QRBMIDISysEx& message : source.sysex) {
        if (!keep(message.tick))
            continue;
        // The project keeps the message without its F0 ... F7 framing.
        auto first = message.data.begin();
        auto last = message.data.end();
        if (first != last && *first == 0xF0)
            ++first;
        if (first != last && *(last - 1) == 0xF7)
            --last;
        CPRMidiSysex sysex;
        for (auto it = first; it != last; ++it)
            sysex.bytes.push_back(static_cast<std::byte>(*it));
        events.push_back({.position = position(message.tick), .channel = 0, .kind = std::move(sysex)});
    }
}

CPRMidiClipSpec projectClip(const QRBMIDIClip& clip, const Unit& unit, const Context& context, Tally& tally) {
    const auto position = static_cast<double>(clip.positionTick);
    std::int64_t lengthTick = clip.lengthTick;
    if (lengthTick < 0) {
        tally.clipLength = 1;
        lengthTick = 0;
    }
    const double origin = position - static_cast<double>(clip.sourceOffsetTick);
    CPRMidiClipSpec part{.sourceID = clip.sourceID, .name = clip.name, .muted = clip.muted};
    part.start = unit.at(position);
    part.length = unit.at(position + static_cast<double>(lengthTick)) - part.start;
    part.sourceOffset = part.start - unit.at(origin);
    // One source shared by a musical and a linear track holds its events in two units.
    if (!part.sourceID.empty() && unit.linear)
        part.sourceID += "\x1flinear";

    const QRBMIDISource* source = findSource(context.session, clip.sourceID);
    if (!source) {
        tally.missingSource = true;
        part.sourceID.clear();
        return part;
    }
    addEvents(*source, origin, 0, std::nullopt, unit, part.events, tally);
    const std::int64_t sourceLength = source->lengthTick.value_or(0);
    const std::int64_t windowEnd = clip.sourceOffsetTick + lengthTick;
    if (clip.loop && sourceLength > 0 && clip.sourceOffsetTick >= 0 && windowEnd > sourceLength) {
        // The part does not loop: the repetitions its window shows become its own events.
        part.sourceID.clear();
        for (std::int64_t k = 1; k * sourceLength < windowEnd; ++k) {
            if (k > kMaxLoopRepetitions) {
                tally.loopCapped = true;
                break;
            }
            addEvents(*source, origin, k * sourceLength, windowEnd, unit, part.events, tally);
            tally.loopRepetitions = k;
        }
    }
    return part;
}

std::vector<CPRMidiClipSpec> projectClips(const std::vector<QRBMIDIClip>& clips, const std::string& trackName,
                                          const Unit& unit, const Context& context, std::vector<std::string>& warnings,
                                          std::int64_t& colouredClips) {
    std::vector<CPRMidiClipSpec> parts;
    for (const QRBMIDIClip& clip : clips) {
        Tally tally;
        parts.push_back(projectClip(clip, unit, context, tally));
        colouredClips += clip.color.has_value();
        const auto phrases = tally.phrases(clip.sourceID);
        if (phrases.empty())
            continue;
        std::string text = "MIDI clip '" + clip.name + "' on '" + trackName + "': ";
        for (std::size_t i = 0; i < phrases.size(); ++i)
            text += (i > 0 ? "; " : "") + phrases[i];
        warnings.push_back(std::move(text));
    }
    return parts;
}

// What the track carries that a project MIDI track does not hold yet.
void noteUncarried(const QRBTrack& track, const std::string& name, const std::string& target,
                   std::vector<std::string>& warnings) {
    const auto say = [&](const std::string& what) {
        warnings.push_back("Track '" + name + "': " + what + " not written to " + target + " MIDI tracks yet — dropped");
    };
    if (track.kind != QRBTrackKind::MIDI)
        warnings.push_back("Track '" + name + "' (" + track.kindRawValue() + "): written as a MIDI track — its " +
                           "instrument is not written to " + target + " yet");
    if (track.volume && !track.volume->empty())
        say("volume");
    if ((track.pan && !track.pan->empty()) || (track.panR && !track.panR->empty()))
        say("pan");
    if (track.mute && !track.mute->empty())
        say("mute automation");
    if (track.solo || track.soloSafe)
        say("solo state");
    if (!track.active)
        say("inactive state");
    if (!track.sends.empty())
        say(std::to_string(track.sends.size()) + " send(s)");
    if ((track.output && !track.output->empty()) || !track.extraOutputs.empty())
        say("output routing");
    if (!track.surroundPan.empty())
        say("surround panner");
    if (!track.inserts.empty())
        say(std::to_string(track.inserts.size()) + " insert(s)");
    if (!track.notes.empty())
        say("notepad");
}

}  // namespace

Result projectMidiTrack(const QRBTrack& track, std::string_view target, const Context& context,
                        std::set<std::string>& usedNames, ColourRegistry& colours) {
    Result result;
    const std::string upperTarget = upper(target);
    CPRMidiTrackSpec& spec = result.track;
    spec.name = QRBToSteinbergTrackAdapter::uniqueName(track.name, "MIDI", usedNames);
    const bool linear = !track.isTickBased;
    if (linear)
        spec.timebase = "linear";
    spec.channel = track.midiChannel;
    spec.hidden = track.hidden;
    if (track.color)
        spec.colour = colours.colourIndex(track.color->red, track.color->green, track.color->blue);
    noteUncarried(track, spec.name, upperTarget, result.warnings);

    const Unit unit{.linear = linear, .timeline = context.timeline};
    std::int64_t colouredClips = 0;
    auto active = projectClips(track.midiClips, spec.name, unit, context, result.warnings, colouredClips);
    if (track.midiPlaylists.empty()) {
        spec.clips = std::move(active);
    } else if (active.empty()) {
        spec.clips = {};
        std::size_t clips = 0;
        for (const QRBMIDIPlaylist& playlist : track.midiPlaylists)
            clips += playlist.clips.size();
        result.warnings.push_back("Track '" + spec.name + "': " + std::to_string(track.midiPlaylists.size()) +
                                  " playlist(s) that do not play (" + std::to_string(clips) +
                                  " clip(s)) not written to " + upperTarget +
                                  ": a Track Version that plays must hold a part");
    } else {
        std::string activeName = spec.name;
        if (track.playlistOrder && track.activePlaylistIndex && *track.activePlaylistIndex >= 0 &&
            static_cast<std::size_t>(*track.activePlaylistIndex) < track.playlistOrder->size())
            activeName = (*track.playlistOrder)[static_cast<std::size_t>(*track.activePlaylistIndex)];
        std::vector<CPRMidiVersionSpec> versions;
        versions.push_back({.name = activeName, .isActive = true, .clips = std::move(active)});
        for (const QRBMIDIPlaylist& playlist : track.midiPlaylists)
            versions.push_back({.name = playlist.name,
                                .clips = projectClips(playlist.clips, spec.name, unit, context, result.warnings,
                                                      colouredClips)});
        // The versions in the document's playlist order where it names them.
        if (track.playlistOrder) {
            const auto& order = *track.playlistOrder;
            std::stable_sort(versions.begin(), versions.end(), [&](const auto& a, const auto& b) {
                return std::find(order.begin(), order.end(), a.name) < std::find(order.begin(), order.end(), b.name);
            });
        }
        spec.versions = std::move(versions);
    }
    if (colouredClips > 0)
        result.warnings.push_back("Track '" + spec.name + "': the colours of " + std::to_string(colouredClips) +
                                  " MIDI clip(s) not written to " + upperTarget + " yet");
    return result;
}

}  // namespace QRBToSteinbergMidiAdapter
