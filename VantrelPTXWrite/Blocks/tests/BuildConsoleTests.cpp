/*
 * Checks that verbose build lines reach a sink only while one is bound, and that build failures
 * carry the expected code, kind, text and offset. The console test captures both output streams
 * around the calls, so a line printed directly would show up. The failure tests walk tables of
 * expected values, tracing each row by its text. The last one makes the byte writer refuse a patch
 * and checks what each area's thrower turns that refusal into.
 */
#include "VantrelPTXWrite/Blocks/BuildConsole.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include "VantrelCore/Platform/ByteSink.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct Captured {
    std::string out;
    std::string err;
};

// Runs f with stdout and stderr redirected and returns what it wrote to each. f must return
// normally: a throw would skip the two reads that end the captures. Calls must not nest either, as
// GoogleTest allows one capture of a stream at a time.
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

TEST(BuildConsole, LinesGoToTheBoundSinkOnlyAndNothingIsPrinted) {
    EXPECT_FALSE(BuildConsole::verbose()) << "off unless a build binds a sink";
    bool built = false;
    auto quiet = capture([&] { BuildConsole::log([&] { built = true; return std::string("x"); }); });
    EXPECT_FALSE(built) << "the text is never built while no sink is bound";
    EXPECT_EQ(quiet.out + quiet.err, "");

    std::vector<std::string> lines;
    Captured printed;
    {
        // Each view is copied into a string of its own, so the lines can be compared after the
        // scope has ended, whatever storage the view pointed to.
        BuildConsole::VerboseScope scope([&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_TRUE(BuildConsole::verbose());
        printed = capture([] {
            BuildConsole::logPlaylistNameCollision("Vox");
            BuildConsole::logAddTracks(3, 48431);
            BuildConsole::logPoolFolders(2);
            BuildConsole::logUnifiedClips(4, 5, 6);
            BuildConsole::logDebugLink("a.wav", "/x/a.wav", false);
        });
    }
    EXPECT_EQ(printed.out + printed.err, "") << "the writer prints nothing itself";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "  Playlist/track name collision: Vox \u2014 PT requires globally unique playlist names, ignoring case",
                         "  addTracks: 3 tracks, template=48431 bytes", "  Repointing audio pool \u2192 2 folder(s)",
                         "  Unified: clips=4 fades=5 gains=6", "[DBG-LINK] a.wav: path=/x/a.wav mayModify=false"}));
    EXPECT_FALSE(BuildConsole::verbose()) << "the binding ends with its scope";
}

TEST(BuildConsole, BindingEndsOnThrow) {
    // Unwinding destroys the scope before the handler is entered, so its destructor alone has to
    // release the sink.
    try {
        BuildConsole::VerboseScope scope([](std::string_view) {});
        throw BuildFailure::message("stop");
    } catch (const BuildFailure& failure) {
        // Only the failure thrown above is expected here; one with another code is passed on and
        // fails the test.
        if (failure.code != BuildFailure::Code::build) throw;
    }
    EXPECT_FALSE(BuildConsole::verbose());
}

// Every failure names its area and the form of its text; the text is what the
// user reads.
TEST(BuildFailure, Messages) {
    using Code = BuildFailure::Code;
    using Kind = BuildFailure::Kind;
    struct Case {
        BuildFailure failure;
        Code code;
        Kind kind;
        const char* want;
    };
    // The two block numbers pin the hex form: 2 is padded to 0002, and 0x2a1f is printed in
    // capitals.
    const Case cases[] = {
        {BuildFailure::emptyValue("name"), Code::build, Kind::emptyValue, "name must not be empty"},
        {BuildFailure::message("free text"), Code::build, Kind::message, "free text"},
        {BuildFailure::blockNotFound(2), Code::build, Kind::blockNotFound, "Block 0x0002 not found"},
        {BuildFailure::blockNotFound(0x2a1f), Code::build, Kind::blockNotFound, "Block 0x2A1F not found"},
        {BuildFailure::templateNotFound("ptx.aux.9.1.2"), Code::build, Kind::templateNotFound,
         "Template not found: ptx.aux.9.1.2"},
        {BuildFailure::siteNotFound("ptx.session.empty", "anchor site 2 (0x2028)", 16470, "no block there"),
         Code::build, Kind::siteNotFound,
         "Template 'ptx.session.empty': anchor site 2 (0x2028) not found at byte 16470: no block there"},
        {BuildFailure::of(Code::midi, "a MIDI value"), Code::midi, Kind::message, "a MIDI value"},
        {PTXExpandFailure::invalidTemplate("row 3"), Code::expand, Kind::invalidTemplate, "Invalid template: row 3"},
        {PTXExpandFailure::requiredBlock(0x2a1f), Code::expand, Kind::requiredBlock, "Required block 0x2A1F not found"},
        {PTXExpandFailure::missingTemplate("ptx.aux"), Code::expand, Kind::missingTemplate,
         "Missing template: ptx.aux"},
        {PTXExpandFailure::missingEntry("pool row"), Code::expand, Kind::missingEntry, "Missing entry: pool row"},
        {PTXExpandFailure::missingFooter("the pool"), Code::expand, Kind::missingFooter, "Missing footer in the pool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.failure.code, c.code);
        EXPECT_EQ(c.failure.kind, c.kind);
        EXPECT_STREQ(c.failure.what(), c.want);
        // No failure in this table carries a position, not even siteNotFound, whose 16470 appears
        // only in its text.
        EXPECT_EQ(c.failure.offset, std::nullopt);
    }
}

// A field the byte writer finds outside the bytes a writer patches is a
// BuildFailure of the writer's area naming the field and carrying its position;
// the bytes stay as they were.
TEST(BuildFailure, AFieldOutsideTheBytesCarriesItsPosition) {
    struct Case {
        // The function the byte writer calls to refuse a field; it decides the code, the kind and
        // any prefix of the text.
        ByteSink::Thrower thrower;
        BuildFailure::Code code;
        BuildFailure::Kind kind;
        const char* want;
    };
    const Case cases[] = {
        {&BuildFailure::fromSink, BuildFailure::Code::build, BuildFailure::Kind::message,
         "send carrier field: 4 bytes at byte 8 reach past the end at byte 10"},
        {&PTXExpandFailure::fromSink, BuildFailure::Code::expand, BuildFailure::Kind::invalidTemplate,
         "Invalid template: send carrier field: 4 bytes at byte 8 reach past the end at byte 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        // Four bytes at byte 8 would need bytes 8 to 11, but the buffer ends at 10. The fill of 7
        // differs from every byte of the value 1, so even a partial write to bytes 8 and 9 would
        // show.
        std::vector<std::byte> bytes(10, std::byte{7});
        try {
            ByteSink::patchU32le(bytes, 8, 1, "send carrier field", c.thrower);
            // Reached only if the patch was accepted. It records the failure without leaving the
            // test, so the bytes are still compared below.
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_STREQ(e.what(), c.want);
            EXPECT_EQ(e.offset, 8u);
        }
        EXPECT_EQ(bytes, std::vector<std::byte>(10, std::byte{7}));
    }
}

}  // namespace
