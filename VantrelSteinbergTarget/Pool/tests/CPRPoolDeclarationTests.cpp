/*
 * Checks how pool entries are declared in the bytes of a Cubase project: the layout and type codes
 * of folder records, the choice of identifiers, the search for the Audio folder, and the writing
 * of audio files that no clip plays. The small cases use hand-made values; the larger ones start
 * from an empty base or a saved project, write records into it, then validate and parse the result
 * again. A CPRPoolState passes by reference through the pool-only audio calls and carries the next
 * identifier from one call to the next. Those calls also need clip block templates, which are cut
 * out of real projects here.
 */
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPRFinishedProjectCheck.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// Gives the message of a CPRError as text, and an empty string when `run` returns normally, so
// comparing with "" asserts that nothing was refused. Exceptions that are not a CPRError pass
// through and fail the test.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRPoolDeclaration, FolderRecordsCarryTheirTypeCodes) {
    struct Case {
        const char* label;
        CPRPoolEntry entry;
        bool first, anyClips;
        std::uint16_t code;
    };
    // The cases show the precedence: the entry's flag decides alone (611, whatever the two
    // booleans say), then the presence of clips (609), and only without clips does it matter
    // whether the record is the first (873) or a later one (865).
    const Case cases[] = {
        {"flagged", {.flag = true}, true, true, 611},   {"flagged, no clips", {.flag = true}, false, false, 611},
        {"clips", {}, true, true, 609},                 {"first without clips", {}, true, false, 873},
        {"later without clips", {}, false, false, 865},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPRPoolDeclaration::folderRecordTypeCode(c.entry, c.first, c.anyClips), c.code) << c.label;

    // Neither entry comes with clips, so the unflagged Vox, as the first record, must get 873,
    // while Gtr gets 611 from its flag although it comes second.
    const auto records = CPRPoolDeclaration::buildPoolFolderRecords(
        {{.name = "Vox", .firstValue = 7, .poolID = 4}, {.name = "Gtr", .firstValue = 8, .poolID = 5, .flag = true}}, 1000, 232, false);
    // Vox: word, size 25 (4 + 2 + 4 + wire 11 + 4), then Gtr.
    ASSERT_EQ(records.size(), 2u * (8 + 25));
    // The word is the first number less the second, with the top bit set: 1000 - 232 = 768.
    EXPECT_EQ(readUInt32BE(records, 0), 0x80000000u | 768);
    EXPECT_EQ(readUInt32BE(records, 4), 25u);
    EXPECT_EQ(readUInt32BE(records, 8), 7u);
    EXPECT_EQ(readUInt16BE(records, 12), 873u);
    EXPECT_EQ(readUInt32BE(records, 14), 0u);
    // The identifier closes the record: 8 bytes of word and size, then 4 + 2 + 4 + 11 = 21 bytes
    // of body put it at 29. The next record therefore starts at 33, and its fields are read at the
    // same distances from there.
    EXPECT_EQ(readUInt32BE(records, 29), 4u);
    EXPECT_EQ(readUInt16BE(records, 33 + 12), 611u);
    EXPECT_EQ(readUInt32BE(records, 33 + 29), 5u);
    // A negative identifier must be refused rather than wrapped to a large unsigned value, and the
    // message has to name the entry and the number.
    EXPECT_NE(errorOf([] { (void)CPRPoolDeclaration::buildPoolFolderRecords({{.name = "X", .poolID = -1}}, 1000, 232, false); })
                  .find("pool entry 'X' identifier -1 does not fit its 32-bit field"),
              std::string::npos);
}

