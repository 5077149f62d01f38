/*
 * Checks how a plan gives each media request a destination in one folder and how its entries are
 * then copied there. The planning tests work on path text alone: make() or planSessionMedia()
 * turns requests or a session into entries, which are compared as relative paths, identities or a
 * caught Failure. The copying tests run materializeEntry() on real files in a temporary folder,
 * because what was copied, skipped or left behind shows only on disk. A plan also remembers which
 * identities it has copied, so the order of calls matters there.
 */
#include "VantrelMediaProcessing/ProcessedMediaPlan.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Model/QRBSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace WaveTestFiles;
using Failure = ProcessedMediaPlan::Failure;
using Request = ProcessedMediaPlan::Request;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The tests that use this folder only plan and never copy, so nothing has to exist at this path.
const std::filesystem::path kOut = "/target/Audio Files";

// The destinations of a plan, relative to its folder.
std::vector<std::string> relativeDestinations(const ProcessedMediaPlan& plan) {
    // lexically_relative works on the text of the paths without touching the disk, and
    // generic_string writes forward slashes, so one expected text serves each platform. The order
    // of the entries is kept, since the cases compare by position.
    std::vector<std::string> paths;
    for (const auto& entry : plan.entries) {
        paths.push_back(entry.destination.lexically_relative(plan.destinationFolder).generic_string());
    }
    return paths;
}

