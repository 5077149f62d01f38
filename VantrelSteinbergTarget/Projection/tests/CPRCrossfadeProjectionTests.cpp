// Crossfades of a document as the Cubase/Nuendo writer nests them: which neighbouring
// clips the projection joins, how it makes them overlap, the curve each crossfade
// keeps, and what it says about a crossfade it cannot join. On synthetic sequences
// and on documents of the three readers.
#include "VantrelSteinbergTarget/Projection/CPRAudioClipProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergTarget/Projection/tests/CPRRealDocuments.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using QRBToSteinbergAudioAdapter::Crossfade;
using ::testing::HasSubstr;

// A plain crossfade with no form, mid or slope set. The pairing test expects such a fade to join
// clips with an equal-power curve and a mid of 0.5.
QRBFade crossfadeAt(std::int64_t start, std::int64_t duration) {
    return QRBFade{.direction = "crossfade", .start = start, .duration = duration};
}

// Two clips meeting at 96000, each carrying a crossfade from 95000 over 2000 samples.
std::vector<QRBNestedClip> meetingPair() {
    // The earlier clip reads its media from the first sample for 48000 samples; the media tests
    // below rely on this length.
    QRBNestedClip left{.name = "L", .sourceFile = "/m/L.wav", .start = 48000, .end = 96000, .sourceIn = 0};
    // The source offset of 5000 leaves room to start this clip earlier: moving its start from
    // 96000 back to 95000 takes 1000 samples and leaves 4000.
    QRBNestedClip right{.name = "R", .sourceFile = "/m/R.wav", .start = 96000, .end = 144000, .sourceIn = 5000};
    // Both clips hold the same crossfade, start and duration alike, since pairing needs the two
    // sides to agree. Its window ends at 95000 + 2000 = 97000.
    left.fades = {crossfadeAt(95000, 2000)};
    right.fades = {crossfadeAt(95000, 2000)};
    return {left, right};
}

