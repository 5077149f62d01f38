/*
 * Runs the read-only answers (summary, relink candidates and preflight) against fake services and
 * checks the figures, the events and the order of the service calls. The fixture builds its
 * services over one shared recorder: a test puts the session and reports into it, calls the
 * engine, then reads back what the fakes noted. Two tests compare the engine's counts with a
 * slower count over seeded random pools. Others go through the JSON decoder, so that the preflight
 * gets its payload as a request line would give it. No real project is parsed, but media paths are
 * looked up on the real disk.
 */
#include "VantrelConversionOrchestration/EnginePreflightAnswers.h"
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelConversionOrchestration/tests/FakeConversionServices.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace EngineReadAnalysisService;
using EngineProtocolDispatcher::Events;
using FakeConversionServices::Recorder;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;

// Four bytes make the path exist, which is enough here: the tests ask whether media is there, and
// the fake reader does not open the project file.
void touch(const fs::path& file) {
    WaveTestFiles::writeFile(file, WaveTestFiles::Bytes(4, std::byte{'x'}));
}

QRBPoolFile poolFile(std::optional<std::string> id, std::string path) {
    QRBPoolFile file;
    file.id = std::move(id);
    file.path = std::move(path);
    return file;
}

// Member order matters: services is built from recorder, and source from folder, so each must be
// declared after what it uses. The fakes look at the recorder when they are called, so a test may
// still fill it after the services exist.
class EngineReadAnalysisTest : public testing::Test {
protected:
    WaveTestFiles::TemporaryFolder folder;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    ConversionServices services = FakeConversionServices::make(recorder);
    fs::path source = folder / "Song.rpp";

    // The .rpp extension leads to the fake REAPER reader, the one that adds the import report;
    // that is why "readREAPER" heads the expected call lists.
    void SetUp() override { touch(source); }

    // Sends version 1 options with copyMedia alone; a test that needs folder names or track data
    // builds its own payload. The target need not exist, since its extension picks the writer.
    Events preflight(const fs::path& target, bool copyMedia) {
        const Object payload =
            VantrelEngineProtocol::decodeLine(
                R"({"protocolVersion":1,"requestID":"p","type":"preflight","payload":{"sourcePath":")" + source.string() +
                R"(","targetPath":")" + target.string() + R"(","optionsVersion":1,"options":{"copyMedia":)" +
                (copyMedia ? "true" : "false") + "}}}")
                .payload;
        return EngineProtocolDispatcher::preflight("p", payload, nullptr, services);
    }
};

// Keeps the order of the events and passes over the others, such as the closing result, so a test
// can compare the whole list of diagnostics at once.
std::vector<std::string> categories(const Events& events) {
    std::vector<std::string> texts;
    for (const Envelope& event : events) {
        if (event.type == "diagnostic")
            texts.push_back(*event.payload.at("details").asObject()->at("category").asString());
    }
    return texts;
}

