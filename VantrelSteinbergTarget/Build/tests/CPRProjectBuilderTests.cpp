/*
 * Builds project files from template packs and reads them back: a saved project becomes a
 * one-entry pack, the builder turns it into a new file, and the structural validator, the parser
 * and the import each look at the result. The refusal tests catch the CPRError through errorOf,
 * match a piece of its message, then check that no target file appeared. Tests that touch the disk
 * work in a scratch folder emptied before use and removed at the end. Pack selection depends on an
 * environment variable shared by the whole process, so the tests set or clear it just before
 * selectPack.
 */
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Path/CPRProjectPath.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A pack made at test time from a saved project, never kept.
TemplatePack packWithBase(const std::string& file) {
    TemplatePack pack;
    pack.target = "cpr";
    // The name ends up in the builder's messages. Rows that expect "is not in the test pack" or
    // "of the test pack" match the start of this name, so rewording it breaks them.
    pack.name = "test pack from " + file;
    // The pack holds the base project and nothing else. Whatever needs a further block, such as a
    // tempo change or an audio track, is therefore refused with the name of the absent template.
    pack.templates.push_back({.id = "_ONE_BASE", .bytes = CPRTestProjects::readRealProject(file),
                              .origin = {.session = file, .offset = 0}});
    return pack;
}

