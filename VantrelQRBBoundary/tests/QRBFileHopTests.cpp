#include "VantrelQRBBoundary/QRBFileHop.h"
#include "VantrelQRBBoundary/detail/QRBFileHopSteps.h"
#include "VantrelQRBBoundary/detail/QRBPersistedDocument.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <unistd.h>
#include <vector>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

namespace fs = std::filesystem;
using QRBFileHop::HopError;
using testing::HasSubstr;

// A fresh folder under the system's temporary folder, removed at the end.
class TemporaryFolder {
public:
    TemporaryFolder() : path_(fs::temp_directory_path() / ("qrb-hop-test-" + UUIDText::generate())) {
        fs::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(path_)) {
            out.insert(fs::relative(entry.path(), path_).string());
        }
        return out;
    }

private:
    fs::path path_;
};

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QRBSession smallSession() {
    QRBSession session = makeDefaultQRBSession();
    session.poolFiles.push_back(QRBPoolFile{.id = "P1", .path = "/Media/Kick.wav"});
    session.tracks.push_back(QRBTrack{.name = "Kick", .clips = {QRBNestedClip{.sourcePoolID = "P1", .start = 0, .end = 480}}});
    session.markerLanes.push_back(QRBMarkerLane{.name = "Lane"});
    return session;
}

TEST(QRBFileHop, WritesOneAuditedFileAndReturnsWhatItHolds) {
    TemporaryFolder folder;
    const fs::path destination = folder.path() / ".Song.hop.vantrel.qrb";
    const auto result = QRBFileHop::hop(smallSession(), "/Audio", destination);

    EXPECT_EQ(folder.names(), std::set<std::string>{".Song.hop.vantrel.qrb"});
    const std::string persisted = fileText(destination);
    const auto& receipt = result.receipt;
    EXPECT_EQ(receipt.qrbVersion, 3);
    EXPECT_EQ(receipt.carrierName, ".Song.hop.vantrel.qrb");
    EXPECT_EQ(receipt.encodedBytes, static_cast<std::int64_t>(persisted.size()));
    EXPECT_EQ(receipt.persistedBytes, receipt.encodedBytes);
    EXPECT_EQ(receipt.persistedSHA256, QRBFileHop::sha256Hex(persisted));
    EXPECT_EQ(receipt.encodedSHA256, receipt.persistedSHA256);
    EXPECT_EQ(receipt.decodedCanonicalSHA256, receipt.persistedSHA256);
    EXPECT_TRUE(receipt.byteExactCanonicalRoundTrip);
    const auto& comparison = receipt.semanticComparison;
    EXPECT_EQ(comparison.before, (QRBSemanticAudit::Snapshot{.sha256 = receipt.persistedSHA256,
                                                             .bytes = receipt.persistedBytes,
                                                             .tracks = 1,
                                                             .poolFiles = 1,
                                                             .midiSources = 0,
                                                             .markerLanes = 1}));
    EXPECT_EQ(comparison.after, comparison.before);
    EXPECT_TRUE(comparison.differences.empty());
    EXPECT_TRUE(comparison.isEquivalent());

    // What the hop hands on is what a later reader of the file gets.
    EXPECT_EQ(result.hopFile, destination);
    EXPECT_EQ(result.audioDir, "/Audio");
    const auto reread = QRBSerialization::decode(persisted);
    EXPECT_EQ(QRBSerialization::renderDocument(result.session, result.audioDir, false),
              QRBSerialization::renderDocument(reread.session, reread.audioDir, false));
    EXPECT_EQ(QRBFileHop::receiptFromJSON(QRBFileHop::toJSON(receipt)), receipt);
}

