/*
 * Checks which parts of a session specification PTXTrackPhase::uncarried reports as lost for a
 * given set of container writers. Each test builds tracks, asks for the notes and searches them by
 * substring through mentions. No session bytes are written: the installed writers have empty
 * bodies, so the notes depend on which writers are set, not on what they do.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool mentions(const std::vector<std::string>& notes, const std::string& part) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

// With a routing writer installed, what it carries is no longer reported as
// lost; the pan lanes still are until an automation writer is there.
TEST(PTXTrackPhaseUncarried, TheRoutingWriterTakesOutputsStatesAndStaticPans) {
    PTXSessionSpec spec;
    PTXTrackSpec track{.name = "Gtr", .output = "Bus 1-2", .input = "In 1", .active = false, .solo = true, .soloSafe = true};
    track.panStaticL = -30;
    spec.tracks.push_back(track);
    // Keys is copied before any automation is set, so it holds the same static pan as Gtr and
    // differs only in its name and pan lane.
    auto automated = track;
    automated.name = "Keys";
    automated.panAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = 10}};
    spec.tracks.push_back(automated);

    const auto without = PTXTrackPhase::uncarried(spec, {});
    for (const auto* part : {"'Gtr': its output", "'Gtr': its input", "'Gtr': its solo state", "'Gtr': its solo safe",
                             "'Gtr': its inactive", "'Gtr': its pan", "'Keys': its pan"})
        EXPECT_TRUE(mentions(without, part)) << part;

    PTXTrackPhase::ContainerWriters writers;
    writers.routing = [](auto&, const auto&, const auto&) {};
    const auto with = PTXTrackPhase::uncarried(spec, writers);
    // The first four parts name no track, so they must be gone for both tracks; the pan is tied to
    // Gtr because the note on the Keys pan has to stay.
    for (const auto* part : {"its output", "its input", "its solo", "its inactive", "'Gtr': its pan"})
        EXPECT_FALSE(mentions(with, part)) << part;
    EXPECT_TRUE(mentions(with, "'Keys': its pan"));
}

// The send writer takes the slots A to J; a send in any other slot is reported.
TEST(PTXTrackPhaseUncarried, ASendOutsideTheTenSlotsIsReported) {
    PTXSessionSpec spec;
    PTXTrackSpec track{.name = "Gtr"};
    track.sends["A"] = {.bus = "Verb"};
    track.sends["K"] = {.bus = "Delay"};
    track.sends["AB"] = {.bus = "Room"};
    spec.tracks.push_back(track);
    // Without a send writer the sends share one note that gives their number.
    EXPECT_TRUE(mentions(PTXTrackPhase::uncarried(spec, {}), "3 send(s)"));
    PTXTrackPhase::ContainerWriters writers;
    writers.sends = [](auto&, const auto&, const auto&) {};
    const auto notes = PTXTrackPhase::uncarried(spec, writers);
    // Slot A makes no note, while 'AB' does although it starts with a slot letter: the whole name
    // decides.
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_TRUE(mentions(notes, "its send 'K' to 'Delay'"));
    EXPECT_TRUE(mentions(notes, "its send 'AB' to 'Room'"));
}

// A send's automation waits for the automation writer like the track's own.
TEST(PTXTrackPhaseUncarried, SendAutomationNeedsTheAutomationWriter) {
    PTXSessionSpec spec;
    PTXTrackSpec track{.name = "Gtr"};
    track.sends["A"] = {.bus = "Verb", .volumeAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = -60}}};
    track.sends["B"] = {.bus = "Delay"};
    spec.tracks.push_back(track);
    PTXTrackPhase::ContainerWriters writers;
    writers.sends = [](auto&, const auto&, const auto&) {};
    const auto notes = PTXTrackPhase::uncarried(spec, writers);
    // B has no automation and both sends lie in carried slots, which leaves one note.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(mentions(notes, "the automation of its send 'A'"));
    // A copy of the empty send writer is enough, as only its presence counts.
    writers.automation = writers.sends;
    EXPECT_TRUE(PTXTrackPhase::uncarried(spec, writers).empty());
}

}  // namespace
