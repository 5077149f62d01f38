/*
 * Drives preflight, convert and the session projection towards a Pro Tools target, on corpus
 * projects and small generated ones. The protocol tests build a payload, pass it to preflight or
 * convert, then read events or error texts and compare folder listings to show that nothing was
 * written. Their fixture selects a template pack without templates, and the refusal to convert
 * depends on that. The corpus projection tests further down bypass the protocol: they read a
 * document, project it and inspect the resulting spec and findings.
 */
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/EngineConvertJob.h"
#include "VantrelConversionOrchestration/EnginePreflightAnswers.h"
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXTargetProjection/PTXTimelineLimit.h"
#include <cstdio>
#include <set>
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include "VantrelTemplatePack/TemplatePack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace EngineProtocolDispatcher;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;
using ::testing::HasSubstr;

// Puts the request through the real line decoder, so that the handlers get a payload in the types
// a decoded request has. Just the payload is returned, so the envelope's type does not matter when
// the convert test uses this helper too. Options that are not valid JSON throw here, before a
// handler runs.
Object payload(const fs::path& source, const fs::path& target, const std::string& options = "{}") {
    nlohmann::json request = {{"protocolVersion", 1},
                              {"requestID", "r"},
                              {"type", "preflight"},
                              {"payload",
                               {{"sourcePath", source.string()},
                                {"targetPath", target.string()},
                                {"optionsVersion", 1},
                                {"options", nlohmann::json::parse(options)}}}};
    return VantrelEngineProtocol::decodeLine(request.dump()).payload;
}

// Gives an empty string both for an absent key and for a value that is no string, so a malformed
// event fails a comparison instead of dereferencing null.
std::string text(const Envelope& event, const char* key) {
    const Value* value = VantrelEngineProtocol::member(event.payload, key);
    return value && value->asString() ? *value->asString() : std::string();
}

std::vector<std::string> messages(const Events& events) {
    std::vector<std::string> out;
    for (const Envelope& event : events)
        if (event.type == "diagnostic")
            if (const Value* details = VantrelEngineProtocol::member(event.payload, "details"); details && details->asObject())
                if (const Value* message = VantrelEngineProtocol::member(*details->asObject(), "message"); message && message->asString())
                    out.push_back(*message->asString());
    return out;
}

// Lists folders as well as files. The folder has to exist, since the iterator throws otherwise,
// which is why the tests create the target's parent first. Directory iteration has no defined
// order, so the result is sorted to make two listings comparable.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// GoogleTest builds a new fixture object for each test, so SetUp has to overwrite the variables
// each time: the pack's path lies in that test's own folder.
class ProToolsTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A pack without templates (the embedded default would write these sessions).
        TemplatePackCodec::writeFile(TemplatePack{.target = "ptx"}, folder / "No templates.json");
        ::setenv("LX_PTX_TEMPLATE_PACK", (folder / "No templates.json").c_str(), 1);
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        ::setenv("LX_WVUNPACK", "/usr/bin/wvunpack", 1);
    }
    // The pack file lies at the top of this folder. The tests list the Out subfolder instead,
    // where the pack does not count as something written.
    WaveTestFiles::TemporaryFolder folder;
    // Built with the fixture object, thus before SetUp sets the variables: a service that read
    // them while being constructed would not see this test's values.
    ConversionServices services = connectedConversionServices();
};

// A refusal is accepted when summarizing the same source throws as well. That separates a session
// its reader rejects from a failure that belongs to the Pro Tools target.
TEST_F(ProToolsTargetTest, PreflightOfEveryRealSessionAnswersWithWhatTheTargetCannotCarry) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const fs::path target = folder / "Out" / "Song.ptx";
    fs::create_directories(target.parent_path());
    std::size_t sessions = 0;
    for (const char* kind : {"rpp", "ptx", "cpr"}) {
        for (const fs::path& source : SharedFixtures::corpusFiles(kind, std::string(".") + kind)) {
            SCOPED_TRACE(source.filename().string());
            Events events;
            try {
                events = preflight("r", payload(source, target), nullptr, services);
            } catch (const std::exception& error) {
                // A session its reader refuses (an unsupported application version) is refused for every target.
                EXPECT_ANY_THROW(EngineReadAnalysisService::summarize(source, nullptr, services)) << error.what();
                continue;
            }
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back().type, "result");
            EXPECT_EQ(text(events.back(), "status"), "succeeded");
            const auto all = messages(events);
            EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& m) {
                return m.find("(ptx.donor-templates)") != std::string::npos;
            })) << "a preflight without a template pack names the templates the write needs";
            ++sessions;
        }
    }
    // Without this count, a run in which each source ended in the catch would pass with nothing
    // checked.
    EXPECT_GT(sessions, 0U);
    EXPECT_TRUE(listing(target.parent_path()).empty()) << "a preflight writes nothing";
}

