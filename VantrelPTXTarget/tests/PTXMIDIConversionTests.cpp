// MIDI clips on Instrument tracks built by the target's assembler on a pack
// harvested at test time from sessions Pro Tools 2019.6 saved, read back through
// our Pro Tools reader: the same clips and, tick for tick, the same notes and
// controller points.
#include "VantrelPTXTarget/PTXDonorTemplates.h"
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/PTXTargetService.h"
#include "VantrelPTXTarget/tests/PTXHarvestedPacks.h"
#include "VantrelPTXTargetProjection/PTXWriterRecords.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Pool/PTXClipSessionWriter.h"
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXMIDISessionStep.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <tuple>

// A known false positive of GCC 12: the custom-kind text of a track built field by field "may be used
// uninitialized" when the track is copied (-O3 inlining of the string's copy).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kQuarter = 960'000;

TemplatePack harvested(const std::vector<const char*>& sessions) {
    std::vector<fs::path> donors;
    for (const auto* s : sessions) donors.push_back(SharedFixtures::corpusFile("ptx", s));
    return PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
}

// The empty session Pro Tools 2022.12 saved with the track containers of two
// sessions Pro Tools 2019.6 saved (Project one's Instrument container, the Vocal
// Comping session's audio containers): no 2022.12 session at hand gives an
// Instrument container the harvest takes, and the harvest keeps one version per pack.
TemplatePack empty2022WithContainersOf2019() {
    auto pack = harvested({"escuela__Untitled.ptx"});
    for (const char* donor : {"Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx"}) {
        for (auto& [key, value] : PTXHarvestedPacks::addTrackContainers(pack, donor).shapeFacts) pack.shapeFacts[key] = value;
    }
    PTXTemplatePack::applyShapeChecks(pack);
    return pack;
}

QRBMIDISource riff() {
    QRBMIDISource source{.id = "riff", .name = "Riff", .lengthTick = 8 * kQuarter};
    for (int i = 0; i < 8; ++i)
        source.notes.push_back({.tick = i * kQuarter, .pitch = 60 + i, .lengthTick = kQuarter / 2, .velocity = 64 + i * 8});
    source.controllers = {{.ctrlType = 2, .ctrlNum = 7, .breakpoints = {{0, 100}, {4 * kQuarter, 60}}},
                          {.ctrlType = 3, .breakpoints = {{0, 5}}},
                          {.ctrlType = 1, .breakpoints = {{2 * kQuarter, -2000}, {3 * kQuarter, 0}}}};
    return source;
}

QRBMIDISource pad() {
    return {.id = "pad", .name = "Pad", .lengthTick = 4 * kQuarter,
            .notes = {{.tick = 0, .pitch = 48, .lengthTick = 4 * kQuarter, .velocity = 90},
                      {.tick = kQuarter, .pitch = 55, .lengthTick = 3 * kQuarter, .velocity = 80}},
            .sysex = {{.tick = 0, .data = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}}};
}

struct Note {
    std::int64_t tick = 0, pitch = 0, length = 0, velocity = 0;
    bool operator==(const Note&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Note& n) {
        return out << n.pitch << "@" << n.tick << "+" << n.length << " v" << n.velocity;
    }
};

// The notes a clip plays, at their places on the timeline (of the document or of the writer's input).
template <typename Clip, typename Source>
std::vector<Note> played(const Clip& clip, const std::vector<Source>& sources) {
    std::vector<Note> out;
    const auto source = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == clip.sourceID; });
    if (source == sources.end()) return out;
    for (const auto& n : source->notes)
        if (n.tick >= clip.sourceOffsetTick && n.tick < clip.sourceOffsetTick + clip.lengthTick)
            out.push_back({clip.positionTick + n.tick - clip.sourceOffsetTick, n.pitch, n.lengthTick, n.velocity});
    return out;
}

struct Lane {
    std::vector<Note> notes;
    // Per clip: its source's controller points (type, number, tick, value), sorted.
    std::vector<std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>>> controllers;
    bool operator==(const Lane&) const = default;
};

