/*
 * Checks how a path is read for its extension, how the extension leads to a set of media
 * extensions, and how a media kind is settled from a declared kind, a hint and the path. The
 * tables fix single answers by hand, while two seeded loops build random paths and compare the
 * reading done in place with a plainer one. The second loop uses fileExtension as its reference,
 * and the first loop has already held that against the copied component. The last tests cover the
 * shared sets under threads and the exact texts of kinds and identities.
 */
#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Model/QRBMediaIdentity.h"
#include "VantrelCore/Model/detail/MediaPathComponent.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using Kind = QRBMediaKind;

TEST(QRBMediaClassifier, TakesTheExtensionOfTheLastComponentInEitherPathForm) {
    struct Case {
        const char* path;
        const char* extension;
        bool isMedia;
    };
    // A leading dot counts like any other here: ".wav" gives "wav", where std::filesystem::path
    // would call the whole name a stem and give no extension.
    const Case kCases[] = {
        {"C:\\Media\\Take.WAV", "wav", true},
        {"/Volumes/Audio/Take.Aiff", "aiff", true},
        {"movie", "", false},
        {"a/b.mov/", "mov", true},           // a trailing separator leaves no empty last piece
        {"a\\b.mov\\\\", "mov", true},
        {"folder.wav/readme", "", false},   // only the last component counts
        {"x.tar.M4V", "m4v", true},
        {"clip.MXF", "mxf", true},
        {"notes.txt", "txt", false},
        {"name.", "", false},
        {".wav", "wav", true},
        {"", "", false},
        {"///", "", false},
        {"C:\\Media\\Take 1.mov", "mov", true},
    };
    // Both answers are checked on each row, since an extension can be read and still belong to no
    // media set: "notes.txt" gives "txt" and false.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QRBMediaClassifier::fileExtension(c.path), c.extension);
        EXPECT_EQ(QRBMediaClassifier::hasMediaExtension(c.path), c.isMedia);
    }
}

// The extension read in place against the rule it keeps: the last component
// copied out with its separators made one form, then what follows its last dot.
TEST(QRBMediaClassifier, ExtensionReadInPlaceMatchesTheCopiedComponent) {
    // The reference reading. For "name." the dot is the last character, so dot + 1 equals the
    // size, which substr accepts and answers with an empty text. Only A to Z are lowered, by hand,
    // so the bytes of a UTF-8 letter stay as they are and the locale has no say.
    const auto plain = [](std::string_view path) {
        const std::string component = detail::lastMediaPathComponent(path);
        const auto dot = component.rfind('.');
        std::string extension = dot == std::string::npos ? std::string() : component.substr(dot + 1);
        for (auto& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return extension;
    };
    const std::string fragments[] = {"a", "W", ".", "/", "\\", " ", "\xC3\xA9", "wav", "MOV", ".."};
    // The engine's numbers are fixed by the C++ standard, so the seed gives the same paths on
    // every platform. A distribution class would not promise that, hence the plain remainder.
    std::mt19937 random(2203);
    for (int n = 0; n < 50'000; ++n) {
        std::string path;
        // The length is drawn once, from 0 to 8 pieces, so the empty path is covered as well.
        for (int length = static_cast<int>(random() % 9); length > 0; --length) path += fragments[random() % std::size(fragments)];
        SCOPED_TRACE(path);
        // ASSERT ends the test at the first mismatch; EXPECT could report thousands of them.
        ASSERT_EQ(QRBMediaClassifier::fileExtension(path), plain(path));
    }
}

// The set an extension is found in without a copy, against searching the sets
// for the folded copy: every extension of the sets in seeded cases, cut short,
// run on, with a byte the folding leaves, and among separators and dots.
TEST(QRBMediaClassifier, ExtensionFoundInPlaceMatchesTheSearchOfTheSets) {
    using QRBMediaClassifier::MediaExtension;
    // The sets are asked in a fixed order, so an extension held by two of them would count for the
    // earlier one.
    const auto searched = [](std::string_view path) {
        const std::string extension = QRBMediaClassifier::fileExtension(path);
        if (QRBMediaClassifier::audioExtensions().contains(extension)) return MediaExtension::audio;
        if (QRBMediaClassifier::videoExtensions().contains(extension)) return MediaExtension::video;
        if (QRBMediaClassifier::mxfExtensions().contains(extension)) return MediaExtension::mxf;
        return MediaExtension::none;
    };
    // The zero byte is built by count, because a literal "\0" would convert to an empty string. It
    // shows whether a reading goes by the length of the view or stops at a terminator.
    std::vector<std::string> fragments{"a", "W", ".", "/", "\\", " ", "\xC3\xA9", "..", std::string(1, '\0'), "4",
                                       "longer", "WAVE"};
    // For "wav" this adds "wav", "wa" and "wavx", so a comparison that looks at a common prefix
    // alone is caught.
    for (const std::string& extension : QRBMediaClassifier::mediaExtensions()) {
        fragments.push_back(extension);
        fragments.push_back(extension.substr(0, extension.size() - 1));
        fragments.push_back(extension + "x");
    }
    std::mt19937 random(4117);
    for (int n = 0; n < 100'000; ++n) {
        std::string path;
        for (int length = static_cast<int>(random() % 7); length > 0; --length) {
            // About half of the pieces get a dot in front; without it few paths would end in a
            // known extension.
            if (random() % 2 == 0) path += '.';
            path += fragments[random() % fragments.size()];
        }
        for (char& c : path) {
            if (c >= 'a' && c <= 'z' && random() % 3 == 0) c = static_cast<char>(c - 'a' + 'A');
        }
        // PrintToString escapes unprintable bytes, so a zero byte stays visible in the trace.
        SCOPED_TRACE(testing::PrintToString(path));
        ASSERT_EQ(QRBMediaClassifier::mediaExtensionOf(path), searched(path));
        ASSERT_EQ(QRBMediaClassifier::hasMediaExtension(path), searched(path) != MediaExtension::none);
        // The view is copied and folded before the comparison, so the test accepts it in whatever
        // case it comes and checks its letters and length.
        std::string folded(QRBMediaClassifier::extensionView(path));
        for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        ASSERT_EQ(folded, QRBMediaClassifier::fileExtension(path));
    }
}

// In the first two places unknown means "not given" and passes the choice on. "x.mov" declared as
// audio with a video hint must give audio, so neither the hint nor the extension may overrule a
// declared kind.
TEST(QRBMediaClassifier, ResolvesDeclaredKindThenHintThenExtension) {
    struct Case {
        const char* path;
        Kind declared;
        Kind hint;
        Kind want;
    };
    const Case kCases[] = {
        {"x.wav", Kind::video, Kind::unknown, Kind::video},
        {"x.wav", Kind::video, Kind::audio, Kind::video},
        {"x.wav", Kind::unknown, Kind::video, Kind::video},
        {"x.mov", Kind::audio, Kind::video, Kind::audio},
        {"X.RF64", Kind::unknown, Kind::unknown, Kind::audio},
        {"D:\\Film\\reel.MKV", Kind::unknown, Kind::unknown, Kind::video},
        // MXF may hold either kind, so the extension does not decide it.
        {"x.mxf", Kind::unknown, Kind::unknown, Kind::unknown},
        {"x.txt", Kind::unknown, Kind::unknown, Kind::unknown},
        {"x", Kind::unknown, Kind::unknown, Kind::unknown},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QRBMediaClassifier::resolveMediaKind(c.path, c.declared, c.hint), c.want);
    }
}