TEST_F(EngineReadAnalysisTest, SummaryCountsTheSessionAndItsMissingMedia) {
    QRBSession session;
    session.sourceApp = "REAPER 7.0";
    session.frameRate = QRBFrameRate{.num = 30000, .den = 1001, .drop = true};
    // This track keeps its default kind, which counts as audio. Its three empty clips and four
    // volume points are the only source of those two figures.
    QRBTrack audio;
    audio.clips.resize(3);
    audio.volume = std::vector<QRBBreakpoint>(4);
    QRBTrack instrument;
    instrument.kind = QRBTrackKind::parse("Instrument");
    instrument.midiClips.resize(2);
    // A kind that is neither audio nor MIDI counts in the total alone: 3 tracks, of which 1 is
    // audio and 1 is MIDI.
    QRBTrack custom;
    custom.kind = QRBTrackKind::parse("Drummer");
    session.tracks = {audio, instrument, custom};
    const fs::path present = folder / "present.wav";
    touch(present);
    // Two files share the missing Kick.wav, and only the first of them has a usable identity. The
    // count goes by path, the relink list by identity, so this pool makes the two differ.
    session.poolFiles = {poolFile("id-1", present.string()), poolFile("id-2", "/gone/Kick.wav"),
                         poolFile("", "/gone/Kick.wav"), poolFile(std::nullopt, "/gone/Film.mov")};
    session.pathOverrides = {{"x", "/gone/override.wav"}};

    const EngineReadSummary summary = makeSummary(session, "rpp");
    // 30000 / 1001 is 29.97 after rounding to two places, and the drop flag adds the last word.
    EXPECT_EQ(summary.frameRate, "29.97 fps drop");
    EXPECT_EQ(summary.bitDepth, std::nullopt);
    EXPECT_EQ(summary.sourceContainer, std::nullopt);
    EXPECT_EQ(summary.trackCount, 3);
    EXPECT_EQ(summary.audioTrackCount, 1);
    EXPECT_EQ(summary.midiTrackCount, 1);
    EXPECT_EQ(summary.audioClipCount, 3);
    EXPECT_EQ(summary.midiClipCount, 2);
    EXPECT_EQ(summary.volumePointCount, 4);
    EXPECT_EQ(summary.poolFileCount, 4);
    // Traced: present.wav adds 0, Kick.wav 1 for both of its files, Film.mov 1 and the override
    // target 1, which gives 3.
    EXPECT_EQ(summary.unavailableMediaCount, 3) << "a shared path counts once, an override target counts";
    // Only "id-2" is listed. The file with an empty identity and the one with none are left out,
    // though their paths count as unavailable.
    EXPECT_EQ(summary.missingMedia,
              (std::vector<EngineRelinkItem>{{.identity = "id-2", .name = "Kick.wav", .kind = "audio", .candidates = {}}}));
}

// The unavailable paths are told apart by their own table: seeded pools of
// paths present and missing, shared by several files, empty, and named again
// by overrides (an empty override counts), against the distinct paths counted
// one by one.
TEST_F(EngineReadAnalysisTest, UnavailableMediaCountsEachDistinctPathOnce) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back((folder / ("take " + std::to_string(i) + ".wav")).string());
        // Takes 0, 3, 6 and 9 exist, the other eight do not, so a draw can give either kind.
        if (i % 3 == 0)
            touch(names.back());
    }
    names.push_back("/gone/Kick.wav");
    names.push_back("");
    // The fixed seed and the plain modulo give the same rounds on every platform, as the standard
    // fixes this generator's output but not that of its distributions. The round number in a
    // failure message is therefore enough to find the case again.
    std::mt19937 random(20261230);
    for (int round = 0; round < 300; ++round) {
        QRBSession session;
        // From 0 to 39 files over 14 names: the empty pool occurs as a case, and above 14 files
        // some path must repeat.
        const std::size_t files = random() % 40;
        for (std::size_t i = 0; i < files; ++i)
            session.poolFiles.push_back(poolFile("id", names[random() % names.size()]));
        const std::size_t overrides = random() % 4;
        for (std::size_t i = 0; i < overrides; ++i)
            session.pathOverrides["key " + std::to_string(i)] = names[random() % names.size()];
        std::set<std::string> distinct;
        for (const QRBPoolFile& file : session.poolFiles) {
            // An empty path on a pool file does not count, but the loop below inserts an empty
            // override path. A pool file and two overrides that are all empty thus give one entry
            // and a count of 1.
            if (!file.path.empty())
                distinct.insert(file.path);
        }
        for (const auto& [key, path] : session.pathOverrides)
            distinct.insert(path);
        std::int64_t want = 0;
        for (const std::string& path : distinct)
            want += path.empty() || !fs::exists(path) ? 1 : 0;
        ASSERT_EQ(unavailableMediaCount(session), want) << "round " << round;
    }
}

