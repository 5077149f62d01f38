// Pro Tools sessions through the engine program: every real session inspects,
// preflights and converts to a REAPER project that reads back with the same
// markers, tempo and MIDI (nothing lost), and nothing hidden is left beside the
// target; what a session's project holds beyond that is pinned by file.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

const Object& detailsOf(const Envelope& event) {
    static const Object none;
    const auto* details = VantrelEngineProtocol::member(event.payload, "details");
    return details && details->asObject() ? *details->asObject() : none;
}

std::int64_t count(const Object& details, std::string_view key) {
    const auto* value = VantrelEngineProtocol::member(details, key);
    return value && value->asInteger() ? *value->asInteger() : -1;
}

std::string text(const Envelope& event, std::string_view key) {
    const auto* value = VantrelEngineProtocol::member(event.payload, key);
    return value && value->asString() ? *value->asString() : std::string();
}

// The REAPER items a session's audio clips become: the channels of one clip
// (split mono files, or the lanes of a multichannel clip) share one item.
std::int64_t audioItemsOf(const fs::path& session) {
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = session});
    std::set<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> items;
    for (const auto& track : conversion.session.tracks)
        for (const auto& clip : track.clips) items.insert({track.name, clip.playlistName.value_or(""), clip.start, clip.end});
    return static_cast<std::int64_t>(items.size());
}

std::int64_t itemsIn(const fs::path& project) {
    std::ifstream in(project);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    std::int64_t count = 0;
    for (std::size_t at = content.find("<ITEM\n"); at != std::string::npos; at = content.find("<ITEM\n", at + 1)) ++count;
    return count;
}

// A session's REAPER project holds one item per clip and per video clip, and a tempo
// point per source tempo point, plus at most one per meter change (REAPER writes a
// meter change as a tempo marker): what the inspection of the session counts. Pinned by
// file where it is known: the film and game-audio sessions hold their video as one item
// more; the game-audio session's stereo clips also play split files (".L" and ".R")
// that are not merged into one file without the audio at hand (the conversion says so),
// so each channel stays an item of its own, panned to its side.
struct WrittenDeparture {
    std::int64_t items = -1;        // -1: one item per clip and per video clip
    std::int64_t tempoPoints = -1;  // -1: the source's count, and at most one more per meter change
};

const std::map<std::string, WrittenDeparture> kWrittenDepartures = {
    {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", {.items = 291}},
    {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", {.items = 292}},
    {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.bak.042.ptx", {.items = 307}},
    {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", {.items = 331}},
    {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", {.tempoPoints = 4}},
};

// Sessions whose audio settings block the reader does not read: the inspection gives
// no bit depth and the conversion reports the block. Every layout at hand is read today.
const std::set<std::string> kWithoutBitDepth = {};

TEST(EngineProToolsSource, EveryRealSessionInspectsAndConvertsToREAPER) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder targets;
    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    int request = 0;
    const auto send = [&](const std::string& type, const std::string& payload) {
        const std::string id = "r" + std::to_string(++request);
        engine.sendLine(requestLine(id, type, payload));
        return engine.readUntilResult(id);
    };
    const auto sessions = SharedFixtures::corpusFiles("ptx", ".ptx");
    for (const fs::path& session : sessions) {
        const std::string name = session.filename().string();
        SCOPED_TRACE(name);
        const auto inspected = send("inspect", R"({"sourcePath":")" + session.string() + R"("})");
        ASSERT_EQ(statusOf(inspected.back()), "succeeded");
        const Object& facts = detailsOf(inspected.back());
        for (const char* key : {"sampleRate", "trackCount", "audioClipCount", "midiClipCount", "markerCount",
                                "tempoPointCount", "poolFileCount"})
            EXPECT_GE(count(facts, key), 0) << key;
        if (kWithoutBitDepth.contains(name))
            EXPECT_EQ(count(facts, "bitDepth"), -1);
        else
            EXPECT_GT(count(facts, "bitDepth"), 0);

        const fs::path folder = targets.path / session.stem();
        fs::create_directories(folder);
        const fs::path target = folder / (session.stem().string() + ".rpp");
        const std::string paths = R"({"sourcePath":")" + session.string() + R"(","targetPath":")" + target.string() + R"(")";
        EXPECT_EQ(statusOf(send("preflight", paths + R"(,"optionsVersion":1,"options":{}})").back()), "succeeded");
        const auto converted = send("convert", paths + R"(,"optionsVersion":1,"options":{}})");
        ASSERT_EQ(statusOf(converted.back()), "succeeded");
        EXPECT_EQ(text(converted.back(), "outputPath"), target.string());
        EXPECT_TRUE(fs::is_regular_file(target));
        EXPECT_TRUE(fs::is_regular_file(text(converted.back(), "receiptPath")));
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().front(), '.') << "hidden file left: " << entry.path();

        const auto reread = send("inspect", R"({"sourcePath":")" + target.string() + R"("})");
        ASSERT_EQ(statusOf(reread.back()), "succeeded");
        const Object& written = detailsOf(reread.back());
        for (const char* key : {"midiClipCount", "markerCount", "sampleRate"})
            EXPECT_EQ(count(written, key), count(facts, key)) << key;
        const auto departure = kWrittenDepartures.find(name);
        const WrittenDeparture expected = departure == kWrittenDepartures.end() ? WrittenDeparture{} : departure->second;
        // Nothing is lost: at least one item per clip and a tempo point per source point.
        const auto items = audioItemsOf(session) + count(facts, "midiClipCount");
        EXPECT_GE(itemsIn(target), items);
        EXPECT_EQ(itemsIn(target), expected.items < 0 ? items + count(facts, "videoClipCount") : expected.items) << "items";
        const auto tempoPoints = count(facts, "tempoPointCount");
        EXPECT_GE(count(written, "tempoPointCount"), tempoPoints);
        if (expected.tempoPoints < 0) {
            EXPECT_LE(count(written, "tempoPointCount"), tempoPoints + std::max<std::int64_t>(count(facts, "meterPointCount") - 1, 0));
        } else {
            EXPECT_EQ(count(written, "tempoPointCount"), expected.tempoPoints);
        }
    }
    EXPECT_EQ(request, 4 * static_cast<int>(sessions.size()));
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

}  // namespace
