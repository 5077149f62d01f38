#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelPTXTargetProjection/PTXMIDITrackProjection.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The whole document as the Pro Tools writer's input: session settings, buses
// and the Control Room, tracks (overlapping clips divided into lane tracks, VCA
// tracks left out, the routing folder of a REAPER master made the main output),
// video tracks, plug-in insert declarations, the timeline limit with tick
// positions, unique names, markers and the writer hints.

// The session description and what the projection could not carry, as target findings:
// clips and markers beyond the timeline limit, sends without a Pro Tools slot,
// surround panners after a track's first, what the master carries.
struct PTXSessionProjection {
    PTXSessionSpec spec;  // its pool files empty: they enter it once the media are in place
    // The document's pool files (a movie named by its file name): the target's media
    // pipeline, shared with the other targets, probes, relinks and rewrites them.
    std::vector<QRBPoolFile> poolFiles;
    std::vector<QRBTargetDiagnostic> findings;
};

// Projects the document; `pluginInserts` switches the insert declarations on,
// `midi` says what the template pack offers the MIDI tracks (a MIDI and an
// Instrument container by default). Writes one warning line to standard error
// when clips lie beyond the limit.
PTXSessionProjection projectPTXSession(const QRBSession& session, bool pluginInserts,
                                       const PTXMIDITrackProjection::Targets& midi = {});

// The session description alone, with the process's plug-in insert switch and the
// pool files as the document holds them (no media placed or probed).
PTXSessionSpec projectPTXSessionSpec(const QRBSession& session);

// The buses with the paths of a bus (its left and right, a stereo pair of a
// surround bus: a bus whose parent is another bus of the list and whose channels
// are all the parent's) made sub-paths of that bus, at the parent's channel
// positions, instead of buses of their own. Paths whose parent or channels are
// unknown stay buses.
std::vector<QRBBus> foldPathBuses(const std::vector<QRBBus>& buses);

// Bus name to bus format; the first bus of a name wins.
std::map<std::string, std::string> busFormatTable(const std::vector<QRBBus>& buses);
