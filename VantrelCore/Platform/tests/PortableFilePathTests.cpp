#include "VantrelCore/Platform/PortableFilePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

TEST(PortableFilePath, NormalizesEverySpellingToOneForm) {
    struct Case {
        const char* input;
        const char* want;
    };
    const Case cases[] = {
        {"/Volumes/Audio/./Dialog/../FX/take.wav", "/Volumes/Audio/FX/take.wav"},
        {"C:\\Audio\\.\\Dialog\\..\\FX\\take.wav", "C:/Audio/FX/take.wav"},
        {"C:/Audio//FX/take.wav", "C:/Audio/FX/take.wav"},
        {"\\\\server\\share\\Audio\\..\\FX\\take.wav", "//server/share/FX/take.wav"},
        {"C:Audio\\..\\FX\\take.wav", "C:FX/take.wav"},  // a bare drive stays drive-relative
        {"..\\Audio\\.\\take.wav", "../Audio/take.wav"},
        {"a/../..", ".."},
        {"/../a", "/a"},
        {"C:/..", "C:/"},
        {"C:a/../..", "C:.."},
        {"a/./b//c/", "a/b/c"},
        {"///x", "//x"},
        {"/", "/"},
        {"//", "//"},
        {"C:", "C:"},
        {"C:/", "C:/"},
        {".", "."},
        {"./", "."},
        {"", ""},
        {"1:/a", "1:/a"},
        {"Take/Mixed\\Case", "Take/Mixed/Case"},
        {"../../a/..", "../.."},
        // A separator carrying a combining mark is part of the name, not a separator.
        {"a/\xCC\x81" "b/../c", "c"},  // the accented "/" joins "a" and "b" into one name
        {"dir/e\xCC\x81/../x", "dir/x"},
        // Paths already in their normal form come back as they are.
        {"/Volumes/Audio/take.wav", "/Volumes/Audio/take.wav"},
        {"//server/share/a.wav", "//server/share/a.wav"},
        {"C:/Audio/.take/take..wav", "C:/Audio/.take/take..wav"},
        {"C:Audio/take.wav", "C:Audio/take.wav"},
        {"a/b/.", "a/b"},
        {"a/b/..", "a"},
        {"a/b/", "a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PortableFilePath::normalize(c.input), c.want);
    }
}

TEST(PortableFilePath, SplitsNamesAndRecognisesAbsolutePaths) {
    struct Case {
        const char* input;
        const char* lastComponent;
        const char* fileStem;
        const char* directoryPrefix;
        bool isAbsolute;
    };
    const Case cases[] = {
        {"C:\\Audio\\take.wav", "take.wav", "take", "C:\\Audio\\", true},
        {"take.wav", "take.wav", "take", "", false},
        {"//srv/share/a.b.wav", "a.b.wav", "a.b", "//srv/share/", true},
        {"/a/b/", "b", "b", "/a/b/", true},
        {"///", "///", "///", "///", true},
        {"", "", "", "", false},
        {"\\a", "a", "a", "\\", false},
        {"\\\\srv\\x", "x", "x", "\\\\srv\\", true},
        {"Z:\\a", "a", "a", "Z:\\", true},
        {"c:/a", "a", "a", "c:/", true},
        {"C:", "C:", "C:", "", false},
        {"C:a", "C:a", "C:a", "", false},
        {"1:/a", "a", "a", "1:/", false},
        {"dir/.hidden", ".hidden", ".hidden", "dir/", false},
        {"mix/Kick.aiff", "Kick.aiff", "Kick", "mix/", false},
        {"a\r\n/b.c\r\n", "b.c\r\n", "b", "a\r\n/", false},  // CR LF is one character, and an ordinary one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PortableFilePath::lastComponent(c.input), c.lastComponent);
        EXPECT_EQ(PortableFilePath::fileStem(c.input), c.fileStem);
        EXPECT_EQ(PortableFilePath::directoryPrefix(c.input), c.directoryPrefix);
        EXPECT_EQ(PortableFilePath::isAbsolute(c.input), c.isAbsolute);
    }
}

// ASCII paths are split byte by byte, others by user-perceived characters: the
// same path with a two-byte letter in place of every "a" must give the same answers.
TEST(PortableFilePath, ASCIIAndNonASCIIPathsSplitAlike) {
    std::mt19937 random(1217);
    const std::string alphabet = "ab/\\.:\r\n";
    const std::string wide = "\xC3\xA9";  // U+00E9
    const auto widened = [&](const std::string& text) {
        std::string out;
        for (const char c : text) out += c == 'a' ? wide : std::string(1, c);
        return out;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string path;
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) path += alphabet[random() % alphabet.size()];
        SCOPED_TRACE("path: [" + path + "]");
        const std::string wider = widened(path);
        EXPECT_EQ(PortableFilePath::normalize(wider), widened(PortableFilePath::normalize(path)));
        EXPECT_EQ(PortableFilePath::lastComponent(wider), widened(PortableFilePath::lastComponent(path)));
        EXPECT_EQ(PortableFilePath::fileStem(wider), widened(PortableFilePath::fileStem(path)));
        EXPECT_EQ(PortableFilePath::directoryPrefix(wider), widened(PortableFilePath::directoryPrefix(path)));
    }
}

