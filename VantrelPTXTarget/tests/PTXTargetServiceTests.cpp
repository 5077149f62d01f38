/*
 * Drives the PTX target from a prepared document to a written session, and checks what is left on
 * disk at each point where it can stop. Most tests take the request of the fixture, add a template
 * pack and an assembler, call materialize and compare the target folder with a listing taken
 * before. A recording assembler stands in for the builder where only the steps around it matter,
 * and the real builder is used where the written file is read back. The last group calls the media
 * pipeline directly for loop tiling and for merged channel files. Requests hold plain pointers to
 * their pack and assembler, so both must outlive the call.
 */
#include "VantrelPTXTarget/PTXTargetService.h"

#include "VantrelPTXTarget/PTXDonorTemplates.h"
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/PTXStandaloneMedia.h"
#include "VantrelPTXTarget/PTXTargetDiagnostics.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace WaveTestFiles;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const char* const kMono48 = "wavinfo__wavinfo Test Project - Audio - Mono.wav";  // 48 kHz, 48000 frames
const char* const kVox44 = "lordB8r-reaper__Vox - 001-01.wav";                   // 44.1 kHz

// Every entry under a folder, recursively, as paths relative to it.
std::vector<std::string> listing(const fs::path& folder) {
    // The iterator gives entries in no fixed order, so the result is sorted to make two listings
    // comparable. It throws if the folder does not exist, and it compares names only: changed
    // content in a file of the same name would not show.
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

const TemplatePack& harvestedPack() {
    // Harvested once on first use and kept until the program ends, which lets tests hand out
    // pointers to it without keeping a copy. The fixed time stamp keeps the harvest from depending
    // on the clock.
    static const TemplatePack pack = [] {
        const std::vector<fs::path> empty{PTXWriteFixtures::emptySessions2022().front()};
        return PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    }();
    return pack;
}

// A pack holding every template the session description needs: a real empty
// session (the preflight runs the builder's checks on it), the others bytes that
// are never spliced here.
TemplatePack completePack(const PTXSessionSpec& spec, const std::vector<QRBPoolFile>& poolFiles) {
    TemplatePack pack = harvestedPack();
    pack.name = "test pack";
    // Only ids the harvested pack lacks get a one-byte placeholder, so the real empty session
    // stays in place. The required ids depend on the tracks and the pool, so the pack must be made
    // after the last change to either.
    for (const std::string& id : PTXDonorTemplates::requiredTemplateIDs(spec, poolFiles))
        if (!TemplatePacks::find(pack, id)) pack.templates.push_back(TemplatePackEntry{.id = id, .bytes = {std::byte{1}}});
    return pack;
}

// Returns 10,000 bytes whose header carries the key 7, and hands back `key`.
class FixedAssembler : public PTXSessionAssembler {
public:
    // `key` changes only the key handed back, never the header byte. With 9 the two disagree,
    // which is how a test provokes the key mismatch.
    explicit FixedAssembler(bool fails, std::uint8_t key = 7) : fails(fails), key(key) {}
    PTXAssembledSession build(PTXSessionSpec spec, const fs::path&, const fs::path&,
                              const std::set<fs::path>& createdFiles) const override {
        // Recorded before the throw, so that a test can still see what a failing build was given.
        built = spec;
        created = createdFiles;
        if (fails)
            throw std::runtime_error("the builder failed");
        std::vector<std::byte> bytes(10'000, std::byte{0});
        bytes[PTXCrypto::keyOffset] = std::byte{7};
        return {bytes, key};
    }
    bool fails;
    std::uint8_t key;
    // Mutable because build is const: the recorded values are how the tests look inside the call.
    mutable PTXSessionSpec built;
    mutable std::set<fs::path> created;
};

class PTXTargetServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
        ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
        ::setenv("LX_WVUNPACK", "/usr/bin/wvunpack", 1);
    }

    // A session of one track playing a 44.1 kHz recording (converted when
    // written at 48 kHz), its target folder already holding a file of the user's.
    PTXTargetMaterializationRequest request() {
        // Needs the shared fixtures, so callers check for them first. The copy fails if Vox.wav is
        // already there, so a test that calls this in a loop removes the folders between rounds.
        fs::create_directories(folder / "Source");
        fs::copy_file(SharedFixtures::corpusFile("wav", kVox44), folder / "Source/Vox.wav");
        fs::create_directories(folder / "Target/Audio Files");
        // This takes the name the conversion would choose for its output, so the converted file
        // has to become "Vox_sr48 (2).wav". It also serves as the file that must survive both
        // success and failure.
        writeFile(folder / "Target/Audio Files/Vox_sr48.wav", ascii("the user's own file"));
        PTXSessionSpec spec;
        spec.tracks = {PTXTrackSpec{.name = "Vox", .clips = {PTXClipSpec{.sourceFile = "Vox", .sourcePoolID = "v",
                                                                        .start = 0, .end = 1000}}}};
        // The assembler and the templates stay unset here. Each test adds what its case needs, and
        // one relies on the missing assembler.
        return PTXTargetMaterializationRequest{
            .spec = spec,
            .poolFiles = {QRBPoolFile{.id = "v", .path = (folder / "Source/Vox.wav").string(), .name = "Vox",
                                      .mediaKind = QRBMediaKind::audio}},
            .outputURL = folder / "Target/Song.ptx",
            .copyMedia = true};
    }

    TemporaryFolder folder;
};

