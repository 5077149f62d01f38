/*
 * Tests how a source project is loaded for conversion: choosing the reader, checking readability
 * and cancellation, and handing the session on. The load tests run on fake services that note
 * their calls in a shared Recorder, which also holds the session the fakes read, so a test sets it
 * before loading and looks at the calls afterwards. Failing services are swapped in to check the
 * out-of-memory message. The remaining tests call single steps directly: origin times, replacement
 * checks and the search for missing media.
 */
#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"
#include "VantrelConversionOrchestration/ProductionSourceReadability.h"
#include "VantrelConversionOrchestration/tests/FakeConversionServices.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Model/QRBMediaIdentityError.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace ProductionQRBSourceOrchestrator;
using FakeConversionServices::Recorder;
using testing::HasSubstr;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    WaveTestFiles::writeFile(file, WaveTestFiles::Bytes(4, std::byte{'x'}));
}

QRBPoolFile poolFile(std::optional<std::string> id, const fs::path& path) {
    QRBPoolFile file;
    file.id = std::move(id);
    file.path = path.string();
    return file;
}

// The identity must be one that QRBMediaIdentity::make accepts, as its result is dereferenced.
// nullopt means that there is no override, which differs from an override to an empty path.
std::optional<std::string> overrideOf(const QRBSession& session, const std::string& identity) {
    const auto found = session.mediaPathOverrides.find(*QRBMediaIdentity::make(identity));
    return found == session.mediaPathOverrides.end() ? std::nullopt : std::optional(found->second);
}

class ProductionQRBSourceOrchestratorTest : public testing::Test {
protected:
    WaveTestFiles::TemporaryFolder folder;
    // Has to stay declared before services: members are initialised in declaration order, and the
    // fake services are built from this pointer.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    ConversionServices services = FakeConversionServices::make(recorder);

    // Lists the source as its own linked source, which puts it under the readability check; the
    // test with Missing.ptx relies on that.
    ProductionQRBSourceRequest request(const fs::path& source, const fs::path& target) {
        return ProductionQRBSourceRequest{.sourceURL = source, .targetURL = target, .linkedSources = {source}};
    }
};

