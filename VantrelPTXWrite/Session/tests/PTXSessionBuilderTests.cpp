/*
 * Builds sessions from a template pack harvested from an empty session and checks what comes out:
 * the error text, the notes, single bytes, or the values read back. Each test first skips when the
 * fixture sessions are absent, because the pack is harvested from them on first use. A test starts
 * from a description that matches the empty session, changes what it is about and builds with a
 * seeded random source. Reading back goes through encryption with the key the build returned,
 * since the result holds the plain session. Small writer callbacks stand in for the track writers
 * and record the state handed to them.
 */
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/MIDI/PTXMIDILayouts.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"
#include "VantrelPTXWrite/Session/PTXSessionSettings.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Harvested once, on the first call, and then shared by the tests. The first call takes the front
// of the fixture list, so it must come after the check for fixtures. Tests that need another pack
// change a copy.
const TemplatePack& pack2022() {
    static const TemplatePack pack = [] {
        const std::vector<std::filesystem::path> one{PTXWriteFixtures::emptySessions2022().front()};
        return PTXTemplateHarvest::harvest(one, "2026-12-17T00:00:00Z").pack;
    }();
    return pack;
}

// The sample rate and frame rate are those of the empty session itself, so a test that changes one
// value does not change the others along with it.
PTXSessionSpec at2022Values() {
    PTXSessionSpec spec;
    spec.sampleRate = 44100;
    spec.frameRate = "30";
    return spec;
}

// Each call makes its own random source, so the result depends on the arguments alone and not on
// builds made earlier. The default writers are empty, which makes the builder refuse tracks, buses
// and pool files.
PTXSessionBuildResult build(const PTXSessionSpec& spec, const TemplatePack& pack, std::uint64_t seed = 1,
                            const PTXSessionWriters& writers = {}, PTXSessionBuildOptions options = {}) {
    auto random = PTXRandomSource::seeded(seed);
    return PTXSessionBuilder::build(spec, pack, options, random, writers);
}

