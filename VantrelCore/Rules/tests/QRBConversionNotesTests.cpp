/*
 * Checks the messages that tell a user what a conversion drops or changes. Each test builds a
 * small session in memory, calls one of the note functions and compares the exact text and order
 * of the result. The lane and take tests look at tracks and their alternatives; the pool tests
 * look for sources that no placed clip reaches, by pool id or by file name. What counts as a
 * placement differs between MIDI, video and audio, and the fixtures mark those differences.
 */
#include "VantrelCore/Rules/QRBConversionNotes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Built step by step: designated initialisers of a track upset GCC's uninitialised-use analysis.
QRBTrack namedTrack(std::string name) {
    QRBTrack track;
    track.name = std::move(name);
    return track;
}

using ::testing::ElementsAre;
using Note = QRBConversionNotes::QRBTrackNote;

// Makes a track whose lanes are the given identities, with playback as a set of the playing lanes'
// ids. An empty set means that no lane plays, and the set may hold ids that no identity has.
QRBTrack laneTrack(std::string name, std::vector<QRBAlternativeIdentity> identities, std::vector<std::string> playing) {
    QRBTrack track;
    track.name = std::move(name);
    track.alternatives = QRBTrackAlternatives{.identities = std::move(identities),
                                              .playback = QRBAlternativePlayback::laneSet(std::move(playing))};
    return track;
}

TEST(QRBConversionNotes, LaneActivityNotes) {
    QRBSession session;
    // Vox and Pad have nothing playing. The Vox note names the second lane, whose name equals the
    // track's, while Pad has no such lane and falls back to its first, 'Warm'. Gtr lists "b"
    // before "a" but keeps "a", because lane order decides and not the order of the set; its empty
    // name is shown as 'Lane 1'. Bass counts 2 although "x" matches no lane, and keeps 'Amp', the
    // one that does match.
    session.tracks = {
        laneTrack("Vox", {{.id = "a", .name = "Lead"}, {.id = "b", .name = "Vox"}}, {}),
        laneTrack("Pad", {{.id = "a", .name = "Warm"}, {.id = "b", .name = "Cold"}}, {}),
        laneTrack("Gtr", {{.id = "a", .name = ""}, {.id = "b", .name = "Solo"}}, {"b", "a"}),
        laneTrack("Bass", {{.id = "a", .name = "DI"}, {.id = "b", .name = "Amp"}}, {"x", "b"}),
        laneTrack("Keys", {{.id = "a", .name = "A"}}, {"x", "y"}),        // no identity plays: no note
        laneTrack("Horn", {{.id = "a", .name = "A"}}, {"nobody"}),        // one lane: no note
        namedTrack("Plain"),
    };
    session.tracks.push_back(laneTrack("Single", {{.id = "a"}, {.id = "b"}}, {}));
    // Replaces the empty lane set with a single active alternative. With the empty set this
    // two-lane track would be silent like Pad; with single playback it must appear in neither
    // list.
    session.tracks.back().alternatives->playback = QRBAlternativePlayback::single(0);

    const auto notes = QRBConversionNotes::laneActivityNotes(session, "Pro Tools");
    // ElementsAre also fixes the order, so the notes have to follow the order of the tracks in the
    // session.
    EXPECT_THAT(notes.silent,
                ElementsAre(Note{"Vox", "Track 'Vox': NO lane is playing in Reaper (the track is silent) — Pro Tools "
                                        "cannot represent an all-inactive state, and no lane was silently activated "
                                        "in the source model. 'Vox' fills the required active slot and WILL be "
                                        "audible; mute the track in Pro Tools to preserve the silence"},
                            Note{"Pad", "Track 'Pad': NO lane is playing in Reaper (the track is silent) — Pro Tools "
                                        "cannot represent an all-inactive state, and no lane was silently activated "
                                        "in the source model. 'Warm' fills the required active slot and WILL be "
                                        "audible; mute the track in Pro Tools to preserve the silence"}));
    EXPECT_THAT(notes.severalPlaying,
                ElementsAre(Note{"Gtr", "Track 'Gtr': 2 lanes playing in Reaper — Pro Tools plays one; kept 'Lane 1' "
                                        "(lowest visual ordinal); the other playing lanes are preserved as inactive "
                                        "alternatives"},
                            Note{"Bass", "Track 'Bass': 2 lanes playing in Reaper — Pro Tools plays one; kept 'Amp' "
                                         "(lowest visual ordinal); the other playing lanes are preserved as inactive "
                                         "alternatives"}));
}

QRBSession poolSession() {
    QRBSession session;
    // Bassline has a name, "a" has an empty one, and the last two have none given. The notes show
    // the id where the name is empty, which gives 'a' (id 'a').
    session.midiSources = {{.id = "b", .name = "Bassline"}, {.id = "a", .name = ""}, {.id = "used"}, {.id = "alt"}};
    QRBTrack track;
    track.name = "Keys";
    track.midiClips = {QRBMIDIClip{.sourceID = "used"}};
    // The source "alt" is used by a clip of a track alternative and by no clip on the track
    // itself. For MIDI that does not count as a placement, so it is still reported.
    track.alternatives = QRBTrackAlternatives{.midi = {{.identityID = "v", .clips = {QRBMIDIClip{.sourceID = "alt"}}}}};
    session.tracks = {track};
    return session;
}

