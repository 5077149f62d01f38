#pragma once

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <optional>
#include <string>
#include <vector>

// How a document's MIDI tracks become Pro Tools tracks. In Pro Tools a MIDI
// track that plays a virtual instrument is an Instrument track: the instrument
// sits in its first insert and its audio plays through the track's own fader.
// A document MIDI track therefore becomes an Instrument track when it carries an
// instrument plug-in, and every MIDI track does when the template pack holds no
// MIDI track container to write it from (no Pro Tools session at hand saved one);
// its notes, controllers and program changes are the same either way.
namespace PTXMIDITrackProjection {

// What the template pack offers for MIDI: a MIDI track container, an Instrument
// track container, and the channel format its Instrument container has.
struct Targets {
    bool midiContainer = true;
    bool instrumentContainer = true;
    std::string instrumentFormat = "stereo";
    friend bool operator==(const Targets&, const Targets&) = default;
};

// True for an instrument plug-in: a plug-in format a host marks as an
// instrument ("VSTi", "VST3i", "AUi", "CLAPi", "DXi", "LV2i").
bool isInstrumentPlugin(const QRBInsert& insert);

// The first instrument plug-in of the track's inserts, if any.
const QRBInsert* instrumentPlugin(const QRBTrack& track);

// Where a document's tracks play when they name no other output: the REAPER
// master's bus when the document has it, else its one default monitor bus;
// nothing otherwise.
std::optional<std::string> mainOutput(const std::vector<QRBBus>& buses);

// Gives every MIDI track of `tracks` the kind it is written as. A track made an
// Instrument track takes the Instrument container's format and plays to
// `mainOutput` when it names no output and its output is not disconnected (a
// document's MIDI track names none: its instrument played where the other
// tracks play); one report entry per such track says
// why, and one per element an Instrument track does not carry (its MIDI output
// channel, its comments, its colour). A MIDI track kept as a MIDI track reports
// its MIDI output channel, which the MIDI track row does not carry either.
// The inserts themselves are reported with every other track's inserts.
void apply(std::vector<QRBTrack>& tracks, const Targets& targets, std::vector<QRBTargetDiagnostic>& findings,
           const std::optional<std::string>& mainOutput = std::nullopt);

}  // namespace PTXMIDITrackProjection
