#include "VantrelRelink/RelinkCandidateMatcher.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace WaveTestFiles;
using Kind = RelinkMissingMedia::Kind;
using Key = RelinkMatchOptions::Key;

// A mono 16-bit WAV of `frames` frames, with an identity when `material` is not 0.
Bytes wave(std::int32_t frames, std::uint8_t material = 0) {
    std::vector<Bytes> extra;
    if (material != 0) {
        Bytes id(8);
        for (int i = 0; i < 8; ++i) id[i] = static_cast<std::byte>(material + i);
        extra.push_back(chunk("bext", bextBody(0, basicUMID(id))));
    }
    return pcmWave(1, 48'000, 16, std::vector<std::int32_t>(static_cast<std::size_t>(frames), 0), extra);
}

std::string keyOf(std::uint8_t material) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        const unsigned v = static_cast<unsigned>(material + i);
        key += kDigits[v >> 4];
        key += kDigits[v & 15];
    }
    return key;
}

class RelinkCandidateMatcherTest : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("relink-" + UUIDText::generate());
    void SetUp() override {
        fs::create_directories(root);
        AudioFileProbe::clearCache();
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path put(const fs::path& relative, const Bytes& bytes) {
        fs::create_directories((root / relative).parent_path());
        writeFile(root / relative, bytes);
        return fs::canonical(root / relative);
    }
    static RelinkMissingMedia item(std::int64_t id, std::string name, std::optional<std::string> fileID = {},
                                   std::optional<std::int64_t> length = {}, Kind kind = Kind::audio) {
        const std::string extension = fs::path(name).extension().string();
        std::string lower = extension;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return {.identifier = id, .fileName = std::move(name), .fileID = std::move(fileID), .fileExtension = lower,
                .kind = kind, .lengthSamples = length};
    }
    std::vector<std::pair<fs::path, int>> run(const RelinkMissingMedia& missing, RelinkMatchOptions options,
                                              std::vector<fs::path> folders = {}) {
        if (folders.empty()) folders = {root};
        const auto result = RelinkCandidateMatcher::matchRelinkCandidates({missing}, folders, options);
        std::vector<std::pair<fs::path, int>> out;
        if (const auto found = result.find(missing.identifier); found != result.end()) {
            for (const auto& c : found->second) out.emplace_back(c.filePath, c.score());
        }
        return out;
    }
};

TEST_F(RelinkCandidateMatcherTest, ScoresByNameIdentityFormatAndDuration) {
    const auto take1 = put("a/Take1.wav", wave(480));
    const auto renamed = put("b/Other.wav", wave(480, 0x11));
    const auto sameNameOtherID = put("c/Take1.wav", wave(480, 0x22));
    const auto upper = put("d/Take1.WAV", wave(480));

    // By name: both Take1.wav files, not Take1.WAV (names compare exactly).
    EXPECT_EQ(run(item(1, "Take1.wav", {}, 480), {.key = Key::name}),
              (std::vector<std::pair<fs::path, int>>{{take1, 40}, {sameNameOtherID, 40}}));
    // By identity: the renamed file with the same identity scores 50+10+10; with a
    // different identity the same name is no candidate.
    EXPECT_EQ(run(item(1, "Take1.wav", keyOf(0x11), 480), {.key = Key::fileID}),
              (std::vector<std::pair<fs::path, int>>{{renamed, 70}}));
    // Identity unknown: the identity key falls back to the name.
    EXPECT_EQ(run(item(1, "Take1.WAV", {}, 480), {.key = Key::fileID}),
              (std::vector<std::pair<fs::path, int>>{{upper, 40}}));
    // Name and identity together.
    EXPECT_EQ(run(item(1, "Take1.wav", keyOf(0x22), 480), {.key = Key::nameAndID}),
              (std::vector<std::pair<fs::path, int>>{{sameNameOtherID, 90}}));
}

TEST_F(RelinkCandidateMatcherTest, FormatAndDurationSwitches) {
    const auto wav = put("x/Take1.wav", wave(480));
    put("x/notes.txt", Bytes(3));
    // A missing item without extension accepts every extension.
    auto noExtension = item(1, "Take1.wav", {}, 480);
    noExtension.fileExtension.clear();
    EXPECT_EQ(run(noExtension, {.key = Key::name}), (std::vector<std::pair<fs::path, int>>{{wav, 40}}));
    // A length that differs: no candidate while the duration must match; a candidate without the last 10 otherwise.
    EXPECT_TRUE(run(item(1, "Take1.wav", {}, 999), {.key = Key::name}).empty());
    EXPECT_EQ(run(item(1, "Take1.wav", {}, 999), {.key = Key::name, .matchDuration = false}),
              (std::vector<std::pair<fs::path, int>>{{wav, 30}}));
    // A video item never matches an audio file.
    EXPECT_TRUE(run(item(1, "Take1.wav", {}, {}, Kind::video), {.key = Key::name}).empty());
}

