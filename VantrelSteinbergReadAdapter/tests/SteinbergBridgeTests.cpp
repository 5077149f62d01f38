// The bridge over hand-made project models: track families, names and the counts line.
#include "VantrelSteinbergReadAdapter/SteinbergProjectBridge.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace {

CPRTrackModel track(std::string name, std::string kind, std::int64_t start) {
    return CPRTrackModel{.name = std::move(name), .kind = std::move(kind), .objectStart = start, .objectEnd = start + 10};
}

std::vector<std::string> names(const QRBSession& session) {
    std::vector<std::string> out;
    for (const auto& t : session.tracks) out.push_back(t.name);
    return out;
}

TEST(SteinbergBridge, AnEmptyProjectGivesTheTimelineAndZeroCounts) {
    CPRProjectModel model{.sampleRate = 0.0, .tempoBPM = 0.0};
    std::vector<std::string> lines;
    const auto result = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr,
                                                                      [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(result.session.sampleRate, 48000);
    EXPECT_TRUE(result.session.tracks.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"CPR bridge: 0 tracks, 0 audio/MIDI clips, 0 video clips, 0 markers"}));
}

TEST(SteinbergBridge, GroupAndFXChannelsOfOneNameStayApart) {
    // Tracks are keyed by name after the bridge: two channels of one name would merge.
    CPRProjectModel model;
    model.tracks = {track("Bass", "Audio", 100), track("FX", "FXChannel", 200), track("FX", "FXChannel", 300),
                    track("Bass", "Group", 400), track("Keys", "MIDI", 500), track("Keys", "MIDI", 600)};
    const auto session = SteinbergProjectBridge::bridgeSteinbergModel(model, "npr", nullptr, {}).session;
    EXPECT_THAT(names(session), ::testing::UnorderedElementsAre("Bass", "FX", "FX (2)", "Bass (2)", "Keys", "Keys (2)"));
    EXPECT_EQ(session.sourceFormat, "npr");
}

const QRBTrack& trackNamed(const QRBSession& session, const std::string& name) {
    const auto found = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const auto& t) { return t.name == name; });
    if (found == session.tracks.end()) throw std::runtime_error("no track " + name);
    return *found;
}

// Two group channels of one name are two buses: each keeps its own output, and the
// outputs and sends that name the second one by its bus identifier reach it under its
// new name. Matching by name used to send all of them to the first group.
TEST(SteinbergBridge, RenamedGroupsKeepTheirOwnRoutes) {
    CPRProjectModel model;
    model.outputBuses = {{.name = "Stereo Out", .format = "stereo", .isDefault = true, .busUID = 5},
                         {.name = "Cue", .format = "stereo", .busUID = 7}};
    auto first = track("Bus", "Group", 100);
    first.busUID = 11, first.outputBusID = 5, first.outputName = "Stereo Out";
    auto second = track("Bus", "Group", 200);
    second.busUID = 12, second.outputBusID = 7, second.outputName = "Cue", second.channelFormat = "mono";
    auto vox = track("Vox", "Audio", 300);
    vox.outputBusID = 11, vox.outputName = "Bus";
    auto gtr = track("Gtr", "Audio", 400);
    gtr.outputBusID = 12, gtr.outputName = "Bus";
    gtr.sends = {{.slot = 0, .destinationID = 11, .level = -6.0, .isEnabled = true, .destinationName = "Bus"},
                 {.slot = 1, .destinationID = 12, .level = -3.0, .isEnabled = true, .destinationName = "Bus"}};
    auto keys = track("Keys", "Audio", 500);  // a track that stores only the name finds the first
    keys.outputName = "Bus";
    keys.outputBusID = 99;
    model.tracks = {first, second, vox, gtr, keys};

    const auto session = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {}).session;
    const auto& bus = trackNamed(session, "Bus");
    const auto& bus2 = trackNamed(session, "Bus (2)");
    EXPECT_EQ(bus.output, "Stereo Out");
    EXPECT_EQ(bus2.output, "Cue");
    EXPECT_EQ(bus.input, "Bus");
    EXPECT_EQ(bus2.input, "Bus (2)");
    EXPECT_EQ(bus2.typeRaw, "Group");
    EXPECT_EQ(trackNamed(session, "Vox").output, "Bus");
    EXPECT_EQ(trackNamed(session, "Gtr").output, "Bus (2)");
    EXPECT_EQ(trackNamed(session, "Keys").output, "Bus");
    const auto& sends = trackNamed(session, "Gtr").sends;
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].bus, "Bus");
    EXPECT_EQ(sends[1].bus, "Bus (2)");
    std::vector<std::pair<std::string, std::int64_t>> buses;
    for (const auto& b : session.buses) buses.emplace_back(b.name, b.channels);
    EXPECT_THAT(buses, ::testing::ElementsAre(std::pair<std::string, std::int64_t>{"Bus", 2}, std::pair<std::string, std::int64_t>{"Bus (2)", 1},
                                              std::pair<std::string, std::int64_t>{"Stereo Out", 2}, std::pair<std::string, std::int64_t>{"Cue", 2}));
}

