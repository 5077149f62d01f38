#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/PlatformFileIO.h"
#include "VantrelCore/PlatformFileSystem.h"
#include "VantrelCore/QRBSerialization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <tuple>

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

// The counts an inspection reports. Fades are counted once per track even when
// two clips share a crossfade.
struct Counts {
    std::int64_t tracks = 0;
    std::int64_t audioClips = 0;
    std::int64_t midiClips = 0;
    std::int64_t fades = 0;
    std::int64_t markers = 0;
    std::int64_t tempoPoints = 0;
    std::int64_t poolFiles = 0;
    std::int64_t missingMedia = 0;
    std::int64_t videoClips = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Counts& c) {
        return out << "tracks " << c.tracks << ", audio " << c.audioClips << ", MIDI " << c.midiClips << ", fades "
                   << c.fades << ", markers " << c.markers << ", tempo " << c.tempoPoints << ", pool " << c.poolFiles
                   << ", missing " << c.missingMedia << ", video " << c.videoClips;
    }
};

Counts countsOf(const QRBSession& session) {
    Counts counts;
    counts.tracks = static_cast<std::int64_t>(session.tracks.size());
    std::set<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> fades;
    for (const auto& track : session.tracks) {
        counts.audioClips += static_cast<std::int64_t>(track.clips.size());
        counts.midiClips += static_cast<std::int64_t>(track.midiClips.size());
        for (const auto& clip : track.clips) {
            for (const auto& fade : clip.fades) fades.emplace(track.name, fade.direction, fade.start, fade.duration);
        }
    }
    counts.fades = static_cast<std::int64_t>(fades.size());
    counts.markers = static_cast<std::int64_t>(session.markers.size());
    counts.tempoPoints = static_cast<std::int64_t>(session.tempoMap.size());
    counts.poolFiles = static_cast<std::int64_t>(session.poolFiles.size());
    for (const auto& file : session.poolFiles) counts.missingMedia += PlatformFileSystem::isReadableAtPath(file.path) ? 0 : 1;
    counts.videoClips = static_cast<std::int64_t>(session.videoClips.size());
    return counts;
}

TEST(RPPRealProjectTests, EveryRealProjectConvertsIntoAValidDocumentForEveryTarget) {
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

// Counted from the project texts: every TRACK becomes a track, and a project
// whose tracks feed the master gains the "MASTER" routing folder; each item's
// playing take is one clip; items carry a fade-in and a fade-out each, except
// that two overlapping items on one track share one crossfade; a region is one
// marker made of two MARKER lines; a project without tempo envelope has the one
// tempo point of its TEMPO line; the media files are not beside the projects.
TEST(RPPRealProjectTests, InspectionCountsMatchWhatTheProjectsHold) {
    struct Case {
        const char* file;
        Counts want;
    };
    const Case cases[] = {
        {"shreyasgune-reaper_projects__dukh-central.rpp", {4, 2, 0, 4, 0, 1, 2, 2, 0}},
        // Four items, each playing its take "01-201205_2144.wav"; four distinct take files.
        {"201205_1424__test.rpp", {3, 4, 0, 8, 0, 1, 4, 4, 0}},
        // The .m4a inside <SOURCE VIDEO is audio; the second track's short item lies inside its long one.
        {"fiction1__sounds.rpp", {3, 3, 0, 5, 0, 1, 2, 2, 0}},
        // Two regions (four MARKER lines); three items on three tracks.
        {"12spk-measure__audio.rpp", {5, 3, 0, 6, 2, 1, 3, 3, 0}},
        // colors.mp4 is a video clip on a video track, beside two MP3 items.
        {"ReaShader__test.rpp", {4, 3, 0, 6, 0, 1, 3, 3, 1}},
        // One MIDI track (no master feed) with 61 MIDI items and five tempo points; its fades are zero-length.
        {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", {1, 0, 61, 0, 0, 5, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(countsOf(convertFile(kProjects / c.file).session), c.want);
    }
}

TEST(RPPRealProjectTests, TempoPointsBecomeTicksAndBarsExactly) {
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
    // 85 <SOURCE VIDEO chunks of this project point to .m4a files.
    const auto converted = convertFile(kProjects / "not_smile__bgm.rpp");
    EXPECT_TRUE(converted.session.videoClips.empty());
    for (const auto& file : converted.session.poolFiles) EXPECT_EQ(file.mediaKind, QRBMediaKind::audio) << file.path;
    for (const auto& track : converted.session.tracks) EXPECT_NE(track.kindRawValue(), "video") << track.name;
    EXPECT_EQ(countsOf(converted.session).audioClips, 206);
}

TEST(RPPRealProjectTests, MetaEventsOfXBlocksAreNotReportedAsDroppedSysEx) {
    const auto converted = convertFile(kProjects / "yarg-reaper-template__YARG.rpp");
    std::vector<std::string> categories;
    for (const auto& entry : converted.report.entries) categories.push_back(entry.category);
    EXPECT_THAT(categories, Not(Contains("MIDI SysEx")));
    EXPECT_THAT(categories, Contains("MIDI meta events"));
}

TEST(RPPRealProjectTests, RegionNumberZeroIsCarriedUnnumbered) {
    const auto session = convertFile(kProjects / "tears_dont_fall__project.rpp").session;
    EXPECT_EQ(session.markers.size(), 16u);
    const auto unnumbered = std::count_if(session.markers.begin(), session.markers.end(),
                                          [](const QRBMarker& m) { return !m.number; });
    EXPECT_GE(unnumbered, 1);
}

TEST(RPPRealProjectTests, ATruncatedProjectConvertsWhatWasReadAndSaysHowFar) {
    const auto bytes = PlatformFileIO::readFile(kProjects / "shreyasgune-reaper_projects__dukh-central.rpp");
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text.resize(text.find("<ITEM", text.find("<ITEM") + 1));  // cut before the second item
    const RPPProject project = loadRPPProjectFromText(text);
    RPPPreflightReport report;
    const auto session = convertRPPToQRB(project, kProjects.string(), TrackDataOptions{}, std::nullopt, report);
    EXPECT_EQ(countsOf(session).audioClips, 1);
    const auto truncated = std::find_if(report.entries.begin(), report.entries.end(),
                                        [](const auto& entry) { return entry.category == "Truncated project"; });
    ASSERT_NE(truncated, report.entries.end());
    EXPECT_EQ(truncated->severity, RPPPreflightReport::Entry::Severity::warning);
    EXPECT_THAT(truncated->message, ::testing::HasSubstr("(2 track(s) with 1 item(s))"));
}

}  // namespace
