/*
 * Checks receipt publishing against real files in a temporary folder: the exact text written, the
 * refusals, the file digests, the reuse of a digest taken ahead and the default folder. Most tests
 * start from one valid request, change what they are about, publish with a fixed ID and time, and
 * then read the receipt back or examine the error. The fixed ID and time make the output
 * repeatable, so it can be compared as text.
 */
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"
#include "VantrelEngineRuntime/EngineEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace ConversionReceiptPublisher;
namespace fs = std::filesystem;

// Owns a new folder for one test and deletes it with all its content when the test's scope ends,
// also after a failed assertion.
struct TemporaryFolder {
    fs::path path;
    TemporaryFolder() {
        std::string pattern = (EngineEnvironment::temporaryDirectory() / "VantrelReceiptTest.XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
        // writable buffer.
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { fs::remove_all(path); }
};

fs::path writeFile(const fs::path& path, const std::string& content) {
    // The stream is a temporary, closed at the end of this statement, so the content is written
    // out before the path is returned. An existing file is emptied and written in place rather
    // than replaced, which the stamp tests depend on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string readText(const fs::path& path) {
    const auto bytes = PlatformFileIO::readFile(path);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Given in upper case here; the receipt's file name is expected to carry it in lower case.
const UUIDText::Bytes kReceiptID = *UUIDText::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const auto kCreatedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1738591509));  // 2025-02-03T14:05:09Z

// The baseline that the tests alter. It only stores the target path, so the file need not exist
// yet, and its counts 2, 8 and 5 differ so that swapped fields would show in the receipt.
Request validRequest(const fs::path& target) {
    return Request{.sourceFormat = "rpp",
                   .targetFormat = "ptx",
                   .copyMedia = true,
                   .copyVideo = false,
                   .trackCount = 2,
                   .clipCount = 8,
                   .diagnosticCount = 5,
                   .outputFile = target,
                   .hopReceipt = HopFigures{.qrbVersion = 3,
                                            .carrierName = ".Song.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.vantrel.qrb",
                                            .persistedBytes = 1234,
                                            .persistedSHA256 = std::string(64, 'f'),
                                            .byteExactCanonicalRoundTrip = true,
                                            .semanticallyEquivalent = true}};
}

TEST(ConversionReceiptPublisher, WritesTheReceiptWithTheDigestOfTheTarget) {
    TemporaryFolder folder;
    const fs::path target = writeFile(folder.path / "Song.ptx", "abc");
    const fs::path receipts = folder.path / "receipts";
    const fs::path written = publish(validRequest(target), receipts, kReceiptID, kCreatedAt);

    EXPECT_EQ(written, receipts / "conversion-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.json");
    // Comparing the whole text fixes the layout too: keys in alphabetical order, two spaces of
    // indentation and a final newline. The target holds "abc", hence 3 bytes and the same digest
    // in both places, and the carrier's name does not appear.
    EXPECT_EQ(readText(written), R"({
  "clipCount": 8,
  "copyMedia": true,
  "copyVideo": false,
  "createdAt": "2025-02-03T14:05:09Z",
  "diagnosticCount": 5,
  "qrbBytes": 1234,
  "qrbCanonicalRoundTrip": true,
  "qrbSHA256": "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
  "qrbSemanticEqual": true,
  "qrbVersion": 3,
  "schema": 1,
  "sourceFormat": "rpp",
  "targetBytes": 3,
  "targetFormat": "ptx",
  "targetSHA256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
  "trackCount": 2,
  "writtenFiles": [
    {
      "bytes": 3,
      "role": "session",
      "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
    }
  ]
}
)");
    // Counts the folder's entries: the receipt must be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(receipts), fs::directory_iterator()), 1) << "temporary file left";
}