// The notes and controller points of a lane's clips, clip by clip in timeline order.
template <typename Clip, typename Source>
Lane laneOf(std::vector<Clip> clips, const std::vector<Source>& sources) {
    std::sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.positionTick < b.positionTick; });
    Lane lane;
    for (const auto& c : clips) {
        for (const auto& n : played(c, sources)) lane.notes.push_back(n);
        std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> points;
        const auto source = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == c.sourceID; });
        if (source != sources.end())
            for (const auto& controller : source->controllers)
                for (const auto& b : controller.breakpoints) points.emplace_back(controller.ctrlType, controller.ctrlNum, b.tick, b.value);
        std::sort(points.begin(), points.end());
        lane.controllers.push_back(std::move(points));
    }
    return lane;
}

// Two Instrument tracks: a riff (notes, a volume controller, a program change and
// a downward pitch bend) placed whole and again from its fifth beat (one source, two clips, the second starting inside
// it), a pad with a SysEx event, and a further playlist of the first track that
// plays a part of the pad. Written on the pack of Pro Tools 2019.6 sessions, and
// on the 2022.12 empty session with their track containers, each in its version's
// form of timeline rows and region rows.
TEST(PTXMIDIConversion, MIDIClipsOnInstrumentTracksReadBackTickForTick) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
  for (const bool on2022 : {false, true}) {
    SCOPED_TRACE(on2022 ? "2022.12 empty" : "2019.6");
    const auto pack = on2022 ? empty2022WithContainersOf2019()
                             : harvested({"Musc156__Untitled.ptx", "Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx"});
    ASSERT_NE(TemplatePacks::findAvailable(pack, "ptx.instrument.container"), nullptr);
    PTXSessionSpec spec;
    spec.midiSources = PTXWriterRecords::midiSources({riff(), pad()});
    PTXTrackSpec piano{.name = "Piano", .type = "Instrument", .format = "stereo"};
    piano.midiClips = {{.sourceID = "riff", .name = "Riff", .positionTick = 4 * kQuarter, .lengthTick = 8 * kQuarter},
                       {.sourceID = "riff", .name = "Riff", .positionTick = 16 * kQuarter, .lengthTick = 4 * kQuarter,
                        .sourceOffsetTick = 4 * kQuarter}};
    piano.midiPlaylists = {{.name = "Piano.1", .clips = {{.sourceID = "pad", .name = "Pad", .positionTick = 2 * kQuarter,
                                                          .lengthTick = 2 * kQuarter, .sourceOffsetTick = kQuarter}}}};
    PTXTrackSpec strings{.name = "Strings", .type = "Instrument", .format = "stereo"};
    strings.midiClips = {{.sourceID = "pad", .name = "Pad", .positionTick = 0, .lengthTick = 4 * kQuarter}};
    spec.tracks = {piano, strings};
    const PTXSessionBuilderAssembler assembler(&pack);
    WaveTestFiles::TemporaryFolder folder;
    const auto written = folder / "MIDI.ptx";
    const auto built = assembler.build(spec, folder.path(), written, {});
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    EXPECT_THAT(built.notes, testing::Contains("1 SysEx event(s) of MIDI source 'pad' are not written: the session's MIDI "
                                               "data has no place for them."));
    // The rows take the form Pro Tools 2019 saves: block type 3, the display block of size 156.
    const auto registry = PTXBlocks::findFirstBlock(built.bytes, 0x1058);
    ASSERT_TRUE(registry);
    const auto row = PTXStructureIndex::Entry::read(built.bytes, registry->offset + 13);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->blockType, 3);
    // Region rows of block type 2 (2019) or 4 (2022), as those versions save them.
    const auto regions = PTXBlocks::findFirstBlock(built.bytes, 0x2634);
    ASSERT_TRUE(regions);
    const auto region = PTXStructureIndex::Entry::read(built.bytes, regions->offset + 13 + 9);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->blockType, on2022 ? 4 : 2);

    PlatformFileIO::writeDurably(PTXCrypto::encrypt(built.bytes, built.key), written);
    const auto read = PTXToQRBAdapter::convert({.sessionURL = written}).session;
    std::map<std::string, Lane> want, got;
    for (const auto& t : spec.tracks) {
        want[t.name] = laneOf(t.midiClips, spec.midiSources);
        for (const auto& p : t.midiPlaylists) want[t.name + " / " + p.name] = laneOf(p.clips, spec.midiSources);
    }
    for (const auto& t : read.tracks) {
        EXPECT_EQ(t.kindRawValue(), "Instrument") << t.name;
        got[t.name] = laneOf(t.midiClips, read.midiSources);
        for (const auto& p : t.midiPlaylists) got[t.name + " / " + p.name] = laneOf(p.clips, read.midiSources);
    }
    EXPECT_EQ(got, want);
  }
}

