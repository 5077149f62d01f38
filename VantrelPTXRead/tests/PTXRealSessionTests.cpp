// The real sessions saved by Pro Tools 12.8.3 and 2018.7 (macOS), 2019.6 (Windows)
// and Pro Tools Studio 2022.12 (macOS), pinned fact by fact.
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PTXTestSessions::realSession;
using Layout = PTXReader::GenerationLayout;

struct Marker {
    std::string name;
    std::int64_t startSamples;
    friend bool operator==(const Marker&, const Marker&) = default;
};

struct SessionFacts {
    const char* file;
    std::int64_t sampleRate;
    std::optional<int> bitDepth;
    const char* product;
    const char* version;
    const char* platform;
    std::optional<double> startSeconds;
    Layout generation;
    std::vector<std::pair<std::string, std::string>> tracks;  // name, kind, in registry order
    std::vector<Marker> markers;
    double tempo;
    std::optional<bool> clipColourFromTrack;
};

const std::vector<SessionFacts>& allSessions() {
    static const std::vector<SessionFacts> sessions = {
        {"Musc156__Pro Tools 3 (Student Version).ptx", 48000, 24, "Pro Tools", "2019.6.0", "Windows", std::nullopt,
         Layout::legacy07_0007,
         {{"Click", "Aux"}, {"Drums", "Audio"}, {"Inst 1", "Instrument"}, {"Inst 3", "Instrument"}, {"Inst 2", "Instrument"},
          {"Inst 4", "Instrument"}, {"Inst 5", "Instrument"}, {"Inst 6", "Instrument"}, {"E Bass", "Audio"},
          {"Inst 7", "Instrument"}, {"Master 1", "Master"}, {"Audio 1", "Audio"}},
         {{"Verse 1", 96000}, {"Verse 2", 480000}, {"Verse 3 (Copied)", 864000}}, 120, std::nullopt},
        {"Musc156__Project one.bak.000.ptx", 48000, 24, "Pro Tools", "2019.6.0", "Windows", std::nullopt, Layout::unknown, {}, {},
         120, std::nullopt},
        {"Musc156__Project one.ptx", 48000, 24, "Pro Tools", "2019.6.0", "Windows", std::nullopt, Layout::legacy07_0007,
         {{"Inst 1", "Instrument"}, {"Click 1", "Aux"}}, {}, 120, false},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", 44100, 24, "Pro Tools", "2019.6.0", "Windows", std::nullopt,
         Layout::legacy07_0007,
         {{"Kick Loop", "Audio"}, {"Click", "Aux"}, {"Inst 1", "Instrument"}, {"El Bass", "Audio"}, {"Inst 2", "Instrument"},
          {"Master 1", "Master"}, {"BGV", "Audio"}, {"LVox", "Audio"}, {"Verb", "Aux"}, {"Echo", "Aux"}},
         {{"Verse 1", 132300}, {"Verse 2 - Bass In", 661500}, {"Chorus", 1786050}}, 160, std::nullopt},
        {"Musc156__Untitled.ptx", 48000, 24, "Pro Tools", "2019.6.0", "Windows", std::nullopt, Layout::unknown, {}, {}, 120,
         std::nullopt},
        {"Musc156__Vocal Comping Session.Edited.ptx", 44100, 24, "Pro Tools", "2019.6.0", "Windows", 3600.0,
         Layout::legacy07_0007,
         {{"Drums", "Audio"}, {"Ac Bass", "Audio"}, {"Ac Pno", "Audio"}, {"E Pno (Aux Keys)", "Audio"}, {"Megan Solo", "Audio"},
          {"Solo Dly", "Aux"}, {"Solo Verb", "Aux"}, {"Mix Bus", "Aux"}, {"Master 1", "Master"}, {"BG Verb", "Aux"},
          {"BG Echo", "Aux"}, {"Meg Bus", "Aux"}, {"KK BG Bus", "Aux"}, {"Meg Solo Fill", "Audio"}, {"Meg Hi 1", "Audio"},
          {"Meg Hi 2", "Audio"}, {"Meg Mid 1", "Audio"}, {"Meg Mid 2", "Audio"}, {"Meg Lo 1", "Audio"}, {"Meg Lo 2", "Audio"},
          {"Meg 7", "Audio"}, {"Meg 8", "Audio"}, {"KK 1", "Audio"}, {"KK 2", "Audio"}, {"KK 3", "Audio"}},
         {{"Intro", 239096}, {"Verse 1", 557891}, {"Verse 2", 2741638}, {"Bridge 1 (Look all around)", 4845686},
          {"Piano Solo", 5881771}, {"Bridge 2", 7906120}, {"Key Change", 8942204}, {"\"Bright\"", 10520240},
          {"Vamp to Ending", 11763542}},
         83, std::nullopt},
        {"escuela__Antonio Mexia.ptx", 44100, 24, "Pro Tools Studio", "2022.12.0", "MacOS", std::nullopt, Layout::unknown, {},
         {}, 120, std::nullopt},
        {"escuela__Untitled.ptx", 44100, 24, "Pro Tools Studio", "2022.12.0", "MacOS", std::nullopt, Layout::unknown, {}, {},
         120, std::nullopt},
        {"escuela__asas.ptx", 44100, 24, "Pro Tools Studio", "2022.12.0", "MacOS", std::nullopt, Layout::modern,
         {{"bateria", "Instrument"}}, {}, 120, std::nullopt},
        {"escuela__hvgh.ptx", 44100, 24, "Pro Tools Studio", "2022.12.0", "MacOS", std::nullopt, Layout::unknown, {}, {}, 120,
         std::nullopt},
        // Backups of the sessions above: escuela's Untitled with the instrument track its
        // last save no longer has, asas with a second instrument track, and Project one
        // between the empty session and the one with its aux; sss is empty.
        {"AzaliaPe-escuela__Untitled.bak.000.ptx", 44100, 24, "Pro Tools Studio", "2022.12.0", "MacOS", std::nullopt,
         Layout::modern, {{"Inst 1", "Instrument"}}, {}, 120, std::nullopt},
        {"AzaliaPe-escuela__asas.bak.000.ptx", 44100, 24, "Pro Tools Studio", "2022.12.0", "MacOS", std::nullopt, Layout::modern,
         {{"bateria", "Instrument"}, {"Inst 1", "Instrument"}}, {}, 120, false},
        {"AzaliaPe-escuela__sss.ptx", 44100, 24, "Pro Tools Studio", "2022.12.0", "MacOS", std::nullopt, Layout::unknown, {}, {},
         120, std::nullopt},
        {"nahsra58-Musc156__Project one.bak.001.ptx", 48000, 24, "Pro Tools", "2019.6.0", "Windows", std::nullopt,
         Layout::legacy07_0007, {{"Inst 1", "Instrument"}}, {}, 120, false},
        // The 2018.7 save of SinkDown and the 12.8.3 save of the comping session hold the
        // tracks and markers of their 2019.6 saves above; the comping session starts at
        // one hour as its later save does (108,000 frames at 30 fps).
        {"nahsra58-Musc156__Student copy of SinkDown.Midi Assn 1.bak.001.ptx", 44100, 24, "Pro Tools", "2018.7.0", "MacOS",
         std::nullopt, Layout::pt12_8_0006,
         {{"Kick Loop", "Audio"}, {"Click", "Aux"}, {"Inst 1", "Instrument"}, {"El Bass", "Audio"}, {"Inst 2", "Instrument"},
          {"Master 1", "Master"}, {"BGV", "Audio"}, {"LVox", "Audio"}, {"Verb", "Aux"}, {"Echo", "Aux"}},
         {{"Verse 1", 132300}, {"Verse 2 - Bass In", 661500}, {"Chorus", 1786050}}, 160, std::nullopt},
        {"nahsra58-Musc156__Vocal Comping Session.Edited@45cc057.ptx", 44100, 24, "Pro Tools", "12.8.3", "MacOS", 3600.0,
         Layout::pt12_8_0006,
         {{"Drums", "Audio"}, {"Ac Bass", "Audio"}, {"Ac Pno", "Audio"}, {"E Pno (Aux Keys)", "Audio"}, {"Megan Solo", "Audio"},
          {"Solo Dly", "Aux"}, {"Solo Verb", "Aux"}, {"Mix Bus", "Aux"}, {"Master 1", "Master"}, {"BG Verb", "Aux"},
          {"BG Echo", "Aux"}, {"Meg Bus", "Aux"}, {"KK BG Bus", "Aux"}, {"Meg Solo Fill", "Audio"}, {"Meg Hi 1", "Audio"},
          {"Meg Hi 2", "Audio"}, {"Meg Mid 1", "Audio"}, {"Meg Mid 2", "Audio"}, {"Meg Lo 1", "Audio"}, {"Meg Lo 2", "Audio"},
          {"Meg 7", "Audio"}, {"Meg 8", "Audio"}, {"KK 1", "Audio"}, {"KK 2", "Audio"}, {"KK 3", "Audio"}},
         {{"Intro", 239096}, {"Verse 1", 557891}, {"Verse 2", 2741638}, {"Bridge 1 (Look all around)", 4845686},
          {"Piano Solo", 5881771}, {"Bridge 2", 7906120}, {"Key Change", 8942204}, {"\"Bright\"", 10520240},
          {"Vamp to Ending", 11763542}},
         83, false},
    };
    return sessions;
}

