#include "VantrelTemplatePackTool/CPREmptyBase.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A Cubase 13 project stripped of its tracks: what remains is an empty project (the
// system outputs folder with the tempo and signature tracks), sound and readable.
TEST(CPREmptyBase, ACubase13ProjectStrippedOfItsTracksIsAnEmptyProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project);
    const auto before = CPRProjectBuilder::baseContent(saved);
    EXPECT_EQ(before.trackCount, 3u) << "audio, MIDI and instrument track; the system outputs folder is no track";

    CPREmptyBase::CPRStripSummary summary;
    const auto empty = CPREmptyBase::stripToEmptyProject(saved, &summary);
    EXPECT_EQ(summary.tracksRemoved, 3u);
    EXPECT_TRUE(CPRProjectBuilder::baseContent(empty).empty());
    EXPECT_EQ(CPRStructuralValidator::validateProject(empty), std::vector<CPRValidationIssue>{});

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(empty));
    const auto original = CPRProjectParse::parseProjectModel(std::span<const std::byte>(saved));
    // What every project has stays: the system outputs folder with its output bus, the
    // tempo and signature tracks, and the marker track of the Arrangement's tail.
    std::vector<std::string> kinds;
    for (const auto& track : model.tracks) kinds.push_back(track.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"Folder", "OutputBus", "Tempo", "Signature", "Automation", "Marker"}));
    EXPECT_GT(original.tracks.size(), model.tracks.size());
    EXPECT_EQ(model.tempoBPM, original.tempoBPM);
    EXPECT_EQ(model.signatures, original.signatures);
    EXPECT_EQ(model.sampleRate, original.sampleRate);
    EXPECT_EQ(model.markerLanes.size(), original.markerLanes.size());

    const auto pack = CPREmptyProject::packWithBase(empty, CPREmptyProject::kCubase13Project);
    EXPECT_EQ(CPRProjectBuilder::nonEmptyBaseReason(pack), std::nullopt);
    EXPECT_NE(CPRProjectBuilder::nonEmptyBaseReason(CPREmptyProject::packWithBase(saved, CPREmptyProject::kCubase13Project)),
              std::nullopt);
}

// Saved projects of the full form, each made empty: nothing of the project is left for
// the reader to find, what every project has stays, and the result passes the writer's
// own checks and builds.
TEST(CPREmptyBase, SavedProjectsStrippedOfTracksAndPoolAreEmptyProjectsTheWriterBuildsFrom) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        const char* buildRefusal;  // none: the writer builds from the empty project
    };
    const Case cases[] = {
        {"NutstoneOrg-PS.Git-Testing__Flow.cpr", nullptr},
        {"NutstoneOrg-PS.Git-Testing__test.cpr", nullptr},
        {"NutstoneOrg-PS.Git-Testing__test-10.bak.cpr", nullptr},
        // Cubase 8.5 saved it without the project's location records, which the writer needs.
        {"GeneralGrifon-Cubase__barbie.cpr", "missing structural location authority"},
    };
    for (const auto& [project, buildRefusal] : cases) {
        SCOPED_TRACE(project);
        const auto saved = CPRTestProjects::readRealProject(project);
        const auto original = CPRProjectParse::parseProjectModel(std::span<const std::byte>(saved));
        const auto empty = CPREmptyBase::stripToEmptyProject(saved);
        EXPECT_TRUE(CPRProjectBuilder::baseContent(empty).empty());
        EXPECT_EQ(CPRStructuralValidator::validateProject(empty), std::vector<CPRValidationIssue>{});

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(empty));
        EXPECT_TRUE(model.audioPool.empty());
        EXPECT_TRUE(model.poolClips.empty());
        EXPECT_TRUE(model.videoPoolEntries.empty());
        for (const auto& track : model.tracks) {
            EXPECT_TRUE(track.audioEvents.empty()) << track.name;
            EXPECT_TRUE(track.midiParts.empty()) << track.name;
        }
        EXPECT_EQ(model.tempoAnchors, original.tempoAnchors);
        EXPECT_EQ(model.signatures, original.signatures);
        EXPECT_EQ(model.sampleRate, original.sampleRate);
        EXPECT_EQ(model.creatorVersion, original.creatorVersion);

        const auto pack = CPREmptyProject::packWithBase(empty, project);
        EXPECT_EQ(CPRProjectBuilder::nonEmptyBaseReason(pack), std::nullopt);
        try {
            (void)CPRProjectBuilder::buildProject(pack, "/strip check/Check.cpr");
            EXPECT_EQ(buildRefusal, nullptr) << "built";
        } catch (const CPRError& e) {
            ASSERT_NE(buildRefusal, nullptr) << e.what();
            EXPECT_THAT(e.what(), ::testing::HasSubstr(buildRefusal));
        }
    }
}