// The summary asks about each pool file's path once for both its count and its
// list: seeded pools of files present, missing, a folder (there, but not
// readable), empty paths and files without an identity, against the count and
// the list each asked on its own.
TEST_F(EngineReadAnalysisTest, SummaryCountsAndListsAsTheQuestionsAskedApart) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back((folder / ("take " + std::to_string(i) + ".wav")).string());
        if (i % 2 == 0)
            touch(paths.back());
    }
    // The folder itself exists but is no readable file, so a bare existence test would give a
    // different answer for it than the availability check.
    paths.push_back(folder.path().string());
    paths.push_back("/gone/Kick.wav");
    paths.push_back("");
    const std::optional<std::string> ids[] = {"id-a", "id-b", "", std::nullopt};
    std::mt19937 random(4117);
    for (int round = 0; round < 200; ++round) {
        QRBSession session;
        // The start value is drawn once, so this adds 0 to 23 files. The order of the two draws
        // inside the call is up to the compiler; that does no harm, as both ways of asking see the
        // same session.
        for (std::size_t i = random() % 24; i > 0; --i)
            session.poolFiles.push_back(poolFile(ids[random() % std::size(ids)], paths[random() % paths.size()]));
        for (std::size_t i = random() % 3; i > 0; --i)
            session.pathOverrides["key " + std::to_string(i)] = paths[random() % paths.size()];
        // The separate questions share this object, while the summary gets a fresh one below.
        // Nothing learned in the first pass can then help the second to the right answer.
        MediaAvailability apart;
        std::vector<EngineRelinkItem> wantMissing;
        // The identity is dereferenced without a test, which relies on missingPoolFiles returning
        // only files that have one.
        for (const QRBPoolFile* file : missingPoolFiles(session, apart))
            wantMissing.push_back({.identity = *file->id, .name = displayName(*file), .kind = "audio", .candidates = {}});
        const std::int64_t wantUnavailable = unavailableMediaCount(session, apart);
        MediaAvailability together;
        const EngineReadSummary summary = makeSummary(session, "rpp", together);
        ASSERT_EQ(summary.unavailableMediaCount, wantUnavailable) << "round " << round;
        ASSERT_EQ(summary.missingMedia, wantMissing) << "round " << round;
    }
}

TEST_F(EngineReadAnalysisTest, FileIDsInsidePoolIdentities) {
    // 64 hex digits in which each byte pair is its own index, so the expected ID shows where it
    // was cut: "1011121314151617" is the 16 digits from offset 32 on. They end at offset 48, so
    // the text of 47 digits in the second case is one short and gives no ID.
    const std::string hex64 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    struct Case {
        const char* name;
        std::optional<std::string> identity;
        std::optional<std::string> fileID;
    };
    const Case cases[] = {
        {"UMID", "media:umid:" + hex64, "1011121314151617"},
        {"UMID text too short", "media:umid:" + hex64.substr(0, 47), std::nullopt},
        {"Avid identity", "pt:avid:0A1B:FILE42", "FILE42"},
        {"Avid identity with only separators", "pt:avid:::", std::nullopt},
        {"plain identity", "source-owner-001", std::nullopt},
        {"no identity", std::nullopt, std::nullopt},
    };
    // For the Avid form the ID is the last part between colons: "pt:avid:0A1B:FILE42" gives
    // "FILE42". With nothing but separators after the prefix there is no part to take, and the
    // answer is empty, not an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileIDFromPoolIdentity(c.identity), c.fileID);
    }
}