// An identifier must collide neither with an entry already listed nor with one claimed through
// `nextPoolID`, so the higher of the two bounds wins.
TEST(CPRPoolDeclaration, IdentifiersAfterTheEntriesAndTheClaims) {
    CPRPoolState state;
    // With no entries and the default claim, numbering starts at 4.
    EXPECT_EQ(CPRBuildState::firstFreePoolID(state), 4);
    state.entryList = {{.poolID = 9}, {.poolID = 5}};
    // The values keep the order of the entries and are not sorted. The next free one follows the
    // highest, not the last: 9 gives 10, where the last entry's 5 would give 6, and later numbers
    // could then run into the 9.
    EXPECT_EQ(CPRBuildState::poolEntryFourthValues(state), (std::vector<std::int64_t>{9, 5}));
    EXPECT_EQ(CPRBuildState::firstFreePoolID(state), 10);
    // A claim of 20 lies above the 10 that the entries ask for, so it is the one returned.
    state.nextPoolID = 20;
    EXPECT_EQ(CPRBuildState::firstFreePoolID(state), 20);
}

// On the empty Cubase 13 base: the hidden frame record names the tempo and signature
// tracks, the Audio folder is found, and two entries declared in it leave a project
// that validates (the folder counts its records) and parses with the two records.
TEST(CPRPoolDeclaration, EntriesDeclaredInTheEmptyBasesAudioFolder) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto base = CPREmptyProject::emptyCubase13Base();
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(base));
    const auto frames = CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed);
    // Copied into a vector of bytes so that the same big-endian readers serve for the record and
    // for whole projects.
    const std::vector<std::byte> record(frames.begin(), frames.end());
    EXPECT_EQ(readUInt32BE(record, 0), 0u);
    // The record stores positions relative to the archive base, so the base is added before
    // comparing with the owner's position in the file.
    EXPECT_EQ(readUInt32BE(record, 4) + parsed.geometry.archiveBase, parsed.indexedOwner("MTempoTrackEvent")->sizeOffset);
    EXPECT_EQ(readUInt32BE(record, 8) + parsed.geometry.archiveBase, parsed.indexedOwner("MSignatureTrackEvent")->sizeOffset);
    const auto root = CPRPoolDeclaration::locateAudioPoolRoot(parsed);
    // The folder starts out empty, which makes the count of 2 further down the work of the
    // declaration alone.
    EXPECT_EQ(readUInt32BE(base, root.folderCountField), 0u);

    const std::vector<CPRPoolEntry> entries = {{.name = "Vox", .firstValue = 1, .poolID = 4},
                                               {.name = "Gitarre", .firstValue = 2, .poolID = 5}};
    const auto declared = CPRPoolDeclaration::declarePoolEntries(base, entries, true);
    // The entries name clips by words the empty base gives no clip at: the structural
    // check names both, and nothing else.
    const auto issues = CPRStructuralValidator::validateProject(declared);
    ASSERT_EQ(issues.size(), 2u);
    for (const auto& issue : issues) EXPECT_NE(issue.message.find("which is the size field of no PAudioClip object"), std::string::npos) << issue.message;
    // Offsets found in the base need not hold once records have been inserted, so the new bytes
    // are parsed and the folder is located afresh.
    const auto again = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(declared));
    const auto moved = CPRPoolDeclaration::locateAudioPoolRoot(again);
    EXPECT_EQ(readUInt32BE(declared, moved.folderCountField), 2u);
    EXPECT_EQ(readUInt16BE(declared, moved.folderBodyStart + 4), 602u);
    const auto audio = std::find_if(again.pool->folders.begin(), again.pool->folders.end(),
                                    [](const CPRPoolGroupAuthority& f) { return f.kind == CPRPoolFolderKind::audio; });
    // Stops the test before the iterator is dereferenced if the parse lists no audio folder.
    ASSERT_NE(audio, again.pool->folders.end());
    EXPECT_EQ(audio->childRanges.size(), 2u);
    // Declaring no entries must give the base back byte for byte.
    EXPECT_EQ(CPRPoolDeclaration::declarePoolEntries(base, {}, true), base);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(declared));
    // Any diagnostic of the parse fails the test and shows its own text.
    for (const auto& d : model.diagnostics) ADD_FAILURE() << d.message;

}