TEST(PTXSessionBuilder, BuilderErrors) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto withTracks = [](std::vector<PTXTrackSpec> tracks) {
        auto spec = at2022Values();
        spec.tracks = std::move(tracks);
        return spec;
    };
    // The changed packs are locals because the cases hold pointers to them; they have to live
    // until the loop below is done.
    auto noEmpty = pack2022();
    noEmpty.templates.clear();
    auto otherProfile = pack2022();
    otherProfile.shapeFacts["block.0x1028.size"] = std::int64_t{119};
    auto noProfile = pack2022();
    noProfile.shapeFacts.erase("block.0x1028.size");
    struct Case {
        const char* name;
        PTXSessionSpec spec;
        const TemplatePack* pack;
        std::string message;
    };
    // Applies one change to a description that is otherwise valid, so that the expected error can
    // only come from that change.
    const auto spec = [](const std::function<void(PTXSessionSpec&)>& change) {
        auto s = at2022Values();
        change(s);
        return s;
    };
    // Each message is compared in full. The track type case lists the refused tracks in their
    // order and leaves out 'Gtr', which has the default type. The frame rate case differs from the
    // accepted "29.97drop" by a single space, and the session start of 4294967296 is one above the
    // largest value of 32 bits.
    const Case cases[] = {
        {"unsupported track types",
         withTracks({{.name = "V1", .type = "vca"}, {.name = "Gtr"}, {.name = "C", .type = "click"}}), &pack2022(),
         "PTX write refused: unsupported track type(s) 'V1' (vca), 'C' (click). No output was created; converting "
         "them as Audio would corrupt track semantics."},
        {"no empty session in the pack", at2022Values(), &noEmpty, "0-track template not found"},
        {"sample rate outside the format", spec([](auto& s) { s.sampleRate = 7000; }), &pack2022(),
         "PTX write refused: the session sample rate 7000 Hz cannot be written (Pro Tools sessions take 8000 to 384000 Hz)."},
        {"bit depth outside the format", spec([](auto& s) { s.bitDepth = 20; }), &pack2022(),
         "PTX write refused: the session bit depth 20 cannot be written (Pro Tools sessions take 16, 24 or 32 (float))."},
        {"frame rate outside the table", spec([](auto& s) { s.frameRate = "29.97 drop"; }), &pack2022(),
         "PTX write refused: the session frame rate \"29.97 drop\" cannot be written (Pro Tools sessions take "
         "\"23.976\", \"24\", \"25\", \"29.97\", \"29.97drop\", \"30\", \"30drop\", \"47.952\", \"48\", \"50\", "
         "\"59.94\", \"59.94drop\", \"60\", \"60drop\", \"100\", \"119.88\", \"119.88drop\", \"120\", \"120drop\")."},
        {"session start beyond 32 bits", spec([](auto& s) { s.sessionStart = 4'294'967'296; }), &pack2022(),
         "PTX write refused: the session start 4294967296 frames cannot be written (Pro Tools sessions take a start "
         "of at most 4294967295 frames)."},
        {"a settings layout no profile has", at2022Values(), &otherProfile,
         "PTX write refused: the session template has a layout this writer does not know (audio settings block "
         "0x1028 of size 119 in the template pack 'harvested pack' (Pro Tools 2022.12.0); the known sizes are 33, 118 "
         "and 132)."},
        {"a pack that states no settings layout", at2022Values(), &noProfile,
         "PTX write refused: the session template has a layout this writer does not know (the template pack "
         "'harvested pack' states no size of its audio settings block 0x1028)."},
        {"empty tempo map", spec([](auto& s) { s.tempoMap.clear(); s.sampleRate = 48000; }), &pack2022(),
         "tempoMap must not be empty"},
        {"empty meter map", spec([](auto& s) { s.meterMap.clear(); }), &pack2022(), "meterMap must not be empty"},
        {"markers without a marker row of the pack's version",
         spec([](auto& s) { s.markers = {PTXMarkerSpec{.name = "Verse", .position = 48000}}; }), &pack2022(),
         "PTX write refused: the session template has a layout this writer does not know (markers need the marker "
         "row donor \"ptx.marker.row\", a marker row of a session saved by Pro Tools 2022.12.0 that holds markers; "
         "the template pack 'harvested pack' has none)."},
        {"tracks without their writer", withTracks({{.name = "Gtr"}}), &pack2022(),
         "PTX write refused: 1 track(s) cannot be written yet by this build."},
        {"buses without the I/O writer",
         spec([](auto& s) { s.buses = {PTXBusSpec{.name = "Verb", .format = "stereo"}}; }), &pack2022(),
         "PTX write refused: buses, hardware outputs and Control Room settings cannot be written yet by this build."},
        {"pool files without the pool writer", spec([](auto& s) { s.poolFiles = {PTXPoolFileSpec{.path = "/a.wav", .displayName = "a.wav"}}; }),
         &pack2022(), "PTX write refused: pool files cannot be written yet by this build."},
        {"hardware bus channel beyond 16 bits",
         spec([](auto& s) { s.hardwareBuses = {PTXHardwareBusSpec{.name = "Out", .format = "stereo", .channels = {0, 70000}}}; }),
         &pack2022(),
         "PTX write refused: the session hardware bus 'Out' channel 70000 cannot be written (Pro Tools sessions take "
         "channels 0 to 65535)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped, since a throw is expected. No writers are passed, and that is
            // what the cases about tracks, buses and pool files rely on.
            build(c.spec, *c.pack);
            ADD_FAILURE() << "no error";
        } catch (const VantrelError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Makes the error directly, without a build, to pin the wording of the frame limit message and
    // the order of its values.
    EXPECT_STREQ(PTXSessionBuilderFailure::frameLimit("Video Pool", "source duration", 20'000'000, 16'777'215).what(),
                 "Video track 'Video Pool' cannot be written to PTX: source duration is outside the representable "
                 "range (source value 20000000; encoded frame limit 16777215).");
}

TEST(PTXSessionBuilder, BuildsAreDeterministicGivenTheSeed) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto spec = at2022Values();
    // The rate and the tempo differ from the base description, so the comparison also covers bytes
    // the builder has to rewrite.
    spec.sampleRate = 48000;
    spec.tempoMap = {{.tick = 0, .bpm = 90}};
    const PTXSessionBuildOptions options{.sessionFolder = "/Volumes/Work/Song",
                                         .sessionPath = "/Volumes/Work/Song/Song.ptx"};
    const auto first = build(spec, pack2022(), 11, {}, options);
    // Compares the plain session bytes. The third build changes nothing but the seed, which shows
    // that the seed reaches the output and that the equality above is not trivial.
    EXPECT_EQ(build(spec, pack2022(), 11, {}, options).session, first.session);
    EXPECT_NE(build(spec, pack2022(), 12, {}, options).session, first.session) << "the path records' identifiers follow the seed";
}

TEST(PTXSessionBuilder, RenamesAndDowncastsAreReported) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto spec = at2022Values();
    // The two names differ only in case and still clash, and the playlist clashes with the track
    // it belongs to. The first track keeps its name, the second track becomes 'drums.1', and the
    // playlist, numbered after the tracks, becomes 'Drums.2'.
    spec.tracks = {{.name = "Drums"}, {.name = "drums", .format = "6.1"}};
    spec.tracks[0].playlists = {PTXPlaylistSpec{.name = "Drums"}};
    std::vector<std::string> written;
    // The callback records the description as the builder hands it to the track writer, so it sees
    // the names and formats after renaming and format replacement, not those of the caller.
    const PTXSessionWriters writers{.tracks = [&](const PTXTrackStep& state, PTXRandomSource&) {
        for (const auto& t : state.spec.tracks) written.push_back(t.name + " " + t.format);
        for (const auto& p : state.spec.tracks[0].playlists) written.push_back(p.name);
    }};
    const auto built = build(spec, pack2022(), 1, writers);
    EXPECT_EQ(written, (std::vector<std::string>{"Drums mono", "drums.1 7.1.2", "Drums.2"}));
    const std::vector<std::string> expected = {
        "Renamed 'drums' \u2192 'drums.1': Pro Tools needs unique track and playlist names.",
        "Renamed 'Drums' \u2192 'Drums.2': Pro Tools needs unique track and playlist names.",
        "Track 'drums.1' has the channel format '6.1', which Pro Tools sessions do not know; it is written as 7.1.2."};
    // Looks for each note anywhere in the list, so their order and any further notes do not
    // matter.
    for (const auto& note : expected)
        EXPECT_NE(std::find(built.notes.begin(), built.notes.end(), note), built.notes.end()) << note;
    EXPECT_EQ(spec.tracks[1].name, "drums") << "the caller's session description is not changed";
}

// The MIDI anchor of the project owner takes the index of the first MIDI or
// Instrument track; a session without one keeps the placeholder.
TEST(PTXSessionBuilder, TheMIDIAnchorNamesTheFirstMIDIFamilyTrack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto& empty = TemplatePacks::findAvailable(pack2022(), PTXTemplateCatalog::kSessionEmpty)->bytes;
    const auto layout = PTXMIDILayouts::parseAnchor(empty);
    // The layout was parsed from the empty session, but the owner block can lie elsewhere in the
    // built one. The anchor's distance from the start of its block in the empty session is
    // therefore added to the block's offset in the built session. The block has to exist, as the
    // search result is dereferenced unchecked.
    const auto anchorIn = [&](const std::vector<std::byte>& session) {
        const auto owner = *PTXBlocks::findFirstBlock(session, 0x206A);
        std::uint32_t v = 0;
        // Reads four bytes, lowest first in the file, by starting at the highest: 02 00 00 00
        // gives 2.
        for (int i = 3; i >= 0; --i)
            v = v << 8 | std::to_integer<std::uint8_t>(session[static_cast<std::size_t>(owner.offset + layout.anchorOffset - layout.owner.offset + i)]);
        return v;
    };
    // Writes nothing, but has to be set: without a track writer the builder refuses a session that
    // has tracks.
    const PTXSessionWriters writers{.tracks = [](const PTXTrackStep&, PTXRandomSource&) {}};
    struct Case {
        const char* name;
        std::vector<std::string> types;
        std::uint32_t anchor;
    };
    // The anchor counts tracks of all types. In the first case the audio and aux tracks take 0 and
    // 1, so the Instrument track gives 2, and the MIDI track after it no longer matters.
    // 0xFFFFFFFF is the placeholder that stays.
    const Case cases[] = {
        {"an Instrument track third", {"audio", "aux", "Instrument", "MIDI"}, 2},
        {"a MIDI track first", {"MIDI"}, 0},
        {"no MIDI family track", {"audio"}, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = at2022Values();
        // Numbered names are unique, so no track is renamed on the way.
        for (std::size_t i = 0; i < c.types.size(); ++i) spec.tracks.push_back({.name = "T" + std::to_string(i), .type = c.types[i]});
        EXPECT_EQ(anchorIn(build(spec, pack2022(), 1, writers).session), c.anchor);
    }
}

// The track writers find buses through the route table, read from the bus
// catalogue once the I/O set-up is written; tracks that route nowhere need none.
TEST(PTXSessionBuilder, TrackWritersGetTheRouteTableOfTheCatalogue) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto catalogue = PTXRoutingWriter::busInfoByName(TemplatePacks::findAvailable(pack2022(), PTXTemplateCatalog::kSessionEmpty)->bytes);
    ASSERT_FALSE(catalogue.empty());
    // Any bus will do, so the first is taken. The assertion above must come first, because begin()
    // of an empty catalogue cannot be dereferenced. Both names refer into the catalogue, which has
    // to stay alive while they are used.
    const auto& [busName, info] = *catalogue.begin();
    for (const bool routed : {true, false}) {
        SCOPED_TRACE(routed ? "routed" : "not routed");
        auto spec = at2022Values();
        spec.tracks = {{.name = "Gtr"}};
        // The output is the only difference between the two rounds, so an empty or filled table
        // can only be due to the routing.
        if (routed) spec.tracks[0].output = busName;
        std::map<std::string, PTXLayoutPlan::RouteRow> seen;
        // The table is copied out during the build, because the state is handed to the callback
        // and is not part of the result.
        const PTXSessionWriters writers{.tracks = [&](const PTXTrackStep& state, PTXRandomSource&) {
            seen = state.plan.routingCatalog;
        }};
        build(spec, pack2022(), 1, writers);
        if (!routed) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        // A single routed track brings in the whole catalogue, not just the row of its own bus.
        EXPECT_EQ(seen.size(), catalogue.size());
        ASSERT_TRUE(seen.contains(busName));
        EXPECT_EQ(seen.at(busName).busOrdinal, info.busNumber);
        EXPECT_EQ(seen.at(busName).rowKind, info.formatCode);
    }
}

TEST(PTXSessionBuilder, ATempoRampIsReportedAsAStep) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto spec = at2022Values();
    // The ramp flag sits on the change where the ramp begins, so the note names tick 0 and its 100
    // BPM, not the 140 BPM it leads to.
    spec.tempoMap = {{.tick = 0, .bpm = 100, .linear = true}, {.tick = 3'840'000, .bpm = 140}};
    const auto built = build(spec, pack2022());
    EXPECT_NE(std::find(built.notes.begin(), built.notes.end(),
                        "The tempo ramp from tick 0 (100.000000 BPM) is written as a step: the session's tempo map "
                        "holds constant tempos only."),
              built.notes.end());
}

