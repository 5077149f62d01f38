/*
 * Checks path text conversion and file operations, including the errors they raise. The text tests
 * compare strings from tables and touch no disk. The fixture tests work on real files and links
 * inside a temporary folder that is made before the test body and removed after it. Expected
 * failure codes are errno values, and failures are expected as thrown exceptions that carry a
 * message, a code, a path and a function name.
 */
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/UUIDText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using PlatformFileSystem::FileLocation;

TEST(PlatformFileSystemText, ExtendedLengthForms) {
    struct Case {
        const char* input;
        const char* want;
    };
    // Only a drive followed by a separator, or a server path, gains the prefix; other input just
    // has its slashes turned. For "//srv/share/x" the two leading slashes give way to "\\?\UNC\",
    // leaving "srv\share\x" behind it. "C:" has no separator after the colon, so it stays as it
    // is, and a path already prefixed in either slash style is not prefixed twice.
    const Case cases[] = {
        {"C:/Audio/a.wav", "\\\\?\\C:\\Audio\\a.wav"},
        {"C:\\Audio\\a.wav", "\\\\?\\C:\\Audio\\a.wav"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
        {"//?/C:/x", "\\\\?\\C:\\x"},
        {"//srv/share/x", "\\\\?\\UNC\\srv\\share\\x"},
        {"\\\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x"},
        {"C:", "C:"},
        {"a/b", "a\\b"},
        {"\\dir\\sub", "\\dir\\sub"},
        {"C:/./a/../b", "\\\\?\\C:\\.\\a\\..\\b"},  // no normalisation
        {"", ""},
        // The drive test counts user-perceived characters: "e" with a combining
        // acute accent is one character, so ":" is the second.
        {"e\xCC\x81:/x", "\\\\?\\e\xCC\x81:\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PlatformFileSystem::extendedLengthPath(c.input), c.want);
    }
}

TEST(PlatformFileSystemText, LocationsAndWindowsPaths) {
    struct Case {
        const char* path;
        bool isDirectory;
        // The initialisers give the server name, the path and the directory flag, in that order.
        // The server name is empty for local paths.
        FileLocation wantLocation;
        const char* wantWindowsPath;
    };
    // Each row goes to a location and back. "//srv/share/dir" as a directory splits into "srv" and
    // "/share/dir/", and the added slash survives as the trailing backslash. A doubled separator
    // after the server collapses, while local paths keep their own slashes.
    const Case cases[] = {
        {"\\\\srv\\share\\dir\\a.wav", false, {"srv", "/share/dir/a.wav", false}, "\\\\srv\\share\\dir\\a.wav"},
        {"//srv/share/dir", true, {"srv", "/share/dir/", true}, "\\\\srv\\share\\dir\\"},
        {"\\\\srv\\\\share", false, {"srv", "/share", false}, "\\\\srv\\share"},
        {"\\\\srv", false, {"", "\\\\srv", false}, "\\\\srv"},  // a server alone is no share
        {"C:/Audio/a.wav", false, {"", "C:/Audio/a.wav", false}, "C:/Audio/a.wav"},
        {"/home/a.wav", false, {"", "/home/a.wav", false}, "/home/a.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileLocation location = PlatformFileSystem::fileURL(c.path, c.isDirectory);
        EXPECT_EQ(location, c.wantLocation);
        EXPECT_EQ(PlatformFileSystem::filePath(location), c.wantWindowsPath);
    }
    EXPECT_EQ(PlatformFileSystem::extendedLengthPath(FileLocation{"server", "/share/x.rpp", false}),
              "\\\\?\\UNC\\server\\share\\x.rpp");
    // The directory flag is carried over, but it adds no trailing separator here.
    EXPECT_EQ(PlatformFileSystem::extendedLengthLocation(FileLocation{"", "D:/a", true}),
              (FileLocation{"", "\\\\?\\D:\\a", true}));
}

class PlatformFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The UUID gives each test its own folder, so runs side by side cannot see each other's
        // files.
        folder = fs::temp_directory_path() / ("vantrel-fs-" + UUIDText::generate());
        fs::create_directories(folder);
    }
    // Also runs when a fatal assertion ends the test body early. Links are removed themselves and
    // not followed.
    void TearDown() override { fs::remove_all(folder); }
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next line reads or copies it. An existing file is replaced.
    void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path folder;
};

TEST_F(PlatformFileSystemTest, CopyNeverOverwritesAndDeleteReportsMissingFiles) {
    write(folder / "a.wav", "audio");
    PlatformFileSystem::copyFile(folder / "a.wav", folder / "b.wav");
    std::ifstream copied(folder / "b.wav", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "audio");

    write(folder / "c.wav", "other");
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string wantMessage;  // the path and the reason in words, never a call name or a bare number
        int wantCode;
    };
    // A failed copy names the destination even when the source is what is missing: copying
    // none.wav to d.wav reports d.wav.
    const std::vector<Case> cases = {
        {"copy onto an existing file",
         [&] { PlatformFileSystem::copyFile(folder / "c.wav", folder / "a.wav"); },
         "Could not copy a file to " + (folder / "a.wav").string() + ": something of that name is already there.", EEXIST},
        {"copy of a missing file",
         [&] { PlatformFileSystem::copyFile(folder / "none.wav", folder / "d.wav"); },
         "Could not copy a file to " + (folder / "d.wav").string() + ": the folder or file does not exist.", ENOENT},
        {"delete of a missing file",
         [&] { PlatformFileSystem::deleteFile(folder / "none.wav"); },
         "Could not delete " + (folder / "none.wav").string() + ": the folder or file does not exist.", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only if the call did not throw. It returns from the whole test, so later
            // cases and the checks below are skipped.
            FAIL() << "no error";
        } catch (const PlatformFileSystem::Failure& e) {
            EXPECT_EQ(e.what(), c.wantMessage);
            EXPECT_EQ(e.code, static_cast<std::uint32_t>(c.wantCode));
        }
    }
    // A failed copy must not leave an empty destination behind.
    EXPECT_FALSE(PlatformFileSystem::fileExists(folder / "d.wav"));
    // The refused copy came from c.wav, which holds "other", so reading "audio" proves the target
    // was left untouched.
    std::ifstream kept(folder / "a.wav", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "audio");

    // Unlike deleteFile, this must not throw for a missing file; an exception here would fail the
    // test.
    PlatformFileSystem::deleteFileIfPresent(folder / "none.wav");
    PlatformFileSystem::deleteFile(folder / "b.wav");
    EXPECT_FALSE(PlatformFileSystem::fileExistsAtPath((folder / "b.wav").string()));
}