TEST_F(EngineReadAnalysisTest, ReadOnlyAnswersAuditTheirDocumentInMemory) {
    recorder->session.poolFiles = {poolFile("pt:avid:x:F1", "/gone/Kick.wav"), poolFile("id-v", "/gone/Film.mov")};
    const EngineReadSummary summary = summarize(source, nullptr, services);
    EXPECT_EQ(summary.sourceFormat, "rpp");
    // "audit" in place of "handOff" is the point: the document is checked in memory and no
    // interchange file is made.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"readREAPER", "audit"}));

    std::vector<RelinkMissingMedia> asked;
    // Replaces the recording matcher in the fixture's own registry, so that the test sees the
    // request itself and can answer for one item only.
    services.relinkMatcher = std::make_shared<FakeConversionServices::FunctionRelinkMatcher>(
        [&](const RelinkSearchRequest& request) {
            asked = request.missing;
            // The key is the identifier from the request. Item 1 gets a candidate and item 0 has
            // no entry at all, which must come out as an item with an empty candidate list and not
            // as a dropped item.
            return std::map<std::int64_t, std::vector<RelinkCandidate>>{
                {1, {RelinkCandidate{.filePath = "/found/Film.mov", .nameMatches = true, .extensionMatches = true}}}};
        });
    const std::vector<EngineRelinkItem> items =
        relinkCandidates(source, {"/media"}, RelinkMatchKey::name, true, false, nullptr, services);
    // The identifiers are positions in the missing list. "F1" comes out of the pool identity
    // "pt:avid:x:F1"; "id-v" holds no file ID, so that field stays unset, and the .mov extension
    // makes the item a video.
    EXPECT_EQ(asked, (std::vector<RelinkMissingMedia>{
                         {.identifier = 0, .fileName = "Kick.wav", .fileID = "F1", .fileExtension = ".wav",
                          .kind = RelinkMissingMedia::Kind::audio},
                         {.identifier = 1, .fileName = "Film.mov", .fileExtension = ".mov",
                          .kind = RelinkMissingMedia::Kind::video}}));
    // Must stop the test on failure, because the next lines index both items.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].candidates.empty());
    EXPECT_EQ(items[1].candidates,
              (std::vector<EngineRelinkCandidate>{{.path = "/found/Film.mov", .matchedByName = true, .formatMatches = true}}));
    // Only the fake hand-over sets lastHopFile, so an empty path shows that it was not called by
    // either answer.
    EXPECT_TRUE(recorder->lastHopFile.empty()) << "a read-only answer wrote an interchange file";
}

TEST_F(EngineReadAnalysisTest, PreflightChoosesTheTargetByItsLowerCasedExtension) {
    recorder->session.poolFiles = {poolFile("id-1", "/gone/Kick.wav")};
    recorder->importReport = {ConversionReportEntry{.severity = EngineDiagnosticSeverity::info, .category = "Import", .message = "m"}};
    recorder->targetReport = {ConversionReportEntry{.severity = EngineDiagnosticSeverity::error, .category = "Inserts", .message = "m"}};

    const Events proTools = preflight(folder / "Out.PTX", true);
    // The order follows the steps: the load's entry, the one the preparation appends, then the
    // missing Kick.wav. The error entry does not cut the answer short, and the closing result
    // counts all 3.
    EXPECT_EQ(categories(proTools), (std::vector<std::string>{"Import", "Inserts", "Media availability"}));
    EXPECT_EQ(proTools.back().payload.at("details").asObject()->at("diagnosticCount"), Value(3));
    EXPECT_FALSE(proTools.back().payload.contains("outputPath"));
    EXPECT_TRUE(recorder->lastHopFile.empty()) << "a preflight wrote an interchange file";

    const Events steinberg = preflight(folder / "Out.cpr", false);
    // The last two come from the fake plan, which has one compatibility warning, one conversion
    // note and no media warning.
    EXPECT_EQ(categories(steinberg), (std::vector<std::string>{"Import", "Target compatibility", "Automatic conversion"}));
    // Without copyMedia there is no copy destination, yet the request still names the media folder
    // beside the target.
    EXPECT_EQ(recorder->steinbergRequest->audioCopyDestination, std::nullopt);
    EXPECT_EQ(recorder->steinbergRequest->mediaFolder, folder / "Audio");
    EXPECT_EQ(recorder->steinbergRequest->documentFolder, source.parent_path());

    const Events reaper = preflight(folder / "Out.rpp", true);
    // No fake supplies the last two categories; the preflight adds them itself for this session,
    // which has a pool file but no tracks.
    EXPECT_THAT(categories(reaper), testing::ElementsAre("Import", "Audio pool-only", "Media availability"));

    // Cleared so that the last check proves the WAV target is refused before the source is read.
    recorder->calls.clear();
    try {
        preflight(folder / "Out.wav", false);
        FAIL() << "a WAV target was preflighted";
    } catch (const AnalysisError& error) {
        EXPECT_STREQ(error.what(), "unsupported read-only target preflight: wav");
    }
    EXPECT_TRUE(recorder->calls.empty());
}

