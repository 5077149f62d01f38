// Tempo tracks of several points and ramps written into the empty Cubase 13 base, with the
// tempo track event's "shtE" and "ENTT" blocks made in test support (no project at hand
// holds a tempo map): each project validates and reads back through our reader and import.
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRSyntheticBricks.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

fs::path scratchFolder(const std::string& name) {
    // The prefix differs from that of the project builder tests, which also use the name
    // "refused", so the two sets of tests keep apart even within one process.
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-tempo-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Gives an empty string when nothing is thrown, so a check for a piece of the message fails if the
// input was accepted. Exceptions other than CPRError are left to the test framework.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// The tempo track event of a project as it stands: its block count (the byte after the
// fixed tempo and five reserved bytes), whether an "ENTT" block follows it, and the last
// 14 bytes of the event.
struct TempoEvent {
    // The number of tempo points, read from the 32-bit big-endian word at the start of the
    // payload.
    std::uint32_t count = 0;
    // The block count. The rows below expect 2 for a single point, 3 once the "shtE" block is
    // there and 4 with "ENTT" as well.
    int kind = 0;
    bool rampBlock = false;
    bool trailerBlock = false;
};

TempoEvent tempoEventOf(const Bytes& project) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto owner = parsed.indexedOwner("MTempoTrackEvent");
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that gives one back. The line after it leaves by hand with a default event.
    EXPECT_TRUE(owner.has_value());
    if (!owner) return {};
    TempoEvent event;
    const std::span<const std::byte> bytes(project);
    event.count = readUInt32BE(bytes, owner->payloadStart);
    // Skips the 4-byte point count, 22 bytes for each point, and the 9 bytes of fixed tempo and
    // reserved space. With two points the block count lies at 4 + 44 + 9 = 57 bytes into the
    // payload, and a ramp block would start at 58.
    const auto kindAt = owner->payloadStart + 4 + 22 * static_cast<std::int64_t>(event.count) + 9;
    event.kind = static_cast<int>(project[static_cast<std::size_t>(kindAt)]);
    const auto text = [&](std::int64_t at) { return std::string(reinterpret_cast<const char*>(project.data() + at), 4); };
    event.rampBlock = text(kindAt + 1) == "ENTT";
    // The trailer is 14 bytes long and closes the event, so it is looked for from the end; its
    // place does not depend on whether a ramp block comes before it.
    event.trailerBlock = text(owner->payloadEnd - 14) == "shtE";
    return event;
}

struct ExpectedPoint {
    double seconds;
    double bpm;
    double tick;  // 480 per quarter note
    bool ramp;    // the tempo ramps into the point
};

// The entries as the tempo map itself computes them from times and tempos.
std::vector<CPRTempoAnchor> anchorsFromSeconds(const std::vector<CPRSecondsTempoPoint>& points) {
    // The first point's tempo also serves as the starting tempo. The list must hold at least one
    // point, since front() on an empty vector is undefined.
    return CPRTempoMap::buildTempoAnchorsFromSeconds(points, points.front().bpm);
}