TEST_F(PlatformFileSystemTest, CreateDirectoriesIsIdempotentAndRefusesFiles) {
    const fs::path deep = folder / "x" / "y" / "z";
    PlatformFileSystem::createDirectories(deep);
    PlatformFileSystem::createDirectories(deep);
    // Appending an empty element gives the path a trailing separator, which must be accepted too.
    PlatformFileSystem::createDirectories(folder / "x" / "y" / "z" / "");
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(PlatformFileSystem::fileExists(deep));
    // A directory exists but does not count as readable.
    EXPECT_FALSE(PlatformFileSystem::isReadableAtPath(deep.string()));

    write(folder / "file", "");
    try {
        PlatformFileSystem::createDirectories(folder / "file");
        FAIL() << "no error";
    } catch (const PlatformFileSystem::Failure& e) {
        EXPECT_EQ(e.function, "CreateDirectoryW");
        // A file in the way gives ENOTDIR here, whereas a copy onto an existing file gives EEXIST.
        EXPECT_EQ(e.code, static_cast<std::uint32_t>(ENOTDIR));
        EXPECT_EQ(e.path, (folder / "file").string());
    }
}

// A folder reached through links is inside the target's folder only when every link
// on the way resolves inside it; a level not made yet is no link.
TEST_F(PlatformFileSystemTest, LinksLeadingOutOfAFolderAreFoundOnTheWayDown) {
    const fs::path root = folder / "Project";
    const fs::path outside = folder / "Elsewhere";
    fs::create_directories(root / "Real" / "Deep");
    fs::create_directories(outside / "Deep");
    fs::create_directory_symlink(outside, root / "Out");
    fs::create_directory_symlink(root / "Real", root / "In");
    // A relative target is resolved from the folder holding the link, so this one leads from
    // Project up to Elsewhere.
    fs::create_directory_symlink("../Elsewhere", root / "RelativeOut");
    // The target would lie inside the root but is never created, so the link cannot be resolved
    // and counts as leading out.
    fs::create_directory_symlink(root / "Missing", root / "Dangling");
    // The first hop, to Out, stays inside the root and only the second leaves it, so looking one
    // hop ahead would miss this.
    fs::create_directory_symlink(root / "Out", root / "Chain");
    struct Case {
        const char* name;
        fs::path below;
        // The path at which the way down leaves the root, not the full path asked about: Out/Deep
        // yields Out. Empty when nothing leads out.
        std::optional<fs::path> want;
    };
    const std::vector<Case> cases = {
        {"a plain folder", root / "Real" / "Deep", std::nullopt},
        {"a folder not made yet", root / "New" / "Deeper", std::nullopt},
        {"a link inside the folder", root / "In" / "Deep", std::nullopt},
        {"the folder itself a link out", root / "Out", root / "Out"},
        {"a link out on the way", root / "Out" / "Deep", root / "Out"},
        {"a relative link out", root / "RelativeOut", root / "RelativeOut"},
        {"a dangling link", root / "Dangling", root / "Dangling"},
        {"a link to a link out", root / "Chain", root / "Chain"},
        {"a path above the folder", folder / "Elsewhere", folder / "Elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlatformFileSystem::linkLeadingOut(root, c.below), c.want);
    }
    EXPECT_TRUE(PlatformFileSystem::liesInside(root / "a" / "b", root));
    EXPECT_TRUE(PlatformFileSystem::liesInside(root, root));
    // "Project2" starts with the text "Project", so the comparison has to go by whole path
    // elements and not by characters.
    EXPECT_FALSE(PlatformFileSystem::liesInside(folder / "Project2", root)) << "a name that only begins alike";
}

}  // namespace