// The texts of a saved project that name the computer and session it was saved on, read
// from the bytes apart from the strip: its computer's GUID, the port names of its devices
// ("I|device|port", "O|device|port", as the port list and the bus connections name them),
// the paths of its plug-in slots (the Quick Controls' focus, plug-in windows), its
// instrument channels (the instrument rack's slots) and the factories of plug-in and MIDI
// device windows.
std::set<std::string> donorTexts(const std::vector<std::byte>& bytes) {
    std::set<std::string> texts;
    const auto n = static_cast<std::int64_t>(bytes.size());
    const auto text = [&](std::int64_t at, std::int64_t length) {
        return std::string(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(length));
    };
    const auto [guidFrom, guidTo] = CPRTrackTree::topLevelChunkRange(bytes, "ComputerGuid");
    for (auto p = guidFrom; p + 37 <= guidTo; ++p)
        if (readUInt32BE(bytes, p) == 33 && text(p + 4, 32).find_first_not_of("0123456789ABCDEF") == std::string::npos)
            texts.insert(text(p + 4, 32));
    for (std::int64_t p = 4; p + 2 <= n; ++p) {
        const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, p - 4));
        if (length < 4 || length > 200 || p + length > n) continue;
        const auto wire = text(p, length);
        const auto body = wire.substr(0, wire.find('\0'));
        if ((body.starts_with("I|") || body.starts_with("O|")) && body.find('|', 2) != std::string::npos) texts.insert(body);
        if (body.find("\\Slot\\") != std::string::npos) texts.insert(body);
        if (body == "VSTFXEditor" || body == "MidiEffectEditor") texts.insert(body);
        if (body.starts_with("VST Mixer\\Channels\\Synth")) texts.insert(body);  // an instrument channel of the rack
    }
    return texts;
}

bool holdsText(const std::vector<std::byte>& bytes, const std::string& text) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    return std::search(begin, begin + bytes.size(), text.begin(), text.end()) != begin + bytes.size();
}

// The Cubase 13 donors keep their computer's identity, their audio interface's and MIDI
// devices' ports, input buses named after the interface, a mastering chain on the output
// bus (four plug-ins playing in its insert slots), the Quick Controls' focus on an instrument channel the strip removes, the
// instrument rack's slots of those channels and the windows of plug-ins and a MIDI input
// monitor. None of it is left in the base or in a
// project built on it; the base still passes the checks, reads and builds.
TEST(CPREmptyBase, NothingOfTheDonorsComputerOrSessionIsLeftInTheBase) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        std::vector<std::string> inputBuses;  // as the donor names them, after its audio interface
        std::vector<std::string> inputBusesAfter;
        std::vector<std::string> masterInserts;  // the plug-ins in the output bus's insert slots
    };
    const std::vector<std::string> chain = {"Maximizer", "RoomWorks", "Magneto II", "Frequency"};
    const std::vector<std::string> five = {"Focusrite Front Stereo", "Focusrtie Input 3", "FocusRight Input 4",
                                           "FocusRight Input 1", "Focusright Input 2"};
    const std::vector<std::string> fiveAfter = {"Stereo In", "Mono In", "Mono In 2", "Mono In 3", "Mono In 4"};
    const Case cases[] = {
        {"NutstoneOrg-PS.Git-Testing__test.cpr", five, fiveAfter, chain},
        {"NutstoneOrg-PS.Git-Testing__Flow.cpr", five, fiveAfter, chain},
        {"NutstoneOrg-PS.Git-Testing__test-10.bak.cpr", {"Focusrite Front", "Focusrtie Input 3"}, {"Stereo In", "Mono In", "Mono In 2"}, {}},
    };
    for (const auto& [project, inputBuses, inputBusesAfter, masterInserts] : cases) {
        SCOPED_TRACE(project);
        const auto saved = CPRTestProjects::readRealProject(project);
        auto traces = donorTexts(saved);
        for (const auto& name : inputBuses) {
            EXPECT_TRUE(holdsText(saved, name)) << name;
            traces.insert(name + std::string("\0\xEF\xBB\xBF", 4));  // the whole name, as the wire ends it
        }
        for (const auto& name : masterInserts) {
            EXPECT_TRUE(holdsText(saved, name)) << name;
            traces.insert(name + std::string("\0\xEF\xBB\xBF", 4));
        }
        ASSERT_GE(traces.size(), 4u) << "the donor's GUID, its ports and a plug-in slot";
        CPREmptyBase::CPRStripSummary summary;
        const auto empty = CPREmptyBase::stripToEmptyProject(saved, &summary);
        EXPECT_TRUE(summary.traces.computerIdentityReset);
        EXPECT_GT(summary.traces.focusPathsCleared, 0u);
        EXPECT_GT(summary.traces.portsRemoved, 0u);
        EXPECT_GT(summary.traces.connectionsCleared, 0u);
        EXPECT_GT(summary.traces.windowsRemoved, 0u);
        EXPECT_GT(summary.traces.instrumentSlotsRemoved, 0u);
        EXPECT_GE(summary.traces.inputBusesRenamed, inputBuses.size());
        EXPECT_EQ(summary.traces.insertsRemoved, masterInserts.size());
        for (const auto& name : inputBusesAfter) EXPECT_TRUE(holdsText(empty, name + std::string("\0\xEF\xBB\xBF", 4))) << name;
        EXPECT_EQ(CPRStructuralValidator::validateProject(empty), std::vector<CPRValidationIssue>{});
        EXPECT_NO_THROW((void)CPRProjectParse::parseProjectModel(std::span<const std::byte>(empty)));
        const auto built = CPRProjectBuilder::buildProject(CPREmptyProject::packWithBase(empty, project), "/strip check/Check.cpr");
        for (const auto& trace : traces) {
            EXPECT_FALSE(holdsText(empty, trace)) << "in the base: " << trace;
            EXPECT_FALSE(holdsText(built, trace)) << "in the built project: " << trace;
        }
        EXPECT_TRUE(holdsText(empty, std::string(32, '0'))) << "the computer's identity is the zero GUID";
        // Taken out once, nothing is left to take out.
        CPRDonorTraces::CPRDonorTracesRemoved again;
        EXPECT_EQ(CPRDonorTraces::removeDonorTraces(empty, again), empty);
        EXPECT_EQ(again, CPRDonorTraces::CPRDonorTracesRemoved{});
    }
}