// What a base must hold, each refused with its message: the hidden tracks (the tempo
// track is looked for first), a pool, and exactly one Audio root folder.
TEST(CPRPoolDeclaration, ABaseWithoutWhatTheDeclarationNeedsIsRefused) {
    CPRParsedFile parsed;
    // Both lambdas hold `parsed` by reference, so each call sees the parts added to it since the
    // one before.
    const auto frames = [&] { (void)CPRPoolDeclaration::hiddenTrackFrameOffsets(parsed); };
    const auto audio = [&] { (void)CPRPoolDeclaration::locateAudioPoolRoot(parsed); };
    EXPECT_NE(errorOf(frames).find("base lacks the hidden MTempoTrackEvent frame"), std::string::npos);
    // With the tempo track indexed, the same call gets one step further and now misses the
    // signature track.
    parsed.indexedOwners[752] = {.ownerStart = 725, .sizeOffset = 752, .className = "MTempoTrackEvent"};
    EXPECT_NE(errorOf(frames).find("base lacks the hidden MSignatureTrackEvent frame"), std::string::npos);
    EXPECT_NE(errorOf(audio).find("no GTreeEntry (PPool) in project"), std::string::npos);
    // A pool without folders has no Audio folder, and the two audio folders below are one too
    // many; both break the rule of exactly one and give the same message.
    parsed.pool = CPRPoolAuthority{};
    EXPECT_NE(errorOf(audio).find("pool root has no unique Audio folder"), std::string::npos);
    parsed.pool->folders = {{.name = "Audio", .kind = CPRPoolFolderKind::audio}, {.name = "Audio", .kind = CPRPoolFolderKind::audio}};
    EXPECT_NE(errorOf(audio).find("pool root has no unique Audio folder"), std::string::npos);
    // The kinds and names are crossed on purpose: the folder of kind audio has Cyrillic letters in
    // its name, and the one displayed as "Audio" is of kind video. Only the kind may decide, so
    // exactly one folder matches and no error comes.
    parsed.pool->folders = {{.name = "Aудио", .kind = CPRPoolFolderKind::audio}, {.name = "Audio", .kind = CPRPoolFolderKind::video}};
    EXPECT_EQ(errorOf(audio), "") << "found by its kind, whatever its display name";
}

}  // namespace

// Pool-only audio written into the Audio folder of a project Cubase saved, from a clip
// block cut out of that project's own events: the project validates, our reader finds
// each file in the pool with its facts, and the import makes a pool file of each that
// no clip plays.
namespace {

using Bytes = std::vector<std::byte>;

// Takes the first audio event that does not declare its class inline and has a body of at least
// 300 bytes. The cut begins 8 bytes ahead of the body; an event that declares its class inline has
// a longer lead, 26 bytes where a later test cuts one, and would not fit this start.
CPRClipBlocks::CPRClipBlockTemplate form2TemplateOf(const Bytes& project, const CPRParsedFile& parsed) {
    for (const auto& owner : parsed.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(project.size()))) {
        if (owner.declaredInline || owner.bodySize < 300) continue;
        return CPRClipBlocks::harvestClipBlock(project, owner.bodyStart - 8, owner.bodyStart + owner.bodySize,
                                               parsed.geometry.archiveBase);
    }
    // Not a CPRError, so errorOf would not take it for a refusal under test.
    throw std::runtime_error("no clip event to cut a template from");
}

// Searches the direct children only and gives a pointer into `root`, which must outlive its use.
// It is null when no child has the name, so the tests assert on it before reading.
const CPRPoolNode* folderNamed(const CPRPoolNode& root, const std::string& name) {
    for (const auto& folder : root.folders)
        if (folder.name == name) return &folder;
    return nullptr;
}