TEST(PTXSessionBuilder, SettingsOfTheSessionComeBack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    struct Case {
        const char* frameRate;
        const char* rateName;
        std::int64_t start;
        std::optional<double> startSeconds;
    };
    // The session start is given in frames and read back in seconds, using the whole number of
    // frames counted per second. At 23.976 the 24 * 3600 = 86400 frames come back as 3600 seconds;
    // dividing by 23.976 would give about 3603.6. A start of 0 comes back as no value at all.
    const Case cases[] = {
        {"25", "25 fps", 0, std::nullopt},
        {"29.97drop", "29.97 fps drop", 0, std::nullopt},
        {"23.976", "23.976 fps", 24 * 3600, 3600},
        {"30", "30 fps", 30 * 60, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameRate);
        auto spec = at2022Values();
        spec.frameRate = c.frameRate;
        spec.sessionStart = c.start;
        spec.interleaved = true;
        const auto built = build(spec, pack2022());
        PTXReader reader("built.ptx");
        reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
        EXPECT_EQ(reader.timecodeRateName(), c.rateName);
        EXPECT_EQ(reader.sessionSettings().sessionStartSeconds, c.startSeconds);
    }
}

TEST(PTXSessionBuilder, OnlyTheChangedSettingIsWritten) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto& pack = pack2022();
    const auto& empty = pack.templates.front().bytes;
    const auto layout = PTXSessionSettingsLayout::parse(empty, PTXSessionSettingsLayout::profileOf(pack));
    // Applies the given settings to a copy of the empty session and returns the offsets of the
    // bytes that differ, in ascending order. A setting passed as nullopt is left as it is. The
    // comparison by index relies on the session keeping its size.
    const auto changed = [&](std::optional<std::int64_t> rate, std::optional<std::int64_t> depth,
                             std::optional<std::string> frameRate) {
        auto session = empty;
        PTXSessionBuilder::applyFormatSettings(session, rate, depth, frameRate, layout);
        std::vector<std::int64_t> at;
        for (std::size_t i = 0; i < session.size(); ++i)
            if (session[i] != empty[i]) at.push_back(static_cast<std::int64_t>(i));
        return at;
    };
    const auto p = layout.audioSettings.payloadStart;
    // The rate is stored lowest byte first from p + 2. 44100 is 0x0000AC44 and 96000 is
    // 0x00017700, so the three lower bytes change and p + 5 stays 0.
    EXPECT_EQ(changed(96000, std::nullopt, std::nullopt), (std::vector<std::int64_t>{p + 2, p + 3, p + 4}))
        << "44100 and 96000 share their top byte";
    // 32 bits means float samples, so the float flag changes together with the depth, once in each
    // copy. The expected list must be ascending, and the roster's copy lies before the audio
    // settings.
    EXPECT_EQ(changed(std::nullopt, 32, std::nullopt),
              (std::vector<std::int64_t>{layout.rosterFloatFlagOffset, layout.rosterBitDepthOffset, layout.floatFlagOffset,
                                         layout.bitDepthOffset}))
        << "the audio settings and the roster's copy of the format";
    // The frame rate is valid here, so the refusal is due to the sample rate. The error code is
    // checked, not the text.
    EXPECT_THAT([&] { changed(7000, std::nullopt, "25"); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::sessionBuilder)));
}

