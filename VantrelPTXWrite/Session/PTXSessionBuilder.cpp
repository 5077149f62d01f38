/*
 * Builds a session by editing a copy of the pack's empty session in a fixed order, then returns
 * the finished bytes with their key and notes. One build state carries the buffer, description,
 * layout plan and notes through the steps. The description is normalised first and the plan is
 * made from it; settings, markers and I/O follow, then tracks, playlists, pool and clips. Later
 * steps read what earlier ones left in the state, so the order matters. Where the description
 * needs a writer that was not supplied, the build throws or, for further playlists, adds a note.
 */
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXMarkerWriter.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"
#include "VantrelPTXWrite/Session/PTXSessionSettings.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpecOperations.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

// Times the build's phases for the console. A mark reports the time since the phase began and
// since construction, then by default starts the next phase at that same instant, so no time falls
// between two phases.
class Checkpoints {
public:
    Checkpoints() : buildStart_(Clock::now()), phaseStart_(buildStart_) {}
    void restart() { phaseStart_ = Clock::now(); }
    void mark(std::string_view label, bool restartAfter = true) {
        const auto now = Clock::now();
        const auto phase = std::chrono::duration<double>(now - phaseStart_).count();
        const auto total = std::chrono::duration<double>(now - buildStart_).count();
        BuildConsole::log([&] { return PTXSessionBuilder::checkpointLine(label, phase, total); });
        // With restartAfter false the phase keeps running, and the next mark would count its time
        // again unless restart is called first.
        if (restartAfter) phaseStart_ = now;
    }

private:
    Clock::time_point buildStart_;
    Clock::time_point phaseStart_;
};

// Wraps the phrase in one fixed sentence: "clip fades" gives "PTX write refused: clip fades cannot
// be written yet by this build."
[[noreturn]] void refuse(const std::string& what) {
    throw BuildFailure::message("PTX write refused: " + what + " cannot be written yet by this build.");
}

bool poolHasFiles(const PTXSessionSpec& spec) { return !spec.poolFiles.empty(); }

// MIDI sources count even when no track has a clip, so the MIDI step runs for them too.
bool hasMIDI(const PTXSessionSpec& spec) {
    return !spec.midiSources.empty() || std::any_of(spec.tracks.begin(), spec.tracks.end(), [](const PTXTrackSpec& t) {
               return !t.midiClips.empty() || !t.midiPlaylists.empty();
           });
}

// Clips the clips writer takes: all but those of video tracks when the video
// steps write them, and but MIDI clips when the MIDI step writes them.
bool hasClips(const PTXSessionSpec& spec, bool videoStep, bool midiStep) {
    for (const auto& t : spec.tracks) {
        // The track is passed over whole, so clips on its further playlists do not count either.
        if (videoStep && t.type == "video") continue;
        if (!t.clips.empty()) return true;
        if (!midiStep && (!t.midiClips.empty() || !t.midiPlaylists.empty())) return true;
        for (const auto& p : t.playlists)
            if (!p.clips.empty()) return true;
    }
    // Without a MIDI step, sources alone are enough to call for the clips writer.
    return !midiStep && !spec.midiSources.empty();
}

// An empty map counts as the default, as does a single point at 120 BPM; two points do not, even
// if both are 120.
bool isDefaultTempo(const std::vector<PTXTempoPointSpec>& map) {
    return map.size() <= 1 && (map.empty() || map.front().bpm == 120.0);
}

// The one point must match in full, so an empty meter map is not the default and goes to
// writeMeterMap.
bool isDefaultMeter(const std::vector<PTXMeterPointSpec>& map) {
    return map.size() == 1 && map.front() == PTXMeterPointSpec{.tick = 0, .bar = 1, .num = 4, .denom = 4};
}

