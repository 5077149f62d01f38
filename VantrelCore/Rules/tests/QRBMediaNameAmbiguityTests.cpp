/*
 * Checks how pool files that share a media name are found, refused and renamed. Files are grouped
 * by a case-folded name, with audio and video apart, and a name held by several distinct files is
 * a conflict. Conflicts are listed, thrown as a QRBMediaIdentityError, or reduced by giving files
 * new names, which clips follow through their pool id. The first tests compare with literal
 * messages and names; the later ones feed seeded random pools to the main functions and to plain
 * reference forms and need both to agree.
 */
#include "VantrelCore/Rules/QRBMediaNameAmbiguity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ::testing::ElementsAre;
namespace Ambiguity = QRBMediaNameAmbiguity;

// Builds a pool file with id and name unset unless given. A file without a name is known by its
// path, so many cases pass just that.
QRBPoolFile file(std::string path, std::optional<std::string> id = std::nullopt,
                 std::optional<std::string> name = std::nullopt) {
    return {.id = std::move(id), .path = std::move(path), .name = std::move(name)};
}

// Targets match in any letter case, as 'Cpr' and 'PTX' show. Paths are compared after cleaning, so
// `C:\x\Kick.wav` and `C:/x/./Kick.wav` are one file and make no conflict. An audio name taken
// from a path drops its extension, which is why Zed.wav and Zed.aif meet as 'zed', while a video
// name keeps it.
TEST(QRBMediaNameAmbiguity, NamesThatStandForSeveralFiles) {
    struct Case {
        const char* name;
        std::vector<QRBPoolFile> pool;
        const char* target;
        std::vector<std::string> want;
    };
    // The last case lists its videos first in the pool, so the expected order, audio first, cannot
    // come from pool order.
    const Case kCases[] = {
        {"case and folder differ", {file("/a/Kick.wav"), file("D:\\b\\Kick.WAV")}, "Cpr",
         {"Media name 'kick' refers to multiple sources: /a/Kick.wav | D:/b/Kick.WAV"}},
        {"not a checked target", {file("/a/Kick.wav"), file("/b/Kick.wav")}, "rpp", {}},
        {"one file listed twice", {file("C:\\x\\Kick.wav"), file("C:/x/./Kick.wav")}, "ptx", {}},
        {"audio and video never meet", {file("/a/Take.wav", {}, "Take"), file("/b/Take.mov", {}, "Take")}, "npr", {}},
        {"audio before video",
         {file("/a/Intro.mov"), file("/b/intro.mov"), file("/a/Zed.wav"), file("/b/Zed.aif")}, "PTX",
         {"Media name 'zed' refers to multiple sources: /a/Zed.wav | /b/Zed.aif",
          "Media name 'intro.mov' refers to multiple sources: /a/Intro.mov | /b/intro.mov"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.poolFiles = c.pool;
        EXPECT_EQ(Ambiguity::ambiguousMediaNames(session, c.target), c.want);
    }
}

TEST(QRBMediaNameAmbiguity, RefusalNamesTheTargetAndEveryConflict) {
    QRBSession session;
    session.poolFiles = {file("/a/Kick.wav"), file("/b/Kick.wav"), file("/a/Snare.wav"), file("/b/Snare.wav")};
    try {
        Ambiguity::requireUnambiguousMediaNames(session, "npr");
        FAIL() << "no refusal";
    } catch (const QRBMediaIdentityError& error) {
        EXPECT_EQ(error.targetName, "NPR");
        EXPECT_STREQ(error.what(),
                     "Media source identity is ambiguous for NPR; no output was written.\n"
                     "Media name 'kick' refers to multiple sources: /a/Kick.wav | /b/Kick.wav\n"
                     "Media name 'snare' refers to multiple sources: /a/Snare.wav | /b/Snare.wav");
    }
    // The same pool passes for a target that is not checked, so a refusal depends on the target as
    // well as on the names.
    EXPECT_NO_THROW(Ambiguity::requireUnambiguousMediaNames(session, "rpp"));
}

// Two files share the name drums.wav and one clip plays that name. The clip's path matches neither
// file, so only `poolID` can tell which is meant: 'a' or 'b' settles it, an unset or unknown id
// does not.
QRBSession drumKit(std::optional<std::string> poolID, std::optional<std::string> clipName = "Drums 01") {
    QRBSession session;
    session.poolFiles = {file("/a/Drums.wav", "a", "drums.wav"), file("/b/Drums.wav", "b", "drums.wav")};
    QRBTrack kit;
    kit.name = "Kit";
    kit.clips = {
        QRBNestedClip{.name = std::move(clipName), .sourceFile = "C:\\Media\\Drums.wav", .sourcePoolID = poolID}};
    session.tracks = {kit};
    return session;
}

// In this check a shared audio name is a conflict only when a clip cannot be tied to one of the
// files. An id that matches no pool file counts the same as no id. A clip without a name is
// reported by its source file.
TEST(QRBMediaNameAmbiguity, ProToolsAudioConflictsNeedAClipWithoutAMatchingPoolID) {
    EXPECT_TRUE(Ambiguity::ambiguousPTXMediaNames(drumKit("b")).empty());
    EXPECT_THAT(Ambiguity::ambiguousPTXMediaNames(drumKit(std::nullopt)),
                ElementsAre("Audio clip 'Drums 01' in track 'Kit' refers to ambiguous media name 'drums.wav' without "
                            "a matching sourcePoolID."));
    EXPECT_THAT(Ambiguity::ambiguousPTXMediaNames(drumKit("elsewhere", std::nullopt)),
                ElementsAre("Audio clip 'C:\\Media\\Drums.wav' in track 'Kit' refers to ambiguous media name "
                            "'drums.wav' without a matching sourcePoolID."));
}

// Clips nested in playlists, takes and alternatives are checked like those directly on the track.
// The main clip and take t1 carry id 'a' and are not reported; 'Late', 'Later' and 'Lane' have no
// id and are.
TEST(QRBMediaNameAmbiguity, ProToolsChecksPlaylistsTakesAndAlternatives) {
    QRBSession session = drumKit("a");
    // The holder has no source file of its own, so only its takes can conflict. Take t3 has no
    // name, so the report falls back to its id.
    QRBNestedClip takeHolder{.name = "Comp"};
    takeHolder.alternatives = QRBClipAlternatives{
        .takes = {QRBTake{.id = "t1", .name = "Take 1", .clip = {.sourceFile = "Drums.wav", .sourcePoolID = "a"}},
                  QRBTake{.id = "t2", .name = "Take 2", .clip = {.name = "Late", .sourceFile = "Drums.wav"}},
                  QRBTake{.id = "t3", .clip = {.name = "Later", .sourceFile = "drums.WAV"}}}};
    auto& kit = session.tracks[0];
    kit.playlists = {QRBPlaylist{.name = "Alt", .clips = {takeHolder}}};
    kit.alternatives = QRBTrackAlternatives{
        .audio = {{.identityID = "v2", .clips = {QRBNestedClip{.name = "Lane", .sourceFile = "/x/Drums.wav"}}}}};
    // Two videos of one name conflict without any clip playing them, unlike audio, and they come
    // first in the list.
    session.poolFiles.push_back(file("/a/Intro.mov", "v1", "Intro.mov"));
    session.poolFiles.push_back(file("/b/Intro.mov", "v2", "Intro.mov"));

    EXPECT_THAT(
        Ambiguity::ambiguousPTXMediaNames(session),
        ElementsAre("Video media name 'intro.mov' refers to multiple sources: /a/Intro.mov | /b/Intro.mov",
                    "Audio clip 'Late' in playlist 'Alt' of track 'Kit' take 'Take 2' refers to ambiguous media name "
                    "'drums.wav' without a matching sourcePoolID.",
                    "Audio clip 'Later' in playlist 'Alt' of track 'Kit' take 't3' refers to ambiguous media name "
                    "'drums.wav' without a matching sourcePoolID.",
                    "Audio clip 'Lane' in alternative 'v2' of track 'Kit' refers to ambiguous media name 'drums.wav' "
                    "without a matching sourcePoolID."));
    try {
        Ambiguity::requireUnambiguousPTXMediaNames(session);
        FAIL() << "no refusal";
    } catch (const QRBMediaIdentityError& error) {
        EXPECT_EQ(error.targetName, "PTX");
        EXPECT_EQ(error.conflicts.size(), 4u);
        EXPECT_THAT(error.what(), ::testing::StartsWith("Media source identity is ambiguous for PTX; no output was "
                                                        "written.\nVideo media name 'intro.mov'"));
    }
}

// Pool files named by their paths are keyed without the extension; a clip that
// names such a file with its extension must still be caught.
TEST(QRBMediaNameAmbiguity, ProToolsCatchesClipsOfFilesNamedByTheirPaths) {
    // The files are keyed as 'snare' while the clip says 'Snare.wav', so a lookup by the full file
    // name alone would miss them. The report prints the key, not the clip's spelling.
    QRBSession session;
    session.poolFiles = {file("/a/Snare.wav", "a"), file("/b/Snare.wav", "b")};
    QRBTrack kit;
    kit.name = "Kit";
    kit.clips = {QRBNestedClip{.name = "Hit", .sourceFile = "Snare.wav"}};
    session.tracks = {kit};
    EXPECT_THAT(Ambiguity::ambiguousPTXMediaNames(session),
                ElementsAre("Audio clip 'Hit' in track 'Kit' refers to ambiguous media name 'snare' without a "
                            "matching sourcePoolID."));
}

// Keeps the names as optionals, so for a file built without a name std::nullopt afterwards shows
// that it was not renamed.
std::vector<std::optional<std::string>> poolNames(const QRBSession& session) {
    std::vector<std::optional<std::string>> names;
    for (const auto& f : session.poolFiles) names.push_back(f.name);
    return names;
}

TEST(QRBMediaNameAmbiguity, DisambiguateRenamesSharedNamesAndFollowsThemInClips) {
    // One of the three files really exists, and it is the one that keeps its name although it is
    // second in the pool. The paths under /missing must not exist for this to hold.
    const auto onDisk = std::filesystem::path(::testing::TempDir()) / "vantrel-disambiguate-Snare.wav";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the renaming runs.
    std::ofstream(onDisk) << "x";

    QRBSession session;
    session.poolFiles = {file("/missing/Snare.wav", "s1", "Snare"), file(onDisk.string(), "s2", "snare"),
                         file("/missing/b/Snare.wav", "s3", "SNARE")};
    QRBTrack drums;
    drums.name = "Drums";
    // Clips are tied to files by pool id, and their source files differ on purpose: one has a
    // folder, one lacks an extension, one is unset and one has an unrelated name.
    QRBNestedClip played{.sourceFile = "Audio/Snare.wav", .sourcePoolID = "s1"};
    played.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "t", .clip = {.sourcePoolID = "s3"}}}};
    drums.clips = {played};
    drums.playlists = {QRBPlaylist{.name = "p", .clips = {QRBNestedClip{.sourceFile = "Snare", .sourcePoolID = "s3"}}}};
    drums.alternatives = QRBTrackAlternatives{
        .audio = {{.identityID = "v", .clips = {QRBNestedClip{.sourceFile = "x.aif", .sourcePoolID = "s1"}}}}};
    session.tracks = {drums};

    // Copied before the first renaming, which edits the session in place. The extra file already
    // holds 'snare-2'.
    QRBSession crowded = session;
    crowded.poolFiles.push_back(file("/elsewhere/snare-2.wav", "other", "snare-2"));

    Ambiguity::disambiguateMediaNames(session);
    // The first renamed file takes 2 and the next takes 3, because 2 is then in use whatever the
    // letter case. Each keeps its own spelling before the number.
    EXPECT_THAT(poolNames(session), ElementsAre("Snare-2", "snare", "SNARE-3"));
    const auto& track = session.tracks[0];
    // The new name replaces folder and stem, while the clip keeps its own extension:
    // Audio/Snare.wav becomes Snare-2.wav and x.aif becomes Snare-2.aif. A clip with no extension
    // or no source file gets the bare name.
    EXPECT_EQ(track.clips[0].sourceFile, "Snare-2.wav");
    EXPECT_EQ(track.clips[0].alternatives->takes[0].clip.sourceFile, "SNARE-3");
    EXPECT_EQ(track.playlists[0].clips[0].sourceFile, "SNARE-3");
    EXPECT_EQ(track.alternatives->audio[0].clips[0].sourceFile, "Snare-2.aif");
    EXPECT_TRUE(Ambiguity::ambiguousPTXMediaNames(session).empty());

    Ambiguity::disambiguateMediaNames(crowded);
    // With 'snare-2' taken by a file outside the group, numbering starts at 3, and that file keeps
    // its name.
    EXPECT_THAT(poolNames(crowded), ElementsAre("Snare-3", "snare", "SNARE-4", "snare-2"));
    // Removed only after both runs, since the second also needs the file to be there.
    std::filesystem::remove(onDisk);
}