TEST(PTXRealSessions, SessionFactsOfEveryFile) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& facts : allSessions()) {
        SCOPED_TRACE(facts.file);
        PTXReader reader(realSession(facts.file));
        ASSERT_NO_THROW(reader.load());
        EXPECT_EQ(reader.structureIndex()->entries.back().end, static_cast<std::int64_t>(reader.sessionBytes().size()));
        EXPECT_EQ(reader.sampleRate(), facts.sampleRate);
        EXPECT_EQ(reader.bitDepth(), facts.bitDepth);
        EXPECT_EQ(reader.creatorProduct(), facts.product);
        EXPECT_EQ(reader.creatorVersion(), facts.version);
        EXPECT_EQ(reader.creatorPlatform(), facts.platform);
        EXPECT_EQ(reader.timecodeRateName(), "30 fps");
        EXPECT_EQ(reader.timecodeRateCode(), 7);
        EXPECT_EQ(reader.sessionStartSeconds(), facts.startSeconds);
        EXPECT_EQ(reader.sessionLengthSeconds(), 86400.0);
        EXPECT_EQ(PTXGenerationReader::detectGenerationLayout(reader), facts.generation);
        EXPECT_EQ(reader.sessionTempo(), facts.tempo);
        EXPECT_EQ(reader.clipColorFromTrack(), facts.clipColourFromTrack);
        EXPECT_EQ(PTXMarkerReader::readMeterMap(reader), (std::vector<PTXReader::PTXMeterEntry>{{0, 1, 4, 4}}));
        ASSERT_EQ(PTXTimeReader::tempoMapEntries(reader).size(), 1u);
        EXPECT_EQ(PTXTimeReader::tempoMapEntries(reader)[0].bpm, facts.tempo);

        std::vector<std::pair<std::string, std::string>> tracks(facts.tracks.size());
        for (const auto& [name, track] : PTXGenerationReader::readCountedRegistryTracks(reader)) {
            ASSERT_LT(track.index, static_cast<std::int64_t>(tracks.size())) << name;
            tracks[static_cast<std::size_t>(track.index)] = {name, track.kind};
        }
        EXPECT_EQ(tracks, facts.tracks);

        std::vector<Marker> markers;
        for (const auto& marker : PTXMarkerReader::readMarkers(reader)) markers.push_back({marker.name, marker.startSamples});
        EXPECT_EQ(markers, facts.markers);
        EXPECT_EQ(PTXBlockLocator::readNamedRows271A(reader), std::vector<PTXReader::BlockHeader>{}) << "block type 1, no named rows";
        EXPECT_FALSE(reader.firstFault());
    }
}

