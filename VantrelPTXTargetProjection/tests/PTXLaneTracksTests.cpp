/*
 * Checks how a track whose clips overlap in ways one playlist cannot hold is divided into several
 * lane tracks. Tracks go through splitPTXLaneTracks, which returns the resulting tracks along with
 * an expansion record for each one it divided. The cases settle which overlaps count, what the
 * added tracks inherit and how folders come to list them. The last test takes the crossfades of a
 * single clip and turns them into plain fades at its head or tail, as needed once its partner sits
 * on another track.
 */
#include "VantrelPTXTargetProjection/PTXLaneTracks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

QRBFade fade(std::string direction, std::int64_t start, std::int64_t duration) {
    return QRBFade{.direction = std::move(direction), .start = start, .duration = duration};
}

// The source file is named after the start, so clips starting at different places play different
// files. The clip itself has no name.
QRBNestedClip clip(std::int64_t start, std::int64_t end, std::vector<QRBFade> fades = {}) {
    return QRBNestedClip{.sourceFile = "f" + std::to_string(start), .start = start, .end = end, .fades = std::move(fades)};
}

QRBTrack track(const char* name, std::vector<QRBNestedClip> clips) {
    return QRBTrack{.name = name, .clips = std::move(clips)};
}

std::vector<std::string> names(const std::vector<QRBTrack>& tracks) {
    std::vector<std::string> out;
    for (const auto& t : tracks) out.push_back(t.name);
    return out;
}