// Compares the recorded calls of each load, then tries two names that no reader takes. The
// capitals in Song.RPP and Out.PTX show that case does not matter for the source or for the
// target.
TEST_F(ProductionQRBSourceOrchestratorTest, PicksTheReaderByTheLowerCasedExtension) {
    const fs::path reaper = folder / "Song.RPP";
    const fs::path proTools = folder / "Song.ptx";
    const fs::path wave = folder / "Song.wav";
    for (const fs::path& file : {reaper, proTools, wave})
        touch(file);
    // Despite the name, clipsAndMedia is the one switch turned off.
    TrackDataOptions skipEverything;
    skipEverything.clipsAndMedia = false;
    // One pool file is enough to see the filter at work: it stays in the REAPER result and is gone
    // from the Pro Tools one.
    recorder->session.poolFiles = {poolFile("id-1", folder / "gone.wav")};

    auto reaperRequest = request(reaper, folder / "Out.PTX");
    reaperRequest.trackData = skipEverything;
    const auto fromREAPER = loadProductionSource(reaperRequest, services);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"readREAPER", "handOff"}));
    EXPECT_EQ(recorder->importTarget, SessionFormat::ptx);
    EXPECT_EQ(recorder->importTrackData, skipEverything) << "the REAPER import takes trackData when no import options are given";
    EXPECT_EQ(fromREAPER.boundary->session().poolFiles.size(), 1u) << "a REAPER session is not filtered";

    recorder->calls.clear();
    auto proToolsRequest = request(proTools, folder / "Out.rpp");
    proToolsRequest.trackData = skipEverything;
    const auto fromProTools = loadProductionSource(proToolsRequest, services);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"readProTools", "handOff"}));
    EXPECT_TRUE(fromProTools.boundary->session().poolFiles.empty()) << "the track-data filter did not run";

    recorder->calls.clear();
    loadForInspection({.sourceURL = reaper, .targetURL = folder / "Out.rpp"}, services);
    EXPECT_EQ(recorder->importTarget, std::nullopt);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"readREAPER", "audit"}))
        << "a read-only load audits its document in memory instead of writing it";

    // Both refused files exist, so the error has to come from the extension and not from the
    // readability check.
    const fs::path noExtension = folder / "Song";
    touch(noExtension);
    const std::pair<fs::path, const char*> refused[] = {
        {wave, "Unsupported production source format: .wav"},
        {noExtension, "Unsupported production source format: the file name has no extension; "
                      "the engine reads .rpp, .ptx, .cpr and .npr files."},
    };
    for (const auto& [source, message] : refused) {
        SCOPED_TRACE(source.filename().string());
        try {
            loadProductionSource(request(source, folder / "Out.rpp"), services);
            FAIL() << "a file of no project format was read as a session";
        } catch (const SourceError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// Three loads must fail early, and the empty call list at the end shows that none of them reached
// a reader or the hand-off.
TEST_F(ProductionQRBSourceOrchestratorTest, ChecksReadabilityAndCancellationBeforeReading) {
    const fs::path missing = folder / "Missing.ptx";
    try {
        loadProductionSource(request(missing, folder / "Out.rpp"), services);
        FAIL() << "an unreadable source was loaded";
    } catch (const ProductionSourceReadability::UnreadableSources& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Some source files that preflight reported as linked cannot be opened:\n\nMissing.ptx\n\n"
                  "Choose the project/media folder again or use Relink, then retry.");
    }
    const fs::path source = folder / "Song.ptx";
    touch(source);
    ConversionCancellationToken token;
    token.cancel();
    auto cancelled = request(source, folder / "Out.rpp");
    cancelled.cancellationToken = &token;
    EXPECT_THROW(loadProductionSource(cancelled, services), ConversionCancellationError);
    EXPECT_THROW(loadForInspection({.sourceURL = source, .targetURL = folder / "Out.rpp", .cancellationToken = &token},
                                   services),
                 ConversionCancellationError);
    EXPECT_TRUE(recorder->calls.empty());
}

// Services that run out of memory, as a huge source would make them.
class ExhaustedReader : public SourceReader {
public:
    SourceReadResult read(const SourceReadRequest&) const override { throw std::bad_alloc(); }
};

// A reader whose file's bytes do not fit in memory.
class ExhaustedFileReader : public SourceReader {
public:
    SourceReadResult read(const SourceReadRequest& request) const override {
        // Here the shortage arrives as a file failure with ENOMEM and not as std::bad_alloc, and
        // the test expects the same kind of message for both. The 1,572,864 bytes match the size
        // of the file the test writes.
        throw PlatformFileIO::Failure(PlatformFileIO::Failure::Kind::readFailed, request.file.string(), ENOMEM,
                                      "not enough memory for its 1572864 bytes");
    }
};

class ExhaustedHandOff : public QRBHandOff {
public:
    std::shared_ptr<QRBBoundaryHandle> handOff(QRBSession, const std::optional<std::string>&, const fs::path&,
                                               const ConversionCancellationToken*) const override {
        throw std::bad_alloc();
    }
    std::shared_ptr<QRBBoundaryHandle> audit(QRBSession, const ConversionCancellationToken*) const override {
        throw std::bad_alloc();
    }
};

// Swaps one failing service into a new set of fakes for each case, so that no failure carries
// over, and compares the whole message: path, size and the step under way.
TEST_F(ProductionQRBSourceOrchestratorTest, RunningOutOfMemoryNamesTheFileAndTheStep) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(ConversionServices&)> exhaust;
        std::string step;
    };
    const Case cases[] = {
        {"reading a Pro Tools session", "Big.ptx",
         [](ConversionServices& s) { s.sourceReaders[SessionFormat::ptx] = std::make_shared<ExhaustedReader>(); },
         "reading the Pro Tools session"},
        {"reading a Nuendo project", "Big.npr",
         [](ConversionServices& s) { s.sourceReaders[SessionFormat::npr] = std::make_shared<ExhaustedReader>(); },
         "reading the Cubase or Nuendo project"},
        {"reading a Cubase project's bytes", "Big.cpr",
         [](ConversionServices& s) { s.sourceReaders[SessionFormat::cpr] = std::make_shared<ExhaustedFileReader>(); },
         "reading the Cubase or Nuendo project"},
        {"handing over", "Big.rpp", [](ConversionServices& s) { s.qrbHandOff = std::make_shared<ExhaustedHandOff>(); },
         "writing the interchange document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / c.file;
        // The first bytes are those of the format, so that the file reaches its reader.
        WaveTestFiles::Bytes bytes(3 * 1024 * 1024 / 2, std::byte{'x'});
        const std::string head = source.extension() == ".ptx"   ? std::string("\x03")
                                 : (source.extension() == ".npr" || source.extension() == ".cpr") ? std::string("RIFF")
                                                                : std::string("<REAPER_PROJECT 0.1\n");
        for (std::size_t i = 0; i < head.size(); ++i) bytes[i] = static_cast<std::byte>(head[i]);
        WaveTestFiles::writeFile(source, bytes);
        ConversionServices exhausted = FakeConversionServices::make(recorder);
        c.exhaust(exhausted);
        try {
            // A .cpr source gets an rpp target and the others a cpr one, so that no case converts
            // a file to its own format.
            const fs::path target = folder / (source.extension() == ".cpr" ? "Out.rpp" : "Out.cpr");
            loadProductionSource(request(source, target), exhausted);
            FAIL() << "no error";
        } catch (const OutOfMemoryError& error) {
            // The file holds 3 * 1024 * 1024 / 2 = 1,572,864 bytes, which the message gives as 1.5
            // MB.
            EXPECT_EQ(std::string(error.what()),
                      "Not enough memory to load " + source.string() + " (1.5 MB): the engine ran out while " + c.step + ".");
        }
    }
}

