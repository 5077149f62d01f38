#include "VantrelCore/Platform/PortableFilePath.h"

#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PortableFilePath::lastComponent(c.input), c.lastComponent);
        EXPECT_EQ(PortableFilePath::fileStem(c.input), c.fileStem);
        EXPECT_EQ(PortableFilePath::directoryPrefix(c.input), c.directoryPrefix);
        EXPECT_EQ(PortableFilePath::isAbsolute(c.input), c.isAbsolute);
    }
}

}  // namespace