// A track whose state holds the switched-off entry arrives inactive; the others active.
TEST(SteinbergBridge, SwitchedOffTracksAreInactive) {
    CPRProjectModel model;
    auto off = track("Off", "Audio", 100);
    off.flagTion = true;
    auto synth = track("Synth", "Instrument", 200);
    synth.flagTion = true;
    model.tracks = {off, track("On", "Audio", 300), synth, track("Fx", "FXChannel", 400)};
    const auto session = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {}).session;
    EXPECT_FALSE(trackNamed(session, "Off").active);
    EXPECT_FALSE(trackNamed(session, "Synth").active);
    EXPECT_TRUE(trackNamed(session, "On").active);
    EXPECT_TRUE(trackNamed(session, "Fx").active);
}

// Lanes of a MIDI track become playlists; the lane that alone holds unmuted parts plays
// on the track, and a part's mute is carried only where the track has one lane.
TEST(SteinbergBridge, MIDILanesAndMutes) {
    const auto part = [](double start, std::int64_t lane, bool muted) {
        CPRMidiPartModel p{.name = "p" + std::to_string(lane), .start = start, .length = 480, .muted = muted, .lane = lane,
                           .contentOffset = 1000 + static_cast<std::int64_t>(start)};
        p.events.push_back({.position = start, .channel = 0, .kind = CPRMidiNote{.pitch = 60, .velocity = 90, .length = 120}});
        return p;
    };
    struct Case {
        const char* name;
        std::vector<CPRMidiPartModel> parts;
        std::vector<bool> wantOnTrack;  // muted flag of each clip on the track itself, in order
        std::vector<std::pair<std::string, std::size_t>> wantPlaylists;
        std::optional<std::vector<std::string>> wantOrder;
        std::optional<std::int64_t> wantActive;
        bool wantLaneAlternatives;
    };
    const Case kCases[] = {
        {"one lane keeps the mute", {part(0, 0, true), part(960, 0, false)}, {true, false}, {}, std::nullopt, std::nullopt, false},
        {"the only unmuted lane plays", {part(0, 0, true), part(960, 1, false)}, {false},
         {{"K", 1}}, std::vector<std::string>{"K", "K Lane 2"}, 1, true},
        {"two unmuted lanes: all in playlists", {part(0, 0, false), part(960, 1, false)}, {},
         {{"K", 1}, {"K Lane 2", 1}}, std::vector<std::string>{"K", "K Lane 2"}, std::nullopt, false},
        {"lanes 2 and 3 count from the first", {part(0, 2, false), part(960, 3, true)}, {false},
         {{"K Lane 2", 1}}, std::vector<std::string>{"K", "K Lane 2"}, 0, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPRProjectModel model;
        auto keys = track("K", "MIDI", 100);
        keys.midiParts = c.parts;
        model.tracks = {keys};
        const auto result = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {});
        const auto& k = trackNamed(result.session, "K");
        std::vector<bool> onTrack;
        for (const auto& clip : k.midiClips) onTrack.push_back(clip.muted);
        EXPECT_EQ(onTrack, c.wantOnTrack);
        std::vector<std::pair<std::string, std::size_t>> playlists;
        for (const auto& playlist : k.midiPlaylists) {
            playlists.emplace_back(playlist.name, playlist.clips.size());
            for (const auto& clip : playlist.clips) EXPECT_FALSE(clip.muted);
        }
        EXPECT_EQ(playlists, c.wantPlaylists);
        EXPECT_EQ(k.playlistOrder, c.wantOrder);
        EXPECT_EQ(k.activePlaylistIndex, c.wantActive);
        EXPECT_EQ(k.alternatives.has_value(), c.wantLaneAlternatives);
        if (c.wantLaneAlternatives) {
            ASSERT_EQ(k.alternatives->identities.size(), 2u);
            EXPECT_EQ(k.alternatives->identities[1].id, "K/lane1");
            EXPECT_EQ(k.alternatives->playback, QRBAlternativePlayback::single(*c.wantActive));
        }
    }
}