// A session with a field the document does not carry, or a tempo the encoder
// folds into the map, does not come back from the file as it was given: the
// audit then renders the decoded session against the file, and the file and
// what the hop hands on are still the canonical document.
TEST(QRBFileHop, AuditsSessionsThatDoNotComeBackAsGiven) {
    QRBSession frameRateCode = smallSession();
    frameRateCode.unknownFrameRateCode = 77;
    QRBSession sessionTempo = smallSession();
    sessionTempo.tempo = 100.0;
    sessionTempo.tempoMap = {QRBTempoPoint{.tick = 960'000, .bpm = 90.0}};
    const std::pair<const char*, QRBSession> kCases[] = {
        {"an unknown frame-rate code", frameRateCode},
        {"a session tempo", sessionTempo},
        {"every field", QRBTestSessions::everyField()},
    };
    for (const auto& [name, session] : kCases) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        const auto result = QRBFileHop::hop(session, "/Audio", folder.path() / ".s.vantrel.qrb");
        const std::string persisted = fileText(result.hopFile);
        EXPECT_EQ(persisted, QRBSerialization::encode(session, "/Audio", false));
        EXPECT_EQ(result.receipt.decodedCanonicalSHA256, QRBFileHop::sha256Hex(persisted));
        EXPECT_EQ(result.receipt.semanticComparison.after.sha256, result.receipt.decodedCanonicalSHA256);
        EXPECT_TRUE(result.receipt.byteExactCanonicalRoundTrip);
        EXPECT_EQ(QRBSerialization::encode(result.session, result.audioDir, false), persisted);
        EXPECT_FALSE(result.session.unknownFrameRateCode.has_value());
        EXPECT_FALSE(result.session.tempo.has_value());
    }
}

// A session given up to the hop is let go of once the file is written, so that
// the hop never holds it beside the decoded one; the file, the receipt and
// what the hop hands on are those of a hop of a session kept by its caller.
TEST(QRBFileHop, ASessionGivenUpIsLetGoOfAndHopsAsOneKept) {
    // MIDI sources over several megabytes, the last with SysEx: the reading goes
    // back to the start of the list to read it as a tree, past what the hop let go.
    QRBSession sysexLast = QRBTestSessions::largeSession(
        {.trackCount = 4, .clipCount = 40, .midiSourceCount = 20'000, .notesPerMIDISource = 8, .midiClipCount = 40});
    sysexLast.midiSources.back().sysex = {{.tick = 10, .data = {0xF0, 0x43, 0x10, 0xF7}, .positionSamples = 1}};
    QRBSession frameRateCode = smallSession();
    frameRateCode.unknownFrameRateCode = 77;
    QRBSession sessionTempo = smallSession();
    sessionTempo.tempo = 100.0;
    sessionTempo.tempoMap = {QRBTempoPoint{.tick = 960'000, .bpm = 90.0}};
    const std::pair<const char*, QRBSession> kCases[] = {
        {"a small session", smallSession()},
        {"an unknown frame-rate code", frameRateCode},
        {"a session tempo", sessionTempo},
        {"every field", QRBTestSessions::everyField()},
        {"a large session", QRBTestSessions::largeSession({.trackCount = 6, .clipCount = 60, .poolFileCount = 20,
                                                           .markerCount = 3, .midiSourceCount = 2,
                                                           .midiClipCount = 4})},
        // Written in many pieces, read back past several points where the pages behind are let go.
        {"a session of several megabytes", QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 40'000})},
        {"a long list read again as a tree", sysexLast},
    };
    for (const auto& [name, session] : kCases) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        const auto kept = QRBFileHop::hop(session, "/Audio", folder.path() / ".kept.vantrel.qrb");
        QRBSession givenUp = session;
        const auto released = QRBFileHop::hop(std::move(givenUp), "/Audio", folder.path() / ".kept.vantrel.qrb.2");
        EXPECT_EQ(givenUp, QRBSession{});
        EXPECT_EQ(fileText(released.hopFile), fileText(kept.hopFile));
        auto receipt = released.receipt;
        receipt.carrierName = kept.receipt.carrierName;
        EXPECT_EQ(receipt, kept.receipt);
        EXPECT_EQ(released.session, kept.session);
        EXPECT_EQ(released.audioDir, kept.audioDir);
    }
}

// The audit of a read-only job hands on what the hop of the same session
// hands on, and writes nothing: no file anywhere, no digest of bytes that were
// never persisted.
TEST(QRBFileHop, TheAuditWithoutAFileHandsOnWhatTheHopHandsOn) {
    const std::pair<const char*, QRBSession> kCases[] = {
        {"a small session", smallSession()},
        {"every field", QRBTestSessions::everyField()},
        {"a session of several megabytes", QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 40'000})},
        // Rendered into pieces that grow to their largest and go on at that size.
        {"a session of tens of megabytes", QRBTestSessions::largeSession({.trackCount = 100, .clipCount = 120'000})},
    };
    for (const auto& [name, session] : kCases) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        const auto hopped = QRBFileHop::hop(session, "/Audio", folder.path() / ".hopped.vantrel.qrb");
        const fs::path workingFolder = fs::current_path();
        fs::current_path(folder.path());
        QRBSession givenUp = session;
        const auto audited = QRBFileHop::audit(std::move(givenUp), "/Audio");
        fs::current_path(workingFolder);
        EXPECT_EQ(folder.names(), std::set<std::string>{".hopped.vantrel.qrb"});
        EXPECT_EQ(givenUp, QRBSession{});
        EXPECT_EQ(audited.session, hopped.session);
        EXPECT_EQ(audited.audioDir, hopped.audioDir);
        EXPECT_TRUE(audited.hopFile.empty());
        const auto& receipt = audited.receipt;
        EXPECT_EQ(receipt.qrbVersion, hopped.receipt.qrbVersion);
        EXPECT_EQ(receipt.carrierName, "");
        EXPECT_EQ(receipt.encodedBytes, hopped.receipt.encodedBytes);
        EXPECT_EQ(receipt.persistedBytes, 0);
        EXPECT_EQ(receipt.persistedSHA256, "");
        EXPECT_TRUE(receipt.byteExactCanonicalRoundTrip);
        auto counts = [](QRBSemanticAudit::Snapshot snapshot) {
            snapshot.sha256.clear();
            return snapshot;
        };
        EXPECT_EQ(receipt.semanticComparison.before, counts(hopped.receipt.semanticComparison.before));
        EXPECT_EQ(receipt.semanticComparison.after, counts(hopped.receipt.semanticComparison.after));
        EXPECT_TRUE(receipt.semanticComparison.isEquivalent());
    }
    ConversionCancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(QRBFileHop::audit(smallSession(), std::nullopt, &cancelled), ConversionCancellationError);
}

// What an audit gave: its result, or the type and words of what it threw.
struct AuditOutcome {
    std::string failure{};
    QRBFileHop::Result result{};
};

AuditOutcome auditedWith(QRBSession session, const QRBFileHop::detail::AuditThreading& threading,
                         const ConversionCancellationToken* cancellation = nullptr) {
    try {
        return {.result = QRBFileHop::detail::audit(std::move(session), "/Audio", cancellation, threading)};
    } catch (const std::exception& error) {
        return {.failure = std::string(typeid(error).name()) + ": " + error.what()};
    }
}

// The sessions the threaded audit and the threaded hop are set against one
// thread with: one of several megabytes, and copies of it that take the
// text's rarer paths or fail late in it (the session tempo and an unknown
// frame-rate code, a name that is not UTF-8 in the last track, a clip of a
// pool file that is not there), and a MIDI session whose long source list is
// read again as a tree.
struct ThreadedCases {
    QRBSession large;
    QRBSession sessionTempo;
    QRBSession frameRateCode;
    QRBSession sysexLast;
    QRBSession notUTF8Last;
    QRBSession danglingPoolFile;
};

ThreadedCases threadedCases() {
    ThreadedCases cases;
    cases.large = QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 40'000});
    cases.sessionTempo = cases.large;
    cases.sessionTempo.tempo = 100.0;
    cases.frameRateCode = cases.large;
    cases.frameRateCode.unknownFrameRateCode = 77;
    cases.sysexLast = QRBTestSessions::largeSession(
        {.trackCount = 4, .clipCount = 40, .midiSourceCount = 20'000, .notesPerMIDISource = 8, .midiClipCount = 40});
    cases.sysexLast.midiSources.back().sysex = {{.tick = 10, .data = {0xF0, 0x43, 0x10, 0xF7}, .positionSamples = 1}};
    cases.notUTF8Last = cases.large;
    cases.notUTF8Last.tracks.back().name = "Kick \xFF";
    cases.danglingPoolFile = cases.large;
    const auto lastWithClips = std::find_if(cases.danglingPoolFile.tracks.rbegin(), cases.danglingPoolFile.tracks.rend(),
                                            [](const QRBTrack& track) { return !track.clips.empty(); });
    if (lastWithClips == cases.danglingPoolFile.tracks.rend())
        throw std::logic_error("the large session holds no track with clips");
    lastWithClips->clips.back().sourcePoolID = "no such pool file";
    return cases;
}

// The audit that decodes the text as a thread of its own renders it gives what
// the audit on one thread gives, to the receipt and the failure, however far
// the rendering leads: a lead shorter than the reading's step, or of one byte,
// has the reading meet the end of the bytes rendered inside a token, and a room
// the text outgrows has the block wait for the reading to stop before it
// moves; such a reading stops and the whole text is decoded again. The
// failures are those of the rendering (a name that is not UTF-8, in the last
// track, met once most of the text is rendered and read), of the validation
// before it, and of a cancelled job.
TEST(QRBFileHop, TheAuditDecodingTheTextAsItIsRenderedGivesWhatOneThreadGives) {
    const ThreadedCases cases = threadedCases();
    const QRBSession& large = cases.large;
    const std::pair<const char*, QRBSession> kSessions[] = {
        {"a small session", smallSession()},
        {"every field", QRBTestSessions::everyField()},
        {"a session of several megabytes", large},
        {"a session tempo, folded into a copy the rendering takes", cases.sessionTempo},
        {"an unknown frame-rate code, proved by rendering", cases.frameRateCode},
        {"a long list read again as a tree", cases.sysexLast},
        {"a name that is not UTF-8 in the last track", cases.notUTF8Last},
        {"a clip of a pool file that is not there", cases.danglingPoolFile},
    };
    using Threading = QRBFileHop::detail::AuditThreading;
    const std::pair<const char*, Threading> kThreadings[] = {
        {"rendered ahead", {.fromClips = 1}},
        {"a lead shorter than the reading's step", {.fromClips = 1, .ahead = std::size_t{64} << 10}},
        {"a lead of one byte", {.fromClips = 1, .ahead = 1}},
        {"a room the text outgrows", {.fromClips = 1, .firstRoom = 1}},
    };
    const Threading oneThread{.fromClips = std::numeric_limits<std::size_t>::max()};
    for (const auto& [name, session] : kSessions) {
        SCOPED_TRACE(name);
        const AuditOutcome alone = auditedWith(session, oneThread);
        for (const auto& [threadingName, threading] : kThreadings) {
            SCOPED_TRACE(threadingName);
            const AuditOutcome ahead = auditedWith(session, threading);
            EXPECT_EQ(ahead.failure, alone.failure);
            EXPECT_EQ(ahead.result.session, alone.result.session);
            EXPECT_EQ(ahead.result.audioDir, alone.result.audioDir);
            EXPECT_EQ(ahead.result.receipt, alone.result.receipt);
        }
    }
    EXPECT_THAT(auditedWith(cases.notUTF8Last, oneThread).failure, HasSubstr("UTF-8"));
    EXPECT_THAT(auditedWith(cases.danglingPoolFile, oneThread).failure, HasSubstr("does not resolve"));
    ConversionCancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THAT(auditedWith(large, {.fromClips = 1}, &cancelled).failure, HasSubstr("ancel"));
    // Cancelled while the text is rendered and decoded: the job stops once
    // both are done, as it does between the two on one thread.
    for (const auto& [threadingName, given] : kThreadings) {
        // A room the text outgrows stops the reading before it starts.
        if (given.firstRoom != 0) continue;
        SCOPED_TRACE(threadingName);
        ConversionCancellationToken token;
        Threading threading = given;
        threading.beforeDecoding = [&] { token.cancel(); };
        EXPECT_THAT(auditedWith(large, threading, &token).failure, HasSubstr("ancel"));
    }
}

// What a hop of a session given up gave: its result and the file it left, or
// the type and words of what it threw; and what the folder held after it.
struct HopOutcome {
    std::string failure{};
    QRBFileHop::Result result{};
    std::string file{};
    std::set<std::string> left{};
};

// The outcome of `hop` into a fresh folder, its failure's words naming the
// folder as "FOLDER".
HopOutcome hopOutcome(const std::function<QRBFileHop::Result(const fs::path& destination)>& hop) {
    TemporaryFolder folder;
    const fs::path destination = folder.path() / ".s.vantrel.qrb";
    HopOutcome outcome;
    try {
        outcome.result = hop(destination);
        outcome.file = fileText(outcome.result.hopFile);
        outcome.result.hopFile = outcome.result.hopFile.filename();
    } catch (const std::exception& error) {
        outcome.failure = std::string(typeid(error).name()) + ": " + error.what();
        const std::string named = folder.path().string();
        if (const std::size_t at = outcome.failure.find(named); at != std::string::npos) {
            outcome.failure.replace(at, named.size(), "FOLDER");
        }
    }
    if (fs::is_directory(destination)) {
        fs::remove(destination);
        outcome.left.insert("a folder in its place, removed");
    }
    for (const std::string& name : folder.names()) {
        outcome.left.insert(name);
    }
    return outcome;
}

HopOutcome hoppedWith(QRBSession session, const QRBFileHop::detail::HopThreading& threading,
                      const ConversionCancellationToken* cancellation = nullptr) {
    return hopOutcome([&](const fs::path& destination) {
        return QRBFileHop::detail::hopLettingGo(std::move(session), "/Audio", destination, cancellation, threading);
    });
}

void expectSameOutcome(const HopOutcome& ahead, const HopOutcome& alone) {
    EXPECT_EQ(ahead.failure, alone.failure);
    EXPECT_EQ(ahead.result.session, alone.result.session);
    EXPECT_EQ(ahead.result.audioDir, alone.result.audioDir);
    EXPECT_EQ(ahead.result.hopFile, alone.result.hopFile);
    EXPECT_EQ(ahead.result.receipt, alone.result.receipt);
    EXPECT_EQ(ahead.file, alone.file);
    EXPECT_EQ(ahead.left, alone.left);
}

// The hop of a session given up that writes its file on a thread of its own
// while it reads it back and decodes it gives what the hop on one thread gives,
// to the receipt, the file and the failure, and leaves what it leaves: however
// far the writing leads (a lead shorter than the reading's step, or of one
// byte, has the reading meet the end of the bytes written inside a token) and
// with a room the text outgrows; such a reading stops, and the file is read
// again from its start once it is in place. The failures are those of the
// writing (a name that is not UTF-8 in the last track, met once most of the
// file is written and read), of the validation before it and of a cancelled
// job.
TEST(QRBFileHop, TheHopWritingItsFileAheadOfTheReadingGivesWhatOneThreadGives) {
    const ThreadedCases cases = threadedCases();
    const QRBSession& large = cases.large;
    struct Session {
        const char* name;
        QRBSession session;
        bool written = true;  // false: refused before a byte is written
    };
    const Session kSessions[] = {
        {"a small session", smallSession()},
        {"every field", QRBTestSessions::everyField()},
        {"a session of several megabytes", large},
        {"a session tempo", cases.sessionTempo},
        {"an unknown frame-rate code, proved by rendering", cases.frameRateCode},
        {"a long list read again as a tree", cases.sysexLast},
        {"a name that is not UTF-8 in the last track", cases.notUTF8Last},
        {"a clip of a pool file that is not there", cases.danglingPoolFile, false},
    };
    using Threading = QRBFileHop::detail::HopThreading;
    const std::pair<const char*, Threading> kThreadings[] = {
        {"written ahead", {.fromClips = 1}},
        {"a lead shorter than the reading's step", {.fromClips = 1, .ahead = std::size_t{64} << 10}},
        {"a lead of one byte", {.fromClips = 1, .ahead = 1}},
        {"a room the text outgrows", {.fromClips = 1, .room = 1}},
    };
    const Threading oneThread{.fromClips = std::numeric_limits<std::size_t>::max()};
    for (const auto& [name, session, written] : kSessions) {
        SCOPED_TRACE(name);
        const HopOutcome alone = hoppedWith(session, oneThread);
        for (const auto& [threadingName, given] : kThreadings) {
            SCOPED_TRACE(threadingName);
            Threading threading = given;
            std::set<std::thread::id> writers;
            threading.afterPiece = [&](std::size_t) { writers.insert(std::this_thread::get_id()); };
            expectSameOutcome(hoppedWith(session, threading), alone);
            EXPECT_EQ(writers.size(), written ? 1u : 0u);
            EXPECT_FALSE(writers.contains(std::this_thread::get_id())) << "written on the calling thread";
        }
    }
    EXPECT_TRUE(hoppedWith(large, oneThread).failure.empty());
    // The reading goes through with the room the session suggests, a MIDI
    // session's (most of whose text is its sources' events) included, and does
    // not where its lead or room is too short.
    {
        const QRBSession midi = QRBTestSessions::largeSession(
            {.trackCount = 4, .clipCount = 40, .midiSourceCount = 8'000, .notesPerMIDISource = 64, .midiClipCount = 40});
        const std::tuple<const char*, const QRBSession&, Threading, bool> kReadings[] = {
            {"a session of several megabytes", large, {.fromClips = 1}, false},
            {"MIDI sources of several megabytes", midi, {.fromClips = 1}, false},
            {"a lead of one byte", large, {.fromClips = 1, .ahead = 1}, true},
            {"a room the text outgrows", large, {.fromClips = 1, .room = 1}, true},
        };
        for (const auto& [name, session, given, readAgain] : kReadings) {
            SCOPED_TRACE(name);
            Threading threading = given;
            bool readingAgain = false;
            threading.readAgain = [&] { readingAgain = true; };
            EXPECT_TRUE(hoppedWith(session, threading).failure.empty());
            EXPECT_EQ(readingAgain, readAgain);
        }
    }
    // Without the memory for the reading, the hop is made on one thread, and
    // nothing of the attempt is left.
    {
        std::set<std::thread::id> writers;
        Threading noMemory{.fromClips = 1, .room = std::numeric_limits<std::size_t>::max() / 4};
        noMemory.afterPiece = [&](std::size_t) { writers.insert(std::this_thread::get_id()); };
        expectSameOutcome(hoppedWith(large, noMemory), hoppedWith(large, oneThread));
        EXPECT_TRUE(writers.empty());
    }
    EXPECT_THAT(hoppedWith(cases.notUTF8Last, oneThread).failure, HasSubstr("UTF-8"));
    EXPECT_THAT(hoppedWith(cases.danglingPoolFile, oneThread).failure, HasSubstr("does not resolve"));
    EXPECT_EQ(hoppedWith(cases.notUTF8Last, oneThread).left, std::set<std::string>{});

    // Cancelled before the hop, as the first pieces are written, and once the
    // file is in place while it is still read: nothing is left.
    const std::pair<const char*, std::function<void(ConversionCancellationToken&, Threading&)>> kCancellations[] = {
        {"before the hop", [](ConversionCancellationToken& token, Threading&) { token.cancel(); }},
        {"as the first piece is written",
         [](ConversionCancellationToken& token, Threading& threading) {
             threading.afterPiece = [&token](std::size_t) { token.cancel(); };
         }},
        {"once the file is in place",
         [](ConversionCancellationToken& token, Threading& threading) {
             threading.afterWrite = [&token](const fs::path&) { token.cancel(); };
         }},
    };
    for (const auto& [name, cancel] : kCancellations) {
        SCOPED_TRACE(name);
        ConversionCancellationToken token;
        Threading threading{.fromClips = 1};
        cancel(token, threading);
        const HopOutcome cancelled = hoppedWith(large, threading, &token);
        EXPECT_THAT(cancelled.failure, HasSubstr("ancel"));
        EXPECT_EQ(cancelled.left, std::set<std::string>{});
    }
    // A failure of the writing thread in the middle reaches the caller as it is.
    Threading failing{.fromClips = 1};
    failing.afterPiece = [](std::size_t written) {
        if (written > (std::size_t{2} << 20)) throw std::bad_alloc();
    };
    const HopOutcome failed = hoppedWith(large, failing);
    EXPECT_THAT(failed.failure, HasSubstr("bad_alloc"));
    EXPECT_EQ(failed.left, std::set<std::string>{});
}

// A file changed once it is in place, before the reading of its last piece,
// is refused, named and deleted as the hop on one thread refuses, names and
// deletes it when it changes between the write and the read-back; one put in
// its place under its name with the same bytes is read as it stands.
TEST(QRBFileHop, AFileChangedWhileItIsWrittenAheadOfTheReadingIsRefusedAsOnOneThread) {
    const QRBSession session = QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 40'000});
    const auto resize = [](const fs::path& file, std::size_t size) {
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);
    };
    const auto sizeOf = [](const fs::path& file) { return static_cast<std::size_t>(fs::file_size(file)); };
    const std::pair<const char*, QRBFileHop::detail::AfterWrite> kChanges[] = {
        {"shortened to a third", [&](const fs::path& p) { resize(p, sizeOf(p) / 3); }},
        {"emptied", [&](const fs::path& p) { resize(p, 0); }},
        {"lengthened", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << ' '; }},
        {"its last byte changed",
         [](const fs::path& p) {
             std::string text = fileText(p);
             text.back() ^= 1;
             std::fstream(p, std::ios::binary | std::ios::in | std::ios::out).seekp(-1, std::ios::end) << text.back();
         }},
        {"removed", [](const fs::path& p) { fs::remove(p); }},
        {"a folder in its place", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }},
        {"another file of the same bytes in its place",
         [](const fs::path& p) {
             const std::string text = fileText(p);
             fs::remove(p);
             std::ofstream(p, std::ios::binary) << text;
         }},
    };
    for (const auto& [name, given] : kChanges) {
        SCOPED_TRACE(name);
        const QRBFileHop::detail::AfterWrite& change = given;
        const HopOutcome ahead = hoppedWith(session, {.fromClips = 1, .afterWrite = change});
        const HopOutcome alone = hopOutcome([&](const fs::path& destination) {
            return QRBFileHop::detail::hopLettingGo(QRBSession(session), "/Audio", destination, change);
        });
        expectSameOutcome(ahead, alone);
    }
    // Each is named as the change it is.
    const auto failureOf = [&](const QRBFileHop::detail::AfterWrite& change) {
        return hoppedWith(session, {.fromClips = 1, .afterWrite = change}).failure;
    };
    EXPECT_THAT(failureOf(kChanges[0].second), HasSubstr("QRB persisted byte count changed: "));
    EXPECT_THAT(failureOf(kChanges[3].second), HasSubstr("QRB persisted SHA-256 changed: "));
    EXPECT_THAT(failureOf(kChanges[4].second), HasSubstr("Could not reopen QRB file-hop destination"));
    EXPECT_THAT(failureOf(kChanges[5].second), HasSubstr("Could not measure QRB file-hop destination"));
    EXPECT_EQ(failureOf(kChanges[6].second), "");
}

TEST(QRBFileHop, RecordsTheVersionTheDocumentWasWrittenIn) {
    QRBSession session = smallSession();
    QRBSurroundSourceOwner owner;
    for (int index = 0; index < 14; ++index) {
        owner.lanes.push_back({.index = index});
    }
    session.tracks[0].surroundPan.push_back(
        QRBSurroundPan{.sourceState = QRBSurroundSourceState{.destinationFormat = "5.1", .owners = {owner}}});
    TemporaryFolder folder;
    const auto result = QRBFileHop::hop(session, std::nullopt, folder.path() / ".v4.vantrel.qrb");
    EXPECT_EQ(nlohmann::json::parse(fileText(result.hopFile))["qrb"], 4);
    EXPECT_EQ(result.receipt.qrbVersion, 4);
}

TEST(QRBFileHop, RefusesAnExistingDestinationBeforeDoingAnything) {
    TemporaryFolder folder;
    const fs::path destination = folder.path() / "taken";
    fs::create_directories(destination / "inside");
    QRBSession unencodable = makeDefaultQRBSession();
    unencodable.sampleRate = 0;
    try {
        QRBFileHop::hop(unencodable, std::nullopt, destination);
        FAIL() << "no error";
    } catch (const HopError& e) {
        EXPECT_EQ(e.code, HopError::Code::destinationExists);
        EXPECT_EQ(std::string(e.what()), "QRB file-hop destination already exists: " + destination.string());
    }
    EXPECT_EQ(folder.names(), (std::set<std::string>{"taken", "taken/inside"}));
}

TEST(QRBFileHop, CreatesMissingFoldersAndLeavesNothingWhenTheSessionIsRefused) {
    TemporaryFolder folder;
    const fs::path destination = folder.path() / "a" / "b" / ".x.vantrel.qrb";
    EXPECT_NO_THROW(QRBFileHop::hop(smallSession(), std::nullopt, destination));
    EXPECT_TRUE(fs::is_regular_file(destination));

    QRBSession refused = smallSession();
    refused.tracks[0].clips[0].end = -1;
    const fs::path other = folder.path() / "c" / ".y.vantrel.qrb";
    EXPECT_THROW(QRBFileHop::hop(refused, std::nullopt, other), QRBSerialization::QRBError);
    EXPECT_TRUE(fs::is_directory(folder.path() / "c"));
    EXPECT_TRUE(fs::is_empty(folder.path() / "c"));
}

TEST(QRBFileHop, AFailureAfterTheWriteDeletesTheDocumentAndReportsTheFailure) {
    struct Case {
        const char* name;
        QRBFileHop::detail::ReadBack readBack;
        std::string wantPrefix;
    };
    const Case kCases[] = {
        {"cannot reopen", [](const fs::path&) -> std::string { throw HopError::destinationNotReadable("/x", false); },
         "Could not reopen QRB file-hop destination for reading back: /x"},
        {"cannot measure", [](const fs::path&) -> std::string { throw HopError::destinationNotReadable("/x", true); },
         "Could not measure QRB file-hop destination: /x"},
        {"shorter", [](const fs::path& p) { std::string t = QRBFileHop::readBack(p); t.pop_back(); return t; },
         "QRB persisted byte count changed: "},
        {"changed byte", [](const fs::path& p) { std::string t = QRBFileHop::readBack(p); t[t.size() / 2] ^= 1; return t; },
         "QRB persisted SHA-256 changed: "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        try {
            QRBFileHop::detail::hop(smallSession(), std::nullopt, folder.path() / ".s.vantrel.qrb", c.readBack);
            ADD_FAILURE() << "no error";
        } catch (const HopError& e) {
            EXPECT_THAT(e.what(), testing::StartsWith(c.wantPrefix));
        }
        EXPECT_TRUE(folder.names().empty()) << "the hidden document stayed behind";
    }
}

TEST(QRBFileHop, NamesTheCountsAndDigestsOfAChangedDocument) {
    TemporaryFolder folder;
    std::string written;
    try {
        QRBFileHop::detail::hop(smallSession(), std::nullopt, folder.path() / ".s.vantrel.qrb", [&](const fs::path& p) {
            written = QRBFileHop::readBack(p);
            return written + " ";
        });
        FAIL() << "no error";
    } catch (const HopError& e) {
        EXPECT_EQ(std::string(e.what()), "QRB persisted byte count changed: " + std::to_string(written.size() + 1) +
                                             ", expected " + std::to_string(written.size()));
    }
    try {
        QRBFileHop::detail::hop(smallSession(), std::nullopt, folder.path() / ".t.vantrel.qrb", [&](const fs::path& p) {
            written = QRBFileHop::readBack(p);
            std::string changed = written;
            changed[0] = ' ';
            return changed;
        });
        FAIL() << "no error";
    } catch (const HopError& e) {
        std::string changed = written;
        changed[0] = ' ';
        EXPECT_EQ(std::string(e.what()), "QRB persisted SHA-256 changed: " + QRBFileHop::sha256Hex(changed) +
                                             ", expected " + QRBFileHop::sha256Hex(written));
    }
}

// The hop of a session given up holds no copy of the text it wrote: it checks
// the file against the text's length and digest. A file changed between the
// write and the read-back is refused, named, and deleted.
TEST(QRBFileHop, ASessionGivenUpIsReadBackFromTheFileAsItStands) {
    const auto rewrite = [](const fs::path& file, const std::function<void(std::string&)>& change) {
        std::string text = fileText(file);
        change(text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    const std::string written = fileText(QRBFileHop::hop(smallSession(), std::nullopt,
                                                         TemporaryFolder().path() / ".w.vantrel.qrb").hopFile);
    std::string flipped = written;
    flipped[flipped.size() / 2] ^= 1;
    struct Case {
        const char* name;
        QRBFileHop::detail::AfterWrite change;
        std::string want;
    };
    const Case kCases[] = {
        {"one byte shorter", [&](const fs::path& p) { rewrite(p, [](std::string& t) { t.pop_back(); }); },
         "QRB persisted byte count changed: " + std::to_string(written.size() - 1) + ", expected " +
             std::to_string(written.size())},
        {"one byte longer", [&](const fs::path& p) { rewrite(p, [](std::string& t) { t += ' '; }); },
         "QRB persisted byte count changed: " + std::to_string(written.size() + 1) + ", expected " +
             std::to_string(written.size())},
        {"emptied", [&](const fs::path& p) { rewrite(p, [](std::string& t) { t.clear(); }); },
         "QRB persisted byte count changed: 0, expected " + std::to_string(written.size())},
        {"one bit changed", [&](const fs::path& p) { rewrite(p, [](std::string& t) { t[t.size() / 2] ^= 1; }); },
         "QRB persisted SHA-256 changed: " + QRBFileHop::sha256Hex(flipped) + ", expected " +
             QRBFileHop::sha256Hex(written)},
        {"removed", [](const fs::path& p) { fs::remove(p); },
         "Could not reopen QRB file-hop destination for reading back: "},
        {"a folder in its place", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); },
         "Could not measure QRB file-hop destination: "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path destination = folder.path() / ".s.vantrel.qrb";
        try {
            QRBFileHop::detail::hopLettingGo(smallSession(), std::nullopt, destination, c.change);
            ADD_FAILURE() << "no error";
        } catch (const HopError& e) {
            EXPECT_THAT(e.what(), testing::StartsWith(c.want));
        }
        if (fs::is_directory(destination)) {
            fs::remove(destination);
        }
        EXPECT_TRUE(folder.names().empty()) << "the hidden document stayed behind";
    }
    // Untouched, the same hop succeeds.
    TemporaryFolder folder;
    const auto result = QRBFileHop::detail::hopLettingGo(smallSession(), std::nullopt, folder.path() / ".s.vantrel.qrb",
                                                         [](const fs::path&) {});
    EXPECT_EQ(fileText(result.hopFile), written);
}

// A document read back is the file's bytes and their checksum, read in as far as
// asked; pages let go come back whole with readAgain; a file shortened after a
// part was read in leaves that part as it was read (with a mapping of the file,
// a shortened file made every later read of its lost pages a SIGBUS), and
// reading in further names the change.
TEST(QRBFileHop, APersistedDocumentHoldsTheTextAsReadWhateverHappensToTheFile) {
    const std::size_t kMegabyte = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> releases;  // releaseBefore, in order
    };
    const Case kCases[] = {
        {"empty", 0, {0, 5 * kMegabyte}},
        {"one byte", 1, {1, 2 * kMegabyte}},
        {"a few pages", 3 * 4096 + 17, {4096, 3 * kMegabyte}},
        {"several megabytes, let go in steps", 9 * kMegabyte + 123, {kMegabyte, 4 * kMegabyte + 5, 8 * kMegabyte}},
        {"several megabytes, let go past the end", 5 * kMegabyte + 1, {20 * kMegabyte}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path file = folder.path() / "doc.qrb";
        std::string text(c.size, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        }
        std::ofstream(file, std::ios::binary) << text;
        const std::uint64_t key = QRBFileHop::detail::TextChecksum::randomKey();
        QRBFileHop::detail::TextChecksum expected(key);
        expected.update(text);
        QRBFileHop::detail::PersistedDocument document(file, static_cast<std::int64_t>(text.size()), key);
        ASSERT_EQ(document.text().size(), text.size());
        EXPECT_EQ(document.text().find_first_not_of('\0'), std::string_view::npos) << "nothing read in yet";
        document.readAhead(text.size() / 2);
        EXPECT_TRUE(document.text().substr(0, text.size() / 2) == std::string_view(text).substr(0, text.size() / 2));
        EXPECT_EQ(document.text().find_first_not_of('\0', text.size() / 2), std::string_view::npos)
            << "read in past what was asked";
        EXPECT_EQ(document.finishReading(), expected.value());
        EXPECT_TRUE(document.text() == text);
        for (const std::size_t offset : c.releases) {
            document.releaseBefore(offset);
            const std::size_t kept = std::min(offset, text.size()) / 4096 * 4096;
            EXPECT_TRUE(document.text().substr(kept) == std::string_view(text).substr(kept))
                << "past what was let go before " << offset;
        }
        document.readAgain();
        EXPECT_TRUE(document.text() == text) << "read again";
        EXPECT_EQ(document.finishReading(), expected.value());

        // Shortened by another process: the text read stays; reading the file now sees the change.
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(text.size() / 3)), 0);
        EXPECT_TRUE(document.text() == text) << "after the file was shortened";
        std::string now(text.size() + 1, '\0');
        EXPECT_EQ(document.readAt(0, now.data(), now.size()), text.size() / 3);
        try {
            document.readAgain();
            if (text.size() / 3 != text.size()) ADD_FAILURE() << "no error reading a shortened file again";
        } catch (const HopError& e) {
            EXPECT_EQ(e.code, HopError::Code::persistedByteCountChanged);
            EXPECT_EQ(e.actual, std::to_string(text.size() / 3));
        }
    }
    // Shortened, lengthened or changed while it is read in: named as it stands.
    const std::string text(3 * kMegabyte, 'q');
    struct Change {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string want;
    };
    const Change kChanges[] = {
        {"shortened past what was read in", [&](const fs::path& p) { ASSERT_EQ(::truncate(p.c_str(), 2 * kMegabyte), 0); },
         "QRB persisted byte count changed: " + std::to_string(2 * kMegabyte) + ", expected " +
             std::to_string(text.size())},
        {"lengthened", [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "zz"; },
         "QRB persisted byte count changed: " + std::to_string(text.size() + 2) + ", expected " +
             std::to_string(text.size())},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path file = folder.path() / "doc.qrb";
        std::ofstream(file, std::ios::binary) << text;
        QRBFileHop::detail::PersistedDocument document(file, static_cast<std::int64_t>(text.size()), 1);
        document.readAhead(kMegabyte);
        c.change(file);
        try {
            document.finishReading();
            ADD_FAILURE() << "no error";
        } catch (const HopError& e) {
            EXPECT_EQ(std::string(e.what()), c.want);
        }
        EXPECT_TRUE(document.text().substr(0, kMegabyte) == std::string_view(text).substr(0, kMegabyte));
    }
    TemporaryFolder folder;
    const fs::path file = folder.path() / "doc.qrb";
    std::ofstream(file, std::ios::binary) << "0123456789";
    struct Refusal {
        fs::path path;
        std::int64_t expected;
        HopError::Code code;
        std::string want;
    };
    const Refusal kRefusals[] = {
        {folder.path() / "gone.qrb", 10, HopError::Code::destinationNotReadable,
         "Could not reopen QRB file-hop destination"},
        {folder.path(), 10, HopError::Code::destinationNotReadable, "Could not measure QRB file-hop destination"},
        {file, 11, HopError::Code::persistedByteCountChanged, "QRB persisted byte count changed: 10, expected 11"},
        {file, 9, HopError::Code::persistedByteCountChanged, "QRB persisted byte count changed: 10, expected 9"},
    };
    for (const auto& r : kRefusals) {
        try {
            QRBFileHop::detail::PersistedDocument document(r.path, r.expected, 1);
            ADD_FAILURE() << "no error for " << r.path << " expecting " << r.expected;
        } catch (const HopError& e) {
            EXPECT_EQ(e.code, r.code);
            EXPECT_THAT(e.what(), testing::StartsWith(r.want));
        }
    }
}

// A hop file changed by another process while it is read back, while the
// session is decoded from it and proved against it: a named error and no
// document left, never a crash, nor a hop that passes with a file that no
// longer holds the session.
TEST(QRBFileHop, AHopFileChangedWhileItIsDecodedIsRefusedByName) {
    const QRBSession session = QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 40'000});
    TemporaryFolder scratch;
    const std::string written = fileText(QRBFileHop::hop(session, std::nullopt, scratch.path() / ".w.vantrel.qrb").hopFile);
    ASSERT_GT(written.size(), std::size_t{5} << 20) << "more than a step of the reading's progress";
    const auto resize = [](const fs::path& file, std::size_t size) {
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);
    };
    std::string flipped = written;
    flipped[flipped.size() - 100] ^= 1;
    struct Case {
        const char* name;
        QRBFileHop::detail::AfterWrite change;
        std::string want;
    };
    const Case kCases[] = {
        {"shortened to a third", [&](const fs::path& p) { resize(p, written.size() / 3); },
         "QRB persisted byte count changed: " + std::to_string(written.size() / 3) + ", expected " +
             std::to_string(written.size())},
        {"emptied", [&](const fs::path& p) { resize(p, 0); },
         "QRB persisted byte count changed: 0, expected " + std::to_string(written.size())},
        {"lengthened", [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << ' '; },
         "QRB persisted byte count changed: " + std::to_string(written.size() + 1) + ", expected " +
             std::to_string(written.size())},
        {"one bit changed near the end",
         [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << flipped; },
         "QRB persisted SHA-256 changed: " + QRBFileHop::sha256Hex(flipped) + ", expected " +
             QRBFileHop::sha256Hex(written)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path destination = folder.path() / ".s.vantrel.qrb";
        try {
            QRBFileHop::detail::hopLettingGo(QRBSession(session), std::nullopt, destination, nullptr, c.change);
            ADD_FAILURE() << "no error";
        } catch (const HopError& e) {
            EXPECT_EQ(std::string(e.what()), c.want);
        }
        EXPECT_TRUE(folder.names().empty()) << "the hidden document stayed behind";
    }
}

TEST(QRBFileHop, ReadBackReportsAFileItCannotOpen) {
    TemporaryFolder folder;
    const fs::path missing = folder.path() / "gone.qrb";
    try {
        QRBFileHop::readBack(missing);
        FAIL() << "no error";
    } catch (const HopError& e) {
        EXPECT_EQ(e.code, HopError::Code::destinationNotReadable);
        EXPECT_EQ(std::string(e.what()), "Could not reopen QRB file-hop destination for reading back: " + missing.string());
    }
}

// The check that spares reading the document back whole: any difference,
// also one in a later piece than the first, sends the hop to the full read.
TEST(QRBFileHop, TheComparisonWithTheWrittenTextSeesEveryDifference) {
    TemporaryFolder folder;
    std::string text(std::size_t{3} << 20, 'a');
    text.back() = 'z';
    const fs::path file = folder.path() / "doc.qrb";
    {
        std::FILE* stream = std::fopen(file.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fclose(stream);
    }
    EXPECT_TRUE(QRBFileHop::detail::holdsExactly(file, text));
    std::string later = text;
    later[(std::size_t{2} << 20) + 5] = 'b';
    EXPECT_FALSE(QRBFileHop::detail::holdsExactly(file, later));
    EXPECT_FALSE(QRBFileHop::detail::holdsExactly(file, text.substr(0, text.size() - 1)));
    EXPECT_FALSE(QRBFileHop::detail::holdsExactly(file, text + "z"));
    EXPECT_FALSE(QRBFileHop::detail::holdsExactly(file, ""));
    try {
        QRBFileHop::detail::holdsExactly(folder.path() / "gone.qrb", text);
        FAIL() << "no error";
    } catch (const HopError& e) {
        EXPECT_EQ(e.code, HopError::Code::destinationNotReadable);
    }
}

TEST(QRBFileHop, MeasuresDocumentsOf2GiBAndMore) {
    // A sparse file: its size is 3 GiB without using the disk.
    TemporaryFolder folder;
    const fs::path big = folder.path() / "big.qrb";
    const std::int64_t size = (std::int64_t{3} << 30) + 7;
    std::ofstream(big).close();
    fs::resize_file(big, static_cast<std::uintmax_t>(size));
    PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(big, "rb"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(QRBFileHop::detail::measure(stream.get(), big.string()), size);
    EXPECT_EQ(std::ftell(stream.get()), 0);
}

TEST(QRBFileHop, DigestsAreLowerCaseHex) {
    EXPECT_EQ(QRBFileHop::sha256Hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(QRBFileHop::sha256Hex(std::string_view()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(QRBSemanticAudit, EquivalenceFollowsDifferencesThenNormalisationThenDigests) {
    QRBSemanticAudit::Comparison comparison{.before = {.sha256 = "a"}, .after = {.sha256 = "b"}};
    EXPECT_FALSE(comparison.isEquivalent());
    comparison.volatileIdentitiesNormalized = true;
    EXPECT_TRUE(comparison.isEquivalent());
    comparison.differences.push_back({.path = "$.session.tracks[0].name", .beforeKind = "string", .afterKind = "number"});
    EXPECT_FALSE(comparison.isEquivalent());
    comparison = {.before = {.sha256 = "a"}, .after = {.sha256 = "a"}};
    EXPECT_TRUE(comparison.isEquivalent());
}

}  // namespace