TEST(CPRTempoTrack, TempoChangesAndRampsReadBackThroughReaderAndImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRSyntheticBricks::withTempoBricks(CPREmptyProject::emptyCubase13Pack());
    const auto folder = scratchFolder("session");
    // Ticks after a ramp depend on how the tempo map integrates it, so they are taken from the
    // map. The row that uses them checks that the written file agrees with the map, not the map's
    // own arithmetic.
    const auto ramped = anchorsFromSeconds({{0, 100, false}, {4, 140, true}, {10, 90, false}});
    struct Case {
        const char* name;
        std::vector<CPRTempoPointSpec> points;
        std::vector<ExpectedPoint> expected;
        TempoEvent event;
    };
    // Without given ticks the position follows from the time: 2 s at 120 bpm are 4 quarters, or
    // 1920 ticks. For the late first point, 150 bpm holds from 0, so 3.5 s give 8.75 quarters, or
    // 4200. Given ticks win over the times: from 2880 at 3 s, even 75 bpm throughout would reach
    // just 4380 at 5.5 s, yet 5000 is kept.
    const std::vector<Case> cases{
        {"one point: block count 2, no shtE",
         {{.seconds = 0, .bpm = 133}},
         {{0, 133, 0, false}},
         {.count = 1, .kind = 2, .rampBlock = false, .trailerBlock = false}},
        {"120 then 90 at 2 s: block count 3 and shtE",
         {{.seconds = 0, .bpm = 120}, {.seconds = 2, .bpm = 90}},
         {{0, 120, 0, false}, {2, 90, 1920, false}},
         {.count = 2, .kind = 3, .rampBlock = false, .trailerBlock = true}},
        {"three points, a ramp into the second: block count 4, ENTT and shtE",
         {{.seconds = 0, .bpm = 100}, {.seconds = 4, .bpm = 140, .isRamp = true}, {.seconds = 10, .bpm = 90}},
         {{0, 100, 0, false}, {4, 140, ramped[1].tick, true}, {10, 90, ramped[2].tick, false}},
         {.count = 3, .kind = 4, .rampBlock = true, .trailerBlock = true}},
        {"ticks given by the document (a 6/8 pick-up), given out of order",
         {{.seconds = 3.0, .bpm = 60, .ticks = 2880.0}, {.seconds = 0, .bpm = 120, .ticks = 0.0},
          {.seconds = 5.5, .bpm = 75, .isRamp = true, .ticks = 5000.0}},
         {{0, 120, 0, false}, {3, 60, 2880, false}, {5.5, 75, 5000, true}},
         {.count = 3, .kind = 4, .rampBlock = true, .trailerBlock = true}},
        {"a first point after the start holds from the start",
         {{.seconds = 1.5, .bpm = 150}, {.seconds = 3.5, .bpm = 75}},
         {{0, 150, 0, false}, {3.5, 75, 3.5 * 150 / 60 * 480, false}},
         {.count = 2, .kind = 3, .rampBlock = false, .trailerBlock = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        session.tempoBpm = c.expected.front().bpm;
        session.tempoPoints = c.points;
        // A second signature makes the signature track worth reading back, as it lies behind the
        // tempo event and moves when that event grows.
        session.signatures = {{1, 4, 4}, {3, 6, 8}};
        const auto output = folder / "Tempo.cpr";
        CPRProjectBuilder::writeSession(pack, output, session);
        const auto written = PlatformFileIO::readFile(output);
        EXPECT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{});
        const auto event = tempoEventOf(written);
        EXPECT_EQ(event.count, c.event.count);
        EXPECT_EQ(event.kind, c.event.kind);
        EXPECT_EQ(event.rampBlock, c.event.rampBlock);
        EXPECT_EQ(event.trailerBlock, c.event.trailerBlock);

        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        // The message after the check is evaluated on failure alone, so front() is not called on
        // an empty list.
        EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
        EXPECT_NEAR(model.tempoBPM, c.expected.front().bpm, 1e-3);
        // Our reader keeps a tempo map only for two points and more.
        if (c.expected.size() > 1) {
            // Ends the test on a wrong count, because the loop below indexes both lists by the
            // expected size.
            ASSERT_EQ(model.tempoAnchors.size(), c.expected.size());
            for (std::size_t i = 0; i < c.expected.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_DOUBLE_EQ(model.tempoAnchors[i].seconds, c.expected[i].seconds);
                EXPECT_NEAR(model.tempoAnchors[i].bpm, c.expected[i].bpm, 1e-3);  // stored as 60 / tempo in binary32
                EXPECT_NEAR(model.tempoAnchors[i].tick, c.expected[i].tick, 1e-6);
                EXPECT_EQ(model.tempoAnchors[i].ramp, c.expected[i].ramp);
            }
        }
        ASSERT_EQ(model.signatures.size(), 2u);
        EXPECT_EQ(model.signatures[1], (CPRSignatureModel{3, 6, 8}));

        // The import: the same points, a ramp as the linear segment before the point.
        const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
        ASSERT_EQ(imported.tempoMap.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            // The reader counts 480 ticks to the quarter note and the import 960000, hence the
            // factor 2000: tick 1920 becomes 3840000. A difference of one allows for rounding to
            // whole ticks.
            EXPECT_NEAR(static_cast<double>(imported.tempoMap[i].tick), c.expected[i].tick * 2000.0, 1.0);
            EXPECT_NEAR(imported.tempoMap[i].bpm, c.expected[i].bpm, 1e-3);
            // The file marks the point a ramp arrives at, the import the point it leaves from, so
            // the flag moves one place forward. For 100, a ramp into 140, then 90, the import has
            // linear, not linear, not linear; the last point has no successor and is not linear.
            const bool linear = i + 1 < c.expected.size() && c.expected[i + 1].ramp;
            EXPECT_EQ(imported.tempoMap[i].linear, linear);
        }
        // All rows write to the same path. Removing the file makes sure that the next row reads
        // its own project.
        fs::remove(output);
    }
    fs::remove_all(folder);
}

// The Arrangement tail's plain locators name the signature track's owner, which the
// grown tempo event moves: they move with it, and one left at the old place is named.
TEST(CPRTempoTrack, TheTailsLocatorsFollowTheSignatureTrackPastTheGrownTempoEvent) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = CPRSyntheticBricks::withTempoBricks(CPREmptyProject::emptyCubase13Pack());
    const auto base = CPRProjectBuilder::baseProject(pack);
    const auto before = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base));
    const auto locatorsBefore = CPRSplice::collectTailLocators(before);
    // With no locators in the base the comparisons further down would check nothing, so the test
    // stops here.
    ASSERT_FALSE(locatorsBefore.empty()) << "the base's marker track names the tempo and signature owners";
    const auto signatureBefore = before.indexedOwner("MSignatureTrackEvent");
    ASSERT_TRUE(signatureBefore.has_value());

    CPRBuildInput input;
    // Three points with a ramp, so that the event grows by points and by both extra blocks at
    // once.
    input.tempoPoints = {{.seconds = 0, .bpm = 100}, {.seconds = 2, .bpm = 110, .ramp = true}, {.seconds = 4, .bpm = 80}};
    const auto folder = scratchFolder("locators");
    const auto output = folder / "Locators.cpr";
    const auto built = CPRProjectBuilder::buildProject(pack, output, input);
    const auto after = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(built));
    const auto signatureAfter = after.indexedOwner("MSignatureTrackEvent");
    ASSERT_TRUE(signatureAfter.has_value());
    // The base has one point, so two more add 2 * 22 bytes, and the "ENTT" and "shtE" blocks add
    // 14 each: the signature track moves by 72 bytes in all.
    EXPECT_EQ(signatureAfter->ownerStart - signatureBefore->ownerStart, 2 * 22 + 14 + 14);
    const auto locators = CPRSplice::collectTailLocators(after);
    // The loop further down pairs old and new locators by index, which needs lists of equal
    // length.
    ASSERT_EQ(locators.size(), locatorsBefore.size());
    bool namesTheSignatureTrack = false;
    // A locator counts as naming the signature track when its target is the offset of that owner's
    // size field in the new file, not the start of the owner.
    for (const auto& locator : locators) namesTheSignatureTrack |= locator.target == signatureAfter->sizeOffset;
    EXPECT_TRUE(namesTheSignatureTrack);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built, output), std::vector<CPRValidationIssue>{});

    // A locator still holding the value it had in the base names no owner.
    auto stale = built;
    // Puts one locator back to its value in the base. Locators whose value is the same in both
    // files are passed over, since writing them back would change nothing; the loop stops after
    // the first that differs.
    for (std::size_t k = 0; k < locators.size(); ++k) {
        const auto word = locators[k].word;
        const auto old = readUInt32BE(std::span<const std::byte>(base), locatorsBefore[k].word);
        if (readUInt32BE(std::span<const std::byte>(built), word) == old) continue;
        writeUInt32BE(stale, word, old);
        break;
    }
    // Makes sure that a locator was in fact put back. Otherwise the validator would be given the
    // good project and the next check would fail for a misleading reason.
    ASSERT_NE(stale, built);
    const auto issues = CPRStructuralValidator::validateProject(stale, output);
    ASSERT_FALSE(issues.empty());
    // Named by the validator's reference check, or already by the parse the check starts with.
    EXPECT_NE(issues.front().message.find("tail"), std::string::npos) << issues.front().message;
    fs::remove_all(folder);
}