TEST(SteinbergBridge, ACancelledJobStopsBeforeAnyWork) {
    ConversionCancellationToken token;
    token.cancel();
    std::vector<std::string> lines;
    EXPECT_THROW(SteinbergProjectBridge::bridgeSteinbergModel(CPRProjectModel{}, "cpr", &token,
                                                               [&](const std::string& line) { lines.push_back(line); }),
                 ConversionCancellationError);
    EXPECT_TRUE(lines.empty());
}

TEST(SteinbergBridge, ModelDiagnosticsAndSkippedEventsAreWarnings) {
    CPRProjectModel model;
    model.diagnostics = {{.offset = 10, .message = "MIDI part at byte 10 skipped: broken"}};
    auto audio = track("Vox", "Audio", 100);
    audio.timebase = "linear";
    audio.audioEvents = {CPRAudioEventModel{.start = 1e300, .length = 10, .name = "far"},
                         CPRAudioEventModel{.start = 0, .length = 10, .name = "near"}};
    model.tracks = {audio};
    const auto result = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {});
    ASSERT_EQ(result.session.tracks.size(), 1u);
    EXPECT_EQ(result.session.tracks[0].clips.size(), 1u);
    EXPECT_THAT(result.warnings, ::testing::Contains("MIDI part at byte 10 skipped: broken"));
    EXPECT_THAT(result.warnings, ::testing::Contains(::testing::HasSubstr("\"far\"")));
}

}  // namespace

namespace {

// Audio tracks whose events, versions and pool the bridge reads; a spent model gives the
// session of the kept one, for a few events and for as many as make the bridge give the
// heap's freed pages back while it builds the session.
TEST(SteinbergBridge, ASpentModelGivesTheSessionOfTheKeptOne) {
    const auto event = [](double start, const std::string& file, std::int64_t lane) {
        return CPRAudioEventModel{.start = start, .length = 48000, .laneIndex = lane, .name = file,
                                  .audioFile = CPRAudioFileModel{.frameCount = 96000, .sampleRate = 48000, .name = file},
                                  .path = "/media/" + file + ".wav"};
    };
    for (const int moreEventsPerTrack : {0, 2500}) {
        SCOPED_TRACE(moreEventsPerTrack);
        CPRProjectModel model{.sampleRate = 48000.0, .tempoBPM = 120.0};
        for (int i = 0; i < 4; ++i) {
            auto audio = track("A" + std::to_string(i), "Audio", 100 * (i + 1));
            audio.audioEvents = {event(0, "f" + std::to_string(i), 0), event(2, "g" + std::to_string(i), 0),
                                 event(1, "g" + std::to_string(i), 1)};
            for (int k = 0; k < moreEventsPerTrack; ++k)
                audio.audioEvents.push_back(event(4 + 2 * k, "h" + std::to_string(i) + "-" + std::to_string(k), 0));
            if (i == 1) {
                audio.trackVersions = {{.name = "V1", .versionID = 1, .isEmpty = true},
                                       {.name = "V2", .versionID = 2, .audioEvents = {event(3, "v", 0)}}};
            }
            model.tracks.push_back(audio);
        }
        model.tracks.insert(model.tracks.begin() + 2, track("G", "Group", 900));
        model.poolClips = {{.audioFile = CPRAudioFileModel{.frameCount = 96000, .sampleRate = 48000, .name = "f0"},
                            .path = "/media/f0.wav"}};
        model.audioPool = {{.path = "/media/f0.wav"}, {.path = "/media/pool-only.wav"}};
        const auto kept = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {});
        auto spent = model;
        const auto spending = SteinbergProjectBridge::bridgeSteinbergModel(std::move(spent), "cpr", nullptr, {});
        std::size_t clips = 0;
        for (const auto& t : kept.session.tracks) clips += t.clips.size();
        EXPECT_GE(clips, 12u + 4u * static_cast<std::size_t>(moreEventsPerTrack));
        EXPECT_TRUE(spending.session == kept.session);
        EXPECT_EQ(spending.warnings, kept.warnings);
    }
}