// Without the MIDI step the clips writer refuses MIDI by name, and nothing is
// written; with it the same session is built.
TEST(PTXMIDIConversion, WithoutTheMIDIStepMIDIClipsAreRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = harvested({"Musc156__Untitled.ptx", "Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx"});
    PTXSessionSpec spec;
    spec.midiSources = PTXWriterRecords::midiSources({pad()});
    PTXTrackSpec strings{.name = "Strings", .type = "Instrument", .format = "stereo"};
    strings.midiClips = {{.sourceID = "pad", .name = "Pad", .positionTick = 0, .lengthTick = 4 * kQuarter}};
    spec.tracks = {strings};
    for (const bool step : {false, true}) {
        SCOPED_TRACE(step);
        auto random = PTXRandomSource::seeded(4);
        PTXSessionWriters writers;
        writers.tracks = [&](const PTXTrackStep& state, PTXRandomSource& r) { PTXTrackPhase::write(state, r, pack); };
        writers.clips = [&](const PTXClipStep& state, PTXRandomSource& r) {
            PTXClipSessionWriter::write(state, r, pack, {}, PTXPoolSessionWriter::diskMedia());
        };
        if (step) writers.midiClips = PTXMIDISessionStep::write;
        try {
            const auto built = PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Song"}, random, writers);
            EXPECT_TRUE(step) << "written without the MIDI step";
            EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "with the MIDI step"));
        } catch (const std::exception& e) {
            EXPECT_FALSE(step) << e.what();
            EXPECT_STREQ(e.what(), "PTX write refused: MIDI clips cannot be written yet by this build.");
        }
    }
}

using ReadNote = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;  // tick, pitch, length, velocity

// Every note each track plays, at its place on the timeline, sorted.
std::map<std::string, std::vector<ReadNote>> notesOf(const QRBSession& session) {
    std::map<std::string, std::vector<ReadNote>> out;
    for (const auto& track : session.tracks)
        for (const auto& clip : track.midiClips)
            for (const auto& n : played(clip, session.midiSources)) out[track.name].emplace_back(n.tick, n.pitch, n.length, n.velocity);
    for (auto& [name, notes] : out) std::sort(notes.begin(), notes.end());
    return out;
}

// The notes a looping clip plays, as the loop plays them: from its source offset
// (taken within one pass) to the end of a pass, then from the source's start,
// pass after pass up to the clip's end; a clip that does not loop plays its window once.
template <typename Clip, typename Source>
std::vector<ReadNote> loopPlayed(const Clip& clip, const Source& source) {
    std::vector<ReadNote> out;
    const std::int64_t pass = clip.loop ? *source.lengthTick : std::numeric_limits<std::int64_t>::max();
    for (const auto& n : source.notes) {
        if (!clip.loop) {
            if (n.tick >= clip.sourceOffsetTick && n.tick < clip.sourceOffsetTick + clip.lengthTick)
                out.emplace_back(clip.positionTick + n.tick - clip.sourceOffsetTick, n.pitch, n.lengthTick, n.velocity);
            continue;
        }
        const std::int64_t offset = ((clip.sourceOffsetTick % pass) + pass) % pass;
        for (std::int64_t d = ((n.tick - offset) % pass + pass) % pass; d < clip.lengthTick; d += pass)
            out.emplace_back(clip.positionTick + d, n.pitch, n.lengthTick, n.velocity);
    }
    return out;
}

