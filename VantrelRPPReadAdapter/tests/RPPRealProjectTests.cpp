#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/ConversionCancellationToken.h"
#include "VantrelCore/PlatformFileIO.h"
#include "VantrelCore/QRBSerialization.h"
#include "VantrelCore/QRBTrackObject.h"
#include "VantrelCore/detail/QRBJSONWriter.h"
#include "VantrelCore/detail/QRBTrackTextWriter.h"
#include "VantrelCore/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace {

using ::testing::Contains;
using ::testing::Not;

const std::filesystem::path kProjects = std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "rpp";

struct Converted {
    QRBSession session;
    RPPPreflightReport report;
};

Converted convertFile(const std::filesystem::path& file) {
    Converted result;
    const RPPProject project = loadRPPProject(file);
    result.session = convertRPPToQRB(project, file.parent_path().string(), TrackDataOptions{}, std::nullopt, result.report);
    return result;
}

// The document writer streams tracks without building their trees; on real
// projects its bytes must be those of the trees the object mapping builds.
void expectTracksStreamAsTheirTrees(const QRBSession& session) {
    using QRBSerialization::detail::JSONWriter;
    for (const QRBTrack& track : session.tracks) {
        JSONWriter streamed(true);
        QRBSerialization::detail::writeTrackText(streamed, track, QRBJSONPath(), 2);
        JSONWriter tree(true);
        tree.write(encodeTrackObject(track), QRBJSONPath(), 2);
        EXPECT_EQ(streamed.take(), tree.take()) << track.name;
    }
}

std::int64_t audioClipCount(const QRBSession& session) {
    std::int64_t count = 0;
    for (const auto& track : session.tracks) count += static_cast<std::int64_t>(track.clips.size());
    return count;
}

TEST(RPPRealProjectTests, EveryRealProjectConvertsIntoAValidDocumentForEveryTarget) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    TrackDataOptions reduced;
    reduced.playlistsFromLanes = false;
    reduced.playlistsFromTakes = false;
    reduced.hardwareOutputBuses = false;
    reduced.trackMarkers = false;
    reduced.tempoMapAndTimeSignature = false;
    TrackDataOptions hidden;
    hidden.skipHiddenTracks = true;
    const std::vector<std::pair<std::optional<RPPConvertTarget>, TrackDataOptions>> variants{
        {std::nullopt, TrackDataOptions{}}, {RPPConvertTarget::ptx, reduced}, {RPPConvertTarget::npr, hidden}};
    std::int64_t projects = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kProjects)) {
        SCOPED_TRACE(entry.path().filename().string());
        const RPPProject project = loadRPPProject(entry.path());
        for (const auto& [target, options] : variants) {
            RPPPreflightReport report;
            const auto session = convertRPPToQRB(project, entry.path().parent_path().string(), options, target, report);
            EXPECT_NO_THROW(report.throwIfMIDIPoolIdentityAmbiguous());
            expectTracksStreamAsTheirTrees(session);
            try {
                QRBSerialization::encode(session, std::nullopt);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        ++projects;
    }
    EXPECT_EQ(projects, 30);
}

// The engine hands over the project it has just read, which is converted in
// place instead of copied: the session and the report must be the same.
TEST(RPPRealProjectTests, AProjectGivenUpConvertsAsACopiedOneAndACancelStopsIt) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ConversionCancellationToken cancelled;
    cancelled.cancel();
    for (const auto& entry : std::filesystem::directory_iterator(kProjects)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string folder = entry.path().parent_path().string();
        RPPProject project = loadRPPProject(entry.path());
        RPPPreflightReport copiedReport;
        const QRBSession copied =
            convertRPPToQRB(std::as_const(project), folder, TrackDataOptions{}, RPPConvertTarget::ptx, copiedReport);
        RPPPreflightReport cancelledReport;
        EXPECT_THROW(convertRPPToQRB(std::as_const(project), folder, TrackDataOptions{}, RPPConvertTarget::ptx,
                                     cancelledReport, &cancelled),
                     ConversionCancellationError);
        RPPPreflightReport movedReport;
        const QRBSession moved =
            convertRPPToQRB(std::move(project), folder, TrackDataOptions{}, RPPConvertTarget::ptx, movedReport);
        EXPECT_EQ(QRBSerialization::encode(moved, std::nullopt), QRBSerialization::encode(copied, std::nullopt));
        EXPECT_EQ(movedReport.entries, copiedReport.entries);
    }
}