// A track's automation reaches its mixer lanes and its surround panner, whether the
// model is kept or spent: the bridge lets go of the automation it has read only after
// the routing that pans a surround track has read it too.
TEST(SteinbergBridge, ATracksAutomationReachesItsMixerAndItsSurroundPanner) {
    CPRProjectModel model{.sampleRate = 1000.0, .tempoBPM = 120.0};
    model.outputBuses = {{.name = "Main", .format = "5.1", .isDefault = true, .busUID = 5}};
    auto pad = track("Pad", "Audio", 100);
    pad.outputBusID = 5, pad.outputName = "Main";
    pad.pannerParameters = {{"x", 10.0}, {"y", -20.0}};
    pad.automationLanes["pan_x"] = {{0.0, -20.0}, {2.0, 20.0}};
    pad.automationLanes["volume"] = {{0.0, -6.0}, {1.0, 0.0}};
    model.tracks = {pad};
    const auto kept = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {});
    auto spent = model;
    const auto spending = SteinbergProjectBridge::bridgeSteinbergModel(std::move(spent), "cpr", nullptr, {});
    for (const auto* result : {&kept, &spending}) {
        const auto& session = trackNamed(result->session, "Pad");
        ASSERT_EQ(session.surroundPan.size(), 1u);
        ASSERT_TRUE(session.surroundPan[0].frontPan);
        EXPECT_EQ(session.surroundPan[0].frontPan->size(), 2u);
        ASSERT_TRUE(session.volume);
        EXPECT_EQ(session.volume->size(), 2u);
    }
    EXPECT_TRUE(spending.session == kept.session);
}

// The volume, pan and mute lanes of an audio track, of a group and of an FX channel each
// reach that track's mixer, every point of them, beside tracks of the same families
// without lanes of their own.
TEST(SteinbergBridge, EachFamilysMixerLanesReachItsTrack) {
    CPRProjectModel model{.sampleRate = 1000.0, .tempoBPM = 120.0};
    const char* const kKinds[] = {"Audio", "Group", "FXChannel"};
    std::int64_t start = 100;
    for (const char* kind : kKinds) {
        auto automated = track(std::string(kind) + " lanes", kind, start);
        automated.automationLanes["volume"] = {{0.0, -6.0}, {1.0, 0.0}};
        automated.automationLanes["pan"] = {{0.0, 0.25}, {1.0, 0.5}, {2.0, 0.75}};
        automated.automationLanes["mute"] = {{0.0, 1.0}, {1.0, 0.0}};
        model.tracks.push_back(automated);
        model.tracks.push_back(track(std::string(kind) + " plain", kind, start + 20));
        start += 40;
    }
    const auto result = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {});
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        const auto& automated = trackNamed(result.session, std::string(kind) + " lanes");
        ASSERT_TRUE(automated.volume && automated.pan && automated.mute);
        EXPECT_EQ(automated.volume->size(), 2u);
        EXPECT_EQ(automated.pan->size(), 3u);
        EXPECT_EQ(automated.mute->size(), 2u);
        const auto& plain = trackNamed(result.session, std::string(kind) + " plain");
        EXPECT_FALSE(plain.pan);
        EXPECT_FALSE(plain.mute);
    }
}

}  // namespace

