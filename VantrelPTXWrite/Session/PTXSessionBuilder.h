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

// The writers of the subsystems that fill a session (tracks, pool, clips, mixer
// and I/O, plug-ins). Each entry is called once, at its place in the build. An
// entry left empty refuses a session description that needs it (naming what it cannot write), so
// a session is never written without what the session description holds; a session without
// tracks, pool files, buses or inserts needs none of them.
struct PTXSessionWriters {
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> pluginDeclarations;  // inserts' declarations
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> folderGraph;
    std::function<void(PTXSessionBuildState&, const PTXIOSetup&, PTXRandomSource&)> io;
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> tracks;  // tracks and their playlists
    // Further playlists of tracks; without it they are left out with a note each.
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> playlists;
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> pool;   // audio and video pool
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> clips;  // audio clips
    // The video steps, all three or none: the video lane list (before the tracks),
    // the video files and their regions (after the audio pool), the clips of the
    // video playlists (after the audio clips). Without them video files are left
    // out with a note and video clips are refused by name.
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> videoLanes;
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> videoPool;
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> videoClips;
    // The MIDI clips of MIDI and Instrument tracks and the MIDI tracks' statics
    // (PTXMIDISessionStep::write), after all other clips; without it MIDI clips
    // are refused by name.
    std::function<void(PTXSessionBuildState&, PTXRandomSource&)> midiClips;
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
// Throws PTXSessionBuilderError (unsupported tracks, a rate, depth or frame rate
// the format cannot carry, a template whose layout is unknown, no empty
// session), or the error of the writer that failed; the caller's session description is not
// changed and nothing is half-written.
PTXSessionBuildResult build(const PTXSessionSpec& spec, const TemplatePack& pack, const PTXSessionBuildOptions& options,
                            PTXRandomSource& random, const PTXSessionWriters& writers = {});

// The reason the pack's empty session cannot be built on, or nothing: the checks
// every build runs on it before anything is written (the template present and
// usable, its session-settings layout of the pack's profile, its timeline sites).
// The harvester chooses an empty session by it, and the preflight reports it.
std::optional<std::string> emptyTemplateFault(const TemplatePack& pack);

// The line a phase checkpoint prints: the label in 32 columns, the phase time and the total.
std::string checkpointLine(std::string_view label, double phaseSeconds, double totalSeconds);

}  // namespace PTXSessionBuilder