// What a tempo track cannot be written from: nothing is written, and the reason is named.
TEST(CPRTempoTrack, TempoTracksThatCannotBeWrittenAreRefusedBeforeAnythingIsWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto harvested = CPREmptyProject::emptyCubase13Pack();
    const auto synthetic = CPRSyntheticBricks::withTempoBricks(harvested);
    auto shortTrailer = synthetic;
    for (auto& entry : shortTrailer.templates)
        if (entry.id == CPRProjectBuilder::kTempoTemplate) entry.bytes.resize(12);
    // Has the trailer block and no ramp block, so a ramp gets past the first lookup and fails at
    // the second.
    auto trailerOnly = harvested;
    trailerOnly.templates.push_back(
        {.id = std::string(CPRProjectBuilder::kTempoTemplate), .bytes = CPRSyntheticBricks::tempoTrailerBlock()});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const TemplatePack* pack;
        std::vector<CPRTempoPointInput> points;
        const char* expected;
    };
    // Points are given as time, tempo, ramp flag and, in the last row, ticks. There the times rise
    // from 2 to 3 s while the ticks fall from 1920 to 960, which the builder must refuse instead
    // of sorting by one or the other.
    const std::vector<Case> cases{
        {"a harvested pack: tempo changes", &harvested, {{0, 120, false}, {2, 90, false}},
         "template '_TEMPO_SHTE' is not in the"},
        {"a pack without the ramp block", &trailerOnly, {{0, 120, false}, {2, 90, true}},
         "template '_TEMPO_ENTT' is not in the"},
        {"a shtE block cut short", &shortTrailer, {{0, 120, false}, {2, 90, false}}, "must be 14 bytes starting shtE 00 01"},
        {"a time that is no number", &synthetic, {{0, 120, false}, {nan, 90, false}}, "its time must be a finite number"},
        {"a negative time", &synthetic, {{0, 120, false}, {-1, 90, false}}, "its time must be a finite number"},
        {"a tempo of 0 after a good one", &synthetic, {{0, 120, false}, {2, 0, false}}, "a tempo must be a finite number above 0"},
        {"ticks that fall while the times rise", &synthetic,
         {{0, 120, false, 0.0}, {2, 90, false, 1920.0}, {3, 90, false, 960.0}}, "lies before the tick of the point before it"},
    };
    const auto folder = scratchFolder("refused");
    const auto output = folder / "Refused.cpr";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = errorOf([&] {
            CPRProjectBuilder::writeProject(*c.pack, output, CPRBuildInput{.tempoPoints = c.points});
        });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // The target is checked after each refusal, so a file written before a late failure would
        // show up.
        EXPECT_FALSE(fs::exists(output));
    }
    fs::remove_all(folder);

    // A tempo track without the track-variation core (as projects before Cubase 13 keep
    // it: the block count 1 and only the "kcoL" block) is refused, not guessed.
    auto base = CPRProjectBuilder::baseProject(harvested);
    const auto owner = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base)).indexedOwner("MTempoTrackEvent");
    ASSERT_TRUE(owner.has_value());
    // The base event has one point, so its block count lies 4 + 22 + 9 = 35 bytes into the
    // payload. Just this byte is changed, and the value 1 is enough for the event to be taken as
    // one without the core.
    base[static_cast<std::size_t>(owner->payloadStart + 4 + 22 + 9)] = std::byte{1};
    // Calls the composition step directly on the altered bytes. The trailer is supplied and no
    // ramp is asked for, so an absent block cannot be the cause of the refusal.
    const auto message = errorOf([&] {
        (void)CPRSeedComposition::replaceTempoEvent(base, {{0, 120, false}, {2, 90, false}},
                                                    {.trailer = CPRSyntheticBricks::tempoTrailerBlock()});
    });
    EXPECT_NE(message.find("has no track-variation core"), std::string::npos) << message;
}