namespace {

using SteinbergProjectBridge::BridgeThreads;

// One thread alone, however large the project.
constexpr BridgeThreads kOneThread{.fromEvents = std::numeric_limits<std::size_t>::max(), .threads = 1};

CPRAudioEventModel fileEvent(double start, const std::string& file, std::int64_t lane = 0) {
    return CPRAudioEventModel{.start = start, .length = 480, .laneIndex = lane, .name = file,
                              .fadeIn = CPRFadeModel{.length = 10}, .fadeOut = CPRFadeModel{.length = 20},
                              .audioFile = CPRAudioFileModel{.frameCount = 96000, .sampleRate = 48000, .name = file + ".wav"},
                              .path = "/media/" + file + ".wav"};
}

// Audio tracks of every kind a track's bridging tells apart, in an order that repeats:
// tracks of one name, lanes of stacked takes, Track Versions with alternatives, musical
// and linear timebases, files that tracks share and files of their own, lost files,
// files of no known length, events of their own keys, events that are skipped with a
// warning, mixer lanes and panners; among them a group and MIDI tracks, and one track of
// more events than the tracks bridged ahead may hold.
CPRProjectModel manyAudioTracks(std::size_t count, std::size_t largeTrackEvents) {
    CPRProjectModel model{.sampleRate = 48000.0, .tempoBPM = 100.0};
    model.tempoAnchors = {{.seconds = 0.0, .bpm = 100.0, .tick = 0.0}, {.seconds = 1.2, .bpm = 150.0, .tick = 960.0}};
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = std::to_string(i);
        auto audio = track(i % 5 == 0 ? "Take" : "A" + n, "Audio", static_cast<std::int64_t>(100 * (i + 1)));
        audio.timebase = i % 2 == 0 ? "musical" : "linear";
        audio.audioEvents = {fileEvent(0, "shared"), fileEvent(1000, "own" + n)};
        if (i % 3 == 0) {  // a stack of takes, and an event alone on its lane
            audio.audioEvents.push_back(fileEvent(1000, "own" + n, 1));
            audio.audioEvents.push_back(fileEvent(2000, "shared", 1));
        } else if (i % 7 == 3) {
            audio.audioEvents.push_back(fileEvent(1e300, "far" + n));  // skipped, with a warning
        }
        if (i % 8 == 5) {  // a file the project lost, which tracks share
            auto lost = fileEvent(4000, "lost" + std::to_string(i % 3));
            lost.path = "__SteinbergVirtualAudio__/lost" + std::to_string(i % 3) + ".wav";
            audio.audioEvents.push_back(std::move(lost));
        }
        if (i % 10 == 7) {  // files whose events tell no length: the pool asks it by path or name
            auto unsized = fileEvent(5000, "shared");
            unsized.audioFile.reset();
            audio.audioEvents.push_back(std::move(unsized));
            auto other = fileEvent(6000, "elsewhere" + n);
            other.audioFile.reset();
            other.path = "/other/own" + std::to_string(i - 1) + ".wav";
            audio.audioEvents.push_back(std::move(other));
        }
        if (i % 11 == 6) {  // an event's own key, which other tracks' events of other files share
            auto keyed = fileEvent(7000, "keyed" + n);
            keyed.mediaKey = "key-" + std::to_string(i % 4);
            audio.audioEvents.push_back(std::move(keyed));
        }
        if (i % 4 == 1)
            audio.trackVersions = {{.name = "V1", .versionID = 1, .isEmpty = true},
                                   {.name = "V2", .versionID = 2, .audioEvents = {fileEvent(500, "v" + n)}}};
        if (i % 6 == 2) {
            audio.automationLanes["volume"] = {{0.0, -6.0}, {1.0, 0.0}};
            audio.automationLanes["pan"] = {{0.0, 0.25}, {1.0, 0.75}};
            audio.pannerParameters = {{"x", 10.0}};
        }
        if (i == count / 2)
            for (std::size_t k = 0; k < largeTrackEvents; ++k)
                audio.audioEvents.push_back(fileEvent(3000.0 + 600.0 * static_cast<double>(k), "large" + std::to_string(k % 97)));
        model.tracks.push_back(std::move(audio));
        if (i % 9 == 4) model.tracks.push_back(track("Keys" + n, "MIDI", static_cast<std::int64_t>(100 * (i + 1) + 50)));
    }
    model.tracks.insert(model.tracks.begin() + 3, track("A1", "Group", 90));
    model.audioPool = {{.path = "/media/shared.wav"}, {.path = "/media/pool-only.wav"}};
    model.diagnostics = {{.offset = 10, .message = "a diagnostic of the parse"}};
    return model;
}