// A document handed over to the Pro Tools preparation is taken, not copied: the
// preparation asks for it once, and prepares with the report it gives for the same
// document kept by the caller.
TEST(ProToolsPreparation, TakesADocumentHandedOverInsteadOfCopyingIt) {
    const ConversionServices services = connectedConversionServices();
    const QRBSession document = QRBTestSessions::largeSession({.trackCount = 4, .clipCount = 40, .poolFileCount = 8,
                                                              .markerCount = 2, .tempoPointCount = 1,
                                                              .midiSourceCount = 2, .notesPerMIDISource = 4,
                                                              .midiClipCount = 4});
    const PTXPreparation kept = services.proToolsWriter->prepare(PTXPreparationRequest{.document = &document});
    QRBSession handed = document;
    int takes = 0;
    // The comma expression counts the call first, then std::exchange moves the document out and
    // leaves a default QRBSession behind. A second call would return that empty session, which is
    // why the count has to be exactly 1.
    const PTXPreparation taken = services.proToolsWriter->prepare(PTXPreparationRequest{
        .document = &handed, .takeDocument = [&] { return ++takes, std::exchange(handed, QRBSession{}); }});
    EXPECT_EQ(takes, 1);
    EXPECT_TRUE(handed == QRBSession{}) << "the document was copied, not taken";
    ASSERT_TRUE(kept.prepared && taken.prepared);
    EXPECT_EQ(taken.report, kept.report);
    // Two empty reports would be equal too, so this gives the comparison above its meaning.
    EXPECT_FALSE(kept.report.empty());
}

TEST_F(ProToolsTargetTest, ConvertWithoutATemplatePackFailsBeforeAnyMediaOrFileIsWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // A project whose one recording is at 44.1 kHz: a write would convert and copy it.
    const fs::path sourceFolder = folder / "Project";
    fs::create_directories(sourceFolder);
    fs::copy_file(SharedFixtures::corpusFile("wav", "lordB8r-reaper__Vox - 001-01.wav"), sourceFolder / "Vox.wav");
    const fs::path project = sourceFolder / "Song.rpp";
    WaveTestFiles::writeFile(project, WaveTestFiles::ascii(R"(<REAPER_PROJECT 0.1 "6.81/linux-x86_64" 1765900000
  SAMPLERATE 48000 0 0
  TEMPO 120 4 4
  <TRACK
    NAME Vox
    NCHAN 2
    <ITEM
      POSITION 0
      LENGTH 2
      NAME Vox.wav
      <SOURCE WAVE
        FILE "Vox.wav"
      >
    >
  >
>
)"));
    const fs::path target = folder / "Out" / "Song.ptx";
    fs::create_directories(target.parent_path() / "Audio Files");
    // A file already sits in the media folder, so that overwriting it can be noticed as well as
    // adding to it.
    WaveTestFiles::writeFile(target.parent_path() / "Audio Files" / "Vox_sr48.wav", WaveTestFiles::ascii("mine"));
    const auto before = listing(target.parent_path());

    Object request = payload(project, target, R"({"copyMedia":true})");
    try {
        // The receipt publisher is a stub that returns an empty path. FAIL records a failure and
        // returns rather than throwing, so the catch below does not swallow it.
        convert("r", request, nullptr, services, [](const ConversionReceiptPublisher::Request&) { return fs::path(); });
        FAIL() << "a Pro Tools session was written without its templates";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("PTX conversion cannot start until these preflight issues are resolved"));
        EXPECT_THAT(error.what(), HasSubstr("(ptx.donor-templates)"));
        EXPECT_THAT(error.what(), HasSubstr("ptx.session.empty"));
    }
    EXPECT_EQ(listing(target.parent_path()), before) << "no media processed and nothing written beside the target";
    // The listing compares names alone, so the planted file's bytes are read back to show that it
    // was not replaced.
    EXPECT_EQ(WaveTestFiles::readFile(target.parent_path() / "Audio Files" / "Vox_sr48.wav"), WaveTestFiles::ascii("mine"));
}

