/*
 * Drives preflight, convert and the projection behind them with .cpr and .npr targets, using real
 * session files and one project written as text. The dispatcher tests turn a JSON request into a
 * payload, search the returned events for messages and severities, and list the target folder to
 * see what reached the disk. The projection tests skip the dispatcher: a reader yields a session,
 * the projection turns it into a spec, and the values of that spec are checked. Files a reader
 * refuses are skipped, so each corpus loop ends by requiring that something was handled.
 */
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/EngineConvertJob.h"
#include "VantrelConversionOrchestration/EnginePreflightAnswers.h"
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace EngineProtocolDispatcher;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;
using ::testing::HasSubstr;

// The payload is made by encoding a whole request and decoding it again, so the tests hand over
// what the codec itself produces. `options` has to be valid JSON text, since the parse throws on
// anything else.
Object payload(const fs::path& source, const fs::path& target, const std::string& options = "{}") {
    nlohmann::json request = {{"protocolVersion", 1},
                              {"requestID", "r"},
                              {"type", "preflight"},
                              {"payload",
                               {{"sourcePath", source.string()},
                                {"targetPath", target.string()},
                                {"optionsVersion", 1},
                                {"options", nlohmann::json::parse(options)}}}};
    // Only the payload survives, so the "preflight" type written above has no effect on the
    // caller; that is why the convert test can use this helper too.
    return VantrelEngineProtocol::decodeLine(request.dump()).payload;
}

// A missing key and a value that is not a string both give an empty string, so a comparison with
// expected text fails instead of dereferencing null.
std::string text(const Envelope& event, const char* key) {
    const Value* value = VantrelEngineProtocol::member(event.payload, key);
    return value && value->asString() ? *value->asString() : std::string();
}

// The texts keep the order of the events. A diagnostic without a "details" object, or without a
// string "message" in it, is passed over silently.
std::vector<std::string> messages(const Events& events) {
    std::vector<std::string> out;
    for (const Envelope& event : events)
        if (event.type == "diagnostic")
            if (const Value* details = VantrelEngineProtocol::member(event.payload, "details"); details && details->asObject())
                if (const Value* message = VantrelEngineProtocol::member(*details->asObject(), "message");
                    message && message->asString())
                    out.push_back(*message->asString());
    return out;
}

// Directory iteration has no fixed order, so the paths are sorted to let two listings be compared
// with ==. Subfolders are listed as well as files, but contents are not looked at. The folder must
// exist, or the iterator throws.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The severity of the first diagnostic whose message holds `part`, or "" when none does.
std::string severityOf(const Events& events, std::string_view part) {
    for (const Envelope& event : events) {
        if (event.type != "diagnostic")
            continue;
        // The message lies one level down, inside "details", while the severity returned below is
        // read from the payload itself.
        const Value* details = VantrelEngineProtocol::member(event.payload, "details");
        const Value* message = details && details->asObject() ? VantrelEngineProtocol::member(*details->asObject(), "message")
                                                             : nullptr;
        if (message && message->asString() && message->asString()->find(part) != std::string::npos)
            return text(event, "severity");
    }
    return {};
}