fs::path scratchFolder(const std::string& name) {
    // One folder per process: test programs of other build trees run the same cases at once.
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-builder-" + name + "-" + std::to_string(::getpid()));
    // Process numbers are reused, so a folder left by a test that stopped early may already be
    // here. It is emptied first, which the later checks for an empty folder rely on.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Runs the action and hands back the text of its CPRError, or an empty string when nothing was
// thrown. A refusal test then fails by itself if the builder accepts the input, because the
// expected text is not found in "". Any other exception type passes through and fails the test.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRProjectBuilder, WithoutABaseProjectInThePackNothingIsWritten) {
    ::unsetenv("LX_STEINBERG_TEMPLATE_PACK");
    // selectPack looks at the variable cleared just above. Without that step a value set in the
    // developer's shell could pick another pack, and the name check below would fail.
    const auto pack = CPRProjectBuilder::selectPack();
    EXPECT_EQ(pack.name, "embedded default pack");
    const auto folder = scratchFolder("missing");
    const auto output = folder / "Session.cpr";
    const auto message = errorOf([&] { CPRProjectBuilder::writeProject(pack, output); });
    EXPECT_NE(message.find("template '_ONE_BASE' is not in the embedded default pack"), std::string::npos) << message;
    // The message has to name the variable as well as the template, so that a user learns how to
    // supply a pack.
    EXPECT_NE(message.find("LX_STEINBERG_TEMPLATE_PACK"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(output));
    // Stricter than the check on the target alone: a temporary left beside it would also fail
    // here.
    EXPECT_TRUE(fs::is_empty(folder));

    auto unavailable = packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr");
    // The template is present with its bytes, yet a filled-in reason is enough to refuse it. The
    // reason must come through in the message, which sets this apart from a template that is not
    // in the pack.
    unavailable.templates.front().unavailableReason = "profile differs";
    const auto reason = errorOf([&] { CPRProjectBuilder::writeProject(unavailable, output); });
    EXPECT_NE(reason.find("is unavailable: profile differs"), std::string::npos) << reason;
    EXPECT_FALSE(fs::exists(output));
    fs::remove_all(folder);
}

TEST(CPRProjectBuilder, TemposAndMetersThatCannotBeWrittenAreRefusedFirst) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        CPRBuildInput input;
        const char* expected;
    };
    // In the second row a good tempo of 120 comes before -90, and in the third a good 4/4 before
    // 5/0, so checking the first entry alone would not pass. The last row has valid values; it
    // fails because the pack has no tempo blocks.
    const std::vector<Case> cases{
        {"a tempo of 0", {.tempoPoints = {{0.0, 0.0, false}}}, "a tempo must be a finite number above 0"},
        {"a negative tempo after a good one", {.tempoPoints = {{0.0, 120.0, false}, {2.0, -90.0, false}}},
         "a tempo must be a finite number above 0"},
        {"a denominator of 0", {.signatures = {{1, 4, 4}, {3, 5, 0}}}, "numerator and denominator must be at least 1"},
        {"tempo changes without the tempo bricks", {.tempoPoints = {{0.0, 120.0, false}, {2.0, 90.0, true}}},
         "template '_TEMPO_SHTE' is not in the test pack"},
    };
    const auto pack = packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto folder = scratchFolder("meters");
    for (const auto& c : cases) {
        const auto output = folder / "S.cpr";
        const auto message = errorOf([&] { CPRProjectBuilder::writeProject(pack, output, c.input); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
        // The target path is the same for all rows, so a file written by one row would also make
        // the rows after it fail.
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
    fs::remove_all(folder);
}

TEST(CPRProjectBuilder, BadBasesAndTargetsAreRefused) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        TemplatePack pack;
        // The target is part of the row because one case is about the file extension; the others
        // use a valid .cpr name.
        const char* output;
        const char* expected;
    };
    auto garbage = packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr");
    // Keeps the first 400 bytes of the base, so the template is found in the pack but cannot be
    // read as a whole project.
    garbage.templates.front().bytes.resize(400);
    const std::vector<Case> cases{
        {"a RIF2 base", packWithBase("grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr"), "S.cpr",
         "RIF2 (native Nuendo .npr) containers are read-only"},
        {"a base cut short", garbage, "S.cpr", "template '_ONE_BASE' of the test pack"},
        {"a target that is no project", packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr"), "S.wav",
         "Steinberg target must be .cpr or .npr"},
        {"a base without location records", packWithBase("shreyasgune-reaper_projects__Nebula-07.bak.cpr"), "S.cpr",
         "missing structural location authority"},
    };
    const auto folder = scratchFolder("refused");
    for (const auto& c : cases) {
        const auto output = folder / c.output;
        const auto message = errorOf([&] { CPRProjectBuilder::writeProject(c.pack, output); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
    fs::remove_all(folder);
}

// The Cubase 13 project as a base: the written project names its new place, passes the
// structural check and reads back with the base's tracks, tempo, signatures and markers.
TEST(CPRProjectBuilder, AProjectBuiltFromACubase13BaseValidatesAndReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("built");
    const auto packFile = folder / "pack.json";
    // The pack takes the same way a user's pack does: encoded to a file, named by the variable,
    // then loaded by selectPack. The codec is thereby tested together with the builder.
    TemplatePackCodec::writeFile(packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr"), packFile);
    ::setenv("LX_STEINBERG_TEMPLATE_PACK", packFile.c_str(), 1);
    // The variable is set for this one call and cleared right after it, so that tests run later in
    // the same process do not pick up a pack whose folder is gone.
    const auto pack = CPRProjectBuilder::selectPack();
    ::unsetenv("LX_STEINBERG_TEMPLATE_PACK");
    // An assertion that ends the test, since the pointer from the same lookup is dereferenced
    // further down to parse the base.
    ASSERT_NE(TemplatePacks::find(pack, "_ONE_BASE"), nullptr);

    // The target differs from the base in folder, file name and extension, and its folder name
    // holds a space. The embedded path check below thus cannot pass on a path carried over from
    // the base.
    const auto output = folder / "Built session" / "Built.npr";
    fs::create_directories(output.parent_path());
    // A single tempo point replaces the fixed tempo and needs no tempo blocks, which is why a pack
    // with just the base is enough. The signatures name the bar at which they start: 7/8 at bar 5
    // and 3/4 at bar 6.
    const CPRBuildInput input{.creator = CPRCreatorIdentity{"Vantrel", "Version 1.2.345", "Dec 17 202"},
                              .eventColors = {{10, 20, 30}, {200, 100, 0}, {1, 2, 3}},
                              .tempoPoints = {{0.0, 97.0, false}},
                              .signatures = {{1, 4, 4}, {5, 7, 8}, {6, 3, 4}}};
    CPRProjectBuilder::writeProject(pack, output, input);
    const auto written = PlatformFileIO::readFile(output);
    // Compared with an empty list instead of asking whether it is empty, so a failure prints the
    // issues that were found.
    EXPECT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(CPRProjectPath::readEmbeddedProjectPath(written, output));

    const auto base = CPRProjectParse::parseProjectModel(std::span<const std::byte>(TemplatePacks::find(pack, "_ONE_BASE")->bytes));
    const auto built = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    EXPECT_EQ(built.tracks.size(), base.tracks.size());
    // The file holds the tempo as 60 / tempo in binary32, so 97 comes back with a tiny rounding
    // error and cannot be compared exactly.
    EXPECT_NEAR(built.tempoBPM, 97.0, 1e-4);
    EXPECT_EQ(built.tempoAnchors.size(), base.tempoAnchors.size());
    EXPECT_EQ(built.signatures, (std::vector<CPRSignatureModel>{{1, 4, 4}, {5, 7, 8}, {6, 3, 4}}));
    EXPECT_EQ(built.markerLanes.size(), base.markerLanes.size());
    EXPECT_EQ(built.diagnostics.size(), base.diagnostics.size());
    // The size check above does not stop the test, so the loop runs to the shorter list and stays
    // in range when the sizes differ.
    for (std::size_t k = 0; k < std::min(built.tracks.size(), base.tracks.size()); ++k)
        EXPECT_EQ(built.tracks[k].name, base.tracks[k].name) << k;
    EXPECT_EQ(built.creator, "Vantrel");
    EXPECT_EQ(built.creatorDate, "Dec 17 202");
    // Event colours are added after those of the base, not put in their place; tempo and
    // signatures, by contrast, replace what the base had.
    auto colours = base.eventColors;
    colours.insert(colours.end(), {{10, 20, 30}, {200, 100, 0}, {1, 2, 3}});
    EXPECT_EQ(built.eventColors, colours);

    // Through the import, as a conversion from the written project would see it.
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    // Positions count 960000 ticks to the quarter note. Four bars of 4/4 are 16 quarters, so bar 5
    // starts at 16 * 960000. The one bar of 7/8 brings the sum to 32 + 7 = 39 eighths of 480000
    // ticks each, the start of bar 6.
    const std::vector<QRBMeterPoint> meters{{0, 1, 4, 4}, {16 * 960000, 5, 7, 8}, {39 * 480000, 6, 3, 4}};
    EXPECT_EQ(imported.meterMap, meters);
    ASSERT_FALSE(imported.tempoMap.empty());
    EXPECT_NEAR(imported.tempoMap.front().bpm, 97.0, 1e-4);
    EXPECT_EQ(imported.tracks.size(),
              SteinbergQRBSourceRouter::routeSteinbergSource(
                  SharedFixtures::corpusFile("cpr", "NutstoneOrg-PS.Git-Testing__test.cpr").string())
                  .session.tracks.size());
    fs::remove_all(folder);
}

TEST(CPRProjectBuilder, ASessionsSettingsReachTheWrittenProjectAndTheImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("session");
    const auto pack = packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto output = folder / "Session.cpr";
    // The values are picked to be told apart after the round trip. A field that the writer skips
    // would show the base's value or a default in the checks below, unless the two happen to
    // agree.
    CPRSessionSpec session;
    session.signatures = {{1, 3, 4}, {3, 6, 8}};
    session.eventColors = {{9, 8, 7}};
    session.tempoBpm = 100.0;
    session.lengthSeconds = 900.0;
    session.sampleRate = 44100.0;
    session.bitDepth = 32;
    session.frameRateCode = 3;
    session.displayFormatCode = 9;
    session.timeScalePerspective = 3;
    session.startTimeSeconds = 1.5;
    CPRProjectBuilder::writeSession(pack, output, session);
    const auto written = PlatformFileIO::readFile(output);
    EXPECT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{});

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    // Rate, length and start are compared exactly, while the tempo further down gets a tolerance
    // because it is stored as a rounded reciprocal.
    EXPECT_EQ(model.sampleRate, 44100.0);
    EXPECT_EQ(model.bitDepth, 32);
    EXPECT_EQ(model.frameRateCode, 3);
    EXPECT_EQ(model.lengthSeconds, 900.0);
    EXPECT_EQ(model.startSeconds, 1.5);
    // The one timeScalePerspective of the session must reach both the main and the layout time
    // scale.
    EXPECT_EQ(model.mainTimeScale, 3);
    EXPECT_EQ(model.layoutTimeScale, 3);
    EXPECT_NEAR(model.tempoBPM, 100.0, 1e-4);
    EXPECT_EQ(model.signatures, (std::vector<CPRSignatureModel>{{1, 3, 4}, {3, 6, 8}}));

    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    EXPECT_EQ(imported.sampleRate, 44100);
    EXPECT_EQ(imported.bitDepth, 32);
    // Ends the test when the import found no frame rate, since the next line reads through it.
    // Code 3 in the session is expected to arrive as 25 frames per second.
    ASSERT_TRUE(imported.frameRate);
    EXPECT_EQ(imported.frameRate->num, 25);
    EXPECT_EQ(imported.mainTimeScale, 3);
    ASSERT_FALSE(imported.tempoMap.empty());
    EXPECT_NEAR(imported.tempoMap.front().bpm, 100.0, 1e-4);
    fs::remove_all(folder);
}

// A base whose second track is given the first's RuntimeID: a build over it passes every
// step but the structural check, which finds the RuntimeID given again.
TemplatePack withRepeatedRuntimeID(TemplatePack pack) {
    // A reference into the pack taken by value: the change is made in this function's own copy,
    // and the caller's pack stays whole for the other cases.
    auto& bytes = pack.templates.front().bytes;
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The length is given because the key holds zero bytes. Nine letters and three bytes make 12;
    // without the length the string would end after the letters.
    const std::string key("RuntimeID\0\0\1", 12);
    // The first value given in each of the first two tracks that give one.
    std::vector<std::size_t> given;
    for (const auto& child : parsed.arrangementChildren) {
        // The search starts at the track but runs on through the rest of the file, so a track
        // without the key would yield the hit of a later one. The bound on the next line drops it:
        // the 12-byte key and its 8-byte value must end inside this track.
        const auto at = text.find(key, static_cast<std::size_t>(child.childStart));
        if (at != std::string::npos && at + key.size() + 8 <= static_cast<std::size_t>(child.payloadEnd))
            given.push_back(at + key.size());
        if (given.size() == 2) break;
    }
    // With fewer than two values the pack is returned unchanged. The test that uses it would
    // notice, because it requires an error for this pack.
    if (given.size() == 2)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(given[0]), 8,
                    bytes.begin() + static_cast<std::ptrdiff_t>(given[1]));
    return pack;
}

// A project written while its check runs is the project the build returns, and it
// appears only once the write is finished; a check that fails abandons the write, with
// the error of a build that writes nothing, and leaves no file, temporary or folder. A
// project under the size asked for, or a build not asked, leaves the writing to its
// caller as before.
TEST(CPRProjectBuilder, AProjectWrittenBesideItsCheckIsTheOneBuiltOrNothing) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("beside");
    const auto pack = packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto broken = withRepeatedRuntimeID(pack);
    // Shared by all rows and by the comparison builds, so that differences in the result can come
    // from the way of writing alone.
    CPRSessionSpec session;
    session.sampleRate = 48000.0;
    session.tempoBpm = 100.0;
    session.markerLanes = {{.name = "Cues", .markers = {{.name = "A", .positionSeconds = 1.0}}}};
    const auto plain = CPRProjectBuilder::buildSessionWithReport(pack, folder / "Plain.cpr", session);
    // No write options were passed, so the caller is left with the bytes and no write is under
    // way. The size of these bytes sets the limits in the rows below.
    ASSERT_FALSE(plain.write);
    struct Case {
        const char* name;
        const TemplatePack* pack;
        fs::path output;
        std::size_t fromBytes;
        bool writes;  // a write is begun beside the check
    };
    // The limit is inclusive: a project of n bytes is written beside its check for a limit of n
    // and left to the caller for n + 1. The rows whose check fails also count as writing, since
    // the write begins before the outcome of the check is known.
    const std::vector<Case> cases = {
        {"from no byte on", &pack, folder / "Plain.cpr", 0, true},
        {"from the project's size on", &pack, folder / "Plain.cpr", plain.bytes.size(), true},
        {"from a byte past the project's size", &pack, folder / "Plain.cpr", plain.bytes.size() + 1, false},
        {"in a folder the write makes", &pack, folder / "New" / "Plain.cpr", 0, true},
        {"a check that fails", &broken, folder / "Plain.cpr", 0, true},
        {"a check that fails, in a folder the write would make", &broken, folder / "New" / "Plain.cpr", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties what the row before published, including the folder "New", so that the checks
        // for no file and an empty folder tell about this row alone.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A build with no write options gives the reference error, or an empty string for a good
        // pack. Writing beside the check must not change the wording.
        const auto expected = errorOf([&] { (void)CPRProjectBuilder::buildSessionWithReport(*c.pack, c.output, session); });
        int started = 0;
        std::optional<CPRProjectBuilder::CPRBuildResult> built;
        const auto error = errorOf([&] {
            // The builder may use up what is moved into it, so it gets a copy; the session itself
            // is needed again for the comparison build and the next rows.
            auto handed = session;
            built = CPRProjectBuilder::buildSessionWithReport(*c.pack, c.output, std::move(handed), std::nullopt,
                                                              {.fromBytes = c.fromBytes, .starting = [&] { ++started; }});
        });
        EXPECT_EQ(started, c.writes ? 1 : 0);
        EXPECT_EQ(error, expected);
        // Guards the test itself: an error must occur for the broken pack and for no other.
        // Otherwise a changed pack that still passes would go unnoticed.
        EXPECT_EQ(expected.empty(), c.pack != &broken) << expected;
        if (!expected.empty()) {
            EXPECT_NE(expected.find("structural check: RuntimeID"), std::string::npos) << expected;
            EXPECT_FALSE(built);
            // The folder "New" must be gone as well, so a failed build also takes back the folder
            // its write made.
            EXPECT_TRUE(fs::is_empty(folder));
            continue;
        }
        ASSERT_TRUE(built);
        EXPECT_EQ(built->write.has_value(), c.writes);
        EXPECT_EQ(built->report, plain.report);
        EXPECT_EQ(built->unconnectedBuses, plain.unconnectedBuses);
        EXPECT_FALSE(fs::exists(c.output));  // nothing published yet
        if (built->write) {
            // Until this call the project is absent under its final name. The other branch does
            // what falls to the caller when no write was begun.
            built->write->finish();
        } else {
            PlatformFileIO::writeDurably(std::span<const std::byte>(built->bytes), c.output);
        }
        // Built again for this row's own target, because the project names its place: bytes made
        // for "New/Plain.cpr" cannot stand in for those of "Plain.cpr".
        const auto here = CPRProjectBuilder::buildSessionWithReport(*c.pack, c.output, session).bytes;
        EXPECT_TRUE(built->bytes == here);
        EXPECT_TRUE(PlatformFileIO::readFile(c.output) == here);
        EXPECT_EQ(fs::directory_iterator(c.output.parent_path())->path(), c.output);  // and no temporary
    }
    fs::remove_all(folder);
}

TEST(CPRProjectBuilder, WhatASessionHoldsBeyondTheWritableIsRefusedByNameAndNothingIsWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("refused");
    const auto pack = packWithBase("NutstoneOrg-PS.Git-Testing__test.cpr");
    const auto output = folder / "Refused.cpr";
    struct Case {
        const char* name;
        // Puts one feature into an otherwise default session, so the refusal can be traced to that
        // feature.
        std::function<void(CPRSessionSpec&)> fill;
        std::string message;
    };
    // The formats mono and 5.1 map to a track template and fail because the pack lacks it. The
    // format 6.0 has no such mapping and is refused as a format, with the number of tracks in the
    // message.
    const Case cases[] = {
        // An audio track is written from the pack's track brick of its format, which
        // this pack lacks.
        {"audio track", [](CPRSessionSpec& s) { s.audioTracks.push_back({.name = "Gtr"}); },
         "template '_TRACK_STEREO' is not in the"},
        {"mono audio track", [](CPRSessionSpec& s) { s.audioTracks.push_back({.name = "Gtr", .format = "mono"}); },
         "template '_TRACK_MONO' is not in the"},
        {"5.1 audio track", [](CPRSessionSpec& s) { s.audioTracks.push_back({.name = "Gtr", .format = "5.1"}); },
         "template '_TRACK_5.1' is not in the"},
        {"6.0 audio track", [](CPRSessionSpec& s) { s.audioTracks.push_back({.name = "Gtr", .format = "6.0"}); },
         "the session holds 1 audio track(s) of a channel format an audio track cannot carry, which this build of the "
         "Cubase/Nuendo writer cannot write yet"},
        // Pool-only audio is written from the pack's clip blocks, which this pack lacks.
        {"pool audio", [](CPRSessionSpec& s) { s.poolOnlyAudio.push_back({.filePath = "/a.wav"}); },
         "template '_CLIP_DECL' is not in the"},
        // Tempo changes are written from the pack's tempo track blocks, which this pack lacks.
        {"tempo changes and a pool file", [](CPRSessionSpec& s) {
             // Two things are lacking here, tempo blocks and clip blocks. The expected message
             // fixes which one is reported: the tempo block.
             s.tempoPoints = {{.seconds = 0, .bpm = 120}, {.seconds = 2, .bpm = 90}};
             s.poolOnlyAudio.push_back({.filePath = "/a.wav"});
         },
         "template '_TEMPO_SHTE' is not in the"},
        {"no usable rate", [](CPRSessionSpec& s) { s.sampleRate = -44100.0; }, "is not a usable rate"},
        {"a tempo of 0", [](CPRSessionSpec& s) { s.tempoBpm = 0.0; }, "tempo 0.000000 bpm: a tempo must be a finite number above 0"},
        {"a wave file target", [](CPRSessionSpec&) {}, "Steinberg target must be .cpr or .npr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        c.fill(session);
        // The row is recognised by its name, so renaming it here or in the table alone would send
        // it to the .cpr target, where nothing is refused.
        const auto target = std::string(c.name) == "a wave file target" ? folder / "Refused.wav" : output;
        const auto message = errorOf([&] { CPRProjectBuilder::writeSession(pack, target, session); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(target));
    }
    fs::remove_all(folder);
}

}  // namespace

namespace {

// A point that keeps the tempo of the one before it changes nothing (REAPER stores a meter
// change as such a point); ramps and real changes stay, and so does the first point.
TEST(CPRProjectBuilder, OnlyPointsThatChangeTheTempoAreTempoChanges) {
    using P = CPRTempoPointSpec;
    struct Case {
        const char* name;
        std::vector<P> points;
        // Points are identified by their times, which differ within a row; two points may well
        // share a tempo.
        std::vector<double> keptSeconds;
    };
    // In these rows a point of unchanged tempo is dropped when neither it nor a neighbour is
    // marked as a ramp. For 100, 140, 140, 100 at 0 to 3 s the second 140 goes, which leaves 0, 1
    // and 3.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{.seconds = 0, .bpm = 90}}, {0}},
        {"a meter change at the same tempo", {{.seconds = 0, .bpm = 100}, {.seconds = 2.4, .bpm = 100}}, {0}},
        {"a real change", {{.seconds = 0, .bpm = 100}, {.seconds = 2.4, .bpm = 140}}, {0, 2.4}},
        {"back to the same tempo", {{.seconds = 0, .bpm = 100}, {.seconds = 1, .bpm = 140}, {.seconds = 2, .bpm = 140},
                                    {.seconds = 3, .bpm = 100}}, {0, 1, 3}},
        {"a ramp's end at the ramp's start tempo", {{.seconds = 0, .bpm = 100, .isRamp = true}, {.seconds = 2, .bpm = 100}},
         {0, 2}},
        {"a ramp starting at the tempo before it", {{.seconds = 0, .bpm = 100}, {.seconds = 2, .bpm = 100, .isRamp = true},
                                                    {.seconds = 4, .bpm = 120}}, {0, 2, 4}},
        // The ramp into the point at 4 s starts at 2 s: without that point it would start at 0 s.
        {"a ramp leaving an unchanged tempo", {{.seconds = 0, .bpm = 100}, {.seconds = 2, .bpm = 100},
                                               {.seconds = 4, .bpm = 140, .isRamp = true}}, {0, 2, 4}},
    };
    for (const auto& c : cases) {
        std::vector<double> kept;
        for (const auto& point : CPRProjectBuilder::tempoChanges(c.points)) kept.push_back(point.seconds);
        EXPECT_EQ(kept, c.keptSeconds) << c.name;
    }
    CPRSessionSpec session;
    session.tempoPoints = {{.seconds = 0, .bpm = 100}, {.seconds = 2.4, .bpm = 100}};
    // unwritableParts is given no pack: it judges the session alone. A tempo change is therefore
    // no unwritable part, even though its template may be absent from the pack in use.
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    session.tempoPoints.push_back({.seconds = 3, .bpm = 120});
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    // The point at 2.4 s repeats 100 and asks for nothing; the one at 3 s changes to 120 and
    // brings in the trailer block. The comparison also fixes the order, with the base first.
    EXPECT_EQ(CPRProjectBuilder::neededTemplates(session), (std::vector<std::string>{"_ONE_BASE", "_TEMPO_SHTE"}));
}

}  // namespace