// Every file the conversion wrote is listed after the session, in the order
// written, each once, by its size and digest alone: never by its name or path.
TEST(ConversionReceiptPublisher, ListsEveryWrittenMediaFileByItsDigest) {
    TemporaryFolder folder;
    const fs::path target = writeFile(folder.path / "Song.ptx", "abc");
    fs::create_directories(folder.path / "Audio Files");
    const fs::path merged = writeFile(folder.path / "Audio Files" / "Vox.wav", "");
    const fs::path resampled = writeFile(folder.path / "Audio Files" / "Room_sr48.wav", std::string(1'048'576, 'a'));
    Request request = validRequest(target);
    // Four paths but only two new files: the third is Vox.wav again, spelled with a "." step, and
    // the fourth is the target, already listed as the session. Three entries are therefore
    // expected in all.
    request.mediaFiles = {merged, resampled, folder.path / "Audio Files" / "." / "Vox.wav", target};
    const std::string receipt = readText(publish(request, folder.path / "receipts", kReceiptID, kCreatedAt));

    const auto written = nlohmann::json::parse(receipt).at("writtenFiles");
    // Parsed values are compared, so the order of keys inside an entry does not matter here, but
    // the order of the entries does.
    EXPECT_EQ(written, nlohmann::json::parse(R"([
        {"role": "session", "bytes": 3, "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"role": "media", "bytes": 0, "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"role": "media", "bytes": 1048576, "sha256": "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"}
    ])"));
    // Searches the raw text, so a name under any key would be found, not just one in the file
    // list.
    for (const char* name : {"Vox", "Room", "Audio Files", "Song"})
        EXPECT_EQ(receipt.find(name), std::string::npos) << name;
}

// Gives each faulty request to the publisher and expects the matching code and message, with the
// receipts folder still not created.
TEST(ConversionReceiptPublisher, RefusesBeforeCreatingAnything) {
    TemporaryFolder folder;
    const fs::path target = writeFile(folder.path / "Song.ptx", "abc");
    const fs::path receipts = folder.path / "receipts";
    struct Case {
        const char* name;
        Request request;
        PublicationError::Code code;
        const char* message;
    };
    Request upperCase = validRequest(target);
    upperCase.sourceFormat = "PTX";
    Request sameFormats = validRequest(target);
    sameFormats.sourceFormat = "ptx";
    // This request has two faults, a count of -1 and a missing target. Expecting the count error
    // proves that counts are checked before the target is opened.
    Request negativeCount = validRequest(folder.path / "missing.ptx");
    negativeCount.clipCount = -1;
    Request missingTarget = validRequest(folder.path / "missing.ptx");
    // The target file is named "ptx", which is also the target format's text in the receipt, so
    // the finished text would hold the file's name.
    Request nameInReceipt = validRequest(writeFile(folder.path / "ptx", "abc"));
    Request carrierInReceipt = validRequest(target);
    // The baseline's persisted size is 1234, so a carrier with that name would be found among the
    // receipt's figures.
    carrierInReceipt.hopReceipt.carrierName = "1234";
    Request missingMedia = validRequest(target);
    // The first media file exists, so the refusal must come from the second: checking only the
    // first entry would not pass.
    missingMedia.mediaFiles = {writeFile(folder.path / "Kick.wav", "k"), folder.path / "Gone.wav"};
    Request mediaFolderAsFile = validRequest(target);
    // This path exists but is a folder, so a test for mere existence would not be enough to refuse
    // it.
    mediaFolderAsFile.mediaFiles = {folder.path};
    Request mediaNameInReceipt = validRequest(target);
    // Same clash as with the target's name, this time between a media file and the source format
    // "rpp".
    mediaNameInReceipt.mediaFiles = {writeFile(folder.path / "rpp", "k")};
    const Case cases[] = {
        {"upper-case format", upperCase, PublicationError::Code::formatInvalid, "Conversion receipt format is invalid."},
        {"equal formats", sameFormats, PublicationError::Code::formatInvalid, "Conversion receipt format is invalid."},
        {"negative count before the target is opened", negativeCount, PublicationError::Code::countInvalid,
         "Conversion receipt count is invalid."},
        {"missing target", missingTarget, PublicationError::Code::targetUnavailable,
         "Conversion receipt target is unavailable."},
        {"target file name inside the receipt", nameInReceipt, PublicationError::Code::privatePathData,
         "Conversion receipt contains private path data."},
        {"carrier name inside the receipt", carrierInReceipt, PublicationError::Code::privatePathData,
         "Conversion receipt contains private path data."},
        {"a written media file that is gone", missingMedia, PublicationError::Code::targetUnavailable,
         "Conversion receipt target is unavailable."},
        {"a folder named as a written media file", mediaFolderAsFile, PublicationError::Code::targetUnavailable,
         "Conversion receipt target is unavailable."},
        {"media file name inside the receipt", mediaNameInReceipt, PublicationError::Code::privatePathData,
         "Conversion receipt contains private path data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            publish(c.request, receipts, kReceiptID, kCreatedAt);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "receipt was published";
        } catch (const PublicationError& error) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_STREQ(error.what(), c.message);
        }
        // All cases share this path, so a folder created by one case would make the later ones
        // fail as well; look at the first failure.
        EXPECT_FALSE(fs::exists(receipts));
    }
}

