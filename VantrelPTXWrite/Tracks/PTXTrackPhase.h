#pragma once

#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <string>
#include <vector>

// The session builder's track phase: the tracks of the session description
// written by the track writer, with the writers of other areas that fill a
// container. What a track holds that no installed writer carries becomes a
// build note naming the track, never a silent loss.
namespace PTXTrackPhase {

// The writers of other areas, each run on every container in this order.
struct ContainerWriters {
    PTXTrackContainerWriter::PerTrackWriter routing;     // output, input, solo, active
    PTXTrackContainerWriter::PerTrackWriter sends;
    PTXTrackContainerWriter::PerTrackWriter automation;  // volume, mute, pan, surround
    PTXTrackContainerWriter::PerTrackWriter insertSlots;
};

// What the tracks hold that the given writers cannot carry, one note per track and aspect.
std::vector<std::string> uncarried(const PTXSessionSpec& spec, const ContainerWriters& writers);

// The template ids the tracks need (their containers, then the view states).
std::vector<std::string> requiredTemplateIDs(const PTXSessionSpec& spec);

// Writes every track into the state's session and keeps the owner sites for
// the playlist phases. Throws the track writer's errors; the state's session is
// then unchanged.
void write(const PTXTrackStep& state, PTXRandomSource& random, const TemplatePack& pack,
           const ContainerWriters& writers = {});

// Writes the folder nesting table of the folders with tracks in them, before
// the tracks. Throws BuildFailure (an identity missing, more than 999 folders).
void writeFolderGraph(const PTXFolderGraphStep& state);

}  // namespace PTXTrackPhase
