/*
 * Tests the lookups over a QRBSession: the tempo it starts with, the MIDI source behind an id, and
 * the fades of its tracks as flat records. Two lookups come in a plain and a direct form, search
 * against index and records against count, and both forms must give the same answer. The tests
 * therefore hold each pair against one another as well as against fixed values. Each test builds
 * its own session, so they can run in any order.
 */
#include "VantrelCore/Rules/QRBSessionLookups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// The point with the lowest tick is picked first and checked for a usable tempo only afterwards.
// With 0 BPM at tick 0 and 99 BPM at tick 10 the result is the session tempo of 90, not 99: a
// later point never stands in for a bad first one.
TEST(QRBSessionLookups, InitialTempo) {
    // NaN compares false with everything, so a check such as bpm <= 0 alone would let it through.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<QRBTempoPoint> map;
        std::optional<double> tempo;
        double want;
    };
    const Case kCases[] = {
        {"nothing", {}, std::nullopt, 120.0},
        {"session tempo", {}, 90.0, 90.0},
        {"earliest point whatever the order", {{.tick = 960, .bpm = 100}, {.tick = 0, .bpm = 140}}, 90.0, 140.0},
        {"first of equal ticks", {{.tick = 0, .bpm = 100}, {.tick = 0, .bpm = 110}}, std::nullopt, 100.0},
        {"unusable earliest point falls back to the session tempo", {{.tick = 0, .bpm = 0}, {.tick = 10, .bpm = 99}},
         90.0, 90.0},
        {"then to 120", {{.tick = 0, .bpm = kNaN}, {.tick = 10, .bpm = 99}}, -5.0, 120.0},
        {"infinite session tempo", {}, std::numeric_limits<double>::infinity(), 120.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.tempoMap = c.map;
        session.tempo = c.tempo;
        // Exact comparison of doubles holds here because the wanted tempos are whole numbers.
        EXPECT_EQ(QRBSessionLookups::initialTempoBPM(session), c.want);
    }
}

TEST(QRBSessionLookups, FindMIDISource) {
    QRBSession session;
    session.midiSources = {{.id = "a", .name = "first"}, {.id = "b"}, {.id = "a", .name = "second"}};
    // The result points into the session's own list, and null means no such id. Of two sources
    // with id "a" the first wins, and case matters, so "A" finds nothing.
    const auto* found = QRBSessionLookups::findMIDISource(session, "a");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "first");
    EXPECT_EQ(QRBSessionLookups::findMIDISource(session, "A"), nullptr);
}

// The index answers every id as the search through the list does.
TEST(QRBSessionLookups, MIDISourceIndexAnswersAsTheSearch) {
    QRBSession session;
    // Holds what could make a map differ from a linear search: a repeated id, an empty id and two
    // ids that differ only in case.
    session.midiSources = {{.id = "a", .name = "first"}, {.id = "b"}, {.id = "a", .name = "second"},
                           {.id = ""}, {.id = "B", .name = "upper"}};
    const auto index = QRBSessionLookups::indexMIDISources(session);
    for (const char* id : {"a", "b", "B", "", "A", "c", "a "}) {
        SCOPED_TRACE(id);
        // Compares addresses, not contents, so the index must lead to the same element of the
        // list. For "A", "c" and "a " both sides must be null.
        EXPECT_EQ(QRBSessionLookups::findMIDISource(index, id), QRBSessionLookups::findMIDISource(session, id));
    }
    // The loop would also pass if both lookups chose the second "a"; this pins the first. The
    // index hands out addresses inside midiSources, so that list must outlive it and not be
    // reallocated while it is in use.
    EXPECT_EQ(QRBSessionLookups::findMIDISource(index, "a"), &session.midiSources[0]);
}