// Five files are named and the rest counted: 5 missing files add no tail, 6 add "1 more" and 12
// add "7 more".
TEST(ProductionSourceReadability, NamesAtMostFiveFilesByName) {
    struct Case {
        std::size_t missing;
        std::string tail;
    };
    // The literals are split after \xA6 because a hex escape takes in all hex digits that follow,
    // and the first letter of "and" would be one of them.
    for (const Case& c : {Case{5, ""}, Case{6, "\n\xE2\x80\xA6" "and 1 more"}, Case{12, "\n\xE2\x80\xA6" "and 7 more"}}) {
        SCOPED_TRACE(c.missing);
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < c.missing; ++i)
            files.push_back(fs::path("/no/such/folder") / ("f" + std::to_string(i) + ".wav"));
        // The first file is given twice and may be neither counted nor named again: 6 missing
        // files make a list of 7, yet the tail still says 1 more.
        files.push_back(files.front());
        try {
            ProductionSourceReadability::requireReadable(files);
            FAIL() << "missing files passed";
        } catch (const ProductionSourceReadability::UnreadableSources& error) {
            EXPECT_EQ(error.files.size(), c.missing);
            EXPECT_EQ(std::string(error.what()),
                      "Some source files that preflight reported as linked cannot be opened:\n\n"
                      "f0.wav\nf1.wav\nf2.wav\nf3.wav\nf4.wav" + c.tail +
                          "\n\nChoose the project/media folder again or use Relink, then retry.");
        }
    }
    EXPECT_NO_THROW(ProductionSourceReadability::requireReadable({}));
}

// The five pool files stand for a time reference, none, a file that is no wave, no file at all,
// and an origin already set.
TEST_F(ProductionQRBSourceOrchestratorTest, FillsOriginTimesFromTheBextTimeReference) {
    using namespace WaveTestFiles;
    const fs::path timed = folder / "timed.wav";
    // 172,800,000 samples at 48,000 per second are 3,600 s, the origin expected below.
    writeFile(timed, pcmWave(1, 48000, 16, {0, 0}, {chunk("bext", bextBody(172'800'000))}));
    const fs::path untimed = folder / "untimed.wav";
    writeFile(untimed, pcmWave(1, 48000, 16, {0, 0}));
    const fs::path notAudio = folder / "notes.wav";
    writeFile(notAudio, ascii("not a wave file"));

    QRBSession session;
    session.poolFiles = {poolFile("a", timed), poolFile("b", untimed), poolFile("c", notAudio),
                         poolFile("d", folder / "missing.wav"), poolFile("e", timed)};
    // The same timed file with an origin of its own: 12.5 must stay and not become 3,600.
    session.poolFiles[4].originSeconds = 12.5;
    fillPoolFileOrigins(session);
    EXPECT_EQ(session.poolFiles[0].originSeconds, 3600.0);
    EXPECT_EQ(session.poolFiles[1].originSeconds, std::nullopt);
    EXPECT_EQ(session.poolFiles[2].originSeconds, std::nullopt);
    EXPECT_EQ(session.poolFiles[3].originSeconds, std::nullopt);
    EXPECT_EQ(session.poolFiles[4].originSeconds, 12.5);
}

// Passes three wrong replacements at once, each wrong in its own way: the message must list them
// together and not stop at the first.
TEST_F(ProductionQRBSourceOrchestratorTest, RefusesWrongReplacementsWithEveryFault) {
    using namespace WaveTestFiles;
    const fs::path replacement = folder / "replacement.wav";
    writeFile(replacement, pcmWave(1, 48000, 16, {0}));
    // Neither the extension nor the four x bytes point to a media kind, and that counts as a
    // mismatch with a wave file.
    const fs::path undecided = folder / "replacement.xyz";
    touch(undecided);
    QRBSession session;
    session.poolFiles = {poolFile("id-audio", folder / "old.wav"), poolFile("id-video", folder / "old.mov")};

    EXPECT_NO_THROW(validateMediaPathOverrides({}, session));
    EXPECT_NO_THROW(validateMediaPathOverrides({{"id-audio", replacement}}, session));
    try {
        validateMediaPathOverrides({{"id-audio", undecided},
                                    {"id-unknown", replacement},
                                    {"id-video", folder / "nothing.mov"}},
                                   session);
        FAIL() << "wrong replacements passed";
    } catch (const QRBMediaIdentityError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Media source identity is ambiguous for source relink overrides; no output was written.\n"
                  "replacement media kind does not match old.wav: " + undecided.string() + "\n" +
                      "unknown media identity: id-unknown\n"
                      "replacement is missing or unreadable: " + (folder / "nothing.mov").string());
    }
}

