#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A generated REAPER project of about the given size: thousands of tracks and
// items, MIDI, envelopes and FX, for speed, memory and cancellation checks.
namespace RPPLargeProject {

// Returns the project text; it ends with the project's closing ">" line.
std::string generate(std::size_t targetBytes);

// The shape of a large session as a user would build it: many tracks of edited
// audio items that crossfade into each other, some MIDI tracks, markers, a tempo
// map and track volume automation.
struct SessionShape {
    int audioTracks = 900;
    int midiTracks = 100;
    int itemsPerTrack = 60;        // every item has a fade-in and a fade-out
    int midiEventsPerItem = 40;    // note-on, note-off and a controller per event
    int markers = 300;
    int tempoPoints = 40;
    int volumePointsPerTrack = 150;  // on nine tracks of ten
    // The file every audio item plays, written as given; when absent, each audio
    // item plays its own file under "Audio/" beside the project.
    std::optional<std::string> sharedMediaFile;
    // When above 0 (and no shared file is given), the takes each track was
    // recorded in: every audio item plays the part of one of them that lies at
    // its own position ("Audio/track T take K.wav", K = item % takes + 1), as
    // clips edited from a few long recordings do.
    int takesPerTrack = 0;
    // When false, audio items end where the next begins, without fades: a
    // target that holds fewer fades than the project has can still take it.
    bool crossfades = true;
    // When true, the audio tracks hold no items: a target that writes tracks but
    // no audio clips can still take the project's MIDI beside them.
    bool emptyAudioTracks = false;
};

// Whether the track at `index` (from 0) of the shape is one of its MIDI tracks.
// The fewer kind sits among the other at even steps: one MIDI track in every ten
// of 900 audio and 100 MIDI tracks, one audio track in every ten of the reverse.
bool holdsMidi(const SessionShape& shape, int index);

// Returns the project text of the shape (about 50 MB with the defaults).
std::string generateSession(const SessionShape& shape);

}  // namespace RPPLargeProject