TEST(QRBConversionNotes, PoolOnlyMIDISources) {
    // The result is sorted and does not follow the pool, which lists "b" before "a" and "alt"
    // last. The target is passed as "rpp" and must come out in capitals.
    EXPECT_THAT(QRBConversionNotes::poolOnlyMIDISourceNotes(poolSession(), "rpp"),
                ElementsAre("Pool-only MIDI source 'a' (id 'a') has no timeline placement and cannot currently be "
                            "represented by RPP; it was omitted.",
                            "Pool-only MIDI source 'alt' (id 'alt') has no timeline placement and cannot currently be "
                            "represented by RPP; it was omitted.",
                            "Pool-only MIDI source 'Bassline' (id 'b') has no timeline placement and cannot currently "
                            "be represented by RPP; it was omitted."));
    EXPECT_TRUE(QRBConversionNotes::poolOnlyMIDISourceNotes(QRBSession{}, "PTX").empty());
}

TEST(QRBConversionNotes, PoolOnlyVideoSources) {
    QRBSession session;
    session.poolFiles = {
        {.id = "v1", .path = "/Movies/Zoo.mov"},
        {.id = "v2", .path = "/Movies/Intro.mov"},    // named by a timeline clip
        {.id = "v3", .path = "/Movies/Alt.mov"},      // used through a track alternative
        {.id = "v4", .path = "/Movies/Credits.mp4"},
        {.path = "/Audio/Kick.wav"},                  // audio: never a video note
    };
    // The clip's pool id matches no file, so v2 can be reached only through the file name. That
    // means taking the last part of a path with backslashes and comparing it with the last part of
    // the pool path.
    session.videoClips = {QRBVideoClip{.sourceFile = "C:\\Video\\Intro.mov", .sourcePoolID = "other"}};
    QRBTrack track;
    track.name = "Video";
    // Unlike the MIDI case, a video clip inside a track alternative does count as use, so v3 gets
    // no note.
    track.alternatives =
        QRBTrackAlternatives{.video = {{.identityID = "x", .clips = {QRBVideoClip{.sourcePoolID = "v3"}}}}};
    session.tracks = {track};
    EXPECT_THAT(QRBConversionNotes::poolOnlyVideoSourceNotes(session, "rpp"),
                ElementsAre("Pool-only Video source 'Credits.mp4' has no timeline placement and cannot currently be "
                            "represented by RPP; it was omitted.",
                            "Pool-only Video source 'Zoo.mov' has no timeline placement and cannot currently be "
                            "represented by RPP; it was omitted."));
}

TEST(QRBConversionNotes, PoolOnlyAudioFiles) {
    QRBSession session;
    session.poolFiles = {
        {.id = "k", .path = "/Audio/Kick.wav"},                  // reached by pool id
        {.id = "s", .path = "/Audio/Snare.wav"},                 // reached only by a clip's file name
        {.path = "/Volumes/Media/Hat.wav", .name = "Hat"},       // no id: reached by its path's file name
        {.id = "o", .path = "/Audio/Orphan.wav"},
        {.id = "t", .path = "/Audio/Tom.wav"},                   // a take is not a placement
        {.path = "/Audio/Empty.wav", .name = ""},
        {.id = "k2", .path = "/Other/Kick.wav"},                 // namesake of a file a clip plays by id
        {.path = "/Audio/notes.txt"},                            // unknown kind: never a candidate
        {.path = "/Movies/Intro.mov"},                           // video: never an audio candidate
    };
    // This clip carries both an id and a file name. The id finds "k", and the name is then not
    // used to claim "k2", which has the same file name in another folder and stays reported.
    QRBNestedClip withTake{.sourceFile = "Kick.wav", .sourcePoolID = "k"};
    withTake.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "1", .clip = {.sourcePoolID = "t"}}}};
    QRBTrack track;
    track.name = "Drums";
    track.clips = {withTake};
    // Clips in a playlist count as placements. They have no pool id here, so Snare and Hat are
    // found by the last part of a Windows path; Hat's display name "Hat" differs from its file
    // name "Hat.wav", and the match goes by the latter.
    track.playlists = {QRBPlaylist{.name = "Alt", .clips = {QRBNestedClip{.sourceFile = "D:\\Audio\\Snare.wav"},
                                                            QRBNestedClip{.sourceFile = "D:\\Audio\\Hat.wav"}}}};
    session.tracks = {track};

    std::vector<std::string> names;
    for (const auto& file : QRBConversionNotes::poolOnlyAudioFiles(session)) names.push_back(file.displayName());
    // The names are sorted, so the empty one comes first. Empty.wav shows as an empty string
    // because its name is set but empty, while files with no name set show the last part of their
    // path.
    EXPECT_THAT(names, ElementsAre("", "Kick.wav", "Orphan.wav", "Tom.wav"));
    EXPECT_EQ(QRBConversionNotes::poolOnlyAudioSourceNotes(session, "rpp").front(),
              "Pool-only Audio source '' has no timeline placement and cannot currently be represented by RPP; it "
              "was omitted.");
}