// A project whose fades need more distinct settings than a Pro Tools session
// holds (a fade-in and a fade-out of its own length on each of 33,000 items, on
// 33 tracks): the preflight's answer names the count and the limit, and nothing
// is written. (Fades of one length on every item need one settings block: the
// preflight's own tests.)
TEST_F(ProToolsTargetTest, PreflightNamesMoreDistinctFadeSettingsThanASessionHolds) {
    std::string project = "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n  SAMPLERATE 48000 0 0\n  TEMPO 120 4 4\n";
    char item[256];
    // 33 tracks of 1,000 items with two fades each give 66,000 settings, above the 65,536 that the
    // message names; 32 tracks would give 64,000 and stay below it.
    for (int t = 0; t < 33; ++t) {
        project += "  <TRACK\n    NAME Vox" + std::to_string(t) + "\n    NCHAN 2\n";
        for (int i = 0; i < 1'000; ++i) {
            // Fade lengths of whole samples, two apart, so that each is its own.
            const double fade = (2.0 * (t * 1'000 + i) + 2) / 48'000;
            // Items start 4 s apart and last 3 s, so they do not overlap. The longest fade, at t =
            // 32 and i = 999, is 66,000 samples or 1.375 s, so a fade-in and a fade-out fit in one
            // item. Twelve decimals keep neighbouring lengths, about 0.0000417 s apart, distinct.
            // snprintf cuts longer text silently, so the buffer has to grow with the format.
            std::snprintf(item, sizeof item,
                          "    <ITEM\n      POSITION %d\n      LENGTH 3\n      FADEIN 1 %.12f 0 1 0 0 0\n"
                          "      FADEOUT 1 %.12f 0 1 0 0 0\n      <SOURCE WAVE\n        FILE \"Take.wav\"\n      >\n    >\n",
                          4 * i, fade, fade);
            project += item;
        }
        project += "  >\n";
    }
    const fs::path source = folder / "Fades.rpp";
    WaveTestFiles::writeFile(source, WaveTestFiles::ascii(project + ">\n"));
    const fs::path target = folder / "Out" / "Song.ptx";
    fs::create_directories(target.parent_path());
    const Events events = preflight("r", payload(source, target), nullptr, services);
    // The status tells that the preflight itself ran; that the session cannot be written is told
    // by a diagnostic.
    EXPECT_EQ(text(events.back(), "status"), "succeeded");
    std::vector<std::string> refusals;
    for (const auto& m : messages(events))
        if (m.find("fade settings") != std::string::npos) refusals.push_back(m);
    // Asks for one message for the whole session and not one per fade, and stops before front() if
    // there is none.
    ASSERT_EQ(refusals.size(), 1U);
    EXPECT_THAT(refusals.front(), HasSubstr("the session's fades need 66000 distinct fade settings"));
    EXPECT_THAT(refusals.front(), HasSubstr("at most 65536"));
    EXPECT_TRUE(listing(target.parent_path()).empty()) << "a preflight writes nothing";
}

}  // namespace

namespace {

// The projection of a real document as its reader hands it to the Pro Tools target.
std::optional<PTXSessionProjection> projectionOf(const ConversionServices& services, const fs::path& source) {
    // The extension comes with its dot, which substr(1) drops. Callers must pass a path whose
    // extension names a known format, since the result is dereferenced; the paths here end in rpp,
    // ptx or cpr.
    const auto format = sessionFormatFromExtension(source.extension().string().substr(1));
    // A throw in here becomes nullopt. The timeline test skips such a document, while the test
    // with named files asserts that there is a projection.
    try {
        const SourceReadResult read = services.sourceReader(*format).read(
            {.file = source, .importTarget = SessionFormat::ptx, .progress = [](std::string_view) {}});
        return projectPTXSession(read.session, false);
    } catch (const std::exception&) {
        return std::nullopt;  // a session its reader refuses; the reader's tests cover why
    }
}

std::vector<fs::path> realSessions() {
    std::vector<fs::path> all;
    for (const char* kind : {"rpp", "ptx", "cpr"})
        for (const fs::path& path : SharedFixtures::corpusFiles(kind, std::string(".") + kind))
            all.push_back(path);
    return all;
}

bool hasCrossfade(const PTXClipSpec& clip) {
    return std::any_of(clip.fades.begin(), clip.fades.end(),
                       [](const PTXFadeSpec& fade) { return fade.type == PTXFadeType::crossfade; });
}

// Checks rules that hold whatever the corpus contains: clips lie inside the timeline, tick
// positions agree with the track's flag, and the lanes of a divided track stand side by side.
TEST(ProToolsProjectionCorpusTest, EveryRealDocumentProjectsOntoAWritableTimeline) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto services = connectedConversionServices();
    for (const fs::path& source : realSessions()) {
        SCOPED_TRACE(source.filename().string());
        const auto projection = projectionOf(services, source);
        if (!projection)
            continue;
        const PTXSessionSpec& spec = projection->spec;
        const std::int64_t limit = PTXTimelineLimit::sampleLimit(spec.sampleRate);
        // Shared by tracks and playlists, since each carries its own tick flag. A clip needs a
        // positive length and may end exactly on the limit.
        const auto checkClips = [&](const std::vector<PTXClipSpec>& clips, bool tickBased) {
            for (const PTXClipSpec& clip : clips) {
                EXPECT_TRUE(clip.start >= 0 && clip.start < clip.end && clip.end <= limit) << clip.start << ".." << clip.end;
                EXPECT_EQ(clip.tickPosition.has_value(), tickBased) << "tick positions exactly on tick-based lists";
            }
        };
        std::set<std::string> divided;
        for (const PTXTrackExpansion& expansion : spec.trackExpansions) {
            const auto at = std::find_if(spec.tracks.begin(), spec.tracks.end(),
                                         [&](const PTXTrackSpec& t) { return t.name == expansion.trackName; });
            ASSERT_NE(at, spec.tracks.end());
            divided.insert(at->name);
            // The first lane keeps the track's own name, so counting starts at 2, and the further
            // lanes must follow it directly in the track list. With laneCount 3, a track Gtr is
            // followed by Gtr_Lane02 and Gtr_Lane03; a tenth lane would be Gtr_Lane10.
            for (std::int64_t lane = 2; lane <= expansion.laneCount; ++lane) {
                const auto next = at + (lane - 1);
                // Stops before next is dereferenced when the expansion claims more lanes than
                // there are tracks after it.
                ASSERT_LT(next - spec.tracks.begin(), static_cast<std::ptrdiff_t>(spec.tracks.size()));
                const std::string number = std::to_string(lane);
                const std::string suffix = "_Lane" + std::string(number.size() < 2 ? 1 : 0, '0') + number;
                EXPECT_EQ(next->name, expansion.trackName + suffix);
                divided.insert(next->name);
            }
        }
        for (const PTXTrackSpec& track : spec.tracks) {
            checkClips(track.clips, track.isTickBased);
            for (const PTXPlaylistSpec& playlist : track.playlists)
                checkClips(playlist.clips, playlist.isTickBased);
            if (divided.contains(track.name)) {
                EXPECT_TRUE(std::none_of(track.clips.begin(), track.clips.end(), hasCrossfade))
                    << track.name << ": a lane clip has no partner left to crossfade with";
            }
        }
    }
}

// Pins exact results for named corpus files. Here a document that does not project is a failure,
// unlike in the test above.
TEST(ProToolsProjectionCorpusTest, WhatRealDocumentsProjectTo) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* kind;
        const char* file;
        std::vector<std::string> divided;  // "track:lanes"
        std::size_t crossfades;            // kept on the tracks' main clip lists
        // False asks for at least one clip without a tick position, not for all of them to lack
        // it.
        bool tickBased;                    // every clip carries a tick position
        std::string masterVolume = {};     // named as not written: a written session has no master fader
        // Must be listed in byte order, since the found names are sorted before the comparison:
        // capitals come first, so micro stands after TAUR (2).
        std::vector<std::string> midiChannels = {};  // tracks whose MIDI output channel is named as not written
    };
    const Case kCases[] = {
        {"rpp", "not_smile__bgm.rpp", {"Interview recording 13:2"}, 13, true},
        {"rpp", "exvertus-reaper-projects__test_track.rpp", {}, 14, true},
        // Their stereo clips, read as one copy per row of the stereo file, are one clip each again: no track is divided.
        {"ptx", "Musc156__Pro Tools 3 (Student Version).ptx", {}, 0, false},
        {"ptx", "Musc156__Vocal Comping Session.Edited.ptx", {}, 0, false},
        {"cpr", "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", {"Distorted Guitar:2"}, 0, true, "-4.4 dB"},
        // Its four MIDI tracks play on channels 3, 1, 2 and 3, which the written tracks do not hold
        // (its MIDI track TAUR shares its name with an audio track: the document names it "TAUR (2)").
        {"cpr", "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", {}, 0, true, {}, {"MIDI 01", "Microwave", "TAUR (2)", "micro"}},
    };
    const auto services = connectedConversionServices();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto projection = projectionOf(services, SharedFixtures::corpusFile(c.kind, c.file));
        ASSERT_TRUE(projection);
        std::vector<std::string> divided;
        for (const auto& e : projection->spec.trackExpansions)
            divided.push_back(e.trackName + ":" + std::to_string(e.laneCount));
        EXPECT_EQ(divided, c.divided);
        std::size_t crossfades = 0;
        bool allTicks = true;
        for (const auto& track : projection->spec.tracks)
            for (const auto& clip : track.clips) {
                crossfades += static_cast<std::size_t>(std::count_if(
                    clip.fades.begin(), clip.fades.end(), [](const PTXFadeSpec& f) { return f.type == PTXFadeType::crossfade; }));
                allTicks = allTicks && clip.tickPosition.has_value();
            }
        EXPECT_EQ(crossfades, c.crossfades);
        EXPECT_EQ(allTicks, c.tickBased);
        // Their plug-ins are named as not written (the insert switch is off), a master
        // volume other than 0 dB, the clips of further playlists and sync points before a
        // clip's start (each pinned on its own); nothing else is reported.
        std::vector<std::string> master;
        for (const auto& f : projection->findings)
            if (f.id.starts_with("ptx.master-not-written.")) master.push_back(f.message);
        EXPECT_EQ(master.size(), c.masterVolume.empty() ? 0U : 1U);
        if (!c.masterVolume.empty() && !master.empty()) {
            EXPECT_NE(master.front().find("The master volume (" + c.masterVolume + ") is not written"), std::string::npos)
                << master.front();
        }
        std::vector<std::string> channels;
        // A finding without a track name enters as an empty string, so it fails the comparison
        // instead of being lost.
        for (const auto& f : projection->findings)
            if (f.id.starts_with("ptx.midi-output-channel")) channels.push_back(f.trackName.value_or(""));
        std::sort(channels.begin(), channels.end());
        EXPECT_EQ(channels, c.midiChannels);
        // Whatever matches none of these prefixes counts as unexpected, so a further kind of
        // finding that is right for these files has to be added here.
        const auto others = std::count_if(projection->findings.begin(), projection->findings.end(), [](const auto& f) {
            return !f.id.starts_with("ptx.insert-not-written.") && !f.id.starts_with("ptx.master-not-written.") &&
                   !f.id.starts_with("ptx.playlist-clips-not-written.") && !f.id.starts_with("ptx.sync-point-before-clip.") &&
                   !f.id.starts_with("ptx.midi-output-channel");
        });
        EXPECT_EQ(others, 0) << "nothing of these lies beyond the limit or lacks a send slot";
    }
}

}  // namespace