// A track plays to the main output as the Control Room path "CR". A session
// without one (every session of Pro Tools 2019, and the empty sessions of later
// versions that have no Control Room) plays its tracks through the default output
// its I/O settings name: the tracks go there, and one note per bus says so. A
// track whose width no default output has keeps "CR" (the track writer names it).
void playMainOutputToDefaultOutput(PTXSessionBuildState& state) {
    static const std::string kMain = "CR";
    if (state.plan.routingCatalog.contains(kMain)) return;
    // Keyed by bus, so the notes come out in order of bus name and list the tracks in row order.
    std::map<std::string, std::vector<std::string>> moved;
    for (auto& row : state.plan.trackRows) {
        auto& further = row.additionalOutputs;
        if (row.output != kMain && std::find(further.begin(), further.end(), kMain) == further.end()) continue;
        // The bus depends on the row's width, so tracks of different formats may move to different
        // buses. It must also be in the catalogue, since that is what the track writers look
        // routes up in.
        const auto bus = PTXRoutingWriter::mainOutputFor(state.session, row.format);
        if (!bus || !state.plan.routingCatalog.contains(*bus)) continue;
        if (row.output == kMain) row.output = *bus;
        // The main output is replaced among the further outputs too, without naming a bus twice.
        // With the default 'Main', output 'CR' with further 'CR' and 'Sub' becomes 'Main' with
        // further 'Sub'; output 'Sub' with further 'CR' becomes 'Sub' with further 'Main'.
        if (std::find(further.begin(), further.end(), kMain) != further.end()) {
            std::erase(further, kMain);
            if (row.output != *bus && std::find(further.begin(), further.end(), *bus) == further.end()) further.push_back(*bus);
        }
        moved[*bus].push_back(row.name);
    }
    for (const auto& [bus, tracks] : moved) {
        std::string names;
        for (const auto& t : tracks) names += (names.empty() ? "'" : ", '") + t + "'";
        state.notes.push_back(std::to_string(tracks.size()) + (tracks.size() == 1 ? " track" : " tracks") +
                              " playing to the main output " + (tracks.size() == 1 ? "plays" : "play") + " to '" + bus +
                              "', the output the template session plays through (it has no Control Room path 'CR'): " + names + ".");
    }
}

// The route table the track writers read, from the bus catalogue the I/O set-up
// left; only tracks that route anywhere need it. A name several catalogue rows
// carry reaches its first row: a note says so.
void resolveRouteTable(PTXSessionBuildState& state) {
    // An output or input that is set but empty does not count as a route.
    const bool routes = std::any_of(state.spec.tracks.begin(), state.spec.tracks.end(), [](const PTXTrackSpec& t) {
        return (t.output && !t.output->empty()) || (t.input && !t.input->empty()) || !t.extraOutputs.empty() ||
               !t.sends.empty();
    });
    if (!routes) return;
    // Has to come before playMainOutputToDefaultOutput, which looks up both 'CR' and the default
    // bus in the plan's catalogue.
    PTXLayoutPlans::resolveRoutingCatalog(state.plan, state.session);
    for (const auto& name : PTXRoutingWriter::repeatedBusNames(state.session))
        state.notes.push_back("Several buses or paths are named '" + name +
                              "': routes to that name reach the first of them.");
    playMainOutputToDefaultOutput(state);
}

}  // namespace