// The markers of a session saved by Pro Tools 2019.6, field by field. Its rows
// hold no ruler (they close with the identifier and eight FF bytes): every
// marker sits on the main ruler.
TEST(PTXRealSessions, MarkersOfA2019Session) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXReader reader(realSession("Musc156__Student copy of SinkDown.Midi Assn 1.ptx"));
    reader.load();
    struct Pinned {
        std::int64_t number;
        std::string name;
        std::int64_t startSamples;
        std::optional<std::int64_t> startTicks;
        std::int64_t ruler;
        bool operator==(const Pinned&) const = default;
    };
    std::vector<Pinned> markers;
    for (const auto& m : PTXMarkerReader::readMarkers(reader)) {
        EXPECT_FALSE(m.endSamples) << m.name;
        EXPECT_FALSE(m.color) << m.name;
        EXPECT_FALSE(m.comment) << m.name;
        markers.push_back({m.number, m.name, m.startSamples, m.startTicks, m.rulerIndex});
    }
    EXPECT_EQ(markers, (std::vector<Pinned>{{1, "Verse 1", 132300, 7'680'000, 0},
                                            {2, "Verse 2 - Bass In", 661500, 38'400'000, 0},
                                            {3, "Chorus", 1786050, 103'680'000, 0}}));
    EXPECT_FALSE(reader.firstFault());
}

