/*
 * Checks which separators a path is written with: a table of paths runs through two conversions
 * that can differ for the same input, and saved projects are parsed to see which form they call
 * for. The tests share no state. The second one alters its own parse between two questions, so the
 * Windows answer has to be asked for before the class entry is erased.
 */
#include "VantrelSteinbergTarget/Bytes/CPRPathForm.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CPRPathForms, MediaPathsTakeOneFormEachAndTheProjectFolderTheProjectsForm) {
    struct Case {
        const char* name;
        const char* path;
        CPRPathForm form;
        // Expected from inPathForm, where the path's own beginning counts too:
        // /Volumes/Disk\Audio/ comes out with slashes even in the windows form, and /home/ana/Song
        // gains no closing separator.
        const char* media;
        // Expected from folderInPathForm, where the form alone picks the separator and the result
        // ends in one: an empty path in the posix form becomes a single slash.
        const char* folder;
    };
    const Case kCases[] = {
        {"a drive path of mixed separators in a Windows project", "C:\\Users\\Ana/Audio/", CPRPathForm::windows,
         "C:\\Users\\Ana\\Audio\\", "C:\\Users\\Ana\\Audio\\"},
        {"a drive path written with slashes", "D:/Songs/Mix/", CPRPathForm::windows, "D:\\Songs\\Mix\\", "D:\\Songs\\Mix\\"},
        {"a server path is left as given", "\\\\studio\\share/takes\\", CPRPathForm::windows, "\\\\studio\\share/takes\\",
         "\\\\studio\\share\\takes\\"},
        {"a path of this machine in a Windows project", "/home/ana/Song", CPRPathForm::windows, "/home/ana/Song",
         "\\home\\ana\\Song\\"},
        {"a Mac path with a stray backslash", "/Volumes/Disk\\Audio/", CPRPathForm::windows, "/Volumes/Disk/Audio/",
         "\\Volumes\\Disk\\Audio\\"},
        {"a Windows path in a POSIX project", "C:\\Users\\Ana\\", CPRPathForm::posix, "C:/Users/Ana/", "C:/Users/Ana/"},
        {"the root", "/", CPRPathForm::windows, "/", "\\"},
        {"nothing", "", CPRPathForm::posix, "", "/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRPathForms::inPathForm(c.path, c.form), c.media);
        EXPECT_EQ(CPRPathForms::folderInPathForm(c.path, c.form), c.folder);
    }
}

// Every project at hand was saved on Windows; the record names "WIN32" or "WIN64".
TEST(CPRPathForms, AProjectCubaseSavedOnWindowsHasWindowsPaths) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* file : {"NutstoneOrg-PS.Git-Testing__test.cpr", "shreyasgune-reaper_projects__Nebula-07.bak.cpr"}) {
        const auto bytes = CPRTestProjects::readRealProject(file);
        auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        EXPECT_EQ(CPRPathForms::pathFormOf(parsed), CPRPathForm::windows) << file;
        // A record that does not name a platform: POSIX paths.
        parsed.classesByName.erase("PAppVersion");
        // The file's bytes are unchanged, so the different answer comes from the erased entry
        // alone.
        EXPECT_EQ(CPRPathForms::pathFormOf(parsed), CPRPathForm::posix) << file;
    }
}

}  // namespace