// Entries in the pool of a full-form project (written by the writer's own pool step) are
// taken out with the tracks: the result is the empty project the strip makes of the
// project without them, byte for byte.
TEST(CPREmptyBase, PoolEntriesOfAFullFormProjectAreTakenOutWithTheTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project);
    const std::vector<CPRPoolEntry> entries = {{.name = "Kick", .firstValue = 7, .poolID = 4, .flag = true},
                                               {.name = "Snare", .firstValue = 8, .poolID = 5, .flag = true}};
    const auto withEntries = CPRPoolDeclaration::declarePoolEntries(std::span<const std::byte>(saved), entries, true);
    ASSERT_GT(withEntries.size(), saved.size());

    CPREmptyBase::CPRStripSummary summary;
    const auto empty = CPREmptyBase::stripToEmptyProject(withEntries, &summary);
    EXPECT_EQ(summary.poolEntriesRemoved, 2u);
    EXPECT_EQ(empty, CPREmptyBase::stripToEmptyProject(saved));
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(empty));
    ASSERT_TRUE(parsed.pool);
    for (const auto& folder : parsed.pool->folders) EXPECT_TRUE(folder.childRanges.empty()) << folder.name;
}

// The pools of projects Cubase 11 and 12 saved with audio (of the shorter form, whose
// tracks the strip does not take out): every entry goes, the counts and sizes around
// them follow, and the project still passes the structural check and reads.
TEST(CPREmptyBase, ThePoolOfASavedProjectWithAudioIsTakenOut) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        std::size_t entries;
    };
    const Case cases[] = {
        {"takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr", 7},
        {"takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        const auto saved = CPRTestProjects::readRealProject(c.project);
        CPREmptyBase::CPRStripSummary summary;
        const auto stripped = CPREmptyBase::stripPoolEntries(saved, summary);
        EXPECT_EQ(summary.poolEntriesRemoved, c.entries);
        EXPECT_EQ(stripped.size() + summary.bytesRemoved, saved.size());
        EXPECT_EQ(CPRStructuralValidator::validateProject(stripped), std::vector<CPRValidationIssue>{});
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(stripped));
        ASSERT_TRUE(parsed.pool);
        for (const auto& folder : parsed.pool->folders) EXPECT_TRUE(folder.childRanges.empty()) << folder.name;
        EXPECT_NO_THROW((void)CPRProjectParse::parseProjectModel(std::span<const std::byte>(stripped)));
    }
}

// Projects the strip cannot make empty are refused with the reason: Cubase 7 saved an
// older form.
TEST(CPREmptyBase, AProjectThatCannotBeMadeEmptyIsRefusedWithTheReason) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        const char* reason;
    };
    const Case cases[] = {
        {"shreyasgune-reaper_projects__Nebula-07.bak.cpr",
         "empty project: a project of 5 ROOT entries without ProjectLayouts and ComputerGuid (as Cubase 7 saves)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        try {
            (void)CPREmptyBase::stripToEmptyProject(CPRTestProjects::readRealProject(c.project));
            ADD_FAILURE() << "made empty";
        } catch (const CPRError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
        }
    }
}

