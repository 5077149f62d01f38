// Cubase and Nuendo sources through the engine program: every real project is
// inspected, preflighted and converted to REAPER, and the written project holds one item per
// clip and, inspected again, the same MIDI clips, markers and tempo points, with no hidden
// interchange file left beside it. (Items on lanes that do not play are read back into
// playlists, so the REAPER inspection's audio clip count covers the playing lane only:
// the items of the written file are counted instead.)
#include "VantrelCore/Model/QRBTicks.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Value;

std::string failureOf(const std::vector<Envelope>& events) {
    for (const auto& event : events) {
        if (const auto* message = VantrelEngineProtocol::member(event.payload, "message"))
            if (message->asString()) return *message->asString();
        if (const auto* details = VantrelEngineProtocol::member(event.payload, "details"); details && details->asObject())
            if (const auto* message = VantrelEngineProtocol::member(*details->asObject(), "message"); message && message->asString())
                return *message->asString();
    }
    return {};
}

const VantrelEngineProtocol::Object& detailsOf(const Envelope& result) { return *result.payload.at("details").asObject(); }

std::int64_t count(const VantrelEngineProtocol::Object& details, const char* key) {
    const auto* value = details.at(key).asInteger();
    return value ? *value : -1;
}

std::int64_t itemsIn(const fs::path& project) {
    std::ifstream in(project);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    std::int64_t items = 0;
    for (auto at = content.find("<ITEM"); at != std::string::npos; at = content.find("<ITEM", at + 1)) ++items;
    return items;
}

// Files left in the engine's home other than its receipts: an interchange file left behind.
std::vector<fs::path> leftOver(const fs::path& home) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "Receipts") files.push_back(entry.path());
    return files;
}

std::vector<Envelope> run(EngineProcess& engine, const std::string& id, const char* type, const std::string& payload) {
    engine.sendLine(requestLine(id, type, payload));
    return engine.readUntilResult(id);
}

// The Cubase LE 11 medley changes tempo once: 108 bpm from the start, 126 bpm from the
// 105th quarter note (bar 27 of 4/4, 57.78 s in), a step, no ramp.
constexpr const char* kTempoChange = "takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr";
const std::vector<QRBTempoPoint> kTempoChangeMap = {{.tick = 0, .bpm = 108}, {.tick = 104 * kQRBTicksPerQuarterNote, .bpm = 126}};

// Tempo points of projects whose tempo map is known; every other project holds what its reader reads.
const std::map<std::string, std::size_t> kTempoPoints = {{kTempoChange, 2}};

TEST(EngineSteinbergSource, InspectsAndConvertsEveryRealProjectToREAPER) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder targets;
    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    int converted = 0;
    int request = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr")) {
        SCOPED_TRACE(path.filename().string());
        const auto n = std::to_string(++request);
        const auto inspected = run(engine, "i" + n, "inspect", R"({"sourcePath":")" + path.string() + R"("})");
        if (path.filename() == "widwids-rgs-github__this is it test.cpr") {
            // Cubase 5.1: a generation refused by name, with the failure as the answer.
            EXPECT_EQ(statusOf(inspected.back()), "failed");
            EXPECT_NE(failureOf(inspected).find("is of an older generation"), std::string::npos) << failureOf(inspected);
            continue;
        }
        ASSERT_EQ(statusOf(inspected.back()), "succeeded") << failureOf(inspected);
        ++converted;
        const auto& source = detailsOf(inspected.back());
        EXPECT_EQ(source.at("sourceFormat"), Value("cpr"));
        EXPECT_GT(count(source, "sampleRate"), 0);
        EXPECT_GT(count(source, "bitDepth"), 0);

        const fs::path target = targets.path / (path.stem().string() + ".rpp");
        const auto preflight = run(engine, "p" + n, "preflight",
                                   R"({"sourcePath":")" + path.string() + R"(","targetPath":")" + target.string() +
                                       R"(","optionsVersion":1,"options":{}})");
        ASSERT_EQ(statusOf(preflight.back()), "succeeded") << failureOf(preflight);
        EXPECT_FALSE(fs::exists(target)) << "a preflight wrote the target";
        const auto conversion = run(engine, "c" + n, "convert",
                                    R"({"sourcePath":")" + path.string() + R"(","targetPath":")" + target.string() +
                                        R"(","optionsVersion":1,"options":{}})");
        ASSERT_EQ(statusOf(conversion.back()), "succeeded") << failureOf(conversion);
        ASSERT_TRUE(fs::is_regular_file(target));
        EXPECT_TRUE(VantrelEngineProtocol::member(conversion.back().payload, "receiptPath"));

        const auto again = run(engine, "r" + n, "inspect", R"({"sourcePath":")" + target.string() + R"("})");
        ASSERT_EQ(statusOf(again.back()), "succeeded") << failureOf(again);
        const auto& written = detailsOf(again.back());
        // One REAPER item per clip (rausche-dirsch's audio parts included: their events
        // are placed from each part's start) and per video clip.
        const auto clips = count(source, "audioClipCount") + count(source, "midiClipCount") + count(source, "videoClipCount");
        EXPECT_EQ(itemsIn(target), clips);
        EXPECT_EQ(count(written, "markerCount"), count(source, "markerCount"));
        EXPECT_EQ(count(written, "midiClipCount"), count(source, "midiClipCount"));
        EXPECT_EQ(count(written, "tempoPointCount"), count(source, "tempoPointCount"));
        const auto held = SteinbergQRBSourceRouter::routeSteinbergSource(path.string()).session.tempoMap.size();
        EXPECT_EQ(count(source, "tempoPointCount"), static_cast<std::int64_t>(held));
        if (const auto pinned = kTempoPoints.find(path.filename().string()); pinned != kTempoPoints.end()) {
            EXPECT_EQ(held, pinned->second);
        }
    }
    for (const auto& entry : fs::directory_iterator(targets.path))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "an interchange file was left: " << entry.path();
    EXPECT_GE(converted, 17) << "both corpus folders are read";
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    const auto left = leftOver(home.path);
    EXPECT_TRUE(left.empty()) << "a scratch file was left: " << left.front();
}

// The tempo change reaches the written REAPER project as it stands in the project: read
// back, the REAPER project holds the same two steps.
TEST(EngineSteinbergSource, ATempoChangeReachesREAPERAsTheProjectHoldsIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    const auto source = SharedFixtures::corpusFile("cpr", kTempoChange);
    EXPECT_EQ(SteinbergQRBSourceRouter::routeSteinbergSource(source.string()).session.tempoMap, kTempoChangeMap);
    TemporaryFolder home;
    TemporaryFolder targets;
    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    const fs::path target = targets.path / "Medley.rpp";
    const auto conversion = run(engine, "c", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})");
    ASSERT_EQ(statusOf(conversion.back()), "succeeded") << failureOf(conversion);
    RPPPreflightReport report;
    const auto written = convertRPPToQRB(loadRPPProject(target), targets.path.string(), TrackDataOptions{}, std::nullopt, report);
    EXPECT_EQ(written.tempoMap, kTempoChangeMap);
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

}  // namespace