// Files named by paths that are not ASCII are reached by their clips' file
// names as ASCII ones are, however many there are: every used one is found,
// only the unused one is reported.
TEST(QRBConversionNotes, PoolOnlyAudioFilesOfPathsThatAreNotASCII) {
    for (const std::size_t count : {1u, 40u, 3000u}) {
        SCOPED_TRACE(count);
        QRBSession session;
        QRBTrack track;
        track.name = "Voix";
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "\xC3\x89t\xC3\xA9 " + std::to_string(i) + ".wav";  // "Été <i>.wav"
            // The literal is split after the escape because a hex escape takes in as many hex
            // digits as follow. Without the split, the "d" of "dia" would become part of the
            // escape.
            session.poolFiles.push_back({.path = "/M\xC3\xA9" "dia/" + name});
            // A clip of an older file names it by a Windows path, of a newer one by its file name.
            track.clips.push_back(QRBNestedClip{.sourceFile = (i % 2 == 0 ? "D:\\M\xC3\xA9" "dia\\" : "") + name});
        }
        // The one file without a clip lies in the same folder and starts with the same non-ASCII
        // word as the used ones, so a match on part of the name would wrongly hide it.
        session.poolFiles.push_back({.path = "/M\xC3\xA9" "dia/\xC3\x89t\xC3\xA9 unused.wav"});
        session.tracks = {track};
        std::vector<std::string> names;
        for (const auto& file : QRBConversionNotes::poolOnlyAudioFiles(session)) names.push_back(file.displayName());
        EXPECT_THAT(names, ElementsAre("\xC3\x89t\xC3\xA9 unused.wav"));
    }
}

// A large session's clips name their files by id in the order of the pool: a
// file they all pass over, or one whose id only an earlier file's clips name,
// is found as it is in any other order.
TEST(QRBConversionNotes, PoolOnlyAudioFilesOfClipsInPoolOrder) {
    struct Case {
        const char* name;
        std::vector<QRBPoolFile> files;
        std::vector<std::string> clipIDs;
        std::vector<std::string> want;
    };
    const auto file = [](const char* id, const char* path) { return QRBPoolFile{.id = id, .path = path}; };
    // Files that share an id are used together: a clip naming "a" covers both A.wav and A2.wav. A
    // file without an id, like X.wav, cannot be reached by an id and is reported.
    const Case kCases[] = {
        {"every file named, one by two clips", {file("a", "/A.wav"), file("b", "/B.wav")}, {"a", "a", "b"}, {}},
        {"the last file named by none", {file("a", "/A.wav"), file("b", "/B.wav")}, {"a"}, {"B.wav"}},
        {"a file passed over", {file("a", "/A.wav"), file("b", "/B.wav"), file("c", "/C.wav")}, {"a", "c"}, {"B.wav"}},
        {"named out of order", {file("a", "/A.wav"), file("b", "/B.wav")}, {"b", "a"}, {}},
        {"a second file of a named id", {file("a", "/A.wav"), file("b", "/B.wav"), file("a", "/A2.wav")}, {"a", "b"}, {}},
        {"a file without an id between", {file("a", "/A.wav"), {.path = "/X.wav"}, file("b", "/B.wav")}, {"a", "b"},
         {"X.wav"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.poolFiles = c.files;
        QRBTrack track;
        track.name = "T";
        // The clips set a pool id and no file name, so a file can be found here through its id
        // alone.
        for (const auto& id : c.clipIDs) track.clips.push_back(QRBNestedClip{.sourcePoolID = id});
        session.tracks = {track};
        std::vector<std::string> names;
        for (const auto& found : QRBConversionNotes::poolOnlyAudioFiles(session)) names.push_back(found.displayName());
        EXPECT_EQ(names, c.want);
    }
}

TEST(QRBConversionNotes, ClipTakeDropNotes) {
    const auto multiTake = [] {
        QRBNestedClip clip;
        clip.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "1"}, QRBTake{.id = "2"}}};
        return clip;
    };
    QRBNestedClip singleTake;
    singleTake.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "1"}}};
    QRBSession session;
    session.tracks = {namedTrack("Vox"), namedTrack("Gtr")};
    session.tracks[0].clips = {multiTake(), multiTake(), singleTake, multiTake()};
    session.tracks[1].clips = {singleTake};
    // Takes in a playlist's clips are not counted. Gtr has its only multi-take clip there, so it
    // gets no note, while Vox counts 3 of its 4 clips and leaves out the one with a single take.
    session.tracks[1].playlists = {QRBPlaylist{.name = "p", .clips = {multiTake()}}};
    EXPECT_THAT(QRBConversionNotes::clipTakeDropNotes(session, "Pro Tools"),
                ElementsAre("Track 'Vox': 3 clip(s) with alternate takes — Pro Tools has no clip-take carrier, kept "
                            "the active take (the other takes are dropped)"));
}

}  // namespace