// A Pro Tools preflight keeps the media heads its load reads for the preparation's
// steps, and asks the target about the document as soon as it is read: one that the
// target refuses by its files alone is not prepared for a write, and its heads go
// before the audit. The answer is the preparation's either way.
TEST_F(EngineReadAnalysisTest, AProToolsPreflightLetsGoOfTheHeadsOfADocumentTheTargetRefuses) {
    recorder->session.poolFiles = {poolFile("id-1", "/gone/Kick.wav")};
    // The preparation reports this entry in both cases, so equal categories show that a refusal
    // changes when the heads go, but not the answer.
    recorder->targetReport = {ConversionReportEntry{.severity = EngineDiagnosticSeverity::error, .category = "Audio pool", .message = "m"}};
    struct Case {
        const char* name;
        bool refused;
        std::vector<bool> headsKept;  // at the read, the check, the audit and the preparation
    };
    const Case kCases[] = {
        {"writable", false, {true, true, true, true}},
        {"refused by its files", true, {true, true, false, false}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // All cases share one recorder, so its two lists must be emptied, or the second case would
        // see the calls of the first.
        recorder->refuseDocument = c.refused;
        recorder->calls.clear();
        recorder->headsKept.clear();
        const Events answer = preflight(folder / "Out.ptx", false);
        // The refusing check throws, and still the audit and the preparation follow: the exception
        // ends the keeping of heads, not the preflight.
        EXPECT_EQ(recorder->calls, (std::vector<std::string>{"readREAPER", "checkPTX", "audit", "preparePTX"}));
        EXPECT_EQ(recorder->headsKept, c.headsKept);
        EXPECT_EQ(categories(answer), (std::vector<std::string>{"Audio pool"}));
        EXPECT_EQ(answer.back().type, "result");
        EXPECT_EQ(answer.back().payload.at("status"), Value(std::string("succeeded")));
        // Asked after the return: the heads are kept for the length of the preflight only, even
        // when the document was writable.
        EXPECT_FALSE(MediaHeaderMemo::keepsOffers());
    }
}

// A folder name of the options that the engine will not use is named in the preflight
// answer as in the conversion's.
TEST_F(EngineReadAnalysisTest, PreflightNamesAFolderNameThatIsNotUsed) {
    std::string switches;
    // Each key is written with a comma after it, which is valid JSON only because
    // alternativesProjection always follows as the last member.
    for (std::string_view key : TrackDataOptions::switchKeys()) switches.append("\"").append(key).append("\":true,");
    const Object payload =
        VantrelEngineProtocol::decodeLine(
            R"({"protocolVersion":1,"requestID":"p","type":"preflight","payload":{"sourcePath":")" + source.string() +
            R"(","targetPath":")" + (folder / "Out.ptx").string() +
            R"(","optionsVersion":4,"options":{"copyMedia":true,"copyVideo":false,"audioFolderName":"Stems",)"
            R"("videoFolderName":"a:b","trackData":{)" + switches + R"("alternativesProjection":"off"}}}})")
            .payload;
    const Events events = EngineProtocolDispatcher::preflight("p", payload, nullptr, services);
    // Guards the index below, which takes the event just before the closing result.
    ASSERT_GE(events.size(), 2u);
    const Envelope& warning = events[events.size() - 2];
    EXPECT_EQ(*warning.payload.at("details").asObject()->at("category").asString(), "Media availability");
    // One unusable name affects both folders: "Stems" would do for the audio, but the message
    // gives the default names for audio and video alike.
    EXPECT_EQ(*warning.payload.at("details").asObject()->at("message").asString(),
              R"(The media folder name "a:b" (videoFolderName) is not a usable folder name; the media folders beside )"
              R"(the target are "Audio Files" and "Video Files".)");
}

}  // namespace