// Projects of the form Cubase LE and Elements save (six roots, no project layouts; the
// output device of the system folder without an index row in Cubase 12), stripped of
// their tracks and pool: empty projects of that form that validate, read with the
// source's tempo, signatures and sample rate, and that the writer builds on, tracks added.
TEST(CPREmptyBase, ProjectsOfTheCubaseLEFormStrippedAreBasesOfThatForm) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* project : {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr",
                                "takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr",
                                "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr",
                                "takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr",
                                // Its index rows number the tracks 1, 4, 12 to 15 (tracks were deleted).
                                "takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr",
                                "takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia.cpr",
                                "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr"}) {
        SCOPED_TRACE(project);
        const auto saved = CPRTestProjects::readRealProject(project);
        const auto original = CPRProjectParse::parseProjectModel(std::span<const std::byte>(saved));
        CPREmptyBase::CPRStripSummary summary;
        const auto empty = CPREmptyBase::stripToEmptyProject(saved, &summary);
        EXPECT_TRUE(CPRProjectBuilder::baseContent(empty).empty());
        EXPECT_EQ(CPRStructuralValidator::validateProject(empty), std::vector<CPRValidationIssue>{});
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(empty));
        EXPECT_EQ(parsed.roots.size(), 6u);
        // The layout still lists each kept track the saved one listed (the tracks of the
        // system outputs folder, the output device too where it has an index row).
        const auto savedParsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(saved));
        const auto rows = CPRTrackTree::locateIndexRowArray(savedParsed);
        std::map<std::uint64_t, std::int64_t> trackOfIndex;
        for (std::int64_t j = 0; j < rows.rowCount; ++j) {
            const auto row = rows.countField + 4 + 6 * j;
            trackOfIndex[readUInt16BE(saved, row)] =
                readUInt32BE(saved, row + 2) + CPRArrangementSetup::rowValueOrigin(savedParsed);
        }
        const auto keptEnd = savedParsed.arrangementChildren.size() > 1 ? savedParsed.arrangementChildren[1].childStart
                                                                        : static_cast<std::int64_t>(saved.size());
        const auto [layoutStart, layoutEnd] = CPRTrackTree::topLevelChunkRange(saved, "WindowLayouts");
        const auto uids = CPRTrackTree::keyedArrayHead(saved, layoutStart, layoutEnd, "UID");
        std::int64_t keptListed = 0;
        for (std::uint32_t i = 0; i < readUInt32BE(saved, uids + 4); ++i) {
            const auto track = trackOfIndex.find(readUInt64BE(saved, uids + 8 + 8 * i));
            keptListed += track != trackOfIndex.end() && track->second < keptEnd;
        }
        EXPECT_EQ(CPRArrangementSetup::layoutUIDCount(empty, "WindowLayouts"), keptListed);
        EXPECT_TRUE(parsed.indexedOwner("MTempoTrackEvent"));
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(empty));
        EXPECT_TRUE(model.audioPool.empty());
        EXPECT_EQ(model.tempoAnchors, original.tempoAnchors);
        EXPECT_EQ(model.tempoBPM, original.tempoBPM);
        EXPECT_EQ(model.signatures, original.signatures);
        EXPECT_EQ(model.sampleRate, original.sampleRate);
        EXPECT_TRUE(summary.traces.computerIdentityReset);

        const auto pack = CPREmptyProject::packWithBase(empty, project);
        EXPECT_EQ(CPRProjectBuilder::nonEmptyBaseReason(pack), std::nullopt);
        CPRSessionSpec session;
        session.tempoBpm = 97.0;
        session.tempoPoints = {{.seconds = 0, .bpm = 97}};
        session.signatures = {{1, 4, 4}, {2, 3, 4}};
        session.folders = {{.name = "Strings", .isOpen = true}, {.name = "Winds"}};
        const auto built = CPRProjectBuilder::buildSession(pack, "/strip check/Check.cpr", session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(built), std::vector<CPRValidationIssue>{});
        const auto back = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built));
        const auto foldersOf = [](const CPRProjectModel& m) {
            std::vector<std::string> names;
            for (const auto& track : m.tracks)
                if (track.kind == "Folder") names.push_back(track.name);
            return names;
        };
        auto folders = foldersOf(model);  // the system outputs folder, named in the saving Cubase's language
        folders.insert(folders.end(), {"Strings", "Winds"});
        EXPECT_EQ(foldersOf(back), folders);
        EXPECT_NEAR(back.tempoBPM, 97.0, 1e-3);
        EXPECT_EQ(back.signatures.size(), 2u);
    }
}

}  // namespace