TEST_F(PTXTargetServiceTest, WithoutTheDonorTemplatesNothingIsTouched) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXTargetMaterializationRequest r = request();
    // Taken after request() has made the folder and the user's file, so an equal listing later
    // means that nothing was added or removed.
    const auto before = listing(folder / "Target");
    const FixedAssembler assembler(false);
    r.assembler = &assembler;
    const TemplatePack none{.target = "ptx", .name = "a pack without templates"};
    r.templates = &none;
    try {
        PTXTargetService::materialize(r);
        FAIL() << "written without templates";
    } catch (const BuildFailure& error) {
        // A failure with another code is thrown on, so that the test reports that error instead of
        // a text that does not match.
        if (error.code != BuildFailure::Code::preflight) throw;
        EXPECT_THAT(error.what(), HasSubstr("Missing donor templates (ptx.donor-templates)"));
        EXPECT_THAT(error.what(), HasSubstr("'ptx.session.empty' (not in the pack)"));
        EXPECT_THAT(error.what(), HasSubstr("LX_PTX_TEMPLATE_PACK"));
    }
    EXPECT_EQ(listing(folder / "Target"), before) << "no media processed, nothing written";
}

TEST_F(PTXTargetServiceTest, BlockingFindingsAndAMissingBuilderStopBeforeTheMedia) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXTargetMaterializationRequest r = request();
    // The templates are complete here, which leaves the missing assembler as the reason for the
    // first refusal, reported with the code `target`.
    const TemplatePack pack = completePack(r.spec, r.poolFiles);
    r.templates = &pack;
    const auto before = listing(folder / "Target");
    EXPECT_THAT([&] { PTXTargetService::materialize(r); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::target)));
    EXPECT_EQ(listing(folder / "Target"), before);

    const FixedAssembler assembler(false);
    r.assembler = &assembler;
    // With an assembler set, the request is now stopped by the master track, and the code changes
    // to `preflight`.
    r.spec.tracks.push_back(PTXTrackSpec{.name = "M", .type = "master"});
    EXPECT_THAT([&] { PTXTargetService::materialize(r); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::preflight)));
    EXPECT_EQ(listing(folder / "Target"), before);

    TemplatePack unusable = pack;
    // Changes a copy, so `pack` stays usable. An entry that is in the pack but carries a reason
    // counts as missing, and the message repeats that reason.
    unusable.templates.front().unavailableReason = "the registry audit failed";
    r.templates = &unusable;
    // Takes the master track out again, so that the unavailable template is what blocks this last
    // attempt.
    r.spec.tracks.pop_back();
    try {
        PTXTargetService::materialize(r);
        FAIL() << "written with an unavailable template";
    } catch (const BuildFailure& error) {
        if (error.code != BuildFailure::Code::preflight) throw;
        EXPECT_THAT(error.what(), HasSubstr("(unavailable: the registry audit failed)"));
    }
    EXPECT_EQ(listing(folder / "Target"), before);
}

// A document of more audio files than a session holds is refused by its
// finding before anything is projected (its files are not even looked at), and
// the write refuses it before the media.
TEST_F(PTXTargetServiceTest, APoolOverTheFileLimitIsRefusedBeforeTheProjection) {
    PTXTargetPreparationRequest preparation;
    // One file more than the 65,536 a session holds. The paths name files that are never created.
    for (int i = 0; i < 65'537; ++i) {
        QRBPoolFile file;
        file.id = std::to_string(i);
        file.path = (folder / (*file.id + ".wav")).string();
        file.mediaKind = QRBMediaKind::audio;
        preparation.session.poolFiles.push_back(std::move(file));
    }
    preparation.session.tracks.emplace_back().name = "Vox";
    const PTXTargetPreparationResult prepared = PTXTargetPreparationService::prepare(preparation);
    ASSERT_EQ(prepared.findings.size(), 1u);
    EXPECT_EQ(prepared.findings[0].id, "ptx.pool-file-count");
    EXPECT_THAT(prepared.findings[0].message, HasSubstr("would hold 65537 files"));
    // The refusal reaches the caller twice, as a finding that blocks the write and as a report
    // entry with the same text.
    ASSERT_EQ(prepared.report.size(), 1u);
    EXPECT_EQ(prepared.report[0].message, prepared.findings[0].message);
    EXPECT_TRUE(prepared.spec.tracks.empty()) << "projected although refused";

    const FixedAssembler assembler(false);
    // The findings travel with the request: the write refuses because of what the preparation
    // found.
    PTXTargetMaterializationRequest write{.spec = prepared.spec,
                                          .poolFiles = prepared.poolFiles,
                                          .outputURL = folder / "Target/Song.ptx",
                                          .findings = prepared.findings, .assembler = &assembler};
    try {
        PTXTargetService::materialize(write);
        FAIL() << "written over the file limit";
    } catch (const BuildFailure& error) {
        if (error.code != BuildFailure::Code::preflight) throw;
        EXPECT_THAT(error.what(), HasSubstr("at most 65536 audio files"));
    }
    // This test never makes the target folder, so its absence shows that a refused write does not
    // create it either.
    EXPECT_FALSE(fs::exists(folder / "Target"));

    // Leaves exactly 65,536 files, the largest pool allowed. Only the count finding is looked for,
    // as other findings may still be reported.
    preparation.session.poolFiles.pop_back();
    const auto within = PTXTargetPreparationService::prepare(preparation).findings;
    EXPECT_TRUE(std::none_of(within.begin(), within.end(),
                             [](const QRBTargetDiagnostic& f) { return f.id == "ptx.pool-file-count"; }));
}