// Pairing edits the clips in place and returns the joined crossfades, so each case checks both the
// returned map and the pair's bounds.
TEST(CPRCrossfadePairing, NeighbouringClipsAreJoinedOnlyWhereTheDocumentJoinsThem) {
    struct Case {
        // Shown in the trace when a case fails, so it should name the one condition that the case
        // varies.
        const char* what;
        // Applied to a fresh pair before pairing, so a case spells out just its difference from
        // two clips that join.
        std::function<void(std::vector<QRBNestedClip>&)> change;
        bool inactivePlaylist;
        std::vector<std::int64_t> lanes;  // empty: every clip on the main lane
        // Empty when the pair must not be joined; the bounds below must then be those the clips
        // had before the call.
        std::optional<Crossfade> expected;
        // The pair's bounds after pairing: left end, right start, right source offset.
        std::int64_t leftEnd, rightStart, rightSourceIn;
    };
    const auto none = [](std::vector<QRBNestedClip>&) {};
    const std::vector<Case> cases = {
        {"meeting clips overlap over the whole crossfade", none, false, {},
         Crossfade{.curve = "equal_power", .mid = 0.5, .start = 95000}, 97000, 95000, 4000},
        {"too little source before the later clip", [](auto& c) { c[1].sourceIn = 500; }, false, {},
         std::nullopt, 96000, 96000, 500},
        {"the later clip's crossfade starts one sample later",
         [](auto& c) { c[1].fades[0].start = 95001; }, false, {}, std::nullopt, 96000, 96000, 5000},
        {"the later clip has no crossfade", [](auto& c) { c[1].fades.clear(); }, false, {}, std::nullopt, 96000,
         96000, 5000},
        {"the later clip has no source file", [](auto& c) { c[1].sourceFile.reset(); }, false, {}, std::nullopt,
         96000, 96000, 5000},
        {"a crossfade far from the later clip's start", [](auto& c) {
             // The crossfade is moved in both clips, so the two sides still agree and the distance
             // alone prevents the join: the window 10000 to 12000 ends long before the clips meet
             // at 96000.
             c[0].fades[0].start = 10000;
             c[1].fades[0].start = 10000;
         },
         false, {}, std::nullopt, 96000, 96000, 5000},
        {"the same in a playlist that does not play: its first crossfade counts, then the edges fail",
         [](auto& c) {
             // The window 10000 to 12000 lies wholly before the earlier clip's start at 48000, so
             // even a crossfade taken without regard to its window cannot span the edges of this
             // pair.
             c[0].fades[0].start = 10000;
             c[1].fades[0].start = 10000;
         },
         true, {}, std::nullopt, 96000, 96000, 5000},
        {"a playlist that does not play takes the first crossfade whatever its window",
         [](auto& c) { c[0].fades.insert(c[0].fades.begin(), crossfadeAt(95000, 2000)); }, true, {},
         Crossfade{.curve = "equal_power", .mid = 0.5, .start = 95000}, 97000, 95000, 4000},
        {"an empty crossfade", [](auto& c) {
             // Zeroed on both sides so that they still match; what is left is a window that covers
             // no samples.
             c[0].fades[0].duration = 0;
             c[1].fades[0].duration = 0;
         },
         false, {}, std::nullopt, 96000, 96000, 5000},
        {"a pair on a take lane", none, false, {1, 1}, std::nullopt, 96000, 96000, 5000},
        {"a main-lane clip beside a take", none, false, {0, 2}, std::nullopt, 96000, 96000, 5000},
        {"a mid past 1 is 1", [](auto& c) { c[0].fades[0].crossfadeMid = 1.7; }, false, {},
         Crossfade{.curve = "equal_power", .mid = 1.0, .start = 95000}, 97000, 95000, 4000},
        {"a negative mid is 0", [](auto& c) { c[0].fades[0].crossfadeMid = -0.2; }, false, {},
         Crossfade{.curve = "equal_power", .mid = 0.0, .start = 95000}, 97000, 95000, 4000},
        {"a mid that is not a number is 0",
         [](auto& c) { c[0].fades[0].crossfadeMid = std::numeric_limits<double>::quiet_NaN(); }, false, {},
         Crossfade{.curve = "equal_power", .mid = 0.0, .start = 95000}, 97000, 95000, 4000},
        {"a form gives equal gain without a mid", [](auto& c) {
             // Both a form and a mid are given to show which wins: the expected crossfade is equal
             // gain with form 3, and the 0.3 is dropped.
             c[0].fades[0].crossfadeForm = 3;
             c[0].fades[0].crossfadeMid = 0.3;
         },
         false, {}, Crossfade{.curve = "equal_gain", .form = 3, .start = 95000}, 97000, 95000, 4000},
        {"an equal-gain slope", [](auto& c) { c[0].fades[0].curveSlope = "equal_gain"; }, false, {},
         Crossfade{.curve = "equal_gain", .start = 95000}, 97000, 95000, 4000},
        {"clips that already overlap keep their bounds", [](auto& c) {
             // The bounds already equal the window 95000 to 97000, so nothing has to move. That is
             // why a source offset of 0 does not prevent the join here, while 500 did where 1000
             // samples were needed.
             c[0].end = 97000;
             c[1].start = 95000;
             c[1].sourceIn = 0;
         },
         false, {}, Crossfade{.curve = "equal_power", .mid = 0.5, .start = 95000}, 97000, 95000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because both the case's change and the pairing alter the
        // clips.
        auto clips = meetingPair();
        c.change(clips);
        // An empty lane list is passed as a null pointer, which stands for every clip being on the
        // main lane; otherwise there is one lane per clip, in clip order.
        const auto paired =
            QRBToSteinbergAudioAdapter::pairCrossfades(clips, c.inactivePlaylist, c.lanes.empty() ? nullptr : &c.lanes);
        if (c.expected) {
            // The key is the index of the later clip of the pair, here 1. Comparing whole maps
            // also rules out an entry for the earlier clip.
            EXPECT_EQ(paired, (std::map<std::size_t, Crossfade>{{1, *c.expected}}));
        } else {
            EXPECT_TRUE(paired.empty());
        }
        // Checked whether or not the pair was joined: a refused pair must not be left half moved.
        // With a source offset of 500, for example, the bounds stay at 96000 and 96000 and the
        // offset at 500.
        EXPECT_EQ(clips[0].end, c.leftEnd);
        EXPECT_EQ(clips[1].start, c.rightStart);
        EXPECT_EQ(clips[1].sourceIn, c.rightSourceIn);
    }
}

// The exact positions move with the whole ones: the writer places clips by them.
TEST(CPRCrossfadePairing, TheExactPositionsMoveWithTheClips) {
    auto clips = meetingPair();
    // The fractions are chosen so that shifting by the whole-sample distance would show. The later
    // clip moves from 96000.4 to 95000, which is 1000.4 samples, and its source goes from 5000.4
    // to 4000.0; a shift of 1000 would leave 4000.4.
    clips[0].exactEndSamples = 95999.6;
    clips[1].exactStartSamples = 96000.4;
    clips[1].exactSourceInSamples = 5000.4;
    // The positions below move as part of a join, so the test stops here if the pair was not
    // joined.
    ASSERT_EQ(QRBToSteinbergAudioAdapter::pairCrossfades(clips, false).size(), 1u);
    EXPECT_DOUBLE_EQ(*clips[0].exactEndSamples, 97000.0);
    EXPECT_DOUBLE_EQ(*clips[1].exactStartSamples, 95000.0);
    EXPECT_NEAR(*clips[1].exactSourceInSamples, 4000.0, 1e-6) << "the source at the crossfade's start";
}

// Wraps the clips in a mono audio track without playlists, so the projected clips are found in the
// result's own clip list and not in versions.
QRBTrack trackOf(std::vector<QRBNestedClip> clips) {
    QRBTrack track;
    track.name = "Vox";
    track.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    track.format = "mono";
    track.clips = std::move(clips);
    return track;
}

// Runs the clip projection at 48000 Hz, which is why the tests divide sample positions by 48000.
// The context holds just the address of the session, so the session must live through the call;
// the colour registry is new each time and carries nothing from one projection to the next.
QRBToSteinbergAudioAdapter::Result project(const QRBTrack& track) {
    static const QRBSession session;
    ColourRegistry colours;
    const QRBToSteinbergAudioAdapter::Context context{.sampleRate = 48000, .session = &session};
    return QRBToSteinbergAudioAdapter::projectAudioClips(track, "Vox", "mono", context, colours);
}

// Three clips joined by two crossfades: the later two carry the crossfade from the clip
// before; presets inside the chain give way (the writer nests only plain crossfades),
// the outer edges keep theirs.
TEST(CPRCrossfadeProjection, AChainOfCrossfadesReachesTheClipsAttributes) {
    auto clips = meetingPair();
    QRBNestedClip third{.name = "T", .sourceFile = "/m/T.wav", .start = 144000, .end = 192000, .sourceIn = 48000};
    // The crossfade spans 143000 to 145000 around the meeting point at 144000, and the source
    // offset of 48000 leaves ample room for the start to move back by 1000.
    third.fades = {crossfadeAt(143000, 2000), QRBFade{.direction = "fade_out", .start = 192000, .duration = 4800,
                                                      .shape = 2.0}};
    // The middle clip now holds one crossfade for each neighbour, each equal to the one in that
    // neighbour.
    clips[1].fades.push_back(crossfadeAt(143000, 2000));
    // This fade-in and the fade-out after it sit on edges that the two crossfades take over, so
    // neither may reach the middle clip's attributes.
    clips[1].fades.push_back(QRBFade{.direction = "fade_in", .start = 96000, .duration = 480, .shape = 1.0});
    clips[1].fades.push_back(QRBFade{.direction = "fade_out", .start = 144000, .duration = 480, .shape = -1.0});
    // Set on both sides of the first crossfade and not on the second, so the two joins must come
    // out with different curves and a mix-up between them would show.
    clips[1].fades[0].crossfadeForm = 2;
    clips[0].fades[0].crossfadeForm = 2;
    clips[0].fades.push_back(QRBFade{.direction = "fade_in", .start = 48000, .duration = 4800, .shape = 0.5});
    clips.push_back(third);

    const auto result = project(trackOf(clips));
    ASSERT_EQ(result.clips.size(), 3u);
    const auto& head = *result.clips[0].attributes;
    // A join is recorded on the later clip of its pair, so the head of the chain carries no curve
    // even though its end is crossfaded.
    EXPECT_FALSE(head.crossfadeCurve);
    EXPECT_EQ(head.fadeInShape, 6) << "the head's own fade-in is an outer edge";
    const auto& middle = *result.clips[1].attributes;
    EXPECT_EQ(middle.crossfadeCurve, "equal_gain");
    EXPECT_EQ(middle.crossfadeForm, 2);
    // The form makes this join equal gain, which goes without a mid; the equal-power join on the
    // last clip has one.
    EXPECT_FALSE(middle.crossfadeMid);
    EXPECT_FALSE(middle.fadeInShape);
    EXPECT_FALSE(middle.fadeOutShape);
    const auto& last = *result.clips[2].attributes;
    EXPECT_EQ(last.crossfadeCurve, "equal_power");
    EXPECT_EQ(last.crossfadeMid, 0.5);
    EXPECT_EQ(last.fadeOutShape, 8) << "the last clip's own fade-out is an outer edge";
    // Overlaps over each whole crossfade.
    EXPECT_DOUBLE_EQ(result.clips[0].startSeconds + result.clips[0].durationSeconds, 97000.0 / 48000);
    EXPECT_DOUBLE_EQ(result.clips[1].startSeconds, 95000.0 / 48000);
    EXPECT_DOUBLE_EQ(result.clips[1].sourceInSeconds, 4000.0 / 48000);
    // The middle clip is lengthened at both ends: it starts 1000 samples earlier for the first
    // crossfade and ends 1000 later for the second, so it runs from 95000 to 145000.
    EXPECT_DOUBLE_EQ(result.clips[1].startSeconds + result.clips[1].durationSeconds, 145000.0 / 48000);
    EXPECT_DOUBLE_EQ(result.clips[2].startSeconds, 143000.0 / 48000);
    // Exactly one note is expected although two presets were dropped from this clip, so the note
    // is given per clip and not per fade.
    EXPECT_THAT(result.notes, ::testing::ElementsAre(
                                  "Clip 'R' on 'Vox': fade preset next to a crossfade downgraded to the default shape "
                                  "because it is inside the crossfade chain rather than on an outer edge"));
}

// A mono 16-bit file of `frames` silent frames at 48 kHz.
void writeSilence(const std::filesystem::path& file, std::uint32_t frames) {
    // Writes the lowest byte first, as RIFF files need on any machine: 48000 in four bytes becomes
    // 80 BB 00 00 in hexadecimal.
    const auto word = [](std::ofstream& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::ofstream out(file, std::ios::binary);
    out << "RIFF";
    // The size counts what follows this field: 4 bytes for the form name, 24 for the format chunk,
    // 8 for the data chunk's header and two per frame. For 100 frames that is 236.
    word(out, 36 + frames * 2, 4);
    out << "WAVEfmt ";
    word(out, 16, 4);
    word(out, 1, 2);
    word(out, 1, 2);
    word(out, 48000, 4);
    // Bytes per second: 48000 frames of one channel at two bytes each. It must change along with
    // the rate, channel count or sample width.
    word(out, 96000, 4);
    word(out, 2, 2);
    word(out, 16, 2);
    out << "data";
    word(out, frames * 2, 4);
    out << std::string(frames * 2, '\0');
}

// A crossfade that cannot be joined is named, never lost without a word: a crossfade
// without a partner, a pair whose earlier clip is trimmed to the end of its media, and
// a pair whose earlier clip is skipped because its media ends before it starts.
TEST(CPRCrossfadeProjection, ACrossfadeThatIsNotWrittenIsNamed) {
    auto lone = meetingPair();
    // Without a matching crossfade in the later clip there is nothing to pair, so the remaining
    // one is reported under the name of the earlier clip.
    lone[1].fades.clear();
    auto result = project(trackOf(lone));
    ASSERT_EQ(result.clips.size(), 2u);
    // Holds both when the clip has no attributes and when it has attributes without a crossfade
    // curve.
    EXPECT_FALSE(result.clips[1].attributes && result.clips[1].attributes->crossfadeCurve);
    EXPECT_THAT(result.notes, ::testing::ElementsAre("Clip 'L' on 'Vox': its crossfade is written as an overlap "
                                                     "without the crossfade's curve"));

    // The process id keeps test processes that run at the same time from writing over each other's
    // media.
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-cpr-xf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        const char* what;
        std::uint32_t frames;       // of the earlier clip's media
        // How many clips the result must hold; a value of 1 also selects the case whose earlier
        // clip starts past its media.
        std::size_t placed;
        const char* note;
    };
    // The earlier clip needs 48000 frames as it stands, which 48500 can supply. Joining moves its
    // end to 97000, which asks for 49000 frames, so it is the lengthening that makes it too long.
    const std::vector<Case> cases = {
        {"the earlier clip runs past its media once lengthened", 48500, 2,
         "Clip 'R' on 'Vox': its crossfade with the clip before is not written because a clip of the pair was "
         "trimmed to the end of its media; the clips overlap with their own fades"},
        {"the earlier clip starts past the end of its media", 100, 1,
         "Clip 'R' on 'Vox': its crossfade with the clip before is not written because the clip before was "
         "skipped; the clips overlap with their own fades"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto media = folder / "L.wav";
        // The same path is rewritten for each case; opening the stream truncates what the previous
        // case left there.
        writeSilence(media, c.frames);
        auto clips = meetingPair();
        clips[0].sourceFile = media.string();
        // A source offset of 1000 in a file of 100 frames leaves nothing to play, so the clip is
        // skipped instead of trimmed.
        if (c.placed == 1) clips[0].sourceIn = 1000;
        result = project(trackOf(clips));
        ASSERT_EQ(result.clips.size(), c.placed);
        // The last clip is the later one of the pair in both cases, whether or not the earlier one
        // was placed.
        EXPECT_FALSE(result.clips.back().attributes && result.clips.back().attributes->crossfadeCurve);
        // Looks for the one note among any others, so further notes about the same clips do not
        // fail the test.
        EXPECT_THAT(result.notes, ::testing::Contains(std::string(c.note)));
    }
    std::filesystem::remove_all(folder);
}

// Documents of the three readers: every crossfade the document lays between two clips
// (it sits in both) is a crossfade of the projected track, and none is named as lost.
// (No Cubase project at hand holds a crossfade.)
TEST(CPRCrossfadeProjection, TheCrossfadesOfRealDocumentsAreJoined) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Source {
        const char* kind;
        const char* file;
        // Counts joins between two clips, not the fade entries in the document, of which there are
        // two per join.
        std::size_t crossfades;
    };
    const std::vector<Source> sources = {
        {"rpp", "exvertus-reaper-projects__test_track.rpp", 14},
        {"rpp", "exvertus-reaper-projects__track2.rpp", 5},
        {"rpp", "not_smile__bgm.rpp", 14},
        {"rpp", "shreyasgune-reaper_projects__episode1.rpp", 2},
        {"ptx", "LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", 34},
        {"ptx", "Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 49},
        {"cpr", "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr", 0},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.file);
        const auto path = SharedFixtures::corpusFile(source.kind, source.file);
        const QRBSession session = CPRRealDocuments::documentOf(source.kind, path);
        std::size_t inDocument = 0;
        for (const auto& track : session.tracks)
            for (const auto& clip : track.clips)
                for (const auto& fade : clip.fades) inDocument += fade.direction == "crossfade";
        // Each crossfade sits in both of its clips, so 34 joins give 68 entries. This checks the
        // document as read before the projection is judged by it.
        EXPECT_EQ(inDocument, 2 * source.crossfades);
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr", .planning = true});
        std::size_t joined = 0;
        for (const auto& track : projected.spec.audioTracks) {
            // The curve is held by the later clip of a pair alone, so this sum counts each join
            // once and compares directly with the expected number.
            for (const auto& clip : track.clips) joined += clip.attributes && clip.attributes->crossfadeCurve;
            for (const auto& version : track.versions)
                for (const auto& clip : version.clips) joined += clip.attributes && clip.attributes->crossfadeCurve;
        }
        EXPECT_EQ(joined, source.crossfades);
        // The notes that the tests above expect for lone, trimmed and skipped pairs each contain
        // this word, so a warning with such wording fails here.
        for (const auto& warning : projected.warnings)
            EXPECT_THAT(warning, ::testing::Not(HasSubstr("crossfade")));
    }
}

}  // namespace