// The roster repeats the audio format (float byte, interleaved byte, bit depth),
// and Pro Tools keeps the two equal. Both follow the session description, whatever
// the empty session held: a 16-bit empty session writing a 24-bit session kept a
// 16-bit roster, and the interleaved empty session of Pro Tools 2019.6 stayed
// interleaved for a session that is not.
TEST(PTXSessionBuilder, TheAudioFormatAndItsRosterCopyFollowTheSession) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    // The 2022.12 empty session (24 bits, not interleaved) made a 16-bit one.
    const TemplatePack pack16 = [] {
        auto pack = pack2022();
        auto& empty = pack.templates.front().bytes;
        const auto layout = PTXSessionSettingsLayout::parse(empty, PTXSessionSettingsLayout::profileOf(pack));
        // The depth has to be changed in the audio settings, in the roster's copy and in the value
        // the pack states. If one were missed, the pack would contradict itself and would no
        // longer stand for a real 16-bit empty session.
        empty[static_cast<std::size_t>(layout.audioSettings.payloadStart + 1)] = std::byte{16};
        empty[static_cast<std::size_t>(layout.bitDepthOffset)] = std::byte{16};
        empty[static_cast<std::size_t>(layout.rosterBitDepthOffset)] = std::byte{16};
        pack.sessionValues["bitDepth"] = std::int64_t{16};
        return pack;
    }();
    static const TemplatePack pack2019 = [] {
        const std::vector<std::filesystem::path> one{PTXWriteFixtures::session("Musc156__Untitled.ptx")};
        return PTXTemplateHarvest::harvest(one, "2026-12-17T00:00:00Z").pack;
    }();
    const struct {
        const char* pack;
        const TemplatePack* templates;
        std::int64_t sampleRate;
    } packs[] = {{"2022.12, 24 bits", &pack2022(), 44100}, {"2022.12 made 16 bits", &pack16, 44100},
                 {"2019.6, interleaved", &pack2019, 48000}};
    // Three packs, three depths and both interleaved states make 18 builds, so each format is
    // written over an empty session that already has it as well as over one that differs.
    for (const auto& p : packs)
        for (const std::int64_t depth : {16, 24, 32})
            for (const bool interleaved : {false, true}) {
                SCOPED_TRACE(std::string(p.pack) + ", " + std::to_string(depth) + (interleaved ? " interleaved" : ""));
                PTXSessionSpec spec = at2022Values();
                spec.sampleRate = p.sampleRate;
                // The packs are told apart by address, which works because the table points at the
                // same static objects.
                spec.frameRate = p.templates == &pack2019 ? "24" : "30";
                spec.bitDepth = depth;
                spec.interleaved = interleaved;
                const auto built = build(spec, *p.templates);
                PTXReader reader("built.ptx");
                reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
                EXPECT_EQ(reader.bitDepth(), depth);
                EXPECT_EQ(reader.sessionSettings().interleaved, interleaved);
                // The float flag is expected for a depth of 32 and for no other. The roster is
                // read separately from the values checked above, so a copy left behind in either
                // place shows up.
                EXPECT_EQ(PTXGenerationReader::readRosterAudioFormat(reader),
                          (PTXGenerationReader::RosterAudioFormat{
                              .isFloat = depth == 32, .interleaved = interleaved, .bitDepth = static_cast<int>(depth)}));
            }
}