// A document only lent to the preparation (a preflight keeps its own) is
// prepared as the same document handed over: the same findings, report, session
// description and pool, refused over the file limit as within it; the lent
// document is left as it was, and a refused one is neither read into the result
// nor projected.
TEST_F(PTXTargetServiceTest, ALentDocumentIsPreparedAsAHandedOne) {
    for (const int files : {65'537, 2}) {
        SCOPED_TRACE(files);
        PTXTargetPreparationRequest handed;
        for (int i = 0; i < files; ++i) {
            QRBPoolFile file;
            file.id = std::to_string(i);
            file.path = (folder / (*file.id + ".wav")).string();
            file.mediaKind = QRBMediaKind::audio;
            handed.session.poolFiles.push_back(std::move(file));
        }
        handed.session.tracks.emplace_back().name = "Vox";
        handed.report.push_back({.severity = DiagnosticSeverity::info, .category = "Load", .message = "read"});
        // Copied before `handed` is moved from below. `lent` only points at this copy, which
        // therefore has to live until its prepare call has returned.
        const QRBSession document = handed.session;
        PTXTargetPreparationRequest lent{.report = handed.report, .document = &document};

        const PTXTargetPreparationResult fromHanded = PTXTargetPreparationService::prepare(std::move(handed));
        const PTXTargetPreparationResult fromLent = PTXTargetPreparationService::prepare(std::move(lent));
        EXPECT_EQ(fromLent.findings, fromHanded.findings);
        EXPECT_EQ(fromLent.report, fromHanded.report);
        EXPECT_EQ(fromLent.spec, fromHanded.spec);
        EXPECT_EQ(fromLent.poolFiles, fromHanded.poolFiles);
        EXPECT_EQ(fromLent.session, fromHanded.session);
        EXPECT_EQ(document.poolFiles.size(), static_cast<std::size_t>(files));
        // The entry that came with the request stays at the front, ahead of what the preparation
        // adds.
        EXPECT_EQ(fromLent.report.front().message, "read");
        const bool refused = files > 65'536;  // a session holds at most 65,536 audio files
        // Over the limit the result holds neither pool files nor tracks, while with two files it
        // holds both. Comparing with `refused` checks both directions in one line.
        EXPECT_EQ(fromLent.session.poolFiles.empty(), refused);
        EXPECT_EQ(fromLent.spec.tracks.empty(), refused);
    }
}

TEST_F(PTXTargetServiceTest, AWrittenSessionPointsAtItsPreparedMedia) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXTargetMaterializationRequest r = request();
    const TemplatePack pack = completePack(r.spec, r.poolFiles);
    const FixedAssembler assembler(false);
    r.templates = &pack;
    r.assembler = &assembler;
    const PTXMaterializationResult result = PTXTargetService::materialize(r);

    const auto& written = std::get<PTXWritten>(result.outcome);
    EXPECT_EQ(written.summary, "1 tracks, 1 files, 48000 Hz");
    EXPECT_EQ(written.byteCount, 10'000);
    // The assembler hands back plain bytes and the service encrypts them with the returned key, so
    // the expected file is built here the same way.
    EXPECT_EQ(readFile(r.outputURL), [] {
        std::vector<std::byte> plain(10'000, std::byte{0});
        plain[PTXCrypto::keyOffset] = std::byte{7};
        return PTXCrypto::encrypt(plain, 7);
    }());
    EXPECT_EQ(readFile(folder / "Target/Audio Files/Vox_sr48.wav"), ascii("the user's own file"));
    // The plain name is taken by the user's file, so the conversion moves on to the next free one.
    const std::string converted = (folder / "Target/Audio Files/Vox_sr48 (2).wav").string();
    // The build reads the pool as the media pipeline left it: the converted file,
    // with the header the loop expansion probed from it.
    ASSERT_EQ(assembler.built.poolFiles.size(), 1u);
    const PTXPoolFileSpec& pooled = assembler.built.poolFiles.front();
    EXPECT_EQ(pooled.path, converted);
    EXPECT_EQ(pooled.id, "v");
    EXPECT_FALSE(pooled.isVideo);
    ASSERT_TRUE(pooled.audioInfo);
    EXPECT_EQ(pooled.audioInfo->fileName, "Vox_sr48 (2).wav");
    EXPECT_EQ(pooled.audioInfo->sampleRate, 48'000);
    // The clip follows the converted file by name, while its pool id stays the one it had before
    // the conversion.
    EXPECT_EQ(assembler.built.tracks.front().clips.front().sourceFile, "Vox_sr48 (2)");
    EXPECT_EQ(assembler.built.tracks.front().clips.front().sourcePoolID, "v");
    EXPECT_EQ(assembler.created, std::set<fs::path>{fs::path(converted)}) << "the build may modify only the job's own file";
    EXPECT_EQ(result.writtenMedia, std::vector<fs::path>{fs::path(converted)}) << "the conversion's written files, for its receipt";
    // Searched for among all entries, as the report may hold others.
    EXPECT_TRUE(std::any_of(result.report.begin(), result.report.end(),
                            [](const auto& entry) { return entry.category == "Audio convert"; }));
}

// A file the job writes where a pool file was missing when the media pipeline
// first looked (the converted file of another pool file) is found by the steps
// after the write: the loop expansion reads its header and the build is handed
// it, with or without the audio folder there before the job.
TEST_F(PTXTargetServiceTest, AFileTheJobWritesWhereAPoolFileWasMissingIsFound) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        bool audioFolderThere;
        const char* written;  // the conversion's output, which the second pool file names
    };
    // With the user's file in the folder the conversion has to take "(2)". Without the folder the
    // plain name is free. The second pool file names that output in both cases, so it is missing
    // at first and present after the conversion.
    const Case kCases[] = {
        {"beside the user's file", true, "Vox_sr48 (2).wav"},
        {"in the audio folder the job makes", false, "Vox_sr48.wav"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "Source");
        fs::remove_all(folder / "Target");
        PTXTargetMaterializationRequest r = request();
        if (!c.audioFolderThere) fs::remove_all(folder / "Target/Audio Files");
        // Not copied: a copy stops at a pool file already in the audio folder.
        r.copyMedia = false;
        const fs::path written = folder / "Target/Audio Files" / c.written;
        r.poolFiles.push_back(
            QRBPoolFile{.id = "w", .path = written.string(), .name = "Written", .mediaKind = QRBMediaKind::audio});
        r.spec.tracks.front().clips.push_back(
            PTXClipSpec{.sourceFile = "Written", .sourcePoolID = "w", .start = 1000, .end = 2000});
        // Made after the second file and clip are added, since the required ids are worked out
        // from both.
        const TemplatePack pack = completePack(r.spec, r.poolFiles);
        const FixedAssembler assembler(false);
        r.templates = &pack;
        r.assembler = &assembler;
        // As a convert runs it: what the steps learn of the media is kept for the job.
        const MediaHeaderMemo::JobScope job;
        const PTXMaterializationResult result = PTXTargetService::materialize(r);

        ASSERT_TRUE(std::holds_alternative<PTXWritten>(result.outcome));
        // Proves the order the test is about. Without this entry, the file could have been there
        // from the start and the later checks would show nothing.
        EXPECT_TRUE(std::any_of(result.report.begin(), result.report.end(), [&](const auto& entry) {
            return entry.category == "Offline audio" && entry.message.find(c.written) != std::string::npos;
        })) << "the pipeline found the second file missing before the conversion wrote it";
        // One file for two pool entries: the second entry uses what the first one's conversion
        // wrote and is not converted itself.
        EXPECT_EQ(result.writtenMedia, std::vector<fs::path>{written});
        ASSERT_EQ(assembler.built.poolFiles.size(), 2u);
        const PTXPoolFileSpec& pooled = assembler.built.poolFiles[1];
        EXPECT_EQ(pooled.path, written.string());
        ASSERT_TRUE(pooled.audioInfo) << "the loop expansion read the header of the written file";
        EXPECT_EQ(pooled.audioInfo->fileName, c.written);
        EXPECT_EQ(pooled.audioInfo->sampleRate, 48'000);
    }
}

// A build that fails, or hands back a key its session's header does not hold
// (a file no reader could open), leaves nothing of the job behind.
TEST_F(PTXTargetServiceTest, AFailedBuildRemovesWhatTheJobPlacedAndNothingElse) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        FixedAssembler assembler;
        const char* message;
    };
    // The second case builds without an error but returns 9 beside a header that holds 7. The
    // service compares the two before it writes the session.
    const Case cases[] = {
        {"the builder throws", FixedAssembler(true), "the builder failed"},
        {"another key than the header's", FixedAssembler(false, 9),
         "The Pro Tools session builder returned the scrambling key 9, which is not the key byte its session header "
         "holds (7): nothing was written."},
    };
    // Taken by reference, because the request points at the case's own assembler and the checks
    // below read what it recorded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "Source");
        fs::remove_all(folder / "Target");
        PTXTargetMaterializationRequest r = request();
        const TemplatePack pack = completePack(r.spec, r.poolFiles);
        r.templates = &pack;
        r.assembler = &c.assembler;
        const auto before = listing(folder / "Target");
        try {
            PTXTargetService::materialize(r);
            // Does not leave the test, so the folder checks below still run for this case.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        // Shows that the conversion had already happened when the build failed, so the equal
        // listing below means its file was removed, not that it was never written.
        EXPECT_EQ(c.assembler.built.poolFiles.front().path, (folder / "Target/Audio Files/Vox_sr48 (2).wav").string())
            << "the build saw the converted file";
        EXPECT_EQ(listing(folder / "Target"), before);
        EXPECT_TRUE(fs::exists(folder / "Source/Vox.wav"));
    }
}

