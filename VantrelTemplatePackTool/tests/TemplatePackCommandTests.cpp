/*
 * Drives the pack tool's command line in-process: tests pass arguments and a string stream to
 * run(), then check the exit code, the messages and what is left on disk. Harvest is tried with
 * wrong arguments, good sessions, mixed versions and outputs it must not replace; describe with a
 * pack, a broken file and no file. One further test compares template size limits without running
 * a command. Tests that write files share one scratch path, so each creates it first and removes
 * it at its end.
 */
#include "VantrelTemplatePackTool/TemplatePackCommand.h"

#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;

// The process id keeps test processes that run at the same time out of each other's files. The
// call only builds the path; it does not create the directory.
std::filesystem::path scratchDir() {
    return std::filesystem::temp_directory_path() / ("vantrel-packtool-" + std::to_string(::getpid()));
}

TEST(TemplatePackCommand, UsageErrors) {
    // One mistake per row: no command, harvest with nothing after it, no --out, no --format, a
    // format that is not taken, an unknown option, an unknown command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"harvest"},
        {"harvest", "--format", "ptx", "a.ptx"},
        {"harvest", "--out", "p.json", "a.ptx"},
        {"harvest", "--format", "rpp", "--out", "p.json", "a.rpp"},
        {"harvest", "--format", "ptx", "--out", "p.json", "--force", "a.ptx"},
        {"pack", "--format", "ptx", "--out", "p.json", "a.ptx"},
    };
    for (const auto& args : cases) {
        std::ostringstream err;
        EXPECT_EQ(TemplatePackCommand::run(args, err), TemplatePackCommand::kUsage);
        EXPECT_FALSE(err.str().empty());
    }
}

TEST(TemplatePackCommand, HarvestListsPersonalStringsThenWritesThePack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    std::filesystem::create_directories(scratchDir());
    const auto out = scratchDir() / "pack.json";
    std::vector<std::string> args = {"harvest", "--format", "ptx", "--out", out.string()};
    for (const auto& s : PTXWriteFixtures::emptySessions2022()) args.push_back(s.string());
    std::ostringstream err;
    ASSERT_EQ(TemplatePackCommand::run(args, err), 0) << err.str();
    const auto text = err.str();
    EXPECT_THAT(text, HasSubstr("template 'ptx.session.empty' at byte 145: Macintosh HD/Users/alumno/Desktop/hvgh/hvgh.ptx"));
    // find gives npos, the largest value, for text that is missing, so a missing list fails here
    // just as a late one does.
    EXPECT_LT(text.find("Personal strings"), text.find("Wrote "));
    auto pack = TemplatePackCodec::readFile(out);
    // The pack is read back from disk and checked again, so the test covers what was really
    // written and not only the exit code.
    PTXTemplatePack::applyShapeChecks(pack);
    EXPECT_NE(TemplatePacks::findAvailable(pack, "ptx.session.empty"), nullptr);

    // A refused session writes nothing.
    const auto refused = scratchDir() / "refused.json";
    std::ostringstream err2;
    // The first session was accepted in the run above, so it is the added session of another
    // version that causes the refusal.
    const std::vector<std::string> mixed = {"harvest", "--format", "ptx", "--out", refused.string(),
                                            PTXWriteFixtures::emptySessions2022()[0].string(),
                                            PTXWriteFixtures::session("Musc156__Untitled.ptx").string()};
    EXPECT_EQ(TemplatePackCommand::run(mixed, err2), TemplatePackCommand::kRefused);
    EXPECT_THAT(err2.str(), HasSubstr("one pack holds the templates of one version"));
    EXPECT_FALSE(std::filesystem::exists(refused));
    std::filesystem::remove_all(scratchDir());
}

// The pack loader gives whole-project templates a larger limit than blocks; it
// names them by id, and these are the ids the writers build on.
TEST(TemplatePackCommand, TheWritersBasesAreTheLoadersWholeProjectTemplates) {
    EXPECT_EQ(TemplatePackLimits::maxTemplateBytes(CPRProjectBuilder::kBaseTemplate),
              TemplatePackLimits::kMaxProjectTemplateBytes);
    EXPECT_EQ(TemplatePackLimits::maxTemplateBytes(PTXTemplateCatalog::kSessionEmpty),
              TemplatePackLimits::kMaxProjectTemplateBytes);
    // The contrast to the two checks above: a template the same builder uses, but not as its base,
    // stays at the block limit.
    EXPECT_EQ(TemplatePackLimits::maxTemplateBytes(CPRProjectBuilder::kTempoTemplate),
              TemplatePackLimits::kMaxBlockTemplateBytes);
}