// Pro Tools 12.8 and 2018 keep the clock settings without the tail of later saves: the
// rate and the session's start read as in the later save of the same session (before,
// the start was counted at 24 frames a second: 4500 s and 3750 s for one hour).
TEST(PTXRealSessions, AnOlderSaveKeepsTheRateAndStartOfItsLaterSave) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::pair<const char*, const char*> kSaves[] = {  // older, later
        {"nahsra58-Musc156__Vocal Comping Session.Edited@45cc057.ptx", "Musc156__Vocal Comping Session.Edited.ptx"},
        {"nahsra58-Musc156__Student copy of SinkDown.Midi Assn 1.bak.001.ptx", "Musc156__Student copy of SinkDown.Midi Assn 1.ptx"},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx"},
    };
    for (const auto& [older, later] : kSaves) {
        SCOPED_TRACE(older);
        PTXReader before(realSession(older));
        before.load();
        PTXReader after(realSession(later));
        after.load();
        ASSERT_TRUE(after.timecodeRateName());
        EXPECT_EQ(before.timecodeRateName(), after.timecodeRateName());
        EXPECT_EQ(before.timecodeRateCode(), after.timecodeRateCode());
        EXPECT_EQ(before.sessionStartSeconds(), after.sessionStartSeconds());
        EXPECT_EQ(before.sessionLengthSeconds(), after.sessionLengthSeconds());
    }
}

// Sessions of Pro Tools 2018.7 and 2021.3 (the same film session saved by each)
// and of 2019.6: none of their rows holds a ruler, so none of their markers is
// read onto another ruler.
TEST(PTXRealSessions, MarkersOfRowsWithoutARulerSitOnTheMainRuler) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::pair<const char*, std::size_t> cases[] = {
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", 5},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", 5},
        {"Musc156__Pro Tools 3 (Student Version).ptx", 3},
        {"Musc156__Vocal Comping Session.Edited.ptx", 9},
    };
    for (const auto& [file, count] : cases) {
        SCOPED_TRACE(file);
        PTXReader reader(realSession(file));
        reader.load();
        const auto markers = PTXMarkerReader::readMarkers(reader);
        EXPECT_EQ(markers.size(), count);
        for (const auto& m : markers) EXPECT_EQ(m.rulerIndex, 0) << m.name;
    }
}