// Paths that are, or nearly are, already normal take a shorter way when they are
// plain ASCII. Each is checked against the same path read character by
// character (an "a" widened to a two-byte letter sends it the general way).
std::string widenedLetters(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == 'a' ? std::string("\xC3\xA9") : std::string(1, c);
    return out;
}

// The forms that give a view agree with those that make a string, and give a
// view into the path itself, not a copy, where they say they do.
void expectViewsAgree(const std::string& path) {
    const auto within = [&](std::string_view part) {
        return part.data() >= path.data() && part.data() + part.size() <= path.data() + path.size();
    };
    bool ascii = true;
    for (const char c : path) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string made = "left over";
    const std::string_view normal = PortableFilePath::normalize(path, made);
    EXPECT_EQ(normal, PortableFilePath::normalize(path));
    if (!path.empty() && normal == path) {
        EXPECT_TRUE(within(normal));
    }
    // The one look answers for the ASCII paths that are their own normal form, but for
    // "." and those that climb above where they start, which it leaves to normalize.
    std::string names = "/" + std::string(normal) + "/";
    std::replace(names.begin(), names.end(), ':', '/');
    const bool climbs = normal == "." || names.find("/../") != std::string::npos;
    EXPECT_EQ(PortableFilePath::isPlainNormal(path), ascii && !path.empty() && !climbs && normal == path);
    made = "left over";
    const std::string_view stem = PortableFilePath::fileStem(path, made);
    EXPECT_EQ(stem, PortableFilePath::fileStem(path));
    if (ascii) {
        EXPECT_TRUE(within(stem) || (stem.empty() && path.empty()));
    }
    made = "left over";
    EXPECT_EQ(PortableFilePath::lastComponent(path, made), PortableFilePath::lastComponent(path));
    // The name and its stem found together are the two found one after the other.
    std::string madeName = "left over";
    std::string madeStem = "left over";
    const auto parts = PortableFilePath::lastComponentAndStem(path, madeName, madeStem);
    const std::string name = PortableFilePath::lastComponent(path);
    EXPECT_EQ(parts.name, name);
    EXPECT_EQ(parts.stem, PortableFilePath::fileStem(name));
    if (ascii) {
        EXPECT_TRUE(within(parts.name) || (parts.name.empty() && path.empty()));
        EXPECT_TRUE(within(parts.stem) || (parts.stem.empty() && path.empty()));
    }
}

TEST(PortableFilePath, NearlyNormalPathsAgreeWithTheCharacterRule) {
    const char* const cases[] = {
        "/a",     "//a",     "///a",    "/a/",      "/a//b",   "/a/./b",  "/a/../b", "/a/.b",   "/a/b.",
        "/a/...", "C:a",     "C:/a",    "C://a",    "C:/a/",   "C:a/..",  "a:",      "a:/",     "::a",
        ":/a",    "a",       "a/",      "a/.",      "./a",     "../a",    ".a",      "a..",     "a/b/c.wav",
        "a\\b",   "\\a",     "\\\\a\\b", "a/b\\c",  "a\r\n/b", "/Volumes/a/take 01.wav",
        "C:/Users/a/Music/Project/Audio/take-0001.wav", "//server/a/Audio/take.wav",
    };
    for (const std::string input : cases) {
        SCOPED_TRACE("path: [" + input + "]");
        EXPECT_EQ(widenedLetters(PortableFilePath::normalize(input)), PortableFilePath::normalize(widenedLetters(input)));
        EXPECT_EQ(widenedLetters(PortableFilePath::fileStem(input)), PortableFilePath::fileStem(widenedLetters(input)));
        expectViewsAgree(input);
        expectViewsAgree(widenedLetters(input));
    }
}

