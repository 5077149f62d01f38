#include "VantrelPTXWrite/Session/PTXMIDISessionStep.h"

#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// A known false positive of GCC 12: the strings of a table of cases built with designated initialisers "may be
// used uninitialized" when the table is destroyed (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

PTXTrackSpec track(const std::string& name, const std::string& type) { return {.name = name, .type = type, .format = "stereo"}; }

PTXMIDIClipSpec clip(const std::string& source, std::int64_t at) { return {.sourceID = source, .positionTick = at, .lengthTick = 960'000}; }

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

// The session's MIDI clips do not loop: a looping clip becomes a clip per pass
// of its source (the source's length, else the end of its last event), on its
// track's lane or its playlist's; a clip within one pass, a clip that does not
// loop and a clip without its source stay as they are; past the limit of passes
// the clip is named with the passes whose notes are not written.
TEST(PTXMIDISessionStep, LoopingClipsBecomeAClipPerPass) {
    const std::vector<PTXMIDISourceSpec> sources = {
        PTXMIDISourceSpec{.id = "riff", .name = "Riff", .lengthTick = 1000},
        PTXMIDISourceSpec{.id = "free", .notes = {{.tick = 0, .lengthTick = 300}, {.tick = 200, .lengthTick = 400}}}};
    const auto looping = [](const std::string& source, const std::string& name, std::int64_t at, std::int64_t length,
                            std::int64_t offset = 0) {
        return PTXMIDIClipSpec{.sourceID = source, .name = name, .positionTick = at, .lengthTick = length,
                           .sourceOffsetTick = offset, .loop = true};
    };
    const auto pass = [](const std::string& source, const std::string& name, std::int64_t at, std::int64_t length,
                         std::int64_t offset = 0) {
        return PTXMIDIClipSpec{.sourceID = source, .name = name, .positionTick = at, .lengthTick = length, .sourceOffsetTick = offset};
    };
    using Record = PTXMIDIClipPipeline::MIDITrackRecord;
    std::vector<Record> records{
        {.name = "Keys",
         .clips = {looping("riff", "Four", 100, 3500), looping("riff", "Short", 0, 800), pass("riff", "Plain", 0, 4000),
                   looping("gone", "Gone", 0, 4000), looping("free", "Free", 0, 1500)},
         .playlists = {{.name = "Keys.1", .clips = {looping("riff", "Late", 0, 1800, 500)}}}}};
    EXPECT_THAT(PTXMIDISessionStep::writeLoopPasses(records, sources), testing::IsEmpty());
    const std::vector<PTXMIDIClipSpec> clips{
        pass("riff", "Four", 100, 1000), pass("riff", "Four", 1100, 1000), pass("riff", "Four", 2100, 1000),
        pass("riff", "Four", 3100, 500), pass("riff", "Short", 0, 800), pass("riff", "Plain", 0, 4000),
        looping("gone", "Gone", 0, 4000), pass("free", "Free", 0, 600), pass("free", "Free", 600, 600),
        pass("free", "Free", 1200, 300)};
    EXPECT_EQ(records[0].clips, clips);
    EXPECT_EQ(records[0].playlists[0].clips, (std::vector<PTXMIDIClipSpec>{pass("riff", "Late", 0, 500, 500),
                                                                       pass("riff", "Late", 500, 1000),
                                                                       pass("riff", "Late", 1500, 300)}));

    std::vector<Record> many{{.name = "Keys", .clips = {looping("riff", "Long", 0, 10'500)}}};
    EXPECT_THAT(PTXMIDISessionStep::writeLoopPasses(many, sources, 4),
                testing::ElementsAre("MIDI clip 'Long' on track 'Keys' loops its source 11 times; its first 4 passes are "
                                     "written as clips, the notes of its last 7 are not."));
    EXPECT_EQ(many[0].clips.size(), 4u);
    EXPECT_EQ(many[0].clips.back(), pass("riff", "Long", 3000, 1000));

    // Each clip within its own bound, but together past the session's: the clip that
    // passes it is refused by name.
    std::vector<Record> together{{.name = "Keys", .clips = {looping("riff", "A", 0, 4000), looping("riff", "B", 0, 4000)}},
                                 {.name = "Bass", .clips = {looping("riff", "C", 0, 3000)}}};
    try {
        (void)PTXMIDISessionStep::writeLoopPasses(together, sources, 4, 7);
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& error) {
        if (error.code != BuildFailure::Code::midi) throw;
        EXPECT_STREQ(error.what(), "MIDI clip 'C' on track 'Bass' cannot be written to Pro Tools: with its passes, "
                                   "looping MIDI clips add 8 clips to the session; at most 7 are allowed.");
    }
}

}  // namespace