namespace PTXSessionBuilder {

std::optional<std::string> emptyTemplateFault(const TemplatePack& pack) {
    const auto* empty = TemplatePacks::findAvailable(pack, PTXTemplateCatalog::kSessionEmpty);
    // The text is copied into the result while the temporary failure still exists, so the pointer
    // from what() is not kept.
    if (!empty || empty->bytes.size() < 31) return PTXSessionBuilderFailure::emptyTemplateMissing().what();
    // Both calls are made only to see whether they throw; their results are dropped.
    try {
        (void)PTXSessionSettingsLayout::parse(empty->bytes, PTXSessionSettingsLayout::profileOf(pack));
        (void)PTXTimelineWriter::sitePlan(pack, PTXTemplateCatalog::kSessionEmpty);
    } catch (const VantrelError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// For "MIDI clips", 0.5 and 12.34 the label is padded to 32 columns and followed by "0.50s" and
// "(cum 12.3s)".
std::string checkpointLine(std::string_view label, double phaseSeconds, double totalSeconds) {
    char buffer[160];
    // %s needs a terminating null, which a string_view does not promise, hence the copy. An
    // overlong label is cut at the buffer's end.
    const std::string text(label);
    std::snprintf(buffer, sizeof buffer, "  \u23f1  %-32s %7.2fs  (cum %.1fs)", text.c_str(), phaseSeconds, totalSeconds);
    return buffer;
}

// The block layouts of the pack's version: its templates and its empty session
// are bytes of real sessions.
static PTXBlockLayouts packLayouts(const TemplatePack& pack) {
    std::vector<PTXBlockLayoutAudit::Source> sources;
    // Unavailable templates are skipped, and the flag marks the empty session as the source that
    // is a complete session.
    for (const auto& t : pack.templates)
        if (!t.unavailableReason)
            sources.push_back({.bytes = t.bytes, .wholeSession = t.id == PTXTemplateCatalog::kSessionEmpty});
    return PTXBlockLayoutAudit::collect(sources);
}

// Works on a local state that an exception discards, so the caller gets the complete result or
// none.
static PTXSessionBuildResult buildSession(PTXSessionSpec input, const TemplatePack& pack,
                                          const PTXSessionBuildOptions& options, PTXRandomSource& random,
                                          const PTXSessionWriters& writers) {
    PTXSessionBuildState state;
    state.spec = std::move(input);
    // A reference, so the renames and format changes below reach the views the steps make from the
    // state.
    auto& spec = state.spec;
    // Applied before the plan is made, so that the plan and the writers start from the same
    // positions.
    state.barOffsetShift = PTXBarOffsetPrep::apply(spec);
    Checkpoints checkpoints;
    state.sessionFolder = options.sessionFolder ? *options.sessionFolder : defaultSessionFolder();
    // Only the folder has a fallback. Without a path the plan gets an empty string and
    // writeSessionPath is not called.
    state.sessionPath = options.sessionPath;
    // One missing video writer turns off all three, so no lane list is written without its pool
    // and clips.
    state.videoStep = writers.videoLanes && writers.videoPool && writers.videoClips;
    state.midiStep = static_cast<bool>(writers.midiClips);
    state.playlistStep = static_cast<bool>(writers.playlists);

    if (const auto refused = unsupportedTrackTypes(spec); !refused.empty())
        throw PTXSessionBuilderFailure::unsupportedTrackTypes(refused);
    // A setting the format cannot carry fails before anything is written.
    requireWritableFormat(spec);

    // Names are settled before the plan is made from the description, so that both agree on them.
    for (const auto& entry : resolveNameCollisions(spec)) {
        BuildConsole::logPlaylistNameCollision(entry);
        state.notes.push_back("Renamed " + entry + ": Pro Tools needs unique track and playlist names.");
    }
    for (auto& track : spec.tracks) {
        if (isSupportedChannelFormat(track.format)) continue;
        BuildConsole::logUnrecognisedTrackFormat(track.name, track.format);
        state.notes.push_back("Track '" + track.name + "' has the channel format '" + track.format +
                              "', which Pro Tools sessions do not know; it is written as 7.1.2.");
        track.format = "7.1.2";
    }

    state.plan = PTXLayoutPlans::init(spec, options.sessionPath.value_or(""), state.barOffsetShift, random);

    const auto* empty = TemplatePacks::findAvailable(pack, PTXTemplateCatalog::kSessionEmpty);
    // The size check also covers the read of byte 19 below.
    if (!empty || empty->bytes.size() < 31) throw PTXSessionBuilderFailure::emptyTemplateMissing();
    const auto profile = PTXSessionSettingsLayout::profileOf(pack);
    const auto templateValues = templateSessionValues(pack);
    state.session = empty->bytes;
    // Read before any step edits the buffer, so it is the template's own byte.
    const auto key = std::to_integer<std::uint8_t>(state.session[19]);

    // Fades depend on the clips writer, so this is settled before the first edit.
    if (hasClipFades(spec.tracks) && !writers.clips) refuse("clip fades");
    state.sitePlan = PTXTimelineWriter::sitePlan(pack, PTXTemplateCatalog::kSessionEmpty);

    // The tempo map's sample positions count at the session's rate: a rate other
    // than the template's rewrites the map too, so that positions and rate agree.
    if (!isDefaultTempo(spec.tempoMap) || state.barOffsetShift != 0 || spec.sampleRate != templateValues.sampleRate) {
        for (const auto& point : spec.tempoMap)
            if (point.linear)
                state.notes.push_back("The tempo ramp from tick " + std::to_string(point.tick) + " (" +
                                      std::to_string(point.bpm) +
                                      " BPM) is written as a step: the session's tempo map holds constant tempos only.");
        // A default 120 BPM map is rewritten too when only the rate differs: a beat is 24000
        // samples at 48000 Hz but 48000 samples at 96000 Hz.
        PTXTimelineWriter::writeTempoMap(state.session, spec.tempoMap, spec.sampleRate, state.barOffsetShift,
                                         state.sitePlan);
    }
    if (!isDefaultMeter(spec.meterMap)) PTXTimelineWriter::writeMeterMap(state.session, spec.meterMap, state.sitePlan);

    if (options.sessionPath) PTXSelfPathWriter::writeSessionPath(state.session, *options.sessionPath, random);

    // This step may drop inserts from the description, so it has to run before the track writer
    // reads it.
    if (!spec.insertsByTrack.empty()) {
        if (!writers.pluginDeclarations) refuse("plug-in inserts");
        writers.pluginDeclarations(state, random);
    }
    // A folder without children does not need the graph writer and is not refused here.
    const bool hasFolders = std::any_of(spec.tracks.begin(), spec.tracks.end(), [](const auto& t) {
        return !t.children.empty() && (t.type == "routing_folder" || t.type == "folder");
    });
    if (hasFolders) {
        if (!writers.folderGraph) refuse("folder tracks");
        writers.folderGraph(state, random);
    }

    // Each valid setting that differs from the template's own is written.
    const auto layout = PTXSessionSettingsLayout::parse(state.session, profile);
    // Gives no value where description and template agree. If rate, depth and frame rate all
    // match, applyFormatSettings is not called and those settings stay as they are.
    const auto differs = [](const auto& value, const auto& templateValue) {
        return value == templateValue ? std::nullopt : std::optional{value};
    };
    const auto rate = differs(spec.sampleRate, templateValues.sampleRate);
    const auto depth = differs(spec.bitDepth, templateValues.bitDepth);
    const auto frameRate = differs(spec.frameRate, templateValues.frameRate);
    if (rate || depth || frameRate) applyFormatSettings(state.session, rate, depth, frameRate, layout);
    for (auto& note : applySessionSettings(state.session, spec, layout)) state.notes.push_back(std::move(note));
    if (spec.mainTimeScale) {
        if (*spec.mainTimeScale >= 0 && *spec.mainTimeScale <= 2)
            PTXClipWriter::patchHeaderByte(state.session, *spec.mainTimeScale);
        else
            state.notes.push_back("The main time scale (code " + std::to_string(*spec.mainTimeScale) +
                                  ") is not written: this writer sets bars|beats, min:secs or timecode; the session "
                                  "keeps its template's.");
    }

    for (auto& note : PTXMarkerWriter::writeMarkers(state.session, state.plan, pack, random)) state.notes.push_back(std::move(note));
    // The MIDI anchor holds the index of the first MIDI or Instrument track.
    if (const auto firstMIDI = firstMIDIFamilyTrackIndex(spec.tracks)) {
        // Without a tracks writer the anchor would name a track that is not going to be written.
        if (!writers.tracks) refuse("MIDI and Instrument tracks");
        const auto anchor = PTXMIDILayouts::parseAnchor(state.session);
        PTXMIDILayouts::applyAnchor(static_cast<std::int64_t>(*firstMIDI), state.session, anchor);
    }
    const auto io = ioSetup(spec);
    // A description that leaves the template's I/O alone needs no I/O writer. Otherwise the writer
    // must run before resolveRouteTable, or routes to the new buses would not be found.
    if (changesTemplateIO(io)) {
        if (!writers.io) refuse("buses, hardware outputs and Control Room settings");
        writers.io(state, io, random);
    }

    // The video lane list goes in before the tracks, which register behind it.
    if (state.videoStep) writers.videoLanes(state, random);

    const auto trackCount = state.plan.trackRows.size();
    if (trackCount >= 1) {
        BuildConsole::logAddTracks(trackCount, state.session.size());
        if (!writers.tracks) refuse(std::to_string(trackCount) + " track(s)");
        // Done first because the track step sees the plan as const and cannot fill in routes
        // itself.
        resolveRouteTable(state);
        writers.tracks(state, random);
    }
    // As the first mark, its phase time covers everything since the timer was made, not just the
    // tracks.
    checkpoints.mark("addTracks");
    // A build without the playlist step names what it leaves out.
    for (const auto& t : spec.tracks) {
        if (t.type == "video" || t.playlists.empty() || writers.playlists) continue;
        std::string names;
        for (const auto& p : t.playlists) names += (names.empty() ? "'" : ", '") + p.name + "'";
        state.notes.push_back("Track '" + t.name + "': its further playlists " + names +
                              " are not written: this build has no playlist writer.");
    }
    // Follows the tracks, which fill the owner sites this step reads, and precedes the clips,
    // which are then placed on these playlists' rows.
    if (writers.playlists) writers.playlists(state, random);
    checkpoints.mark("audio playlists");
    if (poolHasFiles(spec)) {
        if (!writers.pool) refuse("pool files");
        writers.pool(state, random);
    }
    // Called even when the description has no video, so the writer must accept that.
    if (state.videoStep) writers.videoPool(state, random);
    checkpoints.mark("pool (audio + video)");
    // Clips that the video and MIDI steps will write are not counted, so a session with only those
    // needs no clips writer.
    const bool clips = hasClips(spec, state.videoStep, state.midiStep);
    if (clips && !writers.clips) refuse("clips");
    // No session bytes change between this mark and the restart; the clip work is timed as one
    // phase after it.
    checkpoints.mark("clip ops collect");
    checkpoints.mark("track-local data composed");
    checkpoints.mark("selection flags", false);
    checkpoints.restart();
    if (clips) writers.clips(state, random);
    checkpoints.mark("unified clip pipeline");
    if (state.videoStep) writers.videoClips(state, random);
    checkpoints.mark("video clips + playlists");
    // Unlike the video steps, this one is skipped when the description holds no MIDI.
    if (state.midiStep && hasMIDI(spec)) writers.midiClips(state, random);
    checkpoints.mark("MIDI clips");
    // Has to stay behind every writer, since an edit after it could leave derived addresses out of
    // date.
    PTXFinalFixup::apply(state.session, packLayouts(pack));
    checkpoints.mark("final derived-address fixup");
    return {.session = std::move(state.session), .key = key, .notes = std::move(state.notes)};
}

PTXSessionBuildResult build(PTXSessionSpec input, const TemplatePack& pack, const PTXSessionBuildOptions& options,
                            PTXRandomSource& random, const PTXSessionWriters& writers) {
    // A read a writer step makes past the bytes it holds is the writer's failure,
    // at the offset where the read fell short.
    try {
        return buildSession(std::move(input), pack, options, random, writers);
    } catch (const ByteCursorError& e) {
        // Only cursor errors are converted; refusals and other exceptions reach the caller as
        // thrown.
        throw BuildFailure::of(BuildFailure::Code::build, e.what(), e.offset);
    }
}

}  // namespace PTXSessionBuilder