namespace {

// Pro Tools sessions with fades: every fade-in and fade-out of a clip that plays reaches
// its projected clip with the document's length (clips in document order on tracks
// without versions; a clip joined by a crossfade keeps its own outer fades).
TEST(CPRCrossfadeProjection, TheFadesOfProToolsSessionsReachTheirClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Source {
        const char* file;
        // The number of fade-ins and fade-outs compared, leaving out crossfades and tracks with
        // versions.
        std::size_t fades;
    };
    const std::vector<Source> sources = {
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", 425},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 4},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.file);
        const auto session = PTXToQRBAdapter::convert({.sessionURL = SharedFixtures::corpusFile("ptx", source.file)}).session;
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr", .planning = true});
        // The pointers refer to tracks inside the projected result, which must stay alive and
        // unchanged while the map is in use.
        std::map<std::string, const CPRAudioTrackSpec*> written;
        for (const auto& track : projected.spec.audioTracks) written[track.name] = &track;
        const double rate = static_cast<double>(session.sampleRate);
        std::size_t checked = 0;
        for (const auto& track : session.tracks) {
            const auto spec = written.find(track.name);
            // The lookup is tested before the entry is read, so the order of these conditions
            // matters. Tracks with versions are passed over because their clips do not line up one
            // to one with the document's list.
            if (track.kind != QRBTrackKind::audio || spec == written.end() || !spec->second->versions.empty()) continue;
            // Clips are matched by position below, which is valid only if none was skipped or
            // added.
            ASSERT_EQ(spec->second->clips.size(), track.clips.size()) << track.name;
            for (std::size_t k = 0; k < track.clips.size(); ++k) {
                const auto& attributes = spec->second->clips[k].attributes;
                for (const auto& fade : track.clips[k].fades) {
                    if (fade.direction != "fade_in" && fade.direction != "fade_out") continue;
                    ASSERT_TRUE(attributes) << track.name << " clip " << k;
                    // The projected lengths are in seconds; multiplying by the session's rate
                    // brings them back to samples for the comparison.
                    const double length = fade.direction == "fade_in" ? attributes->fadeInLength : attributes->fadeOutLength;
                    // The exact length is preferred where the document has one, and the
                    // whole-sample length serves otherwise. The tolerance absorbs the rounding of
                    // the trip through seconds.
                    EXPECT_NEAR(length * rate, fade.exactDurationSamples.value_or(static_cast<double>(fade.duration)), 1e-6);
                    ++checked;
                }
            }
        }
        // Guards against a test that passes by comparing nothing: tracks not found by name are
        // passed over silently above and would show up here as a lower count.
        EXPECT_EQ(checked, source.fades);
    }
}

}  // namespace
