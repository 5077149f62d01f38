/*
 * Checks how bricks are named, stored in a template pack and found again for a list of tracks. A
 * brick becomes a pack entry through toPackEntry, goes through the pack codec and comes back
 * through fromPackEntry, which has to yield an equal brick or refuse the entry by its id. bricksOf
 * then sorts the wanted bricks into those the pack holds and the ids it lacks.
 */
#include "VantrelSteinbergTarget/Groups/CPRGroupTrackTemplates.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergTarget/Groups/testsupport/CPRGroupTestBricks.h"

#include <gtest/gtest.h>

namespace {

using namespace CPRGroupTrackTemplates;

// Catches CPRError alone; an exception of another type leaves the helper and fails the test by
// itself.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRGroupTrackTemplatesTest, IdsNameKindAndFormatAnd712GroupsUseThe71Brick) {
    struct Case {
        std::string kind;
        std::string format;
        std::string id;
    };
    // The width is folded for group bricks only: a 7.1.2 group asks for the 7.1 brick, while a
    // 7.1.2 FX track keeps its own id. A kind other than "fx", such as "vca", is served by the
    // group bricks.
    for (const auto& c : std::vector<Case>{{"fx", "mono", "_FX_TRACK_mono"},
                                           {"fx", "7.1.2", "_FX_TRACK_7.1.2"},
                                           {"group", "5.1", "_GROUP_TRACK_5.1"},
                                           {"group", "7.1.2", "_GROUP_TRACK_7.1"},
                                           {"vca", "stereo", "_GROUP_TRACK_stereo"}})
        EXPECT_EQ(templateId(c.kind, c.format), c.id) << c.kind << " " << c.format;
}

TEST(CPRGroupTrackTemplatesTest, ASavedBrickSurvivesAPackRoundTrip) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto fx = CPRGroupTestBricks::savedFXBrick();
    TemplatePack pack{.target = "cpr", .name = "test pack"};
    pack.templates.push_back(toPackEntry(fx, {.session = std::string(CPRGroupTestBricks::kFXChannelProject)}));
    const auto decoded = TemplatePackCodec::decode(TemplatePackCodec::encode(pack), "test pack");
    ASSERT_EQ(decoded.templates.size(), 1u);
    EXPECT_EQ(decoded.templates.front().id, "_FX_TRACK_mono");
    EXPECT_EQ(fromPackEntry(decoded.templates.front()), fx);

    // Five tracks ask for three different bricks. A and D share the one the pack holds, B and E
    // share a missing one that is listed once, and C, a 7.1.2 group, is reported under the 7.1 id
    // it would be served by.
    const auto found = bricksOf(decoded, {CPRGroupTrackSpec{.name = "A", .format = "mono", .kind = "fx"},
                                          CPRGroupTrackSpec{.name = "B", .format = "stereo", .kind = "fx"},
                                          CPRGroupTrackSpec{.name = "C", .format = "7.1.2", .kind = "group"},
                                          CPRGroupTrackSpec{.name = "D", .format = "mono", .kind = "fx"},
                                          CPRGroupTrackSpec{.name = "E", .format = "stereo", .kind = "fx"}});
    EXPECT_EQ(found.templates.size(), 1u);
    EXPECT_TRUE(found.templates.contains({"fx", "mono"}));
    EXPECT_EQ(found.missing, (std::vector<std::string>{"_FX_TRACK_stereo", "_GROUP_TRACK_7.1"}));
}

TEST(CPRGroupTrackTemplatesTest, EntriesThatCannotBeABrickAreNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto good = toPackEntry(CPRGroupTestBricks::savedFXBrick(), {});
    struct Case {
        std::string label;
        std::function<void(TemplatePackEntry&)> damage;
        std::string message;
    };
    // Each case spoils one thing the brick cannot be rebuilt without. The class word offset equals
    // the byte count, the first offset behind the last byte, so it tests the exact edge. The
    // changed kind leaves the id alone, and the two then contradict each other.
    const std::vector<Case> cases{
        {"no MTrack site", [](auto& e) { e.sites.erase("mtrack"); },
         "template '_FX_TRACK_mono' lacks the site of its MTrack object; harvest the pack again"},
        {"a class word past the bytes", [](auto& e) { e.sites["classWord:MTrack"].push_back(static_cast<std::int64_t>(e.bytes.size())); },
         "lies outside its"},
        {"no prefix", [](auto& e) { e.patterns.erase("musicalPrefix"); },
         "template '_FX_TRACK_mono' lacks its pattern musicalPrefix; harvest the pack again"},
        {"a kind unlike its id", [](auto& e) { e.patterns["kind"] = {std::byte{'g'}, std::byte{'r'}, std::byte{'o'}, std::byte{'u'}, std::byte{'p'}}; },
         "template '_FX_TRACK_mono' holds a group track of format 'mono'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case damages its own copy, so that faults do not add up and the message belongs to
        // the one change made.
        auto entry = good;
        c.damage(entry);
        const auto message = failureOf([&] { (void)fromPackEntry(entry); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

}  // namespace