TEST_F(PTXTargetServiceTest, MediaAlreadyInTheAudioFolderStopsACopy) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXTargetMaterializationRequest r = request();
    // Points the pool at a file inside the folder the media would be copied to.
    r.poolFiles.front().path = (folder / "Target/Audio Files/Vox_sr48.wav").string();
    const TemplatePack pack = completePack(r.spec, r.poolFiles);
    const FixedAssembler assembler(false);
    r.templates = &pack;
    r.assembler = &assembler;
    const auto result = PTXTargetService::materialize(r);
    // This stop is an outcome and not an exception, so the caller has to look at which alternative
    // it holds. The names are those of the pool files, "Vox" here, not the file names on disk.
    EXPECT_THAT(std::get<PTXMediaAlreadyInFolder>(result.outcome).names, ElementsAre("Vox"));
    EXPECT_FALSE(fs::exists(r.outputURL));
}

// --- With the session builder ----------------------------------------------------------------

TEST_F(PTXTargetServiceTest, TheSessionBuilderWritesASessionThatReadsBack) {
    if (!PTXWriteFixtures::available())
        GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    // The builder works from a pack of its own, apart from the one in the request. Here both are
    // the same harvested pack.
    const PTXSessionBuilderAssembler builder(&harvestedPack());
    PTXSessionSpec spec;
    spec.sampleRate = 48'000;
    spec.frameRate = "25";
    spec.tempoMap = {PTXTempoPointSpec{.tick = 0, .bpm = 96}};
    fs::create_directories(folder / "Target");
    const PTXTargetMaterializationRequest r{
        .spec = spec, .outputURL = folder / "Target/Song.ptx", .assembler = &builder, .templates = &harvestedPack()};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto dumped = r;
    dumped.dumpLabel = "Song";
    std::string progress;
    // Appends each progress line with a line break to `progress`, which is captured by reference
    // and has to outlive the call below.
    dumped.progress = [&](std::string_view line) { (progress += line) += '\n'; };
    const auto result = PTXTargetService::materialize(dumped);
    // Reading the captured text also ends the capture, so this has to come before anything that
    // should print normally again.
    EXPECT_EQ(::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr(), "")
        << "the service prints nothing itself";
    EXPECT_THAT(progress, HasSubstr("Song"));
    EXPECT_THAT(progress, HasSubstr("Generating PTX binary..."));
    EXPECT_EQ(std::get<PTXWritten>(result.outcome).summary, "0 tracks, 0 files, 48000 Hz");
    // Loads the stored bytes just as they were written, so reading the rate back also shows that
    // the file can be decrypted.
    PTXReader reader("Song.ptx");
    reader.loadBytes(readFile(r.outputURL));
    EXPECT_EQ(reader.sampleRate(), 48'000);
    EXPECT_EQ(reader.timecodeRateName(), "25 fps");

    // The key is the same on every build: the key of the real empty session the
    // pack holds, which its header carries.
    auto again = r;
    again.outputURL = folder / "Target/Song 2.ptx";
    (void)PTXTargetService::materialize(again);
    // The key byte is compared at its place in the stored files, with no decryption on either
    // side.
    const auto donorKey = PTXWriteFixtures::stored(PTXWriteFixtures::emptySessions2022().front())[PTXCrypto::keyOffset];
    EXPECT_EQ(readFile(r.outputURL)[PTXCrypto::keyOffset], donorKey);
    EXPECT_EQ(readFile(again.outputURL)[PTXCrypto::keyOffset], donorKey);
    EXPECT_EQ(harvestedPack().sessionValues.at("keyByte"), TemplatePackValue(std::int64_t{std::to_integer<int>(donorKey)}));
}

// The target writes the session's buses through the I/O catalogue writer
// (they were refused before it was part of the build).
TEST_F(PTXTargetServiceTest, TheSessionsBusesAreWrittenAndReadBack) {
    if (!PTXWriteFixtures::available())
        GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const PTXSessionBuilderAssembler builder(&harvestedPack());
    PTXSessionSpec spec;
    spec.sampleRate = 44'100;
    spec.frameRate = "30";
    spec.buses = {{.name = "Verb", .format = "stereo"}, {.name = "Room", .format = "5.1"}};
    fs::create_directories(folder / "Target");
    const PTXTargetMaterializationRequest r{
        .spec = spec, .outputURL = folder / "Target/Buses.ptx", .assembler = &builder, .templates = &harvestedPack()};
    PTXTargetService::materialize(r);
    PTXReader reader("Buses.ptx");
    reader.loadBytes(readFile(r.outputURL));
    std::vector<std::pair<std::string, std::int64_t>> found;
    // The catalogue may list other buses, so only the two by name are kept. Their channel counts
    // show that the formats were understood: stereo gives 2 and 5.1 gives 6.
    for (const auto& bus : PTXRoutingReader::readBusCatalog(reader))
        if (bus.name == "Verb" || bus.name == "Room")
            found.emplace_back(bus.name, bus.channels);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::int64_t>>{{"Verb", 2}, {"Room", 6}}));
}

