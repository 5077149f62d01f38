#include "VantrelPTXTargetProjection/PTXMIDITrackProjection.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXTargetProjection/PTXWriterRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using ::testing::HasSubstr;
using Targets = PTXMIDITrackProjection::Targets;

QRBInsert plugin(std::string format, std::string name) {
    return QRBInsert{.name = std::move(name), .format = std::move(format)};
}

QRBTrack midiTrack(std::vector<QRBInsert> inserts = {}) {
    QRBTrack track{.name = "Keys", .kind = QRBTrackKind::parse("MIDI"), .format = "mono"};
    track.inserts = std::move(inserts);
    track.midiClips = {{.sourceID = "s", .name = "Riff", .positionTick = 960'000, .lengthTick = 960'000}};
    return track;
}

const Targets kBoth{};
const Targets kNoMIDIContainer{.midiContainer = false};
const Targets kNoInstrumentContainer{.instrumentContainer = false};

struct KindCase {
    const char* label;
    QRBTrack track;
    Targets targets;
    std::string type;    // the written track's type
    std::string format;  // and format
    std::string entry;   // a part of the one report entry; empty: none
};

// Which kind a document MIDI track is written as: an Instrument track when it
// plays an instrument plug-in (and the pack has an Instrument container), and
// whenever the pack has no MIDI container; other tracks are left alone.
TEST(PTXMIDITrackProjection, AMIDITrackIsWrittenAsAnInstrumentTrackWhenItPlaysOneOrThePackHasNoMIDITrack) {
    QRBTrack audio = midiTrack({plugin("VSTi", "ReaSynth")});
    audio.kind = QRBTrackKind::parse("audio");
    audio.midiClips.clear();
    const KindCase cases[] = {
        {"plain MIDI, both containers", midiTrack(), kBoth, "MIDI", "mono", ""},
        {"plays a VSTi", midiTrack({plugin("VST", "ReaEQ"), plugin("VSTi", "ReaSynth")}), kBoth, "Instrument", "stereo",
         "it plays the instrument 'ReaSynth'"},
        {"plays a VST3i", midiTrack({plugin("VST3i", "Surge XT")}), kBoth, "Instrument", "stereo", "'Surge XT'"},
        {"plays an AUi", midiTrack({plugin("AUi", "Zebralette")}), kBoth, "Instrument", "stereo", "'Zebralette'"},
        {"an effect is no instrument", midiTrack({plugin("VST", "ReaEQ"), plugin("JS", "MIDI velocity")}), kBoth, "MIDI",
         "mono", ""},
        {"no MIDI container", midiTrack(), kNoMIDIContainer, "Instrument", "stereo",
         "holds no Pro Tools MIDI track to write it from"},
        {"no MIDI container, plays a VSTi", midiTrack({plugin("VSTi", "ReaSynth")}), kNoMIDIContainer, "Instrument",
         "stereo", "it plays the instrument 'ReaSynth'"},
        {"plays a VSTi, no Instrument container", midiTrack({plugin("VSTi", "ReaSynth")}), kNoInstrumentContainer, "MIDI",
         "mono", ""},
        {"the pack's Instrument container is mono", midiTrack(),
         Targets{.midiContainer = false, .instrumentFormat = "mono"}, "Instrument", "mono", "as a mono Instrument track"},
        {"an audio track with a VSTi", audio, kNoMIDIContainer, "audio", "mono", ""},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.label);
        QRBSession session;
        session.tracks = {c.track};
        const PTXSessionProjection projection = projectPTXSession(session, false, c.targets);
        ASSERT_EQ(projection.spec.tracks.size(), 1u);
        const PTXTrackSpec& written = projection.spec.tracks.front();
        EXPECT_EQ(written.type, c.type);
        EXPECT_EQ(written.format, c.format);
        EXPECT_EQ(written.midiClips, PTXWriterRecords::midiClips(c.track.midiClips)) << "the clips go with the track whatever its kind";
        std::vector<QRBTargetDiagnostic> entries;
        for (const auto& f : projection.findings)
            if (f.category == "MIDI tracks") entries.push_back(f);
        if (c.entry.empty()) {
            EXPECT_TRUE(entries.empty()) << entries.front().message;
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().severity, DiagnosticSeverity::info);
        EXPECT_EQ(entries.front().trackName, "Keys");
        EXPECT_THAT(entries.front().message, HasSubstr("MIDI track 'Keys' is written as a"));
        EXPECT_THAT(entries.front().message, HasSubstr(c.entry));
        EXPECT_EQ(entries.front().message.find("plays no instrument") == std::string::npos,
                  PTXMIDITrackProjection::instrumentPlugin(c.track) != nullptr)
            << "a track without an instrument plug-in is told it plays none";
    }
}