TEST(RPPRealProjectTests, TempoPointsBecomeTicksAndBarsExactly) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // 120 bpm with 4/4 at 0 s, 7/4 at 4 s, 4/4 at 46 s, 7/4 at 78 s and 4/4 at 92 s.
    const auto session = convertFile(kProjects / "shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp").session;
    std::vector<std::int64_t> ticks;
    for (const auto& point : session.tempoMap) ticks.push_back(point.tick);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 7680000, 88320000, 149760000, 176640000}));
    EXPECT_EQ(session.meterMap, (std::vector<QRBMeterPoint>{{0, 1, 4, 4},
                                                            {7680000, 3, 7, 4},
                                                            {88320000, 15, 4, 4},
                                                            {149760000, 31, 7, 4},
                                                            {176640000, 35, 4, 4}}));
}

TEST(RPPRealProjectTests, AudioFilesInVideoSourcesAreAudioClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // 85 <SOURCE VIDEO chunks of this project point to .m4a files.
    const auto converted = convertFile(kProjects / "not_smile__bgm.rpp");
    EXPECT_TRUE(converted.session.videoClips.empty());
    for (const auto& file : converted.session.poolFiles) EXPECT_EQ(file.mediaKind, QRBMediaKind::audio) << file.path;
    for (const auto& track : converted.session.tracks) EXPECT_NE(track.kindRawValue(), "video") << track.name;
    EXPECT_EQ(audioClipCount(converted.session), 206);
}

TEST(RPPRealProjectTests, MetaEventsOfXBlocksAreNotReportedAsDroppedSysEx) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto converted = convertFile(kProjects / "yarg-reaper-template__YARG.rpp");
    std::vector<std::string> categories;
    for (const auto& entry : converted.report.entries) categories.push_back(entry.category);
    EXPECT_THAT(categories, Not(Contains("MIDI SysEx")));
    EXPECT_THAT(categories, Contains("MIDI meta events"));
}

TEST(RPPRealProjectTests, RegionNumberZeroIsCarriedUnnumbered) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = convertFile(kProjects / "tears_dont_fall__project.rpp").session;
    EXPECT_EQ(session.markers.size(), 16u);
    const auto unnumbered = std::count_if(session.markers.begin(), session.markers.end(),
                                          [](const QRBMarker& m) { return !m.number; });
    EXPECT_GE(unnumbered, 1);
}

TEST(RPPRealProjectTests, ATruncatedProjectConvertsWhatWasReadAndSaysHowFar) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto bytes = PlatformFileIO::readFile(kProjects / "shreyasgune-reaper_projects__dukh-central.rpp");
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text.resize(text.find("<ITEM", text.find("<ITEM") + 1));  // cut before the second item
    const RPPProject project = loadRPPProjectFromText(text);
    RPPPreflightReport report;
    const auto session = convertRPPToQRB(project, kProjects.string(), TrackDataOptions{}, std::nullopt, report);
    EXPECT_EQ(audioClipCount(session), 1);
    const auto truncated = std::find_if(report.entries.begin(), report.entries.end(),
                                        [](const auto& entry) { return entry.category == "Truncated project"; });
    ASSERT_NE(truncated, report.entries.end());
    EXPECT_EQ(truncated->severity, RPPPreflightReport::Entry::Severity::warning);
    EXPECT_THAT(truncated->message, ::testing::HasSubstr("(2 track(s) with 1 item(s))"));
}

}  // namespace
