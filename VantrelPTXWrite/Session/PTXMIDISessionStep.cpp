/*
 * Carries the session description's MIDI into the session bytes. write copies the clips into
 * records, unrolls the loops in those copies, passes them to the clip pipeline and then hands the
 * track statics to their writer. The loops must be unrolled before the pipeline runs, since the
 * pipeline places the clips it finds in the records. What cannot be carried over in full is
 * collected as text in the build's notes.
 */
#include "VantrelPTXWrite/Session/PTXMIDISessionStep.h"

#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace PTXMIDISessionStep {

std::vector<PTXMIDIClipPipeline::MIDITrackRecord> trackRecords(const PTXSessionSpec& spec, const PTXLayoutPlan& plan) {
    std::vector<PTXMIDIClipPipeline::MIDITrackRecord> records;
    for (const auto index : plan.midiTrackIndices) {
        const auto& track = spec.tracks.at(static_cast<std::size_t>(index));
        // The clips are copied, so writeLoopPasses can replace them later without touching the
        // session description.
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
        // A lane of one point is a constant and becomes the static volume. An empty lane matches
        // neither branch: it sets no volume and leaves no note.
        if (const auto& volume = track.volumeAutomation; volume && volume->size() == 1) {
            request.staticVolume = volume->front().value;
            request.hasNoStaticVolume = false;
        } else if (volume && volume->size() > 1) {
            notes.push_back("MIDI track '" + track.name + "': its volume automation (" + std::to_string(volume->size()) +
                            " points) is not written; the track's row holds a MIDI volume lane, not a fader lane.");
        }
        // A request with neither a comment nor a volume is dropped, which lets write skip the
        // statics writer when no track has anything to say.
        if (request.comment.empty() && request.hasNoStaticVolume) continue;
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<std::string> writeLoopPasses(std::vector<PTXMIDIClipPipeline::MIDITrackRecord>& records,
                                         const std::vector<PTXMIDISourceSpec>& sources, std::int64_t passLimit,
                                         std::int64_t sessionLimit) {
    std::map<std::string_view, const PTXMIDISourceSpec*> byID;
    // The keys are views into the ids of `sources`, which outlives the map. emplace keeps the
    // first source when two share an id.
    for (const auto& source : sources) byID.emplace(source.id, &source);
    std::vector<std::string> notes;
    std::int64_t added = 0;  // passes beyond each clip's first, over the session
    const auto expand = [&](const std::string& track, std::vector<PTXMIDIClipSpec>& clips) {
        std::vector<PTXMIDIClipSpec> out;
        for (auto& clip : clips) {
            const auto found = byID.find(clip.sourceID);
            // A clip without its source is named by the pipeline.
            if (!clip.loop || found == byID.end()) {
                out.push_back(std::move(clip));
                continue;
            }
            const auto& source = *found->second;
            // A stated length of zero or less counts as absent, so the pass length is then derived
            // from the source's events.
            const auto pass = source.lengthTick && *source.lengthTick > 0 ? *source.lengthTick
                                                                          : PTXMIDIClipPipeline::derivedSourceLength(source);
            auto passes = PTXMIDIClipPipeline::loopPasses(clip, pass, passLimit);
            // The first pass takes the place of the looping clip itself, so a clip of 5 passes
            // adds 4. The sum runs across tracks and playlists, not per list.
            added += static_cast<std::int64_t>(passes.clips.size()) - 1;
            // With the default limits, a clip of 5000 passes keeps 4096 and adds 4095. Sixteen
            // such clips add 65520, which still fits under 65536; the seventeenth brings the sum
            // to 69615 and is refused. By then clips have been moved out of the list being
            // expanded, so the records are not usable after the throw.
            if (added > sessionLimit)
                throw BuildFailure::of(BuildFailure::Code::midi, "MIDI clip '" + clip.name + "' on track '" + track +
                                                                     "' cannot be written to Pro Tools: "
                                                                     "with its passes, looping MIDI clips add " +
                                                                     std::to_string(added) +
                                                                     " clips to the session; at most " +
                                                                     std::to_string(sessionLimit) + " are allowed.");
            if (passes.leftOut > 0)
                notes.push_back("MIDI clip '" + clip.name + "' on track '" + track + "' loops its source " +
                                std::to_string(static_cast<std::int64_t>(passes.clips.size()) + passes.leftOut) +
                                " times; its first " + std::to_string(passes.clips.size()) + " passes are written as clips, "
                                "the notes of its last " + std::to_string(passes.leftOut) + " are not.");
            for (auto& c : passes.clips) out.push_back(std::move(c));
        }
        // The list is swapped as a whole after the loop, with the passes standing where their clip
        // stood, so the clip order is kept.
        clips = std::move(out);
    };
    for (auto& record : records) {
        expand(record.name, record.clips);
        for (auto& playlist : record.playlists) expand(record.name, playlist.clips);
    }
    return notes;
}

void write(const PTXClipsOfPlanStep& state, PTXRandomSource& random) {
    auto records = trackRecords(state.spec, state.plan);
    for (auto& note : writeLoopPasses(records, state.spec.midiSources)) state.notes.push_back(std::move(note));
    // The row form is read from the session bytes before the pipeline changes them.
    const auto form = PTXMIDIWriter::timelineRowFormOf(state.session);
    for (auto& note : PTXMIDIClipPipeline::run(state.session, state.spec.midiSources, records, state.plan, random, form))
        state.notes.push_back(std::move(note));
    // The statics follow the pipeline, and this call may add notes of its own even when it returns
    // no requests.
    const auto requests = staticRequests(state.spec, state.plan, state.notes);
    if (requests.empty()) return;
    for (auto& note : PTXMIDITrackStatics::write(state.session, requests, state.plan)) state.notes.push_back(std::move(note));
}

}  // namespace PTXMIDISessionStep
