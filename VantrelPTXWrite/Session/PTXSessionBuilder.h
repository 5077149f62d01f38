#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Session/PTXSessionIO.h"
#include "VantrelPTXWrite/Session/PTXTimelineWriter.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What one build has at hand when a subsystem's writer runs: the session buffer,
// the normalised session description, the layout plan and the pack. Writers change the buffer
// and keep the registry's addresses right.
struct PTXSessionBuildState {
    std::vector<std::byte> session;
    PTXSessionSpec spec;  // bar offset applied, names unique, formats known
    PTXLayoutPlan plan;
    PTXTimelineWriter::SitePlan sitePlan;
    double barOffsetShift = 0;
    std::string sessionFolder;
    std::optional<std::string> sessionPath;
    std::vector<std::string> notes;  // what the build could not carry, for the report
    // Where the playlist phases find their owner blocks, once the tracks are written.
    std::optional<PTXPlaylistOwnerSites> ownerSites;
    // Set when the build has the video steps or the MIDI clip step: the pool and
    // clips writers then leave video files and clips, or MIDI clips, to them.
    bool videoStep = false;
    bool midiStep = false;
    // Set when the build has the playlist step: the clips writer then writes the
    // clips of further playlists onto their playlists' timeline rows.
    bool playlistStep = false;
};

// What each step of the build sees of the build state: the session buffer and
// the notes, which every step that writes may change, and of the rest only what
// it reads (const) or fills. A view is made from the state where the step runs
// and refers to it; the step's members are named as the state's.
struct PTXPluginDeclarationStep {  // inserts declared; inserts no written track can hold dropped
    PTXPluginDeclarationStep(PTXSessionBuildState& s) : session(s.session), notes(s.notes), spec(s.spec), plan(s.plan) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
    PTXSessionSpec& spec;
    PTXLayoutPlan& plan;
};
struct PTXFolderGraphStep {
    PTXFolderGraphStep(PTXSessionBuildState& s) : session(s.session), spec(s.spec), plan(s.plan) {}
    std::vector<std::byte>& session;
    const PTXSessionSpec& spec;
    const PTXLayoutPlan& plan;
};
struct PTXIOStep {
    PTXIOStep(PTXSessionBuildState& s) : session(s.session), notes(s.notes) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
};
struct PTXTrackStep {  // fills the playlist owner sites the playlist step reads
    PTXTrackStep(PTXSessionBuildState& s) : session(s.session), notes(s.notes), spec(s.spec), plan(s.plan), ownerSites(s.ownerSites) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
    const PTXSessionSpec& spec;
    const PTXLayoutPlan& plan;
    std::optional<PTXPlaylistOwnerSites>& ownerSites;
};
struct PTXPlaylistStep {
    PTXPlaylistStep(PTXSessionBuildState& s) : session(s.session), notes(s.notes), spec(s.spec), ownerSites(s.ownerSites) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
    const PTXSessionSpec& spec;
    std::optional<PTXPlaylistOwnerSites>& ownerSites;  // moved as the playlists grow the session
};
struct PTXPoolStep {
    PTXPoolStep(PTXSessionBuildState& s)
        : session(s.session), notes(s.notes), spec(s.spec), sessionFolder(s.sessionFolder), videoStep(s.videoStep) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
    const PTXSessionSpec& spec;
    const std::string& sessionFolder;
    const bool videoStep;
};
struct PTXClipStep {
    PTXClipStep(PTXSessionBuildState& s)
        : session(s.session), notes(s.notes), spec(s.spec), barOffsetShift(s.barOffsetShift), sessionFolder(s.sessionFolder),
          videoStep(s.videoStep), midiStep(s.midiStep), playlistStep(s.playlistStep) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
    // Not const: the step lets go of the clips of each audio playlist once their rows
    // and items are built (no later step reads them).
    PTXSessionSpec& spec;
    const double barOffsetShift;
    const std::string& sessionFolder;
    const bool videoStep;
    const bool midiStep;
    const bool playlistStep;
};
struct PTXVideoLaneStep {  // binds the plan's video registry
    PTXVideoLaneStep(PTXSessionBuildState& s) : session(s.session), plan(s.plan) {}
    std::vector<std::byte>& session;
    PTXLayoutPlan& plan;
};
struct PTXVideoPoolStep {
    PTXVideoPoolStep(PTXSessionBuildState& s) : session(s.session), notes(s.notes), spec(s.spec), sessionFolder(s.sessionFolder) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
    const PTXSessionSpec& spec;
    const std::string& sessionFolder;
};
struct PTXClipsOfPlanStep {  // the video clips and the MIDI clips: placed by the plan's rows
    PTXClipsOfPlanStep(PTXSessionBuildState& s) : session(s.session), notes(s.notes), spec(s.spec), plan(s.plan) {}
    std::vector<std::byte>& session;
    std::vector<std::string>& notes;
    const PTXSessionSpec& spec;
    const PTXLayoutPlan& plan;
};

