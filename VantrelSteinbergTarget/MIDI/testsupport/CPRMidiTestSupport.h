#pragma once

#include "VantrelSteinbergRead/Container/CPRMidiEvent.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstdint>

#ifdef VANTREL_SHARED_DIR
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#endif

// Test support of the MIDI writer's tests: events, and the Cubase 13 MIDI track template
// and pack harvested at test time (never kept).
namespace CPRMidiTestSupport {

// A note event of a part (position and length in the part's unit).
CPRMidiEventModel note(double position, std::int64_t channel, std::int64_t pitch, std::int64_t velocity, double length);

#ifdef VANTREL_SHARED_DIR
// The MIDI track ("Drum Midi") of the Cubase 13 project the empty base comes from.
inline CPRMidiTrackTemplate cubase13MidiTrack() {
    return CPRMidiTrackTemplates::harvestMidiTrack(CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project));
}
// The empty Cubase 13 pack with that track as its "_MIDI_TRACK".
inline TemplatePack packWithMidiTrack() {
    auto pack = CPREmptyProject::emptyCubase13Pack();
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(cubase13MidiTrack(), CPREmptyProject::kCubase13Project));
    return pack;
}
#endif

}  // namespace CPRMidiTestSupport
