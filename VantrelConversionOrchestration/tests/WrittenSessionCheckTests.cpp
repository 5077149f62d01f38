// The check of a written session read back against the document it was written
// from: what a listener would miss is named, what only looks different (a clip
// split into its channels, a file converted to WAV, a layer moved to a track of
// its own, another sample rate) is not.
#include "VantrelConversionOrchestration/WrittenSessionCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

QRBNestedClip clip(std::string name, std::int64_t start, std::optional<std::string> file) {
    QRBNestedClip c;
    c.name = std::move(name);
    c.start = start;
    c.end = start + 48'000;
    c.sourcePoolID = std::move(file);
    return c;
}

QRBPoolFile file(std::string id, std::string path) {
    QRBPoolFile f;
    f.id = std::move(id);
    f.path = std::move(path);
    return f;
}

// Two clips on one track, a clip of an inactive playlist and a marker, at 48 kHz.
QRBSession sourceSession() {
    QRBSession s;
    s.sampleRate = 48'000;
    s.poolFiles = {file("a", R"(C:\Takes\Intro.mp3)"), file("b", "/Audio/Vox.wav")};
    QRBTrack track;
    track.name = "Vox";
    track.clips = {clip("Intro", 0, "a"), clip("Vox", 96'000, "b"), clip("Old take", 500'000, "b")};
    track.clips[2].playlistName = "Vox.01";
    track.playlistOrder = std::vector<std::string>{"Vox", "Vox.01"};
    track.activePlaylistIndex = 0;
    track.clips[0].playlistName = "Vox";
    s.tracks = {track};
    QRBMarker marker;
    marker.name = "Verse";
    marker.position = 96'000;
    s.markers = {marker};
    return s;
}

// The session as a target writes it: each clip split into its channels, the MP3
// converted to a WAV of the same name, the second clip on a track of its own.
QRBSession writtenSession() {
    QRBSession s;
    s.sampleRate = 48'000;
    s.poolFiles = {file("p0", "/Session/Audio Files/Intro.wav"), file("p1", "/Audio/Vox.L.wav"),
                   file("p2", "/Audio/Vox.R.wav")};
    QRBTrack vox;
    vox.name = "Vox";
    vox.clips = {clip("Intro.L", 0, "p0"), clip("Intro.R", 0, "p0")};
    QRBTrack lane;
    lane.name = "Vox_Lane02";
    lane.clips = {clip("Vox.L", 96'000, "p1"), clip("Vox.R", 96'000, "p2")};
    s.tracks = {vox, lane};
    QRBMarker marker;
    marker.name = "Verse";
    marker.position = 96'000;
    s.markers = {marker};
    return s;
}

TEST(WrittenSessionCheck, WhatOnlyLooksDifferentIsNoDifference) {
    EXPECT_THAT(WrittenSessionCheck::differences(sourceSession(), writtenSession()), ElementsAre());
    // Another sample rate: positions compare in time.
    auto at96k = writtenSession();
    at96k.sampleRate = 96'000;
    for (auto& track : at96k.tracks)
        for (auto& c : track.clips) c.start *= 2, c.end *= 2;
    at96k.markers[0].position *= 2;
    EXPECT_THAT(WrittenSessionCheck::differences(sourceSession(), at96k), ElementsAre());
}

TEST(WrittenSessionCheck, EachLossIsNamed) {
    struct Case {
        const char* what;
        std::function<void(QRBSession&)> change;
        const char* named;
    };
    const Case cases[] = {
        {"a clip gone", [](QRBSession& s) { s.tracks[1].clips.clear(); },
         "has no clip at 2.000 s where track 'Vox' plays clip 'Vox' of 'Vox.wav'"},
        {"a clip two samples late", [](QRBSession& s) { s.tracks[0].clips = {clip("Intro", 2, "p0")}; },
         "has no clip at 0.000 s where track 'Vox' plays clip 'Intro'"},
        // A pool whose folders did not read back: the clips are there, playing nothing.
        {"clips without their file",
         [](QRBSession& s) {
             s.poolFiles.clear();
             for (auto& track : s.tracks)
                 for (auto& c : track.clips) c.sourcePoolID.reset();
         },
         "4 clip(s) of the written session, read back, play no media file of its pool."},
        {"a file gone from the pool", [](QRBSession& s) { s.poolFiles.erase(s.poolFiles.begin()); },
         "The media file 'Intro.mp3' that the source's clips play is not in the written session's pool"},
        {"a marker gone", [](QRBSession& s) { s.markers.clear(); }, "The marker 'Verse' at 2.000 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = writtenSession();
        c.change(written);
        const auto lines = WrittenSessionCheck::differences(sourceSession(), written);
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.front(), HasSubstr(c.named));
    }
}

TEST(WrittenSessionCheck, ManyLossesAreNamedFiveTimesThenCounted) {
    QRBSession source;
    QRBTrack track;
    track.name = "Hits";
    for (int i = 0; i < 8; ++i) track.clips.push_back(clip("Hit " + std::to_string(i), i * 10'000, std::nullopt));
    source.tracks = {track};
    QRBSession written;
    written.tracks.resize(1);
    written.tracks[0].name = "Hits";
    const auto lines = WrittenSessionCheck::differences(source, written);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_THAT(lines[4], HasSubstr("clip 'Hit 4'"));
    EXPECT_EQ(lines[5], "3 more clip differences (8 in all).");
}

// A difference the conversion already reported is that report's and is not said
// again; one it did not report is a line naming the track and both values.
TEST(WrittenSessionCheck, WhatTheConversionReportedIsCountedAndTheRestIsSaid) {
    QRBSession source = sourceSession();
    source.tracks[0].volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.0}};
    source.tracks[0].output = "Vox Bus";
    QRBTrack bus;
    bus.name = "Vox Bus";
    bus.setKindRawValue("aux");
    bus.input = "Vox Bus";
    source.tracks.push_back(bus);
    source.buses = {QRBBus{.name = "Vox Bus"}};
    QRBSession written = writtenSession();
    written.tracks[0].volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 1.96}};
    const std::vector<std::string> reported = {
        "Group track 'Vox Bus' (stereo) not written: what is routed to it plays through the main output"};
    const auto findings = WrittenSessionCheck::check(source, written, SessionFormat::cpr, reported);
    EXPECT_EQ(findings.reported, 2u);  // the group track, and the output of 'Vox' that passed it
    EXPECT_THAT(findings.warnings, ElementsAre("The volume of track 'Vox' is +1.96 dB in the written session, read back, "
                                               "instead of +0.00 dB."));
    // Nothing reported: every difference is said.
    EXPECT_EQ(WrittenSessionCheck::check(source, written, SessionFormat::cpr, {}).warnings.size(), 3u);
}

}  // namespace
