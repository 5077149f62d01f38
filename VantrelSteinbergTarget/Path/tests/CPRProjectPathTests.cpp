/*
 * Checks the wire reader on small hand-made byte strings and the session path writer on whole
 * saved projects. Two of the project tests share one round trip: read a fixture, write a path into
 * it, parse the result and compare what is read back with what was asked for. The fixture is a
 * const vector, so the copying overload of the writer runs and the next case starts from the same
 * bytes. Writing the same output a second time must return identical bytes. The last test covers
 * projects that the writer has to refuse with a CPRError.
 */
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Gives a sound wire: 4 length bytes, the text and 4 terminator bytes, so "abc" takes 11 bytes and
// its length word is 7.
Bytes wireBytes(const std::string& text) { return CPRProjectBytes::encodeNameWire(text); }

// Three of the refused wires start as sound ones and are altered in one respect, so that a refusal
// can be put down to one rule. The label passed in must come back in the message.
TEST(CPRProjectPath, PathWireStringsAreReadOrRefusedWithTheirLabel) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t start, end;
        std::string expected;  // the text, or empty for the wire-string error
    };
    // The length word becomes 6, while the range of 11 bytes calls for 11 - 4 = 7.
    auto shortLength = wireBytes("abc");
    shortLength[3] = std::byte{6};
    // Just the last byte, BF, is lost. The length still fits, so the terminator check has to
    // object.
    auto noTerminator = wireBytes("abc");
    noTerminator.back() = std::byte{0};
    // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. Length and terminator
    // stay right.
    auto badText = wireBytes("ab");
    badText[4] = std::byte{0xC3};
    badText[5] = std::byte{0x28};
    // Range ends count the 8 bytes around the text: "Session.cpr" has 11 bytes, which gives 19. A
    // range of 7 is shorter than even the wire of an empty text.
    const std::vector<Case> cases{
        {"a sound wire", wireBytes("Session.cpr"), 0, 19, "Session.cpr"},
        {"an empty text", wireBytes(""), 0, 8, ""},
        {"a range of 7 bytes", wireBytes("abc"), 0, 7, "!"},
        {"a length word that disagrees with the range", shortLength, 0, 11, "!"},
        {"no terminator", noTerminator, 0, 11, "!"},
        {"invalid UTF-8", badText, 0, 10, "!"},
    };
    for (const auto& c : cases) {
        // "!" marks a wire that must be refused. An empty expectation is a real result, the text
        // of the 8-byte wire.
        if (c.expected == "!") {
            try {
                (void)CPRProjectPath::readPathWireString(c.bytes, c.start, c.end, "home name");
                ADD_FAILURE() << c.name << " was read";
            } catch (const CPRError& error) {
                EXPECT_NE(std::string(error.what()).find("project path: invalid home name wire string"), std::string::npos)
                    << c.name << ": " << error.what();
            }
        } else {
            EXPECT_EQ(CPRProjectPath::readPathWireString(c.bytes, c.start, c.end, "home name"), c.expected) << c.name;
        }
    }
}