TEST_F(PTXTargetServiceTest, WhatTheSessionBuilderRefusesLeavesNothingBehind) {
    if (!PTXWriteFixtures::available())
        GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXTargetMaterializationRequest r = request();  // one mono track: the builder's pack has no container for it
    const PTXSessionBuilderAssembler builder(&harvestedPack());
    // The request's pack has a placeholder for each template the harvested pack lacks, so the
    // preflight passes and the media is converted. The builder still uses the harvested pack,
    // finds no mono container and fails at that later point.
    const TemplatePack pack = [&] {
        TemplatePack all = harvestedPack();
        // The range is a member of a temporary pack, and binding to it keeps the whole pack alive
        // until the loop ends.
        for (auto& entry : completePack(r.spec, r.poolFiles).templates)
            if (std::none_of(all.templates.begin(), all.templates.end(), [&](const auto& e) { return e.id == entry.id; }))
                all.templates.push_back(entry);
        return all;
    }();
    r.templates = &pack;
    r.assembler = &builder;
    const auto before = listing(folder / "Target");
    try {
        PTXTargetService::materialize(r);
        FAIL() << "a track was written without its container";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("Missing template: mono"));
    }
    EXPECT_EQ(listing(folder / "Target"), before) << "the converted copy of Vox was removed again";
}

