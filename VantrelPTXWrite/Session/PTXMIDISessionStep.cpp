#include "VantrelPTXWrite/Session/PTXMIDISessionStep.h"

#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"

#include <algorithm>

namespace PTXMIDISessionStep {

std::vector<PTXMIDIClipPipeline::MIDITrackRecord> trackRecords(const PTXSessionSpec& spec, const PTXLayoutPlan& plan) {
    std::vector<PTXMIDIClipPipeline::MIDITrackRecord> records;
    for (const auto index : plan.midiTrackIndices) {
        const auto& track = spec.tracks.at(static_cast<std::size_t>(index));
        PTXMIDIClipPipeline::MIDITrackRecord record{.name = track.name, .clips = track.midiClips};
        for (const auto& playlist : track.midiPlaylists) record.playlists.push_back({.name = playlist.name, .clips = playlist.clips});
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<PTXMIDITrackStatics::Request> staticRequests(const PTXSessionSpec& spec, const PTXLayoutPlan& plan,
                                                         std::vector<std::string>& notes) {
    std::vector<PTXMIDITrackStatics::Request> requests;
    for (const auto index : plan.midiTrackIndices) {
        const auto& track = spec.tracks.at(static_cast<std::size_t>(index));
        // The track phase writes the colour of either kind and an Instrument track's comments.
        if (track.type != "MIDI") continue;
        PTXMIDITrackStatics::Request request{.trackIndex = index, .comment = track.notes};
        if (const auto& volume = track.volumeAutomation; volume && volume->size() == 1) {
            request.staticVolume = volume->front().value;
            request.hasNoStaticVolume = false;
        } else if (volume && volume->size() > 1) {
            notes.push_back("MIDI track '" + track.name + "': its volume automation (" + std::to_string(volume->size()) +
                            " points) is not written; the track's row holds a MIDI volume lane, not a fader lane.");
        }
        if (request.comment.empty() && request.hasNoStaticVolume) continue;
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<std::string> loopNotes(const PTXSessionSpec& spec) {
    std::vector<std::string> notes;
    const auto check = [&](const std::string& track, const std::vector<QRBMIDIClip>& clips) {
        for (const auto& clip : clips) {
            if (!clip.loop) continue;
            const auto source = std::find_if(spec.midiSources.begin(), spec.midiSources.end(),
                                             [&](const QRBMIDISource& s) { return s.id == clip.sourceID; });
            if (source == spec.midiSources.end()) continue;
            // One pass: the source's length, else up to the end of its last note.
            std::int64_t length = 0;
            for (const auto& n : source->notes) length = std::max(length, n.tick + n.lengthTick);
            const auto pass = source->lengthTick.value_or(length) - clip.sourceOffsetTick;
            if (pass <= 0 || clip.lengthTick <= pass) continue;
            const auto further = (clip.lengthTick + pass - 1) / pass - 1;
            notes.push_back("MIDI clip '" + clip.name + "' on track '" + track + "' loops its source; only its first pass is "
                            "written, its " + std::to_string(further) + " further pass(es) are not: the session's MIDI "
                            "clips do not loop.");
        }
    };
    for (const auto& track : spec.tracks) {
        check(track.name, track.midiClips);
        for (const auto& playlist : track.midiPlaylists) check(track.name, playlist.clips);
    }
    return notes;
}

void write(PTXSessionBuildState& state, PTXRandomSource& random) {
    for (auto& note : loopNotes(state.spec)) state.notes.push_back(std::move(note));
    const auto form = PTXMIDIWriter::timelineRowFormOf(state.session);
    for (auto& note : PTXMIDIClipPipeline::run(state.session, state.spec.midiSources, trackRecords(state.spec, state.plan),
                                               state.plan, random, form))
        state.notes.push_back(std::move(note));
    const auto requests = staticRequests(state.spec, state.plan, state.notes);
    if (requests.empty()) return;
    for (auto& note : PTXMIDITrackStatics::write(state.session, requests, state.plan)) state.notes.push_back(std::move(note));
}

}  // namespace PTXMIDISessionStep
