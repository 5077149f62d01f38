// Real sessions written to Cubase projects and read back, for what the pool, the class
// declarations and the paths of a written project must hold: Track Version clips (a
// Pro Tools session's alternate playlists) named by their pool entries, no class declared
// twice, offline MP3 files described as MP3 files and offline M4A files named as a loss,
// and media folders in the form of the base's platform. The pack: the corpus harvest (the
// Cubase 13 projects of NutstoneOrg, made on Windows) with the clip blocks of the Cubase
// 11 and 12 projects put in, as no Cubase 13 project at hand holds a clip.
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelEngine/testsupport/EngineTemplatePacks.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Target/SteinbergTargetService.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Written {
    std::vector<std::byte> bytes;
    SteinbergMaterializationResult result;
};

// The source read as the engine reads it, written to `name` in `folder` with the pack.
Written writeToCubase(const fs::path& source, const fs::path& folder, const TemplatePack& pack) {
    const auto services = connectedConversionServices();
    const auto extension = source.extension().string().substr(1);
    const auto format = sessionFormatFromExtension(extension);
    EXPECT_TRUE(format) << source;
    SteinbergMaterializationRequest request;
    request.session = services.sourceReader(*format).read(SourceReadRequest{.file = source, .progress = [](std::string_view) {}}).session;
    request.outputURL = folder / (source.stem().string() + ".cpr");
    request.mediaFolder = folder / "Audio";
    request.documentFolder = source.parent_path();
    request.pack = pack;
    Written written;
    written.result = SteinbergTargetService::materializeSteinbergTarget(std::move(request));
    written.bytes = PlatformFileIO::readFile(folder / (source.stem().string() + ".cpr"));
    return written;
}

const TemplatePack& clipPack() {
    static const TemplatePack pack = [] {
        static WaveTestFiles::TemporaryFolder folder;
        return CPREmptyProject::withCorpusClipBlocks(
            TemplatePackCodec::readFile(EngineTemplatePacks::harvest(folder.path()).steinberg));
    }();
    return pack;
}

std::string describe(const std::vector<CPRValidationIssue>& issues) {
    std::string text;
    for (const auto& issue : issues) text += "  at byte " + std::to_string(issue.offset) + ": " + issue.message + "\n";
    return text;
}

// The vocal comping session's alternate playlists become Track Versions; every entry of
// the Audio pool names the size field of its clip, those of the version clips included,
// and no class is declared twice.
TEST(EngineSteinbergPoolAndPath, EveryAudioPoolEntryOfAWrittenSessionWithTrackVersionsNamesItsClip) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    WaveTestFiles::TemporaryFolder work;
    const auto written = writeToCubase(SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx"),
                                       work.path(), clipPack());
    EXPECT_EQ(CPRStructuralValidator::validateProject(written.bytes), std::vector<CPRValidationIssue>{})
        << describe(CPRStructuralValidator::validateProject(written.bytes));
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written.bytes));
    const auto references = CPRSplice::collectAudioPoolReferences(parsed, CPRSplice::listObjects(parsed));
    std::size_t entries = 0;
    for (const auto& folder : parsed.pool->folders)
        if (folder.kind == CPRPoolFolderKind::audio) entries += folder.childRanges.size();
    // Every entry is one of a clip the arrangement plays (the session has no pool-only file).
    EXPECT_GE(entries, 20u);
    EXPECT_EQ(references.size(), entries);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written.bytes));
    const bool versions = std::any_of(model.tracks.begin(), model.tracks.end(),
                                      [](const CPRTrackModel& track) { return !track.trackVersions.empty(); });
    EXPECT_TRUE(versions) << "the session's alternate playlists are Track Versions";
    std::set<std::string> declared;
    for (const auto& [offset, declaration] : parsed.classesByOffset) {
        if (declaration.className == "FNPath" || declaration.className == "MLinearInterpolator") {
            EXPECT_TRUE(declared.insert(declaration.className).second) << declaration.className << " again at byte " << offset;
        }
    }
}

// A REAPER project made on a Mac whose MP3 and M4A files are not at hand: the MP3 file is
// described as Cubase describes one, the M4A file as a Wave file with the loss named, and
// their Mac folders stay POSIX paths in the project of a Windows base.
TEST(EngineSteinbergPoolAndPath, OfflineCompressedMediaAreDescribedAsWhatTheyAreOrNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    WaveTestFiles::TemporaryFolder work;
    const auto written = writeToCubase(SharedFixtures::corpusFile("rpp", "fiction1__sounds.rpp"), work.path(), clipPack());
    EXPECT_EQ(CPRStructuralValidator::validateProject(written.bytes), std::vector<CPRValidationIssue>{});
    const std::string text(reinterpret_cast<const char*>(written.bytes.data()), written.bytes.size());
    EXPECT_NE(text.find(std::string("Mp3 \0\0\0\x07mp3\0\xEF\xBB\xBF\0\0\0\0", 19)), std::string::npos)
        << "the MP3 file's type tag, extension and empty echo";
    EXPECT_NE(text.find("MPEG 1 Layer 3 File"), std::string::npos);
    EXPECT_NE(text.find("/Users/xinru/Desktop/art/soundsamples/real songs/"), std::string::npos);
    EXPECT_THAT(written.result.warnings,
                testing::Contains(HasSubstr("'Sounds.m4a' is described in the project as a Wave file")));
    // Read back, the clips name their files with their folders.
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written.bytes));
    std::set<std::string> paths;
    for (const auto& track : model.tracks)
        for (const auto& event : track.audioEvents) paths.insert(event.path);
    EXPECT_THAT(paths, testing::Contains(HasSubstr("/Users/xinru/Desktop/art/soundsamples/real songs/Tchaikovsky")));
}

// A REAPER project made on Windows: its media folders are Windows paths, written with
// backslashes throughout in the project of a Windows base; the project's own folder takes
// the base's form too.
TEST(EngineSteinbergPoolAndPath, WindowsMediaFoldersAndTheProjectFolderTakeTheBasesForm) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    WaveTestFiles::TemporaryFolder work;
    const auto written = writeToCubase(SharedFixtures::corpusFile("rpp", "not_smile__bgm.rpp"), work.path(), clipPack());
    EXPECT_EQ(CPRStructuralValidator::validateProject(written.bytes, work.path() / "not_smile__bgm.cpr"),
              std::vector<CPRValidationIssue>{});
    const std::string text(reinterpret_cast<const char*>(written.bytes.data()), written.bytes.size());
    EXPECT_NE(text.find("C:\\Users\\PC\\Documents\\Gift\\"), std::string::npos);
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(written.bytes));
    ASSERT_TRUE(parsed.location);
    const auto [from, to] = parsed.location->projectDirectoryWire;
    const std::string folder(reinterpret_cast<const char*>(written.bytes.data()) + from + 4, static_cast<std::size_t>(to - from - 8));
    std::string expected = work.path().lexically_normal().generic_string() + "/";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(folder, expected);
}

}  // namespace