// Returns the Failure by value so that its code and message can be compared after the catch. If
// make() throws nothing, ADD_FAILURE marks the test as failed, and the returned cancelled code
// with an empty message matches no case of the table either. FAIL() would not compile here,
// because it returns without a value.
Failure planFailure(const std::vector<Request>& requests) {
    try {
        ProcessedMediaPlan::make(requests, kOut);
    } catch (const Failure& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return Failure(Failure::Code::cancelled, "");
}

// Names collide without regard to case. Colliding entries first take as many parent folders as
// tell them apart, and a number is the last resort when folders cannot do it.
TEST(ProcessedMediaPlan, GivesEverySourceItsOwnDestination) {
    struct Case {
        const char* name;
        std::vector<Request> requests;
        std::vector<std::string> destinations;
    };
    // For A/B/x.wav and C/B/x.wav one level would give B/x.wav twice, so two are used. R/x.wav and
    // /R/x.wav have the same folder names, so the first keeps x.wav; the second would become x
    // (2).wav, but another request holds that name, so it gets x (3).wav. In the last case the
    // repeated request is dropped as a duplicate before its name "..", refused on its own, can
    // matter.
    const Case cases[] = {
        {"names differing in case go into their parent folders",
         {{"1", R"(C:\Rec\Day1\Kick.wav)", "Kick.wav"}, {"2", R"(C:\Rec\Day2\kick.WAV)", "kick.WAV"}},
         {"Day1/Kick.wav", "Day2/kick.WAV"}},
        {"drive letters become folder names", {{"1", R"(D:\x.wav)", "x.wav"}, {"2", R"(E:\x.wav)", "x.wav"}}, {"D_/x.wav", "E_/x.wav"}},
        {"two levels when one does not tell", {{"1", "A/B/x.wav", "x.wav"}, {"2", "C/B/x.wav", "x.wav"}}, {"A/B/x.wav", "C/B/x.wav"}},
        {"a lone name stays", {{"1", "/a/x.wav", "x.wav"}, {"2", "/a/y.wav", "y.wav"}}, {"x.wav", "y.wav"}},
        {"no folder tells a relative and an absolute source apart",
         {{"path:Rec/x.wav", "Rec/x.wav", "x.wav"}, {"path:/Rec/x.wav", "/Rec/x.wav", "x.wav"}}, {"x.wav", "x (2).wav"}},
        {"paths that differ only in case", {{"1", "C:/A/x.wav", "x.wav"}, {"2", "C:/a/X.wav", "X.wav"}}, {"x.wav", "X (2).wav"}},
        {"a number already taken is skipped",
         {{"1", "/p/x (2).wav", "x (2).wav"}, {"2", "R/x.wav", "x.wav"}, {"3", "/R/x.wav", "x.wav"}},
         {"x (2).wav", "x.wav", "x (3).wav"}},
        {"a name without extension takes the source's", {{"1", "C:/a/kick.WAV", "Kick"}}, {"Kick.WAV"}},
        {"a name with an extension keeps it", {{"1", "C:/a/kick.WAV", "Kick.aif"}}, {"Kick.aif"}},
        {"an empty name takes the source's", {{"1", R"(\\srv\share\take 1.wav)", ""}}, {"take 1.wav"}},
        {"the same identity and source once", {{"id", R"(C:\A\b.wav)", "b.wav"}, {"id", "C:/A/./b.wav", ".."}}, {"b.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = ProcessedMediaPlan::make(c.requests, kOut);
        EXPECT_EQ(relativeDestinations(plan), c.destinations);
    }
}

// An identity may stand for one source only, or a lookup by identity would have two answers. An
// empty name normally falls back to the source's file name, so it is refused only when the source
// has none to offer.
TEST(ProcessedMediaPlan, RefusesAmbiguousIdentitiesAndNamesThatAreNoFileNames) {
    struct Case {
        const char* name;
        std::vector<Request> requests;
        Failure::Code code;
        std::string message;
    };
    const Case cases[] = {
        {"one identity, two sources", {{"id7", "C:/A/b.wav", "b.wav"}, {"id7", "C:/B/b.wav", "b.wav"}},
         Failure::Code::ambiguousIdentity, "Media identity 'id7' refers to more than one source."},
        {"dot dot", {{"1", "C:/A/b.wav", ".."}}, Failure::Code::invalidDestinationName,
         "Media destination name '..' is not a file name."},
        {"separators only", {{"1", "C:/A/b.wav", "//"}}, Failure::Code::invalidDestinationName,
         "Media destination name '//' is not a file name."},
        {"nothing at all", {{"1", "", ""}}, Failure::Code::invalidDestinationName, "Media destination name '' is not a file name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = planFailure(c.requests);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(std::string(failure.what()), c.message);
    }
}

TEST(ProcessedMediaPlan, PlansTheMediaOfASession) {
    QRBSession session;
    const auto pool = [](std::optional<std::string> id, std::string path, QRBMediaKind kind) {
        QRBPoolFile file;
        file.id = std::move(id);
        file.path = std::move(path);
        file.mediaKind = kind;
        return file;
    };
    // A missing identity is replaced by "path:" and the normalized source path, while an empty one
    // keeps its file out of the plan. Files of unknown kind are told apart by extension: Snare.wav
    // is planned as audio and Picture.mov as video.
    session.poolFiles = {
        pool("a1", R"(C:\Audio\Kick.wav)", QRBMediaKind::audio),
        pool(std::nullopt, R"(C:\Audio\.\Snare.wav)", QRBMediaKind::unknown),
        pool("", R"(C:\Audio\Empty.wav)", QRBMediaKind::audio),
        pool("skip", R"(C:\Audio\Skip.wav)", QRBMediaKind::audio),
        pool("v1", R"(C:\Video\Picture.mov)", QRBMediaKind::unknown),
    };
    const auto clip = [](std::optional<std::string> path, std::string sourceFile) {
        QRBVideoClip video;
        video.absolutePath = std::move(path);
        video.sourceFile = std::move(sourceFile);
        return video;
    };
    // The first clip names the same source as pool file v1 once the slashes are normalized, so it
    // adds no entry. The third equals the second after "./" is removed, so the name again.mp4 is
    // not used. Clips with a missing or empty path are passed over.
    session.videoClips = {clip("C:/Video/Picture.mov", "Picture.mov"), clip("D:/Cuts/Reel 2.mp4", "Reel 2.mp4"),
                          clip("D:/Cuts/./Reel 2.mp4", "again.mp4"), clip(std::nullopt, "none.mp4"), clip("", "empty.mp4")};

    const auto audio = ProcessedMediaPlan::planSessionMedia(session, false, kOut, false,
                                                            [](const QRBPoolFile& f) { return f.id != "skip"; });
    std::vector<std::string> identities;
    for (const auto& entry : audio.entries) {
        identities.push_back(entry.identity);
    }
    EXPECT_THAT(identities, ElementsAre("a1", "path:C:/Audio/Snare.wav"));
    EXPECT_EQ(audio.summary(), (ProcessedMediaPlan::Summary{kOut, 2}));

    const auto video = ProcessedMediaPlan::planSessionMedia(session, true, "/target/Video Files", true);
    EXPECT_EQ(relativeDestinations(video), (std::vector<std::string>{"Picture.mov", "Reel 2.mp4"}));
    EXPECT_EQ(video.entries[1].identity, "path:D:/Cuts/Reel 2.mp4");
    // With the last argument false the session's clips are left out, and only pool file v1
    // remains.
    EXPECT_EQ(ProcessedMediaPlan::planSessionMedia(session, true, "/v", false).entries.size(), 1U);
}

TEST(ProcessedMediaPlan, FindsEntriesAndTellsWhatLiesInItsFolder) {
    // Both requests name one source in two spellings but under different identities, so both stay
    // in the plan. Each entry keeps the spelling it was given; only the lookup by path normalizes.
    const auto plan = ProcessedMediaPlan::make({{"a", R"(C:\A\b.wav)", "b.wav"}, {"c", "C:/A/./b.wav", "c.wav"}}, "C:/Out");
    EXPECT_EQ(plan.entryForIdentity(std::optional<std::string>("c"))->sourcePath, "C:/A/./b.wav");
    EXPECT_EQ(plan.entryForIdentity(std::nullopt), std::nullopt);
    EXPECT_EQ(plan.entryForSourcePath("C:/A/b.wav")->identity, "a");  // the first keeps the path
    EXPECT_EQ(plan.entryForSourcePath("C:/A/z.wav"), std::nullopt);
    struct Case {
        const char* path;
        bool inside;
    };
    // The comparison goes by whole path components and ignores case, so C:/Outside does not match
    // although its text begins with C:/Out. The folder itself counts as inside, and ".." is
    // resolved first: C:/Out/../x.wav becomes C:/x.wav.
    for (const auto& c : {Case{R"(c:\out\Audio\x.wav)", true}, Case{"C:/Out", true}, Case{"C:/Outside/x.wav", false},
                          Case{"C:/Out/../x.wav", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plan.pathIsInsideFolder(c.path), c.inside);
    }
    EXPECT_EQ(ProcessedMediaPlan::make({}, "C:/Out").summary(), (ProcessedMediaPlan::Summary{"C:/Out", 0}));
}

TEST(ProcessedMediaPlan, CopiesEachIdentityOnce) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "Day1");
    std::filesystem::create_directories(folder / "Day2");
    writeFile(folder / "Day1" / "kick.wav", ascii("day one"));
    writeFile(folder / "Day2" / "Kick.wav", ascii("day two"));
    const auto out = folder / "Out";
    const auto plan = ProcessedMediaPlan::make({{"1", (folder / "Day1" / "kick.wav").string(), "kick.wav"},
                                                {"2", (folder / "Day2" / "Kick.wav").string(), "Kick.wav"}},
                                               out);
    const auto copy = plan;  // copies share what was copied

    EXPECT_EQ(plan.materializeEntry(plan.entries[0]), out / "Day1" / "kick.wav");
    // Changing the source makes a second copy visible: if the copied plan did not share the
    // record, the destination would now read "changed".
    writeFile(folder / "Day1" / "kick.wav", ascii("changed"));
    copy.materializeEntry(copy.entries[0]);
    EXPECT_EQ(readFile(out / "Day1" / "kick.wav"), ascii("day one"));

    // A source that is the destination itself is not copied, nor counted as copied.
    plan.materializeEntry(plan.entries[1], plan.entries[1].destination);
    EXPECT_FALSE(std::filesystem::exists(plan.entries[1].destination));
    // Had the call above marked this identity as copied, this one would skip it and the file would
    // be missing.
    plan.materializeEntry(plan.entries[1]);
    EXPECT_EQ(readFile(out / "Day2" / "Kick.wav"), ascii("day two"));

    // A converted file stands in for the source.
    const auto other = ProcessedMediaPlan::make({{"3", "/nowhere/take.mp3", "take.wav"}}, out);
    // The planned source does not exist, so the copy can succeed only by reading the file passed
    // in its place.
    writeFile(folder / "converted.wav", ascii("converted"));
    other.materializeEntry(other.entries[0], folder / "converted.wav");
    EXPECT_EQ(readFile(out / "take.wav"), ascii("converted"));
    EXPECT_THAT(folder.entries(), ElementsAre("Day1", "Day2", "Out", "converted.wav"));
    // Counting everything below Out also catches a temporary file left beside a copy.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(out), {}), 5);  // 2 folders, 3 files
}

TEST(ProcessedMediaPlan, FailsWithoutLeavingPartialFiles) {
    TemporaryFolder folder;
    writeFile(folder / "a.wav", ascii("audio"));
    writeFile(folder / "b.wav", ascii("source of b"));
    ConversionCancellationToken cancelled;
    cancelled.cancel();
    // Entry "b" sits where the copy of entry "clash" would go.
    const auto plan = ProcessedMediaPlan::make({{"a", (folder / "a.wav").string(), "a.wav"},
                                                {"missing", (folder / "gone.wav").string(), "gone.wav"},
                                                {"b", (folder / "b.wav").string(), "b.wav"}},
                                               folder / "Out");
    // This entry is built by hand and is not in the plan; the plan still checks its destination
    // against the sources of its own entries.
    const auto clash = ProcessedMediaPlan::Entry{"clash", (folder / "a.wav").string(), folder / "b.wav"};
    struct Case {
        const char* name;
        ProcessedMediaPlan::Entry entry;
        const ConversionCancellationToken* token;
        Failure::Code code;
        std::string message;
    };
    // The cancelled entry aims at a folder "sub" that does not exist yet, so the listing at the
    // end also shows whether a folder was made before the token was checked.
    const Case cases[] = {
        {"missing source", plan.entries[1], nullptr, Failure::Code::sourceUnavailable,
         "Media source is unavailable: " + (folder / "gone.wav").string()},
        {"cancelled", ProcessedMediaPlan::Entry{"a", (folder / "a.wav").string(), folder / "sub" / "a.wav"}, &cancelled,
         Failure::Code::cancelled, "Media copy was cancelled."},
        {"destination is another entry's source", clash, nullptr, Failure::Code::copyFailed,
         "Could not copy '" + (folder / "a.wav").string() + "' to '" + (folder / "b.wav").string() +
             "': the destination is the source of media 'b'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            plan.materializeEntry(c.entry, std::nullopt, c.token);
            FAIL() << "no error";
        } catch (const Failure& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(readFile(folder / "b.wav"), ascii("source of b"));
    // Neither Out nor sub may appear: a refused copy leaves no folders behind either.
    EXPECT_THAT(folder.entries(), ElementsAre("a.wav", "b.wav"));
}

}  // namespace