TEST_F(ProductionQRBSourceOrchestratorTest, FindsMissingMediaByNameInTheProjectFolder) {
    const fs::path project = folder / "Project" / "Song.rpp";
    touch(project);
    touch(folder / "Project" / "Audio" / "kick.wav");
    // These names differ in case alone and lie in two folders. They count as one name, which makes
    // snare ambiguous.
    touch(folder / "Project" / "A" / "snare.wav");
    touch(folder / "Project" / "B" / "SNARE.wav");
    touch(folder / "Project" / ".hidden" / "hat.wav");
    touch(folder / "Project" / ".tom.wav");
    fs::create_directories(folder / "Project" / "clap.wav");
    touch(folder / "Project" / "Audio" / "bass.wav");
    touch(folder / "Project" / "Audio" / "keys.wav");
    touch(folder / "Project" / "Audio" / "\xC3\xA9t\xC3\xA9.wav");  // "été.wav"

    // The folder holds more entries than there are missing files, then fewer
    // (with files of names it does not hold, some of them not ASCII).
    for (const int extra : {0, 30}) {
        SCOPED_TRACE(extra);
        // The project folder holds 14 entries in all. The session has 9 pool files in the first
        // round and 39 in the second, so the two rounds lie on either side of that number.
        QRBSession session;
        // Kick.WAV comes with a Windows path, so the name has to be split at backslashes and
        // matched without regard to case. The entry for bass.wav has a file to find but no id to
        // store an override under.
        session.poolFiles = {poolFile("kick", "C:\\Old\\Kick.WAV"), poolFile("snare", "/old/snare.wav"),
                             poolFile("hat", "/old/hat.wav"),       poolFile("tom", "/old/.tom.wav"),
                             poolFile("clap", "/old/clap.wav"),     poolFile(std::nullopt, "/old/bass.wav"),
                             poolFile("keys", "/old/keys.wav"),     poolFile("kept", "/old/kick.wav"),
                             poolFile("ete", "/old/\xC3\x89T\xC3\x89.WAV")};
        for (int i = 0; i < extra; ++i) {
            // Even numbers give ASCII names and odd ones begin with é. None of them is in the
            // folder, so the overrides expected below are the same in both rounds.
            const std::string name = (i % 2 == 0 ? "extra " : "\xC3\xA9xtra ") + std::to_string(i) + ".wav";
            session.poolFiles.push_back(poolFile("extra" + std::to_string(i), "/old/" + name));
        }
        // Set before the search, which must leave it alone even though the old path's name,
        // kick.wav, has a match in the folder.
        session.setMediaPathOverride(*QRBMediaIdentity::make("kept"), "/chosen/by/host.wav");
        searchSourceFolder(session, project, {"keys.wav"});

        EXPECT_EQ(overrideOf(session, "kick"), (folder / "Project" / "Audio" / "kick.wav").string());
        EXPECT_EQ(overrideOf(session, "snare"), std::nullopt) << "two files of one name are never guessed between";
        EXPECT_EQ(overrideOf(session, "hat"), std::nullopt) << "hidden folders are not searched";
        EXPECT_EQ(overrideOf(session, "tom"), std::nullopt) << "hidden files are not matched";
        EXPECT_EQ(overrideOf(session, "clap"), std::nullopt) << "a folder is not a media file";
        EXPECT_EQ(overrideOf(session, "keys"), std::nullopt) << "names covered by path overrides are not searched";
        EXPECT_EQ(overrideOf(session, "kept"), "/chosen/by/host.wav");
        // The pool file has the name in capitals and the folder in small letters, so case folding
        // has to reach beyond ASCII to É and é.
        EXPECT_EQ(overrideOf(session, "ete"), (folder / "Project" / "Audio" / "\xC3\xA9t\xC3\xA9.wav").string());
        // These are kick, kept and ete. The count also catches an override for bass.wav or for one
        // of the extra names, which are not checked one by one.
        EXPECT_EQ(session.mediaPathOverrides.size(), 3u);
    }
}

}  // namespace