bool mentions(const std::vector<std::string>& all, std::string_view part) {
    return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

// Each kind doubles as its extension: "rpp" asks for files ending in ".rpp".
std::vector<fs::path> realSessions() {
    std::vector<fs::path> all;
    for (const char* kind : {"rpp", "ptx", "cpr"})
        for (const fs::path& path : SharedFixtures::corpusFiles(kind, std::string(".") + kind))
            all.push_back(path);
    return all;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's folder. The
// members are constructed before SetUp runs, so the services already exist when the environment
// variables change.
class SteinbergTargetTest : public ::testing::Test {
protected:
    // A template pack configured on the machine must not reach these tests, because they expect
    // '_ONE_BASE' to be missing. The final 1 makes setenv replace a value that is already there.
    void SetUp() override {
        ::unsetenv("LX_STEINBERG_TEMPLATE_PACK");  // the embedded default pack: no base project
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        ::setenv("LX_WVUNPACK", "/usr/bin/wvunpack", 1);
    }
    WaveTestFiles::TemporaryFolder folder;
    ConversionServices services = connectedConversionServices();
};

TEST_F(SteinbergTargetTest, PreflightOfEveryRealSessionToCubaseAndNuendoAnswersWithWhatTheTargetCannotCarry) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Counts pairs of source and target: a source accepted for both extensions adds two.
    std::size_t sessions = 0;
    for (const char* extension : {"cpr", "npr"}) {
        const fs::path target = folder / "Out" / (std::string("Song.") + extension);
        // The folder is created up front because the listing after the loop needs one to iterate.
        // Both extensions share "Out", so the second round would also notice leftovers of the
        // first.
        fs::create_directories(target.parent_path());
        for (const fs::path& source : realSessions()) {
            SCOPED_TRACE(source.filename().string() + " to ." + extension);
            Events events;
            try {
                // Media copying is switched on, so the empty listing below covers copied media as
                // well as the project file.
                events = preflight("r", payload(source, target, R"({"copyMedia":true})"), nullptr,
                                   services);
            } catch (const std::exception& error) {
                // A session its reader refuses (an unsupported application version) is refused for every target.
                EXPECT_ANY_THROW(EngineReadAnalysisService::summarize(source, nullptr, services)) << error.what();
                continue;
            }
            // An assertion that stops the test, because back() on an empty list is undefined.
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back().type, "result");
            // The preflight itself succeeds even though it reports an error: a blocking finding is
            // part of the answer, not a failure of the request.
            EXPECT_EQ(text(events.back(), "status"), "succeeded");
            const auto all = messages(events);
            // What the conversion would refuse is an error of the preflight, not a warning.
            EXPECT_EQ(severityOf(events, "template '_ONE_BASE' is not in the embedded default pack"), "error")
                << "a preflight without a template pack names the templates a write needs as blocking";
            EXPECT_TRUE(mentions(all, "LX_STEINBERG_TEMPLATE_PACK"));
            ++sessions;
        }
        EXPECT_TRUE(listing(target.parent_path()).empty()) << "a preflight writes nothing";
    }
    // Without this, a run in which every source was refused would pass, since the catch branch
    // only continues.
    EXPECT_GT(sessions, 0U);
}

TEST_F(SteinbergTargetTest, ConvertWithoutATemplatePackFailsBeforeAnyMediaOrFileIsWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // A project whose one recording is at 44.1 kHz: a write would resample it.
    const fs::path sourceFolder = folder / "Project";
    fs::create_directories(sourceFolder);
    // The copy is named Vox.wav and placed beside the project because the FILE entry below gives
    // that bare name.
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
    // The upper-case "NPR" checks that the target is recognised whatever the case of its
    // extension.
    for (const char* name : {"Song.cpr", "Song.NPR"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder / "Out" / name;
        fs::create_directories(target.parent_path() / "Audio Files");
        // Plants a file with known contents in the media folder. The listing compares names only,
        // so an overwrite would show up only in the byte comparison at the end.
        WaveTestFiles::writeFile(target.parent_path() / "Audio Files" / "Vox_sr48.wav", WaveTestFiles::ascii("mine"));
        const auto before = listing(target.parent_path());
        try {
            convert("r", payload(project, target, R"({"copyMedia":true})"), nullptr, services,
                    [](const ConversionReceiptPublisher::Request&) { return fs::path(); });
            // FAIL records the failure and returns from the test, so a convert that does not throw
            // is not mistaken for the expected error.
            FAIL() << "a project was written without its templates";
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), HasSubstr("template '_ONE_BASE' is not in the embedded default pack"));
            EXPECT_THAT(error.what(), HasSubstr("LX_STEINBERG_TEMPLATE_PACK"));
        }
        EXPECT_EQ(listing(target.parent_path()), before) << "no media processed and nothing written beside the target";
        EXPECT_EQ(WaveTestFiles::readFile(target.parent_path() / "Audio Files" / "Vox_sr48.wav"),
                  WaveTestFiles::ascii("mine"));
    }
}

