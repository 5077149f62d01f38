#include "VantrelPTXWrite/Session/PTXMIDISessionStep.h"

#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// A known false positive of GCC 12: the strings of a table of cases built with designated initialisers "may be
// used uninitialized" when the table is destroyed (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

PTXTrackSpec track(const std::string& name, const std::string& type) { return {.name = name, .type = type, .format = "stereo"}; }

QRBMIDIClip clip(const std::string& source, std::int64_t at) { return {.sourceID = source, .positionTick = at, .lengthTick = 960'000}; }

// The records follow the plan's MIDI and Instrument tracks (audio tracks between
// them left out), each with its clips and its further playlists.
TEST(PTXMIDISessionStep, RecordsFollowThePlansMIDITracks) {
    PTXSessionSpec spec;
    auto keys = track("Keys", "Instrument");
    keys.midiClips = {clip("a", 0), clip("b", 960'000)};
    keys.midiPlaylists = {{.name = "Keys.1", .clips = {clip("a", 0)}}};
    auto bass = track("Bass", "MIDI");
    bass.midiClips = {clip("c", 0)};
    spec.tracks = {track("Vox", "audio"), keys, track("Gtr", "audio"), bass};
    auto random = PTXRandomSource::seeded(1);
    const auto plan = PTXLayoutPlans::init(spec, "", 0, random);
    const auto records = PTXMIDISessionStep::trackRecords(spec, plan);
    using Record = PTXMIDIClipPipeline::MIDITrackRecord;
    EXPECT_EQ(records, (std::vector<Record>{{.name = "Keys", .clips = keys.midiClips, .playlists = {{"Keys.1", {clip("a", 0)}}}},
                                            {.name = "Bass", .clips = bass.midiClips}}));
}

// A MIDI track's notes become its row's comment and a volume lane of one point
// its static volume; several points are named in a note; Instrument tracks are
// left to the mixer's writers and, like the colour of either kind, to the track
// phase, which writes them: nothing is named as not written for them.
TEST(PTXMIDISessionStep, StaticsOfMIDITracks) {
    struct Case {
        const char* what;
        std::string type;
        std::string notes;
        PTXAutomationLane volume;
        std::vector<PTXMIDITrackStatics::Request> requests;
        std::vector<std::string> reported;
        std::optional<std::pair<std::uint8_t, std::uint8_t>> color = std::nullopt;
    };
    const std::vector<PTXAutomationPoint> onePoint{{.position = 0, .value = -60}};
    const std::vector<PTXAutomationPoint> twoPoints{{.position = 0, .value = -60}, {.position = 48'000, .value = 0}};
    const Case cases[] = {
        {"nothing to write", "MIDI", "", std::nullopt, {}, {}},
        {"a comment", "MIDI", "Take 3", std::nullopt, {{.trackIndex = 0, .comment = "Take 3"}}, {}},
        {"a static volume", "MIDI", "", onePoint, {{.trackIndex = 0, .staticVolume = -60, .hasNoStaticVolume = false}}, {}},
        {"volume automation", "MIDI", "", twoPoints, {},
         {"MIDI track 'Bass': its volume automation (2 points) is not written; the track's row holds a MIDI volume lane, "
          "not a fader lane."}},
        {"an Instrument track", "Instrument", "", onePoint, {}, {}},
        {"an Instrument track's comments", "Instrument", "Take 3", onePoint, {}, {}},
        {"a MIDI track's colour", "MIDI", "Take 3", std::nullopt, {{.trackIndex = 0, .comment = "Take 3"}}, {},
         std::pair<std::uint8_t, std::uint8_t>{3, 0}},
        {"an Instrument track's colour", "Instrument", "", std::nullopt, {}, {}, std::pair<std::uint8_t, std::uint8_t>{3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PTXSessionSpec spec;
        auto bass = track("Bass", c.type);
        bass.notes = c.notes;
        bass.volumeAutomation = c.volume;
        bass.color = c.color;
        spec.tracks = {bass};
        auto random = PTXRandomSource::seeded(1);
        const auto plan = PTXLayoutPlans::init(spec, "", 0, random);
        std::vector<std::string> notes;
        EXPECT_EQ(PTXMIDISessionStep::staticRequests(spec, plan, notes), c.requests);
        EXPECT_EQ(notes, c.reported);
    }
}

}  // namespace

namespace {

// A looping clip longer than one pass of its source is written as one pass: each
// such clip is named with the passes left out; a loop within one pass, a clip
// that does not loop and a clip without its source are not.
TEST(PTXMIDISessionStep, LoopingClipsPastOnePassAreNamed) {
    PTXSessionSpec spec;
    spec.midiSources = {QRBMIDISource{.id = "riff", .name = "Riff", .lengthTick = 1000}};
    auto keys = track("Keys", "Instrument");
    keys.midiClips = {{.sourceID = "riff", .name = "Four", .lengthTick = 4000, .loop = true},
                      {.sourceID = "riff", .name = "Short", .lengthTick = 800, .loop = true},
                      {.sourceID = "riff", .name = "Plain", .lengthTick = 4000},
                      {.sourceID = "gone", .name = "Gone", .lengthTick = 4000, .loop = true}};
    keys.midiPlaylists = {{.name = "Keys.1", .clips = {{.sourceID = "riff", .name = "Late", .lengthTick = 1500,
                                                        .sourceOffsetTick = 500, .loop = true}}}};
    spec.tracks = {keys};
    EXPECT_THAT(PTXMIDISessionStep::loopNotes(spec),
                testing::ElementsAre("MIDI clip 'Four' on track 'Keys' loops its source; only its first pass is written, its 3 "
                                     "further pass(es) are not: the session's MIDI clips do not loop.",
                                     "MIDI clip 'Late' on track 'Keys' loops its source; only its first pass is written, its 2 "
                                     "further pass(es) are not: the session's MIDI clips do not loop."));
}

}  // namespace