// The durable write renames the pack onto --out: an input session, a named pipe,
// a device or a folder there would be replaced. Each is refused before the
// harvest, and what --out named is left as it was.
TEST(TemplatePackCommand, AnOutputThatIsAnInputOrNoRegularFileIsRefused) {
    const auto dir = scratchDir() / "outputs";
    std::filesystem::create_directories(dir);
    const auto session = dir / "Song.ptx";
    const std::string sessionBytes = "the user's session";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // any run. They are no real session; they only have to be recognised as unchanged afterwards.
    std::ofstream(session, std::ios::binary) << sessionBytes;
    const auto fifo = dir / "pipe.json";
    // Nothing holds the other end of this pipe, so a plain open of it would block the test. The
    // refusal has to come from the file's type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(session, dir / "link-to-session.json");
    // A hard link has no target to resolve, so comparing resolved paths would not match it with
    // the session; the two names share only the file itself.
    std::filesystem::create_hard_link(session, dir / "hard-link-to-session.json");
    std::filesystem::create_symlink(fifo, dir / "link-to-pipe.json");
    // Used twice below: as an output that is a folder, and as the step in folder.json/../Song.ptx,
    // which resolves only if the folder exists.
    std::filesystem::create_directories(dir / "folder.json");

    struct Case {
        const char* name;
        std::filesystem::path out;
        std::string wantInMessage;
    };
    // Links are judged by what they lead to: the link to the pipe is reported as a pipe, the link
    // to the session as the input session.
    const Case cases[] = {
        {"the input itself", session, "Output " + session.string() + " is the input session " + session.string()},
        {"the input by another spelling", dir / "folder.json" / ".." / "Song.ptx", "is the input session"},
        {"a link to the input", dir / "link-to-session.json", "is the input session " + session.string()},
        {"a hard link to the input", dir / "hard-link-to-session.json", "is the input session"},
        {"a named pipe", fifo, "Output " + fifo.string() + " is a named pipe, not a regular file"},
        {"a link to a named pipe", dir / "link-to-pipe.json", "is a named pipe, not a regular file"},
        {"a device", "/dev/null", "Output /dev/null is a device, not a regular file"},
        {"a folder", dir / "folder.json", "is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        // Only --out changes from row to row. The rows share the same files, so each relies on the
        // earlier ones having left them alone.
        const std::vector<std::string> args = {"harvest", "--format", "ptx", "--out", c.out.string(), session.string()};
        EXPECT_EQ(TemplatePackCommand::run(args, err), TemplatePackCommand::kRefused);
        EXPECT_THAT(err.str(), HasSubstr(c.wantInMessage));
    }
    std::ifstream in(session, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), sessionBytes);
    struct stat status {};
    // A rename onto the pipe would leave a regular file under this name. stat reads the type
    // without opening the pipe, so it cannot block.
    ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // A rename onto a link replaces the link and not its target, so the unchanged session bytes
    // would not show it; the link has to be looked at itself.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link-to-session.json"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.json"));
    std::filesystem::remove_all(scratchDir());
}

}  // namespace

namespace {

// The shipped default pack, described: its version and sources, each template with
// where it came from, and in plain words what it writes and what it cannot, with
// what to save in Pro Tools to get it. A file that is no pack is refused.
TEST(TemplatePackCommand, DescribeSaysWhatAPackWritesAndWhatToSaveForTheRest) {
    std::filesystem::create_directories(scratchDir());
    const auto file = scratchDir() / "default.json";
    // describe reads a pack from a file, so the embedded one is written out first.
    TemplatePackCodec::writeFile(PTXTemplatePack::embeddedDefault(), file);
    std::ostringstream err;
    ASSERT_EQ(TemplatePackCommand::run({"describe", file.string()}, err), 0) << err.str();
    const auto text = err.str();
    // The leading spaces and line ends are part of the match, so "  markers\n" needs the item to
    // end its line there. The video text stops before the ids the pack lacks, while the 5.1 text
    // includes its single id.
    for (const char* want : {"templates of Pro Tools 2019.6.0 (Windows)", "Musc156__Untitled.ptx (SHA-256 ",
                             "  ptx.session.empty: ", "from Musc156__Untitled.ptx at byte 0",
                             "Can write:\n  sessions (", "  stereo audio tracks\n", "  markers\n",
                             "  audio files in the pool, clips and clip fades\n",
                             "  video tracks and video files: save a session holding a video track with a video file (the pack lacks ",
                             "  5.1 audio tracks: save a session holding a 5.1 audio track (the pack lacks ptx.automation.5_1)"})
        EXPECT_THAT(text, HasSubstr(want));
    EXPECT_LT(text.find("Can write:"), text.find("Cannot write"));

    const auto junk = scratchDir() / "junk.json";
    // A lone brace opens a JSON object that never ends, so the file can be opened but not parsed.
    PlatformFileIO::writeDurably(std::string_view("{"), junk);
    std::ostringstream refused;
    EXPECT_EQ(TemplatePackCommand::run({"describe", junk.string()}, refused), TemplatePackCommand::kRefused);
    EXPECT_THAT(refused.str(), HasSubstr("junk.json"));
    std::ostringstream usage;
    // A missing argument is a usage error, unlike the unreadable pack above, which is a refusal:
    // the two exit codes tell a wrong call from a wrong file.
    EXPECT_EQ(TemplatePackCommand::run({"describe"}, usage), TemplatePackCommand::kUsage);
    std::filesystem::remove_all(scratchDir());
}

}  // namespace
