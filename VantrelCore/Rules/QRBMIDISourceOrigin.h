#pragma once

#include "VantrelCore/Model/QRBMIDI.h"

#include <vector>

struct QRBSession;
struct QRBTrack;

// Moves the origin of every MIDI source whose notes, controller breakpoints or
// SysEx events lie before its start (negative ticks or sample positions) so that
// the earliest of them is at 0. Lengths, the "ptx.sourceOffsetTick" provenance
// entry and the source offsets of every clip playing the source (track clips, MIDI
// playlists, MIDI alternatives of `tracks`) shift with it, so every clip still
// plays the same material at the same place. Throws QRBMIDISourceOriginError when a
// shifted value leaves 64-bit range; a failure while measuring changes nothing,
// a later one leaves the values shifted so far (the caller discards them).
void normalizeMIDISourceOrigins(std::vector<QRBMIDISource>& sources, std::vector<QRBTrack>& tracks);

// The same over a whole session: its `midiSources` and the clips of its `tracks`.
void normalizeMIDISourceOrigins(QRBSession& session);