// Files with the same id count as one file, and so do files without ids whose cleaned paths agree.
// Two different paths without ids are left alone too; they have no id through which a clip could
// follow a new name.
TEST(QRBMediaNameAmbiguity, DisambiguateLeavesOneFileAndFilesWithoutIDAlone) {
    struct Case {
        const char* name;
        std::vector<QRBPoolFile> pool;
        std::vector<std::optional<std::string>> want;
    };
    // In the offline case the first file gives up the name despite its place, as it is marked
    // offline and the second is not. It becomes 'Kick.wav-2' because an unnamed file is renamed
    // from its whole file name, extension included. The lambda sets a field that file() does not
    // take.
    const Case kCases[] = {
        {"same id twice", {file("/a/Kick.wav", "k"), file("/b/Kick.wav", "k")}, {std::nullopt, std::nullopt}},
        {"same path without id", {file("/a/Kick.wav"), file("/a/./Kick.wav")}, {std::nullopt, std::nullopt}},
        {"different paths without id", {file("/a/Kick.wav"), file("/b/Kick.wav")}, {std::nullopt, std::nullopt}},
        {"folder differs, offline file renamed",
         {[] { auto f = file("/a/Kick.wav", "k1"); f.availability = QRBMediaAvailability::offline; return f; }(),
          file("/b/kick.WAV", "k2")},
         {"Kick.wav-2", std::nullopt}},
        {"video is never renamed",
         {file("/a/Intro.mov", "v1"), file("/b/Intro.mov", "v2")},
         {std::nullopt, std::nullopt}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.poolFiles = c.pool;
        Ambiguity::disambiguateMediaNames(session);
        EXPECT_EQ(poolNames(session), c.want);
    }
}

// Pools drawn from a few names in several spellings (case, composed and
// decomposed accents, a sign that composes to a plain letter), audio and video,
// named or by path, from several folders, with clips naming them with and
// without pool ids: the hashed grouping must give what the ordered map gives,
// conflicts and their order alike.
TEST(QRBMediaNameAmbiguity, HashedGroupingMatchesTheOrderedMap) {
    // The literal before "ey" is split off because a hex escape takes in the hex digits that
    // follow it, and 'e' would be read as one.
    const std::vector<std::string> stems = {"Kick", "kick", "KICK", "Caf\xC3\xA9", "Cafe\xCC\x81", "CAF\xC3\x89",
                                            "\xE2\x84\xAA" "ey", "Key", "Take_1", "Take_10", "a", "B"};
    const std::vector<std::string> extensions = {".wav", ".WAV", ".aif", ".mov", ".mp4"};
    // Some of these are one folder written in two ways, such as "/a/" and "/a/../a/", so a file
    // listed under both must count once.
    const std::vector<std::string> folders = {"/a/", "/b/", "C:\\x\\", "C:/x/./", "/a/../a/"};
    // The fixed seed gives the same run of numbers each time, so a mismatch can be repeated.
    std::mt19937 random(11);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // The small sizes cover the empty pool and the single file; at 200 files the twelve stems are
    // bound to repeat.
    for (const std::size_t poolSize : {0u, 1u, 2u, 5u, 30u, 200u}) {
        for (int round = 0; round < 25; ++round) {
            QRBSession session;
            for (std::size_t i = 0; i < poolSize; ++i) {
                const std::string stem = pick(stems);
                const std::string extension = pick(extensions);
                std::optional<std::string> id;
                // About a third of the files get no id. Drawing from poolSize + 2 values lets ids
                // repeat and leaves some unused: for 5 files the range is id0 to id6.
                if (random() % 3 != 0) id = "id" + std::to_string(random() % (poolSize + 2));
                std::optional<std::string> name;
                // A given video name carries its extension and an audio name does not, which is
                // the form that names taken from paths have as well.
                if (random() % 3 == 0) name = extension == ".mov" || extension == ".mp4" ? stem + extension : stem;
                session.poolFiles.push_back(file(pick(folders) + stem + extension, id, name));
            }
            QRBTrack track{.name = "T"};
            for (int i = static_cast<int>(random() % 6); i > 0; --i) {
                QRBNestedClip clip{.name = "c" + std::to_string(i), .sourceFile = pick(stems) + pick(extensions)};
                // Some of these ids match no pool file, so clips with a known, an unknown and no
                // id all occur. For an empty pool the + 2 also keeps the modulo from being zero.
                if (random() % 2 == 0) clip.sourcePoolID = "id" + std::to_string(random() % (poolSize + 2));
                track.clips.push_back(clip);
            }
            session.tracks = {track};
            SCOPED_TRACE(::testing::Message() << poolSize << " files, round " << round);
            for (const char* target : {"ptx", "CPR", "npr", "rpp"}) {
                // The lists are compared as sequences, so the right conflicts in the wrong order
                // fail too. The assert stops at the first bad pool, and the trace gives its size
                // and round.
                ASSERT_EQ(Ambiguity::ambiguousMediaNames(session, target),
                          Ambiguity::ambiguousMediaNamesByOrderedMap(session, target));
            }
            ASSERT_EQ(Ambiguity::ambiguousPTXMediaNames(session), Ambiguity::ambiguousPTXMediaNamesByOrderedMap(session));
        }
    }
}

// Pools of thousands of names, nearly every one its own, as a large session's
// are: the grouping's table fills past its first slot for many names and finds
// the few names that come back (in another case, folder, accent spelling or as
// video) among them, as the ordered map does, and the renaming from the one
// table of names renames them as the separate tables do.
TEST(QRBMediaNameAmbiguity, LargePoolsGroupAndRenameAsThePlainFormsDo) {
    const std::vector<std::string> spellings = {"Take ", "TAKE ", "take ", "Caf\xC3\xA9 ", "Cafe\xCC\x81 "};
    const std::vector<std::string> extensions = {".wav", ".WAV", ".aif", ".mov"};
    std::mt19937 random(5);
    for (const std::size_t poolSize : {1000u, 5000u}) {
        QRBSession session;
        for (std::size_t i = 0; i < poolSize; ++i) {
            // One file in eight takes the number of an earlier one.
            const std::size_t number = random() % 8 == 0 && i > 0 ? random() % i : i;
            const std::string stem = spellings[random() % spellings.size()] + std::to_string(number);
            const std::string extension = extensions[random() % extensions.size()];
            std::optional<std::string> name;
            if (random() % 4 == 0) name = stem;
            // Ids are unique here, so no two files count as one through a shared id.
            session.poolFiles.push_back(file("/f" + std::to_string(random() % 3) + "/" + stem + extension,
                                             "id" + std::to_string(i), name));
        }
        SCOPED_TRACE(::testing::Message() << poolSize << " files");
        const auto conflicts = Ambiguity::ambiguousMediaNames(session, "cpr");
        // Makes sure the comparison has something to compare: 1000 files must give more than 10
        // conflicts, 5000 more than 50.
        EXPECT_GT(conflicts.size(), poolSize / 100);
        EXPECT_EQ(conflicts, Ambiguity::ambiguousMediaNamesByOrderedMap(session, "cpr"));
        // The session has no tracks, so only video conflicts can appear in these two lists.
        EXPECT_EQ(Ambiguity::ambiguousPTXMediaNames(session), Ambiguity::ambiguousPTXMediaNamesByOrderedMap(session));
        // The shared names renamed from the one table as from the separate ones.
        QRBSession renamed = session;
        // Both forms edit their session in place, so each gets its own copy and `session` keeps
        // the names from before.
        QRBSession plain = session;
        Ambiguity::disambiguateMediaNames(renamed);
        Ambiguity::disambiguateMediaNamesBySeparateTables(plain);
        EXPECT_EQ(poolNames(renamed), poolNames(plain));
        EXPECT_NE(poolNames(renamed), poolNames(session));
        // Fewer conflicts are asked for, not none, because videos that share a name are not
        // renamed and still clash.
        EXPECT_TRUE(Ambiguity::ambiguousMediaNames(renamed, "cpr").size() < conflicts.size());
    }
}

// Pools where names repeat across audio and video, in several spellings, some already
// spelt as a renamed file would be ("Kick-2"), named or by path, with and without ids,
// and clips that play them: renaming from the one table of names gives the names and the
// clips' files that the separate tables give, whichever file of a name comes first.
TEST(QRBMediaNameAmbiguity, RenamingFromOneTableMatchesSeparateTables) {
    // 'Kick-2', 'kick-3' and 'intro-2' look like names the renaming would give out, so it has to
    // step over those numbers when they are in the pool.
    const std::vector<std::string> stems = {"Kick", "kick", "KICK", "Kick-2", "kick-3", "Caf\xC3\xA9", "Cafe\xCC\x81",
                                            "Intro", "intro-2", "a"};
    const std::vector<std::string> extensions = {".wav", ".WAV", ".aif", ".mov"};
    const std::vector<std::string> folders = {"/a/", "/b/", "C:\\x\\", "/a/./"};
    {
        // One id renamed under two names: the name met first is renamed first, though its
        // second file comes after the other name's, and the clip follows the later renaming.
        QRBSession session;
        session.poolFiles = {file("/a/Kick.wav", "k"), file("/a/Snare.wav", "s"), file("/b/Snare.wav", "x"),
                             file("/b/Kick.wav", "x")};
        session.tracks = {QRBTrack{.name = "T", .clips = {QRBNestedClip{.sourceFile = "x.wav", .sourcePoolID = "x"}}}};
        QRBSession plain = session;
        Ambiguity::disambiguateMediaNames(session);
        Ambiguity::disambiguateMediaNamesBySeparateTables(plain);
        EXPECT_THAT(poolNames(session), ElementsAre(std::nullopt, std::nullopt, "Snare.wav-2", "Kick.wav-2"));
        EXPECT_EQ(poolNames(session), poolNames(plain));
        // The shared name Kick is handled first and ties id x to 'Kick.wav-2'; Snare then ties it
        // to 'Snare.wav-2'. The clip ends up with the later name plus its own .wav.
        EXPECT_EQ(session.tracks[0].clips[0].sourceFile, "Snare.wav-2.wav");
        EXPECT_EQ(session.tracks[0].clips[0].sourceFile, plain.tracks[0].clips[0].sourceFile);
    }
    std::mt19937 random(29);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    std::size_t renamedFiles = 0;
    for (const std::size_t poolSize : {0u, 1u, 2u, 3u, 8u, 40u, 150u}) {
        for (int round = 0; round < 30; ++round) {
            QRBSession session;
            for (std::size_t i = 0; i < poolSize; ++i) {
                const std::string stem = pick(stems);
                const std::string extension = pick(extensions);
                std::optional<std::string> id;
                if (random() % 4 != 0) id = "id" + std::to_string(random() % (poolSize + 2));
                std::optional<std::string> name;
                if (random() % 3 == 0) name = extension == ".mov" ? stem + extension : stem;
                auto f = file(pick(folders) + stem + extension, id, name);
                // An offline file can lose its name to one listed after it, so the file that keeps
                // a name is not simply the first.
                if (random() % 5 == 0) f.availability = QRBMediaAvailability::offline;
                session.poolFiles.push_back(f);
            }
            QRBTrack track{.name = "T"};
            for (int i = static_cast<int>(random() % 8); i > 0; --i) {
                QRBNestedClip clip{.name = "c" + std::to_string(i), .sourceFile = pick(stems) + pick(extensions)};
                if (random() % 3 != 0) clip.sourcePoolID = "id" + std::to_string(random() % (poolSize + 2));
                track.clips.push_back(clip);
            }
            session.tracks = {track};
            SCOPED_TRACE(::testing::Message() << poolSize << " files, round " << round);
            // `before` is kept for counting renames, while `session` and `plain` are each changed
            // by one of the two forms.
            const QRBSession before = session;
            QRBSession plain = session;
            Ambiguity::disambiguateMediaNames(session);
            Ambiguity::disambiguateMediaNamesBySeparateTables(plain);
            ASSERT_EQ(poolNames(session), poolNames(plain));
            // The comparison yields 0 or 1, so the sum is the number of files whose name changed.
            for (std::size_t i = 0; i < session.poolFiles.size(); ++i)
                renamedFiles += session.poolFiles[i].name != before.poolFiles[i].name;
            // The sizes are asserted first because the loop reads both lists up to one bound.
            ASSERT_EQ(session.tracks[0].clips.size(), plain.tracks[0].clips.size());
            for (std::size_t i = 0; i < session.tracks[0].clips.size(); ++i)
                ASSERT_EQ(session.tracks[0].clips[i].sourceFile, plain.tracks[0].clips[i].sourceFile) << "clip " << i;
        }
    }
    // Two forms that both did nothing would agree in each round, so at least one real rename is
    // required. It is counted over all rounds because pools of 0 or 1 file have nothing to rename.
    EXPECT_GT(renamedFiles, 0u);
}

}  // namespace