// Addresses are compared, not contents: two sets built by racing threads would hold the same texts
// and still be two objects.
TEST(QRBMediaClassifier, SetsAreBuiltOnceWhenThreadsRaceToThem) {
    std::vector<std::thread> threads;
    // Sized before the first thread starts. Each thread writes its own element, so no lock is
    // needed, but growing the vector meanwhile would move the elements away.
    std::vector<const void*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &QRBMediaClassifier::mediaExtensions(); });
    }
    // Joining makes the writes visible to the loop below; a thread destroyed while still joinable
    // would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const void* set : seen) {
        EXPECT_EQ(set, seen.front());
    }
    // Adding or removing a media extension changes this count, so the number has to follow.
    EXPECT_EQ(QRBMediaClassifier::mediaExtensions().size(), 21u);
}

TEST(QRBMediaKind, RawTextMatchesExactly) {
    EXPECT_EQ(mediaKindFromRawText("video"), Kind::video);
    EXPECT_EQ(mediaKindFromRawText("Video"), std::nullopt);
    EXPECT_EQ(mediaKindFromRawText(""), std::nullopt);
    // unknown has a raw text of its own and reads back as a kind, which is different from the
    // nullopt of an unreadable text.
    for (const Kind kind : {Kind::audio, Kind::video, Kind::unknown}) {
        EXPECT_EQ(mediaKindFromRawText(rawText(kind)), kind);
    }
}

TEST(QRBMediaIdentity, OnlyTheEmptyTextHasNoIdentity) {
    EXPECT_EQ(QRBMediaIdentity::make(""), std::nullopt);
    const auto blank = QRBMediaIdentity::make(" ");
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(blank->rawValue(), " ");

    // Exact comparison: no trimming, no case folding.
    std::unordered_set<QRBMediaIdentity> identities;
    // Four texts, one of them repeated, leave three identities.
    for (const char* text : {"pool-1", "POOL-1", "pool-1 ", "pool-1"}) {
        identities.insert(*QRBMediaIdentity::make(text));
    }
    EXPECT_EQ(identities.size(), 3u);
}

}  // namespace