TEST(PTXSessionBuilder, ProgressLinesOnlyWhileVerbose) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    // The label is padded to a fixed width so that the times line up. 0.004 rounds to 0.00, and
    // 1.25, which lies exactly between two tenths, is printed as 1.2.
    EXPECT_EQ(PTXSessionBuilder::checkpointLine("addTracks", 0.004, 1.25),
              "  \u23f1  addTracks                        " "   0.00s  (cum 1.2s)");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    build(at2022Values(), pack2022());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "quiet unless the console is verbose";

    std::vector<std::string> lines;
    // The scope needs a name: an unnamed temporary would end on this line, before the build. The
    // lines are declared first so that they outlive the sink that refers to them, and each line is
    // copied because the sink receives only a view.
    const BuildConsole::VerboseScope verbose([&](std::string_view line) { lines.emplace_back(line); });
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    build(at2022Values(), pack2022());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the lines go to the bound sink";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the lines go to the bound sink";
    // The labels are expected even though this session has no tracks, clips or writers, so a step
    // with nothing to do still reports its time. Their order is not checked, but each label has to
    // follow the stopwatch sign and two spaces directly.
    for (const char* label : {"addTracks", "audio playlists", "pool (audio + video)", "clip ops collect",
                              "track-local data composed", "selection flags", "unified clip pipeline",
                              "video clips + playlists", "MIDI clips", "final derived-address fixup"})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(std::string("\u23f1  ") + label) != std::string::npos;
        })) << label;
}

}  // namespace