TEST(QRBSessionLookups, ReadFadesOncePerTrackDirectionStartAndDuration) {
    // The values differ from one another so that two mixed-up fields would show in the record
    // checks below.
    const QRBFade fadeIn{.direction = "fade_in", .start = 0, .duration = 480, .curveSlope = "s_curve", .shape = 0.5,
                         .curvature = -0.25, .crossfadeMid = 0.4, .exactDurationSamples = 480.5, .crossfadeForm = 2,
                         .presetType = "Equal Power", .region = "Take 1"};
    const QRBFade fadeOut{.direction = "fade_out", .start = 0, .duration = 480};
    QRBNestedClip first{.name = "a", .fades = {fadeIn, fadeOut}};
    first.playlistName = "Main";
    QRBNestedClip same{.name = "b", .fades = {fadeIn}};
    QRBTrack vox;
    vox.name = "Vox";
    // Vox yields two records: the fade-in and fade-out of the first clip. The fade-in of the
    // second clip has the same track name, direction, start and duration, and is dropped.
    vox.clips = {first, same};
    // This fade starts at 7 and sits only on a playlist. It would be a fourth record if playlists
    // were read.
    const QRBNestedClip onPlaylist{.fades = {{.direction = "fade_in", .start = 7}}};
    vox.playlists = {QRBPlaylist{.name = "Alt", .clips = {onPlaylist}}};
    QRBTrack gtr;
    gtr.name = "Gtr";
    gtr.clips = {same};
    QRBSession session;
    session.tracks = {vox, gtr};

    const auto records = QRBSessionLookups::readFades(session);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(QRBSessionLookups::countFades(session), 3u);
    // Tracks of one name share the rule, as in the records.
    QRBSession twoOfOneName = session;
    // With both tracks called Vox, Gtr's fade-in matches the one already recorded, so three
    // records become two.
    twoOfOneName.tracks[1].name = "Vox";
    EXPECT_EQ(QRBSessionLookups::countFades(twoOfOneName), QRBSessionLookups::readFades(twoOfOneName).size());
    EXPECT_EQ(QRBSessionLookups::countFades(twoOfOneName), 2u);
    const auto& r = records[0];
    EXPECT_EQ(r.track, "Vox");
    EXPECT_EQ(r.region, "Take 1");
    // The playlist comes from the first clip that has this fade; the second clip names none.
    EXPECT_EQ(r.playlist, "Main");
    EXPECT_EQ(r.start, 0);
    // The source fade has no end, and the record leaves it empty instead of working out 0 + 480.
    EXPECT_EQ(r.end, std::nullopt);
    EXPECT_EQ(r.duration, 480);
    EXPECT_EQ(r.direction, "fade_in");
    EXPECT_EQ(r.curveSlope, "s_curve");
    EXPECT_EQ(r.shape, 0.5);
    EXPECT_EQ(r.curvature, -0.25);
    EXPECT_EQ(r.crossfadeMid, 0.4);
    EXPECT_EQ(r.exactDurationSamples, 480.5);
    EXPECT_EQ(r.crossfadeForm, 2);
    EXPECT_EQ(r.presetType, "Equal Power");
    EXPECT_EQ(records[1].direction, "fade_out");
    EXPECT_EQ(records[2].track, "Gtr");
}

// Counting without the records must agree with the records on sessions where
// names, starts, lengths and directions repeat across tracks and clips, in any
// order and, in every other round, in time order as a session's fades come
// (with a fade now and then given twice, and a clip's last two now and then
// swapped), where the count sorts only what follows the first fade out of order.
TEST(QRBSessionLookups, CountFadesAgreesWithTheRecordsOnSeededSessions) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failing round can be
    // repeated.
    std::mt19937 random(14);
    const char* const names[] = {"Vox", "Gtr", "Vox 2", ""};
    const char* const directions[] = {"fade_in", "fade_out", "crossfade"};
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const bool inTimeOrder = round % 2 == 1;
        // Runs on across clips and tracks within a round, so starts rise through the whole session
        // and not just inside one clip.
        std::int64_t at = 0;
        QRBSession session;
        for (int t = 0; t < 6; ++t) {
            QRBTrack track;
            track.name = names[random() % 4];
            for (int c = 0; c < 4; ++c) {
                QRBNestedClip clip;
                for (int f = 0; f < 3; ++f) {
                    // The check for an empty list must come first, as back() needs an element; the
                    // first fade of a clip is therefore always a new one.
                    if (inTimeOrder && !clip.fades.empty() && random() % 4 == 0) {
                        clip.fades.push_back(clip.fades.back());
                        continue;
                    }
                    // Adds 1 or 2, so a new fade never shares a start with an earlier one in these
                    // rounds; duplicates come only from the repeat above.
                    at += inTimeOrder ? 1 + static_cast<std::int64_t>(random() % 2) : 0;
                    // In the unordered rounds a track name has only 3 × 3 × 2 = 18 possible keys
                    // while each track brings 12 fades, so collisions are frequent. Braced
                    // initialisers are evaluated left to right, which keeps the order of the
                    // random draws fixed.
                    clip.fades.push_back({.direction = directions[random() % 3],
                                          .start = inTimeOrder ? at : static_cast<std::int64_t>(random() % 3),
                                          .duration = static_cast<std::int64_t>(random() % 2)});
                }
                // Both branches of the loop add one fade, so a clip has three here and indices 1
                // and 2 exist.
                if (inTimeOrder && random() % 3 == 0) std::swap(clip.fades[1], clip.fades[2]);
                track.clips.push_back(clip);
            }
            session.tracks.push_back(track);
        }
        EXPECT_EQ(QRBSessionLookups::countFades(session), QRBSessionLookups::readFades(session).size());
    }
}

}  // namespace