TEST(PTXRealSessions, FamiliesThatDepartedFromTheKnownLayoutsAreRead) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Pro Tools 2019 closes every pool descriptor with a record of block type 31.
    PTXReader comping(realSession("Musc156__Vocal Comping Session.Edited.ptx"));
    comping.load();
    const auto pool = PTXBlockLocator::readAudioPoolDescriptors(comping);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->fileCount, 27);
    EXPECT_EQ(pool->descriptors.size(), 27u);
    EXPECT_EQ(pool->descriptors[0].closingRecord.blockType, 31);
    ASSERT_TRUE(PTXBlockLocator::readAudioRegions(comping));
    EXPECT_EQ(PTXBlockLocator::readAudioRegions(comping)->size(), 45u);

    // Pro Tools 2019 marker lists have block type 4 and close with four zero bytes.
    ASSERT_TRUE(PTXBlockLocator::readMarkerRows(comping));
    EXPECT_EQ(PTXBlockLocator::readMarkerRows(comping)->size(), 9u);

    // Pro Tools 2022 registry rows of block type 8 end 55 bytes after the name.
    PTXReader asas(realSession("escuela__asas.ptx"));
    asas.load();
    const auto states = PTXGenerationReader::readCountedRegistryStates(asas);
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 2u);
    EXPECT_EQ((*states)[0].row.blockType, 8);
    EXPECT_EQ((*states)[0].name, "bateria");

    // The 2022 audio settings block is 132 bytes long, the 2019 empty sessions'
    // 118: both give their rate and depth.
    PTXReader untitled(realSession("Musc156__Untitled.ptx"));
    untitled.load();
    EXPECT_EQ(untitled.readPanDepth(), -3.0);
}

TEST(PTXRealSessions, AudioSettingsOfTheSessionsOfEveryGeneration) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Audio settings blocks of 33 bytes, of 118 to 137 bytes with the path of the I/O
    // settings file embedded (the length follows the volume and user names), and of 32
    // bytes from Pro Tools 2018 (block type 9, the last byte of the 33 missing).
    struct Case {
        const char* file;
        std::int64_t blockSize;
        std::int64_t rate;
        int depth;
        double panDepth;
    };
    const Case cases[] = {
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", 32, 48000, 24, -3.0},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", 33, 48000, 24, -3.0},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.bak.042.ptx", 33, 44100, 16, -3.0},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 33, 44100, 16, -3.0},
        {"abplayzGH-music__Stayin' Alive.bak.000.ptx", 118, 48000, 32, -3.0},
        {"abplayzGH-music__Stayin' Alive.ptx", 118, 48000, 32, -3.0},
        {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", 130, 48000, 32, -3.0},
        {"reip-project-Microphone-Array__Reip Test.bak.000.ptx", 137, 48000, 32, -3.0},
        {"reip-project-Microphone-Array__Reip Test.ptx", 137, 48000, 32, -3.0},
        {"escuela__asas.ptx", 132, 44100, 24, -3.0},
        {"Musc156__Untitled.ptx", 118, 48000, 24, -3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PTXReader reader(realSession(c.file));
        ASSERT_NO_THROW(reader.load());
        const auto block = PTXStructureIndex::uniqueEntry(reader.structureIndex()->entries, 0x1028);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->size, c.blockSize);
        EXPECT_EQ(reader.sampleRate(), c.rate);
        EXPECT_EQ(reader.bitDepth(), c.depth);
        EXPECT_EQ(reader.readPanDepth(), c.panDepth);
        for (const auto& diagnostic : reader.diagnostics()) EXPECT_NE(diagnostic.family, "audio settings") << diagnostic.message;
    }
}

TEST(PTXRealSessions, AByteAppendedBreaksTheChainAtTheOldEnd) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = PTXTestSessions::readFile(realSession("escuela__asas.ptx"));
    const auto length = bytes.size();
    bytes.push_back(std::byte{0});
    PTXReader reader("appended.ptx");
    try {
        reader.loadBytes(std::move(bytes));
        FAIL() << "no fault";
    } catch (const PTXStructureIndex::Fault& fault) {
        EXPECT_EQ(std::string(fault.what()), "Invalid PTX root structure at byte " + std::to_string(length) + ".");
    }
}

}  // namespace