// Looping clips on an Instrument track and its further playlist: two and a half
// passes, a loop from inside its source, one within its first pass, one whose
// offset lies past the source's end; written on the 2019.6 pack, they read back
// with every pass's notes, tick for tick. The source plays a note on MIDI channel
// 5: each clip of it is named, as a Pro Tools MIDI event holds no channel.
TEST(PTXMIDIConversion, LoopingClipsReadBackPassForPass) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = harvested({"Musc156__Untitled.ptx", "Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx"});
    auto groove = riff();
    groove.id = "groove";
    groove.lengthTick = 8 * kQuarter;
    groove.notes[3].channel = 4;
    PTXSessionSpec spec;
    spec.midiSources = PTXWriterRecords::midiSources({groove, pad()});
    const auto looping = [](const std::string& source, const std::string& name, std::int64_t at, std::int64_t length,
                            std::int64_t offset) {
        return PTXMIDIClipSpec{.sourceID = source, .name = name, .positionTick = at * kQuarter, .lengthTick = length * kQuarter,
                               .sourceOffsetTick = offset * kQuarter, .loop = true};
    };
    PTXTrackSpec keys{.name = "Keys", .type = "Instrument", .format = "stereo"};
    keys.midiClips = {looping("groove", "Verse", 0, 20, 0), looping("groove", "Bridge", 24, 13, 3),
                      looping("pad", "Hold", 40, 3, 0)};
    keys.midiPlaylists = {{.name = "Keys.1", .clips = {looping("pad", "Swell", 8, 6, 9)}}};
    spec.tracks = {keys};
    const PTXSessionBuilderAssembler assembler(&pack);
    WaveTestFiles::TemporaryFolder folder;
    const auto written = folder / "Loops.ptx";
    const auto built = assembler.build(spec, folder.path(), written, {});
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto* clip : {"Verse", "Bridge"})
        EXPECT_THAT(built.notes, testing::Contains("MIDI clip '" + std::string(clip) + "' on track 'Keys' plays notes or "
                                                   "controllers on MIDI channel(s) 1, 5; the session keeps them, but not "
                                                   "their channels (a Pro Tools MIDI event holds none): they play on the "
                                                   "track's MIDI output channel."));
    EXPECT_THAT(built.notes, testing::Not(testing::Contains(testing::HasSubstr("'Hold'"))));
    EXPECT_THAT(built.notes, testing::Not(testing::Contains(testing::HasSubstr("pass"))));
    PlatformFileIO::writeDurably(PTXCrypto::encrypt(built.bytes, built.key), written);

    const auto lanes = [&](const auto& clips, const auto& sources, bool loops) {
        std::vector<ReadNote> out;
        for (const auto& clip : clips) {
            const auto source = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == clip.sourceID; });
            if (source == sources.end()) continue;
            if (!loops) {
                EXPECT_FALSE(clip.loop) << clip.name;
            }
            for (const auto& n : loopPlayed(clip, *source)) out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto read = PTXToQRBAdapter::convert({.sessionURL = written}).session;
    ASSERT_EQ(read.tracks.size(), 1u);
    ASSERT_EQ(read.tracks[0].midiPlaylists.size(), 1u);
    const auto wantKeys = lanes(keys.midiClips, spec.midiSources, true);
    EXPECT_EQ(wantKeys.size(), 20u + 13u + 2u);  // 2.5 passes of 8 notes; 5 + 8; the pad's two notes
    EXPECT_EQ(lanes(read.tracks[0].midiClips, read.midiSources, false), wantKeys);
    EXPECT_EQ(lanes(read.tracks[0].midiPlaylists[0].clips, read.midiSources, false),
              lanes(keys.midiPlaylists[0].clips, spec.midiSources, true));
}