// Covers an empty file, a file of one mebibyte and a folder, which must throw rather than give the
// digest of no bytes.
TEST(ConversionReceiptPublisher, DigestsFilesOfAnySize) {
    TemporaryFolder folder;
    EXPECT_EQ(fileDigest(writeFile(folder.path / "empty", "")),
              (std::pair<std::int64_t, std::string>{0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
    const auto [bytes, digest] = fileDigest(writeFile(folder.path / "mebibyte", std::string(1'048'576, 'a')));
    EXPECT_EQ(bytes, 1'048'576);
    EXPECT_EQ(digest, "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360");
    EXPECT_THROW(fileDigest(folder.path), PublicationError);
}

// A digest taken ahead tells what it was taken of: the same count and digest as
// fileDigest, the stamp of the file then; a file that cannot be read gives none.
TEST(ConversionReceiptPublisher, TakesADigestWithTheStampOfTheFile) {
    TemporaryFolder folder;
    // The last two sizes differ by one byte, so a reader whose block size divides a mebibyte meets
    // both an exact fit and a remainder of one byte.
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{1'048'576}, std::size_t{1'048'577}}) {
        SCOPED_TRACE(size);
        const fs::path file = writeFile(folder.path / "Song.cpr", std::string(size, 'a'));
        const std::optional<TakenDigest> taken = takeDigest(file);
        // Asserted, not merely expected, because the lines below dereference the value.
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->file, file);
        EXPECT_EQ((std::pair{taken->bytes, taken->sha256}), fileDigest(file));
        EXPECT_EQ(taken->stamp, stampOf(file));
        EXPECT_EQ(taken->stamp.bytes, static_cast<std::int64_t>(size));
    }
    EXPECT_FALSE(takeDigest(folder.path / "missing.cpr"));
    EXPECT_FALSE(takeDigest(folder.path)) << "a folder read as a file";
    EXPECT_FALSE(stampOf(folder.path / "missing.cpr"));
}