// A large project's audio tracks bridged on several threads give the session and the
// warnings, in their order, of one thread: the model kept or spent, with one worker or
// more, a project over the size the threads start from and one under it.
TEST(SteinbergBridge, AudioTracksBridgedOnThreadsGiveTheSessionOfOneThread) {
    struct Case {
        const char* what;
        std::size_t tracks;
        std::size_t largeTrackEvents;
        BridgeThreads threads;
    };
    const Case cases[] = {
        {"two threads", 60, 0, {.fromEvents = 0, .threads = 2}},
        {"four threads", 60, 0, {.fromEvents = 0, .threads = 4}},
        {"a track of more events than wait ahead", 40, 5000, {.fromEvents = 0, .threads = 4}},
        {"under the size threads start from", 60, 0, {.fromEvents = 1'000'000, .threads = 4}},
        {"the machine's threads", 60, 0, {.fromEvents = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto model = manyAudioTracks(c.tracks, c.largeTrackEvents);
        const auto alone = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {}, kOneThread);
        ASSERT_GE(alone.session.tracks.size(), c.tracks);
        ASSERT_GE(alone.warnings.size(), 2u);
        const auto& pool = alone.session.poolFiles;
        ASSERT_TRUE(std::any_of(pool.begin(), pool.end(),
                                [](const auto& file) { return file.availability == QRBMediaAvailability::offline; }));
        ASSERT_TRUE(std::any_of(pool.begin(), pool.end(), [](const auto& file) { return !file.durationSamples; }));
        const auto threaded = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {}, c.threads);
        EXPECT_TRUE(threaded.session == alone.session);
        EXPECT_EQ(threaded.warnings, alone.warnings);
        auto spent = model;
        const auto spending = SteinbergProjectBridge::bridgeSteinbergModel(std::move(spent), "cpr", nullptr, {}, c.threads);
        EXPECT_TRUE(spending.session == alone.session);
        EXPECT_EQ(spending.warnings, alone.warnings);
    }
}

// A track whose take does not fit the document's integers refuses the project. On
// several threads the refusal is the one a single thread meets first, however many
// tracks after it refuse too and however far the other threads have gone.
TEST(SteinbergBridge, ARefusalOnThreadsIsTheFirstTrackInOrder) {
    const auto refusing = [](CPRTrackModel& audio) {
        audio.audioEvents.push_back(fileEvent(1e300, audio.name, 0));
        audio.audioEvents.push_back(fileEvent(1e300, audio.name, 1));
    };
    const auto message = [](const CPRProjectModel& model, const BridgeThreads& threads) {
        try {
            (void)SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {}, threads);
        } catch (const CPRError& error) {
            return std::string(error.what());
        }
        return std::string("no refusal");
    };
    const std::vector<std::vector<std::size_t>> refusingTracks = {{0}, {16}, {16, 23, 58}, {58}};
    for (const auto& positions : refusingTracks) {
        SCOPED_TRACE(::testing::PrintToString(positions));
        auto model = manyAudioTracks(60, 0);
        std::size_t audio = 0;
        for (auto& t : model.tracks) {
            if (t.kind != "Audio") continue;
            t.name = "T" + std::to_string(audio);
            if (std::find(positions.begin(), positions.end(), audio) != positions.end()) refusing(t);
            ++audio;
        }
        const auto alone = message(model, kOneThread);
        EXPECT_THAT(alone, ::testing::HasSubstr("\"T" + std::to_string(positions.front()) + "\""));
        for (const unsigned threads : {2u, 4u}) EXPECT_EQ(message(model, {.fromEvents = 0, .threads = threads}), alone);
    }
}

// A job cancelled before or while its tracks are bridged on threads ends as cancelled
// (or, cancelled too late, with the session of one thread), and leaves no thread behind.
TEST(SteinbergBridge, ACancelledJobEndsItsThreads) {
    const auto model = manyAudioTracks(200, 0);
    const auto alone = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {}, kOneThread);
    {
        ConversionCancellationToken token;
        token.cancel();
        EXPECT_THROW(SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", &token, {}, {.fromEvents = 0, .threads = 4}),
                     ConversionCancellationError);
    }
    for (int round = 0; round < 4; ++round) {
        ConversionCancellationToken token;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
            token.cancel();
        });
        try {
            const auto result =
                SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", &token, {}, {.fromEvents = 0, .threads = 4});
            EXPECT_TRUE(result.session == alone.session);
        } catch (const ConversionCancellationError&) {
        }
        canceller.join();
    }
}

}  // namespace
