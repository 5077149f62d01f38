// The rules by which a written session, read back, is set against its source:
// every kind of loss is found and named, what only looks different is not a
// difference, and a report entry explains a difference only when it speaks of
// that element.
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Rules/QRBSessionComparison.h"
#include "VantrelCore/Rules/QRBTextOrder.h"
#include "VantrelCore/Rules/detail/QRBSessionComparisonDetail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <bit>
#include <cctype>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using QRBSessionComparison::Difference;
using QRBSessionComparison::Element;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

QRBPoolFile file(std::string id, std::string path) {
    QRBPoolFile f;
    f.id = std::move(id);
    f.path = std::move(path);
    return f;
}

QRBTrack namedTrack(std::string name);

// The file name of a path without its folder and extension.
std::string fileKeyStem(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    return name.substr(0, name.rfind('.'));
}

// At 48 kHz: a vocal track with two clips (fades, clip gain, an envelope) and a
// send to a reverb bus, a MIDI track with three notes in a window of its
// source, two markers (one a range), a tempo change and a meter change.
QRBSession sourceSession() {
    QRBSession s;
    s.sampleRate = 48'000;
    s.poolFiles = {file("a", "/Audio/Vox.wav"), file("b", R"(C:\Takes\Intro.mp3)")};
    QRBTrack vox = namedTrack("Vox");
    QRBNestedClip verse{.name = "Verse", .sourcePoolID = "a", .start = 48'000, .end = 144'000, .sourceIn = 4'800};
    verse.gainDB = -3.0;
    verse.fades = {QRBFade{.direction = "fade_in", .start = 48'000, .duration = 480},
                   QRBFade{.direction = "fade_out", .start = 144'000, .duration = 960}};
    QRBNestedClip intro{.name = "Intro", .sourcePoolID = "b", .start = 0, .end = 24'000};
    intro.gainBreakpoints = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.0}, {.position = 12'000, .value = -6.0}};
    vox.clips = {intro, verse};
    vox.sends = {QRBSend{.bus = "Reverb"}};
    QRBTrack keys = namedTrack("Keys");
    keys.midiClips = {QRBMIDIClip{.sourceID = "m1", .name = "Riff", .positionTick = 3'840'000, .lengthTick = 1'920'000,
                                  .sourceOffsetTick = 960'000}};
    QRBMIDISource riff{.id = "m1", .lengthTick = 3'840'000};
    riff.notes = {QRBMIDINote{.tick = 0, .pitch = 36, .lengthTick = 480'000},  // before the window
                  QRBMIDINote{.tick = 960'000, .pitch = 60, .lengthTick = 480'000, .velocity = 90},
                  QRBMIDINote{.tick = 1'440'000, .pitch = 64, .lengthTick = 480'000, .velocity = 100},
                  QRBMIDINote{.tick = 2'400'000, .pitch = 67, .lengthTick = 960'000, .velocity = 80}};  // cut at the end
    s.midiSources = {riff};
    s.tracks = {vox, keys};
    s.buses = {QRBBus{.name = "Reverb", .format = "stereo"}, QRBBus{.name = "Out 1-2", .isPhysicalOutput = true}};
    s.markers = {QRBMarker{.name = "Intro", .position = 0},
                 QRBMarker{.name = "Solo", .position = 96'000, .kind = "range", .end = 192'000}};
    s.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 100.0}, QRBTempoPoint{.tick = 3'840'000, .bpm = 140.0}};
    s.meterMap = {QRBMeterPoint{.tick = 0}, QRBMeterPoint{.tick = 3'840'000, .bar = 2, .num = 3, .denom = 4}};
    return s;
}

// Built member by member: GCC 12 warns of the track kind's text in a designated initializer.
QRBTrack namedTrack(std::string name) {
    QRBTrack t;
    t.name = std::move(name);
    return t;
}

QRBTrack& track(QRBSession& s, const std::string& name) {
    for (auto& t : s.tracks)
        if (t.name == name) return t;
    throw std::runtime_error("no track " + name);
}

TEST(QRBSessionComparison, TheSameSessionHasNoDifference) {
    EXPECT_THAT(QRBSessionComparison::compare(sourceSession(), sourceSession()), IsEmpty());
}

TEST(QRBSessionComparison, WhatOnlyLooksDifferentIsNoDifference) {
    struct Case {
        const char* what;
        std::function<void(QRBSession&)> change;
    };
    const Case cases[] = {
        {"a clip's start rounded down and its end up by a sample",
         [](QRBSession& s) {
             auto& verse = track(s, "Vox").clips[1];
             verse.start -= 1, verse.end += 1, verse.sourceIn -= 1;
             verse.fades[0].start -= 1, verse.fades[1].start += 1;
         }},
        {"another sample rate",
         [](QRBSession& s) {
             s.sampleRate = 96'000;
             for (auto& t : s.tracks)
                 for (auto& c : t.clips) {
                     c.start *= 2, c.end *= 2, c.sourceIn *= 2;
                     for (auto& f : c.fades) f.start *= 2, f.duration *= 2;
                 }
             for (auto& m : s.markers) {
                 m.position *= 2;
                 if (m.end) *m.end *= 2;
             }
         }},
        {"the verse split into its channels on a lane track, the MP3 converted",
         [](QRBSession& s) {
             s.poolFiles = {file("l", "/S/Audio Files/Vox.L.wav"), file("r", "/S/Audio Files/Vox.R.wav"),
                            file("i", "/S/Audio Files/Intro.wav")};
             auto& vox = track(s, "Vox");
             vox.clips[0].sourcePoolID = "i";
             auto left = vox.clips[1];
             left.sourcePoolID = "l";
             auto right = left;
             right.sourcePoolID = "r";
             vox.clips.pop_back();
             s.tracks.push_back(namedTrack("Vox_Lane02"));
             s.tracks.back().clips = {left, right};
         }},
        {"a file resampled under a name of its own",
         [](QRBSession& s) { s.poolFiles[0].path = "/S/Converted Media/Vox_sr48.wav"; }},
        {"fades held as crossfades within the clip",
         [](QRBSession& s) {
             auto& verse = track(s, "Vox").clips[1];
             verse.fades = {QRBFade{.direction = "crossfade", .start = 48'000, .duration = 480},
                            QRBFade{.direction = "crossfade", .start = 143'040, .duration = 960}};
         }},
        {"the envelope with a point more at the clip's end",
         [](QRBSession& s) { track(s, "Vox").clips[0].gainBreakpoints->push_back({.position = 24'000, .value = -6.0}); }},
        {"the notes on another track, in one clip of a source that starts at the window",
         [](QRBSession& s) {
             auto& keys = track(s, "Keys");
             keys.midiClips[0].sourceID = "m2";
             keys.midiClips[0].sourceOffsetTick = 0;
             QRBMIDISource moved{.id = "m2"};
             for (const auto& note : s.midiSources[0].notes)
                 if (note.tick >= 960'000) {
                     auto n = note;
                     n.tick -= 960'000;
                     n.lengthTick = std::min<std::int64_t>(n.lengthTick, 1'920'000 - n.tick);
                     moved.notes.push_back(n);
                 }
             s.midiSources = {moved};
             auto moved2 = namedTrack("Keys 2");
             moved2.midiClips = keys.midiClips;
             keys.midiClips.clear();
             s.tracks.push_back(moved2);
         }},
        {"a tempo change a few ticks off, a redundant meter point",
         [](QRBSession& s) {
             s.tempoMap[1].tick += 500;
             s.meterMap.push_back(QRBMeterPoint{.tick = 7'680'000, .bar = 4, .num = 3, .denom = 4});
         }},
        {"bus and send names in another case, a bus kept as a track",
         [](QRBSession& s) {
             track(s, "Vox").sends[0].bus = "REVERB";
             s.buses.clear();
             s.tracks.push_back(namedTrack("Reverb"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = sourceSession();
        c.change(written);
        EXPECT_THAT(QRBSessionComparison::compare(sourceSession(), written), IsEmpty());
    }
}

// One target keeps two clips abutting with the crossfade centred on the cut,
// another lets them overlap by the crossfade: both sound the same.
TEST(QRBSessionComparison, ACrossfadeCentredOnACutIsTheOverlapOfItsClips) {
    const auto pair = [](std::int64_t firstEnd, std::int64_t secondStart) {
        QRBSession s;
        s.poolFiles = {file("a", "/Audio/Vox.wav")};
        const QRBFade crossfade{.direction = "crossfade", .start = 143'520, .duration = 960};
        QRBNestedClip verse{.name = "Verse", .sourcePoolID = "a", .start = 48'000, .end = firstEnd, .sourceIn = 48'000};
        QRBNestedClip chorus{.name = "Chorus", .sourcePoolID = "a", .start = secondStart, .end = 192'000,
                             .sourceIn = 96'000 - (144'000 - secondStart)};
        verse.fades = chorus.fades = {crossfade};
        s.tracks = {namedTrack("Vox")};
        s.tracks[0].clips = {verse, chorus};
        return s;
    };
    EXPECT_THAT(QRBSessionComparison::compare(pair(144'000, 144'000), pair(144'480, 143'520)), IsEmpty());
    EXPECT_THAT(QRBSessionComparison::compare(pair(144'480, 143'520), pair(144'000, 144'000)), IsEmpty());
    // A crossfade that lost its second half is a difference.
    auto cut = pair(144'000, 144'000);
    for (auto& c : cut.tracks[0].clips) c.fades[0].duration = 480;
    const auto found = QRBSessionComparison::compare(pair(144'000, 144'000), cut);
    ASSERT_FALSE(found.empty());
    EXPECT_THAT(found.front().message, HasSubstr("clip 'Verse'"));
}

TEST(QRBSessionComparison, ClipsOfFurtherPlaylistsAndTakesAreNotCompared) {
    auto source = sourceSession();
    auto& vox = track(source, "Vox");
    QRBNestedClip take{.name = "Take 1", .sourcePoolID = "a", .start = 300'000, .end = 400'000};
    take.playlistName = "Vox.Take 1";
    vox.clips.push_back(take);
    EXPECT_THAT(QRBSessionComparison::compare(source, sourceSession()), IsEmpty());
    // With an order of playlists, the active one plays whatever its name.
    vox.playlistOrder = std::vector<std::string>{"Vox", "Vox.Take 1"};
    vox.activePlaylistIndex = 1;
    const auto found = QRBSessionComparison::compare(source, sourceSession());
    ASSERT_FALSE(found.empty());
    EXPECT_THAT(found.front().message, HasSubstr("clip 'Take 1'"));
}

TEST(QRBSessionComparison, EachLossIsFoundAndNamed) {
    struct Case {
        const char* what;
        std::function<void(QRBSession&)> change;
        Element element;
        const char* named;
    };
    const Case cases[] = {
        {"a track gone", [](QRBSession& s) { std::erase_if(s.tracks, [](const QRBTrack& t) { return t.name == "Keys"; }); },
         Element::track, "The track 'Keys' is not in the written session"},
        {"a clip gone", [](QRBSession& s) { track(s, "Vox").clips.pop_back(); }, Element::clip,
         "has no clip at 1.000 s where track 'Vox' plays clip 'Verse' of 'Vox.wav'"},
        {"a clip two samples late", [](QRBSession& s) { track(s, "Vox").clips[1].start += 2; }, Element::clip,
         "has no clip at 1.000 s"},
        {"a clip shorter", [](QRBSession& s) { track(s, "Vox").clips[1].end -= 48; }, Element::clip,
         "lasts 1.999 s instead of 2.000 s"},
        {"a clip two samples longer", [](QRBSession& s) { track(s, "Vox").clips[1].end += 2; }, Element::clip,
         "lasts 2.000 s (96002 samples) instead of 2.000 s (96000 samples)"},
        {"a clip from another place in its file", [](QRBSession& s) { track(s, "Vox").clips[1].sourceIn = 0; },
         Element::clip, "starts 0.000 s into its file instead of 0.100 s"},
        {"a clip playing another file",
         [](QRBSession& s) {
             s.poolFiles.push_back(file("c", "/Audio/Guitar.wav"));
             track(s, "Vox").clips[1].sourcePoolID = "c";
         },
         Element::clip, "plays 'Guitar.wav' instead"},
        {"clips without their file",
         [](QRBSession& s) {
             for (auto& c : track(s, "Vox").clips) c.sourcePoolID.reset();
         },
         Element::clip, "2 clip(s) of the written session, read back, play no media file"},
        {"a fade-in gone", [](QRBSession& s) { track(s, "Vox").clips[1].fades.erase(track(s, "Vox").clips[1].fades.begin()); },
         Element::fade, "The fade-in of the clip at 1.000 s where track 'Vox' plays clip 'Verse'"},
        {"a fade-out longer", [](QRBSession& s) { track(s, "Vox").clips[1].fades[1].duration = 4'800; }, Element::fade,
         "The fade-out of the clip at 1.000 s where track 'Vox' plays clip 'Verse' of 'Vox.wav' lasts 0.100 s instead of 0.020 s"},
        {"a clip gain gone", [](QRBSession& s) { track(s, "Vox").clips[1].gainDB.reset(); }, Element::clipGain,
         "The clip gain of the clip at 1.000 s where track 'Vox' plays clip 'Verse'"},
        {"an envelope gone", [](QRBSession& s) { track(s, "Vox").clips[0].gainBreakpoints.reset(); }, Element::clipGain,
         "plays clip 'Intro' of 'Intro.mp3' is not as in the source (0.00 dB with an envelope)"},
        {"an envelope flattened", [](QRBSession& s) { (*track(s, "Vox").clips[0].gainBreakpoints)[1].value = 0.0; },
         Element::clipGain, "clip 'Intro'"},
        {"an envelope where the source has none",
         [](QRBSession& s) { track(s, "Vox").clips[1].gainBreakpoints = std::vector<QRBBreakpoint>{{.value = -10.0}}; },
         Element::clipGain, "clip 'Verse'"},
        {"a file gone from the pool", [](QRBSession& s) { s.poolFiles.pop_back(); }, Element::mediaFile,
         "The media file 'Intro.mp3' that the source's clips play is not in the written session's pool"},
        {"a marker gone", [](QRBSession& s) { s.markers.erase(s.markers.begin()); }, Element::marker,
         "The marker 'Intro' at 0.000 s is not in the written session"},
        {"a marker renamed", [](QRBSession& s) { s.markers[0].name = "Int"; }, Element::marker,
         "The marker 'Intro' at 0.000 s is named 'Int'"},
        {"a range become a point", [](QRBSession& s) { s.markers[1].end.reset(), s.markers[1].kind = "marker"; },
         Element::marker, "The range 'Solo' at 2.000 s does not end at 4.000 s"},
        {"the tempo change gone", [](QRBSession& s) { s.tempoMap.pop_back(); }, Element::tempo,
         "The tempo at quarter note 4.000 is 100.000 BPM in the written session, read back, instead of 140.000 BPM."},
        {"a tempo rounded to whole beats", [](QRBSession& s) { s.tempoMap[0].bpm = 100.5; }, Element::tempo,
         "The tempo at quarter note 0.000 is 100.500 BPM"},
        {"a ramp written as a jump",
         [](QRBSession& s) { s.tempoMap[0].linear = true; }, Element::tempo,
         "The tempo at quarter note 2.000 is 120.000 BPM"},
        {"the meter change gone", [](QRBSession& s) { s.meterMap.pop_back(); }, Element::meter,
         "The meter at quarter note 4.000 is 4/4 in the written session, read back, instead of 3/4."},
        {"a note gone", [](QRBSession& s) { s.midiSources[0].notes.erase(s.midiSources[0].notes.begin() + 2); },
         Element::midiNote, "The note E4 (channel 1, velocity 100) at quarter note 4.500 of clip 'Riff' on track 'Keys' is not"},
        {"a note longer than its clip lets it sound",
         [](QRBSession& s) { track(s, "Keys").midiClips[0].lengthTick = 3'840'000; }, Element::midiNote,
         "The note G4 (channel 1, velocity 80) at quarter note 5.500 of clip 'Riff' on track 'Keys' has another length"},
        {"a velocity changed", [](QRBSession& s) { s.midiSources[0].notes[1].velocity = 127; }, Element::midiNote,
         "The note C4 (channel 1, velocity 90)"},
        {"a note on another channel", [](QRBSession& s) { s.midiSources[0].notes[1].channel = 9; }, Element::midiNote,
         "The note C4 (channel 1, velocity 90) at quarter note 4.000 of clip 'Riff' on track 'Keys' is not"},
        {"a send gone", [](QRBSession& s) { track(s, "Vox").sends.clear(); }, Element::send,
         "The send of track 'Vox' to 'Reverb' is not in the written session"},
        {"a bus gone", [](QRBSession& s) { s.buses.erase(s.buses.begin()); }, Element::bus,
         "The bus 'Reverb' that the source's tracks feed is not"},
        {"the sends taken to another bus", [](QRBSession& s) { track(s, "Vox").sends[0].bus = "Delay"; track(s, "Vox").sends.push_back(QRBSend{.bus = "Delay"}); },
         Element::bus, "The bus 'Reverb'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = sourceSession();
        c.change(written);
        const auto found = QRBSessionComparison::compare(sourceSession(), written);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().element, c.element) << found.front().message;
        EXPECT_THAT(found.front().message, HasSubstr(c.named));
    }
}

// Where written clips of several files start at a source clip's place (a
// session of many tracks cut alike), the clip is set against the one of its own
// file (or of a file converted under a name of its own), the nearest in length
// of those, and only then against a clip of another file.
TEST(QRBSessionComparison, AClipIsSetAgainstTheWrittenClipOfItsFileAmongOthersAtItsPlace) {
    struct Case {
        const char* what;
        std::function<void(QRBSession&)> change;
        const char* named;  // the one difference, or none
    };
    const auto clipAtTheVerse = [](QRBSession& s, const char* track, const char* id, std::int64_t end) {
        s.tracks.push_back(namedTrack(track));
        s.tracks.back().clips = {QRBNestedClip{.name = "Verse", .sourcePoolID = id, .start = 48'000, .end = end, .sourceIn = 4'800}};
    };
    const Case cases[] = {
        {"a clip of another file of the same length, the clip itself a sample shorter",
         [&](QRBSession& s) {
             s.poolFiles.push_back(file("g", "/Audio/Guitar.wav"));
             clipAtTheVerse(s, "Guitar", "g", 144'000);
             track(s, "Vox").clips[1].end -= 48;
         },
         "lasts 1.999 s instead of 2.000 s"},
        {"the clip's file converted under a name of its own, a file named alike but another beside it",
         [&](QRBSession& s) {
             s.poolFiles.push_back(file("x", "/Audio/Voxel.wav"));
             s.poolFiles.push_back(file("v", "/Audio/Vox_sr48.wav"));
             clipAtTheVerse(s, "Voxel", "x", 144'000);
             track(s, "Vox").clips[1].sourcePoolID = "v";
             track(s, "Vox").clips[1].end -= 48;
         },
         "lasts 1.999 s instead of 2.000 s"},
        {"two clips of the file, the nearer in length is the clip",
         [&](QRBSession& s) { clipAtTheVerse(s, "Vox 2", "a", 96'000); }, nullptr},
        {"only clips of other files there",
         [&](QRBSession& s) {
             s.poolFiles.push_back(file("g", "/Audio/Guitar.wav"));
             clipAtTheVerse(s, "Guitar", "g", 96'000);
             track(s, "Vox").clips[1].sourcePoolID = "g";
         },
         "plays 'Guitar.wav' instead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = sourceSession();
        c.change(written);
        const auto found = QRBSessionComparison::compare(sourceSession(), written);
        if (!c.named) {
            EXPECT_THAT(found, IsEmpty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << found.front().message;
        EXPECT_EQ(found.front().element, Element::clip);
        EXPECT_THAT(found.front().message, HasSubstr(c.named));
    }
}

// The source's clips of one file are mostly in a row, and the written keys that
// stand for a file are kept for the next clip: a clip of another file between
// two of one must be set against the clips of its own file. A file that the
// written pool lacks (clips naming their file alone) is told once for all its clips.
TEST(QRBSessionComparison, ClipsOfFilesInTurnAreEachSetAgainstTheClipsOfTheirOwnFile) {
    const auto session = [](bool written, bool loopInPool) {
        QRBSession s;
        s.sampleRate = 48'000;
        s.poolFiles = {file("a", "/Audio/Kick.wav"), file("b", "/Audio/Snare.wav")};
        if (loopInPool) s.poolFiles.push_back(file("l", "/Loops/Loop.wav"));
        QRBTrack drums = namedTrack("Drums");
        drums.clips = {QRBNestedClip{.name = "K1", .sourcePoolID = "a", .start = 0, .end = 24'000},
                       QRBNestedClip{.name = "S1", .sourcePoolID = "b", .start = 48'000, .end = 72'000},
                       QRBNestedClip{.name = "K2", .sourcePoolID = "a", .start = 96'000, .end = 120'000},
                       QRBNestedClip{.name = "S2", .sourcePoolID = "b", .start = 144'000, .end = 168'000}};
        for (const std::int64_t start : {192'000, 240'000}) {
            QRBNestedClip loop{.name = "Loop", .start = start, .end = start + 24'000};
            loop.sourceFile = "/Loops/Loop.wav";
            drums.clips.push_back(loop);
        }
        if (!written) {
            s.tracks = {drums};
            return s;
        }
        // Clips of another file at the snares' places, as long as theirs and first in the
        // session: the snares are found among the clips of their file all the same.
        s.poolFiles.push_back(file("c", "/Audio/Clap.wav"));
        QRBTrack claps = namedTrack("Claps");
        for (const std::int64_t start : {48'000, 144'000})
            claps.clips.push_back(QRBNestedClip{.name = "C", .sourcePoolID = "c", .start = start, .end = start + 24'000});
        s.tracks = {claps, drums};
        return s;
    };
    EXPECT_THAT(QRBSessionComparison::compare(session(false, false), session(true, true)), IsEmpty());
    const auto found = QRBSessionComparison::compare(session(false, false), session(true, false));
    ASSERT_EQ(found.size(), 1u) << found.front().message;
    EXPECT_EQ(found.front().element, Element::mediaFile);
    EXPECT_THAT(found.front().message, HasSubstr("'Loop.wav'"));
}

TEST(QRBSessionComparison, SilenceIsSilenceAtAnyDepth) {
    auto source = sourceSession();
    track(source, "Vox").clips[1].gainDB = -std::numeric_limits<double>::infinity();
    auto written = sourceSession();
    track(written, "Vox").clips[1].gainDB = -150.0;
    EXPECT_THAT(QRBSessionComparison::compare(source, written), IsEmpty());
}

TEST(QRBSessionComparison, AnEntryExplainsOnlyTheElementItSpeaksOf) {
    const Difference clip{.element = Element::clip, .track = "Vox", .name = "Verse"};
    const Difference tempo{.element = Element::tempo};
    const Difference marker{.element = Element::marker, .name = "Intro"};
    struct Case {
        const char* what;
        Difference difference;
        std::string entry;
        bool explains;
    };
    const Case cases[] = {
        {"names the clip", clip, "The clip 'Verse' lies beyond the 24-hour limit and is left out.", true},
        {"names the track and clips", clip, "Track 'Vox': 3 clips of further playlists are not written.", true},
        {"names the track without the kind", clip, "Track 'Vox' is written as a mono track.", false},
        {"names another track", clip, "Track 'Vox 2': its clips are not written.", false},
        {"the name unquoted inside another word", clip, "Track Voxes: clips are left out.", false},
        {"the tempo map as a whole", tempo, "Tempo ramps are written as steps.", true},
        {"another kind for the tempo", tempo, "The meter 7/8 is not written.", false},
        {"names the marker", marker, "The marker \"Intro\" is written as a point.", true},
        {"markers without a name", marker, "Markers of the second ruler are left out.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> entries{"Nothing to do with it.", c.entry};
        EXPECT_EQ(QRBSessionComparison::explainedBy(c.difference, entries), c.explains);
    }
}

// The first explaining entry of each difference, found in one pass over the
// entries, is the one explainedBy gives asking entry after entry: on seeded
// differences and entries of every element kind, of names that hold quotes
// themselves, are empty, lie inside other names or stand unquoted.
TEST(QRBSessionComparison, TheFirstExplainingEntriesAreThoseEachEntryAskedInTurnGives) {
    const std::vector<std::string> names = {"", "Vox", "Vox 2", "ox", "Verb Bus", "it's", "A'B", "Q\"", "`x`", "Limiter"};
    const std::vector<std::string> words = {"clip", "Tempo", "meter", "marker", "send", "output", "volume", "plug-in",
                                            "pan law", "master", "level", "note", "channel", "mute", "track"};
    const std::vector<std::string> quotes = {"'", "\"", "`", ""};
    std::mt19937 random(20261229);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    constexpr int kElements = static_cast<int>(Element::master) + 1;
    std::size_t explained = 0, unexplained = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<Difference> differences;
        for (int d = 0; d < 12; ++d)
            differences.push_back({.element = static_cast<Element>(random() % kElements), .track = pick(names),
                                   .name = pick(names)});
        std::vector<std::string> entries;
        for (int e = 0; e < 10; ++e) {
            std::string entry;
            for (int part = 0, parts = 1 + static_cast<int>(random() % 4); part < parts; ++part) {
                const auto quote = pick(quotes);
                entry += pick(words) + " " + quote + pick(names) + (random() % 5 == 0 ? pick(quotes) : quote) + ": ";
            }
            entries.push_back(entry);
        }
        std::vector<std::optional<std::size_t>> plain;
        for (const auto& difference : differences) {
            std::optional<std::size_t> first;
            for (std::size_t e = 0; e < entries.size() && !first; ++e)
                if (QRBSessionComparison::explainedBy(difference, std::span(entries).subspan(e, 1))) first = e;
            plain.push_back(first);
            ++(first ? explained : unexplained);
        }
        EXPECT_EQ(QRBSessionComparison::firstExplainingEntries(differences, entries), plain);
    }
    // Both answers are among the cases, many times each.
    EXPECT_GT(explained, 200u);
    EXPECT_GT(unexplained, 200u);
}

TEST(QRBSessionComparison, TheLossOfATrackExplainsWhatWentWithIt) {
    const std::vector<Difference> differences = {
        {.element = Element::track, .track = "Verb", .name = "Verb"},
        {.element = Element::send, .track = "Vox", .name = "Verb Bus"},   // to the lost track
        {.element = Element::clip, .track = "Verb", .name = "Tail"},      // on it
        {.element = Element::bus, .name = "Verb Bus"},                    // its bus
        {.element = Element::send, .track = "Vox", .name = "Delay Bus"},  // unrelated
    };
    const std::vector<std::string> entries = {"Plug-ins of track 'Vox' are not carried.",
                                              "Track 'Verb' (aux) skipped: aux tracks are not written yet."};
    const auto found = QRBSessionComparison::explanations(differences, entries);
    const std::vector<std::optional<std::size_t>> want = {1, 1, 1, 1, std::nullopt};
    EXPECT_EQ(found, want);
    // Unexplained, the lost track explains nothing.
    const auto none = QRBSessionComparison::explanations(differences, std::vector<std::string>{entries[0]});
    EXPECT_EQ(none, std::vector<std::optional<std::size_t>>(5, std::nullopt));
}

// A small mixer at 48 kHz: a stereo vocal with a level, a pan, a plug-in and a
// post-fader send to a reverb, fed through a drum bus's aux track to the
// physical output; an instrument track; the reverb's aux; a master at -1 dB with
// a limiter and a -3 dB pan law.
QRBSession mixerSession() {
    QRBSession s;
    s.sampleRate = 48'000;
    QRBTrack vox = namedTrack("Vox");
    vox.format = "stereo";
    vox.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}};
    vox.pan = std::vector<QRBIntegerPoint>{{.position = 0, .value = -30}};
    vox.mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = false}, {.position = 96'000, .on = true}};
    vox.output = "Drums Bus";
    vox.inserts = {QRBInsert{.slot = 0, .name = "VST3: ReaEQ (Cockos)"}};
    vox.sends = {QRBSend{.bus = "Verb",
                         .volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -10.0}},
                         .pan = std::vector<QRBIntegerPoint>{{.position = 0, .value = 20}}}};
    QRBTrack drums = namedTrack("Drums");
    drums.setKindRawValue("aux");
    drums.format = "stereo";
    drums.input = "Drums Bus";
    drums.output = "Out 1-2";
    QRBTrack verb = namedTrack("Verb");
    verb.setKindRawValue("aux");
    verb.format = "stereo";
    verb.input = "Verb";
    verb.output = "Out 1-2";
    QRBTrack keys = namedTrack("Keys");
    keys.setKindRawValue("Instrument");
    keys.format = "stereo";
    keys.output = "Out 1-2";
    s.tracks = {vox, drums, verb, keys};
    s.buses = {QRBBus{.name = "Drums Bus", .format = "stereo"}, QRBBus{.name = "Verb", .format = "stereo"},
               QRBBus{.name = "Out 1-2", .isPhysicalOutput = true}};
    s.masterVolumeDb = -1.0;
    s.masterInserts = {QRBInsert{.slot = 0, .name = "Limiter"}};
    s.panLaw = QRBSessionPanLaw::depthOf(-3.0);
    return s;
}

struct MixerCase {
    const char* field;
    std::function<void(QRBSession&)> change;
    Element element;
    const char* named;  // in the message; empty: no difference of the field
};

void expectMixerCases(std::span<const MixerCase> cases, std::optional<SessionFormat> target) {
    const QRBSession source = mixerSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QRBSession written = source;
        c.change(written);
        const auto found = QRBSessionComparison::compare(source, written, target);
        if (std::string_view(c.named).empty()) {
            EXPECT_THAT(found, IsEmpty()) << found.front().message;
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].element, c.element) << found[0].message;
        EXPECT_THAT(found[0].message, HasSubstr(c.named));
    }
}

TEST(QRBSessionComparison, EachMixerFieldThatDiffersAloneIsReportedWithBothValues) {
    EXPECT_THAT(QRBSessionComparison::compare(mixerSession(), mixerSession(), std::nullopt), IsEmpty());
    const MixerCase cases[] = {
        {"kind", [](QRBSession& s) { track(s, "Keys").setKindRawValue("audio"); }, Element::trackKind,
         "The track 'Keys' is of the kind 'Audio' in the written session, read back, instead of 'Instrument'."},
        {"channel format", [](QRBSession& s) { track(s, "Vox").format = "mono"; }, Element::channelFormat,
         "The track 'Vox' is mono in the written session, read back, instead of stereo."},
        {"volume", [](QRBSession& s) { track(s, "Vox").volume->front().value = -4.04; }, Element::volume,
         "The volume of track 'Vox' is -4.04 dB in the written session, read back, instead of -6.00 dB."},
        {"volume lane missing (unity)", [](QRBSession& s) { track(s, "Vox").volume.reset(); }, Element::volume,
         "is +0.00 dB in the written session, read back, instead of -6.00 dB"},
        {"volume automated later",
         [](QRBSession& s) { track(s, "Vox").volume->push_back({.position = 48'000, .value = -std::numeric_limits<double>::infinity()}); }, Element::volume,
         "The volume of track 'Vox' at 1.000 s is -inf dB in the written session, read back, instead of -6.00 dB."},
        {"volume automated later, its points out of order",
         [](QRBSession& s) {
             auto& volume = *track(s, "Vox").volume;
             volume.insert(volume.begin(), {.position = 48'000, .value = -std::numeric_limits<double>::infinity()});
         },
         Element::volume, "The volume of track 'Vox' at 1.000 s is -inf dB in the written session, read back, instead of -6.00 dB."},
        {"pan", [](QRBSession& s) { track(s, "Vox").pan->front().value = 30; }, Element::pan,
         "The pan of track 'Vox' is 30 in the written session, read back, instead of -30"},
        {"mute", [](QRBSession& s) { track(s, "Vox").mute->back().on = false; }, Element::mute,
         "The track 'Vox' at 2.000 s is not muted in the written session, read back, but muted in the source."},
        {"solo", [](QRBSession& s) { track(s, "Keys").solo = true; }, Element::solo,
         "The track 'Keys' is soloed in the written session, read back, but not soloed in the source."},
        {"output past the bus's aux",
         [](QRBSession& s) {
             std::erase_if(s.tracks, [](const QRBTrack& t) { return t.name == "Drums"; });
             s.tracks.push_back(namedTrack("Drums_1"));  // the track stays, not as the bus's taker
             s.tracks.back().setKindRawValue("aux");
             s.tracks.back().format = "stereo";
         },
         Element::output,
         "The audio of track 'Vox' reaches an output in the written session, read back, instead of 'Drums' then an output."},
        {"no output",
         [](QRBSession& s) {
             track(s, "Keys").output.reset();
             track(s, "Keys").mainOutputDisconnected = true;
         },
         Element::output, "The audio of track 'Keys' reaches no output in the written session, read back, instead of an output."},
        {"insert", [](QRBSession& s) { track(s, "Vox").inserts.clear(); }, Element::insert,
         "The plug-in 'VST3: ReaEQ (Cockos)' in insert slot 1 of track 'Vox' is not in the written session, read back."},
        {"send level", [](QRBSession& s) { track(s, "Vox").sends[0].volume->front().value = -12.0; }, Element::send,
         "The send of track 'Vox' to 'Verb' has the level -12.00 dB in the written session, read back, instead of -10.00 dB."},
        {"send pan", [](QRBSession& s) { track(s, "Vox").sends[0].pan->front().value = -20; }, Element::send,
         "The send of track 'Vox' to 'Verb' has the pan -20 in the written session, read back, instead of 20."},
        {"send pre-fader", [](QRBSession& s) { track(s, "Vox").sends[0].preFader = true; }, Element::send,
         "The send of track 'Vox' to 'Verb' is pre-fader in the written session, read back, instead of post-fader."},
        {"master level", [](QRBSession& s) { s.masterVolumeDb = 0.0; }, Element::master,
         "The master level is +0.00 dB in the written session, read back, instead of -1.00 dB."},
        {"master insert", [](QRBSession& s) { s.masterInserts.clear(); }, Element::master,
         "The plug-in 'Limiter' in insert slot 1 of the master is not in the written session, read back."},
        {"pan law", [](QRBSession& s) { s.panLaw = QRBSessionPanLaw::depthOf(0.0); }, Element::master,
         "The pan law is 0.00 dB at centre in the written session, read back, instead of -3.00 dB."},
    };
    expectMixerCases(cases, std::nullopt);
}

TEST(QRBSessionComparison, WhatOnlyLooksDifferentInTheMixerIsNoDifference) {
    const MixerCase cases[] = {
        {"a level within a hundredth of a dB", [](QRBSession& s) { track(s, "Vox").volume->front().value = -6.009; },
         Element::volume, ""},
        {"a stereo pan as two panners around the same centre",
         [](QRBSession& s) {
             track(s, "Vox").pan->front().value = -100;
             track(s, "Vox").panR = std::vector<QRBIntegerPoint>{{.position = 0, .value = 40}};
         },
         Element::pan, ""},
        {"a pan a step off", [](QRBSession& s) { track(s, "Vox").pan->front().value = -29; }, Element::pan, ""},
        {"a lane's points given out of order",
         [](QRBSession& s) { std::reverse(track(s, "Vox").mute->begin(), track(s, "Vox").mute->end()); }, Element::mute, ""},
        {"buses renamed, outputs named otherwise",
         [](QRBSession& s) {
             s.buses = {QRBBus{.name = "Bus 1-2"}, QRBBus{.name = "Verb Bus"}, QRBBus{.name = "Stereo Out", .isPhysicalOutput = true}};
             track(s, "Vox").output = "Bus 1-2";
             track(s, "Vox").sends[0].bus = "Verb Bus";
             track(s, "Drums").input = "Bus 1-2";
             for (const char* name : {"Drums", "Verb", "Keys"}) track(s, name).output = "Stereo Out";
             track(s, "Verb").input = "Verb Bus";
         },
         Element::output, ""},
        {"a bus kept as a track of its name",
         [](QRBSession& s) {
             track(s, "Drums").input.reset();
             track(s, "Drums").name = "Drums Bus";
         },
         Element::output, ""},
        {"a plug-in named without its format and maker",
         [](QRBSession& s) { track(s, "Vox").inserts[0].name = "ReaEQ"; }, Element::insert, ""},
        {"a video track's level", [](QRBSession& s) {
             s.tracks.push_back(namedTrack("Picture"));
             s.tracks.back().setKindRawValue("video");
         }, Element::volume, ""},
    };
    expectMixerCases(cases, std::nullopt);
}

// What a format's reader cannot give back is not compared: Pro Tools gives no
// master level or master plug-in and a lane only where the session has one; a REAPER track has two channels at least and no kind of its own; the
// Steinberg reader gives no plug-ins.
TEST(QRBSessionComparison, OnlyWhatTheTargetsReaderGivesBackCompares) {
    const MixerCase proTools[] = {
        {"master level", [](QRBSession& s) { s.masterVolumeDb.reset(); }, Element::master, ""},
        {"pan law", [](QRBSession& s) { s.panLaw = QRBSessionPanLaw::depthOf(0.0); }, Element::master,
         "The pan law is 0.00 dB at centre"},
        {"equal power for -3 dB", [](QRBSession& s) { s.panLaw = QRBSessionPanLaw::equalPower(); }, Element::master, ""},
        {"master insert", [](QRBSession& s) { s.masterInserts.clear(); }, Element::master, ""},
        {"no volume lane", [](QRBSession& s) { track(s, "Vox").volume.reset(); }, Element::volume, ""},
        {"a volume lane", [](QRBSession& s) { track(s, "Vox").volume->front().value = -5.0; }, Element::volume,
         "-5.00 dB in the written session, read back, instead of -6.00 dB"},
        {"a level within a fader step", [](QRBSession& s) { track(s, "Vox").volume->front().value = -6.04; },
         Element::volume, ""},
        {"insert", [](QRBSession& s) { track(s, "Vox").inserts.clear(); }, Element::insert, "is not in the written session"},
    };
    expectMixerCases(proTools, SessionFormat::ptx);
    const MixerCase reaper[] = {
        {"a mono track held as two channels", [](QRBSession& s) { track(s, "Vox").format = "mono"; }, Element::channelFormat, ""},
        {"a 5.1 track as stereo",
         [](QRBSession& s) { track(s, "Vox").format = "5.1"; }, Element::channelFormat, "is 5.1 in the written session"},
        {"kind", [](QRBSession& s) { track(s, "Keys").setKindRawValue("audio"); }, Element::trackKind, ""},
    };
    expectMixerCases(reaper, SessionFormat::rpp);
    const MixerCase cubase[] = {
        {"insert", [](QRBSession& s) { track(s, "Vox").inserts.clear(); }, Element::insert, ""},
        {"volume lane missing (unity)", [](QRBSession& s) { track(s, "Vox").volume.reset(); }, Element::volume,
         "is +0.00 dB in the written session"},
    };
    expectMixerCases(cubase, SessionFormat::cpr);
}

// A Pro Tools session holds one of four pan depths: the written session
// compares with the depth nearest the source's (the conversion names that
// change), so REAPER's 0 dB is no read-back difference there, and is elsewhere.
TEST(QRBSessionComparison, APanLawComparesWithTheDepthTheTargetHolds) {
    struct Case {
        double source;
        double written;
        SessionFormat target;
        bool differs;
    };
    const Case cases[] = {
        {0.0, -3.0, SessionFormat::ptx, false},  {-4.0, -4.5, SessionFormat::ptx, false},
        {-4.5, -3.0, SessionFormat::ptx, true},  {0.0, -3.0, SessionFormat::cpr, true},
        {-3.0, -3.0, SessionFormat::ptx, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.written));
        QRBSession source = sourceSession();
        source.panLaw = QRBSessionPanLaw::depthOf(c.source);
        QRBSession written = sourceSession();
        written.panLaw = QRBSessionPanLaw::depthOf(c.written);
        EXPECT_EQ(QRBSessionComparison::compare(source, written, c.target).size(), c.differs ? 1u : 0u);
    }
}

// A clip gain envelope compares where the reader gives one back (not the
// Steinberg reader's); a clip's own gain compares everywhere.
TEST(QRBSessionComparison, AClipGainEnvelopeComparesWhereTheReaderGivesItBack) {
    QRBSession flat = sourceSession();
    track(flat, "Vox").clips[0].gainBreakpoints.reset();
    for (const auto target : {SessionFormat::rpp, SessionFormat::ptx}) {
        const auto found = QRBSessionComparison::compare(sourceSession(), flat, target);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].element, Element::clipGain);
    }
    EXPECT_THAT(QRBSessionComparison::compare(sourceSession(), flat, SessionFormat::cpr), IsEmpty());
    QRBSession quieter = sourceSession();
    track(quieter, "Vox").clips[1].gainDB = -6.0;
    EXPECT_EQ(QRBSessionComparison::compare(sourceSession(), quieter, SessionFormat::cpr).size(), 1u);
}

// A target that holds no channel of a note (Pro Tools): notes compare by pitch,
// so none is lost for its channel, and a clip whose notes play on another
// channel than the track's is told once.
TEST(QRBSessionComparison, WithoutChannelsNotesCompareByPitchAndAClipsChannelsAreToldOnce) {
    QRBSession source = sourceSession();
    for (auto& note : source.midiSources[0].notes) note.channel = 9;
    QRBSession written = sourceSession();
    EXPECT_EQ(QRBSessionComparison::readBackFormat(written), std::nullopt);
    written.sourceContainer = "PTX";
    EXPECT_EQ(QRBSessionComparison::readBackFormat(written), SessionFormat::ptx);
    const auto found = QRBSessionComparison::compare(source, written);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].element, Element::midiChannel);
    EXPECT_EQ(found[0].message,
              "The notes of clip 'Riff' on track 'Keys' play on MIDI channel 10 in the source; the written session holds "
              "no channel of a note, read back, so they play on the track's channel.");
    // With channels, every note on channel 10 is lost to channel 1.
    const auto withChannels = QRBSessionComparison::compare(source, written, SessionFormat::rpp);
    EXPECT_EQ(withChannels.size(), 3u);
    for (const auto& difference : withChannels) EXPECT_EQ(difference.element, Element::midiNote);
    // A note lost is lost either way.
    written.midiSources[0].notes.erase(written.midiSources[0].notes.begin() + 1);
    const auto lost = QRBSessionComparison::compare(source, written);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].element, Element::midiNote);
    EXPECT_THAT(lost[0].message, HasSubstr("The note C4 (velocity 90) at quarter note 4.000 of clip 'Riff'"));
}

// Many clips playing one note at one tick: each written note answers one source
// note only, so one note of another velocity, or one clip fewer, is one lost note
// however many others lie beside it.
TEST(QRBSessionComparison, NotesAtOneTickAnswerOneSourceNoteEach) {
    constexpr int kClips = 60;
    const auto session = [&](int clips, std::optional<int> otherVelocityAt) {
        QRBSession s;
        s.sampleRate = 48'000;
        QRBTrack keys = namedTrack("Keys");
        for (int i = 0; i < clips; ++i)
            keys.midiClips.push_back(QRBMIDIClip{.sourceID = otherVelocityAt == i ? "w" : "m", .name = "Hit",
                                                 .positionTick = 0, .lengthTick = 960'000});
        s.midiSources = {QRBMIDISource{.id = "m", .lengthTick = 960'000}, QRBMIDISource{.id = "w", .lengthTick = 960'000}};
        s.midiSources[0].notes = {QRBMIDINote{.tick = 0, .pitch = 60, .lengthTick = 480'000, .velocity = 100}};
        s.midiSources[1].notes = {QRBMIDINote{.tick = 0, .pitch = 60, .lengthTick = 480'000, .velocity = 90}};
        s.tracks = {keys};
        return s;
    };
    struct Case {
        const char* name;
        QRBSession written;
        std::size_t lost;
        const char* want;
    };
    const Case cases[] = {
        {"all there", session(kClips, std::nullopt), 0, ""},
        {"one of another velocity", session(kClips, 17), 1, "has another length or velocity"},
        {"one clip fewer", session(kClips - 1, std::nullopt), 1, "is not in the written session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Difference> notes;
        for (const auto& d : QRBSessionComparison::compare(session(kClips, std::nullopt), c.written, SessionFormat::rpp))
            if (d.element == Element::midiNote) notes.push_back(d);
        ASSERT_EQ(notes.size(), c.lost);
        for (const auto& d : notes) EXPECT_THAT(d.message, HasSubstr(c.want));
    }
}

// The master's differences are explained by an entry that speaks of that very
// thing: the pan law, the master's level, or its plug-in by name.
TEST(QRBSessionComparison, TheMastersDifferencesAreExplainedOnlyByEntriesOfTheirOwn) {
    const std::vector<Difference> differences = {
        {.element = Element::master, .name = "pan law"},
        {.element = Element::master, .name = "master"},
        {.element = Element::master, .name = "Limiter"},
    };
    const auto explainedBy = [&](std::string entry) {
        return QRBSessionComparison::explanations(differences, std::vector<std::string>{std::move(entry)});
    };
    using Found = std::vector<std::optional<std::size_t>>;
    EXPECT_EQ(explainedBy("[Master fader] Track 'Master 1' (master): its level became the project's master volume."),
              (Found{std::nullopt, 0, std::nullopt}));
    EXPECT_EQ(explainedBy("The session's pan law of 0 dB is written as -3 dB."), (Found{0, std::nullopt, std::nullopt}));
    EXPECT_EQ(explainedBy("The master plug-in 'Limiter' is not written."), (Found{std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(explainedBy("The master track's colour could not be carried."), (Found(3, std::nullopt)));
}

// REAPER lets tracks share a name: the n-th of a name stands for the n-th.
TEST(QRBSessionComparison, TracksOfOneNameCompareInTheirOrder) {
    QRBSession source;
    source.tracks = {namedTrack("Gtr"), namedTrack("Gtr")};
    source.tracks[1].setKindRawValue("MIDI");
    source.tracks[1].volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -3.0}};
    EXPECT_THAT(QRBSessionComparison::compare(source, source, SessionFormat::cpr), IsEmpty());
    QRBSession written = source;
    std::swap(written.tracks[0].volume, written.tracks[1].volume);
    const auto found = QRBSessionComparison::compare(source, written, SessionFormat::cpr);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_THAT(found[0].message, HasSubstr("is -3.00 dB in the written session, read back, instead of +0.00 dB"));
    EXPECT_THAT(found[1].message, HasSubstr("is +0.00 dB in the written session, read back, instead of -3.00 dB"));
}

// The tracks a lost group took: their outputs went with it, as their sends did.
TEST(QRBSessionComparison, TheLossOfAGroupExplainsTheOutputsThatPassedIt) {
    QRBSession written = mixerSession();
    std::erase_if(written.tracks, [](const QRBTrack& t) { return t.name == "Drums"; });
    const auto found = QRBSessionComparison::compare(mixerSession(), written, std::nullopt);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].element, Element::track);
    EXPECT_EQ(found[1].element, Element::output);
    EXPECT_EQ(found[1].name, "Drums");
    const std::vector<std::string> entries = {"Group track 'Drums' (stereo) not written: what is routed to it plays through the main output"};
    EXPECT_EQ(QRBSessionComparison::explanations(found, entries), (std::vector<std::optional<std::size_t>>{0, 0}));
}

// Keys as the clip comparison makes them: many clips of few files, keys that
// begin with others ("take_1", "take_10"), long shared heads, an empty key,
// bytes above 0x7F. Dropping duplicates by hash before the sort must give the
// sorted distinct list a sort of every key gives, each key's position in it
// and the position its hash finds.
TEST(QRBSessionComparison, DistinctKeysByHashMatchTheSortOfEveryKey) {
    const std::vector<std::string> heads = {"", "take_1", "take_10", "take_1.wav", "/media/long/shared/folder/take",
                                            "Caf\xC3\xA9", "cafe", "z"};
    std::mt19937 random(5);
    for (const std::size_t count : {0u, 1u, 2u, 10u, 1000u}) {
        for (const unsigned spread : {1u, 3u, 50u, 5000u}) {
            std::vector<std::string> keys;
            for (std::size_t i = 0; i < count; ++i) {
                std::string key = heads[random() % heads.size()];
                if (random() % 2 == 0) key += "_" + std::to_string(random() % spread);
                keys.push_back(std::move(key));
            }
            SCOPED_TRACE(::testing::Message() << count << " keys of " << spread);
            const std::vector<std::string> plain = QRBSessionComparison::detail::sortedDistinctBySort(keys);
            std::vector<std::size_t> positionOf = {7, 7, 7};  // set anew, whatever it held
            const std::vector<std::string_view> views(keys.begin(), keys.end());
            const QRBSessionComparison::detail::SortedKeys indexed(views, positionOf);
            EXPECT_EQ(std::vector<std::string>(indexed.sorted.begin(), indexed.sorted.end()), plain);
            ASSERT_EQ(positionOf.size(), keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i)
                EXPECT_EQ(positionOf[i], static_cast<std::size_t>(std::lower_bound(plain.begin(), plain.end(), keys[i]) - plain.begin()));
            for (std::size_t k = 0; k < plain.size(); ++k) EXPECT_EQ(indexed.position(plain[k]), k);
            for (const auto& head : heads)
                EXPECT_EQ(indexed.position(head).has_value(), std::binary_search(plain.begin(), plain.end(), head)) << head;
        }
    }
}

// Texts as the pools of a session give them (ids and keys that begin with one
// another, an empty one, bytes above 0x7F, many alike), held by a table sized
// for fewer than come, so that it doubles on the way: each text's first
// position kept by tryEmplace, the last by assign, every position moved, and
// texts it does not hold, must be found as a map of strings finds them.
TEST(QRBSessionComparison, TextPositionsFindWhatAMapOfTheTextsFinds) {
    const std::vector<std::string> heads = {"", "f", "f1", "f10", "take_1", "Caf\xC3\xA9", "/media/long/shared/folder/take"};
    std::mt19937 random(17);
    for (const std::size_t count : {0u, 1u, 2u, 15u, 16u, 17u, 1000u}) {
        for (const std::size_t sizedFor : {std::size_t{0}, count / 3, count}) {
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < count; ++i)
                texts.push_back(heads[random() % heads.size()] + (random() % 2 ? std::to_string(random() % (count + 1)) : ""));
            const std::vector<std::string_view> views(texts.begin(), texts.end());
            QRBSessionComparison::detail::TextPositions<QRBSessionComparison::detail::ViewAt> first(
                sizedFor, QRBSessionComparison::detail::ViewAt{&views});
            QRBSessionComparison::detail::TextPositions<QRBSessionComparison::detail::ViewAt> last(
                sizedFor, QRBSessionComparison::detail::ViewAt{&views});
            std::unordered_map<std::string, std::size_t> firstPlain;
            std::unordered_map<std::string, std::size_t> lastPlain;
            SCOPED_TRACE(::testing::Message() << count << " texts, sized for " << sizedFor);
            for (std::size_t i = 0; i < count; ++i) {
                const auto [position, added] = first.tryEmplace(views[i], i);
                const auto [plainAt, plainAdded] = firstPlain.try_emplace(texts[i], i);
                EXPECT_EQ(position, plainAt->second);
                EXPECT_EQ(added, plainAdded);
                last.assign(views[i], i);
                lastPlain.insert_or_assign(texts[i], i);
            }
            EXPECT_EQ(first.size(), firstPlain.size());
            EXPECT_EQ(last.size(), lastPlain.size());
            std::vector<std::string> asked = texts;
            for (const auto& text : texts) asked.push_back(text + "x");
            asked.insert(asked.end(), heads.begin(), heads.end());
            const auto plainFind = [](const auto& map, const std::string& text) {
                const auto found = map.find(text);
                return found == map.end() ? std::nullopt : std::optional<std::size_t>(found->second);
            };
            for (const auto& text : asked) {
                EXPECT_EQ(first.find(text), plainFind(firstPlain, text)) << text;
                EXPECT_EQ(last.find(text), plainFind(lastPlain, text)) << text;
            }
            // Each text's first position moved to its last, where the table then finds it.
            first.movePositions([&](std::size_t position) { return lastPlain.at(texts[position]); });
            for (const auto& text : asked) EXPECT_EQ(first.find(text), plainFind(lastPlain, text)) << text;
        }
    }
}

// Lanes by position as the readers give them: none, one point, many at one
// position, negative positions, positions shared by both lanes, on the same
// rate, on rates either side of the source's, and a written rate of none. The
// merged probes must be the sorted ones, each once.
TEST(QRBSessionComparison, MergedLaneProbesAreTheSortedProbes) {
    std::mt19937 random(29);
    const auto lane = [&](std::size_t count, std::int64_t spread) {
        std::vector<QRBBreakpoint> points;
        for (std::size_t i = 0; i < count; ++i)
            points.push_back({.position = static_cast<std::int64_t>(random() % static_cast<unsigned>(spread)) - spread / 4});
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
        return points;
    };
    for (const auto& [sourceRate, writtenRate] : {std::pair<std::int64_t, std::int64_t>{48'000, 48'000}, {48'000, 44'100},
                                                  {44'100, 96'000}, {48'000, 0}, {192'000, 8'000}})
        for (const std::size_t count : {0u, 1u, 2u, 7u, 200u})
            for (const std::int64_t spread : {1, 3, 1000, 10'000'000})
                for (int round = 0; round < 3; ++round) {
                    const QRBSessionComparison::detail::Rates rates{.source = sourceRate, .written = writtenRate};
                    const auto want = lane(count, spread);
                    const auto got = lane(random() % (count + 2), spread);
                    SCOPED_TRACE(::testing::Message() << sourceRate << " / " << writtenRate << ", " << count << " points of "
                                                      << spread << ", round " << round);
                    using QRBSessionComparison::detail::ProbeOrder;
                    EXPECT_EQ(QRBSessionComparison::detail::laneProbes(want, got, rates, ProbeOrder::merged),
                              QRBSessionComparison::detail::laneProbes(want, got, rates, ProbeOrder::sorted));
                }
}

// Paths of every shape the key of a file is taken from: folders of either
// separator or none, trailing separators, no extension, a leading dot, dots in
// folders, every channel suffix in either case with and without an extension,
// a suffix that is the whole name, names that only end like a suffix, bytes
// above 0x7F. The key cut from views must be the key cut from copies.
TEST(QRBSessionComparison, FileKeysFromViewsMatchTheKeysFromCopies) {
    const std::vector<std::string> folders = {"", "/", "/Media/", "C:\\Projects\\Audio\\", "rel/dir.v2/", "a\\b/c\\",
                                              "/Caf\xC3\xA9 Sessions/", "./"};
    const std::vector<std::string> stems = {"", "Vox", "vox", "Take 10", ".hidden", "Room.L", "Room.l", "Room.LS",
                                            "Room.Lfe", "Room.lss", "Room.RSR", "Room.rsr", "x.c", ".l", ".Ls", "l", "ALL",
                                            "Room.Left", "Pad.R.R", "take_1.L", "Caf\xC3\xA9.R", "a.lsr.lss"};
    const std::vector<std::string> extensions = {"", ".wav", ".WAV", ".aif", ".", ".L", ".tar.gz", "/"};
    for (const auto& folder : folders)
        for (const auto& stem : stems)
            for (const auto& extension : extensions) {
                const std::string path = folder + stem + extension;
                SCOPED_TRACE(path);
                std::string lowered = "stale";
                EXPECT_EQ(QRBSessionComparison::detail::fileKey(path, lowered), QRBSessionComparison::detail::fileKeyByCopies(path));
            }
}

// Sorted distinct keys as the clip comparison searches them: numbered files
// that begin with one another ("take_1", "take_10"), keys followed by each
// separator and by bytes on either side of one, an empty key, keys above 0x7F.
// Every key of the list (found by its hash) and keys the list does not hold
// (found by a search; heads of keys, cut anywhere) are looked up: the search
// settled by the run that begins with the key, comparing with the key and each
// separator in place, must find the positions the search of every separator
// over the whole list finds.
TEST(QRBSessionComparison, SameFileKeysWithinTheRunMatchTheSearchOfEverySeparator) {
    const std::vector<std::string> heads = {"", "take", "take_1", "take_10", "room", "room ", "caf\xC3\xA9", "z"};
    const std::string after = " _.-!,/0a~\x7F\xC3";
    std::mt19937 random(11);
    for (const std::size_t count : {0u, 1u, 2u, 10u, 300u}) {
        for (int round = 0; round < 4; ++round) {
            std::vector<std::string> keys;
            for (std::size_t i = 0; i < count; ++i) {
                std::string key = heads[random() % heads.size()];
                for (unsigned more = random() % 3; more > 0; --more) {
                    key += after[random() % after.size()];
                    if (random() % 2 == 0) key += std::to_string(random() % 20);
                }
                keys.push_back(std::move(key));
            }
            const std::vector<std::string> sorted = QRBSessionComparison::detail::sortedDistinctBySort(keys);
            const QRBSessionComparison::detail::SortedKeys indexed(std::vector<std::string_view>(sorted.begin(), sorted.end()));
            std::vector<std::string> asked = sorted;
            asked.insert(asked.end(), heads.begin(), heads.end());
            for (const auto& key : sorted) asked.push_back(key + "_");
            for (const auto& key : sorted) asked.push_back(key.substr(0, key.size() / 2));
            // One list kept through every question, as the clip comparison keeps it.
            std::vector<std::size_t> kept = {99};
            for (const auto& key : asked) {
                SCOPED_TRACE(::testing::Message() << count << " keys, round " << round << ", key '" << key << "'");
                const std::vector<std::size_t> plain = QRBSessionComparison::detail::sameFileKeysByHeads(sorted, key);
                EXPECT_EQ(QRBSessionComparison::detail::sameFileKeys(indexed, key), plain);
                QRBSessionComparison::detail::sameFileKeys(indexed, key, kept);
                EXPECT_EQ(kept, plain);
            }
        }
    }
}

// Items with many equal keys, as the clips of tracks laid out alike: sorting
// the keys beside the positions must give the very order, ties included, that
// std::sort with the same comparison gives the items themselves.
TEST(QRBSessionComparison, SortByKeyKeepsTheOrderOfTheSortOfTheItems) {
    struct Item {
        std::int64_t start = 0;
        std::string payload;
        bool operator==(const Item&) const = default;
    };
    std::mt19937 random(9);
    for (const std::size_t count : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 5000u}) {
        for (const unsigned distinct : {1u, 2u, 7u, 1000u, 1000000u}) {
            std::vector<Item> items;
            for (std::size_t i = 0; i < count; ++i)
                items.push_back({static_cast<std::int64_t>(random() % distinct) - 3, "item " + std::to_string(i)});
            std::vector<Item> plain = items;
            std::sort(plain.begin(), plain.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
            QRBSessionComparison::detail::sortByKey(items, [](const Item& item) { return item.start; });
            SCOPED_TRACE(::testing::Message() << count << " items of " << distinct << " keys");
            EXPECT_EQ(items, plain);
        }
    }
}

// Texts as a session's keys and paths come: numbered names behind one long folder,
// alike past the sixteen bytes the order packs, one the head of another, alike but
// for a zero byte or a byte above 0x7F, repeated, empty, with no head in common.
// Their order must be the one a stable sort of the texts gives, ties included.
TEST(QRBSessionComparison, TheTextOrderIsTheStableSortOfTheTexts) {
    const std::string folder = "/media/a long shared folder/Audio/";
    const std::vector<std::vector<std::string>> groups = {
        {folder + "track 9 take 47", folder + "track 9 take 4", folder + "track 10 take 1", folder + "track 199 take 47",
         folder + "track 199 take 48"},
        {folder + "Recording of the session 12", folder + "Recording of the session 1", folder + "Recording of the session 12 (2)"},
        {folder + "a", folder + "a.wav", folder + "a.wav.1", folder + "ab", folder + "a.wa", folder},
        {folder + std::string("x\0", 2), folder + "x", folder + std::string("x\0\0", 3), folder + std::string("x\0y", 3),
         folder + "x" + std::string(16, '\0') + "z", folder + "x" + std::string(16, '\0')},
        {folder + "caf\xC3\xA9", folder + "cafe", folder + "caf\x7F", folder + "caf\xFF"},
        {"", "b", "a", "track 1", "take_1", "take_10"},
    };
    std::mt19937 random(31);
    for (std::size_t g = 0; g <= groups.size(); ++g) {
        // The last round draws from every group at once, so that no head is shared.
        std::vector<std::string> pool;
        if (g < groups.size()) pool = groups[g];
        else for (const auto& group : groups) pool.insert(pool.end(), group.begin(), group.end());
        for (const std::size_t count : {0u, 1u, 2u, 7u, 300u}) {
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < count; ++i) texts.push_back(pool[random() % pool.size()]);
            const std::vector<std::string_view> views(texts.begin(), texts.end());
            std::vector<std::uint32_t> plain(texts.size());
            for (std::uint32_t i = 0; i < plain.size(); ++i) plain[i] = i;
            std::stable_sort(plain.begin(), plain.end(), [&](std::uint32_t a, std::uint32_t b) { return views[a] < views[b]; });
            SCOPED_TRACE(::testing::Message() << "group " << g << ", " << count << " texts");
            EXPECT_EQ(QRBTextOrder::textOrder(views), plain);
        }
    }
}

// Names and keys are compared lower-cased as the "C" locale lowers them, the
// locale the engine runs in: A-Z alone change, every other byte stays.
TEST(QRBSessionComparison, LowerCaseIsTheCLocalesOfEveryByte) {
    std::string every;
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    std::string plain = every;
    for (char& c : plain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(QRBSessionComparison::detail::lower(every), plain);
}

// Every text of a session overwritten in place, each with as many bytes: what
// still views the session's texts shows it.
void scribble(QRBSession& s) {
    const auto over = [](std::string& text) { std::fill(text.begin(), text.end(), '#'); };
    const auto overOptional = [&](std::optional<std::string>& text) {
        if (text) over(*text);
    };
    for (auto& file : s.poolFiles) over(file.path), overOptional(file.name), overOptional(file.id);
    for (auto& bus : s.buses) over(bus.name);
    for (auto& marker : s.markers) over(marker.name);
    for (auto& midi : s.midiSources) over(midi.id);
    for (auto& insert : s.masterInserts) over(insert.name);
    for (auto& track : s.tracks) {
        over(track.name);
        overOptional(track.output);
        for (auto& insert : track.inserts) over(insert.name);
        for (auto& send : track.sends) over(send.bus);
        for (auto& clip : track.clips)
            overOptional(clip.name), overOptional(clip.sourceFile), overOptional(clip.sourcePoolID),
                overOptional(clip.playlistName);
        for (auto& clip : track.midiClips) over(clip.name), over(clip.sourceID);
    }
}

// The source sessions the expectation is proved on: the small one of these tests
// with a second playlist, clips of files of their own (one in capitals) and of no
// file, a mixer, a master, a pan law and plug-ins; every field of every record set;
// and a seeded large session of many tracks, clips, files, markers, notes and lanes.
std::vector<std::pair<const char*, QRBSession>> expectationSources() {
    QRBSession small = sourceSession();
    QRBTrack& vox = track(small, "Vox");
    vox.playlistOrder = std::vector<std::string>{"Vox", "Vox.01"};
    vox.activePlaylistIndex = 0;
    QRBNestedClip other{.name = "Other take", .sourcePoolID = "a", .start = 48'000, .end = 96'000,
                        .playlistName = "Vox.01"};
    vox.clips.push_back(other);
    vox.clips.push_back(QRBNestedClip{.sourceFile = "/Loose/LOUD Room.L.wav", .start = 200'000, .end = 248'000});
    vox.clips.push_back(QRBNestedClip{.name = "Silent", .start = 300'000, .end = 348'000});
    vox.clips.push_back(QRBNestedClip{.name = "Empty", .sourcePoolID = "a", .start = 400'000, .end = 400'000});
    vox.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -2.0}, {.position = 96'000, .value = -8.0}};
    vox.pan = std::vector<QRBIntegerPoint>{{.position = 0, .value = -30}};
    vox.mute = std::vector<QRBSwitchPoint>{{.position = 48'000, .on = true}};
    vox.inserts = {QRBInsert{.slot = 0, .name = "VST3: Comp (Maker)", .identifier = "comp", .hostBody = "state"}};
    vox.sends[0].volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}};
    vox.output = "Drums Bus";
    QRBTrack drums = namedTrack("Drums");
    drums.kind = QRBTrackKind{.value = QRBTrackKind::aux};
    drums.input = "Drums Bus";
    drums.format = "stereo";
    small.tracks.push_back(drums);
    small.buses.push_back(QRBBus{.name = "Drums Bus", .format = "stereo"});
    small.masterVolumeDb = -1.5;
    small.masterInserts = {QRBInsert{.slot = 1, .name = "Limiter"}};
    small.panLaw = QRBSessionPanLaw::depthOf(-4.5);
    track(small, "Keys").midiChannel = 3;
    small.midiSources[0].notes[2].channel = 5;

    QRBTestSessions::LargeSessionParameters large;
    large.trackCount = 12;
    large.clipCount = 400;
    large.poolFileCount = 30;
    large.markerCount = 12;
    large.tempoPointCount = 6;
    large.midiSourceCount = 4;
    large.notesPerMIDISource = 8;
    large.midiClipCount = 10;
    large.seed = 19;
    return {{"small", small}, {"every field", QRBTestSessions::everyField()}, {"large", QRBTestSessions::largeSession(large)}};
}

// What the expectation keeps of the source compares as the source itself: for
// every source above set against a copy with one field changed at a time in every
// kind of element, for every target's rules, the differences are the ones of an
// expectation that keeps the whole source as its session, lanes and all (the
// expectation packs the source's lanes apart from its tracks), text for text and in
// their order, and stay so once the source's texts are overwritten and the source
// is gone. Between them the changes reach every kind of element.
TEST(QRBSessionComparison, WhatTheExpectationKeepsComparesAsTheWholeSource) {
    const auto texts = [](const std::vector<Difference>& differences) {
        std::vector<std::string> out;
        for (const auto& d : differences)
            out.push_back(std::string(QRBSessionComparison::elementName(d.element)) + " | " + d.track + " | " + d.name +
                          " | " + d.message);
        return out;
    };
    const auto firstClip = [](QRBSession& s) -> QRBNestedClip* {
        for (auto& t : s.tracks)
            for (auto& c : t.clips)
                if (c.end > c.start) return &c;
        return nullptr;
    };
    const auto firstAudioTrack = [](QRBSession& s) -> QRBTrack* {
        for (auto& t : s.tracks)
            if (t.kind == QRBTrackKind::audio) return &t;
        return nullptr;
    };
    struct Change {
        const char* what;
        std::function<void(QRBSession&)> apply;
    };
    const Change kChanges[] = {
        {"nothing", [](QRBSession&) {}},
        {"a track gone", [](QRBSession& s) { s.tracks.pop_back(); }},
        {"a track renamed", [](QRBSession& s) { s.tracks.front().name += "x"; }},
        {"a clip moved", [&](QRBSession& s) { if (auto* c = firstClip(s)) c->start += 480, c->end += 480; }},
        {"a clip cut", [&](QRBSession& s) { if (auto* c = firstClip(s)) c->end -= 48; }},
        {"a clip from elsewhere in its file", [&](QRBSession& s) { if (auto* c = firstClip(s)) c->sourceIn += 96; }},
        {"a clip of another file", [&](QRBSession& s) {
             if (auto* c = firstClip(s)) c->sourcePoolID.reset(), c->sourceFile = "/Other/Else.wav"; }},
        {"clips gone", [](QRBSession& s) { for (auto& t : s.tracks) if (!t.clips.empty()) t.clips.pop_back(); }},
        {"a fade longer", [](QRBSession& s) {
             for (auto& t : s.tracks) for (auto& c : t.clips) for (auto& f : c.fades) f.duration += 960; }},
        {"a clip gain", [&](QRBSession& s) { if (auto* c = firstClip(s)) c->gainDB = c->gainDB.value_or(0.0) + 3.0; }},
        {"an envelope", [](QRBSession& s) {
             for (auto& t : s.tracks) for (auto& c : t.clips)
                 if (c.gainBreakpoints) for (auto& p : *c.gainBreakpoints) p.value -= 6.0; }},
        {"an envelope where there was none", [](QRBSession& s) {
             for (auto& t : s.tracks) for (auto& c : t.clips)
                 if (!c.gainBreakpoints) c.gainBreakpoints = std::vector<QRBBreakpoint>{{.position = c.sourceIn, .value = -9.0}}; }},
        {"a pool file gone", [](QRBSession& s) { if (!s.poolFiles.empty()) s.poolFiles.erase(s.poolFiles.begin()); }},
        {"pool files renamed", [](QRBSession& s) { for (auto& f : s.poolFiles) f.path = "/Renamed/" + std::to_string(f.path.size()) + ".wav"; }},
        {"a marker renamed", [](QRBSession& s) { if (!s.markers.empty()) s.markers.front().name += "x"; }},
        {"a marker moved", [](QRBSession& s) { if (!s.markers.empty()) s.markers.back().position += 4'800; }},
        {"a range's end", [](QRBSession& s) { for (auto& m : s.markers) if (m.end) *m.end += 4'800; }},
        {"the tempo", [](QRBSession& s) { for (auto& p : s.tempoMap) p.bpm += 1.0; }},
        {"the meter", [](QRBSession& s) { for (auto& p : s.meterMap) p.num += 1; }},
        {"a note's velocity", [](QRBSession& s) { for (auto& m : s.midiSources) if (!m.notes.empty()) m.notes.back().velocity -= 1; }},
        {"a note's channel", [](QRBSession& s) { for (auto& m : s.midiSources) for (auto& n : m.notes) n.channel = (n.channel + 1) % 16; }},
        {"a MIDI clip loops", [](QRBSession& s) { for (auto& t : s.tracks) for (auto& c : t.midiClips) c.loop = !c.loop; }},
        {"a send gone", [](QRBSession& s) { for (auto& t : s.tracks) if (!t.sends.empty()) t.sends.pop_back(); }},
        {"a send's level and order", [](QRBSession& s) {
             for (auto& t : s.tracks) for (auto& send : t.sends)
                 send.volume = std::vector<QRBBreakpoint>{{.value = -20.0}}, send.preFader = !send.preFader; }},
        {"a bus gone", [](QRBSession& s) { if (!s.buses.empty()) s.buses.erase(s.buses.begin()); }},
        {"a track's kind", [](QRBSession& s) { for (auto& t : s.tracks) if (t.kind == QRBTrackKind::audio) t.kind = QRBTrackKind{.value = QRBTrackKind::vca}; }},
        {"a track's channels", [](QRBSession& s) { for (auto& t : s.tracks) t.format = t.format == "mono" ? "5.1" : "mono"; }},
        {"a track's volume", [&](QRBSession& s) { if (auto* t = firstAudioTrack(s)) t->volume = std::vector<QRBBreakpoint>{{.value = 4.0}}; }},
        {"a track's pan", [&](QRBSession& s) { if (auto* t = firstAudioTrack(s)) t->pan = std::vector<QRBIntegerPoint>{{.value = 70}}, t->panR.reset(); }},
        {"a track's mute", [](QRBSession& s) { for (auto& t : s.tracks) t.mute = std::vector<QRBSwitchPoint>{{.on = true}}; }},
        {"a track's solo", [](QRBSession& s) { for (auto& t : s.tracks) t.solo = !t.solo; }},
        {"a track's output", [](QRBSession& s) { for (auto& t : s.tracks) t.output.reset(), t.extraOutputs.clear(), t.mainOutputDisconnected = true; }},
        {"a track's input", [](QRBSession& s) { for (auto& t : s.tracks) t.input.reset(); }},
        {"a plug-in gone", [](QRBSession& s) { for (auto& t : s.tracks) t.inserts.clear(); }},
        {"a track's MIDI channel", [](QRBSession& s) { for (auto& t : s.tracks) t.midiChannel = 16; }},
        {"the master", [](QRBSession& s) { s.masterVolumeDb = 6.0, s.masterInserts.clear(); }},
        {"the pan law", [](QRBSession& s) { s.panLaw = QRBSessionPanLaw::depthOf(0.0); }},
        {"another rate", [](QRBSession& s) { s.sampleRate *= 2; }},
    };
    std::set<Element> reached;
    for (const auto& [name, source] : expectationSources()) {
        for (const Change& change : kChanges) {
            QRBSession written = source;
            change.apply(written);
            for (const std::optional<SessionFormat> target :
                 {std::optional<SessionFormat>(), std::optional(SessionFormat::cpr), std::optional(SessionFormat::ptx),
                  std::optional(SessionFormat::rpp)}) {
                SCOPED_TRACE(::testing::Message() << name << ", " << change.what << ", target "
                                                  << (target ? static_cast<int>(*target) : -1));
                QRBSessionComparison::Expectation whole = QRBSessionComparison::expect(source, target);
                whole.session = source;  // with its lanes, which the expectation packs apart
                whole.lanes.clear();
                whole.lanesAt.clear();
                const auto want = QRBSessionComparison::compare(whole, written);
                for (const auto& d : want) reached.insert(d.element);
                EXPECT_EQ(texts(QRBSessionComparison::compare(QRBSessionComparison::expect(source, target), written)),
                          texts(want));
                auto copy = std::make_unique<QRBSession>(source);
                const QRBSessionComparison::Expectation ofCopy = QRBSessionComparison::expect(*copy, target);
                scribble(*copy);
                copy.reset();
                EXPECT_EQ(texts(QRBSessionComparison::compare(ofCopy, written)), texts(want));
            }
        }
    }
    for (int e = 0; e <= static_cast<int>(Element::master); ++e)
        EXPECT_TRUE(reached.contains(static_cast<Element>(e))) << QRBSessionComparison::elementName(static_cast<Element>(e));
}


// Packed clips read back as they were packed, each after the one before: seeded
// clips whose positions jump anywhere in the 64-bit range and back (the steps
// wrap), lie a sample apart or on the same place, whose gains are zero, minus zero,
// silence, not a number or any bits, with names empty, absent, long and of any
// byte, files and tracks of any step, with and without envelopes.
TEST(QRBSessionComparison, PackedClipsReadBackAsTheyWerePacked) {
    using QRBSessionComparison::detail::ExpectedClip;
    std::mt19937_64 random(29);
    const std::int64_t kEdges[] = {0, 1, -1, 127, 128, -64, -65, 16'383, 16'384,
                                   std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max() - 1, std::numeric_limits<std::int64_t>::min() + 1};
    const double kGains[] = {0.0, -0.0, -3.0, -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    const auto position = [&]() -> std::int64_t {
        switch (random() % 3) {
            case 0: return kEdges[random() % std::size(kEdges)];
            case 1: return static_cast<std::int64_t>(random() % 2'000'000) - 1'000'000;
            default: return static_cast<std::int64_t>(random());
        }
    };
    std::vector<std::string> names;  // the texts the packed names are copies of
    for (int n = 0; n < 64; ++n) {
        std::string name(random() % (n % 8 == 0 ? 300 : 12), ' ');
        for (char& c : name) c = static_cast<char>(random() % 256);
        names.push_back(name);
    }
    std::vector<ExpectedClip> clips;
    std::uint32_t track = 0;
    for (int c = 0; c < 2'000; ++c) {
        ExpectedClip clip{.start = position(), .heardStart = position(), .heardEnd = position(), .heardSourceIn = position(),
                          .fadeIn = position(), .fadeOut = position()};
        clip.gainDB = random() % 4 == 0 ? std::bit_cast<double>(random()) : kGains[random() % std::size(kGains)];
        if (random() % 3 != 0) clip.name = names[random() % names.size()];
        clip.file = random() % 4 == 0 ? static_cast<std::uint32_t>(random()) : static_cast<std::uint32_t>(c);
        track += random() % 5 == 0 ? static_cast<std::uint32_t>(random() % 100'000) : 0;
        clip.track = track;
        clip.loop = random() % 2 == 0;
        clip.envelope = random() % 2 == 0;
        clip.envelopePoints = clip.envelope && random() % 2 == 0;
        if (clip.envelope) clip.gainPointCount = random() % 2 == 0 ? static_cast<std::uint32_t>(random()) : 0;
        clips.push_back(clip);
    }
    std::string packed;
    ExpectedClip previous;
    for (const auto& clip : clips) {
        QRBSessionComparison::detail::packClip(packed, clip, previous);
        previous = clip;
    }
    std::size_t at = 0;
    ExpectedClip read;
    for (std::size_t c = 0; c < clips.size(); ++c) {
        SCOPED_TRACE(c);
        read = QRBSessionComparison::detail::unpackClip(packed, at, read);
        const ExpectedClip& want = clips[c];
        EXPECT_EQ(read.start, want.start);
        EXPECT_EQ(read.heardStart, want.heardStart);
        EXPECT_EQ(read.heardEnd, want.heardEnd);
        EXPECT_EQ(read.heardSourceIn, want.heardSourceIn);
        EXPECT_EQ(read.fadeIn, want.fadeIn);
        EXPECT_EQ(read.fadeOut, want.fadeOut);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read.gainDB), std::bit_cast<std::uint64_t>(want.gainDB));
        EXPECT_EQ(read.name, want.name);
        EXPECT_EQ(read.file, want.file);
        EXPECT_EQ(read.track, want.track);
        EXPECT_EQ(read.gainPointCount, want.gainPointCount);
        EXPECT_EQ(std::tuple(read.loop, read.envelope, read.envelopePoints),
                  std::tuple(want.loop, want.envelope, want.envelopePoints));
    }
    EXPECT_EQ(at, packed.size());
}


// Packed lanes read back as they were packed, track after track: seeded lanes
// absent, empty or of points at positions anywhere in the 64-bit range, in order
// or not, with levels of any bits, pans of any integer and switches either way,
// on the track and on each of its sends; what the rules never read (`extra`) is
// the one field left out.
TEST(QRBSessionComparison, PackedLanesReadBackAsTheyWerePacked) {
    std::mt19937_64 random(31);
    const std::int64_t kEdges[] = {0, 1, -1, 63, 64, -65, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    const auto position = [&]() -> std::int64_t {
        switch (random() % 3) {
            case 0: return kEdges[random() % std::size(kEdges)];
            case 1: return static_cast<std::int64_t>(random() % 100'000);
            default: return static_cast<std::int64_t>(random());
        }
    };
    const auto lane = [&](auto point) {
        using Point = decltype(point);
        std::optional<std::vector<Point>> out;
        if (random() % 4 == 0) return out;
        out.emplace();
        for (std::size_t n = random() % 4 == 0 ? 0 : random() % 40; n > 0; --n) {
            Point p{};
            p.position = position();
            if constexpr (std::is_same_v<Point, QRBBreakpoint>) p.value = std::bit_cast<double>(random());
            if constexpr (std::is_same_v<Point, QRBIntegerPoint>) p.value = position();
            if constexpr (std::is_same_v<Point, QRBSwitchPoint>) p.on = random() % 2 == 0;
            out->push_back(p);
        }
        return out;
    };
    const auto levelBits = [](const std::optional<std::vector<QRBBreakpoint>>& points) {
        std::optional<std::vector<std::pair<std::int64_t, std::uint64_t>>> out;
        if (!points) return out;
        out.emplace();
        for (const auto& p : *points) out->emplace_back(p.position, std::bit_cast<std::uint64_t>(p.value));
        return out;
    };
    std::vector<QRBTrack> tracks(60);
    for (auto& track : tracks) {
        track.volume = lane(QRBBreakpoint{});
        track.mute = lane(QRBSwitchPoint{});
        track.pan = lane(QRBIntegerPoint{});
        track.panR = lane(QRBIntegerPoint{});
        track.sends.resize(random() % 3);
        for (auto& send : track.sends) send.volume = lane(QRBBreakpoint{}), send.pan = lane(QRBIntegerPoint{});
    }
    std::string packed;
    std::vector<std::size_t> at;
    for (const auto& track : tracks) {
        at.push_back(packed.size());
        QRBSessionComparison::detail::packLanes(packed, track);
    }
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        SCOPED_TRACE(t);
        const QRBTrack& want = tracks[t];
        QRBTrack read;
        read.sends.resize(want.sends.size());
        QRBSessionComparison::detail::unpackLanes(packed, at[t], read);
        EXPECT_EQ(levelBits(read.volume), levelBits(want.volume));
        EXPECT_EQ(read.mute, want.mute);
        EXPECT_EQ(read.pan, want.pan);
        EXPECT_EQ(read.panR, want.panR);
        for (std::size_t s = 0; s < want.sends.size(); ++s) {
            EXPECT_EQ(levelBits(read.sends[s].volume), levelBits(want.sends[s].volume));
            EXPECT_EQ(read.sends[s].pan, want.sends[s].pan);
        }
    }
}


std::vector<std::string> differenceTexts(const std::vector<Difference>& differences) {
    std::vector<std::string> out;
    for (const auto& d : differences)
        out.push_back(std::string(QRBSessionComparison::elementName(d.element)) + " | " + d.track + " | " + d.name +
                      " | " + d.message);
    return out;
}

// Seeded pairs of a source and a written session as conversions make them: files
// whose keys begin with one another ("take_1", "take_10", "take_1 L", "take_1.L"),
// converted under a name of their own ("Room_sr48") or another, dropped from the
// pool, left without an id, given an id twice; clips of no pool file (with a file
// of their own, named like a pool file, or none), of an id the pool lacks, moved,
// cut, started elsewhere in their file, set to another file, dropped, moved to
// another track, their fades and gains changed; another sample rate. 
std::vector<std::pair<QRBSession, QRBSession>> drawnSessionPairs() {
    std::vector<std::pair<QRBSession, QRBSession>> pairs;
    const std::vector<std::string> stems = {"Take_1", "take_10", "Take_1 L", "take_1.L", "take_1_2", "Room", "Room-2",
                                            "Room_sr48", "room.R", "Caf\xC3\xA9", "Pad", "Pad 2", ""};
    const std::vector<std::string> folders = {"/Audio/", "C:\\Media\\", ""};
    const std::vector<std::string> suffixes = {"", "_sr48", "_2", " copy", ".1", "x", "-mix", ".L"};
    std::mt19937 random(23);
    const auto pick = [&](const std::vector<std::string>& list) -> const std::string& { return list[random() % list.size()]; };
    const auto chance = [&](unsigned in) { return random() % in == 0; };
    const auto someClip = [&](std::size_t fileCount, std::size_t index) {
        QRBNestedClip clip{.name = "c" + std::to_string(index)};
        clip.start = static_cast<std::int64_t>(random() % 12) * 12'000;
        clip.end = chance(12) ? clip.start : clip.start + static_cast<std::int64_t>(1 + random() % 4) * 12'000;
        clip.sourceIn = static_cast<std::int64_t>(random() % 3) * 4'800;
        if (chance(5)) {
            clip.sourceFile = pick(folders) + pick(stems) + ".wav";
        } else if (!chance(8)) {
            clip.sourcePoolID = chance(10) ? std::string("lost") : "f" + std::to_string(random() % fileCount);
        }
        if (chance(3)) clip.fades = {QRBFade{.direction = "fade_in", .start = clip.start, .duration = 480}};
        if (chance(4)) clip.gainDB = -3.0;
        return clip;
    };
    for (int round = 0; round < 400; ++round) {
        QRBSession source;
        source.sampleRate = 48'000;
        const std::size_t fileCount = 1 + random() % 8;
        for (std::size_t f = 0; f < fileCount; ++f)
            source.poolFiles.push_back(file("f" + std::to_string(f), pick(folders) + pick(stems) + ".wav"));
        for (std::size_t t = 0, tracks = 1 + random() % 3; t < tracks; ++t) {
            source.tracks.push_back(namedTrack("T" + std::to_string(t)));
            for (std::size_t c = 0, clips = random() % 10; c < clips; ++c)
                source.tracks.back().clips.push_back(someClip(fileCount, c));
        }

        QRBSession written = source;
        for (auto& f : written.poolFiles) {
            if (chance(3)) f.path = pick(folders) + (chance(3) ? pick(stems) : fileKeyStem(f.path)) + pick(suffixes) + ".wav";
            if (chance(12)) f.id.reset();
        }
        if (chance(4) && !written.poolFiles.empty())
            written.poolFiles.erase(written.poolFiles.begin() + static_cast<std::ptrdiff_t>(random() % written.poolFiles.size()));
        if (chance(5)) written.poolFiles.push_back(file("f" + std::to_string(random() % fileCount), pick(folders) + pick(stems) + ".aif"));
        if (chance(4)) {
            written.poolFiles.push_back(file("n", pick(stems) + pick(suffixes) + ".wav"));
            written.poolFiles.back().path.clear();
            written.poolFiles.back().name = pick(stems) + ".wav";
        }
        for (auto& track : written.tracks) {
            for (auto& clip : track.clips) {
                switch (random() % 12) {
                    case 0: clip.start += static_cast<std::int64_t>(random() % 5) - 2; break;
                    case 1: clip.end += chance(2) ? 1 : 480; break;
                    case 2: clip.sourceIn += 48; break;
                    case 3: clip.sourcePoolID = "f" + std::to_string(random() % fileCount); break;
                    case 4:
                        clip.sourcePoolID.reset();
                        clip.sourceFile = pick(folders) + pick(stems) + pick(suffixes) + ".wav";
                        break;
                    case 5: clip.fades.clear(); break;
                    case 6: clip.gainDB = -6.0; break;
                    case 7: clip.start += 12'000, clip.end += 12'000; break;
                    default: break;
                }
            }
            if (chance(4) && !track.clips.empty())
                track.clips.erase(track.clips.begin() + static_cast<std::ptrdiff_t>(random() % track.clips.size()));
        }
        if (chance(4) && written.tracks.size() > 1 && !written.tracks[0].clips.empty()) {
            written.tracks[1].clips.push_back(written.tracks[0].clips.back());
            written.tracks[0].clips.pop_back();
        }
        if (chance(10)) written.sampleRate = 96'000;
        pairs.push_back({std::move(source), std::move(written)});
    }
    return pairs;
}

const std::optional<SessionFormat> kEveryRules[] = {std::optional<SessionFormat>(), std::optional(SessionFormat::cpr),
                                                    std::optional(SessionFormat::ptx), std::optional(SessionFormat::rpp)};

// The indexed file search must report what the plain search reports, text for
// text and in the same order, for every target's rules.
TEST(QRBSessionComparison, TheIndexedFileSearchReportsWhatThePlainSearchReports) {
    const auto pairs = drawnSessionPairs();
    for (std::size_t round = 0; round < pairs.size(); ++round) {
        const auto& [source, written] = pairs[round];
        for (const std::optional<SessionFormat> target : kEveryRules) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", target " << (target ? static_cast<int>(*target) : -1));
            const auto plain = QRBSessionComparison::detail::compare(source, written, target,
                                                                     QRBSessionComparison::detail::KeySearch::plain);
            ASSERT_EQ(differenceTexts(QRBSessionComparison::compare(source, written, target)), differenceTexts(plain));
        }
    }
}

// The walk over the source's clips in runs, on threads, must report what one walk
// reports, text for text and in the same order: the first clip of a file may lie
// in any run (the media file a written pool lacks is told once, at it), and clips
// of no written clip, changed clips, fades, gains and files join run by run; the
// sections after the clips, which a large session runs beside the written clips'
// index, join after them. The drawn pairs differ in their clips and files; the
// sources of the expectation's tests are set against copies whose markers, tempo,
// notes, levels, buses and clips all differ.
TEST(QRBSessionComparison, TheClipWalkInRunsOnThreadsReportsWhatOneWalkReports) {
    using QRBSessionComparison::detail::ClipThreads;
    using QRBSessionComparison::detail::KeySearch;
    const ClipThreads kWalks[] = {
        {.fromClips = 0, .runClips = 1, .threads = 3},   // a run for each clip
        {.fromClips = 0, .runClips = 3, .threads = 4},   // runs of a few clips, across tracks
        {.fromClips = 0, .runClips = 0, .threads = 2},   // one run for each thread
        {.fromClips = 0, .runClips = 2, .threads = 1},   // runs on the calling thread alone
        {.fromClips = 12, .runClips = 1, .threads = 4},  // runs only from twelve clips on
    };
    auto pairs = drawnSessionPairs();
    std::set<Element> differing;
    for (auto& [name, source] : expectationSources()) {
        QRBSession written = source;
        for (auto& marker : written.markers) marker.position += 4'800;
        for (auto& point : written.tempoMap) point.bpm += 1.0;
        for (auto& midi : written.midiSources)
            for (auto& note : midi.notes) note.velocity -= 1;
        if (!written.buses.empty()) written.buses.pop_back();
        for (auto& track : written.tracks) {
            track.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -20.0}};
            for (std::size_t c = 0; c < track.clips.size(); c += 2) track.clips[c].start += 480;
        }
        for (const auto& difference : QRBSessionComparison::compare(source, written, std::nullopt))
            differing.insert(difference.element);
        pairs.push_back({std::move(source), std::move(written)});
    }
    for (const Element kind : {Element::clip, Element::marker, Element::tempo, Element::volume, Element::bus})
        EXPECT_TRUE(differing.contains(kind)) << "no " << QRBSessionComparison::elementName(kind) << " differs";
    for (std::size_t round = 0; round < pairs.size(); ++round) {
        const auto& [source, written] = pairs[round];
        for (const std::optional<SessionFormat> target : kEveryRules) {
            const auto expected = QRBSessionComparison::expect(source, target);
            const auto oneWalk = differenceTexts(QRBSessionComparison::detail::compare(
                expected, written, KeySearch::indexed, ClipThreads{.fromClips = SIZE_MAX}));
            for (std::size_t w = 0; w < std::size(kWalks); ++w) {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", target "
                                                  << (target ? static_cast<int>(*target) : -1) << ", walk " << w);
                ASSERT_EQ(differenceTexts(QRBSessionComparison::detail::compare(expected, written, KeySearch::indexed, kWalks[w])),
                          oneWalk);
            }
        }
    }
}

// The expectation of a session whose clips are read in pieces on threads is the one of
// one thread, field for field: the first clip of a file may lie in any piece (a file is
// told where it is first played), clips of no pool file keep their lower-cased keys, and
// gain points, tracks without clips and clips that do not play lie across pieces. The
// expectation's tests' sources are taken with those of the drawn pairs.
TEST(QRBSessionComparison, TheExpectationOfClipsReadInPiecesOnThreadsIsTheOneOfOneThread) {
    using QRBSessionComparison::detail::ClipThreads;
    const ClipThreads kReads[] = {
        {.fromClips = 0, .runClips = 1, .threads = 3},   // a piece for each clip
        {.fromClips = 0, .runClips = 3, .threads = 4},   // pieces of a few clips, across tracks
        {.fromClips = 0, .runClips = 0, .threads = 2},   // pieces as large as they come
        {.fromClips = 0, .runClips = 2, .threads = 1},   // pieces on the calling thread alone
    };
    std::vector<QRBSession> sources;
    for (auto& [source, written] : drawnSessionPairs()) sources.push_back(std::move(source));
    for (auto& [name, source] : expectationSources()) sources.push_back(std::move(source));
    // Tracks without clips among them, clips of no file and clips that do not play.
    QRBSession gaps = sources.front();
    gaps.tracks.insert(gaps.tracks.begin(), QRBTrack{.name = "Empty"});
    gaps.tracks.push_back(QRBTrack{.name = "Empty too"});
    for (std::size_t t = 0; t < gaps.tracks.size(); ++t)
        for (std::size_t c = 0; c < gaps.tracks[t].clips.size(); ++c) {
            QRBNestedClip& clip = gaps.tracks[t].clips[c];
            if (c % 3 == 0) clip.end = clip.start;
            if (c % 4 == 1) {
                clip.sourcePoolID.reset();
                clip.sourceFile = "/Audio/Loud TAKE " + std::to_string(t) + ".WAV";
            }
        }
    sources.push_back(std::move(gaps));
    std::size_t clips = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const QRBSession& source = sources[s];
        for (const std::optional<SessionFormat> target : kEveryRules) {
            const auto one = QRBSessionComparison::detail::expect(source, target, ClipThreads{.fromClips = SIZE_MAX});
            clips += one.clipCount;
            for (std::size_t r = 0; r < std::size(kReads); ++r) {
                SCOPED_TRACE(::testing::Message() << "source " << s << ", target "
                                                  << (target ? static_cast<int>(*target) : -1) << ", reads " << r);
                const auto inPieces = QRBSessionComparison::detail::expect(source, target, kReads[r]);
                ASSERT_EQ(inPieces.clips, one.clips);
                EXPECT_EQ(inPieces.clipCount, one.clipCount);
                ASSERT_EQ(inPieces.files.size(), one.files.size());
                for (std::size_t f = 0; f < one.files.size(); ++f) {
                    EXPECT_EQ(inPieces.text(inPieces.files[f].key), one.text(one.files[f].key)) << f;
                    EXPECT_EQ(inPieces.text(inPieces.files[f].name), one.text(one.files[f].name)) << f;
                    EXPECT_EQ(inPieces.files[f].owner, one.files[f].owner) << f;
                }
                EXPECT_EQ(inPieces.gainPoints, one.gainPoints);
                EXPECT_EQ(inPieces.startsWithoutFile, one.startsWithoutFile);
                EXPECT_EQ(inPieces.poolFileCount, one.poolFileCount);
                EXPECT_EQ(inPieces.texts, one.texts);
                EXPECT_EQ(inPieces.session, one.session);
            }
        }
    }
    EXPECT_GT(clips, 100u);
}

// Runs on threads: each run before the first that fails runs once, none twice, and
// what the first failing run in order threw is what the caller gets, whichever
// thread ran it and whatever later runs threw; with one thread the runs go in order
// on the calling thread.
TEST(QRBSessionComparison, RunsOnThreadsRunEachOnceAndGiveTheFirstFailureInOrder) {
    struct Case {
        std::size_t runs;
        unsigned threads;
        std::set<std::size_t> failing;
    };
    const Case kCases[] = {
        {0, 4, {}},       {1, 4, {}},         {7, 1, {}},      {1000, 4, {}},       {1000, 3, {0}},
        {1000, 4, {517}}, {1000, 4, {3, 900}}, {50, 1, {20, 30}}, {1000, 2, {999}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.runs << " runs on " << c.threads << " threads");
        std::vector<std::atomic<int>> ran(c.runs);
        std::vector<std::size_t> order;
        const auto caller = std::this_thread::get_id();
        std::optional<std::size_t> thrown;
        try {
            QRBSessionComparison::detail::inRuns(c.runs, c.threads, [&](std::size_t r) {
                ++ran[r];
                if (c.threads == 1) {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    order.push_back(r);
                }
                if (c.failing.contains(r)) throw std::runtime_error(std::to_string(r));
            });
        } catch (const std::runtime_error& e) {
            thrown = std::stoul(e.what());
        }
        const std::size_t firstFailing = c.failing.empty() ? c.runs : *c.failing.begin();
        EXPECT_EQ(thrown, c.failing.empty() ? std::nullopt : std::optional(firstFailing));
        for (std::size_t r = 0; r < c.runs; ++r) {
            if (r <= firstFailing) {
                EXPECT_EQ(ran[r].load(), 1) << "run " << r;
            } else {
                EXPECT_LE(ran[r].load(), 1) << "run " << r;
            }
        }
        if (c.threads == 1) {
            std::vector<std::size_t> inOrder(std::min(c.runs, firstFailing + 1));
            std::iota(inOrder.begin(), inOrder.end(), std::size_t{0});
            EXPECT_EQ(order, inOrder);
        }
    }
}

}  // namespace