// The projection of a real document as its reader hands it to the Cubase/Nuendo target.
std::optional<QRBToSteinbergAdapter::Outcome> projectionOf(const ConversionServices& services, const fs::path& source,
                                                           const char* target) {
    // substr(1) drops the dot, turning ".rpp" into "rpp". A path without an extension would make
    // it throw, and this line is outside the try block.
    const auto format = sessionFormatFromExtension(source.extension().string().substr(1));
    QRBSession session;
    try {
        session = services.sourceReader(*format)
                      .read({.file = source, .importTarget = SessionFormat::cpr, .progress = [](std::string_view) {}})
                      .session;
    } catch (const std::exception&) {
        return std::nullopt;  // a session its reader refuses; the reader's tests cover why
    }
    return QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = target, .planning = true});
}

TEST(SteinbergProjectionCorpusTest, EveryRealDocumentProjectsOntoValuesTheProjectCanHold) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto services = connectedConversionServices();
    std::size_t projected = 0;
    for (const fs::path& source : realSessions()) {
        SCOPED_TRACE(source.filename().string());
        const auto outcome = projectionOf(services, source, "cpr");
        if (!outcome)
            continue;
        ++projected;
        const CPRSessionSpec& spec = outcome->spec;
        // Both halves are needed: infinity is greater than zero, so the comparison alone would let
        // it through.
        EXPECT_TRUE(std::isfinite(spec.tempoBpm) && spec.tempoBpm > 0);
        for (const CPRTempoPointSpec& point : spec.tempoPoints)
            EXPECT_TRUE(std::isfinite(point.bpm) && point.bpm > 0 && std::isfinite(point.seconds));
        for (const CPRSignatureSpec& signature : spec.signatures)
            EXPECT_TRUE(signature.bar >= 1 && signature.numerator > 0 && signature.denominator > 0);
        std::set<std::string> names;
        for (const CPRAudioTrackSpec& track : spec.audioTracks) {
            // insert reports false in `second` when the name is already in the set, which is how a
            // duplicate is caught.
            EXPECT_TRUE(names.insert(track.name).second) << "track names are unique: " << track.name;
            // One check serves clips held directly by the track and clips held by its versions. A
            // NaN duration or source offset fails too, because comparisons with NaN are false.
            const auto checkClip = [&](const CPRClipSpec& clip) {
                EXPECT_FALSE(clip.mediaPath.empty());
                EXPECT_TRUE(std::isfinite(clip.startSeconds) && clip.durationSeconds > 0) << clip.mediaPath;
                EXPECT_TRUE(clip.sourceInSeconds >= 0) << clip.mediaPath;
            };
            for (const CPRClipSpec& clip : track.clips)
                checkClip(clip);
            std::size_t active = 0;
            for (const CPRVersionSpec& version : track.versions) {
                active += version.isActive ? 1 : 0;
                for (const CPRClipSpec& clip : version.clips)
                    checkClip(clip);
            }
            // A track keeps its clips in one place: either it has no versions, or exactly one
            // version is active and its own clip list is empty. Two versions with one active give
            // active == 1 and pass; with both active the count is 2 and the check fails.
            EXPECT_TRUE(track.versions.empty() || (active == 1 && track.clips.empty()));
        }
        for (const CPREventColor& colour : spec.eventColors)
            EXPECT_TRUE(colour.red >= 0 && colour.red <= 255 && colour.green >= 0 && colour.green <= 255 &&
                        colour.blue >= 0 && colour.blue <= 255);
    }
    EXPECT_GT(projected, 0U);
}

}  // namespace

