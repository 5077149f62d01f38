/*
 * Checks how a media tool is found: which paths are tried, in what order, and which of them counts
 * as usable. The first tests work on hand-built Context values, so they need neither real folders
 * nor environment variables. Later ones create files in a temporary folder, or set process
 * variables and expect the tools to be installed under /usr/bin.
 */
#include "VantrelMediaCore/MediaToolLocator.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace MediaToolLocator;
using WaveTestFiles::TemporaryFolder;
using Paths = std::vector<std::filesystem::path>;

TEST(MediaToolLocator, ListsCandidatesInSearchOrder) {
    struct Case {
        const char* name;
        Tool tool;
        Context context;
        Paths expected;
    };
    // Within a folder the MediaTools subfolder comes before the folder itself, and the variable's
    // path comes last. Paths are compared after normalising, so /opt/v/./ adds nothing to /opt/v,
    // and /opt/v/MediaTools/../ffmpeg is the already listed /opt/v/ffmpeg. A variable that is
    // relative, empty or meant for another tool contributes no candidate.
    const Case cases[] = {
        {"both folders, then the variable", Tool::ffmpeg,
         {"/opt/vantrel/bin", "/opt/vantrel/share", {{"LX_FFMPEG", "/usr/local/bin/ffmpeg"}}, Platform::posix},
         {"/opt/vantrel/bin/MediaTools/ffmpeg", "/opt/vantrel/bin/ffmpeg", "/opt/vantrel/share/MediaTools/ffmpeg",
          "/opt/vantrel/share/ffmpeg", "/usr/local/bin/ffmpeg"}},
        {"windows names end in .exe", Tool::ffprobe, {"C:/Vantrel", std::nullopt, {}, Platform::windows},
         {"C:/Vantrel/MediaTools/ffprobe.exe", "C:/Vantrel/ffprobe.exe"}},
        {"equal folders collapse", Tool::wvunpack, {"/opt/v", "/opt/v/./", {}, Platform::posix},
         {"/opt/v/MediaTools/wvunpack", "/opt/v/wvunpack"}},
        {"relative variable is ignored", Tool::ffprobe, {std::nullopt, std::nullopt, {{"LX_FFPROBE", "bin/ffprobe"}}, Platform::posix},
         {}},
        {"empty variable is ignored", Tool::ffprobe, {std::nullopt, std::nullopt, {{"LX_FFPROBE", ""}}, Platform::posix}, {}},
        {"UNC variable on windows is searched last", Tool::wvunpack,
         {"C:/Vantrel", std::nullopt, {{"LX_WVUNPACK", R"(\\server\share\wvunpack.exe)"}}, Platform::windows},
         {"C:/Vantrel/MediaTools/wvunpack.exe", "C:/Vantrel/wvunpack.exe", R"(\\server\share\wvunpack.exe)"}},
        {"variable naming a folder candidate adds nothing", Tool::ffmpeg,
         {"/opt/v", std::nullopt, {{"LX_FFMPEG", "/opt/v/MediaTools/../ffmpeg"}}, Platform::posix},
         {"/opt/v/MediaTools/ffmpeg", "/opt/v/ffmpeg"}},
        {"other tools' variables do not count", Tool::ffmpeg,
         {std::nullopt, std::nullopt, {{"LX_FFPROBE", "/usr/bin/ffprobe"}}, Platform::posix}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(candidates(c.tool, c.context), c.expected);
    }
}

TEST(MediaToolLocator, AcceptsOnlyAbsoluteEnvironmentPaths) {
    struct Case {
        std::string value;
        Platform platform;
        bool absolute;
    };
    // On Windows a drive letter alone is not enough: C:ffmpeg.exe is relative to the current
    // directory of drive C, so a separator must follow the colon. Two leading separators of either
    // kind mark a network path. The same drive path is refused under posix rules, where a path
    // must start with a slash.
    const Case cases[] = {
        {"C:\\Tools\\ffmpeg.exe", Platform::windows, true},
        {"d:/tools/ffmpeg.exe", Platform::windows, true},
        {"\\\\srv\\share\\ffmpeg.exe", Platform::windows, true},
        {"//srv/share/ffmpeg.exe", Platform::windows, true},
        {"C:", Platform::windows, false},
        {"C:ffmpeg.exe", Platform::windows, false},
        {"tools\\ffmpeg.exe", Platform::windows, false},
        {"/usr/bin/ffmpeg", Platform::posix, true},
        {"usr/bin/ffmpeg", Platform::posix, false},
        {"C:\\Tools\\ffmpeg.exe", Platform::posix, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(absoluteFileURL(c.value, c.platform).has_value(), c.absolute);
    }
}

TEST(MediaToolLocator, PicksTheFirstUsableFile) {
    TemporaryFolder folder;
    // Creates missing parent folders first, since ofstream does not. The stream is a temporary, so
    // the file is closed before its permissions change.
    const auto executable = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    const auto bin = folder.path() / "bin";
    executable(bin / "ffmpeg");
    executable(bin / "MediaTools" / "ffmpeg");
    std::filesystem::create_directories(bin / "MediaTools" / "ffprobe");  // a folder is not a tool
    executable(bin / "ffprobe");
    // A newly created file has no execute permission, so this one is passed over and the search
    // reaches the variable's path.
    std::ofstream(bin / "wvunpack") << "not executable";

    // The three tools cover three outcomes: ffmpeg exists in both places and MediaTools wins,
    // ffprobe falls through to the folder itself, and wvunpack falls through to the variable. The
    // last needs an executable /usr/bin/wvunpack on the test machine.
    const Context context{bin, std::nullopt, {{"LX_WVUNPACK", "/usr/bin/wvunpack"}}, Platform::posix};
    const auto test = hostFileTest(Platform::posix);
    EXPECT_EQ(locate(Tool::ffmpeg, context, test), bin / "MediaTools" / "ffmpeg");
    EXPECT_EQ(locate(Tool::ffprobe, context, test), bin / "ffprobe");
    EXPECT_EQ(locate(Tool::wvunpack, context, test), std::filesystem::path("/usr/bin/wvunpack"));
    EXPECT_EQ(locate(Tool::ffmpeg, Context{}, test), std::nullopt);
}

TEST(MediaToolLocator, FindsTheInstalledToolsThroughTheirVariables) {
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
    ::setenv("LX_WVUNPACK", "/usr/bin/wvunpack", 1);
    // Without a Context argument, locate works from the environment of the running process, which
    // is why setenv comes first.
    EXPECT_EQ(locate(Tool::ffmpeg), std::filesystem::path("/usr/bin/ffmpeg"));
    EXPECT_EQ(locate(Tool::ffprobe), std::filesystem::path("/usr/bin/ffprobe"));
    EXPECT_EQ(locate(Tool::wvunpack), std::filesystem::path("/usr/bin/wvunpack"));
    ::unsetenv("LX_FFPROBE");
    // With its variable gone ffprobe is no longer found, so the earlier match came from the
    // variable and not from a searched folder.
    EXPECT_EQ(locate(Tool::ffprobe), std::nullopt);
}

// Matching is case-sensitive, and an unknown name gives nullopt instead of an exception.
TEST(MediaToolLocator, MatchesRawValuesExactly) {
    EXPECT_EQ(toolFromRawValue("wvunpack"), Tool::wvunpack);
    EXPECT_EQ(toolFromRawValue("FFmpeg"), std::nullopt);
}

}  // namespace
