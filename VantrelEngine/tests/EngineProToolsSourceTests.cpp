// Pro Tools sessions through the engine program: every real session inspects,
// preflights and converts to a REAPER project that reads back with the same
// markers, tempo and MIDI, and nothing hidden is left beside the target.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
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

std::string statusOf(const Envelope& event) {
    const auto* status = VantrelEngineProtocol::member(event.payload, "status");
    return status && status->asString() ? *status->asString() : std::string();
}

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

std::vector<fs::path> realSessions() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(VANTREL_SHARED_DIR) / "fixtures/real/ptx"))
        if (entry.path().extension() == ".ptx") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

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
    for (const fs::path& session : realSessions()) {
        SCOPED_TRACE(session.filename().string());
        const auto inspected = send("inspect", R"({"sourcePath":")" + session.string() + R"("})");
        ASSERT_EQ(statusOf(inspected.back()), "succeeded");
        const Object& facts = detailsOf(inspected.back());
        for (const char* key : {"sampleRate", "bitDepth", "trackCount", "audioClipCount", "midiClipCount", "markerCount",
                                "tempoPointCount", "poolFileCount"})
            EXPECT_GE(count(facts, key), 0) << key;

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
        for (const char* key : {"midiClipCount", "markerCount", "tempoPointCount", "sampleRate"})
            EXPECT_EQ(count(written, key), count(facts, key)) << key;
        EXPECT_EQ(itemsIn(target), audioItemsOf(session) + count(facts, "midiClipCount")) << "one item per clip";
    }
    EXPECT_EQ(request, 40);
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

}  // namespace