// An Instrument track is an audio-like track: its mixer takes the mute lane with
// 0 for muted and its output plays to the main output. Written with the MIDI
// track's rule (1 for muted) the converted track's mute would be inverted.
TEST(PTXMIDITrackProjection, AConvertedTrackTakesTheInstrumentTracksMixerRules) {
    QRBTrack track = midiTrack();
    track.mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = true}, {.position = 48'000, .on = false}};
    QRBSession session;
    session.tracks = {track};
    struct Case {
        Targets targets;
        std::vector<std::int64_t> muteValues;
        std::optional<std::string> output;
    };
    const Case cases[] = {{kBoth, {1, 0}, std::nullopt}, {kNoMIDIContainer, {0, 1}, "CR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targets.midiContainer);
        const PTXTrackSpec written = projectPTXSession(session, false, c.targets).spec.tracks.at(0);
        ASSERT_TRUE(written.muteAutomation);
        std::vector<std::int64_t> values;
        for (const auto& p : *written.muteAutomation) values.push_back(p.value);
        EXPECT_EQ(values, c.muteValues);
        EXPECT_EQ(written.output, c.output);
    }
}

// The MIDI output channel has no place in either track row: reported by name,
// as a warning, whichever kind the track is written as.
TEST(PTXMIDITrackProjection, TheMIDIOutputChannelIsReported) {
    for (const Targets& targets : {kBoth, kNoMIDIContainer}) {
        SCOPED_TRACE(targets.midiContainer);
        QRBTrack track = midiTrack();
        track.midiChannel = 10;
        std::vector<QRBTrack> tracks{track, midiTrack()};
        tracks[1].name = "Bass";
        std::vector<QRBTargetDiagnostic> findings;
        PTXMIDITrackProjection::apply(tracks, targets, findings);
        std::vector<std::string> channelEntries;
        for (const auto& f : findings)
            if (f.id.starts_with("ptx.midi-output-channel.")) {
                EXPECT_EQ(f.severity, DiagnosticSeverity::warning);
                EXPECT_EQ(f.trackName, "Keys");
                channelEntries.push_back(f.message);
            }
        ASSERT_EQ(channelEntries.size(), 1u);
        EXPECT_THAT(channelEntries.front(), HasSubstr("MIDI output channel 10 of track 'Keys' is not written"));
        // Ids stay unique across the entries of one projection.
        std::set<std::string> ids;
        for (const auto& f : findings) EXPECT_TRUE(ids.insert(f.id).second) << f.id;
    }
}

// A track whose lanes became playlists names them in its playlist order. For a
// MIDI track the further playlists are its MIDI playlists: the names made empty
// audio playlists beside them, and the audio playlist writer then refused the
// whole session. An audio track keeps a playlist for each further name.
TEST(PTXMIDITrackProjection, AMIDITracksPlaylistOrderMakesNoAudioPlaylists) {
    for (const char* kind : {"MIDI", "Instrument", "audio"}) {
        SCOPED_TRACE(kind);
        QRBTrack track = midiTrack();
        track.kind = QRBTrackKind::parse(kind);
        track.playlistOrder = std::vector<std::string>{"Verse take", "Chorus take", "Spare"};
        track.activePlaylistIndex = 1;
        track.midiPlaylists = {{.name = "Verse take", .clips = track.midiClips}};
        QRBSession session;
        session.tracks = {track};
        for (const Targets& targets : {kBoth, kNoMIDIContainer}) {
            const PTXTrackSpec written = projectPTXSession(session, false, targets).spec.tracks.at(0);
            EXPECT_EQ(written.playlists.size(), std::string(kind) == "audio" ? 2u : 0u);
            ASSERT_EQ(written.midiPlaylists.size(), 1u);
            EXPECT_EQ(written.midiPlaylists.front().name, "Verse take");
            EXPECT_EQ(written.activePlaylistName, "Chorus take");
        }
    }
}

// A document's MIDI track names no output: made an Instrument track it plays
// where the document's tracks play (the REAPER master's bus, else the one default
// monitor bus), unless its output is disconnected or it names one.
TEST(PTXMIDITrackProjection, AConvertedTrackPlaysWhereTheDocumentsTracksPlay) {
    const QRBBus master{.name = "MASTER Bus", .format = "stereo"};
    const QRBBus out{.name = "Stereo Out", .format = "stereo", .isDefaultMonitor = true};
    QRBBus secondMonitor = out;
    secondMonitor.name = "Phones";
    struct Case {
        const char* label;
        std::vector<QRBBus> buses;
        std::optional<std::string> named;
        bool disconnected;
        std::optional<std::string> output;
    };
    const Case cases[] = {
        {"the REAPER master", {out, master}, std::nullopt, false, "MASTER Bus"},
        {"the default monitor", {out}, std::nullopt, false, "Stereo Out"},
        {"two default monitors", {out, secondMonitor}, std::nullopt, false, std::nullopt},
        {"no buses", {}, std::nullopt, false, std::nullopt},
        {"names its own", {out}, "Synth Bus", false, "Synth Bus"},
        {"disconnected", {out}, std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QRBTrack track = midiTrack();
        track.output = c.named;
        track.mainOutputDisconnected = c.disconnected;
        std::vector<QRBTrack> tracks{track};
        std::vector<QRBTargetDiagnostic> findings;
        PTXMIDITrackProjection::apply(tracks, kNoMIDIContainer, findings, PTXMIDITrackProjection::mainOutput(c.buses));
        EXPECT_EQ(tracks.front().output, c.output);
        // Kept as a MIDI track, it keeps what it named.
        tracks = {track};
        PTXMIDITrackProjection::apply(tracks, kBoth, findings, PTXMIDITrackProjection::mainOutput(c.buses));
        EXPECT_EQ(tracks.front().output, c.named);
    }
}

}  // namespace