// The session's tempo changes name the blocks they need; a harvested pack lacks them and
// says so before any work, and the builder writes what it names.
TEST(CPRTempoTrack, TheTemplatesATempoMapNeedsAreNamed) {
    using P = CPRTempoPointSpec;
    struct Case {
        const char* name;
        std::vector<P> points;
        std::vector<std::string> tempoTemplates;
    };
    // The third row has two points but one tempo, so it needs no block: what counts is the change,
    // not the number of points. A ramp needs the trailer block as well as its own.
    const std::vector<Case> cases{
        {"none", {}, {}},
        {"one point", {{.seconds = 0, .bpm = 90}}, {}},
        {"a meter change at the same tempo", {{.seconds = 0, .bpm = 90}, {.seconds = 2, .bpm = 90}}, {}},
        {"a change", {{.seconds = 0, .bpm = 90}, {.seconds = 2, .bpm = 120}}, {"_TEMPO_SHTE"}},
        {"a ramp", {{.seconds = 0, .bpm = 90}, {.seconds = 2, .bpm = 120, .isRamp = true}}, {"_TEMPO_SHTE", "_TEMPO_ENTT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRSessionSpec session;
        session.tempoPoints = c.points;
        std::vector<std::string> tempo;
        // The base template is also among the needed ones. Filtering by the prefix leaves the
        // tempo blocks in the order they are named, trailer first.
        for (const auto& id : CPRProjectBuilder::neededTemplates(session))
            if (id.starts_with("_TEMPO")) tempo.push_back(id);
        EXPECT_EQ(tempo, c.tempoTemplates);
        // Tempo changes and ramps are writable in themselves. Whether a pack has the blocks for
        // them is a separate question, answered through the names above.
        EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    }
}

}  // namespace