namespace {

// Edge values put into real documents of each reader: whatever the reader gave, the
// projection holds no tempo or meter the project cannot hold, and says what it changed.
TEST(SteinbergProjectionCorpusTest, TempoAndMeterEdgeValuesInDocumentsOfEachReader) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto services = connectedConversionServices();
    struct Edge {
        const char* label;
        std::vector<QRBTempoPoint> tempo;
        std::vector<QRBMeterPoint> meter;
        std::vector<double> bpms;                   // of the written tempo points
        std::vector<CPRSignatureSpec> signatures;  // written
        std::size_t warnings;                      // tempo and meter warnings
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the first case 0 and -60 each become the preceding 100, with one warning apiece. A NaN at
    // the start has no predecessor and becomes 120. In the meter case three entries are dropped
    // with three warnings, and the surviving 6/8 of bar 5 also appears at bar 1, so the written
    // list starts there.
    const std::vector<Edge> edges = {
        {"tempo 0 and negative after 100",
         {{.tick = 0, .bpm = 100}, {.tick = 960'000, .bpm = 0}, {.tick = 1'920'000, .bpm = -60}},
         {},
         {100, 100, 100},
         {},
         2},
        {"tempo not finite first",
         {{.tick = 0, .bpm = nan}, {.tick = 960'000, .bpm = 90}},
         {},
         {120, 90},
         {},
         1},
        {"meter 0/4, 4/0 and -3/4 dropped",
         {},
         {{.bar = 1, .num = 0, .denom = 4}, {.bar = 2, .num = 4, .denom = 0}, {.bar = 3, .num = -3, .denom = 4},
          {.bar = 5, .num = 6, .denom = 8}},
         {},
         {{1, 6, 8}, {5, 6, 8}},
         3},
    };
    for (const char* kind : {"rpp", "ptx", "cpr"}) {
        std::optional<QRBSession> document;
        for (const fs::path& source : SharedFixtures::corpusFiles(kind, std::string(".") + kind)) {
            try {
                const auto format = sessionFormatFromExtension(kind);
                // When the read throws, the assignment does not happen and `document` stays empty,
                // so the loop goes on to the next file.
                document = services.sourceReader(*format)
                               .read({.file = source, .importTarget = SessionFormat::cpr,
                                      .progress = [](std::string_view) {}})
                               .session;
                // One readable document per kind is enough, since its tempo and meter are replaced
                // below.
                break;
            } catch (const std::exception&) {
            }
        }
        ASSERT_TRUE(document) << "a readable " << kind << " document";
        for (const Edge& edge : edges) {
            SCOPED_TRACE(std::string(kind) + ": " + edge.label);
            // Each edge works on its own copy, so values set for one case cannot carry over into
            // the next.
            QRBSession session = *document;
            // The single tempo value is cleared along with replacing the map, so the document's
            // own tempo does not compete with the edge values.
            session.tempo.reset();
            session.tempoMap = edge.tempo;
            session.meterMap = edge.meter;
            const auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr", .planning = true});
            std::vector<double> bpms;
            for (const CPRTempoPointSpec& point : outcome.spec.tempoPoints)
                bpms.push_back(point.bpm);
            // The lists are compared whole, so a missing, extra or reordered tempo point fails as
            // well as a wrong value.
            EXPECT_EQ(bpms, edge.bpms);
            EXPECT_EQ(outcome.spec.signatures, edge.signatures);
            // A real document can bring warnings about other things, so only those starting with
            // the two timeline prefixes are counted.
            const auto timelineWarnings = std::count_if(outcome.warnings.begin(), outcome.warnings.end(), [](const std::string& w) {
                return w.starts_with("Tempo ") || w.starts_with("Time signature ");
            });
            EXPECT_EQ(static_cast<std::size_t>(timelineWarnings), edge.warnings);
        }
    }
}

}  // namespace