TEST_F(RelinkCandidateMatcherTest, FilesAreFoundOnceAndCaseDifferingNamesAreTwoFiles) {
    const auto lower = put("s/take1.wav", wave(10));
    const auto upper = put("s/Take1.wav", wave(10));
    // The inner folder is searched twice (on its own and inside the outer one):
    // each file is still rated once. Two names differing in case are two files on this file system.
    const auto result = RelinkCandidateMatcher::matchRelinkCandidates(
        {item(7, "Take1.wav", {}, 10), item(8, "take1.wav", {}, 10)}, {root / "s", root, root / "s" / "." },
        {.key = Key::name});
    ASSERT_EQ(result.at(7).size(), 1u);
    EXPECT_EQ(result.at(7)[0].filePath, upper);
    ASSERT_EQ(result.at(8).size(), 1u);
    EXPECT_EQ(result.at(8)[0].filePath, lower);
}

TEST_F(RelinkCandidateMatcherTest, HiddenItemsAndLinksOutOfTheFoldersAreSkipped) {
    const auto outside = fs::temp_directory_path() / ("relink-outside-" + UUIDText::generate());
    fs::create_directories(outside);
    writeFile(outside / "Take1.wav", wave(10));
    put("search/.hidden/Take1.wav", wave(10));
    put("search/.Take1.wav", wave(10));
    fs::create_directory_symlink(outside, root / "search" / "linkedFolder");
    fs::create_symlink(outside / "Take1.wav", root / "search" / "Take1.wav");
    const auto inside = put("search/real/Take2.wav", wave(10));
    fs::create_symlink(inside, root / "search" / "Take2.wav");

    EXPECT_TRUE(run(item(1, "Take1.wav"), {.key = Key::name}, {root / "search"}).empty());
    // A link to a file inside the folders is that file, listed once.
    EXPECT_EQ(run(item(1, "Take2.wav"), {.key = Key::name}, {root / "search"}),
              (std::vector<std::pair<fs::path, int>>{{inside, 30}}));
    fs::remove_all(outside);
}

// Only regular files with a media name are rated, whatever else bears one: a
// folder, a pipe (never opened), a dangling link or a link to a folder; a link
// to a file is that file, and a media file named otherwise is no candidate.
TEST_F(RelinkCandidateMatcherTest, OnlyRegularMediaFilesAreRated) {
    const auto plain = put("search/Take1.wav", wave(10));
    const auto inFolder = put("search/Folder.wav/Take2.wav", wave(10));
    put("search/Notes.txt", wave(10));
    ASSERT_EQ(::mkfifo((root / "search" / "Pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(root / "search" / "Gone.wav", root / "search" / "Dangling.wav");
    fs::create_directory_symlink(root / "search" / "Folder.wav", root / "search" / "Linked.wav");
    fs::create_symlink(plain, root / "search" / "Take3.wav");
    using Found = std::vector<std::pair<fs::path, int>>;
    struct Case {
        const char* name;
        Found want;
    };
    const Case cases[] = {
        {"Take1.wav", {{plain, 30}}},
        {"Take2.wav", {{inFolder, 30}}},
        {"Folder.wav", {}},
        {"Pipe.wav", {}},
        {"Dangling.wav", {}},
        {"Linked.wav", {}},
        {"Notes.txt", {}},
        {"Take3.wav", {}},  // the link is its target, Take1.wav
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(item(1, c.name), {.key = Key::name}, {root / "search"}), c.want);
    }
}

TEST_F(RelinkCandidateMatcherTest, EqualScoresInPathOrderAndMissingFoldersAddNothing) {
    const auto b = put("B/Take1.wav", wave(10));
    const auto a = put("A/Take1.wav", wave(10));
    EXPECT_EQ(run(item(1, "Take1.wav"), {.key = Key::name}, {root / "B", root / "missing", root / "A"}),
              (std::vector<std::pair<fs::path, int>>{{a, 30}, {b, 30}}));
    EXPECT_TRUE(RelinkCandidateMatcher::matchRelinkCandidates({item(1, "Take1.wav")}, {}, {}).empty());
}

TEST_F(RelinkCandidateMatcherTest, ACancelledSearchStops) {
    put("a/Take1.wav", wave(10));
    ConversionCancellationToken token;
    token.cancel();
    EXPECT_THROW(RelinkCandidateMatcher::matchRelinkCandidates({item(1, "Take1.wav")}, {root}, {}, &token),
                 ConversionCancellationError);
}

TEST(RelinkMatchKey, RawTextsAreExact) {
    EXPECT_EQ(RelinkCandidateMatcher::keyFromRawText("nameAndID"), Key::nameAndID);
    EXPECT_EQ(RelinkCandidateMatcher::keyFromRawText("Name"), std::nullopt);
    EXPECT_EQ(RelinkCandidateMatcher::rawText(Key::fileID), "fileID");
}

TEST(RelinkNaturalOrder, DigitRunsByValueIgnoringCase) {
    EXPECT_TRUE(RelinkCandidateMatcher::naturalLess("take2.wav", "Take10.wav"));
    EXPECT_FALSE(RelinkCandidateMatcher::naturalLess("take10.wav", "take2.wav"));
    EXPECT_TRUE(RelinkCandidateMatcher::naturalLess("a/b.wav", "A/c.wav"));
}

}  // namespace