// Paths shaped like a session's media paths: a root or none, then names drawn
// from ordinary and troublesome ones, joined by either separator, mostly "/".
TEST(PortableFilePath, GeneratedMediaPathsAgreeWithTheCharacterRule) {
    std::mt19937 random(4099);
    const char* const roots[] = {"", "/", "//", "///", "C:/", "C:", "d:\\", "\\\\", "a:"};
    const char* const names[] = {"Audio", "take.wav", "a", ".", "..", "", ".hidden", "mix.a.aif", "a.", "Take 01"};
    for (int round = 0; round < 4000; ++round) {
        std::string path = roots[random() % std::size(roots)];
        const int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            if (i > 0) path += random() % 8 == 0 ? '\\' : '/';
            path += names[random() % std::size(names)];
        }
        if (random() % 10 == 0) path += '/';
        path += "/a.wav";
        SCOPED_TRACE("path: [" + path + "]");
        const std::string wider = widenedLetters(path);
        EXPECT_EQ(widenedLetters(PortableFilePath::normalize(path)), PortableFilePath::normalize(wider));
        EXPECT_EQ(widenedLetters(PortableFilePath::lastComponent(path)), PortableFilePath::lastComponent(wider));
        EXPECT_EQ(widenedLetters(PortableFilePath::fileStem(path)), PortableFilePath::fileStem(wider));
        EXPECT_EQ(widenedLetters(PortableFilePath::directoryPrefix(path)), PortableFilePath::directoryPrefix(wider));
        expectViewsAgree(path);
        expectViewsAgree(wider);
    }
}

// A path is told to be its own normal form a word at a time: a name that is
// empty, "." or "..", a backslash or a letter that is not ASCII at every
// position of paths under each root gives what the character rule gives.
TEST(PortableFilePath, TheNormalFormIsToldAtEveryPosition) {
    const char* const roots[] = {"", "/", "//", "C:/", "C:", "a:"};
    const char* const breaks[] = {"/", "//", "/./", "/../", "/.", "/..", "\\", "\xC3\xA9", "./", "../", ".", "/.x/", "/..x/"};
    const std::string names = "Users/b/Music/Project 01/Audio/take-0001.wav";
    for (const std::string root : roots) {
        for (std::size_t at = 0; at <= names.size(); ++at) {
            for (const std::string cut : breaks) {
                const std::string path = root + names.substr(0, at) + cut + names.substr(at);
                SCOPED_TRACE("path: [" + path + "]");
                EXPECT_EQ(widenedLetters(PortableFilePath::normalize(path)),
                          PortableFilePath::normalize(widenedLetters(path)));
                expectViewsAgree(path);
            }
            const std::string plain = root + names.substr(0, at);
            SCOPED_TRACE("path: [" + plain + "]");
            EXPECT_EQ(widenedLetters(PortableFilePath::normalize(plain)),
                      PortableFilePath::normalize(widenedLetters(plain)));
            expectViewsAgree(plain);
        }
    }
}

// A long path is told sixteen bytes at a time, each "/" beside the byte after it: a
// break that a block sees only in its last byte and the next block's first, or a "/"
// that ends a block before a "." or "/" that begins the next, stands at every position
// of a path several blocks long, under each root.
TEST(PortableFilePath, ALongPathIsToldNormalAtEveryPosition) {
    const char* const roots[] = {"", "/", "//", "C:/", "C:"};
    const char* const breaks[] = {"/", "/.", "/..", "/./", "/../", "/.x", "/..x", "\\", "\xC3\xA9", "."};
    const std::string names = "Volumes/Session Drive/Projects/Film 2026/Reel 03/Audio Files/Dialog/take-0001_A.wav";
    for (const std::string root : roots) {
        for (std::size_t at = 0; at <= names.size(); ++at) {
            for (const std::string cut : breaks) {
                const std::string path = root + names.substr(0, at) + cut + names.substr(at);
                SCOPED_TRACE("path: [" + path + "]");
                expectViewsAgree(path);
            }
        }
    }
}

// The last separator is looked for a word at a time: a separator of either kind
// at every position of names of every length up to 40, after another one or
// none, before trailing separators or none, splits and names its folder as the
// character rule does.
TEST(PortableFilePath, TheLastSeparatorIsFoundAtEveryPosition) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char* separators : {"/", "\\"}) {
                for (const char* trailing : {"", "/", "\\/"}) {
                    std::string path;
                    for (std::size_t i = 0; i < length; ++i) path += "ab.c"[i % 4];
                    if (at < length) path[at] = separators[0];
                    if (at > 3) path[at / 2] = '/';
                    path += trailing;
                    SCOPED_TRACE("path: [" + path + "]");
                    EXPECT_EQ(widenedLetters(PortableFilePath::lastComponent(path)),
                              PortableFilePath::lastComponent(widenedLetters(path)));
                    EXPECT_EQ(widenedLetters(PortableFilePath::fileStem(path)),
                              PortableFilePath::fileStem(widenedLetters(path)));
                    EXPECT_EQ(widenedLetters(PortableFilePath::directoryPrefix(path)),
                              PortableFilePath::directoryPrefix(widenedLetters(path)));
                    expectViewsAgree(path);
                }
            }
        }
    }
}

}  // namespace