TEST(CPRPoolOnlyAudio, FilesOfThePoolReadBackWithTheirFacts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto before = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    ASSERT_TRUE(before.videoPoolRoot);
    const auto* audioBefore = folderNamed(*before.videoPoolRoot, "Audio");
    ASSERT_NE(audioBefore, nullptr);

    // The project already declares the clip classes, so the template that refers to them is enough
    // and no declaring one is given.
    const CPRPoolClipTemplates templates{.form2 = form2TemplateOf(project, parsed)};
    const auto umid = SharedFixtures::corpusFile("wav", "wavinfo__umid.wav").string();
    const auto plain = SharedFixtures::corpusFile("wav", "lordB8r-reaper__Zoom (monitor) - 003-01.wav").string();
    const std::vector<CPRAudioPoolSpec> files{
        {.filePath = umid, .name = "Umid take", .wavMeta = CPRMediaFacts::readWavMeta(umid)},
        {.filePath = plain, .name = "Zoom (übersteuert)", .wavMeta = CPRMediaFacts::readWavMeta(plain)},
    };
    // Starting at 40, two files use one identifier each and leave the state at 42.
    CPRPoolState pool{.nextPoolID = 40};
    const auto written = CPRPoolDeclaration::declarePoolOnlyAudio(project, files, templates, pool);
    EXPECT_EQ(pool.nextPoolID, 42);
    EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});

    const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    // Compared with the count from before, not with zero: a saved project may bring diagnostics of
    // its own, and the write must not add to them.
    EXPECT_EQ(after.diagnostics.size(), before.diagnostics.size());
    ASSERT_EQ(after.tracks.size(), before.tracks.size());
    // The existing events must still lead to the same media after the insertion. The sizes are
    // asserted first because the inner loop indexes both models.
    for (std::size_t t = 0; t < after.tracks.size(); ++t) {
        ASSERT_EQ(after.tracks[t].audioEvents.size(), before.tracks[t].audioEvents.size());
        for (std::size_t e = 0; e < after.tracks[t].audioEvents.size(); ++e)
            EXPECT_EQ(after.tracks[t].audioEvents[e].path, before.tracks[t].audioEvents[e].path);
    }
    ASSERT_TRUE(after.videoPoolRoot);
    const auto* audio = folderNamed(*after.videoPoolRoot, "Audio");
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->files.size(), audioBefore->files.size() + files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // New files follow those already in the folder, so file `i` lies at the old count plus
        // `i`.
        const auto& node = audio->files[audioBefore->files.size() + i];
        const auto& file = files[i];
        SCOPED_TRACE(file.name);
        EXPECT_EQ(node.name, file.name);
        // Both sides are normalised, so a mere difference in how the path is spelled does not
        // count as a failure.
        EXPECT_EQ(PortableFilePath::normalize(node.path), PortableFilePath::normalize(file.filePath));
        ASSERT_FALSE(node.audioFiles.empty());
        const auto& audioFile = node.audioFiles.front().audioFile;
        ASSERT_TRUE(audioFile);
        EXPECT_EQ(audioFile->frameCount, file.wavMeta.sampleCount);
        // The descriptor words hold the format of the file: word 8 the bit depth, word 12 the
        // channel count.
        EXPECT_EQ(audioFile->descriptorWord8, file.wavMeta.bitDepth);
        EXPECT_EQ(audioFile->descriptorWord12, file.wavMeta.channels);
        EXPECT_DOUBLE_EQ(audioFile->sampleRate, file.wavMeta.sampleRate);
    }

    // Through the import: each file is a pool file no clip plays.
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-pool-only-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto output = folder / "pool.cpr";
    PlatformFileIO::writeDurably(std::span<const std::byte>(written), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    std::filesystem::remove_all(folder);
    // Held as a set because the project may have other pool files without a clip; the test asks
    // only that the written ones are among them.
    std::set<std::string> poolOnly;
    for (const auto& file : QRBConversionNotes::poolOnlyAudioFiles(imported)) poolOnly.insert(PortableFilePath::normalize(file.path));
    for (const auto& file : files) EXPECT_TRUE(poolOnly.contains(PortableFilePath::normalize(file.filePath))) << file.filePath;
}

