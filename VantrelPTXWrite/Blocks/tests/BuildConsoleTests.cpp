#include "VantrelPTXWrite/Blocks/BuildConsole.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <gtest/gtest.h>

namespace {

struct Captured {
    std::string out;
    std::string err;
};

template <class F>
Captured capture(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

TEST(BuildConsole, LinesGoToStandardErrorOnlyWhileBound) {
    EXPECT_FALSE(BuildConsole::verbose()) << "off unless a build binds it";
    bool built = false;
    auto quiet = capture([&] { BuildConsole::log([&] { built = true; return std::string("x"); }); });
    EXPECT_FALSE(built) << "the text is never built while the flag is off";
    EXPECT_EQ(quiet.out + quiet.err, "");

    Captured loud;
    {
        BuildConsole::VerboseScope scope(true);
        loud = capture([] {
            BuildConsole::logPlaylistNameCollision("Vox");
            BuildConsole::logAddTracks(3, 48431);
            BuildConsole::logPoolFolders(2);
            BuildConsole::logUnifiedClips(4, 5, 6);
            BuildConsole::logDebugLink("a.wav", "/x/a.wav", false);
        });
    }
    EXPECT_EQ(loud.out, "") << "standard output carries protocol lines only";
    EXPECT_EQ(loud.err,
              "  Playlist/track name collision: Vox \u2014 PT requires globally unique playlist names, ignoring case\n"
              "  addTracks: 3 tracks, template=48431 bytes\n"
              "  Repointing audio pool \u2192 2 folder(s)\n"
              "  Unified: clips=4 fades=5 gains=6\n"
              "[DBG-LINK] a.wav: path=/x/a.wav mayModify=false\n");
    EXPECT_FALSE(BuildConsole::verbose()) << "the binding ends with its scope";
}

TEST(BuildConsole, BindingEndsOnThrow) {
    try {
        BuildConsole::VerboseScope scope(true);
        throw BuildFailure::message("stop");
    } catch (const BuildFailure&) {
    }
    EXPECT_FALSE(BuildConsole::verbose());
}

TEST(BuildFailure, Messages) {
    struct Case {
        BuildFailure failure;
        BuildFailure::Kind kind;
        const char* want;
    };
    const Case cases[] = {
        {BuildFailure::emptyValue("name"), BuildFailure::Kind::emptyValue, "name must not be empty"},
        {BuildFailure::message("free text"), BuildFailure::Kind::message, "free text"},
        {BuildFailure::blockNotFound(2), BuildFailure::Kind::blockNotFound, "Block 0x0002 not found"},
        {BuildFailure::blockNotFound(0x2a1f), BuildFailure::Kind::blockNotFound, "Block 0x2A1F not found"},
        {BuildFailure::templateNotFound("ptx.aux.9.1.2"), BuildFailure::Kind::templateNotFound,
         "Template not found: ptx.aux.9.1.2"},
        {BuildFailure::siteNotFound("ptx.session.empty", "anchor site 2 (0x2028)", 16470, "no block there"),
         BuildFailure::Kind::siteNotFound,
         "Template 'ptx.session.empty': anchor site 2 (0x2028) not found at byte 16470: no block there"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure.kind, c.kind);
        EXPECT_STREQ(c.failure.what(), c.want);
    }
}

}  // namespace
