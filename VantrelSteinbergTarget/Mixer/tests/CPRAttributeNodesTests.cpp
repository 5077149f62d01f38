// The attributes of the channel node of the audio track of a project Cubase 13 saved:
// one looked up by name, its node's attributes read only up to it, is the one the read of
// all of them finds.
#include "VantrelSteinbergTarget/Mixer/CPRAttributeNodes.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

TEST(CPRAttributeNodes, AnAttributeLookedUpByNameIsTheFirstOfThatNameAmongAllOfThem) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const std::int64_t node = CPRTrackPanners::locateAudioTrackInstance(project, {});
    const auto all = CPRAttributeNodes::channelNodeAttributes(project, node);
    ASSERT_GT(all.size(), 2u);
    for (const auto& attribute : all) {
        SCOPED_TRACE(attribute.name);
        const auto* first = CPRAttributeNodes::find(all, attribute.name);
        const auto found = CPRAttributeNodes::channelNodeAttribute(project, node, attribute.name);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->start, first->start);
        EXPECT_EQ(found->end, first->end);
        EXPECT_EQ(found->members.size(), first->members.size());
    }
    EXPECT_FALSE(CPRAttributeNodes::channelNodeAttribute(project, node, "No Such Attribute").has_value());
}

// The nodes step over the values they do not open; every node, at every depth, still ends
// where the tree reader's read of it ends.
TEST(CPRAttributeNodes, EveryNodeEndsWhereTheReadOfItsAttributeEnds) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    const std::int64_t node = CPRTrackPanners::locateAudioTrackInstance(project, {});
    std::size_t checked = 0;
    const std::function<void(const std::vector<CPRAttributeNodes::CPRAttributeNode>&)> check = [&](const auto& nodes) {
        for (const auto& n : nodes) {
            SCOPED_TRACE(n.name + " at " + std::to_string(n.start));
            EXPECT_EQ(n.end, FAttributes::readFAAttribute(project, n.start).next);
            ++checked;
            check(n.members);
            for (const auto& item : n.items) check(item.members);
        }
    };
    check(CPRAttributeNodes::channelNodeAttributes(project, node));
    EXPECT_GT(checked, 20u);
}

}  // namespace