// The receipt tells a digest taken ahead only while the file at the target is still
// the one it was taken of; any change seen in its stamp has the target digested again.
// The digest given here is not the file's, so the receipt shows which one it told.
TEST(ConversionReceiptPublisher, TellsADigestTakenAheadOnlyOfTheFileStillAtTheTarget) {
    TemporaryFolder folder;
    const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string givenDigest(64, 'c');
    struct Case {
        const char* name;
        // Runs between taking the digest and publishing, which is the time in which a real target
        // could change.
        std::function<void(const fs::path& target)> afterTaking;
        bool toldAhead;
        std::int64_t bytes;
        std::string sha256;
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&) {}, true, 3, givenDigest},
        {"replaced by another file of the same bytes",
         [&](const fs::path& target) {
             // The rename puts a different file at the target's path. Its bytes and its size of 3
             // are the same, so comparing sizes would not notice the exchange.
             writeFile(folder.path / "other", "abc");
             fs::rename(folder.path / "other", target);
         },
         false, 3, abcDigest},
        {"written again to another size", [](const fs::path& target) { writeFile(target, "abcd"); }, false, 4,
         "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589"},
        {"written again in place to the same size, its time set back",
         [](const fs::path& target) {
             writeFile(target, "abc");
             // The first entry is the access time and the second the modification time, both set
             // to one second after the epoch. The file, its size and its bytes stay as they were,
             // so only its times can show that it was written again.
             const struct timespec times[2] = {{.tv_sec = 1, .tv_nsec = 0}, {.tv_sec = 1, .tv_nsec = 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
         },
         false, 3, abcDigest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes "abc" again in each round, undoing what the previous case did to the target.
        const fs::path target = writeFile(folder.path / "Song.ptx", "abc");
        Request request = validRequest(target);
        request.targetDigest = takeDigest(target);
        ASSERT_TRUE(request.targetDigest);
        // Only the digest text is changed; the path and the stamp stay as taken, so they still
        // decide whether it is used.
        request.targetDigest->sha256 = givenDigest;
        c.afterTaking(target);
        const auto receipt = nlohmann::json::parse(readText(publish(request, folder.path / "receipts", kReceiptID, kCreatedAt)));
        EXPECT_EQ(receipt.at("targetBytes"), c.bytes);
        EXPECT_EQ(receipt.at("targetSHA256"), c.sha256);
        // The session is the first written file, and its digest must agree with the target's
        // whichever of the two was told.
        EXPECT_EQ(receipt.at("writtenFiles").at(0).at("sha256"), c.sha256);
        // The fixed receipt ID gives the same file name in each round, so the folder is cleared
        // for the next case.
        fs::remove_all(folder.path / "receipts");
    }

    // A digest taken of another file is never told, and a target that is gone is refused
    // as it is without one.
    const fs::path target = writeFile(folder.path / "Song.ptx", "abc");
    Request request = validRequest(target);
    request.targetDigest = takeDigest(writeFile(folder.path / "Other.ptx", "abc"));
    request.targetDigest->sha256 = givenDigest;
    // Gives the other file's digest the target's own stamp. The stamps now agree and only the path
    // differs, so this passes only if the path is compared as well.
    request.targetDigest->stamp = *stampOf(target);
    const auto receipt = nlohmann::json::parse(readText(publish(request, folder.path / "receipts", kReceiptID, kCreatedAt)));
    EXPECT_EQ(receipt.at("targetSHA256"), abcDigest);
    // Taken while the target still exists, then the target is removed: a digest in hand must not
    // stand in for a file that is gone.
    request.targetDigest = takeDigest(target);
    fs::remove(target);
    try {
        publish(request, folder.path / "receipts-of-none", kReceiptID, kCreatedAt);
        ADD_FAILURE() << "receipt was published";
    } catch (const PublicationError& error) {
        EXPECT_EQ(error.code, PublicationError::Code::targetUnavailable);
    }
}

// Checks that an absolute XDG_DATA_HOME is used and that a relative one is passed over in favour
// of .local/share under HOME.
TEST(ConversionReceiptPublisher, DefaultFolderFollowsTheUserDataFolder) {
    // The value is copied into a string, because the text getenv points to may change once setenv
    // is called.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        // A variable that was not set is removed again rather than set to an empty text, which
        // other code could tell apart.
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    };
    const auto savedData = saved("XDG_DATA_HOME");
    const auto savedHome = saved("HOME");

    ::setenv("XDG_DATA_HOME", "/data/user", 1);
    EXPECT_EQ(defaultReceiptsFolder(), fs::path("/data/user/Vantrel/Receipts"));
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(defaultReceiptsFolder(), fs::path("/home/someone/.local/share/Vantrel/Receipts"));

    // The environment belongs to the whole process, so later tests would see the changed values.
    // The checks above use EXPECT, which lets a failed one still reach these lines.
    restore("XDG_DATA_HOME", savedData);
    restore("HOME", savedHome);
}

}  // namespace