namespace {

// The mix window's hidden tracks: the SinkDown assignment hides its "Kick Loop"
// (shown flag 0 in its view state); the other sessions hide none.
TEST(PTXRealSessions, HiddenTracksOfTheMixWindow) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const struct {
        const char* file;
        std::set<std::string> hidden;
    } cases[] = {{"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", {"Kick Loop"}},
                 {"Musc156__Vocal Comping Session.Edited.ptx", {}},
                 {"Musc156__Project one.ptx", {}},
                 {"Musc156__Untitled.ptx", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PTXReader reader(realSession(c.file));
        reader.load();
        EXPECT_EQ(PTXGenerationReader::readHiddenTrackNames(reader), c.hidden);
    }
}

// The tracks whose display timebase is ticks. Every Instrument track of the
// Pro Tools 3 assignment keeps comments in its display record ("Drum Loop",
// "Drum Fills", ...) before the state; SinkDown's "Inst 2" too, its "Kick Loop"
// and "Master 1" keep comments and are sample-based.
TEST(PTXRealSessions, TickBasedTracksWithAndWithoutComments) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const struct {
        const char* file;
        std::set<std::string> ticks;
    } cases[] = {{"Musc156__Pro Tools 3 (Student Version).ptx",
                  {"Click", "Inst 1", "Inst 2", "Inst 3", "Inst 4", "Inst 5", "Inst 6", "Inst 7"}},
                 {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", {"Click", "Inst 1", "Inst 2"}},
                 {"Musc156__Vocal Comping Session.Edited.ptx", {}},
                 {"Musc156__Project one.ptx", {"Inst 1", "Click 1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PTXReader reader(realSession(c.file));
        reader.load();
        EXPECT_EQ(PTXMixerReader::readFlaggedTrackNames(reader), c.ticks);
    }
}

// The roster's copy of the audio format, beside the audio settings' own flag:
// the two agree in every session at hand (SinkDown and the 2022.12 "Untitled"
// are not interleaved; Fool Me and Stayin' Alive are 32-bit float). The lists
// name the bit depths and the channel counts of the session's files.
TEST(PTXRealSessions, TheRosterRepeatsTheAudioFormat) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    using Format = PTXGenerationReader::RosterAudioFormat;
    const struct {
        const char* file;
        Format roster;
    } cases[] = {
        {"Musc156__Untitled.ptx", {.interleaved = true, .bitDepth = 24}},
        {"Musc156__Project one.ptx", {.interleaved = true, .bitDepth = 24}},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx",
         {.interleaved = false, .bitDepth = 24, .fileBitDepths = {24}, .fileChannelCounts = {1, 2}}},
        {"Musc156__Pro Tools 3 (Student Version).ptx",
         {.interleaved = true, .bitDepth = 24, .fileBitDepths = {24}, .fileChannelCounts = {2}}},
        {"escuela__Untitled.ptx", {.interleaved = false, .bitDepth = 24}},
        {"escuela__Antonio Mexia.ptx", {.interleaved = true, .bitDepth = 24}},
        {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx",
         {.isFloat = true, .interleaved = true, .bitDepth = 32, .fileBitDepths = {32}, .fileChannelCounts = {1, 2}}},
        {"abplayzGH-music__Stayin' Alive.ptx",
         {.isFloat = true, .interleaved = false, .bitDepth = 32, .fileBitDepths = {24}, .fileChannelCounts = {1}}},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx",
         {.interleaved = false, .bitDepth = 16, .fileBitDepths = {16}, .fileChannelCounts = {1, 2}}},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx",
         {.interleaved = true, .bitDepth = 24, .fileBitDepths = {16, 24, 32}, .fileChannelCounts = {1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PTXReader reader(realSession(c.file));
        reader.load();
        EXPECT_EQ(PTXGenerationReader::readRosterAudioFormat(reader), c.roster);
        EXPECT_EQ(reader.sessionSettings().interleaved, c.roster.interleaved);
    }
}

}  // namespace