// Files declared together (one parse, one splice) are the bytes of the same files
// declared one by one: on a project without clips the first file's record declares the
// clip classes and the later records refer to them.
TEST(CPRPoolOnlyAudio, FilesDeclaredTogetherAreTheBytesOfFilesDeclaredOneByOne) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes base = CPREmptyProject::emptyCubase13Base();
    const Bytes declaring =
        CPRTestProjects::readRealProject("takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr");
    const auto declaringParse = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(declaring));
    std::optional<CPRClipBlocks::CPRClipBlockTemplate> declaration;
    // Keeps the first event that declares its class inline. The cut starts 26 bytes ahead of the
    // body so that the declaration comes along with the block.
    for (const auto& owner : declaringParse.ownersOfClass("MAudioEvent", 0, static_cast<std::int64_t>(declaring.size())))
        if (owner.declaredInline && !declaration)
            declaration = CPRClipBlocks::harvestClipBlock(declaring, owner.bodyStart - 26, owner.bodyStart + owner.bodySize,
                                                          declaringParse.geometry.archiveBase);
    ASSERT_TRUE(declaration);
    const Bytes referring = CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr");
    // Both templates are needed here: the empty base declares no clip classes, so the first file
    // takes the declaring block and the later ones the referring block.
    const CPRPoolClipTemplates templates{
        .declaration = declaration,
        .form2 = form2TemplateOf(referring, CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(referring)))};
    const auto umid = SharedFixtures::corpusFile("wav", "wavinfo__umid.wav").string();
    const auto plain = SharedFixtures::corpusFile("wav", "lordB8r-reaper__Zoom (monitor) - 003-01.wav").string();
    const std::vector<CPRAudioPoolSpec> files{
        {.filePath = umid, .name = "Umid take", .wavMeta = CPRMediaFacts::readWavMeta(umid)},
        {.filePath = plain, .name = "Zoom", .wavMeta = CPRMediaFacts::readWavMeta(plain)},
        {.filePath = plain, .poolIdentity = "second copy", .name = "Zoom again", .wavMeta = CPRMediaFacts::readWavMeta(plain)},
    };
    CPRPoolState together;
    const auto written = CPRPoolDeclaration::declarePoolOnlyAudio(base, files, templates, together);
    CPRPoolState oneByOne;
    Bytes stepwise = base;
    // One state runs through all the steps, so the identifiers continue from file to file as they
    // do in the joint call.
    for (const auto& file : files) stepwise = CPRPoolDeclaration::declarePoolOnlyAudio(stepwise, {file}, templates, oneByOne);
    EXPECT_EQ(written, stepwise);
    // Equal bytes are not enough: the claims left behind must agree too, or the next declaration
    // would number differently.
    EXPECT_EQ(together, oneByOne);
    EXPECT_EQ(CPRFinishedProjectCheck::validateFinished(written), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    ASSERT_TRUE(model.videoPoolRoot);
    const auto* audio = folderNamed(*model.videoPoolRoot, "Audio");
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(audio->files[i].name, files[i].name);
}

TEST(CPRPoolOnlyAudio, WhatCannotBeWrittenIsRefusedAndNothingChanges) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject("tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr");
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto plain = SharedFixtures::corpusFile("wav", "lordB8r-reaper__Zoom (monitor) - 003-01.wav").string();
    const CPRAudioPoolSpec file{.filePath = plain, .name = "Zoom", .wavMeta = CPRMediaFacts::readWavMeta(plain)};
    auto huge = file;
    // 2 to the power of 40, about 1.1 million million samples, is more than the clip's record can
    // take.
    huge.wavMeta.sampleCount = std::int64_t{1} << 40;
    struct Case {
        const char* name;
        CPRPoolClipTemplates templates;
        CPRAudioPoolSpec file;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"no form-2 template for a project that declares the clip classes", {}, file, "needs the form-2 clip block template"},
        {"a sample count beyond the record's field", {.form2 = form2TemplateOf(project, parsed)}, huge, "does not fit a clip's AudioFile record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRPoolState pool;
        const auto message = errorOf([&] { (void)CPRPoolDeclaration::declarePoolOnlyAudio(project, {c.file}, c.templates, pool); });
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // A refused call must not use up identifiers: the state, new for each case, still holds
        // its default.
        EXPECT_EQ(pool.nextPoolID, CPRPoolState{}.nextPoolID);
    }
}

}  // namespace
