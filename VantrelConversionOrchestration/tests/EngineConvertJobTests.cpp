#include "VantrelConversionOrchestration/EngineConvertJob.h"
#include "VantrelConversionOrchestration/tests/FakeConversionServices.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace EngineProtocolDispatcher;
using FakeConversionServices::Recorder;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;

// Two tracks: 4 clips and a playlist of 3, and one MIDI clip.
QRBSession eightClipSession() {
    QRBSession session;
    QRBTrack audio;
    audio.clips.resize(4);
    audio.playlists.push_back(QRBPlaylist{.name = "Alt", .clips = std::vector<QRBNestedClip>(3)});
    QRBTrack midi;
    midi.kind = QRBTrackKind::parse("MIDI");
    midi.midiClips.resize(1);
    session.tracks = {audio, midi};
    return session;
}

ConversionReportEntry entry(std::string category, EngineDiagnosticSeverity severity = EngineDiagnosticSeverity::warning) {
    return ConversionReportEntry{.severity = severity, .category = std::move(category), .message = "m"};
}

std::string describe(const Envelope& event) {
    std::string text = event.type;
    for (const char* key : {"code", "status"}) {
        if (const Value* value = VantrelEngineProtocol::member(event.payload, key))
            text.append(" ").append(*value->asString());
    }
    return text;
}

std::vector<std::string> describeAll(const Events& events) {
    std::vector<std::string> texts;
    for (const Envelope& event : events)
        texts.push_back(describe(event));
    return texts;
}

Object payload(const fs::path& source, const fs::path& target, const std::string& options = R"({"copyMedia":true})",
               int version = 1) {
    return VantrelEngineProtocol::decodeLine(R"({"protocolVersion":1,"requestID":"r","type":"convert","payload":{"sourcePath":")" +
                                             source.string() + R"(","targetPath":")" + target.string() +
                                             R"(","optionsVersion":)" + std::to_string(version) +
                                             R"(,"options":)" + options + "}}")
        .payload;
}

class EngineConvertJobTest : public testing::Test {
protected:
    WaveTestFiles::TemporaryFolder folder;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    ConversionServices services = FakeConversionServices::make(recorder);
    fs::path receipts = folder / "receipts";
    ReceiptPublisher publisher = [this](const ConversionReceiptPublisher::Request& request) {
        return ConversionReceiptPublisher::publish(request, receipts, *UUIDText::parse(UUIDText::generate()),
                                                   std::chrono::system_clock::now());
    };

    fs::path source(const std::string& name) {
        const fs::path path = folder / name;
        WaveTestFiles::writeFile(path, WaveTestFiles::Bytes(3, std::byte{'x'}));
        return path;
    }

    Events run(const Object& request, const ConversionCancellationToken* token = nullptr) {
        return convert("r", request, token, services, publisher);
    }
};

// A document the Pro Tools target refuses by what it holds is refused as soon
// as it is read: no interchange file, no preparation; other targets never ask.
TEST_F(EngineConvertJobTest, ADocumentTheProToolsTargetRefusesStopsBeforeTheHandOver) {
    recorder->refuseDocument = true;
    const fs::path song = source("Song.rpp");
    EXPECT_THROW(run(payload(song, folder / "out" / "Song.ptx")), VantrelError);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"readREAPER", "checkPTX"}));
    EXPECT_FALSE(fs::exists(folder / "out"));

    recorder->calls.clear();
    run(payload(song, folder / "out" / "Song.cpr"));
    EXPECT_THAT(recorder->calls, testing::Not(testing::Contains("checkPTX")));
}

TEST_F(EngineConvertJobTest, ConvertsReportsAndPublishesTheReceiptOfTheWrittenTarget) {
    recorder->session = eightClipSession();
    recorder->importReport = {entry("Fades"), entry("Routing"), entry("Markers", EngineDiagnosticSeverity::info)};
    recorder->targetReport = {entry("Inserts"), entry("Sends", EngineDiagnosticSeverity::error)};
    const fs::path target = folder / "out" / "Song.ptx";

    const Events events = run(payload(source("Song.rpp"), target));

    EXPECT_EQ(describeAll(events),
              (std::vector<std::string>{"diagnostic source-preflight", "diagnostic source-preflight",
                                        "diagnostic source-preflight", "diagnostic target-preflight",
                                        "diagnostic target-preflight", "result succeeded"}));
    const Envelope& result = events.back();
    EXPECT_EQ(result.payload.at("details"), Value(Object{{"sourceFormat", "rpp"},
                                                         {"targetFormat", "ptx"},
                                                         {"trackCount", 2},
                                                         {"clipCount", 8},
                                                         {"diagnosticCount", 5}}));
    EXPECT_EQ(result.payload.at("outputPath"), Value(target.string()));
    EXPECT_EQ(recorder->importTarget, SessionFormat::ptx);
    EXPECT_FALSE(fs::exists(recorder->lastHopFile)) << "interchange file left beside the target";

    const fs::path receiptPath = *result.payload.at("receiptPath").asString();
    EXPECT_EQ(receiptPath.parent_path(), receipts);
    const auto receipt = nlohmann::json::parse(WaveTestFiles::textOf(WaveTestFiles::readFile(receiptPath)));
    // The fake writer wrote "target": the receipt holds the digest of those bytes.
    EXPECT_EQ(receipt.at("targetSHA256"), "34a04005bcaf206eec990bd9637d9fdb6725e0a0c0d4aebf003f17f4c956eb5c");
    EXPECT_EQ(std::distance(fs::directory_iterator(receipts), fs::directory_iterator()), 1) << "temporary file left";
    EXPECT_EQ(receipt.at("targetBytes"), 6);
    EXPECT_EQ(receipt.at("diagnosticCount"), 5);
    EXPECT_EQ(receipt.at("copyVideo"), true);
}