// Sessions Pro Tools 2019.6 saved with MIDI on Instrument tracks, read by our
// reader, prepared by the target and built on the 2019.6 pack: every note of
// every track arrives, tick for tick. (Their master faders are left out of the
// document, the builder refuses master faders by name, and so is their audio.)
// The pack's marker row comes from the SinkDown session.
TEST(PTXMIDIConversion, TheNotesOfRealSessionsArrive) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = harvested({"Musc156__Untitled.ptx", "Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
                                 "Musc156__Student copy of SinkDown.Midi Assn 1.ptx"});
    const PTXSessionBuilderAssembler assembler(&pack);
    for (const char* session : {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Musc156__Pro Tools 3 (Student Version).ptx"}) {
        SCOPED_TRACE(session);
        auto original = PTXToQRBAdapter::convert({.sessionURL = SharedFixtures::corpusFile("ptx", session)}).session;
        std::erase_if(original.tracks, [](const QRBTrack& t) { return t.kindRawValue() == "master"; });
        // Their audio files are not in the repositories they come from: the audio is left out too.
        original.poolFiles.clear();
        for (auto& t : original.tracks) {
            t.clips.clear();
            t.playlists.clear();
        }
        PTXTargetPreparationRequest preparation;
        preparation.session = original;
        const auto prepared = PTXTargetPreparationService::prepare(preparation);
        WaveTestFiles::TemporaryFolder folder;
        const auto written = folder / "Converted.ptx";
        try {
            const auto built = assembler.build(prepared.spec, folder.path(), written, {});
            EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, session));
            PlatformFileIO::writeDurably(PTXCrypto::encrypt(built.bytes, built.key), written);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const auto want = notesOf(original);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(notesOf(PTXToQRBAdapter::convert({.sessionURL = written}).session), want);
    }
}

// A document MIDI track prepared against packs of two Pro Tools versions. Neither
// holds a MIDI track container (no real session at hand saved one); the 2019.6
// pack holds an Instrument container, so the track is prepared as an Instrument
// track, said so, and nothing blocks the write; the 2022.12 pack has no usable
// Instrument container either, and the preparation names it as missing.
TEST(PTXMIDIConversion, AMIDITrackIsPreparedForWhatThePackHolds) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* label;
        std::vector<const char*> sessions;
        bool instrumentContainer;
    };
    const Case cases[] = {
        {"2019.6", {"Musc156__Untitled.ptx", "Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx"}, true},
        {"2022.12", {"escuela__Untitled.ptx", "escuela__asas.ptx"}, false},
    };
    QRBSession document;
    document.midiSources = {pad()};
    QRBTrack keys{.name = "Keys", .kind = QRBTrackKind::parse("MIDI")};
    keys.midiClips = {{.sourceID = "pad", .name = "Pad", .positionTick = 0, .lengthTick = 4 * kQuarter}};
    document.tracks = {keys};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TemplatePack pack = harvested(c.sessions);
        const auto targets = PTXDonorTemplates::midiTrackTargets(pack);
        EXPECT_FALSE(targets.midiContainer);
        EXPECT_EQ(targets.instrumentContainer, c.instrumentContainer);
        EXPECT_EQ(targets.instrumentFormat, "stereo");

        PTXTargetPreparationRequest request{.session = document};
        request.templates = &pack;
        const auto prepared = PTXTargetPreparationService::prepare(request);
        ASSERT_EQ(prepared.spec.tracks.size(), 1u);
        EXPECT_EQ(prepared.spec.tracks.front().type, "Instrument");
        EXPECT_EQ(prepared.spec.tracks.front().format, "stereo");
        EXPECT_EQ(prepared.spec.tracks.front().midiClips, PTXWriterRecords::midiClips(keys.midiClips));
        EXPECT_TRUE(std::any_of(prepared.report.begin(), prepared.report.end(), [](const auto& entry) {
            return entry.trackName == "Keys" && entry.message.starts_with("MIDI track 'Keys' is written as a stereo Instrument track");
        }));
        const auto missing = std::find_if(prepared.findings.begin(), prepared.findings.end(),
                                          [](const auto& f) { return f.id == "ptx.donor-templates"; });
        if (c.instrumentContainer) {
            EXPECT_EQ(missing, prepared.findings.end()) << missing->message;
        } else {
            ASSERT_NE(missing, prepared.findings.end());
            EXPECT_THAT(missing->message, testing::HasSubstr("'ptx.instrument.container'"));
            EXPECT_THAT(missing->message, testing::Not(testing::HasSubstr("'ptx.midi.container'")));
        }
    }
}

}  // namespace
