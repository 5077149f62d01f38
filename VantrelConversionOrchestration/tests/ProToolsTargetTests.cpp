#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/EngineConvertJob.h"
#include "VantrelConversionOrchestration/EnginePreflightAnswers.h"
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace EngineProtocolDispatcher;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;
using ::testing::HasSubstr;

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

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

class ProToolsTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("LX_PTX_TEMPLATE_PACK");  // the embedded default pack: no empty-session template
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        ::setenv("LX_WVUNPACK", "/usr/bin/wvunpack", 1);
    }
    WaveTestFiles::TemporaryFolder folder;
    ConversionServices services = connectedConversionServices();
};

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
    EXPECT_GT(sessions, 0U);
    EXPECT_TRUE(listing(target.parent_path()).empty()) << "a preflight writes nothing";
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
    WaveTestFiles::writeFile(target.parent_path() / "Audio Files" / "Vox_sr48.wav", WaveTestFiles::ascii("mine"));
    const auto before = listing(target.parent_path());

    Object request = payload(project, target, R"({"copyMedia":true})");
    try {
        convert("r", request, nullptr, services, [](const ConversionReceiptPublisher::Request&) { return fs::path(); });
        FAIL() << "a Pro Tools session was written without its templates";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("PTX conversion cannot start until these preflight issues are resolved"));
        EXPECT_THAT(error.what(), HasSubstr("(ptx.donor-templates)"));
        EXPECT_THAT(error.what(), HasSubstr("ptx.session.empty"));
    }
    EXPECT_EQ(listing(target.parent_path()), before) << "no media processed and nothing written beside the target";
    EXPECT_EQ(WaveTestFiles::readFile(target.parent_path() / "Audio Files" / "Vox_sr48.wav"), WaveTestFiles::ascii("mine"));
}

}  // namespace