// --- Media of a whole session description --------------------

PTXClipSpec looped(std::int64_t start, std::int64_t length, std::int64_t sourceIn, bool loop = true) {
    return PTXClipSpec{.sourceFile = "Tone", .start = start, .end = start + length, .sourceIn = sourceIn, .loop = loop};
}

TEST_F(PTXTargetServiceTest, LoopedClipsAreTiledAndOthersCutAtTheirMediaEnd) {
    // The lengths are given directly, 192,000 samples for Tone and 48,000 for Movie, so no file is
    // read. Movie is also listed as a video, which is why its looped clip is cut and not tiled.
    RPPAudioPipeline::MediaLengths lengths{.samples = {{"Tone", 4 * 48'000}, {"Movie", 48'000}}, .videoNames = {"Movie"}};
    struct Case {
        const char* name;
        PTXClipSpec clip;
        std::vector<std::pair<std::int64_t, std::int64_t>> want;  // start, sourceIn of each piece
        std::int64_t wantLastEnd;
    };
    auto video = looped(0, 96'000, 0);
    video.sourceFile = "Movie";
    // The tolerance passed below is 48 samples: a loop that runs over by 48 is cut at the media's
    // end, and one more sample makes a second tile of 49. Starting two seconds in, the first tile
    // has 192,000 - 96,000 = 96,000 samples left, and later tiles start at source 0 and run the
    // full 192,000. An offset past the media or an unknown source leaves the clip whole.
    const Case kCases[] = {
        {"48 samples past is cut", looped(0, 4 * 48'000 + 48, 0), {{0, 0}}, 4 * 48'000},
        {"49 samples past is tiled", looped(0, 4 * 48'000 + 49, 0), {{0, 0}, {4 * 48'000, 0}}, 4 * 48'000 + 49},
        {"not looped is cut", looped(0, 5 * 48'000, 0, false), {{0, 0}}, 4 * 48'000},
        {"a video is cut", video, {{0, 0}}, 48'000},
        {"ten seconds from two", looped(0, 10 * 48'000, 2 * 48'000), {{0, 96'000}, {96'000, 0}, {288'000, 0}}, 480'000},
        {"offset past the media", looped(0, 10, 5 * 48'000), {{0, 5 * 48'000}}, 10},
        {"unknown media", PTXClipSpec{.sourceFile = "Else", .start = 0, .end = 9, .loop = true}, {{0, 0}}, 9},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<RPPAudioPipeline::Finding> findings;
        const auto pieces = RPPAudioPipeline::expandLoopedClip(c.clip, "T", lengths, 48, findings);
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const auto& p : pieces) got.emplace_back(p.start, p.sourceIn);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(pieces.back().end, c.wantLastEnd);
        // Tiling reports one finding for the clip however many pieces it gives. A cut reports
        // none.
        EXPECT_EQ(findings.size(), pieces.size() > 1 ? 1U : 0U);
    }
}

TEST_F(PTXTargetServiceTest, TilesCarryTheFadesAtTheEndsAndAContinuousGain) {
    RPPAudioPipeline::MediaLengths lengths{.samples = {{"Tone", 100}}};
    PTXClipSpec clip = looped(1000, 250, 20);
    clip.name = "Loop";
    clip.fades = {{.type = {PTXFadeType::in}, .length = 5}, {.type = {PTXFadeType::out}, .length = 7},
                  {.type = {PTXFadeType::crossfade}, .length = 3}};
    // Falls by 10 dB between its two points. Each tile gets its own part of the envelope, and the
    // parts have to meet at the joins.
    clip.clipGain = PTXClipGainEnvelope{{{20, 0.0}, {120, -10.0}}};
    std::vector<RPPAudioPipeline::Finding> findings;
    const auto tiles = RPPAudioPipeline::expandLoopedClip(clip, "T", lengths, 4, findings);
    // The first tile starts at source 20 and so has 100 - 20 = 80 samples. A full tile of 100
    // follows, and the last 70 complete the 250.
    ASSERT_EQ(tiles.size(), 3U);  // 80 + 100 + 70 samples
    // The clip carries three fades, but its first tile keeps just the fade-in. A fade at an inner
    // join would be heard on each repeat.
    EXPECT_EQ(tiles[0].fades.size(), 1U);
    EXPECT_EQ(tiles[0].fades[0].type, PTXFadeType::in);
    EXPECT_TRUE(tiles[1].fades.empty());
    EXPECT_EQ(tiles[2].fades[0].type, PTXFadeType::out);
    // The last gain of a tile has to equal the first gain of the next, or the level would jump at
    // the join.
    for (std::size_t i = 0; i + 1 < tiles.size(); ++i) {
        const auto& a = std::get<PTXClipGainEnvelope>(*tiles[i].clipGain).points;
        const auto& b = std::get<PTXClipGainEnvelope>(*tiles[i + 1].clipGain).points;
        EXPECT_DOUBLE_EQ(a.back().gainDb, b.front().gainDb) << "tile " << i;
    }
    EXPECT_DOUBLE_EQ(std::get<PTXClipGainEnvelope>(*tiles[2].clipGain).points.back().gainDb, -10.0);
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].message, "Reaper loop reproduced as 3 tiled clips (audio + fades + clip gain preserved).");
    EXPECT_EQ(findings[0].clipName, "Loop");

    // A loop of more tiles than a clip may become keeps its first ones and says what is left out.
    PTXClipSpec endless = looped(0, 5000 * 100, 0);
    endless.name = "Endless";
    // The expansion adds to the list it is given, so the finding of the first clip has to go
    // before the count below.
    findings.clear();
    // 500,000 samples over 100-sample media need 5000 tiles. The first 4096 are kept, and the 904
    // left out hold 904 * 100 = 90,400 samples, the figure in the warning.
    EXPECT_EQ(RPPAudioPipeline::expandLoopedClip(endless, "T", lengths, 4, findings).size(), 4096U);
    ASSERT_EQ(findings.size(), 2U);
    EXPECT_THAT(findings[0].message, HasSubstr("as 4096 tiled"));
    EXPECT_EQ(findings[1].severity, DiagnosticSeverity::warning);
    EXPECT_EQ(findings[1].clipName, "Endless");
    EXPECT_EQ(findings[1].message, "Reaper loop needs 5000 tiled clips; only the first 4096 are written, so its last "
                                   "90400 samples are not reproduced.");
}

TEST_F(PTXTargetServiceTest, LoopsAreExpandedAgainstTheRealFileLength) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    fs::copy_file(SharedFixtures::corpusFile("wav", kMono48), folder / "Tone.wav");
    PTXSessionSpec spec;
    std::vector<QRBPoolFile> poolFiles = {
        QRBPoolFile{.path = (folder / "Tone.wav").string(), .name = "Tone", .mediaKind = QRBMediaKind::audio}};
    // The looped clip is 120,000 samples long against a file of 48,000 and becomes three tiles.
    // The playlist's clip does not loop and runs 2,000 samples over, so it is cut to the file's
    // end. Neither clip has a pool id, so the file is found by the name "Tone".
    spec.tracks = {PTXTrackSpec{.name = "T",
                                .playlists = {PTXPlaylistSpec{.name = "T.1", .clips = {looped(0, 50'000, 0, false)}}},
                                .clips = {looped(0, 120'000, 0)}}};
    std::vector<RPPAudioPipeline::Finding> findings;
    // Changes the clips of the session description in place, in the playlists as well as on the
    // track.
    RPPAudioPipeline::expandLoopedClips(spec, poolFiles, findings);
    ASSERT_EQ(spec.tracks[0].clips.size(), 3U);  // 48000 + 48000 + 24000
    EXPECT_EQ(spec.tracks[0].clips[2].end, 120'000);
    EXPECT_EQ(spec.tracks[0].playlists[0].clips.front().end, 48'000);
    // Comes from the tiled clip alone, as the cut in the playlist adds no finding.
    EXPECT_EQ(findings.size(), 1U);
}

// Each clip keeps to its own bound, but a session of many long loops would still add
// tiles past what memory holds: the clip whose tiles pass the session's bound is
// refused by name.
TEST_F(PTXTargetServiceTest, LoopedClipsPastTheSessionsBoundAreRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    fs::copy_file(SharedFixtures::corpusFile("wav", kMono48), folder / "Tone.wav");
    PTXSessionSpec spec;
    std::vector<QRBPoolFile> poolFiles = {
        QRBPoolFile{.path = (folder / "Tone.wav").string(), .name = "Tone", .mediaKind = QRBMediaKind::audio}};
    PTXTrackSpec track{.name = "T"};
    // A loop of 4096 tiles replaces one clip and so adds 4095. With the bound of 65,536, sixteen
    // such clips add 65,520 and fit, while the seventeenth brings the sum to 69,615. The division
    // gives 16 and the + 1 makes the last clip the one refused.
    constexpr std::int64_t kClips = RPPAudioPipeline::kMaxSessionLoopTiles / 4095 + 1;  // of 4095 tiles added each
    for (std::int64_t i = 0; i < kClips; ++i) {
        // Each clip needs exactly the 4096 tiles a single clip may have, so its own limit is not
        // what stops it. The clips lie end to end, and the 64-bit index keeps positions above
        // three billion samples from overflowing.
        PTXClipSpec clip = looped(i * 4096 * 48'000, 4096 * 48'000, 0);
        clip.name = "Loop " + std::to_string(i + 1);
        track.clips.push_back(clip);
    }
    spec.tracks = {track};
    std::vector<RPPAudioPipeline::Finding> findings;
    try {
        RPPAudioPipeline::expandLoopedClips(spec, poolFiles, findings);
        FAIL() << "no error";
    } catch (const BuildFailure& error) {
        if (error.code != BuildFailure::Code::target) throw;
        EXPECT_EQ(std::string(error.what()),
                  "Looped clip 'Loop " + std::to_string(kClips) + "' on track 'T' cannot be written to Pro Tools: with "
                  "its tiles, looped clips add " + std::to_string(kClips * 4095) + " tiled clips to the session; at most "
                  "65536 are allowed.");
    }
}

TEST_F(PTXTargetServiceTest, MergedFamiliesRebindEveryClipList) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    fs::create_directories(folder / "Source");
    // The same recording serves as both sides, so the pair agrees in length and format and can be
    // merged.
    fs::copy_file(SharedFixtures::corpusFile("wav", kMono48), folder / "Source/Pad.L.wav");
    fs::copy_file(SharedFixtures::corpusFile("wav", kMono48), folder / "Source/Pad.R.wav");
    PTXSessionSpec spec;
    std::vector<QRBPoolFile> poolFiles = {
        QRBPoolFile{.id = "l", .path = (folder / "Source/Pad.L.wav").string(), .name = "Pad.L"},
        QRBPoolFile{.id = "r", .path = (folder / "Source/Pad.R.wav").string(), .name = "Pad.R"}};
    // Both clip lists use the right side, the file that leaves the pool in the merge. Clips on the
    // left side would keep a valid id even if nothing were rebound.
    const PTXClipSpec right{.sourceFile = "Pad.R", .sourcePoolID = "r", .start = 0, .end = 10};
    spec.tracks = {PTXTrackSpec{.name = "Pad", .playlists = {PTXPlaylistSpec{.name = "Pad.1", .clips = {right}}}, .clips = {right}}};
    const RPPAudioPipeline::StandaloneMedia media =
        RPPAudioPipeline::prepareStandaloneMedia(spec, poolFiles, {.outputFolder = folder / "Target"});
    ASSERT_EQ(poolFiles.size(), 1U);
    for (const PTXClipSpec& clip : {spec.tracks[0].clips[0], spec.tracks[0].playlists[0].clips[0]}) {
        // The merged file takes the family's name without the channel suffix, and the pool id of
        // the left side.
        EXPECT_EQ(clip.sourceFile, "Pad");
        EXPECT_EQ(clip.sourcePoolID, "l") << "no clip keeps the identity of a file that left the pool";
    }
    // The merged file counts as the job's own, in an audio folder this test did not make itself.
    EXPECT_TRUE(media.createdByThisJob(folder / "Target/Audio Files/Pad.wav"));
}

}  // namespace