// The Cubase 13 project at hand keeps its location records and an audio pool behind them.
TEST(CPRProjectPath, WritingTheSessionPathMovesThePoolAndReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(saved));
    struct Case {
        const char* name;
        std::filesystem::path output;
    };
    // A longer and a shorter path move the later objects in opposite directions. In the third,
    // bytes and characters differ: "Größe.cpr" has 9 characters but 11 bytes in UTF-8.
    const std::vector<Case> cases{
        {"a longer path", "/Volumes/Projects/A much longer folder name for the project/Session one.cpr"},
        {"a shorter path", "/p/S.cpr"},
        {"a path with non-ASCII names", "/Projekte/Überspielung/Größe.cpr"},
    };
    for (const auto& c : cases) {
        const auto written = CPRProjectPath::updateSessionPath(saved, c.output);
        EXPECT_TRUE(CPRProjectPath::readEmbeddedProjectPath(written, c.output)) << c.name;
        // Guards against a reader that says yes to everything.
        EXPECT_FALSE(CPRProjectPath::readEmbeddedProjectPath(written, "/elsewhere/Session.cpr")) << c.name;
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        // A size or link field left at its old value could cost a track or a pool entry, or add a
        // diagnostic, so the three counts must match those taken before the write.
        EXPECT_EQ(after.tracks.size(), before.tracks.size()) << c.name;
        EXPECT_EQ(after.audioPool.size(), before.audioPool.size()) << c.name;
        EXPECT_EQ(after.diagnostics.size(), before.diagnostics.size()) << c.name;
        // Writing the same path again changes nothing.
        EXPECT_EQ(CPRProjectPath::updateSessionPath(written, c.output), written) << c.name;
    }
    // The project was saved on Windows: its folders are written as Windows writes them,
    // with backslashes. The folder text always ends in one, the home directory only gets one when
    // it lacks it.
    const auto rooted = CPRProjectPath::updateSessionPath(saved, "/Top/Session.cpr");
    // The location holds positions in `rooted`, so the wires below are read from those same bytes.
    const auto location = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(rooted)).location;
    ASSERT_TRUE(location);
    // The folder gets a closing separator. Its parent is the root, whose text is already a lone
    // separator and must not be doubled.
    EXPECT_EQ(CPRProjectPath::readPathWireString(rooted, location->projectDirectoryWire.first,
                                                 location->projectDirectoryWire.second, "project directory"),
              "\\Top\\");
    EXPECT_EQ(CPRProjectPath::readPathWireString(rooted, location->folderDirectoryWire.first,
                                                 location->folderDirectoryWire.second, "home directory"),
              "\\");
}

// The descriptor says what the file is: a Nuendo project's names Nuendo and "npr"
// (the extension and its echo), a Cubase project's Cubase, whatever the base said.
TEST(CPRProjectPath, TheDescriptorNamesTheProductAndExtensionOfTheOutput) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    struct Case {
        const char* name;
        std::filesystem::path output;
        const char* extension;
        const char* type;
    };
    const std::vector<Case> cases{
        {"Nuendo", "/p/Session.npr", "npr", "Nuendo Project File"},
        {"Nuendo, upper-case extension", "/p/Session.NPR", "npr", "Nuendo Project File"},
        {"Cubase", "/p/Session.cpr", "cpr", "Cubase Project File"},
    };
    const auto wire = [](const Bytes& project, CPRByteRange range, const char* label) {
        return CPRProjectPath::readPathWireString(project, range.first, range.second, label);
    };
    for (const auto& c : cases) {
        // Names the case in failures of the checks below, which carry no text of their own.
        SCOPED_TRACE(c.name);
        const auto written = CPRProjectPath::updateSessionPath(saved, c.output);
        const auto location = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written)).location;
        ASSERT_TRUE(location);
        EXPECT_EQ(wire(written, location->extensionWire, "extension"), c.extension);
        // An empty range cannot hold a wire, so the ASSERT ends the test before one is read.
        ASSERT_GT(location->extensionEchoWire.second, location->extensionEchoWire.first);
        // "Session.NPR" must give "npr" here as well: both places store the extension in lower
        // case.
        EXPECT_EQ(wire(written, location->extensionEchoWire, "echo"), c.extension);
        EXPECT_EQ(wire(written, location->projectTypeWire, "type"), c.type);
        EXPECT_TRUE(CPRProjectPath::readEmbeddedProjectPath(written, c.output));
        // Written again for the same output, nothing changes.
        EXPECT_EQ(CPRProjectPath::updateSessionPath(written, c.output), written);
    }
}

// Parts of the messages are matched, which tells the two reasons for refusal apart while leaving
// the wording around them free.
TEST(CPRProjectPath, ProjectsWithoutLocationRecordsOrInRIF2AreRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", "project path: missing structural location authority"},
        {"grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr", "cprUpdateSessionPath: RIF2"},
    };
    for (const auto& c : cases) {
        const auto bytes = CPRTestProjects::readRealProject(c.file);
        try {
            (void)CPRProjectPath::updateSessionPath(bytes, "/p/S.cpr");
            ADD_FAILURE() << c.file << " was written";
        } catch (const CPRError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << c.file << ": " << error.what();
        }
    }
}

}  // namespace