TEST(PTXLaneTracksTest, OverlapsThatOnePlaylistCannotHoldBecomeLaneTracks) {
    struct Case {
        const char* name;
        QRBTrack in;
        std::vector<std::string> wantNames;
        // One entry per divided track, counting the original as a lane; empty when the track stays
        // whole.
        std::vector<std::int64_t> wantLaneCounts;
    };
    // The clips overlap from 50 to 100 without a crossfade, which would normally divide the track.
    // One clip naming a playlist is enough to prevent it.
    auto withPlaylistName = track("P", {clip(0, 100), clip(50, 150)});
    withPlaylistName.clips[1].playlistName = "Take 2";
    auto midi = track("M", {clip(0, 100), clip(50, 150)});
    // A single default MIDI clip keeps the track whole, whatever its audio clips do.
    midi.midiClips.push_back(QRBMIDIClip{});
    auto twoPlaylists = track("O", {clip(0, 100), clip(50, 150)});
    // Two names in the order keep the track whole. A single name does not, as the Gtr track in the
    // next test shows.
    twoPlaylists.playlistOrder = std::vector<std::string>{"O", "O.1"};
    // A stereo clip played from one mono file per row, and a stereo file's clip
    // read as one copy per row: neither overlaps itself.
    const auto onRow = [](QRBNestedClip c, std::int64_t row, std::string file, std::int64_t sourceChannel = 0) {
        // Row and source channel are separate: a split-mono pair uses two files, both from channel
        // 0, while the copies of a stereo file share one file and read channels 0 and 1.
        c.chanTargetLane = row;
        c.sourceFile = std::move(file);
        c.chanSourceStart = sourceChannel;
        return c;
    };
    auto stereo = [](QRBTrack t) {
        t.format = "stereo";
        return t;
    };
    const auto splitMono = stereo(track("L", {onRow(clip(0, 100), 0, "Gtr.L.wav"), onRow(clip(0, 100), 1, "Gtr.R.wav")}));
    // The last clip has no row and overlaps both mono clips. Two lanes are expected and not three,
    // because the mono pair stays together in one.
    const auto splitMonoUnderAClip =
        stereo(track("Y", {onRow(clip(0, 100), 0, "Gtr.L.wav"), onRow(clip(0, 100), 1, "Gtr.R.wav"), clip(50, 150)}));
    const auto channelCopies =
        stereo(track("C", {onRow(clip(0, 100), 0, "Pad.wav", 0), onRow(clip(0, 100), 1, "Pad.wav", 1)}));
    // Split-mono pairs crossfading with the next pair: each row holds a crossfaded
    // neighbour pair. A pair whose next clip overlaps on one row without a crossfade
    // still divides the track.
    const auto xf = [](std::int64_t start, std::int64_t duration) {
        return std::vector<QRBFade>{fade("crossfade", start, duration)};
    };
    // Clips of one stereo take on both rows, the left from <take>.L.wav, the right from <take>.R.wav.
    const auto pair = [&](const std::string& take, QRBNestedClip left, QRBNestedClip right) {
        return std::vector<QRBNestedClip>{onRow(std::move(left), 0, take + ".L.wav"), onRow(std::move(right), 1, take + ".R.wav")};
    };
    const auto tracked = [&](const char* name, std::vector<std::vector<QRBNestedClip>> pairs, std::vector<QRBNestedClip> more = {}) {
        std::vector<QRBNestedClip> clips;
        // Pairs are laid out one after another, left before right, followed by the clips without a
        // row.
        for (auto& p : pairs) clips.insert(clips.end(), p.begin(), p.end());
        clips.insert(clips.end(), more.begin(), more.end());
        return stereo(track(name, std::move(clips)));
    };
    // A and B both carry their crossfade from 90 to 100. The one between B and C, from 195 to 200,
    // is carried by C alone, so one side is enough.
    const auto crossfadedPairs = tracked("XP", {pair("A", clip(0, 100, xf(90, 10)), clip(0, 100, xf(90, 10))),
                                                pair("B", clip(90, 200, xf(90, 10)), clip(90, 200, xf(90, 10))),
                                                pair("C", clip(195, 300, xf(195, 5)), clip(195, 300, xf(195, 5)))});
    // The left row crossfades from 90 to 100, but the right row has the same overlap without a
    // crossfade. That one row is enough to divide the whole track.
    const auto oneRowWithoutCrossfade = tracked("XN", {pair("A", clip(0, 100, xf(90, 10)), clip(0, 100)),
                                                       pair("B", clip(90, 200, xf(90, 10)), clip(90, 200))});
    // The added clip from 20 to 60 lies under no crossfade and meets A on both rows, so the
    // crossfades between the pairs do not keep the track whole.
    const auto crossfadedPairsUnderAClip = tracked("XU", {pair("A", clip(0, 100, xf(90, 10)), clip(0, 100, xf(90, 10))),
                                                          pair("B", clip(90, 200, xf(90, 10)), clip(90, 200, xf(90, 10)))},
                                                   {clip(20, 60)});
    // Ends are exclusive, so clips from 0 to 100 and from 100 to 200 do not overlap. The three
    // stacked clips all sound together from 20 to 100 and need three lanes. In the case of a plain
    // overlap after a crossfaded pair, the overlap from 150 to 200 has no crossfade and calls for
    // a second lane.
    const Case kCases[] = {
        {"split-mono clip", splitMono, {"L"}, {}},
        {"split-mono pairs crossfading with the next pairs", crossfadedPairs, {"XP"}, {}},
        {"split-mono pairs overlapping on one row without a crossfade", oneRowWithoutCrossfade, {"XN", "XN_Lane02"}, {2}},
        {"crossfaded split-mono pairs under a clip of both rows", crossfadedPairsUnderAClip, {"XU", "XU_Lane02"}, {2}},
        {"split-mono clip under a clip of both rows", splitMonoUnderAClip, {"Y", "Y_Lane02"}, {2}},
        {"a stereo file's clip as one copy per row", channelCopies, {"C"}, {}},
        {"crossfaded pair", track("X", {clip(0, 100, {fade("crossfade", 50, 50)}), clip(50, 150)}), {"X"}, {}},
        // The second clip's crossfade joins it to the first; its plain overlap with the
        // third is no crossfade.
        {"a plain overlap after a crossfaded pair",
         track("Z", {clip(0, 100, {fade("crossfade", 90, 10)}), clip(90, 200, {fade("crossfade", 90, 10)}), clip(150, 250)}),
         {"Z", "Z_Lane02"}, {2}},
        {"plain overlap", track("G", {clip(0, 100), clip(50, 150)}), {"G", "G_Lane02"}, {2}},
        {"three stacked", track("S", {clip(0, 100), clip(10, 110), clip(20, 120)}), {"S", "S_Lane02", "S_Lane03"}, {3}},
        {"touching clips", track("T", {clip(0, 100), clip(100, 200)}), {"T"}, {}},
        {"a clip naming a playlist", withPlaylistName, {"P"}, {}},
        {"a MIDI clip", midi, {"M"}, {}},
        {"two playlists in the order", twoPlaylists, {"O"}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PTXLaneSplit split = splitPTXLaneTracks({c.in});
        EXPECT_EQ(names(split.tracks), c.wantNames);
        std::vector<std::int64_t> counts;
        for (const auto& e : split.expansions) counts.push_back(e.laneCount);
        EXPECT_EQ(counts, c.wantLaneCounts);
    }
}

TEST(PTXLaneTracksTest, LaneTracksInheritTheTrackAndFoldersListThem) {
    // Any two of these clips overlap, so every lane ends up with a single clip.
    auto gtr = track("Gtr", {clip(0, 100), clip(10, 110), clip(20, 120)});
    gtr.output = "Bus 1";
    gtr.playlistOrder = std::vector<std::string>{"Gtr"};
    gtr.activePlaylistIndex = 0;
    auto folder = track("Band", {});
    folder.kind = QRBTrackKind{QRBTrackKind::folder};
    folder.children = {"Gtr", "Bass"};
    // The folder comes before the track it lists, so its children have to be completed with lane
    // names that arise from a later track. The new names go right after the original, ahead of
    // "Bass", matching the order of the tracks.
    const PTXLaneSplit split = splitPTXLaneTracks({folder, gtr, track("Bass", {})});
    EXPECT_THAT(names(split.tracks), ElementsAre("Band", "Gtr", "Gtr_Lane02", "Gtr_Lane03", "Bass"));
    EXPECT_THAT(split.tracks[0].children, ElementsAre("Gtr", "Gtr_Lane02", "Gtr_Lane03", "Bass"));
    EXPECT_EQ(split.tracks[2].output, "Bus 1");
    // The playlist order and active index describe the original track's playlists, so an added
    // lane carries neither, although it takes over the output.
    EXPECT_FALSE(split.tracks[2].playlistOrder);
    EXPECT_FALSE(split.tracks[2].activePlaylistIndex);
    EXPECT_EQ(split.tracks[1].clips.size(), 1U);
    EXPECT_EQ(split.tracks[3].clips.front().start, 20);
}

TEST(PTXLaneTracksTest, CrossfadesOnLaneClipsBecomeHeadOrTailFades) {
    struct Case {
        const char* name;
        QRBNestedClip in;
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> want;  // direction, start, duration
    };
    // A converted fade keeps the crossfade's full length and is moved inside the clip: 5900 to
    // 6100 on a clip ending at 6000 becomes a fade-out from 5800 to 6000. The limit is the clip's
    // length less one sample, so 5000 shrinks to 999 and a one-sample clip gets no fade. Two fades
    // of 600 on 1001 samples exceed 1000 together and are scaled to 500 each. If scaling would
    // bring the fade-in to zero, it is dropped and the fade-out stays as it was.
    const Case kCases[] = {
        {"head", clip(5000, 6000, {fade("crossfade", 4900, 200)}), {{"fade_in", 5000, 200}}},
        {"tail", clip(5000, 6000, {fade("crossfade", 5900, 200)}), {{"fade_out", 5800, 200}}},
        {"longer than the clip", clip(5000, 6000, {fade("crossfade", 4000, 5000)}), {{"fade_in", 5000, 999}}},
        {"one-sample clip", clip(0, 1, {fade("crossfade", 0, 10)}), {}},
        {"both fit by scaling",
         clip(0, 1001, {fade("fade_in", 0, 600), fade("fade_out", 401, 600), fade("crossfade", 2000, 0)}),
         {{"fade_in", 0, 500}, {"fade_out", 501, 500}}},
        {"scaled fade-in would vanish",
         clip(0, 101, {fade("fade_in", 0, 1), fade("fade_out", 0, 5000), fade("crossfade", 0, 0)}),
         {{"fade_out", 0, 5000}}},
        {"no crossfade keeps what does not fit", clip(0, 10, {fade("fade_in", 0, 600), fade("fade_out", 0, 600)}),
         {{"fade_in", 0, 600}, {"fade_out", 0, 600}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> got;
        // Fades are compared in the order returned, so a change of order fails the test as well.
        for (const auto& f : convertLaneClipCrossfades(c.in).fades) got.emplace_back(f.direction, f.start, f.duration);
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