// The writers of the subsystems that fill a session (tracks, pool, clips, mixer
// and I/O, plug-ins). Each entry is called once, at its place in the build, with
// its view of the build state. An entry left empty refuses a session description
// that needs it (naming what it cannot write), so a session is never written
// without what the session description holds; a session without tracks, pool
// files, buses or inserts needs none of them.
struct PTXSessionWriters {
    std::function<void(const PTXPluginDeclarationStep&, PTXRandomSource&)> pluginDeclarations;  // inserts' declarations
    std::function<void(const PTXFolderGraphStep&, PTXRandomSource&)> folderGraph;
    std::function<void(const PTXIOStep&, const PTXIOSetup&, PTXRandomSource&)> io;
    std::function<void(const PTXTrackStep&, PTXRandomSource&)> tracks;  // tracks and their playlists
    // Further playlists of tracks; without it they are left out with a note each.
    std::function<void(const PTXPlaylistStep&, PTXRandomSource&)> playlists;
    std::function<void(const PTXPoolStep&, PTXRandomSource&)> pool;   // audio and video pool
    std::function<void(const PTXClipStep&, PTXRandomSource&)> clips;  // audio clips
    // The video steps, all three or none: the video lane list (before the tracks),
    // the video files and their regions (after the audio pool), the clips of the
    // video playlists (after the audio clips). Without them video files are left
    // out with a note and video clips are refused by name.
    std::function<void(const PTXVideoLaneStep&, PTXRandomSource&)> videoLanes;
    std::function<void(const PTXVideoPoolStep&, PTXRandomSource&)> videoPool;
    std::function<void(const PTXClipsOfPlanStep&, PTXRandomSource&)> videoClips;
    // The MIDI clips of MIDI and Instrument tracks and the MIDI tracks' statics
    // (PTXMIDISessionStep::write), after all other clips; without it MIDI clips
    // are refused by name.
    std::function<void(const PTXClipsOfPlanStep&, PTXRandomSource&)> midiClips;
};

struct PTXSessionBuildOptions {
    std::optional<std::string> sessionFolder;  // default: the parent of the working folder
    std::optional<std::string> sessionPath;    // the session file being written
};

struct PTXSessionBuildResult {
    std::vector<std::byte> session;  // plain (not scrambled)
    std::uint8_t key = 0;            // the scrambling key: byte 19 of the template's header
    std::vector<std::string> notes;  // settings the template could not take, renames made
};

namespace PTXSessionBuilder {

// Returns the session bytes of the session description, built on the pack's empty session.
// Throws BuildFailure (sessionBuilder, unsupported tracks, a rate, depth or frame rate
// the format cannot carry, a template whose layout is unknown, no empty
// session), or the error of the writer that failed (a read past the bytes a
// step holds as BuildFailure build, with its offset); nothing is half-written. The
// build works on its own description (a caller that keeps its own passes a copy).
PTXSessionBuildResult build(PTXSessionSpec spec, const TemplatePack& pack, const PTXSessionBuildOptions& options,
                            PTXRandomSource& random, const PTXSessionWriters& writers = {});

// The reason the pack's empty session cannot be built on, or nothing: the checks
// every build runs on it before anything is written (the template present and
// usable, its session-settings layout of the pack's profile, its timeline sites).
// The harvester chooses an empty session by it, and the preflight reports it.
std::optional<std::string> emptyTemplateFault(const TemplatePack& pack);

// The line a phase checkpoint prints: the label in 32 columns, the phase time and the total.
std::string checkpointLine(std::string_view label, double phaseSeconds, double totalSeconds);

}  // namespace PTXSessionBuilder