// Whatever the target, the receipt lists the session the writer wrote and then
// every media file it reports, in its order, by digest and never by name.
TEST_F(EngineConvertJobTest, TheReceiptListsTheSessionAndEveryMediaFileTheWriterWrote) {
    recorder->writtenMedia = {{"Vox.wav", "merged"}, {"Room_sr48.wav", "resampled"}};
    for (const char* name : {"Song.rpp", "Song.ptx", "Song.cpr", "Song.npr"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder / "out" / name;
        // A REAPER target needs another source format.
        const bool toREAPER = fs::path(name).extension() == ".rpp";
        const Events events = run(payload(source(toREAPER ? "Source.ptx" : "Source.rpp"), target));
        ASSERT_EQ(describe(events.back()), "result succeeded");
        const fs::path receiptPath = *events.back().payload.at("receiptPath").asString();
        const std::string text = WaveTestFiles::textOf(WaveTestFiles::readFile(receiptPath));
        EXPECT_EQ(nlohmann::json::parse(text).at("writtenFiles"), nlohmann::json::parse(R"([
            {"role": "session", "bytes": 6, "sha256": "34a04005bcaf206eec990bd9637d9fdb6725e0a0c0d4aebf003f17f4c956eb5c"},
            {"role": "media", "bytes": 6, "sha256": "3f8f09c8e09f712b362183db69f4f061bd948d7a61e7663b585d723602c559b1"},
            {"role": "media", "bytes": 9, "sha256": "583f5d1af9f7715677d3aa735d9cbb1fe955191e5cf194bddaed14ed7b4b1958"}
        ])"));
        EXPECT_EQ(text.find("Vox"), std::string::npos);
        fs::remove_all(folder / "out");
    }
}

// The written session is read back through the reader of its format and set against
// the document: a clip it lost is a warning of the answer, and so is a session the
// reader refuses; neither turns the written conversion into a failed one. A REAPER
// project is read back as well.
TEST_F(EngineConvertJobTest, TheWrittenSessionReadBackIsCheckedAgainstTheDocument) {
    QRBSession song;
    song.tracks.resize(1);
    song.tracks[0].name = "Vox";
    song.tracks[0].clips.resize(2);
    song.tracks[0].clips[0].end = 48'000;
    song.tracks[0].clips[1].start = 96'000;
    song.tracks[0].clips[1].end = 144'000;
    song.tracks[0].clips[1].name = "Chorus";
    recorder->session = song;
    const fs::path target = folder / "out" / "Song.cpr";
    QRBSession lost = song;
    lost.tracks[0].clips.pop_back();
    recorder->sessionsByFile[target] = lost;

    const auto warningsOf = [](const Events& events) {
        std::vector<std::string> messages;
        for (const Envelope& event : events)
            if (describe(event) == "diagnostic written-session-check")
                messages.push_back(*event.payload.at("details").asObject()->at("message").asString());
        return messages;
    };
    Events events = run(payload(source("Song.rpp"), target));
    EXPECT_EQ(describe(events.back()), "result succeeded");
    EXPECT_THAT(warningsOf(events), testing::ElementsAre(testing::HasSubstr("no clip at 2.000 s where track 'Vox' plays clip 'Chorus'")));
    EXPECT_EQ(recorder->calls.back(), "readSteinberg");
    // The Cubase writer let go of the document before its build; the check and the counts
    // never ask the boundary for it again.
    EXPECT_EQ(recorder->releasesWhenWritten, 1);
    EXPECT_EQ(*events.back().payload.at("details").asObject()->at("clipCount").asInteger(), 2);
    EXPECT_THAT(recorder->headsKeptWhenReadAgain, testing::IsEmpty());

    // With the interchange file gone once the writer let go of the document, and the
    // document not to be read again, the check still runs and finds the same loss.
    for (const bool failReadAgain : {false, true}) {
        SCOPED_TRACE(failReadAgain ? "the boundary refuses to read again" : "the file removed after the hand-over");
        recorder->removeHopFileWhenWritten = true;
        recorder->failDocumentReadAgain = failReadAgain;
        events = run(payload(source("Song.rpp"), target));
        EXPECT_EQ(describe(events.back()), "result succeeded");
        EXPECT_THAT(warningsOf(events),
                    testing::ElementsAre(testing::HasSubstr("no clip at 2.000 s where track 'Vox' plays clip 'Chorus'")));
        EXPECT_EQ(*events.back().payload.at("details").asObject()->at("clipCount").asInteger(), 2);
        EXPECT_EQ(*events.back().payload.at("details").asObject()->at("trackCount").asInteger(), 1);
        EXPECT_FALSE(fs::exists(recorder->lastHopFile));
        EXPECT_TRUE(fs::exists(target));
    }
    EXPECT_THAT(recorder->headsKeptWhenReadAgain, testing::IsEmpty());
    recorder->removeHopFileWhenWritten = false;
    recorder->failDocumentReadAgain = false;

    recorder->readFailure = "cut short at byte 12";
    events = run(payload(source("Song.rpp"), target));
    EXPECT_EQ(describe(events.back()), "result succeeded");
    EXPECT_THAT(warningsOf(events), testing::ElementsAre(testing::HasSubstr("could not be read back by this engine's own reader")));

    // A REAPER project is read back too: a clip the writer lost is said as for the others.
    recorder->readFailure.reset();
    recorder->sessionsByFile[folder / "out" / "Song.rpp"] = lost;
    recorder->calls.clear();
    events = run(payload(source("Song.ptx"), folder / "out" / "Song.rpp"));
    EXPECT_EQ(describe(events.back()), "result succeeded");
    EXPECT_THAT(warningsOf(events), testing::ElementsAre(testing::HasSubstr("no clip at 2.000 s where track 'Vox' plays clip 'Chorus'")));
    EXPECT_EQ(recorder->calls.back(), "readREAPER");

    // A loss the writer reported is its report's: not said again, counted in one line.
    const fs::path session = folder / "out" / "Song.ptx";
    recorder->sessionsByFile[session] = lost;
    recorder->targetReport = {ConversionReportEntry{.severity = EngineDiagnosticSeverity::warning,
                                                    .category = "Clips",
                                                    .trackName = "Vox",
                                                    .clipName = "Chorus",
                                                    .message = "The clip is not written."}};
    events = run(payload(source("Song.rpp"), session));
    EXPECT_EQ(describe(events.back()), "result succeeded");
    EXPECT_THAT(warningsOf(events),
                testing::ElementsAre("The written session was read back and set against the source: 1 of its differences "
                                     "are the losses the warnings above report."));
}


// The heads of media files the job keeps serve every step that reads media files,
// the read-back of a written REAPER project the last: a job that let go of them sooner
// would have that read open each file again. The Cubase reader reads none of the files
// a project names, and the heads go before its read-back. The check after the read-back
// reads no media file, and the heads are not held beside it.
TEST_F(EngineConvertJobTest, TheMediaHeadsServeTheReadBackAndGoBeforeTheCheck) {
    recorder->session.tracks.resize(1);
    recorder->session.tracks[0].name = "Vox";
    struct Case {
        const char* name;
        const char* target;
        std::vector<std::string> calls;
        std::vector<bool> headsKept;
    };
    const Case kCases[] = {
        {"Cubase", "Song.cpr", {"readREAPER", "handOff", "materializeSteinberg", "readSteinberg"}, {true, true, true, false}},
        {"Nuendo", "Song.npr", {"readREAPER", "handOff", "materializeSteinberg", "readSteinberg"}, {true, true, true, false}},
        {"REAPER", "Song.rpp", {"readProTools", "handOff", "materializeRPP", "readREAPER"}, {true, true, true, true}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        recorder->calls.clear();
        recorder->headsKept.clear();
        const fs::path input = source(std::string(c.target).ends_with(".rpp") ? "Song.ptx" : "Song.rpp");
        const Events events = run(payload(input, folder / "out" / c.target, R"({"copyMedia":false})"));
        EXPECT_EQ(describe(events.back()), "result succeeded");
        EXPECT_EQ(recorder->calls, c.calls);
        EXPECT_EQ(recorder->headsKept, c.headsKept);
        EXPECT_FALSE(MediaHeaderMemo::keepsOffers());
    }
    // The Cubase writer let go of the document, which no step after it reads again.
    EXPECT_THAT(recorder->headsKeptWhenReadAgain, testing::IsEmpty());
}

// Only the read-back of the target the job has just written says the file is the job's
// own, which lets a reader map it; the source, a user's file, is never said to be, the
// Cubase reader's included.
TEST_F(EngineConvertJobTest, OnlyTheReadBackOfTheWrittenTargetIsTheJobsOwnFile) {
    recorder->session.tracks.resize(1);
    recorder->session.tracks[0].name = "Vox";
    struct Case {
        const char* source;
        const char* target;
        std::vector<std::string> reads;
    };
    const Case kCases[] = {
        {"Song.cpr", "Out.rpp", {"readSteinberg", "readREAPER"}},
        {"Song.rpp", "Out.cpr", {"readREAPER", "readSteinberg"}},
        {"Song.ptx", "Out.rpp", {"readProTools", "readREAPER"}},
        {"Song.rpp", "Out.ptx", {"readREAPER", "readProTools"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        recorder->calls.clear();
        recorder->ownTargetReads.clear();
        const Events events = run(payload(source(c.source), folder / "out" / c.target, R"({"copyMedia":false})"));
        EXPECT_EQ(describe(events.back()), "result succeeded");
        std::vector<std::string> reads;
        for (const auto& call : recorder->calls)
            if (call.starts_with("read")) reads.push_back(call);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(recorder->ownTargetReads, (std::vector<bool>{false, true}));
    }
}

TEST_F(EngineConvertJobTest, AFailedJobLeavesNoReceiptAndNoInterchangeFile) {
    recorder->collidingMedia = {"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav"};
    const Object request = payload(source("Song.rpp"), folder / "Song.ptx");
    try {
        run(request);
        FAIL() << "conversion succeeded";
    } catch (const DispatchError& error) {
        EXPECT_STREQ(error.what(),
                     "Standalone media destination conflicts with source media: /m/a.wav, /m/b.wav, /m/c.wav");
    }
    EXPECT_FALSE(fs::exists(recorder->lastHopFile));
    EXPECT_FALSE(fs::exists(receipts));

    ConversionCancellationToken cancelled;
    cancelled.cancel();
    recorder->calls.clear();
    EXPECT_THROW(run(request, &cancelled), ConversionCancellationError);
    EXPECT_TRUE(recorder->calls.empty()) << "a cancelled job read its source";
}

TEST_F(EngineConvertJobTest, CleanUpAndReceiptFailuresAfterTheWriteAreWarnings) {
    recorder->session = eightClipSession();
    recorder->failDiscard = true;
    publisher = [](const ConversionReceiptPublisher::Request&) -> fs::path {
        throw ConversionReceiptPublisher::PublicationError(ConversionReceiptPublisher::PublicationError::Code::privatePathData);
    };
    const Events events = run(payload(source("Song.ptx"), folder / "Song.rpp"));

    EXPECT_EQ(describeAll(events), (std::vector<std::string>{"diagnostic target-warning", "diagnostic qrb-hop-file-not-deleted",
                                                             "diagnostic receipt-publication-failed", "result succeeded"}));
    EXPECT_THAT(*events[1].payload.at("details").asObject()->at("message").asString(),
                testing::HasSubstr("The interchange file could not be deleted after the target was written: Could not delete "));
    EXPECT_EQ(*events[2].payload.at("details").asObject()->at("message").asString(),
              "The conversion completed, but its diagnostic receipt could not be saved.");
    EXPECT_FALSE(events.back().payload.contains("receiptPath"));
    EXPECT_EQ(events.back().payload.at("details").asObject()->at("diagnosticCount"), Value(1));
}

// The deletion of the interchange file and the target's digest, run on a thread of
// their own beside the read-back, answer as they do on the calling thread: the same
// events in the same order (a deletion that fails included), the same receipt, no
// interchange file left. Only the thread's run hands the receipt a digest taken ahead,
// the target's.
TEST_F(EngineConvertJobTest, TheStepsAfterTheWriteAnswerTheSameOnAThreadOfTheirOwn) {
    recorder->session = eightClipSession();
    recorder->writtenMedia = {{"Vox.wav", "merged"}};
    std::optional<ConversionReceiptPublisher::TakenDigest> takenAhead;
    const ReceiptPublisher publishing = publisher;
    publisher = [&](const ConversionReceiptPublisher::Request& request) {
        takenAhead = request.targetDigest;
        return publishing(request);
    };
    struct Run {
        std::vector<std::string> events;
        Object details;
        nlohmann::json receipt;
        bool hopFileLeft = false;
    };
    const auto runWith = [&](const fs::path& input, const fs::path& target, std::uintmax_t fromTargetBytes) {
        const Events events =
            convert("r", payload(input, target), nullptr, services, publisher,
                    ConvertThreading{.afterWriteFromTargetBytes = fromTargetBytes});
        Run run{.details = *events.back().payload.at("details").asObject(), .hopFileLeft = fs::exists(recorder->lastHopFile)};
        for (const Envelope& event : events) {
            run.events.push_back(describe(event));
            if (const Value* details = VantrelEngineProtocol::member(event.payload, "details"))
                if (const Value* message = VantrelEngineProtocol::member(*details->asObject(), "message"))
                    run.events.back() += ": " + *message->asString();
        }
        if (const Value* receiptPath = VantrelEngineProtocol::member(events.back().payload, "receiptPath")) {
            run.receipt = nlohmann::json::parse(WaveTestFiles::textOf(WaveTestFiles::readFile(*receiptPath->asString())));
            run.receipt.erase("createdAt");
        }
        fs::remove_all(folder / "out");
        return run;
    };
    for (const char* name : {"Song.ptx", "Song.cpr", "Song.npr", "Song.rpp"}) {
        for (const bool failDiscard : {false, true}) {
            SCOPED_TRACE(std::string(name) + (failDiscard ? ", the deletion failing" : ""));
            recorder->failDiscard = failDiscard;
            const fs::path target = folder / "out" / name;
            const fs::path input = source(fs::path(name).extension() == ".rpp" ? "Source.ptx" : "Source.rpp");

            const Run alone = runWith(input, target, std::numeric_limits<std::uintmax_t>::max());
            EXPECT_FALSE(takenAhead);
            const Run beside = runWith(input, target, 0);
            ASSERT_TRUE(takenAhead);
            EXPECT_EQ(takenAhead->file, target);
            EXPECT_EQ(takenAhead->sha256, "34a04005bcaf206eec990bd9637d9fdb6725e0a0c0d4aebf003f17f4c956eb5c");

            EXPECT_EQ(beside.events, alone.events);
            EXPECT_EQ(beside.details, alone.details);
            EXPECT_EQ(beside.receipt, alone.receipt);
            EXPECT_FALSE(alone.receipt.is_null());
            // A file whose deletion failed goes quietly as the job lets go of it.
            EXPECT_FALSE(alone.hopFileLeft);
            EXPECT_FALSE(beside.hopFileLeft);
            EXPECT_EQ(std::count_if(alone.events.begin(), alone.events.end(),
                                    [](const std::string& event) { return event.starts_with("diagnostic qrb-hop-file-not-deleted"); }),
                      failDiscard ? 1 : 0);
        }
    }
}

// The missing media told beside the making of what the written target must hold answer
// as they do in turn: the same warnings in the same order (more missing files than are
// named, and the check of a written session that lost clips and a file), for every target.
TEST_F(EngineConvertJobTest, TheMissingMediaToldBesideTheExpectationAnswerAsInTurn) {
    QRBSession song;
    song.tracks.resize(2);
    song.tracks[0].name = "Vox";
    song.tracks[1].name = "Gtr";
    for (int i = 0; i < 620; ++i) {
        const std::string id = "f" + std::to_string(i);
        QRBPoolFile file;
        file.path = (folder / "gone" / ("Take " + std::to_string(i) + ".wav")).string();
        file.id = id;
        song.poolFiles.push_back(file);
        QRBNestedClip clip;
        clip.start = 48'000 * i;
        clip.end = clip.start + 24'000;
        clip.sourcePoolID = id;
        clip.name = "Take " + std::to_string(i);
        song.tracks[i % 2].clips.push_back(clip);
    }
    recorder->session = song;
    const auto messagesOf = [](const Events& events) {
        std::vector<std::string> texts;
        for (const Envelope& event : events) {
            texts.push_back(describe(event));
            if (const Value* details = VantrelEngineProtocol::member(event.payload, "details"))
                if (const Value* message = VantrelEngineProtocol::member(*details->asObject(), "message"))
                    texts.back() += ": " + *message->asString();
        }
        return texts;
    };
    for (const char* name : {"Song.ptx", "Song.cpr", "Song.rpp"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder / "out" / name;
        QRBSession lost = song;
        lost.tracks[0].clips.erase(lost.tracks[0].clips.begin() + 3, lost.tracks[0].clips.begin() + 9);
        lost.poolFiles.erase(lost.poolFiles.begin() + 3);
        recorder->sessionsByFile[target] = lost;
        const fs::path input = source(fs::path(name).extension() == ".rpp" ? "Source.ptx" : "Source.rpp");
        const auto runWith = [&](std::size_t fromPoolFiles) {
            const Events events = convert("r", payload(input, target), nullptr, services, publisher,
                                          ConvertThreading{.missingMediaBesideFromPoolFiles = fromPoolFiles});
            fs::remove_all(folder / "out");
            return messagesOf(events);
        };
        const auto inTurn = runWith(std::numeric_limits<std::size_t>::max());
        EXPECT_EQ(runWith(0), inTurn);
        EXPECT_EQ(std::count_if(inTurn.begin(), inTurn.end(),
                                [](const std::string& text) { return text.starts_with("diagnostic missing-media"); }),
                  501);
        EXPECT_TRUE(std::any_of(inTurn.begin(), inTurn.end(), [](const std::string& text) {
            return text.starts_with("diagnostic written-session-check") && text.find("plays clip 'Take 6'") != std::string::npos;
        }));
        EXPECT_EQ(inTurn.back().substr(0, 16), "result succeeded");
    }
}

// The receipt tells the target as it lies when the receipt is made: a target written
// again while it is read back, after the write and the digest taken beside the
// read-back, is digested again.
TEST_F(EngineConvertJobTest, TheReceiptTellsTheTargetAsItLiesWhenItIsMade) {
    recorder->session = eightClipSession();
    recorder->duringReadBack = [](const fs::path& target) {
        WaveTestFiles::writeFile(target, WaveTestFiles::Bytes(7, std::byte{'y'}));
    };
    for (const std::uintmax_t fromTargetBytes : {std::uintmax_t{0}, std::numeric_limits<std::uintmax_t>::max()}) {
        SCOPED_TRACE(fromTargetBytes);
        const Events events = convert("r", payload(source("Song.rpp"), folder / "out" / "Song.cpr"), nullptr, services,
                                      publisher, ConvertThreading{.afterWriteFromTargetBytes = fromTargetBytes});
        const auto receipt = nlohmann::json::parse(
            WaveTestFiles::textOf(WaveTestFiles::readFile(*events.back().payload.at("receiptPath").asString())));
        EXPECT_EQ(receipt.at("targetBytes"), 7);
        EXPECT_EQ(receipt.at("targetSHA256"), "76402f618e3f0c0c0260b6680e22547a376c97f867a0bf36c3cc16935078ca7c");
        fs::remove_all(folder / "out");
    }
}

TEST_F(EngineConvertJobTest, FilesAKilledConversionLeftBesideTheTargetAreRemovedAndSaidSo) {
    recorder->session = eightClipSession();
    const fs::path out = folder / "out";
    fs::create_directories(out);
    const std::vector<fs::path> leftovers = {out / ".Song.0F8A2C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B.vantrel.qrb",
                                             out / ".Song.ptx.A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D.partial"};
    for (const fs::path& file : leftovers) {
        WaveTestFiles::writeFile(file, WaveTestFiles::Bytes(3, std::byte{'q'}));
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const fs::path keep = out / ".Song.notes";
    WaveTestFiles::writeFile(keep, WaveTestFiles::Bytes(3, std::byte{'k'}));

    const Events events = run(payload(source("Song.rpp"), out / "Song.ptx"));

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(describe(events.front()), "diagnostic stale-files-removed");
    EXPECT_EQ(*events.front().payload.at("details").asObject()->at("message").asString(),
              "Removed 2 temporary file(s) that an interrupted conversion left beside the target.");
    EXPECT_EQ(describe(events.back()), "result succeeded");
    for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(keep));
}

TEST_F(EngineConvertJobTest, HandsTheWritersTheirOptionsAndFolders) {
    // REAPER target, version 1: "Media" folders, copy video follows copy media, muted clips written.
    run(payload(source("A.ptx"), folder / "B.rpp"));
    ASSERT_TRUE(recorder->rppRequest);
    const ConversionOptions& options = recorder->rppRequest->options;
    EXPECT_EQ(options.audioFolderName, "Media");
    EXPECT_EQ(options.videoFolderName, "Media");
    EXPECT_TRUE(options.copyMedia);
    EXPECT_TRUE(options.copyVideo);
    EXPECT_TRUE(options.includeMutedClips);
    EXPECT_EQ(options.volumeMode, ConversionOptions::VolumeMode(ConversionOptions::UnchangedVolume{}));
    EXPECT_EQ(recorder->rppRequest->targetFolder, folder.path());

    // Nuendo target with copy media but not video: audio copies into "Audio", no video destination.
    const std::string v2 =
        R"({"copyMedia":true,"copyVideo":false,"trackData":{"playlistsFromLanes":true,"playlistsFromTakes":true,)"
        R"("trackMarkers":true,"tempoMapAndTimeSignature":true,"skipHiddenTracks":false,"hardwareOutputBuses":true}})";
    const Events events = run(payload(source("C.rpp"), folder / "D.npr", v2, 2));
    ASSERT_TRUE(recorder->steinbergRequest);
    EXPECT_EQ(recorder->steinbergRequest->mediaFolder, folder / "Audio");
    EXPECT_EQ(recorder->steinbergRequest->audioCopyDestination, folder / "Audio");
    EXPECT_EQ(recorder->steinbergRequest->videoCopyDestination, std::nullopt);
    EXPECT_EQ(recorder->steinbergRequest->documentFolder, folder.path()) << "relative media paths start at the source";
    // A warning the writer gives a code of its own keeps it in the answer.
    EXPECT_EQ(describeAll(events), (std::vector<std::string>{"diagnostic target-warning", "diagnostic unconnected-buses",
                                                             "diagnostic target-info", "result succeeded"}));
}

// A build without a reader or writer says which one is missing, and writes nothing.
TEST_F(EngineConvertJobTest, AServiceThisBuildLacksIsNamedAndNothingIsWritten) {
    // A preparation that cannot write what it prepared.
    class PreparesOnly : public ProToolsTargetWriter {
    public:
        PTXPreparation prepare(const PTXPreparationRequest&) const override { return {}; }
        void checkDocument(const QRBSession&) const override {}
    };
    struct Case {
        const char* name;
        std::function<void(ConversionServices&)> remove;
        const char* source;
        const char* target;
        const char* service;
    };
    const Case cases[] = {
        {"Pro Tools reader", [](ConversionServices& s) { s.sourceReaders.erase(SessionFormat::ptx); }, "A.ptx", "B.rpp",
         "Pro Tools session reader"},
        {"Nuendo reader", [](ConversionServices& s) { s.sourceReaders.erase(SessionFormat::npr); }, "A.npr", "B.rpp",
         "Cubase and Nuendo project reader"},
        {"REAPER writer", [](ConversionServices& s) { s.reaperWriter.reset(); }, "A.ptx", "B.rpp", "REAPER project writer"},
        {"Pro Tools writer", [](ConversionServices& s) { s.proToolsWriter.reset(); }, "A.rpp", "B.ptx",
         "Pro Tools target preparation"},
        {"Pro Tools session writer", [](ConversionServices& s) { s.proToolsWriter = std::make_shared<PreparesOnly>(); },
         "A.rpp", "B.ptx", "Pro Tools session writer"},
        {"Cubase writer", [](ConversionServices& s) { s.steinbergWriter.reset(); }, "A.rpp", "B.cpr",
         "Cubase and Nuendo project writer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services = FakeConversionServices::make(recorder);
        c.remove(services);
        const fs::path target = folder / c.target;
        try {
            run(payload(source(c.source), target));
            FAIL() << "no error";
        } catch (const SubsystemUnavailableError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("This engine build cannot do that yet: the ") + c.service + " is not available.");
        }
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(recorder->lastHopFile)) << "interchange file left beside the target";
    }
}

TEST_F(EngineConvertJobTest, PathAndFormatFaultsTouchNothing) {
    const fs::path a = folder / "a.rpp";
    // Targets that could never be written are refused before the source is read.
    fs::create_directories(folder / "Song.ptx");
    WaveTestFiles::writeFile(folder / "plain", WaveTestFiles::Bytes(1, std::byte{'x'}));
    struct Case {
        const char* name;
        Object request;
        const char* code;
    };
    const Case cases[] = {
        {"same path", payload(a, a), "invalid-target-path"},
        {"same format", payload(a, folder / "b.RPP"), "invalid-target-format"},
        {"no extensions", payload(folder / "a", folder / "b"), "invalid-target-format"},
        {"unwritable format", payload(folder / "a.ptx", folder / "b.wav"), "unsupported-target-format"},
        {"target is a folder", payload(a, folder / "Song.ptx"), "invalid-target-path"},
        {"a file where the target's folder should be", payload(a, folder / "plain" / "sub" / "b.ptx"),
         "invalid-target-path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Events events = run(c.request);
        EXPECT_EQ(describeAll(events), (std::vector<std::string>{std::string("diagnostic ").append(c.code),
                                                                 std::string("result ").append(c.code).append(" failed")}));
    }
    EXPECT_TRUE(recorder->calls.empty());
}

// Options of version 4 with the two folder names given, every switch on.
std::string version4Options(const std::string& audioName, const std::string& videoName) {
    std::string switches;
    for (std::string_view key : TrackDataOptions::switchKeys())
        switches.append("\"").append(key).append("\":true,");
    return R"({"copyMedia":true,"copyVideo":true,"audioFolderName":")" + audioName + R"(","videoFolderName":")" +
           videoName + R"(","trackData":{)" + switches + R"("alternativesProjection":"off"}})";
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What would send the conversion's files somewhere else than the target's folder, or
// replace what is no file, is refused by name before the source is read.
TEST_F(EngineConvertJobTest, ATargetOrMediaFolderThatWouldWriteElsewhereIsRefusedByName) {
    const fs::path outside = folder / "Elsewhere";
    fs::create_directories(outside);
    WaveTestFiles::writeFile(outside / "theirs.wav", WaveTestFiles::Bytes(3, std::byte{'t'}));
    const fs::path out = folder / "out";
    fs::create_directories(out);
    fs::create_directory_symlink(outside, out / "Media");
    fs::create_directory_symlink(outside, out / "Stems");
    const fs::path pipe = folder / "pipe" / "Song.rpp";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto before = listing(outside);
    struct Case {
        const char* name;
        Object request;
        std::string message;
    };
    const Case cases[] = {
        {"a named pipe at the target", payload(source("A.ptx"), pipe),
         "The target " + pipe.string() + " is a named pipe, not a regular file: the converted project is not "
                                         "written over it."},
        {"the REAPER media folder a link out", payload(source("A.ptx"), out / "Song.rpp"),
         "The media folder " + (out / "Media").string() + " is a link that leads out of the target's folder " +
             out.string() + ": nothing is written outside it."},
        {"a named audio folder a link out", payload(source("A.rpp"), out / "Song.cpr", version4Options("Stems", "Video"), 4),
         "The media folder " + (out / "Stems").string() + " is a link that leads out of the target's folder " +
             out.string() + ": nothing is written outside it."},
        {"a named video folder a link out", payload(source("A.rpp"), out / "Song.ptx", version4Options("Audio", "Stems"), 4),
         "The media folder " + (out / "Stems").string() + " is a link that leads out of the target's folder " +
             out.string() + ": nothing is written outside it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Events events = run(c.request);
        EXPECT_EQ(describeAll(events),
                  (std::vector<std::string>{"diagnostic invalid-target-path", "result invalid-target-path failed"}));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(*events.front().payload.at("details").asObject()->at("message").asString(), c.message);
    }
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(listing(outside), before);
    EXPECT_TRUE(fs::is_fifo(pipe));

    // A link that stays inside the target's folder is the user's own arrangement.
    fs::create_directories(out / "Takes");
    fs::create_directory_symlink(out / "Takes", out / "Inside");
    const Events events = run(payload(source("A.rpp"), out / "Song.ptx", version4Options("Inside", "Inside"), 4));
    EXPECT_EQ(describe(events.back()), "result succeeded");
}

// A copy killed midway leaves its full-size temporary in the media folder; the next
// conversion sweeps it there too, but not a temporary young enough to be a running
// job's.
TEST_F(EngineConvertJobTest, TheLeftoversOfAKilledCopyInTheMediaFolderAreRemovedAndSaidSo) {
    recorder->session = eightClipSession();
    const fs::path out = folder / "out";
    fs::create_directories(out / "Media");
    const fs::path stale = out / "Media" / ".Kick.wav.0F8A2C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B.partial";
    const fs::path fresh = out / "Media" / ".Snare.wav.A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D.partial";
    for (const fs::path& file : {stale, fresh})
        WaveTestFiles::writeFile(file, WaveTestFiles::Bytes(3, std::byte{'q'}));
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(fresh, fs::file_time_type::clock::now() - std::chrono::minutes(1));

    const Events events = run(payload(source("Song.ptx"), out / "Song.rpp"));

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(describe(events.front()), "diagnostic stale-files-removed");
    EXPECT_EQ(*events.front().payload.at("details").asObject()->at("message").asString(),
              "Removed 1 temporary file(s) that an interrupted copy left in the media folder " + (out / "Media").string() +
                  ".");
    EXPECT_EQ(describe(events.back()), "result succeeded");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
}

// A folder name the options give but the engine cannot use is not dropped without a
// word: the writers get the target's default folders and the answer says so.
TEST_F(EngineConvertJobTest, AFolderNameThatIsNotUsedIsNamedInAWarning) {
    const Events events = run(payload(source("A.ptx"), folder / "B.rpp", version4Options("../Stems", "Video"), 4));
    ASSERT_TRUE(recorder->rppRequest);
    EXPECT_EQ(recorder->rppRequest->options.audioFolderName, "Media");
    EXPECT_EQ(recorder->rppRequest->options.videoFolderName, "Media");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(describe(events.front()), "diagnostic media-folder-name-rejected");
    EXPECT_EQ(*events.front().payload.at("details").asObject()->at("message").asString(),
              R"(The media folder name "../Stems" (audioFolderName) is not a usable folder name; the media folders )"
              R"(beside the target are "Media" and "Media".)");
    EXPECT_EQ(describe(events.back()), "result succeeded");
}

}  // namespace
